// The wallet's two balance totals counted by one walk of the whole of
// mapWallet, with nothing kept between calls: the reference that the kept
// totals of CWallet::GetBalance and GetUnconfirmedBalance are held to.
#ifndef ZELVO_TESTS_COMMON_WALLET_BALANCEWALK_H
#define ZELVO_TESTS_COMMON_WALLET_BALANCEWALK_H

#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include <cstdint>
#include <ostream>

struct WalkedBalances {
    int64_t nBalance = 0;
    int64_t nUnconfirmed = 0;
    bool operator==(const WalkedBalances& other) const = default;
    friend void PrintTo(const WalkedBalances& b, std::ostream* os)
    {
        *os << "{balance " << b.nBalance << ", unconfirmed " << b.nUnconfirmed << "}";
    }
};

// Takes cs_main, then cs_wallet.
inline WalkedBalances WalkBalances(const CWallet& wallet)
{
    LOCK2(cs_main, wallet.cs_wallet);
    WalkedBalances b;
    for (const auto& [hash, wtx] : wallet.mapWallet) {
        if (wtx.IsTrusted()) b.nBalance += wtx.GetAvailableCredit();
        if (!IsFinalTx(wtx) || (!wtx.IsTrusted() && wtx.GetDepthInMainChain() == 0))
            b.nUnconfirmed += wtx.GetAvailableCredit();
    }
    return b;
}

// What the wallet answers.
inline WalkedBalances KeptBalances(const CWallet& wallet)
{
    return {wallet.GetBalance(), wallet.GetUnconfirmedBalance()};
}

#endif // ZELVO_TESTS_COMMON_WALLET_BALANCEWALK_H
