// The address manager and the peer address file; see addrman.h.
#include "net/addrman.h"

#include "chain/chainparams.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/random.h"
#include "util/replacefile.h"
#include "util/version.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>

// Keeps the peer addresses a node has heard of, chooses among them for connections and getaddr
// answers, and saves and reloads them. Each entry sits in mapInfo under an integer id, while
// mapAddr, vRandom and the bucket tables refer to it by that id, so they have to change together.
// Reports enter the new table through Add_, and Good_ moves an entry to the tried table through
// MakeTried. Attempt_ and Connected_ only update an entry's figures, which IsTerrible and
// GetChance turn into eviction and selection decisions. Methods ending in an underscore expect cs
// to be held by their caller.
CAddressManager addrman;

namespace {

// The first 8 bytes of the digest of what was written, as a little-endian number.
uint64_t HashPrefix(CHashWriter& hasher)
{
    return hasher.GetHash().GetLow64();
}

// A last-seen time as the entry stores it (uint32 seconds), clamped.
uint32_t StoredTime(int64_t nTime)
{
    // Without the clamp a negative time would wrap into the far future: a time of 0 less a penalty
    // of 7200 would be stored as 4294960096. Clamped it becomes 0, which IsTerrible treats as
    // never seen.
    return static_cast<uint32_t>(std::clamp<int64_t>(nTime, 0, UINT32_MAX));
}

} // namespace

// Two hashes in sequence limit the spread. The first reduces the whole endpoint to a slot from 0
// to 3, the second sees only the group and that slot, so one group can produce at most four
// different results however many endpoints it has. Unserialize_ recomputes this bucket for stored
// tried entries, so changing what is hashed moves them on the next load.
int CAddressEntry::GetTriedBucket(const std::vector<unsigned char>& nKey) const
{
    CHashWriter hash1(SER_GETHASH, 0);
    hash1 << nKey << GetKey();
    const uint64_t nGroupSlot = HashPrefix(hash1) % ADDRMAN_GROUP_TRIED_BUCKETS;
    CHashWriter hash2(SER_GETHASH, 0);
    hash2 << nKey << GetGroup() << nGroupSlot;
    return static_cast<int>(HashPrefix(hash2) % ADDRMAN_TRIED_BUCKETS);
}

// The entry contributes only its group, so two addresses of one group reported by the same source
// group share a bucket. A report from another source group can give a different bucket, which is
// how one entry comes to hold several references.
int CAddressEntry::GetNewBucket(const std::vector<unsigned char>& nKey, const CNetAddress& src) const
{
    const std::vector<unsigned char> vchSourceGroup = src.GetGroup();
    CHashWriter hash1(SER_GETHASH, 0);
    hash1 << nKey << GetGroup() << vchSourceGroup;
    const uint64_t nSourceSlot = HashPrefix(hash1) % ADDRMAN_SOURCE_NEW_BUCKETS;
    CHashWriter hash2(SER_GETHASH, 0);
    hash2 << nKey << vchSourceGroup << nSourceSlot;
    return static_cast<int>(HashPrefix(hash2) % ADDRMAN_NEW_BUCKETS);
}

bool CAddressEntry::IsTerrible(int64_t nNow) const
{
    // This test has to come first: it shields an entry that was just tried from the attempt counts
    // below. The check for 0 keeps an entry that was never tried out of the grace period.
    if (nLastTry != 0 && nLastTry >= nNow - ADDRMAN_TRY_GRACE)
        return false;
    if (nTime > nNow + ADDRMAN_FUTURE_SLACK)
        return true;
    if (nTime == 0 || nNow - nTime > ADDRMAN_STALE_AGE)
        return true;
    if (nLastSuccess == 0 && nAttempts >= ADDRMAN_ATTEMPTS_NEVER_GOOD)
        return true;
    // nLastSuccess comes from the file and may be any value: compared so that
    // nothing overflows.
    if (nLastSuccess < nNow - ADDRMAN_BAD_WINDOW && nAttempts >= ADDRMAN_ATTEMPTS_LATELY_BAD)
        return true;
    return false;
}

// An entry last seen 600 s ago starts at 600 / 1200 = 0.5; a try 300 s ago lowers that to 0.005,
// and two attempts divide it by 2.25 to about 0.0022. Times ahead of nNow count as zero seconds
// ago, so the result never exceeds 1.
double CAddressEntry::GetChance(int64_t nNow) const
{
    const int64_t nSinceLastSeen = std::max<int64_t>(0, nNow - nTime);
    const int64_t nSinceLastTry = std::max<int64_t>(0, nNow - nLastTry);
    double fChance = 600.0 / static_cast<double>(600 + nSinceLastSeen);
    if (nSinceLastTry < 600)
        fChance *= 0.01;
    // Once the smallest positive value is reached, dividing changes nothing
    // (or would give 0): stop there.
    for (int n = 0; n < nAttempts; n++) {
        const double fLess = fChance / 1.5;
        if (fLess == 0 || fLess == fChance)
            break;
        fChance = fLess;
    }
    return fChance;
}

size_t CAddressManager::CAddressHasher::operator()(const CNetAddress& addr) const
{
    // The two halves of the address, each salted and mixed (the finaliser of
    // splitmix64), so that every bit of the address moves every bit of the hash.
    auto mix = [](uint64_t x) {
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
        return x ^ (x >> 31);
    };
    // The memcpy below reads exactly two 64-bit halves, so the address must be 16 plain bytes. A
    // derived object passed here is hashed by its address part alone, which lets entries with
    // different ports meet under one key.
    static_assert(sizeof(CNetAddress) == 16 && std::is_trivially_copyable_v<CNetAddress>);
    uint64_t nHalves[2];
    std::memcpy(nHalves, &addr, sizeof(nHalves));
    return static_cast<size_t>(mix(mix(nHalves[0] ^ nSalt0) ^ nHalves[1] ^ nSalt1));
}

CAddressManager::CAddressManager()
{
    CAddressHasher hasher;
    GetRandBytes(reinterpret_cast<unsigned char*>(&hasher.nSalt0), sizeof(hasher.nSalt0));
    GetRandBytes(reinterpret_cast<unsigned char*>(&hasher.nSalt1), sizeof(hasher.nSalt1));
    // A map takes its hasher when it is constructed, so the salted one is brought in by replacing
    // the whole map. Clear() empties the map but keeps this hasher, so the salts last as long as
    // the manager, unlike nKey, which Unserialize can replace.
    mapAddr = boost::unordered_flat_map<CNetAddress, int, CAddressHasher>(0, hasher);
    nKey.resize(32);
    GetRandBytes(nKey.data(), nKey.size());
    Clear();
}

void CAddressManager::Clear()
{
    nIdCount = 0;
    mapInfo.clear();
    mapAddr.clear();
    vRandom.clear();
    nTried = 0;
    // The bucket counts are restored along with the contents, because other methods index these
    // vectors directly with hash results below the two constants.
    vvTried.assign(ADDRMAN_TRIED_BUCKETS, std::vector<int>());
    nNew = 0;
    vvNew.assign(ADDRMAN_NEW_BUCKETS, NewBucket());
}

CAddressEntry* CAddressManager::Find(const CNetAddress& addr, int* pnId)
{
    const auto it = mapAddr.find(addr);
    if (it == mapAddr.end())
        return nullptr;
    if (pnId)
        *pnId = it->second;
    const auto it2 = mapInfo.find(it->second);
    if (it2 == mapInfo.end())
        return nullptr;
    return &it2->second;
}

int CAddressManager::NextId()
{
    // Ids are handed out in ascending order. After 2^31 of them the count
    // starts again at 0, skipping the ids still in use, rather than overflow.
    for (;;) {
        const int nId = nIdCount;
        nIdCount = nIdCount == INT_MAX ? 0 : nIdCount + 1;
        if (mapInfo.count(nId) == 0)
            return nId;
    }
}

CAddressEntry* CAddressManager::Create(const CPeerAddress& addr, const CNetAddress& source, int* pnId)
{
    const int nId = NextId();
    // This insert may move the other entries of mapInfo, so a pointer obtained from Find before
    // calling Create must not be used afterwards.
    CAddressEntry& info = mapInfo[nId];
    info = CAddressEntry(addr, source);
    mapAddr[addr] = nId;
    info.nRandomPos = static_cast<int>(vRandom.size());
    vRandom.push_back(nId);
    if (pnId)
        *pnId = nId;
    return &info;
}

void CAddressManager::SwapRandom(unsigned int nPos1, unsigned int nPos2)
{
    if (nPos1 == nPos2)
        return;
    assert(nPos1 < vRandom.size() && nPos2 < vRandom.size());
    const int nId1 = vRandom[nPos1];
    const int nId2 = vRandom[nPos2];
    assert(mapInfo.count(nId1) == 1);
    assert(mapInfo.count(nId2) == 1);
    // Both ids are known to exist, so these subscripts insert nothing and references into mapInfo
    // held by the caller, such as the one in Remove, stay valid.
    mapInfo[nId1].nRandomPos = static_cast<int>(nPos2);
    mapInfo[nId2].nRandomPos = static_cast<int>(nPos1);
    vRandom[nPos1] = nId2;
    vRandom[nPos2] = nId1;
}

void CAddressManager::Remove(int nId)
{
    assert(mapInfo.count(nId) == 1);
    CAddressEntry& info = mapInfo[nId];
    assert(!info.fInTried);
    assert(info.nRefCount == 0);
    // Swapping the entry to the end makes the removal constant time and keeps vRandom free of
    // gaps; SwapRandom corrects the nRandomPos of the entry that takes its place.
    SwapRandom(static_cast<unsigned int>(info.nRandomPos), static_cast<unsigned int>(vRandom.size() - 1));
    vRandom.pop_back();
    // The address key is read from info, so this erase has to come before the one that destroys
    // info.
    mapAddr.erase(info);
    mapInfo.erase(nId);
    nNew--;
}

void CAddressManager::DropFromNew(int nBucket, int nId)
{
    assert(mapInfo.count(nId) == 1);
    CAddressEntry& info = mapInfo[nId];
    vvNew[nBucket].erase(nId);
    if (--info.nRefCount == 0)
        Remove(nId);
}

void CAddressManager::ShrinkNew(int nBucket)
{
    assert(nBucket >= 0 && static_cast<unsigned int>(nBucket) < vvNew.size());
    NewBucket& bucket = vvNew[nBucket];
    const int64_t nNow = GetAdjustedTime();

    // A terrible entry goes first.
    for (const int nId : bucket) {
        const auto it = mapInfo.find(nId);
        assert(it != mapInfo.end());
        if (it->second.IsTerrible(nNow)) {
            // The erase invalidates the iterators of the loop over the bucket, so the method must
            // return at once. One freed slot is all that Add_ needs.
            DropFromNew(nBucket, nId);
            return;
        }
    }

    // Otherwise the oldest of a few random picks.
    bool fDrawn[ADDRMAN_NEW_BUCKET_CAPACITY] = {};
    // Draws may repeat, and repeats collapse into one mark, so between one and four entries are
    // compared. The flags are indexed by position, which works because a bucket never holds more
    // than ADDRMAN_NEW_BUCKET_CAPACITY ids.
    for (int i = 0; i < ADDRMAN_NEW_EVICTION_SAMPLE; i++)
        fDrawn[GetRandInt(static_cast<int>(bucket.size()))] = true;
    int nOldest = -1;
    uint32_t nOldestTime = 0;
    for (size_t nPos = 0; nPos < bucket.size(); nPos++) {
        if (!fDrawn[nPos])
            continue;
        const int nId = *bucket.nth(nPos);
        const auto it = mapInfo.find(nId);
        assert(it != mapInfo.end());
        if (nOldest == -1 || it->second.nTime < nOldestTime) {
            nOldest = nId;
            nOldestTime = it->second.nTime;
        }
    }
    DropFromNew(nBucket, nOldest);
}

// Reordering is harmless because a tried bucket's order carries no meaning. The returned position
// stays correct through later rounds, since round i swaps only positions from i onwards. An empty
// bucket would give -1; MakeTried calls this only for a full one.
int CAddressManager::SelectTried(int nBucket)
{
    std::vector<int>& bucket = vvTried[nBucket];
    // Shuffle a few random entries to the front and take the one whose last
    // success is oldest.
    int nOldestPos = -1;
    int64_t nOldestSuccess = 0;
    for (unsigned int i = 0; i < ADDRMAN_TRIED_EVICTION_SAMPLE && i < bucket.size(); i++) {
        const unsigned int nPos = i + static_cast<unsigned int>(GetRandInt(static_cast<int>(bucket.size() - i)));
        std::swap(bucket[nPos], bucket[i]);
        assert(mapInfo.count(bucket[i]) == 1);
        const int64_t nSuccess = mapInfo[bucket[i]].nLastSuccess;
        if (nOldestPos == -1 || nSuccess < nOldestSuccess) {
            nOldestPos = static_cast<int>(i);
            nOldestSuccess = nSuccess;
        }
    }
    return nOldestPos;
}

void CAddressManager::MakeTried(CAddressEntry& info, int nId, int nOrigin)
{
    // Out of every new bucket: the origin first, then the others until none
    // holds it any more.
    assert(vvNew[nOrigin].count(nId) == 1);
    // Removing the origin first guarantees a free slot there, which the eviction below relies on
    // when the evicted entry's own new bucket is full.
    vvNew[nOrigin].erase(nId);
    info.nRefCount--;
    for (int nBucket = 0; nBucket < ADDRMAN_NEW_BUCKETS && info.nRefCount > 0; nBucket++)
        if (vvNew[nBucket].erase(nId))
            info.nRefCount--;
    nNew--;
    assert(info.nRefCount == 0);

    const int nBucket = info.GetTriedBucket(nKey);
    std::vector<int>& bucket = vvTried[nBucket];
    if (bucket.size() < ADDRMAN_TRIED_BUCKET_CAPACITY) {
        bucket.push_back(nId);
        nTried++;
        info.fInTried = true;
        return;
    }

    // The bucket is full: one of its entries goes back to the new table, into
    // its own new bucket if that has room, else into the one just left.
    const int nPos = SelectTried(nBucket);
    const int nIdEvict = bucket[nPos];
    assert(mapInfo.count(nIdEvict) == 1);
    // The id exists, so this lookup inserts nothing and the caller's reference info remains valid
    // alongside infoOld.
    CAddressEntry& infoOld = mapInfo[nIdEvict];
    infoOld.fInTried = false;
    infoOld.nRefCount = 1;
    const int nNewBucket = infoOld.GetNewBucket(nKey);
    if (vvNew[nNewBucket].size() < ADDRMAN_NEW_BUCKET_CAPACITY)
        vvNew[nNewBucket].insert(nIdEvict);
    else
        vvNew[nOrigin].insert(nIdEvict);
    nNew++;

    // The newcomer takes over the evicted entry's position, so the bucket keeps its size and
    // nTried stays unchanged, while nNew has gone down by one and up by one.
    bucket[nPos] = nId;
    info.fInTried = true;
}

bool CAddressManager::Add_(const CPeerAddress& addr, const CNetAddress& source, int64_t nTimePenalty)
{
    if (!addr.IsRoutable())
        return false;

    bool fNew = false;
    int nId = -1;
    CAddressEntry* pinfo = Find(addr, &nId);
    if (pinfo) {
        // An address seen within the last day is refreshed hourly, others daily.
        const bool fCurrentlyOnline = GetAdjustedTime() - addr.nTime < 24 * 60 * 60;
        const int64_t nUpdateInterval = fCurrentlyOnline ? 60 * 60 : 24 * 60 * 60;
        // With a penalty of 7200 and a report claiming time T within the last day, the stored time
        // is replaced only if it is older than T - 10800, and it then becomes T - 7200. A report
        // without a time never overwrites a known one.
        if (addr.nTime != 0 && (pinfo->nTime == 0 || pinfo->nTime < addr.nTime - nUpdateInterval - nTimePenalty))
            pinfo->nTime = StoredTime(addr.nTime - nTimePenalty);

        pinfo->nServices |= addr.nServices;

        // Nothing newer, or no room for another reference.
        if (addr.nTime == 0 || (pinfo->nTime != 0 && pinfo->nTime >= addr.nTime))
            return false;
        if (pinfo->fInTried)
            return false;
        if (pinfo->nRefCount == ADDRMAN_MAX_NEW_REFS)
            return false;

        // Each further reference is half as likely as the one before.
        if (pinfo->nRefCount > 0 && GetRandInt(1 << pinfo->nRefCount) != 0)
            return false;
    } else {
        pinfo = Create(addr, source, &nId);
        pinfo->nTime = StoredTime(static_cast<int64_t>(pinfo->nTime) - nTimePenalty);
        nNew++;
        fNew = true;
    }

    const int nBucket = pinfo->GetNewBucket(nKey, source);
    NewBucket& bucket = vvNew[nBucket];
    if (bucket.count(nId) == 0) {
        // Making room cannot remove this entry, because it is not yet in the bucket being shrunk.
        // Other entries may be erased, but erasing does not move the rest of mapInfo, so pinfo
        // stays usable.
        pinfo->nRefCount++;
        if (bucket.size() == ADDRMAN_NEW_BUCKET_CAPACITY)
            ShrinkNew(nBucket);
        bucket.insert(nId);
    }
    return fNew;
}

void CAddressManager::Good_(const CNetEndpoint& addr, int64_t nTime)
{
    int nId = -1;
    CAddressEntry* pinfo = Find(addr, &nId);
    // Find ignores the port, so the full endpoint is compared here; a connection to another port
    // on the same address must not change the stored entry's record.
    if (!pinfo || static_cast<const CNetEndpoint&>(*pinfo) != addr)
        return;
    CAddressEntry& info = *pinfo;

    // The figures are updated before the fInTried test so that an entry already in the tried table
    // also records the success.
    info.nLastSuccess = nTime;
    info.nLastTry = nTime;
    info.nTime = StoredTime(nTime);
    info.nAttempts = 0;

    if (info.fInTried)
        return;

    // A new bucket that holds it, searched from a random start.
    const int nStart = GetRandInt(ADDRMAN_NEW_BUCKETS);
    int nOrigin = -1;
    for (int n = 0; n < ADDRMAN_NEW_BUCKETS; n++) {
        const int nBucket = (n + nStart) % ADDRMAN_NEW_BUCKETS;
        if (vvNew[nBucket].count(nId)) {
            nOrigin = nBucket;
            break;
        }
    }
    if (nOrigin == -1)
        return;

    LogPrint("addrman", "Moving %s to tried\n", addr.ToString());
    MakeTried(info, nId, nOrigin);
}

void CAddressManager::Attempt_(const CNetEndpoint& addr, int64_t nTime)
{
    CAddressEntry* pinfo = Find(addr);
    if (!pinfo || static_cast<const CNetEndpoint&>(*pinfo) != addr)
        return;
    pinfo->nLastTry = nTime;
    // The count stops at INT_MAX, since incrementing past it would be signed overflow.
    if (pinfo->nAttempts < INT_MAX)
        pinfo->nAttempts++;
}

void CAddressManager::Connected_(const CNetEndpoint& addr, int64_t nTime)
{
    CAddressEntry* pinfo = Find(addr);
    if (!pinfo || static_cast<const CNetEndpoint&>(*pinfo) != addr)
        return;
    // With the limit at 1200 s, an entry last seen 1201 s before nTime is refreshed and one seen
    // 1200 s before is left alone. The entry changes neither table nor bucket.
    if (nTime - pinfo->nTime > ADDRMAN_CONNECTED_REFRESH)
        pinfo->nTime = StoredTime(nTime);
}

CPeerAddress CAddressManager::Select_(int nNewBias)
{
    if (vRandom.empty())
        return CPeerAddress();

    // With 100 tried entries, 900 new ones and a bias of 50, the weights are 10 * 50 = 500 and 30
    // * 50 = 1500, so the tried table is drawn one time in four. The square root keeps a much
    // larger table from dominating.
    const double fTriedWeight = std::sqrt(static_cast<double>(nTried)) * (100 - nNewBias);
    const double fNewWeight = std::sqrt(static_cast<double>(nNew)) * nNewBias;
    const int nDraw = GetRandInt(1 << 30);
    // A table with no entries is never chosen, whatever the bias.
    const bool fTried = nNew == 0 ||
                        (nTried > 0 && (fTriedWeight + fNewWeight) * nDraw / (1 << 30) < fTriedWeight);

    const int64_t nNow = GetAdjustedTime();
    double fChanceFactor = 1.0;
    // The loop relies on the chosen table having an entry: the early return rules out both being
    // empty, and fTried avoids the single empty one. Empty buckets are simply redrawn.
    for (;;) {
        int nId;
        if (fTried) {
            const std::vector<int>& bucket = vvTried[GetRandInt(ADDRMAN_TRIED_BUCKETS)];
            if (bucket.empty())
                continue;
            nId = bucket[GetRandInt(static_cast<int>(bucket.size()))];
        } else {
            const NewBucket& bucket = vvNew[GetRandInt(ADDRMAN_NEW_BUCKETS)];
            if (bucket.empty())
                continue;
            nId = *bucket.nth(GetRandInt(static_cast<int>(bucket.size())));
        }
        const auto it = mapInfo.find(nId);
        assert(it != mapInfo.end());
        if (GetRandInt(1 << 30) < fChanceFactor * it->second.GetChance(nNow) * (1 << 30))
            return it->second;
        // Each rejected candidate raises the odds of the next. If every candidate had a chance of
        // 0.005, acceptance would be certain after 30 rejections, as 1.2^30 is about 237 and 200
        // suffices. Since GetChance never returns 0, the loop ends even for poor entries.
        fChanceFactor *= 1.2;
    }
}

std::vector<CPeerAddress> CAddressManager::GetAddr_()
{
    std::vector<CPeerAddress> vAddr;
    // Integer division rounds down: 1000 entries allow 230, while fewer than five allow none and
    // give an empty answer. The cap takes effect from 10,874 entries. Terrible entries count
    // towards this total although they are left out of the answer.
    unsigned int nNodes = ADDRMAN_GETADDR_PERCENT * static_cast<unsigned int>(vRandom.size()) / 100;
    if (nNodes > ADDRMAN_GETADDR_CAP)
        nNodes = ADDRMAN_GETADDR_CAP;

    // A partial shuffle of vRandom: position n gets a random one of the rest.
    const int64_t nNow = GetAdjustedTime();
    for (unsigned int n = 0; n < vRandom.size() && vAddr.size() < nNodes; n++) {
        const unsigned int nPos = n + static_cast<unsigned int>(GetRandInt(static_cast<int>(vRandom.size() - n)));
        SwapRandom(n, nPos);
        const auto it = mapInfo.find(vRandom[n]);
        assert(it != mapInfo.end());
        if (!it->second.IsTerrible(nNow))
            vAddr.push_back(it->second);
    }
    return vAddr;
}

size_t CAddressManager::size() const
{
    LOCK(cs);
    return vRandom.size();
}

bool CAddressManager::Add(const CPeerAddress& addr, const CNetAddress& source, int64_t nTimePenalty)
{
    bool fNew;
    int nTriedNow, nNewNow;
    {
        LOCK(cs);
        fNew = Add_(addr, source, nTimePenalty);
        // The counts are copied while cs is held, because the log line below runs after its
        // release, when another thread may be changing them.
        nTriedNow = nTried;
        nNewNow = nNew;
    }
    if (fNew)
        LogPrint("addrman", "Added %s from %s: %i tried, %i new\n", addr.ToString(), source.ToString(), nTriedNow, nNewNow);
    return fNew;
}

bool CAddressManager::Add(const std::vector<CPeerAddress>& vAddr, const CNetAddress& source, int64_t nTimePenalty)
{
    int nAdded = 0;
    int nTriedNow, nNewNow;
    {
        LOCK(cs);
        // One lock covers the whole batch, so no other thread's change falls between two of its
        // addresses.
        for (const CPeerAddress& addr : vAddr)
            if (Add_(addr, source, nTimePenalty))
                nAdded++;
        nTriedNow = nTried;
        nNewNow = nNew;
    }
    if (nAdded)
        LogPrint("addrman", "Added %i addresses from %s: %i tried, %i new\n", nAdded, source.ToString(), nTriedNow, nNewNow);
    return nAdded > 0;
}

void CAddressManager::Good(const CNetEndpoint& addr, int64_t nTime)
{
    LOCK(cs);
    Good_(addr, nTime);
}

void CAddressManager::Attempt(const CNetEndpoint& addr, int64_t nTime)
{
    LOCK(cs);
    Attempt_(addr, nTime);
}

void CAddressManager::Connected(const CNetEndpoint& addr, int64_t nTime)
{
    LOCK(cs);
    Connected_(addr, nTime);
}

CPeerAddress CAddressManager::Select(int nNewBias)
{
    LOCK(cs);
    return Select_(nNewBias);
}

std::vector<CPeerAddress> CAddressManager::GetAddr()
{
    LOCK(cs);
    return GetAddr_();
}

void CAddressManager::Serialize(CDataStream& s, int nType, int nVersion) const
{
    LOCK(cs);
    auto put = [&](const auto& value) { ::Serialize(s, value, nType, nVersion); };

    put(static_cast<unsigned char>(0));
    put(nKey);
    put(nNew);
    put(nTried);
    put(static_cast<int>(ADDRMAN_NEW_BUCKETS));

    // The new entries in ascending id order, numbered as written, then the
    // tried ones in ascending id order.
    std::vector<int> vNewIds, vTriedIds;
    vNewIds.reserve(nNew);
    vTriedIds.reserve(nTried);
    for (const auto& [nId, info] : mapInfo)
        (info.fInTried ? vTriedIds : vNewIds).push_back(nId);
    std::sort(vNewIds.begin(), vNewIds.end());
    std::sort(vTriedIds.begin(), vTriedIds.end());
    for (const int nId : vNewIds)
        put(mapInfo.at(nId));
    for (const int nId : vTriedIds)
        put(mapInfo.at(nId));

    // Each bucket's ids ascend, and so do their indices.
    for (const NewBucket& bucket : vvNew) {
        put(static_cast<int>(bucket.size()));
        for (const int nId : bucket)
            put(static_cast<int>(std::lower_bound(vNewIds.begin(), vNewIds.end(), nId) - vNewIds.begin()));
    }
}

void CAddressManager::Unserialize(CDataStream& s, int nType, int nVersion)
{
    LOCK(cs);
    try {
        Unserialize_(s, nType, nVersion);
    } catch (...) {
        // Nothing of a refused body stays, not even its key.
        Clear();
        GetRandBytes(nKey.data(), nKey.size());
        throw;
    }
}

void CAddressManager::Unserialize_(CDataStream& s, int nType, int nVersion)
{
    auto get = [&](auto& value) { ::Unserialize(s, value, nType, nVersion); };
    auto refuse = [](const char* pszWhy) { throw stream_failure(strprintf("CAddressManager::Unserialize() : %s", pszWhy)); };

    unsigned char nFormat;
    get(nFormat);  // any format byte is read alike
    // The length is checked before the key is read, so a damaged length cannot cause a large
    // allocation.
    if (ReadCompactSize(s) != 32)
        refuse("key not 32 bytes");
    std::vector<unsigned char> vchKey(32);
    s.read(reinterpret_cast<char*>(vchKey.data()), vchKey.size());
    int nNewStored, nTriedStored, nBuckets;
    get(nNewStored);
    get(nTriedStored);
    get(nBuckets);
    if (nNewStored < 0 || nNewStored > ADDRMAN_MAX_NEW)
        refuse("new entry count out of range");
    if (nTriedStored < 0 || nTriedStored > ADDRMAN_MAX_TRIED)
        refuse("tried entry count out of range");
    const bool fUseLists = nBuckets == ADDRMAN_NEW_BUCKETS;

    Clear();
    // The stored key must be in place before any entry is read, since the bucket calculations
    // below use it.
    nKey = vchKey;
    // Room for the entries the rest of the body can hold, no more.
    const size_t nRoom = std::min<size_t>(static_cast<size_t>(nNewStored) + nTriedStored, s.size() / 62);
    mapInfo.reserve(nRoom);
    mapAddr.reserve(nRoom);

    // Every entry must be one Add would have taken, and each address is held once.
    auto readEntry = [&](CAddressEntry& info) {
        get(info);
        if (!info.IsRoutable())
            refuse("address not routable");
    };
    // An entry read: its address taken, its place in vRandom given.
    auto admit = [&](CAddressEntry& info, int nId) EXCLUSIVE_LOCKS_REQUIRED(cs) {
        if (!mapAddr.emplace(info, nId).second)
            refuse("address twice");
        info.nRandomPos = static_cast<int>(vRandom.size());
        vRandom.push_back(nId);
    };

    // New entries: id n for the n-th. With lists they wait in vListed until
    // the lists below give them their references; without, each goes into
    // its own source's bucket.
    std::vector<CAddressEntry> vListed;
    if (fUseLists)
        vListed.reserve(std::min<size_t>(nNewStored, nRoom));
    for (int n = 0; n < nNewStored; n++) {
        CAddressEntry info;
        readEntry(info);
        if (fUseLists) {
            // admit sets nRandomPos, so it must run before the entry is copied; a copy made
            // earlier would keep -1.
            admit(info, n);
            vListed.push_back(info);
        } else {
            const int nBucket = info.GetNewBucket(nKey);
            if (vvNew[nBucket].size() >= ADDRMAN_NEW_BUCKET_CAPACITY) {
                if (mapAddr.count(info))
                    refuse("address twice");
                continue;  // no room: dropped, as Add would
            }
            admit(info, n);
            info.nRefCount = 1;
            mapInfo.emplace(n, info);
            vvNew[nBucket].insert(n);
        }
        nNew++;
    }
    // With lists in use the new entries are not in mapInfo yet, so NextId cannot see that ids 0 to
    // nNewStored - 1 are taken. Starting the count above them keeps tried entries from receiving
    // the same ids.
    nIdCount = nNewStored;

    // Tried entries go where their bucket says; one that finds it full is dropped.
    for (int n = 0; n < nTriedStored; n++) {
        CAddressEntry info;
        readEntry(info);
        std::vector<int>& bucket = vvTried[info.GetTriedBucket(nKey)];
        if (bucket.size() >= ADDRMAN_TRIED_BUCKET_CAPACITY) {
            if (mapAddr.count(info))
                refuse("address twice");
            continue;
        }
        const int nId = NextId();
        admit(info, nId);
        info.fInTried = true;
        mapInfo.emplace(nId, info);
        bucket.push_back(nId);
        nTried++;
    }

    // The lists of the new buckets, by index in the new-entry list. The
    // references are counted here and given to the entries afterwards.
    std::vector<unsigned char> vRefs(fUseLists ? nNewStored : 0, 0);
    // The lists are read and checked even when they are not used. A foreign bucket count may be
    // very large, but each bucket consumes at least its four-byte size, so the stream runs out and
    // throws; a negative count reads no lists.
    for (int nBucket = 0; nBucket < nBuckets; nBucket++) {
        int nSize;
        get(nSize);
        // This check also protects the fixed-size array below, which has room for exactly one full
        // bucket.
        if (nSize < 0 || nSize > ADDRMAN_NEW_BUCKET_CAPACITY)
            refuse("bucket list too long");
        int vIndex[ADDRMAN_NEW_BUCKET_CAPACITY];
        for (int n = 0; n < nSize; n++) {
            get(vIndex[n]);
            if (vIndex[n] < 0 || vIndex[n] >= nNewStored)
                refuse("index outside the new entries");
        }
        // Sorting puts equal indices side by side for the duplicate test, and lets the insert
        // below append at the end of the bucket instead of shifting ids.
        std::sort(vIndex, vIndex + nSize);
        if (std::adjacent_find(vIndex, vIndex + nSize) != vIndex + nSize)
            refuse("index twice in one bucket");
        if (!fUseLists)
            continue;
        for (int n = 0; n < nSize; n++) {
            // References beyond the fourth are skipped rather than refused, which keeps the limit
            // that Add_ enforces.
            if (vRefs[vIndex[n]] < ADDRMAN_MAX_NEW_REFS) {
                vRefs[vIndex[n]]++;
                vvNew[nBucket].insert(vvNew[nBucket].end(), vIndex[n]);
            }
        }
    }

    for (int n = 0; n < static_cast<int>(vListed.size()); n++) {
        // An entry without a bucket could not be reached by selection, eviction or Good_, yet
        // would still occupy its address and a place in vRandom.
        if (vRefs[n] == 0)
            refuse("new entry in no bucket");
        vListed[n].nRefCount = vRefs[n];
        mapInfo.emplace(n, vListed[n]);
    }
}

CAddrman::CAddrman()
{
    pathAddr = GetDataDir() / "peers.dat";
}

bool CAddrman::Write(const CAddressManager& addr)
{
    // The whole content in memory first: message start, body, checksum.
    CDataStream ssPeers(SER_DISK, CLIENT_VERSION);
    ssPeers << Params().MessageStart();
    // The manager's lock is held only while it is copied into memory here, so slow disk work later
    // does not block other threads using it.
    ssPeers << addr;
    // The hash must be taken before it is appended, so that it covers just the message start and
    // the body, the same range Read hashes.
    const uint256 hash = Hash(ssPeers.begin(), ssPeers.end());
    ssPeers << hash;

    std::string strErr;
    const ReplaceFileResult result = ReplaceFile(pathAddr, 0666, [&](int fd) {
        return WriteAll(fd, ssPeers.data(), ssPeers.size());
    }, strErr);
    switch (result) {
    case ReplaceFileResult::OK: return true;
    case ReplaceFileResult::CANNOT_CREATE: return error("CAddrman::Write() : open failed");
    case ReplaceFileResult::CANNOT_WRITE: return error("CAddrman::Write() : I/O error");
    case ReplaceFileResult::CANNOT_RENAME: return error("CAddrman::Write() : Rename-into-place failed");
    }
    return false;
}

bool CAddrman::Read(CAddressManager& addr)
{
    CAutoFile filein(std::fopen(pathAddr.string().c_str(), "rb"), SER_DISK, CLIENT_VERSION);
    if (filein.IsNull())
        return error("CAddrman::Read() : open failed");

    // The size is checked before anything is read, so a huge file costs nothing.
    struct stat st;
    if (fstat(fileno(filein.Get()), &st) != 0 || static_cast<uint64_t>(st.st_size) > PEERS_FILE_MAX_SIZE)
        return error("CAddrman::Read() 2 : I/O error or stream data corrupted");
    // The last 32 bytes are the checksum: a file of 1032 bytes has 1000 bytes of content. A file
    // shorter than 32 bytes gives 0 here and then fails when the hash is read.
    const size_t nDataSize = st.st_size > 32 ? static_cast<size_t>(st.st_size) - 32 : 0;

    CDataStream ssPeers(SER_DISK, CLIENT_VERSION);
    ssPeers.resize(nDataSize);
    uint256 hashIn;
    try {
        if (nDataSize)
            filein.read(ssPeers.data(), nDataSize);
        filein >> hashIn;
    } catch (const std::exception&) {
        return error("CAddrman::Read() 2 : I/O error or stream data corrupted");
    }
    filein.fclose();

    // The comparison comes before anything is passed to the manager, so a damaged file leaves its
    // present content and key alone.
    if (hashIn != Hash(ssPeers.begin(), ssPeers.end()))
        return error("CAddrman::Read() : checksum mismatch; data corrupted");

    try {
        unsigned char pchMsgTmp[MESSAGE_START_SIZE];
        ssPeers >> pchMsgTmp;
        if (std::memcmp(pchMsgTmp, Params().MessageStart(), sizeof(pchMsgTmp)) != 0)
            return error("CAddrman::Read() : invalid network magic number");
        ssPeers >> addr;
    } catch (const std::exception&) {
        return error("CAddrman::Read() : I/O error or stream data corrupted");
    }
    return true;
}

void DumpAddresses()
{
    const int64_t nStart = GetTimeMillis();
    CAddrman adb;
    adb.Write(addrman);
    // size() takes the lock anew after Write has finished, so the logged count can differ from the
    // number serialised if another thread changes the manager in between.
    LogPrint("net", "Flushed %d addresses to peers.dat  %dms\n", addrman.size(), GetTimeMillis() - nStart);
}
