// The dialog that creates or edits one address-book entry.
#include "qt/editaddressdialog.h"

#include "ui_editaddressdialog.h"

#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"

#include <QDataWidgetMapper>
#include <QMessageBox>

// Runs the form that adds an address-book entry or changes one, with the mode fixed at
// construction deciding which fields are editable and how a save works. The caller sets the model
// first, then loads a row for an edit. Accepting hands the fields to the model, directly for a new
// entry and mostly through the mapper for an edit. The model's edit status then selects the
// message for a refusal, and the dialog closes only after a successful save.
EditAddressDialog::EditAddressDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::EditAddressDialog), mapper(nullptr), mode(modeIn)
{
    ui->setupUi(this);

    GUIUtil::setupAddressWidget(ui->addressEdit, this);

    switch (mode) {
    case NewReceivingAddress:
        setWindowTitle(tr("New receiving address"));
        ui->addressEdit->setEnabled(false);
        break;
    case NewSendingAddress:
        setWindowTitle(tr("New sending address"));
        break;
    case EditReceivingAddress:
        setWindowTitle(tr("Edit receiving address"));
        ui->addressEdit->setEnabled(false);
        break;
    case EditSendingAddress:
        setWindowTitle(tr("Edit sending address"));
        break;
    }

    mapper = new QDataWidgetMapper(this);
    // Typed text reaches the model only on submit(), so cancelling the dialog leaves the entry
    // untouched.
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
}

EditAddressDialog::~EditAddressDialog()
{
    // The form object is no QObject, so it needs this delete; the widgets and the mapper go with
    // their parent, the dialog.
    delete ui;
}

void EditAddressDialog::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model) return;

    // Setting the mapper's model drops its mappings and current row, so the mappings come after it
    // and loadRow later still.
    mapper->setModel(model);
    mapper->addMapping(ui->labelEdit, AddressTableModel::Label);
    mapper->addMapping(ui->addressEdit, AddressTableModel::Address);
}

void EditAddressDialog::loadRow(int row)
{
    // Fills both mapped fields from the row, replacing their text; the mapper ignores a row
    // outside the model.
    mapper->setCurrentIndex(row);
}

// Returns true only with a non-empty address. A refused new entry clears the stored address, while
// a refused edit returns early and keeps it.
bool EditAddressDialog::saveCurrentRow()
{
    if (!model) return false;

    switch (mode) {
    case NewReceivingAddress:
    case NewSendingAddress:
        address = model->addRow(mode == NewSendingAddress ? AddressTableModel::Send : AddressTableModel::Receive,
                                ui->labelEdit->text(), ui->addressEdit->text());
        break;
    case EditReceivingAddress:
    case EditSendingAddress: {
        const int row = mapper->currentIndex();
        const QString oldLabel = model->data(model->index(row, AddressTableModel::Label), Qt::EditRole).toString();
        const QString oldAddress =
            model->data(model->index(row, AddressTableModel::Address), Qt::EditRole).toString();
        // With "Ann" at X changed to "Bob" at Y, this adds Bob/Y and then removes Ann/X. Changing
        // just one field goes through the mapper below.
        if (mode == EditSendingAddress && ui->labelEdit->text() != oldLabel && ui->addressEdit->text() != oldAddress) {
            // The mapper would write the label to the old address and then
            // move the entry with the label the model still holds; a new entry
            // under the typed label, then the old one's removal, keeps both.
            const QString newAddress =
                model->addRow(AddressTableModel::Send, ui->labelEdit->text(), ui->addressEdit->text());
            // Leaving before the removal keeps the old entry when the new one is refused.
            if (newAddress.isEmpty()) return false;
            model->removeRows(row, 1);
            address = newAddress;
            break;
        }
        if (!mapper->submit()) return false;
        // The mapper does not tell whether the model took each field.
        const AddressTableModel::EditStatus status = model->getEditStatus();
        // NO_CHANGES passes, so confirming an untouched entry closes the dialog normally.
        if (status != AddressTableModel::OK && status != AddressTableModel::NO_CHANGES) return false;
        address = ui->addressEdit->text();
        break;
    }
    }
    return !address.isEmpty();
}

void EditAddressDialog::accept()
{
    if (!model) return;

    if (!saveCurrentRow()) {
        switch (model->getEditStatus()) {
        case AddressTableModel::INVALID_ADDRESS:
            QMessageBox::warning(this, windowTitle(),
                                 tr("The entered address \"%1\" is not a valid Zelvo address.").arg(ui->addressEdit->text()),
                                 QMessageBox::Ok, QMessageBox::Ok);
            break;
        case AddressTableModel::DUPLICATE_ADDRESS:
            QMessageBox::warning(this, windowTitle(),
                                 tr("The entered address \"%1\" is already in the address book.").arg(ui->addressEdit->text()),
                                 QMessageBox::Ok, QMessageBox::Ok);
            break;
        case AddressTableModel::WALLET_UNLOCK_FAILURE:
            QMessageBox::critical(this, windowTitle(), tr("Could not unlock wallet."), QMessageBox::Ok,
                                  QMessageBox::Ok);
            break;
        case AddressTableModel::KEY_GENERATION_FAILURE:
            QMessageBox::critical(this, windowTitle(), tr("New key generation failed."), QMessageBox::Ok,
                                  QMessageBox::Ok);
            break;
        // No message for these two; the dialog just stays open.
        case AddressTableModel::OK:
        case AddressTableModel::NO_CHANGES:
            break;
        }
        return;
    }
    QDialog::accept();
}

QString EditAddressDialog::getAddress() const
{
    return address;
}

void EditAddressDialog::setAddress(const QString& addressIn)
{
    address = addressIn;
    // Setting text from code bypasses the field's validator, and the model sees it only on a save.
    ui->addressEdit->setText(addressIn);
}
