// The node status and validation commands: getinfo (the node's and the
// wallet's state in one object), validateaddress and validatepubkey (whether
// a text is a usable address or public key, and what the wallet knows of it)
// and verifymessage (a signed message checked against an address). None of
// them changes anything.
#ifndef ZELVO_RPC_NODESTATUS_H
#define ZELVO_RPC_NODESTATUS_H

#include "rpc/dispatch.h"

#include <span>

// The rows of these commands.
std::span<const CRPCCommand> NodeStatusRPCCommands();

#endif // ZELVO_RPC_NODESTATUS_H
