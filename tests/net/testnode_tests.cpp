// Whole nodes (the headless node program) against python3 peers and listeners
// (tests/net/peer_script.py), ss and the log: listening, the inbound limit,
// bans at a TEST-NET address, flood control, the connect-only waits, the
// accept pause when descriptors run out, the stop, and port mapping through a
// scripted gateway (tests/net/upnp_gateway.py) and through miniupnpd.
#include "common/files.h"
#include "common/logcapture.h"
#include "common/netns.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"
#include "common/testnode.h"

#include "util/clientversion.h"
#include "util/format.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>

namespace {

const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);

// Options every node here runs with: no wallet, nothing sought beyond what a
// test names.
const std::vector<std::string> BASE = {"-disablewallet", "-dnsseed=0", "-upnp=0", "-discover=0", "-debug=net"};

std::vector<std::string> Options(std::initializer_list<std::string> vMore)
{
    std::vector<std::string> v = BASE;
    v.insert(v.end(), vMore);
    return v;
}

std::string PeerScript()
{
    return TestsSourceDir() + "/net/peer_script.py";
}

// The command line of a peer_script.py mode.
std::vector<std::string> PeerCommand(std::initializer_list<std::string> vArgs)
{
    std::vector<std::string> v = {"python3", PeerScript()};
    v.insert(v.end(), vArgs);
    return v;
}

// Waits until the file holds the text; its content then (or at the time-out).
std::string WaitForFile(const boost::filesystem::path& path, const std::string& strText, int nMillis = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    std::string content;
    while ((content = ReadFile(path)).find(strText) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return content;
}

// Established TCP connections whose local port is nPort (the node's side).
int EstablishedOn(int nPort)
{
    const std::string out = ShellOutput("ss -Htn state established '( sport = :" + std::to_string(nPort) + " )'");
    return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// The "accept <seconds>" times a listener wrote.
std::vector<double> AcceptTimes(const boost::filesystem::path& path)
{
    std::vector<double> v;
    std::istringstream in(ReadFile(path));
    std::string word;
    double t;
    while (in >> word) {
        if (word == "accept" && in >> t)
            v.push_back(t);
    }
    return v;
}

// Descriptors the process holds.
int OpenDescriptors(int nPid)
{
    int n = 0;
    DIR* d = opendir(("/proc/" + std::to_string(nPid) + "/fd").c_str());
    if (!d)
        return -1;
    while (readdir(d))
        n++;
    closedir(d);
    return n - 2;
}

} // namespace

// Both families bind; a second node on the port is refused with the text the
// user sees; a stop ends within 2 s and writes "peers.dat"; a restart right
// after, with the old connections still lingering, binds again.
TEST(TestNodeTest, ListensStopsAndRestarts)
{
    const int nPort = FreeLoopbackPort();
    const std::string strPort = std::to_string(nPort);
    TempDir dir("zelvo-listen");
    const std::vector<std::string> vOptions = Options({"-port=" + strPort, "-bind=127.0.0.1", "-bind=[::1]"});
    {
        TestNode node(TestNodeProgram(), vOptions, {}, dir.Path());
        ASSERT_EQ(node.Started(), "ready") << ReadFile(dir.Path() / "stderr.txt");
        EXPECT_EQ(ListeningOn(nPort), (std::set<std::string>{"127.0.0.1:" + strPort, "[::1]:" + strPort}));
        EXPECT_TRUE(Contains(node.Log(), "Bound to 127.0.0.1:" + strPort + "\n"));
        EXPECT_TRUE(Contains(node.Log(), "Bound to [::1]:" + strPort + "\n"));

        TestNode second(TestNodeProgram(), Options({"-port=" + strPort}));
        EXPECT_EQ(second.Started(), "error: Unable to bind to 127.0.0.1:" + strPort +
                                        " on this computer. Zelvo is probably already running.");
        EXPECT_EQ(second.Wait(5000), 1);

        // Connections the node takes down itself linger in TIME_WAIT on its port.
        const boost::filesystem::path out = dir.Path() / "cycles.txt";
        ChildProcess cycles(PeerCommand({"cycles", "127.0.0.1", strPort, out.string(), "3"}));
        EXPECT_TRUE(Contains(WaitForFile(out, "answered"), "answered 3 of 3"));
        ChildProcess held(PeerCommand({"hold", "127.0.0.1", strPort, (dir.Path() / "held.txt").string(), "2", "30"}));
        WaitForFile(dir.Path() / "held.txt", "closed");
        EXPECT_EQ(node.CommandLine("addrman"), "0 0 0");

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(node.Stop(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        const std::string log = node.Log();
        EXPECT_TRUE(Contains(log, "StopNode()\nFlushed 0 addresses to peers.dat"));
        EXPECT_TRUE(boost::filesystem::exists(dir.Path() / "peers.dat"));
        for (const char* thread : {"net", "msghand", "opencon", "addcon"})
            EXPECT_TRUE(Contains(log, std::string(thread) + " thread interrupt\n")) << thread;
    }
    EXPECT_NE(ShellOutput("ss -Htn state time-wait '( sport = :" + strPort + " )'"), "");

    TestNode again(TestNodeProgram(), vOptions, {}, dir.Path());
    EXPECT_EQ(again.Started(), "ready");
    EXPECT_TRUE(Contains(again.Log(), "Loaded 0 addresses from peers.dat"));
    EXPECT_EQ(again.Stop(), 0);
}

// Inbound peers are held to -maxconnections less the 16 outbound slots: at
// 10 every inbound is closed at once, at the default 125 the 110th, each
// without a log line.
TEST(TestNodeTest, InboundLimit)
{
    for (const auto& [nMax, nOpen, nExpectClosed] : {std::tuple{10, 5, 5}, std::tuple{125, 110, 1}}) {
        const int nPort = FreeLoopbackPort();
        const std::string strPort = std::to_string(nPort);
        TestNode node(TestNodeProgram(), Options({"-port=" + strPort, "-maxconnections=" + std::to_string(nMax)}));
        ASSERT_EQ(node.Started(), "ready");
        const boost::filesystem::path out = node.Dir() / "hold.txt";
        ChildProcess peers(PeerCommand({"hold", "127.0.0.1", strPort, out.string(), std::to_string(nOpen), "30"}));
        EXPECT_TRUE(Contains(WaitForFile(out, "closed"), strprintf("closed %d of %d", nExpectClosed, nOpen)))
            << nMax;
        EXPECT_EQ(EstablishedOn(nPort), nOpen - nExpectClosed) << nMax;
        const std::string log = node.Log();
        EXPECT_EQ(CountOf(log, "accepted connection"), size_t(nOpen - nExpectClosed)) << nMax;
        EXPECT_FALSE(Contains(log, "socket error")) << nMax;
        EXPECT_EQ(node.Stop(), 0);
    }
}

// A peer at 192.0.2.2 (a host of its own) that sends "version" again and
// again is scored one point each time, banned at 100 and refused when it
// comes back; a loopback peer doing the same is only warned about.
TEST(TestNodeTest, BansByAddress)
{
    SKIP_WITHOUT_TEST_NETWORK();
    TestHost host("192.0.2.2", "192.0.2.1");
    ASSERT_TRUE(host.Ready());
    const std::string strPort = std::to_string(FreeLoopbackPort());
    TestNode node(TestNodeProgram(), Options({"-port=" + strPort, "-bind=192.0.2.1", "-bind=127.0.0.1"}));
    ASSERT_EQ(node.Started(), "ready");

    const boost::filesystem::path out = node.Dir() / "misbehave.txt";
    ChildProcess peer(host.Command(PeerCommand({"misbehave", "192.0.2.1", strPort, "192.0.2.2", out.string(), "100"})));
    const std::string result = WaitForFile(out, "done");
    EXPECT_TRUE(Contains(result, "handshake 1\nhung up 1\nagain hung up 1\n")) << result;
    const std::string log = node.Log();
    EXPECT_TRUE(Contains(log, "Misbehaving: 192.0.2.2:")) << log;
    EXPECT_EQ(CountOf(log, " (99 -> 100) DISCONNECTING\n"), 1u);
    EXPECT_TRUE(Contains(log, " (98 -> 99)\n"));
    EXPECT_EQ(CountOf(log, "connection from 192.0.2.2:"), 1u);
    EXPECT_TRUE(Contains(log, " dropped (banned)\n"));
    const std::vector<std::string> vBanned = node.Command("banned");
    ASSERT_EQ(vBanned.size(), 1u);
    const int64_t nEnd = std::stoll(vBanned[0].substr(vBanned[0].find(' ') + 1));
    EXPECT_EQ(vBanned[0].substr(0, vBanned[0].find(' ')), "192.0.2.2");
    EXPECT_NEAR(static_cast<double>(nEnd), static_cast<double>(time(nullptr) + 86400), 30);

    const boost::filesystem::path outLocal = node.Dir() / "local.txt";
    ChildProcess local(PeerCommand({"misbehave", "127.0.0.1", strPort, "127.0.0.1", outLocal.string(), "150"}));
    EXPECT_TRUE(Contains(WaitForFile(outLocal, "done"), "handshake 1\nhung up 0\nagain hung up 0\n"));
    EXPECT_TRUE(Contains(node.Log(), "Warning: Local node 127.0.0.1:"));
    EXPECT_EQ(node.Command("banned").size(), 1u);
    EXPECT_EQ(node.Stop(), 0);
}

// A peer that leaves the node's output to it unread is not read either; once
// it reads again and its unprocessed bytes pass the flood limit, it is
// disconnected, while another peer is answered throughout.
TEST(TestNodeTest, FloodControl)
{
    const std::string strPort = std::to_string(FreeLoopbackPort());
    TestNode node(TestNodeProgram(), Options({"-port=" + strPort}));
    ASSERT_EQ(node.Started(), "ready");
    const boost::filesystem::path out = node.Dir() / "flood.txt";
    ChildProcess peers(PeerCommand({"flood", "127.0.0.1", strPort, out.string()}));
    // The node answers every ping the flooder sent before it stopped reading
    // from it: up to the flood limit's worth of them where message processing
    // falls behind the socket (the thread checker's build), which takes that
    // build most of a minute on a loaded machine. The peers end by themselves.
    const std::string result = WaitForFile(out, "done", 400000);
    EXPECT_TRUE(Contains(result, "flooder closed 1\n")) << result;
    EXPECT_TRUE(Contains(result, "steady still connected 1\n")) << result;
    unsigned long nBefore = 0, nAfter = 0;
    const size_t pos = result.find("steady answered ");
    ASSERT_NE(pos, std::string::npos);
    ASSERT_EQ(std::sscanf(result.c_str() + pos, "steady answered %lu before, %lu after", &nBefore, &nAfter), 2);
    EXPECT_GT(nBefore, 0u);
    EXPECT_GT(nAfter, 0u);

    const std::string log = node.Log();
    const size_t posFlood = log.find("socket recv flood control disconnect (");
    ASSERT_NE(posFlood, std::string::npos) << log;
    unsigned long nBytes = 0;
    ASSERT_EQ(std::sscanf(log.c_str() + posFlood, "socket recv flood control disconnect (%lu bytes)", &nBytes), 1);
    EXPECT_GT(nBytes, 5000000u);
    EXPECT_EQ(node.Stop(), 0);
}

// With -connect the node connects only to those destinations, pass after
// pass: the first pass without a pause, then 500 ms times the pass number
// after each destination and 500 ms after each pass (a python3 listener's
// accept times; each closes at once, so every pass connects again). These
// connections take no outbound slot.
TEST(TestNodeTest, ConnectOnlyWaits)
{
    TempDir dir("zelvo-connect");
    const int nPortA = FreeLoopbackPort(), nPortB = FreeLoopbackPort();
    ChildProcess listenA(PeerCommand({"listen", "127.0.0.1", std::to_string(nPortA), (dir.Path() / "a").string(), "close"}));
    ChildProcess listenB(PeerCommand({"listen", "127.0.0.1", std::to_string(nPortB), (dir.Path() / "b").string(), "close"}));
    WaitForFile(dir.Path() / "a", "listening");
    WaitForFile(dir.Path() / "b", "listening");

    TestNode node(TestNodeProgram(), Options({"-listen=0", "-connect=127.0.0.1:" + std::to_string(nPortA),
                                              "-connect=127.0.0.1:" + std::to_string(nPortB)}));
    ASSERT_EQ(node.Started(), "ready");
    // Passes 0 to 2 and the start of pass 3: about 4.5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (AcceptTimes(dir.Path() / "a").size() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::vector<double> a = AcceptTimes(dir.Path() / "a"), b = AcceptTimes(dir.Path() / "b");
    ASSERT_GE(a.size(), 4u);
    ASSERT_GE(b.size(), 3u);
    for (int k = 0; k < 3; k++) {
        // Never shorter than the wait; a loaded machine may add to it, but
        // less than the next step of 500 ms.
        const double dFirst = b[k] - a[k], dSecond = a[k + 1] - b[k];
        EXPECT_GT(dFirst, 0.5 * k - 0.05) << "pass " << k;
        EXPECT_LT(dFirst, 0.5 * k + 0.45) << "pass " << k;
        EXPECT_GT(dSecond, 0.5 * k + 0.5 - 0.05) << "pass " << k;
        EXPECT_LT(dSecond, 0.5 * k + 0.95) << "pass " << k;
    }
    EXPECT_EQ(node.Stop(), 0);

    // Three destinations that keep the connection, with one outbound slot.
    std::vector<std::unique_ptr<ChildProcess>> vHolders;
    std::vector<std::string> vOptions = Options({"-listen=0", "-maxconnections=1"});
    for (int i = 0; i < 3; i++) {
        const int nPort = FreeLoopbackPort();
        const boost::filesystem::path file = dir.Path() / ("hold" + std::to_string(i));
        vHolders.push_back(std::make_unique<ChildProcess>(
            PeerCommand({"listen", "127.0.0.1", std::to_string(nPort), file.string(), "hold"})));
        WaitForFile(file, "listening");
        vOptions.push_back("-connect=127.0.0.1:" + std::to_string(nPort));
    }
    TestNode held(TestNodeProgram(), vOptions);
    ASSERT_EQ(held.Started(), "ready");
    std::vector<std::string> vPeers;
    for (int i = 0; i < 100 && (vPeers = held.Command("peers")).size() < 3; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(vPeers.size(), 3u);
    EXPECT_EQ(held.Stop(), 0);
}

// When accept fails for want of descriptors, the node logs it once, leaves
// its listening socket alone for a second at a time instead of spinning on
// it, and accepts again once descriptors are free.
TEST(TestNodeTest, AcceptPausesWithoutDescriptors)
{
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker opens a pipe to test memory before it
    // trusts a type, so a process out of descriptors reports false errors.
    GTEST_SKIP() << "needs descriptors the sanitizers take";
#endif
    const int nPort = FreeLoopbackPort();
    const std::string strPort = std::to_string(nPort);
    // The descriptors a started node holds.
    int nBase;
    {
        TestNode probe(TestNodeProgram(), Options({"-port=" + strPort}));
        ASSERT_EQ(probe.Started(), "ready");
        nBase = OpenDescriptors(probe.Pid());
        ASSERT_GT(nBase, 0);
        EXPECT_EQ(probe.Stop(), 0);
    }

    // Room for three peers.
    TestNode node(TestNodeProgram(), Options({"-port=" + strPort}),
                  {"prlimit", "--nofile=" + std::to_string(nBase + 3)});
    ASSERT_EQ(node.Started(), "ready") << ReadFile(node.Dir() / "stderr.txt");
    const std::string pid = std::to_string(node.Pid());
    const boost::filesystem::path out = node.Dir() / "hold.txt";
    {
        ChildProcess peers(PeerCommand({"hold", "127.0.0.1", strPort, out.string(), "8", "4"}));
        EXPECT_TRUE(node.WaitForLog("socket error accept failed: 24\n"));
        const long nTicks0 = ProcessorTicks("/proc/" + pid + "/stat");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const long nTicks1 = ProcessorTicks("/proc/" + pid + "/stat");
        EXPECT_EQ(CountOf(node.Log(), "socket error accept failed"), 1u);
        ASSERT_GE(nTicks0, 0);
        EXPECT_LT(nTicks1 - nTicks0, sysconf(_SC_CLK_TCK) / 2) << "the socket thread spins";
    }
    // The held connections are gone: descriptors are free again.
    const boost::filesystem::path out2 = node.Dir() / "cycles.txt";
    ChildProcess again(PeerCommand({"cycles", "127.0.0.1", strPort, out2.string(), "2"}));
    EXPECT_TRUE(Contains(WaitForFile(out2, "answered"), "answered 2 of 2"));
    EXPECT_EQ(node.Stop(), 0);
}

namespace {

// A gateway host at 192.0.2.2 for the port-mapping tests: the node's side
// gets the route of the SSDP group over the link, so that a discovery finds
// what runs in the host and nothing else.
class GatewayHost
{
public:
    GatewayHost() : host("192.0.2.2", "192.0.2.1")
    {
        std::string out;
        fReady = host.Ready() && RunAndRead("ip route add 239.255.255.250/32 dev " + host.Link() + " 2>&1", out);
        EXPECT_TRUE(fReady) << out;
    }

    TestHost host;
    bool fReady = false;
};

// What "upnpc -l" lists, asked from the node's side.
std::string UpnpcList()
{
    return ShellOutput("upnpc -l 2>&1");
}

} // namespace

// Against a scripted gateway whose external address is outside the private
// and reserved ranges: the node learns that address as its own (score 3),
// maps its listening port for TCP without a lease under "Zelvo " and the full
// version, and removes the mapping when it stops, at once although the
// renewal sleep has 20 minutes to go. Without -discover it maps without
// asking the address.
TEST(TestNodeTest, PortMappingThroughAGateway)
{
    SKIP_WITHOUT_TEST_NETWORK();
    GatewayHost gateway;
    ASSERT_TRUE(gateway.fReady);
    TempDir dir("zelvo-upnp");
    const boost::filesystem::path out = dir.Path() / "gateway.txt";
    ChildProcess server(gateway.host.Command({"python3", TestsSourceDir() + "/net/upnp_gateway.py", "192.0.2.2",
                                              "1.2.3.4", out.string()}),
                        (dir.Path() / "gateway.err").string());
    ASSERT_TRUE(Contains(WaitForFile(out, "ready"), "ready")) << ReadFile(dir.Path() / "gateway.err");

    for (const bool fDiscover : {true, false}) {
        const size_t nAsked = CountOf(ReadFile(out), "GetExternalIPAddress");
        const std::string strPort = std::to_string(FreeLoopbackPort());
        TestNode node(TestNodeProgram(), {"-port=" + strPort, "-disablewallet", "-dnsseed=0", "-upnp=1", "-debug=net",
                                          std::string("-discover=") + (fDiscover ? "1" : "0")});
        ASSERT_EQ(node.Started(), "ready");
        ASSERT_TRUE(node.WaitForLog("UPnP Port Mapping successful.\n")) << node.Log() << ReadFile(out);
        const std::string log = node.Log();
        const std::string strMapping = "AddPortMapping NewRemoteHost= NewExternalPort=" + strPort +
                                       " NewProtocol=TCP NewInternalPort=" + strPort +
                                       " NewInternalClient=192.0.2.1 NewEnabled=1 NewPortMappingDescription=Zelvo " +
                                       FormatFullVersion() + " NewLeaseDuration=0\n";
        EXPECT_TRUE(Contains(ReadFile(out), strMapping)) << ReadFile(out);
        // The gateway check asks the address once by itself; -discover a second time.
        EXPECT_EQ(CountOf(ReadFile(out), "GetExternalIPAddress") - nAsked, fDiscover ? 2u : 1u);
        EXPECT_EQ(Contains(log, "UPnP: ExternalIPAddress = 1.2.3.4\n"), fDiscover);
        EXPECT_EQ(Contains(log, "AddLocal(1.2.3.4:" + strPort + ",3)\n"), fDiscover);

        const std::string listedBefore = UpnpcList();
        EXPECT_TRUE(Contains(listedBefore, " TCP " + strPort + "->192.0.2.1:" + strPort + " 'Zelvo " +
                                               FormatFullVersion() + "' '' 0\n"))
            << listedBefore;

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(node.Stop(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(Contains(node.Log(), "UPNP_DeletePortMapping() returned : 0\n"));
        EXPECT_TRUE(Contains(ReadFile(out), "DeletePortMapping NewRemoteHost= NewExternalPort=" + strPort +
                                                " NewProtocol=TCP\n"));
        const std::string listed = UpnpcList();
        EXPECT_TRUE(Contains(listed, "GetGenericPortMappingEntry() returned 713")) << listed;
        EXPECT_FALSE(Contains(listed, "->192.0.2.1:")) << listed;
    }
}

// miniupnpd on a TEST-NET external address: the node's discovery reaches it,
// but a gateway without a public address is no valid one, so the port
// mapping thread ends and the node goes on serving.
TEST(TestNodeTest, PortMappingWithoutAValidGateway)
{
    SKIP_WITHOUT_TEST_NETWORK();
    GatewayHost gateway;
    ASSERT_TRUE(gateway.fReady);
    std::string out;
    ASSERT_TRUE(gateway.host.Run("ip link add ext0 type veth peer name ext1 && ip addr add 203.0.113.9/24 dev ext0 "
                                 "&& ip link set ext0 up && ip link set ext1 up 2>&1",
                                 out))
        << out;
    TempDir dir("zelvo-miniupnpd");
    const boost::filesystem::path log = dir.Path() / "miniupnpd.txt";
    ChildProcess miniupnpd(gateway.host.Command({"miniupnpd", "-d", "-f", "/dev/null", "-4", "-i", "ext0", "-a",
                                                 "192.0.2.2/24", "-p", "5000", "-P",
                                                 (dir.Path() / "pid").string()}),
                           log.string());
    ASSERT_TRUE(Contains(WaitForFile(log, "HTTP listening on port 5000"), "HTTP listening")) << ReadFile(log);

    const std::string strPort = std::to_string(FreeLoopbackPort());
    TestNode node(TestNodeProgram(), Options({"-port=" + strPort, "-upnp=1"}));
    ASSERT_EQ(node.Started(), "ready");
    ASSERT_TRUE(node.WaitForLog("upnp thread exit\n")) << node.Log();
    const std::string strLog = node.Log();
    EXPECT_TRUE(Contains(strLog, "No valid UPnP IGDs found\n"));
    EXPECT_FALSE(Contains(strLog, "UPnP Port Mapping successful."));
    const std::string strGateway = ReadFile(log);
    EXPECT_TRUE(Contains(strGateway, "SSDP M-SEARCH from 192.0.2.")) << strGateway;
    EXPECT_TRUE(Contains(strGateway, "GET /rootDesc.xml")) << strGateway;
    EXPECT_FALSE(Contains(strGateway, "#AddPortMapping")) << strGateway;

    const boost::filesystem::path cycles = node.Dir() / "cycles.txt";
    ChildProcess peer(PeerCommand({"cycles", "127.0.0.1", strPort, cycles.string(), "2"}));
    EXPECT_TRUE(Contains(WaitForFile(cycles, "answered"), "answered 2 of 2"));
    EXPECT_EQ(node.Stop(), 0);
}
