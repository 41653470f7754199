// Two test nodes on loopback in a private network keep one chain: node A
// imports a 1,100-block bootstrap file, node B starts empty and connects to
// it; the capture shows B asking for blocks and A's one-entry "inv" of its
// tip after the blocks of heights 500 and 1,000. Then a new block and
// transactions travel from A to B, and alerts signed by python3 cross both
// nodes with their cancels and expiries.
#include "common/capture.h"
#include "common/chain/sync_chain.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/netns.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"
#include "common/testnode.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);

namespace fs = boost::filesystem;

// Options every node here runs with: the test network, no wallet, nothing
// sought beyond what a test names.
std::vector<std::string> Options(int nPort, std::initializer_list<std::string> vMore)
{
    std::vector<std::string> v = {"-testnetfortests", "-disablewallet", "-dnsseed=0", "-upnp=0", "-discover=0",
                                  "-debug=net", "-debug=alert", "-port=" + std::to_string(nPort), "-bind=127.0.0.1"};
    v.insert(v.end(), vMore);
    return v;
}

std::vector<std::string> Peer(std::initializer_list<std::string> vArgs)
{
    std::vector<std::string> v = {"python3", TestsSourceDir() + "/net/wire_peer.py"};
    v.insert(v.end(), vArgs);
    return v;
}

// Polls the node's answer to the command until it is strWanted (or the time
// is up); the last answer.
std::string WaitForAnswer(TestNode& node, const std::string& strCommand, const std::string& strWanted,
                          int nMillis = 120000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    std::string answer;
    while ((answer = node.CommandLine(strCommand)) != strWanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return answer;
}

// The lines of a list command, sorted and joined by blanks.
std::string ListOf(TestNode& node, const std::string& strCommand)
{
    std::vector<std::string> vLines = node.Command(strCommand);
    std::sort(vLines.begin(), vLines.end());
    std::string all;
    for (const std::string& line : vLines) all += (all.empty() ? "" : " ") + line;
    return all;
}

// Polls a list command until its lines are strWanted; the last answer.
std::string WaitForList(TestNode& node, const std::string& strCommand, const std::string& strWanted,
                        int nMillis = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    std::string answer;
    while ((answer = ListOf(node, strCommand)) != strWanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return answer;
}

// The id of a transaction given in hex: its double SHA-256, shown reversed.
std::string TxId(const std::string& strHex)
{
    std::string out;
    EXPECT_TRUE(RunAndRead("python3 -c \"import hashlib,sys; b=bytes.fromhex(sys.argv[1]); "
                           "print(hashlib.sha256(hashlib.sha256(b).digest()).digest()[::-1].hex())\" " + strHex,
                           out));
    return out.substr(0, out.find('\n'));
}

} // namespace

TEST(SyncTest, TwoNodesKeepOneChain)
{
    SKIP_WITHOUT_TEST_NETWORK();
    const SyncChain& sync = SyncChain::Get();
    TempDir dir("zelvo-sync");

    // The chain as python3 reads it from the 80-byte headers of the file.
    std::string strChain;
    ASSERT_TRUE(RunAndRead("python3 " + TestsSourceDir() + "/net/wire_peer.py chain " + sync.bootstrap.string(),
                           strChain));
    ASSERT_EQ(strChain.substr(0, 5), "1100 ");
    const std::string strTip = strChain.substr(5, 64);

    // A signs nothing and B nothing: python3 holds the alert key.
    std::string strAlertKey;
    const std::string strKeyFile = (dir.Path() / "alert.pem").string();
    ASSERT_TRUE(RunAndRead("python3 " + TestsSourceDir() + "/net/wire_peer.py keygen " + strKeyFile, strAlertKey));
    strAlertKey = strAlertKey.substr(0, 130);

    const int nPortA = FreeLoopbackPort(), nPortB = FreeLoopbackPort();
    const std::string strA = "127.0.0.1:" + std::to_string(nPortA);
    TestNode a(TestNodeProgram(), Options(nPortA, {"-loadblock=" + sync.bootstrap.string(),
                                                   "-alertkeyfortests=" + strAlertKey}));
    ASSERT_EQ(a.Started(), "ready");
    ASSERT_EQ(WaitForAnswer(a, "height", "1100"), "1100");
    ASSERT_EQ(a.CommandLine("tip"), strTip);

    LoopbackCapture capture(dir.Path(), "tcp port " + std::to_string(nPortA));
    ASSERT_TRUE(capture.Start()) << ReadFile(dir.Path() / "tshark.out");

    const std::string strNotified = (dir.Path() / "notified").string();
    TestNode b(TestNodeProgram(),
               Options(nPortB, {"-connect=" + strA, "-alertkeyfortests=" + strAlertKey,
                                "-alertnotify=for a in %s %s; do echo \"[$a]\"; done >> " + strNotified}));
    ASSERT_EQ(b.Started(), "ready");
    ASSERT_EQ(WaitForAnswer(b, "height", "1100"), "1100");
    EXPECT_EQ(b.CommandLine("tip"), strTip);
    EXPECT_GE(CountOf(b.Log(), "sending: getblocks"), 3u);
    // Every block B connected came from A, and each waited a time of its own
    // between arriving and being connected; A imported its blocks and counts none.
    const std::vector<std::string> vWaits = b.Command("blockwaits");
    ASSERT_EQ(vWaits.size(), 1100u);
    for (const std::string& strWait : vWaits)
        EXPECT_GE(std::stoll(strWait), 0) << strWait;
    EXPECT_TRUE(a.Command("blockwaits").empty());

    // A new block on A reaches B within seconds.
    ASSERT_EQ(a.CommandLine("submitblock " + sync.nextBlock.string()), "accepted");
    EXPECT_EQ(WaitForAnswer(b, "height", "1101", 5000), "1101");
    EXPECT_EQ(b.CommandLine("tip"), a.CommandLine("tip"));

    ASSERT_TRUE(capture.Finish());
    const fs::path streams = dir.Path() / "streams.txt";
    ChildProcess analysis(Peer({"streams", capture.File(), sync.bootstrap.string(), std::to_string(nPortA),
                                streams.string()}));
    const std::string strStreams = WaitForFileText(streams, "done\n", 60000);
    EXPECT_TRUE(Contains(strStreams, "after block 500: inv entries 1 tip 1\n")) << strStreams;
    EXPECT_TRUE(Contains(strStreams, "after block 1000: inv entries 1 tip 1\n")) << strStreams;
    // The 1,100 blocks of the sync at least (block 1,101 may still be in
    // flight when the capture ends).
    const size_t nBlocksAt = strStreams.find("blocks from the node ");
    ASSERT_NE(nBlocksAt, std::string::npos) << strStreams;
    EXPECT_GE(std::stoi(strStreams.substr(nBlocksAt + 21)), 1100) << strStreams;

    // A child sent to A before its parent ends, with the parent, in A's
    // pool; both reach B's pool, as a peer of B asking "mempool" finds out.
    const std::string strParentId = TxId(sync.strParentHex), strChildId = TxId(sync.strChildHex);
    const std::string strBoth = std::min(strParentId, strChildId) + " " + std::max(strParentId, strChildId);
    const fs::path sent = dir.Path() / "txs.txt";
    ChildProcess sender(Peer({"txs", "127.0.0.1", std::to_string(nPortA), "127.0.0.2", sent.string(),
                              sync.strChildHex, sync.strParentHex}));
    EXPECT_TRUE(Contains(WaitForFileText(sent, "done\n"), "pong 1\n")) << ReadFile(sent);
    EXPECT_EQ(WaitForList(a, "mempool", strBoth), strBoth);
    const fs::path found = dir.Path() / "mempool.txt";
    ChildProcess asker(Peer({"mempool", "127.0.0.1", std::to_string(nPortB), "127.0.0.2", found.string(),
                             strChildId}));
    EXPECT_TRUE(Contains(WaitForFileText(found, "done\n", 40000), "found ")) << ReadFile(found);
    EXPECT_EQ(WaitForList(b, "mempool", strBoth), strBoth);

    // Alerts: python3 gives A alert 1, which reaches B and runs B's notify
    // command with the cleaned text quoted; alert 2 cancels it on both; alert
    // 3 expires, and goes from both when alert 4 arrives.
    const auto sendAlert = [&](const std::string& strId, const std::string& strCancel, const std::string& strExpires,
                               const std::string& strStatus) {
        const fs::path out = dir.Path() / ("alert" + strId + ".txt");
        ChildProcess sender(Peer({"alert", "127.0.0.1", std::to_string(nPortA), "127.0.0.3", out.string(), strKeyFile,
                                  strId, strCancel, strExpires, strStatus}));
        return WaitForFileText(out, "done\n");
    };
    EXPECT_TRUE(Contains(sendAlert("1", "0", "600", "Don't pay $5"), "pong 1\n"));
    EXPECT_EQ(WaitForList(b, "alerts", "1 Dont pay 5"), "1 Dont pay 5");
    // The command runs on a thread of its own.
    EXPECT_EQ(WaitForFileText(strNotified, "[Dont pay 5]\n[Dont pay 5]\n", 10000), "[Dont pay 5]\n[Dont pay 5]\n");
    sendAlert("2", "1", "600", "second");
    EXPECT_EQ(WaitForList(b, "alerts", "2 second"), "2 second");
    EXPECT_EQ(ListOf(a, "alerts"), "2 second");
    EXPECT_TRUE(b.WaitForLog("cancelling alert 1\n"));
    sendAlert("3", "0", "3", "short");
    EXPECT_EQ(WaitForList(b, "alerts", "2 second 3 short"), "2 second 3 short");
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    sendAlert("4", "0", "600", "fourth");
    EXPECT_TRUE(b.WaitForLog("expiring alert 3\n"));
    EXPECT_TRUE(a.WaitForLog("expiring alert 3\n"));
    EXPECT_EQ(ListOf(b, "alerts").find("3 short"), std::string::npos);

    // A peer of B hears nothing before its "version", then the alerts in force.
    const fs::path heard = dir.Path() / "listen.txt";
    ChildProcess listener(Peer({"listen", "127.0.0.1", std::to_string(nPortB), "127.0.0.4", heard.string(), "1.5"}));
    const std::string strHeard = WaitForFileText(heard, "done\n");
    EXPECT_TRUE(Contains(strHeard, "before-version 0\nversion\nverack\n")) << strHeard;
    EXPECT_TRUE(Contains(strHeard, "alert 2\n")) << strHeard;
    EXPECT_TRUE(Contains(strHeard, "alert 4\n")) << strHeard;
    EXPECT_FALSE(Contains(strHeard, "alert 1\n")) << strHeard;

    // Each writes a chain of over a thousand blocks away; the bound is only
    // there so that a hung stop cannot hang the test.
    EXPECT_EQ(b.Stop(60000), 0);
    EXPECT_EQ(a.Stop(60000), 0);
}
