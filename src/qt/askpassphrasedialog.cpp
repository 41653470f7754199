#include "qt/askpassphrasedialog.h"

#include "wallet/wallet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

AskPassphraseDialog::AskPassphraseDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), mode(modeIn), model(nullptr), stakingCheckBox(new QCheckBox(this))
{
    stakingCheckBox->setObjectName("stakingCheckBox");
    stakingCheckBox->setText(tr("For staking only"));
    stakingCheckBox->setChecked(fWalletUnlockStakingOnly);
    QDialogButtonBox* buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(stakingCheckBox);
    layout->addWidget(buttonBox);

    stakingCheckBox->hide();
    switch (mode) {
    case Encrypt: setWindowTitle(tr("Encrypt wallet")); break;
    case UnlockStaking:
        setWindowTitle(tr("Unlock wallet"));
        stakingCheckBox->setChecked(true);
        stakingCheckBox->show();
        break;
    case Unlock: setWindowTitle(tr("Unlock wallet")); break;
    case ChangePass: setWindowTitle(tr("Change passphrase")); break;
    case Decrypt: setWindowTitle(tr("Decrypt wallet")); break;
    }
}

void AskPassphraseDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}
