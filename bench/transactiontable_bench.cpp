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

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "script/key.h"
#include "util/log.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/chain/blockindex_fixture.h"

#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int TRANSACTIONS = 10'000;
constexpr int CONFIRMED = 300;

CScript PayTo(const CKey& key) { return CScript() << key.GetPubKey() << OP_CHECKSIG; }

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

// The wallet, and the rows' display and edit values as the table gives them.
struct TableWallet {
    TestChain chain;
    std::unique_ptr<CWallet> wallet = std::make_unique<CWallet>();
    std::vector<CKey> keys;
    std::vector<std::vector<QVariant>> vDisplay, vEdit;

    TableWallet()
    {
        for (int i = 0; i < 20; i++) {
            CKey key;
            key.MakeNewKey(true);
            wallet->AddKey(key);
            keys.push_back(key);
            if (i % 2) wallet->mapAddressBook[key.GetPubKey().GetID()] = "label " + std::to_string(i);
        }
        CKey keyOther;
        keyOther.MakeNewKey(true);

        LOCK2(cs_main, wallet->cs_wallet);
        CBlockIndex* pindex = chain.Add(nullptr, 1'500'000'000);
        std::vector<uint256> vReceived;  // wallet transactions whose output 0 is the wallet's
        for (int i = 0; i < TRANSACTIONS; i++) {
            const CKey& key = keys[i % keys.size()];
            CTransaction tx;
            tx.nTime = 1'500'000'000 + i;
            uint256 hashForeign = ~uint256() >> 40;  // no transaction of the wallet's
            hashForeign ^= uint256(static_cast<uint64_t>(i + 1));
            switch (i % 5) {
            case 0:  // received at two addresses
            case 3:
                tx.vin = {CTxIn(COutPoint(hashForeign, 0))};
                tx.vout = {CTxOut(COIN + i, PayTo(key)), CTxOut(2 * COIN, PayTo(keys[(i + 1) % keys.size()]))};
                break;
            case 1:  // a payment with change
                tx.vin = {CTxIn(COutPoint(vReceived[vReceived.size() - 1], 0))};
                tx.vout = {CTxOut(COIN / 2 - i, PayTo(keyOther)), CTxOut(COIN / 3, PayTo(key))};
                break;
            case 2:  // to oneself
                tx.vin = {CTxIn(COutPoint(vReceived[vReceived.size() - 1], 1))};
                tx.vout = {CTxOut(COIN - i, PayTo(key))};
                break;
            case 4:  // mixed
                tx.vin = {CTxIn(COutPoint(vReceived[vReceived.size() - 2], 1)), CTxIn(COutPoint(hashForeign, 1))};
                tx.vout = {CTxOut(COIN / 4 + i, PayTo(key)), CTxOut(3 * COIN, PayTo(keyOther))};
                break;
            }
            CWalletTx wtx(wallet.get(), tx);
            wtx.nTimeReceived = tx.nTime;
            if (i < CONFIRMED) {
                // A block of this one transaction.
                pindex = chain.Add(pindex, pindex->nTime + 120);
                pindex->hashMerkleRoot = tx.GetHash();
                wtx.hashBlock = pindex->GetBlockHash();
                wtx.nIndex = 0;
            }
            const uint256 hash = tx.GetHash();
            wallet->mapWallet.emplace(hash, wtx);
            if (i % 5 == 0 || i % 5 == 3) vReceived.push_back(hash);
        }
        chain.SetTip(pindex);
    }

    // The table's display and edit values of every cell, once.
    void Snapshot(const TransactionTableModel& table)
    {
        if (!vDisplay.empty()) return;
        for (int r = 0; r < table.rowCount(); r++) {
            std::vector<QVariant> display, edit;
            for (int c = 0; c < table.columnCount(); c++) {
                display.push_back(table.data(table.index(r, c), Qt::DisplayRole));
                edit.push_back(table.data(table.index(r, c), Qt::EditRole));
            }
            vDisplay.push_back(display);
            vEdit.push_back(edit);
        }
    }
};

TableWallet& Fixture()
{
    static TableWallet* fixture = new TableWallet();  // lives to the end of the program
    return *fixture;
}

// Neither the node's log nor the toolkit's debug lines go anywhere.
void Quiet()
{
    fPrintToDebugLog = false;
    fPrintToConsole = false;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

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
