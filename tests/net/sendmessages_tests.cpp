// The outgoing side on peers without a socket, on a real chain: getdata
// answers (blocks, the relay store under mock time, the pool, "notfound"),
// AlreadyHave, and the send pass: pings, the block download start, the
// address rebroadcast, addresses and inventory with trickling, and requests.
#include "net/sendmessages.h"

#include "chain/blockimport.h"
#include "chain/chainstate.h"
#include "chain/orphanblocks.h"
#include "chain/txaccept.h"
#include "chain/txcheck.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "common/chain/chain_fixture.h"
#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/messages.h"
#include "common/msgpeers.h"
#include "net/localaddress.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/processmessages.h"
#include "net/relay.h"
#include "util/clock.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>
#include <boost/thread/thread.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const logEnvironment = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const debugEnvironment =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"net"}, true));

class SendTest : public ::testing::Test
{
protected:
    std::unique_ptr<ChainFixture> fixture;
    std::vector<CBlock> vBlocks;  // by height from 1
    CKey keyCoin;
    int64_t nNow = 0;

    void SetUp() override
    {
        fixture = std::make_unique<ChainFixture>();
        keyCoin = fixture->NewKey();
        for (int i = 0; i < 90; i++) {
            const CBlock block = fixture->MakeProofOfWorkBlock(fixture->Tip()->nTime + 600,
                                                               ChainFixture::PayToKey(keyCoin));
            fixture->Connect(block, block.GetHash());
            vBlocks.push_back(block);
        }
        // Nine hours after the tip, which arrived just now: the initial
        // download, for 15 s, so the daily rebroadcast waits.
        nNow = fixture->Tip()->GetBlockTime() + 9 * 3600;
        SetMockTime(nNow);
        ASSERT_TRUE(IsInitialBlockDownload());
    }
    void TearDown() override
    {
        {
            LOCK(cs_main);
            mempool.clear();
        }
        {
            LOCK(cs_mapRelay);
            mapRelay.clear();
            vRelayExpiration.clear();
        }
        mapAlreadyAskedFor.clear();
        fixture.reset();
    }

    // A spend of the coinbase at nHeight; not in the pool.
    CTransaction Spend(int nHeight)
    {
        return fixture->MakeSpend({COutPoint(vBlocks.at(nHeight - 1).vtx[0].GetHash(), 0)}, fixture->Tip()->nTime,
                                  {CTxOut(ChainFixture::POW_REWARD - 10 * MIN_TX_FEE,
                                          ChainFixture::PayToKey(fixture->NewKey()))});
    }
    static void Pool(CTransaction tx)
    {
        LOCK(cs_main);
        bool fMissing = false;
        ASSERT_TRUE(AcceptToMemoryPool(mempool, tx, false, &fMissing));
    }
    // Queues getdata entries and serves them as "getdata" does.
    static void Ask(MsgPeer& peer, const std::vector<CInv>& vInv)
    {
        peer->vRecvGetData.insert(peer->vRecvGetData.end(), vInv.begin(), vInv.end());
        ProcessGetData(peer.get());
    }
    static std::string Serialized(const CTransaction& tx)
    {
        return Payload(PROTOCOL_VERSION, tx);
    }
};

CInv TxInv(const CTransaction& tx)
{
    return CInv(MSG_TX, tx.GetHash());
}

} // namespace

TEST_F(SendTest, GetDataServesBlocksWhileTheSendQueueHasRoom)
{
    MsgPeer peer("192.0.2.2");
    peer.Handshaken();
    int nInventory = 0;
    boost::signals2::scoped_connection counting = g_signals.Inventory.connect([&](const uint256&) { nInventory++; });

    // A block, a block nobody has, the end of a getblocks batch and the first
    // block again, all in one call: the unknown one gets no answer, the end of
    // the batch is followed by an "inv" of the tip alone.
    const CInv block3(MSG_BLOCK, vBlocks[2].GetHash()), block5(MSG_BLOCK, vBlocks[4].GetHash());
    peer->hashContinue = block5.hash;
    Ask(peer, {block3, CInv(MSG_BLOCK, uint256(77)), block5, block3});
    std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "block block inv block");
    CBlock block;
    sent[0].Stream() >> block;
    EXPECT_EQ(block.GetHash(), block3.hash);
    EXPECT_EQ(block.vtx.size(), vBlocks[2].vtx.size());
    sent[1].Stream() >> block;
    EXPECT_EQ(block.GetHash(), block5.hash);
    std::vector<CInv> vInv;
    sent[2].Stream() >> vInv;
    EXPECT_EQ(vInv, std::vector<CInv>{CInv(MSG_BLOCK, fixture->Tip()->GetBlockHash())});
    EXPECT_EQ(peer->hashContinue, uint256());
    EXPECT_TRUE(peer->vRecvGetData.empty());
    EXPECT_EQ(nInventory, 4);

    // Nothing while the peer's send queue is full; the block that fills it
    // is the last one of the call, the rest follows in the next.
    peer->nSendSize = SendBufferSize();
    Ask(peer, {block3, block5});
    EXPECT_EQ(peer->vRecvGetData.size(), 2u);
    peer->nSendSize = SendBufferSize() - 1;
    ProcessGetData(peer.get());
    EXPECT_EQ(peer->vRecvGetData.size(), 1u);
    EXPECT_EQ(Commands(peer.Sent()), "block");
    ProcessGetData(peer.get());
    EXPECT_TRUE(peer->vRecvGetData.empty());
    EXPECT_EQ(Commands(peer.Sent()), "block");
}

TEST_F(SendTest, TransactionsFromTheRelayStoreThenThePool)
{
    MsgPeer peer("192.0.2.3");
    peer.Handshaken();
    const CTransaction relayed = Spend(1), pooled = Spend(2), unknown = Spend(3), other = Spend(4);

    // Relayed, not pooled: served from the store, in the form it was stored.
    RelayTransaction(relayed, relayed.GetHash());
    Pool(pooled);
    RelayTransaction(pooled, pooled.GetHash());
    SetMockTime(nNow + 900);
    Ask(peer, {TxInv(relayed), TxInv(pooled), TxInv(unknown), CInv(9, uint256(1))});
    std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "tx tx notfound");
    EXPECT_EQ(sent[0].payload, Serialized(relayed));
    EXPECT_EQ(sent[1].payload, Serialized(pooled));
    std::vector<CInv> vNotFound;
    sent[2].Stream() >> vNotFound;
    EXPECT_EQ(vNotFound, std::vector<CInv>{TxInv(unknown)});

    // 901 s later the next relay drops both from the store: the pooled one is
    // still served, from the pool; the other is not found.
    SetMockTime(nNow + 901);
    RelayTransaction(other, other.GetHash());
    {
        LOCK(cs_mapRelay);
        EXPECT_EQ(mapRelay.count(TxInv(relayed)), 0u);
        EXPECT_EQ(mapRelay.count(TxInv(other)), 1u);
    }
    Ask(peer, {TxInv(relayed), TxInv(pooled)});
    sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "tx notfound");
    EXPECT_EQ(sent[0].payload, Serialized(pooled));
}

TEST_F(SendTest, AlreadyHave)
{
    const CTransaction pooled = Spend(1), orphan = Spend(2);
    Pool(pooled);
    LOCK(cs_main);
    ASSERT_TRUE(AddOrphanTx(orphan));
    CBlock parked = fixture->MakeProofOfWorkBlock(fixture->Tip()->nTime + 600, ChainFixture::PayToKey(keyCoin));
    parked.hashPrevBlock = uint256(5);
    AddOrphanBlock(parked);
    CTxDB txdb("r");
    struct Case {
        CInv inv;
        bool fHave;
    };
    const Case cases[] = {
        {TxInv(pooled), true},
        {TxInv(orphan), true},
        {TxInv(vBlocks[3].vtx[0]), true},  // in the chain
        {TxInv(Spend(3)), false},
        {CInv(MSG_BLOCK, vBlocks[3].GetHash()), true},
        {CInv(MSG_BLOCK, parked.GetHash()), true},
        {CInv(MSG_BLOCK, uint256(6)), false},
        {CInv(3, uint256(7)), true},  // never asked for
    };
    for (const Case& c : cases) EXPECT_EQ(AlreadyHave(txdb, c.inv), c.fHave) << c.inv.type << " " << c.inv.hash.ToString();
    EraseOrphanTx(orphan.GetHash());
    EraseOrphanBlock(parked.GetHash());
}

TEST_F(SendTest, NothingBeforeTheVersionOrWhileTheChainIsBusy)
{
    MsgPeer peer("192.0.2.4");
    EXPECT_TRUE(peer.Send(true));
    EXPECT_TRUE(peer.Sent().empty());

    peer.Handshaken();
    std::promise<void> held, done;
    std::thread other([&] {
        LOCK(cs_main);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_TRUE(peer.Send(true));
    EXPECT_TRUE(peer.Sent().empty());
    done.set_value();
    other.join();
    EXPECT_EQ(Commands(peer.Sent()), "");
    peer.Send(true);
    EXPECT_EQ(Commands(peer.Sent()), "ping");
}

TEST_F(SendTest, PingsAndTheBlockDownloadStart)
{
    MsgPeer peer("192.0.2.5");
    peer.Handshaken();
    int nBroadcast = 0;
    boost::signals2::scoped_connection counting = g_signals.Broadcast.connect([&](bool fForce) {
        EXPECT_FALSE(fForce);
        nBroadcast++;
    });

    // The first pass pings with a nonce, which is then outstanding.
    peer.Send();
    std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "ping");
    uint64_t nonce = 0;
    sent[0].Stream() >> nonce;
    EXPECT_NE(nonce, 0u);
    EXPECT_EQ(peer->nPingNonceSent, nonce);
    EXPECT_EQ(nBroadcast, 1);
    peer.Send();
    EXPECT_TRUE(peer.Sent().empty());

    // A queued ping goes out even so, with a new nonce.
    peer->fPingQueued = true;
    peer.Send();
    sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "ping");
    uint64_t nonce2 = 0;
    sent[0].Stream() >> nonce2;
    EXPECT_EQ(peer->nPingNonceSent, nonce2);
    EXPECT_FALSE(peer->fPingQueued);

    // A peer of version 60000: no nonce, none awaited.
    MsgPeer old("192.0.2.6");
    old.Handshaken(PONG_VERSION);
    old.Send();
    sent = old.Sent();
    ASSERT_EQ(Commands(sent), "ping");
    EXPECT_EQ(sent[0].payload, "");
    EXPECT_EQ(old->nPingNonceSent, 0u);

    // The sync peer is asked for blocks from the tip, once; not during an import.
    peer->fStartSync = true;
    fImporting = true;
    peer.Send();
    EXPECT_TRUE(peer.Sent().empty());
    fImporting = false;
    peer.Send();
    sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "getblocks");
    CBlockLocator locator;
    uint256 hashStop;
    sent[0].Stream() >> locator >> hashStop;
    EXPECT_EQ(locator.vHave.front(), fixture->Tip()->GetBlockHash());
    EXPECT_EQ(hashStop, uint256());
    EXPECT_FALSE(peer->fStartSync);
    {
        LOCK(cs_main);
        peer->PushGetBlocks(fixture->Tip(), uint256());  // the same request again
    }
    EXPECT_TRUE(peer.Sent().empty());
}

TEST_F(SendTest, InventoryInChunksAndTransactionsTrickle)
{
    MsgPeer peer("192.0.2.7");
    peer.Handshaken();
    peer->nPingNonceSent = 1;  // no pings in the way
    std::vector<CInv> vBlocksInv, vTxInv;
    for (uint64_t i = 0; i < 2500; i++) vBlocksInv.push_back(CInv(MSG_BLOCK, uint256(100'000 + i)));
    for (uint64_t i = 0; i < 400; i++) vTxInv.push_back(CInv(MSG_TX, uint256(200'000 + i)));
    peer->AddInventoryKnown(vBlocksInv[7]);
    for (const CInv& inv : vBlocksInv) peer->PushInventory(inv);
    for (const CInv& inv : vTxInv) peer->PushInventory(inv);

    // Not the trickle peer: every block, about a quarter of the transactions.
    peer.Send(false);
    std::vector<SentMessage> sent = peer.Sent();
    std::vector<CInv> vSent;
    std::vector<size_t> vSizes;
    for (const SentMessage& msg : sent) {
        ASSERT_EQ(msg.command, "inv");
        std::vector<CInv> v;
        msg.Stream() >> v;
        vSizes.push_back(v.size());
        vSent.insert(vSent.end(), v.begin(), v.end());
    }
    ASSERT_GE(vSizes.size(), 3u);
    EXPECT_EQ(vSizes[0], 1000u);
    EXPECT_EQ(vSizes[1], 1000u);
    const size_t nTxAtOnce = vSent.size() - 2499;
    EXPECT_GT(nTxAtOnce, 60u);
    EXPECT_LT(nTxAtOnce, 140u);
    EXPECT_EQ(std::count(vSent.begin(), vSent.end(), vBlocksInv[7]), 0);
    {
        LOCK(peer->cs_inventory);
        EXPECT_EQ(peer->vInventoryToSend.size(), 400 - nTxAtOnce);
    }

    // The same held back again without the trickle turn; all of it with it.
    peer.Send(false);
    EXPECT_TRUE(peer.Sent().empty());
    peer.Send(true);
    sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "inv");
    std::vector<CInv> vRest;
    sent[0].Stream() >> vRest;
    EXPECT_EQ(vRest.size(), 400 - nTxAtOnce);
    LOCK(peer->cs_inventory);
    EXPECT_TRUE(peer->vInventoryToSend.empty());
}

TEST_F(SendTest, AddressesOnTheTrickleTurn)
{
    MsgPeer peer("192.0.2.8");
    peer.Handshaken();
    peer->nPingNonceSent = 1;
    for (int i = 0; i < 2500; i++) {
        CPeerAddress addr(CNetEndpoint(IPv4(static_cast<unsigned char>(11 + i / 250), static_cast<unsigned char>(i % 250), 1, 1), 5556));
        if (i == 3)
            peer->setAddrKnown.insert(addr);
        peer->vAddrToSend.push_back(addr);
    }
    peer.Send(false);
    EXPECT_TRUE(peer.Sent().empty());
    peer.Send(true);
    const std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "addr addr addr");
    std::vector<size_t> vSizes;
    for (const SentMessage& msg : sent) {
        std::vector<CPeerAddress> v;
        CDataStream ss = msg.Stream();
        ss >> v;
        vSizes.push_back(v.size());
    }
    EXPECT_EQ(vSizes, (std::vector<size_t>{1000, 1000, 499}));
    EXPECT_TRUE(peer->vAddrToSend.empty());
    EXPECT_EQ(peer->setAddrKnown.size(), 2500u);
}

TEST_F(SendTest, RequestsWhenDue)
{
    MsgPeer peer("192.0.2.9");
    peer.Handshaken();
    peer->nPingNonceSent = 1;
    const CTransaction pooled = Spend(1), missing = Spend(2);
    Pool(pooled);
    peer->AskFor(TxInv(pooled));
    peer->AskFor(TxInv(missing));
    // The same item from a second peer is due two minutes later.
    MsgPeer second("192.0.2.10");
    second.Handshaken();
    second->nPingNonceSent = 1;
    second->AskFor(TxInv(missing));

    std::string log = Logged([&] { peer.Send(); });
    std::vector<SentMessage> sent = peer.Sent();
    ASSERT_EQ(Commands(sent), "getdata");
    std::vector<CInv> vInv;
    sent[0].Stream() >> vInv;
    EXPECT_EQ(vInv, std::vector<CInv>{TxInv(missing)});
    EXPECT_TRUE(Contains(log, "sending getdata: tx " + missing.GetHash().ToString() + "\n")) << log;
    EXPECT_EQ(mapAlreadyAskedFor[TxInv(missing)], nNow * 1000000);
    EXPECT_TRUE(peer->mapAskFor.empty());

    second.Send();
    EXPECT_TRUE(second.Sent().empty());
    SetMockTime(nNow + 121);
    second.Send();
    EXPECT_EQ(Commands(second.Sent()), "getdata");
}

TEST_F(SendTest, DailyAddressRebroadcast)
{
    // A routable own address; the peers have spoken.
    CNetEndpoint addrOwn("93.184.216.34", 5556);
    ASSERT_TRUE(AddLocal(addrOwn, LOCAL_MANUAL));
    MsgPeer a("192.0.2.11"), b("192.0.2.12");
    a.Handshaken();
    b.Handshaken();
    a->nPingNonceSent = 1;
    b->nPingNonceSent = 1;
    CPeerAddress known(CNetEndpoint("5.5.5.5", 5556));

    const auto queued = [&](MsgPeer& p) {
        return std::find(p->vAddrToSend.begin(), p->vAddrToSend.end(), CPeerAddress(addrOwn)) != p->vAddrToSend.end();
    };

    // Well out of the initial download, and over a day after any earlier
    // rebroadcast of this program: every peer hears the own address.
    const int64_t nLater = nNow + 10 * 86400;
    SetMockTime(nLater);
    ASSERT_FALSE(IsInitialBlockDownload());
    a.Send();
    EXPECT_TRUE(queued(a));
    EXPECT_TRUE(queued(b));
    a->vAddrToSend.clear();
    b->vAddrToSend.clear();
    a->setAddrKnown.insert(known);

    // Within the day nothing more; a day later again, and what the peers were
    // known to have is forgotten.
    SetMockTime(nLater + 86400);
    b.Send();
    EXPECT_FALSE(queued(a));
    EXPECT_EQ(a->setAddrKnown.count(known), 1u);
    SetMockTime(nLater + 86401);
    b.Send();
    EXPECT_TRUE(queued(a));
    EXPECT_TRUE(queued(b));
    EXPECT_EQ(a->setAddrKnown.count(known), 0u);

    LOCK(cs_mapLocalHost);
    mapLocalHost.erase(addrOwn);
}

// The message thread picks one trickle peer per pass at random: transactions
// held back for the others reach every peer within a few passes.
TEST_F(SendTest, TrickleReachesEveryPeerWithinAFewPasses)
{
    std::vector<std::unique_ptr<MsgPeer>> vPeers;
    std::vector<CInv> vTxInv;
    for (uint64_t i = 0; i < 40; i++) vTxInv.push_back(CInv(MSG_TX, uint256(300'000 + i)));
    for (int i = 0; i < 3; i++) {
        vPeers.push_back(std::make_unique<MsgPeer>(("192.0.2." + std::to_string(20 + i)).c_str()));
        MsgPeer& peer = *vPeers.back();
        peer.Handshaken();
        peer->nPingNonceSent = 1;
        for (const CInv& inv : vTxInv) peer->PushInventory(inv);
    }
    const auto waiting = [&] {
        size_t n = 0;
        for (auto& p : vPeers) {
            LOCK((*p)->cs_inventory);
            n += (*p)->vInventoryToSend.size();
        }
        return n;
    };

    RegisterNodeSignals(GetNodeSignals());
    boost::thread thread(&ThreadMessageHandler);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waiting() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    thread.interrupt();
    thread.join();
    UnregisterNodeSignals(GetNodeSignals());

    EXPECT_EQ(waiting(), 0u);
    for (auto& p : vPeers) {
        std::set<CInv> setSent;
        for (const SentMessage& msg : p->Sent()) {
            if (msg.command != "inv")
                continue;
            std::vector<CInv> v;
            msg.Stream() >> v;
            setSent.insert(v.begin(), v.end());
        }
        EXPECT_EQ(setSent, std::set<CInv>(vTxInv.begin(), vTxInv.end())) << (*p)->addrName;
    }
}
