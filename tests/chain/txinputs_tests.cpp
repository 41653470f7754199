// Transaction inputs on a real index database and block files: fetching (a
// missing parent against an impossible spend), connecting (maturity, time
// order, values, double spends, signatures, fees), disconnecting, and the
// reads by outpoint and by id.
#include "chain/txinputs.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/checkpoints.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "script/interpreter.h"
#include "util/log.h"
#include "util/money.h"

#include "common/chain/spend_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using TestPool = std::map<uint256, CTxIndex>;

// The two helpers mirror the two steps of accepting a spend. FetchInputs fills a map from parent
// id to index entry and parent transaction, and ConnectInputs then judges the spend against that
// map alone. Tests that expect the fetch to fail call Fetch; those about the later rules call
// FetchAndConnect. Each test takes cs_main before it touches the chain, the index or the pool.
class TxInputsTest : public SpendTest
{
protected:
    // Passes the caller's map and fInvalid straight through, so a test can inspect both after a
    // failure. With no pool given, the parents can come only from the index or the memory pool.
    bool Fetch(CTransaction& tx, MapPrevTx& inputs, bool& fInvalid, bool fBlock = false, bool fMiner = false,
               const TestPool& pool = TestPool())
    {
        return tx.FetchInputs(chain->TxDB(), pool, fBlock, fMiner, inputs, fInvalid);
    }

    // Fetches (which must succeed) and connects as the memory pool would,
    // or as a block (fBlock) or a template (fMiner) would.
    bool FetchAndConnect(CTransaction& tx, bool fBlock = false, bool fMiner = false, TestPool* pmapTestPool = nullptr,
                         const CBlockIndex* pindexBlock = nullptr)
    {
        MapPrevTx inputs;
        bool fInvalid = true;
        // EXPECT rather than ASSERT, because the fatal gtest macros need a function returning
        // void. A failed fetch is therefore recorded as a test failure and the connection is still
        // attempted.
        EXPECT_TRUE(Fetch(tx, inputs, fInvalid, fBlock, fMiner)) << tx.ToString();
        // Declared outside the if so that it outlives the pointer set to it below. It collects the
        // marks of callers that do not want to see them.
        TestPool mapTestPool;
        if (pmapTestPool == nullptr)
            pmapTestPool = &mapTestPool;
        // The script flags follow the role of the caller: a block bypasses the cache, a template
        // sets no flags and the memory pool is strict. fBlock takes precedence if both are set.
        const unsigned int flags = fBlock ? SCRIPT_FLAG_NOCACHE : fMiner ? 0 : SCRIPT_FLAG_STRICT;
        // The caller's test pool is handed over only here, not to the fetch above. Marks left in
        // it by an earlier call are therefore not seen by a later one, which starts again from the
        // index entry.
        return tx.ConnectInputs(chain->TxDB(), inputs, *pmapTestPool, PosThisTx(), pindexBlock ? pindexBlock : pindexBest,
                                fBlock, fMiner, flags);
    }

    // A fixed position standing for the transaction being connected. It is the value written as
    // the spent mark, so tests can recognise it in vSpent and in the text of the double spend
    // error.
    static CDiskTxPos PosThisTx() { return CDiskTxPos(1, 1, 1); }
};

TEST_F(TxInputsTest, FetchTellsAMissingParentFromAnImpossibleSpend)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const uint256 hashParent = parent.GetHash();
    const uint256 hashMissing = uint256(0xdead);

    struct Case {
        const char* name;
        COutPoint prevout;
        bool fBlock, fMiner;
        bool fInvalid;
        int nDoS;
        std::string log;  // "" for a silent failure
    };
    // One missing parent gives three different reports depending on who asks, and none of them
    // marks the spend as invalid, since the parent may still turn up. The last case names output 2
    // of a parent whose outputs are 0 and 1. No later arrival can cure that, hence fInvalid and
    // 100 points.
    const Case cases[] = {
        {"missing, pool", COutPoint(hashMissing, 0), false, false, false, 0,
         "ERROR: FetchInputs() : %ID% mempool Tx prev not found " + hashMissing.ToString() + "\n"},
        {"missing, block", COutPoint(hashMissing, 0), true, false, false, 0,
         "ERROR: FetchInputs() : %ID% prev tx " + hashMissing.ToString() + " index entry not found\n"},
        {"missing, miner", COutPoint(hashMissing, 0), false, true, false, 0, ""},
        {"index equal to the output count", COutPoint(hashParent, 2), false, false, true, 100,
         "ERROR: FetchInputs() : %ID% prevout.n out of range 2 2 2 prev tx " + hashParent.ToString() + "\n" +
             parent.ToString() + "\n"},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        tx.nTime = parent.nTime;
        tx.vin.push_back(CTxIn(c.prevout));
        tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
        // The transaction's id exists only once its input and output are set, so the placeholder
        // in the expected text is filled in here.
        const std::string expected = WithId(c.log, tx.GetHash());

        MapPrevTx inputs;
        // Both results start at the opposite of what is expected. A fetch that returned early
        // without writing fInvalid would then fail the check instead of passing by luck.
        bool fInvalid = !c.fInvalid;
        bool fResult = true;
        const std::string log = Logged([&] { fResult = Fetch(tx, inputs, fInvalid, c.fBlock, c.fMiner); });
        EXPECT_FALSE(fResult) << c.name;
        EXPECT_EQ(fInvalid, c.fInvalid) << c.name;
        EXPECT_EQ(tx.nDoS, c.nDoS) << c.name;
        EXPECT_EQ(log, expected) << c.name;
    }
}

// Covers two kinds of damaged index entry. One disagrees with its transaction and counts against
// the spender; the other cannot be followed to disk and does not.
TEST_F(TxInputsTest, FetchRefusesAnIndexEntryShorterThanItsTransaction)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    CTxIndex txindex = chain->TxIndex(parent.GetHash());
    txindex.vSpent.resize(1);  // the entry knows one output, the transaction two
    // Stored in the database because Fetch reads the entry from there; changing the local copy
    // alone would have no effect.
    ASSERT_TRUE(chain->TxDB().UpdateTxIndex(parent.GetHash(), txindex));

    // Output 1 exists in the parent transaction but not in the shortened entry, so only the bound
    // taken from vSpent can refuse it.
    CTransaction tx = Spend({COutPoint(parent.GetHash(), 1)}, 9 * COIN, parent.nTime);
    MapPrevTx inputs;
    bool fInvalid = false;
    const std::string log = Logged([&] { EXPECT_FALSE(Fetch(tx, inputs, fInvalid)); });
    EXPECT_TRUE(fInvalid);
    EXPECT_EQ(tx.nDoS, 100);
    // The three numbers are the index asked for, the outputs in the transaction and the marks in
    // the entry: 1, 2 and 1. The index is below 2 but not below 1, so the smaller count decides.
    EXPECT_NE(log.find("prevout.n out of range 1 2 1 prev tx " + parent.GetHash().ToString()), std::string::npos)
        << log;

    // An entry that points where no block file is: a read failure, not an invalid spend.
    txindex = chain->TxIndex(parent.GetHash());
    // The entry read back still has the single mark stored above, so input 1 is out of range here
    // too. The read failure is reported instead, which shows that the parent is read before the
    // index is judged.
    txindex.pos = CDiskTxPos(7, 8, 100);
    ASSERT_TRUE(chain->TxDB().UpdateTxIndex(parent.GetHash(), txindex));
    CTransaction tx2 = tx;
    // The first fetch charged 100 points to tx. Starting the copy at 0 makes the check below
    // measure the second fetch alone.
    tx2.nDoS = 0;
    inputs.clear();
    const std::string log2 = Logged([&] { EXPECT_FALSE(Fetch(tx2, inputs, fInvalid)); });
    // fInvalid was true after the first fetch, so this also proves that the second one wrote it.
    EXPECT_FALSE(fInvalid);
    EXPECT_EQ(tx2.nDoS, 0);
    EXPECT_NE(log2.find("FetchInputs() : " + tx2.GetHash().ToString() + " ReadFromDisk prev tx " +
                        parent.GetHash().ToString() + " failed"),
              std::string::npos)
        << log2;
}

TEST_F(TxInputsTest, FetchTakesEachParentOnceFromTheRightSource)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(3);
    const uint256 hashParent = parent.GetHash();

    // Two inputs spending from one parent share one entry.
    CTransaction tx = Spend({COutPoint(hashParent, 0), COutPoint(hashParent, 2)}, 19 * COIN, parent.nTime);
    MapPrevTx inputs;
    bool fInvalid = true;
    ASSERT_TRUE(Fetch(tx, inputs, fInvalid));
    EXPECT_FALSE(fInvalid);
    // The map is keyed by parent id, so inputs 0 and 2 of the same parent leave one entry, not
    // two.
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[hashParent].first, chain->TxIndex(hashParent));
    EXPECT_EQ(inputs[hashParent].second.GetHash(), hashParent);
    // The value is summed per input and not per map entry: outputs 0 and 2 hold 10 coins each,
    // giving 20 although only one parent was fetched.
    EXPECT_EQ(tx.GetValueIn(inputs), 20 * COIN);

    // A block sees the test pool's entry (here with output 0 spent), the pool does not.
    TestPool mapTestPool;
    // A changed copy that is never written to the database, so the two sources now differ in
    // vSpent[0] and each result reveals which one was used.
    CTxIndex txindexChanged = chain->TxIndex(hashParent);
    txindexChanged.vSpent[0] = CDiskTxPos(1, 2, 3);
    mapTestPool[hashParent] = txindexChanged;
    // Emptied before each fetch so that the entry examined afterwards can only come from that
    // fetch.
    inputs.clear();
    ASSERT_TRUE(Fetch(tx, inputs, fInvalid, true, false, mapTestPool));
    EXPECT_EQ(inputs[hashParent].first, txindexChanged);
    inputs.clear();
    // The same test pool is passed as before. Only the block flag has changed, and that is enough
    // for the pool's entry to be ignored.
    ASSERT_TRUE(Fetch(tx, inputs, fInvalid, false, false, mapTestPool));
    EXPECT_EQ(inputs[hashParent].first, chain->TxIndex(hashParent));

    // A parent only in the memory pool: a null position and one unspent mark per output.
    CTransaction txPooled = Spend({COutPoint(hashParent, 1)}, 9 * COIN, parent.nTime);
    // Goes into the memory pool without the acceptance checks and without a block, so the index
    // has no entry for it.
    mempool.addUnchecked(txPooled.GetHash(), txPooled);
    CTransaction child;
    child.nTime = parent.nTime;
    child.vin.push_back(CTxIn(COutPoint(txPooled.GetHash(), 0)));
    child.vout.push_back(CTxOut(8 * COIN, CScript() << OP_1));
    inputs.clear();
    ASSERT_TRUE(Fetch(child, inputs, fInvalid));
    EXPECT_TRUE(inputs[txPooled.GetHash()].first.pos.IsNull());
    EXPECT_EQ(inputs[txPooled.GetHash()].first.vSpent, std::vector<CDiskTxPos>(1));
    EXPECT_EQ(inputs[txPooled.GetHash()].second.GetHash(), txPooled.GetHash());

    // A template's entry for a pooled transaction (1, 1, 1) also reads the pool.
    TestPool mapTemplate;
    mapTemplate[txPooled.GetHash()] = CTxIndex(CDiskTxPos(1, 1, 1), 1);
    inputs.clear();
    // The two halves of the pair have different sources here: the index entry is the one in the
    // template's map, kept with its position, while the transaction itself comes from the memory
    // pool.
    ASSERT_TRUE(Fetch(child, inputs, fInvalid, false, true, mapTemplate));
    EXPECT_EQ(inputs[txPooled.GetHash()].first.pos, CDiskTxPos(1, 1, 1));
    EXPECT_EQ(inputs[txPooled.GetHash()].second.GetHash(), txPooled.GetHash());

    // A coinbase fetches nothing.
    CTransaction coinbase = ChainFixture::MakeCoinBase(5, parent.nTime, CScript() << OP_1, COIN);
    // The input of a coinbase names no parent, so the fetch must succeed with an empty map, and
    // the input value must be 0 instead of a failed lookup.
    inputs.clear();
    EXPECT_TRUE(Fetch(coinbase, inputs, fInvalid));
    EXPECT_TRUE(inputs.empty());
    EXPECT_EQ(coinbase.GetValueIn(inputs), 0);
}

// The spent marks have two lives. Within one call they live on the fetched entries, where later
// inputs see them; only a block's connection passes them on to the test pool.
TEST_F(TxInputsTest, ConnectMarksSpendsInTheTestPoolOnly)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const uint256 hashParent = parent.GetHash();

    // The second input sees the first one's mark on the shared entry: both
    // marks reach the test pool.
    CTransaction tx = Spend({COutPoint(hashParent, 0), COutPoint(hashParent, 1)}, 19 * COIN, parent.nTime);
    TestPool mapTestPool;
    // Connected as a block, because the memory pool's connection would leave nothing in the map to
    // examine.
    ASSERT_TRUE(FetchAndConnect(tx, true, false, &mapTestPool));
    ASSERT_EQ(mapTestPool.size(), 1u);
    // Both marks must be present together. If each input worked on its own copy of the entry, the
    // second write would lose the first mark.
    EXPECT_EQ(mapTestPool[hashParent].vSpent, std::vector<CDiskTxPos>(2, PosThisTx()));
    // The database is untouched.
    EXPECT_EQ(chain->TxIndex(hashParent).vSpent, std::vector<CDiskTxPos>(2));

    // The memory pool's connection keeps no marks at all.
    mapTestPool.clear();
    // The same spend connects a second time because the first call left its marks only in the map,
    // which has just been cleared.
    ASSERT_TRUE(FetchAndConnect(tx, false, false, &mapTestPool));
    EXPECT_TRUE(mapTestPool.empty());

    // One output spent twice in one transaction: the second input finds the first's mark.
    CTransaction txTwice = Spend({COutPoint(hashParent, 0), COutPoint(hashParent, 0)}, 19 * COIN, parent.nTime);
    std::string log = Logged([&] { EXPECT_FALSE(FetchAndConnect(txTwice)); });
    // The position reported is the transaction's own. Input 0 set vSpent[0] to (1, 1, 1), and
    // input 1 found that mark no longer null.
    EXPECT_EQ(log, "ERROR: ConnectInputs() : " + txTwice.GetHash().ToString() + " prev tx already used at " +
                       PosThisTx().ToString() + "\n");
    // A conflicting spend is refused without points, unlike a bad signature or a value out of
    // range.
    EXPECT_EQ(txTwice.nDoS, 0);
}

// Checks both sides of the limit for each kind of generated output. The coinbase is a real one
// read from disk, while the coin stake is made by hand and tied to a block only through its index
// position.
TEST_F(TxInputsTest, CoinbaseAndCoinStakeMatureAtDepth80)
{
    LOCK(cs_main);
    // The depths and error texts below are written for this value, so a different limit stops the
    // test here with a clear reason.
    ASSERT_EQ(nCoinbaseMaturity, 80);
    // With 81 added blocks the tip is at height 81 or more, so the block 80 below it exists and
    // lies above the first block of the chain.
    chain->ExtendWork(81, 120);
    const CBlockIndex* pindexTip = chain->Tip();
    const CKey keyStake = chain->NewKey();

    // 79 is the last depth refused and 80 the first accepted. With the tip at height 81 these
    // would be the blocks at heights 2 and 1.
    for (int nDepth : {79, 80}) {
        const CBlockIndex* pindexFrom = FindBlockByHeight(pindexTip->nHeight - nDepth);
        CBlock blockFrom;
        ASSERT_TRUE(blockFrom.ReadFromDisk(pindexFrom));
        const bool fMature = nDepth >= 80;

        // The real coinbase of that block.
        const CTransaction& coinbase = blockFrom.vtx[0];
        // The fee is exactly the minimum and the time is that of the tip, so neither the fee nor
        // the time rule can refuse the spend and only maturity decides.
        CTransaction tx = Spend({COutPoint(coinbase.GetHash(), 0)}, coinbase.vout[0].nValue - MIN_TX_FEE,
                                pindexTip->nTime);
        bool fResult = !fMature;
        std::string log = Logged([&] { fResult = FetchAndConnect(tx, false, false, nullptr, pindexTip); });
        EXPECT_EQ(fResult, fMature) << nDepth;
        // Spending too early costs no points, because the same transaction becomes valid as the
        // chain grows.
        EXPECT_EQ(tx.nDoS, 0) << nDepth;
        EXPECT_EQ(log, fMature ? "" : "ERROR: ConnectInputs() : tried to spend coinbase at depth 79\n");

        // A coin stake taken to lie in the same block.
        CTransaction stake;
        stake.nTime = pindexFrom->nTime;
        // A non-null input together with an empty first output gives the transaction the form of a
        // coin stake. The parent named here need not exist, since the stake is only spent from and
        // never connected itself.
        stake.vin.push_back(CTxIn(COutPoint(uint256(0x5eed), 0)));
        stake.vout.resize(2);
        stake.vout[0].SetEmpty();
        stake.vout[1] = CTxOut(10 * COIN, ChainFixture::PayToKey(keyStake));
        ASSERT_TRUE(stake.IsCoinStake());
        MapPrevTx inputs;
        // Placed in the map by hand because no fetch could find this stake. The file and block
        // position are those of pindexFrom, and they are what puts the stake at the wanted depth;
        // they must match that block for the maturity check to find it.
        inputs[stake.GetHash()] = {CTxIndex(CDiskTxPos(pindexFrom->nFile, pindexFrom->nBlockPos, pindexFrom->nBlockPos + 200), 2),
                                   stake};
        CTransaction spend;
        spend.nTime = pindexTip->nTime;
        // Output 1 carries the coins; output 0 is the empty marker.
        spend.vin.push_back(CTxIn(COutPoint(stake.GetHash(), 1)));
        spend.vout.push_back(CTxOut(9 * COIN, ChainFixture::PayToKey(keyStake)));
        ASSERT_TRUE(SignSignature(chain->KeyStore(), stake, spend, 0, HASHTYPE_ALL));
        TestPool mapTestPool;
        log = Logged([&] {
            // Called directly, without FetchAndConnect, whose fetch would look for the stake in
            // the index and the memory pool and fail.
            fResult = spend.ConnectInputs(chain->TxDB(), inputs, mapTestPool, PosThisTx(), pindexTip, false, false,
                                          SCRIPT_FLAG_STRICT);
        });
        EXPECT_EQ(fResult, fMature) << nDepth;
        EXPECT_EQ(spend.nDoS, 0) << nDepth;
        EXPECT_EQ(log, fMature ? "" : "ERROR: ConnectInputs() : tried to spend coinstake at depth 79\n");
    }
}

TEST_F(TxInputsTest, ConnectChecksTimeValuesAndFees)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const uint256 hashParent = parent.GetHash();
    // The value of one parent output. The cases below express their outputs relative to it, so the
    // difference is the fee.
    const int64_t nIn = 10 * COIN;

    struct Case {
        const char* name;
        int64_t nValueOut;
        int nTimeOffset;  // relative to the parent's time
        bool fBlock;
        bool fResult;
        int nDoS;
        std::string log;  // "%ID%" stands for the spend's id
    };
    // A fee of 999 is one unit below the minimum of 1000. The memory pool refuses it silently and
    // without points, while a block containing it earns 100. An output of nIn + 1 exceeds the
    // input by a single unit, and equal times are still allowed.
    const Case cases[] = {
        {"equal time", nIn - MIN_TX_FEE, 0, false, true, 0, ""},
        {"one second earlier", nIn - MIN_TX_FEE, -1, false, false, 100,
         "ERROR: ConnectInputs() : transaction timestamp earlier than input transaction\n"},
        {"fee 999, pool", nIn - 999, 0, false, false, 0, ""},
        {"fee 999, block", nIn - 999, 0, true, false, 100,
         "ERROR: ConnectInputs() : %ID% not paying required fee=" + FormatMoney(MIN_TX_FEE) +
             ", paid=" + FormatMoney(999) + "\n"},
        {"fee 1000, block", nIn - MIN_TX_FEE, 0, true, true, 0, ""},
        {"value in < value out", nIn + 1, 0, false, false, 100,
         "ERROR: ConnectInputs() : %ID% value in < value out\n"},
    };
    for (const Case& c : cases) {
        // Signed with the case's own value and time, so the signature is valid and cannot be the
        // cause of a refusal.
        CTransaction tx = Spend({COutPoint(hashParent, 0)}, c.nValueOut, parent.nTime + c.nTimeOffset);
        const std::string expected = WithId(c.log, tx.GetHash());
        bool fResult = !c.fResult;
        const std::string log = Logged([&] { fResult = FetchAndConnect(tx, c.fBlock); });
        EXPECT_EQ(fResult, c.fResult) << c.name;
        EXPECT_EQ(tx.nDoS, c.nDoS) << c.name;
        EXPECT_EQ(log, expected) << c.name;
    }

    // A coin stake is exempt from the value-in, fee and fee-range rules, in a
    // block as well: its reward is judged with its block.
    for (int64_t nValueOut : {nIn, nIn + 5 * COIN}) {
        // The empty first output makes this a coin stake. The two values give a fee of zero and an
        // output 5 coins above the input; an ordinary spend would be refused for either.
        CTransaction stake = chain->MakeSpend({COutPoint(hashParent, 1)}, parent.nTime,
                                              {CTxOut(0, CScript()), CTxOut(nValueOut, parent.vout[1].scriptPubKey)});
        ASSERT_TRUE(stake.IsCoinStake());
        EXPECT_TRUE(FetchAndConnect(stake, true)) << nValueOut;
        // Connects again after the block case because each call fetches afresh and keeps its marks
        // in a map of its own.
        EXPECT_TRUE(FetchAndConnect(stake, false)) << nValueOut;
        EXPECT_EQ(stake.nDoS, 0);
    }
}

// The parents here hold values that could not come from a valid chain, so they are built by hand
// and given directly to ConnectInputs.
TEST_F(TxInputsTest, ConnectRefusesSpentValuesOutOfRange)
{
    LOCK(cs_main);
    struct Case {
        const char* name;
        std::vector<int64_t> values;
    };
    // The last case has two values that are each in range but add up to MAX_MONEY + 1, so the
    // running total must be checked as well as the single value.
    const Case cases[] = {
        {"one value above MAX_MONEY", {MAX_MONEY + 1}},
        {"negative value", {-1}},
        {"total above MAX_MONEY", {MAX_MONEY, 1}},
    };
    for (const Case& c : cases) {
        CTransaction prev;
        prev.nTime = chain->Tip()->nTime;
        // A non-null input keeps prev from being a coinbase, so the maturity rule does not apply
        // and the values alone decide.
        prev.vin.push_back(CTxIn(COutPoint(uint256(0xabc), 0)));
        CTransaction tx;
        tx.nTime = prev.nTime;
        for (uint32_t i = 0; i < c.values.size(); i++) {
            prev.vout.push_back(CTxOut(c.values[i], CScript() << OP_1));
            tx.vin.push_back(CTxIn(COutPoint(prev.GetHash(), i)));
        }
        // prev's id changed with each output; point the inputs at the final one.
        for (CTxIn& txin : tx.vin) txin.prevout.hash = prev.GetHash();
        tx.vout.push_back(CTxOut(1, CScript() << OP_1));
        MapPrevTx inputs;
        // One unspent mark per output, so that no input is stopped as out of range or already
        // used.
        inputs[prev.GetHash()] = {CTxIndex(CDiskTxPos(1, 8, 100), static_cast<unsigned int>(prev.vout.size())), prev};
        TestPool mapTestPool;
        bool fResult = true;
        const std::string log = Logged([&] {
            fResult = tx.ConnectInputs(chain->TxDB(), inputs, mapTestPool, PosThisTx(), pindexBest, false, false,
                                       SCRIPT_FLAG_STRICT);
        });
        EXPECT_FALSE(fResult) << c.name;
        EXPECT_EQ(tx.nDoS, 100) << c.name;
        EXPECT_EQ(log, "ERROR: ConnectInputs() : txin values out of range\n") << c.name;
    }
}

TEST_F(TxInputsTest, ConnectRefusesDoubleSpendsAndBadSignatures)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const uint256 hashParent = parent.GetHash();

    // Output 0 spent in the chain.
    const CTransaction first = Spend({COutPoint(hashParent, 0)}, 9 * COIN, NextTime());
    // Mining the first spend makes its mark permanent in the index, unlike the earlier tests,
    // where marks stay in memory.
    chain->AddProofOfWorkBlock(first.nTime, ChainFixture::PayToKey(chain->NewKey()), ChainFixture::POW_REWARD, {first});
    const CDiskTxPos posFirst = chain->TxIndex(first.GetHash()).pos;
    ASSERT_EQ(chain->TxIndex(hashParent).vSpent[0], posFirst);

    // Pays 8 coins instead of 9, which gives it a different id from the first spend of the same
    // output.
    CTransaction second = Spend({COutPoint(hashParent, 0)}, 8 * COIN, first.nTime);
    // The fetch still succeeds, because it does not look at whether an output is spent. The
    // refusal comes from connecting, and names the disk position of the first spender.
    std::string log = Logged([&] { EXPECT_FALSE(FetchAndConnect(second)); });
    EXPECT_EQ(log, "ERROR: ConnectInputs() : " + second.GetHash().ToString() + " prev tx already used at " +
                       posFirst.ToString() + "\n");
    EXPECT_EQ(second.nDoS, 0);
    // The block assembler just skips it.
    log = Logged([&] { EXPECT_FALSE(FetchAndConnect(second, false, true)); });
    // The template's connection refuses the spend just the same; only the message is left out.
    EXPECT_EQ(log, "");

    // A signature that does not verify: 100 points.
    CTransaction forged = Spend({COutPoint(hashParent, 1)}, 9 * COIN, first.nTime);
    // Lowering the output by one unit only raises the fee, so the value rules still pass and the
    // signature is the one thing wrong.
    forged.vout[0].nValue -= 1;  // the signature covered the old value
    log = Logged([&] { EXPECT_FALSE(FetchAndConnect(forged)); });
    EXPECT_EQ(log, "ERROR: ConnectInputs() : " + forged.GetHash().ToString() + " VerifySignature failed\n");
    EXPECT_EQ(forged.nDoS, 100);

    // The inexpensive checks of every input come first: a time-order fault is
    // reported although the signature is bad too.
    CTransaction early = forged;
    early.nTime = parent.nTime - 1;
    // Clears the points copied from the forged transaction.
    early.nDoS = 0;
    log = Logged([&] { EXPECT_FALSE(FetchAndConnect(early)); });
    EXPECT_EQ(log, "ERROR: ConnectInputs() : transaction timestamp earlier than input transaction\n");

    // Below the last hard checkpoint a block connects without signature checks.
    Checkpoints::InstallCheckpointsForTests(CChainParams::TESTNET, {{nBestHeight + 1, uint256(0xc0ffee)}});
    // The checkpoint installed above lies one block past the best height, so a block at the
    // current tip counts as below it.
    CTransaction forgedInBlock = forged;
    forgedInBlock.nDoS = 0;
    EXPECT_TRUE(FetchAndConnect(forgedInBlock, true));
    // The exemption belongs to blocks only; the memory pool checks the signature whatever the
    // checkpoints say.
    EXPECT_FALSE(FetchAndConnect(forgedInBlock, false));
    // The checkpoints are shared state that outlives this test. The checks since they were
    // installed are EXPECTs, which do not return early, so this line is always reached; an ASSERT
    // there could leave the altered list to later tests.
    Checkpoints::RestoreCheckpointsForTests();
    // The same call passed two checks earlier, so the checkpoint was the only reason the bad
    // signature was let through.
    EXPECT_FALSE(FetchAndConnect(forgedInBlock, true));
}

// Undoes the transactions of a mined block in the index only. The block stays on disk and in the
// chain.
TEST_F(TxInputsTest, DisconnectReleasesTheSpentOutputs)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const uint256 hashParent = parent.GetHash();
    const CTransaction spend = Spend({COutPoint(hashParent, 1)}, 9 * COIN, NextTime());
    CBlockIndex* pindex =
        chain->AddProofOfWorkBlock(spend.nTime, ChainFixture::PayToKey(chain->NewKey()), ChainFixture::POW_REWARD, {spend});
    CBlock block;
    ASSERT_TRUE(block.ReadFromDisk(pindex));
    const CTransaction& coinbase = block.vtx[0];
    // Makes sure there is a mark to release; otherwise the checks below would pass with nothing
    // done.
    ASSERT_FALSE(chain->TxIndex(hashParent).vSpent[1].IsNull());

    {
        // A separate writable handle in its own scope, so that it is closed before the result is
        // read through the fixture's database.
        CTxDB txdb("r+");
        ASSERT_TRUE(txdb.TxnBegin());
        CTransaction txSpend = spend;
        // The spend goes before the coinbase, the reverse of their order in the block. In general
        // a transaction can spend an earlier one of its block, so the later one must be undone
        // first.
        EXPECT_TRUE(txSpend.DisconnectInputs(txdb));
        CTransaction txCoinBase = coinbase;
        EXPECT_TRUE(txCoinBase.DisconnectInputs(txdb));
        // The batch already shows the change.
        CTxIndex txindex;
        ASSERT_TRUE(txdb.ReadTxIndex(hashParent, txindex));
        EXPECT_TRUE(txindex.vSpent[1].IsNull());
        // Commits the batch. The checks after this scope read through another handle and would not
        // find changes that were never committed.
        ASSERT_TRUE(txdb.TxnCommit());
    }
    EXPECT_EQ(chain->TxIndex(hashParent).vSpent, std::vector<CDiskTxPos>(2));
    CTxIndex txindex;
    // Disconnecting does more than release the parent's output: the transaction's own entry is
    // erased. That is the whole effect for the coinbase, which has no parent to release.
    EXPECT_FALSE(chain->TxDB().ReadTxIndex(spend.GetHash(), txindex));
    EXPECT_FALSE(chain->TxDB().ReadTxIndex(coinbase.GetHash(), txindex));

    // A parent without an index entry, or with fewer outputs than the input names.
    struct Case {
        COutPoint prevout;
        std::string log;
    };
    // The parent's entry holds marks 0 and 1, so index 2 is the first one out of range.
    const Case cases[] = {
        {COutPoint(uint256(0xdead), 0), "ERROR: DisconnectInputs() : ReadTxIndex failed\n"},
        {COutPoint(hashParent, 2), "ERROR: DisconnectInputs() : prevout.n out of range\n"},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        tx.vin.push_back(CTxIn(c.prevout));
        tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
        CTxDB txdb("r+");
        const std::string log = Logged([&] { EXPECT_FALSE(tx.DisconnectInputs(txdb)); });
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(TxInputsTest, ReadsByOutpointAndById)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    const uint256 hashParent = parent.GetHash();
    // Remembered before the chain grows, because the tip will then no longer be the block that
    // holds the parent.
    const CBlockIndex* pindexParent = chain->Tip();
    chain->ExtendWork(1, 120);

    CTransaction tx;
    CTxIndex txindex;
    ASSERT_TRUE(tx.ReadFromDisk(chain->TxDB(), COutPoint(hashParent, 1), txindex));
    EXPECT_EQ(tx.GetHash(), hashParent);
    // This overload also returns the index entry it used to find the transaction.
    EXPECT_EQ(txindex, chain->TxIndex(hashParent));
    EXPECT_TRUE(tx.ReadFromDisk(COutPoint(hashParent, 0)));
    // An output index past the outputs: false and the transaction reset.
    EXPECT_FALSE(tx.ReadFromDisk(chain->TxDB(), COutPoint(hashParent, 2)));
    // tx was filled by the successful read above, so empty lists show that the failed read cleared
    // it and did not just leave it alone.
    EXPECT_TRUE(tx.vin.empty() && tx.vout.empty());

    // Depth of the indexed transaction's block: 1 at the tip, 2 below it.
    EXPECT_EQ(chain->TxIndex(hashParent).GetDepthInMainChain(), 2);
    CBlock blockTip;
    ASSERT_TRUE(blockTip.ReadFromDisk(chain->Tip()));
    EXPECT_EQ(chain->TxIndex(blockTip.vtx[0].GetHash()).GetDepthInMainChain(), 1);
    // A default entry has a null position and so belongs to no block.
    EXPECT_EQ(CTxIndex().GetDepthInMainChain(), 0);

    // By id: from the chain with its block's hash; from the pool leaving the hash alone.
    uint256 hashBlock;
    ASSERT_TRUE(GetTransaction(hashParent, tx, hashBlock));
    EXPECT_EQ(tx.GetHash(), hashParent);
    EXPECT_EQ(hashBlock, pindexParent->GetBlockHash());

    const CTransaction pooled = Spend({COutPoint(hashParent, 0)}, 9 * COIN, parent.nTime);
    mempool.addUnchecked(pooled.GetHash(), pooled);
    // A recognisable value set beforehand, so that the check below can tell an untouched hash from
    // one that was cleared.
    hashBlock = uint256(77);
    ASSERT_TRUE(GetTransaction(pooled.GetHash(), tx, hashBlock));
    EXPECT_EQ(tx.GetHash(), pooled.GetHash());
    EXPECT_EQ(hashBlock, uint256(77));

    // Neither the memory pool nor the index knows this id, so both lookups are exhausted before
    // the call fails.
    EXPECT_FALSE(GetTransaction(uint256(0xdead), tx, hashBlock));
}

} // namespace
