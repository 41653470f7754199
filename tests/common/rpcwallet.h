// The node's wallet for the wallet command tests: a WalletChainTest wallet
// made pwalletMain, with a small key pool, coins on a real chain, and the
// ways into its encryption states; and a payee wallet beside it.
#ifndef ZELVO_TESTS_COMMON_RPCWALLET_H
#define ZELVO_TESTS_COMMON_RPCWALLET_H

#include "chain/base58.h"
#include "chain/chainparams.h"
#include "chain/transaction.h"
#include "rpc/walletcommon.h"
#include "script/script.h"
#include "util/allocators.h"
#include "util/shutdown.h"
#include "util/strencodings.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/rpc.h"
#include "common/tempdatadir.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// The passphrase of the encrypted states.
inline const std::string TEST_PASSPHRASE = "correct horse battery staple";

// The two refusals of the accounts gate: without "-enableaccounts", and with
// it while staking is on.
inline const std::string ACCOUNTS_DEPRECATED_TEXT =
    "Accounting API is deprecated and will be removed in future.\n"
    "It can easily result in negative or odd balances if misused or misunderstood, which has happened in the "
    "field.\n"
    "If you still want to enable it, add to your config file enableaccounts=1\n";
inline const std::string ACCOUNTS_STAKING_TEXT =
    "If you want to use accounting API, staking must be disabled, add to your config file staking=0\n";

// The text form of a private key (dumpprivkey's answer).
inline std::string KeyText(const CKey& key) { return CVexalonSecret(key).ToString(); }

// A text of the chain's compressed secret-key form holding these 32 bytes;
// with zero or the group order it has the right form and makes no key.
inline std::string SecretText(const std::vector<unsigned char>& vchSecret)
{
    std::vector<unsigned char> vch = Params().Base58Prefix(CChainParams::SECRET_KEY);
    vch.insert(vch.end(), vchSecret.begin(), vchSecret.end());
    vch.push_back(0x01);
    return EncodeBase58Check(vch);
}
inline std::string ZeroSecretText() { return SecretText(std::vector<unsigned char>(32, 0)); }
inline std::string OrderSecretText()
{
    return SecretText(ParseHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"));
}

// The wallet settings the commands change, back at their start values.
inline void ResetWalletSettings()
{
    nTransactionFee = 1000;
    nReserveBalance = 0;
    fWalletUnlockStakingOnly = false;
    LOCK(cs_nWalletUnlockTime);
    nWalletUnlockTime = 0;
}

// A second wallet on the same chain, on a file of its own ("payee.dat"),
// registered with the chain's signals: the payee of the payments the node's
// wallet makes. Unregistered and released when it goes (before the chain's
// directory and bitdb's shutdown).
class PayeeWallet
{
public:
    PayeeWallet()
    {
        { CWalletDB create(PAYEE_WALLET_FILE, "cr+"); }
        wallet = std::make_unique<CWallet>(PAYEE_WALLET_FILE);
        key.MakeNewKey(true);
        wallet->AddKey(key);
        RegisterWallet(wallet.get());
    }
    ~PayeeWallet() { UnregisterWallet(wallet.get()); }
    PayeeWallet(const PayeeWallet&) = delete;
    PayeeWallet& operator=(const PayeeWallet&) = delete;

    static inline const std::string PAYEE_WALLET_FILE = "payee.dat";

    std::unique_ptr<CWallet> wallet;
    CKey key;  // its receiving key

    std::string Address() const { return CVexalonAddress(key.GetPubKey().GetID()).ToString(); }
    // What it has received: confirmed (spendable) and in the memory pool.
    int64_t Received() const { return wallet->GetBalance() + wallet->GetUnconfirmedBalance(); }
};

// A registered, file-backed wallet on a ChainFixture chain (test network,
// mock time at the tip), which the dispatch sees as the node's wallet. Its
// pool holds "-keypool" 5 + 1 keys. Encryption uses 25,000 rounds (the
// passphrase clock stands still), so that the encrypted states are quick to
// reach. Every wallet setting and the shutdown request are put back after
// each test.
class RPCWalletTest : public WalletChainTest
{
protected:
    static constexpr int KEYPOOL = 5;

    ScopedArg keypoolArg{"-keypool", std::to_string(KEYPOOL)};

    void SetUp() override
    {
        WalletChainTest::SetUp();
        SetPassphraseClockForTests([] { return int64_t{0}; });
        ResetWalletSettings();
        {
            LOCK(wallet->cs_wallet);
            ASSERT_TRUE(wallet->TopUpKeyPool());
        }
        pwalletMain = wallet.get();
    }

    void TearDown() override
    {
        pwalletMain = nullptr;
        ResetWalletSettings();
        fRequestShutdown = false;
        SetPassphraseClockForTests({});
        WalletChainTest::TearDown();
    }

    // Pays nValue to each of nCoins new keys of the wallet, in one
    // confirmed transaction; the coins are spendable at once. Returns it.
    CTransaction FundWallet(int nCoins, int64_t nValue)
    {
        std::vector<CTxOut> vout;
        for (int i = 0; i < nCoins; i++) vout.push_back(CTxOut(nValue, PayToKeyHash(NewWalletKey())));
        return Fund(vout);
    }

    // The pay-to-key-hash script and the address of a key.
    static CScript PayToKeyHash(const CKey& key)
    {
        CScript script;
        script.SetDestination(key.GetPubKey().GetID());
        return script;
    }
    static std::string AddressOf(const CKey& key) { return CVexalonAddress(key.GetPubKey().GetID()).ToString(); }

    // A key address the wallet does not hold.
    std::string ForeignAddress()
    {
        CKey key;
        key.MakeNewKey(true);
        return AddressOf(key);
    }

    // Encrypts the wallet with TEST_PASSPHRASE, leaving it locked.
    void Encrypt()
    {
        ASSERT_TRUE(wallet->EncryptWallet(SecureString(TEST_PASSPHRASE)));
        ASSERT_TRUE(wallet->IsLocked());
    }

    // Opens the encrypted wallet without the RPC server's relock timer.
    void UnlockDirectly()
    {
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->Unlock(SecureString(TEST_PASSPHRASE)));
    }

    unsigned int PoolSize() { return wallet->GetKeyPoolSize(); }

    // Takes every key out of the pool of the locked wallet.
    void DrainLockedPool()
    {
        LOCK(wallet->cs_wallet);
        ASSERT_TRUE(wallet->IsLocked());
        CPubKey key;
        while (wallet->GetKeyFromPool(key)) {
        }
        ASSERT_EQ(PoolSize(), 0u);
    }

    int64_t UnlockTime()
    {
        LOCK(cs_nWalletUnlockTime);
        return nWalletUnlockTime;
    }
};

#endif // ZELVO_TESTS_COMMON_RPCWALLET_H
