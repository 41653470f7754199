// Block index entries: trust, median time past, lookup by height and locators.
#include "chain/blockindex.h"

#include "chain/chainparams.h"
#include "util/bignum.h"

#include <algorithm>
#include <cstdlib>

// Fills index entries from blocks and answers chain questions by walking their links, pprev
// towards the genesis block and pnext towards the tip. Trust and median time need only an entry
// and its ancestors. Height lookups and locator resolution also rely on the tip globals, so pnext
// and pindexBest must agree when they run.
CBlockIndex::CBlockIndex()
    : phashBlock(nullptr), pprev(nullptr), pnext(nullptr), nFile(0), nBlockPos(0), nHeight(0), nMint(0),
      nMoneySupply(0), nFlags(0), nStakeModifier(0), nStakeTime(0), nVersion(0), nTime(0), nBits(0), nNonce(0)
{
    prevoutStake.SetNull();
}

CBlockIndex::CBlockIndex(uint32_t nFileIn, uint32_t nBlockPosIn, const CBlock& block) : CBlockIndex()
{
    nFile = nFileIn;
    nBlockPos = nBlockPosIn;
    if (block.IsProofOfStake()) {
        SetProofOfStake();
        prevoutStake = block.vtx[1].vin[0].prevout;
        nStakeTime = block.vtx[1].nTime;
    }
    nVersion = block.nVersion;
    hashMerkleRoot = block.hashMerkleRoot;
    nTime = block.nTime;
    nBits = block.nBits;
    nNonce = block.nNonce;
}

uint256 CBlockIndex::GetBlockTrust() const
{
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    // A zero target would give 2^256, one more than uint256 can hold, and -1 would divide by zero.
    // The smallest accepted target, 1, gives 2^255.
    if (bnTarget <= 0)
        return uint256();
    return ((CBigNum(1) << 256) / (bnTarget + 1)).GetUint256();
}

int64_t CBlockIndex::GetMedianTimePast() const
{
    int64_t times[nMedianTimeSpan];
    int nCount = 0;
    for (const CBlockIndex* pindex = this; pindex && nCount < nMedianTimeSpan; pindex = pindex->pprev)
        times[nCount++] = pindex->GetBlockTime();
    std::sort(times, times + nCount);
    // Eleven times give index 5, the sixth smallest; the four times 10, 20, 30, 40 give index 2,
    // so 30.
    return times[nCount / 2];
}

bool CBlockIndex::IsSuperMajority(int minVersion, const CBlockIndex* pstart, unsigned int nRequired,
                                  unsigned int nToCheck)
{
    unsigned int nFound = 0;
    for (unsigned int i = 0; i < nToCheck && nFound < nRequired && pstart != nullptr; i++) {
        if (pstart->nVersion >= minVersion)
            ++nFound;
        pstart = pstart->pprev;
    }
    return nFound >= nRequired;
}

CBlockIndex* FindBlockByHeight(int nHeight)
{
    AssertLockHeld(cs_main);
    if (pindexBest == nullptr || pindexGenesisBlock == nullptr || nHeight < 0 || nHeight > nBestHeight)
        return nullptr;

    // With the tip at 100, height 70 starts from the tip, 30 steps away; a cached entry at 60 cuts
    // that to 10.
    CBlockIndex* pblockindex = nHeight < nBestHeight / 2 ? pindexGenesisBlock : pindexBest;
    // The cache is reset whenever the tip moves; the main-chain test also keeps
    // a stale one (left on an abandoned branch) from being walked.
    if (pindexFindByHeightCache != nullptr && pindexFindByHeightCache->IsInMainChain() &&
        std::abs(nHeight - pindexFindByHeightCache->nHeight) < std::abs(nHeight - pblockindex->nHeight))
        pblockindex = pindexFindByHeightCache;

    while (pblockindex->nHeight > nHeight)
        pblockindex = pblockindex->pprev;
    // Every possible start is on the main chain, so pnext leads up to any height not above the
    // tip.
    while (pblockindex->nHeight < nHeight)
        pblockindex = pblockindex->pnext;
    pindexFindByHeightCache = pblockindex;
    return pblockindex;
}

void CBlockLocator::Set(const CBlockIndex* pindex)
{
    vHave.clear();
    int64_t nStep = 1;
    while (pindex != nullptr) {
        vHave.push_back(pindex->GetBlockHash());
        for (int64_t i = 0; pindex != nullptr && i < nStep; i++)
            pindex = pindex->pprev;
        // The step first doubles after the eleventh hash, once the walk for that round is done:
        // the distances from the start run 0 to 10, then 11, 13, 17, 25.
        if (vHave.size() > 10)
            nStep *= 2;
    }
    vHave.push_back(Params().HashGenesisBlock());
}

CBlockIndex* CBlockLocator::GetBlockIndex() const
{
    for (const uint256& hash : vHave) {
        BlockMap::const_iterator mi = mapBlockIndex.find(hash);
        // Hashes run from newest to oldest, so those on an abandoned branch are passed over until
        // one at or below the fork matches.
        if (mi != mapBlockIndex.end() && mi->second != nullptr && mi->second->IsInMainChain())
            return mi->second;
    }
    return pindexGenesisBlock;
}
