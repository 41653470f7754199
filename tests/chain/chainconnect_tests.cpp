// Connecting blocks, moving the tip and reorganising, over real blocks in the
// block files and index database of a temporary data directory.
#include "chain/chainconnect.h"

#include "chain/blockaccept.h"
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/checkpoints.h"
#include "chain/kernel.h"
#include "chain/targets.h"
#include "chain/txaccept.h"
#include "chain/txdb.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"

#include "common/chain/chain_fixture.h"
#include "common/chain/wallet_recorder.h"
#include "common/logcapture.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One block per stake-modifier interval: the proof-of-work target stays at its
// limit and coins age quickly.
constexpr uint32_t SPACING = 21'600;
// Blocks of the shared chain below the tests' own blocks. The coinbases of the
// first STAKE_COINS are kept for staking, the others for spending.
constexpr int BASE_BLOCKS = 48;
constexpr int STAKE_COINS = 20;
constexpr int64_t FEE = 1'000;

// Reads records the node never reads back one by one.
class TxDBPeek : public CTxDB
{
public:
    TxDBPeek() : CTxDB("r") {}
    bool HasBlockIndex(const uint256& hash)
    {
        CDiskBlockIndex record;
        return Read(std::make_pair(std::string("blockindex"), hash), record) && record.GetBlockHash() == hash;
    }
};

struct Accepted {
    bool fOk;
    CBlockIndex* pindex;  // null when the block was not indexed
    int nDoS;
};

class ChainConnect : public ::testing::Test
{
protected:
    static ChainFixture* chain;
    static std::vector<uint256> vAdded;            // entries AddToBlockIndex made
    static std::vector<CTransaction> vBaseCoinBase; // by height
    static int nNextSpendCoin;
    static std::vector<COutPoint> vStakeCoins;      // not yet staked
    static int nSavedCoinbaseMaturity;

    std::vector<std::string> log;
    RecordingWallet wallet{"w", &log};

    static void SetUpTestSuite()
    {
        nSavedCoinbaseMaturity = nCoinbaseMaturity;
        nCoinbaseMaturity = 10;  // as the index loader sets it on the test network
        chain = new ChainFixture;
        vBaseCoinBase.assign(1, CTransaction());
        for (int i = 0; i < BASE_BLOCKS; i++) {
            const CBlock block = MakeWorkBlock(TipPtr(), NextTime(), ChainFixture::POW_REWARD);
            const Accepted a = Accept(block);
            ASSERT_TRUE(a.fOk);
            vBaseCoinBase.push_back(block.vtx[0]);
        }
        nNextSpendCoin = STAKE_COINS + 1;
        for (int nHeight = 1; nHeight <= STAKE_COINS; nHeight++)
            vStakeCoins.push_back(COutPoint(vBaseCoinBase[nHeight].GetHash(), 0));
    }

    static void TearDownTestSuite()
    {
        {
            LOCK(cs_main);
            mempool.clear();
            for (const uint256& hash : vAdded) {
                BlockMap::iterator mi = mapBlockIndex.find(hash);
                delete mi->second;
                mapBlockIndex.erase(mi);
            }
            vAdded.clear();
            setStakeSeen.clear();
            hashPrevBestCoinBase = 0;
            nBestInvalidTrust = 0;
            nTimeBestReceived = 0;
        }
        delete chain;
        chain = nullptr;
        nCoinbaseMaturity = nSavedCoinbaseMaturity;
    }

    void SetUp() override { RegisterWallet(&wallet); }

    void TearDown() override
    {
        UnregisterAllWallets();
        SetChainCommitFailureForTests(nullptr);
        mapArgs.erase("-blocknotify");
        Checkpoints::RestoreCheckpointsForTests();
        LOCK(cs_main);
        mempool.clear();
    }

    static CBlockIndex* TipPtr()
    {
        LOCK(cs_main);
        return pindexBest;
    }
    static uint32_t NextTime() { return TipPtr()->nTime + SPACING; }

    // A mined proof-of-work block on pprev at nTime: a coinbase paying nValue
    // to a new key, then vtxExtra.
    static CBlock MakeWorkBlock(const CBlockIndex* pprev, uint32_t nTime, int64_t nValue,
                                const std::vector<CTransaction>& vtxExtra = {})
    {
        LOCK(cs_main);
        CBlock block;
        block.hashPrevBlock = pprev->GetBlockHash();
        block.nTime = nTime;
        block.nBits = GetNextTargetRequired(pprev, false);
        block.vtx.push_back(ChainFixture::MakeCoinBase(pprev->nHeight + 1, nTime, ChainFixture::PayToKey(chain->NewKey()), nValue));
        block.vtx.insert(block.vtx.end(), vtxExtra.begin(), vtxExtra.end());
        block.hashMerkleRoot = block.BuildMerkleTree();
        ChainFixture::Mine(block);
        return block;
    }

    // Stores the block and hands it to AddToBlockIndex as block acceptance
    // does, with the clock at the block's time.
    static Accepted Accept(const CBlock& blockIn, uint256 hashProof = 0)
    {
        LOCK(cs_main);
        CBlock block = blockIn;
        const uint256 hash = block.GetHash();
        if (hashProof == 0)
            hashProof = hash;
        SetMockTime(std::max<int64_t>(GetTime(), block.nTime));
        unsigned int nFile = 0, nBlockPos = 0;
        EXPECT_TRUE(block.WriteToDisk(nFile, nBlockPos));
        const bool fKnown = mapBlockIndex.count(hash) > 0;
        const bool fOk = block.AddToBlockIndex(nFile, nBlockPos, hashProof);
        BlockMap::iterator mi = mapBlockIndex.find(hash);
        if (!fKnown && mi != mapBlockIndex.end())
            vAdded.push_back(hash);
        return {fOk, mi == mapBlockIndex.end() ? nullptr : mi->second, block.nDoS};
    }

    // A signed spend of a mature coinbase of the shared chain, paying it less FEE to a new key.
    static CTransaction SpendCoin(uint32_t nTime)
    {
        const CTransaction& coinbase = vBaseCoinBase.at(nNextSpendCoin++);
        return chain->MakeSpend({COutPoint(coinbase.GetHash(), 0)}, nTime,
                                {CTxOut(coinbase.vout[0].nValue - FEE, ChainFixture::PayToKey(chain->NewKey()))});
    }

    // A signed proof-of-stake block on the tip staking one of the kept coins
    // (which is then no longer offered), with its kernel hash.
    static bool MakeStakeBlock(CBlock& block, uint256& hashProofOfStake)
    {
        LOCK(cs_main);
        FixtureStakeWallet stakeWallet(chain->KeyStore());
        for (const COutPoint& prevout : vStakeCoins) stakeWallet.AddCoin(prevout);
        if (!chain->MakeProofOfStakeBlock(stakeWallet, pindexBest->nTime + 30'000, 29'999, block))
            return false;
        vStakeCoins.erase(std::find(vStakeCoins.begin(), vStakeCoins.end(), block.vtx[1].vin[0].prevout));
        uint256 targetProofOfStake;
        return CheckProofOfStake(block.vtx[1], block.nBits, hashProofOfStake, targetProofOfStake);
    }

    static std::string Sync(const CTransaction& tx, const CBlock* pblock, bool fConnect)
    {
        return "w SyncTransaction " + tx.GetHash().ToString() + " " +
               (pblock ? pblock->GetHash().ToString() : std::string("null")) + (fConnect ? " 1" : " 0");
    }
    static std::string Updated(const uint256& hash) { return "w UpdatedTransaction " + hash.ToString(); }

    // The whole chain state that a failed chain change must leave alone.
    struct Snapshot {
        CBlockIndex* pindexBest;
        uint256 hashBestChain;
        int nBestHeight;
        uint256 nBestChainTrust;
        std::map<uint256, CBlockIndex*> mapNext;
        std::map<uint256, std::pair<int64_t, int64_t>> mapMint;
        std::vector<uint256> vPool;
        uint256 hashBestInDatabase;

        static Snapshot Take()
        {
            LOCK(cs_main);
            Snapshot s{::pindexBest, ::hashBestChain, ::nBestHeight, ::nBestChainTrust, {}, {}, {}, 0};
            for (const auto& [hash, pindex] : mapBlockIndex) {
                s.mapNext[hash] = pindex->pnext;
                s.mapMint[hash] = {pindex->nMint, pindex->nMoneySupply};
            }
            mempool.queryHashes(s.vPool);
            CTxDB("r").ReadHashBestChain(s.hashBestInDatabase);
            return s;
        }
        bool operator==(const Snapshot&) const = default;
    };
};

ChainFixture* ChainConnect::chain = nullptr;
std::vector<uint256> ChainConnect::vAdded;
std::vector<CTransaction> ChainConnect::vBaseCoinBase;
int ChainConnect::nNextSpendCoin = 0;
std::vector<COutPoint> ChainConnect::vStakeCoins;
int ChainConnect::nSavedCoinbaseMaturity = 0;

TEST_F(ChainConnect, WorkThenStakeBlocksConnect)
{
    LOCK(cs_main);
    // The shared chain: each proof-of-work block creates its 50 coins.
    for (int nHeight = 1; nHeight <= BASE_BLOCKS; nHeight++) {
        const CBlockIndex* pindex = FindBlockByHeight(nHeight);
        ASSERT_NE(pindex, nullptr);
        EXPECT_EQ(pindex->nMint, ChainFixture::POW_REWARD) << nHeight;
        EXPECT_EQ(pindex->nMoneySupply, nHeight * ChainFixture::POW_REWARD) << nHeight;
    }

    // A block with a fee: the coinbase may claim it; the fee counts as minted
    // but does not add to the supply.
    CBlockIndex* pindexPrev = pindexBest;
    const uint256 hashPrevCoinBase = hashPrevBestCoinBase;
    const CTransaction txSpend = SpendCoin(NextTime());
    const CBlock blockFee = MakeWorkBlock(pindexPrev, NextTime(), ChainFixture::POW_REWARD + FEE, {txSpend});
    const Accepted a = Accept(blockFee);
    ASSERT_TRUE(a.fOk);
    ASSERT_EQ(pindexBest, a.pindex);
    EXPECT_EQ(a.pindex->nMint, ChainFixture::POW_REWARD + FEE);
    EXPECT_EQ(a.pindex->nMoneySupply, pindexPrev->nMoneySupply + ChainFixture::POW_REWARD);
    EXPECT_EQ(pindexPrev->pnext, a.pindex);
    EXPECT_EQ(hashBestChain, blockFee.GetHash());
    EXPECT_EQ(nBestHeight, pindexPrev->nHeight + 1);
    EXPECT_EQ(nBestChainTrust, a.pindex->nChainTrust);
    EXPECT_EQ(nTimeBestReceived, GetTime());
    EXPECT_EQ(hashPrevBestCoinBase, blockFee.vtx[0].GetHash());
    EXPECT_EQ(log, (std::vector<std::string>{Sync(blockFee.vtx[0], &blockFee, true), Sync(txSpend, &blockFee, true),
                                             Updated(hashPrevCoinBase)}));

    // The index places every transaction where the block file holds it, and
    // marks what the spend consumed.
    CTxDB txdb("r");
    for (const CTransaction& tx : blockFee.vtx) {
        CTransaction txRead;
        EXPECT_TRUE(txdb.ReadDiskTx(tx.GetHash(), txRead));
        EXPECT_EQ(txRead.GetHash(), tx.GetHash());
    }
    CTxIndex txindexSpent;
    ASSERT_TRUE(txdb.ReadTxIndex(txSpend.vin[0].prevout.hash, txindexSpent));
    EXPECT_EQ(txindexSpent.vSpent[0], chain->TxIndex(txSpend.GetHash()).pos);
    uint256 hashBestInDatabase;
    EXPECT_TRUE(txdb.ReadHashBestChain(hashBestInDatabase));
    EXPECT_EQ(hashBestInDatabase, hashBestChain);

    // Proof-of-stake blocks on top: each mints exactly its stake reward.
    for (int i = 0; i < 2; i++) {
        CBlock block;
        uint256 hashProofOfStake;
        ASSERT_TRUE(MakeStakeBlock(block, hashProofOfStake));
        const COutPoint prevoutStake = block.vtx[1].vin[0].prevout;

        CBlockIndex* pindexStakePrev = pindexBest;
        const Accepted s = Accept(block, hashProofOfStake);
        ASSERT_TRUE(s.fOk);
        ASSERT_EQ(pindexBest, s.pindex);
        EXPECT_TRUE(s.pindex->IsProofOfStake());
        EXPECT_EQ(s.pindex->hashProof, hashProofOfStake);
        EXPECT_EQ(setStakeSeen.count(std::make_pair(prevoutStake, block.vtx[1].nTime)), 1u);

        const int64_t nStakeReward = block.vtx[1].GetValueOut() - vBaseCoinBase[1].vout[0].nValue;
        EXPECT_GT(nStakeReward, 0);
        EXPECT_EQ(s.pindex->nMint, nStakeReward);
        EXPECT_EQ(s.pindex->nMoneySupply, pindexStakePrev->nMoneySupply + nStakeReward);
    }
}

TEST_F(ChainConnect, RewardLimits)
{
    LOCK(cs_main);
    // Proof of work: the subsidy plus the fees, not a unit more (50 points).
    const uint32_t nTime = NextTime();
    const CTransaction txSpend = SpendCoin(nTime);
    struct Case {
        int64_t nValue;
        bool fOk;
        int nDoS;
    };
    const Case cases[] = {
        {ChainFixture::POW_REWARD + FEE + 1, false, 50},
        {ChainFixture::POW_REWARD + FEE, true, 0},
    };
    for (const Case& c : cases) {
        CBlockIndex* pindexPrev = pindexBest;
        log.clear();
        const Accepted a = Accept(MakeWorkBlock(pindexPrev, nTime, c.nValue, {txSpend}));
        EXPECT_EQ(a.fOk, c.fOk) << c.nValue;
        EXPECT_EQ(a.nDoS, c.nDoS) << c.nValue;
        ASSERT_NE(a.pindex, nullptr);  // indexed either way
        if (c.fOk) {
            EXPECT_EQ(pindexBest, a.pindex);
        } else {
            EXPECT_EQ(pindexBest, pindexPrev);
            EXPECT_EQ(pindexPrev->pnext, nullptr);
            EXPECT_EQ(a.pindex->nMint, 0);  // nothing of the failed connection stays
            EXPECT_FALSE(nBestInvalidTrust < a.pindex->nChainTrust);
            EXPECT_TRUE(log.empty());
        }
    }

    // Proof of stake: the coin stake may take its coin-age reward and no more
    // (100 points); the fees are not its to claim.
    CBlock block;
    uint256 hashProofOfStake;
    ASSERT_TRUE(MakeStakeBlock(block, hashProofOfStake));
    CTransaction& txStake = block.vtx[1];
    txStake.vout[1].nValue += 1;
    CTransaction txPrev;
    ASSERT_TRUE(txPrev.ReadFromDisk(txStake.vin[0].prevout));
    txStake.vin[0].scriptSig.clear();
    ASSERT_TRUE(SignSignature(chain->KeyStore(), txPrev, txStake, 0, HASHTYPE_ALL));
    block.hashMerkleRoot = block.BuildMerkleTree();

    CBlockIndex* pindexPrev = pindexBest;
    std::string strLog;
    Accepted s{};
    strLog = Logged([&] { s = Accept(block, hashProofOfStake); });
    EXPECT_FALSE(s.fOk);
    EXPECT_EQ(s.nDoS, 100);
    EXPECT_EQ(pindexBest, pindexPrev);
    EXPECT_NE(strLog.find("ERROR: ConnectBlock() : coinstake pays too much(actual="), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("InvalidChainFound: invalid block=" + block.GetHash().ToString()), std::string::npos);
}

TEST_F(ChainConnect, TransactionIdReuse)
{
    LOCK(cs_main);
    // A transaction id already indexed with an unspent output may not return.
    const CTransaction& txOld = vBaseCoinBase.at(nNextSpendCoin);
    auto blockWithOldCoinBase = [&](const CBlockIndex* pprev) {
        CBlock block;
        block.hashPrevBlock = pprev->GetBlockHash();
        block.nTime = pprev->nTime + SPACING;
        block.nBits = GetNextTargetRequired(pprev, false);
        block.vtx.push_back(txOld);
        block.hashMerkleRoot = block.BuildMerkleTree();
        ChainFixture::Mine(block);
        return block;
    };
    const Accepted a1 = Accept(blockWithOldCoinBase(pindexBest));
    EXPECT_FALSE(a1.fOk);
    EXPECT_EQ(a1.nDoS, 100);

    // Once all its outputs are spent, it may.
    const CTransaction txSpend = SpendCoin(NextTime());
    ASSERT_EQ(txSpend.vin[0].prevout.hash, txOld.GetHash());
    ASSERT_TRUE(Accept(MakeWorkBlock(pindexBest, NextTime(), ChainFixture::POW_REWARD + FEE, {txSpend})).fOk);
    const CBlock blockAgain = blockWithOldCoinBase(pindexBest);
    const Accepted a3 = Accept(blockAgain);
    EXPECT_TRUE(a3.fOk);
    EXPECT_EQ(pindexBest, a3.pindex);
    const CTxIndex txindex = chain->TxIndex(txOld.GetHash());
    EXPECT_EQ(txindex.pos.nBlockPos, a3.pindex->nBlockPos);
    EXPECT_TRUE(txindex.vSpent[0].IsNull());
}

TEST_F(ChainConnect, ReorganizeToBranchWithMoreTrust)
{
    LOCK(cs_main);
    CBlockIndex* pfork = pindexBest;

    // Main chain: A1 holds a spend.
    const uint32_t t1 = pfork->nTime + SPACING;
    const CTransaction txA = SpendCoin(t1);
    const CBlock blockA1 = MakeWorkBlock(pfork, t1, ChainFixture::POW_REWARD + FEE, {txA});
    const Accepted a1 = Accept(blockA1);
    ASSERT_TRUE(a1.fOk);
    ASSERT_EQ(pindexBest, a1.pindex);
    const uint256 hashCoinBaseA1 = blockA1.vtx[0].GetHash();

    // In the pool: a transaction the branch confirms and one the branch's
    // spend conflicts with (same coin, another payee).
    CTransaction txB = SpendCoin(t1);
    CTransaction txConflict = chain->MakeSpend(
        {txB.vin[0].prevout}, t1, {CTxOut(txB.vout[0].nValue - FEE, ChainFixture::PayToKey(chain->NewKey()))});
    CTransaction txPooled = SpendCoin(t1);
    ASSERT_TRUE(AcceptToMemoryPool(mempool, txConflict, false, nullptr));
    ASSERT_TRUE(AcceptToMemoryPool(mempool, txPooled, false, nullptr));
    EXPECT_EQ(FindBlockByHeight(a1.pindex->nHeight), a1.pindex);  // fills the lookup cache
    log.clear();

    // A branch block of equal trust is indexed and stored but does not move the tip.
    const CBlock blockB1 = MakeWorkBlock(pfork, t1 + 1, ChainFixture::POW_REWARD);
    const Accepted b1 = Accept(blockB1);
    ASSERT_TRUE(b1.fOk);
    EXPECT_EQ(b1.pindex->nChainTrust, a1.pindex->nChainTrust);
    EXPECT_EQ(pindexBest, a1.pindex);
    EXPECT_TRUE(TxDBPeek().HasBlockIndex(blockB1.GetHash()));
    EXPECT_TRUE(log.empty());

    // One more block makes the branch better: A1 goes, B1 and B2 come.
    const CBlock blockB2 = MakeWorkBlock(b1.pindex, t1 + 1 + SPACING, ChainFixture::POW_REWARD + 2 * FEE, {txB, txPooled});
    Accepted b2{};
    const std::string strLog = Logged([&] { b2 = Accept(blockB2); });
    ASSERT_TRUE(b2.fOk) << strLog;
    EXPECT_EQ(pindexBest, b2.pindex);
    EXPECT_EQ(hashBestChain, blockB2.GetHash());
    EXPECT_EQ(nBestHeight, pfork->nHeight + 2);
    EXPECT_EQ(pfork->pnext, b1.pindex);
    EXPECT_EQ(b1.pindex->pnext, b2.pindex);
    EXPECT_EQ(a1.pindex->pnext, nullptr);
    EXPECT_FALSE(a1.pindex->IsInMainChain());
    EXPECT_EQ(pindexFindByHeightCache, nullptr);
    EXPECT_EQ(FindBlockByHeight(a1.pindex->nHeight), b1.pindex);
    EXPECT_NE(strLog.find("REORGANIZE: Disconnect 1 blocks; " + pfork->GetBlockHash().ToString() + ".." +
                          blockA1.GetHash().ToString() + "\n"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("REORGANIZE: Connect 2 blocks; " + pfork->GetBlockHash().ToString() + ".." +
                          blockB2.GetHash().ToString() + "\n"),
              std::string::npos);
    EXPECT_NE(strLog.find("REORGANIZE: done\n"), std::string::npos);

    // The pool: A1's spend is back, the branch's transactions and the conflict are gone.
    EXPECT_TRUE(mempool.exists(txA.GetHash()));
    EXPECT_FALSE(mempool.exists(txPooled.GetHash()));
    EXPECT_FALSE(mempool.exists(txConflict.GetHash()));
    EXPECT_EQ(mempool.size(), 1u);

    // The index: A1's transactions are gone, the branch's are in.
    CTxDB txdb("r");
    EXPECT_FALSE(txdb.ContainsTx(hashCoinBaseA1));
    EXPECT_FALSE(txdb.ContainsTx(txA.GetHash()));
    EXPECT_TRUE(txdb.ContainsTx(txB.GetHash()));
    uint256 hashBestInDatabase;
    EXPECT_TRUE(txdb.ReadHashBestChain(hashBestInDatabase));
    EXPECT_EQ(hashBestInDatabase, blockB2.GetHash());

    // The wallets hear the disconnection, then the connections in order, then
    // the returned transaction entering the pool.
    EXPECT_EQ(log, (std::vector<std::string>{
                       Sync(blockA1.vtx[0], &blockA1, false), Sync(txA, &blockA1, false),
                       Sync(blockB1.vtx[0], &blockB1, true), Sync(blockB2.vtx[0], &blockB2, true),
                       Sync(txB, &blockB2, true), Sync(txPooled, &blockB2, true), Sync(txA, nullptr, true),
                       Updated(hashCoinBaseA1)}));
}

TEST_F(ChainConnect, FailedCommitLeavesMemoryAndWalletsUnchanged)
{
    LOCK(cs_main);
    int nCommits = 0;
    int nFailAt = 0;
    SetChainCommitFailureForTests([&] { return ++nCommits == nFailAt; });

    // On top of the tip: whether the block's record or the tip move fails to
    // commit, the tip, the links and the wallets stay as they were.
    for (int nFail : {1, 2}) {
        nCommits = 0;
        nFailAt = nFail;
        log.clear();
        const Snapshot before = Snapshot::Take();
        const Accepted a = Accept(MakeWorkBlock(pindexBest, NextTime(), ChainFixture::POW_REWARD));
        EXPECT_FALSE(a.fOk) << nFail;
        EXPECT_EQ(nCommits, nFail);
        ASSERT_NE(a.pindex, nullptr);  // the entry stays indexed
        Snapshot after = Snapshot::Take();
        after.mapNext.erase(a.pindex->GetBlockHash());
        after.mapMint.erase(a.pindex->GetBlockHash());
        EXPECT_EQ(after, before) << nFail;
        EXPECT_EQ(a.pindex->nMint, 0);
        EXPECT_TRUE(log.empty()) << nFail;
    }

    // A reorganisation whose commit fails.
    nFailAt = 0;
    CBlockIndex* pfork = pindexBest;
    const uint32_t t1 = pfork->nTime + SPACING;
    const CTransaction txA = SpendCoin(t1);
    const CBlock blockA1 = MakeWorkBlock(pfork, t1, ChainFixture::POW_REWARD + FEE, {txA});
    ASSERT_TRUE(Accept(blockA1).fOk);
    const CBlock blockB1 = MakeWorkBlock(pfork, t1 + 1, ChainFixture::POW_REWARD);
    const Accepted b1 = Accept(blockB1);
    ASSERT_TRUE(b1.fOk);
    CTransaction txPooled = SpendCoin(t1);
    ASSERT_TRUE(AcceptToMemoryPool(mempool, txPooled, false, nullptr));
    log.clear();

    const Snapshot before = Snapshot::Take();
    nCommits = 0;
    nFailAt = 2;  // the record commits, the reorganisation does not
    const CBlock blockB2 = MakeWorkBlock(b1.pindex, t1 + 1 + SPACING, ChainFixture::POW_REWARD + FEE, {txPooled});
    const Accepted b2 = Accept(blockB2);
    EXPECT_FALSE(b2.fOk);
    ASSERT_NE(b2.pindex, nullptr);
    Snapshot after = Snapshot::Take();
    after.mapNext.erase(blockB2.GetHash());
    after.mapMint.erase(blockB2.GetHash());
    EXPECT_EQ(after, before);
    EXPECT_EQ(b1.pindex->nMint, 0);  // its connection was dropped with the batch
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(mempool.exists(txPooled.GetHash()));
    EXPECT_TRUE(CTxDB("r").ContainsTx(txA.GetHash()));

    // With the database well again, the next branch block reorganises up to
    // B2 in one batch and then tries B3 alone; B3 overpays, so the tip stays
    // at B2, as the database has it.
    nFailAt = 0;
    const CBlock blockB3 = MakeWorkBlock(b2.pindex, blockB2.nTime + SPACING, ChainFixture::POW_REWARD + 1);
    Accepted b3{};
    const std::string strLog = Logged([&] { b3 = Accept(blockB3); });
    EXPECT_TRUE(b3.fOk) << strLog;
    EXPECT_NE(strLog.find("Postponing 1 reconnects\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("coinbase reward exceeded"), std::string::npos);
    EXPECT_EQ(pindexBest, b2.pindex);
    EXPECT_EQ(hashBestChain, blockB2.GetHash());
    EXPECT_EQ(nBestHeight, b2.pindex->nHeight);
    EXPECT_EQ(nBestChainTrust, b2.pindex->nChainTrust);
    EXPECT_EQ(b2.pindex->pnext, nullptr);
    EXPECT_EQ(b3.pindex->nMint, 0);
    uint256 hashBestInDatabase;
    EXPECT_TRUE(CTxDB("r").ReadHashBestChain(hashBestInDatabase));
    EXPECT_EQ(hashBestInDatabase, blockB2.GetHash());
    EXPECT_FALSE(mempool.exists(txPooled.GetHash()));
    EXPECT_TRUE(mempool.exists(txA.GetHash()));
    EXPECT_EQ(log, (std::vector<std::string>{Sync(blockA1.vtx[0], &blockA1, false), Sync(txA, &blockA1, false),
                                             Sync(blockB1.vtx[0], &blockB1, true),
                                             Sync(blockB2.vtx[0], &blockB2, true), Sync(txPooled, &blockB2, true),
                                             Sync(txA, nullptr, true)}));
}

// Waits up to 10 s for the file to hold at least nLines lines, then returns them.
std::vector<std::string> WaitForLines(const boost::filesystem::path& path, size_t nLines)
{
    std::vector<std::string> vLines;
    for (int i = 0; i < 200; i++) {
        vLines.clear();
        std::ifstream file(path.string());
        for (std::string line; std::getline(file, line);) vLines.push_back(line);
        if (vLines.size() >= nLines)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return vLines;
}

TEST_F(ChainConnect, BlockNotify)
{
    const boost::filesystem::path out =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zelvo-notify-%%%%-%%%%.txt");
    // The hash stands in bare, inside single and inside double quotes.
    mapArgs["-blocknotify"] = "echo %s '%s' \"%s\" >> " + out.string();

    // While the node catches up nothing runs.
    Checkpoints::InstallCheckpointsForTests(CChainParams::TESTNET, {{1'000'000, uint256(1)}});
    ASSERT_TRUE(IsInitialBlockDownload());
    ASSERT_TRUE(Accept(MakeWorkBlock(TipPtr(), NextTime(), ChainFixture::POW_REWARD)).fOk);
    Checkpoints::RestoreCheckpointsForTests();

    const CBlock block = MakeWorkBlock(TipPtr(), NextTime(), ChainFixture::POW_REWARD);
    ASSERT_TRUE(Accept(block).fOk);
    std::vector<std::string> vLines = WaitForLines(out, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a late first command would show now
    vLines = WaitForLines(out, 1);
    const std::string strHash = block.GetHash().GetHex();
    EXPECT_EQ(vLines, std::vector<std::string>{strHash + " " + strHash + " " + strHash});
    boost::system::error_code ec;
    boost::filesystem::remove(out, ec);
}

TEST_F(ChainConnect, WalletLocatorAtSyncedIntervals)
{
    // Outside initial download the wallets get a locator of the tip at every
    // multiple of 144 and at no other height.
    while ((TipPtr()->nHeight + 1) % WALLET_LOCATOR_INTERVAL_SYNCED != 0)
        ASSERT_TRUE(Accept(MakeWorkBlock(TipPtr(), NextTime(), ChainFixture::POW_REWARD)).fOk);
    for (const std::string& line : log) EXPECT_EQ(line.find("SetBestChain"), std::string::npos) << line;
    log.clear();
    const CBlock block = MakeWorkBlock(TipPtr(), NextTime(), ChainFixture::POW_REWARD);
    ASSERT_TRUE(Accept(block).fOk);
    EXPECT_EQ(std::count(log.begin(), log.end(), "w SetBestChain " + block.GetHash().ToString()), 1);
}

} // namespace

namespace {

// The first block indexed, the genesis block, becomes the tip without being
// connected, and the wallets get a locator of it whatever the download state.
TEST(ChainConnectGenesis, GenesisBecomesTheTip)
{
    LOCK(cs_main);
    ASSERT_TRUE(mapBlockIndex.empty());
    SelectParams(CChainParams::TESTNET);
    const TempDir dataDir("zelvo-genesis");
    const ScopedDataDirArg dataDirArg(dataDir.Path());
    nCurrentBlockFile = 1;
    {
        CTxDB txdb("cr+");
        std::vector<std::string> log;
        RecordingWallet wallet("w", &log);
        RegisterWallet(&wallet);

        CBlock genesis = Params().GenesisBlock();
        const uint256 hash = genesis.GetHash();
        SetMockTime(genesis.nTime);
        unsigned int nFile = 0, nBlockPos = 0;
        ASSERT_TRUE(genesis.WriteToDisk(nFile, nBlockPos));
        EXPECT_TRUE(genesis.AddToBlockIndex(nFile, nBlockPos, hash));
        ASSERT_EQ(mapBlockIndex.size(), 1u);
        CBlockIndex* pindex = mapBlockIndex.begin()->second;
        EXPECT_EQ(pindexGenesisBlock, pindex);
        EXPECT_EQ(pindexBest, pindex);
        EXPECT_EQ(nBestHeight, 0);
        EXPECT_EQ(hashBestChain, hash);
        EXPECT_EQ(pindex->nMint, 0);
        uint256 hashBestInDatabase;
        EXPECT_TRUE(txdb.ReadHashBestChain(hashBestInDatabase));
        EXPECT_EQ(hashBestInDatabase, hash);
        EXPECT_EQ(log, (std::vector<std::string>{"w SetBestChain " + hash.ToString(),
                                                 "w UpdatedTransaction " + uint256().ToString()}));
        EXPECT_EQ(hashPrevBestCoinBase, genesis.vtx[0].GetHash());

        // A block is indexed once.
        log.clear();
        EXPECT_FALSE(genesis.AddToBlockIndex(nFile, nBlockPos, hash));
        EXPECT_EQ(mapBlockIndex.size(), 1u);
        EXPECT_TRUE(log.empty());

        UnregisterAllWallets();
        delete pindex;
        mapBlockIndex.clear();
        ClearChainTip();
        hashPrevBestCoinBase = 0;
        nTimeBestReceived = 0;
        txdb.Close();
    }
    SetMockTime(0);
    SelectParams(CChainParams::MAIN);
    // "-datadir" and then the directory go with dataDirArg and dataDir.
}

} // namespace
