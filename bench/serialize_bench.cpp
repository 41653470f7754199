// Serialization speed: one large byte vector and many small records through CDataStream.
#include "util/serialize.h"
#include "util/uint256.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// About the shape of a transaction output with its outpoint: a few integers,
// a hash and a short script.
struct SmallRecord {
    uint256 hash;
    uint32_t n = 0;
    int64_t nValue = 0;
    std::vector<unsigned char> script;
    // The order of this list is the byte order of a record: 44 bytes of fixed-size fields, then
    // the script with its length.
    IMPLEMENT_SERIALIZE(READWRITE(hash, n, nValue, script);)
};

// Byte i is (i * 131 + 7) mod 256, so the bytes start 7, 138, 13 and the pattern repeats after
// 256. With no random source, each run works on the same data.
std::vector<unsigned char> MakeBytes(size_t n)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++) v[i] = (unsigned char)(i * 131 + 7);
    return v;
}

std::vector<SmallRecord> MakeRecords(size_t count)
{
    std::vector<SmallRecord> v(count);
    for (size_t i = 0; i < count; i++) {
        // The unsigned product wraps modulo 2^64. As the multiplier is odd, different indexes
        // still give different hashes; record 0 gets the zero hash.
        v[i].hash = uint256(i * 0x9e3779b97f4a7c15ULL);
        v[i].n = (uint32_t)i;
        // Widened before multiplying, since the last of 10,000 records reaches 9,999,000,000,
        // beyond 32 bits.
        v[i].nValue = (int64_t)i * 1000000;
        v[i].script = MakeBytes(25);
    }
    return v;
}

void BM_WriteBytes1MB(benchmark::State& state)
{
    const std::vector<unsigned char> data = MakeBytes(1 << 20);
    for (auto _ : state) {
        // Built anew inside the loop, so each round also pays for growing the buffer from empty.
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << data;
        benchmark::DoNotOptimize(ss.data());
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_WriteBytes1MB);

void BM_RoundTripBytes1MB(benchmark::State& state)
{
    const std::vector<unsigned char> data = MakeBytes(1 << 20);
    // Declared outside the loop, so later rounds can read into storage the first one allocated.
    std::vector<unsigned char> back;
    for (auto _ : state) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << data;
        ss >> back;
        benchmark::DoNotOptimize(back.data());
    }
    // Compared after the loop to stay out of the timing; it sees the last round's result.
    if (back != data) state.SkipWithError("round trip changed the bytes");
    state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_RoundTripBytes1MB);

void BM_WriteSmallRecords10k(benchmark::State& state)
{
    const std::vector<SmallRecord> records = MakeRecords(10000);
    for (auto _ : state) {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        for (const SmallRecord& r : records) ss << r;
        benchmark::DoNotOptimize(ss.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)records.size());
}
BENCHMARK(BM_WriteSmallRecords10k);

// The same into a stream whose buffer is kept from one round to the next: the
// serializers' own cost, without the page faults of a fresh buffer.
void BM_WriteSmallRecords10kReused(benchmark::State& state)
{
    const std::vector<SmallRecord> records = MakeRecords(10000);
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    for (auto _ : state) {
        // Without this the stream would grow by 10,000 records each round.
        ss.clear();
        for (const SmallRecord& r : records) ss << r;
        benchmark::DoNotOptimize(ss.data());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)records.size());
}
BENCHMARK(BM_WriteSmallRecords10kReused);

void BM_RoundTripSmallRecords10k(benchmark::State& state)
{
    const std::vector<SmallRecord> records = MakeRecords(10000);
    // Sized beforehand because the records are written one by one with no count in front; the
    // reading loop must take exactly as many as were written.
    std::vector<SmallRecord> back(records.size());
    for (auto _ : state) {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        for (const SmallRecord& r : records) ss << r;
        for (SmallRecord& r : back) ss >> r;
        benchmark::DoNotOptimize(back.data());
    }
    // Records are read in sequence, so a size mismatch in an earlier one would shift the last.
    if (back.back().hash != records.back().hash || back.back().script != records.back().script)
        state.SkipWithError("round trip changed the records");
    state.SetItemsProcessed(state.iterations() * (int64_t)records.size());
}
BENCHMARK(BM_RoundTripSmallRecords10k);

void BM_SizeSmallRecords10k(benchmark::State& state)
{
    const std::vector<SmallRecord> records = MakeRecords(10000);
    // The vector is measured as a whole, with no stream built.
    for (auto _ : state) benchmark::DoNotOptimize(GetSerializeSize(records, SER_DISK, CLIENT_VERSION));
    state.SetItemsProcessed(state.iterations() * (int64_t)records.size());
}
BENCHMARK(BM_SizeSmallRecords10k);

} // namespace
