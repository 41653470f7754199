// Block index entries: block and chain trust, median time past, the lookup by
// height across a change of the main chain, and block locators.
#include "chain/blockindex.h"

#include "chain/chainparams.h"
#include "common/chain/blockindex_fixture.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The heights of the locator's hashes, looked up in mapBlockIndex (-1 for a
// hash that is not indexed).
std::vector<int> LocatorHeights(const CBlockLocator& locator)
{
    LOCK(cs_main);
    std::vector<int> heights;
    for (const uint256& hash : locator.vHave) {
        BlockMap::const_iterator mi = mapBlockIndex.find(hash);
        heights.push_back(mi == mapBlockIndex.end() ? -1 : mi->second->nHeight);
    }
    return heights;
}

} // namespace

// Expected values: 2^256 // (target + 1), computed independently with python3.
TEST(BlockIndex, BlockTrust)
{
    struct Case {
        uint32_t nBits;
        const char* trust;
    };
    const Case cases[] = {
        {0x00000000, "0"},         // zero target
        {0x00123456, "0"},         // size 0 decodes to zero
        {0x01003456, "0"},         // size 1 keeps only a zero byte
        {0x01810000, "0"},         // -1
        {0x04923456, "0"},         // negative
        {0x1e0fffff, "100001"},    // main proof-of-work limit: 1048577
        {0x1f00ffff, "10001"},     // test proof-of-work limit: 65537
        {0x1d00ffff, "100010001"},
        {0x1b0fffff, "100001000010"},
        {0x01010000, "8000000000000000000000000000000000000000000000000000000000000000"},  // target 1
        {0x207fffff, "2"},
    };
    for (const Case& c : cases) {
        CBlockIndex entry;
        entry.nBits = c.nBits;
        EXPECT_EQ(entry.GetBlockTrust(), uint256(c.trust)) << std::hex << c.nBits;
    }
    EXPECT_EQ(uint256(std::string("100001")).GetLow64(), 1048577u);
    EXPECT_EQ(uint256(std::string("10001")).GetLow64(), 65537u);
}

// Chain trust as the entries are added (as AddToBlockIndex and the loader sum
// it), past 64 bits; sums computed with python3.
TEST(BlockIndex, ChainTrustAccumulates)
{
    TestChain chain;
    const uint32_t bits[] = {0x1e0fffff, 0x1c00ffff, 0x1b0fffff, 0x03000001, 0x1e0fffff};
    const char* sums[] = {
        "100001",
        "10001100101",
        "110002100111",
        "8000000000000000000000000000000000000000000000000000110002100111",
        "8000000000000000000000000000000000000000000000000000110002200112",
    };
    CBlockIndex* pindex = nullptr;
    for (size_t i = 0; i < std::size(bits); i++) {
        pindex = chain.Add(pindex, 1000 + i, bits[i]);
        EXPECT_EQ(pindex->nChainTrust, uint256(sums[i])) << i;
        EXPECT_EQ(pindex->nChainTrust - (pindex->pprev ? pindex->pprev->nChainTrust : uint256()), pindex->GetBlockTrust());
    }
}

TEST(BlockIndex, MedianTimePast)
{
    struct Case {
        std::vector<uint32_t> times;  // from the genesis block up to the entry asked
        int64_t median;
    };
    const Case cases[] = {
        {{5000}, 5000},                                          // genesis: its own time
        {{5000, 4000}, 5000},                                    // two: the later one
        {{5000, 7000}, 7000},
        {{10, 40, 20, 30}, 30},                                  // even count: the upper middle
        {{9, 1, 8, 2, 7, 3, 6, 4, 5, 11, 10}, 6},                // eleven, unsorted
        // Only the last eleven count: the four leading huge times are ignored.
        {{4000000000u, 4000000000u, 4000000000u, 4000000000u, 9, 1, 8, 2, 7, 3, 6, 4, 5, 11, 10}, 6},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}, 15},
        {{4294967295u, 4294967295u, 1}, 4294967295},             // times are unsigned 32-bit
    };
    for (const Case& c : cases) {
        TestChain chain;
        CBlockIndex* pindex = nullptr;
        for (uint32_t t : c.times)
            pindex = chain.Add(pindex, t);
        EXPECT_EQ(pindex->GetMedianTimePast(), c.median) << c.times.size() << " blocks";
    }
}

TEST(BlockIndex, FindBlockByHeightFollowsTheMainChain)
{
    TestChain chain;
    CBlockIndex* pgenesis = chain.Add(nullptr, 1000);
    std::vector<CBlockIndex*> main = {pgenesis};
    for (int h = 1; h <= 100; h++)
        main.push_back(chain.Add(main.back(), 1000 + 60 * h));
    chain.SetTip(main.back());

    LOCK(cs_main);
    EXPECT_EQ(FindBlockByHeight(100), pindexBest);
    EXPECT_EQ(FindBlockByHeight(0), pindexGenesisBlock);
    // Every height, in an order that exercises both ends and the cache.
    for (int h : {50, 49, 51, 1, 99, 25, 75, 74, 76, 0, 100, 37, 38, 63})
        EXPECT_EQ(FindBlockByHeight(h), main[h]) << h;
    for (int h = 100; h >= 0; h--)
        EXPECT_EQ(FindBlockByHeight(h), main[h]) << h;
    // Outside the chain: nothing, and the cache stays usable.
    for (int h : {-1, 101, 1000000})
        EXPECT_EQ(FindBlockByHeight(h), nullptr) << h;
    EXPECT_EQ(FindBlockByHeight(42), main[42]);

    // A branch forking at height 60 becomes the main chain.
    std::vector<CBlockIndex*> branch(main.begin(), main.begin() + 61);
    for (int h = 61; h <= 110; h++)
        branch.push_back(chain.Add(branch.back(), 1000 + 60 * h + 7));

    // Leave the cache on the abandoned branch (at 90) while the links change,
    // and let the best-chain code reset it; both lookups must follow the new links.
    for (bool fResetCache : {false, true}) {
        chain.SetTip(main.back());
        EXPECT_EQ(FindBlockByHeight(90), main[90]);
        chain.SetTip(branch.back(), fResetCache);
        for (int h : {95, 89, 90, 61, 60, 110, 59, 105})
            EXPECT_EQ(FindBlockByHeight(h), branch[h]) << h << (fResetCache ? " reset" : " stale");
        EXPECT_EQ(FindBlockByHeight(111), nullptr);
    }
}

TEST(BlockIndex, FindBlockByHeightWithoutChain)
{
    LOCK(cs_main);
    ASSERT_EQ(pindexBest, nullptr);
    EXPECT_EQ(FindBlockByHeight(0), nullptr);
}

TEST(BlockIndex, LocatorHeights)
{
    TestChain chain;
    CBlockIndex* pgenesis = chain.Add(nullptr, 1000);
    std::vector<CBlockIndex*> entries = {pgenesis};
    for (int h = 1; h <= 1000; h++)
        entries.push_back(chain.Add(entries.back(), 1000 + h));
    chain.SetTip(entries.back());

    struct Case {
        int nHeight;  // -1: a null entry
        std::vector<int> heights;
    };
    const Case cases[] = {
        {-1, {0}},
        {0, {0, 0}},  // the genesis hash twice
        {5, {5, 4, 3, 2, 1, 0, 0}},
        {10, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}},
        {100, {100, 99, 98, 97, 96, 95, 94, 93, 92, 91, 90, 89, 87, 83, 75, 59, 27, 0}},
        {1000, {1000, 999, 998, 997, 996, 995, 994, 993, 992, 991, 990, 989, 987, 983, 975, 959, 927, 863, 735, 479, 0}},
    };
    for (const Case& c : cases) {
        LOCK(cs_main);
        CBlockLocator locator(c.nHeight < 0 ? nullptr : entries[c.nHeight]);
        EXPECT_EQ(LocatorHeights(locator), c.heights) << c.nHeight;
        EXPECT_EQ(locator.vHave.back(), Params().HashGenesisBlock());
    }
}

TEST(BlockIndex, LocatorFindsFirstMainChainBlock)
{
    TestChain chain;
    CBlockIndex* pgenesis = chain.Add(nullptr, 1000);
    CBlockIndex* pfork = chain.Extend(pgenesis, 20, 60);
    CBlockIndex* pmain = chain.Extend(pfork, 10, 60);
    CBlockIndex* pside = chain.Extend(pfork, 5, 61);
    chain.SetTip(pmain);

    LOCK(cs_main);
    const uint256 hashUnknown = TestChain::MadeUpHash(999999);
    // A peer on the side branch: its locator leads back to the fork.
    EXPECT_EQ(CBlockLocator(pside).GetBlockIndex(), pfork);
    EXPECT_EQ(CBlockLocator(pmain).GetBlockIndex(), pmain);
    EXPECT_EQ(CBlockLocator(std::vector<uint256>{hashUnknown, pside->GetBlockHash(), pmain->pprev->GetBlockHash(),
                                                 pfork->GetBlockHash()})
                  .GetBlockIndex(),
              pmain->pprev);
    // Nothing usable: the genesis entry.
    EXPECT_EQ(CBlockLocator(std::vector<uint256>{hashUnknown, pside->GetBlockHash()}).GetBlockIndex(), pgenesis);
    EXPECT_EQ(CBlockLocator().GetBlockIndex(), pgenesis);
}

TEST(BlockIndex, LocatorSerialization)
{
    const uint256 a("0x0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    const uint256 b("0xff");
    const CBlockLocator locator(std::vector<uint256>{a, b});
    const std::string hashes = "02" + HexStr(a.begin(), a.end()) + HexStr(b.begin(), b.end());

    CDataStream net(SER_NETWORK, PROTOCOL_VERSION);
    net << locator;
    EXPECT_EQ(HexStr(net.begin(), net.end()), "69ea0000" + hashes);  // 60009, little-endian

    CDataStream disk(SER_DISK, CLIENT_VERSION);
    disk << locator;
    EXPECT_EQ(HexStr(disk.begin(), disk.end()), "38b80f00" + hashes);  // 1030200

    CDataStream hashing(SER_GETHASH, 0);
    hashing << locator;
    EXPECT_EQ(HexStr(hashing.begin(), hashing.end()), hashes);

    // The version read back is discarded, whatever it was.
    CDataStream other(ParseHex("15cd5b07" + hashes), SER_NETWORK, PROTOCOL_VERSION);
    CBlockLocator read;
    other >> read;
    EXPECT_EQ(read.vHave, locator.vHave);
    EXPECT_TRUE(other.empty());
}

TEST(BlockIndex, IsSuperMajority)
{
    TestChain chain;
    // Versions from the genesis block up: 1 1 2 3 2 1 4 4
    const int versions[] = {1, 1, 2, 3, 2, 1, 4, 4};
    CBlockIndex* pindex = nullptr;
    for (int v : versions)
        pindex = chain.Add(pindex, 1000, TestChain::MAIN_POW_LIMIT_BITS, false, v);

    struct Case {
        int minVersion;
        unsigned int nRequired, nToCheck;
        bool result;
    };
    const Case cases[] = {
        {4, 2, 2, true},     // the last two are version 4
        {4, 3, 8, false},    // only two of all eight
        {2, 4, 4, false},    // 4 4 1 2: three
        {2, 4, 5, true},     // 4 4 1 2 3
        {2, 5, 100, true},   // five in the whole chain
        {2, 6, 100, false},  // the chain ends first
        {1, 0, 0, true},
        {5, 1, 8, false},
    };
    LOCK(cs_main);
    for (const Case& c : cases)
        EXPECT_EQ(CBlockIndex::IsSuperMajority(c.minVersion, pindex, c.nRequired, c.nToCheck), c.result)
            << c.minVersion << " " << c.nRequired << "/" << c.nToCheck;
}

TEST(BlockIndex, FlagsAndEntryFromBlock)
{
    CBlockIndex entry;
    EXPECT_TRUE(entry.prevoutStake.IsNull());
    EXPECT_TRUE(entry.IsProofOfWork());
    EXPECT_FALSE(entry.IsInMainChain());

    EXPECT_TRUE(entry.SetStakeEntropyBit(1));
    EXPECT_EQ(entry.GetStakeEntropyBit(), 1u);
    EXPECT_FALSE(entry.SetStakeEntropyBit(2));
    EXPECT_EQ(entry.GetStakeEntropyBit(), 1u);
    EXPECT_TRUE(entry.SetStakeEntropyBit(0));
    EXPECT_EQ(entry.nFlags, 0u);

    entry.SetStakeModifier(0x1122334455667788ull, false);
    EXPECT_FALSE(entry.GeneratedStakeModifier());
    entry.SetStakeModifier(0x8877665544332211ull, true);
    EXPECT_TRUE(entry.GeneratedStakeModifier());
    EXPECT_EQ(entry.nStakeModifier, 0x8877665544332211ull);
    EXPECT_EQ(entry.nFlags, uint32_t(CBlockIndex::BLOCK_STAKE_MODIFIER));

    // A proof-of-stake block: coinbase, then a coin stake spending (hash, 3).
    CBlock block;
    block.nVersion = 4;
    block.hashMerkleRoot = uint256("0xabcdef");
    block.nTime = 1500000000;
    block.nBits = 0x1d00ffff;
    block.nNonce = 77;
    CTransaction coinbase;
    coinbase.vin.resize(1);
    coinbase.vout.resize(1);
    coinbase.vout[0].SetEmpty();
    CTransaction coinstake;
    coinstake.nTime = 1499999990;
    coinstake.vin.emplace_back(uint256("0x1234"), 3);
    coinstake.vout.resize(2);
    coinstake.vout[0].SetEmpty();
    coinstake.vout[1].nValue = 5 * COIN;
    block.vtx = {coinbase, coinstake};
    ASSERT_TRUE(block.IsProofOfStake());

    const CBlockIndex pos(2, 4096, block);
    EXPECT_EQ(pos.nFile, 2u);
    EXPECT_EQ(pos.nBlockPos, 4096u);
    EXPECT_TRUE(pos.IsProofOfStake());
    EXPECT_EQ(pos.prevoutStake, COutPoint(uint256("0x1234"), 3));
    EXPECT_EQ(pos.nStakeTime, 1499999990u);
    EXPECT_EQ(pos.nVersion, 4);
    EXPECT_EQ(pos.hashMerkleRoot, block.hashMerkleRoot);
    EXPECT_EQ(pos.nTime, block.nTime);
    EXPECT_EQ(pos.nBits, block.nBits);
    EXPECT_EQ(pos.nNonce, 77u);
    EXPECT_EQ(pos.pprev, nullptr);
    EXPECT_EQ(pos.nHeight, 0);

    block.vtx.resize(1);
    const CBlockIndex pow(0, 0, block);
    EXPECT_TRUE(pow.IsProofOfWork());
    EXPECT_TRUE(pow.prevoutStake.IsNull());
    EXPECT_EQ(pow.nStakeTime, 0u);
}
