// The checks a block passes by itself, before its place in the chain is known:
// size and layout, proof of work, times, signature, transactions and merkle root.
// CBlock::CheckBlock and CBlock::CheckBlockSignature are declared with the class.
#ifndef ZELVO_CHAIN_BLOCKCHECK_H
#define ZELVO_CHAIN_BLOCKCHECK_H

#include "chain/block.h"

#include <cstdint>

// Most signature operations a block may hold: GetLegacySigOpCount summed over
// its transactions here; connecting the block adds the pay-to-script-hash ones.
static const unsigned int MAX_BLOCK_SIGOPS = 20'000;

// Clock drift allowance in seconds: how far a block time may lie ahead of the
// adjusted network time, after its coinbase's time, and before its
// predecessor's time.
static const int64_t MAX_CLOCK_DRIFT = 7'200;

#endif // ZELVO_CHAIN_BLOCKCHECK_H
