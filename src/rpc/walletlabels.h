// The account labels of addresses and the groups of addresses used together:
// getaccountaddress, getaddressesbyaccount, setaccount, getaccount and
// listaddressgroupings.
#ifndef ZELVO_RPC_WALLETLABELS_H
#define ZELVO_RPC_WALLETLABELS_H

#include "rpc/dispatch.h"

#include <span>

// The rows of these commands.
std::span<const CRPCCommand> WalletLabelRPCCommands();

#endif // ZELVO_RPC_WALLETLABELS_H
