// The wallet's transactions as a table model, over a hash-ordered cache of
// their rows.
#include "qt/transactiontablemodel.h"

#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/transactiondesc.h"
#include "qt/transactionrecord.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/chainstate.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include <QColor>
#include <QDateTime>
#include <QDebug>
#include <QIcon>

#include <algorithm>

namespace {

// Alignment of each column's cells and title.
const int column_alignments[] = {
    Qt::AlignLeft | Qt::AlignVCenter,   // Status
    Qt::AlignLeft | Qt::AlignVCenter,   // Date
    Qt::AlignLeft | Qt::AlignVCenter,   // Type
    Qt::AlignLeft | Qt::AlignVCenter,   // ToAddress
    Qt::AlignRight | Qt::AlignVCenter,  // Amount
};

// Orders rows, and rows against hashes, by the transaction hash.
struct TxLessThan {
    bool operator()(const TransactionRecord& a, const TransactionRecord& b) const { return a.hash < b.hash; }
    // std::lower_bound asks whether a row comes before the hash, std::upper_bound whether the hash
    // comes before a row, so both mixed forms are needed.
    bool operator()(const TransactionRecord& a, const uint256& b) const { return a.hash < b; }
    bool operator()(const uint256& a, const TransactionRecord& b) const { return a < b.hash; }
};

const QColor COLOR_UNCONFIRMED(128, 128, 128);
const QColor COLOR_NEGATIVE(255, 0, 0);
const QColor COLOR_POSITIVE(0, 128, 0);
// Takes the place of COLOR_POSITIVE when the black theme is on.
const QColor COLOR_POSITIVE_DARK(0, 255, 0);
const QColor COLOR_BAREADDRESS(140, 140, 140);

} // namespace

// The model's cache: every shown row, ordered by hash; a transaction's rows
// are adjacent and in the order decomposeTransaction made them.
class TransactionTablePriv
{
public:
    TransactionTablePriv(CWallet* walletIn, TransactionTableModel* parentIn) : wallet(walletIn), parent(parentIn) {}

    CWallet* wallet;
    TransactionTableModel* parent;
    // updateWallet's binary searches depend on the hash order, so rows must go in at the place
    // they find. The pointers that cached and index return lead into this list and hold only until
    // rows are next inserted or erased.
    QList<TransactionRecord> cachedWallet;

    // Every row of every shown transaction; mapWallet's order is the hash order.
    void refreshWallet()
    {
        // Sends no row or reset signals to views. The constructor calls it before a view can be
        // attached; a call on a model in use would need them.
        qDebug() << "TransactionTablePriv::refreshWallet";
        cachedWallet.clear();
        // decomposeTransaction requires both locks. They are taken in the order cs_main,
        // cs_wallet, as in the other methods here; the opposite order in one place could deadlock.
        LOCK2(cs_main, wallet->cs_wallet);
        // The new rows carry no computed status yet: cur_num_blocks starts at -1, and index()
        // fills the status in when a row is first asked for.
        for (const auto& [hash, wtx] : wallet->mapWallet)
            if (TransactionRecord::showTransaction(wtx))
                cachedWallet.append(TransactionRecord::decomposeTransaction(wallet, wtx));
    }

    // Brings the rows of one transaction in line with the wallet.
    void updateWallet(const uint256& hash, int status)
    {
        qDebug().noquote() << "TransactionTablePriv::updateWallet : " + QString::fromStdString(hash.GetHex()) + " " +
                                  QString::number(status);
        // Held to the end of the method, so the wallet entry found below stays valid while rows
        // are made from it. Slots connected directly to the row signals run under both locks too.
        LOCK2(cs_main, wallet->cs_wallet);

        const auto mi = wallet->mapWallet.find(hash);
        const bool inWallet = mi != wallet->mapWallet.end();

        // The rows of this transaction: [lower, upper).
        const auto lower = std::lower_bound(cachedWallet.begin(), cachedWallet.end(), hash, TxLessThan());
        const auto upper = std::upper_bound(cachedWallet.begin(), cachedWallet.end(), hash, TxLessThan());
        // Row numbers serve the announcements to the views and, unlike iterators, outlive an
        // insertion. With hashes A, A, C in the list, A gives [0, 2); the absent B gives lower =
        // upper = 2, which is the place to insert it.
        const int lowerIndex = static_cast<int>(lower - cachedWallet.begin());
        const int upperIndex = static_cast<int>(upper - cachedWallet.begin());
        const bool inModel = lower != upper;
        // The order of the test matters: mi may be dereferenced only when the hash was found.
        const bool showTransaction = inWallet && TransactionRecord::showTransaction(mi->second);

        // An update may mean a transaction now shown or no longer shown (a
        // coinbase whose block left the main chain).
        int derivedStatus = status;
        // A coinbase whose block leaves the main chain becomes CT_DELETED here, and CT_NEW if the
        // block comes back. When the table already agrees with the wallet the status stays
        // CT_UPDATED, and the rows are not cut afresh.
        if (status == CT_UPDATED) {
            if (showTransaction && !inModel) derivedStatus = CT_NEW;
            if (!showTransaction && inModel) derivedStatus = CT_DELETED;
        }

        qDebug().noquote() << QString("   inWallet=%1 inModel=%2 Index=%3-%4 showTransaction=%5 derivedStatus=%6")
                                  .arg(static_cast<int>(inWallet))
                                  .arg(static_cast<int>(inModel))
                                  .arg(lowerIndex)
                                  .arg(upperIndex)
                                  .arg(static_cast<int>(showTransaction))
                                  .arg(derivedStatus);

        switch (derivedStatus) {
        case CT_NEW:
            // A second CT_NEW for the same hash must not insert again, or the table would hold the
            // transaction's rows twice.
            if (inModel) {
                qDebug() << "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but transaction is already in model";
                break;
            }
            if (!inWallet) {
                qDebug() << "TransactionTablePriv::updateWallet : Warning: Got CT_NEW, but transaction is not in wallet";
                break;
            }
            // A coinbase outside the main chain is passed over without a warning; a later
            // CT_UPDATED brings it in once its block is in the chain.
            if (showTransaction) {
                const QList<TransactionRecord> toInsert = TransactionRecord::decomposeTransaction(wallet, mi->second);
                // A transaction may yield no rows. The range below would then end before it
                // starts, for example 5 to 4, which is not valid for beginInsertRows.
                if (!toInsert.isEmpty()) {
                    // The last row is included in the range: three rows at lowerIndex 5 are
                    // announced as 5 to 7. The announcement must come before the list changes,
                    // because views and proxies adjust their persistent indexes in the begin and
                    // end steps.
                    parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex + toInsert.size() - 1);
                    int insert_idx = lowerIndex;
                    // Advancing the position with each row keeps the order decomposeTransaction
                    // gave, and so the idx order within the transaction.
                    for (const TransactionRecord& rec : toInsert) cachedWallet.insert(insert_idx++, rec);
                    parent->endInsertRows();
                }
            }
            break;
        // Works from the cache alone, so it does not matter whether the wallet still holds the
        // transaction.
        case CT_DELETED:
            if (!inModel) {
                qDebug() << "TransactionTablePriv::updateWallet : Warning: Got CT_DELETED, but transaction is not in model";
                break;
            }
            // upperIndex is one past the last row, while Qt wants the last row itself: [5, 8) is
            // announced as 5 to 7.
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            // The iterators found above are still good, since nothing on this path has changed the
            // list in between.
            cachedWallet.erase(lower, upper);
            parent->endRemoveRows();
            break;
        case CT_UPDATED:
            // The status refresh on the next read covers it.
            break;
        }
    }

    int size() const { return static_cast<int>(cachedWallet.size()); }

    // The row as it is; null outside the table.
    const TransactionRecord* cached(int idx) const
    {
        // QList does not handle a bad position itself, and an index kept from before a removal may
        // point past the end.
        if (idx < 0 || idx >= size()) return nullptr;
        return &cachedWallet[idx];
    }

    // The row, its status refreshed when the height moved and both locks are
    // free; null outside the table.
    TransactionRecord* index(int idx)
    {
        if (idx < 0 || idx >= size()) return nullptr;
        TransactionRecord* rec = &cachedWallet[idx];

        // A view must never wait for the core (a rescan may hold the locks for
        // minutes): when either is busy the row keeps its status until a
        // later read.
        TRY_LOCK(cs_main, lockMain);
        // statusUpdateNeeded reads nBestHeight, so it may be called only once cs_main is held; the
        // order of the two conditions ensures that.
        if (lockMain && rec->statusUpdateNeeded()) {
            // Tried only when a refresh is due, and after cs_main, in keeping with the lock order.
            // On failure cur_num_blocks keeps its old value, so the next read tries again.
            TRY_LOCK(wallet->cs_wallet, lockWallet);
            if (lockWallet) {
                const auto mi = wallet->mapWallet.find(rec->hash);
                // A transaction that has left the wallet keeps its last status until its rows are
                // removed.
                if (mi != wallet->mapWallet.end()) rec->updateStatus(mi->second);
            }
        }
        return rec;
    }

    // The transaction's description, or empty text when the wallet no longer holds it.
    QString describe(const TransactionRecord* rec, int unit)
    {
        // Waits for both locks, unlike index(), because toHTML works on the wallet's own entry.
        // Reading LongDescriptionRole can therefore block for as long as the core holds them, so
        // it does not belong in painting or filtering.
        LOCK2(cs_main, wallet->cs_wallet);
        const auto mi = wallet->mapWallet.find(rec->hash);
        if (mi == wallet->mapWallet.end()) return QString();
        return TransactionDesc::toHTML(wallet, mi->second, *rec, unit);
    }
};

TransactionTableModel::TransactionTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), wallet(walletIn), walletModel(parent), priv(new TransactionTablePriv(walletIn, this))
{
    // The titles follow the column order that column_alignments uses. The size of this list is
    // also the column count, so a new column needs an entry in both.
    columns << QString() << tr("Date") << tr("Type") << tr("Address") << tr("Amount");
    priv->refreshWallet();

    // Without a wallet model or its options there is no unit to follow, and displayUnit falls back
    // to ZVL.
    if (walletModel && walletModel->getOptionsModel())
        connect(walletModel->getOptionsModel(), &OptionsModel::displayUnitChanged, this,
                &TransactionTableModel::updateDisplayUnit);
}

TransactionTableModel::~TransactionTableModel()
{
    delete priv;
}

// hash is the transaction id in hex and status one of the CT_ values; updateWallet leaves the
// table alone for a value it does not know. The call waits for cs_main and cs_wallet.
void TransactionTableModel::updateTransaction(const QString& hash, int status)
{
    uint256 updated;
    updated.SetHex(hash.toStdString());
    priv->updateWallet(updated, status);
}

void TransactionTableModel::updateConfirmations()
{
    // An empty table has no cells to announce; the pair (0, -1) would be no
    // valid range.
    if (priv->size() == 0) return;
    // Making the two end indexes refreshes the status of just those rows, if the locks are free.
    // The rows between are refreshed when a view or proxy, told of the change, asks for their
    // indexes.
    const int last = priv->size() - 1;
    emit dataChanged(index(0, Status), index(last, Status));
    emit dataChanged(index(0, ToAddress), index(last, ToAddress));
}

void TransactionTableModel::updateDisplayUnit()
{
    if (priv->size() == 0) return;
    // Of the texts shown in cells, only the amount depends on the unit.
    emit dataChanged(index(0, Amount), index(priv->size() - 1, Amount));
}

int TransactionTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children. Returning the size
    // here would make a tree-aware caller see the whole table again below each cell.
    return parent.isValid() ? 0 : priv->size();
}

int TransactionTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
}

// Besides checking the range, this is where a row's status is brought up to date, through
// priv->index. data() relies on that and takes no lock for ordinary roles. The filter proxy also
// makes an index first, so it tests the refreshed status when the locks were free.
QModelIndex TransactionTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column < 0 || column >= columns.size()) return QModelIndex();
    // Row and column only: the list keeps its records inline, so a pointer
    // to one moves whenever an insertion reallocates it, while the proxy and
    // the views key their mappings and persistent indexes by the index.
    if (!priv->index(row)) return QModelIndex();
    return createIndex(row, column);
}

int TransactionTableModel::displayUnit() const
{
    const OptionsModel* optionsModel = walletModel ? walletModel->getOptionsModel() : nullptr;
    return optionsModel ? optionsModel->getDisplayUnit() : VexalonUnits::ZVL;
}

QString TransactionTableModel::formatTxStatus(const TransactionRecord* wtx) const
{
    // There is no default case, so a compiler can warn when a new Status value has no text here.
    switch (wtx->status.status) {
    case TransactionStatus::OpenUntilBlock:
        // open_for is the lock height less the best height: a lock at 1005 with the chain at 1000
        // gives 5. The number goes to tr as its count, so that a translation can choose the plural
        // form.
        return tr("Open for %n more block(s)", "", static_cast<int>(wtx->status.open_for));
    case TransactionStatus::OpenUntilDate:
        return tr("Open until %1").arg(GUIUtil::dateTimeStr(wtx->status.open_for));
    case TransactionStatus::Offline:
        return tr("Offline");
    case TransactionStatus::Unconfirmed:
        return tr("Unconfirmed");
    case TransactionStatus::Confirming:
        return tr("Confirming (%1 of %2 recommended confirmations)")
            .arg(wtx->status.depth)
            .arg(TransactionRecord::RecommendedNumConfirmations);
    case TransactionStatus::Confirmed:
        return tr("Confirmed (%1 confirmations)").arg(wtx->status.depth);
    case TransactionStatus::Conflicted:
        return tr("Conflicted");
    case TransactionStatus::Immature:
        // The second number is the depth at which the reward matures, not the blocks left: depth
        // 30 with matures_in 90 reads "30 confirmations, will be available after 120".
        return tr("Immature (%1 confirmations, will be available after %2)")
            .arg(wtx->status.depth)
            .arg(wtx->status.depth + wtx->status.matures_in);
    case TransactionStatus::MaturesWarning:
        return tr("This block was not received by any other nodes and will probably not be accepted!");
    case TransactionStatus::NotAccepted:
        return tr("Generated but not accepted");
    }
    return QString();
}

QString TransactionTableModel::formatTxDate(const TransactionRecord* wtx) const
{
    // A time of 0 counts as unknown and shows as an empty cell instead of a date in 1970.
    if (wtx->time) return GUIUtil::dateTimeStr(wtx->time);
    return QString();
}

QString TransactionTableModel::lookupAddress(const std::string& address, bool tooltip) const
{
    const QString strAddress = QString::fromStdString(address);
    const AddressTableModel* addressTable = walletModel ? walletModel->getAddressTableModel() : nullptr;
    const QString label = addressTable ? addressTable->labelForAddress(strAddress) : QString();
    QString description;
    // For address X labelled Shop this gives "Shop " in a cell and "Shop (X)" with tooltip set;
    // without a label both give "(X)".
    if (!label.isEmpty()) description += label + QString(" ");
    if (label.isEmpty() || tooltip) description += QString("(") + strAddress + QString(")");
    return description;
}

QString TransactionTableModel::formatTxType(const TransactionRecord* wtx) const
{
    switch (wtx->type) {
    case TransactionRecord::RecvWithAddress:
        return tr("Received with");
    case TransactionRecord::RecvFromOther:
        return tr("Received from");
    case TransactionRecord::SendToAddress:
    case TransactionRecord::SendToOther:
        return tr("Sent to");
    case TransactionRecord::SendToSelf:
        return tr("Payment to yourself");
    case TransactionRecord::Generated:
        return tr("Mined");
    case TransactionRecord::Other:
        break;
    }
    return QString();
}

QVariant TransactionTableModel::txAddressDecoration(const TransactionRecord* wtx) const
{
    // The black theme has its own set of these icons under the same names, so the prefix is all
    // that differs.
    const QString theme = fUseBlackTheme ? ":/icons/black/" : ":/icons/";
    switch (wtx->type) {
    case TransactionRecord::Generated:
        return QIcon(theme + "tx_mined");
    case TransactionRecord::RecvWithAddress:
    case TransactionRecord::RecvFromOther:
        return QIcon(theme + "tx_input");
    case TransactionRecord::SendToAddress:
    case TransactionRecord::SendToOther:
        return QIcon(theme + "tx_output");
    case TransactionRecord::Other:
    case TransactionRecord::SendToSelf:
        break;
    }
    return QIcon(theme + "tx_inout");
}

QString TransactionTableModel::formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const
{
    // For RecvFromOther and SendToOther the address field holds text stored with the transaction,
    // not an address, so it is shown as it stands and no label is looked up.
    switch (wtx->type) {
    case TransactionRecord::RecvFromOther:
    case TransactionRecord::SendToOther:
        return QString::fromStdString(wtx->address);
    case TransactionRecord::RecvWithAddress:
    case TransactionRecord::SendToAddress:
    case TransactionRecord::Generated:
        return lookupAddress(wtx->address, tooltip);
    case TransactionRecord::SendToSelf:
    case TransactionRecord::Other:
        break;
    }
    return tr("(n/a)");
}

QVariant TransactionTableModel::addressColor(const TransactionRecord* wtx) const
{
    // Addresses without a label stand out less.
    switch (wtx->type) {
    case TransactionRecord::RecvWithAddress:
    case TransactionRecord::SendToAddress:
    case TransactionRecord::Generated: {
        const AddressTableModel* addressTable = walletModel ? walletModel->getAddressTableModel() : nullptr;
        const QString label =
            addressTable ? addressTable->labelForAddress(QString::fromStdString(wtx->address)) : QString();
        if (label.isEmpty()) return COLOR_BAREADDRESS;
        break;
    }
    case TransactionRecord::SendToSelf:
        return COLOR_BAREADDRESS;
    default:
        // An empty value leaves the choice of colour to the view.
        break;
    }
    return QVariant();
}

QString TransactionTableModel::formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed) const
{
    // debit is negative or zero in rows that send, so the sum is the net effect. A payment to
    // yourself with 100 spent, 60 change and 99 credited has debit -40 and credit 39, which shows
    // the fee as -1.
    QString str = VexalonUnits::format(displayUnit(), wtx->credit + wtx->debit);
    // Brackets mark an amount that is not part of the spendable balance; FormattedAmountRole asks
    // for the text without them.
    if (showUnconfirmed && !wtx->status.countsForBalance) str = QString("[") + str + QString("]");
    return str;
}

QVariant TransactionTableModel::txStatusDecoration(const TransactionRecord* wtx) const
{
    // The result is either an icon or a plain colour; Qt's standard delegate paints a colour as a
    // small filled square.
    switch (wtx->status.status) {
    case TransactionStatus::OpenUntilBlock:
    case TransactionStatus::OpenUntilDate:
        return QColor(64, 64, 255);
    case TransactionStatus::Offline:
        return QColor(192, 192, 192);
    case TransactionStatus::Unconfirmed:
        return QIcon(":/icons/transaction_0");
    case TransactionStatus::Confirming:
        // Confirming covers depths 1 to 9, as RecommendedNumConfirmations is 10; depths 5 to 9
        // share the last icon.
        switch (wtx->status.depth) {
        case 1:
            return QIcon(":/icons/transaction_1");
        case 2:
            return QIcon(":/icons/transaction_2");
        case 3:
            return QIcon(":/icons/transaction_3");
        case 4:
            return QIcon(":/icons/transaction_4");
        default:
            return QIcon(":/icons/transaction_5");
        }
    case TransactionStatus::Confirmed:
        return QIcon(":/icons/transaction_confirmed");
    case TransactionStatus::Conflicted:
        return QIcon(":/icons/transaction_conflicted");
    case TransactionStatus::Immature: {
        // A quarter of the way to maturity per step: 1 to 4.
        const qint64 total = wtx->status.depth + wtx->status.matures_in;
        // Depth 30 of 120 gives 30 * 4 / 120 + 1 = 2. An Immature row has blocks left to wait, so
        // depth stays below total and the result does not reach 5. Multiplying before dividing
        // matters, as depth / total would be 0 in whole numbers.
        const qint64 part = wtx->status.depth * 4 / total + 1;
        return QIcon(QString(":/icons/transaction_%1").arg(part));
    }
    case TransactionStatus::MaturesWarning:
    case TransactionStatus::NotAccepted:
        return QIcon(":/icons/transaction_0");
    }
    return QColor(0, 0, 0);
}

QString TransactionTableModel::formatTooltip(const TransactionRecord* rec) const
{
    // The first line is the status, the second the type, followed by the address for payments to
    // or from others: "Received with Shop (X)". Rewards, payments to yourself and Other rows end
    // after the type.
    QString tooltip = formatTxStatus(rec) + QString("\n") + formatTxType(rec);
    if (rec->type == TransactionRecord::RecvFromOther || rec->type == TransactionRecord::SendToOther ||
        rec->type == TransactionRecord::SendToAddress || rec->type == TransactionRecord::RecvWithAddress)
        tooltip += QString(" ") + formatTxToAddress(rec, true);
    return tooltip;
}

QVariant TransactionTableModel::data(const QModelIndex& index, int role) const
{
    // Also reached with indexes made before rows were removed, hence the second check on the
    // record below.
    if (!index.isValid()) return QVariant();
    // The status was refreshed when the index was made.
    const TransactionRecord* rec = priv->cached(index.row());
    if (!rec) return QVariant();

    // A role or column without a case falls through to the empty value at the end, which tells the
    // view to use its default.
    switch (role) {
    case Qt::DecorationRole:
        switch (index.column()) {
        case Status:
            return txStatusDecoration(rec);
        case ToAddress:
            return txAddressDecoration(rec);
        }
        break;
    case Qt::DisplayRole:
        switch (index.column()) {
        case Date:
            return formatTxDate(rec);
        case Type:
            return formatTxType(rec);
        case ToAddress:
            return formatTxToAddress(rec, false);
        case Amount:
            return formatTxAmount(rec, true);
        }
        break;
    case Qt::EditRole:
        // The values the proxy sorts by.
        switch (index.column()) {
        case Status:
            // The key's numbers are padded with zeros, so comparing text gives numeric order:
            // height 99 becomes 0000000099 and sorts before 0000000100.
            return QString::fromStdString(rec->status.sortKey);
        case Date:
            return rec->time;
        case Type:
            // Sorting goes by the translated text, so the order of the types depends on the
            // language in use.
            return formatTxType(rec);
        case ToAddress:
            // The full form, label and address, keeps different addresses under one label apart
            // when sorting.
            return formatTxToAddress(rec, true);
        case Amount:
            // The raw number, because formatted amounts would be compared as text.
            return rec->credit + rec->debit;
        }
        break;
    case Qt::ToolTipRole:
        return formatTooltip(rec);
    case Qt::TextAlignmentRole:
        // The column is within the array, since index() refuses columns outside the title list.
        return column_alignments[index.column()];
    case Qt::ForegroundRole:
        // Rows that do not count are grey, except rewards that are only
        // waiting to mature.
        if (!rec->status.countsForBalance && rec->status.status != TransactionStatus::Immature)
            return COLOR_UNCONFIRMED;
        if (index.column() == Amount) {
            const qint64 amount = rec->credit + rec->debit;
            if (amount < 0) return COLOR_NEGATIVE;
            // A positive reward does not turn green: it falls through and keeps the view's default
            // colour, as an amount of 0 does.
            if (amount > 0 && rec->type != TransactionRecord::Generated)
                return fUseBlackTheme ? COLOR_POSITIVE_DARK : COLOR_POSITIVE;
        }
        if (index.column() == ToAddress) return addressColor(rec);
        break;
    // From here on the roles ignore the column, so TransactionFilterProxy can read them through
    // column 0. The type goes out as an int, which the proxy turns into a mask bit.
    case TypeRole:
        return static_cast<int>(rec->type);
    case DateRole:
        return QDateTime::fromSecsSinceEpoch(rec->time);
    case LongDescriptionRole:
        return priv->describe(rec, displayUnit());
    case AddressRole:
        return QString::fromStdString(rec->address);
    // The proxy reads this only when the address does not contain the search text, which spares
    // the lookup for rows that already match.
    case LabelRole: {
        const AddressTableModel* addressTable = walletModel ? walletModel->getAddressTableModel() : nullptr;
        return addressTable ? addressTable->labelForAddress(QString::fromStdString(rec->address)) : QString();
    }
    case AmountRole:
        // Signed, with sent amounts negative; the proxy takes the absolute value before comparing
        // it with its minimum.
        return rec->credit + rec->debit;
    case TxIDRole:
        return rec->getTxID();
    case ConfirmedRole:
        return rec->status.countsForBalance;
    case FormattedAmountRole:
        return formatTxAmount(rec, false);
    case StatusRole:
        return static_cast<int>(rec->status.status);
    }
    return QVariant();
}

QVariant TransactionTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers get no data, and the range check protects both array accesses below.
    if (orientation != Qt::Horizontal || section < 0 || section >= columns.size()) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return columns[section];
    case Qt::TextAlignmentRole:
        return column_alignments[section];
    case Qt::ToolTipRole:
        switch (section) {
        case Status:
            // The status column has an empty title, so this tooltip is what explains it.
            return tr("Transaction status. Hover over this field to show number of confirmations.");
        case Date:
            return tr("Date and time that the transaction was received.");
        case Type:
            return tr("Type of transaction.");
        case ToAddress:
            return tr("Destination address of transaction.");
        case Amount:
            return tr("Amount removed from or added to balance.");
        }
        break;
    }
    return QVariant();
}
