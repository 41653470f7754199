// Wallet transactions of every kind the transaction list shows, made on a
// WalletChainTest chain: real signed transactions in real blocks, in the memory
// pool, or only in the wallet (not final, conflicted), and blocks that leave
// the main chain.
#ifndef ZELVO_TESTS_COMMON_QT_TRANSACTIONS_H
#define ZELVO_TESTS_COMMON_QT_TRANSACTIONS_H

#include "qt/optionsmodel.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "script/sign.h"
#include "util/clock.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/qt/messages.h"
#include "common/wallet/wallet_fixture.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

class WalletTxTest : public WalletChainTest
{
protected:
    void SetUp() override
    {
        WalletChainTest::SetUp();
        fUseBlackTheme = false;
        fDebug = false;
    }

    void TearDown() override
    {
        fUseBlackTheme = false;
        fDebug = false;
        WalletChainTest::TearDown();
    }

    // Runs f while another thread holds cs; fails (instead of hanging) when f
    // does not return within half a minute.
    template <typename F>
    static void WhileHeld(CCriticalSection& cs, F f)
    {
        std::promise<void> held;
        std::promise<void> done;
        std::future<void> fDone = done.get_future();
        bool fReturned = false;
        std::thread holder([&] {
            LOCK(cs);
            held.set_value();
            fReturned = fDone.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        });
        held.get_future().wait();
        f();
        done.set_value();
        holder.join();
        EXPECT_TRUE(fReturned) << "a read waited for the lock";
    }

    // A script that pays a key the wallet does not hold.
    CScript Elsewhere() { return ChainFixture::PayToKey(chain.NewKey()); }

    static CScript PayTo(const CKey& key) { return ChainFixture::PayToKey(key); }

    // A confirmed coin of nValue to a new key of the wallet's (a transaction
    // from a foreign coinbase, in a block of its own).
    COutPoint Coin(int64_t nValue)
    {
        const CTransaction tx = Fund({CTxOut(nValue, PayTo(NewWalletKey()))});
        return COutPoint(tx.GetHash(), 0);
    }

    // A transaction at the tip's time spending the indexed outputs prevouts
    // (whose keys the chain's key store holds) to vout, every input signed.
    CTransaction SpendCoins(const std::vector<COutPoint>& prevouts, const std::vector<CTxOut>& vout)
    {
        return chain.MakeSpend(prevouts, chain.Tip()->nTime, vout);
    }

    // A block on the tip whose coinbase pays nValue to key; delivered to the wallet.
    CBlock AddBlockPaying(const CKey& key, int64_t nValue = ChainFixture::POW_REWARD)
    {
        const CBlock block = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, PayTo(key), nValue);
        ConnectAndSync(block);
        return block;
    }

    // Stores tx in the wallet as the chain would offer it, but without the
    // memory pool: for transactions the pool refuses (not final) or that no
    // pool or block holds (conflicted).
    void AddToWalletOnly(const CTransaction& tx)
    {
        LOCK2(cs_main, wallet->cs_wallet);
        ASSERT_TRUE(wallet->AddToWalletIfInvolvingMe(tx, nullptr, true));
    }

    // tx with every input's sequence number below final and lock time
    // nLockTime, signed again.
    CTransaction WithLockTime(CTransaction tx, uint32_t nLockTime)
    {
        tx.nLockTime = nLockTime;
        for (CTxIn& txin : tx.vin) txin.nSequence = 0;
        LOCK(cs_main);
        CTxDB txdb("r");
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            CTransaction txPrev;
            if (!txdb.ReadDiskTx(tx.vin[i].prevout.hash, txPrev) ||
                !SignSignature(chain.KeyStore(), txPrev, tx, i, HASHTYPE_ALL))
                throw std::runtime_error("WithLockTime: cannot sign input " + std::to_string(i));
        }
        return tx;
    }

    // The wallet's entry, for changes the tests make to its notes and times.
    CWalletTx& Entry(const uint256& hash)
    {
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.at(hash);
    }

    // The rows of a stored transaction.
    QList<TransactionRecord> Rows(const uint256& hash)
    {
        LOCK2(cs_main, wallet->cs_wallet);
        return TransactionRecord::decomposeTransaction(wallet.get(), Stored(hash));
    }

    // The first row of a stored transaction, its status brought up to date.
    TransactionRecord Updated(const uint256& hash, int idx = 0)
    {
        QList<TransactionRecord> rows = Rows(hash);
        if (idx >= rows.size()) throw std::runtime_error("Updated: no such row");
        LOCK2(cs_main, wallet->cs_wallet);
        rows[idx].updateStatus(Stored(hash));
        return rows[idx];
    }

    // Sets the request count of a hash; -1 removes it (no count kept).
    void SetRequestCount(const uint256& hash, int nCount)
    {
        LOCK(wallet->cs_wallet);
        if (nCount < 0)
            wallet->mapRequestCount.erase(hash);
        else
            wallet->mapRequestCount[hash] = nCount;
    }

    // Moves the mock clock on by nSeconds.
    static void Wait(int64_t nSeconds) { SetMockTime(GetTime() + nSeconds); }
};

// The same with the wallet model over the wallet, its transaction table and
// an unlimited filter proxy over that, both watched by the model tester.
class TransactionTableFixture : public WalletTxTest
{
protected:
    std::unique_ptr<WalletModel> model;
    std::unique_ptr<TransactionFilterProxy> proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QAbstractItemModelTester> proxyTester;
    TransactionTableModel* table = nullptr;

    void TearDown() override
    {
        Close();
        DeliverQueued();
        WalletTxTest::TearDown();
    }

    // The models over the wallet as it is now (the notifications queued so
    // far delivered first).
    void Open(OptionsModel* options = nullptr)
    {
        DeliverQueued();
        model = std::make_unique<WalletModel>(wallet.get(), options);
        table = model->getTransactionTableModel();
        ASSERT_NE(table, nullptr);
        tester = std::make_unique<QAbstractItemModelTester>(table, QAbstractItemModelTester::FailureReportingMode::Fatal);
        proxy = std::make_unique<TransactionFilterProxy>();
        proxy->setSourceModel(table);
        proxyTester =
            std::make_unique<QAbstractItemModelTester>(proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // The models go, watchers first.
    void Close()
    {
        proxyTester.reset();
        tester.reset();
        proxy.reset();
        model.reset();
        table = nullptr;
    }
};

#endif // ZELVO_TESTS_COMMON_QT_TRANSACTIONS_H
