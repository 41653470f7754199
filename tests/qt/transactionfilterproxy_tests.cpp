// Tests of the transaction filter over a real transaction table: which rows
// pass by activity, text, amount, date and type, and the cap on the rows in
// sort order.
#include "qt/transactionfilterproxy.h"

#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "chain/chainstate.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/qt/messages.h"
#include "common/qt/print.h"
#include "common/qt/transactions.h"

#include <QAbstractItemModelTester>
#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Builds a wallet on a test chain for each test, opens the transaction table over it and compares
// the rows a filter proxy shows with the rows of the table itself. The transactions come first,
// then Open(), and only after that are table and proxy read. A row is known by its id, the
// transaction's hash followed by the row's number. The first two tests change one filter at a time
// on the fixture's proxy and put it back before the next, so each check sees its own filter alone.
// The last two also make proxies of their own over the same table.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using M = TransactionTableModel;

class TransactionFilterTest : public TransactionTableFixture
{
protected:
    // The transaction hashes (hex) of the rows the proxy reports, in its order.
    static QStringList Passing(const QAbstractItemModel& m)
    {
        QStringList hashes;
        // The id is 64 hex digits of hash and then a suffix such as "-001". Cutting at 64 leaves
        // the hash alone, so a transaction with several rows appears here once per row.
        for (int r = 0; r < m.rowCount(); r++)
            hashes << m.data(m.index(r, 0), M::TxIDRole).toString().left(64);
        return hashes;
    }
    QStringList Passing() const { return Passing(*proxy); }

    static QString Hex(const CTransaction& tx) { return QString::fromStdString(tx.GetHash().GetHex()); }
};

TEST_F(TransactionFilterTest, Activity)
{
    const CTransaction txConfirmed = Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    // Spends a confirmed coin but goes to the wallet only, into no block and no pool, which is
    // what makes its row Conflicted.
    const CTransaction txConflicted = Spend(txConfirmed, 0, {CTxOut(COIN - CENT, PayTo(NewWalletKey()))});
    AddToWalletOnly(txConflicted);
    const CTransaction txFund = Fund({CTxOut(10 * COIN, PayTo(NewWalletKey())), CTxOut(10 * COIN, PayTo(NewWalletKey()))});
    const CTransaction txOffline = Spend(txFund, 0, {CTxOut(9 * COIN, PayTo(NewWalletKey()))});
    ASSERT_TRUE(Pool(txOffline));
    // An exact 0 is needed: with no count kept, the row would stay Unconfirmed however long the
    // wait.
    SetRequestCount(txOffline.GetHash(), 0);
    const CBlock blockMined = AddBlockPaying(NewWalletKey());
    // The empty first output makes this a coin stake. It takes output 1 because the offline
    // payment above already spends output 0.
    const CTransaction txStake = Spend(txFund, 1, {CTxOut(0, CScript()), CTxOut(11 * COIN, PayTo(NewWalletKey()))});
    AddBlock({txStake});
    {
        LOCK(cs_main);
        // Takes the stake's block off the main chain, which turns its row to NotAccepted. The
        // block of blockMined lies below it and stays, so that coinbase is still Immature.
        ForkAround(mapBlockIndex.at(Stored(txStake.GetHash()).hashBlock));
    }
    // Offline needs more than 120 s without a request; at exactly 120 the row would still be
    // Unconfirmed.
    Wait(121);
    Open();

    const auto status = [&](const CTransaction& tx) {
        // Passing() adds one entry per row, so a position in its list is also the row number in
        // the table.
        const int row = static_cast<int>(Passing(*table).indexOf(Hex(tx)));
        return table->data(table->index(row, 0), M::StatusRole).toInt();
    };
    // These four make sure the setup produced the statuses meant. Without them a filter that hides
    // nothing, or too much, could go unnoticed below.
    ASSERT_EQ(status(txConflicted), TransactionStatus::Conflicted);
    ASSERT_EQ(status(txOffline), TransactionStatus::Offline);
    ASSERT_EQ(status(blockMined.vtx[0]), TransactionStatus::Immature);
    ASSERT_EQ(status(txStake), TransactionStatus::NotAccepted);

    // The defaults pass every row, conflicted ones too.
    QStringList all = Passing(*table);
    EXPECT_EQ(proxy->rowCount(), table->rowCount());
    EXPECT_TRUE(Passing().contains(Hex(txConflicted)));

    proxy->setShowInactive(false);
    // Only Conflicted and NotAccepted count as inactive; Offline and Immature rows have to stay.
    all.removeAll(Hex(txConflicted));
    all.removeAll(Hex(txStake));
    QStringList passing = Passing();
    // Sorting both lists leaves the order out of the comparison but keeps repeated hashes, so the
    // number of rows per transaction is still compared.
    std::sort(all.begin(), all.end());
    std::sort(passing.begin(), passing.end());
    EXPECT_EQ(passing, all);
    EXPECT_TRUE(passing.contains(Hex(txOffline)));
    EXPECT_TRUE(passing.contains(Hex(blockMined.vtx[0])));
    proxy->setShowInactive(true);
    EXPECT_EQ(proxy->rowCount(), table->rowCount());
}

TEST_F(TransactionFilterTest, TextAmountDateAndType)
{
    // "x0ABCx" as a label, and as the note a script output is shown with. The
    // "0" keeps the filter from meeting a random address: base58 has no zero.
    const CKey keyLabelled = NewWalletKey();
    wallet->SetAddressBookName(keyLabelled.GetPubKey().GetID(), "x0ABCx");
    const CTransaction txLabelled = Fund({CTxOut(5 * COIN, PayTo(keyLabelled))});
    const CKey keyScript = NewWalletKey();
    // A bare multisig output has no address, so the row takes its address text from the "from"
    // note set below.
    const CTransaction txNote =
        Fund({CTxOut(6 * COIN, CScript() << OP_1 << keyScript.GetPubKey() << OP_1 << OP_CHECKMULTISIG)});
    Entry(txNote.GetHash()).mapValue["from"] = "x0ABCx";
    // Amounts around 100 base units: +100, +99 and a payment of -100 (no fee).
    const CTransaction tx100 = Fund({CTxOut(100, PayTo(NewWalletKey()))});
    const CTransaction tx99 = Fund({CTxOut(99, PayTo(NewWalletKey()))});
    // 1000 in, 100 to a foreign address and 900 back as change: nothing is left for a fee, so the
    // row's amount is exactly -100.
    const CTransaction txPay = SpendCoins({Coin(1000)}, {CTxOut(100, Elsewhere()), CTxOut(900, PayTo(NewWalletKey()))});
    AddBlock({txPay});
    Open();

    // Matches from the second character of "x0ABCx" and in another case, so despite the setter's
    // name the text may stand anywhere and case is ignored.
    proxy->setAddressPrefix("0abc");
    QStringList passing = Passing();
    std::sort(passing.begin(), passing.end());
    QStringList expected{Hex(txLabelled), Hex(txNote)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(passing, expected);
    proxy->setAddressPrefix("");

    // The bound is inclusive and compares the size without the sign: +100 and -100 pass, +99 does
    // not.
    proxy->setMinAmount(100);
    passing = Passing();
    EXPECT_TRUE(passing.contains(Hex(tx100)));
    EXPECT_TRUE(passing.contains(Hex(txPay)));
    EXPECT_FALSE(passing.contains(Hex(tx99)));
    EXPECT_EQ(passing.size(), table->rowCount() - 1);
    proxy->setMinAmount(0);

    // Both ends of the date range are included.
    const int rowPay = static_cast<int>(Passing(*table).indexOf(Hex(txPay)));
    const QDateTime datePay = table->data(table->index(rowPay, 0), M::DateRole).toDateTime();
    proxy->setDateRange(TransactionFilterProxy::MIN_DATE(), datePay);
    EXPECT_TRUE(Passing().contains(Hex(txPay)));
    proxy->setDateRange(datePay, TransactionFilterProxy::MAX_DATE());
    EXPECT_TRUE(Passing().contains(Hex(txPay)));
    // Ending one second before the payment is enough to drop it, while earlier rows remain.
    proxy->setDateRange(TransactionFilterProxy::MIN_DATE(), datePay.addSecs(-1));
    EXPECT_FALSE(Passing().contains(Hex(txPay)));
    EXPECT_TRUE(Passing().contains(Hex(txLabelled)));  // earlier
    proxy->setDateRange(TransactionFilterProxy::MIN_DATE(), TransactionFilterProxy::MAX_DATE());
    EXPECT_EQ(TransactionFilterProxy::MIN_DATE().toSecsSinceEpoch(), 0);
    EXPECT_EQ(TransactionFilterProxy::MAX_DATE().toSecsSinceEpoch(), 4294967295);

    // Types by mask.
    proxy->setTypeFilter(0);
    // An empty mask means no type at all, not "no filter"; that is ALL_TYPES.
    EXPECT_EQ(proxy->rowCount(), 0);
    proxy->setTypeFilter(TransactionFilterProxy::TYPE(TransactionRecord::SendToAddress));
    EXPECT_EQ(Passing(), QStringList{Hex(txPay)});
    proxy->setTypeFilter(TransactionFilterProxy::TYPE(TransactionRecord::RecvFromOther) |
                         TransactionFilterProxy::TYPE(TransactionRecord::SendToAddress));
    EXPECT_EQ(proxy->rowCount(), 2);
    EXPECT_EQ(TransactionFilterProxy::TYPE(TransactionRecord::Other), 1u);
    // A type's bit is 1 shifted by its value: Other is bit 0, giving 1, and SendToSelf is bit 6,
    // giving 64.
    EXPECT_EQ(TransactionFilterProxy::TYPE(TransactionRecord::SendToSelf), 64u);
    proxy->setTypeFilter(TransactionFilterProxy::ALL_TYPES);
    EXPECT_EQ(proxy->rowCount(), table->rowCount());
}

// A change of the type filter on a proxy sorted as the history sorts it, from
// every mask to every other: the proxy shows the rows, in the order, of a
// fresh proxy made with that mask, and those are the rows whose type's bit
// the mask holds.
TEST_F(TransactionFilterTest, TypeChangesShowWhatAFreshProxyShows)
{
    const CKey keyLabelled = NewWalletKey();
    wallet->SetAddressBookName(keyLabelled.GetPubKey().GetID(), "shop");
    // Several rows of one time: a payment to two addresses of the wallet's.
    const CTransaction txFund = Fund({CTxOut(10 * COIN, PayTo(keyLabelled)), CTxOut(10 * COIN, PayTo(NewWalletKey())),
                                      CTxOut(4 * COIN, PayTo(NewWalletKey()))});
    // 10 in, 3 to a foreign address, the rest back less a fee of CENT: a SendToAddress row. The
    // next one pays only the wallet and gives SendToSelf.
    const CTransaction txPay = Spend(txFund, 0, {CTxOut(3 * COIN, Elsewhere()), CTxOut(7 * COIN - CENT, PayTo(NewWalletKey()))});
    const CTransaction txSelf = Spend(txFund, 1, {CTxOut(10 * COIN - CENT, PayTo(NewWalletKey()))});
    AddBlock({txPay, txSelf});
    AddBlockPaying(NewWalletKey());
    const CTransaction txStake = Spend(txFund, 2, {CTxOut(0, CScript()), CTxOut(5 * COIN, PayTo(NewWalletKey()))});
    AddBlock({txStake});
    Fund({CTxOut(COIN, PayTo(NewWalletKey()))});
    Open();

    const auto sortAsTheHistory = [](TransactionFilterProxy& p) {
        p.setDynamicSortFilter(true);
        p.setSortCaseSensitivity(Qt::CaseInsensitive);
        p.setSortRole(Qt::EditRole);
        p.sort(M::Date, Qt::DescendingOrder);
    };
    // Keeps the whole id, unlike Passing(), so that rows of one transaction swapping places would
    // show.
    const auto ids = [](const QAbstractItemModel& m) {
        QStringList list;
        for (int r = 0; r < m.rowCount(); r++) list << m.data(m.index(r, 0), M::TxIDRole).toString();
        return list;
    };
    const quint32 received = TransactionFilterProxy::TYPE(TransactionRecord::RecvWithAddress) |
                             TransactionFilterProxy::TYPE(TransactionRecord::RecvFromOther);
    const quint32 sent = TransactionFilterProxy::TYPE(TransactionRecord::SendToAddress) |
                         TransactionFilterProxy::TYPE(TransactionRecord::SendToOther);
    std::vector<quint32> masks = {TransactionFilterProxy::ALL_TYPES, 0, received, sent};
    // Relies on the type values running without gaps from Other to RecvFromOther. Some of these
    // types have no row in this wallet, so their masks must show an empty list.
    for (int type = TransactionRecord::Other; type <= TransactionRecord::RecvFromOther; type++)
        masks.push_back(TransactionFilterProxy::TYPE(type));

    // Every type of row is there.
    std::set<int> types;
    for (int r = 0; r < table->rowCount(); r++) types.insert(table->data(table->index(r, 0), M::TypeRole).toInt());
    EXPECT_EQ(types, (std::set<int>{TransactionRecord::Generated, TransactionRecord::SendToAddress,
                                    TransactionRecord::SendToSelf, TransactionRecord::RecvWithAddress}));

    sortAsTheHistory(*proxy);
    for (const QString& prefix : {QString(), QString("shop")}) {
        proxy->setAddressPrefix(prefix);
        for (quint32 from : masks) {
            for (quint32 to : masks) {
                // The first call only brings the proxy to the starting mask; the change under test
                // is the second. The proxy is kept through all pairs, so anything left over from
                // earlier changes would show too.
                proxy->setTypeFilter(from);
                proxy->setTypeFilter(to);

                // Gets its filters before it has a source, so it never goes through a change of
                // type with rows in place. That makes it the reference for both rows and order,
                // including rows of equal time.
                TransactionFilterProxy fresh;
                fresh.setTypeFilter(to);
                fresh.setAddressPrefix(prefix);
                fresh.setSourceModel(table);
                sortAsTheHistory(fresh);
                EXPECT_EQ(ids(*proxy), ids(fresh)) << from << " to " << to;

                QStringList expected;
                for (int r = 0; r < table->rowCount(); r++) {
                    const QModelIndex index = table->index(r, 0);
                    // Worked out from the row's own texts rather than listed by hand, because a
                    // random address may happen to contain "shop".
                    const bool fText = index.data(M::AddressRole).toString().contains(prefix, Qt::CaseInsensitive) ||
                                       index.data(M::LabelRole).toString().contains(prefix, Qt::CaseInsensitive);
                    if ((TransactionFilterProxy::TYPE(index.data(M::TypeRole).toInt()) & to) && fText)
                        expected << index.data(M::TxIDRole).toString();
                }
                QStringList shown = ids(*proxy);
                std::sort(shown.begin(), shown.end());
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(shown, expected) << from << " to " << to;
            }
        }
    }
}

TEST_F(TransactionFilterTest, LimitAfterSorting)
{
    std::vector<CTxOut> vout;
    // Amounts of 1 to 10 COIN also tell a sort by number from one by text, which would put 9
    // before 10.
    for (int i = 1; i <= 10; i++) vout.push_back(CTxOut(i * COIN, PayTo(NewWalletKey())));
    Fund(vout);
    Open();
    ASSERT_EQ(table->rowCount(), 10);

    TransactionFilterProxy limited;
    limited.setSourceModel(table);
    limited.setSortRole(Qt::EditRole);
    limited.sort(M::Amount, Qt::DescendingOrder);
    // The cap must count rows in sorted order: 6 leaves the amounts 10 down to 5, whatever places
    // they have in the table.
    limited.setLimit(6);
    // Stops the test here if rows are missing, since the loop below reads six of them.
    ASSERT_EQ(limited.rowCount(), 6);
    for (int r = 0; r < 6; r++)
        EXPECT_EQ(limited.data(limited.index(r, M::Amount), M::AmountRole).toLongLong(), (10 - r) * COIN) << r;
    // A limit above the row count brings the hidden rows back, and -1 means no limit.
    limited.setLimit(20);
    EXPECT_EQ(limited.rowCount(), 10);
    limited.setLimit(-1);
    EXPECT_EQ(limited.rowCount(), 10);
}

} // namespace
