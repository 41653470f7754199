// The orphan-block store: parking, eviction at the limit, and the orphan chain's root.
#include "chain/orphanblocks.h"

#include "chain/block.h"
#include "chain/chainstate.h"
#include "util/args.h"
#include "util/random.h"
#include "util/serialize.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// A proof-of-work block on hashPrev, or a proof-of-stake block staking
// (hashPrev, nStake) when nStake is not 0; nNonce tells blocks apart.
CBlock MakeBlock(const uint256& hashPrev, uint32_t nNonce, uint32_t nStake = 0)
{
    CBlock block;
    block.hashPrevBlock = hashPrev;
    block.nTime = 1'600'000'000;
    block.nNonce = nNonce;
    CTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vout.resize(1);
    coinbase.vout[0].nValue = 1;
    block.vtx.push_back(coinbase);
    if (nStake != 0) {
        CTransaction coinstake;
        coinstake.nTime = 1'600'000'000 + nStake;
        coinstake.vin.emplace_back();
        coinstake.vin[0].prevout = COutPoint(hashPrev, nStake);
        coinstake.vout.resize(2);
        coinstake.vout[0].SetEmpty();
        coinstake.vout[1].nValue = 5;
        block.vtx.push_back(coinstake);
    }
    block.hashMerkleRoot = block.BuildMerkleTree();
    return block;
}

class OrphanBlocksTest : public ::testing::Test
{
protected:
    // The store is guarded by cs_main; each test holds it throughout.
    CMutexLock lockMain{cs_main, "cs_main", __FILE__, __LINE__};

    void SetUp() override
    {
        mapArgs.clear();
        SeedInsecureRand(true);
    }
    void TearDown() override
    {
        while (!mapOrphanBlocks.empty())
            EraseOrphanBlock(mapOrphanBlocks.begin()->first);
        EXPECT_TRUE(mapOrphanBlocksByPrev.empty());
        EXPECT_TRUE(setStakeSeenOrphan.empty());
        mapArgs.clear();
    }

    // Both maps hold the same records, and the stake set the stakes of the
    // parked proof-of-stake blocks.
    static void ExpectConsistent()
    {
        ASSERT_EQ(mapOrphanBlocks.size(), mapOrphanBlocksByPrev.size());
        std::set<std::pair<COutPoint, unsigned int>> stakes;
        for (const auto& [hashPrev, pblockOrphan] : mapOrphanBlocksByPrev) {
            EXPECT_EQ(hashPrev, pblockOrphan->hashPrev);
            auto mi = mapOrphanBlocks.find(pblockOrphan->hashBlock);
            ASSERT_NE(mi, mapOrphanBlocks.end());
            EXPECT_EQ(mi->second, pblockOrphan);
            if (!pblockOrphan->stake.first.IsNull())
                stakes.insert(pblockOrphan->stake);
        }
        EXPECT_EQ(stakes, setStakeSeenOrphan);
    }

    // Parks a chain of n blocks on hashMissing; returns their hashes in order.
    static std::vector<uint256> ParkChain(const uint256& hashMissing, int n, uint32_t nNonceBase)
    {
        std::vector<uint256> hashes;
        uint256 hashPrev = hashMissing;
        for (int i = 0; i < n; i++) {
            const CBlock block = MakeBlock(hashPrev, nNonceBase + i);
            AddOrphanBlock(block);
            hashPrev = block.GetHash();
            hashes.push_back(hashPrev);
        }
        return hashes;
    }
};

} // namespace

TEST_F(OrphanBlocksTest, ParkingKeepsTheBlockAndItsStake)
{
    const uint256 hashMissing(0xdead);
    const CBlock pow = MakeBlock(hashMissing, 1);
    const CBlock pos = MakeBlock(hashMissing, 2, 7);
    ASSERT_TRUE(pos.IsProofOfStake());

    COrphanBlock* pPow = AddOrphanBlock(pow);
    COrphanBlock* pPos = AddOrphanBlock(pos);
    EXPECT_EQ(AddOrphanBlock(pos), pPos);  // parked once
    ExpectConsistent();
    EXPECT_EQ(mapOrphanBlocks.size(), 2u);
    EXPECT_EQ(mapOrphanBlocksByPrev.count(hashMissing), 2u);

    EXPECT_EQ(pPow->hashBlock, pow.GetHash());
    EXPECT_EQ(pPow->hashPrev, hashMissing);
    EXPECT_TRUE(pPow->stake.first.IsNull());
    EXPECT_EQ(pPow->stake.second, 0u);
    EXPECT_EQ(pPos->stake, pos.GetProofOfStake());
    EXPECT_EQ(setStakeSeenOrphan.count(pos.GetProofOfStake()), 1u);

    // The stored bytes are the whole block in its disk form.
    CBlock reread;
    CDataStream ss(pPos->vchBlock, SER_DISK, CLIENT_VERSION);
    ss >> reread;
    EXPECT_EQ(reread.GetHash(), pos.GetHash());
    ASSERT_EQ(reread.vtx.size(), 2u);
    EXPECT_EQ(reread.vtx[1].GetHash(), pos.vtx[1].GetHash());

    EraseOrphanBlock(pos.GetHash());
    EraseOrphanBlock(uint256(0x1234));  // not parked: nothing
    ExpectConsistent();
    EXPECT_EQ(mapOrphanBlocks.size(), 1u);
    EXPECT_TRUE(setStakeSeenOrphan.empty());
}

TEST_F(OrphanBlocksTest, RootAndWantedBlockOfAnOrphanChain)
{
    const uint256 hashMissing(0xbeef);
    const std::vector<uint256> chain = ParkChain(hashMissing, 3, 10);
    const std::vector<uint256> other = ParkChain(uint256(0xcafe), 1, 20);

    EXPECT_EQ(GetOrphanRoot(chain[2]), chain[0]);
    EXPECT_EQ(GetOrphanRoot(chain[1]), chain[0]);
    EXPECT_EQ(GetOrphanRoot(chain[0]), chain[0]);
    EXPECT_EQ(GetOrphanRoot(other[0]), other[0]);
    EXPECT_EQ(GetOrphanRoot(hashMissing), hashMissing);  // not parked: itself

    EXPECT_EQ(WantedByOrphan(mapOrphanBlocks[chain[2]]), hashMissing);
    EXPECT_EQ(WantedByOrphan(mapOrphanBlocks[chain[0]]), hashMissing);
    EXPECT_EQ(WantedByOrphan(mapOrphanBlocks[other[0]]), uint256(0xcafe));
}

TEST_F(OrphanBlocksTest, EvictionTakesABlockNothingWaitsFor)
{
    // Two branches on one missing block, and a separate chain.
    const uint256 hashMissing(0xf00d);
    const std::vector<uint256> trunk = ParkChain(hashMissing, 4, 100);
    ParkChain(trunk[1], 3, 200);
    ParkChain(uint256(0xabc), 5, 300);
    AddOrphanBlock(MakeBlock(uint256(0xabc), 400, 9));

    while (!mapOrphanBlocks.empty()) {
        std::set<uint256> before;
        for (const auto& item : mapOrphanBlocks)
            before.insert(item.first);
        EvictOrphanBlock();
        ExpectConsistent();
        ASSERT_EQ(mapOrphanBlocks.size(), before.size() - 1);
        // No parked block lost the parked predecessor it had.
        for (const auto& [hash, pblockOrphan] : mapOrphanBlocks)
            EXPECT_TRUE(!before.count(pblockOrphan->hashPrev) || mapOrphanBlocks.count(pblockOrphan->hashPrev))
                << hash.GetHex();
    }
    EvictOrphanBlock();  // an empty store: nothing
    EXPECT_TRUE(mapOrphanBlocksByPrev.empty());
}

TEST_F(OrphanBlocksTest, PruningAtTheLimit)
{
    struct Case {
        const char* pszLimit;  // "-maxorphanblocks", null for the default
        int nParked;           // blocks parked, each after a prune
        size_t nKept;
    };
    const Case cases[] = {
        {"0", 3, 1},    // a new one evicts the one before
        {"-5", 3, 1},   // negative counts as 0
        {"3", 6, 4},    // up to the limit + 1
        {nullptr, 20, 20},
    };
    for (const Case& c : cases) {
        mapArgs.clear();
        if (c.pszLimit)
            mapArgs["-maxorphanblocks"] = c.pszLimit;
        for (int i = 0; i < c.nParked; i++) {
            PruneOrphanBlocks();
            AddOrphanBlock(MakeBlock(uint256(0x100 + i), 500 + i));
        }
        ExpectConsistent();
        EXPECT_EQ(mapOrphanBlocks.size(), c.nKept) << (c.pszLimit ? c.pszLimit : "default");
        while (!mapOrphanBlocks.empty())
            EraseOrphanBlock(mapOrphanBlocks.begin()->first);
    }
}
