// Which rows of the transaction table a view shows: by date, type, address or
// label text, least amount and activity, with an optional cap on the rows.
#ifndef ZELVO_QT_TRANSACTIONFILTERPROXY_H
#define ZELVO_QT_TRANSACTIONFILTERPROXY_H

#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QString>

// Sits between a TransactionTableModel and a view; it reads the rows through
// the table's roles. Sorting is the toolkit proxy's own (the views set its
// column, order and role). Every setter but setLimit re-runs the filter.
class TransactionFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit TransactionFilterProxy(QObject* parent = nullptr);

    // The widest date range: time stamps 0 and 4294967295.
    static const QDateTime& MIN_DATE();
    static const QDateTime& MAX_DATE();
    // Every type passes.
    static const quint32 ALL_TYPES = 0xFFFFFFFF;
    // The mask bit of a TransactionRecord::Type.
    static quint32 TYPE(int type) { return 1u << type; }

    // Rows whose date lies in [from, to], both ends included.
    void setDateRange(const QDateTime& from, const QDateTime& to);
    // Rows whose address or label contains the text anywhere, in any case.
    void setAddressPrefix(const QString& addrPrefix);
    // Rows whose type's bit (TYPE) is set in the mask. Announced as one
    // layout change (the rows sorted afresh), not as rows removed and
    // inserted.
    void setTypeFilter(quint32 modes);
    // Rows whose absolute amount is at least minimum (base units).
    void setMinAmount(qint64 minimum);
    // At most limit rows reported, the first in sort order; -1: no limit. The
    // filter is not re-run: the next rowCount uses it.
    void setLimit(int limit);
    // Whether Conflicted and NotAccepted rows pass.
    void setShowInactive(bool showInactive);

    // The passing rows, capped by the limit.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

private:
    QDateTime dateFrom;
    QDateTime dateTo;
    bool fWidestDates = true;  // [dateFrom, dateTo] holds MIN_DATE to MAX_DATE
    QString addrPrefix;
    quint32 typeFilter;
    qint64 minAmount;
    int limitRows;
    bool showInactive;
};

#endif // ZELVO_QT_TRANSACTIONFILTERPROXY_H
