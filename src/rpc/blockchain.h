// The chain query commands (getblockcount, getbestblockhash, getblockhash,
// getrawmempool, getblock, getblockbynumber, getdifficulty, getcheckpoint)
// and the chain helpers other commands and the desktop share: a block as
// JSON, the difficulty and the network's stake weight.
#ifndef ZELVO_RPC_BLOCKCHAIN_H
#define ZELVO_RPC_BLOCKCHAIN_H

#include "rpc/dispatch.h"
#include "rpc/jsonvalue.h"

#include <span>

class CBlock;
class CBlockIndex;

// The block as JSON: "hash", "confirmations" (nBestHeight - height + 1 on
// the main chain, -1 off it), "size", "height", "version", "merkleroot",
// "mint", "time", "nonce", "bits", "difficulty", "blocktrust", "chaintrust",
// "previousblockhash" and "nextblockhash" (each only when linked), "flags",
// "proofhash", "entropybit", "modifier", "tx" and, for a proof-of-stake block,
// "signature". "tx" holds the transaction ids, or with fTxDetail an object per
// transaction: "txid" followed by TxToJSON's members (so "txid" twice).
// blockindex is the block's own entry. Requires cs_main.
Object BlockToJSON(const CBlock& block, const CBlockIndex* blockindex, bool fTxDetail);

// The difficulty of the entry's target as a multiple of the target
// 0x1d00ffff (which gives 1.0); for null, of the last proof-of-work block at
// or below the tip, and 1.0 without a tip. Requires cs_main.
double GetDifficulty(const CBlockIndex* blockindex = nullptr);

// The stake weight the network brings to bear per second: over the last 72
// proof-of-stake blocks from the tip, the sum of their difficulties times
// 2^32 divided by the seconds between the first and the last of them; 0
// without a tip, with fewer than two such blocks or when no time passed
// between them. Requires cs_main.
double GetNetworkStakeWeight();

// The rows of the chain query commands.
std::span<const CRPCCommand> BlockchainRPCCommands();

#endif // ZELVO_RPC_BLOCKCHAIN_H
