// Memory-pool acceptance on a real chain: every refusal in the order the gate
// checks, the fee rules with and without the free-transaction limit, the
// wallet notification, and the orphan store with its limits and the way the
// peer handler resolves orphans once their parent arrives.
#include "chain/txaccept.h"

#include "chain/chainparams.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "util/args.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/version.h"

#include "common/chain/spend_fixture.h"
#include "common/chain/wallet_recorder.h"
#include "common/debugcategories.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace {

// The "mempool" category on, before any test logs with a category.
const ::testing::Environment* const mempoolLog =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"mempool"}, true));

unsigned int Size(const CTransaction& tx) { return ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION); }

class TxAcceptTest : public SpendTest
{
protected:
    RecordingWallet wallet{"W"};

    void SetUp() override
    {
        SpendTest::SetUp();
        RegisterWallet(&wallet);
    }
    void TearDown() override
    {
        UnregisterAllWallets();
        mapOrphanTransactions.clear();
        mapOrphanTransactionsByPrev.clear();
        SpendTest::TearDown();
    }

    // Offers tx as the peer handler does (free-transaction limit on unless
    // told otherwise); returns the result, the missing-inputs flag and the log.
    struct Outcome {
        bool fAccepted;
        bool fMissingInputs;
        std::string log;
    };
    Outcome Offer(CTransaction& tx, bool fLimitFree = true)
    {
        Outcome out{false, true, ""};
        out.log = Logged([&] { out.fAccepted = AcceptToMemoryPool(mempool, tx, fLimitFree, &out.fMissingInputs); });
        return out;
    }

    // A signed spend of output n of txPrev (pooled or indexed) with the given fee.
    CTransaction SpendWithFee(const CTransaction& txPrev, uint32_t n, int64_t nFee)
    {
        return SpendFrom({{txPrev, n}}, txPrev.vout[n].nValue - nFee, txPrev.nTime);
    }
};

TEST_F(TxAcceptTest, AcceptsAValidSpendAndTellsTheWallets)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(2);
    CTransaction tx = SpendWithFee(parent, 0, MIN_TX_FEE);
    const unsigned int nUpdated = mempool.GetTransactionsUpdated();

    Outcome out = Offer(tx);
    EXPECT_TRUE(out.fAccepted);
    EXPECT_FALSE(out.fMissingInputs);
    EXPECT_EQ(out.log, "AcceptToMemoryPool : accepted " + tx.GetHash().ToString() + " (poolsz 1)\n");
    EXPECT_TRUE(mempool.exists(tx.GetHash()));
    EXPECT_EQ(mempool.GetTransactionsUpdated(), nUpdated + 1);
    EXPECT_EQ(wallet.Log(), std::vector<std::string>{"W SyncTransaction " + tx.GetHash().ToString() + " null 1"});
    // Nothing reaches the index database.
    EXPECT_EQ(chain->TxIndex(parent.GetHash()).vSpent, std::vector<CDiskTxPos>(2));

    // The same transaction again: refused without a word, the pool unchanged.
    CTransaction again = tx;
    out = Offer(again);
    EXPECT_FALSE(out.fAccepted);
    EXPECT_EQ(out.log, "");
    EXPECT_EQ(mempool.GetTransactionsUpdated(), nUpdated + 1);
    EXPECT_EQ(wallet.Log().size(), 1u);
}

// Each refusal in the order of the checks, with the points it gives, the
// missing-inputs flag and its log line ("" for silence).
TEST_F(TxAcceptTest, RefusesInTheOrderOfTheChecks)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(3);
    const uint256 hashParent = parent.GetHash();
    CTransaction pooled = SpendWithFee(parent, 0, MIN_TX_FEE);
    ASSERT_TRUE(Offer(pooled).fAccepted);

    CTransaction noOutputs = SpendWithFee(parent, 1, MIN_TX_FEE);
    noOutputs.vout.clear();

    CTransaction coinbase = ChainFixture::MakeCoinBase(9, parent.nTime, CScript() << OP_1, COIN);

    CTransaction coinstake = chain->MakeSpend({COutPoint(hashParent, 1)}, parent.nTime,
                                              {CTxOut(0, CScript()), CTxOut(11 * COIN, parent.vout[1].scriptPubKey)});

    // Same outpoint as the pooled one, twice the fee.
    CTransaction doubleSpend = SpendWithFee(parent, 0, 2 * MIN_TX_FEE);

    CTransaction inChain = parent;

    CTransaction orphan;
    orphan.nTime = parent.nTime;
    orphan.vin.push_back(CTxIn(COutPoint(uint256(0xdead), 0), CScript() << OP_1));
    orphan.vout.push_back(CTxOut(COIN, CScript() << OP_1));

    CTransaction badIndex = orphan;
    badIndex.vin[0].prevout = COutPoint(hashParent, 3);

    // 201 bare multisig outputs count 20 sigops each.
    CTransaction sigops = SpendWithFee(parent, 1, MIN_TX_FEE);
    sigops.vout.assign(201, CTxOut(COIN / 100, CScript() << OP_CHECKMULTISIG));
    SignInputs(sigops, {parent});

    CTransaction lowFee = SpendWithFee(parent, 1, MIN_TX_FEE - 1);

    CTransaction forged = SpendWithFee(parent, 1, MIN_TX_FEE);
    forged.vout[0].nValue -= 1;

    CTransaction early = SpendFrom({{parent, 2}}, 9 * COIN, parent.nTime - 1);

    struct Case {
        const char* name;
        CTransaction* ptx;
        int nDoS;
        bool fMissingInputs;
        std::string log;  // the gate's own line, "%ID%" for the id; "" when silent
        bool fExact;      // the log is exactly that line (else it ends with it)
    };
    const Case cases[] = {
        {"check fails", &noOutputs, 10, false, "ERROR: AcceptToMemoryPool : CheckTransaction failed\n", false},
        {"coinbase", &coinbase, 100, false, "ERROR: AcceptToMemoryPool : coinbase as individual tx\n", true},
        {"coinstake", &coinstake, 100, false, "ERROR: AcceptToMemoryPool : coinstake as individual tx\n", true},
        {"already pooled", &pooled, 0, false, "", true},
        {"spends what a pooled one spends", &doubleSpend, 0, false, "", true},
        {"already in the chain", &inChain, 0, false, "", true},
        {"missing parent", &orphan, 0, true,
         "ERROR: FetchInputs() : %ID% mempool Tx prev not found " + uint256(0xdead).ToString() + "\n", true},
        {"output index past the parent's", &badIndex, 100, false,
         "ERROR: AcceptToMemoryPool : FetchInputs found invalid tx %ID%\n", false},
        {"too many sigops", &sigops, 0, false, "ERROR: AcceptToMemoryPool : too many sigops %ID%, 4020 > 4000\n", true},
        {"fee below the minimum", &lowFee, 0, false, "ERROR: AcceptToMemoryPool : not enough fees %ID%, 999 < 1000\n",
         true},
        {"bad signature", &forged, 100, false, "ERROR: AcceptToMemoryPool : ConnectInputs failed %ID%\n", false},
        {"earlier than its parent", &early, 100, false, "ERROR: AcceptToMemoryPool : ConnectInputs failed %ID%\n",
         false},
    };
    for (const Case& c : cases) {
        const unsigned int nUpdated = mempool.GetTransactionsUpdated();
        const size_t nHeard = wallet.Log().size();
        const Outcome out = Offer(*c.ptx);
        const std::string expected = WithId(c.log, c.ptx->GetHash());
        EXPECT_FALSE(out.fAccepted) << c.name;
        EXPECT_EQ(c.ptx->nDoS, c.nDoS) << c.name;
        EXPECT_EQ(out.fMissingInputs, c.fMissingInputs) << c.name;
        if (c.fExact)
            EXPECT_EQ(out.log, expected) << c.name;
        else
            EXPECT_TRUE(out.log.size() > expected.size() &&
                        out.log.compare(out.log.size() - expected.size(), expected.size(), expected) == 0)
                << c.name << ": " << out.log;
        EXPECT_EQ(mempool.GetTransactionsUpdated(), nUpdated) << c.name;
        EXPECT_EQ(wallet.Log().size(), nHeard) << c.name;
    }
    EXPECT_EQ(mempool.size(), 1u);

    // 200 such outputs are 4,000 sigops: allowed.
    sigops.vout.resize(200);
    SignInputs(sigops, {parent});
    sigops.nDoS = 0;
    EXPECT_TRUE(Offer(sigops).fAccepted);
}

// Standardness applies on the main network only. (The parent is pooled: the
// main network's data directory holds no block files here.)
TEST_F(TxAcceptTest, MainNetworkRefusesNonstandardTransactionsAndInputs)
{
    LOCK(cs_main);
    const CTransaction funding = AddParent(1);
    CTransaction parent = chain->MakeSpend({COutPoint(funding.GetHash(), 0)}, funding.nTime,
                                           std::vector<CTxOut>(2, CTxOut(4 * COIN, funding.vout[0].scriptPubKey)));
    ASSERT_TRUE(Offer(parent).fAccepted);

    CTransaction version2 = SpendWithFee(parent, 0, MIN_TX_FEE);
    version2.nVersion = 2;
    SignInputs(version2, {parent});

    // A push more than the spent script needs.
    CTransaction extraPush = SpendWithFee(parent, 1, MIN_TX_FEE);
    extraPush.vin[0].scriptSig << OP_1;

    SelectParams(CChainParams::MAIN);
    const Outcome outVersion = Offer(version2);
    const Outcome outInput = Offer(extraPush);
    SelectParams(CChainParams::TESTNET);

    EXPECT_FALSE(outVersion.fAccepted);
    EXPECT_EQ(outVersion.log, "ERROR: AcceptToMemoryPool : nonstandard transaction: version\n");
    EXPECT_EQ(version2.nDoS, 0);
    EXPECT_FALSE(outInput.fAccepted);
    EXPECT_EQ(outInput.log, "ERROR: AcceptToMemoryPool : nonstandard transaction input\n");
    EXPECT_EQ(extraPush.nDoS, 0);

    // The test network takes the version-2 transaction.
    EXPECT_TRUE(Offer(version2).fAccepted);
}

TEST_F(TxAcceptTest, FeeRulesWithAndWithoutTheFreeLimit)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(3);

    // Without the limit (re-accepted transactions) 1,000 units are enough.
    CTransaction tx999 = SpendWithFee(parent, 0, 999);
    EXPECT_FALSE(Offer(tx999, false).fAccepted);
    CTransaction tx1000 = SpendWithFee(parent, 0, 1000);
    EXPECT_TRUE(Offer(tx1000, false).fAccepted);

    // A relayed transaction of 10,000 to 10,999 bytes pays 11,000; unlimited, 1,000 still does.
    auto big = [&](uint32_t n, int64_t nFee) {
        CTransaction tx = SpendWithFee(parent, n, nFee);
        tx.strTxComment.assign(10'300, 'c');
        SignInputs(tx, {parent});
        EXPECT_GE(Size(tx), 10'000u);
        EXPECT_LT(Size(tx), 11'000u);
        return tx;
    };
    CTransaction tx10999 = big(1, 10'999);
    const Outcome out = Offer(tx10999);
    EXPECT_FALSE(out.fAccepted);
    EXPECT_EQ(out.log, "ERROR: AcceptToMemoryPool : not enough fees " + tx10999.GetHash().ToString() +
                           ", 10999 < 11000\n");
    CTransaction tx11000 = big(1, 11'000);
    EXPECT_TRUE(Offer(tx11000).fAccepted);
    CTransaction bigUnlimited = big(2, 1000);
    EXPECT_TRUE(Offer(bigUnlimited, false).fAccepted);
}

// The test network skips standardness, so a transaction large enough for the
// block-fill surcharge can be offered there.
TEST_F(TxAcceptTest, RelayMinimumGrowsWithTheBlockFill)
{
    LOCK(cs_main);
    const CTransaction parent = AddParent(1);
    auto huge = [&](int64_t nFee) {
        CTransaction tx = SpendWithFee(parent, 0, nFee);
        tx.strTxComment.assign(249'500 - (Size(tx) - 1) - 5, 'x');  // a 5-byte comment length
        SignInputs(tx, {parent});
        EXPECT_GE(Size(tx), 249'000u);
        EXPECT_LT(Size(tx), 250'000u);
        return tx;
    };
    CTransaction low = huge(499'999);
    const Outcome out = Offer(low);
    EXPECT_FALSE(out.fAccepted);
    EXPECT_EQ(out.log, "ERROR: AcceptToMemoryPool : not enough fees " + low.GetHash().ToString() +
                           ", 499999 < 500000\n");
    CTransaction enough = huge(500'000);
    EXPECT_TRUE(Offer(enough).fAccepted);
}

// An orphan of any content is stored up to 5,000 bytes.
CTransaction OrphanOfSize(unsigned int nSize, uint64_t nSeed)
{
    CTransaction tx;
    tx.nTime = 1'500'000'000;
    tx.vin.push_back(CTxIn(COutPoint(uint256(nSeed), 0)));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
    // The empty comment's length byte is already counted; from 253 on the length takes 3 bytes.
    unsigned int nComment = nSize - Size(tx);
    if (nComment >= 253) nComment -= 2;
    tx.strTxComment.assign(nComment, 'o');
    assert(Size(tx) == nSize);
    return tx;
}

TEST_F(TxAcceptTest, OrphanStoreKeepsItsBackEntries)
{
    LOCK(cs_main);
    const CTransaction at5000 = OrphanOfSize(5'000, 1);
    const CTransaction at5001 = OrphanOfSize(5'001, 2);
    std::string log = Logged([&] { EXPECT_TRUE(AddOrphanTx(at5000)); });
    EXPECT_EQ(log, "stored orphan tx " + at5000.GetHash().ToString() + " (mapsz 1)\n");
    log = Logged([&] { EXPECT_FALSE(AddOrphanTx(at5001)); });
    EXPECT_EQ(log, "ignoring large orphan tx (size: 5001, hash: " + at5001.GetHash().ToString() + ")\n");
    EXPECT_FALSE(AddOrphanTx(at5000));  // already stored
    EXPECT_EQ(mapOrphanTransactions.size(), 1u);

    // Two orphans spending from parent 7, one of them also from parent 8.
    CTransaction a = OrphanOfSize(300, 7);
    CTransaction b = OrphanOfSize(301, 7);
    b.vin.push_back(CTxIn(COutPoint(uint256(8), 3)));
    ASSERT_TRUE(AddOrphanTx(a));
    ASSERT_TRUE(AddOrphanTx(b));
    EXPECT_EQ(mapOrphanTransactionsByPrev[uint256(7)], (std::set<uint256>{a.GetHash(), b.GetHash()}));
    EXPECT_EQ(mapOrphanTransactionsByPrev[uint256(8)], std::set<uint256>{b.GetHash()});

    EraseOrphanTx(b.GetHash());
    EXPECT_EQ(mapOrphanTransactionsByPrev.count(uint256(8)), 0u);
    EXPECT_EQ(mapOrphanTransactionsByPrev[uint256(7)], std::set<uint256>{a.GetHash()});
    EraseOrphanTx(b.GetHash());  // no longer stored: nothing happens
    EraseOrphanTx(a.GetHash());
    EraseOrphanTx(at5000.GetHash());
    EXPECT_TRUE(mapOrphanTransactions.empty());
    EXPECT_TRUE(mapOrphanTransactionsByPrev.empty());
}

TEST_F(TxAcceptTest, OrphanLimitEvictsDownToTheBound)
{
    LOCK(cs_main);
    for (uint64_t i = 0; i < MAX_ORPHAN_TRANSACTIONS; i++) {
        CTransaction tx;
        tx.nTime = 1'500'000'000;
        tx.vin.push_back(CTxIn(COutPoint(uint256(i / 2 + 1), static_cast<uint32_t>(i % 2))));
        tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
        ASSERT_TRUE(AddOrphanTx(tx));
    }
    EXPECT_EQ(LimitOrphanTxSize(MAX_ORPHAN_TRANSACTIONS), 0u);
    for (uint64_t i = 0; i < 3; i++) ASSERT_TRUE(AddOrphanTx(OrphanOfSize(200, 1'000'000 + i)));
    EXPECT_EQ(LimitOrphanTxSize(MAX_ORPHAN_TRANSACTIONS), 3u);
    EXPECT_EQ(mapOrphanTransactions.size(), MAX_ORPHAN_TRANSACTIONS);

    // The back entries list exactly the orphans that remain.
    size_t nBack = 0;
    for (const auto& [hashPrev, setOrphans] : mapOrphanTransactionsByPrev) {
        EXPECT_FALSE(setOrphans.empty());
        for (const uint256& hash : setOrphans) {
            ASSERT_EQ(mapOrphanTransactions.count(hash), 1u);
            EXPECT_EQ(mapOrphanTransactions[hash].vin[0].prevout.hash, hashPrev);
        }
        nBack += setOrphans.size();
    }
    EXPECT_EQ(nBack, mapOrphanTransactions.size());

    EXPECT_EQ(LimitOrphanTxSize(0), MAX_ORPHAN_TRANSACTIONS);
    EXPECT_TRUE(mapOrphanTransactionsByPrev.empty());
}

// A child and grandchild arrive before their parent. The peer handler keeps
// them as orphans and, once the parent is accepted, offers the orphans that
// wait for each accepted transaction and erases them.
TEST_F(TxAcceptTest, OrphansAreAcceptedWhenTheirParentArrives)
{
    LOCK(cs_main);
    const CTransaction funding = AddParent(1);
    CTransaction parent = SpendWithFee(funding, 0, MIN_TX_FEE);
    CTransaction child = SpendWithFee(parent, 0, MIN_TX_FEE);
    CTransaction grandchild = SpendWithFee(child, 0, MIN_TX_FEE);

    for (CTransaction* ptx : {&grandchild, &child}) {
        const Outcome out = Offer(*ptx);
        ASSERT_FALSE(out.fAccepted);
        ASSERT_TRUE(out.fMissingInputs);
        EXPECT_EQ(ptx->nDoS, 0);
        EXPECT_TRUE(AddOrphanTx(*ptx));
        EXPECT_EQ(LimitOrphanTxSize(MAX_ORPHAN_TRANSACTIONS), 0u);
    }
    EXPECT_EQ(mapOrphanTransactions.size(), 2u);

    ASSERT_TRUE(Offer(parent).fAccepted);
    std::deque<uint256> vWorkQueue{parent.GetHash()};
    std::vector<uint256> vAccepted;
    while (!vWorkQueue.empty()) {
        const uint256 hashPrev = vWorkQueue.front();
        vWorkQueue.pop_front();
        const std::set<uint256> setWaiting = mapOrphanTransactionsByPrev[hashPrev];
        for (const uint256& hashOrphan : setWaiting) {
            CTransaction orphanTx = mapOrphanTransactions[hashOrphan];
            bool fMissingInputs = false;
            if (AcceptToMemoryPool(mempool, orphanTx, true, &fMissingInputs)) {
                vAccepted.push_back(hashOrphan);
                vWorkQueue.push_back(hashOrphan);
                EraseOrphanTx(hashOrphan);
            } else if (!fMissingInputs) {
                EraseOrphanTx(hashOrphan);
            }
        }
    }
    EXPECT_EQ(vAccepted, (std::vector<uint256>{child.GetHash(), grandchild.GetHash()}));
    EXPECT_TRUE(mapOrphanTransactions.empty());
    EXPECT_EQ(mempool.size(), 3u);
    EXPECT_EQ(wallet.Log().size(), 3u);
}

} // namespace
