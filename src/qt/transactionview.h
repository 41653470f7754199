// The transaction history of the main window's transactions page: a filter
// bar, an optional date range, the table with its context menu, and the CSV
// export of what the filters let through.
#ifndef ZELVO_QT_TRANSACTIONVIEW_H
#define ZELVO_QT_TRANSACTIONVIEW_H

#include <QDate>
#include <QModelIndex>
#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QFrame;
class QLineEdit;
class QMenu;
class QRegularExpressionValidator;
class QTableView;
class TransactionFilterProxy;
class WalletModel;

// Built in code (no form). The filters start at "All", "All", no text and no
// amount, the range frame hidden; every filter slot does nothing until a
// wallet model is set. Dates are local. GUI thread only.
class TransactionView : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionView(QWidget* parent = nullptr);

    // The date filter's items, in the combo's order and as its item data.
    enum DateEnum {
        All,
        Today,
        ThisWeek,
        ThisMonth,
        LastMonth,
        ThisYear,
        Range,
    };

    // Not owned; may be null. With a model the table shows its transaction
    // table through a filter proxy, sorted by date, newest first; the amount
    // filter follows its options model's display unit.
    void setModel(WalletModel* model);

    // The date the period filters and the range editors count from: the
    // current local date, or what today returns while one is set (for tests;
    // null puts the clock back). Nothing else in the view reads the clock.
    static void SetTodayForTests(std::function<QDate()> today);

signals:
    // A row of the table was double-clicked (the proxy's index).
    void doubleClicked(const QModelIndex& index);

public slots:
    // The period of the date combo's item idx (see DateEnum); any but Range
    // hides the range frame, which keeps its dates.
    void chooseDate(int idx);
    // The type mask of the type combo's item idx.
    void chooseType(int idx);
    // Rows whose address or label contains prefix, in any case.
    void changedPrefix(const QString& prefix);
    // Rows whose absolute amount is at least amount, read in the display
    // unit. Empty removes the filter; a number the amount parser cannot hold
    // (more than 18 digits) lets no row through.
    void changedAmount(const QString& amount);
    // Asks for a file ("Export Transaction Data") and writes the rows that
    // pass the filters, in the table's order, as CSV; a critical box when the
    // file cannot be written.
    void exportClicked();
    // Shows the row of index (an index of the wallet model's transaction
    // table) and makes it the table's current one, with the keyboard focus.
    void focusTransaction(const QModelIndex& index);

private slots:
    void contextualMenu(const QPoint& point);
    void dateRangeChanged();
    // The details dialog of the first selected row, modal.
    void showDetails();
    void copyAddress();
    // Edits the label of the first selected row's address in the address
    // book: the entry's own dialog when the address is in the book, a new
    // sending entry with the address filled in when it is not, nothing for a
    // row without an address.
    void editLabel();
    void copyLabel();
    void copyAmount();
    void copyTxID();
    // The amount field takes as many decimals as the display unit has.
    void updateDisplayUnit();

private:
    WalletModel* model;
    TransactionFilterProxy* transactionProxyModel;
    QTableView* transactionView;

    QComboBox* dateWidget;
    QComboBox* typeWidget;
    QLineEdit* addressWidget;
    QLineEdit* amountWidget;
    QRegularExpressionValidator* amountValidator;

    QMenu* contextMenu;

    QFrame* dateRangeWidget;
    QDateEdit* dateFrom;
    QDateEdit* dateTo;

    QWidget* createDateRangeWidget();
    int displayUnit() const;
    static QDate today();
};

#endif // ZELVO_QT_TRANSACTIONVIEW_H
