// listunspent, createrawtransaction and sendrawtransaction through
// tableRPC.execute on a wallet on a real chain: the failure table, created
// transactions read back by python3 from their bytes, the memory pool and the
// relay store after a send, and the wallet's outputs by depth, kind and
// address.
#include "rpc/rawsend.h"

#include "chain/base58.h"
#include "chain/txmempool.h"
#include "net/relay.h"
#include "rpc/conversions.h"
#include "rpc/rawtransaction.h"
#include "script/script.h"
#include "script/sign.h"
#include "util/strencodings.h"
#include "util/timedata.h"

#include "common/rawtxref.h"
#include "common/rpc.h"
#include "common/rpcwallet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Drives the raw transaction calls from coin to relay: a funding transaction pays the wallet,
// WalletSpend turns one of its outputs into a signed spend, and the hex of that spend goes through
// the RPC call. The effects are then looked up in the shared state, the global mempool and
// mapRelay, and in the wallet's list of outputs. Funding has to come first, because signing needs
// the previous transaction. Where bytes or ids matter, a reference decoder outside the node's own
// code reads them, so that an error made alike in writing and reading would still show.
class RPCRawSend : public RPCWalletTest
{
protected:
    // A transaction spending output nOut of txPrev (the wallet's) to vout,
    // signed by the wallet.
    CTransaction WalletSpend(const CTransaction& txPrev, unsigned int nOut, const std::vector<CTxOut>& vout)
    {
        CTransaction tx;
        // The time comes from the chain's tip, not from the clock, so the spend is dated by the
        // chain it belongs to.
        tx.nTime = chain.Tip()->nTime;
        tx.vin.push_back(CTxIn(COutPoint(txPrev.GetHash(), nOut)));
        tx.vout = vout;
        // Signing comes last because HASHTYPE_ALL covers the inputs and outputs: a later change to
        // either would make the signature invalid. EXPECT is used since ASSERT cannot stand in a
        // function that returns a value; after a failure the caller still gets the transaction.
        EXPECT_TRUE(SignSignature(*wallet, txPrev, tx, 0, HASHTYPE_ALL));
        return tx;
    }

    static bool Relayed(const uint256& hash)
    {
        // mapRelay is guarded by cs_mapRelay, so the lock is held for the lookup and released on
        // return.
        LOCK(cs_mapRelay);
        return mapRelay.count(CInv(MSG_TX, hash)) != 0;
    }
};

TEST_F(RPCRawSend, FailureTable)
{
    const CTransaction txFund = FundWallet(1, 10 * COIN);
    // Spends 9 of the 10 coins and leaves 1 as the fee.
    const CTransaction txInBlock = WalletSpend(txFund, 0, {CTxOut(9 * COIN, PayToKeyHash(NewWalletKey()))});
    // Once in a block, the same transaction must be refused by sendrawtransaction with the hash of
    // this block, which is why the block is kept.
    const CBlock block = AddBlock({txInBlock});
    CTransaction txOrphan = txInBlock;
    // Points the copy at a previous transaction that does not exist. This also changes its hash,
    // so it is not mistaken for the one in the block.
    txOrphan.vin[0].prevout.hash = uint256(1);

    const std::string strAddress = ForeignAddress();
    // A well-formed input, for the rows whose fault lies in the outputs. The txid need not exist,
    // as createrawtransaction does not look it up.
    const Object oneInput{Pair("txid", std::string(64, 'a')), Pair("vout", 0)};
    struct Row {
        std::string strMethod;
        Array params;
        RPCError error;
    };
    const std::string strCreateUsage = "createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}";
    // The rows run from a wrong number of parameters over wrong types to bad contents. Some also
    // fix the order of the checks: an empty txid without a vout is reported as a bad txid, not as
    // a missing vout. "abc" fails for its odd number of digits, while "abcd" passes as a txid and
    // leads on to the vout checks. Twenty hex digits are 10 bytes, a transaction cut short.
    const std::vector<Row> vRows = {
        {"createrawtransaction", {Array()}, {-1, strCreateUsage}},
        {"sendrawtransaction", {}, {-1, "sendrawtransaction <hex string>"}},
        {"listunspent", {1, 2, Array(), 4}, {-1, "listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]"}},
        {"createrawtransaction", {"x", Object()}, {-3, "Expected type array, got str"}},
        {"createrawtransaction", {Array(), Array()}, {-3, "Expected type obj, got array"}},
        {"listunspent", {"x"}, {-3, "Expected type int, got str"}},
        {"listunspent", {1, 2, "x"}, {-3, "Expected type array, got str"}},
        {"sendrawtransaction", {5}, {-3, "Expected type str, got int"}},
        {"createrawtransaction", {Array{1}, Object()}, {-1, "value is type int, expected obj"}},
        {"listunspent", {1, 9999999, Array{1}}, {-1, "value is type int, expected str"}},
        {"createrawtransaction", {Array{Object{Pair("vout", 0)}}, Object()}, {-8, "Invalid parameter, missing txid key"}},
        {"createrawtransaction", {Array{Object{Pair("txid", 5), Pair("vout", 0)}}, Object()},
         {-8, "Invalid parameter, missing txid key"}},
        {"createrawtransaction", {Array{Object{Pair("txid", "abc"), Pair("vout", 0)}}, Object()},
         {-8, "Invalid parameter, expected hex txid"}},
        {"createrawtransaction", {Array{Object{Pair("txid", "zz"), Pair("vout", 0)}}, Object()},
         {-8, "Invalid parameter, expected hex txid"}},
        {"createrawtransaction", {Array{Object{Pair("txid", "")}}, Object()}, {-8, "Invalid parameter, expected hex txid"}},
        {"createrawtransaction", {Array{Object{Pair("txid", "abcd")}}, Object()}, {-8, "Invalid parameter, missing vout key"}},
        {"createrawtransaction", {Array{Object{Pair("txid", "abcd"), Pair("vout", "0")}}, Object()},
         {-8, "Invalid parameter, missing vout key"}},
        {"createrawtransaction", {Array{Object{Pair("txid", "abcd"), Pair("vout", -1)}}, Object()},
         {-8, "Invalid parameter, vout must be positive"}},
        {"createrawtransaction", {Array{oneInput}, Object{Pair("x0", 1)}}, {-5, "Invalid Zelvo address: x0"}},
        {"listunspent", {1, 9999999, Array{"x0"}}, {-5, "Invalid Zelvo address: x0"}},
        {"createrawtransaction", {Array{oneInput}, Object{Pair(strAddress, 1), Pair(strAddress, 2)}},
         {-8, "Invalid parameter, duplicated address: " + strAddress}},
        {"listunspent", {1, 9999999, Array{strAddress, strAddress}},
         {-8, "Invalid parameter, duplicated address: " + strAddress}},
        {"createrawtransaction", {Array{oneInput}, Object{Pair(strAddress, 0)}}, {-3, "Invalid amount"}},
        {"createrawtransaction", {Array{oneInput}, Object{Pair(strAddress, -1)}}, {-3, "Invalid amount"}},
        {"createrawtransaction", {Array{oneInput}, Object{Pair(strAddress, 1e9)}}, {-3, "Invalid amount"}},
        {"sendrawtransaction", {"zz"}, {-22, "TX decode failed"}},
        {"sendrawtransaction", {EncodeHexTx(txInBlock).substr(0, 20)}, {-22, "TX decode failed"}},
        {"sendrawtransaction", {EncodeHexTx(txInBlock)}, {-5, "transaction already in block " + block.GetHash().GetHex()}},
        {"sendrawtransaction", {EncodeHexTx(txOrphan)}, {-22, "TX rejected"}},
    };
    for (const Row& row : vRows) {
        // The code is compared in full, the message up to its first newline, since every expected
        // message in the table is a single line.
        RPCError error = CallRPCError(row.strMethod, row.params);
        // Usage texts are compared by their first line.
        if (row.error.strMessage.find('\n') == std::string::npos)
            error.strMessage = error.strMessage.substr(0, error.strMessage.find('\n'));
        EXPECT_EQ(error, row.error) << row.strMethod << " " << WriteJSON(row.params);
    }
    // The refused transaction stayed out of the pool, and out of the orphans too.
    EXPECT_FALSE(mempool.exists(txOrphan.GetHash()));
}

TEST_F(RPCRawSend, CreateEmpty)
{
    // The transaction gets its time during the call, so the clock is read before and after and the
    // time must lie between the two; an exact comparison would fail whenever a second passes.
    const int64_t nBefore = GetAdjustedTime();
    const std::string strHex = CallRPC("createrawtransaction", {Array(), Object()}).GetStr();
    const int64_t nAfter = GetAdjustedTime();
    // Empty arrays of inputs and outputs are accepted and give a transaction that can still be
    // decoded.
    const Object tx = DecodeByReference(strHex);
    EXPECT_EQ(FindValue(tx, "version"), Value(1));
    const int64_t nTime = FindValue(tx, "time").GetInt64();
    EXPECT_GE(nTime, nBefore);
    EXPECT_LE(nTime, nAfter);
    EXPECT_EQ(FindValue(tx, "vin"), Value(Array()));
    EXPECT_EQ(FindValue(tx, "vout"), Value(Array()));
    EXPECT_EQ(FindValue(tx, "locktime"), Value(0));
    EXPECT_EQ(FindValue(tx, "comment"), Value(""));
}

// Inputs in array order (a short txid fills the low bytes), outputs in the
// order the members were written, with the scripts python3 builds from the
// decoded addresses.
TEST_F(RPCRawSend, CreateInputsAndOutputs)
{
    const std::string strFullTxid = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    const std::string strKeyAddress = ForeignAddress();
    const std::string strScriptAddress = CVexalonAddress(CScriptID(CScript() << OP_1)).ToString();
    const std::string strOtherAddress = ForeignAddress();
    // "abcd" is a short txid, and the unknown member "extra" must be passed over without an error.
    const Array inputs{Object{Pair("txid", "abcd"), Pair("vout", 0)},
                       Object{Pair("txid", strFullTxid), Pair("vout", 7), Pair("extra", "ignored")}};
    // Key and script addresses are mixed and each amount is different, so a swapped or sorted
    // output would show.
    const Object outputs{Pair(strOtherAddress, 0.000001), Pair(strScriptAddress, 0.25), Pair(strKeyAddress, 1.5)};
    const std::string strHex = CallRPC("createrawtransaction", {inputs, outputs}).GetStr();

    // All four questions go in one request; the answers come back in the same order, the
    // transaction first and then the three scripts.
    const std::vector<Value> vAnswers = AskRawTxReference(
        {"tx " + strHex, "script " + strOtherAddress, "script " + strScriptAddress, "script " + strKeyAddress});
    const Object& tx = vAnswers[0].GetObj();
    // Each input is txid, output number, script and sequence. "abcd" is padded with 60 zeros to 64
    // digits, the script is empty because nothing is signed yet, and 4294967295 is the highest
    // 32-bit sequence.
    EXPECT_EQ(WriteJSON(FindValue(tx, "vin")),
              WriteJSON(Array{Array{std::string(60, '0') + "abcd", 0, "", int64_t{4294967295}},
                              Array{strFullTxid, 7, "", int64_t{4294967295}}}));
    // Amounts are in the smallest unit, a millionth of a coin: 0.000001 becomes 1, 0.25 becomes
    // 250000 and 1.5 becomes 1500000.
    EXPECT_EQ(WriteJSON(FindValue(tx, "vout")),
              WriteJSON(Array{Array{1, vAnswers[1]}, Array{250000, vAnswers[2]}, Array{1500000, vAnswers[3]}}));
    EXPECT_EQ(FindValue(tx, "locktime"), Value(0));
    EXPECT_EQ(FindValue(tx, "comment"), Value(""));
}

TEST_F(RPCRawSend, Send)
{
    const CTransaction txFund = FundWallet(1, 10 * COIN);
    const CTransaction tx = WalletSpend(txFund, 0, {CTxOut(9 * COIN, PayToKeyHash(NewWalletKey()))});
    const std::string strHex = EncodeHexTx(tx);
    const std::string strId = FindValue(DecodeByReference(strHex), "txid").GetStr();
    // The node's own hash must agree with the reference before the id is used to judge the
    // replies.
    EXPECT_EQ(strId, tx.GetHash().GetHex());

    EXPECT_EQ(CallRPC("sendrawtransaction", {strHex}), Value(strId));
    EXPECT_TRUE(mempool.exists(tx.GetHash()));
    EXPECT_TRUE(Relayed(tx.GetHash()));
    EXPECT_TRUE(IsStored(tx.GetHash()));

    // Sent again while pooled: the same id, offered to the peers again.
    {
        // The first send left its entry here. Removing it means that only the second call can make
        // the later check pass. The block ends the lock before that call is made.
        LOCK(cs_mapRelay);
        mapRelay.erase(CInv(MSG_TX, tx.GetHash()));
    }
    EXPECT_EQ(CallRPC("sendrawtransaction", {strHex}), Value(strId));
    EXPECT_TRUE(Relayed(tx.GetHash()));
    // The repeated send must not add a second entry to the pool.
    EXPECT_EQ(mempool.size(), 1u);
}

TEST_F(RPCRawSend, ListUnspent)
{
    // The first three keys differ only in the address book: one has an empty name, one a name and
    // one no entry.
    const CKey keyEmptyLabel = NewWalletKey(), keyLabelled = NewWalletKey(), keyPlain = NewWalletKey();
    const CKey keyInScript = NewWalletKey(), keyMultisig = NewWalletKey();
    // An empty name is still an entry, so this output is listed with an account of "", unlike the
    // one for keyPlain, which has no account member.
    wallet->SetAddressBookName(keyEmptyLabel.GetPubKey().GetID(), "");
    wallet->SetAddressBookName(keyLabelled.GetPubKey().GetID(), "savings");
    const CScript redeemScript = CScript() << OP_1 << keyInScript.GetPubKey() << OP_1 << OP_CHECKMULTISIG;
    // The wallet has to hold the redeem script: the output shows only its hash, and the list must
    // give the script itself.
    ASSERT_TRUE(wallet->AddCScript(redeemScript));
    CScript scriptP2SH;
    scriptP2SH.SetDestination(CScriptID(redeemScript));
    const CScript scriptMultisig = CScript() << OP_1 << keyMultisig.GetPubKey() << OP_1 << OP_CHECKMULTISIG;
    // A data output cannot be spent, so it must be missing from the list.
    const CScript scriptData = CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3};

    // Output i pays i + 1 coins, so the loop below can derive each amount from the index.
    const CTransaction txFund = Fund({CTxOut(1 * COIN, PayToKeyHash(keyEmptyLabel)),
                                      CTxOut(2 * COIN, PayToKeyHash(keyLabelled)),
                                      CTxOut(3 * COIN, PayToKeyHash(keyPlain)), CTxOut(4 * COIN, scriptP2SH),
                                      CTxOut(5 * COIN, scriptMultisig), CTxOut(6 * COIN, scriptData)});
    const std::string strTxid = txFund.GetHash().GetHex();

    const Array list = CallRPC("listunspent").GetArray();
    // Five of the six outputs, all but the data one. ASSERT, because the code below indexes the
    // list up to 4.
    ASSERT_EQ(list.size(), 5u) << WriteJSON(list);
    // Member names in the order they are written, one row per output. The last row, the bare
    // multisig, has neither address nor account.
    const std::vector<std::vector<std::string>> vNames = {
        {"txid", "vout", "address", "account", "scriptPubKey", "amount", "confirmations"},
        {"txid", "vout", "address", "account", "scriptPubKey", "amount", "confirmations"},
        {"txid", "vout", "address", "scriptPubKey", "amount", "confirmations"},
        {"txid", "vout", "address", "scriptPubKey", "redeemScript", "amount", "confirmations"},
        {"txid", "vout", "scriptPubKey", "amount", "confirmations"},
    };
    for (int i = 0; i < 5; i++) {
        const Object& entry = list[i].GetObj();
        EXPECT_EQ(MemberNames(entry), vNames[i]) << i;
        EXPECT_EQ(FindValue(entry, "txid"), Value(strTxid));
        // The entries come in the order of the outputs, so the position in the list is also the
        // output number.
        EXPECT_EQ(FindValue(entry, "vout"), Value(i));
        EXPECT_EQ(FindValue(entry, "scriptPubKey"), Value(HexStr(txFund.vout[i].scriptPubKey)));
        EXPECT_EQ(WriteJSON(FindValue(entry, "amount")), WriteJSON(ValueFromAmount((i + 1) * COIN)));
        EXPECT_EQ(FindValue(entry, "confirmations"), Value(1));
    }
    EXPECT_EQ(FindValue(list[0].GetObj(), "address"), Value(AddressOf(keyEmptyLabel)));
    EXPECT_EQ(FindValue(list[0].GetObj(), "account"), Value(""));
    EXPECT_EQ(FindValue(list[1].GetObj(), "account"), Value("savings"));
    EXPECT_EQ(FindValue(list[3].GetObj(), "address"), Value(CVexalonAddress(CScriptID(redeemScript)).ToString()));
    EXPECT_EQ(FindValue(list[3].GetObj(), "redeemScript"), Value(HexStr(redeemScript)));

    // The address filter: key and script addresses; the multisig output has
    // no single address, so its key's address finds nothing.
    const Array filtered = CallRPC("listunspent", {1, 9999999, Array{AddressOf(keyLabelled),
                                                                     CVexalonAddress(CScriptID(redeemScript)).ToString()}})
                               .GetArray();
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_EQ(FindValue(filtered[0].GetObj(), "vout"), Value(1));
    EXPECT_EQ(FindValue(filtered[1].GetObj(), "vout"), Value(3));
    EXPECT_EQ(CallRPC("listunspent", {0, 9999999, Array{AddressOf(keyMultisig)}}), Value(Array()));
    // A minimum above the maximum is no error; it just matches nothing.
    EXPECT_EQ(CallRPC("listunspent", {2, 1}), Value(Array()));
    // The funding transaction has one confirmation, so a minimum of 2 leaves it out.
    EXPECT_EQ(CallRPC("listunspent", {2}), Value(Array()));

    // A pooled payment: only with minconf 0, at depth 0; the output it spends
    // is gone from the list.
    const CKey keyPooled = NewWalletKey();
    // Spends output 2, worth 3 coins, into one of 2 coins and leaves 1 as the fee.
    const CTransaction txPooled = Spend(txFund, 2, {CTxOut(2 * COIN, PayToKeyHash(keyPooled))});
    ASSERT_TRUE(Pool(txPooled));
    // Of the five outputs the spent one is gone, and the new one has no confirmation, which is
    // below the default minimum of 1: four remain.
    EXPECT_EQ(CallRPC("listunspent").GetArray().size(), 4u);
    const Array all = CallRPC("listunspent", {0}).GetArray();
    // The four confirmed outputs and the pooled one. The loop below skips entries that do not
    // match, so it is this count that catches a missing pooled output.
    ASSERT_EQ(all.size(), 5u);
    for (const Value& entry : all) {
        if (FindValue(entry.GetObj(), "txid") != Value(txPooled.GetHash().GetHex()))
            continue;
        EXPECT_EQ(FindValue(entry.GetObj(), "confirmations"), Value(0));
        EXPECT_EQ(FindValue(entry.GetObj(), "address"), Value(AddressOf(keyPooled)));
    }
    // With both limits at 0 only the pooled output is left.
    EXPECT_EQ(CallRPC("listunspent", {0, 0}).GetArray().size(), 1u);
}
