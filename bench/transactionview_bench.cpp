// Re-filtering the transaction history over a wallet of 10,000 transactions:
// one more character typed into the address filter ("label 1" to "label 13")
// and a change of the type filter ("All" to "Received with"), each through
// the view's own slots on its proxy over the real table, shown in the view's
// table. Beside each, the same change on a TransactionFilterProxy over a
// QStandardItemModel that holds the same rows' role values, sorted the same
// way in a table view set up as the view's; for the type, also the toolkit's
// own proxy over those rows, filtering on the type role. The counters
// removed, inserted and layout count the shown model's announcements over
// the run: each run of rows removed or inserted costs the table a walk of its
// header. The toolkit runs on the offscreen platform.
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"

#include "common/qt/transactiontable_wallet.h"

#include <QApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

namespace {

using namespace benchwallet;
using M = TransactionTableModel;

// The application the widgets need, made once.
void Application()
{
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_zelvo";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives to the end of the program
}

// Every column's display and edit values, and in column 0 the roles the
// filter reads, as the table gives them.
void FillRoles(QStandardItemModel& items, const TransactionTableModel& table)
{
    const int roles[] = {M::TypeRole, M::DateRole, M::AddressRole, M::LabelRole, M::AmountRole, M::StatusRole};
    items.setRowCount(table.rowCount());
    items.setColumnCount(table.columnCount());
    for (int r = 0; r < table.rowCount(); r++) {
        for (int c = 0; c < table.columnCount(); c++) {
            auto* item = new QStandardItem();
            const QModelIndex index = table.index(r, c);
            // An item's display and edit roles are one: the edit value goes
            // last, so that the rows sort by the table's own sort keys.
            item->setData(index.data(Qt::DisplayRole), Qt::DisplayRole);
            item->setData(index.data(Qt::EditRole), Qt::EditRole);
            if (c == 0)
                for (int role : roles) item->setData(index.data(role), role);
            items.setItem(r, c, item);
        }
    }
}

// The plain model behind a proxy set up as the view sets up its own.
template <typename Proxy>
struct PlainView {
    QStandardItemModel items;
    Proxy proxy;
    QTableView table;

    explicit PlainView(const TransactionTableModel& source)
    {
        FillRoles(items, source);
        proxy.setSourceModel(&items);
        proxy.setDynamicSortFilter(true);
        proxy.setSortCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setSortRole(Qt::EditRole);
        table.setModel(&proxy);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        table.setSelectionMode(QAbstractItemView::ExtendedSelection);
        table.setSortingEnabled(true);
        table.sortByColumn(M::Date, Qt::DescendingOrder);
        table.verticalHeader()->hide();
        table.horizontalHeader()->setMinimumSectionSize(23);
        table.horizontalHeader()->resizeSection(M::Status, 23);
        table.horizontalHeader()->resizeSection(M::Date, 120);
        table.horizontalHeader()->resizeSection(M::Type, 120);
        table.horizontalHeader()->setSectionResizeMode(M::ToAddress, QHeaderView::Stretch);
        table.horizontalHeader()->resizeSection(M::Amount, 100);
    }
};

// Times change after an untimed reset, and reports the rows that pass and
// the announcements of the shown model.
void Refilter(benchmark::State& state, QAbstractItemModel& shown, const std::function<void()>& reset,
              const std::function<void()>& change)
{
    int rows = 0;
    int nRemoved = 0, nLayout = 0, nInserted = 0;
    QObject::connect(&shown, &QAbstractItemModel::rowsRemoved, [&] { nRemoved++; });
    QObject::connect(&shown, &QAbstractItemModel::rowsInserted, [&] { nInserted++; });
    QObject::connect(&shown, &QAbstractItemModel::layoutChanged, [&] { nLayout++; });
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        state.ResumeTiming();
        change();
        rows = shown.rowCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = rows;
    state.counters["removed"] = nRemoved;
    state.counters["inserted"] = nInserted;
    state.counters["layout"] = nLayout;
}

struct RealView {
    WalletModel model;
    TransactionView view;

    RealView() : model(Fixture().wallet.get(), nullptr) { view.setModel(&model); }
    QAbstractItemModel& Shown() { return *view.findChild<QTableView*>()->model(); }
};

void BM_ViewAddressFilter(benchmark::State& state)
{
    Quiet();
    Application();
    RealView real;
    Refilter(
        state, real.Shown(), [&] { real.view.changedPrefix("label 1"); }, [&] { real.view.changedPrefix("label 13"); });
}
BENCHMARK(BM_ViewAddressFilter)->Unit(benchmark::kMillisecond);

void BM_PlainAddressFilter(benchmark::State& state)
{
    Quiet();
    Application();
    WalletModel model(Fixture().wallet.get(), nullptr);  // the labels come from its address table
    PlainView<TransactionFilterProxy> plain(*model.getTransactionTableModel());
    Refilter(
        state, plain.proxy, [&] { plain.proxy.setAddressPrefix("label 1"); },
        [&] { plain.proxy.setAddressPrefix("label 13"); });
}
BENCHMARK(BM_PlainAddressFilter)->Unit(benchmark::kMillisecond);

void BM_ViewTypeFilter(benchmark::State& state)
{
    Quiet();
    Application();
    RealView real;
    Refilter(
        state, real.Shown(), [&] { real.view.chooseType(0); }, [&] { real.view.chooseType(1); });
}
BENCHMARK(BM_ViewTypeFilter)->Unit(benchmark::kMillisecond);

void BM_PlainTypeFilter(benchmark::State& state)
{
    Quiet();
    Application();
    WalletModel model(Fixture().wallet.get(), nullptr);
    PlainView<TransactionFilterProxy> plain(*model.getTransactionTableModel());
    const quint32 received = TransactionFilterProxy::TYPE(TransactionRecord::RecvWithAddress) |
                             TransactionFilterProxy::TYPE(TransactionRecord::RecvFromOther);
    Refilter(
        state, plain.proxy, [&] { plain.proxy.setTypeFilter(TransactionFilterProxy::ALL_TYPES); },
        [&] { plain.proxy.setTypeFilter(received); });
}
BENCHMARK(BM_PlainTypeFilter)->Unit(benchmark::kMillisecond);

// The toolkit's own proxy over the same rows, filtering on the type role by
// a pattern of the received types' numbers.
void BM_ToolkitTypeFilter(benchmark::State& state)
{
    Quiet();
    Application();
    WalletModel model(Fixture().wallet.get(), nullptr);
    PlainView<QSortFilterProxyModel> plain(*model.getTransactionTableModel());
    plain.proxy.setFilterRole(M::TypeRole);
    const QRegularExpression received(QString("^(%1|%2)$")
                                          .arg(static_cast<int>(TransactionRecord::RecvWithAddress))
                                          .arg(static_cast<int>(TransactionRecord::RecvFromOther)));
    Refilter(
        state, plain.proxy, [&] { plain.proxy.setFilterRegularExpression(QRegularExpression()); },
        [&] { plain.proxy.setFilterRegularExpression(received); });
}
BENCHMARK(BM_ToolkitTypeFilter)->Unit(benchmark::kMillisecond);

} // namespace
