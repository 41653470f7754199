// Tests of one recipient row of the send page on a real wallet's models: the
// label from the address book, what the address field accepts, validation and
// its red fields, the value handed out and taken in, the delete request and
// the address book picker.
#include "qt/sendcoinsentry.h"

#include "qt/addresstablemodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/vexalonamountfield.h"
#include "qt/walletmodel.h"

#include "common/logcapture.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/walletmodels.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

const QString RED = "background:#FF8080";

class SendCoinsEntryTest : public DesktopWalletTest
{
protected:
    static QValidatedLineEdit* Edit(SendCoinsEntry& e, const char* name)
    {
        return e.findChild<QValidatedLineEdit*>(name);
    }
    static QDoubleSpinBox* Amount(SendCoinsEntry& e) { return e.findChild<QDoubleSpinBox*>(); }
    // Types into the field as a user would, one key per character.
    static void Type(QLineEdit* edit, const QString& text) { ModalResponder::Type(edit, text); }
};

TEST_F(SendCoinsEntryTest, FormAndClearRow)
{
    SendCoinsEntry entry;
    entry.setModel(model.get());
    QValidatedLineEdit* payTo = Edit(entry, "payTo");
    QValidatedLineEdit* label = Edit(entry, "addAsLabel");
    ASSERT_TRUE(payTo && label && Amount(entry));
    EXPECT_EQ(payTo->placeholderText(), "Enter a Zelvo address (e.g. Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H)");
    EXPECT_EQ(payTo->toolTip(), "The address to send the payment to  (e.g. Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H)");
    EXPECT_EQ(label->placeholderText(), "Enter a label for this address to add it to your address book");
    EXPECT_EQ(entry.focusProxy(), payTo);
    EXPECT_EQ(entry.findChild<QToolButton*>("addressBookButton")->shortcut(), QKeySequence("Alt+A"));
    EXPECT_EQ(entry.findChild<QToolButton*>("pasteButton")->shortcut(), QKeySequence("Alt+P"));

    // Only the address counts for a clear row.
    EXPECT_TRUE(entry.isClear());
    Type(label, "Rent");
    Type(Amount(entry)->findChild<QLineEdit*>(), "2.5");
    EXPECT_TRUE(entry.isClear());
    EXPECT_EQ(entry.getValue().amount, 2'500'000);
    Type(payTo, "N");
    EXPECT_FALSE(entry.isClear());

    entry.clear();
    EXPECT_TRUE(entry.isClear());
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(Amount(entry)->text(), "");
}

TEST_F(SendCoinsEntryTest, LabelFromTheAddressBook)
{
    const QString known = SendingEntry("Landlord");
    const QString unknown = AddressOf(chain.NewKey());
    SendCoinsEntry entry;
    entry.setModel(model.get());
    QValidatedLineEdit* payTo = Edit(entry, "payTo");
    QValidatedLineEdit* label = Edit(entry, "addAsLabel");

    // Typed: the label comes once the whole known address stands.
    Type(payTo, known);
    EXPECT_EQ(label->text(), "Landlord");
    // An unknown one leaves whatever the label field holds.
    payTo->clear();
    label->setText("mine");
    Type(payTo, unknown);
    EXPECT_EQ(label->text(), "mine");

    // A payment URI's recipient: address, then its label, even an empty one.
    entry.setValue({known, "", 1'000});
    EXPECT_EQ(payTo->text(), known);
    EXPECT_EQ(label->text(), "");
    entry.setValue({known, "Rent for May", 1'500'000});
    EXPECT_EQ(label->text(), "Rent for May");
    const SendCoinsRecipient rv = entry.getValue();
    EXPECT_EQ(rv.address, known);
    EXPECT_EQ(rv.label, "Rent for May");
    EXPECT_EQ(rv.amount, 1'500'000);
    EXPECT_EQ(Amount(entry)->text(), "1.500000");

    // Without a model nothing is looked up.
    SendCoinsEntry bare;
    Type(Edit(bare, "payTo"), known);
    EXPECT_EQ(Edit(bare, "addAsLabel")->text(), "");
}

TEST_F(SendCoinsEntryTest, AddressFieldTakesBase58Only)
{
    SendCoinsEntry entry;
    QValidatedLineEdit* payTo = Edit(entry, "payTo");
    // The alphabet has no 0, O, I or l, and no blanks or dashes.
    Type(payTo, "N0hO4I-Gl P");
    EXPECT_EQ(payTo->text(), "Nh4GP");
    // A 36th character is refused.
    payTo->clear();
    Type(payTo, QString(40, 'z'));
    EXPECT_EQ(payTo->text(), QString(35, 'z'));
}

TEST_F(SendCoinsEntryTest, ValidateMarksEachFaultyField)
{
    const QString address = AddressOf(chain.NewKey());
    struct Case {
        const char* name;
        QString address;
        QString amount;  // typed
        bool fValid;
        bool fAddressRed;
        bool fAmountRed;
    };
    const Case cases[] = {
        {"valid", address, "1", true, false, false},
        {"amount 0", address, "0", false, false, true},
        {"amount empty", address, "", false, false, true},
        {"amount 0.000000", address, "0.000000", false, false, true},
        {"bad checksum", address.left(33) + (address.back() == 'a' ? "b" : "a"), "1", false, true, false},
        {"too short", address.left(20), "1", false, true, false},
        {"both", "", "", false, true, true},
    };
    for (const Case& c : cases) {
        SendCoinsEntry entry;
        entry.setModel(model.get());
        Type(Edit(entry, "payTo"), c.address);
        Type(Amount(entry)->findChild<QLineEdit*>(), c.amount);
        EXPECT_EQ(entry.validate(), c.fValid) << c.name;
        EXPECT_EQ(Edit(entry, "payTo")->styleSheet() == RED, c.fAddressRed) << c.name;
        EXPECT_EQ(Amount(entry)->styleSheet() == RED, c.fAmountRed) << c.name;
    }

    // Without a model the validator alone decides: a bad checksum passes.
    SendCoinsEntry bare;
    Type(Edit(bare, "payTo"), address.left(33) + (address.back() == 'a' ? "b" : "a"));
    Type(Amount(bare)->findChild<QLineEdit*>(), "1");
    EXPECT_TRUE(bare.validate());
}

TEST_F(SendCoinsEntryTest, DeleteAsksThePage)
{
    SendCoinsEntry entry;
    QSignalSpy spy(&entry, &SendCoinsEntry::removeEntry);
    QToolButton* button = entry.findChild<QToolButton*>("deleteButton");
    entry.setRemoveEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 0);
    entry.setRemoveEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<SendCoinsEntry*>(), &entry);
}

TEST_F(SendCoinsEntryTest, PickerAndClipboard)
{
    const QString first = SendingEntry("Alpha");
    const QString second = SendingEntry("Beta");
    SendCoinsEntry entry;
    entry.setModel(model.get());
    entry.show();
    entry.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&entry));

    // The picker on the sending tab; the user selects Beta's row and presses OK.
    {
    ModalResponder responder;
    responder.Window("AddressBookPage", "OK", [&](QWidget* w) {
        auto* view = w->findChild<QTableView*>("tableView");
        ASSERT_TRUE(view && view->model());
        for (int row = 0; row < view->model()->rowCount(); row++)
            if (view->model()->index(row, AddressTableModel::Address).data().toString() == second)
                view->selectRow(row);
    });
    QTest::mouseClick(entry.findChild<QToolButton*>("addressBookButton"), Qt::LeftButton);
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("; ").toStdString();
    EXPECT_EQ(Edit(entry, "payTo")->text(), second);
    EXPECT_EQ(Edit(entry, "addAsLabel")->text(), "Beta");
    EXPECT_EQ(entry.focusWidget(), Amount(entry));
    }

    {
    // Closed without a choice: the field stays.
    ModalResponder cancel;
    cancel.Closed("AddressBookPage");
    QTest::mouseClick(entry.findChild<QToolButton*>("addressBookButton"), Qt::LeftButton);
    EXPECT_TRUE(cancel.Done()) << cancel.Failures().join("; ").toStdString();
    }
    EXPECT_EQ(Edit(entry, "payTo")->text(), second);

    QApplication::clipboard()->setText(first);
    QTest::mouseClick(entry.findChild<QToolButton*>("pasteButton"), Qt::LeftButton);
    EXPECT_EQ(Edit(entry, "payTo")->text(), first);
    EXPECT_EQ(Edit(entry, "addAsLabel")->text(), "Alpha");
}

} // namespace
