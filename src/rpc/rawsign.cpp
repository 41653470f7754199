// signrawtransaction.
#include "rpc/rawsign.h"

#include "chain/base58.h"
#include "chain/transaction.h"
#include "chain/txdb.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"
#include "rpc/walletcommon.h"
#include "script/interpreter.h"
#include "script/keystore.h"
#include "script/script.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/uint256.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The signature hash types by their names (exact case).
const std::map<std::string, int>& SigHashTypes()
{
    // Signs the inputs of a raw transaction and returns the result as hex with a completeness
    // flag. The handler decodes one or more copies of a transaction, gathers the output scripts
    // they spend from the database and pool and then from the call, and picks one key store: given
    // keys or the wallet. It then walks the inputs by index, signing, merging the copies'
    // signatures and verifying each. Scripts and keys must be gathered before that walk, since an
    // input without a known script is passed over.
    static const std::map<std::string, int> mapSigHashValues = {
        {"ALL", HASHTYPE_ALL},
        {"ALL|ANYONECANPAY", HASHTYPE_ALL | HASHTYPE_ANYONECANPAY},
        {"NONE", HASHTYPE_NONE},
        {"NONE|ANYONECANPAY", HASHTYPE_NONE | HASHTYPE_ANYONECANPAY},
        {"SINGLE", HASHTYPE_SINGLE},
        {"SINGLE|ANYONECANPAY", HASHTYPE_SINGLE | HASHTYPE_ANYONECANPAY},
    };
    return mapSigHashValues;
}

// The output script each input of tx spends, as far as the chain or the
// memory pool knows it. Each input is fetched by itself, so that one missing
// parent does not hide the others.
void FetchPrevOutScripts(const CTransaction& tx, std::map<COutPoint, CScript>& mapPrevOut)
{
    // One read-only database handle serves the lookups of all inputs.
    CTxDB txdb("r");
    for (const CTxIn& txin : tx.vin) {
        CTransaction tempTx;
        tempTx.vin.push_back(txin);
        // Passed as an empty table, so no extra transactions are offered to the lookup.
        const std::map<uint256, CTxIndex> unused;
        MapPrevTx mapPrevTx;
        bool fInvalid = false;
        // A parent it cannot find only leaves the input without a script.
        tempTx.FetchInputs(txdb, unused, false, false, mapPrevTx, fInvalid);

        // The result of the fetch is not tested; the map alone decides. The size test guards the
        // index: for a parent with 2 outputs, n = 1 is accepted, while n = 2 adds no entry instead
        // of reading past the end.
        const uint256& prevHash = txin.prevout.hash;
        const auto mi = mapPrevTx.find(prevHash);
        if (mi != mapPrevTx.end() && mi->second.second.vout.size() > txin.prevout.n)
            mapPrevOut[txin.prevout] = mi->second.second.vout[txin.prevout.n].scriptPubKey;
    }
}

// Arguments are parsed and checked before the signing loop, so a bad key, previous output or hash
// type throws before any input is signed. Only local copies are changed; the outcome is the
// returned object.
Value signrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 4)
        throw std::runtime_error(
            "signrawtransaction <hex string> "
            "[{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,\"redeemScript\":hex},...] [<privatekey1>,...] "
            "[sighashtype=\"ALL\"]\n"
            "Sign inputs for raw transaction (serialized, hex-encoded).\n"
            "Second optional argument (may be null) is an array of previous transaction outputs that\n"
            "this transaction depends on but may not yet be in the blockchain.\n"
            "Third optional argument (may be null) is an array of base58-encoded private\n"
            "keys that, if given, will be the only keys used to sign the transaction.\n"
            "Fourth optional argument is a string that is one of six values; ALL, NONE, SINGLE or\n"
            "ALL|ANYONECANPAY, NONE|ANYONECANPAY, SINGLE|ANYONECANPAY.\n"
            "Returns json object with keys:\n"
            "  hex : raw transaction with signature(s) (hex-encoded string)\n"
            "  complete : 1 if transaction has a complete set of signature (0 if not)" +
            HelpRequiringPassphrase());
    RPCTypeCheck(params, {ValueType::Str, ValueType::Array, ValueType::Array, ValueType::Str}, true);

    // Every transaction in the bytes: the first is signed, the others are
    // copies of it whose signatures are merged in.
    const std::vector<unsigned char> txData = ParseHex(params[0].GetStr());
    CDataStream ssData(txData, SER_NETWORK, PROTOCOL_VERSION);
    std::vector<CTransaction> txVariants;
    // Each pass consumes one transaction, so the hex of two copies joined together gives two
    // entries. Leftover bytes that do not form a whole transaction fail the entire call, even if
    // the earlier ones decoded well.
    while (!ssData.empty()) {
        try {
            CTransaction tx;
            ssData >> tx;
            txVariants.push_back(tx);
        } catch (const std::exception&) {
            throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
        }
    }
    // Reached when the text yields no bytes at all, since the loop above then never runs. The
    // check must precede the use of element 0 below.
    if (txVariants.empty())
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Missing transaction");

    // A separate copy, so that clearing its input scripts later leaves the signatures in
    // txVariants[0] available for merging.
    CTransaction mergedTx(txVariants[0]);
    bool fComplete = true;

    std::map<COutPoint, CScript> mapPrevOut;
    FetchPrevOutScripts(mergedTx, mapPrevOut);

    // Null counts as omitted, but an empty array counts as given: the wallet is then left out, no
    // key is loaded, and signatures can come only from the copies.
    const bool fGivenKeys = params.size() > 2 && !params[2].IsNull();
    CBasicKeyStore tempKeystore;
    if (fGivenKeys) {
        for (const Value& k : params[2].GetArray()) {
            CVexalonSecret vchSecret;
            if (!vchSecret.SetString(k.GetStr()))
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
            // A secret of zero or beyond the group order makes no key.
            const CKey key = vchSecret.GetKey();
            if (!key.IsValid())
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid private key");
            tempKeystore.AddKey(key);
        }
    } else if (pwalletMain != nullptr) {
        // Needed only when the wallet's keys will sign; a call that brings its own keys skips this
        // check.
        EnsureWalletIsUnlocked();
    }

    // Entries from the call add to the scripts already fetched and never replace them. This is how
    // an input whose parent is not known to this node can still be signed.
    if (params.size() > 1 && !params[1].IsNull()) {
        for (const Value& p : params[1].GetArray()) {
            if (p.Type() != ValueType::Obj)
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}");
            const Object& prevOut = p.GetObj();
            RPCTypeCheck(prevOut,
                         {{"txid", ValueType::Str}, {"vout", ValueType::Int}, {"scriptPubKey", ValueType::Str}});

            const std::string& strTxid = FindValue(prevOut, "txid").GetStr();
            if (!IsHex(strTxid))
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "txid must be hexadecimal");
            const uint256 txid(strTxid);

            // Checked while still signed, because a negative number cast to unsigned below would
            // turn into a huge index. Zero is accepted, as it names the first output.
            const int nOut = FindValue(prevOut, "vout").GetInt();
            if (nOut < 0)
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "vout must be positive");

            const std::string& strPubKey = FindValue(prevOut, "scriptPubKey").GetStr();
            if (!IsHex(strPubKey))
                throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "scriptPubKey must be hexadecimal");
            const std::vector<unsigned char> pkData(ParseHex(strPubKey));
            const CScript scriptPubKey(pkData.begin(), pkData.end());

            const COutPoint outpoint(txid, static_cast<unsigned int>(nOut));
            // An output that is already known must carry the same script. The test also covers
            // repeats within the list: a second entry for the same outpoint passes if its script
            // is equal and throws if it differs.
            const auto mi = mapPrevOut.find(outpoint);
            if (mi != mapPrevOut.end()) {
                if (mi->second != scriptPubKey)
                    throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "Previous output scriptPubKey mismatch:\n" +
                                                                      mi->second.ToString() + "\nvs:\n" +
                                                                      scriptPubKey.ToString());
            } else {
                mapPrevOut[outpoint] = scriptPubKey;
            }

            // With given keys the redeem script of a pay-to-script-hash output
            // must come with it; the wallet knows its own.
            if (fGivenKeys && scriptPubKey.IsPayToScriptHash()) {
                // Checked a second time with the extra member, because redeemScript is required
                // only in this case; the first check has to accept entries without it.
                RPCTypeCheck(prevOut, {{"txid", ValueType::Str},
                                       {"vout", ValueType::Int},
                                       {"scriptPubKey", ValueType::Str},
                                       {"redeemScript", ValueType::Str}});
                const std::vector<unsigned char> rsData = ParseHexValue(FindValue(prevOut, "redeemScript"), "redeemScript");
                // A script over the push limit is not stored; its input stays unsigned.
                tempKeystore.AddCScript(CScript(rsData.begin(), rsData.end()));
            }
        }
    }

    // With neither given keys nor a wallet this is the empty temporary store, so the call can
    // still merge and verify. The casts give both branches one type, so the reference names the
    // existing store.
    const CKeyStore& keystore = (fGivenKeys || pwalletMain == nullptr) ? static_cast<const CKeyStore&>(tempKeystore)
                                                                       : static_cast<const CKeyStore&>(*pwalletMain);

    int nHashType = HASHTYPE_ALL;
    if (params.size() > 3 && !params[3].IsNull()) {
        const auto mi = SigHashTypes().find(params[3].GetStr());
        if (mi == SigHashTypes().end())
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid sighash param");
        // Applies to the signatures made by this call; those merged from the copies were made
        // earlier with whatever type their signer chose.
        nHashType = mi->second;
    }
    // The flag is masked off first, so SINGLE and SINGLE|ANYONECANPAY both count as single mode,
    // while ALL|ANYONECANPAY does not.
    const bool fHashSingle = (nHashType & ~HASHTYPE_ANYONECANPAY) == HASHTYPE_SINGLE;

    for (unsigned int i = 0; i < mergedTx.vin.size(); i++) {
        const auto mi = mapPrevOut.find(mergedTx.vin[i].prevout);
        if (mi == mapPrevOut.end()) {
            // The input keeps the script it had in the first copy, and nothing is merged from the
            // others. The loop goes on, so the remaining inputs still get their signatures.
            fComplete = false;
            continue;
        }
        const CScript& prevPubKey = mi->second;

        // Start from nothing, so that the script is built from the new signature and the copies.
        // Earlier signatures are not lost: the merge loop includes the first transaction too. With
        // 3 inputs and 2 outputs in single mode, input 2 gets no new signature but can still take
        // one from a copy.
        mergedTx.vin[i].scriptSig.clear();
        // Single mode signs only the inputs that have an output of their index.
        if (!fHashSingle || i < mergedTx.vout.size())
            SignSignature(keystore, prevPubKey, mergedTx, i, nHashType);

        // A copy with fewer inputs has nothing to give for this one.
        for (const CTransaction& txv : txVariants)
            if (i < txv.vin.size())
                mergedTx.vin[i].scriptSig =
                    CombineSignatures(prevPubKey, mergedTx, i, mergedTx.vin[i].scriptSig, txv.vin[i].scriptSig);

        // Runs after all merging, because an input may become valid only once several copies are
        // combined. One failing input clears the flag for the whole transaction, but its partial
        // script stays in the result, ready for another signer.
        if (!VerifyScript(mergedTx.vin[i].scriptSig, prevPubKey, mergedTx, i, SCRIPT_FLAG_STRICT, 0))
            fComplete = false;
    }

    Object result;
    result.emplace_back("hex", EncodeHexTx(mergedTx));
    result.emplace_back("complete", fComplete);
    return result;
}

} // namespace

std::span<const CRPCCommand> RawSignRPCCommands()
{
    // Static, because the returned span points into this array and must outlive the call. The row
    // does not require a wallet, which is why the handler tests pwalletMain itself.
    static const CRPCCommand vRows[] = {
        //  name                  handler               okSafeMode threadSafe reqWallet
        {"signrawtransaction", &signrawtransaction, false, false, false},
    };
    return vRows;
}
