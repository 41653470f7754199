// The network and alert commands: getconnectioncount, getpeerinfo (a
// snapshot of every peer), ping (a ping to every peer, measured in
// getpeerinfo), addnode and getaddednodeinfo (the nodes the node keeps
// connecting to: add, remove, connect once, inspect), getnettotals (the
// traffic totals) and sendalert (a network alert signed with the caller's
// key).
//
// Locks. getconnectioncount, getpeerinfo, ping and sendalert run under
// cs_main and cs_wallet (the dispatch) and take cs_vNodes after them;
// addnode, getaddednodeinfo and getnettotals run without those: addnode holds
// only cs_vAddedNodes, getaddednodeinfo cs_vAddedNodes while it copies the
// names and cs_vNodes while it matches endpoints, never both. Name
// resolution and the connection attempt of "onetry" hold no lock.
#ifndef ZELVO_RPC_NETWORK_H
#define ZELVO_RPC_NETWORK_H

#include "rpc/dispatch.h"

#include <span>

// The rows of these commands.
std::span<const CRPCCommand> NetworkRPCCommands();

#endif // ZELVO_RPC_NETWORK_H
