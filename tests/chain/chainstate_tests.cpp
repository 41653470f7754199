// Initial block download under mock time: no tip, below the last hard
// checkpoint, and the 15-second / 8-hour rule above it.
#include "chain/chainstate.h"

#include "chain/checkpoints.h"
#include "common/chain/blockindex_fixture.h"
#include "util/clock.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t HOUR = 60 * 60;
constexpr int64_t NOW = 2'000'000'000;

// The download test remembers the last tip it saw by address, so every tip
// here is a distinct entry of one chain that lives as long as the program.
TestChain& Chain()
{
    static TestChain* chain = new TestChain();
    return *chain;
}

CBlockIndex* pindexLast = nullptr;

// A new tip on top of the previous one with the given block time.
CBlockIndex* NewTip(int64_t nBlockTime)
{
    if (pindexLast == nullptr)
        pindexLast = Chain().Add(nullptr, static_cast<uint32_t>(NOW - 1000 * HOUR));
    pindexLast = Chain().Add(pindexLast, static_cast<uint32_t>(nBlockTime));
    Chain().SetTip(pindexLast);
    return pindexLast;
}

bool IBDAt(int64_t nTime)
{
    SetMockTime(nTime);
    return IsInitialBlockDownload();
}

class InitialBlockDownload : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetMockTime(0);
        Checkpoints::RestoreCheckpointsForTests();
        LOCK(cs_main);  // no tip again; the entries stay in the chain
        pindexBest = nullptr;
        nBestHeight = -1;
        hashBestChain = uint256();
        nBestChainTrust = uint256();
    }
};

} // namespace

TEST_F(InitialBlockDownload, TrueWithoutTip)
{
    for (int64_t t : {int64_t(1), NOW, NOW + 100 * HOUR})
        EXPECT_TRUE(IBDAt(t)) << t;
}

TEST_F(InitialBlockDownload, TrueBelowLastCheckpointWhateverTheTimes)
{
    Checkpoints::InstallCheckpointsForTests(CChainParams::MAIN, {{0, Params().HashGenesisBlock()}, {1000, uint256("0x1000")}});
    NewTip(NOW);  // a fresh tip, far below height 1000
    for (int64_t t : {NOW, NOW + 15, NOW + HOUR, NOW + 100 * HOUR})
        EXPECT_TRUE(IBDAt(t)) << t - NOW;
}

TEST_F(InitialBlockDownload, OldTipCountsOnlyForFifteenSeconds)
{
    // A tip 9 hours old that became the tip at NOW - 10.
    NewTip(NOW - 9 * HOUR);
    EXPECT_TRUE(IBDAt(NOW - 10));
    EXPECT_TRUE(IBDAt(NOW));       // 10 s later
    EXPECT_TRUE(IBDAt(NOW + 4));   // 14 s
    EXPECT_FALSE(IBDAt(NOW + 5));  // 15 s after it became the tip
    EXPECT_FALSE(IBDAt(NOW + 600));

    // Another old tip restarts the fifteen seconds.
    NewTip(NOW + 600 - 10 * HOUR);
    EXPECT_TRUE(IBDAt(NOW + 600));
    EXPECT_TRUE(IBDAt(NOW + 614));
    EXPECT_FALSE(IBDAt(NOW + 615));
}

TEST_F(InitialBlockDownload, RecentTipIsNeverDownloading)
{
    struct Case {
        int64_t nAge;  // seconds between the block time and now
        bool fIBD;
    };
    const Case cases[] = {
        {7 * HOUR, false},
        {8 * HOUR, false},      // exactly 8 hours is not older than 8 hours
        {8 * HOUR + 1, true},
        {0, false},
        {-HOUR, false},         // a tip from the future
    };
    int64_t t = NOW + 10 * HOUR;
    for (const Case& c : cases) {
        t += 1000;
        NewTip(t - c.nAge);
        EXPECT_EQ(IBDAt(t), c.fIBD) << c.nAge;
    }
}
