// The in-memory index of every known block (CBlockIndex) with its trust, the
// main-chain lookup by height, and the block locator that names a chain position.
#ifndef ZELVO_CHAIN_BLOCKINDEX_H
#define ZELVO_CHAIN_BLOCKINDEX_H

#include "chain/block.h"
#include "chain/chainstate.h"
#include "chain/transaction.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <vector>

// One entry per known block, on the main chain or on a side branch. Entries
// live in mapBlockIndex for the life of the process and are referred to by raw
// pointers (the map, pprev, pnext, the tip globals), so they are never moved or
// freed while the node runs. Every member is read and written under cs_main.
class CBlockIndex
{
public:
    // Bits of nFlags.
    enum : uint32_t {
        BLOCK_PROOF_OF_STAKE = (1 << 0),  // the block is proof-of-stake
        BLOCK_STAKE_ENTROPY = (1 << 1),   // the block's stake entropy bit
        BLOCK_STAKE_MODIFIER = (1 << 2),  // this block generated a new stake modifier
    };

    // How many blocks the median time past looks at.
    static constexpr int nMedianTimeSpan = 11;

    const uint256* phashBlock;  // the key of this entry in mapBlockIndex
    CBlockIndex* pprev;         // null for the genesis block
    CBlockIndex* pnext;         // next main-chain block; null at the tip and off the main chain
    uint32_t nFile;             // block file holding the block
    uint32_t nBlockPos;         // offset of the block in that file
    uint256 nChainTrust;        // trust of this block and all its ancestors; memory only
    int32_t nHeight;            // the genesis block has 0
    int64_t nMint;              // coins created by this block
    int64_t nMoneySupply;       // coins in existence after this block
    uint32_t nFlags;
    uint64_t nStakeModifier;    // stake modifier in force from this block on
    COutPoint prevoutStake;     // output staked by a proof-of-stake block; null otherwise
    uint32_t nStakeTime;        // time of the coin stake; 0 for proof of work
    uint256 hashProof;          // block hash (proof of work) or kernel hash (proof of stake)

    // header; the previous-block hash is pprev's hash
    int32_t nVersion;
    uint256 hashMerkleRoot;
    uint32_t nTime;
    uint32_t nBits;
    uint32_t nNonce;

    // Everything zero, null pointers, null prevoutStake.
    CBlockIndex();

    // An entry for a block stored at (nFileIn, nBlockPosIn): the header fields
    // from the block; for a proof-of-stake block the proof-of-stake flag, the
    // staked outpoint and the coin stake's time. Links, height, trust, mint and
    // the stake data are left for the caller to fill in.
    CBlockIndex(uint32_t nFileIn, uint32_t nBlockPosIn, const CBlock& block);

    uint256 GetBlockHash() const { return *phashBlock; }
    int64_t GetBlockTime() const { return static_cast<int64_t>(nTime); }

    bool IsProofOfWork() const { return !(nFlags & BLOCK_PROOF_OF_STAKE); }
    bool IsProofOfStake() const { return (nFlags & BLOCK_PROOF_OF_STAKE) != 0; }
    void SetProofOfStake() { nFlags |= BLOCK_PROOF_OF_STAKE; }

    unsigned int GetStakeEntropyBit() const { return (nFlags & BLOCK_STAKE_ENTROPY) ? 1 : 0; }
    // Stores a bit of 0 or 1; any other value changes nothing and returns false.
    bool SetStakeEntropyBit(unsigned int nEntropyBit)
    {
        if (nEntropyBit > 1)
            return false;
        nFlags = (nFlags & ~uint32_t(BLOCK_STAKE_ENTROPY)) | (nEntropyBit ? uint32_t(BLOCK_STAKE_ENTROPY) : 0u);
        return true;
    }

    bool GeneratedStakeModifier() const { return (nFlags & BLOCK_STAKE_MODIFIER) != 0; }
    // Stores the modifier; sets the generated flag when it was newly generated
    // (and leaves the flag as it is otherwise).
    void SetStakeModifier(uint64_t nModifier, bool fGeneratedStakeModifier)
    {
        nStakeModifier = nModifier;
        if (fGeneratedStakeModifier)
            nFlags |= BLOCK_STAKE_MODIFIER;
    }

    // On the main chain: a next block is linked, or this entry is the tip.
    bool IsInMainChain() const { return pnext != nullptr || this == pindexBest; }

    // The trust of this one block, 2^256 / (target + 1) for the target that
    // nBits encodes; 0 when the target is zero or negative. The same for both
    // kinds of block. A chain's trust is the 256-bit sum over its blocks.
    uint256 GetBlockTrust() const;

    // The median of the block times of this entry and its predecessors, at
    // most nMedianTimeSpan of them (fewer near the genesis block); of an even
    // count, the upper of the two middle times.
    int64_t GetMedianTimePast() const;

    // True when at least nRequired of the nToCheck blocks from pstart backwards
    // (fewer when the chain ends) have nVersion >= minVersion. Requires cs_main.
    static bool IsSuperMajority(int minVersion, const CBlockIndex* pstart, unsigned int nRequired,
                                unsigned int nToCheck);
};

// The main-chain entry at nHeight, or null when nHeight lies outside
// [0, nBestHeight] or there is no chain yet. Requires cs_main (asserted): the
// lookup starts from the nearer end of the chain or from its last result, kept
// in pindexFindByHeightCache, so nearby lookups cost a few steps.
CBlockIndex* FindBlockByHeight(int nHeight);

// A position in a chain as a list of block hashes: the block itself, then the
// ten before it one by one, then blocks further and further back (the step
// doubling each time), and the network's genesis hash last. Peers exchange it
// in "getblocks" and "getheaders"; the wallet stores its chain position as one.
// A plain value: it may outlive cs_main.
class CBlockLocator
{
public:
    std::vector<uint256> vHave;

    // Empty (IsNull); the form a locator is read into.
    CBlockLocator() = default;
    // From an entry (see Set). Requires cs_main.
    explicit CBlockLocator(const CBlockIndex* pindex) { Set(pindex); }
    explicit CBlockLocator(const std::vector<uint256>& vHaveIn) : vHave(vHaveIn) {}

    // A 32-bit version (the stream's; not in the hashed form, discarded when
    // read), then vHave.
    IMPLEMENT_SERIALIZE(
        if (!(nType & SER_GETHASH)) {
            int32_t nStreamVersion = nVersion;
            READWRITE(nStreamVersion);
        }
        READWRITE(vHave);)

    void SetNull() { vHave.clear(); }
    bool IsNull() const { return vHave.empty(); }

    // Fills vHave from pindex back to the start of its chain and appends the
    // network's genesis hash, so a locator of the genesis block holds that hash
    // twice and a locator of a null entry holds it alone. Requires cs_main.
    void Set(const CBlockIndex* pindex);

    // The first listed block that is indexed and on the main chain;
    // pindexGenesisBlock when none is. Requires cs_main.
    CBlockIndex* GetBlockIndex() const;
};

#endif // ZELVO_CHAIN_BLOCKINDEX_H
