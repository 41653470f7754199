// Key-pool refill speed: 1,000 new keys written by TopUpKeyPool into a fresh
// wallet file, beside db5.3_load of the same file's records (dumped once) into
// a new database file in the same run (goal: the refill at most 2x the load),
// and beside the making of 1,000 keys alone (a random secret and its public
// key, the one curve multiplication each key costs), which no refill can
// undercut.
#include "script/key.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "common/tempdatadir.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr unsigned int REFILL_KEYS = 1'000;

// A fresh wallet file per iteration (its making and the flush are not timed).
void BM_KeyPoolRefill1000(benchmark::State& state)
{
    TempDataDir dataDir("zelvo-keypool-bench", "bench");
    int nFile = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string strFile = "wallet" + std::to_string(nFile++) + ".dat";
        { CWalletDB create(strFile, "cr+"); }
        CWallet wallet(strFile);
        wallet.SetMaxVersion(FEATURE_LATEST);
        state.ResumeTiming();
        // The pool is filled to the size asked plus one.
        if (!wallet.TopUpKeyPool(REFILL_KEYS - 1)) state.SkipWithError("refill failed");
        state.PauseTiming();
        bitdb.Flush(false);
        state.ResumeTiming();
    }
    bitdb.Flush(true);
}
BENCHMARK(BM_KeyPoolRefill1000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_KeyGeneration1000(benchmark::State& state)
{
    for (auto _ : state) {
        for (unsigned int i = 0; i < REFILL_KEYS; i++) {
            CKey key;
            key.MakeNewKey(true);
            const CPubKey pubkey = key.GetPubKey();
            benchmark::DoNotOptimize(pubkey.begin());
        }
    }
}
BENCHMARK(BM_KeyGeneration1000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DbLoadOfARefill1000(benchmark::State& state)
{
    TempDataDir dataDir("zelvo-keypool-bench", "bench");
    {
        { CWalletDB create("wallet.dat", "cr+"); }
        CWallet wallet("wallet.dat");
        wallet.SetMaxVersion(FEATURE_LATEST);
        if (!wallet.TopUpKeyPool(REFILL_KEYS - 1)) state.SkipWithError("refill failed");
    }
    bitdb.Flush(true);
    const std::string strDir = dataDir.Path().string();
    const std::string strDump = strDir + "/refill.dump";
    if (std::system(("db5.3_dump -s main '" + strDir + "/wallet.dat' > '" + strDump + "'").c_str()) != 0)
        state.SkipWithError("db5.3_dump failed");
    int nFile = 0;
    for (auto _ : state) {
        const std::string cmd = "db5.3_load -f '" + strDump + "' '" + strDir + "/load" + std::to_string(nFile++) + ".dat'";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("db5.3_load failed");
    }
}
BENCHMARK(BM_DbLoadOfARefill1000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
