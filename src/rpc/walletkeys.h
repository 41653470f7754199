// The address, key and signing commands: getnewaddress, getnewpubkey,
// getreceivedbyaddress, addredeemscript, addmultisigaddress, signmessage and
// makekeypair.
#ifndef ZELVO_RPC_WALLETKEYS_H
#define ZELVO_RPC_WALLETKEYS_H

#include "rpc/dispatch.h"

#include <span>

// The most keys a multisignature address may list: OP_1 to OP_16 name the count.
static constexpr int MAX_MULTISIG_KEYS = 16;

// The rows of these commands.
std::span<const CRPCCommand> WalletKeyRPCCommands();

#endif // ZELVO_RPC_WALLETKEYS_H
