// Address manager speed at 1,000 and at 20,000 offered addresses (from 2,000
// source groups; a fifth of them connected once): adding one address and a
// vector of 1,000, marking good, attempts, selection at three biases, getaddr,
// and writing and reading "peers.dat" against a plain read of its bytes.
#include "net/addrman.h"

#include "util/clock.h"
#include "util/hash.h"

#include "common/addrman_access.h"
#include "common/tempdatadir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int64_t NOW = 1'700'000'000;

CNetAddress IPv4(int a, int b, int c, int d)
{
    struct in_addr addr;
    const unsigned char octets[4] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b),
                                     static_cast<unsigned char>(c), static_cast<unsigned char>(d)};
    std::memcpy(&addr, octets, 4);
    return CNetAddress(addr);
}

// Address n of a long list of distinct routable addresses over many /16 groups.
CPeerAddress Offered(int n)
{
    CPeerAddress a(CNetEndpoint(IPv4(20 + n % 180, n / 180 % 256, n / 46080 % 256, 1 + n / 11796480), 5556));
    a.nTime = static_cast<uint32_t>(NOW - 60 * (n % 1000));
    return a;
}

// The source of address n: one of 2,000 groups.
CNetAddress SourceOf(int n)
{
    const int g = n % 2000;
    return IPv4(100 + g / 250, g % 250, 1, 1);
}

// A manager after nOffered addresses, a fifth of them marked good, kept as
// its body so that each measurement can start again from the same state.
struct Fixture {
    std::string body;
    std::vector<CNetEndpoint> vNew;  // entries that are in the new table
    size_t nSize = 0;
};

const Fixture& FixtureOf(int nOffered)
{
    static std::map<int, std::unique_ptr<Fixture>> cache;
    std::unique_ptr<Fixture>& f = cache[nOffered];
    if (!f) {
        f = std::make_unique<Fixture>();
        SetMockTime(NOW);
        CAddressManager m;
        for (int n = 0; n < nOffered; n++) m.Add(Offered(n), SourceOf(n));
        for (int n = 0; n < nOffered; n += 5) m.Good(Offered(n), NOW - 100);
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << m;
        f->body = ss.str();
        f->nSize = m.size();
        for (const auto& [addr, e] : AddressManagerTestAccess::Entries(m))
            if (!e.info.fInTried) f->vNew.push_back(e.info);
    }
    SetMockTime(NOW);
    return *f;
}

void Load(CAddressManager& m, const Fixture& f)
{
    CDataStream ss(f.body.data(), f.body.data() + f.body.size(), SER_DISK, CLIENT_VERSION);
    ss >> m;
}

// Runs op once per iteration; every nBatch iterations the manager goes back
// to the fixture's state, outside the timing.
template <typename Op>
void Batched(benchmark::State& state, int nBatch, Op op)
{
    const Fixture& f = FixtureOf(static_cast<int>(state.range(0)));
    CAddressManager m;
    Load(m, f);
    int n = 0;
    for (auto _ : state) {
        if (n == nBatch) {
            state.PauseTiming();
            Load(m, f);
            n = 0;
            state.ResumeTiming();
        }
        op(m, f, n++);
    }
    state.counters["entries"] = static_cast<double>(f.nSize);
}

// One address the manager has never seen. At 20,000 the tables are full and
// stay so (each add evicts one entry), so the manager runs on without a
// reload: the cost of a node at capacity. At 1,000 it reloads every 1,000.
void BM_AddrmanAddOne(benchmark::State& state)
{
    const int nBatch = state.range(0) >= 20000 ? 1'000'000'000 : 1000;
    Batched(state, nBatch, [](CAddressManager& m, const Fixture&, int n) {
        benchmark::DoNotOptimize(m.Add(Offered(1'000'000 + n), SourceOf(n)));
    });
}

// One address the manager holds already, with no newer time: the usual case
// of an address relayed again.
void BM_AddrmanAddKnown(benchmark::State& state)
{
    Batched(state, 1'000'000'000, [](CAddressManager& m, const Fixture& f, int n) {
        CPeerAddress a(f.vNew[n % f.vNew.size()]);
        a.nTime = static_cast<uint32_t>(NOW - 100'000);
        benchmark::DoNotOptimize(m.Add(a, SourceOf(n)));
    });
}

// A vector of 1,000 addresses from one source, as an "addr" message brings.
void BM_AddrmanAddVector(benchmark::State& state)
{
    std::vector<CPeerAddress> v;
    for (int n = 0; n < 1000; n++) v.push_back(Offered(2'000'000 + n));
    Batched(state, 1, [&](CAddressManager& m, const Fixture&, int) { benchmark::DoNotOptimize(m.Add(v, SourceOf(7), 7200)); });
}

// A new entry moves to the tried table (into a full bucket at 20,000).
void BM_AddrmanGood(benchmark::State& state)
{
    Batched(state, 500, [](CAddressManager& m, const Fixture& f, int n) { m.Good(f.vNew[n * f.vNew.size() / 500], NOW); });
}

void BM_AddrmanAttempt(benchmark::State& state)
{
    Batched(state, 1'000'000, [](CAddressManager& m, const Fixture& f, int n) { m.Attempt(f.vNew[n % f.vNew.size()], NOW); });
}

void BM_AddrmanSelect(benchmark::State& state)
{
    const int nBias = static_cast<int>(state.range(1));
    Batched(state, 1'000'000'000, [nBias](CAddressManager& m, const Fixture&, int) { benchmark::DoNotOptimize(m.Select(nBias)); });
}

void BM_AddrmanGetAddr(benchmark::State& state)
{
    Batched(state, 1'000'000'000, [](CAddressManager& m, const Fixture&, int) { benchmark::DoNotOptimize(m.GetAddr()); });
}

// "peers.dat" in a scratch data directory, with the fixture's manager.
struct ScratchFile {
    TempDataDir dir{"zelvo-addrman-bench", "bench"};
    CAddressManager m;
    explicit ScratchFile(const Fixture& f) { Load(m, f); }
};

void BM_AddrmanWrite(benchmark::State& state)
{
    ScratchFile s(FixtureOf(static_cast<int>(state.range(0))));
    for (auto _ : state)
        if (!CAddrman().Write(s.m)) state.SkipWithError("write failed");
    state.counters["bytes"] = static_cast<double>(boost::filesystem::file_size(s.dir.Path() / "peers.dat"));
}

// Into a fresh manager; making and freeing it is not timed.
void BM_AddrmanRead(benchmark::State& state)
{
    ScratchFile s(FixtureOf(static_cast<int>(state.range(0))));
    CAddrman().Write(s.m);
    std::optional<CAddressManager> m;
    for (auto _ : state) {
        state.PauseTiming();
        m.emplace();
        state.ResumeTiming();
        if (!CAddrman().Read(*m)) state.SkipWithError("read failed");
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
}

// The baseline of Read: the file's bytes into memory and their double SHA-256.
void BM_AddrmanReadBaseline(benchmark::State& state)
{
    ScratchFile s(FixtureOf(static_cast<int>(state.range(0))));
    CAddrman().Write(s.m);
    const std::string path = (s.dir.Path() / "peers.dat").string();
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        std::vector<unsigned char> v(boost::filesystem::file_size(path));
        if (!file || std::fread(v.data(), 1, v.size(), file) != v.size()) state.SkipWithError("read failed");
        std::fclose(file);
        benchmark::DoNotOptimize(Hash(v.begin(), v.end() - 32));
    }
}

} // namespace

BENCHMARK(BM_AddrmanAddOne)->Arg(1000)->Arg(20000);
BENCHMARK(BM_AddrmanAddKnown)->Arg(1000)->Arg(20000);
BENCHMARK(BM_AddrmanAddVector)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddrmanGood)->Arg(1000)->Arg(20000);
BENCHMARK(BM_AddrmanAttempt)->Arg(1000)->Arg(20000);
BENCHMARK(BM_AddrmanSelect)->ArgsProduct({{1000, 20000}, {10, 50, 90}});
BENCHMARK(BM_AddrmanGetAddr)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddrmanWrite)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddrmanRead)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddrmanReadBaseline)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
