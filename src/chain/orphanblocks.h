// Blocks whose predecessor is not known yet, parked in serialized form until
// it arrives, by hash and by the block they wait for.
#ifndef ZELVO_CHAIN_ORPHANBLOCKS_H
#define ZELVO_CHAIN_ORPHANBLOCKS_H

#include "chain/transaction.h"
#include "util/uint256.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

class CBlock;

// The default of "-maxorphanblocks": how many parked blocks are kept before
// block processing starts evicting.
static constexpr int DEFAULT_MAX_ORPHAN_BLOCKS = 750;

// One parked block.
struct COrphanBlock {
    uint256 hashBlock;
    uint256 hashPrev;                           // its hashPrevBlock: the block it waits for
    std::pair<COutPoint, unsigned int> stake;   // CBlock::GetProofOfStake: (null, 0) for proof of work
    std::vector<unsigned char> vchBlock;        // the whole block, SER_DISK and CLIENT_VERSION
};

// All guarded by cs_main. Both maps always hold the same records;
// mapOrphanBlocks owns them. Change them only through the functions below.
extern std::map<uint256, COrphanBlock*> mapOrphanBlocks;
extern std::multimap<uint256, COrphanBlock*> mapOrphanBlocksByPrev;
// The stakes of parked proof-of-stake blocks.
extern std::set<std::pair<COutPoint, unsigned int>> setStakeSeenOrphan;

// Parks a block: a new record in both maps and, for a proof-of-stake block,
// its stake in setStakeSeenOrphan. A block already parked is left as it is.
// Returns the block's record. Requires cs_main.
COrphanBlock* AddOrphanBlock(const CBlock& block);

// Removes the parked block with this hash from both maps and its stake from
// setStakeSeenOrphan, and frees the record; nothing for a hash not parked.
// Requires cs_main.
void EraseOrphanBlock(const uint256& hashBlock);

// Removes one parked block on which no other parked block depends: from a
// position drawn with InsecureRand it follows the blocks that wait for it to
// the end of that chain. Nothing when none is parked. Requires cs_main.
void EvictOrphanBlock();

// Makes room for one more: when more blocks are parked than "-maxorphanblocks"
// allows (default DEFAULT_MAX_ORPHAN_BLOCKS, a negative value counting as 0),
// evicts one. Called once before each new orphan is parked, so up to the limit
// + 1 stay parked. Requires cs_main.
void PruneOrphanBlocks();

// The hash itself when it is not a parked block; otherwise the hash of the
// first parked block of its orphan chain, the one whose predecessor is
// missing. Requires cs_main.
uint256 GetOrphanRoot(const uint256& hash);

// The block that the orphan chain of a parked record is missing: the hashPrev
// of the chain's first parked block. Requires cs_main.
uint256 WantedByOrphan(const COrphanBlock* pblockOrphan);

#endif // ZELVO_CHAIN_ORPHANBLOCKS_H
