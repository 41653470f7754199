// Block processing and acceptance on real chains: the rules in their order with
// their points, relay to peers, the synchronized-checkpoint time rule, the
// duplicate-stake rules, signature normalisation, and orphan blocks parked and
// then connected as a chain.
#include "chain/blockaccept.h"

#include "chain/block.h"
#include "chain/blockcheck.h"
#include "chain/blockfile.h"
#include "chain/chainconnect.h"
#include "chain/chainstate.h"
#include "chain/checkpoints.h"
#include "chain/orphanblocks.h"
#include "chain/syncpoints.h"
#include "chain/targets.h"
#include "common/chain/chain_fixture.h"
#include "common/logcapture.h"
#include "common/peers.h"
#include "net/node.h"
#include "net/protocol.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/shutdown.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

bool Queued(const CNode& node, const uint256& hash)
{
    const std::vector<CInv>& v = node.vInventoryToSend;
    return std::find(v.begin(), v.end(), CInv(MSG_BLOCK, hash)) != v.end();
}

constexpr uint32_t SPACING = 120;

} // namespace

// A fresh chain per test. Block index entries the node makes while a test runs
// (those the fixture did not make), parked orphans, the stake set and the
// checkpoint globals are cleared afterwards.
class Acceptance : public ::testing::Test
{
protected:
    std::unique_ptr<ChainFixture> fixture;
    std::set<const CBlockIndex*> setFixtureEntries;

    void SetUp() override
    {
        fixture = std::make_unique<ChainFixture>();
        BuildChain();
        setFixtureEntries = IndexEntries();
        LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = pindexGenesisBlock->GetBlockHash();
    }

    // The chain every test starts from: the genesis block and four more.
    virtual void BuildChain() { fixture->ExtendWork(4, SPACING); }

    void TearDown() override
    {
        ForgetAcceptedBlocks(setFixtureEntries);
        fixture.reset();
    }

    CBlockIndex* Tip()
    {
        LOCK(cs_main);
        return pindexBest;
    }

    CBlockIndex* Indexed(const uint256& hash)
    {
        LOCK(cs_main);
        BlockMap::iterator mi = mapBlockIndex.find(hash);
        return mi == mapBlockIndex.end() ? nullptr : mi->second;
    }

    // A mined proof-of-work block at nHeight on hashPrev (which need not be
    // indexed), at nTime, whose coinbase pays the reward to a new key.
    CBlock WorkBlock(const uint256& hashPrev, int nHeight, uint32_t nTime,
                     unsigned int nBits = ChainFixture::POW_LIMIT_BITS)
    {
        CBlock block;
        block.hashPrevBlock = hashPrev;
        block.nTime = nTime;
        block.nBits = nBits;
        block.vtx.push_back(ChainFixture::MakeCoinBase(nHeight, nTime, ChainFixture::PayToKey(fixture->NewKey()),
                                                       ChainFixture::POW_REWARD));
        block.hashMerkleRoot = block.BuildMerkleTree();
        ChainFixture::Mine(block);
        return block;
    }

    // A proof-of-work block on an indexed entry, with the target it requires.
    CBlock WorkBlockOn(const CBlockIndex* pindexPrev, uint32_t nTime)
    {
        LOCK(cs_main);
        return WorkBlock(pindexPrev->GetBlockHash(), pindexPrev->nHeight + 1, nTime,
                         GetNextTargetRequired(pindexPrev, false));
    }

    struct Outcome {
        bool fOk;
        int nDoS;
        std::string log;
    };

    // Processes the block itself, so that a test can see what processing did to it.
    static Outcome ProcessInPlace(CBlock& block, CNode* pfrom = nullptr)
    {
        Outcome o{false, 0, ""};
        o.log = Logged([&] {
            LOCK(cs_main);
            o.fOk = ProcessBlock(pfrom, &block);
        });
        o.nDoS = block.nDoS;
        return o;
    }
    static Outcome Process(const CBlock& blockIn, CNode* pfrom = nullptr)
    {
        CBlock block = blockIn;
        return ProcessInPlace(block, pfrom);
    }
};

// ---------------------------------------------------------------------------
// Acceptance of proof-of-work blocks

TEST_F(Acceptance, NewTipAcceptedOnceAndRelayed)
{
    // Relay goes to peers not more than 2,000 blocks behind the new tip, and to
    // peers without a starting height while the tip is above the last hard
    // checkpoint (height 0 on the test network).
    const int nNewHeight = Tip()->nHeight + 1;
    // A height at the bottom of int, as a peer may announce it, is far
    // behind, not far ahead.
    CNode peerUnknown(INVALID_SOCKET, PeerAt("8.8.4.4")), peerNear(INVALID_SOCKET, PeerAt("8.8.4.5")),
        peerFar(INVALID_SOCKET, PeerAt("8.8.4.6")), peerLowest(INVALID_SOCKET, PeerAt("8.8.4.7"));
    peerNear.nStartingHeight = nNewHeight + 1'999;
    peerFar.nStartingHeight = nNewHeight + 2'000;
    peerLowest.nStartingHeight = std::numeric_limits<int>::min();
    {
        LOCK(cs_vNodes);
        vNodes = {&peerUnknown, &peerNear, &peerFar, &peerLowest};
    }

    const CBlock block = WorkBlockOn(Tip(), Tip()->nTime + SPACING);
    const uint256 hash = block.GetHash();
    const Outcome o = Process(block);
    EXPECT_TRUE(o.fOk);
    EXPECT_EQ(o.nDoS, 0);
    EXPECT_TRUE(Contains(o.log, "ProcessBlock: ACCEPTED")) << o.log;
    ASSERT_NE(Indexed(hash), nullptr);
    EXPECT_EQ(Tip(), Indexed(hash));
    EXPECT_EQ(Tip()->nHeight, nNewHeight);
    EXPECT_TRUE(Queued(peerUnknown, hash));
    EXPECT_TRUE(Queued(peerNear, hash));
    EXPECT_FALSE(Queued(peerFar, hash));
    EXPECT_TRUE(Queued(peerLowest, hash));

    // Known blocks are refused without points, by ProcessBlock and by AcceptBlock.
    const Outcome again = Process(block);
    EXPECT_FALSE(again.fOk);
    EXPECT_EQ(again.nDoS, 0);
    EXPECT_TRUE(Contains(again.log, strprintf("ERROR: ProcessBlock() : already have block %d %s", nNewHeight,
                                             hash.ToString())))
        << again.log;
    {
        CBlock copy = block;
        std::string log = Logged([&] {
            LOCK(cs_main);
            EXPECT_FALSE(copy.AcceptBlock());
        });
        EXPECT_TRUE(Contains(log, "ERROR: AcceptBlock() : block already in mapBlockIndex")) << log;
        EXPECT_EQ(copy.nDoS, 0);
    }

    // A side block of equal trust is indexed but does not become the tip, and
    // is not relayed.
    const CBlock side = WorkBlockOn(Tip()->pprev, Tip()->nTime + 1);
    const Outcome s = Process(side);
    EXPECT_TRUE(s.fOk);
    EXPECT_NE(Indexed(side.GetHash()), nullptr);
    EXPECT_EQ(Tip(), Indexed(hash));
    EXPECT_FALSE(Queued(peerUnknown, side.GetHash()));
    EXPECT_FALSE(Queued(peerNear, side.GetHash()));

    LOCK(cs_vNodes);
    vNodes.clear();
}

TEST_F(Acceptance, AcceptBlockWithoutKnownPredecessor)
{
    // Only ProcessBlock keeps such blocks from AcceptBlock; called directly it
    // refuses them with 10 points.
    CBlock block = WorkBlock(uint256(424242), 7, Tip()->nTime + SPACING);
    std::string log = Logged([&] {
        LOCK(cs_main);
        EXPECT_FALSE(block.AcceptBlock());
    });
    EXPECT_TRUE(Contains(log, "ERROR: AcceptBlock() : prev block not found")) << log;
    EXPECT_EQ(block.nDoS, 10);
}

// Each case changes a block on the tip; the first rule it breaks must be the
// one reported, with its points, and the tip must stay. Cases that pass become
// the new tip, so later cases build on them.
TEST_F(Acceptance, RulesInOrderWithTheirPoints)
{
    struct Case {
        const char* name;
        std::function<void(CBlock&, const CBlockIndex*)> mutate;
        std::string error;  // empty: accepted
        int nDoS;
    };
    const auto nonFinal = [](CBlock& b, const CBlockIndex* pindexPrev) {
        CTransaction tx;
        tx.nTime = b.nTime;
        tx.vin.push_back(CTxIn(COutPoint(uint256(777), 0), CScript(), 0));
        tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
        tx.nLockTime = pindexPrev->nHeight + 1;  // not below the new height
        b.vtx.push_back(tx);
    };
    const auto coinbaseTime = [](int64_t nBefore) {
        return [nBefore](CBlock& b, const CBlockIndex*) { b.vtx[0].nTime = static_cast<uint32_t>(b.nTime - nBefore); };
    };
    const auto wrongHeight = [](CBlock& b, const CBlockIndex* pindexPrev) {
        b.vtx[0].vin[0].scriptSig = CScript() << static_cast<int64_t>(pindexPrev->nHeight + 2) << OP_0;
    };
    const auto medianTime = [](int64_t nAfter) {
        return [nAfter](CBlock& b, const CBlockIndex* pindexPrev) {
            b.nTime = static_cast<uint32_t>(pindexPrev->GetMedianTimePast() + nAfter);
            b.vtx[0].nTime = b.nTime;
        };
    };
    const unsigned int nHarderBits = ChainFixture::POW_LIMIT_BITS - 1;
    const auto harderBits = [nHarderBits](CBlock& b, const CBlockIndex*) { b.nBits = nHarderBits; };
    const std::string strIncorrectBits =
        strprintf("AcceptBlock() : incorrect proof-of-work, nBits: %d, Target: %d", nHarderBits,
                  ChainFixture::POW_LIMIT_BITS);

    const Case cases[] = {
        {"bad merkle root", [](CBlock& b, const CBlockIndex*) { b.hashMerkleRoot = 1; },
         "ProcessBlock() : CheckBlock FAILED", 100},
        {"version 5", [](CBlock& b, const CBlockIndex*) { b.nVersion = 5; },
         "AcceptBlock() : reject unknown block version 5", 100},
        {"version 5 and early coinbase",
         [&](CBlock& b, const CBlockIndex* p) {
             b.nVersion = 5;
             coinbaseTime(7'201)(b, p);
         },
         "AcceptBlock() : reject unknown block version 5", 100},
        {"coinbase 7,201 s before the block", coinbaseTime(7'201), "AcceptBlock() : coinbase timestamp is too early", 50},
        {"coinbase 7,200 s before the block", coinbaseTime(7'200), "", 0},
        {"harder target", harderBits, strIncorrectBits, 100},
        {"harder target and early time",
         [&](CBlock& b, const CBlockIndex* p) {
             medianTime(0)(b, p);
             harderBits(b, p);
         },
         strIncorrectBits, 100},
        {"time at the median time past", medianTime(0), "AcceptBlock() : block's timestamp is too early", 0},
        {"time a second after the median time past", medianTime(1), "", 0},
        {"non-final transaction", nonFinal, "AcceptBlock() : contains a non-final transaction", 10},
        {"non-final transaction and wrong height",
         [&](CBlock& b, const CBlockIndex* p) {
             wrongHeight(b, p);
             nonFinal(b, p);
         },
         "AcceptBlock() : contains a non-final transaction", 10},
        {"coinbase pushes the wrong height", wrongHeight, "AcceptBlock() : block height mismatch in coinbase", 100},
        {"coinbase pays the reward plus one", [](CBlock& b, const CBlockIndex*) { b.vtx[0].vout[0].nValue++; },
         strprintf("ConnectBlock() : coinbase reward exceeded (actual=%d vs calculated=%d)",
                   ChainFixture::POW_REWARD + 1, ChainFixture::POW_REWARD),
         50},
        {"coinbase pays the reward exactly", [](CBlock&, const CBlockIndex*) {}, "", 0},
    };
    for (const Case& c : cases) {
        CBlockIndex* pindexPrev = Tip();
        CBlock block = WorkBlockOn(pindexPrev, pindexPrev->nTime + SPACING);
        c.mutate(block, pindexPrev);
        if (c.name != std::string("bad merkle root"))
            block.hashMerkleRoot = block.BuildMerkleTree();
        ChainFixture::Mine(block);
        const Outcome o = Process(block);
        EXPECT_EQ(o.fOk, c.error.empty()) << c.name;
        EXPECT_EQ(o.nDoS, c.nDoS) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(Tip(), Indexed(block.GetHash())) << c.name;
        } else {
            EXPECT_TRUE(Contains(o.log, "ERROR: " + c.error)) << c.name << "\n" << o.log;
            EXPECT_EQ(Tip(), pindexPrev) << c.name;
        }
    }
}

TEST_F(Acceptance, CoinbaseHeightPush)
{
    // Heights 1 to 16 are the single opcodes OP_1 to OP_16; from 17 on a push
    // of the number's bytes, here 01 11. The push need only begin the script.
    struct Case {
        int nHeight;
        std::vector<unsigned char> script;
        bool fOk;
    };
    const Case cases[] = {
        {5, {0x01, 0x05, 0x00}, false},  // a push of 5 rather than OP_5
        {5, {0x54, 0x00}, false},        // OP_4
        {5, {0x00, 0x55}, false},        // OP_5, but not first
        {5, {0x55, 0x00}, true},
        {17, {0x01, 0x12, 0x00}, false},
        {17, {0x02, 0x11, 0x00}, false},  // a two-byte push starting with 17
        {17, {0x01, 0x11}, true},         // the push alone
    };
    for (const Case& c : cases) {
        while (Tip()->nHeight + 1 < c.nHeight) {
            const Outcome o = Process(WorkBlockOn(Tip(), Tip()->nTime + SPACING));
            ASSERT_TRUE(o.fOk) << o.log;
        }
        ASSERT_EQ(Tip()->nHeight + 1, c.nHeight);
        CBlock block = WorkBlockOn(Tip(), Tip()->nTime + SPACING);
        block.vtx[0].vin[0].scriptSig = CScript(c.script.data(), c.script.data() + c.script.size());
        block.hashMerkleRoot = block.BuildMerkleTree();
        ChainFixture::Mine(block);
        const Outcome o = Process(block);
        EXPECT_EQ(o.fOk, c.fOk) << c.nHeight << " " << HexStr(c.script);
        EXPECT_EQ(o.nDoS, c.fOk ? 0 : 100) << c.nHeight << " " << HexStr(c.script);
        if (!c.fOk) {
            EXPECT_TRUE(Contains(o.log, "ERROR: AcceptBlock() : block height mismatch in coinbase")) << o.log;
        }
    }
}

TEST_F(Acceptance, EarlierThanPredecessorByMoreThanTheDrift)
{
    // A tip far ahead of the blocks before it: a new block may lie up to 7,200 s
    // before it (and after the median time past).
    fixture.reset();
    setFixtureEntries.clear();
    fixture = std::make_unique<ChainFixture>();
    fixture->ExtendWork(4, SPACING);
    fixture->ExtendWork(1, 9'000);
    {
        LOCK(cs_main);
        for (const auto& entry : mapBlockIndex) setFixtureEntries.insert(entry.second);
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = pindexGenesisBlock->GetBlockHash();
    }
    CBlockIndex* pindexTip = Tip();
    ASSERT_LT(pindexTip->GetMedianTimePast() + 7'201, pindexTip->GetBlockTime());

    const Outcome early = Process(WorkBlockOn(pindexTip, pindexTip->nTime - 7'201));
    EXPECT_FALSE(early.fOk);
    EXPECT_EQ(early.nDoS, 0);
    EXPECT_TRUE(Contains(early.log, "ERROR: AcceptBlock() : block's timestamp is too early")) << early.log;

    const Outcome edge = Process(WorkBlockOn(pindexTip, pindexTip->nTime - 7'200));
    EXPECT_TRUE(edge.fOk) << edge.log;
}

TEST_F(Acceptance, CheckpointAndStorageFailures)
{
    CBlockIndex* pindexTip = Tip();
    const int nHeight = pindexTip->nHeight + 1;
    CBlock block = WorkBlockOn(pindexTip, pindexTip->nTime + SPACING);

    // A hard checkpoint at the height with another hash.
    Checkpoints::InstallCheckpointsForTests(CChainParams::TESTNET,
                                            {{0, pindexGenesisBlock->GetBlockHash()}, {nHeight, uint256(1)}});
    const Outcome hardened = Process(block);
    Checkpoints::RestoreCheckpointsForTests();
    EXPECT_FALSE(hardened.fOk);
    EXPECT_EQ(hardened.nDoS, 100);
    EXPECT_TRUE(Contains(hardened.log, strprintf("ERROR: AcceptBlock() : rejected by hardened checkpoint lock-in at %d",
                                                nHeight)))
        << hardened.log;

    // No disk space: refused without points, and the node is asked to stop.
    SetFreeDiskSpaceSourceForTests([](const boost::filesystem::path&) { return uint64_t(0); });
    const Outcome disk = Process(block);
    SetFreeDiskSpaceSourceForTests(nullptr);
    EXPECT_FALSE(disk.fOk);
    EXPECT_EQ(disk.nDoS, 0);
    EXPECT_TRUE(Contains(disk.log, "ERROR: AcceptBlock() : out of disk space")) << disk.log;
    EXPECT_TRUE(fRequestShutdown.load());
    fRequestShutdown = false;
    EXPECT_EQ(Indexed(block.GetHash()), nullptr);

    // The index database refuses the new entry's record.
    SetChainCommitFailureForTests([] { return true; });
    const Outcome commit = Process(block);
    SetChainCommitFailureForTests(nullptr);
    EXPECT_FALSE(commit.fOk);
    EXPECT_EQ(commit.nDoS, 0);
    EXPECT_TRUE(Contains(commit.log, "ERROR: AcceptBlock() : AddToBlockIndex failed")) << commit.log;
    EXPECT_EQ(Tip(), pindexTip);
}

TEST_F(Acceptance, WorkBlockSignatureClearedBeforeTheChecks)
{
    CBlock block = WorkBlockOn(Tip(), Tip()->nTime + SPACING);
    block.vchBlockSig = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
    {
        CBlock copy = block;
        const std::string log = Logged([&] { EXPECT_FALSE(copy.CheckBlock()); });
        EXPECT_EQ(copy.nDoS, 100);
    }
    const Outcome o = ProcessInPlace(block);
    EXPECT_TRUE(o.fOk) << o.log;
    EXPECT_TRUE(block.vchBlockSig.empty());
    EXPECT_EQ(Tip(), Indexed(block.GetHash()));
}

TEST_F(Acceptance, SideBlockBeforeTheSyncCheckpoint)
{
    CBlockIndex* pindexTip = Tip();
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = pindexTip->GetBlockHash();
    }
    CNode peer(INVALID_SOCKET, PeerAt("8.8.4.4"));  // routable, so that misbehaviour points count
    peer.nStartingHeight = pindexTip->nHeight;
    const std::string strError = "ERROR: ProcessBlock() : block with timestamp before last checkpoint";

    // 601 s before the checkpoint, off the tip: refused, and the peer gets one point.
    const CBlock tooEarly = WorkBlockOn(pindexTip->pprev, pindexTip->nTime - 601);
    const Outcome o = Process(tooEarly, &peer);
    EXPECT_FALSE(o.fOk);
    EXPECT_EQ(o.nDoS, 0);
    EXPECT_TRUE(Contains(o.log, strError)) << o.log;
    EXPECT_EQ(peer.nMisbehavior, 1);

    // 600 s before it passes this rule; so does a block the pending checkpoint waits for.
    const Outcome edge = Process(WorkBlockOn(pindexTip->pprev, pindexTip->nTime - 600), &peer);
    EXPECT_FALSE(Contains(edge.log, strError)) << edge.log;
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashPendingCheckpoint = tooEarly.GetHash();
    }
    const Outcome wanted = Process(tooEarly, &peer);
    EXPECT_FALSE(Contains(wanted.log, strError)) << wanted.log;
    EXPECT_EQ(peer.nMisbehavior, 1);
}

// ---------------------------------------------------------------------------
// Orphan blocks

TEST_F(Acceptance, OrphansParkedWhateverTheSourceThenConnectedAsAChain)
{
    CBlockIndex* pindexTip = Tip();
    const int nHeight = pindexTip->nHeight;
    const CBlock a = WorkBlockOn(pindexTip, pindexTip->nTime + SPACING);
    const CBlock b = WorkBlock(a.GetHash(), nHeight + 2, a.nTime + SPACING);
    const CBlock c = WorkBlock(b.GetHash(), nHeight + 3, b.nTime + SPACING);

    // From no peer (a block file, the RPC interface): parked all the same.
    const Outcome oc = Process(c);
    EXPECT_TRUE(oc.fOk);
    EXPECT_TRUE(Contains(oc.log, strprintf("ProcessBlock: ORPHAN BLOCK 0, prev=%s", b.GetHash().ToString()))) << oc.log;
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanBlocks.size(), 1u);
        EXPECT_EQ(mapOrphanBlocks.count(c.GetHash()), 1u);
    }
    EXPECT_EQ(Indexed(c.GetHash()), nullptr);
    const Outcome again = Process(c);
    EXPECT_FALSE(again.fOk);
    EXPECT_TRUE(Contains(again.log, "ERROR: ProcessBlock() : already have block (orphan) " + c.GetHash().ToString()))
        << again.log;

    // From a peer: parked, and the peer is asked for the gap and for the
    // missing block itself.
    CNode peer(INVALID_SOCKET, PeerAt("8.8.4.4"));
    peer.nStartingHeight = nHeight;
    const size_t nSentBefore = peer.vSendMsg.size();
    const Outcome ob = Process(b, &peer);
    EXPECT_TRUE(ob.fOk);
    EXPECT_TRUE(Contains(ob.log, strprintf("ProcessBlock: ORPHAN BLOCK 1, prev=%s", a.GetHash().ToString()))) << ob.log;
    {
        LOCK(cs_main);
        EXPECT_EQ(mapOrphanBlocks.size(), 2u);
        EXPECT_EQ(GetOrphanRoot(c.GetHash()), b.GetHash());
        EXPECT_EQ(peer.pindexLastGetBlocksBegin, pindexTip);
        EXPECT_EQ(peer.hashLastGetBlocksEnd, b.GetHash());
    }
    EXPECT_EQ(peer.vSendMsg.size(), nSentBefore + 1);  // the "getblocks"
    bool fAsked = false;
    for (const auto& entry : peer.mapAskFor) fAsked |= entry.second == CInv(MSG_BLOCK, a.GetHash());
    EXPECT_TRUE(fAsked);

    // The missing block arrives: all three are connected in turn.
    const Outcome oa = Process(a);
    EXPECT_TRUE(oa.fOk) << oa.log;
    EXPECT_EQ(oa.nDoS, 0);
    {
        LOCK(cs_main);
        EXPECT_TRUE(mapOrphanBlocks.empty());
        EXPECT_TRUE(mapOrphanBlocksByPrev.empty());
    }
    ASSERT_NE(Indexed(c.GetHash()), nullptr);
    EXPECT_EQ(Tip(), Indexed(c.GetHash()));
    EXPECT_EQ(Tip()->nHeight, nHeight + 3);
    EXPECT_EQ(Tip()->pprev, Indexed(b.GetHash()));
    EXPECT_EQ(Tip()->pprev->pprev, Indexed(a.GetHash()));
    EXPECT_EQ(Indexed(a.GetHash())->pnext, Indexed(b.GetHash()));
}

TEST_F(Acceptance, FailingOrphanDroppedWithoutPoints)
{
    CBlockIndex* pindexTip = Tip();
    const CBlock a = WorkBlockOn(pindexTip, pindexTip->nTime + SPACING);
    // Its own proof of work holds, but its target is not the one required.
    CBlock b = WorkBlock(a.GetHash(), pindexTip->nHeight + 2, a.nTime + SPACING);
    b.nBits = ChainFixture::POW_LIMIT_BITS - 1;
    ChainFixture::Mine(b);
    ASSERT_TRUE(Process(b).fOk);

    const Outcome oa = Process(a);
    EXPECT_TRUE(oa.fOk);
    EXPECT_EQ(oa.nDoS, 0);
    EXPECT_TRUE(Contains(oa.log, strprintf("ERROR: AcceptBlock() : incorrect proof-of-work, nBits: %d, Target: %d",
                                          b.nBits, ChainFixture::POW_LIMIT_BITS)))
        << oa.log;
    EXPECT_EQ(Tip(), Indexed(a.GetHash()));
    EXPECT_EQ(Indexed(b.GetHash()), nullptr);
    LOCK(cs_main);
    EXPECT_TRUE(mapOrphanBlocks.empty());
}

TEST_F(Acceptance, OrphanLimitFromTheOption)
{
    // With "-maxorphanblocks" 0 one orphan stays; the next evicts it.
    mapArgs["-maxorphanblocks"] = "0";
    const CBlock first = WorkBlock(uint256(1001), 9, Tip()->nTime + SPACING);
    const CBlock second = WorkBlock(uint256(1002), 9, Tip()->nTime + SPACING);
    EXPECT_TRUE(Process(first).fOk);
    EXPECT_TRUE(Process(second).fOk);
    mapArgs.erase("-maxorphanblocks");
    LOCK(cs_main);
    EXPECT_EQ(mapOrphanBlocks.size(), 1u);
    EXPECT_EQ(mapOrphanBlocks.count(second.GetHash()), 1u);
}

// ---------------------------------------------------------------------------
// Proof-of-stake blocks

// A chain with a coin old enough to stake and a valid proof-of-stake block on
// its tip (not yet processed).
class StakeAcceptance : public Acceptance
{
protected:
    static constexpr int64_t STAKE_VALUE = 1'000'000 * COIN;  // a kernel in about every other second
    static constexpr uint32_t STAKE_SPACING = 21'600;         // one block per modifier interval

    CKey keyStake;
    COutPoint prevoutStake;
    CBlock blockStake;

    void BuildChain() override
    {
        const CKey key1 = fixture->NewKey();
        keyStake = fixture->NewKey();
        prevoutStake = fixture->AddAgedStakeCoin(key1, keyStake, STAKE_VALUE, STAKE_SPACING);
        FixtureStakeWallet wallet(fixture->KeyStore());
        wallet.AddCoin(prevoutStake);
        const uint32_t nTimeTip = fixture->Tip()->nTime;
        ASSERT_TRUE(fixture->MakeProofOfStakeBlock(wallet, nTimeTip + 2'000, 1'999, blockStake));
        ASSERT_TRUE(blockStake.IsProofOfStake());
        SetMockTime(nTimeTip + 2'000);
    }

    // After a change: the merkle root rebuilt and the block signed again.
    void Reseal(CBlock& block)
    {
        block.hashMerkleRoot = block.BuildMerkleTree();
        ASSERT_TRUE(keyStake.Sign(block.GetHash(), block.vchBlockSig));
    }

    // The same stake in another block: another nonce, signed again.
    CBlock SameStake(unsigned int nNonceOffset, const uint256& hashPrev)
    {
        CBlock block = blockStake;
        block.hashPrevBlock = hashPrev;
        block.nNonce += nNonceOffset;
        Reseal(block);
        return block;
    }

    std::string Duplicate(const CBlock& block, const char* pszWhat)
    {
        const std::pair<COutPoint, unsigned int> stake = block.GetProofOfStake();
        return strprintf("ERROR: ProcessBlock() : duplicate proof-of-stake (%s, %d) for %s %s",
                         stake.first.ToString(), stake.second, pszWhat, block.GetHash().ToString());
    }
};

TEST_F(StakeAcceptance, StakeRulesOfAcceptance)
{
    CBlockIndex* pindexTip = Tip();
    struct Case {
        const char* name;
        std::function<void(CBlock&)> mutate;
        std::string error;
        int nDoS;
    };
    const CTransaction& txCoinStake = blockStake.vtx[1];
    const Case cases[] = {
        {"block a second after its coin stake", [](CBlock& b) { b.nTime++; },
         strprintf("AcceptBlock() : coinstake timestamp violation nTimeBlock=%d nTimeTx=%u",
                   int64_t(txCoinStake.nTime) + 1, txCoinStake.nTime),
         50},
        {"proof-of-work target", [](CBlock& b) { b.nBits = ChainFixture::POW_LIMIT_BITS; },
         strprintf("AcceptBlock() : incorrect proof-of-stake, nBits: %d, Target: %d", ChainFixture::POW_LIMIT_BITS,
                   blockStake.nBits),
         100},
        // The coin stake's points become the block's (messages checked below:
        // they name the block's hash).
        {"stake on an unknown output", [](CBlock& b) { b.vtx[1].vin[0].prevout.hash = 12345; }, "", 1},
        {"coin stake signed by another key",
         [this](CBlock& b) {
             CTransaction txPrev;
             {
                 LOCK(cs_main);
                 ASSERT_TRUE(txPrev.ReadFromDisk(fixture->TxDB(), b.vtx[1].vin[0].prevout));
             }
             CBasicKeyStore other;
             CKey key;
             key.MakeNewKey(true);
             other.AddKey(key);
             CTransaction& tx = b.vtx[1];
             tx.vin[0].scriptSig = CScript();
             const uint256 hashSig = SignatureHash(txPrev.vout[tx.vin[0].prevout.n].scriptPubKey, tx, 0, HASHTYPE_ALL);
             std::vector<unsigned char> vchSig;
             ASSERT_TRUE(key.Sign(hashSig, vchSig));
             vchSig.push_back(static_cast<unsigned char>(HASHTYPE_ALL));
             tx.vin[0].scriptSig << vchSig;
         },
         "", 100},
    };
    for (const Case& c : cases) {
        CBlock block = blockStake;
        c.mutate(block);
        Reseal(block);
        const Outcome o = Process(block);
        EXPECT_FALSE(o.fOk) << c.name;
        EXPECT_EQ(o.nDoS, c.nDoS) << c.name;
        const std::string error = c.error.empty()
                                      ? "AcceptBlock() : check proof-of-stake failed for block " + block.GetHash().ToString()
                                      : c.error;
        EXPECT_TRUE(Contains(o.log, "ERROR: " + error)) << c.name << "\n" << o.log;
        EXPECT_EQ(Tip(), pindexTip) << c.name;
    }

    // A signature that does not decode is left as it is, with a warning, and fails the checks.
    CBlock garbled = blockStake;
    garbled.vchBlockSig = {0x01, 0x02, 0x03};
    const Outcome g = Process(garbled);
    EXPECT_FALSE(g.fOk);
    EXPECT_EQ(g.nDoS, 100);
    EXPECT_NE(g.log.find("WARNING: ProcessBlock() : ReserealizeBlockSignature FAILED\n"), std::string::npos) << g.log;
    EXPECT_TRUE(Contains(g.log, "ERROR: CheckBlock() : bad proof-of-stake block signature")) << g.log;

    // A signature with a byte after its encoding fails the signature rule by
    // itself, but block processing re-encodes it first.
    CBlock padded = blockStake;
    padded.vchBlockSig.push_back(0x00);
    {
        CBlock copy = padded;
        const std::string log = Logged([&] { EXPECT_FALSE(copy.CheckBlock()); });
    }
    const Outcome p = ProcessInPlace(padded);
    EXPECT_TRUE(p.fOk) << p.log;
    EXPECT_EQ(padded.vchBlockSig, blockStake.vchBlockSig);
    ASSERT_EQ(Tip(), Indexed(blockStake.GetHash()));
    EXPECT_TRUE(Tip()->IsProofOfStake());
    LOCK(cs_main);
    EXPECT_EQ(setStakeSeen.count(blockStake.GetProofOfStake()), 1u);
}

TEST_F(StakeAcceptance, IndexedStakeUsedAgain)
{
    const uint256 hashPrev = blockStake.hashPrevBlock;
    ASSERT_TRUE(Process(blockStake).fOk);

    // Another block on the same stake is refused before any check, without points.
    const CBlock dup = SameStake(1, hashPrev);
    const Outcome o = Process(dup);
    EXPECT_FALSE(o.fOk);
    EXPECT_EQ(o.nDoS, 0);
    EXPECT_TRUE(Contains(o.log, Duplicate(dup, "block"))) << o.log;
    EXPECT_EQ(Indexed(dup.GetHash()), nullptr);

    // Unless a parked block builds on it...
    const CBlock dupAwaited = SameStake(2, hashPrev);
    const CBlock child = WorkBlock(dupAwaited.GetHash(), Tip()->nHeight + 1, dupAwaited.nTime + SPACING);
    ASSERT_TRUE(Process(child).fOk);
    const Outcome awaited = Process(dupAwaited);
    EXPECT_FALSE(Contains(awaited.log, Duplicate(dupAwaited, "block"))) << awaited.log;
    EXPECT_NE(Indexed(dupAwaited.GetHash()), nullptr) << awaited.log;

    // ...or the pending checkpoint wants it.
    const CBlock dupWanted = SameStake(3, hashPrev);
    {
        LOCK(cs_main);
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashPendingCheckpoint = dupWanted.GetHash();
    }
    const Outcome wanted = Process(dupWanted);
    EXPECT_FALSE(Contains(wanted.log, Duplicate(dupWanted, "block"))) << wanted.log;
    EXPECT_NE(Indexed(dupWanted.GetHash()), nullptr) << wanted.log;
}

TEST_F(StakeAcceptance, ParkedStakeUsedAgain)
{
    // Two orphans on the same stake: the second is refused.
    const CBlock first = SameStake(1, uint256(5005));
    const CBlock second = SameStake(2, uint256(5006));
    EXPECT_TRUE(Process(first).fOk);
    const Outcome o = Process(second);
    EXPECT_FALSE(o.fOk);
    EXPECT_EQ(o.nDoS, 0);
    EXPECT_TRUE(Contains(o.log, Duplicate(second, "orphan block"))) << o.log;

    // One that a parked block builds on is parked as well.
    const CBlock third = SameStake(3, uint256(5007));
    EXPECT_TRUE(Process(WorkBlock(third.GetHash(), 50, third.nTime + SPACING)).fOk);
    EXPECT_TRUE(Process(third).fOk);
    LOCK(cs_main);
    EXPECT_EQ(mapOrphanBlocks.count(first.GetHash()), 1u);
    EXPECT_EQ(mapOrphanBlocks.count(second.GetHash()), 0u);
    EXPECT_EQ(mapOrphanBlocks.count(third.GetHash()), 1u);
}
