// The node's ordered stop.
#include "init/shutdown.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/scriptcheck.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/processmessages.h"
#include "rpc/mining.h"
#include "rpc/server.h"
#include "util/args.h"
#include "util/log.h"
#include "util/shutdown.h"
#include "util/sync.h"
#include "util/threads.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

#include <boost/filesystem/operations.hpp>

#include <cctype>
#include <fstream>
#include <string>

namespace fs = boost::filesystem;

namespace {

// A pid file holds a few digits; anything longer is something else.
constexpr std::streamsize MAX_PID_FILE_SIZE = 32;

// Whether text is one or more digits with at most one line end after them.
bool IsProcessIdText(const std::string& text)
{
    size_t nDigits = 0;
    while (nDigits < text.size() && std::isdigit(static_cast<unsigned char>(text[nDigits])))
        nDigits++;
    const std::string strRest = text.substr(nDigits);
    return nDigits > 0 && (strRest.empty() || strRest == "\n" || strRest == "\r\n");
}

} // namespace

bool ShutdownRequested()
{
    return fRequestShutdown;
}

bool RemovePidFile(const fs::path& path)
{
    boost::system::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (status.type() == fs::file_not_found)
        return false;
    if (status.type() != fs::regular_file) {
        LogPrintf("Shutdown : %s is no pid file, left in place\n", path.string());
        return false;
    }
    std::ifstream file(path.string(), std::ios::binary);
    std::string text(MAX_PID_FILE_SIZE + 1, '\0');
    file.read(text.data(), MAX_PID_FILE_SIZE + 1);
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > static_cast<size_t>(MAX_PID_FILE_SIZE) || !IsProcessIdText(text)) {
        LogPrintf("Shutdown : %s is no pid file, left in place\n", path.string());
        return false;
    }
    if (!fs::remove(path, ec)) {
        LogPrintf("Shutdown : cannot remove the pid file %s: %s\n", path.string(), ec.message());
        return false;
    }
    return true;
}

void Shutdown()
{
    LogPrintf("Shutdown : In progress...\n");
    // Made on the first call and never destroyed, so that a late caller never
    // meets a destroyed lock at exit.
    static CCriticalSection* const pcsShutdown = new CCriticalSection;
    TRY_LOCK(*pcsShutdown, lockShutdown);
    if (!lockShutdown)
        return;

    RenameThread("Zelvo-shutoff");
    mempool.AddTransactionsUpdated(1);
    StopRPCThreads();
    ShutdownRPCMining();
    if (pwalletMain)
        bitdb.Flush(false);
    StopNode();
    UnregisterNodeSignals(GetNodeSignals());
    // Every thread that connects blocks is gone by now.
    StopScriptCheckPool();
    {
        LOCK(cs_main);
        if (pwalletMain)
            pwalletMain->SetBestChain(CBlockLocator(pindexBest));
    }
    if (pwalletMain)
        bitdb.Flush(true);
    RemovePidFile(GetPidFile());
    UnregisterAllWallets();
    delete pwalletMain;
    pwalletMain = nullptr;
    LogPrintf("Shutdown : done\n");
}
