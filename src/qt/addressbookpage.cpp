// The address book page and picker.
#include "qt/addressbookpage.h"

#include "ui_addressbookpage.h"

#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/editaddressdialog.h"
#include "qt/guiutil.h"
#include "qt/qrcodedialog.h"

#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QSortFilterProxyModel>

// Presents one kind of address from an address table model through a sorting and filtering proxy,
// and turns buttons, context menu and double clicks into dialogs, model changes or signals. The
// mode decides whether it acts as a picker or a page, the tab which addresses and actions it
// offers. setModel has to run before the table has a selection model; handlers that read the
// selection directly return early until then. Rows in the view are proxy rows and must be mapped
// before they are used on the source model. A picker's result is gathered in done.
AddressBookPage::AddressBookPage(Mode modeIn, Tabs tabIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AddressBookPage), mode(modeIn), tab(tabIn)
{
    // Besides building the widgets, setupUi connects slots by their names, such as
    // on_deleteButton_clicked to the clicked signal of deleteButton. Renaming a button or such a
    // slot breaks that link without a compile error.
    ui->setupUi(this);

    switch (mode) {
    case ForSending:
        // accept calls done(Accepted), so a double click and the OK button take the same path and
        // the address is collected in one place.
        connect(ui->tableView, &QTableView::doubleClicked, this, &QDialog::accept);
        // Without this the double click that chooses an address could also open a cell editor.
        ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->tableView->setFocus();
        break;
    case ForEditing:
        // A double click edits the cell in place; what the model refuses
        // simply stays as it was.
        ui->buttonBox->setVisible(false);
        break;
    }
    switch (tab) {
    case SendingTab:
        ui->labelExplanation->setVisible(false);
        ui->deleteButton->setVisible(true);
        ui->signMessage->setVisible(false);
        break;
    case ReceivingTab:
        ui->deleteButton->setVisible(false);
        ui->verifyMessage->setVisible(false);
        ui->signMessage->setVisible(true);
        break;
    }

    // The actions borrow the button texts and lead to the same slots as the buttons, so menu and
    // buttons cannot drift apart. Copy Label and Edit have their own slots.
    QAction* copyAddressAction = new QAction(ui->copyToClipboard->text(), this);
    QAction* copyLabelAction = new QAction(tr("Copy &Label"), this);
    QAction* editAction = new QAction(tr("&Edit"), this);
    QAction* showQRCodeAction = new QAction(ui->showQRCode->text(), this);
    QAction* signMessageAction = new QAction(ui->signMessage->text(), this);
    QAction* verifyMessageAction = new QAction(ui->verifyMessage->text(), this);
    // Kept as a member, unlike the other actions, because selectionChanged switches it. It exists
    // on both tabs for that reason, though only the sending tab puts it in the menu.
    deleteAction = new QAction(ui->deleteButton->text(), this);

    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(editAction);
    if (tab == SendingTab) contextMenu->addAction(deleteAction);
    contextMenu->addSeparator();
    contextMenu->addAction(showQRCodeAction);
    if (tab == ReceivingTab) contextMenu->addAction(signMessageAction);
    if (tab == SendingTab) contextMenu->addAction(verifyMessageAction);

    connect(copyAddressAction, &QAction::triggered, this, &AddressBookPage::on_copyToClipboard_clicked);
    connect(copyLabelAction, &QAction::triggered, this, &AddressBookPage::onCopyLabelAction);
    connect(editAction, &QAction::triggered, this, &AddressBookPage::onEditAction);
    connect(deleteAction, &QAction::triggered, this, &AddressBookPage::on_deleteButton_clicked);
    connect(showQRCodeAction, &QAction::triggered, this, &AddressBookPage::on_showQRCode_clicked);
    connect(signMessageAction, &QAction::triggered, this, &AddressBookPage::on_signMessage_clicked);
    connect(verifyMessageAction, &QAction::triggered, this, &AddressBookPage::on_verifyMessage_clicked);
    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &AddressBookPage::contextualMenu);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

AddressBookPage::~AddressBookPage()
{
    delete ui;
}

// Puts a proxy between the model and the table, then wires the signals that depend on both. With
// null it returns before the proxy is made, which is why other methods test proxyModel or the
// selection model.
void AddressBookPage::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model) return;

    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    proxyModel->setDynamicSortFilter(true);
    proxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The filter compares the row's type rather than its visible text, so the sending and
    // receiving pages can share one source model and each show only their own rows.
    proxyModel->setFilterRole(AddressTableModel::TypeRole);
    proxyModel->setFilterFixedString(tab == SendingTab ? AddressTableModel::Send : AddressTableModel::Receive);
    ui->tableView->setModel(proxyModel);
    ui->tableView->sortByColumn(AddressTableModel::Label, Qt::AscendingOrder);

    ui->tableView->horizontalHeader()->resizeSection(AddressTableModel::Address, 320);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::Label, QHeaderView::Stretch);

    // The selection model is created by the table's setModel, so this connection has to come after
    // it; a later setModel on the table would replace the object and lose the connection.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AddressBookPage::selectionChanged);
    // Connected after setSourceModel on purpose of order: slots run in the order they were
    // connected, so the proxy has already taken in the new row when selectNewAddress asks it for a
    // mapping.
    connect(model, &QAbstractItemModel::rowsInserted, this, &AddressBookPage::selectNewAddress);

    // Nothing is selected yet, so this first call puts the buttons in their disabled state.
    selectionChanged();
}

void AddressBookPage::setOptionsModel(OptionsModel* optionsModelIn)
{
    optionsModel = optionsModelIn;
}

// Takes the first selected row only. The sign and verify slots rely on the empty result to emit
// their signal even without a selection.
QString AddressBookPage::selectedData(int column, int role) const
{
    if (!ui->tableView->selectionModel()) return QString();
    const QModelIndexList indexes = ui->tableView->selectionModel()->selectedRows(column);
    return indexes.isEmpty() ? QString() : indexes.at(0).data(role).toString();
}

void AddressBookPage::on_copyToClipboard_clicked()
{
    GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Address);
}

void AddressBookPage::onCopyLabelAction()
{
    GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Label);
}

void AddressBookPage::onEditAction()
{
    if (!ui->tableView->selectionModel()) return;
    const QModelIndexList indexes = ui->tableView->selectionModel()->selectedRows();
    if (indexes.isEmpty()) return;

    EditAddressDialog dlg(tab == SendingTab ? EditAddressDialog::EditSendingAddress
                                            : EditAddressDialog::EditReceivingAddress);
    dlg.setModel(model);
    // The dialog works on the source model, so the proxy row is mapped back first. Sorted by
    // label, row 0 of the table may be row 5 of the model, and the unmapped number would load
    // another address.
    dlg.loadRow(proxyModel->mapToSource(indexes.at(0)).row());
    dlg.exec();
}

void AddressBookPage::on_newAddressButton_clicked()
{
    if (!model) return;
    EditAddressDialog dlg(tab == SendingTab ? EditAddressDialog::NewSendingAddress
                                            : EditAddressDialog::NewReceivingAddress,
                          this);
    dlg.setModel(model);
    // Remembered only when the dialog was accepted; selectNewAddress compares it with rows
    // inserted afterwards, and a cancelled dialog leaves the earlier value alone.
    if (dlg.exec()) newAddressToSelect = dlg.getAddress();
}

void AddressBookPage::on_deleteButton_clicked()
{
    if (!ui->tableView->selectionModel()) return;
    const QModelIndexList indexes = ui->tableView->selectionModel()->selectedRows();
    // Removal goes through the table's own model, the proxy, which translates the row itself;
    // mapping it here as onEditAction does would translate twice.
    if (!indexes.isEmpty()) ui->tableView->model()->removeRow(indexes.at(0).row());
}

void AddressBookPage::on_signMessage_clicked()
{
    emit signMessage(selectedData(AddressTableModel::Address, Qt::DisplayRole));
}

void AddressBookPage::on_verifyMessage_clicked()
{
    emit verifyMessage(selectedData(AddressTableModel::Address, Qt::DisplayRole));
}

void AddressBookPage::selectionChanged()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel()) return;

    // With a selection the tab decides which buttons are enabled and visible. Without one they are
    // only disabled and keep their visibility, so the layout does not jump when the selection is
    // cleared.
    if (table->selectionModel()->hasSelection()) {
        const bool fSending = tab == SendingTab;
        ui->deleteButton->setEnabled(fSending);
        ui->deleteButton->setVisible(fSending);
        deleteAction->setEnabled(fSending);
        ui->signMessage->setEnabled(!fSending);
        ui->signMessage->setVisible(!fSending);
        ui->verifyMessage->setEnabled(fSending);
        ui->verifyMessage->setVisible(fSending);
        ui->copyToClipboard->setEnabled(true);
        ui->showQRCode->setEnabled(true);
    } else {
        ui->deleteButton->setEnabled(false);
        ui->showQRCode->setEnabled(false);
        ui->copyToClipboard->setEnabled(false);
        ui->signMessage->setEnabled(false);
        ui->verifyMessage->setEnabled(false);
    }
}

void AddressBookPage::done(int retval)
{
    // For a page this returns without calling QDialog::done, so accept and reject, including the
    // Escape key, leave it open.
    QTableView* table = ui->tableView;
    if (!table->selectionModel() || !table->model() || mode == ForEditing) return;

    // Cleared first so that an address from an earlier run cannot survive a run without a
    // selection.
    returnValue.clear();
    for (const QModelIndex& index : table->selectionModel()->selectedRows(AddressTableModel::Address))
        returnValue = index.data(Qt::DisplayRole).toString();
    // OK with no row selected arrives as Accepted and leaves as Rejected, so an accepted result
    // comes with a nonempty address.
    if (returnValue.isEmpty()) retval = Rejected;
    QDialog::done(retval);
}

void AddressBookPage::exportClicked()
{
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Address Book Data"), QString(),
                                                      tr("Comma separated file (*.csv)"), nullptr, "addresses.csv");
    // A null name means the file dialog was cancelled, which ends the export without a message.
    if (filename.isNull()) return;

    CSVModelWriter writer(filename);
    // Writing from the proxy rather than the model gives the file this tab's rows in the order
    // shown on screen.
    writer.setModel(proxyModel);
    writer.addColumn("Label", AddressTableModel::Label, Qt::EditRole);
    writer.addColumn("Address", AddressTableModel::Address, Qt::EditRole);
    if (!writer.write())
        QMessageBox::critical(this, tr("Error exporting"), tr("Could not write to file %1.").arg(filename),
                              QMessageBox::Abort, QMessageBox::Abort);
}

void AddressBookPage::on_showQRCode_clicked()
{
    if (!ui->tableView->selectionModel()) return;
    for (const QModelIndex& index : ui->tableView->selectionModel()->selectedRows(AddressTableModel::Address)) {
        const QString address = index.data(Qt::DisplayRole).toString();
        // The label sits in another column of the same row, hence the sibling lookup; it is read
        // in the edit role, not as the text displayed.
        const QString label = index.sibling(index.row(), AddressTableModel::Label).data(Qt::EditRole).toString();
        QRCodeDialog* dialog = new QRCodeDialog(address, label, tab == ReceivingTab, this);
        if (optionsModel) dialog->setModel(optionsModel);
        // The dialogs are shown without blocking and no pointer is kept, so each deletes itself
        // when closed; otherwise they would pile up until their parent, this page, is destroyed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
    }
}

void AddressBookPage::contextualMenu(const QPoint& point)
{
    // point is relative to the table's viewport and serves only to find the row; exec needs screen
    // coordinates, so the menu opens at the cursor.
    if (ui->tableView->indexAt(point).isValid()) contextMenu->exec(QCursor::pos());
}

void AddressBookPage::selectNewAddress(const QModelIndex& parent, int begin, int /*end*/)
{
    if (!proxyModel) return;
    // Only the first inserted row is looked at. begin is a source row, and the mapping gives an
    // invalid index when the filter hides that row, for example a receiving address on the sending
    // page.
    const QModelIndex idx = proxyModel->mapFromSource(model->index(begin, AddressTableModel::Address, parent));
    if (idx.isValid() && idx.data(Qt::EditRole).toString() == newAddressToSelect) {
        ui->tableView->setFocus();
        ui->tableView->selectRow(idx.row());
        // Forgotten after the match, so a later insertion of the same address does not move the
        // user's selection.
        newAddressToSelect.clear();
    }
}
