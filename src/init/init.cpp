// The node's start-up: its order, its last steps, and its messages to the user.
#include "init/init.h"

#include "chain/blockfile.h"
#include "chain/blockimport.h"
#include "chain/chainstate.h"
#include "chain/scriptcheck.h"
#include "init/initdatadir.h"
#include "init/initload.h"
#include "init/initnet.h"
#include "init/initoptions.h"
#include "net/addrman.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/processmessages.h"
#include "rpc/mining.h"
#include "rpc/server.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/random.h"
#include "util/shutdown.h"
#include "util/sync.h"
#include "util/threads.h"
#include "util/ui_interface.h"
#include "wallet/miner.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <boost/filesystem/path.hpp>

#include <sstream>
#include <vector>

// Brings the node from its options to running threads. AppInit2 calls the steps in order and stops
// at the first that returns false; the file-local helpers start the block import, load the peer
// addresses and start the services. Long-running work goes into the caller's threadGroup, so a
// start that fails late may leave threads for the caller to stop.
bool fHaveGUI = false;

bool InitError(const std::string& str)
{
    uiInterface.ThreadSafeMessageBox(str, "", CClientUIInterface::MSGBOX_ERROR);
    return false;
}

bool InitWarning(const std::string& str)
{
    uiInterface.ThreadSafeMessageBox(str, "", CClientUIInterface::MSGBOX_WARNING);
    return true;
}

namespace {

// The import runs in every case: "bootstrap.dat" needs no option.
void StartBlockImport(boost::thread_group& threadGroup)
{
    std::vector<boost::filesystem::path> vImportFiles;
    for (const std::string& strFile : mapMultiArgs["-loadblock"])
        vImportFiles.push_back(strFile);
    // The outer lambda copies the list, since the local vector is gone once this function returns
    // while the thread runs on. The inner reference points to that copy.
    threadGroup.create_thread([vImportFiles] { TraceThread("loadblk", [&] { ThreadImport(vImportFiles); }); });
}

void LoadPeerAddresses()
{
    uiInterface.InitMessage(_("Loading addresses..."));
    const int64_t nStart = GetTimeMillis();
    CAddrman adb;
    // A failed read is logged and nothing more: start-up goes on, and the count below is still
    // written.
    if (!adb.Read(addrman))
        LogPrintf("Invalid or missing peers.dat; recreating\n");
    LogPrintf("Loaded %i addresses from peers.dat  %dms\n", addrman.size(), GetTimeMillis() - nStart);
}

void LogSizes()
{
    // cs_main is taken before cs_wallet. Code that needs both has to keep this order, or two
    // threads can deadlock.
    LOCK(cs_main);
    LogPrintf("mapBlockIndex.size() = %u\n", mapBlockIndex.size());
    LogPrintf("nBestHeight = %d\n", nBestHeight);
    size_t nKeyPool = 0, nWallet = 0, nAddressBook = 0;
    if (pwalletMain) {
        // The counts are copied out so that the wallet's lock is released before the lines are
        // logged.
        LOCK(pwalletMain->cs_wallet);
        nKeyPool = pwalletMain->setKeyPool.size();
        nWallet = pwalletMain->mapWallet.size();
        nAddressBook = pwalletMain->mapAddressBook.size();
    }
    LogPrintf("setKeyPool.size() = %u\n", nKeyPool);
    LogPrintf("mapWallet.size() = %u\n", nWallet);
    LogPrintf("mapAddressBook.size() = %u\n", nAddressBook);
}

// The network, the RPC server and the wallet's two threads.
void StartServices(boost::thread_group& threadGroup)
{
    RandAddSeed();
    LogSizes();
    StartNode(threadGroup);
    InitRPCMining();
    if (fServer)
        StartRPCThreads();
    if (GetBoolArg("-staking", true)) {
        if (pwalletMain) {
            // A lambda does not capture a global, so the local copy fixes the pointer the thread
            // will use. The wallet has to outlive that thread.
            CWallet* pwallet = pwalletMain;
            threadGroup.create_thread([pwallet] { TraceThread("miner", [&] { ThreadStakeMiner(pwallet); }); });
        }
    } else {
        LogPrintf("Staking disabled\n");
    }
    uiInterface.InitMessage(_("Done loading"));
    if (pwalletMain) {
        pwalletMain->ReacceptWalletTransactions();
        // The flush thread gets its own copy of the name and need not reach into the wallet for
        // it.
        const std::string strWalletFile = pwalletMain->strWalletFile;
        threadGroup.create_thread(
            [strWalletFile] { TraceThread("wallet", [&] { ThreadFlushWalletDB(strWalletFile); }); });
    }
}

} // namespace

bool AppInit2(boost::thread_group& threadGroup)
{
    bool fDisableWallet = false;
    if (!AppInitOptions(fDisableWallet))
        return false;

    // AppInitDataDir fills both; the wallet step then loads the same file name that was checked
    // there.
    std::string strDataDir, strWalletFileName;
    if (!AppInitDataDir(fDisableWallet, strDataDir, strWalletFileName))
        return false;

    // The node's message handlers, before any socket is bound.
    RegisterNodeSignals(GetNodeSignals());
    if (!AppInitNetwork())
        return false;

    // Block checks at start-up, import and sync verify signatures on the pool.
    StartScriptCheckPool();

    // Collects the wallet's load errors, which are shown further down in one box.
    std::ostringstream strErrors;
    if (!AppInitBlockIndex())
        return false;
    if (!AppInitWallet(fDisableWallet, strWalletFileName, strErrors))
        return false;

    StartBlockImport(threadGroup);
    LoadPeerAddresses();

    if (!CheckDiskSpace())
        return false;
    // The import thread is already running here, so the caller has to interrupt and join
    // threadGroup after this failure too.
    if (!strErrors.str().empty())
        return InitError(strErrors.str());

    StartServices(threadGroup);
    // A shutdown requested during start-up turns the result to false even though the services have
    // been started.
    return !fRequestShutdown;
}
