// Tests of the edit address dialog on a real wallet's address table, driven
// through its fields and buttons: new sending and receiving entries, edits of
// label and address, the refusals told in message boxes (the dialog staying
// open), the unlock a new receiving address may need.
#include "qt/editaddressdialog.h"

#include "qt/addresstablemodel.h"
#include "qt/askpassphrasedialog.h"
#include "qt/vexalonaddressvalidator.h"
#include "qt/walletmodel.h"

#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/qt/german.h"
#include "common/qt/messages.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/walletmodels.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// gtest takes ownership of the environment, so nothing here may delete it. The initialiser of this
// constant does the registering, which puts the environment in place before main runs the tests.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// FormAndModes expects this same text in all four modes, the receiving ones included, where the
// field is disabled.
const QString ADDRESS_TIP =
    "The address associated with this address book entry. This can only be modified for sending addresses.";

// The address with its last character changed: the checksum fails.
QString BadChecksum(QString address)
{
    // The replacement differs from the old character in both branches: "...oK" becomes "...oa",
    // and "...a" becomes "...b". Length and alphabet stay those of an address, so the text can
    // still be typed in full and is refused at OK. The address must not be empty, as back() needs
    // a last character.
    address.back() = address.back() == 'a' ? 'b' : 'a';
    return address;
}

// gtest makes a new object of this class for each TEST_F. The helpers are static and take the
// dialog as an argument, so the responder's lambdas can use them on whatever window they are
// handed.
class EditAddressDialogTest : public DesktopWalletTest
{
protected:
    // Replaces the text of the field objectName of w as a user would: select
    // all, delete, type.
    static void Retype(QWidget* w, const char* objectName, const QString& text)
    {
        // A missing field ends Retype here, but not the test that called it: ASSERT_TRUE only
        // returns from the function it stands in, which therefore has to return void.
        auto* edit = w->findChild<QLineEdit*>(objectName);
        ASSERT_TRUE(edit);
        // Key events take the path of real input, through the field's validator, which setText
        // would not. With everything selected, one Delete empties the field, so nothing of the old
        // text mixes with the new.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        ModalResponder::Type(w, objectName, text);
    }

    // Gives null when no child has that name, so objectName must match the form's own object names
    // exactly.
    static QLineEdit* Field(QWidget& w, const char* objectName) { return w.findChild<QLineEdit*>(objectName); }

    // The record a refusal box gives.
    static ModalRecord Warning(const QString& title, const QString& text)
    {
        // The values stand in the order of ModalRecord's fields. Only title and text vary between
        // refusals; the failed unlock shows a Critical icon instead, so its test builds the record
        // itself.
        return {"QMessageBox", title, text, QMessageBox::Warning, {"OK"}, "OK"};
    }
};

// No model is set and no dialog is run here: titles, enabled state, validator, font and size must
// all be right once the constructor is done.
TEST_F(EditAddressDialogTest, FormAndModes)
{
    struct Case {
        EditAddressDialog::Mode mode;
        const char* title;
        bool fAddressEnabled;
    };
    // The address can be typed only in the two sending modes. For the receiving modes the field is
    // disabled, whether the entry is new or edited.
    for (const Case& c : {Case{EditAddressDialog::NewReceivingAddress, "New receiving address", false},
                          Case{EditAddressDialog::NewSendingAddress, "New sending address", true},
                          Case{EditAddressDialog::EditReceivingAddress, "Edit receiving address", false},
                          Case{EditAddressDialog::EditSendingAddress, "Edit sending address", true}}) {
        EditAddressDialog dialog(c.mode);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        QLineEdit* address = Field(dialog, "addressEdit");
        ASSERT_TRUE(address);
        EXPECT_EQ(address->isEnabled(), c.fAddressEnabled) << c.title;
        // The cast gives null both for a field without a validator and for one with a validator of
        // another class, so this one check covers both.
        EXPECT_TRUE(qobject_cast<const VexalonAddressValidator*>(address->validator()));
        EXPECT_EQ(address->font().family(), "Monospace");
        EXPECT_EQ(address->toolTip(), ADDRESS_TIP);
        EXPECT_EQ(Field(dialog, "labelEdit")->toolTip(), "The label associated with this address book entry");
        // The dialog has not been shown yet, so this is the size the form itself sets. A change of
        // the form's geometry has to be repeated here.
        EXPECT_EQ(dialog.size(), QSize(457, 126));
        // A disabled field takes no typing.
        QTest::keyClicks(address, "abc");
        // "abc" is no complete address, yet it stays in an enabled field: the validator must let
        // partial input through, or no address could be typed character by character.
        EXPECT_EQ(address->text(), c.fAddressEnabled ? "abc" : "");
    }
}

TEST_F(EditAddressDialogTest, GermanTexts)
{
    // The dialog looks up its texts while it is being built, so the translation has to be loaded
    // before. The inner block destroys the dialog while german still exists.
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    {
        EditAddressDialog dialog(EditAddressDialog::EditSendingAddress);
        EXPECT_EQ(dialog.windowTitle(), "Zahlungsadresse bearbeiten");
        // text() returns the label as it was set, with the "&" that marks the shortcut letter
        // still in it.
        EXPECT_EQ(dialog.findChild<QLabel*>("label")->text(), "&Bezeichnung");
    }
}

TEST_F(EditAddressDialogTest, NoModelDoesNothing)
{
    EditAddressDialog dialog(EditAddressDialog::NewSendingAddress);
    ModalResponder responder;
    // exec() blocks in its own event loop, so the answers are queued before it. Without a model OK
    // must leave the dialog open: only then does a second window step come up, whose Cancel makes
    // the result Rejected.
    responder.Window("EditAddressDialog", "OK").Window("EditAddressDialog", "Cancel");
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
}

TEST_F(EditAddressDialogTest, NewSendingAddress)
{
    const QString existing = SendingEntry("shop");
    const CKey key = chain.NewKey();
    const QString address = AddressOf(key);
    // Counted after the "shop" entry was made, so the check at the end sees only what the dialog
    // adds.
    const int nRows = addresses->rowCount();

    // A duplicate, then a bad checksum: each told with the typed address; the
    // dialog stays open. Then a pasted new address is taken.
    EditAddressDialog dialog(EditAddressDialog::NewSendingAddress);
    dialog.setModel(addresses);
    // The label is typed in the first step only. That "friend" is stored at the end shows that the
    // fields keep their content through both refusals.
    ModalResponder responder;
    responder
        .Window("EditAddressDialog", "OK",
                [&](QWidget* w) {
                    Retype(w, "labelEdit", "friend");
                    Retype(w, "addressEdit", existing);
                })
        .Box("OK")
        .Window("EditAddressDialog", "OK", [&](QWidget* w) { Retype(w, "addressEdit", BadChecksum(address)); })
        .Box("OK")
        .Window("EditAddressDialog", "OK", [&](QWidget* w) {
            auto* edit = w->findChild<QLineEdit*>("addressEdit");
            // The refused address is still in the field; selecting it makes the paste replace it
            // rather than add to it.
            edit->selectAll();
            // The pasted text has three characters too many: a space in front, a zero-width space
            // after the ninth character and a line break at the end. All three have to be dropped,
            // since getAddress() must equal the plain address below.
            QApplication::clipboard()->setText(" " + address.left(9) + QChar(0x200B) + address.mid(9) + "\n");
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    const QList<ModalRecord>& r = responder.Records();
    // Dialog steps and boxes are recorded in one sequence: 0, 2 and 4 are the dialog, 1 and 3 the
    // refusals. The size is asserted because the indexes below rely on it.
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(r[1], Warning("New sending address",
                            "The entered address \"" + existing + "\" is already in the address book."));
    EXPECT_EQ(r[3], Warning("New sending address",
                            "The entered address \"" + BadChecksum(address) + "\" is not a valid Zelvo address."));

    EXPECT_EQ(dialog.getAddress(), address);
    EXPECT_EQ(BookLabel(address), "friend");
    EXPECT_EQ(BookLabel(existing), "shop");
    // The book is read above before queued events are delivered, the table after them. Exactly one
    // more row means that neither refused try left an entry behind.
    DeliverQueued();
    EXPECT_EQ(addresses->rowCount(), nRows + 1);
}

TEST_F(EditAddressDialogTest, NewReceivingAddress)
{
    EditAddressDialog dialog(EditAddressDialog::NewReceivingAddress);
    dialog.setModel(addresses);
    ModalResponder responder;
    responder.Window("EditAddressDialog", "OK", [&](QWidget* w) { Retype(w, "labelEdit", "salary"); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    // The user typed only a label; the address is filled in by the accepted dialog. It must decode
    // to a key ID whose key the wallet holds, or coins sent to it could not be spent.
    const QString address = dialog.getAddress();
    ASSERT_FALSE(address.isEmpty());
    EXPECT_EQ(BookLabel(address), "salary");
    CKeyID keyID;
    ASSERT_TRUE(CVexalonAddress(address.toStdString()).GetKeyID(keyID));
    EXPECT_TRUE(wallet->HaveKey(keyID));
}

// A locked wallet with an empty key pool asks for the passphrase; the user
// cancels the passphrase dialog.
TEST_F(EditAddressDialogTest, NewReceivingAddressUnlockCancelled)
{
    Encrypt(SecureString("correct horse"));
    EmptyPool();
    // Has to come before the dialog runs, as the steps below count on the unlock request opening
    // an AskPassphraseDialog.
    UnlockThroughDialog();

    EditAddressDialog dialog(EditAddressDialog::NewReceivingAddress);
    dialog.setModel(addresses);
    ModalResponder responder;
    // One press of OK leads to the next two windows: the passphrase dialog, then, after its
    // Cancel, the error box. The edit dialog is still open afterwards and needs a Cancel of its
    // own, which gives Rejected.
    responder.Window("EditAddressDialog", "OK", [&](QWidget* w) { Retype(w, "labelEdit", "salary"); })
        .Window("AskPassphraseDialog", "Cancel")
        .Box("OK")
        .Window("EditAddressDialog", "Cancel");
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    // A cancelled unlock is not asked for again within the same press of OK.
    EXPECT_EQ(nUnlockRequests, 1);
    const QList<ModalRecord>& r = responder.Records();
    ASSERT_EQ(r.size(), 4);
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ(r[2], (ModalRecord{"QMessageBox", "New receiving address", "Could not unlock wallet.",
                                 QMessageBox::Critical, {"OK"}, "OK"}));
    EXPECT_TRUE(dialog.getAddress().isEmpty());
    EXPECT_TRUE(wallet->IsLocked());
}

TEST_F(EditAddressDialogTest, EditWithoutChangesCloses)
{
    const QString send = SendingEntry("shop");
    const QString recv = ReceivingEntry("savings");
    struct Case {
        EditAddressDialog::Mode mode;
        QString address;
        std::string label;
    };
    for (const Case& c : {Case{EditAddressDialog::EditSendingAddress, send, "shop"},
                          Case{EditAddressDialog::EditReceivingAddress, recv, "savings"}}) {
        EditAddressDialog dialog(c.mode);
        dialog.setModel(addresses);
        // loadRow fills both fields from the model, so setModel comes first. It takes a row
        // number, which lookupAddress finds; for an address not in the table that would be -1.
        dialog.loadRow(addresses->lookupAddress(c.address));
        EXPECT_EQ(Field(dialog, "addressEdit")->text(), c.address);
        EXPECT_EQ(Field(dialog, "labelEdit")->text().toStdString(), c.label);
        ModalResponder responder;
        responder.Window("EditAddressDialog", "OK");
        // The unchanged address is of course in the book already, but as this very entry, so OK
        // must not treat it as a duplicate.
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
        EXPECT_EQ(dialog.getAddress(), c.address);
        EXPECT_EQ(BookLabel(c.address), c.label);
    }
}

TEST_F(EditAddressDialogTest, EditLabels)
{
    const QString send = SendingEntry("shop");
    const QString recv = ReceivingEntry("savings");
    for (const QString& address : {send, recv}) {
        // The two entries have different addresses, so comparing with send is enough to pick the
        // matching mode.
        const bool fSend = address == send;
        EditAddressDialog dialog(fSend ? EditAddressDialog::EditSendingAddress
                                       : EditAddressDialog::EditReceivingAddress);
        dialog.setModel(addresses);
        dialog.loadRow(addresses->lookupAddress(address));
        ModalResponder responder;
        // The umlaut checks the encoding on the way from the field to the book: four characters
        // typed, stored as UTF-8 in five bytes, which the comparison below expects.
        responder.Window("EditAddressDialog", "OK", [&](QWidget* w) { Retype(w, "labelEdit", QString::fromUtf8("B\u00fcro")); });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
        EXPECT_EQ(BookLabel(address), "B\u00fcro");
    }
}

// A new address alone: the model moves the entry; a refused one is told and
// leaves the entry as it was, the dialog open.
TEST_F(EditAddressDialogTest, EditSendingAddressRefusedAddress)
{
    const QString shop = SendingEntry("shop");
    const QString other = SendingEntry("other");
    const QString moved = AddressOf(chain.NewKey());

    // One dialog goes through all three tries, so the last one also shows that it still works on
    // the "shop" row after two refusals.
    EditAddressDialog dialog(EditAddressDialog::EditSendingAddress);
    dialog.setModel(addresses);
    dialog.loadRow(addresses->lookupAddress(shop));
    ModalResponder responder;
    responder.Window("EditAddressDialog", "OK", [&](QWidget* w) { Retype(w, "addressEdit", other); })
        .Box("OK")
        .Window("EditAddressDialog", "OK", [&](QWidget* w) { Retype(w, "addressEdit", BadChecksum(moved)); })
        .Box("OK")
        .Window("EditAddressDialog", "OK", [&](QWidget* w) { Retype(w, "addressEdit", moved); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    const QList<ModalRecord>& r = responder.Records();
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(r[1], Warning("Edit sending address",
                            "The entered address \"" + other + "\" is already in the address book."));
    EXPECT_EQ(r[3], Warning("Edit sending address",
                            "The entered address \"" + BadChecksum(moved) + "\" is not a valid Zelvo address."));
    EXPECT_EQ(dialog.getAddress(), moved);
    EXPECT_EQ(BookLabel(moved), "shop");
    EXPECT_EQ(BookLabel(shop), "<none>");
    EXPECT_EQ(BookLabel(other), "other");
}

// Label and address together: a refused new address changes nothing, not
// even the label; a taken one carries the typed label.
TEST_F(EditAddressDialogTest, EditSendingAddressAndLabel)
{
    const QString shop = SendingEntry("shop");
    const QString other = SendingEntry("other");
    const QString cafe = SendingEntry("cafe");
    const QString moved = AddressOf(chain.NewKey());
    // Returns the action for a responder step. The address is captured by value because the step
    // runs later, inside exec(), when the call that received it has long returned. The label is
    // typed first, so it is already changed when the address is refused.
    const auto retypeBoth = [&](const QString& address) {
        return [&, address](QWidget* w) {
            Retype(w, "labelEdit", "bakery");
            Retype(w, "addressEdit", address);
        };
    };

    {
        EditAddressDialog dialog(EditAddressDialog::EditSendingAddress);
        dialog.setModel(addresses);
        dialog.loadRow(addresses->lookupAddress(shop));
        ModalResponder responder;
        // The book is checked while the dialog is still open, before Cancel is pressed. So it is
        // the refusal itself that leaves both labels alone, not the cancelling.
        responder.Window("EditAddressDialog", "OK", retypeBoth(other))
            .Box("OK")
            .Window("EditAddressDialog", "Cancel", [&](QWidget*) {
                EXPECT_EQ(BookLabel(shop), "shop");
                EXPECT_EQ(BookLabel(other), "other");
            });
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
        ASSERT_EQ(responder.Records().size(), 3u);
        EXPECT_EQ(responder.Records()[1], Warning("Edit sending address", "The entered address \"" + other +
                                                                              "\" is already in the address book."));
    }
    EXPECT_EQ(BookLabel(shop), "shop");

    // The counterpart with a free address, on another entry: "cafe" moves and becomes "bakery" in
    // one step, while "shop" must still be untouched.
    EditAddressDialog dialog(EditAddressDialog::EditSendingAddress);
    dialog.setModel(addresses);
    dialog.loadRow(addresses->lookupAddress(cafe));
    ModalResponder responder;
    responder.Window("EditAddressDialog", "OK", retypeBoth(moved));
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    EXPECT_EQ(dialog.getAddress(), moved);
    EXPECT_EQ(BookLabel(moved), "bakery");
    EXPECT_EQ(BookLabel(cafe), "<none>");
    EXPECT_EQ(BookLabel(shop), "shop");
    // The table is looked up only after queued events are delivered. Its old row must be gone and
    // a new one present, matching what the book says above.
    DeliverQueued();
    EXPECT_EQ(addresses->lookupAddress(cafe), -1);
    EXPECT_GE(addresses->lookupAddress(moved), 0);
}

TEST_F(EditAddressDialogTest, SetAddressPresets)
{
    const QString address = AddressOf(chain.NewKey());
    EditAddressDialog dialog(EditAddressDialog::NewSendingAddress);
    dialog.setModel(addresses);
    // The preset must reach both getAddress() and the visible field before the dialog runs. Only
    // the label is typed afterwards, so the entry is saved under an address nobody typed.
    dialog.setAddress(address);
    EXPECT_EQ(dialog.getAddress(), address);
    EXPECT_EQ(Field(dialog, "addressEdit")->text(), address);
    ModalResponder responder;
    responder.Window("EditAddressDialog", "OK", [&](QWidget* w) { Retype(w, "labelEdit", "new"); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    EXPECT_EQ(BookLabel(address), "new");
}

} // namespace
