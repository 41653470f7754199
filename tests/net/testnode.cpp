// A whole network node in one process, for tests that need several nodes or a
// node of its own beside python3 peers: the network's state is process-wide,
// so each node is a process of this program. Built with the tests, never
// installed.
//
//   zelvo_testnode -datadir=DIR [node options] [-testnet]
//                  [-dnsseedfortests=NAME] [-fixedseedsfortests=IP:PORT,...]
//                  [-alertkeyfortests=HEX]
//
// It selects the test network's parameters with -testnet (an option of this
// program only), applies start-up's network step (AppInitNetwork: proxies,
// limited networks, each -bind, by default 127.0.0.1 with the listening port
// and never an any-address, own addresses, seed nodes), connects the node's
// message handlers (RegisterNodeSignals), loads the block index, imports the
// -loadblock files, reads "peers.dat" and starts the network. The log goes to
// DIR/debug.log, or DIR/testnet/debug.log with -testnet (and standard output
// with -printtoconsole).
//
// Standard input takes one command per line; each is answered on standard
// output with one line, or with lines closed by a line ".":
//   height            the best height
//   tip               the best block's hash
//   peers             per peer "NAME INBOUND VERSION SCORE" (INBOUND 0 or 1), then "."
//   banned            per ban "ADDRESS END" (END in seconds), then "."
//   addrman           "SIZE TRIED NEW" of the address manager
//   submitblock FILE  the block in FILE (network form) through ProcessBlock:
//                     "accepted" or "rejected"
//   sendtx HEX        the transaction into the memory pool, relayed when
//                     accepted: "accepted" or "rejected"
//   mempool           the ids of the pooled transactions, one a line, then "."
//   alerts            "ID STATUSBAR" per stored alert, then "."
//   stop              "stopping"; then the node stops and the program exits 0
// Anything else is answered with "unknown command". Once started the program
// prints "ready"; a start that fails prints "error: TEXT" and exits 1. End of
// standard input, SIGTERM and SIGINT stop it as "stop" does (without the answer).

#include "chain/block.h"
#include "chain/blockimport.h"
#include "chain/blockload.h"
#include "chain/blockaccept.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/txaccept.h"
#include "chain/txmempool.h"
#include "common/addrman_access.h"
#include "init/initnet.h"
#include "net/addrman.h"
#include "net/alert.h"
#include "net/lookup.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/processmessages.h"
#include "net/proxy.h"
#include "net/relay.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/threads.h"
#include "util/ui_interface.h"
#include "util/version.h"

#include <boost/algorithm/string.hpp>
#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>

#include <atomic>
#include <csignal>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Start-up's network step (AppInitNetwork), with the connection time-out
// first and listening on loopback unless the test names its addresses: a
// test node never binds an any-address. False when the step failed; its
// first error box holds the reason.
bool ApplyNetworkOptions()
{
    const int64_t nTimeout = GetArg("-timeout", int64_t(DEFAULT_CONNECT_TIMEOUT));
    if (nTimeout > 0 && nTimeout < 600000)
        nConnectTimeout = static_cast<int>(nTimeout);
    if (!mapArgs.count("-bind")) {
        mapArgs["-bind"] = "127.0.0.1";
        mapMultiArgs["-bind"] = {"127.0.0.1"};
    }
    return AppInitNetwork();
}

// The test-only options: seeds and the alert key of the selected network.
bool ApplyTestOptions(std::string& strError)
{
    const CChainParams::Network network = Params().NetworkID();
    if (mapArgs.count("-alertkeyfortests"))
        SetAlertKeyForTests(network, ParseHex(mapArgs["-alertkeyfortests"]));

    std::vector<CDNSSeedData> vDNSSeeds = Params().DNSSeeds();
    std::vector<CPeerAddress> vFixedSeeds = Params().FixedSeeds();
    if (mapArgs.count("-dnsseedfortests"))
        vDNSSeeds = {CDNSSeedData(mapArgs["-dnsseedfortests"], mapArgs["-dnsseedfortests"])};
    if (mapArgs.count("-fixedseedsfortests")) {
        vFixedSeeds.clear();
        std::vector<std::string> vText;
        boost::split(vText, mapArgs["-fixedseedsfortests"], boost::is_any_of(","));
        for (const std::string& strSeed : vText) {
            CNetEndpoint addr;
            if (!LookupNumeric(strSeed.c_str(), addr, Params().GetDefaultPort())) {
                strError = "bad -fixedseedsfortests entry '" + strSeed + "'";
                return false;
            }
            CPeerAddress seed(addr);
            // Seen one to two weeks ago, as the built-in seeds.
            seed.nTime = static_cast<uint32_t>(GetTime() - 7 * 24 * 3600 - GetRand(7 * 24 * 3600));
            vFixedSeeds.push_back(seed);
        }
    }
    SetSeedsForTests(network, vDNSSeeds, vFixedSeeds);
    return true;
}

// Reads the peer address file, with start-up's log lines.
void LoadPeerAddresses()
{
    const int64_t nStart = GetTimeMillis();
    CAddrman adb;
    if (!adb.Read(addrman))
        LogPrintf("Invalid or missing peers.dat; recreating\n");
    LogPrintf("Loaded %i addresses from peers.dat  %dms\n", addrman.size(), GetTimeMillis() - nStart);
}

std::atomic<bool> fStopSignal{false};

void OnStopSignal(int)
{
    fStopSignal = true;
}

// One command's answer lines.
std::vector<std::string> RunCommand(const std::string& strLine)
{
    std::vector<std::string> vAnswer;
    const size_t nSpace = strLine.find(' ');
    const std::string strCommand = strLine.substr(0, nSpace);
    const std::string strArg = nSpace == std::string::npos ? "" : strLine.substr(nSpace + 1);

    if (strCommand == "height") {
        LOCK(cs_main);
        vAnswer.push_back(std::to_string(nBestHeight));
    } else if (strCommand == "tip") {
        LOCK(cs_main);
        vAnswer.push_back(hashBestChain.GetHex());
    } else if (strCommand == "peers") {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            vAnswer.push_back(strprintf("%s %d %d %d", pnode->addrName, int(pnode->fInbound), int(pnode->nVersion),
                                        int(pnode->nMisbehavior)));
        vAnswer.push_back(".");
    } else if (strCommand == "banned") {
        LOCK(cs_mapBanned);
        for (const auto& [addr, nEnd] : mapBanned)
            vAnswer.push_back(strprintf("%s %d", addr.ToString(), nEnd));
        vAnswer.push_back(".");
    } else if (strCommand == "addrman") {
        vAnswer.push_back(strprintf("%d %d %d", addrman.size(), AddressManagerTestAccess::TriedCount(addrman),
                                    AddressManagerTestAccess::NewCount(addrman)));
    } else if (strCommand == "submitblock") {
        std::ifstream file(strArg, std::ios::binary);
        const std::vector<char> vBytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        CBlock block;
        bool fAccepted = false;
        try {
            CDataStream ss(vBytes, SER_NETWORK, PROTOCOL_VERSION);
            ss >> block;
            LOCK(cs_main);
            fAccepted = ProcessBlock(nullptr, &block);
        } catch (const std::exception& e) {
            LogPrintf("submitblock: %s\n", e.what());
        }
        vAnswer.push_back(fAccepted ? "accepted" : "rejected");
    } else if (strCommand == "sendtx") {
        bool fAccepted = false;
        try {
            CDataStream ss(ParseHex(strArg), SER_NETWORK, PROTOCOL_VERSION);
            CTransaction tx;
            ss >> tx;
            bool fMissingInputs = false;
            LOCK(cs_main);
            fAccepted = AcceptToMemoryPool(mempool, tx, true, &fMissingInputs);
            if (fAccepted)
                RelayTransaction(tx, tx.GetHash());
        } catch (const std::exception& e) {
            LogPrintf("sendtx: %s\n", e.what());
        }
        vAnswer.push_back(fAccepted ? "accepted" : "rejected");
    } else if (strCommand == "mempool") {
        std::vector<uint256> vtxid;
        mempool.queryHashes(vtxid);
        for (const uint256& hash : vtxid) vAnswer.push_back(hash.GetHex());
        vAnswer.push_back(".");
    } else if (strCommand == "alerts") {
        LOCK(cs_mapAlerts);
        for (const auto& item : mapAlerts)
            vAnswer.push_back(strprintf("%d %s", item.second.nID, SanitizeString(item.second.strStatusBar)));
        vAnswer.push_back(".");
    } else if (strCommand == "stop") {
        vAnswer.push_back("stopping");
    } else {
        vAnswer.push_back("unknown command");
    }
    return vAnswer;
}

// Reads commands until "stop", end of input or a stop signal. Signals are
// blocked in every thread and let through only while this waits.
void CommandLoop(const sigset_t& sigmaskWait)
{
    std::string strPending;
    while (!fStopSignal) {
        struct pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        const struct timespec timeout = {0, 200 * 1000 * 1000};
        const int nReady = ppoll(&pfd, 1, &timeout, &sigmaskWait);
        if (nReady <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0)
            return;
        strPending.append(buf, static_cast<size_t>(n));
        size_t nEnd;
        while ((nEnd = strPending.find('\n')) != std::string::npos) {
            const std::string strLine = strPending.substr(0, nEnd);
            strPending.erase(0, nEnd + 1);
            if (strLine.empty())
                continue;
            for (const std::string& strAnswer : RunCommand(strLine))
                std::cout << strAnswer << "\n";
            std::cout.flush();
            if (strLine == "stop")
                return;
        }
    }
}

int Fail(const std::string& strError)
{
    LogPrintf("Error: %s\n", strError);
    std::cout << "error: " << strError << std::endl;
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    ParseParameters(argc, argv);
    if (!boost::filesystem::is_directory(GetDataDir(false))) {
        std::cout << "error: -datadir is not a directory" << std::endl;
        return 1;
    }
    SelectParams(GetBoolArg("-testnet", false) ? CChainParams::TESTNET : CChainParams::MAIN);

    fPrintToConsole = GetBoolArg("-printtoconsole", false);
    fPrintToDebugLog = true;
    for (const std::string& strCategory : mapMultiArgs["-debug"])
        fDebug = fDebug || strCategory != "0";
    fLogTimestamps = GetBoolArg("-logtimestamps", false);

    // Signals reach only the command loop, which waits with them unblocked.
    sigset_t sigmaskStop, sigmaskOld;
    sigemptyset(&sigmaskStop);
    sigaddset(&sigmaskStop, SIGTERM);
    sigaddset(&sigmaskStop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigmaskStop, &sigmaskOld);
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    // Start-up reports its failures in message boxes; the first is the reason.
    std::string strFirstError;
    uiInterface.ThreadSafeMessageBox.connect([&](const std::string& strMessage, const std::string&, unsigned int nStyle) {
        if ((nStyle & CClientUIInterface::MSGBOX_ICON_ERROR) && strFirstError.empty())
            strFirstError = strMessage;
    });
    std::string strError;
    if (!ApplyTestOptions(strError))
        return Fail(strError);
    if (!ApplyNetworkOptions())
        return Fail(strFirstError);

    // Handlers first, so that no peer meets a node without them.
    RegisterNodeSignals(GetNodeSignals());

    try {
        if (!LoadBlockIndex())
            return Fail("Error loading block index");
    } catch (const std::exception& e) {
        return Fail(std::string("Error loading block index: ") + e.what());
    }

    boost::thread_group threadGroup;
    std::vector<boost::filesystem::path> vImportFiles;
    for (const std::string& strFile : mapMultiArgs["-loadblock"])
        vImportFiles.push_back(strFile);
    threadGroup.create_thread([vImportFiles] { TraceThread("loadblk", [&] { ThreadImport(vImportFiles); }); });

    LoadPeerAddresses();
    StartNode(threadGroup);
    std::cout << "ready" << std::endl;

    CommandLoop(sigmaskOld);

    threadGroup.interrupt_all();
    threadGroup.join_all();
    StopNode();
    LogPrintf("testnode stopped\n");
    return 0;
}
