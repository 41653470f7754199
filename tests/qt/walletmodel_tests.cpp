// Tests of the wallet model on a wallet that follows a chain of real blocks:
// balances and their poll (which never waits for the core), encryption and
// unlocking, the unlock handles, coins for coin control, backups, and
// payments with their refusals, fee question, comment and address book.
#include "qt/walletmodel.h"

#include "qt/addresstablemodel.h"

#include "chain/base58.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "util/args.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "util/version.h"
#include "wallet/coincontrol.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

#include "common/files.h"
#include "common/hex.h"
#include "common/logcapture.h"
#include "common/python.h"
#include "common/qt/messages.h"
#include "common/qt/print.h"
#include "common/wallet/wallet_fixture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace fs = boost::filesystem;

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

const SecureString PASSPHRASE("correct horse");

class WalletModelTest : public WalletChainTest
{
protected:
    std::unique_ptr<WalletModel> model;

    void SetUp() override
    {
        WalletChainTest::SetUp();
        // Every derivation takes no time, so the rounds stay at their least.
        SetPassphraseClockForTests([] { return int64_t{0}; });
        fWalletUnlockStakingOnly = false;
        model = std::make_unique<WalletModel>(wallet.get(), nullptr);
    }

    void TearDown() override
    {
        model.reset();
        DeliverQueued();
        fWalletUnlockStakingOnly = false;
        SetPassphraseClockForTests(nullptr);
        WalletChainTest::TearDown();
    }

    // Encrypts the wallet (left locked) and delivers the notifications.
    void Encrypt()
    {
        ASSERT_TRUE(model->setWalletEncrypted(true, PASSPHRASE));
        DeliverQueued();
    }

    // Runs f while another thread holds cs.
    template <typename F>
    static void WhileHeld(CCriticalSection& cs, F f)
    {
        std::promise<void> held;
        std::promise<void> release;
        std::thread holder([&] {
            LOCK(cs);
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        f();
        release.set_value();
        holder.join();
    }

    // The number of key-store status signals (each lock and unlock) while f runs.
    int StatusSignals(const std::function<void()>& f)
    {
        int n = 0;
        boost::signals2::scoped_connection conn = wallet->NotifyStatusChanged.connect([&](CCryptoKeyStore*) { n++; });
        f();
        return n;
    }
};


// Models made and destroyed while a wallet thread raises their core signals
// in a loop: the destructor waits for a handler that is running, so none
// queues a call for a model that is gone (ASan sees any that does).
TEST_F(WalletModelTest, DestroyedWhileAThreadRaisesItsSignals)
{
    std::atomic<bool> fStop{false};
    std::atomic<int> nRaised{0};
    std::thread raiser([&] {
        while (!fStop) {
            wallet->NotifyStatusChanged(wallet.get());
            wallet->NotifyTransactionChanged(wallet.get(), uint256(), CT_UPDATED);
            nRaised++;
        }
    });
    for (int i = 0; i < 300; i++) {
        const int nBefore = nRaised;
        auto extra = std::make_unique<WalletModel>(wallet.get(), nullptr);
        while (nRaised < nBefore + 2) std::this_thread::yield();
        extra.reset();
    }
    fStop = true;
    raiser.join();
    DeliverQueued();
    EXPECT_GT(nRaised.load(), 600);
}

TEST_F(WalletModelTest, ValidateAddress)
{
    const std::string strValid = CVexalonAddress(NewWalletKey().GetPubKey().GetID()).ToString();
    std::string strBadChecksum = strValid;
    strBadChecksum.back() = strBadChecksum.back() == 'a' ? 'b' : 'a';
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {strValid, true},
        {strBadChecksum, false},
        {strValid.substr(0, strValid.size() - 1), false},
        {"", false},
        {"0OIl", false},
    };
    for (const Case& c : cases) EXPECT_EQ(model->validateAddress(QString::fromStdString(c.text)), c.valid) << c.text;
}

TEST_F(WalletModelTest, EncryptionAndPassphrases)
{
    QSignalSpy status(model.get(), &WalletModel::encryptionStatusChanged);
    NewWalletKey();
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unencrypted);
    model->updateStatus();
    EXPECT_EQ(status.count(), 0);  // an unencrypted wallet never announces

    EXPECT_FALSE(model->setWalletEncrypted(false, PASSPHRASE));
    Encrypt();
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    // The lock at the end of the encryption reached the model as a queued update.
    ASSERT_GE(status.count(), 1);
    EXPECT_EQ(status.last()[0], QVariant(int{WalletModel::Locked}));
    const int nAfterEncryption = status.count();
    model->updateStatus();
    model->updateStatus();
    EXPECT_EQ(status.count(), nAfterEncryption + 2);  // every call, as the cache stays Unencrypted

    // The file holds the master key and no plain key.
    const std::vector<DbRecord> records = Records();
    auto count = [&](const std::string& strType) {
        return std::count_if(records.begin(), records.end(),
                             [&](const DbRecord& r) { return r.first.rfind(SerString(strType), 0) == 0; });
    };
    EXPECT_EQ(count("mkey"), 1);
    EXPECT_EQ(count("key"), 0);
    EXPECT_GT(count("ckey"), 0);

    EXPECT_FALSE(model->setWalletEncrypted(true, PASSPHRASE));  // already encrypted
    EXPECT_FALSE(model->setWalletLocked(false, SecureString("wrong")));
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    EXPECT_FALSE(model->changePassphrase(SecureString("wrong"), SecureString("new")));
    EXPECT_TRUE(model->setWalletLocked(false, PASSPHRASE));
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);

    // The change locks first, so it needs the old passphrase, and leaves it locked.
    EXPECT_TRUE(model->changePassphrase(PASSPHRASE, SecureString("new")));
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    EXPECT_FALSE(model->setWalletLocked(false, PASSPHRASE));
    EXPECT_TRUE(model->setWalletLocked(false, SecureString("new")));
    EXPECT_TRUE(model->setWalletLocked(true));
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
}

TEST_F(WalletModelTest, UnlockHandles)
{
    NewWalletKey();
    Encrypt();

    // A copy takes the relock over: dropping both locks the wallet once.
    ASSERT_TRUE(model->setWalletLocked(false, PASSPHRASE));
    EXPECT_EQ(StatusSignals([&] {
                  WalletModel::UnlockContext first(model.get(), true, true);
                  WalletModel::UnlockContext second(first);
                  WalletModel::UnlockContext third(model.get(), true, false);
                  third = second;
                  EXPECT_TRUE(third.isValid());
              }),
              1);
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);

    // A locked wallet asks; the unlock that the handler makes is undone with the handle.
    int nAsked = 0;
    const QMetaObject::Connection dialog = QObject::connect(model.get(), &WalletModel::requireUnlock, [&] {
        nAsked++;
        model->setWalletLocked(false, PASSPHRASE);
    });
    {
        const WalletModel::UnlockContext ctx(model->requestUnlock());
        EXPECT_EQ(nAsked, 1);
        EXPECT_TRUE(ctx.isValid());
        EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);
    }
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);

    // Unlocked already: nothing asked, and nothing relocks.
    ASSERT_TRUE(model->setWalletLocked(false, PASSPHRASE));
    {
        const WalletModel::UnlockContext ctx(model->requestUnlock());
        EXPECT_EQ(nAsked, 1);
        EXPECT_TRUE(ctx.isValid());
    }
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);

    // A cancelled dialog: an invalid handle.
    ASSERT_TRUE(model->setWalletLocked(true));
    QObject::disconnect(dialog);
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] { nAsked++; });  // the user cancels
    {
        const WalletModel::UnlockContext ctx(model->requestUnlock());
        EXPECT_EQ(nAsked, 2);
        EXPECT_FALSE(ctx.isValid());
    }
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
}

TEST_F(WalletModelTest, UnencryptedWalletNeedsNoUnlock)
{
    NewWalletKey();
    int nAsked = 0;
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] { nAsked++; });
    const WalletModel::UnlockContext ctx(model->requestUnlock());
    EXPECT_TRUE(ctx.isValid());
    EXPECT_EQ(nAsked, 0);
}

TEST_F(WalletModelTest, StakingOnlyUnlock)
{
    NewWalletKey();
    Encrypt();
    ASSERT_TRUE(model->setWalletLocked(false, PASSPHRASE));
    fWalletUnlockStakingOnly = true;

    // The dialog's check box keeps the flag: the wallet is asked for, stays
    // unlocked for staking only and is not locked by the handle.
    int nAsked = 0;
    bool fLockedWhenAsked = false;
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] {
        nAsked++;
        fLockedWhenAsked = model->getEncryptionStatus() == WalletModel::Locked;
        model->setWalletLocked(false, PASSPHRASE);
    });
    {
        const WalletModel::UnlockContext ctx(model->requestUnlock());
        EXPECT_EQ(nAsked, 1);
        EXPECT_TRUE(fLockedWhenAsked);
        EXPECT_TRUE(ctx.isValid());
    }
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);
    EXPECT_TRUE(fWalletUnlockStakingOnly);

    // Locking ends the staking-only state, so the next full unlock relocks.
    EXPECT_TRUE(model->setWalletLocked(true));
    EXPECT_FALSE(fWalletUnlockStakingOnly);
    {
        const WalletModel::UnlockContext ctx(model->requestUnlock());
        EXPECT_EQ(nAsked, 2);
        EXPECT_TRUE(ctx.isValid());
    }
    EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
}

// A passphrase change while unlocked for staking only leaves the wallet
// locked, with no staking-only level left over: the next full unlock, which
// keeps the flag as it finds it, is locked again by its handle.
TEST_F(WalletModelTest, PassphraseChangeWhileStakingOnlyNeverWidensTheUnlock)
{
    NewWalletKey();
    Encrypt();
    QObject::connect(model.get(), &WalletModel::requireUnlock, [&] { model->setWalletLocked(false, PASSPHRASE); });
    for (const bool fRight : {false, true}) {
        SCOPED_TRACE(fRight ? "changed" : "wrong passphrase");
        ASSERT_TRUE(model->setWalletLocked(false, PASSPHRASE));
        fWalletUnlockStakingOnly = true;
        EXPECT_EQ(model->changePassphrase(fRight ? PASSPHRASE : SecureString("wrong"), PASSPHRASE), fRight);
        EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
        EXPECT_FALSE(fWalletUnlockStakingOnly);
        {
            const WalletModel::UnlockContext ctx(model->requestUnlock());
            EXPECT_TRUE(ctx.isValid());
            EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Unlocked);
        }
        EXPECT_EQ(model->getEncryptionStatus(), WalletModel::Locked);
    }
}

TEST_F(WalletModelTest, BalancePoll)
{
    QSignalSpy balance(model.get(), &WalletModel::balanceChanged);
    const CKey key = NewWalletKey();
    const CTransaction tx = Fund({CTxOut(3 * COIN, ChainFixture::PayToKey(key))});
    // The wallet's notifications are queued and not yet delivered.
    EXPECT_EQ(balance.count(), 0);
    const int64_t nBalance = wallet->GetBalance();
    ASSERT_GT(nBalance, 0);

    // Neither lock may be busy, or the poll gives up at once.
    WhileHeld(cs_main, [&] { model->pollBalanceChanged(); });
    WhileHeld(wallet->cs_wallet, [&] { model->pollBalanceChanged(); });
    EXPECT_EQ(balance.count(), 0);

    model->pollBalanceChanged();
    ASSERT_EQ(balance.count(), 1);
    EXPECT_EQ(balance[0][0].toLongLong(), nBalance);
    EXPECT_EQ(balance[0][1].toLongLong(), wallet->GetStake());
    EXPECT_EQ(balance[0][2].toLongLong(), wallet->GetUnconfirmedBalance());
    EXPECT_EQ(balance[0][3].toLongLong(), wallet->GetImmatureBalance());

    // The same height: nothing is read again, even with a new transaction pending.
    const CTransaction txPooled = Spend(tx, 0, {CTxOut(1 * COIN, ChainFixture::PayToKey(key)),
                                                 CTxOut(2 * COIN - CENT, ChainFixture::PayToKey(chain.NewKey()))});
    ASSERT_TRUE(Pool(txPooled));
    model->pollBalanceChanged();
    EXPECT_EQ(balance.count(), 1);

    // The transaction's notification reaches the balances by itself.
    DeliverQueued();
    ASSERT_EQ(balance.count(), 2);
    EXPECT_EQ(balance[1][0].toLongLong(), wallet->GetBalance());
    EXPECT_NE(balance[1][0].toLongLong(), nBalance);
    EXPECT_EQ(model->getBalance(), wallet->GetBalance());
    EXPECT_EQ(model->getUnconfirmedBalance(), wallet->GetUnconfirmedBalance());
}

TEST_F(WalletModelTest, CoinControlBalance)
{
    const CKey key = NewWalletKey();
    const CTransaction tx =
        Fund({CTxOut(3 * COIN, ChainFixture::PayToKey(key)), CTxOut(5 * COIN, ChainFixture::PayToKey(key))});
    CCoinControl coinControl;
    EXPECT_EQ(model->getBalance(&coinControl), 8 * COIN);  // nothing chosen: every coin
    coinControl.Select(COutPoint(tx.GetHash(), 1));
    EXPECT_EQ(model->getBalance(&coinControl), 5 * COIN);
    coinControl.Select(COutPoint(tx.GetHash(), 0));
    EXPECT_EQ(model->getBalance(&coinControl), 8 * COIN);
    coinControl.UnSelectAll();
    coinControl.Select(COutPoint(uint256(7), 0));
    EXPECT_EQ(model->getBalance(&coinControl), 0);
    EXPECT_EQ(model->getBalance(), 8 * COIN);
}

TEST_F(WalletModelTest, CoinsForCoinControl)
{
    const CKey keyA = NewWalletKey();
    const CKey keyChange = NewWalletKey();
    const CKey keyB = NewWalletKey();
    wallet->SetAddressBookName(keyA.GetPubKey().GetID(), "savings");
    wallet->SetAddressBookName(keyB.GetPubKey().GetID(), "");
    const CTransaction txFund = Fund({CTxOut(3 * COIN, ChainFixture::PayToKey(keyA)),
                                      CTxOut(1 * COIN, ChainFixture::PayToKey(keyB))});
    // The wallet's own spend of A's coin: change to an unlabelled key, then
    // change of that change again.
    const CTransaction txSpend = Spend(txFund, 0, {CTxOut(1 * COIN, ChainFixture::PayToKey(chain.NewKey())),
                                                   CTxOut(2 * COIN - CENT, ChainFixture::PayToKey(keyChange))});
    AddBlock({txSpend});
    const CTransaction txAgain = Spend(txSpend, 1, {CTxOut(1 * COIN, ChainFixture::PayToKey(chain.NewKey())),
                                                    CTxOut(1 * COIN - 2 * CENT, ChainFixture::PayToKey(keyChange))});
    AddBlock({txAgain});

    std::map<QString, std::vector<COutput>> mapCoins;
    model->listCoins(mapCoins);
    const QString strA = QString::fromStdString(CVexalonAddress(keyA.GetPubKey().GetID()).ToString());
    const QString strB = QString::fromStdString(CVexalonAddress(keyB.GetPubKey().GetID()).ToString());
    ASSERT_EQ(mapCoins.size(), 2u);
    ASSERT_EQ(mapCoins[strA].size(), 1u);
    EXPECT_EQ(mapCoins[strA][0].tx->GetHash(), txAgain.GetHash());  // the coin itself, under its origin
    EXPECT_EQ(mapCoins[strA][0].i, 1);
    ASSERT_EQ(mapCoins[strB].size(), 1u);
    EXPECT_EQ(mapCoins[strB][0].tx->GetHash(), txFund.GetHash());

    std::vector<COutput> vOutputs;
    model->getOutputs({COutPoint(txAgain.GetHash(), 1), COutPoint(uint256(9), 0), COutPoint(txFund.GetHash(), 1)},
                      vOutputs);
    ASSERT_EQ(vOutputs.size(), 2u);
    EXPECT_EQ(vOutputs[0].tx->GetHash(), txAgain.GetHash());
    EXPECT_EQ(vOutputs[0].i, 1);
    EXPECT_EQ(vOutputs[0].nDepth, 1);
    EXPECT_EQ(vOutputs[1].tx->GetHash(), txFund.GetHash());
    EXPECT_EQ(vOutputs[1].nDepth, 3);

    CPubKey pubkey;
    EXPECT_TRUE(model->getPubKey(keyA.GetPubKey().GetID(), pubkey));
    EXPECT_EQ(pubkey, keyA.GetPubKey());
    EXPECT_FALSE(model->getPubKey(chain.NewKey().GetPubKey().GetID(), pubkey));
}

TEST_F(WalletModelTest, Backup)
{
    NewWalletKey();
    TempDir dir("walletbackup");
    const fs::path target = dir.Path() / "backup.dat";
    EXPECT_TRUE(model->backupWallet(QString::fromStdString(target.string())));
    std::string strOut;
    EXPECT_TRUE(VerifyDbFile(target, &strOut)) << strOut;
    EXPECT_EQ(DumpDbFile(target), Records());

    // The live wallet is never a target, named or through its directory.
    const std::string strWallet = ReadFile(GetDataDir() / TEST_WALLET_FILE);
    EXPECT_FALSE(model->backupWallet(QString::fromStdString((GetDataDir() / TEST_WALLET_FILE).string())));
    EXPECT_FALSE(model->backupWallet(QString::fromStdString(GetDataDir().string())));
    EXPECT_EQ(ReadFile(GetDataDir() / TEST_WALLET_FILE), strWallet);
    EXPECT_TRUE(VerifyDbFile(GetDataDir() / TEST_WALLET_FILE));
}

TEST_F(WalletModelTest, NotificationsAreQueuedAndLogged)
{
    QtMessages messages;
    const CKey key = NewWalletKey();
    const CTxDestination dest = key.GetPubKey().GetID();
    const QString strAddress = QString::fromStdString(CVexalonAddress(dest).ToString());
    AddressTableModel* table = model->getAddressTableModel();
    ASSERT_NE(table, nullptr);
    EXPECT_NE(model->getTransactionTableModel(), nullptr);

    std::thread other([&] { wallet->SetAddressBookName(dest, "Büro"); });
    other.join();
    EXPECT_EQ(table->rowCount(), 0);  // not yet delivered
    DeliverQueued();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->data(table->index(0, AddressTableModel::Label), Qt::EditRole).toString(), "Büro");
    EXPECT_TRUE(messages.Has("\"NotifyAddressBookChanged : " + strAddress + " Büro isMine=1 status=0\""))
        << messages.Texts().join('\n').toStdString();

    const CTransaction tx = Fund({CTxOut(COIN, ChainFixture::PayToKey(key))});
    EXPECT_TRUE(messages.Has("\"NotifyTransactionChanged : " + QString::fromStdString(tx.GetHash().GetHex()) +
                             " status= 0\""));
    Encrypt();
    EXPECT_TRUE(messages.Has("NotifyKeyStoreStatusChanged"));

    // Gone with the model: the signals have no slot of its left.
    const size_t nTx = wallet->NotifyTransactionChanged.num_slots();
    const size_t nAddress = wallet->NotifyAddressBookChanged.num_slots();
    const size_t nStatus = wallet->NotifyStatusChanged.num_slots();
    model.reset();
    EXPECT_EQ(wallet->NotifyTransactionChanged.num_slots(), nTx - 1);
    EXPECT_EQ(wallet->NotifyAddressBookChanged.num_slots(), nAddress - 1);
    EXPECT_EQ(wallet->NotifyStatusChanged.num_slots(), nStatus - 1);
}

// A wallet with two coins of one key (3 and 5 ZVL) and a key pool for change;
// every fee question is recorded and answered with fAcceptFee.
class SendCoinsTest : public WalletModelTest
{
protected:
    CKey key;
    CTransaction txFund;
    bool fAcceptFee = true;
    std::vector<std::pair<int64_t, std::string>> vFeeQuestions;
    boost::signals2::scoped_connection connAskFee;

    void SetUp() override
    {
        WalletModelTest::SetUp();
        mapArgs["-keypool"] = "5";
        wallet->TopUpKeyPool();
        key = NewWalletKey();
        txFund = Fund({CTxOut(3 * COIN, ChainFixture::PayToKey(key)), CTxOut(5 * COIN, ChainFixture::PayToKey(key))});
        nTransactionFee = 1000;
        connAskFee = uiInterface.ThreadSafeAskFee.connect([this](int64_t nFee, const std::string& strCaption) {
            vFeeQuestions.emplace_back(nFee, strCaption);
            return fAcceptFee;
        });
        DeliverQueued();
    }

    void TearDown() override
    {
        connAskFee.disconnect();
        mapArgs.erase("-keypool");
        nTransactionFee = 1000;
        WalletModelTest::TearDown();
    }

    // A recipient at a fresh address of someone else's.
    SendCoinsRecipient Elsewhere(int64_t nAmount, const QString& label = QString())
    {
        return {QString::fromStdString(CVexalonAddress(chain.NewKey().GetPubKey().GetID()).ToString()), label,
                nAmount};
    }

    size_t PoolSize()
    {
        LOCK(wallet->cs_wallet);
        return wallet->setKeyPool.size();
    }

    size_t WalletSize()
    {
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.size();
    }
};

TEST_F(SendCoinsTest, RefusalsBeforeAnythingIsBuilt)
{
    const SendCoinsRecipient a = Elsewhere(1 * COIN);
    const SendCoinsRecipient b = Elsewhere(1 * COIN);
    auto with = [](SendCoinsRecipient r, int64_t nAmount) {
        r.amount = nAmount;
        return r;
    };
    const SendCoinsRecipient bad{"not an address", "", 1 * COIN};
    struct Case {
        const char* name;
        QList<SendCoinsRecipient> recipients;
        WalletModel::StatusCode status;
        qint64 fee;
    };
    const Case cases[] = {
        {"nobody", {}, WalletModel::OK, 0},
        {"duplicate", {a, a}, WalletModel::DuplicateAddress, 0},
        {"duplicate, second amount 0", {a, with(a, 0)}, WalletModel::InvalidAmount, 0},
        {"zero amount before an invalid address", {with(a, 0), bad}, WalletModel::InvalidAmount, 0},
        {"invalid address before a zero amount", {bad, with(a, 0)}, WalletModel::InvalidAddress, 0},
        {"negative amount", {with(a, -1)}, WalletModel::InvalidAmount, 0},
        {"above the balance", {with(a, 5 * COIN), with(b, 3 * COIN + 1)}, WalletModel::AmountExceedsBalance, 0},
        {"the balance, but not the fee", {with(a, 5 * COIN), with(b, 3 * COIN)},
         WalletModel::AmountWithFeeExceedsBalance, 1000},
    };
    const size_t nPool = PoolSize();
    const size_t nWallet = WalletSize();
    for (const Case& c : cases) {
        const WalletModel::SendCoinsReturn ret = model->sendCoins("", c.recipients);
        EXPECT_EQ(ret.status, c.status) << c.name;
        EXPECT_EQ(ret.fee, c.fee) << c.name;
        EXPECT_TRUE(ret.hex.isEmpty()) << c.name;
    }
    EXPECT_TRUE(vFeeQuestions.empty());
    EXPECT_EQ(PoolSize(), nPool);
    EXPECT_EQ(WalletSize(), nWallet);
    EXPECT_EQ(mempool.size(), 0u);
}

TEST_F(SendCoinsTest, CoinControlLimitsTheBalance)
{
    CCoinControl coinControl;
    coinControl.Select(COutPoint(txFund.GetHash(), 0));  // the 3 ZVL coin
    EXPECT_EQ(model->sendCoins("", {Elsewhere(4 * COIN)}, &coinControl).status, WalletModel::AmountExceedsBalance);
    const WalletModel::SendCoinsReturn ret = model->sendCoins("", {Elsewhere(2 * COIN)}, &coinControl);
    ASSERT_EQ(ret.status, WalletModel::OK);
    const CWalletTx& wtx = Stored(uint256(ret.hex.toStdString()));
    ASSERT_EQ(wtx.vin.size(), 1u);
    EXPECT_EQ(wtx.vin[0].prevout, COutPoint(txFund.GetHash(), 0));
}

TEST_F(SendCoinsTest, TheWalletsOwnFailures)
{
    // Without the fee option the wallet still needs the relay minimum, which
    // the balance cannot pay beside the amounts.
    nTransactionFee = 0;
    const WalletModel::SendCoinsReturn ret = model->sendCoins("", {Elsewhere(8 * COIN)});
    EXPECT_EQ(ret.status, WalletModel::AmountWithFeeExceedsBalance);
    EXPECT_GT(ret.fee, 0);
    EXPECT_TRUE(vFeeQuestions.empty());

    // A payment the wallet cannot record is not committed.
    nTransactionFee = 1000;
    const size_t nWallet = WalletSize();
    SetDbOperationHookForTests([](const std::string&, const std::string& strType) { return strType != "tx"; });
    EXPECT_EQ(model->sendCoins("", {Elsewhere(1 * COIN)}).status, WalletModel::TransactionCommitFailed);
    SetDbOperationHookForTests(nullptr);
    EXPECT_EQ(vFeeQuestions.size(), 1u);
    EXPECT_EQ(WalletSize(), nWallet);
    EXPECT_EQ(mempool.size(), 0u);

    // A locked wallet cannot sign.
    Encrypt();
    EXPECT_EQ(model->sendCoins("", {Elsewhere(1 * COIN)}).status, WalletModel::TransactionCreationFailed);
    EXPECT_EQ(WalletSize(), nWallet);
    EXPECT_EQ(vFeeQuestions.size(), 1u);
}

TEST_F(SendCoinsTest, RefusedFeeCommitsNothing)
{
    fAcceptFee = false;
    const size_t nPool = PoolSize();
    const size_t nWallet = WalletSize();
    const int64_t nBalance = wallet->GetBalance();
    EXPECT_EQ(model->sendCoins("abc", {Elsewhere(1 * COIN)}).status, WalletModel::Aborted);
    ASSERT_EQ(vFeeQuestions.size(), 1u);
    EXPECT_GT(vFeeQuestions[0].first, 0);
    EXPECT_EQ(vFeeQuestions[0].second, "Sending...");
    EXPECT_EQ(PoolSize(), nPool);  // the change key went back
    EXPECT_EQ(WalletSize(), nWallet);
    EXPECT_EQ(wallet->GetBalance(), nBalance);
    EXPECT_EQ(mempool.size(), 0u);
}

// The comment is part of the transaction, so the id covers it; python3
// hashes the serialized bytes on its own.
TEST_F(SendCoinsTest, CommentIsWrappedAndCoveredByTheId)
{
    struct Case {
        QString comment;
        std::string stored;
    };
    const Case cases[] = {{"abc", "...abc..."}, {"", ""}, {"Grüße", "...Grüße..."}};
    for (const Case& c : cases) {
        const WalletModel::SendCoinsReturn ret = model->sendCoins(c.comment, {Elsewhere(1 * COIN)});
        ASSERT_EQ(ret.status, WalletModel::OK);
        EXPECT_EQ(ret.fee, 0);
        ASSERT_EQ(ret.hex.size(), 64);
        EXPECT_EQ(ret.hex, ret.hex.toLower());
        const CWalletTx& wtx = Stored(uint256(ret.hex.toStdString()));
        EXPECT_EQ(wtx.strTxComment, c.stored);
        EXPECT_TRUE(mempool.exists(wtx.GetHash()));

        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << static_cast<const CTransaction&>(wtx);
        const std::string strHex = Hex(std::string(ss.begin(), ss.end()));
        EXPECT_EQ(RunPython(R"(
import hashlib, sys
raw = bytes.fromhex(sys.stdin.read().strip())
print(hashlib.sha256(hashlib.sha256(raw).digest()).digest()[::-1].hex())
)",
                            strHex),
                  ret.hex.toStdString() + "\n");
        // The serialized form ends with the comment's length and bytes.
        const std::string strTail = Hex(std::string(1, static_cast<char>(c.stored.size())) + c.stored);
        EXPECT_EQ(strHex.substr(strHex.size() - strTail.size()), strTail);
        AddBlock({wtx});
    }
}

TEST_F(SendCoinsTest, PaidAddressesEnterTheBook)
{
    const SendCoinsRecipient booked = Elsewhere(1 * COIN, "shop");
    wallet->SetAddressBookName(CVexalonAddress(booked.address.toStdString()).Get(), "shop");
    WalletNotifications notes(*wallet);

    // The same label writes nothing.
    ASSERT_EQ(model->sendCoins("", {booked}).status, WalletModel::OK);
    EXPECT_TRUE(notes.vAddress.empty());

    // Another label replaces it; an address not booked enters, with an empty label.
    SendCoinsRecipient renamed = booked;
    renamed.label = "corner shop";
    const SendCoinsRecipient fresh = Elsewhere(1 * COIN);
    ASSERT_EQ(model->sendCoins("", {renamed, fresh}).status, WalletModel::OK);
    ASSERT_EQ(notes.vAddress.size(), 2u);
    EXPECT_EQ(notes.vAddress[0].label, "corner shop");
    EXPECT_EQ(notes.vAddress[0].status, CT_UPDATED);
    EXPECT_EQ(notes.vAddress[1].label, "");
    EXPECT_EQ(notes.vAddress[1].status, CT_NEW);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapAddressBook[CVexalonAddress(booked.address.toStdString()).Get()], "corner shop");
        EXPECT_EQ(wallet->mapAddressBook.count(CVexalonAddress(fresh.address.toStdString()).Get()), 1u);
    }
    // The address table follows through the queued notifications.
    DeliverQueued();
    AddressTableModel* table = model->getAddressTableModel();
    EXPECT_EQ(table->labelForAddress(booked.address), "corner shop");
    EXPECT_GE(table->lookupAddress(fresh.address), 0);
}

} // namespace
