// Tests of the transaction history widget over a real wallet of every kind of
// transaction: its filter bar and range frame, the date periods with a fixed
// today, the type, text and amount filters (amounts typed as a user types
// them), the context menu's copies, label editing and details, the CSV export
// read back by python3 and checked against listtransactions, and the details
// dialog opened by a double click in the main window.
#include "qt/transactionview.h"

#include "qt/addresstablemodel.h"
#include "qt/optionsmodel.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "chain/txcheck.h"
#include "rpc/jsonvalue.h"
#include "wallet/wallet.h"

#include "common/files.h"
#include "common/logcapture.h"
#include "common/qt/german.h"
#include "common/qt/messages.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/transactions.h"
#include "common/qt/window.h"
#include "common/rpc.h"
#include "common/tempdatadir.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using M = TransactionTableModel;

testing::AssertionResult Answered(const ModalResponder& responder)
{
    if (responder.Done()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << responder.Failures().join("; ").toStdString();
}

QDateTime Local(int y, int m, int d, int h = 12, int min = 0, int s = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, s));
}

class TransactionViewTest : public TransactionTableFixture
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<TransactionView> view;
    std::map<QString, QString> names;  // transaction hash (hex) -> the test's name of it

    void SetUp() override
    {
        TransactionTableFixture::SetUp();
        SetSettingsStoreNames();
        QSettings().clear();
        options = std::make_unique<OptionsModel>();
        TransactionView::SetTodayForTests([] { return QDate(2026, 1, 5); });
    }

    void TearDown() override
    {
        view.reset();
        Close();
        options.reset();
        TransactionView::SetTodayForTests(nullptr);
        pwalletMain = nullptr;
        TransactionTableFixture::TearDown();
    }

    // The models over the wallet as it is now and the view over them, shown.
    void OpenView()
    {
        Open(options.get());
        view = std::make_unique<TransactionView>();
        view->setModel(model.get());
        view->resize(900, 500);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void Name(const CTransaction& tx, const QString& name) { names[QString::fromStdString(tx.GetHash().GetHex())] = name; }
    void SetTime(const CTransaction& tx, const QDateTime& time) { Entry(tx.GetHash()).nTimeSmart = time.toSecsSinceEpoch(); }

    QTableView* Table() const { return view->findChild<QTableView*>(); }
    QAbstractItemModel* Proxy() const { return Table()->model(); }
    QComboBox* DateCombo() const { return view->findChildren<QComboBox*>()[0]; }
    QComboBox* TypeCombo() const { return view->findChildren<QComboBox*>()[1]; }
    QLineEdit* AddressEdit() const { return view->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)[0]; }
    QLineEdit* AmountEdit() const { return view->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)[1]; }
    QFrame* RangeFrame() const
    {
        for (QFrame* f : view->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
            if (f->findChild<QDateEdit*>()) return f;
        return nullptr;
    }
    QDateEdit* From() const { return view->findChildren<QDateEdit*>()[0]; }
    QDateEdit* To() const { return view->findChildren<QDateEdit*>()[1]; }
    QMenu* ContextMenu() const { return view->findChild<QMenu*>(); }
    QAction* MenuAction(const QString& text) const
    {
        for (QAction* a : ContextMenu()->actions())
            if (a->text() == text) return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    // Chooses the combo's item as a user does (the activated signal).
    static void Choose(QComboBox* combo, int idx)
    {
        combo->setCurrentIndex(idx);
        emit combo->activated(idx);
    }

    // The names of the rows that pass, in the view's order; sorted when asked.
    QStringList Shown(bool fSorted = true) const
    {
        QStringList shown;
        for (int r = 0; r < Proxy()->rowCount(); r++) {
            const QString hash = Proxy()->index(r, 0).data(M::TxIDRole).toString().left(64);
            const auto it = names.find(hash);
            shown << (it == names.end() ? "?" + hash : it->second);
        }
        if (fSorted) shown.sort();
        return shown;
    }

    // The proxy row of the transaction's first row.
    int RowOf(const QString& name) const
    {
        for (int r = 0; r < Proxy()->rowCount(); r++) {
            const auto it = names.find(Proxy()->index(r, 0).data(M::TxIDRole).toString().left(64));
            if (it != names.end() && it->second == name) return r;
        }
        ADD_FAILURE() << "no row " << name.toStdString();
        return -1;
    }
    void Select(const QString& name)
    {
        Table()->clearSelection();
        Table()->selectRow(RowOf(name));
    }

    // A history of each kind the type filter tells apart, one row each: "in"
    // 5 ZVL received, "sent" a payment of exactly 1 ZVL with its fee, "small"
    // 0.99 received, "self" a move within the wallet (its fee), "mined" a
    // block's reward, "other" a foreign and a wallet's input, 0.49 lost.
    CKey keyIn, keyPayee;
    void MakeHistory()
    {
        keyIn = NewWalletKey();
        keyPayee = chain.NewKey();
        const CTransaction txIn = Fund({CTxOut(5 * COIN, PayTo(keyIn))});
        Name(txIn, "in");
        const CTransaction txSent =
            Spend(txIn, 0, {CTxOut(COIN - CENT, PayTo(keyPayee)), CTxOut(4 * COIN, PayTo(NewWalletKey()))});
        AddBlock({txSent});
        Name(txSent, "sent");
        const CTransaction txSmall = Fund({CTxOut(99 * CENT, PayTo(NewWalletKey()))});
        Name(txSmall, "small");
        // To an address of the book's, so that listtransactions shows it.
        const CKey keySelf = NewWalletKey();
        wallet->SetAddressBookName(keySelf.GetPubKey().GetID(), "Rücklage");
        const CTransaction txSelf = Spend(txSent, 1, {CTxOut(4 * COIN - CENT, PayTo(keySelf))});
        AddBlock({txSelf});
        Name(txSelf, "self");
        const CBlock blockMined = AddBlockPaying(NewWalletKey());
        Name(blockMined.vtx[0], "mined");
        // The wallet gets back less than it put in: only the net can be shown.
        const CTransaction txForeign = Fund({CTxOut(2 * COIN, Elsewhere())});
        const CTransaction txOther =
            SpendCoins({COutPoint(txSmall.GetHash(), 0), COutPoint(txForeign.GetHash(), 0)},
                       {CTxOut(50 * CENT, PayTo(NewWalletKey())), CTxOut(2 * COIN + 48 * CENT, Elsewhere())});
        AddBlock({txOther});
        Name(txOther, "other");
    }
};

TEST_F(TransactionViewTest, FilterBarMenuAndTable)
{
    view = std::make_unique<TransactionView>();

    QStringList dates, types;
    QList<int> dateData;
    QList<quint32> masks;
    for (int i = 0; i < DateCombo()->count(); i++) {
        dates << DateCombo()->itemText(i);
        dateData << DateCombo()->itemData(i).toInt();
    }
    for (int i = 0; i < TypeCombo()->count(); i++) {
        types << TypeCombo()->itemText(i);
        masks << TypeCombo()->itemData(i).toUInt();
    }
    EXPECT_EQ(dates, QStringList({"All", "Today", "This week", "This month", "Last month", "This year", "Range..."}));
    EXPECT_EQ(dateData, QList<int>({0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(types, QStringList({"All", "Received with", "Sent to", "To yourself", "Mined", "Other"}));
    EXPECT_EQ(masks, QList<quint32>({0xFFFFFFFF, 48, 12, 64, 2, 1}));
    EXPECT_EQ(DateCombo()->width(), 120);
    EXPECT_EQ(TypeCombo()->width(), 120);
    EXPECT_EQ(AddressEdit()->placeholderText(), "Enter address or label to search");
    EXPECT_EQ(AmountEdit()->placeholderText(), "Min amount");
    EXPECT_EQ(AmountEdit()->width(), 100);

    QStringList menu;
    for (QAction* a : ContextMenu()->actions()) menu << a->text();
    EXPECT_EQ(menu, QStringList({"Copy address", "Copy label", "Copy amount", "Copy transaction ID", "Edit label",
                                 "Show transaction details"}));

    ASSERT_NE(RangeFrame(), nullptr);
    EXPECT_TRUE(RangeFrame()->isHidden());
    EXPECT_EQ(RangeFrame()->frameStyle(), QFrame::Panel | QFrame::Raised);
    for (QDateEdit* edit : {From(), To()}) {
        EXPECT_EQ(edit->displayFormat(), "dd/MM/yy");
        EXPECT_TRUE(edit->calendarPopup());
        EXPECT_EQ(edit->minimumWidth(), 100);
    }
    EXPECT_EQ(From()->date(), QDate(2025, 12, 29));
    EXPECT_EQ(To()->date(), QDate(2026, 1, 5));

    QTableView* table = Table();
    EXPECT_EQ(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_FALSE(table->tabKeyNavigation());
    EXPECT_EQ(table->contextMenuPolicy(), Qt::CustomContextMenu);

    // Without a model every filter does nothing, and nothing is there to show.
    Choose(DateCombo(), TransactionView::Range);
    EXPECT_TRUE(RangeFrame()->isHidden());
    AmountEdit()->setText("5");
    AddressEdit()->setText("x");
    QMetaObject::invokeMethod(view.get(), "showDetails");
    QMetaObject::invokeMethod(view.get(), "editLabel");
    EXPECT_EQ(table->model(), nullptr);

    MakeHistory();
    view.reset();
    OpenView();
    table = Table();
    EXPECT_TRUE(table->isSortingEnabled());
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorSection(), M::Date);
    EXPECT_EQ(table->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->horizontalHeader()->sectionSize(M::Status), 23);
    // The date column holds its texts on one line: at least as wide as
    // the widest date cell asks, and never narrower than 120.
    EXPECT_GE(table->horizontalHeader()->sectionSize(M::Date), 120);
    const int nMargins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    for (int r = 0; r < table->model()->rowCount(); r++) {
        const QString date = table->model()->index(r, M::Date).data().toString();
        EXPECT_GE(table->horizontalHeader()->sectionSize(M::Date), table->fontMetrics().horizontalAdvance(date) + nMargins)
            << date.toStdString();
    }
    EXPECT_FALSE(table->wordWrap());
    EXPECT_EQ(table->horizontalHeader()->sectionSize(M::Type), 120);
    EXPECT_EQ(table->horizontalHeader()->sectionSize(M::Amount), 100);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(M::ToAddress), QHeaderView::Stretch);
    // Newest first.
    QList<QDateTime> times;
    for (int r = 0; r < Proxy()->rowCount(); r++) times << Proxy()->index(r, 0).data(M::DateRole).toDateTime();
    ASSERT_EQ(times.size(), 6);
    EXPECT_TRUE(std::is_sorted(times.rbegin(), times.rend()));
}

// Each period from a fixed today, transactions at its edges.
TEST_F(TransactionViewTest, DatePeriods)
{
    const struct {
        const char* name;
        QDateTime time;
    } history[] = {
        {"nov30", Local(2025, 11, 30, 23, 59, 59)}, {"dec1", Local(2025, 12, 1, 0, 0, 0)},
        {"dec31", Local(2025, 12, 31, 23, 59, 59)}, {"jan1", Local(2026, 1, 1, 0, 0, 0)},
        {"sun4", Local(2026, 1, 4)},                {"mon5", Local(2026, 1, 5, 0, 0, 0)},
        {"sun11", Local(2026, 1, 11)},              {"jan2025", Local(2025, 1, 1, 0, 0, 0)},
    };
    for (const auto& h : history) {
        const CTransaction tx = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
        SetTime(tx, h.time);
        Name(tx, h.name);
    }

    const struct {
        QDate today;
        TransactionView::DateEnum period;
        QStringList shown;
    } cases[] = {
        {QDate(2026, 1, 5), TransactionView::All,
         {"dec1", "dec31", "jan1", "jan2025", "mon5", "nov30", "sun11", "sun4"}},
        {QDate(2026, 1, 5), TransactionView::Today, {"mon5", "sun11"}},
        // A Monday starts its week.
        {QDate(2026, 1, 5), TransactionView::ThisWeek, {"mon5", "sun11"}},
        // A Sunday's week started six days before.
        {QDate(2026, 1, 11), TransactionView::ThisWeek, {"mon5", "sun11"}},
        {QDate(2026, 1, 11), TransactionView::Today, {"sun11"}},
        {QDate(2026, 1, 4), TransactionView::ThisWeek, {"dec31", "jan1", "mon5", "sun11", "sun4"}},
        {QDate(2026, 1, 11), TransactionView::ThisMonth, {"jan1", "mon5", "sun11", "sun4"}},
        // January's last month is December of the year before, to its last
        // second and not the first second of January.
        {QDate(2026, 1, 11), TransactionView::LastMonth, {"dec1", "dec31"}},
        {QDate(2026, 1, 11), TransactionView::ThisYear, {"jan1", "mon5", "sun11", "sun4"}},
        {QDate(2025, 12, 15), TransactionView::ThisYear,
         {"dec1", "dec31", "jan1", "jan2025", "mon5", "nov30", "sun11", "sun4"}},
        {QDate(2025, 12, 15), TransactionView::LastMonth, {"nov30"}},
    };
    OpenView();
    for (const auto& c : cases) {
        const QDate today = c.today;
        TransactionView::SetTodayForTests([today] { return today; });
        Choose(DateCombo(), c.period);
        EXPECT_EQ(Shown(), c.shown) << today.toString(Qt::ISODate).toStdString() << " " << c.period;
        EXPECT_TRUE(RangeFrame()->isHidden());
    }

    // A range of one day holds that whole day; the frame keeps its dates
    // while another period is chosen.
    Choose(DateCombo(), TransactionView::Range);
    EXPECT_FALSE(RangeFrame()->isHidden());
    // From 29/12/25 (today at construction - 7) to 05/01/26.
    EXPECT_EQ(Shown(), QStringList({"dec31", "jan1", "mon5", "sun4"}));
    From()->setDate(QDate(2025, 12, 31));
    To()->setDate(QDate(2025, 12, 31));
    EXPECT_EQ(Shown(), QStringList({"dec31"}));
    From()->setDate(QDate(2026, 1, 4));
    To()->setDate(QDate(2026, 1, 4));
    EXPECT_EQ(Shown(), QStringList({"sun4"}));
    Choose(DateCombo(), TransactionView::All);
    EXPECT_TRUE(RangeFrame()->isHidden());
    EXPECT_EQ(Shown().size(), 8);
    EXPECT_EQ(From()->date(), QDate(2026, 1, 4));
    EXPECT_EQ(To()->date(), QDate(2026, 1, 4));
    Choose(DateCombo(), TransactionView::Range);
    EXPECT_EQ(Shown(), QStringList({"sun4"}));
}

TEST_F(TransactionViewTest, TypeAndTextFilters)
{
    MakeHistory();
    // A label with capitals and a zero, which no address holds.
    wallet->SetAddressBookName(keyPayee.GetPubKey().GetID(), "Kasse ABC0 Nord");
    OpenView();

    const struct {
        int item;
        QStringList shown;
    } types[] = {
        {0, {"in", "mined", "other", "self", "sent", "small"}},
        {1, {"in", "small"}},
        {2, {"sent"}},
        {3, {"self"}},
        {4, {"mined"}},
        {5, {"other"}},
    };
    for (const auto& t : types) {
        Choose(TypeCombo(), t.item);
        EXPECT_EQ(Shown(), t.shown) << TypeCombo()->itemText(t.item).toStdString();
    }
    Choose(TypeCombo(), 0);

    // The label by any case of any part of it; an address by a part of it in
    // lower case.
    QTest::keyClicks(AddressEdit(), "abc0");
    EXPECT_EQ(Shown(), QStringList({"sent"}));
    AddressEdit()->clear();
    const QString addressIn = QString::fromStdString(CVexalonAddress(keyIn.GetPubKey().GetID()).ToString());
    QTest::keyClicks(AddressEdit(), addressIn.mid(5, 20).toLower());
    EXPECT_EQ(Shown(), QStringList({"in"}));
    AddressEdit()->clear();
    QTest::keyClicks(AddressEdit(), "nord");
    Choose(TypeCombo(), 1);
    EXPECT_TRUE(Shown().isEmpty());
    AddressEdit()->clear();
    EXPECT_EQ(Shown(), QStringList({"in", "small"}));
}

// Amounts as typed: the field takes plain decimals up to the display unit's,
// and a number too long for the parser hides every row.
TEST_F(TransactionViewTest, AmountFilter)
{
    MakeHistory();
    OpenView();
    const auto amountOf = [&](const QString& name) {
        return Proxy()->index(RowOf(name), 0).data(M::AmountRole).toLongLong();
    };
    ASSERT_EQ(amountOf("in"), 5 * COIN);
    ASSERT_EQ(amountOf("sent"), -COIN);
    ASSERT_EQ(amountOf("small"), 99 * CENT);
    ASSERT_EQ(amountOf("self"), -CENT);
    ASSERT_EQ(amountOf("other"), -49 * CENT);

    const QStringList every = {"in", "mined", "other", "self", "sent", "small"};
    const struct {
        int unit;
        const char* typed;
        const char* text;  // what the field holds
        QStringList shown;
    } cases[] = {
        {VexalonUnits::ZVL, "", "", every},
        // Both signs count; a smaller amount does not.
        {VexalonUnits::ZVL, "1", "1", {"in", "mined", "sent"}},
        {VexalonUnits::ZVL, "0.99", "0.99", {"in", "mined", "sent", "small"}},
        {VexalonUnits::ZVL, "0.49", "0.49", {"in", "mined", "other", "sent", "small"}},
        {VexalonUnits::ZVL, "1.000001", "1.000001", {"in", "mined"}},
        // A seventh decimal, a sign, an exponent, a comma and blanks are refused as typed.
        {VexalonUnits::ZVL, "1.0000001", "1.000000", {"in", "mined", "sent"}},
        {VexalonUnits::ZVL, "-1", "1", {"in", "mined", "sent"}},
        {VexalonUnits::ZVL, "5e1", "51", {}},
        {VexalonUnits::ZVL, "0,99", "099", {}},
        {VexalonUnits::ZVL, " 4 ", "4", {"in", "mined"}},
        {VexalonUnits::ZVL, ".", ".", every},
        // 18 digits in all still parse and lie above every amount; 19 do not
        // parse, and still no row passes.
        {VexalonUnits::ZVL, "999999999999", "999999999999", {}},
        {VexalonUnits::ZVL, "1000000000000", "1000000000000", {}},
        {VexalonUnits::ZVL, "99999999999999999999", "99999999999999999999", {}},
        {VexalonUnits::mZVL, "1000.0009", "1000.000", {"in", "mined", "sent"}},
        {VexalonUnits::mZVL, "990", "990", {"in", "mined", "sent", "small"}},
        {VexalonUnits::uZVL, "1000000.5", "10000005", {"mined"}},
        {VexalonUnits::uZVL, "999999999999999999", "999999999999999999", {}},
        {VexalonUnits::uZVL, "9999999999999999999", "9999999999999999999", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(options->setData(options->index(OptionsModel::DisplayUnit), c.unit, Qt::EditRole));
        AmountEdit()->clear();
        QTest::keyClicks(AmountEdit(), c.typed);
        EXPECT_EQ(AmountEdit()->text(), c.text) << c.typed;
        EXPECT_EQ(Shown(), c.shown) << c.unit << " " << c.typed;
    }

    // A unit change reads the typed minimum in the new unit.
    ASSERT_TRUE(options->setData(options->index(OptionsModel::DisplayUnit), VexalonUnits::ZVL, Qt::EditRole));
    AmountEdit()->clear();
    QTest::keyClicks(AmountEdit(), "4");
    EXPECT_EQ(Shown(), QStringList({"in", "mined"}));
    ASSERT_TRUE(options->setData(options->index(OptionsModel::DisplayUnit), VexalonUnits::mZVL, Qt::EditRole));
    EXPECT_EQ(Shown(), every);
}

TEST_F(TransactionViewTest, ContextMenuCopies)
{
    MakeHistory();
    wallet->SetAddressBookName(keyPayee.GetPubKey().GetID(), "Payee");
    OpenView();

    // A right click on a row opens the menu at the cursor; choosing "Copy
    // address" copies the row's address.
    const int row = RowOf("sent");
    const QModelIndex index = Proxy()->index(row, M::ToAddress);
    Table()->selectRow(row);
    QString popup;
    QTimer::singleShot(0, [&] {
        QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        popup = menu == ContextMenu() ? "context menu" : "another menu";
        menu->setActiveAction(MenuAction("Copy address"));
        QTest::keyClick(menu, Qt::Key_Return);
    });
    emit Table()->customContextMenuRequested(Table()->visualRect(index).center());
    EXPECT_EQ(popup, "context menu");
    EXPECT_FALSE(ContextMenu()->isVisible());
    const QString addressPayee = QString::fromStdString(CVexalonAddress(keyPayee.GetPubKey().GetID()).ToString());
    EXPECT_EQ(QApplication::clipboard()->text(), addressPayee);

    // Below the last row no menu opens.
    bool fOpened = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activePopupWidget()) {
            fOpened = true;
            w->close();
        }
    });
    emit Table()->customContextMenuRequested(QPoint(10, Table()->viewport()->height() - 2));
    QTest::qWait(10);
    EXPECT_FALSE(fOpened);

    const struct {
        const char* action;
        QString expected;
    } copies[] = {
        {"Copy label", "Payee"},
        {"Copy amount", "-1.00"},
        {"Copy transaction ID", Proxy()->index(row, 0).data(M::TxIDRole).toString()},
        {"Copy address", addressPayee},
    };
    for (const auto& c : copies) {
        QApplication::clipboard()->setText("before");
        MenuAction(c.action)->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), c.expected) << c.action;
    }
    // Without a selection nothing is copied.
    Table()->clearSelection();
    QApplication::clipboard()->setText("before");
    MenuAction("Copy address")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

TEST_F(TransactionViewTest, EditLabel)
{
    MakeHistory();
    wallet->SetAddressBookName(keyIn.GetPubKey().GetID(), "Mine");
    OpenView();
    const QString addressIn = QString::fromStdString(CVexalonAddress(keyIn.GetPubKey().GetID()).ToString());
    const QString addressPayee = QString::fromStdString(CVexalonAddress(keyPayee.GetPubKey().GetID()).ToString());
    const auto bookLabel = [&](const CKey& key) -> std::string {
        LOCK(wallet->cs_wallet);
        const auto mi = wallet->mapAddressBook.find(key.GetPubKey().GetID());
        return mi == wallet->mapAddressBook.end() ? "<none>" : mi->second;
    };
    const auto relabel = [](const char* label) {
        return [label](QWidget* w) {
            QLineEdit* edit = w->findChild<QLineEdit*>("labelEdit");
            edit->clear();
            ModalResponder::Type(edit, label);
        };
    };

    // A row without an address: nothing opens.
    {
        Select("self");
        ModalResponder responder;
        MenuAction("Edit label")->trigger();
        QTest::qWait(20);
        EXPECT_TRUE(Answered(responder));
        EXPECT_TRUE(responder.Records().isEmpty());
    }
    // An address of the wallet's in the book: its entry, as a receiving one.
    {
        Select("in");
        ModalResponder responder;
        QString shownAddress;
        responder.Window("EditAddressDialog", "OK", [&](QWidget* w) {
            shownAddress = w->findChild<QLineEdit*>("addressEdit")->text();
            relabel("Büro")(w);
        });
        MenuAction("Edit label")->trigger();
        ASSERT_TRUE(Answered(responder));
        EXPECT_EQ(responder.Records()[0].title, "Edit receiving address");
        EXPECT_EQ(shownAddress, addressIn);
        DeliverQueued();
        EXPECT_EQ(bookLabel(keyIn), "Büro");
    }
    // A payee outside the book: a new sending entry with the address filled in.
    {
        Select("sent");
        ModalResponder responder;
        QString shownAddress;
        responder.Window("EditAddressDialog", "OK", [&](QWidget* w) {
            shownAddress = w->findChild<QLineEdit*>("addressEdit")->text();
            relabel("Payee")(w);
        });
        EXPECT_EQ(bookLabel(keyPayee), "<none>");
        MenuAction("Edit label")->trigger();
        ASSERT_TRUE(Answered(responder));
        EXPECT_EQ(responder.Records()[0].title, "New sending address");
        EXPECT_EQ(shownAddress, addressPayee);
        DeliverQueued();
        EXPECT_EQ(bookLabel(keyPayee), "Payee");
    }
    // Now in the book: its entry, as a sending one.
    {
        Select("sent");
        ModalResponder responder;
        responder.Window("EditAddressDialog", "OK", relabel("Payee 2"));
        MenuAction("Edit label")->trigger();
        ASSERT_TRUE(Answered(responder));
        EXPECT_EQ(responder.Records()[0].title, "Edit sending address");
        DeliverQueued();
        EXPECT_EQ(bookLabel(keyPayee), "Payee 2");
        EXPECT_EQ(Proxy()->index(RowOf("sent"), 0).data(M::LabelRole).toString(), "Payee 2");
    }
}

// The plain text of an HTML document, as the dialog's pane shows it.
QString PlainOf(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

TEST_F(TransactionViewTest, Details)
{
    MakeHistory();
    wallet->SetAddressBookName(keyPayee.GetPubKey().GetID(), "<b>Payee</b> & Co");
    OpenView();
    Select("sent");
    const QString description = Proxy()->index(RowOf("sent"), 0).data(M::LongDescriptionRole).toString();
    ASSERT_TRUE(description.contains("&lt;b&gt;Payee&lt;/b&gt; &amp; Co"));

    // Close ends it; it has no other button.
    {
        ModalResponder responder;
        QString shown, tip;
        bool fReadOnly = false;
        QSize size;
        responder.Window("TransactionDescDialog", "Close", [&](QWidget* w) {
            QTextEdit* text = w->findChild<QTextEdit*>("detailText");
            shown = text->toPlainText();
            tip = text->toolTip();
            fReadOnly = text->isReadOnly();
            size = w->size();
        });
        MenuAction("Show transaction details")->trigger();
        ASSERT_TRUE(Answered(responder));
        const ModalRecord& r = responder.Records()[0];
        EXPECT_EQ(r.title, "Transaction details");
        EXPECT_EQ(r.buttons, QStringList({"Close"}));
        EXPECT_EQ(shown, PlainOf(description));
        EXPECT_TRUE(shown.contains("<b>Payee</b> & Co"));
        EXPECT_EQ(tip, "This pane shows a detailed description of the transaction");
        EXPECT_TRUE(fReadOnly);
        EXPECT_EQ(size, QSize(620, 250));
    }
    // So does Escape.
    {
        ModalResponder responder;
        bool fStillShown = true;
        responder.Closed("TransactionDescDialog", [&](QWidget* w) {
            QTest::keyClick(w, Qt::Key_Escape);
            fStillShown = w->isVisible();
        });
        MenuAction("Show transaction details")->trigger();
        ASSERT_TRUE(Answered(responder));
        EXPECT_FALSE(fStillShown);
    }
    // A transaction that left the wallet has no description.
    const QModelIndex index = Proxy()->index(RowOf("sent"), 0);
    {
        LOCK(wallet->cs_wallet);
        wallet->mapWallet.erase(uint256(index.data(M::TxIDRole).toString().left(64).toStdString()));
    }
    const TransactionDescDialog dialog(index);
    EXPECT_TRUE(dialog.findChild<QTextEdit*>("detailText")->toPlainText().isEmpty());
}

// What python3's csv module reads from the file: one list of fields per line.
QList<QStringList> ReadCsv(const QString& path)
{
    QProcess python;
    python.start(ZELVO_PYTHON3, {"-c",
                                 "import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f))))\n",
                                 path});
    EXPECT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QStringList> rows;
    for (const QJsonValue& v : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        rows << v.toVariant().toStringList();
    return rows;
}

TEST_F(TransactionViewTest, Export)
{
    MakeHistory();
    const std::string strLabel = "Kasse, \"Nord\"\nzweite Zeile";
    wallet->SetAddressBookName(keyPayee.GetPubKey().GetID(), strLabel);
    wallet->SetAddressBookName(keyIn.GetPubKey().GetID(), "Eingang, 1");
    OpenView();
    pwalletMain = wallet.get();
    TempDir dir("tv-export");
    const QString path = QString::fromStdString((dir.Path() / "history.csv").string());

    const auto exportTo = [&](const QString& typed) {
        ModalResponder responder;
        responder.Window("QFileDialog", "Save", [&](QWidget* modal) {
            QFileDialog* dialog = qobject_cast<QFileDialog*>(modal);
            EXPECT_EQ(dialog->nameFilters(), QStringList({"Comma separated file (*.csv)"}));
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(typed);
        });
        view->exportClicked();
        EXPECT_TRUE(Answered(responder));
        EXPECT_EQ(responder.Records().value(0).title, "Export Transaction Data");
    };
    // The rows the view shows, as the export should hold them.
    const auto expected = [&] {
        QList<QStringList> rows = {{"Confirmed", "Date", "Type", "Label", "Address", "Amount", "ID"}};
        for (int r = 0; r < Proxy()->rowCount(); r++) {
            const QModelIndex i = Proxy()->index(r, 0);
            rows << QStringList({i.data(M::ConfirmedRole).toBool() ? "true" : "false",
                                 i.data(M::DateRole).toDateTime().toString("yyyy-MM-ddThh:mm:ss"),
                                 Proxy()->index(r, M::Type).data(Qt::DisplayRole).toString(),
                                 i.data(M::LabelRole).toString(), i.data(M::AddressRole).toString(),
                                 VexalonUnits::format(VexalonUnits::ZVL, i.data(M::AmountRole).toLongLong()),
                                 i.data(M::TxIDRole).toString()});
        }
        return rows;
    };

    // Every row, newest first; the label with a comma, quotes and a line
    // feed comes back whole.
    exportTo(path);
    const QList<QStringList> all = ReadCsv(path);
    ASSERT_EQ(all.size(), 7);
    EXPECT_EQ(all, expected());
    bool fLabelSeen = false;
    for (const QStringList& row : all) fLabelSeen |= row[3] == QString::fromStdString(strLabel);
    EXPECT_TRUE(fLabelSeen);
    EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$").match(all[1][1]).hasMatch());

    // Each ID's hash is listtransactions' txid of the row: by address where
    // the row has one, else among the listed transactions.
    const Value listing = CallRPC("listtransactions", {"*", 1000});
    std::map<QString, QStringList> txidsByAddress;
    QStringList txids;
    for (const Value& entry : listing.GetArray()) {
        const QString txid = QString::fromStdString(FindValue(entry.GetObj(), "txid").GetStr());
        txids << txid;
        const Value& address = FindValue(entry.GetObj(), "address");
        if (address.Type() == ValueType::Str) txidsByAddress[QString::fromStdString(address.GetStr())] << txid;
    }
    for (int r = 1; r < all.size(); r++) {
        const QString hash = all[r][6].section('-', 0, 0);
        EXPECT_TRUE(txids.contains(hash)) << all[r].join("|").toStdString();
        if (all[r][4].isEmpty()) continue;
        EXPECT_EQ(txidsByAddress[all[r][4]], QStringList({hash})) << all[r][4].toStdString();
    }

    // Only what passes the filters, in the table's order.
    Choose(TypeCombo(), 1);
    Table()->sortByColumn(M::Amount, Qt::AscendingOrder);
    const QString path2 = QString::fromStdString((dir.Path() / "received.csv").string());
    exportTo(path2);
    const QList<QStringList> received = ReadCsv(path2);
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received, expected());
    EXPECT_EQ(received[1][5], "0.99");
    EXPECT_EQ(received[2][3], "Eingang, 1");

    // A directory where the file would go: "Error exporting" with one Abort
    // button. The name is typed without its suffix, which the save dialog
    // adds after the file dialog took the name.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString((dir.Path() / "folder.csv").string())));
    const QString folder = QString::fromStdString((dir.Path() / "folder").string());
    ModalResponder responder;
    QPointer<QWidget> boxParent;
    responder.Window("QFileDialog", "Save", [&](QWidget* modal) {
        modal->findChild<QLineEdit*>("fileNameEdit")->setText(folder);
    });
    responder.Window("QMessageBox", "Abort", [&](QWidget* w) { boxParent = w->parentWidget(); });
    view->exportClicked();
    ASSERT_TRUE(Answered(responder));
    ASSERT_EQ(responder.Records().size(), 2);
    const ModalRecord& box = responder.Records()[1];
    EXPECT_EQ(box.title, "Error exporting");
    EXPECT_EQ(box.text, "Could not write to file " + folder + ".csv.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(box.buttons, QStringList({"Abort"}));
    EXPECT_EQ(box.defaultButton, "Abort");
    EXPECT_EQ(boxParent, view.get());
}

TEST_F(TransactionViewTest, GermanTexts)
{
    std::unique_ptr<TransactionDescDialog> dialog;
    {
        const GermanTexts german;
        ASSERT_TRUE(german.Loaded());
        view = std::make_unique<TransactionView>();
        dialog = std::make_unique<TransactionDescDialog>(QModelIndex());
    }

    EXPECT_EQ(DateCombo()->itemText(TransactionView::Range), "Zeitraum...");
    EXPECT_EQ(TypeCombo()->itemText(3), "Eigenüberweisung");
    EXPECT_EQ(AddressEdit()->placeholderText(), "Zu suchende Adresse oder Bezeichnung eingeben");
    EXPECT_EQ(ContextMenu()->actions().last()->text(), "Transaktionsdetails anzeigen");
    EXPECT_EQ(dialog->windowTitle(), "Transaktionsdetails");
}

// In the main window a double click on a row opens its details.
class TransactionViewWindowTest : public WalletWindowTest
{
};

TEST_F(TransactionViewWindowTest, DoubleClickShowsDetails)
{
    Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    OpenWindow();
    window->resize(945, 550);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "gotoHistoryPage"));
    QTableView* table = window->findChild<TransactionView*>()->findChild<QTableView*>();
    ASSERT_TRUE(table->isVisible());
    ASSERT_EQ(table->model()->rowCount(), 1);
    const QModelIndex index = table->model()->index(0, M::ToAddress);
    table->selectRow(0);
    const QString description = index.data(M::LongDescriptionRole).toString();

    ModalResponder responder;
    QString shown;
    responder.Window("TransactionDescDialog", "Close", [&](QWidget* w) {
        shown = w->findChild<QTextEdit*>("detailText")->toPlainText();
    });
    const QPoint at = table->visualRect(index).center();
    // A user's double click: a click, then the double-click event in place
    // of the second press.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(Answered(responder));
    ASSERT_EQ(responder.Records().size(), 1);
    EXPECT_EQ(shown, PlainOf(description));
    EXPECT_FALSE(shown.isEmpty());
}

} // namespace
