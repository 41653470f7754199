// The sign and verify message dialog.
#include "qt/signverifymessagedialog.h"

#include "ui_signverifymessagedialog.h"

#include "qt/addressbookpage.h"
#include "qt/guiutil.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "chain/chainparams.h"
#include "script/key.h"
#include "util/hash.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <string>
#include <vector>

namespace {

// A failure in red, a success in green.
void ShowStatus(QLabel* label, bool fSuccess, const QString& text)
{
    // Colour and text are set together on every call, since clearing the label empties its text
    // but leaves the style sheet of the last outcome in place.
    label->setStyleSheet(fSuccess ? "QLabel { color: green; }" : "QLabel { color: red; }");
    label->setText(text);
}

// The digest a message signature covers: the magic text and the message's
// plain text as UTF-8, each as a string (CompactSize length, bytes), hashed
// twice with SHA-256.
uint256 MessageHash(const QPlainTextEdit* editor)
{
    // Signing and verifying both take their digest from here, so a change to the order, the magic
    // text or the encoding would make existing signatures fail. The message "abc" goes in as the
    // length byte 3 followed by its three bytes. Nothing is trimmed, so even a trailing blank or
    // line feed gives another digest.
    CHashWriter ss(SER_GETHASH, 0);
    ss << strMessageMagic;
    ss << editor->document()->toPlainText().toUtf8().toStdString();
    return ss.GetHash();
}

} // namespace

SignVerifyMessageDialog::SignVerifyMessageDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::SignVerifyMessageDialog)
{
    ui->setupUi(this);

    ui->addressIn_SM->setPlaceholderText(tr("Enter a Zelvo address (e.g. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)"));
    ui->signatureOut_SM->setPlaceholderText(tr("Click \"Sign Message\" to generate signature"));
    ui->addressIn_VM->setPlaceholderText(tr("Enter a Zelvo address (e.g. NMSm4XKd27bWPztn3noA4LVPMoPX9W8o2H)"));
    ui->signatureIn_VM->setPlaceholderText(tr("Enter Zelvo signature"));

    GUIUtil::setupAddressWidget(ui->addressIn_SM, this);
    GUIUtil::setupAddressWidget(ui->addressIn_VM, this);

    // The casts give the braced list a single element type, which the loop needs to deduce it. The
    // filter reads ui, so it is installed only after setupUi has created the widgets.
    for (QWidget* w : {static_cast<QWidget*>(ui->addressIn_SM), static_cast<QWidget*>(ui->messageIn_SM),
                       static_cast<QWidget*>(ui->signatureOut_SM), static_cast<QWidget*>(ui->addressIn_VM),
                       static_cast<QWidget*>(ui->messageIn_VM), static_cast<QWidget*>(ui->signatureIn_VM)})
        w->installEventFilter(this);

    ui->signatureOut_SM->setFont(GUIUtil::addressFont());
    ui->signatureIn_VM->setFont(GUIUtil::addressFont());
}

SignVerifyMessageDialog::~SignVerifyMessageDialog()
{
    // This frees only the struct of pointers; the widgets themselves are children of the dialog
    // and go with it.
    delete ui;
}

void SignVerifyMessageDialog::setModel(WalletModel* modelIn)
{
    // Only the pointer is kept, so the model has to outlive its use here or be replaced by null
    // first. The slots that need it test it on each click.
    model = modelIn;
}

void SignVerifyMessageDialog::setAddress_SM(const QString& address)
{
    // Shared by the address book and paste buttons. Moving the focus also sends a FocusIn through
    // eventFilter, which clears the old status of the current tab.
    ui->addressIn_SM->setText(address);
    ui->messageIn_SM->setFocus();
}

void SignVerifyMessageDialog::setAddress_VM(const QString& address)
{
    ui->addressIn_VM->setText(address);
    ui->messageIn_VM->setFocus();
}

void SignVerifyMessageDialog::showTab_SM(bool fShow)
{
    // The tab numbers 0 (sign) and 1 (verify) are the ones eventFilter tests, so reordering the
    // tabs in the form means changing both places.
    ui->tabWidget->setCurrentIndex(0);
    if (fShow) show();
}

void SignVerifyMessageDialog::showTab_VM(bool fShow)
{
    ui->tabWidget->setCurrentIndex(1);
    if (fShow) show();
}

void SignVerifyMessageDialog::on_addressBookButton_SM_clicked()
{
    // The picker starts on the receiving addresses because signing needs a private key the wallet
    // holds; the verify tab starts on the sending ones. A dismissed picker leaves the field and
    // the focus as they were.
    if (!model || !model->getAddressTableModel()) return;
    AddressBookPage dlg(AddressBookPage::ForSending, AddressBookPage::ReceivingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) setAddress_SM(dlg.getReturnValue());
}

void SignVerifyMessageDialog::on_pasteButton_SM_clicked()
{
    // The slot itself checks nothing about the pasted text; the sign button does that when it is
    // pressed.
    setAddress_SM(QGuiApplication::clipboard()->text());
}

void SignVerifyMessageDialog::on_signMessageButton_SM_clicked()
{
    // The checks run from cheap to intrusive: address, key reference, wallet unlock, then the key
    // itself. A mistyped address is thus reported without asking for a passphrase, and each
    // failure returns with the output field empty.
    if (!model) return;

    // Nothing of an earlier signature stays beside a new status.
    ui->signatureOut_SM->clear();

    const CVexalonAddress addr(ui->addressIn_SM->text().toStdString());
    if (!addr.IsValid()) {
        ui->addressIn_SM->setValid(false);
        ShowStatus(ui->statusLabel_SM, false, tr("The entered address is invalid.") + " " +
                   tr("Please check the address and try again."));
        return;
    }
    // A valid address need not stand for a single public key, and only a key can sign, so this is
    // a separate check with its own message.
    CKeyID keyID;
    if (!addr.GetKeyID(keyID)) {
        ui->addressIn_SM->setValid(false);
        ShowStatus(ui->statusLabel_SM, false, tr("The entered address does not refer to a key.") + " " +
                   tr("Please check the address and try again."));
        return;
    }

    // Held to the end of the signing, which locks the wallet again when the
    // request had to unlock it.
    const WalletModel::UnlockContext ctx(model->requestUnlock());
    // A refused unlock ends the attempt before the key is looked up.
    if (!ctx.isValid()) {
        ShowStatus(ui->statusLabel_SM, false, tr("Wallet unlock was cancelled."));
        return;
    }

    // The secret lives in the key's locked memory, wiped when it goes.
    CKey key;
    // GetKey fails when the wallet does not hold the key of a well-formed address, such as
    // somebody else's. The pointer is tested first because the wallet may not be loaded.
    if (!pwalletMain || !pwalletMain->GetKey(keyID, key)) {
        ShowStatus(ui->statusLabel_SM, false, tr("Private key for the entered address is not available."));
        return;
    }

    // The compact form lets the verifier recover the public key from the signature, so the verify
    // tab asks for an address and not for a key.
    std::vector<unsigned char> vchSig;
    if (!key.SignCompact(MessageHash(ui->messageIn_SM), vchSig)) {
        ShowStatus(ui->statusLabel_SM, false, QString("<nobr>") + tr("Message signing failed.") + QString("</nobr>"));
        return;
    }

    ShowStatus(ui->statusLabel_SM, true, QString("<nobr>") + tr("Message signed.") + QString("</nobr>"));
    // A compact signature has 65 bytes; Base64 turns each started group of 3 into 4 characters, so
    // 22 groups give 88 characters.
    ui->signatureOut_SM->setText(QString::fromStdString(EncodeBase64(vchSig.data(), vchSig.size())));
}

void SignVerifyMessageDialog::on_copySignatureButton_SM_clicked()
{
    // Names the ordinary clipboard rather than the mouse selection some platforms keep beside it.
    // With no signature in the field the clipboard receives an empty text.
    QGuiApplication::clipboard()->setText(ui->signatureOut_SM->text(), QClipboard::Clipboard);
}

void SignVerifyMessageDialog::on_clearButton_SM_clicked()
{
    ui->addressIn_SM->clear();
    ui->messageIn_SM->clear();
    ui->signatureOut_SM->clear();
    ui->statusLabel_SM->clear();
    ui->addressIn_SM->setFocus();
}

void SignVerifyMessageDialog::on_addressBookButton_VM_clicked()
{
    // Unlike verifying, picking from the book needs a model, so without one the button does
    // nothing.
    if (!model || !model->getAddressTableModel()) return;
    AddressBookPage dlg(AddressBookPage::ForSending, AddressBookPage::SendingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) setAddress_VM(dlg.getReturnValue());
}

void SignVerifyMessageDialog::on_verifyMessageButton_VM_clicked()
{
    // Verifying uses only the three fields of the tab: neither the model nor the wallet is asked,
    // so it works for anybody's address and while the wallet is locked.
    const CVexalonAddress addr(ui->addressIn_VM->text().toStdString());
    if (!addr.IsValid()) {
        ui->addressIn_VM->setValid(false);
        ShowStatus(ui->statusLabel_VM, false, tr("The entered address is invalid.") + " " +
                   tr("Please check the address and try again."));
        return;
    }
    // Recovery below yields a public key, which can only be compared with an address that stands
    // for a key.
    CKeyID keyID;
    if (!addr.GetKeyID(keyID)) {
        ui->addressIn_VM->setValid(false);
        ShowStatus(ui->statusLabel_VM, false, tr("The entered address does not refer to a key.") + " " +
                   tr("Please check the address and try again."));
        return;
    }

    // A whole compact signature followed by anything more is not the
    // signature that was entered, so that counts as undecodable rather than
    // reaching the check with the leading part alone.
    const std::string strSig = ui->signatureIn_VM->text().trimmed().toStdString();
    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = DecodeSignatureBase64(strSig, fInvalid);
    if (fInvalid) {
        ui->signatureIn_VM->setValid(false);
        ShowStatus(ui->statusLabel_VM, false, tr("The signature could not be decoded.") + " " +
                   tr("Please check the signature and try again."));
        return;
    }

    // Recovery fails only when no key fits the signature and digest. A signature made for another
    // message usually still recovers some key, just not the right one, and is then caught by the
    // address comparison below.
    CPubKey pubkey;
    if (!pubkey.RecoverCompact(MessageHash(ui->messageIn_VM), vchSig)) {
        ui->signatureIn_VM->setValid(false);
        ShowStatus(ui->statusLabel_VM, false, tr("The signature did not match the message digest.") + " " +
                   tr("Please check the signature and try again."));
        return;
    }

    // This comparison is the real proof: a successful recovery alone says nothing about who
    // signed. The recovered key's ID is turned into an address and must equal the entered one.
    if (!(CVexalonAddress(pubkey.GetID()) == addr)) {
        ShowStatus(ui->statusLabel_VM, false,
                   QString("<nobr>") + tr("Message verification failed.") + QString("</nobr>"));
        return;
    }

    ShowStatus(ui->statusLabel_VM, true, QString("<nobr>") + tr("Message verified.") + QString("</nobr>"));
}

void SignVerifyMessageDialog::on_clearButton_VM_clicked()
{
    ui->addressIn_VM->clear();
    ui->signatureIn_VM->clear();
    ui->messageIn_VM->clear();
    ui->statusLabel_VM->clear();
    ui->addressIn_VM->setFocus();
}

bool SignVerifyMessageDialog::eventFilter(QObject* object, QEvent* event)
{
    // Both events matter, since a field can be entered by keyboard as well as by mouse, and a
    // click in a field that already has the focus brings no new FocusIn.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        if (ui->tabWidget->currentIndex() == 0) {
            ui->statusLabel_SM->clear();
            // Returning true keeps the event from the field, whose own handling of a click would
            // place the cursor and drop the selection just made.
            if (object == ui->signatureOut_SM) {
                ui->signatureOut_SM->selectAll();
                return true;
            }
        } else if (ui->tabWidget->currentIndex() == 1) {
            ui->statusLabel_VM->clear();
        }
    }
    // Everything else goes on to the base class, and the fields handle it as usual.
    return QDialog::eventFilter(object, event);
}
