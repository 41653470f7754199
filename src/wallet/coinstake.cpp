// The wallet's side of staking: the coins it may stake, its stake weight, and
// the signed coin stake that block signing asks for.
#include "wallet/wallet.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/kernel.h"
#include "chain/targets.h"
#include "chain/txdb.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/version.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <functional>
#include <set>
#include <utility>
#include <vector>

namespace {

// How far back from its time a coin stake may find its kernel, seconds.
constexpr int64_t MAX_STAKE_SEARCH_SECONDS = 60;

// A coin stake this large or larger is refused (bytes, network form).
constexpr unsigned int MAX_COINSTAKE_SIZE = 100'000;

std::function<void()> stakeSearchHook;

} // namespace

void SetStakeSearchHookForTests(std::function<void()> hook)
{
    stakeSearchHook = std::move(hook);
}

void CWallet::AvailableCoinsForStaking(std::vector<COutput>& vCoins, unsigned int nSpendTime) const
{
    vCoins.clear();
    const int64_t nMinimum = nMinimumInputValue;

    LOCK2(cs_main, cs_wallet);
    for (const auto& [hash, wtx] : mapWallet) {
        // The transaction's own time stands in for its block's here; the
        // kernel search tests the block's.
        if (nSpendTime < static_cast<uint32_t>(wtx.nTime + GetStakeMinAge(nSpendTime))) continue;
        if (wtx.GetBlocksToMaturity() > 0) continue;
        const int nDepth = wtx.GetDepthInMainChain();
        if (nDepth < 1) continue;

        for (unsigned int i = 0; i < wtx.vout.size(); i++) {
            if (!wtx.IsSpent(i) && IsMine(wtx.vout[i]) && wtx.vout[i].nValue >= nMinimum)
                vCoins.push_back(COutput(&wtx, static_cast<int>(i), nDepth));
        }
    }
}

bool CWallet::SelectCoinsForStaking(int64_t nTargetValue, unsigned int nSpendTime,
                                    std::set<std::pair<const CWalletTx*, unsigned int>>& setCoinsRet,
                                    int64_t& nValueRet) const
{
    LOCK2(cs_main, cs_wallet);
    std::vector<COutput> vCoins;
    AvailableCoinsForStaking(vCoins, nSpendTime);
    setCoinsRet.clear();
    nValueRet = 0;

    for (const COutput& output : vCoins) {
        if (nValueRet >= nTargetValue) break;
        const std::pair<const CWalletTx*, unsigned int> coin(output.tx, static_cast<unsigned int>(output.i));
        const int64_t n = output.tx->vout[output.i].nValue;
        if (n >= nTargetValue) {
            // One coin covers the whole target.
            setCoinsRet.insert(coin);
            nValueRet += n;
            break;
        }
        if (n < nTargetValue + CENT) {
            setCoinsRet.insert(coin);
            nValueRet += n;
        }
    }
    return true;
}

bool CWallet::GetStakeWeight(uint64_t& nWeight) const
{
    // Held throughout, so that the chosen coins stay what they point at.
    LOCK2(cs_main, cs_wallet);
    const int64_t nReserve = nReserveBalance;
    const int64_t nBalance = GetBalance();
    if (nBalance <= nReserve) return false;

    std::set<std::pair<const CWalletTx*, unsigned int>> setCoins;
    int64_t nValueIn = 0;
    if (!SelectCoinsForStaking(nBalance - nReserve, static_cast<unsigned int>(GetTime()), setCoins, nValueIn) ||
        setCoins.empty())
        return false;

    nWeight = 0;
    CTxDB txdb("r");
    for (const auto& [pcoin, i] : setCoins) {
        CTxIndex txindex;
        if (!txdb.ReadTxIndex(pcoin->GetHash(), txindex)) continue;

        // The age less the minimum age, then capped; not GetWeight, which caps
        // the age before it subtracts.
        const int64_t nNow = GetTime();
        const int64_t nTimeWeight =
            std::min<int64_t>(nNow - static_cast<int64_t>(pcoin->nTime) - GetStakeMinAge(nNow), nStakeMaxAge);
        const CBigNum bnCoinDay = CBigNum(pcoin->vout[i].nValue) * CBigNum(nTimeWeight) / CBigNum(COIN) /
                                  CBigNum(int64_t{24 * 60 * 60});
        if (nTimeWeight > 0) nWeight += bnCoinDay.GetUint64();
    }
    return true;
}

bool CWallet::CreateCoinStake(const CKeyStore& keystore, unsigned int nBits, int64_t nSearchInterval,
                              int64_t /*nFees*/, CTransaction& txNew, CKey& key)
{
    const CBlockIndex* pindexAtEntry = nullptr;
    {
        LOCK(cs_main);
        pindexAtEntry = pindexBest;
    }

    txNew.vin.clear();
    txNew.vout.clear();
    // The empty first output marks a coin stake.
    txNew.vout.push_back(CTxOut(0, CScript()));

    const int64_t nReserve = nReserveBalance;
    const int64_t nBalance = GetBalance();
    if (nBalance <= nReserve) return false;

    std::set<std::pair<const CWalletTx*, unsigned int>> setCoins;
    int64_t nValueIn = 0;
    SelectCoinsForStaking(nBalance - nReserve, txNew.nTime, setCoins, nValueIn);
    if (setCoins.empty()) return false;

    // The kernel search. Each coin is searched under the locks, which other
    // threads get between coins; the coins stay in mapWallet meanwhile (a
    // wallet entry is never dropped while the node runs).
    int64_t nCredit = 0;
    const CWalletTx* pwtxKernel = nullptr;
    CTxDB txdb("r");
    for (const auto& [pcoin, n] : setCoins) {
        if (stakeSearchHook) stakeSearchHook();
        LOCK2(cs_main, cs_wallet);

        CTxIndex txindex;
        if (!txdb.ReadTxIndex(pcoin->GetHash(), txindex)) continue;
        CBlock header;
        if (!header.ReadFromDisk(txindex.pos.nFile, txindex.pos.nBlockPos, false)) continue;

        // Old enough by its block at the earliest second searched.
        if (static_cast<int64_t>(header.nTime) + GetStakeMinAge(header.nTime) >
            static_cast<int64_t>(static_cast<uint32_t>(txNew.nTime - MAX_STAKE_SEARCH_SECONDS)))
            continue;
        if (nSearchInterval <= 0) continue;
        const int64_t nLimit = std::min(nSearchInterval, MAX_STAKE_SEARCH_SECONDS);

        const COutPoint prevout(pcoin->GetHash(), n);
        const unsigned int nTxPrevOffset = txindex.pos.nTxPos - txindex.pos.nBlockPos;
        bool fKernel = false;
        unsigned int k = 0;
        for (; k < nLimit && pindexBest == pindexAtEntry; k++) {
            boost::this_thread::interruption_point();
            uint256 hashProofOfStake, targetProofOfStake;
            if (CheckStakeKernelHash(nBits, header, nTxPrevOffset, *pcoin, prevout, txNew.nTime - k,
                                     hashProofOfStake, targetProofOfStake)) {
                fKernel = true;
                break;
            }
        }
        if (!fKernel) continue;

        LogPrint("coinstake", "CreateCoinStake : kernel found\n");
        const CScript& scriptPubKeyKernel = pcoin->vout[n].scriptPubKey;
        txnouttype whichType;
        std::vector<std::vector<unsigned char>> vSolutions;
        if (!Solver(scriptPubKeyKernel, whichType, vSolutions)) {
            LogPrint("coinstake", "CreateCoinStake : failed to parse kernel\n");
            continue;
        }
        LogPrint("coinstake", "CreateCoinStake : parsed kernel type=%d\n", whichType);
        if (whichType != TX_PUBKEY && whichType != TX_PUBKEYHASH) {
            LogPrint("coinstake", "CreateCoinStake : no support for kernel type=%d\n", whichType);
            continue;
        }

        // The block is signed with the key of the stake outputs, which
        // therefore pay to the public key itself.
        CScript scriptStake;
        if (whichType == TX_PUBKEYHASH) {
            if (!keystore.GetKey(CKeyID(uint160(vSolutions[0])), key)) {
                LogPrint("coinstake", "CreateCoinStake : failed to get key for kernel type=%d\n", whichType);
                continue;
            }
            scriptStake << key.GetPubKey() << OP_CHECKSIG;
        } else {
            const CPubKey pubKeyKernel(vSolutions[0]);
            if (!keystore.GetKey(pubKeyKernel.GetID(), key)) {
                LogPrint("coinstake", "CreateCoinStake : failed to get key for kernel type=%d\n", whichType);
                continue;
            }
            if (key.GetPubKey() != pubKeyKernel) {
                LogPrint("coinstake", "CreateCoinStake : invalid key for kernel type=%d\n", whichType);
                continue;
            }
            scriptStake = scriptPubKeyKernel;
        }

        txNew.nTime -= k;
        txNew.vin.push_back(CTxIn(prevout));
        nCredit += pcoin->vout[n].nValue;
        txNew.vout.push_back(CTxOut(0, scriptStake));
        // Split the stake while it has not reached the age cap, which every
        // kernel meets: the weight never exceeds the cap less the minimum age.
        if (GetWeight(static_cast<int64_t>(header.nTime), static_cast<int64_t>(txNew.nTime)) < nStakeMaxAge)
            txNew.vout.push_back(CTxOut(0, scriptStake));
        LogPrint("coinstake", "CreateCoinStake : added kernel type=%d\n", whichType);
        pwtxKernel = pcoin;
        break;
    }

    if (nCredit == 0 || nCredit > nBalance - nReserve) return false;

    LOCK2(cs_main, cs_wallet);
    uint64_t nCoinAge = 0;
    if (!txNew.GetCoinAge(txdb, nCoinAge)) return error("CreateCoinStake : failed to calculate coin age");
    const int64_t nReward = GetProofOfStakeReward(static_cast<int64_t>(nCoinAge), nBits, txNew.nTime);
    if (nReward <= 0) return false;
    nCredit += nReward;

    // The first half rounded down to whole CENT, the rest to the second.
    if (txNew.vout.size() == 3) {
        txNew.vout[1].nValue = (nCredit / (2 * CENT)) * CENT;
        txNew.vout[2].nValue = nCredit - txNew.vout[1].nValue;
    } else {
        txNew.vout[1].nValue = nCredit;
    }

    if (!SignSignature(*this, *pwtxKernel, txNew, 0, HASHTYPE_ALL))
        return error("CreateCoinStake : failed to sign coinstake");

    if (::GetSerializeSize(txNew, SER_NETWORK, PROTOCOL_VERSION) >= MAX_COINSTAKE_SIZE)
        return error("CreateCoinStake : exceeded coinstake size limit");
    return true;
}
