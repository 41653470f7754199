// Wallet tracking speed: a known transaction delivered again with its block
// (as a rescan or a confirmation does), in a wallet of many transactions.
// One of its outputs is marked spent by a confirmed wallet transaction, so
// each delivery looks for that spender in the memory pool and then through
// the wallet's transactions. The wallet has no file: no record write is timed.
#include "wallet/wallet.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "script/key.h"
#include "util/log.h"
#include "util/sync.h"

#include "common/chain/blockindex_fixture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

CScript PayTo(const CKey& key) { return CScript() << key.GetPubKey() << OP_CHECKSIG; }

// A wallet of nTransactions transactions, each with two inputs from outside
// and one output of the wallet's, and the transaction delivered again: it pays
// the wallet twice, and the wallet transaction that spends its first output
// sits alone in the tip block.
struct TrackedWallet {
    TestChain chain;
    std::unique_ptr<CWallet> wallet = std::make_unique<CWallet>();
    CWalletTx wtxConfirmed;

    explicit TrackedWallet(int nTransactions)
    {
        CKey key;
        key.MakeNewKey(true);
        wallet->AddKey(key);
        CTransaction tx;
        tx.vout = {CTxOut(COIN, PayTo(key)), CTxOut(2 * COIN, PayTo(key))};
        const uint256 hash = tx.GetHash();

        LOCK2(cs_main, wallet->cs_wallet);
        for (int i = 0; i < nTransactions; i++) {
            CTransaction txOther;
            txOther.nTime = static_cast<uint32_t>(i);
            txOther.vin = {CTxIn(COutPoint(uint256(static_cast<uint64_t>(2 * i + 1)), 0)),
                           CTxIn(COutPoint(uint256(static_cast<uint64_t>(2 * i + 2)), 1))};
            txOther.vout = {CTxOut(COIN, PayTo(key))};
            wallet->mapWallet.emplace(txOther.GetHash(), CWalletTx(wallet.get(), txOther));
            wallet->AddToSpends(txOther.GetHash());
        }

        CTransaction txSpender;
        txSpender.vin = {CTxIn(COutPoint(hash, 0))};
        txSpender.vout = {CTxOut(COIN / 2, PayTo(key))};
        CBlockIndex* pindex = chain.Add(nullptr, 1'500'000'000);
        pindex->hashMerkleRoot = txSpender.GetHash();  // a block of this one transaction
        chain.SetTip(pindex);
        CWalletTx wtxSpender(wallet.get(), txSpender);
        wtxSpender.hashBlock = pindex->GetBlockHash();
        wtxSpender.nIndex = 0;
        wallet->mapWallet.emplace(txSpender.GetHash(), wtxSpender);
        wallet->AddToSpends(txSpender.GetHash());

        wtxConfirmed = CWalletTx(wallet.get(), tx);
        wallet->AddToWallet(wtxConfirmed);
        wallet->mapWallet.at(hash).MarkSpent(0);
        wtxConfirmed.hashBlock = uint256(0xb10c);
        wtxConfirmed.nIndex = 0;
        wallet->AddToWallet(wtxConfirmed);  // from now on each delivery changes nothing
    }
};

void BM_WalletRedeliverWithBlock(benchmark::State& state)
{
    // Every delivery logs a line; none of them goes anywhere.
    const bool fOldPrintToDebugLog = fPrintToDebugLog;
    fPrintToDebugLog = false;
    {
        TrackedWallet tracked(static_cast<int>(state.range(0)));
        LOCK(cs_main);
        for (auto _ : state) benchmark::DoNotOptimize(tracked.wallet->AddToWallet(tracked.wtxConfirmed));
        if (!tracked.wallet->mapWallet.at(tracked.wtxConfirmed.GetHash()).IsSpent(0))
            state.SkipWithError("the confirmed spend was not found");
    }
    state.SetItemsProcessed(state.iterations());
    fPrintToDebugLog = fOldPrintToDebugLog;
}
BENCHMARK(BM_WalletRedeliverWithBlock)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

} // namespace
