// Speed of getblock with transaction detail on a block of 1,000
// transactions: the handler and the compact write together, each alone, and,
// in the same run, python3 writing the same reply (json.dumps with compact
// separators, with and without its json.loads first).
#include "common/chain/chain_fixture.h"
#include "common/pythontime.h"

#include "rpc/dispatch.h"
#include "rpc/jsonwriter.h"
#include "script/standard.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int N_TRANSACTIONS = 1'000;

struct BlockFixture {
    ChainFixture chain;
    Array params;
    std::string strReply;

    // A block of a coinbase and 999 payments, each spending one made-up
    // output with a signature-sized script and paying two key-hash outputs.
    BlockFixture()
    {
        std::vector<CTransaction> vtx;
        const uint32_t nTime = chain.Tip()->nTime + 120;
        for (int i = 1; i < N_TRANSACTIONS; i++) {
            CTransaction tx;
            tx.nTime = nTime - 60;
            const CKey key = chain.NewKey();
            const std::vector<unsigned char> vchSig(72, static_cast<unsigned char>(i));
            tx.vin.push_back(CTxIn(COutPoint(uint256(static_cast<uint64_t>(i)), 1),
                                   CScript() << vchSig << key.GetPubKey()));
            for (int n = 0; n < 2; n++) {
                CScript script;
                script.SetDestination(key.GetPubKey().GetID());
                tx.vout.push_back(CTxOut((n + 1) * 1'234'567, script));
            }
            tx.strTxComment = i % 10 == 0 ? "payment " + std::to_string(i) : "";
            vtx.push_back(tx);
        }
        CBlockIndex* pindex =
            chain.AddProofOfWorkBlock(nTime, ChainFixture::PayToKey(chain.NewKey()), ChainFixture::POW_REWARD, vtx);
        params = {Value(pindex->GetBlockHash().GetHex()), Value(true)};
        strReply = WriteJSON(tableRPC.execute("getblock", params));
    }
};

// Built before each benchmark run and dropped after it, so that the chain's
// index database is closed before any other benchmark opens one.
std::unique_ptr<BlockFixture> fixture;
void Build(const benchmark::State&) { fixture = std::make_unique<BlockFixture>(); }
void Drop(const benchmark::State&) { fixture.reset(); }
BlockFixture& Fixture() { return *fixture; }

void BM_GetBlockTxInfoAndWrite(benchmark::State& state)
{
    BlockFixture& f = Fixture();
    for (auto _ : state) {
        const std::string strReply = WriteJSON(tableRPC.execute("getblock", f.params));
        benchmark::DoNotOptimize(strReply.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(f.strReply.size());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.strReply.size()));
}
BENCHMARK(BM_GetBlockTxInfoAndWrite)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_GetBlockTxInfoHandler(benchmark::State& state)
{
    BlockFixture& f = Fixture();
    for (auto _ : state) {
        const Value result = tableRPC.execute("getblock", f.params);
        benchmark::DoNotOptimize(&result);
    }
}
BENCHMARK(BM_GetBlockTxInfoHandler)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_GetBlockTxInfoWrite(benchmark::State& state)
{
    BlockFixture& f = Fixture();
    const Value result = tableRPC.execute("getblock", f.params);
    for (auto _ : state) {
        const std::string strReply = WriteJSON(result);
        benchmark::DoNotOptimize(strReply.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.strReply.size()));
}
BENCHMARK(BM_GetBlockTxInfoWrite)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_PythonDumps(benchmark::State& state)
{
    const std::string& strReply = Fixture().strReply;
    for (auto _ : state) state.SetIterationTime(PythonDumpSeconds(strReply, state.range(0) != 0));
}
BENCHMARK(BM_PythonDumps)
    ->Setup(Build)
    ->Teardown(Drop)
    ->ArgName("with_loads")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
