// What the wallet owns: the balance totals, the list of spendable coins the
// selectors draw from, and the balance and grouping of its addresses.
#include "wallet/wallet.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "chain/txcheck.h"
#include "script/standard.h"
#include "util/sync.h"
#include "wallet/coincontrol.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Whether the transaction's share of the two balance totals stays as it is
// while the chain only grows on the current tip: final without a time lock
// (the height only rises), in a main-chain block (which stays in it) and
// mature when generated (the depth only rises). Requires cs_main.
bool IsSettled(const CWalletTx& wtx)
{
    return wtx.nLockTime < LOCKTIME_THRESHOLD && IsFinalTx(wtx) && wtx.GetDepthInMainChain() >= 1 &&
           wtx.GetBlocksToMaturity() == 0;
}

} // namespace

void CWallet::NoteBalanceChange() const
{
    std::lock_guard<std::mutex> lock(mutexBalanceChanges);
    balanceChanges.fAllChanged = true;
    balanceChanges.vChangedTx.clear();
}

void CWallet::NoteBalanceChange(const CWalletTx& wtx) const
{
    std::lock_guard<std::mutex> lock(mutexBalanceChanges);
    if (balanceChanges.fAllChanged) return;
    if (balanceChanges.vChangedTx.size() >= BALANCE_CHANGES_KEPT) {
        balanceChanges.fAllChanged = true;
        balanceChanges.vChangedTx.clear();
        return;
    }
    balanceChanges.vChangedTx.push_back(wtx.GetHash());
}

const CWallet::BalanceSums& CWallet::RefreshBalanceSums() const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(cs_wallet);
    BalanceSums& sums = balanceSums;
    BalanceChanges changes;
    {
        std::lock_guard<std::mutex> lock(mutexBalanceChanges);
        std::swap(changes, balanceChanges);
        balanceChanges.fAllChanged = false;
    }
    const uint256 hashTip = pindexBest ? pindexBest->GetBlockHash() : uint256(0);
    bool fAfresh = !sums.fValid || changes.fAllChanged || sums.nMaturity != nCoinbaseMaturity;
    if (!fAfresh && sums.hashTip != hashTip) {
        // A block that left the main chain may hold settled transactions.
        const auto mi = mapBlockIndex.find(sums.hashTip);
        fAfresh = mi == mapBlockIndex.end() || !mi->second->IsInMainChain();
    }

    // The changed entries that exist; those not counted anywhere yet are new.
    std::vector<const CWalletTx*> vChanged;
    size_t nNew = 0;
    if (!fAfresh) {
        std::sort(changes.vChangedTx.begin(), changes.vChangedTx.end());
        changes.vChangedTx.erase(std::unique(changes.vChangedTx.begin(), changes.vChangedTx.end()),
                                 changes.vChangedTx.end());
        for (const uint256& hash : changes.vChangedTx) {
            const auto mi = mapWallet.find(hash);
            if (mi == mapWallet.end()) continue;  // a copy that never entered
            vChanged.push_back(&mi->second);
            if (mi->second.pKeptAt != &mi->second) nNew++;
        }
        // Entries added or erased without a word: vPending may point at one.
        if (sums.nSettledCount + sums.vPending.size() + nNew != mapWallet.size()) fAfresh = true;
    }
    if (!fAfresh && vChanged.empty() && sums.hashTip == hashTip) return sums;

    // Invalid until the pass is through: a sum that throws leaves it so, and
    // the next call counts afresh.
    sums.fValid = false;
    if (fAfresh) {
        sums.nSettled = 0;
        sums.nSettledCount = 0;
        sums.vPending.clear();
        for (const auto& [hash, wtx] : mapWallet) {
            wtx.pKeptAt = &wtx;
            wtx.fKeptSettled = false;
            sums.vPending.push_back(&wtx);
        }
    } else {
        for (const CWalletTx* pwtx : vChanged) {
            if (pwtx->pKeptAt == pwtx && !pwtx->fKeptSettled) continue;  // pending already
            if (pwtx->pKeptAt == pwtx) {
                sums.nSettled -= pwtx->nKeptShare;
                sums.nSettledCount--;
            }
            pwtx->pKeptAt = pwtx;
            pwtx->fKeptSettled = false;
            sums.vPending.push_back(pwtx);
        }
    }
    // The settled stay settled; pending ones may join them.
    size_t nKept = 0;
    for (const CWalletTx* pwtx : sums.vPending) {
        if (IsSettled(*pwtx)) {
            pwtx->nKeptShare = pwtx->GetAvailableCredit();
            pwtx->fKeptSettled = true;
            sums.nSettled += pwtx->nKeptShare;
            sums.nSettledCount++;
        } else {
            sums.vPending[nKept++] = pwtx;
        }
    }
    sums.vPending.resize(nKept);
    sums.nMaturity = nCoinbaseMaturity;
    sums.hashTip = hashTip;
    sums.fValid = true;
    return sums;
}

int64_t CWallet::GetBalance() const
{
    LOCK2(cs_main, cs_wallet);
    const BalanceSums& sums = RefreshBalanceSums();
    int64_t nTotal = sums.nSettled;
    for (const CWalletTx* pwtx : sums.vPending)
        if (pwtx->IsTrusted()) nTotal += pwtx->GetAvailableCredit();
    return nTotal;
}

int64_t CWallet::GetUnconfirmedBalance() const
{
    LOCK2(cs_main, cs_wallet);
    // A settled transaction is final and in a block: it adds nothing here.
    const BalanceSums& sums = RefreshBalanceSums();
    int64_t nTotal = 0;
    for (const CWalletTx* pwtx : sums.vPending)
        if (!IsFinalTx(*pwtx) || (!pwtx->IsTrusted() && pwtx->GetDepthInMainChain() == 0))
            nTotal += pwtx->GetAvailableCredit();
    return nTotal;
}

int64_t CWallet::GetImmatureBalance() const
{
    LOCK2(cs_main, cs_wallet);
    int64_t nTotal = 0;
    for (const auto& [hash, wtx] : mapWallet)
        if (wtx.IsCoinBase() && wtx.GetBlocksToMaturity() > 0 && wtx.IsInMainChain()) nTotal += GetCredit(wtx);
    return nTotal;
}

int64_t CWallet::GetStake() const
{
    LOCK2(cs_main, cs_wallet);
    int64_t nTotal = 0;
    for (const auto& [hash, wtx] : mapWallet)
        if (wtx.IsCoinStake() && wtx.GetBlocksToMaturity() > 0 && wtx.GetDepthInMainChain() > 0)
            nTotal += GetCredit(wtx);
    return nTotal;
}

int64_t CWallet::GetNewMint() const
{
    LOCK2(cs_main, cs_wallet);
    int64_t nTotal = 0;
    for (const auto& [hash, wtx] : mapWallet)
        if (wtx.IsCoinBase() && wtx.GetBlocksToMaturity() > 0 && wtx.GetDepthInMainChain() > 0)
            nTotal += GetCredit(wtx);
    return nTotal;
}

void CWallet::AvailableCoins(std::vector<COutput>& vCoins, bool fOnlyConfirmed, const CCoinControl* coinControl) const
{
    vCoins.clear();
    const int64_t nMinimum = nMinimumInputValue;
    const bool fSelection = coinControl && coinControl->HasSelected();

    LOCK2(cs_main, cs_wallet);
    for (const auto& [hash, wtx] : mapWallet) {
        if (!IsFinalTx(wtx)) continue;
        if (fOnlyConfirmed && !wtx.IsTrusted()) continue;
        if (wtx.IsCoinBase() && wtx.GetBlocksToMaturity() > 0) continue;
        if (wtx.IsCoinStake() && wtx.GetBlocksToMaturity() > 0) continue;
        // A transaction neither in a block nor in the pool may never confirm.
        const int nDepth = wtx.GetDepthInMainChain();
        if (nDepth < 0) continue;

        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            if (wtx.IsSpent(i)) continue;
            if (!IsMine(wtx.vout[i])) continue;
            if (wtx.vout[i].nValue < nMinimum) continue;
            if (fSelection && !coinControl->IsSelected(hash, i)) continue;
            vCoins.emplace_back(&wtx, static_cast<int>(i), nDepth);
        }
    }
}

std::map<CTxDestination, int64_t> CWallet::GetAddressBalances() const
{
    AssertLockHeld(cs_main);
    std::map<CTxDestination, int64_t> balances;

    LOCK(cs_wallet);
    for (const auto& [hash, wtx] : mapWallet) {
        if (!IsFinalTx(wtx) || !wtx.IsTrusted()) continue;
        if ((wtx.IsCoinBase() || wtx.IsCoinStake()) && wtx.GetBlocksToMaturity() > 0) continue;
        // What the wallet sent itself counts at once; what others sent once it is in a block.
        const int nDepth = wtx.GetDepthInMainChain();
        if (nDepth < (wtx.IsFromMe() ? 0 : 1)) continue;

        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            CTxDestination address;
            if (!IsMine(wtx.vout[i]) || !ExtractDestination(wtx.vout[i].scriptPubKey, address)) continue;
            balances[address] += wtx.IsSpent(i) ? 0 : wtx.vout[i].nValue;
        }
    }
    return balances;
}

std::set<std::set<CTxDestination>> CWallet::GetAddressGroupings() const
{
    AssertLockHeld(cs_wallet);

    // The raw groups: the addresses each spend of the wallet's took its inputs
    // from together with its change addresses, and every address the wallet
    // received on, alone.
    std::set<std::set<CTxDestination>> groupings;
    std::set<CTxDestination> grouping;
    for (const auto& [hash, wtx] : mapWallet) {
        if (!wtx.vin.empty() && IsMine(wtx.vin[0])) {
            for (const CTxIn& txin : wtx.vin) {
                // An input of another party's (a transaction built together) tells nothing.
                const auto mi = mapWallet.find(txin.prevout.hash);
                if (mi == mapWallet.end() || txin.prevout.n >= mi->second.vout.size()) continue;
                CTxDestination address;
                if (ExtractDestination(mi->second.vout[txin.prevout.n].scriptPubKey, address))
                    grouping.insert(address);
            }
            for (const CTxOut& txout : wtx.vout) {
                CTxDestination address;
                if (IsChange(txout) && ExtractDestination(txout.scriptPubKey, address)) grouping.insert(address);
            }
            groupings.insert(grouping);
            grouping.clear();
        }

        for (const CTxOut& txout : wtx.vout) {
            CTxDestination address;
            if (IsMine(txout) && ExtractDestination(txout.scriptPubKey, address)) {
                grouping.insert(address);
                groupings.insert(grouping);
                grouping.clear();
            }
        }
    }

    // Merged: each raw group joins every group built so far that shares an
    // address with it. The groups are kept by number; each address names the
    // group that holds it.
    std::map<int, std::set<CTxDestination>> mapGroups;
    std::map<CTxDestination, int> mapGroupOf;
    int nNextGroup = 0;
    for (const std::set<CTxDestination>& raw : groupings) {
        std::set<int> setHits;
        for (const CTxDestination& address : raw) {
            const auto mi = mapGroupOf.find(address);
            if (mi != mapGroupOf.end()) setHits.insert(mi->second);
        }
        std::set<CTxDestination> merged = raw;
        for (int nHit : setHits) {
            auto miHit = mapGroups.find(nHit);
            merged.merge(miHit->second);
            mapGroups.erase(miHit);
        }
        const int nGroup = nNextGroup++;
        for (const CTxDestination& address : merged) mapGroupOf[address] = nGroup;
        mapGroups.emplace(nGroup, std::move(merged));
    }

    std::set<std::set<CTxDestination>> result;
    for (auto& [nGroup, group] : mapGroups) result.insert(std::move(group));
    return result;
}
