// Making and sending payments: building and signing a transaction with coin
// selection, change and fee, committing it to the wallet, the memory pool
// and the peers, and the one-payee road with its texts for the user.
#include "wallet/wallet.h"

#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "chain/txdb.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/format.h"
#include "util/log.h"
#include "util/money.h"
#include "util/random.h"
#include "util/version.h"
#include "wallet/coincontrol.h"

#include <algorithm>
#include <optional>
#include <set>
#include <variant>

bool CWallet::CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend, CWalletTx& wtxNew,
                                CReserveKey& reservekey, int64_t& nFeeRet, const std::string& strTxComment,
                                const CCoinControl* coinControl)
{
    // Every amount is checked, not only the running total: a negative one
    // behind a larger positive one would pass the sum, be refused by the pool
    // and leave the coins marked spent.
    int64_t nValue = 0;
    for (const auto& [scriptPubKey, nAmount] : vecSend) {
        if (!MoneyRange(nAmount)) return false;
        nValue += nAmount;
        if (!MoneyRange(nValue)) return false;
    }
    if (vecSend.empty()) return false;

    wtxNew.BindWallet(this);
    wtxNew.strTxComment = strTxComment.substr(0, MAX_TX_COMMENT_LEN);

    LOCK2(cs_main, cs_wallet);
    CTxDB txdb("r");
    nFeeRet = nTransactionFee;
    while (true) {
        wtxNew.vin.clear();
        wtxNew.vout.clear();
        wtxNew.fFromMe = true;

        const int64_t nTotalValue = nValue + nFeeRet;
        for (const auto& [scriptPubKey, nAmount] : vecSend) wtxNew.vout.push_back(CTxOut(nAmount, scriptPubKey));

        std::set<std::pair<const CWalletTx*, unsigned int>> setCoins;
        int64_t nValueIn = 0;
        if (!SelectCoins(nTotalValue, wtxNew.nTime, setCoins, nValueIn, coinControl)) return false;

        // Any change at all gets an output: there is no dust limit here.
        const int64_t nChange = nValueIn - nValue - nFeeRet;
        if (nChange > 0) {
            CScript scriptChange;
            if (coinControl && !std::holds_alternative<CNoDestination>(coinControl->destChange)) {
                scriptChange.SetDestination(coinControl->destChange);
            } else {
                CPubKey vchPubKey;
                if (!reservekey.GetReservedKey(vchPubKey)) {
                    LogPrintf("CreateTransaction() : no change key available\n");
                    return false;
                }
                scriptChange.SetDestination(vchPubKey.GetID());
            }
            // Before a random payee's output: never last, so the change does
            // not stand out by its place.
            const auto position = wtxNew.vout.begin() + GetRandInt(static_cast<int>(wtxNew.vout.size()));
            wtxNew.vout.insert(position, CTxOut(nChange, scriptChange));
        } else {
            reservekey.ReturnKey();
        }

        for (const auto& [pcoin, nOut] : setCoins) wtxNew.vin.push_back(CTxIn(pcoin->GetHash(), nOut));

        unsigned int nIn = 0;
        for (const auto& [pcoin, nOut] : setCoins)
            if (!SignSignature(*this, *pcoin, wtxNew, nIn++, HASHTYPE_ALL)) return false;

        const unsigned int nBytes =
            ::GetSerializeSize(static_cast<const CTransaction&>(wtxNew), SER_NETWORK, PROTOCOL_VERSION);
        if (nBytes >= MAX_STANDARD_TX_SIZE) return false;

        const int64_t nPayFee = nTransactionFee * (1 + static_cast<int64_t>(nBytes) / 1000);
        const int64_t nMinFee = GetMinFee(wtxNew, 1, GMF_SEND, nBytes);
        const int64_t nFeeNeeded = std::max(nPayFee, nMinFee);
        if (nFeeRet < nFeeNeeded) {
            // The guess was too low for the signed size: select anew for the
            // higher total.
            nFeeRet = nFeeNeeded;
            continue;
        }

        wtxNew.AddSupportingTransactions(txdb);
        wtxNew.fTimeReceivedIsTxTime = true;
        return true;
    }
}

bool CWallet::CreateTransaction(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxNew,
                                CReserveKey& reservekey, int64_t& nFeeRet, const std::string& strTxComment,
                                const CCoinControl* coinControl)
{
    const std::vector<std::pair<CScript, int64_t>> vecSend = {std::make_pair(scriptPubKey, nValue)};
    return CreateTransaction(vecSend, wtxNew, reservekey, nFeeRet, strTxComment, coinControl);
}

bool CWallet::CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey)
{
    LOCK2(cs_main, cs_wallet);
    LogPrintf("CommitTransaction:\n%s", wtxNew.ToString());

    const uint256 hash = wtxNew.GetHash();
    {
        // One handle open across the writes below keeps the file open
        // between them.
        std::optional<CWalletDB> walletdb;
        if (fFileBacked) walletdb.emplace(strWalletFile, "r");

        // The change key now belongs to a transaction: it leaves the pool.
        reservekey.KeepKey();

        // A payment the wallet could not record must not go out: its spends
        // would be forgotten at the next start.
        const bool fKnown = mapWallet.count(hash) != 0;
        if (!AddToWallet(wtxNew)) {
            LogPrintf("CommitTransaction() : Error: writing the transaction failed\n");
            if (!fKnown) {
                const auto mi = mapWallet.find(hash);
                if (mi != mapWallet.end()) {
                    setOrderedTx.erase(std::make_pair(mi->second.nOrderPos, hash));
                    mapWallet.erase(mi);
                    NoteBalanceChange();
                }
            }
            return false;
        }

        for (const CTxIn& txin : wtxNew.vin) {
            const auto mi = mapWallet.find(txin.prevout.hash);
            if (mi == mapWallet.end()) continue;  // every created input spends a wallet coin
            CWalletTx& coin = mi->second;
            coin.BindWallet(this);
            coin.MarkSpent(txin.prevout.n);
            coin.WriteToDisk();
            NotifyTransactionChanged(this, coin.GetHash(), CT_UPDATED);
        }
    }

    mapRequestCount[hash] = 0;

    if (!wtxNew.AcceptToMemoryPool(true)) {
        // Kept, with its coins spent: the resend may still get it out, and
        // "repairwallet" frees the coins if it never confirms.
        LogPrintf("CommitTransaction() : Error: Transaction not valid\n");
        return false;
    }
    wtxNew.RelayWalletTransaction();
    return true;
}

std::string CWallet::SendMoney(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxNew, bool fAskFee,
                               const std::string& strTxComment)
{
    // Returns its key on every road that does not commit.
    CReserveKey reservekey(this);
    int64_t nFeeRequired = 0;

    if (IsLocked()) {
        const std::string strError = _("Error: Wallet locked, unable to create transaction!");
        LogPrintf("SendMoney() : %s", strError);
        return strError;
    }
    if (fWalletUnlockStakingOnly) {
        const std::string strError = _("Error: Wallet unlocked for staking only, unable to create transaction.");
        LogPrintf("SendMoney() : %s", strError);
        return strError;
    }
    if (!CreateTransaction(scriptPubKey, nValue, wtxNew, reservekey, nFeeRequired, strTxComment)) {
        std::string strError;
        if (nValue + nFeeRequired > GetBalance())
            strError = strprintf(_("Error: This transaction requires a transaction fee of at least %s because of its "
                                   "amount, complexity, or use of recently received funds!"),
                                 FormatMoney(nFeeRequired));
        else
            strError = _("Error: Transaction creation failed!");
        LogPrintf("SendMoney() : %s\n", strError);
        return strError;
    }

    if (fAskFee && !uiInterface.ThreadSafeAskFee(nFeeRequired, _("Sending..."))) return "ABORTED";

    if (!CommitTransaction(wtxNew, reservekey))
        return _("Error: The transaction was rejected! This might happen if some of the coins in your wallet were "
                 "already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not "
                 "marked as spent here.");
    return "";
}

std::string CWallet::SendMoneyToDestination(const CTxDestination& address, int64_t nValue, CWalletTx& wtxNew,
                                            bool fAskFee, const std::string& strTxComment)
{
    if (nValue <= 0) return _("Invalid amount");
    if (nValue + nTransactionFee > GetBalance()) return _("Insufficient funds");

    CScript scriptPubKey;
    scriptPubKey.SetDestination(address);
    return SendMoney(scriptPubKey, nValue, wtxNew, fAskFee, strTxComment);
}
