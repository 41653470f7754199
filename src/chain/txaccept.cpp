// Memory-pool acceptance and the orphan-transaction store.
#include "chain/txaccept.h"

#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "chain/txdb.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "script/interpreter.h"
#include "util/log.h"
#include "util/random.h"
#include "util/serialize.h"
#include "util/version.h"

#include <string>

std::map<uint256, CTransaction> mapOrphanTransactions;
std::map<uint256, std::set<uint256>> mapOrphanTransactionsByPrev;

// The relay minimum fee is asked for a block that already holds this many bytes.
static const unsigned int RELAY_FEE_BLOCK_SIZE = 1'000;

bool AcceptToMemoryPool(CTxMemPool& pool, CTransaction& tx, bool fLimitFree, bool* pfMissingInputs)
{
    AssertLockHeld(cs_main);

    if (pfMissingInputs)
        *pfMissingInputs = false;

    // The check scores the transaction itself.
    if (!tx.CheckTransaction())
        return error("AcceptToMemoryPool : CheckTransaction failed");

    // Only blocks carry these.
    if (tx.IsCoinBase())
        return tx.DoS(100, error("AcceptToMemoryPool : coinbase as individual tx"));
    if (tx.IsCoinStake())
        return tx.DoS(100, error("AcceptToMemoryPool : coinstake as individual tx"));

    // Relay policy; the test network accepts anything valid.
    const bool fTestNet = Params().NetworkID() == CChainParams::TESTNET;
    std::string strReason;
    if (!fTestNet && !IsStandardTx(tx, strReason))
        return error("AcceptToMemoryPool : nonstandard transaction: %s", strReason);

    // Already pooled, or spending what a pooled transaction spends:
    // a pooled transaction is never replaced.
    const uint256 hash = tx.GetHash();
    {
        LOCK(pool.cs);
        if (pool.mapTx.count(hash))
            return false;
    }
    {
        LOCK(pool.cs);
        for (const CTxIn& txin : tx.vin) {
            if (pool.mapNextTx.count(txin.prevout))
                return false;
        }
    }

    {
        // Already in the chain.
        CTxDB txdb("r");
        if (txdb.ContainsTx(hash))
            return false;

        // A missing parent may still arrive; an impossible spend never becomes valid.
        MapPrevTx mapInputs;
        std::map<uint256, CTxIndex> mapUnused;
        bool fInvalid = false;
        if (!tx.FetchInputs(txdb, mapUnused, false, false, mapInputs, fInvalid)) {
            if (fInvalid)
                return error("AcceptToMemoryPool : FetchInputs found invalid tx %s", hash.ToString());
            if (pfMissingInputs)
                *pfMissingInputs = true;
            return false;
        }

        if (!fTestNet && !AreInputsStandard(tx, mapInputs))
            return error("AcceptToMemoryPool : nonstandard transaction input");

        const unsigned int nSigOps = GetLegacySigOpCount(tx) + GetP2SHSigOpCount(tx, mapInputs);
        if (nSigOps > MAX_MEMPOOL_TX_SIGOPS)
            return error("AcceptToMemoryPool : too many sigops %s, %d > %d", hash.ToString(), nSigOps,
                         MAX_MEMPOOL_TX_SIGOPS);

        // Relayed transactions pay the relay minimum; re-accepted
        // ones (fLimitFree false) only the least fee of any transaction.
        const int64_t nFees = tx.GetValueIn(mapInputs) - tx.GetValueOut();
        const unsigned int nSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
        const int64_t nMinFee = GetMinFee(tx, RELAY_FEE_BLOCK_SIZE, GMF_RELAY, nSize);
        if (fLimitFree ? nFees < nMinFee : nFees < MIN_TX_FEE)
            return error("AcceptToMemoryPool : not enough fees %s, %d < %d", hash.ToString(), nFees, nMinFee);

        // The spend marks stay in this call: the pool writes nothing into
        // the index database.
        if (!tx.ConnectInputs(txdb, mapInputs, mapUnused, CDiskTxPos(1, 1, 1), pindexBest, false, false,
                              SCRIPT_FLAG_STRICT))
            return error("AcceptToMemoryPool : ConnectInputs failed %s", hash.ToString());
    }

    // Into the pool; the wallets hear of it.
    pool.addUnchecked(hash, tx);
    SyncWithWallets(tx, nullptr, true);
    LogPrint("mempool", "AcceptToMemoryPool : accepted %s (poolsz %u)\n", hash.ToString(), pool.size());
    return true;
}

bool AddOrphanTx(const CTransaction& tx)
{
    AssertLockHeld(cs_main);
    const uint256 hash = tx.GetHash();
    if (mapOrphanTransactions.count(hash))
        return false;

    // With at most MAX_ORPHAN_TRANSACTIONS kept by the peer message handler,
    // the size limit bounds the store to about 50 MB.
    const unsigned int nSize = ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION);
    if (nSize > MAX_ORPHAN_TX_SIZE) {
        LogPrint("mempool", "ignoring large orphan tx (size: %u, hash: %s)\n", nSize, hash.ToString());
        return false;
    }

    mapOrphanTransactions[hash] = tx;
    for (const CTxIn& txin : tx.vin)
        mapOrphanTransactionsByPrev[txin.prevout.hash].insert(hash);

    LogPrint("mempool", "stored orphan tx %s (mapsz %u)\n", hash.ToString(), mapOrphanTransactions.size());
    return true;
}

void EraseOrphanTx(uint256 hash)
{
    AssertLockHeld(cs_main);
    std::map<uint256, CTransaction>::iterator it = mapOrphanTransactions.find(hash);
    if (it == mapOrphanTransactions.end())
        return;
    for (const CTxIn& txin : it->second.vin) {
        std::map<uint256, std::set<uint256>>::iterator itPrev = mapOrphanTransactionsByPrev.find(txin.prevout.hash);
        if (itPrev == mapOrphanTransactionsByPrev.end())
            continue;
        itPrev->second.erase(hash);
        if (itPrev->second.empty())
            mapOrphanTransactionsByPrev.erase(itPrev);
    }
    mapOrphanTransactions.erase(it);
}

unsigned int LimitOrphanTxSize(unsigned int nMaxOrphans)
{
    AssertLockHeld(cs_main);
    unsigned int nEvicted = 0;
    while (mapOrphanTransactions.size() > nMaxOrphans) {
        // A random orphan, so that a peer cannot choose which ones survive.
        const uint256 randomhash = GetRandHash();
        std::map<uint256, CTransaction>::iterator it = mapOrphanTransactions.lower_bound(randomhash);
        if (it == mapOrphanTransactions.end())
            it = mapOrphanTransactions.begin();
        EraseOrphanTx(it->first);
        ++nEvicted;
    }
    return nEvicted;
}
