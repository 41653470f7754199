// Bringing the wallet file into memory: the reader of one record, the scan of
// the whole file with its upgrades, the wallet's entry, and the recovery of a
// damaged file.
#include "wallet/walletdb.h"

#include "chain/base58.h"
#include "chain/transaction.h"
#include "script/crypter.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/log.h"
#include "wallet/wallet.h"

#include <boost/thread/exceptions.hpp>

#include <db_cxx.h>
#include <openssl/crypto.h>

#include <sys/stat.h>

#include <exception>
#include <utility>

namespace {

// The part of ReadKeyValue that may throw the stream's failures.
bool ReadRecord(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss,
                std::string& strType, std::string& strErr) EXCLUSIVE_LOCKS_REQUIRED(pwallet->cs_wallet)
{
    // Every record is decoded into locals first and enters the wallet only
    // once it has been read whole and accepted.
    ssKey >> strType;
    // An unknown type matches no branch and reaches the final return true, so it is passed over
    // without counting as damage.
    if (strType == "name") {
        std::string strAddress;
        ssKey >> strAddress;
        std::string strName;
        ssValue >> strName;
        pwallet->mapAddressBook[CVexalonAddress(strAddress).Get()] = strName;
    } else if (strType == "tx") {
        // The record is stored under its own hash, so a value that decodes but hashes to something
        // else is refused. strErr stays empty then; LoadWallet goes by the false result and the
        // type.
        uint256 hash;
        ssKey >> hash;
        CWalletTx wtx;
        ssValue >> wtx;
        if (!wtx.CheckTransaction() || wtx.GetHash() != hash) return false;

        // Layouts written before the from-account moved into the notes.
        if (31404 <= wtx.fTimeReceivedIsTxTime && wtx.fTimeReceivedIsTxTime <= 31703) {
            // For example, a field of 31500 with nothing left in the stream is only reset to 0. If
            // bytes follow, they are the real flag, an unused byte and the from-account.
            if (ssValue.empty()) {
                strErr = strprintf("LoadWallet() repairing tx ver=%d %s", wtx.fTimeReceivedIsTxTime, hash.ToString());
                wtx.fTimeReceivedIsTxTime = 0;
            } else {
                unsigned char fTmp = 0;
                unsigned char fUnused = 0;
                ssValue >> fTmp >> fUnused >> wtx.strFromAccount;
                // Built before the field is overwritten below, so the message shows the old
                // number. A filled strErr is no failure by itself: LoadWallet logs it for accepted
                // records too.
                strErr = strprintf("LoadWallet() upgrading tx ver=%d %d '%s' %s", wtx.fTimeReceivedIsTxTime,
                                   static_cast<int>(fTmp), wtx.strFromAccount, hash.ToString());
                wtx.fTimeReceivedIsTxTime = fTmp;
            }
            // Only remembered here, since the scan's cursor is still open; LoadWallet writes these
            // transactions back once the scan is over.
            wss.vWalletUpgrade.push_back(hash);
        }
        // A position of -1 means none was assigned. One such record is enough to make LoadWallet
        // end with ReorderTransactions.
        if (wtx.nOrderPos == -1) wss.fAnyUnordered = true;

        // The entry goes into the map first: BindWallet has to act on the stored object, and
        // AddToSpends is given nothing but the hash.
        CWalletTx& wtxStored = pwallet->mapWallet[hash];
        wtxStored = std::move(wtx);
        wtxStored.BindWallet(pwallet);
        pwallet->AddToSpends(hash);
    } else if (strType == "acentry") {
        std::string strAccount;
        ssKey >> strAccount;
        uint64_t nNumber = 0;
        ssKey >> nNumber;
        // The number is taken even when the entry cannot be read, so that it
        // is never handed out again.
        if (nNumber > nAccountingEntryNumber) nAccountingEntryNumber = nNumber;
        // The value is decoded only to look for a missing position. Once one is known there is
        // nothing more to learn, and later entries are left undecoded.
        if (!wss.fAnyUnordered) {
            CAccountingEntry acentry;
            ssValue >> acentry;
            if (acentry.nOrderPos == -1) wss.fAnyUnordered = true;
        }
    } else if (strType == "key" || strType == "wkey") {
        CPubKey vchPubKey;
        ssKey >> vchPubKey;
        if (!vchPubKey.IsValid()) {
            strErr = "Error reading wallet database: CPubKey corrupt";
            return false;
        }
        CKey key;
        CPrivKey pkey;
        if (strType == "key") {
            wss.nKeys++;
            ssValue >> pkey;
        } else {
            CWalletKey wkey;
            ssValue >> wkey;
            pkey = wkey.vchPrivKey;
        }

        // Older records carry no check hash; they get the full check.
        uint256 hashCheck;
        // The stream throws when nothing is left to read. Without this catch the exception would
        // reach ReadKeyValue, and an intact older key would be reported as corrupt.
        try {
            ssValue >> hashCheck;
        } catch (const std::exception&) {
            hashCheck = 0;
        }
        bool fSkipCheck = false;
        if (hashCheck != 0) {
            // The hash covers the public key bytes followed by the private key bytes, so damage to
            // either shows. A match is what allows key.Load to skip its own check.
            if (Hash(vchPubKey.begin(), vchPubKey.end(), pkey.begin(), pkey.end()) != hashCheck) {
                strErr = "Error reading wallet database: CPubKey/CPrivKey corrupt";
                return false;
            }
            fSkipCheck = true;
        }
        if (!key.Load(pkey, vchPubKey, fSkipCheck)) {
            strErr = "Error reading wallet database: CPrivKey corrupt";
            return false;
        }
        // The qualified name calls the base class directly, so no override in CWallet runs for a
        // key that has just come from the file.
        if (!pwallet->CCryptoKeyStore::AddKeyPubKey(key, vchPubKey)) {
            strErr = "Error reading wallet database: LoadKey failed";
            return false;
        }
    } else if (strType == "mkey") {
        uint32_t nID = 0;
        ssKey >> nID;
        CMasterKey kMasterKey;
        ssValue >> kMasterKey;
        // A second master key under the same id is refused, not overwritten, because the encrypted
        // keys may depend on the first. As "mkey" is a key type, the load then ends as corrupt.
        if (pwallet->mapMasterKeys.count(nID) != 0) {
            strErr = strprintf("Error reading wallet database: duplicate CMasterKey id %u", nID);
            return false;
        }
        pwallet->mapMasterKeys[nID] = kMasterKey;
        // Keeps the highest id whatever the order of the records: ids 1, 3, 2 leave 3.
        if (pwallet->nMasterKeyMaxID < nID) pwallet->nMasterKeyMaxID = nID;
    } else if (strType == "ckey") {
        wss.nCKeys++;
        std::vector<unsigned char> vchPubKeyBytes;
        ssKey >> vchPubKeyBytes;
        std::vector<unsigned char> vchPrivKey;
        ssValue >> vchPrivKey;
        // Invalid unless as long as its first byte says.
        const CPubKey vchPubKey(vchPubKeyBytes);
        if (!pwallet->LoadCryptedKey(vchPubKey, vchPrivKey)) {
            strErr = "Error reading wallet database: LoadCryptedKey failed";
            return false;
        }
        wss.fIsEncrypted = true;
    } else if (strType == "keymeta") {
        CPubKey vchPubKey;
        ssKey >> vchPubKey;
        CKeyMetadata keyMeta;
        ssValue >> keyMeta;
        wss.nKeyMeta++;
        pwallet->LoadKeyMetadata(vchPubKey, keyMeta);
        // Zero stands for "not set yet", so the first time is taken as it is and later ones only
        // if earlier: 500, 300, 400 leaves 300.
        if (!pwallet->nTimeFirstKey || keyMeta.nCreateTime < pwallet->nTimeFirstKey)
            pwallet->nTimeFirstKey = keyMeta.nCreateTime;
    } else if (strType == "defaultkey") {
        CPubKey vchPubKey;
        ssValue >> vchPubKey;
        // Taken without a validity check. CWallet::LoadWallet reports a first run if the default
        // key is still invalid after the load.
        pwallet->vchDefaultKey = vchPubKey;
    } else if (strType == "pool") {
        int64_t nIndex = 0;
        ssKey >> nIndex;
        CKeyPool keypool;
        ssValue >> keypool;
        pwallet->setKeyPool.insert(nIndex);
        // Metadata read later (the "keymeta" records come after) replaces this.
        const CKeyID keyid = keypool.vchPubKey.GetID();
        // Gives the pool key a creation time for now, without touching metadata that is already
        // there.
        if (pwallet->mapKeyMetadata.count(keyid) == 0) pwallet->mapKeyMetadata[keyid] = CKeyMetadata(keypool.nTime);
    } else if (strType == "version") {
        ssValue >> wss.nFileVersion;
        if (wss.nFileVersion == 10300) wss.nFileVersion = 300;
    } else if (strType == "cscript") {
        uint160 hash;
        ssKey >> hash;
        CScript script;
        ssValue >> script;
        if (!pwallet->LoadCScript(script)) {
            strErr = "Error reading wallet database: LoadCScript failed";
            return false;
        }
    } else if (strType == "orderposnext") {
        int64_t nOrderPosNext = 0;
        ssValue >> nOrderPosNext;
        pwallet->nOrderPosNext = nOrderPosNext;
    }
    return true;
}

// Wipes the bytes of one salvaged record.
void WipeRecord(KeyValPair& record)
{
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is not
    // read again. The sizes stay as they are, so Recover can still log how many records there
    // were.
    if (!record.first.empty()) OPENSSL_cleanse(record.first.data(), record.first.size());
    if (!record.second.empty()) OPENSSL_cleanse(record.second.data(), record.second.size());
}

// Puts the damaged file back under its name after a recovery that could not
// build a new one, so that the next start refuses it again instead of making
// an empty wallet there.
void RestoreDamagedFile(CDBEnv& dbenv, const std::string& strBackup, const std::string& strFile)
{
    // With no transaction passed, DB_AUTO_COMMIT makes the rename a transaction of its own. If it
    // fails, the damaged file stays under the backup name.
    const int ret = dbenv.dbenv->dbrename(nullptr, strBackup.c_str(), nullptr, strFile.c_str(), DB_AUTO_COMMIT);
    if (ret == 0)
        LogPrintf("Renamed %s back to %s\n", strBackup, strFile);
    else
        LogPrintf("Failed to rename %s back to %s\n", strBackup, strFile);
}

} // namespace

// Tells the records that hold key material from the rest. LoadWallet calls the wallet corrupt when
// one of these cannot be read, and Recover copies nothing else when asked for keys only.
bool IsKeyType(const std::string& strType)
{
    return strType == "key" || strType == "wkey" || strType == "mkey" || strType == "ckey";
}

// Turns the stream's exceptions into a plain false. The type is read first, so when the rest of a
// record fails the caller still has strType to judge how serious the loss is.
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss,
                  std::string& strType, std::string& strErr) EXCLUSIVE_LOCKS_REQUIRED(pwallet->cs_wallet)
{
    try {
        return ReadRecord(pwallet, ssKey, ssValue, wss, strType, strErr);
    } catch (const std::exception&) {
        return false;
    }
}

// Reads every record through one cursor, then makes the upgrades the scan found necessary. A bad
// key record makes the result corrupt, another bad record only noncritical, and in both cases the
// scan goes on. Nothing is written back unless the whole scan was clean.
DBErrors CWalletDB::LoadWallet(CWallet* pwallet)
{
    pwallet->vchDefaultKey = CPubKey();
    CWalletScanState wss;
    bool fNoncritical = false;
    DBErrors result = DB_LOAD_OK;

    try {
        LOCK(pwallet->cs_wallet);
        int32_t nMinVersion = 0;
        if (Read(std::string("minversion"), nMinVersion)) {
            // Checked before the scan, so a wallet that needs a newer client is turned away before
            // its records are read.
            if (nMinVersion > CLIENT_VERSION) return DB_TOO_NEW;
            pwallet->nWalletVersion = nMinVersion;
            if (pwallet->nWalletMaxVersion < nMinVersion) pwallet->nWalletMaxVersion = nMinVersion;
        }

        Dbc* pcursor = GetCursor();
        if (!pcursor) {
            LogPrintf("Error getting wallet database cursor\n");
            return DB_CORRUPT;
        }

        while (true) {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
            CDataStream ssValue(SER_DISK, CLIENT_VERSION);
            const int ret = ReadAtCursor(pcursor, ssKey, ssValue);
            // DB_NOTFOUND is the normal end of the records; other nonzero results are real read
            // errors.
            if (ret == DB_NOTFOUND) break;
            if (ret != 0) {
                LogPrintf("Error reading next record from wallet database\n");
                pcursor->close();
                return DB_CORRUPT;
            }

            std::string strType;
            std::string strErr;
            if (!ReadKeyValue(pwallet, ssKey, ssValue, wss, strType, strErr)) {
                if (IsKeyType(strType)) {
                    result = DB_CORRUPT;
                } else {
                    fNoncritical = true;
                    // The record is lost but the transaction may still be in the block chain, so a
                    // rescan is requested to find it again.
                    if (strType == "tx") SoftSetBoolArg("-rescan", true);
                }
            }
            if (!strErr.empty()) LogPrintf("%s\n", strErr);
        }
        pcursor->close();
    } catch (const boost::thread_interrupted&) {
        // boost::thread_interrupted does not derive from std::exception, so it passes through
        // ReadKeyValue. Without this handler the next one would report a shutdown as a corrupt
        // wallet.
        throw;
    } catch (...) {
        result = DB_CORRUPT;
    }

    // Must not hide a worse result: DB_CORRUPT stays even if noncritical records failed too.
    if (fNoncritical && result == DB_LOAD_OK) result = DB_NONCRITICAL_ERROR;
    if (result != DB_LOAD_OK) return result;

    LogPrintf("nFileVersion = %d\n", wss.nFileVersion);
    LogPrintf("Keys: %u plaintext, %u encrypted, %u w/ metadata, %u total\n", wss.nKeys, wss.nCKeys, wss.nKeyMeta,
              wss.nKeys + wss.nCKeys);

    {
        // For example, 3 plaintext and 2 encrypted keys with 4 metadata records give 5 against 4,
        // and the time becomes 1.
        LOCK(pwallet->cs_wallet);
        // Some key's creation time is unknown: the first key is as old as can be.
        if (wss.nKeys + wss.nCKeys != wss.nKeyMeta) pwallet->nTimeFirstKey = 1;
        for (const uint256& hash : wss.vWalletUpgrade) WriteTx(hash, pwallet->mapWallet[hash]);
    }

    // Files of those versions hold pool keys that an old bug left unencrypted.
    if (wss.fIsEncrypted && (wss.nFileVersion == 40000 || wss.nFileVersion == 50000)) return DB_NEED_REWRITE;

    // The rewrite case has already returned, so this method does not stamp the current version on
    // a file that still needs rewriting.
    if (wss.nFileVersion < CLIENT_VERSION) WriteVersion(CLIENT_VERSION);

    if (wss.fAnyUnordered) return ReorderTransactions(pwallet);
    return DB_LOAD_OK;
}

// Loads the file through CWalletDB and finishes what needs the wallet itself: the rewrite that
// drops the key pool and the ordered list of transactions. fFirstRunRet is left untouched for a
// wallet without a file, and is true only after a clean load that found no valid default key.
DBErrors CWallet::LoadWallet(bool& fFirstRunRet)
{
    if (!fFileBacked) return DB_LOAD_OK;
    fFirstRunRet = false;
    DBErrors nLoadWalletRet;
    {
        // The inner scope destroys this handle before CDB::Rewrite is given the same file.
        CWalletDB walletdb(strWalletFile, "cr+");
        nLoadWalletRet = walletdb.LoadWallet(this);
    }
    if (nLoadWalletRet == DB_NEED_REWRITE) {
        // The argument is the record type as it is serialized at the start of a key: a length byte
        // of 4, then the four letters. The indexes in memory are cleared only if the rewrite
        // succeeded.
        if (CDB::Rewrite(strWalletFile, "\x04pool")) {
            LOCK(cs_wallet);
            setKeyPool.clear();
        }
        // Returned even when the rewrite worked, so that the caller learns of it.
        return nLoadWalletRet;
    }
    if (nLoadWalletRet != DB_LOAD_OK) return nLoadWalletRet;
    {
        LOCK(cs_wallet);
        // Waits until the load is done, because ReorderTransactions may have assigned positions
        // during it.
        RebuildOrderedTx();
    }
    fFirstRunRet = !vchDefaultKey.IsValid();
    return DB_LOAD_OK;
}

// Moves the damaged file aside, salvages its records and writes them to a new file under the old
// name in one transaction. Until that commits, each failure goes back to the damaged file under
// its own name. With fOnlyKeys, only key records that can be read are copied.
bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFile, bool fOnlyKeys)
{
    LOCK(dbenv.cs_db);
    const std::string strBackup = strprintf("wallet.%d.bak", GetTime());

    // One step that commits at once, so that the damaged file is always
    // under one of the two names.
    int ret = dbenv.dbenv->dbrename(nullptr, strFile.c_str(), nullptr, strBackup.c_str(), DB_AUTO_COMMIT);
    if (ret != 0) {
        LogPrintf("Failed to rename %s to %s\n", strFile, strBackup);
        return false;
    }
    LogPrintf("Renamed %s to %s\n", strFile, strBackup);

    std::vector<KeyValPair> salvagedData;
    bool fSuccess = dbenv.Salvage(strBackup, true, salvagedData);
    // Emptiness decides, not fSuccess: a salvage that met unreadable pages may still have brought
    // out usable keys.
    if (salvagedData.empty()) {
        LogPrintf("Salvage(aggressive) found no records in %s.\n", strBackup);
        RestoreDamagedFile(dbenv, strBackup, strFile);
        return false;
    }
    LogPrintf("Salvage(aggressive) found %u records\n", salvagedData.size());

    auto wipeAll = [&salvagedData]() {
        for (KeyValPair& record : salvagedData) WipeRecord(record);
    };
    // Removes what was made of the new file and puts the damaged one back.
    auto giveUp = [&](Db* pdbNew) {
        wipeAll();
        if (pdbNew) {
            // The new file has to be closed and removed first, since the damaged one can only take
            // its name back once that is free.
            pdbNew->close(0);
            delete pdbNew;
            dbenv.dbenv->dbremove(nullptr, strFile.c_str(), nullptr, DB_AUTO_COMMIT);
        }
        RestoreDamagedFile(dbenv, strBackup, strFile);
        return false;
    };

    Db* pdbCopy = new Db(dbenv.dbenv, 0);
    ret = pdbCopy->open(nullptr, strFile.c_str(), "main", DB_BTREE, DB_CREATE, S_IRUSR | S_IWUSR);
    if (ret != 0) {
        LogPrintf("Cannot create database file %s\n", strFile);
        delete pdbCopy;
        return giveUp(nullptr);
    }

    // Exists only so that ReadKeyValue has a wallet to load into; what it collects is never
    // written anywhere.
    CWallet dummyWallet;
    CWalletScanState wss;
    // All records go in under one transaction, so the new file gets all of them or none.
    DbTxn* ptxn = dbenv.TxnBegin();
    if (!ptxn) {
        LogPrintf("Cannot begin a transaction to write %s\n", strFile);
        return giveUp(pdbCopy);
    }
    bool fPutFailed = false;
    size_t nKept = 0;
    for (KeyValPair& row : salvagedData) {
        if (fOnlyKeys) {
            // The streams work on copies, which leaves the row's own bytes unchanged for the put
            // below.
            CDataStream ssKey(row.first.begin(), row.first.end(), SER_DISK, CLIENT_VERSION);
            CDataStream ssValue(row.second.begin(), row.second.end(), SER_DISK, CLIENT_VERSION);
            std::string strType;
            std::string strErr;
            bool fReadOK = false;
            {
                LOCK(dummyWallet.cs_wallet);
                fReadOK = ReadKeyValue(&dummyWallet, ssKey, ssValue, wss, strType, strErr);
            }
            // Tested before fReadOK so that only damaged keys cause a warning; other types are
            // dropped silently.
            if (!IsKeyType(strType)) continue;
            if (!fReadOK) {
                LogPrintf("WARNING: CWalletDB::Recover skipping %s: %s\n", strType, strErr);
                continue;
            }
        }
        Dbt datKey(row.first.data(), static_cast<u_int32_t>(row.first.size()));
        Dbt datValue(row.second.data(), static_cast<u_int32_t>(row.second.size()));
        // A salvage can return the same key twice. DB_NOOVERWRITE keeps the first and answers
        // DB_KEYEXIST, which is negative and so neither a failure nor counted: 10 records with 2
        // repeats give nKept 8.
        const int retPut = pdbCopy->put(ptxn, &datKey, &datValue, DB_NOOVERWRITE);
        if (retPut > 0) fPutFailed = true;
        if (retPut == 0) nKept++;
    }
    // After a failed put the commit is not tried and the transaction is aborted. After a failed
    // commit there is no abort, because Berkeley DB does not allow the handle to be used again
    // once commit was called.
    if (fPutFailed || ptxn->commit(0) != 0) {
        if (fPutFailed) ptxn->abort();
        LogPrintf("Cannot write the salvaged records into %s\n", strFile);
        return giveUp(pdbCopy);
    }
    pdbCopy->close(0);
    delete pdbCopy;
    wipeAll();
    // The new file is written through the environment but never had a use
    // count, so no flush would detach it from the logs.
    dbenv.CheckpointLSN(strFile);

    // The new file is there: that is the success, even when some pages of the
    // damaged one could not be read (the aggressive salvage's own verdict).
    LogPrintf("CWalletDB::Recover kept %u of %u salvaged records in %s%s; the damaged file is kept as %s\n", nKept,
              salvagedData.size(), strFile, fSuccess ? "" : " (some pages of the damaged file could not be read)",
              strBackup);
    return true;
}

bool CWalletDB::Recover(CDBEnv& dbenv, const std::string& strFile)
{
    return CWalletDB::Recover(dbenv, strFile, false);
}
