// The mining and staking side of the RPC layer: the key that pays the reward
// of blocks mined through RPC, held from start-up to shutdown, and the
// information commands getmininginfo, getstakinginfo, getsubsidy,
// getstakesubsidy and getnetworkhashps with the hash-rate estimate behind
// them. The work commands (rpc/work) and the block template
// (rpc/blocktemplate) build their blocks over the reward key.
#ifndef ZELVO_RPC_MINING_H
#define ZELVO_RPC_MINING_H

#include "rpc/dispatch.h"

#include <cstdint>
#include <span>

class CReserveKey;

// The key reserved on pwalletMain for the coinbase of blocks handed to outside
// miners; null without a wallet. Made by InitRPCMining, returned and freed by
// ShutdownRPCMining; between the two used only by the RPC commands, under
// cs_main and cs_wallet.
extern CReserveKey* pMiningRewardKey;

// With pwalletMain set, makes pMiningRewardKey a new CReserveKey on it (no key
// is taken from the pool yet); otherwise leaves it null. Start-up calls it
// once, after the network has started, whether or not the RPC server runs.
void InitRPCMining();

// Drops the work commands' blocks and units (ClearWorkCaches, rpc/work.h),
// gives a still reserved key back to the wallet's pool, frees pMiningRewardKey
// and sets it null; nothing when it is null. Shutdown calls it right after the
// RPC server has stopped, while pwalletMain still exists.
void ShutdownRPCMining();

// What a block for an outside miner needs, checked in this order: a
// connected peer, else RPC_CLIENT_NOT_CONNECTED "Zelvo is not connected!"; no
// block download, else RPC_CLIENT_IN_INITIAL_DOWNLOAD "Zelvo is downloading
// blocks..."; a next block still allowed proof of work, else RPC_MISC_ERROR
// "No more PoW blocks"; a reward key (a wallet), else RPC_WALLET_ERROR "No
// wallet: no key to pay the block reward to". Requires cs_main; takes
// cs_vNodes.
void EnsureWorkPossible();

// The network's proof-of-work hash rate in millions of hashes per second:
// the difficulty of the last proof-of-work block times 2^32 / 10^6, divided
// by a running spacing of the proof-of-work blocks along the main chain from
// the genesis block (each block moves it 2/73 of the way to its own gap,
// never below 30 s). 0 above the last proof-of-work height. Requires cs_main.
double GetNetworkHashRate();

// GetNetworkStakeWeight as the whole number "netstakeweight" reports: cut
// toward zero, a negative value or NaN as 0 (stake block times can go
// backwards, which makes the estimate negative), and anything from 2^64 on
// as the largest value.
uint64_t NetworkStakeWeightAsInteger(double dNetworkWeight);

// The rows of the information commands.
std::span<const CRPCCommand> MiningRPCCommands();

#endif // ZELVO_RPC_MINING_H
