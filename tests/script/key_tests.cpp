// Tests of secp256k1 keys: range rule, known points, low-S signing, compact
// signatures and recovery, public-key forms and serialization, DER private keys.
#include "script/key.h"

#include "util/serialize.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<unsigned char>;

// The published secp256k1 values (SEC 2, 2.4.1).
const char* const HEX_FIELD = "fffffffffffffffffffffffffffffffffffffffffffffffffffffffefffffc2f";
const char* const HEX_ORDER = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";
// n - 1 is the largest secret in range. Its public point is (n - 1)·G = -G, which shares its x
// with G, so the tests pair it with HEX_GX and HEX_NEG_GY.
const char* const HEX_ORDER_MINUS_1 = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140";
const char* const HEX_GX = "79be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const char* const HEX_GY = "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
const char* const HEX_2GX = "c6047f9441ed7d6d3045406e95c07cd85c778e4b8cef3ca7abac09b95c709ee5";
const char* const HEX_2GY = "1ae168fea63dc339a3c58419466ceaeef7f632653266d0e1236431a950cfe52a";
// The y of -G is p - HEX_GY. The last four digits show it: d4b8 + 2777 = fc2f, the end of
// HEX_FIELD.
const char* const HEX_NEG_GY = "b7c52588d95c3b9aa25b0403f1eef75702e84bb7597aabe663b82f6f04ef2777";

// Writes lower-case digits, high half of a byte first, so the result compares directly with the
// constants above. The range is half open, and an empty one gives an empty string.
std::string Hex(const unsigned char* b, const unsigned char* e)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (; b != e; ++b) {
        s += digits[*b >> 4];
        s += digits[*b & 15];
    }
    return s;
}
template <typename T>
std::string Hex(const T& v)
{
    return Hex(v.data(), v.data() + v.size());
}
std::string Hex(const CPubKey& k) { return Hex(k.begin(), k.end()); }

// A 32-byte secret from hex, left-padded with zeros.
Bytes Secret(const std::string& hex)
{
    Bytes v = ParseHex(hex);
    // Takes at most 32 bytes: the subtraction is unsigned, so a longer input would wrap to a huge
    // count. "01" has one byte and gets 31 zeros in front of it.
    v.insert(v.begin(), 32 - v.size(), 0);
    return v;
}

// A secret outside 1..n-1 is not reported here: Set leaves the key invalid, and the caller sees
// that from IsValid().
CKey KeyFrom(const std::string& hex, bool fCompressed)
{
    const Bytes secret = Secret(hex);
    CKey key;
    key.Set(secret.begin(), secret.end(), fCompressed);
    return key;
}

// A repeatable hash for each test number. The decimal digits are appended as hex digits: 0 gives
// "9d1f0c4b13" and 1 gives "9d1f0c4b7932". Different non-negative i give different strings, so
// HashOf(i) and HashOf(i + 1000) can stand for two messages.
uint256 HashOf(int i)
{
    uint256 h;
    h.SetHex("9d1f0c4b" + std::to_string(i * 7919 + 13));
    return h;
}

// The three deleters tie OpenSSL objects to unique_ptr, so that an ASSERT that returns early from
// a test still frees them.
struct BNFree {
    void operator()(BIGNUM* p) const { BN_free(p); }
};
struct SigFree {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
struct ECKeyFree {
    void operator()(EC_KEY* p) const { EC_KEY_free(p); }
};
using BNPtr = std::unique_ptr<BIGNUM, BNFree>;
using SigPtr = std::unique_ptr<ECDSA_SIG, SigFree>;
using ECKeyPtr = std::unique_ptr<EC_KEY, ECKeyFree>;

BNPtr BNFromHex(const char* hex)
{
    // BN_hex2bn allocates a new number only when the pointer is NULL; otherwise it would write
    // into the number pointed to. The returned BNPtr owns the allocation.
    BIGNUM* bn = NULL;
    BN_hex2bn(&bn, hex);
    return BNPtr(bn);
}

SigPtr DecodeSig(const Bytes& der)
{
    // d2i moves the pointer it is given past what it read, so it gets a copy. The result is null
    // when the bytes do not parse. Bytes after the signature go unnoticed here because the moved
    // pointer is not looked at.
    const unsigned char* p = der.data();
    return SigPtr(d2i_ECDSA_SIG(NULL, &p, (long)der.size()));
}

Bytes EncodeSig(const ECDSA_SIG* sig)
{
    // The first call, with NULL, only returns the length; the second writes the bytes. The second
    // also moves its pointer to the end, which is why p is separate from the buffer.
    Bytes out(i2d_ECDSA_SIG(sig, NULL));
    unsigned char* p = out.data();
    i2d_ECDSA_SIG(sig, &p);
    return out;
}

// ---------------------------------------------------------------- range rule

TEST(KeyCheck, RangeRule)
{
    struct Case {
        std::string secret;
        bool ok;
    };
    // The valid range is 1 to n - 1, so the cases sit on both sides of each end: 0 and 1 below, n
    // - 1 and n above. "0100" is 256 and ends in a zero byte, which must not be taken for an empty
    // secret.
    const Case cases[] = {
        {"00", false},
        {"01", true},
        {"0100", true},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd036413f", true},
        {HEX_ORDER_MINUS_1, true},
        {HEX_ORDER, false},
        {"fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142", false},
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", false},
    };
    for (const Case& c : cases) {
        const Bytes secret = Secret(c.secret);
        EXPECT_EQ(CKey::Check(secret.data()), c.ok) << c.secret;
        CKey key;
        // Set has to agree with Check: a refused secret leaves a key that is invalid and has size
        // 0.
        key.Set(secret.begin(), secret.end(), true);
        EXPECT_EQ(key.IsValid(), c.ok) << c.secret;
        EXPECT_EQ(key.size(), c.ok ? 32u : 0u) << c.secret;
    }
}

TEST(KeyCheck, SetNeedsExactly32Bytes)
{
    Bytes secret = Secret("05");
    CKey key;
    key.Set(secret.begin(), secret.end(), false);
    ASSERT_TRUE(key.IsValid());
    EXPECT_FALSE(key.IsCompressed());
    EXPECT_EQ(Hex(key.begin(), key.end()), Hex(secret));

    // Dropping the leading zero leaves the number 5 unchanged, so it is the length of 31 bytes
    // alone that is refused. The key was valid before, which shows that a refused Set clears the
    // old secret instead of keeping it.
    Bytes shorter(secret.begin() + 1, secret.end());
    key.Set(shorter.begin(), shorter.end(), true);
    EXPECT_FALSE(key.IsValid());
    // Now 33 bytes, of which the first 32 are still the valid secret 5. Reading only as much as
    // needed would wrongly accept it.
    secret.push_back(1);
    key.Set(secret.begin(), secret.end(), true);
    EXPECT_FALSE(key.IsValid());
    EXPECT_EQ(key.begin(), key.end());
}

TEST(KeyCheck, CompareBigEndian)
{
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // The lengths may differ, because leading zeros carry no weight: 000005 equals 05, and 00
    // equals the empty number. A longer number with a non-zero lead is larger (0100 is 256, ff is
    // 255); otherwise the first differing byte decides, as in 01ff below 0200. The result is
    // exactly -1, 0 or 1.
    const Case cases[] = {
        {"000005", "05", 0}, {"0100", "ff", 1},   {"ff", "0100", -1}, {"", "", 0},
        {"00", "", 0},       {"", "01", -1},      {"02", "01", 1},    {"0102", "0103", -1},
        {"0000", "00", 0},   {"01ff", "0200", -1},
    };
    for (const Case& c : cases) {
        const Bytes a = ParseHex(c.a), b = ParseHex(c.b);
        EXPECT_EQ(CompareBigEndian(a.data(), a.size(), b.data(), b.size()), c.result) << c.a << " vs " << c.b;
    }
}

// ---------------------------------------------------------------- public keys of known secrets

TEST(CKeyPub, KnownPointsInBothForms)
{
    struct Case {
        const char* secret;
        std::string x, y;
    };
    const Case cases[] = {
        {"01", HEX_GX, HEX_GY},
        {"02", HEX_2GX, HEX_2GY},
        {HEX_ORDER_MINUS_1, HEX_GX, HEX_NEG_GY},
    };
    for (const Case& c : cases) {
        // The compressed prefix carries the parity of y, which its last byte shows: HEX_GY ends in
        // b8, even, so 02; HEX_NEG_GY ends in 77, odd, so 03.
        const bool fOddY = (ParseHex(c.y).back() & 1) != 0;
        const CPubKey full = KeyFrom(c.secret, false).GetPubKey();
        EXPECT_EQ(Hex(full), "04" + c.x + c.y) << c.secret;
        EXPECT_FALSE(full.IsCompressed());
        const CPubKey comp = KeyFrom(c.secret, true).GetPubKey();
        EXPECT_EQ(Hex(comp), (fOddY ? "03" : "02") + c.x) << c.secret;
        EXPECT_TRUE(comp.IsCompressed());
        EXPECT_TRUE(comp.IsFullyValid());
        EXPECT_TRUE(full.IsFullyValid());
    }
}

TEST(CKeyPub, IdentifiersOfSecretOne)
{
    // Hash160 of 1·G in both forms.
    const CKeyID idComp = KeyFrom("01", true).GetPubKey().GetID();
    const CKeyID idFull = KeyFrom("01", false).GetPubKey().GetID();
    EXPECT_EQ(Hex(idComp.begin(), idComp.end()), "751e76e8199196d454941c45d1b3a323f1433bd6");
    EXPECT_EQ(Hex(idFull.begin(), idFull.end()), "91b24bf9f5288532960ac687abb035127b1d28a5");
}

TEST(CKeyDeathTest, InvalidKeyHasNoPublicOrPrivateKey)
{
    CKey key;
    // The statement runs in a child process, which must die and print text containing "fValid";
    // the key in this process is not affected.
    EXPECT_DEATH(key.GetPubKey(), "fValid");
    EXPECT_DEATH(key.GetPrivKey(), "fValid");
}

// ---------------------------------------------------------------- DER signatures

TEST(CKeySign, LowSAndTheTwinVerify)
{
    BNPtr n = BNFromHex(HEX_ORDER);
    BNPtr half(BN_new());
    // n is odd, so this shift gives (n - 1) / 2. For s in 1..n-1, exactly one of s and n - s is at
    // or below it, which makes "low S" a unique choice.
    BN_rshift1(half.get(), n.get());
    for (bool fCompressed : {true, false}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        ASSERT_TRUE(key.IsValid());
        EXPECT_EQ(key.IsCompressed(), fCompressed);
        const CPubKey pub = key.GetPubKey();
        // A second key of the same form, to show that a signature is bound to its signer as well
        // as to its hash.
        CKey other;
        other.MakeNewKey(fCompressed);
        for (int i = 0; i < 40; i++) {
            const uint256 hash = HashOf(i);
            Bytes sig;
            ASSERT_TRUE(key.Sign(hash, sig));
            SigPtr decoded = DecodeSig(sig);
            ASSERT_TRUE(decoded);
            // Both pointers are borrowed from decoded and must not be freed here. They are valid
            // only until ECDSA_SIG_set0 replaces the numbers below.
            const BIGNUM *r, *s;
            ECDSA_SIG_get0(decoded.get(), &r, &s);
            EXPECT_LE(BN_cmp(s, half.get()), 0) << "high S at " << i;
            EXPECT_TRUE(pub.Verify(hash, sig));
            EXPECT_FALSE(pub.Verify(HashOf(i + 1000), sig));
            EXPECT_FALSE(other.GetPubKey().Verify(hash, sig));

            // (r, n - s) is a valid signature too: verification takes high S.
            BIGNUM* sTwin = BN_new();
            // Has to be computed before ECDSA_SIG_set0, which frees the old s that this reads.
            BN_sub(sTwin, n.get(), s);
            // The signature takes ownership of both numbers passed in. r is duplicated because the
            // original belongs to this same object and is freed by the call; sTwin must not be
            // freed by the test afterwards.
            ECDSA_SIG_set0(decoded.get(), BN_dup(r), sTwin);
            const Bytes twin = EncodeSig(decoded.get());
            EXPECT_NE(twin, sig);
            EXPECT_TRUE(pub.Verify(hash, twin));
        }
    }
}

TEST(CKeySign, RefusalsAndBrokenSignatures)
{
    CKey invalid;
    // Starts with old contents, so the refusal has to show in the return value and not in an empty
    // vector.
    Bytes sig = {1, 2, 3};
    EXPECT_FALSE(invalid.Sign(HashOf(1), sig));
    EXPECT_FALSE(invalid.SignCompact(HashOf(1), sig));

    const CKey key = KeyFrom("c0ffee", true);
    ASSERT_TRUE(key.Sign(HashOf(2), sig));
    const CPubKey pub = key.GetPubKey();
    EXPECT_TRUE(pub.Verify(HashOf(2), sig));
    EXPECT_FALSE(CPubKey().Verify(HashOf(2), sig));
    EXPECT_FALSE(pub.Verify(HashOf(2), Bytes()));
    Bytes flipped = sig;
    // The encoding begins 30 LL 02 LL, so r starts at byte 4 and byte 10 lies inside it. The DER
    // stays well formed and only the value of r changes, so the refusal comes from the curve
    // equation.
    flipped[10] ^= 1;
    EXPECT_FALSE(pub.Verify(HashOf(2), flipped));
    Bytes trailing = sig;
    trailing.push_back(0);
    EXPECT_FALSE(pub.Verify(HashOf(2), trailing)); // strict DER
}

// ---------------------------------------------------------------- compact signatures

TEST(CompactSig, HeadersAndRecovery)
{
    for (bool fCompressed : {true, false}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        const CPubKey pub = key.GetPubKey();
        for (int i = 0; i < 16; i++) {
            const uint256 hash = HashOf(i);
            Bytes sig;
            ASSERT_TRUE(key.SignCompact(hash, sig));
            // One header byte, then r and s with 32 bytes each: 1 + 32 + 32 = 65. The header is 27
            // plus the recovery id, plus 4 for a compressed key, so ids 0 and 1 give 27 and 28, or
            // 31 and 32.
            ASSERT_EQ(sig.size(), 65u);
            if (fCompressed)
                EXPECT_TRUE(sig[0] == 31 || sig[0] == 32) << int(sig[0]);
            else
                EXPECT_TRUE(sig[0] == 27 || sig[0] == 28) << int(sig[0]);
            CPubKey recovered;
            // No public key is supplied: recovery rebuilds it from the hash and signature, and
            // takes its form from the header. The comparison with pub therefore covers the
            // compression too.
            ASSERT_TRUE(recovered.RecoverCompact(hash, sig));
            EXPECT_EQ(recovered, pub);
            EXPECT_EQ(recovered.GetID(), pub.GetID());

            // Another hash recovers some other key.
            CPubKey wrong;
            // Recovery with a foreign hash may fail or succeed, and both are fine. Only getting
            // the signer's key back would be wrong.
            if (wrong.RecoverCompact(HashOf(i + 500), sig)) {
                EXPECT_NE(wrong, pub);
            }
        }
    }
}

TEST(CompactSig, RefusedInputsLeaveTheKeyUnchanged)
{
    const CKey key = KeyFrom("1234567890abcdef", true);
    const uint256 hash = HashOf(7);
    Bytes sig;
    ASSERT_TRUE(key.SignCompact(hash, sig));

    struct Case {
        const char* what;
        Bytes sig;
    };
    std::vector<Case> cases;
    cases.push_back({"64 bytes", Bytes(sig.begin(), sig.end() - 1)});
    Bytes longer = sig;
    longer.push_back(0);
    cases.push_back({"66 bytes", longer});
    cases.push_back({"empty", Bytes()});
    // 26 and 35 lie just outside the accepted span of headers, and 0 and 255 far outside. 30 = 27
    // + 3 and 34 = 31 + 3 ask for recovery id 3, which is refused in both forms.
    for (unsigned char header : {26, 30, 34, 35, 0, 255}) {
        Bytes s = sig;
        s[0] = header;
        cases.push_back({"header", s});
    }
    // s = 1 and R = e·G make Q = r⁻¹(R − e·G) the point at infinity: no key.
    CKey e;
    e.Set(hash.begin(), hash.end(), true); // the hash bytes read as a big-endian number
    ASSERT_TRUE(e.IsValid());
    const CPubKey R = e.GetPubKey();
    Bytes infinity(65, 0);
    // Recovery id 1 stands for an odd y. A compressed R starts with 03 when y is odd, giving
    // header 32, and with 02 otherwise, giving 31. With the wrong parity -R would be rebuilt and
    // the sum would not cancel.
    infinity[0] = 31 + (R[0] == 3 ? 1 : 0);
    // Skips the prefix byte of R, so that its 32-byte x lands in bytes 1 to 32, the place of r.
    std::copy(R.begin() + 1, R.end(), infinity.begin() + 1);
    infinity[64] = 1;
    cases.push_back({"point at infinity", infinity});

    // Recovery id 2 needs r + n below the field prime; an ordinary r is far above
    // p - n, so headers 29 and 33 find no point.
    for (unsigned char header : {29, 33}) {
        Bytes s = sig;
        s[0] = header;
        cases.push_back({"recovery id 2 with a large r", s});
    }

    // Differs from the signer in both secret and form, so a refused recovery that wrote even part
    // of its result would change the hex compared below.
    const CPubKey before = KeyFrom("abcdef", false).GetPubKey();
    for (const Case& c : cases) {
        CPubKey target = before;
        EXPECT_FALSE(target.RecoverCompact(hash, c.sig)) << c.what;
        EXPECT_EQ(Hex(target), Hex(before)) << c.what;
    }
}

TEST(CompactSig, RecoveryIdTwoIsTakenAndThreeRefused)
{
    // With a small r, r + n is below p and may be an x-coordinate on the curve:
    // then recovery id 2 yields a key, and id 3 (the same x, other parity) is
    // still refused by its header.
    const uint256 hash = HashOf(9);
    int found = 0;
    // Small values are tried in turn because not every x belongs to a point: about half of them
    // have no y on the curve. The search ends at three hits, which is the number expected below.
    for (unsigned char r = 1; r < 64 && found < 3; r++) {
        Bytes sig(65, 0);
        // r fills bytes 1 to 32 and s bytes 33 to 64, both big-endian, so these two writes set r
        // to the small number and s to 1.
        sig[32] = r;
        sig[64] = 1;
        // 29 = 27 + 2: recovery id 2, uncompressed key. The x used for the point is then r + n
        // instead of r.
        sig[0] = 29;
        CPubKey full;
        if (!full.RecoverCompact(hash, sig)) continue;
        found++;
        EXPECT_FALSE(full.IsCompressed());
        EXPECT_TRUE(full.IsFullyValid());
        // 33 = 29 + 4: the same recovery id with the compressed flag. The same point must come
        // back, so this call may not fail where the first one succeeded.
        sig[0] = 33;
        CPubKey comp;
        ASSERT_TRUE(comp.RecoverCompact(hash, sig));
        EXPECT_TRUE(comp.IsCompressed());
        // Bytes 1 to 32 are x in both forms. The prefixes differ, and only the full form goes on
        // with y.
        EXPECT_EQ(Hex(comp.begin() + 1, comp.end()), Hex(full.begin() + 1, full.begin() + 33));
        for (unsigned char header : {30, 34}) {
            sig[0] = header;
            CPubKey refused = full;
            EXPECT_FALSE(refused.RecoverCompact(hash, sig)) << int(r);
            EXPECT_EQ(refused, full);
        }
    }
    EXPECT_EQ(found, 3);

    // From r = p - n on, r + n is no field element: refused, whatever x mod p
    // would give.
    BNPtr pMinusN = BNFromHex(HEX_FIELD);
    // The bound is p - n because r + n < p means r < p - n. The temporary holding n lives until
    // the end of this statement, long enough for the subtraction.
    BN_sub(pMinusN.get(), pMinusN.get(), BNFromHex(HEX_ORDER).get());
    for (int t = 0; t < 16; t++) {
        BNPtr r(BN_dup(pMinusN.get()));
        // Now r + n = p + t. At t = 0 it is exactly p, the first value that is not a field
        // element, so the loop tests the bound itself and the 15 values above it.
        BN_add_word(r.get(), t);
        Bytes sig(65, 0);
        // Pads to a fixed 32 bytes. p - n has only 17 significant bytes, so an unpadded write
        // would place them at the front of the field and give a different, much larger r.
        BN_bn2binpad(r.get(), &sig[1], 32);
        sig[64] = 1;
        for (unsigned char header : {29, 33}) {
            sig[0] = header;
            CPubKey key;
            EXPECT_FALSE(key.RecoverCompact(hash, sig)) << t;
        }
    }
}

// ---------------------------------------------------------------- public-key forms

TEST(PubKeyForm, SetLengthRules)
{
    struct Case {
        unsigned char first;
        size_t length;
        unsigned int size; // 0: invalid
    };
    // The first byte fixes the length: 02 and 03 need 33 bytes; 04, 06 and 07 need 65. IsValid
    // looks at this form only: the 0x11 filler makes y odd, so the 06 case has the wrong parity
    // and still counts as valid. Curve and parity are left to IsFullyValid.
    const Case cases[] = {
        {0x02, 33, 33}, {0x03, 33, 33}, {0x04, 65, 65}, {0x06, 65, 65}, {0x07, 65, 65},
        {0x04, 33, 0},  {0x02, 65, 0},  {0x03, 34, 0},  {0x04, 64, 0},  {0x05, 65, 0},
        {0x00, 33, 0},  {0x00, 1, 0},   {0xFF, 65, 0},  {0x02, 1, 0},
    };
    for (const Case& c : cases) {
        Bytes v(c.length, 0x11);
        v[0] = c.first;
        CPubKey key(v);
        EXPECT_EQ(key.size(), c.size) << int(c.first) << "/" << c.length;
        EXPECT_EQ(key.IsValid(), c.size != 0);
        EXPECT_EQ(key.IsCompressed(), c.size == 33);
        // An invalid key is marked by 0xFF in its first byte, whatever the refused input held
        // there.
        if (c.size == 0) EXPECT_EQ(key[0], 0xFF);
        else EXPECT_EQ(Hex(key), Hex(v));
    }
    CPubKey key(ParseHex(std::string("02") + HEX_GX));
    ASSERT_TRUE(key.IsValid());
    const Bytes empty;
    // The key was valid just before, so this shows that an empty range clears it, and that a
    // cleared key equals a default one.
    key.Set(empty.begin(), empty.end());
    EXPECT_FALSE(key.IsValid());
    EXPECT_EQ(key[0], 0xFF);
    EXPECT_EQ(key, CPubKey());
}

TEST(PubKeyForm, HybridAndFullValidity)
{
    struct Case {
        std::string hex;
        bool fullyValid;
    };
    // Prefixes 06 and 07 are hybrid forms: both coordinates, as with 04, plus the parity of y, as
    // with 02 and 03. The two parts can contradict each other: HEX_GY ends in b8 and is even, so
    // 07 fails with it, while HEX_NEG_GY ends in 77 and fits.
    const Case cases[] = {
        {std::string("02") + HEX_GX, true},
        {std::string("03") + HEX_GX, true}, // -G
        {std::string("04") + HEX_GX + HEX_GY, true},
        {std::string("06") + HEX_GX + HEX_GY, true},  // y of G is even
        {std::string("07") + HEX_GX + HEX_GY, false}, // wrong parity
        {std::string("07") + HEX_GX + HEX_NEG_GY, true},
        {std::string("04") + HEX_GX + HEX_NEG_GY, true},
        {std::string("04") + HEX_GX + HEX_2GY, false}, // not on the curve
        {std::string("02") + HEX_FIELD, false},                       // x is no field element
        {"05" + std::string(HEX_GX), false},           // no key at all
    };
    for (const Case& c : cases) {
        const CPubKey key(ParseHex(c.hex));
        EXPECT_EQ(key.IsFullyValid(), c.fullyValid) << c.hex;
    }

    // A hybrid key verifies the signatures of its secret.
    const CKey one = KeyFrom("01", false);
    Bytes sig;
    ASSERT_TRUE(one.Sign(HashOf(3), sig));
    EXPECT_TRUE(CPubKey(ParseHex(std::string("06") + HEX_GX + HEX_GY)).Verify(HashOf(3), sig));
    // The signature does not record the form of the key, so one made with the uncompressed key
    // verifies under the compressed point as well.
    EXPECT_TRUE(CPubKey(ParseHex(std::string("02") + HEX_GX)).Verify(HashOf(3), sig));
    EXPECT_FALSE(CPubKey(ParseHex(std::string("07") + HEX_GX + HEX_GY)).Verify(HashOf(3), sig));
}

TEST(PubKeyForm, EqualityAndOrder)
{
    const CPubKey a(ParseHex(std::string("02") + HEX_GX));
    const CPubKey b(ParseHex(std::string("03") + HEX_GX));
    const CPubKey c(ParseHex(std::string("04") + HEX_GX + HEX_GY));
    const CPubKey a2(ParseHex(std::string("02") + HEX_2GX));
    EXPECT_TRUE(a == CPubKey(ParseHex(std::string("02") + HEX_GX)));
    EXPECT_TRUE(a != b);
    // The order is that of the bytes, so the prefix 02, 03 or 04 decides before a coordinate is
    // looked at.
    EXPECT_TRUE(a < b && b < c && !(c < a));
    // With equal prefixes x decides. Lower-case hex strings of the same length sort as their bytes
    // do; here 79 is below c6, so both sides are true.
    EXPECT_EQ(a < a2, std::string(HEX_GX) < std::string(HEX_2GX));
    // A strict order must not place a key before itself, the invalid one included; sorted
    // containers depend on that.
    EXPECT_FALSE(CPubKey() < CPubKey());
    EXPECT_TRUE(CPubKey() == CPubKey());
    EXPECT_TRUE(c < CPubKey()); // 0xFF sorts last
}

TEST(PubKeyForm, Serialization)
{
    for (const std::string& hex : {std::string("03") + HEX_2GX, std::string("04") + HEX_GX + HEX_GY}) {
        const CPubKey key(ParseHex(hex));
        CDataStream ss(SER_DISK, 0);
        ss << key;
        // A record is one length byte followed by the key bytes: 33 is written as 21 and 65 as 41
        // in the hex compared below.
        EXPECT_EQ(ss.size(), key.size() + 1u);
        EXPECT_EQ(key.GetSerializeSize(SER_DISK, 0), key.size() + 1u);
        EXPECT_EQ(Hex(Bytes(ss.begin(), ss.end())), (key.size() == 33 ? "21" : "41") + hex);
        CPubKey back;
        ss >> back;
        EXPECT_EQ(back, key);
    }

    // Lengths that do not fit: 66 is consumed whole, shorter ones must match
    // their first byte, and either way the key is invalid afterwards.
    struct Case {
        const char* what;
        Bytes record;
    };
    Bytes len66 = {66, 0x04};
    // 67 bytes are the length byte plus the 66 it announces. The next two records are sized the
    // same way: 1 + 33 and 1 + 65.
    len66.resize(67, 0x22);
    Bytes len33with04 = {33, 0x04};
    len33with04.resize(34, 0x33);
    Bytes len65with02 = {65, 0x02};
    len65with02.resize(66, 0x44);
    const Case cases[] = {
        {"66", len66},
        {"33 starting 04", len33with04},
        {"65 starting 02", len65with02},
        {"0", {0}},
        {"1 byte 02", {1, 0x02}},
    };
    for (const Case& c : cases) {
        CDataStream ss(c.record, SER_DISK, 0);
        // The marker directly follows the record. Reading it back intact proves that a refused
        // record was consumed to its exact end, so whatever follows in a stream is still read
        // correctly.
        ss << (unsigned char)0x5A;
        // Starts valid, so the checks below show that reading a bad record clears the key instead
        // of leaving the old one in place.
        CPubKey key(ParseHex(std::string("02") + HEX_GX));
        ss >> key;
        EXPECT_FALSE(key.IsValid()) << c.what;
        EXPECT_EQ(key[0], 0xFF) << c.what;
        unsigned char marker = 0;
        ss >> marker;
        EXPECT_EQ(marker, 0x5A) << c.what;
    }
}

TEST(PubKeyForm, IdAndHashCoverTheKeyBytes)
{
    const CPubKey key(ParseHex(std::string("02") + HEX_GX));
    EXPECT_EQ(key.GetHash(), Hash(key.begin(), key.end()));
    // begin() passed twice is an empty range: the identifier of an invalid key is the hash of no
    // bytes, so its 0xFF marker is not hashed.
    EXPECT_EQ(CPubKey().GetID(), CKeyID(Hash160(key.begin(), key.begin())));
    EXPECT_NE(key.GetHash(), CPubKey().GetHash());
}

// ---------------------------------------------------------------- signature re-encoding

TEST(Reserealize, RewritesOrRefuses)
{
    const CKey key = KeyFrom("77", true);
    Bytes sig;
    ASSERT_TRUE(key.Sign(HashOf(4), sig));

    Bytes same = sig;
    EXPECT_TRUE(ReserealizeSignature(same));
    EXPECT_EQ(same, sig);

    // Encodings the decoder takes but that are not the library's own: the
    // verifier refuses them until they are rewritten.
    Bytes longLength = {0x30, 0x81};
    // Drops the original 30 and puts 30 81 in front of the old length byte. 30 46 .. becomes 30 81
    // 46 .., the long form of a length that fits the short one: same numbers, but not the shortest
    // encoding.
    longLength.insert(longLength.end(), sig.begin() + 1, sig.end());
    Bytes trailing = sig;
    trailing.push_back(0x00);
    for (const Bytes& loose : {longLength, trailing}) {
        Bytes v = loose;
        EXPECT_FALSE(key.GetPubKey().Verify(HashOf(4), v));
        EXPECT_TRUE(ReserealizeSignature(v));
        // Equal to the original bytes, not merely accepted: rewriting leads the loose encodings
        // back to the one standard form.
        EXPECT_EQ(v, sig);
        EXPECT_TRUE(key.GetPubKey().Verify(HashOf(4), v));
    }

    struct Case {
        const char* what;
        Bytes bytes;
    };
    // The first two differ from good DER by one rule only. 00 05 has a needless zero, since 05
    // already has its top bit clear; 85 has its top bit set and so reads as negative. The last one
    // holds a single integer where r and s are both required.
    const Case refused[] = {
        {"padded integer", {0x30, 0x07, 0x02, 0x02, 0x00, 0x05, 0x02, 0x01, 0x07}},
        {"negative integer", {0x30, 0x06, 0x02, 0x01, 0x85, 0x02, 0x01, 0x07}},
        {"empty", {}},
        {"not DER", {0x01, 0x02, 0x03}},
        {"truncated", Bytes(sig.begin(), sig.end() - 1)},
        {"sequence of one integer", {0x30, 0x03, 0x02, 0x01, 0x01}},
    };
    for (const Case& c : refused) {
        Bytes v = c.bytes;
        EXPECT_FALSE(ReserealizeSignature(v)) << c.what;
        EXPECT_EQ(v, c.bytes) << c.what;
    }
}

// ---------------------------------------------------------------- DER private keys

// One DER element, its children parsed when it is constructed.
struct Der {
    unsigned char tag = 0;
    Bytes content;
    // Filled only for constructed tags. EncodeDer writes such an element from its children and
    // ignores content, so a change has to be made in the content of a primitive element to show up
    // in the output.
    std::vector<Der> children;
};

// Reads one element and leaves p just behind it, so repeated calls walk through siblings. On
// false, p and out may already be partly changed and must not be used.
bool ParseDer(const unsigned char*& p, const unsigned char* end, Der& out)
{
    if (end - p < 2) return false;
    out.tag = *p++;
    size_t len = *p++;
    // With the top bit set, the low seven bits count the length bytes that follow: 82 01 13 means
    // two bytes, 0x0113 = 275. The count 0, an indefinite length, is not DER and is refused, and
    // so are more than two bytes.
    if (len & 0x80) {
        const int n = len & 0x7F;
        if (n < 1 || n > 2 || end - p < n) return false;
        len = 0;
        for (int i = 0; i < n; i++) len = (len << 8) | *p++;
    }
    if ((size_t)(end - p) < len) return false;
    out.content.assign(p, p + len);
    p += len;
    // Bit 0x20 marks a constructed element. Its children are read from the copied content and
    // bounded by its end, so a child that claims more than its parent holds fails the length check
    // above.
    if (out.tag & 0x20) {
        const unsigned char* q = out.content.data();
        const unsigned char* qend = q + out.content.size();
        while (q < qend) {
            out.children.emplace_back();
            if (!ParseDer(q, qend, out.children.back())) return false;
        }
    }
    return true;
}

// Works from the inside out and recomputes the lengths, so shortening a leaf also corrects the
// elements around it. Length forms: 100 gives 64, 211 gives 81 d3, 275 gives 82 01 13. Contents
// above 65535 bytes do not fit the last form.
Bytes EncodeDer(const Der& d)
{
    Bytes content;
    if (d.tag & 0x20) {
        for (const Der& c : d.children) {
            const Bytes b = EncodeDer(c);
            content.insert(content.end(), b.begin(), b.end());
        }
    } else {
        content = d.content;
    }
    Bytes out = {d.tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back((unsigned char)n);
    } else if (n < 0x100) {
        out.push_back(0x81);
        out.push_back((unsigned char)n);
    } else {
        out.push_back(0x82);
        out.push_back((unsigned char)(n >> 8));
        out.push_back((unsigned char)n);
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// The library's own DER of a key (explicit or named parameters).
Bytes OpenSSLPrivKey(const CKey& key, bool fExplicit)
{
    ECKeyPtr k(EC_KEY_new_by_curve_name(NID_secp256k1));
    BNPtr priv(BN_bin2bn(key.begin(), 32, NULL));
    EC_KEY_set_private_key(k.get(), priv.get());
    const EC_GROUP* group = EC_KEY_get0_group(k.get());
    EC_POINT* pub = EC_POINT_new(group);
    // Computes priv·G, as the first scalar of this call multiplies the generator. The public point
    // has to be set separately, because setting the private number does not derive it and the
    // encoding contains it.
    EC_POINT_mul(group, pub, priv.get(), NULL, NULL, NULL);
    EC_KEY_set_public_key(k.get(), pub);
    // EC_KEY_set_public_key stored a copy, so this point still belongs to the function.
    EC_POINT_free(pub);
    // Selects how points are written: 33 bytes compressed, 65 uncompressed.
    EC_KEY_set_conv_form(k.get(), key.IsCompressed() ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED);
    EC_KEY_set_asn1_flag(k.get(), fExplicit ? OPENSSL_EC_EXPLICIT_CURVE : OPENSSL_EC_NAMED_CURVE);
    Bytes out(i2d_ECPrivateKey(k.get(), NULL));
    unsigned char* p = out.data();
    i2d_ECPrivateKey(k.get(), &p);
    return out;
}

CPrivKey ToPrivKey(const Bytes& b) { return CPrivKey(b.begin(), b.end()); }

TEST(PrivKeyDer, LengthsAndTheLibraryChecksThem)
{
    for (const char* secret : {"01", "00ff", HEX_ORDER_MINUS_1, "5e3a9c"}) {
        for (bool fCompressed : {false, true}) {
            const CKey key = KeyFrom(secret, fCompressed);
            const CPrivKey der = key.GetPrivKey();
            // The 65 bytes between the two sizes are 32 for each of two points, the generator and
            // the public key, plus one byte of outer length: 81 d3 for 211 bytes against 82 01 13
            // for 275. Small secrets change nothing, as the number is stored with its leading
            // zeros.
            EXPECT_EQ(der.size(), fCompressed ? 214u : 279u) << secret;

            const unsigned char* p = der.data();
            ECKeyPtr k(d2i_ECPrivateKey(NULL, &p, (long)der.size()));
            ASSERT_TRUE(k) << secret;
            // The decoder must have used the whole DER, with nothing left over behind it.
            EXPECT_EQ(p, der.data() + der.size());
            // Checks that the public point is on the curve and belongs to the private number,
            // which decoding alone does not establish.
            EXPECT_EQ(EC_KEY_check_key(k.get()), 1) << secret;
            ECKeyPtr named(EC_KEY_new_by_curve_name(NID_secp256k1));
            // 0 means equal groups. The DER spells its curve parameters out, so this comparison is
            // what shows that they describe secp256k1.
            EXPECT_EQ(EC_GROUP_cmp(EC_KEY_get0_group(k.get()), EC_KEY_get0_group(named.get()), NULL), 0);
            unsigned char priv[32];
            ASSERT_EQ(BN_bn2binpad(EC_KEY_get0_private_key(k.get()), priv, 32), 32);
            EXPECT_EQ(Hex(priv, priv + 32), Hex(key.begin(), key.end()));
            EXPECT_EQ(EC_KEY_get_conv_form(k.get()),
                      fCompressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED);
            unsigned char pub[65];
            // i2o moves the pointer it writes through, so q is separate from the buffer. 65 bytes
            // are enough for the longer form.
            unsigned char* q = pub;
            const int nPub = i2o_ECPublicKey(k.get(), &q);
            EXPECT_EQ(Hex(pub, pub + nPub), Hex(key.GetPubKey()));
        }
    }
}

TEST(PrivKeyDer, LayoutIsTheLibraryExplicitFormWithShortCoefficients)
{
    // The library pads the curve coefficients a and b to 32 bytes; our keys carry
    // them as their shortest octet strings (00 and 07). Otherwise byte for byte
    // the same.
    for (bool fCompressed : {false, true}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        const Bytes theirs = OpenSSLPrivKey(key, true);
        // 341 - 279 = 62 is the padding of a and b, 31 bytes each. In the compressed form it is
        // 277 - 214 = 63, because the outer length also shrinks from two bytes to one.
        EXPECT_EQ(theirs.size(), fCompressed ? 277u : 341u);
        Der tree;
        const unsigned char* p = theirs.data();
        ASSERT_TRUE(ParseDer(p, theirs.data() + theirs.size(), tree));
        ASSERT_EQ(tree.children.size(), 4u);
        // The four children are version, private number, parameters and public key. The parameters
        // sit inside a tagged wrapper, hence the extra step to its child; the curve is their third
        // element, after version and field.
        Der& params = tree.children[2].children.at(0);
        Der& curve = params.children.at(2);
        ASSERT_EQ(curve.children.size(), 2u);
        for (Der& coefficient : curve.children) {
            // A reference, so that the trimming below edits the tree itself. It stops at one byte,
            // which keeps the zero coefficient a as 00 instead of an empty string.
            Bytes& v = coefficient.content;
            while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
        }
        EXPECT_EQ(Hex(curve.children[0].content), "00");
        EXPECT_EQ(Hex(curve.children[1].content), "07");
        const CPrivKey ours = key.GetPrivKey();
        EXPECT_EQ(Hex(EncodeDer(tree)), Hex(ours));
    }
}

TEST(PrivKeyDer, CommandLineToolChecksTheKeys)
{
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl command";
    // The process id in the name keeps test runs going on at the same time from overwriting each
    // other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zelvo_key_test_" + std::to_string(::getpid()) + ".der");
    for (bool fCompressed : {false, true}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        const CPrivKey der = key.GetPrivKey();
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(std::fwrite(der.data(), 1, der.size(), f), der.size());
        // Closing flushes the buffered bytes; the tool started below would otherwise see an
        // incomplete file.
        std::fclose(f);
        // The pipe carries standard output only, so error output is merged into it. Both the
        // verdict and the parameter text are then found wherever the tool prints them.
        const std::string cmd = "openssl ec -inform DER -in '" + path.string() + "' -check -noout -text 2>&1";
        FILE* out = popen(cmd.c_str(), "r");
        ASSERT_TRUE(out);
        std::string text;
        char buf[512];
        while (std::fgets(buf, sizeof(buf), out)) text += buf;
        EXPECT_EQ(pclose(out), 0) << text;
        EXPECT_NE(text.find("EC Key valid."), std::string::npos) << text;
        // The tool names the curve it recognised in the explicit parameters.
        EXPECT_NE(text.find("Field Type: prime-field"), std::string::npos) << text;
    }
    std::filesystem::remove(path);
}

TEST(PrivKeyDer, RoundTripAndForeignForms)
{
    for (bool fCompressed : {false, true}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        const struct {
            const char* what;
            CPrivKey der;
        } forms[] = {
            {"ours", key.GetPrivKey()},
            {"library explicit", ToPrivKey(OpenSSLPrivKey(key, true))},
            {"library named", ToPrivKey(OpenSSLPrivKey(key, false))},
        };
        for (const auto& form : forms) {
            // The flag is tried against both forms of the DER: the resulting key takes its
            // compression from the argument and not from the encoded point.
            for (bool fAsCompressed : {false, true}) {
                CKey back;
                ASSERT_TRUE(back.SetPrivKey(form.der, fAsCompressed)) << form.what;
                EXPECT_TRUE(back.IsValid());
                EXPECT_EQ(back.IsCompressed(), fAsCompressed);
                EXPECT_EQ(Hex(back.begin(), back.end()), Hex(key.begin(), key.end())) << form.what;
            }
        }
    }
}

// Our uncompressed DER with the private number replaced (public point kept).
CPrivKey WithNumber(const CPrivKey& der, const Bytes& number)
{
    // Version 1, then the octet string with its length in one byte, which holds for numbers below
    // 128 bytes.
    Bytes body = {0x02, 0x01, 0x01, 0x04, (unsigned char)number.size()};
    body.insert(body.end(), number.begin(), number.end());
    body.insert(body.end(), der.begin() + 41, der.end()); // after 30 82 LL LL 02 01 01 04 20 <32>
    // The length is written in two bytes, which is right only for a body of 256 bytes or more. The
    // uncompressed DER meets that: a 32-byte number gives 275 = 01 13, a 33-byte one 276 = 01 14.
    // A compressed DER has a shorter header, so offset 41 would be wrong as well.
    Bytes out = {0x30, 0x82, (unsigned char)(body.size() >> 8), (unsigned char)body.size()};
    out.insert(out.end(), body.begin(), body.end());
    return ToPrivKey(out);
}

TEST(PrivKeyDer, RefusalsLeaveTheKeyAsItWas)
{
    const CKey source = KeyFrom("0badc0de", false);
    const CPrivKey der = source.GetPrivKey();
    ASSERT_EQ(der.size(), 279u);

    // A sound key on another curve, so the refusal has to come from comparing the group and not
    // from damaged DER.
    ECKeyPtr p256(EC_KEY_new_by_curve_name(NID_X9_62_prime256v1));
    ASSERT_EQ(EC_KEY_generate_key(p256.get()), 1);
    CPrivKey derP256(i2d_ECPrivateKey(p256.get(), NULL));
    unsigned char* q = derP256.data();
    i2d_ECPrivateKey(p256.get(), &q);

    Bytes number33 = Secret("0badc0de");
    // The value becomes 2^256 + 0x0badc0de. Cutting it to its last 32 bytes would give a valid
    // secret, so the length itself must be refused.
    number33.insert(number33.begin(), 0x01);
    struct Case {
        const char* what;
        CPrivKey der;
    };
    const Case cases[] = {
        {"empty", CPrivKey()},
        {"truncated", CPrivKey(der.begin(), der.end() - 1)},
        {"garbage", ToPrivKey({0x30, 0x03, 0x02, 0x01, 0x01})},
        {"other curve", derP256},
        {"33-byte number", WithNumber(der, number33)},
        {"number n", WithNumber(der, ParseHex(HEX_ORDER))},
        {"number 0", WithNumber(der, Secret("00"))},
    };
    ASSERT_EQ(WithNumber(der, Secret("0badc0de")), der); // the splice itself is faithful
    // Compressed, while the refused loads ask for an uncompressed key, so a changed flag would
    // show up as well as a changed secret.
    const CKey before = KeyFrom("42", true);
    for (const Case& c : cases) {
        // Mode 0 is SetPrivKey, mode 1 is Load with its check and mode 2 is Load without it. That
        // mode 2 refuses too shows that skipping the check does not skip decoding, the curve
        // comparison or the range rule.
        for (int mode = 0; mode < 3; mode++) {
            CKey key = before;
            bool ok;
            if (mode == 0) ok = key.SetPrivKey(c.der, false);
            else ok = key.Load(c.der, source.GetPubKey(), mode == 2);
            EXPECT_FALSE(ok) << c.what << " mode " << mode;
            EXPECT_TRUE(key.IsValid());
            EXPECT_TRUE(key.IsCompressed());
            EXPECT_EQ(Hex(key.begin(), key.end()), Hex(before.begin(), before.end())) << c.what;
        }
    }
}

TEST(PrivKeyDer, TheLibraryCheckCatchesAForeignPoint)
{
    // A DER key whose public point belongs to another secret: the library's key
    // check refuses it, so only a load that skips the check takes it.
    const CKey source = KeyFrom("0badc0de", false);
    // The number is one higher than the secret that the kept point belongs to. Both parts are well
    // formed on their own and only their relation is wrong.
    const CPrivKey spliced = WithNumber(source.GetPrivKey(), Secret("0badc0df"));
    CKey key;
    EXPECT_FALSE(key.SetPrivKey(spliced, false));
    EXPECT_FALSE(key.IsValid());
    EXPECT_FALSE(key.Load(spliced, source.GetPubKey(), false));
    EXPECT_FALSE(key.IsValid());
    EXPECT_TRUE(key.Load(spliced, source.GetPubKey(), true));
    EXPECT_EQ(Hex(key.begin(), key.end()), Hex(Secret("0badc0df")));
}

TEST(PrivKeyDer, LoadProvesTheStoredPublicKey)
{
    const CKey a = KeyFrom("aaaa", true);
    const CKey b = KeyFrom("bbbb", false);
    const CPrivKey der = a.GetPrivKey();

    CKey key;
    EXPECT_TRUE(key.Load(der, a.GetPubKey(), false));
    EXPECT_TRUE(key.IsCompressed());
    EXPECT_EQ(key.GetPubKey(), a.GetPubKey());

    // The compression follows the stored public key, not the DER.
    CKey full;
    const CKey aFull = KeyFrom("aaaa", false);
    EXPECT_TRUE(full.Load(der, aFull.GetPubKey(), false));
    EXPECT_FALSE(full.IsCompressed());

    // A stored public key of another secret: refused unless the check is skipped;
    // the key is loaded either way.
    CKey mismatched;
    EXPECT_FALSE(mismatched.Load(der, b.GetPubKey(), false));
    // Unlike a record that fails the key check, a mere mismatch with the stored public key returns
    // false with the key already loaded, in the form of b. Callers have to go by the return value,
    // not by IsValid().
    EXPECT_TRUE(mismatched.IsValid());
    EXPECT_FALSE(mismatched.IsCompressed());
    EXPECT_EQ(Hex(mismatched.begin(), mismatched.end()), Hex(a.begin(), a.end()));
    CKey skipped;
    EXPECT_TRUE(skipped.Load(der, b.GetPubKey(), true));
    EXPECT_EQ(Hex(skipped.begin(), skipped.end()), Hex(a.begin(), a.end()));
}

// Load's check shares its one derivation with the comparison: against the
// library's own key check (SetPrivKey) followed by a fresh derivation, the
// same answer and the same key for good, foreign, spliced and broken records.
TEST(PrivKeyDer, LoadAnswersAsTheLibraryCheckAndADerivation)
{
    struct Case {
        std::string what;
        CPrivKey der;
        CPubKey pubkey;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 16; i++) {
        CKey key;
        key.MakeNewKey(i % 2 == 0);
        CKey other;
        // Together with i % 2 above this runs through the four pairs of forms: i = 0 both
        // compressed, 1 only other, 2 only key, 3 neither.
        other.MakeNewKey(i % 4 < 2);
        const CPrivKey der = key.GetPrivKey();
        cases.push_back({"own " + std::to_string(i), der, key.GetPubKey()});
        cases.push_back({"other " + std::to_string(i), der, other.GetPubKey()});
        CKey flipped;
        // The same secret in the opposite form. The DER then holds the right point in another
        // encoding than the stored public key, and Load must still accept it.
        flipped.Set(key.begin(), key.end(), i % 2 != 0);
        cases.push_back({"other form " + std::to_string(i), der, flipped.GetPubKey()});
        // The overload that is handed the public key must produce the same DER as the one without
        // it.
        EXPECT_EQ(key.GetPrivKey(key.GetPubKey()), der);
    }
    const CKey source = KeyFrom("0badc0de", false);
    cases.push_back({"foreign point", WithNumber(source.GetPrivKey(), Secret("0badc0df")), source.GetPubKey()});
    cases.push_back({"number n", WithNumber(source.GetPrivKey(), ParseHex(HEX_ORDER)), source.GetPubKey()});
    cases.push_back({"number 0", WithNumber(source.GetPrivKey(), Secret("00")), source.GetPubKey()});
    const CPrivKey derSource = source.GetPrivKey();
    cases.push_back({"truncated", CPrivKey(derSource.begin(), derSource.end() - 1), source.GetPubKey()});
    for (const Case& c : cases) {
        const CKey before = KeyFrom("42", true);
        CKey reference = before;
        // The derivation runs only after a successful SetPrivKey. After a refusal reference still
        // equals before, and the comparisons below then require Load to have left its key alone
        // too.
        const bool fReference = reference.SetPrivKey(c.der, c.pubkey.IsCompressed()) && reference.GetPubKey() == c.pubkey;
        CKey loaded = before;
        EXPECT_EQ(loaded.Load(c.der, c.pubkey, false), fReference) << c.what;
        EXPECT_EQ(loaded.IsValid(), reference.IsValid()) << c.what;
        EXPECT_EQ(loaded.IsCompressed(), reference.IsCompressed()) << c.what;
        EXPECT_EQ(Hex(loaded.begin(), loaded.end()), Hex(reference.begin(), reference.end())) << c.what;
    }
}

// The DER with the bytes at pos replaced.
CPrivKey Spliced(const CPrivKey& der, size_t pos, const Bytes& bytes)
{
    CPrivKey out = der;
    // Splicing overwrites and does not grow the DER, so a range past the end throws and fails the
    // test instead of writing outside the buffer.
    if (pos + bytes.size() > out.size()) throw std::out_of_range("splice past the end");
    std::copy(bytes.begin(), bytes.end(), out.begin() + pos);
    return out;
}

// Load reads our own DER layout itself and leaves every other DER to the
// library's decoder: on our layout with any secret and any point bytes, and on
// near misses of it, both ways give the same answer and leave the same key, with
// and without the check.
TEST(PrivKeyDer, LoadOfOurLayoutAnswersAsTheLibraryDecoder)
{
    struct Case {
        std::string what;
        CPrivKey der;
        CPubKey pubkey;
    };
    std::vector<Case> cases;
    const std::string hexField(HEX_FIELD);
    for (bool fCompressed : {true, false}) {
        const std::string form = fCompressed ? "compressed " : "uncompressed ";
        const CKey key = KeyFrom("c0ffee15900d5eedc0ffee15900d5eedc0ffee15900d5eedc0ffee15900d5eed", fCompressed);
        const CPubKey pub = key.GetPubKey();
        const CPrivKey der = key.GetPrivKey();
        // The public point is the last field, so it starts its own length before the end: 279 - 65
        // = 214 uncompressed, 214 - 33 = 181 compressed.
        const size_t nPoint = der.size() - pub.size();
        ASSERT_EQ(Hex(der.data() + nPoint, der.data() + der.size()), Hex(pub)) << form;
        // Two hex digits make one byte, hence the halving. If the secret were not found, the
        // result would be a huge number, which the next assertion catches.
        const size_t nSecret = Hex(der).find(Hex(key.begin(), key.end())) / 2;
        ASSERT_LT(nSecret, nPoint) << form;
        ASSERT_EQ(der[nSecret - 1], 32) << form;

        // Secrets at the edges of the range: 1, 2, n - 1, and (n - 1) / 2, the largest one in the
        // lower half.
        for (const char* secret : {"01", "02", HEX_ORDER_MINUS_1, "7ffb8f03eee5d96079c5386be369ebafc93caf74795857561359b8077754b935"}) {
            const CKey edge = KeyFrom(secret, fCompressed);
            cases.push_back({form + "secret " + secret, edge.GetPrivKey(), edge.GetPubKey()});
        }
        // Numbers just outside the range: n, 0, the largest 32-byte value, and n + 1. The point
        // bytes stay as they were.
        for (const std::string& number : {std::string(HEX_ORDER), std::string("00"), std::string(64, 'f'),
                                          std::string("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364142")})
            cases.push_back({form + "number " + number, Spliced(der, nSecret, Secret(number)), pub});
        cases.push_back({form + "own", der, pub});
        cases.push_back({form + "other stored key", der, KeyFrom("0badc0de", fCompressed).GetPubKey()});
        const CPubKey pubOf2 = KeyFrom("02", fCompressed).GetPubKey();
        // A real point of the curve in the same form, but not that of the secret: only relating it
        // to the secret can tell.
        cases.push_back({form + "point of 2", Spliced(der, nPoint, Bytes(pubOf2.begin(), pubOf2.end())), pub});
        // Every byte of the secret and of the point changed in turn.
        for (size_t i = nSecret; i < der.size(); i++) {
            // After the 32 bytes of the secret this jumps over the curve parameters to the first
            // byte of the point, so both fields are covered in one loop.
            if (i == nSecret + 32) i = nPoint;
            cases.push_back({form + "byte " + std::to_string(i) + " ^ 1", Spliced(der, i, {(unsigned char)(der[i] ^ 1)}), pub});
        }
        // The point's prefix in every form, and coordinates at or above p.
        for (unsigned char prefix : {0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07})
            cases.push_back({form + "prefix " + std::to_string(prefix), Spliced(der, nPoint, {prefix}), pub});
        // The x starts one byte into the point, behind the prefix. p itself is the smallest value
        // that is not a field element.
        cases.push_back({form + "x = p", Spliced(der, nPoint + 1, ParseHex(hexField)), pub});
        // Only the uncompressed point has a y, 33 bytes in; a compressed one ends there, and the
        // splice would throw.
        if (!fCompressed) cases.push_back({form + "y = p", Spliced(der, nPoint + 33, ParseHex(hexField)), pub});
        // Near misses of the layout, which the decoder alone answers.
        Bytes trailing(der.begin(), der.end());
        trailing.push_back(0);
        cases.push_back({form + "a byte after it", ToPrivKey(trailing), pub});
        // The byte in front of the point counts the unused bits of the bit string and is 0 in our
        // layout.
        cases.push_back({form + "unused bits", Spliced(der, nPoint - 1, {1}), pub});
        // The bytes before the secret are 02 01 01 04 20, so three back from its start is the
        // value of the version.
        cases.push_back({form + "version 2", Spliced(der, nSecret - 3, {2}), pub});
        cases.push_back({form + "a parameter byte", Spliced(der, nSecret + 60, {(unsigned char)(der[nSecret + 60] ^ 1)}), pub});
        cases.push_back({form + "the library's explicit form",
                         ToPrivKey(OpenSSLPrivKey(key, true)), pub});
    }
    const CKey before = KeyFrom("42", true);
    for (const Case& c : cases) {
        for (bool fSkipCheck : {false, true}) {
            CKey reference = before;
            // The reference answer comes from the library's decoder. The test requires agreement
            // with it and not a particular verdict per case, so both accepted and refused records
            // serve as cases.
            const bool fReference = reference.LoadWithLibraryForTests(c.der, c.pubkey, fSkipCheck);
            CKey loaded = before;
            EXPECT_EQ(loaded.Load(c.der, c.pubkey, fSkipCheck), fReference) << c.what << " skip " << fSkipCheck;
            EXPECT_EQ(loaded.IsValid(), reference.IsValid()) << c.what;
            EXPECT_EQ(loaded.IsCompressed(), reference.IsCompressed()) << c.what;
            EXPECT_EQ(Hex(loaded.begin(), loaded.end()), Hex(reference.begin(), reference.end())) << c.what;
        }
    }
}

TEST(ECC, SanityCheck) { EXPECT_TRUE(ECC_InitSanityCheck()); }

TEST(ECC, ThreadsSignAndVerifyAtOnce)
{
    // The curve's parameters are built once and shared; every call still works
    // on its own temporary key.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        // t is copied because the loop goes on changing it while the thread runs. failures is
        // shared by reference and outlives the threads, as they are joined before it goes out of
        // scope.
        threads.emplace_back([t, &failures] {
            CKey key;
            key.MakeNewKey(t % 2 == 0);
            const CPubKey pub = key.GetPubKey();
            for (int i = 0; i < 8; i++) {
                // With t up to 3 and i up to 7, t * 100 + i does not repeat, so the threads work
                // on different hashes.
                const uint256 hash = HashOf(t * 100 + i);
                Bytes sig, compact;
                CPubKey recovered;
                // The steps depend on one another and stop at the first failure, so a failing
                // round counts once however many steps it would affect.
                const bool ok = key.Sign(hash, sig) && pub.Verify(hash, sig) && key.SignCompact(hash, compact) &&
                                recovered.RecoverCompact(hash, compact) && recovered == pub &&
                                CKey(key).GetPrivKey().size() == (t % 2 == 0 ? 214u : 279u);
                if (!ok) failures++;
            }
        });
    }
    // Joining first makes the count final before it is read. A thread still joinable when its
    // object is destroyed would also end the program.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
