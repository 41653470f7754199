// Field elements mod p in four 64-bit limbs, scalars mod n, Jacobian points,
// and u1 * G + u2 * P by interleaved windowed NAF over the endomorphism split of
// both scalars (Hankerson, Menezes and Vanstone; Gallant, Lambert and Vanstone).
// Every branch here depends on public data only.
#include "script/secp256k1_verify.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace secp256k1 {
namespace {

typedef unsigned __int128 u128;

// ---------------------------------------------------------------------------
// Field elements. A value is kept below 2^256 but not always below p ("weakly
// reduced"); Normalize brings it below p where it is compared or written out.
// Since p = 2^256 - 0x1000003D1, a carry out of the top limb is worth FE_C.

struct Fe {
    uint64_t v[4];
};

constexpr uint64_t FE_C = 0x1000003D1ULL;
constexpr uint64_t P0 = 0xFFFFFFFEFFFFFC2FULL;
constexpr uint64_t ALL = 0xFFFFFFFFFFFFFFFFULL;

// Adds k * FE_C, folding every carry out of the top limb back in.
inline void FoldCarry(Fe& r, uint64_t k)
{
    while (k) {
        u128 t = (u128)k * FE_C + r.v[0];
        r.v[0] = (uint64_t)t;
        t = (t >> 64) + r.v[1];
        r.v[1] = (uint64_t)t;
        t = (t >> 64) + r.v[2];
        r.v[2] = (uint64_t)t;
        t = (t >> 64) + r.v[3];
        r.v[3] = (uint64_t)t;
        k = (uint64_t)(t >> 64);
    }
}

inline void FeNormalize(Fe& a)
{
    // The three top limbs of p are all ones, so a >= p only when they are too.
    if (a.v[3] == ALL && a.v[2] == ALL && a.v[1] == ALL && a.v[0] >= P0) {
        // a - p = a + FE_C - 2^256: the carry out of the top limb is dropped.
        u128 t = (u128)a.v[0] + FE_C;
        a.v[0] = (uint64_t)t;
        t = (t >> 64) + a.v[1];
        a.v[1] = (uint64_t)t;
        t = (t >> 64) + a.v[2];
        a.v[2] = (uint64_t)t;
        a.v[3] = (uint64_t)((t >> 64) + a.v[3]);
    }
}

inline bool FeIsZero(Fe a)
{
    FeNormalize(a);
    return (a.v[0] | a.v[1] | a.v[2] | a.v[3]) == 0;
}

inline bool FeEqual(Fe a, Fe b)
{
    FeNormalize(a);
    FeNormalize(b);
    return std::memcmp(a.v, b.v, sizeof(a.v)) == 0;
}

inline void FeAdd(Fe& r, const Fe& a, const Fe& b)
{
    u128 t = (u128)a.v[0] + b.v[0];
    r.v[0] = (uint64_t)t;
    t = (t >> 64) + a.v[1] + b.v[1];
    r.v[1] = (uint64_t)t;
    t = (t >> 64) + a.v[2] + b.v[2];
    r.v[2] = (uint64_t)t;
    t = (t >> 64) + a.v[3] + b.v[3];
    r.v[3] = (uint64_t)t;
    FoldCarry(r, (uint64_t)(t >> 64));
}

// Subtracts the 256-bit b from r in place; returns the borrow.
inline uint64_t SubLimbs(uint64_t* r, const uint64_t* b)
{
    uint64_t borrow = 0;
    for (int i = 0; i < 4; i++) {
        const uint64_t bi = b[i] + borrow;
        const uint64_t carryIn = (bi < borrow) ? 1 : 0; // b[i] was all ones and a borrow came in
        const uint64_t next = (r[i] < bi) ? 1 : 0;
        r[i] -= bi;
        borrow = next | carryIn;
    }
    return borrow;
}

inline void FeSub(Fe& r, const Fe& a, const Fe& b)
{
    Fe t = a;
    uint64_t borrow = SubLimbs(t.v, b.v);
    // Each wrap added 2^256, which is FE_C too much modulo p.
    static const uint64_t c[4] = {FE_C, 0, 0, 0};
    while (borrow) borrow = SubLimbs(t.v, c);
    r = t;
}

inline void FeNeg(Fe& r, const Fe& a)
{
    static const Fe zero = {{0, 0, 0, 0}};
    FeSub(r, zero, a);
}

inline void FeMulSmall(Fe& r, const Fe& a, uint64_t k)
{
    u128 t = (u128)a.v[0] * k;
    r.v[0] = (uint64_t)t;
    t = (t >> 64) + (u128)a.v[1] * k;
    r.v[1] = (uint64_t)t;
    t = (t >> 64) + (u128)a.v[2] * k;
    r.v[2] = (uint64_t)t;
    t = (t >> 64) + (u128)a.v[3] * k;
    r.v[3] = (uint64_t)t;
    FoldCarry(r, (uint64_t)(t >> 64));
}

// a + b + carry into out, returning the carry out. On x86-64 the compiler's
// add-with-carry intrinsic keeps the chains in the flags register.
inline unsigned char AddCarry(unsigned char carry, uint64_t a, uint64_t b, uint64_t& out)
{
#if defined(__x86_64__)
    unsigned long long o;
    carry = _addcarry_u64(carry, a, b, &o);
    out = o;
    return carry;
#else
    const u128 t = (u128)a + b + carry;
    out = (uint64_t)t;
    return (unsigned char)(t >> 64);
#endif
}

// The eight limbs t of a product, reduced: t = lo + hi * 2^256 = lo + hi * FE_C.
inline void FeReduce(Fe& r, const uint64_t* t)
{
    uint64_t lo[4], hi[4];
    for (int i = 0; i < 4; i++) {
        const u128 x = (u128)t[4 + i] * FE_C;
        lo[i] = (uint64_t)x;
        hi[i] = (uint64_t)(x >> 64);
    }
    unsigned char c = AddCarry(0, t[0], lo[0], r.v[0]);
    c = AddCarry(c, t[1], lo[1], r.v[1]);
    c = AddCarry(c, t[2], lo[2], r.v[2]);
    c = AddCarry(c, t[3], lo[3], r.v[3]);
    uint64_t top = c;
    c = AddCarry(0, r.v[1], hi[0], r.v[1]);
    c = AddCarry(c, r.v[2], hi[1], r.v[2]);
    c = AddCarry(c, r.v[3], hi[2], r.v[3]);
    // hi[3] < 2^33, so the top word cannot overflow.
    top += hi[3] + c;
    FoldCarry(r, top);
}

// Product scanning (column by column) into a three-word accumulator c0, c1, c2.
struct Accumulator {
    uint64_t c0 = 0, c1 = 0, c2 = 0;

    void MulAdd(uint64_t a, uint64_t b)
    {
        const u128 p = (u128)a * b;
        unsigned char c = AddCarry(0, c0, (uint64_t)p, c0);
        c = AddCarry(c, c1, (uint64_t)(p >> 64), c1);
        c2 += c;
    }
    // 2ab, for the cross products of a square.
    void MulAdd2(uint64_t a, uint64_t b)
    {
        const u128 p = (u128)a * b;
        const uint64_t lo = (uint64_t)p, hi = (uint64_t)(p >> 64);
        unsigned char c = AddCarry(0, c0, lo, c0);
        c = AddCarry(c, c1, hi, c1);
        c2 += c;
        c = AddCarry(0, c0, lo, c0);
        c = AddCarry(c, c1, hi, c1);
        c2 += c;
    }
    // Ends a column: its low word goes out, the rest moves down.
    uint64_t Shift()
    {
        const uint64_t w = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
        return w;
    }
};

inline void FeMul(Fe& r, const Fe& a, const Fe& b)
{
    const uint64_t* x = a.v;
    const uint64_t* y = b.v;
    uint64_t t[8];
    Accumulator acc;
    acc.MulAdd(x[0], y[0]);
    t[0] = acc.Shift();
    acc.MulAdd(x[0], y[1]);
    acc.MulAdd(x[1], y[0]);
    t[1] = acc.Shift();
    acc.MulAdd(x[0], y[2]);
    acc.MulAdd(x[1], y[1]);
    acc.MulAdd(x[2], y[0]);
    t[2] = acc.Shift();
    acc.MulAdd(x[0], y[3]);
    acc.MulAdd(x[1], y[2]);
    acc.MulAdd(x[2], y[1]);
    acc.MulAdd(x[3], y[0]);
    t[3] = acc.Shift();
    acc.MulAdd(x[1], y[3]);
    acc.MulAdd(x[2], y[2]);
    acc.MulAdd(x[3], y[1]);
    t[4] = acc.Shift();
    acc.MulAdd(x[2], y[3]);
    acc.MulAdd(x[3], y[2]);
    t[5] = acc.Shift();
    acc.MulAdd(x[3], y[3]);
    t[6] = acc.Shift();
    t[7] = acc.c0;
    FeReduce(r, t);
}

// Squaring: each cross product a[i] * a[j] (i != j) is computed once and added twice.
inline void FeSqr(Fe& r, const Fe& a)
{
    const uint64_t* x = a.v;
    uint64_t t[8];
    Accumulator acc;
    acc.MulAdd(x[0], x[0]);
    t[0] = acc.Shift();
    acc.MulAdd2(x[0], x[1]);
    t[1] = acc.Shift();
    acc.MulAdd2(x[0], x[2]);
    acc.MulAdd(x[1], x[1]);
    t[2] = acc.Shift();
    acc.MulAdd2(x[0], x[3]);
    acc.MulAdd2(x[1], x[2]);
    t[3] = acc.Shift();
    acc.MulAdd2(x[1], x[3]);
    acc.MulAdd(x[2], x[2]);
    t[4] = acc.Shift();
    acc.MulAdd2(x[2], x[3]);
    t[5] = acc.Shift();
    acc.MulAdd(x[3], x[3]);
    t[6] = acc.Shift();
    t[7] = acc.c0;
    FeReduce(r, t);
}

void FeFromBytes(Fe& r, const unsigned char* b)
{
    for (int i = 0; i < 4; i++) {
        uint64_t w = 0;
        for (int j = 0; j < 8; j++) w = (w << 8) | b[(3 - i) * 8 + j];
        r.v[i] = w;
    }
}

void FeToBytes(unsigned char* b, Fe a)
{
    FeNormalize(a);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 8; j++) b[(3 - i) * 8 + j] = (unsigned char)(a.v[i] >> (56 - 8 * j));
}

// a^(2^k) by k squarings.
inline void FeSqrN(Fe& r, const Fe& a, int k)
{
    r = a;
    for (int i = 0; i < k; i++) FeSqr(r, r);
}

// The powers a^(2^k - 1) that both exponents below are built from: runs of
// k ones, each made from shorter runs (x_{j+k} = x_j^(2^k) * x_k).
struct OnesRuns {
    Fe x2, x22, x223;
};

OnesRuns Runs(const Fe& a)
{
    OnesRuns o;
    Fe x3, x6, x9, x11, x44, x88, x176, x220, t;
    FeSqr(t, a);
    FeMul(o.x2, t, a);
    FeSqr(t, o.x2);
    FeMul(x3, t, a);
    FeSqrN(t, x3, 3);
    FeMul(x6, t, x3);
    FeSqrN(t, x6, 3);
    FeMul(x9, t, x3);
    FeSqrN(t, x9, 2);
    FeMul(x11, t, o.x2);
    FeSqrN(t, x11, 11);
    FeMul(o.x22, t, x11);
    FeSqrN(t, o.x22, 22);
    FeMul(x44, t, o.x22);
    FeSqrN(t, x44, 44);
    FeMul(x88, t, x44);
    FeSqrN(t, x88, 88);
    FeMul(x176, t, x88);
    FeSqrN(t, x176, 44);
    FeMul(x220, t, x44);
    FeSqrN(t, x220, 3);
    FeMul(o.x223, t, x3);
    return o;
}

// ---------------------------------------------------------------------------
// Inversion modulo the odd prime n by the binary algorithm: u and v keep
// gcd(u, v) = 1 while x1 * a = u and x2 * a = v (mod n). Each run of zero
// bits of u or v is shifted out at once, and x1 or x2 divided by the same
// power of two mod n: adding q * n, q chosen so that the low bits vanish.

inline bool IsOne(const uint64_t* a) { return a[0] == 1 && (a[1] | a[2] | a[3]) == 0; }

inline bool GreaterEqual(const uint64_t* a, const uint64_t* b)
{
    for (int i = 3; i >= 0; i--)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

// -m^-1 mod 2^64 for an odd m0, by Newton's iteration (each step doubles the
// correct low bits; m0 * m0 = 1 mod 8 gives the first three).
constexpr uint64_t NegInverse64(uint64_t m0)
{
    uint64_t inv = m0;
    for (int i = 0; i < 5; i++) inv *= 2 - m0 * inv;
    return 0 - inv;
}

// x = x * 2^-k mod m for x below m and k in 1 to 63.
inline void DivPow2Mod(uint64_t* x, int k, const uint64_t* m, uint64_t mNegInv)
{
    const uint64_t q = (x[0] * mNegInv) & ((uint64_t(1) << k) - 1);
    uint64_t y[5];
    u128 t = 0;
    for (int i = 0; i < 4; i++) {
        t += (u128)q * m[i] + x[i];
        y[i] = (uint64_t)t;
        t >>= 64;
    }
    y[4] = (uint64_t)t;
    // (x + q m) / 2^k < m, since x < m and q < 2^k.
    for (int i = 0; i < 4; i++) x[i] = (y[i] >> k) | (y[i + 1] << (64 - k));
}

// u = u / 2^k for k in 1 to 63.
inline void ShiftRight(uint64_t* u, int k)
{
    for (int i = 0; i < 3; i++) u[i] = (u[i] >> k) | (u[i + 1] << (64 - k));
    u[3] >>= k;
}

// x - y mod m for x and y below m.
inline void SubMod(uint64_t* x, const uint64_t* y, const uint64_t* m)
{
    if (SubLimbs(x, y)) {
        u128 t = 0;
        for (int i = 0; i < 4; i++) {
            t = (t >> 64) + x[i] + m[i];
            x[i] = (uint64_t)t;
        }
    }
}

// Shifts the zero bits out of the nonzero u, dividing x alike.
inline void StripTwos(uint64_t* u, uint64_t* x, const uint64_t* m, uint64_t mNegInv)
{
    while (u[0] == 0) {
        // A whole zero limb: two steps of 32 bits keep k below 64.
        ShiftRight(u, 32);
        DivPow2Mod(x, 32, m, mNegInv);
        ShiftRight(u, 32);
        DivPow2Mod(x, 32, m, mNegInv);
    }
    const int k = __builtin_ctzll(u[0]);
    if (k) {
        ShiftRight(u, k);
        DivPow2Mod(x, k, m, mNegInv);
    }
}

// a^-1 mod m for an odd prime m; a must lie in 1 to m - 1.
void InvMod(uint64_t* r, const uint64_t* a, const uint64_t* m)
{
    const uint64_t mNegInv = NegInverse64(m[0]);
    uint64_t u[4], v[4], x1[4] = {1, 0, 0, 0}, x2[4] = {0, 0, 0, 0};
    std::memcpy(u, a, sizeof(u));
    std::memcpy(v, m, sizeof(v));
    while (!IsOne(u) && !IsOne(v)) {
        StripTwos(u, x1, m, mNegInv);
        StripTwos(v, x2, m, mNegInv);
        if (GreaterEqual(u, v)) {
            SubLimbs(u, v);
            SubMod(x1, x2, m);
        } else {
            SubLimbs(v, u);
            SubMod(x2, x1, m);
        }
    }
    std::memcpy(r, IsOne(u) ? x1 : x2, 4 * sizeof(uint64_t));
}

const uint64_t FIELD_P[4] = {P0, ALL, ALL, ALL};

// a^(p - 2), the inverse by Fermat's little theorem; a must not be 0 mod p.
// p - 2 in bits from the top: 223 ones, a zero, 22 ones, 00001, 011, 01.
void FeInv(Fe& r, const Fe& a)
{
    const OnesRuns o = Runs(a);
    Fe t;
    FeSqrN(t, o.x223, 23);
    FeMul(t, t, o.x22);
    FeSqrN(t, t, 5);
    FeMul(t, t, a);
    FeSqrN(t, t, 3);
    FeMul(t, t, o.x2);
    FeSqrN(t, t, 2);
    FeMul(r, t, a);
}

// A square root of a when a is a square: a^((p + 1) / 4), since p = 3 mod 4.
// That exponent in bits from the top: 223 ones, a zero, 22 ones, 000011, 00.
// Returns whether the result squares back to a.
bool FeSqrt(Fe& r, const Fe& a)
{
    const OnesRuns o = Runs(a);
    Fe t, check;
    FeSqrN(t, o.x223, 23);
    FeMul(t, t, o.x22);
    FeSqrN(t, t, 6);
    FeMul(t, t, o.x2);
    FeSqrN(t, t, 2);
    FeSqr(check, t);
    r = t;
    return FeEqual(check, a);
}

// ---------------------------------------------------------------------------
// Scalars mod n, always fully reduced. 2^256 = NC (mod n), NC of 129 bits.

struct Sc {
    uint64_t v[4];
};

const uint64_t ORDER_N[4] = {0xBFD25E8CD0364141ULL, 0xBAAEDCE6AF48A03BULL, 0xFFFFFFFFFFFFFFFEULL, ALL};
const uint64_t NC[3] = {0x402DA1732FC9BEBFULL, 0x4551231950B75FC4ULL, 1};
// n / 2, rounded down: scalars above it are negative in the split.
const uint64_t HALF_N[4] = {0xDFE92F46681B20A0ULL, 0x5D576E7357A4501DULL, ALL, 0x7FFFFFFFFFFFFFFFULL};

inline bool ScIsZero(const Sc& a) { return (a.v[0] | a.v[1] | a.v[2] | a.v[3]) == 0; }

// Reduces a number of eight limbs mod n by folding the part above 2^256 back
// in as hi * NC until it fits, then subtracting n once if needed.
void ScReduce(Sc& r, const uint64_t* in)
{
    uint64_t t[8];
    std::memcpy(t, in, sizeof(t));
    for (;;) {
        int top = 7;
        while (top >= 4 && t[top] == 0) top--;
        if (top < 4) break;
        uint64_t out[8] = {t[0], t[1], t[2], t[3], 0, 0, 0, 0};
        for (int i = 4; i <= top; i++) {
            u128 carry = 0;
            for (int j = 0; j < 3; j++) {
                carry += (u128)t[i] * NC[j] + out[i - 4 + j];
                out[i - 4 + j] = (uint64_t)carry;
                carry >>= 64;
            }
            for (int k = i - 1; carry && k < 8; k++) {
                carry += out[k];
                out[k] = (uint64_t)carry;
                carry >>= 64;
            }
        }
        std::memcpy(t, out, sizeof(t));
    }
    std::memcpy(r.v, t, sizeof(r.v));
    if (GreaterEqual(r.v, ORDER_N)) SubLimbs(r.v, ORDER_N);
}

void MulLimbs(uint64_t* t, const uint64_t* a, const uint64_t* b)
{
    std::memset(t, 0, 8 * sizeof(uint64_t));
    for (int i = 0; i < 4; i++) {
        u128 carry = 0;
        for (int j = 0; j < 4; j++) {
            carry += (u128)a[i] * b[j] + t[i + j];
            t[i + j] = (uint64_t)carry;
            carry >>= 64;
        }
        t[i + 4] = (uint64_t)carry;
    }
}

void ScMul(Sc& r, const Sc& a, const Sc& b)
{
    uint64_t t[8];
    MulLimbs(t, a.v, b.v);
    ScReduce(r, t);
}

// Any 32-byte big-endian number, taken mod n.
void ScFromBytes(Sc& r, const unsigned char* b)
{
    Fe f;
    FeFromBytes(f, b);
    std::memcpy(r.v, f.v, sizeof(r.v));
    if (GreaterEqual(r.v, ORDER_N)) SubLimbs(r.v, ORDER_N);
}

void ScNeg(Sc& r, const Sc& a)
{
    if (ScIsZero(a)) {
        r = a;
        return;
    }
    Sc t{{ORDER_N[0], ORDER_N[1], ORDER_N[2], ORDER_N[3]}};
    SubLimbs(t.v, a.v);
    r = t;
}

void ScSub(Sc& r, const Sc& a, const Sc& b)
{
    Sc t = a;
    SubMod(t.v, b.v, ORDER_N);
    r = t;
}

// a must not be 0.
void ScInv(Sc& r, const Sc& a) { InvMod(r.v, a.v, ORDER_N); }

// ---------------------------------------------------------------------------
// The endomorphism (x, y) -> (beta * x, y), which is lambda times the point.
// k = k1 + k2 * lambda (mod n) with k1 and k2 of about 128 bits each, from the
// short lattice basis (a1, b1), (a2, b2) of the kernel of i -> i * lambda mod n:
// c1 = round(b2 * k / n), c2 = round(-b1 * k / n), k2 = -c1 * b1 - c2 * b2 and
// k1 = k - k2 * lambda. The divisions are products with G1 = round(2^384 * b2 / n)
// and G2 = round(2^384 * -b1 / n); being off by one there only lengthens k1 and
// k2 by a bit, never changes their sum.

const Fe BETA = {{0xC1396C28719501EEULL, 0x9CF0497512F58995ULL, 0x6E64479EAC3434E9ULL, 0x7AE96A2B657C0710ULL}};
const Sc LAMBDA = {{0xDF02967C1B23BD72ULL, 0x122E22EA20816678ULL, 0xA5261C028812645AULL, 0x5363AD4CC05C30E0ULL}};
const Sc MINUS_B1 = {{0x6F547FA90ABFE4C3ULL, 0xE4437ED6010E8828ULL, 0, 0}};
const Sc B2 = {{0xE86C90E49284EB15ULL, 0x3086D221A7D46BCDULL, 0, 0}};
const uint64_t G1[4] = {0xE893209A45DBB031ULL, 0x3DAA8A1471E8CA7FULL, 0xE86C90E49284EB15ULL, 0x3086D221A7D46BCDULL};
const uint64_t G2[4] = {0x1571B4AE8AC47F71ULL, 0x221208AC9DF506C6ULL, 0x6F547FA90ABFE4C4ULL, 0xE4437ED6010E8828ULL};

// round(k * g / 2^384): the product plus 2^383, its top 128 bits.
Sc MulShiftRound384(const Sc& k, const uint64_t* g)
{
    uint64_t t[8];
    MulLimbs(t, k.v, g);
    u128 x = (u128)t[5] + (1ULL << 63);
    x = (x >> 64) + t[6];
    const uint64_t lo = (uint64_t)x;
    x = (x >> 64) + t[7];
    return Sc{{lo, (uint64_t)x, 0, 0}};
}

// A half of the split as a magnitude below about 2^129 and a sign.
struct HalfScalar {
    uint64_t mag[4];
    bool negative;
};

HalfScalar Signed(const Sc& k)
{
    HalfScalar h;
    h.negative = !GreaterEqual(HALF_N, k.v);
    Sc m = k;
    if (h.negative) ScNeg(m, k);
    std::memcpy(h.mag, m.v, sizeof(h.mag));
    return h;
}

void SplitScalar(const Sc& k, HalfScalar& h1, HalfScalar& h2)
{
    const Sc c1 = MulShiftRound384(k, G1);
    const Sc c2 = MulShiftRound384(k, G2);
    Sc t1, t2, k1, k2;
    ScMul(t1, c1, MINUS_B1);
    ScMul(t2, c2, B2);
    ScSub(k2, t1, t2);
    ScMul(t1, k2, LAMBDA);
    ScSub(k1, k, t1);
    h1 = Signed(k1);
    h2 = Signed(k2);
}

// ---------------------------------------------------------------------------
// Width-w NAF: digits that are 0 or odd with |d| < 2^(w-1), at most one nonzero
// in any w consecutive ones. Returns the number of digits (0 for k = 0).
constexpr int MAX_DIGITS = 258;

int Wnaf(int* digits, const uint64_t* mag, int w)
{
    uint64_t k[5] = {mag[0], mag[1], mag[2], mag[3], 0};
    const int64_t window = int64_t(1) << w;
    int len = 0;
    while ((k[0] | k[1] | k[2] | k[3] | k[4]) != 0) {
        int d = 0;
        if (k[0] & 1) {
            int64_t m = (int64_t)(k[0] & (uint64_t)(window - 1));
            if (m >= window / 2) m -= window;
            d = (int)m;
            if (m > 0) {
                // k -= m: the low bits were m, so no borrow leaves the first limb.
                k[0] -= (uint64_t)m;
            } else {
                u128 t = (u128)k[0] + (uint64_t)(-m);
                k[0] = (uint64_t)t;
                for (int i = 1; i < 5 && (t >> 64); i++) {
                    t = (u128)k[i] + 1;
                    k[i] = (uint64_t)t;
                }
            }
        }
        digits[len++] = d;
        for (int i = 0; i < 4; i++) k[i] = (k[i] >> 1) | (k[i + 1] << 63);
        k[4] >>= 1;
    }
    return len;
}

// ---------------------------------------------------------------------------
// Points. Affine points here are never the point at infinity; a Jacobian
// (X, Y, Z) stands for (X / Z^2, Y / Z^3). The curve is y^2 = x^3 + 7.

struct Ge {
    Fe x, y;
};

struct Gej {
    Fe x, y, z;
    bool infinity;
};

// 2P for a = 0: M = 3X^2, S = 4XY^2, X3 = M^2 - 2S, Y3 = M(S - X3) - 8Y^4,
// Z3 = 2YZ. No point of the curve has y = 0, so the double of a point is
// never at infinity.
void Double(Gej& r, const Gej& a)
{
    if (a.infinity) {
        r.infinity = true;
        return;
    }
    Fe yy, s, m, t, yyyy;
    FeSqr(yy, a.y);
    FeMul(s, a.x, yy);
    FeMulSmall(s, s, 4);
    FeSqr(m, a.x);
    FeMulSmall(m, m, 3);
    FeSqr(yyyy, yy);
    FeMulSmall(yyyy, yyyy, 8);
    Fe z3;
    FeMul(z3, a.y, a.z);
    FeMulSmall(r.z, z3, 2);
    FeSqr(t, m);
    Fe s2;
    FeAdd(s2, s, s);
    FeSub(r.x, t, s2);
    FeSub(t, s, r.x);
    FeMul(t, m, t);
    FeSub(r.y, t, yyyy);
    r.infinity = false;
}

// P + Q for a Jacobian P and an affine Q (y negated when fNegate): with
// U2 = x Z^2, S2 = y Z^3, H = U2 - X, R = S2 - Y: X3 = R^2 - H^3 - 2 X H^2,
// Y3 = R (X H^2 - X3) - Y H^3, Z3 = Z H. H = 0 means equal x: then the sum
// is the double (R = 0) or the point at infinity.
void AddAffine(Gej& r, const Gej& a, const Ge& b, bool fNegate)
{
    Fe by = b.y;
    if (fNegate) FeNeg(by, b.y);
    if (a.infinity) {
        r.x = b.x;
        r.y = by;
        r.z = Fe{{1, 0, 0, 0}};
        r.infinity = false;
        return;
    }
    Fe zz, u2, s2, h, rr;
    FeSqr(zz, a.z);
    FeMul(u2, b.x, zz);
    FeMul(s2, zz, a.z);
    FeMul(s2, s2, by);
    FeSub(h, u2, a.x);
    FeSub(rr, s2, a.y);
    if (FeIsZero(h)) {
        if (FeIsZero(rr)) {
            Double(r, a);
        } else {
            r.infinity = true;
        }
        return;
    }
    Fe hh, hhh, v, t;
    FeSqr(hh, h);
    FeMul(hhh, hh, h);
    FeMul(v, a.x, hh);
    Fe z3;
    FeMul(z3, a.z, h);
    FeSqr(t, rr);
    FeSub(t, t, hhh);
    Fe v2;
    FeAdd(v2, v, v);
    Fe x3;
    FeSub(x3, t, v2);
    FeSub(t, v, x3);
    FeMul(t, rr, t);
    Fe yh;
    FeMul(yh, a.y, hhh);
    FeSub(r.y, t, yh);
    r.x = x3;
    r.z = z3;
    r.infinity = false;
}

// P + Q for two Jacobian points, none at infinity: U1 = X1 Z2^2, U2 = X2 Z1^2,
// S1 = Y1 Z2^3, S2 = Y2 Z1^3, H = U2 - U1, R = S2 - S1, X3 = R^2 - H^3 - 2 U1 H^2,
// Y3 = R (U1 H^2 - X3) - S1 H^3, Z3 = Z1 Z2 H; equal x as in AddAffine.
void AddJacobian(Gej& r, const Gej& a, const Gej& b)
{
    Fe z1z1, z2z2, u1, u2, s1, s2, h, rr;
    FeSqr(z1z1, a.z);
    FeSqr(z2z2, b.z);
    FeMul(u1, a.x, z2z2);
    FeMul(u2, b.x, z1z1);
    FeMul(s1, a.y, z2z2);
    FeMul(s1, s1, b.z);
    FeMul(s2, b.y, z1z1);
    FeMul(s2, s2, a.z);
    FeSub(h, u2, u1);
    FeSub(rr, s2, s1);
    if (FeIsZero(h)) {
        if (FeIsZero(rr)) {
            Double(r, a);
        } else {
            r.infinity = true;
        }
        return;
    }
    Fe hh, hhh, v, t, z3;
    FeSqr(hh, h);
    FeMul(hhh, hh, h);
    FeMul(v, u1, hh);
    FeMul(z3, a.z, b.z);
    FeMul(z3, z3, h);
    FeSqr(t, rr);
    FeSub(t, t, hhh);
    Fe v2;
    FeAdd(v2, v, v);
    Fe x3;
    FeSub(x3, t, v2);
    FeSub(t, v, x3);
    FeMul(t, rr, t);
    Fe sh;
    FeMul(sh, s1, hhh);
    FeSub(r.y, t, sh);
    r.x = x3;
    r.z = z3;
    r.infinity = false;
}

// Affine forms of Jacobian points none of which is at infinity, with one
// inversion for all (the inverse of the product of every Z, unwound).
void ToAffine(Ge* out, const Gej* in, size_t count)
{
    // The per-call tables are small: their products stay on the stack.
    Fe small[16];
    std::vector<Fe> large(count > 16 ? count : 0);
    Fe* prefix = count > 16 ? large.data() : small;
    prefix[0] = in[0].z;
    for (size_t i = 1; i < count; i++) FeMul(prefix[i], prefix[i - 1], in[i].z);
    Fe inv;
    FeInv(inv, prefix[count - 1]);
    for (size_t i = count; i-- > 0;) {
        Fe zinv;
        if (i > 0) {
            FeMul(zinv, inv, prefix[i - 1]);
            FeMul(inv, inv, in[i].z);
        } else {
            zinv = inv;
        }
        Fe zinv2, zinv3;
        FeSqr(zinv2, zinv);
        FeMul(zinv3, zinv2, zinv);
        FeMul(out[i].x, in[i].x, zinv2);
        FeMul(out[i].y, in[i].y, zinv3);
        FeNormalize(out[i].x);
        FeNormalize(out[i].y);
    }
}

// P, 3P, 5P, ... (count odd multiples) in affine form.
void OddMultiples(Ge* out, const Ge& p, size_t count)
{
    Gej pj{p.x, p.y, Fe{{1, 0, 0, 0}}, false};
    Gej twice;
    Double(twice, pj);
    Gej small[16];
    std::vector<Gej> large(count > 16 ? count : 0);
    Gej* jac = count > 16 ? large.data() : small;
    jac[0] = pj;
    for (size_t i = 1; i < count; i++) AddJacobian(jac[i], jac[i - 1], twice);
    ToAffine(out, jac, count);
}

// lambda times each point: beta * x, same y.
void Endomorphism(Ge* out, const Ge* in, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        FeMul(out[i].x, in[i].x, BETA);
        out[i].y = in[i].y;
    }
}

// Window widths: the generator's tables are built once and so can be wide; a
// key's table is built per call and is small.
constexpr int WINDOW_G = 12;
constexpr size_t TABLE_G = size_t(1) << (WINDOW_G - 2);
constexpr int WINDOW_P = 5;
constexpr size_t TABLE_P = size_t(1) << (WINDOW_P - 2);

const unsigned char GENERATOR_X[32] = {
    0x79, 0xBE, 0x66, 0x7E, 0xF9, 0xDC, 0xBB, 0xAC, 0x55, 0xA0, 0x62, 0x95, 0xCE, 0x87, 0x0B, 0x07,
    0x02, 0x9B, 0xFC, 0xDB, 0x2D, 0xCE, 0x28, 0xD9, 0x59, 0xF2, 0x81, 0x5B, 0x16, 0xF8, 0x17, 0x98};
const unsigned char GENERATOR_Y[32] = {
    0x48, 0x3A, 0xDA, 0x77, 0x26, 0xA3, 0xC4, 0x65, 0x5D, 0xA4, 0xFB, 0xFC, 0x0E, 0x11, 0x08, 0xA8,
    0xFD, 0x17, 0xB4, 0x48, 0xA6, 0x85, 0x54, 0x19, 0x9C, 0x47, 0xD0, 0x8F, 0xFB, 0x10, 0xD4, 0xB8};

struct GeneratorTables {
    std::vector<Ge> g;       // odd multiples of G
    std::vector<Ge> lambdaG; // the same, times lambda

    GeneratorTables() : g(TABLE_G), lambdaG(TABLE_G)
    {
        Ge gen;
        FeFromBytes(gen.x, GENERATOR_X);
        FeFromBytes(gen.y, GENERATOR_Y);
        OddMultiples(g.data(), gen, TABLE_G);
        Endomorphism(lambdaG.data(), g.data(), TABLE_G);
    }
};

// Built on first use; a function-local static is safe across threads.
const GeneratorTables& Tables()
{
    static const GeneratorTables tables;
    return tables;
}

// One term of the interleaved sum: digits of a half scalar over a table.
struct Term {
    int digits[MAX_DIGITS];
    int len;
    const Ge* table;
    bool negative;
};

void MakeTerm(Term& t, const HalfScalar& h, const Ge* table, int w)
{
    t.len = Wnaf(t.digits, h.mag, w);
    t.table = table;
    t.negative = h.negative;
}

// u1 * G + u2 * P (P unused when u2 is 0), by one doubling per digit position
// and one addition per nonzero digit of the four half scalars.
Gej DoubleMultiply(const Sc& u1, const Sc& u2, const Ge* p)
{
    const GeneratorTables& gt = Tables();
    Term terms[4];
    int count = 0;
    HalfScalar h1, h2;
    SplitScalar(u1, h1, h2);
    MakeTerm(terms[count++], h1, gt.g.data(), WINDOW_G);
    MakeTerm(terms[count++], h2, gt.lambdaG.data(), WINDOW_G);

    Ge tableP[TABLE_P], tableLambdaP[TABLE_P];
    if (!ScIsZero(u2)) {
        OddMultiples(tableP, *p, TABLE_P);
        Endomorphism(tableLambdaP, tableP, TABLE_P);
        SplitScalar(u2, h1, h2);
        MakeTerm(terms[count++], h1, tableP, WINDOW_P);
        MakeTerm(terms[count++], h2, tableLambdaP, WINDOW_P);
    }

    int len = 0;
    for (int i = 0; i < count; i++) len = std::max(len, terms[i].len);
    Gej acc;
    acc.infinity = true;
    for (int pos = len - 1; pos >= 0; pos--) {
        Double(acc, acc);
        for (int i = 0; i < count; i++) {
            const Term& t = terms[i];
            if (pos >= t.len) continue;
            const int d = t.digits[pos];
            if (d == 0) continue;
            const bool fNegate = (d < 0) != t.negative;
            AddAffine(acc, acc, t.table[(d < 0 ? -d : d) / 2], fNegate);
        }
    }
    return acc;
}

void ToBytes(const Gej& a, unsigned char* xOut, unsigned char* yOut)
{
    Ge affine;
    ToAffine(&affine, &a, 1);
    FeToBytes(xOut, affine.x);
    FeToBytes(yOut, affine.y);
}

// p - n: an x below it may stand for r and for r + n.
const uint64_t P_MINUS_N[4] = {0x402DA1722FC9BAEEULL, 0x4551231950B75FC4ULL, 1, 0};

} // namespace

bool Verify(const unsigned char* x, const unsigned char* y, const unsigned char* r, const unsigned char* s,
            const unsigned char* hash)
{
    Fe rf;
    FeFromBytes(rf, r);
    Fe sf;
    FeFromBytes(sf, s);
    if ((rf.v[0] | rf.v[1] | rf.v[2] | rf.v[3]) == 0 || GreaterEqual(rf.v, ORDER_N)) return false;
    if ((sf.v[0] | sf.v[1] | sf.v[2] | sf.v[3]) == 0 || GreaterEqual(sf.v, ORDER_N)) return false;
    Sc rs{{rf.v[0], rf.v[1], rf.v[2], rf.v[3]}};
    Sc ss{{sf.v[0], sf.v[1], sf.v[2], sf.v[3]}};
    Sc e;
    ScFromBytes(e, hash);

    Sc w, u1, u2;
    ScInv(w, ss);
    ScMul(u1, e, w);
    ScMul(u2, rs, w);

    Ge pub;
    FeFromBytes(pub.x, x);
    FeFromBytes(pub.y, y);
    const Gej sum = DoubleMultiply(u1, u2, &pub);
    if (sum.infinity) return false;

    // x(sum) mod n = r means X / Z^2 is r or, when that is still below p, r + n.
    Fe zz, target;
    FeSqr(zz, sum.z);
    FeMul(target, rf, zz);
    if (FeEqual(target, sum.x)) return true;
    if (GreaterEqual(rf.v, P_MINUS_N)) return false;
    Fe rn = rf;
    {
        u128 t = 0;
        for (int i = 0; i < 4; i++) {
            t = (t >> 64) + rn.v[i] + ORDER_N[i];
            rn.v[i] = (uint64_t)t;
        }
    }
    FeMul(target, rn, zz);
    return FeEqual(target, sum.x);
}

bool Recover(const unsigned char* hash, const unsigned char* r, const unsigned char* s, int recid,
             unsigned char* xOut, unsigned char* yOut)
{
    if (recid < 0 || recid > 3) return false;
    Fe xr;
    FeFromBytes(xr, r);
    if (recid / 2) {
        u128 t = 0;
        for (int i = 0; i < 4; i++) {
            t = (t >> 64) + xr.v[i] + ORDER_N[i];
            xr.v[i] = (uint64_t)t;
        }
        if (t >> 64) return false;
    }
    if (GreaterEqual(xr.v, FIELD_P)) return false;

    Ge point;
    point.x = xr;
    Fe rhs;
    FeSqr(rhs, xr);
    FeMul(rhs, rhs, xr);
    FeAdd(rhs, rhs, Fe{{7, 0, 0, 0}});
    if (!FeSqrt(point.y, rhs)) return false;
    FeNormalize(point.y);
    if ((int)(point.y.v[0] & 1) != (recid & 1)) {
        FeNeg(point.y, point.y);
        FeNormalize(point.y);
    }

    Sc rs, ss, e;
    ScFromBytes(rs, r);
    if (ScIsZero(rs)) return false;
    ScFromBytes(ss, s);
    ScFromBytes(e, hash);
    ScNeg(e, e);
    Sc rinv, u1, u2;
    ScInv(rinv, rs);
    ScMul(u1, e, rinv);
    ScMul(u2, ss, rinv);
    const Gej q = DoubleMultiply(u1, u2, &point);
    if (q.infinity) return false;
    ToBytes(q, xOut, yOut);
    return true;
}

bool DecodePoint(const unsigned char* in, size_t len, unsigned char* xOut, unsigned char* yOut)
{
    if (len == 33 && (in[0] == 0x02 || in[0] == 0x03)) {
        Fe x;
        FeFromBytes(x, in + 1);
        if (GreaterEqual(x.v, FIELD_P)) return false;
        Fe rhs, y;
        FeSqr(rhs, x);
        FeMul(rhs, rhs, x);
        FeAdd(rhs, rhs, Fe{{7, 0, 0, 0}});
        if (!FeSqrt(y, rhs)) return false;
        FeNormalize(y);
        // No point of this curve has y = 0 (its order is odd), so -y has the
        // other parity.
        if ((y.v[0] & 1) != (in[0] & 1u)) {
            FeNeg(y, y);
            FeNormalize(y);
        }
        std::memcpy(xOut, in + 1, 32);
        FeToBytes(yOut, y);
        return true;
    }
    if (len == 65 && (in[0] == 0x04 || in[0] == 0x06 || in[0] == 0x07)) {
        Fe x, y;
        FeFromBytes(x, in + 1);
        FeFromBytes(y, in + 33);
        if (GreaterEqual(x.v, FIELD_P) || GreaterEqual(y.v, FIELD_P)) return false;
        // A hybrid key's first byte carries the parity of its y.
        if (in[0] != 0x04 && (y.v[0] & 1) != (in[0] & 1u)) return false;
        Fe lhs, rhs;
        FeSqr(lhs, y);
        FeSqr(rhs, x);
        FeMul(rhs, rhs, x);
        FeAdd(rhs, rhs, Fe{{7, 0, 0, 0}});
        if (!FeEqual(lhs, rhs)) return false;
        std::memcpy(xOut, in + 1, 32);
        std::memcpy(yOut, in + 33, 32);
        return true;
    }
    return false;
}

bool MultiplyGenerator(const unsigned char* k, unsigned char* xOut, unsigned char* yOut)
{
    Sc ks, zero{{0, 0, 0, 0}};
    ScFromBytes(ks, k);
    const Gej q = DoubleMultiply(ks, zero, nullptr);
    if (q.infinity) return false;
    ToBytes(q, xOut, yOut);
    return true;
}

} // namespace secp256k1
