// Work for outside miners: getwork (units in the classic 128-byte form with
// the precomputed hash state), getworkex (the same header with its coinbase
// and the coinbase's merkle branch, so that the miner may rewrite the
// coinbase) and submitblock (a whole block). The blocks handed out pay their
// coinbase to pMiningRewardKey (rpc/mining.h); a solved unit goes through
// CheckWork, which hands the block to the chain.
#ifndef ZELVO_RPC_WORK_H
#define ZELVO_RPC_WORK_H

#include "rpc/dispatch.h"
#include "script/script.h"
#include "util/uint256.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <span>

class CBlock;
class CBlockIndex;

// What a work command keeps between calls: the blocks built on the current
// tip and the units handed out of them, each unit known by its merkle root
// with the coinbase input script it carried. getwork and getworkex each keep
// one; only the commands touch them, under cs_main.
//
// At most MAX_UNITS units are held: a further one drops the oldest, and a
// block goes with its last unit unless it is the current one, so a miner
// polling one tip cannot grow the cache without bound. A dropped unit is no
// longer found.
class CWorkCache
{
public:
    static constexpr size_t MAX_UNITS = 10000;

    // The tip the current block was built on (null before the first build
    // and while one is under way) with its hash, which tells a tip apart
    // even from a later entry at the same address; the pool's change counter
    // and the GetTime second at that build; the extra-nonce counter.
    const CBlockIndex* pindexTip = nullptr;
    uint256 hashTip;
    unsigned int nPoolUpdates = 0;
    int64_t nBuiltAt = 0;
    unsigned int nExtraNonce = 0;

    // One unit handed out: its block and the coinbase input script it carried.
    struct Unit {
        CBlock* pblock;
        CScript scriptSig;
    };

    CWorkCache() = default;
    CWorkCache(const CWorkCache&) = delete;
    CWorkCache& operator=(const CWorkCache&) = delete;
    ~CWorkCache();

    // Whether the current block (if any) was built on pindexBest.
    bool BuiltOnTip() const;
    // The newest block, which the next request hands out; null when none.
    CBlock* Current() const;
    // Deletes every block and forgets every unit.
    void Clear();
    // Takes the block, which becomes the current one.
    void AddBlock(std::unique_ptr<CBlock> pblock);
    // Records a unit of the current block (there must be one) under its
    // merkle root, which must be new, dropping the oldest beyond MAX_UNITS.
    void AddUnit(const uint256& hashMerkleRoot, const CScript& scriptSig);
    // The unit with this merkle root; null when none is held.
    const Unit* Find(const uint256& hashMerkleRoot) const;

    size_t Units() const { return mapByMerkleRoot.size(); }
    size_t Blocks() const { return lBlocks.size(); }

private:
    struct OwnedBlock {
        std::unique_ptr<CBlock> pblock;
        size_t nUnits = 0;
    };
    struct Entry {
        Unit unit;
        std::list<OwnedBlock>::iterator itBlock;
    };
    std::list<OwnedBlock> lBlocks;  // oldest first; the last is the current block
    std::map<uint256, Entry> mapByMerkleRoot;
    std::deque<uint256> dqOrder;  // the units' merkle roots, oldest first
};

// Forgets everything both work commands hold, as if neither had run yet.
// ShutdownRPCMining calls it: the blocks held pay their coinbase to the
// reward key it gives back to the pool, which may next be handed out as an
// address or to another wallet's reward key, and they name index entries
// that may not outlive the chain state. Takes cs_main.
void ClearWorkCaches();

// The rows of getwork, getworkex and submitblock.
std::span<const CRPCCommand> WorkRPCCommands();

#endif // ZELVO_RPC_WORK_H
