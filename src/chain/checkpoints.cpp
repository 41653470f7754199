// The hard checkpoint tables of both networks and their queries.
#include "chain/checkpoints.h"

#include "chain/blockindex.h"

#include <optional>

namespace Checkpoints {

namespace {

// This deployment's main-network checkpoints. Its chain begins with its own
// genesis block and has no later block worth pinning yet, so the table holds
// the genesis block alone. A height added here must name a block of this
// chain: below the last height the node stays in initial download (no
// staking) and connects blocks without checking their signatures.
const MapCheckpoints mapCheckpoints = {
    {0, uint256("0x000006451e397b2969e1b49c06f0cec46f255d33543202053f2530c6c1d42f24")},
};

// The test network has no checkpoints.
const MapCheckpoints mapCheckpointsTestnet;

// Tables installed by tests in place of the built-in ones.
std::optional<MapCheckpoints> mapCheckpointsForTests;
std::optional<MapCheckpoints> mapCheckpointsTestnetForTests;

const MapCheckpoints& SelectedCheckpoints() { return GetHardCheckpoints(Params().NetworkID()); }

} // namespace

const MapCheckpoints& GetHardCheckpoints(CChainParams::Network network)
{
    if (network == CChainParams::TESTNET)
        return mapCheckpointsTestnetForTests ? *mapCheckpointsTestnetForTests : mapCheckpointsTestnet;
    return mapCheckpointsForTests ? *mapCheckpointsForTests : mapCheckpoints;
}

bool CheckHardened(int nHeight, const uint256& hash)
{
    const MapCheckpoints& checkpoints = SelectedCheckpoints();
    MapCheckpoints::const_iterator i = checkpoints.find(nHeight);
    if (i == checkpoints.end())
        return true;
    return hash == i->second;
}

int GetTotalBlocksEstimate()
{
    const MapCheckpoints& checkpoints = SelectedCheckpoints();
    if (checkpoints.empty())
        return 0;
    return checkpoints.rbegin()->first;
}

CBlockIndex* GetLastCheckpoint(const BlockMap& mapBlockIndexIn)
{
    const MapCheckpoints& checkpoints = SelectedCheckpoints();
    for (MapCheckpoints::const_reverse_iterator i = checkpoints.rbegin(); i != checkpoints.rend(); ++i) {
        BlockMap::const_iterator mi = mapBlockIndexIn.find(i->second);
        if (mi != mapBlockIndexIn.end())
            return mi->second;
    }
    return nullptr;
}

void InstallCheckpointsForTests(CChainParams::Network network, const MapCheckpoints& checkpoints)
{
    if (network == CChainParams::TESTNET)
        mapCheckpointsTestnetForTests = checkpoints;
    else
        mapCheckpointsForTests = checkpoints;
}

void RestoreCheckpointsForTests()
{
    mapCheckpointsForTests.reset();
    mapCheckpointsTestnetForTests.reset();
}

} // namespace Checkpoints
