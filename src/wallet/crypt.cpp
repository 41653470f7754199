// The wallet's passphrase: encrypting the keys once, unlocking, changing the
// passphrase, and the timing that picks the derivation's round count.
#include "wallet/wallet.h"

#include "util/log.h"
#include "util/random.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The fewest rounds a master key is derived with, however fast the machine.
const unsigned int MIN_DERIVE_ITERATIONS = 25000;

std::function<int64_t()> fnPassphraseClockForTests;

// Milliseconds of a clock that never goes back, so that no measured time is
// negative.
int64_t PassphraseClockMillis()
{
    if (fnPassphraseClockForTests) return fnPassphraseClockForTests();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds one derivation of nRounds takes here; its result is not needed.
double TimeDerivation(const SecureString& strPassphrase, const CMasterKey& kMasterKey, unsigned int nRounds)
{
    CCrypter crypter;
    const int64_t nStart = PassphraseClockMillis();
    crypter.SetKeyFromPassphrase(strPassphrase, kMasterKey.vchSalt, nRounds, kMasterKey.nDerivationMethod);
    return static_cast<double>(PassphraseClockMillis() - nStart);
}

// A double truncated toward zero to 64 bits, of which the low 32 are the count.
unsigned int RoundCount(double r)
{
    return static_cast<unsigned int>(static_cast<uint64_t>(static_cast<int64_t>(r)));
}

// The round count that takes about 100 ms here, from a first estimate
// nRounds measured over t1 ms: one more derivation of nRounds refines it. A
// time of 0 ms (too fast to measure) gives the minimum.
unsigned int RefineRounds(const SecureString& strPassphrase, const CMasterKey& kMasterKey, double t1, double r)
{
    if (t1 <= 0) return MIN_DERIVE_ITERATIONS;
    unsigned int nRounds = RoundCount(r);
    const double t2 = TimeDerivation(strPassphrase, kMasterKey, nRounds);
    if (t2 <= 0) return MIN_DERIVE_ITERATIONS;
    const unsigned int nTimes100 = nRounds * 100u;
    nRounds = RoundCount((nRounds + nTimes100 / t2) / 2);
    return nRounds < MIN_DERIVE_ITERATIONS ? MIN_DERIVE_ITERATIONS : nRounds;
}

// The calibration of a new master key (its salt set): a first derivation of
// the minimum rounds.
unsigned int CalibrateNewRounds(const SecureString& strPassphrase, const CMasterKey& kMasterKey)
{
    const double t1 = TimeDerivation(strPassphrase, kMasterKey, MIN_DERIVE_ITERATIONS);
    return RefineRounds(strPassphrase, kMasterKey, t1, t1 > 0 ? 2500000 / t1 : 0);
}

// The calibration of an existing master key: a first derivation of its
// current rounds.
unsigned int CalibrateChangedRounds(const SecureString& strPassphrase, const CMasterKey& kMasterKey)
{
    const double c = kMasterKey.nDeriveIterations;
    const double t1 = TimeDerivation(strPassphrase, kMasterKey, kMasterKey.nDeriveIterations);
    return RefineRounds(strPassphrase, kMasterKey, t1, t1 > 0 ? c * (100 / t1) : 0);
}

// The master key of kMasterKey decrypted with the passphrase; false when the
// derivation or the decryption fails.
bool DecryptMasterKey(const SecureString& strPassphrase, const CMasterKey& kMasterKey, CKeyingMaterial& vMasterKey)
{
    CCrypter crypter;
    return crypter.SetKeyFromPassphrase(strPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                        kMasterKey.nDerivationMethod) &&
           crypter.Decrypt(kMasterKey.vchCryptedKey, vMasterKey);
}

// vMasterKey encrypted into kMasterKey.vchCryptedKey under the passphrase with
// kMasterKey's salt, rounds and method.
bool EncryptMasterKey(const SecureString& strPassphrase, const CKeyingMaterial& vMasterKey, CMasterKey& kMasterKey)
{
    CCrypter crypter;
    return crypter.SetKeyFromPassphrase(strPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                        kMasterKey.nDerivationMethod) &&
           crypter.Encrypt(vMasterKey, kMasterKey.vchCryptedKey);
}

// Ends the process with status 1 without unwinding or running destructors,
// which would close the database under the open transaction.
[[noreturn]] void StopAtOnce()
{
    std::fflush(nullptr);
    std::_Exit(1);
}

} // namespace

void SetPassphraseClockForTests(std::function<int64_t()> clock)
{
    fnPassphraseClockForTests = std::move(clock);
}

bool CWallet::EncryptWallet(const SecureString& strWalletPassphrase)
{
    if (IsCrypted()) return false;

    CKeyingMaterial vMasterKey(WALLET_CRYPTO_KEY_SIZE);
    RandAddSeed();
    GetRandBytes(vMasterKey.data(), WALLET_CRYPTO_KEY_SIZE);

    CMasterKey kMasterKey;
    RandAddSeed();
    kMasterKey.vchSalt.resize(WALLET_CRYPTO_SALT_SIZE);
    GetRandBytes(kMasterKey.vchSalt.data(), WALLET_CRYPTO_SALT_SIZE);

    kMasterKey.nDeriveIterations = CalibrateNewRounds(strWalletPassphrase, kMasterKey);
    LogPrintf("Encrypting Wallet with an nDeriveIterations of %i\n", kMasterKey.nDeriveIterations);

    if (!EncryptMasterKey(strWalletPassphrase, vMasterKey, kMasterKey)) return false;

    {
        LOCK(cs_wallet);
        // The handle is made first: when the file cannot be opened it throws
        // before anything has changed.
        std::unique_ptr<CWalletDB> pwalletdb;
        if (fFileBacked) pwalletdb = std::make_unique<CWalletDB>(strWalletFile);

        const unsigned int nID = ++nMasterKeyMaxID;
        mapMasterKeys[nID] = kMasterKey;
        if (pwalletdb) {
            // Nothing of the keys has changed yet, so a refusal here can
            // still leave the wallet as it was.
            if (!pwalletdb->TxnBegin() || !pwalletdb->WriteMasterKey(nID, kMasterKey)) {
                pwalletdb->TxnAbort();
                mapMasterKeys.erase(nID);
                --nMasterKeyMaxID;
                return error("EncryptWallet() : cannot begin the transaction or write the master key");
            }
            pwalletdbEncryption = pwalletdb.get();
        }

        if (!EncryptKeys(vMasterKey)) {
            // The transaction holds some keys encrypted and some not; dropping
            // it keeps the file's plain keys, and the process must not go on
            // with a key store that holds both.
            if (pwalletdb) pwalletdb->TxnAbort();
            LogPrintf("EncryptWallet() : encrypting the keys failed; stopping\n");
            StopAtOnce();
        }

        SetMinVersion(FEATURE_WALLETCRYPT, pwalletdbEncryption, true);

        if (pwalletdb) {
            if (!pwalletdb->TxnCommit()) {
                LogPrintf("EncryptWallet() : committing the encrypted keys failed; stopping\n");
                StopAtOnce();
            }
            pwalletdbEncryption = nullptr;
            pwalletdb.reset();
        }

        Lock();
        Unlock(strWalletPassphrase);
        NewKeyPool();
        Lock();

        // The plain keys' old bytes stay in the file's freed pages until it is
        // rebuilt from its records.
        if (fFileBacked && !CDB::Rewrite(strWalletFile))
            error("EncryptWallet() : rewriting %s failed; it may still hold the plain keys", strWalletFile);
    }
    NotifyStatusChanged(this);
    return true;
}

bool CWallet::Unlock(const SecureString& strWalletPassphrase)
{
    LOCK(cs_wallet);
    for (const auto& [nID, kMasterKey] : mapMasterKeys) {
        CCrypter crypter;
        if (!crypter.SetKeyFromPassphrase(strWalletPassphrase, kMasterKey.vchSalt, kMasterKey.nDeriveIterations,
                                          kMasterKey.nDerivationMethod))
            return false;
        CKeyingMaterial vMasterKey;
        if (!crypter.Decrypt(kMasterKey.vchCryptedKey, vMasterKey)) continue;
        if (CCryptoKeyStore::Unlock(vMasterKey)) return true;
    }
    return false;
}

bool CWallet::ChangeWalletPassphrase(const SecureString& strOldWalletPassphrase,
                                     const SecureString& strNewWalletPassphrase)
{
    const bool fWasLocked = IsLocked();

    LOCK(cs_wallet);
    // A wallet this leaves locked has no unlock level left. A staking-only
    // flag kept over the lock would turn the next full unlock (whose dialog
    // keeps the flag as it finds it) into one that is never locked again.
    struct ClearLevelOfLockedWallet {
        const CWallet& wallet;
        ~ClearLevelOfLockedWallet()
        {
            if (wallet.IsLocked()) fWalletUnlockStakingOnly = false;
        }
    } clearLevel{*this};
    Lock();

    for (auto& [nID, kMasterKeyStored] : mapMasterKeys) {
        CKeyingMaterial vMasterKey;
        if (!DecryptMasterKey(strOldWalletPassphrase, kMasterKeyStored, vMasterKey)) return false;
        if (!CCryptoKeyStore::Unlock(vMasterKey)) continue;

        // The stored master key changes only once its new form is on disk;
        // until then the old passphrase must keep working.
        CMasterKey kMasterKey = kMasterKeyStored;
        kMasterKey.nDeriveIterations = CalibrateChangedRounds(strNewWalletPassphrase, kMasterKey);
        LogPrintf("Wallet passphrase changed to an nDeriveIterations of %i\n", kMasterKey.nDeriveIterations);
        if (!EncryptMasterKey(strNewWalletPassphrase, vMasterKey, kMasterKey)) {
            Lock();
            return false;
        }
        if (fFileBacked && !CWalletDB(strWalletFile).WriteMasterKey(nID, kMasterKey)) {
            Lock();
            return error("ChangeWalletPassphrase() : writing the master key failed");
        }
        kMasterKeyStored = kMasterKey;
        if (fWasLocked) Lock();
        return true;
    }
    return false;
}
