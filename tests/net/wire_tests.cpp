// A test node bound to 192.0.2.1 in a private network, against python3 peers
// at TEST-NET addresses of a host of their own (tests/net/wire_peer.py): the
// handshake byte for byte, refused and kept versions, the node's own nonce,
// and bad input of every kind with its score and outcome while a second peer
// keeps being served.
#include "common/chain/stored_chain.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/netns.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"
#include "common/testnode.h"

#include "util/format.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);

namespace fs = boost::filesystem;
using namespace stored_chain;

// A short chain for the node, a coinbase to offer alone, and a block whose
// merkle root is wrong but whose proof of work holds.
struct WireChain {
    StoredChain chain;
    TempDir dir{"zelvo-wirechain"};
    fs::path bootstrap;
    std::string strCoinbaseHex;
    std::string strBadBlockHex;

    WireChain()
    {
        ChainSpec spec;
        spec.nProofOfWork = 30;
        spec.nProofOfStake = 0;
        spec.fKeepDataDir = false;
        BuildStoredChain(spec, chain);
        SelectParams(CChainParams::TESTNET);
        bootstrap = dir.Path() / "bootstrap.dat";
        WriteFileBytes(bootstrap, BootstrapBytes(chain));
        SelectParams(CChainParams::MAIN);
        strCoinbaseHex = Hex(chain.vBlocks[5].vtx[0]);
        CBlock bad = chain.vBlocks[20];
        bad.hashMerkleRoot = uint256(1);
        ChainFixture::Mine(bad);
        strBadBlockHex = Hex(bad);
    }

    template <typename T>
    static std::string Hex(const T& value)
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << value;
        return HexStr(ss.begin(), ss.end());
    }
};

const WireChain& Chain()
{
    static const std::unique_ptr<WireChain> p = std::make_unique<WireChain>();
    return *p;
}

std::vector<std::string> Peer(const std::vector<std::string>& vArgs)
{
    std::vector<std::string> v = {"python3", TestsSourceDir() + "/net/wire_peer.py"};
    v.insert(v.end(), vArgs.begin(), vArgs.end());
    return v;
}

// A number of the "peers" line of the connected peer from ip: its version
// (the third field) or its score (the fourth); -1 when none is connected.
int PeerField(TestNode& node, const std::string& ip, int nField)
{
    for (const std::string& line : node.Command("peers")) {
        if (line.rfind(ip + ":", 0) != 0)
            continue;
        std::istringstream in(line);
        std::string name;
        int nValue[3] = {0, 0, 0};
        in >> name >> nValue[0] >> nValue[1] >> nValue[2];
        return nValue[nField - 2];
    }
    return -1;
}
int VersionOf(TestNode& node, const std::string& ip) { return PeerField(node, ip, 3); }
int ScoreOf(TestNode& node, const std::string& ip) { return PeerField(node, ip, 4); }

int AddrmanSize(TestNode& node)
{
    return std::stoi(node.CommandLine("addrman"));
}

class WireTest : public ::testing::Test
{
protected:
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestNode> node;
    std::string strPort;

    void SetUp() override
    {
        SKIP_WITHOUT_TEST_NETWORK();
        host = std::make_unique<TestHost>("192.0.2.2", "192.0.2.1");
        ASSERT_TRUE(host->Ready());
        for (int n = 3; n <= 40; n++) ASSERT_TRUE(host->AddAddress("192.0.2." + std::to_string(n)));
        strPort = std::to_string(FreeLoopbackPort());
        // Discovery on: the routable own address makes IPv4 reachable, so
        // addresses from peers are stored.
        node = std::make_unique<TestNode>(
            TestNodeProgram(),
            std::vector<std::string>{"-testnetfortests", "-disablewallet", "-dnsseed=0", "-upnp=0", "-debug=net",
                                     "-port=" + strPort, "-bind=192.0.2.1", "-bind=127.0.0.1",
                                     "-loadblock=" + Chain().bootstrap.string()});
        ASSERT_EQ(node->Started(), "ready");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (node->CommandLine("height") != "30" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(node->CommandLine("height"), "30");
    }
    void TearDown() override
    {
        if (node) {
            EXPECT_EQ(node->Stop(), 0);
        }
        node.reset();
        host.reset();
    }

    // Runs a mode of the peer script in the host; its findings once it wrote strUntil.
    std::string RunPeer(const std::vector<std::string>& vArgs, const fs::path& out, const std::string& strUntil,
                        std::unique_ptr<ChildProcess>& process)
    {
        process = std::make_unique<ChildProcess>(host->Command(Peer(vArgs)));
        return WaitForFileText(out, strUntil);
    }
};

} // namespace

TEST_F(WireTest, Handshake)
{
    const fs::path out = node->Dir() / "handshake.txt";
    std::unique_ptr<ChildProcess> peer;
    const std::string result = RunPeer({"handshake", "192.0.2.1", strPort, "192.0.2.2", out.string(), "100"}, out,
                                       "done\n", peer);
    // Nothing before the peer's own "version"; then "version" and "verack"
    // exactly as the layouts give them.
    EXPECT_TRUE(Contains(result, "before-version 0\ncommands version verack\nversion 60009 services 1\n")) << result;
    EXPECT_TRUE(Contains(result, "time-skew 0\n") || Contains(result, "time-skew 1\n")) << result;
    EXPECT_TRUE(Contains(result, "you 1 192.0.2.2 ")) << result;
    EXPECT_TRUE(Contains(result, "me 1 192.0.2.1 " + strPort + "\n")) << result;
    EXPECT_TRUE(Contains(result, "subver /Zelvo:1.3.2/ height 30 rest 0\n")) << result;
    EXPECT_TRUE(Contains(result, "version-bytes-match 1\n")) << result;
    EXPECT_TRUE(Contains(result, "verack-bytes fec3b9de76657261636b000000000000000000005df6e0e2\n")) << result;
    EXPECT_TRUE(Contains(result, "pong 1\n")) << result;
    // The log is written through a buffer: wait for the lines.
    EXPECT_TRUE(node->WaitForLog("receive version message: version 60009, blocks=0, us=198.51.100.7:15556, "
                                 "them=192.0.2.2:15556, peer=192.0.2.2:"))
        << node->Log();
    // The peer's clock, 100 s ahead, is the first sample beside the own clock:
    // +100, or +99 when the node's second turned between the peer's reading
    // of its clock and the message's arrival.
    const std::string strSample = "Added time data, samples 2, offset +";
    ASSERT_TRUE(node->WaitForLog(strSample)) << node->Log();
    const std::string log = node->Log();
    const size_t nAt = log.find(strSample);
    const std::string strLine = log.substr(nAt, log.find('\n', nAt) - nAt);
    EXPECT_TRUE(strLine == strSample + "100 (+1 minutes)" || strLine == strSample + "99 (+1 minutes)") << strLine;
}

TEST_F(WireTest, VersionsAndTheNodesOwnNonce)
{
    const fs::path out = node->Dir() / "versions.txt";
    std::unique_ptr<ChildProcess> peer;
    const std::string result =
        RunPeer({"versions", "192.0.2.1", strPort, "192.0.2.3", out.string(), "208", "60006", "60007"}, out,
                "holding\n", peer);
    // The switch time has long passed: 60006 is refused too. (Before it,
    // which only a test in the same program can reach, 10300 is kept as 300.)
    EXPECT_TRUE(Contains(result, "208 answered 0 hungup 1\n60006 answered 0 hungup 1\n60007 answered 1 hungup 0\n"))
        << result;
    EXPECT_EQ(VersionOf(*node, "192.0.2.3"), 60007);
    WriteFile(out.string() + ".release", "");
    EXPECT_TRUE(node->WaitForLog("partner 192.0.2.3:"));
    EXPECT_TRUE(node->WaitForLog(" using obsolete version 208; disconnecting\n"));
    EXPECT_TRUE(node->WaitForLog(" using obsolete version 60006; disconnecting\n"));

    const fs::path outSelf = node->Dir() / "self.txt";
    std::unique_ptr<ChildProcess> self;
    const std::string strSelf =
        RunPeer({"self", "192.0.2.1", strPort, "192.0.2.4", outSelf.string()}, outSelf, "done\n", self);
    EXPECT_TRUE(Contains(strSelf, "own answered 0 hungup 1\nzero answered 1 hungup 0\none answered 1 hungup 0\n"))
        << strSelf;
    EXPECT_TRUE(node->WaitForLog("connected to self at 192.0.2.4:"));
}

TEST_F(WireTest, BadInputWhileAnotherPeerIsServed)
{
    const fs::path steadyOut = node->Dir() / "steady.txt";
    std::unique_ptr<ChildProcess> steady;
    ASSERT_TRUE(Contains(RunPeer({"steady", "192.0.2.1", strPort, "192.0.2.5", steadyOut.string()}, steadyOut,
                                 "pong ", steady),
                         "handshake 1\n"));

    struct Case {
        const char* name;
        std::string arg;
        int nScore;       // while connected; -1: gone (banned or disconnected)
        bool fHungUp;
        const char* line; // in the node's log, or null
    };
    const WireChain& chain = Chain();
    const Case cases[] = {
        {"ping-before-version", "", 1, false, "Misbehaving: 192.0.2.10:"},
        {"second-version", "", 1, false, nullptr},
        {"addr-1001", "", 20, false, "ERROR: message addr size() = 1001\n"},
        {"addr-1000", "", 0, false, nullptr},
        {"inv-50001", "", 20, false, "ERROR: message inv size() = 50001\n"},
        {"getdata-50001", "", 20, false, "ERROR: message getdata size() = 50001\n"},
        {"alert-refused", "", 10, false, nullptr},
        {"tx", chain.strCoinbaseHex, -1, true, " (0 -> 100) DISCONNECTING\n"},
        {"block", chain.strBadBlockHex, -1, true, "ERROR: CheckBlock() : hashMerkleRoot mismatch\n"},
        {"bad-checksum", "", 0, false, "ProcessMessages(ping, 8 bytes) : CHECKSUM ERROR"},
        {"bad-start", "", -1, true, "PROCESSMESSAGE: INVALID MESSAGESTART"},
        {"huge-header", "", -1, true, nullptr},
        {"short-payload", "", 0, false, "caught, normally caused by a message being shorter than its stated length\n"},
    };
    int nHost = 10;
    int nAddrBefore = AddrmanSize(*node);
    for (const Case& c : cases) {
        const std::string ip = "192.0.2." + std::to_string(nHost++);
        const fs::path out = node->Dir() / (std::string(c.name) + ".txt");
        std::unique_ptr<ChildProcess> peer;
        std::vector<std::string> vArgs = {"case", "192.0.2.1", strPort, ip, out.string(), c.name};
        if (!c.arg.empty())
            vArgs.push_back(c.arg);
        const std::string result = RunPeer(vArgs, out, "holding\n", peer);
        EXPECT_TRUE(Contains(result, strprintf("hungup %d\n", c.fHungUp))) << c.name << "\n" << result;
        if (!c.fHungUp && std::string(c.name) != "ping-before-version") {
            EXPECT_TRUE(Contains(result, "pong 1\n")) << c.name << "\n" << result;
        }
        EXPECT_EQ(ScoreOf(*node, ip), c.nScore) << c.name;
        WriteFile(out.string() + ".release", "");
        if (c.line) {
            EXPECT_TRUE(node->WaitForLog(c.line)) << c.name;
        }

        const std::string name = c.name;
        if (name == "addr-1001") {
            EXPECT_EQ(AddrmanSize(*node), nAddrBefore);
        } else if (name == "addr-1000") {
            EXPECT_GT(AddrmanSize(*node), nAddrBefore + 900);
        } else if (name == "tx") {
            // Banned: the address comes back and is dropped at once.
            const fs::path again = node->Dir() / "banned.txt";
            std::unique_ptr<ChildProcess> returning;
            const std::string strAgain =
                RunPeer({"banned", "192.0.2.1", strPort, ip, again.string()}, again, "done\n", returning);
            EXPECT_TRUE(Contains(strAgain, "dropped 1\n")) << strAgain;
            EXPECT_TRUE(node->WaitForLog("connection from " + ip + ":")) << node->Log();
            EXPECT_TRUE(node->WaitForLog(" dropped (banned)\n"));
        }
    }

    // The steady peer was answered all along and is still connected.
    const std::string strSteady = ReadFile(steadyOut);
    EXPECT_FALSE(Contains(strSteady, "lost ")) << strSteady;
    EXPECT_GT(std::count(strSteady.begin(), strSteady.end(), '\n'), 20);
    EXPECT_EQ(ScoreOf(*node, "192.0.2.5"), 0);
}
