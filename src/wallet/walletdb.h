// The wallet file's records: their key and value bytes, the handle that reads,
// writes and erases them (CWalletDB), and the operations over groups of records
// (the accounting entries of an account, the numbering of old files).
#ifndef ZELVO_WALLET_WALLETDB_H
#define ZELVO_WALLET_WALLETDB_H

#include "script/key.h"
#include "script/script.h"
#include "util/serialize.h"
#include "util/uint256.h"
#include "wallet/db.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class CBlockLocator;
class CMasterKey;
class CWallet;
class CWalletTx;

// The result of loading the wallet file (and of renumbering its items).
enum DBErrors {
    DB_LOAD_OK = 0,
    DB_CORRUPT = 1,
    DB_NONCRITICAL_ERROR = 2,
    DB_TOO_NEW = 3,
    DB_LOAD_FAIL = 4,
    DB_NEED_REWRITE = 5,
};

// Changes made to the wallet file since the process started: every record
// writer except those of "minversion", "acc", "acentry" and "version" adds one
// before it tries its write, whether or not the write succeeds. The flush
// thread compares values to tell when the file went idle. Any thread.
extern std::atomic<unsigned int> nWalletDBUpdated;

// The highest accounting entry number in use. The loader raises it to every
// larger number it meets; WriteAccountingEntry without a number takes the next
// one. Any thread.
extern std::atomic<uint64_t> nAccountingEntryNumber;

// When a key was made ("keymeta" value): nVersion (4 bytes, always 1 here) and
// nCreateTime (8 bytes, seconds since 1970; 0 when unknown).
class CKeyMetadata
{
public:
    static const int CURRENT_VERSION = 1;
    int32_t nVersion;
    int64_t nCreateTime;

    CKeyMetadata() { SetNull(); }
    explicit CKeyMetadata(int64_t nCreateTimeIn) : nVersion(CURRENT_VERSION), nCreateTime(nCreateTimeIn) {}

    // The record's own version, not the stream's (which the body's nVersion names).
    IMPLEMENT_SERIALIZE(READWRITE(this->nVersion, nCreateTime);)

    void SetNull()
    {
        nVersion = CURRENT_VERSION;
        nCreateTime = 0;
    }
};

// One key of the key pool ("pool" value): a 4-byte version (the stream's;
// ignored when read), nTime (8 bytes, when the entry was made) and the key.
class CKeyPool
{
public:
    int64_t nTime;
    CPubKey vchPubKey;

    // Made now (GetTime), with an invalid key or the one given.
    CKeyPool();
    explicit CKeyPool(const CPubKey& vchPubKeyIn);

    IMPLEMENT_SERIALIZE(
        if (!(nType & SER_GETHASH)) {
            int32_t nStreamVersion = nVersion;
            READWRITE(nStreamVersion);
        }
        READWRITE(nTime, vchPubKey);)
};

// An account's current receiving key ("acc" value): a 4-byte version (the
// stream's; ignored when read) and the key, invalid when the account has none.
class CAccount
{
public:
    CPubKey vchPubKey;

    CAccount() { SetNull(); }
    void SetNull() { vchPubKey = CPubKey(); }

    IMPLEMENT_SERIALIZE(
        if (!(nType & SER_GETHASH)) {
            int32_t nStreamVersion = nVersion;
            READWRITE(nStreamVersion);
        }
        READWRITE(vchPubKey);)
};

// A private key as files of older versions stored it ("wkey" value, never
// written any more): a 4-byte version (ignored when read), the DER private key,
// two times and a comment. The private key sits in locked memory, wiped when
// the object goes.
class CWalletKey
{
public:
    CPrivKey vchPrivKey;
    int64_t nTimeCreated;
    int64_t nTimeExpires;
    std::string strComment;

    CWalletKey() : nTimeCreated(0), nTimeExpires(0) {}

    IMPLEMENT_SERIALIZE(
        if (!(nType & SER_GETHASH)) {
            int32_t nStreamVersion = nVersion;
            READWRITE(nStreamVersion);
        }
        READWRITE(vchPrivKey, nTimeCreated, nTimeExpires, strComment);)
};

// Sets mapValue["n"] to the decimal text of nOrderPos; nothing for -1.
void WriteOrderPos(const int64_t& nOrderPos, std::map<std::string, std::string>& mapValue);
// nOrderPos = mapValue["n"] read as a signed decimal (leading blanks and a sign
// allowed, reading stops at the first other character, no digits give 0); -1
// when there is no "n".
void ReadOrderPos(int64_t& nOrderPos, const std::map<std::string, std::string>& mapValue);

// A credit or debit of an account, or a move between two accounts, with no
// transaction behind it ("acentry" record; the account and the entry number
// are in the key, not in the value).
//
// Value bytes: a 4-byte version (the stream's; ignored when read),
// nCreditDebit (8), nTime (8), strOtherAccount, then strComment followed by a
// hidden tail when there is something to carry: a NUL byte, mapValue (with the
// order position as "n") serialized as a map of strings, then vchExtra. On
// reading, the first NUL of the stored comment starts the tail; a tail that
// ends inside its map fails the read with the stream's end-of-data error. The
// comment of an entry can therefore hold no NUL of its own (CWalletDB refuses
// to write one).
class CAccountingEntry
{
public:
    std::string strAccount;
    int64_t nCreditDebit;
    int64_t nTime;
    std::string strOtherAccount;
    std::string strComment;
    std::map<std::string, std::string> mapValue;  // in the file only inside the comment's tail
    int64_t nOrderPos;  // position in the wallet's history; -1 = none yet
    uint64_t nEntryNo;  // the entry number of its key; not set by the constructor
    std::string vchExtra;  // bytes after the tail's map; kept and written back unchanged

    CAccountingEntry() { SetNull(); }

    void SetNull()
    {
        nCreditDebit = 0;
        nTime = 0;
        strAccount.clear();
        strOtherAccount.clear();
        strComment.clear();
        mapValue.clear();
        nOrderPos = -1;
        vchExtra.clear();
    }

    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const;
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion);
};

template <typename Stream>
void CAccountingEntry::Serialize(Stream& s, int nType, int nVersion) const
{
    if (!(nType & SER_GETHASH)) ::Serialize(s, static_cast<int32_t>(nVersion), nType, nVersion);
    ::Serialize(s, nCreditDebit, nType, nVersion);
    ::Serialize(s, nTime, nType, nVersion);
    ::Serialize(s, strOtherAccount, nType, nVersion);

    // The object stays as it is: the tail is built on copies.
    std::map<std::string, std::string> mapTail = mapValue;
    WriteOrderPos(nOrderPos, mapTail);
    if (mapTail.empty() && vchExtra.empty()) {
        ::Serialize(s, strComment, nType, nVersion);
        return;
    }
    CDataStream ssTail(nType, nVersion);
    ssTail << mapTail;
    std::string strStored = strComment;
    strStored.push_back('\0');
    strStored.append(ssTail.begin(), ssTail.end());
    strStored.append(vchExtra);
    ::Serialize(s, strStored, nType, nVersion);
}

template <typename Stream>
void CAccountingEntry::Unserialize(Stream& s, int nType, int nVersion)
{
    int32_t nRecordVersion = 0;
    if (!(nType & SER_GETHASH)) ::Unserialize(s, nRecordVersion, nType, nVersion);
    ::Unserialize(s, nCreditDebit, nType, nVersion);
    ::Unserialize(s, nTime, nType, nVersion);
    ::Unserialize(s, strOtherAccount, nType, nVersion);
    ::Unserialize(s, strComment, nType, nVersion);

    mapValue.clear();
    vchExtra.clear();
    const size_t nSep = strComment.find('\0');
    if (nSep != std::string::npos) {
        CDataStream ssTail(strComment.begin() + nSep + 1, strComment.end(), nType, nVersion);
        ssTail >> mapValue;
        vchExtra.assign(ssTail.begin(), ssTail.end());
        strComment.erase(nSep);
    }
    ReadOrderPos(nOrderPos, mapValue);
    mapValue.erase("n");
}

// A handle on the wallet file for one task (see CDB): mode "r+" unless given
// ("cr+" creates the file, "r" reads only). Every operation returns false when
// the handle holds no database. A write with "no overwrite" fails, changing
// nothing, when its key exists already; an erase of a missing record succeeds.
// Keys and values: the record type string, then the fields the header of each
// operation names. The handle takes no wallet lock (except ReorderTransactions);
// keeping the wallet and its file in step is the caller's business.
class CWalletDB : public CDB
{
public:
    explicit CWalletDB(const std::string& strFilename, const char* pszMode = "r+") : CDB(strFilename, pszMode) {}

    // "name" + address text -> label (overwrite).
    bool WriteName(const std::string& strAddress, const std::string& strName);
    bool EraseName(const std::string& strAddress);

    // "tx" + hash -> the wallet transaction (overwrite). Requires the wallet's
    // cs_wallet while wtx belongs to a wallet.
    bool WriteTx(const uint256& hash, const CWalletTx& wtx);
    bool EraseTx(const uint256& hash);

    // "keymeta" + public key -> metadata (no overwrite); then "key" + public
    // key -> the DER private key and its check hash (no overwrite), the double
    // SHA-256 of the public key's bytes followed by the private key's. False
    // when either write fails (a failed "keymeta" write leaves "key" unwritten).
    bool WriteKey(const CPubKey& vchPubKey, const CPrivKey& vchPrivKey, const CKeyMetadata& keyMeta);

    // "keymeta" (overwrite), then "ckey" + public key -> the encrypted secret
    // (no overwrite); when both were written, erases "key" and "wkey" of the
    // same public key (their results ignored) and returns true.
    bool WriteCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret,
                         const CKeyMetadata& keyMeta);

    // "mkey" + id -> master key (overwrite).
    bool WriteMasterKey(unsigned int nID, const CMasterKey& kMasterKey);

    // "cscript" + script id -> the redeem script (no overwrite).
    bool WriteCScript(const uint160& hash, const CScript& redeemScript);

    // "bestblock" -> locator (overwrite); the read is false when absent or unreadable.
    bool WriteBestBlock(const CBlockLocator& locator);
    bool ReadBestBlock(CBlockLocator& locator);

    // "orderposnext" -> the next order position (overwrite).
    bool WriteOrderPosNext(int64_t nOrderPosNext);

    // "defaultkey" -> the default key (overwrite).
    bool WriteDefaultKey(const CPubKey& vchPubKey);

    // "pool" + index -> key-pool entry (overwrite); the read is false when
    // absent or unreadable.
    bool ReadPool(int64_t nPool, CKeyPool& keypool);
    bool WritePool(int64_t nPool, const CKeyPool& keypool);
    bool ErasePool(int64_t nPool);

    // "minversion" -> the lowest client version that may open the file (overwrite).
    bool WriteMinVersion(int nVersion);

    // "acc" + account -> the account's key. The read first makes the account's
    // key invalid and is false when the record is absent or unreadable.
    bool ReadAccount(const std::string& strAccount, CAccount& account);
    bool WriteAccount(const std::string& strAccount, const CAccount& account);

    // "acentry" + entry's strAccount + nAccEntryNum -> the entry (overwrite).
    // An entry whose comment holds a NUL byte is refused (false, logged,
    // nothing written): the stored form would read it back cut short.
    bool WriteAccountingEntry(uint64_t nAccEntryNum, const CAccountingEntry& acentry);
    // The same under the next free entry number (nAccountingEntryNumber is
    // raised first); acentry.nEntryNo is left as it was. A refused entry uses
    // up no number.
    bool WriteAccountingEntry(const CAccountingEntry& acentry);

    // Appends the entries of strAccount ("*": of every account) in key order:
    // by account, then by the little-endian bytes of the entry number (so 256
    // comes before 1), each with strAccount and nEntryNo set from its key.
    // Throws std::runtime_error "CWalletDB::ListAccountCreditDebit() : cannot
    // create DB cursor" or "... : error scanning DB"; the list keeps what was
    // appended by then.
    void ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountingEntry>& acentries);
    // The sum of nCreditDebit over those entries. Throws as the listing does.
    int64_t GetAccountCreditDebit(const std::string& strAccount);

    // Gives every wallet transaction and default-account accounting entry
    // without order position one, in order of time (nTimeReceived, nTime; equal
    // times in mapWallet order, then list order), and shifts the positions of
    // the others so that the new ones fit in; every item whose position changed
    // is written back, then "orderposnext". Holds pwallet->cs_wallet.
    // DB_LOAD_FAIL when a write of an item fails (what was written stays),
    // else DB_LOAD_OK.
    DBErrors ReorderTransactions(CWallet* pwallet);

    // Loading and recovery (walletload.cpp).
    //
    // Reads every record of the file into pwallet in one cursor pass, under
    // pwallet->cs_wallet. DB_TOO_NEW, before anything else is read, when
    // "minversion" is above CLIENT_VERSION (a lower one becomes the wallet's
    // version). A key record ("key", "wkey", "mkey", "ckey") that does not load
    // gives DB_CORRUPT, as do a missing cursor and a failed step (the scan
    // goes on to the end so that every bad record is logged); any other bad
    // record DB_NONCRITICAL_ERROR (a bad "tx" also soft-sets "-rescan"). Any
    // of these returns before anything is written. Then old "tx" layouts are
    // written back in the current one; an encrypted file of version 40000 or
    // 50000 gives DB_NEED_REWRITE; "version" is raised to CLIENT_VERSION; and
    // unnumbered items are numbered (ReorderTransactions: DB_LOAD_FAIL when a
    // write fails). A thread interruption is passed on.
    DBErrors LoadWallet(CWallet* pwallet);

    // Moves the damaged strFile to "wallet.<GetTime>.bak" in the environment,
    // salvages it (aggressively) and writes what was found, unchanged, into a
    // new strFile (0600); with fOnlyKeys only the key records that load. The
    // backup keeps everything. When no record is found or the new file cannot
    // be written, the damaged file goes back under its name. True whenever
    // the new file was written, also past unreadable pages (logged with the
    // records kept and the backup). No handle may be open. Takes dbenv.cs_db.
    static bool Recover(CDBEnv& dbenv, const std::string& strFile, bool fOnlyKeys);
    // Recover with fOnlyKeys false: the recover function of CDBEnv::Verify.
    static bool Recover(CDBEnv& dbenv, const std::string& strFile);
};

// The tallies of one scan of the wallet file.
class CWalletScanState
{
public:
    unsigned int nKeys = 0;      // "key" records met
    unsigned int nCKeys = 0;     // "ckey" records met
    unsigned int nKeyMeta = 0;   // "keymeta" records met
    bool fIsEncrypted = false;   // a "ckey" record loaded
    bool fAnyUnordered = false;  // a transaction or accounting entry without order position
    int nFileVersion = 0;        // the "version" record's value (10300 read as 300)
    std::vector<uint256> vWalletUpgrade;  // "tx" records to write back in the current layout
};

// Decodes one record (its key and value streams, disk form) into pwallet,
// which the caller has locked (cs_wallet). strType is set as soon as it is
// read. False for a record that does not decode or load; strErr then names
// the key records' failures ("Error reading wallet database: ..."); strErr
// also carries the notes of upgraded "tx" layouts, which are true. A refused
// record leaves the wallet as it was. Unknown types are ignored (true).
bool ReadKeyValue(CWallet* pwallet, CDataStream& ssKey, CDataStream& ssValue, CWalletScanState& wss,
                  std::string& strType, std::string& strErr);

// Whether the loss of a record of this type makes the load fail: "key",
// "wkey", "mkey", "ckey".
bool IsKeyType(const std::string& strType);

// Flushing and backup (walletflush.cpp).
//
// The body of the thread "wallet": every 500 ms, once nWalletDBUpdated has
// changed and then stayed the same for 2 s (GetTime), and no handle of bitdb
// is open, closes and checkpoints strFile so that the file stands alone (logs
// "Flushing wallet.dat" and "Flushed wallet.dat %dms" under "db"). Never
// waits for cs_db (it try-locks). Only the first call in a process runs; it
// returns at once with "-flushwallet" off and ends when the thread is
// interrupted (boost::thread_interrupted).
void ThreadFlushWalletDB(const std::string& strFile);

// Waits until no handle uses the wallet's file, closes and detaches it, and
// copies it to strDest (a file, or a directory that gets the file's name),
// through a temporary file beside the target that replaces it only when
// complete (0600). False for a wallet without file, a target that is the
// wallet's own file (also through a link) or another of the node's own
// files (IsNodeFile, wallet/nodefiles.h: nothing is written), or a failed
// copy ("error copying wallet.dat to %s - %s"
// logged; an existing target is then left as it was). Holds bitdb.cs_db
// while it copies; takes no wallet lock.
bool BackupWallet(const CWallet& wallet, const std::string& strDest);

#endif // ZELVO_WALLET_WALLETDB_H
