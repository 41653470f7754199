// Block templates from a real memory pool on a real chain: the settings, the
// coinbase of each kind, the order by priority and then by fee with its
// switch, pooled parents before their children, transactions from the
// future, the header time, a work template without a key; the work handed to
// outside miners: the extra nonce, the getwork buffers (against FIPS 180-4's
// vector and openssl), and the check of a solved block.
#include "wallet/miner.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/syncpoints.h"
#include "chain/targets.h"
#include "chain/txmempool.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/timedata.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include "common/files.h"
#include "common/hex.h"
#include "common/logcapture.h"
#include "common/process.h"
#include "common/tempdatadir.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

std::vector<uint256> Hashes(const CBlock& block)
{
    std::vector<uint256> v;
    for (const CTransaction& tx : block.vtx) v.push_back(tx.GetHash());
    return v;
}

unsigned int Size(const CTransaction& tx)
{
    return ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
}

class MinerTest : public WalletChainTest
{
protected:
    // A small key pool: every key written costs the wallet file a checkpoint.
    ScopedArg keypool{"-keypool", "1"};

    void TearDown() override
    {
        {
            LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
            Checkpoints::hashSyncCheckpoint = uint256();
        }
        chain.ForgetProcessedBlocks();
        WalletChainTest::TearDown();
    }

    std::unique_ptr<CBlock> Template(bool fProofOfStake, int64_t* pFees = nullptr)
    {
        CReserveKey reservekey(wallet.get());
        return std::unique_ptr<CBlock>(CreateNewBlock(reservekey, fProofOfStake, pFees));
    }

    CScript Elsewhere() { return ChainFixture::PayToKey(chain.NewKey()); }

    // A spend of output nOut of txPrev paying nValueOut elsewhere, whose
    // serialized size is exactly nSize: its comment is padded, and the input
    // signed again, until it fits.
    CTransaction SpendSized(const CTransaction& txPrev, unsigned int nOut, int64_t nValueOut, unsigned int nSize)
    {
        CTransaction tx;
        tx.nTime = chain.Tip()->nTime;
        tx.vin.push_back(CTxIn(COutPoint(txPrev.GetHash(), nOut)));
        tx.vout.push_back(CTxOut(nValueOut, Elsewhere()));
        for (int i = 0; i < 10; i++) {
            EXPECT_TRUE(SignSignature(chain.KeyStore(), txPrev, tx, 0, HASHTYPE_ALL));
            const int nMissing = static_cast<int>(nSize) - static_cast<int>(Size(tx));
            if (nMissing == 0) return tx;
            tx.strTxComment.resize(tx.strTxComment.size() + nMissing, 'c');
        }
        ADD_FAILURE() << "no comment gives the size " << nSize;
        return tx;
    }
};

} // namespace

TEST_F(MinerTest, SettingsAreHeldToTheirBounds)
{
    struct Case {
        const char* maxsize;
        const char* prioritysize;
        const char* minsize;
        const char* mintxfee;
        CBlockTemplateSettings expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {250'000, 27'000, 0, 1'000}},
        {"500", nullptr, nullptr, nullptr, {1'000, 1'000, 0, 1'000}},
        {"5000000", nullptr, nullptr, nullptr, {999'000, 27'000, 0, 1'000}},
        {"-1", nullptr, nullptr, nullptr, {999'000, 27'000, 0, 1'000}},
        {"1000", "0", "0", nullptr, {1'000, 0, 0, 1'000}},
        {"20000", "30000", "25000", "0.01", {20'000, 20'000, 20'000, 10'000}},
        {nullptr, "-1", "12345", "lots", {250'000, 250'000, 12'345, 1'000}},
    };
    for (const Case& c : cases) {
        std::optional<ScopedArg> maxsize, prioritysize, minsize, mintxfee;
        if (c.maxsize) maxsize.emplace("-blockmaxsize", c.maxsize);
        if (c.prioritysize) prioritysize.emplace("-blockprioritysize", c.prioritysize);
        if (c.minsize) minsize.emplace("-blockminsize", c.minsize);
        if (c.mintxfee) mintxfee.emplace("-mintxfee", c.mintxfee);
        const CBlockTemplateSettings s = ReadBlockTemplateSettings();
        const std::string name = std::string(c.maxsize ? c.maxsize : "-") + " " +
                                 (c.prioritysize ? c.prioritysize : "-") + " " + (c.minsize ? c.minsize : "-");
        EXPECT_EQ(s.nBlockMaxSize, c.expected.nBlockMaxSize) << name;
        EXPECT_EQ(s.nBlockPrioritySize, c.expected.nBlockPrioritySize) << name;
        EXPECT_EQ(s.nBlockMinSize, c.expected.nBlockMinSize) << name;
        EXPECT_EQ(s.nMinTxFee, c.expected.nMinTxFee) << name;
    }
}

TEST_F(MinerTest, EmptyPoolGivesTheCoinbaseOfEachKind)
{
    AddBlock();
    const CBlockIndex* pindexTip = chain.Tip();
    const int nHeight = pindexTip->nHeight + 1;

    nLastTemplateTxCount = 7;
    nLastTemplateSize = 7;
    const std::unique_ptr<CBlock> pos = Template(true);
    ASSERT_TRUE(pos);
    EXPECT_EQ(nLastTemplateTxCount, 0u);
    EXPECT_EQ(nLastTemplateSize, 1'000u);
    ASSERT_EQ(pos->vtx.size(), 1u);
    const CTransaction& coinstakeBase = pos->vtx[0];
    EXPECT_TRUE(coinstakeBase.IsCoinBase());
    ASSERT_EQ(coinstakeBase.vout.size(), 1u);
    EXPECT_TRUE(coinstakeBase.vout[0].IsEmpty());
    // The height pushed, then the (empty) flags.
    EXPECT_EQ(coinstakeBase.vin[0].scriptSig, CScript() << static_cast<int64_t>(nHeight));
    EXPECT_EQ(pos->nVersion, 4);
    EXPECT_EQ(pos->hashPrevBlock, pindexTip->GetBlockHash());
    EXPECT_EQ(pos->hashMerkleRoot, uint256());
    EXPECT_EQ(pos->nNonce, 0u);
    {
        LOCK(cs_main);
        EXPECT_EQ(pos->nBits, GetNextTargetRequired(pindexTip, true));
    }

    int64_t nFees = -1;
    CReserveKey reservekey(wallet.get());
    const std::unique_ptr<CBlock> pow(CreateNewBlock(reservekey, false, &nFees));
    ASSERT_TRUE(pow);
    EXPECT_EQ(nFees, 0);
    ASSERT_EQ(pow->vtx.size(), 1u);
    // Pays the subsidy to the reserved key's id; the input script waits for
    // the extra nonce.
    CPubKey pubkey;
    ASSERT_TRUE(reservekey.GetReservedKey(pubkey));
    CScript scriptPay;
    scriptPay.SetDestination(pubkey.GetID());
    EXPECT_EQ(pow->vtx[0].vout[0].scriptPubKey, scriptPay);
    EXPECT_EQ(pow->vtx[0].vout[0].nValue, GetProofOfWorkReward(0));
    EXPECT_TRUE(pow->vtx[0].vin[0].scriptSig.empty());
    LOCK(cs_main);
    EXPECT_EQ(pow->nBits, GetNextTargetRequired(pindexTip, false));
}

TEST_F(MinerTest, PriorityOrderThenFeeOrder)
{
    // Priority = value x depth / size. At depth 1 and 300 bytes, 172.8 coins
    // give exactly 576,000; one unit less gives just below it.
    constexpr unsigned int SIZE = 300;
    const CTransaction txFund = Fund({CTxOut(172'800'000, Elsewhere()), CTxOut(172'799'999, Elsewhere()),
                                      CTxOut(50 * COIN, Elsewhere()), CTxOut(10 * COIN, Elsewhere())});
    // Fees of 1,000, 5,000 and 20,000 units: P lowest, R highest per kilobyte.
    const CTransaction txP = SpendSized(txFund, 0, 172'800'000 - 1'000, SIZE);
    const CTransaction txBelow = SpendSized(txFund, 1, 172'799'999 - 1'000, SIZE);
    const CTransaction txQ = SpendSized(txFund, 2, 50 * COIN - 5'000, SIZE);
    const CTransaction txR = SpendSized(txFund, 3, 10 * COIN - 20'000, SIZE);
    ASSERT_EQ(Size(txP), SIZE);
    ASSERT_EQ(Size(txBelow), SIZE);

    struct Case {
        const char* name;
        CTransaction txFirst;
        const char* prioritysize;
        std::vector<CTransaction> vOrder;
    };
    const Case cases[] = {
        // 576,000 keeps the priority order; Q, below it, switches to fee order.
        {"exactly 576,000", txP, nullptr, {txP, txQ, txR}},
        // Just below: the switch comes with the first transaction.
        {"just below", txBelow, nullptr, {txBelow, txR, txQ}},
        // No priority area: fee order from the start.
        {"priority size 0", txP, "0", {txR, txQ, txP}},
    };
    for (const Case& c : cases) {
        mempool.clear();
        ASSERT_TRUE(Pool(c.txFirst) && Pool(txQ) && Pool(txR)) << c.name;
        std::optional<ScopedArg> prioritysize;
        if (c.prioritysize) prioritysize.emplace("-blockprioritysize", c.prioritysize);
        int64_t nFees = 0;
        const std::unique_ptr<CBlock> pblock = Template(false, &nFees);
        ASSERT_TRUE(pblock) << c.name;
        std::vector<uint256> vExpected{pblock->vtx[0].GetHash()};
        for (const CTransaction& tx : c.vOrder) vExpected.push_back(tx.GetHash());
        EXPECT_EQ(Hashes(*pblock), vExpected) << c.name;
        // The coinbase claims the subsidy and the fees.
        EXPECT_EQ(nFees, 26'000) << c.name;
        EXPECT_EQ(pblock->vtx[0].vout[0].nValue, GetProofOfWorkReward(26'000)) << c.name;
        EXPECT_EQ(nLastTemplateTxCount, 3u) << c.name;
        EXPECT_EQ(nLastTemplateSize, 1'000u + 3 * SIZE) << c.name;
    }
}

TEST_F(MinerTest, FreeTransactionsOnlyFillTheMinimumSize)
{
    // 1,000 units of fee on 2,000 bytes: 500 per kilobyte, below the 1,000 of
    // -mintxfee, though enough for the transaction itself.
    const CTransaction txFund = Fund({CTxOut(20 * COIN, Elsewhere())});
    const CTransaction txFree = SpendSized(txFund, 0, 20 * COIN - 1'000, 2'000);
    ASSERT_TRUE(Pool(txFree));

    struct Case {
        const char* minsize;
        const char* mintxfee;
        bool fIn;
    };
    const Case cases[] = {
        {"0", nullptr, false},
        {"3000", nullptr, false},  // 1,000 + 2,000 reaches it
        {"3001", nullptr, true},
        {"0", "0.0005", true},     // 500 per kilobyte is no longer free
        {"0", "0.000501", false},
    };
    for (const Case& c : cases) {
        ScopedArg prioritysize("-blockprioritysize", "0");
        ScopedArg minsize("-blockminsize", c.minsize);
        std::optional<ScopedArg> mintxfee;
        if (c.mintxfee) mintxfee.emplace("-mintxfee", c.mintxfee);
        EXPECT_EQ(Template(false)->vtx.size(), c.fIn ? 2u : 1u) << c.minsize << " " << (c.mintxfee ? c.mintxfee : "");
    }
    // In priority order the minimum size does not apply.
    EXPECT_EQ(Template(false)->vtx.size(), 2u);
}

TEST_F(MinerTest, PooledChildrenFollowTheirParents)
{
    const CTransaction txFund = Fund({CTxOut(30 * COIN, Elsewhere()), CTxOut(10 * COIN, Elsewhere())});
    // A chain of three in the pool, and beside it W. By fee per kilobyte
    // (fees of 100,000, 50,000, 40,000 and 20,000 units at sizes within a few
    // bytes) X, Y, Z, W; by priority X first.
    const CTransaction txX = Spend(txFund, 0, {CTxOut(30 * COIN - 100'000, Elsewhere())});
    const CTransaction txY = Spend(txX, 0, {CTxOut(30 * COIN - 150'000, Elsewhere())});
    const CTransaction txZ = Spend(txY, 0, {CTxOut(30 * COIN - 190'000, Elsewhere())});
    const CTransaction txW = Spend(txFund, 1, {CTxOut(10 * COIN - 20'000, Elsewhere())});
    ASSERT_TRUE(Pool(txX) && Pool(txY) && Pool(txZ) && Pool(txW));

    for (const char* prioritysize : {"27000", "0"}) {
        ScopedArg arg("-blockprioritysize", prioritysize);
        const std::unique_ptr<CBlock> pblock = Template(false);
        ASSERT_TRUE(pblock);
        // Each child enters once its parent is in, and then by its fee
        // (counting what it spends from the pooled parent) before W.
        EXPECT_EQ(Hashes(*pblock), (std::vector<uint256>{pblock->vtx[0].GetHash(), txX.GetHash(), txY.GetHash(),
                                                         txZ.GetHash(), txW.GetHash()}))
            << prioritysize;
    }
}

TEST_F(MinerTest, PooledTransactionWithAVanishedInputIsLeftOut)
{
    const CTransaction txFund = Fund({CTxOut(20 * COIN, Elsewhere()), CTxOut(20 * COIN, Elsewhere())});
    const CTransaction txP1 = Spend(txFund, 0, {CTxOut(20 * COIN - 10'000, Elsewhere())});
    const CTransaction txP2 = Spend(txFund, 1, {CTxOut(20 * COIN - 10'000, Elsewhere())});
    // A child of both, waiting for P1 when its input from P2 turns out to be missing.
    CTransaction txChild;
    txChild.nTime = chain.Tip()->nTime;
    txChild.vin = {CTxIn(COutPoint(txP1.GetHash(), 0)), CTxIn(COutPoint(txP2.GetHash(), 0))};
    txChild.vout = {CTxOut(40 * COIN - 40'000, Elsewhere())};
    ASSERT_TRUE(SignSignature(chain.KeyStore(), txP1, txChild, 0, HASHTYPE_ALL));
    ASSERT_TRUE(SignSignature(chain.KeyStore(), txP2, txChild, 1, HASHTYPE_ALL));
    ASSERT_TRUE(Pool(txP1) && Pool(txP2) && Pool(txChild));
    // The pool loses P2 but keeps its child: the pool is inconsistent.
    mempool.remove(txP2);

    std::unique_ptr<CBlock> pblock;
    const std::string log = Logged([&] { pblock = Template(false); });
    ASSERT_TRUE(pblock);
    EXPECT_TRUE(Contains(log, "ERROR: mempool transaction missing input\n")) << log;
    EXPECT_EQ(Hashes(*pblock), (std::vector<uint256>{pblock->vtx[0].GetHash(), txP1.GetHash()}));
}

TEST_F(MinerTest, TransactionsFromTheFutureAreLeftOut)
{
    const CTransaction txFund = Fund({CTxOut(20 * COIN, Elsewhere()), CTxOut(20 * COIN, Elsewhere())});
    const CTransaction txNow = Spend(txFund, 0, {CTxOut(20 * COIN - 10'000, Elsewhere())});
    CTransaction txLater;
    txLater.nTime = static_cast<uint32_t>(GetAdjustedTime() + 1);
    txLater.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 1)));
    txLater.vout.push_back(CTxOut(20 * COIN - 10'000, Elsewhere()));
    ASSERT_TRUE(SignSignature(chain.KeyStore(), txFund, txLater, 0, HASHTYPE_ALL));
    ASSERT_TRUE(Pool(txNow) && Pool(txLater));

    for (bool fProofOfStake : {false, true}) {
        const std::unique_ptr<CBlock> pblock = Template(fProofOfStake);
        ASSERT_TRUE(pblock);
        EXPECT_EQ(Hashes(*pblock), (std::vector<uint256>{pblock->vtx[0].GetHash(), txNow.GetHash()}))
            << fProofOfStake;
    }
    // Its second comes.
    SetMockTime(txLater.nTime);
    EXPECT_EQ(Template(true)->vtx.size(), 3u);
}

TEST_F(MinerTest, HeaderTimeAfterTheMedianAndWithinTheDrift)
{
    for (int i = 0; i < 11; i++) AddBlock();
    int64_t nMedian = 0;
    {
        LOCK(cs_main);
        nMedian = chain.Tip()->GetMedianTimePast();
    }
    // A clock behind the chain: the median time past + 1.
    SetMockTime(nMedian - 1'000);
    EXPECT_EQ(Template(true)->nTime, nMedian + 1);
    EXPECT_EQ(Template(false)->nTime, nMedian + 1);

    // A tip far ahead of the median: no earlier than 7,200 s before it.
    const CBlock block = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 8 * 60 * 60, Elsewhere());
    ConnectAndSync(block);
    SetMockTime(block.nTime - 10'000);
    EXPECT_EQ(Template(true)->nTime, block.nTime - 7'200);
    // A clock ahead: its time (the coinbase carries it, and work templates
    // take the adjusted time).
    SetMockTime(block.nTime + 50);
    EXPECT_EQ(Template(true)->nTime, block.nTime + 50);
    EXPECT_EQ(Template(false)->nTime, block.nTime + 50);
}

TEST_F(MinerTest, LockedWalletWithoutKeysGivesNoWorkTemplate)
{
    ScopedArg noKeypool("-keypool", "0");
    SetPassphraseClockForTests([] { return int64_t{0}; });
    ASSERT_TRUE(wallet->EncryptWallet("secret"));
    SetPassphraseClockForTests(nullptr);
    ASSERT_TRUE(wallet->IsLocked());
    {
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->setKeyPool.empty());
        ASSERT_FALSE(wallet->vchDefaultKey.IsValid());
    }
    EXPECT_EQ(Template(false), nullptr);
    // A proof-of-stake template needs no key.
    EXPECT_NE(Template(true), nullptr);
}

TEST_F(MinerTest, ExtraNonceCountsPerTip)
{
    LOCK(cs_main);
    unsigned int nExtraNonce = 0;
    const std::unique_ptr<CBlock> pblock = Template(false);
    const int64_t nHeight = chain.Tip()->nHeight + 1;
    for (unsigned int nExpected : {1u, 2u}) {
        IncrementExtraNonce(pblock.get(), chain.Tip(), nExtraNonce);
        EXPECT_EQ(nExtraNonce, nExpected);
        EXPECT_EQ(pblock->vtx[0].vin[0].scriptSig, CScript() << nHeight << CBigNum(nExpected));
        EXPECT_EQ(pblock->hashMerkleRoot, pblock->BuildMerkleTree());
    }
    // A new tip: the counter starts again.
    AddBlock();
    const std::unique_ptr<CBlock> pnext = Template(false);
    IncrementExtraNonce(pnext.get(), chain.Tip(), nExtraNonce);
    EXPECT_EQ(nExtraNonce, 1u);
    EXPECT_EQ(pnext->vtx[0].vin[0].scriptSig, CScript() << (nHeight + 1) << CBigNum(1u));
}

namespace {

// The bytes of a 32-bit word of a buffer, in memory order.
std::string WordBytes(const unsigned char* p, int nWord)
{
    return Hex(std::vector<unsigned char>(p + 4 * nWord, p + 4 * nWord + 4));
}

// SHA-256 of the bytes through OpenSSL's EVP interface.
std::string EvpSha256(const std::vector<unsigned char>& v)
{
    unsigned char digest[32];
    unsigned int nLen = 0;
    EXPECT_EQ(EVP_Digest(v.data(), v.size(), digest, &nLen, EVP_sha256(), nullptr), 1);
    return Hex(std::vector<unsigned char>(digest, digest + 32));
}

// The digest a getwork miner obtains: the midstate, then a compression of
// the data's second half, each state word written big-endian.
std::string FinishFromMidstate(const unsigned char* pmidstate, const unsigned char* pdata)
{
    uint32_t midstate[8], state[8];
    std::memcpy(midstate, pmidstate, 32);
    SHA256Transform(state, pdata + 64, midstate);
    std::vector<unsigned char> digest;
    for (uint32_t w : state)
        for (int shift = 24; shift >= 0; shift -= 8) digest.push_back(static_cast<unsigned char>(w >> shift));
    return Hex(digest);
}

std::vector<unsigned char> HeaderBytes(const CBlock& block)
{
    CDataStream ss(SER_GETHASH, PROTOCOL_VERSION);
    ss << block;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

} // namespace

TEST(GetworkBuffers, PaddingAndByteOrderOfAnEmptyHeader)
{
    CBlock block;
    block.nVersion = 0;
    unsigned char midstate[32], data[128], hash1[64];
    std::memset(data, 0xee, sizeof(data));
    std::memset(hash1, 0xee, sizeof(hash1));
    FormatHashBuffers(&block, midstate, data, hash1);

    EXPECT_EQ(WordBytes(data, 20), "00000080");
    EXPECT_EQ(WordBytes(data, 31), "80020000");
    for (int i : {0, 19, 21, 30}) EXPECT_EQ(WordBytes(data, i), "00000000") << i;
    EXPECT_EQ(WordBytes(hash1, 8), "00000080");
    EXPECT_EQ(WordBytes(hash1, 15), "00010000");
    for (int i : {0, 7, 9, 14}) EXPECT_EQ(WordBytes(hash1, i), "00000000") << i;
}

TEST(GetworkBuffers, CompressionMeetsTheStandardVector)
{
    // "abc" padded to one block (FIPS 180-4's first example), handed over as
    // byte-reversed words like the getwork data.
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;
    unsigned char swapped[64];
    for (int i = 0; i < 64; i++) swapped[i] = block[(i & ~3) + 3 - (i & 3)];
    const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    uint32_t state[8];
    SHA256Transform(state, swapped, init);
    const uint32_t expected[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223,
                                  0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    for (int i = 0; i < 8; i++) EXPECT_EQ(state[i], expected[i]) << i;
}

TEST(GetworkBuffers, MidstateFinishesTheHeaderHash)
{
    std::mt19937 rng(21);
    auto randomHash = [&] {
        uint256 h;
        for (unsigned char* p = h.begin(); p != h.end(); ++p) *p = static_cast<unsigned char>(rng());
        return h;
    };
    const TempDir dir("zelvo-getwork");
    for (int i = 0; i < 300; i++) {
        CBlock block;
        block.nVersion = static_cast<int32_t>(rng());
        block.hashPrevBlock = randomHash();
        block.hashMerkleRoot = randomHash();
        block.nTime = rng();
        block.nBits = rng();
        block.nNonce = rng();
        unsigned char midstate[32], data[128], hash1[64];
        FormatHashBuffers(&block, midstate, data, hash1);
        const std::vector<unsigned char> header = HeaderBytes(block);
        ASSERT_EQ(header.size(), 80u);

        // The data holds the header as byte-reversed words.
        for (int b = 0; b < 80; b++) ASSERT_EQ(data[b], header[(b & ~3) + 3 - (b & 3)]) << i << " " << b;
        const std::string digest = FinishFromMidstate(midstate, data);
        EXPECT_EQ(digest, EvpSha256(header)) << i;
        // A few through the openssl program.
        if (i < 5) {
            const boost::filesystem::path path = dir.Path() / "header";
            WriteFile(path, std::string(header.begin(), header.end()));
            std::string out;
            ASSERT_TRUE(RunAndRead("openssl dgst -sha256 -r " + path.string(), out));
            EXPECT_EQ(out.substr(0, 64), digest) << i;
        }
    }
}

TEST_F(MinerTest, SolvedWorkIsCheckedAndItsKeyKept)
{
    {
        LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = chain.Genesis()->GetBlockHash();
    }
    AddBlock();

    // A template solved, with what CheckWork says and whether the key stays
    // out of the pool.
    struct Outcome {
        bool fOk;
        std::string log;
        bool fKeyKept;
    };
    auto solve = [&](const std::function<void(CBlock&)>& change, bool fMine, const std::function<void()>& before) {
        CReserveKey reservekey(wallet.get());
        std::unique_ptr<CBlock> pblock(CreateNewBlock(reservekey, false));
        EXPECT_TRUE(pblock);
        CPubKey pubkey;
        EXPECT_TRUE(reservekey.GetReservedKey(pubkey));
        unsigned int nExtraNonce = 0;
        {
            LOCK(cs_main);
            IncrementExtraNonce(pblock.get(), chain.Tip(), nExtraNonce);
        }
        change(*pblock);
        if (fMine) ChainFixture::Mine(*pblock);
        before();
        Outcome o{false, "", false};
        o.log = Logged([&] { o.fOk = CheckWork(pblock.get(), *wallet, reservekey); });
        reservekey.ReturnKey();
        std::set<CKeyID> setPool;
        wallet->GetAllReserveKeyHashes(setPool);
        o.fKeyKept = setPool.count(pubkey.GetID()) == 0;
        if (o.fOk) {
            LOCK2(cs_main, wallet->cs_wallet);
            EXPECT_EQ(hashBestChain, pblock->GetHash());
            EXPECT_EQ(wallet->mapRequestCount.at(pblock->GetHash()), 0);
        }
        return o;
    };
    auto nothing = [](CBlock&) {};
    auto none = [] {};

    // Unsolved: the hash misses the target.
    const Outcome unsolved = solve(
        [](CBlock& b) {
            CBigNum bnTarget;
            bnTarget.SetCompact(b.nBits);
            while (b.GetHash() <= bnTarget.GetUint256()) b.nNonce++;
        },
        false, none);
    EXPECT_FALSE(unsolved.fOk);
    EXPECT_TRUE(Contains(unsolved.log, "ERROR: CheckWork() : proof-of-work not meeting target\n")) << unsolved.log;
    EXPECT_FALSE(unsolved.fKeyKept);

    // A coin stake makes it a proof-of-stake block.
    CTransaction txStake;
    txStake.vin.push_back(CTxIn(COutPoint(uint256(1), 0)));
    txStake.vout.resize(2);
    txStake.vout[0].SetEmpty();
    const Outcome stakeBlock = solve([&](CBlock& b) { b.vtx.insert(b.vtx.begin() + 1, txStake); }, false, none);
    EXPECT_FALSE(stakeBlock.fOk);
    EXPECT_TRUE(Contains(stakeBlock.log, "is not a proof-of-work block\n")) << stakeBlock.log;
    EXPECT_FALSE(stakeBlock.fKeyKept);

    // Another block arrived meanwhile.
    const Outcome stale = solve(nothing, true, [&] { AddBlock(); });
    EXPECT_FALSE(stale.fOk);
    EXPECT_TRUE(Contains(stale.log, "ERROR: CheckWork() : generated block is stale\n")) << stale.log;
    EXPECT_FALSE(stale.fKeyKept);

    // Refused by the chain (a time beyond the drift): the key is used up all the same.
    const Outcome refused = solve(
        [](CBlock& b) { b.nTime = static_cast<uint32_t>(GetAdjustedTime() + 3 * 60 * 60); }, true, none);
    EXPECT_FALSE(refused.fOk);
    EXPECT_TRUE(Contains(refused.log, "ERROR: CheckWork() : ProcessBlock, block not accepted\n")) << refused.log;
    EXPECT_TRUE(refused.fKeyKept);

    const int nHeight = chain.Tip()->nHeight;
    const Outcome accepted = solve(nothing, true, none);
    EXPECT_TRUE(accepted.fOk) << accepted.log;
    EXPECT_TRUE(Contains(accepted.log, "CheckWork() : new proof-of-work block found  \n  proof hash: ")) << accepted.log;
    EXPECT_TRUE(Contains(accepted.log, "generated 50.00\n")) << accepted.log;
    EXPECT_TRUE(accepted.fKeyKept);
    LOCK(cs_main);
    EXPECT_EQ(nBestHeight, nHeight + 1);
}
