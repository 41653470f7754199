// The script interpreter: evaluation of one script, verification of an input
// against the output it spends, and the signature check behind both.
#ifndef ZELVO_SCRIPT_INTERPRETER_H
#define ZELVO_SCRIPT_INTERPRETER_H

#include "script/script.h"

#include <cstdint>
#include <vector>

class CBigNum;
class CTransaction;

// Verification flags, carried unchanged from VerifyScript through EvalScript
// to CheckSig. Only SCRIPT_FLAG_NOCACHE changes behaviour; other bits are kept.
enum {
    // A successful signature check is not added to the signature cache
    // (lookups still happen). Block connection passes it.
    SCRIPT_FLAG_NOCACHE = 1,
    // Passed by the signing paths and memory-pool acceptance; no script code
    // tests it.
    SCRIPT_FLAG_STRICT = 2,
};

// Limits of one evaluation. The pushed-datum limit MAX_SCRIPT_ELEMENT_SIZE
// (520 bytes) and the multisig key limit MAX_PUBKEYS_PER_MULTISIG (20) are in
// script.h, since the signature-operation count needs the second.
static const unsigned int MAX_SCRIPT_SIZE = 10000;        // bytes; longer fails before the first operation
static const int MAX_OPS_PER_SCRIPT = 201;                // opcodes above OP_16 plus executed multisig key counts
static const unsigned int MAX_STACK_SIZE = 1000;          // stack and alternate stack together
static const unsigned int MAX_NUM_SIZE = 4;               // bytes of a numeric operand

// True when some byte is non-zero, except a last byte 0x80 with every other
// byte zero (negative zero). The empty string is false.
bool CastToBool(const std::vector<unsigned char>& vch);

// The script-number value of a numeric operand (negative zero reads as zero).
// Throws std::runtime_error "CastToBigNum() : overflow" for more than 4 bytes.
CBigNum CastToBigNum(const std::vector<unsigned char>& vch);

// Runs script over stack (top at the end), which keeps whatever the script left
// on it, also after a failure. txTo, nIn and nHashType are used only by the
// signature opcodes (nHashType 0: take the hash type from each signature;
// otherwise every signature's last byte must equal it). Returns false for every
// failure (limits, disabled opcodes, unbalanced conditionals, stack underflow,
// failed verify opcodes, any exception raised by an opcode); logs nothing. Only
// the failure to allocate its big-number context throws (bignum_error).
// Any thread.
bool EvalScript(std::vector<std::vector<unsigned char>>& stack, const CScript& script, const CTransaction& txTo,
                unsigned int nIn, unsigned int flags, int nHashType);

// Whether scriptSig satisfies scriptPubKey for input nIn of txTo: scriptSig runs
// on an empty stack, scriptPubKey on the result, whose top must then be true.
// When scriptPubKey is the pay-to-script-hash form (whatever the flags),
// scriptSig must be push-only and its last push, run as a script over the
// pushes before it, must also leave a true top. False on any failure.
bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                  unsigned int flags, int nHashType);

// VerifyScript for input nIn of txTo against the output of txFrom it spends.
// nIn must be below txTo's input count (the program stops otherwise). False
// when the input's previous output index is past txFrom's outputs or its
// previous transaction hash is not txFrom's id.
bool VerifySignature(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn, unsigned int flags,
                     int nHashType);

// Checks vchSig (DER signature plus one hash-type byte) by vchPubKey over the
// signature hash of scriptCode for input nIn of txTo. False for a public key
// whose length does not match its first byte, an empty signature, or a hash type
// byte that differs from a nonzero nHashType. A hit in the signature cache
// answers true without ECDSA; a successful verification is added to the cache
// unless flags has SCRIPT_FLAG_NOCACHE. No DER strictness is applied: the
// signature only has to verify.
bool CheckSig(std::vector<unsigned char> vchSig, const std::vector<unsigned char>& vchPubKey,
              const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType,
              unsigned int flags);

#endif // ZELVO_SCRIPT_INTERPRETER_H
