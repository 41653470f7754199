// The send page of the main window: recipients, comment, coin control box.
#ifndef ZELVO_QT_SENDCOINSDIALOG_H
#define ZELVO_QT_SENDCOINSDIALOG_H

#include "qt/walletmodel.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class SendCoinsEntry;

namespace Ui {
class SendCoinsDialog;
}

// The user enters one or more recipients (SendCoinsEntry rows), an optional
// public comment, and with coin control on the inputs and a change address;
// Send validates, asks, unlocks, sends through the wallet model and tells
// the outcome. A QDialog inside the main window's page stack: accept and
// reject only clear the page, so Escape clears it and Return presses Send.
// The coin control state is CoinControlDialog's process-wide one. GUI thread
// only.
class SendCoinsDialog : public QDialog
{
    Q_OBJECT

public:
    // The most bytes (UTF-8) of comment the page sends: the wallet stores
    // "..." + comment + "..." in at most MAX_TX_COMMENT_LEN bytes and would
    // cut a longer one silently.
    static const int MAX_COMMENT_BYTES;

    // How the page sends: WalletModel::sendCoins by default. Tests put a
    // function in its place to reach statuses a real wallet cannot be driven
    // into; it gets the model, the comment, the recipients and the coin control
    // (null when coin control is off).
    using SendFunction = std::function<WalletModel::SendCoinsReturn(
        WalletModel*, const QString&, const QList<SendCoinsRecipient>&, const CCoinControl*)>;

    explicit SendCoinsDialog(QWidget* parent = nullptr);
    ~SendCoinsDialog() override;

    // Not owned; may be null. With a model that has an options model: the
    // entries get it, the balance shows and follows it, the coin control box
    // follows the options (shown while coin control features are on).
    void setModel(WalletModel* model);

    // prev (when not null) → comment → each entry's chain → Add Recipient →
    // Send; returns Send.
    QWidget* setupTabChain(QWidget* prev);

    // Fills the single clear entry, else adds one and fills it. During a
    // send the recipient waits, in order, and is pasted when the send is over
    // (after a successful send has cleared the page), so that the entries never
    // change under a send and no recipient is lost.
    void pasteEntry(const SendCoinsRecipient& rv);
    // A payment URI: false when it does not parse, its address is not valid or
    // its amount is below 0 or above what the amount field can show; the page
    // is then unchanged. Else the recipient goes to pasteEntry and the result
    // is true.
    bool handleURI(const QString& uri);

    void setSendFunctionForTests(SendFunction send) { sendFunction = std::move(send); }

public slots:
    // Empty comment, exactly one fresh entry, Send the default button.
    void clear();
    void reject() override;
    void accept() override;
    SendCoinsEntry* addEntry();
    void updateRemoveEnabled();
    // Shows the balance in the display unit; the other three are not shown.
    void setBalance(qint64 balance, qint64 stake, qint64 unconfirmedBalance, qint64 immatureBalance);

private slots:
    void on_sendButton_clicked();
    void removeEntry(SendCoinsEntry* entry);
    void updateDisplayUnit();
    void coinControlFeatureChanged(bool checked);
    void coinControlButtonClicked();
    void coinControlChangeChecked(int state);
    void coinControlChangeEdited(const QString& text);
    void coinControlUpdateLabels();
    void coinControlClipboardQuantity();
    void coinControlClipboardAmount();
    void coinControlClipboardFee();
    void coinControlClipboardAfterFee();
    void coinControlClipboardBytes();
    void coinControlClipboardPriority();
    void coinControlClipboardLowOutput();
    void coinControlClipboardChange();

private:
    Ui::SendCoinsDialog* ui;
    WalletModel* model;
    // False from the confirmation question until the send is over.
    bool fNewRecipientAllowed;
    // Recipients that arrived during a send, oldest first.
    QList<SendCoinsRecipient> pendingRecipients;
    SendFunction sendFunction;

    // The send once the entries are valid: question, unlock, send, outcome.
    void send(const QString& comment, const QList<SendCoinsRecipient>& recipients);
};

#endif // ZELVO_QT_SENDCOINSDIALOG_H
