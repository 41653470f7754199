// The balance and sending commands: getbalance, settxfee, sendtoaddress,
// sendfrom, sendmany and reservebalance.
#ifndef ZELVO_RPC_WALLETSEND_H
#define ZELVO_RPC_WALLETSEND_H

#include "rpc/dispatch.h"

#include <cstdint>
#include <span>

// The balance of every account together: over the trusted wallet
// transactions, all their receipts at a depth of at least nMinDepth once
// mature, less all their sends and fees at any depth. Differs from
// CWallet::GetBalance, which sums what can be spent. Requires cs_main and
// cs_wallet.
int64_t GetAllAccountsBalance(int nMinDepth);

// The rows of these commands.
std::span<const CRPCCommand> WalletSendRPCCommands();

#endif // ZELVO_RPC_WALLETSEND_H
