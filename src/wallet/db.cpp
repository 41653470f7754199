// The wallet's database environment and its file handles over Berkeley DB.
#include "wallet/db.h"

#include "chain/blockfile.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/log.h"
#include "util/shutdown.h"
#include "util/strencodings.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <db_cxx.h>

#include <openssl/crypto.h>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <streambuf>

CDBEnv bitdb;

namespace {

// Owner read and write: the mode of every file the environment creates.
constexpr int FILE_MODE = S_IRUSR | S_IWUSR;

std::function<void(RewriteStep)> fnRewriteStepForTests;

void RewriteStepReached(RewriteStep step)
{
    if (fnRewriteStepForTests) fnRewriteStepForTests(step);
}

std::function<bool(const std::string&, const std::string&)> fnDbOperationForTests;

// The leading string of a serialized key (its record type), "" when the key
// does not start with one that fits.
std::string RecordType(const CDataStream& ssKey)
{
    if (ssKey.empty()) return "";
    const unsigned char nLen = static_cast<unsigned char>(ssKey[0]);
    if (nLen >= 253 || ssKey.size() < 1u + nLen) return "";
    return std::string(ssKey.begin() + 1, ssKey.begin() + 1 + nLen);
}

// Whether the test hook, when one is set, lets the operation go ahead.
bool DbOperationAllowed(const char* pszOperation, const std::string& strType)
{
    return !fnDbOperationForTests || fnDbOperationForTests(pszOperation, strType);
}

// Removes Berkeley DB's log files ("log.<number>") from the log directory.
void RemoveLogFiles(const boost::filesystem::path& pathLogDir)
{
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(pathLogDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string strName = it->path().filename().string();
        if (strName.rfind("log.", 0) != 0) continue;
        boost::system::error_code ecRemove;
        boost::filesystem::remove(it->path(), ecRemove);
        if (ecRemove) LogPrintf("EnvShutdown: cannot remove %s: %s\n", it->path().string(), ecRemove.message());
    }
}

// Wipes and frees a buffer that Berkeley DB allocated for a DB_DBT_MALLOC Dbt.
void FreeDbtData(Dbt& dbt)
{
    if (!dbt.get_data()) return;
    OPENSSL_cleanse(dbt.get_data(), dbt.get_size());
    std::free(dbt.get_data());
    dbt.set_data(nullptr);
}

// Wipes the bytes a Dbt handed to Berkeley DB (our stream's buffer).
void WipeDbtData(Dbt& dbt)
{
    if (dbt.get_data()) OPENSSL_cleanse(dbt.get_data(), dbt.get_size());
}

// Empties the stream, sets it to the disk type and fills it with the Dbt's
// bytes, which may be the stream's own.
void RefillStream(CDataStream& ss, const Dbt& dbt)
{
    CSerializeData vchNew(static_cast<const char*>(dbt.get_data()),
                          static_cast<const char*>(dbt.get_data()) + dbt.get_size());
    ss.SetType(SER_DISK);
    ss.clear();
    ss.write(vchNew.data(), vchNew.size());
}

// Opens (creating with mode 0600) the file Berkeley DB appends its messages
// to; null when it cannot be opened, which only loses those messages.
FILE* OpenErrorFile(const boost::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, FILE_MODE);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, "a");
    if (!file) ::close(fd);
    return file;
}

// A stream buffer whose bytes are wiped when it goes: a salvage dump holds
// every record of the wallet, keys included, in hexadecimal.
class WipedDumpBuf : public std::streambuf
{
public:
    CSerializeData data;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) data.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        data.append(s, static_cast<size_t>(n));
        return n;
    }
};

// Reads the line that starts at pos (without its line end) into line and
// moves pos past it. False at the end of the text.
bool NextLine(const CSerializeData& text, size_t& pos, CSerializeData& line)
{
    if (pos >= text.size()) return false;
    line.clear();
    const char* pBegin = text.data() + pos;
    const void* pEnd = std::memchr(pBegin, '\n', text.size() - pos);
    const size_t nLen = pEnd ? static_cast<size_t>(static_cast<const char*>(pEnd) - pBegin) : text.size() - pos;
    line.append(pBegin, nLen);
    pos += nLen + (pEnd ? 1 : 0);
    return true;
}

bool LineIs(const CSerializeData& line, const char* psz)
{
    return line.size() == std::strlen(psz) && std::memcmp(line.data(), psz, line.size()) == 0;
}

// ParseHex of a line, which holds no terminator of its own.
std::vector<unsigned char> ParseHexLine(CSerializeData& line)
{
    line.push_back('\0');
    return ParseHex(line.data());
}

} // namespace

void NoteDbFailure(const char* pszWhat, const std::string& strFile, int ret)
{
    LogPrintf("%s %s failed: %s (%d)\n", pszWhat, strFile, DbEnv::strerror(ret), ret);
    if (ret != ENOSPC && ret != EDQUOT) return;
    // One report per stop: later failures on the way out (the final flush
    // among them) only log, and no box is raised once the window may be gone.
    if (fRequestShutdown) {
        LogPrintf("*** %s\n", "Error: Disk space is low!");
        return;
    }
    ReportDiskSpaceLow();
}

void SetDbOperationHookForTests(std::function<bool(const std::string&, const std::string&)> hook)
{
    fnDbOperationForTests = std::move(hook);
}

void SetRewriteStepHookForTests(std::function<void(RewriteStep)> hook)
{
    fnRewriteStepForTests = std::move(hook);
}

//
// CDBEnv
//

namespace {

// Berkeley DB's own memory. A page it creates is cleared only in its header,
// so the rest of the page goes to disk with whatever its buffer held before:
// heap memory, or a page of another file. Zeroed allocations and wiped
// releases keep old record bytes (private keys among them) out of the files.
void* ZeroedMalloc(size_t n) { return std::calloc(1, n ? n : 1); }

void WipedFree(void* p)
{
    if (!p) return;
    OPENSSL_cleanse(p, malloc_usable_size(p));
    std::free(p);
}

void* WipedRealloc(void* p, size_t n)
{
    if (!p) return ZeroedMalloc(n);
    void* pNew = ZeroedMalloc(n);
    if (!pNew) return nullptr;
    std::memcpy(pNew, p, std::min(n, malloc_usable_size(p)));
    WipedFree(p);
    return pNew;
}

// Installed before the first Berkeley DB object exists (bitdb's construction).
DbEnv* NewEnvHandle()
{
    static const bool fInstalled = [] {
        db_env_set_func_malloc(ZeroedMalloc);
        db_env_set_func_realloc(WipedRealloc);
        db_env_set_func_free(WipedFree);
        return true;
    }();
    (void)fInstalled;
    return new DbEnv(DB_CXX_NO_EXCEPTIONS);
}

} // namespace

CDBEnv::CDBEnv() : dbenv(NewEnvHandle()) {}

CDBEnv::~CDBEnv()
{
    EnvShutdown();
    delete dbenv;
}

void CDBEnv::ResetHandle()
{
    // A handle that failed to open, or was closed, takes no further calls;
    // deleting it closes what is left of it.
    delete dbenv;
    dbenv = new DbEnv(DB_CXX_NO_EXCEPTIONS);
    if (fileErr) {
        std::fclose(fileErr);
        fileErr = nullptr;
    }
}

bool CDBEnv::Open(const boost::filesystem::path& dataDir)
{
    if (fDbEnvInit) return true;

    boost::this_thread::interruption_point();

    pathEnv = dataDir;
    strPath = pathEnv.string();
    const boost::filesystem::path pathLogDir = pathEnv / "database";
    // A directory that cannot be made shows up as the open's failure below.
    boost::system::error_code ec;
    boost::filesystem::create_directory(pathLogDir, ec);
    const boost::filesystem::path pathErrorFile = pathEnv / "db.log";
    LogPrintf("dbenv.open LogDir=%s ErrorFile=%s\n", pathLogDir.string(), pathErrorFile.string());

    unsigned int nEnvFlags = 0;
    if (GetBoolArg("-privdb", true)) nEnvFlags |= DB_PRIVATE;

    const int nDbCache = static_cast<int>(GetArg("-dbcache", int64_t{25}));
    dbenv->set_lg_dir(pathLogDir.string().c_str());
    dbenv->set_cachesize(nDbCache / 1024, (nDbCache % 1024) * 1048576, 1);
    dbenv->set_lg_bsize(1048576);
    dbenv->set_lg_max(10485760);
    dbenv->set_lk_max_locks(537000);
    dbenv->set_lk_max_objects(10000);
    fileErr = OpenErrorFile(pathErrorFile);
    dbenv->set_errfile(fileErr);
    dbenv->set_flags(DB_AUTO_COMMIT, 1);
    dbenv->set_flags(DB_TXN_WRITE_NOSYNC, 1);
    dbenv->log_set_config(DB_LOG_AUTO_REMOVE, 1);
    const int ret = dbenv->open(strPath.c_str(),
                                DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD |
                                    DB_RECOVER | nEnvFlags,
                                FILE_MODE);
    if (ret != 0) {
        ResetHandle();
        return error("CDB() : error %s (%d) opening database environment", DbEnv::strerror(ret), ret);
    }

    fDbEnvInit = true;
    fMockDb = false;
    return true;
}

void CDBEnv::MakeMock()
{
    if (fDbEnvInit) throw std::runtime_error("CDBEnv::MakeMock(): already initialized");

    boost::this_thread::interruption_point();

    LogPrint("db", "CDBEnv::MakeMock()\n");

    dbenv->set_cachesize(1, 0, 1);
    dbenv->set_lg_bsize(10485760 * 4);
    dbenv->set_lg_max(10485760);
    dbenv->set_lk_max_locks(10000);
    dbenv->set_lk_max_objects(10000);
    dbenv->set_flags(DB_AUTO_COMMIT, 1);
    dbenv->log_set_config(DB_LOG_IN_MEMORY, 1);
    const int ret = dbenv->open(nullptr,
                                DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD |
                                    DB_PRIVATE,
                                FILE_MODE);
    // Berkeley DB's own codes are negative; any of them is a failed open too.
    if (ret != 0) {
        ResetHandle();
        throw std::runtime_error(strprintf("CDBEnv::MakeMock(): error %d opening database environment", ret));
    }

    fDbEnvInit = true;
    fMockDb = true;
}

CDBEnv::VerifyResult CDBEnv::Verify(const std::string& strFile, RecoverFunc recoverFunc)
{
    LOCK(cs_db);
    assert(mapFileUseCount.count(strFile) == 0);

    Db db(dbenv, 0);
    const int result = db.verify(strFile.c_str(), nullptr, nullptr, 0);
    if (result == 0) return VERIFY_OK;
    if (recoverFunc == nullptr) return RECOVER_FAIL;

    const bool fRecovered = recoverFunc(*this, strFile);
    return fRecovered ? RECOVER_OK : RECOVER_FAIL;
}

bool CDBEnv::Salvage(const std::string& strFile, bool fAggressive, std::vector<KeyValPair>& vResult)
{
    LOCK(cs_db);
    assert(mapFileUseCount.count(strFile) == 0);

    u_int32_t flags = DB_SALVAGE;
    if (fAggressive) flags |= DB_AGGRESSIVE;

    WipedDumpBuf dump;
    std::ostream strDump(&dump);
    Db db(dbenv, 0);
    const int result = db.verify(strFile.c_str(), nullptr, &strDump, flags);
    if (result == DB_VERIFY_BAD) {
        LogPrintf("Error: Salvage found errors, all data may not be recoverable.\n");
        if (!fAggressive) {
            LogPrintf("Error: Rerun with aggressive mode to ignore errors and continue.\n");
            return false;
        }
    }
    if (result != 0 && result != DB_VERIFY_BAD) {
        LogPrintf("ERROR: db salvage failed: %d\n", result);
        return false;
    }

    // The dump is text: header lines up to "HEADER=END", then a line of key
    // and a line of value per record, in hexadecimal, up to "DATA=END".
    size_t pos = 0;
    CSerializeData line;
    while (NextLine(dump.data, pos, line) && !LineIs(line, "HEADER=END")) {
    }
    CSerializeData lineValue;
    while (NextLine(dump.data, pos, line) && !LineIs(line, "DATA=END")) {
        if (!NextLine(dump.data, pos, lineValue)) lineValue.clear();
        std::vector<unsigned char> vchKey = ParseHexLine(line);
        vResult.emplace_back(std::move(vchKey), ParseHexLine(lineValue));
    }

    return result == 0;
}

bool CDBEnv::CheckpointLSN(const std::string& strFile)
{
    // Once a file could not be written out, only the logs complete it: a
    // detached file would stand for whole without them.
    if (fKeepLogs) return false;
    // A closed environment holds no file in its logs.
    if (!fDbEnvInit) return true;
    int ret = dbenv->txn_checkpoint(0, 0, 0);
    if (ret != 0) {
        fKeepLogs = true;
        NoteDbFailure("checkpoint before detaching", strFile, ret);
        return false;
    }
    if (fMockDb) return true;
    ret = dbenv->lsn_reset(strFile.c_str(), 0);
    if (ret != 0) {
        fKeepLogs = true;
        NoteDbFailure("detaching", strFile, ret);
        return false;
    }
    return true;
}

bool CDBEnv::CloseDb(const std::string& strFile)
{
    LOCK(cs_db);
    auto it = mapDb.find(strFile);
    if (it == mapDb.end() || it->second == nullptr) return true;
    const int ret = it->second->close(0);
    delete it->second;
    it->second = nullptr;
    if (ret != 0) {
        fKeepLogs = true;
        NoteDbFailure("closing", strFile, ret);
        return false;
    }
    return true;
}

bool CDBEnv::DetachFile(const std::string& strFile)
{
    if (!CloseDb(strFile)) return false;
    return CheckpointLSN(strFile);
}

bool CDBEnv::RemoveDb(const std::string& strFile)
{
    CloseDb(strFile);

    LOCK(cs_db);
    const int rc = dbenv->dbremove(nullptr, strFile.c_str(), nullptr, DB_AUTO_COMMIT);
    return rc == 0;
}

void CDBEnv::Flush(bool fShutdown)
{
    const int64_t nStart = GetTimeMillis();
    const char* pszShutdown = fShutdown ? "true" : "false";
    LogPrint("db", "Flush(%s)%s\n", pszShutdown, fDbEnvInit ? "" : " db not started");
    if (!fDbEnvInit) return;

    LOCK(cs_db);
    auto mi = mapFileUseCount.begin();
    while (mi != mapFileUseCount.end()) {
        const std::string strFile = mi->first;
        const int nRefCount = mi->second;
        LogPrint("db", "%s refcount=%d\n", strFile, nRefCount);
        if (nRefCount == 0) {
            LogPrint("db", "%s checkpoint\n", strFile);
            LogPrint("db", "%s detach\n", strFile);
            if (DetachFile(strFile))
                LogPrint("db", "%s closed\n", strFile);
            else
                LogPrintf("%s left to the logs: the next start recovers it from them\n", strFile);
            mi = mapFileUseCount.erase(mi);
        } else {
            ++mi;
        }
    }
    LogPrint("db", "DBFlush(%s)%s ended %15dms\n", pszShutdown, fDbEnvInit ? "" : " db not started",
             GetTimeMillis() - nStart);
    if (fShutdown && mapFileUseCount.empty()) {
        char** listp = nullptr;
        dbenv->log_archive(&listp, DB_ARCH_REMOVE);
        if (listp) std::free(listp);
        const bool fMock = fMockDb;
        // Every file now stands alone, so the logs left over are needed by
        // nothing; they still hold the bytes of every record ever written,
        // private keys that were encrypted since among them. A file that
        // could not be written out needs them still.
        if (EnvShutdown() && !fMock && !fKeepLogs) RemoveLogFiles(pathEnv / "database");
    }
}

bool CDBEnv::EnvShutdown()
{
    if (!fDbEnvInit) return false;

    fDbEnvInit = false;
    // Closing the environment under open Db handles would close them behind
    // their C++ objects' backs.
    for (auto& entry : mapDb) {
        if (entry.second) {
            entry.second->close(0);
            delete entry.second;
            entry.second = nullptr;
        }
    }
    const int ret = dbenv->close(0);
    if (ret != 0) {
        LogPrintf("EnvShutdown exception: %s (%d)\n", DbEnv::strerror(ret), ret);
        NoteDbFailure("closing the environment of", strPath, ret);
    }
    ResetHandle();
    bool fClean = ret == 0;
    if (!fMockDb) {
        // A handle in exception mode: the library reports a failed removal (the
        // regions still in use by another process, say) by throwing.
        try {
            DbEnv envRemove(0);
            envRemove.remove(strPath.c_str(), 0);
        } catch (const DbException& e) {
            LogPrintf("EnvShutdown exception: %s (%d)\n", e.what(), e.get_errno());
            fClean = false;
        }
    }
    return fClean;
}

DbTxn* CDBEnv::TxnBegin()
{
    return TxnBegin(DB_TXN_WRITE_NOSYNC);
}

DbTxn* CDBEnv::TxnBegin(int flags)
{
    DbTxn* ptxn = nullptr;
    const int ret = dbenv->txn_begin(nullptr, &ptxn, flags);
    if (ret != 0 || ptxn == nullptr) return nullptr;
    return ptxn;
}

//
// CDB
//

CDB::CDB(const std::string& strFilename, const char* pszMode)
{
    fReadOnly = !std::strchr(pszMode, '+') && !std::strchr(pszMode, 'w');
    const bool fCreate = std::strchr(pszMode, 'c') != nullptr;
    unsigned int nFlags = DB_THREAD;
    if (fCreate) nFlags |= DB_CREATE;

    if (strFilename.empty()) return;

    LOCK(bitdb.cs_db);
    if (!bitdb.Open(GetDataDir())) throw std::runtime_error("env open failed");

    strFile = strFilename;
    const bool fCounted = bitdb.mapFileUseCount.count(strFile) != 0;
    ++bitdb.mapFileUseCount[strFile];
    auto itDb = bitdb.mapDb.find(strFile);
    pdb = itDb != bitdb.mapDb.end() ? itDb->second : nullptr;
    if (pdb != nullptr) return;

    // Puts the use count and the name back as they were before this handle.
    auto undo = [&]() {
        delete pdb;
        pdb = nullptr;
        if (fCounted)
            --bitdb.mapFileUseCount[strFile];
        else
            bitdb.mapFileUseCount.erase(strFile);
        strFile.clear();
    };

    pdb = new Db(bitdb.dbenv, 0);
    const bool fMockDb = bitdb.IsMock();
    if (fMockDb) {
        DbMpoolFile* mpf = pdb->get_mpf();
        if (mpf->set_flags(DB_MPOOL_NOFILE, 1) != 0) {
            undo();
            throw std::runtime_error(
                strprintf("CDB : Failed to configure for no temp file backing for database %s", strFilename));
        }
    }

    const int ret = pdb->open(nullptr,                                   // no transaction
                              fMockDb ? nullptr : strFile.c_str(),       // file name
                              fMockDb ? strFile.c_str() : "main",        // database name
                              DB_BTREE, nFlags, FILE_MODE);
    if (ret != 0) {
        undo();
        throw std::runtime_error(strprintf("CDB : Error %d, can't open database %s", ret, strFilename));
    }

    if (fCreate && !Exists(std::string("version"))) {
        const bool fTmp = fReadOnly;
        fReadOnly = false;
        WriteVersion(CLIENT_VERSION);
        fReadOnly = fTmp;
    }

    bitdb.mapDb[strFile] = pdb;
}

void CDB::Close()
{
    if (!pdb) return;
    if (activeTxn) activeTxn->abort();
    activeTxn = nullptr;
    pdb = nullptr;

    // A read-only handle checkpoints only once enough log has been written or
    // a minute has passed; a writer always does.
    const unsigned int nMinutes = fReadOnly ? 1 : 0;
    bitdb.dbenv->txn_checkpoint(nMinutes ? static_cast<u_int32_t>(GetArg("-dblogsize", int64_t{100}) * 1024) : 0,
                                nMinutes, 0);

    LOCK(bitdb.cs_db);
    --bitdb.mapFileUseCount[strFile];
}

bool CDB::TxnBegin()
{
    if (!pdb || activeTxn) return false;
    if (!DbOperationAllowed("TxnBegin", "")) return false;
    DbTxn* ptxn = bitdb.TxnBegin();
    if (!ptxn) return false;
    activeTxn = ptxn;
    return true;
}

bool CDB::TxnCommit()
{
    if (!pdb || !activeTxn) return false;
    if (!DbOperationAllowed("TxnCommit", "")) return false;
    const int ret = activeTxn->commit(0);
    activeTxn = nullptr;
    if (ret != 0) NoteDbFailure("committing to", strFile, ret);
    return ret == 0;
}

bool CDB::TxnAbort()
{
    if (!pdb || !activeTxn) return false;
    const int ret = activeTxn->abort();
    activeTxn = nullptr;
    return ret == 0;
}

bool CDB::ReadRaw(CDataStream& ssKey, CDataStream& ssValue)
{
    Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
    Dbt datValue;
    datValue.set_flags(DB_DBT_MALLOC);
    const int ret = pdb->get(activeTxn, &datKey, &datValue, 0);
    WipeDbtData(datKey);
    if (datValue.get_data() == nullptr) return false;

    ssValue.write(static_cast<const char*>(datValue.get_data()), datValue.get_size());
    FreeDbtData(datValue);
    return ret == 0;
}

bool CDB::WriteRaw(CDataStream& ssKey, CDataStream& ssValue, bool fOverwrite)
{
    if (!DbOperationAllowed("write", RecordType(ssKey))) {
        OPENSSL_cleanse(ssKey.data(), ssKey.size());
        OPENSSL_cleanse(ssValue.data(), ssValue.size());
        return false;
    }
    Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
    Dbt datValue(ssValue.data(), static_cast<u_int32_t>(ssValue.size()));
    const std::string strType = RecordType(ssKey);
    if (!RoomToWrite(ssKey.size() + ssValue.size())) {
        LogPrintf("writing \"%s\" to %s refused: the disk is nearly full\n", strType, strFile);
        OPENSSL_cleanse(ssKey.data(), ssKey.size());
        OPENSSL_cleanse(ssValue.data(), ssValue.size());
        return false;
    }
    const int ret = pdb->put(activeTxn, &datKey, &datValue, fOverwrite ? 0 : DB_NOOVERWRITE);
    WipeDbtData(datKey);
    WipeDbtData(datValue);
    if (ret != 0 && ret != DB_KEYEXIST) NoteDbFailure(("writing \"" + strType + "\" to").c_str(), strFile, ret);
    return ret == 0;
}

bool CDB::RoomToWrite(size_t nBytes)
{
    // Dirty pages are written out at the next checkpoint or close; with the
    // block files' margin left for them, that write does not meet a full
    // disk and the file stands whole on its own. The stop's own writes (the
    // best block, the flush) use what is left.
    if (bitdb.IsMock() || fRequestShutdown) return true;
    try {
        return CheckDiskSpace(nBytes, bitdb.pathEnv);
    } catch (const boost::filesystem::filesystem_error& e) {
        // The write itself will tell whether there is room.
        LogPrintf("CDB : cannot ask for the free space of %s: %s\n", bitdb.pathEnv.string(), e.what());
        return true;
    }
}

bool CDB::EraseRaw(CDataStream& ssKey)
{
    if (!DbOperationAllowed("erase", RecordType(ssKey))) return false;
    Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
    const std::string strType = RecordType(ssKey);
    const int ret = pdb->del(activeTxn, &datKey, 0);
    WipeDbtData(datKey);
    if (ret != 0 && ret != DB_NOTFOUND) NoteDbFailure(("erasing \"" + strType + "\" from").c_str(), strFile, ret);
    return ret == 0 || ret == DB_NOTFOUND;
}

bool CDB::ExistsRaw(CDataStream& ssKey)
{
    Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
    const int ret = pdb->exists(activeTxn, &datKey, 0);
    WipeDbtData(datKey);
    return ret == 0;
}

Dbc* CDB::GetCursor()
{
    if (!pdb) return nullptr;
    Dbc* pcursor = nullptr;
    // Inside an open transaction, so that the cursor reads its writes instead
    // of waiting for their locks.
    const int ret = pdb->cursor(activeTxn, &pcursor, 0);
    if (ret != 0) return nullptr;
    return pcursor;
}

int CDB::ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue)
{
    return ReadAtCursor(pcursor, ssKey, ssValue, DB_NEXT);
}

int CDB::ReadAtCursor(Dbc* pcursor, CDataStream& ssKey, CDataStream& ssValue, unsigned int fFlags)
{
    Dbt datKey;
    if (fFlags == DB_SET || fFlags == DB_SET_RANGE || fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE) {
        datKey.set_data(ssKey.data());
        datKey.set_size(static_cast<u_int32_t>(ssKey.size()));
    }
    Dbt datValue;
    if (fFlags == DB_GET_BOTH || fFlags == DB_GET_BOTH_RANGE) {
        datValue.set_data(ssValue.data());
        datValue.set_size(static_cast<u_int32_t>(ssValue.size()));
    }
    // The searches that do not hand back a key (or a value) leave our own
    // buffer in the Dbt: that one is not Berkeley DB's to free.
    const void* pKeyIn = datKey.get_data();
    const void* pValueIn = datValue.get_data();
    datKey.set_flags(DB_DBT_MALLOC);
    datValue.set_flags(DB_DBT_MALLOC);
    const int ret = pcursor->get(&datKey, &datValue, fFlags);
    const bool fGot = ret == 0 && datKey.get_data() != nullptr && datValue.get_data() != nullptr;
    if (fGot) {
        RefillStream(ssKey, datKey);
        RefillStream(ssValue, datValue);
    }
    if (datKey.get_data() != pKeyIn) FreeDbtData(datKey);
    if (datValue.get_data() != pValueIn) FreeDbtData(datValue);
    if (ret != 0) return ret;
    return fGot ? 0 : 99999;
}

//
// Rewrite
//

namespace {

// Copies the records of strFile into the fresh database strCopy (a file, or
// a named in-memory database when mock), skipping keys that begin with
// pszSkip and giving "version" this program's version; then closes both.
// Requires cs_db and no handle on either name.
class CRewriteCopier : public CDB
{
public:
    explicit CRewriteCopier(const std::string& strFileIn) : CDB(strFileIn, "r") {}

    bool CopyInto(Db& dbCopy, const char* pszSkip)
    {
        Dbc* pcursor = GetCursor();
        if (!pcursor) return false;
        const size_t nSkip = pszSkip ? std::strlen(pszSkip) : 0;
        while (true) {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
            CDataStream ssValue(SER_DISK, CLIENT_VERSION);
            const int ret = ReadAtCursor(pcursor, ssKey, ssValue, DB_NEXT);
            if (ret == DB_NOTFOUND) {
                pcursor->close();
                return true;
            }
            if (ret != 0) {
                pcursor->close();
                return false;
            }
            const size_t nCompare = std::min(ssKey.size(), nSkip);
            if (pszSkip && (nCompare == 0 || std::memcmp(ssKey.data(), pszSkip, nCompare) == 0)) continue;
            if (ssKey.size() >= 8 && std::memcmp(ssKey.data(), "\x07version", 8) == 0) {
                // Brings the version record up to this program's.
                ssValue.clear();
                ssValue << CLIENT_VERSION;
            }
            Dbt datKey(ssKey.data(), static_cast<u_int32_t>(ssKey.size()));
            Dbt datValue(ssValue.data(), static_cast<u_int32_t>(ssValue.size()));
            const int ret2 = dbCopy.put(nullptr, &datKey, &datValue, DB_NOOVERWRITE);
            WipeDbtData(datKey);
            WipeDbtData(datValue);
            if (ret2 > 0) {
                pcursor->close();
                return false;
            }
            RewriteStepReached(RewriteStep::RECORD_COPIED);
        }
    }
};

// Removes a database by name: the file (a copy left by an earlier failed
// rewrite may be damaged, so not through Berkeley DB), or the named in-memory
// database. True when it is gone.
bool RemoveCopy(const std::string& strName)
{
    if (bitdb.IsMock()) {
        const int ret = bitdb.dbenv->dbremove(nullptr, nullptr, strName.c_str(), DB_AUTO_COMMIT);
        return ret == 0 || ret == ENOENT;
    }
    boost::system::error_code ec;
    boost::filesystem::remove(bitdb.pathEnv / strName, ec);
    return !ec;
}

// Creates the copy afresh; null (after logging) when it cannot be made or
// something of that name is still there. In a file environment the copy is
// a database of its own, outside the environment: nothing of it enters the
// environment's logs or cache, so once closed it stands alone and can be
// renamed over the old file without the environment knowing its name.
Db* CreateCopy(const std::string& strCopy)
{
    const bool fMockDb = bitdb.IsMock();
    Db* pdbCopy = fMockDb ? new Db(bitdb.dbenv, 0) : new Db(nullptr, DB_CXX_NO_EXCEPTIONS);
    if (fMockDb && pdbCopy->get_mpf()->set_flags(DB_MPOOL_NOFILE, 1) != 0) {
        delete pdbCopy;
        LogPrintf("Cannot create database file %s\n", strCopy);
        return nullptr;
    }
    if (!fMockDb) {
        // Berkeley DB's messages about the copy go where the environment's go.
        FILE* fileErr = nullptr;
        bitdb.dbenv->get_errfile(&fileErr);
        pdbCopy->set_errfile(fileErr);
    }
    const std::string strCopyPath = (bitdb.pathEnv / strCopy).string();
    const int ret = pdbCopy->open(nullptr, fMockDb ? nullptr : strCopyPath.c_str(), fMockDb ? strCopy.c_str() : "main",
                                  DB_BTREE, DB_CREATE | DB_EXCL, FILE_MODE);
    if (ret != 0) {
        delete pdbCopy;
        LogPrintf("Cannot create database file %s\n", strCopy);
        return nullptr;
    }
    return pdbCopy;
}

// Puts the complete and closed copy in the old file's place.
bool ReplaceWithCopy(const std::string& strFile, const std::string& strCopy)
{
    if (bitdb.IsMock()) {
        // In memory nothing survives a crash, so there is no need for one step.
        if (bitdb.dbenv->dbremove(nullptr, nullptr, strFile.c_str(), DB_AUTO_COMMIT) != 0) return false;
        return bitdb.dbenv->dbrename(nullptr, nullptr, strCopy.c_str(), strFile.c_str(), DB_AUTO_COMMIT) == 0;
    }
    return RenameOver(bitdb.pathEnv / strCopy, bitdb.pathEnv / strFile);
}

// The rewrite proper, once the file is idle; requires cs_db.
bool RewriteIdle(const std::string& strFile, const char* pszSkip)
{
    AssertLockHeld(bitdb.cs_db);
    const bool fDetached = bitdb.DetachFile(strFile);
    bitdb.mapFileUseCount.erase(strFile);
    if (!fDetached) {
        // Only the logs make the file whole now; a copy of the file alone
        // would lose what they hold.
        LogPrintf("Rewriting of %s FAILED!\n", strFile + ".rewrite");
        return false;
    }
    LogPrintf("Rewriting %s...\n", strFile);
    RewriteStepReached(RewriteStep::OLD_DETACHED);

    const std::string strCopy = strFile + ".rewrite";
    bool fSuccess = RemoveCopy(strCopy);
    if (fSuccess) {
        // The old file's handle opens (and so checks) the file before the copy is made.
        CRewriteCopier db(strFile);
        Db* pdbCopy = CreateCopy(strCopy);
        if (pdbCopy) {
            RewriteStepReached(RewriteStep::COPY_CREATED);
            fSuccess = db.CopyInto(*pdbCopy, pszSkip);
            db.Close();
            bitdb.CloseDb(strFile);
            // Closing writes the copy out and forces it to disk.
            if (pdbCopy->close(0) != 0) fSuccess = false;
            delete pdbCopy;
        } else {
            fSuccess = false;
        }
        // The old file's use count entry is not left behind by this handle.
        bitdb.mapFileUseCount.erase(strFile);
    }
    if (fSuccess) {
        RewriteStepReached(RewriteStep::COPY_CLOSED);
        fSuccess = ReplaceWithCopy(strFile, strCopy);
    }
    if (fSuccess) {
        RewriteStepReached(RewriteStep::REPLACED);
    } else {
        RemoveCopy(strCopy);
        LogPrintf("Rewriting of %s FAILED!\n", strCopy);
    }
    return fSuccess;
}

} // namespace

bool CDB::Rewrite(const std::string& strFile, const char* pszSkip)
{
    while (true) {
        {
            LOCK(bitdb.cs_db);
            auto it = bitdb.mapFileUseCount.find(strFile);
            if (it == bitdb.mapFileUseCount.end() || it->second == 0) return RewriteIdle(strFile, pszSkip);
        }
        MilliSleep(100);
    }
}
