// The address manager: every peer address the node has heard of, kept in a
// "new" and a "tried" table of buckets, and the peer address file "peers.dat".
#ifndef ZELVO_NET_ADDRMAN_H
#define ZELVO_NET_ADDRMAN_H

#include "net/netaddress.h"
#include "net/protocol.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/timedata.h"

#include <boost/container/flat_set.hpp>
#include <boost/filesystem/path.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// Shape of the tables.
static constexpr int ADDRMAN_TRIED_BUCKETS = 64;          // buckets of the tried table
static constexpr int ADDRMAN_TRIED_BUCKET_CAPACITY = 64;  // ids one tried bucket holds
static constexpr int ADDRMAN_NEW_BUCKETS = 256;           // buckets of the new table
static constexpr int ADDRMAN_NEW_BUCKET_CAPACITY = 64;    // ids one new bucket holds
static constexpr int ADDRMAN_GROUP_TRIED_BUCKETS = 4;     // tried buckets one address group reaches
static constexpr int ADDRMAN_SOURCE_NEW_BUCKETS = 32;     // new buckets one source group reaches
static constexpr int ADDRMAN_MAX_NEW_REFS = 4;            // new buckets one entry may be in
static constexpr int ADDRMAN_TRIED_EVICTION_SAMPLE = 4;   // entries weighed when a tried bucket is full
static constexpr int ADDRMAN_NEW_EVICTION_SAMPLE = 4;     // positions drawn when a new bucket is full
// The most entries the tables can hold: every new bucket full of distinct
// entries, every tried bucket full.
static constexpr int ADDRMAN_MAX_NEW = ADDRMAN_NEW_BUCKETS * ADDRMAN_NEW_BUCKET_CAPACITY;
static constexpr int ADDRMAN_MAX_TRIED = ADDRMAN_TRIED_BUCKETS * ADDRMAN_TRIED_BUCKET_CAPACITY;

// When an entry is terrible (seconds and counts; see CAddressEntry::IsTerrible).
static constexpr int64_t ADDRMAN_TRY_GRACE = 60;                  // tried this recently: never terrible
static constexpr int64_t ADDRMAN_FUTURE_SLACK = 600;              // last seen further ahead: terrible
static constexpr int64_t ADDRMAN_STALE_AGE = 30 * 24 * 60 * 60;   // not seen for longer: terrible
static constexpr int ADDRMAN_ATTEMPTS_NEVER_GOOD = 3;             // attempts without any success
static constexpr int ADDRMAN_ATTEMPTS_LATELY_BAD = 10;            // attempts with no success for ...
static constexpr int64_t ADDRMAN_BAD_WINDOW = 7 * 24 * 60 * 60;   // ... a week

// Connected refreshes the last-seen time at most this often (seconds).
static constexpr int64_t ADDRMAN_CONNECTED_REFRESH = 20 * 60;
// A getaddr answer holds this share of the entries, at most the cap.
static constexpr unsigned int ADDRMAN_GETADDR_PERCENT = 23;
static constexpr unsigned int ADDRMAN_GETADDR_CAP = 2500;

// One known address with what the manager keeps about it. The base holds the
// endpoint, services, last-seen time nTime and, in memory only, the last
// connection attempt nLastTry. Stored as the disk form of CPeerAddress (34
// bytes), the 16 bytes of source, nLastSuccess (int64) and nAttempts (int32):
// 62 bytes. nRefCount, fInTried and nRandomPos belong to the manager and are
// never stored. A plain value; the manager's lock guards the ones it holds.
class CAddressEntry : public CPeerAddress
{
public:
    CNetAddress source;         // the peer that first reported the address
    int64_t nLastSuccess = 0;   // last successful connection (0: never)
    int nAttempts = 0;          // connection attempts since the last success
    int nRefCount = 0;          // new buckets holding the entry (0 while in tried)
    bool fInTried = false;      // the entry is in the tried table
    int nRandomPos = -1;        // position in the manager's vRandom (-1: none)

    CAddressEntry() = default;
    CAddressEntry(const CPeerAddress& addrIn, const CNetAddress& sourceIn) : CPeerAddress(addrIn), source(sourceIn)
    {
        nLastTry = 0;
    }

    IMPLEMENT_SERIALIZE(
        READWRITE(*static_cast<CPeerAddress*>(this));
        READWRITE(source, nLastSuccess, nAttempts);)

    // The tried bucket (0 to 63) of the entry under the key: one of the at most
    // four buckets its address group reaches, chosen by the whole endpoint.
    int GetTriedBucket(const std::vector<unsigned char>& nKey) const;
    // The new bucket (0 to 255) of the entry reported by src: one of the at
    // most 32 buckets src's group reaches, chosen by the entry's group.
    int GetNewBucket(const std::vector<unsigned char>& nKey, const CNetAddress& src) const;
    // The new bucket for the entry's own source.
    int GetNewBucket(const std::vector<unsigned char>& nKey) const { return GetNewBucket(nKey, source); }

    // Whether the entry is not worth keeping at nNow (seconds), in this order:
    // tried in the last 60 s: no; last seen more than 600 s ahead, never seen
    // (nTime 0) or not seen for 30 days: yes; 3 attempts and never a success:
    // yes; 10 attempts and no success for a week: yes; otherwise no.
    bool IsTerrible(int64_t nNow = GetAdjustedTime()) const;

    // The relative chance (0 to 1] of picking the entry at nNow: 600 / (600 +
    // seconds since last seen), times 0.01 when tried in the last 600 s, divided
    // by 1.5 per attempt. Never 0: the division stops at the smallest positive
    // value, so a selection over entries with many attempts still ends.
    double GetChance(int64_t nNow = GetAdjustedTime()) const;
};

// Every peer address the node has learned. Addresses only heard of live in
// 256 "new" buckets (an entry in 1 to 4 of them), addresses once connected
// successfully in 64 "tried" buckets (an entry in exactly one). Buckets are
// chosen by keyed hashes of the address's network group and the reporting
// peer's group, so that one source or one network range cannot fill the
// tables; the key is 32 secret random bytes, kept in the file.
//
// Locking: every public member takes cs for its whole run (size too), so the
// manager may be used from any thread. cs is a leaf lock: nothing here takes
// another lock but the log's. Callers may hold cs_main or cs_vNodes.
//
// No input a peer or a file supplies reaches an assertion: Add refuses what it
// cannot store, and Unserialize checks the whole body and otherwise leaves an
// empty manager.
class CAddressManager
{
public:
    // Empty tables and a fresh random key.
    CAddressManager();
    CAddressManager(const CAddressManager&) = delete;
    CAddressManager& operator=(const CAddressManager&) = delete;

    // The number of entries.
    size_t size() const;

    // Learns addr, reported by source. nTimePenalty (seconds) is taken off the
    // last-seen time the report claims ("addr" messages: 7200). Returns true
    // when a new entry was made; a known address may get newer time, more
    // services and another new bucket, but returns false. An address that is
    // not routable is refused (false). Logs "Added ..." under "addrman" after
    // releasing cs.
    bool Add(const CPeerAddress& addr, const CNetAddress& source, int64_t nTimePenalty = 0);
    // Add for each address; true when any new entry was made (then one log line
    // for all of them).
    bool Add(const std::vector<CPeerAddress>& vAddr, const CNetAddress& source, int64_t nTimePenalty = 0);

    // A successful connection to addr at nTime: the entry (matched by address
    // and port; nothing otherwise) is marked good and moves to the tried table,
    // pushing one entry of a full tried bucket back to the new table.
    void Good(const CNetEndpoint& addr, int64_t nTime = GetAdjustedTime());
    // A connection attempt to addr at nTime (address and port must match).
    void Attempt(const CNetEndpoint& addr, int64_t nTime = GetAdjustedTime());
    // addr is in use at nTime: its last-seen time is refreshed when it is more
    // than 20 minutes old (address and port must match).
    void Connected(const CNetEndpoint& addr, int64_t nTime = GetAdjustedTime());

    // An address to connect to. nNewBias (0 to 100) is the weight in percent
    // of the new table against the tried table, each table also weighed by the
    // square root of its size (0 draws only from tried, 100 only from new,
    // unless that table is empty); within a table, entries seen recently and
    // tried rarely are likelier. The default, invalid address when empty.
    CPeerAddress Select(int nNewBias);

    // A random sample of the entries that are not terrible, for a getaddr
    // answer: at most 23 % of the entries and at most 2500.
    std::vector<CPeerAddress> GetAddr();

    // The body of "peers.dat" (under cs):
    //   uint8 0 (format), key (CompactSize 32 + bytes), int32 nNew, int32 nTried,
    //   int32 256 (new buckets), the nNew new entries and then the nTried tried
    //   entries (62 bytes each, ascending id), then per new bucket an int32
    //   count and the int32 indices of its entries in the new-entry list.
    void Serialize(CDataStream& s, int nType, int nVersion) const;
    // Replaces the whole manager by the body in s. A stored bucket count other
    // than 256 places every new entry by its own source instead of the lists.
    // Refuses, by throwing std::ios_base::failure, a body that ends early or is
    // not one this manager could have written: more than 16,384 new or 4,096
    // tried entries, a key not 32 bytes long, a bucket list above 64 entries,
    // an index outside the new list or repeated in a list, an address twice, a
    // new entry that no list names, an address that is not routable. On any
    // failure the manager is left empty with a fresh key. Entries that do not
    // fit their bucket are dropped, as Add would.
    void Unserialize(CDataStream& s, int nType, int nVersion);

private:
    friend class AddressManagerTestAccess;

    // Hashes an address for mapAddr with a secret salt of the manager's own,
    // so that addresses a peer picks cannot be made to share a hash slot.
    struct CAddressHasher {
        using is_avalanching = std::true_type;  // every bit mixed already
        uint64_t nSalt0, nSalt1;
        CAddressHasher() : nSalt0(0), nSalt1(0) {}
        size_t operator()(const CNetAddress& addr) const;
    };
    // A new bucket: its ids in ascending order, in one block of memory.
    using NewBucket = boost::container::flat_set<int>;

    mutable CCriticalSection cs;            // guards everything below

    std::vector<unsigned char> nKey GUARDED_BY(cs);        // 32 secret bytes salting the bucket hashes
    int nIdCount GUARDED_BY(cs) = 0;                       // next entry id
    // The two maps keep their elements in one open-addressed table each: no
    // allocation per entry, few cache misses. Inserting may move mapInfo's
    // entries (pointers to them last until the next insert); erasing moves none.
    boost::unordered_flat_map<int, CAddressEntry> mapInfo GUARDED_BY(cs);                  // entries by id
    boost::unordered_flat_map<CNetAddress, int, CAddressHasher> mapAddr GUARDED_BY(cs);    // id by address (without port: one entry per address)
    std::vector<int> vRandom GUARDED_BY(cs);               // every id once, in an order SwapRandom shuffles
    int nTried GUARDED_BY(cs) = 0;                         // entries in the tried table
    std::vector<std::vector<int>> vvTried GUARDED_BY(cs);  // 64 tried buckets of ids
    int nNew GUARDED_BY(cs) = 0;                           // entries in the new table
    std::vector<NewBucket> vvNew GUARDED_BY(cs);           // 256 new buckets of ids

    // The rest runs with cs held.

    // Empties the tables (the key stays).
    void Clear() EXCLUSIVE_LOCKS_REQUIRED(cs);
    // The next free id.
    int NextId() EXCLUSIVE_LOCKS_REQUIRED(cs);
    // The entry holding addr's address (any port), with its id in *pnId; null when none.
    CAddressEntry* Find(const CNetAddress& addr, int* pnId = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Makes an entry for addr from source under the next id (in *pnId) and
    // appends it to vRandom. The address must not be known.
    CAddressEntry* Create(const CPeerAddress& addr, const CNetAddress& source, int* pnId = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Exchanges two positions of vRandom and the entries' nRandomPos.
    void SwapRandom(unsigned int nPos1, unsigned int nPos2) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Drops an entry that left its last new bucket.
    void Remove(int nId) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Takes entry nId out of new bucket nBucket, and out of the manager when
    // that was its last one.
    void DropFromNew(int nBucket, int nId) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Frees one slot of a full new bucket: its first terrible entry, else the
    // oldest of four random picks, leaves the bucket.
    void ShrinkNew(int nBucket) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // The position in the tried bucket of the entry to evict from it.
    int SelectTried(int nBucket) EXCLUSIVE_LOCKS_REQUIRED(cs);
    // Moves the new entry nId to the tried table; nOrigin is a new bucket that held it.
    void MakeTried(CAddressEntry& info, int nId, int nOrigin) EXCLUSIVE_LOCKS_REQUIRED(cs);

    bool Add_(const CPeerAddress& addr, const CNetAddress& source, int64_t nTimePenalty) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Good_(const CNetEndpoint& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Attempt_(const CNetEndpoint& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Connected_(const CNetEndpoint& addr, int64_t nTime) EXCLUSIVE_LOCKS_REQUIRED(cs);
    CPeerAddress Select_(int nNewBias) EXCLUSIVE_LOCKS_REQUIRED(cs);
    std::vector<CPeerAddress> GetAddr_() EXCLUSIVE_LOCKS_REQUIRED(cs);
    void Unserialize_(CDataStream& s, int nType, int nVersion) EXCLUSIVE_LOCKS_REQUIRED(cs);
};

// The largest "peers.dat" this node accepts: the largest it can write
// (1,336,402 bytes: full tables and every new slot used) with room to spare.
static constexpr uint64_t PEERS_FILE_MAX_SIZE = 2 * 1024 * 1024;

// The peer address file "peers.dat": the network's message start, the
// manager's body and the double SHA-256 of both.
class CAddrman
{
public:
    // The file in the network-specific data directory (GetDataDir when made).
    CAddrman();

    // Replaces the file by the manager's content through ReplaceFile
    // (util/replacefile.h): written to "peers.dat.XXXXXXXX.tmp" in the same
    // directory, synced, renamed over "peers.dat", the directory synced.
    // Returns false after logging "CAddrman::Write() : open
    // failed", "... : I/O error" (writing, flushing or closing failed) or
    // "... : Rename-into-place failed"; the temporary file is then removed and
    // the old "peers.dat" is as it was.
    bool Write(const CAddressManager& addr);

    // Fills the manager from the file. Returns false after logging
    // "CAddrman::Read() : open failed", "CAddrman::Read() 2 : I/O error or
    // stream data corrupted" (shorter than its checksum, larger than
    // PEERS_FILE_MAX_SIZE, or unreadable), "... : checksum mismatch; data
    // corrupted" or "... : invalid network magic number" (the manager
    // untouched), or "CAddrman::Read() : I/O error or stream data corrupted"
    // (no message start, or a body Unserialize refuses: the manager is left
    // empty with a fresh key).
    bool Read(CAddressManager& addr);

private:
    boost::filesystem::path pathAddr;
};

// The node's address manager.
extern CAddressManager addrman;

// Writes addrman to "peers.dat" and logs "Flushed %d addresses to peers.dat
// %dms" under "net". Any thread.
void DumpAddresses();

#endif // ZELVO_NET_ADDRMAN_H
