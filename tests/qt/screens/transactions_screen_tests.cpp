// Pictures of the overview page with six recent transactions in the light
// and in the dark theme, of the history page with its date range open and a
// filter applied, and of the details dialog of a received payment: the main
// window over a wallet of labelled payments in and out, one still unconfirmed.
#include "qt/guiutil.h"
#include "qt/overviewpage.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionview.h"

#include "common/logcapture.h"
#include "common/qt/modalresponder.h"
#include "common/qt/screens.h"
#include "common/qt/window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Draws a wallet with a small payment history into pictures and checks a few row counts and texts
// on the way. Every test calls MakeHistory before ShowWindow, so the window opens over a wallet
// that already holds its payments. The tests then reach into the window's widgets through
// findChild and end in SaveScreen. The log environment is registered while statics are
// initialised, ahead of the test run, and googletest owns it from then on.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using M = TransactionTableModel;

class TransactionScreens : public WalletWindowTest
{
protected:
    void SetUp() override
    {
        WalletWindowTest::SetUp();
        // A fixed today keeps anything the view derives from the current date the same in each
        // run. The setting is static and outlives the fixture, so TearDown has to undo it.
        TransactionView::SetTodayForTests([] { return QDate(2013, 10, 14); });
    }
    void TearDown() override
    {
        TransactionView::SetTodayForTests(nullptr);
        WalletWindowTest::TearDown();
    }

    // Received and sent payments, labelled, the newest one still in the
    // memory pool.
    void MakeHistory()
    {
        const CKey keyShop = chain.NewKey();
        wallet->SetAddressBookName(keyShop.GetPubKey().GetID(), "Bike shop");
        const CKey keySalary = NewWalletKey();
        wallet->SetAddressBookName(keySalary.GetPubKey().GetID(), "Salary");
        const CTransaction txSalary = Fund({CTxOut(25 * COIN, PayTo(keySalary))});
        Fund({CTxOut(3 * COIN + 25 * CENT, PayTo(NewWalletKey()))});
        // Spends the 25 coin salary: 12 go to the shop, 12.99 return to a new wallet key, and the
        // missing 0.01 is the fee.
        AddBlock({Spend(txSalary, 0, {CTxOut(12 * COIN, PayTo(keyShop)), CTxOut(13 * COIN - CENT, PayTo(NewWalletKey()))})});
        Fund({CTxOut(7 * COIN, PayTo(keySalary))});
        AddBlockPaying(NewWalletKey());
        Fund({CTxOut(150 * CENT, PayTo(NewWalletKey()))});
        const CTransaction txForeign = Fund({CTxOut(2 * COIN, Elsewhere())});
        // Pays the salary key from an output that is not the wallet's, so it counts as received;
        // it stays in the pool because no block follows.
        ASSERT_TRUE(Pool(Spend(txForeign, 0, {CTxOut(150 * CENT, PayTo(keySalary))})));
    }

    void ShowWindow()
    {
        OpenWindow();
        window->resize(945, 550);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QListView* RecentList() const
    {
        return window->findChild<OverviewPage*>()->findChild<QListView*>("listTransactions");
    }
};

TEST_F(TransactionScreens, OverviewLight)
{
    MakeHistory();
    ShowWindow();
    ASSERT_EQ(RecentList()->model()->rowCount(), 6);
    window->findChild<OverviewPage*>()->showOutOfSyncWarning(false);
    SaveScreen(window.get(), "overviewpage-light");
}

TEST_F(TransactionScreens, OverviewDark)
{
    // The theme is set before ShowWindow creates the window.
    fUseBlackTheme = true;
    GUIUtil::setBlackThemeStyleSheet(qApp);
    MakeHistory();
    ShowWindow();
    ASSERT_EQ(RecentList()->model()->rowCount(), 6);
    SaveScreen(window.get(), "overviewpage-dark");
}

TEST_F(TransactionScreens, HistoryWithRange)
{
    MakeHistory();
    ShowWindow();
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "gotoHistoryPage"));
    TransactionView* view = window->findChild<TransactionView*>();
    QComboBox* dates = view->findChildren<QComboBox*>()[0];
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand.
    dates->setCurrentIndex(TransactionView::Range);
    emit dates->activated(TransactionView::Range);
    QComboBox* types = view->findChildren<QComboBox*>()[1];
    types->setCurrentIndex(1);
    emit types->activated(1);
    QTableView* table = view->findChild<QTableView*>();
    // Counted after both combo boxes are set, so a drop below it comes from the typed text alone.
    const int before = table->model()->rowCount();
    // Direct children only, because a date edit has a line edit of its own inside.
    QTest::keyClicks(view->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)[0], "sal");
    EXPECT_GT(table->model()->rowCount(), 0);
    EXPECT_LT(table->model()->rowCount(), before);
    table->selectRow(0);
    SaveScreen(window.get(), "transactionview-range");
}

TEST_F(TransactionScreens, DetailsOfReceivedPayment)
{
    MakeHistory();
    ShowWindow();
    QTableView* table = window->findChild<TransactionView*>()->findChild<QTableView*>();
    int row = -1;
    for (int r = 0; r < table->model()->rowCount() && row < 0; r++)
        if (table->model()->index(r, 0).data(M::LabelRole).toString() == "Salary" &&
            table->model()->index(r, 0).data(M::ConfirmedRole).toBool())
            row = r;
    ASSERT_GE(row, 0);
    TransactionDescDialog dialog(table->model()->index(row, 0), window.get());
    EXPECT_TRUE(dialog.findChild<QTextEdit*>("detailText")->toPlainText().contains("Salary"));
    SaveScreen(&dialog, "transactiondescdialog-received");
}

} // namespace
