// The desktop program page by page and dialog by dialog, as a user meets it
// under its default dark theme and under the light one: the main window over
// a test wallet with each of its five pages, then every dialog, each written
// to build/screens/tour-<name>.png (dark) and tour-light-<name>.png for a
// person to look at (a dialog with tabs on each of them); last the real program on a fresh test-network data
// directory, the whole screen taken once its window is mapped.
#include "qt/aboutdialog.h"
#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/askpassphrasedialog.h"
#include "qt/clientmodel.h"
#include "qt/coincontroldialog.h"
#include "qt/editaddressdialog.h"
#include "qt/guiutil.h"
#include "qt/optionsdialog.h"
#include "qt/optionsmodel.h"
#include "qt/qrcodedialog.h"
#include "qt/rpcconsole.h"
#include "qt/sendcoinsdialog.h"
#include "qt/signverifymessagedialog.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactiontablemodel.h"
#include "qt/vexalongui.h"
#include "qt/vexalonamountfield.h"
#include "qt/walletmodel.h"

#include "net/node.h"
#include "net/proxy.h"
#include "util/args.h"

#include "common/qt/modalresponder.h"
#include "common/qt/screens.h"
#include "common/qt/window.h"
#include "common/files.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Under the dark theme (pictures tour-<name>) and the light one
// (tour-light-<name>).
class Tour : public WalletWindowTest, public ::testing::WithParamInterface<bool>
{
protected:
    ScopedArg upnpArg{"-upnp", "0"};

    void SetUp() override
    {
        WalletWindowTest::SetUp();
        // A few payments in, so that the lists have rows.
        for (int64_t n : {3, 5, 12}) Coin(n * COIN);
        if (GetParam()) {
            fUseBlackTheme = true;
            GUIUtil::setBlackThemeStyleSheet(qApp);
        }
        nConnectedNodes = 3;
        OpenWindow();
        window->setNumBlocks(clientModel->getNumBlocks());
        AddEntry("Bakery", FixedKey(1), false);
        AddEntry("Savings", FixedKey(2), true);
    }

    // The same key in every run, so that the pictures are the same too.
    static CKey FixedKey(unsigned char n)
    {
        unsigned char secret[32];
        std::fill(std::begin(secret), std::end(secret), n);
        CKey key;
        key.Set(std::begin(secret), std::end(secret), true);
        return key;
    }
    static QString AddressOf(const CKey& key)
    {
        return QString::fromStdString(CVexalonAddress(key.GetPubKey().GetID()).ToString());
    }
    // An address-book entry: one of the wallet's own keys (receiving) or a
    // foreign one (sending).
    void AddEntry(const std::string& label, const CKey& key, bool fMine)
    {
        if (fMine) wallet->AddKey(key);
        wallet->SetAddressBookName(key.GetPubKey().GetID(), label);
        DeliverQueued();
    }

    // The picture of w as tour-<name>; a dialog with a tab widget named
    // "tabWidget" once per tab, as tour-<name>-<n>-<tab's object name>.
    static QString Prefix() { return GetParam() ? "tour-" : "tour-light-"; }

    static void Shoot(QWidget* w, const QString& name)
    {
        auto* tabs = w->findChild<QTabWidget*>("tabWidget");
        if (!tabs) {
            EXPECT_FALSE(SaveScreen(w, Prefix() + name).isNull()) << name.toStdString();
            return;
        }
        for (int i = 0; i < tabs->count(); i++) {
            tabs->setCurrentIndex(i);
            const QString tab = QString("%1%2-%3-%4").arg(Prefix(), name).arg(i + 1).arg(tabs->widget(i)->objectName());
            EXPECT_FALSE(SaveScreen(w, tab).isNull()) << tab.toStdString();
        }
    }
};

TEST_P(Tour, MainWindowPages)
{
    window->move(0, 0);
    // The five page actions, Alt+1 to Alt+5, in the tab bar's order.
    const char* const pages[] = {"1-dashboard", "2-receive", "3-send", "4-transactions", "5-addressbook"};
    for (int i = 0; i < 5; i++) {
        const char* name = pages[i];
        SCOPED_TRACE(name);
        QAction* go = nullptr;
        for (QAction* action : window->findChildren<QAction*>())
            if (action->shortcut() == QKeySequence(Qt::ALT | (Qt::Key_1 + i))) go = action;
        ASSERT_TRUE(go);
        go->trigger();
        QTest::qWait(50);
        EXPECT_FALSE(SaveScreen(window.get(), Prefix() + "window-" + name).isNull());
    }
}

TEST_P(Tour, PassphraseAndAddressDialogs)
{
    struct Case {
        AskPassphraseDialog::Mode mode;
        const char* name;
        int nFields;
    };
    for (const Case& c : {Case{AskPassphraseDialog::Encrypt, "encrypt", 2},
                          Case{AskPassphraseDialog::UnlockStaking, "unlockstaking", 1},
                          Case{AskPassphraseDialog::Unlock, "unlock", 1},
                          Case{AskPassphraseDialog::ChangePass, "changepass", 3}}) {
        AskPassphraseDialog dialog(c.mode);
        dialog.setModel(model.get());
        const int nFirst = c.mode == AskPassphraseDialog::Encrypt ? 2 : 1;
        for (int n = nFirst; n < nFirst + c.nFields; n++)
            QTest::keyClicks(dialog.findChild<QLineEdit*>(QString("passEdit%1").arg(n)), "passphrase");
        Shoot(&dialog, QString("askpassphrasedialog-") + c.name);
    }
    {
        EditAddressDialog dialog(EditAddressDialog::NewSendingAddress);
        dialog.setModel(model->getAddressTableModel());
        ModalResponder::Type(&dialog, "labelEdit", "Market");
        ModalResponder::Type(&dialog, "addressEdit", AddressOf(FixedKey(3)));
        Shoot(&dialog, "editaddressdialog-newsending");
    }
    {
        EditAddressDialog dialog(EditAddressDialog::EditReceivingAddress);
        AddressTableModel* addresses = model->getAddressTableModel();
        dialog.setModel(addresses);
        dialog.loadRow(addresses->lookupAddress(AddressOf(FixedKey(2))));
        Shoot(&dialog, "editaddressdialog-editreceiving");
    }
    {
        // The picker the send page opens.
        AddressBookPage picker(AddressBookPage::ForSending, AddressBookPage::SendingTab);
        picker.setModel(model->getAddressTableModel());
        picker.setOptionsModel(options.get());
        Shoot(&picker, "addressbookpage-picker");
    }
    {
        // A payment request to the receiving address.
        QRCodeDialog dialog(AddressOf(FixedKey(2)), "Savings", true);
        dialog.setModel(options.get());
        QTest::mouseClick(dialog.findChild<QCheckBox*>("chkReqPayment"), Qt::LeftButton);
        QTest::keyClicks(dialog.findChild<VexalonAmountField*>("lnReqAmount")->findChild<QDoubleSpinBox*>(), "12.5");
        QTest::keyClicks(dialog.findChild<QLineEdit*>("lnMessage"), "Rent for May");
        Shoot(&dialog, "qrcodedialog");
    }
}

TEST_P(Tour, SignVerifyAndDebugWindow)
{
    {
        SignVerifyMessageDialog dialog;
        dialog.setModel(model.get());
        dialog.setAddress_SM(AddressOf(FixedKey(2)));
        dialog.setAddress_VM(AddressOf(FixedKey(1)));
        Shoot(&dialog, "signverifymessagedialog");
    }
    {
        RPCConsole console;
        console.setClientModel(clientModel.get());
        Shoot(&console, "rpcconsole");
    }
}

TEST_P(Tour, SendConfirmationAndCoinControl)
{
    SetOption(OptionsModel::CoinControlFeatures, true);
    {
        // The question the send page asks, over the window.
        window->move(0, 0);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto* send = window->findChild<SendCoinsDialog*>();
        ASSERT_TRUE(send);
        for (QAction* action : window->findChildren<QAction*>())
            if (action->shortcut() == QKeySequence(Qt::ALT | Qt::Key_3)) action->trigger();
        SendCoinsRecipient recipient;
        recipient.address = AddressOf(FixedKey(1));
        recipient.label = "Bakery";
        recipient.amount = 1'500'000;
        send->pasteEntry(recipient);
        ModalResponder responder;
        responder.Window("QMessageBox", "Cancel",
                         [](QWidget* w) { EXPECT_FALSE(SaveScreen(w, Prefix() + "sendcoinsdialog-confirm").isNull()); });
        QTest::mouseClick(send->findChild<QPushButton*>("sendButton"), Qt::LeftButton);
        EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
        EXPECT_FALSE(SaveScreen(window.get(), Prefix() + "window-3-send-filled").isNull());
    }
    {
        CoinControlDialog dialog;
        dialog.setModel(model.get());
        Shoot(&dialog, "coincontroldialog-tree");
        dialog.findChild<QRadioButton*>("radioListMode")->click();
        Shoot(&dialog, "coincontroldialog-list");
    }
}

TEST_P(Tour, TransactionDetails)
{
    TransactionTableModel* rows = model->getTransactionTableModel();
    ASSERT_GT(rows->rowCount(), 0);
    TransactionDescDialog dialog(rows->index(0, 0));
    Shoot(&dialog, "transactiondescdialog");
}

TEST_P(Tour, OptionsAndAbout)
{
    SetOption(OptionsModel::Fee, qint64{10'000});
    {
        OptionsDialog dialog;
        dialog.setModel(options.get());
        dialog.setModal(false);
        Shoot(&dialog, "optionsdialog");
    }
    {
        // The proxy address refused as the field loses focus.
        SetOption(OptionsModel::ProxyUse, true);
        OptionsDialog dialog;
        dialog.setModel(options.get());
        dialog.setModal(false);
        auto* tabs = dialog.findChild<QTabWidget*>("tabWidget");
        tabs->setCurrentWidget(dialog.findChild<QWidget*>("tabNetwork"));
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        auto* ip = dialog.findChild<QLineEdit*>("proxyIp");
        ip->setFocus();
        ip->selectAll();
        QTest::keyClicks(ip, "proxy.example");
        dialog.findChild<QCheckBox*>("connectSocks")->setFocus();
        ASSERT_EQ(dialog.findChild<QLabel*>("statusLabel")->text(), "The supplied proxy address is invalid.");
        // The button row makes room for the text on its next layout.
        QTest::qWait(100);
        EXPECT_FALSE(SaveScreen(&dialog, Prefix() + "optionsdialog-proxyerror").isNull());
        SetProxy(NET_IPV4, CNetEndpoint(), 0);
        SetProxy(NET_IPV6, CNetEndpoint(), 0);
        SetNameProxy(CNetEndpoint(), 0);
    }
    {
        AboutDialog dialog;
        dialog.setModel(clientModel.get());
        Shoot(&dialog, "aboutdialog");
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, Tour, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

// The real program under the display: a fresh test-network data directory,
// nothing but loopback (no listening, seeds, mapping or staking; the RPC
// server on 127.0.0.1 with a test password and a free port). Once its main
// window is mapped the whole screen is taken; RPC stop ends it with 0.
TEST(TourProgram, RealProgramWindow)
{
    const TempDir home("zelvo-qt-tour");
    const boost::filesystem::path dataDir = home.Path() / "data";
    boost::filesystem::create_directories(dataDir);
    boost::filesystem::create_directories(home.Path() / ".config");
    boost::filesystem::create_directories(home.Path() / "runtime");
    chmod((home.Path() / "runtime").c_str(), 0700);
    const int nRpcPort = FreeLoopbackPort();
    const int nPeerPort = FreeLoopbackPort();
    const std::string strPassword = "tour-" + std::to_string(nRpcPort);
    const std::string strLog = (home.Path() / "output").string();
    // Without -rpcallowip the server answers on loopback only.
    ChildProcess program({"env", "HOME=" + home.Path().string(), "XDG_CONFIG_HOME=" + (home.Path() / ".config").string(),
                          "XDG_RUNTIME_DIR=" + (home.Path() / "runtime").string(), ZELVO_QT_PROGRAM,
                          "-datadir=" + dataDir.string(), "-testnet", "-listen=0", "-dnsseed=0", "-upnp=0", "-discover=0",
                          "-staking=0", "-connect=127.0.0.1:" + std::to_string(nPeerPort), "-server",
                          "-rpcport=" + std::to_string(nRpcPort), "-rpcuser=tour", "-rpcpassword=" + strPassword},
                         strLog);
    // Mapped: xwininfo lists a window of the main window's title, and that
    // window is viewable.
    QRect frame;
    auto mapped = [&] {
        std::string tree;
        if (!RunAndRead(std::string(ZELVO_XWININFO) + " -root -tree", tree)) return false;
        std::istringstream lines(tree);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find("\"Vastrel Zelvo - Wallet\"") == std::string::npos) continue;
            std::istringstream fields(line);
            std::string id;
            fields >> id;
            std::string info;
            if (!RunAndRead(std::string(ZELVO_XWININFO) + " -id " + id, info) ||
                info.find("Map State: IsViewable") == std::string::npos)
                continue;
            auto field = [&](const std::string& name) {
                const size_t at = info.find(name);
                return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
            };
            frame = QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                          field("Height:"));
            return true;
        }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(mapped, 120'000)) << ReadFile(strLog);
    QTest::qWait(1000);
    const std::string path = std::string(ZELVO_SCREENS_DIR) + "/tour-zelvo-qt.png";
    std::string out;
    ASSERT_TRUE(RunAndRead(std::string(ZELVO_IMPORT) + " -window root '" + path + "'", out));
    const QImage capture(QString::fromStdString(path));
    EXPECT_EQ(capture.size(), QSize(1280, 800));
    EXPECT_EQ(frame.size(), QSize(945, 550));
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(frame)) << frame.x() << "," << frame.y();
    // The window is drawn: many colours inside its frame.
    QSet<QRgb> colours;
    for (int y = frame.top(); y <= frame.bottom(); y += 3)
        for (int x = frame.left(); x <= frame.right(); x += 3) colours.insert(capture.pixel(x, y));
    EXPECT_GT(colours.size(), 20);

    ASSERT_TRUE(RunAndRead(std::string(ZELVO_CURL) + " -s --user tour:" + strPassword +
                               " --data-binary '{\"method\":\"stop\",\"params\":[],\"id\":1}' http://127.0.0.1:" +
                               std::to_string(nRpcPort) + "/",
                           out));
    EXPECT_NE(out.find("\"error\":null"), std::string::npos) << out;
    bool fEnded = QTest::qWaitFor([&] { return !program.Running(); }, 120'000);
    ASSERT_TRUE(fEnded);
    const int status = program.Stop();
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(strLog);
}

} // namespace
