// A wallet of 10,000 transactions of mixed kinds (a few hundred of them
// confirmed), without a file, for the benchmarks of the transaction table and
// the views over it, built once per program, with the rows' display and edit values as the
// table gives them.
#ifndef ZELVO_TESTS_COMMON_QT_TRANSACTIONTABLE_WALLET_H
#define ZELVO_TESTS_COMMON_QT_TRANSACTIONTABLE_WALLET_H

#include "qt/transactiontablemodel.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "script/key.h"
#include "util/log.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/chain/blockindex_fixture.h"

#include <QVariant>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

namespace benchwallet {

constexpr int TRANSACTIONS = 10'000;
constexpr int CONFIRMED = 300;

inline CScript PayTo(const CKey& key) { return CScript() << key.GetPubKey() << OP_CHECKSIG; }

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

inline TableWallet& Fixture()
{
    static TableWallet* fixture = new TableWallet();  // lives to the end of the program
    return *fixture;
}

// Neither the node's log nor the toolkit's debug lines go anywhere.
inline void Quiet()
{
    fPrintToDebugLog = false;
    fPrintToConsole = false;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

} // namespace benchwallet

#endif // ZELVO_TESTS_COMMON_QT_TRANSACTIONTABLE_WALLET_H
