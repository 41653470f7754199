// Outbound connections in a private network: the proxy table, direct connects
// (success, refusal, time-out, overlay destinations), SOCKS 4 through danted,
// SOCKS 5 through microsocks and danted with the request bytes read from a
// tshark capture, a scripted python3 proxy for split, failing, malformed and
// silent answers, and connections by name with a logging resolver as witness.
#include "net/proxy.h"

#include "net/lookup.h"
#include "util/log.h"

#include "common/capture.h"
#include "common/debugcategories.h"
#include "common/hex.h"
#include "common/logcapture.h"
#include "common/netns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

namespace {

const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);
const auto* const categories = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"net"}, true));

// Descriptors the process holds: a failed connection must leave none behind.
int OpenDescriptors()
{
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir && readdir(dir)) n++;
    if (dir) closedir(dir);
    return n;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A TCP listener on 127.0.0.1 at a free port.
class Listener
{
public:
    explicit Listener(int nBacklog = 16)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        EXPECT_EQ(bind(fd, reinterpret_cast<struct sockaddr*>(&addr), len), 0);
        EXPECT_EQ(listen(fd, nBacklog), 0);
        EXPECT_EQ(getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len), 0);
        port = ntohs(addr.sin_port);
    }
    ~Listener() { close(fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    unsigned short Port() const { return port; }
    CNetEndpoint Endpoint() const { return CNetEndpoint("127.0.0.1", port); }

    // The next connection within 5 s, or -1.
    int Accept()
    {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (poll(&pfd, 1, 5000) != 1) return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd = -1;
    unsigned short port = 0;
};

// A port on which nothing listens.
unsigned short ClosedPort()
{
    Listener l;
    return l.Port();
}

// Waits until something accepts TCP connections on 127.0.0.1 at the port.
bool WaitForListener(unsigned short port)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        SOCKET s = INVALID_SOCKET;
        if (ConnectSocketDirectly(CNetEndpoint("127.0.0.1", port), s, 200)) {
            CloseSocket(s);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whether text goes one way through the tunnel and back the other way; why
// not in strWhy.
bool TunnelWorks(SOCKET hSocket, Listener& listener, std::string& strWhy)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const int fdPeer = listener.Accept();
    char buf[4];
    if (fdPeer < 0)
        strWhy = "nothing arrived at the listener";
    else if (SendSocket(hSocket, "ping", 4) != 4 || !RecvAll(fdPeer, buf, 4, deadline) || std::string(buf, 4) != "ping")
        strWhy = "ping did not arrive";
    else if (send(fdPeer, "pong", 4, 0) != 4 || !RecvAll(hSocket, buf, 4, deadline) || std::string(buf, 4) != "pong")
        strWhy = "pong did not come back";
    else
        strWhy.clear();
    if (fdPeer >= 0) close(fdPeer);
    return strWhy.empty();
}

void ExpectTunnel(SOCKET hSocket, Listener& listener)
{
    std::string strWhy;
    EXPECT_TRUE(TunnelWorks(hSocket, listener, strWhy)) << strWhy;
}

// One answer script of the scripted proxy: the answers to the greeting (SOCKS
// 5 only) and to the request, and the size of the pieces they go out in.
struct Script {
    std::string greeting, reply;
    int nSegment = 64;
};

// The python3 proxy of socks_script_proxy.py: connection n plays the n-th
// script (the last one for every later connection).
class ScriptedProxy
{
public:
    ScriptedProxy(int nVersion, const std::vector<Script>& vScripts)
        : dir("zelvo-socks-script"), outPath((dir.Path() / "out").string()), process(Args(nVersion, vScripts), outPath)
    {
        const std::string first = WaitFor("port ");
        port = static_cast<unsigned short>(std::atoi(first.c_str()));
        EXPECT_NE(port, 0) << ReadFile(outPath);
    }
    ScriptedProxy(int nVersion, const std::string& greeting, const std::string& reply)
        : ScriptedProxy(nVersion, {Script{greeting, reply}})
    {
    }

    CNetEndpoint Endpoint() const { return CNetEndpoint("127.0.0.1", port); }

    // The rest of the first whole line it wrote that starts with the prefix
    // ("3 request " for what connection 3 read), waiting up to 5 s; "" when
    // none came.
    std::string WaitFor(const std::string& prefix)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        do {
            std::istringstream lines(ReadFile(outPath));
            std::string line;
            while (std::getline(lines, line))
                if (line.compare(0, prefix.size(), prefix) == 0 && lines.good()) return line.substr(prefix.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < deadline);
        return "";
    }

    // A connection to it, as ConnectSocket makes before the exchange.
    SOCKET Connect()
    {
        SOCKET s = INVALID_SOCKET;
        EXPECT_TRUE(ConnectSocketDirectly(Endpoint(), s, 2000));
        return s;
    }

private:
    static std::vector<std::string> Args(int nVersion, const std::vector<Script>& vScripts)
    {
        std::vector<std::string> v = {"python3", TestsSourceDir() + "/net/socks_script_proxy.py", std::to_string(nVersion)};
        for (const Script& script : vScripts) {
            v.push_back(script.greeting);
            v.push_back(script.reply);
            v.push_back(std::to_string(script.nSegment));
        }
        return v;
    }

    TempDir dir;
    std::string outPath;
    ChildProcess process;
    unsigned short port = 0;
};

class ProxyTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (int n = 0; n < NET_MAX; n++) SetProxy(static_cast<Network>(n), CNetEndpoint(), 0);
        SetNameProxy(CNetEndpoint(), 0);
        nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
        fNameLookup = false;
    }
};

} // namespace

TEST_F(ProxyTest, Settings)
{
    EXPECT_EQ(nConnectTimeout, 5000);
    EXPECT_FALSE(fNameLookup);

    const CNetEndpoint proxy("127.0.0.1:9050");
    ProxySetting out(CNetEndpoint("9.9.9.9:9"), 7);
    const ProxySetting untouched = out;
    EXPECT_FALSE(GetProxy(NET_IPV4, out));
    EXPECT_FALSE(SetProxy(NET_IPV4, proxy, 3));
    EXPECT_FALSE(SetProxy(NET_IPV4, proxy, 6));
    EXPECT_FALSE(SetProxy(NET_IPV4, CNetEndpoint(), 5));  // invalid address
    EXPECT_FALSE(SetProxy(NET_IPV4, CNetEndpoint(), 4));
    EXPECT_FALSE(GetProxy(NET_IPV4, out));
    EXPECT_TRUE(SetProxy(NET_IPV4, CNetEndpoint(), 0));  // an entry that counts as none
    EXPECT_FALSE(GetProxy(NET_IPV4, out));
    EXPECT_EQ(out, untouched);

    ASSERT_TRUE(SetProxy(NET_IPV4, proxy, 5));
    ASSERT_TRUE(SetProxy(NET_TOR, CNetEndpoint("127.0.0.2:9150"), 4));
    ASSERT_TRUE(GetProxy(NET_IPV4, out));
    EXPECT_EQ(out, ProxySetting(proxy, 5));
    EXPECT_FALSE(GetProxy(NET_IPV6, out));
    EXPECT_EQ(out, ProxySetting(proxy, 5));
    EXPECT_TRUE(IsProxy(CNetAddress("127.0.0.1")));
    EXPECT_TRUE(IsProxy(CNetEndpoint("127.0.0.1:1")));  // any port
    EXPECT_TRUE(IsProxy(CNetAddress("127.0.0.2")));
    EXPECT_FALSE(IsProxy(CNetAddress("127.0.0.3")));

    // The name proxy: version 5 only, and not a proxy address for IsProxy.
    EXPECT_FALSE(HaveNameProxy());
    EXPECT_FALSE(SetNameProxy(CNetEndpoint("127.0.0.3:9050"), 4));
    EXPECT_FALSE(SetNameProxy(CNetEndpoint(), 5));
    EXPECT_FALSE(HaveNameProxy());
    ASSERT_TRUE(SetNameProxy(CNetEndpoint("127.0.0.3:9050"), 5));
    EXPECT_TRUE(HaveNameProxy());
    ASSERT_TRUE(GetNameProxy(out));
    EXPECT_EQ(out, ProxySetting(CNetEndpoint("127.0.0.3:9050"), 5));
    EXPECT_FALSE(IsProxy(CNetAddress("127.0.0.3")));
    ASSERT_TRUE(SetNameProxy(CNetEndpoint(), 0));
    EXPECT_FALSE(HaveNameProxy());
    EXPECT_FALSE(GetNameProxy(out));

    ASSERT_TRUE(SetProxy(NET_IPV4, proxy, 0));
    EXPECT_FALSE(IsProxy(CNetAddress("127.0.0.1")));
}

TEST_F(ProxyTest, DirectConnects)
{
    const int nFds = OpenDescriptors();

    // To a listener: a blocking, close-on-exec socket that carries data.
    {
        Listener listener;
        SOCKET s = INVALID_SOCKET;
        ASSERT_TRUE(ConnectSocket(listener.Endpoint(), s, 2000));
        EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
        ExpectTunnel(s, listener);
        EXPECT_TRUE(CloseSocket(s));
        EXPECT_EQ(s, INVALID_SOCKET);
    }
    EXPECT_EQ(OpenDescriptors(), nFds);

    // Refused.
    {
        const CNetEndpoint closed("127.0.0.1", ClosedPort());
        SOCKET s = 12345;
        const std::string log = Logged([&] { EXPECT_FALSE(ConnectSocketDirectly(closed, s, 2000)); });
        EXPECT_EQ(s, INVALID_SOCKET);
        const std::string who = closed.ToString();
        EXPECT_TRUE(log == "connect() to " + who + " failed after select(): Connection refused\n" ||
                    log == "connect() to " + who + " failed: 111\n")
            << log;
    }
    EXPECT_EQ(OpenDescriptors(), nFds);

    // Overlay networks cannot be reached directly.
    {
        const CNetEndpoint onion("aaaaaaaaaaaaaaaa.onion", 5556);
        SOCKET s = 12345;
        const std::string log = Logged([&] { EXPECT_FALSE(ConnectSocket(onion, s, 2000)); });
        EXPECT_EQ(log, "Cannot connect to aaaaaaaaaaaaaaaa.onion:5556: unsupported network\n");
        EXPECT_EQ(s, INVALID_SOCKET);
    }
    EXPECT_EQ(OpenDescriptors(), nFds);
}

TEST_F(ProxyTest, ConnectTimesOut)
{
    // A listener with backlog 0 that accepts nothing holds one pending
    // connection; the kernel then drops every further SYN.
    Listener silent(0);
    SOCKET pending = INVALID_SOCKET;
    ASSERT_TRUE(ConnectSocketDirectly(silent.Endpoint(), pending, 2000));
    const int nFds = OpenDescriptors();

    SOCKET s = INVALID_SOCKET;
    const auto start = std::chrono::steady_clock::now();
    const std::string log = Logged([&] { EXPECT_FALSE(ConnectSocketDirectly(silent.Endpoint(), s, 1500)); });
    const double elapsed = SecondsSince(start);
    // The upper bounds leave a loaded machine room; a wait that ignored
    // its deadline would still be far past them.
    EXPECT_GE(elapsed, 1.5);
    EXPECT_LE(elapsed, 2.2);
    EXPECT_EQ(log, "connection to " + silent.Endpoint().ToString() + " timeout\n");
    EXPECT_EQ(s, INVALID_SOCKET);
    EXPECT_EQ(OpenDescriptors(), nFds);
    CloseSocket(pending);
}

TEST_F(ProxyTest, RealProxiesCarryTheConnection)
{
    SKIP_WITHOUT_TEST_NETWORK();
    // In the private network only loopback exists; the proxies are allowed
    // no further than the test's own listeners.
    TempDir dir("zelvo-socks");
    const unsigned short nMicrosocks = 1080, nDante = 1081;
    WriteFile(dir.Path() / "danted.conf",
              "logoutput: " + (dir.Path() / "danted.log").string() + "\n"
              "internal: 127.0.0.1 port = " + std::to_string(nDante) + "\n"
              "external: 127.0.0.1\n"
              "clientmethod: none\n"
              "socksmethod: none\n"
              "user.privileged: root\n"
              "user.unprivileged: nobody\n"
              "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
              "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n"
              "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 }\n");
    ChildProcess microsocks({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(nMicrosocks), "-b", "127.0.0.1"},
                            (dir.Path() / "microsocks.out").string());
    ChildProcess danted({"danted", "-f", (dir.Path() / "danted.conf").string(), "-N", "1", "-p",
                         (dir.Path() / "danted.pid").string()},
                        (dir.Path() / "danted.out").string());
    ASSERT_TRUE(WaitForListener(nMicrosocks));
    ASSERT_TRUE(WaitForListener(nDante)) << ReadFile(dir.Path() / "danted.out") << ReadFile(dir.Path() / "danted.log");

    LoopbackCapture capture(dir.Path(), "tcp port " + std::to_string(nMicrosocks) + " or tcp port " + std::to_string(nDante));
    ASSERT_TRUE(capture.Start()) << ReadFile(dir.Path() / "tshark.out");

    Listener listener;
    const std::string port = Hex(std::vector<unsigned char>{static_cast<unsigned char>(listener.Port() >> 8),
                                                            static_cast<unsigned char>(listener.Port() & 0xff)});
    struct Case { int nVersion; unsigned short nProxyPort; const char* connecting; const char* connected; };
    const std::string dest = listener.Endpoint().ToString();
    const Case cases[] = {
        {4, nDante, "SOCKS4 connecting ", "SOCKS4 connected "},
        {5, nMicrosocks, "SOCKS5 connecting ", "SOCKS5 connected "},
        {5, nDante, "SOCKS5 connecting ", "SOCKS5 connected "},
    };
    const int nFds = OpenDescriptors();
    for (const Case& c : cases) {
        // 127.0.0.1 is not routable, so the unroutable network's entry applies.
        ASSERT_TRUE(SetProxy(NET_UNROUTABLE, CNetEndpoint("127.0.0.1", c.nProxyPort), c.nVersion));
        SOCKET s = INVALID_SOCKET;
        const std::string log = Logged([&] { ASSERT_TRUE(ConnectSocket(listener.Endpoint(), s, 2000)); });
        const std::string shown = c.nVersion == 4 ? dest : "127.0.0.1";
        EXPECT_EQ(log, c.connecting + shown + "\n" + c.connected + shown + "\n");
        ExpectTunnel(s, listener);
        CloseSocket(s);
    }
    EXPECT_EQ(OpenDescriptors(), nFds);

    ASSERT_TRUE(capture.Finish());

    // What went to each proxy, frame by frame, and the SOCKS version the
    // dissector reads in each request.
    const std::string socks4 = "0401" + port + "7f000001" + Hex(std::string("user")) + "00";
    const std::string socks5 = "050100" "0501000309" + Hex(std::string("127.0.0.1")) + port;
    const std::string ping = Hex(std::string("ping"));
    struct Sent { unsigned short nProxyPort; std::string versions; std::string bytes; };
    const Sent sent[] = {
        {nDante, "4 5 5 ", socks4 + ping + socks5 + ping},
        {nMicrosocks, "5 5 ", socks5 + ping},
    };
    for (const Sent& s : sent) {
        std::string out;
        const std::string p = std::to_string(s.nProxyPort);
        ASSERT_TRUE(RunAndRead("tshark -r " + capture.File() + " -d tcp.port==" + p + ",socks -Y 'tcp.dstport==" + p +
                                   " && tcp.len>0' -T fields -e socks.version -e tcp.payload 2>/dev/null",
                               out)) << out;
        std::istringstream lines(out);
        std::string line, versions, bytes;
        while (std::getline(lines, line)) {
            const size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            // The dissector may list a frame's payload twice ("a,a").
            const std::string payload = line.substr(tab + 1, line.find(',', tab) - tab - 1);
            if (payload != ping) versions += line.substr(0, tab) + " ";
            bytes += payload;
        }
        EXPECT_EQ(bytes, s.bytes) << "to port " << p;
        EXPECT_EQ(versions, s.versions) << "to port " << p;
    }
}

TEST_F(ProxyTest, Socks5ScriptedAnswers)
{
    SKIP_WITHOUT_TEST_NETWORK();
    const std::string ok = "050000017f0000010050";
    const std::string b200(400, 'a');  // 200 bytes of 0xaa
    struct Case {
        Script script;
        std::string host;
        bool fOk;
        std::string error;  // the ERROR line on failure
    };
    const Case cases[] = {
        {{"0500", ok, 1}, "peer", true, ""},                       // every byte in a segment of its own
        {{"0500", "05000003c8" + b200 + "0050"}, "peer", true, ""}, // a 200-byte domain
        {{"0500", "0500000300" "0050"}, "peer", true, ""},
        {{"0500", "05000004" + std::string(32, '1') + "0050"}, "peer", true, ""},
        {{"0500", ok}, std::string(255, 'h'), true, ""},
        {{"0500", ok}, std::string(256, 'h'), false, "Hostname too long"},
        {{"0501", ok}, "peer", false, "Proxy failed to initialize"},
        {{"0400", ok}, "peer", false, "Proxy failed to initialize"},
        {{"close", ok}, "peer", false, "Error reading proxy response"},
        {{"05!", ok}, "peer", false, "Error reading proxy response"},
        {{"0500", "0500!"}, "peer", false, "Error reading proxy response"},
        {{"0500", "040000017f0000010050"}, "peer", false, "Proxy failed to accept request"},
        {{"0500", "050100017f0000010050"}, "peer", false, "Proxy error: general failure"},
        {{"0500", "050200017f0000010050"}, "peer", false, "Proxy error: connection not allowed"},
        {{"0500", "050300017f0000010050"}, "peer", false, "Proxy error: network unreachable"},
        {{"0500", "050400017f0000010050"}, "peer", false, "Proxy error: host unreachable"},
        {{"0500", "050500017f0000010050"}, "peer", false, "Proxy error: connection refused"},
        {{"0500", "050600017f0000010050"}, "peer", false, "Proxy error: TTL expired"},
        {{"0500", "050700017f0000010050"}, "peer", false, "Proxy error: protocol error"},
        {{"0500", "050800017f0000010050"}, "peer", false, "Proxy error: address type not supported"},
        {{"0500", "050900017f0000010050"}, "peer", false, "Proxy error: unknown"},
        {{"0500", "05ff00017f0000010050"}, "peer", false, "Proxy error: unknown"},
        {{"0500", "050001017f0000010050"}, "peer", false, "Error: malformed proxy response"},
        {{"0500", "050000027f0000010050"}, "peer", false, "Error: malformed proxy response"},
        {{"0500", "050000017f00!"}, "peer", false, "Error reading from proxy"},
        {{"0500", "050000017f00000100!"}, "peer", false, "Error reading from proxy"},
        {{"0500", "05000003c8" + b200.substr(0, 100) + "!"}, "peer", false, "Error reading from proxy"},
    };
    std::vector<Script> vScripts;
    for (const Case& c : cases) vScripts.push_back(c.script);
    ScriptedProxy proxy(5, vScripts);

    const int nFds = OpenDescriptors();
    int n = 0;
    for (const Case& c : cases) {
        const std::string conn = std::to_string(++n) + " ";
        SCOPED_TRACE(conn + c.script.greeting + " " + c.script.reply.substr(0, 24) + " host of " + std::to_string(c.host.size()));
        SOCKET s = proxy.Connect();
        bool fOk = false;
        const std::string log = Logged([&] { fOk = Socks5Connect(c.host, 80, s); });
        EXPECT_EQ(fOk, c.fOk);
        if (c.fOk) {
            EXPECT_EQ(log, "SOCKS5 connecting " + c.host + "\nSOCKS5 connected " + c.host + "\n");
            // The request as the proxy read it: domain type, length byte, host, port 80.
            EXPECT_EQ(proxy.WaitFor(conn + "greeting "), "050100");
            EXPECT_EQ(proxy.WaitFor(conn + "request "),
                      "05010003" + Hex(std::vector<unsigned char>{static_cast<unsigned char>(c.host.size())}) +
                          Hex(c.host) + "0050");
            EXPECT_TRUE(CloseSocket(s));
        } else {
            EXPECT_EQ(log, "SOCKS5 connecting " + c.host + "\nERROR: " + c.error + "\n");
            EXPECT_EQ(s, INVALID_SOCKET);
        }
        if (c.host.size() > 255) {
            EXPECT_EQ(proxy.WaitFor(conn + "eof "), "");  // nothing was sent
        }
        EXPECT_EQ(OpenDescriptors(), nFds);
    }
}

TEST_F(ProxyTest, Socks4ScriptedAnswers)
{
    SKIP_WITHOUT_TEST_NETWORK();
    const CNetEndpoint dest("127.0.0.1:5556");
    struct Case { Script script; bool fOk; std::string failure; };
    const Case cases[] = {
        {{"-", "005a000000000000", 1}, true, ""},
        {{"-", "005b000000000000"}, false, ""},  // the ordinary refusal: no ERROR line
        {{"-", "005c000000000000"}, false, "ERROR: Proxy returned error 92\n"},
        {{"-", "0000000000000000"}, false, "ERROR: Proxy returned error 0\n"},
        {{"-", "005a00!"}, false, "ERROR: Error reading proxy response\n"},
        {{"-", "close"}, false, "ERROR: Error reading proxy response\n"},
        {{"-", "005a000000000000"}, false, "ERROR: Proxy destination is not IPv4\n"},
    };
    std::vector<Script> vScripts;
    for (const Case& c : cases) vScripts.push_back(c.script);
    ScriptedProxy proxy(4, vScripts);

    const int nFds = OpenDescriptors();
    int n = 0;
    for (const Case& c : cases) {
        const std::string conn = std::to_string(++n) + " ";
        SCOPED_TRACE(conn + c.script.reply);
        // SOCKS 4 has no room for other destinations than IPv4.
        const bool fIPv4 = n < static_cast<int>(std::size(cases));
        const CNetEndpoint to = fIPv4 ? dest : CNetEndpoint("[::1]:5556");
        SOCKET s = proxy.Connect();
        bool fOk = false;
        const std::string log = Logged([&] { fOk = Socks4Connect(to, s); });
        EXPECT_EQ(fOk, c.fOk);
        if (fIPv4) {
            EXPECT_EQ(proxy.WaitFor(conn + "request "), "040115b47f000001" + Hex(std::string("user")) + "00");
        } else {
            EXPECT_EQ(proxy.WaitFor(conn + "eof "), "");  // nothing was sent
        }
        if (c.fOk) {
            EXPECT_EQ(log, "SOCKS4 connecting 127.0.0.1:5556\nSOCKS4 connected 127.0.0.1:5556\n");
            CloseSocket(s);
        } else {
            EXPECT_EQ(log, "SOCKS4 connecting " + to.ToString() + "\n" + c.failure);
            EXPECT_EQ(s, INVALID_SOCKET);
        }
        EXPECT_EQ(OpenDescriptors(), nFds);
    }
}

TEST_F(ProxyTest, SilentProxiesTimeOut)
{
    SKIP_WITHOUT_TEST_NETWORK();
    nConnectTimeout = 500;
    // A script that ends in hex holds the connection open after it.
    struct Case { int nVersion; Script script; std::string error; };
    const Case cases[] = {
        {5, {"silent", "-"}, "Error reading proxy response"},
        {5, {"0500", "silent"}, "Error reading proxy response"},
        {5, {"0500", "05000001"}, "Error reading from proxy"},
        {5, {"0500", "05000003c8aaaa", 1}, "Error reading from proxy"},  // part of the address, then nothing
        {4, {"-", "silent"}, "Error reading proxy response"},
        {4, {"-", "005a", 1}, "Error reading proxy response"},
    };
    std::vector<Script> vScripts[6];
    for (const Case& c : cases) vScripts[c.nVersion].push_back(c.script);
    ScriptedProxy proxy4(4, vScripts[4]), proxy5(5, vScripts[5]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script.greeting + " " + c.script.reply);
        const int nFds = OpenDescriptors();
        SOCKET s = (c.nVersion == 5 ? proxy5 : proxy4).Connect();
        const auto start = std::chrono::steady_clock::now();
        bool fOk = true;
        const std::string log = Logged([&] {
            fOk = c.nVersion == 5 ? Socks5Connect("peer", 80, s) : Socks4Connect(CNetEndpoint("127.0.0.1:80"), s);
        });
        const double elapsed = SecondsSince(start);
        EXPECT_FALSE(fOk);
        EXPECT_GE(elapsed, 0.5);
        EXPECT_LE(elapsed, 0.5 + 0.8);
        EXPECT_TRUE(Contains(log, "ERROR: " + c.error + "\n")) << log;
        EXPECT_EQ(s, INVALID_SOCKET);
        EXPECT_EQ(OpenDescriptors(), nFds);
    }
}

TEST_F(ProxyTest, ThroughTheNetworksProxyTheAddressTravelsAsText)
{
    SKIP_WITHOUT_TEST_NETWORK();
    // 1.2.3.4 is routable IPv4: the IPv4 entry applies. The script never
    // connects anywhere; it only answers.
    ScriptedProxy proxy(5, "0500", "050000017f0000010050");
    ASSERT_TRUE(SetProxy(NET_IPV4, proxy.Endpoint(), 5));
    SOCKET s = INVALID_SOCKET;
    const std::string log = Logged([&] { EXPECT_TRUE(ConnectSocket(CNetEndpoint("1.2.3.4:5556"), s, 2000)); });
    EXPECT_EQ(log, "SOCKS5 connecting 1.2.3.4\nSOCKS5 connected 1.2.3.4\n");
    EXPECT_EQ(proxy.WaitFor("1 greeting "), "050100");
    EXPECT_EQ(proxy.WaitFor("1 request "), "0501000307" + Hex(std::string("1.2.3.4")) + "15b4");
    CloseSocket(s);

    // A proxy that cannot be reached fails the connection.
    ASSERT_TRUE(SetProxy(NET_IPV4, CNetEndpoint("127.0.0.1", ClosedPort()), 5));
    const int nFds = OpenDescriptors();
    Logged([&] { EXPECT_FALSE(ConnectSocket(CNetEndpoint("1.2.3.4:5556"), s, 2000)); });
    EXPECT_EQ(s, INVALID_SOCKET);
    EXPECT_EQ(OpenDescriptors(), nFds);
}

TEST_F(ProxyTest, ConnectByNameSendsNoQueryUnlessAllowed)
{
    SKIP_WITHOUT_TEST_NETWORK();
    DnsWitness dns;
    const std::string name = std::string("peer.") + TEST_NET_DOMAIN;
    const CNetEndpoint zero("0.0.0.0", 0);
    Listener listener;
    CNetEndpoint addr;
    SOCKET s = INVALID_SOCKET;

    // No look-ups and no name proxy: a name cannot connect, silently.
    std::string log = Logged([&] { EXPECT_FALSE(ConnectSocketByName(addr, s, (name + ":5556").c_str(), 5556, 1000)); });
    EXPECT_EQ(log, "");
    EXPECT_EQ(addr, zero);
    EXPECT_TRUE(addr.IsIPv4());
    EXPECT_EQ(s, INVALID_SOCKET);
    // Numeric texts still connect, to the default port when none is given.
    ASSERT_TRUE(ConnectSocketByName(addr, s, "127.0.0.1", listener.Port(), 1000));
    EXPECT_EQ(addr, listener.Endpoint());
    ExpectTunnel(s, listener);
    CloseSocket(s);
    EXPECT_EQ(dns.NewQueries(), std::vector<std::string>{});

    // With a name proxy the name goes to the proxy as it is, also when
    // look-ups are allowed.
    fNameLookup = true;
    ScriptedProxy proxy(5, "0500", "050000017f0000010050");
    ASSERT_TRUE(SetNameProxy(proxy.Endpoint(), 5));
    log = Logged([&] { ASSERT_TRUE(ConnectSocketByName(addr, s, (name + ":5556").c_str(), 9, 1000)); });
    EXPECT_EQ(log, "SOCKS5 connecting " + name + "\nSOCKS5 connected " + name + "\n");
    EXPECT_EQ(proxy.WaitFor("1 request "), "05010003" + Hex(std::vector<unsigned char>{static_cast<unsigned char>(name.size())}) + Hex(name) + "15b4");
    EXPECT_EQ(addr, zero);
    CloseSocket(s);
    EXPECT_EQ(dns.NewQueries(), std::vector<std::string>{});

    // Look-ups allowed and no name proxy: the resolver is asked, and the
    // connection goes to its answer (which has no route in this network).
    ASSERT_TRUE(SetNameProxy(CNetEndpoint(), 0));
    log = Logged([&] { EXPECT_FALSE(ConnectSocketByName(addr, s, name.c_str(), 9, 1000)); });
    EXPECT_EQ(addr, CNetEndpoint(TEST_NET_ANSWER, 9));
    EXPECT_TRUE(Contains(log, std::string("connect() to ") + TEST_NET_ANSWER + ":9 failed")) << log;
    const std::vector<std::string> vQueries = dns.NewQueries();
    EXPECT_NE(std::find(vQueries.begin(), vQueries.end(), "query[A] " + name), vQueries.end());
}
