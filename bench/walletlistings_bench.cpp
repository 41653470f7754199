// listtransactions "*" 10000 on a wallet of 10,000 confirmed receipts: the
// handler through tableRPC.execute, the compact write of its reply, both
// together, and, in the same run, python3 writing the same reply (json.dumps
// with compact separators, with and without its json.loads first).
#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "rpc/dispatch.h"
#include "rpc/jsonwriter.h"
#include "script/key.h"
#include "script/script.h"
#include "util/sync.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "common/chain/chain_fixture.h"
#include "common/pythontime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int N_BLOCKS = 10;
constexpr int N_PER_BLOCK = 1'000;

struct HistoryFixture {
    ChainFixture chain;
    std::unique_ptr<CWallet> wallet;
    Array params = {Value("*"), Value(N_BLOCKS * N_PER_BLOCK)};
    std::string strReply;

    // Ten blocks of 1,000 payments each, every one spending a made-up output
    // and paying one of 100 labelled keys of the wallet and another party;
    // the wallet holds each as it would after receiving it in its block,
    // every tenth with a note and a transaction comment.
    HistoryFixture()
    {
        { CWalletDB create("wallet.dat", "cr+"); }
        wallet = std::make_unique<CWallet>("wallet.dat");
        std::vector<CKey> vKeys(100);
        for (size_t i = 0; i < vKeys.size(); i++) {
            vKeys[i].MakeNewKey(true);
            wallet->AddKey(vKeys[i]);
            wallet->SetAddressBookName(vKeys[i].GetPubKey().GetID(), "customer " + std::to_string(i % 10));
        }
        const CScript scriptOther = ChainFixture::PayToKey(chain.NewKey());

        LOCK2(cs_main, wallet->cs_wallet);
        int64_t nOrderPos = 0;
        for (int b = 0; b < N_BLOCKS; b++) {
            const uint32_t nTime = chain.Tip()->nTime + 120;
            std::vector<CTransaction> vtx;
            for (int i = 0; i < N_PER_BLOCK; i++) {
                CTransaction tx;
                tx.nTime = nTime - 60;
                const uint64_t n = static_cast<uint64_t>(b) * N_PER_BLOCK + i + 1;
                tx.vin.push_back(CTxIn(COutPoint(uint256(n), 0), CScript() << std::vector<unsigned char>(72, 1)));
                CScript script;
                script.SetDestination(vKeys[n % vKeys.size()].GetPubKey().GetID());
                tx.vout.push_back(CTxOut(1'000'000 + static_cast<int64_t>(n), script));
                tx.vout.push_back(CTxOut(5'000'000, scriptOther));
                if (n % 10 == 0) tx.strTxComment = "invoice " + std::to_string(n);
                vtx.push_back(tx);
            }
            const CBlock block = chain.MakeProofOfWorkBlock(nTime, ChainFixture::PayToKey(chain.NewKey()),
                                                            ChainFixture::POW_REWARD, vtx);
            chain.Connect(block, block.GetHash());
            for (size_t i = 1; i < block.vtx.size(); i++) {
                CWalletTx wtx(wallet.get(), block.vtx[i]);
                wtx.SetMerkleBranch(&block);
                wtx.nTimeReceived = block.nTime;
                wtx.nOrderPos = nOrderPos++;
                if (i % 10 == 0) wtx.mapValue["comment"] = "order " + std::to_string(i);
                wallet->mapWallet.emplace(wtx.GetHash(), wtx);
            }
        }
        wallet->nOrderPosNext = nOrderPos;
        pwalletMain = wallet.get();
        strReply = WriteJSON(tableRPC.execute("listtransactions", params));
    }

    ~HistoryFixture()
    {
        pwalletMain = nullptr;
        wallet.reset();
        bitdb.Flush(true);
    }
};

// Built before each benchmark run and dropped after it, so that the chain's
// index database is closed before any other benchmark opens one.
std::unique_ptr<HistoryFixture> fixture;
void Build(const benchmark::State&) { fixture = std::make_unique<HistoryFixture>(); }
void Drop(const benchmark::State&) { fixture.reset(); }

void BM_ListTransactionsAndWrite(benchmark::State& state)
{
    for (auto _ : state) {
        const std::string strReply = WriteJSON(tableRPC.execute("listtransactions", fixture->params));
        benchmark::DoNotOptimize(strReply.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(fixture->strReply.size());
}
BENCHMARK(BM_ListTransactionsAndWrite)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_ListTransactionsHandler(benchmark::State& state)
{
    for (auto _ : state) {
        const Value result = tableRPC.execute("listtransactions", fixture->params);
        benchmark::DoNotOptimize(&result);
    }
}
BENCHMARK(BM_ListTransactionsHandler)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_ListTransactionsWrite(benchmark::State& state)
{
    const Value result = tableRPC.execute("listtransactions", fixture->params);
    for (auto _ : state) {
        const std::string strReply = WriteJSON(result);
        benchmark::DoNotOptimize(strReply.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fixture->strReply.size()));
}
BENCHMARK(BM_ListTransactionsWrite)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_ListTransactionsPythonDumps(benchmark::State& state)
{
    for (auto _ : state) state.SetIterationTime(PythonDumpSeconds(fixture->strReply, state.range(0) != 0));
}
BENCHMARK(BM_ListTransactionsPythonDumps)
    ->Setup(Build)
    ->Teardown(Drop)
    ->ArgName("with_loads")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
