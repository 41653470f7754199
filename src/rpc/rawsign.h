// Signing raw transactions by hand (signrawtransaction): with the wallet's
// keys or only with keys given in the call, against previous outputs from
// the chain, the memory pool or the call, merging the signatures of other
// copies of the same transaction.
#ifndef ZELVO_RPC_RAWSIGN_H
#define ZELVO_RPC_RAWSIGN_H

#include "rpc/dispatch.h"

#include <span>

// The row of signrawtransaction.
std::span<const CRPCCommand> RawSignRPCCommands();

#endif // ZELVO_RPC_RAWSIGN_H
