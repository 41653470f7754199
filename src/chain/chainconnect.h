// Moving the chain tip: the globals kept alongside it and the report of a chain
// that failed to connect. The operations themselves are members of CBlock
// (AddToBlockIndex, SetBestChain, SetBestChainInner, ConnectBlock,
// DisconnectBlock; chain/block.h).
#ifndef ZELVO_CHAIN_CHAINCONNECT_H
#define ZELVO_CHAIN_CHAINCONNECT_H

#include "util/uint256.h"

#include <cstdint>
#include <functional>

class CBlockIndex;

// The wallets are handed a locator of the new tip at every multiple of this
// height, and outside initial block download at every multiple of the second.
static constexpr int WALLET_LOCATOR_INTERVAL = 20'160;
static constexpr int WALLET_LOCATOR_INTERVAL_SYNCED = 144;

// Local time (GetTime) at which the tip last changed; the wallet's resend
// reads it. Guarded by cs_main.
extern int64_t nTimeBestReceived;
// Id of the coinbase of the block that last became the tip through
// AddToBlockIndex; 0 at first. Guarded by cs_main.
extern uint256 hashPrevBestCoinBase;

// Reports the entry of a block that failed to connect: raises nBestInvalidTrust
// to its chain trust when that is higher (also storing it in the index
// database through a CTxDB of its own, outside any batch) and logs the entry
// and the tip. Requires cs_main.
void InvalidChainFound(CBlockIndex* pindexNew);

// For tests only; nothing in the node calls it. A non-empty fail is asked
// before every index-database commit of a chain change (a new block's record, a
// tip move, each batch of a reorganisation); true makes that commit fail as a
// refusing database does: the batch is dropped and the commit reports false.
// An empty fail lets every commit through again. Call it while no other thread
// runs.
void SetChainCommitFailureForTests(std::function<bool()> fail);

#endif // ZELVO_CHAIN_CHAINCONNECT_H
