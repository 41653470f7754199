// The transaction table over a wallet of 10,000 transactions of mixed kinds
// (a few hundred of them confirmed): building it (every transaction cut into
// rows under the locks), and sorting its rows through the filter proxy by
// date, status (the sort key) and amount on the edit role. Beside each, a
// plain QStandardItemModel holding the same rows' display and edit values,
// filled and sorted through a QSortFilterProxyModel. The counter data_calls
// is the number of data() calls one sort makes on its source model. The
// wallet has no file: no record write is timed.
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"

#include "common/qt/transactiontable_wallet.h"

#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace benchwallet;

// A model that counts the data() calls made on it.
template <typename Base>
class Counting : public Base
{
public:
    using Base::Base;
    mutable int64_t nCalls = 0;
    QVariant data(const QModelIndex& index, int role) const override
    {
        nCalls++;
        return Base::data(index, role);
    }
};
using CountingTable = Counting<TransactionTableModel>;
using CountingItems = Counting<QStandardItemModel>;

// The role under which the plain model keeps the display texts (its edit
// and display roles are one).
constexpr int PLAIN_DISPLAY_ROLE = Qt::UserRole + 100;

void FillPlain(QStandardItemModel& items, const TableWallet& w)
{
    items.setRowCount(static_cast<int>(w.vEdit.size()));
    items.setColumnCount(5);
    for (int r = 0; r < static_cast<int>(w.vEdit.size()); r++) {
        for (int c = 0; c < 5; c++) {
            auto* item = new QStandardItem();
            item->setData(w.vEdit[r][c], Qt::EditRole);
            item->setData(w.vDisplay[r][c], PLAIN_DISPLAY_ROLE);
            items.setItem(r, c, item);
        }
    }
}

void BM_TransactionTableRefresh(benchmark::State& state)
{
    Quiet();
    TableWallet& w = Fixture();
    int rows = 0;
    for (auto _ : state) {
        TransactionTableModel table(w.wallet.get(), nullptr);
        rows = table.rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
}
BENCHMARK(BM_TransactionTableRefresh)->Unit(benchmark::kMillisecond);

void BM_PlainModelFill(benchmark::State& state)
{
    Quiet();
    TableWallet& w = Fixture();
    {
        const TransactionTableModel table(w.wallet.get(), nullptr);
        w.Snapshot(table);
    }
    for (auto _ : state) {
        QStandardItemModel items;
        FillPlain(items, w);
        benchmark::DoNotOptimize(items.rowCount());
    }
    state.counters["rows"] = static_cast<double>(w.vEdit.size());
}
BENCHMARK(BM_PlainModelFill)->Unit(benchmark::kMillisecond);

// Sorts source (a counting model) through proxy by the column given as the
// argument: 1 Date, 0 Status, 4 Amount, on the edit role. Each iteration first
// puts the source order back, untimed.
template <typename Model>
void SortThrough(benchmark::State& state, Model& source, QSortFilterProxyModel& proxy)
{
    proxy.setSortRole(Qt::EditRole);
    proxy.setSourceModel(&source);
    const int column = static_cast<int>(state.range(0));
    int64_t nCalls = 0, nSorts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        proxy.sort(-1);
        source.nCalls = 0;
        state.ResumeTiming();
        proxy.sort(column);
        nCalls += source.nCalls;
        nSorts++;
    }
    state.counters["data_calls"] = static_cast<double>(nCalls) / static_cast<double>(nSorts);
}

void BM_TransactionTableSort(benchmark::State& state)
{
    Quiet();
    TableWallet& w = Fixture();
    CountingTable table(w.wallet.get(), nullptr);
    w.Snapshot(table);  // every status read once, as a view would have
    TransactionFilterProxy proxy;
    SortThrough(state, table, proxy);
}
BENCHMARK(BM_TransactionTableSort)->Arg(1)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PlainModelSort(benchmark::State& state)
{
    Quiet();
    TableWallet& w = Fixture();
    {
        const TransactionTableModel table(w.wallet.get(), nullptr);
        w.Snapshot(table);
    }
    CountingItems items;
    FillPlain(items, w);
    QSortFilterProxyModel proxy;
    SortThrough(state, items, proxy);
}
BENCHMARK(BM_PlainModelSort)->Arg(1)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace
