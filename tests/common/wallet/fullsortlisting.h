// listtransactions as it was before the wallet kept an order index: the
// reference that the index's listings are held to, in tests and benchmarks.
#ifndef ZELVO_TESTS_COMMON_WALLET_FULLSORTLISTING_H
#define ZELVO_TESTS_COMMON_WALLET_FULLSORTLISTING_H

#include "chain/chainstate.h"
#include "rpc/jsonwriter.h"
#include "rpc/walletlistings.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <list>
#include <string>

// listtransactions as it was: the whole wallet sorted, walked from its end.
inline std::string FullSortListing(CWallet& wallet, const std::string& strAccount, int nCount, int nFrom)
{
    LOCK2(cs_main, wallet.cs_wallet);
    std::list<CAccountingEntry> acentries;
    const TxItems txOrdered = wallet.OrderedTxItems(acentries, strAccount);
    const int64_t nWanted = static_cast<int64_t>(nCount) + nFrom;
    Array ret;
    for (auto it = txOrdered.rbegin(); it != txOrdered.rend(); ++it) {
        const auto& [pwtx, pacentry] = it->second;
        if (pwtx != nullptr) ListTransactions(*pwtx, strAccount, 0, true, ret);
        if (pacentry != nullptr) AccountingEntryToJSON(*pacentry, strAccount, ret);
        if (static_cast<int64_t>(ret.size()) >= nWanted) break;
    }
    const int64_t nSize = static_cast<int64_t>(ret.size());
    const int64_t nStart = std::min<int64_t>(nFrom, nSize);
    const int64_t nEnd = std::min<int64_t>(nStart + nCount, nSize);
    ret.erase(ret.begin() + nEnd, ret.end());
    ret.erase(ret.begin(), ret.begin() + nStart);
    std::reverse(ret.begin(), ret.end());
    return WriteJSON(ret);
}

#endif // ZELVO_TESTS_COMMON_WALLET_FULLSORTLISTING_H
