// Message processing on peers without a socket: the framing checks, the
// version handshake, addresses with their relay, inventory and request
// limits, block and header requests on a long index, ping and pong, alerts,
// and transactions and blocks on a real chain with the scores they earn.
#include "net/processmessages.h"

#include "chain/blockaccept.h"
#include "chain/chainstate.h"
#include "chain/orphanblocks.h"
#include "chain/syncpoints.h"
#include "chain/txdb.h"
#include "chain/txaccept.h"
#include "chain/txcheck.h"
#include "chain/txmempool.h"
#include "common/addrman_access.h"
#include "common/alerts.h"
#include "common/chain/blockindex_fixture.h"
#include "common/chain/chain_fixture.h"
#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/messages.h"
#include "common/msgpeers.h"
#include "common/peers.h"
#include "common/tempdatadir.h"
#include "net/addrman.h"
#include "net/alert.h"
#include "net/localaddress.h"
#include "net/node.h"
#include "net/relay.h"
#include "net/sendmessages.h"
#include "script/key.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const logEnvironment = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const debugEnvironment =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"net", "mempool", "alert"}, true));

// Before and after the time from which old versions are refused.
constexpr int64_t T_BEFORE_SWITCH = VERSION_SWITCH_TIME - 1000;
constexpr int64_t T_AFTER_SWITCH = VERSION_SWITCH_TIME + 1;

// A "version" payload as a peer sends it: addresses in the 26-byte form of
// the first messages (no time).
// nTime -1: the node's own clock, so that the clock samples leave the
// adjusted time alone.
std::string VersionPayload(int nVersion, uint64_t nNonce = 0x0102030405060708, int nHeight = 7,
                           const std::string& strSubVer = "/python:1.0/", int64_t nTime = -1)
{
    if (nTime == -1)
        nTime = GetTime();
    CPeerAddress addrMe(CNetEndpoint("198.51.100.7", 5556));
    CPeerAddress addrFrom(CNetEndpoint("192.0.2.2", 5556));
    return Payload(INIT_PROTO_VERSION, int32_t(nVersion), uint64_t(NODE_NETWORK), nTime, addrMe, addrFrom, nNonce,
                   strSubVer, int32_t(nHeight));
}

class MessageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMockTime(T_BEFORE_SWITCH);
        SetReachable(NET_IPV4);
        // An empty address manager.
        AddressManagerTestAccess::SetKey(addrman, AddressManagerTestAccess::Key(addrman));
    }
    void TearDown() override
    {
        ClearBanned();
        mapAlreadyAskedFor.clear();
        nLocalHostNonce = 0;
        SetReachable(NET_IPV4, false);
        SetMockTime(0);
    }
};

int Score(MsgPeer& peer)
{
    return peer->nMisbehavior;
}

} // namespace

// ---------------------------------------------------------------------------
// Framing

TEST_F(MessageTest, FramingChecks)
{
    MsgPeer peer("192.0.2.2");
    peer.Handshaken();

    // A bad checksum is skipped and the next message is handled in the same pass.
    std::string bad = Frame("ping", Payload(PROTOCOL_VERSION, uint64_t(1)));
    bad[20] ^= 1;
    std::string log = peer.ReceiveBytes(bad + Frame("ping", Payload(PROTOCOL_VERSION, uint64_t(2))));
    EXPECT_TRUE(Contains(log, "ProcessMessages(ping, 8 bytes) : CHECKSUM ERROR nChecksum=")) << log;
    std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "pong");
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, uint64_t(2)));

    // A header with bytes after the command's NUL, and a command with an
    // escape byte: skipped, the command logged only by its safe characters.
    std::string badHeader = Frame("ping", Payload(PROTOCOL_VERSION, uint64_t(3)));
    badHeader[4 + 6] = 'x';
    std::string escaped = Frame("pi\x1b[2Jng", "");
    log = peer.ReceiveBytes(badHeader + escaped);
    EXPECT_TRUE(Contains(log, "PROCESSMESSAGE: ERRORS IN HEADER ping\n")) << log;
    EXPECT_TRUE(Contains(log, "PROCESSMESSAGE: ERRORS IN HEADER pi2Jng\n")) << log;
    EXPECT_FALSE(Contains(log, "\x1b")) << log;
    EXPECT_TRUE(peer.Sent().empty());

    // A payload shorter than its fields: logged as such, the message failed,
    // the peer kept.
    log = peer.Receive("ping", std::string(5, '\0'));
    EXPECT_TRUE(Contains(log, "ProcessMessages(ping, 5 bytes) : Exception 'CDataStream::read() : end of data' "
                              "caught, normally caused by a message being shorter than its stated length\n"))
        << log;
    EXPECT_TRUE(Contains(log, "ProcessMessage(ping, 5 bytes) FAILED\n")) << log;
    // A length field above the stream's limit.
    log = peer.Receive("inv", "\xff\xff\xff\xff\xff\xff\xff\xff\xff");
    EXPECT_TRUE(Contains(log, "ProcessMessages(inv, 9 bytes) : Exception 'ReadCompactSize() : size too large' caught\n"))
        << log;
    EXPECT_FALSE(peer->fDisconnect);
    EXPECT_EQ(Score(peer), 0);

    // A wrong message start ends the pass with false (the thread then
    // disconnects); the message is gone from the queue.
    const unsigned char other[4] = {0xde, 0xad, 0xbe, 0xef};
    bool fResult = true;
    log = peer.ReceiveBytes(Frame("ping", Payload(PROTOCOL_VERSION, uint64_t(4)), other), &fResult);
    EXPECT_FALSE(fResult);
    EXPECT_TRUE(Contains(log, "\n\nPROCESSMESSAGE: INVALID MESSAGESTART\n\n")) << log;
    EXPECT_TRUE(peer->vRecvMsg.empty());

    // One message per pass; an incomplete one waits; a full send queue stops
    // reading.
    Deliver(*peer, Frame("ping", Payload(PROTOCOL_VERSION, uint64_t(5))) +
                       Frame("ping", Payload(PROTOCOL_VERSION, uint64_t(6))) + Frame("ping", "12345678").substr(0, 30));
    EXPECT_TRUE(peer.Process());
    EXPECT_EQ(peer->vRecvMsg.size(), 2u);
    peer->nSendSize = SendBufferSize();
    EXPECT_TRUE(peer.Process());
    EXPECT_EQ(peer->vRecvMsg.size(), 2u);
    peer->nSendSize = 0;
    EXPECT_TRUE(peer.Process());
    EXPECT_TRUE(peer.Process());
    EXPECT_EQ(peer->vRecvMsg.size(), 1u);
    EXPECT_EQ(Commands(peer.Sent()), "pong pong");
}

// ---------------------------------------------------------------------------
// The version handshake

TEST_F(MessageTest, NothingCountsBeforeTheVersion)
{
    MsgPeer peer("192.0.2.2");
    const std::string log = peer.Receive("ping", Payload(PROTOCOL_VERSION, uint64_t(1)));
    EXPECT_EQ(Score(peer), 1);
    EXPECT_TRUE(Contains(log, "Misbehaving: 192.0.2.2:5556 (0 -> 1)\n")) << log;
    EXPECT_TRUE(Contains(log, "ProcessMessage(ping, 8 bytes) FAILED\n")) << log;
    EXPECT_FALSE(peer->fDisconnect);
    EXPECT_TRUE(peer.Sent().empty());
}

TEST_F(MessageTest, InboundHandshake)
{
    MsgPeer peer("192.0.2.2");
    const std::string strSubVer = "/python:1.0/\x1b[31m";
    std::string log = peer.Receive("version", VersionPayload(PROTOCOL_VERSION, 99, 1234, strSubVer));
    // Our "version", then "verack"; from here on the node writes the peer's version.
    const std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "version verack");
    EXPECT_EQ(sent[1].payload, "");
    EXPECT_EQ(peer->nVersion, PROTOCOL_VERSION);
    EXPECT_EQ(peer->ssSend.GetVersion(), PROTOCOL_VERSION);
    EXPECT_EQ(peer->nStartingHeight, 1234);
    EXPECT_TRUE(peer->fSuccessfullyConnected);
    EXPECT_FALSE(peer->fClient);
    {
        LOCK(peer->cs_strSubVer);
        EXPECT_EQ(peer->strSubVer, strSubVer);  // kept as received
        EXPECT_EQ(peer->addrLocal.ToString(), "198.51.100.7:5556");
    }
    EXPECT_TRUE(Contains(log, "receive version message: version 60009, blocks=1234, us=198.51.100.7:5556, "
                              "them=192.0.2.2:5556, peer=192.0.2.2:5556\n"))
        << log;
    // The receive version follows with "verack".
    peer.Receive("verack", "");
    EXPECT_EQ(peer->nRecvVersion, PROTOCOL_VERSION);

    // A second "version" costs a point.
    log = peer.Receive("version", VersionPayload(PROTOCOL_VERSION));
    EXPECT_EQ(Score(peer), 1);
    EXPECT_TRUE(Contains(log, "ProcessMessage(version, ")) << log;
    EXPECT_TRUE(peer.Sent().empty());
}

TEST_F(MessageTest, VersionsRefusedAndKept)
{
    struct Case {
        int nVersion;
        int64_t nNow;
        bool fAccepted;
        int nStored;
    };
    const Case cases[] = {
        {208, T_BEFORE_SWITCH, false, 0},
        {209, T_BEFORE_SWITCH, true, 209},
        {60006, T_BEFORE_SWITCH, true, 60006},
        {60006, VERSION_SWITCH_TIME, true, 60006},
        {60006, T_AFTER_SWITCH, false, 0},
        {60007, T_AFTER_SWITCH, true, 60007},
        {10300, T_BEFORE_SWITCH, true, 300},
        {208, T_AFTER_SWITCH, false, 0},
    };
    int nHost = 10;
    for (const Case& c : cases) {
        SetMockTime(c.nNow);
        const std::string ip = "192.0.2." + std::to_string(nHost++);
        MsgPeer peer(ip.c_str());
        const std::string log = peer.Receive("version", VersionPayload(c.nVersion));
        EXPECT_EQ(peer->nVersion, c.nStored) << c.nVersion << " at " << c.nNow;
        EXPECT_EQ(peer->fDisconnect, !c.fAccepted) << c.nVersion << " at " << c.nNow;
        EXPECT_EQ(Contains(log, strprintf("partner %s:5556 using obsolete version %i; disconnecting\n", ip,
                                          c.nVersion)),
                  !c.fAccepted)
            << log;
        EXPECT_EQ(Commands(peer.Sent()), c.fAccepted ? "version verack" : "") << c.nVersion;
    }
}

TEST_F(MessageTest, OwnNonceMeansSelf)
{
    struct Case {
        uint64_t nOwn;
        uint64_t nReceived;
        bool fSelf;
    };
    const Case cases[] = {
        {0x1122334455667788, 0x1122334455667788, true},
        {0x1122334455667788, 0x1122334455667789, false},
        {0, 0, false},
        {1, 1, false},
    };
    int nHost = 30;
    for (const Case& c : cases) {
        nLocalHostNonce = c.nOwn;
        const std::string ip = "192.0.2." + std::to_string(nHost++);
        MsgPeer peer(ip.c_str());
        const std::string log = peer.Receive("version", VersionPayload(PROTOCOL_VERSION, c.nReceived));
        EXPECT_EQ(Contains(log, "connected to self at " + ip + ":5556, disconnecting\n"), c.fSelf) << log;
        EXPECT_EQ(peer->fDisconnect, c.fSelf) << c.nReceived;
        EXPECT_FALSE(Contains(log, "FAILED")) << log;  // the message itself did not fail
        EXPECT_EQ(Commands(peer.Sent()), c.fSelf ? "" : "version verack") << c.nReceived;
    }
}

TEST_F(MessageTest, ClockSampleUnlessSyncTimeIsOff)
{
    // Each address gives one sample for the life of the process.
    MsgPeer first("192.0.2.40");
    std::string log = first.Receive("version", VersionPayload(PROTOCOL_VERSION, 5, 0, "/p/", GetTime() + 60));
    EXPECT_TRUE(Contains(log, "Added time data, samples ")) << log;
    EXPECT_TRUE(Contains(log, "offset +60 (+1 minutes)")) << log;

    mapArgs["-synctime"] = "0";
    MsgPeer second("192.0.2.41");
    log = second.Receive("version", VersionPayload(PROTOCOL_VERSION, 6, 0, "/p/", GetTime() + 60));
    mapArgs.erase("-synctime");
    EXPECT_FALSE(Contains(log, "Added time data")) << log;
    EXPECT_TRUE(second->fSuccessfullyConnected);
}

TEST_F(MessageTest, OutboundHandshakeAsksForAddresses)
{
    MsgPeer peer("192.0.2.50", false);
    peer->fNetworkNode = true;
    peer.Receive("version", VersionPayload(PROTOCOL_VERSION));
    // No "version" of ours (an outbound peer had it at connection), "verack"
    // and "getaddr".
    EXPECT_EQ(Commands(peer.Sent()), "verack getaddr");
    EXPECT_TRUE(peer->fGetAddr);
    const std::optional<AddressManagerTestAccess::Entry> entry =
        AddressManagerTestAccess::Find(addrman, peer->addr);
    EXPECT_FALSE(entry.has_value());  // Good() of an unknown address adds nothing
}

// ---------------------------------------------------------------------------
// Addresses

namespace {

// n routable addresses seen at nTime, each in a group (/16) of its own, so
// that they spread over the new buckets.
std::vector<CPeerAddress> Addresses(int n, uint32_t nTime, int nFirst = 0)
{
    std::vector<CPeerAddress> v;
    for (int i = nFirst; i < nFirst + n; i++) {
        CPeerAddress addr(CNetEndpoint(IPv4(static_cast<unsigned char>(11 + i / 200), static_cast<unsigned char>(i % 200), 1, 1), 5556));
        addr.nTime = nTime;
        v.push_back(addr);
    }
    return v;
}

} // namespace

TEST_F(MessageTest, AddrLimits)
{
    MsgPeer peer("192.0.2.60");
    peer.Handshaken();
    const uint32_t nNow = static_cast<uint32_t>(T_BEFORE_SWITCH);

    // Times that cannot be right become five days ago, less the penalty
    // (into an empty manager, where no full bucket evicts them).
    CPeerAddress zero(CNetEndpoint("9.9.9.1", 5556)), ahead(CNetEndpoint("9.9.9.2", 5556)),
        edge(CNetEndpoint("9.9.9.3", 5556));
    zero.nTime = 0;
    ahead.nTime = nNow + 601;
    edge.nTime = nNow + 600;
    peer.Receive("addr", Payload(PROTOCOL_VERSION, std::vector<CPeerAddress>{zero, ahead, edge}));
    for (const CPeerAddress* p : {&zero, &ahead}) {
        const auto entry = AddressManagerTestAccess::Find(addrman, *p);
        ASSERT_TRUE(entry.has_value()) << p->ToString();
        EXPECT_EQ(entry->info.nTime, nNow - 5 * 24 * 3600 - 2 * 3600) << p->ToString();
    }
    const auto entry = AddressManagerTestAccess::Find(addrman, edge);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->info.nTime, nNow + 600 - 2 * 3600);

    const size_t nBefore = addrman.size();
    std::string log = peer.Receive("addr", Payload(PROTOCOL_VERSION, Addresses(1001, nNow - 3600)));
    EXPECT_EQ(Score(peer), 20);
    EXPECT_TRUE(Contains(log, "ERROR: message addr size() = 1001\n")) << log;
    EXPECT_EQ(addrman.size(), nBefore);

    // 1,000: stored, and more may follow (fGetAddr stays); fewer end the answer.
    peer->fGetAddr = true;
    peer.Receive("addr", Payload(PROTOCOL_VERSION, Addresses(1000, nNow - 3600)));
    EXPECT_GT(addrman.size(), nBefore + 900);  // a few may share a full bucket
    EXPECT_TRUE(peer->fGetAddr);
    peer.Receive("addr", Payload(PROTOCOL_VERSION, Addresses(999, nNow - 3600, 1000)));
    EXPECT_FALSE(peer->fGetAddr);
    EXPECT_EQ(Score(peer), 20);

    // An unreachable network is remembered as known, not stored.
    SetReachable(NET_IPV4, false);
    CPeerAddress unreachable(CNetEndpoint("9.9.9.4", 5556));
    unreachable.nTime = nNow - 60;
    peer.Receive("addr", Payload(PROTOCOL_VERSION, std::vector<CPeerAddress>{unreachable}));
    EXPECT_FALSE(AddressManagerTestAccess::Find(addrman, unreachable).has_value());
    EXPECT_EQ(peer->setAddrKnown.count(unreachable), 1u);
}

TEST_F(MessageTest, AddrRelayToOneOrTwoPeersPerDay)
{
    // The senders are not in vNodes: only the others can be picked.
    MsgPeer from("192.0.2.70", true, false), from2("192.0.2.71", true, false);
    from.Handshaken();
    from2.Handshaken();
    std::vector<std::unique_ptr<MsgPeer>> vPeers;
    for (int i = 0; i < 6; i++) {
        vPeers.push_back(std::make_unique<MsgPeer>(("192.0.2." + std::to_string(80 + i)).c_str()));
        vPeers.back()->Handshaken();
    }
    MsgPeer old("192.0.2.90");
    old.Handshaken(ADDRESS_TIME_VERSION - 1);

    const auto receivers = [&](const CPeerAddress& addr) {
        std::set<std::string> set;
        for (auto& p : vPeers) {
            CNode& node = **p;
            if (std::find(node.vAddrToSend.begin(), node.vAddrToSend.end(), addr) != node.vAddrToSend.end())
                set.insert(node.addrName);
        }
        return set;
    };
    const uint32_t nNow = static_cast<uint32_t>(T_BEFORE_SWITCH);

    // Reachable: two peers, the same two from another sender the same day.
    CPeerAddress addr(CNetEndpoint("5.6.7.8", 5556));
    addr.nTime = nNow - 60;
    from.Receive("addr", Payload(PROTOCOL_VERSION, std::vector<CPeerAddress>{addr}));
    const std::set<std::string> first = receivers(addr);
    EXPECT_EQ(first.size(), 2u);
    for (auto& p : vPeers) (*p)->vAddrToSend.clear();
    from2.Receive("addr", Payload(PROTOCOL_VERSION, std::vector<CPeerAddress>{addr}));
    EXPECT_EQ(receivers(addr), first);
    EXPECT_TRUE(old->vAddrToSend.empty());
    for (auto& p : vPeers) (*p)->vAddrToSend.clear();

    // Unreachable: one peer.
    SetReachable(NET_IPV4, false);
    CPeerAddress addr2(CNetEndpoint("5.6.7.9", 5556));
    addr2.nTime = nNow - 60;
    from.Receive("addr", Payload(PROTOCOL_VERSION, std::vector<CPeerAddress>{addr2}));
    EXPECT_EQ(receivers(addr2).size(), 1u);
    SetReachable(NET_IPV4);

    // Not relayed: old (over ten minutes), in a message of 11, an answer to
    // our "getaddr", or unroutable.
    CPeerAddress stale(CNetEndpoint("5.6.7.10", 5556));
    stale.nTime = nNow - 601;
    from.Receive("addr", Payload(PROTOCOL_VERSION, std::vector<CPeerAddress>{stale}));
    EXPECT_TRUE(receivers(stale).empty());
    std::vector<CPeerAddress> eleven = Addresses(11, nNow - 60, 500);
    from.Receive("addr", Payload(PROTOCOL_VERSION, eleven));
    for (const CPeerAddress& a : eleven) EXPECT_TRUE(receivers(a).empty());
    CPeerAddress answer(CNetEndpoint("5.6.7.11", 5556));
    answer.nTime = nNow - 60;
    from->fGetAddr = true;
    from.Receive("addr", Payload(PROTOCOL_VERSION, std::vector<CPeerAddress>{answer}));
    EXPECT_TRUE(receivers(answer).empty());
    from->fGetAddr = false;
    CPeerAddress local(CNetEndpoint("10.1.2.3", 5556));
    local.nTime = nNow - 60;
    from.Receive("addr", Payload(PROTOCOL_VERSION, std::vector<CPeerAddress>{local}));
    EXPECT_TRUE(receivers(local).empty());
}

TEST_F(MessageTest, GetAddrAnswersWithinTheLifespan)
{
    MsgPeer peer("192.0.2.100");
    peer.Handshaken();
    const int64_t nNow = T_BEFORE_SWITCH;
    // 200 addresses seen a day ago, 200 three days ago; the answer samples
    // 23 % of them.
    const uint32_t nRecent = static_cast<uint32_t>(nNow - 1 * 24 * 3600);
    const uint32_t nOlder = static_cast<uint32_t>(nNow - 3 * 24 * 3600);
    ASSERT_TRUE(addrman.Add(Addresses(200, nRecent), CNetAddress(CNetEndpoint("7.7.7.9", 0))));
    ASSERT_TRUE(addrman.Add(Addresses(200, nOlder, 200), CNetAddress(CNetEndpoint("7.7.7.9", 0))));

    const auto answered = [&](uint32_t nTime) {
        return std::count_if(peer->vAddrToSend.begin(), peer->vAddrToSend.end(),
                             [&](const CPeerAddress& a) { return a.nTime == nTime; });
    };
    // The default, seven days, then two.
    peer.Receive("getaddr", "");
    EXPECT_GT(answered(nRecent), 0);
    EXPECT_GT(answered(nOlder), 0);
    EXPECT_EQ(size_t(answered(nRecent) + answered(nOlder)), peer->vAddrToSend.size());
    nAddrLifespan = 2;
    peer.Receive("getaddr", "");
    nAddrLifespan = 7;
    EXPECT_GT(answered(nRecent), 0);
    EXPECT_EQ(answered(nOlder), 0);
}

// ---------------------------------------------------------------------------
// Inventory, requests, block and header requests on a long index

namespace {

class IndexTest : public MessageTest
{
protected:
    // An index database for the look-ups of "inv", with no blocks in it.
    TempDir dir{"zelvo-index"};
    ScopedDataDirArg dirArg{dir.Path()};
    std::unique_ptr<CTxDB> txdb;
    TestChain chain;
    std::vector<CBlockIndex*> vEntries;  // by height

    void SetUp() override
    {
        MessageTest::SetUp();
        txdb = std::make_unique<CTxDB>("cr+");
        CBlockIndex* p = chain.Add(nullptr, 1'400'000'000);
        vEntries.push_back(p);
        for (int i = 0; i < 2100; i++) vEntries.push_back(p = chain.Add(p, p->nTime + 600));
        chain.SetTip(p);
    }
    void TearDown() override
    {
        txdb->Close();
        txdb.reset();
        MessageTest::TearDown();
    }
    uint256 HashAt(int nHeight) const { return vEntries.at(nHeight)->GetBlockHash(); }
};

CBlockLocator Locator(const CBlockIndex* pindex)
{
    LOCK(cs_main);
    return CBlockLocator(pindex);
}

std::vector<CInv> QueuedInventory(MsgPeer& peer)
{
    LOCK(peer->cs_inventory);
    return peer->vInventoryToSend;
}

} // namespace

TEST_F(IndexTest, GetBlocksStopsAtTheLimitOrTheStopHash)
{
    MsgPeer peer("192.0.2.110");
    peer.Handshaken();

    // From the genesis block: 500 blocks, and the 500th is remembered.
    std::string log = peer.Receive("getblocks", Payload(PROTOCOL_VERSION, Locator(vEntries[0]), uint256()));
    std::vector<CInv> vInv = QueuedInventory(peer);
    ASSERT_EQ(vInv.size(), 500u);
    EXPECT_EQ(vInv.front().hash, HashAt(1));
    EXPECT_EQ(vInv.back().hash, HashAt(500));
    EXPECT_EQ(peer->hashContinue, HashAt(500));
    EXPECT_TRUE(Contains(log, "getblocks 1 to " + uint256().ToString() + " limit 500\n")) << log;
    EXPECT_TRUE(Contains(log, "  getblocks stopping at limit 500 " + HashAt(500).ToString() + "\n")) << log;

    // A stop hash inside the range: up to the block before it.
    {
        LOCK(peer->cs_inventory);
        peer->vInventoryToSend.clear();
    }
    peer->hashContinue = uint256();
    log = peer.Receive("getblocks", Payload(PROTOCOL_VERSION, Locator(vEntries[1000]), HashAt(1100)));
    vInv = QueuedInventory(peer);
    ASSERT_EQ(vInv.size(), 99u);
    EXPECT_EQ(vInv.front().hash, HashAt(1001));
    EXPECT_EQ(vInv.back().hash, HashAt(1099));
    EXPECT_EQ(peer->hashContinue, uint256());
    EXPECT_TRUE(Contains(log, "  getblocks stopping at 1100 " + HashAt(1100).ToString() + "\n")) << log;
}

TEST_F(IndexTest, GetHeaders)
{
    MsgPeer peer("192.0.2.111");
    peer.Handshaken();

    // 2,000 headers from the block after the locator's.
    peer.Receive("getheaders", Payload(PROTOCOL_VERSION, Locator(vEntries[0]), uint256()));
    std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "headers");
    std::vector<CBlock> vHeaders;
    sent[0].Stream() >> vHeaders;
    ASSERT_EQ(vHeaders.size(), 2000u);
    EXPECT_EQ(sent[0].payload.size(), 3 + 2000u * (80 + 1 + 1));  // empty transactions and signature
    for (int h : {1, 2000}) {
        const CBlock& header = vHeaders[h - 1];
        const CBlockIndex* p = vEntries[h];
        EXPECT_EQ(header.hashPrevBlock, HashAt(h - 1));
        EXPECT_EQ(header.nTime, p->nTime);
        EXPECT_EQ(header.nBits, p->nBits);
        EXPECT_EQ(header.nVersion, p->nVersion);
    }

    // To a stop hash: it is the last one sent.
    peer.Receive("getheaders", Payload(PROTOCOL_VERSION, Locator(vEntries[10]), HashAt(12)));
    sent = peer.Sent();
    sent.at(0).Stream() >> vHeaders;
    EXPECT_EQ(vHeaders.size(), 2u);

    // An empty locator names the block by its stop hash alone; an unknown one
    // gets nothing at all.
    peer.Receive("getheaders", Payload(PROTOCOL_VERSION, CBlockLocator(), HashAt(5)));
    sent = peer.Sent();
    sent.at(0).Stream() >> vHeaders;
    ASSERT_EQ(vHeaders.size(), 1u);
    EXPECT_EQ(vHeaders[0].hashPrevBlock, HashAt(4));
    peer.Receive("getheaders", Payload(PROTOCOL_VERSION, CBlockLocator(), uint256(12345)));
    EXPECT_TRUE(peer.Sent().empty());

    // From the tip: an empty "headers".
    peer.Receive("getheaders", Payload(PROTOCOL_VERSION, Locator(vEntries[2100]), uint256()));
    sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "headers");
    EXPECT_EQ(sent[0].payload, std::string(1, '\0'));
}

TEST_F(IndexTest, InventoryAndRequestLimits)
{
    MsgPeer peer("192.0.2.112");
    peer.Handshaken();
    std::vector<CInv> vTooMany(MAX_INVENTORY_ENTRIES + 1, CInv(MSG_BLOCK, uint256(1)));
    std::string log;
    {
        DebugOff quiet;
        log = peer.Receive("inv", Payload(PROTOCOL_VERSION, vTooMany));
    }
    EXPECT_EQ(Score(peer), 20);
    EXPECT_TRUE(Contains(log, "ERROR: message inv size() = 50001\n")) << log;
    EXPECT_TRUE(peer->mapAskFor.empty());
    log = peer.Receive("getdata", Payload(PROTOCOL_VERSION, vTooMany));
    EXPECT_EQ(Score(peer), 40);
    EXPECT_TRUE(Contains(log, "ERROR: message getdata size() = 50001\n")) << log;
    EXPECT_TRUE(peer->vRecvGetData.empty());

    // An unknown type is never asked for, and its log line cannot throw.
    log = peer.Receive("inv", Payload(PROTOCOL_VERSION, std::vector<CInv>{CInv(7, uint256(3)), CInv(MSG_TX, uint256(4))}));
    EXPECT_FALSE(Contains(log, "FAILED")) << log;
    EXPECT_TRUE(Contains(log, "  got inventory: type7 " + uint256(3).ToString() + "  have\n")) << log;
    EXPECT_TRUE(Contains(log, "  got inventory: tx " + uint256(4).ToString() + "  new\n")) << log;
    ASSERT_EQ(peer->mapAskFor.size(), 1u);
    EXPECT_EQ(peer->mapAskFor.begin()->second, CInv(MSG_TX, uint256(4)));
    EXPECT_EQ(Score(peer), 40);

    // The last block listed is known: the peer has more, from there.
    log = peer.Receive("inv", Payload(PROTOCOL_VERSION, std::vector<CInv>{CInv(MSG_BLOCK, HashAt(1500)),
                                                                          CInv(MSG_BLOCK, HashAt(1600)),
                                                                          CInv(MSG_TX, uint256(5))}));
    EXPECT_TRUE(Contains(log, "force request: block " + HashAt(1600).ToString() + "\n")) << log;
    std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "getblocks");
    CBlockLocator locator;
    uint256 hashStop;
    sent[0].Stream() >> locator >> hashStop;
    EXPECT_EQ(locator.vHave.front(), HashAt(1600));
    EXPECT_EQ(hashStop, uint256());
}

TEST_F(IndexTest, RequestsForInventedItemsStayBounded)
{
    // Twenty "inv" messages of 50,000 invented hashes, a little over two
    // minutes apart, each followed by the send pass that asks for them.
    MsgPeer peer("192.0.2.113");
    peer.Handshaken();
    DebugOff quiet;
    size_t nLargest = 0;
    for (int n = 0; n < 20; n++) {
        SetMockTime(T_BEFORE_SWITCH + n * 121);
        std::vector<CInv> vInv;
        for (uint64_t i = 0; i < MAX_INVENTORY_ENTRIES; i++) vInv.push_back(CInv(MSG_TX, uint256(1'000'000 * (n + 1) + i)));
        peer.Receive("inv", Payload(PROTOCOL_VERSION, vInv));
        peer.Send();
        peer.Sent();
        nLargest = std::max(nLargest, mapAlreadyAskedFor.size());
    }
    EXPECT_TRUE(peer->mapAskFor.empty());
    EXPECT_LE(nLargest, 3 * MAX_INVENTORY_ENTRIES);
    EXPECT_EQ(Score(peer), 0);
}

// ---------------------------------------------------------------------------
// Ping and pong

TEST_F(MessageTest, PingAndPong)
{
    MsgPeer peer("192.0.2.120");
    peer.Handshaken();

    // Answered with the nonce; a peer of version 60000 is not answered.
    peer.Receive("ping", Payload(PROTOCOL_VERSION, uint64_t(77)));
    std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "pong");
    EXPECT_EQ(sent[0].payload, Payload(PROTOCOL_VERSION, uint64_t(77)));
    MsgPeer old("192.0.2.121");
    old.Handshaken(PONG_VERSION);
    old.Receive("ping", "");
    EXPECT_TRUE(old.Sent().empty());

    struct Case {
        const char* name;
        uint64_t nOutstanding;
        std::string payload;
        const char* problem;  // null: none
        bool fFinished;
    };
    const std::string nonce5 = Payload(PROTOCOL_VERSION, uint64_t(5));
    const Case cases[] = {
        {"match", 5, nonce5, nullptr, true},
        {"7 bytes", 5, nonce5.substr(0, 7), "Short payload", true},
        {"mismatch", 5, Payload(PROTOCOL_VERSION, uint64_t(6)), "Nonce mismatch", false},
        {"zero", 5, Payload(PROTOCOL_VERSION, uint64_t(0)), "Nonce zero", true},
        {"unsolicited", 0, nonce5, "Unsolicited pong without ping", true},
    };
    {
        LOCK(peer->cs_strSubVer);
        peer->strSubVer = "/p:1/\x1b";
    }
    for (const Case& c : cases) {
        peer->nPingNonceSent = c.nOutstanding;
        peer->nPingUsecStart = GetTimeMicros() - 1000;
        peer->nPingUsecTime = 0;
        const std::string log = peer.Receive("pong", c.payload);
        EXPECT_EQ(peer->nPingNonceSent, c.fFinished ? 0u : c.nOutstanding) << c.name;
        if (c.problem) {
            EXPECT_TRUE(Contains(log, strprintf("pong 192.0.2.120:5556 /p:1/: %s, %x expected, ", c.problem,
                                                c.nOutstanding)))
                << c.name << "\n" << log;
            EXPECT_TRUE(Contains(log, strprintf(" bytes\n"))) << log;
        } else {
            EXPECT_FALSE(Contains(log, "pong 192.0.2.120")) << log;
            EXPECT_GT(peer->nPingUsecTime, 0) << c.name;
        }
    }
    const std::string log = peer.Receive("pong", nonce5.substr(0, 7));
    EXPECT_TRUE(Contains(log, "Short payload, 0 expected, 0 received, 7 bytes\n")) << log;
}

// ---------------------------------------------------------------------------
// Alerts between peers

TEST_F(MessageTest, AlertsFromPeers)
{
    CKey key;
    key.MakeNewKey(false);
    const std::vector<unsigned char> vchOriginal = Params().AlertKey();
    const CPubKey pub = key.GetPubKey();
    SetAlertKeyForTests(Params().NetworkID(), std::vector<unsigned char>(pub.begin(), pub.end()));
    const auto sign = [&](int nID) {
        CUnsignedAlert content;
        content.nRelayUntil = T_BEFORE_SWITCH + 600;
        content.nExpiration = T_BEFORE_SWITCH + 3600;
        content.nID = nID;
        content.nMaxVer = 70000;
        content.strStatusBar = "alert";
        return SignedAlert(content, key);
    };

    MsgPeer from("192.0.2.130"), other("192.0.2.131"), silent("192.0.2.132");
    from.Handshaken();
    other.Handshaken();
    const CAlert alert = sign(1);

    // Accepted and relayed to every peer that has spoken, the sender included
    // only as knowing it.
    from.Receive("alert", Payload(PROTOCOL_VERSION, alert));
    EXPECT_EQ(Commands(other.Sent()), "alert");
    EXPECT_TRUE(from.Sent().empty());
    EXPECT_TRUE(silent.Sent().empty());
    EXPECT_EQ(Score(from), 0);
    // Known to the sender now: sent again, it is not even looked at.
    from.Receive("alert", Payload(PROTOCOL_VERSION, alert));
    EXPECT_EQ(Score(from), 0);

    // Refused (a changed byte): 10 points. Too short to read: no points.
    CAlert forged = alert;
    forged.vchMsg[5] ^= 1;
    from.Receive("alert", Payload(PROTOCOL_VERSION, forged));
    EXPECT_EQ(Score(from), 10);
    const CAlert shortAlert = SignedAlertBytes({1, 0}, key);
    const std::string log = from.Receive("alert", Payload(PROTOCOL_VERSION, shortAlert));
    EXPECT_TRUE(Contains(log, "end of data")) << log;
    EXPECT_EQ(Score(from), 10);

    // The stored alerts go to a peer when its "version" arrives.
    silent.Receive("version", VersionPayload(PROTOCOL_VERSION, 42));
    EXPECT_EQ(Commands(silent.Sent()), "version verack alert");

    SetAlertKeyForTests(Params().NetworkID(), vchOriginal);
    LOCK(cs_mapAlerts);
    mapAlerts.clear();
}

// An alert relayed from another thread (the RPC command that sends one) while
// peers' versions arrive: each peer still hears our "version" and "verack"
// first, which is all that it listens to before them.
TEST_F(MessageTest, AlertFromAnotherThreadFollowsTheHandshake)
{
    CKey key;
    key.MakeNewKey(false);
    CUnsignedAlert content;
    content.nRelayUntil = T_BEFORE_SWITCH + 600;
    content.nExpiration = T_BEFORE_SWITCH + 3600;
    content.nID = 1;
    content.nMaxVer = 70000;
    content.strStatusBar = "alert";
    CAlert alert = SignedAlert(content, key);
    static_cast<CUnsignedAlert&>(alert) = content;

    // The log goes to standard output for the whole loop, so capturing it
    // for each peer never writes the flag the relayer's log lines read.
    const bool fOldPrintToConsole = fPrintToConsole;
    fPrintToConsole = true;
    std::atomic<bool> fStop{false};
    std::thread relayer([&] {
        while (!fStop) {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes) alert.RelayTo(pnode);
        }
    });
    for (int i = 0; i < 400; i++) {
        MsgPeer peer(strprintf("192.0.2.%d", 10 + i % 200).c_str());
        peer.Receive("version", VersionPayload(PROTOCOL_VERSION, 1000 + i));
        const std::string strCommands = Commands(peer.Sent());
        EXPECT_EQ(strCommands.substr(0, 14), "version verack") << i << ": " << strCommands;
    }
    fStop = true;
    relayer.join();
    fPrintToConsole = fOldPrintToConsole;
}

// ---------------------------------------------------------------------------
// Transactions and blocks on a real chain

namespace {

class ChainMessageTest : public MessageTest
{
protected:
    std::unique_ptr<ChainFixture> fixture;
    std::set<const CBlockIndex*> setFixtureEntries;
    CKey keyCoin;
    std::vector<CBlock> vBlocks;  // mined here, by height from 1

    void SetUp() override
    {
        MessageTest::SetUp();
        fixture = std::make_unique<ChainFixture>();
        keyCoin = fixture->NewKey();
        // 100 blocks: the first coinbases are mature at the tip.
        for (int i = 0; i < 100; i++) {
            const CBlock block = fixture->MakeProofOfWorkBlock(fixture->Tip()->nTime + 600,
                                                               ChainFixture::PayToKey(keyCoin));
            fixture->Connect(block, block.GetHash());
            vBlocks.push_back(block);
        }
        NoteFixtureEntries();
        LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = pindexGenesisBlock->GetBlockHash();
    }
    // The entries the fixture made so far (it removes them itself); call it
    // again after building more through the fixture.
    void NoteFixtureEntries() { setFixtureEntries = IndexEntries(); }
    void TearDown() override
    {
        ForgetAcceptedBlocks(setFixtureEntries);
        {
            LOCK(cs_main);
            mempool.clear();
            while (!mapOrphanTransactions.empty()) EraseOrphanTx(mapOrphanTransactions.begin()->first);
        }
        {
            LOCK(cs_mapRelay);
            mapRelay.clear();
            vRelayExpiration.clear();
        }
        fixture.reset();
        MessageTest::TearDown();
    }

    // A spend of the coinbase at nHeight to a new key of the fixture.
    CTransaction SpendCoinbase(int nHeight)
    {
        return fixture->MakeSpend({COutPoint(vBlocks.at(nHeight - 1).vtx[0].GetHash(), 0)}, fixture->Tip()->nTime,
                                  {CTxOut(ChainFixture::POW_REWARD - 10 * MIN_TX_FEE,
                                          ChainFixture::PayToKey(fixture->NewKey()))});
    }
    // A spend of the first output of parent, which is not in the chain.
    CTransaction SpendOf(const CTransaction& parent)
    {
        CTransaction tx;
        tx.nTime = parent.nTime;
        tx.vin.push_back(CTxIn(COutPoint(parent.GetHash(), 0)));
        tx.vout.push_back(CTxOut(parent.vout[0].nValue - 10 * MIN_TX_FEE, ChainFixture::PayToKey(fixture->NewKey())));
        EXPECT_TRUE(SignSignature(fixture->KeyStore(), parent, tx, 0, HASHTYPE_ALL));
        return tx;
    }
    static bool Pooled(const CTransaction& tx) { return mempool.exists(tx.GetHash()); }
};

} // namespace

TEST_F(ChainMessageTest, TransactionsEnterThePoolAndAreRelayed)
{
    MsgPeer from("192.0.2.140"), other("192.0.2.141");
    from.Handshaken();
    other.Handshaken();
    const CTransaction parent = SpendCoinbase(1);
    const CTransaction child = SpendOf(parent);

    // The child first: kept as an orphan, nothing relayed.
    std::string log = from.Receive("tx", Payload(PROTOCOL_VERSION, child));
    EXPECT_FALSE(Pooled(child));
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanTransactions.count(child.GetHash()), 1u);
    }
    EXPECT_TRUE(QueuedInventory(other).empty());

    // The parent: both enter the pool, both are relayed, the orphan is gone.
    mapAlreadyAskedFor[CInv(MSG_TX, parent.GetHash())] = 1;
    log = from.Receive("tx", Payload(PROTOCOL_VERSION, parent));
    EXPECT_TRUE(Pooled(parent));
    EXPECT_TRUE(Pooled(child));
    EXPECT_TRUE(Contains(log, "   accepted orphan tx " + child.GetHash().ToString() + "\n")) << log;
    {
        LOCK(cs_main);
        EXPECT_TRUE(mapOrphanTransactions.empty());
    }
    EXPECT_EQ(mapAlreadyAskedFor.count(CInv(MSG_TX, parent.GetHash())), 0u);
    const std::vector<CInv> vInv = QueuedInventory(other);
    EXPECT_EQ(vInv, (std::vector<CInv>{CInv(MSG_TX, parent.GetHash()), CInv(MSG_TX, child.GetHash())}));
    {
        LOCK(cs_mapRelay);
        EXPECT_EQ(mapRelay.count(CInv(MSG_TX, child.GetHash())), 1u);
    }
    // The sender knows them: nothing goes back to it but the first ping.
    from.Send(true);
    EXPECT_EQ(Commands(from.Sent()), "ping");

    // "mempool": an "inv" of the pool.
    other.Receive("mempool", "");
    const std::vector<SentMessage> sent = other.Sent();
    ASSERT_EQ(Commands(sent), "inv");
    std::vector<CInv> vPool;
    sent[0].Stream() >> vPool;
    EXPECT_EQ(std::set<CInv>(vPool.begin(), vPool.end()),
              (std::set<CInv>{CInv(MSG_TX, parent.GetHash()), CInv(MSG_TX, child.GetHash())}));
    EXPECT_EQ(Score(from), 0);
}

TEST_F(ChainMessageTest, ScoresOfRefusedTransactionsBanInsideTheHandler)
{
    // A coinbase offered alone scores 100: a ban in the middle of the
    // handler, which empties the queue under it (the next message goes too).
    MsgPeer peer("192.0.2.150");
    peer.Handshaken();
    const CTransaction coinbase = vBlocks[5].vtx[0];
    const std::string log = peer.ReceiveBytes(Frame("tx", Payload(PROTOCOL_VERSION, coinbase)) +
                                              Frame("ping", Payload(PROTOCOL_VERSION, uint64_t(1))));
    EXPECT_EQ(Score(peer), 100);
    EXPECT_TRUE(Contains(log, "Misbehaving: 192.0.2.150:5556 (0 -> 100) DISCONNECTING\n")) << log;
    EXPECT_TRUE(peer->fDisconnect);
    EXPECT_TRUE(IsBanned(peer->addr));
    EXPECT_TRUE(peer->vRecvMsg.empty());
    EXPECT_TRUE(peer.Process());
    EXPECT_TRUE(peer.Sent().empty());

    // From loopback only the warning.
    MsgPeer local("127.0.0.1");
    local.Handshaken();
    const std::string logLocal = local.Receive("tx", Payload(PROTOCOL_VERSION, coinbase));
    EXPECT_TRUE(Contains(logLocal, "Warning: Local node 127.0.0.1:5556 misbehaving (delta: 100)!\n")) << logLocal;
    EXPECT_EQ(Score(local), 0);
    EXPECT_FALSE(local->fDisconnect);
}

TEST_F(ChainMessageTest, BlocksAndTheirScores)
{
    MsgPeer peer("192.0.2.160");
    peer.Handshaken();

    // A good block: accepted, no longer asked for.
    const CBlock block = fixture->MakeProofOfWorkBlock(fixture->Tip()->nTime + 600, ChainFixture::PayToKey(keyCoin));
    const CInv inv(MSG_BLOCK, block.GetHash());
    mapAlreadyAskedFor[inv] = 1;
    std::string log = peer.Receive("block", Payload(PROTOCOL_VERSION, block));
    EXPECT_TRUE(Contains(log, "received block " + block.GetHash().ToString() + "\n")) << log;
    EXPECT_EQ(mapAlreadyAskedFor.count(inv), 0u);
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, block.GetHash());
    }
    EXPECT_EQ(Score(peer), 0);

    // A block that breaks a rule: its points.
    CBlock bad = fixture->MakeProofOfWorkBlock(fixture->Tip()->nTime + 600, ChainFixture::PayToKey(keyCoin));
    bad.vtx[0].vout[0].nValue += 1;
    bad.hashMerkleRoot = bad.BuildMerkleTree();
    ChainFixture::Mine(bad);
    peer.Receive("block", Payload(PROTOCOL_VERSION, bad));
    EXPECT_EQ(Score(peer), 50);
}

TEST_F(ChainMessageTest, ProofOfStakeScoresReachTheSender)
{
    const CKey keyPay = fixture->NewKey(), keyStake = fixture->NewKey();
    const COutPoint prevout = fixture->AddAgedStakeCoin(keyPay, keyStake, 1'000'000 * COIN, 21'600);
    NoteFixtureEntries();
    FixtureStakeWallet wallet(fixture->KeyStore());
    wallet.AddCoin(prevout);
    CBlock block;
    const uint32_t nTimeTip = fixture->Tip()->nTime;
    ASSERT_TRUE(fixture->MakeProofOfStakeBlock(wallet, nTimeTip + 2'000, 1'999, block));
    SetMockTime(nTimeTip + 2'000);

    // The coin stake's signature made by another key: the block is signed
    // properly, so only the stake check finds it.
    CTransaction txPrev;
    {
        LOCK(cs_main);
        ASSERT_TRUE(txPrev.ReadFromDisk(fixture->TxDB(), prevout));
    }
    CBasicKeyStore other;
    CKey keyOther;
    keyOther.MakeNewKey(true);
    CTransaction& txStake = block.vtx[1];
    txStake.vin[0].scriptSig = CScript();
    std::vector<unsigned char> vchSig;
    ASSERT_TRUE(keyOther.Sign(SignatureHash(txPrev.vout[prevout.n].scriptPubKey, txStake, 0, HASHTYPE_ALL), vchSig));
    vchSig.push_back(static_cast<unsigned char>(HASHTYPE_ALL));
    txStake.vin[0].scriptSig << vchSig;
    block.hashMerkleRoot = block.BuildMerkleTree();
    ASSERT_TRUE(keyStake.Sign(block.GetHash(), block.vchBlockSig));

    MsgPeer peer("192.0.2.170"), local("127.0.0.1");
    peer.Handshaken();
    local.Handshaken();
    std::string log = local.Receive("block", Payload(PROTOCOL_VERSION, block));
    EXPECT_TRUE(Contains(log, "ERROR: CheckProofOfStake() : VerifySignature failed on coinstake")) << log;
    EXPECT_TRUE(Contains(log, "Warning: Local node 127.0.0.1:5556 misbehaving (delta: 100)!\n")) << log;
    EXPECT_EQ(Score(local), 0);
    log = peer.Receive("block", Payload(PROTOCOL_VERSION, block));
    EXPECT_EQ(Score(peer), 100);
    EXPECT_TRUE(IsBanned(peer->addr));
}
