// The master-key cipher (AES-256-CBC under a key derived from the passphrase or
// under the master key) and the key store that keeps every secret encrypted.
#ifndef ZELVO_SCRIPT_CRYPTER_H
#define ZELVO_SCRIPT_CRYPTER_H

#include "script/keystore.h"
#include "util/allocators.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <map>
#include <set>
#include <utility>
#include <vector>

// Sizes of an AES-256 key (and of the IV buffer) and of a derivation salt.
static const unsigned int WALLET_CRYPTO_KEY_SIZE = 32;
static const unsigned int WALLET_CRYPTO_SALT_SIZE = 8;

// Key material: master keys and decrypted secrets. Page-locked, wiped before release.
typedef std::vector<unsigned char, secure_allocator<unsigned char>> CKeyingMaterial;

// The stored form of a master key: the master key encrypted under a key derived
// from the user's passphrase, and how to derive that key. One wallet may hold
// several, under numeric identifiers.
//
// Serialized: vchCryptedKey, vchSalt (CompactSize length and bytes), then
// nDerivationMethod and nDeriveIterations (4 bytes little-endian each), then
// vchOtherDerivationParameters (CompactSize length and bytes).
class CMasterKey
{
public:
    // The master key encrypted with CCrypter::Encrypt (48 bytes for 32).
    std::vector<unsigned char> vchCryptedKey;
    // Salt of the derivation; only an 8-byte salt can be used.
    std::vector<unsigned char> vchSalt;
    // 0: EVP_BytesToKey with SHA-512. No other method exists.
    unsigned int nDerivationMethod;
    // SHA-512 rounds of the derivation.
    unsigned int nDeriveIterations;
    // Reserved for other derivation methods; kept and written back, never read.
    std::vector<unsigned char> vchOtherDerivationParameters;

    CMasterKey() : nDerivationMethod(0), nDeriveIterations(25000) {}

    IMPLEMENT_SERIALIZE(
        READWRITE(vchCryptedKey);
        READWRITE(vchSalt);
        READWRITE(nDerivationMethod);
        READWRITE(nDeriveIterations);
        READWRITE(vchOtherDerivationParameters);
    )
};

// One AES-256-CBC key and its IV. Both arrays are page-locked for the object's
// whole life and wiped by CleanKey and on destruction. Not copyable, so that no
// unlocked copy of a key can come about. Any thread; one object is not shared.
class CCrypter
{
private:
    unsigned char chKey[WALLET_CRYPTO_KEY_SIZE];  // the AES-256 key
    unsigned char chIV[WALLET_CRYPTO_KEY_SIZE];   // the IV; CBC uses its first 16 bytes
    bool fKeySet;                                 // a key has been set

public:
    CCrypter();
    ~CCrypter();
    CCrypter(const CCrypter&) = delete;
    CCrypter& operator=(const CCrypter&) = delete;

    // Derives key and IV from the passphrase. Method 0: D = SHA-512(passphrase
    // bytes || salt), then D = SHA-512(D) another nRounds - 1 times; the key is
    // D[0..32), the IV D[32..48) (OpenSSL's EVP_BytesToKey for AES-256-CBC).
    // Returns false with nothing changed for nRounds 0 or a salt that is not
    // exactly 8 bytes; false with the key wiped and unset for any other method
    // or a failing library step.
    bool SetKeyFromPassphrase(const SecureString& strKeyData, const std::vector<unsigned char>& chSalt,
                              unsigned int nRounds, unsigned int nDerivationMethod);

    // Takes a 32-byte key and a 32-byte IV buffer; any other size: false, nothing changed.
    bool SetKey(const CKeyingMaterial& chNewKey, const std::vector<unsigned char>& chNewIV);

    // AES-256-CBC with PKCS#7 padding: the ciphertext is the plaintext length
    // rounded up to the next multiple of 16, a whole block more when it already
    // is one (0 bytes give 16, 32 give 48). False without a key or when the
    // library fails.
    bool Encrypt(const CKeyingMaterial& vchPlaintext, std::vector<unsigned char>& vchCiphertext) const;

    // The inverse of Encrypt. False without a key, for a ciphertext that is not
    // a whole number of blocks, or when the padding does not check out (the
    // usual result of a wrong key); the output is then left empty.
    bool Decrypt(const std::vector<unsigned char>& vchCiphertext, CKeyingMaterial& vchPlaintext) const;

    // Wipes key and IV; the crypter has no key afterwards.
    void CleanKey();
};

// Encrypts a secret under a 32-byte master key with the IV's first 16 bytes as
// the CBC IV. Every caller passes CPubKey::GetHash of the key's public key as
// the IV. False for a master key of another size.
bool EncryptSecret(const CKeyingMaterial& vMasterKey, const CKeyingMaterial& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext);

// The inverse of EncryptSecret; false as CCrypter::Decrypt is, or for a master
// key that is not 32 bytes (so a locked store, whose master key is empty, fails).
bool DecryptSecret(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CKeyingMaterial& vchPlaintext);

// A key store that keeps its private keys encrypted under a master key.
//
//   plain:               IsCrypted() false; keys in mapKeys
//   encrypted, locked:   IsCrypted() true, no master key; keys in mapCryptedKeys
//   encrypted, unlocked: IsCrypted() true, 32-byte master key
//
// EncryptKeys or the first AddCryptedKey turns a plain store encrypted; so do
// SetCrypted, Lock and Unlock on a store without plain keys. Nothing turns it
// back. Public keys stay readable while locked; private keys do not. The
// master key is never written anywhere by the store; the wallet stores it
// encrypted as a CMasterKey. Every map and master-key access holds cs_KeyStore.
class CCryptoKeyStore : public CBasicKeyStore
{
private:
    // Each key's public key and encrypted secret, by the public key's identifier.
    std::map<CKeyID, std::pair<CPubKey, std::vector<unsigned char>>> mapCryptedKeys GUARDED_BY(cs_KeyStore);
    // The master key while unlocked; empty while locked. Wiped when emptied.
    CKeyingMaterial vMasterKey GUARDED_BY(cs_KeyStore);
    // The store is in encrypted mode. Written under cs_KeyStore, read anywhere.
    std::atomic<bool> fUseCrypto;

protected:
    // The wallet drives these three, since it alone keeps the master key's
    // stored form (CMasterKey) in step with the store.

    // Switches to encrypted mode: true when already there or when no plain key
    // is held (and then switched); false when plain keys are held.
    bool SetCrypted();

    // The one-time conversion of a plain store: encrypts every plain key under
    // the given master key and hands it to the virtual AddCryptedKey, then drops
    // the plain keys. False when encrypted keys exist or the store is already
    // encrypted. Neither stores the master key nor raises a signal; the store is
    // left locked. On a failure midway the store stays in encrypted mode with
    // the keys converted so far and every plain key still held: the caller must
    // treat that as fatal.
    bool EncryptKeys(const CKeyingMaterial& vMasterKeyIn);

    // Takes the master key when it opens the store: it must be 32 bytes, and,
    // when encrypted keys are held, decrypt the first of them (lowest
    // identifier) to a valid secret whose public key is the stored one. An
    // encrypted store without keys accepts any 32-byte key. Raises
    // NotifyStatusChanged on success; false with nothing changed and no signal
    // otherwise (a plain store holding plain keys also refuses).
    bool Unlock(const CKeyingMaterial& vMasterKeyIn);

    // Drops the key of the identifier, plain or encrypted, from memory: the
    // wallet's way back when the key's record never reached its file.
    void RemoveKey(const CKeyID& keyID);

public:
    CCryptoKeyStore();

    // Raised with this store after every successful Lock and Unlock, in the
    // calling thread, once cs_KeyStore is released.
    boost::signals2::signal<void(CCryptoKeyStore* wallet)> NotifyStatusChanged;

    bool IsCrypted() const { return fUseCrypto; }
    // False for a plain store; else whether no master key is held.
    bool IsLocked() const;

    // Wipes the master key and raises NotifyStatusChanged. False (no signal)
    // on a store that holds plain keys and so cannot be encrypted.
    bool Lock();

    // Stores an encrypted secret and its public key under vchPubKey.GetID(),
    // replacing any earlier entry; switches the store to encrypted mode first
    // (false when plain keys are held). The wallet overrides it to also write
    // the record to its file; AddKeyPubKey and EncryptKeys reach it through the
    // virtual call and rely only on its result.
    virtual bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);

    // Plain mode: as CBasicKeyStore. Encrypted: false while locked; else
    // encrypts the secret under the master key with pubkey.GetHash() as IV and
    // hands it to AddCryptedKey.
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;

    // Plain mode: as CBasicKeyStore. Encrypted: whether an encrypted key is held
    // (answers while locked).
    bool HaveKey(const CKeyID& address) const override;

    // Plain mode: as CBasicKeyStore. Encrypted: decrypts the key anew (nothing
    // decrypted is cached). False while locked, when the key is not held, or
    // when the decrypted secret is not a usable key (not 32 bytes, or outside
    // the curve's range), so a true result always carries a valid key.
    bool GetKey(const CKeyID& address, CKey& keyOut) const override;

    // Plain mode: as CKeyStore. Encrypted: the stored public key (works while locked).
    bool GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const override;

    // Plain mode: as CBasicKeyStore. Encrypted: the identifiers of the encrypted keys.
    void GetKeys(std::set<CKeyID>& setAddress) const override;
};

#endif // ZELVO_SCRIPT_CRYPTER_H
