// The dialog that shows one transaction row's full description.
#ifndef ZELVO_QT_TRANSACTIONDESCDIALOG_H
#define ZELVO_QT_TRANSACTIONDESCDIALOG_H

#include <QDialog>

class QModelIndex;

namespace Ui {
class TransactionDescDialog;
}

// Shows, read-only, the HTML description the transaction table gives for a
// row (its long-description role); the description escapes what it quotes.
// One button, Close, which (as Escape) ends the dialog. GUI thread only.
class TransactionDescDialog : public QDialog
{
    Q_OBJECT

public:
    // idx: an index of a transaction table row, or of a proxy over it. A row
    // whose transaction has left the wallet shows an empty text.
    explicit TransactionDescDialog(const QModelIndex& idx, QWidget* parent = nullptr);
    ~TransactionDescDialog() override;

private:
    Ui::TransactionDescDialog* ui;
};

#endif // ZELVO_QT_TRANSACTIONDESCDIALOG_H
