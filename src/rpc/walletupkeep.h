// The wallet's encryption, unlocking and upkeep commands: encryptwallet,
// walletpassphrase, walletpassphrasechange, walletlock, keypoolrefill,
// backupwallet, checkwallet, repairwallet and resendtx.
#ifndef ZELVO_RPC_WALLETUPKEEP_H
#define ZELVO_RPC_WALLETUPKEEP_H

#include "rpc/dispatch.h"

#include <cstdint>
#include <span>

// The longest walletpassphrase timeout, in seconds; longer ones are cut to
// it, so that neither the unlock time nor the relock timer can overflow.
static constexpr int64_t MAX_UNLOCK_SECONDS = 2'147'483'647;

// The rows of these commands.
std::span<const CRPCCommand> WalletUpkeepRPCCommands();

#endif // ZELVO_RPC_WALLETUPKEEP_H
