// Balances and coin selection on large wallets: SelectCoins with each
// selector beside AvailableCoins, whose list it starts from, on one wallet of
// 10,000 confirmed coins; GetBalance beside a walk that only asks each
// transaction's depth, on one of 100,000 transactions with warm caches.
//
// Each wallet transaction pays one coin of the wallet's from outside and sits
// alone in a block of an index chain in memory, so its depth is real (1 at
// the tip up to the wallet's size) and its merkle branch is empty. The wallet
// has no file.
#include "wallet/wallet.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "script/key.h"
#include "util/clock.h"
#include "util/sync.h"

#include "common/chain/blockindex_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

typedef std::set<std::pair<const CWalletTx*, unsigned int>> CoinSet;

struct CoinWallet {
    TestChain chain;
    CWallet wallet;
    int nCoins;
    int64_t nTotal = 0;

    explicit CoinWallet(int nCoinsIn) : nCoins(nCoinsIn)
    {
        CKey key;
        key.MakeNewKey(true);
        wallet.AddKey(key);
        const CScript script = CScript() << key.GetPubKey() << OP_CHECKSIG;
        // Amounts from 0.01 to 100 coins, ten minutes between blocks.
        std::mt19937_64 rng(nCoins);
        constexpr uint32_t nStart = 1'500'000'000;

        LOCK2(cs_main, wallet.cs_wallet);
        CBlockIndex* pindex = chain.Add(nullptr, nStart);
        for (int i = 0; i < nCoins; i++) {
            CTransaction tx;
            tx.nTime = pindex->nTime + 600;
            tx.vin.push_back(CTxIn(COutPoint(uint256(static_cast<uint64_t>(i + 1)), 0)));
            tx.vout.push_back(CTxOut(CENT + static_cast<int64_t>(rng() % (100 * COIN - CENT)), script));
            nTotal += tx.vout[0].nValue;
            pindex = chain.Add(pindex, tx.nTime);
            pindex->hashMerkleRoot = tx.GetHash();  // a block of this one transaction
            CWalletTx wtx(&wallet, tx);
            wtx.hashBlock = pindex->GetBlockHash();
            wtx.nIndex = 0;
            wallet.mapWallet.emplace(tx.GetHash(), wtx);
        }
        chain.SetTip(pindex);
        SetMockTime(pindex->nTime);
    }
    ~CoinWallet() { SetMockTime(0); }
};

// One wallet at a time: the chain state it installs is the node's.
CoinWallet& WalletOf(int nCoins)
{
    static std::unique_ptr<CoinWallet> current;
    if (!current || current->nCoins != nCoins) {
        current.reset();
        current = std::make_unique<CoinWallet>(nCoins);
    }
    return *current;
}

constexpr int COINS = 10'000;

void BM_AvailableCoins(benchmark::State& state)
{
    CoinWallet& w = WalletOf(COINS);
    std::vector<COutput> vCoins;
    for (auto _ : state) {
        w.wallet.AvailableCoins(vCoins);
        benchmark::DoNotOptimize(vCoins.data());
    }
    if (vCoins.size() != static_cast<size_t>(COINS)) state.SkipWithError("not every coin is listed");
}

// state.range(0): 0 for the classic selector, 1 for the coin-age one;
// state.range(1): 0 for half the wallet's value, 1 for a single coin's worth.
void BM_SelectCoins(benchmark::State& state)
{
    CoinWallet& w = WalletOf(COINS);
    const bool fOldMinimize = fMinimizeCoinAge;
    fMinimizeCoinAge = state.range(0) != 0;
    const int64_t nTarget = state.range(1) == 0 ? w.nTotal / 2 : 1 * COIN;
    CoinSet setCoins;
    int64_t nValue = 0;
    {
        LOCK2(cs_main, w.wallet.cs_wallet);
        for (auto _ : state) {
            if (!w.wallet.SelectCoins(nTarget, static_cast<unsigned int>(GetTime()), setCoins, nValue))
                state.SkipWithError("selection failed");
        }
    }
    state.counters["coins"] = static_cast<double>(setCoins.size());
    fMinimizeCoinAge = fOldMinimize;
}

void BM_GetBalance(benchmark::State& state)
{
    CoinWallet& w = WalletOf(static_cast<int>(state.range(0)));
    int64_t nBalance = w.wallet.GetBalance();  // fills the caches
    for (auto _ : state) benchmark::DoNotOptimize(nBalance = w.wallet.GetBalance());
    if (nBalance != w.nTotal) state.SkipWithError("wrong balance");
}

// What GetBalance cannot do without: each transaction's depth.
void BM_DepthWalk(benchmark::State& state)
{
    CoinWallet& w = WalletOf(static_cast<int>(state.range(0)));
    LOCK2(cs_main, w.wallet.cs_wallet);
    for (auto _ : state) {
        int64_t nDepths = 0;
        for (const auto& [hash, wtx] : w.wallet.mapWallet) nDepths += wtx.GetDepthInMainChain();
        benchmark::DoNotOptimize(nDepths);
    }
}

BENCHMARK(BM_AvailableCoins)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectCoins)
    ->ArgNames({"coinage", "single"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetBalance)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthWalk)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
