// The stake kernel: entropy bits, the selection window, stake modifier
// generation and selection over in-memory chains, and the kernel test and
// coin-stake checks over a real mined chain. The reference hashes were
// computed independently with python3 hashlib from the record bytes.
#include "chain/kernel.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/coinage.h"
#include "common/chain/blockindex_fixture.h"
#include "common/chain/chain_fixture.h"
#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "util/args.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The categories for the whole program, fDebug off: the tests switch it on
// (DebugOn) where they read categorised lines.
const ::testing::Environment* const debugEnvironment =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"stakemodifier", "coinage"}, false));

uint256 Bit(unsigned int n)
{
    uint256 v;
    v.begin()[n / 8] |= static_cast<unsigned char>(1u << (n % 8));
    return v;
}

void PutLE(std::vector<unsigned char>& v, uint64_t x, int nBytes)
{
    for (int i = 0; i < nBytes; i++) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
}

// The kernel record as the tests build it: modifier (8), nTimeBlockFrom,
// nTxPrevOffset, nTimeTxPrev, nPrevout, nTimeTx (4 each), little-endian.
std::vector<unsigned char> KernelRecord(uint64_t nModifier, uint32_t nTimeBlockFrom, uint32_t nTxPrevOffset,
                                        uint32_t nTimeTxPrev, uint32_t nPrevout, uint32_t nTimeTx)
{
    std::vector<unsigned char> v;
    PutLE(v, nModifier, 8);
    PutLE(v, nTimeBlockFrom, 4);
    PutLE(v, nTxPrevOffset, 4);
    PutLE(v, nTimeTxPrev, 4);
    PutLE(v, nPrevout, 4);
    PutLE(v, nTimeTx, 4);
    return v;
}

// The selection hash of a candidate: its proof hash (stored bytes) and the
// previous modifier (8 bytes, little-endian).
uint256 SelectionHash(const uint256& hashProof, uint64_t nModifierPrev)
{
    std::vector<unsigned char> v(hashProof.begin(), hashProof.end());
    PutLE(v, nModifierPrev, 8);
    return Hash(v.begin(), v.end());
}

} // namespace

// ---------------------------------------------------------------------------
// Entropy bits and the selection window

TEST(StakeEntropyBit, MainNetworkTableAndHashBit)
{
    // Two headers whose hashes end in 0 and in 1.
    CBlock block0, block1;
    block0.nTime = block1.nTime = 1'500'000'000;
    while (block0.GetHash().GetLow64() & 1) block0.nNonce++;
    block1.nNonce = block0.nNonce + 1;
    while (!(block1.GetHash().GetLow64() & 1)) block1.nNonce++;

    SelectParams(CChainParams::MAIN);
    // The built-in table: this deployment has no earlier history, every bit 0.
    ASSERT_EQ(vStakeEntropyBits.size(), 38u);
    for (const uint256& entry : vStakeEntropyBits) EXPECT_EQ(entry, uint256());
    for (unsigned int nHeight : {0u, 254u, 255u, 256u, 9'688u}) EXPECT_EQ(block1.GetStakeEntropyBit(nHeight), 0u) << nHeight;
    EXPECT_EQ(block1.GetStakeEntropyBit(9'689), 1u);

    // A table with single bits set shows which entry and bit each height reads:
    // the entry is height / 255, the bit height mod 256.
    std::vector<uint256> table(38);
    table[0] = Bit(254);
    table[1] = Bit(255);
    table[1] ^= Bit(0);
    table[37] = Bit(216);  // 9,688 = 37 * 256 + 216
    InstallStakeEntropyBitsForTests(table);
    struct Case {
        unsigned int nHeight;
        const CBlock* block;
        unsigned int nBit;
    };
    const Case cases[] = {
        {253, &block1, 0},    // entry 0, bit 253
        {254, &block0, 1},    // entry 0, bit 254
        {255, &block0, 1},    // entry 1, bit 255 (entry 0's bit 255 is clear)
        {256, &block0, 1},    // entry 1, bit 0
        {257, &block1, 0},    // entry 1, bit 1
        {9'688, &block0, 1},  // entry 37, bit 216
        {9'689, &block0, 0},  // past the table: the hash's low bit
        {9'689, &block1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.block->GetStakeEntropyBit(c.nHeight), c.nBit) << c.nHeight;

    // The test network always takes the hash bit.
    SelectParams(CChainParams::TESTNET);
    for (unsigned int nHeight : {254u, 255u, 256u, 9'688u}) {
        EXPECT_EQ(block0.GetStakeEntropyBit(nHeight), 0u) << nHeight;
        EXPECT_EQ(block1.GetStakeEntropyBit(nHeight), 1u) << nHeight;
    }
    RestoreStakeEntropyBitsForTests();
    SelectParams(CChainParams::MAIN);
    for (const uint256& entry : vStakeEntropyBits) EXPECT_EQ(entry, uint256());
}

TEST(StakeModifierSelection, SectionLengths)
{
    struct Case {
        int nSection;
        int64_t nLength;
    };
    const Case cases[] = {{0, 7'200}, {1, 7'277}, {31, 10'714}, {62, 20'935}, {63, 21'600}};
    for (const Case& c : cases) EXPECT_EQ(GetStakeModifierSelectionIntervalSection(c.nSection), c.nLength) << c.nSection;

    int64_t nSum = 0;
    for (int n = 0; n < 64; n++) nSum += GetStakeModifierSelectionIntervalSection(n);
    EXPECT_EQ(nSum, 761'920);
    EXPECT_EQ(GetStakeModifierSelectionInterval(), 761'920);
    static_assert(nStakeModifierSelectionInterval == 761'920);
    EXPECT_EQ(nModifierInterval, 21'600);
}

TEST(StakeModifierSelectionDeathTest, SectionOutOfRange)
{
    EXPECT_DEATH(GetStakeModifierSelectionIntervalSection(64), "nSection >= 0 && nSection < 64");
    EXPECT_DEATH(GetStakeModifierSelectionIntervalSection(-1), "nSection >= 0 && nSection < 64");
}

// ---------------------------------------------------------------------------
// Stake modifier generation over in-memory chains

namespace {

// Adds an entry the way adding a block to the index does: its entropy bit and
// proof hash, then the modifier computed from its predecessor.
CBlockIndex* AddIndexed(TestChain& chain, CBlockIndex* pprev, uint32_t nTime, unsigned int nEntropyBit,
                        const uint256& hashProof, bool fProofOfStake = false)
{
    CBlockIndex* pindex = chain.Add(pprev, nTime, TestChain::MAIN_POW_LIMIT_BITS, fProofOfStake);
    LOCK(cs_main);
    pindex->SetStakeEntropyBit(nEntropyBit);
    pindex->hashProof = hashProof;
    uint64_t nModifier = 0;
    bool fGenerated = false;
    EXPECT_TRUE(ComputeNextStakeModifier(pprev, nModifier, fGenerated));
    pindex->SetStakeModifier(nModifier, fGenerated);
    return pindex;
}

struct NextModifier {
    bool fOk;
    uint64_t nModifier;
    bool fGenerated;
};

NextModifier Next(const CBlockIndex* pindexPrev)
{
    LOCK(cs_main);
    NextModifier r{false, 0, false};
    r.fOk = ComputeNextStakeModifier(pindexPrev, r.nModifier, r.fGenerated);
    return r;
}

// A slot-aligned base time: the start of a modifier interval.
constexpr uint32_t SLOT = 70'000 * 21'600;  // 1,512,000,000

} // namespace

TEST(StakeModifier, GeneratedOncePerInterval)
{
    TestChain chain;
    // The genesis block generates the modifier 0.
    NextModifier genesis = Next(nullptr);
    EXPECT_TRUE(genesis.fOk);
    EXPECT_TRUE(genesis.fGenerated);
    EXPECT_EQ(genesis.nModifier, 0u);

    CBlockIndex* g = AddIndexed(chain, nullptr, SLOT + 100, 1, uint256(1));
    ASSERT_TRUE(g->GeneratedStakeModifier());
    CBlockIndex* b1 = AddIndexed(chain, g, SLOT + 200, 1, uint256(2));
    CBlockIndex* b2 = AddIndexed(chain, b1, SLOT + 21'599, 1, uint256(3));  // last second of the slot
    CBlockIndex* b3 = AddIndexed(chain, b2, SLOT + 21'600, 1, uint256(4));  // first second of the next

    // Predecessors in the genesis block's slot: the last modifier is carried.
    for (const CBlockIndex* pindex : {b1, b2, b3}) {
        EXPECT_FALSE(pindex->GeneratedStakeModifier()) << pindex->nHeight;
        EXPECT_EQ(pindex->nStakeModifier, 0u) << pindex->nHeight;
    }

    // Once the predecessor lies in a later slot a modifier is generated, from
    // the four candidates only: four rounds, the remaining high bits 0.
    std::string log;
    {
        DebugOn debug;
        log = Logged([&] {
            NextModifier r = Next(b3);
            EXPECT_TRUE(r.fOk);
            EXPECT_TRUE(r.fGenerated);
            EXPECT_EQ(r.nModifier, 0xfu);
        });
    }
    EXPECT_NE(log.find("ComputeNextStakeModifier: prev modifier=0x0000000000000000 time=2017-11-30 00:01:40 UTC\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ComputeNextStakeModifier: selection height [0, 3] map WWWW\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ComputeNextStakeModifier: new modifier=0x000000000000000f time=2017-11-30 06:00:00 UTC\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("selected round 4"), std::string::npos) << log;

    // The block after the generating one, in the same slot, carries its modifier.
    CBlockIndex* b4 = AddIndexed(chain, b3, SLOT + 21'700, 0, uint256(5));
    ASSERT_TRUE(b4->GeneratedStakeModifier());
    EXPECT_EQ(b4->nStakeModifier, 0xfu);
    CBlockIndex* b5 = AddIndexed(chain, b4, SLOT + 21'800, 0, uint256(6));
    EXPECT_FALSE(b5->GeneratedStakeModifier());
    EXPECT_EQ(b5->nStakeModifier, 0xfu);
}

TEST(StakeModifier, NoGeneratingBlock)
{
    TestChain chain;
    CBlockIndex* g = chain.Add(nullptr, SLOT);  // indexed without its modifier flag
    CBlockIndex* b1 = chain.Add(g, SLOT + 100);
    std::string log = Logged([&] { EXPECT_FALSE(Next(b1).fOk); });
    EXPECT_NE(log.find("ERROR: GetLastStakeModifier: no generation at genesis block\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ERROR: ComputeNextStakeModifier: unable to get last modifier\n"), std::string::npos) << log;
}

namespace {

// A window whose candidates all lie within the first section: the genesis
// block before it, then the given entries, then a predecessor in the slot
// that ends the window. Times are offsets from the window's start.
constexpr uint32_t WINDOW_END = SLOT + 36 * 21'600;
constexpr uint32_t WINDOW_START = WINDOW_END - 761'920;

} // namespace

TEST(StakeModifier, SelectionOrderAndTies)
{
    TestChain chain;
    const uint256 hashSame(7);  // equal proof hashes: equal selection hashes
    CBlockIndex* g = AddIndexed(chain, nullptr, WINDOW_START - 1000, 0, uint256(1));
    // Chain order h1..h4, time order h4, h2 (same time, h4's hash is smaller), h3, h1.
    CBlockIndex* h1 = AddIndexed(chain, g, WINDOW_START + 40, 1, hashSame);
    CBlockIndex* h2 = AddIndexed(chain, h1, WINDOW_START + 10, 1, hashSame);
    CBlockIndex* h3 = AddIndexed(chain, h2, WINDOW_START + 30, 0, hashSame);
    CBlockIndex* h4 = AddIndexed(chain, h3, WINDOW_START + 10, 0, hashSame);
    ASSERT_LT(h4->GetBlockHash(), h2->GetBlockHash());
    CBlockIndex* prev = AddIndexed(chain, h4, WINDOW_END + 5, 0, uint256(9));
    for (const CBlockIndex* pindex : {h1, h2, h3, h4, prev}) ASSERT_FALSE(pindex->GeneratedStakeModifier());

    // Every round takes the earliest unselected candidate, since a tie keeps
    // the earlier one: bits h4, h2, h3, h1, prev = 0, 1, 0, 1, 0.
    std::string log;
    {
        DebugOn debug;
        log = Logged([&] {
            NextModifier r = Next(prev);
            EXPECT_TRUE(r.fOk);
            EXPECT_TRUE(r.fGenerated);
            EXPECT_EQ(r.nModifier, 0b01010u);
        });
    }
    EXPECT_NE(log.find("ComputeNextStakeModifier: selection height [1, 5] map WWWWW\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ComputeNextStakeModifier: selected round 0 stop=2017-11-30 06:21:20 UTC height=4 bit=0\n"),
              std::string::npos)
        << log;
}

TEST(StakeModifier, ProofOfStakeFavoured)
{
    // A proof-of-stake candidate whose selection hash is larger than a
    // proof-of-work candidate's, but smaller once shifted right by 32 bits.
    uint256 hashWork(1), hashStake;
    for (uint64_t n = 2;; n++) {
        hashStake = uint256(n);
        const uint256 hWork = SelectionHash(hashWork, 0), hStake = SelectionHash(hashStake, 0);
        if (hStake > hWork && (hStake >> 32) < hWork)
            break;
    }

    TestChain chain;
    CBlockIndex* g = AddIndexed(chain, nullptr, WINDOW_START - 1000, 0, uint256(3));
    CBlockIndex* work = AddIndexed(chain, g, WINDOW_START + 10, 0, hashWork);
    CBlockIndex* stake = AddIndexed(chain, work, WINDOW_START + 20, 1, hashStake, true);
    CBlockIndex* prev = AddIndexed(chain, stake, WINDOW_END + 5, 0, uint256(4));

    // Round 0 takes the stake (bit 1), round 1 the work block, round 2 prev.
    std::string log;
    {
        DebugOn debug;
        log = Logged([&] { EXPECT_EQ(Next(prev).nModifier, 0b001u); });
    }
    EXPECT_NE(log.find("ComputeNextStakeModifier: selection height [1, 3] map WSW\n"), std::string::npos) << log;
    EXPECT_NE(log.find("SelectBlockFromCandidates: selection hash=" + (SelectionHash(hashStake, 0) >> 32).ToString()),
              std::string::npos)
        << log;
}

TEST(StakeModifier, KernelModifierOneWindowLater)
{
    // Generations one second before and exactly one selection window after
    // the staked block: the kernel takes the latter's modifier.
    TestChain chain;
    CBlockIndex* from = chain.Add(nullptr, SLOT);
    CBlockIndex* before = chain.Add(from, SLOT + 761'919);
    CBlockIndex* atWindow = chain.Add(before, SLOT + 761'920);
    CBlockIndex* later = chain.Add(atWindow, SLOT + 800'000);
    chain.SetTip(later);
    LOCK(cs_main);
    from->SetStakeModifier(1, true);
    before->SetStakeModifier(2, true);
    atWindow->SetStakeModifier(3, true);
    later->SetStakeModifier(4, true);

    uint64_t nModifier = 0;
    int nHeight = 0;
    int64_t nTime = 0;
    EXPECT_TRUE(GetKernelStakeModifier(from->GetBlockHash(), nModifier, nHeight, nTime, false));
    EXPECT_EQ(nModifier, 3u);
    EXPECT_EQ(nHeight, 2);
    EXPECT_EQ(nTime, SLOT + 761'920);
}

TEST(StakeModifier, SelectionHashRecord)
{
    // Proof hash bytes 00..1f, previous modifier 0xfedcba9876543210 (python3).
    uint256 hashProof;
    for (int i = 0; i < 32; i++) hashProof.begin()[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(SelectionHash(hashProof, 0xfedcba9876543210ull).GetHex(),
              "720e76db44876045670d2b011ca2323d721e2181b593d9fc5c5ba49b11762f83");
}

// ---------------------------------------------------------------------------
// The kernel over a real chain

namespace {

constexpr int64_t STAKE_VALUE = 1'000'000 * COIN;  // a kernel in about every other second
constexpr uint32_t SPACING = 21'600;                // one block per modifier interval
constexpr uint32_t TX_AGE_IN_BLOCK = 3'000;         // the staked transaction predates its block

// genesis, b1 (coinbase to key1), b2 (coinbase, then txStake: vout[1] is the
// stake, to key2), then 40 blocks, one every 6 hours.
class Kernel : public ::testing::Test
{
protected:
    static ChainFixture* fixture;
    static CTransaction txStake;
    static COutPoint prevoutStake;
    static CBlock blockFrom;  // b2's header
    static unsigned int nTxPrevOffset;

    static void SetUpTestSuite()
    {
        fixture = new ChainFixture;
        const CKey key1 = fixture->NewKey(), key2 = fixture->NewKey();
        const uint32_t t0 = fixture->Tip()->nTime;
        CBlockIndex* b1 = fixture->AddProofOfWorkBlock(t0 + SPACING, ChainFixture::PayToKey(key1), STAKE_VALUE + COIN);
        CBlock block1;
        {
            LOCK(cs_main);
            ASSERT_TRUE(block1.ReadFromDisk(b1));
        }
        const uint32_t t2 = b1->nTime + SPACING;
        txStake = fixture->MakeSpend({COutPoint(block1.vtx[0].GetHash(), 0)}, t2 - TX_AGE_IN_BLOCK,
                                     {CTxOut(COIN, ChainFixture::PayToKey(key1)),
                                      CTxOut(STAKE_VALUE, ChainFixture::PayToKey(key2))});
        prevoutStake = COutPoint(txStake.GetHash(), 1);
        CBlockIndex* b2 = fixture->AddProofOfWorkBlock(t2, ChainFixture::PayToKey(key1), ChainFixture::POW_REWARD,
                                                       {txStake});
        fixture->ExtendWork(40, SPACING);

        LOCK(cs_main);
        ASSERT_TRUE(blockFrom.ReadFromDisk(b2, false));
        const CTxIndex txindex = fixture->TxIndex(txStake.GetHash());
        nTxPrevOffset = txindex.pos.nTxPos - txindex.pos.nBlockPos;
    }

    static void TearDownTestSuite()
    {
        delete fixture;
        fixture = nullptr;
    }

    struct KernelResult {
        bool fPass;
        uint256 hash;
        uint256 target;
        std::string log;
    };

    static KernelResult Check(unsigned int nBits, uint32_t nTimeTx, bool fPrint = false)
    {
        KernelResult r{false, uint256(), uint256(), ""};
        r.log = Logged([&] {
            LOCK(cs_main);
            r.fPass = CheckStakeKernelHash(nBits, blockFrom, nTxPrevOffset, txStake, prevoutStake, nTimeTx, r.hash,
                                           r.target, fPrint);
        });
        return r;
    }

    static unsigned int PosLimitBits() { return bnProofOfStakeLimit.GetCompact(); }
    static uint32_t MinAgeTime() { return blockFrom.nTime + 7'200; }
};

ChainFixture* Kernel::fixture = nullptr;
CTransaction Kernel::txStake;
COutPoint Kernel::prevoutStake;
CBlock Kernel::blockFrom;
unsigned int Kernel::nTxPrevOffset = 0;

} // namespace

TEST_F(Kernel, FixtureChain)
{
    LOCK(cs_main);
    EXPECT_EQ(Params().NetworkID(), CChainParams::TESTNET);
    EXPECT_EQ(GetStakeMinAge(blockFrom.nTime), 7'200u);
    EXPECT_EQ(nBestHeight, 42);
    // Spaced blocks keep the target at the limit.
    for (const CBlockIndex* pindex = pindexBest; pindex != nullptr; pindex = pindex->pprev)
        EXPECT_EQ(pindex->nBits, ChainFixture::POW_LIMIT_BITS) << pindex->nHeight;
    // A block generates when its predecessor lies in a later slot than the
    // last generation: with one block per slot, every other block does.
    for (const CBlockIndex* pindex = pindexBest; pindex != nullptr; pindex = pindex->pprev)
        EXPECT_EQ(pindex->GeneratedStakeModifier(), pindex->nHeight % 2 == 0) << pindex->nHeight;
    EXPECT_GT(nTxPrevOffset, CBlock::HEADER_SIZE);
    EXPECT_EQ(txStake.nTime + TX_AGE_IN_BLOCK, blockFrom.nTime);
}

TEST_F(Kernel, KernelStakeModifier)
{
    LOCK(cs_main);
    // Independently: the first later block that generated a modifier a whole
    // selection window after the staked block.
    const CBlockIndex* pindexFrom = mapBlockIndex[blockFrom.GetHash()];
    const CBlockIndex* pindexExpected = pindexFrom;
    while (!(pindexExpected->GeneratedStakeModifier() &&
             pindexExpected->GetBlockTime() >= pindexFrom->GetBlockTime() + 761'920))
        pindexExpected = pindexExpected->pnext;

    uint64_t nModifier = 0;
    int nHeight = 0;
    int64_t nTime = 0;
    EXPECT_TRUE(GetKernelStakeModifier(blockFrom.GetHash(), nModifier, nHeight, nTime, false));
    EXPECT_EQ(nModifier, pindexExpected->nStakeModifier);
    EXPECT_EQ(nHeight, pindexExpected->nHeight);
    EXPECT_EQ(nTime, pindexExpected->GetBlockTime());
    EXPECT_EQ(nHeight, pindexFrom->nHeight + 36);  // 36 * 21,600 s is the first multiple past 761,920 s

    // Unknown blocks have none.
    std::string log = Logged([&] { EXPECT_FALSE(GetKernelStakeModifier(uint256(5), nModifier, nHeight, nTime, false)); });
    EXPECT_EQ(log, "ERROR: GetKernelStakeModifier() : block not indexed\n");
}

TEST_F(Kernel, ModifierNotYetAvailable)
{
    // A block a few hours below the tip: the chain does not reach a whole
    // selection window past it yet.
    LOCK(cs_main);
    const CBlockIndex* pindexFrom = pindexBest->pprev->pprev;
    const std::string strReached =
        strprintf("ERROR: GetKernelStakeModifier() : reached best block %s at height %d from block %s\n",
                  pindexBest->GetBlockHash().ToString(), pindexBest->nHeight, pindexFrom->GetBlockHash().ToString());
    uint64_t nModifier = 0;
    int nHeight = 0;
    int64_t nTime = 0;
    struct Case {
        bool fPrint;
        int64_t nAdjustedTime;
        bool fLogged;
    };
    const Case cases[] = {
        {true, pindexBest->GetBlockTime(), true},    // asked to print
        {false, pindexBest->GetBlockTime(), false},  // quietly: normal while staking
        {false, pindexBest->GetBlockTime() + 7'200 - 761'920 - 1, true},  // the tip lies far ahead of the clock
        {false, pindexBest->GetBlockTime() + 7'200 - 761'920, false},
    };
    for (const Case& c : cases) {
        SetMockTime(c.nAdjustedTime);
        std::string log = Logged(
            [&] { EXPECT_FALSE(GetKernelStakeModifier(pindexFrom->GetBlockHash(), nModifier, nHeight, nTime, c.fPrint)); });
        EXPECT_EQ(log, c.fLogged ? strReached : "") << c.fPrint << " " << c.nAdjustedTime;
    }
    SetMockTime(pindexBest->GetBlockTime());
}

TEST_F(Kernel, RecordAndHash)
{
    // The record layout against a reference computed with python3 hashlib.
    const std::vector<unsigned char> vRef = KernelRecord(0x0123456789abcdefull, 1'400'000'000, 0x1234, 1'399'990'000, 1,
                                                        1'400'100'000);
    EXPECT_EQ(HexStr(vRef), "efcdab8967452301004e725334120000f026725301000000a0d47353");
    EXPECT_EQ(Hash(vRef.begin(), vRef.end()).GetHex(),
              "017d73d0ca45472120dff9c6533b92454a81d111827ab011f34ae66690ce0206");

    // The kernel hash is that record's hash over the real chain's values.
    uint64_t nModifier = 0;
    int nHeight = 0;
    int64_t nTime = 0;
    {
        LOCK(cs_main);
        ASSERT_TRUE(GetKernelStakeModifier(blockFrom.GetHash(), nModifier, nHeight, nTime, false));
    }
    for (uint32_t nTimeTx : {MinAgeTime(), MinAgeTime() + 12'345}) {
        const KernelResult r = Check(PosLimitBits(), nTimeTx);
        const std::vector<unsigned char> v =
            KernelRecord(nModifier, blockFrom.nTime, nTxPrevOffset, txStake.nTime, prevoutStake.n, nTimeTx);
        EXPECT_EQ(r.hash, Hash(v.begin(), v.end())) << nTimeTx;
        // Any other order of the times, or another offset, gives another hash.
        const std::vector<unsigned char> vSwapped =
            KernelRecord(nModifier, txStake.nTime, nTxPrevOffset, blockFrom.nTime, prevoutStake.n, nTimeTx);
        EXPECT_NE(r.hash, Hash(vSwapped.begin(), vSwapped.end()));
    }
}

TEST_F(Kernel, WeightedTarget)
{
    // Coin-day weight = value * (age - minimum age) / COIN / 86,400, and the
    // target is that times the target per coin-day.
    const uint32_t nTimeTx = MinAgeTime() + 50'000;
    const int64_t nWeightSeconds = static_cast<int64_t>(nTimeTx) - txStake.nTime - 7'200;
    const int64_t nCoinDayWeight =
        static_cast<int64_t>(static_cast<__int128>(STAKE_VALUE) * nWeightSeconds / COIN / 86'400);
    const KernelResult atLimit = Check(PosLimitBits(), nTimeTx);
    CBigNum bnLimit;
    bnLimit.SetCompact(PosLimitBits());
    EXPECT_EQ(atLimit.target, (CBigNum(nCoinDayWeight) * bnLimit).GetUint256());

    // The compact targets on either side of the one this hash needs:
    // ceil(hash / weight). Equal to the weighted target passes, below fails.
    const CBigNum bnHash(atLimit.hash);
    const CBigNum bnWeight(nCoinDayWeight);
    const CBigNum bnNeeded = (bnHash + bnWeight - 1) / bnWeight;
    unsigned int nBitsBelow = bnNeeded.GetCompact();
    CBigNum bnBelow;
    bnBelow.SetCompact(nBitsBelow);
    if (bnBelow == bnNeeded)
        nBitsBelow--;  // one mantissa step down
    // One mantissa step up; a full mantissa carries into the exponent.
    const unsigned int nBitsAbove =
        (nBitsBelow & 0x007fffff) == 0x007fffff ? (((nBitsBelow >> 24) + 1) << 24) | 0x008000 : nBitsBelow + 1;
    CBigNum bnAbove;
    bnAbove.SetCompact(nBitsAbove);
    bnBelow.SetCompact(nBitsBelow);
    ASSERT_LT(bnWeight * bnBelow, bnHash);
    ASSERT_GE(bnWeight * bnAbove, bnHash);

    const KernelResult pass = Check(nBitsAbove, nTimeTx);
    EXPECT_TRUE(pass.fPass);
    EXPECT_EQ(pass.hash, atLimit.hash);
    EXPECT_EQ(pass.target, (bnWeight * bnAbove).GetUint256());
    const KernelResult fail = Check(nBitsBelow, nTimeTx);
    EXPECT_FALSE(fail.fPass);
    EXPECT_EQ(fail.log, "");  // a miss is silent
}

TEST(KernelTarget, EqualPassesAboveFails)
{
    const CBigNum bnWeight(1'234'567);
    const CBigNum bnTarget = CBigNum(~uint256() >> 40);
    const CBigNum bnProduct = bnWeight * bnTarget;
    ASSERT_LT(bnProduct, CBigNum(1) << 256);
    struct Case {
        CBigNum bnHash;
        bool fPass;
    };
    const Case cases[] = {
        {bnProduct, true},
        {bnProduct - 1, true},
        {bnProduct + 1, false},
        {CBigNum(0), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KernelHashMeetsTarget(c.bnHash.GetUint256(), bnWeight, bnTarget), c.fPass) << c.bnHash.ToString(16);
    // A zero weight (a coin at exactly its minimum age) admits only a zero hash.
    EXPECT_FALSE(KernelHashMeetsTarget(uint256(1), CBigNum(0), bnTarget));
}

TEST_F(Kernel, TimeRules)
{
    // At exactly the minimum age the kernel is evaluated; a second earlier it
    // is refused before any hashing.
    const KernelResult atAge = Check(PosLimitBits(), MinAgeTime());
    EXPECT_EQ(atAge.log.find("min age violation"), std::string::npos) << atAge.log;
    EXPECT_NE(atAge.hash, uint256());
    const KernelResult early = Check(PosLimitBits(), MinAgeTime() - 1);
    EXPECT_FALSE(early.fPass);
    EXPECT_EQ(early.log, "ERROR: CheckStakeKernelHash() : min age violation\n");
    EXPECT_EQ(early.hash, uint256());

    // A coin stake older than the staked transaction.
    const KernelResult beforeTx = Check(PosLimitBits(), txStake.nTime - 1);
    EXPECT_FALSE(beforeTx.fPass);
    EXPECT_EQ(beforeTx.log, "ERROR: CheckStakeKernelHash() : nTime violation\n");
}

TEST_F(Kernel, PrintProofOfStake)
{
    // A passing second, found by scanning.
    uint32_t nTimeTx = MinAgeTime() + 86'400;
    while (!Check(PosLimitBits(), nTimeTx).fPass) nTimeTx++;
    uint64_t nModifier = 0;
    int nHeight = 0;
    int64_t nTime = 0;
    {
        LOCK(cs_main);
        ASSERT_TRUE(GetKernelStakeModifier(blockFrom.GetHash(), nModifier, nHeight, nTime, false));
    }
    const KernelResult r = Check(PosLimitBits(), nTimeTx, true);
    EXPECT_TRUE(r.fPass);
    const std::string strUsing = strprintf(
        "CheckStakeKernelHash() : using modifier 0x%016x at height=%d timestamp=%s for block from height=2 "
        "timestamp=%s\n",
        nModifier, nHeight, DateTimeStrFormat("%Y-%m-%d %H:%M:%S", nTime),
        DateTimeStrFormat("%Y-%m-%d %H:%M:%S", blockFrom.nTime));
    const std::string strCheck = strprintf(
        "CheckStakeKernelHash() : check modifier=0x%016x nTimeBlockFrom=%u nTxPrevOffset=%u nTimeTxPrev=%u "
        "nPrevout=1 nTimeTx=%u hashProof=%s\n",
        nModifier, blockFrom.nTime, nTxPrevOffset, txStake.nTime, nTimeTx, r.hash.ToString());
    EXPECT_EQ(r.log, strUsing + strCheck);

    // With -debug and no print request, a pass logs the "pass" form.
    DebugOn debug;
    const KernelResult d = Check(PosLimitBits(), nTimeTx, false);
    std::string strPass = strCheck;
    strPass.replace(strPass.find("check modifier"), 5, "pass");
    EXPECT_EQ(d.log, strUsing + strPass);
}

// ---------------------------------------------------------------------------
// Coin-stake checks

TEST_F(Kernel, ProofOfStakeBlock)
{
    FixtureStakeWallet wallet(fixture->KeyStore());
    wallet.AddCoin(prevoutStake);
    CBlock block;
    const uint32_t nTimeTip = fixture->Tip()->nTime;
    ASSERT_TRUE(fixture->MakeProofOfStakeBlock(wallet, nTimeTip + 2'000, 1'999, block));
    ASSERT_TRUE(block.IsProofOfStake());
    EXPECT_EQ(block.nBits, bnProofOfStakeLimit.GetCompact());
    EXPECT_TRUE(CheckCoinStakeTimestamp(block.nTime, block.vtx[1].nTime));

    // The coin stake passes, with the kernel hash of its own time.
    uint256 hashProofOfStake, targetProofOfStake;
    {
        LOCK(cs_main);
        EXPECT_TRUE(CheckProofOfStake(block.vtx[1], block.nBits, hashProofOfStake, targetProofOfStake));
    }
    EXPECT_EQ(block.vtx[1].nDoS, 0);
    const KernelResult r = Check(block.nBits, block.vtx[1].nTime);
    EXPECT_TRUE(r.fPass);
    EXPECT_EQ(hashProofOfStake, r.hash);
    EXPECT_EQ(targetProofOfStake, r.target);
    EXPECT_LE(hashProofOfStake, targetProofOfStake);

    // Indexed, it is a proof-of-stake entry whose proof is the kernel hash.
    CBlockIndex* pindex = fixture->ConnectProofOfStake(block);
    LOCK(cs_main);
    EXPECT_TRUE(pindex->IsProofOfStake());
    EXPECT_EQ(pindex->hashProof, hashProofOfStake);
    EXPECT_EQ(pindex->prevoutStake, prevoutStake);
    EXPECT_EQ(pindex->nStakeTime, block.vtx[1].nTime);
}

TEST_F(Kernel, CheckProofOfStakeFailures)
{
    FixtureStakeWallet wallet(fixture->KeyStore());
    wallet.AddCoin(prevoutStake);
    CBlock block;
    const uint32_t nTimeTip = fixture->Tip()->nTime;
    ASSERT_TRUE(fixture->MakeProofOfStakeBlock(wallet, nTimeTip + 4'000, 1'999, block));
    const CTransaction txGood = block.vtx[1];

    CTransaction txNotStake = txGood;
    txNotStake.vout[0].nValue = 1;  // no longer empty
    CTransaction txUnknown = txGood;
    txUnknown.vin[0].prevout.hash = uint256(12345);
    CTransaction txBadSig = txGood;
    txBadSig.vout[1].nValue += 1;  // changes the signed hash
    CTransaction txTooYoung = fixture->MakeSpend({prevoutStake}, MinAgeTime() - 1,
                                                 {CTxOut(0, CScript()), txGood.vout[1]});  // validly signed
    struct Case {
        const char* name;
        CTransaction tx;
        int nDoS;
        std::string strLog;
    };
    Case cases[] = {
        {"not a coin stake", txNotStake, 0,
         "ERROR: CheckProofOfStake() : called on non-coinstake " + txNotStake.GetHash().ToString() + "\n"},
        {"spent transaction unknown", txUnknown, 1, "ERROR: CheckProofOfStake() : INFO: read txPrev failed\n"},
        {"bad signature", txBadSig, 100,
         "ERROR: CheckProofOfStake() : VerifySignature failed on coinstake " + txBadSig.GetHash().ToString() + "\n"},
        {"kernel fails", txTooYoung, 1, "ERROR: CheckProofOfStake() : INFO: check kernel failed on coinstake "},
    };
    for (Case& c : cases) {
        uint256 hashProofOfStake, targetProofOfStake;
        std::string log = Logged([&] {
            LOCK(cs_main);
            EXPECT_FALSE(CheckProofOfStake(c.tx, block.nBits, hashProofOfStake, targetProofOfStake)) << c.name;
        });
        EXPECT_EQ(c.tx.nDoS, c.nDoS) << c.name;
        EXPECT_NE(log.find(c.strLog), std::string::npos) << c.name << ": " << log;
    }
    // The kernel failure says why, then names the coin stake.
    std::string log = Logged([&] {
        LOCK(cs_main);
        uint256 h, t;
        CheckProofOfStake(txTooYoung, block.nBits, h, t);
    });
    EXPECT_NE(log.find("ERROR: CheckStakeKernelHash() : min age violation\n"), std::string::npos) << log;
    EXPECT_NE(log.find(txTooYoung.GetHash().ToString() + ", hashProof="), std::string::npos) << log;
}

TEST(CoinStakeTimestamp, MustEqualBlockTime)
{
    EXPECT_TRUE(CheckCoinStakeTimestamp(1'500'000'000, 1'500'000'000));
    EXPECT_FALSE(CheckCoinStakeTimestamp(1'500'000'000, 1'500'000'001));
    EXPECT_FALSE(CheckCoinStakeTimestamp(1'500'000'001, 1'500'000'000));
}
