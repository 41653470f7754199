// The whole node without a window, for tests: it starts and stops the node
// as the desktop program does, with the text-mode handlers in place of the
// window. The network's state is process-wide, so a test that needs several
// nodes, or a node of its own beside python3 peers, runs one process of this
// program per node. Built with the tests, never installed.
//
//   zelvo_initnode -datadir=DIR [node options] [-testnetfortests]
//                  [-dnsseedfortests=NAME] [-fixedseedsfortests=IP:PORT,...]
//                  [-alertkeyfortests=HEX]
//
// In order: fHaveGUI (so "-server" decides, as in the desktop program), the
// options, the data directory (it must be given and exist), the configuration
// file, the network's parameters (the test network's with -testnetfortests,
// which is this program's flag, not a node option: the test chains are mined
// at its minimum difficulty), the test-only seeds and alert key, the
// text-mode handlers (noui_connect: boxes go to the log and to standard
// error as "Error: TEXT" or "Warning: TEXT"), then AppInit2. Without -bind it
// binds 127.0.0.1 on the listening port, so that it never listens on an
// any-address; -listen=0 binds nothing.
//
// Started, it prints "ready" and polls for a shutdown request every 200 ms:
// SIGTERM, SIGINT, end of standard input and the command "stop" (answered
// "stopping") request one, as the RPC command "stop" does. When AppInit2
// returns false it prints "error: TEXT" with the first error box's text
// (lines joined by " / "; "start-up stopped" when there was none). Either way
// it then interrupts and joins the node's threads, runs Shutdown and exits 0,
// or 1 after a failed start. An exception out of AppInit2 is handled as the
// desktop program handles a runaway exception: logged, "error: runaway
// exception", exit 1, no shutdown. The log goes to debug.log of the network's
// data directory (DIR, or DIR/testnet with -testnetfortests).
//
// While it runs, standard input takes one command per line; each is answered
// on standard output with one line, or with lines closed by a line ".":
//   height            the best height
//   tip               the best block's hash
//   peers             per peer "NAME INBOUND VERSION SCORE" (INBOUND 0 or 1), then "."
//   banned            per ban "ADDRESS END" (END in seconds), then "."
//   addrman           "SIZE TRIED NEW" of the address manager
//   submitblock FILE  the block in FILE (network form) through ProcessBlock:
//                     "accepted" or "rejected"
//   mempool           the ids of the pooled transactions, one a line, then "."
//   alerts            "ID STATUSBAR" per stored alert, then "."
//   blockwaits        per block that arrived from a peer and was connected,
//                     the microseconds between the last of its bytes arriving
//                     and its connection, in the order of connection, then "."
//   stop              "stopping", and the shutdown request
// Anything else is answered "unknown command".
#include "chain/block.h"
#include "chain/blockaccept.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "common/addrman_access.h"
#include "init/init.h"
#include "init/shutdown.h"
#include "net/addrman.h"
#include "net/alert.h"
#include "net/lookup.h"
#include "net/node.h"
#include "net/protocol.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/random.h"
#include "util/serialize.h"
#include "util/shutdown.h"
#include "util/strencodings.h"
#include "util/ui_interface.h"
#include "util/version.h"

#include <boost/algorithm/string.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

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

void OnStopSignal(int)
{
    StartShutdown();
}

// When each block's message was complete (arrival) and when the block was
// connected, both in GetTimeMicros, for the "blockwaits" command. The arrival
// is read off the message at the front of the peer's queue before message
// processing takes it; the connection is the first transaction of the block
// reaching the chain's notifications. Both run on the message thread in the
// middle of the sync they measure, so they only keep the block's 80 header
// bytes and the time; the hashing and matching wait for the command.
using BlockHeaderBytes = std::array<char, CBlock::HEADER_SIZE>;
struct BlockWaits {
    std::mutex mutex;
    // In the order noted; a block noted again right after itself is left out.
    std::vector<std::pair<BlockHeaderBytes, int64_t>> vArrived;
    std::vector<std::pair<BlockHeaderBytes, int64_t>> vConnected;
};

BlockWaits& Waits()
{
    static BlockWaits waits;
    return waits;
}

// Appends the header and time unless the last entry holds the same header.
void NoteHeader(std::vector<std::pair<BlockHeaderBytes, int64_t>>& vNotes, const BlockHeaderBytes& header,
                int64_t nTime)
{
    if (vNotes.empty() || vNotes.back().first != header)
        vNotes.emplace_back(header, nTime);
}

bool NoteArrival(CNode* pnode)
{
    AssertLockHeld(pnode->cs_vRecvMsg);
    if (pnode->vRecvMsg.empty() || !pnode->vRecvMsg.front().IsComplete())
        return true;
    const CNetMessage& msg = pnode->vRecvMsg.front();
    static const char pchBlock[CMessageHeader::COMMAND_SIZE] = "block";
    if (std::memcmp(msg.msgHeader.pchCommand, pchBlock, sizeof(pchBlock)) != 0 ||
        msg.ssPayload.size() < CBlock::HEADER_SIZE)
        return true;
    BlockHeaderBytes header;
    std::copy(msg.ssPayload.begin(), msg.ssPayload.begin() + CBlock::HEADER_SIZE, header.begin());
    std::lock_guard<std::mutex> lock(Waits().mutex);
    NoteHeader(Waits().vArrived, header, msg.nTime);
    return true;
}

void NoteConnection(const CTransaction&, const CBlock* pblock, bool fConnect)
{
    if (!pblock || !fConnect)
        return;
    const int64_t nNow = GetTimeMicros();
    // The header's network form, as the message carried it.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss.reserve(CBlock::HEADER_SIZE);
    ss << pblock->nVersion << pblock->hashPrevBlock << pblock->hashMerkleRoot << pblock->nTime << pblock->nBits
       << pblock->nNonce;
    BlockHeaderBytes header;
    if (ss.size() != header.size())
        return;
    std::copy(ss.begin(), ss.end(), header.begin());
    std::lock_guard<std::mutex> lock(Waits().mutex);
    NoteHeader(Waits().vConnected, header, nNow);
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
    } else if (strCommand == "blockwaits") {
        std::lock_guard<std::mutex> lock(Waits().mutex);
        // The first note of each block counts, on either side.
        std::map<BlockHeaderBytes, int64_t> mapArrived;
        for (const auto& [header, nArrived] : Waits().vArrived) mapArrived.emplace(header, nArrived);
        std::set<BlockHeaderBytes> setConnected;
        for (const auto& [header, nConnected] : Waits().vConnected) {
            if (!setConnected.insert(header).second)
                continue;
            const auto it = mapArrived.find(header);
            if (it != mapArrived.end())
                vAnswer.push_back(std::to_string(nConnected - it->second));
        }
        vAnswer.push_back(".");
    } else if (strCommand == "stop") {
        vAnswer.push_back("stopping");
        StartShutdown();
    } else {
        vAnswer.push_back("unknown command");
    }
    return vAnswer;
}

// Answers the commands on standard input until a shutdown is requested.
// Signals are blocked in every thread and let through only while this waits.
void WaitForShutdown(const sigset_t& sigmaskWait)
{
    std::string strPending;
    bool fInputOpen = true;
    while (!ShutdownRequested()) {
        struct pollfd pfd = {fInputOpen ? STDIN_FILENO : -1, POLLIN, 0};
        const struct timespec timeout = {0, 200 * 1000 * 1000};
        if (ppoll(&pfd, 1, &timeout, &sigmaskWait) <= 0 || !(pfd.revents & (POLLIN | POLLHUP)))
            continue;
        char buf[4096];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof(buf));
        if (n <= 0) {
            fInputOpen = false;
            StartShutdown();
            continue;
        }
        strPending.append(buf, static_cast<size_t>(n));
        size_t nEnd;
        while (!ShutdownRequested() && (nEnd = strPending.find('\n')) != std::string::npos) {
            const std::string strLine = strPending.substr(0, nEnd);
            strPending.erase(0, nEnd + 1);
            if (strLine.empty())
                continue;
            for (const std::string& strAnswer : RunCommand(strLine))
                std::cout << strAnswer << "\n";
            std::cout.flush();
        }
    }
}

} // namespace

int main(int argc, char* argv[])
{
    fHaveGUI = true;
    ParseParameters(argc, argv);
    if (!mapArgs.count("-datadir") || !boost::filesystem::is_directory(GetDataDir(false))) {
        std::cout << "error: -datadir must name a directory" << std::endl;
        return 1;
    }
    ReadConfigFile(mapArgs, mapMultiArgs);
    SelectParams(GetBoolArg("-testnetfortests", false) ? CChainParams::TESTNET : CChainParams::MAIN);
    if (!mapArgs.count("-bind")) {
        mapArgs["-bind"] = "127.0.0.1";
        mapMultiArgs["-bind"] = {"127.0.0.1"};
    }

    // Signals reach only the wait for a shutdown, which lets them through.
    sigset_t sigmaskStop, sigmaskOld;
    sigemptyset(&sigmaskStop);
    sigaddset(&sigmaskStop, SIGTERM);
    sigaddset(&sigmaskStop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigmaskStop, &sigmaskOld);
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    std::string strError;
    if (!ApplyTestOptions(strError)) {
        std::cout << "error: " << strError << std::endl;
        return 1;
    }

    noui_connect();
    // Start-up reports its failures in message boxes; the first is the reason.
    std::string strFirstError;
    uiInterface.ThreadSafeMessageBox.connect([&](const std::string& strMessage, const std::string&, unsigned int nStyle) {
        if ((nStyle & CClientUIInterface::MSGBOX_ICON_ERROR) && strFirstError.empty())
            strFirstError = boost::replace_all_copy(boost::trim_copy(strMessage), "\n", " / ");
    });

    // Ahead of message processing, which gives the signal's answer.
    GetNodeSignals().ProcessMessages.connect(&NoteArrival, boost::signals2::at_front);
    g_signals.SyncTransaction.connect(&NoteConnection);

    boost::thread_group threadGroup;
    bool fStarted = false;
    try {
        fStarted = AppInit2(threadGroup);
    } catch (const std::exception& e) {
        // As the desktop program's handler of runaway exceptions: no shutdown.
        PrintExceptionContinue(&e, "Runaway exception");
        std::cout << "error: runaway exception" << std::endl;
        return 1;
    }
    if (fStarted) {
        std::cout << "ready" << std::endl;
        WaitForShutdown(sigmaskOld);
    } else {
        std::cout << "error: " << (strFirstError.empty() ? "start-up stopped" : strFirstError) << std::endl;
    }
    threadGroup.interrupt_all();
    threadGroup.join_all();
    Shutdown();
    return fStarted ? 0 : 1;
}
