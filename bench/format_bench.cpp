// Cost of strprintf for a typical log line, with snprintf as the yardstick.
#include "util/format.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Formats one log line through strprintf and through snprintf plus a copy into a std::string, so
// both loops end with an owned string, and times a short zero-padded name separately.
const std::string kHash = "00000a60eb4f0e4c05bf7d4a1fbd2e04fa7a1cb6c1d29cc3b6c0b4c1a5d8e2f3";

void BM_StrprintfLogLine(benchmark::State& state)
{
    int64_t height = 1234567;
    for (auto _ : state) {
        std::string s = strprintf("SetBestChain: new best=%s  height=%d  trust=%s  blocktrust=%d  date=%s\n",
                                  kHash, height, "123456789012345", int64_t(98765), "10/09/15 08:00:00");
        benchmark::DoNotOptimize(s);
        ++height;
    }
}
BENCHMARK(BM_StrprintfLogLine);

void BM_SnprintfLogLine(benchmark::State& state)
{
    long long height = 1234567;
    for (auto _ : state) {
        char buf[256];
        int n = std::snprintf(buf, sizeof(buf), "SetBestChain: new best=%s  height=%lld  trust=%s  blocktrust=%lld  date=%s\n",
                              kHash.c_str(), height, "123456789012345", 98765LL, "10/09/15 08:00:00");
        // snprintf returns the full length even when it truncates, so n is a valid size only while
        // the line fits in buf; here it is about 169 characters of 256.
        std::string s(buf, n);
        benchmark::DoNotOptimize(s);
        ++height;
    }
}
BENCHMARK(BM_SnprintfLogLine);

void BM_StrprintfShortWithWidth(benchmark::State& state)
{
    unsigned n = 0;
    for (auto _ : state) {
        // The mask wraps n to 0..1023, so the number stays four digits wide: 7 gives
        // "blk0007.dat", and 1024 gives "blk0000.dat" again.
        std::string s = strprintf("blk%04u.dat", n++ & 1023);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_StrprintfShortWithWidth);

} // namespace
