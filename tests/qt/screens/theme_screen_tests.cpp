// The look of both themes where it failed a new user: disabled widgets next to
// enabled ones (a panel of pairs, the Settings menu of an unencrypted wallet,
// the receive page with nothing selected), coin control's check boxes, the
// debug window's traffic tab, the history page's date range with its
// calendar and scroll bar, a file dialog and a long tool tip. Each picture
// goes to build/screens/theme-<dark|light>-<name>.png, and the test measures
// in it what a person would look for.
#include "qt/addressbookpage.h"
#include "qt/clientmodel.h"
#include "qt/coincontroldialog.h"
#include "qt/guiutil.h"
#include "qt/rpcconsole.h"
#include "qt/transactionview.h"
#include "qt/vexalongui.h"

#include "common/logcapture.h"
#include "common/qt/screens.h"
#include "common/qt/window.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

int Luma(QRgb c)
{
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// The most frequent colour of the part r of the picture: its background.
QRgb Background(const QImage& image, const QRect& r)
{
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); y++)
        for (int x = r.left(); x <= r.right(); x++) counts[image.pixel(x, y)]++;
    QRgb best = 0;
    int nBest = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > nBest) {
            best = it.key();
            nBest = it.value();
        }
    return best;
}

// How far the brightest or darkest mark (text, frame, tick) of the part r
// stands from its background, in luma steps of 0 to 255.
int Contrast(const QImage& image, QRect r)
{
    r &= image.rect();
    if (r.isEmpty()) return 0;
    const int nBack = Luma(Background(image, r));
    int nMax = 0;
    for (int y = r.top(); y <= r.bottom(); y++)
        for (int x = r.left(); x <= r.right(); x++) nMax = std::max(nMax, std::abs(Luma(image.pixel(x, y)) - nBack));
    return nMax;
}

// Where w lies in the picture of top.
QRect RectIn(const QWidget* w, const QWidget* top)
{
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

class ThemeScreens : public WalletWindowTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        WalletWindowTest::SetUp();
        for (int64_t n : {3, 5, 12}) Coin(n * COIN);
        if (Dark()) {
            fUseBlackTheme = true;
            GUIUtil::setBlackThemeStyleSheet(qApp);
        }
    }

    static bool Dark() { return GetParam(); }
    static QString Name(const QString& what) { return QString("theme-%1-%2").arg(Dark() ? "dark" : "light", what); }

    // A disabled widget's marks stand out clearly less than its enabled
    // twin's: at most 70 % of their contrast.
    static void ExpectDimmed(const char* kind, int nEnabled, int nDisabled)
    {
        EXPECT_GE(nEnabled, 60) << kind << ": the enabled one is hard to read";
        EXPECT_LE(nDisabled * 10, nEnabled * 7) << kind << ": enabled " << nEnabled << ", disabled " << nDisabled;
    }
};

INSTANTIATE_TEST_SUITE_P(Themes, ThemeScreens, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

TEST_P(ThemeScreens, DisabledWidgetsLookDisabled)
{
    QWidget panel;
    auto* grid = new QGridLayout(&panel);
    struct Pair {
        const char* kind;
        QWidget* on;
        QWidget* off;
    };
    auto lineEdit = [] {
        auto* edit = new QLineEdit;
        edit->setText("Change Passphrase");
        return edit;
    };
    auto* comboOn = new QComboBox;
    auto* comboOff = new QComboBox;
    for (QComboBox* combo : {comboOn, comboOff}) combo->addItem("Change Passphrase");
    const Pair pairs[] = {
        {"push button", new QPushButton("Change Passphrase..."), new QPushButton("Change Passphrase...")},
        {"line edit", lineEdit(), lineEdit()},
        {"check box", new QCheckBox("Change Passphrase"), new QCheckBox("Change Passphrase")},
        {"combo box", comboOn, comboOff},
    };
    int nRow = 0;
    for (const Pair& pair : pairs) {
        pair.off->setEnabled(false);
        grid->addWidget(pair.on, nRow, 0);
        grid->addWidget(pair.off, nRow, 1);
        nRow++;
    }
    auto* tabs = new QTabBar;
    tabs->addTab("Selected");
    tabs->addTab("Enabled");
    tabs->addTab("Disabled");
    tabs->setTabEnabled(2, false);
    grid->addWidget(tabs, nRow, 0, 1, 2);
    panel.resize(420, 220);
    const QImage image = SaveScreen(&panel, Name("disabled-widgets"));
    ASSERT_FALSE(image.isNull());
    for (const Pair& pair : pairs)
        ExpectDimmed(pair.kind, Contrast(image, RectIn(pair.on, &panel).adjusted(3, 3, -3, -3)),
                     Contrast(image, RectIn(pair.off, &panel).adjusted(3, 3, -3, -3)));
    const QPoint atTabs = tabs->mapTo(&panel, QPoint(0, 0));
    ExpectDimmed("tab", Contrast(image, tabs->tabRect(1).translated(atTabs).adjusted(2, 3, -2, -2)),
                 Contrast(image, tabs->tabRect(2).translated(atTabs).adjusted(2, 3, -2, -2)));
}

// The Settings menu of an unencrypted wallet: "Change Passphrase..." is off,
// "Encrypt Wallet..." on. The receive page with nothing selected: Copy, Show
// QR Code and Delete are off, New Address on.
TEST_P(ThemeScreens, MenuAndPageWithDisabledEntries)
{
    OpenWindow();
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    QMenu* settings = nullptr;
    for (QMenu* menu : window->findChildren<QMenu*>())
        if (menu->title() == "&Settings") settings = menu;
    ASSERT_TRUE(settings);
    QAction* encrypt = nullptr;
    QAction* change = nullptr;
    for (QAction* action : settings->actions()) {
        if (action->text() == "&Encrypt Wallet...") encrypt = action;
        if (action->text() == "&Change Passphrase...") change = action;
    }
    ASSERT_TRUE(encrypt && change);
    ASSERT_TRUE(encrypt->isEnabled());
    ASSERT_FALSE(change->isEnabled());
    settings->popup(window->mapToGlobal(QPoint(200, 40)));
    const QImage menu = SaveScreen(settings, Name("settings-menu"));
    ASSERT_FALSE(menu.isNull());
    ExpectDimmed("menu entry", Contrast(menu, settings->actionGeometry(encrypt).adjusted(2, 2, -2, -2)),
                 Contrast(menu, settings->actionGeometry(change).adjusted(2, 2, -2, -2)));
    settings->hide();

    // The receive page (Alt+2) and the address book (Alt+5), nothing selected.
    struct Page {
        int nKey;
        const char* name;
    };
    for (const Page& p : {Page{Qt::Key_2, "receive-page"}, Page{Qt::Key_5, "addressbook-page"}}) {
        for (QAction* action : window->findChildren<QAction*>())
            if (action->shortcut() == QKeySequence(Qt::ALT | p.nKey)) action->trigger();
        AddressBookPage* book = nullptr;
        for (AddressBookPage* page : window->findChildren<AddressBookPage*>())
            if (page->isVisible()) book = page;
        ASSERT_TRUE(book) << p.name;
        auto* on = book->findChild<QPushButton*>("newAddressButton");
        ASSERT_TRUE(on && on->isEnabled() && on->isVisible()) << p.name;
        const QImage page = SaveScreen(window.get(), Name(p.name));
        ASSERT_FALSE(page.isNull());
        const int nOn = Contrast(page, RectIn(on, window.get()).adjusted(3, 3, -3, -3));
        int nOff = 0;
        for (const char* name : {"copyToClipboard", "showQRCode", "signMessage", "verifyMessage", "deleteButton"}) {
            auto* off = book->findChild<QPushButton*>(name);
            if (!off || !off->isVisible()) continue;
            nOff++;
            EXPECT_FALSE(off->isEnabled()) << name;
            ExpectDimmed(name, nOn, Contrast(page, RectIn(off, window.get()).adjusted(3, 3, -3, -3)));
        }
        EXPECT_GE(nOff, 3) << p.name;
    }
}

// Coin control's tree: each row's check box stands out from the row as
// much as the light theme's frame does.
TEST_P(ThemeScreens, CoinControlCheckBoxesVisible)
{
    Open(options.get());
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    auto* tree = dialog.findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    ASSERT_GT(tree->topLevelItemCount(), 0);
    const QImage image = SaveScreen(&dialog, Name("coincontrol-checkboxes"));
    ASSERT_FALSE(image.isNull());
    // The indicator is the first thing of the check box column's cell, left
    // of the "(1)" text: the cell's first indicator width and a few pixels.
    const int nIndicator = tree->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, tree);
    for (int i = 0; i < tree->topLevelItemCount(); i++) {
        QRect box = tree->visualItemRect(tree->topLevelItem(i));
        box.setWidth(nIndicator + 4);
        box.translate(tree->viewport()->mapTo(&dialog, QPoint(0, 0)));
        EXPECT_GE(Contrast(image, box), 60) << "row " << i;
    }
}

// The traffic tab: the "Totals" title is readable, and the legend has its
// green and its red line.
TEST_P(ThemeScreens, TrafficTabTitleAndLegend)
{
    RPCConsole console;
    console.setClientModel(nullptr);
    auto* tabs = console.findChild<QTabWidget*>("tabWidget");
    ASSERT_TRUE(tabs);
    tabs->setCurrentWidget(console.findChild<QWidget*>("tab"));
    const QImage image = SaveScreen(&console, Name("rpcconsole-traffic"));
    ASSERT_FALSE(image.isNull());
    auto* totals = console.findChild<QGroupBox*>("groupBox");
    ASSERT_TRUE(totals);
    QStyleOptionGroupBox option;
    option.initFrom(totals);
    option.text = totals->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    const QRect title =
        totals->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, totals);
    EXPECT_GE(Contrast(image, title.translated(totals->mapTo(&console, QPoint(0, 0)))), 100);
    struct Legend {
        const char* name;
        QColor colour;
    };
    for (const Legend& legend : {Legend{"line", QColor(0, 255, 0)}, Legend{"line_2", QColor(255, 0, 0)}}) {
        auto* line = console.findChild<QFrame*>(legend.name);
        ASSERT_TRUE(line);
        const QRect r = RectIn(line, &console) & image.rect();
        int nPixels = 0;
        for (int y = r.top(); y <= r.bottom(); y++)
            for (int x = r.left(); x <= r.right(); x++) nPixels += image.pixel(x, y) == legend.colour.rgb();
        EXPECT_GE(nPixels, 2 * line->width()) << legend.name;
    }
}

// The history page with its date range: readable editors, a calendar with
// a header of whole buttons, and a scroll bar drawn plain.
TEST_P(ThemeScreens, DateRangeCalendarAndScrollBar)
{
    TransactionView::SetTodayForTests([] { return QDate(2013, 10, 14); });
    OpenWindow();
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "gotoHistoryPage"));
    TransactionView* view = window->findChild<TransactionView*>();
    QComboBox* dates = view->findChildren<QComboBox*>()[0];
    dates->setCurrentIndex(TransactionView::Range);
    emit dates->activated(TransactionView::Range);
    QTableView* table = view->findChild<QTableView*>();
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QTest::qWait(50);
    const QImage page = SaveScreen(window.get(), Name("history-range"));
    ASSERT_FALSE(page.isNull());
    const QList<QDateEdit*> editors = view->findChildren<QDateEdit*>();
    ASSERT_EQ(editors.size(), 2);
    for (QDateEdit* editor : editors) EXPECT_GE(Contrast(page, RectIn(editor, window.get()).adjusted(3, 3, -20, -3)), 120);

    // The groove of the scroll bar, away from its handle: a checkerboard
    // alternates in every 2 × 2 block of pixels, a plain fill in none.
    QScrollBar* bar = table->verticalScrollBar();
    const QRect groove = RectIn(bar, window.get()).adjusted(2, bar->height() / 2, -2, -4);
    int nBlocks = 0, nChecked = 0;
    for (int y = groove.top(); y < groove.bottom(); y++)
        for (int x = groove.left(); x < groove.right(); x++) {
            const QRgb a = page.pixel(x, y), b = page.pixel(x + 1, y), c = page.pixel(x, y + 1), d = page.pixel(x + 1, y + 1);
            nBlocks++;
            nChecked += a != b && a == d && b == c;
        }
    ASSERT_GT(nBlocks, 0);
    EXPECT_LT(nChecked * 20, nBlocks) << nChecked << " of " << nBlocks << " blocks checkered";

    // The calendar of the first editor, opened as a user opens it.
    QDateEdit* from = editors[0];
    QTest::mouseClick(from, Qt::LeftButton, Qt::NoModifier, QPoint(from->width() - 6, from->height() / 2));
    QCalendarWidget* calendar = from->calendarWidget();
    ASSERT_TRUE(calendar);
    ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->isVisible(); }, 30'000));
    QWidget* popup = calendar->window();
    const QImage image = SaveScreen(popup, Name("calendar"));
    ASSERT_FALSE(image.isNull());
    for (const char* name : {"qt_calendar_monthbutton", "qt_calendar_yearbutton"}) {
        auto* button = calendar->findChild<QToolButton*>(name);
        ASSERT_TRUE(button) << name;
        EXPECT_GE(button->height(), button->fontMetrics().height()) << name;
        EXPECT_GE(Contrast(image, RectIn(button, popup).adjusted(2, 2, -2, -2)), 120) << name;
    }
    auto* days = calendar->findChild<QTableView*>();
    ASSERT_TRUE(days);
    EXPECT_GE(Contrast(image, RectIn(days, popup).adjusted(2, 2, -2, -2)), 120);
    // The row of weekday names on its own.
    const QRect names = days->visualRect(days->model()->index(0, 1)) | days->visualRect(days->model()->index(0, 3));
    EXPECT_GE(Contrast(image, names.translated(days->viewport()->mapTo(popup, QPoint(0, 0)))), 120);
    popup->hide();
    TransactionView::SetTodayForTests(nullptr);
}

// The toolkit's own file dialog (the one every export opens here): its tool
// buttons keep their size.
TEST_P(ThemeScreens, FileDialogButtons)
{
    QFileDialog dialog(nullptr, "Export Transaction Data", QDir::homePath(), "Comma separated file (*.csv)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QImage image = SaveScreen(&dialog, Name("filedialog"));
    ASSERT_FALSE(image.isNull());
    int nButtons = 0;
    for (QToolButton* button : dialog.findChildren<QToolButton*>()) {
        if (!button->isVisible()) continue;
        nButtons++;
        EXPECT_GE(button->width(), 16) << button->objectName().toStdString();
        EXPECT_GE(button->height(), 16) << button->objectName().toStdString();
    }
    EXPECT_GE(nButtons, 4);
}

// A long tool tip, as the program's filter makes it rich text, is shown in
// lines of a readable width, not two or three words each.
TEST_P(ThemeScreens, LongToolTipWidth)
{
    QWidget holder;
    holder.resize(400, 200);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    // On the application, as the program installs it.
    GUIUtil::ToolTipToRichTextFilter filter(80);
    qApp->installEventFilter(&filter);
    auto* label = new QLabel("tip", &holder);
    label->setToolTip("Amount to reserve that is not staking and stays spendable at all times, in the unit that the "
                      "options show.");
    ASSERT_TRUE(label->toolTip().startsWith("<qt>"));
    QToolTip::showText(holder.mapToGlobal(QPoint(20, 20)), label->toolTip(), label);
    QWidget* tip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
            return tip != nullptr;
        },
        30'000));
    const QImage image = SaveScreen(tip, Name("tooltip"));
    ASSERT_FALSE(image.isNull());
    // At most three lines for about a hundred characters.
    EXPECT_LE(tip->height(), 3 * tip->fontMetrics().lineSpacing() + 16) << tip->width() << " × " << tip->height();
    QToolTip::hideText();
    qApp->removeEventFilter(&filter);
}

} // namespace
