// Coin selection: the classic selector and the coin-age-minimizing selector on
// hand-made coins (values, depths, time stamps and so coin ages chosen per
// case), and SelectCoins on a wallet that follows a chain of real blocks: the
// confirmation tries, the user's coin choice and the switch between the two.
#include "wallet/wallet.h"

#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/sync.h"
#include "wallet/coincontrol.h"

#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Allocation failure on demand: while nFailAllocationOfSize is set, the next
// allocation of exactly that many bytes throws std::bad_alloc, once. (GCC
// cannot tell that these replacements pair malloc with free.)
std::atomic<size_t> nFailAllocationOfSize{0};
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n)
{
    size_t nFail = n;
    if (n != 0 && nFailAllocationOfSize.compare_exchange_strong(nFail, 0)) throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    try {
        return operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const debugCategories =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"selectcoins"}, false));

typedef std::set<std::pair<const CWalletTx*, unsigned int>> CoinSet;

constexpr int64_t NOW = 1'600'000'000;
constexpr int64_t DAY = 86'400;

std::vector<int64_t> Values(const CoinSet& setCoins)
{
    std::vector<int64_t> v;
    for (const auto& [pwtx, n] : setCoins) v.push_back(pwtx->vout[n].nValue);
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<int64_t> Sorted(std::vector<int64_t> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream ss(text);
    for (std::string line; std::getline(ss, line);) lines.push_back(line);
    return lines;
}

// Hand-made coins in a wallet without file, the mock clock at NOW. Each coin
// is output 0 of a transaction of its own, paying the wallet's key: a coin of
// the wallet's own spends an output the wallet holds, one of others' an
// output it does not know. The selectors read the depth from the list.
class SelectorTest : public ::testing::Test
{
protected:
    CWallet wallet;
    CScript scriptMine;
    uint64_t nMade = 0;

    void SetUp() override
    {
        SetMockTime(NOW);
        CKey key;
        key.MakeNewKey(true);
        wallet.AddKey(key);
        scriptMine = ChainFixture::PayToKey(key);
    }
    void TearDown() override { SetMockTime(0); }

    COutput Coin(int64_t nValue, int nDepth = 10, int64_t nTime = NOW - DAY, bool fFromMe = false)
    {
        LOCK(wallet.cs_wallet);
        CTransaction tx;
        tx.nTime = static_cast<uint32_t>(nTime);
        tx.vin.push_back(CTxIn(COutPoint(uint256(++nMade), 0)));
        tx.vout.push_back(CTxOut(nValue, scriptMine));
        if (fFromMe) {
            CTransaction txParent = tx;
            txParent.vout[0].nValue = nValue + COIN;
            tx.vin[0] = CTxIn(COutPoint(Add(txParent).GetHash(), 0));
        }
        return COutput(&Add(tx), 0, nDepth);
    }

    const CWalletTx& Add(const CTransaction& tx)
    {
        return wallet.mapWallet.emplace(tx.GetHash(), CWalletTx(&wallet, tx)).first->second;
    }

    bool Classic(int64_t nTarget, const std::vector<COutput>& vCoins, CoinSet& setRet, int64_t& nValueRet,
                 int nConfMine = 1, int nConfTheirs = 1, int64_t nSpendTime = NOW)
    {
        LOCK2(cs_main, wallet.cs_wallet);
        return wallet.SelectCoinsMinConf(nTarget, static_cast<unsigned int>(nSpendTime), nConfMine, nConfTheirs,
                                         vCoins, setRet, nValueRet);
    }

    bool ByCoinAge(int64_t nTarget, const std::vector<COutput>& vCoins, CoinSet& setRet, int64_t& nValueRet,
                   int nConfMine = 1, int nConfTheirs = 1, int64_t nSpendTime = NOW)
    {
        LOCK2(cs_main, wallet.cs_wallet);
        return wallet.SelectCoinsMinConfByCoinAge(nTarget, static_cast<unsigned int>(nSpendTime), nConfMine,
                                                  nConfTheirs, vCoins, setRet, nValueRet);
    }

    // What the coin-age selector writes to standard error for one call.
    std::string Trace(int64_t nTarget, const std::vector<COutput>& vCoins, CoinSet& setRet, int64_t& nValueRet,
                      int64_t nSpendTime = NOW)
    {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(ByCoinAge(nTarget, vCoins, setRet, nValueRet, 1, 1, nSpendTime));
        return testing::internal::GetCapturedStderr();
    }
};

// The coin age a coin spends, computed here apart from the selector.
uint64_t Cost(int64_t nValue, int64_t nTime)
{
    int64_t nAge = NOW - nTime;
    if (nAge > 62'208'000) nAge = 62'208'000;
    const int64_t nCost = nValue * nAge / DAY;
    return static_cast<uint64_t>(nCost < 0 ? -nCost : nCost);
}

TEST_F(SelectorTest, ClassicCases)
{
    struct Case {
        const char* name;
        std::vector<int64_t> vValues;
        int64_t nTarget;
        bool fOk;
        std::vector<int64_t> vChosen;
        bool fSubsetLogged;  // taken as the best subset
    };
    constexpr int64_t C = COIN;
    const Case cases[] = {
        {"a coin equal to the target wins alone", {1 * C, 2 * C, 3 * C, 4 * C, 9 * C}, 3 * C, true, {3 * C}, false},
        {"small coins making the target are all taken", {1 * C, 2 * C, 4 * C}, 7 * C, true, {1 * C, 2 * C, 4 * C},
         false},
        {"small coins short of it take the lowest larger coin", {1 * C, 2 * C, 20 * C, 9 * C, 50 * C}, 5 * C, true,
         {9 * C}, false},
        {"small coins short of it and no larger coin", {1 * C, 2 * C}, 5 * C, false, {}, false},
        {"target + CENT is a larger coin", {5 * C + CENT}, 5 * C, true, {5 * C + CENT}, false},
        {"target + CENT - 1 is a subset candidate", {5 * C + CENT - 1}, 5 * C, true, {5 * C + CENT - 1}, true},
        {"an exact subset beats a larger coin", {3 * C, 4 * C, 5 * C, 8 * C}, 7 * C, true, {3 * C, 4 * C}, true},
        {"a subset overshooting by less than CENT loses", {6 * C, 4 * C + 5'000, 20 * C}, 10 * C, true, {20 * C},
         false},
        {"overshooting by CENT or more, it loses to a larger coin at most its total",
         {6 * C, 4 * C + 20'000, 10 * C + 15'000}, 10 * C, true, {10 * C + 15'000}, false},
        {"... also when it is worth the total exactly", {6 * C, 4 * C + 20'000, 10 * C + 20'000}, 10 * C, true,
         {10 * C + 20'000}, false},
        {"... and wins over one above its total", {6 * C, 4 * C + 20'000, 10 * C + 30'000}, 10 * C, true,
         {4 * C + 20'000, 6 * C}, true},
    };
    DebugOn debug;
    for (const Case& c : cases) {
        std::vector<COutput> vCoins;
        for (int64_t nValue : c.vValues) vCoins.push_back(Coin(nValue));
        // The coins are shuffled on every call; the outcome must not depend on it.
        for (int nRun = 0; nRun < 10; nRun++) {
            CoinSet setRet;
            int64_t nValueRet = -1;
            bool fOk = false;
            const std::string log = Logged([&] { fOk = Classic(c.nTarget, vCoins, setRet, nValueRet); });
            ASSERT_EQ(fOk, c.fOk) << c.name;
            if (!c.fOk) continue;
            EXPECT_EQ(Values(setRet), Sorted(c.vChosen)) << c.name;
            EXPECT_EQ(nValueRet, std::accumulate(c.vChosen.begin(), c.vChosen.end(), int64_t(0))) << c.name;
            EXPECT_EQ(Contains(log, "SelectCoins() best subset: "), c.fSubsetLogged) << c.name << "\n" << log;
        }
    }
}

TEST_F(SelectorTest, ClassicSubsetLogLine)
{
    const std::vector<COutput> vCoins = {Coin(3 * COIN), Coin(4 * COIN), Coin(5 * COIN)};
    CoinSet setRet;
    int64_t nValueRet = 0;
    std::string log = Logged([&] { EXPECT_TRUE(Classic(7 * COIN, vCoins, setRet, nValueRet)); });
    EXPECT_TRUE(log.empty()) << log;  // only with -debug

    DebugOn debug;
    log = Logged([&] { EXPECT_TRUE(Classic(7 * COIN, vCoins, setRet, nValueRet)); });
    EXPECT_EQ(log, "SelectCoins() best subset: 4.00 3.00 total 7.00\n");
}

// The filters both selectors share: confirmations by origin and the spend
// time. Each row is one coin alone worth the target.
TEST_F(SelectorTest, ConfirmationsAndTimeStamps)
{
    struct Case {
        const char* name;
        int nDepth;
        bool fFromMe;
        int64_t nTime;
        bool fOk16, fOk11, fOk01;  // with (nConfMine, nConfTheirs) (1, 6), (1, 1), (0, 1)
    };
    const Case cases[] = {
        {"others', six confirmations", 6, false, NOW - DAY, true, true, true},
        {"others', one confirmation", 1, false, NOW - DAY, false, true, true},
        {"others', unconfirmed", 0, false, NOW - DAY, false, false, false},
        {"own, one confirmation", 1, true, NOW - DAY, true, true, true},
        {"own, unconfirmed", 0, true, NOW - DAY, false, false, true},
        {"stamped at the spend time", 6, false, NOW, true, true, true},
        {"stamped a second after the spend time", 6, false, NOW + 1, false, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<COutput> vCoins = {Coin(2 * COIN, c.nDepth, c.nTime, c.fFromMe)};
        const std::pair<int, int> tries[] = {{1, 6}, {1, 1}, {0, 1}};
        const bool expected[] = {c.fOk16, c.fOk11, c.fOk01};
        for (int k = 0; k < 3; k++) {
            for (bool fCoinAge : {false, true}) {
                CoinSet setRet;
                int64_t nValueRet = 0;
                const auto [nConfMine, nConfTheirs] = tries[k];
                const bool fOk = fCoinAge ? ByCoinAge(2 * COIN, vCoins, setRet, nValueRet, nConfMine, nConfTheirs)
                                          : Classic(2 * COIN, vCoins, setRet, nValueRet, nConfMine, nConfTheirs);
                EXPECT_EQ(fOk, expected[k]) << c.name << " try " << k << (fCoinAge ? " by coin age" : "");
                if (fOk) {
                    EXPECT_EQ(Values(setRet), std::vector<int64_t>{2 * COIN}) << c.name;
                }
            }
        }
    }

    // A later coin is passed over even when it is the exact one.
    const std::vector<COutput> vCoins = {Coin(5 * COIN, 10, NOW + 60), Coin(2 * COIN), Coin(3 * COIN)};
    CoinSet setRet;
    int64_t nValueRet = 0;
    ASSERT_TRUE(Classic(5 * COIN, vCoins, setRet, nValueRet));
    EXPECT_EQ(Values(setRet), (std::vector<int64_t>{2 * COIN, 3 * COIN}));
}

// Costs: value x age in days, the age capped at nStakeMaxAge, a negative age
// by its magnitude, truncated. Four candidates worth 7 coins for a target of
// 6 leave one unit unspent: the one-coin output, so the three others are
// picked and their costs are in the trace.
TEST_F(SelectorTest, CoinAgeCostsAndTrace)
{
    const std::vector<COutput> vCoins = {
        Coin(2 * COIN, 10, NOW - 1000 * DAY),       // capped at 720 days: 1,440,000,000
        Coin(2 * COIN, 10, NOW + DAY + DAY / 2),    // a day and a half ahead: 3,000,000
        Coin(2 * COIN, 10, NOW - 12'345),           // 285,763.88...: 285,763
        Coin(1 * COIN, 10, NOW - DAY),              // 1,000,000
    };
    CoinSet setRet;
    int64_t nValueRet = 0;
    {
        DebugOn debug;
        const std::string trace = Trace(6 * COIN, vCoins, setRet, nValueRet, NOW + 2 * DAY);
        EXPECT_EQ(Lines(trace), (std::vector<std::string>{
                                    "nGCD 1000000 denom 1000000 k 25",
                                    "pick 3 value 2.00 normalized 2 cost 1440000000",
                                    "pick 2 value 2.00 normalized 2 cost 3000000",
                                    "pick 0 value 2.00 normalized 2 cost 285763",
                                    "requested 6.00\tnormalized 6\tgot 6.00\tcost 1443285763",
                                    "M 5x2; vValue.size() = 4",
                                }));
    }
    EXPECT_EQ(nValueRet, 6 * COIN);
    EXPECT_EQ(setRet, (CoinSet{{vCoins[0].tx, 0}, {vCoins[1].tx, 0}, {vCoins[2].tx, 0}}));

    // Without -debug nothing is written.
    CoinSet setQuiet;
    EXPECT_EQ(Trace(6 * COIN, vCoins, setQuiet, nValueRet, NOW + 2 * DAY), "");
    EXPECT_EQ(setQuiet, setRet);
}

// The same coins: the knapsack's two tables of 5 x 2 cells (80 and 40
// bytes). When either cannot be allocated, the selection fails cleanly, so
// that transaction creation reports it.
TEST_F(SelectorTest, CoinAgeFailsWhenItsTablesCannotBeAllocated)
{
    const std::vector<COutput> vCoins = {Coin(2 * COIN, 10, NOW - 1000 * DAY), Coin(2 * COIN, 10, NOW + DAY + DAY / 2),
                                         Coin(2 * COIN, 10, NOW - 12'345), Coin(1 * COIN, 10, NOW - DAY)};
    CoinSet setRet;
    int64_t nValueRet = 0;
    for (size_t nBytes : {80, 40}) {
        nFailAllocationOfSize = nBytes;
        EXPECT_FALSE(ByCoinAge(6 * COIN, vCoins, setRet, nValueRet, 1, 1, NOW + 2 * DAY)) << nBytes;
        EXPECT_EQ(nFailAllocationOfSize, 0u) << nBytes;  // the failure was met
        nFailAllocationOfSize = 0;
    }
    EXPECT_TRUE(ByCoinAge(6 * COIN, vCoins, setRet, nValueRet, 1, 1, NOW + 2 * DAY));
}

// A scale above the common divisor, the first item prepicked, the rest
// decided by the knapsack (all of it spent): the trace of every step.
TEST_F(SelectorTest, CoinAgePrepickTrace)
{
    const std::vector<COutput> vCoins = {
        Coin(10'662, 10, NOW - DAY),     Coin(25'220, 10, NOW - DAY),     Coin(35'364, 10, NOW - DAY),
        Coin(20'242, 10, NOW - 2 * DAY), Coin(17'813, 10, NOW - 3 * DAY), Coin(8'535, 10, NOW - 7 * DAY),
    };
    CoinSet setRet;
    int64_t nValueRet = 0;
    DebugOn debug;
    // Excess 4,471 x 6 / 25 gives the scale 1,073; the weights 9, 23, 32, 18,
    // 16 and 7 add up to 105, all the target needs.
    const std::string trace = Trace(113'365, vCoins, setRet, nValueRet);
    EXPECT_EQ(Lines(trace), (std::vector<std::string>{
                                "nGCD 1 denom 1073 k 25",
                                "prepicking 0.010662 normalized 9 cost 10662",
                                "pick 5 value 0.008535 normalized 7 cost 59745",
                                "pick 4 value 0.017813 normalized 16 cost 53439",
                                "pick 3 value 0.020242 normalized 18 cost 40484",
                                "pick 2 value 0.035364 normalized 32 cost 35364",
                                "pick 1 value 0.02522 normalized 23 cost 25220",
                                "requested 0.113365\tnormalized 106\tgot 0.117836\tcost 224914",
                                "M 6x1; vValue.size() = 6",
                            }));
    EXPECT_EQ(nValueRet, 117'836);
    EXPECT_EQ(setRet.size(), 6u);
}

TEST_F(SelectorTest, CoinAgeTakesCandidatesThatMakeTheTargetWithoutKnapsack)
{
    const std::vector<COutput> vCoins = {Coin(1 * COIN), Coin(2 * COIN), Coin(3 * COIN), Coin(20 * COIN, 10, NOW)};
    CoinSet setRet;
    int64_t nValueRet = 0;
    DebugOn debug;
    const std::string trace = Trace(6 * COIN, vCoins, setRet, nValueRet);
    EXPECT_EQ(trace, "nGCD 1000000 denom 1000000 k 25\n");
    EXPECT_EQ(Values(setRet), (std::vector<int64_t>{1 * COIN, 2 * COIN, 3 * COIN}));
    EXPECT_EQ(nValueRet, 6 * COIN);
}

TEST_F(SelectorTest, CoinAgeTakesTheCheapestLargerCoin)
{
    const std::vector<COutput> vCoins = {
        Coin(1 * COIN),
        Coin(5 * COIN + 50 * CENT, 10, NOW - 100 * DAY),  // closest to the target: 550,000,000
        Coin(9 * COIN, 10, NOW - 2 * DAY),                // 18,000,000
        Coin(50 * COIN, 10, NOW - DAY),                   // 50,000,000
    };
    CoinSet setRet;
    int64_t nValueRet = 0;
    ASSERT_TRUE(ByCoinAge(5 * COIN, vCoins, setRet, nValueRet));
    EXPECT_EQ(Values(setRet), std::vector<int64_t>{9 * COIN});
    EXPECT_EQ(nValueRet, 9 * COIN);

    // Without a larger coin, the small ones short of the target fail.
    ASSERT_FALSE(ByCoinAge(5 * COIN, {vCoins[0]}, setRet, nValueRet));
    // Small coins that reach the target leave the larger ones alone, even a cheaper one.
    const std::vector<COutput> vEnough = {Coin(3 * COIN, 10, NOW - 50 * DAY), Coin(3 * COIN, 10, NOW - 60 * DAY),
                                          Coin(50 * COIN, 10, NOW - 1)};
    ASSERT_TRUE(ByCoinAge(5 * COIN, vEnough, setRet, nValueRet));
    EXPECT_EQ(Values(setRet), (std::vector<int64_t>{3 * COIN, 3 * COIN}));
}

// Nothing to pay and nothing below target + CENT: done with nothing, where the
// scale would have been taken from a candidate that is not there.
TEST_F(SelectorTest, ZeroTargetWithoutCandidates)
{
    for (const std::vector<COutput>& vCoins : {std::vector<COutput>{}, std::vector<COutput>{Coin(5 * COIN)}}) {
        for (bool fCoinAge : {false, true}) {
            CoinSet setRet;
            int64_t nValueRet = -1;
            const bool fOk = fCoinAge ? ByCoinAge(0, vCoins, setRet, nValueRet) : Classic(0, vCoins, setRet, nValueRet);
            EXPECT_TRUE(fOk) << vCoins.size() << " coins" << (fCoinAge ? ", by coin age" : "");
            EXPECT_TRUE(setRet.empty());
            EXPECT_EQ(nValueRet, 0);
        }
    }
}

// When the values and the target share a divisor of at least
// excess x 12 / 25, the knapsack is exact: the coin age spent is the least of all subsets
// that reach the target, found here by trying all 4,096.
TEST_F(SelectorTest, CoinAgeIsMinimalWhenTheValuesShareALargeDivisor)
{
    std::mt19937_64 rng(20);
    for (int nWallet = 0; nWallet < 150; nWallet++) {
        const int64_t nDivisor = 1'000 * static_cast<int64_t>(1 + rng() % 2'000);
        std::vector<int64_t> vUnits(12);
        for (int64_t& n : vUnits) n = 1 + static_cast<int64_t>(rng() % 6);
        const int64_t nExcessUnits = 1 + static_cast<int64_t>(rng() % 2);
        const int64_t nTarget = nDivisor * (std::accumulate(vUnits.begin(), vUnits.end(), int64_t(0)) - nExcessUnits);

        std::vector<COutput> vCoins;
        std::vector<int64_t> vValue, vTime;
        for (int64_t n : vUnits) {
            // From 1,000 days old (capped) to a day ahead of the clock.
            const int64_t nTime = NOW - static_cast<int64_t>(rng() % (1'001 * DAY)) + DAY;
            vCoins.push_back(Coin(n * nDivisor, 10, nTime));
            vValue.push_back(n * nDivisor);
            vTime.push_back(nTime);
        }
        // The premise: the scale is the divisor itself.
        int64_t nGCD = nTarget;
        for (int64_t v : vValue) nGCD = std::gcd(nGCD, v);
        ASSERT_GE(nGCD * 25, nExcessUnits * nDivisor * 12);

        uint64_t nBestCost = UINT64_MAX;
        for (unsigned int mask = 0; mask < (1u << 12); mask++) {
            int64_t nSum = 0;
            uint64_t nCost = 0;
            for (int k = 0; k < 12; k++)
                if (mask & (1u << k)) {
                    nSum += vValue[k];
                    nCost += Cost(vValue[k], vTime[k]);
                }
            if (nSum >= nTarget) nBestCost = std::min(nBestCost, nCost);
        }

        CoinSet setRet;
        int64_t nValueRet = 0;
        ASSERT_TRUE(ByCoinAge(nTarget, vCoins, setRet, nValueRet, 1, 1, NOW + 2 * DAY));
        uint64_t nCost = 0;
        int64_t nSum = 0;
        for (const auto& [pwtx, n] : setRet) {
            nSum += pwtx->vout[n].nValue;
            nCost += Cost(pwtx->vout[n].nValue, pwtx->nTime);
        }
        EXPECT_EQ(nSum, nValueRet) << "wallet " << nWallet;
        EXPECT_GE(nSum, nTarget) << "wallet " << nWallet;
        EXPECT_EQ(nCost, nBestCost) << "wallet " << nWallet;
    }
}

// Many tiny coins whose total stays below the scale form no item: they are
// taken cheapest first until the target is reached.
TEST_F(SelectorTest, CoinAgeTinyCoinsAreTakenCheapestFirst)
{
    // 30 coins of 1,000 units; the scale is (30,000 - 4,000) x 30 / 25 = 31,200.
    std::vector<COutput> vCoins;
    for (int k = 0; k < 30; k++) vCoins.push_back(Coin(1'000, 10, NOW - (30 - k) * DAY));
    CoinSet setRet;
    int64_t nValueRet = 0;
    DebugOn debug;
    const std::string trace = Trace(4'000, vCoins, setRet, nValueRet);
    EXPECT_EQ(Lines(trace), (std::vector<std::string>{
                                "nGCD 1000 denom 31200 k 25",
                                "requested 0.004\tnormalized 1\tgot 0.004\tcost 0",
                                "M 1x0; vValue.size() = 30",
                            }));
    EXPECT_EQ(setRet, (CoinSet{{vCoins[26].tx, 0}, {vCoins[27].tx, 0}, {vCoins[28].tx, 0}, {vCoins[29].tx, 0}}));
    EXPECT_EQ(nValueRet, 4'000);
}

// Values without a large common divisor: the scale comes from the excess,
// small coins are bundled and the ones after the last bundle are left over.
// On random wallets the result reaches the target, and the leftover coins it
// holds are the cheapest ones, taken only as long as the target is not
// reached. The leftover is worked out here from the candidates.
TEST_F(SelectorTest, CoinAgeBundlesAndLeftover)
{
    std::mt19937_64 rng(21);
    int nFilled = 0, nBundled = 0;
    for (int nWallet = 0; nWallet < 300; nWallet++) {
        const int nCount = 3 + static_cast<int>(rng() % 38);
        std::vector<COutput> vCoins;
        struct Candidate {
            int64_t nValue;
            uint64_t nCost;
            const CWalletTx* tx;
        };
        std::vector<Candidate> vCandidates;
        int64_t nTotal = 0, nLargest = 0;
        for (int k = 0; k < nCount; k++) {
            const int64_t nValue = (rng() % 2) ? 1'000 * static_cast<int64_t>(1 + rng() % 50)
                                               : 137 * static_cast<int64_t>(1 + rng() % 30);
            // Distinct ages give distinct costs per value, so the cost order is plain.
            const int64_t nTime = NOW - static_cast<int64_t>(rng() % (300 * DAY)) - k;
            vCoins.push_back(Coin(nValue, 10, nTime));
            vCandidates.push_back({nValue, Cost(nValue, nTime), vCoins.back().tx});
            nTotal += nValue;
            nLargest = std::max(nLargest, nValue);
        }
        const int64_t nTarget = 1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(nTotal));
        if (nLargest >= nTarget + CENT) continue;  // every coin a candidate
        std::stable_sort(vCandidates.begin(), vCandidates.end(), [](auto& a, auto& b) { return a.nCost < b.nCost; });

        int64_t nGCD = nTarget;
        for (const Candidate& c : vCandidates) nGCD = std::gcd(nGCD, c.nValue);
        const int64_t denom = std::max(nGCD, (nTotal - nTarget) * nCount / 25);
        if (denom == nGCD || nTotal == nTarget) continue;
        std::vector<const Candidate*> vSmall, vLeftover;
        for (const Candidate& c : vCandidates)
            if (c.nValue < denom) vSmall.push_back(&c);
        int64_t nBundle = 0;
        for (const Candidate* c : vSmall) {
            vLeftover.push_back(c);
            nBundle += c->nValue;
            if (nBundle >= denom) {
                nBundled++;
                vLeftover.clear();
                nBundle = 0;
            }
        }

        CoinSet setRet;
        int64_t nValueRet = 0;
        ASSERT_TRUE(ByCoinAge(nTarget, vCoins, setRet, nValueRet)) << "wallet " << nWallet;
        int64_t nSum = 0;
        for (const auto& [pwtx, n] : setRet) nSum += pwtx->vout[n].nValue;
        EXPECT_EQ(nSum, nValueRet) << "wallet " << nWallet;
        ASSERT_GE(nSum, nTarget) << "wallet " << nWallet;

        size_t nTaken = 0;
        while (nTaken < vLeftover.size() && setRet.count({vLeftover[nTaken]->tx, 0})) nTaken++;
        for (size_t k = nTaken; k < vLeftover.size(); k++)
            EXPECT_FALSE(setRet.count({vLeftover[k]->tx, 0})) << "wallet " << nWallet << ": leftover out of order";
        if (nTaken > 0) {
            nFilled++;
            EXPECT_LT(nSum - vLeftover[nTaken - 1]->nValue, nTarget) << "wallet " << nWallet << ": filled too far";
        }
    }
    // The random wallets reach the paths this is about.
    EXPECT_GT(nBundled, 50);
    EXPECT_GT(nFilled, 20);
}

// SelectCoins over a wallet that follows a chain of real blocks.
class SelectCoinsTest : public WalletChainTest
{
protected:
    CKey key;

    void SetUp() override
    {
        WalletChainTest::SetUp();
        key = NewWalletKey();
    }
    void TearDown() override
    {
        fMinimizeCoinAge = false;
        WalletChainTest::TearDown();
    }

    CScript Mine() const { return ChainFixture::PayToKey(key); }
    CScript Elsewhere() { return ChainFixture::PayToKey(chain.NewKey()); }

    bool Select(int64_t nTarget, CoinSet& setRet, int64_t& nValueRet, const CCoinControl* coinControl = nullptr,
                int64_t nSpendTime = -1)
    {
        LOCK2(cs_main, wallet->cs_wallet);
        if (nSpendTime < 0) nSpendTime = GetTime();
        return wallet->SelectCoins(nTarget, static_cast<unsigned int>(nSpendTime), setRet, nValueRet, coinControl);
    }
};

// Coins: 5 coins from others with six confirmations, 2 from others with one,
// and 1 of the wallet's own change, unconfirmed but trusted. Each target can
// only be met by the try that first admits the coins it needs, and the 2-coin
// target shows that the first try runs first: the second would take the
// exact coin.
TEST_F(SelectCoinsTest, ConfirmationTries)
{
    const CTransaction txSpent = Fund({CTxOut(3 * COIN, Mine())});
    const CTransaction txA = Fund({CTxOut(5 * COIN, Mine())});
    for (int k = 0; k < 3; k++) AddBlock();
    const CTransaction txB = Fund({CTxOut(2 * COIN, Mine())});
    const CTransaction txC = Spend(txSpent, 0, {CTxOut(1 * COIN, Mine()), CTxOut(2 * COIN - CENT, Elsewhere())});
    ASSERT_TRUE(Pool(txC));
    {
        // Trusted once it carries its confirmed parent, as a spend made by the wallet does.
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->mapWallet.at(txC.GetHash()).vtxPrev = {Stored(txSpent.GetHash())};
        ASSERT_EQ(Stored(txA.GetHash()).GetDepthInMainChain(), 6);
        ASSERT_EQ(Stored(txB.GetHash()).GetDepthInMainChain(), 1);
        ASSERT_TRUE(Stored(txC.GetHash()).IsTrusted());
    }

    struct Case {
        int64_t nTarget;
        bool fOk;
        std::vector<int64_t> vChosen;
    };
    const Case cases[] = {
        {2 * COIN, true, {5 * COIN}},
        {7 * COIN, true, {2 * COIN, 5 * COIN}},
        {8 * COIN, true, {1 * COIN, 2 * COIN, 5 * COIN}},
        {9 * COIN, false, {}},
    };
    for (bool fCoinAge : {false, true}) {
        fMinimizeCoinAge = fCoinAge;
        for (const Case& c : cases) {
            CoinSet setRet;
            int64_t nValueRet = 0;
            ASSERT_EQ(Select(c.nTarget, setRet, nValueRet), c.fOk) << c.nTarget << (fCoinAge ? " by coin age" : "");
            if (!c.fOk) continue;
            EXPECT_EQ(Values(setRet), c.vChosen) << c.nTarget << (fCoinAge ? " by coin age" : "");
            EXPECT_EQ(nValueRet, std::accumulate(c.vChosen.begin(), c.vChosen.end(), int64_t(0)));
        }
    }
}

TEST_F(SelectCoinsTest, CoinControl)
{
    const CTransaction txSpent = Fund({CTxOut(3 * COIN, Mine())});
    const CTransaction txB = Fund({CTxOut(2 * COIN, Mine())});
    const CTransaction txC = Spend(txSpent, 0, {CTxOut(1 * COIN, Mine()), CTxOut(2 * COIN - CENT, Elsewhere())});
    ASSERT_TRUE(Pool(txC));
    {
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->mapWallet.at(txC.GetHash()).vtxPrev = {Stored(txSpent.GetHash())};
    }

    // An unconfirmed own coin, before the spend time: no selector takes it,
    // the user's choice does.
    CCoinControl coinControl;
    coinControl.Select(COutPoint(txC.GetHash(), 0));
    CoinSet setRet;
    int64_t nValueRet = 0;
    EXPECT_FALSE(Select(1 * COIN, setRet, nValueRet, nullptr, 1));
    ASSERT_TRUE(Select(1 * COIN, setRet, nValueRet, &coinControl, 1));
    EXPECT_EQ(Values(setRet), std::vector<int64_t>{1 * COIN});
    EXPECT_EQ(nValueRet, 1 * COIN);

    // Everything selected that is spendable is taken, even beyond the target;
    // a selected output that is spent is not. Too little fails.
    coinControl.Select(COutPoint(txB.GetHash(), 0));
    coinControl.Select(COutPoint(txSpent.GetHash(), 0));
    ASSERT_TRUE(Select(1 * COIN, setRet, nValueRet, &coinControl));
    EXPECT_EQ(Values(setRet), (std::vector<int64_t>{1 * COIN, 2 * COIN}));
    EXPECT_EQ(nValueRet, 3 * COIN);
    EXPECT_FALSE(Select(3 * COIN + 1, setRet, nValueRet, &coinControl));

    // An empty choice is no choice.
    coinControl.UnSelectAll();
    ASSERT_TRUE(Select(2 * COIN, setRet, nValueRet, &coinControl));
    EXPECT_EQ(Values(setRet), std::vector<int64_t>{2 * COIN});
}

// Which selector runs: the classic one takes the coin worth the target; the
// coin-age one takes the two younger coins that spend less coin age.
TEST_F(SelectCoinsTest, MinimizeCoinAgeSwitchesTheSelector)
{
    const CTransaction txOld = Fund({CTxOut(4 * COIN, Mine())});
    const CTransaction txYoung = Fund({CTxOut(2 * COIN, Mine()), CTxOut(2 * COIN, Mine())});
    for (int k = 0; k < 6; k++) AddBlock();

    CoinSet setRet;
    int64_t nValueRet = 0;
    ASSERT_TRUE(Select(4 * COIN, setRet, nValueRet));
    EXPECT_EQ(setRet, (CoinSet{{&Stored(txOld.GetHash()), 0}}));

    fMinimizeCoinAge = true;
    ASSERT_TRUE(Select(4 * COIN, setRet, nValueRet));
    EXPECT_EQ(setRet, (CoinSet{{&Stored(txYoung.GetHash()), 0}, {&Stored(txYoung.GetHash()), 1}}));
    EXPECT_EQ(nValueRet, 4 * COIN);
}

} // namespace
