// Wallet file speed: records written one transaction each and read back, a
// handle made and closed on a file whose Db is cached, and the rewrite of a
// file of 10,000 records, in an environment of a temporary data directory.
#include "wallet/db.h"

#include "common/tempdatadir.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <utility>

namespace {

constexpr int RECORDS = 10'000;

class BenchDB : public CDB
{
public:
    explicit BenchDB(const char* pszMode = "r+") : CDB("wallet.dat", pszMode) {}
    using CDB::Read;
    using CDB::Write;
};

// A fresh data directory holding a wallet file of nRecords transaction-like
// records (about 250 bytes each) for one benchmark.
class ScratchWallet
{
public:
    explicit ScratchWallet(int nRecords)
    {
        BenchDB db("cr+");
        for (int i = 0; i < nRecords; i++) db.Write(Key(i), Value(i));
    }
    ~ScratchWallet() { bitdb.Flush(true); }

    static std::pair<std::string, int> Key(int i) { return {"tx", i}; }
    static std::string Value(int i) { return std::string(250, static_cast<char>('a' + i % 26)); }

private:
    TempDataDir dataDir{"zelvo-walletdb-bench", "bench"};
};

void BM_WalletDbWrite(benchmark::State& state)
{
    std::optional<ScratchWallet> wallet;
    std::optional<BenchDB> db;
    for (auto _ : state) {
        state.PauseTiming();
        db.reset();
        wallet.reset();
        wallet.emplace(0);
        db.emplace();
        state.ResumeTiming();
        for (int i = 0; i < RECORDS; i++) benchmark::DoNotOptimize(db->Write(ScratchWallet::Key(i), ScratchWallet::Value(i)));
    }
    db.reset();
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_WalletDbWrite)->Unit(benchmark::kMillisecond);

void BM_WalletDbRead(benchmark::State& state)
{
    ScratchWallet wallet(RECORDS);
    BenchDB db("r");
    std::string value;
    for (auto _ : state) {
        for (int i = 0; i < RECORDS; i++) benchmark::DoNotOptimize(db.Read(ScratchWallet::Key(i), value));
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_WalletDbRead)->Unit(benchmark::kMillisecond);

// A writer's close always checkpoints; a reader's at most once a minute.
void BM_WalletDbHandle(benchmark::State& state)
{
    ScratchWallet wallet(RECORDS);
    const char* pszMode = state.range(0) ? "r+" : "r";
    for (auto _ : state) {
        BenchDB db(pszMode);
    }
}
BENCHMARK(BM_WalletDbHandle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_WalletDbRewrite(benchmark::State& state)
{
    ScratchWallet wallet(RECORDS);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CDB::Rewrite("wallet.dat"));
    }
    state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_WalletDbRewrite)->Unit(benchmark::kMillisecond);

} // namespace
