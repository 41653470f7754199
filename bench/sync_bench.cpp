// Syncing a chain from one test node to an empty one over loopback (from the
// empty node's start to its tip) beside importing the same bootstrap file into
// a fresh data directory, in blocks per second, for three chains: the tests'
// 1,100-block chain, a heavy one of 1,100 blocks of about 12 KB (70 signed
// spends each) and 5,000 blocks holding only a coinbase. One run each; the
// ratio sync_to_import is the figure that counts, and wait_ms_per_block is
// how much longer each block took to connect on the syncing node than in the
// import. Per block, the syncing node reports how long it waited between the
// last of its bytes arriving and its connection: wait_median_ms and
// wait_p99_ms are the median and the 99th percentile of those waits. With
// ZELVO_BENCH_PROFILE=FILE the
// syncing node runs under "perf record -g -o FILE" (perf report -i FILE), and
// with ZELVO_BENCH_PROFILE_SERVER=FILE the serving one, with
// ZELVO_BENCH_PROFILE_IMPORT=FILE the importing one.
#include "common/chain/heavy_chain.h"
#include "common/chain/sync_chain.h"
#include "common/rpcserver.h"
#include "common/testnode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef ZELVO_INITNODE
namespace {

const std::vector<std::string> BASE = {"-testnetfortests", "-disablewallet", "-dnsseed=0",
                                       "-upnp=0", "-discover=0", "-bind=127.0.0.1"};

std::vector<std::string> Options(int nPort, const std::string& strMore)
{
    std::vector<std::string> v = BASE;
    v.push_back("-port=" + std::to_string(nPort));
    v.push_back(strMore);
    return v;
}

// Seconds from now until the node's height is nHeight.
double SecondsToHeight(TestNode& node, int nHeight)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string strWanted = std::to_string(nHeight);
    while (node.CommandLine("height") != strWanted) {
        if (std::chrono::steady_clock::now() - start > std::chrono::minutes(10))
            throw std::runtime_error("the node did not reach the height");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct BenchChain {
    boost::filesystem::path bootstrap;
    int nBlocks;
};

BenchChain ChainFor(int64_t nWhich)
{
    if (nWhich == 0) {
        const SyncChain& sync = SyncChain::Get();
        return {sync.bootstrap, SyncChain::TIP_HEIGHT};
    }
    if (nWhich == 1) {
        static const HeavyChain heavy(1100, 70);
        return {heavy.bootstrap, heavy.nTipHeight};
    }
    static const HeavyChain light(5000, 0);
    return {light.bootstrap, light.nTipHeight};
}

void BM_SyncAgainstImport(benchmark::State& state)
{
    const BenchChain chain = ChainFor(state.range(0));
    const int nBlocks = chain.nBlocks;
    for (auto _ : state) {
        // The import: a fresh data directory reading the bootstrap file, from
        // the program's start as for B below (its import begins inside
        // start-up, before "ready").
        double dImport;
        {
            const auto startImport = std::chrono::steady_clock::now();
            std::vector<std::string> vPrefixImport;
            if (const char* pszProfile = std::getenv("ZELVO_BENCH_PROFILE_IMPORT"))
                vPrefixImport = {"perf", "record", "-g", "-o", pszProfile, "--"};
            TestNode importer(TestNodeProgram(), Options(FreeLoopbackPort(), "-loadblock=" + chain.bootstrap.string()),
                              vPrefixImport);
            if (importer.Started() != "ready")
                throw std::runtime_error("the importing node did not start");
            SecondsToHeight(importer, nBlocks);
            dImport = std::chrono::duration<double>(std::chrono::steady_clock::now() - startImport).count();
        }

        // The sync: the same file imported by A, then B from its start to A's tip.
        const int nPortA = FreeLoopbackPort();
        std::vector<std::string> vPrefixA;
        if (const char* pszProfile = std::getenv("ZELVO_BENCH_PROFILE_SERVER"))
            vPrefixA = {"perf", "record", "-g", "-o", pszProfile, "--"};
        TestNode a(TestNodeProgram(), Options(nPortA, "-loadblock=" + chain.bootstrap.string()), vPrefixA);
        if (a.Started() != "ready")
            throw std::runtime_error("node A did not start");
        SecondsToHeight(a, nBlocks);
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> vPrefix;
        if (const char* pszProfile = std::getenv("ZELVO_BENCH_PROFILE"))
            vPrefix = {"perf", "record", "-g", "-o", pszProfile, "--"};
        TestNode b(TestNodeProgram(), Options(FreeLoopbackPort(), "-connect=127.0.0.1:" + std::to_string(nPortA)),
                   vPrefix);
        if (b.Started() != "ready")
            throw std::runtime_error("node B did not start");
        SecondsToHeight(b, nBlocks);
        const double dSync = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        std::vector<double> vWaits;
        for (const std::string& strWait : b.Command("blockwaits")) vWaits.push_back(std::stod(strWait) / 1000.0);
        if (vWaits.empty())
            throw std::runtime_error("no block waits");
        std::sort(vWaits.begin(), vWaits.end());
        const auto Percentile = [&](double dFraction) {
            return vWaits[std::min(vWaits.size() - 1, static_cast<size_t>(dFraction * vWaits.size()))];
        };
        state.counters["wait_median_ms"] = Percentile(0.5);
        state.counters["wait_p99_ms"] = Percentile(0.99);
        state.counters["waits_counted"] = static_cast<double>(vWaits.size());

        state.counters["import_blocks_per_s"] = nBlocks / dImport;
        state.counters["sync_blocks_per_s"] = nBlocks / dSync;
        state.counters["sync_to_import"] = dImport / dSync;
        state.counters["wait_ms_per_block"] = (dSync - dImport) * 1000.0 / nBlocks;
        state.SetIterationTime(dSync);
    }
}
BENCHMARK(BM_SyncAgainstImport)
    ->ArgName("chain")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
#endif // ZELVO_INITNODE
