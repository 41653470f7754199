// The wallet's address book as a two-column table (label, address) for the
// address book pages, the edit address dialog and the label look-ups.
#ifndef ZELVO_QT_ADDRESSTABLEMODEL_H
#define ZELVO_QT_ADDRESSTABLEMODEL_H

#include <QAbstractTableModel>
#include <QStringList>

class AddressTablePriv;
class CWallet;
class WalletModel;

// One row per address-book entry, in ascending order of the address text; a
// receiving row when the wallet owns the destination (holds its key or
// script), a sending row otherwise. The model never edits its rows itself:
// every change goes to the wallet, and the row follows when the wallet's
// notification arrives through the wallet model (updateEntry). GUI thread
// only. Loading and edits hold cs_wallet; the rows and labels are read from
// the model's own copy and never wait for it.
class AddressTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Loads the rows. The wallet model is the parent and owner.
    AddressTableModel(CWallet* wallet, WalletModel* parent);
    ~AddressTableModel() override;

    enum ColumnIndex {
        Label = 0,
        Address = 1,
    };

    enum RoleIndex {
        // The row's kind, Send or Receive.
        TypeRole = Qt::UserRole,
    };

    // The result of the last addRow or setData.
    enum EditStatus {
        OK,
        NO_CHANGES,              // the new value is the current one
        INVALID_ADDRESS,         // not a valid address of the network
        DUPLICATE_ADDRESS,       // the address book holds the address already
        WALLET_UNLOCK_FAILURE,   // the wallet could not be unlocked
        KEY_GENERATION_FAILURE,  // no key could be had from the key pool
    };

    static const QString Send;     // "S": a sending row
    static const QString Receive;  // "R": a receiving row

    // A flat table: rows and columns only under the root.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display: the label ("(no label)" when empty) or the address; edit: the
    // label or address as stored; font: the address font for addresses;
    // TypeRole: Send or Receive.
    QVariant data(const QModelIndex& index, int role) const override;
    // Edit role only. A new label goes to the wallet (true) unless it is the
    // current one (NO_CHANGES). A new address of a sending row replaces the
    // entry's address in the wallet under the same label; for a receiving
    // row it is checked and then ignored (true). Refused with NO_CHANGES,
    // INVALID_ADDRESS or DUPLICATE_ADDRESS (checked in this order), false.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Deletes one sending row's entry from the wallet; false for a receiving
    // row, a missing row and any count but 1.
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    // Selectable and enabled; editable in the label column, and in the
    // address column of sending rows.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Adds an entry with the label: type Send for the given address (refused
    // when invalid or already in the book), Receive for a new key of the key
    // pool (the address argument is ignored), unlocking the wallet through
    // the wallet model only when the pool is empty. Returns the address, or
    // empty text with the reason in getEditStatus. The row itself appears
    // when the wallet's notification arrives.
    QString addRow(const QString& type, const QString& label, const QString& address);

    // The label of the address text's destination in the model's copy of the
    // book (as the wallet's notifications delivered so far left it); empty
    // when it has none. Never takes cs_wallet, so that a paint never waits
    // for a rescan.
    QString labelForAddress(const QString& address) const;
    // The row whose address is exactly the text, or -1.
    int lookupAddress(const QString& address) const;

    EditStatus getEditStatus() const { return editStatus; }

public slots:
    // Applies one address-book change (status a ChangeType). A change that
    // does not fit the rows (a new entry already present, an update or
    // deletion of an absent one) is logged and ignored.
    void updateEntry(const QString& address, const QString& label, bool isMine, int status);

private:
    WalletModel* walletModel;
    CWallet* wallet;
    AddressTablePriv* priv;  // owned
    QStringList columns;
    EditStatus editStatus;

    // dataChanged over the whole row.
    void emitDataChanged(int index);

    friend class AddressTablePriv;
};

#endif // ZELVO_QT_ADDRESSTABLEMODEL_H
