// Next-target computation, proof-of-work check and block rewards.
#include "chain/targets.h"

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/transaction.h"
#include "util/log.h"
#include "util/money.h"

#include <algorithm>
#include <limits>

const CBigNum bnProofOfStakeLimit(~uint256() >> 24);

namespace {

// The cap of the stake rate in units per coin-year: 190 % a year up to the
// switch, 3.8 % after it.
int64_t RewardCoinYearLimit(unsigned int nTime)
{
    return nTime <= STAKE_SWITCH_TIME ? 1'900'000 : 38'000;
}

// a * b modulo 2^64, read back as a signed value: for every product that fits
// in 64 bits the product itself.
int64_t WrappingProduct(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

} // namespace

const CBlockIndex* GetLastBlockIndex(const CBlockIndex* pindex, bool fProofOfStake)
{
    while (pindex != nullptr && pindex->pprev != nullptr && pindex->IsProofOfStake() != fProofOfStake)
        pindex = pindex->pprev;
    return pindex;
}

unsigned int GetNextTargetRequired(const CBlockIndex* pindexLast, bool fProofOfStake)
{
    // The easiest target of the kind.
    const CBigNum& bnTargetLimit = fProofOfStake ? bnProofOfStakeLimit : Params().ProofOfWorkLimit();

    // The last two blocks of the kind; the first two after the genesis block get the limit.
    if (pindexLast == nullptr)
        return bnTargetLimit.GetCompact();
    const CBlockIndex* pindexPrev = GetLastBlockIndex(pindexLast, fProofOfStake);
    if (pindexPrev->pprev == nullptr)
        return bnTargetLimit.GetCompact();
    const CBlockIndex* pindexPrevPrev = GetLastBlockIndex(pindexPrev->pprev, fProofOfStake);
    if (pindexPrevPrev->pprev == nullptr)
        return bnTargetLimit.GetCompact();

    // Used as it is, also when negative.
    const int64_t nActualSpacing = pindexPrev->GetBlockTime() - pindexPrevPrev->GetBlockTime();

    // A proof-of-work block after a run of proof-of-stake blocks gets a longer spacing.
    const int64_t nTargetSpacing =
        fProofOfStake ? int64_t(nStakeTargetSpacing)
                      : std::min<int64_t>(nTargetSpacingWorkMax,
                                          int64_t(nStakeTargetSpacing) * (1 + pindexLast->nHeight - pindexPrev->nHeight));

    // The old target, moved towards the spacing actually seen.
    const int64_t nInterval = nTargetTimespan / nTargetSpacing;
    CBigNum bnNew;
    bnNew.SetCompact(pindexPrev->nBits);
    bnNew *= CBigNum((nInterval - 1) * nTargetSpacing + nActualSpacing + nActualSpacing);
    bnNew = bnNew / CBigNum((nInterval + 1) * nTargetSpacing);

    // Never easier than the limit.
    if (bnNew > bnTargetLimit)
        bnNew = bnTargetLimit;
    return bnNew.GetCompact();
}

bool CheckProofOfWork(const uint256& hash, unsigned int nBits)
{
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    if (bnTarget <= 0 || bnTarget > Params().ProofOfWorkLimit())
        return error("CheckProofOfWork() : nBits below minimum work");
    if (hash > bnTarget.GetUint256())
        return error("CheckProofOfWork() : hash doesn't match nBits");
    return true;
}

int64_t GetProofOfWorkReward(int64_t nFees)
{
    const int64_t nSubsidy = 50 * COIN;
    LogPrint("creation", "GetProofOfWorkReward() : create=%s nSubsidy=%d\n", FormatMoney(nSubsidy), nSubsidy);
    return nSubsidy + nFees;
}

int64_t GetProofOfStakeReward(int64_t nCoinAge, unsigned int nBits, unsigned int nTime)
{
    const int64_t nRewardCoinYearLimit = RewardCoinYearLimit(nTime);

    // The limit carries only the precision of a compact value.
    CBigNum bnTarget;
    bnTarget.SetCompact(nBits);
    CBigNum bnTargetLimit;
    bnTargetLimit.SetCompact(bnProofOfStakeLimit.GetCompact());

    // Bisect for the rate whose fourth power relates to the cap's as the
    // target to the limit, to a CENT.
    const CBigNum bnRewardCoinYearLimit(nRewardCoinYearLimit);
    const CBigNum bnLimitPow4Target =
        bnRewardCoinYearLimit * bnRewardCoinYearLimit * bnRewardCoinYearLimit * bnRewardCoinYearLimit * bnTarget;
    CBigNum bnLower(CENT);
    CBigNum bnUpper(nRewardCoinYearLimit);
    const CBigNum bnCent(CENT);
    const CBigNum bnTwo(2);
    while (bnLower + bnCent <= bnUpper) {
        const CBigNum bnMid = (bnLower + bnUpper) / bnTwo;
        if (bnMid * bnMid * bnMid * bnMid * bnTargetLimit > bnLimitPow4Target)
            bnUpper = bnMid;
        else
            bnLower = bnMid;
    }

    // The rate, at most the cap.
    int64_t nRewardCoinYear = static_cast<int64_t>(bnUpper.GetUint64());
    nRewardCoinYear = std::min(nRewardCoinYear, nRewardCoinYearLimit);

    // Before the switch the coin age is cut to whole coin-years first, after it
    // the division comes last. The products are formed modulo 2^64 so that an
    // absurd coin age wraps instead of overflowing; every reachable coin age
    // stays far below that.
    int64_t nSubsidy;
    if (nTime <= STAKE_SWITCH_TIME)
        nSubsidy = WrappingProduct(WrappingProduct(nCoinAge, 33) / (365 * 33 + 8), nRewardCoinYear);
    else
        nSubsidy = WrappingProduct(WrappingProduct(nCoinAge, 33), nRewardCoinYear) / (365 * 33 + 8);

    LogPrint("creation", "GetProofOfStakeReward(): create=%s nCoinAge=%d\n", FormatMoney(nSubsidy), nCoinAge);
    return nSubsidy;
}

uint64_t ExpectedStakeTime(uint64_t nWeight, uint64_t nNetworkWeight)
{
    if (nWeight == 0)
        return 0;
    // The spacing is a signed constant; widen it before the product.
    const unsigned __int128 nSpacing = static_cast<uint64_t>(static_cast<int64_t>(nStakeTargetSpacing));
    const unsigned __int128 nExpected = nSpacing * nNetworkWeight / nWeight;
    return static_cast<uint64_t>(std::min<unsigned __int128>(nExpected, std::numeric_limits<uint64_t>::max()));
}
