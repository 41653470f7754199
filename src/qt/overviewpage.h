// The dashboard page of the main window: balances, recent transactions and
// the out-of-sync warning.
#ifndef ZELVO_QT_OVERVIEWPAGE_H
#define ZELVO_QT_OVERVIEWPAGE_H

#include <QModelIndex>
#include <QWidget>

class ClientModel;
class QLabel;
class WalletModel;

// For now the page holds only what the main window relies on: the models it
// is given and the two out-of-sync labels. Its balances and recent-transaction
// list come with the page's own work. GUI thread only.
class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(QWidget* parent = nullptr);

    // Neither model is owned; either may be null.
    void setClientModel(ClientModel* model);
    void setModel(WalletModel* model);
    // The labels "labelWalletStatus" and "labelTransactionsStatus" are
    // visible exactly while fShow; shown after construction.
    void showOutOfSyncWarning(bool fShow);

signals:
    // A recent transaction was clicked; the index is one of the wallet
    // model's transaction table, not of a proxy.
    void transactionClicked(const QModelIndex& index);

private:
    ClientModel* clientModel;
    WalletModel* walletModel;
    QLabel* labelWalletStatus;
    QLabel* labelTransactionsStatus;
};

#endif // ZELVO_QT_OVERVIEWPAGE_H
