// Difficulty targets and rewards: the next-target cases over in-memory chains,
// the proof-of-work check (genesis headers included) and both rewards. The
// expected values were computed independently with python3 from the compact
// encoding and the retarget formula.
#include "chain/targets.h"

#include "chain/chainparams.h"
#include "chain/transaction.h"
#include "common/chain/blockindex_fixture.h"
#include "common/logcapture.h"
#include "util/args.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>

namespace {

constexpr uint32_t POS_LIMIT_BITS = 0x1e00ffff;  // 2^232 - 1
constexpr uint32_t POW_LIMIT_BITS = 0x1e0fffff;  // main network, 2^236 - 1
constexpr uint32_t T0 = 1'500'000'000;

} // namespace

TEST(Targets, Limits)
{
    EXPECT_EQ(bnProofOfStakeLimit.GetCompact(), POS_LIMIT_BITS);
    EXPECT_EQ(bnProofOfStakeLimit, CBigNum(~uint256() >> 24));
    EXPECT_EQ(nTargetSpacingWorkMax, 1440);
    EXPECT_EQ(nTargetTimespan / nStakeTargetSpacing, 115);
    EXPECT_EQ(nTargetTimespan / nTargetSpacingWorkMax, 9);
}

TEST(Targets, GetLastBlockIndex)
{
    TestChain chain;
    CBlockIndex* g = chain.Add(nullptr, T0);
    CBlockIndex* w1 = chain.Add(g, T0 + 1);
    CBlockIndex* s1 = chain.Add(w1, T0 + 2, POS_LIMIT_BITS, true);
    CBlockIndex* s2 = chain.Add(s1, T0 + 3, POS_LIMIT_BITS, true);

    LOCK(cs_main);
    EXPECT_EQ(GetLastBlockIndex(nullptr, true), nullptr);
    EXPECT_EQ(GetLastBlockIndex(s2, true), s2);
    EXPECT_EQ(GetLastBlockIndex(s2, false), w1);
    EXPECT_EQ(GetLastBlockIndex(w1, true), g);  // none of the kind: the genesis block
    EXPECT_EQ(GetLastBlockIndex(g, true), g);
    EXPECT_EQ(GetLastBlockIndex(g, false), g);
}

TEST(Targets, FirstBlocksOfEachKindGetTheLimit)
{
    TestChain chain;
    CBlockIndex* g = chain.Add(nullptr, T0);
    LOCK(cs_main);
    for (bool fPoS : {false, true}) {
        const uint32_t limit = fPoS ? POS_LIMIT_BITS : POW_LIMIT_BITS;
        EXPECT_EQ(GetNextTargetRequired(nullptr, fPoS), limit) << fPoS;
        EXPECT_EQ(GetNextTargetRequired(g, fPoS), limit) << fPoS;
    }
    // One earlier block of the kind besides the genesis block: still the limit.
    CBlockIndex* s1 = chain.Add(g, T0 + 120, 0x1c0fffff, true);
    CBlockIndex* w1 = chain.Add(s1, T0 + 240, 0x1d7fffff, false);
    EXPECT_EQ(GetNextTargetRequired(w1, true), POS_LIMIT_BITS);
    EXPECT_EQ(GetNextTargetRequired(w1, false), POW_LIMIT_BITS);
    // A second one: now the spacing counts.
    CBlockIndex* s2 = chain.Add(w1, T0 + 240, 0x1c0fffff, true);
    EXPECT_EQ(GetNextTargetRequired(s2, true), 0x1c0fffffu);  // spacing 120: unchanged
}

TEST(Targets, ProofOfStakeRetarget)
{
    struct Case {
        uint32_t nBits;          // of the last proof-of-stake block
        int64_t nActualSpacing;  // between the last two
        uint32_t nExpected;
    };
    const Case cases[] = {
        {0x1c0fffff, 120, 0x1c0fffff},         // steady: old * 13920 / 13920
        {0x1c0fffff, 60, 0x1c0fdcaf},          // fast: harder
        {0x1c0fffff, 300, 0x1c1069ed},         // slow: easier
        {POS_LIMIT_BITS, 1000, POS_LIMIT_BITS},  // never easier than the limit
        {0x1c0fffff, -100, 0x1c0f7e86},        // negative spacing used as it is
        {0x1c0fffff, -6840, 0x00000000},       // 13680 - 2 * 6840 = 0: a zero target
        {0x1c0fffff, -7000, 0x1bde292c},       // a negative target, in its compact form
    };
    for (const Case& c : cases) {
        TestChain chain;
        CBlockIndex* g = chain.Add(nullptr, T0);
        CBlockIndex* w = chain.Add(g, T0 + 100000);
        CBlockIndex* s1 = chain.Add(w, T0 + 200000, 0x1b00abcd, true);
        CBlockIndex* s2 = chain.Add(s1, static_cast<uint32_t>(T0 + 200000 + c.nActualSpacing), c.nBits, true);
        // A proof-of-work block on top changes nothing for the next stake target.
        CBlockIndex* w2 = chain.Add(s2, T0 + 300000, 0x1d00ffff);
        LOCK(cs_main);
        EXPECT_EQ(GetNextTargetRequired(s2, true), c.nExpected) << c.nActualSpacing;
        EXPECT_EQ(GetNextTargetRequired(w2, true), c.nExpected) << c.nActualSpacing;
    }
}

TEST(Targets, ProofOfWorkAfterProofOfStakeRun)
{
    struct Case {
        int nStakeBlocks;  // proof-of-stake blocks after the last proof-of-work block
        int64_t nActualSpacing;
        uint32_t nExpected;
    };
    const Case cases[] = {
        {0, 120, 0x1d7fffff},   // spacing 120, interval 115: unchanged
        {3, 600, 0x1e008234},   // spacing 120 * 4 = 480, interval 28
        {20, 600, 0x1d711110},  // spacing capped at 1440, interval 9
        {11, 600, 0x1d711110},  // 120 * 12 = 1440 exactly
    };
    for (const Case& c : cases) {
        TestChain chain;
        CBlockIndex* g = chain.Add(nullptr, T0);
        CBlockIndex* w1 = chain.Add(g, T0 + 1000, 0x1c123456);
        CBlockIndex* w2 = chain.Add(w1, static_cast<uint32_t>(T0 + 1000 + c.nActualSpacing), 0x1d7fffff);
        CBlockIndex* last = chain.Extend(w2, c.nStakeBlocks, 120, true, POS_LIMIT_BITS);
        LOCK(cs_main);
        EXPECT_EQ(GetNextTargetRequired(last, false), c.nExpected) << c.nStakeBlocks;
    }
}

TEST(Targets, CheckProofOfWork)
{
    SelectParams(CChainParams::MAIN);
    struct Case {
        const char* hash;
        uint32_t nBits;
        bool ok;
        const char* reason;
    };
    const Case cases[] = {
        {"0x0", 0x00000000, false, "nBits below minimum work"},              // zero target
        {"0x0", 0x01810000, false, "nBits below minimum work"},              // negative
        {"0x0", 0x1e1fffff, false, "nBits below minimum work"},              // above the limit
        {"0x0", 0x1f00ffff, false, "nBits below minimum work"},              // the test network's limit
        {"0x0", POW_LIMIT_BITS, true, nullptr},
        {"0x00000fffff000000000000000000000000000000000000000000000000000000", POW_LIMIT_BITS, true, nullptr},  // equal
        {"0x00000fffff000000000000000000000000000000000000000000000000000001", POW_LIMIT_BITS, false,
         "hash doesn't match nBits"},
        {"0x1234", 0x02123400, true, nullptr},  // equal to a tiny target
        {"0x1235", 0x02123400, false, "hash doesn't match nBits"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const std::string log = Logged([&] { ok = CheckProofOfWork(uint256(c.hash), c.nBits); });
        EXPECT_EQ(ok, c.ok) << c.hash << " " << std::hex << c.nBits;
        if (c.reason)
            EXPECT_EQ(log, std::string("ERROR: CheckProofOfWork() : ") + c.reason + "\n");
        else
            EXPECT_EQ(log, "");
    }
}

TEST(Targets, GenesisHeadersMeetTheirTargets)
{
    for (CChainParams::Network network : {CChainParams::MAIN, CChainParams::TESTNET}) {
        SelectParams(network);
        const CBlock& genesis = Params().GenesisBlock();
        EXPECT_EQ(genesis.nBits, Params().ProofOfWorkLimit().GetCompact());
        EXPECT_TRUE(CheckProofOfWork(genesis.GetHash(), genesis.nBits)) << network;
        EXPECT_FALSE(CheckProofOfWork(genesis.GetHash(), 0x1b0fffff)) << network;  // far harder
    }
    // The test network (still selected) has an easier genesis target than the main network allows.
    const CBlock testGenesis = Params().GenesisBlock();
    SelectParams(CChainParams::MAIN);
    EXPECT_FALSE(CheckProofOfWork(testGenesis.GetHash(), testGenesis.nBits));
}

TEST(Targets, ExpectedStakeTime)
{
    ASSERT_EQ(nStakeTargetSpacing, 120);
    constexpr uint64_t nMax = std::numeric_limits<uint64_t>::max();
    struct Case {
        uint64_t nWeight, nNetworkWeight, nSeconds;
    };
    const Case cases[] = {
        {3000, 1000000, 40000},
        {0, 1000000, 0},  // no weight: nothing to wait for
        {7, 0, 0},
        {7, 20, 342},  // truncated
        // Products past 2^64, which a 64-bit product wraps; a quotient past
        // 2^64 is held to the largest value.
        {60, nMax, nMax},
        {120, nMax, nMax},
        {121, nMax, static_cast<uint64_t>((static_cast<unsigned __int128>(nMax) * 120) / 121)},
        // A single unit of weight against a huge network: held to the largest value.
        {1, nMax / 60, nMax},
        {4, nMax / 60, nMax / 60 * 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpectedStakeTime(c.nWeight, c.nNetworkWeight), c.nSeconds) << c.nWeight << " " << c.nNetworkWeight;
}

TEST(Targets, ProofOfWorkReward)
{
    EXPECT_EQ(GetProofOfWorkReward(0), 50'000'000);
    EXPECT_EQ(GetProofOfWorkReward(123), 50'000'123);
    EXPECT_EQ(GetProofOfWorkReward(5 * COIN), 55 * COIN);
}

TEST(Targets, ProofOfStakeRewardAroundTheSwitch)
{
    const unsigned int S = static_cast<unsigned int>(STAKE_SWITCH_TIME);
    struct Case {
        int64_t nCoinAge;
        uint32_t nBits;
        unsigned int nTime;
        int64_t nReward;
    };
    const Case cases[] = {
        // At the switch: cap 1,900,000 and whole coin-years first.
        {365, POS_LIMIT_BITS, S, 0},                 // 365 * 33 / 12053 = 0 coin-years
        {1000, POS_LIMIT_BITS, S, 3'800'000},        // 2 coin-years * 1,900,000
        {36500, POS_LIMIT_BITS, S, 188'100'000},
        {10'000'000, POS_LIMIT_BITS, S, 52'020'100'000},
        // One second later: cap 38,000 and the division last.
        {365, POS_LIMIT_BITS, S + 1, 37'974},
        {1000, POS_LIMIT_BITS, S + 1, 104'040},
        {36500, POS_LIMIT_BITS, S + 1, 3'797'477},
        {10'000'000, POS_LIMIT_BITS, S + 1, 1'040'404'878},
        // One second before behaves as at the switch.
        {1000, POS_LIMIT_BITS, S - 1, 3'800'000},
        {0, POS_LIMIT_BITS, S + 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetProofOfStakeReward(c.nCoinAge, c.nBits, c.nTime), c.nReward)
            << c.nCoinAge << " " << std::hex << c.nBits << std::dec << " " << int64_t(c.nTime) - S;
}

// Coin ages far beyond any reachable one: the reward is exact as long as it
// fits in 64 bits and wraps modulo 2^64 beyond, on both sides of the switch,
// never overflowing. Expected values computed independently with python3's
// integers (reduced modulo 2^64 where they wrap).
TEST(Targets, ProofOfStakeRewardOfAbsurdCoinAges)
{
    const unsigned int S = static_cast<unsigned int>(STAKE_SWITCH_TIME);
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t nCoinAge;
        unsigned int nTime;
        int64_t nReward;
    };
    const Case cases[] = {
        // Before the switch: 4,854,406,335,186 coin-years at 1,900,000 is the
        // largest reward that fits; one coin-year more wraps.
        {1'773'035'138'121'482, S, 9'223'372'036'853'400'000},
        {1'773'035'138'121'483, S, -9'223'372'036'854'251'616},
        {nMax, S, -3'347'135'923'771'277'664},
        // After it: coin age * 33 * 38,000 fits up to 7,355,161,113,919.
        {7'355'161'113'919, S + 1, 765'234'550'473'278},
        {7'355'161'113'920, S + 1, -765'234'550'473'232},
        {nMax, S + 1, -104},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetProofOfStakeReward(c.nCoinAge, POS_LIMIT_BITS, c.nTime), c.nReward)
            << c.nCoinAge << " " << int64_t(c.nTime) - S;
}

// The rate falls with the target; the reward for 1000 coin-days shows it:
// after the switch 1000 * 33 * rate / 12053, before it 2 * rate.
TEST(Targets, ProofOfStakeRateBounds)
{
    const unsigned int S = static_cast<unsigned int>(STAKE_SWITCH_TIME);
    struct Case {
        uint32_t nBits;
        int64_t nRateBefore, nRateAfter;
    };
    const Case cases[] = {
        {POS_LIMIT_BITS, 1'900'000, 38'000},  // at the limit: the caps
        {0x1d7fffff, 1'604'687, 38'000},      // half the limit: the bisection stops at the cap
        {0x1d3fffff, 1'346'288, 31'000},
        {0x1d1fffff, 1'132'187, 24'000},
        {0x1d00ffff, 475'117, 17'000},
        {0x1b0fffff, 61'679, 17'000},
        {0x01010000, 17'382, 17'000},         // a target of 1: the lowest rates
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetProofOfStakeReward(1000, c.nBits, S), 2 * c.nRateBefore) << std::hex << c.nBits;
        EXPECT_EQ(GetProofOfStakeReward(1000, c.nBits, S + 1), 1000 * 33 * c.nRateAfter / 12053) << std::hex << c.nBits;
    }
}

TEST(Targets, RewardsLogUnderCreation)
{
    const bool fOldDebug = fDebug;
    fDebug = true;
    mapMultiArgs["-debug"] = {"creation"};
    std::string log;
    // A fresh thread, because each thread keeps its first view of "-debug".
    std::thread([&] {
        log = Logged([] {
            GetProofOfWorkReward(7);
            GetProofOfStakeReward(1000, POS_LIMIT_BITS, static_cast<unsigned int>(STAKE_SWITCH_TIME));
        });
    }).join();
    mapMultiArgs.erase("-debug");
    fDebug = fOldDebug;
    EXPECT_EQ(log,
              "GetProofOfWorkReward() : create=50.00 nSubsidy=50000000\n"
              "GetProofOfStakeReward(): create=3.80 nCoinAge=1000\n");
}
