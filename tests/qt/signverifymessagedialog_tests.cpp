// Tests of the sign and verify message dialog on a real wallet, driven through
// its fields and buttons: signatures checked by openssl over a digest python3
// computes and by the RPC command verifymessage, each failure's status and
// marked field, the unlock a signature needs, the address book pickers, and
// the status that a click clears.
#include "qt/signverifymessagedialog.h"

#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/askpassphrasedialog.h"
#include "qt/walletmodel.h"

#include "rpc/dispatch.h"
#include "script/script.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/python.h"
#include "common/qt/german.h"
#include "common/qt/messages.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/walletmodels.h"
#include "common/rpc.h"
#include "common/tempdatadir.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

const QString RED = "QLabel { color: red; }";
const QString GREEN = "QLabel { color: green; }";
const QString INVALID = "background:#FF8080";

// Written from the message format alone: the digest (double SHA-256 of the
// magic text and the message, each after its CompactSize length), then R and
// S of the compact signature as DER and the public key as SubjectPublicKeyInfo,
// checked by "openssl pkeyutl -verify". Input: the message in hex after "x",
// the signature in Base64, the public key in hex, a work folder. Output: the
// digest in hex and openssl's verdict.
const char* const OPENSSL_CHECK = R"(
import base64, hashlib, subprocess, sys
msg_hex, sig_b64, pub_hex, work = sys.stdin.read().split()
msg = bytes.fromhex(msg_hex[1:])

def compact_size(n):
    if n < 0xfd:
        return bytes([n])
    if n <= 0xffff:
        return b'\xfd' + n.to_bytes(2, 'little')
    return b'\xfe' + n.to_bytes(4, 'little')

magic = b'Zelvo Signed Message:\n'
data = compact_size(len(magic)) + magic + compact_size(len(msg)) + msg
digest = hashlib.sha256(hashlib.sha256(data).digest()).digest()

sig = base64.b64decode(sig_b64, validate=True)
assert len(sig) == 65, len(sig)

def der_int(b):
    b = b.lstrip(b'\0') or b'\0'
    if b[0] & 0x80:
        b = b'\0' + b
    return b'\x02' + bytes([len(b)]) + b

body = der_int(sig[1:33]) + der_int(sig[33:65])
pub = bytes.fromhex(pub_hex)
prefix = {33: '3036301006072a8648ce3d020106052b8104000a032200',
          65: '3056301006072a8648ce3d020106052b8104000a034200'}[len(pub)]
files = {'digest.bin': digest, 'sig.der': b'\x30' + bytes([len(body)]) + body,
         'pub.der': bytes.fromhex(prefix) + pub}
for name, content in files.items():
    with open(work + '/' + name, 'wb') as f:
        f.write(content)
r = subprocess.run(['openssl', 'pkeyutl', '-verify', '-pubin', '-keyform', 'DER', '-inkey', work + '/pub.der',
                    '-in', work + '/digest.bin', '-sigfile', work + '/sig.der'], capture_output=True, text=True)
print(digest.hex(), 'verified' if r.returncode == 0 else 'refused: ' + r.stdout.strip())
)";

class SignVerifyMessageDialogTest : public DesktopWalletTest
{
protected:
    std::unique_ptr<SignVerifyMessageDialog> dialog;

    void SetUp() override
    {
        DesktopWalletTest::SetUp();
        pwalletMain = wallet.get();
        dialog = std::make_unique<SignVerifyMessageDialog>();
        dialog->setModel(model.get());
    }

    void TearDown() override
    {
        dialog.reset();
        pwalletMain = nullptr;
        DesktopWalletTest::TearDown();
    }

    template <typename T>
    T* Get(const char* name) const
    {
        T* w = dialog->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    QLineEdit* Edit(const char* name) const { return Get<QLineEdit>(name); }
    QPlainTextEdit* Text(const char* name) const { return Get<QPlainTextEdit>(name); }
    QLabel* Status(const char* name) const { return Get<QLabel>(name); }
    void Click(const char* button) { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }

    // Signs message with the address through the sign tab; the signature
    // (empty on a failure).
    QString Sign(const QString& address, const QString& message)
    {
        dialog->showTab_SM(false);
        Edit("addressIn_SM")->setText(address);
        Text("messageIn_SM")->setPlainText(message);
        Click("signMessageButton_SM");
        return Edit("signatureOut_SM")->text();
    }
    // Verifies through the verify tab; the status text.
    QString Verify(const QString& address, const QString& message, const QString& signature)
    {
        dialog->showTab_VM(false);
        Edit("addressIn_VM")->setText(address);
        Text("messageIn_VM")->setPlainText(message);
        Edit("signatureIn_VM")->setText(signature);
        Click("verifyMessageButton_VM");
        return Status("statusLabel_VM")->text();
    }

    // python3's digest and openssl's verdict for the signature of the message
    // bytes under the key.
    static std::string OpensslVerdict(const std::string& message, const QString& signature, const CKey& key)
    {
        TempDir work("signverify-openssl");
        const CPubKey pub = key.GetPubKey();
        QByteArray pubBytes(reinterpret_cast<const char*>(pub.begin()), pub.size());
        const std::string input = "x" + QByteArray::fromStdString(message).toHex().toStdString() + " " +
                                  signature.toStdString() + " " + pubBytes.toHex().toStdString() + " " +
                                  work.Path().string();
        return RunPython(OPENSSL_CHECK, input);
    }
    static bool RPCVerifies(const QString& address, const QString& signature, const std::string& message)
    {
        const Value v = CallRPC("verifymessage", {address.toStdString(), signature.toStdString(), message});
        return v.Type() == ValueType::Bool && v.GetBool();
    }
    QString ScriptAddress() const
    {
        CScript script;
        script << OP_1;
        return QString::fromStdString(CVexalonAddress(CScriptID(script)).ToString());
    }
};

TEST_F(SignVerifyMessageDialogTest, Form)
{
    EXPECT_EQ(dialog->windowTitle(), "Signatures - Sign / Verify a Message");
    EXPECT_EQ(dialog->size(), QSize(700, 380));
    EXPECT_TRUE(dialog->isModal());
    auto* tabs = Get<QTabWidget>("tabWidget");
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->tabText(0), "&Sign Message");
    EXPECT_EQ(tabs->tabText(1), "&Verify Message");
    for (const char* name : {"addressIn_SM", "addressIn_VM"}) {
        EXPECT_EQ(Edit(name)->placeholderText(), "Enter a Zelvo address (e.g. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)");
        EXPECT_EQ(Edit(name)->font().family(), "Monospace");
        EXPECT_TRUE(Edit(name)->validator()) << name;
    }
    EXPECT_EQ(Edit("signatureOut_SM")->placeholderText(), "Click \"Sign Message\" to generate signature");
    EXPECT_EQ(Edit("signatureIn_VM")->placeholderText(), "Enter Zelvo signature");
    EXPECT_EQ(Edit("signatureOut_SM")->font().family(), "Monospace");
    EXPECT_EQ(Edit("signatureIn_VM")->font().family(), "Monospace");
    EXPECT_TRUE(Edit("signatureOut_SM")->isReadOnly());
    EXPECT_EQ(Get<QPushButton>("addressBookButton_SM")->shortcut(), QKeySequence("Alt+A"));
    EXPECT_EQ(Get<QPushButton>("pasteButton_SM")->shortcut(), QKeySequence("Alt+P"));
    EXPECT_EQ(Get<QPushButton>("signMessageButton_SM")->toolTip(), "Sign the message to prove you own this Zelvo address");
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();

    // A 35-character address typed or set is kept whole.
    const QString script = ScriptAddress();
    dialog->setAddress_SM(script);
    EXPECT_EQ(Edit("addressIn_SM")->text(), script);
    EXPECT_EQ(tabs->currentIndex(), 1);
    dialog->showTab_SM(false);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(dialog->isVisible());
}

// The texts joined from pieces are joined after translation.
TEST_F(SignVerifyMessageDialogTest, GermanTexts)
{
    const GermanTexts german;
    ASSERT_TRUE(german.Loaded());
    {
        SignVerifyMessageDialog german;
        german.setModel(model.get());
        EXPECT_EQ(german.windowTitle(), "Signaturen - Nachricht signieren / prüfen");
        german.findChild<QLineEdit*>("addressIn_SM")->setText("zz");
        QTest::mouseClick(german.findChild<QPushButton*>("signMessageButton_SM"), Qt::LeftButton);
        EXPECT_EQ(german.findChild<QLabel*>("statusLabel_SM")->text(),
                  "Die eingegebene Adresse ist ungültig. Bitte überprüfen Sie die Adresse und versuchen Sie es erneut.");
        EXPECT_EQ(german.findChild<QLineEdit*>("signatureIn_VM")->placeholderText(), "Zelvo-Signatur eingeben");
    }
}

// A wallet address signs to 88 Base64 characters; openssl accepts R and S
// under the address's key over the digest python3 computes, the RPC command
// agrees, and so does the verify tab. The message is the editor's plain text
// as UTF-8: a no-break space is signed as a blank. An empty message signs too.
TEST_F(SignVerifyMessageDialogTest, SignAndVerify)
{
    const QString address = AddressOf(keyFunded);
    struct Case {
        QString typed;
        std::string signedBytes;
    };
    for (const Case& c : {Case{QString::fromUtf8("Zelvo pr\u00fcft\u00a0\u2713\nzweite Zeile"),
                               "Zelvo pr\u00fcft \u2713\nzweite Zeile"},
                          Case{"", ""}}) {
        SCOPED_TRACE(c.signedBytes);
        const QString signature = Sign(address, c.typed);
        EXPECT_EQ(Status("statusLabel_SM")->text(), "<nobr>Message signed.</nobr>");
        EXPECT_EQ(Status("statusLabel_SM")->styleSheet(), GREEN);
        ASSERT_EQ(signature.size(), 88);

        const std::string verdict = OpensslVerdict(c.signedBytes, signature, keyFunded);
        EXPECT_EQ(verdict.substr(65), "verified\n") << verdict;
        EXPECT_NE(OpensslVerdict(c.signedBytes + "x", signature, keyFunded).substr(65), "verified\n");
        EXPECT_TRUE(RPCVerifies(address, signature, c.signedBytes));

        EXPECT_EQ(Verify(address, c.typed, signature), "<nobr>Message verified.</nobr>");
        EXPECT_EQ(Status("statusLabel_VM")->styleSheet(), GREEN);
        EXPECT_EQ(Verify(address, QString::fromStdString(c.signedBytes), signature), "<nobr>Message verified.</nobr>");
    }

    // The signature RPC makes verifies here too.
    const Value rpcSig = CallRPC("signmessage", {address.toStdString(), std::string("from the RPC")});
    EXPECT_EQ(Verify(address, "from the RPC", QString::fromStdString(rpcSig.GetStr())),
              "<nobr>Message verified.</nobr>");

    // Copy puts the signature on the clipboard.
    const QString signature = Sign(address, "copy me");
    Click("copySignatureButton_SM");
    EXPECT_EQ(QApplication::clipboard()->text(), signature);
}

// Signing refusals: each in red, the signature output emptied, the address
// field marked where the address is at fault.
TEST_F(SignVerifyMessageDialogTest, SignFailures)
{
    const QString foreign = AddressOf(chain.NewKey());
    struct Case {
        QString address;
        QString status;
        bool fMarked;
    };
    for (const Case& c : {
             Case{"", "The entered address is invalid. Please check the address and try again.", true},
             Case{foreign.left(20), "The entered address is invalid. Please check the address and try again.", true},
             Case{ScriptAddress(), "The entered address does not refer to a key. Please check the address and try again.", true},
             Case{foreign, "Private key for the entered address is not available.", false},
         }) {
        SCOPED_TRACE(c.address.toStdString());
        ASSERT_EQ(Sign(AddressOf(keyFunded), "earlier").size(), 88);
        EXPECT_EQ(Sign(c.address, "message"), "");
        EXPECT_EQ(Status("statusLabel_SM")->text(), c.status);
        EXPECT_EQ(Status("statusLabel_SM")->styleSheet(), RED);
        EXPECT_EQ(Edit("addressIn_SM")->styleSheet(), c.fMarked ? INVALID : "");
        // The mark goes as soon as the address changes.
        Edit("addressIn_SM")->setText(AddressOf(keyFunded));
        EXPECT_EQ(Edit("addressIn_SM")->styleSheet(), "");
    }
    // Without a model nothing happens.
    dialog->setModel(nullptr);
    Status("statusLabel_SM")->clear();
    EXPECT_EQ(Sign(AddressOf(keyFunded), "no model"), "");
    EXPECT_EQ(Status("statusLabel_SM")->text(), "");
}

// A locked wallet asks for the passphrase: cancelled, the signing stops and
// the wallet stays locked; unlocked, it signs and is locked again. A foreign
// address is told after the unlock.
TEST_F(SignVerifyMessageDialogTest, LockedWallet)
{
    Encrypt(SecureString("correct horse"));
    UnlockThroughDialog();
    const auto typePassphrase = [](QWidget* w) { ModalResponder::Type(w, "passEdit1", "correct horse"); };

    {
        ModalResponder responder;
        responder.Window("AskPassphraseDialog", "Cancel");
        EXPECT_EQ(Sign(AddressOf(keyFunded), "locked"), "");
        ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    }
    EXPECT_EQ(Status("statusLabel_SM")->text(), "Wallet unlock was cancelled.");
    EXPECT_EQ(Status("statusLabel_SM")->styleSheet(), RED);
    EXPECT_TRUE(wallet->IsLocked());

    {
        ModalResponder responder;
        responder.Window("AskPassphraseDialog", "OK", typePassphrase);
        const QString signature = Sign(AddressOf(keyFunded), "locked");
        ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
        EXPECT_EQ(signature.size(), 88);
        EXPECT_TRUE(RPCVerifies(AddressOf(keyFunded), signature, "locked"));
    }
    EXPECT_EQ(Status("statusLabel_SM")->text(), "<nobr>Message signed.</nobr>");
    EXPECT_TRUE(wallet->IsLocked());

    {
        ModalResponder responder;
        responder.Window("AskPassphraseDialog", "OK", typePassphrase);
        EXPECT_EQ(Sign(AddressOf(chain.NewKey()), "locked"), "");
        ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
    }
    EXPECT_EQ(Status("statusLabel_SM")->text(), "Private key for the entered address is not available.");
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(nUnlockRequests, 3);
}

// Verifying refusals. Blanks around the signature are dropped; a whole
// signature followed by anything more cannot be decoded; a stray character
// inside shortens the signature, which then does not match; a changed
// message or another key's signature fails with the fields left valid.
TEST_F(SignVerifyMessageDialogTest, VerifyFailures)
{
    const QString address = AddressOf(keyFunded);
    const QString other = AddressOf(NewWalletKey());
    const QString signature = Sign(address, "the message");
    const QString otherSignature = Sign(other, "the message");
    ASSERT_EQ(signature.size(), 88);
    ASSERT_EQ(otherSignature.size(), 88);
    QString strayInside = signature;
    strayInside[40] = '!';

    const QString invalidAddress = "The entered address is invalid. Please check the address and try again.";
    const QString noKey = "The entered address does not refer to a key. Please check the address and try again.";
    const QString undecodable = "The signature could not be decoded. Please check the signature and try again.";
    const QString noMatch = "The signature did not match the message digest. Please check the signature and try again.";
    const QString failed = "<nobr>Message verification failed.</nobr>";
    const QString verified = "<nobr>Message verified.</nobr>";
    enum Marked { NONE, ADDRESS, SIGNATURE };
    struct Case {
        const char* what;
        QString address;
        QString message;
        QString signature;
        QString status;
        Marked marked;
    };
    const Case cases[] = {
        {"blanks around", address, "the message", "  " + signature + " \t", verified, NONE},
        {"invalid address", address.left(30), "the message", signature, invalidAddress, ADDRESS},
        {"script address", ScriptAddress(), "the message", signature, noKey, ADDRESS},
        {"trailing text", address, "the message", signature + "!!", undecodable, SIGNATURE},
        {"trailing Base64", address, "the message", signature + "QQ==", undecodable, SIGNATURE},
        {"trailing blank and text", address, "the message", signature + " x", undecodable, SIGNATURE},
        {"broken padding", address, "the message", signature.left(87), undecodable, SIGNATURE},
        {"stray inside", address, "the message", strayInside, noMatch, SIGNATURE},
        {"empty signature", address, "the message", "", noMatch, SIGNATURE},
        {"longer signature", address, "the message", signature.left(86) + "AAAAAA", noMatch, SIGNATURE},
        {"changed message", address, "the messagE", signature, failed, NONE},
        {"other key", address, "the message", otherSignature, failed, NONE},
        {"other address", other, "the message", signature, failed, NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Verify(c.address, c.message, c.signature), c.status);
        EXPECT_EQ(Status("statusLabel_VM")->styleSheet(), c.status == verified ? GREEN : RED);
        EXPECT_EQ(Edit("addressIn_VM")->styleSheet(), c.marked == ADDRESS ? INVALID : "");
        EXPECT_EQ(Edit("signatureIn_VM")->styleSheet(), c.marked == SIGNATURE ? INVALID : "");
        // Where the address and signature are sound, the RPC command agrees.
        if (c.marked == NONE) {
            EXPECT_EQ(RPCVerifies(c.address, c.signature.trimmed(), c.message.toStdString()), c.status == verified);
        }
        Click("clearButton_VM");
        EXPECT_EQ(Edit("signatureIn_VM")->styleSheet(), "");
        EXPECT_EQ(Edit("addressIn_VM")->styleSheet(), "");
    }

    // Verifying needs no wallet.
    dialog->setModel(nullptr);
    EXPECT_EQ(Verify(address, "the message", signature), verified);
}

// The address book buttons pick from the receiving (sign) or the sending
// (verify) addresses; paste takes the clipboard; the clear buttons empty
// their tab.
TEST_F(SignVerifyMessageDialogTest, AddressBookPasteAndClear)
{
    const QString recv = ReceivingEntry("salary");
    const QString send = SendingEntry("shop");
    struct Case {
        const char* button;
        QString pick;
        QString other;
        const char* field;
        const char* message;
    };
    for (const Case& c : {Case{"addressBookButton_SM", recv, send, "addressIn_SM", "messageIn_SM"},
                          Case{"addressBookButton_VM", send, recv, "addressIn_VM", "messageIn_VM"}}) {
        SCOPED_TRACE(c.button);
        QStringList shown;
        {
            ModalResponder responder;
            responder.Window("AddressBookPage", "OK", [&](QWidget* w) {
                EXPECT_EQ(w->parentWidget(), dialog.get());
                auto* table = w->findChild<QTableView*>("tableView");
                for (int i = 0; i < table->model()->rowCount(); i++)
                    shown << table->model()->index(i, AddressTableModel::Address).data().toString();
                table->selectRow(0);
            });
            Click(c.button);
            ASSERT_TRUE(responder.Done()) << responder.Failures().join("\n").toStdString();
        }
        EXPECT_EQ(shown, QStringList({c.pick}));
        EXPECT_EQ(Edit(c.field)->text(), c.pick);
        EXPECT_EQ(dialog->focusWidget(), Text(c.message));

        // Cancelled: the field keeps its text.
        ModalResponder cancel;
        cancel.Window("AddressBookPage", "OK");
        Click(c.button);
        ASSERT_TRUE(cancel.Done()) << cancel.Failures().join("\n").toStdString();
        EXPECT_EQ(Edit(c.field)->text(), c.pick);
    }

    QApplication::clipboard()->setText(send);
    Click("pasteButton_SM");
    EXPECT_EQ(Edit("addressIn_SM")->text(), send);

    Sign(AddressOf(keyFunded), "to clear");
    Edit("addressIn_SM")->setText("0");
    Click("signMessageButton_SM");
    ASSERT_EQ(Edit("addressIn_SM")->styleSheet(), INVALID);
    Click("clearButton_SM");
    for (const char* name : {"addressIn_SM", "signatureOut_SM"}) EXPECT_EQ(Edit(name)->text(), "") << name;
    EXPECT_EQ(Edit("addressIn_SM")->styleSheet(), "");
    EXPECT_EQ(Text("messageIn_SM")->toPlainText(), "");
    EXPECT_EQ(Status("statusLabel_SM")->text(), "");
    EXPECT_EQ(dialog->focusWidget(), Edit("addressIn_SM"));

    Verify(send, "to clear", "abc");
    Click("clearButton_VM");
    for (const char* name : {"addressIn_VM", "signatureIn_VM"}) EXPECT_EQ(Edit(name)->text(), "") << name;
    EXPECT_EQ(Text("messageIn_VM")->toPlainText(), "");
    EXPECT_EQ(Status("statusLabel_VM")->text(), "");
    EXPECT_EQ(dialog->focusWidget(), Edit("addressIn_VM"));
}

// A click into the signature output selects the whole signature and clears
// the status; a click into any input of the current tab clears its status.
TEST_F(SignVerifyMessageDialogTest, ClickClearsStatus)
{
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    const QString signature = Sign(AddressOf(keyFunded), "click");
    ASSERT_EQ(Status("statusLabel_SM")->text(), "<nobr>Message signed.</nobr>");
    QTest::mouseClick(Edit("signatureOut_SM"), Qt::LeftButton);
    EXPECT_EQ(Status("statusLabel_SM")->text(), "");
    EXPECT_EQ(Edit("signatureOut_SM")->selectedText(), signature);

    for (const char* name : {"addressIn_SM", "messageIn_SM"}) {
        Click("signMessageButton_SM");
        ASSERT_FALSE(Status("statusLabel_SM")->text().isEmpty());
        QWidget* w = dialog->findChild<QWidget*>(name);
        w->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(Status("statusLabel_SM")->text(), "") << name;
    }

    Verify(AddressOf(keyFunded), "click", signature);
    ASSERT_EQ(Status("statusLabel_VM")->text(), "<nobr>Message verified.</nobr>");
    QTest::mouseClick(Edit("signatureIn_VM"), Qt::LeftButton);
    EXPECT_EQ(Status("statusLabel_VM")->text(), "");
    for (const char* name : {"addressIn_VM", "messageIn_VM"}) {
        Click("verifyMessageButton_VM");
        ASSERT_FALSE(Status("statusLabel_VM")->text().isEmpty());
        dialog->findChild<QWidget*>(name)->setFocus(Qt::MouseFocusReason);
        EXPECT_EQ(Status("statusLabel_VM")->text(), "") << name;
    }
}

} // namespace
