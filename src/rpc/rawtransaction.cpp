// Transactions and scripts as JSON, and the read-only raw-transaction commands.
#include "rpc/rawtransaction.h"

#include "chain/base58.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/transaction.h"
#include "chain/txinputs.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "script/script.h"
#include "script/standard.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/uint256.h"
#include "util/version.h"

#include <stdexcept>
#include <vector>

// Turns transactions and scripts into JSON and hex, and answers the read-only commands built on
// that. TxToJSON uses ScriptPubKeyToJSON for each output, and both append to an object the caller
// owns, so call order fixes member order. The commands obtain a transaction by lookup or by
// decoding hex, then pass it through these helpers. Block details come from the shared
// mapBlockIndex and nBestHeight, which are read but not changed here.
void ScriptPubKeyToJSON(const CScript& scriptPubKey, Object& out, bool fIncludeHex)
{
    out.emplace_back("asm", scriptPubKey.ToString());
    if (fIncludeHex)
        out.emplace_back("hex", HexStr(scriptPubKey));

    txnouttype type;
    std::vector<CTxDestination> addresses;
    int nRequired = 0;
    if (!ExtractDestinations(scriptPubKey, type, addresses, nRequired)) {
        out.emplace_back("type", GetTxnOutputType(type));
        return;
    }
    out.emplace_back("reqSigs", nRequired);
    out.emplace_back("type", GetTxnOutputType(type));
    Array a;
    for (const CTxDestination& addr : addresses) a.emplace_back(CVexalonAddress(addr).ToString());
    out.emplace_back("addresses", std::move(a));
}

void TxToJSON(const CTransaction& tx, const uint256& hashBlock, Object& entry)
{
    entry.emplace_back("txid", tx.GetHash().GetHex());
    entry.emplace_back("version", tx.nVersion);
    entry.emplace_back("time", tx.nTime);
    entry.emplace_back("locktime", tx.nLockTime);

    Array vin;
    vin.reserve(tx.vin.size());
    for (const CTxIn& txin : tx.vin) {
        Object in;
        // A coinbase input spends no earlier output, so it has no txid or vout to show, and its
        // script is given as plain hex without disassembly.
        if (tx.IsCoinBase()) {
            in.emplace_back("coinbase", HexStr(txin.scriptSig));
        } else {
            in.emplace_back("txid", txin.prevout.hash.GetHex());
            in.emplace_back("vout", txin.prevout.n);
            Object o;
            o.emplace_back("asm", txin.scriptSig.ToString());
            o.emplace_back("hex", HexStr(txin.scriptSig));
            in.emplace_back("scriptSig", std::move(o));
        }
        in.emplace_back("sequence", txin.nSequence);
        vin.emplace_back(std::move(in));
    }
    entry.emplace_back("vin", std::move(vin));

    Array vout;
    vout.reserve(tx.vout.size());
    for (size_t i = 0; i < tx.vout.size(); i++) {
        const CTxOut& txout = tx.vout[i];
        Object out;
        out.emplace_back("value", ValueFromAmount(txout.nValue));
        // The position in the list is the number a later input gives as its vout to spend this
        // output.
        out.emplace_back("n", i);
        Object o;
        ScriptPubKeyToJSON(txout.scriptPubKey, o, false);
        out.emplace_back("scriptPubKey", std::move(o));
        vout.emplace_back(std::move(out));
    }
    entry.emplace_back("vout", std::move(vout));
    entry.emplace_back("tx-comment", tx.strTxComment);

    // Without a block there is nothing to count confirmations from, so the object ends with the
    // transaction's own members.
    if (hashBlock == 0)
        return;
    entry.emplace_back("blockhash", hashBlock.GetHex());
    // Uses find, since indexing with an unknown hash would insert an empty entry into the shared
    // map. For such a hash only "blockhash" is written.
    const auto it = mapBlockIndex.find(hashBlock);
    if (it == mapBlockIndex.end() || it->second == nullptr)
        return;
    const CBlockIndex* pindex = it->second;
    if (pindex->IsInMainChain()) {
        // The block itself counts as the first confirmation: with nBestHeight 100, a block at
        // height 100 gives 1 and one at height 95 gives 6.
        entry.emplace_back("confirmations", 1 + nBestHeight - pindex->nHeight);
        entry.emplace_back("time", pindex->nTime);
        entry.emplace_back("blocktime", pindex->nTime);
    } else {
        entry.emplace_back("confirmations", 0);
    }
}

std::string EncodeHexTx(const CTransaction& tx)
{
    // The stream type and version must match those in DecodeHexTx and signrawtransaction, or the
    // hex written here could not be read back there.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    return HexStr(ss.begin(), ss.end());
}

// Reads one transaction only, unlike signrawtransaction, which keeps reading to the end of the
// bytes. Stream errors are turned into a JSON-RPC error, so callers need not handle them.
CTransaction DecodeHexTx(const std::string& strHexTx)
{
    const std::vector<unsigned char> vchData = ParseHex(strHexTx);
    CDataStream ss(vchData, SER_NETWORK, PROTOCOL_VERSION);
    CTransaction tx;
    try {
        ss >> tx;
    } catch (const std::exception&) {
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX decode failed");
    }
    return tx;
}

namespace {

Value getrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("getrawtransaction <txid> [verbose=0]\n"
                                 "If verbose=0, returns a string that is\n"
                                 "serialized, hex-encoded data for <txid>.\n"
                                 "If verbose is non-zero, returns an Object\n"
                                 "with information about <txid>.");
    const uint256 hash(params[0].GetStr());
    const bool fVerbose = params.size() > 1 && params[1].GetInt() != 0;

    CTransaction tx;
    // Starts at zero, so that if the lookup names no block, TxToJSON leaves out the block members.
    uint256 hashBlock = 0;
    if (!GetTransaction(hash, tx, hashBlock))
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "No information available about transaction");

    const std::string strHex = EncodeHexTx(tx);
    if (!fVerbose)
        return strHex;
    Object result;
    // Added before TxToJSON appends the rest, which puts "hex" first in the object.
    result.emplace_back("hex", strHex);
    TxToJSON(tx, hashBlock, result);
    return result;
}

Value decoderawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("decoderawtransaction <hex string>\n"
                                 "Return a JSON object representing the serialized, hex-encoded transaction.");
    RPCTypeCheck(params, {ValueType::Str});
    const CTransaction tx = DecodeHexTx(params[0].GetStr());
    Object result;
    // The bytes alone do not say which block holds the transaction, so a default hash is passed.
    TxToJSON(tx, uint256(), result);
    return result;
}

Value decodescript(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("decodescript <hex string>\n"
                                 "Decode a hex-encoded script.");
    RPCTypeCheck(params, {ValueType::Str});
    CScript script;
    // An empty argument skips the hex parser and leaves the script empty; it is then described and
    // hashed like any other script.
    if (!params[0].GetStr().empty()) {
        const std::vector<unsigned char> vchScript = ParseHexValue(params[0], "argument");
        script = CScript(vchScript.begin(), vchScript.end());
    }
    Object result;
    // The hex is left out because the caller has just supplied it.
    ScriptPubKeyToJSON(script, result, false);
    // The address that pays to this script's hash, treating the decoded script as the redeem
    // script. It is added whatever the script's type, including one without destinations.
    result.emplace_back("p2sh", CVexalonAddress(CScriptID(script)).ToString());
    return result;
}

} // namespace

std::span<const CRPCCommand> RawTransactionRPCCommands()
{
    // Static, so that the span handed back stays valid after the return.
    static const CRPCCommand vRows[] = {
        //  name                    handler                 okSafeMode threadSafe reqWallet
        {"getrawtransaction", &getrawtransaction, false, false, false},
        {"decoderawtransaction", &decoderawtransaction, false, false, false},
        {"decodescript", &decodescript, false, false, false},
    };
    return vRows;
}
