// The one gate into the memory pool, and the store of orphan transactions whose
// inputs are not yet in the chain or the pool.
#ifndef ZELVO_CHAIN_TXACCEPT_H
#define ZELVO_CHAIN_TXACCEPT_H

#include "chain/transaction.h"
#include "util/uint256.h"

#include <map>
#include <set>

class CTxMemPool;

// Largest orphan kept, in serialized bytes.
static const unsigned int MAX_ORPHAN_TX_SIZE = 5'000;
// Most signature operations (own scripts plus pay-to-script-hash redeem
// scripts) of a transaction entering the pool.
static const unsigned int MAX_MEMPOOL_TX_SIGOPS = 4'000;
// Most orphans the peer message handler keeps (its bound for LimitOrphanTxSize).
static const unsigned int MAX_ORPHAN_TRANSACTIONS = 10'000;

// Runs every check of a loose transaction against the chain and the pool and
// adds it to pool only if all pass; then raises SyncTransaction (tx, no block,
// true) to the registered wallets. With fLimitFree the fee must reach the relay
// minimum (GetMinFee for a block already holding 1,000 bytes), without it only
// MIN_TX_FEE. pfMissingInputs (may be null) is set true exactly when tx was
// refused because a parent is neither in the chain nor in the pool: the caller
// may keep it as an orphan. On false the pool is unchanged; the checks may
// have added misbehaviour points to tx.nDoS (100 for a coinbase or coin stake
// offered alone). Already pooled, spending an output a pooled transaction
// spends, or already in the chain: false without a log line. Requires cs_main;
// takes pool.cs for its look-ups and the insert. The index database must be
// openable for reading (CTxDB throws otherwise).
bool AcceptToMemoryPool(CTxMemPool& pool, CTransaction& tx, bool fLimitFree, bool* pfMissingInputs);

// The orphans by id. Guarded by cs_main.
extern std::map<uint256, CTransaction> mapOrphanTransactions;
// For each transaction id that an orphan spends from: the ids of the orphans
// that spend from it. Guarded by cs_main.
extern std::map<uint256, std::set<uint256>> mapOrphanTransactionsByPrev;

// Stores tx as an orphan; false when it is already stored or larger than
// MAX_ORPHAN_TX_SIZE bytes. Requires cs_main.
bool AddOrphanTx(const CTransaction& tx);
// Removes the orphan with this id and its entries by previous transaction;
// nothing happens for an id that is not stored. Requires cs_main.
void EraseOrphanTx(uint256 hash);
// Evicts randomly chosen orphans until at most nMaxOrphans remain; returns how
// many it evicted. Requires cs_main.
unsigned int LimitOrphanTxSize(unsigned int nMaxOrphans);

#endif // ZELVO_CHAIN_TXACCEPT_H
