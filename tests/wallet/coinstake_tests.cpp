// The wallet's staking: the coins it may stake (by age, maturity, depth,
// spent flag and the minimum input), their choice for a target, the stake
// weight, and the coin stake: which seconds and coins its kernel search tests,
// the kernel kinds, the stake outputs and their split, the reward, the
// signature, the reserve and the failures.
#include "wallet/wallet.h"

#include "chain/chainstate.h"
#include "chain/kernel.h"
#include "chain/targets.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "script/interpreter.h"
#include "script/keystore.h"
#include "script/standard.h"
#include "util/clock.h"
#include "util/sync.h"

#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/wallet/stake_fixture.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const stakeLog =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"coinstake"}, false));

constexpr unsigned int STAKE_MIN_AGE = 7'200;  // the test network's

typedef std::set<std::pair<const CWalletTx*, unsigned int>> CoinSet;
typedef std::pair<uint256, unsigned int> Coin;

std::vector<Coin> Coins(const CoinSet& setCoins)
{
    std::vector<Coin> v;
    for (const auto& [pcoin, n] : setCoins) v.emplace_back(pcoin->GetHash(), n);
    std::sort(v.begin(), v.end());
    return v;
}

// The settings a test may change, put back after it.
class StakeSettingsTest : public WalletChainTest
{
protected:
    void TearDown() override
    {
        nMinimumInputValue = 0;
        nReserveBalance = 0;
        WalletChainTest::TearDown();
    }

    // (hash, index, depth) of each listed coin, in list order.
    std::vector<std::tuple<uint256, int, int>> Listed(unsigned int nSpendTime)
    {
        std::vector<COutput> vCoins;
        wallet->AvailableCoinsForStaking(vCoins, nSpendTime);
        std::vector<std::tuple<uint256, int, int>> v;
        for (const COutput& out : vCoins) v.emplace_back(out.tx->GetHash(), out.i, out.nDepth);
        return v;
    }

    int Depth(const uint256& hash)
    {
        LOCK2(cs_main, wallet->cs_wallet);
        return wallet->mapWallet.at(hash).GetDepthInMainChain();
    }
};

} // namespace

TEST_F(StakeSettingsTest, CoinsListedByAgeMaturityDepthAndState)
{
    const CKey keyA = NewWalletKey();
    const CScript scriptA = ChainFixture::PayToKey(keyA);
    const CScript scriptElsewhere = ChainFixture::PayToKey(chain.NewKey());

    // Outputs 0, 1 and 3 are the wallet's; 1 is spent below, 3 is small.
    const CTransaction txPay = Fund({CTxOut(5 * COIN, scriptA), CTxOut(1 * COIN, scriptA),
                                     CTxOut(2 * COIN, scriptElsewhere), CTxOut(50 * CENT, scriptA)});
    // An immature coinbase of the wallet's.
    const CBlock blockCoinbase = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, scriptA);
    ConnectAndSync(blockCoinbase);
    // The wallet's coin 1 spent in a block.
    AddBlock({Spend(txPay, 1, {CTxOut(99 * CENT, scriptElsewhere)})});
    // A payment to the wallet in the memory pool only.
    const CTransaction txOther = Fund({CTxOut(3 * COIN, scriptElsewhere)});
    const CTransaction txPooled = Spend(txOther, 0, {CTxOut(2 * COIN, scriptA)});
    ASSERT_TRUE(Pool(txPooled));
    ASSERT_TRUE(IsStored(txPooled.GetHash()));

    // Every state, long after all of them: only the confirmed, mature,
    // unspent coins, in mapWallet order (by hash, then index).
    const unsigned int nLater = chain.Tip()->nTime + STAKE_MIN_AGE;
    const int nDepthPay = Depth(txPay.GetHash());
    EXPECT_EQ(Listed(nLater), (std::vector<std::tuple<uint256, int, int>>{
                                  {txPay.GetHash(), 0, nDepthPay}, {txPay.GetHash(), 3, nDepthPay}}));

    // Age: by the transaction's own time, to the second.
    EXPECT_EQ(Listed(txPay.nTime + STAKE_MIN_AGE).size(), 2u);
    EXPECT_TRUE(Listed(txPay.nTime + STAKE_MIN_AGE - 1).empty());

    // The minimum input value: a coin worth exactly it counts.
    nMinimumInputValue = 50 * CENT;
    EXPECT_EQ(Listed(nLater).size(), 2u);
    nMinimumInputValue = 50 * CENT + 1;
    EXPECT_EQ(Listed(nLater), (std::vector<std::tuple<uint256, int, int>>{{txPay.GetHash(), 0, nDepthPay}}));
}

TEST_F(StakeSettingsTest, CoinsChosenInListOrderUntilTheTarget)
{
    const CScript scriptA = ChainFixture::PayToKey(NewWalletKey());
    // One transaction, so that the list follows the output order.
    const CTransaction tx = Fund({CTxOut(3 * COIN, scriptA), CTxOut(1 * COIN, scriptA), CTxOut(7 * COIN, scriptA),
                                  CTxOut(2 * COIN, scriptA)});
    const unsigned int nSpendTime = tx.nTime + STAKE_MIN_AGE;

    struct Case {
        int64_t nTarget;
        std::vector<unsigned int> vChosen;
        int64_t nValue;
    };
    const Case cases[] = {
        {4 * COIN, {0, 1}, 4 * COIN},             // the sum reaches it
        {5 * COIN, {0, 1, 2}, 11 * COIN},         // 3 + 1, then 7 covers it and ends the choice
        {3 * COIN, {0}, 3 * COIN},                // the first coin equals it
        {25 * CENT, {0}, 3 * COIN},               // the first coin covers it
        {20 * COIN, {0, 1, 2, 3}, 13 * COIN},     // short: everything
        {0, {}, 0},                               // reached before the first coin
    };
    for (const Case& c : cases) {
        CoinSet setCoins;
        int64_t nValue = -1;
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_TRUE(wallet->SelectCoinsForStaking(c.nTarget, nSpendTime, setCoins, nValue)) << c.nTarget;
        std::vector<Coin> vExpected;
        for (unsigned int n : c.vChosen) vExpected.emplace_back(tx.GetHash(), n);
        EXPECT_EQ(Coins(setCoins), vExpected) << c.nTarget;
        EXPECT_EQ(nValue, c.nValue) << c.nTarget;
    }

    // Too young to stake: nothing, still true.
    CoinSet setCoins;
    int64_t nValue = -1;
    EXPECT_TRUE(wallet->SelectCoinsForStaking(4 * COIN, nSpendTime - 1, setCoins, nValue));
    EXPECT_TRUE(setCoins.empty());
    EXPECT_EQ(nValue, 0);
}

TEST_F(StakeSettingsTest, WeightOfOneCoinByAgeAndReserve)
{
    const int64_t nValue = 12'345'678'901;  // 12,345.678901 coins
    const CTransaction tx = Fund({CTxOut(nValue, ChainFixture::PayToKey(NewWalletKey()))});

    // value x min(age - minimum age, 720 days) / COIN / 86,400, each division truncating.
    auto expected = [&](int64_t nAge) {
        const __int128 nTimeWeight = std::min<int64_t>(nAge - STAKE_MIN_AGE, 62'208'000);
        return static_cast<uint64_t>(static_cast<__int128>(nValue) * nTimeWeight / 1'000'000 / 86'400);
    };
    for (int64_t nAge : {int64_t{7'200}, int64_t{7'201}, int64_t{7'200 + 7}, int64_t{864'000}, int64_t{62'215'200},
                         int64_t{62'215'201}, int64_t{86'400'000}}) {
        SetMockTime(tx.nTime + nAge);
        uint64_t nWeight = 99;
        EXPECT_TRUE(wallet->GetStakeWeight(nWeight)) << nAge;
        EXPECT_EQ(nWeight, expected(nAge)) << nAge;
    }
    EXPECT_EQ(expected(864'000), 122'427u);      // 12,345.678901 x 856,800 / 86,400
    EXPECT_EQ(expected(86'400'000), 8'888'888u);  // capped at 720 days

    // Younger than the minimum age: no coin, weight untouched.
    SetMockTime(tx.nTime + STAKE_MIN_AGE - 1);
    uint64_t nWeight = 99;
    EXPECT_FALSE(wallet->GetStakeWeight(nWeight));
    EXPECT_EQ(nWeight, 99u);

    // The reserve: the whole balance kept back leaves nothing; one unit less
    // lets the coin stake, and its whole value weighs.
    SetMockTime(tx.nTime + 864'000);
    nReserveBalance = wallet->GetBalance();
    EXPECT_FALSE(wallet->GetStakeWeight(nWeight));
    EXPECT_EQ(nWeight, 99u);
    nReserveBalance = wallet->GetBalance() - 1;
    EXPECT_TRUE(wallet->GetStakeWeight(nWeight));
    EXPECT_EQ(nWeight, expected(864'000));
}

namespace {

// A target every kernel meets: about 2^256 per coin-day.
constexpr unsigned int EASY_BITS = 0x2100ffff;

// What a coin stake search did.
enum class Search { NotFound, Found, Tested };

// The stake time of the credit test: after the reward rules changed, so that
// the reward follows the coin-days (not whole coin-years).
constexpr uint32_t SPLIT_TIME = STAKE_SWITCH_TIME + 30 * 86'400;
constexpr int64_t SPLIT_CREDIT = 3'000'015;

// One chain for every coin-stake test: each wallet holds the coins of one
// case, about ten days old, with their kernel modifiers.
//   hash    1,000,000 coins paying to a key hash
//   kinds   one transaction: 1,000,000 coins to a 1-of-1 multisignature, then
//           1,000,000 coins to a public key
//   sparse  30,000 coins to a public key: at the real target a kernel in
//           about one second of 55
//   split   the coin that with its reward at SPLIT_TIME makes SPLIT_CREDIT
class CoinStake : public ::testing::Test
{
protected:
    static StakeChain* stake;
    static CWallet* wHash;
    static CWallet* wKinds;
    static CWallet* wSparse;
    static CWallet* wSplit;
    static CKey keyHash, keyKinds;
    static CTransaction txHash, txKinds, txSparse, txSplit;

    static void SetUpTestSuite()
    {
        stake = new StakeChain;
        wHash = &stake->NewWallet("hash.dat");
        keyHash = stake->NewKey(*wHash);
        CScript scriptHash;
        scriptHash.SetDestination(keyHash.GetPubKey().GetID());
        txHash = stake->Fund({CTxOut(1'000'000 * COIN, scriptHash)});

        wKinds = &stake->NewWallet("kinds.dat");
        keyKinds = stake->NewKey(*wKinds);
        const CScript scriptMultisig = CScript() << OP_1 << keyKinds.GetPubKey() << OP_1 << OP_CHECKMULTISIG;
        txKinds = stake->Fund({CTxOut(1'000'000 * COIN, scriptMultisig),
                               CTxOut(1'000'000 * COIN, ChainFixture::PayToKey(keyKinds))});

        wSparse = &stake->NewWallet("sparse.dat");
        txSparse = stake->Fund({CTxOut(30'000 * COIN, ChainFixture::PayToKey(stake->NewKey(*wSparse)))});

        wSplit = &stake->NewWallet("split.dat");
        const int64_t nSplitValue = SplitValue(stake->TimeOfNextFund());
        txSplit = stake->Fund({CTxOut(nSplitValue, ChainFixture::PayToKey(stake->NewKey(*wSplit)))});

        stake->Age();
    }

    static void TearDownTestSuite()
    {
        delete stake;
        stake = nullptr;
    }

    void TearDown() override
    {
        nReserveBalance = 0;
        SetStakeSearchHookForTests(nullptr);
    }

    // The coin's value whose coin age from nTimeTx to SPLIT_TIME earns the
    // reward that makes SPLIT_CREDIT: the coin-days worked out here as the
    // coin age counts them (value x seconds in cents, then days).
    static int64_t SplitValue(uint32_t nTimeTx)
    {
        auto reward = [nTimeTx](int64_t nValue) {
            const __int128 nCentSeconds = static_cast<__int128>(nValue) * (SPLIT_TIME - nTimeTx) / CENT;
            const int64_t nCoinDays = static_cast<int64_t>(nCentSeconds * CENT / COIN / 86'400);
            return GetProofOfStakeReward(nCoinDays, EASY_BITS, SPLIT_TIME);
        };
        int64_t nValue = SPLIT_CREDIT;
        for (int i = 0; i < 10 && nValue + reward(nValue) != SPLIT_CREDIT; i++) nValue = SPLIT_CREDIT - reward(nValue);
        if (nValue + reward(nValue) != SPLIT_CREDIT) throw std::runtime_error("no value makes the credit");
        return nValue;
    }

    struct Result {
        bool fOk = false;
        CTransaction tx;
        CKey key;
        std::string log;
    };

    // CreateCoinStake with the wallet as key store unless one is given.
    static Result Stake(CWallet& wallet, unsigned int nBits, int64_t nSearchInterval, uint32_t nTime,
                        int64_t nFees = 0, const CKeyStore* pkeystore = nullptr, const std::string& strComment = "")
    {
        Result r;
        r.tx.nTime = nTime;
        r.tx.strTxComment = strComment;
        r.log = Logged([&] {
            r.fOk = wallet.CreateCoinStake(pkeystore ? *pkeystore : wallet, nBits, nSearchInterval, nFees, r.tx, r.key);
        });
        return r;
    }

    // CreateCoinStake in a thread whose interruption is pending: the search
    // throws at its first kernel test, so Tested tells that some second of
    // some coin was tested at all.
    static Search StakeInterrupted(CWallet& wallet, int64_t nSearchInterval, uint32_t nTime)
    {
        std::atomic<int> nResult{-1};
        boost::thread thread([&] {
            while (!boost::this_thread::interruption_requested()) boost::this_thread::yield();
            CTransaction tx;
            tx.nTime = nTime;
            CKey key;
            try {
                nResult = wallet.CreateCoinStake(wallet, EASY_BITS, nSearchInterval, 0, tx, key) ? 1 : 0;
            } catch (const boost::thread_interrupted&) {
                nResult = 2;
            }
        });
        thread.interrupt();
        thread.join();
        return nResult == 2 ? Search::Tested : nResult == 1 ? Search::Found : Search::NotFound;
    }

    static uint32_t BlockTime(const CTransaction& tx) { return stake->Kernel(tx.GetHash()).header.nTime; }
    static uint32_t TipTime() { return stake->chain.Tip()->nTime; }
};

StakeChain* CoinStake::stake = nullptr;
CWallet* CoinStake::wHash = nullptr;
CWallet* CoinStake::wKinds = nullptr;
CWallet* CoinStake::wSparse = nullptr;
CWallet* CoinStake::wSplit = nullptr;
CKey CoinStake::keyHash;
CKey CoinStake::keyKinds;
CTransaction CoinStake::txHash;
CTransaction CoinStake::txKinds;
CTransaction CoinStake::txSparse;
CTransaction CoinStake::txSplit;

} // namespace

TEST_F(CoinStake, SearchesTheCoinsOldEnoughByTheirBlockOverTheInterval)
{
    // The block of the coin must be the minimum age older than the earliest
    // second searched, 60 s before the stake time; to the second.
    const uint32_t nBlockTime = BlockTime(txHash);
    ASSERT_EQ(txHash.nTime, nBlockTime);
    EXPECT_EQ(StakeInterrupted(*wHash, 1, nBlockTime + STAKE_MIN_AGE + 60), Search::Tested);
    EXPECT_EQ(StakeInterrupted(*wHash, 1, nBlockTime + STAKE_MIN_AGE + 59), Search::NotFound);

    // An interval of nothing tests no second.
    EXPECT_EQ(StakeInterrupted(*wHash, 0, TipTime()), Search::NotFound);
    EXPECT_EQ(StakeInterrupted(*wHash, -5, TipTime()), Search::NotFound);
    EXPECT_EQ(StakeInterrupted(*wHash, 1, TipTime()), Search::Tested);
}

TEST_F(CoinStake, LooksBackAtMostSixtySeconds)
{
    // The seconds at which the sparse coin meets the chain's real target,
    // tested directly: the first second that meets it and is followed by 60
    // that do not.
    const unsigned int nBits = stake->StakeBits();
    const StakeChain::KernelSource source = stake->Kernel(txSparse.GetHash());
    const uint32_t nStart = TipTime();
    std::vector<bool> vPasses;
    uint32_t nKernel = 0;
    for (uint32_t t = nStart; t < nStart + 200'000 && nKernel == 0; t++) {
        vPasses.push_back(StakeChain::KernelPasses(source, 0, nBits, t));
        const size_t n = vPasses.size();
        if (n > 60 && vPasses[n - 61] && std::find(vPasses.end() - 60, vPasses.end(), true) == vPasses.end())
            nKernel = t - 60;
    }
    ASSERT_NE(nKernel, 0u);

    // Met 59 seconds back: found, and the coin stake carries that second.
    const Result at59 = Stake(*wSparse, nBits, 1'000, nKernel + 59);
    ASSERT_TRUE(at59.fOk) << at59.log;
    EXPECT_EQ(at59.tx.nTime, nKernel);
    EXPECT_EQ(at59.tx.vin.at(0).prevout, COutPoint(txSparse.GetHash(), 0));
    // 60 seconds back is out of reach, however long the interval; and the
    // interval itself bounds the look back.
    EXPECT_FALSE(Stake(*wSparse, nBits, 1'000, nKernel + 60).fOk);
    EXPECT_FALSE(Stake(*wSparse, nBits, 59, nKernel + 59).fOk);
    EXPECT_TRUE(Stake(*wSparse, nBits, 60, nKernel + 59).fOk);
}

TEST_F(CoinStake, PayToKeyHashKernelStakesToTheFullKey)
{
    const uint32_t nTime = TipTime();
    const Result r = Stake(*wHash, EASY_BITS, 1, nTime);
    ASSERT_TRUE(r.fOk) << r.log;
    const CTransaction& tx = r.tx;
    EXPECT_TRUE(tx.IsCoinStake());
    EXPECT_EQ(tx.nTime, nTime);
    ASSERT_EQ(tx.vin.size(), 1u);
    EXPECT_EQ(tx.vin[0].prevout, COutPoint(txHash.GetHash(), 0));
    ASSERT_EQ(tx.vout.size(), 3u);
    EXPECT_TRUE(tx.vout[0].IsEmpty());
    const CScript scriptFullKey = CScript() << keyHash.GetPubKey() << OP_CHECKSIG;
    EXPECT_EQ(keyHash.GetPubKey().size(), 33u);
    EXPECT_EQ(tx.vout[1].scriptPubKey, scriptFullKey);
    EXPECT_EQ(tx.vout[2].scriptPubKey, scriptFullKey);
    // The block is to be signed with the staked key.
    EXPECT_EQ(r.key.GetPubKey(), keyHash.GetPubKey());
    // The input is signed for the kernel's own script.
    EXPECT_TRUE(VerifyScript(tx.vin[0].scriptSig, txHash.vout[0].scriptPubKey, tx, 0, 0, 0));
    // Value and reward, and the chain's own check of the coin stake.
    EXPECT_GT(tx.GetValueOut(), txHash.vout[0].nValue);
    LOCK(cs_main);
    CTransaction txCheck = tx;
    uint256 hashProofOfStake, targetProofOfStake;
    EXPECT_TRUE(CheckProofOfStake(txCheck, EASY_BITS, hashProofOfStake, targetProofOfStake));
}

TEST_F(CoinStake, UnsupportedKernelIsLoggedAndTheNextCoinTaken)
{
    DebugOn debug;
    const Result r = Stake(*wKinds, EASY_BITS, 1, TipTime());
    ASSERT_TRUE(r.fOk) << r.log;
    // Outputs of one transaction are searched in index order.
    EXPECT_EQ(r.tx.vin.at(0).prevout, COutPoint(txKinds.GetHash(), 1));
    // A pay-to-public-key kernel keeps its script.
    ASSERT_EQ(r.tx.vout.size(), 3u);
    EXPECT_EQ(r.tx.vout[1].scriptPubKey, txKinds.vout[1].scriptPubKey);
    EXPECT_EQ(r.tx.vout[2].scriptPubKey, txKinds.vout[1].scriptPubKey);
    EXPECT_TRUE(VerifyScript(r.tx.vin[0].scriptSig, txKinds.vout[1].scriptPubKey, r.tx, 0, 0, 0));
    EXPECT_EQ(r.key.GetPubKey(), keyKinds.GetPubKey());
    EXPECT_TRUE(InOrder(r.log, {"CreateCoinStake : kernel found\n", "CreateCoinStake : parsed kernel type=4\n",
                                "CreateCoinStake : no support for kernel type=4\n", "CreateCoinStake : kernel found\n",
                                "CreateCoinStake : parsed kernel type=1\n", "CreateCoinStake : added kernel type=1\n"}))
        << r.log;
    EXPECT_FALSE(Contains(r.log, "ERROR")) << r.log;
}

TEST_F(CoinStake, CreditSplitsIntoHalvesRoundedToCentAndIgnoresFees)
{
    const Result r = Stake(*wSplit, EASY_BITS, 1, SPLIT_TIME);
    ASSERT_TRUE(r.fOk) << r.log;
    ASSERT_EQ(r.tx.vout.size(), 3u);
    EXPECT_EQ(r.tx.vout[1].nValue, 1'500'000);
    EXPECT_EQ(r.tx.vout[2].nValue, 1'500'015);
    for (int64_t nFees : {int64_t{1}, 5 * COIN, 1'000 * COIN}) {
        const Result withFees = Stake(*wSplit, EASY_BITS, 1, SPLIT_TIME, nFees);
        ASSERT_TRUE(withFees.fOk) << nFees;
        EXPECT_EQ(withFees.tx.vout[1].nValue, 1'500'000) << nFees;
        EXPECT_EQ(withFees.tx.vout[2].nValue, 1'500'015) << nFees;
    }
}

TEST_F(CoinStake, ReserveAndFailures)
{
    const uint32_t nTime = TipTime();
    const int64_t nBalance = wHash->GetBalance();
    ASSERT_EQ(nBalance, 1'000'000 * COIN);

    // All of the balance in reserve: no weight and no coin stake.
    nReserveBalance = nBalance;
    uint64_t nWeight = 99;
    EXPECT_FALSE(wHash->GetStakeWeight(nWeight));
    EXPECT_EQ(nWeight, 99u);
    EXPECT_FALSE(Stake(*wHash, EASY_BITS, 1, nTime).fOk);
    // Half of it: the one coin covers the target but is worth more than it may stake.
    nReserveBalance = nBalance / 2;
    EXPECT_FALSE(Stake(*wHash, EASY_BITS, 1, nTime).fOk);
    nReserveBalance = 0;
    EXPECT_TRUE(Stake(*wHash, EASY_BITS, 1, nTime).fOk);

    // A key store without the key: logged, and no other coin to try.
    {
        DebugOn debug;
        CBasicKeyStore keystoreEmpty;
        const Result r = Stake(*wHash, EASY_BITS, 1, nTime, 0, &keystoreEmpty);
        EXPECT_FALSE(r.fOk);
        EXPECT_TRUE(Contains(r.log, "CreateCoinStake : failed to get key for kernel type=2\n")) << r.log;
    }

    // A coin stake of 100,000 bytes or more (here by its comment).
    const Result big = Stake(*wHash, EASY_BITS, 1, nTime, 0, nullptr, std::string(100'000, 'x'));
    EXPECT_FALSE(big.fOk);
    EXPECT_TRUE(Contains(big.log, "ERROR: CreateCoinStake : exceeded coinstake size limit\n")) << big.log;
    EXPECT_TRUE(Stake(*wHash, EASY_BITS, 1, nTime, 0, nullptr, std::string(90'000, 'x')).fOk);
}

TEST_F(CoinStake, NewTipEndsTheSearch)
{
    const uint32_t nTime = TipTime();
    ASSERT_TRUE(Stake(*wHash, EASY_BITS, 1, nTime).fOk);
    // A block arrives after the call began.
    int nCalls = 0;
    SetStakeSearchHookForTests([&] {
        if (nCalls++ == 0) stake->AddBlock();
    });
    const Result r = Stake(*wHash, EASY_BITS, 1, nTime);
    EXPECT_EQ(nCalls, 1);
    EXPECT_FALSE(r.fOk);
    SetStakeSearchHookForTests(nullptr);
    EXPECT_TRUE(Stake(*wHash, EASY_BITS, 1, nTime).fOk);
}
