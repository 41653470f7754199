// A peer connection without a socket: the bytes it queues, its inventory and
// requests, misbehaviour and bans.
#include "net/node.h"

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "common/chain/blockindex_fixture.h"
#include "common/logcapture.h"
#include "common/peers.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int64_t T0 = 1'600'000'000;

std::string Hex(const CSerializeData& data)
{
    return HexStr(data.begin(), data.end());
}

std::string HeaderHex(const char* command, uint32_t nSize, const std::string& payload)
{
    std::string cmd(command);
    cmd.resize(12, '\0');
    const uint256 hash = Hash(payload.begin(), payload.end());
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss.write(reinterpret_cast<const char*>(Params().MessageStart()), 4);
    ss.write(cmd.data(), 12);
    ss << nSize;
    ss.write(reinterpret_cast<const char*>(hash.begin()), 4);
    return HexStr(ss.begin(), ss.end());
}

// Writes two bytes, then fails: a payload that cannot be serialized.
struct Unwritable {
    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        s.write("ab", 2);
        throw std::runtime_error("cannot write");
    }
};

bool SendLockFreeForOthers(CNode& node)
{
    bool fFree = false;
    std::thread t([&] {
        TRY_LOCK(node.cs_vSend, lockSend);
        fFree = lockSend.owns_lock();
    });
    t.join();
    return fFree;
}

class NodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mapArgs.clear();
        mapMultiArgs.clear();
        ClearBanned();
        SetMockTime(T0);
    }
    void TearDown() override
    {
        mapArgs.clear();
        mapMultiArgs.clear();
        ClearBanned();
        SetMockTime(0);
    }
};

} // namespace

TEST_F(NodeTest, MessageFraming)
{
    CNode node(PeerAt("1.2.3.4"));
    EXPECT_EQ(node.ssSend.GetType(), SER_NETWORK);
    EXPECT_EQ(node.ssSend.GetVersion(), 209);

    node.PushMessage("verack");
    node.PushMessage("ping", uint64_t(0x0102030405060708));
    ASSERT_EQ(node.vSendMsg.size(), 2u);

    // An empty payload: size 0 and the checksum of nothing, 5d f6 e0 e2.
    EXPECT_EQ(Hex(node.vSendMsg[0]),
              HexStr(Params().MessageStart(), Params().MessageStart() + 4) + "76657261636b000000000000" + "00000000" +
                  "5df6e0e2");
    const std::string payload("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
    EXPECT_EQ(Hex(node.vSendMsg[1]), HeaderHex("ping", 8, payload) + "0807060504030201");
    EXPECT_EQ(node.nSendSize, 24u + 32u);
    EXPECT_TRUE(node.ssSend.empty());
    EXPECT_TRUE(SendLockFreeForOthers(node));
}

TEST_F(NodeTest, FailedPayloadLeavesTheQueueAlone)
{
    CNode node(PeerAt("1.2.3.4"));
    node.PushMessage("verack");
    EXPECT_THROW(node.PushMessage("tx", uint32_t(5), Unwritable()), std::runtime_error);
    EXPECT_EQ(node.vSendMsg.size(), 1u);
    EXPECT_EQ(node.nSendSize, 24u);
    EXPECT_TRUE(node.ssSend.empty());
    EXPECT_TRUE(SendLockFreeForOthers(node));

    // The peer stays usable.
    node.PushMessage("getaddr");
    EXPECT_EQ(node.vSendMsg.size(), 2u);
}

TEST_F(NodeTest, DropMessagesTest)
{
    for (const char* value : {"0", "1", "lots"}) {
        mapArgs["-dropmessagestest"] = value;
        CNode node(PeerAt("1.2.3.4"));
        node.PushMessage("ping", uint64_t(1));
        EXPECT_TRUE(node.vSendMsg.empty()) << value;
        EXPECT_EQ(node.nSendSize, 0u) << value;
        EXPECT_TRUE(SendLockFreeForOthers(node)) << value;
    }
    mapArgs.erase("-dropmessagestest");
    CNode node(PeerAt("1.2.3.4"));
    node.PushMessage("ping", uint64_t(1));
    EXPECT_EQ(node.vSendMsg.size(), 1u);
}

TEST_F(NodeTest, InventoryKnownToThePeerIsNotQueued)
{
    mapArgs["-maxsendbuffer"] = "2";  // known set of 2 items
    CNode node(PeerAt("1.2.3.4"));
    const CInv a(MSG_TX, uint256(1)), b(MSG_TX, uint256(2)), c(MSG_BLOCK, uint256(3));

    node.AddInventoryKnown(a);
    node.PushInventory(a);
    EXPECT_TRUE(node.vInventoryToSend.empty());
    node.PushInventory(b);
    ASSERT_EQ(node.vInventoryToSend.size(), 1u);
    EXPECT_TRUE(node.vInventoryToSend[0] == b);

    // The known set forgets its oldest item once full.
    node.AddInventoryKnown(b);
    node.AddInventoryKnown(c);
    node.PushInventory(a);
    EXPECT_EQ(node.vInventoryToSend.size(), 2u);
    EXPECT_EQ(node.setInventoryKnown.max_size(), 2u);
}

TEST_F(NodeTest, AskForSchedule)
{
    CNode nodeA(PeerAt("1.2.3.4")), nodeB(PeerAt("5.6.7.8"));
    const CInv inv(MSG_BLOCK, uint256(0xA5C0001));
    const CInv other(MSG_BLOCK, uint256(0xA5C0002));
    const int64_t nNow = (T0 - 1) * 1'000'000;

    nodeA.AskFor(inv);
    ASSERT_EQ(nodeA.mapAskFor.size(), 1u);
    const int64_t nFirst = nodeA.mapAskFor.begin()->first;
    EXPECT_GE(nFirst, nNow);
    EXPECT_LT(nFirst, nNow + 1'000'000);  // due at once

    // The same item from another peer waits two minutes after the first request.
    nodeB.AskFor(inv);
    ASSERT_EQ(nodeB.mapAskFor.size(), 1u);
    EXPECT_EQ(nodeB.mapAskFor.begin()->first, nFirst + 120'000'000);
    EXPECT_EQ(mapAlreadyAskedFor[inv], nFirst + 120'000'000);

    // Requests made in the same second keep their order.
    nodeA.AskFor(other);
    ASSERT_EQ(nodeA.mapAskFor.size(), 2u);
    auto it = nodeA.mapAskFor.begin();
    EXPECT_TRUE(it->second == inv);
    ++it;
    EXPECT_TRUE(it->second == other);
    EXPECT_GT(it->first, nFirst);
}

TEST_F(NodeTest, MisbehavingBansAtTheScore)
{
    CNode node(PeerAt("1.2.3.4"));
    std::string log = Logged([&] { EXPECT_FALSE(node.Misbehaving(99)); });
    EXPECT_EQ(log, "Misbehaving: 1.2.3.4:5556 (0 -> 99)\n");
    EXPECT_FALSE(node.fDisconnect);
    EXPECT_FALSE(IsBanned(node.addr));

    log = Logged([&] { EXPECT_TRUE(node.Misbehaving(1)); });
    EXPECT_EQ(log, "Misbehaving: 1.2.3.4:5556 (99 -> 100) DISCONNECTING\n");
    EXPECT_TRUE(node.fDisconnect);
    EXPECT_EQ(node.nMisbehavior, 100);

    // The ban holds the address, whatever the port, for a day.
    EXPECT_TRUE(IsBanned(PeerAt("1.2.3.4", 1)));
    EXPECT_FALSE(IsBanned(PeerAt("1.2.3.5")));
    SetMockTime(T0 + 86'399);
    EXPECT_TRUE(IsBanned(node.addr));
    SetMockTime(T0 + 86'400);
    EXPECT_FALSE(IsBanned(node.addr));

    // A later, shorter ban does not shorten the stored one.
    SetMockTime(T0 + 10);
    mapArgs["-bantime"] = "60";
    CNode again(PeerAt("1.2.3.4", 7777));
    EXPECT_TRUE(again.Misbehaving(100));
    EXPECT_EQ(mapBanned[node.addr], T0 + 86'400);
}

TEST_F(NodeTest, BanScoreAndLocalPeers)
{
    mapArgs["-banscore"] = "10";
    CNode node(PeerAt("9.9.9.9"));
    EXPECT_TRUE(node.Misbehaving(10));

    for (const char* ip : {"127.0.0.1", "127.8.9.10", "0.1.2.3"}) {
        CNode local(PeerAt(ip), "local peer");
        const std::string log = Logged([&] { EXPECT_FALSE(local.Misbehaving(1000)); });
        EXPECT_EQ(log, "Warning: Local node local peer misbehaving (delta: 1000)!\n") << ip;
        EXPECT_EQ(local.nMisbehavior, 0) << ip;
        EXPECT_FALSE(local.fDisconnect) << ip;
        EXPECT_FALSE(IsBanned(local.addr)) << ip;
    }

    struct in6_addr loopback6 = {};
    loopback6.s6_addr[15] = 1;
    CNode local6(CPeerAddress(CNetEndpoint(loopback6, 5556)));
    EXPECT_FALSE(local6.Misbehaving(1000));
    EXPECT_EQ(local6.nMisbehavior, 0);
}

TEST_F(NodeTest, PushGetBlocksSendsEachRequestOnce)
{
    TestChain chain;
    CBlockIndex* pindexGenesis = chain.Add(nullptr, 1'000'000);
    CBlockIndex* pindexTip = chain.Extend(pindexGenesis, 3, 60);
    chain.SetTip(pindexTip);

    CNode node(PeerAt("1.2.3.4"));
    const uint256 hashStop(0x5709);
    {
        LOCK(cs_main);
        node.PushGetBlocks(pindexTip, hashStop);
        node.PushGetBlocks(pindexTip, hashStop);
        ASSERT_EQ(node.vSendMsg.size(), 1u);
        node.PushGetBlocks(pindexTip, uint256());
        EXPECT_EQ(node.vSendMsg.size(), 2u);
    }

    // Locator (stream version, tip back to the genesis block, the genesis hash
    // once more), then the stop hash.
    CDataStream ssPayload(SER_NETWORK, 209);
    ssPayload << int32_t(209) << std::vector<uint256>{pindexTip->GetBlockHash(), pindexTip->pprev->GetBlockHash(),
                                                       pindexTip->pprev->pprev->GetBlockHash(),
                                                       pindexGenesis->GetBlockHash(), Params().HashGenesisBlock()}
              << hashStop;
    const std::string payload = ssPayload.str();
    EXPECT_EQ(Hex(node.vSendMsg[0]), HeaderHex("getblocks", payload.size(), payload) + HexStr(payload));
}
