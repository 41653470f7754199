// Received amounts by address and by account, account balances, and the two
// accounting entries of a move, written in one database transaction.
#include "rpc/walletaccounts.h"

#include "chain/base58.h"
#include "chain/txcheck.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/walletcommon.h"
#include "script/standard.h"
#include "util/timedata.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <algorithm>
#include <climits>
#include <list>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// What one address or account received: the sum, and the lowest depth of
// the transactions counted (INT_MAX while none is).
struct ReceivedTally {
    int64_t nAmount = 0;
    int nConf = INT_MAX;
};

// INT_MAX is only the starting value that lets the first std::min take over, so it is turned into
// 0 here: an empty entry shows 0 confirmations, not 2147483647.
int ConfirmationsOf(const ReceivedTally& tally) { return tally.nConf == INT_MAX ? 0 : tally.nConf; }

// The body of listreceivedbyaddress (fByAccounts false) and
// listreceivedbyaccount: what the address-book entries received in
// transactions of at least minconf confirmations, coinbases and coin stakes
// left out.
Array ListReceived(const Array& params, bool fByAccounts) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    // A missing minconf means 1; with 0, transactions of depth 0 are counted too.
    const int nMinDepth = params.size() > 0 ? params[0].GetInt() : 1;
    const bool fIncludeEmpty = params.size() > 1 ? params[1].GetBool() : false;

    // The work takes two passes: the wallet's outputs are summed by destination first, then the
    // address book decides what is listed. An own address that is not in the book is tallied here
    // but never reported.
    std::map<CTxDestination, ReceivedTally> mapTally;
    for (const auto& [hash, wtx] : pwalletMain->mapWallet) {
        // A transaction that is not yet final is left out as well, whatever minconf is.
        if (wtx.IsCoinBase() || wtx.IsCoinStake() || !IsFinalTx(wtx))
            continue;
        const int nDepth = wtx.GetDepthInMainChain();
        if (nDepth < nMinDepth)
            continue;
        for (const CTxOut& txout : wtx.vout) {
            CTxDestination dest;
            // Skips outputs whose script yields no destination and outputs that pay somebody else.
            // Since the test is made per output, a transaction the wallet sent still counts for
            // the part that comes back to an own address.
            if (!ExtractDestination(txout.scriptPubKey, dest) || !IsMine(*pwalletMain, dest))
                continue;
            ReceivedTally& tally = mapTally[dest];
            tally.nAmount += txout.nValue;
            // The lowest depth belongs to the newest transaction: payments at depths 120 and 6
            // leave 6.
            tally.nConf = std::min(tally.nConf, nDepth);
        }
    }

    Array ret;
    std::map<std::string, ReceivedTally> mapAccountTally;
    // Ownership was tested in the first pass only, so with includeempty the book's entries for
    // other people's addresses are listed too, with amount 0.
    for (const auto& [dest, strAccount] : pwalletMain->mapAddressBook) {
        const auto it = mapTally.find(dest);
        if (it == mapTally.end() && !fIncludeEmpty)
            continue;
        const ReceivedTally tally = it != mapTally.end() ? it->second : ReceivedTally();
        if (fByAccounts) {
            // Several addresses may carry one label. Indexing creates a zero tally on first use,
            // and an address without payments adds 0 and INT_MAX, which changes neither field.
            // Addresses with 5 at depth 10 and 3 at depth 4 give the account 8 at depth 4.
            ReceivedTally& account = mapAccountTally[strAccount];
            account.nAmount += tally.nAmount;
            account.nConf = std::min(account.nConf, tally.nConf);
        } else {
            Object entry;
            entry.emplace_back("address", CVexalonAddress(dest).ToString());
            entry.emplace_back("account", strAccount);
            entry.emplace_back("amount", ValueFromAmount(tally.nAmount));
            entry.emplace_back("confirmations", ConfirmationsOf(tally));
            ret.emplace_back(std::move(entry));
        }
    }

    // Account rows are built only now because a sum is complete only after the last address; they
    // come out ordered by account name, as the map keeps them.
    if (fByAccounts) {
        for (const auto& [strAccount, tally] : mapAccountTally) {
            Object entry;
            entry.emplace_back("account", strAccount);
            entry.emplace_back("amount", ValueFromAmount(tally.nAmount));
            entry.emplace_back("confirmations", ConfirmationsOf(tally));
            ret.emplace_back(std::move(entry));
        }
    }
    return ret;
}

// The only received listing that works without the accounts switch: it shows the label of each
// address but does not call EnsureAccountsEnabled.
Value listreceivedbyaddress(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "listreceivedbyaddress [minconf=1] [includeempty=false]\n"
            "[minconf] is the minimum number of confirmations before payments are included.\n"
            "[includeempty] whether to include addresses that haven't received any payments.\n"
            "Returns an array of objects containing:\n"
            "  \"address\" : receiving address\n"
            "  \"account\" : the account of the receiving address\n"
            "  \"amount\" : total amount received by the address\n"
            "  \"confirmations\" : number of confirmations of the most recent transaction included");
    return ListReceived(params, false);
}

Value listreceivedbyaccount(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error(
            "listreceivedbyaccount [minconf=1] [includeempty=false]\n"
            "[minconf] is the minimum number of confirmations before payments are included.\n"
            "[includeempty] whether to include accounts that haven't received any payments.\n"
            "Returns an array of objects containing:\n"
            "  \"account\" : the account of the receiving addresses\n"
            "  \"amount\" : total amount received by addresses with this account\n"
            "  \"confirmations\" : number of confirmations of the most recent transaction included");
    // Comes after the help branch, so the usage text can be had even while accounts are disabled.
    EnsureAccountsEnabled();
    return ListReceived(params, true);
}

Value getreceivedbyaccount(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("getreceivedbyaccount <account> [minconf=1]\n"
                                 "Returns the total amount received by addresses with <account> in transactions "
                                 "with at least [minconf] confirmations.");
    EnsureAccountsEnabled();
    const int nMinDepth = params.size() > 1 ? params[1].GetInt() : 1;
    const std::string strAccount = AccountFromValue(params[0]);

    // The account's addresses are collected once, so each output below needs just a lookup. An
    // unknown account leaves the set empty and the answer is 0, not an error.
    std::set<CTxDestination> setAddress;
    for (const auto& [dest, strLabel] : pwalletMain->mapAddressBook)
        if (strLabel == strAccount) setAddress.insert(dest);

    int64_t nAmount = 0;
    for (const auto& [hash, wtx] : pwalletMain->mapWallet) {
        if (wtx.IsCoinBase() || wtx.IsCoinStake() || !IsFinalTx(wtx))
            continue;
        for (const CTxOut& txout : wtx.vout) {
            CTxDestination dest;
            // The depth is tested last and so worked out only for outputs that pay the account.
            // The filters are those of ListReceived, so both commands give the same sum for the
            // same minconf.
            if (ExtractDestination(txout.scriptPubKey, dest) && IsMine(*pwalletMain, dest) && setAddress.count(dest) &&
                wtx.GetDepthInMainChain() >= nMinDepth)
                nAmount += txout.nValue;
        }
    }
    return ValueFromAmount(nAmount);
}

// A balance is built from three sources: wallet transactions debit the sending account, credit the
// accounts of the receiving addresses, and the accounting entries written by moves are added at
// the end.
Value listaccounts(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("listaccounts [minconf=1]\n"
                                 "Returns Object that has account names as keys, account balances as values.");
    EnsureAccountsEnabled();
    const int nMinDepth = params.size() > 0 ? params[0].GetInt() : 1;

    // Every account that labels one of the wallet's own addresses appears,
    // even with nothing in it.
    std::map<std::string, int64_t> mapAccountBalances;
    // Must run before any amount is added, since it assigns 0; a label met twice is just set to 0
    // again. Labels of addresses that are not the wallet's get no row from this step.
    for (const auto& [dest, strLabel] : pwalletMain->mapAddressBook)
        if (IsMine(*pwalletMain, dest)) mapAccountBalances[strLabel] = 0;

    for (const auto& [hash, wtx] : pwalletMain->mapWallet) {
        const int nDepth = wtx.GetDepthInMainChain();
        // A transaction of negative depth neither credits nor debits; one of depth 0 goes on.
        if (nDepth < 0)
            continue;
        std::list<std::pair<CTxDestination, int64_t>> listReceived, listSent;
        int64_t nFee = 0;
        std::string strSentAccount;
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount);
        // Fees and sent amounts are charged whatever minconf is, while receipts must reach it.
        // With 10 received at depth 3 and 4 sent with a fee of 1 at depth 0, minconf 1 gives 5 and
        // minconf 6 gives -5.
        mapAccountBalances[strSentAccount] -= nFee;
        for (const auto& [dest, nValue] : listSent) mapAccountBalances[strSentAccount] -= nValue;
        // The second condition keeps out outputs that still have blocks to wait before they
        // mature.
        if (nDepth >= nMinDepth && wtx.GetBlocksToMaturity() == 0) {
            for (const auto& [dest, nValue] : listReceived) {
                const auto mi = pwalletMain->mapAddressBook.find(dest);
                // A receipt at an address missing from the address book goes to the account with
                // the empty name.
                mapAccountBalances[mi != pwalletMain->mapAddressBook.end() ? mi->second : std::string()] += nValue;
            }
        }
    }

    std::list<CAccountingEntry> acentries;
    // Here "*" asks for the entries of all accounts, and each is booked under its own strAccount.
    // A move adds one negative and one positive entry of the same size, so it shifts balances
    // without changing their total.
    CWalletDB(pwalletMain->strWalletFile).ListAccountCreditDebit("*", acentries);
    for (const CAccountingEntry& entry : acentries) mapAccountBalances[entry.strAccount] += entry.nCreditDebit;

    Object ret;
    for (const auto& [strAccount, nBalance] : mapAccountBalances)
        ret.emplace_back(strAccount, ValueFromAmount(nBalance));
    return ret;
}

// One side of a move: the entry at the next order position, written through
// walletdb. False when its order-counter record or the entry itself is not
// written.
bool WriteMoveEntry(CWalletDB& walletdb, const std::string& strAccount, int64_t nAmount, int64_t nTime,
                    const std::string& strOtherAccount, const std::string& strComment) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    CAccountingEntry entry;
    // Starts false, so the entry is written only once the order counter is reported as written.
    bool fOrderWritten = false;
    // The counter goes through the caller's walletdb so that it belongs to the same transaction as
    // the entry.
    entry.nOrderPos = pwalletMain->IncOrderPosNext(&walletdb, &fOrderWritten);
    entry.strAccount = strAccount;
    entry.nCreditDebit = nAmount;
    entry.nTime = nTime;
    entry.strOtherAccount = strOtherAccount;
    entry.strComment = strComment;
    return fOrderWritten && walletdb.WriteAccountingEntry(entry);
}

Value movecmd(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() < 3 || params.size() > 5)
        throw std::runtime_error("move <fromaccount> <toaccount> <amount> [minconf=1] [comment]\n"
                                 "Move from one account in your wallet to another.");
    EnsureAccountsEnabled();
    // All arguments are converted before the transaction begins, so a bad one throws with nothing
    // to undo. The two names are not compared: a move to the same account writes two entries that
    // cancel out.
    const std::string strFrom = AccountFromValue(params[0]);
    const std::string strTo = AccountFromValue(params[1]);
    const int64_t nAmount = AmountFromValue(params[2]);
    // Read for its type alone: a move tests no balance.
    if (params.size() > 3) (void)params[3].GetInt();
    const std::string strComment = params.size() > 4 ? params[4].GetStr() : std::string();

    CWalletDB walletdb(pwalletMain->strWalletFile);
    if (!walletdb.TxnBegin())
        throw JSONRPCError(RPC_DATABASE_ERROR, "database error");
    // Read once, so that both sides of the move carry the same time.
    const int64_t nNow = GetAdjustedTime();
    // Both entries and the order counter reach the file together or not at
    // all: a write that fails ends the transaction unwritten.
    if (!WriteMoveEntry(walletdb, strFrom, -nAmount, nNow, strTo, strComment) ||
        !WriteMoveEntry(walletdb, strTo, nAmount, nNow, strFrom, strComment)) {
        // Also takes back the first entry when only the second one failed.
        walletdb.TxnAbort();
        throw JSONRPCError(RPC_DATABASE_ERROR, "database error");
    }
    if (!walletdb.TxnCommit())
        throw JSONRPCError(RPC_DATABASE_ERROR, "database error");
    return true;
}

} // namespace

std::span<const CRPCCommand> WalletAccountRPCCommands()
{
    // Static, because the returned span only points at the rows. The handlers use pwalletMain
    // without a null test and take no locks themselves, which is why the rows ask for a wallet and
    // are not marked thread-safe.
    static const CRPCCommand vRows[] = {
        //  name                    handler                  okSafeMode threadSafe reqWallet
        {"getreceivedbyaccount", &getreceivedbyaccount, false, false, true},
        {"listreceivedbyaddress", &listreceivedbyaddress, false, false, true},
        {"listreceivedbyaccount", &listreceivedbyaccount, false, false, true},
        {"move", &movecmd, false, false, true},
        {"listaccounts", &listaccounts, false, false, true},
    };
    return vRows;
}
