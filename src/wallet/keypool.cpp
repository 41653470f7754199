// The wallet's keys: making them, storing them with their records, the key
// pool, reservations from it, and the creation times of all keys.
#include "wallet/wallet.h"

#include "chain/base58.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "script/standard.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/random.h"

#include <algorithm>
#include <cassert>
#include <stdexcept>
#include <vector>

namespace {

// "-keypool" as the pool's target size; a negative value counts as 0.
unsigned int KeyPoolTarget()
{
    return static_cast<unsigned int>(std::max<int64_t>(GetArg("-keypool", int64_t{100}), 0));
}

} // namespace

CPubKey CWallet::GenerateNewKey()
{
    const bool fCompressed = CanSupportFeature(FEATURE_COMPRPUBKEY);

    RandAddSeed();
    CKey secret;
    secret.MakeNewKey(fCompressed);

    if (fCompressed) SetMinVersion(FEATURE_COMPRPUBKEY, pwalletdbRefill);

    const CPubKey pubkey = secret.GetPubKey();
    const int64_t nCreationTime = GetTime();
    mapKeyMetadata[pubkey.GetID()] = CKeyMetadata(nCreationTime);
    if (!nTimeFirstKey || nCreationTime < nTimeFirstKey) nTimeFirstKey = nCreationTime;

    if (!AddKeyPubKey(secret, pubkey)) {
        mapKeyMetadata.erase(pubkey.GetID());
        throw std::runtime_error("CWallet::GenerateNewKey() : AddKey failed");
    }
    return pubkey;
}

bool CWallet::AddKeyPubKey(const CKey& secret, const CPubKey& pubkey)
{
    // cs_wallet before the store's cs_KeyStore, which the store's add takes.
    LOCK(cs_wallet);
    NoteBalanceChange();  // outputs to the key become the wallet's
    const CKeyID keyID = pubkey.GetID();
    const bool fHeld = HaveKey(keyID);
    // An encrypted store lands in AddCryptedKey below, which writes "ckey".
    if (!CCryptoKeyStore::AddKeyPubKey(secret, pubkey)) return false;
    if (!fFileBacked) return true;
    if (IsCrypted()) return true;
    const CPrivKey vchPrivKey = secret.GetPrivKey(pubkey);
    const bool fWritten = pwalletdbRefill ? pwalletdbRefill->WriteKey(pubkey, vchPrivKey, mapKeyMetadata[keyID])
                                          : CWalletDB(strWalletFile).WriteKey(pubkey, vchPrivKey, mapKeyMetadata[keyID]);
    if (fWritten) return true;
    // A key that is not on disk is gone after a restart: it must not sign or
    // receive now. A key held before is on disk already and stays.
    if (!fHeld) RemoveKey(keyID);
    return false;
}

bool CWallet::AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    NoteBalanceChange();
    if (!fFileBacked) return CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret);
    {
        // The store refuses an encrypted key while it holds plain ones: ask
        // before anything is written.
        LOCK(cs_KeyStore);
        if (!IsCrypted() && !mapKeys.empty()) return false;
    }
    LOCK(cs_wallet);
    const CKeyMetadata& meta = mapKeyMetadata[vchPubKey.GetID()];
    // The record first: a key the file lacks never enters memory, where it
    // could sign or be handed out and be gone after a restart. During an
    // encryption or a refill every key goes into its one transaction.
    CWalletDB* pwalletdb = pwalletdbEncryption ? pwalletdbEncryption : pwalletdbRefill;
    const bool fWritten = pwalletdb ? pwalletdb->WriteCryptedKey(vchPubKey, vchCryptedSecret, meta)
                                    : CWalletDB(strWalletFile).WriteCryptedKey(vchPubKey, vchCryptedSecret, meta);
    return fWritten && CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret);
}

bool CWallet::AddCScript(const CScript& redeemScript)
{
    NoteBalanceChange();
    if (!CBasicKeyStore::AddCScript(redeemScript)) return false;
    if (!fFileBacked) return true;
    return CWalletDB(strWalletFile).WriteCScript(CScriptID(redeemScript), redeemScript);
}

bool CWallet::LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret)
{
    NoteBalanceChange();
    return CCryptoKeyStore::AddCryptedKey(vchPubKey, vchCryptedSecret);
}

bool CWallet::LoadKeyMetadata(const CPubKey& pubkey, const CKeyMetadata& metadata)
{
    if (metadata.nCreateTime && (!nTimeFirstKey || metadata.nCreateTime < nTimeFirstKey))
        nTimeFirstKey = metadata.nCreateTime;
    mapKeyMetadata[pubkey.GetID()] = metadata;
    return true;
}

bool CWallet::LoadCScript(const CScript& redeemScript)
{
    NoteBalanceChange();
    // Refusing the script would fail the whole load; such a script can never
    // be spent from, so it is only reported.
    if (redeemScript.size() > MAX_SCRIPT_ELEMENT_SIZE) {
        const std::string strAddr = CVexalonAddress(CScriptID(redeemScript)).ToString();
        LogPrintf("%s: Warning: This wallet contains a redeemScript of size %u which exceeds maximum size %i thus "
                  "can never be redeemed. Do not use address %s.\n",
                  "LoadCScript", redeemScript.size(), MAX_SCRIPT_ELEMENT_SIZE, strAddr);
        return true;
    }
    return CBasicKeyStore::AddCScript(redeemScript);
}

bool CWallet::SetDefaultKey(const CPubKey& vchPubKey)
{
    if (fFileBacked && !CWalletDB(strWalletFile).WriteDefaultKey(vchPubKey)) return false;
    vchDefaultKey = vchPubKey;
    return true;
}

bool CWallet::NewKeyPool()
{
    LOCK(cs_wallet);
    CWalletDB walletdb(strWalletFile);
    for (int64_t nIndex : setKeyPool) walletdb.ErasePool(nIndex);
    setKeyPool.clear();

    if (IsLocked()) return false;

    const unsigned int nKeys = KeyPoolTarget();
    for (unsigned int i = 0; i < nKeys; i++) {
        const int64_t nIndex = i + 1;
        // Only an index whose entry is on disk joins the pool: an unwritten
        // one could be read back as whatever record the index held before.
        if (!walletdb.WritePool(nIndex, CKeyPool(GenerateNewKey())))
            return error("CWallet::NewKeyPool() : writing key pool entry %d failed", nIndex);
        setKeyPool.insert(nIndex);
    }
    LogPrintf("CWallet::NewKeyPool wrote %d new keys\n", nKeys);
    return true;
}

bool CWallet::TopUpKeyPool(unsigned int nSize)
{
    LOCK(cs_wallet);
    if (IsLocked()) return false;

    const unsigned int nTarget = nSize > 0 ? nSize : KeyPoolTarget();
    if (static_cast<unsigned int>(setKeyPool.size()) >= nTarget + 1) return true;

    // The whole refill is one transaction through one handle: a key costs its
    // writes, not a sync of the file each, and the close of the handle makes
    // the refill durable before any of its keys is handed out. A crash before
    // that loses the refill as a whole, and none of it was in the pool yet.
    CWalletDB walletdb(strWalletFile);
    std::vector<int64_t> vAdded;
    std::vector<CKeyID> vKeys;
    // An aborted refill leaves no key of its own in memory either: their
    // records went with the transaction, so after a restart they would be
    // gone while they could have signed or been handed out now.
    const auto abort = [&]() {
        AssertLockHeld(cs_wallet);
        pwalletdbRefill = nullptr;
        walletdb.TxnAbort();
        for (const CKeyID& keyID : vKeys) {
            RemoveKey(keyID);
            mapKeyMetadata.erase(keyID);
        }
    };
    if (!walletdb.TxnBegin()) throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
    pwalletdbRefill = &walletdb;
    int64_t nEnd = setKeyPool.empty() ? 1 : *setKeyPool.rbegin() + 1;
    for (size_t n = setKeyPool.size(); n < nTarget + 1; n++, nEnd++) {
        CPubKey pubkey;
        try {
            pubkey = GenerateNewKey();
        } catch (...) {
            abort();
            throw;
        }
        vKeys.push_back(pubkey.GetID());
        if (!walletdb.WritePool(nEnd, CKeyPool(pubkey))) {
            abort();
            throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
        }
        vAdded.push_back(nEnd);
    }
    pwalletdbRefill = nullptr;
    if (!walletdb.TxnCommit()) {
        vAdded.clear();
        abort();
        throw std::runtime_error("TopUpKeyPool() : writing generated key failed");
    }
    for (const int64_t nIndex : vAdded) {
        setKeyPool.insert(nIndex);
        LogPrintf("keypool added key %d, size=%u\n", nIndex, setKeyPool.size());
    }
    return true;
}

int64_t CWallet::AddReserveKey(const CKeyPool& keypool)
{
    LOCK2(cs_main, cs_wallet);
    CWalletDB walletdb(strWalletFile);
    const int64_t nIndex = setKeyPool.empty() ? 1 : *setKeyPool.rbegin() + 1;
    if (!walletdb.WritePool(nIndex, keypool)) throw std::runtime_error("AddReserveKey() : writing added key failed");
    setKeyPool.insert(nIndex);
    return nIndex;
}

void CWallet::ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool)
{
    nIndex = -1;
    keypool.vchPubKey = CPubKey();
    LOCK(cs_wallet);
    if (!IsLocked()) TopUpKeyPool();

    if (setKeyPool.empty()) return;

    CWalletDB walletdb(strWalletFile);
    nIndex = *setKeyPool.begin();
    setKeyPool.erase(setKeyPool.begin());
    if (!walletdb.ReadPool(nIndex, keypool)) throw std::runtime_error("ReserveKeyFromKeyPool() : read failed");
    if (!HaveKey(keypool.vchPubKey.GetID()))
        throw std::runtime_error("ReserveKeyFromKeyPool() : unknown key in key pool");
    assert(keypool.vchPubKey.IsValid());
    LogPrintf("keypool reserve %d\n", nIndex);
}

void CWallet::KeepKey(int64_t nIndex)
{
    if (fFileBacked) CWalletDB(strWalletFile).ErasePool(nIndex);
    LogPrintf("keypool keep %d\n", nIndex);
}

void CWallet::ReturnKey(int64_t nIndex)
{
    {
        LOCK(cs_wallet);
        setKeyPool.insert(nIndex);
    }
    LogPrintf("keypool return %d\n", nIndex);
}

bool CWallet::GetKeyFromPool(CPubKey& result)
{
    LOCK(cs_wallet);
    int64_t nIndex = 0;
    CKeyPool keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1) {
        if (IsLocked()) return false;
        result = GenerateNewKey();
        return true;
    }
    // The entry must leave the file before the key leaves the wallet, or the
    // next start offers the same key from the pool again.
    if (fFileBacked && !CWalletDB(strWalletFile).ErasePool(nIndex)) {
        ReturnKey(nIndex);
        throw std::runtime_error("GetKeyFromPool() : removing the key from the key pool failed");
    }
    LogPrintf("keypool keep %d\n", nIndex);
    result = keypool.vchPubKey;
    return true;
}

unsigned int CWallet::GetKeyPoolSize() const
{
    LOCK(cs_wallet);
    return static_cast<unsigned int>(setKeyPool.size());
}

int64_t CWallet::GetOldestKeyPoolTime()
{
    int64_t nIndex = 0;
    CKeyPool keypool;
    ReserveKeyFromKeyPool(nIndex, keypool);
    if (nIndex == -1) return GetTime();
    ReturnKey(nIndex);
    return keypool.nTime;
}

void CWallet::GetAllReserveKeyHashes(std::set<CKeyID>& setAddress)
{
    setAddress.clear();
    CWalletDB walletdb(strWalletFile);

    LOCK2(cs_main, cs_wallet);
    for (int64_t nIndex : setKeyPool) {
        CKeyPool keypool;
        if (!walletdb.ReadPool(nIndex, keypool)) throw std::runtime_error("GetAllReserveKeyHashes() : read failed");
        // A damaged record is reported like any other bad entry rather than
        // stopping the node.
        const CKeyID keyID = keypool.vchPubKey.GetID();
        if (!keypool.vchPubKey.IsValid() || !HaveKey(keyID))
            throw std::runtime_error("GetAllReserveKeyHashes() : unknown key in key pool");
        setAddress.insert(keyID);
    }
}

void CWallet::GetKeyBirthTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(cs_wallet);
    mapKeyBirth.clear();

    for (const auto& [keyID, meta] : mapKeyMetadata)
        if (meta.nCreateTime) mapKeyBirth[keyID] = meta.nCreateTime;

    // The others get the earliest main-chain block that pays them, or a block
    // safely below the tip when none does.
    CBlockIndex* pindexMax = FindBlockByHeight(std::max(0, nBestHeight - 144));
    if (!pindexMax) return;
    std::map<CKeyID, CBlockIndex*> mapKeyFirstBlock;
    std::set<CKeyID> setKeys;
    GetKeys(setKeys);
    for (const CKeyID& keyID : setKeys)
        if (!mapKeyBirth.count(keyID)) mapKeyFirstBlock[keyID] = pindexMax;
    if (mapKeyFirstBlock.empty()) return;

    std::vector<CKeyID> vAffected;
    for (const auto& [hash, wtx] : mapWallet) {
        const auto blit = mapBlockIndex.find(wtx.hashBlock);
        if (blit == mapBlockIndex.end() || !blit->second->IsInMainChain()) continue;
        const int nHeight = blit->second->nHeight;
        for (const CTxOut& txout : wtx.vout) {
            GetAffectedKeys(*this, txout.scriptPubKey, vAffected);
            for (const CKeyID& keyID : vAffected) {
                const auto rit = mapKeyFirstBlock.find(keyID);
                if (rit != mapKeyFirstBlock.end() && nHeight < rit->second->nHeight) rit->second = blit->second;
            }
            vAffected.clear();
        }
    }

    for (const auto& [keyID, pindex] : mapKeyFirstBlock)
        mapKeyBirth[keyID] = static_cast<int64_t>(static_cast<uint32_t>(pindex->nTime - 7200u));
}

bool CReserveKey::GetReservedKey(CPubKey& pubkey)
{
    if (nIndex == -1) {
        CKeyPool keypool;
        pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
        if (nIndex != -1) {
            vchPubKey = keypool.vchPubKey;
        } else {
            if (!pwallet->vchDefaultKey.IsValid()) return false;
            LogPrintf("CReserveKey::GetReservedKey(): Warning: Using default key instead of a new key, top up your "
                      "keypool!");
            vchPubKey = pwallet->vchDefaultKey;
        }
    }
    assert(vchPubKey.IsValid());
    pubkey = vchPubKey;
    return true;
}

void CReserveKey::KeepKey()
{
    if (nIndex != -1) pwallet->KeepKey(nIndex);
    nIndex = -1;
    vchPubKey = CPubKey();
}

void CReserveKey::ReturnKey()
{
    if (nIndex != -1) pwallet->ReturnKey(nIndex);
    nIndex = -1;
    vchPubKey = CPubKey();
}
