// Stake age and weight at their boundaries, the coin age of transactions and
// blocks over a real chain, block signing with a fixture wallet and the
// template time.
#include "chain/coinage.h"

#include "chain/block.h"
#include "chain/chainparams.h"
#include "chain/kernel.h"
#include "chain/targets.h"
#include "common/chain/chain_fixture.h"
#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "script/standard.h"
#include "util/args.h"
#include "util/log.h"
#include "util/serialize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The category for the whole program, fDebug off: the tests switch it on
// where they read categorised lines.
const ::testing::Environment* const debugEnvironment =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"coinage"}, false));

constexpr uint32_t DAY = 86'400;

} // namespace

// ---------------------------------------------------------------------------
// Minimum age and weight

TEST(StakeAge, MinimumAgeAroundTheSwitch)
{
    struct Case {
        CChainParams::Network network;
        int64_t nTime;
        unsigned int nMinAge;
    };
    const Case cases[] = {
        {CChainParams::MAIN, 0, 31'536'000},
        {CChainParams::MAIN, STAKE_SWITCH_TIME - 1, 31'536'000},
        {CChainParams::MAIN, 1'415'750'400, 31'536'000},  // the switch itself still has the old age
        {CChainParams::MAIN, 1'415'750'401, 2'592'000},
        {CChainParams::MAIN, 2'000'000'000, 2'592'000},
        {CChainParams::TESTNET, 0, 7'200},
        {CChainParams::TESTNET, 1'415'750'400, 7'200},
        {CChainParams::TESTNET, 1'415'750'401, 7'200},
    };
    for (const Case& c : cases) {
        SelectParams(c.network);
        EXPECT_EQ(GetStakeMinAge(c.nTime), c.nMinAge) << c.network << " " << c.nTime;
    }
    SelectParams(CChainParams::MAIN);
    EXPECT_EQ(nStakeMaxAge, 62'208'000);
}

TEST(StakeAge, WeightCappedAndNegative)
{
    const int64_t S = STAKE_SWITCH_TIME;
    struct Case {
        CChainParams::Network network;
        int64_t nBegin, nEnd;
        int64_t nWeight;
    };
    const Case cases[] = {
        // After the switch: age less 30 days, the age capped at 720 days.
        {CChainParams::MAIN, S, S + 40 * DAY, 10 * DAY},
        {CChainParams::MAIN, S, S + 720 * DAY, 62'208'000 - 2'592'000},
        {CChainParams::MAIN, S, S + 721 * DAY, 62'208'000 - 2'592'000},
        {CChainParams::MAIN, S, S + 2'592'000, 0},
        {CChainParams::MAIN, S, S + 2'592'000 - 1, -1},  // younger than the minimum: negative
        {CChainParams::MAIN, S + 100, S + 50, -50 - 2'592'000},  // a negative age stays as it is
        // The minimum age is that of the interval's end.
        {CChainParams::MAIN, S - 400 * DAY, S, 400 * DAY - 31'536'000},
        {CChainParams::MAIN, S - 400 * DAY, S + 1, 400 * DAY + 1 - 2'592'000},
        {CChainParams::TESTNET, 1'000'000, 1'000'000 + 7'200, 0},
        {CChainParams::TESTNET, 1'000'000, 1'000'000 + 800 * DAY, 62'208'000 - 7'200},
    };
    for (const Case& c : cases) {
        SelectParams(c.network);
        EXPECT_EQ(GetWeight(c.nBegin, c.nEnd), c.nWeight) << c.nBegin << " " << c.nEnd;
    }
    SelectParams(CChainParams::MAIN);
}

// ---------------------------------------------------------------------------
// Coin age over a real chain

namespace {

constexpr int64_t STAKE_VALUE = 1'000'000 * COIN;
constexpr uint32_t SPACING = 21'600;
constexpr uint32_t FUND_AGE_IN_BLOCK = 1'000;

// genesis, b1 (coinbase to keyA), b2 (coinbase, then txFund: 1, 0.5, 0.5 coin
// and the stake to keyA, 1,000 s older than b2), b3 (coinbase, then txYoung),
// then 40 blocks one every 6 hours, so the stake can be staked.
class CoinAge : public ::testing::Test
{
protected:
    static ChainFixture* fixture;
    static CTransaction txFund, txYoung;
    static uint32_t nTimeB2, nTimeB3;

    static void SetUpTestSuite()
    {
        fixture = new ChainFixture;
        const CKey keyA = fixture->NewKey();
        const CScript scriptA = ChainFixture::PayToKey(keyA);
        const uint32_t t0 = fixture->Tip()->nTime;
        const int64_t nFundValue = 2 * COIN + STAKE_VALUE;
        CBlockIndex* b1 = fixture->AddProofOfWorkBlock(t0 + SPACING, scriptA, nFundValue);
        CBlock block1;
        {
            LOCK(cs_main);
            ASSERT_TRUE(block1.ReadFromDisk(b1));
        }
        nTimeB2 = b1->nTime + SPACING;
        txFund = fixture->MakeSpend({COutPoint(block1.vtx[0].GetHash(), 0)}, nTimeB2 - FUND_AGE_IN_BLOCK,
                                    {CTxOut(COIN, scriptA), CTxOut(COIN / 2, scriptA), CTxOut(COIN / 2, scriptA),
                                     CTxOut(STAKE_VALUE, scriptA)});
        fixture->AddProofOfWorkBlock(nTimeB2, scriptA, ChainFixture::POW_REWARD, {txFund});
        nTimeB3 = nTimeB2 + SPACING;
        txYoung = fixture->MakeSpend({COutPoint(txFund.GetHash(), 0)}, nTimeB3, {CTxOut(COIN, scriptA)});
        fixture->AddProofOfWorkBlock(nTimeB3, scriptA, ChainFixture::POW_REWARD, {txYoung});
        fixture->ExtendWork(40, SPACING);
    }

    static void TearDownTestSuite()
    {
        delete fixture;
        fixture = nullptr;
    }

    static COutPoint Fund(uint32_t n) { return COutPoint(txFund.GetHash(), n); }

    // An unsigned transaction at nTime spending prevouts: coin age does not
    // look at signatures.
    static CTransaction Spend(const std::vector<COutPoint>& prevouts, uint32_t nTime)
    {
        CTransaction tx;
        tx.nTime = nTime;
        for (const COutPoint& prevout : prevouts) tx.vin.push_back(CTxIn(prevout));
        tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
        return tx;
    }

    struct CoinAgeResult {
        bool fOk;
        uint64_t nCoinAge;
        std::string log;
    };

    static CoinAgeResult TxCoinAge(const CTransaction& tx)
    {
        CoinAgeResult r{false, 12345, ""};
        r.log = Logged([&] {
            LOCK(cs_main);
            CTxDB txdb("r");
            r.fOk = tx.GetCoinAge(txdb, r.nCoinAge);
        });
        return r;
    }
};

ChainFixture* CoinAge::fixture = nullptr;
CTransaction CoinAge::txFund;
CTransaction CoinAge::txYoung;
uint32_t CoinAge::nTimeB2 = 0;
uint32_t CoinAge::nTimeB3 = 0;

// Coin-days from cent-seconds, truncating at each step, as a reference.
uint64_t CoinDays(const std::vector<std::pair<int64_t, int64_t>>& valueAndSeconds)
{
    __int128 nCentSeconds = 0;
    for (const auto& [nValue, nSeconds] : valueAndSeconds) nCentSeconds += static_cast<__int128>(nValue) * nSeconds / CENT;
    return static_cast<uint64_t>(nCentSeconds * CENT / COIN / DAY);
}

} // namespace

TEST_F(CoinAge, Transactions)
{
    const uint32_t tFund = txFund.nTime;
    const uint32_t tMinAge = nTimeB2 + 7'200;  // the fund's block passes the minimum age from here
    struct Case {
        const char* name;
        std::vector<COutPoint> prevouts;
        uint32_t nTime;
        bool fOk;
        uint64_t nCoinAge;
    };
    const Case cases[] = {
        {"1 coin for 1 day", {Fund(0)}, tFund + DAY, true, 1},
        {"1 coin for 1 day less 1 s", {Fund(0)}, tFund + DAY - 1, true, 0},
        {"0.5 coin for 1 day", {Fund(1)}, tFund + DAY, true, 0},
        {"two halves for 1 day: truncated after the sum", {Fund(1), Fund(2)}, tFund + DAY, true, 1},
        {"1 coin for 10 days", {Fund(0)}, tFund + 10 * DAY, true, 10},
        {"age counts from the transaction, not the block", {Fund(3)}, tMinAge, true,
         CoinDays({{STAKE_VALUE, tMinAge - tFund}})},
        {"block younger than the minimum age: nothing", {Fund(3)}, tMinAge - 1, true, 0},
        {"young input next to an old one", {Fund(0), COutPoint(txYoung.GetHash(), 0)}, nTimeB3 + 7'199, true,
         CoinDays({{COIN, nTimeB3 + 7'199 - tFund}})},
        {"spent transaction not indexed: skipped", {COutPoint(uint256(4242), 0), Fund(0)}, tFund + DAY, true, 1},
        {"output beyond the spent transaction: skipped", {Fund(9)}, tFund + DAY, true, 0},
        {"older than what it spends", {Fund(0)}, tFund - 1, false, 0},
    };
    for (const Case& c : cases) {
        const CoinAgeResult r = TxCoinAge(Spend(c.prevouts, c.nTime));
        EXPECT_EQ(r.fOk, c.fOk) << c.name;
        if (c.fOk) {
            EXPECT_EQ(r.nCoinAge, c.nCoinAge) << c.name;
        }
        EXPECT_EQ(r.log, "") << c.name;  // logs only under "coinage"
    }

    // A coinbase has none.
    CBlock block;
    {
        LOCK(cs_main);
        ASSERT_TRUE(block.ReadFromDisk(fixture->Tip()));
    }
    const CoinAgeResult coinbase = TxCoinAge(block.vtx[0]);
    EXPECT_TRUE(coinbase.fOk);
    EXPECT_EQ(coinbase.nCoinAge, 0u);
}

TEST_F(CoinAge, Logged)
{
    const bool fOld = fDebug;
    fDebug = true;
    const CoinAgeResult r = TxCoinAge(Spend({Fund(0), Fund(1)}, txFund.nTime + DAY));
    fDebug = fOld;
    EXPECT_EQ(r.nCoinAge, 1u);
    EXPECT_EQ(r.log,
              "coin age nValueIn=1000000 nTimeDiff=86400 bnCentSecond=8640000\n"
              "coin age nValueIn=500000 nTimeDiff=86400 bnCentSecond=12960000\n"
              "coin age bnCoinDay=1\n");
}

TEST_F(CoinAge, UnreadableBlock)
{
    // An index entry whose transaction reads back but whose block position
    // lies beyond the end of its file.
    const CTxIndex txindexFund = fixture->TxIndex(txFund.GetHash());
    const uint256 hashBroken(777);
    {
        LOCK(cs_main);
        CTxIndex broken(CDiskTxPos(txindexFund.pos.nFile, 0x7fff0000, txindexFund.pos.nTxPos), 4);
        ASSERT_TRUE(fixture->TxDB().UpdateTxIndex(hashBroken, broken));
    }
    const CoinAgeResult r = TxCoinAge(Spend({COutPoint(hashBroken, 0)}, txFund.nTime + DAY));
    EXPECT_FALSE(r.fOk);
    EXPECT_NE(r.log.find("ERROR: "), std::string::npos) << r.log;  // the block reader's own message
}

TEST_F(CoinAge, Blocks)
{
    const CTransaction txDay = Spend({Fund(0)}, txFund.nTime + DAY);
    const CTransaction txTenDays = Spend({Fund(0)}, txFund.nTime + 10 * DAY);
    const CTransaction txBad = Spend({Fund(0)}, txFund.nTime - 1);
    CBlock tip;
    {
        LOCK(cs_main);
        ASSERT_TRUE(tip.ReadFromDisk(fixture->Tip()));
    }
    const CTransaction& coinbase = tip.vtx[0];
    struct Case {
        const char* name;
        std::vector<CTransaction> vtx;
        bool fOk;
        uint64_t nCoinAge;
    };
    const Case cases[] = {
        {"sum", {coinbase, txDay, txTenDays}, true, 11},
        {"nothing counts 1", {coinbase}, true, 1},
        {"one transaction fails", {coinbase, txDay, txBad}, false, 0},
    };
    for (const Case& c : cases) {
        CBlock block;
        block.vtx = c.vtx;
        uint64_t nCoinAge = 0;
        bool fOk = false;
        const bool fOld = fDebug;
        fDebug = true;
        std::string log = Logged([&] {
            LOCK(cs_main);
            fOk = block.GetCoinAge(nCoinAge);
        });
        fDebug = fOld;
        EXPECT_EQ(fOk, c.fOk) << c.name;
        if (c.fOk) {
            EXPECT_EQ(nCoinAge, c.nCoinAge) << c.name;
            EXPECT_NE(log.find(strprintf("block coin age total nCoinDays=%d\n", c.nCoinAge)), std::string::npos) << log;
        }
    }
}

// ---------------------------------------------------------------------------
// Block signing

namespace {

// A wallet whose coin stake is given: it hands out a copy of tx and key, or
// finds nothing.
class CannedStakeWallet : public CStakeWallet
{
public:
    bool fFind = false;
    CTransaction tx;
    CKey key;
    int nCalls = 0;
    int64_t nLastSearchInterval = 0;

    const CKeyStore& GetStakeKeyStore() const override { return keystore; }
    bool CreateCoinStake(const CKeyStore&, unsigned int, int64_t nSearchInterval, int64_t, CTransaction& txNew,
                         CKey& keyRet) override
    {
        nCalls++;
        nLastSearchInterval = nSearchInterval;
        if (!fFind)
            return false;
        txNew = tx;
        keyRet = key;
        return true;
    }

private:
    CBasicKeyStore keystore;
};

CTransaction Loose(uint32_t nTime, uint64_t n)
{
    CTransaction tx;
    tx.nTime = nTime;
    tx.vin.push_back(CTxIn(COutPoint(uint256(n), 0)));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
    return tx;
}

std::vector<unsigned char> Bytes(const CBlock& block)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

// The block signature rule for a proof-of-stake block: the coin stake's
// second output pays to a public key, and that key signed the block hash.
bool SignedByStakeKey(const CBlock& block)
{
    txnouttype whichType;
    std::vector<std::vector<unsigned char>> vSolutions;
    if (!Solver(block.vtx[1].vout[1].scriptPubKey, whichType, vSolutions) || whichType != TX_PUBKEY)
        return false;
    return CPubKey(vSolutions[0]).Verify(block.GetHash(), block.vchBlockSig);
}

} // namespace

TEST_F(CoinAge, SignBlock)
{
    const uint32_t Tt = fixture->Tip()->nTime;
    const CBlock tmpl = fixture->MakeProofOfStakeTemplate(Tt + 100);
    ASSERT_TRUE(tmpl.vtx[0].vout[0].IsEmpty());

    // Only a template with an empty coinbase output is signed; the wallet is not asked.
    CannedStakeWallet none;
    {
        CBlock work = tmpl;
        work.vtx[0].vout[0] = CTxOut(COIN, CScript() << OP_1);
        EXPECT_FALSE(work.SignBlock(none, 0));
        CBlock empty;
        EXPECT_FALSE(empty.SignBlock(none, 0));
        EXPECT_EQ(none.nCalls, 0);
    }

    // The first call starts the search clock at the adjusted time, so there
    // is no second to search yet.
    SetMockTime(Tt + 100);
    {
        CBlock block = tmpl;
        EXPECT_FALSE(block.SignBlock(none, 0));
        EXPECT_EQ(none.nCalls, 0);
    }
    // A second later one second is searched; a second call in the same
    // second asks nothing.
    SetMockTime(Tt + 101);
    {
        CBlock block = tmpl;
        EXPECT_FALSE(block.SignBlock(none, 0));
        EXPECT_EQ(none.nCalls, 1);
        EXPECT_EQ(none.nLastSearchInterval, 1);
        EXPECT_EQ(nLastCoinStakeSearchInterval.load(), 1);
        EXPECT_FALSE(block.SignBlock(none, 0));
        EXPECT_EQ(none.nCalls, 1);
        EXPECT_EQ(Bytes(block), Bytes(tmpl));
    }

    // A coin stake too early for the tip is refused and its seconds count as searched.
    SetMockTime(Tt + 110);
    {
        CannedStakeWallet early;
        early.fFind = true;
        early.tx = Loose(Tt - 7'201, 1);
        early.key = fixture->NewKey();
        CBlock block = tmpl;
        EXPECT_FALSE(block.SignBlock(early, 0));
        EXPECT_EQ(early.nLastSearchInterval, 9);
        EXPECT_EQ(nLastCoinStakeSearchInterval.load(), 9);
        EXPECT_EQ(Bytes(block), Bytes(tmpl));
        EXPECT_FALSE(block.SignBlock(early, 0));
        EXPECT_EQ(early.nCalls, 1);
    }

    // A real kernel among the 2,000 seconds since.
    FixtureStakeWallet wallet(fixture->KeyStore());
    wallet.AddCoin(Fund(3));
    SetMockTime(Tt + 2'110);
    CBlock block = tmpl;
    ASSERT_TRUE(block.SignBlock(wallet, 0));
    EXPECT_EQ(wallet.nLastSearchInterval, 2'000);
    EXPECT_EQ(wallet.nLastBits, tmpl.nBits);
    ASSERT_TRUE(block.IsProofOfStake());
    const CTransaction& txCoinStake = block.vtx[1];
    EXPECT_EQ(txCoinStake.vin[0].prevout, Fund(3));
    EXPECT_GT(txCoinStake.nTime, Tt + 110);
    EXPECT_LE(txCoinStake.nTime, Tt + 2'110);
    EXPECT_EQ(block.nTime, txCoinStake.nTime);
    EXPECT_EQ(block.vtx[0].nTime, txCoinStake.nTime);
    EXPECT_TRUE(CheckCoinStakeTimestamp(block.nTime, txCoinStake.nTime));
    EXPECT_EQ(block.hashMerkleRoot, block.BuildMerkleTree());
    EXPECT_TRUE(SignedByStakeKey(block));
    EXPECT_EQ(nLastCoinStakeSearchInterval.load(), 9);  // a success leaves the search state alone
    {
        uint256 hashProofOfStake, targetProofOfStake;
        LOCK(cs_main);
        CTransaction tx = txCoinStake;
        EXPECT_TRUE(CheckProofOfStake(tx, block.nBits, hashProofOfStake, targetProofOfStake));
    }
    // A signature over anything else fails the rule.
    {
        CBlock other = block;
        other.nNonce++;
        EXPECT_FALSE(SignedByStakeKey(other));
    }

    // A block that already is proof-of-stake stays as it is.
    const std::vector<unsigned char> vSigned = Bytes(block);
    EXPECT_TRUE(block.SignBlock(none, 0));
    EXPECT_EQ(Bytes(block), vSigned);

    // Transactions later than the coin stake leave the block; earlier ones
    // keep their order. The search again starts after the last failure.
    SetMockTime(Tt + 4'110);
    const CTransaction txEarly1 = Loose(Tt + 90, 2), txLate = Loose(Tt + 4'110, 3), txEarly2 = Loose(Tt + 95, 4);
    CBlock withLate = fixture->MakeProofOfStakeTemplate(Tt + 4'110, {txEarly1, txLate, txEarly2});
    ASSERT_TRUE(withLate.SignBlock(wallet, 0));
    EXPECT_EQ(wallet.nLastSearchInterval, 4'000);
    ASSERT_EQ(withLate.vtx.size(), 4u);
    EXPECT_EQ(withLate.vtx[2].GetHash(), txEarly1.GetHash());
    EXPECT_EQ(withLate.vtx[3].GetHash(), txEarly2.GetHash());
    EXPECT_EQ(withLate.nTime, withLate.vtx[1].nTime);
    EXPECT_LT(withLate.nTime, txLate.nTime);
    EXPECT_EQ(withLate.hashMerkleRoot, withLate.BuildMerkleTree());
    EXPECT_TRUE(SignedByStakeKey(withLate));
}

TEST(BlockTemplate, UpdateTime)
{
    SetMockTime(1'600'000'000);
    struct Case {
        uint32_t nTime;
        uint32_t nExpected;
    };
    const Case cases[] = {{1'500'000'000, 1'600'000'000}, {1'600'000'000, 1'600'000'000}, {1'700'000'000, 1'700'000'000}};
    for (const Case& c : cases) {
        CBlock block;
        block.nTime = c.nTime;
        block.UpdateTime(nullptr);
        EXPECT_EQ(block.nTime, c.nExpected) << c.nTime;
    }
    SetMockTime(0);
}
