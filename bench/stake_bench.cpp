// Staking costs. The kernel search of CreateCoinStake over 1,000 mature coins
// and a 60 s interval, at a target no kernel meets, beside the same 60,000
// CheckStakeKernelHash calls made directly in the same run. The staking
// thread's own CPU time (its thread clock) against the wall time: 30 s of
// waiting (15 s with the wallet locked, then 15 s without peers), and 30 s of
// attempts with 1,000 coins at -minersleep=500 while the mock clock follows
// the real one.
#include "wallet/miner.h"

#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "net/node.h"
#include "util/clock.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/wallet/stake_fixture.h"

#include <benchmark/benchmark.h>

#include <boost/thread/thread.hpp>

#include <arpa/inet.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int COINS = 1'000;
// A target of 1 per coin-day: no kernel hash meets it.
constexpr unsigned int HOPELESS_BITS = 0x03000001;

// A wallet holding COINS aged coins of nValue each, in ten transactions.
struct StakingWallet {
    StakeChain stake;
    CWallet* wallet;

    explicit StakingWallet(int64_t nValue)
    {
        wallet = &stake.NewWallet("bench.dat");
        const CScript script = ChainFixture::PayToKey(stake.NewKey(*wallet));
        for (int t = 0; t < 10; t++) stake.Fund(std::vector<CTxOut>(COINS / 10, CTxOut(nValue, script)));
        stake.Age();
    }
};

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double ThreadCpuSeconds(boost::thread& thread)
{
    clockid_t clock;
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0)
        throw std::runtime_error("pthread_getcpuclockid failed");
    struct timespec ts;
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_KernelSearch(benchmark::State& state)
{
    StakingWallet f(COIN);
    const uint32_t nTime = f.stake.chain.Tip()->nTime;

    // The direct calls test what the search tests: each coin's header and
    // offset read beforehand, 60 seconds each.
    std::vector<StakeChain::KernelSource> vSources;
    std::vector<std::pair<size_t, unsigned int>> vCoins;  // (source, output)
    {
        std::vector<COutput> vAvailable;
        f.wallet->AvailableCoinsForStaking(vAvailable, nTime);
        if (vAvailable.size() != COINS) throw std::runtime_error("not every coin can stake");
        std::map<uint256, size_t> mapSource;
        for (const COutput& out : vAvailable) {
            const uint256 hash = out.tx->GetHash();
            if (!mapSource.count(hash)) {
                mapSource[hash] = vSources.size();
                vSources.push_back(f.stake.Kernel(hash));
            }
            vCoins.emplace_back(mapSource[hash], static_cast<unsigned int>(out.i));
        }
    }

    double dSearch = 0, dDirect = 0;
    for (auto _ : state) {
        CTransaction tx;
        tx.nTime = nTime;
        CKey key;
        const auto t0 = std::chrono::steady_clock::now();
        if (f.wallet->CreateCoinStake(*f.wallet, HOPELESS_BITS, 60, 0, tx, key))
            throw std::runtime_error("a kernel met the hopeless target");
        const auto t1 = std::chrono::steady_clock::now();
        int nPassed = 0;
        for (const auto& [nSource, n] : vCoins)
            for (uint32_t k = 0; k < 60; k++)
                nPassed += StakeChain::KernelPasses(vSources[nSource], n, HOPELESS_BITS, nTime - k);
        const auto t2 = std::chrono::steady_clock::now();
        if (nPassed != 0) throw std::runtime_error("a kernel met the hopeless target");
        dSearch += Seconds(t1 - t0);
        dDirect += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    const double nRuns = static_cast<double>(state.iterations());
    state.counters["search_ms"] = dSearch / nRuns * 1e3;
    state.counters["direct_ms"] = dDirect / nRuns * 1e3;
    state.counters["ratio"] = dSearch / dDirect;
}
BENCHMARK(BM_KernelSearch)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Peers without sockets for as long as the object lives.
struct Peers {
    std::vector<std::unique_ptr<CNode>> vPeers;

    explicit Peers(int n)
    {
        LOCK(cs_vNodes);
        for (int i = 0; i < n; i++) {
            struct in_addr addr;
            inet_pton(AF_INET, ("8.8.4." + std::to_string(i + 1)).c_str(), &addr);
            vPeers.push_back(std::make_unique<CNode>(INVALID_SOCKET, CPeerAddress(CNetEndpoint(addr, 5556))));
            vNodes.push_back(vPeers.back().get());
        }
    }
    ~Peers()
    {
        LOCK(cs_vNodes);
        vNodes.clear();
    }
};

void BM_StakingThreadWaiting(benchmark::State& state)
{
    StakingWallet f(COIN);
    SetMockTime(f.stake.chain.Tip()->nTime);
    if (!f.wallet->EncryptWallet("bench")) throw std::runtime_error("EncryptWallet failed");
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        boost::thread thread(ThreadStakeMiner, f.wallet);
        std::this_thread::sleep_for(std::chrono::seconds(15));
        // Unlocked: the thread now waits for peers.
        if (!f.wallet->Unlock("bench")) throw std::runtime_error("Unlock failed");
        std::this_thread::sleep_for(std::chrono::seconds(15));
        const double dCpu = ThreadCpuSeconds(thread);
        const double dWall = Seconds(std::chrono::steady_clock::now() - t0);
        thread.interrupt();
        thread.join();
        state.SetIterationTime(dWall);
        state.counters["cpu_ms"] = dCpu * 1e3;
        state.counters["cpu_percent"] = dCpu / dWall * 100;
    }
}
BENCHMARK(BM_StakingThreadWaiting)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_StakingThreadAttempting(benchmark::State& state)
{
    // Coins so small that a kernel in 30 s is a one-in-ten-thousand event.
    StakingWallet f(CENT);
    nMinerSleep = 500;
    Peers peers(3);
    const int64_t nStart = f.stake.chain.Tip()->nTime;
    SetMockTime(nStart);

    for (auto _ : state) {
        // The mock clock follows the real one, so each attempt has new seconds to search.
        std::atomic<bool> fStop{false};
        const auto t0 = std::chrono::steady_clock::now();
        std::thread ticker([&] {
            while (!fStop) {
                SetMockTime(nStart + static_cast<int64_t>(Seconds(std::chrono::steady_clock::now() - t0)));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        boost::thread thread(ThreadStakeMiner, f.wallet);
        int64_t nSearched = 0;
        while (Seconds(std::chrono::steady_clock::now() - t0) < 30) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            nSearched = std::max<int64_t>(nSearched, nLastCoinStakeSearchInterval);
        }
        const double dCpu = ThreadCpuSeconds(thread);
        const double dWall = Seconds(std::chrono::steady_clock::now() - t0);
        thread.interrupt();
        thread.join();
        fStop = true;
        ticker.join();
        state.SetIterationTime(dWall);
        state.counters["cpu_ms"] = dCpu * 1e3;
        state.counters["cpu_percent"] = dCpu / dWall * 100;
        state.counters["max_search_s"] = static_cast<double>(nSearched);
        state.counters["height"] = static_cast<double>(f.stake.chain.Tip()->nHeight);
    }
}
BENCHMARK(BM_StakingThreadAttempting)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
