// Hash helpers: double SHA-256 of byte ranges and of serialized values, Hash160
// identifiers, hex text of bytes, HMAC-SHA-512/-256 and PBKDF2-HMAC-SHA-256.
#ifndef ZELVO_UTIL_HASH_H
#define ZELVO_UTIL_HASH_H

#include "util/serialize.h"
#include "util/uint256.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>

#include <openssl/sha.h>

// Everything here runs on OpenSSL's direct (non-EVP) digest functions, exposed
// by the project's OPENSSL_API_COMPAT level: their contexts are plain values that
// can be copied (HMAC and PBKDF2 rely on that), they never allocate, and they do
// not depend on which providers OpenSSL has loaded (RIPEMD-160 works without the
// legacy provider). For short inputs such as an 80-byte block header EVP costs
// noticeably more per call.

namespace hash_detail {
// A range Hash can read as raw bytes: contiguous, of plain values.
template <typename It>
concept RawRange = std::contiguous_iterator<It> && std::is_trivially_copyable_v<std::iter_value_t<It>>;

template <RawRange It>
inline const unsigned char* Bytes(It begin, It end)
{
    return begin == end ? nullptr : reinterpret_cast<const unsigned char*>(std::to_address(begin));
}
template <RawRange It>
inline size_t ByteCount(It begin, It end)
{
    return static_cast<size_t>(end - begin) * sizeof(std::iter_value_t<It>);
}

// Double SHA-256 of p1[0..n1) followed by p2[0..n2). A null pointer is allowed
// with a length of 0.
uint256 DoubleSha256(const unsigned char* p1, size_t n1, const unsigned char* p2, size_t n2);
// RIPEMD-160 of the single SHA-256 of p[0..n).
uint160 Sha256Ripemd160(const unsigned char* p, size_t n);
} // namespace hash_detail

// Double SHA-256 of the bytes of [begin, end): SHA-256 of the data, then SHA-256
// of that 32-byte digest. The result holds the digest bytes in the order they
// come out, so the digest's first byte is the least significant (GetHex prints
// it reversed). Any contiguous range of plain values may be given (vector,
// string, a stream's unread bytes, an object's raw bytes); elements wider than a
// byte are hashed as their in-memory bytes. An empty range is never read.
template <hash_detail::RawRange It>
uint256 Hash(It begin, It end)
{
    return hash_detail::DoubleSha256(hash_detail::Bytes(begin, end), hash_detail::ByteCount(begin, end), nullptr, 0);
}

// Double SHA-256 of the first range followed by the second, without joining
// them in memory: equal to Hash over one range holding both. The merkle tree
// hashes pairs of hashes this way.
template <hash_detail::RawRange It1, hash_detail::RawRange It2>
uint256 Hash(It1 begin1, It1 end1, It2 begin2, It2 end2)
{
    return hash_detail::DoubleSha256(hash_detail::Bytes(begin1, end1), hash_detail::ByteCount(begin1, end1),
                                     hash_detail::Bytes(begin2, end2), hash_detail::ByteCount(begin2, end2));
}

// RIPEMD-160 of the single SHA-256 of the bytes of [begin, end): the key and
// script identifiers. Byte order of the result as for Hash.
template <hash_detail::RawRange It>
uint160 Hash160(It begin, It end)
{
    return hash_detail::Sha256Ripemd160(hash_detail::Bytes(begin, end), hash_detail::ByteCount(begin, end));
}

// A serialization sink that feeds every byte written to it (CompactSize
// prefixes included) straight into SHA-256; nothing is buffered. nType and
// nVersion are handed to every serializer run over it. GetHash gives the double
// SHA-256 of all bytes written; it finishes the context, so a writer yields one
// hash and is then done (write and GetHash must not be called again).
class CHashWriter
{
public:
    int nType;
    int nVersion;

    CHashWriter(int nTypeIn, int nVersionIn) : nType(nTypeIn), nVersion(nVersionIn) { SHA256_Init(&ctx); }

    int GetType() const { return nType; }
    int GetVersion() const { return nVersion; }

    CHashWriter& write(const char* pch, size_t size)
    {
        SHA256_Update(&ctx, pch, size);
        return *this;
    }

    // Double SHA-256 of everything written so far; ends the writer.
    uint256 GetHash();

    template <typename T>
    CHashWriter& operator<<(const T& obj)
    {
        Serialize(*this, obj, nType, nVersion);
        return *this;
    }

private:
    SHA256_CTX ctx;
};

// Double SHA-256 of obj's serialized form under nType and nVersion, the bytes
// fed to the hash as they are produced. Equal to Hash over the bytes that
// serializing obj into a CDataStream with the same type and version gives.
// Transaction ids use the defaults.
template <typename T>
uint256 SerializeHash(const T& obj, int nType = SER_GETHASH, int nVersion = PROTOCOL_VERSION)
{
    CHashWriter ss(nType, nVersion);
    ss << obj;
    return ss.GetHash();
}

// Hex text of the bytes of [begin, end): two lower-case digits per byte, high
// half first, in the order of the range; with fSpaces a single blank between
// consecutive bytes (none before the first or after the last). An empty range
// gives "". Elements must be one byte wide (char, signed or unsigned char).
template <std::forward_iterator It>
    requires(sizeof(std::iter_value_t<It>) == 1)
std::string HexStr(It begin, It end, bool fSpaces = false)
{
    static constexpr char digits[] = "0123456789abcdef";
    const size_t n = static_cast<size_t>(std::distance(begin, end));
    if (n == 0) return std::string();
    const size_t step = fSpaces ? 3 : 2;
    std::string str(n * step - (fSpaces ? 1 : 0), ' ');
    size_t pos = 0;
    for (It it = begin; it != end; ++it, pos += step) {
        const unsigned char c = static_cast<unsigned char>(*it);
        str[pos] = digits[c >> 4];
        str[pos + 1] = digits[c & 0x0f];
    }
    return str;
}

// HexStr over a whole container or array of bytes.
template <typename T>
    requires requires(const T& v) { std::begin(v); std::end(v); }
std::string HexStr(const T& vch, bool fSpaces = false)
{
    return HexStr(std::begin(vch), std::end(vch), fSpaces);
}

// A copy of str without its leading run of the character c ("" when str is
// made only of c).
std::string LeftTrim(const std::string& str, char c);

// HMAC (RFC 2104) over SHA-512 and SHA-256. A context holds the inner and outer
// hash states after the padded key; it is a plain value and may be copied to
// reuse one keyed state. Init: a key longer than the block size (128 or 64
// bytes) is hashed first; key may be null when len is 0. Update feeds data.
// Final writes the 64- or 32-byte MAC and wipes the context, which must then be
// initialised again before further use. All return 1; they cannot fail.
struct HMAC_SHA512_CTX {
    SHA512_CTX ctxInner;
    SHA512_CTX ctxOuter;
};
int HMAC_SHA512_Init(HMAC_SHA512_CTX* pctx, const void* pkey, size_t len);
int HMAC_SHA512_Update(HMAC_SHA512_CTX* pctx, const void* pdata, size_t len);
int HMAC_SHA512_Final(unsigned char pmd[64], HMAC_SHA512_CTX* pctx);

struct HMAC_SHA256_CTX {
    SHA256_CTX ctxInner;
    SHA256_CTX ctxOuter;
};
int HMAC_SHA256_Init(HMAC_SHA256_CTX* pctx, const void* pkey, size_t len);
int HMAC_SHA256_Update(HMAC_SHA256_CTX* pctx, const void* pdata, size_t len);
int HMAC_SHA256_Final(unsigned char pmd[32], HMAC_SHA256_CTX* pctx);

// PBKDF2 (RFC 2898) with HMAC-SHA-256: fills buf[0..dkLen) from the password,
// the salt and c iterations (a count of 0 acts as 1). dkLen 0 writes nothing.
// Intermediate key material is wiped before it returns. Cannot fail.
void PBKDF2_SHA256(const void* pass, size_t passlen, const void* salt, size_t saltlen, uint64_t c,
                   unsigned char* buf, size_t dkLen);

#endif // ZELVO_UTIL_HASH_H
