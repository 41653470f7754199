// The window's balance shares against the wallet's own four walks, after each
// of a sequence of wallet and chain events.
#include "qt/walletbalances.h"

#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Supplies the two sides of the comparison: Fresh asks the wallet itself, Refresh asks a tracker
// that carries state over from earlier calls.
class WalletBalancesTest : public WalletChainTest
{
protected:
    int nMaturitySaved = 0;

    void SetUp() override
    {
        WalletChainTest::SetUp();
        // Saved after the base fixture is set up, so TearDown puts back whatever value was in
        // force at this point. The variable is global and would otherwise leak into other tests.
        nMaturitySaved = nCoinbaseMaturity;
        nCoinbaseMaturity = 2;  // a coinbase matures within a few blocks
    }

    void TearDown() override
    {
        nCoinbaseMaturity = nMaturitySaved;
        WalletChainTest::TearDown();
    }

    // The totals of the wallet's own walks, taken fresh.
    WalletBalances Fresh()
    {
        // The four calls are separate and no lock is held here across them, so the wallet must not
        // change in between.
        WalletBalances b;
        b.nBalance = wallet->GetBalance();
        b.nStake = wallet->GetStake();
        b.nUnconfirmed = wallet->GetUnconfirmedBalance();
        b.nImmature = wallet->GetImmatureBalance();
        return b;
    }

    static WalletBalances Refresh(WalletBalanceTracker& tracker, const CWallet& w)
    {
        // Both locks are held for the whole refresh, cs_main first, so the four shares come from
        // one state of chain and wallet.
        LOCK2(cs_main, w.cs_wallet);
        return tracker.Refresh();
    }
};

// Joins the shares into one text, such as "8/0/2/1" for balance, stake, unconfirmed and immature,
// so one comparison covers all four and a failure prints them together.
std::string Show(const WalletBalances& b)
{
    return std::to_string(b.nBalance) + "/" + std::to_string(b.nStake) + "/" + std::to_string(b.nUnconfirmed) +
           "/" + std::to_string(b.nImmature);
}

// Two trackers follow the same events: one is told of every changed
// transaction, the other of none (it must find every change from the tip and
// the cached amounts alone). After each event both equal the fresh walks.
TEST_F(WalletBalancesTest, SharesEqualTheWalletsWalksAfterEveryEvent)
{
    WalletBalanceTracker told(*wallet);
    WalletBalanceTracker untold(*wallet);
    // Declared after the tracker it captures, so it is destroyed first and no signal can reach a
    // tracker that is gone.
    boost::signals2::scoped_connection conn = wallet->NotifyTransactionChanged.connect(
        [&](CWallet*, const uint256& hash, ChangeType) { told.MarkChanged(hash); });

    const CKey key = NewWalletKey();
    // This key is not made through the wallet, so outputs paid to it stand for money that leaves.
    const CKey keyOther = chain.NewKey();
    CTransaction txFund;
    CTransaction txPooled;
    CBlockIndex* pindexMined = nullptr;
    uint256 hashLocked;

    struct Step {
        const char* name;
        std::function<void()> run;
    };
    // The order is fixed: each step builds on the chain and wallet left by those before it, and
    // the lambdas share the variables above by reference.
    const std::vector<Step> steps = {
        {"empty wallet", [] {}},
        {"a confirmed payment", [&] { txFund = Fund({CTxOut(3 * COIN, ChainFixture::PayToKey(key)),
                                                      CTxOut(5 * COIN, ChainFixture::PayToKey(key))}); }},
        {"an immature coinbase of ours",
         [&] {
             ConnectAndSync(chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, ChainFixture::PayToKey(key)));
         }},
        {"a pooled spend of our own",
         [&] {
             // Spends the 3 COIN output: 1 COIN returns to our key, 2 COIN - CENT goes elsewhere,
             // and the remaining CENT is the fee.
             txPooled = Spend(txFund, 0, {CTxOut(1 * COIN, ChainFixture::PayToKey(key)),
                                          CTxOut(2 * COIN - CENT, ChainFixture::PayToKey(keyOther))});
             // A failed ASSERT returns from this lambda only; the loop below still goes on to the
             // comparisons and later steps.
             ASSERT_TRUE(Pool(txPooled));
         }},
        {"a block that holds it", [&] {
             AddBlock({txPooled});
             pindexMined = chain.Tip();
         }},
        {"the block of the spend leaves the chain, for a longer branch",
         [&] {
             ASSERT_EQ(chain.Tip(), pindexMined);
             ForkAround(pindexMined);
             AddBlock();
             // If two blocks back from the new tip were still the mined block, the new blocks
             // would have been built on top of it instead of beside it.
             ASSERT_NE(chain.Tip()->pprev->pprev, pindexMined);
         }},
        {"the coinbase matures", [&] { for (int i = 0; i < nCoinbaseMaturity + 12; i++) AddBlock(); }},
        {"a transaction with a lock time ahead",
         [&] {
             CWalletTx wtx(wallet.get(), Spend(txFund, 1, {CTxOut(5 * COIN - CENT, ChainFixture::PayToKey(key))}));
             // With the tip at height 20 this gives 23; the four blocks of the next step bring the
             // tip to 24, past the lock.
             wtx.nLockTime = static_cast<uint32_t>(chain.Tip()->nHeight + 3);
             // A lock time is ignored when every input has the maximum sequence number, so the
             // only input gets a lower one.
             wtx.vin[0].nSequence = 0;
             // Taken after both edits, since lock time and sequence are part of the hashed data.
             // The last step erases by this hash.
             hashLocked = wtx.GetHash();
             LOCK(cs_main);
             ASSERT_TRUE(wallet->AddToWallet(wtx));
         }},
        {"blocks up to its lock time", [&] { for (int i = 0; i < 4; i++) AddBlock(); }},
        {"an output marked spent behind the window's back",
         [&] {
             LOCK(wallet->cs_wallet);
             // Sets the flag directly on the stored entry; at() throws if the funding transaction
             // is missing, where operator[] would insert an empty one.
             wallet->mapWallet.at(txFund.GetHash()).MarkSpent(1);
         }},
        {"the cached amounts cleared and refilled by another reader",
         [&] {
             {
                 LOCK(wallet->cs_wallet);
                 wallet->mapWallet.at(txFund.GetHash()).MarkUnspent(1);
             }
             // Runs before either tracker looks, so they meet amounts that are cached again but
             // differ from those they last saw.
             wallet->GetBalance();
         }},
        {"a transaction erased", [&] { wallet->EraseFromWallet(hashLocked); }},
    };

    for (const Step& step : steps) {
        step.run();
        // Taken once per event, before the trackers refresh, so both are held to the same figures.
        const WalletBalances fresh = Fresh();
        EXPECT_EQ(Show(Refresh(told, *wallet)), Show(fresh)) << step.name;
        EXPECT_EQ(Show(Refresh(untold, *wallet)), Show(fresh)) << step.name;
        // A second refresh with nothing new changes nothing.
        EXPECT_EQ(Show(Refresh(untold, *wallet)), Show(fresh)) << step.name;
    }
}

} // namespace
