// The encryption, unlocking and upkeep commands through tableRPC.execute on a
// wallet on a real chain, with the real RPC server running for the relock
// timer: the failure table, encryption and the shutdown it asks for, timed
// unlocks and their relock, the passphrase change, the key pool refill,
// backups, and the spent-mark check and repair.
#include "rpc/walletupkeep.h"

#include "chain/chainstate.h"
#include "rpc/server.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/shutdown.h"
#include "wallet/db.h"
#include "wallet/walletdb.h"

#include "common/files.h"
#include "common/rpc.h"
#include "common/rpcserver.h"
#include "common/rpcwallet.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const RPCError WRONG_PASSPHRASE{-14, "Error: The wallet passphrase entered was incorrect."};
const RPCError LOCKED{-13, "Error: Please enter the wallet passphrase with walletpassphrase first."};
const RPCError STAKING_ONLY{-13, "Error: Wallet is unlocked for staking only."};
const RPCError NOT_STARTED{-18, "Error: RPC server was not started, use server=1 to change this."};

} // namespace

class RPCWalletUpkeep : public RPCWalletTest
{
protected:
    std::unique_ptr<TestRPCServer> server;

    void SetUp() override
    {
        RPCWalletTest::SetUp();
        server = std::make_unique<TestRPCServer>(RPCOptions{{"-rpcthreads", "2"}});
        ASSERT_TRUE(server->Started()) << server->Refusal();
    }

    void TearDown() override
    {
        server.reset();
        RPCWalletTest::TearDown();
    }

    // Waits (at most nMillis) for the relock timer to have locked the wallet.
    bool LockedWithin(int nMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (std::chrono::steady_clock::now() < deadline) {
            if (wallet->IsLocked() && UnlockTime() == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The help flag's answer of a command, straight from its row.
    Value HelpAnswer(const std::string& strMethod) { return tableRPC[strMethod]->pfnActor(Array(), true); }
};

// Every row of the failure table; the state each needs is set up in order
// (plain first, then encrypted).
TEST_F(RPCWalletUpkeep, FailureTable)
{
    struct Case {
        bool fEncrypted;
        std::string strMethod;
        Array params;
        RPCError expected;
    };
    const std::string strPassphraseUsage = "walletpassphrase <passphrase> <timeout>\n"
                                           "Stores the wallet decryption key in memory for <timeout> seconds.";
    const Case cases[] = {
        {false, "walletpassphrase", {"x", 10},
         {-15, "Error: running with an unencrypted wallet, but walletpassphrase was called."}},
        {false, "walletpassphrasechange", {"x", "y"},
         {-15, "Error: running with an unencrypted wallet, but walletpassphrasechange was called."}},
        {false, "walletlock", {}, {-15, "Error: running with an unencrypted wallet, but walletlock was called."}},
        {false, "keypoolrefill", {-1}, {-8, "Invalid parameter, expected valid size"}},
        {false, "backupwallet", {(GetDataDir() / "missing" / "w.dat").string()}, {-4, "Error: Wallet backup failed!"}},
        {false, "encryptwallet", {std::string("ab\0c", 4)},
         {-8, "Invalid parameter, passphrase contains a NUL character"}},
        {false, "encryptwallet", {""}, {-1, "encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>."}},
        {false, "encryptwallet", {}, {-1, "encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>."}},
        {false, "keypoolrefill", {1, 2}, {-1, "keypoolrefill [new-size]\nFills the keypool."}},
        {false, "backupwallet", {}, {-1, "backupwallet <destination>\nSafely copies wallet.dat to destination, "
                                         "which can be a directory or a path with filename."}},
        {false, "resendtx", {1, 2}, {-1, "resendtx\nRe-send unconfirmed transactions.\n"}},
        {true, "encryptwallet", {"x"}, {-15, "Error: running with an encrypted wallet, but encryptwallet was called."}},
        {true, "walletpassphrase", {"", 10}, {-1, strPassphraseUsage}},
        {true, "walletpassphrase", {std::string("\0", 1), 10},
         {-8, "Invalid parameter, passphrase contains a NUL character"}},
        {true, "walletpassphrase", {"wrong", 10}, WRONG_PASSPHRASE},
        {true, "walletpassphrase", {TEST_PASSPHRASE},
         {-1, "walletpassphrase <passphrase> <timeout> [stakingonly]\n"
              "Stores the wallet decryption key in memory for <timeout> seconds.\n"
              "if [stakingonly] is true sending functions are disabled."}},
        {true, "walletpassphrasechange", {"wrong", "new"}, WRONG_PASSPHRASE},
        {true, "walletpassphrasechange", {TEST_PASSPHRASE, ""},
         {-1, "walletpassphrasechange <oldpassphrase> <newpassphrase>\n"
              "Changes the wallet passphrase from <oldpassphrase> to <newpassphrase>."}},
        {true, "walletlock", {1},
         {-1, "walletlock\nRemoves the wallet encryption key from memory, locking the wallet.\n"
              "After calling this method, you will need to call walletpassphrase again\n"
              "before being able to call any methods which require the wallet to be unlocked."}},
        {true, "keypoolrefill", {}, LOCKED},
        {true, "keypoolrefill", {-1}, {-8, "Invalid parameter, expected valid size"}},  // before the lock test
        {true, "keypoolrefill", {1, 2},
         {-1, "keypoolrefill [new-size]\nFills the keypool.\nrequires wallet passphrase to be set with "
              "walletpassphrase first"}},
    };
    for (const Case& c : cases) {
        if (c.fEncrypted && !wallet->IsCrypted()) Encrypt();
        EXPECT_EQ(CallRPCError(c.strMethod, c.params), c.expected) << c.strMethod << " " << WriteJSON(c.params);
        EXPECT_EQ(wallet->IsCrypted(), c.fEncrypted) << c.strMethod;
        EXPECT_EQ(wallet->IsLocked(), c.fEncrypted) << c.strMethod;
        EXPECT_EQ(UnlockTime(), 0) << c.strMethod;
        EXPECT_FALSE(fRequestShutdown) << c.strMethod;
    }

    // Staking only: the refill is refused.
    fWalletUnlockStakingOnly = true;
    UnlockDirectly();
    EXPECT_EQ(CallRPCError("keypoolrefill"), STAKING_ONLY);
}

TEST_F(RPCWalletUpkeep, ServerNeededToUnlock)
{
    // Without the server running, or with fServer off, whatever the wallet's state.
    server.reset();
    fServer = true;
    EXPECT_EQ(CallRPCError("walletpassphrase", {"x", 10}), NOT_STARTED);
    fServer = false;
    EXPECT_EQ(CallRPCError("walletpassphrase", {"x", 10}), NOT_STARTED);
    Encrypt();
    EXPECT_EQ(CallRPCError("walletpassphrase", {TEST_PASSPHRASE, 10}), NOT_STARTED);
    server = std::make_unique<TestRPCServer>();
    fServer = false;
    EXPECT_EQ(CallRPCError("walletpassphrase", {TEST_PASSPHRASE, 10}), NOT_STARTED);
    EXPECT_TRUE(wallet->IsLocked());
    fServer = true;
    EXPECT_EQ(CallRPCError("walletpassphrase", {TEST_PASSPHRASE, 10}), RPCError{});
    EXPECT_FALSE(wallet->IsLocked());
}

// The reply comes first, then the shutdown request; the wallet is then
// encrypted and locked, and the passphrase commands answer their help flag
// with true only in the state where they cannot run.
TEST_F(RPCWalletUpkeep, EncryptAndStop)
{
    EXPECT_EQ(HelpAnswer("walletpassphrase"), Value(true));
    EXPECT_EQ(HelpAnswer("walletpassphrasechange"), Value(true));
    EXPECT_EQ(HelpAnswer("walletlock"), Value(true));
    EXPECT_EQ(ErrorOf([&] { HelpAnswer("encryptwallet"); }).strMessage,
              "encryptwallet <passphrase>\nEncrypts the wallet with <passphrase>.");

    // The command list shows each only where it can run.
    std::string strList = CallRPC("help").GetStr();
    EXPECT_NE(strList.find("\nencryptwallet <passphrase>\n"), std::string::npos);
    EXPECT_EQ(strList.find("\nwalletlock\n"), std::string::npos);

    EXPECT_FALSE(fRequestShutdown);
    EXPECT_EQ(CallRPC("encryptwallet", {TEST_PASSPHRASE}),
              Value("wallet encrypted; Zelvo server stopping, restart to run with encrypted wallet. The keypool has "
                    "been flushed, you need to make a new backup."));
    EXPECT_TRUE(fRequestShutdown);
    EXPECT_TRUE(wallet->IsCrypted());
    EXPECT_TRUE(wallet->IsLocked());
    UnlockDirectly();
    LockWallet(wallet.get());

    EXPECT_EQ(HelpAnswer("encryptwallet"), Value(true));
    strList = CallRPC("help").GetStr();
    EXPECT_EQ(strList.find("\nencryptwallet <passphrase>\n"), std::string::npos);
    EXPECT_NE(strList.find("\nwalletlock\n"), std::string::npos);
    EXPECT_NE(strList.find("\nwalletpassphrase <passphrase> <timeout> [stakingonly]\n"), std::string::npos);
    EXPECT_EQ(CallRPCError("encryptwallet", {"again"}),
              (RPCError{-15, "Error: running with an encrypted wallet, but encryptwallet was called."}));
    for (const char* pszMethod : {"walletpassphrase", "walletpassphrasechange", "walletlock"})
        EXPECT_EQ(ErrorOf([&] { HelpAnswer(pszMethod); }).nCode, -1) << pszMethod;
}

TEST_F(RPCWalletUpkeep, EncryptionFailure)
{
    SetDbOperationHookForTests(
        [](const std::string& strOperation, const std::string&) { return strOperation != "TxnBegin"; });
    EXPECT_EQ(CallRPCError("encryptwallet", {TEST_PASSPHRASE}),
              (RPCError{-16, "Error: Failed to encrypt the wallet."}));
    SetDbOperationHookForTests({});
    EXPECT_FALSE(wallet->IsCrypted());
    EXPECT_FALSE(fRequestShutdown);
}

// A timed unlock: the unlock time on the clock the node shows, the relock by
// the server's timer, the latest call deciding, and bad parameters refused
// before anything changes.
TEST_F(RPCWalletUpkeep, TimedUnlock)
{
    Encrypt();

    // A timeout or flag of the wrong type: refused with the wallet still locked.
    EXPECT_EQ(CallRPCError("walletpassphrase", {TEST_PASSPHRASE, "x"}),
              (RPCError{-1, "value is type str, expected int"}));
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(CallRPCError("walletpassphrase", {TEST_PASSPHRASE, 10, "x"}),
              (RPCError{-1, "value is type str, expected bool"}));
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(UnlockTime(), 0);

    // 2 s: unlocked until the call's time + 2, locked again within 3 s.
    EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, 2}), Value());
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_EQ(UnlockTime(), GetTime() + 2);
    EXPECT_EQ(PoolSize(), KEYPOOL + 1u);  // topped up while unlocked
    EXPECT_TRUE(LockedWithin(3000));

    // 600 s, then 1 s: the second call decides.
    EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, 600}), Value());
    EXPECT_EQ(UnlockTime(), GetTime() + 600);
    EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, 1}), Value());
    EXPECT_EQ(UnlockTime(), GetTime() + 1);
    EXPECT_TRUE(LockedWithin(2500));

    // 0 and negative relock at once; a huge timeout is cut to 2^31 - 1 s.
    for (int64_t nTimeout : {int64_t{0}, int64_t{-5}, INT64_MIN}) {
        EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, nTimeout}), Value()) << nTimeout;
        EXPECT_TRUE(LockedWithin(1000)) << nTimeout;
    }
    EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, INT64_MAX}), Value());
    EXPECT_EQ(UnlockTime(), GetTime() + MAX_UNLOCK_SECONDS);
    EXPECT_FALSE(wallet->IsLocked());

    // walletlock: locked at once, the time back to 0; on a locked wallet, null as well.
    EXPECT_EQ(CallRPC("walletlock"), Value());
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(UnlockTime(), 0);
    EXPECT_EQ(CallRPC("walletlock"), Value());
    EXPECT_TRUE(wallet->IsLocked());
}

TEST_F(RPCWalletUpkeep, TheRelockWaitsForNoWorker)
{
    Encrypt();
    EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, 2}), Value());
    std::vector<std::unique_ptr<RawConnection>> vClients;
    {
        // Every worker (and more clients behind them) waits for cs_main,
        // which this thread holds past the relock time.
        LOCK(cs_main);
        for (int i = 0; i < 6; i++) {
            vClients.push_back(std::make_unique<RawConnection>(server->Port()));
            ASSERT_TRUE(vClients.back()->Send(PostRequest(GETBLOCKCOUNT, server->UserColonPassword())));
        }
        EXPECT_TRUE(LockedWithin(3000));
    }
    for (auto& client : vClients) EXPECT_TRUE(client->ReadUntil(R"("error":null,"id":1})", 20'000));
}

TEST_F(RPCWalletUpkeep, StakingOnlyUnlock)
{
    const std::string strAddress = AddressOf(NewWalletKey());
    Encrypt();
    EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, 600, true}), Value());
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(fWalletUnlockStakingOnly);
    EXPECT_EQ(CallRPCError("signmessage", {strAddress, "m"}), STAKING_ONLY);
    EXPECT_EQ(CallRPCError("keypoolrefill"), STAKING_ONLY);
    EXPECT_EQ(CallRPCError("sendfrom", {"", strAddress, 1}), STAKING_ONLY);
    EXPECT_EQ(CallRPCError("sendmany", {"", Object{Pair(strAddress, 1)}}), STAKING_ONLY);

    // A lock leaves the flag; the next unlock without it clears it.
    EXPECT_EQ(CallRPC("walletlock"), Value());
    EXPECT_TRUE(fWalletUnlockStakingOnly);
    EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, 600}), Value());
    EXPECT_FALSE(fWalletUnlockStakingOnly);
    EXPECT_EQ(CallRPCError("signmessage", {strAddress, "m"}), RPCError{});
    EXPECT_EQ(CallRPCError("keypoolrefill"), RPCError{});
}

TEST_F(RPCWalletUpkeep, PassphraseChange)
{
    const std::string strAddress = AddressOf(NewWalletKey());
    Encrypt();
    EXPECT_EQ(CallRPC("walletpassphrase", {TEST_PASSPHRASE, 600}), Value());

    // A wrong old passphrase on an unlocked wallet: -14, and the wallet is locked.
    EXPECT_EQ(CallRPCError("walletpassphrasechange", {"wrong", "new one"}), WRONG_PASSPHRASE);
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_EQ(UnlockTime(), GetTime() + 600);  // not touched

    EXPECT_EQ(CallRPC("walletpassphrasechange", {TEST_PASSPHRASE, "new one"}), Value());
    EXPECT_TRUE(wallet->IsLocked());  // locked before, locked after
    EXPECT_EQ(CallRPCError("walletpassphrase", {TEST_PASSPHRASE, 600}), WRONG_PASSPHRASE);
    EXPECT_EQ(CallRPC("walletpassphrase", {"new one", 600}), Value());
    EXPECT_FALSE(wallet->IsLocked());

    // Unlocked for staking only, a change keeps exactly that level; a failed
    // one locks and leaves no staking-only level behind for the next unlock.
    EXPECT_EQ(CallRPC("walletpassphrase", {"new one", 600, true}), Value());
    EXPECT_EQ(CallRPC("walletpassphrasechange", {"new one", "third"}), Value());
    EXPECT_FALSE(wallet->IsLocked());
    EXPECT_TRUE(fWalletUnlockStakingOnly);
    EXPECT_EQ(CallRPCError("signmessage", {strAddress, "m"}), STAKING_ONLY);
    EXPECT_EQ(CallRPCError("walletpassphrasechange", {"wrong", "fourth"}), WRONG_PASSPHRASE);
    EXPECT_TRUE(wallet->IsLocked());
    EXPECT_FALSE(fWalletUnlockStakingOnly);
}

TEST_F(RPCWalletUpkeep, KeyPoolRefill)
{
    // 0: the "-keypool" size plus one; a larger size tops up to it plus one;
    // a smaller one adds nothing.
    mapArgs["-keypool"] = "8";
    EXPECT_EQ(PoolSize(), KEYPOOL + 1u);
    EXPECT_EQ(CallRPC("keypoolrefill", {0}), Value());
    EXPECT_EQ(PoolSize(), 9u);
    EXPECT_EQ(CallRPC("keypoolrefill", {20}), Value());
    EXPECT_EQ(PoolSize(), 21u);
    EXPECT_EQ(CallRPC("keypoolrefill", {5}), Value());
    EXPECT_EQ(PoolSize(), 21u);
    EXPECT_EQ(CallRPC("keypoolrefill"), Value());
    EXPECT_EQ(PoolSize(), 21u);

    // An encrypted wallet refills only while unlocked.
    Encrypt();
    const unsigned int nPool = PoolSize();
    EXPECT_EQ(CallRPCError("keypoolrefill", {30}), LOCKED);
    EXPECT_EQ(PoolSize(), nPool);
    UnlockDirectly();
    EXPECT_EQ(CallRPC("keypoolrefill", {30}), Value());
    EXPECT_EQ(PoolSize(), 31u);
}

TEST_F(RPCWalletUpkeep, Backups)
{
    FundWallet(2, COIN);
    const fs::path dataDir = GetDataDir();
    const fs::path dir = dataDir / "backups";
    fs::create_directory(dir);
    const std::vector<DbRecord> records = Records();

    // Into a directory, under the wallet file's name; onto a path with a file name.
    EXPECT_EQ(CallRPC("backupwallet", {dir.string()}), Value());
    EXPECT_EQ(CallRPC("backupwallet", {(dir / "copy.dat").string()}), Value());
    for (const fs::path& copy : {dir / TEST_WALLET_FILE, dir / "copy.dat"}) {
        EXPECT_EQ(fs::status(copy).permissions() & 0777, 0600) << copy;
        EXPECT_EQ(DumpDbFile(copy), records) << copy;
    }

    // Into a missing directory, onto the wallet, into the environment's logs: -4.
    const std::string strSum = ReadFile(dataDir / TEST_WALLET_FILE);
    for (const fs::path& target : {dataDir / "missing" / "w.dat", dataDir / TEST_WALLET_FILE, dataDir,
                                   dataDir / "database" / "w.dat"})
        EXPECT_EQ(CallRPCError("backupwallet", {target.string()}), (RPCError{-4, "Error: Wallet backup failed!"}))
            << target;
    bitdb.Flush(false);
    EXPECT_EQ(ReadFile(dataDir / TEST_WALLET_FILE), strSum);
    std::string strVerify;
    EXPECT_TRUE(VerifyDbFile(dataDir / TEST_WALLET_FILE, &strVerify)) << strVerify;
    EXPECT_FALSE(fs::exists(dataDir / "database" / "w.dat"));
}

TEST_F(RPCWalletUpkeep, Resend)
{
    EXPECT_EQ(CallRPC("resendtx"), Value());
    EXPECT_EQ(CallRPC("resendtx", {Object{}}), Value());
    EXPECT_EQ(CallRPC("resendtx", {"x"}), Value());
    EXPECT_EQ(CallRPCError("resendtx", {1, 2}), (RPCError{-1, "resendtx\nRe-send unconfirmed transactions.\n"}));
}

// A spent mark flipped either way is found, repaired and then gone.
TEST_F(RPCWalletUpkeep, CheckAndRepair)
{
    const CTransaction tx = FundWallet(3, 2 * COIN);
    AddBlock({Spend(tx, 2, {CTxOut(COIN, ChainFixture::PayToKey(chain.NewKey()))})});
    EXPECT_EQ(WriteJSON(CallRPC("checkwallet")), R"({"wallet check passed":true})");
    EXPECT_EQ(WriteJSON(CallRPC("repairwallet")), R"({"wallet check passed":true})");

    {
        LOCK(wallet->cs_wallet);
        CWalletTx& wtx = wallet->mapWallet[tx.GetHash()];
        ASSERT_FALSE(wtx.IsSpent(0));
        ASSERT_TRUE(wtx.IsSpent(2));
        wtx.MarkSpent(0);    // the index knows no spender
        wtx.MarkUnspent(2);  // the index knows one
    }
    EXPECT_EQ(WriteJSON(CallRPC("checkwallet")), R"({"mismatched spent coins":2,"amount in question":4.00000000})");
    EXPECT_EQ(WriteJSON(CallRPC("checkwallet")), R"({"mismatched spent coins":2,"amount in question":4.00000000})");
    EXPECT_EQ(WriteJSON(CallRPC("repairwallet")),
              R"({"mismatched spent coins":2,"amount affected by repair":4.00000000})");
    EXPECT_EQ(WriteJSON(CallRPC("checkwallet")), R"({"wallet check passed":true})");
    {
        LOCK(wallet->cs_wallet);
        const CWalletTx& wtx = wallet->mapWallet[tx.GetHash()];
        EXPECT_FALSE(wtx.IsSpent(0));
        EXPECT_TRUE(wtx.IsSpent(2));
    }
    EXPECT_EQ(CallRPCError("checkwallet", {1}), (RPCError{-1, "checkwallet\nCheck wallet for integrity.\n"}));
    EXPECT_EQ(CallRPCError("repairwallet", {1}),
              (RPCError{-1, "repairwallet\nRepair wallet if checkwallet reports any problem.\n"}));
}
