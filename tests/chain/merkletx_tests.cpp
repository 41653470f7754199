// Merkle-linked transactions on a real chain: the byte format, tying to a
// block, depth with the merkle proof, blocks to maturity, and handing a wallet
// transaction with its supporting transactions back to the memory pool.
#include "chain/merkletx.h"

#include "chain/txaccept.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "util/serialize.h"
#include "util/version.h"

#include "common/chain/spend_fixture.h"
#include "common/chain/wallet_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class MerkleTxTest : public SpendTest
{
protected:
    RecordingWallet wallet{"W"};

    void TearDown() override
    {
        UnregisterAllWallets();
        SpendTest::TearDown();
    }

    // A tip block holding a fresh coinbase, then vtx; returns the block.
    CBlock AddBlock(const std::vector<CTransaction>& vtx)
    {
        CBlockIndex* pindex = chain->AddProofOfWorkBlock(NextTime(), ChainFixture::PayToKey(chain->NewKey()),
                                                         ChainFixture::POW_REWARD, vtx);
        CBlock block;
        EXPECT_TRUE(block.ReadFromDisk(pindex));
        return block;
    }

    // Moves the tip back to its predecessor, so that the next block forks
    // there and the old tip is left on a side branch.
    void Rewind()
    {
        CBlockIndex* pindexPrev = pindexBest->pprev;
        pindexPrev->pnext = nullptr;
        pindexBest = pindexPrev;
        nBestHeight = pindexPrev->nHeight;
        hashBestChain = pindexPrev->GetBlockHash();
        nBestChainTrust = pindexPrev->nChainTrust;
        pindexFindByHeightCache = nullptr;
    }
};

TEST_F(MerkleTxTest, ByteFormatIsTheTransactionThenTheBlockLink)
{
    CTransaction tx;
    tx.nTime = 1'500'000'000;
    tx.vin.push_back(CTxIn(COutPoint(uint256(5), 1)));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
    tx.strTxComment = "note";

    CMerkleTx mtx(tx);
    EXPECT_EQ(mtx.hashBlock, uint256());
    EXPECT_EQ(mtx.nIndex, -1);
    EXPECT_FALSE(mtx.fMerkleVerified);
    mtx.hashBlock = uint256(0xb10c);
    mtx.vMerkleBranch = {uint256(1), uint256(2)};
    mtx.nIndex = 3;
    mtx.fMerkleVerified = true;

    CDataStream ssTx(SER_DISK, CLIENT_VERSION);
    ssTx << tx;
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << mtx;
    std::string expected = ssTx.str();
    expected.append(reinterpret_cast<const char*>(mtx.hashBlock.begin()), 32);
    expected.push_back(2);
    expected.append(reinterpret_cast<const char*>(uint256(1).begin()), 32);
    expected.append(reinterpret_cast<const char*>(uint256(2).begin()), 32);
    expected.append(std::string("\x03\x00\x00\x00", 4));
    EXPECT_EQ(ss.str(), expected);
    EXPECT_EQ(::GetSerializeSize(mtx, SER_DISK, CLIENT_VERSION), expected.size());

    CMerkleTx back;
    ss >> back;
    EXPECT_EQ(back.GetHash(), tx.GetHash());
    EXPECT_EQ(back.hashBlock, mtx.hashBlock);
    EXPECT_EQ(back.vMerkleBranch, mtx.vMerkleBranch);
    EXPECT_EQ(back.nIndex, 3);
    EXPECT_FALSE(back.fMerkleVerified);  // memory only

    const CMerkleTx copy = mtx;  // copies keep every field
    EXPECT_TRUE(copy.fMerkleVerified);
}

TEST_F(MerkleTxTest, DepthInTheMainChain)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const CTransaction a = Spend({COutPoint(parent.GetHash(), 0)}, 9 * COIN, NextTime());
    const CTransaction b = Spend({COutPoint(parent.GetHash(), 1)}, 9 * COIN, NextTime());
    const CBlock block = AddBlock({a, b});

    CMerkleTx mtx(b);
    EXPECT_EQ(mtx.GetDepthInMainChain(), -1);  // untied, not pooled
    EXPECT_EQ(mtx.SetMerkleBranch(&block), 1);
    EXPECT_EQ(mtx.hashBlock, block.GetHash());
    EXPECT_EQ(mtx.nIndex, 2);
    EXPECT_EQ(mtx.vMerkleBranch, block.GetMerkleBranch(2));
    CBlockIndex* pindex = nullptr;
    EXPECT_EQ(mtx.GetDepthInMainChain(pindex), 1);
    EXPECT_EQ(pindex, pindexBest);
    EXPECT_TRUE(mtx.fMerkleVerified);
    EXPECT_TRUE(mtx.IsInMainChain());

    chain->ExtendWork(1, 120);
    EXPECT_EQ(mtx.GetDepthInMainChain(), 2);

    // Tied through the transaction index.
    CMerkleTx mtxFromIndex(a);
    EXPECT_EQ(mtxFromIndex.SetMerkleBranch(nullptr), 2);
    EXPECT_EQ(mtxFromIndex.nIndex, 1);
    EXPECT_EQ(mtxFromIndex.GetDepthInMainChainINTERNAL(pindex), 2);

    // Not indexed: nothing changes.
    CMerkleTx mtxLoose(Spend({COutPoint(parent.GetHash(), 0)}, 8 * COIN, NextTime()));
    EXPECT_EQ(mtxLoose.SetMerkleBranch(nullptr), 0);
    EXPECT_EQ(mtxLoose.hashBlock, uint256());
    EXPECT_EQ(mtxLoose.nIndex, -1);

    // A block without the transaction: untied, but hashBlock keeps that block's hash.
    std::string log = Logged([&] { EXPECT_EQ(mtxLoose.SetMerkleBranch(&block), 0); });
    EXPECT_EQ(log, "ERROR: SetMerkleBranch() : couldn't find tx in block\n");
    EXPECT_EQ(mtxLoose.hashBlock, block.GetHash());
    EXPECT_EQ(mtxLoose.nIndex, -1);
    EXPECT_TRUE(mtxLoose.vMerkleBranch.empty());
    EXPECT_EQ(mtxLoose.GetDepthInMainChain(), -1);
    // In the pool it reads 0.
    mempool.addUnchecked(mtxLoose.GetHash(), mtxLoose);
    EXPECT_EQ(mtxLoose.GetDepthInMainChain(), 0);

    // Equality ignores the comment, so a copy with another comment is found
    // in the block, but its id is not what the branch proves.
    CMerkleTx mtxOtherComment(b);
    mtxOtherComment.strTxComment = "other";
    EXPECT_EQ(mtxOtherComment.SetMerkleBranch(&block), 2);
    EXPECT_EQ(mtxOtherComment.GetDepthInMainChainINTERNAL(pindex), 0);
}

TEST_F(MerkleTxTest, TheProofIsCheckedOncePerRecord)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const CTransaction a = Spend({COutPoint(parent.GetHash(), 0)}, 9 * COIN, NextTime());
    const CBlock block = AddBlock({a});

    CMerkleTx mtx(a);
    ASSERT_EQ(mtx.SetMerkleBranch(&block), 1);
    const std::vector<uint256> vGood = mtx.vMerkleBranch;
    ASSERT_FALSE(vGood.empty());

    CBlockIndex* pindex = nullptr;
    mtx.vMerkleBranch[0] = uint256(0xbad);
    EXPECT_EQ(mtx.GetDepthInMainChainINTERNAL(pindex), 0);
    EXPECT_EQ(mtx.GetDepthInMainChain(), -1);
    EXPECT_FALSE(mtx.fMerkleVerified);

    mtx.vMerkleBranch = vGood;
    EXPECT_EQ(mtx.GetDepthInMainChainINTERNAL(pindex), 1);
    EXPECT_TRUE(mtx.fMerkleVerified);
    // Once verified, a later change of the branch is not looked at again.
    mtx.vMerkleBranch[0] = uint256(0xbad);
    EXPECT_EQ(mtx.GetDepthInMainChainINTERNAL(pindex), 1);
}

TEST_F(MerkleTxTest, SideBranchBlocksGiveNoDepth)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const CTransaction a = Spend({COutPoint(parent.GetHash(), 0)}, 9 * COIN, NextTime());
    const CBlock blockSide = AddBlock({a});
    CMerkleTx mtx(a);
    ASSERT_EQ(mtx.SetMerkleBranch(&blockSide), 1);

    Rewind();
    chain->ExtendWork(2, 130);
    ASSERT_FALSE(mapBlockIndex[blockSide.GetHash()]->IsInMainChain());

    CBlockIndex* pindex = nullptr;
    EXPECT_EQ(mtx.GetDepthInMainChainINTERNAL(pindex), 0);
    EXPECT_EQ(mtx.GetDepthInMainChain(), -1);
    EXPECT_FALSE(mtx.IsInMainChain());
    EXPECT_EQ(mtx.SetMerkleBranch(&blockSide), 0);  // tied again, still off the main chain
    EXPECT_EQ(mtx.hashBlock, blockSide.GetHash());
    mempool.addUnchecked(mtx.GetHash(), mtx);
    EXPECT_EQ(mtx.GetDepthInMainChain(), 0);
}

TEST_F(MerkleTxTest, BlocksToMaturity)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    // A coin-stake-shaped transaction as the third transaction of a
    // proof-of-work block (only the second makes a block proof of stake).
    CTransaction stake = chain->MakeSpend({COutPoint(parent.GetHash(), 0)}, NextTime(),
                                          {CTxOut(0, CScript()), CTxOut(11 * COIN, parent.vout[0].scriptPubKey)});
    ASSERT_TRUE(stake.IsCoinStake());
    const CTransaction ordinary = Spend({COutPoint(parent.GetHash(), 1)}, 9 * COIN, stake.nTime);
    const CBlock block = AddBlock({ordinary, stake});
    ASSERT_FALSE(block.IsProofOfStake());

    CMerkleTx mtxStake(stake);
    CMerkleTx mtxCoinBase(block.vtx[0]);
    CMerkleTx mtxOrdinary(ordinary);
    for (CMerkleTx* pmtx : {&mtxStake, &mtxCoinBase, &mtxOrdinary}) ASSERT_EQ(pmtx->SetMerkleBranch(&block), 1);

    EXPECT_EQ(mtxStake.GetBlocksToMaturity(), 89);
    EXPECT_EQ(mtxCoinBase.GetBlocksToMaturity(), 89);
    EXPECT_EQ(mtxOrdinary.GetBlocksToMaturity(), 0);

    chain->ExtendWork(88, 120);
    EXPECT_EQ(mtxStake.GetDepthInMainChain(), 89);
    EXPECT_EQ(mtxStake.GetBlocksToMaturity(), 1);
    chain->ExtendWork(1, 120);
    EXPECT_EQ(mtxStake.GetBlocksToMaturity(), 0);
    EXPECT_EQ(mtxCoinBase.GetBlocksToMaturity(), 0);
    chain->ExtendWork(1, 120);
    EXPECT_EQ(mtxStake.GetBlocksToMaturity(), 0);

    // Out of chain and pool: depth -1, so 91.
    CMerkleTx mtxLoose(ChainFixture::MakeCoinBase(999, NextTime(), CScript() << OP_1, COIN));
    EXPECT_EQ(mtxLoose.GetBlocksToMaturity(), 91);
}

// A wallet transaction re-accepted with its unconfirmed parents: coinbases,
// coin stakes and transactions already pooled or in the chain are not offered;
// the rest go in first, all needing only the least fee.
TEST_F(MerkleTxTest, WalletTransactionReturnsWithItsSupportingTransactions)
{
    LOCK(cs_main);
    const CTransaction funding = AddParent(3);
    CTransaction coinbase = ChainFixture::MakeCoinBase(999, NextTime(), CScript() << OP_1, COIN);
    CTransaction stake = chain->MakeSpend({COutPoint(funding.GetHash(), 2)}, funding.nTime,
                                          {CTxOut(0, CScript()), CTxOut(11 * COIN, funding.vout[2].scriptPubKey)});
    CTransaction pooled = SpendFrom({{funding, 0}}, funding.vout[0].nValue - MIN_TX_FEE, funding.nTime);
    ASSERT_TRUE(AcceptToMemoryPool(mempool, pooled, false, nullptr));
    CTransaction unconfirmed = SpendFrom({{funding, 1}}, funding.vout[1].nValue - MIN_TX_FEE, funding.nTime);

    // Spends from both parents, over 1,000 bytes (a relayed one would
    // need 2,000 units), paying 1,000.
    CMerkleTx wtx(SpendFrom({{pooled, 0}, {unconfirmed, 0}}, pooled.vout[0].nValue + unconfirmed.vout[0].nValue - MIN_TX_FEE,
                            funding.nTime));
    wtx.strTxComment.assign(1'000, 'w');
    SignInputs(wtx, {pooled, unconfirmed});
    ASSERT_GT(::GetSerializeSize(static_cast<const CTransaction&>(wtx), SER_NETWORK, PROTOCOL_VERSION), 1'000u);

    std::vector<CMerkleTx> vtxPrev{CMerkleTx(coinbase), CMerkleTx(funding), CMerkleTx(stake), CMerkleTx(pooled),
                                   CMerkleTx(unconfirmed)};
    RegisterWallet(&wallet);

    bool fAccepted = false;
    const std::string log = Logged([&] {
        CTxDB txdb("r");
        fAccepted = AcceptWalletTransaction(wtx, vtxPrev, txdb);
    });
    EXPECT_TRUE(fAccepted) << log;
    EXPECT_EQ(log, "");  // nothing refused, nothing scored
    for (const CMerkleTx& tx : vtxPrev) EXPECT_EQ(tx.nDoS, 0) << tx.ToString();
    EXPECT_EQ(wallet.Log(), (std::vector<std::string>{"W SyncTransaction " + unconfirmed.GetHash().ToString() + " null 1",
                                                      "W SyncTransaction " + wtx.GetHash().ToString() + " null 1"}));
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));
    EXPECT_EQ(mempool.size(), 3u);

    // Again, through the form that opens the database itself: all known now.
    EXPECT_FALSE(AcceptWalletTransaction(wtx, vtxPrev));
    EXPECT_EQ(wallet.Log().size(), 2u);

    // The wallet's commit offers with the free-transaction limit: the same
    // size and fee is then too little.
    CMerkleTx next(SpendFrom({{wtx, 0}}, wtx.vout[0].nValue - MIN_TX_FEE, funding.nTime));
    next.strTxComment.assign(1'000, 'n');
    SignInputs(next, {wtx});
    EXPECT_FALSE(next.AcceptToMemoryPool(true));
    EXPECT_TRUE(next.AcceptToMemoryPool(false));
}

} // namespace
