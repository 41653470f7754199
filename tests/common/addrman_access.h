// A look inside the address manager for tests, fuzz targets and benchmarks: a
// chosen key, a copy of the tables, and the checker that walks the whole
// manager and names the first broken invariant.
#ifndef ZELVO_TESTS_COMMON_ADDRMAN_ACCESS_H
#define ZELVO_TESTS_COMMON_ADDRMAN_ACCESS_H

#include "net/addrman.h"
#include "util/format.h"
#include "util/sync.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class AddressManagerTestAccess
{
public:
    // Empties the manager and gives it the key (32 bytes), so that bucket
    // positions can be computed outside.
    static void SetKey(CAddressManager& m, const std::vector<unsigned char>& vchKey)
    {
        LOCK(m.cs);
        m.Clear();
        m.nKey = vchKey;
    }

    static std::vector<unsigned char> Key(const CAddressManager& m)
    {
        LOCK(m.cs);
        return m.nKey;
    }

    // Sets the next id, to reach the end of the id range quickly.
    static void SetIdCount(CAddressManager& m, int nIdCount)
    {
        LOCK(m.cs);
        m.nIdCount = nIdCount;
    }

    // One entry as the manager holds it: its id, the record, the new buckets
    // holding it (ascending) and its tried bucket (-1 when new).
    struct Entry {
        int nId = -1;
        CAddressEntry info;
        std::vector<int> vNewBuckets;
        int nTriedBucket = -1;
    };

    // Every entry, by address.
    static std::map<CNetAddress, Entry> Entries(const CAddressManager& m)
    {
        LOCK(m.cs);
        std::map<CNetAddress, Entry> entries;
        for (const auto& [nId, info] : m.mapInfo) {
            Entry& e = entries[info];
            e.nId = nId;
            e.info = info;
        }
        auto byId = [&](int nId) -> Entry& { return entries.at(m.mapInfo.at(nId)); };
        for (int b = 0; b < ADDRMAN_NEW_BUCKETS; b++)
            for (const int nId : m.vvNew[b]) byId(nId).vNewBuckets.push_back(b);
        for (int b = 0; b < ADDRMAN_TRIED_BUCKETS; b++)
            for (const int nId : m.vvTried[b]) byId(nId).nTriedBucket = b;
        return entries;
    }

    // The entry of addr's address, if there is one.
    static std::optional<Entry> Find(const CAddressManager& m, const CNetAddress& addr)
    {
        LOCK(m.cs);
        const auto it = m.mapAddr.find(addr);
        if (it == m.mapAddr.end()) return std::nullopt;
        Entry e;
        e.nId = it->second;
        e.info = m.mapInfo.at(e.nId);
        for (int b = 0; b < ADDRMAN_NEW_BUCKETS; b++)
            if (m.vvNew[b].count(e.nId)) e.vNewBuckets.push_back(b);
        for (int b = 0; b < ADDRMAN_TRIED_BUCKETS; b++)
            if (std::count(m.vvTried[b].begin(), m.vvTried[b].end(), e.nId)) e.nTriedBucket = b;
        return e;
    }

    static int NewCount(const CAddressManager& m)
    {
        LOCK(m.cs);
        return m.nNew;
    }
    static int TriedCount(const CAddressManager& m)
    {
        LOCK(m.cs);
        return m.nTried;
    }
    static std::set<int> NewBucket(const CAddressManager& m, int nBucket)
    {
        LOCK(m.cs);
        return std::set<int>(m.vvNew.at(nBucket).begin(), m.vvNew.at(nBucket).end());
    }
    static std::vector<int> TriedBucket(const CAddressManager& m, int nBucket)
    {
        LOCK(m.cs);
        return m.vvTried.at(nBucket);
    }

    // Walks the whole manager; "" when every invariant holds, else the first
    // broken one in words. With fRecompute it also recomputes every tried
    // entry's bucket (two hashes each: costly on large managers).
    static std::string Check(const CAddressManager& m, bool fRecompute = true)
    {
        LOCK(m.cs);
        if (m.nKey.size() != 32) return strprintf("key of %u bytes", m.nKey.size());
        if (m.vvNew.size() != ADDRMAN_NEW_BUCKETS) return strprintf("%u new buckets", m.vvNew.size());
        if (m.vvTried.size() != ADDRMAN_TRIED_BUCKETS) return strprintf("%u tried buckets", m.vvTried.size());
        const size_t nEntries = m.mapInfo.size();
        if (m.vRandom.size() != nEntries) return strprintf("vRandom holds %u ids, mapInfo %u entries", m.vRandom.size(), nEntries);
        if (m.mapAddr.size() != nEntries) return strprintf("mapAddr holds %u addresses, mapInfo %u entries", m.mapAddr.size(), nEntries);

        // The entries in id order. An id is found through a table over the
        // range of ids when that is not much larger than their number (the
        // usual case), else by binary search.
        std::vector<std::pair<int, const CAddressEntry*>> vById;
        vById.reserve(nEntries);
        for (const auto& [nId, info] : m.mapInfo) vById.emplace_back(nId, &info);
        std::sort(vById.begin(), vById.end());
        const long nLowId = vById.empty() ? 0 : vById.front().first;
        const long nSpan = vById.empty() ? 0 : static_cast<long>(vById.back().first) - nLowId + 1;
        std::vector<int> vIndex;
        if (nSpan <= 16 * static_cast<long>(nEntries) + 1024) {
            vIndex.assign(nSpan, -1);
            for (size_t i = 0; i < nEntries; i++) vIndex[vById[i].first - nLowId] = static_cast<int>(i);
        }
        auto indexOf = [&](int nId) -> long {
            if (!vIndex.empty() || nSpan == 0)
                return nId < nLowId || nId - nLowId >= nSpan ? -1 : vIndex[nId - nLowId];
            const auto it = std::lower_bound(vById.begin(), vById.end(), std::make_pair(nId, static_cast<const CAddressEntry*>(nullptr)));
            return it != vById.end() && it->first == nId ? it - vById.begin() : -1;
        };

        int nNew = 0, nTried = 0;
        for (const auto& [nId, pinfo] : vById) {
            const CAddressEntry& info = *pinfo;
            if (nId < 0) return strprintf("negative id %d", nId);
            if (info.nRandomPos < 0 || static_cast<size_t>(info.nRandomPos) >= nEntries || m.vRandom[info.nRandomPos] != nId)
                return strprintf("id %d: vRandom position %d does not hold it", nId, info.nRandomPos);
            if (!info.IsRoutable()) return strprintf("id %d: %s is not routable", nId, info.ToString());
            if (info.fInTried) {
                if (info.nRefCount != 0) return strprintf("id %d: in tried with nRefCount %d", nId, info.nRefCount);
                nTried++;
            } else {
                if (info.nRefCount < 1 || info.nRefCount > ADDRMAN_MAX_NEW_REFS)
                    return strprintf("id %d: new with nRefCount %d", nId, info.nRefCount);
                nNew++;
            }
        }
        if (nTried != m.nTried) return strprintf("nTried %d, but %d entries in tried", m.nTried, nTried);
        if (nNew != m.nNew) return strprintf("nNew %d, but %d entries in new", m.nNew, nNew);
        // (Each entry owning a position of its own, and the sizes equal, vRandom
        // is a permutation of the ids.) Each address leading to an entry of
        // that address makes mapAddr one to one.
        for (const auto& [addr, nId] : m.mapAddr) {
            const long i = indexOf(nId);
            if (i < 0 || static_cast<const CNetAddress&>(*vById[i].second) != addr)
                return strprintf("mapAddr maps %s to id %d, which does not hold it", addr.ToString(), nId);
        }

        std::vector<int> vRefs(nEntries, 0);
        for (int b = 0; b < ADDRMAN_NEW_BUCKETS; b++) {
            if (m.vvNew[b].size() > ADDRMAN_NEW_BUCKET_CAPACITY) return strprintf("new bucket %d holds %u ids", b, m.vvNew[b].size());
            for (const int nId : m.vvNew[b]) {
                const long i = indexOf(nId);
                if (i < 0) return strprintf("new bucket %d holds unknown id %d", b, nId);
                if (vById[i].second->fInTried) return strprintf("new bucket %d holds tried id %d", b, nId);
                vRefs[i]++;
            }
        }
        for (size_t i = 0; i < nEntries; i++)
            if (!vById[i].second->fInTried && vRefs[i] != vById[i].second->nRefCount)
                return strprintf("id %d: nRefCount %d, but in %d new buckets", vById[i].first, vById[i].second->nRefCount, vRefs[i]);

        int nInTriedBuckets = 0;
        for (int b = 0; b < ADDRMAN_TRIED_BUCKETS; b++) {
            if (m.vvTried[b].size() > ADDRMAN_TRIED_BUCKET_CAPACITY) return strprintf("tried bucket %d holds %u ids", b, m.vvTried[b].size());
            for (const int nId : m.vvTried[b]) {
                const long i = indexOf(nId);
                if (i < 0) return strprintf("tried bucket %d holds unknown id %d", b, nId);
                if (!vById[i].second->fInTried) return strprintf("tried bucket %d holds new id %d", b, nId);
                if (vRefs[i]++ != 0) return strprintf("id %d twice in tried buckets", nId);
                if (fRecompute && vById[i].second->GetTriedBucket(m.nKey) != b)
                    return strprintf("id %d in tried bucket %d, its bucket is %d", nId, b, vById[i].second->GetTriedBucket(m.nKey));
                nInTriedBuckets++;
            }
        }
        if (nInTriedBuckets != nTried) return strprintf("%d tried entries, %d in tried buckets", nTried, nInTriedBuckets);
        return "";
    }
};

#endif // ZELVO_TESTS_COMMON_ADDRMAN_ACCESS_H
