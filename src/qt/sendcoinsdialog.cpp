#include "qt/sendcoinsdialog.h"

#include "qt/guiutil.h"

SendCoinsDialog::SendCoinsDialog(QWidget* parent) : QDialog(parent), model(nullptr)
{
    setWindowTitle(tr("Send Coins"));
}

void SendCoinsDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

bool SendCoinsDialog::handleURI(const QString& uri)
{
    return GUIUtil::parsePaymentURI(uri, &recipient);
}
