// Account labels on the history fixture: the failure table with and without
// the account options, an account's receiving address and its "acc" record as
// db5.3_dump reads it, relabelling (the old account's fresh address, the
// empty account, another party's address), the addresses of an account in
// address-book order (checked by python3 from the addresses' bytes), and the
// address groupings with their balances and labels.
#include "rpc/walletlabels.h"

#include "chain/base58.h"
#include "rpc/conversions.h"
#include "rpc/jsonwriter.h"
#include "wallet/wallet.h"

#include "common/rpc.h"
#include "common/wallethistory.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class RPCWalletLabels : public WalletHistoryTest
{
protected:
    // The "acc" record of an account as db5.3_dump reads it; "" when absent.
    std::string AccountRecord(const std::string& strAccount)
    {
        for (const DbRecord& record : Records())
            if (record.first == SerString("acc") + SerString(strAccount)) return record.second;
        return "";
    }

    static std::set<std::string> AddressSet(const Value& addresses)
    {
        std::set<std::string> setRet;
        for (const Value& address : addresses.GetArray()) setRet.insert(address.GetStr());
        return setRet;
    }
};

TEST_F(RPCWalletLabels, FailureTable)
{
    const std::string strInvalid = "Invalid Zelvo address";
    std::string strBadChecksum = Addr(keyA);
    strBadChecksum.back() = strBadChecksum.back() == 'z' ? 'y' : 'z';
    // The current receiving address of "recv", before the wallet is locked.
    const std::string strReceiving = CallRPC("getaccountaddress", {"recv"}).GetStr();

    enum class State { PLAIN, LOCKED_EMPTY_POOL };
    struct Case {
        State state;
        std::string strMethod;
        Array params;
        RPCError expected;
    };
    const Case cases[] = {
        {State::PLAIN, "setaccount", {"x0Il", "A"}, {-5, strInvalid}},
        {State::PLAIN, "setaccount", {strBadChecksum}, {-5, strInvalid}},
        {State::PLAIN, "getaccount", {""}, {-5, strInvalid}},
        {State::PLAIN, "getaccountaddress", {"*"}, {-11, "Invalid account name"}},
        {State::PLAIN, "getaddressesbyaccount", {"*"}, {-11, "Invalid account name"}},
        {State::PLAIN, "setaccount", {Addr(keyA), "*"}, {-11, "Invalid account name"}},
        {State::PLAIN, "getaccountaddress", {5}, {-1, "value is type int, expected str"}},
        {State::PLAIN, "getaccount", {Addr(keyA), 1},
         {-1, "getaccount <ZelvoAddress>\nReturns the account associated with the given address."}},
        {State::PLAIN, "setaccount", {},
         {-1, "setaccount <ZelvoAddress> <account>\nSets the account associated with the given address."}},
        {State::PLAIN, "getaddressesbyaccount", {},
         {-1, "getaddressesbyaccount <account>\nReturns the list of addresses for the given account."}},
        {State::LOCKED_EMPTY_POOL, "getaccountaddress", {"fresh"},
         {-12, "Error: Keypool ran out, please call keypoolrefill first"}},
        {State::LOCKED_EMPTY_POOL, "setaccount", {strReceiving, "other"},
         {-12, "Error: Keypool ran out, please call keypoolrefill first"}},
    };
    // The label commands are not gated: the same answers with the account
    // options and without.
    for (State state : {State::PLAIN, State::LOCKED_EMPTY_POOL}) {
        if (state == State::LOCKED_EMPTY_POOL) {
            Encrypt();
            DrainLockedPool();
        }
        for (bool fAccounts : {false, true}) {
            std::optional<AccountsEnabled> enabled;
            if (fAccounts) enabled.emplace();
            for (const Case& c : cases) {
                if (c.state != state) continue;
                const std::vector<DbRecord> recordsBefore = Records();
                const std::map<CTxDestination, std::string> bookBefore = wallet->mapAddressBook;
                EXPECT_EQ(CallRPCError(c.strMethod, c.params), c.expected)
                    << c.strMethod << " " << WriteJSON(c.params) << " accounts " << fAccounts;
                // Nothing written, no label changed.
                EXPECT_EQ(Records(), recordsBefore) << c.strMethod;
                EXPECT_EQ(wallet->mapAddressBook, bookBefore) << c.strMethod;
            }
        }
    }
}

// The same address until a payment reaches it; then a new one, and the
// account's "acc" record in the file names the new key.
TEST_F(RPCWalletLabels, AccountAddress)
{
    EXPECT_EQ(AccountRecord("savings"), "");
    const std::string strFirst = CallRPC("getaccountaddress", {"savings"}).GetStr();
    const std::string strRecord = AccountRecord("savings");
    EXPECT_NE(strRecord, "");
    EXPECT_EQ(CallRPC("getaccountaddress", {"savings"}).GetStr(), strFirst);
    EXPECT_EQ(AccountRecord("savings"), strRecord);
    EXPECT_EQ(CallRPC("getaccount", {strFirst}), Value("savings"));

    CScript script;
    script.SetDestination(CVexalonAddress(strFirst).Get());
    Fund({CTxOut(COIN, script)});
    const std::string strSecond = CallRPC("getaccountaddress", {"savings"}).GetStr();
    EXPECT_NE(strSecond, strFirst);
    EXPECT_NE(AccountRecord("savings"), strRecord);
    EXPECT_EQ(CallRPC("getaccountaddress", {"savings"}).GetStr(), strSecond);
    // Both stay the account's.
    EXPECT_EQ(AddressSet(CallRPC("getaddressesbyaccount", {"savings"})),
              (std::set<std::string>{strFirst, strSecond}));

    // The empty account has a receiving address of its own too.
    EXPECT_EQ(CallRPC("getaccount", {CallRPC("getaccountaddress", {""}).GetStr()}), Value(""));
}

TEST_F(RPCWalletLabels, SetAccount)
{
    // The current receiving address of "old" moves to "new": "old" gets a
    // fresh one first.
    const std::string strOld = CallRPC("getaccountaddress", {"old"}).GetStr();
    EXPECT_EQ(CallRPC("setaccount", {strOld, "new"}), Value());
    EXPECT_EQ(CallRPC("getaccount", {strOld}), Value("new"));
    const std::string strOldNow = CallRPC("getaccountaddress", {"old"}).GetStr();
    EXPECT_NE(strOldNow, strOld);
    EXPECT_EQ(CallRPC("getaddressesbyaccount", {"old"}), Value(Array{strOldNow}));

    // Relabelling another address of "old" leaves its receiving address alone.
    const CKey keyOther = NewWalletKey();
    Label(keyOther, "old");
    EXPECT_EQ(CallRPC("setaccount", {Addr(keyOther), "elsewhere"}), Value());
    EXPECT_EQ(CallRPC("getaccountaddress", {"old"}).GetStr(), strOldNow);

    // One parameter: the empty account.
    EXPECT_EQ(CallRPC("setaccount", {Addr(keyA)}), Value());
    EXPECT_EQ(CallRPC("getaccount", {Addr(keyA)}), Value(""));

    // Another party's address enters the address book.
    const std::string strForeign = ForeignAddress();
    EXPECT_EQ(CallRPC("getaccount", {strForeign}), Value(""));
    const size_t nBook = wallet->mapAddressBook.size();
    EXPECT_EQ(CallRPC("setaccount", {strForeign, "them"}), Value());
    EXPECT_EQ(wallet->mapAddressBook.size(), nBook + 1);
    EXPECT_EQ(CallRPC("getaccount", {strForeign}), Value("them"));
    EXPECT_EQ(CallRPC("getaddressesbyaccount", {"them"}), Value(Array{strForeign}));
    // The label reached the file.
    bool fFound = false;
    for (const DbRecord& record : Records())
        if (record.first == SerString("name") + SerString(strForeign))
            fFound = record.second == SerString("them");
    EXPECT_TRUE(fFound);

    // Labels are taken as they are: blanks, quotes and other bytes.
    const std::string strOdd = " a \"b\" \xc3\xa9\xff ";
    EXPECT_EQ(CallRPC("setaccount", {Addr(keyU), strOdd}), Value());
    EXPECT_EQ(CallRPC("getaccount", {Addr(keyU)}), Value(strOdd));
}

// Every address of the account in address-book order; the empty account's
// are the entries labelled "".
TEST_F(RPCWalletLabels, AddressesByAccount)
{
    EXPECT_EQ(CallRPC("getaddressesbyaccount", {"A"}), Value(Array{Addr(keyA)}));
    EXPECT_EQ(CallRPC("getaddressesbyaccount", {"payee"}), Value(Array{Addr(keyP)}));
    EXPECT_EQ(CallRPC("getaddressesbyaccount", {"never used"}), Value(Array()));
    EXPECT_EQ(CallRPC("getaddressesbyaccount", {""}), Value(Array{Addr(keyE)}));

    // More of them, labelled "" by setaccount and as the empty account's
    // receiving address; U and C stay outside the address book.
    std::set<std::string> setExpected = {Addr(keyE)};
    for (int i = 0; i < 6; i++) {
        const CKey key = NewWalletKey();
        EXPECT_EQ(CallRPC("setaccount", {Addr(key), ""}), Value());
        setExpected.insert(Addr(key));
    }
    setExpected.insert(CallRPC("getaccountaddress", {""}).GetStr());
    EXPECT_EQ(AddressSet(CallRPC("getaddressesbyaccount", {""})), setExpected);
    EXPECT_EQ(CallRPC("getaddressesbyaccount", {""}).GetArray().size(), setExpected.size());

    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    EXPECT_EQ(ListingsReference(server, "order getaddressesbyaccount '[\"\"]'"), "ok\n");
}

TEST_F(RPCWalletLabels, AddressGroupings)
{
    // (address, amount, label when in the address book)
    typedef std::tuple<std::string, std::string, std::optional<std::string>> AddressEntry;
    typedef std::set<AddressEntry> Group;
    auto amount = [](int64_t n) { return WriteJSON(ValueFromAmount(n)); };
    const int64_t nChange2 = 2 * COIN - nFeeSendFrom - COIN / 2 - nFeeSelf;
    const std::set<Group> expected = {
        // A's coin went into the transaction in neither chain nor pool; the
        // pooled payment to it is another party's and unconfirmed.
        {{Addr(keyA), amount(0), "A"}},
        // The sendfrom spent B's coin with change to C1, the send to itself
        // spent C1 with change to C2 and paid B.
        {{Addr(keyB), amount(COIN / 2), "B"}, {Addr(destChange1), amount(0), std::nullopt},
         {Addr(destChange2), amount(nChange2), std::nullopt}},
        // The send of change alone.
        {{Addr(keyU), amount(0), std::nullopt}, {Addr(keyC), amount(4 * COIN - FEE_CHANGE_ONLY), std::nullopt}},
        {{Addr(keyE), amount(COIN), ""}},
        // The coin stakes spent their coins and are not mature.
        {{Addr(keyS), amount(0), "S"}},
        {{Addr(keyU2), amount(0), std::nullopt}},
        // No balance entry at all for the orphaned coinbase's address.
        {{Addr(keyM), amount(0), "M"}},
    };

    const Value result = CallRPC("listaddressgroupings");
    std::set<Group> got;
    for (const Value& group : result.GetArray()) {
        Group g;
        for (const Value& entry : group.GetArray()) {
            const Array& values = entry.GetArray();
            ASSERT_TRUE(values.size() == 2 || values.size() == 3) << WriteJSON(entry);
            g.insert({values[0].GetStr(), WriteJSON(values[1]),
                      values.size() == 3 ? std::optional<std::string>(values[2].GetStr()) : std::nullopt});
        }
        got.insert(g);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(result.GetArray().size(), expected.size());

    // Parameters are ignored.
    EXPECT_EQ(CallRPC("listaddressgroupings", {1, "x", Object{}}), result);

    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    EXPECT_EQ(ListingsReference(server, "groupings"), "ok\n");
}
