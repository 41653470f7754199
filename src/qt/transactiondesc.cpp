// The HTML description of a wallet transaction.
#include "qt/transactiondesc.h"

#include "qt/guiutil.h"
#include "qt/transactionrecord.h"
#include "qt/vexalonunits.h"

#include "chain/base58.h"
#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "chain/txdb.h"
#include "script/standard.h"
#include "util/log.h"
#include "util/sync.h"
#include "util/timedata.h"
#include "wallet/wallet.h"

#include <string>

namespace {

// As the table's Offline rows: received this long ago and asked for by nobody.
const int64_t OFFLINE_AFTER_SECONDS = 120;

// A missing note and an empty one both come back as an empty string, which the callers treat as no
// note. Using find also leaves the map unchanged.
std::string NoteOf(const CWalletTx& wtx, const std::string& strKey)
{
    const auto mi = wtx.mapValue.find(strKey);
    return mi != wtx.mapValue.end() ? mi->second : std::string();
}

// The address book's label of dest; empty when it has none. Requires cs_wallet.
std::string LabelOf(const CWallet* wallet, const CTxDestination& dest)
{
    // A lookup with the index operator would add an empty entry for every unknown address and is
    // not possible on a const wallet.
    const auto mi = wallet->mapAddressBook.find(dest);
    return mi != wallet->mapAddressBook.end() ? mi->second : std::string();
}

// The escaped label and a blank when dest has a label, then the address.
QString LabelledAddress(const CWallet* wallet, const CTxDestination& dest)
{
    QString strHTML;
    const std::string strLabel = LabelOf(wallet, dest);
    if (!strLabel.empty()) strHTML += GUIUtil::HtmlEscape(strLabel) + " ";
    strHTML += GUIUtil::HtmlEscape(CVexalonAddress(dest).ToString());
    return strHTML;
}

// "<b>label:</b> value<br>".
QString Item(const QString& label, const QString& value)
{
    // The value is inserted as it stands, so free text such as the "from" note has to be escaped
    // by the caller.
    return "<b>" + label + ":</b> " + value + "<br>";
}

} // namespace

QString TransactionDesc::FormatTxStatus(const CWalletTx& wtx)
{
    // The caller toHTML holds the lock for the whole document, so the height and the depth read
    // below belong to the same chain state.
    AssertLockHeld(cs_main);
    // The question is whether the transaction could enter the next block, hence the height plus
    // one.
    if (!IsFinalTx(wtx, nBestHeight + 1)) {
        // Below the threshold the lock time is a block height, otherwise a time in seconds. A lock
        // height of 105 at best height 100 reads as 5 more blocks.
        if (wtx.nLockTime < LOCKTIME_THRESHOLD)
            return tr("Open for %n more block(s)", "", static_cast<int>(wtx.nLockTime - nBestHeight));
        return tr("Open until %1").arg(GUIUtil::dateTimeStr(static_cast<qint64>(wtx.nLockTime)));
    }
    const int nDepth = wtx.GetDepthInMainChain();
    // A negative depth marks a conflict and must be handled first, or the texts below would show
    // it as a count.
    if (nDepth < 0) return tr("conflicted");
    // Tested before the confirmation count, so an old transaction that no peer requested shows as
    // "0/offline" rather than "0/unconfirmed". Exactly 120 seconds is not yet enough.
    if (GetAdjustedTime() - wtx.nTimeReceived > OFFLINE_AFTER_SECONDS && wtx.GetRequestCount() == 0)
        return tr("%1/offline").arg(nDepth);
    if (nDepth < TransactionRecord::RecommendedNumConfirmations) return tr("%1/unconfirmed").arg(nDepth);
    return tr("%1 confirmations").arg(nDepth);
}

QString TransactionDesc::OwnInputsAndOutputs(const CWallet* wallet, const CWalletTx& wtx, int unit)
{
    // Debits are negated to show as money leaving, credits stay positive. Inputs and outputs of
    // other parties are left out, so the items need not add up to the whole transaction.
    QString strHTML;
    for (const CTxIn& txin : wtx.vin)
        if (wallet->IsMine(txin))
            strHTML += Item(tr("Debit"), VexalonUnits::formatWithUnit(unit, -wallet->GetDebit(txin)));
    for (const CTxOut& txout : wtx.vout)
        if (wallet->IsMine(txout))
            strHTML += Item(tr("Credit"), VexalonUnits::formatWithUnit(unit, wallet->GetCredit(txout)));
    return strHTML;
}

QString TransactionDesc::toHTML(CWallet* wallet, const CWalletTx& wtx, const TransactionRecord& rec, int unit)
{
    QString strHTML;

    // Both locks are needed: FormatTxStatus asserts cs_main, and the address book lookups require
    // cs_wallet. Keeping them to the end also makes status, amounts and labels agree with each
    // other.
    LOCK2(cs_main, wallet->cs_wallet);
    strHTML.reserve(4000);
    strHTML += "<html><font face='verdana, arial, helvetica, sans-serif'>";

    const int64_t nTime = wtx.GetTxTime();
    const int64_t nCredit = wtx.GetCredit();
    const int64_t nDebit = wtx.GetDebit();
    // The sign of the net picks the wording further down: above 0 counts as received, otherwise as
    // sent or moved. Spending 100 and getting 30 back gives -70.
    const int64_t nNet = nCredit - nDebit;
    const bool fGenerated = wtx.IsCoinBase() || wtx.IsCoinStake();
    const std::string strFrom = NoteOf(wtx, "from");
    const std::string strTo = NoteOf(wtx, "to");

    // Status, and whether any peer has asked for it.
    strHTML += "<b>" + tr("Status") + ":</b> " + FormatTxStatus(wtx);
    // A negative count matches neither branch, so nothing about broadcasting is added.
    const int nRequests = wtx.GetRequestCount();
    if (nRequests == 0)
        strHTML += tr(", has not been successfully broadcast yet");
    else if (nRequests > 0)
        strHTML += tr(", broadcast through %n node(s)", "", nRequests);
    strHTML += "<br>";

    // A time of 0 means there is no date to show, and the value stays blank instead of naming the
    // epoch.
    strHTML += Item(tr("Date"), nTime ? GUIUtil::dateTimeStr(nTime) : QString());

    // Where the coins came from.
    if (fGenerated) {
        // The origin is taken from the first source that applies: generated coins, then the "from"
        // note, then the row's address for a net receipt. When none applies, no origin is printed.
        strHTML += Item(tr("Source"), tr("Generated"));
    } else if (!strFrom.empty()) {
        strHTML += Item(tr("From"), GUIUtil::HtmlEscape(strFrom));
    } else if (nNet > 0) {
        // Received at an address of ours: name it.
        const CVexalonAddress address(rec.address);
        // The address must have an entry in the book, though that entry's label may be empty; this
        // is why the label is tested again below. Without an entry neither From nor To appears
        // here.
        if (address.IsValid() && wallet->mapAddressBook.count(address.Get())) {
            const std::string strLabel = LabelOf(wallet, address.Get());
            strHTML += Item(tr("From"), tr("unknown"));
            strHTML += "<b>" + tr("To") + ":</b> " + GUIUtil::HtmlEscape(rec.address);
            if (!strLabel.empty())
                strHTML += " (" + tr("own address") + ", " + tr("label") + ": " + GUIUtil::HtmlEscape(strLabel) + ")";
            else
                strHTML += " (" + tr("own address") + ")";
            strHTML += "<br>";
        }
    }

    // The recipient the sender wrote down.
    if (!strTo.empty()) {
        strHTML += "<b>" + tr("To") + ":</b> ";
        // The note is parsed as an address only to look up its label; what gets printed is the
        // note's own text, escaped.
        const std::string strLabel = LabelOf(wallet, CVexalonAddress(strTo).Get());
        if (!strLabel.empty()) strHTML += GUIUtil::HtmlEscape(strLabel) + " ";
        strHTML += GUIUtil::HtmlEscape(strTo) + "<br>";
    }

    // The amounts.
    if (wtx.IsCoinBase() && nCredit == 0) {
        // Not mature yet: what it will pay, and when.
        int64_t nUnmatured = 0;
        // The transaction's total credit is 0 in this branch, so the wallet's share is summed
        // output by output.
        for (const CTxOut& txout : wtx.vout) nUnmatured += wallet->GetCredit(txout);
        strHTML += "<b>" + tr("Credit") + ":</b> ";
        // Blocks to maturity mean something only for a block in the main chain; a coin base
        // outside it pays nothing and is shown as not accepted.
        if (wtx.IsInMainChain())
            strHTML += VexalonUnits::formatWithUnit(unit, nUnmatured) + " (" +
                       tr("matures in %n more block(s)", "", wtx.GetBlocksToMaturity()) + ")";
        else
            strHTML += "(" + tr("not accepted") + ")";
        strHTML += "<br>";
    } else if (nNet > 0) {
        strHTML += Item(tr("Credit"), VexalonUnits::formatWithUnit(unit, nNet));
    } else {
        // Used only inside the branch below, where every input is the wallet's own.
        const bool fAllToMe = TransactionRecord::allToMe(wallet, wtx);
        if (TransactionRecord::allFromMe(wallet, wtx)) {
            // Each payment to somebody else, with its address unless the
            // sender's own note names the recipient already.
            for (const CTxOut& txout : wtx.vout) {
                // The wallet's own outputs, such as change, are no payment to somebody else. In a
                // payment to oneself all outputs are skipped here and the block after the loop
                // supplies the amounts.
                if (wallet->IsMine(txout)) continue;
                CTxDestination address;
                // An output whose script yields no address still gets its Debit item, just without
                // a To line.
                if (strTo.empty() && ExtractDestination(txout.scriptPubKey, address))
                    strHTML += "<b>" + tr("To") + ":</b> " + LabelledAddress(wallet, address) + "<br>";
                strHTML += Item(tr("Debit"), VexalonUnits::formatWithUnit(unit, -txout.nValue));
            }
            if (fAllToMe) {
                // To oneself: what moved, without the change.
                const int64_t nChange = wtx.GetChange();
                // With inputs of 100, own outputs of 99 and 59 of those being change, 40 moved:
                // the document shows a debit and a credit of 40.
                const int64_t nValue = nCredit - nChange;
                strHTML += Item(tr("Debit"), VexalonUnits::formatWithUnit(unit, -nValue));
                strHTML += Item(tr("Credit"), VexalonUnits::formatWithUnit(unit, nValue));
            }
            // Inputs minus outputs is the fee only because all inputs are the wallet's, so that
            // nDebit is the full input sum; the mixed branch therefore shows none. With 100 in and
            // 99 out the fee is 1, and a result of 0 or less prints no item.
            const int64_t nTxFee = nDebit - wtx.GetValueOut();
            if (nTxFee > 0) strHTML += Item(tr("Transaction fee"), VexalonUnits::formatWithUnit(unit, -nTxFee));
        } else {
            // Mixed: only the wallet's own inputs and outputs are known amounts.
            strHTML += OwnInputsAndOutputs(wallet, wtx, unit);
        }
    }

    // Printed whichever branch ran above. In the payment to oneself with 100 in and 99 back, it is
    // -1, which is just the fee.
    strHTML += Item(tr("Net amount"), VexalonUnits::formatWithUnit(unit, nNet, true));
    strHTML += Item(tr("Transaction ID"), TransactionRecord::formatSubTxId(wtx.GetHash(), rec.idx));

    const std::string strComment = NoteOf(wtx, "comment");
    if (!strComment.empty())
        strHTML += "<b>" + tr("Wallet comment") + ":</b><br>" + GUIUtil::HtmlEscape(strComment, true) + "<br>";
    // This comment is a field of the transaction object, whereas the wallet comment and the
    // message are notes in mapValue; both comments can appear together.
    if (!wtx.strTxComment.empty())
        strHTML += "<b>" + tr("Transaction comment") + ":</b><br>" + GUIUtil::HtmlEscape(wtx.strTxComment, true) +
                   "<br>";
    const std::string strMessage = NoteOf(wtx, "message");
    if (!strMessage.empty())
        strHTML += "<br><b>" + tr("Message") + ":</b><br>" + GUIUtil::HtmlEscape(strMessage, true) + "<br>";

    if (fGenerated)
        strHTML += "<br>" +
                   tr("Generated coins must mature 100 blocks before they can be spent. When you generated this "
                      "block, it was broadcast to the network to be added to the block chain. If it fails to get "
                      "into the chain, its state will change to \"not accepted\" and it won't be spendable. This "
                      "may occasionally happen if another node generates a block within a few seconds of yours.") +
                   "<br>";

    if (fDebug) {
        strHTML += "<hr><br>" + tr("Debug information") + "<br><br>";
        // The same items as in the mixed case, repeated for every transaction so the raw amounts
        // can be compared with the summary above.
        strHTML += OwnInputsAndOutputs(wallet, wtx, unit);

        strHTML += "<br><b>" + tr("Transaction") + ":</b><br>";
        strHTML += GUIUtil::HtmlEscape(wtx.ToString(), true);

        strHTML += "<br><b>" + tr("Inputs") + ":</b>";
        strHTML += "<ul>";
        CTxDB txdb("r");
        for (const CTxIn& txin : wtx.vin) {
            const COutPoint& prevout = txin.prevout;
            CTransaction prev;
            // An input whose previous transaction cannot be read is left out of the list. The
            // index is checked before it is used, and only after a successful read, since prev is
            // empty otherwise.
            if (!txdb.ReadDiskTx(prevout.hash, prev) || prevout.n >= prev.vout.size()) continue;
            const CTxOut& vout = prev.vout[prevout.n];
            strHTML += "<li>";
            CTxDestination address;
            // The address is optional: an output with a script of another kind is still listed
            // with its amount and ownership.
            if (ExtractDestination(vout.scriptPubKey, address)) strHTML += LabelledAddress(wallet, address);
            strHTML += " " + tr("Amount") + "=" + VexalonUnits::formatWithUnit(unit, vout.nValue);
            strHTML += " IsMine=" + (wallet->IsMine(vout) ? tr("true") : tr("false")) + "</li>";
        }
        strHTML += "</ul>";
    }

    strHTML += "</font></html>";
    return strHTML;
}
