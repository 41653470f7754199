// Difficulty: the target each new block must carry, the proof-of-work check,
// and the two block rewards (the proof-of-work subsidy and the stake interest).
#ifndef ZELVO_CHAIN_TARGETS_H
#define ZELVO_CHAIN_TARGETS_H

#include "util/bignum.h"
#include "util/uint256.h"

#include <cstdint>

class CBlockIndex;

// Target spacing of blocks, seconds.
static constexpr int nStakeTargetSpacing = 120;
// Upper bound of the proof-of-work target spacing, seconds.
static constexpr int64_t nTargetSpacingWorkMax = 12 * nStakeTargetSpacing;
// Time span the retarget aims at, seconds.
static constexpr int64_t nTargetTimespan = 13823;

// The minimum stake age and the stake reward rules change for times strictly
// after this moment (2014-11-12 00:00:00 UTC).
static constexpr int64_t STAKE_SWITCH_TIME = 1415750400;

// The easiest proof-of-stake target, 2^232 - 1, on every network. (The
// easiest proof-of-work target is Params().ProofOfWorkLimit().)
extern const CBigNum bnProofOfStakeLimit;

// The last entry of the given kind (true: proof-of-stake) at or before pindex,
// stepping back through pprev; the genesis block when there is none of that
// kind; null for a null pindex. Requires cs_main.
const CBlockIndex* GetLastBlockIndex(const CBlockIndex* pindex, bool fProofOfStake);

// The compact target a new block of the given kind must carry when it builds
// on pindexLast (null: no chain yet). The first two blocks of each kind after
// the genesis block get the kind's limit; after that the target follows the
// spacing of the last two blocks of the kind, never easier than the limit.
// Requires cs_main. Throws bignum_error when the big-number library fails.
unsigned int GetNextTargetRequired(const CBlockIndex* pindexLast, bool fProofOfStake);

// True when nBits encodes a positive target no easier than the network's
// proof-of-work limit and hash (the block hash) does not exceed it; otherwise
// logs the reason through error() and returns false.
bool CheckProofOfWork(const uint256& hash, unsigned int nBits);

// The most a proof-of-work block's coinbase may create: the fixed subsidy of
// 50 coins plus the block's fees.
int64_t GetProofOfWorkReward(int64_t nFees);

// The reward of a proof-of-stake block for nCoinAge coin-days, without fees,
// at the block's compact target nBits and time nTime. The yearly rate falls
// with the fourth root of the target's distance from the limit and is capped
// at 190 % up to STAKE_SWITCH_TIME and 3.8 % after it.
int64_t GetProofOfStakeReward(int64_t nCoinAge, unsigned int nBits, unsigned int nTime);

// The seconds a wallet of stake weight nWeight may expect to wait for a stake
// against the network's weight nNetworkWeight: nStakeTargetSpacing times the
// network's weight divided by the wallet's, truncated. Counted in 128 bits, so
// neither the product nor a small weight's quotient wraps; a quotient beyond
// 64 bits is held to the largest value. 0 when the wallet has no weight. The
// staking information command and the window's staking icon both report it.
uint64_t ExpectedStakeTime(uint64_t nWeight, uint64_t nNetworkWeight);

#endif // ZELVO_CHAIN_TARGETS_H
