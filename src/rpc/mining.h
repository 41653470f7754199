// The mining and staking side of the RPC layer: the key that pays the reward
// of blocks mined through RPC, held from start-up to shutdown.
#ifndef ZELVO_RPC_MINING_H
#define ZELVO_RPC_MINING_H

class CReserveKey;

// The key reserved on pwalletMain for the coinbase of blocks handed to outside
// miners; null without a wallet. Made by InitRPCMining, returned and freed by
// ShutdownRPCMining; between the two used only by the RPC workers.
extern CReserveKey* pMiningRewardKey;

// With pwalletMain set, makes pMiningRewardKey a new CReserveKey on it (no key
// is taken from the pool yet); otherwise leaves it null. Start-up calls it
// once, after the network has started, whether or not the RPC server runs.
void InitRPCMining();

// Gives a still reserved key back to the wallet's pool, frees pMiningRewardKey
// and sets it null; nothing when it is null. Shutdown calls it right after the
// RPC server has stopped, while pwalletMain still exists.
void ShutdownRPCMining();

#endif // ZELVO_RPC_MINING_H
