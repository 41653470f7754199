// The dialog that asks for the wallet passphrase and performs one wallet
// operation with it.
#include "qt/askpassphrasedialog.h"

#include "ui_askpassphrasedialog.h"

#include "qt/walletmodel.h"

#include "wallet/wallet.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QStringEncoder>

#include <openssl/crypto.h>

#include <algorithm>
#include <initializer_list>

// Runs one passphrase operation per dialog. The constructor shapes the form for the mode,
// textChanged opens OK once the needed fields hold text, and accept moves the fields into secure
// strings, empties the fields and hands the strings to the wallet model, so setModel must have
// been called first. Apart from the fields, the methods share the mode, the Caps Lock belief kept
// by event and eventFilter, and the global staking-only flag, which is read into the check box at
// the start and written back after a successful unlock.
AskPassphraseDialog::AskPassphraseDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AskPassphraseDialog), mode(modeIn)
{
    ui->setupUi(this);
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setMaxLength(MAX_PASSPHRASE_LENGTH);
        edit->installEventFilter(this);
    }
    // Set before the mode switch, because UnlockStaking then overrides it with a tick.
    ui->stakingCheckBox->setChecked(fWalletUnlockStakingOnly);

    const auto hideNewPassphrase = [this] {
        for (QWidget* w : std::initializer_list<QWidget*>{ui->passLabel2, ui->passEdit2, ui->passLabel3, ui->passEdit3})
            w->hide();
    };
    switch (mode) {
    case Encrypt:
        ui->warningLabel->setText(tr("Enter the new passphrase to the wallet.<br/>Please use a passphrase of <b>ten or "
                                     "more random characters</b>, or <b>eight or more words</b>."));
        // A wallet being encrypted has no old passphrase, so here the first field goes and the two
        // new ones stay.
        ui->passLabel1->hide();
        ui->passEdit1->hide();
        setWindowTitle(tr("Encrypt wallet"));
        break;
    case UnlockStaking:
        ui->stakingCheckBox->setChecked(true);
        ui->stakingCheckBox->show();
        [[fallthrough]];
    case Unlock:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to unlock the wallet."));
        hideNewPassphrase();
        setWindowTitle(tr("Unlock wallet"));
        break;
    case Decrypt:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to decrypt the wallet."));
        hideNewPassphrase();
        setWindowTitle(tr("Decrypt wallet"));
        break;
    case ChangePass:
        setWindowTitle(tr("Change passphrase"));
        ui->warningLabel->setText(tr("Enter the old and new passphrase to the wallet."));
        break;
    }

    // Called once by hand because no change signal has reached it yet; with empty fields it starts
    // OK disabled. Later, emptying the fields in accept triggers it again, so a failed attempt
    // needs fresh text.
    textChanged();
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3})
        connect(edit, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
}

AskPassphraseDialog::~AskPassphraseDialog()
{
    // Must come before ui is deleted, since the fields are reached through it.
    secureClearPassFields();
    delete ui;
}

void AskPassphraseDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

QString AskPassphraseDialog::takeText(QLineEdit* edit)
{
    // QString shares its buffer, so this takes a reference and copies no characters. Once the
    // field has let go, the caller can overwrite the very buffer that held the text.
    QString text = edit->text();
    // setText, unlike clear, also drops the undo history, which holds the
    // typed characters; the field then lets go of the text's buffer.
    edit->setText(QString());
    return text;
}

bool AskPassphraseDialog::moveToSecureString(QString& text, SecureString& out)
{
    const bool fNul = text.contains(QChar(u'\0'));
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    // An upper bound on the UTF-8 bytes, not the exact length. 1024 characters of three bytes each
    // need 3072 bytes, more than MAX_PASSPHRASE_LENGTH, so the reserve below takes the larger of
    // the two.
    const qsizetype nSpace = toUtf8.requiredSpace(text.size());
    out.clear();
    out.reserve(std::max<qsizetype>(MAX_PASSPHRASE_LENGTH, nSpace));
    if (!fNul && nSpace > 0) {
        // Grown to the bound, filled, then cut to what was written: "aé" ends at 3 bytes, one for
        // the first letter and two for the second.
        out.resize(static_cast<size_t>(nSpace));
        char* end = toUtf8.appendToBuffer(out.data(), text);
        out.resize(static_cast<size_t>(end - out.data()));
    }
    // Detaching would copy the secret first; the caller hands over the only
    // holder, so the characters are overwritten where they are.
    if (!text.isEmpty()) OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    return !fNul;
}

void AskPassphraseDialog::failureBox(const QString& text)
{
    switch (mode) {
    case Encrypt:
    case ChangePass:
        QMessageBox::critical(this, tr("Wallet encryption failed"), text);
        break;
    case UnlockStaking:
    case Unlock:
        QMessageBox::critical(this, tr("Wallet unlock failed"), text);
        break;
    case Decrypt:
        QMessageBox::critical(this, tr("Wallet decryption failed"), text);
        break;
    }
}

void AskPassphraseDialog::accept()
{
    if (!model) return;

    SecureString oldpass, newpass1, newpass2;
    bool fNoNul = true;
    struct Field {
        QLineEdit* edit;
        SecureString* pass;
    };
    for (const Field& field : {Field{ui->passEdit1, &oldpass}, Field{ui->passEdit2, &newpass1},
                               Field{ui->passEdit3, &newpass2}}) {
        QString text = takeText(field.edit);
        // The loop goes on after a NUL, so the remaining fields are still emptied and their texts
        // zeroed before the refusal.
        if (!moveToSecureString(text, *field.pass)) fNoNul = false;
    }
    secureClearPassFields();

    if (!fNoNul) {
        // Cut at the NUL, the passphrase would silently be a shorter one.
        failureBox(tr("The passphrase must not contain a NUL character."));
        return;
    }

    switch (mode) {
    case Encrypt: {
        if (newpass1.empty() || newpass2.empty()) break;
        // Cancel is the default button, so a stray Enter does not start the encryption. Any answer
        // but Yes closes the dialog as rejected.
        const QMessageBox::StandardButton retval = QMessageBox::question(
            this, tr("Confirm wallet encryption"),
            tr("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR COINS</b>!") +
                "<br><br>" + tr("Are you sure you wish to encrypt your wallet?"),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
        if (retval != QMessageBox::Yes) {
            QDialog::reject();
            break;
        }
        if (newpass1 != newpass2) {
            failureBox(tr("The supplied passphrases do not match."));
            break;
        }
        if (model->setWalletEncrypted(true, newpass1)) {
            QMessageBox::warning(
                this, tr("Wallet encrypted"),
                "<qt>" +
                    tr("Zelvo will close now to finish the encryption process. Remember that encrypting your wallet "
                       "cannot fully protect your coins from being stolen by malware infecting your computer.") +
                    "<br><br><b>" +
                    tr("IMPORTANT: Any previous backups you have made of your wallet file should be replaced with the "
                       "newly generated, encrypted wallet file. For security reasons, previous backups of the "
                       "unencrypted wallet file will become useless as soon as you start using the new, encrypted "
                       "wallet.") +
                    "</b></qt>");
            // quit only asks the event loop to end and then returns, so the dialog is still closed
            // by the accept below.
            QCoreApplication::quit();
        } else {
            failureBox(tr("Wallet encryption failed due to an internal error. Your wallet was not encrypted."));
        }
        QDialog::accept();
        break;
    }
    case UnlockStaking:
    case Unlock:
        // The staking flag is written only after this succeeds, so a wrong passphrase leaves it as
        // it was.
        if (!model->setWalletLocked(false, oldpass)) {
            failureBox(tr("The passphrase entered for the wallet decryption was incorrect."));
            break;
        }
        // In Unlock mode the hidden box still holds the flag as it was.
        fWalletUnlockStakingOnly = ui->stakingCheckBox->isChecked();
        QDialog::accept();
        break;
    case Decrypt:
        if (!model->setWalletEncrypted(false, oldpass)) {
            failureBox(tr("The passphrase entered for the wallet decryption was incorrect."));
            break;
        }
        QDialog::accept();
        break;
    case ChangePass:
        // Compared first, so that a typing slip in one of the new passphrases does not reach the
        // wallet.
        if (newpass1 != newpass2) {
            failureBox(tr("The supplied passphrases do not match."));
            break;
        }
        if (!model->changePassphrase(oldpass, newpass1)) {
            failureBox(tr("The passphrase entered for the wallet decryption was incorrect."));
            break;
        }
        QMessageBox::information(this, tr("Wallet encrypted"), tr("Wallet passphrase was successfully changed."));
        QDialog::accept();
        break;
    }
}

// Looks only for empty fields. Whether the two new passphrases match is left to accept, so OK can
// be enabled for a pair that differs.
void AskPassphraseDialog::textChanged()
{
    bool acceptable = false;
    switch (mode) {
    case Encrypt:
        acceptable = !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    case UnlockStaking:
    case Unlock:
    case Decrypt:
        acceptable = !ui->passEdit1->text().isEmpty();
        break;
    case ChangePass:
        acceptable = !ui->passEdit1->text().isEmpty() && !ui->passEdit2->text().isEmpty() &&
                     !ui->passEdit3->text().isEmpty();
        break;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

bool AskPassphraseDialog::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const QKeyEvent* ke = static_cast<const QKeyEvent*>(event);
        // Counts toggles from a starting belief of off; if Caps Lock was already on when the
        // dialog opened, the next typed letter corrects it in eventFilter.
        if (ke->key() == Qt::Key_CapsLock) fCapsLock = !fCapsLock;
        if (fCapsLock)
            ui->capsLabel->setText(tr("Warning: The Caps Lock key is on!"));
        else
            ui->capsLabel->clear();
    }
    return QDialog::event(event);
}

bool AskPassphraseDialog::eventFilter(QObject* object, QEvent* event)
{
    // The key state itself cannot be read portably, so the case of typed
    // letters against Shift tells whether Caps Lock seems to be on.
    if (event->type() == QEvent::KeyPress) {
        const QKeyEvent* ke = static_cast<const QKeyEvent*>(event);
        const QString str = ke->text();
        if (!str.isEmpty()) {
            const QChar psz = str.at(0);
            const bool fShift = (ke->modifiers() & Qt::ShiftModifier) != 0;
            // Shift with "a" or no Shift with "A" means Caps Lock seems on; Shift with "A" or no
            // Shift with "a" means it seems off. A digit such as "5" is neither upper nor lower
            // case and changes nothing.
            if ((fShift && psz.isLower()) || (!fShift && psz.isUpper())) {
                fCapsLock = true;
                ui->capsLabel->setText(tr("Warning: The Caps Lock key is on!"));
            } else if (psz.isLetter()) {
                fCapsLock = false;
                ui->capsLabel->clear();
            }
        }
    }
    return QDialog::eventFilter(object, event);
}

void AskPassphraseDialog::secureClearPassFields()
{
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        QString text = takeText(edit);
        // size() counts 16-bit units, so the byte count is doubled: "abc" clears 6 bytes. The call
        // is skipped for an empty text, which has nothing to overwrite.
        if (!text.isEmpty()) OPENSSL_cleanse(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
    }
}
