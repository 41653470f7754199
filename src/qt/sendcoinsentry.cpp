// One recipient row of the send page.
#include "qt/sendcoinsentry.h"

#include "ui_sendcoinsentry.h"

#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"

#include <QApplication>
#include <QClipboard>

// Holds one recipient's address, label and amount, checks them on request and hands them over as a
// SendCoinsRecipient. The send page gives the row a model, calls validate and then getValue when
// sending, and listens to removeEntry and payAmountChanged; the row does not remove itself. A
// changed address that has a label in the address table fills the label field. Without a model the
// fields still work, but the label lookup and the address book are skipped.
SendCoinsEntry::SendCoinsEntry(QWidget* parent) : QFrame(parent), ui(new Ui::SendCoinsEntry), model(nullptr)
{
    ui->setupUi(this);

    ui->addAsLabel->setPlaceholderText(tr("Enter a label for this address to add it to your address book"));
    ui->payTo->setPlaceholderText(tr("Enter a Zelvo address (e.g. %1)").arg("Nh4GPKBzjWtgCVbBExzVySXiMKZnZovB5H"));
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(ui->payTo);

    // The validator holds the 35 characters, after dropping the blanks a
    // pasted address may carry; the field's own limit would cut first.
    ui->payTo->setMaxLength(32767);
    GUIUtil::setupAddressWidget(ui->payTo, this);
}

SendCoinsEntry::~SendCoinsEntry()
{
    delete ui;
}

void SendCoinsEntry::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (model && model->getOptionsModel())
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &SendCoinsEntry::updateDisplayUnit);
    // The page's first row gets setModel twice, with null and later with the model; without
    // UniqueConnection each edit would then be signalled twice.
    connect(ui->payAmount, &VexalonAmountField::textChanged, this, &SendCoinsEntry::payAmountChanged,
            Qt::UniqueConnection);
    clear();
}

void SendCoinsEntry::setRemoveEnabled(bool enabled)
{
    ui->deleteButton->setEnabled(enabled);
}

void SendCoinsEntry::clear()
{
    ui->payTo->clear();
    ui->addAsLabel->clear();
    ui->payAmount->clear();
    ui->payTo->setFocus();
    updateDisplayUnit();
}

void SendCoinsEntry::on_deleteButton_clicked()
{
    emit removeEntry(this);
}

void SendCoinsEntry::on_payTo_textChanged(const QString& address)
{
    if (!model) return;
    const QString associatedLabel = model->getAddressTableModel()->labelForAddress(address);
    // An address without a label leaves the field alone, so a label the user typed survives.
    if (!associatedLabel.isEmpty()) ui->addAsLabel->setText(associatedLabel);
}

void SendCoinsEntry::on_addressBookButton_clicked()
{
    if (!model) return;
    AddressBookPage dlg(AddressBookPage::ForSending, AddressBookPage::SendingTab, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) {
        // Runs on_payTo_textChanged, which brings in the label.
        ui->payTo->setText(dlg.getReturnValue());
        ui->payAmount->setFocus();
    }
}

void SendCoinsEntry::on_pasteButton_clicked()
{
    ui->payTo->setText(QApplication::clipboard()->text());
}

void SendCoinsEntry::updateDisplayUnit()
{
    if (model && model->getOptionsModel()) ui->payAmount->setDisplayUnit(model->getOptionsModel()->getDisplayUnit());
}

// Checks the amount and the address without stopping at the first failure, so both get marked. An
// amount of 0 can pass the field's own check but is refused here.
bool SendCoinsEntry::validate()
{
    bool retval = true;

    if (!ui->payAmount->validate()) {
        retval = false;
    } else if (ui->payAmount->value() <= 0) {
        ui->payAmount->setValid(false);
        retval = false;
    }

    if (!ui->payTo->hasAcceptableInput() || (model && !model->validateAddress(ui->payTo->text()))) {
        ui->payTo->setValid(false);
        retval = false;
    }
    return retval;
}

SendCoinsRecipient SendCoinsEntry::getValue()
{
    SendCoinsRecipient rv;
    rv.address = ui->payTo->text();
    rv.label = ui->addAsLabel->text();
    rv.amount = ui->payAmount->value();
    return rv;
}

void SendCoinsEntry::setValue(const SendCoinsRecipient& value)
{
    // The address goes first: its change handler may fill in the address book's label, which the
    // given one, even if empty, then replaces.
    ui->payTo->setText(value.address);
    ui->addAsLabel->setText(value.label);
    ui->payAmount->setValue(value.amount);
}

bool SendCoinsEntry::isClear()
{
    return ui->payTo->text().isEmpty();
}

void SendCoinsEntry::setFocus()
{
    ui->payTo->setFocus(Qt::OtherFocusReason);
}

QWidget* SendCoinsEntry::setupTabChain(QWidget* prev)
{
    if (prev) QWidget::setTabOrder(prev, ui->payTo);
    QWidget::setTabOrder(ui->payTo, ui->addressBookButton);
    QWidget::setTabOrder(ui->addressBookButton, ui->pasteButton);
    QWidget::setTabOrder(ui->pasteButton, ui->deleteButton);
    QWidget::setTabOrder(ui->deleteButton, ui->addAsLabel);
    // Ends the row's chain; the amount field returns its last widget, from which the page links
    // on.
    return ui->payAmount->setupTabChain(ui->addAsLabel);
}
