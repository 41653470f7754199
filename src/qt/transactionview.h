// The transaction history of the main window's transactions page.
#ifndef ZELVO_QT_TRANSACTIONVIEW_H
#define ZELVO_QT_TRANSACTIONVIEW_H

#include <QModelIndex>
#include <QWidget>

class QTableView;
class TransactionFilterProxy;
class WalletModel;

// For now the view holds only what the main window relies on: the wallet's
// transactions in a table through a filter proxy, newest first, which the
// window can focus a row of, and the first step of the export. The filter
// bar, context menu and details come with the view's own work. GUI thread
// only.
class TransactionView : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionView(QWidget* parent = nullptr);

    // Not owned; may be null. With a model the table shows its transaction
    // table through a proxy sorted by date, newest first.
    void setModel(WalletModel* model);

signals:
    // A row of the table was double-clicked (the proxy's index).
    void doubleClicked(const QModelIndex& index);

public slots:
    // Asks for the file to export to ("Export Transaction Data"); the export
    // itself comes with the view's own work.
    void exportClicked();
    // Shows the row of index (an index of the wallet model's transaction
    // table) and makes it the table's current one, with the keyboard focus.
    void focusTransaction(const QModelIndex& index);

private slots:
    void showDetails();

private:
    WalletModel* model;
    TransactionFilterProxy* transactionProxyModel;
    QTableView* transactionView;
};

#endif // ZELVO_QT_TRANSACTIONVIEW_H
