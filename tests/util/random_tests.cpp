// Tests of the random numbers: the fast generator's sequence, uniform draws, the
// entropy feeding and what happens when OpenSSL's generator fails.
#define OPENSSL_SUPPRESS_DEPRECATED // RAND_set_rand_method: the way to make OpenSSL fail on purpose
#include "util/random.h"

#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <cstdint>
#include <set>
#include <vector>

namespace {

// The generator written straight from its definition, in 64-bit arithmetic.
struct ReferenceInsecureRand {
    uint64_t z = 11, w = 11;
    uint32_t Next()
    {
        z = (36969 * (z % 65536) + z / 65536) % 4294967296;
        w = (18000 * (w % 65536) + w / 65536) % 4294967296;
        return (uint32_t)((w * 65536 + z) % 4294967296);
    }
};

// A generator method that refuses every draw, as a broken or unseeded DRBG does.
int FailingBytes(unsigned char*, int) { return 0; }
int FailingStatus() { return 0; }
const RAND_METHOD failingMethod = {nullptr, FailingBytes, nullptr, nullptr, FailingBytes, FailingStatus};

// Installs the failing method for the lifetime of the object.
class FailingGenerator
{
    const RAND_METHOD* pOld;

public:
    FailingGenerator() : pOld(RAND_get_rand_method()) { RAND_set_rand_method(&failingMethod); }
    ~FailingGenerator() { RAND_set_rand_method(pOld); }
};

// A generator method that hands out one fixed stream of bytes, from its start
// again for each StreamGenerator: two ways of drawing can be given the same
// bytes in the same order.
uint64_t nStreamPos = 0;
unsigned char StreamByte(uint64_t nPos)
{
    // splitmix64 of the word's index: words above any bound come up often.
    uint64_t z = (nPos / 8 + 1) * 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<unsigned char>(z >> (8 * (nPos % 8)));
}
int StreamBytes(unsigned char* buf, int num)
{
    for (int i = 0; i < num; i++) buf[i] = StreamByte(nStreamPos++);
    return 1;
}
int StreamStatus() { return 1; }
const RAND_METHOD streamMethod = {nullptr, StreamBytes, nullptr, nullptr, StreamBytes, StreamStatus};

class StreamGenerator
{
    const RAND_METHOD* pOld;

public:
    StreamGenerator() : pOld(RAND_get_rand_method())
    {
        nStreamPos = 0;
        RAND_set_rand_method(&streamMethod);
    }
    ~StreamGenerator() { RAND_set_rand_method(pOld); }
    uint64_t BytesDrawn() const { return nStreamPos; }
};

} // namespace

TEST(Random, InsecureRandDeterministicSequence)
{
    SeedInsecureRand(true);
    EXPECT_EQ(insecureRandZ, 11u);
    EXPECT_EQ(insecureRandW, 11u);
    // 18000 * 11 * 65536 + 36969 * 11, modulo 2^32.
    EXPECT_EQ(InsecureRand(), 91'632'771u);

    SeedInsecureRand(true);
    ReferenceInsecureRand ref;
    std::vector<uint32_t> first;
    for (int i = 0; i < 100'000; i++) {
        uint32_t v = InsecureRand();
        ASSERT_EQ(v, ref.Next()) << i;
        if (i < 16) first.push_back(v);
    }
    // Seeding again restarts the same sequence.
    SeedInsecureRand(true);
    for (uint32_t v : first) EXPECT_EQ(InsecureRand(), v);
}

TEST(Random, InsecureRandSeedAvoidsFixedPoints)
{
    // The values SeedInsecureRand refuses are where a word never moves again.
    insecureRandZ = 0x9068ffff;
    insecureRandW = 0x464fffff;
    InsecureRand();
    EXPECT_EQ(insecureRandZ, 0x9068ffffu);
    EXPECT_EQ(insecureRandW, 0x464fffffu);

    std::set<std::pair<uint32_t, uint32_t>> seeds;
    for (int i = 0; i < 100; i++) {
        SeedInsecureRand(false);
        EXPECT_NE(insecureRandZ, 0u);
        EXPECT_NE(insecureRandZ, 0x9068ffffu);
        EXPECT_NE(insecureRandW, 0u);
        EXPECT_NE(insecureRandW, 0x464fffffu);
        seeds.insert({insecureRandZ, insecureRandW});
    }
    EXPECT_EQ(seeds.size(), 100u);
}

TEST(Random, GetRandBounds)
{
    EXPECT_EQ(GetRand(0), 0u);
    EXPECT_EQ(GetRandInt(0), 0);
    EXPECT_EQ(GetRandInt(-5), 0);
    for (int i = 0; i < 100; i++) {
        EXPECT_EQ(GetRand(1), 0u);
        EXPECT_LT(GetRand(7), 7u);
        int n = GetRandInt(3);
        EXPECT_TRUE(n >= 0 && n < 3) << n;
        EXPECT_LT(GetRand(UINT64_MAX), UINT64_MAX);
    }
    // Every value of a small range comes up.
    std::set<uint64_t> seen;
    for (int i = 0; i < 1000; i++) seen.insert(GetRand(10));
    EXPECT_EQ(seen.size(), 10u);
}

TEST(Random, GetRandHasNoModuloBias)
{
    // With the bound 3 * 2^62, plain modulo would fold the top quarter of the 64-bit
    // draws onto [0, 2^62) and give it half of all results instead of a third.
    const uint64_t nBound = 3ULL << 62;
    int nLow = 0;
    const int nDraws = 3000;
    for (int i = 0; i < nDraws; i++) {
        uint64_t v = GetRand(nBound);
        ASSERT_LT(v, nBound);
        if (v < (1ULL << 62)) nLow++;
    }
    // Expected 1000 with a standard deviation near 26.
    EXPECT_GT(nLow, 800);
    EXPECT_LT(nLow, 1200);
}

// The buffered draws against GetRand on the same bytes: a run of bounds
// (rejections included: a quarter of the words is refused for 3 * 2^62, and
// nearly every word is taken for small bounds) through several refills of
// the buffer gives the same values in the same order.
TEST(Random, BufferedDrawsMatchGetRand)
{
    const std::vector<uint64_t> vBounds = {1, 2, 3, 7, 0, 125, 1000, 3ULL << 62, UINT64_MAX, (1ULL << 63) + 1};
    const int nDraws = 2000;
    std::vector<uint64_t> vOld, vNew;
    uint64_t nOldBytes = 0;
    {
        StreamGenerator generator;
        for (int i = 0; i < nDraws; i++) vOld.push_back(GetRand(vBounds[i % vBounds.size()]));
        nOldBytes = generator.BytesDrawn();
    }
    {
        StreamGenerator generator;
        CRandomBuffer buffer;
        for (int i = 0; i < nDraws; i++) vNew.push_back(buffer.GetRand(vBounds[i % vBounds.size()]));
        // Whole buffers of 512 bytes, just enough of them.
        EXPECT_EQ(generator.BytesDrawn() % 512, 0u);
        EXPECT_GE(generator.BytesDrawn(), nOldBytes);
        EXPECT_LT(generator.BytesDrawn(), nOldBytes + 512);
    }
    EXPECT_EQ(vOld, vNew);
    // Rejections came up: more words were drawn than values asked for.
    EXPECT_GT(nOldBytes, 8u * (nDraws - nDraws / vBounds.size()));
}

TEST(Random, BufferedDrawBounds)
{
    CRandomBuffer buffer;
    {
        // No bytes for the bound 0, as GetRand.
        FailingGenerator failing;
        EXPECT_EQ(buffer.GetRand(0), 0u);
    }
    std::set<uint64_t> seen;
    for (int i = 0; i < 1000; i++) {
        EXPECT_EQ(buffer.GetRand(1), 0u);
        const uint64_t v = buffer.GetRand(10);
        ASSERT_LT(v, 10u);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 10u);
}

TEST(Random, HashesAndBytesDiffer)
{
    uint256 a = GetRandHash(), b = GetRandHash();
    EXPECT_NE(a, b);
    EXPECT_NE(a, uint256());

    std::vector<unsigned char> x(64, 0), y(64, 0);
    GetRandBytes(x.data(), x.size());
    GetRandBytes(y.data(), y.size());
    EXPECT_NE(x, y);
    GetRandBytes(nullptr, 0);   // nothing to fill
}

TEST(Random, DrawsThatNeedNoBytesDoNotTouchTheGenerator)
{
    FailingGenerator failing;
    EXPECT_EQ(GetRand(0), 0u);
    EXPECT_EQ(GetRandInt(0), 0);
    SeedInsecureRand(true);
    EXPECT_EQ(insecureRandZ, 11u);
    RandAddCounterSeed();   // feeding has no result to check
}

// A failed draw must never hand back unfilled bytes as if they were random.
TEST(RandomDeathTest, FailedDrawStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fPrintToConsole = true;   // the log line goes to standard output, not a data directory
    const char* expected = "random generator failed to deliver";
    EXPECT_DEATH({ FailingGenerator f; unsigned char key[32]; GetRandBytes(key, sizeof(key)); }, expected);
    EXPECT_DEATH({ FailingGenerator f; GetRandHash(); }, expected);
    EXPECT_DEATH({ FailingGenerator f; GetRand(1000); }, expected);
    EXPECT_DEATH({ FailingGenerator f; GetRandInt(2); }, expected);
    EXPECT_DEATH({ FailingGenerator f; CRandomBuffer buffer; buffer.GetRand(2); }, expected);
    EXPECT_DEATH({ FailingGenerator f; SeedInsecureRand(false); }, expected);
}

TEST(Random, RandAddSeedGathersAtMostEvery600Seconds)
{
    fPrintToConsole = true;
    fDebug = true;
    mapMultiArgs["-debug"] = {"rand"};

    SetMockTime(2'000'000'000);
    testing::internal::CaptureStdout();
    RandAddSeed();                      // first gathering
    SetMockTime(2'000'000'599);
    RandAddSeed();                      // too soon: counter only
    SetMockTime(2'000'000'600);
    RandAddSeed();                      // gathers again
    std::string out = testing::internal::GetCapturedStdout();
    SetMockTime(0);

    size_t nLines = 0;
    for (size_t pos = 0; (pos = out.find("RandAddSeed() ", pos)) != std::string::npos; pos++) nLines++;
    EXPECT_EQ(nLines, 2u) << out;
    EXPECT_NE(out.find(" bytes\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("RandAddSeed() 0 bytes"), std::string::npos) << out;
}
