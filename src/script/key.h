// secp256k1 keys: private keys in locked memory (CKey), public keys (CPubKey),
// key identifiers, ECDSA signatures in DER and 65-byte compact form, DER private keys.
#ifndef ZELVO_SCRIPT_KEY_H
#define ZELVO_SCRIPT_KEY_H

#include "util/allocators.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

// A private key in the DER ECPrivateKey form of SEC 1 with the curve's parameters
// written out in full: version 1, the 32-byte secret, the explicit parameters (the
// base point in the key's own compression) and the public point. 279 bytes for an
// uncompressed and 214 for a compressed key. This is the form the wallet stores.
typedef std::vector<unsigned char, secure_allocator<unsigned char>> CPrivKey;

// Identifier of a public key: Hash160 of its bytes. Keys the key stores' maps and
// is the payload of key-hash addresses.
class CKeyID : public uint160
{
public:
    CKeyID() = default;
    CKeyID(const uint160& in) : uint160(in) {}
};

// Compares two big-endian numbers of any byte lengths: -1, 0 or 1. Leading zero
// bytes do not count, so 00 00 05 equals 05.
int CompareBigEndian(const unsigned char* c1, size_t c1len, const unsigned char* c2, size_t c2len);

// A public key: the serialized curve point, 33 bytes (compressed, first byte 0x02
// or 0x03) or 65 bytes (uncompressed 0x04, hybrid 0x06/0x07). Any other first
// byte makes the key invalid; an invalid key holds 0xFF as its first byte.
class CPubKey
{
public:
    // An invalid key.
    CPubKey() { Invalidate(); }

    // Copies the bytes when the range is exactly as long as its first byte says
    // (33 or 65); anything else, an empty range included, makes the key invalid.
    template <typename T>
    void Set(const T pbegin, const T pend)
    {
        const auto len = std::distance(pbegin, pend);
        if (len > 0 && GetLen(static_cast<unsigned char>(*pbegin)) == static_cast<unsigned int>(len))
            std::copy(pbegin, pend, vch);
        else
            Invalidate();
    }
    template <typename T>
    CPubKey(const T pbegin, const T pend)
    {
        Set(pbegin, pend);
    }
    explicit CPubKey(const std::vector<unsigned char>& vchIn) { Set(vchIn.begin(), vchIn.end()); }

    // The length the first byte gives: 33, 65 or 0 for an invalid key.
    unsigned int size() const { return GetLen(vch[0]); }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }
    const unsigned char& operator[](unsigned int pos) const { return vch[pos]; }

    // Equal first bytes and equal bytes over the length that first byte gives;
    // two keys with the same invalid first byte are equal.
    friend bool operator==(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) == 0;
    }
    friend bool operator!=(const CPubKey& a, const CPubKey& b) { return !(a == b); }
    // The order of sets and maps of keys: first byte, then the bytes (unsigned)
    // over the length that first byte gives.
    friend bool operator<(const CPubKey& a, const CPubKey& b)
    {
        return a.vch[0] < b.vch[0] || (a.vch[0] == b.vch[0] && std::memcmp(a.vch, b.vch, a.size()) < 0);
    }

    // Serialized as a CompactSize length and the key's bytes. A stored length of
    // at most 65 is read into the key, which is valid only when that length is
    // the one its first byte gives; a longer length is consumed and dropped and
    // leaves the key invalid. Stream failures throw as the stream does.
    unsigned int GetSerializeSize(int nType, int nVersion) const
    {
        const unsigned int len = size();
        return len + GetSizeOfCompactSize(len);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        const unsigned int len = size();
        WriteCompactSize(s, len);
        s.write(reinterpret_cast<const char*>(vch), len);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion)
    {
        uint64_t len = ReadCompactSize(s);
        if (len <= sizeof(vch)) {
            s.read(reinterpret_cast<char*>(vch), len);
            // A length that disagrees with the first byte would leave stale bytes
            // inside the key; such a record is no key.
            if (GetLen(vch[0]) != len) Invalidate();
        } else {
            char dummy[256];
            while (len > 0) {
                const size_t n = std::min<uint64_t>(len, sizeof(dummy));
                s.read(dummy, n);
                len -= n;
            }
            Invalidate();
        }
    }

    // Hash160 of the key's bytes (of zero bytes for an invalid key).
    CKeyID GetID() const { return CKeyID(Hash160(vch, vch + size())); }
    // Double SHA-256 of the key's bytes; the encrypted key store takes its IVs from it.
    uint256 GetHash() const { return Hash(vch, vch + size()); }

    // The first byte gives a length (the bytes need not be a curve point).
    bool IsValid() const { return size() > 0; }
    // The bytes decode to a point on the curve.
    bool IsFullyValid() const;
    bool IsCompressed() const { return size() == 33; }

    // Checks a DER signature of the 32-byte hash against this key. The encoding
    // must be strict DER as the library decodes it; a high S is accepted. False
    // for an invalid key, bytes that are no curve point or a signature that does
    // not verify.
    bool Verify(const uint256& hash, const std::vector<unsigned char>& vchSig) const;

    // Replaces this key by the one that a 65-byte compact signature of the hash
    // yields: header 27-29 gives an uncompressed key, 31-33 a compressed one
    // (recovery id 0-2). Returns false and leaves the key unchanged for another
    // size or header, or a signature from which no key can be recovered.
    bool RecoverCompact(const uint256& hash, const std::vector<unsigned char>& vchSig);

    // The same two answers from the library's generic curve code alone, which
    // Verify and RecoverCompact must always equal. Nothing in the node calls
    // them: they serve the differential tests, the fuzz target and the benchmarks.
    bool VerifyWithLibraryForTests(const uint256& hash, const std::vector<unsigned char>& vchSig) const;
    bool RecoverCompactWithLibraryForTests(const uint256& hash, const std::vector<unsigned char>& vchSig);

    // Makes Verify answer through the library's path in every thread, so that
    // a benchmark can run the same block import with either arithmetic.
    static void UseLibraryVerifyForTests(bool fLibrary);

private:
    unsigned char vch[65];

    static unsigned int GetLen(unsigned char chHeader)
    {
        if (chHeader == 2 || chHeader == 3) return 33;
        if (chHeader == 4 || chHeader == 6 || chHeader == 7) return 65;
        return 0;
    }
    void Invalidate() { vch[0] = 0xFF; }
};

// A private key: a 32-byte big-endian secret between 1 and n - 1 (n the order of
// the group), and whether its public key is written compressed. The secret lives
// in a page-locked array that is wiped when the key is destroyed. A new key is
// invalid until MakeNewKey, Set, SetPrivKey or Load succeeds.
class CKey
{
public:
    CKey() : fValid(false), fCompressed(false)
    {
        std::memset(vch, 0, sizeof(vch));
        LockObject(vch);
    }
    CKey(const CKey& other) : fValid(other.fValid), fCompressed(other.fCompressed)
    {
        LockObject(vch);
        std::memcpy(vch, other.vch, sizeof(vch));
    }
    CKey& operator=(const CKey& other)
    {
        if (this != &other) {
            fValid = other.fValid;
            fCompressed = other.fCompressed;
            std::memcpy(vch, other.vch, sizeof(vch));
        }
        return *this;
    }
    ~CKey() { UnlockObject(vch); }

    // Whether 32 big-endian bytes lie in the range 1 to n - 1.
    static bool Check(const unsigned char* vch);

    // Takes exactly 32 bytes that pass Check; anything else leaves the key invalid.
    template <typename T>
    void Set(const T pbegin, const T pend, bool fCompressedIn)
    {
        if (std::distance(pbegin, pend) != 32 || !Check(&pbegin[0])) {
            fValid = false;
            return;
        }
        std::memcpy(vch, &pbegin[0], 32);
        fValid = true;
        fCompressed = fCompressedIn;
    }

    bool IsValid() const { return fValid; }
    bool IsCompressed() const { return fCompressed; }
    unsigned int size() const { return fValid ? 32 : 0; }
    const unsigned char* begin() const { return vch; }
    const unsigned char* end() const { return vch + size(); }

    // A fresh secret from the cryptographic generator (drawn again until it
    // passes Check). A failed draw stops the program.
    void MakeNewKey(bool fCompressed);

    // Loads a DER private key on secp256k1 that passes the library's key check.
    // Returns false and leaves the key as it was for bad DER, another curve, a
    // failed check or a number outside 1 to n - 1.
    bool SetPrivKey(const CPrivKey& vchPrivKey, bool fCompressed);

    // Loads a stored key: as SetPrivKey, but the compression comes from the
    // stored public key, and with fSkipCheck the key check is left out (the
    // number must still lie in 1 to n - 1). Without fSkipCheck, returns
    // whether the key's public key equals vchPubKey; the key is loaded (valid)
    // even when they differ. The check and the comparison share one
    // derivation of the public point.
    bool Load(const CPrivKey& vchPrivKey, const CPubKey& vchPubKey, bool fSkipCheck);
    // The same answer and key as Load, with every DER read by the library's
    // decoder (Load reads our own layout itself). For the differential tests.
    bool LoadWithLibraryForTests(const CPrivKey& vchPrivKey, const CPubKey& vchPubKey, bool fSkipCheck);

    // The DER form (see CPrivKey). The key must be valid (the program stops otherwise).
    CPrivKey GetPrivKey() const;
    // The same bytes from the key's public key, which the caller already has
    // (it must be GetPubKey()): the public point is not derived again.
    CPrivKey GetPrivKey(const CPubKey& pubkey) const;

    // The public key of the secret, compressed when IsCompressed. The key must be
    // valid (the program stops otherwise).
    CPubKey GetPubKey() const;

    // DER signature of the 32-byte hash with a fresh random nonce and S in the
    // lower half of the group order. False for an invalid key or a library failure.
    bool Sign(const uint256& hash, std::vector<unsigned char>& vchSig) const;

    // 65-byte compact signature: header 27 + recovery id (+ 4 for a compressed
    // key), then r and s as 32 bytes each, big-endian. S is not normalised.
    // False for an invalid key or a library failure.
    bool SignCompact(const uint256& hash, std::vector<unsigned char>& vchSig) const;

private:
    bool fValid;
    bool fCompressed;
    unsigned char vch[32];

    // With fCheck and pubkeyDerived, the key check is made by deriving the
    // public point from the number and comparing it with the DER's, and the
    // derived key is returned there. A DER of our own layout (GetPrivKey) is
    // read here, without the library's decoder, unless the library's full key
    // check is asked for (fCheck without pubkeyDerived).
    bool LoadDER(const CPrivKey& vchPrivKey, bool fCheck, bool fCompressedIn, CPubKey* pubkeyDerived = nullptr);
    // The same through the library's DER decoder, for any DER.
    bool LoadDERWithLibrary(const CPrivKey& vchPrivKey, bool fCheck, bool fCompressedIn,
                            CPubKey* pubkeyDerived = nullptr);
};

// True when an EC key on secp256k1 can be created; start-up stops otherwise.
bool ECC_InitSanityCheck();

// Rewrites a DER signature into the library's own encoding of the same (r, s).
// False, with the vector unchanged, when it is empty or does not decode.
bool ReserealizeSignature(std::vector<unsigned char>& vchSig);

#endif // ZELVO_SCRIPT_KEY_H
