// The history the listing and account commands are tested on: the node's
// wallet on a real chain with receipts on labelled addresses and on one
// outside the address book, a send with change, a send to itself, a send of
// change alone, two coin stakes, a coinbase orphaned by a reorganisation, a
// payment in the memory pool, one in neither chain nor pool, and moves
// between accounts; and the fixture's own record of what it made, from which
// the tests take what the commands must answer.
#ifndef ZELVO_TESTS_COMMON_WALLETHISTORY_H
#define ZELVO_TESTS_COMMON_WALLETHISTORY_H

#include "chain/base58.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "rpc/conversions.h"
#include "rpc/jsonvalue.h"
#include "script/key.h"
#include "script/standard.h"
#include "util/args.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/process.h"
#include "common/rpc.h"
#include "common/rpcserver.h"
#include "common/rpcwallet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// One entry of a listing as the fixture expects it.
struct HistoryEntry {
    std::string strAccount;
    std::string strAddress;      // "" for an entry without one (moves)
    std::string strCategory;     // "receive", "send", "immature", "generate", "move"
    int64_t nAmount = 0;
    std::optional<int64_t> nFee; // sends only, as written (minus the fee)
    std::string strTx;           // the name of the transaction it belongs to; "" for moves
    std::string strOtherAccount; // moves only

    bool operator==(const HistoryEntry&) const = default;
    friend void PrintTo(const HistoryEntry& e, std::ostream* os)
    {
        *os << "{" << e.strTx << " " << e.strCategory << " \"" << e.strAccount << "\" " << e.strAddress << " "
            << e.nAmount;
        if (e.nFee) *os << " fee " << *e.nFee;
        if (!e.strOtherAccount.empty()) *os << " other \"" << e.strOtherAccount << "\"";
        *os << "}";
    }
};

// An amount written as a real of coins, back in base units.
inline int64_t UnitsOf(const Value& value) { return std::llround(value.GetReal() * COIN); }

// What the reference client tests/rpc/walletlistings_reference.py prints for
// its arguments, run against the server (its standard error included).
inline std::string ListingsReference(const TestRPCServer& server, const std::string& strArgs)
{
    std::string strOut;
    EXPECT_TRUE(RunAndRead("ZELVO_RPC_URL=" + server.Url() + " ZELVO_RPC_USERPASS=" + server.UserColonPassword() +
                               " python3 " + TestsSourceDir() + "/rpc/walletlistings_reference.py " + strArgs +
                               " 2>&1",
                           strOut))
        << strOut;
    return strOut;
}

// The option pair that opens the account commands.
struct AccountsEnabled {
    ScopedArg enable{"-enableaccounts", "1"};
    ScopedArg staking{"-staking", "0"};
};

class WalletHistoryTest : public RPCWalletTest
{
protected:
    // Blocks until a coinbase or coin stake matures here: 2 + the wallet's margin of 10.
    static constexpr int MATURITY = 2;
    static constexpr int64_t FEE_CHANGE_ONLY = COIN / 100;
    static constexpr int64_t FEE_NOWHERE = COIN / 10;

    // The wallet's keys: labelled "A", "B", "S" (staking), "M" (mining) and
    // "" (E); U, U2 and C are outside the address book. P is another
    // party's, labelled "payee"; Q another party's without label.
    CKey keyA, keyB, keyS, keyM, keyE, keyU, keyU2, keyC, keyP, keyQ;

    // A made transaction and where it is: its block's height, 0 in the
    // memory pool, -1 in neither.
    struct MadeTx {
        CTransaction tx;
        int nHeight = -1;
    };
    // By name: "receipts", "unlabelled", "sendfrom", "self", "changeonly",
    // "stakefund", "stake", "stakefund2", "stake2", "orphan", "foreign",
    // "pooled", "nowhere".
    std::map<std::string, MadeTx> mapMade;
    // Every entry listtransactions "*" must give, oldest first.
    std::vector<HistoryEntry> vHistory;
    // The change of the sendfrom and of the send to itself.
    CTxDestination destChange1, destChange2;
    int64_t nFeeSendFrom = 0, nFeeSelf = 0;

    void SetUp() override
    {
        RPCWalletTest::SetUp();
        nCoinbaseMaturity = MATURITY;
        BuildHistory();
    }

    void TearDown() override
    {
        nCoinbaseMaturity = nMaturitySaved;
        RPCWalletTest::TearDown();
    }

    static std::string Addr(const CKey& key) { return AddressOf(key); }
    static std::string Addr(const CTxDestination& dest) { return CVexalonAddress(dest).ToString(); }
    static CTxOut Out(int64_t nValue, const CKey& key) { return CTxOut(nValue, PayToKeyHash(key)); }
    // The empty first output of a coin stake.
    static CTxOut Marker()
    {
        CTxOut txout;
        txout.SetEmpty();
        return txout;
    }

    void Label(const CKey& key, const std::string& strLabel)
    {
        ASSERT_TRUE(wallet->SetAddressBookName(key.GetPubKey().GetID(), strLabel));
    }

    const CTransaction& Tx(const std::string& strName) { return mapMade.at(strName).tx; }
    std::string TxId(const std::string& strName) { return Tx(strName).GetHash().GetHex(); }

    // The confirmations a made transaction has now.
    int Confirmations(const std::string& strName)
    {
        const int nHeight = mapMade.at(strName).nHeight;
        LOCK(cs_main);
        return nHeight > 0 ? nBestHeight - nHeight + 1 : nHeight;
    }

    // The recorded entries of one account ("*": all), oldest first.
    std::vector<HistoryEntry> History(const std::string& strAccount = "*") const
    {
        std::vector<HistoryEntry> vRet;
        for (const HistoryEntry& e : vHistory)
            if (strAccount == "*" || e.strAccount == strAccount) vRet.push_back(e);
        return vRet;
    }

    // A listing entry read back: its members, and the made transaction its
    // "txid" names ("" without one).
    HistoryEntry EntryOf(const Value& value) const
    {
        const Object& entry = value.GetObj();
        HistoryEntry e;
        e.strAccount = FindValue(entry, "account").GetStr();
        if (const Value& address = FindValue(entry, "address"); !address.IsNull()) e.strAddress = address.GetStr();
        e.strCategory = FindValue(entry, "category").GetStr();
        e.nAmount = UnitsOf(FindValue(entry, "amount"));
        if (const Value& fee = FindValue(entry, "fee"); !fee.IsNull()) e.nFee = UnitsOf(fee);
        if (const Value& txid = FindValue(entry, "txid"); !txid.IsNull()) {
            e.strTx = "?";
            for (const auto& [strName, made] : mapMade)
                if (made.tx.GetHash().GetHex() == txid.GetStr()) e.strTx = strName;
        }
        if (const Value& other = FindValue(entry, "otheraccount"); !other.IsNull()) e.strOtherAccount = other.GetStr();
        return e;
    }
    std::vector<HistoryEntry> EntriesOf(const Value& listing) const
    {
        std::vector<HistoryEntry> vRet;
        for (const Value& entry : listing.GetArray()) vRet.push_back(EntryOf(entry));
        return vRet;
    }

    // The wallet's copy of a transaction it made or received.
    CWalletTx WalletCopy(const uint256& hash)
    {
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.at(hash);
    }

private:
    int nMaturitySaved = nCoinbaseMaturity;

    static HistoryEntry Receipt(const std::string& strTx, const std::string& strAccount, const CKey& key,
                                int64_t nAmount, const std::string& strCategory = "receive")
    {
        return {strAccount, Addr(key), strCategory, nAmount, std::nullopt, strTx, ""};
    }
    static HistoryEntry Send(const std::string& strTx, const std::string& strAccount, const std::string& strAddress,
                             int64_t nAmount, int64_t nFee)
    {
        return {strAccount, strAddress, "send", -nAmount, -nFee, strTx, ""};
    }
    // A move's two entries, debit first, and the command that makes them.
    void Move(const std::string& strFrom, const std::string& strTo, int64_t nAmount, const std::string& strComment)
    {
        AccountsEnabled enabled;
        ASSERT_EQ(CallRPC("move", {strFrom, strTo, ValueFromAmount(nAmount), 1, strComment}), Value(true));
        vHistory.push_back({strFrom, "", "move", -nAmount, std::nullopt, "", strTo});
        vHistory.push_back({strTo, "", "move", nAmount, std::nullopt, "", strFrom});
    }

    void Made(const std::string& strName, const CTransaction& tx, int nHeight) { mapMade[strName] = {tx, nHeight}; }
    int Height()
    {
        LOCK(cs_main);
        return nBestHeight;
    }
    // The wallet's payment with this id, mined in the next block.
    CTransaction MinePayment(const Value& txid)
    {
        uint256 hash;
        hash.SetHex(txid.GetStr());
        const CTransaction tx = WalletCopy(hash);
        AddBlock({tx});
        return tx;
    }
    // The one output of tx that does not pay dest.
    static CTxDestination OtherOutput(const CTransaction& tx, const CTxDestination& dest)
    {
        CTxDestination destRet;
        for (const CTxOut& txout : tx.vout) {
            CTxDestination d;
            if (ExtractDestination(txout.scriptPubKey, d) && d != dest) destRet = d;
        }
        return destRet;
    }

    void BuildHistory()
    {
        for (CKey* pkey : {&keyA, &keyB, &keyS, &keyM, &keyE, &keyU, &keyU2, &keyC}) *pkey = NewWalletKey();
        keyP = chain.NewKey();
        keyQ = chain.NewKey();
        Label(keyA, "A");
        Label(keyB, "B");
        Label(keyS, "S");
        Label(keyM, "M");
        Label(keyE, "");
        Label(keyP, "payee");

        // Two labelled receipts in one transaction: listed last output first.
        const CTransaction txReceipts = Fund({Out(5 * COIN, keyA), Out(3 * COIN, keyB)});
        Made("receipts", txReceipts, Height());
        vHistory.push_back(Receipt("receipts", "B", keyB, 3 * COIN));
        vHistory.push_back(Receipt("receipts", "A", keyA, 5 * COIN));

        // One outside the address book and one labelled "".
        const CTransaction txUnlabelled = Fund({Out(4 * COIN, keyU), Out(COIN, keyE)});
        Made("unlabelled", txUnlabelled, Height());
        vHistory.push_back(Receipt("unlabelled", "", keyE, COIN));
        vHistory.push_back(Receipt("unlabelled", "", keyU, 4 * COIN));

        // A send from account A with change: the smallest coin that covers
        // it is B's 3.
        const CTransaction txSendFrom =
            MinePayment(CallRPC("sendfrom", {"A", Addr(keyP), 1, 1, "for the payee", "P"}));
        Made("sendfrom", txSendFrom, Height());
        ASSERT_EQ(txSendFrom.vin.size(), 1u);
        ASSERT_EQ(txSendFrom.vin[0].prevout, COutPoint(txReceipts.GetHash(), 1));
        nFeeSendFrom = 3 * COIN - txSendFrom.GetValueOut();
        destChange1 = OtherOutput(txSendFrom, keyP.GetPubKey().GetID());
        vHistory.push_back(Send("sendfrom", "A", Addr(keyP), COIN, nFeeSendFrom));

        Move("A", "B", COIN, "rent");

        // A send to a labelled address of its own: the change of the
        // sendfrom covers it; receipt and send, receipt first.
        const CTransaction txSelf = MinePayment(CallRPC("sendtoaddress", {Addr(keyB), 0.5}));
        Made("self", txSelf, Height());
        ASSERT_EQ(txSelf.vin.size(), 1u);
        ASSERT_EQ(txSelf.vin[0].prevout.hash, txSendFrom.GetHash());
        nFeeSelf = (2 * COIN - nFeeSendFrom) - txSelf.GetValueOut();
        destChange2 = OtherOutput(txSelf, keyB.GetPubKey().GetID());
        vHistory.push_back(Receipt("self", "B", keyB, COIN / 2));
        vHistory.push_back(Send("self", "", Addr(keyB), COIN / 2, nFeeSelf));

        // A send whose only output is change: no entry at all.
        const CTransaction txChangeOnly = Spend(txUnlabelled, 0, {Out(4 * COIN - FEE_CHANGE_ONLY, keyC)});
        AddBlock({txChangeOnly});
        Made("changeonly", txChangeOnly, Height());

        // A coin stake paying its labelled address: one entry, the gain.
        const CTransaction txStakeFund = Fund({Out(10 * COIN, keyS)});
        Made("stakefund", txStakeFund, Height());
        vHistory.push_back(Receipt("stakefund", "S", keyS, 10 * COIN));
        const CTransaction txStake =
            Spend(txStakeFund, 0, {Marker(), Out(6 * COIN, keyS), Out(6 * COIN, keyS)});
        ASSERT_TRUE(txStake.IsCoinStake());
        AddBlock({txStake});
        Made("stake", txStake, Height());
        vHistory.push_back(Receipt("stake", "S", keyS, 2 * COIN, "immature"));

        // A coin stake paying an own address outside the address book: none.
        const CTransaction txStakeFund2 = Fund({Out(10 * COIN, keyU2)});
        Made("stakefund2", txStakeFund2, Height());
        vHistory.push_back(Receipt("stakefund2", "", keyU2, 10 * COIN));
        const CTransaction txStake2 = Spend(txStakeFund2, 0, {Marker(), Out(11 * COIN / 2, keyU2),
                                                               Out(11 * COIN / 2, keyU2)});
        ASSERT_TRUE(txStake2.IsCoinStake());
        AddBlock({txStake2});
        Made("stake2", txStake2, Height());

        // A coinbase to M whose block another one replaces: in neither
        // chain nor pool, so no entry.
        const CBlock blockMined =
            chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING, PayToKeyHash(keyM), 7 * COIN);
        ConnectAndSync(blockMined);
        ForkAround(chain.Tip());
        Made("orphan", blockMined.vtx[0], -1);

        // Another party's payment to A, still in the memory pool.
        const CTransaction txForeign = Fund({CTxOut(3 * COIN, ChainFixture::PayToKey(keyQ))});
        Made("foreign", txForeign, Height());
        const CTransaction txPooled =
            Spend(txForeign, 0, {Out(3 * COIN / 2, keyA), CTxOut(COIN * 14 / 10, ChainFixture::PayToKey(keyQ))});
        ASSERT_TRUE(Pool(txPooled));
        Made("pooled", txPooled, 0);
        vHistory.push_back(Receipt("pooled", "A", keyA, 3 * COIN / 2));

        // A send of A's coin to Q and to B that no pool or block holds: its
        // sends, last output first; its receipt is not listed.
        const CTransaction txNowhere =
            Spend(txReceipts, 0, {Out(2 * COIN, keyQ), Out(5 * COIN - 2 * COIN - FEE_NOWHERE, keyB)});
        {
            LOCK2(cs_main, wallet->cs_wallet);
            ASSERT_TRUE(wallet->AddToWallet(CWalletTx(wallet.get(), txNowhere)));
        }
        Made("nowhere", txNowhere, -1);
        vHistory.push_back(Send("nowhere", "", Addr(keyB), 5 * COIN - 2 * COIN - FEE_NOWHERE, FEE_NOWHERE));
        vHistory.push_back(Send("nowhere", "", Addr(keyQ), 2 * COIN, FEE_NOWHERE));

        Move("B", "", COIN / 4, "back");
    }
};

#endif // ZELVO_TESTS_COMMON_WALLETHISTORY_H
