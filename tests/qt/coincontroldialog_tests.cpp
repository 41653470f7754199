// Tests of coin control: the estimate of a selection (by table, and on a real
// wallet, where spent and unknown outputs count nowhere), the dialog over a
// real wallet's outputs (tree and list, change rows, sorting, select-all, the
// keyboard, the context menu, a reopened dialog) and a send that spends
// exactly the outputs checked in it.
#include "qt/coincontroldialog.h"

#include "qt/optionsmodel.h"
#include "qt/sendcoinsdialog.h"
#include "qt/vexalonunits.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "chain/txmempool.h"
#include "script/standard.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/sendpage.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Covers coin control at three levels: estimate() and showEstimate() on hand-made inputs,
// updateLabels() on outputs of a real wallet, and the dialog itself driven by keys, mouse and
// menus. The selection, the pay amounts and the counter of label computations are static in
// CoinControlDialog, so they outlive a dialog object; the tests compare the counter with an
// earlier reading and reopen a dialog on a kept selection. CoinControlTest adds known coins and
// finds their rows by address or outpoint. A check changes the selection at once but the labels
// only on a later turn of the event loop, so Settle() stands between an action and what is
// expected of the labels.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using Estimate = CoinControlDialog::Estimate;
using Input = CoinControlDialog::Input;

// The name must be that of a QLabel somewhere below w, as the pointer found is used without a
// test; Red() and Enabled() below need the same. The dialog and the send page use the same object
// names, so one helper reads both.
QString Label(QWidget& w, const char* name)
{
    return w.findChild<QLabel*>(name)->text();
}
// Compares the whole style sheet, so a label counts as red only with exactly this text. Another
// spelling of the same colour would read as not red.
bool Red(QWidget& w, const char* name)
{
    return w.findChild<QLabel*>(name)->styleSheet() == "color:red;";
}
bool Enabled(QWidget& w, const char* name)
{
    return w.findChild<QLabel*>(name)->isEnabled();
}

TEST(CoinControlEstimate, PriorityWords)
{
    // The cases sit in pairs on both sides of a limit, and the limit itself still belongs to the
    // lower word: 576,000 is "low-medium" and 576,000.01 is "medium".
    const std::pair<double, const char*> cases[] = {
        {0, "lowest"},           {58, "lowest"},          {58.01, "low"},          {5'760, "low"},
        {5'760.5, "low-medium"}, {576'000, "low-medium"}, {576'000.01, "medium"},  {57'600'000, "medium"},
        {57'600'001, "medium-high"}, {576'000'000, "medium-high"}, {576'000'001, "high"},
        {5'760'000'000, "high"}, {5'760'000'001, "highest"},
    };
    for (const auto& [dPriority, word] : cases)
        EXPECT_EQ(CoinControlDialog::getPriorityLabel(dPriority), word) << dPriority;
}

TEST(CoinControlEstimate, Table)
{
    // The fields are amount, depth and input size in bytes. 148 stands for an input with a
    // compressed key; the table's "uncompressed key" case uses 180, and its size grows by the same
    // 32 bytes, from 226 to 258.
    const Input compressed{1'000'000, 9, 148};
    struct Case {
        const char* name;
        QList<qint64> pay;
        std::vector<Input> inputs;
        int64_t nFeePerKB;
        unsigned int nBytes;
        int64_t nFee;
        int64_t nAfterFee;
        int64_t nChange;
        bool fLowOutput;
    };
    // 59 and 68 inputs put the size on both sides of 10,000 bytes: 59 * 148 + 3 * 34 + 10 = 8,844
    // and 68 * 148 + 3 * 34 + 10 = 10,176. The three outputs are the two payments and the change.
    const std::vector<Input> inputs59(59, Input{100'000, 0, 148});
    const std::vector<Input> inputs68(68, Input{100'000, 0, 148});
    // The fee is charged per started 1,000 bytes: 8,844 bytes cost 9 * 1,000 and 10,176 bytes at
    // 5,000 cost 11 * 5,000 = 55,000. A setting of 10 still gives 1,000, the least fee. Change of
    // exactly 0 drops its output of 34 bytes, 226 - 34 = 192. With 500 selected and 100 to pay,
    // the amount after the fee stops at 0 while the change keeps its sign: 500 - 1,000 - 100 =
    // -600.
    const Case cases[] = {
        {"nothing selected", {5'000}, {}, 1'000, 0, 0, 0, 0, true},
        {"one compressed input", {500'000}, {compressed}, 1'000, 226, 1'000, 999'000, 499'000, false},
        {"no pay amounts", {}, {compressed}, 1'000, 226, 1'000, 999'000, 0, false},
        {"a pay amount of 0 only", {0}, {compressed}, 1'000, 226, 1'000, 999'000, 0, false},
        {"change exactly 0", {999'000}, {compressed}, 1'000, 192, 1'000, 999'000, 0, false},
        {"uncompressed key", {500'000}, {{1'000'000, 9, 180}}, 1'000, 258, 1'000, 999'000, 499'000, false},
        {"59 inputs", {1'000'000, 2'000'000}, inputs59, 1'000, 8'844, 9'000, 5'891'000, 2'891'000, false},
        {"68 inputs", {1'000'000, 2'000'000}, inputs68, 1'000, 10'176, 11'000, 6'789'000, 3'789'000, false},
        {"68 inputs, the setting above the least fee", {1'000'000, 2'000'000}, inputs68, 5'000, 10'176, 55'000,
         6'745'000, 3'745'000, false},
        {"the setting below the least fee", {500'000}, {compressed}, 10, 226, 1'000, 999'000, 499'000, false},
        {"not enough", {2'000'000}, {compressed}, 1'000, 226, 1'000, 999'000, -1'001'000, false},
        {"fee above the amount", {100}, {{500, 0, 148}}, 1'000, 226, 1'000, 0, -600, true},
        {"low output 9,999", {9'999}, {compressed}, 1'000, 226, 1'000, 999'000, 989'001, true},
        {"10,000 is not low", {10'000}, {compressed}, 1'000, 226, 1'000, 999'000, 989'000, false},
    };
    // The expectations do not stop the test, and each carries the name of its case, so one run
    // shows every field that differs in every case.
    for (const Case& c : cases) {
        const Estimate e = CoinControlDialog::estimate(c.pay, c.inputs, c.nFeePerKB);
        EXPECT_EQ(e.nQuantity, c.inputs.size()) << c.name;
        EXPECT_EQ(e.nBytes, c.nBytes) << c.name;
        EXPECT_EQ(e.nFee, c.nFee) << c.name;
        EXPECT_EQ(e.nAfterFee, c.nAfterFee) << c.name;
        EXPECT_EQ(e.nChange, c.nChange) << c.name;
        EXPECT_EQ(e.fLowOutput, c.fLowOutput) << c.name;
    }
    // The priority comes from the larger size, before the change output goes.
    EXPECT_DOUBLE_EQ(CoinControlDialog::estimate({500'000}, {compressed}, 1'000).dPriority, 10'000'000.0 / 226);
    // The change is 0 here and the final size 192, yet the divisor stays 226. The numerator is
    // amount times depth plus one, 1,000,000 * (9 + 1), which gives about 44,248.
    EXPECT_DOUBLE_EQ(CoinControlDialog::estimate({999'000}, {compressed}, 1'000).dPriority, 10'000'000.0 / 226);
}

// What the labels show, in a dialog's form and on the send page's.
TEST(CoinControlEstimate, Labels)
{
    // Neither widget gets a model: showEstimate() takes all it needs from the estimate, the unit
    // and the labels it finds by name in the widget passed to it.
    CoinControlDialog dialog;
    SendCoinsDialog page;

    // Nothing selected, one pay amount of 5,000.
    CoinControlDialog::showEstimate(CoinControlDialog::estimate({5'000}, {}, 1'000), 0, &page);
    EXPECT_EQ(Label(page, "labelCoinControlQuantity"), "0");
    // With nothing selected the size is a plain "0"; the "~" of an approximate size appears only
    // in the cases below that have a selection.
    EXPECT_EQ(Label(page, "labelCoinControlBytes"), "0");
    EXPECT_EQ(Label(page, "labelCoinControlPriority"), "");
    // The word is empty but the style is still the red one, since the priority of an empty
    // selection is not above 576,000 either.
    EXPECT_TRUE(Red(page, "labelCoinControlPriority"));
    for (const char* name : {"labelCoinControlAmount", "labelCoinControlFee", "labelCoinControlAfterFee",
                             "labelCoinControlChange"})
        EXPECT_EQ(Label(page, name), "0.00 ZVL") << name;
    // 5,000 is below the limit of 10,000, so the low-output warning depends on the pay amount
    // alone and shows even before an output is selected.
    EXPECT_EQ(Label(page, "labelCoinControlLowOutput"), "yes");
    EXPECT_TRUE(Red(page, "labelCoinControlLowOutput"));
    for (const char* name : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput",
                             "labelCoinControlChangeText", "labelCoinControlChange"})
        EXPECT_TRUE(Enabled(page, name)) << name;
    EXPECT_TRUE(page.findChild<QLabel*>("labelCoinControlInsuffFunds")->isHidden());

    // One compressed input of 1,000,000 at depth 9 paying 500,000.
    CoinControlDialog::showEstimate(CoinControlDialog::estimate({500'000}, {{1'000'000, 9, 148}}, 1'000), 0, &dialog);
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), "1");
    EXPECT_EQ(Label(dialog, "labelCoinControlBytes"), "~226");
    EXPECT_FALSE(Red(dialog, "labelCoinControlBytes"));
    // The priority is 10,000,000 / 226, about 44,248. That lies between 5,760 and 576,000, hence
    // this word, and not above 576,000, hence the red on the next line.
    EXPECT_EQ(Label(dialog, "labelCoinControlPriority"), "low-medium");
    EXPECT_TRUE(Red(dialog, "labelCoinControlPriority"));
    EXPECT_EQ(Label(dialog, "labelCoinControlAmount"), "1.00 ZVL");
    EXPECT_EQ(Label(dialog, "labelCoinControlFee"), "0.001 ZVL");
    EXPECT_EQ(Label(dialog, "labelCoinControlAfterFee"), "0.999 ZVL");
    // 1,000,000 selected less the fee of 1,000 and the payment of 500,000 leaves 499,000 base
    // units. One ZVL is 1,000,000 of them.
    EXPECT_EQ(Label(dialog, "labelCoinControlChange"), "0.499 ZVL");
    EXPECT_EQ(Label(dialog, "labelCoinControlLowOutput"), "no");
    EXPECT_FALSE(Red(dialog, "labelCoinControlLowOutput"));
    // The tool tips name 10,000 base units in the unit, on value and caption.
    const QLabel* bytes = dialog.findChild<QLabel*>("labelCoinControlBytes");
    EXPECT_EQ(bytes->toolTip(), "This label turns red, if the transaction size is bigger than 10000 bytes.\n\n This "
                                "means a fee of at least 0.01 ZVL per kb is required.\n\n Can vary +/- 1 Byte per "
                                "input.");
    EXPECT_EQ(dialog.findChild<QLabel*>("labelCoinControlBytesText")->toolTip(), bytes->toolTip());
    EXPECT_EQ(dialog.findChild<QLabel*>("labelCoinControlChangeText")->toolTip(),
              "This label turns red, if the change is smaller than 0.01 ZVL.\n\n This means a fee of at least 0.01 "
              "ZVL is required.");
    EXPECT_EQ(dialog.findChild<QLabel*>("labelCoinControlLowOutput")->toolTip(),
              "This label turns red, if any recipient receives an amount smaller than 0.01 ZVL.\n\n This means a fee "
              "of at least 0.01 ZVL is required. \n\n Amounts below 0.546 times the minimum relay fee are shown as "
              "DUST.");
    // In mZVL.
    CoinControlDialog::showEstimate(CoinControlDialog::estimate({500'000}, {{1'000'000, 9, 148}}, 1'000),
                                    VexalonUnits::mZVL, &dialog);
    // The same fee of 1,000 base units in the smaller unit. The tool tips have to follow the unit
    // too: their limit of 10,000 base units reads 0.01 ZVL above and 10.00 mZVL here.
    EXPECT_EQ(Label(dialog, "labelCoinControlFee"), "1.00 mZVL");
    EXPECT_TRUE(dialog.findChild<QLabel*>("labelCoinControlPriority")->toolTip().contains("10.00 mZVL per kb"));

    // No pay amounts: the low-output and change labels are off.
    CoinControlDialog::showEstimate(CoinControlDialog::estimate({}, {{1'000'000, 9, 148}}, 1'000), 0, &dialog);
    // Without pay amounts the size still counts two outputs, 148 + 2 * 34 + 10, so the number does
    // not jump when the first payment is entered.
    EXPECT_EQ(Label(dialog, "labelCoinControlBytes"), "~226");
    for (const char* name : {"labelCoinControlLowOutputText", "labelCoinControlLowOutput",
                             "labelCoinControlChangeText", "labelCoinControlChange"})
        EXPECT_FALSE(Enabled(dialog, name)) << name;

    // Size: red from 10,000 bytes on.
    for (const auto& [nBytes, fRed] : {std::pair{9'999u, false}, {10'000u, true}, {10'176u, true}}) {
        Estimate e;
        e.nQuantity = 1;
        e.nBytes = nBytes;
        CoinControlDialog::showEstimate(e, 0, &dialog);
        EXPECT_EQ(Red(dialog, "labelCoinControlBytes"), fRed) << nBytes;
    }
    // Priority: red up to 576,000 itself.
    for (const auto& [dPriority, word, fRed] :
         {std::tuple{576'000.0, "low-medium", true}, {576'000.01, "medium", false}}) {
        Estimate e;
        e.nQuantity = 1;
        e.dPriority = dPriority;
        CoinControlDialog::showEstimate(e, 0, &dialog);
        EXPECT_EQ(Label(dialog, "labelCoinControlPriority"), word);
        EXPECT_EQ(Red(dialog, "labelCoinControlPriority"), fRed) << dPriority;
    }
    // Change: red above 0 and below 10,000; negative is not red but
    // insufficient on the page.
    for (const auto& [nChange, fRed, fInsufficient] : {std::tuple{9'999, true, false}, {10'000, false, false},
                                                        {0, false, false}, {-1, false, true}}) {
        Estimate e;
        e.nQuantity = 1;
        e.nPayAmount = 1;
        e.nChange = nChange;
        CoinControlDialog::showEstimate(e, 0, &page);
        EXPECT_EQ(Red(page, "labelCoinControlChange"), fRed) << nChange;
        EXPECT_EQ(page.findChild<QLabel*>("labelCoinControlInsuffFunds")->isHidden(), !fInsufficient) << nChange;
    }
    // The last round of the loop left a change of -1 on the page: a single base unit shows with
    // all six decimals and its sign.
    EXPECT_EQ(Label(page, "labelCoinControlChange"), "-0.000001 ZVL");
}

// The funded wallet with more coins: Alice (a labelled key of the wallet's)
// holds 1 and 2 ZVL, Bob (a key of the wallet's without a label) 3 ZVL, the
// fixture's key its 10 ZVL.
class CoinControlTest : public SendPageTest
{
protected:
    CKey alice, bob;
    QString aliceAddress, bobAddress;
    // Its outputs are named by index throughout the tests: 0 is Alice's 1 ZVL, 1 her 2 ZVL and 2
    // Bob's 3 ZVL. The fixture's 10 ZVL belong to another transaction.
    CTransaction txCoins;

    // The base class goes first, because the keys, the label and the coins are added to the wallet
    // it provides. DeliverQueued() comes last, as it does after other changes to the wallet's
    // coins in these tests, before the model or a dialog is asked about them.
    void SetUp() override
    {
        SendPageTest::SetUp();
        alice = NewWalletKey();
        bob = NewWalletKey();
        wallet->SetAddressBookName(alice.GetPubKey().GetID(), "Alice");
        aliceAddress = AddressOf(alice);
        bobAddress = AddressOf(bob);
        txCoins = Fund({CTxOut(1 * COIN, ChainFixture::PayToKey(alice)),
                        CTxOut(2 * COIN, ChainFixture::PayToKey(alice)),
                        CTxOut(3 * COIN, ChainFixture::PayToKey(bob))});
        DeliverQueued();
    }

    static QTreeWidget* Tree(QWidget& dialog) { return dialog.findChild<QTreeWidget*>("treeWidget"); }
    // Looks at top-level rows only and returns the first with this address, or null. In the tree
    // that is the address row; in the list an address with several outputs has several such rows,
    // so use OutputRow() there.
    static QTreeWidgetItem* RowOf(QTreeWidget* tree, const QString& address)
    {
        for (int i = 0; i < tree->topLevelItemCount(); i++)
            if (tree->topLevelItem(i)->text(CoinControlDialog::COLUMN_ADDRESS) == address) return tree->topLevelItem(i);
        return nullptr;
    }
    // The output row of the outpoint, anywhere in the tree.
    static QTreeWidgetItem* OutputRow(QTreeWidget* tree, const uint256& hash, int n)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(CoinControlDialog::COLUMN_TXHASH) == QString::fromStdString(hash.GetHex()) &&
                (*it)->text(CoinControlDialog::COLUMN_VOUT_INDEX) == QString::number(n))
                return *it;
        return nullptr;
    }
    // Needed before mouse clicks and menus, which depend on the geometry of a window on screen. A
    // failed assertion in here leaves only this helper, not the test that called it.
    static void Show(QDialog& dialog)
    {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    // Presses Space on the row, as a user would.
    static void Space(QTreeWidget* tree, QTreeWidgetItem* item)
    {
        tree->setCurrentItem(item);
        QTest::keyClick(tree, Qt::Key_Space);
    }
    // Waits for the labels that a check schedules.
    static void Settle()
    {
        QTest::qWait(1);
        QCoreApplication::processEvents();
    }
};

TEST_F(CoinControlTest, UpdateLabelsSkipsSpentAndUnknownOutputs)
{
    CoinControlDialog dialog;
    CoinControlDialog::payAmounts = {1'000'000};
    // One output of Alice's, one of Bob's and one that the wallet has never seen: 1 + 3 ZVL should
    // count, the third nothing.
    CoinControlDialog::coinControl->Select(COutPoint(txCoins.GetHash(), 0));
    CoinControlDialog::coinControl->Select(COutPoint(txCoins.GetHash(), 2));
    CoinControlDialog::coinControl->Select(COutPoint(uint256(123), 0));  // not the wallet's
    // Without a model nothing is written.
    CoinControlDialog::updateLabels(nullptr, &dialog);
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), "0");
    CoinControlDialog::updateLabels(model.get(), &dialog);
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), "2");
    EXPECT_EQ(Label(dialog, "labelCoinControlAmount"), "4.00 ZVL");
    // Two compressed inputs, one payment and change.
    EXPECT_EQ(Label(dialog, "labelCoinControlBytes"), "~374");
    // 4,000,000 - 1,000 fee - 1,000,000 to pay. The size of 374 above is 2 * 148 + 78 and stays
    // within the first 1,000 bytes, so the fee is the same as for one input.
    EXPECT_EQ(Label(dialog, "labelCoinControlChange"), "2.999 ZVL");

    // Bob's coin is spent elsewhere: it counts nowhere, but stays selected.
    const CTransaction spend = Spend(txCoins, 2, {CTxOut(3 * COIN - 10'000, ChainFixture::PayToKey(chain.NewKey()))});
    ASSERT_TRUE(Pool(spend));
    DeliverQueued();
    ASSERT_TRUE(model->isSpent(COutPoint(txCoins.GetHash(), 2)));
    CoinControlDialog::updateLabels(model.get(), &dialog);
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), "1");
    EXPECT_EQ(Label(dialog, "labelCoinControlAmount"), "1.00 ZVL");
    EXPECT_EQ(Label(dialog, "labelCoinControlBytes"), "~226");
    // Only Alice's 1 ZVL is left to pay 1 ZVL, so the fee of 1,000 is missing. The change is not
    // exactly 0, so its output still counts in the 226 bytes.
    EXPECT_EQ(Label(dialog, "labelCoinControlChange"), "-0.001 ZVL");
    EXPECT_TRUE(CoinControlDialog::coinControl->IsSelected(txCoins.GetHash(), 2));
    // updateLabels() reads the selection and never trims it: the spent and the unknown output are
    // both still in the set.
    EXPECT_EQ(CoinControlDialog::coinControl->setSelected.size(), 3u);
}

TEST_F(CoinControlTest, TreeAndListRows)
{
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    QTreeWidget* tree = Tree(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Coin Control");
    EXPECT_EQ(dialog.size(), QSize(1000, 500));
    // The loop relies on the hidden columns having consecutive numbers, from the transaction id to
    // the padded priority. They hold data for the code, such as the outpoint of a row and the sort
    // keys.
    for (int column = CoinControlDialog::COLUMN_TXHASH; column <= CoinControlDialog::COLUMN_PRIORITY_INT64; column++)
        EXPECT_TRUE(tree->isColumnHidden(column)) << column;

    // Tree: Alice's row "(2)" with the sum, her outputs without address and label.
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    QTreeWidgetItem* aliceRow = RowOf(tree, aliceAddress);
    ASSERT_TRUE(aliceRow);
    EXPECT_EQ(aliceRow->text(CoinControlDialog::COLUMN_CHECKBOX), "(2)");
    EXPECT_EQ(aliceRow->text(CoinControlDialog::COLUMN_AMOUNT), "3.00");
    // Padded with spaces to 15 characters, so that comparing the text orders the numbers:
    // unpadded, "10000000" would come before "3000000". Confirmations are padded to 8 characters
    // and the priority to 20 for the same effect.
    EXPECT_EQ(aliceRow->text(CoinControlDialog::COLUMN_AMOUNT_INT64), "        3000000");
    EXPECT_EQ(aliceRow->text(CoinControlDialog::COLUMN_LABEL), "Alice");
    EXPECT_EQ(aliceRow->background(4).color(), QColor(248, 247, 246));
    // The address row takes its check state from its children and passes its own on to them. An
    // output row has no children to do this with, so the flag is off there.
    EXPECT_TRUE(aliceRow->flags() & Qt::ItemIsAutoTristate);
    ASSERT_EQ(aliceRow->childCount(), 2);
    // Largest first.
    QTreeWidgetItem* two = aliceRow->child(0);
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_AMOUNT), "2.00");
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_ADDRESS), "");
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_LABEL), "");
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_TXHASH), QString::fromStdString(txCoins.GetHash().GetHex()));
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_VOUT_INDEX), "1");
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_CONFIRMATIONS), "       1");
    // Expected in UTC and with the year first, so the result does not depend on the time zone of
    // the machine and the text sorts by time.
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_DATE),
              QDateTime::fromSecsSinceEpoch(Stored(txCoins.GetHash()).GetTxTime(), Qt::UTC).toString("yy-MM-dd hh:mm"));
    // 2 ZVL at depth 1 over 148 + 78 bytes: 17,699.1.
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_PRIORITY), "low-medium");
    // 2,000,000 * (1 + 1) / 226 = 17,699.1; the sort key keeps only the whole part.
    EXPECT_EQ(two->text(CoinControlDialog::COLUMN_PRIORITY_INT64), QString(15, ' ') + "17699");
    EXPECT_FALSE(two->flags() & Qt::ItemIsAutoTristate);
    EXPECT_EQ(RowOf(tree, bobAddress)->text(CoinControlDialog::COLUMN_LABEL), "(no label)");

    // List: one row per output, each with address and label.
    dialog.findChild<QRadioButton*>("radioListMode")->click();
    // Three outputs of txCoins and the fixture's one, now without address rows above them.
    ASSERT_EQ(tree->topLevelItemCount(), 4);
    QTreeWidgetItem* twoInList = OutputRow(tree, txCoins.GetHash(), 1);
    ASSERT_TRUE(twoInList);
    EXPECT_EQ(twoInList->parent(), nullptr);
    EXPECT_EQ(twoInList->text(CoinControlDialog::COLUMN_ADDRESS), aliceAddress);
    EXPECT_EQ(twoInList->text(CoinControlDialog::COLUMN_LABEL), "Alice");
    EXPECT_EQ(OutputRow(tree, txCoins.GetHash(), 2)->text(CoinControlDialog::COLUMN_LABEL), "(no label)");
    dialog.findChild<QRadioButton*>("radioTreeMode")->click();
    EXPECT_EQ(tree->topLevelItemCount(), 3);
}

// Change that the wallet counts as Alice's coins but that went to another key
// of the wallet's.
TEST_F(CoinControlTest, ChangeRows)
{
    const CKey changeKey = NewWalletKey();
    CCoinControl cc;
    cc.Select(COutPoint(txCoins.GetHash(), 0));
    // Naming the change key here makes its address known to the test, and different from the
    // address the coin came from.
    cc.destChange = changeKey.GetPubKey().GetID();
    WalletModel::SendCoinsReturn ret;
    {
        // The answer has to be lined up before sendCoins(), which does not return until its
        // question is answered.
        ModalResponder responder;
        responder.Box("Yes");
        ret = model->sendCoins("", {{AddressOf(chain.NewKey()), "", 400'000}}, &cc);
        EXPECT_TRUE(responder.Done());
    }
    ASSERT_EQ(ret.status, WalletModel::OK);
    const CWalletTx wtx = Stored(uint256(ret.hex.toStdString()));
    AddBlock({wtx});
    DeliverQueued();

    CoinControlDialog dialog;
    dialog.setModel(model.get());
    QTreeWidget* tree = Tree(dialog);
    QTreeWidgetItem* aliceRow = RowOf(tree, aliceAddress);
    ASSERT_TRUE(aliceRow);
    // Her 1 ZVL is spent, so these are the 2 ZVL and the change. The payee's key is not the
    // wallet's and adds no row.
    ASSERT_EQ(aliceRow->childCount(), 2);
    QTreeWidgetItem* change = nullptr;
    // Searched by transaction id, because neither the order of the rows nor the index of the
    // change output is fixed. Only one output of this transaction is the wallet's, so the id is
    // enough.
    for (int i = 0; i < 2; i++)
        if (aliceRow->child(i)->text(CoinControlDialog::COLUMN_TXHASH) == ret.hex) change = aliceRow->child(i);
    ASSERT_TRUE(change);
    // Unlike her other outputs, a change row in the tree shows its own address, because it differs
    // from that of the row above it.
    EXPECT_EQ(change->text(CoinControlDialog::COLUMN_ADDRESS), AddressOf(changeKey));
    EXPECT_EQ(change->text(CoinControlDialog::COLUMN_LABEL), "(change)");
    EXPECT_EQ(change->toolTip(CoinControlDialog::COLUMN_LABEL), "change from Alice (" + aliceAddress + ")");
    dialog.findChild<QRadioButton*>("radioListMode")->click();
    QTreeWidgetItem* inList = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); i++)
        if (tree->topLevelItem(i)->text(CoinControlDialog::COLUMN_TXHASH) == ret.hex) inList = tree->topLevelItem(i);
    ASSERT_TRUE(inList);
    EXPECT_EQ(inList->text(CoinControlDialog::COLUMN_LABEL), "(change)");
    EXPECT_EQ(inList->text(CoinControlDialog::COLUMN_ADDRESS), AddressOf(changeKey));
}

TEST_F(CoinControlTest, HeaderSorting)
{
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    Show(dialog);
    QTreeWidget* tree = Tree(dialog);
    QHeaderView* header = tree->header();
    // Takes the position from the header, so the click lands in the right section whatever the
    // widths are; 5 pixels in keeps it off the left edge. The column must be scrolled into view.
    auto click = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    auto amounts = [&] {
        QStringList list;
        for (int i = 0; i < tree->topLevelItemCount(); i++)
            list.append(tree->topLevelItem(i)->text(CoinControlDialog::COLUMN_AMOUNT));
        return list;
    };
    auto indicator = [&] { return std::pair{header->sortIndicatorSection(), header->sortIndicatorOrder()}; };

    // From the start: amount, largest first, the indicator on "Amount".
    EXPECT_EQ(amounts(), QStringList({"10.00", "3.00", "3.00"}));
    EXPECT_EQ(indicator(), std::pair(1, Qt::DescendingOrder));
    click(1);
    EXPECT_EQ(indicator(), std::pair(1, Qt::AscendingOrder));
    // Alice's sum and Bob's coin are both 3.00 and may stand in either order, so only the end with
    // 10.00 is checked. Sorting by the visible text would fail here, as "10.00" comes before
    // "3.00".
    EXPECT_EQ(amounts().last(), "10.00");
    click(1);
    EXPECT_EQ(indicator(), std::pair(1, Qt::DescendingOrder));
    EXPECT_EQ(amounts().first(), "10.00");
    click(4);  // date: newest first
    EXPECT_EQ(indicator(), std::pair(4, Qt::DescendingOrder));
    click(2);  // label: ascending
    EXPECT_EQ(indicator(), std::pair(2, Qt::AscendingOrder));
    QStringList labels;
    for (int i = 0; i < tree->topLevelItemCount(); i++) labels.append(tree->topLevelItem(i)->text(2));
    // "(" comes before letters, so the rows without a label lead in ascending order.
    EXPECT_EQ(labels, QStringList({"(no label)", "(no label)", "Alice"}));
    click(6);  // priority: highest first
    EXPECT_EQ(indicator(), std::pair(6, Qt::DescendingOrder));
    EXPECT_EQ(tree->topLevelItem(0)->text(CoinControlDialog::COLUMN_AMOUNT), "10.00");
    // Coming from another column, the label starts ascending again. Only a further click on the
    // column already sorted by turns the order round.
    click(2);
    click(0);  // sorts nothing: the indicator goes back to the label
    EXPECT_EQ(indicator(), std::pair(2, Qt::AscendingOrder));
    EXPECT_EQ(labels.last(), tree->topLevelItem(2)->text(2));
}

TEST_F(CoinControlTest, ChecksSelectAllAndKeys)
{
    CoinControlDialog::payAmounts = {500'000};
    // Held by pointer so that the test can destroy this dialog before it opens the next one.
    auto dialog = std::make_unique<CoinControlDialog>();
    dialog->setModel(model.get());
    Show(*dialog);
    QTreeWidget* tree = Tree(*dialog);
    QTreeWidgetItem* aliceRow = RowOf(tree, aliceAddress);
    ASSERT_TRUE(aliceRow);

    // Space on two outputs: both selected, the labels once per press.
    QTreeWidgetItem* one = OutputRow(tree, txCoins.GetHash(), 0);
    QTreeWidgetItem* three = OutputRow(tree, txCoins.GetHash(), 2);
    aliceRow->setExpanded(true);
    Space(tree, one);
    Space(tree, three);
    Settle();
    EXPECT_TRUE(CoinControlDialog::coinControl->IsSelected(txCoins.GetHash(), 0));
    EXPECT_TRUE(CoinControlDialog::coinControl->IsSelected(txCoins.GetHash(), 2));
    EXPECT_EQ(aliceRow->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Label(*dialog, "labelCoinControlQuantity"), "2");
    EXPECT_EQ(Label(*dialog, "labelCoinControlAmount"), "4.00 ZVL");

    // Space on the partly checked row checks all of its outputs.
    Space(tree, aliceRow);
    Settle();
    EXPECT_EQ(aliceRow->checkState(0), Qt::Checked);
    // Alice's two outputs and Bob's one. Partly checked turns to checked, so nothing that was
    // selected is lost on the way.
    EXPECT_EQ(CoinControlDialog::coinControl->setSelected.size(), 3u);
    EXPECT_EQ(Label(*dialog, "labelCoinControlQuantity"), "3");
    // And again unchecks them.
    Space(tree, aliceRow);
    Settle();
    EXPECT_EQ(CoinControlDialog::coinControl->setSelected.size(), 1u);

    // Select-all: something checked, so everything off; then everything on.
    QPushButton* all = dialog->findChild<QPushButton*>("pushButtonSelectAll");
    // The counter is never set back here, so only the difference counts. Each click changes
    // several outputs but should add one computation; Settle() after each click gives each its
    // own.
    const int nBefore = CoinControlDialog::nUpdateLabelsCalls;
    QTest::mouseClick(all, Qt::LeftButton);
    Settle();
    EXPECT_FALSE(CoinControlDialog::coinControl->HasSelected());
    EXPECT_EQ(Label(*dialog, "labelCoinControlQuantity"), "0");
    QTest::mouseClick(all, Qt::LeftButton);
    Settle();
    EXPECT_EQ(CoinControlDialog::coinControl->setSelected.size(), 4u);
    EXPECT_EQ(Label(*dialog, "labelCoinControlQuantity"), "4");
    EXPECT_EQ(CoinControlDialog::nUpdateLabelsCalls, nBefore + 2);

    // Reopened with two of Alice's outputs... one: the check is back and her
    // row is expanded.
    Space(tree, aliceRow);
    Space(tree, RowOf(tree, bobAddress));
    Settle();
    Space(tree, OutputRow(tree, txCoins.GetHash(), 1));
    Settle();
    // From all four, Alice's row takes away two and Bob's one, which leaves the 10 ZVL; her 2 ZVL
    // are then checked again.
    ASSERT_EQ(CoinControlDialog::coinControl->setSelected.size(), 2u);  // Alice's 2 ZVL and the 10 ZVL
    dialog.reset();
    CoinControlDialog again;
    again.setModel(model.get());
    QTreeWidget* tree2 = Tree(again);
    QTreeWidgetItem* aliceAgain = RowOf(tree2, aliceAddress);
    EXPECT_EQ(aliceAgain->checkState(0), Qt::PartiallyChecked);
    // Opened because only a part of it is checked, which a collapsed row would hide. Bob's row
    // below has nothing checked and stays closed.
    EXPECT_TRUE(aliceAgain->isExpanded());
    EXPECT_EQ(OutputRow(tree2, txCoins.GetHash(), 1)->checkState(0), Qt::Checked);
    EXPECT_EQ(OutputRow(tree2, txCoins.GetHash(), 0)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(RowOf(tree2, bobAddress)->isExpanded());
    // No Settle() is needed here: setModel() fills the labels before it returns.
    EXPECT_EQ(Label(again, "labelCoinControlQuantity"), "2");

    // Escape closes like OK.
    Show(again);
    QTest::keyClick(tree2, Qt::Key_Escape);
    EXPECT_FALSE(again.isVisible());
    // QDialog on its own would reject on Escape. The key goes to the tree, where it ends the
    // dialog as accepted, in line with a selection that is already changed by every check.
    EXPECT_EQ(again.result(), QDialog::Accepted);
}

// Checking an address row checks each of its outputs, one change notice
// each; the labels are computed once for the user's one action.
TEST_F(CoinControlTest, OneComputationPerAction)
{
    std::vector<CTxOut> vout;
    // Different amounts, all to one key, so that one address row gets 60 more children beside
    // Bob's 3 ZVL.
    for (int i = 0; i < 60; i++) vout.emplace_back(10'000 + i, ChainFixture::PayToKey(bob));
    Fund(vout);
    DeliverQueued();
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    Show(dialog);
    QTreeWidget* tree = Tree(dialog);
    QTreeWidgetItem* bobRow = RowOf(tree, bobAddress);
    ASSERT_EQ(bobRow->childCount(), 61);
    const int nBefore = CoinControlDialog::nUpdateLabelsCalls;
    Space(tree, bobRow);
    // The selection is complete as soon as the key press returns; only the labels wait. This is
    // what lets 61 change notices end in a single computation.
    EXPECT_EQ(CoinControlDialog::coinControl->setSelected.size(), 61u);
    EXPECT_EQ(CoinControlDialog::nUpdateLabelsCalls, nBefore);  // not yet: on the next turn of the loop
    Settle();
    EXPECT_EQ(CoinControlDialog::nUpdateLabelsCalls, nBefore + 1);
    EXPECT_EQ(Label(dialog, "labelCoinControlQuantity"), "61");
}

// The context menu: the transaction id only on outputs; the label and address
// of an output in the tree come from its address row.
TEST_F(CoinControlTest, ContextMenu)
{
    CoinControlDialog dialog;
    dialog.setModel(model.get());
    Show(dialog);
    QTreeWidget* tree = Tree(dialog);
    QTreeWidgetItem* aliceRow = RowOf(tree, aliceAddress);
    aliceRow->setExpanded(true);
    // The menu holds up the emit below until it closes, so the timer is set first and runs inside
    // the menu's own event loop. It waits up to 10 seconds for the popup, lets act look at it or
    // trigger an action, and closes it so that the emit can return. fSeen then tells that a menu
    // really came up.
    auto menuOn = [&](QTreeWidgetItem* item, const std::function<void(QMenu*)>& act) {
        bool fSeen = false;
        QTimer::singleShot(0, [&] {
            if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10'000)) return;
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            fSeen = true;
            act(menu);
            menu->close();
        });
        // The position is in viewport coordinates and has to hit the row, so an output's parent
        // must be expanded: a row in a collapsed branch has no rectangle.
        emit tree->customContextMenuRequested(tree->visualItemRect(item).center());
        EXPECT_TRUE(fSeen);
    };
    auto texts = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions()) list.append(a->text() + (a->isEnabled() ? "" : " (off)"));
        return list;
    };
    menuOn(aliceRow, [&](QMenu* menu) {
        EXPECT_EQ(texts(menu), QStringList({"Copy address", "Copy label", "Copy amount", "Copy transaction ID (off)"}));
    });
    QTreeWidgetItem* two = OutputRow(tree, txCoins.GetHash(), 1);
    menuOn(two, [&](QMenu* menu) {
        EXPECT_EQ(texts(menu), QStringList({"Copy address", "Copy label", "Copy amount", "Copy transaction ID"}));
        // The actions are addressed by position: 0 address, 1 label, 2 amount, 3 transaction id.
        // The texts checked just before pin that order.
        menu->actions()[1]->trigger();
    });
    EXPECT_EQ(QApplication::clipboard()->text(), "Alice");
    menuOn(two, [&](QMenu* menu) { menu->actions()[0]->trigger(); });
    EXPECT_EQ(QApplication::clipboard()->text(), aliceAddress);
    menuOn(two, [&](QMenu* menu) { menu->actions()[2]->trigger(); });
    EXPECT_EQ(QApplication::clipboard()->text(), "2.00");
    menuOn(two, [&](QMenu* menu) { menu->actions()[3]->trigger(); });
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(txCoins.GetHash().GetHex()));

    // The value labels' copy actions.
    QLabel* bytes = dialog.findChild<QLabel*>("labelCoinControlBytes");
    ASSERT_EQ(bytes->actions().size(), 1);
    // Set by hand, so the copy is tested apart from the estimate. The size is copied as shown,
    // with its "~", while the fee below loses its unit.
    bytes->setText("~226");
    bytes->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "~226");
    QLabel* fee = dialog.findChild<QLabel*>("labelCoinControlFee");
    fee->setText("0.02 ZVL");
    fee->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "0.02");
}

// The send page's Inputs... button, two outputs checked with Space, then a
// send: exactly those two are spent and the change goes where the page says.
TEST_F(CoinControlTest, SendSpendsTheCheckedOutputs)
{
    SetOption(OptionsModel::CoinControlFeatures, true);
    const CKey changeKey = NewWalletKey();
    page->findChild<QCheckBox*>("checkBoxCoinControlChange")->setChecked(true);
    ModalResponder::Type(page->findChild<QLineEdit*>("lineEditCoinControlChange"), AddressOf(changeKey));
    const QString payee = AddressOf(chain.NewKey());
    Fill(Rows()[0], payee, "", "3.5");

    {
        ModalResponder responder;
        // Queued before the click, which does not return while the dialog is open. The function
        // works on the open dialog, and "OK" is pressed after it.
        responder.Window("CoinControlDialog", "OK", [&](QWidget* w) {
            QTreeWidget* tree = Tree(*w);
            RowOf(tree, aliceAddress)->setExpanded(true);
            Space(tree, OutputRow(tree, txCoins.GetHash(), 1));
            Space(tree, OutputRow(tree, txCoins.GetHash(), 2));
            Settle();
            EXPECT_EQ(Label(*w, "labelCoinControlQuantity"), "2");
            EXPECT_EQ(Label(*w, "labelCoinControlAmount"), "5.00 ZVL");
        });
        QTest::mouseClick(page->findChild<QPushButton*>("pushButtonCoinControl"), Qt::LeftButton);
        EXPECT_TRUE(responder.Done()) << Failures(responder).toStdString();
    }
    EXPECT_EQ(Text("labelCoinControlQuantity"), "2");
    EXPECT_EQ(Text("labelCoinControlAmount"), "5.00 ZVL");
    EXPECT_EQ(Text("labelCoinControlBytes"), "~374");
    // 5,000,000 - 1,000 - 3,500,000. The labels of the page are read after the dialog has closed,
    // so this also shows that the page takes over the selection.
    EXPECT_EQ(Text("labelCoinControlChange"), "1.499 ZVL");
    EXPECT_TRUE(Child("labelCoinControlAutomaticallySelected")->isHidden());

    ModalResponder responder;
    responder.Box("Yes").Box("Yes");
    QTest::mouseClick(Child<QPushButton>("sendButton"), Qt::LeftButton);
    EXPECT_TRUE(responder.Done()) << Failures(responder).toStdString();
    ASSERT_EQ(vFeeQuestions.size(), 1u);

    // Found by its first input: both checked outputs come from txCoins, so whichever is first
    // names that transaction.
    const CWalletTx* sent = nullptr;
    {
        LOCK(wallet->cs_wallet);
        for (const auto& [hash, wtx] : wallet->mapWallet)
            if (!wtx.vin.empty() && wtx.vin[0].prevout.hash == txCoins.GetHash()) sent = &wtx;
    }
    ASSERT_TRUE(sent);
    // A set, because the order of the inputs is not part of what is promised. An extra input would
    // show up as well as a missing one.
    std::set<COutPoint> spent;
    for (const CTxIn& in : sent->vin) spent.insert(in.prevout);
    EXPECT_EQ(spent, (std::set<COutPoint>{COutPoint(txCoins.GetHash(), 1), COutPoint(txCoins.GetHash(), 2)}));
    CScript changeScript;
    changeScript.SetDestination(changeKey.GetPubKey().GetID());
    int64_t nChange = 0;
    for (const CTxOut& out : sent->vout)
        if (out.scriptPubKey == changeScript) nChange += out.nValue;
    // Uses the fee that the user was asked about, not the page's estimate, so it holds for
    // whatever fee the send really took. The sum runs over all outputs to the change key, and any
    // other destination for the change would leave it at 0.
    EXPECT_EQ(nChange, 5 * COIN - 3'500'000 - vFeeQuestions[0]);
    // The selection is gone after the send, the page shows automatic choice.
    EXPECT_FALSE(CoinControlDialog::coinControl->HasSelected());
    EXPECT_FALSE(Child("labelCoinControlAutomaticallySelected")->isHidden());
}

} // namespace
