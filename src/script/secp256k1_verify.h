// Our own arithmetic on secp256k1 for public data only: ECDSA verification and
// public-key recovery, answering exactly as the library's generic code does.
// No secret may pass through it: nothing here runs in constant time.
#ifndef ZELVO_SCRIPT_SECP256K1_VERIFY_H
#define ZELVO_SCRIPT_SECP256K1_VERIFY_H

#include <cstddef>

namespace secp256k1 {

// Whether (r, s) is an ECDSA signature of the 32-byte hash under the public key
// (x, y). All numbers are 32 bytes, big-endian. The key must be an affine point
// on the curve with coordinates below p, as the library's point decoding leaves
// it (the caller decodes; nothing here checks that). False for r or s equal to
// 0 or at least n, and for a sum u1 * G + u2 * P at infinity; otherwise whether
// the x of that sum, taken mod n, equals r. The hash is read as a number, not
// reduced first.
bool Verify(const unsigned char* x, const unsigned char* y, const unsigned char* r, const unsigned char* s,
            const unsigned char* hash);

// Public-key recovery from a compact signature (r, s) of the hash with recovery
// id recid (0 to 3): the candidate point R has x = r + (recid / 2) * n and the
// parity of its y is recid % 2; the key is r^-1 * (s * R - e * G). False when
// that x is not below p or is no point's x, when r is 0 mod n, or when the key
// would be the point at infinity; otherwise writes its affine x and y (32 bytes
// each, big-endian). s may be any 256-bit number (it is taken mod n), as may r.
bool Recover(const unsigned char* hash, const unsigned char* r, const unsigned char* s, int recid,
             unsigned char* xOut, unsigned char* yOut);

// A public key's point from its encoding, as the library's point decoding
// (o2i_ECPublicKey) reads it: 33 bytes of 02 or 03 and x, where x is below p
// and x^3 + 7 has a square root (the one of the parity the first byte names);
// 65 bytes of 04, 06 or 07 and x and y, both below p, on the curve, and for 06
// and 07 with y even and odd. False for everything else; otherwise writes the
// affine x and y (32 bytes each, big-endian).
bool DecodePoint(const unsigned char* in, size_t len, unsigned char* xOut, unsigned char* yOut);

// k * G for a 32-byte big-endian k (taken mod n): false for a multiple of n
// (the point at infinity), else the affine x and y. For known-answer tests.
bool MultiplyGenerator(const unsigned char* k, unsigned char* xOut, unsigned char* yOut);

} // namespace secp256k1

#endif // ZELVO_SCRIPT_SECP256K1_VERIFY_H
