// The orphan-block store.
#include "chain/orphanblocks.h"

#include "chain/block.h"
#include "chain/chainstate.h"
#include "util/args.h"
#include "util/random.h"
#include "util/serialize.h"
#include "util/version.h"

#include <algorithm>
#include <iterator>

// Parks serialized blocks in two maps that share the same heap records: one finds a block by its
// own hash, the other finds the blocks waiting for a given hash. Adding fills both and notes the
// stake; erasing and evicting undo all of that and free the record. Walks towards the missing
// ancestor use the first map, walks towards descendants the second. cs_main must be held
// throughout.
std::map<uint256, COrphanBlock*> mapOrphanBlocks;
std::multimap<uint256, COrphanBlock*> mapOrphanBlocksByPrev;
std::set<std::pair<COutPoint, unsigned int>> setStakeSeenOrphan;

COrphanBlock* AddOrphanBlock(const CBlock& block)
{
    AssertLockHeld(cs_main);
    const uint256 hash = block.GetHash();
    std::map<uint256, COrphanBlock*>::iterator mi = mapOrphanBlocks.find(hash);
    if (mi != mapOrphanBlocks.end())
        return mi->second;

    COrphanBlock* pblockOrphan = new COrphanBlock;
    pblockOrphan->hashBlock = hash;
    pblockOrphan->hashPrev = block.hashPrevBlock;
    pblockOrphan->stake = block.GetProofOfStake();
    // The record keeps its own bytes, so it does not depend on the caller's block staying alive.
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << block;
    pblockOrphan->vchBlock.assign(ss.begin(), ss.end());

    mapOrphanBlocks.emplace(hash, pblockOrphan);
    mapOrphanBlocksByPrev.emplace(pblockOrphan->hashPrev, pblockOrphan);
    if (block.IsProofOfStake())
        setStakeSeenOrphan.insert(pblockOrphan->stake);
    return pblockOrphan;
}

void EraseOrphanBlock(const uint256& hashBlock)
{
    AssertLockHeld(cs_main);
    std::map<uint256, COrphanBlock*>::iterator mi = mapOrphanBlocks.find(hashBlock);
    if (mi == mapOrphanBlocks.end())
        return;
    COrphanBlock* pblockOrphan = mi->second;

    // Several parked blocks can wait for the same predecessor, so the record is picked out by
    // pointer; erasing by key would drop its siblings too. The erase invalidates the iterator,
    // hence the break.
    auto range = mapOrphanBlocksByPrev.equal_range(pblockOrphan->hashPrev);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == pblockOrphan) {
            mapOrphanBlocksByPrev.erase(it);
            break;
        }
    }
    // Does nothing for proof of work, whose stake was never inserted.
    setStakeSeenOrphan.erase(pblockOrphan->stake);
    mapOrphanBlocks.erase(mi);
    delete pblockOrphan;
}

void EvictOrphanBlock()
{
    AssertLockHeld(cs_main);
    // Also keeps the modulo below from dividing by zero.
    if (mapOrphanBlocksByPrev.empty())
        return;

    // A position drawn at random.
    const size_t nPos = InsecureRand() % mapOrphanBlocksByPrev.size();
    std::multimap<uint256, COrphanBlock*>::iterator it = mapOrphanBlocksByPrev.begin();
    std::advance(it, nPos);

    // Follow the blocks that wait for it, so that no parked block loses
    // its predecessor.
    for (std::multimap<uint256, COrphanBlock*>::iterator itNext = mapOrphanBlocksByPrev.find(it->second->hashBlock);
         itNext != mapOrphanBlocksByPrev.end(); itNext = mapOrphanBlocksByPrev.find(it->second->hashBlock))
        it = itNext;

    // Evict that one: it waits for nothing that is parked.
    COrphanBlock* pblockOrphan = it->second;
    setStakeSeenOrphan.erase(pblockOrphan->stake);
    // Copied because the record is freed before the lookup by hash.
    const uint256 hash = pblockOrphan->hashBlock;
    delete pblockOrphan;
    mapOrphanBlocksByPrev.erase(it);
    mapOrphanBlocks.erase(hash);
}

void PruneOrphanBlocks()
{
    AssertLockHeld(cs_main);
    const int64_t nMaxOrphanBlocks = std::max<int64_t>(0, GetArg("-maxorphanblocks", int64_t(DEFAULT_MAX_ORPHAN_BLOCKS)));
    // With a limit of 750, 750 parked blocks pass and 751 drop to 750. One call evicts at most one
    // block, so a larger excess remains.
    if (static_cast<int64_t>(mapOrphanBlocks.size()) > nMaxOrphanBlocks)
        EvictOrphanBlock();
}

uint256 GetOrphanRoot(const uint256& hash)
{
    AssertLockHeld(cs_main);
    std::map<uint256, COrphanBlock*>::const_iterator mi = mapOrphanBlocks.find(hash);
    if (mi == mapOrphanBlocks.end())
        return hash;
    const COrphanBlock* pblockOrphan = mi->second;
    // If C waits for B, B for A, and A's predecessor is not parked, the walk from C stops at A and
    // returns A's hash.
    while ((mi = mapOrphanBlocks.find(pblockOrphan->hashPrev)) != mapOrphanBlocks.end())
        pblockOrphan = mi->second;
    return pblockOrphan->hashBlock;
}

uint256 WantedByOrphan(const COrphanBlock* pblockOrphan)
{
    AssertLockHeld(cs_main);
    std::map<uint256, COrphanBlock*>::const_iterator mi;
    while ((mi = mapOrphanBlocks.find(pblockOrphan->hashPrev)) != mapOrphanBlocks.end())
        pblockOrphan = mi->second;
    // For that same chain this gives the hash A waits for. The record passed in must not be null.
    return pblockOrphan->hashPrev;
}
