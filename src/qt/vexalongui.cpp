/*
 * Builds the wallet's main window and keeps it in step with the node and the wallet. The
 * constructor makes the actions first, since the menu bar, the tab bar and the tray menu share
 * them, then the pages, the status icons and the debug window. The client and wallet models come
 * later through their setters, which show the present state and connect the signals for later
 * changes; slots that need a model return early without one. The page slots swap the stacked page
 * together with the receiver of the export action. With staking on, a timer refreshes the staking
 * icon under locks that are tried, not waited for.
 */
#include "qt/vexalongui.h"

#include "qt/aboutdialog.h"
#include "qt/addressbookpage.h"
#include "qt/askpassphrasedialog.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/notificator.h"
#include "qt/optionsdialog.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/rpcconsole.h"
#include "qt/sendcoinsdialog.h"
#include "qt/signverifymessagedialog.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/targets.h"
#include "init/shutdown.h"
#include "net/node.h"
#include "rpc/blockchain.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMovie>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <algorithm>
#include <climits>

namespace {

// A status icon of the theme, 16 × 16.
QPixmap StatusIcon(const char* name)
{
    // The name is appended to the theme's prefix: "synced" becomes ":/icons/black/synced" with the
    // black theme and ":/icons/synced" without, so an icon used here has to exist in both sets.
    return QIcon(QString(fUseBlackTheme ? ":/icons/black/" : ":/icons/") + name).pixmap(16, 16);
}

// A widget of the tab tool bar that takes the free height.
QWidget* NewToolBarSpacer()
{
    // Made without a parent, because the tool bar takes ownership when the spacer is added. The
    // width is settled later, by the last loop of createToolBars.
    QWidget* spacer = new QWidget();
    spacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    spacer->setStyleSheet(fUseBlackTheme ? "QWidget { background: rgb(30,32,36); }" : "QWidget { background: none; }");
    return spacer;
}

// A text in the window's translation context, for code outside the class.
QString Translated(const char* text, int n = -1)
{
    // The context string has to equal the class name that tr uses, or the lookup misses the
    // window's translations. An n of -1 means no plural; with 3, an untranslated "%n hour(s)"
    // reads "3 hour(s)".
    return QCoreApplication::translate("VexalonGUI", text, nullptr, n);
}

// The dropped links as their source wrote them. A link parsed as a URL has
// its scheme and host in lower case, and the host of "zelvo://ADDRESS" is the
// address, whose case matters; so the list's own lines are read where the
// drop carries them. Like the URL form of the payment URI, a link is taken in
// any case of "Zelvo", and given the scheme's own spelling, which the text
// form asks for.
QStringList DroppedUris(const QMimeData* data)
{
    QStringList links;
    // The list format ends its lines with CR LF; splitting at the line feed leaves the carriage
    // return, which trimmed removes. Lines that start with "#" are comments in that format and are
    // skipped.
    for (const QByteArray& line : data->data("text/uri-list").split('\n')) {
        const QByteArray link = line.trimmed();
        if (!link.isEmpty() && !link.startsWith('#')) links << QString::fromUtf8(link);
    }
    // The parsed URLs serve when the raw list gave no link. The loop after this then works on
    // either source: "ZELVO:abc" becomes "Zelvo:abc", with the five letters of the scheme replaced
    // and the rest left in its own case.
    if (links.isEmpty())
        for (const QUrl& url : data->urls()) links << url.toString();
    for (QString& link : links)
        if (link.section(':', 0, 0).compare("zelvo", Qt::CaseInsensitive) == 0) link.replace(0, 5, "Zelvo");
    return links;
}

// The common part of the page slots: check the page's action, show the page
// and leave the export action connected to nothing, disabled.
void ShowPage(QStackedWidget* stack, QAction* pageAction, QWidget* page, QAction* exportAction)
{
    // setChecked emits toggled but not triggered, so checking the action here does not call the
    // page slot again. The exclusive action group unchecks the page action that was checked
    // before.
    pageAction->setChecked(true);
    stack->setCurrentWidget(page);
    // Drops every receiver of the signal. Without this, each visit to a page with an export would
    // add one more connection, and a single click would then export several times. A page slot
    // that offers an export must therefore connect after this call, not before it.
    QObject::disconnect(exportAction, &QAction::triggered, nullptr, nullptr);
    exportAction->setEnabled(false);
}

} // namespace

QString StakingToolTip(uint64_t nWeight, uint64_t nNetworkWeight)
{
    // A small weight against the network easily passes 2^32 s: the count is
    // kept whole and the day count held to what the text can show.
    const uint64_t nExpected = ExpectedStakeTime(nWeight, nNetworkWeight);
    // The divisions drop the remainder: 3599 seconds reads as 59 minutes and 7199 seconds as 1
    // hour. The casts hold because the first three branches have small upper limits, and the last
    // one is cut to INT_MAX.
    QString text;
    if (nExpected < 60)
        text = Translated("%n second(s)", static_cast<int>(nExpected));
    else if (nExpected < 60 * 60)
        text = Translated("%n minute(s)", static_cast<int>(nExpected / 60));
    else if (nExpected < 24 * 60 * 60)
        text = Translated("%n hour(s)", static_cast<int>(nExpected / (60 * 60)));
    else
        text = Translated("%n day(s)", static_cast<int>(std::min<uint64_t>(nExpected / (24 * 60 * 60), INT_MAX)));
    // The weights are shown in whole millions, so 2500000 reads as 2. All three values go into one
    // arg call, which replaces the markers in a single pass, so a "%" in one value cannot be taken
    // for a marker of the next.
    return Translated("Staking.<br>Your weight is %1<br>Network weight is %2<br>Expected time to earn reward is %3")
        .arg(QString::number(nWeight / 1000000), QString::number(nNetworkWeight / 1000000), text);
}

VexalonGUI::VexalonGUI(QWidget* parent) : QMainWindow(parent)
{
    resize(945, 550);
    setWindowTitle(tr("Vastrel Zelvo") + " - " + tr("Wallet"));
    QApplication::setWindowIcon(QIcon(":/icons/vexalon"));
    setWindowIcon(QIcon(":/icons/vexalon"));
    setAcceptDrops(true);

    createActions();
    createMenuBar();
    createToolBars();
    createTrayIcon();

    // The two kinds of page, with and without a parent, end up alike: the stacked widget becomes
    // the parent of what is added to it, so the window frees them all.
    overviewPage = new OverviewPage();
    transactionsPage = new QWidget(this);
    QVBoxLayout* vbox = new QVBoxLayout();
    transactionView = new TransactionView(this);
    vbox->addWidget(transactionView);
    transactionsPage->setLayout(vbox);
    addressBookPage = new AddressBookPage(AddressBookPage::ForEditing, AddressBookPage::SendingTab);
    receiveCoinsPage = new AddressBookPage(AddressBookPage::ForEditing, AddressBookPage::ReceivingTab);
    sendCoinsPage = new SendCoinsDialog(this);
    // Not added to the stack below: this dialog opens as a window of its own, through
    // gotoSignMessageTab and gotoVerifyMessageTab.
    signVerifyMessageDialog = new SignVerifyMessageDialog(this);

    // The order of the pages has no meaning, as ShowPage selects by widget and not by index.
    centralStackedWidget = new QStackedWidget(this);
    centralStackedWidget->addWidget(overviewPage);
    centralStackedWidget->addWidget(transactionsPage);
    centralStackedWidget->addWidget(addressBookPage);
    centralStackedWidget->addWidget(receiveCoinsPage);
    centralStackedWidget->addWidget(sendCoinsPage);

    // The menu bar sits in the central area, above the pages and right of the
    // tab bar, never in a desktop's global menu.
    QWidget* centralWidget = new QWidget();
    QVBoxLayout* centralLayout = new QVBoxLayout(centralWidget);
    centralLayout->addWidget(appMenuBar);
    centralLayout->addWidget(centralStackedWidget);
    setCentralWidget(centralWidget);
    // The first call creates the status bar. The progress widgets are added to it further down,
    // and setNumBlocks decides when it is visible.
    statusBar();

    // The status icons at the foot of the tab bar.
    QWidget* frameBlocks = new QWidget();
    frameBlocks->setContentsMargins(0, 0, 0, 0);
    frameBlocks->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    frameBlocks->setStyleSheet("QWidget { background: none; margin-bottom: 5px; }");
    QHBoxLayout* frameBlocksLayout = new QHBoxLayout(frameBlocks);
    frameBlocksLayout->setContentsMargins(3, 0, 3, 0);
    frameBlocksLayout->setSpacing(3);
    frameBlocksLayout->setAlignment(Qt::AlignHCenter);
    labelEncryptionIcon = new QLabel();
    labelStakingIcon = new QLabel();
    labelConnectionsIcon = new QLabel();
    labelSyncIcon = new QLabel();
    // A stretch before, between and after the icons shares the free width evenly, so they stay
    // spread out whatever width the tab bar has.
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelEncryptionIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelStakingIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelConnectionsIcon);
    frameBlocksLayout->addStretch();
    frameBlocksLayout->addWidget(labelSyncIcon);
    frameBlocksLayout->addStretch();
    // Added after createToolBars has fixed the widths, so this frame neither takes part in that
    // measurement nor gets the fixed width.
    toolbar->addWidget(frameBlocks);

    // With staking turned off the label stays empty and no timer runs. fStakingIcon records the
    // choice, so that setEncryptionStatus does not fill the label in that case. The direct call at
    // the end spares the user an empty icon during the first 30 seconds.
    if (GetBoolArg("-staking", true)) {
        QTimer* timerStakingIcon = new QTimer(labelStakingIcon);
        connect(timerStakingIcon, &QTimer::timeout, this, &VexalonGUI::updateStakingIcon);
        timerStakingIcon->start(30 * 1000);
        fStakingIcon = true;
        updateStakingIcon();
    }

    progressBarLabel = new QLabel();
    // The label and the bar start hidden; setNumBlocks shows them while the chain is behind and
    // hides them again once it has caught up.
    progressBarLabel->setVisible(false);
    progressBar = new QProgressBar();
    progressBar->setAlignment(Qt::AlignCenter);
    progressBar->setVisible(false);
    if (!fUseBlackTheme) {
        // The classic Windows styles draw a bar that is hard to read; the
        // others keep their own.
        const QString curStyle = QApplication::style()->metaObject()->className();
        if (curStyle == "QWindowsStyle" || curStyle == "QWindowsXPStyle") {
            progressBar->setStyleSheet(
                "QProgressBar { background-color: #e8e8e8; border: 1px solid grey; border-radius: 7px; padding: 1px; "
                "text-align: center; } QProgressBar::chunk { background: QLinearGradient(x1: 0, y1: 0, x2: 1, y2: 0, "
                "stop: 0 #FF8000, stop: 1 orange); border-radius: 7px; margin: 0px; }");
        }
    }
    statusBar()->addWidget(progressBarLabel);
    statusBar()->addWidget(progressBar);

    syncSpinnerMovie =
        new QMovie(fUseBlackTheme ? ":/movies/update_spinner_black" : ":/movies/update_spinner", "mng", this);

    // Slots run in the order of their connection: the transactions page comes to the front first,
    // and then the view on it moves to the transaction that was clicked.
    connect(overviewPage, &OverviewPage::transactionClicked, this, &VexalonGUI::gotoHistoryPage);
    connect(overviewPage, &OverviewPage::transactionClicked, transactionView, &TransactionView::focusTransaction);
    // The view's details slot is its own (private); the connection goes by name.
    connect(transactionView, SIGNAL(doubleClicked(QModelIndex)), transactionView, SLOT(showDetails()));

    debugWindow = new RPCConsole(this);
    // These two connections stand here and not in createActions because the debug window does not
    // exist until now.
    connect(debugWindowAction, &QAction::triggered, debugWindow, &QWidget::show);
    connect(quitAction, &QAction::triggered, debugWindow, &QWidget::hide);

    // The overload with an address is picked by name, so the dialog opens with the address chosen
    // on the page already filled in. The menu entries use the overload without one.
    connect(addressBookPage, &AddressBookPage::verifyMessage, this,
            qOverload<const QString&>(&VexalonGUI::gotoVerifyMessageTab));
    connect(receiveCoinsPage, &AddressBookPage::signMessage, this,
            qOverload<const QString&>(&VexalonGUI::gotoSignMessageTab));

    // Needs the pages, the stack and the actions, so it comes last. It also puts the export action
    // into its disabled state, which it does not have when it is created.
    gotoOverviewPage();
}

VexalonGUI::~VexalonGUI()
{
    // The notificator was made with a null parent, so nothing else deletes it. It goes here,
    // before the base class frees the tray icon it was given, which is a child of this window.
    if (trayIcon) trayIcon->hide();
    delete notificator;
}

void VexalonGUI::createActions()
{
    // A QActionGroup is exclusive by default, so one page action at a time is checked, and the tab
    // bar shows which page is open.
    QActionGroup* tabGroup = new QActionGroup(this);

    // A checkable page action of the tab bar.
    auto pageAction = [&](const char* icon, const QString& text, const QString& tip, int key) {
        QAction* action = new QAction(QIcon(icon), text, this);
        action->setToolTip(tip);
        action->setCheckable(true);
        // The key is combined with Alt, so the five pages answer to Alt+1 up to Alt+5 in the order
        // in which the actions are created below.
        action->setShortcut(QKeySequence(Qt::ALT | key));
        tabGroup->addAction(action);
        return action;
    };
    overviewAction = pageAction(":/icons/overview", tr("&Dashboard"), tr("Show general overview of wallet"), Qt::Key_1);
    receiveCoinsAction = pageAction(":/icons/receiving_addresses", tr("&Receive"),
                                    tr("Show the list of addresses for receiving payments"), Qt::Key_2);
    sendCoinsAction = pageAction(":/icons/send", tr("&Send"), tr("Send coins to a Zelvo address"), Qt::Key_3);
    historyAction = pageAction(":/icons/history", tr("&Transactions"), tr("Browse transaction history"), Qt::Key_4);
    addressBookAction = pageAction(":/icons/address-book", tr("&Address Book"),
                                   tr("Edit the list of stored addresses and labels"), Qt::Key_5);

    // A plain action with a tool tip.
    auto action = [&](const QString& text, const QString& tip) {
        QAction* a = new QAction(text, this);
        if (!tip.isEmpty()) a->setToolTip(tip);
        return a;
    };
    quitAction = action(tr("E&xit"), tr("Quit application"));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction->setMenuRole(QAction::QuitRole);
    aboutAction = action(tr("&About Vastrel Zelvo"), tr("Show information about Zelvo"));
    aboutAction->setMenuRole(QAction::AboutRole);
    aboutQtAction = action(tr("About &Qt"), tr("Show information about Qt"));
    aboutQtAction->setMenuRole(QAction::AboutQtRole);
    optionsAction = action(tr("&Options..."), tr("Modify configuration options for Zelvo"));
    optionsAction->setMenuRole(QAction::PreferencesRole);
    showHideAction = new QAction(QIcon(":/icons/vexalon"), tr("&Show / Hide"), this);
    encryptWalletAction = action(tr("&Encrypt Wallet..."), tr("Encrypt or decrypt wallet"));
    backupWalletAction = action(tr("&Backup Wallet..."), tr("Backup wallet to another location"));
    changePassphraseAction =
        action(tr("&Change Passphrase..."), tr("Change the passphrase used for wallet encryption"));
    unlockWalletAction = action(tr("&Unlock Wallet..."), tr("Unlock wallet"));
    lockWalletAction = action(tr("&Lock Wallet"), tr("Lock wallet"));
    signMessageAction = action(tr("Sign &message..."), QString());
    verifyMessageAction = action(tr("&Verify message..."), QString());
    exportAction = action(tr("&Export..."), tr("Export the data in the current tab to a file"));
    debugWindowAction = action(tr("&Debug window"), tr("Open debugging and diagnostic console"));

    // Each page action brings the window forward before it shows its page.
    const std::pair<QAction*, void (VexalonGUI::*)()> pages[] = {
        {overviewAction, &VexalonGUI::gotoOverviewPage},     {receiveCoinsAction, &VexalonGUI::gotoReceiveCoinsPage},
        {sendCoinsAction, &VexalonGUI::gotoSendCoinsPage},   {historyAction, &VexalonGUI::gotoHistoryPage},
        {addressBookAction, &VexalonGUI::gotoAddressBookPage},
    };
    for (const auto& [pageActionOf, gotoPage] : pages) {
        // The overload without arguments is needed: triggered carries the checked state, which is
        // true for a page action just chosen, and the bool overload would take it as fToggleHidden
        // and hide a window that is already in front.
        connect(pageActionOf, &QAction::triggered, this, qOverload<>(&VexalonGUI::showNormalIfMinimized));
        connect(pageActionOf, &QAction::triggered, this, gotoPage);
    }
    connect(quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(aboutAction, &QAction::triggered, this, &VexalonGUI::aboutClicked);
    connect(aboutQtAction, &QAction::triggered, qApp, &QApplication::aboutQt);
    connect(optionsAction, &QAction::triggered, this, &VexalonGUI::optionsClicked);
    connect(showHideAction, &QAction::triggered, this, &VexalonGUI::toggleHidden);
    connect(encryptWalletAction, &QAction::triggered, this, &VexalonGUI::encryptWallet);
    connect(backupWalletAction, &QAction::triggered, this, &VexalonGUI::backupWallet);
    connect(changePassphraseAction, &QAction::triggered, this, &VexalonGUI::changePassphrase);
    connect(unlockWalletAction, &QAction::triggered, this, &VexalonGUI::unlockWallet);
    connect(lockWalletAction, &QAction::triggered, this, &VexalonGUI::lockWallet);
    // Here too the empty overload is chosen, so the dialog is opened without an address being set.
    connect(signMessageAction, &QAction::triggered, this, qOverload<>(&VexalonGUI::gotoSignMessageTab));
    connect(verifyMessageAction, &QAction::triggered, this, qOverload<>(&VexalonGUI::gotoVerifyMessageTab));
}

void VexalonGUI::createMenuBar()
{
    // Made without a parent and not handed to setMenuBar: the constructor puts it into the central
    // layout, which then owns it through the central widget.
    appMenuBar = new QMenuBar();
    appMenuBar->setNativeMenuBar(false);

    QMenu* file = appMenuBar->addMenu(tr("&File"));
    file->addAction(backupWalletAction);
    file->addAction(exportAction);
    file->addAction(signMessageAction);
    file->addAction(verifyMessageAction);
    file->addSeparator();
    file->addAction(quitAction);

    QMenu* settings = appMenuBar->addMenu(tr("&Settings"));
    settings->addAction(encryptWalletAction);
    settings->addAction(changePassphraseAction);
    settings->addAction(unlockWalletAction);
    settings->addAction(lockWalletAction);
    settings->addSeparator();
    settings->addAction(optionsAction);

    QMenu* help = appMenuBar->addMenu(tr("&Help"));
    help->addAction(debugWindowAction);
    help->addSeparator();
    help->addAction(aboutAction);
    help->addAction(aboutQtAction);
}

void VexalonGUI::createToolBars()
{
    toolbar = new QToolBar(tr("Tabs toolbar"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Keeps the main window's own context menu away from the bar; that menu lists the tool bars
    // and would let the user hide the tabs.
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    if (fUseBlackTheme) {
        QWidget* header = new QWidget();
        header->setMinimumSize(160, 116);
        header->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        header->setStyleSheet("QWidget { background-color: rgb(24,26,30); background-repeat: no-repeat; "
                              "background-image: url(:/images/header); background-position: top center; }");
        toolbar->addWidget(header);
        // With the black theme the page actions sit between two spacers that share the free
        // height. Without it there is just the lower spacer, so the actions stay at the top.
        toolbar->addWidget(NewToolBarSpacer());
    }
    toolbar->addAction(overviewAction);
    toolbar->addAction(receiveCoinsAction);
    toolbar->addAction(sendCoinsAction);
    toolbar->addAction(historyAction);
    toolbar->addAction(addressBookAction);
    toolbar->addWidget(NewToolBarSpacer());

    toolbar->setOrientation(Qt::Vertical);
    toolbar->setMovable(false);
    addToolBar(Qt::LeftToolBarArea, toolbar);

    // One width for the whole bar: the widest that any of its widgets wants.
    // Nothing is laid out yet, so each widget's own wish (its size hint, at
    // least its minimum) is what counts, not its provisional size.
    int maxWidth = 0;
    // A plain widget without a layout, such as a spacer or the header, has a size hint of -1,
    // which is why the minimum width is compared too. With the header's minimum of 160 and a
    // widest button of 130, say, the result is 160.
    for (QAction* action : toolbar->actions()) {
        const QWidget* widget = toolbar->widgetForAction(action);
        maxWidth = std::max({maxWidth, widget->sizeHint().width(), widget->minimumWidth()});
    }
    for (QAction* action : toolbar->actions()) toolbar->widgetForAction(action)->setFixedWidth(maxWidth);
}

void VexalonGUI::createTrayIcon()
{
    trayIcon = new QSystemTrayIcon(this);
    // The window is the parent because a tray icon does not take ownership of its context menu.
    QMenu* trayIconMenu = new QMenu(this);
    trayIcon->setContextMenu(trayIconMenu);
    trayIcon->setToolTip(tr("Zelvo client"));
    trayIcon->setIcon(QIcon(":/icons/toolbar"));
    connect(trayIcon, &QSystemTrayIcon::activated, this, &VexalonGUI::trayIconActivated);

    trayIconMenu->addAction(showHideAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(receiveCoinsAction);
    trayIconMenu->addAction(sendCoinsAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(signMessageAction);
    trayIconMenu->addAction(verifyMessageAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(optionsAction);
    trayIconMenu->addAction(debugWindowAction);
    trayIconMenu->addSeparator();
    trayIconMenu->addAction(quitAction);

    // Where no tray exists an icon would only pretend to be one.
    if (QSystemTrayIcon::isSystemTrayAvailable()) trayIcon->show();

    // Made even where no tray icon is shown, since message, refuseURI and incomingTransaction use
    // it without testing the pointer.
    notificator = new Notificator(QApplication::applicationName(), trayIcon, nullptr);
}

bool VexalonGUI::trayIconShown() const
{
    // An icon that was shown can outlive its tray, so both are asked each time. closeEvent and
    // changeEvent rely on the answer: a window hidden without a usable icon would leave the user
    // no icon to bring it back with.
    return trayIcon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void VexalonGUI::setClientModel(ClientModel* clientModelIn)
{
    clientModel = clientModelIn;
    if (!clientModel) {
        // The end of the node's life: the debug window's plot lets go of the
        // model, and its console stops before the node's state goes.
        debugWindow->setClientModel(nullptr);
        debugWindow->stopExecutorThread();
        return;
    }

    // The signals report later changes, so the present counts are set by hand first. The member
    // has to be assigned before this, as setNumBlocks reads it and would otherwise just hide the
    // status bar. Calling this twice with the same model would connect the slots twice.
    setNumConnections(clientModel->getNumConnections());
    connect(clientModel, &ClientModel::numConnectionsChanged, this, &VexalonGUI::setNumConnections);
    setNumBlocks(clientModel->getNumBlocks());
    connect(clientModel, &ClientModel::numBlocksChanged, this, &VexalonGUI::setNumBlocks);
    connect(clientModel, &ClientModel::message, this, &VexalonGUI::message);

    overviewPage->setClientModel(clientModel);
    debugWindow->setClientModel(clientModel);
    addressBookPage->setOptionsModel(clientModel->getOptionsModel());
    receiveCoinsPage->setOptionsModel(clientModel->getOptionsModel());
}

void VexalonGUI::setWalletModel(WalletModel* walletModelIn)
{
    walletModel = walletModelIn;
    // A null clears the pointer and nothing else; the wallet slots test it and return early from
    // then on.
    if (!walletModel) return;

    connect(walletModel, &WalletModel::message, this, &VexalonGUI::message);

    transactionView->setModel(walletModel);
    overviewPage->setModel(walletModel);
    addressBookPage->setModel(walletModel->getAddressTableModel());
    receiveCoinsPage->setModel(walletModel->getAddressTableModel());
    sendCoinsPage->setModel(walletModel);
    signVerifyMessageDialog->setModel(walletModel);

    // As with the counts, the present status is shown once by hand, and the signal takes over from
    // there.
    setEncryptionStatus(walletModel->getEncryptionStatus());
    connect(walletModel, &WalletModel::encryptionStatusChanged, this, &VexalonGUI::setEncryptionStatus);

    // Connected after the table model exists, so rows it already holds raise no notification;
    // those inserted from now on reach incomingTransaction.
    connect(walletModel->getTransactionTableModel(), &QAbstractItemModel::rowsInserted, this,
            &VexalonGUI::incomingTransaction);
    connect(walletModel, &WalletModel::requireUnlock, this, &VexalonGUI::unlockWallet);
}

void VexalonGUI::setWalletActionsEnabled(bool enabled)
{
    // The overview action is not in the list, so that page stays reachable while the wallet
    // actions are off. Disabling the send action also makes handleURI refuse payment links.
    for (QAction* action : {historyAction, receiveCoinsAction, sendCoinsAction, addressBookAction, exportAction,
                            encryptWalletAction, backupWalletAction, changePassphraseAction, unlockWalletAction,
                            lockWalletAction, signMessageAction, verifyMessageAction})
        action->setEnabled(enabled);
}

void VexalonGUI::gotoOverviewPage()
{
    // This page has nothing to export, so the action stays as ShowPage leaves it.
    ShowPage(centralStackedWidget, overviewAction, overviewPage, exportAction);
}

void VexalonGUI::gotoHistoryPage()
{
    ShowPage(centralStackedWidget, historyAction, transactionsPage, exportAction);
    // ShowPage has just disabled the action and dropped its receivers, so both are set up anew for
    // this page. The two address pages below follow the same pattern, each with its own page as
    // the receiver.
    exportAction->setEnabled(true);
    connect(exportAction, &QAction::triggered, transactionView, &TransactionView::exportClicked);
}

void VexalonGUI::gotoAddressBookPage()
{
    ShowPage(centralStackedWidget, addressBookAction, addressBookPage, exportAction);
    exportAction->setEnabled(true);
    connect(exportAction, &QAction::triggered, addressBookPage, &AddressBookPage::exportClicked);
}

void VexalonGUI::gotoReceiveCoinsPage()
{
    ShowPage(centralStackedWidget, receiveCoinsAction, receiveCoinsPage, exportAction);
    exportAction->setEnabled(true);
    connect(exportAction, &QAction::triggered, receiveCoinsPage, &AddressBookPage::exportClicked);
}

void VexalonGUI::gotoSendCoinsPage()
{
    ShowPage(centralStackedWidget, sendCoinsAction, sendCoinsPage, exportAction);
}

void VexalonGUI::gotoSignMessageTab(const QString& addr)
{
    signVerifyMessageDialog->showTab_SM(true);
    // An empty address means the dialog was opened from a menu; the address field is then not set
    // from here. The verify tab works the same way.
    if (!addr.isEmpty()) signVerifyMessageDialog->setAddress_SM(addr);
}

void VexalonGUI::gotoVerifyMessageTab(const QString& addr)
{
    signVerifyMessageDialog->showTab_VM(true);
    if (!addr.isEmpty()) signVerifyMessageDialog->setAddress_VM(addr);
}

void VexalonGUI::optionsClicked()
{
    // The options belong to the client model, so there is nothing to edit until it has been set.
    // The dialog lives on the stack, and exec returns when it is closed.
    if (!clientModel || !clientModel->getOptionsModel()) return;
    OptionsDialog dlg;
    dlg.setModel(clientModel->getOptionsModel());
    dlg.exec();
}

void VexalonGUI::aboutClicked()
{
    AboutDialog dlg;
    dlg.setModel(clientModel);
    dlg.exec();
}

void VexalonGUI::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A plain click counts; the other reasons, such as the request for the context menu, are
    // passed over. Going through the action makes the click and the menu entry do the same thing.
    if (reason == QSystemTrayIcon::Trigger) showHideAction->trigger();
}

void VexalonGUI::showNormalIfMinimized(bool fToggleHidden)
{
    // The tests go from least to most visible, and the first that fits decides. Hiding is reached
    // when the window is shown, not minimized and not obscured, so a toggle brings a covered
    // window forward instead of hiding it. Without fToggleHidden a window already in front is left
    // alone.
    if (isHidden()) {
        show();
        activateWindow();
    } else if (isMinimized()) {
        showNormal();
        activateWindow();
    } else if (GUIUtil::isObscured(this)) {
        raise();
        activateWindow();
    } else if (fToggleHidden) {
        hide();
    }
}

void VexalonGUI::toggleHidden()
{
    showNormalIfMinimized(true);
}

void VexalonGUI::detectShutdown()
{
    // The call is queued, so quit runs when control is back in the event loop and not inside this
    // check.
    if (ShutdownRequested()) QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}

void VexalonGUI::closeEvent(QCloseEvent* event)
{
    if (clientModel) {
        const OptionsModel* options = clientModel->getOptionsModel();
        // Either option keeps the program running after a close, but just while a tray icon is
        // shown. Otherwise the option is disregarded and closing the window quits. Before the
        // client model is set, this handler does not ask for a quit.
        const bool fKeepInTray =
            trayIconShown() && options && (options->getMinimizeToTray() || options->getMinimizeOnClose());
        if (!fKeepInTray) QApplication::quit();
    }
    QMainWindow::closeEvent(event);
}

void VexalonGUI::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange || !clientModel) return;
    const OptionsModel* options = clientModel->getOptionsModel();
    if (!options || !options->getMinimizeToTray() || !trayIconShown()) return;
    const QWindowStateChangeEvent* wsevt = static_cast<QWindowStateChangeEvent*>(e);
    // Acts on the step into the minimized state and on no other. When a minimized window is
    // restored, the old state holds the minimized flag, so the window is not hidden again.
    if (!(wsevt->oldState() & Qt::WindowMinimized) && isMinimized()) {
        // Not within the state change itself, which is still being handled.
        QTimer::singleShot(0, this, &QWidget::hide);
        e->ignore();
    }
}

void VexalonGUI::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt delivers a drop only where the drag was accepted on entry, so without this dropEvent
    // would not be called for links.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void VexalonGUI::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls()) {
        int nValidUrisFound = 0;
        // Every link is offered to the send page, and one that it takes is enough: of three links
        // with two refused, the send page opens and no warning appears. The warning comes when
        // none was taken.
        for (const QString& uri : DroppedUris(event->mimeData())) {
            if (sendCoinsPage->handleURI(uri)) nValidUrisFound++;
        }
        if (nValidUrisFound)
            gotoSendCoinsPage();
        else
            refuseURI();
    }
    event->acceptProposedAction();
}

void VexalonGUI::setNumConnections(int count)
{
    const char* icon;
    // The counts are grouped in threes: 1 to 3, 4 to 6, 7 to 9, with icons of their own for 0 and
    // for 10 or more. Five connections thus give "connect_2".
    switch (count) {
    case 0: icon = "connect_0"; break;
    case 1: case 2: case 3: icon = "connect_1"; break;
    case 4: case 5: case 6: icon = "connect_2"; break;
    case 7: case 8: case 9: icon = "connect_3"; break;
    default: icon = "connect_4"; break;
    }
    labelConnectionsIcon->setPixmap(StatusIcon(icon));
    labelConnectionsIcon->setToolTip(tr("%n active connection(s) to Zelvo network", "", count));
}

void VexalonGUI::setNumBlocks(int count)
{
    // With no peers and no import there is no progress to show. The return leaves the sync icon
    // and the tool tips as the last update set them.
    if (!clientModel || (clientModel->getNumConnections() == 0 && !clientModel->isImporting())) {
        statusBar()->setVisible(false);
        return;
    }

    // The node's clock, which the chain's own tests can set.
    const qint64 nNow = GetTime();
    // Can be negative when the last block's time is ahead of the clock; that passes the test for
    // up to date below, as does any lag under 5400 seconds.
    const qint64 secs = clientModel->getLastBlockDate().secsTo(QDateTime::fromSecsSinceEpoch(nNow));
    const int totalSecs = static_cast<int>(nNow - Params().GenesisBlock().nTime);

    QString tooltip = tr("Processed %1 blocks of transaction history.").arg(count);
    const bool fUpToDate = secs < 90 * 60;
    if (fUpToDate) {
        tooltip = tr("Up to date") + ".<br>" + tooltip;
        // A QLabel holds one content at a time, so the pixmap takes the spinner off the label, and
        // setMovie in the other branch replaces the pixmap.
        labelSyncIcon->setPixmap(StatusIcon("synced"));
        overviewPage->showOutOfSyncWarning(false);
        progressBarLabel->setVisible(false);
        progressBar->setVisible(false);
    } else {
        // How far behind, in words.
        QString timeBehindText;
        // The limits lie at two of the next unit, so a lag of one day reads as 24 hours and one of
        // ten days as 10 days. Weeks begin at 2, after 13 days.
        if (secs < 2 * 24 * 60 * 60) {
            timeBehindText = tr("%n hour(s)", "", static_cast<int>(secs / (60 * 60)));
        } else if (secs < 14 * 24 * 60 * 60) {
            timeBehindText = tr("%n day(s)", "", static_cast<int>(secs / (24 * 60 * 60)));
        } else if (secs < 31556952) {
            timeBehindText = tr("%n week(s)", "", static_cast<int>(secs / (7 * 24 * 60 * 60)));
        } else {
            // The weeks come from what is left after the whole years. For 40000000 seconds the
            // year count is 1 and the rest 8443048, which holds 13 full weeks, so the text is "1
            // year(s) and 13 week(s)" before translation.
            timeBehindText = tr("%1 and %2").arg(tr("%n year(s)", "", static_cast<int>(secs / 31556952)),
                                                 tr("%n week(s)", "", static_cast<int>(secs % 31556952 / (7 * 24 * 60 * 60))));
        }

        progressBarLabel->setText(clientModel->isImporting() ? tr("Importing blocks...")
                                                             : tr("Synchronizing with network..."));
        progressBarLabel->setVisible(true);
        progressBar->setFormat(tr("%1 behind").arg(timeBehindText));
        // The bar runs in seconds from the genesis block to now, and its value is the time of the
        // last block on that scale. With 1000000 seconds in all and 250000 behind, it stands at
        // 750000, three quarters full. The format set above shows the lag in words in place of a
        // percentage.
        progressBar->setMaximum(totalSecs);
        progressBar->setValue(static_cast<int>(totalSecs - secs));
        progressBar->setVisible(true);

        tooltip = tr("Catching up...") + "<br>" + tooltip;
        // The spinner turns by one frame per new height, not by the clock.
        labelSyncIcon->setMovie(syncSpinnerMovie);
        if (count != lastSpinnerBlockCount) syncSpinnerMovie->jumpToNextFrame();
        lastSpinnerBlockCount = count;

        overviewPage->showOutOfSyncWarning(true);

        tooltip += "<br>" + tr("Last received block was generated %1 ago.").arg(timeBehindText);
        tooltip += "<br>" + tr("Transactions after this will not yet be visible.");
    }

    // Keeps each line of the tool tip whole, so it breaks at the "<br>" marks and not in the
    // middle of a sentence.
    tooltip = "<nobr>" + tooltip + "</nobr>";
    labelSyncIcon->setToolTip(tooltip);
    progressBarLabel->setToolTip(tooltip);
    progressBar->setToolTip(tooltip);
    // The bar holds the progress widgets, so it is shown while catching up and takes no room
    // otherwise.
    statusBar()->setVisible(!fUpToDate);
}

void VexalonGUI::setEncryptionStatus(int status)
{
    // Each known status sets the same four actions, so nothing is left over from the one before.
    // Lock and unlock are hidden, not greyed out, and at most one of them is visible. An unknown
    // status leaves the icon and the actions as they are.
    switch (status) {
    case WalletModel::Unencrypted:
        labelEncryptionIcon->setPixmap(StatusIcon("lock_open"));
        labelEncryptionIcon->setToolTip(tr("Wallet is <b>not encrypted</b>"));
        encryptWalletAction->setEnabled(true);
        changePassphraseAction->setEnabled(false);
        unlockWalletAction->setVisible(false);
        lockWalletAction->setVisible(false);
        break;
    case WalletModel::Unlocked:
        labelEncryptionIcon->setPixmap(StatusIcon("lock_open"));
        labelEncryptionIcon->setToolTip(tr("Wallet is <b>encrypted</b> and currently <b>unlocked</b>"));
        encryptWalletAction->setEnabled(false);
        changePassphraseAction->setEnabled(true);
        unlockWalletAction->setVisible(false);
        lockWalletAction->setVisible(true);
        break;
    case WalletModel::Locked:
        labelEncryptionIcon->setPixmap(StatusIcon("lock_closed"));
        labelEncryptionIcon->setToolTip(tr("Wallet is <b>encrypted</b> and currently <b>locked</b>"));
        encryptWalletAction->setEnabled(false);
        changePassphraseAction->setEnabled(true);
        unlockWalletAction->setVisible(true);
        lockWalletAction->setVisible(false);
        break;
    }
    // The reason the staking icon gives depends on the lock; the first call,
    // from the constructor, came before there was a wallet at all.
    if (fStakingIcon) updateStakingIcon();
}

void VexalonGUI::updateWeight()
{
    if (!pwalletMain) return;
    // This runs on the GUI thread, which would freeze if it waited while the node holds a lock.
    // When either lock is busy the old weight stays until the next call. cs_main is taken before
    // cs_wallet, an order to keep, since taking them the other way round elsewhere could deadlock.
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain) return;
    TRY_LOCK(pwalletMain->cs_wallet, lockWallet);
    if (!lockWallet) return;
    // The local starts from the old weight, so if GetStakeWeight leaves its argument untouched,
    // the stored value does not change.
    uint64_t nWeight = nStakeWeight;
    pwalletMain->GetStakeWeight(nWeight);
    nStakeWeight = nWeight;
}

void VexalonGUI::updateStakingIcon()
{
    updateWeight();

    // The icon is on when the search has a non-zero interval and there is weight to stake with; if
    // either is zero, the second half of the method gives the reason.
    if (nLastCoinStakeSearchInterval.load(std::memory_order_relaxed) != 0 && nStakeWeight != 0) {
        // The network's weight walks the chain: like the weight, it is not
        // waited for; the icon then stays as it is until the next tick.
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain) return;
        const double dNetworkWeight = GetNetworkStakeWeight();
        uint64_t nNetworkWeight = 0;
        // The limit is 2^64. Converting a double of that size or more to uint64_t is undefined, so
        // it is held at UINT64_MAX. Zero, a negative number and NaN fail both tests and leave 0.
        if (dNetworkWeight >= 18446744073709551616.0)
            nNetworkWeight = UINT64_MAX;
        else if (dNetworkWeight > 0)
            nNetworkWeight = static_cast<uint64_t>(dNetworkWeight);
        labelStakingIcon->setPixmap(StatusIcon("staking_on"));
        labelStakingIcon->setToolTip(StakingToolTip(nStakeWeight, nNetworkWeight));
        return;
    }

    labelStakingIcon->setPixmap(StatusIcon("staking_off"));
    // The first reason that applies is the one shown: a locked wallet without connections is
    // reported as locked. The plain text at the end is for the case where all of them are ruled
    // out but the search interval is still zero.
    if (pwalletMain && pwalletMain->IsLocked())
        labelStakingIcon->setToolTip(tr("Not staking because wallet is locked"));
    else if (nConnectedNodes.load(std::memory_order_relaxed) == 0)
        labelStakingIcon->setToolTip(tr("Not staking because wallet is offline"));
    else if (IsInitialBlockDownload())
        labelStakingIcon->setToolTip(tr("Not staking because wallet is syncing"));
    else if (!nStakeWeight)
        labelStakingIcon->setToolTip(tr("Not staking because you don't have mature coins"));
    else
        labelStakingIcon->setToolTip(tr("Not staking"));
}

namespace {
// How long a modal box stays up unanswered once a stop is requested.
constexpr qint64 STOP_BOX_GRACE_MILLIS = 5000;
} // namespace

void VexalonGUI::message(const QString& title, const QString& message, bool modal, unsigned int style)
{
    QString strTitle = tr("Zelvo") + " - ";
    // Compares the whole style value, not single flags. A style with one flag more than a listed
    // one falls to the default and is headed by the caller's title.
    switch (style) {
    case CClientUIInterface::MSGBOX_WARNING: strTitle += tr("Warning"); break;
    case CClientUIInterface::MSGBOX_ERROR: strTitle += tr("Error"); break;
    case CClientUIInterface::MSGBOX_INFORMATION: strTitle += tr("Information"); break;
    default: strTitle += title; break;
    }

    int nMBoxIcon = QMessageBox::Information;
    int nNotifyIcon = Notificator::Information;
    // Here single flags are tested, so a style that found no match above still gets its icon.
    // Error is tested first and wins when both flags are set.
    if (style & CClientUIInterface::MSGBOX_ICON_ERROR) {
        nMBoxIcon = QMessageBox::Critical;
        nNotifyIcon = Notificator::Critical;
    } else if (style & CClientUIInterface::MSGBOX_ICON_WARNING) {
        nMBoxIcon = QMessageBox::Warning;
        nNotifyIcon = Notificator::Warning;
    }

    if (modal) {
        QMessageBox::StandardButtons buttons =
            static_cast<QMessageBox::StandardButton>(style & CClientUIInterface::MSGBOX_BTN_MASK);
        // A style without a button flag would give a box with no button chosen by the caller, so
        // it gets OK.
        if (buttons == QMessageBox::NoButton) buttons = QMessageBox::Ok;
        QMessageBox mBox(static_cast<QMessageBox::Icon>(nMBoxIcon), strTitle, message, buttons);
        // Nobody may be there to answer: once a stop is requested (the
        // low-disk notice requests one itself), the box gives the reader a
        // few seconds and then closes, so that it never holds the stop.
        QTimer stopPoll;
        QElapsedTimer sinceStop;
        // The locals can be captured by reference because exec blocks until the box is closed, and
        // the timer is destroyed before the box. sinceStop starts at the first tick that sees the
        // stop; with a tick every 200 ms, the box closes roughly 5 to 5.2 seconds later. The
        // result of the box is not read, so the Cancel given here decides nothing.
        connect(&stopPoll, &QTimer::timeout, &mBox, [&mBox, &sinceStop] {
            if (!ShutdownRequested()) return;
            if (!sinceStop.isValid()) sinceStop.start();
            if (sinceStop.elapsed() >= STOP_BOX_GRACE_MILLIS) mBox.done(QMessageBox::Cancel);
        });
        stopPoll.start(200);
        mBox.exec();
    } else {
        notificator->notify(static_cast<Notificator::Class>(nNotifyIcon), strTitle, message);
    }
}

void VexalonGUI::askFee(qint64 nFeeRequired, bool* payFee)
{
    // Leaves *payFee untouched, so the caller has to give it a value beforehand. On the other path
    // it is written whatever the answer, and payFee must not be null.
    if (!clientModel || !clientModel->getOptionsModel()) return;
    const QString strMessage =
        tr("This transaction is over the size limit. You can still send it for a fee of %1, which goes to the nodes "
           "that process your transaction and helps to support the network. Do you want to pay the fee?")
            .arg(VexalonUnits::formatWithUnit(clientModel->getOptionsModel()->getDisplayUnit(), nFeeRequired));
    // Waits for the answer. Yes is the default button, while closing the box or pressing Escape
    // counts as Cancel and so as a refusal.
    const QMessageBox::StandardButton retval = QMessageBox::question(
        this, tr("Confirm transaction fee"), strMessage, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
    *payFee = (retval == QMessageBox::Yes);
}

void VexalonGUI::handleURI(const QString& strURI)
{
    // The action is tested first, so while sending is disabled the link does not reach the send
    // page at all and is refused. On success the window is brought forward before the page is
    // changed.
    if (sendCoinsAction->isEnabled() && sendCoinsPage->handleURI(strURI)) {
        showNormalIfMinimized();
        gotoSendCoinsPage();
    } else {
        refuseURI();
    }
}

void VexalonGUI::refuseURI()
{
    const QString title = tr("URI handling");
    const QString text =
        tr("URI can not be parsed! This can be caused by an invalid Zelvo address or malformed URI parameters.");
    if (notificator->showsBalloons()) {
        notificator->notify(Notificator::Warning, title, text);
        return;
    }
    // Without balloons the warning would be dropped and the user would see
    // nothing. The box does not wait: the hand-over and the node go on.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    // No pointer to the box is kept, so it has to delete itself once closed. If the window goes
    // first, the box goes with it as its child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setObjectName("uriRefusedBox");
    box->show();
}

void VexalonGUI::incomingTransaction(const QModelIndex& parent, int start, int end)
{
    // One notification is made per insertion, for the first row; further rows of the same batch
    // are not announced.
    Q_UNUSED(end);
    if (!walletModel || !clientModel) return;
    const TransactionTableModel* ttm = walletModel->getTransactionTableModel();
    // The edit role gives the amount as a number in base units, where the display role is meant
    // for text. Its sign picks the title below: a negative amount is a sent transaction, and zero
    // counts as incoming.
    const qint64 amount = ttm->index(start, TransactionTableModel::Amount, parent).data(Qt::EditRole).toLongLong();
    // The rows that arrive while catching up are not announced one by one.
    if (clientModel->inInitialBlockDownload()) return;

    const QString date = ttm->index(start, TransactionTableModel::Date, parent).data().toString();
    const QString type = ttm->index(start, TransactionTableModel::Type, parent).data().toString();
    const QModelIndex addressIndex = ttm->index(start, TransactionTableModel::ToAddress, parent);
    const QString address = addressIndex.data().toString();
    const QIcon icon = qvariant_cast<QIcon>(addressIndex.data(Qt::DecorationRole));
    // Falls back to a fixed unit when the wallet model has no options, so the amount can still be
    // formatted.
    const int unit = walletModel->getOptionsModel() ? walletModel->getOptionsModel()->getDisplayUnit()
                                                    : static_cast<int>(VexalonUnits::ZVL);
    notificator->notify(Notificator::Information, amount < 0 ? tr("Sent transaction") : tr("Incoming transaction"),
                        tr("Date: %1\nAmount: %2\nType: %3\nAddress: %4\n")
                            .arg(date, VexalonUnits::formatWithUnit(unit, amount, true), type, address),
                        icon);
}

void VexalonGUI::encryptWallet()
{
    if (!walletModel) return;
    AskPassphraseDialog dlg(AskPassphraseDialog::Encrypt, this);
    dlg.setModel(walletModel);
    dlg.exec();
    // Done whether the dialog was accepted or cancelled, so the icon and the menu entries match
    // the wallet's real status afterwards.
    setEncryptionStatus(walletModel->getEncryptionStatus());
}

void VexalonGUI::backupWallet()
{
    if (!walletModel) return;
    // The shared dialog starts in a folder that exists and gives the name the
    // filter's suffix, so the copy never lands in a file named after a folder.
    const QString filename = GUIUtil::getSaveFileName(this, tr("Backup Wallet"), QString(), tr("Wallet Data (*.dat)"),
                                                      nullptr, "wallet-backup.dat");
    // An empty name means that the file dialog was cancelled: nothing is written and no warning is
    // shown. A successful backup ends without a message.
    if (!filename.isEmpty() && !walletModel->backupWallet(filename)) {
        QMessageBox::warning(this, tr("Backup Failed"),
                             tr("There was an error trying to save the wallet data to the new location."));
    }
}

void VexalonGUI::changePassphrase()
{
    if (!walletModel) return;
    AskPassphraseDialog dlg(AskPassphraseDialog::ChangePass, this);
    dlg.setModel(walletModel);
    dlg.exec();
}

void VexalonGUI::unlockWallet()
{
    // A wallet that is not locked needs no dialog, so a request that comes when it is already open
    // ends here. sender is set just while a signal runs this slot; in a plain call it is null,
    // which selects the full unlock below.
    if (!walletModel || walletModel->getEncryptionStatus() != WalletModel::Locked) return;
    // The menu entry unlocks for staking; an operation that needs the keys
    // (the wallet model's request) unlocks fully.
    const AskPassphraseDialog::Mode mode =
        sender() == unlockWalletAction ? AskPassphraseDialog::UnlockStaking : AskPassphraseDialog::Unlock;
    AskPassphraseDialog dlg(mode, this);
    dlg.setModel(walletModel);
    // Blocks until the dialog closes, so code that emits requireUnlock over a direct connection
    // can look at the lock status again as soon as the signal returns.
    dlg.exec();
}

void VexalonGUI::lockWallet()
{
    if (!walletModel) return;
    // The icon and the menu entries are not refreshed here; that is left to
    // encryptionStatusChanged, which setWalletModel connects to setEncryptionStatus.
    walletModel->setWalletLocked(true, SecureString());
}
