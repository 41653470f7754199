#include "qt/signverifymessagedialog.h"

#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

SignVerifyMessageDialog::SignVerifyMessageDialog(QWidget* parent)
    : QDialog(parent), model(nullptr), tabWidget(new QTabWidget(this)), addressIn_SM(new QLineEdit),
      addressIn_VM(new QLineEdit)
{
    setWindowTitle(tr("Signatures - Sign / Verify a Message"));
    tabWidget->setObjectName("tabWidget");
    addressIn_SM->setObjectName("addressIn_SM");
    addressIn_VM->setObjectName("addressIn_VM");
    tabWidget->addTab(addressIn_SM, tr("&Sign Message"));
    tabWidget->addTab(addressIn_VM, tr("&Verify Message"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(tabWidget);
}

void SignVerifyMessageDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

void SignVerifyMessageDialog::setAddress_SM(const QString& address)
{
    addressIn_SM->setText(address);
}

void SignVerifyMessageDialog::setAddress_VM(const QString& address)
{
    addressIn_VM->setText(address);
}

void SignVerifyMessageDialog::showTab_SM(bool fShow)
{
    tabWidget->setCurrentIndex(0);
    if (fShow) show();
}

void SignVerifyMessageDialog::showTab_VM(bool fShow)
{
    tabWidget->setCurrentIndex(1);
    if (fShow) show();
}
