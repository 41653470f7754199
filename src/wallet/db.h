// The wallet's database environment: the one transactional Berkeley DB
// environment of the process (bitdb) and the short-lived handle on one of its
// database files (CDB), through which every wallet record is read and written.
#ifndef ZELVO_WALLET_DB_H
#define ZELVO_WALLET_DB_H

#include "util/serialize.h"
#include "util/sync.h"
#include "util/version.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cassert>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Berkeley DB's handle types; only the wallet's own files that call Berkeley DB
// include its header (db_cxx.h).
class Db;
class Dbc;
class DbEnv;
class DbTxn;

// One record salvaged from a damaged file: its key and value bytes.
using KeyValPair = std::pair<std::vector<unsigned char>, std::vector<unsigned char>>;

// The environment of the wallet files, rooted in the data directory: log files
// in "database", Berkeley DB's own messages appended to "db.log". The process
// has one, bitdb. Every file the environment creates is readable by its owner
// only (0600).
//
// State by lock: cs_db guards mapFileUseCount, mapDb and the file operations
// (verify, salvage, close, remove, flush, rewrite). Wallet code opens handles
// while it holds cs_wallet, so cs_wallet comes before cs_db; nothing else is
// taken under cs_db. fDbEnvInit, fMockDb, pathEnv and strPath change only in
// Open, MakeMock and the shutdown, which callers do not race with handle use.
class CDBEnv
{
public:
    enum VerifyResult { VERIFY_OK, RECOVER_OK, RECOVER_FAIL };
    // A recover function gets the environment and the file name and says
    // whether it rebuilt the file.
    using RecoverFunc = bool (*)(CDBEnv& dbenv, const std::string& strFile);

    bool fDbEnvInit = false;         // the environment is open
    bool fMockDb = false;            // the environment is MakeMock's in-memory one
    boost::filesystem::path pathEnv; // the directory given to Open
    std::string strPath;             // the same as text: the environment's home

    mutable CCriticalSection cs_db;
    // The Berkeley DB handle, in no-exceptions mode (errors come back as return
    // codes). A handle whose open failed, or that was closed, cannot be used
    // again, so it is replaced then; never null, but do not keep the pointer
    // across Open or a shutdown.
    DbEnv* dbenv;
    // File name -> number of CDB handles now open on it; 0 means the file's
    // Db may be cached but nobody uses it.
    std::map<std::string, int> mapFileUseCount;
    // File name -> the cached open Db of the file, null once closed.
    std::map<std::string, Db*> mapDb;
    // Set once closing, checkpointing or detaching a file failed (the disk
    // full, say): a file may then be whole only together with the logs, so
    // from then on no file is detached and the shutdown keeps the logs; the
    // next start's recovery completes the files from them. Never cleared
    // while the process runs.
    std::atomic<bool> fKeepLogs{false};

    CDBEnv();
    // Shuts the environment down when it is still open (the cached Db handles
    // are closed first).
    ~CDBEnv();
    CDBEnv(const CDBEnv&) = delete;
    CDBEnv& operator=(const CDBEnv&) = delete;

    // Opens the transactional environment in dataDir (creating dataDir/
    // "database" for the logs) with recovery, so that whatever the log holds
    // after a crash is applied to the files. "-dbcache" (megabytes, default 25)
    // sizes the cache; "-privdb" (default on) keeps the regions in process
    // memory (no "__db.*" files). True at once when already open. An
    // interruption point for the calling thread. On failure logs "ERROR: CDB()
    // : error <text> (<code>) opening database environment" and returns false;
    // the environment stays closed and a later Open may be tried (for example
    // after the caller moved "database" aside).
    bool Open(const boost::filesystem::path& dataDir);

    // Opens an in-memory environment for tests: no file is created anywhere,
    // databases are named in-memory ones and files are never detached from the
    // logs. Throws std::runtime_error when already open or when Berkeley DB
    // refuses. Nothing in the node calls it.
    void MakeMock();

    bool IsMock() const { return fMockDb; }

    // Checks the file's structure. VERIFY_OK when sound; otherwise the result
    // of recoverFunc (RECOVER_OK when it returns true), or RECOVER_FAIL without
    // one. The file must have no use count entry (no CDB open on it since the
    // last flush); takes cs_db.
    VerifyResult Verify(const std::string& strFile, RecoverFunc recoverFunc);

    // Reads every record Berkeley DB can still find in the file into vResult,
    // in file order. True only when the file verified without error. When it
    // did not: without fAggressive logs two lines and returns false with
    // nothing read; with fAggressive returns false with what could be read.
    // Same precondition and lock as Verify. The caller owns the key material
    // in vResult.
    bool Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult);

    // Checkpoints the environment and, unless mock, detaches the file from the
    // logs, so that it can be copied or moved alone. The file's Db must be
    // closed. False (after logging, with fKeepLogs set) when either step
    // failed or fKeepLogs was already set; the file is then not detached and
    // stands whole only with the logs.
    bool CheckpointLSN(const std::string& strFile);

    // Closes and forgets the file's cached Db, if any. Takes cs_db. No CDB may
    // be using it. False (after logging, with fKeepLogs set) when the close
    // could not write the file's pages out; the handle is gone all the same
    // and what it held is in the logs.
    bool CloseDb(const std::string& strFile);

    // CloseDb, then CheckpointLSN, the second only after the first succeeded:
    // true when the file now stands alone.
    bool DetachFile(const std::string& strFile);

    // Closes the file's Db and deletes the database; true when deleted.
    // Takes cs_db. Nothing in the node calls it.
    bool RemoveDb(const std::string& strFile);

    // Closes, checkpoints and detaches every file that no CDB is using and
    // forgets its count (files in use are left alone). With fShutdown, once no
    // file is left in use, shuts the environment down and (unless mock, and
    // only when the close and the region removal succeeded, so no other
    // process shares it, and fKeepLogs is clear) removes every log file: they
    // are needed by nothing then and hold old record bytes. Logs in category
    // "db". Takes cs_db.
    void Flush(bool fShutdown);

    // A new top-level transaction, null when Berkeley DB refuses one; without
    // flags it commits without a sync of the log (DB_TXN_WRITE_NOSYNC).
    DbTxn* TxnBegin();
    DbTxn* TxnBegin(int flags);

private:
    FILE* fileErr = nullptr;  // "db.log", Berkeley DB's message stream

    // Closes the environment (after the cached Db handles) and, unless mock,
    // removes its region files; logs and swallows every failure. Leaves a
    // fresh handle behind. True when it was open and both steps succeeded.
    bool EnvShutdown();
    // Replaces dbenv by a fresh no-exceptions handle, closing the old one.
    void ResetHandle();
};

// The process's one environment. Constructed before main runs (closed, not
// mock) and shut down at exit if still open.
extern CDBEnv bitdb;

// A handle on one database file of bitdb, made for one task and closed when it
// goes. Keys and values are serialized with SER_DISK and CLIENT_VERSION; every
// buffer that held a record, ours or Berkeley DB's, is wiped before it is
// freed. A handle is used by one thread; handles on the same file share its
// cached Db. While a transaction is open, reads, writes, erases, existence
// tests and new cursors run inside it (a cursor must then be closed before the
// commit).
class CDB
{
protected:
    Db* pdb = nullptr;            // the open database (owned by bitdb.mapDb), or null
    std::string strFile;          // the file name
    DbTxn* activeTxn = nullptr;   // the open transaction, or null
    bool fReadOnly = true;        // opened without '+' and 'w' in the mode

    // pszMode: "r" read only, "r+" read and write (the file must exist), "cr+"
    // read and write, created when missing; a new file gets the record
    // "version" = CLIENT_VERSION. An empty name gives a handle without a
    // database, on which every operation fails. Opens bitdb in GetDataDir()
    // when needed. Takes cs_db (so call it after cs_wallet). Throws
    // std::runtime_error "env open failed" when the environment does not open,
    // and "CDB : Error <code>, can't open database <name>" when the file does
    // not (the use count is then as before).
    explicit CDB(const std::string& strFilename, const char* pszMode = "r+");

public:
    ~CDB() { Close(); }
    CDB(const CDB&) = delete;
    CDB& operator=(const CDB&) = delete;

    // Aborts an open transaction, checkpoints (a read-only handle only when
    // "-dblogsize" x 1024 kilobytes of log or a minute have passed) and gives
    // up the handle's use of the file; the Db stays cached. Takes cs_db.
    void Close();

    bool TxnBegin();
    bool TxnCommit();
    bool TxnAbort();
    bool IsInTransaction() const { return activeTxn != nullptr; }

    // Writes "version" = nVersion, overwriting.
    bool WriteVersion(int nVersion) { return Write(std::string("version"), nVersion); }

    // Copies the file record by record into "<file>.rewrite" (made afresh),
    // leaving out the records whose key begins with pszSkip (may be null) and
    // giving "version" the value CLIENT_VERSION, then puts the complete copy
    // in the old file's place in one rename. The copy is written outside the
    // environment (it depends on no log), so after a crash at any point the
    // file's name holds either the whole old file or the whole new one. Waits
    // (in 100 ms sleeps that are interruption points) until no CDB uses the
    // file; the caller must have closed its own. Holds cs_db from then on. On
    // any failure the old file stays as it was, the copy is removed and
    // "Rewriting of <copy> FAILED!" is logged; returns false. A file that
    // cannot be opened throws as the CDB constructor does (nothing changed).
    static bool Rewrite(const std::string& strFile, const char* pszSkip = nullptr);

protected:
    // Reads the value under key. False when the handle has no database, the
    // key is missing or the stored bytes do not deserialize as T.
    template <typename K, typename T>
    bool Read(const K& key, T& value)
    {
        if (!pdb) return false;
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        if (!ReadRaw(ssKey, ssValue)) return false;
        try {
            ssValue >> value;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    // Stores value under key; with fOverwrite false an existing key makes the
    // write fail and keeps the old value. Writing through a read-only handle
    // is a programming error (assertion).
    template <typename K, typename T>
    bool Write(const K& key, const T& value, bool fOverwrite = true)
    {
        if (!pdb) return false;
        if (fReadOnly) assert(!"Write called on database in read-only mode");
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        ssValue.reserve(10000);
        ssValue << value;
        return WriteRaw(ssKey, ssValue, fOverwrite);
    }

    // Deletes the record; a missing record counts as deleted. Erasing through a
    // read-only handle is a programming error (assertion).
    template <typename K>
    bool Erase(const K& key)
    {
        if (!pdb) return false;
        if (fReadOnly) assert(!"Erase called on database in read-only mode");
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        return EraseRaw(ssKey);
    }

    template <typename K>
    bool Exists(const K& key)
    {
        if (!pdb) return false;
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        return ExistsRaw(ssKey);
    }

    // A new cursor over the whole file, outside any transaction; null when the
    // handle has no database or Berkeley DB refuses. The caller closes it.
    Dbc* GetCursor();

    // Moves the cursor (DB_NEXT; DB_SET, DB_SET_RANGE, DB_GET_BOTH and
    // DB_GET_BOTH_RANGE search from the unread bytes of ssKey, the last two
    // with those of ssValue) and refills both streams with the record found
    // (type SER_DISK). Returns 0, Berkeley DB's code (DB_NOTFOUND past the
    // last record) or 99999 when it gave no key or no value.
    int ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, unsigned int fFlags);
    // The same with DB_NEXT: the next record.
    int ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue);

private:
    // The Berkeley DB calls behind the templates, over serialized keys and
    // values; each wipes the key and value bytes it handed over.
    bool ReadRaw(CDataStream& ssKey, CDataStream& ssValue);
    bool WriteRaw(CDataStream& ssKey, CDataStream& ssValue, bool fOverwrite);
    bool EraseRaw(CDataStream& ssKey);
    // Whether a write of nBytes may go ahead: in a file environment, before
    // a shutdown was requested, only while CheckDiskSpace(nBytes) finds the
    // environment's volume roomy enough (which otherwise raises the low-disk
    // report and the stop).
    static bool RoomToWrite(size_t nBytes);
    bool ExistsRaw(CDataStream& ssKey);
};

// The points between the steps of CDB::Rewrite, in order: the old file closed
// and detached from the logs; the fresh copy created; one record copied (once
// per record); the copy complete, closed and on disk; the copy renamed over
// the old file.
enum class RewriteStep { OLD_DETACHED, COPY_CREATED, RECORD_COPIED, COPY_CLOSED, REPLACED };

// For tests only (crash tests stop a rewrite between its steps): CDB::Rewrite
// calls hook at each RewriteStep; an empty hook restores the default (none).
// Call it while no rewrite runs.
void SetRewriteStepHookForTests(std::function<void(RewriteStep)> hook);

// Records a failed Berkeley DB call (ret, its return code) on strFile: logs
// "<pszWhat> <strFile> failed: <reason> (<ret>)". When the cause is a full
// disk (ENOSPC, or EDQUOT), the first time in the process it also raises the
// low-disk report (ReportDiskSpaceLow: the error box and the shutdown
// request). Any thread, any lock.
void NoteDbFailure(const char* pszWhat, const std::string& strFile, int ret);

// For tests only (fault and crash tests of the wallet's writers): when set,
// hook is called before every CDB write and erase with "write" or "erase" and
// the record's type (the key's leading string, "" when it has none), and
// before every CDB::TxnBegin and TxnCommit with "TxnBegin" or "TxnCommit" and
// "". When it returns false the operation fails without touching the file. An
// empty hook restores the default (none). Call it while no handle is in use.
void SetDbOperationHookForTests(std::function<bool(const std::string& strOperation, const std::string& strType)> hook);

#endif // ZELVO_WALLET_DB_H
