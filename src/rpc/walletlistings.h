// The wallet's history as JSON: the wallet-side members of a transaction, the
// listing entries one transaction gives (sends and receipts) and the entry of
// a move between accounts, and the commands listtransactions, listsinceblock
// and gettransaction.
#ifndef ZELVO_RPC_WALLETLISTINGS_H
#define ZELVO_RPC_WALLETLISTINGS_H

#include "rpc/dispatch.h"
#include "rpc/jsonvalue.h"

#include <span>
#include <string>

class CAccountingEntry;
class CWalletTx;

// Appends to entry, in order: "confirmations" (the depth: at least 1 in a
// main-chain block, 0 in the memory pool, -1 in neither); "generated": true
// for a coinbase or coin stake; for a depth above 0 "blockhash",
// "blockindex" and "blocktime"; "txid"; "time" (GetTxTime); "timereceived";
// "tx-comment" (always, possibly empty); then one string member per note of
// mapValue, in key order. Requires cs_main and cs_wallet.
void WalletTxToJSON(const CWalletTx& wtx, Object& entry);

// Appends the listing entries of one wallet transaction to ret: for a
// transaction that is no coin stake, one send entry per sent output when
// strAccount is "*" or the sending account (whatever the depth); then, at a
// depth of at least nMinDepth, one receipt entry per received output whose
// label (or "" outside the address book) is strAccount, or every one for
// "*" ("receive", or for a coinbase or coin stake "orphan", "immature" or
// "generate"). A coin stake gives at most one receipt, the first that
// passes, whose amount is the stake's gain (outputs less the wallet's
// inputs). fLong adds the WalletTxToJSON members to each entry. Requires
// cs_main and cs_wallet.
void ListTransactions(const CWalletTx& wtx, const std::string& strAccount, int nMinDepth, bool fLong, Array& ret);

// Appends the "move" entry of an accounting entry to ret when strAccount is
// "*" or the entry's account; nothing otherwise.
void AccountingEntryToJSON(const CAccountingEntry& acentry, const std::string& strAccount, Array& ret);

// The rows of listtransactions, listsinceblock and gettransaction.
std::span<const CRPCCommand> WalletListingRPCCommands();

#endif // ZELVO_RPC_WALLETLISTINGS_H
