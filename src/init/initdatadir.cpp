// The data directory at start-up: its lock, the log's banner and the wallet's
// database environment.
#include "init/initdatadir.h"

#include "chain/blockfile.h"
#include "init/init.h"
#include "script/key.h"
#include "util/args.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/log.h"
#include "util/ui_interface.h"
#include "wallet/db.h"
#include "wallet/walletdb.h"

#include <openssl/crypto.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace {

// Where the sanity-check message sends the user.
const char* const SANITY_HELP_PAGE = "https://zelvo.org/help/openssl";

// The descriptor holding the data-directory lock: opened on the first call and
// never closed, so the lock lasts as long as the process. A lock taken with
// flock belongs to the open file, so closing any other descriptor of ".lock"
// leaves it in place; close-on-exec keeps a notify command from holding it
// after the node has ended.
int fdLock = -1;

// True when this process holds the lock on the file, false when another
// process does. Throws std::system_error on any other failure.
bool LockDataDir(const fs::path& pathLockFile)
{
    // Make sure the file exists; it is never written. O_NONBLOCK keeps a
    // FIFO planted under the name from stalling start-up here.
    const int fdCreate = open(pathLockFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    const int nCreateError = fdCreate < 0 ? errno : 0;
    if (fdCreate >= 0)
        close(fdCreate);

    if (fdLock < 0) {
        // Read-write, so that a directory under the name is an error (EISDIR)
        // rather than a lock on the directory.
        fdLock = open(pathLockFile.c_str(), O_RDWR | O_CLOEXEC);
        if (fdLock < 0) {
            // A file that could not be made is missing for the reason it
            // could not be made (no write permission on the directory, say).
            const int nError = errno == ENOENT && nCreateError != 0 ? nCreateError : errno;
            throw std::system_error(nError, std::generic_category(), "Cannot open " + pathLockFile.string());
        }
    }
    if (flock(fdLock, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (errno == EWOULDBLOCK)
        return false;
    throw std::system_error(errno, std::generic_category(), "Cannot lock " + pathLockFile.string());
}

// A plain file name inside the data directory: no directory part, and not a
// name of the directory itself or of its parent.
bool IsPlainFileName(const std::string& strName)
{
    return !strName.empty() && strName != "." && strName != ".." && strName.find('/') == std::string::npos;
}

void LogBanner(const std::string& strDataDir)
{
    LogPrintf(std::string(20, '\n'));
    LogPrintf("Zelvo version %s (%s)\n", FormatFullVersion(), CLIENT_DATE);
    LogPrintf("Using OpenSSL version %s\n", OpenSSL_version(OPENSSL_VERSION));
    if (!fLogTimestamps)
        LogPrintf("Startup time: %s\n", DateTimeStrFormat("%x %H:%M:%S", GetTime()));
    LogPrintf("Default data directory %s\n", GetDefaultDataDir().string());
    LogPrintf("Used data directory %s\n", strDataDir);
}

// Opens bitdb in the data directory; after a failure moves the environment's
// folder aside once and tries again.
bool OpenWalletEnvironment(const fs::path& dataDir)
{
    if (bitdb.Open(dataDir))
        return true;

    const fs::path pathDatabase = dataDir / "database";
    const fs::path pathBackup = dataDir / strprintf("database.%d.bak", GetTime());
    // A backup already under that name (a second failed start within the
    // second) is not replaced.
    boost::system::error_code ec;
    if (fs::symlink_status(pathBackup, ec).type() == fs::file_not_found) {
        fs::rename(pathDatabase, pathBackup, ec);
        if (!ec)
            LogPrintf("Moved old %s to %s. Retrying.\n", pathDatabase.string(), pathBackup.string());
    }
    return bitdb.Open(dataDir);
}

bool SetUpWalletEnvironment(const std::string& strDataDir, const std::string& strWalletFileName)
{
    uiInterface.InitMessage(_("Verifying database integrity..."));

    const fs::path& dataDir = GetDataDir();
    // Opening the environment replays its logs into the wallet file; at a
    // full disk that fails halfway, and the retry would move the very logs
    // the file needs aside. So a low disk ends the start before (the check
    // raises its own box and the stop).
    if (!CheckDiskSpace())
        return false;
    if (!OpenWalletEnvironment(dataDir))
        return InitError(strprintf(_("Error initializing wallet database environment %s!"), strDataDir));

    if (GetBoolArg("-salvagewallet", false)) {
        if (!CWalletDB::Recover(bitdb, strWalletFileName, true))
            return false;
    }

    boost::system::error_code ec;
    if (fs::exists(dataDir / strWalletFileName, ec)) {
        const CDBEnv::RecoverFunc recoverAll = &CWalletDB::Recover;
        switch (bitdb.Verify(strWalletFileName, recoverAll)) {
        case CDBEnv::VERIFY_OK:
            break;
        case CDBEnv::RECOVER_OK:
            InitWarning(strprintf(_("Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as "
                                    "wallet.{timestamp}.bak in %s; if your balance or transactions are incorrect "
                                    "you should restore from a backup."),
                                  strDataDir));
            break;
        case CDBEnv::RECOVER_FAIL:
            return InitError(_("wallet.dat corrupt, salvage failed"));
        }
    }
    return true;
}

} // namespace

bool LockDataDirectory()
{
    return LockDataDir(GetDataDir() / ".lock");
}

bool InitSanityCheck()
{
    if (!ECC_InitSanityCheck()) {
        InitError(std::string("OpenSSL appears to lack support for elliptic curve cryptography.") +
                  " For more information, visit " + SANITY_HELP_PAGE);
        return false;
    }
    return true;
}

bool AppInitDataDir(bool fDisableWallet, std::string& strDataDir, std::string& strWalletFileName)
{
    if (!InitSanityCheck())
        return InitError(_("Initialization sanity check failed. Zelvo is shutting down."));

    strDataDir = GetDataDir().string();
    strWalletFileName = GetArg("-wallet", "wallet.dat");
    if (!IsPlainFileName(strWalletFileName))
        return InitError(strprintf(_("Wallet %s resides outside data directory %s."), strWalletFileName, strDataDir));

    if (!LockDataDirectory())
        return InitError(strprintf(_("Cannot obtain a lock on data directory %s. Zelvo is probably already running."),
                                   strDataDir));

    if (GetBoolArg("-shrinkdebugfile", !fDebug))
        ShrinkDebugFile();
    LogBanner(strDataDir);

    if (!fDisableWallet && !SetUpWalletEnvironment(strDataDir, strWalletFileName))
        return false;
    return true;
}
