// Outbound connections in this process, to python3 listeners on hosts of the
// private network at TEST-NET addresses: the refusals of the guarded open,
// one-shots, the choice of the next address, the fixed seeds under mock time,
// the rotation of an added node over its addresses, one outbound peer per
// network group, and the DNS seeds against dnsmasq.
#include "net/connections.h"

#include "chain/chainparams.h"
#include "net/addrman.h"
#include "net/localaddress.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/proxy.h"
#include "util/args.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/timedata.h"

#include "common/addrman_access.h"
#include "common/debugcategories.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/netns.h"
#include "common/peers.h"
#include "common/process.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace {

const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);
const auto* const categories = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"net"}, true));

// The main network's port: the address choice prefers it.
const unsigned short PORT = 5556;

// A host of the private network with a python3 listener on PORT that keeps
// what it accepts and writes a line per connection.
class ListeningHost
{
public:
    ListeningHost(const std::string& strAddr, const std::string& strLocal)
        : dir("zelvo-listener"), host(strAddr, strLocal), out((dir.Path() / "accepts").string())
    {
        listener = std::make_unique<ChildProcess>(
            host.Command({"python3", TestsSourceDir() + "/net/peer_script.py", "listen", "0.0.0.0",
                          std::to_string(PORT), out, "hold"}),
            (dir.Path() / "stderr").string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!Contains(ReadFile(out), "listening") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~ListeningHost() { listener.reset(); }

    // Connections accepted so far, waiting a little for those on their way.
    int Accepts(int nMillis = 200)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(nMillis));
        const std::string s = ReadFile(out);
        int n = 0;
        for (size_t pos = s.find("accept "); pos != std::string::npos; pos = s.find("accept ", pos + 1))
            n++;
        return n;
    }

    TempDir dir;
    TestHost host;
    std::string out;
    std::unique_ptr<ChildProcess> listener;
};

// Empties the node's address manager (a fresh manager's body read into it).
void ClearAddrman()
{
    CAddressManager empty;
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    empty.Serialize(ss, SER_DISK, CLIENT_VERSION);
    addrman.Unserialize(ss, SER_DISK, CLIENT_VERSION);
}

size_t NodeCount()
{
    LOCK(cs_vNodes);
    return vNodes.size();
}

class ConnectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (semOutbound == nullptr)
            semOutbound = new CSemaphore(MAX_OUTBOUND_CONNECTIONS);
        fDiscover = false;
        fNameLookup = true;
        nConnectTimeout = 2000;
    }
    void TearDown() override
    {
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes) {
                pnode->CloseSocketDisconnect();
                delete pnode;
            }
            vNodes.clear();
        }
        {
            LOCK(cs_vOneShots);
            vOneShots.clear();
        }
        ClearBanned();
        ClearAddrman();
        mapMultiArgs.erase("-addnode");
        mapMultiArgs.erase("-connect");
        mapArgs.erase("-connect");
        SetMockTime(0);
    }

    // A peer without a socket in vNodes, standing for one connected.
    CNode* AddPeer(const char* pszIp, unsigned short port, const std::string& strName = "", bool fInbound = false)
    {
        CNode* pnode = new CNode(INVALID_SOCKET, PeerAt(pszIp, port), strName, fInbound);
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
        return pnode;
    }
    void RemovePeer(CNode* pnode)
    {
        LOCK(cs_vNodes);
        vNodes.erase(std::find(vNodes.begin(), vNodes.end(), pnode));
        delete pnode;
    }
};

int FreeUnits()
{
    int n = 0;
    while (semOutbound->TryWait())
        n++;
    for (int i = 0; i < n; i++)
        semOutbound->Post();
    return n;
}

} // namespace

// Each refusal returns before any connection is tried; then the open goes
// through and the new peer takes the slot.
TEST_F(ConnectionsTest, GuardedOpen)
{
    SKIP_WITHOUT_TEST_NETWORK();
    ListeningHost listener("192.0.2.21", "192.0.2.1");
    const CPeerAddress addr = PeerAt("192.0.2.21", PORT);
    const std::string strEndpoint = "192.0.2.21:" + std::to_string(PORT);

    // Own address (its entry stays for the program's life: an address
    // nothing else uses).
    ASSERT_TRUE(AddLocal(CNetEndpoint("203.0.113.250", PORT), LOCAL_MANUAL));
    std::string log = Logged([&] { EXPECT_FALSE(OpenNetworkConnection(PeerAt("203.0.113.250", PORT))); });
    EXPECT_EQ(log, "");
    // A peer at the same address on another port, inbound or outbound.
    for (bool fInbound : {false, true}) {
        CNode* pnode = AddPeer("192.0.2.21", 41000, "", fInbound);
        log = Logged([&] { EXPECT_FALSE(OpenNetworkConnection(addr)); });
        EXPECT_EQ(log, "");
        RemovePeer(pnode);
    }
    // Banned.
    {
        LOCK(cs_mapBanned);
        mapBanned[addr] = GetTime() + 100;
    }
    EXPECT_FALSE(OpenNetworkConnection(addr));
    ClearBanned();
    // A peer named as the endpoint; by text, a peer named as the text.
    CNode* pnodeNamed = AddPeer("198.51.100.99", 1, strEndpoint);
    EXPECT_FALSE(OpenNetworkConnection(addr));
    EXPECT_FALSE(OpenNetworkConnection(CPeerAddress(), nullptr, strEndpoint.c_str()));
    RemovePeer(pnodeNamed);
    EXPECT_EQ(listener.Accepts(), 0);

    const int nFree = FreeUnits();
    CSemaphoreGrant grant(*semOutbound);
    log = Logged([&] { EXPECT_TRUE(OpenNetworkConnection(addr, &grant)); });
    EXPECT_TRUE(Contains(log, "trying connection " + strEndpoint + " lastseen=")) << log;
    EXPECT_TRUE(Contains(log, "connected " + strEndpoint + "\n")) << log;
    EXPECT_FALSE(grant);
    ASSERT_EQ(NodeCount(), 1u);
    CNode* pnode = vNodes[0];
    EXPECT_TRUE(pnode->grantOutbound);
    EXPECT_TRUE(pnode->fNetworkNode);
    EXPECT_FALSE(pnode->fOneShot);
    EXPECT_FALSE(pnode->fInbound);
    EXPECT_EQ(pnode->GetRefCount(), 1);
    EXPECT_EQ(FreeUnits(), nFree - 1);
    EXPECT_EQ(listener.Accepts(), 1);
    // The same endpoint again: ConnectNode hands out the peer it has.
    EXPECT_EQ(ConnectNode(addr), pnode);
    EXPECT_EQ(pnode->GetRefCount(), 2);
    EXPECT_EQ(listener.Accepts(), 1);
}

// A one-shot that finds no free slot is dropped; one that cannot connect
// goes to the back of the list; one that connects is marked and holds a slot.
TEST_F(ConnectionsTest, OneShots)
{
    SKIP_WITHOUT_TEST_NETWORK();
    ListeningHost listener("192.0.2.22", "192.0.2.1");
    const std::string strGood = "192.0.2.22:" + std::to_string(PORT);
    const std::string strRefused = "192.0.2.22:" + std::to_string(PORT + 1);

    std::vector<std::unique_ptr<CSemaphoreGrant>> vAll;
    while (semOutbound->TryWait())
        vAll.push_back(std::make_unique<CSemaphoreGrant>());
    const int nAll = static_cast<int>(vAll.size());
    AddOneShot(strGood);
    ProcessOneShot();
    EXPECT_TRUE(vOneShots.empty());
    EXPECT_EQ(listener.Accepts(), 0);
    for (int i = 0; i < nAll; i++)
        semOutbound->Post();

    AddOneShot(strRefused);
    AddOneShot(strGood);
    ProcessOneShot();
    EXPECT_EQ(vOneShots, (std::deque<std::string>{strGood, strRefused}));
    EXPECT_EQ(NodeCount(), 0u);
    ProcessOneShot();
    EXPECT_EQ(vOneShots, (std::deque<std::string>{strRefused}));
    ASSERT_EQ(NodeCount(), 1u);
    EXPECT_TRUE(vNodes[0]->fOneShot);
    EXPECT_TRUE(vNodes[0]->fNetworkNode);
    EXPECT_TRUE(vNodes[0]->grantOutbound);
    EXPECT_EQ(vNodes[0]->addrName, strGood);
    EXPECT_EQ(FreeUnits(), nAll - 1);
    EXPECT_EQ(listener.Accepts(), 1);
}

// The choice of the next outbound address over scripted draws: the bias,
// the stops, the skips and their try counts.
TEST_F(ConnectionsTest, AddressChoice)
{
    const int64_t nNow = 1700000000;
    struct Draws {
        explicit Draws(std::vector<CPeerAddress> vScriptIn) : vScript(std::move(vScriptIn)) {}
        std::vector<CPeerAddress> vScript;  // repeated from its last entry
        std::vector<int> vBias;
        CPeerAddress operator()(int nBias)
        {
            vBias.push_back(nBias);
            return vScript[std::min(vBias.size(), vScript.size()) - 1];
        }
    };
    auto choose = [&](Draws& draws, const std::set<std::vector<unsigned char>>& setConnected, int nOutbound) {
        return SelectOutboundAddress(setConnected, nOutbound, nNow, [&](int b) { return draws(b); });
    };
    CPeerAddress fresh = PeerAt("198.51.100.30", PORT);

    for (const auto& [nOutbound, nBias] : {std::pair{0, 10}, {3, 40}, {8, 90}, {12, 90}}) {
        Draws draws({fresh});
        EXPECT_EQ(choose(draws, {}, nOutbound), fresh);
        EXPECT_EQ(draws.vBias, std::vector<int>{nBias});
    }

    // Stops at once: nothing drawn, an occupied group, an own address.
    {
        Draws draws({CPeerAddress()});
        EXPECT_FALSE(choose(draws, {}, 0).IsValid());
        EXPECT_EQ(draws.vBias.size(), 1u);
    }
    {
        Draws draws({PeerAt("198.51.100.31", PORT)});
        EXPECT_FALSE(choose(draws, {fresh.GetGroup()}, 1).IsValid());
        EXPECT_EQ(draws.vBias.size(), 1u);
    }
    {
        ASSERT_TRUE(AddLocal(CNetEndpoint("203.0.113.251", PORT), LOCAL_MANUAL));
        Draws draws({PeerAt("203.0.113.251", PORT)});
        EXPECT_FALSE(choose(draws, {}, 0).IsValid());
        EXPECT_EQ(draws.vBias.size(), 1u);
    }

    // Skips: tried 599 s ago until the 30th draw, 600 s ago not at all;
    // another port until the 50th.
    CPeerAddress tried = fresh;
    tried.nLastTry = nNow - 599;
    {
        Draws draws({tried});
        EXPECT_EQ(choose(draws, {}, 0), tried);
        EXPECT_EQ(draws.vBias.size(), 30u);
    }
    tried.nLastTry = nNow - 600;
    {
        Draws draws({tried});
        EXPECT_EQ(choose(draws, {}, 0), tried);
        EXPECT_EQ(draws.vBias.size(), 1u);
    }
    const CPeerAddress otherPort = PeerAt("198.51.100.30", PORT + 1);
    {
        Draws draws({otherPort});
        EXPECT_EQ(choose(draws, {}, 0), otherPort);
        EXPECT_EQ(draws.vBias.size(), 50u);
    }
    // A skipped draw counts: a better one after it is taken at once.
    {
        Draws draws({otherPort, fresh});
        EXPECT_EQ(choose(draws, {}, 0), fresh);
        EXPECT_EQ(draws.vBias.size(), 2u);
    }
    // A limited network is never taken; the 101st draw ends the search.
    SetLimited(NET_IPV4);
    {
        Draws draws({fresh});
        EXPECT_FALSE(choose(draws, {}, 0).IsValid());
        EXPECT_EQ(draws.vBias.size(), 101u);
    }
    SetLimited(NET_IPV4, false);
}

// The fixed seeds join an empty address manager once more than 60 s have
// passed since the thread started, and only once per process.
TEST_F(ConnectionsTest, FixedSeedsOnceAfterAMinute)
{
    const std::vector<CPeerAddress> vSeeds = {PeerAt("192.0.2.40", PORT), PeerAt("198.51.100.40", PORT),
                                              PeerAt("203.0.113.40", PORT)};
    const std::vector<CDNSSeedData> vDNSSeeds = Params().DNSSeeds();
    const std::vector<CPeerAddress> vFixedSeeds = Params().FixedSeeds();
    SetSeedsForTests(CChainParams::MAIN, vDNSSeeds, vSeeds);
    const int64_t T0 = 1700000000;
    SetMockTime(T0 + 60);
    EXPECT_FALSE(AddFixedSeedsIfDue(T0));
    EXPECT_EQ(addrman.size(), 0u);
    SetMockTime(T0 + 61);
    const std::string log = Logged([&] { EXPECT_TRUE(AddFixedSeedsIfDue(T0)); });
    EXPECT_EQ(log, "Adding fixed seed nodes as DNS doesn't seem to be available.\n");
    EXPECT_EQ(addrman.size(), 3u);
    for (const CPeerAddress& seed : vSeeds) {
        const std::optional<AddressManagerTestAccess::Entry> entry = AddressManagerTestAccess::Find(addrman, seed);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->info.source, CNetAddress("127.0.0.1"));
    }
    ClearAddrman();
    SetMockTime(T0 + 600);
    EXPECT_FALSE(AddFixedSeedsIfDue(T0));
    EXPECT_EQ(addrman.size(), 0u);
    SetSeedsForTests(CChainParams::MAIN, vDNSSeeds, vFixedSeeds);
}

// An added node whose name has three addresses (a hosts file, so they come
// in the same order each time) is tried at the next one each pass while none
// is connected; one connected endpoint of a name satisfies it.
TEST_F(ConnectionsTest, AddedNodeRotation)
{
    SKIP_WITHOUT_TEST_NETWORK();
    // Refuses the name that does not resolve at once.
    DnsWitness dns;
    ListeningHost a("203.0.113.23", "203.0.113.1"), b("192.0.2.23", "192.0.2.1"), c("198.51.100.23", "198.51.100.1");
    const std::string strHosts = ReadFile("/etc/hosts");
    WriteFile("/etc/hosts",
              strHosts + "203.0.113.23 added.zelvo.test\n192.0.2.23 added.zelvo.test\n198.51.100.23 added.zelvo.test\n");
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes = {"added.zelvo.test", "unknown.invalid"};
    }
    ListeningHost* order[] = {&a, &b, &c};
    int vExpected[3] = {0, 0, 0};
    for (unsigned int nPass = 0; nPass < 4; nPass++) {
        OpenAddedConnections(nPass);
        vExpected[nPass % 3]++;
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(order[i]->Accepts(i == 0 ? 200 : 0), vExpected[i]) << "pass " << nPass << " host " << i;
        ASSERT_EQ(NodeCount(), 1u);
        EXPECT_EQ(vNodes[0]->addr.ToStringIP(), order[nPass % 3]->host.Addr());
        EXPECT_TRUE(vNodes[0]->fNetworkNode);
        EXPECT_TRUE(vNodes[0]->grantOutbound);
        if (nPass == 3) {
            // Still connected: the next pass leaves the name alone.
            OpenAddedConnections(4);
            EXPECT_EQ(NodeCount(), 1u);
            EXPECT_EQ(b.Accepts(), 1);
        }
        RemovePeer(vNodes[0]);
    }
    WriteFile("/etc/hosts", strHosts);
    LOCK(cs_vAddedNodes);
    vAddedNodes.clear();
}

// The outbound thread keeps at most one outbound peer per network group:
// with two addresses in each of the three TEST-NET groups it ends with three
// peers, one in each.
TEST_F(ConnectionsTest, OnePeerPerGroup)
{
    SKIP_WITHOUT_TEST_NETWORK();
    ListeningHost a("192.0.2.24", "192.0.2.1"), b("198.51.100.24", "198.51.100.1"), c("203.0.113.24", "203.0.113.1");
    ASSERT_TRUE(a.host.AddAddress("192.0.2.25"));
    ASSERT_TRUE(b.host.AddAddress("198.51.100.25"));
    ASSERT_TRUE(c.host.AddAddress("203.0.113.25"));
    for (const char* ip : {"192.0.2.24", "192.0.2.25", "198.51.100.24", "198.51.100.25", "203.0.113.24", "203.0.113.25"})
        addrman.Add(PeerAt(ip, PORT), CNetAddress("192.0.2.99"));
    ASSERT_EQ(addrman.size(), 6u);

    boost::thread thread(&ThreadOpenConnections);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (NodeCount() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A few more passes change nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    thread.interrupt();
    thread.join();

    std::set<std::vector<unsigned char>> setGroups;
    LOCK(cs_vNodes);
    EXPECT_EQ(vNodes.size(), 3u);
    for (const CNode* pnode : vNodes) {
        setGroups.insert(pnode->addr.GetGroup());
        EXPECT_TRUE(pnode->fNetworkNode);
    }
    EXPECT_EQ(setGroups.size(), 3u);
    EXPECT_EQ(a.Accepts() + b.Accepts(0) + c.Accepts(0), 3);
}

// The DNS seeds through dnsmasq: the seed host's addresses on the default
// port, seen 3 to 7 days ago, from the seed name's address; with a name proxy
// the host becomes a one-shot destination and nothing is resolved here.
TEST_F(ConnectionsTest, DNSSeeds)
{
    SKIP_WITHOUT_TEST_NETWORK();
    DnsWitness dns({"--host-record=dnsseed.zelvo-seeds.test,192.0.2.41",
                    "--host-record=dnsseed.zelvo-seeds.test,198.51.100.41",
                    "--host-record=dnsseed.zelvo-seeds.test,203.0.113.41"});
    const std::vector<CDNSSeedData> vDNSSeeds = Params().DNSSeeds();
    const std::vector<CPeerAddress> vFixedSeeds = Params().FixedSeeds();
    SetSeedsForTests(CChainParams::MAIN, {CDNSSeedData("seeder.zelvo.test", "dnsseed.zelvo-seeds.test")}, {});
    dns.NewQueries();

    const int64_t nBefore = GetTime();
    std::string log = Logged([] { ThreadDNSAddressSeed(); });
    EXPECT_TRUE(Contains(log, "Loading addresses from DNS seeds (could take a while)\n"));
    EXPECT_TRUE(Contains(log, "3 addresses found from DNS seeds\n"));
    const std::vector<std::string> vQueries = dns.NewQueries();
    EXPECT_NE(std::find(vQueries.begin(), vQueries.end(), "query[A] dnsseed.zelvo-seeds.test"), vQueries.end());
    EXPECT_NE(std::find(vQueries.begin(), vQueries.end(), "query[A] seeder.zelvo.test"), vQueries.end());

    EXPECT_EQ(addrman.size(), 3u);
    for (const char* ip : {"192.0.2.41", "198.51.100.41", "203.0.113.41"}) {
        const std::optional<AddressManagerTestAccess::Entry> entry =
            AddressManagerTestAccess::Find(addrman, CNetAddress(ip));
        ASSERT_TRUE(entry) << ip;
        EXPECT_EQ(entry->info.GetPort(), PORT);
        EXPECT_EQ(entry->info.source, CNetAddress(TEST_NET_ANSWER));
        EXPECT_LE(static_cast<int64_t>(entry->info.nTime), GetTime() - 3 * 24 * 3600);
        EXPECT_GT(static_cast<int64_t>(entry->info.nTime), nBefore - 7 * 24 * 3600);
    }

    ClearAddrman();
    ASSERT_TRUE(SetNameProxy(CNetEndpoint("127.0.0.1", 9050), 5));
    log = Logged([] { ThreadDNSAddressSeed(); });
    EXPECT_TRUE(Contains(log, "0 addresses found from DNS seeds\n"));
    EXPECT_EQ(vOneShots, std::deque<std::string>{"dnsseed.zelvo-seeds.test"});
    EXPECT_EQ(dns.NewQueries(), std::vector<std::string>{});
    EXPECT_EQ(addrman.size(), 0u);
    SetNameProxy(CNetEndpoint(), 0);
    SetSeedsForTests(CChainParams::MAIN, vDNSSeeds, vFixedSeeds);
}
