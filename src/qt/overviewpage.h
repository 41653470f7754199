// The dashboard page of the main window: the wallet's balances, its six most
// recent transactions, the node's warnings and the out-of-sync marks.
#ifndef ZELVO_QT_OVERVIEWPAGE_H
#define ZELVO_QT_OVERVIEWPAGE_H

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QWidget>

class ClientModel;
class TransactionFilterProxy;
class WalletModel;

namespace Ui {
class OverviewPage;
}

// Draws one recent transaction in a 64 x 64 row: the type's icon, and beside
// it the date and amount over the address or label. The amount is red when
// negative, grey in brackets while it does not count for the balance; under
// the dark theme address and amount are white.
class TxViewDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    explicit TxViewDelegate(QObject* parent = nullptr) : QAbstractItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    int unit = 0;  // the amounts' display unit (VexalonUnits)
};

// Balances show placeholders ("0 ZVL") until a wallet model is set; then they
// follow its balanceChanged and the options model's unit. The recent list
// holds the first six active transactions, those not yet in a block first,
// then by height. GUI thread only.
class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(QWidget* parent = nullptr);
    ~OverviewPage() override;

    // Not owned; may be null. The client model's warnings show in the banner
    // above the page, which is hidden while they are empty.
    void setClientModel(ClientModel* model);
    // Not owned; may be null. A model with an options model fills the
    // balances and the recent list.
    void setModel(WalletModel* model);
    // The labels "labelWalletStatus" and "labelTransactionsStatus" are
    // visible exactly while fShow; shown after construction.
    void showOutOfSyncWarning(bool fShow);

public slots:
    // Shows the four balances (base units) and their sum in the display
    // unit; the immature row only when its amount is not 0.
    void setBalance(qint64 balance, qint64 stake, qint64 unconfirmedBalance, qint64 immatureBalance);

signals:
    // A recent transaction was clicked; the index is one of the wallet
    // model's transaction table, not of a proxy.
    void transactionClicked(const QModelIndex& index);

private slots:
    void updateDisplayUnit();
    void handleTransactionClicked(const QModelIndex& index);
    void updateAlerts(const QString& warnings);

private:
    Ui::OverviewPage* ui;
    ClientModel* clientModel;
    WalletModel* walletModel;
    qint64 currentBalance;
    qint64 currentStake;
    qint64 currentUnconfirmedBalance;
    qint64 currentImmatureBalance;

    TxViewDelegate* txdelegate;      // owned
    TransactionFilterProxy* filter;  // owned; null until a wallet model
};

#endif // ZELVO_QT_OVERVIEWPAGE_H
