// The byte forms of primitive values and containers, the CompactSize prefix,
// and the streams they run over: CDataStream (memory) and CAutoFile (a file).
#ifndef ZELVO_UTIL_SERIALIZE_H
#define ZELVO_UTIL_SERIALIZE_H

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ios>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/allocators.h"
#include "util/version.h"

// Serialization type flags (a bit set, nType, handed with a version to every serializer).
static constexpr int SER_NETWORK = (1 << 0);          // peer-to-peer messages and the relay store
static constexpr int SER_DISK = (1 << 1);             // block files, index database, wallet file, address file
static constexpr int SER_GETHASH = (1 << 2);          // the form that is hashed
static constexpr int SER_BLOCKHEADERONLY = (1 << 17); // modifier: a block is its 80-byte header only

// The largest size a reader accepts from a CompactSize; also the largest peer
// message payload.
static constexpr uint64_t MAX_SIZE = 0x02000000;

// Containers that come from outside are grown in steps of at most this many
// bytes' worth of elements, so that a false count cannot make us allocate it.
static constexpr size_t SER_READ_BATCH_BYTES = 5000000;

// The I/O failure every stream and size reader throws: a std::ios_base::failure
// whose what() is exactly the text given (the library's own appends a suffix).
// Callers match the words "end of data" and "size too large" in it.
class stream_failure : public std::ios_base::failure
{
public:
    explicit stream_failure(const std::string& text);
    ~stream_failure() override;
    const char* what() const noexcept override;

private:
    std::string strWhat;
};

// Stream status bits, and the ones that throw from construction on.
static constexpr short STREAM_BAD = 1;
static constexpr short STREAM_EOF = 2;
static constexpr short STREAM_FAIL = 4;
static constexpr short STREAM_EXCEPTMASK_DEFAULT = STREAM_BAD | STREAM_FAIL;

// A sink is any type with write(const char*, size_t); a source any type with
// read(char*, size_t) that throws stream_failure when the data ends.
//
// Every serializable type T supplies, as overloads of these free functions or
// as members (see IMPLEMENT_SERIALIZE):
//   void Serialize(Stream&, const T&, int nType, int nVersion);
//   void Unserialize(Stream&, T&, int nType, int nVersion);
//   unsigned int GetSerializeSize(const T&, int nType, int nVersion);
// GetSerializeSize is always the number of bytes Serialize writes.
// Generic code calls these unqualified, so that overloads declared after this
// header (next to their records) are found too.

namespace ser_detail {
template <typename T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool>;
template <typename T>
concept Byte = Integer<T> && sizeof(T) == 1;

template <typename Stream, typename I>
inline void WriteLE(Stream& s, I value)
{
    using U = std::make_unsigned_t<I>;
    const U u = static_cast<U>(value);
    unsigned char b[sizeof(I)];
    for (size_t i = 0; i < sizeof(I); i++) b[i] = static_cast<unsigned char>(u >> (8 * i));
    s.write(reinterpret_cast<const char*>(b), sizeof(b));
}

template <typename I, typename Stream>
inline I ReadLE(Stream& s)
{
    using U = std::make_unsigned_t<I>;
    unsigned char b[sizeof(I)];
    s.read(reinterpret_cast<char*>(b), sizeof(b));
    U u = 0;
    for (size_t i = 0; i < sizeof(I); i++) u |= static_cast<U>(static_cast<U>(b[i]) << (8 * i));
    return static_cast<I>(u);
}
} // namespace ser_detail

//
// Primitive values: integers little-endian, two's complement, no padding.
//
template <ser_detail::Integer I>
inline unsigned int GetSerializeSize(I, int, int) { return sizeof(I); }
template <typename Stream, ser_detail::Integer I>
inline void Serialize(Stream& s, I a, int, int) { ser_detail::WriteLE(s, a); }
template <typename Stream, ser_detail::Integer I>
inline void Unserialize(Stream& s, I& a, int, int) { a = ser_detail::ReadLE<I>(s); }

// bool as one byte, 0 or 1; any nonzero byte reads as true.
template <std::same_as<bool> B>
inline unsigned int GetSerializeSize(B, int, int) { return 1; }
template <typename Stream, std::same_as<bool> B>
inline void Serialize(Stream& s, B a, int, int) { ser_detail::WriteLE<Stream, uint8_t>(s, a ? 1 : 0); }
template <typename Stream, std::same_as<bool> B>
inline void Unserialize(Stream& s, B& a, int, int) { a = ser_detail::ReadLE<uint8_t>(s) != 0; }

// Fixed-size byte arrays (message start, network address, command name): the
// bytes as they are, no length.
template <ser_detail::Byte C, size_t N>
inline unsigned int GetSerializeSize(const C (&)[N], int, int) { return N; }
template <typename Stream, ser_detail::Byte C, size_t N>
inline void Serialize(Stream& s, const C (&a)[N], int, int) { s.write(reinterpret_cast<const char*>(a), N); }
template <typename Stream, ser_detail::Byte C, size_t N>
inline void Unserialize(Stream& s, C (&a)[N], int, int) { s.read(reinterpret_cast<char*>(a), N); }

template <ser_detail::Byte C, size_t N>
inline unsigned int GetSerializeSize(const std::array<C, N>&, int, int) { return N; }
template <typename Stream, ser_detail::Byte C, size_t N>
inline void Serialize(Stream& s, const std::array<C, N>& a, int, int) { s.write(reinterpret_cast<const char*>(a.data()), N); }
template <typename Stream, ser_detail::Byte C, size_t N>
inline void Unserialize(Stream& s, std::array<C, N>& a, int, int) { s.read(reinterpret_cast<char*>(a.data()), N); }

//
// CompactSize: the size prefix of strings and containers.
//   up to 252: 1 byte; up to 0xFFFF: 0xFD + 16 bits; up to 0xFFFFFFFF: 0xFE + 32 bits;
//   above: 0xFF + 64 bits (written, never accepted by the reader).
//
inline unsigned int GetSizeOfCompactSize(uint64_t n)
{
    if (n < 253) return 1;
    if (n <= 0xFFFF) return 3;
    if (n <= 0xFFFFFFFF) return 5;
    return 9;
}

template <typename Stream>
void WriteCompactSize(Stream& s, uint64_t n)
{
    if (n < 253) {
        ser_detail::WriteLE<Stream, uint8_t>(s, static_cast<uint8_t>(n));
    } else if (n <= 0xFFFF) {
        ser_detail::WriteLE<Stream, uint8_t>(s, 253);
        ser_detail::WriteLE<Stream, uint16_t>(s, static_cast<uint16_t>(n));
    } else if (n <= 0xFFFFFFFF) {
        ser_detail::WriteLE<Stream, uint8_t>(s, 254);
        ser_detail::WriteLE<Stream, uint32_t>(s, static_cast<uint32_t>(n));
    } else {
        ser_detail::WriteLE<Stream, uint8_t>(s, 255);
        ser_detail::WriteLE<Stream, uint64_t>(s, n);
    }
}

// Reads a size. Throws stream_failure "non-canonical ReadCompactSize()" when a
// longer form than needed was used, and "ReadCompactSize() : size too large"
// above MAX_SIZE; a nine-byte form always throws one of the two.
template <typename Stream>
uint64_t ReadCompactSize(Stream& s)
{
    const uint8_t b = ser_detail::ReadLE<uint8_t>(s);
    if (b < 253) return b;
    if (b == 253) {
        const uint16_t v = ser_detail::ReadLE<uint16_t>(s);
        if (v < 253) throw stream_failure("non-canonical ReadCompactSize()");
        return v;
    }
    if (b == 254) {
        const uint32_t v = ser_detail::ReadLE<uint32_t>(s);
        if (v < 0x10000) throw stream_failure("non-canonical ReadCompactSize()");
        if (v > MAX_SIZE) throw stream_failure("ReadCompactSize() : size too large");
        return v;
    }
    const uint64_t v = ser_detail::ReadLE<uint64_t>(s);
    if (v < 0x100000000ULL) throw stream_failure("non-canonical ReadCompactSize()");
    throw stream_failure("ReadCompactSize() : size too large");
}

//
// Records with member functions. A record declares its fields once, for
// reading, writing and sizing alike:
//
//   struct CInv {
//       int32_t type = 0;
//       uint256 hash;
//       IMPLEMENT_SERIALIZE(READWRITE(type); READWRITE(hash);)
//   };
//
// The body sees the stream `s`, `nType`, `nVersion` and `ser_action`, whose
// ForRead() is true while reading (a constant expression, for `if constexpr`).
// While writing, the body runs on the const object; it must not change it.
//
struct CSerActionSerialize {
    static constexpr bool ForRead() { return false; }
};
struct CSerActionUnserialize {
    static constexpr bool ForRead() { return true; }
};

// A sink that only counts the bytes written: GetSerializeSize of records.
class CSizeComputer
{
public:
    CSizeComputer(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}
    void write(const char*, size_t n) { nSize += n; }
    template <typename T>
    CSizeComputer& operator<<(const T& obj);
    size_t size() const { return nSize; }
    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

private:
    size_t nSize = 0;
    int nType;
    int nVersion;
};

#define IMPLEMENT_SERIALIZE(...)                                                                         \
    template <typename Stream, typename SerAction>                                                       \
    void SerializationOp(Stream& s, SerAction ser_action, int nType, int nVersion)                       \
    {                                                                                                    \
        __VA_ARGS__                                                                                      \
    }                                                                                                    \
    template <typename Stream>                                                                           \
    void Serialize(Stream& s, int nType, int nVersion) const                                             \
    {                                                                                                    \
        const_cast<std::remove_cvref_t<decltype(*this)>*>(this)->SerializationOp(s, CSerActionSerialize(), \
                                                                                  nType, nVersion);     \
    }                                                                                                    \
    template <typename Stream>                                                                           \
    void Unserialize(Stream& s, int nType, int nVersion)                                                 \
    {                                                                                                    \
        SerializationOp(s, CSerActionUnserialize(), nType, nVersion);                                    \
    }                                                                                                    \
    unsigned int GetSerializeSize(int nType, int nVersion) const                                         \
    {                                                                                                    \
        CSizeComputer sizer(nType, nVersion);                                                            \
        Serialize(sizer, nType, nVersion);                                                               \
        return static_cast<unsigned int>(sizer.size());                                                  \
    }

// Reads or writes each argument in order, with the stream's nType and nVersion.
#define READWRITE(...) SerReadWriteMany(s, nType, nVersion, ser_action, __VA_ARGS__)

namespace ser_detail {
template <typename T, typename Stream>
concept MemberSerialize = requires(const T& t, Stream& s) { t.Serialize(s, 0, 0); };
template <typename T, typename Stream>
concept MemberUnserialize = requires(T& t, Stream& s) { t.Unserialize(s, 0, 0); };
template <typename T>
concept MemberSize = requires(const T& t) { t.GetSerializeSize(0, 0); };
} // namespace ser_detail

template <typename Stream, typename T>
    requires ser_detail::MemberSerialize<T, Stream>
inline void Serialize(Stream& s, const T& a, int nType, int nVersion)
{
    a.Serialize(s, nType, nVersion);
}
template <typename Stream, typename T>
    requires ser_detail::MemberUnserialize<T, Stream>
inline void Unserialize(Stream& s, T& a, int nType, int nVersion)
{
    a.Unserialize(s, nType, nVersion);
}
template <typename T>
    requires ser_detail::MemberSize<T>
inline unsigned int GetSerializeSize(const T& a, int nType, int nVersion)
{
    return a.GetSerializeSize(nType, nVersion);
}
// A record with a member Serialize but no member GetSerializeSize is measured
// by writing it into a counting sink.
template <typename T>
    requires(!ser_detail::MemberSize<T> && ser_detail::MemberSerialize<T, CSizeComputer>)
inline unsigned int GetSerializeSize(const T& a, int nType, int nVersion)
{
    CSizeComputer sizer(nType, nVersion);
    a.Serialize(sizer, nType, nVersion);
    return static_cast<unsigned int>(sizer.size());
}

//
// Containers (declared first, so that they nest in any order).
//
// string: CompactSize length, then the bytes (a zero byte is an ordinary byte).
template <ser_detail::Byte C, typename Tr, typename A>
unsigned int GetSerializeSize(const std::basic_string<C, Tr, A>& str, int, int);
template <typename Stream, ser_detail::Byte C, typename Tr, typename A>
void Serialize(Stream& s, const std::basic_string<C, Tr, A>& str, int, int);
template <typename Stream, ser_detail::Byte C, typename Tr, typename A>
void Unserialize(Stream& s, std::basic_string<C, Tr, A>& str, int, int);

// vector: CompactSize count, then the elements (bytes as one block).
template <typename T, typename A>
unsigned int GetSerializeSize(const std::vector<T, A>& v, int nType, int nVersion);
template <typename Stream, typename T, typename A>
void Serialize(Stream& s, const std::vector<T, A>& v, int nType, int nVersion);
template <typename Stream, typename T, typename A>
void Unserialize(Stream& s, std::vector<T, A>& v, int nType, int nVersion);

// pair: first, then second.
template <typename K, typename T>
unsigned int GetSerializeSize(const std::pair<K, T>& item, int nType, int nVersion);
template <typename Stream, typename K, typename T>
void Serialize(Stream& s, const std::pair<K, T>& item, int nType, int nVersion);
template <typename Stream, typename K, typename T>
void Unserialize(Stream& s, std::pair<K, T>& item, int nType, int nVersion);

// tuple: its members in order.
template <typename... Ts>
unsigned int GetSerializeSize(const std::tuple<Ts...>& item, int nType, int nVersion);
template <typename Stream, typename... Ts>
void Serialize(Stream& s, const std::tuple<Ts...>& item, int nType, int nVersion);
template <typename Stream, typename... Ts>
void Unserialize(Stream& s, std::tuple<Ts...>& item, int nType, int nVersion);

// map: CompactSize count, then key and value of each entry in ascending key
// order. Reading a repeated key keeps its first value.
template <typename K, typename T, typename Pred, typename A>
unsigned int GetSerializeSize(const std::map<K, T, Pred, A>& m, int nType, int nVersion);
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Serialize(Stream& s, const std::map<K, T, Pred, A>& m, int nType, int nVersion);
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Unserialize(Stream& s, std::map<K, T, Pred, A>& m, int nType, int nVersion);

// set: CompactSize count, then the elements in ascending order; reading drops
// a repeated element.
template <typename K, typename Pred, typename A>
unsigned int GetSerializeSize(const std::set<K, Pred, A>& m, int nType, int nVersion);
template <typename Stream, typename K, typename Pred, typename A>
void Serialize(Stream& s, const std::set<K, Pred, A>& m, int nType, int nVersion);
template <typename Stream, typename K, typename Pred, typename A>
void Unserialize(Stream& s, std::set<K, Pred, A>& m, int nType, int nVersion);

//
// READWRITE's helpers.
//
template <typename Stream, typename T>
inline void SerReadWrite(Stream& s, const T& obj, int nType, int nVersion, CSerActionSerialize)
{
    Serialize(s, obj, nType, nVersion);
}
template <typename Stream, typename T>
inline void SerReadWrite(Stream& s, T& obj, int nType, int nVersion, CSerActionUnserialize)
{
    Unserialize(s, obj, nType, nVersion);
}
template <typename Stream, typename SerAction, typename... Args>
inline void SerReadWriteMany(Stream& s, int nType, int nVersion, SerAction ser_action, Args&&... args)
{
    (SerReadWrite(s, args, nType, nVersion, ser_action), ...);
}

template <typename T>
CSizeComputer& CSizeComputer::operator<<(const T& obj)
{
    Serialize(*this, obj, nType, nVersion);
    return *this;
}

//
// Container definitions.
//
template <ser_detail::Byte C, typename Tr, typename A>
unsigned int GetSerializeSize(const std::basic_string<C, Tr, A>& str, int, int)
{
    return GetSizeOfCompactSize(str.size()) + static_cast<unsigned int>(str.size());
}

template <typename Stream, ser_detail::Byte C, typename Tr, typename A>
void Serialize(Stream& s, const std::basic_string<C, Tr, A>& str, int, int)
{
    WriteCompactSize(s, str.size());
    if (!str.empty()) s.write(reinterpret_cast<const char*>(str.data()), str.size());
}

// The string is resized to its stated length (at most MAX_SIZE) at once.
template <typename Stream, ser_detail::Byte C, typename Tr, typename A>
void Unserialize(Stream& s, std::basic_string<C, Tr, A>& str, int, int)
{
    str.clear();
    const uint64_t n = ReadCompactSize(s);
    str.resize(n);
    if (n != 0) s.read(reinterpret_cast<char*>(&str[0]), n);
}

template <typename T, typename A>
unsigned int GetSerializeSize(const std::vector<T, A>& v, int nType, int nVersion)
{
    if constexpr (ser_detail::Byte<T>) {
        return GetSizeOfCompactSize(v.size()) + static_cast<unsigned int>(v.size());
    } else {
        unsigned int n = GetSizeOfCompactSize(v.size());
        for (const T& item : v) n += GetSerializeSize(item, nType, nVersion);
        return n;
    }
}

template <typename Stream, typename T, typename A>
void Serialize(Stream& s, const std::vector<T, A>& v, int nType, int nVersion)
{
    WriteCompactSize(s, v.size());
    if constexpr (ser_detail::Byte<T>) {
        if (!v.empty()) s.write(reinterpret_cast<const char*>(v.data()), v.size());
    } else {
        for (const T& item : v) Serialize(s, item, nType, nVersion);
    }
}

// The count comes from outside: the vector grows in steps of at most
// SER_READ_BATCH_BYTES' worth of elements, each step read before the next, so
// a count larger than the data fails at the end of the data after at most one
// step beyond what was present.
template <typename Stream, typename T, typename A>
void Unserialize(Stream& s, std::vector<T, A>& v, int nType, int nVersion)
{
    static_assert(!std::is_same_v<T, bool>, "vector<bool> has no byte form");
    v.clear();
    const uint64_t n = ReadCompactSize(s);
    if constexpr (ser_detail::Byte<T>) {
        uint64_t i = 0;
        while (i < n) {
            const uint64_t c = std::min<uint64_t>(n - i, SER_READ_BATCH_BYTES);
            v.resize(i + c);
            s.read(reinterpret_cast<char*>(&v[i]), c);
            i += c;
        }
    } else {
        const uint64_t nBatch = std::max<uint64_t>(1, SER_READ_BATCH_BYTES / sizeof(T));
        uint64_t i = 0, m = 0;
        while (m < n) {
            m = std::min(m + nBatch, n);
            v.resize(m);
            for (; i < m; i++) Unserialize(s, v[i], nType, nVersion);
        }
    }
}

template <typename K, typename T>
unsigned int GetSerializeSize(const std::pair<K, T>& item, int nType, int nVersion)
{
    return GetSerializeSize(item.first, nType, nVersion) + GetSerializeSize(item.second, nType, nVersion);
}
template <typename Stream, typename K, typename T>
void Serialize(Stream& s, const std::pair<K, T>& item, int nType, int nVersion)
{
    Serialize(s, item.first, nType, nVersion);
    Serialize(s, item.second, nType, nVersion);
}
template <typename Stream, typename K, typename T>
void Unserialize(Stream& s, std::pair<K, T>& item, int nType, int nVersion)
{
    Unserialize(s, item.first, nType, nVersion);
    Unserialize(s, item.second, nType, nVersion);
}

template <typename... Ts>
unsigned int GetSerializeSize(const std::tuple<Ts...>& item, int nType, int nVersion)
{
    return std::apply([&](const Ts&... a) { return (0u + ... + GetSerializeSize(a, nType, nVersion)); }, item);
}
template <typename Stream, typename... Ts>
void Serialize(Stream& s, const std::tuple<Ts...>& item, int nType, int nVersion)
{
    std::apply([&](const Ts&... a) { (Serialize(s, a, nType, nVersion), ...); }, item);
}
template <typename Stream, typename... Ts>
void Unserialize(Stream& s, std::tuple<Ts...>& item, int nType, int nVersion)
{
    std::apply([&](Ts&... a) { (Unserialize(s, a, nType, nVersion), ...); }, item);
}

template <typename K, typename T, typename Pred, typename A>
unsigned int GetSerializeSize(const std::map<K, T, Pred, A>& m, int nType, int nVersion)
{
    unsigned int n = GetSizeOfCompactSize(m.size());
    for (const auto& [key, value] : m) n += GetSerializeSize(key, nType, nVersion) + GetSerializeSize(value, nType, nVersion);
    return n;
}
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Serialize(Stream& s, const std::map<K, T, Pred, A>& m, int nType, int nVersion)
{
    WriteCompactSize(s, m.size());
    for (const auto& [key, value] : m) {
        Serialize(s, key, nType, nVersion);
        Serialize(s, value, nType, nVersion);
    }
}
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Unserialize(Stream& s, std::map<K, T, Pred, A>& m, int nType, int nVersion)
{
    m.clear();
    const uint64_t n = ReadCompactSize(s);
    auto hint = m.begin();
    for (uint64_t i = 0; i < n; i++) {
        std::pair<K, T> item;
        Unserialize(s, item.first, nType, nVersion);
        Unserialize(s, item.second, nType, nVersion);
        hint = m.insert(hint, std::move(item));
    }
}

template <typename K, typename Pred, typename A>
unsigned int GetSerializeSize(const std::set<K, Pred, A>& m, int nType, int nVersion)
{
    unsigned int n = GetSizeOfCompactSize(m.size());
    for (const K& key : m) n += GetSerializeSize(key, nType, nVersion);
    return n;
}
template <typename Stream, typename K, typename Pred, typename A>
void Serialize(Stream& s, const std::set<K, Pred, A>& m, int nType, int nVersion)
{
    WriteCompactSize(s, m.size());
    for (const K& key : m) Serialize(s, key, nType, nVersion);
}
template <typename Stream, typename K, typename Pred, typename A>
void Unserialize(Stream& s, std::set<K, Pred, A>& m, int nType, int nVersion)
{
    m.clear();
    const uint64_t n = ReadCompactSize(s);
    auto hint = m.begin();
    for (uint64_t i = 0; i < n; i++) {
        K key;
        Unserialize(s, key, nType, nVersion);
        hint = m.insert(hint, std::move(key));
    }
}

// The byte buffer of a CDataStream: a growable array whose every block is
// wiped before release. Appends and growth are plain memory copies, which a
// std::vector over a non-standard allocator does not give. Only the bytes ever
// written are wiped (up to the high-water mark): a stream reserves far more
// than most records use, and the never-written rest holds nothing of ours.
class CSerializeData
{
public:
    using value_type = char;
    using size_type = size_t;
    using iterator = char*;
    using const_iterator = const char*;

    CSerializeData() = default;
    CSerializeData(const char* pbegin, const char* pend) { append(pbegin, static_cast<size_t>(pend - pbegin)); }
    CSerializeData(const CSerializeData& other) { append(other.data(), other.size()); }
    CSerializeData(CSerializeData&& other) noexcept { swap(other); }
    CSerializeData& operator=(CSerializeData other) noexcept
    {
        swap(other);
        return *this;
    }
    ~CSerializeData() { Release(); }

    void swap(CSerializeData& other) noexcept
    {
        std::swap(pBuf, other.pBuf);
        std::swap(nSize, other.nSize);
        std::swap(nCapacity, other.nCapacity);
        std::swap(nWritten, other.nWritten);
    }

    char* data() { return pBuf; }
    const char* data() const { return pBuf; }
    iterator begin() { return pBuf; }
    iterator end() { return pBuf + nSize; }
    const_iterator begin() const { return pBuf; }
    const_iterator end() const { return pBuf + nSize; }
    size_t size() const { return nSize; }
    size_t capacity() const { return nCapacity; }
    bool empty() const { return nSize == 0; }
    char& operator[](size_t pos) { return pBuf[pos]; }
    const char& operator[](size_t pos) const { return pBuf[pos]; }
    bool operator==(const CSerializeData& other) const
    {
        return nSize == other.nSize && (nSize == 0 || std::memcmp(pBuf, other.pBuf, nSize) == 0);
    }

    // Keeps the capacity; the old bytes are wiped when the block is released.
    void clear() { nSize = 0; }
    void reserve(size_t n)
    {
        if (n > nCapacity) Reallocate(n);
    }
    // Growing fills the new bytes with c.
    void resize(size_t n, char c = 0)
    {
        if (n > nSize) {
            Grow(n - nSize);
            std::memset(pBuf + nSize, c, n - nSize);
        }
        nSize = n;
        nWritten = std::max(nWritten, nSize);
    }
    void push_back(char c)
    {
        if (nSize == nCapacity) Grow(1);
        pBuf[nSize++] = c;
        nWritten = std::max(nWritten, nSize);
    }
    // Appends n bytes; pch may point into this buffer itself.
    void append(const char* pch, size_t n)
    {
        if (n > nCapacity - nSize) {
            const std::less<const char*> before;
            if (pBuf && !before(pch, pBuf) && before(pch, pBuf + nCapacity)) {
                const size_t nOffset = static_cast<size_t>(pch - pBuf);
                Grow(n);
                pch = pBuf + nOffset;
            } else {
                Grow(n);
            }
        }
        if (n) std::memcpy(pBuf + nSize, pch, n);
        nSize += n;
        nWritten = std::max(nWritten, nSize);
    }

private:
    char* pBuf = nullptr;
    size_t nSize = 0;
    size_t nCapacity = 0;
    size_t nWritten = 0;  // the high-water mark of nSize in this block

    // Room for n more bytes, growing geometrically.
    void Grow(size_t n)
    {
        if (n <= nCapacity - nSize) return;
        if (n > SIZE_MAX / 2 - nSize) throw std::length_error("CSerializeData: too large");
        Reallocate(std::max(nSize + n, nCapacity + nCapacity / 2 + 64));
    }
    void Reallocate(size_t nNewCapacity)
    {
        char* pNew = std::allocator<char>().allocate(nNewCapacity);
        if (nSize) std::memcpy(pNew, pBuf, nSize);
        Release();
        pBuf = pNew;
        nCapacity = nNewCapacity;
        nWritten = nSize;
    }
    void Release() noexcept
    {
        if (pBuf) {
            OPENSSL_cleanse(pBuf, nWritten);
            std::allocator<char>().deallocate(pBuf, nCapacity);
        }
        pBuf = nullptr;
        nCapacity = 0;
        nWritten = 0;
    }
};

// The status, exception mask, type and version that both serialization streams
// carry, with the standard-stream style accessors.
class CStreamState
{
protected:
    short state = 0;                              // STREAM_BAD | STREAM_EOF | STREAM_FAIL
    short exceptmask = STREAM_EXCEPTMASK_DEFAULT; // status bits whose setting throws
    int nType;
    int nVersion;

    CStreamState(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) {}

    // Sets status bits; throws stream_failure with the text when a set bit is
    // in the exception mask.
    void setstate(short bits, const char* text)
    {
        state |= bits;
        if (state & exceptmask) throw stream_failure(text);
    }

public:
    // Status, as with standard streams. Bits set by failed reads stay set.
    bool eof() const { return (state & STREAM_EOF) != 0; }
    bool fail() const { return (state & (STREAM_BAD | STREAM_FAIL)) != 0; }
    bool bad() const { return (state & STREAM_BAD) != 0; }
    bool good() const { return state == 0; }
    short rdstate() const { return state; }
    short exceptions() const { return exceptmask; }
    void exceptions(short mask) { exceptmask = mask; }

    int GetType() const { return nType; }
    void SetType(int n) { nType = n; }
    int GetVersion() const { return nVersion; }
    void SetVersion(int n) { nVersion = n; }
};

//
// CDataStream: an in-memory stream. Writes append at the end; reads take from
// the read position. Its buffer is wiped before it is released, so it may carry
// secrets (wallet records). It belongs to one thread at a time.
//
class CDataStream : public CStreamState
{
protected:
    CSerializeData vch;         // the bytes; unread from nReadPos to the end
    unsigned int nReadPos = 0;  // read position in vch

public:
    using value_type = CSerializeData::value_type;
    using size_type = CSerializeData::size_type;
    using iterator = CSerializeData::iterator;
    using const_iterator = CSerializeData::const_iterator;

    CDataStream(int nTypeIn, int nVersionIn) : CStreamState(nTypeIn, nVersionIn) {}
    // A stream over a copy of the bytes [pbegin, pend).
    CDataStream(const char* pbegin, const char* pend, int nTypeIn, int nVersionIn)
        : CStreamState(nTypeIn, nVersionIn), vch(pbegin, pend) {}
    // A stream over a copy of a contiguous byte range (vector or string iterators).
    template <std::contiguous_iterator It>
        requires ser_detail::Byte<std::iter_value_t<It>>
    CDataStream(It first, It last, int nTypeIn, int nVersionIn)
        : CDataStream(reinterpret_cast<const char*>(std::to_address(first)),
                      reinterpret_cast<const char*>(std::to_address(first) + (last - first)), nTypeIn, nVersionIn) {}
    // A stream over a copy of a byte container (vector, string, ...).
    template <typename Bytes>
        requires ser_detail::Byte<typename Bytes::value_type>
    CDataStream(const Bytes& bytes, int nTypeIn, int nVersionIn)
        : CDataStream(reinterpret_cast<const char*>(bytes.data()), reinterpret_cast<const char*>(bytes.data() + bytes.size()),
                      nTypeIn, nVersionIn) {}

    // The unread bytes as a string.
    std::string str() const { return std::string(begin(), end()); }

    // The unread bytes: sizes and indices count from the read position.
    const_iterator begin() const { return vch.begin() + nReadPos; }
    iterator begin() { return vch.begin() + nReadPos; }
    const_iterator end() const { return vch.end(); }
    iterator end() { return vch.end(); }
    size_type size() const { return vch.size() - nReadPos; }
    bool empty() const { return vch.size() == nReadPos; }
    value_type* data() { return vch.data() + nReadPos; }
    const value_type* data() const { return vch.data() + nReadPos; }
    value_type& operator[](size_type pos) { return vch[pos + nReadPos]; }
    const value_type& operator[](size_type pos) const { return vch[pos + nReadPos]; }
    // Sets the unread size to n; growing adds value bytes at the end.
    void resize(size_type n, value_type c = 0) { vch.resize(n + nReadPos, c); }
    void reserve(size_type n) { vch.reserve(n + nReadPos); }
    // Drops all bytes, read and unread.
    void clear()
    {
        vch.clear();
        nReadPos = 0;
    }

    // Copies n bytes from the read position. Reading to the exact end empties
    // the buffer (later writes start at position 0). A read past the end sets
    // the fail bit and throws stream_failure "CDataStream::read() : end of data"
    // (with the fail bit out of the mask: zero-filled remainder, buffer emptied).
    void read(char* pch, size_t n)
    {
        const size_t nAvail = vch.size() - nReadPos;
        if (n < nAvail) {
            std::memcpy(pch, vch.data() + nReadPos, n);
            nReadPos += static_cast<unsigned int>(n);
            return;
        }
        if (n == nAvail) {
            if (n) std::memcpy(pch, vch.data() + nReadPos, n);
            clear();
            return;
        }
        setstate(STREAM_FAIL, "CDataStream::read() : end of data");
        std::memset(pch, 0, n);
        if (nAvail) std::memcpy(pch, vch.data() + nReadPos, nAvail);
        clear();
    }

    // Appends n bytes.
    void write(const char* pch, size_t n) { vch.append(pch, n); }

    // Appends the unread bytes of another stream, with no length.
    CDataStream& operator+=(const CDataStream& b)
    {
        vch.append(b.data(), b.size());
        return *this;
    }

    // Serializers with the stream's own nType and nVersion.
    template <typename T>
    CDataStream& operator<<(const T& obj);
    template <typename T>
    CDataStream& operator>>(T& obj);

};

// Writing one stream into another appends its unread bytes, with no length.
inline unsigned int GetSerializeSize(const CDataStream& ss, int, int) { return static_cast<unsigned int>(ss.size()); }
template <typename Stream>
void Serialize(Stream& s, const CDataStream& ss, int, int)
{
    if (!ss.empty()) s.write(ss.data(), ss.size());
}

template <typename T>
CDataStream& CDataStream::operator<<(const T& obj)
{
    Serialize(*this, obj, nType, nVersion);
    return *this;
}
template <typename T>
CDataStream& CDataStream::operator>>(T& obj)
{
    Unserialize(*this, obj, nType, nVersion);
    return *this;
}

//
// CAutoFile: serialization over a standard I/O file that it owns. The handle
// is closed by fclose() or the destructor, except the standard streams, which
// are never closed. Callers may use Get() directly to seek or scan.
//
class CAutoFile : public CStreamState
{
protected:
    FILE* file;

public:
    // Takes ownership of filenew (which may be null).
    CAutoFile(FILE* filenew, int nTypeIn, int nVersionIn) : CStreamState(nTypeIn, nVersionIn), file(filenew) {}
    ~CAutoFile() { fclose(); }
    CAutoFile(const CAutoFile&) = delete;
    CAutoFile& operator=(const CAutoFile&) = delete;

    // Closes the handle (unless null or a standard stream) and sets it to null.
    void fclose()
    {
        if (file != nullptr && file != stdin && file != stdout && file != stderr) ::fclose(file);
        file = nullptr;
    }
    // Gives up ownership: returns the handle and leaves this stream null.
    FILE* release()
    {
        FILE* ret = file;
        file = nullptr;
        return ret;
    }
    FILE* Get() const { return file; }
    bool IsNull() const { return file == nullptr; }

    // Reads n bytes. Throws stream_failure "CAutoFile::read : file handle is
    // NULL" on a null handle (whatever the mask); a short read sets the fail bit
    // and throws "CAutoFile::read : end of file" at end of file, else
    // "CAutoFile::read : fread failed".
    void read(char* pch, size_t n)
    {
        if (!file) throw stream_failure("CAutoFile::read : file handle is NULL");
        if (std::fread(pch, 1, n, file) != n)
            setstate(STREAM_FAIL, std::feof(file) ? "CAutoFile::read : end of file" : "CAutoFile::read : fread failed");
    }

    // Writes n bytes. Throws "CAutoFile::write : file handle is NULL" on a null
    // handle; a short write sets the fail bit and throws "CAutoFile::write : write failed".
    void write(const char* pch, size_t n)
    {
        if (!file) throw stream_failure("CAutoFile::write : file handle is NULL");
        if (std::fwrite(pch, 1, n, file) != n) setstate(STREAM_FAIL, "CAutoFile::write : write failed");
    }

    // Serializers with the stream's own nType and nVersion; a null handle throws
    // "CAutoFile::operator<< : file handle is NULL" / "... operator>> ...".
    template <typename T>
    CAutoFile& operator<<(const T& obj);
    template <typename T>
    CAutoFile& operator>>(T& obj);

};

template <typename T>
CAutoFile& CAutoFile::operator<<(const T& obj)
{
    if (!file) throw stream_failure("CAutoFile::operator<< : file handle is NULL");
    Serialize(*this, obj, nType, nVersion);
    return *this;
}
template <typename T>
CAutoFile& CAutoFile::operator>>(T& obj)
{
    if (!file) throw stream_failure("CAutoFile::operator>> : file handle is NULL");
    Unserialize(*this, obj, nType, nVersion);
    return *this;
}

#endif // ZELVO_UTIL_SERIALIZE_H
