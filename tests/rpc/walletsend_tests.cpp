// The balance commands and the two settings through tableRPC.execute: the
// failure table, the balance of every account beside the spendable balance,
// the fee rate's cut to cents and the reserve, read whole by another thread.
#include "rpc/walletsend.h"

#include "wallet/wallet.h"

#include "common/rpc.h"
#include "common/rpcwallet.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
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
        {"getbalance", {"savings"}, {-1, "Accounting API is deprecated and will be removed in future.\n"
                                         "It can easily result in negative or odd balances if misused or "
                                         "misunderstood, which has happened in the field.\n"
                                         "If you still want to enable it, add to your config file "
                                         "enableaccounts=1\n"}},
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
