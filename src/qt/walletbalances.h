// The four balances the window shows, kept up to date from one transaction's
// change or one new tip at a time instead of four walks that judge every
// transaction again.
#ifndef ZELVO_QT_WALLETBALANCES_H
#define ZELVO_QT_WALLETBALANCES_H

#include "util/uint256.h"

#include <cstdint>
#include <vector>

class CBlockIndex;
class CWallet;
class CWalletTx;

// The totals, in base units, as CWallet::GetBalance, GetStake,
// GetUnconfirmedBalance and GetImmatureBalance give them.
struct WalletBalances {
    int64_t nBalance = 0;
    int64_t nStake = 0;
    int64_t nUnconfirmed = 0;
    int64_t nImmature = 0;

    bool operator==(const WalletBalances&) const = default;
};

// Holds each wallet transaction's share of the four totals. A transaction
// that is final at any height and time, in a main-chain block, and not an
// immature coinbase or coin stake is settled: while the chain only grows it
// stays trusted and adds its available credit to the balance alone, so a
// refresh reads that from the transaction's cached amount without judging
// its depth or trust. Every other transaction is judged afresh at each
// refresh. When the tip is no longer a descendant of the last one seen, every
// transaction is judged afresh. The totals then equal those of the wallet's
// own walks at the same moment.
class WalletBalanceTracker
{
public:
    explicit WalletBalanceTracker(const CWallet& wallet) : wallet(wallet) {}

    // Brings the shares in step with mapWallet and the tip and returns the
    // totals. Requires cs_main and the wallet's cs_wallet. Throws as the
    // transactions' sums do when a value leaves the money range (the shares
    // are then judged afresh at the next call).
    WalletBalances Refresh();

    // The transaction changed in a way its cached amounts do not show (a new
    // block hash, say): it is judged afresh at the next refresh.
    void MarkChanged(const uint256& hash);

private:
    struct Share {
        uint256 hash;
        WalletBalances amounts;
        bool fSettled = false;
    };

    const CWallet& wallet;
    std::vector<Share> vShares;     // in mapWallet order
    std::vector<Share> vNext;       // the buffer the next refresh fills
    std::vector<uint256> vChanged;  // sorted on use
    const CBlockIndex* pindexSeen = nullptr;
    bool fValid = false;

    Share Judge(const uint256& hash, const CWalletTx& wtx) const;
    bool TipOnlyGrew() const;
};

#endif // ZELVO_QT_WALLETBALANCES_H
