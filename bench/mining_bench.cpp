// The work commands over a memory pool of 1,000 payments: getwork units per
// second through tableRPC.execute, beside CBlock::BuildMerkleTree plus
// FormatHashBuffers on the same block in the same run (a unit's own cost:
// the new coinbase changes the merkle root); getblocktemplate's handler and
// compact write, the write alone, and python3's json.dumps of the same reply.
#include "chain/block.h"
#include "chain/chainstate.h"
#include "chain/txaccept.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "net/lookup.h"
#include "net/node.h"
#include "rpc/dispatch.h"
#include "rpc/jsonwriter.h"
#include "rpc/mining.h"
#include "util/log.h"
#include "util/sync.h"
#include "wallet/db.h"
#include "wallet/miner.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "common/chain/chain_fixture.h"
#include "common/pythontime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int N_POOLED = 1'000;

// One peer without a socket in vNodes for the object's life: the node counts
// as connected.
struct OnePeer {
    std::unique_ptr<CNode> pnode;
    OnePeer()
    {
        CNetEndpoint addr;
        if (!LookupNumeric("192.0.2.1:5556", addr))
            throw std::runtime_error("OnePeer: no address");
        pnode = std::make_unique<CNode>(INVALID_SOCKET, CPeerAddress(addr));
        LOCK(cs_vNodes);
        vNodes = {pnode.get()};
    }
    ~OnePeer()
    {
        LOCK(cs_vNodes);
        vNodes.clear();
    }
};

// A chain whose memory pool holds N_POOLED signed payments, each spending one
// output of a confirmed transaction; a file-backed wallet made the node's,
// the reward key over it, and one peer, as the work commands want them.
struct PoolFixture {
    ChainFixture chain;
    std::unique_ptr<CWallet> wallet;
    std::unique_ptr<OnePeer> peer;

    PoolFixture()
    {
        fPrintToDebugLog = false;
        { CWalletDB create("wallet.dat", "cr+"); }
        wallet = std::make_unique<CWallet>("wallet.dat");
        RegisterWallet(wallet.get());
        {
            LOCK(wallet->cs_wallet);
            wallet->TopUpKeyPool(1);
        }

        const CKey keyBank = chain.NewKey();
        const CBlock blockCoin = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(keyBank));
        chain.ConnectAndSync(blockCoin);
        // One transaction of N_POOLED outputs, then each output moved into a
        // transaction of its own, so that the pooled payments have small
        // parents in a block, as payments usually do.
        const CKey keyCoins = chain.NewKey();
        std::vector<CTxOut> vout(N_POOLED, CTxOut(4 * CENT, ChainFixture::PayToKey(keyCoins)));
        const CTransaction txFund =
            chain.MakeSpend({COutPoint(blockCoin.vtx[0].GetHash(), 0)}, chain.Tip()->nTime, vout);
        chain.ConnectAndSync(chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(chain.NewKey()),
                                                        ChainFixture::POW_REWARD, {txFund}));
        std::vector<CTransaction> vtxCoins;
        for (unsigned int i = 0; i < N_POOLED; i++)
            vtxCoins.push_back(chain.MakeSpend({COutPoint(txFund.GetHash(), i)}, chain.Tip()->nTime,
                                               {CTxOut(35 * CENT / 10, ChainFixture::PayToKey(keyCoins))}));
        chain.ConnectAndSync(chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(chain.NewKey()),
                                                        ChainFixture::POW_REWARD, vtxCoins));

        for (const CTransaction& txCoin : vtxCoins) {
            CTransaction tx = chain.MakeSpend({COutPoint(txCoin.GetHash(), 0)}, chain.Tip()->nTime,
                                              {CTxOut(3 * CENT, ChainFixture::PayToKey(chain.NewKey()))});
            LOCK(cs_main);
            if (!AcceptToMemoryPool(mempool, tx, false, nullptr))
                throw std::runtime_error("PoolFixture: a payment was refused by the pool");
        }

        pwalletMain = wallet.get();
        peer = std::make_unique<OnePeer>();
        InitRPCMining();
    }
    ~PoolFixture()
    {
        ShutdownRPCMining();
        peer.reset();
        pwalletMain = nullptr;
        UnregisterWallet(wallet.get());
        mempool.clear();
        wallet.reset();
        bitdb.Flush(true);
    }
};

// Built before each benchmark and dropped after it, so that the chain's index
// database is closed before any other benchmark opens one.
std::unique_ptr<PoolFixture> fixture;
void Build(const benchmark::State&) { fixture = std::make_unique<PoolFixture>(); }
void Drop(const benchmark::State&) { fixture.reset(); }

void BM_GetWorkOverAThousandPooled(benchmark::State& state)
{
    // The first unit builds the block; the rest reuse it.
    const Value first = tableRPC.execute("getwork", Array());
    if (nLastTemplateTxCount != N_POOLED)
        throw std::runtime_error("the work block does not hold the pooled payments");
    for (auto _ : state) {
        const Value unit = tableRPC.execute("getwork", Array());
        benchmark::DoNotOptimize(&unit);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetWorkOverAThousandPooled)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_MerkleTreeAndHashBuffersAlone(benchmark::State& state)
{
    std::unique_ptr<CBlock> pblock;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        pblock.reset(CreateNewBlock(*pMiningRewardKey, false, nullptr));
    }
    if (!pblock || pblock->vtx.size() != N_POOLED + 1)
        throw std::runtime_error("the template does not hold the pooled payments");
    unsigned char midstate[32], data[128], hash1[64];
    for (auto _ : state) {
        pblock->hashMerkleRoot = pblock->BuildMerkleTree();
        FormatHashBuffers(pblock.get(), midstate, data, hash1);
        benchmark::DoNotOptimize(data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MerkleTreeAndHashBuffersAlone)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_GetBlockTemplateAndWrite(benchmark::State& state)
{
    std::string strReply = WriteJSON(tableRPC.execute("getblocktemplate", Array()));
    for (auto _ : state) {
        strReply = WriteJSON(tableRPC.execute("getblocktemplate", Array()));
        benchmark::DoNotOptimize(strReply.data());
    }
    state.counters["reply_bytes"] = static_cast<double>(strReply.size());
}
BENCHMARK(BM_GetBlockTemplateAndWrite)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_GetBlockTemplateWriteAlone(benchmark::State& state)
{
    const Value result = tableRPC.execute("getblocktemplate", Array());
    for (auto _ : state) {
        const std::string strReply = WriteJSON(result);
        benchmark::DoNotOptimize(strReply.data());
    }
}
BENCHMARK(BM_GetBlockTemplateWriteAlone)->Setup(Build)->Teardown(Drop)->Unit(benchmark::kMillisecond);

void BM_GetBlockTemplatePythonDumps(benchmark::State& state)
{
    const std::string strReply = WriteJSON(tableRPC.execute("getblocktemplate", Array()));
    for (auto _ : state) state.SetIterationTime(PythonDumpSeconds(strReply, false));
    state.counters["reply_bytes"] = static_cast<double>(strReply.size());
}
BENCHMARK(BM_GetBlockTemplatePythonDumps)
    ->Setup(Build)
    ->Teardown(Drop)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
