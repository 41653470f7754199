// The dialog that creates or edits one address-book entry.
#ifndef ZELVO_QT_EDITADDRESSDIALOG_H
#define ZELVO_QT_EDITADDRESSDIALOG_H

#include <QDialog>

class AddressTableModel;
class QDataWidgetMapper;

namespace Ui {
class EditAddressDialog;
}

// A new sending address (typed by the user), a new receiving address (from
// the key pool; only the label is typed), or a change to an entry's label
// and, for a sending entry, its address. Works on the address table model and
// turns its refusals into message boxes; a refused save leaves the dialog
// open. GUI thread only.
class EditAddressDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        NewReceivingAddress,
        NewSendingAddress,
        EditReceivingAddress,
        EditSendingAddress,
    };

    explicit EditAddressDialog(Mode mode, QWidget* parent = nullptr);
    ~EditAddressDialog() override;

    // The model the entry lives in (not owned); maps the label and address
    // fields to its Label and Address columns.
    void setModel(AddressTableModel* model);
    // Shows the entry of that row of the model.
    void loadRow(int row);

    // The address the last successful save wrote; empty after a refused new
    // entry.
    QString getAddress() const;
    // Presets the address field (and what getAddress returns).
    void setAddress(const QString& address);

public slots:
    // Saves; closes as accepted when the model took the entry, else shows the
    // reason (invalid, duplicate, unlock or key failure) and stays open.
    // Without a model nothing happens.
    void accept() override;

private:
    bool saveCurrentRow();

    Ui::EditAddressDialog* ui;
    QDataWidgetMapper* mapper;
    Mode mode;
    AddressTableModel* model = nullptr;
    QString address;
};

#endif // ZELVO_QT_EDITADDRESSDIALOG_H
