// Tests of the main window on the offscreen platform, which has no system
// tray: its construction (actions, menus, tool bar, tray menu), the page
// navigation and export target, the window events, the status icons and the
// sync display, the staking icon, the messages and the fee question, and the
// wallet actions. Every modal box the window opens is recorded and answered.
#include "qt/vexalongui.h"

#include "qt/addressbookpage.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/signverifymessagedialog.h"
#include "qt/transactionview.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/blockimport.h"
#include "chain/coinage.h"
#include "chain/targets.h"
#include "net/node.h"
#include "util/clock.h"
#include "util/shutdown.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/files.h"
#include "common/qt/messages.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/transactions.h"
#include "common/qt/window.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMovie>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace {

const SecureString PASSPHRASE("correct horse");

// Stack indexes of the pages, in the order the window adds them.
enum Page { OVERVIEW = 0, TRANSACTIONS = 1, ADDRESS_BOOK = 2, RECEIVE = 3, SEND = 4 };

bool SameImage(const QPixmap& shown, const QString& resource)
{
    return !shown.isNull() && shown.toImage() == QIcon(resource).pixmap(16, 16).toImage();
}

// The parts of the window the tests look at, found in its object tree.
struct WindowParts {
    explicit WindowParts(VexalonGUI& w)
    {
        for (QObject* child : w.children()) {
            if (QAction* action = qobject_cast<QAction*>(child)) actions << action;
        }
        toolbar = w.findChild<QToolBar*>();
        stack = w.centralWidget()->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
        menuBar = w.findChild<QMenuBar*>();
        tray = w.findChild<QSystemTrayIcon*>();
        spinner = w.findChild<QMovie*>();
        statusBar = w.statusBar();
        progressBar = statusBar->findChild<QProgressBar*>();
        const QList<QLabel*> statusLabels = statusBar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        progressBarLabel = statusLabels.isEmpty() ? nullptr : statusLabels.first();
        // The status icons: the labels of the frame that ends the tab bar.
        QWidget* frame = toolbar->widgetForAction(toolbar->actions().last());
        const QList<QLabel*> icons = frame->findChildren<QLabel*>();
        if (icons.size() == 4) {
            encryption = icons[0];
            staking = icons[1];
            connections = icons[2];
            sync = icons[3];
        }
        overview = qobject_cast<OverviewPage*>(stack->widget(OVERVIEW));
        addressBook = qobject_cast<AddressBookPage*>(stack->widget(ADDRESS_BOOK));
        receive = qobject_cast<AddressBookPage*>(stack->widget(RECEIVE));
        transactionView = w.findChild<TransactionView*>();
        signVerify = w.findChild<SignVerifyMessageDialog*>();
    }

    QAction* Action(int i) const { return actions.value(i); }
    QAction* overviewAction() const { return Action(0); }
    QAction* receiveAction() const { return Action(1); }
    QAction* sendAction() const { return Action(2); }
    QAction* historyAction() const { return Action(3); }
    QAction* addressBookAction() const { return Action(4); }
    QAction* quitAction() const { return Action(5); }
    QAction* optionsAction() const { return Action(8); }
    QAction* encryptAction() const { return Action(10); }
    QAction* backupAction() const { return Action(11); }
    QAction* changePassAction() const { return Action(12); }
    QAction* unlockAction() const { return Action(13); }
    QAction* lockAction() const { return Action(14); }
    QAction* exportAction() const { return Action(17); }
    QList<QAction*> PageActions() const { return actions.mid(0, 5); }

    QList<QAction*> actions;
    QToolBar* toolbar = nullptr;
    QStackedWidget* stack = nullptr;
    QMenuBar* menuBar = nullptr;
    QSystemTrayIcon* tray = nullptr;
    QMovie* spinner = nullptr;
    QStatusBar* statusBar = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* progressBarLabel = nullptr;
    QLabel* encryption = nullptr;
    QLabel* staking = nullptr;
    QLabel* connections = nullptr;
    QLabel* sync = nullptr;
    OverviewPage* overview = nullptr;
    AddressBookPage* addressBook = nullptr;
    AddressBookPage* receive = nullptr;
    TransactionView* transactionView = nullptr;
    SignVerifyMessageDialog* signVerify = nullptr;
};

// Every scripted window came and was answered, and no other opened.
testing::AssertionResult Answered(const ModalResponder& responder)
{
    if (responder.Done()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << responder.Failures().join("; ").toStdString();
}

QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// A fill that keeps the window's parent.
ModalResponder::Fill ParentInto(QPointer<QWidget>& parent)
{
    return [&parent](QWidget* w) { parent = w->parentWidget(); };
}

// The window over an options model with an empty settings store and the
// light theme, the English plural forms installed, no peers, and the
// application left alive when its last window closes, as the program entry
// does.
class WindowTest : public ::testing::Test
{
protected:
    QTranslator translator;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<VexalonGUI> window;

    void SetUp() override
    {
        SetSettingsStoreNames();
        QSettings().clear();
        ASSERT_TRUE(translator.load(":/translations/en"));
        QCoreApplication::installTranslator(&translator);
        qApp->setQuitOnLastWindowClosed(false);
        nConnectedNodes = 0;
        options = std::make_unique<OptionsModel>();
        fUseBlackTheme = false;
    }

    void TearDown() override
    {
        window.reset();
        clientModel.reset();
        options.reset();
        DeliverQueued();
        QCoreApplication::removeTranslator(&translator);
        nConnectedNodes = 0;
        fImporting = false;
        fRequestShutdown = false;
        fUseBlackTheme = false;
        SetMockTime(0);
    }

    void Open() { window = std::make_unique<VexalonGUI>(); }

    // The window with a client model (its poll stopped).
    void OpenWithClient()
    {
        Open();
        clientModel = std::make_unique<ClientModel>(options.get());
        StopPolls(clientModel.get());
        window->setClientModel(clientModel.get());
    }

    void SetOption(OptionsModel::OptionID id, const QVariant& value)
    {
        ASSERT_TRUE(options->setData(options->index(id), value, Qt::EditRole));
    }
};

TEST_F(WindowTest, Construction)
{
    Open();
    WindowParts w(*window);
    EXPECT_EQ(window->size(), QSize(945, 550));
    EXPECT_EQ(window->windowTitle(), "Vastrel Zelvo - Wallet");
    EXPECT_TRUE(window->acceptDrops());

    struct ActionRow {
        QString text;
        QString icon;  // "" for none
        QKeySequence shortcut;
        QString tip;   // "" for none of its own
        bool checkable;
        QAction::MenuRole role;
    };
    const QAction::MenuRole none = QAction::TextHeuristicRole;
    const ActionRow rows[] = {
        {"&Dashboard", ":/icons/overview", QKeySequence(Qt::ALT | Qt::Key_1), "Show general overview of wallet", true, none},
        {"&Receive", ":/icons/receiving_addresses", QKeySequence(Qt::ALT | Qt::Key_2),
         "Show the list of addresses for receiving payments", true, none},
        {"&Send", ":/icons/send", QKeySequence(Qt::ALT | Qt::Key_3), "Send coins to a Zelvo address", true, none},
        {"&Transactions", ":/icons/history", QKeySequence(Qt::ALT | Qt::Key_4), "Browse transaction history", true, none},
        {"&Address Book", ":/icons/address-book", QKeySequence(Qt::ALT | Qt::Key_5),
         "Edit the list of stored addresses and labels", true, none},
        {"E&xit", "", QKeySequence(Qt::CTRL | Qt::Key_Q), "Quit application", false, QAction::QuitRole},
        {"&About Vastrel Zelvo", "", {}, "Show information about Zelvo", false, QAction::AboutRole},
        {"About &Qt", "", {}, "Show information about Qt", false, QAction::AboutQtRole},
        {"&Options...", "", {}, "Modify configuration options for Zelvo", false, QAction::PreferencesRole},
        {"&Show / Hide", ":/icons/vexalon", {}, "", false, none},
        {"&Encrypt Wallet...", "", {}, "Encrypt or decrypt wallet", false, none},
        {"&Backup Wallet...", "", {}, "Backup wallet to another location", false, none},
        {"&Change Passphrase...", "", {}, "Change the passphrase used for wallet encryption", false, none},
        {"&Unlock Wallet...", "", {}, "Unlock wallet", false, none},
        {"&Lock Wallet", "", {}, "Lock wallet", false, none},
        {"Sign &message...", "", {}, "", false, none},
        {"&Verify message...", "", {}, "", false, none},
        {"&Export...", "", {}, "Export the data in the current tab to a file", false, none},
        {"&Debug window", "", {}, "Open debugging and diagnostic console", false, none},
    };
    ASSERT_EQ(w.actions.size(), 19);
    for (int i = 0; i < 19; i++) {
        const ActionRow& row = rows[i];
        const QAction* action = w.actions[i];
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(action->text(), row.text);
        if (row.icon.isEmpty())
            EXPECT_TRUE(action->icon().isNull());
        else
            EXPECT_EQ(action->icon().pixmap(32, 32).toImage(), QIcon(row.icon).pixmap(32, 32).toImage());
        EXPECT_EQ(action->shortcut(), row.shortcut);
        // Without a tip of its own an action shows its text as the toolkit strips it.
        EXPECT_EQ(action->toolTip(), row.tip.isEmpty() ? QAction(row.text).toolTip() : row.tip);
        EXPECT_EQ(action->isCheckable(), row.checkable);
        EXPECT_EQ(action->menuRole(), row.role);
        EXPECT_TRUE(action->isEnabled() || i == 17);
        EXPECT_TRUE(action->isVisible());
    }
    // The page actions are one exclusive group.
    QActionGroup* group = w.overviewAction()->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isExclusive());
    EXPECT_EQ(group->actions(), w.PageActions());

    // The menus, inside the window (not a desktop's global menu).
    EXPECT_FALSE(w.menuBar->isNativeMenuBar());
    EXPECT_EQ(w.menuBar->parentWidget(), window->centralWidget());
    auto entries = [](const QMenu* menu) {
        QStringList texts;
        for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
        return texts;
    };
    const QList<QAction*> menus = w.menuBar->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(entries(menus[0]->menu()),
              QStringList({"&Backup Wallet...", "&Export...", "Sign &message...", "&Verify message...", "-", "E&xit"}));
    EXPECT_EQ(menus[1]->text(), "&Settings");
    EXPECT_EQ(entries(menus[1]->menu()), QStringList({"&Encrypt Wallet...", "&Change Passphrase...", "&Unlock Wallet...",
                                                      "&Lock Wallet", "-", "&Options..."}));
    EXPECT_EQ(menus[2]->text(), "&Help");
    EXPECT_EQ(entries(menus[2]->menu()), QStringList({"&Debug window", "-", "&About Vastrel Zelvo", "About &Qt"}));

    // The tray: its menu and tip; no icon where no tray exists.
    ASSERT_NE(w.tray, nullptr);
    EXPECT_EQ(entries(w.tray->contextMenu()),
              QStringList({"&Show / Hide", "-", "&Receive", "&Send", "-", "Sign &message...", "&Verify message...", "-",
                           "&Options...", "&Debug window", "-", "E&xit"}));
    EXPECT_EQ(w.tray->toolTip(), "Zelvo client");
    EXPECT_EQ(w.tray->icon().pixmap(64, 64).toImage(), QIcon(":/icons/toolbar").pixmap(64, 64).toImage());
    EXPECT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    EXPECT_FALSE(w.tray->isVisible());

    // The tab bar: vertical, fixed, left; the five page actions, then the
    // status frame; every widget of one width (no header in the light theme).
    EXPECT_EQ(window->toolBarArea(w.toolbar), Qt::LeftToolBarArea);
    EXPECT_EQ(w.toolbar->orientation(), Qt::Vertical);
    EXPECT_FALSE(w.toolbar->isMovable());
    EXPECT_EQ(w.toolbar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(w.toolbar->contextMenuPolicy(), Qt::PreventContextMenu);
    const QList<QAction*> bar = w.toolbar->actions();
    ASSERT_EQ(bar.size(), 7);
    EXPECT_EQ(bar.mid(0, 5), w.PageActions());
    const int width = w.toolbar->widgetForAction(bar[0])->width();
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(w.toolbar->widgetForAction(bar[i])->minimumWidth(), width) << i;
        EXPECT_EQ(w.toolbar->widgetForAction(bar[i])->maximumWidth(), width) << i;
    }

    // The dashboard first, nothing to export.
    EXPECT_EQ(w.stack->currentIndex(), OVERVIEW);
    EXPECT_TRUE(w.overviewAction()->isChecked());
    EXPECT_FALSE(w.exportAction()->isEnabled());
    EXPECT_EQ(w.stack->count(), 5);

    // Without models: nothing shown but the staking icon, which is drawn at
    // once and every 30 s (the node is not running yet, so: offline).
    EXPECT_TRUE(w.sync->pixmap().isNull());
    EXPECT_TRUE(w.connections->pixmap().isNull());
    EXPECT_TRUE(w.encryption->pixmap().isNull());
    EXPECT_TRUE(SameImage(w.staking->pixmap(), ":/icons/staking_off"));
    EXPECT_EQ(w.staking->toolTip(), "Not staking because wallet is offline");
    const QList<QTimer*> timers = w.staking->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->interval(), 30000);
    EXPECT_TRUE(timers[0]->isActive());
    EXPECT_TRUE(w.progressBar->isHidden());
    EXPECT_TRUE(w.progressBarLabel->isHidden());
    EXPECT_EQ(w.progressBar->alignment(), Qt::AlignCenter);
}

TEST_F(WindowTest, WithoutStakingNoTimerAndNoStakingIcon)
{
    ScopedArg staking("-staking", "0");
    Open();
    WindowParts w(*window);
    EXPECT_TRUE(w.staking->findChildren<QTimer*>().isEmpty());
    EXPECT_TRUE(w.staking->pixmap().isNull());
    EXPECT_EQ(w.staking->toolTip(), "");
}

TEST_F(WindowTest, PagesByShortcutAndAction)
{
    Open();
    WindowParts w(*window);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    struct Case {
        Qt::Key key;
        Page page;
        QAction* action;
        bool fExport;
    };
    const Case cases[] = {
        {Qt::Key_2, RECEIVE, w.receiveAction(), true},     {Qt::Key_3, SEND, w.sendAction(), false},
        {Qt::Key_4, TRANSACTIONS, w.historyAction(), true}, {Qt::Key_5, ADDRESS_BOOK, w.addressBookAction(), true},
        {Qt::Key_1, OVERVIEW, w.overviewAction(), false},
    };
    auto expectOn = [&](const Case& c) {
        EXPECT_EQ(w.stack->currentIndex(), c.page);
        for (QAction* a : w.PageActions()) EXPECT_EQ(a->isChecked(), a == c.action) << a->text().toStdString();
        EXPECT_EQ(w.exportAction()->isEnabled(), c.fExport);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        QTest::keyClick(window.get(), c.key, Qt::AltModifier);
        expectOn(c);
    }

    // A minimised window is restored, then shows the page; so is a hidden one
    // (whose shortcuts cannot fire: the tray menu triggers the action).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        window->showMinimized();
        ASSERT_TRUE(window->isMinimized());
        QTest::keyClick(window.get(), c.key, Qt::AltModifier);
        EXPECT_FALSE(window->isMinimized());
        expectOn(c);

        window->hide();
        c.action->trigger();
        EXPECT_TRUE(window->isVisible());
        expectOn(c);
    }
}

TEST_F(WindowTest, ExportGoesToTheCurrentPageOnly)
{
    Open();
    WindowParts w(*window);
    struct Step {
        QAction* action;
        QWidget* target;  // the export's parent, or none
        QString caption;
    };
    const Step steps[] = {
        {w.addressBookAction(), w.stack->widget(ADDRESS_BOOK), "Export Address Book Data"},
        {w.historyAction(), w.transactionView, "Export Transaction Data"},
        {w.receiveAction(), w.stack->widget(RECEIVE), "Export Address Book Data"},
        {w.sendAction(), nullptr, ""},
        {w.historyAction(), w.transactionView, "Export Transaction Data"},
        {w.historyAction(), w.transactionView, "Export Transaction Data"},
        {w.overviewAction(), nullptr, ""},
        {w.receiveAction(), w.stack->widget(RECEIVE), "Export Address Book Data"},
        {w.addressBookAction(), w.stack->widget(ADDRESS_BOOK), "Export Address Book Data"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action->text().toStdString());
        step.action->trigger();
        ModalResponder responder;
        QPointer<QWidget> parent;
        if (step.target) responder.Window("QFileDialog", "Cancel", ParentInto(parent));
        w.exportAction()->trigger();
        EXPECT_TRUE(Answered(responder));
        if (!step.target) {
            EXPECT_FALSE(w.exportAction()->isEnabled());
            EXPECT_TRUE(responder.Records().isEmpty());
            continue;
        }
        ASSERT_EQ(responder.Records().size(), 1);
        EXPECT_EQ(responder.Records()[0].title, step.caption);
        EXPECT_EQ(parent, step.target);
    }
}

TEST_F(WindowTest, ClosingEndsTheLoopWithoutTray)
{
    // Without a client model (the node not up) closing only hides.
    Open();
    window->show();
    EXPECT_EQ(RunLoopWith([&] { window->close(); }), 7);
    EXPECT_FALSE(window->isVisible());

    // With it and neither option: the loop ends. Where there is no tray the
    // two options change nothing: the window would be gone without a way
    // back, so closing ends the program all the same.
    clientModel = std::make_unique<ClientModel>(options.get());
    StopPolls(clientModel.get());
    window->setClientModel(clientModel.get());
    const std::pair<bool, bool> settings[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& [fToTray, fOnClose] : settings) {
        SCOPED_TRACE(testing::Message() << fToTray << fOnClose);
        SetOption(OptionsModel::MinimizeToTray, fToTray);
        SetOption(OptionsModel::MinimizeOnClose, fOnClose);
        window->show();
        EXPECT_EQ(RunLoopWith([&] { window->close(); }), 0);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(WindowTest, MinimisingWithoutTrayKeepsTheWindow)
{
    OpenWithClient();
    SetOption(OptionsModel::MinimizeToTray, true);
    window->show();
    window->showMinimized();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(WindowTest, TrayClickShowsRestoresOrHides)
{
    Open();
    WindowParts w(*window);
    auto click = [&] { emit w.tray->activated(QSystemTrayIcon::Trigger); };

    // The whole window on the offscreen screen (800 x 600), so that nothing
    // of it counts as covered.
    window->setGeometry(QRect(QPoint(0, 0), QSize(700, 500)));

    // Hidden: shown.
    click();
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    // Minimised: restored.
    window->showMinimized();
    click();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());

    // (An obscured window is raised: the offscreen platform cannot stack
    // windows, so that case runs under Xvfb.)

    // In front: hidden. Other activations do nothing.
    for (auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        emit w.tray->activated(reason);
        EXPECT_TRUE(window->isVisible());
    }
    click();
    EXPECT_FALSE(window->isVisible());
    for (auto reason : {QSystemTrayIcon::DoubleClick, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick}) {
        emit w.tray->activated(reason);
        EXPECT_FALSE(window->isVisible());
    }
}

TEST_F(WindowTest, ShutdownRequestEndsTheLoop)
{
    Open();
    EXPECT_EQ(RunLoopWith([&] { QMetaObject::invokeMethod(window.get(), "detectShutdown"); }), 7);
    StartShutdown();
    EXPECT_EQ(RunLoopWith([&] { QMetaObject::invokeMethod(window.get(), "detectShutdown"); }), 0);
}

// Drops the data on the window as a drag source offers it.
bool Drop(VexalonGUI& window, QMimeData& data)
{
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
}

// A drop from another program, as the platform hands it: the link list's
// bytes as that program wrote them. (Data set inside the program keeps links
// as parsed URLs only.)
class ForeignDrop : public QMimeData
{
public:
    explicit ForeignDrop(QByteArray list) : list(std::move(list)) {}
    QStringList formats() const override { return {"text/uri-list"}; }
    bool hasFormat(const QString& format) const override { return format == "text/uri-list"; }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        return format == "text/uri-list" ? QVariant(list) : QVariant();
    }

private:
    QByteArray list;
};

bool Drop(VexalonGUI& window, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    return Drop(window, data);
}

TEST_F(WindowTest, DroppedUris)
{
    Open();
    WindowParts w(*window);
    // Nothing that parses: the page stays, and without a tray the warning
    // comes in a box that does not wait.
    ModalResponder responder;
    EXPECT_TRUE(Drop(*window, {QUrl("http://example.org/x"),
                               QUrl("Zelvo:Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H?req-unknown=1")}));
    EXPECT_EQ(w.stack->currentIndex(), OVERVIEW);
    ASSERT_TRUE(window->findChild<QMessageBox*>("uriRefusedBox"));
    window->findChild<QMessageBox*>("uriRefusedBox")->close();
    // One of two parses (links reach the window with the scheme in lower
    // case): the send page.
    EXPECT_TRUE(Drop(*window, {QUrl("http://example.org/x"),
                               QUrl("Zelvo:Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H?amount=1")}));
    EXPECT_EQ(w.stack->currentIndex(), SEND);
    EXPECT_TRUE(w.sendAction()->isChecked());
    w.overviewAction()->trigger();
    EXPECT_TRUE(Drop(*window, {QUrl("zelvo:Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H?label=shop")}));
    EXPECT_EQ(w.stack->currentIndex(), SEND);
    // Another program's drop carries the list's own lines: the address of a
    // "zelvo://" link keeps its case there, where a parsed URL would lower it
    // as a host and break the checksum.
    w.overviewAction()->trigger();
    ForeignDrop raw("# a comment line\r\nzelvo://Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H?amount=1\r\n");
    EXPECT_TRUE(Drop(*window, raw));
    EXPECT_EQ(w.stack->currentIndex(), SEND);
    EXPECT_TRUE(Answered(responder));
    EXPECT_TRUE(responder.Records().isEmpty());

    // Data without links is not taken.
    QMimeData text;
    text.setText("Zelvo:Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H");
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(WindowTest, HandledUriBringsTheSendPage)
{
    Open();
    WindowParts w(*window);
    window->handleURI("Zelvo:Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H?label=shop");
    EXPECT_EQ(w.stack->currentIndex(), SEND);
    EXPECT_TRUE(window->isVisible());
    w.overviewAction()->trigger();
    window->handleURI("zelvo:Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H");
    EXPECT_EQ(w.stack->currentIndex(), OVERVIEW);
}

// Without a tray (the offscreen platform has none) a refused payment URI is
// shown in a warning box that does not wait; the page stays, and the box goes
// once closed.
TEST_F(WindowTest, RefusedUriWithoutTrayShowsABox)
{
    Open();
    WindowParts w(*window);
    window->handleURI("zelvo:Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H");
    auto* box = window->findChild<QMessageBox*>("uriRefusedBox");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->windowTitle(), "URI handling");
    EXPECT_EQ(box->text(), "URI can not be parsed! This can be caused by an invalid Zelvo address or malformed URI "
                           "parameters.");
    EXPECT_EQ(w.stack->currentIndex(), OVERVIEW);
    box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window->findChild<QMessageBox*>("uriRefusedBox"));
}

TEST_F(WindowTest, ConnectionIcons)
{
    Open();
    WindowParts w(*window);
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}, {9, 3}, {10, 4}, {125, 4}};
    for (const auto& [count, icon] : cases) {
        window->setNumConnections(count);
        EXPECT_TRUE(SameImage(w.connections->pixmap(), QString(":/icons/connect_%1").arg(icon))) << count;
    }
    window->setNumConnections(1);
    EXPECT_EQ(w.connections->toolTip(), "1 active connection to Zelvo network");
    window->setNumConnections(125);
    EXPECT_EQ(w.connections->toolTip(), "125 active connections to Zelvo network");
}

TEST_F(WindowTest, SyncDisplayByBlockAge)
{
    OpenWithClient();
    WindowParts w(*window);
    nConnectedNodes = 1;
    const int64_t nLastBlock = clientModel->getLastBlockDate().toSecsSinceEpoch();
    const int64_t nGenesis = Params().GenesisBlock().nTime;
    const QString processed = "Processed 7 blocks of transaction history.";

    // Up to date: below 90 minutes, or a block from the future.
    for (int64_t nAge : {int64_t{5399}, int64_t{0}, int64_t{-3600}}) {
        SCOPED_TRACE(nAge);
        SetMockTime(nLastBlock + nAge);
        window->setNumBlocks(7);
        EXPECT_TRUE(w.statusBar->isHidden());
        EXPECT_TRUE(w.progressBar->isHidden());
        EXPECT_TRUE(w.progressBarLabel->isHidden());
        EXPECT_TRUE(SameImage(w.sync->pixmap(), ":/icons/synced"));
        EXPECT_EQ(w.sync->toolTip(), "<nobr>Up to date.<br>" + processed + "</nobr>");
        EXPECT_TRUE(w.overview->findChild<QLabel*>("labelWalletStatus")->isHidden());
        EXPECT_TRUE(w.overview->findChild<QLabel*>("labelTransactionsStatus")->isHidden());
    }

    // Behind: the lag in hours, days, weeks, then years and weeks.
    const std::pair<int64_t, QString> lags[] = {
        {5400, "1 hour"},      {172799, "47 hours"}, {172800, "2 days"},
        {1209599, "13 days"}, {1209600, "2 weeks"},  {31556951, "52 weeks"},
        {31556952, "1 year and 0 weeks"}, {2 * 31556952 + 3 * 604800, "2 years and 3 weeks"},
    };
    for (const auto& [nAge, lag] : lags) {
        SCOPED_TRACE(nAge);
        SetMockTime(nLastBlock + nAge);
        window->setNumBlocks(7);
        EXPECT_FALSE(w.statusBar->isHidden());
        EXPECT_FALSE(w.progressBarLabel->isHidden());
        EXPECT_EQ(w.progressBarLabel->text(), "Synchronizing with network...");
        EXPECT_FALSE(w.progressBar->isHidden());
        EXPECT_EQ(w.progressBar->format(), lag + " behind");
        const int64_t nTotal = nLastBlock + nAge - nGenesis;
        EXPECT_EQ(w.progressBar->maximum(), nTotal);
        EXPECT_EQ(w.progressBar->value(), nTotal - nAge);
        EXPECT_EQ(w.sync->movie(), w.spinner);
        const QString tip = "<nobr>Catching up...<br>" + processed + "<br>Last received block was generated " + lag +
                            " ago.<br>Transactions after this will not yet be visible.</nobr>";
        EXPECT_EQ(w.sync->toolTip(), tip);
        EXPECT_EQ(w.progressBar->toolTip(), tip);
        EXPECT_EQ(w.progressBarLabel->toolTip(), tip);
        EXPECT_FALSE(w.overview->findChild<QLabel*>("labelWalletStatus")->isHidden());
    }

    // Importing counts as much as peers do, and says so.
    nConnectedNodes = 0;
    fImporting = true;
    window->setNumBlocks(7);
    EXPECT_EQ(w.progressBarLabel->text(), "Importing blocks...");
    EXPECT_FALSE(w.statusBar->isHidden());

    // Neither peers nor an import: the status bar goes, whatever the age, and
    // the icon keeps its last state.
    fImporting = false;
    const QString tipBefore = w.sync->toolTip();
    SetMockTime(nLastBlock + 10 * 86400);
    window->setNumBlocks(8);
    EXPECT_TRUE(w.statusBar->isHidden());
    EXPECT_EQ(w.sync->toolTip(), tipBefore);
}

TEST_F(WindowTest, SpinnerStepsOncePerNewHeight)
{
    OpenWithClient();
    WindowParts w(*window);
    ASSERT_NE(w.spinner, nullptr);
    ASSERT_TRUE(w.spinner->isValid());
    EXPECT_EQ(w.spinner->state(), QMovie::NotRunning);
    nConnectedNodes = 1;
    SetMockTime(clientModel->getLastBlockDate().toSecsSinceEpoch() + 86400);

    window->setNumBlocks(5);
    const int first = w.spinner->currentFrameNumber();
    window->setNumBlocks(5);
    window->setNumBlocks(5);
    EXPECT_EQ(w.spinner->currentFrameNumber(), first);
    window->setNumBlocks(6);
    EXPECT_EQ(w.spinner->currentFrameNumber(), first + 1);
    window->setNumBlocks(9);
    EXPECT_EQ(w.spinner->currentFrameNumber(), first + 2);
    window->setNumBlocks(9);
    EXPECT_EQ(w.spinner->currentFrameNumber(), first + 2);
    EXPECT_EQ(w.spinner->state(), QMovie::NotRunning);
}

TEST_F(WindowTest, EncryptionStatusTable)
{
    Open();
    WindowParts w(*window);
    struct Row {
        int status;
        QString icon, tip;
        bool fEncrypt, fChange, fUnlock, fLock;
    };
    const Row rows[] = {
        {WalletModel::Unencrypted, ":/icons/lock_open", "Wallet is <b>not encrypted</b>", true, false, false, false},
        {WalletModel::Unlocked, ":/icons/lock_open", "Wallet is <b>encrypted</b> and currently <b>unlocked</b>", false,
         true, false, true},
        {WalletModel::Locked, ":/icons/lock_closed", "Wallet is <b>encrypted</b> and currently <b>locked</b>", false, true,
         true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        window->setEncryptionStatus(row.status);
        EXPECT_TRUE(SameImage(w.encryption->pixmap(), row.icon));
        EXPECT_EQ(w.encryption->toolTip(), row.tip);
        EXPECT_EQ(w.encryptAction()->isEnabled(), row.fEncrypt);
        EXPECT_EQ(w.changePassAction()->isEnabled(), row.fChange);
        EXPECT_EQ(w.unlockAction()->isVisible(), row.fUnlock);
        EXPECT_EQ(w.lockAction()->isVisible(), row.fLock);
        // Any other value changes nothing.
        window->setEncryptionStatus(7);
        EXPECT_EQ(w.encryption->toolTip(), row.tip);
        EXPECT_EQ(w.unlockAction()->isVisible(), row.fUnlock);
    }
}

TEST_F(WindowTest, DarkThemeIcons)
{
    fUseBlackTheme = true;
    OpenWithClient();
    WindowParts w(*window);
    window->setNumConnections(4);
    EXPECT_TRUE(SameImage(w.connections->pixmap(), ":/icons/black/connect_2"));
    window->setEncryptionStatus(WalletModel::Locked);
    EXPECT_TRUE(SameImage(w.encryption->pixmap(), ":/icons/black/lock_closed"));
    EXPECT_TRUE(SameImage(w.staking->pixmap(), ":/icons/black/staking_off"));
    nConnectedNodes = 1;
    SetMockTime(clientModel->getLastBlockDate().toSecsSinceEpoch());
    window->setNumBlocks(1);
    EXPECT_TRUE(SameImage(w.sync->pixmap(), ":/icons/black/synced"));
    // The tab bar begins with the header, a spacer after it; one width for all.
    const QList<QAction*> bar = w.toolbar->actions();
    ASSERT_EQ(bar.size(), 9);
    QWidget* header = w.toolbar->widgetForAction(bar[0]);
    EXPECT_EQ(header->minimumSize(), QSize(160, 116));
    EXPECT_EQ(header->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
    EXPECT_TRUE(header->styleSheet().contains("url(:/images/header)"));
    EXPECT_EQ(w.toolbar->widgetForAction(bar[1])->styleSheet(), "QWidget { background: rgb(30,32,36); }");
    for (int i = 0; i < 8; i++) EXPECT_EQ(w.toolbar->widgetForAction(bar[i])->maximumWidth(), header->maximumWidth());
    EXPECT_GE(header->maximumWidth(), 160);
}

TEST(StakingToolTip, WeightsAndExpectedTime)
{
    QTranslator en;
    ASSERT_TRUE(en.load(":/translations/en"));
    QCoreApplication::installTranslator(&en);
    const QString head = "Staking.<br>Your weight is %1<br>Network weight is %2<br>Expected time to earn reward is %3";
    ASSERT_EQ(nStakeTargetSpacing, 120);
    struct Case {
        uint64_t nWeight, nNetworkWeight;
        QString weight, network, time;
    };
    const Case cases[] = {
        {1'500'000'000, 15'000'000'000, "1500", "15000", "20 minutes"},
        // 1.8e12 s: wrapped to 32 bits this would read 4730 days.
        {1, 15'000'000'000, "0", "15000", "20833333 days"},
        // Expected times of 0, 59, 60, 3599, 3600, 86399 and 86400 s.
        {120, 0, "0", "0", "0 seconds"},
        {120, 59, "0", "0", "59 seconds"},
        {120, 60, "0", "0", "1 minute"},
        {120, 3599, "0", "0", "59 minutes"},
        {120, 3600, "0", "0", "1 hour"},
        {120, 86399, "0", "0", "23 hours"},
        {120, 86400, "0", "0", "1 day"},
        // Beyond any day count the text can hold: held to the int range.
        {1, UINT64_MAX, "0", "18446744073709", "2147483647 days"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StakingToolTip(c.nWeight, c.nNetworkWeight), head.arg(c.weight, c.network, c.time)) << c.nNetworkWeight;
    }
    QCoreApplication::removeTranslator(&en);
}

// The staking icon over a real wallet as the node's wallet, on a chain.
class StakingIconTest : public WalletChainTest
{
protected:
    QTranslator translator;
    std::unique_ptr<VexalonGUI> window;
    QLabel* staking = nullptr;

    void SetUp() override
    {
        WalletChainTest::SetUp();
        SetPassphraseClockForTests([] { return int64_t{0}; });
        ASSERT_TRUE(translator.load(":/translations/en"));
        QCoreApplication::installTranslator(&translator);
        fUseBlackTheme = false;
        nConnectedNodes = 0;
        nLastCoinStakeSearchInterval = 0;
        pwalletMain = wallet.get();
    }

    void TearDown() override
    {
        window.reset();
        pwalletMain = nullptr;
        nConnectedNodes = 0;
        nLastCoinStakeSearchInterval = 0;
        QCoreApplication::removeTranslator(&translator);
        SetPassphraseClockForTests(nullptr);
        WalletChainTest::TearDown();
    }

    void Open()
    {
        window = std::make_unique<VexalonGUI>();
        staking = WindowParts(*window).staking;
    }

    QString Update()
    {
        QMetaObject::invokeMethod(window.get(), "updateStakingIcon");
        return staking->toolTip();
    }

    bool StakingOn() const { return SameImage(staking->pixmap(), ":/icons/staking_on"); }
};

TEST_F(StakingIconTest, ReasonsInOrder)
{
    // A locked wallet comes before the missing peers.
    ASSERT_TRUE(wallet->EncryptWallet(PASSPHRASE));
    ASSERT_TRUE(wallet->IsLocked());
    Open();
    EXPECT_EQ(staking->toolTip(), "Not staking because wallet is locked");
    EXPECT_FALSE(StakingOn());
    ASSERT_TRUE(wallet->Unlock(PASSPHRASE));
    EXPECT_EQ(Update(), "Not staking because wallet is offline");

    // A peer, but a tip that is hours old and just arrived: still syncing.
    nConnectedNodes = 1;
    AddBlock();
    SetMockTime(chain.Tip()->GetBlockTime() + 9 * 60 * 60);
    EXPECT_EQ(Update(), "Not staking because wallet is syncing");
    // Fifteen seconds on the chain counts as caught up; no coins weigh yet.
    SetMockTime(GetTime() + 15);
    EXPECT_EQ(Update(), "Not staking because you don't have mature coins");

    // A coin old enough to weigh, but no stake search yet.
    const CTransaction tx = Fund({CTxOut(40 * COIN, ChainFixture::PayToKey(NewWalletKey()))});
    SetMockTime(tx.nTime + 10000);
    EXPECT_EQ(Update(), "Not staking");
    EXPECT_FALSE(StakingOn());

    // The staking thread searched: staking, with the wallet's weight; the
    // test chain holds no stake blocks, so the network weighs nothing.
    uint64_t nWeight = 0;
    ASSERT_TRUE(wallet->GetStakeWeight(nWeight));
    ASSERT_GT(nWeight, 0u);
    nLastCoinStakeSearchInterval = 16;
    EXPECT_EQ(Update(), StakingToolTip(nWeight, 0));
    EXPECT_TRUE(Update().startsWith("Staking.<br>Your weight is "));
    EXPECT_TRUE(StakingOn());
}

TEST_F(StakingIconTest, BusyWalletKeepsTheLastWeight)
{
    // A coin too young to weigh.
    nConnectedNodes = 1;
    const CTransaction tx = Fund({CTxOut(40 * COIN, ChainFixture::PayToKey(NewWalletKey()))});
    SetMockTime(tx.nTime + 100);
    Open();
    EXPECT_EQ(staking->toolTip(), "Not staking because you don't have mature coins");

    // Old enough now, but while a node thread holds the wallet the weight is
    // not waited for: the tick keeps the weight of the last one.
    SetMockTime(tx.nTime + 10000);
    std::promise<void> held, release;
    std::thread holder([&] {
        LOCK(wallet->cs_wallet);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_EQ(Update(), "Not staking because you don't have mature coins");
    release.set_value();
    holder.join();
    EXPECT_EQ(Update(), "Not staking");
}

TEST_F(StakingIconTest, SearchIntervalWrittenMeanwhile)
{
    // The staking thread writes the last search while the window reads it:
    // every tick sees one of the two states, whole.
    const CTransaction tx = Fund({CTxOut(40 * COIN, ChainFixture::PayToKey(NewWalletKey()))});
    SetMockTime(tx.nTime + 10000);
    nConnectedNodes = 1;
    Open();
    std::atomic<bool> fStop{false};
    std::thread writer([&] {
        for (int64_t n = 0; !fStop; n++) nLastCoinStakeSearchInterval = n % 2 ? 16 : 0;
    });
    for (int i = 0; i < 200; i++) {
        const QString tip = Update();
        EXPECT_TRUE(tip == "Not staking" || tip.startsWith("Staking.<br>")) << tip.toStdString();
    }
    fStop = true;
    writer.join();
}

TEST_F(WindowTest, Messages)
{
    Open();
    struct Case {
        QString title;
        unsigned int style;
        bool modal;
        QString caption;
        QMessageBox::Icon icon;
        QStringList buttons;  // the first is pressed
    };
    const Case cases[] = {
        // Not modal: a notification; only a critical one shows without a tray.
        {"Whatever", 0x10000402, false, "Zelvo - Error", QMessageBox::Critical, {"OK"}},
        {"Disk", 0x2, false, "Zelvo - Disk", QMessageBox::Critical, {"OK"}},
        // Modal: a box of the style's icon and buttons.
        {"Question", 0x1 | 0x4000 | 0x10000000, true, "Zelvo - Question", QMessageBox::Warning, {"Yes"}},
        {"Ignored", 0x400, true, "Zelvo - Information", QMessageBox::Information, {"OK"}},
        {"Ignored", 0x10000401, true, "Zelvo - Warning", QMessageBox::Warning, {"OK"}},
        {"Ignored", 0x10000402, true, "Zelvo - Error", QMessageBox::Critical, {"OK"}},
        {"No buttons", 0x2 | 0x10000000, true, "Zelvo - No buttons", QMessageBox::Critical, {"OK"}},
        {"Two", 0x4000 | 0x10000 | 0x10000000, true, "Zelvo - Two", QMessageBox::Information, {"Yes", "No"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption.toStdString());
        ModalResponder responder;
        QPointer<QWidget> parent = window.get();
        responder.Window("QMessageBox", c.buttons.first(), ParentInto(parent));
        window->message(c.title, "The text <b>as given</b>", c.modal, c.style);
        EXPECT_TRUE(Answered(responder));
        ASSERT_EQ(responder.Records().size(), 1);
        const ModalRecord& box = responder.Records()[0];
        EXPECT_EQ(box.title, c.caption);
        EXPECT_EQ(box.text, "The text <b>as given</b>");
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(Sorted(box.buttons), Sorted(c.buttons));
        EXPECT_EQ(parent, nullptr);
    }
    {
        // A warning or information notification needs a tray to show.
        ModalResponder nothing;
        window->message("Title", "text", false, 0x10000401);
        window->message("Title", "text", false, 0x400);
        EXPECT_TRUE(Answered(nothing));
        EXPECT_TRUE(nothing.Records().isEmpty());
    }

    // The models' messages arrive at the same slot.
    clientModel = std::make_unique<ClientModel>(options.get());
    StopPolls(clientModel.get());
    window->setClientModel(clientModel.get());
    ModalResponder responder;
    responder.Box("OK");
    emit clientModel->message("Network Alert", "alert text", true, 2 | 0x10000000);
    EXPECT_TRUE(Answered(responder));
    ASSERT_EQ(responder.Records().size(), 1);
    EXPECT_EQ(responder.Records()[0].title, "Zelvo - Network Alert");
}

TEST_F(WindowTest, FeeQuestion)
{
    Open();
    // Without a client model, or one without options, the answer stays.
    for (bool fBefore : {true, false}) {
        ModalResponder nothing;
        bool payFee = fBefore;
        window->askFee(5000, &payFee);
        EXPECT_EQ(payFee, fBefore);
        ClientModel bare(nullptr);
        StopPolls(&bare);
        window->setClientModel(&bare);
        window->askFee(5000, &payFee);
        EXPECT_EQ(payFee, fBefore);
        window->setClientModel(nullptr);
        EXPECT_TRUE(Answered(nothing));
        EXPECT_TRUE(nothing.Records().isEmpty());
    }

    clientModel = std::make_unique<ClientModel>(options.get());
    StopPolls(clientModel.get());
    window->setClientModel(clientModel.get());
    SetOption(OptionsModel::DisplayUnit, VexalonUnits::mZVL);
    const QString text =
        "This transaction is over the size limit. You can still send it for a fee of 12.345 mZVL, which goes to the "
        "nodes that process your transaction and helps to support the network. Do you want to pay the fee?";
    struct Case {
        QString button;  // empty: the box is closed
        bool fBefore, fAfter;
    };
    const Case cases[] = {{"Yes", false, true}, {"Cancel", true, false}, {"", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button.toStdString());
        ModalResponder responder;
        QPointer<QWidget> parent;
        if (c.button.isEmpty())
            responder.Closed("QMessageBox", ParentInto(parent));
        else
            responder.Window("QMessageBox", c.button, ParentInto(parent));
        bool payFee = c.fBefore;
        window->askFee(12345, &payFee);
        EXPECT_EQ(payFee, c.fAfter);
        EXPECT_TRUE(Answered(responder));
        ASSERT_EQ(responder.Records().size(), 1);
        const ModalRecord& box = responder.Records()[0];
        EXPECT_EQ(box.title, "Confirm transaction fee");
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.icon, QMessageBox::Question);
        EXPECT_EQ(Sorted(box.buttons), QStringList({"Cancel", "Yes"}));
        EXPECT_EQ(box.defaultButton, "Yes");
        EXPECT_EQ(parent, window.get());
    }
}

TEST_F(WindowTest, OptionsAboutAndMessageTabs)
{
    // The about box's version and parent.
    QString version;
    QPointer<QWidget> parent;
    auto readAbout = [&](QWidget* w) {
        version = w->findChild<QLabel*>("versionLabel")->text();
        parent = w->parentWidget();
    };
    Open();
    WindowParts w(*window);
    {
        // Options need the client model; about opens without it.
        ModalResponder responder;
        w.optionsAction()->trigger();
        responder.Window("AboutDialog", "OK", readAbout);
        w.Action(6)->trigger();
        EXPECT_TRUE(Answered(responder));
        EXPECT_EQ(responder.Records().size(), 1);
        EXPECT_EQ(parent, nullptr);
        EXPECT_EQ(version, "1.3.0");
    }
    OpenWithClient();
    WindowParts with(*window);
    {
        ModalResponder responder;
        QPointer<QWidget> optionsParent = window.get();
        responder.Window("OptionsDialog", "Cancel", ParentInto(optionsParent));
        responder.Window("AboutDialog", "OK", readAbout);
        with.optionsAction()->trigger();
        with.Action(6)->trigger();
        EXPECT_TRUE(Answered(responder));
        EXPECT_EQ(optionsParent, nullptr);
        EXPECT_EQ(version, clientModel->formatFullVersion());
    }

    // The address pages' sign and verify requests open their tab with the address.
    QTabWidget* tabs = with.signVerify->findChild<QTabWidget*>("tabWidget");
    emit with.receive->signMessage("Zsign");
    EXPECT_TRUE(with.signVerify->isVisible());
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(with.signVerify->findChild<QLineEdit*>("addressIn_SM")->text(), "Zsign");
    emit with.addressBook->verifyMessage("Zverify");
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(with.signVerify->findChild<QLineEdit*>("addressIn_VM")->text(), "Zverify");
    // From the menu, without an address: the field keeps what it had.
    with.Action(15)->trigger();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(with.signVerify->findChild<QLineEdit*>("addressIn_SM")->text(), "Zsign");
}

TEST_F(WalletWindowTest, RecentTransactionClickShowsItInTheList)
{
    for (int64_t n : {3, 5, 7}) Coin(n * COIN);
    OpenWindow();
    WindowParts w(*window);
    ASSERT_EQ(table->rowCount(), 3);
    QTableView* list = w.transactionView->findChild<QTableView*>();
    ASSERT_NE(list, nullptr);
    for (int row = 0; row < 3; row++) {
        w.overviewAction()->trigger();
        const QModelIndex index = table->index(row, TransactionTableModel::Status);
        emit w.overview->transactionClicked(index);
        EXPECT_EQ(w.stack->currentIndex(), TRANSACTIONS);
        EXPECT_TRUE(w.historyAction()->isChecked());
        EXPECT_TRUE(w.exportAction()->isEnabled());
        const QSortFilterProxyModel* proxy = qobject_cast<QSortFilterProxyModel*>(list->model());
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->mapToSource(list->currentIndex()).row(), row);
    }
}

TEST_F(WalletWindowTest, BackupCancelledOrFailed)
{
    OpenWindow();
    WindowParts w(*window);
    const QString documents = QDir::homePath() + "/Documents";
    QDir().mkpath(documents);

    {
        // Cancelled: nothing more.
        ModalResponder responder;
        QPointer<QWidget> parent;
        responder.Window("QFileDialog", "Cancel", ParentInto(parent));
        w.backupAction()->trigger();
        EXPECT_TRUE(Answered(responder));
        ASSERT_EQ(responder.Records().size(), 1);
        EXPECT_EQ(responder.Records()[0].title, "Backup Wallet");
        EXPECT_EQ(parent, window.get());
    }

    // A place no file can be written (below a plain file): "Backup Failed".
    TempDir dir("gui-backup");
    const QString plainFile = QString::fromStdString((dir.Path() / "plain").string());
    WriteFile(dir.Path() / "plain", "x");
    QString filter, startDir;
    QPointer<QWidget> boxParent;
    ModalResponder responder;
    responder.Window("QFileDialog", "Save", [&](QWidget* modal) {
        QFileDialog* dialog = qobject_cast<QFileDialog*>(modal);
        filter = dialog->nameFilters().join(";;");
        startDir = dialog->directory().absolutePath();
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(plainFile + "/backup.dat");
    });
    responder.Window("QMessageBox", "OK", ParentInto(boxParent));
    w.backupAction()->trigger();
    EXPECT_TRUE(Answered(responder));
    ASSERT_EQ(responder.Records().size(), 2);
    EXPECT_EQ(filter, "Wallet Data (*.dat)");
    EXPECT_EQ(startDir, documents);
    const ModalRecord& box = responder.Records()[1];
    EXPECT_EQ(box.title, "Backup Failed");
    EXPECT_EQ(box.text, "There was an error trying to save the wallet data to the new location.");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QStringList({"OK"}));
    EXPECT_EQ(boxParent, window.get());
    EXPECT_EQ(ReadFile(dir.Path() / "plain"), "x");
}

// In a home without a documents folder the dialog starts in the home folder
// with a proposed backup name, and a name typed without a suffix gets the
// filter's: the copy never lands in a file named after a folder.
TEST_F(WalletWindowTest, BackupWithoutADocumentsFolder)
{
    OpenWindow();
    WindowParts w(*window);
    ASSERT_TRUE(QDir(QDir::homePath() + "/Documents").removeRecursively());
    struct Case {
        QString typed;  // empty: the proposed name as it stands
        QString saved;
    };
    const Case cases[] = {{"", "wallet-backup.dat"}, {"mine", "mine.dat"}};
    for (const Case& c : cases) {
        // The home folder is kept between runs: no copy of an earlier run may
        // turn the save into a question about replacing it.
        const QString savedPath = QDir::homePath() + "/" + c.saved;
        QFile::remove(savedPath);
        QString startDir, proposed;
        ModalResponder responder;
        responder.Window("QFileDialog", "Save", [&](QWidget* modal) {
            QFileDialog* dialog = qobject_cast<QFileDialog*>(modal);
            startDir = dialog->directory().absolutePath();
            QLineEdit* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            proposed = edit->text();
            if (!c.typed.isEmpty()) edit->setText(c.typed);
        });
        w.backupAction()->trigger();
        EXPECT_TRUE(Answered(responder));
        EXPECT_EQ(responder.Records().size(), 1);  // no failure box
        EXPECT_EQ(startDir, QDir::homePath());
        EXPECT_EQ(proposed, "wallet-backup.dat");
        const boost::filesystem::path saved =
            boost::filesystem::path(QDir::homePath().toStdString()) / c.saved.toStdString();
        std::string strVerify;
        EXPECT_TRUE(VerifyDbFile(saved, &strVerify)) << saved << strVerify;
        QFile::remove(savedPath);
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/Documents"));
}

TEST_F(WalletWindowTest, WalletActionsNeedTheWalletModel)
{
    window = std::make_unique<VexalonGUI>();
    WindowParts w(*window);
    ModalResponder nothing;
    for (QAction* action : {w.encryptAction(), w.backupAction(), w.changePassAction(), w.unlockAction(), w.lockAction()})
        action->trigger();
    EXPECT_TRUE(Answered(nothing));
    EXPECT_TRUE(nothing.Records().isEmpty());
}

TEST_F(WalletWindowTest, UnlockDialogByWhoAsks)
{
    ASSERT_TRUE(wallet->EncryptWallet(PASSPHRASE));
    OpenWindow();
    WindowParts w(*window);
    // What the dialog is opened for: its title and whether the staking-only
    // box is offered.
    std::vector<bool> stakingBoxShown;
    QPointer<QWidget> parent;
    auto read = [&](QWidget* modal) {
        stakingBoxShown.push_back(modal->findChild<QCheckBox*>("stakingCheckBox")->isVisible());
        parent = modal->parentWidget();
    };
    ModalResponder responder;
    responder.Window("AskPassphraseDialog", "Cancel", read).Window("AskPassphraseDialog", "Cancel", read);

    // The menu entry: for staking.
    EXPECT_TRUE(w.unlockAction()->isVisible());
    w.unlockAction()->trigger();
    // An operation that needs the keys: the full unlock, answered within the
    // request, which stays refused since the dialog was cancelled.
    EXPECT_FALSE(model->requestUnlock().isValid());
    EXPECT_TRUE(Answered(responder));
    ASSERT_EQ(responder.Records().size(), 2);
    EXPECT_EQ(responder.Records()[0].title, "Unlock wallet");
    EXPECT_EQ(responder.Records()[1].title, "Unlock wallet");
    EXPECT_EQ(stakingBoxShown, std::vector<bool>({true, false}));
    EXPECT_EQ(parent, window.get());

    // Unlocked: neither asks.
    ASSERT_TRUE(model->setWalletLocked(false, PASSPHRASE));
    DeliverQueued();
    ModalResponder nothing;
    w.unlockAction()->trigger();
    QMetaObject::invokeMethod(window.get(), "unlockWallet");
    EXPECT_TRUE(Answered(nothing));
    EXPECT_TRUE(nothing.Records().isEmpty());
}

// The program makes the window before the wallet exists: once the models
// arrive over a locked wallet the staking icon gives that reason at once, not
// "offline" until its next tick 30 s later; an unlock changes it too.
TEST_F(WalletWindowTest, StakingIconGivesTheLockFromTheFirstPaint)
{
    ASSERT_TRUE(wallet->EncryptWallet(PASSPHRASE));
    Open(options.get());
    StopPolls(model.get());
    pwalletMain = nullptr;
    window = std::make_unique<VexalonGUI>();
    QLabel* staking = WindowParts(*window).staking;
    EXPECT_EQ(staking->toolTip(), "Not staking because wallet is offline");
    pwalletMain = wallet.get();
    window->setWalletModel(model.get());
    EXPECT_EQ(staking->toolTip(), "Not staking because wallet is locked");
    ASSERT_TRUE(model->setWalletLocked(false, PASSPHRASE));
    DeliverQueued();
    EXPECT_EQ(staking->toolTip(), "Not staking because wallet is offline");
    window.reset();
    pwalletMain = nullptr;
}

TEST_F(WalletWindowTest, LockFollowsTheModelsSignal)
{
    ASSERT_TRUE(wallet->EncryptWallet(PASSPHRASE));
    ASSERT_TRUE(wallet->Unlock(PASSPHRASE));
    OpenWindow();
    WindowParts w(*window);
    EXPECT_TRUE(SameImage(w.encryption->pixmap(), ":/icons/lock_open"));
    EXPECT_TRUE(w.lockAction()->isVisible());
    EXPECT_FALSE(w.unlockAction()->isVisible());

    w.lockAction()->trigger();
    EXPECT_TRUE(wallet->IsLocked());
    // The icon changes only when the model's notification arrives.
    EXPECT_TRUE(SameImage(w.encryption->pixmap(), ":/icons/lock_open"));
    DeliverQueued();
    EXPECT_TRUE(SameImage(w.encryption->pixmap(), ":/icons/lock_closed"));
    EXPECT_EQ(w.encryption->toolTip(), "Wallet is <b>encrypted</b> and currently <b>locked</b>");
    EXPECT_TRUE(w.unlockAction()->isVisible());
    EXPECT_FALSE(w.lockAction()->isVisible());
}

TEST_F(WalletWindowTest, EncryptAndChangePassphraseDialogs)
{
    OpenWindow();
    WindowParts w(*window);
    QPointer<QWidget> parent;
    {
        ModalResponder responder;
        responder.Window("AskPassphraseDialog", "Cancel", ParentInto(parent));
        w.encryptAction()->trigger();
        EXPECT_TRUE(Answered(responder));
        ASSERT_EQ(responder.Records().size(), 1);
        EXPECT_EQ(responder.Records()[0].title, "Encrypt wallet");
        EXPECT_EQ(parent, window.get());
    }
    // After the encryption dialog the icon shows the wallet's status (the
    // dialog was cancelled: still plain).
    EXPECT_TRUE(SameImage(w.encryption->pixmap(), ":/icons/lock_open"));
    EXPECT_EQ(w.encryption->toolTip(), "Wallet is <b>not encrypted</b>");
    EXPECT_FALSE(w.changePassAction()->isEnabled());

    ASSERT_TRUE(wallet->EncryptWallet(PASSPHRASE));
    DeliverQueued();
    ASSERT_TRUE(w.changePassAction()->isEnabled());
    parent = nullptr;
    ModalResponder responder;
    responder.Window("AskPassphraseDialog", "Cancel", ParentInto(parent));
    w.changePassAction()->trigger();
    EXPECT_TRUE(Answered(responder));
    ASSERT_EQ(responder.Records().size(), 1);
    EXPECT_EQ(responder.Records()[0].title, "Change passphrase");
    EXPECT_EQ(parent, window.get());
}

// The window's actions with the real passphrase dialog, typed as a user
// would: the menu's unlock unlocks for staking; encryption ends with the
// application's quit, which closes the window.
TEST_F(WalletWindowTest, WalletActionsWithThePassphraseDialog)
{
    OpenWindow();
    WindowParts w(*window);
    window->show();
    const auto typed = [](const QString& text) {
        return [text](QWidget* modal) {
            for (const char* name : {"passEdit1", "passEdit2", "passEdit3"})
                if (modal->findChild<QLineEdit*>(name)->isVisible()) ModalResponder::Type(modal, name, text);
        };
    };
    {
        ModalResponder encrypt;
        encrypt.Window("AskPassphraseDialog", "OK", typed("correct horse")).Box("Yes").Box("OK");
        EXPECT_EQ(RunLoopWith([&] { w.encryptAction()->trigger(); }), 0);
        EXPECT_TRUE(Answered(encrypt));
        ASSERT_EQ(encrypt.Records().size(), 3u);
        EXPECT_EQ(encrypt.Records()[2].title, "Wallet encrypted");
    }
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(wallet->IsCrypted());
    EXPECT_TRUE(wallet->IsLocked());

    DeliverQueued();
    ModalResponder unlock;
    unlock.Window("AskPassphraseDialog", "OK", typed("correct horse"));
    w.unlockAction()->trigger();
    EXPECT_TRUE(Answered(unlock));
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(fWalletUnlockStakingOnly);

    // The lock ends the staking-only state.
    w.lockAction()->trigger();
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_FALSE(fWalletUnlockStakingOnly);
}

} // namespace
