// Standard output scripts: recognising and naming the templates, relay policy,
// the destinations they pay to, ownership by a key store, and sigop counts.
#ifndef ZELVO_SCRIPT_STANDARD_H
#define ZELVO_SCRIPT_STANDARD_H

#include "script/key.h"
#include "script/script.h"

#include <vector>

class CKeyStore;

// The shapes of output script this node recognises. The underlying type is
// fixed so that any number can be held and named (or refused) safely.
enum txnouttype : int {
    TX_NONSTANDARD = 0,  // anything else
    TX_PUBKEY = 1,       // <33 to 120 byte key> OP_CHECKSIG
    TX_PUBKEYHASH = 2,   // OP_DUP OP_HASH160 <20 bytes> OP_EQUALVERIFY OP_CHECKSIG
    TX_SCRIPTHASH = 3,   // exactly OP_HASH160 <20 bytes> OP_EQUAL (23 bytes)
    TX_MULTISIG = 4,     // m <keys of 33 to 120 bytes> n OP_CHECKMULTISIG
    TX_NULL_DATA = 5,    // OP_RETURN [one operation pushing at most 40 bytes]
};

// The largest datum a null-data output may carry after OP_RETURN.
static const unsigned int MAX_NULL_DATA_SIZE = 40;

// "nonstandard", "pubkey", "pubkeyhash", "scripthash", "multisig", "nulldata";
// a null pointer for any other value.
const char* GetTxnOutputType(txnouttype t);

// Recognises the template of scriptPubKey and extracts its solutions:
//   TX_PUBKEY      the key bytes
//   TX_PUBKEYHASH  the 20 hash bytes
//   TX_SCRIPTHASH  the 20 hash bytes
//   TX_MULTISIG    m as one byte, each key in script order, n as one byte
//   TX_NULL_DATA   nothing
// Returns false with typeRet TX_NONSTANDARD and no solutions when no template
// matches, and false with typeRet TX_MULTISIG when a multisig script has
// inconsistent counts (m or n below 1, m above n, or n not the number of keys;
// the solutions are then left as collected). Pure; any thread.
bool Solver(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<std::vector<unsigned char>>& vSolutionsRet);

// The number of stack items a standard signature script supplies for the
// template: TX_PUBKEY 1, TX_PUBKEYHASH 2, TX_SCRIPTHASH 1 (before the redeem
// script's own items), TX_MULTISIG m + 1 (the extra item OP_CHECKMULTISIG
// consumes); -1 for every other type and for multisig solutions without m.
int ScriptSigArgsExpected(txnouttype t, const std::vector<std::vector<unsigned char>>& vSolutions);

// Relay policy for one output script: it must match a template, and a multisig
// must have 1 to 3 keys and 1 <= m <= n. Null-data outputs are standard here;
// how many a transaction may carry is the transaction check's business.
// whichType receives the Solver type.
bool IsStandard(const CScript& scriptPubKey, txnouttype& whichType);

// Whether the store can spend the script: it holds the key of a pay-to-key or
// key-hash output, knows the redeem script of a script-hash output and can
// spend that (recursively), or holds every key of a multisig output. Null data
// and nonstandard scripts are never the store's. Queries the store through its
// virtual interface; each query takes the store's own lock.
bool IsMine(const CKeyStore& keystore, const CScript& scriptPubKey);

// Whether the destination is the store's: no destination never; a key id when
// the store holds its private key; a script id when the store knows the redeem
// script (that alone suffices, unlike the script form above).
bool IsMine(const CKeyStore& keystore, const CTxDestination& dest);

// How many of the byte vectors, each read as a public key, have their private
// key in the store. A vector that is no valid key counts as the key id of
// zero bytes.
unsigned int HaveKeys(const std::vector<std::vector<unsigned char>>& pubkeys, const CKeyStore& keystore);

// The single destination of a pay-to-key (its key id), key-hash or script-hash
// output. False, with addressRet unchanged, for every other script.
bool ExtractDestination(const CScript& scriptPubKey, CTxDestination& addressRet);

// Every destination of a standard script and how many must sign: for multisig
// the key id of each key in script order and m; otherwise the one destination
// of ExtractDestination and 1. Clears addressRet and sets typeRet (to
// TX_NONSTANDARD first). False for nonstandard and null-data scripts (typeRet
// then tells which).
bool ExtractDestinations(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<CTxDestination>& addressRet,
                         int& nRequiredRet);

// Appends to vKeys, in script order, the key ids the script pays to that the
// store holds, following redeem scripts the store knows. Never clears vKeys.
void GetAffectedKeys(const CKeyStore& keystore, const CScript& scriptPubKey, std::vector<CKeyID>& vKeys);

#endif // ZELVO_SCRIPT_STANDARD_H
