// The signature hash: the 256-bit value a transaction signature signs, and the
// hash types that choose which parts of the spending transaction it covers.
#ifndef ZELVO_SCRIPT_SIGHASH_H
#define ZELVO_SCRIPT_SIGHASH_H

#include "script/script.h"
#include "util/uint256.h"

class CTransaction;

// The hash type is the last byte of every signature. Its low five bits choose
// the output rule; HASHTYPE_ANYONECANPAY is a flag on top of it.
enum {
    // Every input and every output. Any low-five-bit value other than
    // HASHTYPE_NONE and HASHTYPE_SINGLE (0 and 4 to 31 included) acts alike.
    HASHTYPE_ALL = 1,
    // No output; the sequence numbers of the other inputs are not covered.
    HASHTYPE_NONE = 2,
    // Only the output at the signed input's index; the sequence numbers of the
    // other inputs are not covered.
    HASHTYPE_SINGLE = 3,
    // Only the signed input is covered (the other inputs may change freely).
    HASHTYPE_ANYONECANPAY = 0x80,
};

// The hash a signature of input nIn of txTo signs: double SHA-256 of txTo with
// every signature script emptied, the signature script of input nIn replaced by
// scriptCode (with its OP_CODESEPARATORs removed), the outputs and other inputs
// reduced as nHashType says, then nHashType itself as 4 bytes little-endian.
// The full nHashType value is hashed, so two types that blank the same fields
// still differ. nTime and strTxComment of txTo are always covered.
//
// scriptCode: for a verification, the executing script after its last
// OP_CODESEPARATOR with the signatures removed; for signing, the output script
// being spent (the redeem script for pay-to-script-hash).
//
// Never fails: when nIn is not below txTo's input count, or for HASHTYPE_SINGLE
// when there is no output at index nIn, it logs "ERROR: SignatureHash() : nIn=%d
// out of range" or "... nOut=%d out of range" and returns the value one (a
// number, not a hash; a signature over it verifies like any other). Pure; any
// thread.
uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType);

#endif // ZELVO_SCRIPT_SIGHASH_H
