// Signing transaction inputs from a key store, and merging two partly signed
// signature scripts for the same output.
#ifndef ZELVO_SCRIPT_SIGN_H
#define ZELVO_SCRIPT_SIGN_H

#include "script/key.h"
#include "script/script.h"
#include "script/standard.h"
#include "util/uint256.h"

#include <vector>

class CKeyStore;
class CTransaction;

// Every function here reads the store through its virtual interface and its own
// lock; an encrypted store must be unlocked for GetKey to succeed. The wallet
// calls them holding cs_wallet.
//
// A signature item is the DER signature made by CKey::Sign followed by one
// byte, the hash type truncated to 8 bits. Signature scripts produced:
//   TX_PUBKEY      <sig>
//   TX_PUBKEYHASH  <sig> <pubkey>
//   TX_MULTISIG    OP_0 <up to m sigs, in the order of their keys>
//   TX_SCRIPTHASH  the above for the redeem script's type, then <redeem script>
// Nonstandard and null-data outputs cannot be signed.

// Signs hash with the store's key for keyID and appends the signature item as
// one push to scriptSigRet. False, with the script unchanged, when the store has
// no such key or signing fails.
bool Sign1(const CKeyID& keyID, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet);

// Appends up to m signature items for the multisig solutions (m, keys..., n):
// the keys are tried in order and those the store cannot sign for are skipped.
// True when exactly m were made (m = 0 is true with nothing added); false for
// solutions without m.
bool SignN(const std::vector<std::vector<unsigned char>>& multisigdata, const CKeyStore& keystore,
           const uint256& hash, int nHashType, CScript& scriptSigRet);

// Builds in scriptSigRet (cleared first) the signature script for
// scriptPubKey over hash, and sets whichTypeRet to its template type. For
// TX_SCRIPTHASH nothing is signed: scriptSigRet becomes the redeem script the
// store knows for the script id, and the result tells whether it knew it.
// False when the script matches no template, is null data, or a key is missing;
// scriptSigRet then holds what was built so far.
bool Solver(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash, int nHashType,
            CScript& scriptSigRet, txnouttype& whichTypeRet);

// Writes the signature script of input nIn of txTo, which spends an output
// with script fromPubKey, and checks the finished input with VerifyScript
// (flags SCRIPT_FLAG_STRICT, so its signatures enter the signature cache).
// nIn must be below txTo.vin.size() (the program stops otherwise). Returns
// false when a key or redeem script is missing, the output is not standard, a
// redeem script is itself pay-to-script-hash, or the result does not verify;
// the input's script is then left as far as it was built (for
// pay-to-script-hash the redeem script push is appended even when its
// signing failed).
bool SignSignature(const CKeyStore& keystore, const CScript& fromPubKey, CTransaction& txTo, unsigned int nIn,
                   int nHashType);

// SignSignature for input nIn of txTo, spending its output of txFrom. The
// program stops unless nIn is below txTo.vin.size(), the input's output index
// is below txFrom.vout.size() and its previous hash is txFrom's id.
bool SignSignature(const CKeyStore& keystore, const CTransaction& txFrom, CTransaction& txTo, unsigned int nIn,
                   int nHashType);

// Merges two signature scripts for input nIn of txTo spending scriptPubKey.
// Each script is evaluated (without signature checks against txTo) to its
// stack of items, then:
//   nonstandard, null data   the items of the script with more items (the
//                            first when equal);
//   pay-to-key, key-hash     the first script's items unless it is empty or
//                            starts with an empty item, else the second's;
//   pay-to-script-hash       the script whose last item is present; when both
//                            are, their items before the redeem script are
//                            merged for the redeem script (the first script's),
//                            which is appended again;
//   multisig                 OP_0 and, in key order, one valid signature per
//                            key until m are placed, then OP_0 for each one
//                            still missing: exactly m + 1 items. Items that are
//                            not valid signatures for any key are dropped.
// Signature checks go through CheckSig and the shared signature cache.
CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          const CScript& scriptSig1, const CScript& scriptSig2);

// A script that pushes every item in order, each in its shortest push
// encoding (an empty item becomes OP_0).
CScript PushAll(const std::vector<std::vector<unsigned char>>& values);

#endif // ZELVO_SCRIPT_SIGN_H
