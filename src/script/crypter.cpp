// The master-key cipher and the encrypted key store.
#include "script/crypter.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

const int AES_BLOCK_BYTES = 16;

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Empties a buffer of key material. clear() alone would leave the bytes in the
// vector's spare capacity until it is freed; this wipes them now.
void WipeKeyingMaterial(CKeyingMaterial& v)
{
    if (!v.empty())
        OPENSSL_cleanse(v.data(), v.size());
    v.clear();
}

// Decrypts a stored secret into key, with the compression of its public key.
// False, key untouched, when it does not decrypt to 32 bytes; false with key
// invalid when the bytes are outside the curve's range.
bool DecryptKey(const CKeyingMaterial& vMasterKey, const CPubKey& vchPubKey,
                const std::vector<unsigned char>& vchCryptedSecret, CKey& key)
{
    CKeyingMaterial vchSecret;
    if (!DecryptSecret(vMasterKey, vchCryptedSecret, vchPubKey.GetHash(), vchSecret))
        return false;
    if (vchSecret.size() != 32)
        return false;
    key.Set(vchSecret.begin(), vchSecret.end(), vchPubKey.IsCompressed());
    return key.IsValid();
}

} // namespace

CCrypter::CCrypter() : fKeySet(false)
{
    std::memset(chKey, 0, sizeof(chKey));
    std::memset(chIV, 0, sizeof(chIV));
    // The arrays are wiped in the destructor but could reach swap while set.
    LockObject(chKey);
    LockObject(chIV);
}

CCrypter::~CCrypter()
{
    // UnlockObject wipes each array before releasing its pages.
    UnlockObject(chKey);
    UnlockObject(chIV);
}

void CCrypter::CleanKey()
{
    OPENSSL_cleanse(chKey, sizeof(chKey));
    OPENSSL_cleanse(chIV, sizeof(chIV));
    fKeySet = false;
}

bool CCrypter::SetKeyFromPassphrase(const SecureString& strKeyData, const std::vector<unsigned char>& chSalt,
                                    unsigned int nRounds, unsigned int nDerivationMethod)
{
    if (nRounds < 1 || chSalt.size() != WALLET_CRYPTO_SALT_SIZE)
        return false;

    // A crypter whose key was wiped must not go on encrypting with the zeros,
    // so every failure below also drops fKeySet.
    if (nDerivationMethod != 0) {
        CleanKey();
        return false;
    }

    int i = EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha512(), chSalt.data(),
                           reinterpret_cast<const unsigned char*>(strKeyData.data()),
                           static_cast<int>(strKeyData.size()), static_cast<int>(nRounds), chKey, chIV);
    if (i != static_cast<int>(WALLET_CRYPTO_KEY_SIZE)) {
        CleanKey();
        return false;
    }

    fKeySet = true;
    return true;
}

bool CCrypter::SetKey(const CKeyingMaterial& chNewKey, const std::vector<unsigned char>& chNewIV)
{
    if (chNewKey.size() != WALLET_CRYPTO_KEY_SIZE || chNewIV.size() != WALLET_CRYPTO_KEY_SIZE)
        return false;

    std::memcpy(chKey, chNewKey.data(), WALLET_CRYPTO_KEY_SIZE);
    std::memcpy(chIV, chNewIV.data(), WALLET_CRYPTO_KEY_SIZE);
    fKeySet = true;
    return true;
}

bool CCrypter::Encrypt(const CKeyingMaterial& vchPlaintext, std::vector<unsigned char>& vchCiphertext) const
{
    if (!fKeySet)
        return false;

    // At most one block of padding is added.
    const int nLen = static_cast<int>(vchPlaintext.size());
    int nCLen = nLen + AES_BLOCK_BYTES;
    int nFLen = 0;
    vchCiphertext.assign(nCLen, 0);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return false;
    bool fOk = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, chKey, chIV) == 1 &&
               EVP_EncryptUpdate(ctx.get(), vchCiphertext.data(), &nCLen, vchPlaintext.data(), nLen) == 1 &&
               EVP_EncryptFinal_ex(ctx.get(), vchCiphertext.data() + nCLen, &nFLen) == 1;
    if (!fOk)
        return false;

    vchCiphertext.resize(nCLen + nFLen);
    return true;
}

bool CCrypter::Decrypt(const std::vector<unsigned char>& vchCiphertext, CKeyingMaterial& vchPlaintext) const
{
    if (!fKeySet)
        return false;

    // The library asks for one block of room beyond the input.
    const int nLen = static_cast<int>(vchCiphertext.size());
    int nPLen = 0;
    int nFLen = 0;
    WipeKeyingMaterial(vchPlaintext);
    vchPlaintext.resize(nLen + AES_BLOCK_BYTES, 0);

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    bool fOk = ctx &&
               EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, chKey, chIV) == 1 &&
               EVP_DecryptUpdate(ctx.get(), vchPlaintext.data(), &nPLen, vchCiphertext.data(), nLen) == 1 &&
               EVP_DecryptFinal_ex(ctx.get(), vchPlaintext.data() + nPLen, &nFLen) == 1;
    if (!fOk) {
        // Under the right key with a damaged last block, the bytes decrypted so
        // far are the real secret: leave none of them behind.
        WipeKeyingMaterial(vchPlaintext);
        return false;
    }

    // Shrinking keeps the cut-off bytes in spare capacity: wipe them first.
    OPENSSL_cleanse(vchPlaintext.data() + nPLen + nFLen, vchPlaintext.size() - (nPLen + nFLen));
    vchPlaintext.resize(nPLen + nFLen);
    return true;
}

bool EncryptSecret(const CKeyingMaterial& vMasterKey, const CKeyingMaterial& vchPlaintext, const uint256& nIV,
                   std::vector<unsigned char>& vchCiphertext)
{
    CCrypter cKeyCrypter;
    std::vector<unsigned char> chIV(nIV.begin(), nIV.end());
    if (!cKeyCrypter.SetKey(vMasterKey, chIV))
        return false;
    return cKeyCrypter.Encrypt(vchPlaintext, vchCiphertext);
}

bool DecryptSecret(const CKeyingMaterial& vMasterKey, const std::vector<unsigned char>& vchCiphertext,
                   const uint256& nIV, CKeyingMaterial& vchPlaintext)
{
    CCrypter cKeyCrypter;
    std::vector<unsigned char> chIV(nIV.begin(), nIV.end());
    if (!cKeyCrypter.SetKey(vMasterKey, chIV))
        return false;
    return cKeyCrypter.Decrypt(vchCiphertext, vchPlaintext);
}

CCryptoKeyStore::CCryptoKeyStore() : fUseCrypto(false) {}

bool CCryptoKeyStore::SetCrypted()
{
    LOCK(cs_KeyStore);
    if (fUseCrypto)
        return true;
    if (!mapKeys.empty())
        return false;
    fUseCrypto = true;
    return true;
}

bool CCryptoKeyStore::IsLocked() const
{
    if (!IsCrypted())
        return false;
    LOCK(cs_KeyStore);
    return vMasterKey.empty();
}

bool CCryptoKeyStore::Lock()
{
    if (!SetCrypted())
        return false;

    {
        LOCK(cs_KeyStore);
        WipeKeyingMaterial(vMasterKey);
    }

    NotifyStatusChanged(this);
    return true;
}

void CCryptoKeyStore::RemoveKey(const CKeyID& keyID)
{
    LOCK(cs_KeyStore);
    mapKeys.erase(keyID);
    mapCryptedKeys.erase(keyID);
}

bool CCryptoKeyStore::Unlock(const CKeyingMaterial& vMasterKeyIn)
{
    // Any other size would report the store unlocked while it can neither
    // decrypt nor encrypt a key (an empty one would even leave it locked).
    if (vMasterKeyIn.size() != WALLET_CRYPTO_KEY_SIZE)
        return false;

    {
        LOCK(cs_KeyStore);
        if (!SetCrypted())
            return false;

        // One key proves the master key; checking them all would cost a point
        // multiplication per key at every unlock.
        auto mi = mapCryptedKeys.begin();
        if (mi != mapCryptedKeys.end()) {
            const CPubKey& vchPubKey = mi->second.first;
            CKey key;
            if (!DecryptKey(vMasterKeyIn, vchPubKey, mi->second.second, key) || key.GetPubKey() != vchPubKey)
                return false;
        }
        vMasterKey = vMasterKeyIn;
    }

    NotifyStatusChanged(this);
    return true;
}

bool CCryptoKeyStore::AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    LOCK(cs_KeyStore);
    if (!SetCrypted())
        return false;

    mapCryptedKeys[vchPubKey.GetID()] = std::make_pair(vchPubKey, vchCryptedSecret);
    return true;
}

bool CCryptoKeyStore::AddKeyPubKey(const CKey& key, const CPubKey& pubkey)
{
    std::vector<unsigned char> vchCryptedSecret;
    {
        LOCK(cs_KeyStore);
        if (!IsCrypted())
            return CBasicKeyStore::AddKeyPubKey(key, pubkey);

        if (IsLocked())
            return false;

        CKeyingMaterial vchSecret(key.begin(), key.end());
        if (!EncryptSecret(vMasterKey, vchSecret, pubkey.GetHash(), vchCryptedSecret))
            return false;
    }
    // Outside cs_KeyStore: the wallet's AddCryptedKey takes cs_wallet, which
    // comes before cs_KeyStore in the lock order.
    return AddCryptedKey(pubkey, vchCryptedSecret);
}

bool CCryptoKeyStore::HaveKey(const CKeyID& address) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::HaveKey(address);
    return mapCryptedKeys.count(address) > 0;
}

bool CCryptoKeyStore::GetKey(const CKeyID& address, CKey& keyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CBasicKeyStore::GetKey(address, keyOut);

    auto mi = mapCryptedKeys.find(address);
    if (mi == mapCryptedKeys.end())
        return false;

    // A secret outside the curve's range makes no key; reporting success with
    // it would stop the caller on its first use of the key.
    return DecryptKey(vMasterKey, mi->second.first, mi->second.second, keyOut);
}

bool CCryptoKeyStore::GetPubKey(const CKeyID& address, CPubKey& vchPubKeyOut) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted())
        return CKeyStore::GetPubKey(address, vchPubKeyOut);

    auto mi = mapCryptedKeys.find(address);
    if (mi == mapCryptedKeys.end())
        return false;
    vchPubKeyOut = mi->second.first;
    return true;
}

void CCryptoKeyStore::GetKeys(std::set<CKeyID>& setAddress) const
{
    LOCK(cs_KeyStore);
    if (!IsCrypted()) {
        CBasicKeyStore::GetKeys(setAddress);
        return;
    }
    setAddress.clear();
    for (const auto& entry : mapCryptedKeys)
        setAddress.insert(entry.first);
}

bool CCryptoKeyStore::EncryptKeys(const CKeyingMaterial& vMasterKeyIn)
{
    LOCK(cs_KeyStore);
    if (!mapCryptedKeys.empty() || IsCrypted())
        return false;

    fUseCrypto = true;
    for (const auto& entry : mapKeys) {
        const CKey& key = entry.second;
        CPubKey vchPubKey = key.GetPubKey();
        CKeyingMaterial vchSecret(key.begin(), key.end());
        std::vector<unsigned char> vchCryptedSecret;
        if (!EncryptSecret(vMasterKeyIn, vchSecret, vchPubKey.GetHash(), vchCryptedSecret))
            return false;
        if (!AddCryptedKey(vchPubKey, vchCryptedSecret))
            return false;
    }
    mapKeys.clear();
    return true;
}
