// The transactions of the blocks connected last, kept by id with where they lie
// in the block files: the inputs of the next blocks mostly spend them, and a
// copy from here saves opening a block file and parsing the transaction again.
//
// An entry answers only for the position it was added with, and only a
// transaction that was written there is added, so a look-up gives what a read
// of the block file at that position gives on an intact disk.
#ifndef ZELVO_CHAIN_RECENTTX_H
#define ZELVO_CHAIN_RECENTTX_H

#include "chain/transaction.h"
#include "util/uint256.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

class CRecentTransactions
{
public:
    // Keeps transactions up to nMaxBytesIn of their serialized size in all,
    // dropping the oldest first.
    explicit CRecentTransactions(size_t nMaxBytesIn) : nMaxBytes(nMaxBytesIn) {}

    // Remembers tx (whose id is hash and whose size on disk is nTxBytes) as
    // lying at pos in the block files. An entry for the same id is replaced.
    void Add(const uint256& hash, const CDiskTxPos& pos, const CTransaction& tx, size_t nTxBytes);
    // Copies into txRet the transaction with this id when it was added with
    // this very position; false (txRet untouched) otherwise.
    bool Get(const uint256& hash, const CDiskTxPos& pos, CTransaction& txRet) const;
    void Clear();
    // A new limit; 0 keeps nothing (every look-up then reads the block files).
    void SetMaxBytes(size_t nMaxBytesIn);

    size_t size() const;
    size_t Bytes() const;

private:
    struct Entry {
        CDiskTxPos pos;
        CTransaction tx;
        size_t nBytes;
        uint64_t nSequence;  // when it was added
    };

    // Drops the oldest entries until the sizes fit.
    void Trim();

    mutable std::mutex mutex;          // guards the members below; a leaf lock
    size_t nMaxBytes;
    std::map<uint256, Entry> mapEntries;
    // (id, sequence) in the order added, oldest first; a pair whose entry was
    // replaced since is stale and skipped.
    std::deque<std::pair<uint256, uint64_t>> order;
    size_t nBytes = 0;                 // sum of the entries' sizes
    uint64_t nNextSequence = 0;
};

// The node's: the transactions of recently connected blocks, about 4 MB of
// them. Filled by ConnectBlock, read by FetchInputs; any thread.
extern CRecentTransactions recentTransactions;

#endif // ZELVO_CHAIN_RECENTTX_H
