// Our curve arithmetic against the library's: known multiples of G, and the
// answers of CPubKey::Verify and RecoverCompact against the library's own
// paths on valid, altered and edge-case signatures, keys and hashes.
//
// The random comparison runs ZELVO_DIFF_CASES cases (default a few thousand)
// from the seed ZELVO_DIFF_SEED, so that long runs use the same program:
//   ZELVO_DIFF_CASES=100000000 ZELVO_DIFF_SEED=7 script_secp256k1_verify_tests
//       --gtest_filter=Secp256k1Differential.RandomCases
// It prints the running count every 250,000 cases.
#include "script/key.h"
#include "script/secp256k1_verify.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string Hex(const unsigned char* b, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

struct BNFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BNFree>;
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
using Point = std::unique_ptr<EC_POINT, PointFree>;

Bn NewBn() { return Bn(BN_new()); }
Bn BnHex(const char* hex)
{
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return Bn(b);
}

// The curve as the library knows it, for building cases: points, scalars and
// the published constants of SEC 2.
struct Curve {
    EC_GROUP* group;
    BN_CTX* ctx;
    Bn n, p;

    Curve() : group(EC_GROUP_new_by_curve_name(NID_secp256k1)), ctx(BN_CTX_new()), n(NewBn()), p(NewBn())
    {
        BN_copy(n.get(), EC_GROUP_get0_order(group));
        EC_GROUP_get_curve(group, p.get(), nullptr, nullptr, ctx);
    }
    ~Curve()
    {
        BN_CTX_free(ctx);
        EC_GROUP_free(group);
    }

    Point NewPoint() const { return Point(EC_POINT_new(group)); }
    // a * G + b * Q (either scalar may be null).
    Point Mul(const BIGNUM* a, const EC_POINT* q = nullptr, const BIGNUM* b = nullptr) const
    {
        Point r = NewPoint();
        EXPECT_EQ(EC_POINT_mul(group, r.get(), a, q, b, ctx), 1);
        return r;
    }
    Bn ModMul(const BIGNUM* a, const BIGNUM* b) const
    {
        Bn r = NewBn();
        BN_mod_mul(r.get(), a, b, n.get(), ctx);
        return r;
    }
    Bn ModInv(const BIGNUM* a) const
    {
        Bn r = NewBn();
        EXPECT_NE(BN_mod_inverse(r.get(), a, n.get(), ctx), nullptr);
        return r;
    }
    Bn ModNeg(const BIGNUM* a) const
    {
        Bn r = NewBn(), zero = NewBn();
        BN_zero(zero.get());
        BN_mod_sub(r.get(), zero.get(), a, n.get(), ctx);
        return r;
    }
    // The affine x of a point, mod n.
    Bn XModN(const EC_POINT* pt) const
    {
        Bn x = NewBn();
        EXPECT_EQ(EC_POINT_get_affine_coordinates(group, pt, x.get(), nullptr, ctx), 1);
        BN_nnmod(x.get(), x.get(), n.get(), ctx);
        return x;
    }
};

const Curve& C()
{
    static const Curve c;
    return c;
}

enum Form { COMPRESSED, UNCOMPRESSED, HYBRID };
const Form FORMS[] = {COMPRESSED, UNCOMPRESSED, HYBRID};

// The key bytes of a point in one of the three encodings; a hybrid key is the
// uncompressed one with 06 or 07 (the parity of y) in front.
CPubKey Encode(const EC_POINT* pt, Form form)
{
    unsigned char buf[65];
    const point_conversion_form_t f = form == COMPRESSED ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED;
    const size_t len = EC_POINT_point2oct(C().group, pt, f, buf, sizeof(buf), C().ctx);
    EXPECT_TRUE(len == 33 || len == 65);
    if (form == HYBRID) buf[0] = 6 | (buf[64] & 1);
    return CPubKey(buf, buf + len);
}

// A hash whose 32 bytes, read big-endian, are the number e (below 2^256).
uint256 HashOf(const BIGNUM* e)
{
    uint256 h;
    EXPECT_EQ(BN_bn2binpad(e, h.begin(), 32), 32);
    return h;
}

// The DER of (r, s), for any non-negative numbers.
Bytes Der(const BIGNUM* r, const BIGNUM* s)
{
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_dup(r), BN_dup(s));
    unsigned char* der = nullptr;
    const int len = i2d_ECDSA_SIG(sig, &der);
    Bytes out(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    return out;
}

// The values r and s are set to at the edges: 0, 1, n - 1, n, n + 1, p - 1,
// p, p + 1, 2^256 - 1 and 2^256 (a 33-byte integer).
std::vector<Bn> EdgeValues()
{
    const Curve& c = C();
    std::vector<Bn> v;
    v.push_back(BnHex("0"));
    v.push_back(BnHex("1"));
    for (int d : {-1, 0, 1}) {
        Bn t(BN_dup(c.n.get()));
        if (d < 0) BN_sub_word(t.get(), 1);
        if (d > 0) BN_add_word(t.get(), 1);
        v.push_back(std::move(t));
    }
    for (int d : {-1, 0, 1}) {
        Bn t(BN_dup(c.p.get()));
        if (d < 0) BN_sub_word(t.get(), 1);
        if (d > 0) BN_add_word(t.get(), 1);
        v.push_back(std::move(t));
    }
    v.push_back(BnHex("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
    v.push_back(BnHex("10000000000000000000000000000000000000000000000000000000000000000"));
    return v;
}

// Counts the cases and checks each against the library; the first mismatches
// are reported in full.
struct Checker {
    uint64_t nCases = 0, nValid = 0, nMismatch = 0, nRecover = 0;

    void Verify(const CPubKey& key, const uint256& hash, const Bytes& sig)
    {
        const bool ours = key.Verify(hash, sig);
        const bool lib = key.VerifyWithLibraryForTests(hash, sig);
        nCases++;
        if (lib) nValid++;
        if (ours != lib && nMismatch++ < 20)
            ADD_FAILURE() << "verify: ours " << ours << ", library " << lib << "\n key "
                          << Hex(key.begin(), key.size()) << "\n hash " << Hex(hash.begin(), 32) << "\n sig "
                          << Hex(sig.data(), sig.size());
    }

    // Both recoveries from the same starting key must answer alike and leave
    // the same key.
    void Recover(const uint256& hash, const Bytes& compact)
    {
        CPubKey ours, lib;
        const bool a = ours.RecoverCompact(hash, compact);
        const bool b = lib.RecoverCompactWithLibraryForTests(hash, compact);
        nCases++;
        nRecover++;
        if ((a != b || ours != lib) && nMismatch++ < 20)
            ADD_FAILURE() << "recover: ours " << a << ", library " << b << "\n hash " << Hex(hash.begin(), 32)
                          << "\n sig " << Hex(compact.data(), compact.size()) << "\n ours "
                          << Hex(ours.begin(), ours.size()) << "\n library " << Hex(lib.begin(), lib.size());
    }
};

Bytes Compact(int header, const BIGNUM* r, const BIGNUM* s)
{
    Bytes v(65, 0);
    v[0] = (unsigned char)header;
    // Numbers of more than 32 bytes do not fit a compact signature; their low bytes stand in.
    unsigned char buf[64];
    const int nr = BN_num_bytes(r), ns = BN_num_bytes(s);
    BN_bn2binpad(r, buf, nr > 32 ? 64 : 32);
    std::memcpy(&v[1], nr > 32 ? buf + 32 : buf, 32);
    BN_bn2binpad(s, buf, ns > 32 ? 64 : 32);
    std::memcpy(&v[33], ns > 32 ? buf + 32 : buf, 32);
    return v;
}

// A random generator of test numbers.
struct Rng {
    std::mt19937_64 gen;
    explicit Rng(uint64_t seed) : gen(seed) {}
    uint64_t Next() { return gen(); }
    // A number below 2^256.
    Bn Any256()
    {
        unsigned char b[32];
        for (int i = 0; i < 32; i += 8) {
            const uint64_t w = gen();
            std::memcpy(b + i, &w, 8);
        }
        return Bn(BN_bin2bn(b, 32, nullptr));
    }
    // A number in 1 to n - 1.
    Bn Scalar()
    {
        for (;;) {
            Bn b = Any256();
            BN_nnmod(b.get(), b.get(), C().n.get(), C().ctx);
            if (!BN_is_zero(b.get())) return b;
        }
    }
};

// A valid signature for any key Q without its secret: R = u1 * G + u2 * Q,
// r = x(R) mod n, s = r / u2 and e = u1 * s make (r, s) a signature of e.
struct Forged {
    Bn e, r, s;
};
bool Forge(const EC_POINT* q, const BIGNUM* u1, const BIGNUM* u2, Forged& out)
{
    const Curve& c = C();
    Point R = c.Mul(u1, q, u2);
    if (EC_POINT_is_at_infinity(c.group, R.get())) return false;
    out.r = c.XModN(R.get());
    if (BN_is_zero(out.r.get())) return false;
    out.s = c.ModMul(out.r.get(), c.ModInv(u2).get());
    out.e = c.ModMul(u1, out.s.get());
    return true;
}

// The point with the given x, when there is one (even y).
Point PointAtX(const BIGNUM* x)
{
    Point pt = C().NewPoint();
    if (EC_POINT_set_compressed_coordinates(C().group, pt.get(), x, 0, C().ctx) != 1) return Point();
    return pt;
}

// Flips one bit of a number (bit below 256).
Bn FlipBit(const BIGNUM* a, int bit)
{
    Bn r(BN_dup(a));
    if (BN_is_bit_set(r.get(), bit))
        BN_clear_bit(r.get(), bit);
    else
        BN_set_bit(r.get(), bit);
    return r;
}

TEST(Secp256k1Arithmetic, GeneratorMultiplesMatchTheLibrary)
{
    const Curve& c = C();
    // G itself as SEC 2 publishes it.
    unsigned char one[32] = {}, x[32], y[32];
    one[31] = 1;
    ASSERT_TRUE(secp256k1::MultiplyGenerator(one, x, y));
    EXPECT_EQ(Hex(x, 32), "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
    EXPECT_EQ(Hex(y, 32), "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8");

    Rng rng(1);
    std::vector<Bn> ks;
    for (const char* hex : {"2", "3", "7", "10", "ff", "100000000000000000000000000000000",
                            "5363ad4cc05c30e0a5261c028812645a122e22ea20816678df02967c1b23bd72", // lambda
                            "7fffffffffffffffffffffffffffffff5d576e7357a4501ddfe92f46681b20a0", // n / 2
                            "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140", // n - 1
                            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"})
        ks.push_back(BnHex(hex));
    for (int i = 0; i < 40; i++) ks.push_back(rng.Any256());
    for (const Bn& k : ks) {
        unsigned char kb[32];
        BN_bn2binpad(k.get(), kb, 32);
        Point pt = c.Mul(k.get());
        Bn ex = NewBn(), ey = NewBn();
        ASSERT_EQ(EC_POINT_get_affine_coordinates(c.group, pt.get(), ex.get(), ey.get(), c.ctx), 1);
        unsigned char bx[32], by[32];
        BN_bn2binpad(ex.get(), bx, 32);
        BN_bn2binpad(ey.get(), by, 32);
        ASSERT_TRUE(secp256k1::MultiplyGenerator(kb, x, y)) << Hex(kb, 32);
        EXPECT_EQ(Hex(x, 32), Hex(bx, 32)) << Hex(kb, 32);
        EXPECT_EQ(Hex(y, 32), Hex(by, 32)) << Hex(kb, 32);
    }
    // 0 and n are the point at infinity.
    unsigned char zero[32] = {}, nb[32];
    BN_bn2binpad(c.n.get(), nb, 32);
    EXPECT_FALSE(secp256k1::MultiplyGenerator(zero, x, y));
    EXPECT_FALSE(secp256k1::MultiplyGenerator(nb, x, y));
}

// Keys at the edges of the curve and the group, every r and s at the edges,
// sums that double or vanish, and every recovery header on them.
// The point of key bytes as the library decodes them, or false.
bool LibraryDecode(const Bytes& in, unsigned char* xy)
{
    EC_KEY* key = EC_KEY_new_by_curve_name(NID_secp256k1);
    EC_KEY* p = key;
    const unsigned char* pos = in.data();
    bool fOk = o2i_ECPublicKey(&p, &pos, static_cast<long>(in.size())) != nullptr;
    if (fOk) {
        unsigned char buf[65];
        fOk = EC_POINT_point2oct(C().group, EC_KEY_get0_public_key(key), POINT_CONVERSION_UNCOMPRESSED, buf,
                                 sizeof(buf), C().ctx) == 65;
        std::memcpy(xy, buf + 1, 64);
    }
    EC_KEY_free(key);
    return fOk;
}

// Our point decoding takes and refuses exactly the keys the library's does,
// and finds the same point: every first byte at both lengths, coordinates at
// and past p, x without a point, y off the curve or of the wrong parity, and
// the real keys of random points with a bit flipped.
TEST(Secp256k1Differential, PointDecodingAnswersAsTheLibrary)
{
    Rng rng(3);
    uint64_t nCases = 0, nAccepted = 0, nMismatch = 0;
    auto check = [&](const Bytes& in) {
        unsigned char ours[64], lib[64];
        const bool fOurs = secp256k1::DecodePoint(in.data(), in.size(), ours, ours + 32);
        const bool fLib = LibraryDecode(in, lib);
        nCases++;
        if (fLib) nAccepted++;
        if ((fOurs != fLib || (fLib && std::memcmp(ours, lib, 64) != 0)) && nMismatch++ < 20)
            ADD_FAILURE() << "decode: ours " << fOurs << ", library " << fLib << "\n key " << Hex(in.data(), in.size());
    };
    auto bytesOf = [](const BIGNUM* b) {
        Bytes out(32);
        EXPECT_EQ(BN_bn2binpad(b, out.data(), 32), 32);
        return out;
    };
    auto key = [](unsigned char first, const Bytes& x, const Bytes& y) {
        Bytes in{first};
        in.insert(in.end(), x.begin(), x.end());
        in.insert(in.end(), y.begin(), y.end());
        return in;
    };

    // Coordinates: the edges of the field and a few points' own.
    std::vector<Bytes> coords;
    for (const char* hex : {"0", "1", "7", "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2e",
                            "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f",
                            "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc30",
                            "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"})
        coords.push_back(bytesOf(BnHex(hex).get()));
    std::vector<std::pair<Bytes, Bytes>> points;
    for (int i = 0; i < 8; i++) {
        Bn k = i < 2 ? BnHex(i == 0 ? "1" : "2") : rng.Scalar();
        Point pt = C().Mul(k.get());
        Bn x = NewBn(), y = NewBn();
        ASSERT_EQ(EC_POINT_get_affine_coordinates(C().group, pt.get(), x.get(), y.get(), C().ctx), 1);
        points.emplace_back(bytesOf(x.get()), bytesOf(y.get()));
        coords.push_back(points.back().first);
        coords.push_back(points.back().second);
        // y + p still fits in 256 bits when y is small enough: the same
        // residue, out of range.
        Bn yp(BN_dup(y.get()));
        BN_add(yp.get(), yp.get(), C().p.get());
        if (BN_num_bits(yp.get()) <= 256) points.emplace_back(bytesOf(x.get()), bytesOf(yp.get()));
        // The other y of the same x, and a y off the curve.
        Bn yn = NewBn();
        BN_sub(yn.get(), C().p.get(), y.get());
        points.emplace_back(bytesOf(x.get()), bytesOf(yn.get()));
        Bn y1(BN_dup(y.get()));
        BN_add_word(y1.get(), 1);
        points.emplace_back(bytesOf(x.get()), bytesOf(y1.get()));
    }

    for (int first = 0; first < 256; first++) {
        const unsigned char b = static_cast<unsigned char>(first);
        for (const Bytes& x : coords) check(key(b, x, {}));
        for (const auto& [x, y] : points) check(key(b, x, y));
        for (const Bytes& x : coords)
            for (const Bytes& y : {coords[0], coords[4], coords[6]}) check(key(b, x, y));
    }

    // Real keys, whole and with one bit flipped anywhere.
    for (int i = 0; i < 4000; i++) {
        Point pt = C().Mul(rng.Scalar().get());
        for (const Form form : FORMS) {
            const CPubKey pub = Encode(pt.get(), form);
            Bytes in(pub.begin(), pub.end());
            check(in);
            const size_t bit = rng.Next() % (in.size() * 8);
            in[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
            check(in);
        }
    }
    EXPECT_EQ(nMismatch, 0u);
    EXPECT_GT(nAccepted, 12000u);
    std::printf("point decoding: %llu cases, %llu accepted by both\n", static_cast<unsigned long long>(nCases),
                static_cast<unsigned long long>(nAccepted));
}

TEST(Secp256k1Differential, EdgeCases)
{
    const Curve& c = C();
    Rng rng(2);
    Checker check;

    std::vector<Point> keys;
    keys.push_back(c.Mul(BnHex("1").get()));
    keys.push_back(c.Mul(c.ModNeg(BnHex("1").get()).get()));
    keys.push_back(c.Mul(BnHex("2").get()));
    // The points with the smallest and the largest x.
    for (int dir : {1, -1}) {
        Bn x = dir > 0 ? BnHex("0") : Bn(BN_dup(c.p.get()));
        if (dir < 0) BN_sub_word(x.get(), 1);
        for (int i = 0; i < 1000; i++) {
            Point pt = PointAtX(x.get());
            if (pt) {
                keys.push_back(std::move(pt));
                break;
            }
            if (dir > 0)
                BN_add_word(x.get(), 1);
            else
                BN_sub_word(x.get(), 1);
        }
    }
    ASSERT_EQ(keys.size(), 5u);

    // r = s = e makes u1 = u2 = 1: with Q = G the first additions double, with
    // Q = -G they reach the point at infinity.
    for (size_t k = 0; k < 2; k++)
        for (const char* hex : {"1", "2", "3", "7f", "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140"}) {
            Bn v = BnHex(hex);
            for (Form f : FORMS) check.Verify(Encode(keys[k].get(), f), HashOf(v.get()), Der(v.get(), v.get()));
        }
    // With Q = G and r the x of 2G the doubled sum verifies.
    {
        Point twice = c.Mul(BnHex("2").get());
        Bn r = c.XModN(twice.get());
        check.Verify(Encode(keys[0].get(), COMPRESSED), HashOf(r.get()), Der(r.get(), r.get()));
    }

    const std::vector<Bn> edges = EdgeValues();
    for (const Point& key : keys) {
        Forged f;
        ASSERT_TRUE(Forge(key.get(), rng.Scalar().get(), rng.Scalar().get(), f));
        for (Form form : FORMS) {
            const CPubKey pub = Encode(key.get(), form);
            check.Verify(pub, HashOf(f.e.get()), Der(f.r.get(), f.s.get()));
            for (const Bn& v : edges) {
                check.Verify(pub, HashOf(f.e.get()), Der(v.get(), f.s.get()));
                check.Verify(pub, HashOf(f.e.get()), Der(f.r.get(), v.get()));
            }
        }
        for (const Bn& a : edges)
            for (const Bn& b : edges) check.Verify(Encode(key.get(), COMPRESSED), HashOf(f.e.get()), Der(a.get(), b.get()));
    }

    // Keys chosen from the signature: Q = -(e / r) G puts u1 G + u2 Q at
    // infinity; Q = (e / r) G makes u2 Q equal u1 G, and with r the x of 2 u1 G
    // the signature is valid.
    for (int i = 0; i < 20; i++) {
        Bn e = rng.Scalar(), r = rng.Scalar(), s = rng.Scalar();
        Bn ratio = c.ModMul(e.get(), c.ModInv(r.get()).get());
        Point vanish = c.Mul(c.ModNeg(ratio.get()).get());
        for (Form f : FORMS) check.Verify(Encode(vanish.get(), f), HashOf(e.get()), Der(r.get(), s.get()));

        Bn u1 = rng.Scalar();
        Bn two = BnHex("2");
        Point sum = c.Mul(c.ModMul(u1.get(), two.get()).get());
        Bn rv = c.XModN(sum.get());
        Bn ev = c.ModMul(u1.get(), s.get());
        Point same = c.Mul(c.ModMul(ev.get(), c.ModInv(rv.get()).get()).get());
        for (Form f : FORMS) check.Verify(Encode(same.get(), f), HashOf(ev.get()), Der(rv.get(), s.get()));
    }

    // Sums whose x lies between n and p: r = x - n verifies through r + n. The
    // key is made from the sum R: Q = u2^-1 (R - u1 G).
    int nHigh = 0;
    for (int i = 0; i < 200 && nHigh < 4; i++) {
        Bn x(BN_dup(c.n.get()));
        BN_add_word(x.get(), i);
        Point R = PointAtX(x.get());
        if (!R) continue;
        nHigh++;
        Bn u1 = rng.Scalar(), u2 = rng.Scalar();
        Bn inv = c.ModInv(u2.get());
        Point Q = c.Mul(c.ModMul(c.ModNeg(u1.get()).get(), inv.get()).get(), R.get(), inv.get());
        Bn r = NewBn();
        BN_sub(r.get(), x.get(), c.n.get());
        if (BN_is_zero(r.get())) continue;
        Bn s = c.ModMul(r.get(), inv.get());
        Bn e = c.ModMul(u1.get(), s.get());
        for (Form f : FORMS) check.Verify(Encode(Q.get(), f), HashOf(e.get()), Der(r.get(), s.get()));
        // x itself is no valid r (it is at least n).
        check.Verify(Encode(Q.get(), COMPRESSED), HashOf(e.get()), Der(x.get(), s.get()));
    }
    EXPECT_GE(nHigh, 2);
    const uint64_t nValidBeforeRecovery = check.nValid;

    // Recovery: every header on valid signatures of the edge keys, and the
    // edge values of r and s, r near p - n (where recovery ids 2 and 3 end).
    std::vector<Bn> rs;
    for (const Bn& v : edges)
        if (BN_num_bytes(v.get()) <= 32) rs.push_back(Bn(BN_dup(v.get())));
    Bn pMinusN = NewBn();
    BN_sub(pMinusN.get(), c.p.get(), c.n.get());
    for (int d = -2; d <= 1; d++) {
        Bn t(BN_dup(pMinusN.get()));
        if (d < 0) BN_sub_word(t.get(), -d);
        if (d > 0) BN_add_word(t.get(), d);
        rs.push_back(std::move(t));
    }
    for (const Point& key : keys) {
        Forged f;
        ASSERT_TRUE(Forge(key.get(), rng.Scalar().get(), rng.Scalar().get(), f));
        for (int header = 26; header <= 35; header++) {
            check.Recover(HashOf(f.e.get()), Compact(header, f.r.get(), f.s.get()));
            for (const Bn& v : rs) {
                check.Recover(HashOf(f.e.get()), Compact(header, v.get(), f.s.get()));
                check.Recover(HashOf(f.e.get()), Compact(header, f.r.get(), v.get()));
            }
        }
    }
    EXPECT_EQ(check.nMismatch, 0u);
    EXPECT_GT(nValidBeforeRecovery, 30u);
}

// Random keys and signatures with their one-bit and edge alterations.
TEST(Secp256k1Differential, RandomCases)
{
    const char* env = std::getenv("ZELVO_DIFF_CASES");
    const uint64_t nTarget = env ? std::strtoull(env, nullptr, 10) : 4000;
    const char* seedEnv = std::getenv("ZELVO_DIFF_SEED");
    Rng rng(seedEnv ? std::strtoull(seedEnv, nullptr, 10) : 3);
    const Curve& c = C();
    const std::vector<Bn> edges = EdgeValues();
    Checker check;
    uint64_t nNextReport = 250'000;

    Bn d;
    Point Q;
    for (uint64_t round = 0; check.nCases < nTarget && check.nMismatch == 0; round++) {
        if (round % 4 == 0) {
            d = rng.Scalar();
            Q = c.Mul(d.get());
        }
        // A signature made from the secret with a random nonce: s = k^-1 (e + r d).
        Bn e = rng.Any256();
        Bn k = rng.Scalar();
        Bn r = c.XModN(c.Mul(k.get()).get());
        Bn em = NewBn();
        BN_nnmod(em.get(), e.get(), c.n.get(), c.ctx);
        Bn rd = c.ModMul(r.get(), d.get());
        Bn sum = NewBn();
        BN_mod_add(sum.get(), em.get(), rd.get(), c.n.get(), c.ctx);
        Bn s = c.ModMul(c.ModInv(k.get()).get(), sum.get());
        if (BN_is_zero(r.get()) || BN_is_zero(s.get())) continue;

        const uint256 hash = HashOf(e.get());
        const Bytes sig = Der(r.get(), s.get());
        const Form form = FORMS[rng.Next() % 3];
        const CPubKey pub = Encode(Q.get(), form);
        for (Form f : FORMS) check.Verify(Encode(Q.get(), f), hash, sig);

        Bn twin = NewBn();
        BN_sub(twin.get(), c.n.get(), s.get());
        check.Verify(pub, hash, Der(r.get(), twin.get()));
        check.Verify(pub, hash, Der(FlipBit(r.get(), rng.Next() % 256).get(), s.get()));
        check.Verify(pub, hash, Der(r.get(), FlipBit(s.get(), rng.Next() % 256).get()));
        check.Verify(pub, HashOf(FlipBit(e.get(), rng.Next() % 256).get()), sig);
        {
            Bytes bytes(pub.begin(), pub.end());
            const size_t bit = rng.Next() % (bytes.size() * 8);
            bytes[bit / 8] ^= (unsigned char)(1u << (bit % 8));
            check.Verify(CPubKey(bytes), hash, sig);
        }
        {
            Bytes bad = sig;
            const size_t bit = rng.Next() % (bad.size() * 8);
            bad[bit / 8] ^= (unsigned char)(1u << (bit % 8));
            check.Verify(pub, hash, bad);
        }
        check.Verify(pub, hash, Der(edges[rng.Next() % edges.size()].get(), s.get()));
        check.Verify(pub, hash, Der(r.get(), edges[rng.Next() % edges.size()].get()));

        // Recovery under a random header, as signed and with one bit of r changed.
        const int header = 27 + (int)(rng.Next() % 8);
        check.Recover(hash, Compact(header, r.get(), s.get()));
        check.Recover(hash, Compact(header, FlipBit(r.get(), rng.Next() % 256).get(), s.get()));

        if (check.nCases >= nNextReport) {
            std::printf("differential: %llu cases, %llu valid, %llu recoveries, %llu mismatches\n",
                        (unsigned long long)check.nCases, (unsigned long long)check.nValid,
                        (unsigned long long)check.nRecover, (unsigned long long)check.nMismatch);
            std::fflush(stdout);
            nNextReport += 250'000;
        }
    }
    std::printf("differential: %llu cases, %llu valid, %llu recoveries, %llu mismatches (done)\n",
                (unsigned long long)check.nCases, (unsigned long long)check.nValid,
                (unsigned long long)check.nRecover, (unsigned long long)check.nMismatch);
    EXPECT_EQ(check.nMismatch, 0u);
    EXPECT_GT(check.nValid, check.nCases / 8);
}

} // namespace
