// Raw transactions by hand: the wallet's spendable outputs (listunspent), an
// unsigned transaction from chosen inputs and payees (createrawtransaction),
// and a finished one into the memory pool and out to the peers
// (sendrawtransaction).
#ifndef ZELVO_RPC_RAWSEND_H
#define ZELVO_RPC_RAWSEND_H

#include "rpc/dispatch.h"

#include <span>

// The rows of listunspent, createrawtransaction and sendrawtransaction.
std::span<const CRPCCommand> RawSendRPCCommands();

#endif // ZELVO_RPC_RAWSEND_H
