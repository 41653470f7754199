// The memory pool's container and its operations.
#include "chain/txmempool.h"

CTxMemPool mempool;

bool CTxMemPool::addUnchecked(const uint256& hash, const CTransaction& tx)
{
    LOCK(cs);
    // Assignment to an existing entry keeps its node, so the back pointers
    // below stay valid whether the id was pooled before or not.
    CTransaction& entry = mapTx.insert_or_assign(hash, tx).first->second;
    for (uint32_t i = 0; i < entry.vin.size(); i++) mapNextTx[entry.vin[i].prevout] = CInPoint(&entry, i);
    nTransactionsUpdated++;
    return true;
}

bool CTxMemPool::remove(const CTransaction& tx, bool fRecursive)
{
    LOCK(cs);
    // An empty pool (the whole initial download) holds nothing to hash for.
    if (mapTx.empty()) return true;
    const uint256 hash = tx.GetHash();
    std::map<uint256, CTransaction>::iterator it = mapTx.find(hash);
    if (it == mapTx.end()) return true;

    if (fRecursive) {
        for (uint32_t i = 0; i < tx.vout.size(); i++) {
            std::map<COutPoint, CInPoint>::iterator mi = mapNextTx.find(COutPoint(hash, i));
            if (mi != mapNextTx.end()) remove(*mi->second.ptx, true);
        }
    }

    // tx may be the entry erased below, so it is not touched after the erase.
    for (const CTxIn& txin : tx.vin) mapNextTx.erase(txin.prevout);
    mapTx.erase(it);
    nTransactionsUpdated++;
    return true;
}

bool CTxMemPool::removeConflicts(const CTransaction& tx)
{
    LOCK(cs);
    for (const CTxIn& txin : tx.vin) {
        std::map<COutPoint, CInPoint>::iterator mi = mapNextTx.find(txin.prevout);
        if (mi == mapNextTx.end()) continue;
        const CTransaction& txConflict = *mi->second.ptx;
        if (txConflict != tx) remove(txConflict, true);
    }
    return true;
}

void CTxMemPool::clear()
{
    LOCK(cs);
    mapTx.clear();
    mapNextTx.clear();
    nTransactionsUpdated++;
}

void CTxMemPool::queryHashes(std::vector<uint256>& vtxid) const
{
    LOCK(cs);
    vtxid.clear();
    vtxid.reserve(mapTx.size());
    for (const auto& entry : mapTx) vtxid.push_back(entry.first);
}

bool CTxMemPool::lookup(const uint256& hash, CTransaction& result) const
{
    LOCK(cs);
    std::map<uint256, CTransaction>::const_iterator it = mapTx.find(hash);
    if (it == mapTx.end()) return false;
    result = it->second;
    return true;
}

bool CTxMemPool::exists(const uint256& hash) const
{
    LOCK(cs);
    return mapTx.count(hash) != 0;
}

unsigned int CTxMemPool::GetTransactionsUpdated() const
{
    LOCK(cs);
    return nTransactionsUpdated;
}

void CTxMemPool::AddTransactionsUpdated(unsigned int n)
{
    LOCK(cs);
    nTransactionsUpdated += n;
}

unsigned long CTxMemPool::size() const
{
    // Taken here too: callers outside cs_main (status displays, RPC) read the
    // size while the chain thread changes the map.
    LOCK(cs);
    return mapTx.size();
}
