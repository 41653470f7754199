// Tests of the transaction table on a wallet that follows a chain of real
// blocks: rows in hash order as transactions arrive and leave, notifications
// that do not fit, every cell's text, colour and icon, reads that never wait
// for the core, and the announcements of changed cells.
#include "qt/transactiontablemodel.h"

#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "chain/merkletx.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/qt/messages.h"
#include "common/qt/print.h"
#include "common/qt/transactions.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Registering from a constant's initialiser runs before main calls into googletest, which is when
// environments must be known. Googletest takes ownership of both objects, so nothing here deletes
// them.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const categories = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"qt"}, false));

// Builds the address text of a key's ID, so that expected cells can be worked out from the key
// instead of being read back from the model.
QString AddressOf(const CKey& key)
{
    return QString::fromStdString(CVexalonAddress(key.GetPubKey().GetID()).ToString());
}

// Gives the hash as the table's row ids spell it. A row id is this text, a dash and a three-digit
// index, so the second row of a transaction ends in "-001".
QString Hex(const uint256& hash)
{
    return QString::fromStdString(hash.GetHex());
}

// Whether the variant is an icon drawn as the resource at path.
bool IsIcon(const QVariant& v, const QString& path)
{
    // An empty variant or a colour is turned away here, before the cast below could make a null
    // icon of it.
    if (v.typeId() != QMetaType::QIcon) return false;
    // QImage equality needs equal size and format, so both images are converted to ARGB32. The
    // stored picture must itself be 32 by 32 pixels to match what is drawn here.
    const QImage drawn = qvariant_cast<QIcon>(v).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage stored = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // A path that names no resource loads as a null image, and two null images compare equal.
    // Without the null test, a misspelt path would match an icon that draws nothing.
    return !stored.isNull() && drawn == stored;
}

// Checks for exactly this colour. The type is compared first because Qt can convert other values,
// such as a colour's name in a string, to a QColor.
bool IsColor(const QVariant& v, const QColor& color)
{
    return v.typeId() == QMetaType::QColor && qvariant_cast<QColor>(v) == color;
}

// Reads the model the way a view does, through index() and data(), and finds rows by their id.
// Tests should not write down row numbers when several transactions are shown, because a row's
// place depends on its hash.
class TransactionTableTest : public TransactionTableFixture
{
protected:
    // An out-of-range row or column gives an invalid index, for which data() returns an empty
    // variant, so a wrong position shows up as a failed comparison. The model's own roles concern
    // the whole row and are mostly read with column 0.
    QVariant Cell(int row, int column, int role) const { return table->data(table->index(row, column), role); }

    // The row ids in table order.
    QStringList TxIds() const
    {
        QStringList ids;
        for (int r = 0; r < table->rowCount(); r++) ids << Cell(r, 0, TransactionTableModel::TxIDRole).toString();
        return ids;
    }

    // The table row of the transaction's row idx; -1 when absent.
    int RowOf(const uint256& hash, int idx = 0) const
    {
        // QStringList::indexOf supplies the -1 for an absent id. Tests that go on to use the row
        // check for it first, or rely on the comparison failing.
        return static_cast<int>(TxIds().indexOf(TransactionRecord::formatSubTxId(hash, idx)));
    }

    // All ids have the same length and use the same digits, so plain string order is the order of
    // the hashes, and within one transaction the order of its rows.
    static bool Sorted(const QStringList& ids) { return std::is_sorted(ids.begin(), ids.end()); }

    // A payment of nValue from a foreign coin to a new key of the wallet's,
    // whose hash lies strictly between the lowest and the highest row hash of
    // the table; not yet offered anywhere.
    CTransaction PaymentBetween(int64_t nValue)
    {
        // The table needs rows of at least two different transactions. With none, first() has
        // nothing to return, and with one, no hash lies strictly between the bounds and the loop
        // below would not end.
        const QStringList ids = TxIds();
        const CTransaction txForeign = Fund({CTxOut(10 * COIN, Elsewhere())});
        // The key is drawn once, outside the loop, so the tries differ in their amount alone and
        // the wallet does not gain a key for each.
        const CScript script = PayTo(NewWalletKey());
        // Taking one smallest unit off the amount changes the hash, so each pass is a new draw
        // until one falls inside the bounds. The payment returned may therefore be slightly below
        // nValue, and callers should not expect the exact amount.
        for (int64_t n = 0;; n++) {
            const CTransaction tx = Spend(txForeign, 0, {CTxOut(nValue - n, script)});
            const QString id = Hex(tx.GetHash()) + "-000";
            if (id > ids.first() && id < ids.last()) return tx;
        }
    }
};

TEST_F(TransactionTableTest, RowsFollowTheHashOrder)
{
    // Two outputs to the wallet make two rows of one transaction. With the three single payments
    // below, the table opens with 2 + 3 = 5 rows.
    const CTransaction txTwo = Fund({CTxOut(COIN, PayTo(NewWalletKey())), CTxOut(2 * COIN, PayTo(NewWalletKey()))});
    for (int i = 0; i < 3; i++) Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    Open();
    ASSERT_EQ(table->rowCount(), 5);
    EXPECT_TRUE(Sorted(TxIds())) << TxIds().join(' ').toStdString();
    // The ids differ only in the suffix, so no other transaction's row can sort between these two.
    EXPECT_EQ(RowOf(txTwo.GetHash(), 1), RowOf(txTwo.GetHash(), 0) + 1);

    // A new transaction's rows go where its hash belongs, not at the end.
    const CTransaction tx = PaymentBetween(3 * COIN);
    QStringList ids = TxIds();
    // lower_bound yields the first id not less than the new one, which is the row the newcomer
    // must take while the rows from there on move down.
    const int nExpected = static_cast<int>(
        std::lower_bound(ids.begin(), ids.end(), Hex(tx.GetHash()) + "-000") - ids.begin());
    // PaymentBetween keeps the hash below the last row's, so the expected place is inside the
    // table. A model that merely appended would fail the checks that follow.
    ASSERT_LT(nExpected, table->rowCount());
    QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(Pool(tx));
    EXPECT_EQ(inserted.count(), 0);  // queued, not yet delivered
    DeliverQueued();
    ASSERT_EQ(inserted.count(), 1);
    // The signal carries the parent, the first row and the last row. For a single inserted row the
    // first and the last are the same.
    EXPECT_EQ(inserted[0][1].toInt(), nExpected);
    EXPECT_EQ(inserted[0][2].toInt(), nExpected);
    EXPECT_EQ(RowOf(tx.GetHash()), nExpected);
    EXPECT_TRUE(Sorted(TxIds()));
    // The filter proxy must have followed the insertion too: five rows plus the new one.
    EXPECT_EQ(proxy->rowCount(), 6);

    // Confirming it changes no rows: the status follows on the next read.
    AddBlock({tx});
    DeliverQueued();
    // The count is still the one from the arrival, so the confirmation was not turned into a
    // second insertion.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(table->rowCount(), 6);
}

TEST_F(TransactionTableTest, PersistentIndexesKeepTheirRows)
{
    const CTransaction txFirst = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    std::vector<CTxOut> vout;
    // One foreign output for each later payment, so the forty payments are independent of each
    // other. None pays the wallet, which leaves the table at a single row until they arrive.
    for (int i = 0; i < 40; i++) vout.push_back(CTxOut(COIN, Elsewhere()));
    const CTransaction txForeign = Fund(vout);
    Open();
    ASSERT_EQ(table->rowCount(), 1);
    const QPersistentModelIndex first(table->index(0, TransactionTableModel::Amount));

    // Forty arrivals, one insertion each, with the proxy (and the model
    // testers) over the table: the row list moves in memory on the way, and
    // neither the proxy's mappings nor a persistent index may follow it.
    for (unsigned int i = 0; i < 40; i++)
        ASSERT_TRUE(Pool(Spend(txForeign, i, {CTxOut(COIN - CENT, PayTo(NewWalletKey()))})));
    // The forty notifications are handled here in one go, each as an insertion of its own, before
    // anything is read again.
    DeliverQueued();
    ASSERT_EQ(table->rowCount(), 41);
    // Every arrival with a lower hash pushes the first transaction down by one, so the index has
    // to report its present row and not the 0 it was made with.
    EXPECT_EQ(first.row(), RowOf(txFirst.GetHash()));
    EXPECT_EQ(first.data(TransactionTableModel::TxIDRole).toString(), Hex(txFirst.GetHash()) + "-000");
    // The arrivals pay COIN - CENT, so reading exactly COIN shows that the index did not slip to a
    // neighbour.
    EXPECT_EQ(first.data(Qt::EditRole).toLongLong(), COIN);
}

TEST_F(TransactionTableTest, NotificationsThatChangeWhatIsShown)
{
    const CTransaction txOld = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    // A table without wallet model hears nothing by itself.
    TransactionTableModel direct(wallet.get(), nullptr);
    // The tester checks the model's answers and signals on each change, and in Fatal mode ends the
    // run at the first inconsistency, such as a row count that does not fit the rows announced.
    QAbstractItemModelTester directTester(&direct, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(direct.rowCount(), 1);

    // An update of a shown transaction the table lacks inserts it.
    const CTransaction txNew = Fund({CTxOut(COIN, PayTo(NewWalletKey())), CTxOut(COIN, PayTo(NewWalletKey()))});
    // Both outputs pay the wallet, so the one transaction adds two rows: 1 + 2 = 3. The wallet
    // knew it beforehand, but this table shows it only once told.
    direct.updateTransaction(Hex(txNew.GetHash()), CT_UPDATED);
    EXPECT_EQ(direct.rowCount(), 3);
    direct.updateTransaction(Hex(txNew.GetHash()), CT_UPDATED);  // present: nothing
    EXPECT_EQ(direct.rowCount(), 3);

    // A coinbase shows while its block is in the main chain; an update after
    // the block left removes its row.
    const CBlock block = AddBlockPaying(NewWalletKey());
    const uint256 hashCoinBase = block.vtx[0].GetHash();
    direct.updateTransaction(Hex(hashCoinBase), CT_NEW);
    EXPECT_EQ(direct.rowCount(), 4);
    {
        // The block index map belongs to the chain state, so it is read and the chain switched
        // under cs_main. The lock is released before the model is called again.
        LOCK(cs_main);
        ForkAround(mapBlockIndex.at(block.GetHash()));
    }
    // Created only now, so the removals counted are those from the fork onwards: one for the
    // coinbase, then one for the deletion.
    QSignalSpy removed(&direct, &QAbstractItemModel::rowsRemoved);
    direct.updateTransaction(Hex(hashCoinBase), CT_UPDATED);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(direct.rowCount(), 3);
    // Now a new one for it is not shown either.
    direct.updateTransaction(Hex(hashCoinBase), CT_NEW);
    EXPECT_EQ(direct.rowCount(), 3);

    // A deletion removes all rows of the transaction.
    direct.updateTransaction(Hex(txNew.GetHash()), CT_DELETED);
    // The two rows of the transaction go in one removal, so the signal count rises from 1 to 2
    // while the row count falls from 3 to 1.
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(direct.rowCount(), 1);
    EXPECT_EQ(direct.data(direct.index(0, 0), TransactionTableModel::TxIDRole).toString(),
              Hex(txOld.GetHash()) + "-000");
}

TEST_F(TransactionTableTest, WarningsAndDebugLines)
{
    const CTransaction tx = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    const DebugOn debug;
    QtMessages messages(true);
    // The table is opened inside the captured section because loading the wallet writes the first
    // expected line, the one of refreshWallet.
    const std::string log = Logged([&] {
        Open();
        QSignalSpy inserted(table, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(table, &QAbstractItemModel::rowsRemoved);
        table->updateTransaction(Hex(tx.GetHash()), CT_NEW);               // already there
        // A small number used as a hash stands for a transaction neither the wallet nor the table
        // has. All three calls must leave the rows alone and only write a warning.
        table->updateTransaction(Hex(uint256(7)), CT_DELETED);              // never there
        table->updateTransaction(Hex(uint256(8)), CT_NEW);                  // not in the wallet
        EXPECT_EQ(inserted.count() + removed.count(), 0);
        EXPECT_EQ(table->rowCount(), 1);
    });
    const std::string hash = tx.GetHash().GetHex();
    const std::string warning = "GUI: TransactionTablePriv::updateWallet : Warning: Got ";
    // The number after each hash is the change type, 0 for CT_NEW and 2 for CT_DELETED. Index is a
    // half-open row range: 0-1 is the one row present, 0-0 an empty range at the place where the
    // hash would go. Plain literals are wrapped in std::string so that the list has a single
    // element type. The lines are looked for one by one, so their order is not checked.
    for (const std::string& line : {
             std::string("GUI: TransactionTablePriv::refreshWallet\n"),
             "GUI: TransactionTablePriv::updateWallet : " + hash + " 0\n",
             std::string("GUI:    inWallet=1 inModel=1 Index=0-1 showTransaction=1 derivedStatus=0\n"),
             warning + "CT_NEW, but transaction is already in model\n",
             "GUI: TransactionTablePriv::updateWallet : " + uint256(7).GetHex() + " 2\n",
             std::string("GUI:    inWallet=0 inModel=0 Index=0-0 showTransaction=0 derivedStatus=2\n"),
             warning + "CT_DELETED, but transaction is not in model\n",
             warning + "CT_NEW, but transaction is not in wallet\n",
         })
        EXPECT_TRUE(Contains(log, line)) << line << "in\n" << log;

    // Without -debug the lines go nowhere.
    fDebug = false;
    // The same call as the first one above, so the missing line is due to the flag alone.
    const std::string quiet = Logged([&] { table->updateTransaction(Hex(tx.GetHash()), CT_NEW); });
    EXPECT_FALSE(Contains(quiet, "TransactionTablePriv")) << quiet;
    EXPECT_TRUE(messages.Has("TransactionTablePriv::updateWallet : " + Hex(tx.GetHash()) + " 0"));
}

TEST_F(TransactionTableTest, CellsOfEachKind)
{
    const CKey keyLabelled = NewWalletKey();
    wallet->SetAddressBookName(keyLabelled.GetPubKey().GetID(), "Büro");
    const CKey keyBare = NewWalletKey();
    const CTransaction txIn = Fund({CTxOut(3 * COIN, PayTo(keyLabelled)), CTxOut(2 * COIN, PayTo(keyBare))});
    const CKey keyPayee = chain.NewKey();
    // Spends the 2 coins of output 1: 1 to the payee, 0.99 back to the wallet and 0.01 as fee. The
    // row shows payment plus fee, hence -1.01 below.
    const CTransaction txOut = Spend(txIn, 1, {CTxOut(COIN, PayTo(keyPayee)), CTxOut(COIN - CENT, PayTo(NewWalletKey()))});
    // Spends the 3 coins of output 0 and gets back all but a cent, so only the fee of 0.01 shows
    // as the row's amount.
    const CTransaction txSelf = Spend(txIn, 0, {CTxOut(3 * COIN - CENT, PayTo(keyLabelled))});
    AddBlock({txOut, txSelf});
    const CKey keyMined = NewWalletKey();
    const CBlock blockMined = AddBlockPaying(keyMined);
    const uint256 hashMined = blockMined.vtx[0].GetHash();
    // From outside, unconfirmed: it does not count yet.
    const CTransaction txForeign = Fund({CTxOut(5 * COIN, Elsewhere())});
    const CKey keyPending = NewWalletKey();
    // Only the first output is the wallet's. It stays in the pool, so the row is a receipt that is
    // not yet part of the balance.
    const CTransaction txPending =
        Spend(txForeign, 0, {CTxOut(COIN, PayTo(keyPending)), CTxOut(4 * COIN - CENT, Elsewhere())});
    ASSERT_TRUE(Pool(txPending));
    Open();

    const int rIn = RowOf(txIn.GetHash(), 0);
    const int rBare = RowOf(txIn.GetHash(), 1);
    const int rOut = RowOf(txOut.GetHash());
    const int rSelf = RowOf(txSelf.GetHash());
    const int rMined = RowOf(hashMined);
    const int rPending = RowOf(txPending.GetHash());
    // A missing row would be -1 and make every later check fail in a misleading way, so the test
    // stops here instead.
    ASSERT_TRUE(rIn >= 0 && rBare >= 0 && rOut >= 0 && rSelf >= 0 && rMined >= 0 && rPending >= 0);
    const QString strLabelled = AddressOf(keyLabelled);
    const QString strBare = AddressOf(keyBare);
    using M = TransactionTableModel;

    // Display texts.
    struct Text {
        int row;
        QString type;
        QString address;
        QString amount;
    };
    // Square brackets mark amounts that do not count yet, here the immature reward and the
    // unconfirmed payment. An address without a label stands in round brackets. The label's
    // trailing blank is part of the short form.
    const Text texts[] = {
        {rIn, "Received with", "Büro ", "3.00"},
        {rBare, "Received with", "(" + strBare + ")", "2.00"},
        {rOut, "Sent to", "(" + AddressOf(keyPayee) + ")", "-1.01"},
        {rSelf, "Payment to yourself", "(n/a)", "-0.01"},
        {rMined, "Mined", "(" + AddressOf(keyMined) + ")", "[50.00]"},
        {rPending, "Received with", "(" + AddressOf(keyPending) + ")", "[1.00]"},
    };
    for (const Text& t : texts) {
        EXPECT_EQ(Cell(t.row, M::Type, Qt::DisplayRole).toString(), t.type) << t.row;
        EXPECT_EQ(Cell(t.row, M::ToAddress, Qt::DisplayRole).toString(), t.address) << t.row;
        EXPECT_EQ(Cell(t.row, M::Amount, Qt::DisplayRole).toString(), t.amount) << t.row;
    }
    // The role for other code leaves out the square brackets that the cell puts around the same
    // amount.
    EXPECT_EQ(Cell(rPending, 0, M::FormattedAmountRole).toString(), "1.00");
    EXPECT_EQ(Cell(rIn, M::Status, Qt::DisplayRole), QVariant());
    EXPECT_EQ(Cell(rIn, M::Date, Qt::DisplayRole).toString(),
              GUIUtil::dateTimeStr(Cell(rIn, M::Date, Qt::EditRole).toLongLong()));

    // Labels: the short form in the cell, the long one in the tool tip and the edit role.
    EXPECT_EQ(Cell(rIn, M::ToAddress, Qt::EditRole).toString(), "Büro (" + strLabelled + ")");
    // Five confirmations: the transaction's own block, the block with txOut and txSelf, the mined
    // block, and the two blocks that the Fund call for the foreign coin adds. The row of txSelf is
    // one block younger and so has four.
    EXPECT_EQ(Cell(rIn, M::Amount, Qt::ToolTipRole).toString(),
              "Confirming (5 of 10 recommended confirmations)\nReceived with Büro (" + strLabelled + ")");
    EXPECT_EQ(Cell(rSelf, M::Date, Qt::ToolTipRole).toString(),
              "Confirming (4 of 10 recommended confirmations)\nPayment to yourself");
    EXPECT_EQ(Cell(rIn, 0, M::LabelRole).toString(), "Büro");
    EXPECT_EQ(Cell(rIn, 0, M::AddressRole).toString(), strLabelled);
    EXPECT_EQ(Cell(rBare, 0, M::LabelRole).toString(), "");
    EXPECT_EQ(Cell(rBare, 0, M::TxIDRole).toString(), Hex(txIn.GetHash()) + "-001");

    // Sort values.
    EXPECT_EQ(Cell(rOut, M::Amount, Qt::EditRole), QVariant(qint64{-101 * CENT}));
    EXPECT_EQ(Cell(rOut, 0, M::AmountRole), QVariant(qint64{-101 * CENT}));
    EXPECT_EQ(Cell(rOut, M::Date, Qt::EditRole), QVariant(qint64{Stored(txOut.GetHash()).GetTxTime()}));
    EXPECT_EQ(Cell(rOut, 0, M::DateRole).toDateTime(), QDateTime::fromSecsSinceEpoch(Stored(txOut.GetHash()).GetTxTime()));
    EXPECT_EQ(Cell(rOut, M::Type, Qt::EditRole).toString(), "Sent to");
    // The sort text begins with the block height. A transaction in no block gets the largest
    // 32-bit signed integer there, beyond any real height. The eleven characters compared are its
    // ten digits and the dash.
    EXPECT_EQ(Cell(rPending, M::Status, Qt::EditRole).toString().left(11), "2147483647-");
    EXPECT_EQ(Cell(rOut, 0, M::TypeRole).toInt(), TransactionRecord::SendToAddress);
    EXPECT_EQ(Cell(rPending, 0, M::StatusRole).toInt(), TransactionStatus::Unconfirmed);
    EXPECT_EQ(Cell(rPending, 0, M::ConfirmedRole).toBool(), false);
    // This role already answers true at 5 of 10 confirmations: it tells whether the row counts,
    // not whether the recommended depth is reached.
    EXPECT_EQ(Cell(rIn, 0, M::ConfirmedRole).toBool(), true);

    // Colours: a row that does not count is grey in every column; an
    // immature reward is not.
    for (int c = 0; c < table->columnCount(); c++) {
        EXPECT_TRUE(IsColor(Cell(rPending, c, Qt::ForegroundRole), QColor(128, 128, 128))) << c;
        EXPECT_FALSE(IsColor(Cell(rMined, c, Qt::ForegroundRole), QColor(128, 128, 128))) << c;
    }
    EXPECT_TRUE(IsColor(Cell(rOut, M::Amount, Qt::ForegroundRole), QColor(255, 0, 0)));
    EXPECT_TRUE(IsColor(Cell(rIn, M::Amount, Qt::ForegroundRole), QColor(0, 128, 0)));
    // The reward is positive, yet its amount gets neither the green of a receipt nor the grey of a
    // row that does not count.
    EXPECT_EQ(Cell(rMined, M::Amount, Qt::ForegroundRole), QVariant());
    EXPECT_EQ(Cell(rIn, M::ToAddress, Qt::ForegroundRole), QVariant());
    // The lighter grey marks address cells without a label: a bare address, and the "(n/a)" of a
    // payment to oneself. The labelled row above keeps the view's default colour.
    EXPECT_TRUE(IsColor(Cell(rBare, M::ToAddress, Qt::ForegroundRole), QColor(140, 140, 140)));
    EXPECT_TRUE(IsColor(Cell(rSelf, M::ToAddress, Qt::ForegroundRole), QColor(140, 140, 140)));
    EXPECT_TRUE(IsColor(Cell(rMined, M::ToAddress, Qt::ForegroundRole), QColor(140, 140, 140)));
    EXPECT_EQ(Cell(rIn, M::Date, Qt::ForegroundRole), QVariant());

    // Type icons, in both themes; the dark theme's green.
    struct TypeIcon {
        int row;
        const char* name;
    };
    const TypeIcon icons[] = {{rIn, "tx_input"}, {rOut, "tx_output"}, {rSelf, "tx_inout"}, {rMined, "tx_mined"}};
    // The theme flag is read on each call of data(), so switching it needs no new table. The dark
    // theme comes last on purpose: the two checks after the loop depend on the flag still being
    // true.
    for (const bool fBlack : {false, true}) {
        fUseBlackTheme = fBlack;
        for (const TypeIcon& i : icons)
            EXPECT_TRUE(IsIcon(Cell(i.row, M::ToAddress, Qt::DecorationRole),
                               QString(fBlack ? ":/icons/black/" : ":/icons/") + i.name))
                << i.name << " " << fBlack;
    }
    EXPECT_TRUE(IsColor(Cell(rIn, M::Amount, Qt::ForegroundRole), QColor(0, 255, 0)));
    // (The arrows look alike in both themes; the mined and mixed icons do not.)
    EXPECT_FALSE(IsIcon(Cell(rMined, M::ToAddress, Qt::DecorationRole), ":/icons/tx_mined"));

    // Alignment, and nothing for other roles or an invalid index.
    for (int c = 0; c < table->columnCount(); c++)
        EXPECT_EQ(Cell(rIn, c, Qt::TextAlignmentRole).toInt(),
                  static_cast<int>(c == M::Amount ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(Cell(rIn, M::Amount, Qt::FontRole), QVariant());
    EXPECT_EQ(Cell(rIn, M::Date, Qt::DecorationRole), QVariant());
    EXPECT_EQ(table->data(QModelIndex(), Qt::DisplayRole), QVariant());
    EXPECT_EQ(table->data(QModelIndex(), M::TxIDRole), QVariant());
    EXPECT_FALSE(table->index(table->rowCount(), 0).isValid());
    EXPECT_FALSE(table->index(0, 5).isValid());
    EXPECT_FALSE(table->index(-1, 0).isValid());
    // The table is a flat list, so a cell has no rows below it, although the model as a whole has
    // several.
    EXPECT_EQ(table->rowCount(table->index(0, 0)), 0);
}

TEST_F(TransactionTableTest, OtherAndScriptRows)
{
    const CKey keyScript = NewWalletKey();
    // A bare one-of-one multisig script pays a key of the wallet's without naming one address, so
    // the row must show the sender's text from the wallet entry in place of an address.
    const CTransaction txScript =
        Fund({CTxOut(2 * COIN, CScript() << OP_1 << keyScript.GetPubKey() << OP_1 << OP_CHECKMULTISIG)});
    // Set before the table is opened, so that the value is there when the rows are built from the
    // wallet.
    Entry(txScript.GetHash()).mapValue["from"] = "Alice";
    const CTransaction txForeignCoin = Fund({CTxOut(20 * COIN, Elsewhere())});
    // The inputs are 5 coins of the wallet's and 20 foreign ones, the outputs 3 to the wallet and
    // 21 elsewhere, with 1 as fee. The wallet put in 5 and got back 3, so the single row shows
    // -2.00.
    const CTransaction txMixed = SpendCoins({Coin(5 * COIN), COutPoint(txForeignCoin.GetHash(), 0)},
                                            {CTxOut(3 * COIN, PayTo(NewWalletKey())), CTxOut(21 * COIN, Elsewhere())});
    AddBlock({txMixed});
    Open();
    using M = TransactionTableModel;
    const int rScript = RowOf(txScript.GetHash());
    const int rMixed = RowOf(txMixed.GetHash());
    EXPECT_EQ(Cell(rScript, M::Type, Qt::DisplayRole).toString(), "Received from");
    EXPECT_EQ(Cell(rScript, M::ToAddress, Qt::DisplayRole).toString(), "Alice");
    EXPECT_TRUE(Cell(rScript, M::Amount, Qt::ToolTipRole).toString().endsWith("\nReceived from Alice"));
    EXPECT_EQ(Cell(rMixed, M::Type, Qt::DisplayRole).toString(), "");
    EXPECT_EQ(Cell(rMixed, M::ToAddress, Qt::DisplayRole).toString(), "(n/a)");
    EXPECT_EQ(Cell(rMixed, M::Amount, Qt::DisplayRole).toString(), "-2.00");
    EXPECT_TRUE(IsIcon(Cell(rMixed, M::ToAddress, Qt::DecorationRole), ":/icons/tx_inout"));
    EXPECT_TRUE(IsIcon(Cell(rScript, M::ToAddress, Qt::DecorationRole), ":/icons/tx_input"));
}

TEST_F(TransactionTableTest, StatusTextsAndIcons)
{
    const CTransaction tx = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    Open();
    using M = TransactionTableModel;
    // Indexed by depth less one: the pictures advance up to depth 5 and then stay the same until
    // depth 10, which has an icon of its own.
    const char* const icons[] = {"transaction_1", "transaction_2", "transaction_3", "transaction_4",
                                 "transaction_5", "transaction_5", "transaction_5", "transaction_5", "transaction_5"};
    for (int nDepth = 1; nDepth <= 10; nDepth++) {
        const QVariant decoration = Cell(0, M::Status, Qt::DecorationRole);
        const QString tooltip = Cell(0, M::Status, Qt::ToolTipRole).toString();
        if (nDepth < 10) {
            EXPECT_TRUE(IsIcon(decoration, QString(":/icons/") + icons[nDepth - 1])) << nDepth;
            EXPECT_TRUE(tooltip.startsWith(QString("Confirming (%1 of 10 recommended confirmations)\n").arg(nDepth)))
                << tooltip.toStdString();
        } else {
            EXPECT_TRUE(IsIcon(decoration, ":/icons/transaction_confirmed"));
            EXPECT_TRUE(tooltip.startsWith("Confirmed (10 confirmations)\n")) << tooltip.toStdString();
        }
        // No notification is delivered between the passes. The next read of the cell has to notice
        // the new height by itself.
        chain.ExtendWork(1, SPACING);
    }
}

TEST_F(TransactionTableTest, OtherStatuses)
{
    // Each state on a transaction of its own: a reward at depth 40 (50 to
    // go), one in the pool, two not final, one in no block and no pool.
    const CBlock blockMined = AddBlockPaying(NewWalletKey());
    // One output for each of the four transactions below, so that they do not compete for the same
    // coin.
    const CTransaction txFund = Fund({CTxOut(10 * COIN, PayTo(NewWalletKey())), CTxOut(10 * COIN, PayTo(NewWalletKey())),
                                      CTxOut(10 * COIN, PayTo(NewWalletKey())), CTxOut(10 * COIN, PayTo(NewWalletKey()))});
    // The reward's block counts 1, the Fund call added 2 and these are 37, which makes the depth
    // of 40 expected below.
    chain.ExtendWork(37, SPACING);
    const std::vector<CTxOut> vout = {CTxOut(9 * COIN, PayTo(NewWalletKey()))};
    const CTransaction txUnconfirmed = Spend(txFund, 0, vout);
    ASSERT_TRUE(Pool(txUnconfirmed));
    // The wallet reads this lock time as a height, 480 blocks above the present one. The next
    // transaction's lock time is read as a clock time, one day ahead.
    const CTransaction txOpenBlock = WithLockTime(Spend(txFund, 1, vout), static_cast<uint32_t>(nBestHeight + 480));
    const uint32_t nLockTime = static_cast<uint32_t>(GetTime() + 86'400);
    const CTransaction txOpenDate = WithLockTime(Spend(txFund, 2, vout), nLockTime);
    const CTransaction txConflicted = Spend(txFund, 3, vout);
    for (const CTransaction& t : {txOpenBlock, txOpenDate, txConflicted}) AddToWalletOnly(t);
    Open();
    using M = TransactionTableModel;

    struct Case {
        uint256 hash;
        QString text;
        QVariant decoration;  // an icon path as text, or a colour
    };
    // The colour and path literals become variants of different types, by which the loop below
    // picks its check. In the last case 40 confirmations and the 50 to go give the 90 in the text.
    const Case cases[] = {
        {txOpenBlock.GetHash(), "Open for 480 more block(s)", QColor(64, 64, 255)},
        {txOpenDate.GetHash(), "Open until " + GUIUtil::dateTimeStr(static_cast<qint64>(nLockTime)), QColor(64, 64, 255)},
        {txConflicted.GetHash(), "Conflicted", ":/icons/transaction_conflicted"},
        {txUnconfirmed.GetHash(), "Unconfirmed", ":/icons/transaction_0"},
        {blockMined.vtx[0].GetHash(), "Immature (40 confirmations, will be available after 90)", ":/icons/transaction_2"},
    };
    for (const Case& c : cases) {
        const int row = RowOf(c.hash);
        ASSERT_GE(row, 0) << c.text.toStdString();
        EXPECT_TRUE(Cell(row, M::Status, Qt::ToolTipRole).toString().startsWith(c.text + "\n"))
            << Cell(row, M::Status, Qt::ToolTipRole).toString().toStdString();
        const QVariant decoration = Cell(row, M::Status, Qt::DecorationRole);
        if (c.decoration.typeId() == QMetaType::QColor)
            EXPECT_TRUE(IsColor(decoration, qvariant_cast<QColor>(c.decoration))) << c.text.toStdString();
        else
            EXPECT_TRUE(IsIcon(decoration, c.decoration.toString())) << c.text.toStdString();
    }

    // Nobody asked for the payment or the reward's block (both received long
    // ago): at the next height, Offline and the warning.
    SetRequestCount(txUnconfirmed.GetHash(), 0);
    SetRequestCount(blockMined.GetHash(), 0);
    // Clearing the counts alone would not show, since a status is kept until the height changes.
    // This block makes the next read work it out anew.
    chain.ExtendWork(1, SPACING);
    Wait(1);
    const int rUnconfirmed = RowOf(txUnconfirmed.GetHash());
    EXPECT_TRUE(Cell(rUnconfirmed, M::Status, Qt::ToolTipRole).toString().startsWith("Offline\n"));
    EXPECT_TRUE(IsColor(Cell(rUnconfirmed, M::Status, Qt::DecorationRole), QColor(192, 192, 192)));
    const int rMined = RowOf(blockMined.vtx[0].GetHash());
    EXPECT_TRUE(Cell(rMined, M::Status, Qt::ToolTipRole)
                    .toString()
                    .startsWith("This block was not received by any other nodes and will probably not be accepted!\n"));
    EXPECT_TRUE(IsIcon(Cell(rMined, M::Status, Qt::DecorationRole), ":/icons/transaction_0"));
}

TEST_F(TransactionTableTest, ReadsNeverWaitForTheCore)
{
    const CTransaction tx = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    Open();
    using M = TransactionTableModel;
    // This read also stores the status for depth 1, which the checks under the held locks then
    // expect to find.
    EXPECT_TRUE(IsIcon(Cell(0, M::Status, Qt::DecorationRole), ":/icons/transaction_1"));
    chain.ExtendWork(1, SPACING);

    // Busy locks: the cached status, at once.
    for (CCriticalSection* cs : {&cs_main, &wallet->cs_wallet})
        WhileHeld(*cs, [&] {
            // The chain is already one block further, so the old icon proves that the read used
            // the stored status. Each lock is held on its own, as either one being busy must be
            // enough to skip the refresh.
            EXPECT_TRUE(IsIcon(Cell(0, M::Status, Qt::DecorationRole), ":/icons/transaction_1"));
            EXPECT_EQ(Cell(0, 0, M::StatusRole).toInt(), TransactionStatus::Confirming);
            // The amount belongs to the row's fixed data and does not depend on the refresh at
            // all.
            EXPECT_EQ(Cell(0, M::Amount, Qt::EditRole).toLongLong(), COIN);
        });
    WhileHeld(cs_main, [&] {
        EXPECT_TRUE(Cell(0, M::Status, Qt::ToolTipRole).toString().startsWith("Confirming (1 of 10"));
    });

    // Free again: the next read brings it up to the new height.
    EXPECT_TRUE(IsIcon(Cell(0, M::Status, Qt::DecorationRole), ":/icons/transaction_2"));
}

TEST_F(TransactionTableTest, StatusOncePerHeightWhenRead)
{
    const CTransaction txFund = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    const CTransaction tx = Spend(txFund, 0, {CTxOut(COIN - CENT, PayTo(NewWalletKey()))});
    ASSERT_TRUE(Pool(tx));
    Open();
    using M = TransactionTableModel;
    const int row = RowOf(tx.GetHash());
    EXPECT_EQ(Cell(row, 0, M::StatusRole).toInt(), TransactionStatus::Unconfirmed);

    // Old and never asked for, but at the same height: the status stays.
    SetRequestCount(tx.GetHash(), 0);
    // Time alone must not trigger a refresh: the stored status is tied to the height at which it
    // was worked out.
    Wait(200);
    EXPECT_EQ(Cell(row, 0, M::StatusRole).toInt(), TransactionStatus::Unconfirmed);

    // A new block: the next read recomputes it.
    chain.ExtendWork(1, SPACING);
    Wait(1);
    EXPECT_EQ(Cell(row, 0, M::StatusRole).toInt(), TransactionStatus::Offline);
}

TEST_F(TransactionTableTest, AnnouncedCells)
{
    // An empty table announces nothing, however the height or unit changes.
    SetSettingsStoreNames();
    // Starts from default options, so that a display unit stored earlier cannot make a change
    // below a change to the same value.
    QSettings().clear();
    OptionsModel options;
    Open(&options);
    QSignalSpy changed(table, &QAbstractItemModel::dataChanged);
    // Without rows there is no valid last cell to announce, so both calls must return without a
    // signal.
    table->updateConfirmations();
    table->updateDisplayUnit();
    chain.ExtendWork(1, SPACING);
    model->pollBalanceChanged();  // the new height reaches the table through here
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit), VexalonUnits::mZVL, Qt::EditRole));
    EXPECT_EQ(changed.count(), 0);

    // With rows: the status and address columns, then the amount column.
    Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    Fund({CTxOut(2 * COIN, PayTo(NewWalletKey()))});
    DeliverQueued();
    ASSERT_EQ(table->rowCount(), 2);
    // Drops whatever was signalled while the two payments arrived, so that the count below belongs
    // to the poll alone.
    changed.clear();
    model->pollBalanceChanged();
    ASSERT_EQ(changed.count(), 2);
    using M = TransactionTableModel;
    // Turns the signal's first and last index into plain numbers. With two rows, a whole column
    // runs from row 0 to row 1 in that column.
    const auto range = [&](int i) {
        const QModelIndex from = qvariant_cast<QModelIndex>(changed[i][0]);
        const QModelIndex to = qvariant_cast<QModelIndex>(changed[i][1]);
        return std::make_tuple(from.row(), from.column(), to.row(), to.column());
    };
    EXPECT_EQ(range(0), std::make_tuple(0, int{M::Status}, 1, int{M::Status}));
    EXPECT_EQ(range(1), std::make_tuple(0, int{M::ToAddress}, 1, int{M::ToAddress}));

    changed.clear();
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit), VexalonUnits::ZVL, Qt::EditRole));
    ASSERT_EQ(changed.count(), 1);
    // A new unit alters only the amount texts, so the other columns are not announced.
    EXPECT_EQ(range(0), std::make_tuple(0, int{M::Amount}, 1, int{M::Amount}));
    // The row is looked up by its amount, because the hashes decide which of the two payments
    // comes first.
    const int row = table->match(table->index(0, 0), M::AmountRole, QVariant(qint64{COIN}))[0].row();
    EXPECT_EQ(Cell(row, M::Amount, Qt::DisplayRole).toString(), "1.00");
    ASSERT_TRUE(options.setData(options.index(OptionsModel::DisplayUnit), VexalonUnits::mZVL, Qt::EditRole));
    EXPECT_EQ(Cell(row, M::Amount, Qt::DisplayRole).toString(), "1000.00");
    // The long description follows the display unit as well: 1 ZVL is 1000 mZVL.
    EXPECT_TRUE(Cell(row, 0, M::LongDescriptionRole).toString().contains("1000.00 mZVL"));
    Close();  // before the options model goes
}

TEST_F(TransactionTableTest, HeaderAndDescription)
{
    const CTransaction tx = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    Open();
    using M = TransactionTableModel;
    // Listed in the order of the columns. The status column has an empty title and explains itself
    // only in its tool tip.
    const QString titles[] = {"", "Date", "Type", "Address", "Amount"};
    const QString tips[] = {"Transaction status. Hover over this field to show number of confirmations.",
                            "Date and time that the transaction was received.", "Type of transaction.",
                            "Destination address of transaction.", "Amount removed from or added to balance."};
    for (int c = 0; c < 5; c++) {
        EXPECT_EQ(table->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), titles[c]);
        EXPECT_EQ(table->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString(), tips[c]);
        EXPECT_EQ(table->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  static_cast<int>(c == M::Amount ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
        EXPECT_EQ(table->headerData(c, Qt::Vertical, Qt::DisplayRole), QVariant());
        EXPECT_EQ(table->headerData(c, Qt::Horizontal, Qt::FontRole), QVariant());
    }
    // Five is the first section past the last column and must give an empty variant, just like an
    // unsupported role.
    EXPECT_EQ(table->headerData(5, Qt::Horizontal, Qt::DisplayRole), QVariant());
    EXPECT_EQ(table->columnCount(), 5);

    const QString html = Cell(0, 0, M::LongDescriptionRole).toString();
    EXPECT_TRUE(html.startsWith("<html>")) << html.toStdString();
    EXPECT_TRUE(html.contains(Hex(tx.GetHash()) + "-000"));
    EXPECT_TRUE(html.contains("1.00 ZVL"));
    // A transaction the wallet no longer holds has no description.
    wallet->EraseFromWallet(tx.GetHash());
    // The text is put together from the wallet at each read and not kept with the row, so the
    // erased entry takes effect at once.
    EXPECT_EQ(Cell(0, 0, M::LongDescriptionRole).toString(), "");
}

} // namespace
