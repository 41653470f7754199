// The wallet's balances, the fee rate it pays, payments to one address or to
// several, and the amount it keeps out of staking.
#include "rpc/walletsend.h"

#include "chain/base58.h"
#include "chain/transaction.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/walletcommon.h"
#include "wallet/wallet.h"

#include <list>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Computes balances, holds the fee and staking reserve settings, and creates payments. The send
// commands share one path: they convert the parameters, collect notes through ReadComments, check
// that the wallet is unlocked and then let the wallet build and commit the transaction. Those that
// name an account also compare its balance with the amount before sending. The CWalletTx made by
// the handler carries the notes in and gives the transaction hash that is returned. Conversion
// errors are thrown before the wallet is asked to send, so a bad parameter spends nothing.
int64_t GetAllAccountsBalance(int nMinDepth) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    int64_t nBalance = 0;
    for (const auto& [hash, wtx] : pwalletMain->mapWallet) {
        if (!wtx.IsTrusted())
            continue;
        std::list<std::pair<CTxDestination, int64_t>> listReceived, listSent;
        int64_t nFee = 0;
        std::string strSentAccount;
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount);
        // Receipts count only when deep enough and mature, while the deductions below ignore
        // nMinDepth. A trusted transaction at depth 0 that sends 30 with a fee of 1 lowers the
        // result by 31 even if six confirmations are asked for.
        if (wtx.GetDepthInMainChain() >= nMinDepth && wtx.GetBlocksToMaturity() == 0)
            for (const auto& [dest, nValue] : listReceived) nBalance += nValue;
        for (const auto& [dest, nValue] : listSent) nBalance -= nValue;
        // The fee is taken once per transaction, outside the loop over the outputs. A negative
        // nFee raises the balance.
        nBalance -= nFee;
    }
    return nBalance;
}

namespace {

Value getbalance(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("getbalance [account] [minconf=1]\n"
                                 "If [account] is not specified, returns the server's total available balance.\n"
                                 "If [account] is specified, returns the balance in the account.");

    // The wallet's own total is used here, whereas "*" adds up receipts and payments transaction
    // by transaction. The two are computed in different ways and need not agree.
    if (params.empty())
        return ValueFromAmount(pwalletMain->GetBalance());

    const int nMinDepth = params.size() > 1 ? params[1].GetInt() : 1;
    // The wildcard is handled before EnsureAccountsEnabled, so the total over all accounts is
    // available without that check. Only a named account has to pass it.
    if (params[0].GetStr() == "*")
        return ValueFromAmount(GetAllAccountsBalance(nMinDepth));

    EnsureAccountsEnabled();
    const std::string strAccount = AccountFromValue(params[0]);
    return ValueFromAmount(GetAccountBalance(strAccount, nMinDepth));
}

// The smallest fee rate settxfee takes, 0.001 coin.
constexpr int64_t MIN_SETTXFEE = 1'000;

Value settxfee(const Array& params, bool fHelp)
{
    static const char* const pszUsage = "settxfee <amount>\n"
                                        "<amount> is a real and is rounded to the nearest 0.01";
    if (fHelp || params.size() != 1)
        throw std::runtime_error(pszUsage);
    const int64_t nAmount = AmountFromValue(params[0]);
    // Too small an amount is answered with the usage text, just like a wrong number of parameters,
    // and leaves nTransactionFee as it was.
    if (nAmount < MIN_SETTXFEE)
        throw std::runtime_error(pszUsage);

    nTransactionFee = (nAmount / CENT) * CENT;
    return true;
}

Value reservebalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("reservebalance [<reserve> [amount]]\n"
                                 "<reserve> is true or false to turn balance reserve on or off.\n"
                                 "<amount> is a real and rounded to cent.\n"
                                 "Set reserve amount not participating in network protection.\n"
                                 "If no parameters provided current setting is printed.\n");

    // Without parameters nothing is changed and the current setting is reported. Turning the
    // reserve on needs an amount and turning it off forbids one, so a contradictory call fails
    // before anything is stored.
    if (!params.empty()) {
        if (params[0].GetBool()) {
            if (params.size() == 1)
                throw std::runtime_error("must provide amount to reserve balance.\n");
            // Integer division drops the part below one CENT, so the reserve is rounded down. An
            // amount smaller than that becomes 0, which the result reports as reserve off.
            nReserveBalance = (AmountFromValue(params[1]) / CENT) * CENT;
        } else {
            if (params.size() > 1)
                throw std::runtime_error("cannot specify amount to turn off reserve.\n");
            nReserveBalance = 0;
        }
    }

    // One read, so that both members describe the same value.
    const int64_t nReserve = nReserveBalance;
    Object result;
    result.emplace_back("reserve", nReserve > 0);
    result.emplace_back("amount", ValueFromAmount(nReserve));
    return result;
}

// A comment parameter: absent, null or "" count as not given; anything else
// must be a string.
bool CommentGiven(const Array& params, size_t nIndex, std::string& strRet)
{
    // The size test comes first, so the element is never read past the end of params. It also
    // makes npos as the index mean not given, since no array is that long.
    if (params.size() <= nIndex || params[nIndex].IsNull()) return false;
    strRet = params[nIndex].GetStr();
    return !strRet.empty();
}

// The notes and the transaction comment of a new payment, from the
// parameters at nComment, nTo and nTxComment (npos: none of that kind). The
// comment is cut to its first MAX_TX_COMMENT_LEN bytes when fCutTxComment.
void ReadComments(const Array& params, size_t nComment, size_t nTo, size_t nTxComment, bool fCutTxComment,
                  CWalletTx& wtx, std::string& strTxCommentRet)
{
    // One buffer serves all the parameters. That works because it is read only after CommentGiven
    // returned true and so has just filled it.
    std::string str;
    if (CommentGiven(params, nComment, str)) wtx.mapValue["comment"] = str;
    if (nTo != std::string::npos && CommentGiven(params, nTo, str)) wtx.mapValue["to"] = str;
    // When no transaction comment is given, strTxCommentRet is left alone, so the caller must pass
    // in a string that already holds its default.
    if (CommentGiven(params, nTxComment, str))
        strTxCommentRet = fCutTxComment ? str.substr(0, MAX_TX_COMMENT_LEN) : str;
}

Value sendtoaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 5)
        throw std::runtime_error("sendtoaddress <ZelvoAddress> <amount> [comment] [comment-to] [tx-comment]\n"
                                 "<amount> is a real and is rounded to the nearest 0.000001" +
                                 HelpRequiringPassphrase());

    const CVexalonAddress address = AddressFromValue(params[0]);
    const int64_t nAmount = AmountFromValue(params[1]);

    CWalletTx wtx;
    std::string strTxComment;
    // The indexes are the positions of comment, comment-to and tx-comment in this command's
    // parameters; sendfrom and sendmany pass their own.
    ReadComments(params, 2, 3, 4, true, wtx, strTxComment);

    // Only the locked state: the send itself refuses a wallet unlocked for staking.
    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED,
                           "Error: Please enter the wallet passphrase with walletpassphrase first.");

    // An empty string means success; any other text is the reason of the failure and is passed on
    // to the caller. The hash is read from wtx only after that test.
    const std::string strError = pwalletMain->SendMoneyToDestination(address.Get(), nAmount, wtx, false, strTxComment);
    if (!strError.empty())
        throw JSONRPCError(RPC_WALLET_ERROR, strError);
    return wtx.GetHash().GetHex();
}

Value sendfrom(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 3 || params.size() > 7)
        throw std::runtime_error(
            "sendfrom <fromaccount> <toZelvoaddress> <amount> [minconf=1] [comment] [comment-to]\n"
            "<amount> is a real and is rounded to the nearest 0.000001" +
            HelpRequiringPassphrase());

    const std::string strAccount = AccountFromValue(params[0]);
    const CVexalonAddress address = AddressFromValue(params[1]);
    const int64_t nAmount = AmountFromValue(params[2]);
    const int nMinDepth = params.size() > 3 ? params[3].GetInt() : 1;

    CWalletTx wtx;
    // The sending account is recorded in the transaction itself. SendMoneyToDestination gets no
    // separate account argument.
    wtx.strFromAccount = strAccount;
    std::string strTxComment;
    ReadComments(params, 4, 5, 6, true, wtx, strTxComment);

    EnsureWalletIsUnlocked();
    // The fee is not known yet, so only the amount is compared: an account holding 10 may ask to
    // send 10. Equality passes.
    if (nAmount > GetAccountBalance(strAccount, nMinDepth))
        throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Account has insufficient funds");

    const std::string strError = pwalletMain->SendMoneyToDestination(address.Get(), nAmount, wtx, false, strTxComment);
    if (!strError.empty())
        throw JSONRPCError(RPC_WALLET_ERROR, strError);
    return wtx.GetHash().GetHex();
}

Value sendmany(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 5)
        throw std::runtime_error("sendmany <fromaccount> {address:amount,...} [minconf=1] [comment]\n"
                                 "amounts are double-precision floating point numbers" +
                                 HelpRequiringPassphrase());

    const std::string strAccount = AccountFromValue(params[0]);
    const Object& sendTo = params[1].GetObj();
    const int nMinDepth = params.size() > 2 ? params[2].GetInt() : 1;

    CWalletTx wtx;
    wtx.strFromAccount = strAccount;
    std::string strTxComment;
    // The transaction's creation keeps the comment's first bytes itself.
    ReadComments(params, 3, std::string::npos, 4, false, wtx, strTxComment);

    // Duplicates are found by comparing decoded addresses, not the text of the names. The JSON
    // object is walked as a list of pairs, so a repeated name has to be caught here.
    std::set<CVexalonAddress> setAddress;
    std::vector<std::pair<CScript, int64_t>> vecSend;
    int64_t nTotalAmount = 0;
    for (const Pair& s : sendTo) {
        // The address is the member's name, a plain string and not a JSON value, so it is decoded
        // and checked here instead of by AddressFromValue.
        const CVexalonAddress address(s.name);
        if (!address.IsValid())
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelvo address: " + s.name);
        if (setAddress.count(address))
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + s.name);
        setAddress.insert(address);

        CScript scriptPubKey;
        scriptPubKey.SetDestination(address.Get());
        const int64_t nAmount = AmountFromValue(s.value);
        // Each amount is in the money range, so the sum cannot wrap before
        // this test stops it.
        nTotalAmount += nAmount;
        if (!MoneyRange(nTotalAmount))
            throw JSONRPCError(RPC_TYPE_ERROR, "Invalid amount");
        vecSend.emplace_back(scriptPubKey, nAmount);
    }

    EnsureWalletIsUnlocked();
    // The sum of all outputs is checked once, after the loop. Three payments of 4 need an account
    // balance of 12, even though each alone would fit into 10.
    if (nTotalAmount > GetAccountBalance(strAccount, nMinDepth))
        throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Account has insufficient funds");

    // The change key goes back to the pool on every road that does not commit.
    CReserveKey keyChange(pwalletMain);
    int64_t nFeeRequired = 0;
    if (!pwalletMain->CreateTransaction(vecSend, wtx, keyChange, nFeeRequired, strTxComment)) {
        // A failed creation is told apart by the fee it asked for. With a total of 95, a required
        // fee of 10 and a balance of 100, 105 exceeds the balance and the error is insufficient
        // funds; with a total of 50 the cause lies elsewhere and the general error is thrown.
        if (nTotalAmount + nFeeRequired > pwalletMain->GetBalance())
            throw JSONRPCError(RPC_WALLET_INSUFFICIENT_FUNDS, "Insufficient funds");
        throw JSONRPCError(RPC_WALLET_ERROR, "Transaction creation failed");
    }
    // Creation alone does not complete the payment. The same keyChange that was used to create the
    // transaction must be handed over here, and the hash is returned only if the commit succeeds.
    if (!pwalletMain->CommitTransaction(wtx, keyChange))
        throw JSONRPCError(RPC_WALLET_ERROR, "Transaction commit failed");
    return wtx.GetHash().GetHex();
}

} // namespace

std::span<const CRPCCommand> WalletSendRPCCommands()
{
    // Static, since the span refers to these rows. The flags stand in the order of the heading
    // below. Only reservebalance is marked threadSafe: its handler works on nReserveBalance alone
    // and does not touch pwalletMain, unlike the payment and balance handlers, which need the
    // wallet.
    static const CRPCCommand vRows[] = {
        //  name             handler           okSafeMode threadSafe reqWallet
        {"getbalance", &getbalance, false, false, true},
        {"settxfee", &settxfee, false, false, true},
        {"sendtoaddress", &sendtoaddress, false, false, true},
        {"sendfrom", &sendfrom, false, false, true},
        {"sendmany", &sendmany, false, false, true},
        {"reservebalance", &reservebalance, false, true, true},
    };
    return vRows;
}
