// Transaction inputs: reading by outpoint, fetching, connecting and
// disconnecting spends, and the look-up of a transaction by id.
#include "chain/txinputs.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/checkpoints.h"
#include "chain/recenttx.h"
#include "chain/scriptcheck.h"
#include "chain/txcheck.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "script/interpreter.h"
#include "util/log.h"
#include "util/money.h"

#include <cassert>

int nCoinbaseMaturity = 80;

// The position that marks a transaction held only by the memory pool.
static const CDiskTxPos POS_MEMPOOL(1, 1, 1);

bool CTransaction::ReadFromDisk(CTxDB& txdb, COutPoint prevout, CTxIndex& txindexRet)
{
    SetNull();
    if (!txdb.ReadTxIndex(prevout.hash, txindexRet))
        return false;
    if (!ReadFromDisk(txindexRet.pos))
        return false;
    if (prevout.n >= vout.size()) {
        SetNull();
        return false;
    }
    return true;
}

bool CTransaction::ReadFromDisk(CTxDB& txdb, COutPoint prevout)
{
    CTxIndex txindex;
    return ReadFromDisk(txdb, prevout, txindex);
}

bool CTransaction::ReadFromDisk(COutPoint prevout)
{
    CTxDB txdb("r");
    CTxIndex txindex;
    return ReadFromDisk(txdb, prevout, txindex);
}

bool GetTransaction(const uint256& hash, CTransaction& tx, uint256& hashBlock)
{
    LOCK(cs_main);
    if (mempool.lookup(hash, tx))
        return true;

    CTxDB txdb("r");
    CTxIndex txindex;
    if (tx.ReadFromDisk(txdb, COutPoint(hash, 0), txindex)) {
        CBlock block;
        if (block.ReadFromDisk(txindex.pos.nFile, txindex.pos.nBlockPos, false))
            hashBlock = block.GetHash();
        return true;
    }
    return false;
}

int CTxIndex::GetDepthInMainChain() const
{
    AssertLockHeld(cs_main);
    CBlock block;
    if (!block.ReadFromDisk(pos.nFile, pos.nBlockPos, false))
        return 0;
    BlockMap::const_iterator mi = mapBlockIndex.find(block.GetHash());
    if (mi == mapBlockIndex.end())
        return 0;
    const CBlockIndex* pindex = mi->second;
    if (pindex == nullptr || !pindex->IsInMainChain())
        return 0;
    return 1 + nBestHeight - pindex->nHeight;
}

bool CTransaction::FetchInputs(CTxDB& txdb, const std::map<uint256, CTxIndex>& mapTestPool, bool fBlock,
                               bool fMiner, MapPrevTx& inputsRet, bool& fInvalid)
{
    // A coinbase spends nothing.
    fInvalid = false;
    if (IsCoinBase())
        return true;

    // Each previous transaction once, whatever number of inputs spend from it.
    for (const CTxIn& txin : vin) {
        const COutPoint& prevout = txin.prevout;
        if (inputsRet.count(prevout.hash))
            continue;

        std::pair<CTxIndex, CTransaction>& entry = inputsRet[prevout.hash];
        CTxIndex& txindex = entry.first;
        CTransaction& txPrev = entry.second;

        // A block or template sees its own earlier transactions first.
        bool fFound = true;
        std::map<uint256, CTxIndex>::const_iterator mi;
        if ((fBlock || fMiner) && (mi = mapTestPool.find(prevout.hash)) != mapTestPool.end())
            txindex = mi->second;
        else
            fFound = txdb.ReadTxIndex(prevout.hash, txindex);

        // In a block every parent must be indexed.
        if (!fFound && (fBlock || fMiner)) {
            if (fMiner)
                return false;
            return error("FetchInputs() : %s prev tx %s index entry not found", GetHash().ToString(),
                         prevout.hash.ToString());
        }

        if (!fFound || txindex.pos == POS_MEMPOOL) {
            // A parent that no block holds yet.
            if (!mempool.lookup(prevout.hash, txPrev))
                return error("FetchInputs() : %s mempool Tx prev not found %s", GetHash().ToString(),
                             prevout.hash.ToString());
            if (!fFound)
                txindex.vSpent.resize(txPrev.vout.size());
        } else {
            // A parent in the block files, unless a block connected lately
            // brought it.
            if (!recentTransactions.Get(prevout.hash, txindex.pos, txPrev) && !txPrev.ReadFromDisk(txindex.pos))
                return error("FetchInputs() : %s ReadFromDisk prev tx %s failed", GetHash().ToString(),
                             prevout.hash.ToString());
        }
    }

    // Every input must name an output its parent and the parent's entry have.
    for (const CTxIn& txin : vin) {
        const COutPoint& prevout = txin.prevout;
        MapPrevTx::const_iterator mi = inputsRet.find(prevout.hash);
        assert(mi != inputsRet.end());
        const CTxIndex& txindex = mi->second.first;
        const CTransaction& txPrev = mi->second.second;
        if (prevout.n >= txPrev.vout.size() || prevout.n >= txindex.vSpent.size()) {
            fInvalid = true;
            return DoS(100, error("FetchInputs() : %s prevout.n out of range %d %u %u prev tx %s\n%s",
                                  GetHash().ToString(), prevout.n, txPrev.vout.size(), txindex.vSpent.size(),
                                  prevout.hash.ToString(), txPrev.ToString()));
        }
    }

    return true;
}

int64_t CTransaction::GetValueIn(const MapPrevTx& mapInputs) const
{
    if (IsCoinBase())
        return 0;
    int64_t nResult = 0;
    for (const CTxIn& txin : vin)
        nResult += GetOutputFor(txin, mapInputs).nValue;
    return nResult;
}

bool CTransaction::ConnectInputs(CTxDB& txdb, MapPrevTx inputs, std::map<uint256, CTxIndex>& mapTestPool,
                                 const CDiskTxPos& posThisTx, const CBlockIndex* pindexBlock, bool fBlock,
                                 bool fMiner, unsigned int flags)
{
    AssertLockHeld(cs_main);
    if (IsCoinBase())
        return true;

    // The inexpensive checks of every input come before the first signature
    // check, so one bad input costs no elliptic-curve work.
    int64_t nValueIn = 0;
    for (const CTxIn& txin : vin) {
        const COutPoint& prevout = txin.prevout;
        // The caller fetched first.
        MapPrevTx::const_iterator mi = inputs.find(prevout.hash);
        assert(mi != inputs.end());
        const CTxIndex& txindex = mi->second.first;
        const CTransaction& txPrev = mi->second.second;

        // Output index.
        if (prevout.n >= txPrev.vout.size() || prevout.n >= txindex.vSpent.size())
            return DoS(100, error("ConnectInputs() : %s prevout.n out of range %d %u %u prev tx %s\n%s",
                                  GetHash().ToString(), prevout.n, txPrev.vout.size(), txindex.vSpent.size(),
                                  prevout.hash.ToString(), txPrev.ToString()));

        // Maturity: the parent must not lie in one of the nCoinbaseMaturity
        // blocks ending at pindexBlock.
        if ((txPrev.IsCoinBase() || txPrev.IsCoinStake()) && pindexBlock != nullptr && nCoinbaseMaturity > 0) {
            for (const CBlockIndex* pindex = pindexBlock;
                 pindex != nullptr && pindexBlock->nHeight - pindex->nHeight < nCoinbaseMaturity;
                 pindex = pindex->pprev) {
                if (pindex->nBlockPos == txindex.pos.nBlockPos && pindex->nFile == txindex.pos.nFile)
                    return error("ConnectInputs() : tried to spend %s at depth %d",
                                 txPrev.IsCoinBase() ? "coinbase" : "coinstake",
                                 pindexBlock->nHeight - pindex->nHeight);
            }
        }

        // A spend is not older than what it spends.
        if (nTime < txPrev.nTime)
            return DoS(100, error("ConnectInputs() : transaction timestamp earlier than input transaction"));

        // Values. The spent value is range-checked before it is added, so the
        // total cannot overflow.
        const int64_t nValue = txPrev.vout[prevout.n].nValue;
        if (!MoneyRange(nValue))
            return DoS(100, error("ConnectInputs() : txin values out of range"));
        nValueIn += nValue;
        if (!MoneyRange(nValueIn))
            return DoS(100, error("ConnectInputs() : txin values out of range"));
    }

    // Only now the double spends and the signatures. Blocks below the last hard
    // checkpoint are connected without signature checks while the chain catches up.
    const bool fCheckSignatures = !(fBlock && nBestHeight < Checkpoints::GetTotalBlocksEstimate());
    // A block being connected may hand its signatures to its check list.
    CScriptCheckList* const pchecks = fBlock ? CScriptCheckScope::Current() : nullptr;
    for (unsigned int i = 0; i < vin.size(); i++) {
        const COutPoint& prevout = vin[i].prevout;
        MapPrevTx::iterator mi = inputs.find(prevout.hash);
        assert(mi != inputs.end());
        CTxIndex& txindex = mi->second.first;
        const CTransaction& txPrev = mi->second.second;

        // Already spent (also by an earlier input of this transaction).
        if (!txindex.vSpent[prevout.n].IsNull()) {
            if (fMiner)
                return false;
            return error("ConnectInputs() : %s prev tx already used at %s", GetHash().ToString(),
                         txindex.vSpent[prevout.n].ToString());
        }

        // Signature, here or, for a block, through its check list.
        if (fCheckSignatures) {
            const bool fValid =
                pchecks ? pchecks->Check(txPrev, *this, i, flags) : VerifySignature(txPrev, *this, i, flags, 0);
            if (!fValid)
                return DoS(100, error("ConnectInputs() : %s VerifySignature failed", GetHash().ToString()));
        }

        // Mark the output spent; a block or template keeps the mark.
        txindex.vSpent[prevout.n] = posThisTx;
        if (fBlock || fMiner)
            mapTestPool[prevout.hash] = txindex;
    }

    // A coin stake's reward is judged with its block.
    if (!IsCoinStake()) {
        const int64_t nValueOut = GetValueOut();
        if (nValueIn < nValueOut)
            return DoS(100, error("ConnectInputs() : %s value in < value out", GetHash().ToString()));

        const int64_t nTxFee = nValueIn - nValueOut;
        if (nTxFee < MIN_TX_FEE) {
            if (!fBlock)
                return false;
            return DoS(100, error("ConnectInputs() : %s not paying required fee=%s, paid=%s", GetHash().ToString(),
                                  FormatMoney(MIN_TX_FEE), FormatMoney(nTxFee)));
        }
        if (nTxFee > MAX_MONEY)
            return DoS(100, error("ConnectInputs() : nFees out of range"));
    }
    return true;
}

bool CTransaction::DisconnectInputs(CTxDB& txdb)
{
    // Release the outputs the inputs spent; a coin stake's like any other.
    if (!IsCoinBase()) {
        for (const CTxIn& txin : vin) {
            const COutPoint& prevout = txin.prevout;
            CTxIndex txindex;
            if (!txdb.ReadTxIndex(prevout.hash, txindex))
                return error("DisconnectInputs() : ReadTxIndex failed");
            if (prevout.n >= txindex.vSpent.size())
                return error("DisconnectInputs() : prevout.n out of range");
            txindex.vSpent[prevout.n].SetNull();
            if (!txdb.UpdateTxIndex(prevout.hash, txindex))
                return error("DisconnectInputs() : UpdateTxIndex failed");
        }
    }

    // The transaction leaves the index; a missing entry is no failure.
    txdb.EraseTxIndex(*this);

    return true;
}
