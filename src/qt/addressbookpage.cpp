#include "qt/addressbookpage.h"

#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"

#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

AddressBookPage::AddressBookPage(Mode modeIn, Tabs tabIn, QWidget* parent)
    : QDialog(parent), mode(modeIn), tab(tabIn), model(nullptr), optionsModel(nullptr), tableView(new QTableView(this))
{
    setWindowTitle(tr("Address Book"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(tableView);
}

void AddressBookPage::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model) return;
    // Each tab shows the rows of its kind.
    QSortFilterProxyModel* proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    proxyModel->setFilterRole(AddressTableModel::TypeRole);
    proxyModel->setFilterFixedString(tab == SendingTab ? AddressTableModel::Send : AddressTableModel::Receive);
    tableView->setModel(proxyModel);
}

void AddressBookPage::setOptionsModel(OptionsModel* optionsModelIn)
{
    optionsModel = optionsModelIn;
}

void AddressBookPage::exportClicked()
{
    GUIUtil::getSaveFileName(this, tr("Export Address Book Data"), QString(), tr("Comma separated file (*.csv)"),
                             nullptr);
}
