// The block and transaction index database ("txleveldb" in the data directory):
// transaction-index entries, block-index records and the chain's few named values.
#ifndef ZELVO_CHAIN_TXDB_H
#define ZELVO_CHAIN_TXDB_H

#include "chain/blockindex.h"
#include "chain/transaction.h"
#include "util/bignum.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <leveldb/db.h>
#include <leveldb/options.h>
#include <leveldb/write_batch.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>

// Stored under "version"; a database with a lower stored version is wiped,
// together with the block files, and rebuilt from the genesis block.
static constexpr int DATABASE_VERSION = 70509;

// "-fastindex" (default on): block-index records of blocks more than a day old
// are trusted to carry their own hash. Set by start-up before the block index is
// loaded and never changed afterwards; read without a lock.
extern bool fFastIndex;

// A block-index record: a CBlockIndex with the hashes of the block itself and
// of its neighbours, since the pointers cannot be stored. Built from an entry
// it copies every member and takes hashPrev and hashNext from pprev and pnext
// (0 where there is none); blockHash starts at 0 and is filled by GetBlockHash.
// phashBlock, pprev, pnext and nChainTrust are not part of the record.
//
// Record (SER_DISK, CLIENT_VERSION; 220 bytes, 260 for proof of stake):
//   version (4, CLIENT_VERSION; not in the hashed form) hashNext (32) nFile (4)
//   nBlockPos (4) nHeight (4) nMint (8) nMoneySupply (8) nFlags (4)
//   nStakeModifier (8) [prevoutStake (36) nStakeTime (4): proof of stake only]
//   hashProof (32) nVersion (4) hashPrev (32) hashMerkleRoot (32) nTime (4)
//   nBits (4) nNonce (4) blockHash (32).
class CDiskBlockIndex : public CBlockIndex
{
public:
    // The hash when the record was written; a cache, so a const record fills it too.
    mutable uint256 blockHash;
    uint256 hashPrev;
    uint256 hashNext;

    CDiskBlockIndex() = default;
    explicit CDiskBlockIndex(const CBlockIndex* pindex)
        : CBlockIndex(*pindex),
          hashPrev(pindex->pprev ? pindex->pprev->GetBlockHash() : uint256()),
          hashNext(pindex->pnext ? pindex->pnext->GetBlockHash() : uint256())
    {
    }

    // Without the proof-of-stake flag the stake fields are absent; reading
    // such a record gives the null outpoint and nStakeTime 0.
    IMPLEMENT_SERIALIZE(
        if (!(nType & SER_GETHASH)) {
            int32_t nRecordVersion = CLIENT_VERSION;
            READWRITE(nRecordVersion);
        }
        READWRITE(hashNext, nFile, nBlockPos, nHeight, nMint, nMoneySupply, nFlags, nStakeModifier);
        if (IsProofOfStake()) {
            READWRITE(prevoutStake, nStakeTime);
        } else if constexpr (ser_action.ForRead()) {
            prevoutStake.SetNull();
            nStakeTime = 0;
        }
        READWRITE(hashProof);
        READWRITE(this->nVersion, hashPrev, hashMerkleRoot, nTime, nBits, nNonce, blockHash);)

    // The block's hash. With fFastIndex, a nonzero blockHash of a block whose
    // time is more than 86,400 s before the adjusted time is returned as it is;
    // otherwise the 80-byte header is hashed and the result kept in blockHash.
    uint256 GetBlockHash() const;
};

// Access to the index database. Every user makes a short-lived instance on its
// stack; all instances share one database handle, opened by the first one and
// kept open until the process ends. An instance can group its writes into a
// pending batch (TxnBegin ... TxnCommit) that reaches the database atomically;
// while it is pending, this instance's own reads see its writes and deletions.
//
// The database serializes its own writes and allows concurrent reads, so
// instances may live in any thread; an instance and its batch belong to the
// thread that made it. Code that changes the chain state holds cs_main while
// its batch is pending. The first instance must be made during start-up,
// before other threads use the database: opening the shared handle is not locked.
//
// Writing or erasing through a read-only instance, TxnBegin while a batch is
// pending and TxnCommit without one are programming errors: they stop the
// program (assertion).
class CTxDB
{
public:
    // pszMode (not null): "+" or "w" allow writing, otherwise the instance is
    // read-only; "c" creates a missing database (only for the instance that
    // opens the shared handle). The node uses "r", "r+" and "cr+".
    //
    // The first instance opens "txleveldb" with an LRU block cache of
    // "-dbcache" MiB (default 25) and a Bloom filter of 10 bits per key. It then
    // checks the stored "version": below DATABASE_VERSION the database and the
    // block files "blk0001.dat" up to the first missing number are deleted and
    // a new database stamped DATABASE_VERSION is made; a database without the
    // record is stamped when the mode has "c".
    //
    // Throws std::runtime_error "init_blockindex(): error opening database
    // environment <status>" when the database cannot be opened (missing without
    // "c", locked, damaged), and a std::runtime_error naming the version record
    // when that record exists but cannot be read back (I/O error, corruption,
    // a value that does not parse): a damaged record never counts as an old
    // version, so nothing is deleted and the shared handle stays closed.
    // File-system errors while wiping throw boost::filesystem::filesystem_error.
    explicit CTxDB(const char* pszMode = "r+");
    // Discards a pending batch unwritten; the shared handle stays open.
    ~CTxDB();
    CTxDB(const CTxDB&) = delete;
    CTxDB& operator=(const CTxDB&) = delete;

    // Closes the shared handle and frees its block cache and filter, and drops
    // the pending batch. Nothing in the node calls it; for tests and tools that
    // must reopen the database while no other instance is in use.
    void Close();

    // Starts an empty pending batch; true.
    bool TxnBegin();
    // Writes the pending batch in one atomic write (no sync) and drops it,
    // written or not. False (after logging) when the database refuses it.
    bool TxnCommit();
    // Drops the pending batch, if any; true.
    bool TxnAbort();

    // Each returns true on success; a missing record gives false silently, a
    // database error false after logging, a value that does not parse false.
    bool ReadVersion(int& nVersion);
    bool WriteVersion(int nVersion);
    // Sets txindex to null first.
    bool ReadTxIndex(const uint256& hash, CTxIndex& txindex);
    bool UpdateTxIndex(const uint256& hash, const CTxIndex& txindex);
    // An entry at pos with one unspent element per output. Nothing in the node calls it.
    bool AddTxIndex(const CTransaction& tx, const CDiskTxPos& pos);
    bool EraseTxIndex(const CTransaction& tx);
    // Whether the entry exists (Exists: see there for a pending deletion).
    bool ContainsTx(const uint256& hash);
    // Resets tx, reads the entry, then the transaction from the block files at
    // its pos; false when either step fails.
    bool ReadDiskTx(const uint256& hash, CTransaction& tx, CTxIndex& txindex);
    bool ReadDiskTx(const uint256& hash, CTransaction& tx);
    bool ReadDiskTx(const COutPoint& outpoint, CTransaction& tx, CTxIndex& txindex);
    bool ReadDiskTx(const COutPoint& outpoint, CTransaction& tx);
    // Stored under the record's GetBlockHash, so it always carries its hash.
    bool WriteBlockIndex(const CDiskBlockIndex& blockindex);
    bool ReadHashBestChain(uint256& hashBestChain);
    bool WriteHashBestChain(const uint256& hashBestChain);
    bool ReadSyncCheckpoint(uint256& hashCheckpoint);
    bool WriteSyncCheckpoint(const uint256& hashCheckpoint);
    bool ReadCheckpointPubKey(std::string& strPubKey);
    bool WriteCheckpointPubKey(const std::string& strPubKey);
    bool ReadBestInvalidTrust(CBigNum& bnBestInvalidTrust);
    bool WriteBestInvalidTrust(const CBigNum& bnBestInvalidTrust);

    // Loads and verifies the block index at start-up; defined with the
    // block-index loader, which reads the "blockindex" records in key order.
    bool LoadBlockIndex();

    // How many writes, erases and batches have reached the database since
    // the start: what was read from it while the count stood still may be
    // kept.
    static uint64_t Changes() { return nChanges.load(std::memory_order_acquire); }

protected:
    // The shared handle: null until the first instance opens it.
    static leveldb::DB* txdb;
    static std::atomic<uint64_t> nChanges;  // see Changes()

    leveldb::DB* pdb;                 // txdb
    std::unique_ptr<leveldb::WriteBatch> activeBatch; // the pending batch; null when none
    leveldb::Options options;         // what the shared handle was opened with (opener only)
    bool fReadOnly;
    int nVersion;                     // the stored version found at opening

    // The generic operations over any serializable key and value. Keys are
    // strings or (string, uint256) pairs; keys and values are serialized with
    // SER_DISK and CLIENT_VERSION.

    // Reads the value: from the pending batch when it holds the key (false
    // when its last operation there is a deletion), else from the database.
    // Bytes after the value are ignored.
    template <typename K, typename T>
    bool Read(const K& key, T& value)
    {
        std::string strValue;
        if (!ReadRaw(SerializeKey(key), strValue))
            return false;
        try {
            CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SER_DISK, CLIENT_VERSION);
            ssValue >> value;
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    // Into the pending batch when there is one (true), else straight to the
    // database (no sync; false after logging when it fails).
    template <typename K, typename T>
    bool Write(const K& key, const T& value)
    {
        assert(!fReadOnly);
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        ssValue.reserve(10000);
        ssValue << value;
        return WriteRaw(SerializeKey(key), ssValue);
    }

    // True when the pending batch's last operation on the key is a put, or the
    // database holds the key; false only when the database reports it missing
    // (so also true on a database error, and true for a key the pending batch
    // deletes while the database still holds it).
    template <typename K>
    bool Exists(const K& key)
    {
        return ExistsRaw(SerializeKey(key));
    }

    // Into the pending batch when there is one, else from the database (no
    // sync). True also for a missing key; false on a database error or
    // without a shared handle.
    template <typename K>
    bool Erase(const K& key)
    {
        if (pdb == nullptr)
            return false;
        assert(!fReadOnly);
        return EraseRaw(SerializeKey(key));
    }

    // Requires a pending batch. Whether the batch touches the serialized key;
    // when it does, fDeleted tells whether its last operation is a deletion,
    // and otherwise strValue holds the last value put. Throws
    // std::runtime_error when the batch cannot be iterated.
    bool ScanBatch(const CDataStream& key, std::string& strValue, bool& fDeleted) const;

private:
    template <typename K>
    static CDataStream SerializeKey(const K& key)
    {
        CDataStream ssKey(SER_DISK, CLIENT_VERSION);
        ssKey.reserve(1000);
        ssKey << key;
        return ssKey;
    }

    bool ReadRaw(const CDataStream& key, std::string& strValue);
    bool WriteRaw(const CDataStream& key, const CDataStream& value);
    bool ExistsRaw(const CDataStream& key);
    bool EraseRaw(const CDataStream& key);

    // Opens txdb in "txleveldb" with opts, first deleting the old database and
    // the block files when fRemoveOld. Throws as the constructor says.
    static void init_blockindex(leveldb::Options& opts, bool fRemoveOld);
    // Reads the stored version at opening; see the constructor.
    void CheckVersion(bool fCreate);
};

#endif // ZELVO_CHAIN_TXDB_H
