// One recipient row of the send page: address, label and amount.
#ifndef ZELVO_QT_SENDCOINSENTRY_H
#define ZELVO_QT_SENDCOINSENTRY_H

#include "qt/walletmodel.h"

#include <QFrame>

namespace Ui {
class SendCoinsEntry;
}

// Validates its own fields and marks the faulty ones red, hands its content
// to the page as a SendCoinsRecipient, can be filled from a payment URI, and
// offers the sending address book and the clipboard as sources of the address.
// GUI thread only.
class SendCoinsEntry : public QFrame
{
    Q_OBJECT

public:
    explicit SendCoinsEntry(QWidget* parent = nullptr);
    ~SendCoinsEntry() override;

    // Not owned; may be null. Connects the display unit and the amount's
    // changes, then clears the row.
    void setModel(WalletModel* model);
    // Checks the amount (above 0) and the address (the validator, and the
    // model's check when there is a model); both are always looked at, and
    // each faulty field turns red. True when both pass.
    bool validate();
    // The address and label texts as they stand and the amount in base units
    // (0 when its text does not parse).
    SendCoinsRecipient getValue();
    // Address first (which may fill the label from the book), then the label
    // (replacing it, even when empty), then the amount.
    void setValue(const SendCoinsRecipient& value);
    // True when the address field is empty; label and amount are not looked at.
    bool isClear();
    // The keyboard focus into the address field.
    void setFocus();
    // Tab order prev → address → book → paste → delete → label → amount;
    // returns the amount's spin box.
    QWidget* setupTabChain(QWidget* prev);

public slots:
    void setRemoveEnabled(bool enabled);
    // Empty fields in the plain look, the first unit, then the display unit;
    // the focus goes to the address.
    void clear();

signals:
    // The row asks the page to remove it.
    void removeEntry(SendCoinsEntry* entry);
    // The amount's text changed.
    void payAmountChanged();

private slots:
    void on_deleteButton_clicked();
    // A known address (typed or set) writes its book label into the label
    // field; an unknown one leaves the field as it is.
    void on_payTo_textChanged(const QString& address);
    // The sending address book as a picker; an accepted choice goes into the
    // address field and the focus to the amount.
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void updateDisplayUnit();

private:
    Ui::SendCoinsEntry* ui;
    WalletModel* model;
};

#endif // ZELVO_QT_SENDCOINSENTRY_H
