// The dialog that asks for the wallet passphrase and performs one wallet
// operation with it.
#ifndef ZELVO_QT_ASKPASSPHRASEDIALOG_H
#define ZELVO_QT_ASKPASSPHRASEDIALOG_H

#include <QDialog>

class QCheckBox;
class WalletModel;

// For now the dialog holds only what the main window relies on: its mode,
// shown in its title ("Encrypt wallet", "Unlock wallet", "Change passphrase",
// "Decrypt wallet"), the staking-only check box ("stakingCheckBox"), shown
// only to unlock for staking, and the wallet model. The passphrase fields and
// the operations come with the dialog's own work. GUI thread only.
class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        Encrypt,        // ask a new passphrase twice and encrypt the wallet
        UnlockStaking,  // ask the passphrase, unlock for staking only by default
        Unlock,         // ask the passphrase and unlock
        ChangePass,     // ask the old passphrase and the new one twice
        Decrypt,        // ask the passphrase and decrypt the wallet
    };

    AskPassphraseDialog(Mode mode, QWidget* parent = nullptr);

    // Not owned; may be null.
    void setModel(WalletModel* model);

private:
    Mode mode;
    WalletModel* model;
    QCheckBox* stakingCheckBox;
};

#endif // ZELVO_QT_ASKPASSPHRASEDIALOG_H
