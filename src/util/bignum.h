// Arbitrary-precision signed integers over OpenSSL's BIGNUM: difficulty targets
// and their compact form, chain trust, coin age and the numbers of the script language.
#ifndef ZELVO_UTIL_BIGNUM_H
#define ZELVO_UTIL_BIGNUM_H

#include "util/serialize.h"
#include "util/uint256.h"

#include <openssl/bn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Thrown when the big-number library fails; the text names the operation.
class bignum_error : public std::runtime_error
{
public:
    explicit bignum_error(const std::string& str) : std::runtime_error(str) {}
};

// Owns one library context for the duration of a single operation.
// The constructor throws bignum_error when the context cannot be allocated.
class CAutoBN_CTX
{
public:
    CAutoBN_CTX();
    ~CAutoBN_CTX();
    CAutoBN_CTX(const CAutoBN_CTX&) = delete;
    CAutoBN_CTX& operator=(const CAutoBN_CTX&) = delete;

    BN_CTX* get() { return pctx; }
    operator BN_CTX*() { return pctx; }

private:
    BN_CTX* pctx;
};

// A signed big integer. Every library failure throws bignum_error; the target
// of a failed operation is left as the library left it. The digits are wiped
// when a value is destroyed. A zero is never negative.
//
// The value holds a handle to a library BIGNUM. Moving from a CBigNum leaves
// it reading as zero; its next change allocates a fresh handle.
//
// Byte forms:
//  - MPI: the library's portable form, a 4-byte big-endian byte count, then
//    the big-endian magnitude whose first byte's top bit is the sign.
//  - Script-number bytes (GetVch/SetVch): the MPI magnitude reversed, i.e.
//    little-endian with the sign in the top bit of the last byte; zero is empty.
//  - Compact (GetCompact/SetCompact): size byte, then three mantissa bytes
//    with bit 23 as the sign; the form of nBits in block headers.
//  - Serialized: the script-number bytes as a byte vector.
class CBigNum
{
public:
    CBigNum();
    CBigNum(const CBigNum& b);
    CBigNum(CBigNum&& b) noexcept : bn(b.bn) { b.bn = nullptr; }
    CBigNum(int n);
    CBigNum(int64_t n);
    CBigNum(uint32_t n);
    explicit CBigNum(const uint256& n);
    explicit CBigNum(const std::vector<unsigned char>& vch);
    ~CBigNum();

    CBigNum& operator=(const CBigNum& b);
    // Swaps: the source takes this value's old content.
    CBigNum& operator=(CBigNum&& b) noexcept;
    void swap(CBigNum& b) noexcept { std::swap(bn, b.bn); }

    // The library handle, for calls this class does not wrap. The const form
    // of a moved-from value is a shared zero that must not be written.
    BIGNUM* get();
    const BIGNUM* get() const;

    void SetULong(uint32_t n);
    void SetInt64(int64_t n);
    // Low 64 bits of the magnitude; the sign is dropped.
    uint64_t GetUint64() const;
    // The value clamped to [-2^31, 2^31 - 1].
    int GetInt() const;

    void SetUint256(const uint256& n);
    // Low 256 bits of the magnitude; the sign is dropped.
    uint256 GetUint256() const;

    // Script-number bytes. SetVch of a negative zero (such as the byte 0x80) gives zero.
    void SetVch(const std::vector<unsigned char>& vch);
    std::vector<unsigned char> GetVch() const;

    // Every 32-bit value decodes: a size of 0 gives zero, sizes 1 and 2 use
    // only the leading mantissa bytes, non-canonical forms are accepted.
    CBigNum& SetCompact(unsigned int nCompact);
    // Truncates the mantissa; GetCompact(SetCompact(c)) == c for every c it returns.
    unsigned int GetCompact() const;

    // Digits in base 2 to 16, most significant first, "-" in front of a
    // negative value. Base 0 throws "CBigNum::ToString() : BN_div failed";
    // other bases outside 2 to 16 throw "CBigNum::ToString() : base out of range".
    std::string ToString(int nBase = 10) const;

    unsigned int GetSerializeSize(int nType, int nVersion) const
    {
        return ::GetSerializeSize(GetVch(), nType, nVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        ::Serialize(s, GetVch(), nType, nVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion)
    {
        std::vector<unsigned char> vch;
        ::Unserialize(s, vch, nType, nVersion);
        SetVch(vch);
    }

    CBigNum& operator+=(const CBigNum& b);
    CBigNum& operator-=(const CBigNum& b);
    CBigNum& operator*=(const CBigNum& b);
    CBigNum& operator<<=(unsigned int shift);
    // Every negative value becomes zero (not the floor of a division by 2^shift).
    CBigNum& operator>>=(unsigned int shift);

private:
    // Null only after a move.
    BIGNUM* bn;
};

inline void swap(CBigNum& a, CBigNum& b) noexcept { a.swap(b); }

CBigNum operator+(const CBigNum& a, const CBigNum& b);
CBigNum operator-(const CBigNum& a, const CBigNum& b);
CBigNum operator-(const CBigNum& a);
CBigNum operator*(const CBigNum& a, const CBigNum& b);
// Truncates toward zero; division by zero throws "CBigNum::operator/ : BN_div failed".
CBigNum operator/(const CBigNum& a, const CBigNum& b);
CBigNum operator<<(const CBigNum& a, unsigned int shift);

inline bool operator==(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) == 0; }
inline bool operator!=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) != 0; }
inline bool operator<=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) <= 0; }
inline bool operator>=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) >= 0; }
inline bool operator<(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) < 0; }
inline bool operator>(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) > 0; }

#endif // ZELVO_UTIL_BIGNUM_H
