// The chain-state globals (the block index, the tip and its trust) with the
// lock that guards them, and the test for whether the node is still catching up.
#ifndef ZELVO_CHAIN_CHAINSTATE_H
#define ZELVO_CHAIN_CHAINSTATE_H

#include "chain/transaction.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <map>
#include <set>
#include <utility>

class CBlockIndex;

// Guards the block index and every global below, the tip, the orphan blocks
// and transactions, the stake sets and every entry into block and transaction
// processing. Taken before the memory pool's lock, cs_wallet, cs_KeyStore,
// Checkpoints::cs_hashSyncCheckpoint, cs_vNodes and the per-peer locks.
extern CCriticalSection cs_main;

using BlockMap = std::map<uint256, CBlockIndex*>;

// All of these are guarded by cs_main.
//
// Every known block by hash. Owns the entries: each is allocated once and
// never freed while the node runs; an entry's phashBlock points at its key here.
extern BlockMap mapBlockIndex;
// Entry of the genesis block; null until it is indexed.
extern CBlockIndex* pindexGenesisBlock;
// Tip of the main chain; null until there is one.
extern CBlockIndex* pindexBest;
// pindexBest's height; -1 without a tip.
extern int nBestHeight;
// pindexBest's hash; 0 without a tip.
extern uint256 hashBestChain;
// pindexBest's chain trust; 0 without a tip.
extern uint256 nBestChainTrust;
// Highest chain trust seen on a chain that failed to connect.
extern uint256 nBestInvalidTrust;
// The stakes (staked outpoint, coin-stake time) of the proof-of-stake blocks in
// the block index. Filled by CBlock::AddToBlockIndex and, at start-up, by the
// index loader; it only grows.
extern std::set<std::pair<COutPoint, unsigned int>> setStakeSeen;
// Last result of FindBlockByHeight. Whoever moves the tip or changes the
// pnext links resets it to null.
extern CBlockIndex* pindexFindByHeightCache;

// True while the node is catching up with the network: there is no tip, the
// tip lies below the last hard checkpoint (Checkpoints::GetTotalBlocksEstimate),
// or the tip is more than 8 hours old and became the tip less than 15 seconds
// ago (local clock, GetTime). Takes cs_main itself; callers may hold it.
bool IsInitialBlockDownload();

#endif // ZELVO_CHAIN_CHAINSTATE_H
