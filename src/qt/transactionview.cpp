#include "qt/transactionview.h"

#include "qt/guiutil.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

TransactionView::TransactionView(QWidget* parent)
    : QWidget(parent), model(nullptr), transactionProxyModel(nullptr), transactionView(new QTableView(this))
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(transactionView);
    connect(transactionView, &QTableView::doubleClicked, this, &TransactionView::doubleClicked);
}

void TransactionView::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model) return;
    transactionProxyModel = new TransactionFilterProxy(this);
    transactionProxyModel->setSourceModel(model->getTransactionTableModel());
    transactionProxyModel->setDynamicSortFilter(true);
    transactionProxyModel->setSortRole(Qt::EditRole);
    transactionView->setModel(transactionProxyModel);
    transactionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    transactionView->setSortingEnabled(true);
    transactionView->sortByColumn(TransactionTableModel::Date, Qt::DescendingOrder);
    transactionView->verticalHeader()->hide();
}

void TransactionView::exportClicked()
{
    GUIUtil::getSaveFileName(this, tr("Export Transaction Data"), QString(), tr("Comma separated file (*.csv)"),
                             nullptr);
}

void TransactionView::focusTransaction(const QModelIndex& index)
{
    if (!transactionProxyModel) return;
    const QModelIndex targetIndex = transactionProxyModel->mapFromSource(index);
    transactionView->scrollTo(targetIndex);
    transactionView->setCurrentIndex(targetIndex);
    transactionView->setFocus();
}

void TransactionView::showDetails()
{
    // The details dialog comes with the view's own work.
}
