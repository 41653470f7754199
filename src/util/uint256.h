// Fixed-width unsigned integers uint256 and uint160: hashes, targets, chain trust
// and identifiers, with their hex text (most significant byte first).
#ifndef ZELVO_UTIL_UINT256_H
#define ZELVO_UTIL_UINT256_H

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// The byte range of these integers is their little-endian byte string, which is
// what the serializers write and what hashes fill; that needs a little-endian host.
static_assert(std::endian::native == std::endian::little, "uint256 assumes a little-endian host");

namespace uint_detail {
// Hex digits of bytes p[0..n), printed from p[n-1] down to p[0], two lower-case
// digits per byte.
std::string GetHexReversed(const unsigned char* p, size_t n);
// Fills p[0..n) from hex text as SetHex describes (p[0] from the last digits).
void SetHexReversed(unsigned char* p, size_t n, const char* psz);
} // namespace uint_detail

// One implementation for both widths. T is the concrete type (uint256 or
// uint160), so that the operators take and return that type and never mix widths.
// Word 0 is the least significant; arithmetic is modulo 2^BITS.
template <typename T, unsigned int BITS>
class base_uint
{
protected:
    static constexpr int WIDTH = BITS / 32;
    static_assert(BITS % 32 == 0 && WIDTH >= 2);
    uint32_t pn[WIDTH];

public:
    base_uint() { std::memset(pn, 0, sizeof(pn)); }
    // Words 0 and 1 take the low and high halves of b; the rest are 0.
    base_uint(uint64_t b)
    {
        pn[0] = (uint32_t)b;
        pn[1] = (uint32_t)(b >> 32);
        for (int i = 2; i < WIDTH; i++) pn[i] = 0;
    }
    // Exactly BITS/8 bytes become the value's bytes in order (least significant
    // first); any other length gives 0.
    explicit base_uint(const std::vector<unsigned char>& vch)
    {
        if (vch.size() == sizeof(pn))
            std::memcpy(pn, vch.data(), sizeof(pn));
        else
            std::memset(pn, 0, sizeof(pn));
    }

    T& operator=(uint64_t b)
    {
        *this = base_uint(b);
        return self();
    }

    // The low 64 bits: word 0 plus word 1 shifted up by 32.
    uint64_t GetLow64() const { return pn[0] | (uint64_t)pn[1] << 32; }

    // Full-width hex text, most significant byte first ("%02x" per byte):
    // 64 characters for uint256, 40 for uint160.
    std::string GetHex() const { return uint_detail::GetHexReversed(begin(), size()); }
    std::string ToString() const { return GetHex(); }

    // Reads hex text: leading white space and an optional "0x"/"0X" are skipped;
    // the run of hex digits that follows is taken, its last digit being the low
    // half of byte 0; digits beyond the width are ignored, as is everything after
    // the run. A text without digits gives 0. Never fails.
    void SetHex(const char* psz) { uint_detail::SetHexReversed(begin(), size(), psz); }
    void SetHex(const std::string& str) { SetHex(str.c_str()); }

    unsigned char* begin() { return reinterpret_cast<unsigned char*>(pn); }
    unsigned char* end() { return begin() + sizeof(pn); }
    const unsigned char* begin() const { return reinterpret_cast<const unsigned char*>(pn); }
    const unsigned char* end() const { return begin() + sizeof(pn); }
    static constexpr unsigned int size() { return sizeof(pn); }

    // Arithmetic and bit operations, all modulo 2^BITS.
    friend T operator~(const T& a)
    {
        T r;
        for (int i = 0; i < WIDTH; i++) r.pn[i] = ~a.pn[i];
        return r;
    }
    T& operator^=(const T& b)
    {
        for (int i = 0; i < WIDTH; i++) pn[i] ^= b.pn[i];
        return self();
    }
    friend T operator^(T a, const T& b) { return a ^= b; }

    T& operator+=(const T& b)
    {
        uint64_t carry = 0;
        for (int i = 0; i < WIDTH; i++) {
            uint64_t n = carry + pn[i] + b.pn[i];
            pn[i] = (uint32_t)n;
            carry = n >> 32;
        }
        return self();
    }
    friend T operator+(T a, const T& b) { return a += b; }

    // a - b is a + (~b + 1): 0 - 1 is the all-ones value.
    T& operator-=(const T& b)
    {
        T neg = ~b;
        for (int i = 0; i < WIDTH && ++neg.pn[i] == 0; i++) {}
        return *this += neg;
    }
    friend T operator-(T a, const T& b) { return a -= b; }

    // Moves every bit down by shift; vacated high bits are 0, a shift of BITS or
    // more gives 0.
    T& operator>>=(unsigned int shift)
    {
        const unsigned int k = shift / 32, bits = shift % 32;
        for (int i = 0; i < WIDTH; i++) {
            uint32_t w = 0;
            if (i + k < (unsigned)WIDTH) {
                w = pn[i + k] >> bits;
                if (bits != 0 && i + k + 1 < (unsigned)WIDTH) w |= pn[i + k + 1] << (32 - bits);
            }
            pn[i] = w;
        }
        return self();
    }
    friend T operator>>(T a, unsigned int shift) { return a >>= shift; }

    // Order of the value: words compared from the most significant down. This
    // is the key order of every map and set keyed by these types.
    friend std::strong_ordering operator<=>(const T& a, const T& b)
    {
        for (int i = WIDTH - 1; i >= 0; i--)
            if (a.pn[i] != b.pn[i]) return a.pn[i] < b.pn[i] ? std::strong_ordering::less : std::strong_ordering::greater;
        return std::strong_ordering::equal;
    }
    friend bool operator==(const T& a, const T& b) { return std::memcmp(a.pn, b.pn, sizeof(a.pn)) == 0; }
    // Equal when words 0 and 1 hold b and every higher word is 0 (x == 0 tests
    // for the null value).
    friend bool operator==(const T& a, uint64_t b)
    {
        if (a.pn[0] != (uint32_t)b || a.pn[1] != (uint32_t)(b >> 32)) return false;
        for (int i = 2; i < WIDTH; i++)
            if (a.pn[i] != 0) return false;
        return true;
    }

    // Serialized as the raw bytes, least significant first, no length.
    unsigned int GetSerializeSize(int nType, int nVersion) const { return sizeof(pn); }
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        s.write(reinterpret_cast<const char*>(pn), sizeof(pn));
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion)
    {
        s.read(reinterpret_cast<char*>(pn), sizeof(pn));
    }

private:
    T& self() { return static_cast<T&>(*this); }
};

// 256-bit unsigned integer: hashes, targets and chain trust.
class uint256 : public base_uint<uint256, 256>
{
public:
    using base_uint::base_uint;
    uint256() = default;
    // From hex text, as SetHex reads it.
    explicit uint256(const std::string& str) { SetHex(str); }
};

// 160-bit unsigned integer: the base of key and script identifiers.
class uint160 : public base_uint<uint160, 160>
{
public:
    using base_uint::base_uint;
    uint160() = default;
    // From hex text, as SetHex reads it.
    explicit uint160(const std::string& str) { SetHex(str); }
};

#endif // ZELVO_UTIL_UINT256_H
