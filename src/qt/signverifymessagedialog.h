// The dialog that signs a message with an address's key and verifies such
// signatures.
#ifndef ZELVO_QT_SIGNVERIFYMESSAGEDIALOG_H
#define ZELVO_QT_SIGNVERIFYMESSAGEDIALOG_H

#include <QDialog>
#include <QString>

class QLineEdit;
class QTabWidget;
class WalletModel;

// For now the dialog holds only what the main window relies on: its two tabs
// with their address fields and the wallet model. Signing and verifying come
// with the dialog's own work. GUI thread only.
class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(QWidget* parent = nullptr);

    // Not owned; may be null.
    void setModel(WalletModel* model);
    // The signing address field ("addressIn_SM"), the verifying one
    // ("addressIn_VM").
    void setAddress_SM(const QString& address);
    void setAddress_VM(const QString& address);
    // Makes the sign or the verify tab current; with fShow also shows the
    // dialog.
    void showTab_SM(bool fShow);
    void showTab_VM(bool fShow);

private:
    WalletModel* model;
    QTabWidget* tabWidget;
    QLineEdit* addressIn_SM;
    QLineEdit* addressIn_VM;
};

#endif // ZELVO_QT_SIGNVERIFYMESSAGEDIALOG_H
