// The chain-state globals and the initial-download test.
#include "chain/chainstate.h"

#include "chain/blockindex.h"
#include "chain/checkpoints.h"
#include "util/clock.h"

#include <cstdint>

CCriticalSection cs_main;

BlockMap mapBlockIndex;
CBlockIndex* pindexGenesisBlock = nullptr;
CBlockIndex* pindexBest = nullptr;
int nBestHeight = -1;
uint256 hashBestChain;
uint256 nBestChainTrust;
uint256 nBestInvalidTrust;
std::set<std::pair<COutPoint, unsigned int>> setStakeSeen;
CBlockIndex* pindexFindByHeightCache = nullptr;

bool IsInitialBlockDownload()
{
    LOCK(cs_main);
    if (pindexBest == nullptr || nBestHeight < Checkpoints::GetTotalBlocksEstimate())
        return true;

    // A tip counts as downloading only for a short while after it arrived:
    // a node that is catching up keeps receiving old tips in quick succession.
    static const CBlockIndex* pindexLastBest = nullptr;
    static int64_t nLastUpdate = 0;
    const int64_t nNow = GetTime();
    if (pindexBest != pindexLastBest) {
        pindexLastBest = pindexBest;
        nLastUpdate = nNow;
    }
    return nNow - nLastUpdate < 15 && pindexBest->GetBlockTime() < nNow - 8 * 60 * 60;
}
