// Tests of the platform's extra entropy sources.
#include "util/sysentropy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(SysEntropy, CounterMovesForward)
{
    int64_t a = GetPerformanceCounter();
    int64_t b = GetPerformanceCounter();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}

TEST(SysEntropy, PerformanceDataFillsAndChanges)
{
    std::vector<unsigned char> a(250'000, 0), b(250'000, 0);
    size_t na = 0, nb = 0;
    ASSERT_TRUE(GetSystemPerformanceData(a.data(), a.size(), na));
    ASSERT_TRUE(GetSystemPerformanceData(b.data(), b.size(), nb));
    EXPECT_GT(na, 1000u);
    EXPECT_LE(na, a.size());
    // Process and kernel counters move between two snapshots.
    EXPECT_FALSE(na == nb && std::equal(a.begin(), a.begin() + na, b.begin()));
}

TEST(SysEntropy, SourcesThatDoNotFitAreLeftOut)
{
    // Too small for any source: nothing gathered.
    unsigned char tiny[4] = {};
    size_t n = 99;
    EXPECT_FALSE(GetSystemPerformanceData(tiny, sizeof(tiny), n));
    EXPECT_EQ(n, 0u);

    // Small sources fit, large ones are skipped, the size never passes the buffer.
    std::vector<unsigned char> small(200, 0);
    ASSERT_TRUE(GetSystemPerformanceData(small.data(), small.size(), n));
    EXPECT_GT(n, 0u);
    EXPECT_LE(n, small.size());
}
