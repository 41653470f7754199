// The address book as a table model, over a sorted cache of its entries.
#include "qt/addresstablemodel.h"

#include "qt/guiutil.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "script/standard.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include <QDebug>
#include <QFont>

#include <algorithm>
#include <map>
#include <stdexcept>

// Serves Qt views and label look-ups from a sorted copy of the wallet's address book. Reading goes
// from an index or an address text to that copy; setData, addRow and removeRows go the other way,
// checking a request and passing it to the wallet while leaving the copy as it is. The copy is
// filled once in the constructor and afterwards changes only through updateEntry, which brackets
// insertions and removals with Qt's row signals so that views stay in step. The binary search
// there depends on the entries staying sorted.
const QString AddressTableModel::Send = "S";
const QString AddressTableModel::Receive = "R";

// One cached row.
struct AddressTableEntry {
    enum Type {
        Sending,
        Receiving,
    };

    Type type;
    QString label;
    QString address;

    AddressTableEntry(Type typeIn, const QString& labelIn, const QString& addressIn)
        : type(typeIn), label(labelIn), address(addressIn)
    {
    }
};

// Orders entries, and entries against address texts, by the address text.
struct AddressTableEntryLessThan {
    // Three overloads because std::sort compares two entries, std::lower_bound an entry with a
    // text, and std::upper_bound a text with an entry. QString's < goes by character code, so
    // upper-case letters come before lower-case ones.
    bool operator()(const AddressTableEntry& a, const AddressTableEntry& b) const { return a.address < b.address; }
    bool operator()(const AddressTableEntry& a, const QString& b) const { return a.address < b; }
    bool operator()(const QString& a, const AddressTableEntry& b) const { return a < b.address; }
};

// The model's cache: the entries in ascending order of the address text; an
// entry's position is its row. The labels by destination follow the same
// entries, so that a label is found without the wallet's lock, and for the
// same texts the wallet's book would match.
class AddressTablePriv
{
public:
    CWallet* wallet;
    QList<AddressTableEntry> cachedAddressTable;
    std::map<CTxDestination, QString> cachedLabels;
    AddressTableModel* parent;

    AddressTablePriv(CWallet* walletIn, AddressTableModel* parentIn) : wallet(walletIn), parent(parentIn) {}

    // Rebuilds both containers without sending any model signal, so it suits only the time before
    // a view is attached, as in the constructor.
    void refreshAddressTable()
    {
        cachedAddressTable.clear();
        cachedLabels.clear();
        {
            // The lock covers the walk over the wallet's map and the ownership checks; the sort
            // below touches only the model's own list and runs after it is released.
            LOCK(wallet->cs_wallet);
            for (const auto& [dest, strName] : wallet->mapAddressBook) {
                const bool fMine = IsMine(*wallet, dest);
                const QString label = QString::fromStdString(strName);
                cachedAddressTable.append(
                    AddressTableEntry(fMine ? AddressTableEntry::Receiving : AddressTableEntry::Sending, label,
                                      QString::fromStdString(CVexalonAddress(dest).ToString())));
                cachedLabels.emplace(dest, label);
            }
        }
        // The map is walked in its own order, which need not be that of the address texts; without
        // this sort the binary searches in updateEntry could miss entries.
        std::sort(cachedAddressTable.begin(), cachedAddressTable.end(), AddressTableEntryLessThan());
    }

    // Finds the place of the address by binary search and applies the change there. With rows "A",
    // "C", "E", the text "C" gives lower 1 and upper 2, so it is present; "D" gives 2 and 2, so it
    // is absent and 2 is the row where it would go in.
    void updateEntry(const QString& address, const QString& label, bool isMine, int status)
    {
        // The entries of this address: [lower, upper).
        const auto lower = std::lower_bound(cachedAddressTable.begin(), cachedAddressTable.end(), address,
                                            AddressTableEntryLessThan());
        const auto upper = std::upper_bound(cachedAddressTable.begin(), cachedAddressTable.end(), address,
                                            AddressTableEntryLessThan());
        const int lowerIndex = static_cast<int>(lower - cachedAddressTable.begin());
        const int upperIndex = static_cast<int>(upper - cachedAddressTable.begin());
        const bool inModel = lower != upper;
        const AddressTableEntry::Type newEntryType = isMine ? AddressTableEntry::Receiving : AddressTableEntry::Sending;

        switch (status) {
        case CT_NEW:
            if (inModel) {
                qDebug() << "AddressTablePriv::updateEntry : Warning: Got CT_NEW, but entry is already in model";
                break;
            }
            // Qt requires the begin call before the data changes and the end call after it; first
            // and last row are the same because one entry goes in. Inserting at the lower bound
            // keeps the list sorted.
            parent->beginInsertRows(QModelIndex(), lowerIndex, lowerIndex);
            cachedAddressTable.insert(lowerIndex, AddressTableEntry(newEntryType, label, address));
            // Stored before endInsertRows, so a slot that reacts to the new row already finds its
            // label through labelForAddress.
            cachedLabels[DestinationOf(address)] = label;
            parent->endInsertRows();
            break;
        case CT_UPDATED:
            if (!inModel) {
                qDebug() << "AddressTablePriv::updateEntry : Warning: Got CT_UPDATED, but entry is not in model";
                break;
            }
            lower->type = newEntryType;
            lower->label = label;
            cachedLabels[DestinationOf(address)] = label;
            parent->emitDataChanged(lowerIndex);
            break;
        case CT_DELETED:
            if (!inModel) {
                qDebug() << "AddressTablePriv::updateEntry : Warning: Got CT_DELETED, but entry is not in model";
                break;
            }
            // Qt's last row is inclusive while upper is one past the end: lower 1 and upper 2
            // remove rows 1 to 1.
            parent->beginRemoveRows(QModelIndex(), lowerIndex, upperIndex - 1);
            cachedAddressTable.erase(lower, upper);
            cachedLabels.erase(DestinationOf(address));
            parent->endRemoveRows();
            break;
        default:
            break;
        }
    }

    int size() const { return static_cast<int>(cachedAddressTable.size()); }

    static CTxDestination DestinationOf(const QString& address) { return CVexalonAddress(address.toStdString()).Get(); }

    QString label(const QString& address) const
    {
        const auto mi = cachedLabels.find(DestinationOf(address));
        return mi != cachedLabels.end() ? mi->second : QString();
    }

    // Returns a pointer into the list, good only until the list next changes, so callers use it at
    // once and do not store it. With 3 entries, rows 0 to 2 succeed while -1 and 3 give null.
    const AddressTableEntry* index(int idx) const
    {
        if (idx >= 0 && idx < size()) return &cachedAddressTable[idx];
        return nullptr;
    }
};

AddressTableModel::AddressTableModel(CWallet* walletIn, WalletModel* parent)
    : QAbstractTableModel(parent), walletModel(parent), wallet(walletIn), priv(nullptr), editStatus(OK)
{
    // The order must match ColumnIndex, with Label at 0 and Address at 1, because headerData picks
    // the title by column number.
    columns << tr("Label") << tr("Address");
    priv = new AddressTablePriv(wallet, this);
    priv->refreshAddressTable();
}

AddressTableModel::~AddressTableModel()
{
    delete priv;
}

QModelIndex AddressTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || !priv->index(row) || column < 0 || column >= columns.size()) return QModelIndex();
    return createIndex(row, column);
}

int AddressTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : priv->size();
}

int AddressTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
}

QVariant AddressTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    const AddressTableEntry* rec = priv->index(index.row());
    if (!rec) return QVariant();

    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case Label:
            // The placeholder is for display only. An editor asks with EditRole and gets the empty
            // text, so "(no label)" is not saved as a real label by accident.
            if (rec->label.isEmpty() && role == Qt::DisplayRole) return tr("(no label)");
            return rec->label;
        case Address:
            return rec->address;
        }
    } else if (role == Qt::FontRole) {
        if (index.column() == Address) return GUIUtil::addressFont();
        return QFont();
    } else if (role == TypeRole) {
        switch (rec->type) {
        case AddressTableEntry::Sending:
            return Send;
        case AddressTableEntry::Receiving:
            return Receive;
        }
    }
    return QVariant();
}

bool AddressTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid()) return false;
    const AddressTableEntry* rec = priv->index(index.row());
    if (!rec) return false;

    // Cleared before the role is checked, so even a refused non-edit call resets the previous
    // result; the two early returns above leave it untouched.
    editStatus = OK;
    if (role != Qt::EditRole) return false;

    if (index.column() == Label) {
        // Nothing to do when the label is the current one.
        if (rec->label == value.toString()) {
            editStatus = NO_CHANGES;
            return false;
        }
        wallet->SetAddressBookName(CVexalonAddress(rec->address.toStdString()).Get(), value.toString().toStdString());
        return true;
    }

    if (index.column() == Address) {
        const CTxDestination newAddress = CVexalonAddress(value.toString().toStdString()).Get();
        const CTxDestination curAddress = CVexalonAddress(rec->address.toStdString()).Get();
        // Destinations are compared, not texts, so a different text that decodes to the same
        // destination counts as no change.
        if (newAddress == curAddress) {
            editStatus = NO_CHANGES;
            return false;
        }
        if (!walletModel->validateAddress(value.toString())) {
            editStatus = INVALID_ADDRESS;
            return false;
        }
        // Held from the duplicate check through the delete and the add, so no other thread taking
        // this lock can slip the new address in between.
        LOCK(wallet->cs_wallet);
        if (wallet->mapAddressBook.count(newAddress)) {
            editStatus = DUPLICATE_ADDRESS;
            return false;
        }
        // A receiving row's address is the wallet's own key: it stays.
        if (rec->type == AddressTableEntry::Sending) {
            // The book is keyed by destination, so a changed address means removing one entry and
            // adding another. The label is copied first, and the entry may come back at another
            // row because rows follow the address text.
            const std::string strLabel = rec->label.toStdString();
            wallet->DelAddressBookName(curAddress);
            wallet->SetAddressBookName(newAddress, strLabel);
        }
        return true;
    }
    return true;
}

QVariant AddressTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columns.size())
        return columns[section];
    return QVariant();
}

Qt::ItemFlags AddressTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    const AddressTableEntry* rec = priv->index(index.row());
    if (!rec) return Qt::NoItemFlags;

    Qt::ItemFlags retval = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // setData ignores an address change on a receiving row, so leaving that cell read-only keeps
    // views from offering an edit with no effect.
    if (index.column() == Label || (index.column() == Address && rec->type == AddressTableEntry::Sending))
        retval |= Qt::ItemIsEditable;
    return retval;
}

void AddressTableModel::updateEntry(const QString& address, const QString& label, bool isMine, int status)
{
    priv->updateEntry(address, label, isMine, status);
}

QString AddressTableModel::addRow(const QString& type, const QString& label, const QString& address)
{
    const std::string strLabel = label.toStdString();
    std::string strAddress = address.toStdString();

    editStatus = OK;

    if (type == Send) {
        if (!walletModel->validateAddress(address)) {
            editStatus = INVALID_ADDRESS;
            return QString();
        }
        LOCK(wallet->cs_wallet);
        if (wallet->mapAddressBook.count(CVexalonAddress(strAddress).Get())) {
            editStatus = DUPLICATE_ADDRESS;
            return QString();
        }
    } else if (type == Receive) {
        // A failed key-pool write throws; it counts as no key, not as the end
        // of the program.
        const auto takeKey = [this](CPubKey& newKey) {
            try {
                return wallet->GetKeyFromPool(newKey);
            } catch (const std::runtime_error& e) {
                qWarning() << "AddressTableModel::addRow :" << e.what();
                return false;
            }
        };
        CPubKey newKey;
        if (!takeKey(newKey)) {
            // Only an empty pool needs the wallet unlocked.
            const WalletModel::UnlockContext ctx(walletModel->requestUnlock());
            if (!ctx.isValid()) {
                editStatus = WALLET_UNLOCK_FAILURE;
                return QString();
            }
            if (!takeKey(newKey)) {
                editStatus = KEY_GENERATION_FAILURE;
                return QString();
            }
        }
        strAddress = CVexalonAddress(newKey.GetID()).ToString();
    } else {
        return QString();
    }

    {
        LOCK(wallet->cs_wallet);
        const CTxDestination dest = CVexalonAddress(strAddress).Get();
        // Three conditions must meet before the entry is undone. After a false result for a
        // sending address, or in a wallet without a file, the address is still returned.
        if (!wallet->SetAddressBookName(dest, strLabel) && wallet->fFileBacked && type == Receive) {
            // A label that is not on disk is gone after a restart: the new
            // address is not handed out and leaves the book again (its key,
            // out of the pool for good, is never offered twice).
            wallet->DelAddressBookName(dest);
            editStatus = KEY_GENERATION_FAILURE;
            return QString();
        }
    }
    return QString::fromStdString(strAddress);
}

bool AddressTableModel::removeRows(int row, int count, const QModelIndex& parent)
{
    const AddressTableEntry* rec = priv->index(row);
    // No row signals are sent here: the row goes when updateEntry gets the deletion, so it can
    // still be present when this returns true. A count of 2 is refused outright, not split.
    if (count != 1 || !rec || rec->type == AddressTableEntry::Receiving) return false;
    {
        LOCK(wallet->cs_wallet);
        wallet->DelAddressBookName(CVexalonAddress(rec->address.toStdString()).Get());
    }
    return true;
}

QString AddressTableModel::labelForAddress(const QString& address) const
{
    return priv->label(address);
}

int AddressTableModel::lookupAddress(const QString& address) const
{
    // match needs a valid start index, and an empty table has no row 0 to give one.
    if (priv->size() == 0) return -1;
    const QModelIndexList lst =
        match(index(0, Address, QModelIndex()), Qt::EditRole, address, 1, Qt::MatchExactly);
    return lst.isEmpty() ? -1 : lst.at(0).row();
}

void AddressTableModel::emitDataChanged(int idx)
{
    // Covers both columns, 0 to 1, because a change of type also alters what the address cell
    // allows and what TypeRole reports.
    emit dataChanged(index(idx, 0, QModelIndex()), index(idx, columns.length() - 1, QModelIndex()));
}
