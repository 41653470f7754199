// Rebuilding the in-memory block index from the index database at start-up,
// verifying the last blocks against the block files, the genesis block of a new
// database, and the block-tree print for debugging.
#ifndef ZELVO_CHAIN_BLOCKLOAD_H
#define ZELVO_CHAIN_BLOCKLOAD_H

#include "chain/blockindex.h"
#include "util/uint256.h"

// Defaults of "-checklevel" and "-checkblocks". A depth of 0 means the whole
// chain above the genesis block.
static constexpr int DEFAULT_CHECKLEVEL = 1;
static constexpr int DEFAULT_CHECKBLOCKS = 500;

// The entry of a block hash in mapBlockIndex, made when missing: null for the
// hash 0, the existing entry of a known hash, otherwise a new entry with every
// field zero, null links and a null prevoutStake, inserted into mapBlockIndex
// with phashBlock pointing at its key there. Requires cs_main (or a single
// thread at start-up); entries live for the rest of the process.
CBlockIndex* InsertBlockIndex(const uint256& hash);

// CTxDB::LoadBlockIndex (declared with CTxDB) is defined with this loader:
// with mapBlockIndex empty it reads every "blockindex" record in key order
// into mapBlockIndex, recomputes each entry's chain trust in height order,
// fills setStakeSeen and the genesis entry, restores the tip globals from
// "hashBestChain", hashSyncCheckpoint from "hashSyncCheckpoint" and
// nBestInvalidTrust from "bnBestInvalidTrust" (0 when missing), and then
// verifies the last "-checkblocks" (default 500) blocks of the main chain at
// "-checklevel" (default 1):
//   level 0 or below  read each block from its file (hash and proof of work)
//   1                 CheckBlock with proof of work and merkle root
//   2                 transactions indexed in another block are found there
//   3                 the same for transactions indexed in this block
//   4                 outputs marked spent are spent by a block walked so far
//   5                 every output the block's inputs spend is marked spent
//   6                 each spending transaction is readable, valid and spends it
//   7 or above        CheckBlock also checks the block signature
// The problems it finds are logged, not errors: the tip is then moved back to
// the predecessor of the lowest block at which one was found.
// Returns true at once when mapBlockIndex already holds entries, and true for
// an empty database. Returns false after logging when records exist without
// "hashBestChain", when that hash has no record, when "hashSyncCheckpoint" is
// missing, when a verified block cannot be read, or when the tip cannot be
// moved back to a good block (the chain state then stays as loaded, with its
// known-bad tip). A record or key that does not parse throws the stream's
// failure; a pending thread interruption throws boost::thread_interrupted.
// Takes cs_main itself (callers may hold it).

// Start-up's entry to the chain: takes cs_main for the whole call, sets the
// coinbase maturity to 10 on the test network, opens the index database with
// "cr+" (creating it on a fresh data directory) and loads it. On an empty
// database it then, with fAllowGenesis, writes the network's genesis block to
// the block files, indexes it as the tip and makes it the synchronized
// checkpoint; without fAllowGenesis it returns false. Finally it brings the
// stored checkpoint master key in line with the carried one
// (CSyncCheckpoint::strMasterPubKey), which on the main network also resets
// the synchronized checkpoint. False after logging when any step fails;
// nothing loaded so far is undone. Throws as CTxDB's constructor and
// CTxDB::LoadBlockIndex do.
bool LoadBlockIndex(bool fAllowGenesis = true);

// Logs the whole block tree from the genesis block up, one line per entry
// ("<height> (<file>,<pos>) <hash>  <bits>  <time>  mint <mint>  tx <count>"),
// a side branch one column to the right of the main chain and printed before
// it. Reads every block from the block files. Requires cs_main, or no other
// thread running.
void PrintBlockTree();

#endif // ZELVO_CHAIN_BLOCKLOAD_H
