// Big numbers: construction, the byte forms (MPI, script number, compact) and arithmetic.
#include "util/bignum.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

// Gives an OpenSSL BIGNUM value semantics and converts it to and from integers, hashes, script
// bytes and the compact form. Byte conversions go through an MPI buffer, whose first magnitude
// byte carries the sign in its top bit; a value with that bit set therefore needs an extra leading
// byte. An object can be without a BIGNUM after a move: reading it then yields a shared zero,
// writing allocates one. Library calls whose result is checked throw bignum_error on failure.
const char* const NEW_FAILED = "CBigNum::CBigNum() : BN_new failed";

// A temporary MPI buffer: the 4-byte big-endian count, then the magnitude.
// Secret keys pass through here on their way to and from base-58 text, so the
// buffer is wiped before it is released.
class MpiBuffer
{
public:
    explicit MpiBuffer(size_t nMagnitude) : v(4 + nMagnitude, 0) { SetCount(nMagnitude); }
    ~MpiBuffer()
    {
        if (!v.empty())
            OPENSSL_cleanse(v.data(), v.size());
    }
    MpiBuffer(MpiBuffer&&) = default;
    MpiBuffer(const MpiBuffer&) = delete;
    MpiBuffer& operator=(const MpiBuffer&) = delete;

    unsigned char* data() { return v.data(); }
    size_t size() const { return v.size(); }
    size_t MagnitudeSize() const { return v.size() - 4; }
    unsigned char* Magnitude() { return v.data() + 4; }

    // The value in MPI form.
    static MpiBuffer From(const BIGNUM* bn)
    {
        // With a null target the library only reports the size. Zero takes 4 bytes, a count of 0
        // that the constructor has already written; 128 takes 6, since its magnitude is 00 80.
        const int nSize = BN_bn2mpi(bn, nullptr);
        MpiBuffer mpi(nSize > 4 ? nSize - 4 : 0);
        if (nSize > 4)
            BN_bn2mpi(bn, mpi.data());
        return mpi;
    }

    // Decodes the buffer into bn.
    void To(BIGNUM* bn)
    {
        if (!BN_mpi2bn(v.data(), static_cast<int>(v.size()), bn))
            throw bignum_error("CBigNum : BN_mpi2bn failed");
    }

private:
    void SetCount(size_t n)
    {
        v[0] = (n >> 24) & 0xff;
        v[1] = (n >> 16) & 0xff;
        v[2] = (n >> 8) & 0xff;
        v[3] = n & 0xff;
    }

    std::vector<unsigned char> v;
};

BIGNUM* NewBignum(const char* errorText)
{
    BIGNUM* bn = BN_new();
    if (!bn)
        throw bignum_error(errorText);
    return bn;
}

// What a moved-from value reads as. Built on first use and never written.
const BIGNUM* SharedZero()
{
    static const BIGNUM* const zero = BN_new();
    if (!zero)
        throw bignum_error(NEW_FAILED);
    return zero;
}

} // namespace

CAutoBN_CTX::CAutoBN_CTX()
{
    pctx = BN_CTX_new();
    if (pctx == nullptr)
        throw bignum_error("CAutoBN_CTX : BN_CTX_new() returned NULL");
}

CAutoBN_CTX::~CAutoBN_CTX()
{
    BN_CTX_free(pctx);
}

// --- construction and assignment ---

CBigNum::CBigNum() : bn(NewBignum(NEW_FAILED)) {}

CBigNum::CBigNum(const CBigNum& b)
{
    static const char* const text = "CBigNum::CBigNum(const CBigNum&) : BN_copy failed";
    bn = NewBignum(text);
    if (!BN_copy(bn, b.get())) {
        // The destructor does not run for a constructor that throws, so the new BIGNUM has to be
        // freed here.
        BN_clear_free(bn);
        throw bignum_error(text);
    }
}

// Delegating to the default constructor completes the object first, so the destructor frees the
// BIGNUM if the conversion throws. This holds for the converting constructors below too.
CBigNum::CBigNum(int n) : CBigNum()
{
    if (n >= 0)
        SetULong(static_cast<uint32_t>(n));
    else
        SetInt64(n);
}

CBigNum::CBigNum(int64_t n) : CBigNum() { SetInt64(n); }
CBigNum::CBigNum(uint32_t n) : CBigNum() { SetULong(n); }
CBigNum::CBigNum(const uint256& n) : CBigNum() { SetUint256(n); }
CBigNum::CBigNum(const std::vector<unsigned char>& vch) : CBigNum() { SetVch(vch); }

CBigNum::~CBigNum()
{
    // Overwrites the digits before freeing them, as they may belong to a secret key; a null
    // pointer is accepted.
    BN_clear_free(bn);
}

CBigNum& CBigNum::operator=(const CBigNum& b)
{
    static const char* const text = "CBigNum::operator= : BN_copy failed";
    if (!bn)
        bn = NewBignum(text);
    if (!BN_copy(bn, b.get()))
        throw bignum_error(text);
    return *this;
}

CBigNum& CBigNum::operator=(CBigNum&& b) noexcept
{
    swap(b);
    return *this;
}

// A moved-from value gets a fresh BIGNUM here because the caller may write to it; the const form
// below cannot replace the pointer and hands out the shared zero.
BIGNUM* CBigNum::get()
{
    if (!bn)
        bn = NewBignum(NEW_FAILED);
    return bn;
}

const BIGNUM* CBigNum::get() const
{
    return bn ? bn : SharedZero();
}

// --- conversions ---

void CBigNum::SetULong(uint32_t n)
{
    if (!BN_set_word(get(), n))
        throw bignum_error("CBigNum conversion from unsigned long : BN_set_word failed");
}

void CBigNum::SetInt64(int64_t n)
{
    const bool fNegative = n < 0;
    // Unsigned negation, so that the most negative value has magnitude 2^63.
    const uint64_t m = fNegative ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);

    unsigned char digits[9];
    size_t nDigits = 0;
    bool fLeadingZeros = true;
    // Emits the bytes from the top, without leading zeros. The sign goes into the first byte when
    // its top bit is free, otherwise into an extra byte: -1 gives 81, -255 gives 80 ff and 255
    // gives 00 ff. Zero emits nothing, which decodes as zero.
    for (int i = 7; i >= 0; i--) {
        unsigned char c = (m >> (8 * i)) & 0xff;
        if (fLeadingZeros) {
            if (c == 0)
                continue;
            if (c & 0x80)
                digits[nDigits++] = fNegative ? 0x80 : 0x00;
            else if (fNegative)
                c |= 0x80;
            fLeadingZeros = false;
        }
        digits[nDigits++] = c;
    }

    MpiBuffer mpi(nDigits);
    std::copy(digits, digits + nDigits, mpi.Magnitude());
    mpi.To(get());
}

uint64_t CBigNum::GetUint64() const
{
    MpiBuffer mpi = MpiBuffer::From(get());
    const size_t nSize = mpi.MagnitudeSize();
    if (nSize == 0)
        return 0;
    unsigned char* p = mpi.Magnitude();
    // The first byte's top bit is the sign, never part of the value, so the result is the
    // magnitude: -5 gives 5. The loop keeps the low 8 bytes, and 2^64 + 5 also gives 5.
    p[0] &= 0x7f;
    uint64_t n = 0;
    for (size_t i = 0; i < nSize && i < 8; i++)
        n |= static_cast<uint64_t>(p[nSize - 1 - i]) << (8 * i);
    return n;
}

int CBigNum::GetInt() const
{
    // BN_get_word gives the magnitude, or its all-ones maximum when that does not fit a word; both
    // cases saturate once above INT_MAX. -2^31 lands on INT_MIN, which is its exact value.
    const BN_ULONG w = BN_get_word(get());
    if (!BN_is_negative(get()))
        return w <= static_cast<BN_ULONG>(INT_MAX) ? static_cast<int>(w) : INT_MAX;
    return w <= static_cast<BN_ULONG>(INT_MAX) ? -static_cast<int>(w) : INT_MIN;
}

void CBigNum::SetUint256(const uint256& n)
{
    const unsigned char* pbegin = n.begin();
    size_t nTop = 32; // bytes 0 .. nTop-1 remain after skipping leading zeros
    while (nTop > 0 && pbegin[nTop - 1] == 0)
        nTop--;
    // A set top bit would be read as a minus sign. The number 128 is therefore written as 00 80.
    const bool fExtra = nTop > 0 && (pbegin[nTop - 1] & 0x80);

    MpiBuffer mpi(nTop + (fExtra ? 1 : 0));
    unsigned char* p = mpi.Magnitude();
    if (fExtra)
        *p++ = 0x00;
    for (size_t i = nTop; i > 0; i--)
        *p++ = pbegin[i - 1];
    mpi.To(get());
}

uint256 CBigNum::GetUint256() const
{
    uint256 n;
    MpiBuffer mpi = MpiBuffer::From(get());
    const size_t nSize = mpi.MagnitudeSize();
    if (nSize == 0)
        return n;
    unsigned char* p = mpi.Magnitude();
    p[0] &= 0x7f;
    unsigned char* pout = n.begin();
    // Takes the low 32 bytes, least significant first; the sign and anything above 256 bits are
    // lost.
    for (size_t i = 0; i < nSize && i < 32; i++)
        pout[i] = p[nSize - 1 - i];
    return n;
}

void CBigNum::SetVch(const std::vector<unsigned char>& vch)
{
    // The script form is the MPI magnitude back to front, with the sign in its last byte: 01 80
    // becomes 80 01, which is -1. An empty vector gives zero.
    MpiBuffer mpi(vch.size());
    std::reverse_copy(vch.begin(), vch.end(), mpi.Magnitude());
    mpi.To(get());
}

std::vector<unsigned char> CBigNum::GetVch() const
{
    MpiBuffer mpi = MpiBuffer::From(get());
    const unsigned char* p = mpi.Magnitude();
    // Least significant byte first, without the count: 128 gives 80 00, -1 gives 81 and zero an
    // empty vector.
    return std::vector<unsigned char>(std::make_reverse_iterator(p + mpi.MagnitudeSize()),
                                      std::make_reverse_iterator(p));
}

CBigNum& CBigNum::SetCompact(unsigned int nCompact)
{
    // The size byte is the MPI count; only its low byte can be non-zero.
    const unsigned int nSize = nCompact >> 24;
    // 0x03123456 gives 0x123456 and 0x05123456 gives 0x1234560000, the bytes past the mantissa
    // staying zero. Sizes below 3 drop the low mantissa bytes: 0x01123456 gives 0x12.
    MpiBuffer mpi(nSize);
    // The mantissa fills at most the first three magnitude bytes.
    unsigned char* p = mpi.Magnitude();
    if (nSize >= 1) p[0] = (nCompact >> 16) & 0xff;
    if (nSize >= 2) p[1] = (nCompact >> 8) & 0xff;
    if (nSize >= 3) p[2] = nCompact & 0xff;
    // Bit 23 lands on the MPI sign bit.
    mpi.To(get());
    return *this;
}

unsigned int CBigNum::GetCompact() const
{
    // Only the top three magnitude bytes survive: 0x12345678 gives 0x04123456, which SetCompact
    // reads back as 0x12345600. A value with its top bit set keeps the leading 00, so 128 gives
    // 0x02008000.
    MpiBuffer mpi = MpiBuffer::From(get());
    const size_t nSize = mpi.MagnitudeSize();
    const unsigned char* p = mpi.Magnitude();
    unsigned int nCompact = static_cast<unsigned int>(nSize) << 24;
    if (nSize >= 1) nCompact |= static_cast<unsigned int>(p[0]) << 16;
    if (nSize >= 2) nCompact |= static_cast<unsigned int>(p[1]) << 8;
    if (nSize >= 3) nCompact |= p[2];
    return nCompact;
}

std::string CBigNum::ToString(int nBase) const
{
    // Base 0 is left to the division, which refuses it; base 1 would never
    // finish and larger bases have no digit.
    if (nBase != 0 && (nBase < 2 || nBase > 16))
        throw bignum_error("CBigNum::ToString() : base out of range");

    // Context, base and a working copy without the sign.
    CAutoBN_CTX pctx;
    CBigNum bnBase = nBase;
    CBigNum bn0 = 0;
    CBigNum bn = *this;
    // With the sign removed the remainders are never negative and can index the digit table; the
    // sign is taken from *this at the end.
    BN_set_negative(bn.get(), 0);
    // Zero.
    if (BN_cmp(bn.get(), bn0.get()) == 0)
        return "0";
    // Digits, least significant first.
    std::string str;
    CBigNum dv;
    CBigNum rem;
    // For 26 in base 16 the remainders are 10 and 1, which gives "a1" and, once reversed, "1a".
    while (BN_cmp(bn.get(), bn0.get()) > 0) {
        if (!BN_div(dv.get(), rem.get(), bn.get(), bnBase.get(), pctx))
            throw bignum_error("CBigNum::ToString() : BN_div failed");
        bn = dv;
        str += "0123456789abcdef"[BN_get_word(rem.get())];
    }
    // Sign, then most significant first.
    if (BN_is_negative(get()))
        str += "-";
    std::reverse(str.begin(), str.end());
    return str;
}

// --- arithmetic ---

CBigNum& CBigNum::operator+=(const CBigNum& b)
{
    if (!BN_add(get(), get(), b.get()))
        throw bignum_error("CBigNum::operator+= : BN_add failed");
    return *this;
}

// A failed subtraction throws from the binary operator before *this is changed.
CBigNum& CBigNum::operator-=(const CBigNum& b)
{
    *this = *this - b;
    return *this;
}

CBigNum& CBigNum::operator*=(const CBigNum& b)
{
    CAutoBN_CTX pctx;
    if (!BN_mul(get(), get(), b.get(), pctx))
        throw bignum_error("CBigNum::operator*= : BN_mul failed");
    return *this;
}

CBigNum& CBigNum::operator<<=(unsigned int shift)
{
    // A count above INT_MAX turns negative and the library refuses it.
    if (!BN_lshift(get(), get(), static_cast<int>(shift)))
        throw bignum_error("CBigNum:operator<<= : BN_lshift failed");
    return *this;
}

CBigNum& CBigNum::operator>>=(unsigned int shift)
{
    // Anything below 2^shift, every negative value included, becomes zero.
    CBigNum a = 1;
    // a is now 2^shift. With shift 3, 5 is below 8 and gives 0, while 8 passes the test and gives
    // 1.
    a <<= shift;
    if (BN_cmp(a.get(), get()) > 0) {
        *this = 0;
        return *this;
    }
    if (!BN_rshift(get(), get(), static_cast<int>(shift)))
        throw bignum_error("CBigNum:operator>>= : BN_rshift failed");
    return *this;
}

CBigNum operator+(const CBigNum& a, const CBigNum& b)
{
    CBigNum r;
    if (!BN_add(r.get(), a.get(), b.get()))
        throw bignum_error("CBigNum::operator+ : BN_add failed");
    return r;
}

CBigNum operator-(const CBigNum& a, const CBigNum& b)
{
    CBigNum r;
    if (!BN_sub(r.get(), a.get(), b.get()))
        throw bignum_error("CBigNum::operator- : BN_sub failed");
    return r;
}

CBigNum operator-(const CBigNum& a)
{
    CBigNum r(a);
    // The library keeps zero non-negative, so negating zero leaves it plain zero.
    BN_set_negative(r.get(), !BN_is_negative(r.get()));
    return r;
}

CBigNum operator*(const CBigNum& a, const CBigNum& b)
{
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_mul(r.get(), a.get(), b.get(), pctx))
        throw bignum_error("CBigNum::operator* : BN_mul failed");
    return r;
}

CBigNum operator/(const CBigNum& a, const CBigNum& b)
{
    CAutoBN_CTX pctx;
    CBigNum r;
    // The quotient is truncated toward zero, so -7 / 2 is -3; the null argument skips the
    // remainder. A zero divisor makes the call fail and throws.
    if (!BN_div(r.get(), nullptr, a.get(), b.get(), pctx))
        throw bignum_error("CBigNum::operator/ : BN_div failed");
    return r;
}

CBigNum operator<<(const CBigNum& a, unsigned int shift)
{
    CBigNum r;
    // Shifts the magnitude and keeps the sign, so -3 << 2 is -12.
    if (!BN_lshift(r.get(), a.get(), static_cast<int>(shift)))
        throw bignum_error("CBigNum:operator<< : BN_lshift failed");
    return r;
}
