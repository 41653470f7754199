// Bringing a wallet back in step with a chain of real blocks and pushing its
// transactions out again, with peers without sockets watching the relay: the
// ancestors that travel with a transaction, the resend schedule under mock
// time, the rescan from a block and the oldest key's time, re-acceptance, the
// spent-flag repair against the transaction index, and request counts.
#include "wallet/wallet.h"

#include "chain/chainconnect.h"
#include "chain/chainstate.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "util/clock.h"
#include "util/sync.h"

#include "common/logcapture.h"
#include "common/relaypeers.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

std::vector<uint256> Hashes(const std::vector<CMerkleTx>& vtx)
{
    std::vector<uint256> v;
    for (const CTransaction& tx : vtx) v.push_back(tx.GetHash());
    return v;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) n++;
    return n;
}

class RescanTest : public WalletChainTest
{
protected:
    RelayPeers peers;

    void SetUp() override
    {
        WalletChainTest::SetUp();
        nNextResend = 0;
        nLastResend = 0;
    }

    void TearDown() override
    {
        nNextResend = 0;
        nLastResend = 0;
        WalletChainTest::TearDown();
    }

    CScript Elsewhere() { return ChainFixture::PayToKey(chain.NewKey()); }

    CWalletTx& Entry(const CTransaction& tx)
    {
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.at(tx.GetHash());
    }

    bool IsSpent(const CTransaction& tx, unsigned int n)
    {
        LOCK(wallet->cs_wallet);
        return Entry(tx).IsSpent(n);
    }

    // A block on the tip holding vtx that the wallet never hears of.
    void ConnectUnseen(const std::vector<CTransaction>& vtx)
    {
        const CBlock block = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING,
                                                        ChainFixture::PayToKey(chain.NewKey()),
                                                        ChainFixture::POW_REWARD, vtx);
        LOCK(cs_main);
        chain.Connect(block, block.GetHash());
        for (const CTransaction& tx : vtx) mempool.remove(tx);
    }

    // Replaces the index record of tx by one with nOutputs unspent outputs.
    void SetIndexOutputs(const CTransaction& tx, unsigned int nOutputs)
    {
        LOCK(cs_main);
        const CTxIndex txindex = chain.TxIndex(tx.GetHash());
        ASSERT_TRUE(chain.TxDB().UpdateTxIndex(tx.GetHash(), CTxIndex(txindex.pos, nOutputs)));
    }

    // A coinbase of the wallet's at nTime that no block holds.
    static CTransaction CoinBase(const CScript& scriptPubKey, uint32_t nTime)
    {
        return ChainFixture::MakeCoinBase(999'999, nTime, scriptPubKey, 50 * COIN);
    }
};

// A payment of the wallet's, reached from its first parent also through the
// second: A pays B and D, B pays D. Stored deepest first, D carries B before
// A, and B needs A.
TEST_F(RescanTest, DiamondOfUnconfirmedPaymentsGoesBackParentsFirst)
{
    const CScript scriptWallet = ChainFixture::PayToKey(NewWalletKey());
    const CTransaction f = Fund({CTxOut(10 * COIN, scriptWallet)});
    const CTransaction a = Spend(f, 0, {CTxOut(4 * COIN, scriptWallet), CTxOut(6 * COIN - CENT, scriptWallet)});
    const CTransaction b = Spend(a, 0, {CTxOut(4 * COIN - CENT, scriptWallet)});
    CTransaction d;
    d.nTime = chain.Tip()->nTime;
    d.vin = {CTxIn(COutPoint(a.GetHash(), 1)), CTxIn(COutPoint(b.GetHash(), 0))};
    d.vout = {CTxOut(10 * COIN - 3 * CENT, scriptWallet)};
    ASSERT_TRUE(SignSignature(chain.KeyStore(), a, d, 0, HASHTYPE_ALL));
    ASSERT_TRUE(SignSignature(chain.KeyStore(), b, d, 1, HASHTYPE_ALL));
    // And a chain of payments heard from others, which carry no ancestors:
    // in hash order some child comes before its parent.
    const CTransaction g = Fund({CTxOut(10 * COIN, Elsewhere())});
    std::vector<CTransaction> vChain = {Spend(g, 0, {CTxOut(10 * COIN - CENT, scriptWallet)})};
    for (int i = 1; i < 6; i++) {
        const CKey keyNext = NewWalletKey();
        vChain.push_back(Spend(vChain.back(), 0, {CTxOut(10 * COIN - (i + 1) * CENT, ChainFixture::PayToKey(keyNext))}));
    }
    ASSERT_TRUE(Pool(a) && Pool(b) && Pool(d));
    for (const CTransaction& tx : vChain) ASSERT_TRUE(Pool(tx));

    {
        LOCK2(cs_main, wallet->cs_wallet);
        CTxDB txdb("r");
        Entry(d).AddSupportingTransactions(txdb);
        // Reached from D by one link and by two, A still comes before B.
        std::vector<CMerkleTx>& vtxPrev = Entry(d).vtxPrev;
        ASSERT_GE(vtxPrev.size(), 3u);
        EXPECT_EQ(Hashes({vtxPrev.end() - 2, vtxPrev.end()}), (std::vector<uint256>{a.GetHash(), b.GetHash()}));
        EXPECT_EQ(Hashes({vtxPrev.begin(), vtxPrev.end() - 2}).back(), f.GetHash());
        // What an older wallet file holds: the child first.
        std::iter_swap(vtxPrev.end() - 2, vtxPrev.end() - 1);
        ASSERT_TRUE(Entry(d).WriteToDisk());
    }
    const int64_t nBalance = wallet->GetBalance();
    ASSERT_EQ(nBalance, 10 * COIN - 3 * CENT);

    // The carried ancestors alone bring D back.
    mempool.clear();
    {
        LOCK(cs_main);
        EXPECT_TRUE(Entry(d).AcceptWalletTransaction());
    }
    for (const CTransaction* ptx : std::vector<const CTransaction*>{&a, &b, &d}) EXPECT_TRUE(mempool.exists(ptx->GetHash()));

    // A restart: the wallet read from its file into an empty pool.
    UnregisterWallet(wallet.get());
    wallet.reset();
    mempool.clear();
    wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
    bool fFirstRun = false;
    ASSERT_EQ(wallet->LoadWallet(fFirstRun), DB_LOAD_OK);
    RegisterWallet(wallet.get());
    const std::string log = Logged([&] { wallet->ReacceptWalletTransactions(); });
    EXPECT_FALSE(Contains(log, "prev not found")) << log;
    for (const CTransaction* ptx : std::vector<const CTransaction*>{&a, &b, &d}) EXPECT_TRUE(mempool.exists(ptx->GetHash()));
    for (const CTransaction& tx : vChain) EXPECT_TRUE(mempool.exists(tx.GetHash())) << tx.GetHash().ToString();
    EXPECT_EQ(mempool.size(), 3u + vChain.size());
    {
        LOCK(cs_main);
        EXPECT_EQ(Entry(d).GetDepthInMainChain(), 0);
    }
    EXPECT_EQ(wallet->GetBalance(), nBalance);
}

TEST_F(RescanTest, SupportingTransactionsThroughThoseFewerThanThreeBlocksDeep)
{
    // a (3 deep) <- b (2 deep) <- c (pooled, others') <- d (pooled, the
    // wallet's, carrying c) <- the new transaction, which also spends an
    // output nobody holds.
    const CKey keyWallet = NewWalletKey();
    const CTransaction a = Fund({CTxOut(10 * COIN, Elsewhere())});
    const CTransaction b = Spend(a, 0, {CTxOut(9 * COIN, Elsewhere())});
    AddBlock({b});
    AddBlock();
    const CTransaction c = Spend(b, 0, {CTxOut(8 * COIN, Elsewhere())});
    const CTransaction d = Spend(c, 0, {CTxOut(7 * COIN, ChainFixture::PayToKey(keyWallet))});
    ASSERT_TRUE(Pool(c) && Pool(d));
    ASSERT_FALSE(IsStored(c.GetHash()));
    Entry(d).vtxPrev = {CMerkleTx(c)};

    CTransaction txNew;
    txNew.vin = {CTxIn(d.GetHash(), 0), CTxIn(uint256(0xdead), 0)};
    txNew.vout = {CTxOut(6 * COIN, Elsewhere())};
    CWalletTx wtxNew(wallet.get(), txNew);
    LOCK(cs_main);
    CTxDB txdb("r");
    const std::string log = Logged([&] { wtxNew.AddSupportingTransactions(txdb); });
    // d from the wallet, c from d's own ancestors, b and a from the block
    // files; a is 3 deep, so its own input is not followed.
    EXPECT_EQ(Hashes(wtxNew.vtxPrev), (std::vector<uint256>{a.GetHash(), b.GetHash(), c.GetHash(), d.GetHash()}));
    EXPECT_EQ(Count(log, "ERROR: AddSupportingTransactions() : unsupported transaction\n"), 1u) << log;
    EXPECT_EQ(wtxNew.vtxPrev[0].GetDepthInMainChain(), 3);
    EXPECT_EQ(wtxNew.vtxPrev[1].GetDepthInMainChain(), 2);
    EXPECT_EQ(wtxNew.vtxPrev[2].hashBlock, uint256());
    EXPECT_EQ(wtxNew.vtxPrev[3].hashBlock, uint256());

    // Two deep: its parent goes along, and no further.
    CWalletTx wtxB(wallet.get(), b);
    wtxB.AddSupportingTransactions(txdb);
    EXPECT_EQ(Hashes(wtxB.vtxPrev), std::vector<uint256>{a.GetHash()});
    // Three deep itself: nothing, and what it carried is cleared.
    CWalletTx wtxA(wallet.get(), a);
    wtxA.vtxPrev = {CMerkleTx(c)};
    wtxA.AddSupportingTransactions(txdb);
    EXPECT_TRUE(wtxA.vtxPrev.empty());
}

TEST_F(RescanTest, ResendFollowsItsScheduleAndTheTip)
{
    const CKey keyWallet = NewWalletKey();
    const CScript scriptWallet = ChainFixture::PayToKey(keyWallet);
    const CTransaction txFund =
        Fund({CTxOut(COIN, Elsewhere()), CTxOut(COIN, Elsewhere()), CTxOut(COIN, Elsewhere()), CTxOut(COIN, Elsewhere())});
    const CTransaction txConfirmed = Fund({CTxOut(COIN, scriptWallet)});
    // Three payments to the wallet in the pool; the third's parent is
    // others', pooled and carried along.
    const CTransaction u1 = Spend(txFund, 0, {CTxOut(COIN - CENT, scriptWallet)});
    const CTransaction u2 = Spend(txFund, 1, {CTxOut(COIN - CENT, scriptWallet)});
    const CTransaction parent = Spend(txFund, 2, {CTxOut(COIN - CENT, Elsewhere())});
    const CTransaction u3 = Spend(parent, 0, {CTxOut(COIN - 2 * CENT, scriptWallet)});
    ASSERT_TRUE(Pool(u1) && Pool(u2) && Pool(parent) && Pool(u3));
    // Generated transactions in no block, and one that fails the checks.
    const uint32_t nTip = chain.Tip()->nTime;
    CTransaction txCoinStake;
    txCoinStake.nTime = nTip;
    txCoinStake.vin = {CTxIn(txFund.GetHash(), 3)};
    txCoinStake.vout = {CTxOut(0, CScript()), CTxOut(2 * COIN, scriptWallet)};
    CTransaction txNoInputs;
    txNoInputs.vout = {CTxOut(COIN, scriptWallet)};
    {
        LOCK2(cs_main, wallet->cs_wallet);
        for (const CTransaction& tx : {CoinBase(scriptWallet, nTip), txCoinStake, txNoInputs})
            ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), tx)));
    }

    const int64_t T = GetTime();
    {
        LOCK2(cs_main, wallet->cs_wallet);
        nTimeBestReceived = T;
        for (auto& [hash, wtx] : wallet->mapWallet) wtx.nTimeReceived = static_cast<uint32_t>(T - 1'000);
        // u1 and u3 arrived 400 s before the tip changed, at the same second; u2 200 s before.
        Entry(u1).nTimeReceived = Entry(u3).nTimeReceived = static_cast<uint32_t>(T - 400);
        Entry(u2).nTimeReceived = static_cast<uint32_t>(T - 200);
        Entry(u3).vtxPrev = {CMerkleTx(parent)};
    }
    // Equal receive times go in mapWallet order, which is by hash.
    const uint256 hashFirst = std::min(u1.GetHash(), u3.GetHash());
    const bool fU1First = hashFirst == u1.GetHash();
    const std::vector<uint256> vU1 = {u1.GetHash()};
    const std::vector<uint256> vU3 = {parent.GetHash(), u3.GetHash()};
    auto Then = [](std::vector<uint256> a, const std::vector<uint256>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint256> vOld = fU1First ? Then(vU1, vU3) : Then(vU3, vU1);

    auto Resend = [&](bool fForce) { return Logged([&] { wallet->ResendWalletTransactions(fForce); }); };

    // The first call only schedules.
    std::string log = Resend(false);
    EXPECT_TRUE(peers.Queued(0).empty());
    EXPECT_FALSE(Contains(log, "ResendWalletTransactions()")) << log;
    const int64_t nFirstNext = nNextResend;
    EXPECT_GE(nFirstNext, T);
    EXPECT_LT(nFirstNext, T + 1'800);

    // Before the scheduled time: nothing, and the schedule stays.
    SetMockTime(nFirstNext - 1);
    Resend(false);
    EXPECT_TRUE(peers.Queued(0).empty());
    EXPECT_EQ(nNextResend, nFirstNext);

    // At it: what arrived more than 300 s before the tip changed and is in no
    // block, with the unconfirmed ancestors it carries; never the generated
    // ones; the one failing the checks is logged.
    SetMockTime(nFirstNext);
    log = Resend(false);
    EXPECT_TRUE(Contains(log, "ResendWalletTransactions()\n")) << log;
    EXPECT_TRUE(Contains(log, "ResendWalletTransactions() : CheckTransaction failed for transaction " +
                                  txNoInputs.GetHash().ToString() + "\n"))
        << log;
    for (int i = 0; i < peers.size(); i++) EXPECT_EQ(peers.QueuedTx(i), vOld) << i;
    EXPECT_EQ(nLastResend, nFirstNext);
    EXPECT_GE(nNextResend, nFirstNext);
    EXPECT_LT(nNextResend, nFirstNext + 1'800);

    // The next scheduled time, with no tip change since: nothing.
    peers.Clear();
    SetMockTime(nNextResend);
    log = Resend(false);
    EXPECT_FALSE(Contains(log, "ResendWalletTransactions()")) << log;
    EXPECT_TRUE(peers.Queued(0).empty());

    // The tip changes: u2 is now old enough too, and comes after the others.
    {
        LOCK(cs_main);
        nTimeBestReceived = GetTime();
    }
    SetMockTime(nNextResend);
    Resend(false);
    EXPECT_EQ(peers.QueuedTx(0), Then(vOld, {u2.GetHash()}));

    // Forced: at once, whatever the schedule and the receive times.
    peers.Clear();
    {
        LOCK(wallet->cs_wallet);
        Entry(u2).nTimeReceived = static_cast<uint32_t>(GetTime() + 100);
    }
    log = Resend(true);
    EXPECT_TRUE(Contains(log, "ResendWalletTransactions()\n")) << log;
    EXPECT_EQ(peers.QueuedTx(1), Then(vOld, {u2.GetHash()}));
    const std::set<uint256> setStored = RelayPeers::Stored();
    EXPECT_EQ(setStored, (std::set<uint256>{u1.GetHash(), u2.GetHash(), u3.GetHash(), parent.GetHash()}));
    EXPECT_FALSE(Contains(log, txConfirmed.GetHash().ToString())) << log;
    EXPECT_FALSE(Contains(log, txCoinStake.GetHash().ToString())) << log;
}

// A rescan writes through one handle, renewed every 500 blocks, in
// transactions of whole blocks, each record once per transaction of the wallet
// and the next order position once per commit: the file it leaves holds the
// same records, byte for byte, as a wallet that took the same blocks one
// transaction at a time, each record through a handle of its own; so does a
// second scan that updates what it finds. The wallets hold an accounting entry
// of their own, which places the transactions' display times.
TEST_F(RescanTest, ScanThroughOneHandleWritesWhatSingleWritesWrite)
{
    const CKey keyA = NewWalletKey();
    const CKey keyB = NewWalletKey();
    const CTransaction txFund = Fund({CTxOut(5 * COIN, ChainFixture::PayToKey(keyA)), CTxOut(COIN, Elsewhere())});
    AddBlock({Spend(txFund, 0, {CTxOut(2 * COIN, ChainFixture::PayToKey(keyB)), CTxOut(3 * COIN - CENT, Elsewhere())})});
    const CTransaction txTwoOwn =
        Fund({CTxOut(COIN, ChainFixture::PayToKey(keyA)), CTxOut(2 * COIN, ChainFixture::PayToKey(keyB))});
    for (int i = 0; i < 510; i++) {
        const CScript script = i % 100 == 0 ? ChainFixture::PayToKey(i % 200 == 0 ? keyA : keyB) : Elsewhere();
        chain.AddProofOfWorkBlock(chain.Tip()->nTime + SPACING, script);
    }
    AddBlock({Spend(txFund, 1, {CTxOut(COIN - CENT, ChainFixture::PayToKey(keyA))}),
              Spend(txTwoOwn, 1, {CTxOut(COIN, Elsewhere()), CTxOut(COIN - CENT, ChainFixture::PayToKey(keyB))})});

    const auto fresh = [&](const std::string& strFile) {
        { CWalletDB create(strFile, "cr+"); }
        auto pwallet = std::make_unique<CWallet>(strFile);
        pwallet->AddKey(keyA);
        pwallet->AddKey(keyB);
        CAccountingEntry entry;
        entry.nCreditDebit = -COIN;
        entry.nTime = chain.Tip()->nTime - 50 * SPACING;
        entry.strOtherAccount = "savings";
        LOCK(pwallet->cs_wallet);
        CWalletDB walletdb(strFile);
        entry.nOrderPos = pwallet->IncOrderPosNext(&walletdb);
        EXPECT_TRUE(walletdb.WriteAccountingEntry(1, entry));
        return pwallet;
    };
    const auto singly = [&](CWallet& wallet, bool fUpdate) {
        int n = 0;
        LOCK2(cs_main, wallet.cs_wallet);
        for (CBlockIndex* pindex = chain.Genesis(); pindex != nullptr; pindex = pindex->pnext) {
            CBlock block;
            EXPECT_TRUE(block.ReadFromDisk(pindex, true));
            for (const CTransaction& tx : block.vtx) n += wallet.AddToWalletIfInvolvingMe(tx, &block, fUpdate);
        }
        return n;
    };
    const auto dumps = [&](std::unique_ptr<CWallet>& a, std::unique_ptr<CWallet>& b) {
        // Closed and flushed, then opened again for the next pass.
        const std::string strA = a->strWalletFile, strB = b->strWalletFile;
        a.reset();
        b.reset();
        bitdb.Flush(false);
        auto records = std::make_pair(DumpDbFile(GetDataDir() / strA), DumpDbFile(GetDataDir() / strB));
        for (auto* p : {&a, &b}) {
            *p = std::make_unique<CWallet>(p == &a ? strA : strB);
            bool fFirstRun = false;
            EXPECT_EQ((*p)->LoadWallet(fFirstRun), DB_LOAD_OK);
        }
        return records;
    };
    std::unique_ptr<CWallet> scanned = fresh("scanned.dat");
    std::unique_ptr<CWallet> single = fresh("single.dat");
    const int nStored = scanned->ScanForWalletTransactions(chain.Genesis());
    EXPECT_EQ(scanned->pwalletdbScan, nullptr);
    EXPECT_EQ(nStored, singly(*single, false));
    // The fund, its spend, the two-output fund, six coinbases and the last two payments.
    EXPECT_EQ(nStored, 11);
    const auto [records, recordsSingle] = dumps(scanned, single);
    EXPECT_EQ(records, recordsSingle);
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const DbRecord& r) { return r.first.rfind(std::string("\x02tx", 3), 0) == 0; }),
              nStored);

    // Everything again, as updates of what the files hold.
    const int nUpdated = scanned->ScanForWalletTransactions(chain.Genesis(), true);
    EXPECT_EQ(nUpdated, singly(*single, true));
    EXPECT_EQ(nUpdated, nStored);
    const auto [updated, updatedSingle] = dumps(scanned, single);
    EXPECT_EQ(updated, updatedSingle);
    EXPECT_EQ(updated, records);
}

// A rescan killed at any of its notifications (inside an open transaction,
// before or after the first commit) leaves a file that loads, whose order
// position counter lies beyond every stored position; scanned again from the
// start it ends with the records of a scan that was never interrupted. Each
// kill is a real SIGKILL of a child process.
TEST_F(RescanTest, KilledScanLeavesAFileThatScansToTheSameRecords)
{
    const CKey keyA = chain.NewKey();
    const CKey keyB = chain.NewKey();
    // Thirteen payments in the first batch of 500 blocks, fifteen in the next.
    for (int i = 0; i < 520; i++) {
        const bool fPays = i % 40 == 0 || i >= 505;
        const CScript script = fPays ? ChainFixture::PayToKey(i % 2 == 0 ? keyA : keyB) : Elsewhere();
        chain.AddProofOfWorkBlock(chain.Tip()->nTime + SPACING, script);
    }
    UnregisterWallet(wallet.get());
    wallet.reset();
    const auto create = [&](const std::string& strFile) {
        { CWalletDB db(strFile, "cr+"); }
        CWallet w(strFile);
        w.AddKey(keyA);
        w.AddKey(keyB);
    };
    const auto load = [&](const std::string& strFile) {
        auto pwallet = std::make_unique<CWallet>(strFile);
        bool fFirstRun = false;
        EXPECT_EQ(pwallet->LoadWallet(fFirstRun), DB_LOAD_OK) << strFile;
        LOCK(pwallet->cs_wallet);
        pwallet->nTimeFirstKey = 0;
        return pwallet;
    };
    create("clean.dat");
    create("killed.dat");
    int nNotifications = 0;
    {
        std::unique_ptr<CWallet> clean = load("clean.dat");
        boost::signals2::scoped_connection conn = clean->NotifyTransactionChanged.connect(
            [&](CWallet*, const uint256&, ChangeType) { nNotifications++; });
        EXPECT_EQ(clean->ScanForWalletTransactions(chain.Genesis()), 28);
    }
    bitdb.Flush(true);
    ASSERT_FALSE(bitdb.fDbEnvInit);

    // Each payment is told twice: stored, then its output marked.
    ASSERT_EQ(nNotifications, 56);
    const unsigned int nSeed = std::random_device{}();
    SCOPED_TRACE(nSeed);
    std::mt19937 rng(nSeed);
    for (int round = 0; round < 6; round++) {
        // The first rounds kill in the first batch, the others in the second,
        // after the first was committed; later scans tell only of what is new.
        const bool fLate = round >= 3;
        const int nKillAt = round < 3 ? std::uniform_int_distribution<int>(1, 26)(rng)
                            : round == 3 ? std::uniform_int_distribution<int>(27, 56)(rng)
                                         : std::uniform_int_distribution<int>(1, 30)(rng);
        int report[2], hold[2];
        ASSERT_EQ(pipe(report), 0);
        ASSERT_EQ(pipe(hold), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(report[0]);
            close(hold[1]);
            std::unique_ptr<CWallet> killed = load("killed.dat");
            int n = 0;
            killed->NotifyTransactionChanged.connect([&](CWallet*, const uint256&, ChangeType) {
                const char c = 1;
                if (write(report[1], &c, 1) != 1) _exit(2);
                // Held here until the kill.
                if (++n == nKillAt && read(hold[0], &n, 1) >= 0) _exit(3);
            });
            killed->ScanForWalletTransactions(chain.Genesis());
            _exit(0);
        }
        close(report[1]);
        close(hold[0]);
        char c;
        int nSeen = 0;
        while (nSeen < nKillAt && read(report[0], &c, 1) == 1) nSeen++;
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(report[0]);
        close(hold[1]);
        // A scan that found nothing new ends before the notification it waits for.
        ASSERT_TRUE(KilledBySigkill(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

        {
            std::unique_ptr<CWallet> reloaded = load("killed.dat");
            LOCK(reloaded->cs_wallet);
            // Nothing of an open batch stays; a closed one stays whole.
            EXPECT_EQ(reloaded->mapWallet.size(), fLate ? 13u : 0u) << "round " << round;
            std::set<int64_t> positions;
            for (const auto& [hash, wtx] : reloaded->mapWallet) {
                EXPECT_LT(wtx.nOrderPos, reloaded->nOrderPosNext) << "round " << round;
                EXPECT_TRUE(positions.insert(wtx.nOrderPos).second) << "round " << round;
            }
        }
        bitdb.Flush(true);
        ASSERT_FALSE(bitdb.fDbEnvInit);
    }
    {
        std::unique_ptr<CWallet> finished = load("killed.dat");
        finished->ScanForWalletTransactions(chain.Genesis());
    }
    bitdb.Flush(false);
    EXPECT_EQ(DumpDbFile(GetDataDir() / "killed.dat"), DumpDbFile(GetDataDir() / "clean.dat"));

    wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
    RegisterWallet(wallet.get());
}

TEST_F(RescanTest, ScanStartsAtTheBlockAndSkipsBlocksBeforeTheOldestKey)
{
    // Four blocks 4,000 s apart pay a key the wallet learns of only afterwards.
    const CKey keyLate = chain.NewKey();
    std::vector<CTransaction> vCoinBases;
    std::vector<uint32_t> vTimes;
    std::vector<uint256> vBlocks;
    for (int i = 0; i < 4; i++) {
        const CBlockIndex* pindex =
            chain.AddProofOfWorkBlock(chain.Tip()->nTime + 4'000, ChainFixture::PayToKey(keyLate));
        CBlock block;
        {
            LOCK(cs_main);
            ASSERT_TRUE(block.ReadFromDisk(pindex));
        }
        vCoinBases.push_back(block.vtx[0]);
        vTimes.push_back(pindex->nTime);
        vBlocks.push_back(pindex->GetBlockHash());
    }
    AddBlock();
    wallet->AddKey(keyLate);
    auto Stored = [&] {
        std::vector<bool> v;
        for (const CTransaction& tx : vCoinBases) v.push_back(IsStored(tx.GetHash()));
        return v;
    };

    // The oldest key is two hours younger than the third block: the first two
    // are older than that allows, the third is exactly at the limit.
    {
        LOCK(wallet->cs_wallet);
        wallet->nTimeFirstKey = static_cast<int64_t>(vTimes[2]) + 7'200;
    }
    EXPECT_EQ(wallet->ScanForWalletTransactions(chain.Genesis()), 2);
    EXPECT_EQ(Stored(), (std::vector<bool>{false, false, true, true}));
    // Known ones count only when updates are asked for.
    EXPECT_EQ(wallet->ScanForWalletTransactions(chain.Genesis()), 0);
    EXPECT_EQ(wallet->ScanForWalletTransactions(chain.Genesis(), true), 2);

    // No known key time: every block; from a later block, only from there.
    {
        LOCK(wallet->cs_wallet);
        wallet->nTimeFirstKey = 0;
    }
    CBlockIndex* pindexSecond;
    {
        LOCK(cs_main);
        pindexSecond = FindBlockByHeight(chain.Tip()->nHeight - 3);
    }
    ASSERT_EQ(pindexSecond->nTime, vTimes[1]);
    EXPECT_EQ(wallet->ScanForWalletTransactions(pindexSecond), 1);
    EXPECT_EQ(Stored(), (std::vector<bool>{false, true, true, true}));
    EXPECT_EQ(wallet->ScanForWalletTransactions(chain.Genesis()), 1);
    EXPECT_EQ(Stored(), (std::vector<bool>{true, true, true, true}));
    // Each tied to its block.
    LOCK(wallet->cs_wallet);
    for (size_t i = 0; i < vCoinBases.size(); i++) EXPECT_EQ(Entry(vCoinBases[i]).hashBlock, vBlocks[i]) << i;
}

TEST_F(RescanTest, ReacceptMarksWhatTheIndexKnowsSpentAndPoolsTheRest)
{
    const CKey keyWallet = NewWalletKey();
    const CScript scriptWallet = ChainFixture::PayToKey(keyWallet);
    const CTransaction w = Fund({CTxOut(3 * COIN, scriptWallet), CTxOut(2 * COIN, scriptWallet)});
    const CTransaction x = Fund({CTxOut(COIN, scriptWallet), CTxOut(COIN, Elsewhere())});
    const CTransaction txOthers = Fund({CTxOut(4 * COIN, Elsewhere())});

    // The wallet's coinbase with its reward spent, and its coin stake likewise.
    const CBlock blockCoinBase =
        chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, scriptWallet, ChainFixture::POW_REWARD);
    ConnectAndSync(blockCoinBase);
    const CTransaction txStakeFund = Fund({CTxOut(10 * COIN, scriptWallet)});
    CTransaction txStake;
    txStake.nTime = chain.Tip()->nTime;
    txStake.vin = {CTxIn(txStakeFund.GetHash(), 0)};
    txStake.vout = {CTxOut(0, CScript()), CTxOut(12 * COIN, scriptWallet)};
    AddBlock({txStake});  // the fixture's blocks check nothing
    {
        LOCK(wallet->cs_wallet);
        Entry(blockCoinBase.vtx[0]).MarkSpent(0);
        Entry(txStake).MarkSpent(1);
    }

    // w:0 is spent in a block the wallet never saw.
    const CTransaction s = Spend(w, 0, {CTxOut(3 * COIN - CENT, Elsewhere())});
    ConnectUnseen({s});
    // Unconfirmed and out of the pool: the wallet's spend of w:1, and a
    // payment to it whose parent (others') is carried along.
    const CTransaction u = Spend(w, 1, {CTxOut(2 * COIN - CENT, scriptWallet)});
    const CTransaction parent = Spend(txOthers, 0, {CTxOut(4 * COIN - CENT, Elsewhere())});
    const CTransaction v = Spend(parent, 0, {CTxOut(4 * COIN - 2 * CENT, scriptWallet)});
    ASSERT_TRUE(Pool(u) && Pool(parent) && Pool(v));
    Entry(v).vtxPrev = {CMerkleTx(parent)};
    mempool.clear();
    ASSERT_FALSE(IsStored(s.GetHash()));
    ASSERT_FALSE(IsSpent(w, 0));

    // Index records of the wrong length: x's is reported; the spent coinbase
    // and coin stake are passed over before theirs is read.
    SetIndexOutputs(x, 3);
    SetIndexOutputs(blockCoinBase.vtx[0], 4);
    SetIndexOutputs(txStake, 5);

    const std::string log = Logged([&] { wallet->ReacceptWalletTransactions(); });
    EXPECT_TRUE(Contains(log, "ReacceptWalletTransactions found spent coin 5.00 ZVL " + w.GetHash().ToString() + "\n"))
        << log;
    EXPECT_TRUE(IsSpent(w, 0));
    EXPECT_TRUE(IsStored(s.GetHash()));  // the rescan brought the spender in
    EXPECT_TRUE(Contains(log, "ERROR: ReacceptWalletTransactions() : txindex.vSpent.size() 3 != wtx.vout.size() 2\n"))
        << log;
    EXPECT_FALSE(Contains(log, "txindex.vSpent.size() 4")) << log;
    EXPECT_FALSE(Contains(log, "txindex.vSpent.size() 5")) << log;
    EXPECT_FALSE(IsSpent(x, 0));
    EXPECT_TRUE(mempool.exists(u.GetHash()));
    EXPECT_TRUE(mempool.exists(parent.GetHash()));
    EXPECT_TRUE(mempool.exists(v.GetHash()));
    EXPECT_EQ(mempool.size(), 3u);

    // Written: a reload of the record shows the mark.
    CWalletTx wtxRead;
    CDBProbe probe(TEST_WALLET_FILE, "r");
    ASSERT_TRUE(probe.Read(std::make_pair(std::string("tx"), w.GetHash()), wtxRead));
    EXPECT_TRUE(wtxRead.vfSpent.at(0));
}

TEST_F(RescanTest, FixSpentCoinsSetsTheFlagsAsTheIndexSays)
{
    const CKey keyWallet = NewWalletKey();
    const CScript scriptWallet = ChainFixture::PayToKey(keyWallet);
    const CTransaction w = Fund({CTxOut(3 * COIN, scriptWallet), CTxOut(2 * COIN, Elsewhere())});
    const CTransaction y = Fund({CTxOut(COIN, scriptWallet), CTxOut(50 * CENT, scriptWallet)});
    // Spent in a block the wallet never saw: the index knows, the flag does not.
    ConnectUnseen({Spend(w, 0, {CTxOut(3 * COIN - CENT, Elsewhere())})});
    // y:1 marked spent; y's index record lists one output only, so the index
    // takes y:1 as unspent.
    {
        LOCK(wallet->cs_wallet);
        Entry(y).MarkSpent(1);
    }
    SetIndexOutputs(y, 1);
    // An unconfirmed transaction is in no index record: passed over, flags or not.
    const CTransaction u = Spend(y, 0, {CTxOut(COIN - CENT, scriptWallet)});
    ASSERT_TRUE(Pool(u));
    {
        LOCK(wallet->cs_wallet);
        Entry(u).MarkSpent(0);
        ASSERT_TRUE(IsSpent(y, 0));
    }
    // y:0 is spent by u, which is in no block: the index says unspent, so it
    // counts as lost too.
    const std::string strSpent = "FixSpentCoins found spent coin 3.00 ZVL " + w.GetHash().ToString() + "[0], ";
    const std::string strLost0 = "FixSpentCoins found lost coin 1.00 ZVL " + y.GetHash().ToString() + "[0], ";
    const std::string strLost1 = "FixSpentCoins found lost coin 0.50 ZVL " + y.GetHash().ToString() + "[1], ";

    int nMismatch = 0;
    int64_t nInQuestion = 0;
    std::string log = Logged([&] { wallet->FixSpentCoins(nMismatch, nInQuestion, true); });
    EXPECT_EQ(nMismatch, 3);
    EXPECT_EQ(nInQuestion, 3 * COIN + COIN + 50 * CENT);
    for (const std::string& strLine : {strSpent, strLost0, strLost1})
        EXPECT_TRUE(Contains(log, strLine + "repair not attempted\n")) << log;
    EXPECT_FALSE(IsSpent(w, 0));
    EXPECT_TRUE(IsSpent(y, 1));

    log = Logged([&] { wallet->FixSpentCoins(nMismatch, nInQuestion, false); });
    EXPECT_EQ(nMismatch, 3);
    EXPECT_EQ(nInQuestion, 3 * COIN + COIN + 50 * CENT);
    for (const std::string& strLine : {strSpent, strLost0, strLost1})
        EXPECT_TRUE(Contains(log, strLine + "repairing\n")) << log;
    EXPECT_TRUE(IsSpent(w, 0));
    EXPECT_FALSE(IsSpent(y, 0) || IsSpent(y, 1));
    EXPECT_TRUE(IsSpent(u, 0));
    EXPECT_FALSE(IsSpent(w, 1));  // not the wallet's

    wallet->FixSpentCoins(nMismatch, nInQuestion, true);
    EXPECT_EQ(nMismatch, 0);
    EXPECT_EQ(nInQuestion, 0);
}

TEST_F(RescanTest, RequestCounts)
{
    const CScript scriptWallet = ChainFixture::PayToKey(NewWalletKey());
    const uint256 hashTracked(0xb10c), hashUntracked(0xb10d);
    struct Case {
        bool fGenerated;
        uint256 hashBlock;  // 0: in no block
        std::optional<int> nOwn;
        int nExpected;
    };
    const Case cases[] = {
        {false, 0, std::nullopt, -1},        // untracked
        {false, 0, 0, 0},                    // sent, in no block, nobody asked
        {false, hashUntracked, 0, 1},        // in a block the wallet does not track
        {false, hashTracked, 0, 3},          // in a tracked block: its count
        {false, hashTracked, 2, 2},          // asked for: its own count
        {false, 0, 2, 2},
        {true, 0, 5, -1},                    // generated: by its block only
        {true, hashUntracked, 5, -1},
        {true, hashTracked, std::nullopt, 3},
    };
    LOCK2(cs_main, wallet->cs_wallet);
    wallet->mapRequestCount[hashTracked] = 3;
    int i = 0;
    for (const Case& c : cases) {
        CTransaction tx = CoinBase(scriptWallet, static_cast<uint32_t>(i));
        if (!c.fGenerated) tx.vin[0].prevout = COutPoint(uint256(static_cast<uint64_t>(0x100 + i)), 0);
        CWalletTx wtx(wallet.get(), tx);
        wtx.hashBlock = c.hashBlock;
        if (c.nOwn) wallet->mapRequestCount[wtx.GetHash()] = *c.nOwn;
        EXPECT_EQ(wtx.GetRequestCount(), c.nExpected) << "case " << i;
        i++;
    }

    // A peer's getdata for a sent transaction counts.
    CTransaction txSent = CoinBase(scriptWallet, 7);
    txSent.vin[0].prevout = COutPoint(uint256(0xf00), 0);
    CWalletTx wtxSent(wallet.get(), txSent);
    wallet->mapRequestCount[wtxSent.GetHash()] = 0;
    wallet->Inventory(wtxSent.GetHash());
    wallet->Inventory(wtxSent.GetHash());
    wallet->Inventory(uint256(0x1234));  // not the wallet's: not recorded
    EXPECT_EQ(wtxSent.GetRequestCount(), 2);
    EXPECT_EQ(wallet->mapRequestCount.count(uint256(0x1234)), 0u);
}

} // namespace
