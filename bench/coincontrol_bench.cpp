// The coin control dialog over a wallet of 10,000 confirmed outputs at 200
// addresses (one of them holding 5,000): building the view in tree and in
// list mode, beside a plain QTreeWidget filled with the same rows, texts,
// flags and check states and sorted alike; select-all over every output
// (check all, then uncheck all); and checking one address row of 5,000
// outputs by Space, and again to uncheck, with the labels computed once per
// action. The counter label_computations is per action. The wallet has no
// file; the widgets run on the offscreen platform.
#include "qt/coincontroldialog.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "script/key.h"
#include "util/log.h"
#include "util/sync.h"
#include "wallet/coincontrol.h"
#include "wallet/wallet.h"

#include "common/chain/blockindex_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QKeyEvent>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int ADDRESSES = 200;
constexpr int TRANSACTIONS = 100;
constexpr int OUTPUTS_PER_TX = 100;  // half of each to the first address

CScript PayTo(const CKey& key)
{
    CScript script;
    script.SetDestination(key.GetPubKey().GetID());
    return script;
}

struct CoinWallet {
    QTemporaryDir home;
    std::unique_ptr<QApplication> app;
    TestChain chain;
    std::unique_ptr<CWallet> wallet = std::make_unique<CWallet>();
    std::vector<CKey> keys;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;

    CoinWallet()
    {
        // Settings go to a folder of the benchmark's own.
        qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_zelvo";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);

        for (int i = 0; i < ADDRESSES; i++) {
            CKey key;
            key.MakeNewKey(true);
            wallet->AddKey(key);
            keys.push_back(key);
            if (i % 2) wallet->mapAddressBook[key.GetPubKey().GetID()] = "label " + std::to_string(i);
        }
        {
            LOCK2(cs_main, wallet->cs_wallet);
            CBlockIndex* pindex = chain.Add(nullptr, 1'500'000'000);
            int nOther = 0;
            for (int t = 0; t < TRANSACTIONS; t++) {
                CTransaction tx;
                tx.nTime = 1'500'000'000 + t;
                uint256 hashForeign = ~uint256() >> 40;  // no transaction of the wallet's
                hashForeign ^= uint256(static_cast<uint64_t>(t + 1));
                tx.vin = {CTxIn(COutPoint(hashForeign, 0))};
                for (int j = 0; j < OUTPUTS_PER_TX; j++) {
                    const CKey& key = j < OUTPUTS_PER_TX / 2 ? keys[0] : keys[1 + nOther++ % (ADDRESSES - 1)];
                    tx.vout.emplace_back(10'000 + t * OUTPUTS_PER_TX + j, PayTo(key));
                }
                CWalletTx wtx(wallet.get(), tx);
                wtx.nTimeReceived = tx.nTime;
                pindex = chain.Add(pindex, pindex->nTime + 120);
                pindex->hashMerkleRoot = tx.GetHash();
                wtx.hashBlock = pindex->GetBlockHash();
                wtx.nIndex = 0;
                wallet->mapWallet.emplace(tx.GetHash(), wtx);
            }
            // Every output some confirmations deep.
            for (int i = 0; i < 10; i++) pindex = chain.Add(pindex, pindex->nTime + 120);
            chain.SetTip(pindex);
        }
        options = std::make_unique<OptionsModel>();
        model = std::make_unique<WalletModel>(wallet.get(), options.get());
    }
};

CoinWallet& Fixture()
{
    static CoinWallet* fixture = new CoinWallet();  // lives to the end of the program
    return *fixture;
}

void Quiet()
{
    fPrintToDebugLog = false;
    fPrintToConsole = false;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

QTreeWidget* Tree(QDialog& dialog)
{
    return dialog.findChild<QTreeWidget*>("treeWidget");
}

void SetMode(CoinControlDialog& dialog, bool fList)
{
    dialog.findChild<QRadioButton*>(fList ? "radioListMode" : "radioTreeMode")->setChecked(true);
}

// The dialog's view, rebuilt by setModel (the labels with nothing selected
// cost next to nothing). Argument: 0 tree, 1 list.
void BM_CoinControlUpdateView(benchmark::State& state)
{
    Quiet();
    CoinWallet& w = Fixture();
    CoinControlDialog::coinControl->SetNull();
    CoinControlDialog dialog;
    dialog.setModel(w.model.get());
    SetMode(dialog, state.range(0) == 1);
    for (auto _ : state) {
        dialog.setModel(w.model.get());
        benchmark::DoNotOptimize(Tree(dialog)->topLevelItemCount());
    }
    state.counters["rows"] = Tree(dialog)->topLevelItemCount();
}
BENCHMARK(BM_CoinControlUpdateView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One row as the dialog made it: texts, tool tips, flags, check state,
// background, and its children.
struct Row {
    std::vector<QString> texts;
    QString tip;
    Qt::ItemFlags flags;
    Qt::CheckState check;
    bool fBackground;
    std::vector<Row> children;
};

Row Snapshot(QTreeWidgetItem* item)
{
    Row row;
    for (int c = 0; c < item->columnCount(); c++) row.texts.push_back(item->text(c));
    row.tip = item->toolTip(CoinControlDialog::COLUMN_LABEL);
    row.flags = item->flags();
    row.check = item->checkState(0);
    row.fBackground = item->background(0).style() != Qt::NoBrush;
    for (int i = 0; i < item->childCount(); i++) row.children.push_back(Snapshot(item->child(i)));
    return row;
}

QTreeWidgetItem* Make(const Row& row)
{
    auto* item = new QTreeWidgetItem();
    item->setFlags(row.flags);
    item->setCheckState(0, row.check);
    for (size_t c = 0; c < row.texts.size(); c++) {
        if (row.fBackground) item->setBackground(static_cast<int>(c), QColor(248, 247, 246));
        item->setText(static_cast<int>(c), row.texts[c]);
    }
    if (!row.tip.isEmpty()) item->setToolTip(CoinControlDialog::COLUMN_LABEL, row.tip);
    for (const Row& child : row.children) item->addChild(Make(child));
    return item;
}

// The same rows into a plain QTreeWidget of eleven columns, sorted by the
// padded amount, largest first. Argument: 0 tree, 1 list.
void BM_PlainTreeFill(benchmark::State& state)
{
    Quiet();
    CoinWallet& w = Fixture();
    CoinControlDialog::coinControl->SetNull();
    std::vector<Row> rows;
    {
        CoinControlDialog dialog;
        SetMode(dialog, state.range(0) == 1);
        dialog.setModel(w.model.get());
        for (int i = 0; i < Tree(dialog)->topLevelItemCount(); i++)
            rows.push_back(Snapshot(Tree(dialog)->topLevelItem(i)));
    }
    QTreeWidget tree;
    tree.setColumnCount(11);
    for (auto _ : state) {
        tree.clear();
        QList<QTreeWidgetItem*> items;
        for (const Row& row : rows) items.append(Make(row));
        tree.addTopLevelItems(items);
        tree.sortItems(CoinControlDialog::COLUMN_AMOUNT_INT64, Qt::DescendingOrder);
        benchmark::DoNotOptimize(tree.topLevelItemCount());
    }
    state.counters["rows"] = tree.topLevelItemCount();
}
BENCHMARK(BM_PlainTreeFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Select-all twice per iteration: every output checked, then none.
void BM_CoinControlSelectAll(benchmark::State& state)
{
    Quiet();
    CoinWallet& w = Fixture();
    CoinControlDialog::coinControl->SetNull();
    CoinControlDialog dialog;
    dialog.setModel(w.model.get());
    dialog.show();
    auto* button = dialog.findChild<QPushButton*>("pushButtonSelectAll");
    int64_t nActions = 0;
    const int nBefore = CoinControlDialog::nUpdateLabelsCalls;
    size_t nSelected = 0;
    for (auto _ : state) {
        button->click();
        QCoreApplication::processEvents();
        nSelected = CoinControlDialog::coinControl->setSelected.size();
        button->click();
        QCoreApplication::processEvents();
        nActions += 2;
    }
    state.counters["selected"] = static_cast<double>(nSelected);
    state.counters["label_computations"] =
        static_cast<double>(CoinControlDialog::nUpdateLabelsCalls - nBefore) / static_cast<double>(nActions);
    CoinControlDialog::coinControl->SetNull();
}
BENCHMARK(BM_CoinControlSelectAll)->Unit(benchmark::kMillisecond);

// Space on the address row of 5,000 outputs, twice per iteration (checked,
// then unchecked), each followed by the one label computation it schedules.
void BM_CoinControlCheckAddressRow(benchmark::State& state)
{
    Quiet();
    CoinWallet& w = Fixture();
    CoinControlDialog::coinControl->SetNull();
    CoinControlDialog dialog;
    dialog.setModel(w.model.get());
    dialog.show();
    QTreeWidget* tree = Tree(dialog);
    const QString address = QString::fromStdString(CVexalonAddress(w.keys[0].GetPubKey().GetID()).ToString());
    QTreeWidgetItem* row = nullptr;
    for (int i = 0; i < tree->topLevelItemCount(); i++)
        if (tree->topLevelItem(i)->text(CoinControlDialog::COLUMN_ADDRESS) == address) row = tree->topLevelItem(i);
    tree->setCurrentItem(row);
    int64_t nActions = 0;
    const int nBefore = CoinControlDialog::nUpdateLabelsCalls;
    size_t nSelected = 0;
    auto space = [tree] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        QCoreApplication::sendEvent(tree, &press);
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        space();
        nSelected = CoinControlDialog::coinControl->setSelected.size();
        space();
        nActions += 2;
    }
    state.counters["children"] = row ? row->childCount() : 0;
    state.counters["selected"] = static_cast<double>(nSelected);
    state.counters["label_computations"] =
        static_cast<double>(CoinControlDialog::nUpdateLabelsCalls - nBefore) / static_cast<double>(nActions);
    CoinControlDialog::coinControl->SetNull();
}
BENCHMARK(BM_CoinControlCheckAddressRow)->Unit(benchmark::kMillisecond);

} // namespace
