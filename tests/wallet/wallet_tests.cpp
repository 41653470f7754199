// The wallet's tracking of transactions on a real wallet file: storing and
// merging, the records and signals each change makes, "-walletnotify", smart
// times, versions, and the chain driving the wallet through its signals
// (blocks, the real memory pool, disconnected coin stakes, requests, the
// locator), spent flags included.
#include "wallet/wallet.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/walletinterface.h"
#include "util/clock.h"
#include "util/version.h"

#include "common/chain/blockindex_fixture.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using TxChange = WalletNotifications::TxChange;

CScript Elsewhere()
{
    CKey key;
    key.MakeNewKey(true);
    return ChainFixture::PayToKey(key);
}

std::string TxKey(const uint256& hash) { return SerString("tx") + std::string(hash.begin(), hash.end()); }

// The records of one type in the dump.
std::vector<DbRecord> OfType(const std::vector<DbRecord>& records, const std::string& strType)
{
    std::vector<DbRecord> out;
    for (const DbRecord& record : records)
        if (record.first.compare(0, strType.size() + 1, SerString(strType)) == 0) out.push_back(record);
    return out;
}

// The wallet transaction stored under hash in the dump.
CWalletTx StoredRecord(const std::vector<DbRecord>& records, const uint256& hash)
{
    CWalletTx wtx;
    for (const DbRecord& record : records) {
        if (record.first != TxKey(hash)) continue;
        CDataStream ss(record.second, SER_DISK, CLIENT_VERSION);
        ss >> wtx;
    }
    return wtx;
}

// The file's contents once a detached command has written them; empty when
// nothing arrives within ten seconds.
std::string WaitForFile(const boost::filesystem::path& path)
{
    for (int i = 0; i < 1000; i++) {
        if (boost::filesystem::exists(path)) {
            const std::string text = ReadFile(path);
            if (!text.empty() && text.back() == '\n') return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

class WalletTrackingTest : public WalletFileTest
{
protected:
    void SetUp() override
    {
        WalletFileTest::SetUp();
        SetMockTime(1'500'000'000);
    }
    void TearDown() override
    {
        SetMockTime(0);
        WalletFileTest::TearDown();
    }

    bool Add(const CWalletTx& wtx)
    {
        LOCK(cs_main);
        return wallet->AddToWallet(wtx);
    }
};

TEST_F(WalletTrackingTest, NewAndRepeatedAdd)
{
    const boost::filesystem::path marker = Dir() / "notified";
    const ScopedArg notify("-walletnotify", "echo %s > " + ShellQuote(marker.string()));
    CTransaction tx;
    tx.vout.push_back(CTxOut(5 * COIN, Elsewhere()));
    const uint256 hash = tx.GetHash();
    WalletNotifications notes(*wallet);

    unsigned int nBefore = nWalletDBUpdated;
    std::string log = Logged([&] { EXPECT_TRUE(Add(CWalletTx(wallet.get(), tx))); });
    EXPECT_TRUE(Contains(log, "AddToWallet " + hash.ToString() + "  new\n")) << log;
    EXPECT_EQ(nWalletDBUpdated - nBefore, 2u);  // the transaction and "orderposnext"
    EXPECT_EQ(notes.vTx, (std::vector<TxChange>{{hash, CT_NEW}}));
    EXPECT_EQ(WaitForFile(marker), hash.GetHex() + "\n");

    const std::vector<DbRecord> records = Records();
    EXPECT_EQ(OfType(records, "tx").size(), 1u);
    EXPECT_EQ(OfType(records, "orderposnext"), (std::vector<DbRecord>{{SerString("orderposnext"), std::string("\x01\0\0\0\0\0\0\0", 8)}}));
    const CWalletTx stored = StoredRecord(records, hash);
    EXPECT_EQ(stored.nTimeReceived, 1'500'000'000u);
    EXPECT_EQ(stored.nTimeSmart, 1'500'000'000u);
    EXPECT_EQ(stored.nOrderPos, 0);
    EXPECT_EQ(wallet->mapWallet.at(hash).pwallet, wallet.get());

    // The same again: nothing to write, but the signal and the command all the same.
    boost::filesystem::remove(marker);
    notes.Clear();
    nBefore = nWalletDBUpdated;
    log = Logged([&] { EXPECT_TRUE(Add(CWalletTx(wallet.get(), tx))); });
    EXPECT_TRUE(Contains(log, "AddToWallet " + hash.ToString() + "  \n")) << log;
    EXPECT_EQ(nWalletDBUpdated, nBefore);
    EXPECT_EQ(notes.vTx, (std::vector<TxChange>{{hash, CT_UPDATED}}));
    EXPECT_EQ(WaitForFile(marker), hash.GetHex() + "\n");
    EXPECT_EQ(Records(), records);
}

TEST_F(WalletTrackingTest, MergeTakesOnlyChainAndSpendFields)
{
    CTransaction tx;
    tx.vout.push_back(CTxOut(COIN, Elsewhere()));
    tx.vout.push_back(CTxOut(COIN, Elsewhere()));
    const uint256 hash = tx.GetHash();
    CWalletTx wtxFirst(wallet.get(), tx);
    wtxFirst.mapValue["comment"] = "first";
    wtxFirst.vfSpent = {0, 0};
    ASSERT_TRUE(Add(wtxFirst));
    const CWalletTx& stored = wallet->mapWallet.at(hash);

    struct Case {
        const char* name;
        std::function<void(CWalletTx&)> change;
        std::function<bool(const CWalletTx&)> taken;
    };
    const Case cases[] = {
        {"block hash", [](CWalletTx& w) { w.hashBlock = uint256(0xb10c); },
         [](const CWalletTx& w) { return w.hashBlock == uint256(0xb10c) && w.nIndex == -1; }},
        {"branch and index", [](CWalletTx& w) { w.vMerkleBranch = {uint256(1), uint256(2)}; w.nIndex = 2; },
         [](const CWalletTx& w) { return w.nIndex == 2 && w.vMerkleBranch.size() == 2; }},
        {"from me", [](CWalletTx& w) { w.fFromMe = true; }, [](const CWalletTx& w) { return w.fFromMe; }},
        {"new spend", [](CWalletTx& w) { w.vfSpent = {0, 1}; },
         [](const CWalletTx& w) { return w.vfSpent == std::vector<char>{0, 1}; }},
    };
    for (const Case& c : cases) {
        // Everything else of the copy differs too, and is ignored.
        CWalletTx wtxIn(wallet.get(), tx);
        wtxIn.mapValue["comment"] = "second";
        wtxIn.nTimeReceived = 7;
        wtxIn.nTimeSmart = 8;
        wtxIn.nOrderPos = 9;
        wtxIn.strFromAccount = "someone";
        c.change(wtxIn);
        const unsigned int nBefore = nWalletDBUpdated;
        const std::string log = Logged([&] { EXPECT_TRUE(Add(wtxIn)); });
        EXPECT_TRUE(Contains(log, "AddToWallet " + hash.ToString() + "  update\n")) << c.name << log;
        EXPECT_EQ(nWalletDBUpdated - nBefore, 1u) << c.name;
        EXPECT_TRUE(c.taken(stored)) << c.name;
        EXPECT_TRUE(c.taken(StoredRecord(Records(), hash))) << c.name;
        EXPECT_EQ(stored.mapValue, (mapValue_t{{"comment", "first"}})) << c.name;
        EXPECT_EQ(stored.nTimeReceived, 1'500'000'000u) << c.name;
        EXPECT_EQ(stored.nOrderPos, 0) << c.name;
        EXPECT_EQ(stored.strFromAccount, "") << c.name;
    }
    // The fields of all four stay together.
    EXPECT_EQ(stored.hashBlock, uint256(0xb10c));
    EXPECT_EQ(stored.nIndex, 2);
    EXPECT_TRUE(stored.fFromMe);
}

TEST_F(WalletTrackingTest, SmartTime)
{
    TestChain blocks;
    SetMockTime(10'000);
    struct Earlier {
        int64_t nOrderPos;
        uint32_t nTime;
        bool fAccountingEntry;
    };
    struct Case {
        const char* name;
        std::vector<Earlier> vEarlier;
        int64_t nBlockTime;  // 0: no block; -1: a block the index does not know
        uint32_t nTimeSmart;
    };
    const Case cases[] = {
        {"a later entry within the tolerance", {{0, 10'200, false}}, 9'000, 10'200},
        {"entry beyond the tolerance passed over", {{0, 9'500, true}, {1, 10'400, false}}, 9'800, 9'800},
        {"block time capped at the receive time", {{0, 9'500, true}, {1, 10'400, false}}, 12'000, 10'000},
        {"empty wallet, block later", {}, 12'000, 10'000},
        {"empty wallet, block earlier", {}, 8'000, 8'000},
        {"no block", {{0, 10'200, false}}, 0, 10'000},
        {"block not indexed", {{0, 10'200, false}}, -1, 10'000},
    };
    int nFile = 0;
    for (const Case& c : cases) {
        const std::string strFile = "smart" + std::to_string(nFile++) + ".dat";
        { CWalletDB create(strFile, "cr+"); }
        CWallet walletCase(strFile);
        for (const Earlier& e : c.vEarlier) {
            if (e.fAccountingEntry) {
                CAccountingEntry entry;
                entry.nTime = e.nTime;
                entry.nOrderPos = e.nOrderPos;
                CWalletDB db(strFile);
                ASSERT_TRUE(db.WriteAccountingEntry(1, entry));
            } else {
                CTransaction txEarlier;
                txEarlier.nTime = e.nTime;
                CWalletTx wtx(&walletCase, txEarlier);
                wtx.nOrderPos = e.nOrderPos;
                wtx.nTimeReceived = 1;
                wtx.nTimeSmart = e.nTime;
                walletCase.mapWallet.emplace(wtx.GetHash(), wtx);
            }
            walletCase.nOrderPosNext = e.nOrderPos + 1;
        }

        CTransaction tx;
        tx.vout.push_back(CTxOut(COIN, Elsewhere()));
        CWalletTx wtx(&walletCase, tx);
        if (c.nBlockTime > 0) wtx.hashBlock = blocks.Add(nullptr, static_cast<uint32_t>(c.nBlockTime))->GetBlockHash();
        if (c.nBlockTime < 0) wtx.hashBlock = uint256(0xdead);
        std::string log = Logged([&] {
            LOCK(cs_main);
            EXPECT_TRUE(walletCase.AddToWallet(wtx)) << c.name;
        });
        const CWalletTx& stored = walletCase.mapWallet.at(tx.GetHash());
        EXPECT_EQ(stored.nTimeReceived, 10'000u) << c.name;
        EXPECT_EQ(stored.nTimeSmart, c.nTimeSmart) << c.name;
        EXPECT_EQ(stored.GetTxTime(), c.nTimeSmart) << c.name;
        EXPECT_EQ(Contains(log, "AddToWallet() : found " + tx.GetHash().ToString() + " in block " +
                                    uint256(0xdead).ToString() + " not in index\n"),
                  c.nBlockTime < 0)
            << c.name << log;
    }
}

TEST_F(WalletTrackingTest, Versions)
{
    auto minVersion = [&](const std::string& strFile) {
        bitdb.Flush(false);
        const std::vector<DbRecord> records = OfType(DumpDbFile(Dir() / strFile), "minversion");
        return records.empty() ? std::string("none") : Hex(records[0].second);
    };
    EXPECT_EQ(wallet->GetVersion(), FEATURE_BASE);

    EXPECT_TRUE(wallet->SetMinVersion(FEATURE_WALLETCRYPT));
    EXPECT_EQ(wallet->GetVersion(), 40000);
    EXPECT_TRUE(wallet->CanSupportFeature(FEATURE_WALLETCRYPT));
    EXPECT_FALSE(wallet->CanSupportFeature(FEATURE_COMPRPUBKEY));
    EXPECT_EQ(minVersion(TEST_WALLET_FILE), "none");

    EXPECT_TRUE(wallet->SetMinVersion(FEATURE_COMPRPUBKEY));
    EXPECT_EQ(wallet->GetVersion(), 60000);
    EXPECT_EQ(minVersion(TEST_WALLET_FILE), Hex(Le32(60000)));
    EXPECT_TRUE(wallet->SetMinVersion(FEATURE_WALLETCRYPT));  // never lowered
    EXPECT_EQ(wallet->GetVersion(), 60000);
    EXPECT_FALSE(wallet->SetMaxVersion(59999));
    EXPECT_TRUE(wallet->CanSupportFeature(FEATURE_COMPRPUBKEY));

    // An explicit upgrade past the wallet's maximum goes to the latest version,
    // written through the handle given (here inside a transaction that is then
    // dropped).
    { CWalletDB create("second.dat", "cr+"); }
    CWallet second("second.dat");
    EXPECT_TRUE(second.SetMaxVersion(40000));
    {
        CWalletDB db("second.dat");
        ASSERT_TRUE(db.TxnBegin());
        EXPECT_TRUE(second.SetMinVersion(static_cast<WalletFeature>(50000), &db, true));
        ASSERT_TRUE(db.TxnAbort());
    }
    EXPECT_EQ(second.GetVersion(), 60000);
    EXPECT_TRUE(second.CanSupportFeature(FEATURE_COMPRPUBKEY));
    EXPECT_EQ(minVersion("second.dat"), "none");

    // A wallet without file writes nothing anywhere.
    CWallet scratch;
    EXPECT_TRUE(scratch.SetMinVersion(FEATURE_COMPRPUBKEY));
    EXPECT_EQ(scratch.GetVersion(), 60000);
}

using WalletChainTrackingTest = WalletChainTest;

TEST_F(WalletChainTrackingTest, BlockPaymentIsStoredWithItsBranch)
{
    const CKey key = NewWalletKey();
    WalletNotifications notes(*wallet);
    CBlock block;
    const CTransaction tx = Fund({CTxOut(3 * COIN, ChainFixture::PayToKey(key))}, &block);
    const uint256 hash = tx.GetHash();

    ASSERT_TRUE(IsStored(hash));
    EXPECT_EQ(wallet->mapWallet.size(), 1u);  // no coinbase of the chain's, nor the coin it spent
    // Entering with a block, its output of the wallet's is set unspent (an
    // update) before the new entry is announced.
    EXPECT_EQ(notes.vTx, (std::vector<TxChange>{{hash, CT_UPDATED}, {hash, CT_NEW}}));
    LOCK2(cs_main, wallet->cs_wallet);
    const CWalletTx& wtx = Stored(hash);
    EXPECT_EQ(wtx.hashBlock, block.GetHash());
    EXPECT_EQ(wtx.nIndex, 1);
    EXPECT_EQ(wtx.vMerkleBranch, block.GetMerkleBranch(1));
    EXPECT_EQ(wtx.GetDepthInMainChain(), 1);
    EXPECT_EQ(wtx.nTimeSmart, block.nTime);
    EXPECT_EQ(wtx.GetCredit(), 3 * COIN);

    // The record carries the block's hash and branch.
    const CWalletTx record = StoredRecord(Records(), hash);
    EXPECT_EQ(record.hashBlock, block.GetHash());
    EXPECT_EQ(record.vMerkleBranch, block.GetMerkleBranch(1));
}

TEST_F(WalletChainTrackingTest, PaymentBelowTheMinimumInputIsNotStored)
{
    const CKey key = NewWalletKey();
    nMinimumInputValue = COIN;
    const CTransaction txSmall = Fund({CTxOut(COIN - 1, ChainFixture::PayToKey(key)), CTxOut(COIN, Elsewhere())});
    const CTransaction txEnough = Fund({CTxOut(COIN, ChainFixture::PayToKey(key))});
    EXPECT_FALSE(IsStored(txSmall.GetHash()));
    EXPECT_TRUE(IsStored(txEnough.GetHash()));

    // A small payment that spends the wallet's coins is the wallet's all the same.
    const CTransaction txSpend = Spend(txEnough, 0, {CTxOut(COIN / 2, Elsewhere()), CTxOut(COIN / 4, ChainFixture::PayToKey(key))});
    ASSERT_TRUE(Pool(txSpend));
    nMinimumInputValue = 0;
    EXPECT_TRUE(IsStored(txSpend.GetHash()));
}

TEST_F(WalletChainTrackingTest, PooledChildMarksItsParentSpent)
{
    const CKey key = NewWalletKey();
    const CTransaction txParent = Fund({CTxOut(2 * COIN, Elsewhere()), CTxOut(5 * COIN, ChainFixture::PayToKey(key))});
    const CTransaction txChild = Spend(txParent, 1, {CTxOut(5 * COIN - CENT, Elsewhere())});
    WalletNotifications notes(*wallet);
    const unsigned int nBefore = nWalletDBUpdated;
    const std::string log = Logged([&] { ASSERT_TRUE(Pool(txChild)); });

    EXPECT_TRUE(Contains(log, "WalletUpdateSpent found spent coin 5.00 ZVL " + txParent.GetHash().ToString())) << log;
    EXPECT_TRUE(Stored(txParent.GetHash()).IsSpent(1));
    EXPECT_FALSE(Stored(txParent.GetHash()).IsSpent(0));
    EXPECT_TRUE(IsStored(txChild.GetHash()));
    EXPECT_EQ(notes.vTx, (std::vector<TxChange>{{txParent.GetHash(), CT_UPDATED}, {txChild.GetHash(), CT_NEW}}));
    EXPECT_EQ(nWalletDBUpdated - nBefore, 3u);  // the child, "orderposnext", the parent's flags
    EXPECT_TRUE(StoredRecord(Records(), txParent.GetHash()).IsSpent(1));
}

TEST_F(WalletChainTrackingTest, DisconnectedCoinStake)
{
    const CKey key = NewWalletKey();
    // The wallet's coin and, in the same transaction, someone else's.
    const CTransaction txCoins = Fund({CTxOut(4 * COIN, ChainFixture::PayToKey(key)), CTxOut(6 * COIN, Elsewhere())});
    auto coinStake = [&](unsigned int nOut, const CScript& scriptPay) {
        CTransaction tx;
        tx.nTime = chain.Tip()->nTime;
        tx.vin.push_back(CTxIn(COutPoint(txCoins.GetHash(), nOut)));
        tx.vout.push_back(CTxOut(0, CScript()));
        tx.vout.push_back(CTxOut(7 * COIN, scriptPay));
        return tx;
    };
    const CTransaction txOwn = coinStake(0, ChainFixture::PayToKey(key));
    const CTransaction txForeign = coinStake(1, ChainFixture::PayToKey(key));
    const CBlock block = AddBlock({txOwn, txForeign});
    ASSERT_TRUE(Stored(txCoins.GetHash()).IsSpent(0));
    ASSERT_TRUE(IsStored(txOwn.GetHash()) && IsStored(txForeign.GetHash()));

    struct Case {
        const char* name;
        CTransaction tx;
        bool fSpentAfter;
        unsigned int nWrites;
    };
    const Case cases[] = {
        {"someone else's", txForeign, true, 0},
        {"the wallet's own", txOwn, false, 1},
    };
    for (const Case& c : cases) {
        WalletNotifications notes(*wallet);
        const unsigned int nBefore = nWalletDBUpdated;
        {
            LOCK(cs_main);
            SyncWithWallets(c.tx, &block, false);
        }
        EXPECT_EQ(Stored(txCoins.GetHash()).IsSpent(0), c.fSpentAfter) << c.name;
        EXPECT_EQ(nWalletDBUpdated - nBefore, c.nWrites) << c.name;
        EXPECT_TRUE(notes.vTx.empty()) << c.name;
        EXPECT_TRUE(IsStored(c.tx.GetHash())) << c.name;
    }
    EXPECT_FALSE(StoredRecord(Records(), txCoins.GetHash()).IsSpent(0));
}

TEST_F(WalletChainTrackingTest, RequestsLocatorUpdatesAndErasure)
{
    const CKey key = NewWalletKey();
    const CTransaction tx = Fund({CTxOut(COIN, ChainFixture::PayToKey(key))});
    const uint256 hash = tx.GetHash();
    WalletNotifications notes(*wallet);

    // Requests are counted only for what the wallet tracks.
    wallet->mapRequestCount[hash] = 0;
    g_signals.Inventory(hash);
    g_signals.Inventory(hash);
    g_signals.Inventory(uint256(5));
    EXPECT_EQ(wallet->mapRequestCount, (std::map<uint256, int>{{hash, 2}}));

    {
        LOCK(cs_main);
        g_signals.SetBestChain(CBlockLocator(chain.Tip()));
        CWalletDB db(TEST_WALLET_FILE);
        CBlockLocator locator;
        ASSERT_TRUE(db.ReadBestBlock(locator));
        ASSERT_FALSE(locator.vHave.empty());
        EXPECT_EQ(locator.vHave[0], chain.Tip()->GetBlockHash());
    }

    g_signals.UpdatedTransaction(hash);
    g_signals.UpdatedTransaction(uint256(5));
    EXPECT_EQ(notes.vTx, (std::vector<TxChange>{{hash, CT_UPDATED}}));

    // Forgetting a transaction erases its record and tells nobody.
    notes.Clear();
    g_signals.EraseTransaction(hash);
    EXPECT_FALSE(IsStored(hash));
    EXPECT_TRUE(OfType(Records(), "tx").empty());
    EXPECT_TRUE(notes.vTx.empty());

    // A wallet without file keeps it.
    CWallet scratch;
    {
        LOCK(scratch.cs_wallet);
        scratch.mapWallet.emplace(hash, CWalletTx(&scratch, tx));
    }
    scratch.EraseFromWallet(hash);
    EXPECT_EQ(scratch.mapWallet.count(hash), 1u);
}

TEST_F(WalletChainTrackingTest, ConfirmedParentKeepsItsChangeSpentWhileTheSpendIsLive)
{
    const CKey key = NewWalletKey();
    const CKey keyChange = NewWalletKey();
    const CTransaction txFund = Fund({CTxOut(10 * COIN, ChainFixture::PayToKey(key))});
    // A pays away and keeps its change; B spends that change before A confirms.
    const CTransaction txA = Spend(txFund, 0, {CTxOut(3 * COIN, Elsewhere()),
                                               CTxOut(7 * COIN - CENT, ChainFixture::PayToKey(keyChange))});
    ASSERT_TRUE(Pool(txA));
    const CTransaction txB = Spend(txA, 1, {CTxOut(7 * COIN - 2 * CENT, Elsewhere())});
    ASSERT_TRUE(Pool(txB));
    ASSERT_TRUE(Stored(txA.GetHash()).IsSpent(1));

    // A block holding A alone: B is still in the pool, the change stays spent.
    WalletNotifications notes(*wallet);
    const CBlock blockA = AddBlock({txA});
    EXPECT_TRUE(Stored(txA.GetHash()).IsSpent(1));
    EXPECT_FALSE(Stored(txA.GetHash()).IsSpent(0));
    EXPECT_TRUE(StoredRecord(Records(), txA.GetHash()).IsSpent(1));
    // One update for the merge and one for the one output of the wallet's.
    EXPECT_EQ(notes.vTx, (std::vector<TxChange>{{txA.GetHash(), CT_UPDATED}, {txA.GetHash(), CT_UPDATED}}));

    // B confirmed (out of the pool), and A's block delivered again as a rescan
    // does: the wallet's confirmed B still spends the change.
    AddBlock({txB});
    ASSERT_FALSE(mempool.exists(txB.GetHash()));
    {
        LOCK(cs_main);
        SyncWithWallets(txA, &blockA, true);
    }
    EXPECT_TRUE(Stored(txA.GetHash()).IsSpent(1));

    // Nothing live spends it any more (B left the wallet): delivered again
    // with its block, the change reads unspent.
    {
        LOCK(wallet->cs_wallet);
        wallet->mapWallet.erase(txB.GetHash());
    }
    {
        LOCK(cs_main);
        SyncWithWallets(txA, &blockA, true);
    }
    EXPECT_FALSE(Stored(txA.GetHash()).IsSpent(1));
    EXPECT_FALSE(StoredRecord(Records(), txA.GetHash()).IsSpent(1));
}

// The spenders of a coin found through the wallet's index, against the walk
// over every wallet transaction that the index replaces, for coins spent in
// the pool, in a block, by a transaction that left the pool, and not at all;
// after a reload from the file, and after a spender is forgotten.
TEST_F(WalletChainTrackingTest, SpendersFoundByTheIndexAsByAWalkOfTheWallet)
{
    const CScript scriptWallet = ChainFixture::PayToKey(NewWalletKey());
    const CTransaction txFund = Fund({CTxOut(COIN, scriptWallet), CTxOut(COIN, scriptWallet),
                                      CTxOut(COIN, scriptWallet), CTxOut(COIN, scriptWallet)});
    const CTransaction txBlock = Spend(txFund, 1, {CTxOut(COIN - CENT, scriptWallet)});
    AddBlock({txBlock});
    const CTransaction txPool = Spend(txFund, 0, {CTxOut(COIN - CENT, scriptWallet)});
    const CTransaction txGone = Spend(txFund, 2, {CTxOut(COIN - CENT, scriptWallet)});
    const CTransaction txOnGone = Spend(txGone, 0, {CTxOut(COIN - 2 * CENT, scriptWallet)});
    ASSERT_TRUE(Pool(txPool) && Pool(txGone) && Pool(txOnGone));
    mempool.remove(txOnGone);
    mempool.remove(txGone);

    const auto walked = [&](const COutPoint& outpoint) {
        {
            LOCK(mempool.cs);
            if (mempool.mapNextTx.count(outpoint)) return true;
        }
        for (const auto& [hash, wtx] : wallet->mapWallet)
            for (const CTxIn& txin : wtx.vin)
                if (txin.prevout == outpoint && wtx.GetDepthInMainChain() >= 0) return true;
        return false;
    };
    const auto compare = [&](const char* stage) {
        LOCK2(cs_main, wallet->cs_wallet);
        int nSpent = 0;
        for (const auto& [hash, wtx] : wallet->mapWallet)
            for (unsigned int i = 0; i < wtx.vout.size(); i++) {
                const COutPoint outpoint(hash, i);
                EXPECT_EQ(wallet->IsSpentByLiveTransaction(outpoint), walked(outpoint)) << stage << " " << i;
                nSpent += walked(outpoint);
            }
        return nSpent;
    };
    EXPECT_EQ(compare("live"), 2);

    UnregisterWallet(wallet.get());
    wallet.reset();
    wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
    bool fFirstRun = false;
    ASSERT_EQ(wallet->LoadWallet(fFirstRun), DB_LOAD_OK);
    RegisterWallet(wallet.get());
    EXPECT_EQ(compare("reloaded"), 2);

    // Back in the pool the child spends its parent again; the confirmed
    // spender forgotten, its coin is free.
    ASSERT_TRUE(Pool(txGone) && Pool(txOnGone));
    EXPECT_EQ(compare("pooled again"), 4);
    wallet->EraseFromWallet(txBlock.GetHash());
    EXPECT_EQ(compare("forgotten"), 3);
}

} // namespace
