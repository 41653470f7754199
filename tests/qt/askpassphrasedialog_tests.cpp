// Tests of the passphrase dialog on a real wallet, driven through its fields,
// keys and buttons: each mode's form and OK rule, the Caps Lock warning,
// encryption (its question, a mismatch, success with the quit request and the
// passphrase read back by the RPC server from python3), unlocking fully and
// for staking, changing the passphrase, decryption, and what the dialog
// leaves of a passphrase in memory.
#include "qt/askpassphrasedialog.h"

#include "qt/walletmodel.h"

#include "rpc/server.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/python.h"
#include "common/qt/german.h"
#include "common/qt/messages.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/walletmodels.h"
#include "common/rpcserver.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Registered during static initialisation, before any test runs. gtest owns the environment from
// then on, so the pointer is not deleted here.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// Outside ASCII and Latin-1, so that only UTF-8 carries it whole.
const QString PASSPHRASE = QString::fromUtf8("Zelv\u00f8-Pr\u00fcfung \u20ac5 \u043a\u043b\u044e\u0447");
const QString WRONG = "wrong horse";
const QString CAPS_WARNING = "Warning: The Caps Lock key is on!";
const QString INCORRECT = "The passphrase entered for the wallet decryption was incorrect.";

// The length is passed along, so the bytes are not cut at a NUL as they would be if read as a C
// string.
SecureString Utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return SecureString(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Field 1 takes the present passphrase, 2 the new one and 3 its repetition, so changing uses all
// three, encrypting 2 and 3, and unlocking 1. The result is null if the widget has no such child.
QLineEdit* Field(QWidget* w, int n)
{
    return w->findChild<QLineEdit*>(QString("passEdit%1").arg(n));
}

QPushButton* OkButton(QWidget* w)
{
    return w->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}

// The record expected of an error box with a single OK button.
ModalRecord Critical(const QString& title, const QString& text)
{
    return {"QMessageBox", title, text, QMessageBox::Critical, {"OK"}, "OK"};
}

// exec() blocks in its own event loop, so a test queues its answers in a ModalResponder before
// calling it. Each Window or Box step answers the next modal window in turn. Records() keeps the
// windows in the same order, so index 0 is the dialog itself and index 1 the first window after
// it.
class AskPassphraseDialogTest : public DesktopWalletTest
{
protected:
    void TearDown() override
    {
        // EncryptAndQuit points this global at the fixture's wallet. It is cleared before the base
        // class runs its teardown, so that it does not outlive the wallet.
        pwalletMain = nullptr;
        DesktopWalletTest::TearDown();
    }

    // A fill that types the texts into the first, second and third field
    // (empty texts are skipped).
    static ModalResponder::Fill Typing(const QString& t1, const QString& t2 = {}, const QString& t3 = {})
    {
        // Captures copies, because the fill runs later, inside exec(), when the parameters of
        // Typing are gone.
        return [=](QWidget* w) {
            if (!t1.isEmpty()) ModalResponder::Type(w, "passEdit1", t1);
            if (!t2.isEmpty()) ModalResponder::Type(w, "passEdit2", t2);
            if (!t3.isEmpty()) ModalResponder::Type(w, "passEdit3", t3);
        };
    }

    // A fill that checks what a failed attempt left: empty fields with no
    // undo history, OK disabled.
    static ModalResponder::Fill ExpectCleared(bool* pfChecked)
    {
        // Runs inside exec() and reports through the pointer, so the flag has to live until exec()
        // returns. Tests check the flag afterwards, since expectations in a fill that never ran
        // would go unnoticed.
        return [=](QWidget* w) {
            for (int n = 1; n <= 3; n++) {
                EXPECT_TRUE(Field(w, n)->text().isEmpty()) << n;
                // An empty field is not enough: undo could bring the passphrase back if the
                // history were kept. Fields hidden in the mode are checked as well.
                Field(w, n)->undo();
                EXPECT_TRUE(Field(w, n)->text().isEmpty()) << n;
            }
            EXPECT_FALSE(OkButton(w)->isEnabled());
            *pfChecked = true;
        };
    }

    static std::string Failures(const ModalResponder& r) { return r.Failures().join("\n").toStdString(); }

    // Asks the wallet directly, without the dialog or the model, and leaves it locked whatever the
    // answer.
    bool Unlocks(const QString& passphrase)
    {
        const bool fUnlocks = wallet->Unlock(Utf8(passphrase));
        wallet->Lock();
        return fUnlocks;
    }
};

TEST_F(AskPassphraseDialogTest, FormPerMode)
{
    const QString unlockText = "This operation needs your wallet passphrase to unlock the wallet.";
    // The expected form of one mode; the fields not listed in shown must be hidden together with
    // their labels.
    struct Case {
        AskPassphraseDialog::Mode mode;
        QString title;
        QString warning;
        std::vector<int> shown;  // the fields shown, with their labels
        bool fCheckBoxShown;
    };
    const Case cases[] = {
        {AskPassphraseDialog::Encrypt, "Encrypt wallet",
         "Enter the new passphrase to the wallet.<br/>Please use a passphrase of <b>ten or more random "
         "characters</b>, or <b>eight or more words</b>.",
         {2, 3}, false},
        {AskPassphraseDialog::UnlockStaking, "Unlock wallet", unlockText, {1}, true},
        {AskPassphraseDialog::Unlock, "Unlock wallet", unlockText, {1}, false},
        {AskPassphraseDialog::ChangePass, "Change passphrase", "Enter the old and new passphrase to the wallet.",
         {1, 2, 3}, false},
        {AskPassphraseDialog::Decrypt, "Decrypt wallet",
         "This operation needs your wallet passphrase to decrypt the wallet.", {1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        AskPassphraseDialog dialog(c.mode);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        auto* warning = dialog.findChild<QLabel*>("warningLabel");
        EXPECT_EQ(warning->text(), c.warning);
        EXPECT_EQ(warning->textFormat(), Qt::RichText);
        EXPECT_TRUE(warning->wordWrap());
        for (int n = 1; n <= 3; n++) {
            const bool fShown = std::count(c.shown.begin(), c.shown.end(), n) != 0;
            // The dialog is never shown here, so isVisible() would be false for each field.
            // isVisibleTo asks whether the field would appear if the dialog did.
            EXPECT_EQ(Field(&dialog, n)->isVisibleTo(&dialog), fShown) << n;
            EXPECT_EQ(dialog.findChild<QLabel*>(QString("passLabel%1").arg(n))->isVisibleTo(&dialog), fShown) << n;
            EXPECT_EQ(Field(&dialog, n)->echoMode(), QLineEdit::Password);
            EXPECT_EQ(Field(&dialog, n)->maxLength(), 1024);
        }
        auto* staking = dialog.findChild<QCheckBox*>("stakingCheckBox");
        EXPECT_EQ(staking->isVisibleTo(&dialog), c.fCheckBoxShown);
        EXPECT_EQ(staking->isChecked(), c.fCheckBoxShown);
        EXPECT_EQ(staking->text(), "For staking only");
        EXPECT_EQ(dialog.findChild<QLabel*>("capsLabel")->text(), "");
        EXPECT_EQ(dialog.minimumWidth(), 550);

        // OK waits for every field the mode reads, in any order.
        EXPECT_FALSE(OkButton(&dialog)->isEnabled());
        // Types into the shown fields from last to first. For ChangePass, with fields 1, 2 and 3,
        // the order is 3, 2, 1, and OK has to stay disabled before each of the three.
        for (size_t i = 0; i < c.shown.size(); i++) {
            EXPECT_FALSE(OkButton(&dialog)->isEnabled()) << i;
            QTest::keyClicks(Field(&dialog, c.shown[c.shown.size() - 1 - i]), "x");
        }
        EXPECT_TRUE(OkButton(&dialog)->isEnabled());
        // One emptied field is enough to disable OK again, even if others still hold text.
        Field(&dialog, c.shown.front())->clear();
        EXPECT_FALSE(OkButton(&dialog)->isEnabled());
    }

    // The hidden box of Unlock holds the flag as it stands.
    fWalletUnlockStakingOnly = true;
    // Built after the flag is set, since the box takes its state when the dialog is made.
    AskPassphraseDialog unlock(AskPassphraseDialog::Unlock);
    EXPECT_TRUE(unlock.findChild<QCheckBox*>("stakingCheckBox")->isChecked());
}

TEST_F(AskPassphraseDialogTest, GermanTexts)
{
    // Has to exist before the dialog, whose texts are set when it is built.
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    {
        AskPassphraseDialog dialog(AskPassphraseDialog::UnlockStaking);
        EXPECT_EQ(dialog.windowTitle(), "Wallet entsperren");
        EXPECT_EQ(dialog.findChild<QLabel*>("passLabel1")->text(), "Passphrase eingeben");
        EXPECT_EQ(dialog.findChild<QCheckBox*>("stakingCheckBox")->text(), "Nur zum Staking");
    }
}

TEST_F(AskPassphraseDialogTest, AtMost1024Characters)
{
    AskPassphraseDialog dialog(AskPassphraseDialog::ChangePass);
    for (int n = 1; n <= 3; n++) {
        // insert() respects the field's maximum length as typing does: of 1100 characters the last
        // 76 are dropped.
        Field(&dialog, n)->insert(QString(1100, 'a'));
        EXPECT_EQ(Field(&dialog, n)->text().size(), 1024) << n;
    }
}

// The state is judged from the letters typed: lower case with Shift or upper case without it means
// that Caps Lock is on, the other two combinations that it is off. One label serves all three
// fields.
TEST_F(AskPassphraseDialogTest, CapsLockWarning)
{
    AskPassphraseDialog dialog(AskPassphraseDialog::ChangePass);
    auto* caps = dialog.findChild<QLabel*>("capsLabel");
    QLineEdit* edit = Field(&dialog, 2);
    // What the keyboard sends with Caps Lock on: Shift gives lower case.
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_A, QString("a"), Qt::ShiftModifier);
    EXPECT_EQ(caps->text(), CAPS_WARNING);
    // A digit has no case and tells nothing, so the warning stays as it was.
    QTest::keyClick(edit, '7');
    EXPECT_EQ(caps->text(), CAPS_WARNING);
    // Lower case without Shift: Caps Lock is off and the warning goes.
    QTest::keyClick(edit, 'b');
    EXPECT_EQ(caps->text(), "");
    // Upper case without Shift, and in another field than before.
    QTest::sendKeyEvent(QTest::Click, Field(&dialog, 3), Qt::Key_C, QString("C"), Qt::NoModifier);
    EXPECT_EQ(caps->text(), CAPS_WARNING);
    // Upper case with Shift is ordinary typing, so the warning goes again.
    QTest::sendKeyEvent(QTest::Click, Field(&dialog, 1), Qt::Key_D, QString("D"), Qt::ShiftModifier);
    EXPECT_EQ(caps->text(), "");
    // Watching the keys does not swallow them: the three typed into this field have arrived, in
    // order.
    EXPECT_EQ(edit->text(), "a7b");

    // The key itself, pressed in a field (which leaves it to the dialog):
    // each press turns the warning over.
    QTest::keyClick(edit, Qt::Key_CapsLock);
    EXPECT_EQ(caps->text(), CAPS_WARNING);
    QTest::keyClick(edit, Qt::Key_CapsLock);
    EXPECT_EQ(caps->text(), "");
    // Sent to the dialog instead of a field, the key has the same effect. The label was empty, so
    // this press brings the warning.
    QTest::keyClick(&dialog, Qt::Key_CapsLock);
    EXPECT_EQ(caps->text(), CAPS_WARNING);
}

TEST_F(AskPassphraseDialogTest, NoModelDoesNothing)
{
    AskPassphraseDialog dialog(AskPassphraseDialog::Unlock);
    ModalResponder responder;
    // OK without a model neither closes the dialog nor clears the field, so a second step finds
    // the same window with "x" still in it and cancels it.
    responder.Window("AskPassphraseDialog", "OK", Typing("x"))
        .Window("AskPassphraseDialog", "Cancel", [](QWidget* w) { EXPECT_EQ(Field(w, 1)->text(), "x"); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(responder.Done()) << Failures(responder);
}

TEST_F(AskPassphraseDialogTest, EncryptCancelledInTheQuestion)
{
    AskPassphraseDialog dialog(AskPassphraseDialog::Encrypt);
    dialog.setModel(model.get());
    ModalResponder responder;
    // There is no third step: cancelling the question also closes the dialog, with Rejected.
    responder.Window("AskPassphraseDialog", "OK", Typing({}, PASSPHRASE, PASSPHRASE)).Box("Cancel");
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    ASSERT_TRUE(responder.Done()) << Failures(responder);
    EXPECT_EQ(responder.Records()[1],
              (ModalRecord{"QMessageBox", "Confirm wallet encryption",
                           "Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF "
                           "YOUR COINS</b>!<br><br>Are you sure you wish to encrypt your wallet?",
                           QMessageBox::Question, {"Cancel", "Yes"}, "Cancel"}));
    EXPECT_FALSE(wallet->IsCrypted());
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unencrypted);
}

// The repetition is compared after the question is answered, so the sequence is dialog, question,
// error box, and then the dialog again, still open with its fields cleared.
TEST_F(AskPassphraseDialogTest, EncryptMismatch)
{
    AskPassphraseDialog dialog(AskPassphraseDialog::Encrypt);
    dialog.setModel(model.get());
    bool fChecked = false;
    ModalResponder responder;
    responder.Window("AskPassphraseDialog", "OK", Typing({}, PASSPHRASE, PASSPHRASE + "x"))
        .Box("Yes")
        .Box("OK")
        .Window("AskPassphraseDialog", "Cancel", ExpectCleared(&fChecked));
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    ASSERT_TRUE(responder.Done()) << Failures(responder);
    EXPECT_TRUE(fChecked);
    // Index 0 is the dialog and 1 the question, so the error box is at 2.
    EXPECT_EQ(responder.Records()[2], Critical("Wallet encryption failed", "The supplied passphrases do not match."));
    EXPECT_FALSE(wallet->IsCrypted());
}

// Success: the box, then the application is asked to quit (its event loop
// ends); the wallet opens with the passphrase's UTF-8 bytes, also for the
// RPC server, to which python3 sends the passphrase as UTF-8 JSON.
TEST_F(AskPassphraseDialogTest, EncryptAndQuit)
{
    AskPassphraseDialog dialog(AskPassphraseDialog::Encrypt);
    dialog.setModel(model.get());
    ModalResponder responder;
    responder.Window("AskPassphraseDialog", "OK", Typing({}, PASSPHRASE, PASSPHRASE)).Box("Yes").Box("OK");
    QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
    int nResult = -1;
    // The dialog is started from a timer so that it runs inside QApplication::exec(). A quit
    // request has an effect just while the application's loop is running.
    QTimer::singleShot(0, &dialog, [&] { nResult = dialog.exec(); });
    // After two minutes the loop would end with code 99, and the comparison with 0 below would
    // fail instead of the test hanging.
    QTimer::singleShot(120'000, qApp, [] { QCoreApplication::exit(99); });  // a watchdog, never reached
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(aboutToQuit.count(), 1);
    EXPECT_EQ(nResult, QDialog::Accepted);
    ASSERT_TRUE(responder.Done()) << Failures(responder);
    ASSERT_EQ(responder.Records().size(), 3);
    EXPECT_EQ(responder.Records()[2],
              (ModalRecord{"QMessageBox", "Wallet encrypted",
                           "<qt>Zelvo will close now to finish the encryption process. Remember that encrypting "
                           "your wallet cannot fully protect your coins from being stolen by malware infecting your "
                           "computer.<br><br><b>IMPORTANT: Any previous backups you have made of your wallet file "
                           "should be replaced with the newly generated, encrypted wallet file. For security "
                           "reasons, previous backups of the unencrypted wallet file will become useless as soon "
                           "as you start using the new, encrypted wallet.</b></qt>",
                           QMessageBox::Warning, {"OK"}, "OK"}));

    ASSERT_TRUE(wallet->IsCrypted());
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_FALSE(Unlocks(WRONG));
    // toLatin1 cannot hold the euro sign or the Cyrillic letters and puts substitutes in their
    // place. These bytes must not open the wallet, or the dialog would have lost characters on the
    // way.
    const QByteArray latin1 = PASSPHRASE.toLatin1();
    EXPECT_FALSE(wallet->Unlock(SecureString(latin1.constData(), static_cast<size_t>(latin1.size()))));

    // Set before the server starts, so that its calls act on this test's wallet; TearDown clears
    // it.
    pwalletMain = wallet.get();
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    const std::string strProgram = R"(
import base64, json, sys, urllib.request
port, user, password, phrase = json.loads(sys.stdin.read())
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
for p in (phrase + "x", phrase):
    body = json.dumps({"method": "walletpassphrase", "params": [p, 60], "id": 1}, ensure_ascii=False)
    request = urllib.request.Request("http://127.0.0.1:%d/" % port, data=body.encode("utf-8"), headers={
        "Authorization": "Basic " + base64.b64encode((user + ":" + password).encode()).decode()})
    try:
        reply = opener.open(request, timeout=60).read()
    except urllib.error.HTTPError as e:
        reply = e.read()
    print(json.dumps(json.loads(reply)["error"]))
)";
    // The port is filled in first and the three texts in a single call, so a percent sign in one
    // of them is not taken for a placeholder. The passphrase contains no quote or backslash and
    // needs no JSON escaping.
    const QString strInput = QString("[%1, \"%2\", \"%3\", \"%4\"]")
                                 .arg(server.Port())
                                 .arg(QString::fromStdString(server.User()), QString::fromStdString(server.Password()),
                                      PASSPHRASE);
    const std::string strOut = RunPython(strProgram, strInput.toStdString());
    // One line for each request: the error for the wrong passphrase, then null for the right one.
    EXPECT_EQ(strOut, "{\"code\": -14, \"message\": \"Error: The wallet passphrase entered was incorrect.\"}\nnull\n");
    // The successful call has unlocked the wallet, and fully, as the staking flag is off.
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_FALSE(fWalletUnlockStakingOnly);
}

TEST_F(AskPassphraseDialogTest, UnlockWrongThenRight)
{
    Encrypt(Utf8(PASSPHRASE));
    fWalletUnlockStakingOnly = true;  // as a staking unlock left it
    AskPassphraseDialog dialog(AskPassphraseDialog::Unlock);
    dialog.setModel(model.get());
    bool fChecked = false;
    ModalResponder responder;
    // One exec() covers both attempts: the failure box returns to the same dialog, whose second
    // fill first checks that it was cleared and then types the right passphrase.
    responder.Window("AskPassphraseDialog", "OK", Typing(WRONG))
        .Box("OK")
        .Window("AskPassphraseDialog", "OK",
                [&](QWidget* w) {
                    ExpectCleared(&fChecked)(w);
                    Typing(PASSPHRASE)(w);
                });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(responder.Done()) << Failures(responder);
    EXPECT_TRUE(fChecked);
    EXPECT_EQ(responder.Records()[1], Critical("Wallet unlock failed", INCORRECT));
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(fWalletUnlockStakingOnly);  // Unlock leaves the flag as it was
}

TEST_F(AskPassphraseDialogTest, UnlockStaking)
{
    Encrypt(Utf8(PASSPHRASE));
    for (const bool fStaking : {true, false}) {
        // Starts from the opposite of the expected value, so the flag can be right at the end just
        // because the dialog set it from the box.
        fWalletUnlockStakingOnly = !fStaking;
        AskPassphraseDialog dialog(AskPassphraseDialog::UnlockStaking);
        dialog.setModel(model.get());
        ModalResponder responder;
        responder.Window("AskPassphraseDialog", "OK", [&](QWidget* w) {
            auto* box = w->findChild<QCheckBox*>("stakingCheckBox");
            // isVisible() can be used here, since the fill runs while the dialog is on the screen.
            EXPECT_TRUE(box->isVisible());
            // Checked in both rounds, whatever the flag was before; the second round clicks it
            // off.
            EXPECT_TRUE(box->isChecked());
            if (!fStaking) QTest::mouseClick(box, Qt::LeftButton);
            Typing(PASSPHRASE)(w);
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        ASSERT_TRUE(responder.Done()) << Failures(responder);
        EXPECT_FALSE(wallet->IsLocked());
        EXPECT_EQ(fWalletUnlockStakingOnly, fStaking);
        // Locks again, so that the next round also starts with a locked wallet.
        ASSERT_TRUE(model->setWalletLocked(true));
    }
}

// Each failed attempt has a single mistake: first a wrong old passphrase with matching new ones,
// then the right old one with new ones that differ. The third attempt succeeds in the same dialog.
TEST_F(AskPassphraseDialogTest, ChangePassphrase)
{
    Encrypt(Utf8(PASSPHRASE));
    const QString newPassphrase = QString::fromUtf8("neu \u00e4\u00f6\u00fc");
    AskPassphraseDialog dialog(AskPassphraseDialog::ChangePass);
    dialog.setModel(model.get());
    bool fChecked = false;
    ModalResponder responder;
    responder.Window("AskPassphraseDialog", "OK", Typing(WRONG, newPassphrase, newPassphrase))
        .Box("OK")
        .Window("AskPassphraseDialog", "OK", Typing(PASSPHRASE, newPassphrase, newPassphrase + "x"))
        .Box("OK")
        .Window("AskPassphraseDialog", "OK",
                [&](QWidget* w) {
                    ExpectCleared(&fChecked)(w);
                    Typing(PASSPHRASE, newPassphrase, newPassphrase)(w);
                })
        .Box("OK");
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    ASSERT_TRUE(responder.Done()) << Failures(responder);
    EXPECT_TRUE(fChecked);
    const QList<ModalRecord>& r = responder.Records();
    // Three dialogs at 0, 2 and 4, each followed by its box at 1, 3 and 5.
    ASSERT_EQ(r.size(), 6);
    EXPECT_EQ(r[1], Critical("Wallet encryption failed", INCORRECT));
    EXPECT_EQ(r[3], Critical("Wallet encryption failed", "The supplied passphrases do not match."));
    EXPECT_EQ(r[5], (ModalRecord{"QMessageBox", "Wallet encrypted", "Wallet passphrase was successfully changed.",
                                 QMessageBox::Information, {"OK"}, "OK"}));
    // Changing the passphrase leaves the wallet locked, and from then on the new passphrase alone
    // opens it.
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_FALSE(Unlocks(PASSPHRASE));
    EXPECT_TRUE(Unlocks(newPassphrase));
}

// The passphrase typed is the right one, and the mode still ends in its failure box. The dialog
// stays open until it is cancelled, and the wallet remains encrypted and locked.
TEST_F(AskPassphraseDialogTest, DecryptIsRefused)
{
    Encrypt(Utf8(PASSPHRASE));
    AskPassphraseDialog dialog(AskPassphraseDialog::Decrypt);
    dialog.setModel(model.get());
    ModalResponder responder;
    responder.Window("AskPassphraseDialog", "OK", Typing(PASSPHRASE)).Box("OK").Window("AskPassphraseDialog", "Cancel");
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    ASSERT_TRUE(responder.Done()) << Failures(responder);
    EXPECT_EQ(responder.Records()[1], Critical("Wallet decryption failed", INCORRECT));
    EXPECT_TRUE(wallet->IsCrypted());
    EXPECT_TRUE(wallet->IsLocked());
}

// A passphrase holding U+0000 (pasted) gets each mode's failure box; nothing
// is asked and the wallet stays as it was.
TEST_F(AskPassphraseDialogTest, NulCharacterRefused)
{
    // Joined from parts, because a QString built from a char literal would end at the NUL.
    const QString withNul = QString("ab") + QChar(u'\0') + "cd";
    const QString nulText = "The passphrase must not contain a NUL character.";
    struct Case {
        AskPassphraseDialog::Mode mode;
        bool fEncrypted;
        const char* title;
    };
    // Encrypt comes first because it needs a wallet that is not yet encrypted; the three later
    // modes need one that is.
    for (const Case& c : {Case{AskPassphraseDialog::Encrypt, false, "Wallet encryption failed"},
                          Case{AskPassphraseDialog::Unlock, true, "Wallet unlock failed"},
                          Case{AskPassphraseDialog::ChangePass, true, "Wallet encryption failed"},
                          Case{AskPassphraseDialog::Decrypt, true, "Wallet decryption failed"}}) {
        SCOPED_TRACE(c.title);
        // Encrypted once, before the second case, with "ab", the part in front of the NUL. A
        // passphrase cut there would be accepted by Unlock, so the refusal shows that the whole
        // text was looked at.
        if (c.fEncrypted && !wallet->IsCrypted()) Encrypt(Utf8("ab"));
        AskPassphraseDialog dialog(c.mode);
        dialog.setModel(model.get());
        ModalResponder responder;
        responder
            .Window("AskPassphraseDialog", "OK",
                    [&](QWidget* w) {
                        QApplication::clipboard()->setText(withNul);
                        for (int n = 1; n <= 3; n++) {
                            if (!Field(w, n)->isVisible()) continue;
                            QTest::keyClick(Field(w, n), Qt::Key_V, Qt::ControlModifier);
                            // The field itself accepts the NUL, so the refusal comes from the
                            // dialog after OK.
                            EXPECT_EQ(Field(w, n)->text(), withNul);
                        }
                    })
            .Box("OK")
            .Window("AskPassphraseDialog", "Cancel");
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        ASSERT_TRUE(responder.Done()) << Failures(responder);
        // The box directly follows the dialog, so in Encrypt mode the refusal comes before the
        // question.
        EXPECT_EQ(responder.Records()[1], Critical(c.title, nulText));
        EXPECT_EQ(wallet->IsCrypted(), c.fEncrypted);
        if (c.fEncrypted) {
            EXPECT_TRUE(wallet->IsLocked());
            // Unlocks locks the wallet again, which the next case relies on.
            EXPECT_TRUE(Unlocks("ab"));  // not cut short to the part before the NUL
        }
    }
}

// What taking a field's text leaves: an empty field without undo history,
// the taken string the only holder of its buffer, which is zeroed in place
// after its UTF-8 bytes went straight into the secure string.
TEST(AskPassphraseDialogMemory, TakenTextIsWipedInPlace)
{
    QLineEdit edit;
    QTest::keyClicks(&edit, "secret");
    ModalResponder::Type(&edit, QString::fromUtf8("\u00e4\u20ac"));
    // Without an undo history to begin with, the checks after takeText would hold for no reason.
    ASSERT_TRUE(edit.isUndoAvailable());

    QString text = AskPassphraseDialog::takeText(&edit);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_FALSE(edit.isUndoAvailable());
    edit.undo();
    EXPECT_TRUE(edit.text().isEmpty());
    // QString shares its buffer between copies. If another holder remained, wiping would work on a
    // fresh copy and leave the characters in the old buffer.
    EXPECT_TRUE(text.isDetached());
    ASSERT_EQ(text, QString::fromUtf8("secret\u00e4\u20ac"));

    // constData() does not detach, so this is the buffer the text really uses. The pointer is good
    // as long as the string keeps that buffer, which the comparison after the move checks before
    // it is read.
    const QChar* buffer = text.constData();
    const qsizetype nSize = text.size();
    SecureString pass;
    EXPECT_TRUE(AskPassphraseDialog::moveToSecureString(text, pass));
    // 6 ASCII bytes, 2 for the a with diaeresis and 3 for the euro sign: 11 bytes from 8
    // characters.
    EXPECT_EQ(pass, SecureString("secret\xc3\xa4\xe2\x82\xac"));
    // With this much room reserved, a passphrase of up to 1024 bytes fits without the string
    // moving to a new buffer.
    EXPECT_GE(pass.capacity(), 1024u);
    ASSERT_EQ(text.constData(), buffer);
    // The size stays at 8, so the check below covers each character that was there.
    ASSERT_EQ(text.size(), nSize);
    EXPECT_TRUE(std::all_of(buffer, buffer + nSize, [](QChar c) { return c.unicode() == 0; }));

    // With a NUL: nothing is passed on, and the text is wiped all the same.
    QString withNul = QString("ab") + QChar(u'\0') + "cd";
    // Gives the string a buffer of its own before the pointer is taken; a detach later on would
    // move the text elsewhere.
    withNul.detach();
    const QChar* bufferNul = withNul.constData();
    EXPECT_FALSE(AskPassphraseDialog::moveToSecureString(withNul, pass));
    // pass still held the passphrase from above, so a refusal also empties the target.
    EXPECT_TRUE(pass.empty());
    EXPECT_EQ(withNul.constData(), bufferNul);
    // The length is 2 + 1 + 2 = 5, so the characters behind the NUL are checked too.
    EXPECT_TRUE(std::all_of(bufferNul, bufferNul + 5, [](QChar c) { return c.unicode() == 0; }));
}

// A user's lock ends the staking-only state, so the next send's unlock locks
// again when the send is done; the lock that a send's unlock does itself
// keeps the state, so the wallet returns to staking afterwards. The unlock is
// the real dialog, answered as the user would.
TEST_F(AskPassphraseDialogTest, StakingOnlyAcrossSends)
{
    Encrypt(Utf8(PASSPHRASE));
    UnlockThroughDialog();
    // A send as the wallet sees it: unlock on request, do the work, and end the context. The
    // dialog's answer is queued first, because requestUnlock blocks until the dialog is closed.
    auto send = [&] {
        ModalResponder responder;
        responder.Window("AskPassphraseDialog", "OK", Typing(PASSPHRASE));
        {
            // The inner braces end the context, and with it the temporary unlock, before the
            // lambda returns. The checks after each send therefore see the state it left behind.
            const WalletModel::UnlockContext ctx(model->requestUnlock());
            EXPECT_TRUE(ctx.isValid());
            EXPECT_FALSE(wallet->IsLocked());
        }
        EXPECT_TRUE(responder.Done()) << Failures(responder);
    };

    // Unlocked for staking: the send asks, and the wallet stays unlocked for
    // staking afterwards.
    ASSERT_TRUE(model->setWalletLocked(false, Utf8(PASSPHRASE)));
    // Set by hand after a plain unlock, which gives the state that an unlock for staking leaves.
    fWalletUnlockStakingOnly = true;
    send();
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(fWalletUnlockStakingOnly);

    // The user locks: the next send leaves the wallet locked.
    ASSERT_TRUE(model->setWalletLocked(true));
    // A lock through the model clears the flag. That is why the next send has no staking state to
    // return to and locks the wallet when it is done.
    EXPECT_FALSE(fWalletUnlockStakingOnly);
    send();
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_FALSE(fWalletUnlockStakingOnly);
}

} // namespace
