// The wallet's transactions as a table of rows (TransactionRecord) for the
// overview page and the transaction list, which show it through the filter
// proxy.
#ifndef ZELVO_QT_TRANSACTIONTABLEMODEL_H
#define ZELVO_QT_TRANSACTIONTABLEMODEL_H

#include <QAbstractTableModel>
#include <QStringList>

class CWallet;
class TransactionRecord;
class TransactionTablePriv;
class WalletModel;

// The rows are kept in the order of their transaction's hash, so that the rows
// of one transaction are found by binary search; views sort through the proxy.
// Loaded once; afterwards rows change only through updateTransaction. A row's
// status is recomputed when the row is read after the chain height changed,
// and only when cs_main and cs_wallet are both free at that moment: reads
// never wait for the core (the label of an address is the address table's,
// read under cs_wallet). Inserting, removing and describing take cs_main,
// then cs_wallet, and wait. GUI thread only.
class TransactionTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Loads every row. parent (the owner) gives the address table for labels
    // and the options model for the display unit; either may be missing
    // (no labels; the unit ZVL).
    explicit TransactionTableModel(CWallet* wallet, WalletModel* parent = nullptr);
    ~TransactionTableModel() override;

    enum ColumnIndex {
        Status = 0,
        Date = 1,
        Type = 2,
        ToAddress = 3,
        Amount = 4,
    };

    // The roles every column answers, from the toolkit's first user role.
    enum RoleIndex {
        TypeRole = Qt::UserRole,  // TransactionRecord::Type (int)
        DateRole,                 // the time as a QDateTime
        LongDescriptionRole,      // the HTML description in the display unit
        AddressRole,              // the address text
        LabelRole,                // the address book's label of it, or empty
        AmountRole,               // credit + debit (qint64)
        TxIDRole,                 // TransactionRecord::getTxID
        ConfirmedRole,            // counts for the balance (bool)
        FormattedAmountRole,      // the amount text without brackets
        StatusRole,               // TransactionStatus::Status (int)
    };

    // A flat table: rows and columns only under the root. Making an index
    // refreshes its row's status when it may (see the class); the index
    // carries only its row and column, and data reads the row's record.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display, decoration (status icon or colour, type icon), edit (the sort
    // values: sort key, time, type text, long address text, amount), tool
    // tip, alignment, foreground and the roles above; an empty variant for
    // anything else and for an invalid index.
    QVariant data(const QModelIndex& index, int role) const override;
    // Horizontal headers only: title, alignment and tool tip of the column.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

public slots:
    // A wallet transaction changed (hash in hex, ChangeType): inserts or
    // removes its rows as the wallet now holds it. Notifications that do not
    // fit the rows are logged and ignored. Takes cs_main, then cs_wallet.
    void updateTransaction(const QString& hash, int status);
    // The chain height changed: announces the status and address columns of
    // every row as changed (nothing when there are no rows).
    void updateConfirmations();
    // Announces the amount column as changed (nothing when there are no rows).
    void updateDisplayUnit();

private:
    CWallet* wallet;
    WalletModel* walletModel;
    QStringList columns;
    TransactionTablePriv* priv;  // owned

    int displayUnit() const;
    QString lookupAddress(const std::string& address, bool tooltip) const;
    QVariant addressColor(const TransactionRecord* wtx) const;
    QString formatTxStatus(const TransactionRecord* wtx) const;
    QString formatTxDate(const TransactionRecord* wtx) const;
    QString formatTxType(const TransactionRecord* wtx) const;
    QString formatTxToAddress(const TransactionRecord* wtx, bool tooltip) const;
    QString formatTxAmount(const TransactionRecord* wtx, bool showUnconfirmed) const;
    QString formatTooltip(const TransactionRecord* rec) const;
    QVariant txStatusDecoration(const TransactionRecord* wtx) const;
    QVariant txAddressDecoration(const TransactionRecord* wtx) const;

    friend class TransactionTablePriv;
};

#endif // ZELVO_QT_TRANSACTIONTABLEMODEL_H
