// Tests of the dashboard page over a real wallet: the form and its
// placeholders, the balances in each unit and the immature row, the warnings
// banner and the out-of-sync marks, the recent list's six rows in order, what
// the delegate draws (texts and pens, recorded by a paint engine of the
// test's), and a click on a recent row, on the page and in the main window.
#include "qt/overviewpage.h"

#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/chainstate.h"
#include "util/log.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/qt/german.h"
#include "common/qt/messages.h"
#include "common/qt/print.h"
#include "common/qt/transactions.h"
#include "common/qt/window.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QListView>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>
#include <QTextItem>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// The initialiser registers the environment before main starts, since gtest wants it known before
// its tests run. Gtest owns the object, so the pointer is kept only to have the call made and is
// never deleted here.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using M = TransactionTableModel;

// A paint device that keeps the texts drawn on it with their pens' colours
// and the pixmaps' target rectangles, in order.
struct Drawn {
    // The colour is that of the pen in force when the text was drawn, and the point is the one
    // handed to the engine, with y growing downward.
    struct Text {
        QString text;
        QColor color;
        QPointF at;
    };
    QList<Text> texts;
    QList<QRectF> pixmaps;
};

// Lets a test see what a delegate paints without comparing pixels. QPainter asks the device for
// its engine, and the engine writes back into the device's record through a plain pointer, so the
// device must outlive any painter opened on it.
class RecordingDevice : public QPaintDevice
{
public:
    Drawn drawn;

    RecordingDevice() : engine(this) {}
    // QPaintDevice declares this const yet returns a mutable engine, hence the cast.
    QPaintEngine* paintEngine() const override { return const_cast<Engine*>(&engine); }

protected:
    // The size covers the 400 by 64 rectangle that Draw paints into. A fixed 96 dpi and a pixel
    // ratio of 1 keep font and pixmap sizes independent of the screen the tests run on.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 400;
        case PdmHeight: return 400;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        default: return 400;
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        // Claiming every feature keeps QPainter from emulating some of them by itself, which could
        // turn a text or pixmap into other calls that are not recorded. Coordinates thus arrive
        // before any painter transform is applied.
        explicit Engine(RecordingDevice* device) : QPaintEngine(AllFeatures), device(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            // The state's pen is meaningful only when its dirty flag is set, so the last one is
            // kept for the texts that follow without a pen change.
            if (state.state() & DirtyPen) pen = state.pen();
        }
        void drawPixmap(const QRectF& r, const QPixmap&, const QRectF&) override { device->drawn.pixmaps << r; }
        void drawTextItem(const QPointF& p, const QTextItem& textItem) override
        {
            device->drawn.texts << Drawn::Text{textItem.text(), pen.color(), p};
        }
        // Polygons leave no trace in the record, so the counts of texts and pixmaps stay exact
        // whatever else a delegate draws.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        RecordingDevice* device;
        QPen pen;
    };
    Engine engine;
};

// Tests put transactions into the wallet, give them short names, open the page and then compare
// rows by those names. The page observes the wallet model, which in turn was opened with the
// options, and this fixes the order of teardown.
class OverviewPageTest : public TransactionTableFixture
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<OverviewPage> page;
    // Keyed by the transaction hash as 64 hex digits.
    std::map<QString, QString> names;

    void SetUp() override
    {
        TransactionTableFixture::SetUp();
        // A default QSettings finds its store through the application's names, so these are set
        // before the clear. The clear comes before the options model is built, so that a unit
        // saved by an earlier test cannot change the expected texts.
        SetSettingsStoreNames();
        QSettings().clear();
        options = std::make_unique<OptionsModel>();
        fUseBlackTheme = false;  // the options model reads the dark theme's default
    }

    void TearDown() override
    {
        // The page goes first because it still refers to the model, and the options go last
        // because the model was opened with them. The two globals are put back since they would
        // otherwise carry over into the next test of the process.
        page.reset();
        Close();
        options.reset();
        strMiscWarning.clear();
        fUseBlackTheme = false;
        TransactionTableFixture::TearDown();
    }

    // Transactions funded before this call are there when the page first loads, while later ones
    // reach it through queued signals. With the polls stopped, a balance shown by a test is not
    // overwritten by a timer.
    void OpenPage()
    {
        Open(options.get());
        StopPolls(model.get());
        page = std::make_unique<OverviewPage>();
        page->setModel(model.get());
        page->resize(800, 500);
    }

    QLabel* Label(const char* name) const { return page->findChild<QLabel*>(name); }
    QListView* List() const { return page->findChild<QListView*>("listTransactions"); }

    void Name(const CTransaction& tx, const QString& name) { names[QString::fromStdString(tx.GetHash().GetHex())] = name; }
    // Gives the list's rows from top to bottom as names. The id role may hold more than the hash,
    // so only its first 64 characters are looked up. A transaction nobody named shows as "?",
    // which makes an unexpected row fail the comparison, and a list without a model gives an empty
    // result.
    QStringList Listed() const
    {
        QStringList listed;
        const QAbstractItemModel* m = List()->model();
        for (int r = 0; m && r < m->rowCount(); r++) {
            const auto it = names.find(m->index(r, 0).data(M::TxIDRole).toString().left(64));
            listed << (it == names.end() ? "?" : it->second);
        }
        return listed;
    }
    // Gives -1 for a name not listed, which leads to an invalid index, so callers first assert the
    // list's content.
    int RowOf(const QString& name) const { return static_cast<int>(Listed().indexOf(name)); }

    // Goes through the options model's setData, so the page learns of the change by signal. A
    // failed assertion here ends only this helper, not the calling test.
    void SetUnit(int unit) { ASSERT_TRUE(options->setData(options->index(OptionsModel::DisplayUnit), unit, Qt::EditRole)); }

    // What the page's delegate draws for the recent row.
    Drawn Draw(int row) const
    {
        RecordingDevice device;
        QStyleOptionViewItem option;
        // Takes palette, font and state from the viewport, so the colours drawn can be compared
        // with that widget's palette. The rectangle starts at the origin for any row, which lets
        // the checks use fixed coordinates.
        option.initFrom(List()->viewport());
        option.rect = QRect(0, 0, 400, 64);
        {
            // The inner scope ends the painter before the record is copied out and the device
            // destroyed.
            QPainter painter(&device);
            const QModelIndex index = List()->model()->index(row, List()->modelColumn());
            List()->itemDelegate()->paint(&painter, option, index);
        }
        return device.drawn;
    }
};

TEST_F(OverviewPageTest, FormAndPlaceholders)
{
    page = std::make_unique<OverviewPage>();
    EXPECT_EQ(page->objectName(), "OverviewPage");
    EXPECT_EQ(page->windowTitle(), "Form");
    EXPECT_EQ(page->size(), QSize(573, 342));

    // Until a wallet model comes, every amount reads "0 ZVL" (the total too)
    // and the immature row is shown.
    const struct {
        const char* label;
        const char* amount;
        const char* title;
        const char* tip;
        Qt::CursorShape cursor;
    } rows[] = {
        {"label", "labelBalance", "Spendable:", "Your current spendable balance", Qt::IBeamCursor},
        {"label_6", "labelStake", "Stake:",
         "Total of coins that was staked, and do not yet count toward the current balance", Qt::IBeamCursor},
        {"label_3", "labelUnconfirmed", "Unconfirmed:",
         "Total of transactions that have yet to be confirmed, and do not yet count toward the current balance",
         Qt::IBeamCursor},
        {"labelImmatureText", "labelImmature", "Immature:", "Mined balance that has not yet matured", Qt::ArrowCursor},
        {"labelTotalText", "labelTotal", "Total:", "Your current total balance", Qt::IBeamCursor},
    };
    QFormLayout* form = page->findChild<QFormLayout*>("formLayout_2");
    ASSERT_NE(form, nullptr);
    for (const auto& r : rows) {
        QLabel* amount = Label(r.amount);
        ASSERT_NE(amount, nullptr) << r.amount;
        EXPECT_EQ(Label(r.label)->text(), r.title);
        EXPECT_EQ(amount->text(), "0 ZVL") << r.amount;
        EXPECT_EQ(amount->toolTip(), r.tip) << r.amount;
        EXPECT_TRUE(amount->font().bold()) << r.amount;
        // The immature amount has the plain arrow while the other four have the text cursor,
        // although all five can be selected.
        EXPECT_EQ(amount->cursor().shape(), r.cursor) << r.amount;
        EXPECT_EQ(amount->alignment(), Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter) << r.amount;
        EXPECT_EQ(amount->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The page is never shown in this test, so isVisible would be false for every child.
        // isHidden tells whether the label itself was hidden.
        EXPECT_FALSE(amount->isHidden()) << r.amount;
        EXPECT_FALSE(Label(r.label)->isHidden()) << r.label;
    }
    EXPECT_EQ(form->horizontalSpacing(), 12);
    EXPECT_EQ(form->verticalSpacing(), 12);

    EXPECT_TRUE(Label("label_5")->font().bold());
    EXPECT_EQ(Label("label_5")->font().pointSize(), 11);
    EXPECT_EQ(Label("label_4")->text(), "<b>Recent transactions</b>");
    for (const char* name : {"labelWalletStatus", "labelTransactionsStatus"}) {
        EXPECT_EQ(Label(name)->text(), "(out of sync)");
        EXPECT_EQ(Label(name)->styleSheet(), "QLabel { color: red; }");
        EXPECT_TRUE(Label(name)->toolTip().startsWith("The displayed information may be out of date."));
        EXPECT_FALSE(Label(name)->isHidden());
    }
    EXPECT_TRUE(Label("labelAlerts")->isHidden());
    EXPECT_TRUE(Label("labelAlerts")->wordWrap());
    EXPECT_EQ(Label("labelAlerts")->margin(), 3);

    QListView* list = List();
    EXPECT_EQ(list->iconSize(), QSize(64, 64));
    // Six rows of 64 pixels need 384, so the minimum height holds the whole recent list. This
    // matters because both scroll bars are switched off.
    EXPECT_EQ(list->minimumHeight(), 396);
    EXPECT_EQ(list->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);
    // An empty option and an invalid index are enough, as the row size does not depend on the
    // content.
    EXPECT_EQ(list->itemDelegate()->sizeHint(QStyleOptionViewItem(), QModelIndex()), QSize(64, 64));
    EXPECT_EQ(list->model(), nullptr);

    // Without a wallet model a click has nothing to emit.
    QSignalSpy clicked(page.get(), &OverviewPage::transactionClicked);
    // Called by name through the meta-object system. Page and test share a thread, so the slot has
    // run by the time the call returns.
    QMetaObject::invokeMethod(page.get(), "handleTransactionClicked", Q_ARG(QModelIndex, QModelIndex()));
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(OverviewPageTest, Balances)
{
    OpenPage();
    const auto texts = [&] {
        QStringList t;
        for (const char* name : {"labelBalance", "labelStake", "labelUnconfirmed", "labelImmature", "labelTotal"})
            t << Label(name)->text();
        return t;
    };
    // The wallet's own balances: nothing yet.
    EXPECT_EQ(texts(), QStringList({"0.00 ZVL", "0.00 ZVL", "0.00 ZVL", "0.00 ZVL", "0.00 ZVL"}));
    EXPECT_TRUE(Label("labelImmature")->isHidden());
    EXPECT_TRUE(Label("labelImmatureText")->isHidden());

    // The total is the sum of the four amounts, as in 1.50 + 2.00 + 0.25 + 0.00 = 3.75. One unit
    // is 0.000001 ZVL, so COIN less one unit reads 0.999999. The immature row depends on the
    // amount being nonzero, not positive: -1 shows it too, and the last case checks that it is
    // hidden again.
    const struct {
        qint64 balance, stake, unconfirmed, immature;
        QStringList shown;
        bool fImmature;
    } cases[] = {
        {150 * CENT, 2 * COIN, 25 * CENT, 0, {"1.50 ZVL", "2.00 ZVL", "0.25 ZVL", "0.00 ZVL", "3.75 ZVL"}, false},
        {COIN, 0, 0, 1, {"1.00 ZVL", "0.00 ZVL", "0.00 ZVL", "0.000001 ZVL", "1.000001 ZVL"}, true},
        {COIN, 0, 0, -1, {"1.00 ZVL", "0.00 ZVL", "0.00 ZVL", "-0.000001 ZVL", "0.999999 ZVL"}, true},
        {0, 0, 0, 0, {"0.00 ZVL", "0.00 ZVL", "0.00 ZVL", "0.00 ZVL", "0.00 ZVL"}, false},
    };
    for (const auto& c : cases) {
        // Emitting the model's signal from outside lets the page show amounts the wallet does not
        // have.
        emit model->balanceChanged(c.balance, c.stake, c.unconfirmed, c.immature);
        EXPECT_EQ(texts(), c.shown) << c.immature;
        EXPECT_EQ(Label("labelImmature")->isHidden(), !c.fImmature) << c.immature;
        EXPECT_EQ(Label("labelImmatureText")->isHidden(), !c.fImmature) << c.immature;
    }

    // A unit change redraws all five in the new unit; the stake comes from the
    // wallet model (0 here), not from the last shown value.
    emit model->balanceChanged(150 * CENT, 2 * COIN, 25 * CENT, 5 * CENT);
    SetUnit(VexalonUnits::mZVL);
    // The stake of 2.00 is gone from the total as well: 1.50 + 0.25 + 0.05 = 1.80 ZVL, which is
    // 1800.00 mZVL.
    EXPECT_EQ(texts(), QStringList({"1500.00 mZVL", "0.00 mZVL", "250.00 mZVL", "50.00 mZVL", "1800.00 mZVL"}));
    SetUnit(VexalonUnits::uZVL);
    EXPECT_EQ(texts(), QStringList({"1500000.0 μZVL", "0.0 μZVL", "250000.0 μZVL", "50000.0 μZVL", "1800000.0 μZVL"}));
    SetUnit(VexalonUnits::ZVL);

    // A real coin: the wallet model's own signal.
    Fund({CTxOut(3 * COIN, PayTo(NewWalletKey()))});
    DeliverQueued();
    // OpenPage stopped the polls, so one is run by hand. The queue is delivered before it, so that
    // the model has heard of the new coin, and again after it, so that the page has the result.
    QMetaObject::invokeMethod(model.get(), "pollBalanceChanged");
    DeliverQueued();
    EXPECT_EQ(Label("labelBalance")->text(), "3.00 ZVL");
}

TEST_F(OverviewPageTest, AlertsAndOutOfSync)
{
    OpenPage();
    page->showOutOfSyncWarning(false);
    EXPECT_TRUE(Label("labelWalletStatus")->isHidden());
    EXPECT_TRUE(Label("labelTransactionsStatus")->isHidden());
    page->showOutOfSyncWarning(true);
    EXPECT_FALSE(Label("labelWalletStatus")->isHidden());
    EXPECT_FALSE(Label("labelTransactionsStatus")->isHidden());

    // The warnings at the time the client model is set, then as they change.
    strMiscWarning = "Disk space is low!";
    ClientModel client(options.get());
    StopPolls(&client);
    page->setClientModel(&client);
    EXPECT_FALSE(Label("labelAlerts")->isHidden());
    EXPECT_EQ(Label("labelAlerts")->text(), client.getStatusBarWarnings());
    EXPECT_TRUE(Label("labelAlerts")->text().contains("Disk space is low!"));
    // An empty text hides the banner, and the next nonempty one brings it back with its markup
    // unchanged.
    emit client.alertsChanged("");
    EXPECT_TRUE(Label("labelAlerts")->isHidden());
    emit client.alertsChanged("Warning: <b>check</b> the clock");
    EXPECT_FALSE(Label("labelAlerts")->isHidden());
    EXPECT_EQ(Label("labelAlerts")->text(), "Warning: <b>check</b> the clock");
    // The client model is a local that dies at the end of the test, while the page lives until
    // TearDown, so the page must let go of it here.
    page->setClientModel(nullptr);
}

// Seven confirmed transactions, one in the memory pool and one conflicted:
// the pool's first, then the six highest blocks; the conflicted one never.
TEST_F(OverviewPageTest, RecentList)
{
    for (int i = 1; i <= 7; i++) Name(Fund({CTxOut(i * COIN, PayTo(NewWalletKey()))}), QString("h%1").arg(i));
    const CTransaction txConfirmed = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    Name(txConfirmed, "h8");
    // Spends h8's output but goes into the wallet alone, neither into a block nor into the pool.
    const CTransaction txConflicted = Spend(txConfirmed, 0, {CTxOut(COIN - CENT, PayTo(NewWalletKey()))});
    AddToWalletOnly(txConflicted);
    Name(txConflicted, "conflicted");
    Wait(121);
    OpenPage();
    // Proves that the conflicted transaction does have a row in the table with that status.
    // Without this, its absence from the recent list could simply mean that the wallet never
    // produced a row.
    bool fConflictedRow = false;
    for (int r = 0; r < table->rowCount(); r++) {
        const QModelIndex i = table->index(r, 0);
        if (!i.data(M::TxIDRole).toString().startsWith(QString::fromStdString(txConflicted.GetHash().GetHex()))) continue;
        fConflictedRow = true;
        EXPECT_EQ(i.data(M::StatusRole).toInt(), TransactionStatus::Conflicted);
    }
    ASSERT_TRUE(fConflictedRow);
    EXPECT_EQ(Listed(), QStringList({"h8", "h7", "h6", "h5", "h4", "h3"}));

    // The funding output belongs to somebody else, so the spend below is purely incoming for the
    // wallet. The funding itself is left unnamed and would show as "?" if it were listed.
    const CTransaction txForeign = Fund({CTxOut(2 * COIN, Elsewhere())});
    const CTransaction txPending = Spend(txForeign, 0, {CTxOut(COIN + 50 * CENT, PayTo(NewWalletKey()))});
    ASSERT_TRUE(Pool(txPending));
    Name(txPending, "pending");
    DeliverQueued();
    // The new row arrives while the page is open and pushes h3 out, keeping the list at six.
    EXPECT_EQ(Listed(), QStringList({"pending", "h8", "h7", "h6", "h5", "h4"}));
    EXPECT_EQ(List()->modelColumn(), M::ToAddress);
}

TEST_F(OverviewPageTest, DelegateDrawing)
{
    // Confirmed and unconfirmed 1.5 received, a payment out.
    const CTransaction txIn = Fund({CTxOut(150 * CENT, PayTo(NewWalletKey()))});
    Name(txIn, "confirmed");
    // Of the 1.50 coming in, 1.00 goes out and 0.49 returns as change. The remaining 0.01 is the
    // fee, so the row's net amount is -1.01.
    const CTransaction txOut = Spend(txIn, 0, {CTxOut(COIN, Elsewhere()), CTxOut(49 * CENT, PayTo(NewWalletKey()))});
    AddBlock({txOut});
    Name(txOut, "sent");
    const CTransaction txForeign = Fund({CTxOut(2 * COIN, Elsewhere())});
    const CTransaction txPending = Spend(txForeign, 0, {CTxOut(150 * CENT, PayTo(NewWalletKey()))});
    ASSERT_TRUE(Pool(txPending));
    Name(txPending, "pending");
    OpenPage();
    ASSERT_EQ(Listed(), QStringList({"pending", "sent", "confirmed"}));

    const QPalette palette = List()->viewport()->palette();
    const QColor text = palette.color(palette.currentColorGroup(), QPalette::Text);
    const QColor grey(128, 128, 128), red(255, 0, 0), white(255, 255, 255);
    // If the theme's text colour were this grey, the checks could not tell an unconfirmed amount
    // from a confirmed one.
    ASSERT_NE(text, grey);
    // Relies on the delegate's drawing order: address, amount, date. Rows are found by name, so a
    // check does not depend on the position in the list. A failed assertion leaves only the
    // lambda, and the remaining checks still run.
    const auto check = [&](const QString& name, const QString& amount, const QColor& amountColor,
                           const QColor& dateColor, bool fDark) {
        const int row = RowOf(name);
        const QModelIndex index = List()->model()->index(row, M::ToAddress);
        const Drawn d = Draw(row);
        ASSERT_EQ(d.texts.size(), 3) << name.toStdString();
        ASSERT_EQ(d.pixmaps.size(), 1) << name.toStdString();
        EXPECT_TRUE(QRectF(0, 0, 64, 64).contains(d.pixmaps[0])) << name.toStdString();
        // The address (display text), then amount and date on the line above it.
        EXPECT_EQ(d.texts[0].text, index.data(Qt::DisplayRole).toString());
        const QVariant fg = index.data(Qt::ForegroundRole);
        // In the light theme the model's foreground wins when it offers a colour, and the
        // palette's text colour is the fallback. The dark theme overrides both.
        const QColor addressColor = fDark ? white : (fg.canConvert<QColor>() ? fg.value<QColor>() : text);
        EXPECT_EQ(d.texts[0].color, addressColor) << name.toStdString();
        EXPECT_EQ(d.texts[1].text, amount);
        EXPECT_EQ(d.texts[1].color, amountColor) << name.toStdString();
        EXPECT_EQ(d.texts[2].text, GUIUtil::dateTimeStr(index.data(M::DateRole).toDateTime()));
        EXPECT_EQ(d.texts[2].color, dateColor) << name.toStdString();
        EXPECT_LT(d.texts[1].at.y(), d.texts[0].at.y());
        // The icon's 64 pixel square plus a gap of 8.
        EXPECT_GE(d.texts[0].at.x(), 72);
        EXPECT_GT(d.texts[1].at.x(), d.texts[2].at.x());  // right- and left-aligned
    };
    // Brackets and grey mark an unconfirmed amount. A confirmed one is red when negative and
    // otherwise has the text colour.
    check("pending", "[+1.50 ZVL]", grey, text, false);
    check("confirmed", "+1.50 ZVL", text, text, false);
    check("sent", "-1.01 ZVL", red, text, false);
    SetUnit(VexalonUnits::mZVL);
    check("confirmed", "+1500.00 mZVL", text, text, false);
    SetUnit(VexalonUnits::ZVL);

    // Under the dark theme address and amount are white, whatever the amount.
    fUseBlackTheme = true;
    const QColor date(96, 101, 110);
    check("pending", "[+1.50 ZVL]", white, date, true);
    check("confirmed", "+1.50 ZVL", white, date, true);
    check("sent", "-1.01 ZVL", white, date, true);
    // The labels get their colour from a style sheet, so this is checked on a page built while the
    // flag is on.
    page = std::make_unique<OverviewPage>();
    for (const char* name : {"labelBalance", "labelStake", "labelUnconfirmed", "labelImmature", "labelTotal"})
        EXPECT_EQ(Label(name)->styleSheet(), "QLabel { color: rgb(255,255,255); }") << name;
}

// While a rescan holds the wallet's lock, the recent list, the history's
// address cells, their tool tips and the address filter read labels from the
// address table's copy: the page paints at once, with the texts it shows when
// the lock is free.
TEST_F(OverviewPageTest, LabelsWhileTheWalletIsBusy)
{
    const CKey keyLabelled = NewWalletKey();
    wallet->SetAddressBookName(keyLabelled.GetPubKey().GetID(), "Büro");
    Name(Fund({CTxOut(2 * COIN, PayTo(keyLabelled))}), "labelled");
    Name(Fund({CTxOut(3 * COIN, PayTo(NewWalletKey()))}), "bare");
    OpenPage();
    ASSERT_EQ(Listed(), QStringList({"bare", "labelled"}));

    // Everything read in one pass, so that the free and the busy state can be compared with a
    // single equality.
    struct Shown {
        QStringList drawn;  // the recent list's address texts
        QStringList cells;  // display, tool tip and label of each history row
        int filtered = 0;   // history rows under the address filter "Bü"
        bool operator==(const Shown&) const = default;
    };
    const auto read = [&] {
        Shown shown;
        // value(0) gives an empty text when nothing was drawn, so a failure shows as a mismatch
        // instead of an out-of-range access.
        for (const char* name : {"labelled", "bare"}) shown.drawn << Draw(RowOf(name)).texts.value(0).text;
        for (int r = 0; r < table->rowCount(); r++) {
            const QModelIndex index = table->index(r, M::ToAddress);
            shown.cells << index.data(Qt::DisplayRole).toString() << index.data(Qt::ToolTipRole).toString()
                        << index.data(M::LabelRole).toString();
        }
        proxy->setAddressPrefix("Bü");
        shown.filtered = proxy->rowCount();
        // The filter is cleared so that the second pass starts from the same proxy as the first.
        proxy->setAddressPrefix(QString());
        return shown;
    };

    const Shown free = read();
    EXPECT_TRUE(free.drawn[0].startsWith("Büro")) << free.drawn[0].toStdString();
    EXPECT_FALSE(free.drawn[1].contains("Büro"));
    EXPECT_EQ(free.cells.filter("Büro").size(), 3);  // the labelled row's display, tool tip and label
    EXPECT_EQ(free.filtered, 1);

    // The texts read with the lock free are the reference for the same pass with cs_wallet held.
    // Grabbing the page then paints all of it, not just the delegate's rows, and works although
    // the page was never shown.
    WhileHeld(wallet->cs_wallet, [&] {
        EXPECT_EQ(read(), free);
        EXPECT_FALSE(page->grab().isNull());
    });
}

// A click on a recent row emits the table's index of it.
TEST_F(OverviewPageTest, Click)
{
    for (int i = 1; i <= 3; i++) Name(Fund({CTxOut(i * COIN, PayTo(NewWalletKey()))}), QString("h%1").arg(i));
    OpenPage();
    page->show();
    // The list needs its final layout before visualRect gives a usable place to click. That
    // rectangle is in viewport coordinates, which is why the click goes to the viewport and not to
    // the list.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QSignalSpy clicked(page.get(), &OverviewPage::transactionClicked);
    // The order differs from the rows' own, so an index that merely followed the number of clicks
    // would fail. Taking the signal out of the spy makes the expected count 1 on every pass.
    for (int row : {1, 0, 2}) {
        const QModelIndex index = List()->model()->index(row, M::ToAddress);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, List()->visualRect(index).center());
        ASSERT_EQ(clicked.count(), 1) << row;
        const QModelIndex source = clicked.takeFirst()[0].value<QModelIndex>();
        // The index must belong to the wallet's table and not to the list's own model, so that a
        // receiver with another view can map it for itself.
        EXPECT_EQ(source.model(), model->getTransactionTableModel());
        EXPECT_EQ(source.data(M::TxIDRole), index.data(M::TxIDRole));
        EXPECT_EQ(source.column(), M::ToAddress);
    }
}

TEST_F(OverviewPageTest, GermanTexts)
{
    {
        const GermanTexts german;
        ASSERT_TRUE(german.Loaded());
        // The page has to be built while the German texts are loaded. The labels take their texts
        // at construction, and the checks read them after the block has ended.
        page = std::make_unique<OverviewPage>();
    }
    EXPECT_EQ(Label("labelWalletStatus")->text(), "(nicht synchron)");
    EXPECT_EQ(Label("label")->text(), "Verfügbar:");
    EXPECT_EQ(Label("label_4")->text(), "<b>Letzte Transaktionen</b>");
    EXPECT_EQ(Label("labelTotal")->toolTip(), "Ihr aktueller Gesamtbetrag");
}

// In the main window a click on a recent row brings the history page with
// that row current.
class OverviewWindowTest : public WalletWindowTest
{
};

TEST_F(OverviewWindowTest, ClickOpensHistory)
{
    for (int i = 1; i <= 4; i++) Fund({CTxOut(i * COIN, PayTo(NewWalletKey()))});
    OpenWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    OverviewPage* overview = window->findChild<OverviewPage*>();
    QListView* list = overview->findChild<QListView*>("listTransactions");
    QTableView* history = window->findChild<TransactionView*>()->findChild<QTableView*>();
    // Row 0 comes second, so the history's current row has to move back to the top and cannot pass
    // by being the default.
    for (int row : {2, 0}) {
        // The click of the previous pass left the history page in front, so the overview is
        // brought back before its list is clicked.
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "gotoOverviewPage"));
        const QModelIndex index = list->model()->index(row, M::ToAddress);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(index).center());
        EXPECT_TRUE(Stack()->currentWidget()->isAncestorOf(history)) << row;
        EXPECT_TRUE(history->isVisible());
        // Compared by transaction id, because the two views have separate models whose indexes and
        // row numbers need not agree.
        EXPECT_EQ(history->currentIndex().data(M::TxIDRole), index.data(M::TxIDRole)) << row;
        EXPECT_TRUE(history->hasFocus());
    }
}

} // namespace
