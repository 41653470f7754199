// Cutting a wallet transaction into rows, and a row's status.
#include "qt/transactionrecord.h"

#include "chain/base58.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "script/standard.h"
#include "util/format.h"
#include "util/timedata.h"
#include "wallet/wallet.h"

#include <climits>

namespace {

// A transaction received this many seconds ago that no peer asked for has
// probably not left this node.
const int64_t OFFLINE_AFTER_SECONDS = 120;

std::string NoteOf(const CWalletTx& wtx, const std::string& strKey)
{
    const auto mi = wtx.mapValue.find(strKey);
    return mi != wtx.mapValue.end() ? mi->second : std::string();
}

} // namespace

bool TransactionRecord::showTransaction(const CWalletTx& wtx)
{
    // A coinbase off the main chain will never pay anything: its block lost.
    if (wtx.IsCoinBase() && !wtx.IsInMainChain()) return false;
    return true;
}

QList<TransactionRecord> TransactionRecord::decomposeTransaction(const CWallet* wallet, const CWalletTx& wtx)
{
    QList<TransactionRecord> parts;
    const int64_t nTime = wtx.GetTxTime();
    const int64_t nCredit = wtx.GetCredit(true);
    const int64_t nDebit = wtx.GetDebit();
    const int64_t nNet = nCredit - nDebit;
    const uint256 hash = wtx.GetHash();
    uint256 hashPrevStake = 0;

    if (nNet > 0 || wtx.IsCoinBase() || wtx.IsCoinStake()) {
        // What came in: one row per output of the wallet's.
        for (const CTxOut& txout : wtx.vout) {
            if (!IsMine(*wallet, txout.scriptPubKey)) continue;
            TransactionRecord sub(hash, nTime);
            sub.idx = static_cast<int>(parts.size());
            sub.credit = txout.nValue;
            CTxDestination address;
            if (ExtractDestination(txout.scriptPubKey, address) && IsMine(*wallet, address)) {
                sub.type = RecvWithAddress;
                sub.address = CVexalonAddress(address).ToString();
            } else {
                // Paid to a script without an address of ours: show what the
                // sender left with it, if anything.
                sub.type = RecvFromOther;
                sub.address = NoteOf(wtx, "from");
            }
            if (wtx.IsCoinBase()) sub.type = Generated;
            if (wtx.IsCoinStake()) {
                // A stake is one reward, however many outputs it pays back to.
                if (hashPrevStake == hash) continue;
                sub.type = Generated;
                sub.credit = nNet > 0 ? nNet : wtx.GetValueOut() - nDebit;
                hashPrevStake = hash;
            }
            parts.append(sub);
        }
        return parts;
    }

    const bool fAllFromMe = allFromMe(wallet, wtx);
    const bool fAllToMe = allToMe(wallet, wtx);

    if (fAllFromMe && fAllToMe) {
        // Coins moved within the wallet: only the fee leaves it.
        const int64_t nChange = wtx.GetChange();
        parts.append(TransactionRecord(hash, nTime, SendToSelf, "", -(nDebit - nChange), nCredit - nChange));
    } else if (fAllFromMe) {
        // A payment: one row per output to somebody else; the fee rides on
        // the first of them.
        int64_t nTxFee = nDebit - wtx.GetValueOut();
        for (const CTxOut& txout : wtx.vout) {
            TransactionRecord sub(hash, nTime);
            sub.idx = static_cast<int>(parts.size());
            if (IsMine(*wallet, txout.scriptPubKey)) continue;  // change
            CTxDestination address;
            if (ExtractDestination(txout.scriptPubKey, address)) {
                sub.type = SendToAddress;
                sub.address = CVexalonAddress(address).ToString();
            } else {
                sub.type = SendToOther;
                sub.address = NoteOf(wtx, "to");
            }
            int64_t nValue = txout.nValue;
            if (nTxFee > 0) {
                nValue += nTxFee;
                nTxFee = 0;
            }
            sub.debit = -nValue;
            parts.append(sub);
        }
    } else {
        // Inputs of others' too: what the wallet gains or loses can only be
        // shown as one net amount.
        parts.append(TransactionRecord(hash, nTime, Other, "", nNet, 0));
    }
    return parts;
}

bool TransactionRecord::allFromMe(const CWallet* wallet, const CTransaction& tx)
{
    for (const CTxIn& txin : tx.vin)
        if (!wallet->IsMine(txin)) return false;
    return true;
}

bool TransactionRecord::allToMe(const CWallet* wallet, const CTransaction& tx)
{
    for (const CTxOut& txout : tx.vout)
        if (!wallet->IsMine(txout)) return false;
    return true;
}

void TransactionRecord::updateStatus(const CWalletTx& wtx)
{
    AssertLockHeld(cs_main);

    const auto mi = mapBlockIndex.find(wtx.hashBlock);
    const int nHeight = mi != mapBlockIndex.end() ? mi->second->nHeight : INT_MAX;
    // Rows in no block sort after all others; a transaction's rows stay
    // together, in idx order.
    status.sortKey = strprintf("%010d-%01d-%010u-%03d", nHeight, wtx.IsCoinBase() ? 1 : 0, wtx.nTimeReceived, idx);
    status.countsForBalance = wtx.IsTrusted() && !(wtx.GetBlocksToMaturity() > 0);
    status.depth = wtx.GetDepthInMainChain();
    status.cur_num_blocks = nBestHeight;

    if (!IsFinalTx(wtx, nBestHeight + 1)) {
        if (wtx.nLockTime < LOCKTIME_THRESHOLD) {
            status.status = TransactionStatus::OpenUntilBlock;
            status.open_for = static_cast<qint64>(wtx.nLockTime) - nBestHeight;
        } else {
            status.status = TransactionStatus::OpenUntilDate;
            status.open_for = wtx.nLockTime;
        }
        return;
    }

    // Only an exact 0 counts: -1 means the wallet keeps no count for it.
    auto fUnrequested = [&] {
        return GetAdjustedTime() - wtx.nTimeReceived > OFFLINE_AFTER_SECONDS && wtx.GetRequestCount() == 0;
    };
    if (type == Generated) {
        const int nBlocksToMaturity = wtx.GetBlocksToMaturity();
        if (nBlocksToMaturity > 0) {
            status.status = TransactionStatus::Immature;
            if (wtx.IsInMainChain()) {
                status.matures_in = nBlocksToMaturity;
                if (fUnrequested()) status.status = TransactionStatus::MaturesWarning;
            } else {
                status.status = TransactionStatus::NotAccepted;
            }
        } else {
            status.status = TransactionStatus::Confirmed;
        }
        return;
    }

    if (status.depth < 0)
        status.status = TransactionStatus::Conflicted;
    else if (fUnrequested())
        status.status = TransactionStatus::Offline;
    else if (status.depth == 0)
        status.status = TransactionStatus::Unconfirmed;
    else if (status.depth < RecommendedNumConfirmations)
        status.status = TransactionStatus::Confirming;
    else
        status.status = TransactionStatus::Confirmed;
}

bool TransactionRecord::statusUpdateNeeded() const
{
    return status.cur_num_blocks != nBestHeight;
}

QString TransactionRecord::getTxID() const
{
    return formatSubTxId(hash, idx);
}

QString TransactionRecord::formatSubTxId(const uint256& hash, int vout)
{
    return QString::fromStdString(hash.GetHex() + strprintf("-%03d", vout));
}
