// The window's balances, kept from each transaction's share of them.
#include "qt/walletbalances.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include <algorithm>

namespace {

// Final whatever the height and the time: no lock time, or every input final.
bool FinalForever(const CTransaction& tx)
{
    if (tx.nLockTime == 0) return true;
    return std::all_of(tx.vin.begin(), tx.vin.end(), [](const CTxIn& txin) { return txin.IsFinal(); });
}

} // namespace

WalletBalanceTracker::Share WalletBalanceTracker::Judge(const uint256& hash, const CWalletTx& wtx) const
{
    // The same tests, in the same order, as the wallet's four walks.
    Share share;
    share.hash = hash;
    const bool fTrusted = wtx.IsTrusted();
    const int nDepth = wtx.GetDepthInMainChain();
    const bool fGenerated = wtx.IsCoinBase() || wtx.IsCoinStake();
    const int nToMaturity = fGenerated ? wtx.GetBlocksToMaturity() : 0;
    const int64_t nAvailable = wtx.GetAvailableCredit();

    if (fTrusted) share.amounts.nBalance = nAvailable;
    if (!IsFinalTx(wtx) || (!fTrusted && nDepth == 0)) share.amounts.nUnconfirmed = nAvailable;
    if (wtx.IsCoinBase() && nToMaturity > 0 && wtx.IsInMainChain()) share.amounts.nImmature = wallet.GetCredit(wtx);
    if (wtx.IsCoinStake() && nToMaturity > 0 && nDepth > 0) share.amounts.nStake = wallet.GetCredit(wtx);
    share.fSettled = FinalForever(wtx) && nDepth >= 1 && nToMaturity == 0;
    return share;
}

bool WalletBalanceTracker::TipOnlyGrew() const
{
    if (pindexSeen == nullptr || pindexBest == nullptr) return pindexSeen == pindexBest;
    const CBlockIndex* pindex = pindexBest;
    while (pindex != nullptr && pindex->nHeight > pindexSeen->nHeight) pindex = pindex->pprev;
    return pindex == pindexSeen;
}

void WalletBalanceTracker::MarkChanged(const uint256& hash)
{
    vChanged.push_back(hash);
}

WalletBalances WalletBalanceTracker::Refresh()
{
    AssertLockHeld(cs_main);
    AssertLockHeld(wallet.cs_wallet);

    const bool fAll = !fValid || !TipOnlyGrew();
    const auto less = wallet.mapWallet.key_comp();
    std::sort(vChanged.begin(), vChanged.end(), less);

    // A throw from a transaction's sums leaves the shares to be judged afresh.
    fValid = false;
    vNext.clear();
    vNext.reserve(wallet.mapWallet.size());
    auto itShare = vShares.cbegin();
    auto itChanged = vChanged.cbegin();
    WalletBalances totals;
    // Both lists are in the map's order, so one walk pairs each transaction
    // with its share; transactions that left the wallet drop out on the way.
    for (const auto& [hash, wtx] : wallet.mapWallet) {
        while (itShare != vShares.cend() && less(itShare->hash, hash)) ++itShare;
        while (itChanged != vChanged.cend() && less(*itChanged, hash)) ++itChanged;
        const bool fChanged = itChanged != vChanged.cend() && *itChanged == hash;
        const bool fKnown = itShare != vShares.cend() && itShare->hash == hash;

        if (!fAll && !fChanged && fKnown && itShare->fSettled) {
            // Settled: trusted, with its available credit as its only share.
            // The cached amount is what the wallet's own walk would read.
            Share share = *itShare;
            share.amounts.nBalance =
                wtx.fAvailableCreditCached ? wtx.nAvailableCreditCached : wtx.GetAvailableCredit();
            vNext.push_back(share);
        } else {
            vNext.push_back(Judge(hash, wtx));
        }
        const WalletBalances& amounts = vNext.back().amounts;
        totals.nBalance += amounts.nBalance;
        totals.nStake += amounts.nStake;
        totals.nUnconfirmed += amounts.nUnconfirmed;
        totals.nImmature += amounts.nImmature;
    }

    vShares.swap(vNext);
    vChanged.clear();
    pindexSeen = pindexBest;
    fValid = true;
    return totals;
}
