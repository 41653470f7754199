// Blocks: header bytes and hash, header-only forms, round trips, merkle tree and
// branches, stake classification, debug text.
#include "chain/block.h"

#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The time also becomes the previous transaction's hash, so two calls with different times give
// transactions with different contents and hashes. The merkle tests need this to tell the leaves
// apart.
CTransaction MakeTx(uint32_t nTime, const std::string& strComment)
{
    CTransaction tx;
    tx.nTime = nTime;
    tx.vin.push_back(CTxIn(uint256(nTime), 0, CScript() << OP_1));
    tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
    tx.strTxComment = strComment;
    return tx;
}

// The numeric header fields hold bytes that differ from one another, so a wrong byte order or
// swapped field shows up in the serialized header. Transaction i gets time 1400000000 + i and
// comment "tx i", which makes each leaf distinct.
CBlock MakeBlock(size_t nTx)
{
    CBlock block;
    block.nVersion = 4;
    block.hashPrevBlock = uint256("0x00000000000000000000000000000000000000000000000000000000000a0b0c");
    block.nTime = 0x5f5e1000;
    block.nBits = 0x1e0fffff;
    block.nNonce = 0x01020304;
    for (size_t i = 0; i < nTx; i++) block.vtx.push_back(MakeTx(1400000000 + i, "tx " + std::to_string(i)));
    // Has to follow the loop, because the root covers the transactions present at the time of the
    // call. The call also fills vMerkleTree, so blocks from this helper start with a filled cache.
    block.hashMerkleRoot = block.BuildMerkleTree();
    block.vchBlockSig = {0x30, 0x45, 0x02, 0x21};
    return block;
}

// Hashes the 64 bytes of a followed by b, so swapping the arguments gives another result. It
// builds the expected tree nodes without using the block's own merkle code.
uint256 HashPair(const uint256& a, const uint256& b)
{
    std::vector<unsigned char> v(a.begin(), a.end());
    v.insert(v.end(), b.begin(), b.end());
    return Hash(v.begin(), v.end());
}

// nType picks the form that is written: the header alone for SER_GETHASH or with
// SER_BLOCKHEADERONLY, otherwise header, transactions and signature.
std::string Serialized(const CBlock& block, int nType)
{
    CDataStream ss(nType, PROTOCOL_VERSION);
    ss << block;
    return ss.str();
}

} // namespace

TEST(Block, HeaderIsEightyBytesAndItsHashIsTheBlockHash)
{
    CBlock block = MakeBlock(2);
    // The root no longer matches the transactions, which does not matter here as only the header
    // bytes are examined. Its two ends differ, ff and ee, so the dump shows which end is written
    // first.
    block.hashMerkleRoot = uint256("0xff000000000000000000000000000000000000000000000000000000000000ee");
    const std::string header = Serialized(block, SER_GETHASH);
    ASSERT_EQ(header.size(), 80u);
    // The fields take 4 + 32 + 32 + 4 + 4 + 4 = 80 bytes, each with its lowest byte first: the
    // time 0x5f5e1000 becomes 00105e5f, and the previous hash ending in 0a0b0c starts with 0c0b0a.
    EXPECT_EQ(HexStr(header),
              "04000000"
              "0c0b0a0000000000000000000000000000000000000000000000000000000000"
              "ee000000000000000000000000000000000000000000000000000000000000ff"
              "00105e5f"
              "ffff0f1e"
              "04030201");
    EXPECT_EQ(block.GetHash(), Hash(header.begin(), header.end()));

    // The hash covers the header alone.
    const uint256 hash = block.GetHash();
    block.vchBlockSig.clear();
    // hashMerkleRoot is a stored field and is not recomputed when a transaction goes, so the
    // header bytes stay the same.
    block.vtx.pop_back();
    EXPECT_EQ(block.GetHash(), hash);
    block.nNonce++;
    EXPECT_NE(block.GetHash(), hash);
}

TEST(Block, SerializedSizes)
{
    const CBlock block = MakeBlock(3);
    EXPECT_EQ(block.GetSerializeSize(SER_GETHASH, PROTOCOL_VERSION), 80u);
    EXPECT_EQ(block.GetSerializeSize(SER_NETWORK | SER_BLOCKHEADERONLY, PROTOCOL_VERSION), 80u);
    EXPECT_EQ(block.GetSerializeSize(SER_DISK | SER_BLOCKHEADERONLY, CLIENT_VERSION), 80u);
    EXPECT_EQ(Serialized(block, SER_NETWORK | SER_BLOCKHEADERONLY).size(), 80u);

    // The 1 is the transaction count, which fits one byte for three transactions. The signature
    // adds a length byte and its 4 bytes.
    unsigned int nExpected = 80 + 1;
    for (const CTransaction& tx : block.vtx) nExpected += tx.GetSerializeSize(SER_NETWORK, PROTOCOL_VERSION);
    nExpected += 1 + block.vchBlockSig.size();
    EXPECT_EQ(block.GetSerializeSize(SER_NETWORK, PROTOCOL_VERSION), nExpected);
    EXPECT_EQ(block.GetSerializeSize(SER_DISK, CLIENT_VERSION), nExpected);
    EXPECT_EQ(Serialized(block, SER_NETWORK).size(), nExpected);

    // An empty body is one zero count and one zero signature length.
    CBlock bare = block;
    bare.vtx.clear();
    bare.vchBlockSig.clear();
    // The 80 header bytes take 160 hex digits, so the text from position 160 on is the body.
    EXPECT_EQ(HexStr(Serialized(bare, SER_NETWORK)).substr(160), "0000");
}

TEST(Block, HeaderOnlyReadClearsBody)
{
    const CBlock source = MakeBlock(2);
    for (int nType : {SER_GETHASH, SER_NETWORK | SER_BLOCKHEADERONLY}) {
        CDataStream ss(nType, PROTOCOL_VERSION);
        ss << source;
        // Three transactions against the source's two also give this block another merkle root, so
        // the hash comparison below proves that the header was replaced as well.
        CBlock block = MakeBlock(3);   // holds a body that the read must drop
        ss >> block;
        EXPECT_TRUE(ss.empty());
        EXPECT_TRUE(block.vtx.empty()) << nType;
        EXPECT_TRUE(block.vchBlockSig.empty()) << nType;
        EXPECT_EQ(block.GetHash(), source.GetHash()) << nType;
    }
}

TEST(Block, RoundTripThroughMemoryAndFile)
{
    const CBlock block = MakeBlock(3);
    const std::string bytes = Serialized(block, SER_NETWORK);

    CDataStream ss(bytes.data(), bytes.data() + bytes.size(), SER_NETWORK, PROTOCOL_VERSION);
    CBlock fromMemory;
    ss >> fromMemory;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(Serialized(fromMemory, SER_NETWORK), bytes);
    EXPECT_EQ(fromMemory.GetHash(), block.GetHash());
    ASSERT_EQ(fromMemory.vtx.size(), 3u);
    EXPECT_EQ(fromMemory.vtx[2].strTxComment, "tx 2");
    EXPECT_EQ(fromMemory.vchBlockSig, block.vchBlockSig);
    EXPECT_TRUE(fromMemory.vMerkleTree.empty());   // the cache is not serialized

    // unique_path turns each % into a random hex digit, so test runs at the same time do not share
    // a file.
    const boost::filesystem::path path =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zelvo-block-%%%%%%%%.dat");
    {
        // The block scope ends the life of the file object before the size is read below; bytes
        // still buffered would make the file look too short.
        CAutoFile file(std::fopen(path.string().c_str(), "wb"), SER_DISK, CLIENT_VERSION);
        ASSERT_FALSE(file.IsNull());
        file << block;
    }
    EXPECT_EQ(boost::filesystem::file_size(path), bytes.size());
    CBlock fromFile;
    {
        CAutoFile file(std::fopen(path.string().c_str(), "rb"), SER_DISK, CLIENT_VERSION);
        ASSERT_FALSE(file.IsNull());
        file >> fromFile;
    }
    boost::filesystem::remove(path);
    EXPECT_EQ(Serialized(fromFile, SER_NETWORK), bytes);

    // A block cut short anywhere in its body throws.
    for (size_t cut : {size_t(79), size_t(81), bytes.size() - 1}) {
        // 79 bytes end inside the header, 81 end right after the transaction count with no
        // transaction following, and the last cut loses only the final signature byte.
        CDataStream part(bytes.data(), bytes.data() + cut, SER_NETWORK, PROTOCOL_VERSION);
        CBlock b;
        EXPECT_THROW(part >> b, std::ios_base::failure) << cut;
    }
}

TEST(Block, MerkleTreeOfThree)
{
    CBlock block = MakeBlock(3);
    const uint256 a = block.vtx[0].GetHash(), b = block.vtx[1].GetHash(), c = block.vtx[2].GetHash();
    const uint256 root = block.BuildMerkleTree();
    // The tree is one flat list, leaves first and root last, with levels of 3, 2 and 1 nodes. A
    // level of odd length pairs its last node with itself, hence HashPair(c, c).
    const std::vector<uint256> expected = {a, b, c, HashPair(a, b), HashPair(c, c),
                                           HashPair(HashPair(a, b), HashPair(c, c))};
    EXPECT_EQ(block.vMerkleTree, expected);
    EXPECT_EQ(root, expected.back());

    // A branch lists the sibling at each level from the leaf up, without the root. Leaf 2 has no
    // right neighbour, so its first sibling is its own hash.
    EXPECT_EQ(block.GetMerkleBranch(0), (std::vector<uint256>{b, HashPair(c, c)}));
    EXPECT_EQ(block.GetMerkleBranch(2), (std::vector<uint256>{c, HashPair(a, b)}));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(CBlock::CheckMerkleBranch(block.vtx[i].GetHash(), block.GetMerkleBranch(i), i), root) << i;
    // The wrong position or the wrong transaction implies another root.
    EXPECT_NE(CBlock::CheckMerkleBranch(a, block.GetMerkleBranch(0), 1), root);
    // The branch of position 0 starts with b, so this computes HashPair(b, b) at the first level
    // instead of HashPair(a, b). In the check before it, position 1 puts a on the right and gives
    // HashPair(b, a).
    EXPECT_NE(CBlock::CheckMerkleBranch(b, block.GetMerkleBranch(0), 0), root);
}

TEST(Block, MerkleBranchesOfEverySize)
{
    // The range covers full trees (1, 2, 4, 8, 16) and trees with odd levels; 17 leaves shrink
    // through 9, 5, 3 and 2 to 1, so the last node is paired with itself four times over.
    for (size_t nTx = 1; nTx <= 17; nTx++) {
        CBlock block = MakeBlock(nTx);
        const uint256 root = block.BuildMerkleTree();
        block.vMerkleTree.clear();          // GetMerkleBranch rebuilds an empty cache
        for (size_t i = 0; i < nTx; i++) {
            const std::vector<uint256> branch = block.GetMerkleBranch(static_cast<int>(i));
            EXPECT_EQ(CBlock::CheckMerkleBranch(block.vtx[i].GetHash(), branch, static_cast<int>(i)), root)
                << nTx << " " << i;
        }
    }
}

TEST(Block, MerkleEdgeCases)
{
    CBlock empty;
    EXPECT_EQ(empty.BuildMerkleTree(), uint256());
    EXPECT_TRUE(empty.vMerkleTree.empty());

    CBlock one = MakeBlock(1);
    EXPECT_EQ(one.BuildMerkleTree(), one.vtx[0].GetHash());
    EXPECT_EQ(one.vMerkleTree.size(), 1u);
    EXPECT_TRUE(one.GetMerkleBranch(0).empty());

    const uint256 h("0x1234");
    const std::vector<uint256> branch = {uint256(1), uint256(2)};
    // Position -1 gives the zero hash whatever the branch holds, even an empty one. With position
    // 0 an empty branch returns the leaf hash itself, which is the root of a one-transaction
    // block.
    EXPECT_EQ(CBlock::CheckMerkleBranch(h, branch, -1), uint256());
    EXPECT_EQ(CBlock::CheckMerkleBranch(h, {}, 0), h);
    EXPECT_EQ(CBlock::CheckMerkleBranch(h, {}, -1), uint256());
}

TEST(Block, DefaultsAndCopies)
{
    CBlock block;
    EXPECT_EQ(block.nVersion, 4);
    EXPECT_EQ(block.hashPrevBlock, uint256());
    EXPECT_EQ(block.hashMerkleRoot, uint256());
    // The OR is zero only if all three fields are zero.
    EXPECT_EQ(block.nTime | block.nBits | block.nNonce, 0u);
    EXPECT_EQ(block.nDoS, 0);

    CBlock full = MakeBlock(3);
    full.nDoS = 50;
    // A copy carries the merkle cache along, unlike a round trip through serialization.
    const CBlock copy = full;
    EXPECT_EQ(copy.vMerkleTree, full.vMerkleTree);
    EXPECT_EQ(copy.nDoS, 50);
    full.SetNull();
    EXPECT_TRUE(full.vtx.empty() && full.vchBlockSig.empty() && full.vMerkleTree.empty());
    EXPECT_EQ(full.nVersion, 4);
    EXPECT_EQ(full.nDoS, 0);
}

TEST(Block, ProofOfStakeAndTimes)
{
    CTransaction coinbase;
    coinbase.nTime = 100;
    coinbase.vin.resize(1);
    coinbase.vout.resize(1);
    coinbase.vout[0].SetEmpty();

    CTransaction coinstake;
    coinstake.nTime = 300;
    // This coin stake has an input with a real previous output, an empty first output and a second
    // output that pays.
    coinstake.vin.push_back(CTxIn(uint256(9), 2));
    coinstake.vout.resize(2);
    coinstake.vout[0].SetEmpty();
    coinstake.vout[1] = CTxOut(COIN, CScript() << OP_1);

    CTransaction other = MakeTx(200, "");

    CBlock block;
    EXPECT_EQ(block.GetMaxTransactionTime(), 0);
    block.vtx = {coinstake};              // one transaction: proof of work whatever it is
    EXPECT_FALSE(block.IsProofOfStake());
    EXPECT_TRUE(block.IsProofOfWork());
    EXPECT_TRUE(block.GetProofOfStake().first.IsNull());
    EXPECT_EQ(block.GetProofOfStake().second, 0u);

    // Two transactions are not enough: the second one must be a coin stake.
    block.vtx = {coinbase, other};
    EXPECT_FALSE(block.IsProofOfStake());

    // The largest time, 300, sits between 100 and 200, so taking the first or last transaction's
    // time would fail the maximum check below.
    block.vtx = {coinbase, coinstake, other};
    EXPECT_TRUE(block.IsProofOfStake());
    EXPECT_EQ(block.GetProofOfStake().first, COutPoint(uint256(9), 2));
    // The time is the coin stake's own; the block's nTime was never set here.
    EXPECT_EQ(block.GetProofOfStake().second, 300u);
    EXPECT_EQ(block.GetMaxTransactionTime(), 300);
}

TEST(Block, DebugText)
{
    CBlock block = MakeBlock(2);
    // nBits is part of the header, so it must change before the hash is taken for the expected
    // text.
    block.nBits = 0x0000abcd;                  // printed with leading zeros
    block.BuildMerkleTree();
    const std::string hash = block.GetHash().GetHex();
    std::string expected = "CBlock(hash=" + hash + ", ver=4, hashPrevBlock=" + block.hashPrevBlock.GetHex() +
                           ", hashMerkleRoot=" + block.hashMerkleRoot.GetHex() +
                           ", nTime=1600000000, nBits=0000abcd, nNonce=16909060, vtx=2, vchBlockSig=30450221)\n";
    for (const CTransaction& tx : block.vtx) expected += "  " + tx.ToString() + "\n";
    // The label ends in a space and each hash brings its own, so two spaces stand before the first
    // hash.
    expected += "  vMerkleTree: ";
    for (const uint256& h : block.vMerkleTree) expected += " " + h.GetHex();
    expected += "\n";
    EXPECT_EQ(block.ToString(), expected);

    block.vMerkleTree.clear();
    const std::string text = block.ToString();
    // Those 16 characters are the whole last line with its newline: ToString prints an empty cache
    // as it is and does not rebuild it.
    EXPECT_EQ(text.substr(text.size() - 16), "  vMerkleTree: \n");
}
