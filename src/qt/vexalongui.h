// The program's main window: five wallet pages behind a tab bar, the menus,
// the tray icon, the status icons of the node and the wallet, and the slots
// through which the core, the models and the payment server reach the user.
#ifndef ZELVO_QT_VEXALONGUI_H
#define ZELVO_QT_VEXALONGUI_H

#include <QMainWindow>
#include <QModelIndex>
#include <QString>
#include <QSystemTrayIcon>

#include <cstdint>

class AddressBookPage;
class ClientModel;
class Notificator;
class OverviewPage;
class QAction;
class QLabel;
class QMenuBar;
class QMovie;
class QProgressBar;
class QStackedWidget;
class QToolBar;
class RPCConsole;
class SendCoinsDialog;
class SignVerifyMessageDialog;
class TransactionView;
class WalletModel;

// The program entry builds the window hidden before the node starts, polls
// detectShutdown every 200 ms, and once the node runs hands it the two models
// (setClientModel, setWalletModel) and shows it; before it deletes the models
// it hands the window null ones. Without models the page actions work, the
// status icons show nothing (the staking icon aside) and the wallet actions do
// nothing.
//
// The core reaches the window through the entry's hooks: message and askFee
// are invoked in the GUI thread (blocking for the fee question and for modal
// messages), the payment server's URIs arrive at handleURI.
//
// Closing or minimising the window leaves the program running in the tray
// only while a system tray shows the window's icon and the user chose so
// (minimise to tray, minimise on close); otherwise closing ends the event loop
// and minimising only minimises. The entry keeps the application alive when
// its last window closes, so that the tray can bring the window back.
//
// GUI thread only. The staking icon reads the node every 30 s (with -staking,
// the default): cs_main and the wallet's cs_wallet only by try-lock, the last
// stake search and the peer count without waiting for their writers.
class VexalonGUI : public QMainWindow
{
    Q_OBJECT

public:
    explicit VexalonGUI(QWidget* parent = nullptr);
    // Hides the tray icon first, so that none lingers in the tray.
    ~VexalonGUI() override;

    // Neither model is owned. A model is read once here and then followed
    // through its signals; null only forgets it, except that a null client
    // model also stops the debug console for good (its running command
    // finishes first), so it must come before the node shuts down.
    void setClientModel(ClientModel* clientModel);
    void setWalletModel(WalletModel* walletModel);
    // Without a wallet (-disablewallet) the entry turns off the actions of the
    // four wallet pages, export and the wallet menu's actions; the dashboard
    // stays, and payment URIs are refused.
    void setWalletActionsEnabled(bool enabled);

public slots:
    // The peer count: the connections icon (0; 1-3; 4-6; 7-9; 10 and more)
    // and its tool tip.
    void setNumConnections(int count);
    // The chain height: the sync icon or spinner, its tool tip, the progress
    // label and bar. Without a client model, or without peers and block
    // import, the status bar is hidden and nothing else changes; otherwise the
    // status bar is visible exactly while the best block is 90 minutes old or
    // older (the current time is the node's, GetTime).
    void setNumBlocks(int count);
    // A WalletModel::EncryptionStatus: the encryption icon, its tool tip and
    // which of the encrypt, change-passphrase, unlock and lock actions are
    // enabled or visible. Any other value changes nothing.
    void setEncryptionStatus(int status);

    // A message for the user, style as CClientUIInterface's (icon bits 0x1
    // warning and 0x2 error, standard buttons within 0x7FD4400). Modal: a
    // message box captioned "Zelvo - " + title (the predefined warning, error
    // and information styles name their kind instead), whose answer is
    // dropped, and which closes by itself 5 s after a stop is requested;
    // otherwise a notification of the same kind.
    void message(const QString& title, const QString& message, bool modal, unsigned int style);
    // Asks whether to pay the fee nFeeRequired (base units) for an oversized
    // transaction; *payFee is true for Yes (the default), false for Cancel or
    // a closed box. Without a client model or its options model *payFee is
    // not written.
    void askFee(qint64 nFeeRequired, bool* payFee);
    // A payment URI for the send page: accepted, the window comes forward on
    // the send page; refused, a "URI handling" warning notification, or
    // without tray balloons a warning box that does not wait (object name
    // "uriRefusedBox", deleted once closed).
    void handleURI(const QString& strURI);

private slots:
    void gotoOverviewPage();
    void gotoHistoryPage();
    void gotoAddressBookPage();
    void gotoReceiveCoinsPage();
    void gotoSendCoinsPage();
    // The sign or verify tab of the sign/verify dialog, with the address when
    // one is given.
    void gotoSignMessageTab(const QString& addr);
    void gotoSignMessageTab() { gotoSignMessageTab(QString()); }
    void gotoVerifyMessageTab(const QString& addr);
    void gotoVerifyMessageTab() { gotoVerifyMessageTab(QString()); }

    void optionsClicked();
    void aboutClicked();
    // A plain click on the tray icon shows or hides the window.
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);

    // A notification for the first row of each insertion into the
    // transaction table, unless the chain is in its initial download.
    void incomingTransaction(const QModelIndex& parent, int start, int end);
    void encryptWallet();
    void backupWallet();
    void changePassphrase();
    // Opens the passphrase dialog for a locked wallet: for staking only from
    // the menu, for everything when the wallet model asks (requireUnlock).
    void unlockWallet();
    void lockWallet();

    // The first that applies: a hidden window is shown, a minimised one
    // restored, an obscured one raised (each also activated); else, with
    // fToggleHidden, the window is hidden.
    void showNormalIfMinimized(bool fToggleHidden);
    void showNormalIfMinimized() { showNormalIfMinimized(false); }
    void toggleHidden();

    // The wallet's stake weight into nStakeWeight; kept as it was when
    // cs_main or cs_wallet is busy.
    void updateWeight();
    // The staking icon and its tool tip, every 30 s.
    void updateStakingIcon();

    // Once the node asked to shut down, the application is asked to quit
    // (queued).
    void detectShutdown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* e) override;

private:
    // The refusal of a payment URI that handleURI and a drop show.
    void refuseURI();

    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;

    QToolBar* toolbar = nullptr;
    QStackedWidget* centralStackedWidget = nullptr;

    OverviewPage* overviewPage = nullptr;
    QWidget* transactionsPage = nullptr;
    AddressBookPage* addressBookPage = nullptr;
    AddressBookPage* receiveCoinsPage = nullptr;
    SendCoinsDialog* sendCoinsPage = nullptr;
    SignVerifyMessageDialog* signVerifyMessageDialog = nullptr;

    QLabel* labelEncryptionIcon = nullptr;
    QLabel* labelStakingIcon = nullptr;
    QLabel* labelConnectionsIcon = nullptr;
    QLabel* labelSyncIcon = nullptr;
    QLabel* progressBarLabel = nullptr;
    QProgressBar* progressBar = nullptr;

    QMenuBar* appMenuBar = nullptr;
    QAction* overviewAction = nullptr;
    QAction* receiveCoinsAction = nullptr;
    QAction* sendCoinsAction = nullptr;
    QAction* historyAction = nullptr;
    QAction* addressBookAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* aboutQtAction = nullptr;
    QAction* optionsAction = nullptr;
    QAction* showHideAction = nullptr;
    QAction* encryptWalletAction = nullptr;
    QAction* backupWalletAction = nullptr;
    QAction* changePassphraseAction = nullptr;
    QAction* unlockWalletAction = nullptr;
    QAction* lockWalletAction = nullptr;
    QAction* signMessageAction = nullptr;
    QAction* verifyMessageAction = nullptr;
    QAction* exportAction = nullptr;
    QAction* debugWindowAction = nullptr;

    QSystemTrayIcon* trayIcon = nullptr;
    Notificator* notificator = nullptr;  // owned, without parent object
    TransactionView* transactionView = nullptr;
    RPCConsole* debugWindow = nullptr;
    QMovie* syncSpinnerMovie = nullptr;
    bool fStakingIcon = false;  // the staking icon is kept up to date (-staking)

    int lastSpinnerBlockCount = 0;  // the count at the spinner's last step
    quint64 nStakeWeight = 0;       // the wallet's, as CWallet::GetStakeWeight gives it

    void createActions();
    void createMenuBar();
    void createToolBars();
    void createTrayIcon();

    // The window's icon is in a system tray that is there now.
    bool trayIconShown() const;
};

// The staking icon's tool tip while the wallet stakes, in the window's
// translation context: the wallet's and the network's weights (integer
// millionths of the weight units, in decimal) and the expected time to the
// next reward (ExpectedStakeTime, the same count getstakinginfo reports), told in
// seconds, minutes, hours or days (whole units, rounded down; the days held to
// the int range). nWeight must not be 0.
QString StakingToolTip(uint64_t nWeight, uint64_t nNetworkWeight);

#endif // ZELVO_QT_VEXALONGUI_H
