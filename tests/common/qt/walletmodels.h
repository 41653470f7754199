// A funded wallet with the desktop's models over it, for the tests of pages
// and dialogs: a WalletChainTest wallet (test network, a data directory of its
// own, mock time at the tip) holding coins from the chain fixture, the options
// model, and the wallet model with its address and transaction tables.
#ifndef ZELVO_TESTS_COMMON_QT_WALLETMODELS_H
#define ZELVO_TESTS_COMMON_QT_WALLETMODELS_H

#include "qt/addresstablemodel.h"
#include "qt/askpassphrasedialog.h"
#include "qt/optionsmodel.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"

#include "chain/base58.h"
#include "util/allocators.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/qt/messages.h"
#include "common/tempdatadir.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

// The models are built in SetUp, after the wallet received FUNDS in one
// confirmed coin; they follow later changes through the wallet's queued
// notifications (DeliverQueued). The key pool holds KEYPOOL keys and
// encryption uses the least rounds (the passphrase clock stands still), so
// that encrypting and unlocking are quick; the staking-only flag is cleared
// before and after each test.
class DesktopWalletTest : public WalletChainTest
{
protected:
    static constexpr int64_t FUNDS = 10 * COIN;
    static constexpr int KEYPOOL = 5;

    ScopedArg keypoolArg{"-keypool", std::to_string(KEYPOOL)};

    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
    AddressTableModel* addresses = nullptr;
    TransactionTableModel* transactions = nullptr;
    CKey keyFunded;  // the wallet's key that holds FUNDS

    void SetUp() override
    {
        WalletChainTest::SetUp();
        SetPassphraseClockForTests([] { return int64_t{0}; });
        fWalletUnlockStakingOnly = false;
        keyFunded = NewWalletKey();
        Fund({CTxOut(FUNDS, ChainFixture::PayToKey(keyFunded))});
        DeliverQueued();
        options = std::make_unique<OptionsModel>();
        model = std::make_unique<WalletModel>(wallet.get(), options.get());
        addresses = model->getAddressTableModel();
        transactions = model->getTransactionTableModel();
    }

    void TearDown() override
    {
        model.reset();
        options.reset();
        DeliverQueued();
        fWalletUnlockStakingOnly = false;
        SetPassphraseClockForTests(nullptr);
        WalletChainTest::TearDown();
    }

    static QString AddressOf(const CKey& key)
    {
        return QString::fromStdString(CVexalonAddress(key.GetPubKey().GetID()).ToString());
    }

    // A foreign address in the address book under the label; the table has
    // its row once this returns.
    QString SendingEntry(const std::string& strLabel)
    {
        const CKey key = chain.NewKey();
        wallet->SetAddressBookName(key.GetPubKey().GetID(), strLabel);
        DeliverQueued();
        return AddressOf(key);
    }
    // One of the wallet's addresses in the book under the label.
    QString ReceivingEntry(const std::string& strLabel)
    {
        const CKey key = NewWalletKey();
        wallet->SetAddressBookName(key.GetPubKey().GetID(), strLabel);
        DeliverQueued();
        return AddressOf(key);
    }
    // The book's label of the address; "<none>" when it is not in the book.
    std::string BookLabel(const QString& address)
    {
        LOCK(wallet->cs_wallet);
        const auto mi = wallet->mapAddressBook.find(CVexalonAddress(address.toStdString()).Get());
        return mi == wallet->mapAddressBook.end() ? "<none>" : mi->second;
    }

    // Encrypts the wallet with the passphrase through the model, leaving it
    // locked, and delivers the notifications.
    void Encrypt(const SecureString& passphrase)
    {
        ASSERT_TRUE(model->setWalletEncrypted(true, passphrase));
        ASSERT_TRUE(wallet->IsLocked());
        DeliverQueued();
    }
    // Answers every unlock request of the wallet model as the main window
    // does, with the passphrase dialog in Unlock mode run modally (a
    // ModalResponder types into it or cancels); counts them in nUnlockRequests.
    int nUnlockRequests = 0;
    void UnlockThroughDialog()
    {
        QObject::connect(model.get(), &WalletModel::requireUnlock, [this] {
            nUnlockRequests++;
            AskPassphraseDialog unlock(AskPassphraseDialog::Unlock);
            unlock.setModel(model.get());
            unlock.exec();
        });
    }

    // The same key in every run (the secret is 32 bytes of n), for tests whose
    // pictures or texts must not change.
    static CKey FixedKey(unsigned char n)
    {
        unsigned char secret[32];
        std::fill(std::begin(secret), std::end(secret), n);
        CKey key;
        key.Set(std::begin(secret), std::end(secret), true);
        return key;
    }

    // Takes every key out of the locked wallet's pool.
    void EmptyPool()
    {
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->IsLocked());
        CPubKey key;
        while (wallet->GetKeyFromPool(key)) {
        }
        ASSERT_EQ(wallet->GetKeyPoolSize(), 0u);
    }
};

#endif // ZELVO_TESTS_COMMON_QT_WALLETMODELS_H
