// Received amounts, account balances and moves on the history fixture: the
// failure table with and without the account options, what addresses and
// accounts received by depth (coinbases and coin stakes left out), every
// account's balance (coin stakes counted once mature, names escaped as
// python3 reads them from the real server), and moves: their entries, a
// balance below zero, one account to itself, and failed writes that leave
// nothing of the move in the file.
#include "rpc/walletaccounts.h"

#include "rpc/conversions.h"
#include "rpc/jsonwriter.h"
#include "util/format.h"
#include "util/timedata.h"
#include "wallet/db.h"
#include "wallet/walletdb.h"

#include "common/rpc.h"
#include "common/wallethistory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

class RPCWalletAccounts : public WalletHistoryTest
{
protected:
    void TearDown() override
    {
        SetDbOperationHookForTests({});
        WalletHistoryTest::TearDown();
    }

    // What the receipt listings give, by address or account: (amount, confirmations).
    typedef std::map<std::string, std::pair<int64_t, int>> Received;
    static Received ReceivedOf(const Value& listing, const char* pszKey)
    {
        Received ret;
        for (const Value& entry : listing.GetArray()) {
            const Object& obj = entry.GetObj();
            ret[FindValue(obj, pszKey).GetStr()] = {UnitsOf(FindValue(obj, "amount")),
                                                    FindValue(obj, "confirmations").GetInt()};
        }
        return ret;
    }

    // listaccounts as a map, in base units (the caller opens the account commands).
    static std::map<std::string, int64_t> Balances(const Array& params = {})
    {
        std::map<std::string, int64_t> ret;
        const Value result = CallRPC("listaccounts", params);
        for (const Pair& pair : result.GetObj()) ret[pair.name] = UnitsOf(pair.value);
        return ret;
    }

    // The "acentry" records of the file as db5.3_dump reads them.
    std::vector<DbRecord> AccountingRecords()
    {
        std::vector<DbRecord> ret;
        for (const DbRecord& record : Records())
            if (record.first.rfind(SerString("acentry"), 0) == 0) ret.push_back(record);
        return ret;
    }
};

TEST_F(RPCWalletAccounts, FailureTable)
{
    const std::string& strDeprecated = ACCOUNTS_DEPRECATED_TEXT;
    const std::string& strStaking = ACCOUNTS_STAKING_TEXT;
    const std::string strMoveUsage = "move <fromaccount> <toaccount> <amount> [minconf=1] [comment]\n"
                                     "Move from one account in your wallet to another.";

    // The options: none, accounts without staking off, both.
    enum class Options { NONE, ACCOUNTS_ONLY, ACCOUNTS };
    // A database operation refused for the call ("" none).
    struct Case {
        Options options;
        std::string strRefused;
        std::string strMethod;
        Array params;
        RPCError expected;
    };
    const Case cases[] = {
        {Options::NONE, "", "listreceivedbyaccount", {}, {-1, strDeprecated}},
        {Options::NONE, "", "getreceivedbyaccount", {"A"}, {-1, strDeprecated}},
        {Options::NONE, "", "listaccounts", {}, {-1, strDeprecated}},
        {Options::NONE, "", "move", {"A", "B", 1}, {-1, strDeprecated}},
        {Options::ACCOUNTS_ONLY, "", "listreceivedbyaccount", {}, {-1, strStaking}},
        {Options::ACCOUNTS_ONLY, "", "getreceivedbyaccount", {"A"}, {-1, strStaking}},
        {Options::ACCOUNTS_ONLY, "", "listaccounts", {}, {-1, strStaking}},
        {Options::ACCOUNTS_ONLY, "", "move", {"A", "B", 1}, {-1, strStaking}},
        {Options::ACCOUNTS, "", "getreceivedbyaccount", {"*"}, {-11, "Invalid account name"}},
        {Options::ACCOUNTS, "", "move", {"*", "B", 1}, {-11, "Invalid account name"}},
        {Options::ACCOUNTS, "", "move", {"A", "*", 1}, {-11, "Invalid account name"}},
        {Options::ACCOUNTS, "", "move", {"A", "B", 0}, {-3, "Invalid amount"}},
        {Options::ACCOUNTS, "", "move", {"A", "B", -1}, {-3, "Invalid amount"}},
        {Options::ACCOUNTS, "", "move", {"A", "B", 210000001.0}, {-3, "Invalid amount"}},
        {Options::ACCOUNTS, "TxnBegin", "move", {"A", "B", 1}, {-20, "database error"}},
        {Options::ACCOUNTS, "TxnCommit", "move", {"A", "B", 1}, {-20, "database error"}},
        // The fourth parameter is read for its type alone.
        {Options::ACCOUNTS, "", "move", {"A", "B", 1, "x"}, {-1, "value is type str, expected int"}},
        // A help request, or a count out of range, answers the usage text
        // while the gate is closed.
        {Options::NONE, "", "move", {"A", "B"}, {-1, strMoveUsage}},
        {Options::NONE, "", "listaccounts", {1, 2},
         {-1, "listaccounts [minconf=1]\nReturns Object that has account names as keys, account balances as "
              "values."}},
        {Options::NONE, "", "getreceivedbyaccount", {},
         {-1, "getreceivedbyaccount <account> [minconf=1]\nReturns the total amount received by addresses with "
              "<account> in transactions with at least [minconf] confirmations."}},
        {Options::ACCOUNTS, "", "listreceivedbyaccount", {"1"}, {-1, "value is type str, expected int"}},
        {Options::NONE, "", "listreceivedbyaddress", {1, 1}, {-1, "value is type int, expected bool"}},
    };
    for (const Case& c : cases) {
        std::optional<ScopedArg> enable, staking;
        if (c.options != Options::NONE) enable.emplace("-enableaccounts", "1");
        if (c.options == Options::ACCOUNTS) staking.emplace("-staking", "0");
        const std::vector<DbRecord> recordsBefore = Records();
        if (!c.strRefused.empty())
            SetDbOperationHookForTests([&](const std::string& strOperation, const std::string&) {
                return strOperation != c.strRefused;
            });
        EXPECT_EQ(CallRPCError(c.strMethod, c.params), c.expected) << c.strMethod << " " << WriteJSON(c.params);
        SetDbOperationHookForTests({});
        EXPECT_EQ(Records(), recordsBefore) << c.strMethod << " " << WriteJSON(c.params);
    }
    EXPECT_EQ(tableRPC.help("move"), strMoveUsage);
    // listreceivedbyaddress is not gated.
    EXPECT_EQ(CallRPCError("listreceivedbyaddress"), RPCError{});
}

TEST_F(RPCWalletAccounts, ReceivedByAddress)
{
    const int nReceipts = Confirmations("receipts"), nUnlabelled = Confirmations("unlabelled");
    const int nSelf = Confirmations("self"), nStakeFund = Confirmations("stakefund");
    // Only address-book entries with counted receipts; "confirmations" is
    // the depth of the newest; coinbases and coin stakes count nowhere.
    const Received byMinDepth1 = {
        {Addr(keyA), {5 * COIN, nReceipts}},
        {Addr(keyB), {3 * COIN + COIN / 2, nSelf}},
        {Addr(keyE), {COIN, nUnlabelled}},
        {Addr(keyS), {10 * COIN, nStakeFund}},
    };
    Received withoutS = byMinDepth1;
    withoutS.erase(Addr(keyS));
    Received byMinDepth0 = byMinDepth1;
    byMinDepth0[Addr(keyA)] = {5 * COIN + 3 * COIN / 2, 0};  // the pooled payment
    Received byMinDepthNeg = byMinDepth0;
    byMinDepthNeg[Addr(keyB)] = {3 * COIN + COIN / 2 + 3 * COIN - FEE_NOWHERE, -1};  // and the one in neither
    Received withEmpty = byMinDepth1;
    withEmpty[Addr(keyM)] = {0, 0};
    withEmpty[Addr(keyP)] = {0, 0};
    Received allEmpty;
    for (const std::string& s : {Addr(keyA), Addr(keyB), Addr(keyE), Addr(keyS), Addr(keyM), Addr(keyP)})
        allEmpty[s] = {0, 0};

    struct Case {
        Array params;
        Received expected;
    };
    const Case cases[] = {
        {{}, byMinDepth1},        {{1}, byMinDepth1},     {{nStakeFund}, byMinDepth1},
        {{nStakeFund + 1}, withoutS},
        {{0}, byMinDepth0},       {{-1}, byMinDepthNeg},  {{1, true}, withEmpty},
        {{1000}, {}},             {{1000, true}, allEmpty},
    };
    // Not gated: the same with the account options.
    for (bool fAccounts : {false, true}) {
        std::optional<AccountsEnabled> enabled;
        if (fAccounts) enabled.emplace();
        for (const Case& c : cases)
            EXPECT_EQ(ReceivedOf(CallRPC("listreceivedbyaddress", c.params), "address"), c.expected)
                << WriteJSON(c.params);
    }
    // Each entry: address, its label, amount, confirmations; in address-book order.
    const Value withEmptyListing = CallRPC("listreceivedbyaddress", {1, true});
    for (const Value& entry : withEmptyListing.GetArray()) {
        EXPECT_EQ(MemberNames(entry), (std::vector<std::string>{"address", "account", "amount", "confirmations"}));
        const Object& obj = entry.GetObj();
        EXPECT_EQ(FindValue(obj, "account"), CallRPC("getaccount", {FindValue(obj, "address")}));
    }
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    EXPECT_EQ(ListingsReference(server, "order listreceivedbyaddress '[1, true]'"), "ok\n");
}

TEST_F(RPCWalletAccounts, ReceivedByAccount)
{
    AccountsEnabled enabled;
    const int nReceipts = Confirmations("receipts"), nUnlabelled = Confirmations("unlabelled");
    const int nSelf = Confirmations("self"), nStakeFund = Confirmations("stakefund");
    // Sums per label, in name order.
    const Value listing = CallRPC("listreceivedbyaccount");
    std::vector<std::string> vNames;
    for (const Value& entry : listing.GetArray()) {
        EXPECT_EQ(MemberNames(entry), (std::vector<std::string>{"account", "amount", "confirmations"}));
        vNames.push_back(FindValue(entry.GetObj(), "account").GetStr());
    }
    EXPECT_EQ(vNames, (std::vector<std::string>{"", "A", "B", "S"}));
    EXPECT_EQ(ReceivedOf(listing, "account"), (Received{{"", {COIN, nUnlabelled}},
                                                        {"A", {5 * COIN, nReceipts}},
                                                        {"B", {3 * COIN + COIN / 2, nSelf}},
                                                        {"S", {10 * COIN, nStakeFund}}}));
    vNames.clear();
    const Value withEmptyListing = CallRPC("listreceivedbyaccount", {1, true});
    for (const Value& entry : withEmptyListing.GetArray())
        vNames.push_back(FindValue(entry.GetObj(), "account").GetStr());
    EXPECT_EQ(vNames, (std::vector<std::string>{"", "A", "B", "M", "S", "payee"}));
    EXPECT_EQ(ReceivedOf(CallRPC("listreceivedbyaccount", {0}), "account").at("A"),
              std::make_pair(5 * COIN + 3 * COIN / 2, 0));

    struct Case {
        std::string strAccount;
        int nMinDepth;
        int64_t nAmount;
    };
    const Case cases[] = {
        {"A", 1, 5 * COIN},
        {"A", 0, 5 * COIN + 3 * COIN / 2},
        {"B", 1, 3 * COIN + COIN / 2},
        {"B", -1, 3 * COIN + COIN / 2 + 3 * COIN - FEE_NOWHERE},
        {"B", nSelf + 1, 3 * COIN},
        {"S", 1, 10 * COIN},  // not the coin stake's 12
        {"M", 1, 0},          // nor the coinbase
        {"payee", 1, 0},      // another party's address only
        {"", 1, COIN},        // the entry labelled "", not U outside the address book
        {"never used", 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallRPC("getreceivedbyaccount", {c.strAccount, c.nMinDepth}), ValueFromAmount(c.nAmount))
            << c.strAccount << " " << c.nMinDepth;
    EXPECT_EQ(CallRPC("getreceivedbyaccount", {"A"}), ValueFromAmount(5 * COIN));
}

// Every account's balance: sends and fees at any depth, receipts from
// minconf, a coin stake's outputs once mature, the accounting entries.
TEST_F(RPCWalletAccounts, Balances)
{
    AccountsEnabled enabled;
    const int64_t nA = 5 * COIN - nFeeSendFrom - COIN - COIN;
    const int64_t nB = 3 * COIN + COIN / 2 + COIN - COIN / 4;
    // E's and U's receipts; the send to B and its fee; the fee of the send of
    // change alone; each coin stake's negative fee, the first one's outputs
    // as sends until it matures; U2's receipt; the move from B.
    const int64_t nDefault = COIN + 4 * COIN - nFeeSelf - COIN / 2 - FEE_CHANGE_ONLY + 2 * COIN - 12 * COIN +
                             10 * COIN + COIN + COIN / 4;
    std::map<std::string, int64_t> expected = {{"", nDefault}, {"A", nA}, {"B", nB}, {"M", 0}, {"S", 10 * COIN}};
    EXPECT_EQ(Balances(), expected);
    EXPECT_EQ(Balances({1}), expected);
    std::map<std::string, int64_t> expected0 = expected;
    expected0["A"] += 3 * COIN / 2;  // the pooled payment
    EXPECT_EQ(Balances({0}), expected0);
    EXPECT_EQ(Balances({-1}), expected0);  // never the one at depth -1

    // An account that labels only own addresses and holds nothing shows 0;
    // one that labels only another party's does not show.
    Label(NewWalletKey(), "Z");
    expected["Z"] = 0;
    EXPECT_EQ(Balances(), expected);

    // A coinbase to a labelled address counts once mature too.
    const CKey keyMiner = NewWalletKey();
    Label(keyMiner, "miner");
    ConnectAndSync(chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, PayToKeyHash(keyMiner), 7 * COIN));
    expected["miner"] = 0;
    EXPECT_EQ(Balances(), expected);

    // The coin stake matured: S gets its outputs; then the coinbase.
    while (Confirmations("stake") < MATURITY + WALLET_MATURITY_MARGIN) AddBlock();
    expected["S"] += 12 * COIN;
    EXPECT_EQ(Balances(), expected);
    for (int i = 0; i < MATURITY + WALLET_MATURITY_MARGIN; i++) AddBlock();
    expected["miner"] = 7 * COIN;
    EXPECT_EQ(Balances(), expected);
    // Neither counts as received.
    EXPECT_EQ(CallRPC("getreceivedbyaccount", {"S"}), ValueFromAmount(10 * COIN));
    EXPECT_EQ(CallRPC("getreceivedbyaccount", {"miner", 0}), ValueFromAmount(0));
    EXPECT_EQ(ReceivedOf(CallRPC("listreceivedbyaddress", {0, true}), "address").at(Addr(keyMiner)),
              std::make_pair(int64_t{0}, 0));

    // Names as members, escaped by the writer; python3 reads them back.
    const std::vector<std::string> vOdd = {"my savings", "say \"hi\"", "caf\xc3\xa9", "\xff\x80 raw"};
    for (const std::string& strName : vOdd) Label(NewWalletKey(), strName);
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    std::string strExpected;
    auto line = [](const std::string& strRepr, int64_t n) {
        return strprintf("%s %s%d.%06d\n", strRepr, n < 0 ? "-" : "", std::abs(n) / COIN, std::abs(n) % COIN);
    };
    strExpected += line("''", expected[""]) + line("'A'", expected["A"]) + line("'B'", expected["B"]) +
                   line("'M'", 0) + line("'S'", expected["S"]) + line("'Z'", 0) + line("'caf\\xe9'", 0) +
                   line("'miner'", 7 * COIN) +
                   line("'my savings'", 0) + line("'say \"hi\"'", 0) + line("'\\xff\\x80 raw'", 0);
    EXPECT_EQ(ListingsReference(server, "accounts"), strExpected);
}

TEST_F(RPCWalletAccounts, Moves)
{
    AccountsEnabled enabled;
    std::map<std::string, int64_t> balances = Balances();

    // 1 from A to B: two entries of the same time and comment, the debit first.
    EXPECT_EQ(CallRPC("move", {"A", "B", 1, 1, "lunch"}), Value(true));
    balances["A"] -= COIN;
    balances["B"] += COIN;
    EXPECT_EQ(Balances(), balances);
    const Value last = CallRPC("listtransactions", {"*", 2});
    ASSERT_EQ(last.GetArray().size(), 2u);
    const Object& debit = last.GetArray()[0].GetObj();
    const Object& credit = last.GetArray()[1].GetObj();
    EXPECT_EQ(WriteJSON(debit), strprintf("{\"account\":\"A\",\"category\":\"move\",\"time\":%d,\"amount\":-1.00000000,"
                                          "\"otheraccount\":\"B\",\"comment\":\"lunch\"}",
                                          GetAdjustedTime()));
    EXPECT_EQ(WriteJSON(credit), strprintf("{\"account\":\"B\",\"category\":\"move\",\"time\":%d,\"amount\":1.00000000,"
                                           "\"otheraccount\":\"A\",\"comment\":\"lunch\"}",
                                           GetAdjustedTime()));

    // No balance is tested: A goes below zero. Without a comment, an empty one.
    EXPECT_EQ(CallRPC("move", {"A", "B", 100}), Value(true));
    balances["A"] -= 100 * COIN;
    balances["B"] += 100 * COIN;
    EXPECT_EQ(Balances(), balances);
    EXPECT_LT(balances["A"], 0);
    EXPECT_EQ(FindValue(CallRPC("listtransactions", {"A", 1}).GetArray()[0].GetObj(), "comment"), Value(""));

    // From an account to itself: two entries, no change.
    EXPECT_EQ(CallRPC("move", {"B", "B", 2}), Value(true));
    EXPECT_EQ(Balances(), balances);
    const std::vector<HistoryEntry> vSelf = EntriesOf(CallRPC("listtransactions", {"B", 2}));
    EXPECT_EQ(vSelf, (std::vector<HistoryEntry>{{"B", "", "move", -2 * COIN, std::nullopt, "", "B"},
                                                {"B", "", "move", 2 * COIN, std::nullopt, "", "B"}}));

    // An account that appears only in a move is listed.
    EXPECT_EQ(CallRPC("move", {"nobody's", "B", 0.5}), Value(true));
    balances["nobody's"] = -COIN / 2;
    balances["B"] += COIN / 2;
    EXPECT_EQ(Balances(), balances);
}

// A write of the move that fails aborts its transaction: -20, and nothing
// of the move reaches the file; the next move works.
TEST_F(RPCWalletAccounts, FailedMoveWritesNothing)
{
    AccountsEnabled enabled;
    const std::map<std::string, int64_t> balances = Balances();
    const std::vector<DbRecord> entriesBefore = AccountingRecords();
    ASSERT_EQ(entriesBefore.size(), 4u);  // the fixture's two moves
    const Value listingBefore = CallRPC("listtransactions", {"*", 1000});

    struct Case {
        const char* pszType;  // the record type refused
        int nRefused;         // which write of that type (1: the first)
    };
    const Case cases[] = {{"acentry", 2}, {"acentry", 1}, {"orderposnext", 1}, {"orderposnext", 2}};
    for (const Case& c : cases) {
        int nSeen = 0;
        SetDbOperationHookForTests([&](const std::string& strOperation, const std::string& strType) {
            return !(strOperation == "write" && strType == c.pszType && ++nSeen == c.nRefused);
        });
        EXPECT_EQ(CallRPCError("move", {"A", "B", 1, 1, "half"}), (RPCError{-20, "database error"}))
            << c.pszType << " " << c.nRefused;
        SetDbOperationHookForTests({});
        EXPECT_EQ(nSeen, c.nRefused) << c.pszType;
        EXPECT_EQ(AccountingRecords(), entriesBefore) << c.pszType << " " << c.nRefused;
        EXPECT_EQ(Balances(), balances);
        EXPECT_EQ(CallRPC("listtransactions", {"*", 1000}), listingBefore);
    }

    // The next move is whole: its two entries, debit before credit.
    EXPECT_EQ(CallRPC("move", {"A", "B", 1, 1, "whole"}), Value(true));
    EXPECT_EQ(AccountingRecords().size(), 6u);
    const std::vector<HistoryEntry> vLast = EntriesOf(CallRPC("listtransactions", {"*", 2}));
    EXPECT_EQ(vLast, (std::vector<HistoryEntry>{{"A", "", "move", -COIN, std::nullopt, "", "B"},
                                                {"B", "", "move", COIN, std::nullopt, "", "A"}}));
}
