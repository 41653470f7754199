// The window's balances after one new tip, over a wallet of 20,000 confirmed
// transactions (every other one a mature coin stake, each in a block of its
// own): the wallet's four walks, as the window read them at every new height,
// against the tracker's refresh, which judges only what may have changed.
#include "qt/walletbalances.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "script/key.h"
#include "util/log.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/chain/blockindex_fixture.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int TRANSACTIONS = 20'000;

struct BalanceWallet {
    TestChain chain;
    std::unique_ptr<CWallet> wallet = std::make_unique<CWallet>();
    CBlockIndex* pindexTip = nullptr;

    BalanceWallet()
    {
        fPrintToDebugLog = false;
        fPrintToConsole = false;
        CKey key;
        key.MakeNewKey(true);
        wallet->AddKey(key);
        const CScript script = CScript() << key.GetPubKey() << OP_CHECKSIG;

        LOCK2(cs_main, wallet->cs_wallet);
        pindexTip = chain.Add(nullptr, 1'500'000'000);
        for (int i = 0; i < TRANSACTIONS; i++) {
            CTransaction tx;
            tx.nTime = pindexTip->nTime + 120;
            uint256 hashForeign = ~uint256() >> 40;
            hashForeign ^= uint256(static_cast<uint64_t>(i + 1));
            tx.vin = {CTxIn(COutPoint(hashForeign, 0))};
            if (i % 2) tx.vout.emplace_back(0, CScript());  // the empty first output of a coin stake
            tx.vout.emplace_back(COIN + i, script);
            CWalletTx wtx(wallet.get(), tx);
            pindexTip = chain.Add(pindexTip, pindexTip->nTime + 120);
            pindexTip->hashMerkleRoot = tx.GetHash();
            wtx.hashBlock = pindexTip->GetBlockHash();
            wtx.nIndex = 0;
            wallet->mapWallet.emplace(tx.GetHash(), wtx);
        }
        // Past the maturity of the last coin stake.
        pindexTip = chain.Extend(pindexTip, nCoinbaseMaturity + 20, 120);
        chain.SetTip(pindexTip);
    }

    // One more block on the tip, untimed.
    void NewTip(benchmark::State& state)
    {
        state.PauseTiming();
        pindexTip = chain.Add(pindexTip, pindexTip->nTime + 120);
        chain.SetTip(pindexTip);
        state.ResumeTiming();
    }
};

BalanceWallet& Fixture()
{
    static BalanceWallet* fixture = new BalanceWallet();  // lives to the end of the program
    return *fixture;
}

void BM_BalancesFourWalks(benchmark::State& state)
{
    BalanceWallet& w = Fixture();
    for (auto _ : state) {
        w.NewTip(state);
        LOCK2(cs_main, w.wallet->cs_wallet);
        benchmark::DoNotOptimize(w.wallet->GetBalance() + w.wallet->GetStake() + w.wallet->GetUnconfirmedBalance() +
                                 w.wallet->GetImmatureBalance());
    }
}
BENCHMARK(BM_BalancesFourWalks)->Unit(benchmark::kMillisecond);

void BM_BalancesTracker(benchmark::State& state)
{
    BalanceWallet& w = Fixture();
    WalletBalanceTracker tracker(*w.wallet);
    {
        LOCK2(cs_main, w.wallet->cs_wallet);
        tracker.Refresh();
    }
    for (auto _ : state) {
        w.NewTip(state);
        LOCK2(cs_main, w.wallet->cs_wallet);
        benchmark::DoNotOptimize(tracker.Refresh());
    }
}
BENCHMARK(BM_BalancesTracker)->Unit(benchmark::kMillisecond);

} // namespace
