// Tests of start-up's network step, after the option step as start-up runs
// them: the refused options, the proxies read back, the listening sockets on
// loopback (seen by ss), own addresses, the reserve balance, the checkpoint
// key and the seed nodes. Each case runs in a fresh copy of this program;
// nothing listens beyond loopback and no name is looked up.
#include "init/initnet.h"

#include "chain/syncpoints.h"
#include "common/initscenario.h"
#include "common/netns.h"
#include "common/rpcserver.h"
#include "init/initoptions.h"
#include "net/localaddress.h"
#include "net/netaddress.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/proxy.h"
#include "script/key.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Both steps as start-up runs them; the network step's result.
bool RunSteps()
{
    bool fDisableWallet = false;
    return AppInitOptions(fDisableWallet) && AppInitNetwork();
}

// The options of every case: no seeds, no port mapping.
std::vector<std::string> Options(std::vector<std::string> vOptions)
{
    vOptions.insert(vOptions.begin(), {"-dnsseed=0", "-upnp=0"});
    return vOptions;
}

// The proxy of the network as "address:port/version", "none" without one.
std::string Proxy(enum Network net)
{
    ProxySetting proxy;
    if (!GetProxy(net, proxy)) return "none";
    return proxy.first.ToStringIPPort() + "/" + std::to_string(proxy.second);
}

std::string NameProxy()
{
    ProxySetting proxy;
    if (!GetNameProxy(proxy)) return "none";
    return proxy.first.ToStringIPPort() + "/" + std::to_string(proxy.second);
}

// A socket of the test listening on 127.0.0.1 (port 0: any); its port.
int ListenOnLoopback(int& fd)
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 1) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

// A socket of the test listening on the any-address of one family (IPv6 only
// for IPv6) at the port; the descriptor, -1 when that fails. Only inside the
// private network.
int ListenOnAny(int nFamily, int nPort)
{
    const int fd = socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int nResult = -1;
    if (nFamily == AF_INET6) {
        const int nOn = 1;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &nOn, sizeof(nOn));
        sockaddr_in6 addr = {};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        addr.sin6_port = htons(static_cast<uint16_t>(nPort));
        nResult = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    } else {
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        nResult = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    if (nResult != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Every case runs in a private network of its own (each fresh copy of the
// program enters one), so that the any-addresses are reachable from this
// machine's loopback only.
const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);

} // namespace

TEST(InitNetwork, RefusedOptions)
{
    struct Case {
        std::vector<std::string> options;
        std::string message;
    };
    const Case cases[] = {
        {{"-listen=0", "-socks=3"}, "Unknown -socks proxy version requested: 3"},
        // Not wrapped to 5 on its way to an int.
        {{"-listen=0", "-socks=4294967301"}, "Unknown -socks proxy version requested: 4294967301"},
        {{"-listen=0", "-onlynet=ipv4", "-onlynet=foo"}, "Unknown network specified in -onlynet: 'foo'"},
        {{"-proxy=localhost"}, "Invalid -proxy address: 'localhost'"},
        {{"-listen=0", "-tor=x"}, "Invalid -tor address: 'x'"},
        {{"-bind=junk"}, "Cannot resolve -bind address: 'junk'"},
        {{"-listen=0", "-externalip=junk", "-dns=0"}, "Cannot resolve -externalip address: 'junk'"},
        {{"-listen=0", "-reservebalance=x"}, "Invalid amount for -reservebalance=<amount>"},
        {{"-onlynet=tor"}, "Failed to listen on any port. Use -listen=0 if you want this."},
        // The listening port as "-rpcport" is read: a number in 1-65535, with
        // or without listening.
        {{"-port=abc"}, "Invalid -port: 'abc': the port is outside 1-65535"},
        {{"-port=70000"}, "Invalid -port: '70000': the port is outside 1-65535"},
        {{"-listen=0", "-port=0"}, "Invalid -port: '0': the port is outside 1-65535"},
        {{"-port=-1"}, "Invalid -port: '-1': the port is outside 1-65535"},
    };
    for (const Case& c : cases) {
        RunFresh([&c] {
            InitScenario scenario(Options(c.options));
            EXPECT_FALSE(RunSteps());
            ASSERT_EQ(scenario.boxes.size(), 1u);
            EXPECT_EQ(scenario.boxes[0].message, c.message);
            EXPECT_EQ(scenario.boxes[0].style, STYLE_ERROR);
            EXPECT_EQ(scenario.boxes[0].caption, "");
            EXPECT_TRUE(vhListenSocket.empty());
        });
    }
}

TEST(InitNetwork, Proxies)
{
    struct Case {
        std::vector<std::string> options;
        std::string ipv4, ipv6, tor, name;
        bool fOnionReachable;
    };
    const Case cases[] = {
        {{"-proxy=127.0.0.1:9999"}, "127.0.0.1:9999/5", "127.0.0.1:9999/5", "127.0.0.1:9999/5", "127.0.0.1:9999/5",
         true},
        // SOCKS 4 serves IPv4 only; onion addresses take the same endpoint with SOCKS 5.
        {{"-proxy=127.0.0.1", "-socks=4"}, "127.0.0.1:9050/4", "none", "127.0.0.1:9050/5", "none", true},
        {{"-proxy=127.0.0.1:9999", "-tor=0"}, "127.0.0.1:9999/5", "127.0.0.1:9999/5", "none", "127.0.0.1:9999/5",
         false},
        {{"-listen=0", "-tor=127.0.0.1:9150"}, "none", "none", "127.0.0.1:9150/5", "none", true},
        {{"-proxy=[::1]:9999", "-tor=127.0.0.1"}, "[::1]:9999/5", "[::1]:9999/5", "127.0.0.1:9050/5", "[::1]:9999/5",
         true},
        // A limited network gets no proxy; host names still go through it.
        {{"-proxy=127.0.0.1:9999", "-onlynet=ipv4", "-onlynet=tor"}, "127.0.0.1:9999/5", "none", "127.0.0.1:9999/5",
         "127.0.0.1:9999/5", true},
        {{"-listen=0"}, "none", "none", "none", "none", false},
    };
    for (const Case& c : cases) {
        RunFresh([&c] {
            InitScenario scenario(Options(c.options));
            ASSERT_TRUE(RunSteps());
            EXPECT_TRUE(scenario.boxes.empty());
            EXPECT_EQ(Proxy(NET_IPV4), c.ipv4);
            EXPECT_EQ(Proxy(NET_IPV6), c.ipv6);
            EXPECT_EQ(Proxy(NET_TOR), c.tor);
            EXPECT_EQ(NameProxy(), c.name);
            EXPECT_EQ(IsReachable(CNetAddress("5wyqrzbvrdsumnok.onion")),
                      c.fOnionReachable);
            // A proxy turns listening off (the option step), so nothing is bound.
            EXPECT_TRUE(vhListenSocket.empty());
            EXPECT_TRUE(fNoListen);
        });
    }
}

TEST(InitNetwork, BindingOnLoopback)
{
    // Two addresses, one of them taken by the test: one error box, the other
    // socket listens and the step succeeds.
    RunFresh([] {
        int fdTaken = -1;
        const int nTaken = ListenOnLoopback(fdTaken);
        ASSERT_NE(nTaken, 0);
        const int nFree = FreeLoopbackPort();
        InitScenario scenario(
            Options({"-bind=127.0.0.1:" + std::to_string(nTaken), "-bind=127.0.0.1:" + std::to_string(nFree)}));
        EXPECT_TRUE(RunSteps());
        ASSERT_EQ(scenario.boxes.size(), 1u);
        EXPECT_EQ(scenario.boxes[0].style, STYLE_ERROR);
        EXPECT_EQ(scenario.boxes[0].message, "Unable to bind to 127.0.0.1:" + std::to_string(nTaken) +
                                                 " on this computer. Zelvo is probably already running.");
        EXPECT_EQ(vhListenSocket.size(), 1u);
        EXPECT_EQ(ListeningOn(nFree), std::set<std::string>{"127.0.0.1:" + std::to_string(nFree)});
        EXPECT_FALSE(fNoListen);
        close(fdTaken);
    });

    // Every address taken: the error of each, then the step's own.
    RunFresh([] {
        int fdTaken = -1;
        const int nTaken = ListenOnLoopback(fdTaken);
        ASSERT_NE(nTaken, 0);
        InitScenario scenario(Options({"-bind=127.0.0.1:" + std::to_string(nTaken)}));
        EXPECT_FALSE(RunSteps());
        ASSERT_EQ(scenario.boxes.size(), 2u);
        EXPECT_EQ(scenario.boxes[1].message, "Failed to listen on any port. Use -listen=0 if you want this.");
        close(fdTaken);
    });

    // A bind address without a port takes the listening port.
    RunFresh([] {
        const int nFree = FreeLoopbackPort();
        InitScenario scenario(Options({"-port=" + std::to_string(nFree), "-bind=::1"}));
        EXPECT_TRUE(RunSteps());
        EXPECT_TRUE(scenario.boxes.empty());
        EXPECT_EQ(ListeningOn(nFree), std::set<std::string>{"[::1]:" + std::to_string(nFree)});
    });

    // No listening: nothing bound, no error possible.
    RunFresh([] {
        InitScenario scenario(Options({"-listen=0", "-bind=127.0.0.1:1"}));
        EXPECT_TRUE(RunSteps());
        EXPECT_TRUE(scenario.boxes.empty());
        EXPECT_TRUE(vhListenSocket.empty());
        EXPECT_TRUE(fNoListen);
    });
}

TEST(InitNetwork, OwnAddressesReserveBalanceCheckpointKeyAndSeedNodes)
{
    RunFresh([] {
        CKey key;
        key.MakeNewKey(false);
        const CPrivKey priv = key.GetPrivKey();
        InitScenario scenario(Options({"-listen=0", "-dns=0", "-externalip=203.0.113.5",
                                       "-externalip=203.0.113.6:7777", "-reservebalance=12.5",
                                       "-checkpointkey=" + HexStr(priv.begin(), priv.end()),
                                       "-seednode=203.0.113.9", "-seednode=127.0.0.1:1", "-seednode=203.0.113.8"}));
        EXPECT_TRUE(RunSteps());
        EXPECT_TRUE(scenario.boxes.empty());
        EXPECT_EQ(GetLocalScore(CNetEndpoint("203.0.113.5", 5556)), LOCAL_MANUAL);
        EXPECT_EQ(GetLocalScore(CNetEndpoint("203.0.113.6", 7777)), LOCAL_MANUAL);
        EXPECT_FALSE(fDiscover);  // implied by -externalip
        EXPECT_EQ(nReserveBalance, 12'500'000);
        EXPECT_FALSE(CSyncCheckpoint::strMasterPrivKey.empty());
        LOCK(cs_vOneShots);
        EXPECT_EQ(vOneShots, (std::deque<std::string>{"203.0.113.9", "127.0.0.1:1", "203.0.113.8"}));
    });

    // A key that does not sign: the error box with its line break, and the
    // step goes on without a key.
    RunFresh([] {
        InitScenario scenario(Options({"-listen=0", "-checkpointkey=00", "-seednode=203.0.113.9"}));
        EXPECT_TRUE(RunSteps());
        ASSERT_EQ(scenario.boxes.size(), 1u);
        EXPECT_EQ(scenario.boxes[0].message, "Unable to sign checkpoint, wrong checkpointkey?\n");
        EXPECT_EQ(scenario.boxes[0].style, STYLE_ERROR);
        EXPECT_TRUE(CSyncCheckpoint::strMasterPrivKey.empty());
        EXPECT_EQ(nReserveBalance, 0);
        LOCK(cs_vOneShots);
        EXPECT_EQ(vOneShots.size(), 1u);
    });
}

TEST(InitNetwork, DefaultListeningOnBothAnyAddresses)
{
    SKIP_WITHOUT_TEST_NETWORK();
    struct Case {
        std::vector<std::string> options;
        bool fTakeIPv6, fTakeIPv4;
        bool fResult;
        std::vector<std::string> listening;  // ours, as ss shows them; "P" the port
        std::vector<std::string> boxes;
    };
    const std::string strBusy = "Unable to bind to 0.0.0.0:P on this computer. Zelvo is probably already running.";
    const std::string strNone = "Failed to listen on any port. Use -listen=0 if you want this.";
    const Case cases[] = {
        // One port on both families: the IPv6 socket is IPv6 only.
        {{}, false, false, true, {"0.0.0.0:P", "[::]:P"}, {}},
        // The IPv6 error is never shown, the IPv4 one only when IPv6 bound nothing.
        {{}, true, false, true, {"0.0.0.0:P"}, {}},
        {{}, true, true, false, {}, {strBusy, strNone}},
        {{"-onlynet=ipv4"}, false, false, true, {"0.0.0.0:P"}, {}},
        {{"-onlynet=ipv6"}, false, false, true, {"[::]:P"}, {}},
    };
    for (const Case& c : cases) {
        RunFresh([&c] {
            ASSERT_TRUE(TestNetworkEnvironment::fEntered);
            const int nPort = FreeLoopbackPort();
            const std::string strPort = std::to_string(nPort);
            auto withPort = [&strPort](std::string s) {
                const size_t pos = s.find(":P");
                return pos == std::string::npos ? s : s.replace(pos + 1, 1, strPort);
            };
            const int fd6 = c.fTakeIPv6 ? ListenOnAny(AF_INET6, nPort) : -1;
            const int fd4 = c.fTakeIPv4 ? ListenOnAny(AF_INET, nPort) : -1;
            ASSERT_EQ(fd6 >= 0, c.fTakeIPv6);
            ASSERT_EQ(fd4 >= 0, c.fTakeIPv4);
            const std::set<std::string> before = ListeningOn(nPort);

            std::vector<std::string> options = Options(c.options);
            options.push_back("-port=" + strPort);
            InitScenario scenario(options);
            EXPECT_EQ(RunSteps(), c.fResult);
            std::vector<std::string> boxes;
            for (const RecordedBox& box : scenario.boxes) boxes.push_back(box.message);
            std::vector<std::string> expectedBoxes;
            for (const std::string& s : c.boxes) expectedBoxes.push_back(withPort(s));
            EXPECT_EQ(boxes, expectedBoxes);

            std::set<std::string> ours;
            for (const std::string& s : ListeningOn(nPort))
                if (!before.count(s)) ours.insert(s);
            std::set<std::string> expected;
            for (const std::string& s : c.listening) expected.insert(withPort(s));
            EXPECT_EQ(ours, expected);
            EXPECT_EQ(vhListenSocket.size(), c.listening.size());
            if (fd6 >= 0) close(fd6);
            if (fd4 >= 0) close(fd4);
        });
    }
}
