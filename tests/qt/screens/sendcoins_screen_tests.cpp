// Pictures of the send page (two entries, the coin control box with a
// selection, once short of funds), of its confirmation question and of the
// coin control dialog in tree and in list mode, on a funded wallet.
#include "qt/coincontroldialog.h"
#include "qt/sendcoinsdialog.h"

#include "wallet/coincontrol.h"

#include "common/logcapture.h"
#include "common/qt/modalresponder.h"
#include "common/qt/screens.h"
#include "common/qt/sendpage.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

class SendScreens : public SendPageTest
{
protected:
    CTransaction txCoins;

    void SetUp() override
    {
        SendPageTest::SetUp();
        const CKey shop = NewWalletKey();
        wallet->SetAddressBookName(shop.GetPubKey().GetID(), "Shop takings");
        txCoins = Fund({CTxOut(1'250'000, ChainFixture::PayToKey(shop)), CTxOut(2'500'000, ChainFixture::PayToKey(shop)),
                        CTxOut(4 * COIN, ChainFixture::PayToKey(NewWalletKey()))});
        DeliverQueued();
        SetOption(OptionsModel::CoinControlFeatures, true);
    }

    // The page at a size that shows two entries and the box whole.
    void FillPage(const QString& secondAmount)
    {
        page->resize(850, 520);
        Fill(Rows()[0], AddressOf(FixedKey(1)), "Bakery", "1.2");
        Fill(page->addEntry(), AddressOf(FixedKey(2)), "Rent for May", secondAmount);
        ModalResponder::Type(page->findChild<QLineEdit*>("editTxComment"), "thanks");
    }
};

TEST_F(SendScreens, SendPage)
{
    CoinControlDialog::coinControl->Select(COutPoint(txCoins.GetHash(), 0));
    CoinControlDialog::coinControl->Select(COutPoint(txCoins.GetHash(), 1));
    CoinControlDialog::coinControl->Select(COutPoint(txCoins.GetHash(), 2));
    FillPage("0.75");
    EXPECT_EQ(Text("labelCoinControlQuantity"), "3");
    EXPECT_TRUE(Child("labelCoinControlInsuffFunds")->isHidden());
    EXPECT_FALSE(SaveScreen(page.get(), "sendcoinsdialog").isNull());

    // The question, as the user sees it over the page.
    ModalResponder responder;
    responder.Window("QMessageBox", "Cancel", [](QWidget* w) {
        EXPECT_FALSE(SaveScreen(w, "sendcoinsdialog-confirm").isNull());
    });
    QTest::mouseClick(Child<QPushButton>("sendButton"), Qt::LeftButton);
    EXPECT_TRUE(responder.Done()) << Failures(responder).toStdString();
}

TEST_F(SendScreens, SendPageShortOfFunds)
{
    CoinControlDialog::coinControl->Select(COutPoint(txCoins.GetHash(), 0));
    FillPage("3");
    EXPECT_EQ(Text("labelCoinControlQuantity"), "1");
    EXPECT_FALSE(Child("labelCoinControlInsuffFunds")->isHidden());
    EXPECT_TRUE(Text("labelCoinControlChange").startsWith("-"));
    EXPECT_FALSE(SaveScreen(page.get(), "sendcoinsdialog-insufficient").isNull());
}

TEST_F(SendScreens, CoinControlDialog)
{
    CoinControlDialog::payAmounts = {1'200'000};
    CoinControlDialog::coinControl->Select(COutPoint(txCoins.GetHash(), 1));
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    auto* tree = dialog.findChild<QTreeWidget*>("treeWidget");
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_FALSE(SaveScreen(&dialog, "coincontroldialog-tree").isNull());
    dialog.findChild<QRadioButton*>("radioListMode")->click();
    EXPECT_EQ(tree->topLevelItemCount(), 4);
    EXPECT_FALSE(SaveScreen(&dialog, "coincontroldialog-list").isNull());
}

} // namespace
