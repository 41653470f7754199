// The wallet's listings on a history of every kind of transaction: the
// failure table, listtransactions' entries, order, windows (64-bit bounds
// included) and accounts, the long-form members, a coin stake's one entry as
// it matures, listsinceblock's starting blocks and last block (recomputed by
// python3 from the replies of the real server), and gettransaction's members
// with their repeated names as python3 reads them.
#include "rpc/walletlistings.h"

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "rpc/conversions.h"
#include "rpc/jsonwriter.h"
#include "util/format.h"
#include "util/uint256.h"

#include "common/rpc.h"
#include "common/wallethistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

class RPCWalletListings : public WalletHistoryTest
{
};

TEST_F(RPCWalletListings, FailureTable)
{
    const std::string strListUsage = "listtransactions [account] [count=10] [from=0]\n"
                                     "Returns up to [count] most recent transactions skipping the first [from] "
                                     "transactions for account [account].";
    struct Case {
        std::string strMethod;
        Array params;
        RPCError expected;
    };
    const Case cases[] = {
        {"listtransactions", {"*", -1, -1}, {-8, "Negative count"}},  // count is looked at first
        {"listtransactions", {"*", 1, -1}, {-8, "Negative from"}},
        {"listsinceblock", {Tx("receipts").GetHash().GetHex(), 0}, {-8, "Invalid parameter"}},
        {"listsinceblock", {"", -5}, {-8, "Invalid parameter"}},
        {"gettransaction", {uint256(12345).GetHex()}, {-5, "No information available about transaction"}},
        {"listtransactions", {"*", 1, 0, 0}, {-1, strListUsage}},
        {"listtransactions", {"*", "10"}, {-1, "value is type str, expected int"}},
        {"listtransactions", {5}, {-1, "value is type int, expected str"}},
        {"listsinceblock", {5}, {-1, "value is type int, expected str"}},
        {"gettransaction", {}, {-1, "gettransaction <txid>\nGet detailed information about <txid>"}},
        {"gettransaction", {TxId("receipts"), 1},
         {-1, "gettransaction <txid>\nGet detailed information about <txid>"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CallRPCError(c.strMethod, c.params), c.expected) << c.strMethod << " " << WriteJSON(c.params);
    // listsinceblock takes any number of parameters and reads two.
    EXPECT_EQ(CallRPCError("listsinceblock", {TxId("receipts"), 1, "unread", 7}), RPCError{});
}

// The whole history, oldest first: each transaction's receipts before its
// sends and its last output's entry first, a move's debit before its credit,
// nothing for the send of change alone, the second coin stake or the
// orphaned coinbase, and the transaction in neither chain nor pool with its
// sends alone at -1 confirmations.
TEST_F(RPCWalletListings, WholeHistory)
{
    const Value listing = CallRPC("listtransactions", {"*", 1000});
    EXPECT_EQ(EntriesOf(listing), History());
    for (const Value& entry : listing.GetArray()) {
        const HistoryEntry e = EntryOf(entry);
        if (e.strCategory == "move") continue;
        EXPECT_EQ(FindValue(entry.GetObj(), "confirmations").GetInt(), Confirmations(e.strTx)) << e.strTx;
    }
    // Without parameters: the newest 10.
    const std::vector<HistoryEntry> vAll = History();
    EXPECT_EQ(EntriesOf(CallRPC("listtransactions")), std::vector<HistoryEntry>(vAll.end() - 10, vAll.end()));
}

TEST_F(RPCWalletListings, Windows)
{
    const std::vector<HistoryEntry> vAll = History();
    const int nAll = static_cast<int>(vAll.size());
    ASSERT_GT(nAll, 12);
    // The newest nCount after skipping the newest nFrom.
    auto window = [&](int64_t nCount, int64_t nFrom) {
        const int64_t nEnd = std::max<int64_t>(0, nAll - nFrom);
        const int64_t nBegin = std::max<int64_t>(0, nEnd - nCount);
        return std::vector<HistoryEntry>(vAll.begin() + nBegin, vAll.begin() + nEnd);
    };
    struct Case {
        int nCount, nFrom;
    };
    const Case cases[] = {
        {3, 0}, {3, 2}, {1, nAll - 1}, {5, nAll - 2}, {0, 0}, {0, 4}, {4, nAll}, {4, nAll + 100},
        {nAll, 0}, {nAll + 1, 0},
        // Sums beyond the int range.
        {2147483647, 2147483647}, {2147483647, 0}, {2147483647, 1}, {1, 2147483647}, {0, 2147483647},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EntriesOf(CallRPC("listtransactions", {"*", c.nCount, c.nFrom})), window(c.nCount, c.nFrom))
            << c.nCount << " " << c.nFrom;
    EXPECT_EQ(EntriesOf(CallRPC("listtransactions", {"*", 2147483647, 2147483647})).size(), 0u);
    EXPECT_EQ(EntriesOf(CallRPC("listtransactions", {"*", 2147483647, 0})), vAll);
}

// One account: its sends, the receipts of its labels and its moves.
TEST_F(RPCWalletListings, Accounts)
{
    for (const std::string strAccount : {"A", "B", "", "S", "M", "payee", "never used", "*"}) {
        const std::vector<HistoryEntry> vExpected = History(strAccount);
        EXPECT_EQ(EntriesOf(CallRPC("listtransactions", {strAccount, 1000})), vExpected) << strAccount;
        if (strAccount == "M" || strAccount == "payee" || strAccount == "never used") {
            EXPECT_TRUE(vExpected.empty());
        }
    }
}

// The members of each kind of entry, in order.
TEST_F(RPCWalletListings, LongForm)
{
    typedef std::vector<std::string> Names;
    const Names inBlock = {"confirmations", "blockhash", "blockindex", "blocktime", "txid",
                           "time",          "timereceived", "tx-comment"};
    const Value listing = CallRPC("listtransactions", {"*", 1000});
    std::set<std::string> setSeen;
    for (const Value& entry : listing.GetArray()) {
        const HistoryEntry e = EntryOf(entry);
        Names expected;
        if (e.strCategory == "move") {
            expected = {"account", "category", "time", "amount", "otheraccount", "comment"};
        } else {
            expected = {"account", "address", "category", "amount"};
            if (e.strCategory == "send") expected.push_back("fee");
            if (e.strTx == "nowhere" || e.strTx == "pooled") {
                expected.insert(expected.end(), {"confirmations", "txid", "time", "timereceived", "tx-comment"});
            } else {
                expected.push_back("confirmations");
                if (e.strTx == "stake") expected.push_back("generated");
                expected.insert(expected.end(), inBlock.begin() + 1, inBlock.end());
            }
            if (e.strTx == "sendfrom") expected.insert(expected.end(), {"comment", "to"});
        }
        EXPECT_EQ(MemberNames(entry), expected) << WriteJSON(entry);
        setSeen.insert(e.strTx);
    }
    EXPECT_EQ(setSeen, (std::set<std::string>{"", "receipts", "unlabelled", "sendfrom", "self", "stakefund", "stake",
                                              "stakefund2", "pooled", "nowhere"}));

    // The values beside the names: the block of the sendfrom, its notes, a move's own.
    const Object* pSendFrom = nullptr;
    const Object* pMove = nullptr;
    for (const Value& entry : listing.GetArray()) {
        const HistoryEntry e = EntryOf(entry);
        if (e.strTx == "sendfrom") pSendFrom = &entry.GetObj();
        if (e.strCategory == "move" && !pMove) pMove = &entry.GetObj();
    }
    ASSERT_TRUE(pSendFrom && pMove);
    const MadeTx& made = mapMade.at("sendfrom");
    {
        LOCK(cs_main);
        const CBlockIndex* pindex = FindBlockByHeight(made.nHeight);
        EXPECT_EQ(FindValue(*pSendFrom, "blockhash").GetStr(), pindex->GetBlockHash().GetHex());
        EXPECT_EQ(FindValue(*pSendFrom, "blocktime").GetInt64(), pindex->GetBlockTime());
    }
    EXPECT_EQ(FindValue(*pSendFrom, "blockindex").GetInt(), 1);  // after the block's coinbase
    EXPECT_EQ(FindValue(*pSendFrom, "comment").GetStr(), "for the payee");
    EXPECT_EQ(FindValue(*pSendFrom, "to").GetStr(), "P");
    EXPECT_EQ(FindValue(*pSendFrom, "tx-comment").GetStr(), "");
    EXPECT_EQ(FindValue(*pMove, "comment").GetStr(), "rent");
    // Stamped with the adjusted time of its moment, when the sendfrom's block was the tip.
    EXPECT_EQ(FindValue(*pMove, "time"), FindValue(*pSendFrom, "blocktime"));
}

// A coin stake's entry is "immature" until it has matured, then
// "generate"; its amount stays the gain, with no fee and no send.
TEST_F(RPCWalletListings, CoinStakeMatures)
{
    auto stakeEntries = [this] {
        std::vector<HistoryEntry> vRet;
        for (const HistoryEntry& e : EntriesOf(CallRPC("listtransactions", {"S", 100})))
            if (e.strTx == "stake") vRet.push_back(e);
        return vRet;
    };
    const HistoryEntry immature = {"S", Addr(keyS), "immature", 2 * COIN, std::nullopt, "stake", ""};
    EXPECT_EQ(stakeEntries(), std::vector<HistoryEntry>{immature});
    while (Confirmations("stake") < MATURITY + WALLET_MATURITY_MARGIN - 1) AddBlock();
    EXPECT_EQ(stakeEntries(), std::vector<HistoryEntry>{immature});
    AddBlock();
    HistoryEntry mature = immature;
    mature.strCategory = "generate";
    EXPECT_EQ(stakeEntries(), std::vector<HistoryEntry>{mature});
    // The orphaned coinbase stays out of every listing.
    EXPECT_EQ(CallRPC("listtransactions", {"M"}), Value(Array()));
}

TEST_F(RPCWalletListings, SinceBlock)
{
    // Without parameters and for a hash nobody knows: every wallet
    // transaction's entries, in transaction-hash order.
    const Value everything = FindValue(CallRPC("listsinceblock").GetObj(), "transactions");
    std::multiset<std::string> setAll, setExpected;
    for (const HistoryEntry& e : EntriesOf(everything)) setAll.insert(e.strTx);
    for (const HistoryEntry& e : History())
        if (!e.strTx.empty()) setExpected.insert(e.strTx);
    EXPECT_EQ(setAll, setExpected);
    EXPECT_EQ(FindValue(CallRPC("listsinceblock", {uint256(777).GetHex()}).GetObj(), "transactions"), everything);
    std::vector<std::string> vHashes;
    for (const Value& entry : everything.GetArray()) vHashes.push_back(FindValue(entry.GetObj(), "txid").GetStr());
    EXPECT_TRUE(std::is_sorted(vHashes.begin(), vHashes.end(), [](const std::string& a, const std::string& b) {
        uint256 ua, ub;
        ua.SetHex(a);
        ub.SetHex(b);
        return ua < ub;
    }));

    // The block of the sendfrom lists what came later and what is in no
    // block, not itself.
    std::string strSendFromBlock, strTip, strTipParent, strSideBlock;
    {
        LOCK(cs_main);
        strSendFromBlock = FindBlockByHeight(mapMade.at("sendfrom").nHeight)->GetBlockHash().GetHex();
        strTip = hashBestChain.GetHex();
        strTipParent = pindexBest->pprev->GetBlockHash().GetHex();
        strSideBlock = WalletCopy(Tx("orphan").GetHash()).hashBlock.GetHex();
    }
    std::multiset<std::string> setSince;
    for (const HistoryEntry& e :
         EntriesOf(FindValue(CallRPC("listsinceblock", {strSendFromBlock}).GetObj(), "transactions")))
        setSince.insert(e.strTx);
    EXPECT_EQ(setSince.count("sendfrom"), 0u);
    EXPECT_EQ(setSince.count("receipts"), 0u);
    EXPECT_EQ(setSince.count("self"), 2u);
    EXPECT_EQ(setSince.count("pooled"), 1u);
    EXPECT_EQ(setSince.count("nowhere"), 2u);

    // The last block by target.
    int nHeight;
    {
        LOCK(cs_main);
        nHeight = nBestHeight;
    }
    struct Case {
        int nTarget;
        std::string strLastBlock;
    };
    const Case cases[] = {
        {1, strTip},
        {2, strTipParent},
        {nHeight + 1, Params().HashGenesisBlock().GetHex()},
        {nHeight + 2, std::string(64, '0')},
        {1000000, std::string(64, '0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindValue(CallRPC("listsinceblock", {strSendFromBlock, c.nTarget}).GetObj(), "lastblock"),
                  Value(c.strLastBlock))
            << c.nTarget;
    EXPECT_EQ(FindValue(CallRPC("listsinceblock").GetObj(), "lastblock"), Value(strTip));

    // python3 recomputes the listings from the blocks' heights: a
    // main-chain block, the tip, the genesis block, the orphaned block of a
    // side branch and a hash nobody knows.
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    const std::string strGenesis = Params().HashGenesisBlock().GetHex();
    const std::string strUnknown = uint256(777).GetHex();
    EXPECT_EQ(ListingsReference(server, "sinceblock " + strSendFromBlock + " " + strTip + " " + strGenesis + " " +
                                    strSideBlock + " " + strUnknown),
              strSendFromBlock + ": ok\n" + strTip + ": ok\n" + strGenesis + ": ok\n" + strSideBlock + ": ok\n" +
                  strUnknown + ": ok\n");
}

TEST_F(RPCWalletListings, GetTransaction)
{
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    const std::string strTxFields = "txid=\"%s\"\nversion=1\ntime=%u\nlocktime=0\nvin=[...]\nvout=[...]\n"
                                    "tx-comment=\"\"\n";

    // Received only: no fee; the repeated names in their order.
    {
        const CTransaction& tx = Tx("receipts");
        const CWalletTx wtx = WalletCopy(tx.GetHash());
        std::string strBlock;
        int64_t nBlockTime;
        {
            LOCK(cs_main);
            const CBlockIndex* pindex = mapBlockIndex.at(wtx.hashBlock);
            strBlock = pindex->GetBlockHash().GetHex();
            nBlockTime = pindex->GetBlockTime();
        }
        EXPECT_EQ(ListingsReference(server, "pairs " + tx.GetHash().GetHex()),
                  strprintf(strTxFields, tx.GetHash().GetHex(), tx.nTime) + "amount=8.0\n" +
                      strprintf("confirmations=%d\nblockhash=\"%s\"\nblockindex=1\nblocktime=%d\n",
                                Confirmations("receipts"), strBlock, nBlockTime) +
                      strprintf("txid=\"%s\"\ntime=%d\ntimereceived=%u\ntx-comment=\"\"\ndetails=[...]\n",
                                tx.GetHash().GetHex(), wtx.GetTxTime(), wtx.nTimeReceived));
        // The details in the short form, in the order the outputs come.
        const Value details = FindValue(CallRPC("gettransaction", {tx.GetHash().GetHex()}).GetObj(), "details");
        EXPECT_EQ(WriteJSON(details), "[{\"account\":\"A\",\"address\":\"" + Addr(keyA) +
                                          "\",\"category\":\"receive\",\"amount\":5.00000000},"
                                          "{\"account\":\"B\",\"address\":\"" + Addr(keyB) +
                                          "\",\"category\":\"receive\",\"amount\":3.00000000}]");
    }

    // The coin stake: a positive fee (its gain), "generated", amount the
    // credit (nothing while immature) less the inputs less that fee.
    {
        const Object reply = CallRPC("gettransaction", {TxId("stake")}).GetObj();
        EXPECT_EQ(FindValue(reply, "fee"), ValueFromAmount(2 * COIN));
        EXPECT_EQ(FindValue(reply, "amount"), ValueFromAmount(-12 * COIN));
        EXPECT_EQ(FindValue(reply, "generated"), Value(true));
        EXPECT_EQ(WriteJSON(FindValue(reply, "details")),
                  "[{\"account\":\"S\",\"address\":\"" + Addr(keyS) +
                      "\",\"category\":\"immature\",\"amount\":2.00000000}]");
    }

    // The sendfrom: a fee, the amount paid out, its notes after the comment.
    {
        const Object reply = CallRPC("gettransaction", {TxId("sendfrom")}).GetObj();
        EXPECT_EQ(FindValue(reply, "fee"), ValueFromAmount(-nFeeSendFrom));
        EXPECT_EQ(FindValue(reply, "amount"), ValueFromAmount(-COIN));
        const std::vector<std::string> vNames = MemberNames(reply);
        EXPECT_EQ(std::vector<std::string>(vNames.end() - 3, vNames.end()),
                  (std::vector<std::string>{"comment", "to", "details"}));
    }

    // The orphaned coinbase: -1, generated, nothing credited, no details.
    {
        const Object reply = CallRPC("gettransaction", {TxId("orphan")}).GetObj();
        EXPECT_EQ(FindValue(reply, "confirmations"), Value(-1));
        EXPECT_EQ(FindValue(reply, "generated"), Value(true));
        EXPECT_EQ(FindValue(reply, "amount"), ValueFromAmount(0));
        EXPECT_TRUE(FindValue(reply, "blockhash").IsNull());
        EXPECT_EQ(FindValue(reply, "details"), Value(Array()));
    }

    // Outside the wallet: from the pool, "confirmations" 0 and no block;
    // from the chain, its block and depth.
    const CTransaction txOutside =
        Spend(Tx("pooled"), 1, {CTxOut(COIN, ChainFixture::PayToKey(chain.NewKey()))});
    ASSERT_TRUE(Pool(txOutside));
    ASSERT_FALSE(IsStored(txOutside.GetHash()));
    EXPECT_EQ(ListingsReference(server, "pairs " + txOutside.GetHash().GetHex()),
              strprintf(strTxFields, txOutside.GetHash().GetHex(), txOutside.nTime) + "confirmations=0\n");
    const Object reply = CallRPC("gettransaction", {TxId("foreign")}).GetObj();
    std::vector<std::string> vNames = MemberNames(reply);
    EXPECT_EQ(std::vector<std::string>(vNames.end() - 2, vNames.end()),
              (std::vector<std::string>{"blockhash", "confirmations"}));
    EXPECT_EQ(FindValue(reply, "confirmations"), Value(Confirmations("foreign")));
}
