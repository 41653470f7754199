// The dialog that asks for the wallet passphrase and performs one wallet
// operation with it: encrypt, unlock (fully or for staking), change the
// passphrase, decrypt.
#ifndef ZELVO_QT_ASKPASSPHRASEDIALOG_H
#define ZELVO_QT_ASKPASSPHRASEDIALOG_H

#include "util/allocators.h"

#include <QDialog>

class QLineEdit;
class WalletModel;

namespace Ui {
class AskPassphraseDialog;
}

// Run modally with exec() for one operation, then destroyed by its caller.
// The passphrases exist only in SecureString buffers: the fields' texts are
// taken out, the fields emptied and the taken texts zeroed before the
// operation runs, and again when the dialog goes. A failed attempt leaves the
// dialog open with empty fields; only a cancel ends it without success. Every
// outcome is told in a message box. GUI thread only; the model operations run
// synchronously.
class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        Encrypt,        // the new passphrase twice, then encrypt
        UnlockStaking,  // the passphrase; unlock for staking only unless unticked
        Unlock,         // the passphrase; unlock, the staking flag unchanged
        ChangePass,     // the old passphrase and the new one twice
        Decrypt,        // the passphrase; decrypt
    };

    // The longest passphrase a field takes, in characters.
    static constexpr int MAX_PASSPHRASE_LENGTH = 1024;

    explicit AskPassphraseDialog(Mode mode, QWidget* parent = nullptr);
    ~AskPassphraseDialog() override;

    // The model the operation runs on (not owned). Without one OK does nothing.
    void setModel(WalletModel* model);

    // OK: performs the mode's operation (see the class comment).
    void accept() override;

    // Takes the field's text out and leaves the field empty with no undo
    // history, so that the returned string is the only holder of its buffer.
    static QString takeText(QLineEdit* edit);
    // Writes text as UTF-8 into out (replacing what it held; its buffer is
    // reserved first, so the bytes are never copied elsewhere), then zeroes
    // text's characters in place: text keeps its length and buffer, all
    // U+0000. Returns false, with out empty, when text held U+0000, which a
    // passphrase of the wallet cannot carry.
    static bool moveToSecureString(QString& text, SecureString& out);

private slots:
    // Enables OK exactly when the fields the mode needs hold text.
    void textChanged();
    // Caps Lock toggles the belief that it is on; any key press then shows
    // or clears the warning.
    bool event(QEvent* event) override;
    // On the fields: a letter whose case contradicts Shift sets the warning,
    // a letter that agrees clears it; other keys change nothing. Never
    // consumes the event.
    bool eventFilter(QObject* object, QEvent* event) override;
    // Takes each field's text out and zeroes it.
    void secureClearPassFields();

private:
    Ui::AskPassphraseDialog* ui;
    Mode mode;
    WalletModel* model = nullptr;
    bool fCapsLock = false;

    // The mode's failure box: its title and the text.
    void failureBox(const QString& text);
};

#endif // ZELVO_QT_ASKPASSPHRASEDIALOG_H
