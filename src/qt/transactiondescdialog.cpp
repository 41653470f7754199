/*
 * Fetches a row's long description from the model once, while being constructed, and shows it as
 * HTML; an open dialog does not follow later changes.
 */
#include "qt/transactiondescdialog.h"

#include "qt/transactiontablemodel.h"

#include "ui_transactiondescdialog.h"

#include <QModelIndex>

TransactionDescDialog::TransactionDescDialog(const QModelIndex& idx, QWidget* parent)
    : QDialog(parent), ui(new Ui::TransactionDescDialog)
{
    ui->setupUi(this);
    const QString desc = idx.data(TransactionTableModel::LongDescriptionRole).toString();
    ui->detailText->setHtml(desc);
}

TransactionDescDialog::~TransactionDescDialog()
{
    delete ui;
}
