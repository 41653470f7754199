// The wallet transaction: spent flags, cached amounts, trust and the split into
// what was sent and received.
#include "wallet/wallet.h"

#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "script/standard.h"
#include "util/log.h"

#include <map>
#include <set>
#include <stdexcept>
#include <vector>

void CWalletTx::Init(const CWallet* pwalletIn)
{
    pwallet = pwalletIn;
    vtxPrev.clear();
    mapValue.clear();
    vOrderForm.clear();
    fTimeReceivedIsTxTime = 0;
    nTimeReceived = 0;
    nTimeSmart = 0;
    fFromMe = false;
    strFromAccount.clear();
    vfSpent.clear();
    nOrderPos = -1;
    fDebitCached = false;
    fCreditCached = false;
    fAvailableCreditCached = false;
    fChangeCached = false;
    nDebitCached = 0;
    nCreditCached = 0;
    nAvailableCreditCached = 0;
    nChangeCached = 0;
    fTrustedCached = false;
    pindexTrustedTip = nullptr;
    hashTrustedBlock = 0;
    nTrustedIndex = -1;
    pKeptAt = nullptr;
    fKeptSettled = false;
    nKeptShare = 0;
}

void CWalletTx::NoteBalanceChange() const
{
    if (pwallet) pwallet->NoteBalanceChange(*this);
}

void CWalletTx::MarkSpent(unsigned int nOut)
{
    if (nOut >= vout.size()) throw std::runtime_error("CWalletTx::MarkSpent() : nOut out of range");
    vfSpent.resize(vout.size());
    if (!vfSpent[nOut]) {
        vfSpent[nOut] = 1;
        fAvailableCreditCached = false;
        NoteBalanceChange();
    }
}

void CWalletTx::MarkUnspent(unsigned int nOut)
{
    if (nOut >= vout.size()) throw std::runtime_error("CWalletTx::MarkUnspent() : nOut out of range");
    vfSpent.resize(vout.size());
    if (vfSpent[nOut]) {
        vfSpent[nOut] = 0;
        fAvailableCreditCached = false;
        NoteBalanceChange();
    }
}

bool CWalletTx::IsSpent(unsigned int nOut) const
{
    if (nOut >= vout.size()) throw std::runtime_error("CWalletTx::IsSpent() : nOut out of range");
    return nOut < vfSpent.size() && vfSpent[nOut];
}

bool CWalletTx::UpdateSpent(const std::vector<char>& vfNewSpent)
{
    bool fReturn = false;
    for (size_t i = 0; i < vfNewSpent.size() && i < vfSpent.size(); i++) {
        if (vfNewSpent[i] && !vfSpent[i]) {
            vfSpent[i] = 1;
            fReturn = true;
            fAvailableCreditCached = false;
        }
    }
    if (fReturn) NoteBalanceChange();
    return fReturn;
}

int64_t CWalletTx::GetDebit() const
{
    if (vin.empty()) return 0;
    if (fDebitCached) return nDebitCached;
    nDebitCached = pwallet->GetDebit(*this);
    fDebitCached = true;
    return nDebitCached;
}

namespace {

// A coinbase or coin stake that the wallet may not spend yet pays it nothing so far.
bool IsImmatureGenerated(const CWalletTx& wtx)
{
    return (wtx.IsCoinBase() || wtx.IsCoinStake()) && wtx.GetBlocksToMaturity() > 0;
}

} // namespace

int64_t CWalletTx::GetCredit(bool fUseCache) const
{
    // Tested on every call, before the cache: nothing resets it as the chain grows.
    if (IsImmatureGenerated(*this)) return 0;
    if (fUseCache && fCreditCached) return nCreditCached;
    nCreditCached = pwallet->GetCredit(*this);
    fCreditCached = true;
    return nCreditCached;
}

int64_t CWalletTx::GetAvailableCredit(bool fUseCache) const
{
    if (IsImmatureGenerated(*this)) return 0;
    if (fUseCache && fAvailableCreditCached) return nAvailableCreditCached;

    int64_t nCredit = 0;
    for (unsigned int i = 0; i < vout.size(); i++) {
        if (IsSpent(i)) continue;
        nCredit += pwallet->GetCredit(vout[i]);
        if (!MoneyRange(nCredit)) throw std::runtime_error("CWalletTx::GetAvailableCredit() : value out of range");
    }
    nAvailableCreditCached = nCredit;
    fAvailableCreditCached = true;
    return nCredit;
}

int64_t CWalletTx::GetChange() const
{
    if (fChangeCached) return nChangeCached;
    nChangeCached = pwallet->GetChange(*this);
    fChangeCached = true;
    return nChangeCached;
}

bool CWalletTx::IsTrusted() const
{
    // A confirmed transaction stays trusted while the main chain and its own
    // block stay: the balance of a large wallet is then a walk of cached
    // values. Finality by time is never cached, as the clock moves on alone.
    if (fTrustedCached && pindexTrustedTip == pindexBest && hashTrustedBlock == hashBlock && nTrustedIndex == nIndex)
        return true;
    if (!IsFinalTx(*this)) return false;
    const int nDepth = GetDepthInMainChain();
    if (nDepth >= 1) {
        if (nLockTime < LOCKTIME_THRESHOLD) {
            fTrustedCached = true;
            pindexTrustedTip = pindexBest;
            hashTrustedBlock = hashBlock;
            nTrustedIndex = nIndex;
        }
        return true;
    }
    if (nDepth < 0) return false;
    if (fConfChange || !IsFromMe()) return false;

    // An unconfirmed spend of our own is as good as its inputs: every
    // unconfirmed ancestor must be ours too, and carried along in vtxPrev so
    // that it reaches the network with it.
    // Each ancestor is judged once: a chain of payments that spend two
    // outputs of their parent reaches the first ancestors by a number of
    // paths that doubles with every link.
    std::map<uint256, const CMerkleTx*> mapPrev;
    std::set<const CMerkleTx*> setQueued;
    std::vector<const CMerkleTx*> vWorkQueue;
    vWorkQueue.reserve(vtxPrev.size() + 1);
    vWorkQueue.push_back(this);
    for (size_t i = 0; i < vWorkQueue.size(); i++) {
        const CMerkleTx* ptx = vWorkQueue[i];
        if (!IsFinalTx(*ptx)) return false;
        const int nPDepth = ptx->GetDepthInMainChain();
        if (nPDepth >= 1) continue;
        if (nPDepth < 0) return false;
        if (!pwallet->IsFromMe(*ptx)) return false;
        if (mapPrev.empty())
            for (const CMerkleTx& tx : vtxPrev) mapPrev[tx.GetHash()] = &tx;
        for (const CTxIn& txin : ptx->vin) {
            const auto mi = mapPrev.find(txin.prevout.hash);
            if (mi == mapPrev.end()) return false;
            if (setQueued.insert(mi->second).second) vWorkQueue.push_back(mi->second);
        }
    }
    return true;
}

int64_t CWalletTx::GetTxTime() const
{
    return nTimeSmart ? nTimeSmart : nTimeReceived;
}

void CWalletTx::GetAmounts(std::list<std::pair<CTxDestination, int64_t>>& listReceived,
                           std::list<std::pair<CTxDestination, int64_t>>& listSent, int64_t& nFee,
                           std::string& strSentAccount) const
{
    listReceived.clear();
    listSent.clear();
    nFee = 0;
    strSentAccount = strFromAccount;

    const int64_t nDebit = GetDebit();
    if (nDebit > 0) nFee = nDebit - GetValueOut();

    for (const CTxOut& txout : vout) {
        // The empty first output of a coin stake pays nobody.
        if (txout.scriptPubKey.empty()) continue;

        bool fIsMine;
        if (nDebit > 0) {
            // What we spend comes back to us as change; that is neither sent nor received.
            if (pwallet->IsChange(txout)) continue;
            fIsMine = pwallet->IsMine(txout);
        } else {
            if (!pwallet->IsMine(txout)) continue;
            fIsMine = true;
        }

        CTxDestination address;
        if (!ExtractDestination(txout.scriptPubKey, address)) {
            LogPrintf("CWalletTx::GetAmounts: Unknown transaction type found, txid %s\n", GetHash().ToString());
            address = CNoDestination();
        }
        if (nDebit > 0) listSent.push_back(std::make_pair(address, txout.nValue));
        if (fIsMine) listReceived.push_back(std::make_pair(address, txout.nValue));
    }
}

void CWalletTx::GetAccountAmounts(const std::string& strAccount, int64_t& nReceived, int64_t& nSent,
                                  int64_t& nFee) const
{
    nReceived = nSent = nFee = 0;

    int64_t allFee;
    std::string strSentAccount;
    std::list<std::pair<CTxDestination, int64_t>> listReceived;
    std::list<std::pair<CTxDestination, int64_t>> listSent;
    GetAmounts(listReceived, listSent, allFee, strSentAccount);

    if (strAccount == strSentAccount) {
        for (const auto& [address, nValue] : listSent) nSent += nValue;
        nFee = allFee;
    }
    LOCK(pwallet->cs_wallet);
    for (const auto& [address, nValue] : listReceived) {
        const auto mi = pwallet->mapAddressBook.find(address);
        if (mi != pwallet->mapAddressBook.end()) {
            if (mi->second == strAccount) nReceived += nValue;
        } else if (strAccount.empty()) {
            nReceived += nValue;
        }
    }
}
