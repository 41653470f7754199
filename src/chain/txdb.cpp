// The index database on leveldb: opening with the version check and rebuild,
// the pending batch and its scan, and the named records.
#include "chain/txdb.h"

#include "chain/block.h"
#include "chain/blockfile.h"
#include "chain/recenttx.h"
#include "util/args.h"
#include "util/format.h"
#include "util/timedata.h"

#include <boost/filesystem/operations.hpp>

#include <leveldb/cache.h>
#include <leveldb/filter_policy.h>
#include <leveldb/slice.h>
#include <leveldb/status.h>

#include <cstring>
#include <limits>
#include <stdexcept>

// Stores the transaction index, the block index and a few named values in one leveldb database
// shared by the whole process. The first CTxDB opens it and checks its version, which may wipe and
// recreate it; later instances just borrow the handle. The named methods build a key and go
// through the templates in the class to the Raw methods, which turn to the instance's pending
// batch first and to the database otherwise. Batched writes reach the database only in TxnCommit.
// Each direct write, erase or commit also advances nChanges, by which others can tell whether what
// they read earlier may have changed.
bool fFastIndex = true;

leveldb::DB* CTxDB::txdb = nullptr;
std::atomic<uint64_t> CTxDB::nChanges{0};

namespace {

namespace fs = boost::filesystem;

// The block cache and filter of the shared handle; they live as long as it.
leveldb::Cache* txdbCache = nullptr;
const leveldb::FilterPolicy* txdbFilter = nullptr;

// The slice only points at the stream's bytes, so the stream must outlive every use of the slice.
leveldb::Slice ToSlice(const CDataStream& ss)
{
    return leveldb::Slice(ss.data(), ss.size());
}

// "-dbcache" in bytes; a negative value counts as 0 and a huge one is capped
// instead of overflowing.
size_t DbCacheBytes()
{
    constexpr int64_t nMiB = 1 << 20;
    constexpr int64_t nMaxMiB = static_cast<int64_t>(std::numeric_limits<size_t>::max() / nMiB);
    // The default of 25 becomes 25 * 1,048,576 = 26,214,400 bytes.
    int64_t n = GetArg("-dbcache", int64_t(25));
    if (n < 0)
        n = 0;
    if (n > nMaxMiB)
        n = nMaxMiB;
    return static_cast<size_t>(n * nMiB);
}

// Reports each operation of a batch, in the order they were added, and
// remembers the last one on the key it looks for.
class CBatchScanner : public leveldb::WriteBatch::Handler
{
public:
    // needle is the serialized key. The two pointers refer to variables of the caller, which must
    // outlive the scan.
    std::string needle;
    bool* deleted;
    std::string* foundValue;
    bool foundEntry = false;

    CBatchScanner(std::string needleIn, bool* deletedIn, std::string* foundValueIn)
        : needle(std::move(needleIn)), deleted(deletedIn), foundValue(foundValueIn)
    {
    }

    void Put(const leveldb::Slice& key, const leveldb::Slice& value) override
    {
        // Later operations overwrite what earlier ones recorded, so after put, delete, put the
        // scan ends with the key found, not deleted and holding the last value.
        if (key == leveldb::Slice(needle)) {
            foundEntry = true;
            *deleted = false;
            *foundValue = value.ToString();
        }
    }

    void Delete(const leveldb::Slice& key) override
    {
        // foundValue keeps the value of any earlier put, so the deleted flag has to be looked at
        // before the value.
        if (key == leveldb::Slice(needle)) {
            foundEntry = true;
            *deleted = true;
        }
    }
};

} // namespace

uint256 CDiskBlockIndex::GetBlockHash() const
{
    // Recent blocks are hashed afresh on each call even when blockHash is set, and so are records
    // whose blockHash is still 0.
    if (fFastIndex && static_cast<int64_t>(nTime) < GetAdjustedTime() - 24 * 60 * 60 && blockHash != 0)
        return blockHash;

    // Only the header fields are filled in, as the block hash does not cover the transaction list
    // directly but through hashMerkleRoot.
    CBlock block;
    block.nVersion = nVersion;
    block.hashPrevBlock = hashPrev;
    block.hashMerkleRoot = hashMerkleRoot;
    block.nTime = nTime;
    block.nBits = nBits;
    block.nNonce = nNonce;
    blockHash = block.GetHash();
    return blockHash;
}

CTxDB::CTxDB(const char* pszMode) : pdb(nullptr), fReadOnly(true), nVersion(0)
{
    assert(pszMode != nullptr);
    // Only '+' or 'w' grants writing: "r" is read-only, "r+" and "cr+" are not, and a 'c' alone
    // would leave the instance read-only.
    fReadOnly = std::strchr(pszMode, '+') == nullptr && std::strchr(pszMode, 'w') == nullptr;

    // The usual path after start-up. The version is not checked again, and nVersion stays 0 in
    // such an instance.
    if (txdb != nullptr) {
        pdb = txdb;
        return;
    }

    const bool fCreate = std::strchr(pszMode, 'c') != nullptr;
    options.block_cache = leveldb::NewLRUCache(DbCacheBytes());
    options.filter_policy = leveldb::NewBloomFilterPolicy(10);
    options.create_if_missing = fCreate;
    try {
        init_blockindex(options, false);
        pdb = txdb;
        CheckVersion(fCreate);
    } catch (...) {
        // The destructor does not run when a constructor throws, so everything is released by
        // hand. The database goes first because it uses the cache and the filter. With txdb null
        // again, the next instance tries a fresh opening.
        delete txdb;
        txdb = nullptr;
        pdb = nullptr;
        activeBatch.reset();
        delete options.block_cache;
        delete options.filter_policy;
        options.block_cache = nullptr;
        options.filter_policy = nullptr;
        throw;
    }
    // Handed over only once the opening has succeeded. From here on they belong to the shared
    // handle rather than to this instance, and Close frees them.
    txdbCache = options.block_cache;
    txdbFilter = options.filter_policy;
    LogPrintf("Opened LevelDB successfully\n");
}

CTxDB::~CTxDB() = default;

// Runs only in the instance that opens the handle, with pdb already set.
void CTxDB::CheckVersion(bool fCreate)
{
    // A damaged record must never be taken for an old version: that would
    // delete the index and every block file. So the one read that can wipe is
    // made with checksums verified, and anything but "found" and "not found"
    // fails the opening instead.
    const CDataStream ssKey = SerializeKey(std::string("version"));
    leveldb::ReadOptions readOptions;
    readOptions.verify_checksums = true;
    std::string strValue;
    const leveldb::Status status = pdb->Get(readOptions, ToSlice(ssKey), &strValue);

    if (!status.ok() && !status.IsNotFound())
        throw std::runtime_error(strprintf("CTxDB() : error reading the index version: %s", status.ToString()));

    if (status.IsNotFound()) {
        // A new database has no version record and is stamped here. Without 'c' in the mode a
        // missing record is accepted as it is and nothing is written.
        if (fCreate) {
            // Write asserts that the instance is writable, so the flag is lifted for this one
            // record and then restored; mode "c" alone would otherwise stop the program.
            const bool fTmp = fReadOnly;
            fReadOnly = false;
            WriteVersion(DATABASE_VERSION);
            fReadOnly = fTmp;
        }
        return;
    }

    try {
        CDataStream ssValue(strValue.data(), strValue.data() + strValue.size(), SER_DISK, CLIENT_VERSION);
        ssValue >> nVersion;
    } catch (const std::exception&) {
        throw std::runtime_error("CTxDB() : the index version record is damaged");
    }
    LogPrintf("Transaction index version is %d\n", nVersion);

    // Only a lower version triggers the wipe: 70508 is removed, while 70509 and anything higher is
    // kept.
    if (nVersion < DATABASE_VERSION) {
        LogPrintf("Required index version is %d, removing old database\n", DATABASE_VERSION);
        // The database must be closed before its directory is deleted, since an open handle still
        // holds its files and lock.
        delete txdb;
        txdb = nullptr;
        pdb = nullptr;
        activeBatch.reset();
        // The new database must be created whatever the mode: the old one and
        // the block files are gone once init_blockindex has wiped them.
        options.create_if_missing = true;
        // The cache and filter in options are used again for the new database, so they are not
        // freed along with the old one.
        init_blockindex(options, true);
        pdb = txdb;

        const bool fTmp = fReadOnly;
        fReadOnly = false;
        WriteVersion(DATABASE_VERSION);
        fReadOnly = fTmp;
    }
}

void CTxDB::init_blockindex(leveldb::Options& opts, bool fRemoveOld)
{
    const fs::path directory = GetDataDir() / "txleveldb";
    // The transactions remembered lie in the block files of the database
    // closed before, which need not be these.
    recentTransactions.Clear();

    if (fRemoveOld) {
        // The index records positions inside the block files, so the two are deleted together.
        fs::remove_all(directory);
        // Block files are numbered without gaps; the first missing one ends them.
        for (unsigned int nFile = 1;; nFile++) {
            // If files 1, 2 and 4 exist, the loop removes 1 and 2 and stops at 3, leaving 4 in
            // place.
            const fs::path blockFile = GetBlockFilePath(nFile);
            if (!fs::exists(blockFile))
                break;
            fs::remove(blockFile);
        }
    }

    // An existing directory is not an error here, so the same call serves the first start and
    // every later one.
    fs::create_directory(directory);
    LogPrintf("Opening LevelDB in %s\n", directory.string());
    // On failure leveldb stores null in txdb, so the constructor's clean-up can delete it without
    // harm.
    const leveldb::Status status = leveldb::DB::Open(opts, directory.string(), &txdb);
    if (!status.ok())
        throw std::runtime_error(strprintf("init_blockindex(): error opening database environment %s",
                                           status.ToString()));
}

void CTxDB::Close()
{
    activeBatch.reset();
    // The database must go before the cache and the filter, which it uses until it is destroyed. A
    // second call finds only null pointers and does nothing.
    delete txdb;
    txdb = nullptr;
    pdb = nullptr;
    delete txdbCache;
    delete txdbFilter;
    txdbCache = nullptr;
    txdbFilter = nullptr;
    options.block_cache = nullptr;
    options.filter_policy = nullptr;
}

bool CTxDB::TxnBegin()
{
    // Batches do not nest: replacing a pending one would silently lose its operations.
    assert(!activeBatch);
    activeBatch = std::make_unique<leveldb::WriteBatch>();
    return true;
}

bool CTxDB::TxnCommit()
{
    assert(activeBatch);
    nChanges.fetch_add(1, std::memory_order_acq_rel);
    const leveldb::Status status = pdb->Write(leveldb::WriteOptions(), activeBatch.get());
    // The batch is gone after a failure as well, so a caller that wants to retry must begin again
    // and repeat its writes.
    activeBatch.reset();
    if (!status.ok()) {
        LogPrintf("LevelDB batch commit failure: %s\n", status.ToString());
        return false;
    }
    return true;
}

bool CTxDB::TxnAbort()
{
    // Nothing reached the database, so nChanges stays where it is.
    activeBatch.reset();
    return true;
}

// Walks the whole batch from its first operation, so each read made while a batch is pending costs
// time in proportion to the batch's size.
bool CTxDB::ScanBatch(const CDataStream& key, std::string& strValue, bool& fDeleted) const
{
    assert(activeBatch);
    fDeleted = false;
    CBatchScanner scanner(std::string(key.begin(), key.end()), &fDeleted, &strValue);
    const leveldb::Status status = activeBatch->Iterate(&scanner);
    if (!status.ok())
        throw std::runtime_error(status.ToString());
    return scanner.foundEntry;
}

bool CTxDB::ReadRaw(const CDataStream& key, std::string& strValue)
{
    // A deletion in the batch settles the answer at once. Going on to the database would bring
    // back the old record, which stays there until the commit.
    if (activeBatch) {
        bool fDeleted = false;
        if (ScanBatch(key, strValue, fDeleted))
            return !fDeleted;
    }
    const leveldb::Status status = pdb->Get(leveldb::ReadOptions(), ToSlice(key), &strValue);
    if (!status.ok()) {
        if (!status.IsNotFound())
            LogPrintf("LevelDB read failure: %s\n", status.ToString());
        return false;
    }
    return true;
}

bool CTxDB::WriteRaw(const CDataStream& key, const CDataStream& value)
{
    if (activeBatch) {
        // The batch copies key and value, so the caller's temporary streams may go. Being true
        // here means only that the write is queued; a database error shows up later, in TxnCommit.
        activeBatch->Put(ToSlice(key), ToSlice(value));
        return true;
    }
    nChanges.fetch_add(1, std::memory_order_acq_rel);
    const leveldb::Status status = pdb->Put(leveldb::WriteOptions(), ToSlice(key), ToSlice(value));
    if (!status.ok()) {
        LogPrintf("LevelDB write failure: %s\n", status.ToString());
        return false;
    }
    return true;
}

bool CTxDB::ExistsRaw(const CDataStream& key)
{
    if (activeBatch) {
        std::string strValue;
        bool fDeleted = false;
        if (ScanBatch(key, strValue, fDeleted) && !fDeleted)
            return true;
    }
    std::string strValue;
    const leveldb::Status status = pdb->Get(leveldb::ReadOptions(), ToSlice(key), &strValue);
    return !status.IsNotFound();
}

bool CTxDB::EraseRaw(const CDataStream& key)
{
    if (activeBatch) {
        activeBatch->Delete(ToSlice(key));
        return true;
    }
    nChanges.fetch_add(1, std::memory_order_acq_rel);
    const leveldb::Status status = pdb->Delete(leveldb::WriteOptions(), ToSlice(key));
    // Erasing a key that is not there counts as success, so callers need not test for it first.
    return status.ok() || status.IsNotFound();
}

bool CTxDB::ReadVersion(int& nVersionRet)
{
    // Cleared first, so a missing record reads as version 0.
    nVersionRet = 0;
    return Read(std::string("version"), nVersionRet);
}

bool CTxDB::WriteVersion(int nVersionIn)
{
    // The key must serialize to the same bytes as the one CheckVersion builds, or the stamp would
    // not be found at the next opening.
    return Write(std::string("version"), nVersionIn);
}

bool CTxDB::ReadTxIndex(const uint256& hash, CTxIndex& txindex)
{
    // Keeps a reused txindex from carrying an earlier entry's data into a failed look-up.
    txindex.SetNull();
    return Read(std::make_pair(std::string("tx"), hash), txindex);
}

bool CTxDB::UpdateTxIndex(const uint256& hash, const CTxIndex& txindex)
{
    // Replaces the whole record and also creates it if there was none, so the caller must pass a
    // complete entry.
    return Write(std::make_pair(std::string("tx"), hash), txindex);
}

bool CTxDB::AddTxIndex(const CTransaction& tx, const CDiskTxPos& pos)
{
    const CTxIndex txindex(pos, static_cast<unsigned int>(tx.vout.size()));
    return Write(std::make_pair(std::string("tx"), tx.GetHash()), txindex);
}

bool CTxDB::EraseTxIndex(const CTransaction& tx)
{
    return Erase(std::make_pair(std::string("tx"), tx.GetHash()));
}

bool CTxDB::ContainsTx(const uint256& hash)
{
    return Exists(std::make_pair(std::string("tx"), hash));
}

bool CTxDB::ReadDiskTx(const uint256& hash, CTransaction& tx, CTxIndex& txindex)
{
    // Reset before the look-up, so that tx holds no earlier transaction when the index has no
    // entry. The other three overloads all end up here.
    tx.SetNull();
    if (!ReadTxIndex(hash, txindex))
        return false;
    return tx.ReadFromDisk(txindex.pos);
}

bool CTxDB::ReadDiskTx(const uint256& hash, CTransaction& tx)
{
    CTxIndex txindex;
    return ReadDiskTx(hash, tx, txindex);
}

bool CTxDB::ReadDiskTx(const COutPoint& outpoint, CTransaction& tx, CTxIndex& txindex)
{
    // Only the hash of the outpoint is used. Whether its n lies within tx.vout is left to the
    // caller.
    return ReadDiskTx(outpoint.hash, tx, txindex);
}

bool CTxDB::ReadDiskTx(const COutPoint& outpoint, CTransaction& tx)
{
    CTxIndex txindex;
    return ReadDiskTx(outpoint.hash, tx, txindex);
}

bool CTxDB::WriteBlockIndex(const CDiskBlockIndex& blockindex)
{
    // GetBlockHash is called while the key is built, before Write serializes the record. That
    // order fills blockHash in time for it to be stored.
    return Write(std::make_pair(std::string("blockindex"), blockindex.GetBlockHash()), blockindex);
}

bool CTxDB::ReadHashBestChain(uint256& hashBestChainRet)
{
    // Read returns before touching its target when the record is missing, so the caller's value
    // then stays as it was.
    return Read(std::string("hashBestChain"), hashBestChainRet);
}

bool CTxDB::WriteHashBestChain(const uint256& hashBestChainIn)
{
    // Inside a pending batch this lands together with the index changes queued beside it, so the
    // stored best hash and those entries cannot come apart.
    return Write(std::string("hashBestChain"), hashBestChainIn);
}

bool CTxDB::ReadSyncCheckpoint(uint256& hashCheckpoint)
{
    // The literal key is part of the stored format: a changed spelling would leave existing
    // records unfound. Reader and writer must therefore use the same string, as in each pair here.
    return Read(std::string("hashSyncCheckpoint"), hashCheckpoint);
}

bool CTxDB::WriteSyncCheckpoint(const uint256& hashCheckpoint)
{
    return Write(std::string("hashSyncCheckpoint"), hashCheckpoint);
}

bool CTxDB::ReadCheckpointPubKey(std::string& strPubKey)
{
    return Read(std::string("strCheckpointPubKey"), strPubKey);
}

bool CTxDB::WriteCheckpointPubKey(const std::string& strPubKey)
{
    return Write(std::string("strCheckpointPubKey"), strPubKey);
}

bool CTxDB::ReadBestInvalidTrust(CBigNum& bnBestInvalidTrust)
{
    return Read(std::string("bnBestInvalidTrust"), bnBestInvalidTrust);
}

bool CTxDB::WriteBestInvalidTrust(const CBigNum& bnBestInvalidTrust)
{
    // There is one record under this fixed key, so each write replaces the value before it.
    return Write(std::string("bnBestInvalidTrust"), bnBestInvalidTrust);
}
