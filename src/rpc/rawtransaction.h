// Transactions and output scripts as JSON, the raw-transaction hex form, and
// the read-only raw commands getrawtransaction, decoderawtransaction and
// decodescript.
#ifndef ZELVO_RPC_RAWTRANSACTION_H
#define ZELVO_RPC_RAWTRANSACTION_H

#include "rpc/dispatch.h"
#include "rpc/jsonvalue.h"

#include <span>
#include <string>

class CScript;
class CTransaction;
class uint256;

// Appends the transaction's members to entry, after what it holds: "txid",
// "version", "time", "locktime", "vin", "vout", "tx-comment"; then, for a
// hashBlock that is not zero, "blockhash", and when mapBlockIndex knows that
// block "confirmations" (1 + nBestHeight - its height on the main chain, 0
// off it) and, on the main chain only, the block's "time" (a second member of
// that name) and "blocktime". A coinbase input is {"coinbase", "sequence"},
// any other {"txid", "vout", "scriptSig": {"asm", "hex"}, "sequence"}; an
// output is {"value", "n", "scriptPubKey"} (ScriptPubKeyToJSON without hex).
// Requires cs_main.
void TxToJSON(const CTransaction& tx, const uint256& hashBlock, Object& entry);

// Appends the script's members to out: "asm", "hex" (only with fIncludeHex),
// then "type" alone for a script without destinations (nonstandard, null
// data), else "reqSigs", "type" and "addresses" (one address per key of a
// multisig script, in script order).
void ScriptPubKeyToJSON(const CScript& scriptPubKey, Object& out, bool fIncludeHex);

// The raw-transaction form: the lower-case hex of the transaction in its
// network serialization.
std::string EncodeHexTx(const CTransaction& tx);

// The transaction at the start of the bytes of a hex text (read as ParseHex
// reads it: white space skipped, stopping at the first other character);
// bytes after it are ignored. Throws JSONRPCError RPC_DESERIALIZATION_ERROR
// "TX decode failed" when the bytes do not hold a whole transaction.
CTransaction DecodeHexTx(const std::string& strHexTx);

// The rows of the read-only raw-transaction commands.
std::span<const CRPCCommand> RawTransactionRPCCommands();

#endif // ZELVO_RPC_RAWTRANSACTION_H
