// Hard checkpoints: the fixed block hashes at chosen heights that every chain
// must carry, and the chain-length estimate taken from the last of them.
#ifndef ZELVO_CHAIN_CHECKPOINTS_H
#define ZELVO_CHAIN_CHECKPOINTS_H

#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "util/uint256.h"

#include <map>

class CBlockIndex;

namespace Checkpoints {

// Block hash by height.
using MapCheckpoints = std::map<int, uint256>;

// The hard checkpoints of a network (the table installed for tests, if any).
// The selected network's table is that of Params().NetworkID().
const MapCheckpoints& GetHardCheckpoints(CChainParams::Network network);

// False only when the selected network's table holds a different hash at nHeight.
bool CheckHardened(int nHeight, const uint256& hash);

// The height of the selected table's last checkpoint; 0 for an empty table.
// Below it the node counts as downloading and connects blocks without
// signature checks.
int GetTotalBlocksEstimate();

// The entry in mapBlockIndexIn of the highest checkpoint of the selected table
// whose hash it holds; null when it holds none. Requires cs_main when given
// the node's mapBlockIndex.
CBlockIndex* GetLastCheckpoint(const BlockMap& mapBlockIndexIn);

// For tests only; nothing in the node calls these. InstallCheckpointsForTests
// makes a copy of `checkpoints` the given network's table until
// RestoreCheckpointsForTests puts the built-in tables of both networks back.
// Call them only while no other thread runs.
void InstallCheckpointsForTests(CChainParams::Network network, const MapCheckpoints& checkpoints);
void RestoreCheckpointsForTests();

} // namespace Checkpoints

#endif // ZELVO_CHAIN_CHECKPOINTS_H
