// getblocktemplate: what outside mining software needs to assemble a
// proof-of-work block itself (the header fields, every transaction the node
// would put into its next block with its fee, dependencies and signature
// operations, the coinbase's value and auxiliary data, the target and the
// limits). The miner builds its own coinbase and hands the solved block in
// with submitblock (rpc/work.h).
#ifndef ZELVO_RPC_BLOCKTEMPLATE_H
#define ZELVO_RPC_BLOCKTEMPLATE_H

#include "rpc/dispatch.h"

#include <span>

// The row of getblocktemplate.
std::span<const CRPCCommand> BlockTemplateRPCCommands();

#endif // ZELVO_RPC_BLOCKTEMPLATE_H
