// Blocks: header hash, merkle tree and branches, debug text.
#include "chain/block.h"

#include "util/format.h"
#include "util/hash.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// A fixed 80-byte sink for the header: the block hash is taken over one
// buffer in one call, with no stream or allocation in between.
struct HeaderBytes {
    unsigned char data[CBlock::HEADER_SIZE];
    // Doubles as the write position and, after the last field, as the length that GetHash hashes.
    size_t nSize = 0;

    void write(const char* pch, size_t n)
    {
        std::memcpy(data + nSize, pch, n);
        nSize += n;
    }
};

} // namespace

void CBlock::SetNull()
{
    nVersion = CBlock::CURRENT_VERSION;
    hashPrevBlock = 0;
    hashMerkleRoot = 0;
    nTime = 0;
    nBits = 0;
    nNonce = 0;
    vtx.clear();
    vchBlockSig.clear();
    // GetMerkleBranch rebuilds the tree only when it is empty, so leaving the old one here would
    // yield branches of the previous transactions.
    vMerkleTree.clear();
    nDoS = 0;
}

uint256 CBlock::GetHash() const
{
    // The fields fill the buffer exactly: 4 + 32 + 32 + 4 + 4 + 4 = 80 bytes. Their order is part
    // of the hash, so it must match the serialized header.
    HeaderBytes header;
    ::Serialize(header, nVersion, SER_GETHASH, 0);
    ::Serialize(header, hashPrevBlock, SER_GETHASH, 0);
    ::Serialize(header, hashMerkleRoot, SER_GETHASH, 0);
    ::Serialize(header, nTime, SER_GETHASH, 0);
    ::Serialize(header, nBits, SER_GETHASH, 0);
    ::Serialize(header, nNonce, SER_GETHASH, 0);
    return Hash(header.data, header.data + header.nSize);
}

uint256 CBlock::BuildMerkleTree() const
{
    std::vector<uint256> vTxIds;
    vTxIds.reserve(vtx.size() * 2 + 16);
    for (const CTransaction& tx : vtx) vTxIds.push_back(tx.GetHash());
    return BuildMerkleTree(std::move(vTxIds));
}

uint256 CBlock::BuildMerkleTree(std::vector<uint256> vTxIds) const
{
    vMerkleTree = std::move(vTxIds);
    // Room for every level, so the loop need not reallocate: 5 transactions give 5 + 3 + 2 + 1 =
    // 11 nodes.
    vMerkleTree.reserve(vtx.size() * 2 + 16);
    // Index in vMerkleTree where the current level starts; for 5 transactions it takes the values
    // 0, 5, 8 and 10.
    size_t j = 0;
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        for (size_t i = 0; i < nSize; i += 2) {
            // On an odd level the last node has no right neighbour: with nSize 5 and i 4, i2 is
            // min(5, 4) = 4.
            const size_t i2 = std::min(i + 1, nSize - 1);
            // Copies, since push_back may move the vector's storage.
            const uint256 left = vMerkleTree[j + i];
            const uint256 right = vMerkleTree[j + i2];
            vMerkleTree.push_back(Hash(left.begin(), left.end(), right.begin(), right.end()));
        }
        j += nSize;
    }
    return vMerkleTree.empty() ? uint256() : vMerkleTree.back();
}

std::vector<uint256> CBlock::GetMerkleBranch(int nIndex) const
{
    if (vMerkleTree.empty()) BuildMerkleTree();
    std::vector<uint256> vMerkleBranch;
    size_t j = 0;
    for (size_t nSize = vtx.size(); nSize > 1; nSize = (nSize + 1) / 2) {
        // Flipping the lowest bit gives the sibling, clamped for an odd last node. For nIndex 4 of
        // 5 the branch is tree entries 4, 7 and 8.
        const size_t i = std::min(static_cast<size_t>(nIndex ^ 1), nSize - 1);
        vMerkleBranch.push_back(vMerkleTree[j + i]);
        nIndex >>= 1;
        j += nSize;
    }
    return vMerkleBranch;
}

uint256 CBlock::CheckMerkleBranch(uint256 hash, const std::vector<uint256>& vMerkleBranch, int nIndex)
{
    if (nIndex == -1) return uint256();
    for (const uint256& otherside : vMerkleBranch) {
        // A set low bit means this node is the right child, so the sibling is hashed first.
        // Position 4 goes left, left, then right.
        if (nIndex & 1)
            hash = Hash(otherside.begin(), otherside.end(), hash.begin(), hash.end());
        else
            hash = Hash(hash.begin(), hash.end(), otherside.begin(), otherside.end());
        nIndex >>= 1;
    }
    return hash;
}

int64_t CBlock::GetMaxTransactionTime() const
{
    int64_t nMaxTxTime = 0;
    // The cast gives std::max two arguments of the same type.
    for (const CTransaction& tx : vtx) nMaxTxTime = std::max(nMaxTxTime, static_cast<int64_t>(tx.nTime));
    return nMaxTxTime;
}

std::string CBlock::ToString() const
{
    std::string str = strprintf(
        "CBlock(hash=%s, ver=%d, hashPrevBlock=%s, hashMerkleRoot=%s, nTime=%u, nBits=%08x, nNonce=%u, vtx=%u, "
        "vchBlockSig=%s)\n",
        GetHash().ToString(), nVersion, hashPrevBlock.ToString(), hashMerkleRoot.ToString(), nTime, nBits, nNonce,
        vtx.size(), HexStr(vchBlockSig));
    for (const CTransaction& tx : vtx) str += "  " + tx.ToString() + "\n";
    str += "  vMerkleTree: ";
    // Prints the cache as it stands, without building it, so the list may be empty.
    for (const uint256& hash : vMerkleTree) str += " " + hash.ToString();
    str += "\n";
    return str;
}
