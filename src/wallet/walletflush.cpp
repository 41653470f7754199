// Making the wallet file whole on disk: the background flush once the wallet
// has gone quiet, and the copy the user asks for.
#include "wallet/walletdb.h"

#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/replacefile.h"
#include "util/threads.h"
#include "wallet/nodefiles.h"
#include "wallet/wallet.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Copies all that is left of fdIn to fdOut; false with errno set on an error.
bool CopyAll(int fdIn, int fdOut)
{
    char buf[65536];
    while (true) {
        const ssize_t nRead = read(fdIn, buf, sizeof(buf));
        if (nRead == 0)
            return true;
        if (nRead < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!WriteAll(fdOut, buf, static_cast<size_t>(nRead)))
            return false;
    }
}

} // namespace

void ThreadFlushWalletDB(const std::string& strFile)
{
    RenameThread("Zelvo-wallet");
    static std::atomic<bool> fOneThread{false};
    if (fOneThread.exchange(true)) return;
    if (!GetBoolArg("-flushwallet", true)) return;

    unsigned int nLastSeen = nWalletDBUpdated;
    unsigned int nLastFlushed = nWalletDBUpdated;
    int64_t nLastWalletUpdate = GetTime();
    while (true) {
        MilliSleep(500);

        if (nLastSeen != nWalletDBUpdated) {
            nLastSeen = nWalletDBUpdated;
            nLastWalletUpdate = GetTime();
        }

        if (nLastFlushed == nWalletDBUpdated || GetTime() - nLastWalletUpdate < 2) continue;

        TRY_LOCK(bitdb.cs_db, lockDb);
        if (!lockDb) continue;

        // Only while no handle at all is open, so that no transaction is
        // running under the close.
        int nRefCount = 0;
        for (const auto& [strName, nCount] : bitdb.mapFileUseCount) nRefCount += nCount;
        if (nRefCount != 0) continue;

        boost::this_thread::interruption_point();
        const auto mi = bitdb.mapFileUseCount.find(strFile);
        if (mi == bitdb.mapFileUseCount.end()) continue;

        LogPrint("db", "Flushing wallet.dat\n");
        nLastFlushed = nWalletDBUpdated;
        const int64_t nStart = GetTimeMillis();
        const bool fDetached = bitdb.DetachFile(strFile);
        bitdb.mapFileUseCount.erase(mi);
        if (fDetached)
            LogPrint("db", "Flushed wallet.dat %dms\n", GetTimeMillis() - nStart);
        else
            LogPrintf("Flushing wallet.dat failed: the file stays with its logs\n");
    }
}

namespace {

// Whether two paths name one file: the same path once links and dot
// components are resolved, or (both existing) the same file by device and
// inode, which also catches hard links.
bool SameFile(const boost::filesystem::path& a, const boost::filesystem::path& b)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    const fs::path realA = fs::weakly_canonical(fs::absolute(a), ec);
    if (ec)
        return false;
    const fs::path realB = fs::weakly_canonical(fs::absolute(b), ec);
    if (ec)
        return false;
    if (realA == realB)
        return true;
    return fs::equivalent(a, b, ec) && !ec;
}

bool IsBlockFileName(const std::string& strName)
{
    if (strName.size() < 11 || strName.compare(0, 3, "blk") != 0 || strName.compare(strName.size() - 4, 4, ".dat") != 0)
        return false;
    return std::all_of(strName.begin() + 3, strName.end() - 4, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

bool IsNodeFile(const boost::filesystem::path& target, const std::string& strWalletFile)
{
    namespace fs = boost::filesystem;
    const fs::path& dataDir = GetDataDir();
    if (IsInsideDirectory(target, dataDir / "database") || IsInsideDirectory(target, dataDir / "txleveldb"))
        return true;
    std::vector<fs::path> vFiles = {dataDir / strWalletFile, dataDir / "peers.dat", dataDir / "debug.log",
                                    dataDir / ".lock", GetConfigFile(), GetPidFile()};
    boost::system::error_code ec;
    for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec))
        if (IsBlockFileName(it->path().filename().string()))
            vFiles.push_back(it->path());
    // A block file the node has not made yet.
    if (IsBlockFileName(target.filename().string()) && SameFile(target.parent_path(), dataDir))
        return true;
    return std::any_of(vFiles.begin(), vFiles.end(), [&](const fs::path& file) { return SameFile(target, file); });
}

bool BackupWallet(const CWallet& wallet, const std::string& strDest)
{
    if (!wallet.fFileBacked) return false;
    while (true) {
        {
            LOCK(bitdb.cs_db);
            const auto mi = bitdb.mapFileUseCount.find(wallet.strWalletFile);
            if (mi == bitdb.mapFileUseCount.end() || mi->second == 0) {
                const bool fDetached = bitdb.DetachFile(wallet.strWalletFile);
                bitdb.mapFileUseCount.erase(wallet.strWalletFile);
                // A file that needs its logs to be whole is no backup alone.
                if (!fDetached) {
                    LogPrintf("error copying wallet.dat to %s - %s\n", strDest,
                              "the wallet file could not be written out");
                    return false;
                }

                const boost::filesystem::path pathSrc = GetDataDir() / wallet.strWalletFile;
                boost::filesystem::path pathDest(strDest);
                boost::system::error_code ec;
                if (boost::filesystem::is_directory(pathDest, ec)) pathDest /= wallet.strWalletFile;

                // A copy onto the wallet itself would empty it first; one
                // among the environment's logs would be taken for a log; one
                // over a block file, the index, the peers or the settings
                // would destroy them.
                if (boost::filesystem::equivalent(pathSrc, pathDest, ec)) {
                    LogPrintf("error copying wallet.dat to %s - %s\n", pathDest.string(),
                              "the target is the wallet file itself");
                    return false;
                }
                if (IsNodeFile(pathDest, wallet.strWalletFile)) {
                    LogPrintf("error copying wallet.dat to %s - %s\n", pathDest.string(),
                              "the target is one of the node's own files");
                    return false;
                }

                // The target is replaced only by a complete copy.
                std::string strErr;
                const int fdIn = open(pathSrc.c_str(), O_RDONLY | O_CLOEXEC);
                if (fdIn < 0) {
                    LogPrintf("error copying wallet.dat to %s - %s\n", pathDest.string(), std::strerror(errno));
                    return false;
                }
                const ReplaceFileResult result = ReplaceFile(pathDest, S_IRUSR | S_IWUSR,
                                                             [&](int fdOut) { return CopyAll(fdIn, fdOut); }, strErr);
                close(fdIn);
                if (result != ReplaceFileResult::OK) {
                    LogPrintf("error copying wallet.dat to %s - %s\n", pathDest.string(), strErr);
                    return false;
                }
                LogPrintf("copied wallet.dat to %s\n", pathDest.string());
                return true;
            }
        }
        MilliSleep(100);
    }
}
