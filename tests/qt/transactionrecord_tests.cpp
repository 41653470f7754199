// Tests of the transaction rows on a wallet that follows a chain of real
// blocks: how each kind of transaction is cut into rows, every status a row
// can have, the sort key and the row ids.
#include "qt/transactionrecord.h"

#include "chain/base58.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "chain/merkletx.h"
#include "util/sync.h"
#include "util/timedata.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/qt/print.h"
#include "common/qt/transactions.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

std::string AddressOf(const CKey& key)
{
    return CVexalonAddress(key.GetPubKey().GetID()).ToString();
}

// What a test expects of one row.
struct Row {
    TransactionRecord::Type type;
    std::string address;
    int64_t debit;
    int64_t credit;
    int idx;
    bool operator==(const Row& other) const = default;
    friend void PrintTo(const Row& r, std::ostream* os)
    {
        *os << "{type " << r.type << ", \"" << r.address << "\", debit " << r.debit << ", credit " << r.credit
            << ", idx " << r.idx << "}";
    }
};

std::vector<Row> RowsOf(const QList<TransactionRecord>& records)
{
    std::vector<Row> rows;
    for (const TransactionRecord& rec : records) rows.push_back({rec.type, rec.address, rec.debit, rec.credit, rec.idx});
    return rows;
}

class TransactionRecordTest : public WalletTxTest
{
protected:
    // The entry of the block that holds the transaction.
    CBlockIndex* BlockOf(const uint256& hashTx)
    {
        LOCK(cs_main);
        return mapBlockIndex.at(Stored(hashTx).hashBlock);
    }

    TransactionStatus::Status StatusOf(const uint256& hash)
    {
        return Updated(hash).status.status;
    }
};

TEST_F(TransactionRecordTest, Decomposition)
{
    using T = TransactionRecord;

    // Received at two of the wallet's addresses, with a foreign output between them.
    const CKey keyA = NewWalletKey();
    const CKey keyB = NewWalletKey();
    const CTransaction txTwo = Fund(
        {CTxOut(3 * COIN, PayTo(keyA)), CTxOut(5 * COIN, Elsewhere()), CTxOut(4 * COIN, PayTo(keyB))});

    // A payment of 10 with change and a fee of 1, and one to two foreign
    // outputs around the change.
    const CKey keyPayee = chain.NewKey();
    const CTransaction txSend = SpendCoins(
        {Coin(20 * COIN)}, {CTxOut(9 * COIN, PayTo(NewWalletKey())), CTxOut(10 * COIN, PayTo(keyPayee))});
    const CKey keyPayee2 = chain.NewKey();
    const CTransaction txSendTwo =
        SpendCoins({Coin(20 * COIN)}, {CTxOut(5 * COIN, PayTo(keyPayee)), CTxOut(9 * COIN, PayTo(NewWalletKey())),
                                       CTxOut(5 * COIN, PayTo(keyPayee2))});

    // To oneself: a labelled address (not change) and an unlabelled one (change).
    const CKey keyLabelled = NewWalletKey();
    wallet->SetAddressBookName(keyLabelled.GetPubKey().GetID(), "savings");
    const CTransaction txSelf = SpendCoins(
        {Coin(20 * COIN)}, {CTxOut(12 * COIN, PayTo(keyLabelled)), CTxOut(7 * COIN, PayTo(NewWalletKey()))});

    // A foreign input beside the wallet's: the wallet puts in 5 and gets 3 back.
    const CTransaction txForeignCoin = Fund({CTxOut(20 * COIN, Elsewhere())});
    const CTransaction txMixed = SpendCoins({Coin(5 * COIN), COutPoint(txForeignCoin.GetHash(), 0)},
                                            {CTxOut(3 * COIN, PayTo(NewWalletKey())), CTxOut(21 * COIN, Elsewhere())});
    AddBlock({txSend, txSendTwo, txSelf, txMixed});

    // A bare 1-of-1 multisig output of the wallet's key: no address.
    const CKey keyScript = NewWalletKey();
    const CScript scriptMulti = CScript() << OP_1 << keyScript.GetPubKey() << OP_1 << OP_CHECKMULTISIG;
    const CTransaction txScript = Fund({CTxOut(2 * COIN, scriptMulti)});
    const CTransaction txScriptNoNote = Fund({CTxOut(COIN, scriptMulti)});
    Entry(txScript.GetHash()).mapValue["from"] = "Alice <shop>";

    // A coin stake paying two of the wallet's outputs: 12 out of 10 in.
    const CKey keyStake = NewWalletKey();
    const COutPoint coinStake = Coin(10 * COIN);
    const CTransaction txStake = SpendCoins(
        {coinStake}, {CTxOut(0, CScript()), CTxOut(6 * COIN, PayTo(keyStake)), CTxOut(6 * COIN, PayTo(NewWalletKey()))});
    ASSERT_TRUE(txStake.IsCoinStake());
    AddBlock({txStake});

    // A coinbase to the wallet.
    const CKey keyMined = NewWalletKey();
    const CBlock blockMined = AddBlockPaying(keyMined);
    const uint256 hashCoinBase = blockMined.vtx[0].GetHash();

    struct Case {
        const char* name;
        uint256 hash;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"two received outputs",
         txTwo.GetHash(),
         {{T::RecvWithAddress, AddressOf(keyA), 0, 3 * COIN, 0}, {T::RecvWithAddress, AddressOf(keyB), 0, 4 * COIN, 1}}},
        {"a send with change and fee", txSend.GetHash(), {{T::SendToAddress, AddressOf(keyPayee), -11 * COIN, 0, 0}}},
        {"the fee on the first foreign output only",
         txSendTwo.GetHash(),
         {{T::SendToAddress, AddressOf(keyPayee), -6 * COIN, 0, 0},
          {T::SendToAddress, AddressOf(keyPayee2), -5 * COIN, 0, 1}}},
        {"to oneself: -(debit - change), credit - change",
         txSelf.GetHash(),
         {{T::SendToSelf, "", -13 * COIN, 12 * COIN, 0}}},
        {"a foreign input: the net", txMixed.GetHash(), {{T::Other, "", -2 * COIN, 0, 0}}},
        {"a script output with a note", txScript.GetHash(), {{T::RecvFromOther, "Alice <shop>", 0, 2 * COIN, 0}}},
        {"a script output without one", txScriptNoNote.GetHash(), {{T::RecvFromOther, "", 0, COIN, 0}}},
        {"an immature coin stake: outputs - inputs",
         txStake.GetHash(),
         {{T::Generated, AddressOf(keyStake), 0, 2 * COIN, 0}}},
        {"a coinbase", hashCoinBase, {{T::Generated, AddressOf(keyMined), 0, ChainFixture::POW_REWARD, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(RowsOf(Rows(c.hash)), c.rows) << c.name;

    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_EQ(Stored(txStake.GetHash()).GetCredit(), 0);
        EXPECT_TRUE(TransactionRecord::showTransaction(Stored(hashCoinBase)));
        EXPECT_TRUE(TransactionRecord::showTransaction(Stored(txStake.GetHash())));
    }

    // Mature, the stake's row is the net.
    chain.ExtendWork(nCoinbaseMaturity + WALLET_MATURITY_MARGIN, SPACING);
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_EQ(Stored(txStake.GetHash()).GetCredit(), 12 * COIN);
    }
    EXPECT_EQ(RowsOf(Rows(txStake.GetHash())), (std::vector<Row>{{T::Generated, AddressOf(keyStake), 0, 2 * COIN, 0}}));

    // A coinbase whose block left the main chain has no rows to show.
    const CBlock blockLate = AddBlockPaying(NewWalletKey());
    const uint256 hashLate = blockLate.vtx[0].GetHash();
    ForkAround(BlockOf(hashLate));
    LOCK2(cs_main, wallet->cs_wallet);
    EXPECT_FALSE(TransactionRecord::showTransaction(Stored(hashLate)));
    EXPECT_TRUE(TransactionRecord::showTransaction(Stored(hashCoinBase)));  // deep in the main chain still
}

TEST_F(TransactionRecordTest, ConfirmationsAndOffline)
{
    const CTransaction tx = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    chain.ExtendWork(8, SPACING);
    TransactionRecord rec = Updated(tx.GetHash());
    EXPECT_EQ(rec.status.status, TransactionStatus::Confirming);
    EXPECT_EQ(rec.status.depth, 9);
    EXPECT_TRUE(rec.status.countsForBalance);
    chain.ExtendWork(1, SPACING);
    rec = Updated(tx.GetHash());
    EXPECT_EQ(rec.status.status, TransactionStatus::Confirmed);
    EXPECT_EQ(rec.status.depth, 10);

    // A transaction the wallet sent that nobody asked for counts as asked
    // for once a block holds it: still Confirming after 121 s.
    const CTransaction txNew = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    SetRequestCount(txNew.GetHash(), 0);
    Wait(121);
    EXPECT_EQ(Stored(txNew.GetHash()).GetRequestCount(), 1);
    EXPECT_EQ(StatusOf(txNew.GetHash()), TransactionStatus::Confirming);

    // Unconfirmed in the pool: Offline only with an exact 0 after more than 120 s.
    const CTransaction txPooled =
        Spend(tx, 0, {CTxOut(COIN / 2, PayTo(NewWalletKey())), CTxOut(COIN / 2 - CENT, Elsewhere())});
    ASSERT_TRUE(Pool(txPooled));
    const uint256 hash = txPooled.GetHash();
    struct Case {
        int64_t nWait;
        int nRequests;  // -1: none kept
        TransactionStatus::Status status;
    };
    const Case cases[] = {
        {0, -1, TransactionStatus::Unconfirmed},
        {0, 0, TransactionStatus::Unconfirmed},
        {120, 0, TransactionStatus::Unconfirmed},
        {1, -1, TransactionStatus::Unconfirmed},  // 121 s, no count
        {0, 3, TransactionStatus::Unconfirmed},
        {0, 0, TransactionStatus::Offline},
    };
    for (const Case& c : cases) {
        Wait(c.nWait);
        SetRequestCount(hash, c.nRequests);
        rec = Updated(hash);
        EXPECT_EQ(rec.status.status, c.status) << c.nWait << " " << c.nRequests;
        EXPECT_EQ(rec.status.depth, 0);
    }

    // In no block and no pool: Conflicted, before the offline test.
    mempool.remove(txPooled);
    rec = Updated(hash);
    EXPECT_EQ(rec.status.status, TransactionStatus::Conflicted);
    EXPECT_EQ(rec.status.depth, -1);
    EXPECT_FALSE(rec.status.countsForBalance);
}

TEST_F(TransactionRecordTest, Rewards)
{
    const CKey key = NewWalletKey();
    const CBlock blockMined = AddBlockPaying(key);
    const uint256 hashCoinBase = blockMined.vtx[0].GetHash();
    const CTransaction txFund = Fund({CTxOut(10 * COIN, PayTo(key))});
    const CTransaction txStake = Spend(txFund, 0, {CTxOut(0, CScript()), CTxOut(12 * COIN, PayTo(key))});
    AddBlock({txStake});

    TransactionRecord rec = Updated(hashCoinBase);
    EXPECT_EQ(rec.status.status, TransactionStatus::Immature);
    EXPECT_EQ(rec.status.depth, 4);
    EXPECT_EQ(rec.status.matures_in, 86);
    EXPECT_FALSE(rec.status.countsForBalance);

    // A reward's request count is its block's: an exact 0 after 120 s warns.
    const uint256 hashBlock = blockMined.GetHash();
    Wait(121);
    EXPECT_EQ(Updated(hashCoinBase).status.status, TransactionStatus::Immature);  // no count kept
    SetRequestCount(hashBlock, 0);
    EXPECT_EQ(Updated(hashCoinBase).status.status, TransactionStatus::MaturesWarning);
    SetRequestCount(hashBlock, 1);
    EXPECT_EQ(Updated(hashCoinBase).status.status, TransactionStatus::Immature);
    SetRequestCount(hashBlock, 0);

    // Mature: Confirmed, counted.
    chain.ExtendWork(nCoinbaseMaturity + WALLET_MATURITY_MARGIN - 4, SPACING);
    rec = Updated(hashCoinBase);
    EXPECT_EQ(rec.status.status, TransactionStatus::Confirmed);
    EXPECT_EQ(rec.status.depth, nCoinbaseMaturity + WALLET_MATURITY_MARGIN);
    EXPECT_TRUE(rec.status.countsForBalance);
    rec = Updated(txStake.GetHash());
    EXPECT_EQ(rec.status.status, TransactionStatus::Immature);
    EXPECT_EQ(rec.status.matures_in, 3);

    // A coin stake whose block left the main chain is still shown, not accepted.
    const CTransaction txFund2 = Fund({CTxOut(10 * COIN, PayTo(key))});
    const CTransaction txStake2 = Spend(txFund2, 0, {CTxOut(0, CScript()), CTxOut(11 * COIN, PayTo(key))});
    AddBlock({txStake2});
    {
        LOCK(cs_main);
        ForkAround(mapBlockIndex.at(Stored(txStake2.GetHash()).hashBlock));
    }
    rec = Updated(txStake2.GetHash());
    EXPECT_EQ(rec.status.status, TransactionStatus::NotAccepted);
    EXPECT_EQ(rec.status.depth, -1);
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_TRUE(TransactionRecord::showTransaction(Stored(txStake2.GetHash())));
    }
}

TEST_F(TransactionRecordTest, LockTimes)
{
    const CTransaction txFund = Fund({CTxOut(10 * COIN, PayTo(NewWalletKey())), CTxOut(10 * COIN, PayTo(NewWalletKey()))});
    const std::vector<CTxOut> vout = {CTxOut(9 * COIN, PayTo(NewWalletKey()))};

    // Locked to a height: open for the blocks up to it.
    const CTransaction txHeight = WithLockTime(Spend(txFund, 0, vout), static_cast<uint32_t>(nBestHeight + 10));
    AddToWalletOnly(txHeight);
    TransactionRecord rec = Updated(txHeight.GetHash());
    EXPECT_EQ(rec.status.status, TransactionStatus::OpenUntilBlock);
    EXPECT_EQ(rec.status.open_for, 10);
    {
        // The same at the heights of a long chain: 150,000 seen from 149,990.
        const CTransaction txFar = WithLockTime(Spend(txFund, 1, vout), 150'000);
        AddToWalletOnly(txFar);
        LOCK2(cs_main, wallet->cs_wallet);
        const int nRealHeight = nBestHeight;
        nBestHeight = 149'990;
        TransactionRecord recFar = TransactionRecord::decomposeTransaction(wallet.get(), Stored(txFar.GetHash()))[0];
        recFar.updateStatus(Stored(txFar.GetHash()));
        nBestHeight = nRealHeight;
        EXPECT_EQ(recFar.status.status, TransactionStatus::OpenUntilBlock);
        EXPECT_EQ(recFar.status.open_for, 10);
        EXPECT_EQ(recFar.status.cur_num_blocks, 149'990);
    }

    // Locked to a time: open until that time.
    const uint32_t nLockTime = static_cast<uint32_t>(GetAdjustedTime() + 3'600);
    const CTransaction txTime = WithLockTime(Spend(txFund, 0, vout), nLockTime);
    AddToWalletOnly(txTime);
    rec = Updated(txTime.GetHash());
    EXPECT_EQ(rec.status.status, TransactionStatus::OpenUntilDate);
    EXPECT_EQ(rec.status.open_for, nLockTime);

    // The same lock with final inputs is final: the row is merely conflicted.
    CTransaction txFinal = Spend(txFund, 0, vout);
    txFinal.nLockTime = nLockTime;
    {
        LOCK(cs_main);
        ASSERT_TRUE(SignSignature(chain.KeyStore(), txFund, txFinal, 0, HASHTYPE_ALL));
    }
    AddToWalletOnly(txFinal);
    EXPECT_EQ(StatusOf(txFinal.GetHash()), TransactionStatus::Conflicted);
}

TEST_F(TransactionRecordTest, SortKeyAndIds)
{
    // Four outputs to the wallet from a foreign coin, unconfirmed, received at
    // 1400000000: its fourth row is idx 3.
    const CTransaction txForeign = Fund({CTxOut(10 * COIN, Elsewhere())});
    std::vector<CTxOut> vout;
    for (int i = 0; i < 4; i++) vout.push_back(CTxOut(2 * COIN, PayTo(NewWalletKey())));
    const CTransaction tx = Spend(txForeign, 0, vout);
    ASSERT_TRUE(Pool(tx));
    const uint256 hash = tx.GetHash();
    Entry(hash).nTimeReceived = 1'400'000'000;
    QList<TransactionRecord> rows = Rows(hash);
    ASSERT_EQ(rows.size(), 4);
    TransactionRecord& rec = rows[3];
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_TRUE(rec.statusUpdateNeeded());
        rec.updateStatus(Stored(hash));
        EXPECT_FALSE(rec.statusUpdateNeeded());
    }
    EXPECT_EQ(rec.status.sortKey, "2147483647-0-1400000000-003");

    // In a block: its height; a coinbase sorts after the other transactions
    // of its height.
    AddBlock({tx});
    const CBlock blockMined = AddBlockPaying(NewWalletKey());
    EXPECT_TRUE(rec.statusUpdateNeeded());
    EXPECT_EQ(Updated(hash, 3).status.sortKey, strprintf("%010d-0-1400000000-003", nBestHeight - 1));
    EXPECT_EQ(Updated(blockMined.vtx[0].GetHash()).status.sortKey,
              strprintf("%010d-1-%010u-000", nBestHeight, Stored(blockMined.vtx[0].GetHash()).nTimeReceived));

    // Ids: the hash and the row number in at least three digits.
    const QString hex = QString::fromStdString(hash.GetHex());
    EXPECT_EQ(hex.size(), 64);
    EXPECT_EQ(TransactionRecord::formatSubTxId(hash, 0), hex + "-000");
    EXPECT_EQ(TransactionRecord::formatSubTxId(hash, 12), hex + "-012");
    EXPECT_EQ(TransactionRecord::formatSubTxId(hash, 1234), hex + "-1234");
    EXPECT_EQ(Rows(hash)[1].getTxID(), hex + "-001");

    // A fresh row starts Offline at height -1, so its first read updates it.
    const TransactionRecord fresh(hash, 5);
    EXPECT_EQ(fresh.status.status, TransactionStatus::Offline);
    EXPECT_EQ(fresh.status.cur_num_blocks, -1);
    EXPECT_TRUE(fresh.statusUpdateNeeded());
    EXPECT_EQ(fresh.type, TransactionRecord::Other);
}

} // namespace
