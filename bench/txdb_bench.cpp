// Index database speed: 100,000 transaction-index records written in batches
// and read back, in a database of a temporary data directory.
#include "chain/txdb.h"

#include "util/hash.h"

#include "common/tempdatadir.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int RECORDS = 100'000;

// A fresh data directory with an open index database for one benchmark.
class ScratchIndex
{
public:
    ScratchIndex() { CTxDB open("cr+"); }
    // Closed here, before the directory goes with dataDir.
    ~ScratchIndex() { CTxDB("r").Close(); }

private:
    TempDataDir dataDir{"zelvo-txdb-bench", "bench"};
};

// Spread-out transaction ids, as real ones are; made once, outside the timing.
const std::vector<uint256>& TxHashes()
{
    static const std::vector<uint256> hashes = [] {
        std::vector<uint256> v;
        v.reserve(RECORDS);
        for (uint64_t n = 0; n < RECORDS; n++)
            v.push_back(Hash(reinterpret_cast<const unsigned char*>(&n), reinterpret_cast<const unsigned char*>(&n + 1)));
        return v;
    }();
    return hashes;
}

// An entry of a two-output transaction with its first output spent.
CTxIndex Entry(int i)
{
    CTxIndex txindex(CDiskTxPos(1, 8 + 300 * i, 100 + 300 * i), 2);
    txindex.vSpent[0] = CDiskTxPos(2, 8, 500);
    return txindex;
}

bool WriteAll(CTxDB& txdb, int nBatch)
{
    const std::vector<uint256>& hashes = TxHashes();
    for (int i = 0; i < RECORDS;) {
        txdb.TxnBegin();
        for (int n = 0; n < nBatch && i < RECORDS; n++, i++)
            txdb.UpdateTxIndex(hashes[i], Entry(i));
        if (!txdb.TxnCommit())
            return false;
    }
    return true;
}

void BM_TxIndexWriteBatches(benchmark::State& state)
{
    ScratchIndex scratch;
    CTxDB txdb("r+");
    const int nBatch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (!WriteAll(txdb, nBatch))
            state.SkipWithError("commit failed");
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_TxIndexWriteBatches)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_TxIndexReadBack(benchmark::State& state)
{
    ScratchIndex scratch;
    CTxDB txdb("r+");
    WriteAll(txdb, 1000);
    const std::vector<uint256>& hashes = TxHashes();
    for (auto _ : state) {
        int nFound = 0;
        CTxIndex txindex;
        for (int i = 0; i < RECORDS; i++)
            nFound += txdb.ReadTxIndex(hashes[i], txindex) ? 1 : 0;
        if (nFound != RECORDS)
            state.SkipWithError("record missing");
        benchmark::DoNotOptimize(txindex);
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_TxIndexReadBack)->Unit(benchmark::kMillisecond);

} // namespace
