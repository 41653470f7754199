// The memory pool: valid transactions that no block of the best chain holds
// yet, and for every outpoint they spend, which of them spends it.
#ifndef ZELVO_CHAIN_TXMEMPOOL_H
#define ZELVO_CHAIN_TXMEMPOOL_H

#include "chain/transaction.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

// Back pointer from a spent outpoint to the pooled transaction that spends it:
// the transaction as held in the pool's mapTx and the index of the spending
// input. A default entry is null (no transaction, index 0xffffffff).
class CInPoint
{
public:
    const CTransaction* ptx;
    uint32_t n;

    CInPoint() { SetNull(); }
    CInPoint(const CTransaction* ptxIn, uint32_t nIn) : ptx(ptxIn), n(nIn) {}

    void SetNull()
    {
        ptx = nullptr;
        n = std::numeric_limits<uint32_t>::max();
    }
    bool IsNull() const { return ptx == nullptr && n == std::numeric_limits<uint32_t>::max(); }
};

// The pool. It checks nothing itself: AcceptToMemoryPool is the one gate in.
// Every operation takes cs for its whole run (it is recursive, so a caller may
// already hold it). Lock order: cs_main before cs; nothing else is taken
// while cs is held.
class CTxMemPool
{
public:
    // Guards mapTx, mapNextTx and the change counter.
    mutable CCriticalSection cs;
    // The pooled transactions by id. Entries keep their addresses while they
    // are in the map; mapNextTx points at them. Guarded by cs.
    std::map<uint256, CTransaction> mapTx GUARDED_BY(cs);
    // For every input of every pooled transaction: the outpoint it spends ->
    // that transaction's entry in mapTx and the input's index. A key is here
    // exactly when a pooled transaction spends it. Guarded by cs.
    std::map<COutPoint, CInPoint> mapNextTx GUARDED_BY(cs);

    CTxMemPool() = default;
    CTxMemPool(const CTxMemPool&) = delete;
    CTxMemPool& operator=(const CTxMemPool&) = delete;

    // Stores tx under hash (which must be its id), overwriting an entry of that
    // id, and indexes its inputs in mapNextTx; raises the counter. Checks
    // nothing: only AcceptToMemoryPool calls it. Returns true.
    bool addUnchecked(const uint256& hash, const CTransaction& tx);

    // Removes tx and its inputs' entries; with fRecursive first every pooled
    // transaction that spends one of its outputs, and theirs, and so on. A
    // transaction that is not pooled changes nothing (not even the counter).
    // Each removal raises the counter. tx may be an entry of mapTx itself.
    // Returns true.
    bool remove(const CTransaction& tx, bool fRecursive = false);

    // Removes, with their descendants, the pooled transactions other than tx
    // that spend an outpoint tx spends; "other" by CTransaction's ==, which
    // ignores the comment, so a pooled transaction equal to tx stays (remove
    // it with remove). Returns true.
    bool removeConflicts(const CTransaction& tx);

    // Empties the pool and raises the counter by 1.
    void clear();

    // Replaces vtxid by the ids of all pooled transactions, ascending.
    void queryHashes(std::vector<uint256>& vtxid) const;

    // Copies the pooled transaction with this id (nDoS included) into result;
    // false, with result untouched, when it is not pooled.
    bool lookup(const uint256& hash, CTransaction& result) const;

    // Whether a transaction with this id is pooled.
    bool exists(const uint256& hash) const;

    // The change counter: raised by every insert and removal, and by callers
    // that want block templates rebuilt (AddTransactionsUpdated). Block
    // template builders compare it to tell when a template is stale.
    unsigned int GetTransactionsUpdated() const;
    void AddTransactionsUpdated(unsigned int n);

    // The number of pooled transactions.
    unsigned long size() const;

private:
    unsigned int nTransactionsUpdated = 0;  // guarded by cs
};

// The node's one pool; empty at start, never written to disk.
extern CTxMemPool mempool;

#endif // ZELVO_CHAIN_TXMEMPOOL_H
