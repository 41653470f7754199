// What the wallet owns, on a wallet that follows a chain of real blocks: the
// five balance totals and the spendable coins over outputs in every state
// (confirmed, spent, immature coinbase and coin stake, pooled at depth 0 by
// the wallet and by others, out of the pool, not final), the balance per
// address, and the grouping of addresses over hand-made spends.
#include "wallet/wallet.h"

#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "script/standard.h"
#include "util/sync.h"
#include "util/timedata.h"
#include "wallet/coincontrol.h"

#include "common/logcapture.h"
#include "common/scripts.h"
#include "common/wallet/balancewalk.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// An output of the coin list: the transaction's hash, the index and the depth.
typedef std::tuple<uint256, int, int> Listed;

// The wallet's coins, one transaction per state:
//   txPay      from others, confirmed: 3 coins to A (unspent), 1 to B (spent
//              by txOwn), 2 elsewhere
//   coinbase   a block's 50 coins to A, immature
//   txStake    a coin stake paying 12 coins to A, immature; spends txStakeFund's 10
//   txOwn      the wallet's own spend of B's coin in the pool, 0.59 coin of
//              change to C; trusted (it carries its confirmed parent)
//   txForeign  others' payment of 0.99 coin to A, in the pool
//   txGone     others' payment of 0.5 coin to A, no longer in the pool
//   txNonFinal 0.25 coin to A, locked until a later height, in no block or pool
class BalanceTest : public WalletChainTest
{
protected:
    CKey keyA, keyB, keyC;
    CTransaction txPay, txStakeFund, txStake, txOwn, txForeign, txGone, txNonFinal;
    CBlock blockCoinbase;

    CScript Elsewhere() { return ChainFixture::PayToKey(chain.NewKey()); }

    void Build()
    {
        keyA = NewWalletKey();
        keyB = NewWalletKey();
        keyC = NewWalletKey();
        const CScript scriptA = ChainFixture::PayToKey(keyA);

        txPay = Fund({CTxOut(3 * COIN, scriptA), CTxOut(1 * COIN, ChainFixture::PayToKey(keyB)),
                      CTxOut(2 * COIN, Elsewhere())});

        blockCoinbase = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, scriptA);
        ConnectAndSync(blockCoinbase);

        txStakeFund = Fund({CTxOut(10 * COIN, scriptA)});
        txStake.nTime = chain.Tip()->nTime;
        txStake.vin.push_back(CTxIn(COutPoint(txStakeFund.GetHash(), 0)));
        txStake.vout.push_back(CTxOut(0, CScript()));
        txStake.vout.push_back(CTxOut(12 * COIN, scriptA));
        AddBlock({txStake});  // the fixture's blocks check nothing

        const CTransaction txForeignFund = Fund({CTxOut(1 * COIN, Elsewhere()), CTxOut(1 * COIN, Elsewhere())});
        txOwn = Spend(txPay, 1, {CTxOut(40 * CENT, Elsewhere()), CTxOut(59 * CENT, ChainFixture::PayToKey(keyC))});
        txForeign = Spend(txForeignFund, 0, {CTxOut(99 * CENT, scriptA)});
        txGone = Spend(txForeignFund, 1, {CTxOut(50 * CENT, scriptA)});
        ASSERT_TRUE(Pool(txOwn) && Pool(txForeign) && Pool(txGone));
        mempool.remove(txGone);

        txNonFinal.nTime = chain.Tip()->nTime;
        txNonFinal.nLockTime = static_cast<uint32_t>(chain.Tip()->nHeight + 100);
        txNonFinal.vin.push_back(CTxIn(COutPoint(uint256(0xf00d), 0), CScript(), 0));
        txNonFinal.vout.push_back(CTxOut(25 * CENT, scriptA));

        LOCK2(cs_main, wallet->cs_wallet);
        ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), txNonFinal)));
        // What a spend made by the wallet carries along.
        wallet->mapWallet.at(txOwn.GetHash()).vtxPrev = {Stored(txPay.GetHash())};
        ASSERT_TRUE(Stored(txOwn.GetHash()).IsTrusted());
        ASSERT_EQ(wallet->mapWallet.size(), 8u);
    }

    std::vector<Listed> Coins(bool fOnlyConfirmed, const CCoinControl* coinControl = nullptr)
    {
        std::vector<COutput> vCoins;
        wallet->AvailableCoins(vCoins, fOnlyConfirmed, coinControl);
        std::vector<Listed> v;
        for (const COutput& out : vCoins) v.emplace_back(out.tx->GetHash(), out.i, out.nDepth);
        return v;
    }

    // The expected list in the wallet's order: by hash, then index.
    static std::vector<Listed> InWalletOrder(std::vector<Listed> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }

    int Depth(const CTransaction& tx)
    {
        LOCK(cs_main);
        return Stored(tx.GetHash()).GetDepthInMainChain();
    }
};

TEST_F(BalanceTest, EmptyWallet)
{
    EXPECT_EQ(wallet->GetBalance(), 0);
    EXPECT_EQ(wallet->GetUnconfirmedBalance(), 0);
    EXPECT_EQ(wallet->GetImmatureBalance(), 0);
    EXPECT_EQ(wallet->GetStake(), 0);
    EXPECT_EQ(wallet->GetNewMint(), 0);
    std::vector<COutput> vCoins = {COutput(nullptr, 0, 0)};
    wallet->AvailableCoins(vCoins, false);
    EXPECT_TRUE(vCoins.empty());
    LOCK2(cs_main, wallet->cs_wallet);
    EXPECT_TRUE(wallet->GetAddressBalances().empty());
    EXPECT_TRUE(wallet->GetAddressGroupings().empty());
}

TEST_F(BalanceTest, TotalsAndSpendableCoins)
{
    Build();
    ASSERT_EQ(Depth(txOwn), 0);
    ASSERT_EQ(Depth(txForeign), 0);
    ASSERT_EQ(Depth(txGone), -1);
    ASSERT_EQ(Depth(txNonFinal), -1);

    // Spendable: txPay's unspent 3 and txOwn's change. Unconfirmed: others'
    // pooled payment and the locked one; not the payment out of the pool.
    EXPECT_EQ(wallet->GetBalance(), 3 * COIN + 59 * CENT);
    EXPECT_EQ(wallet->GetUnconfirmedBalance(), 99 * CENT + 25 * CENT);
    EXPECT_EQ(wallet->GetImmatureBalance(), 50 * COIN);
    EXPECT_EQ(wallet->GetNewMint(), 50 * COIN);
    EXPECT_EQ(wallet->GetStake(), 12 * COIN);

    const std::vector<Listed> confirmed = InWalletOrder({{txPay.GetHash(), 0, Depth(txPay)}, {txOwn.GetHash(), 1, 0}});
    EXPECT_EQ(Coins(true), confirmed);
    EXPECT_EQ(Coins(false), InWalletOrder({{txPay.GetHash(), 0, Depth(txPay)}, {txOwn.GetHash(), 1, 0},
                                           {txForeign.GetHash(), 0, 0}}));

    // The smallest listed value is the minimum itself.
    nMinimumInputValue = 59 * CENT;
    EXPECT_EQ(Coins(true), confirmed);
    nMinimumInputValue = 59 * CENT + 1;
    EXPECT_EQ(Coins(true), (std::vector<Listed>{{txPay.GetHash(), 0, Depth(txPay)}}));
    nMinimumInputValue = 0;

    // Once the coinbase and the coin stake are mature, they count as spendable.
    chain.ExtendWork(nCoinbaseMaturity + WALLET_MATURITY_MARGIN, SPACING);
    EXPECT_EQ(wallet->GetImmatureBalance(), 0);
    EXPECT_EQ(wallet->GetNewMint(), 0);
    EXPECT_EQ(wallet->GetStake(), 0);
    EXPECT_EQ(wallet->GetBalance(), 3 * COIN + 59 * CENT + 50 * COIN + 12 * COIN);
    const std::vector<Listed> vMature = Coins(true);
    EXPECT_EQ(vMature.size(), 4u);
    EXPECT_TRUE(std::count(vMature.begin(), vMature.end(),
                           Listed(blockCoinbase.vtx[0].GetHash(), 0, Depth(blockCoinbase.vtx[0]))));
    EXPECT_TRUE(std::count(vMature.begin(), vMature.end(), Listed(txStake.GetHash(), 1, Depth(txStake))));
}

TEST_F(BalanceTest, CoinControlFiltersTheList)
{
    Build();
    CCoinControl coinControl;
    EXPECT_EQ(Coins(false, &coinControl), Coins(false));

    // Selected: one listed coin, a spent output, the coin out of the pool,
    // the pooled coin of others'; only those that pass every other test stay.
    coinControl.Select(COutPoint(txPay.GetHash(), 0));
    coinControl.Select(COutPoint(txPay.GetHash(), 1));
    coinControl.Select(COutPoint(txGone.GetHash(), 0));
    coinControl.Select(COutPoint(txForeign.GetHash(), 0));
    EXPECT_EQ(Coins(true, &coinControl), (std::vector<Listed>{{txPay.GetHash(), 0, Depth(txPay)}}));
    EXPECT_EQ(Coins(false, &coinControl),
              InWalletOrder({{txPay.GetHash(), 0, Depth(txPay)}, {txForeign.GetHash(), 0, 0}}));

    std::vector<COutPoint> vSelected;
    coinControl.ListSelected(vSelected);
    EXPECT_EQ(vSelected.size(), 4u);
    EXPECT_TRUE(std::is_sorted(vSelected.begin(), vSelected.end()));
    coinControl.UnSelect(COutPoint(txPay.GetHash(), 0));
    EXPECT_FALSE(coinControl.IsSelected(txPay.GetHash(), 0));
    EXPECT_TRUE(coinControl.IsSelected(txPay.GetHash(), 1));
    coinControl.destChange = CTxDestination(keyA.GetPubKey().GetID());
    coinControl.SetNull();
    EXPECT_FALSE(coinControl.HasSelected());
    EXPECT_EQ(coinControl.destChange, CTxDestination(CNoDestination()));
}

TEST_F(BalanceTest, AddressBalances)
{
    Build();
    const CTxDestination a = keyA.GetPubKey().GetID();
    const CTxDestination b = keyB.GetPubKey().GetID();
    const CTxDestination c = keyC.GetPubKey().GetID();
    LOCK2(cs_main, wallet->cs_wallet);
    // A: txPay's 3; txStakeFund's 10 are spent; the immature, others' pooled,
    // gone and locked payments do not count. B: all spent. C: own change in the pool.
    EXPECT_EQ(wallet->GetAddressBalances(),
              (std::map<CTxDestination, int64_t>{{a, 3 * COIN}, {b, 0}, {c, 59 * CENT}}));
}

// The totals the wallet keeps between calls against a walk of the whole
// wallet, after each change of a table that moves the wallet, the tip, the
// pool and the clock: every kind of transaction's share in both totals
// changes at least once, and a change that leaves the wallet alone (a block
// that does not pay it, a pool that forgets, the clock) must still be seen.
TEST_F(BalanceTest, KeptTotalsAnswerAsAWalkAfterEveryChange)
{
    const int nMaturitySaved = nCoinbaseMaturity;
    nCoinbaseMaturity = 1;  // a coin stake matures after 11 blocks
    ASSERT_TRUE(wallet->TopUpKeyPool());
    const CKey keyA = NewWalletKey();
    const CScript scriptA = ChainFixture::PayToKey(keyA);
    CKey keyLater;  // a key the wallet learns late
    keyLater.MakeNewKey(true);

    CTransaction txPay, txForeign, txChild, txLeaving, txStake, txToLater;
    CWalletTx wtxSent;
    const auto Locked = [&](uint32_t nLockTime, int64_t nValue) {
        CTransaction tx;
        tx.nTime = chain.Tip()->nTime;
        tx.nLockTime = nLockTime;
        tx.vin.push_back(CTxIn(COutPoint(uint256(nLockTime), 0), CScript(), 0));
        tx.vout.push_back(CTxOut(nValue, scriptA));
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), tx)));
    };
    const auto ForeignToA = [&](int64_t nValue) {
        const CTransaction txFund = Fund({CTxOut(COIN, Elsewhere())});
        return Spend(txFund, 0, {CTxOut(nValue, scriptA)});
    };

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a payment confirmed", [&] { txPay = Fund({CTxOut(3 * COIN, scriptA), CTxOut(COIN, scriptA)}); }},
        {"a block that does not pay the wallet", [&] { AddBlock(); }},
        {"others' payment in the pool", [&] { txForeign = ForeignToA(99 * CENT); ASSERT_TRUE(Pool(txForeign)); }},
        {"the wallet's own payment in the pool",
         [&] {
             CTxDestination destOther;
             ASSERT_TRUE(ExtractDestination(Elsewhere(), destOther));
             CWalletTx wtx;  // made now: its time must not precede the coins'
             ASSERT_EQ(wallet->SendMoneyToDestination(destOther, 2 * COIN, wtx), "");
             wtxSent = wtx;
         }},
        {"an own payment spending the unconfirmed change",
         [&] {
             LOCK(cs_main);
             unsigned int nChange = 0;
             while (nChange < wtxSent.vout.size() && !wallet->IsMine(wtxSent.vout[nChange])) nChange++;
             ASSERT_LT(nChange, wtxSent.vout.size());
             // The change key is the wallet's own, so the wallet signs.
             txChild.nTime = chain.Tip()->nTime;
             txChild.vin = {CTxIn(COutPoint(wtxSent.GetHash(), nChange))};
             txChild.vout = {CTxOut(wtxSent.vout[nChange].nValue - CENT, scriptA)};
             ASSERT_TRUE(SignSignature(*wallet, wtxSent, txChild, 0, HASHTYPE_ALL));
             ASSERT_TRUE(Pool(txChild));
             std::vector<CMerkleTx> vtxPrev = wtxSent.vtxPrev;
             vtxPrev.push_back(wtxSent);
             LOCK(wallet->cs_wallet);
             wallet->mapWallet.at(txChild.GetHash()).vtxPrev = vtxPrev;
         }},
        {"a payment locked to a later height", [&] { Locked(chain.Tip()->nHeight + 2, 25 * CENT); }},
        {"a payment locked to a later time",
         [&] { Locked(static_cast<uint32_t>(GetAdjustedTime() + 600), 15 * CENT); }},
        {"the pooled payments confirm", [&] { AddBlock({wtxSent, txChild, txForeign}); }},
        {"the clock passes the time lock", [&] { SetMockTime(GetTime() + 1'200); }},
        {"the tip passes the height lock", [&] { AddBlock(); }},
        {"a coin stake of the wallet's", [&] {
             const CTransaction txStakeFund = Fund({CTxOut(10 * COIN, scriptA)});
             txStake.nTime = chain.Tip()->nTime;
             txStake.vin.push_back(CTxIn(COutPoint(txStakeFund.GetHash(), 0)));
             txStake.vout = {CTxOut(0, CScript()), CTxOut(12 * COIN, scriptA)};
             AddBlock({txStake});
         }},
        {"blocks until the coin stake is mature",
         [&] { for (int i = 0; i < nCoinbaseMaturity + WALLET_MATURITY_MARGIN; i++) chain.ExtendWork(1, SPACING); }},
        {"a block spends a coin of the wallet's and pays it another",
         [&] {
             const CTransaction txPaid = ForeignToA(70 * CENT);
             AddBlock({Spend(txPay, 1, {CTxOut(COIN, Elsewhere())}), txPaid});
         }},
        {"a reorganisation drops that block", [&] { ForkAround(chain.Tip()); }},
        {"a payment locked to a time, confirmed",
         [&] {
             const CTransaction txFund = Fund({CTxOut(COIN, Elsewhere())});
             CTransaction tx = Spend(txFund, 0, {CTxOut(35 * CENT, scriptA)});
             tx.nLockTime = chain.Tip()->nTime + SPACING / 2;
             tx.vin[0].nSequence = 0;
             EXPECT_TRUE(SignSignature(chain.KeyStore(), txFund, tx, 0, HASHTYPE_ALL));
             AddBlock({tx});
         }},
        {"the clock goes back before that lock", [&] { SetMockTime(GetTime() - SPACING); }},
        {"the clock comes back", [&] { SetMockTime(GetTime() + SPACING); }},
        {"the new branch grows", [&] { AddBlock(); }},
        {"a payment leaves the pool",
         [&] {
             txLeaving = ForeignToA(40 * CENT);
             ASSERT_TRUE(Pool(txLeaving));
             ASSERT_EQ(KeptBalances(*wallet), WalkBalances(*wallet));
             mempool.remove(txLeaving);
         }},
        {"a payment to a key the wallet has not yet",
         [&] {
             const CTransaction txFund = Fund({CTxOut(COIN, Elsewhere())});
             txToLater = Spend(txFund, 0, {CTxOut(30 * CENT, scriptA), CTxOut(60 * CENT, ChainFixture::PayToKey(keyLater))});
             AddBlock({txToLater});
         }},
        {"the key joins the wallet", [&] { wallet->AddKey(keyLater); }},
        {"the wallet's sums are marked dirty", [&] { wallet->MarkDirty(); }},
        {"a transaction is erased", [&] { wallet->EraseFromWallet(txForeign.GetHash()); }},
    };
    std::set<std::pair<int64_t, int64_t>> setSeen;
    for (const Step& step : steps) {
        step.change();
        if (HasFatalFailure()) break;
        const WalkedBalances kept = KeptBalances(*wallet);
        EXPECT_EQ(kept, WalkBalances(*wallet)) << step.name;
        EXPECT_EQ(KeptBalances(*wallet), kept) << step.name << ", asked again";
        setSeen.emplace(kept.nBalance, kept.nUnconfirmed);
    }
    nCoinbaseMaturity = nMaturitySaved;
    // The table moves the totals: most steps give a pair of its own.
    EXPECT_GE(setSeen.size(), 14u);
}

// The groups are a function of mapWallet alone; these spends are made by
// hand in a wallet without file.
class GroupingTest : public ::testing::Test
{
protected:
    CWallet wallet;
    uint64_t nMade = 0;

    CTxDestination NewAddress(CScript* pscript = nullptr)
    {
        CKey key;
        key.MakeNewKey(true);
        wallet.AddKey(key);
        if (pscript) *pscript = ChainFixture::PayToKey(key);
        return key.GetPubKey().GetID();
    }

    // A transaction spending vPrevouts (none: an input from outside) to vout.
    CTransaction Add(const std::vector<COutPoint>& vPrevouts, const std::vector<CTxOut>& vout)
    {
        CTransaction tx;
        for (const COutPoint& prevout : vPrevouts) tx.vin.push_back(CTxIn(prevout));
        if (vPrevouts.empty()) tx.vin.push_back(CTxIn(COutPoint(uint256(++nMade), 0)));
        tx.vout = vout;
        LOCK(wallet.cs_wallet);
        wallet.mapWallet.emplace(tx.GetHash(), CWalletTx(&wallet, tx));
        return tx;
    }

    std::set<std::set<CTxDestination>> Groupings()
    {
        LOCK(wallet.cs_wallet);
        return wallet.GetAddressGroupings();
    }
};

TEST_F(GroupingTest, CommonSpendsAndChangeMergeAddresses)
{
    const CTxDestination a = NewAddress(), b = NewAddress(), c = NewAddress(), d = NewAddress(), e = NewAddress();
    const CTxDestination labelled = NewAddress();
    wallet.mapAddressBook[labelled] = "savings";
    CKey keyOther;
    keyOther.MakeNewKey(true);
    const CScript scriptOther = ChainFixture::PayToKey(keyOther);

    // Two outputs of one received transaction stay apart.
    const CTransaction txReceived = Add({}, {CTxOut(COIN, PayTo(a)), CTxOut(COIN, PayTo(b))});
    EXPECT_EQ(Groupings(), (std::set<std::set<CTxDestination>>{{a}, {b}}));

    // A spends together with C, change to D; D's coin spent with change to E;
    // a payment to the labelled address is not change.
    const CTransaction txC = Add({}, {CTxOut(COIN, PayTo(c))});
    const CTransaction txSpend = Add({COutPoint(txReceived.GetHash(), 0), COutPoint(txC.GetHash(), 0)},
                                     {CTxOut(COIN / 2, scriptOther), CTxOut(COIN, PayTo(d))});
    Add({COutPoint(txSpend.GetHash(), 1)},
        {CTxOut(COIN / 4, PayTo(labelled)), CTxOut(COIN / 2, PayTo(e))});
    EXPECT_EQ(Groupings(), (std::set<std::set<CTxDestination>>{{a, c, d, e}, {b}, {labelled}}));

    // A spend of B's coin whose second input is another party's output the
    // wallet does not hold: nothing added, and mapWallet keeps its size.
    CTransaction txForeignPrev;
    txForeignPrev.vout.push_back(CTxOut(COIN, scriptOther));
    const size_t nBefore = wallet.mapWallet.size();
    Add({COutPoint(txReceived.GetHash(), 1), COutPoint(txForeignPrev.GetHash(), 0),
         COutPoint(txReceived.GetHash(), 7)},
        {CTxOut(COIN, scriptOther)});
    EXPECT_EQ(Groupings(), (std::set<std::set<CTxDestination>>{{a, c, d, e}, {b}, {labelled}}));
    EXPECT_EQ(wallet.mapWallet.size(), nBefore + 1);
}

TEST_F(GroupingTest, MultisignatureInputGivesTheEmptyGroup)
{
    CKey key1, key2;
    key1.MakeNewKey(true);
    key2.MakeNewKey(true);
    wallet.AddKey(key1);
    wallet.AddKey(key2);
    CKey keyOther;
    keyOther.MakeNewKey(true);
    const CTransaction txMultisig = Add({}, {CTxOut(COIN, Multisig(2, {key1.GetPubKey(), key2.GetPubKey()}))});
    ASSERT_TRUE(wallet.IsMine(txMultisig.vout[0]));
    EXPECT_TRUE(Groupings().empty());

    Add({COutPoint(txMultisig.GetHash(), 0)}, {CTxOut(COIN / 2, ChainFixture::PayToKey(keyOther))});
    EXPECT_EQ(Groupings(), (std::set<std::set<CTxDestination>>{{}}));
}

// 200 unconfirmed payments to the wallet's own key, each spending both
// outputs of the one before and carrying every unconfirmed ancestor, as the
// wallet's own sends do. Counting the first coin's paths through the chain
// would take 2^200 steps: the balance is answered by judging each ancestor
// once.
TEST_F(BalanceTest, LongChainOfUnconfirmedOwnPaymentsIsTrustedAtOnce)
{
    const CScript scriptA = ChainFixture::PayToKey(NewWalletKey());
    const CTransaction txFund = Fund({CTxOut(COIN, scriptA), CTxOut(COIN, scriptA)});
    std::vector<CMerkleTx> vtxPrev = {Stored(txFund.GetHash())};
    std::vector<CTransaction> vChain;
    CTransaction txPrev = txFund;
    int64_t nValue = 2 * COIN;
    for (int i = 0; i < 200; i++) {
        nValue -= CENT;
        CTransaction tx;
        tx.nTime = chain.Tip()->nTime;
        tx.vin = {CTxIn(COutPoint(txPrev.GetHash(), 0)), CTxIn(COutPoint(txPrev.GetHash(), 1))};
        tx.vout = {CTxOut(nValue / 2, scriptA), CTxOut(nValue - nValue / 2, scriptA)};
        ASSERT_TRUE(SignSignature(chain.KeyStore(), txPrev, tx, 0, HASHTYPE_ALL));
        ASSERT_TRUE(SignSignature(chain.KeyStore(), txPrev, tx, 1, HASHTYPE_ALL));
        ASSERT_TRUE(Pool(tx)) << i;
        {
            LOCK(wallet->cs_wallet);
            wallet->mapWallet.at(tx.GetHash()).vtxPrev = vtxPrev;
        }
        vtxPrev.push_back(CMerkleTx(tx));
        vChain.push_back(tx);
        txPrev = tx;
    }
    {
        LOCK(cs_main);
        EXPECT_TRUE(Stored(vChain.back().GetHash()).IsTrusted());
    }
    EXPECT_EQ(wallet->GetBalance(), nValue);
    EXPECT_EQ(wallet->GetUnconfirmedBalance(), 0);
    EXPECT_EQ(Coins(true).size(), 2u);

    // Without its first unconfirmed ancestor carried along, the last one is
    // not trusted, and neither is its coin counted.
    {
        LOCK2(cs_main, wallet->cs_wallet);
        std::vector<CMerkleTx>& vtxLast = wallet->mapWallet.at(vChain.back().GetHash()).vtxPrev;
        vtxLast.erase(vtxLast.begin() + 1);
        EXPECT_FALSE(Stored(vChain.back().GetHash()).IsTrusted());
    }
    EXPECT_EQ(wallet->GetBalance(), 0);
    EXPECT_EQ(wallet->GetUnconfirmedBalance(), nValue);
}

} // namespace
