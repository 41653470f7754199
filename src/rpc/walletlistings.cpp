// The wallet's history: listing entries of wallet transactions and moves,
// the most recent entries in pages, what came since a block, and one
// transaction in detail.
#include "rpc/walletlistings.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"
#include "rpc/walletcommon.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <stdexcept>
#include <utility>

// Turns wallet transactions and account moves into JSON entries and answers three history queries
// from them. ListTransactions splits one transaction into send and receipt entries and has
// WalletTxToJSON add the common members when the long form is wanted; AccountingEntryToJSON does
// the same job for moves. listtransactions walks both kinds newest first and cuts out a page,
// listsinceblock filters the whole wallet by depth, and gettransaction describes one transaction,
// looking beyond the wallet if needed. The handlers combine wallet and chain state, so cs_main and
// cs_wallet must be held for the whole call.
void WalletTxToJSON(const CWalletTx& wtx, Object& entry)
{
    const int nConfirms = wtx.GetDepthInMainChain();
    entry.emplace_back("confirmations", nConfirms);
    if (wtx.IsCoinBase() || wtx.IsCoinStake())
        entry.emplace_back("generated", true);
    // Only a transaction in a main-chain block has these members. The test also guards the at()
    // below, which throws if mapBlockIndex has no entry for the hash.
    if (nConfirms > 0) {
        entry.emplace_back("blockhash", wtx.hashBlock.GetHex());
        entry.emplace_back("blockindex", wtx.nIndex);
        entry.emplace_back("blocktime", static_cast<int64_t>(mapBlockIndex.at(wtx.hashBlock)->nTime));
    }
    entry.emplace_back("txid", wtx.GetHash().GetHex());
    entry.emplace_back("time", wtx.GetTxTime());
    entry.emplace_back("timereceived", static_cast<int64_t>(wtx.nTimeReceived));
    entry.emplace_back("tx-comment", wtx.strTxComment);
    // Notes become top-level members under their own keys. The "comment" and "to" notes that the
    // send commands store in mapValue come out here.
    for (const auto& [strKey, strValue] : wtx.mapValue) entry.emplace_back(strKey, strValue);
}

void ListTransactions(const CWalletTx& wtx, const std::string& strAccount, int nMinDepth, bool fLong, Array& ret) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    std::list<std::pair<CTxDestination, int64_t>> listReceived, listSent;
    int64_t nFee = 0;
    std::string strSentAccount;
    // Both lists may be filled, in which case the one transaction yields send entries as well as
    // receipts.
    wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount);
    const bool fAllAccounts = strAccount == "*";
    const bool fGenerated = wtx.IsCoinBase() || wtx.IsCoinStake();

    // A coin stake's outputs are its own coins coming back, not payments.
    if (!wtx.IsCoinStake() && (fAllAccounts || strAccount == strSentAccount)) {
        // The fee belongs to the transaction, yet it is repeated in each send entry. Outputs of 5
        // and 3 with a fee of 1 give amounts -5 and -3, both with fee -1, so adding up the fees of
        // the entries would count it twice.
        for (const auto& [dest, nValue] : listSent) {
            Object entry;
            entry.emplace_back("account", strSentAccount);
            MaybePushAddress(entry, dest);
            entry.emplace_back("category", "send");
            entry.emplace_back("amount", ValueFromAmount(-nValue));
            entry.emplace_back("fee", ValueFromAmount(-nFee));
            if (fLong) WalletTxToJSON(wtx, entry);
            ret.emplace_back(std::move(entry));
        }
    }

    // The send entries are in ret by now, so this return and the depth test below hold back only
    // receipts.
    if (listReceived.empty())
        return;
    const int nDepth = wtx.GetDepthInMainChain();
    if (nDepth < nMinDepth)
        return;
    for (const auto& [dest, nValue] : listReceived) {
        // A receipt is filed under the label of the receiving address, not under the sending
        // account, so different outputs of one transaction may belong to different accounts.
        const auto mi = pwalletMain->mapAddressBook.find(dest);
        const std::string strLabel = mi != pwalletMain->mapAddressBook.end() ? mi->second : std::string();
        if (!fAllAccounts && strLabel != strAccount)
            continue;

        const char* pszCategory = "receive";
        if (fGenerated) {
            // Depth is tested before maturity: generated coins at depth 0 or below are in no
            // main-chain block, whatever their remaining blocks to maturity.
            if (nDepth <= 0)
                pszCategory = "orphan";
            else if (wtx.GetBlocksToMaturity() > 0)
                pszCategory = "immature";
            else
                pszCategory = "generate";
        }
        Object entry;
        entry.emplace_back("account", strLabel);
        MaybePushAddress(entry, dest);
        entry.emplace_back("category", pszCategory);
        // A coin stake's fee is negative: minus it is what staking gained.
        entry.emplace_back("amount", ValueFromAmount(wtx.IsCoinStake() ? -nFee : nValue));
        if (fLong) WalletTxToJSON(wtx, entry);
        ret.emplace_back(std::move(entry));
        // The amount above is the gain of the whole stake, so a second entry would report it
        // again. The break comes after the label filter, so outputs of other accounts are passed
        // over without using up the single entry.
        if (wtx.IsCoinStake())
            break;
    }
}

void AccountingEntryToJSON(const CAccountingEntry& acentry, const std::string& strAccount, Array& ret)
{
    // Only the entry's own account is compared. A query for the account in strOtherAccount does
    // not show this entry.
    if (strAccount != "*" && strAccount != acentry.strAccount)
        return;
    Object entry;
    entry.emplace_back("account", acentry.strAccount);
    entry.emplace_back("category", "move");
    entry.emplace_back("time", acentry.nTime);
    entry.emplace_back("amount", ValueFromAmount(acentry.nCreditDebit));
    entry.emplace_back("otheraccount", acentry.strOtherAccount);
    entry.emplace_back("comment", acentry.strComment);
    ret.emplace_back(std::move(entry));
}

namespace {

Value listtransactions(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error("listtransactions [account] [count=10] [from=0]\n"
                                 "Returns up to [count] most recent transactions skipping the first [from] "
                                 "transactions for account [account].");

    // Without an account the listing covers all of them, since "*" matches every account in both
    // entry builders.
    const std::string strAccount = params.size() > 0 ? params[0].GetStr() : "*";
    const int nCount = params.size() > 1 ? params[1].GetInt() : 10;
    const int nFrom = params.size() > 2 ? params[2].GetInt() : 0;
    if (nCount < 0)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Negative count");
    if (nFrom < 0)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Negative from");
    // Both may be near the int limit: their sum, and every bound made from
    // it, is taken in 64 bits.
    const int64_t nWanted = static_cast<int64_t>(nCount) + nFrom;

    std::list<CAccountingEntry> acentries;
    pwalletMain->ListAccountingEntries(strAccount, acentries);

    // Newest first, stopping as soon as count + from entries are in.
    Array ret;
    pwalletMain->WalkOrderedNewestFirst(acentries, [&](const CWalletTx* pwtx, const CAccountingEntry* pacentry) {
        // Called on this thread, under the dispatch's locks.
        AssertLockHeld(cs_main);
        AssertLockHeld(pwalletMain->cs_wallet);
        // Each pointer is tested by itself, so a null one adds nothing. Depth 0 as the minimum
        // keeps memory pool receipts in the listing and leaves out those at depth -1.
        if (pwtx != nullptr)
            ListTransactions(*pwtx, strAccount, 0, true, ret);
        if (pacentry != nullptr)
            AccountingEntryToJSON(*pacentry, strAccount, ret);
        // Entries are counted, not transactions, and the test runs after a whole transaction has
        // been added. ret may therefore end up longer than nWanted, and the cut below has to trim
        // both ends.
        return static_cast<int64_t>(ret.size()) < nWanted;
    });

    // ret runs from the newest entry back: keep [from, from + count) of it,
    // then turn it oldest first.
    const int64_t nSize = static_cast<int64_t>(ret.size());
    // With count 10, from 5 and 17 entries collected, nStart is 5 and nEnd is 15. If only 3
    // entries exist, both become 3 and the result is empty. The tail is erased first, because
    // removing the front would shift the positions that nEnd refers to.
    const int64_t nStart = std::min<int64_t>(nFrom, nSize);
    const int64_t nEnd = std::min<int64_t>(nStart + nCount, nSize);
    ret.erase(ret.begin() + nEnd, ret.end());
    ret.erase(ret.begin(), ret.begin() + nStart);
    std::reverse(ret.begin(), ret.end());
    return ret;
}

Value listsinceblock(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp)
        throw std::runtime_error("listsinceblock [blockhash] [target-confirmations]\n"
                                 "Get all transactions in blocks since block [blockhash], or all transactions if "
                                 "omitted");

    CBlockIndex* pindex = nullptr;
    int nTarget = 1;
    if (params.size() > 0) {
        uint256 hashBlock;
        hashBlock.SetHex(params[0].GetStr());
        // The newest block of the hash's chain that the main chain shares;
        // the genesis block for a hash nobody knows.
        const auto mi = mapBlockIndex.find(hashBlock);
        pindex = mi != mapBlockIndex.end() ? CBlockLocator(mi->second).GetBlockIndex() : pindexGenesisBlock;
    }
    if (params.size() > 1) {
        nTarget = params[1].GetInt();
        if (nTarget < 1)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter");
    }

    // This is the depth of the given block itself. With the best height at 100 and the block at 90
    // it is 11, so the strict test below leaves out that block and starts with height 91 at depth
    // 10. Transactions in no main-chain block have a depth of 0 or less and pass too. The value -1
    // means no starting block and lets everything through.
    const int nDepth = pindex ? 1 + nBestHeight - pindex->nHeight : -1;
    Array transactions;
    // Entries come in the iteration order of mapWallet, not by time.
    for (const auto& [hash, wtx] : pwalletMain->mapWallet)
        if (nDepth == -1 || wtx.GetDepthInMainChain() < nDepth)
            ListTransactions(wtx, "*", 0, true, transactions);

    uint256 lastblock;
    // The target affects only "lastblock", the hash a caller can pass in next time, and not which
    // transactions are listed.
    if (nTarget == 1) {
        lastblock = hashBestChain;
    } else {
        // The block wanted is the one with nTarget confirmations: at best height 100 and target 6
        // it is height 95. A target larger than the chain walks past the first block to null, and
        // a default-constructed hash is returned.
        const int nTargetHeight = pindexBest->nHeight + 1 - nTarget;
        const CBlockIndex* pblockLast = pindexBest;
        while (pblockLast != nullptr && pblockLast->nHeight > nTargetHeight) pblockLast = pblockLast->pprev;
        lastblock = pblockLast ? pblockLast->GetBlockHash() : uint256();
    }

    Object ret;
    ret.emplace_back("transactions", std::move(transactions));
    ret.emplace_back("lastblock", lastblock.GetHex());
    return ret;
}

Value gettransaction(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("gettransaction <txid>\n"
                                 "Get detailed information about <txid>");

    uint256 hash;
    hash.SetHex(params[0].GetStr());

    Object entry;
    const auto mi = pwalletMain->mapWallet.find(hash);
    if (mi != pwalletMain->mapWallet.end()) {
        const CWalletTx& wtx = mi->second;
        TxToJSON(wtx, uint256(), entry);

        const int64_t nCredit = wtx.GetCredit();
        const int64_t nDebit = wtx.GetDebit();
        const int64_t nNet = nCredit - nDebit;
        // The fee is outputs minus inputs, so it is negative for a normal payment. Spending 100 to
        // pay 30 with 69 in change gives credit 69, debit 100, net -31 and fee -1; the amount is
        // then -31 - (-1) = -30, the payment without its fee. When the wallet spent nothing, the
        // fee is 0 and the amount is the credit.
        const int64_t nFee = nDebit > 0 ? wtx.GetValueOut() - nDebit : 0;
        entry.emplace_back("amount", ValueFromAmount(nNet - nFee));
        if (nDebit > 0)
            entry.emplace_back("fee", ValueFromAmount(nFee));
        WalletTxToJSON(wtx, entry);

        Array details;
        // The short form is enough here, because entry already holds the WalletTxToJSON members.
        // Depth 0 and "*" take in all accounts.
        ListTransactions(wtx, "*", 0, false, details);
        entry.emplace_back("details", std::move(details));
        return entry;
    }

    CTransaction tx;
    uint256 hashBlock;
    // The wallet does not know this hash, so the answer is built from the plain transaction and
    // has no amount, fee or details.
    if (!GetTransaction(hash, tx, hashBlock))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "No information available about transaction");
    TxToJSON(tx, uint256(), entry);
    // No containing block was reported, so there is nothing to count confirmations from.
    if (hashBlock == 0) {
        entry.emplace_back("confirmations", 0);
    } else {
        entry.emplace_back("blockhash", hashBlock.GetHex());
        const auto miBlock = mapBlockIndex.find(hashBlock);
        if (miBlock != mapBlockIndex.end() && miBlock->second != nullptr) {
            const CBlockIndex* pindex = miBlock->second;
            // A block off the main chain counts as 0 confirmations. If the index has no entry for
            // the block, the member is left out altogether.
            entry.emplace_back("confirmations", pindex->IsInMainChain() ? 1 + nBestHeight - pindex->nHeight : 0);
        }
    }
    return entry;
}

} // namespace

std::span<const CRPCCommand> WalletListingRPCCommands()
{
    // Static storage keeps the rows alive for the span handed out.
    static const CRPCCommand vRows[] = {
        //  name               handler            okSafeMode threadSafe reqWallet
        {"gettransaction", &gettransaction, false, false, true},
        {"listtransactions", &listtransactions, false, false, true},
        {"listsinceblock", &listsinceblock, false, false, true},
    };
    return vRows;
}
