// The recently connected transactions by id.
#include "chain/recenttx.h"

CRecentTransactions recentTransactions(4'000'000);

void CRecentTransactions::Add(const uint256& hash, const CDiskTxPos& pos, const CTransaction& tx, size_t nTxBytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (nTxBytes > nMaxBytes)
        return;
    const uint64_t nSequence = nNextSequence++;
    const auto [it, fNew] = mapEntries.try_emplace(hash, Entry{pos, tx, nTxBytes, nSequence});
    if (!fNew) {
        nBytes -= it->second.nBytes;
        it->second = Entry{pos, tx, nTxBytes, nSequence};
    }
    // Scores belong to the copy that was judged, not to the transaction.
    it->second.tx.nDoS = 0;
    order.emplace_back(hash, nSequence);
    nBytes += nTxBytes;
    Trim();
}

void CRecentTransactions::Trim()
{
    // Stale pairs are at most as many as live ones past a small slack, so the
    // queue stays bounded by the entries it describes.
    while (!order.empty() && (nBytes > nMaxBytes || order.size() > 2 * mapEntries.size() + 64)) {
        const auto [hash, nSequence] = order.front();
        order.pop_front();
        const auto it = mapEntries.find(hash);
        if (it != mapEntries.end() && it->second.nSequence == nSequence) {
            nBytes -= it->second.nBytes;
            mapEntries.erase(it);
        }
    }
}

bool CRecentTransactions::Get(const uint256& hash, const CDiskTxPos& pos, CTransaction& txRet) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = mapEntries.find(hash);
    if (it == mapEntries.end() || it->second.pos != pos)
        return false;
    txRet = it->second.tx;
    return true;
}

void CRecentTransactions::Clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    mapEntries.clear();
    order.clear();
    nBytes = 0;
}

void CRecentTransactions::SetMaxBytes(size_t nMaxBytesIn)
{
    std::lock_guard<std::mutex> lock(mutex);
    nMaxBytes = nMaxBytesIn;
    Trim();
}

size_t CRecentTransactions::size() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return mapEntries.size();
}

size_t CRecentTransactions::Bytes() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return nBytes;
}
