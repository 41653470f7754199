// secp256k1 through OpenSSL's EC library: temporary keys made from the secret,
// signing with low S, the DER private key, and the decoding of keys and
// signatures whose verification and recovery run on our own curve arithmetic
// (script/secp256k1_verify.h); the library's own paths stay for comparison.
#include "script/key.h"

#include "script/secp256k1_verify.h"
#include "util/random.h"

#include <cassert>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

static_assert(NID_secp256k1 == 714, "secp256k1 is the library's curve 714");

namespace {

struct ECKeyFree {
    void operator()(EC_KEY* p) const { EC_KEY_free(p); }
};
struct ECPointFree {
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
struct ECDSASigFree {
    void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};
struct BNFree {
    void operator()(BIGNUM* p) const { BN_clear_free(p); }
};
struct BNCtxFree {
    void operator()(BN_CTX* p) const { BN_CTX_free(p); }
};
using ECKeyPtr = std::unique_ptr<EC_KEY, ECKeyFree>;
using ECPointPtr = std::unique_ptr<EC_POINT, ECPointFree>;
using ECDSASigPtr = std::unique_ptr<ECDSA_SIG, ECDSASigFree>;
using BNPtr = std::unique_ptr<BIGNUM, BNFree>;
using BNCtxPtr = std::unique_ptr<BN_CTX, BNCtxFree>;

// n - 1 for secp256k1, big-endian: the top of the range of secrets.
const unsigned char vchMaxModOrder[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,
    0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48, 0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x40};

// The curve's parameters, built once so that no call pays for building the group
// by name again. The group is only ever read (every EC key gets its own copy),
// so the one instance serves all threads.
struct Secp256k1Curve {
    EC_GROUP* group;
    BIGNUM* order;     // n
    BIGNUM* halfOrder; // n >> 1: the largest S a signature of ours carries
    BIGNUM* field;     // p
};

Secp256k1Curve MakeCurve()
{
    Secp256k1Curve c;
    c.group = EC_GROUP_new_by_curve_name(NID_secp256k1);
    assert(c.group != NULL);
    c.order = BN_dup(EC_GROUP_get0_order(c.group));
    c.halfOrder = BN_new();
    c.field = BN_new();
    assert(c.order && c.halfOrder && c.field);
    assert(BN_rshift1(c.halfOrder, c.order));
    assert(EC_GROUP_get_curve(c.group, c.field, NULL, NULL, NULL));
    return c;
}

const Secp256k1Curve& Curve()
{
    static const Secp256k1Curve curve = MakeCurve();
    return curve;
}

// The temporary EC key of one operation, on secp256k1, holding nothing yet.
ECKeyPtr NewECKey()
{
    EC_KEY* pkey = EC_KEY_new();
    if (pkey && !EC_KEY_set_group(pkey, Curve().group)) {
        EC_KEY_free(pkey);
        pkey = NULL;
    }
    assert(pkey != NULL);
    return ECKeyPtr(pkey);
}

// Sets the private number and, when fWithPublic, the point priv_key × G.
bool RegenerateKey(EC_KEY* eckey, const BIGNUM* priv_key, bool fWithPublic)
{
    if (!EC_KEY_set_private_key(eckey, priv_key)) return false;
    if (!fWithPublic) return true;
    const EC_GROUP* group = EC_KEY_get0_group(eckey);
    ECPointPtr pub_key(EC_POINT_new(group));
    if (!pub_key || !EC_POINT_mul(group, pub_key.get(), priv_key, NULL, NULL, NULL)) return false;
    return EC_KEY_set_public_key(eckey, pub_key.get()) == 1;
}

// A temporary EC key made from a 32-byte secret (with its public point when
// fWithPublic). The secret's big number is wiped when it is freed.
ECKeyPtr SecretToECKey(const unsigned char* vch, bool fWithPublic)
{
    ECKeyPtr pkey = NewECKey();
    BNPtr bn(BN_secure_new());
    assert(bn && BN_bin2bn(vch, 32, bn.get()));
    assert(RegenerateKey(pkey.get(), bn.get(), fWithPublic));
    return pkey;
}

point_conversion_form_t Form(bool fCompressed)
{
    return fCompressed ? POINT_CONVERSION_COMPRESSED : POINT_CONVERSION_UNCOMPRESSED;
}

// The octets of a point (1 to 65 bytes) into buf; returns their count.
size_t PointToOctets(const EC_POINT* point, bool fCompressed, unsigned char (&buf)[65])
{
    const EC_GROUP* group = Curve().group;
    const size_t nSize = EC_POINT_point2oct(group, point, Form(fCompressed), NULL, 0, NULL);
    assert(nSize);
    assert(nSize <= 65);
    const size_t nSize2 = EC_POINT_point2oct(group, point, Form(fCompressed), buf, sizeof(buf), NULL);
    assert(nSize == nSize2);
    return nSize;
}

CPubKey PointToPubKey(const EC_POINT* point, bool fCompressed)
{
    unsigned char buf[65];
    const size_t nSize = PointToOctets(point, fCompressed, buf);
    CPubKey pubkey;
    pubkey.Set(buf, buf + nSize);
    return pubkey;
}

// Public-key recovery of SEC 1, section 4.1.6, for secp256k1: writes into Q the
// key for which (r, s) is a signature of the 32-byte hash, taking the candidate
// point R of recovery id recid. Returns 1 on success, 0 when the id gives no
// key, -1 on an arithmetic and -2 on an allocation failure.
int RecoverPubKeyPoint(EC_POINT* Q, const BIGNUM* r, const BIGNUM* s, const unsigned char* hash, int recid,
                       bool fCheckOrder)
{
    const Secp256k1Curve& curve = Curve();
    const EC_GROUP* group = curve.group;
    BNCtxPtr ctx(BN_CTX_new());
    if (!ctx) return -2;
    BN_CTX_start(ctx.get());
    struct CtxEnd {
        BN_CTX* p;
        ~CtxEnd() { BN_CTX_end(p); }
    } ctxEnd{ctx.get()};
    BIGNUM* x = BN_CTX_get(ctx.get());
    BIGNUM* e = BN_CTX_get(ctx.get());
    BIGNUM* zero = BN_CTX_get(ctx.get());
    BIGNUM* rr = BN_CTX_get(ctx.get());
    BIGNUM* sor = BN_CTX_get(ctx.get());
    BIGNUM* eor = BN_CTX_get(ctx.get());
    if (!eor) return -2;

    // x = r + (recid / 2) * n
    const BIGNUM* order = curve.order;
    if (!BN_copy(x, order) || !BN_mul_word(x, recid / 2) || !BN_add(x, x, r)) return -1;
    // x must be a field element.
    if (BN_cmp(x, curve.field) >= 0) return 0;
    // R = the point with x-coordinate x and y of parity recid.
    ECPointPtr R(EC_POINT_new(group));
    if (!R) return -2;
    if (!EC_POINT_set_compressed_coordinates(group, R.get(), x, recid % 2, ctx.get())) return 0;
    // n * R must be the point at infinity.
    if (fCheckOrder) {
        ECPointPtr O(EC_POINT_new(group));
        if (!O) return -2;
        if (!EC_POINT_mul(group, O.get(), NULL, R.get(), order, ctx.get())) return -1;
        if (!EC_POINT_is_at_infinity(group, O.get())) return 0;
    }
    // e = the hash as a number (the degree of the curve is 256: no shift).
    if (!BN_bin2bn(hash, 32, e)) return -1;
    // e' = -e mod n, rr = r^-1, sor = s * rr, eor = e' * rr (all mod n).
    BN_zero(zero);
    if (!BN_mod_sub(e, zero, e, order, ctx.get())) return -1;
    if (!BN_mod_inverse(rr, r, order, ctx.get())) return -1;
    if (!BN_mod_mul(sor, s, rr, order, ctx.get())) return -1;
    if (!BN_mod_mul(eor, e, rr, order, ctx.get())) return -1;
    // Q = eor * G + sor * R
    if (!EC_POINT_mul(group, Q, eor, R.get(), sor, ctx.get())) return -1;
    return 1;
}

// DER writing for the private-key layout.
template <typename Vec>
void AppendDerLength(Vec& out, size_t n)
{
    if (n < 0x80) {
        out.push_back((unsigned char)n);
    } else if (n <= 0xFF) {
        out.push_back(0x81);
        out.push_back((unsigned char)n);
    } else {
        assert(n <= 0xFFFF);
        out.push_back(0x82);
        out.push_back((unsigned char)(n >> 8));
        out.push_back((unsigned char)n);
    }
}

template <typename Vec>
void AppendDer(Vec& out, unsigned char tag, const unsigned char* p, size_t n)
{
    out.push_back(tag);
    AppendDerLength(out, n);
    out.insert(out.end(), p, p + n);
}

const unsigned char DER_INTEGER = 0x02, DER_BIT_STRING = 0x03, DER_OCTET_STRING = 0x04, DER_SEQUENCE = 0x30;
const unsigned char DER_CONTEXT_0 = 0xA0, DER_CONTEXT_1 = 0xA1;

// A non-negative INTEGER: minimal big-endian bytes, a leading zero when the top
// bit is set.
void AppendDerInteger(std::vector<unsigned char>& out, const BIGNUM* bn)
{
    std::vector<unsigned char> v(1 + BN_num_bytes(bn), 0);
    BN_bn2bin(bn, v.data() + 1);
    size_t skip = (v.size() > 1 && !(v[1] & 0x80)) ? 1 : 0;
    AppendDer(out, DER_INTEGER, v.data() + skip, v.size() - skip);
}

// A field element as an OCTET STRING of its minimal big-endian bytes, at least
// one (so the coefficient a = 0 is the single byte 00).
void AppendDerFieldElement(std::vector<unsigned char>& out, const BIGNUM* bn)
{
    std::vector<unsigned char> v(BN_num_bytes(bn));
    BN_bn2bin(bn, v.data());
    if (v.empty()) v.push_back(0);
    AppendDer(out, DER_OCTET_STRING, v.data(), v.size());
}

// The explicit ECParameters of secp256k1 (SEC 1, C.2), with the base point in
// the given compression: version 1; the prime field (its OID and p); the curve
// (a and b as their shortest octet strings, no seed); the base point; the order;
// the cofactor. This is the layout that made the 279- and 214-byte keys.
std::vector<unsigned char> BuildECParameters(bool fCompressed)
{
    const EC_GROUP* group = Curve().group;
    BNPtr p(BN_new()), a(BN_new()), b(BN_new()), one(BN_new());
    assert(p && a && b && one && BN_one(one.get()));
    assert(EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), NULL));

    std::vector<unsigned char> fieldID;
    const ASN1_OBJECT* primeField = OBJ_nid2obj(NID_X9_62_prime_field);
    const int nOid = i2d_ASN1_OBJECT(primeField, NULL);
    assert(nOid > 0);
    fieldID.resize(nOid);
    unsigned char* pos = fieldID.data();
    assert(i2d_ASN1_OBJECT(primeField, &pos) == nOid);
    AppendDerInteger(fieldID, p.get());

    std::vector<unsigned char> curve;
    AppendDerFieldElement(curve, a.get());
    AppendDerFieldElement(curve, b.get());

    unsigned char base[65];
    const size_t nBase = PointToOctets(EC_GROUP_get0_generator(group), fCompressed, base);

    std::vector<unsigned char> params;
    AppendDerInteger(params, one.get());
    AppendDer(params, DER_SEQUENCE, fieldID.data(), fieldID.size());
    AppendDer(params, DER_SEQUENCE, curve.data(), curve.size());
    AppendDer(params, DER_OCTET_STRING, base, nBase);
    AppendDerInteger(params, EC_GROUP_get0_order(group));
    AppendDerInteger(params, EC_GROUP_get0_cofactor(group));

    std::vector<unsigned char> out;
    AppendDer(out, DER_SEQUENCE, params.data(), params.size());
    return out;
}

const std::vector<unsigned char>& ECParameters(bool fCompressed)
{
    static const std::vector<unsigned char> compressed = BuildECParameters(true);
    static const std::vector<unsigned char> uncompressed = BuildECParameters(false);
    return fCompressed ? compressed : uncompressed;
}

// Our DER private key: version 1, the 32-byte secret, the explicit parameters
// with the base point in the key's compression, and the public point (nPub
// bytes, 33 when compressed, else 65) as a BIT STRING with no unused bits.
CPrivKey EncodePrivKey(const unsigned char* secret, const unsigned char* pub, size_t nPub, bool fCompressed)
{
    const std::vector<unsigned char>& params = ECParameters(fCompressed);

    unsigned char bits[66];
    bits[0] = 0;
    std::memcpy(bits + 1, pub, nPub);
    std::vector<unsigned char> publicKey;
    AppendDer(publicKey, DER_BIT_STRING, bits, nPub + 1);

    const unsigned char version[1] = {1};
    CPrivKey body;
    body.reserve(300);
    AppendDer(body, DER_INTEGER, version, sizeof(version));
    AppendDer(body, DER_OCTET_STRING, secret, 32);
    AppendDer(body, DER_CONTEXT_0, params.data(), params.size());
    AppendDer(body, DER_CONTEXT_1, publicKey.data(), publicKey.size());

    CPrivKey privkey;
    privkey.reserve(body.size() + 4);
    AppendDer(privkey, DER_SEQUENCE, body.data(), body.size());
    return privkey;
}

// The bytes of our own layout around its two holes, the secret and the public
// point: a stored key whose every other byte is these is read without the
// library's decoder, which spends most of its time rebuilding the group from
// the explicit parameters. Anything else goes to the decoder.
struct OwnLayout {
    std::vector<unsigned char> bytes; // with zeros in the holes
    size_t nSecret;                   // offset of the 32-byte secret
    size_t nPoint;                    // offset of the point, which runs to the end
};

OwnLayout MakeOwnLayout(bool fCompressed)
{
    const unsigned char zeros[65] = {};
    const size_t nPub = fCompressed ? 33 : 65;
    const CPrivKey der = EncodePrivKey(zeros, zeros, nPub, fCompressed);
    OwnLayout layout;
    layout.bytes.assign(der.begin(), der.end());
    // The outer header, then version 02 01 01, then the OCTET STRING header 04 20.
    layout.nSecret = (der[1] == 0x82 ? 4 : der[1] == 0x81 ? 3 : 2) + 3 + 2;
    layout.nPoint = der.size() - nPub;
    assert(der[layout.nSecret - 2] == DER_OCTET_STRING && der[layout.nSecret - 1] == 32);
    assert(der[layout.nPoint - 1] == 0 && der[layout.nPoint - 3] == DER_BIT_STRING);
    return layout;
}

// When the DER is exactly our layout in either compression, points secret and
// point into it and gives the point's length (33 or 65).
bool ReadOwnLayout(const CPrivKey& der, const unsigned char*& secret, const unsigned char*& point, size_t& nPoint)
{
    static const OwnLayout compressed = MakeOwnLayout(true);
    static const OwnLayout uncompressed = MakeOwnLayout(false);
    for (const OwnLayout* layout : {&compressed, &uncompressed}) {
        const std::vector<unsigned char>& b = layout->bytes;
        if (der.size() != b.size()) continue;
        const size_t nAfterSecret = layout->nSecret + 32;
        if (std::memcmp(der.data(), b.data(), layout->nSecret) != 0 ||
            std::memcmp(der.data() + nAfterSecret, b.data() + nAfterSecret, layout->nPoint - nAfterSecret) != 0)
            return false;
        secret = der.data() + layout->nSecret;
        point = der.data() + layout->nPoint;
        nPoint = b.size() - layout->nPoint;
        return true;
    }
    return false;
}

// Whether the library's point decoding (the one its DER decoder applies to a
// key's public point) takes the bytes. Each thread keeps one EC key for this.
bool PointDecodes(const unsigned char* vch, size_t len)
{
    thread_local ECKeyPtr key = NewECKey();
    EC_KEY* p = key.get();
    const unsigned char* pbegin = vch;
    return o2i_ECPublicKey(&p, &pbegin, (long)len) != NULL;
}

// The secret's public point secret × G, by the library's constant-time
// multiplication, as 65 uncompressed octets. False on a library failure.
bool DeriveUncompressed(const unsigned char* secret, unsigned char (&xy)[65])
{
    const EC_GROUP* group = Curve().group;
    BNPtr bn(BN_secure_new());
    ECPointPtr point(EC_POINT_new(group));
    if (!bn || !point || !BN_bin2bn(secret, 32, bn.get())) return false;
    if (!EC_POINT_mul(group, point.get(), bn.get(), NULL, NULL, NULL)) return false;
    return EC_POINT_point2oct(group, point.get(), POINT_CONVERSION_UNCOMPRESSED, xy, sizeof(xy), NULL) == 65;
}

// Whether the stored octets decode, as the library decodes them, to the point
// xy. Its decoding refuses coordinates at or above p and a hybrid form whose
// parity bit disagrees with y, so each point has exactly one encoding in each
// of the forms 02/03, 04 and 06/07: byte equality with those is the answer.
bool EncodesPoint(const unsigned char* point, size_t nPoint, const unsigned char (&xy)[65])
{
    const unsigned char parity = xy[64] & 1;
    if (nPoint == 33) return point[0] == (0x02 | parity) && std::memcmp(point + 1, xy + 1, 32) == 0;
    if (nPoint == 65) return (point[0] == 0x04 || point[0] == (0x06 | parity)) && std::memcmp(point + 1, xy + 1, 64) == 0;
    return false;
}

} // namespace

int CompareBigEndian(const unsigned char* c1, size_t c1len, const unsigned char* c2, size_t c2len)
{
    while (c1len > c2len) {
        if (*c1) return 1;
        c1++;
        c1len--;
    }
    while (c2len > c1len) {
        if (*c2) return -1;
        c2++;
        c2len--;
    }
    while (c1len > 0) {
        if (*c1 > *c2) return 1;
        if (*c2 > *c1) return -1;
        c1++;
        c2++;
        c1len--;
    }
    return 0;
}

bool CKey::Check(const unsigned char* vch)
{
    return CompareBigEndian(vch, 32, NULL, 0) > 0 && CompareBigEndian(vch, 32, vchMaxModOrder, 32) <= 0;
}

void CKey::MakeNewKey(bool fCompressedIn)
{
    do {
        GetRandBytes(vch, sizeof(vch));
    } while (!Check(vch));
    fValid = true;
    fCompressed = fCompressedIn;
}

bool CKey::LoadDER(const CPrivKey& vchPrivKey, bool fCheck, bool fCompressedIn, CPubKey* pubkeyDerived)
{
    const unsigned char* secret = nullptr;
    const unsigned char* point = nullptr;
    size_t nPoint = 0;
    // The library's full key check keeps its own path; so does every DER
    // that is not our own layout byte for byte.
    if ((fCheck && !pubkeyDerived) || !ReadOwnLayout(vchPrivKey, secret, point, nPoint))
        return LoadDERWithLibrary(vchPrivKey, fCheck, fCompressedIn, pubkeyDerived);
    // Our layout carries the curve's own parameters, so the decoder would
    // refuse such a key only for a point it cannot decode; a number outside
    // 1 to n - 1 is refused after it either way.
    if (!Check(secret)) return false;
    if (fCheck) {
        // The point must be the secret's (see LoadDERWithLibrary): when it is
        // not, or does not decode at all, the key is refused alike.
        unsigned char xy[65];
        if (!DeriveUncompressed(secret, xy) || !EncodesPoint(point, nPoint, xy)) return false;
        if (fCompressedIn) {
            unsigned char comp[33];
            comp[0] = 0x02 | (xy[64] & 1);
            std::memcpy(comp + 1, xy + 1, 32);
            pubkeyDerived->Set(comp, comp + 33);
        } else {
            pubkeyDerived->Set(xy, xy + 65);
        }
    } else if (!PointDecodes(point, nPoint)) {
        return false;
    }
    std::memcpy(vch, secret, sizeof(vch));
    fValid = true;
    fCompressed = fCompressedIn;
    return true;
}

bool CKey::LoadDERWithLibrary(const CPrivKey& vchPrivKey, bool fCheck, bool fCompressedIn, CPubKey* pubkeyDerived)
{
    if (vchPrivKey.size() > LONG_MAX) return false;
    const unsigned char* pbegin = vchPrivKey.data();
    ECKeyPtr pkey(d2i_ECPrivateKey(NULL, &pbegin, (long)vchPrivKey.size()));
    if (!pkey) return false;
    // A key of another curve would give a secret that means nothing here.
    if (EC_GROUP_cmp(EC_KEY_get0_group(pkey.get()), Curve().group, NULL) != 0) return false;
    const BIGNUM* bn = EC_KEY_get0_private_key(pkey.get());
    assert(bn);
    if (fCheck && pubkeyDerived) {
        // On a curve of cofactor 1 whose points the decoder already checked,
        // the library's key check comes down to the number giving the DER's
        // point; that derivation is also the public key the caller compares.
        const EC_POINT* pointStored = EC_KEY_get0_public_key(pkey.get());
        ECKeyPtr derived = NewECKey();
        if (pointStored == NULL || !RegenerateKey(derived.get(), bn, true)) return false;
        const EC_POINT* pointDerived = EC_KEY_get0_public_key(derived.get());
        if (EC_POINT_cmp(Curve().group, pointDerived, pointStored, NULL) != 0) return false;
        *pubkeyDerived = PointToPubKey(pointDerived, fCompressedIn);
    } else if (fCheck && EC_KEY_check_key(pkey.get()) != 1) {
        return false;
    }
    // The key check bounds the number, but without it the DER may carry any
    // length: the secret must fit the 32 bytes and pass the range rule.
    const int nBytes = BN_num_bytes(bn);
    if (nBytes > 32) return false;
    unsigned char secret[32] = {};
    const int n = BN_bn2bin(bn, &secret[32 - nBytes]);
    assert(n == nBytes);
    const bool fInRange = Check(secret);
    if (fInRange) {
        std::memcpy(vch, secret, sizeof(vch));
        fValid = true;
        fCompressed = fCompressedIn;
    }
    OPENSSL_cleanse(secret, sizeof(secret));
    return fInRange;
}

bool CKey::SetPrivKey(const CPrivKey& vchPrivKey, bool fCompressedIn)
{
    return LoadDER(vchPrivKey, true, fCompressedIn);
}

bool CKey::Load(const CPrivKey& vchPrivKey, const CPubKey& vchPubKey, bool fSkipCheck)
{
    if (fSkipCheck) return LoadDER(vchPrivKey, false, vchPubKey.IsCompressed());
    CPubKey pubkeyDerived;
    if (!LoadDER(vchPrivKey, true, vchPubKey.IsCompressed(), &pubkeyDerived)) return false;
    return pubkeyDerived == vchPubKey;
}

bool CKey::LoadWithLibraryForTests(const CPrivKey& vchPrivKey, const CPubKey& vchPubKey, bool fSkipCheck)
{
    if (fSkipCheck) return LoadDERWithLibrary(vchPrivKey, false, vchPubKey.IsCompressed());
    CPubKey pubkeyDerived;
    if (!LoadDERWithLibrary(vchPrivKey, true, vchPubKey.IsCompressed(), &pubkeyDerived)) return false;
    return pubkeyDerived == vchPubKey;
}

CPrivKey CKey::GetPrivKey() const
{
    assert(fValid);
    return GetPrivKey(GetPubKey());
}

CPrivKey CKey::GetPrivKey(const CPubKey& pubkey) const
{
    assert(fValid);
    assert(pubkey.size() == (fCompressed ? 33u : 65u));
    return EncodePrivKey(vch, pubkey.begin(), pubkey.size(), fCompressed);
}

CPubKey CKey::GetPubKey() const
{
    assert(fValid);
    ECKeyPtr pkey = SecretToECKey(vch, true);
    return PointToPubKey(EC_KEY_get0_public_key(pkey.get()), fCompressed);
}

bool CKey::Sign(const uint256& hash, std::vector<unsigned char>& vchSig) const
{
    if (!fValid) return false;
    vchSig.clear();
    // Signing needs only the private number, so the public point is not computed.
    ECKeyPtr pkey = SecretToECKey(vch, false);
    ECDSASigPtr sig(ECDSA_do_sign(hash.begin(), 32, pkey.get()));
    if (!sig) return false;

    // Low S: a signature with s above n / 2 is replaced by its twin (r, n - s),
    // which verifies as well, so that third parties cannot alter our signatures.
    const Secp256k1Curve& curve = Curve();
    const BIGNUM *r, *s;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    if (BN_cmp(s, curve.halfOrder) > 0) {
        BIGNUM* rNew = BN_dup(r);
        BIGNUM* sNew = BN_new();
        if (!rNew || !sNew || !BN_sub(sNew, curve.order, s) || !ECDSA_SIG_set0(sig.get(), rNew, sNew)) {
            BN_free(rNew);
            BN_free(sNew);
            return false;
        }
    }

    vchSig.resize(ECDSA_size(pkey.get()));
    unsigned char* pos = vchSig.data();
    const int nSize = i2d_ECDSA_SIG(sig.get(), &pos);
    if (nSize <= 0) {
        vchSig.clear();
        return false;
    }
    vchSig.resize(nSize);
    return true;
}

bool CKey::SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const
{
    if (!fValid) return false;
    vchSig.resize(65, 0);
    ECKeyPtr pkey = SecretToECKey(vch, true);
    ECDSASigPtr sig(ECDSA_do_sign(hash.begin(), 32, pkey.get()));
    if (!sig) return false;

    std::fill(vchSig.begin() + 1, vchSig.end(), 0);
    const BIGNUM *r, *s;
    ECDSA_SIG_get0(sig.get(), &r, &s);
    if (BN_num_bits(r) > 256 || BN_num_bits(s) > 256) return false;

    // The recovery id is the one whose recovered key is our own.
    unsigned char own[65];
    const size_t nOwn = PointToOctets(EC_KEY_get0_public_key(pkey.get()), true, own);
    ECPointPtr Q(EC_POINT_new(Curve().group));
    assert(Q);
    int rec = -1;
    for (int i = 0; i < 4; i++) {
        if (RecoverPubKeyPoint(Q.get(), r, s, hash.begin(), i, true) != 1) continue;
        unsigned char recovered[65];
        const size_t nRecovered = PointToOctets(Q.get(), true, recovered);
        if (nRecovered == nOwn && std::memcmp(recovered, own, nOwn) == 0) {
            rec = i;
            break;
        }
    }
    assert(rec != -1);
    BN_bn2binpad(r, &vchSig[1], 32);
    BN_bn2binpad(s, &vchSig[33], 32);
    vchSig[0] = 27 + rec + (fCompressed ? 4 : 0);
    return true;
}

namespace {

// Reads a DER signature the way the library's ECDSA_verify does: decoded by
// d2i_ECDSA_SIG, then re-encoded and required to be the same bytes (strict DER,
// nothing after it). Writes r and s as 32 bytes each; false for a signature
// that does not decode or that carries a number outside 0 to 2^256 - 1, which
// the library refuses as at least n.
bool ParseSignature(const std::vector<unsigned char>& vchSig, unsigned char* r, unsigned char* s)
{
    if (vchSig.empty() || vchSig.size() > INT_MAX) return false;
    const unsigned char* pos = vchSig.data();
    ECDSASigPtr sig(d2i_ECDSA_SIG(NULL, &pos, (long)vchSig.size()));
    if (!sig) return false;
    unsigned char* der = NULL;
    const int nDer = i2d_ECDSA_SIG(sig.get(), &der);
    const bool fSame = nDer == (int)vchSig.size() && std::memcmp(der, vchSig.data(), nDer) == 0;
    OPENSSL_free(der);
    if (!fSame) return false;
    const BIGNUM *bnR, *bnS;
    ECDSA_SIG_get0(sig.get(), &bnR, &bnS);
    if (BN_is_negative(bnR) || BN_is_negative(bnS) || BN_num_bytes(bnR) > 32 || BN_num_bytes(bnS) > 32) return false;
    return BN_bn2binpad(bnR, r, 32) == 32 && BN_bn2binpad(bnS, s, 32) == 32;
}

} // namespace

// Accepts exactly the DER that the library accepts: this chain has no historic
// signatures to honour, so the library's strict decoding (which re-encodes and
// compares) is the rule. High S verifies: only our own signing forces low S.
// The library decodes the key and the signature; the curve arithmetic is ours.
namespace {
std::atomic<bool> fLibraryVerify{false};
}

void CPubKey::UseLibraryVerifyForTests(bool fLibrary)
{
    fLibraryVerify.store(fLibrary, std::memory_order_relaxed);
}

bool CPubKey::Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const
{
    if (fLibraryVerify.load(std::memory_order_relaxed))
        return VerifyWithLibraryForTests(hash, vchSig);
    if (!IsValid()) return false;
    unsigned char xy[64];
    if (!secp256k1::DecodePoint(vch, size(), xy, xy + 32)) return false;
    unsigned char r[32], s[32];
    if (!ParseSignature(vchSig, r, s)) return false;
    return secp256k1::Verify(xy, xy + 32, r, s, hash.begin());
}

bool CPubKey::VerifyWithLibraryForTests(const uint256& hash, const std::vector<unsigned char>& vchSig) const
{
    if (!IsValid()) return false;
    ECKeyPtr pkey = NewECKey();
    EC_KEY* p = pkey.get();
    const unsigned char* pbegin = vch;
    if (!o2i_ECPublicKey(&p, &pbegin, size())) return false;
    if (vchSig.empty() || vchSig.size() > INT_MAX) return false;
    return ECDSA_verify(0, hash.begin(), 32, vchSig.data(), (int)vchSig.size(), pkey.get()) == 1;
}

bool CPubKey::IsFullyValid() const
{
    if (!IsValid()) return false;
    ECKeyPtr pkey = NewECKey();
    EC_KEY* p = pkey.get();
    const unsigned char* pbegin = vch;
    return o2i_ECPublicKey(&p, &pbegin, size()) != NULL;
}

bool CPubKey::RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.size() != 65) return false;
    const int nV = vchSig[0];
    const int recid = (nV - 27) & ~4;
    if (recid < 0 || recid >= 3) return false;
    const bool fComp = ((nV - 27) & 4) != 0;

    unsigned char xy[64];
    if (!secp256k1::Recover(hash.begin(), &vchSig[1], &vchSig[33], recid, xy, xy + 32)) return false;
    unsigned char buf[65];
    size_t nSize;
    if (fComp) {
        buf[0] = (xy[63] & 1) ? 0x03 : 0x02;
        std::memcpy(buf + 1, xy, 32);
        nSize = 33;
    } else {
        buf[0] = 0x04;
        std::memcpy(buf + 1, xy, 64);
        nSize = 65;
    }
    Set(buf, buf + nSize);
    return true;
}

bool CPubKey::RecoverCompactWithLibraryForTests(const uint256& hash, const std::vector<unsigned char>& vchSig)
{
    if (vchSig.size() != 65) return false;
    const int nV = vchSig[0];
    const int recid = (nV - 27) & ~4;
    if (recid < 0 || recid >= 3) return false;
    const bool fComp = ((nV - 27) & 4) != 0;

    BNPtr r(BN_bin2bn(&vchSig[1], 32, NULL));
    BNPtr s(BN_bin2bn(&vchSig[33], 32, NULL));
    ECPointPtr Q(EC_POINT_new(Curve().group));
    if (!r || !s || !Q) return false;
    if (RecoverPubKeyPoint(Q.get(), r.get(), s.get(), hash.begin(), recid, false) != 1) return false;
    // A crafted signature can make the sum the point at infinity, which is no key.
    if (EC_POINT_is_at_infinity(Curve().group, Q.get())) return false;
    *this = PointToPubKey(Q.get(), fComp);
    return true;
}

bool ECC_InitSanityCheck()
{
    EC_KEY* pkey = EC_KEY_new_by_curve_name(NID_secp256k1);
    if (pkey == NULL) return false;
    EC_KEY_free(pkey);
    return true;
}

bool ReserealizeSignature(std::vector<unsigned char>& vchSig)
{
    if (vchSig.empty() || vchSig.size() > LONG_MAX) return false;
    const unsigned char* pos = vchSig.data();
    ECDSASigPtr sig(d2i_ECDSA_SIG(NULL, &pos, (long)vchSig.size()));
    if (!sig) return false;
    const int nSize = i2d_ECDSA_SIG(sig.get(), NULL);
    if (nSize <= 0) return false;
    vchSig.resize(nSize);
    unsigned char* out = vchSig.data();
    i2d_ECDSA_SIG(sig.get(), &out);
    return true;
}
