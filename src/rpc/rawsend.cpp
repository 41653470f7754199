// Listing unspent outputs, creating raw transactions and sending them.
#include "rpc/rawsend.h"

#include "chain/base58.h"
#include "chain/txaccept.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "net/relay.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/rawtransaction.h"
#include "script/script.h"
#include "script/standard.h"
#include "util/strencodings.h"
#include "util/uint256.h"
#include "wallet/wallet.h"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Takes the wallet's available outputs and drops those outside the depth range or the address
// filter, then describes the rest. pwalletMain is used without a null test, which relies on the
// reqWallet flag in this command's row.
Value listunspent(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error("listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]\n"
                                 "Returns array of unspent transaction outputs\n"
                                 "with between minconf and maxconf (inclusive) confirmations.\n"
                                 "Optionally filtered to only include txouts paid to specified addresses.\n"
                                 "Results are an array of Objects, each of which has:\n"
                                 "{txid, vout, scriptPubKey, amount, confirmations}");
    RPCTypeCheck(params, {ValueType::Int, ValueType::Int, ValueType::Array});

    const int nMinDepth = params.size() > 0 ? params[0].GetInt() : 1;
    const int nMaxDepth = params.size() > 1 ? params[1].GetInt() : 9999999;

    // An empty set means no filter, so passing [] as the third parameter lists the same outputs as
    // leaving it out.
    std::set<CVexalonAddress> setAddress;
    if (params.size() > 2) {
        for (const Value& input : params[2].GetArray()) {
            const CVexalonAddress address(input.GetStr());
            if (!address.IsValid())
                throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelvo address: " + input.GetStr());
            if (!setAddress.insert(address).second)
                throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + input.GetStr());
        }
    }

    Array results;
    std::vector<COutput> vecOutputs;
    pwalletMain->AvailableCoins(vecOutputs, false);
    for (const COutput& out : vecOutputs) {
        // Both bounds are inclusive: with the default minconf of 1, an output of depth 0 is
        // skipped and one of depth 1 is kept.
        if (out.nDepth < nMinDepth || out.nDepth > nMaxDepth)
            continue;
        const CTxOut& txout = out.tx->vout[out.i];
        CTxDestination address;
        const bool fHaveAddress = ExtractDestination(txout.scriptPubKey, address);
        // An output whose script yields no single destination can never match a filter, so it is
        // listed only when no addresses were given. Its entry then has neither "address" nor
        // "account".
        if (!setAddress.empty() && (!fHaveAddress || setAddress.count(CVexalonAddress(address)) == 0))
            continue;

        Object entry;
        entry.emplace_back("txid", out.tx->GetHash().GetHex());
        entry.emplace_back("vout", out.i);
        if (fHaveAddress) {
            entry.emplace_back("address", CVexalonAddress(address).ToString());
            // Held already where the dispatch runs the command.
            LOCK(pwalletMain->cs_wallet);
            const auto mi = pwalletMain->mapAddressBook.find(address);
            if (mi != pwalletMain->mapAddressBook.end())
                entry.emplace_back("account", mi->second);
        }
        entry.emplace_back("scriptPubKey", HexStr(txout.scriptPubKey));
        if (txout.scriptPubKey.IsPayToScriptHash()) {
            // get_if gives null when the variant holds another type, so a failed extraction needs
            // no test of its own. "redeemScript" appears only when the wallet has the script.
            const CScriptID* pScriptID = std::get_if<CScriptID>(&address);
            CScript redeemScript;
            if (pScriptID != nullptr && pwalletMain->GetCScript(*pScriptID, redeemScript))
                entry.emplace_back("redeemScript", HexStr(redeemScript));
        }
        entry.emplace_back("amount", ValueFromAmount(txout.nValue));
        entry.emplace_back("confirmations", out.nDepth);
        results.emplace_back(std::move(entry));
    }
    return results;
}

// Builds the transaction from the parameters alone, keeping the order of inputs and outputs. It
// does not look up the outputs being spent or compare sums, so a mistyped vout or a forgotten
// change output goes unnoticed here; what the outputs leave over counts as fee.
Value createrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error(
            "createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}\n"
            "Create a transaction spending given inputs\n"
            "(array of objects containing transaction id and output number),\n"
            "sending to given address(es).\n"
            "Returns hex-encoded raw transaction.\n"
            "Note that the transaction's inputs are not signed, and\n"
            "it is not stored in the wallet or transmitted to the network.");
    RPCTypeCheck(params, {ValueType::Array, ValueType::Obj});

    CTransaction rawTx;
    for (const Value& input : params[0].GetArray()) {
        const Object& o = input.GetObj();

        const Value& txidValue = FindValue(o, "txid");
        // The type test covers a "txid" of the wrong type as well, so a number there gets the same
        // message as an absent key.
        if (txidValue.Type() != ValueType::Str)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, missing txid key");
        const std::string& strTxid = txidValue.GetStr();
        if (!IsHex(strTxid))
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, expected hex txid");

        const Value& voutValue = FindValue(o, "vout");
        if (voutValue.Type() != ValueType::Int)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, missing vout key");
        const int nOutput = voutValue.GetInt();
        // Must come before the cast below, which would turn -1 into output number 4294967295. Zero
        // passes, as it names the first output.
        if (nOutput < 0)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, vout must be positive");

        rawTx.vin.push_back(CTxIn(COutPoint(uint256(strTxid), static_cast<unsigned int>(nOutput))));
    }

    std::set<CVexalonAddress> setAddress;
    for (const Pair& s : params[1].GetObj()) {
        const CVexalonAddress address(s.name);
        if (!address.IsValid())
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelvo address: " + s.name);
        // The set exists only to find repeats; the outputs themselves go into rawTx.vout in
        // parameter order. Two payments to one address are refused, not added together.
        if (!setAddress.insert(address).second)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + s.name);

        CScript scriptPubKey;
        scriptPubKey.SetDestination(address.Get());
        const int64_t nAmount = AmountFromValue(s.value);
        rawTx.vout.push_back(CTxOut(nAmount, scriptPubKey));
    }
    return EncodeHexTx(rawTx);
}

// Handles three cases: a transaction found in a block is an error, one found outside a block is
// only relayed again, and an unknown one must first enter the memory pool. A caller may therefore
// repeat the call until the transaction is in a block.
Value sendrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("sendrawtransaction <hex string>\n"
                                 "Submits raw transaction (serialized, hex-encoded) to local node and network.");
    RPCTypeCheck(params, {ValueType::Str});

    CTransaction tx = DecodeHexTx(params[0].GetStr());
    const uint256 hashTx = tx.GetHash();

    CTransaction existingTx;
    // Zero stands for "in no block". It is tested only after GetTransaction has found the
    // transaction, which is how the memory pool case is told from the confirmed one.
    uint256 hashBlock = 0;
    if (GetTransaction(hashTx, existingTx, hashBlock)) {
        if (hashBlock != 0)
            throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "transaction already in block " + hashBlock.GetHex());
        // In the memory pool already: offered to the peers again.
    } else if (!AcceptToMemoryPool(mempool, tx, true, nullptr)) {
        // Shares its code with bytes that do not decode, so a client can tell a refused
        // transaction from an unreadable one only by the message.
        throw JSONRPCError(RPC_DESERIALIZATION_ERROR, "TX rejected");
    }
    // Reached only for a transaction already known outside a block or one just accepted; a
    // rejected one has left by the throw above and is not announced.
    RelayTransaction(tx, hashTx);
    return hashTx.GetHex();
}

} // namespace

std::span<const CRPCCommand> RawSendRPCCommands()
{
    // Static because the returned span only points at the rows; a local array would be gone once
    // the function returns. listunspent alone sets reqWallet, as the other two handlers never use
    // pwalletMain. None of the three takes cs_main itself, which matters before changing a
    // threadSafe flag.
    static const CRPCCommand vRows[] = {
        //  name                    handler                 okSafeMode threadSafe reqWallet
        {"createrawtransaction", &createrawtransaction, false, false, false},
        {"sendrawtransaction", &sendrawtransaction, false, false, false},
        {"listunspent", &listunspent, false, false, true},
    };
    return vRows;
}
