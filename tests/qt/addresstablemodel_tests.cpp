// Tests of the address table on a real wallet: rows, roles and flags; edits,
// additions and deletions that go to the wallet and come back as its
// notifications; new receiving addresses from the key pool of a locked
// wallet; notifications that do not fit; look-ups.
#include "qt/addresstablemodel.h"

#include "qt/guiutil.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "util/sync.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/qt/german.h"
#include "common/qt/messages.h"
#include "common/qt/print.h"
#include "common/wallet/wallet_fixture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFont>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The initialiser runs before main, so the environment is registered before any test starts. gtest
// takes ownership of it, and the pointer is kept just so that the call can stand at namespace
// scope.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

const SecureString PASSPHRASE("correct horse");

// Goes through the key's ID, the same value that Sending and Receiving put in the book, so the
// text matches the row of a booked key.
QString AddressOf(const CKey& key)
{
    return QString::fromStdString(CVexalonAddress(key.GetPubKey().GetID()).ToString());
}

// Tests fill the wallet's book first and call Open afterwards, which builds the models over that
// state. Later changes are in the wallet at once but reach the table when DeliverQueued runs the
// queued notifications. So BookLabel shows the wallet's side and Cell the table's side, and the
// two may differ until the delivery.
class AddressTableTest : public WalletChainTest
{
protected:
    std::unique_ptr<WalletModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Taken from model in Open and not deleted here; it must not be used once model is reset.
    AddressTableModel* table = nullptr;

    void SetUp() override
    {
        WalletChainTest::SetUp();
        // A clock that stands at 0, so that nothing measured with it depends on the speed of the
        // machine. TearDown takes it away again.
        SetPassphraseClockForTests([] { return int64_t{0}; });
    }

    void TearDown() override
    {
        // The tester watches the table, so it goes before the model that supplies the table. What
        // is still queued is delivered while the wallet exists, before the base class takes that
        // down.
        tester.reset();
        model.reset();
        DeliverQueued();
        // Done after each test, so that a hook left by a test that ended early cannot make
        // database operations fail in the next one.
        SetDbOperationHookForTests(nullptr);
        SetPassphraseClockForTests(nullptr);
        WalletChainTest::TearDown();
    }

    // The models over the wallet as it is now, the table watched by the model tester.
    void Open()
    {
        // Empties the queue before the models exist, so that what filling the book has queued does
        // not mix with the signals a test counts later.
        DeliverQueued();
        model = std::make_unique<WalletModel>(wallet.get(), nullptr);
        table = model->getAddressTableModel();
        // The tester checks the model's consistency whenever the model signals a change. In Fatal
        // mode a breach ends the whole test program instead of failing one expectation.
        tester = std::make_unique<QAbstractItemModelTester>(table,
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // A foreign address in the book with the label.
    QString Sending(const std::string& strLabel)
    {
        // This key is not added to the wallet, which makes the row a sending one ("S"). Receiving
        // differs just in taking its key from NewWalletKey ("R").
        const CKey key = chain.NewKey();
        wallet->SetAddressBookName(key.GetPubKey().GetID(), strLabel);
        return AddressOf(key);
    }

    // One of the wallet's keys in the book with the label.
    QString Receiving(const std::string& strLabel)
    {
        const CKey key = NewWalletKey();
        wallet->SetAddressBookName(key.GetPubKey().GetID(), strLabel);
        return AddressOf(key);
    }

    // EditRole, the default, gives the stored label, while DisplayRole puts "(no label)" in place
    // of an empty one. An invalid QVariant also turns into an empty string, so tests that must
    // tell "no value" from "empty" call data() and isValid() themselves.
    QString Cell(int row, int column, int role = Qt::EditRole) const
    {
        return table->data(table->index(row, column), role).toString();
    }

    // The addresses of the rows, in row order.
    QStringList Rows() const
    {
        QStringList rows;
        for (int r = 0; r < table->rowCount(); r++) rows << Cell(r, AddressTableModel::Address);
        return rows;
    }

    std::string BookLabel(const QString& address)
    {
        LOCK(wallet->cs_wallet);
        const auto mi = wallet->mapAddressBook.find(CVexalonAddress(address.toStdString()).Get());
        return mi == wallet->mapAddressBook.end() ? "<none>" : mi->second;
    }

    size_t PoolSize()
    {
        LOCK(wallet->cs_wallet);
        return wallet->setKeyPool.size();
    }

    // Encrypts (the wallet is left locked, with a fresh pool) and takes every
    // key out of the pool.
    void EncryptAndEmptyPool()
    {
        ASSERT_TRUE(wallet->EncryptWallet(PASSPHRASE));
        CPubKey key;
        // Takes keys until the pool yields none. The assertions after it state what callers build
        // on: 0 keys left and a locked wallet, so the next receiving address needs an unlock.
        while (wallet->GetKeyFromPool(key)) {
        }
        ASSERT_EQ(PoolSize(), 0u);
        ASSERT_TRUE(wallet->IsLocked());
    }
};

// The four entries combine both kinds with an empty and a non-empty label.
TEST_F(AddressTableTest, RowsRolesAndFlags)
{
    const QString send1 = Sending("shop");
    const QString send2 = Sending("");
    const QString recv1 = Receiving("");
    const QString recv2 = Receiving("savings");
    Open();

    // The expected order is computed, not written down. QString's operator< compares code units,
    // so upper-case letters sort before lower-case ones; the table has to use the same order.
    QStringList sorted{send1, send2, recv1, recv2};
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Rows(), sorted);
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->headerData(0, Qt::Horizontal, Qt::DisplayRole), QVariant(QString("Label")));
    EXPECT_EQ(table->headerData(1, Qt::Horizontal, Qt::DisplayRole), QVariant(QString("Address")));
    EXPECT_FALSE(table->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(table->headerData(0, Qt::Horizontal, Qt::EditRole).isValid());
    // With four rows and two columns the last valid cell is (3, 1), so row 4 and column 2 are the
    // first ones outside.
    EXPECT_FALSE(table->index(4, 0).isValid());
    EXPECT_FALSE(table->index(0, 2).isValid());

    // label is what EditRole gives and display what DisplayRole gives; they differ for the empty
    // label. kind is the text of TypeRole.
    struct Case {
        QString address;
        const char* label;
        const char* display;
        const char* kind;
    };
    const Case cases[] = {
        {send1, "shop", "shop", "S"},
        {send2, "", "(no label)", "S"},
        {recv1, "", "(no label)", "R"},
        {recv2, "savings", "savings", "R"},
    };
    for (const Case& c : cases) {
        // The row depends on how the addresses sort, so it is looked up for each case. The
        // assertion stops the test before a -1 is used as a row.
        const int row = table->lookupAddress(c.address);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Cell(row, AddressTableModel::Label), c.label);
        EXPECT_EQ(Cell(row, AddressTableModel::Label, Qt::DisplayRole), c.display);
        EXPECT_EQ(Cell(row, AddressTableModel::Address, Qt::DisplayRole), c.address);
        EXPECT_EQ(Cell(row, AddressTableModel::Label, AddressTableModel::TypeRole), c.kind);
        EXPECT_EQ(table->labelForAddress(c.address), c.label);

        const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        EXPECT_EQ(table->flags(table->index(row, AddressTableModel::Label)), base | Qt::ItemIsEditable);
        // A label can be edited in both kinds of row, an address just in a sending row. The
        // std::string makes == compare the text; two const char* would compare pointers.
        EXPECT_EQ(table->flags(table->index(row, AddressTableModel::Address)),
                  std::string(c.kind) == "S" ? base | Qt::ItemIsEditable : base);

        const QFont font = table->data(table->index(row, AddressTableModel::Address), Qt::FontRole).value<QFont>();
        EXPECT_EQ(font, GUIUtil::addressFont());
        // An invalid QVariant converts to a default QFont, so this holds whether the label column
        // returns no font or the default one.
        EXPECT_EQ(table->data(table->index(row, AddressTableModel::Label), Qt::FontRole).value<QFont>(), QFont());
        EXPECT_FALSE(table->data(table->index(row, AddressTableModel::Label), Qt::ToolTipRole).isValid());
    }
    EXPECT_EQ(table->flags(QModelIndex()), Qt::NoItemFlags);
    EXPECT_FALSE(table->data(QModelIndex(), Qt::DisplayRole).isValid());
}

TEST_F(AddressTableTest, EditingCells)
{
    const QString send = Sending("shop");
    const QString other = Sending("other");
    const QString recv = Receiving("mine");
    Open();
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    // Used twice: first for the edit of the receiving row, then for the move of the sending row.
    // The move passes the duplicate check because the first edit leaves this address out of the
    // book.
    const QString strNew = AddressOf(chain.NewKey());

    // Looks the row up on each call, because a changed address can move rows.
    auto edit = [&](const QString& address, int column, const QString& value) {
        return table->setData(table->index(table->lookupAddress(address), column), value, Qt::EditRole);
    };

    // Labels: the current one changes nothing; a new one goes to the wallet
    // and reaches the row with its notification.
    EXPECT_FALSE(edit(send, AddressTableModel::Label, "shop"));
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::NO_CHANGES);
    EXPECT_TRUE(edit(send, AddressTableModel::Label, "corner shop"));
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);
    EXPECT_EQ(BookLabel(send), "corner shop");
    // The wallet already has the new label, but its notification is still queued, so the table has
    // signalled nothing yet.
    EXPECT_EQ(changed.count(), 0);
    DeliverQueued();
    ASSERT_EQ(changed.count(), 1);
    const int row = table->lookupAddress(send);
    // The first two arguments of dataChanged are the top left and bottom right index: one signal
    // covers both columns of the row.
    EXPECT_EQ(changed[0][0].toModelIndex(), table->index(row, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), table->index(row, 1));
    EXPECT_EQ(Cell(row, AddressTableModel::Label), "corner shop");

    // Addresses: unchanged, invalid, already booked, in that order of checks.
    EXPECT_FALSE(edit(send, AddressTableModel::Address, send));
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::NO_CHANGES);
    EXPECT_FALSE(edit(send, AddressTableModel::Address, "not an address"));
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::INVALID_ADDRESS);
    EXPECT_FALSE(edit(send, AddressTableModel::Address, other));
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::DUPLICATE_ADDRESS);
    // The duplicate check also applies to a receiving row, before its kind matters.
    EXPECT_FALSE(edit(recv, AddressTableModel::Address, other));
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::DUPLICATE_ADDRESS);

    // A receiving row passes the checks and keeps its address.
    EXPECT_TRUE(edit(recv, AddressTableModel::Address, strNew));
    // True from setData means here that no check refused the value, not that something changed:
    // the new address is not booked and the old entry stays.
    EXPECT_EQ(BookLabel(strNew), "<none>");
    EXPECT_EQ(BookLabel(recv), "mine");

    // A sending row moves to the new address under its label.
    EXPECT_TRUE(edit(send, AddressTableModel::Address, strNew));
    EXPECT_EQ(BookLabel(send), "<none>");
    EXPECT_EQ(BookLabel(strNew), "corner shop");
    DeliverQueued();
    EXPECT_EQ(table->lookupAddress(send), -1);
    ASSERT_GE(table->lookupAddress(strNew), 0);
    EXPECT_EQ(Cell(table->lookupAddress(strNew), AddressTableModel::Label), "corner shop");
    // The move is one deletion and one addition: 3 - 1 + 1 = 3.
    EXPECT_EQ(table->rowCount(), 3);

    // Another role is refused without a reason; an invalid index keeps the last one.
    EXPECT_FALSE(table->setData(table->index(0, AddressTableModel::Label), "x", Qt::DisplayRole));
    // The call returned false and yet the status is OK, so a caller needs the return value as well
    // to know whether an edit was taken.
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);
    // Sets the status to NO_CHANGES first. If it were still OK, the next call could reset it to OK
    // unnoticed.
    EXPECT_FALSE(edit(strNew, AddressTableModel::Address, strNew));
    EXPECT_FALSE(table->setData(QModelIndex(), "x", Qt::EditRole));
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::NO_CHANGES);
}

TEST_F(AddressTableTest, AddingSendingAddresses)
{
    // Gives the later additions several rows to sort between.
    for (int i = 0; i < 4; i++) Sending("known " + std::to_string(i));
    Open();
    QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
    const QString known = Cell(0, AddressTableModel::Address);

    // addRow returns the address it added, or an empty string when it refuses. QString() compares
    // equal to any empty string, null or not.
    EXPECT_EQ(table->addRow(AddressTableModel::Send, "x", "Z123"), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::INVALID_ADDRESS);
    EXPECT_EQ(table->addRow(AddressTableModel::Send, "x", known), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::DUPLICATE_ADDRESS);
    // An unknown type is refused while the status stays OK; the empty result is the sign of
    // failure here.
    EXPECT_EQ(table->addRow("X", "x", AddressOf(chain.NewKey())), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);

    // New entries land at their sorted rows.
    for (int i = 0; i < 5; i++) {
        const QString address = AddressOf(chain.NewKey());
        EXPECT_EQ(table->addRow(AddressTableModel::Send, "new", address), address);
        EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);
        DeliverQueued();
        // One insertion for each address so far. It is an assertion because last() on an empty spy
        // is not allowed.
        ASSERT_EQ(inserted.count(), i + 1);
        // Argument 0 of rowsInserted is the parent and argument 1 the first new row, which has to
        // be where a look-up then finds the address.
        EXPECT_EQ(inserted.last()[1].toInt(), table->lookupAddress(address));
        QStringList sorted = Rows();
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(Rows(), sorted);
    }
    // 4 known and 5 new rows; the three refused calls above added none.
    EXPECT_EQ(table->rowCount(), 9);
}

TEST_F(AddressTableTest, NewReceivingAddressFromThePool)
{
    // Set before the encryption, which leaves a fresh pool. The test reads the pool's size
    // afterwards and does not count on 3.
    ScopedArg keypool("-keypool", "3");
    NewWalletKey();
    ASSERT_TRUE(wallet->EncryptWallet(PASSPHRASE));
    ASSERT_TRUE(wallet->IsLocked());
    Open();
    int nAsked = 0;
    // Only counts the requests. It unlocks nothing, so an address obtained below comes from a
    // wallet that is still locked.
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] { nAsked++; });

    // A locked wallet with keys in its pool gives one without asking.
    const size_t nPool = PoolSize();
    ASSERT_GT(nPool, 0u);
    // The address argument plays no part for a receiving row; the result is the address of a key
    // that the wallet holds.
    const QString address = table->addRow(AddressTableModel::Receive, "salary", "ignored");
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);
    ASSERT_FALSE(address.isEmpty());
    EXPECT_EQ(nAsked, 0);
    // Exactly one key has left the pool, and none was added in its place while the wallet is
    // locked.
    EXPECT_EQ(PoolSize(), nPool - 1);
    CKeyID keyID;
    // Decoded back to the key ID, so that the wallet itself is asked whether it owns the key,
    // without the table.
    ASSERT_TRUE(CVexalonAddress(address.toStdString()).GetKeyID(keyID));
    EXPECT_TRUE(wallet->HaveKey(keyID));
    DeliverQueued();
    const int row = table->lookupAddress(address);
    ASSERT_GE(row, 0);
    EXPECT_EQ(Cell(row, AddressTableModel::Label, AddressTableModel::TypeRole), "R");
    EXPECT_EQ(Cell(row, AddressTableModel::Label), "salary");
}

TEST_F(AddressTableTest, NewReceivingAddressWithAnEmptyPool)
{
    ScopedArg keypool("-keypool", "2");
    NewWalletKey();
    EncryptAndEmptyPool();
    Open();

    // The user cancels the unlock.
    int nAsked = 0;
    // The connection is kept so that it can be cut before the next slot is connected. With both in
    // place one request would count twice.
    QMetaObject::Connection dialog =
        QObject::connect(model.get(), &WalletModel::requireUnlock, [&] { nAsked++; });
    EXPECT_EQ(table->addRow(AddressTableModel::Receive, "x", ""), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::WALLET_UNLOCK_FAILURE);
    EXPECT_EQ(nAsked, 1);
    QObject::disconnect(dialog);

    // Unlocked, but the pool cannot be refilled (its records cannot be
    // written): no key, and the wallet is locked again.
    dialog = QObject::connect(model.get(), &WalletModel::requireUnlock, [&] {
        nAsked++;
        // A slot without a receiver object runs directly inside the emit, so the wallet is already
        // unlocked when addRow goes on.
        model->setWalletLocked(false, PASSPHRASE);
    });
    // A hook that returns false makes the operation fail. Here that hits each operation on "pool"
    // records, while other record types pass.
    SetDbOperationHookForTests(
        [](const std::string& strOperation, const std::string& strType) { return strType != "pool"; });
    QtMessages messages;
    EXPECT_EQ(table->addRow(AddressTableModel::Receive, "x", ""), QString());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::KEY_GENERATION_FAILURE);
    EXPECT_EQ(nAsked, 2);
    // The wallet was locked before the call, so it has to be locked after it, also when no key
    // came out.
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_FALSE(messages.Texts().isEmpty());
    // The unlocking slot stays connected, so the next attempt asks once more and brings the count
    // to 3.
    SetDbOperationHookForTests(nullptr);

    // With a pool that can be filled: a new key, and locked again afterwards.
    const QString address = table->addRow(AddressTableModel::Receive, "x", "");
    EXPECT_FALSE(address.isEmpty());
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);
    EXPECT_EQ(nAsked, 3);
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(BookLabel(address), "x");
}

// A new key whose removal from the pool or whose label cannot be written is
// not handed out: no address and no row; the next address works.
TEST_F(AddressTableTest, NewReceivingAddressWhoseRecordsCannotBeWritten)
{
    ScopedArg keypool("-keypool", "3");
    NewWalletKey();
    // The wallet is not encrypted in this test, so both failures come from the database and not
    // from an unlock.
    Open();
    DeliverQueued();
    const int nRows = table->rowCount(QModelIndex());
    // The one operation on the one record type that fails in a case.
    struct Case {
        const char* pszOperation;
        const char* pszType;
    };
    for (const Case& c : {Case{"erase", "pool"}, Case{"write", "name"}}) {
        SCOPED_TRACE(c.pszType);
        // False just when both parts match: in the first case erasing a "pool" record fails, but
        // writing one passes. The lambda refers to the loop's c, so it is removed before the round
        // ends.
        SetDbOperationHookForTests([&](const std::string& strOperation, const std::string& strType) {
            return !(strOperation == c.pszOperation && strType == c.pszType);
        });
        QtMessages messages;
        EXPECT_EQ(table->addRow(AddressTableModel::Receive, "failed", ""), QString());
        EXPECT_EQ(table->getEditStatus(), AddressTableModel::KEY_GENERATION_FAILURE);
        SetDbOperationHookForTests(nullptr);
        // A row would appear with its notification, so the rows are counted after the delivery.
        DeliverQueued();
        EXPECT_EQ(table->rowCount(QModelIndex()), nRows);
    }
    const QString address = table->addRow(AddressTableModel::Receive, "works", "");
    EXPECT_EQ(table->getEditStatus(), AddressTableModel::OK);
    EXPECT_FALSE(address.isEmpty());
    EXPECT_EQ(BookLabel(address), "works");
}

TEST_F(AddressTableTest, RemovingRows)
{
    const QString send1 = Sending("a");
    const QString send2 = Sending("b");
    const QString recv = Receiving("c");
    Open();
    QSignalSpy removed(table, &QAbstractItemModel::rowsRemoved);

    EXPECT_FALSE(table->removeRows(table->lookupAddress(recv), 1));
    // Two rows at once are refused, whatever their kinds.
    EXPECT_FALSE(table->removeRows(table->lookupAddress(send1), 2));
    EXPECT_FALSE(table->removeRows(0, 0));
    // The valid rows are 0 to 2, so 3 is the first one past the end.
    EXPECT_FALSE(table->removeRows(3, 1));
    EXPECT_FALSE(table->removeRows(-1, 1));
    // A removal made by mistake would show in the table from here on, so the checks come after the
    // delivery.
    DeliverQueued();
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(BookLabel(recv), "c");
    EXPECT_EQ(BookLabel(send1), "a");

    const int row = table->lookupAddress(send2);
    EXPECT_TRUE(table->removeRows(row, 1));
    EXPECT_EQ(BookLabel(send2), "<none>");
    EXPECT_EQ(table->rowCount(), 3);  // until the notification arrives
    DeliverQueued();
    ASSERT_EQ(removed.count(), 1);
    // Arguments 1 and 2 of rowsRemoved are the first and last row; both are the same for a single
    // row.
    EXPECT_EQ(removed[0][1].toInt(), row);
    EXPECT_EQ(removed[0][2].toInt(), row);
    EXPECT_EQ(table->lookupAddress(send2), -1);
    EXPECT_EQ(table->rowCount(), 2);
}

TEST_F(AddressTableTest, NotificationsThatDoNotFitOnlyWarn)
{
    const QString known = Sending("a");
    Open();
    const QString absent = AddressOf(chain.NewKey());
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(table, &QAbstractItemModel::rowsRemoved);

    // updateEntry is called directly in these cases, so the table gets changes that the wallet
    // never made. Status 7 is none of the three known ones and is ignored without a warning.
    struct Case {
        QString address;
        int status;
        const char* warning;  // null: none
    };
    const Case cases[] = {
        {known, CT_NEW, "AddressTablePriv::updateEntry : Warning: Got CT_NEW, but entry is already in model"},
        {absent, CT_UPDATED, "AddressTablePriv::updateEntry : Warning: Got CT_UPDATED, but entry is not in model"},
        {absent, CT_DELETED, "AddressTablePriv::updateEntry : Warning: Got CT_DELETED, but entry is not in model"},
        {absent, 7, nullptr},
    };
    for (const Case& c : cases) {
        // Created anew for each case, so a case sees its own messages and the comparison below
        // demands exactly one.
        QtMessages messages;
        table->updateEntry(c.address, "changed", false, c.status);
        if (c.warning)
            EXPECT_EQ(messages.Texts(), QStringList{c.warning});
        else
            EXPECT_TRUE(messages.Texts().isEmpty());
    }
    EXPECT_EQ(Rows(), QStringList{known});
    EXPECT_EQ(Cell(0, AddressTableModel::Label), "a");
    // Counts cannot be negative, so a sum of 0 means that none of the three signals came.
    EXPECT_EQ(changed.count() + inserted.count() + removed.count(), 0);

    // A fitting update changes kind and label.
    table->updateEntry(known, "b", true, CT_UPDATED);
    EXPECT_EQ(Cell(0, AddressTableModel::Label), "b");
    // The kind follows the argument: the row turns to "R" although the address is not one of the
    // wallet's keys.
    EXPECT_EQ(Cell(0, AddressTableModel::Label, AddressTableModel::TypeRole), "R");
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AddressTableTest, LookUps)
{
    const QString send = Sending("shop");
    Open();
    EXPECT_EQ(table->lookupAddress(send), 0);
    // Just a whole address matches. One without its last or its first character gives -1, not a
    // neighbouring row.
    EXPECT_EQ(table->lookupAddress(send.left(send.size() - 1)), -1);
    EXPECT_EQ(table->lookupAddress(send.mid(1)), -1);
    EXPECT_EQ(table->lookupAddress(""), -1);
    EXPECT_EQ(table->labelForAddress(send), "shop");
    // An address that is not booked and a text that is no address both give an empty label, the
    // same as a booked address without one. lookupAddress tells them apart.
    EXPECT_EQ(table->labelForAddress(AddressOf(chain.NewKey())), "");
    EXPECT_EQ(table->labelForAddress("nonsense"), "");
}

TEST_F(AddressTableTest, GermanTexts)
{
    Sending("");
    // Exists before the models and until the end of the test, so the texts are German whether the
    // model takes them when built or when asked.
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    Open();
    EXPECT_EQ(table->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Bezeichnung");
    EXPECT_EQ(table->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Adresse");
    EXPECT_EQ(Cell(0, AddressTableModel::Label, Qt::DisplayRole), "(keine Bezeichnung)");
}

// With no rows even row 0 lies outside, so both the look-up and the removal have to cope with an
// empty list.
TEST_F(AddressTableTest, EmptyBook)
{
    Open();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->lookupAddress(AddressOf(chain.NewKey())), -1);
    EXPECT_FALSE(table->removeRows(0, 1));
}

} // namespace
