// What addresses and accounts received, the balance of every account, and
// moves between accounts: listreceivedbyaddress, listreceivedbyaccount,
// getreceivedbyaccount, listaccounts and move.
#ifndef ZELVO_RPC_WALLETACCOUNTS_H
#define ZELVO_RPC_WALLETACCOUNTS_H

#include "rpc/dispatch.h"

#include <span>

// The rows of these commands.
std::span<const CRPCCommand> WalletAccountRPCCommands();

#endif // ZELVO_RPC_WALLETACCOUNTS_H
