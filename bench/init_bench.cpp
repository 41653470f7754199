// Start-up of the whole node on a stored chain of 1,000 blocks with a fresh
// wallet: the headless node program's time from its start to "Done loading"
// (a fresh copy of the data directory per run), split by its progress texts as
// they arrive (its log goes to standard output), and the same for a restart
// on a directory whose wallet exists, beside LoadBlockIndex alone in this
// process on another copy of the same directory.
#include "chain/blockload.h"
#include "common/chain/stored_chain.h"
#include "common/tempdatadir.h"
#include "common/testnode.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>
#include <memory>
#include <stdexcept>
#include <string>

using namespace stored_chain;

namespace {

const StoredChain& Chain()
{
    // Destroyed at exit, which removes its kept directory.
    static const std::unique_ptr<StoredChain> chain = [] {
        auto p = std::make_unique<StoredChain>();
        ChainSpec spec;
        spec.nProofOfWork = 997;
        spec.nProofOfStake = 3;
        BuildStoredChain(spec, *p);
        return p;
    }();
    return *chain;
}

void BM_LoadBlockIndex(benchmark::State& state)
{
    const StoredChain& chain = Chain();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<ScratchDataDir>();
        dir->CopyFrom(chain.dirStored);
        state.ResumeTiming();
        if (!LoadBlockIndex())
            throw std::runtime_error("LoadBlockIndex failed");
        state.PauseTiming();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["blocks"] = chain.TipHeight() + 1;
}
BENCHMARK(BM_LoadBlockIndex)->Unit(benchmark::kMillisecond);

#ifdef ZELVO_INITNODE

// The progress texts whose arrival splits the start.
const char* const STAGES[] = {"Verifying database integrity...", "Loading block index...", "Loading wallet...",
                              "Loading addresses...", "Done loading"};

const std::vector<std::string> NODE_OPTIONS = {"-testnetfortests", "-printtoconsole", "-dnsseed=0", "-upnp=0",
                                               "-listen=0"};

// The milliseconds from the node's start to each of STAGES; it is stopped
// afterwards, outside the timing of pstate when given.
std::vector<double> TimeStart(const boost::filesystem::path& dir, benchmark::State* pstate)
{
    const auto start = std::chrono::steady_clock::now();
    TestNode node(ZELVO_INITNODE, NODE_OPTIONS, {}, dir);
    std::vector<double> vAt;
    while (vAt.size() < std::size(STAGES)) {
        // The banner's empty lines read as "" too.
        const std::string line = node.ReadLine(60000);
        if (line.empty() && (!node.Running() || std::chrono::steady_clock::now() - start > std::chrono::minutes(1)))
            throw std::runtime_error("the node ended or stalled before \"Done loading\"");
        if (line == std::string("init message: ") + STAGES[vAt.size()])
            vAt.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (pstate) pstate->PauseTiming();
    if (node.Stop(30000) != 0)
        throw std::runtime_error("the node did not stop cleanly");
    if (pstate) pstate->ResumeTiming();
    return vAt;
}

// The mean time of each stage as counters: from the process start to the
// first text (exec, options, lock, banner), the wallet's environment, the
// index, the wallet, and the rest (peer file, disk check, thread starts).
void ReportStages(benchmark::State& state, const std::vector<double>& vSum)
{
    const char* const NAMES[] = {"exec_ms", "env_ms", "index_ms", "wallet_ms", "rest_ms"};
    const double n = static_cast<double>(state.iterations());
    double dPrevious = 0;
    for (size_t i = 0; i < std::size(STAGES); i++) {
        state.counters[NAMES[i]] = vSum[i] / n - dPrevious;
        dPrevious = vSum[i] / n;
    }
}

// A fresh wallet: its key pool is made during the wallet stage.
void BM_StartToDoneLoading(benchmark::State& state)
{
    const StoredChain& chain = Chain();
    std::vector<double> vSum(std::size(STAGES));
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir("zelvo-startbench");
        CopyTree(chain.dirStored, dir.Path() / "testnet");
        state.ResumeTiming();
        const std::vector<double> vAt = TimeStart(dir.Path(), &state);
        for (size_t i = 0; i < vAt.size(); i++) vSum[i] += vAt[i];
    }
    ReportStages(state, vSum);
}
BENCHMARK(BM_StartToDoneLoading)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same directory after a first start and a clean stop: the wallet exists.
void BM_RestartToDoneLoading(benchmark::State& state)
{
    const StoredChain& chain = Chain();
    TempDir dirTemplate("zelvo-startbench");
    CopyTree(chain.dirStored, dirTemplate.Path() / "testnet");
    TimeStart(dirTemplate.Path(), nullptr);
    std::vector<double> vSum(std::size(STAGES));
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir("zelvo-startbench");
        CopyTree(dirTemplate.Path(), dir.Path());
        boost::filesystem::remove(dir.Path() / "testnet" / "debug.log");
        state.ResumeTiming();
        const std::vector<double> vAt = TimeStart(dir.Path(), &state);
        for (size_t i = 0; i < vAt.size(); i++) vSum[i] += vAt[i];
    }
    ReportStages(state, vSum);
}
BENCHMARK(BM_RestartToDoneLoading)->Unit(benchmark::kMillisecond)->Iterations(5);

#endif // ZELVO_INITNODE

} // namespace
