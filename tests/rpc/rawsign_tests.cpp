// signrawtransaction through tableRPC.execute on a wallet on a real chain:
// the failure table, the road listunspent → createrawtransaction →
// signrawtransaction → sendrawtransaction → getrawtransaction with the id
// computed by python3, a 2-of-3 spend signed in two copies and merged, given
// keys on a locked wallet, the hash types, and copies of other shapes.
#include "rpc/rawsign.h"

#include "chain/base58.h"
#include "chain/txmempool.h"
#include "rpc/jsonwriter.h"
#include "rpc/rawtransaction.h"
#include "script/script.h"
#include "util/strencodings.h"

#include "common/rawtxref.h"
#include "common/rpc.h"
#include "common/rpcwallet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class RPCRawSign : public RPCWalletTest
{
protected:
    // The wallet's coins as listunspent shows them, spent by a new raw
    // transaction to vOutputs.
    std::string CreateFromUnspent(const Object& outputs)
    {
        Array inputs;
        const Value unspent = CallRPC("listunspent");
        for (const Value& entry : unspent.GetArray())
            inputs.emplace_back(Object{Pair("txid", FindValue(entry.GetObj(), "txid")),
                                       Pair("vout", FindValue(entry.GetObj(), "vout"))});
        return CallRPC("createrawtransaction", {inputs, outputs}).GetStr();
    }

    // signrawtransaction's result as (hex, complete).
    std::pair<std::string, bool> Sign(const Array& params)
    {
        const Value result = CallRPC("signrawtransaction", params);
        if (result.Type() != ValueType::Obj)
            return {"", false};
        EXPECT_EQ(MemberNames(result), (std::vector<std::string>{"hex", "complete"}));
        return {FindValue(result.GetObj(), "hex").GetStr(), FindValue(result.GetObj(), "complete").GetBool()};
    }

    static std::vector<std::string> ScriptSigs(const std::string& strHex)
    {
        std::vector<std::string> vScripts;
        for (const CTxIn& txin : DecodeHexTx(strHex).vin) vScripts.push_back(HexStr(txin.scriptSig));
        return vScripts;
    }
};

TEST_F(RPCRawSign, FailureTable)
{
    const CTransaction txFund = FundWallet(1, 10 * COIN);
    const std::string strTxid = txFund.GetHash().GetHex();
    const std::string strHex = CreateFromUnspent(Object{Pair(ForeignAddress(), 9)});
    const std::string strChainScript = HexStr(txFund.vout[0].scriptPubKey);
    CScript scriptP2SH;
    scriptP2SH.SetDestination(CScriptID(CScript() << OP_1));
    const Object prevP2SH{Pair("txid", std::string(64, '1')), Pair("vout", 0), Pair("scriptPubKey", HexStr(scriptP2SH))};
    auto PrevWith = [](Object obj, const std::string& strName, const Value& value) {
        for (Pair& pair : obj)
            if (pair.name == strName) pair.value = value;
        if (FindValue(obj, strName).IsNull()) obj.emplace_back(strName, value);
        return obj;
    };
    const Object prev{Pair("txid", strTxid), Pair("vout", 0), Pair("scriptPubKey", strChainScript)};
    const std::string strUsage = "signrawtransaction <hex string> "
                                 "[{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,\"redeemScript\":hex},...] "
                                 "[<privatekey1>,...] [sighashtype=\"ALL\"]";
    const std::string strMismatch = "Previous output scriptPubKey mismatch:\n" + txFund.vout[0].scriptPubKey.ToString() +
                                    "\nvs:\n" + (CScript() << OP_1).ToString();

    enum class State { Plain, StakingOnly, Locked };
    struct Row {
        Array params;
        State state;
        RPCError error;
    };
    const std::vector<Row> vRows = {
        {{}, State::Plain, {-1, strUsage}},
        {{strHex, Value(), Value(), "ALL", 5}, State::Plain, {-1, strUsage}},
        {{5}, State::Plain, {-3, "Expected type str, got int"}},
        {{strHex, "x"}, State::Plain, {-3, "Expected type array, got str"}},
        {{strHex, Value(), "x"}, State::Plain, {-3, "Expected type array, got str"}},
        {{strHex, Value(), Value(), 1}, State::Plain, {-3, "Expected type str, got int"}},
        {{strHex + strHex.substr(0, 30)}, State::Plain, {-22, "TX decode failed"}},
        {{""}, State::Plain, {-22, "Missing transaction"}},
        {{"zz"}, State::Plain, {-22, "Missing transaction"}},
        {{strHex, Value(), Array{"x0"}}, State::Plain, {-5, "Invalid private key"}},
        {{strHex, Value(), Array{ZeroSecretText()}}, State::Plain, {-5, "Invalid private key"}},
        {{strHex, Value(), Array{OrderSecretText()}}, State::Plain, {-5, "Invalid private key"}},
        {{strHex, Value(), Array{5}}, State::Plain, {-1, "value is type int, expected str"}},
        {{strHex}, State::Locked, {-13, "Error: Please enter the wallet passphrase with walletpassphrase first."}},
        {{strHex}, State::StakingOnly, {-13, "Error: Wallet is unlocked for staking only."}},
        {{strHex, Array{5}}, State::Plain, {-22, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}"}},
        {{strHex, Array{Object()}}, State::Plain, {-3, "Missing scriptPubKey"}},
        {{strHex, Array{PrevWith(prev, "scriptPubKey", 5)}}, State::Plain,
         {-3, "Expected type str for scriptPubKey, got int"}},
        {{strHex, Array{PrevWith(prev, "vout", "0")}}, State::Plain, {-3, "Expected type int for vout, got str"}},
        {{strHex, Array{Object{Pair("scriptPubKey", "51"), Pair("vout", 0)}}}, State::Plain, {-3, "Missing txid"}},
        {{strHex, Array{PrevWith(prev, "txid", "abc")}}, State::Plain, {-22, "txid must be hexadecimal"}},
        {{strHex, Array{PrevWith(prev, "vout", -1)}}, State::Plain, {-22, "vout must be positive"}},
        {{strHex, Array{PrevWith(prev, "scriptPubKey", "zz")}}, State::Plain, {-22, "scriptPubKey must be hexadecimal"}},
        {{strHex, Array{PrevWith(prev, "scriptPubKey", "51")}}, State::Plain, {-22, strMismatch}},
        {{strHex, Array{prevP2SH}, Array()}, State::Plain, {-3, "Missing redeemScript"}},
        {{strHex, Array{PrevWith(prevP2SH, "redeemScript", "zz")}, Array()}, State::Plain,
         {-8, "redeemScript must be hexadecimal string (not 'zz')"}},
        {{strHex, Array{PrevWith(prevP2SH, "redeemScript", "")}, Array()}, State::Plain,
         {-8, "redeemScript must be hexadecimal string (not '')"}},
        {{strHex, Value(), Value(), "all"}, State::Plain, {-8, "Invalid sighash param"}},
        {{strHex, Value(), Value(), "ANYONECANPAY"}, State::Plain, {-8, "Invalid sighash param"}},
    };
    for (const State state : {State::Plain, State::StakingOnly, State::Locked}) {
        if (state == State::StakingOnly) fWalletUnlockStakingOnly = true;
        if (state == State::Locked) {
            fWalletUnlockStakingOnly = false;
            Encrypt();
        }
        for (const Row& row : vRows) {
            if (row.state != state) continue;
            RPCError error = CallRPCError("signrawtransaction", row.params);
            if (row.error.strMessage == strUsage)
                error.strMessage = error.strMessage.substr(0, error.strMessage.find('\n'));
            EXPECT_EQ(error, row.error) << WriteJSON(row.params);
        }
    }
    // Without a key array the same pay-to-script-hash object is accepted.
    fWalletUnlockStakingOnly = false;
    UnlockDirectly();
    EXPECT_EQ(CallRPCError("signrawtransaction", {strHex, Array{prevP2SH}}), RPCError());
}

// listunspent → createrawtransaction → signrawtransaction →
// sendrawtransaction → getrawtransaction, the id python3's.
TEST_F(RPCRawSign, EndToEnd)
{
    FundWallet(2, 10 * COIN);
    PayeeWallet payee;
    const std::string strHex = CreateFromUnspent(
        Object{Pair(payee.Address(), 15), Pair(CVexalonAddress(NewWalletKey().GetPubKey().GetID()).ToString(), 4.99)});
    EXPECT_EQ(ScriptSigs(strHex), (std::vector<std::string>{"", ""}));

    const auto [strSigned, fComplete] = Sign({strHex});
    EXPECT_TRUE(fComplete);
    for (const std::string& strScript : ScriptSigs(strSigned)) EXPECT_FALSE(strScript.empty());

    const std::string strId = FindValue(DecodeByReference(strSigned), "txid").GetStr();
    EXPECT_EQ(CallRPC("sendrawtransaction", {strSigned}), Value(strId));
    EXPECT_EQ(CallRPC("getrawtransaction", {strId}), Value(strSigned));
    EXPECT_EQ(payee.Received(), 15 * COIN);

    // Signing again gives a transaction that is just as complete.
    EXPECT_TRUE(Sign({strSigned}).second);
}

// A 2-of-3 pay-to-script-hash spend: two copies, each signed with one given
// key, are incomplete; both written one after the other merge into one
// complete transaction, which the memory pool accepts.
TEST_F(RPCRawSign, MultisigInTwoCopies)
{
    CKey vKeys[3];
    for (CKey& key : vKeys) key.MakeNewKey(true);
    const CScript redeemScript = CScript() << OP_2 << vKeys[0].GetPubKey() << vKeys[1].GetPubKey()
                                           << vKeys[2].GetPubKey() << OP_3 << OP_CHECKMULTISIG;
    CScript scriptP2SH;
    scriptP2SH.SetDestination(CScriptID(redeemScript));
    const CTransaction txFund = Fund({CTxOut(10 * COIN, scriptP2SH)});

    const std::string strHex =
        CallRPC("createrawtransaction", {Array{Object{Pair("txid", txFund.GetHash().GetHex()), Pair("vout", 0)}},
                                         Object{Pair(ForeignAddress(), 9)}})
            .GetStr();
    const Array prevs{Object{Pair("txid", txFund.GetHash().GetHex()), Pair("vout", 0),
                             Pair("scriptPubKey", HexStr(scriptP2SH)), Pair("redeemScript", HexStr(redeemScript))}};
    const auto [strFirst, fFirst] = Sign({strHex, prevs, Array{KeyText(vKeys[0])}});
    const auto [strSecond, fSecond] = Sign({strHex, prevs, Array{KeyText(vKeys[2])}});
    EXPECT_FALSE(fFirst);
    EXPECT_FALSE(fSecond);
    EXPECT_NE(strFirst, strSecond);

    const auto [strMerged, fMerged] = Sign({strFirst + strSecond, prevs, Array()});
    EXPECT_TRUE(fMerged);
    EXPECT_EQ(CallRPC("sendrawtransaction", {strMerged}), Value(DecodeHexTx(strMerged).GetHash().GetHex()));
}

// Given keys: the wallet is neither used nor asked to be unlocked, so a
// signed transaction comes back unchanged and complete from a locked wallet.
TEST_F(RPCRawSign, GivenKeysOnALockedWallet)
{
    FundWallet(1, 10 * COIN);
    const std::string strSigned = Sign({CreateFromUnspent(Object{Pair(ForeignAddress(), 9)})}).first;
    Encrypt();
    EXPECT_EQ(Sign({strSigned, Value(), Array()}), std::make_pair(strSigned, true));
    EXPECT_EQ(CallRPCError("signrawtransaction", {strSigned}).nCode, -13);
    // The wallet's keys are not among the given ones.
    const auto [strResigned, fComplete] = Sign({CreateFromUnspent(Object{Pair(ForeignAddress(), 9)}), Value(), Array()});
    EXPECT_FALSE(fComplete);
    EXPECT_EQ(ScriptSigs(strResigned), std::vector<std::string>{""});
}

// SINGLE with more inputs than outputs signs only the input that has an
// output of its index; "ALL" and a null hash type are the same thing.
TEST_F(RPCRawSign, HashTypes)
{
    FundWallet(2, 10 * COIN);
    const std::string strHex = CreateFromUnspent(Object{Pair(ForeignAddress(), 19)});
    const auto [strSingle, fSingle] = Sign({strHex, Value(), Value(), "SINGLE"});
    EXPECT_FALSE(fSingle);
    const std::vector<std::string> vScripts = ScriptSigs(strSingle);
    ASSERT_EQ(vScripts.size(), 2u);
    EXPECT_FALSE(vScripts[0].empty());
    EXPECT_EQ(vScripts[1], "");
    // The signature's hash type byte is 3: the last byte of the first push.
    const CTransaction txSingle = DecodeHexTx(strSingle);
    CScript::const_iterator pc = txSingle.vin[0].scriptSig.begin();
    opcodetype opcode;
    std::vector<unsigned char> vchSig;
    ASSERT_TRUE(txSingle.vin[0].scriptSig.GetOp(pc, opcode, vchSig));
    EXPECT_EQ(vchSig.back(), 3);

    for (const char* pszType : {"ALL", "NONE", "ALL|ANYONECANPAY", "NONE|ANYONECANPAY", "SINGLE|ANYONECANPAY"})
        EXPECT_EQ(Sign({strHex, Value(), Value(), pszType}).second, std::string(pszType).find("SINGLE") == std::string::npos)
            << pszType;
    EXPECT_TRUE(Sign({strHex, Value(), Value(), Value()}).second);
}

// Copies of other shapes: one with fewer inputs gives nothing for the ones
// it lacks; an input the node cannot find keeps its script from the first
// copy; a redeem script beyond 520 bytes is taken but not stored.
TEST_F(RPCRawSign, OtherCopiesAndUnknownInputs)
{
    FundWallet(2, 10 * COIN);
    const std::string strHex = CreateFromUnspent(Object{Pair(ForeignAddress(), 19)});
    CTransaction txShort = DecodeHexTx(strHex);
    txShort.vin.resize(1);
    const CTransaction txNoInputs;
    const auto [strMerged, fMerged] = Sign({strHex + EncodeHexTx(txShort) + EncodeHexTx(txNoInputs)});
    EXPECT_TRUE(fMerged);
    EXPECT_EQ(DecodeHexTx(strMerged).vin.size(), 2u);

    CTransaction txUnknown = DecodeHexTx(strHex);
    txUnknown.vin[1].prevout.hash = uint256(7);
    txUnknown.vin[1].scriptSig = CScript() << OP_1;
    const auto [strPartial, fPartial] = Sign({EncodeHexTx(txUnknown)});
    EXPECT_FALSE(fPartial);
    const std::vector<std::string> vScripts = ScriptSigs(strPartial);
    EXPECT_NE(vScripts[0], "");
    EXPECT_EQ(vScripts[1], "51");

    // The same previous output twice with the same script is accepted.
    const Object prevUnknown{Pair("txid", uint256(7).GetHex()), Pair("vout", 0), Pair("scriptPubKey", "51")};
    EXPECT_EQ(CallRPCError("signrawtransaction", {EncodeHexTx(txUnknown), Array{prevUnknown, prevUnknown}}), RPCError());

    // A 521-byte redeem script: the call goes on, the input stays unsigned.
    CKey key;
    key.MakeNewKey(true);
    const CScript scriptLong = CScript() << std::vector<unsigned char>(516, 0x01) << OP_DROP << OP_1;
    ASSERT_EQ(scriptLong.size(), 521u);
    CScript scriptP2SH;
    scriptP2SH.SetDestination(CScriptID(scriptLong));
    CTransaction txLong;
    txLong.vin.push_back(CTxIn(COutPoint(uint256(9), 0)));
    txLong.vout.push_back(CTxOut(COIN, PayToKeyHash(key)));
    const Array prevLong{Object{Pair("txid", uint256(9).GetHex()), Pair("vout", 0), Pair("scriptPubKey", HexStr(scriptP2SH)),
                                Pair("redeemScript", HexStr(scriptLong))}};
    const auto [strLong, fLong] = Sign({EncodeHexTx(txLong), prevLong, Array{KeyText(key)}});
    EXPECT_FALSE(fLong);
    EXPECT_EQ(ScriptSigs(strLong), std::vector<std::string>{""});
}

// Without a wallet there is no unlock test and nothing to sign with.
TEST_F(RPCRawSign, WithoutWallet)
{
    FundWallet(1, 10 * COIN);
    const std::string strHex = CreateFromUnspent(Object{Pair(ForeignAddress(), 9)});
    Encrypt();
    pwalletMain = nullptr;
    const auto [strOut, fComplete] = Sign({strHex});
    EXPECT_FALSE(fComplete);
    EXPECT_EQ(strOut, strHex);
}
