// The dialog that signs a message with the key of one of the wallet's
// addresses and verifies such signatures.
#ifndef ZELVO_QT_SIGNVERIFYMESSAGEDIALOG_H
#define ZELVO_QT_SIGNVERIFYMESSAGEDIALOG_H

#include <QDialog>
#include <QString>

class WalletModel;

namespace Ui {
class SignVerifyMessageDialog;
}

// Two tabs: sign (address, message, the signature as 88 Base64 characters)
// and verify (address, message, signature). Signer and verifier hash the
// magic text and the message's UTF-8 bytes as the RPC commands signmessage
// and verifymessage do, so their signatures are interchangeable. Every
// outcome is told in the tab's status line (red or green); nothing is
// stored outside the widgets. GUI thread only.
class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(QWidget* parent = nullptr);
    ~SignVerifyMessageDialog() override;

    // Not owned; may be null (then only verifying works).
    void setModel(WalletModel* model);
    // Fills the tab's address field and moves the focus to its message.
    void setAddress_SM(const QString& address);
    void setAddress_VM(const QString& address);
    // Makes the sign or the verify tab current; with fShow also shows the
    // dialog.
    void showTab_SM(bool fShow);
    void showTab_VM(bool fShow);

protected:
    // On the six input widgets: a click or focus clears the current tab's
    // status; on the signature output it also selects the whole signature.
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void on_addressBookButton_SM_clicked();
    void on_pasteButton_SM_clicked();
    void on_signMessageButton_SM_clicked();
    void on_copySignatureButton_SM_clicked();
    void on_clearButton_SM_clicked();
    void on_addressBookButton_VM_clicked();
    void on_verifyMessageButton_VM_clicked();
    void on_clearButton_VM_clicked();

private:
    Ui::SignVerifyMessageDialog* ui;
    WalletModel* model = nullptr;
};

#endif // ZELVO_QT_SIGNVERIFYMESSAGEDIALOG_H
