// The mining and staking information commands through tableRPC.execute: the
// failure table; getmininginfo and getstakinginfo with and without a wallet,
// with a staking wallet and -staking=0; the expected time and the network
// weight as whole numbers (negative, NaN and huge estimates); getsubsidy;
// getstakesubsidy of a coin held 30 days; the hash-rate estimate's floor on
// chains of index entries.
#include "rpc/mining.h"

#include "chain/blockaccept.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/targets.h"
#include "chain/txmempool.h"
#include "rpc/blockchain.h"
#include "rpc/rawtransaction.h"
#include "util/args.h"
#include "util/clock.h"
#include "wallet/miner.h"
#include "wallet/wallet.h"

#include "common/chain/blockindex_fixture.h"
#include "common/rpc.h"
#include "common/rpcwallet.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// A missing member reads as null, so a comparison with a real value fails instead of raising. A
// reply that is not an object raises the accessor's type error.
Value Member(const Value& obj, const std::string& name) { return FindValue(obj.GetObj(), name); }

// Compared as whole vectors, so a member added, dropped, renamed or moved makes the test fail.
const std::vector<std::string> MINING_MEMBERS = {"blocks",     "currentblocksize", "currentblocktx", "difficulty",
                                                 "blockvalue", "netmhashps",       "netstakeweight", "errors",
                                                 "pooledtx",   "stakeweight",      "stakeinterest",  "testnet"};
const std::vector<std::string> STAKING_MEMBERS = {"enabled",    "staking",         "errors",       "currentblocksize",
                                                  "currentblocktx", "pooledtx",    "difficulty",   "search-interval",
                                                  "weight",     "netstakeweight",  "expectedtime"};

// Puts the staking thread's last search interval back when it goes.
struct ScopedSearchInterval {
    explicit ScopedSearchInterval(int64_t n) { nLastCoinStakeSearchInterval = n; }
    // Sets 0, whatever stood there before, so two of these must not overlap. Left at another
    // value, the interval would make later tests look as if a search had taken place.
    ~ScopedSearchInterval() { nLastCoinStakeSearchInterval = 0; }
};

} // namespace

class RPCMiningInfo : public RPCWalletTest
{
};

TEST_F(RPCMiningInfo, FailureTable)
{
    // A spend older than the coin it spends: its coin age cannot be computed.
    const CTransaction txCoin = FundWallet(1, 5 * COIN);
    CTransaction txEarly;
    // One second before the coin is enough to make the age negative.
    txEarly.nTime = txCoin.nTime - 1;
    txEarly.vin.push_back(CTxIn(COutPoint(txCoin.GetHash(), 0)));
    txEarly.vout.push_back(CTxOut(5 * COIN, PayToKeyHash(NewWalletKey())));

    struct Case {
        const char* method;
        Array params;
        RPCError expected;
    };
    const std::string MINING = "getmininginfo\nReturns an object containing mining-related information.";
    const std::string STAKING = "getstakinginfo\nReturns an object containing staking-related information.";
    const std::string SUBSIDY = "getsubsidy [nTarget]\nReturns proof-of-work subsidy value for the specified value of target.";
    const std::string STAKESUBSIDY =
        "getstakesubsidy <hex string>\nReturns proof-of-stake subsidy value for the specified coinstake.";
    const std::string HASHPS = "getnetworkhashps ( blocks height )\n\n"
                               "Returns the estimated network hashes per second based on the last n blocks.\n";
    // A wrong number of parameters gives code -1 with the whole help text, and getnetworkhashps
    // answers one or two parameters the same way. After the count come the type (-3) and the
    // decoding (-22): "zz" is not hex, and 20 hex digits are just the first 10 bytes of a
    // transaction. txEarly decodes and fails later, when its age is computed.
    const std::vector<Case> vCases = {
        {"getmininginfo", {Value(1)}, {-1, MINING}},
        {"getstakinginfo", {Value("x")}, {-1, STAKING}},
        {"getsubsidy", {Value(1), Value(2)}, {-1, SUBSIDY}},
        {"getstakesubsidy", {}, {-1, STAKESUBSIDY}},
        {"getstakesubsidy", {Value("00"), Value("00")}, {-1, STAKESUBSIDY}},
        {"getnetworkhashps", {Value(120)}, {-1, HASHPS}},
        {"getnetworkhashps", {Value(120), Value(-1)}, {-1, HASHPS}},
        {"getstakesubsidy", {Value(5)}, {-3, "Expected type str, got int"}},
        {"getstakesubsidy", {Value("zz")}, {-22, "TX decode failed"}},
        {"getstakesubsidy", {Value(EncodeHexTx(txCoin).substr(0, 20))}, {-22, "TX decode failed"}},
        {"getstakesubsidy", {Value(EncodeHexTx(txEarly))}, {-1, "GetCoinAge failed"}},
    };
    for (const Case& c : vCases)
        EXPECT_EQ(CallRPCError(c.method, c.params), c.expected) << c.method << " " << WriteJSON(c.params);

    // All five run in safe mode.
    ScopedArg safeMode("-testsafemode", "1");
    // An empty RPCError stands for a call that succeeded. getstakesubsidy is called apart from the
    // loop because it needs a transaction.
    for (const char* method : {"getmininginfo", "getstakinginfo", "getsubsidy", "getnetworkhashps"})
        EXPECT_EQ(CallRPCError(method), RPCError()) << method;
    EXPECT_EQ(CallRPCError("getstakesubsidy", {Value(EncodeHexTx(txCoin))}), RPCError());
}

TEST_F(RPCMiningInfo, WithoutWallet)
{
    pwalletMain = nullptr;
    // With a search interval set, "staking" can be false below only for want of a wallet, not for
    // want of a search.
    const ScopedSearchInterval searched(60);
    const Value mining = CallRPC("getmininginfo");
    EXPECT_EQ(MemberNames(mining), MINING_MEMBERS);
    EXPECT_EQ(WriteJSON(Member(mining, "stakeweight")), "{\"minimum\":0,\"maximum\":0,\"combined\":0}");

    const Value staking = CallRPC("getstakinginfo");
    EXPECT_EQ(MemberNames(staking), STAKING_MEMBERS);
    EXPECT_EQ(Member(staking, "enabled"), Value(true));
    EXPECT_EQ(Member(staking, "staking"), Value(false));
    EXPECT_EQ(Member(staking, "weight"), Value(uint64_t{0}));
    EXPECT_EQ(Member(staking, "expectedtime"), Value(uint64_t{0}));
}

TEST_F(RPCMiningInfo, MiningInfoValues)
{
    FundWallet(1, 5 * COIN);
    // A template made (its size and count are shown) and a pooled payment.
    {
        // CreateNewBlock takes a key through reservekey; ReturnKey hands it back, since the
        // template is used for its size and count alone.
        CReserveKey reservekey(wallet.get());
        std::unique_ptr<CBlock> pblock(CreateNewBlock(reservekey, false));
        ASSERT_TRUE(pblock);
        reservekey.ReturnKey();
    }
    // This coin and its spend come after the template, which is why currentblocktx is 0 below
    // while pooledtx is 1: the call shows the figures of the last template and does not build a
    // new one.
    const CTransaction txCoin = FundWallet(1, 4 * COIN);
    ASSERT_TRUE(Pool(Spend(txCoin, 0, {CTxOut(3 * COIN, PayToKeyHash(NewWalletKey()))})));

    // The sum's low 32 bits are 0x80000001, or 2147483649. Read as a signed 32-bit number that is
    // 2147483649 - 4294967296 = -2147483647, the value expected below.
    const ScopedSearchInterval searched((int64_t{1} << 32) + 0x80000001);
    const Value mining = CallRPC("getmininginfo");
    EXPECT_EQ(Member(mining, "blocks"), Value(chain.Tip()->nHeight));
    EXPECT_EQ(Member(mining, "currentblocksize"), Value(nLastTemplateSize.load()));
    EXPECT_EQ(Member(mining, "currentblocktx"), Value(uint64_t{0}));
    // Equality passes over signedness (5 equals an unsigned 5), so the unsigned type needs a check
    // of its own.
    EXPECT_TRUE(Member(mining, "currentblocksize").IsUnsigned());
    EXPECT_EQ(MemberNames(Member(mining, "difficulty")),
              (std::vector<std::string>{"proof-of-work", "proof-of-stake", "search-interval"}));
    // The low 32 bits, as a signed number.
    EXPECT_EQ(Member(Member(mining, "difficulty"), "search-interval"), Value(-2147483647));
    EXPECT_EQ(Member(mining, "blockvalue"), Value(uint64_t{50000000}));
    EXPECT_TRUE(Member(mining, "blockvalue").IsUnsigned());
    EXPECT_EQ(Member(mining, "pooledtx"), Value(uint64_t{1}));
    EXPECT_EQ(Member(mining, "stakeinterest"), Value(uint64_t{38000}));
    EXPECT_EQ(Member(mining, "testnet"), Value(true));
    EXPECT_EQ(Member(mining, "errors"), Value(""));
    // A real zero, which does not equal an integer 0: this command gives the weight as a real,
    // getstakinginfo as a whole number.
    EXPECT_EQ(Member(mining, "netstakeweight"), Value(0.0));
    // GetNetworkHashRate is called directly here and not through the table, so the test takes
    // cs_main itself. The lock is held to the end of the test.
    LOCK(cs_main);
    EXPECT_EQ(Member(mining, "netmhashps"), Value(GetNetworkHashRate()));

    EXPECT_EQ(CallRPC("getsubsidy"), Value(uint64_t{50000000}));
    // The parameter is accepted and has no effect on the answer, even when it is not a number.
    EXPECT_EQ(CallRPC("getsubsidy", {Value("anything")}), Value(uint64_t{50000000}));
}

TEST_F(RPCMiningInfo, StakingWalletAndTheStakingOption)
{
    // 100 coins held 30 days beyond the minimum stake age: 3,000 coin-days.
    const CTransaction txCoin = FundWallet(1, 100 * COIN);
    // The clock is set from the coin's own time, so the weight comes out as exactly 100 * 30 =
    // 3000 whenever the test runs.
    SetMockTime(txCoin.nTime + 2 * 60 * 60 + 30 * 24 * 60 * 60);

    {
        const Value before = CallRPC("getstakinginfo");
        EXPECT_EQ(Member(before, "weight"), Value(uint64_t{3000}));
        EXPECT_EQ(Member(before, "search-interval"), Value(0));
        EXPECT_EQ(Member(before, "staking"), Value(false));  // not searched yet
        EXPECT_EQ(Member(before, "expectedtime"), Value(uint64_t{0}));
    }

    // The wallet and the clock are as before; the interval alone turns "staking" from false to
    // true.
    const ScopedSearchInterval searched(16);
    const Value staking = CallRPC("getstakinginfo");
    EXPECT_EQ(Member(staking, "enabled"), Value(true));
    EXPECT_EQ(Member(staking, "staking"), Value(true));
    EXPECT_EQ(Member(staking, "search-interval"), Value(16));
    EXPECT_EQ(Member(staking, "netstakeweight"), Value(uint64_t{0}));
    // The wallet has weight and is staking, yet with a network weight of 0 the expected time is 0
    // too.
    EXPECT_EQ(Member(staking, "expectedtime"), Value(uint64_t{0}));
    EXPECT_EQ(WriteJSON(Member(CallRPC("getmininginfo"), "stakeweight")),
              "{\"minimum\":3000,\"maximum\":0,\"combined\":3000}");

    // The option and the state are independent.
    ScopedArg noStaking("-staking", "0");
    const Value off = CallRPC("getstakinginfo");
    // "enabled" follows the option alone, while "staking" still sees the interval and the weight
    // set up above.
    EXPECT_EQ(Member(off, "enabled"), Value(false));
    EXPECT_EQ(Member(off, "staking"), Value(true));
}

TEST(RPCMiningEstimates, NetworkWeightAsInteger)
{
    struct Case {
        double d;
        uint64_t n;
    };
    // Negative values and NaN give 0, fractions are dropped, and 2^64 or more gives the largest
    // uint64_t. The limits have to be tested before the cast, because converting a double outside
    // the range of uint64_t is undefined in C++. Doubles just below 2^64 are 2048 apart, so the
    // last one that fits is 2^64 - 2048.
    for (const Case& c : std::vector<Case>{{0.0, 0},
                                            {-0.0, 0},
                                            {0.99, 0},
                                            {1234.9, 1234},
                                            {-5.5, 0},
                                            {-std::numeric_limits<double>::infinity(), 0},
                                            {std::nan(""), 0},
                                            {18446744073709549568.0, 18446744073709549568u},  // the last below 2^64
                                            {18446744073709551616.0, std::numeric_limits<uint64_t>::max()},
                                            {1e300, std::numeric_limits<uint64_t>::max()},
                                            {std::numeric_limits<double>::infinity(), std::numeric_limits<uint64_t>::max()}})
        EXPECT_EQ(NetworkStakeWeightAsInteger(c.d), c.n) << c.d;
}

TEST(RPCMiningEstimates, ChainsOfIndexEntries)
{
    // No fixture picks the network for this test, so it selects one here and puts the main network
    // back at its end, for the tests that follow.
    SelectParams(CChainParams::TESTNET);

    // Stake blocks whose times go backwards: a negative estimate, shown as 0.
    {
        TestChain chain;
        CBlockIndex* pindex = chain.Add(nullptr, 1'400'000'000);
        pindex = chain.Extend(pindex, 3, 120);
        pindex = chain.Add(pindex, pindex->nTime + 1000, 0x1d00ffff, true);
        // The second stake block is 400 s older than the first, and this is the one gap between
        // stake blocks in the chain, so the time summed over them is negative.
        pindex = chain.Add(pindex, pindex->nTime - 400, 0x1d00ffff, true);
        chain.SetTip(pindex);
        {
            // The direct call needs cs_main; the block releases it before the commands run.
            LOCK(cs_main);
            EXPECT_LT(GetNetworkStakeWeight(), 0.0);
        }
        const Value staking = CallRPC("getstakinginfo");
        EXPECT_EQ(Member(staking, "netstakeweight"), Value(uint64_t{0}));
        EXPECT_EQ(Member(staking, "expectedtime"), Value(uint64_t{0}));
        // getmininginfo passes the negative estimate on as it is; the cut to 0 belongs to
        // getstakinginfo.
        EXPECT_LT(Member(CallRPC("getmininginfo"), "netstakeweight").GetReal(), 0.0);
    }

    // Proof-of-work blocks 10 s apart settle at the floor of 30 s, stake blocks
    // in between left out.
    {
        TestChain chain;
        CBlockIndex* pindex = chain.Add(nullptr, 1'400'000'000, 0x1c00ffff);
        // Kept apart from pindex, which may point to a stake block 5000 s away; the next work
        // block must follow the last work block by 10 s.
        uint32_t nTimeWork = pindex->nTime;
        for (int i = 0; i < 200; i++) {
            nTimeWork += 10;
            pindex = chain.Add(pindex, nTimeWork, 0x1c00ffff);
            // Stake blocks far off in time; the estimate does not see them.
            if (i % 3 == 0) pindex = chain.Add(pindex, nTimeWork + (i % 2 ? 5000 : -5000), 0x1d00ffff, true);
        }
        chain.SetTip(pindex);
        // 0x1c00ffff is a target 256 times smaller than 0x1d00ffff, so the difficulty is 256. One
        // unit of difficulty stands for 2^32 hashes, or 4294.967296 million, and the spacing is
        // the floor: from 30, a gap of 10 gives (71 * 30 + 2 * 10) / 73 = 29, which is raised to
        // 30 again.
        const double dExpected = 256.0 * 4294.967296 / 30.0;
        EXPECT_DOUBLE_EQ(CallRPC("getnetworkhashps").GetReal(), dExpected);
        EXPECT_DOUBLE_EQ(Member(CallRPC("getmininginfo"), "netmhashps").GetReal(), dExpected);
    }

    // Blocks 150 s apart: each moves the running spacing 2/73 of the way.
    {
        TestChain chain;
        CBlockIndex* pindex = chain.Add(nullptr, 1'400'000'000, 0x1d00ffff);
        pindex = chain.Extend(pindex, 40, 150, false, 0x1d00ffff);
        chain.SetTip(pindex);
        int64_t nSpacing = 30;
        // The genesis block counts with a gap of 0, then 40 gaps of 150 s.
        nSpacing = std::max<int64_t>(30, (71 * nSpacing) / 73);
        // The integer division cuts at each step, so the expected value has to be built the same
        // way and not from a closed formula. The first gap gives (71 * 30 + 300) / 73 = 33, the
        // second (71 * 33 + 300) / 73 = 36.
        for (int i = 0; i < 40; i++) nSpacing = std::max<int64_t>(30, (71 * nSpacing + 2 * 150) / 73);
        EXPECT_DOUBLE_EQ(CallRPC("getnetworkhashps").GetReal(), 4294.967296 / static_cast<double>(nSpacing));
    }

    // Past the last proof-of-work height the estimate is 0.
    {
        TestChain chain;
        CBlockIndex* pindex = chain.Add(nullptr, 1'400'000'000, 0x1d00ffff);
        pindex = chain.Add(pindex, pindex->nTime + 60, 0x1d00ffff);
        // The height is written into the entry by hand, which spares building a chain of that
        // length. The limit itself already gives 0; one block lower, the estimate is positive
        // again.
        pindex->nHeight = LAST_POW_BLOCK_HEIGHT;
        chain.SetTip(pindex);
        EXPECT_EQ(CallRPC("getnetworkhashps"), Value(0.0));
        pindex->nHeight = LAST_POW_BLOCK_HEIGHT - 1;
        chain.SetTip(pindex);
        EXPECT_GT(CallRPC("getnetworkhashps").GetReal(), 0.0);
    }
    SelectParams(CChainParams::MAIN);
}

TEST_F(RPCMiningInfo, StakeSubsidyOfACoinHeld30Days)
{
    const CTransaction txCoin = FundWallet(1, 100 * COIN);
    // Any transaction is measured, signed or not, at a zero target and time 0.
    CTransaction tx;
    tx.nTime = txCoin.nTime + 30 * 24 * 60 * 60;
    tx.vin.push_back(CTxIn(COutPoint(txCoin.GetHash(), 0)));
    tx.vout.push_back(CTxOut(0, CScript()));
    // 100 coins times 30 days. The age runs from the coin's own time, without taking off the 2
    // hours that the staking weight above leaves out.
    const uint64_t nCoinAge = 3000;
    // The division comes before the multiplication and drops the fraction: 3000 * 33 / 12053 = 8,
    // and 17382 * 8 = 139056.
    EXPECT_EQ(CallRPC("getstakesubsidy", {Value(EncodeHexTx(tx))}), Value(uint64_t{17382} * (nCoinAge * 33 / 12053)));
    // Trailing bytes are ignored.
    EXPECT_EQ(CallRPC("getstakesubsidy", {Value(EncodeHexTx(tx) + "00ff")}),
              Value(uint64_t{17382} * (nCoinAge * 33 / 12053)));

    // An input whose transaction is not indexed counts nothing.
    tx.vin[0].prevout = COutPoint(uint256(7), 0);
    // An unknown input gives a subsidy of 0 and no error, unlike a spend older than its coin,
    // which fails with "GetCoinAge failed".
    EXPECT_EQ(CallRPC("getstakesubsidy", {Value(EncodeHexTx(tx))}), Value(uint64_t{0}));

    // Too young to count: within the minimum stake age of its block.
    tx.vin[0].prevout = COutPoint(txCoin.GetHash(), 0);
    // One hour is less than the 2 hours of the minimum stake age. The coin is left out of the sum,
    // and the call still succeeds.
    tx.nTime = txCoin.nTime + 60 * 60;
    EXPECT_EQ(CallRPC("getstakesubsidy", {Value(EncodeHexTx(tx))}), Value(uint64_t{0}));
}
