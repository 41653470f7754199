// Tying transactions to the chain through their inputs: fetching what they
// spend, connecting and disconnecting the spends, and finding a transaction by
// id. The operations are members of CTransaction and CTxIndex (transaction.h):
// ReadFromDisk over the index, FetchInputs, GetValueIn, ConnectInputs,
// DisconnectInputs and CTxIndex::GetDepthInMainChain.
#ifndef ZELVO_CHAIN_TXINPUTS_H
#define ZELVO_CHAIN_TXINPUTS_H

#include "chain/transaction.h"
#include "chain/txcheck.h"  // MIN_TX_FEE, the least fee ConnectInputs accepts
#include "util/uint256.h"

// Blocks a coinbase or coin-stake output waits before it may be spent: 80;
// the block-index loader sets 10 on the test network. Guarded by cs_main
// (written once during start-up, before other threads run).
extern int nCoinbaseMaturity;

// Copies the transaction with this id into tx, from the memory pool or else
// from the chain; for a transaction of the chain hashBlock receives the hash of
// the block that holds it (when that block's header can be read), for a pooled
// one hashBlock is left untouched. False when neither holds it. Takes cs_main.
bool GetTransaction(const uint256& hash, CTransaction& tx, uint256& hashBlock);

#endif // ZELVO_CHAIN_TXINPUTS_H
