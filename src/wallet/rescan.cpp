// Bringing the wallet back in step with the chain and pushing its own
// transactions out: writing one wallet transaction, undoing the spends of a
// disconnected coin stake, rescans and re-acceptance, the ancestors that
// travel with a new transaction, relaying and rebroadcasting, the repair of
// spent flags, and the count of peers that asked for a transaction.
#include "wallet/wallet.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainconnect.h"
#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "chain/txdb.h"
#include "net/relay.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/money.h"
#include "util/random.h"
#include "wallet/walletdb.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

std::atomic<int64_t> nNextResend{0};
std::atomic<int64_t> nLastResend{0};

namespace {

// Ancestors are copied along only through transactions fewer than this many
// blocks deep: deeper ones every peer has.
constexpr int SUPPORTING_COPY_DEPTH = 3;

// A block more than this many seconds older than the wallet's oldest key
// cannot pay it (block times may run up to two hours ahead).
constexpr int64_t SCAN_KEY_TIME_MARGIN = 7200;

// Resends without force come at most this many seconds apart, at random, and
// take only the transactions received at least RESEND_MIN_AGE before the tip
// last changed.
constexpr uint64_t RESEND_MAX_INTERVAL = 30 * 60;
constexpr int64_t RESEND_MIN_AGE = 5 * 60;

// A rescan closes its one handle, which makes everything written through it
// durable, after this many blocks.
constexpr int SCAN_BATCH_BLOCKS = 500;

// A rescan commits its open transaction after the block that brought its
// records to this many, so that no transaction holds more page locks than
// the environment has (it also commits before each close).
constexpr int SCAN_TXN_RECORDS = 2'000;

} // namespace

bool CWalletTx::WriteToDisk()
{
    // A rescan holds the wallet's cs_wallet while its handle is set.
    LOCK(pwallet->cs_wallet);
    if (pwallet->pwalletdbScan != nullptr) {
        pwallet->nScanWrites++;
        return pwallet->pwalletdbScan->WriteTx(GetHash(), *this);
    }
    CWalletDB walletdb(pwallet->strWalletFile);
    return walletdb.WriteTx(GetHash(), *this);
}

void CWallet::DisableTransaction(const CTransaction& tx)
{
    // A coin stake whose block left the chain spends nothing any more; its
    // own record stays, with the depth telling that it is not in the chain.
    if (!tx.IsCoinStake() || !IsFromMe(tx)) return;
    LOCK(cs_wallet);
    for (const CTxIn& txin : tx.vin) {
        const auto mi = mapWallet.find(txin.prevout.hash);
        if (mi == mapWallet.end()) continue;
        CWalletTx& prev = mi->second;
        if (txin.prevout.n < prev.vout.size() && IsMine(prev.vout[txin.prevout.n])) {
            prev.MarkUnspent(txin.prevout.n);
            prev.WriteToDisk();
        }
    }
}

int CWallet::ScanForWalletTransactions(CBlockIndex* pindexStart, bool fUpdate)
{
    int nStored = 0;
    LOCK2(cs_main, cs_wallet);
    // The records go through one handle, renewed after each batch of blocks,
    // inside transactions of whole blocks, each committed before the next
    // begins. A crash loses at most what the rescan wrote since the last
    // commit (with the order position that went with it), and the rescan
    // starts again from the stored locator, which is moved only after it.
    std::optional<CWalletDB> walletdb;
    const auto commit = [&]() {
        AssertLockHeld(cs_wallet);
        if (!walletdb || !walletdb->IsInTransaction()) return;
        if (fScanOrderPosNextOwed && !walletdb->WriteOrderPosNext(nOrderPosNext))
            LogPrintf("ScanForWalletTransactions() : writing the next order position failed\n");
        fScanOrderPosNextOwed = false;
        nScanWrites = 0;
        walletdb->TxnCommit();  // a failure is logged by the handle
    };
    const auto closeBatch = [&]() {
        AssertLockHeld(cs_wallet);
        commit();
        pwalletdbScan = nullptr;
        scanAcentries.reset();
        walletdb.reset();
    };
    // Also when a record throws: what was written stays, as it would have
    // without the transaction.
    struct ScanHandle {
        std::function<void()> close;
        ~ScanHandle() { close(); }
    } scanHandle{closeBatch};
    const auto openBatch = [&]() {
        AssertLockHeld(cs_wallet);
        closeBatch();
        walletdb.emplace(strWalletFile);
        walletdb->TxnBegin();  // without one, each record is its own, as elsewhere
        pwalletdbScan = &*walletdb;
    };
    if (fFileBacked) openBatch();
    int nBlocks = 0;
    for (CBlockIndex* pindex = pindexStart; pindex != nullptr; pindex = pindex->pnext) {
        if (nTimeFirstKey != 0 && static_cast<int64_t>(pindex->nTime) < nTimeFirstKey - SCAN_KEY_TIME_MARGIN)
            continue;
        CBlock block;
        if (!block.ReadFromDisk(pindex, true)) continue;  // logged by the read
        for (const CTransaction& tx : block.vtx)
            if (AddToWalletIfInvolvingMe(tx, &block, fUpdate)) nStored++;
        if (!fFileBacked) continue;
        if (++nBlocks % SCAN_BATCH_BLOCKS == 0) {
            openBatch();
        } else if (nScanWrites >= SCAN_TXN_RECORDS) {
            commit();
            walletdb->TxnBegin();
        }
    }
    return nStored;
}

void CWallet::ReacceptWalletTransactions()
{
    CTxDB txdb("r");
    bool fRepeat = true;
    while (fRepeat) {
        LOCK2(cs_main, cs_wallet);
        fRepeat = false;
        std::vector<CDiskTxPos> vMissingTx;
        std::vector<CWalletTx*> vUnconfirmed;
        for (auto& [hash, wtx] : mapWallet) {
            // A generated transaction whose reward is spent has nothing left
            // to bring in step.
            if ((wtx.IsCoinBase() && wtx.IsSpent(0)) || (wtx.IsCoinStake() && wtx.IsSpent(1))) continue;

            CTxIndex txindex;
            if (txdb.ReadTxIndex(hash, txindex)) {
                if (txindex.vSpent.size() != wtx.vout.size()) {
                    LogPrintf("ERROR: ReacceptWalletTransactions() : txindex.vSpent.size() %u != wtx.vout.size() %u\n",
                              txindex.vSpent.size(), wtx.vout.size());
                    continue;
                }
                bool fUpdated = false;
                for (unsigned int i = 0; i < txindex.vSpent.size(); i++) {
                    if (wtx.IsSpent(i)) continue;
                    if (!txindex.vSpent[i].IsNull() && IsMine(wtx.vout[i])) {
                        wtx.MarkSpent(i);
                        fUpdated = true;
                        vMissingTx.push_back(txindex.vSpent[i]);
                    }
                }
                if (fUpdated) {
                    LogPrintf("ReacceptWalletTransactions found spent coin %s ZVL %s\n", FormatMoney(wtx.GetCredit()),
                              hash.ToString());
                    wtx.MarkDirty();
                    wtx.WriteToDisk();
                }
            } else if (!wtx.IsCoinBase() && !wtx.IsCoinStake()) {
                vUnconfirmed.push_back(&wtx);
            }
        }
        // In no main-chain block: back into the memory pool, with the
        // ancestors each carries, and parents first among the wallet's own,
        // since a transaction heard from the network carries none and would
        // find no inputs if it came before them.
        std::vector<const CTransaction*> vUnconfirmedTx(vUnconfirmed.begin(), vUnconfirmed.end());
        for (const size_t nPos : ParentsFirstOrder(vUnconfirmedTx)) vUnconfirmed[nPos]->AcceptWalletTransaction(txdb);
        // The spenders the index named are transactions the wallet missed;
        // a rescan brings them in, and what they spend may need another pass.
        if (!vMissingTx.empty() && ScanForWalletTransactions(pindexGenesisBlock) > 0) fRepeat = true;
    }
}

void CWalletTx::AddSupportingTransactions(CTxDB& txdb)
{
    vtxPrev.clear();

    if (SetMerkleBranch() < SUPPORTING_COPY_DEPTH) {
        std::vector<uint256> vWorkQueue;
        for (const CTxIn& txin : vin) vWorkQueue.push_back(txin.prevout.hash);

        LOCK(pwallet->cs_wallet);
        std::map<uint256, const CMerkleTx*> mapWalletPrev;
        std::set<uint256> setAlreadyDone;
        // The queue grows while it is walked: by index, not by iterator.
        for (size_t i = 0; i < vWorkQueue.size(); i++) {
            const uint256 hash = vWorkQueue[i];
            if (!setAlreadyDone.insert(hash).second) continue;

            CMerkleTx tx;
            const auto mi = pwallet->mapWallet.find(hash);
            if (mi != pwallet->mapWallet.end()) {
                tx = mi->second;
                for (const CMerkleTx& txWalletPrev : mi->second.vtxPrev)
                    mapWalletPrev[txWalletPrev.GetHash()] = &txWalletPrev;
            } else if (const auto miPrev = mapWalletPrev.find(hash); miPrev != mapWalletPrev.end()) {
                tx = *miPrev->second;
            } else if (!txdb.ReadDiskTx(hash, tx)) {
                LogPrintf("ERROR: AddSupportingTransactions() : unsupported transaction\n");
                continue;
            }

            const int nDepth = tx.SetMerkleBranch();
            vtxPrev.push_back(tx);
            if (nDepth < SUPPORTING_COPY_DEPTH)
                for (const CTxIn& txin : tx.vin) vWorkQueue.push_back(txin.prevout.hash);
        }
    }

    // Found last means deepest: those go first. That alone does not put each
    // after what it spends when one ancestor is reached by paths of
    // different lengths, so the order is then made parents first.
    std::reverse(vtxPrev.begin(), vtxPrev.end());
    std::vector<const CTransaction*> vPrev;
    vPrev.reserve(vtxPrev.size());
    for (const CMerkleTx& tx : vtxPrev) vPrev.push_back(&tx);
    std::vector<CMerkleTx> vtxOrdered;
    vtxOrdered.reserve(vtxPrev.size());
    for (const size_t nPos : ParentsFirstOrder(vPrev)) vtxOrdered.push_back(std::move(vtxPrev[nPos]));
    vtxPrev = std::move(vtxOrdered);
}

bool CWalletTx::AcceptWalletTransaction(CTxDB& txdb)
{
    return ::AcceptWalletTransaction(*this, vtxPrev, txdb);
}

bool CWalletTx::AcceptWalletTransaction()
{
    CTxDB txdb("r");
    return AcceptWalletTransaction(txdb);
}

void CWalletTx::RelayWalletTransaction(CTxDB& txdb)
{
    // What the index holds is in a block, which every peer gets anyway.
    for (const CMerkleTx& tx : vtxPrev) {
        if (tx.IsCoinBase() || tx.IsCoinStake()) continue;
        const uint256 hash = tx.GetHash();
        if (!txdb.ContainsTx(hash)) RelayTransaction(tx, hash);
    }
    if (IsCoinBase() || IsCoinStake()) return;
    const uint256 hash = GetHash();
    if (!txdb.ContainsTx(hash)) {
        LogPrintf("Relaying wtx %s\n", hash.ToString());
        RelayTransaction(*this, hash);
    }
}

void CWalletTx::RelayWalletTransaction()
{
    CTxDB txdb("r");
    RelayWalletTransaction(txdb);
}

void CWallet::ResendWalletTransactions(bool fForce)
{
    if (!fForce) {
        // Random intervals, so that the timing gives away less about which
        // transactions are this node's own.
        if (GetTime() < nNextResend) return;
        const bool fFirst = nNextResend == 0;
        nNextResend = GetTime() + static_cast<int64_t>(GetRand(RESEND_MAX_INTERVAL));
        if (fFirst) return;

        // Only after a new block since the last resend: until then the
        // peers' pools have no reason to have changed.
        if (nTimeBestReceived < nLastResend) return;
        nLastResend = GetTime();
    }

    LogPrintf("ResendWalletTransactions()\n");
    CTxDB txdb("r");
    LOCK(cs_wallet);
    // Oldest first; a multimap keeps equal receive times in mapWallet order.
    // With force, nTimeBestReceived (guarded by cs_main, which "resendtx" does
    // not hold) is not read.
    std::multimap<unsigned int, CWalletTx*> mapSorted;
    for (auto& [hash, wtx] : mapWallet)
        if (fForce || nTimeBestReceived - static_cast<int64_t>(wtx.nTimeReceived) > RESEND_MIN_AGE)
            mapSorted.insert(std::make_pair(wtx.nTimeReceived, &wtx));
    for (auto& [nTime, pwtx] : mapSorted) {
        if (pwtx->CheckTransaction())
            pwtx->RelayWalletTransaction(txdb);
        else
            LogPrintf("ResendWalletTransactions() : CheckTransaction failed for transaction %s\n",
                      pwtx->GetHash().ToString());
    }
}

void CWallet::FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion, bool fCheckOnly)
{
    nMismatchFound = 0;
    nBalanceInQuestion = 0;

    LOCK(cs_wallet);
    std::vector<CWalletTx*> vCoins;
    vCoins.reserve(mapWallet.size());
    for (auto& [hash, wtx] : mapWallet) vCoins.push_back(&wtx);

    CTxDB txdb("r");
    const char* const pszAction = fCheckOnly ? "repair not attempted" : "repairing";
    for (CWalletTx* pcoin : vCoins) {
        CTxIndex txindex;
        if (!txdb.ReadTxIndex(pcoin->GetHash(), txindex)) continue;
        for (unsigned int n = 0; n < pcoin->vout.size(); n++) {
            if (!IsMine(pcoin->vout[n])) continue;
            // A spent list shorter than the outputs leaves the rest unspent.
            const bool fIndexSpent = n < txindex.vSpent.size() && !txindex.vSpent[n].IsNull();
            if (pcoin->IsSpent(n) == fIndexSpent) continue;
            // Lost: marked spent, yet nothing in the chain spends it.
            const bool fLost = !fIndexSpent;
            LogPrintf("FixSpentCoins found %s coin %s ZVL %s[%d], %s\n", fLost ? "lost" : "spent",
                      FormatMoney(pcoin->vout[n].nValue), pcoin->GetHash().ToString(), n, pszAction);
            nMismatchFound++;
            nBalanceInQuestion += pcoin->vout[n].nValue;
            if (fCheckOnly) continue;
            if (fLost)
                pcoin->MarkUnspent(n);
            else
                pcoin->MarkSpent(n);
            pcoin->WriteToDisk();
        }
    }
}

int CWalletTx::GetRequestCount() const
{
    LOCK(pwallet->cs_wallet);
    const std::map<uint256, int>& mapRequestCount = pwallet->mapRequestCount;
    if (IsCoinBase() || IsCoinStake()) {
        // A generated transaction is asked for as its block.
        if (hashBlock == 0) return -1;
        const auto mi = mapRequestCount.find(hashBlock);
        return mi != mapRequestCount.end() ? mi->second : -1;
    }
    const auto mi = mapRequestCount.find(GetHash());
    if (mi == mapRequestCount.end()) return -1;
    if (mi->second != 0 || hashBlock == 0) return mi->second;
    // Nobody asked, yet it made it into a block: someone must have had it.
    const auto miBlock = mapRequestCount.find(hashBlock);
    return miBlock != mapRequestCount.end() ? miBlock->second : 1;
}
