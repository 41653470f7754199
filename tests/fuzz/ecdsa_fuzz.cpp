// Fuzz target: CPubKey::Verify and RecoverCompact, on our curve arithmetic,
// against the library's own verification and recovery on the same key, hash
// and signature bytes; every answer (and every recovered key) must be equal.
//
// Input: a flags byte, the 32-byte hash, the key material, the signature material.
//   flags & 3  the key: 0 raw bytes (65 with flags & 4, else 33); 1 a
//              compressed key of the 32 bytes x; 2 the point at x (when there
//              is one) uncompressed, or hybrid with flags & 4; 3 u * G of a
//              32-byte u in the form (flags >> 2) & 3 (compressed,
//              uncompressed, hybrid)
//   flags & 16 the signature is the DER of two 32-byte numbers r and s, else
//              the remaining bytes as they stand
//   flags & 32 with 16 and a key that is a point: r and s are turned into a
//              valid signature of that key (the hash changes to fit), and with
//              flags & 64 one bit of r, s or the hash chosen by the next byte
//              is flipped
// The compact signature for recovery is a header from the hash's first byte,
// then r and s (the first 64 signature bytes when they are raw).
#include "common/fuzz.h"

#include "script/key.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Reader {
    const uint8_t* p;
    size_t n;
    // The next k bytes, zeros past the end.
    Bytes Take(size_t k)
    {
        Bytes out(k, 0);
        const size_t m = std::min(k, n);
        if (m) std::memcpy(out.data(), p, m);
        p += m;
        n -= m;
        return out;
    }
    Bytes Rest() { return Take(n); }
};

struct Curve {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_secp256k1);
    BN_CTX* ctx = BN_CTX_new();
    const BIGNUM* n = EC_GROUP_get0_order(group);
};

const Curve& C()
{
    static const Curve c;
    return c;
}

CPubKey Encode(const EC_POINT* pt, int form)
{
    unsigned char buf[65];
    const size_t len = EC_POINT_point2oct(C().group, pt, form == 0 ? POINT_CONVERSION_COMPRESSED
                                                                    : POINT_CONVERSION_UNCOMPRESSED,
                                          buf, sizeof(buf), C().ctx);
    if (len != 33 && len != 65) return CPubKey();
    if (form == 2) buf[0] = 6 | (buf[64] & 1);
    return CPubKey(buf, buf + len);
}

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

// r = x(u1 G + u2 Q) mod n, s = r / u2 and e = u1 s: a valid signature of e.
bool Forge(const EC_POINT* q, BIGNUM* r, BIGNUM* s, BIGNUM* e)
{
    const Curve& c = C();
    BIGNUM* u1 = BN_dup(r);
    BIGNUM* u2 = BN_dup(s);
    BIGNUM* inv = BN_new();
    EC_POINT* R = EC_POINT_new(c.group);
    bool ok = BN_nnmod(u1, u1, c.n, c.ctx) && BN_nnmod(u2, u2, c.n, c.ctx) && !BN_is_zero(u2) &&
              EC_POINT_mul(c.group, R, u1, q, u2, c.ctx) && !EC_POINT_is_at_infinity(c.group, R) &&
              EC_POINT_get_affine_coordinates(c.group, R, r, nullptr, c.ctx) && BN_nnmod(r, r, c.n, c.ctx) &&
              !BN_is_zero(r) && BN_mod_inverse(inv, u2, c.n, c.ctx) && BN_mod_mul(s, r, inv, c.n, c.ctx) &&
              BN_mod_mul(e, u1, s, c.n, c.ctx);
    EC_POINT_free(R);
    BN_free(inv);
    BN_free(u1);
    BN_free(u2);
    return ok;
}

void Flip(BIGNUM* b, int bit)
{
    if (BN_is_bit_set(b, bit))
        BN_clear_bit(b, bit);
    else
        BN_set_bit(b, bit);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Curve& c = C();
    Reader in{data, size};
    const int flags = in.Take(1)[0];
    const Bytes hashBytes = in.Take(32);

    CPubKey key;
    EC_POINT* point = EC_POINT_new(c.group);
    bool fPoint = false;
    switch (flags & 3) {
    case 0: {
        const Bytes raw = in.Take(flags & 4 ? 65 : 33);
        key = CPubKey(raw);
        break;
    }
    case 1: {
        Bytes raw = in.Take(32);
        raw.insert(raw.begin(), (unsigned char)(2 | ((flags >> 2) & 1)));
        key = CPubKey(raw);
        break;
    }
    case 2: {
        const Bytes xb = in.Take(32);
        BIGNUM* x = BN_bin2bn(xb.data(), 32, nullptr);
        fPoint = EC_POINT_set_compressed_coordinates(c.group, point, x, 0, c.ctx) == 1;
        key = fPoint ? Encode(point, flags & 4 ? 2 : 1) : CPubKey();
        BN_free(x);
        break;
    }
    default: {
        const Bytes ub = in.Take(32);
        BIGNUM* u = BN_bin2bn(ub.data(), 32, nullptr);
        fPoint = EC_POINT_mul(c.group, point, u, nullptr, nullptr, c.ctx) == 1 &&
                 !EC_POINT_is_at_infinity(c.group, point);
        key = fPoint ? Encode(point, ((flags >> 2) & 3) % 3) : CPubKey();
        BN_free(u);
        break;
    }
    }

    uint256 hash;
    std::memcpy(hash.begin(), hashBytes.data(), 32);
    Bytes sig, rs;
    if (flags & 16) {
        rs = in.Take(64);
        BIGNUM* r = BN_bin2bn(rs.data(), 32, nullptr);
        BIGNUM* s = BN_bin2bn(rs.data() + 32, 32, nullptr);
        BIGNUM* e = BN_new();
        if ((flags & 32) && fPoint && Forge(point, r, s, e)) {
            if (flags & 64) {
                const int choice = in.Take(1)[0];
                Flip(choice < 86 ? r : choice < 171 ? s : e, in.Take(1)[0]);
            }
            BN_bn2binpad(e, hash.begin(), 32);
            BN_bn2binpad(r, rs.data(), 32);
            BN_bn2binpad(s, rs.data() + 32, 32);
        }
        sig = Der(r, s);
        BN_free(r);
        BN_free(s);
        BN_free(e);
    } else {
        sig = in.Rest();
        rs = sig;
        rs.resize(64, 0);
    }
    EC_POINT_free(point);

    FUZZ_ASSERT(key.Verify(hash, sig) == key.VerifyWithLibraryForTests(hash, sig));

    Bytes compact(65);
    compact[0] = (unsigned char)(26 + (hashBytes[0] % 10));
    std::memcpy(&compact[1], rs.data(), 64);
    CPubKey ours = key, lib = key;
    FUZZ_ASSERT(ours.RecoverCompact(hash, compact) == lib.RecoverCompactWithLibraryForTests(hash, compact));
    FUZZ_ASSERT(ours == lib);
    return 0;
}
