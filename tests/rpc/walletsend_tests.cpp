// The balance, payment and settings commands through tableRPC.execute, with a
// payee wallet on the same chain: the failure tables, the balance of every
// account beside the spendable balance, payments to one address and to
// several with their notes and comments, failed commitments, a payment asked
// for with curl, the fee rate's cut to cents and the reserve, read whole by
// another thread.
#include "rpc/walletsend.h"

#include "chain/base58.h"
#include "chain/txmempool.h"
#include "rpc/conversions.h"
#include "rpc/jsonreader.h"
#include "rpc/jsonwriter.h"
#include "util/format.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

#include "common/rpc.h"
#include "common/rpcserver.h"
#include "common/rpcwallet.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class RPCWalletSend : public RPCWalletTest
{
};

TEST_F(RPCWalletSend, FailureTable)
{
    const std::string strGetBalanceUsage = "getbalance [account] [minconf=1]\n"
                                           "If [account] is not specified, returns the server's total available "
                                           "balance.\n"
                                           "If [account] is specified, returns the balance in the account.";
    const std::string strSetTxFeeUsage = "settxfee <amount>\n"
                                         "<amount> is a real and is rounded to the nearest 0.01";
    const std::string strReserveUsage = "reservebalance [<reserve> [amount]]\n"
                                        "<reserve> is true or false to turn balance reserve on or off.\n"
                                        "<amount> is a real and rounded to cent.\n"
                                        "Set reserve amount not participating in network protection.\n"
                                        "If no parameters provided current setting is printed.\n";
    struct Case {
        std::string strMethod;
        Array params;
        RPCError expected;
    };
    const Case cases[] = {
        {"getbalance", {"*", 1, 2}, {-1, strGetBalanceUsage}},
        {"getbalance", {"savings"}, {-1, ACCOUNTS_DEPRECATED_TEXT}},
        {"getbalance", {5}, {-1, "value is type int, expected str"}},
        {"getbalance", {"*", "x"}, {-1, "value is type str, expected int"}},
        {"settxfee", {}, {-1, strSetTxFeeUsage}},
        {"settxfee", {0.01, 1}, {-1, strSetTxFeeUsage}},
        {"settxfee", {0.0009}, {-1, strSetTxFeeUsage}},
        {"settxfee", {0}, {-3, "Invalid amount"}},
        {"settxfee", {-1}, {-3, "Invalid amount"}},
        {"settxfee", {"0.01"}, {-1, "value is type str, expected real"}},
        {"reservebalance", {true, 1, 2}, {-1, strReserveUsage}},
        {"reservebalance", {true}, {-1, "must provide amount to reserve balance.\n"}},
        {"reservebalance", {false, 1}, {-1, "cannot specify amount to turn off reserve.\n"}},
        {"reservebalance", {true, 0}, {-3, "Invalid amount"}},
        {"reservebalance", {"true", 1}, {-1, "value is type str, expected bool"}},
    };
    nTransactionFee = 30'000;
    nReserveBalance = 50'000;
    for (const Case& c : cases) {
        EXPECT_EQ(CallRPCError(c.strMethod, c.params), c.expected) << c.strMethod << " " << WriteJSON(c.params);
        // A failed command changes neither setting.
        EXPECT_EQ(nTransactionFee, 30'000);
        EXPECT_EQ(nReserveBalance, 50'000);
    }
}

TEST_F(RPCWalletSend, Balances)
{
    const CKey keyA = NewWalletKey(), keyB = NewWalletKey();
    const CTransaction tx = Fund({CTxOut(5 * COIN, PayToKeyHash(keyA)), CTxOut(3 * COIN, PayToKeyHash(keyB))});
    // A payment out of the wallet in the pool, not trusted (it carries no
    // copy of the transaction it spends): its coin is spent all the same.
    ASSERT_TRUE(Pool(Spend(tx, 0, {CTxOut(4 * COIN, ChainFixture::PayToKey(chain.NewKey()))})));

    struct Case {
        Array params;
        const char* pszBalance;
    };
    const Case cases[] = {
        {{}, "3.00000000"},           // what can be spent: the 3 left
        {{"*"}, "8.00000000"},        // what the trusted transactions received at depth 1
        {{"*", 0}, "8.00000000"},
        {{"*", 2}, "0.00000000"},     // the funding is only 1 deep
    };
    for (const Case& c : cases)
        EXPECT_EQ(WriteJSON(CallRPC("getbalance", c.params)), c.pszBalance) << WriteJSON(c.params);

    // Two more blocks: the funding is 3 deep.
    AddBlock();
    AddBlock();
    EXPECT_EQ(WriteJSON(CallRPC("getbalance", {"*", 3})), "8.00000000");

    // With accounts open, an account's balance, untrusted payments included:
    // the unlabelled receipts (8) less the pooled payment and its fee (5),
    // which the default account made.
    ScopedArg enable("-enableaccounts", "1"), staking("-staking", "0");
    EXPECT_EQ(WriteJSON(CallRPC("getbalance", {""})), "3.00000000");
    EXPECT_EQ(WriteJSON(CallRPC("getbalance", {"", 4})), "-5.00000000");
    EXPECT_EQ(CallRPCError("getbalance", {"*", 1}), RPCError{});
}

TEST_F(RPCWalletSend, FeeRate)
{
    struct Case {
        double dAmount;
        int64_t nFee;
    };
    const Case cases[] = {
        {0.001, 0}, {0.005, 0}, {0.0099, 0}, {0.01, 10'000}, {0.0151, 10'000}, {0.019, 10'000}, {1.2345, 1'230'000},
    };
    for (const Case& c : cases) {
        nTransactionFee = 777;
        EXPECT_EQ(CallRPC("settxfee", {c.dAmount}), Value(true)) << c.dAmount;
        EXPECT_EQ(nTransactionFee, c.nFee) << c.dAmount;
    }
}

TEST_F(RPCWalletSend, Reserve)
{
    struct Case {
        Array params;
        const char* pszResult;
        int64_t nReserve;
    };
    const Case cases[] = {
        {{}, R"({"reserve":false,"amount":0.00000000})", 0},
        {{true, 0.005}, R"({"reserve":false,"amount":0.00000000})", 0},  // cut to whole cents
        {{true, 1.239}, R"({"reserve":true,"amount":1.23000000})", 1'230'000},
        {{}, R"({"reserve":true,"amount":1.23000000})", 1'230'000},       // unchanged
        {{true, 7}, R"({"reserve":true,"amount":7.00000000})", 7'000'000},
        {{false}, R"({"reserve":false,"amount":0.00000000})", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WriteJSON(CallRPC("reservebalance", c.params)), c.pszResult) << WriteJSON(c.params);
        EXPECT_EQ(nReserveBalance, c.nReserve);
    }
}

// The reserve is one indivisible value: a thread reading it while the
// command sets it, without any lock, sees only values that were set (run
// under ThreadSanitizer, a plain store would be reported as a race).
TEST_F(RPCWalletSend, ReserveReadWhole)
{
    // Two amounts whose 32-bit halves all differ, and 0.
    const int64_t nLow = 0x00000000'7fff0000 / CENT * CENT;
    const int64_t nHigh = 0x00007fff'00000000 / CENT * CENT;
    std::atomic<bool> fDone{false};
    std::atomic<int> nBad{0}, nReads{0};
    std::thread reader([&] {
        while (!fDone) {
            const int64_t n = nReserveBalance;
            if (n != 0 && n != nLow && n != nHigh) nBad++;
            nReads++;
        }
    });
    while (nReads == 0) std::this_thread::yield();
    for (int i = 0; i < 2000; i++) {
        const int64_t n = i % 2 ? nHigh : nLow;
        CallRPC("reservebalance", {true, static_cast<double>(n) / COIN});
        ASSERT_EQ(nReserveBalance, n);
    }
    fDone = true;
    reader.join();
    EXPECT_EQ(nBad, 0);
    EXPECT_GT(nReads, 0);
}

// Payments from the node's wallet to a payee wallet on the same chain.
class RPCWalletPay : public RPCWalletTest
{
protected:
    std::unique_ptr<PayeeWallet> payee;

    void SetUp() override
    {
        RPCWalletTest::SetUp();
        payee = std::make_unique<PayeeWallet>();
    }
    void TearDown() override
    {
        payee.reset();
        RPCWalletTest::TearDown();
    }

    // The wallet's entry of a payment by the id a command returned.
    const CWalletTx& Payment(const Value& txid)
    {
        uint256 hash;
        hash.SetHex(txid.GetStr());
        return Stored(hash);
    }
};

TEST_F(RPCWalletPay, FailureTable)
{
    const CTransaction txFunding = FundWallet(3, 10 * COIN);  // 30 coins, all in the default account
    const std::string strPayee = payee->Address();
    const RPCError locked{-13, "Error: Please enter the wallet passphrase with walletpassphrase first."};
    const RPCError stakingOnly{-13, "Error: Wallet is unlocked for staking only."};

    // A foreign payment to the wallet still in the pool: the default account
    // counts it at minconf 0, the spendable balance does not.
    ASSERT_TRUE(Pool(Spend(Fund({CTxOut(5 * COIN, ChainFixture::PayToKey(chain.NewKey()))}), 0,
                           {CTxOut(4 * COIN, PayToKeyHash(NewWalletKey()))})));

    struct Case {
        int nState;  // 0 plain, 1 unlocked for staking only, 2 encrypted and locked
        std::string strMethod;
        Array params;
        RPCError expected;
    };
    const Case cases[] = {
        {0, "sendtoaddress", {"Zx", 1}, {-5, "Invalid Zelvo address"}},
        {0, "sendfrom", {"", "Zx", 1}, {-5, "Invalid Zelvo address"}},
        {0, "sendtoaddress", {strPayee, 0}, {-3, "Invalid amount"}},
        {0, "sendtoaddress", {strPayee, 30}, {-4, "Insufficient funds"}},  // the fee rate comes on top
        {0, "sendfrom", {"", strPayee, 31}, {-6, "Account has insufficient funds"}},
        {0, "sendfrom", {"*", strPayee, 1}, {-11, "Invalid account name"}},
        {0, "sendmany", {"", Object{Pair(strPayee, 20), Pair(ForeignAddress(), 11)}},
         {-6, "Account has insufficient funds"}},
        {0, "sendmany", {"", Object{Pair("Zx", 1)}}, {-5, "Invalid Zelvo address: Zx"}},
        {0, "sendmany", {"", Object{Pair(strPayee, 1), Pair(strPayee, 2)}},
         {-8, "Invalid parameter, duplicated address: " + strPayee}},
        // The account holds 34 at minconf 0; only 30 can be spent.
        {0, "sendmany", {"", Object{Pair(strPayee, 32)}, 0}, {-6, "Insufficient funds"}},
        {0, "sendmany", {"", Object{}}, {-4, "Transaction creation failed"}},
        {0, "sendmany", {"", Object{Pair(strPayee, 0)}}, {-3, "Invalid amount"}},
        {1, "sendtoaddress", {strPayee, 1},
         {-4, "Error: Wallet unlocked for staking only, unable to create transaction."}},
        {1, "sendfrom", {"", strPayee, 1}, stakingOnly},
        {1, "sendmany", {"", Object{Pair(strPayee, 1)}}, stakingOnly},
        {2, "sendtoaddress", {strPayee, 1}, locked},
        {2, "sendfrom", {"", strPayee, 1}, locked},
        {2, "sendmany", {"", Object{Pair(strPayee, 1)}}, locked},
        // Before the lock test.
        {2, "sendmany", {"", Object{Pair(strPayee, 1), Pair(strPayee, 2)}},
         {-8, "Invalid parameter, duplicated address: " + strPayee}},
    };
    for (const Case& c : cases) {
        fWalletUnlockStakingOnly = c.nState == 1;
        if (c.nState == 2 && !wallet->IsCrypted()) Encrypt();
        std::set<int64_t> setPool;
        size_t nTransactions = 0;
        {
            LOCK(wallet->cs_wallet);
            setPool = wallet->setKeyPool;
            nTransactions = wallet->mapWallet.size();
        }
        EXPECT_EQ(CallRPCError(c.strMethod, c.params), c.expected) << c.strMethod << " " << WriteJSON(c.params);
        // Nothing stored; a change key reserved for a failed creation is back in the pool.
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->setKeyPool, setPool) << c.strMethod;
        EXPECT_EQ(wallet->mapWallet.size(), nTransactions) << c.strMethod;
    }
    EXPECT_EQ(payee->Received(), 0);
    (void)txFunding;
}

// A payment the wallet cannot record is refused: sendtoaddress reports the
// rejection, sendmany the failed commitment; nothing is paid or spent.
TEST_F(RPCWalletPay, FailedCommitments)
{
    FundWallet(2, 10 * COIN);
    SetDbOperationHookForTests([](const std::string& strOperation, const std::string& strType) {
        return !(strOperation == "write" && strType == "tx");
    });
    EXPECT_EQ(CallRPCError("sendtoaddress", {payee->Address(), 3}),
              (RPCError{-4, "Error: The transaction was rejected! This might happen if some of the coins in your "
                            "wallet were already spent, such as if you used a copy of wallet.dat and coins were spent "
                            "in the copy but not marked as spent here."}));
    EXPECT_EQ(CallRPCError("sendmany", {"", Object{Pair(payee->Address(), 3), Pair(ForeignAddress(), 1)}}),
              (RPCError{-4, "Transaction commit failed"}));
    SetDbOperationHookForTests({});
    EXPECT_EQ(payee->Received(), 0);
    EXPECT_EQ(WriteJSON(CallRPC("getbalance")), "20.00000000");
}

TEST_F(RPCWalletPay, SendToAddress)
{
    FundWallet(2, 10 * COIN);
    std::string strLong;
    for (int i = 0; i < 200; i++) strLong += static_cast<char>('a' + i % 26);
    const Value txid = CallRPC("sendtoaddress", {payee->Address(), 2.5, "rent", "landlord", strLong});
    const CWalletTx& wtx = Payment(txid);
    EXPECT_EQ(wtx.strTxComment, strLong.substr(0, 140));
    EXPECT_EQ(wtx.mapValue.at("comment"), "rent");
    EXPECT_EQ(wtx.mapValue.at("to"), "landlord");
    EXPECT_EQ(wtx.GetHash().GetHex(), txid.GetStr());
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));
    EXPECT_EQ(payee->Received(), COIN * 5 / 2);

    // Null and empty comments count as not given.
    const CWalletTx& wtx2 = Payment(CallRPC("sendtoaddress", {payee->Address(), 1, Value(), "", ""}));
    EXPECT_EQ(wtx2.mapValue.count("comment"), 0u);
    EXPECT_EQ(wtx2.mapValue.count("to"), 0u);
    EXPECT_EQ(wtx2.strTxComment, "");
    EXPECT_EQ(CallRPCError("sendtoaddress", {payee->Address(), 1, 5}),
              (RPCError{-1, "value is type int, expected str"}));

    // Once in a block, both wallets agree with the outputs.
    AddBlock({wtx, wtx2});
    EXPECT_EQ(payee->wallet->GetBalance(), COIN * 7 / 2);
    EXPECT_EQ(WriteJSON(CallRPC("getbalance")), WriteJSON(ValueFromAmount(20 * COIN - COIN * 7 / 2 - 2 * 1000)));
}

// sendfrom charges an account; an amount equal to its balance passes the
// account's test and then meets the send's own (the fee rate on top).
TEST_F(RPCWalletPay, SendFromAnAccount)
{
    const CKey keyA = NewWalletKey();
    wallet->SetAddressBookName(keyA.GetPubKey().GetID(), "A");
    Fund({CTxOut(6 * COIN, PayToKeyHash(keyA))});

    EXPECT_EQ(CallRPCError("sendfrom", {"A", payee->Address(), 6.000001}),
              (RPCError{-6, "Account has insufficient funds"}));
    EXPECT_EQ(CallRPCError("sendfrom", {"A", payee->Address(), 6}), (RPCError{-4, "Insufficient funds"}));

    Fund({CTxOut(10 * COIN, PayToKeyHash(NewWalletKey()))});
    const CWalletTx& wtx = Payment(CallRPC("sendfrom", {"A", payee->Address(), 6, 1, "note", "", "paid"}));
    EXPECT_EQ(wtx.strFromAccount, "A");
    EXPECT_EQ(wtx.mapValue.at("comment"), "note");
    EXPECT_EQ(wtx.mapValue.count("to"), 0u);
    EXPECT_EQ(wtx.strTxComment, "paid");
    EXPECT_EQ(payee->Received(), 6 * COIN);
    {
        LOCK2(cs_main, wallet->cs_wallet);
        EXPECT_EQ(GetAccountBalance("A", 1), -1000);  // the fee
    }
    // minconf: the default account's coins are only 1 deep.
    EXPECT_EQ(CallRPCError("sendfrom", {"", payee->Address(), 1, 2}),
              (RPCError{-6, "Account has insufficient funds"}));
}

TEST_F(RPCWalletPay, SendMany)
{
    FundWallet(3, 10 * COIN);
    const std::string strOther = ForeignAddress();

    // The first bad amount is reported before a later bad address.
    EXPECT_EQ(CallRPCError("sendmany", {"", Object{Pair(payee->Address(), "x"), Pair("Zx", 1)}}),
              (RPCError{-1, "value is type str, expected real"}));
    // A running total beyond the money range, even where it would wrap around.
    const double dMax = static_cast<double>(MAX_MONEY) / COIN;
    EXPECT_EQ(CallRPCError("sendmany", {"", Object{Pair(payee->Address(), dMax), Pair(strOther, dMax)}}),
              (RPCError{-3, "Invalid amount"}));
    Object huge;
    for (int i = 0; i < 44'000; i++) {
        uint160 id;
        id.SetHex(strprintf("%040x", i + 1));
        huge.emplace_back(CVexalonAddress(CKeyID(id)).ToString(), dMax);
    }
    EXPECT_EQ(CallRPCError("sendmany", {"", huge}), (RPCError{-3, "Invalid amount"}));

    // Two payees in one transaction, in object order; the comment is cut by the creation.
    const std::string strLong(150, 'm');
    const CWalletTx& wtx = Payment(
        CallRPC("sendmany", {"", Object{Pair(payee->Address(), 4), Pair(strOther, 1.5)}, 1, "split", strLong}));
    EXPECT_EQ(wtx.strFromAccount, "");
    EXPECT_EQ(wtx.mapValue.at("comment"), "split");
    EXPECT_EQ(wtx.strTxComment, strLong.substr(0, 140));
    std::vector<int64_t> vPaid;
    for (const CTxOut& txout : wtx.vout)
        if (txout.nValue == 4 * COIN || txout.nValue == COIN * 3 / 2) vPaid.push_back(txout.nValue);
    EXPECT_EQ(vPaid, (std::vector<int64_t>{4 * COIN, COIN * 3 / 2}));
    EXPECT_EQ(payee->Received(), 4 * COIN);
}

// End to end: curl asks the real server to pay; the payee's wallet shows the
// amount, first from the memory pool and then from the block.
TEST_F(RPCWalletPay, ThroughTheServer)
{
    FundWallet(1, 10 * COIN);
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    const std::string strRequest = WriteJSON(
        Object{Pair("method", "sendtoaddress"), Pair("params", Array{payee->Address(), 1.25}), Pair("id", 7)});
    const std::string strReply = ShellOutput("curl -s -m 20 --user " + server.UserColonPassword() +
                                             " --data-binary '" + strRequest + "' " + server.Url());
    Value reply;
    ASSERT_TRUE(ReadJSON(strReply, reply)) << strReply;
    EXPECT_TRUE(FindValue(reply.GetObj(), "error").IsNull()) << strReply;
    const CWalletTx& wtx = Payment(FindValue(reply.GetObj(), "result"));
    EXPECT_EQ(payee->Received(), COIN * 5 / 4);
    EXPECT_EQ(payee->wallet->GetUnconfirmedBalance(), COIN * 5 / 4);
    AddBlock({wtx});
    EXPECT_EQ(payee->wallet->GetBalance(), COIN * 5 / 4);
}
