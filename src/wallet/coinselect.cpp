// Coin selection: which of the wallet's spendable outputs pay for a new
// transaction, by the classic randomised subset search or by the selector that
// spends as little coin age as it can.
#include "wallet/wallet.h"

#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/money.h"
#include "util/random.h"
#include "util/sync.h"
#include "wallet/coincontrol.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <new>
#include <set>
#include <utility>
#include <vector>

namespace {

typedef std::pair<const CWalletTx*, unsigned int> Coin;
typedef std::set<Coin> CoinSet;

// A candidate of the classic selector: its value and the coin.
typedef std::pair<int64_t, Coin> ValuedCoin;

// Scale constant of the coin-age selector: the knapsack's capacity is about
// this many units, whatever the amounts.
constexpr int64_t COIN_AGE_SCALE = 25;

// The confirmations a coin needs: its own spends are trusted sooner.
int RequiredConfirmations(const CWalletTx& wtx, int nConfMine, int nConfTheirs)
{
    return wtx.IsFromMe() ? nConfMine : nConfTheirs;
}

// One pass of ApproximateBestSubset's walk over the entries: with fDraw, an
// entry is added when the fast generator's next low bit is 1 (one step per
// entry), else when it is not in yet. An added entry that makes nTotal reach
// nTargetValue is taken out again; when its excess over the target is below
// nBestExcess, that is the new best. Returns where the pass's last new best
// was found (nCount when none); fReached tells whether anything reached.
//
// This is the hot loop of coin selection, so it keeps its state in locals
// and has no branch on the draw or on reaching: an entry that is not added
// gets a negative excess, which never counts as reaching, and only a new
// best, which is rare, branches.
template <bool fDraw>
size_t SubsetPass(const int64_t* pnValue, char* pfIncluded, size_t nCount, int64_t nTargetValue, int64_t& nTotalInOut,
                  int64_t& nBestExcessInOut, bool& fReached, uint32_t& nRandZInOut, uint32_t& nRandWInOut)
{
    uint32_t nRandZ = nRandZInOut, nRandW = nRandWInOut;
    int64_t nTotal = nTotalInOut, nBestExcess = nBestExcessInOut;
    size_t nBestAt = nCount;
    bool fAnyReached = false;
    for (size_t i = 0; i < nCount; i++) {
        const bool fAdd = fDraw ? (InsecureRandStep(nRandZ, nRandW) & 1) != 0 : pfIncluded[i] == 0;
        const int64_t nMask = -static_cast<int64_t>(fAdd);
        const int64_t nWith = nTotal + (pnValue[i] & nMask);
        const int64_t nExcess = (nWith - nTargetValue) | (~nMask & std::numeric_limits<int64_t>::min());
        if (static_cast<uint64_t>(nExcess) < static_cast<uint64_t>(nBestExcess)) {
            nBestExcess = nExcess;
            nBestAt = i;
        }
        const bool fReach = nExcess >= 0;
        fAnyReached |= fReach;
        nTotal = fReach ? nTotal : nWith;
        pfIncluded[i] |= static_cast<char>(fAdd & !fReach);
    }
    nRandZInOut = nRandZ;
    nRandWInOut = nRandW;
    nTotalInOut = nTotal;
    nBestExcessInOut = nBestExcess;
    fReached = fAnyReached;
    return nBestAt;
}

// Searches random subsets of vValue (sorted by value, largest first; their sum
// nTotalLower is at least nTargetValue) for the smallest sum that reaches
// nTargetValue: vfBest marks the entries of that sum, nBest. Without a better
// find, every entry and nTotalLower. Reseeds the fast generator, whose low
// bit decides each draw.
void ApproximateBestSubset(const std::vector<ValuedCoin>& vValue, int64_t nTotalLower, int64_t nTargetValue,
                           std::vector<char>& vfBest, int64_t& nBest)
{
    constexpr int ITERATIONS = 1000;
    const size_t nCount = vValue.size();
    std::vector<int64_t> vnValue(nCount);
    for (size_t i = 0; i < nCount; i++) vnValue[i] = vValue[i].first;

    vfBest.assign(nCount, true);
    int64_t nBestExcess = nTotalLower - nTargetValue;
    SeedInsecureRand();
    uint32_t nRandZ = insecureRandZ, nRandW = insecureRandW;

    // Each iteration adds a random subset in order and, when that never
    // reaches the target, then the other entries in order; each entry that
    // makes the total reach the target is recorded when it is the best yet
    // and taken out again, so the walk tries the next one. The flags of a
    // best are put together after its pass, from those the walk had when it
    // was found: before it as the pass left them, the entry itself, after it
    // as they were before the pass. Only the last best of a pass counts, and
    // only one pass per iteration can find one, since the second runs only
    // when the first never reached the target.
    std::vector<char> vfIncluded(nCount);
    std::vector<char> vfBeforePass(nCount);
    for (int nRep = 0; nRep < ITERATIONS && nBestExcess != 0; nRep++) {
        std::fill(vfIncluded.begin(), vfIncluded.end(), false);
        int64_t nTotal = 0;
        bool fReached = false;
        size_t nBestAt = SubsetPass<true>(vnValue.data(), vfIncluded.data(), nCount, nTargetValue, nTotal,
                                          nBestExcess, fReached, nRandZ, nRandW);
        const bool fSecondPass = !fReached;
        if (fSecondPass) {
            vfBeforePass = vfIncluded;
            nBestAt = SubsetPass<false>(vnValue.data(), vfIncluded.data(), nCount, nTargetValue, nTotal, nBestExcess,
                                        fReached, nRandZ, nRandW);
        }
        if (nBestAt == nCount) continue;
        std::copy(vfIncluded.begin(), vfIncluded.begin() + nBestAt, vfBest.begin());
        vfBest[nBestAt] = true;
        if (fSecondPass)
            std::copy(vfBeforePass.begin() + nBestAt + 1, vfBeforePass.end(), vfBest.begin() + nBestAt + 1);
        else
            std::fill(vfBest.begin() + nBestAt + 1, vfBest.end(), false);
    }
    insecureRandZ = nRandZ;
    insecureRandW = nRandW;
    nBest = nTargetValue + nBestExcess;
}

// Euclid's algorithm; GCD(a, 0) is a.
int64_t GCD(int64_t a, int64_t b)
{
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The coin age a coin spends, in value-days: its value times its age, the
// age capped at nStakeMaxAge unless it is negative (a time stamp ahead of the
// clock), and the magnitude taken. The product needs more than 64 bits; it
// fits in 128.
uint64_t CoinAgeCost(int64_t nValue, uint32_t nTime)
{
    int64_t nAge = GetTime() - static_cast<int64_t>(nTime);
    if (nAge >= 0) nAge = std::min<int64_t>(nAge, nStakeMaxAge);
    const __int128 nCost = static_cast<__int128>(nValue) * nAge / 86'400;
    return static_cast<uint64_t>(nCost < 0 ? -nCost : nCost);
}

// A candidate of the coin-age selector.
struct AgedCoin {
    int64_t nValue;
    uint64_t nCost;
    Coin coin;
};

// One item of the knapsack: a candidate alone, or a bundle of consecutive
// small candidates [nBegin, nEnd), with their summed value and cost.
struct KnapsackItem {
    int64_t nValue;
    uint64_t nCost;
    int64_t nWeight;
    size_t nBegin;
    size_t nEnd;
    bool fBundle;
};

// (excess x count) / 25, the excess's share of the scale. The product is taken
// wide so that no wallet size can overflow it.
int64_t ScaledExcess(int64_t nExcess, size_t nCount)
{
    const __int128 nScaled = static_cast<__int128>(nExcess) * static_cast<__int128>(nCount) / COIN_AGE_SCALE;
    return nScaled > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                         : static_cast<int64_t>(nScaled);
}

// n / d rounded up, for n at least 0 and d above 0.
int64_t DivideRoundingUp(int64_t n, int64_t d)
{
    return n / d + (n % d != 0 ? 1 : 0);
}

} // namespace

bool CWallet::SelectCoins(int64_t nTargetValue, unsigned int nSpendTime, CoinSet& setCoinsRet, int64_t& nValueRet,
                          const CCoinControl* coinControl) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(cs_wallet);
    setCoinsRet.clear();
    nValueRet = 0;

    std::vector<COutput> vCoins;
    AvailableCoins(vCoins, true, coinControl);

    // The user's choice is taken whole: the list holds only what was selected.
    if (coinControl && coinControl->HasSelected()) {
        for (const COutput& out : vCoins) {
            setCoinsRet.insert(Coin(out.tx, static_cast<unsigned int>(out.i)));
            nValueRet += out.tx->vout[out.i].nValue;
        }
        return nValueRet >= nTargetValue;
    }

    const auto selector = fMinimizeCoinAge ? &CWallet::SelectCoinsMinConfByCoinAge : &CWallet::SelectCoinsMinConf;
    // Confirmed coins first; then others' coins of one confirmation; then the
    // wallet's own unconfirmed change.
    static constexpr std::pair<int, int> CONFIRMATION_TRIES[] = {{1, 6}, {1, 1}, {0, 1}};
    for (const auto& [nConfMine, nConfTheirs] : CONFIRMATION_TRIES)
        if ((this->*selector)(nTargetValue, nSpendTime, nConfMine, nConfTheirs, vCoins, setCoinsRet, nValueRet))
            return true;
    return false;
}

bool CWallet::SelectCoinsMinConf(int64_t nTargetValue, unsigned int nSpendTime, int nConfMine, int nConfTheirs,
                                 std::vector<COutput> vCoins, CoinSet& setCoinsRet, int64_t& nValueRet) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(cs_wallet);
    setCoinsRet.clear();
    nValueRet = 0;

    ValuedCoin coinLowestLarger(std::numeric_limits<int64_t>::max(), Coin(nullptr, 0));
    std::vector<ValuedCoin> vValue;
    int64_t nTotalLower = 0;

    for (size_t k = 1; k < vCoins.size(); k++) std::swap(vCoins[k], vCoins[GetRandInt(static_cast<int>(k + 1))]);

    for (const COutput& out : vCoins) {
        const CWalletTx* pcoin = out.tx;
        if (out.nDepth < RequiredConfirmations(*pcoin, nConfMine, nConfTheirs)) continue;
        if (pcoin->nTime > nSpendTime) continue;

        const int64_t n = pcoin->vout[out.i].nValue;
        const ValuedCoin coin(n, Coin(pcoin, static_cast<unsigned int>(out.i)));
        if (n == nTargetValue) {
            setCoinsRet.insert(coin.second);
            nValueRet = n;
            return true;
        } else if (n < nTargetValue + CENT) {
            vValue.push_back(coin);
            nTotalLower += n;
        } else if (n < coinLowestLarger.first) {
            coinLowestLarger = coin;
        }
    }

    if (nTotalLower == nTargetValue) {
        for (const ValuedCoin& coin : vValue) {
            setCoinsRet.insert(coin.second);
            nValueRet += coin.first;
        }
        return true;
    }

    if (nTotalLower < nTargetValue) {
        if (coinLowestLarger.second.first == nullptr) return false;
        setCoinsRet.insert(coinLowestLarger.second);
        nValueRet += coinLowestLarger.first;
        return true;
    }

    std::sort(vValue.begin(), vValue.end(),
              [](const ValuedCoin& a, const ValuedCoin& b) { return a.first > b.first; });
    std::vector<char> vfBest;
    int64_t nBest;
    ApproximateBestSubset(vValue, nTotalLower, nTargetValue, vfBest, nBest);
    // Short of an exact hit, a change output of at least CENT is worth aiming for.
    if (nBest != nTargetValue && nTotalLower >= nTargetValue + CENT)
        ApproximateBestSubset(vValue, nTotalLower, nTargetValue + CENT, vfBest, nBest);

    // A subset that leaves change below CENT, or one worth more than the
    // larger coin, loses to that coin.
    if (coinLowestLarger.second.first != nullptr &&
        ((nBest != nTargetValue && nBest < nTargetValue + CENT) || coinLowestLarger.first <= nBest)) {
        setCoinsRet.insert(coinLowestLarger.second);
        nValueRet += coinLowestLarger.first;
        return true;
    }

    LogPrint("selectcoins", "SelectCoins() best subset: ");
    for (size_t i = 0; i < vValue.size(); i++) {
        if (!vfBest[i]) continue;
        setCoinsRet.insert(vValue[i].second);
        nValueRet += vValue[i].first;
        LogPrint("selectcoins", "%s ", FormatMoney(vValue[i].first));
    }
    LogPrint("selectcoins", "total %s\n", FormatMoney(nBest));
    return true;
}

bool CWallet::SelectCoinsMinConfByCoinAge(int64_t nTargetValue, unsigned int nSpendTime, int nConfMine,
                                          int nConfTheirs, std::vector<COutput> vCoins, CoinSet& setCoinsRet,
                                          int64_t& nValueRet) const
{
    AssertLockHeld(cs_main);
    AssertLockHeld(cs_wallet);
    setCoinsRet.clear();
    nValueRet = 0;

    // Cheapest first; equal costs keep the order they came in.
    std::vector<std::pair<uint64_t, const COutput*>> vCosted;
    vCosted.reserve(vCoins.size());
    for (const COutput& out : vCoins)
        vCosted.emplace_back(CoinAgeCost(out.tx->vout[out.i].nValue, out.tx->nTime), &out);
    std::stable_sort(vCosted.begin(), vCosted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    AgedCoin coinLarger{0, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), Coin(nullptr, 0)};
    std::vector<AgedCoin> vCandidates;
    int64_t nTotalLower = 0;
    for (const auto& [nCost, pout] : vCosted) {
        const CWalletTx* pcoin = pout->tx;
        if (pout->nDepth < RequiredConfirmations(*pcoin, nConfMine, nConfTheirs)) continue;
        if (pcoin->nTime > nSpendTime) continue;

        const AgedCoin coin{pcoin->vout[pout->i].nValue, nCost, Coin(pcoin, static_cast<unsigned int>(pout->i))};
        if (coin.nValue >= nTargetValue + CENT) {
            if (coin.nCost < coinLarger.nCost) coinLarger = coin;
        } else {
            vCandidates.push_back(coin);
            nTotalLower += coin.nValue;
        }
    }

    if (nTotalLower < nTargetValue) {
        if (coinLarger.coin.first == nullptr) return false;
        setCoinsRet.insert(coinLarger.coin);
        nValueRet = coinLarger.nValue;
        return true;
    }
    // Nothing to pay with and nothing to pay: done, with nothing chosen.
    if (vCandidates.empty()) return true;

    const size_t nCandidates = vCandidates.size();
    int64_t nGCD = vCandidates[0].nValue;
    for (size_t k = 1; k < nCandidates; k++) nGCD = GCD(nGCD, vCandidates[k].nValue);
    nGCD = GCD(nGCD, nTargetValue);
    const int64_t denom = std::max(nGCD, ScaledExcess(nTotalLower - nTargetValue, nCandidates));
    if (fDebug) std::cerr << "nGCD " << nGCD << " denom " << denom << " k " << COIN_AGE_SCALE << std::endl;

    if (nTotalLower == nTargetValue) {
        for (const AgedCoin& coin : vCandidates) setCoinsRet.insert(coin.coin);
        nValueRet = nTotalLower;
        return true;
    }

    // The items. When the values share a divisor this large, each candidate
    // is one and the knapsack is exact. Otherwise candidates below the scale
    // are bundled in cost order, so that every item weighs at least one unit;
    // the small ones after the last full bundle are left over.
    const bool fPartitioned = denom != nGCD;
    std::vector<KnapsackItem> vItems;
    size_t nLeftoverBegin = nCandidates;
    if (!fPartitioned) {
        for (size_t k = 0; k < nCandidates; k++) {
            const AgedCoin& coin = vCandidates[k];
            vItems.push_back({coin.nValue, coin.nCost, coin.nValue / denom, k, k + 1, false});
        }
    } else {
        std::stable_partition(vCandidates.begin(), vCandidates.end(),
                              [denom](const AgedCoin& coin) { return coin.nValue >= denom; });
        size_t k = 0;
        for (; k < nCandidates && vCandidates[k].nValue >= denom; k++) {
            const AgedCoin& coin = vCandidates[k];
            vItems.push_back({coin.nValue, coin.nCost, coin.nValue / denom, k, k + 1, false});
        }
        size_t nBundleBegin = k;
        int64_t nBundleValue = 0;
        uint64_t nBundleCost = 0;
        for (; k < nCandidates; k++) {
            nBundleValue += vCandidates[k].nValue;
            nBundleCost += vCandidates[k].nCost;
            if (nBundleValue >= denom) {
                vItems.push_back({nBundleValue, nBundleCost, nBundleValue / denom, nBundleBegin, k + 1, true});
                nBundleBegin = k + 1;
                nBundleValue = 0;
                nBundleCost = 0;
            }
        }
        nLeftoverBegin = nBundleBegin;
    }

    uint64_t nPickedCost = 0;
    const auto take = [&](const KnapsackItem& item) {
        for (size_t k = item.nBegin; k < item.nEnd; k++) setCoinsRet.insert(vCandidates[k].coin);
        nValueRet += item.nValue;
        nPickedCost += item.nCost;
    };

    // When the target needs about every unit the items weigh, the first items
    // are certainly spent; they are taken before the knapsack, which then only
    // decides the rest.
    size_t nPrepicked = 0;
    if (fPartitioned && !vItems.empty()) {
        int64_t nWeightLeft = 0;
        for (const KnapsackItem& item : vItems) nWeightLeft += item.nWeight;
        if (nTargetValue / denom >= nWeightLeft) {
            do {
                const KnapsackItem& item = vItems[nPrepicked++];
                take(item);
                nWeightLeft -= item.nWeight;
                if (fDebug)
                    std::cerr << (item.fBundle ? "prepick bundle item " : "prepicking ") << FormatMoney(item.nValue)
                              << " normalized " << item.nWeight << " cost " << item.nCost << std::endl;
            } while (nPrepicked < vItems.size() && nWeightLeft <= (nTargetValue - nValueRet) / denom);
            if (nValueRet >= nTargetValue) {
                if (fDebug)
                    std::cerr << "Done without dynprog: requested " << FormatMoney(nTargetValue) << "\tnormalized "
                              << DivideRoundingUp(nTargetValue, denom) << "\tgot " << FormatMoney(nValueRet)
                              << "\tcost " << nPickedCost << std::endl;
                return true;
            }
        }
    }

    // The knapsack over the items left: V(i, j) is the most coin age that a
    // set of the first i items weighing at most j units can keep unspent, and
    // P(i, j) the column it came from (j itself when item i is spent). The
    // items spent must weigh at least the rest of the target in units, so at
    // most nCapacity - 1 units are kept.
    const int64_t nRest = nTargetValue - nValueRet;
    int64_t nWeightRest = 0;
    for (size_t k = nPrepicked; k < vItems.size(); k++) nWeightRest += vItems[k].nWeight;
    const int64_t nCapacity = nWeightRest - nRest / denom + (nRest % denom == 0 ? 1 : 0);
    const size_t nRows = vItems.size() - nPrepicked + 1;
    const size_t nColumns = static_cast<size_t>(std::max<int64_t>(nCapacity, 0));
    std::vector<uint64_t> V;
    std::vector<int32_t> P;
    try {
        V.assign(nRows * nColumns, 0);
        P.assign(nRows * nColumns, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (size_t i = 1; i < nRows; i++) {
        const KnapsackItem& item = vItems[nPrepicked + i - 1];
        const uint64_t* const vPrev = &V[(i - 1) * nColumns];
        uint64_t* const vRow = &V[i * nColumns];
        int32_t* const pRow = &P[i * nColumns];
        for (size_t j = 0; j < nColumns; j++) {
            const int64_t nColumn = static_cast<int64_t>(j);
            pRow[j] = static_cast<int32_t>(j);
            // On a tie the item is spent.
            if (item.nWeight <= nColumn && vPrev[j] < item.nCost + vPrev[j - item.nWeight]) {
                vRow[j] = item.nCost + vPrev[j - item.nWeight];
                pRow[j] = static_cast<int32_t>(j - item.nWeight);
            } else {
                vRow[j] = vPrev[j];
            }
        }
    }

    // Walked back from the last item: each one its row did not keep is spent.
    if (nColumns > 0) {
        size_t j = nColumns - 1;
        for (size_t i = nRows - 1; i >= 1; i--) {
            const size_t nItem = nPrepicked + i - 1;
            const KnapsackItem& item = vItems[nItem];
            const size_t nFrom = static_cast<size_t>(P[i * nColumns + j]);
            if (nFrom == j) {
                take(item);
                if (fDebug) {
                    if (item.fBundle)
                        std::cerr << "pick bundle item " << FormatMoney(item.nValue);
                    else
                        std::cerr << "pick " << nItem << " value " << FormatMoney(item.nValue);
                    std::cerr << " normalized " << item.nWeight << " cost " << item.nCost << std::endl;
                }
            }
            j = nFrom;
        }
    }

    // What the items leave missing comes from the leftover, cheapest first.
    if (fPartitioned)
        for (size_t k = nLeftoverBegin; k < nCandidates && nValueRet < nTargetValue; k++) {
            setCoinsRet.insert(vCandidates[k].coin);
            nValueRet += vCandidates[k].nValue;
        }

    if (fDebug) {
        std::cerr << "requested " << FormatMoney(nTargetValue) << "\tnormalized "
                  << DivideRoundingUp(nTargetValue, denom) << "\tgot " << FormatMoney(nValueRet) << "\tcost "
                  << nPickedCost << std::endl;
        std::cerr << "M " << nRows << "x" << nCapacity << "; vValue.size() = " << nCandidates << std::endl;
    }
    return true;
}
