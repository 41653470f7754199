#include "qt/overviewpage.h"

#include <QLabel>
#include <QVBoxLayout>

OverviewPage::OverviewPage(QWidget* parent)
    : QWidget(parent), clientModel(nullptr), walletModel(nullptr), labelWalletStatus(new QLabel(this)),
      labelTransactionsStatus(new QLabel(this))
{
    labelWalletStatus->setObjectName("labelWalletStatus");
    labelTransactionsStatus->setObjectName("labelTransactionsStatus");
    for (QLabel* label : {labelWalletStatus, labelTransactionsStatus}) {
        label->setText("(out of sync)");
        label->setStyleSheet("QLabel { color: red; }");
    }
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(labelWalletStatus);
    layout->addWidget(labelTransactionsStatus);
    layout->addStretch();
    showOutOfSyncWarning(true);
}

void OverviewPage::setClientModel(ClientModel* model)
{
    clientModel = model;
}

void OverviewPage::setModel(WalletModel* model)
{
    walletModel = model;
}

void OverviewPage::showOutOfSyncWarning(bool fShow)
{
    labelWalletStatus->setVisible(fShow);
    labelTransactionsStatus->setVisible(fShow);
}
