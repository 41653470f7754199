// This node's own addresses: scores and ports, the choice per peer, the
// limited and reachable networks, advertising to a peer.
#include "net/localaddress.h"

#include "common/logcapture.h"
#include "common/peers.h"
#include "net/addrman.h"
#include "net/node.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/timedata.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every test starts at this mocked time; the refresh test counts its ages back from it.
constexpr int64_t T0 = 1'600'000'000;

// The networks that Reset walks. A network left out here would carry its limited and reachable
// settings from one test into the next.
const enum Network vNetworks[] = {NET_UNROUTABLE, NET_IPV4, NET_IPV6, NET_TOR, NET_I2P};

// What these tests touch is process-wide: the address table, the two flags, the arguments, the
// network settings and the clock. Reset runs before and after each test, so neither an earlier
// test nor one that stopped at a failed ASSERT can influence the next.
class LocalAddressTest : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset()
    {
        {
            // The table is only touched under its lock; the inner block gives the lock up before
            // the setters below run.
            LOCK(cs_mapLocalHost);
            mapLocalHost.clear();
        }
        // Both settings are cleared for each network separately, since clearing IPv6 does not
        // clear the IPv4 reachability that came with it.
        for (enum Network net : vNetworks) {
            SetLimited(net, false);
            SetReachable(net, false);
        }
        fDiscover = true;
        fNoListen = false;
        mapArgs.clear();
        // The clock is set again rather than released, so it also stands at T0 after TearDown.
        SetMockTime(T0);
    }

    // Returns a copy taken under the lock. An address that is not in the table gives -1 for score
    // and port, which no test expects, so a missing entry fails the comparison instead of being
    // created by a look-up.
    static LocalAddressInfo Stored(const char* ip)
    {
        LOCK(cs_mapLocalHost);
        std::map<CNetAddress, LocalAddressInfo>::const_iterator it = mapLocalHost.find(CNetAddress(ip));
        return it == mapLocalHost.end() ? LocalAddressInfo{-1, -1} : it->second;
    }
};

} // namespace

TEST_F(LocalAddressTest, AddLocalScoresAndPorts)
{
    // The steps build on each other: all go to the same address, and the stored columns give the
    // entry after that step.
    struct Step {
        int nScore;
        unsigned short nPort;
        int nStoredScore;
        int nStoredPort;
    };
    // A first add stores the score as given, 2. A repeat counts only if its score is at least the
    // stored one, and is then stored plus one along with its port: 2 against 2 gives 3, 1 against
    // 3 changes nothing, 4 against 3 gives 5.
    const Step steps[] = {
        {LOCAL_BIND, 1001, 2, 1001},
        {LOCAL_BIND, 1002, 3, 1002},  // as high as the stored one: one more
        {LOCAL_IF, 1003, 3, 1002},    // lower: nothing changes
        {LOCAL_MANUAL, 1004, 5, 1004},
    };
    for (const Step& step : steps) {
        const std::string log =
            Logged([&] { EXPECT_TRUE(AddLocal(CNetEndpoint("1.2.3.4", step.nPort), step.nScore)); });
        // The line names the score and port passed in, not those stored, and comes even for the
        // third step, which changes nothing and still returns true.
        EXPECT_EQ(log, "AddLocal(1.2.3.4:" + std::to_string(step.nPort) + "," + std::to_string(step.nScore) + ")\n");
        EXPECT_EQ(Stored("1.2.3.4").nScore, step.nStoredScore) << step.nPort;
        EXPECT_EQ(Stored("1.2.3.4").nPort, step.nStoredPort) << step.nPort;
    }

    // The address form takes the listening port.
    mapArgs["-port"] = "6000";
    EXPECT_EQ(GetListenPort(), 6000);
    EXPECT_TRUE(AddLocal(CNetAddress("5.6.7.8"), LOCAL_IF));
    EXPECT_EQ(Stored("5.6.7.8").nPort, 6000);
}

TEST_F(LocalAddressTest, AddLocalRefusals)
{
    // Not routable: refused without a line.
    std::string log = Logged([] { EXPECT_FALSE(AddLocal(CNetEndpoint("192.168.1.5", 5556), LOCAL_MANUAL)); });
    // Even the manual score does not get a private address in.
    EXPECT_EQ(log, "");

    // Discovery off: only manual addresses.
    fDiscover = false;
    EXPECT_FALSE(AddLocal(CNetEndpoint("1.2.3.4", 5556), LOCAL_IF));
    EXPECT_FALSE(AddLocal(CNetEndpoint("1.2.3.4", 5556), LOCAL_UPNP));
    // This is the one add that succeeds here, and the entry counted at the end of the test.
    EXPECT_TRUE(AddLocal(CNetEndpoint("1.2.3.4", 5556), LOCAL_MANUAL));
    fDiscover = true;

    // A limited network.
    SetLimited(NET_IPV6);
    // Discovery is on again and the score is manual, so only the limit on IPv6 can cause this
    // refusal.
    log = Logged([] { EXPECT_FALSE(AddLocal(CNetEndpoint("[2001:4860::8888]:5556"), LOCAL_MANUAL)); });
    EXPECT_EQ(log, "");
    EXPECT_FALSE(IsReachable(CNetAddress("2001:4860::8888")));
    {
        LOCK(cs_mapLocalHost);
        EXPECT_EQ(mapLocalHost.size(), 1u);
    }
}

TEST_F(LocalAddressTest, AnIPv6AddressMakesIPv4Reachable)
{
    EXPECT_FALSE(IsReachable(CNetAddress("8.8.8.8")));
    // Adding an own address marks its network as reachable, and for IPv6 also IPv4. No
    // SetReachable call is needed.
    ASSERT_TRUE(AddLocal(CNetEndpoint("[2001:4860::8888]:5556"), LOCAL_BIND));
    EXPECT_TRUE(IsReachable(CNetAddress("2001:4860::1")));
    EXPECT_TRUE(IsReachable(CNetAddress("8.8.8.8")));
    EXPECT_FALSE(IsReachable(CNetAddress("fd87:d87e:eb43::1")));  // Tor

    // Clearing IPv6 leaves IPv4 as it is.
    SetReachable(NET_IPV6, false);
    EXPECT_FALSE(IsReachable(CNetAddress("2001:4860::1")));
    EXPECT_TRUE(IsReachable(CNetAddress("8.8.8.8")));
}

TEST_F(LocalAddressTest, LimitedNetworks)
{
    SetLimited(NET_UNROUTABLE, true);  // ignored
    EXPECT_FALSE(IsLimited(NET_UNROUTABLE));
    EXPECT_FALSE(IsLimited(CNetAddress("10.0.0.1")));

    SetReachable(NET_IPV4);
    EXPECT_TRUE(IsReachable(CNetAddress("8.8.8.8")));
    // The limit lies over the reachable setting without clearing it. That is why lifting the limit
    // below is enough to make the address reachable again.
    SetLimited(NET_IPV4);
    EXPECT_TRUE(IsLimited(CNetAddress("8.8.8.8")));
    EXPECT_FALSE(IsReachable(CNetAddress("8.8.8.8")));  // reachable, but limited
    SetLimited(NET_IPV4, false);
    EXPECT_TRUE(IsReachable(CNetAddress("8.8.8.8")));
}

TEST_F(LocalAddressTest, SeenLocalAndScores)
{
    EXPECT_FALSE(SeenLocal(CNetEndpoint("1.2.3.4", 5556)));
    EXPECT_FALSE(IsLocal(CNetEndpoint("1.2.3.4", 5556)));
    // An unknown address scores 0, below any score that an add stores in these tests.
    EXPECT_EQ(GetLocalScore(CNetEndpoint("1.2.3.4", 5556)), 0);
    {
        LOCK(cs_mapLocalHost);
        EXPECT_TRUE(mapLocalHost.empty());  // nothing added
    }

    ASSERT_TRUE(AddLocal(CNetEndpoint("1.2.3.4", 5556), LOCAL_IF));
    // Look-ups go by address alone, so ports 1, 2 and 3 all find the entry stored with 5556. Being
    // seen adds one to the score: LOCAL_IF is stored as 1 and read back as 2.
    EXPECT_TRUE(SeenLocal(CNetEndpoint("1.2.3.4", 1)));  // any port
    EXPECT_TRUE(IsLocal(CNetEndpoint("1.2.3.4", 2)));
    EXPECT_EQ(GetLocalScore(CNetEndpoint("1.2.3.4", 3)), 2);
    // The port of the seen endpoint, 1, has not replaced the stored one.
    EXPECT_EQ(Stored("1.2.3.4").nPort, 5556);
}

TEST_F(LocalAddressTest, GetLocalChoosesByReachabilityThenScoreThenAddress)
{
    struct Case {
        const char* peer;  // null: no peer
        const char* expected;
    };
    // The scores are set against reachability on purpose: IPv4 has 1 and IPv6 has 4, so the first
    // two cases fail if the score is compared first.
    ASSERT_TRUE(AddLocal(CNetEndpoint("1.2.3.4", 1111), LOCAL_IF));
    ASSERT_TRUE(AddLocal(CNetEndpoint("[2001:4860::8888]:2222"), LOCAL_MANUAL));
    const Case cases[] = {
        {"8.8.8.8", "1.2.3.4:1111"},                 // IPv4 reaches IPv4 best
        {nullptr, "1.2.3.4:1111"},                   // 4 for IPv4 beats 3 for native IPv6
        {"2001:4860::1", "[2001:4860::8888]:2222"},  // an IPv6 peer gets the IPv6 address
    };
    for (const Case& c : cases) {
        CNetEndpoint addr;
        // The placeholder address only gives the object a value; without a peer the call below
        // gets a null pointer.
        const CNetAddress peer(c.peer ? c.peer : "0.0.0.0");
        ASSERT_TRUE(GetLocal(addr, c.peer ? &peer : nullptr)) << (c.peer ? c.peer : "none");
        EXPECT_EQ(addr.ToString(), c.expected) << (c.peer ? c.peer : "none");
    }

    // Equal reachability, equal score: the lower address; a higher score wins.
    ASSERT_TRUE(AddLocal(CNetEndpoint("1.2.3.3", 3333), LOCAL_IF));
    const CNetAddress peer("8.8.8.8");
    CNetEndpoint addr;
    ASSERT_TRUE(GetLocal(addr, &peer));
    EXPECT_EQ(addr.ToString(), "1.2.3.3:3333");
    ASSERT_TRUE(SeenLocal(CNetEndpoint("1.2.3.4", 0)));
    ASSERT_TRUE(GetLocal(addr, &peer));
    EXPECT_EQ(addr.ToString(), "1.2.3.4:1111");

    // Not listening: no own address at all.
    fNoListen = true;
    EXPECT_FALSE(GetLocal(addr, &peer));
}

TEST_F(LocalAddressTest, GetLocalAddressWithAnEmptyTable)
{
    CNetEndpoint addr;
    EXPECT_FALSE(GetLocal(addr, nullptr));
    const CPeerAddress local = GetLocalAddress(nullptr);
    // With no entry to offer, the address is all zero but still carries the listening port, here
    // the default because Reset emptied the arguments.
    EXPECT_EQ(local.ToString(), "0.0.0.0:5556");
    EXPECT_EQ(local.nServices, nLocalServices);
    // The mocked clock stands still, so the two readings cannot differ by a second.
    EXPECT_EQ(local.nTime, GetAdjustedTime());

    ASSERT_TRUE(AddLocal(CNetEndpoint("1.2.3.4", 1111), LOCAL_IF));
    // A table entry brings its own port, 1111, not the listening port.
    EXPECT_EQ(GetLocalAddress(nullptr).ToString(), "1.2.3.4:1111");
    EXPECT_EQ(GetLocalAddress(nullptr).nServices, nLocalServices);
}

TEST_F(LocalAddressTest, PeerLocalAddressGood)
{
    CNode peer(INVALID_SOCKET, PeerAt("8.8.8.8"));
    EXPECT_FALSE(IsPeerLocalAddressGood(&peer));  // nothing reported yet
    {
        // The reported address is written under cs_strSubVer, and the block releases it before the
        // check runs.
        LOCK(peer.cs_strSubVer);
        peer.addrLocal = CNetEndpoint("1.2.3.4", 5556);
    }
    // The view counts while discovery is on, the peer and the reported address are routable, and
    // the reported network is not limited. The checks below break one condition at a time and
    // restore it.
    EXPECT_TRUE(IsPeerLocalAddressGood(&peer));
    SetLimited(NET_IPV4);
    EXPECT_FALSE(IsPeerLocalAddressGood(&peer));
    SetLimited(NET_IPV4, false);
    fDiscover = false;
    EXPECT_FALSE(IsPeerLocalAddressGood(&peer));
    fDiscover = true;

    CNode privatePeer(INVALID_SOCKET, PeerAt("10.0.0.1"));
    {
        LOCK(privatePeer.cs_strSubVer);
        privatePeer.addrLocal = CNetEndpoint("1.2.3.4", 5556);
    }
    // The reported address is the same good one; the peer's own private address alone makes the
    // view useless.
    EXPECT_FALSE(IsPeerLocalAddressGood(&privatePeer));
}

namespace {

// How often, in 10,000 calls, the peer is sent the address it reported for us
// rather than ours; -1 when a call queues anything else or nothing.
int ReportedAddressShare(CNode& peer, const CNetAddress& reported, const CNetEndpoint& ours)
{
    int nReported = 0;
    for (int i = 0; i < 10'000; i++) {
        // Emptied before every call, so that a size of one means this call queued exactly one
        // address.
        peer.vAddrToSend.clear();
        AdvertiseLocalAddress(&peer);
        if (peer.vAddrToSend.size() != 1)
            return -1;
        const CPeerAddress& sent = peer.vAddrToSend[0];
        // Both choices must carry our port, so a reported address sent with the port the peer saw
        // ends the count with -1.
        if (sent.GetPort() != ours.GetPort())
            return -1;
        // The casts compare the addresses alone; the port has been checked above.
        if (static_cast<const CNetAddress&>(sent) == reported)
            nReported++;
        else if (static_cast<const CNetAddress&>(sent) != ours)
            return -1;
    }
    return nReported;
}

} // namespace

TEST_F(LocalAddressTest, AdvertiseLocalAddressTriesThePeersViewNowAndThen)
{
    CNode peer(INVALID_SOCKET, PeerAt("8.8.8.8"));
    const CNetAddress reported("9.9.9.9");
    {
        LOCK(peer.cs_strSubVer);
        peer.addrLocal = CNetEndpoint(reported, 5556);
    }

    // Before the handshake, nothing.
    AdvertiseLocalAddress(&peer);
    EXPECT_TRUE(peer.vAddrToSend.empty());
    // From here on the peer counts as connected and calls may queue an address.
    peer.fSuccessfullyConnected = true;

    // No routable own address: the peer's view always, with our listening port.
    EXPECT_EQ(ReportedAddressShare(peer, reported, CNetEndpoint(CNetAddress("0.0.0.0"), 5556)), 10'000);

    // Own address scored 3: one time in 2.
    const CNetEndpoint ours("1.2.3.4", 1111);
    ASSERT_TRUE(AddLocal(ours, LOCAL_UPNP));
    const int nHalf = ReportedAddressShare(peer, reported, ours);
    // 5000 are expected with a standard deviation of 50, so the bounds lie six deviations away and
    // a chance failure is very unlikely.
    EXPECT_GT(nHalf, 4700);
    EXPECT_LT(nHalf, 5300);

    // Scored above LOCAL_MANUAL: one time in 8.
    ASSERT_TRUE(AddLocal(ours, LOCAL_MANUAL));
    // The entry already exists with 3, so the manual 4 is stored as 5.
    ASSERT_EQ(GetLocalScore(ours), 5);
    const int nEighth = ReportedAddressShare(peer, reported, ours);
    // 10,000 / 8 is 1250 with a standard deviation of about 33; the bounds lie some 4.5 deviations
    // away.
    EXPECT_GT(nEighth, 1100);
    EXPECT_LT(nEighth, 1400);

    // Not listening: nothing; the peer's view not good and ours not routable: nothing.
    fNoListen = true;
    // The last share count left one address queued.
    peer.vAddrToSend.clear();
    AdvertiseLocalAddress(&peer);
    EXPECT_TRUE(peer.vAddrToSend.empty());
    fNoListen = false;
    {
        LOCK(cs_mapLocalHost);
        mapLocalHost.clear();
    }
    // With the table empty our own address is not routable, and without discovery the peer's view
    // is not good either, so neither candidate remains.
    fDiscover = false;
    AdvertiseLocalAddress(&peer);
    EXPECT_TRUE(peer.vAddrToSend.empty());
}

TEST_F(LocalAddressTest, AddressCurrentlyConnectedRefreshesAfterTwentyMinutes)
{
    const int64_t nSeen = T0 - 5000;
    CPeerAddress peer = PeerAt("1.2.3.4");
    peer.nTime = static_cast<uint32_t>(nSeen);
    ASSERT_TRUE(addrman.Add(peer, CNetAddress("5.6.7.8")));
    // Confirms that the entry was stored with its time unchanged; the later reads through Select
    // rely on this being the entry it returns.
    ASSERT_EQ(addrman.Select(100).nTime, nSeen);

    // At an age of exactly 1200 seconds nothing is refreshed yet; the age must be greater.
    SetMockTime(nSeen + 1200);
    AddressCurrentlyConnected(PeerAt("1.2.3.4", 5557));  // another port: not this entry
    AddressCurrentlyConnected(peer);
    EXPECT_EQ(addrman.Select(100).nTime, nSeen);
    SetMockTime(nSeen + 1201);
    AddressCurrentlyConnected(PeerAt("1.2.3.4", 5557));
    EXPECT_EQ(addrman.Select(100).nTime, nSeen);
    // The record passed still holds the old time, so the new one, nSeen + 1201, comes from the
    // clock.
    AddressCurrentlyConnected(peer);
    EXPECT_EQ(addrman.Select(100).nTime, nSeen + 1201);
}
