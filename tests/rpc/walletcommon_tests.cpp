// The routines the wallet commands share, on a wallet on a real chain: the
// parameter readers, the unlock test in every encryption state, the accounts
// gate, account balances and receiving addresses, and the relock.
#include "rpc/walletcommon.h"

#include "chain/txinputs.h"
#include "rpc/protocol.h"
#include "util/args.h"
#include "wallet/walletdb.h"

#include "common/rpc.h"
#include "common/rpcwallet.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

class RPCWalletCommon : public RPCWalletTest
{
};

TEST_F(RPCWalletCommon, ParameterReaders)
{
    struct Case {
        Value value;
        RPCError account;     // AccountFromValue
        RPCError passphrase;  // PassphraseFromValue
    };
    const RPCError none;
    const RPCError typeError{-1, "value is type int, expected str"};
    const Case cases[] = {
        {"", none, none},
        {" two  blanks ", none, none},
        {"**", none, none},
        {"*", {-11, "Invalid account name"}, none},
        {std::string("a\0b", 3), none, {-8, "Invalid parameter, passphrase contains a NUL character"}},
        {std::string("\0", 1), none, {-8, "Invalid parameter, passphrase contains a NUL character"}},
        {5, typeError, typeError},
    };
    for (const Case& c : cases) {
        std::string strAccount;
        EXPECT_EQ(ErrorOf([&] { strAccount = AccountFromValue(c.value); }), c.account) << WriteJSON(c.value);
        if (c.account == none) {
            EXPECT_EQ(strAccount, c.value.GetStr());
        }
        SecureString strPassphrase;
        EXPECT_EQ(ErrorOf([&] { strPassphrase = PassphraseFromValue(c.value); }), c.passphrase) << WriteJSON(c.value);
        if (c.passphrase == none) {
            EXPECT_EQ(std::string(strPassphrase.begin(), strPassphrase.end()), c.value.GetStr());
        }
    }
}

// The unlock test in every state; a locked wallet is reported as locked
// whatever the staking-only flag says.
TEST_F(RPCWalletCommon, UnlockTest)
{
    const RPCError none;
    const RPCError locked{-13, "Error: Please enter the wallet passphrase with walletpassphrase first."};
    const RPCError stakingOnly{-13, "Error: Wallet is unlocked for staking only."};
    EXPECT_EQ(HelpRequiringPassphrase(), "");
    EXPECT_EQ(ErrorOf(EnsureWalletIsUnlocked), none);
    fWalletUnlockStakingOnly = true;
    EXPECT_EQ(ErrorOf(EnsureWalletIsUnlocked), stakingOnly);

    Encrypt();
    EXPECT_EQ(HelpRequiringPassphrase(), "\nrequires wallet passphrase to be set with walletpassphrase first");
    EXPECT_EQ(ErrorOf(EnsureWalletIsUnlocked), locked);
    fWalletUnlockStakingOnly = false;
    EXPECT_EQ(ErrorOf(EnsureWalletIsUnlocked), locked);
    UnlockDirectly();
    EXPECT_EQ(ErrorOf(EnsureWalletIsUnlocked), none);
    fWalletUnlockStakingOnly = true;
    EXPECT_EQ(ErrorOf(EnsureWalletIsUnlocked), stakingOnly);

    // The relock clears the time and locks, and leaves the flag alone.
    {
        LOCK(cs_nWalletUnlockTime);
        nWalletUnlockTime = 12345;
    }
    LockWallet(wallet.get());
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(UnlockTime(), 0);
    EXPECT_TRUE(fWalletUnlockStakingOnly);

    // Without a wallet the note is empty.
    pwalletMain = nullptr;
    EXPECT_EQ(HelpRequiringPassphrase(), "");
}

TEST_F(RPCWalletCommon, AccountsGate)
{
    const std::string& strDeprecated = ACCOUNTS_DEPRECATED_TEXT;
    const std::string& strStaking = ACCOUNTS_STAKING_TEXT;
    struct Case {
        std::optional<std::string> enableaccounts, staking;
        std::string strError;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, strDeprecated},
        {std::nullopt, "0", strDeprecated},
        {"0", "0", strDeprecated},
        {"1", std::nullopt, strStaking},
        {"1", "1", strStaking},
        {"1", "0", ""},
    };
    for (const Case& c : cases) {
        std::optional<ScopedArg> enable, staking;
        if (c.enableaccounts) enable.emplace("-enableaccounts", *c.enableaccounts);
        if (c.staking) staking.emplace("-staking", *c.staking);
        const RPCError error = ErrorOf(EnsureAccountsEnabled);
        EXPECT_EQ(error.strMessage, c.strError);
        // And getbalance of a named account, the empty one included, goes through it; "*" does not.
        EXPECT_EQ(CallRPCError("getbalance", {""}).strMessage, c.strError);
        EXPECT_EQ(CallRPCError("getbalance", {"*"}), RPCError{});
    }
}

TEST_F(RPCWalletCommon, AccountBalances)
{
    const CKey keyA = NewWalletKey(), keyB = NewWalletKey(), keyU = NewWalletKey();
    wallet->SetAddressBookName(keyA.GetPubKey().GetID(), "A");
    wallet->SetAddressBookName(keyB.GetPubKey().GetID(), "B");
    const CTransaction tx = Fund({CTxOut(5 * COIN, PayToKeyHash(keyA)), CTxOut(3 * COIN, PayToKeyHash(keyB)),
                                  CTxOut(2 * COIN, PayToKeyHash(keyU)), CTxOut(COIN, PayToKeyHash(keyU))});
    const CScript scriptForeign = ChainFixture::PayToKey(chain.NewKey());

    // Charged to A while in the pool: 4 paid out with a fee of 1, and 2 with a fee of 1.
    const CTransaction txA1 = Spend(tx, 0, {CTxOut(4 * COIN, scriptForeign)});
    const CTransaction txA2 = Spend(tx, 1, {CTxOut(2 * COIN, scriptForeign)});
    // From the default account to B, pooled: 1.5 received by B at depth 0.
    const CTransaction txToB = Spend(tx, 2, {CTxOut(COIN * 3 / 2, PayToKeyHash(keyB))});
    // Charged to A but in neither chain nor pool: never counted.
    const CTransaction txNowhere = Spend(tx, 3, {CTxOut(COIN / 2, scriptForeign)});
    ASSERT_TRUE(Pool(txA1) && Pool(txA2) && Pool(txToB));
    {
        LOCK2(cs_main, wallet->cs_wallet);
        ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), txNowhere)));
        for (const CTransaction* ptx : {&txA1, &txA2, &txNowhere}) {
            CWalletTx& wtx = wallet->mapWallet[ptx->GetHash()];
            wtx.strFromAccount = "A";
            ASSERT_TRUE(wtx.WriteToDisk());
        }
    }
    // A move of 1 from the default account to A.
    {
        CWalletDB walletdb(TEST_WALLET_FILE);
        CAccountingEntry debit, credit;
        debit.strAccount = "";
        debit.nCreditDebit = -COIN;
        debit.strOtherAccount = "A";
        credit.strAccount = "A";
        credit.nCreditDebit = COIN;
        credit.strOtherAccount = "";
        ASSERT_TRUE(walletdb.WriteAccountingEntry(debit));
        ASSERT_TRUE(walletdb.WriteAccountingEntry(credit));
    }

    struct Case {
        std::string strAccount;
        int nMinDepth;
        int64_t nBalance;
    };
    const Case cases[] = {
        {"A", 1, 5 * COIN - 5 * COIN - 3 * COIN + COIN},  // paid out more than it received
        {"A", 0, -2 * COIN},
        {"B", 1, 3 * COIN},
        {"B", 0, 3 * COIN + COIN * 3 / 2},  // the pooled receipt
        {"B", -1, 3 * COIN + COIN * 3 / 2},  // depth -1 is never counted
        {"B", 2, 0},
        // The unlabelled receipts, less the send to B and its fee, less the move.
        {"", 1, 3 * COIN - COIN * 3 / 2 - COIN / 2 - COIN},
        {"nobody", 1, 0},
    };
    LOCK2(cs_main, wallet->cs_wallet);
    for (const Case& c : cases) {
        EXPECT_EQ(GetAccountBalance(c.strAccount, c.nMinDepth), c.nBalance) << c.strAccount << " " << c.nMinDepth;
        CWalletDB walletdb(TEST_WALLET_FILE);
        EXPECT_EQ(GetAccountBalance(walletdb, c.strAccount, c.nMinDepth), c.nBalance);
    }
}

// A coinbase counts for its account only once mature.
TEST_F(RPCWalletCommon, AccountBalanceOfACoinbase)
{
    struct RestoreMaturity {
        int nSaved = nCoinbaseMaturity;
        ~RestoreMaturity() { nCoinbaseMaturity = nSaved; }
    } restore;
    nCoinbaseMaturity = 2;
    const CKey key = NewWalletKey();
    wallet->SetAddressBookName(key.GetPubKey().GetID(), "miner");
    ConnectAndSync(chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, PayToKeyHash(key), 7 * COIN));
    for (int nDepth = 1; nDepth <= nCoinbaseMaturity + WALLET_MATURITY_MARGIN; nDepth++) {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_EQ(GetAccountBalance("miner", 1), nDepth < 12 ? 0 : 7 * COIN) << nDepth;
        if (nDepth < 12) AddBlock();
    }
}

TEST_F(RPCWalletCommon, AccountAddress)
{
    LOCK2(cs_main, wallet->cs_wallet);
    const CVexalonAddress first = GetAccountAddress("savings");
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(wallet->mapAddressBook[first.Get()], "savings");
    EXPECT_EQ(GetAccountAddress("savings"), first);  // not paid yet: the same

    CAccount account;
    ASSERT_TRUE(CWalletDB(TEST_WALLET_FILE).ReadAccount("savings", account));
    EXPECT_EQ(CVexalonAddress(account.vchPubKey.GetID()), first);

    // A forced call gives a new one.
    const CVexalonAddress forced = GetAccountAddress("savings", true);
    EXPECT_NE(forced, first);

    // Once paid, the next call gives a new key and rewrites the record.
    CScript script;
    script.SetDestination(forced.Get());
    Fund({CTxOut(COIN, script)});
    const CVexalonAddress next = GetAccountAddress("savings");
    EXPECT_NE(next, forced);
    ASSERT_TRUE(CWalletDB(TEST_WALLET_FILE).ReadAccount("savings", account));
    EXPECT_EQ(CVexalonAddress(account.vchPubKey.GetID()), next);

    // Locked with an empty pool: -12, and nothing written.
    Encrypt();
    DrainLockedPool();
    const std::vector<DbRecord> recordsBefore = Records();
    const size_t nBook = wallet->mapAddressBook.size();
    EXPECT_EQ(ErrorOf([] { GetAccountAddress("fresh"); }),
              (RPCError{-12, "Error: Keypool ran out, please call keypoolrefill first"}));
    EXPECT_EQ(Records(), recordsBefore);
    EXPECT_EQ(wallet->mapAddressBook.size(), nBook);
}

TEST_F(RPCWalletCommon, AddressMember)
{
    CKey key;
    key.MakeNewKey(true);
    const CScriptID scriptID(CScript() << OP_1);
    Object entry;
    entry.emplace_back("account", "");
    MaybePushAddress(entry, CNoDestination());
    EXPECT_EQ(MemberNames(entry), (std::vector<std::string>{"account"}));
    MaybePushAddress(entry, key.GetPubKey().GetID());
    MaybePushAddress(entry, scriptID);
    EXPECT_EQ(WriteJSON(entry), "{\"account\":\"\",\"address\":\"" + AddressOf(key) + "\",\"address\":\"" +
                                    CVexalonAddress(scriptID).ToString() + "\"}");
}
