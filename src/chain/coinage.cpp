// Minimum stake age, stake weight, coin age, block signing and the template time.
#include "chain/coinage.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/targets.h"
#include "chain/transaction.h"
#include "chain/txdb.h"
#include "script/key.h"
#include "util/bignum.h"
#include "util/log.h"
#include "util/timedata.h"

#include <algorithm>

namespace {

constexpr unsigned int STAKE_MIN_AGE_TESTNET = 2 * 60 * 60;
constexpr unsigned int STAKE_MIN_AGE = 30 * 24 * 60 * 60;
constexpr unsigned int STAKE_MIN_AGE_BEFORE_SWITCH = 365 * 24 * 60 * 60;

// How far a block time may lie before its predecessor's.
constexpr int64_t MAX_CLOCK_DRIFT = 2 * 60 * 60;

} // namespace

std::atomic<int64_t> nLastCoinStakeSearchInterval{0};

unsigned int GetStakeMinAge(int64_t nTime)
{
    if (Params().NetworkID() == CChainParams::TESTNET)
        return STAKE_MIN_AGE_TESTNET;
    return nTime > STAKE_SWITCH_TIME ? STAKE_MIN_AGE : STAKE_MIN_AGE_BEFORE_SWITCH;
}

int64_t GetWeight(int64_t nIntervalBeginning, int64_t nIntervalEnd)
{
    const int64_t nAge = std::min<int64_t>(nIntervalEnd - nIntervalBeginning, nStakeMaxAge);
    return nAge - GetStakeMinAge(nIntervalEnd);
}

bool CTransaction::GetCoinAge(CTxDB& txdb, uint64_t& nCoinAge) const
{
    CBigNum bnCentSecond = 0;  // value (in cents) times seconds held
    nCoinAge = 0;

    if (IsCoinBase())
        return true;

    // Value times time held, over the inputs old enough to count.
    for (const CTxIn& txin : vin) {
        // A spent transaction that is not indexed is not on the main chain
        // (yet): its input counts nothing.
        CTransaction txPrev;
        CTxIndex txindex;
        if (!txPrev.ReadFromDisk(txdb, txin.prevout, txindex))
            continue;
        if (nTime < txPrev.nTime)
            return false;

        CBlock block;
        if (!block.ReadFromDisk(txindex.pos.nFile, txindex.pos.nBlockPos, false))
            return false;
        // The minimum age counts from the block; the age itself from the spent transaction.
        if (static_cast<int64_t>(block.nTime) + GetStakeMinAge(nTime) > static_cast<int64_t>(nTime))
            continue;

        const int64_t nValueIn = txPrev.vout[txin.prevout.n].nValue;
        const uint32_t nTimeDiff = nTime - txPrev.nTime;
        bnCentSecond += CBigNum(nValueIn) * CBigNum(nTimeDiff) / CBigNum(CENT);
        LogPrint("coinage", "coin age nValueIn=%d nTimeDiff=%d bnCentSecond=%s\n", nValueIn, nTimeDiff,
                 bnCentSecond.ToString());
    }

    // Cent-seconds to whole coin-days.
    const CBigNum bnCoinDay = bnCentSecond * CBigNum(CENT) / CBigNum(COIN) / CBigNum(int64_t{24 * 60 * 60});
    LogPrint("coinage", "coin age bnCoinDay=%s\n", bnCoinDay.ToString());

    nCoinAge = bnCoinDay.GetUint64();
    return true;
}

bool CBlock::GetCoinAge(uint64_t& nCoinAge) const
{
    nCoinAge = 0;
    CTxDB txdb("r");
    for (const CTransaction& tx : vtx) {
        uint64_t nTxCoinAge = 0;
        if (!tx.GetCoinAge(txdb, nTxCoinAge))
            return false;
        nCoinAge += nTxCoinAge;
    }
    if (nCoinAge == 0)  // block coin age minimum 1 coin-day
        nCoinAge = 1;
    LogPrint("coinage", "block coin age total nCoinDays=%d\n", nCoinAge);
    return true;
}

bool CBlock::SignBlock(CStakeWallet& wallet, int64_t nFees)
{
    // Only a proof-of-stake template, whose coinbase output is empty, is
    // signed here. A template without a coinbase output is no template at all.
    if (vtx.empty() || vtx[0].vout.empty() || !vtx[0].vout[0].IsEmpty())
        return false;

    // A block that already holds a coin stake is left as it is.
    if (IsProofOfStake())
        return true;

    // The time up to which kernels have been searched. Only the staking
    // thread gets here.
    static int64_t nLastCoinStakeSearchTime = GetAdjustedTime();

    // A fresh coin stake carries the adjusted time: the search time.
    CKey key;
    CTransaction txCoinStake;
    const int64_t nSearchTime = txCoinStake.nTime;

    // Each second is searched once.
    if (nSearchTime <= nLastCoinStakeSearchTime)
        return false;

    // Look for a kernel among the seconds not searched yet.
    if (wallet.CreateCoinStake(wallet.GetStakeKeyStore(), nBits, nSearchTime - nLastCoinStakeSearchTime, nFees,
                               txCoinStake, key)) {
        // The wallet took and released cs_main; read the tip afresh, in one
        // view. Entries are never freed, so the pointer stays good afterwards.
        const CBlockIndex* pindexTip = nullptr;
        int64_t nMedianTimePast = 0;
        int64_t nTipTime = 0;
        {
            LOCK(cs_main);
            pindexTip = pindexBest;
            if (pindexTip != nullptr) {
                nMedianTimePast = pindexTip->GetMedianTimePast();
                nTipTime = pindexTip->GetBlockTime();
            }
        }
        const int64_t nEarliest = std::max(nMedianTimePast + 1, nTipTime - MAX_CLOCK_DRIFT);
        if (pindexTip != nullptr && static_cast<int64_t>(txCoinStake.nTime) >= nEarliest) {
            // The block takes the coin stake's time.
            nTime = txCoinStake.nTime;
            vtx[0].nTime = nTime;
            // Transactions later than the coin stake leave before the time is
            // settled: they would raise the block time past the coin stake's,
            // and block acceptance demands the two be equal.
            vtx.erase(std::remove_if(vtx.begin() + 1, vtx.end(),
                                     [this](const CTransaction& tx) { return tx.nTime > nTime; }),
                      vtx.end());
            // The block time: past the median of the last blocks, not before
            // any of its transactions, within the drift of the tip.
            nTime = static_cast<uint32_t>(std::max(nMedianTimePast + 1, GetMaxTransactionTime()));
            nTime = static_cast<uint32_t>(std::max(static_cast<int64_t>(nTime), nTipTime - MAX_CLOCK_DRIFT));
            // The coin stake is the second transaction.
            vtx.insert(vtx.begin() + 1, txCoinStake);
            hashMerkleRoot = BuildMerkleTree();
            // Signed with the key of the coin stake's output.
            return key.Sign(GetHash(), vchBlockSig);
        }
    }

    // Nothing found in these seconds: next time search only the later ones.
    nLastCoinStakeSearchInterval = nSearchTime - nLastCoinStakeSearchTime;
    nLastCoinStakeSearchTime = nSearchTime;
    return false;
}

void CBlock::UpdateTime(const CBlockIndex* /*pindexPrev*/)
{
    nTime = static_cast<uint32_t>(std::max(static_cast<int64_t>(nTime), GetAdjustedTime()));
}
