// The proof-of-stake kernel: the stake entropy bit of a block, the stake
// modifier and its selection window, the kernel hash test and the coin-stake checks.
#ifndef ZELVO_CHAIN_KERNEL_H
#define ZELVO_CHAIN_KERNEL_H

#include "util/bignum.h"
#include "util/uint256.h"

#include <cassert>
#include <cstdint>
#include <vector>

class CBlock;
class CBlockIndex;
class COutPoint;
class CTransaction;

// Time between stake modifier regenerations, seconds (6 hours); also the base
// of the selection sections' lengths.
static constexpr int nModifierInterval = 6 * 60 * 60;

// Length in seconds of section nSection (0..63) of the selection window:
// nModifierInterval * 63 / (63 + (63 - nSection) * 2), in unsigned 32-bit
// arithmetic, from a third of the interval (section 0) up to the whole
// interval (section 63). Any other section number stops the program.
constexpr int64_t GetStakeModifierSelectionIntervalSection(int nSection)
{
    assert(nSection >= 0 && nSection < 64);
    const uint32_t nInterval = static_cast<uint32_t>(nModifierInterval);
    return static_cast<int64_t>(nInterval * 63u / (63u + (63u - static_cast<uint32_t>(nSection)) * 2u));
}

// The whole selection window: the sum of the 64 section lengths.
constexpr int64_t GetStakeModifierSelectionInterval()
{
    int64_t nSelectionInterval = 0;
    for (int nSection = 0; nSection < 64; nSection++)
        nSelectionInterval += GetStakeModifierSelectionIntervalSection(nSection);
    return nSelectionInterval;
}

// The selection window, seconds: the span of block times a new stake
// modifier draws its bits from, and how long a staked transaction's block
// must be buried (in time) before its kernel modifier exists.
inline constexpr int64_t nStakeModifierSelectionInterval = GetStakeModifierSelectionInterval();

// The stake entropy bits of the main network's blocks at heights 0 to 9,688,
// 38 entries: bit (height mod 256) of entry (height / 255). Built before main
// runs and never changed afterwards (tests aside: InstallStakeEntropyBitsForTests);
// read from any thread without a lock.
extern const std::vector<uint256>& vStakeEntropyBits;

// Highest main-network height whose entropy bit comes from vStakeEntropyBits.
static constexpr unsigned int STAKE_ENTROPY_TABLE_LAST_HEIGHT = 9'688;

// The new modifier for the block that follows pindexPrev (null: the new block
// is the genesis block). On true, nStakeModifier is the modifier the new block
// carries and fGeneratedStakeModifier tells whether it generated it: a new
// modifier is made once pindexPrev's time lies in a later nModifierInterval
// slot than the last generated one, from the entropy bits of up to 64 blocks
// chosen in the selection window before pindexPrev. False (logged through
// error()) when no generating block is found or a selection fails. Requires
// cs_main (reads mapBlockIndex and the chain links).
bool ComputeNextStakeModifier(const CBlockIndex* pindexPrev, uint64_t& nStakeModifier,
                              bool& fGeneratedStakeModifier);

// The modifier for kernels whose staked transaction lies in block
// hashBlockFrom: that of the first main-chain block at or after it that
// generated a modifier at least nStakeModifierSelectionInterval after it.
// nStakeModifierHeight and nStakeModifierTime receive that block's height and
// time. False when hashBlockFrom is not indexed (logged) or the chain does not
// reach that far yet (logged when fPrintProofOfStake is set, or when the tip
// itself is still further than the minimum stake age ahead of the adjusted
// time, which no kernel could use anyway). Requires cs_main.
bool GetKernelStakeModifier(const uint256& hashBlockFrom, uint64_t& nStakeModifier, int& nStakeModifierHeight,
                            int64_t& nStakeModifierTime, bool fPrintProofOfStake);

// True when a kernel hash meets the weighted target: the hash, read as a
// number, is at most bnCoinDayWeight * bnTargetPerCoinDay (equal passes).
bool KernelHashMeetsTarget(const uint256& hashProofOfStake, const CBigNum& bnCoinDayWeight,
                           const CBigNum& bnTargetPerCoinDay);

// The kernel test for staking output prevout of txPrev, which lies in
// blockFrom (its header is used) at byte offset nTxPrevOffset from the
// block's start, at coin-stake time nTimeTx, against the compact target
// nBits. The kernel hash is the double SHA-256 of the 28 bytes
//   modifier (8) nTimeBlockFrom (4) nTxPrevOffset (4) nTimeTxPrev (4) n (4) nTimeTx (4)
// and must not exceed
//   (value * GetWeight(txPrev.nTime, nTimeTx) / COIN / 86,400) * target.
// targetProofOfStake is set once the time checks passed, hashProofOfStake
// once the modifier was found. False, logged through error(), for nTimeTx
// before txPrev's time ("nTime violation") or before the minimum stake age of
// blockFrom ("min age violation"), false when the kernel modifier is not
// available, and false silently when the hash misses the target. prevout.n
// must lie within txPrev.vout (the program stops otherwise). Requires cs_main.
bool CheckStakeKernelHash(unsigned int nBits, const CBlock& blockFrom, unsigned int nTxPrevOffset,
                          const CTransaction& txPrev, const COutPoint& prevout, unsigned int nTimeTx,
                          uint256& hashProofOfStake, uint256& targetProofOfStake, bool fPrintProofOfStake = false);

// Whether tx is a valid coin stake for a block with compact target nBits:
// a coin stake whose first input spends an indexed transaction, carries a
// valid signature and meets the kernel test; hashProofOfStake receives the
// kernel hash. On false (logged through error()) tx.nDoS gains 1 point when
// the spent transaction is not indexed (normal while catching up) or the
// kernel misses its target, and 100 for a bad signature. Opens the index
// database read-only and reads the block files. Requires cs_main.
bool CheckProofOfStake(CTransaction& tx, unsigned int nBits, uint256& hashProofOfStake, uint256& targetProofOfStake);

// Whether a coin stake's time fits its block: they must be equal.
bool CheckCoinStakeTimestamp(int64_t nTimeBlock, int64_t nTimeTx);

// For tests only; nothing in the node calls these. InstallStakeEntropyBitsForTests
// makes a copy of `table` (38 entries) the main network's entropy table until
// RestoreStakeEntropyBitsForTests puts the built-in one back. Call them only
// while no other thread runs.
void InstallStakeEntropyBitsForTests(const std::vector<uint256>& table);
void RestoreStakeEntropyBitsForTests();

#endif // ZELVO_CHAIN_KERNEL_H
