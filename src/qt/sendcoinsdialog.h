// The send page of the main window.
#ifndef ZELVO_QT_SENDCOINSDIALOG_H
#define ZELVO_QT_SENDCOINSDIALOG_H

#include "qt/walletmodel.h"

#include <QDialog>
#include <QString>

// For now the page holds only what the main window relies on: the wallet
// model and the payment URIs handed to it. The entries, coin control and the
// sending itself come with the page's own work. GUI thread only.
class SendCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SendCoinsDialog(QWidget* parent = nullptr);

    // Not owned; may be null.
    void setModel(WalletModel* model);

    // Takes the payment URI when GUIUtil::parsePaymentURI accepts it and
    // returns whether it did; a refused URI leaves the page as it was.
    bool handleURI(const QString& uri);

private:
    WalletModel* model;
    SendCoinsRecipient recipient;  // the last URI's payment
};

#endif // ZELVO_QT_SENDCOINSDIALOG_H
