// Block acceptance: the one entry every block takes into the node, with the
// duplicate and duplicate-stake tests, orphan parking and the acceptance of
// waiting orphans; the contextual checks are CBlock::AcceptBlock.
#ifndef ZELVO_CHAIN_BLOCKACCEPT_H
#define ZELVO_CHAIN_BLOCKACCEPT_H

#include <cstdint>

class CBlock;
class CNode;

// Proof-of-work blocks above this height are refused.
static const int LAST_POW_BLOCK_HEIGHT = 840'000'000;

// How far (seconds) a block that does not extend the tip may lie before the
// block of the current synchronized checkpoint.
static const int64_t MAX_TIME_BEFORE_SYNC_CHECKPOINT = 600;

// Takes a block from a peer (pfrom), or from the node itself, the RPC
// interface or a block file (pfrom null). Refuses blocks already indexed or
// parked and a second block on an indexed stake; normalises the block
// signature (a proof-of-work block's is cleared) and runs CBlock::CheckBlock.
// A block whose predecessor is unknown is parked as an orphan whatever its
// source; from a peer, that peer is then asked for the missing blocks. Any
// other block goes through CBlock::AcceptBlock, and after it every parked
// block that waits for it, in turn. True when the block was accepted or
// parked; false after logging otherwise, with the block's points in
// pblock->nDoS for the caller to charge to the peer (a peer sending a block
// far before the synchronized checkpoint is charged 1 point here). Requires
// cs_main; takes the synchronized-checkpoint lock and cs_vNodes itself.
bool ProcessBlock(CNode* pfrom, CBlock* pblock);

#endif // ZELVO_CHAIN_BLOCKACCEPT_H
