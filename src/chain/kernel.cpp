// Stake entropy bits, stake modifier computation and selection, the kernel
// hash test and the coin-stake checks.
#include "chain/kernel.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/transaction.h"
#include "chain/txdb.h"
#include "script/interpreter.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/timedata.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace {

// This deployment's table of main-network entropy bits, for the heights from
// 0 to 9,688. The chain starts at its own genesis block, so there is no earlier
// history to carry over: every bit of these heights is 0.
const char* const STAKE_ENTROPY_BITS_TEXT[] = {
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  0: heights     0 -   254
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  1: heights   255 -   509
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  2
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  3
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  4
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  5
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  6
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  7
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  8
    "0x0000000000000000000000000000000000000000000000000000000000000000",  //  9
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 10
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 11
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 12
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 13
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 14
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 15
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 16
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 17
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 18
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 19
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 20
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 21
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 22
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 23
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 24
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 25
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 26
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 27
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 28
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 29
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 30
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 31
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 32
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 33
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 34
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 35
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 36
    "0x0000000000000000000000000000000000000000000000000000000000000000",  // 37: heights  9435 -  9688
};
constexpr size_t STAKE_ENTROPY_TABLE_SIZE = std::size(STAKE_ENTROPY_BITS_TEXT);
static_assert(STAKE_ENTROPY_TABLE_SIZE == 38);
static_assert(STAKE_ENTROPY_TABLE_LAST_HEIGHT / 255 == STAKE_ENTROPY_TABLE_SIZE - 1);

std::vector<uint256> BuiltInStakeEntropyBits()
{
    std::vector<uint256> table;
    table.reserve(STAKE_ENTROPY_TABLE_SIZE);
    for (const char* psz : STAKE_ENTROPY_BITS_TEXT) table.emplace_back(std::string(psz));
    return table;
}

std::vector<uint256> stakeEntropyBits = BuiltInStakeEntropyBits();

const char* const MODIFIER_TIME_FORMAT = "%Y-%m-%d %H:%M:%S UTC";
const char* const KERNEL_TIME_FORMAT = "%Y-%m-%d %H:%M:%S";

void PutLE32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void PutLE64(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The last generated modifier at or before pindex and the time of the block
// that generated it.
bool GetLastStakeModifier(const CBlockIndex* pindex, uint64_t& nStakeModifier, int64_t& nModifierTime)
{
    assert(pindex != nullptr);
    while (pindex->pprev != nullptr && !pindex->GeneratedStakeModifier())
        pindex = pindex->pprev;
    if (!pindex->GeneratedStakeModifier())
        return error("GetLastStakeModifier: no generation at genesis block");
    nStakeModifier = pindex->nStakeModifier;
    nModifierTime = pindex->GetBlockTime();
    return true;
}

// Candidates for the next modifier: (block time, block hash), in time order.
using CandidateList = std::vector<std::pair<int64_t, uint256>>;

// The selection hash of a candidate: double SHA-256 of its proof hash (32
// bytes as stored) and the previous modifier (8 bytes, little-endian).
uint256 SelectionHash(const uint256& hashProof, uint64_t nStakeModifierPrev)
{
    unsigned char record[40];
    std::copy(hashProof.begin(), hashProof.end(), record);
    PutLE64(record + 32, nStakeModifierPrev);
    return Hash(record, record + sizeof(record));
}

// Picks the candidate with the smallest selection hash among those not yet
// selected, scanning in time order and stopping at the first one later than
// nSelectionIntervalStop once something is selected. Proof-of-stake
// candidates compete with their hash shifted right by 32 bits, so they are
// favoured. On a tie the earlier candidate stays.
bool SelectBlockFromCandidates(const CandidateList& vSortedByTimestamp,
                               const std::map<uint256, const CBlockIndex*>& mapSelectedBlocks,
                               int64_t nSelectionIntervalStop, uint64_t nStakeModifierPrev,
                               const CBlockIndex*& pindexSelected)
{
    bool fSelected = false;
    uint256 hashBest = 0;
    pindexSelected = nullptr;
    for (const auto& item : vSortedByTimestamp) {
        BlockMap::const_iterator mi = mapBlockIndex.find(item.second);
        if (mi == mapBlockIndex.end())
            return error("SelectBlockFromCandidates: failed to find block index for candidate block %s",
                         item.second.ToString());
        const CBlockIndex* pindex = mi->second;
        if (fSelected && pindex->GetBlockTime() > nSelectionIntervalStop)
            break;
        if (mapSelectedBlocks.count(pindex->GetBlockHash()) > 0)
            continue;
        uint256 hashSelection = SelectionHash(pindex->hashProof, nStakeModifierPrev);
        if (pindex->IsProofOfStake())
            hashSelection >>= 32;
        if (!fSelected || hashSelection < hashBest) {
            fSelected = true;
            hashBest = hashSelection;
            pindexSelected = pindex;
        }
    }
    LogPrint("stakemodifier", "SelectBlockFromCandidates: selection hash=%s\n", hashBest.ToString());
    return fSelected;
}

} // namespace

const std::vector<uint256>& vStakeEntropyBits = stakeEntropyBits;

unsigned int CBlock::GetStakeEntropyBit(unsigned int nHeight) const
{
    // The main network's first blocks take their bit from the table.
    if (Params().NetworkID() == CChainParams::MAIN && nHeight <= STAKE_ENTROPY_TABLE_LAST_HEIGHT) {
        const unsigned int nBit = nHeight % 256;
        return static_cast<unsigned int>((vStakeEntropyBits[nHeight / 255] >> nBit).GetLow64() & 1);
    }
    // Everywhere else the lowest bit of the block hash.
    return static_cast<unsigned int>(GetHash().GetLow64() & 1);
}

bool ComputeNextStakeModifier(const CBlockIndex* pindexPrev, uint64_t& nStakeModifier,
                              bool& fGeneratedStakeModifier)
{
    nStakeModifier = 0;
    fGeneratedStakeModifier = false;

    // The genesis block generates the modifier 0.
    if (pindexPrev == nullptr) {
        fGeneratedStakeModifier = true;
        return true;
    }

    int64_t nModifierTime = 0;
    if (!GetLastStakeModifier(pindexPrev, nStakeModifier, nModifierTime))
        return error("ComputeNextStakeModifier: unable to get last modifier");
    LogPrint("stakemodifier", "ComputeNextStakeModifier: prev modifier=0x%016x time=%s\n", nStakeModifier,
             DateTimeStrFormat(MODIFIER_TIME_FORMAT, nModifierTime));

    // At most one new modifier per interval slot.
    if (nModifierTime / nModifierInterval >= pindexPrev->GetBlockTime() / nModifierInterval)
        return true;

    // The candidates: the blocks from one selection interval before the
    // current slot up to the tip.
    const int64_t nSelectionIntervalStart =
        (pindexPrev->GetBlockTime() / nModifierInterval) * nModifierInterval - nStakeModifierSelectionInterval;

    CandidateList vSortedByTimestamp;
    const CBlockIndex* pindex = pindexPrev;
    while (pindex != nullptr && pindex->GetBlockTime() >= nSelectionIntervalStart) {
        vSortedByTimestamp.emplace_back(pindex->GetBlockTime(), pindex->GetBlockHash());
        pindex = pindex->pprev;
    }
    const int nHeightFirstCandidate = pindex != nullptr ? pindex->nHeight + 1 : 0;

    // By time, ties by hash as a number.
    std::sort(vSortedByTimestamp.begin(), vSortedByTimestamp.end());

    // Up to 64 rounds, each selecting one block and adding its entropy bit.
    const uint64_t nStakeModifierPrev = nStakeModifier;
    int64_t nSelectionIntervalStop = nSelectionIntervalStart;
    uint64_t nStakeModifierNew = 0;
    std::map<uint256, const CBlockIndex*> mapSelectedBlocks;
    const int nRounds = static_cast<int>(std::min<size_t>(64, vSortedByTimestamp.size()));
    for (int nRound = 0; nRound < nRounds; nRound++) {
        nSelectionIntervalStop += GetStakeModifierSelectionIntervalSection(nRound);
        const CBlockIndex* pindexSelected = nullptr;
        if (!SelectBlockFromCandidates(vSortedByTimestamp, mapSelectedBlocks, nSelectionIntervalStop,
                                       nStakeModifierPrev, pindexSelected))
            return error("ComputeNextStakeModifier: unable to select block at round %d", nRound);
        nStakeModifierNew |= static_cast<uint64_t>(pindexSelected->GetStakeEntropyBit()) << nRound;
        mapSelectedBlocks.emplace(pindexSelected->GetBlockHash(), pindexSelected);
        LogPrint("stakemodifier", "ComputeNextStakeModifier: selected round %d stop=%s height=%d bit=%d\n", nRound,
                 DateTimeStrFormat(MODIFIER_TIME_FORMAT, nSelectionIntervalStop), pindexSelected->nHeight,
                 pindexSelected->GetStakeEntropyBit());
    }

    // A picture of the window: '-' proof of work, '=' proof of stake, and
    // the selected blocks as 'W' and 'S'.
    if (LogAcceptCategory("stakemodifier")) {
        std::string strSelectionMap(pindexPrev->nHeight - nHeightFirstCandidate + 1, '-');
        for (pindex = pindexPrev; pindex != nullptr && pindex->nHeight >= nHeightFirstCandidate;
             pindex = pindex->pprev) {
            if (pindex->IsProofOfStake())
                strSelectionMap.replace(pindex->nHeight - nHeightFirstCandidate, 1, "=");
        }
        for (const auto& item : mapSelectedBlocks) {
            strSelectionMap.replace(item.second->nHeight - nHeightFirstCandidate, 1,
                                    item.second->IsProofOfStake() ? "S" : "W");
        }
        LogPrintf("ComputeNextStakeModifier: selection height [%d, %d] map %s\n", nHeightFirstCandidate,
                  pindexPrev->nHeight, strSelectionMap);
    }

    LogPrint("stakemodifier", "ComputeNextStakeModifier: new modifier=0x%016x time=%s\n", nStakeModifierNew,
             DateTimeStrFormat(MODIFIER_TIME_FORMAT, pindexPrev->GetBlockTime()));
    nStakeModifier = nStakeModifierNew;
    fGeneratedStakeModifier = true;
    return true;
}

bool GetKernelStakeModifier(const uint256& hashBlockFrom, uint64_t& nStakeModifier, int& nStakeModifierHeight,
                            int64_t& nStakeModifierTime, bool fPrintProofOfStake)
{
    nStakeModifier = 0;
    BlockMap::const_iterator mi = mapBlockIndex.find(hashBlockFrom);
    if (mi == mapBlockIndex.end())
        return error("GetKernelStakeModifier() : block not indexed");
    const CBlockIndex* pindexFrom = mi->second;
    nStakeModifierHeight = pindexFrom->nHeight;
    nStakeModifierTime = pindexFrom->GetBlockTime();
    // The first modifier generated a whole selection window after the block.
    const CBlockIndex* pindex = pindexFrom;
    while (nStakeModifierTime < pindexFrom->GetBlockTime() + nStakeModifierSelectionInterval) {
        if (pindex->pnext == nullptr) {
            // Reached the tip. Only worth a message when asked for, or when
            // the tip is so recent that no kernel could use it yet anyway.
            if (fPrintProofOfStake ||
                (pindex->GetBlockTime() + GetStakeMinAge(pindex->GetBlockTime()) - nStakeModifierSelectionInterval >
                 GetAdjustedTime()))
                return error("GetKernelStakeModifier() : reached best block %s at height %d from block %s",
                             pindex->GetBlockHash().ToString(), pindex->nHeight, hashBlockFrom.ToString());
            return false;
        }
        pindex = pindex->pnext;
        if (pindex->GeneratedStakeModifier()) {
            nStakeModifierHeight = pindex->nHeight;
            nStakeModifierTime = pindex->GetBlockTime();
        }
    }
    // The modifier in force at the block reached.
    nStakeModifier = pindex->nStakeModifier;
    return true;
}

bool KernelHashMeetsTarget(const uint256& hashProofOfStake, const CBigNum& bnCoinDayWeight,
                           const CBigNum& bnTargetPerCoinDay)
{
    return !(CBigNum(hashProofOfStake) > bnCoinDayWeight * bnTargetPerCoinDay);
}

bool CheckStakeKernelHash(unsigned int nBits, const CBlock& blockFrom, unsigned int nTxPrevOffset,
                          const CTransaction& txPrev, const COutPoint& prevout, unsigned int nTimeTx,
                          uint256& hashProofOfStake, uint256& targetProofOfStake, bool fPrintProofOfStake)
{
    assert(prevout.n < txPrev.vout.size());

    if (nTimeTx < txPrev.nTime)
        return error("CheckStakeKernelHash() : nTime violation");

    // The sum is taken in 32 bits, as the block time is.
    const unsigned int nTimeBlockFrom = blockFrom.nTime;
    if (static_cast<uint32_t>(nTimeBlockFrom + GetStakeMinAge(nTimeBlockFrom)) > nTimeTx)
        return error("CheckStakeKernelHash() : min age violation");

    CBigNum bnTargetPerCoinDay;
    bnTargetPerCoinDay.SetCompact(nBits);

    const int64_t nValueIn = txPrev.vout[prevout.n].nValue;
    const uint256 hashBlockFrom = blockFrom.GetHash();

    // The target grows with the coin-days the stake carries (value times weight).
    const CBigNum bnCoinDayWeight = CBigNum(nValueIn) *
                                    CBigNum(GetWeight(static_cast<int64_t>(txPrev.nTime), static_cast<int64_t>(nTimeTx))) /
                                    CBigNum(COIN) / CBigNum(int64_t{24 * 60 * 60});
    targetProofOfStake = (bnCoinDayWeight * bnTargetPerCoinDay).GetUint256();

    // The kernel hash over the stake modifier, the stake's origin and its time.
    uint64_t nStakeModifier = 0;
    int nStakeModifierHeight = 0;
    int64_t nStakeModifierTime = 0;
    if (!GetKernelStakeModifier(hashBlockFrom, nStakeModifier, nStakeModifierHeight, nStakeModifierTime,
                                fPrintProofOfStake))
        return false;

    // The 28-byte kernel record.
    unsigned char record[28];
    PutLE64(record, nStakeModifier);
    PutLE32(record + 8, nTimeBlockFrom);
    PutLE32(record + 12, nTxPrevOffset);
    PutLE32(record + 16, txPrev.nTime);
    PutLE32(record + 20, prevout.n);
    PutLE32(record + 24, nTimeTx);
    hashProofOfStake = Hash(record, record + sizeof(record));

    // Tested against the target; logged when asked, or when it passes under -debug.
    auto logModifier = [&]() {
        LogPrintf("CheckStakeKernelHash() : using modifier 0x%016x at height=%d timestamp=%s for block from "
                  "height=%d timestamp=%s\n",
                  nStakeModifier, nStakeModifierHeight, DateTimeStrFormat(KERNEL_TIME_FORMAT, nStakeModifierTime),
                  mapBlockIndex.find(hashBlockFrom)->second->nHeight, DateTimeStrFormat(KERNEL_TIME_FORMAT, nTimeBlockFrom));
    };
    if (fPrintProofOfStake) {
        logModifier();
        LogPrintf("CheckStakeKernelHash() : check modifier=0x%016x nTimeBlockFrom=%u nTxPrevOffset=%u "
                  "nTimeTxPrev=%u nPrevout=%u nTimeTx=%u hashProof=%s\n",
                  nStakeModifier, nTimeBlockFrom, nTxPrevOffset, txPrev.nTime, prevout.n, nTimeTx,
                  hashProofOfStake.ToString());
    }
    if (!KernelHashMeetsTarget(hashProofOfStake, bnCoinDayWeight, bnTargetPerCoinDay))
        return false;
    if (fDebug && !fPrintProofOfStake) {
        logModifier();
        LogPrintf("CheckStakeKernelHash() : pass modifier=0x%016x nTimeBlockFrom=%u nTxPrevOffset=%u "
                  "nTimeTxPrev=%u nPrevout=%u nTimeTx=%u hashProof=%s\n",
                  nStakeModifier, nTimeBlockFrom, nTxPrevOffset, txPrev.nTime, prevout.n, nTimeTx,
                  hashProofOfStake.ToString());
    }
    return true;
}

bool CheckProofOfStake(CTransaction& tx, unsigned int nBits, uint256& hashProofOfStake, uint256& targetProofOfStake)
{
    if (!tx.IsCoinStake())
        return error("CheckProofOfStake() : called on non-coinstake %s", tx.GetHash().ToString());

    // The kernel is the first input.
    const CTxIn& txin = tx.vin[0];
    CTxDB txdb("r");
    CTransaction txPrev;
    CTxIndex txindex;
    if (!txPrev.ReadFromDisk(txdb, txin.prevout, txindex))
        return tx.DoS(1, error("CheckProofOfStake() : INFO: read txPrev failed"));  // normal while catching up

    // The coin stake's first input must be signed for the kernel it spends.
    if (!VerifySignature(txPrev, tx, 0, 0, 0))
        return tx.DoS(100, error("CheckProofOfStake() : VerifySignature failed on coinstake %s", tx.GetHash().ToString()));

    CBlock block;
    if (!block.ReadFromDisk(txindex.pos.nFile, txindex.pos.nBlockPos, false))
        return fDebug ? error("CheckProofOfStake() : read block failed") : false;

    // The kernel must meet the target, with the modifier the chain gives it.
    if (!CheckStakeKernelHash(nBits, block, txindex.pos.nTxPos - txindex.pos.nBlockPos, txPrev, txin.prevout, tx.nTime,
                              hashProofOfStake, targetProofOfStake, fDebug))
        return tx.DoS(1, error("CheckProofOfStake() : INFO: check kernel failed on coinstake %s, hashProof=%s",
                               tx.GetHash().ToString(), hashProofOfStake.ToString()));

    return true;
}

bool CheckCoinStakeTimestamp(int64_t nTimeBlock, int64_t nTimeTx)
{
    return nTimeBlock == nTimeTx;
}

void InstallStakeEntropyBitsForTests(const std::vector<uint256>& table)
{
    assert(table.size() == STAKE_ENTROPY_TABLE_SIZE);
    stakeEntropyBits = table;
}

void RestoreStakeEntropyBitsForTests()
{
    stakeEntropyBits = BuiltInStakeEntropyBits();
}
