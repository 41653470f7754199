// The transaction rows' filter.
#include "qt/transactionfilterproxy.h"

#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"

#include <algorithm>
#include <cstdlib>

const QDateTime& TransactionFilterProxy::MIN_DATE()
{
    static const QDateTime minDate = QDateTime::fromSecsSinceEpoch(0);
    return minDate;
}

const QDateTime& TransactionFilterProxy::MAX_DATE()
{
    static const QDateTime maxDate = QDateTime::fromSecsSinceEpoch(0xFFFFFFFF);
    return maxDate;
}

TransactionFilterProxy::TransactionFilterProxy(QObject* parent)
    : QSortFilterProxyModel(parent), dateFrom(MIN_DATE()), dateTo(MAX_DATE()), addrPrefix(), typeFilter(ALL_TYPES),
      minAmount(0), limitRows(-1), showInactive(true)
{
}

bool TransactionFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);

    // Each role is read only when its test is reached.
    if (!showInactive) {
        const int status = index.data(TransactionTableModel::StatusRole).toInt();
        if (status == TransactionStatus::Conflicted || status == TransactionStatus::NotAccepted) return false;
    }
    const int type = index.data(TransactionTableModel::TypeRole).toInt();
    if (!(TYPE(type) & typeFilter)) return false;
    // Every row's time lies in the widest range; reading it would cost a
    // local-time conversion per row.
    if (!fWidestDates) {
        const QDateTime datetime = index.data(TransactionTableModel::DateRole).toDateTime();
        if (datetime < dateFrom || datetime > dateTo) return false;
    }
    const QString address = index.data(TransactionTableModel::AddressRole).toString();
    if (!address.contains(addrPrefix, Qt::CaseInsensitive)) {
        const QString label = index.data(TransactionTableModel::LabelRole).toString();
        if (!label.contains(addrPrefix, Qt::CaseInsensitive)) return false;
    }
    const qint64 amount = std::llabs(index.data(TransactionTableModel::AmountRole).toLongLong());
    if (amount < minAmount) return false;
    return true;
}

void TransactionFilterProxy::setDateRange(const QDateTime& from, const QDateTime& to)
{
    dateFrom = from;
    dateTo = to;
    fWidestDates = from <= MIN_DATE() && to >= MAX_DATE();
    invalidateFilter();
}

void TransactionFilterProxy::setAddressPrefix(const QString& addrPrefixIn)
{
    addrPrefix = addrPrefixIn;
    invalidateFilter();
}

void TransactionFilterProxy::setTypeFilter(quint32 modes)
{
    typeFilter = modes;
    // A new type takes or brings back rows all over the sorted list: one
    // layout change, where the incremental filter would announce every run
    // of rows on its own (thousands of them, each of which makes a view walk
    // its header's sections).
    invalidate();
}

void TransactionFilterProxy::setMinAmount(qint64 minimum)
{
    minAmount = minimum;
    invalidateFilter();
}

void TransactionFilterProxy::setLimit(int limit)
{
    limitRows = limit;
}

void TransactionFilterProxy::setShowInactive(bool showInactiveIn)
{
    showInactive = showInactiveIn;
    invalidateFilter();
}

int TransactionFilterProxy::rowCount(const QModelIndex& parent) const
{
    if (limitRows != -1) return std::min(QSortFilterProxyModel::rowCount(parent), limitRows);
    return QSortFilterProxyModel::rowCount(parent);
}
