// Relay: an item queued on every peer that does not know it, and the relay
// store of announced transactions with its expiry, under mock time, on peers
// without sockets.
#include "net/relay.h"

#include "chain/transaction.h"
#include "net/node.h"
#include "script/script.h"
#include "util/clock.h"
#include "util/sync.h"
#include "util/version.h"

#include "common/peers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t T0 = 1'600'000'000;

// A transaction of its own per tag: the tag is its comment.
CTransaction Tx(const std::string& strTag)
{
    CTransaction tx;
    tx.nTime = static_cast<uint32_t>(T0);
    tx.vin.push_back(CTxIn(COutPoint(uint256(7), 0)));
    tx.vout.push_back(CTxOut(5 * COIN, CScript() << OP_1));
    tx.strTxComment = strTag;
    return tx;
}

class RelayTest : public ::testing::Test
{
protected:
    CNode peerA{INVALID_SOCKET, PeerAt("10.0.0.1")};
    CNode peerB{INVALID_SOCKET, PeerAt("10.0.0.2")};
    CNode peerC{INVALID_SOCKET, PeerAt("10.0.0.3")};

    void SetUp() override
    {
        SetMockTime(T0);
        LOCK(cs_vNodes);
        vNodes = {&peerA, &peerB, &peerC};
    }

    void TearDown() override
    {
        {
            LOCK(cs_vNodes);
            vNodes.clear();
        }
        {
            LOCK(cs_mapRelay);
            mapRelay.clear();
            vRelayExpiration.clear();
        }
        SetMockTime(0);
    }

    static std::vector<CInv> Queued(CNode& node)
    {
        LOCK(node.cs_inventory);
        return node.vInventoryToSend;
    }

    static bool Stored(const uint256& hash)
    {
        LOCK(cs_mapRelay);
        return mapRelay.count(CInv(MSG_TX, hash)) != 0;
    }
};

TEST_F(RelayTest, InventoryGoesToEveryPeerThatDoesNotKnowIt)
{
    const CTransaction tx = Tx("a");
    const CInv inv(MSG_TX, tx.GetHash());
    peerB.AddInventoryKnown(inv);

    RelayTransaction(tx, tx.GetHash());
    EXPECT_EQ(Queued(peerA), std::vector<CInv>{inv});
    EXPECT_TRUE(Queued(peerB).empty());
    EXPECT_EQ(Queued(peerC), std::vector<CInv>{inv});

    // Any item, not only transactions; nothing is stored for it.
    const CInv invBlock(MSG_BLOCK, uint256(42));
    RelayInventory(invBlock);
    EXPECT_EQ(Queued(peerA), (std::vector<CInv>{inv, invBlock}));
    EXPECT_EQ(Queued(peerB), std::vector<CInv>{invBlock});
    LOCK(cs_mapRelay);
    EXPECT_EQ(mapRelay.size(), 1u);
}

TEST_F(RelayTest, StoreKeepsTheNetworkFormOfTheFirstRelay)
{
    const CTransaction tx = Tx("first");
    const uint256 hash = tx.GetHash();
    RelayTransaction(tx, hash);
    {
        LOCK(cs_mapRelay);
        const auto mi = mapRelay.find(CInv(MSG_TX, hash));
        ASSERT_NE(mi, mapRelay.end());
        CDataStream ss = mi->second;
        EXPECT_EQ(ss.GetType(), SER_NETWORK);
        EXPECT_EQ(ss.GetVersion(), PROTOCOL_VERSION);
        EXPECT_EQ(ss.size(), ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION));
        CTransaction txRead;
        ss >> txRead;
        EXPECT_EQ(txRead.GetHash(), hash);
        EXPECT_TRUE(ss.empty());
    }

    // A second relay of the same id, with other bytes, leaves the first form.
    CDataStream ssOther(SER_NETWORK, PROTOCOL_VERSION);
    ssOther << std::string("other bytes");
    SetMockTime(T0 + 10);
    RelayTransaction(tx, hash, ssOther);
    LOCK(cs_mapRelay);
    EXPECT_EQ(mapRelay.at(CInv(MSG_TX, hash)).size(), ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION));
    EXPECT_EQ(vRelayExpiration.size(), 2u);
    EXPECT_EQ(vRelayExpiration.front().first, T0 + RELAY_EXPIRY_SECONDS);
    EXPECT_EQ(vRelayExpiration.back().first, T0 + 10 + RELAY_EXPIRY_SECONDS);
}

TEST_F(RelayTest, EntriesLeaveAtTheFirstRelayAfterTheirExpiry)
{
    const CTransaction a = Tx("a"), b = Tx("b"), c = Tx("c"), d = Tx("d");

    RelayTransaction(a, a.GetHash());       // expires at T0 + 900
    SetMockTime(T0 + 100);
    RelayTransaction(a, a.GetHash());       // relayed again: still the first expiry that counts
    RelayTransaction(b, b.GetHash());       // expires at T0 + 1000

    // Nothing happens without a relay call, and at the expiry second itself
    // the entry stays.
    SetMockTime(T0 + 900);
    EXPECT_TRUE(Stored(a.GetHash()));
    RelayTransaction(c, c.GetHash());
    EXPECT_TRUE(Stored(a.GetHash()));

    SetMockTime(T0 + 901);
    RelayTransaction(d, d.GetHash());
    EXPECT_FALSE(Stored(a.GetHash()));
    EXPECT_TRUE(Stored(b.GetHash()));
    EXPECT_TRUE(Stored(c.GetHash()));
    EXPECT_TRUE(Stored(d.GetHash()));
    {
        LOCK(cs_mapRelay);
        // a's second expiry (T0 + 1000) and b's wait; c's and d's after them.
        ASSERT_EQ(vRelayExpiration.size(), 4u);
        EXPECT_EQ(vRelayExpiration.front(), std::make_pair(T0 + 1000, CInv(MSG_TX, a.GetHash())));
    }

    // Long after: the next relay empties the store of everything older.
    SetMockTime(T0 + 5'000);
    RelayTransaction(a, a.GetHash());
    LOCK(cs_mapRelay);
    EXPECT_EQ(mapRelay.size(), 1u);
    EXPECT_EQ(vRelayExpiration.size(), 1u);
    EXPECT_TRUE(mapRelay.count(CInv(MSG_TX, a.GetHash())));
}

} // namespace
