// Chains of block index entries built in memory for the chain tests and
// installed as the node's chain state, the way moving the best chain sets it.
#ifndef ZELVO_TESTS_COMMON_CHAIN_BLOCKINDEX_FIXTURE_H
#define ZELVO_TESTS_COMMON_CHAIN_BLOCKINDEX_FIXTURE_H

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"

#include <cstdint>
#include <deque>

// Puts the tip globals back to their start values: no genesis entry, no best
// chain and an empty height cache. Requires cs_main.
inline void ClearChainTip()
{
    pindexGenesisBlock = nullptr;
    pindexBest = nullptr;
    nBestHeight = -1;
    hashBestChain = uint256();
    nBestChainTrust = uint256();
    pindexFindByHeightCache = nullptr;
}

// Owns the entries it makes and indexes them in mapBlockIndex; on destruction
// removes them and puts the chain-state globals back to their start values.
// Holds cs_main only inside its own calls; the tests run single-threaded.
class TestChain
{
public:
    static constexpr uint32_t MAIN_POW_LIMIT_BITS = 0x1e0fffff;

    TestChain() = default;
    TestChain(const TestChain&) = delete;
    TestChain& operator=(const TestChain&) = delete;

    ~TestChain()
    {
        LOCK(cs_main);
        for (const CBlockIndex& entry : entries)
            mapBlockIndex.erase(entry.GetBlockHash());
        ClearChainTip();
    }

    // Adds an entry on top of pprev, or a root when pprev is null (the first
    // root takes the network's genesis hash). Its hash is made up and unique;
    // its chain trust is the predecessor's plus its own block trust.
    CBlockIndex* Add(CBlockIndex* pprev, uint32_t nTime, uint32_t nBits = MAIN_POW_LIMIT_BITS,
                     bool fProofOfStake = false, int32_t nVersion = 1)
    {
        LOCK(cs_main);
        CBlockIndex& entry = entries.emplace_back();
        entry.pprev = pprev;
        entry.nHeight = pprev ? pprev->nHeight + 1 : 0;
        entry.nTime = nTime;
        entry.nBits = nBits;
        entry.nVersion = nVersion;
        if (fProofOfStake)
            entry.SetProofOfStake();
        entry.nChainTrust = (pprev ? pprev->nChainTrust : uint256()) + entry.GetBlockTrust();

        uint256 hash;
        if (pprev == nullptr && !fGenesisUsed) {
            hash = Params().HashGenesisBlock();
            fGenesisUsed = true;
        } else {
            hash = MadeUpHash(++nHashes);
        }
        BlockMap::iterator mi = mapBlockIndex.emplace(hash, &entry).first;
        entry.phashBlock = &mi->first;
        return &entry;
    }

    // Adds n entries on top of pprev, each nSpacing seconds after the one
    // before; returns the last (pprev when n is 0).
    CBlockIndex* Extend(CBlockIndex* pprev, int n, uint32_t nSpacing, bool fProofOfStake = false,
                        uint32_t nBits = MAIN_POW_LIMIT_BITS)
    {
        for (int i = 0; i < n; i++)
            pprev = Add(pprev, pprev->nTime + nSpacing, nBits, fProofOfStake);
        return pprev;
    }

    // Makes pindex the tip: pnext links along its ancestors and nowhere else,
    // the tip globals, the genesis entry, and (unless told to leave it, to
    // test a stale one) a cleared height cache.
    void SetTip(CBlockIndex* pindex, bool fResetCache = true)
    {
        LOCK(cs_main);
        for (CBlockIndex& entry : entries)
            entry.pnext = nullptr;
        CBlockIndex* pindexRoot = pindex;
        while (pindexRoot->pprev != nullptr) {
            pindexRoot->pprev->pnext = pindexRoot;
            pindexRoot = pindexRoot->pprev;
        }
        pindexGenesisBlock = pindexRoot;
        pindexBest = pindex;
        nBestHeight = pindex->nHeight;
        hashBestChain = pindex->GetBlockHash();
        nBestChainTrust = pindex->nChainTrust;
        if (fResetCache)
            pindexFindByHeightCache = nullptr;
    }

    // The made-up hash of the n-th non-genesis entry.
    static uint256 MadeUpHash(uint64_t n)
    {
        uint256 hash = ~uint256() >> 8;  // a value no real block hash takes
        hash ^= uint256(n);
        return hash;
    }

private:
    std::deque<CBlockIndex> entries;  // a deque keeps the entries where they are
    bool fGenesisUsed = false;
    uint64_t nHashes = 0;
};

#endif // ZELVO_TESTS_COMMON_CHAIN_BLOCKINDEX_FIXTURE_H
