// The script interpreter and the signature check. Consensus code: every node
// must reach the same answer for every script, including the odd corners.
#include "script/interpreter.h"

#include "chain/transaction.h"
#include "script/key.h"
#include "script/sigcache.h"
#include "script/sighash.h"
#include "util/bignum.h"
#include "util/hash.h"

#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <cassert>
#include <stdexcept>
#include <utility>

namespace {

using valtype = std::vector<unsigned char>;

// False is the empty item and true the single byte 01, so script code sees an item of size 0 or 1
// after a comparison. CastToBool accepts more forms than these two.
const valtype vchFalse;
const valtype vchTrue(1, 1);

// Built once at start: the interpreter's big-number constants.
const CBigNum bnZero(0);
const CBigNum bnOne(1);

// The item at a depth below the top (1 is the top). Throws for a depth the
// stack does not hold; EvalScript turns that into a failure.
valtype& StackTop(std::vector<valtype>& stack, size_t nDepth)
{
    // Depth 0 is refused as well as a depth past the bottom, because either would index outside
    // the vector. The returned reference lasts only until the stack next grows or shrinks.
    if (nDepth == 0 || nDepth > stack.size()) throw std::runtime_error("stacktop() : stack too small");
    return stack[stack.size() - nDepth];
}

void PopStack(std::vector<valtype>& stack)
{
    if (stack.empty()) throw std::runtime_error("popstack() : stack empty");
    stack.pop_back();
}

void PushBool(std::vector<valtype>& stack, bool fValue)
{
    stack.push_back(fValue ? vchTrue : vchFalse);
}

// EvalScript asks this before it looks at the condition stack, so one of these opcodes fails the
// script even in a branch that is not taken.
bool IsDisabled(opcodetype opcode)
{
    switch (opcode) {
    case OP_CAT:
    case OP_SUBSTR:
    case OP_LEFT:
    case OP_RIGHT:
    case OP_INVERT:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_2MUL:
    case OP_2DIV:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD:
    case OP_LSHIFT:
    case OP_RSHIFT:
        return true;
    default:
        return false;
    }
}

// The signed code from pbegincodehash to the end, with every given signature
// removed where it appears as a push in its shortest encoding.
CScript ScriptCodeWithout(CScript::const_iterator pbegincodehash, CScript::const_iterator pend,
                          const std::vector<const valtype*>& vSigs)
{
    CScript scriptCode(pbegincodehash, pend);
    // CScript() << sig builds the push that is searched for. The same signature pushed with a
    // longer length prefix does not match and stays in the signed code, which changes the digest.
    for (const valtype* pvchSig : vSigs) scriptCode.FindAndDelete(CScript() << *pvchSig);
    return scriptCode;
}

} // namespace

// Any nonzero byte makes the item true, except for 0x80 in the last position. So an empty item, 00
// 00, 80 and 00 80 are false, while 80 00 is true because its 0x80 is not last. There is no length
// limit here, unlike in CastToBigNum.
bool CastToBool(const std::vector<unsigned char>& vch)
{
    for (size_t i = 0; i < vch.size(); i++) {
        if (vch[i] != 0) {
            // A sign bit alone in the last byte is negative zero.
            if (i == vch.size() - 1 && vch[i] == 0x80) return false;
            return true;
        }
    }
    return false;
}

// The limit applies to operands when they are read, not to results when they are pushed. A sum of
// two operands of full length may be one byte longer than MAX_NUM_SIZE: it can stay on the stack,
// be hashed or compared bytewise, but using it as a number again throws and fails the script.
CBigNum CastToBigNum(const std::vector<unsigned char>& vch)
{
    if (vch.size() > MAX_NUM_SIZE) throw std::runtime_error("CastToBigNum() : overflow");
    return CBigNum(vch);
}

// Runs one script over the caller's stack, which carries items in and results out. True means only
// that the script ran to its end with its conditions closed; whether the top item is true is left
// to the caller. After false the stack holds whatever the failing step left, so it must not be
// used as a result.
bool EvalScript(std::vector<std::vector<unsigned char>>& stack, const CScript& script, const CTransaction& txTo,
                unsigned int nIn, unsigned int flags, int nHashType)
{
    // Outside the catch below: a context that cannot be allocated is the
    // caller's problem, not a script failure.
    CAutoBN_CTX pctx;

    CScript::const_iterator pc = script.begin();
    const CScript::const_iterator pend = script.end();
    // Start of the code that signatures commit to. It is the whole script until an
    // OP_CODESEPARATOR executes.
    CScript::const_iterator pbegincodehash = script.begin();
    opcodetype opcode;
    valtype vchPushValue;
    std::vector<bool> vfExec;  // the condition stack, one entry per open OP_IF/OP_NOTIF
    // Kept equal to the number of false entries in vfExec, so that deciding whether to execute
    // does not need a scan of all open conditions at each operation. Each change to vfExec must
    // adjust it too.
    size_t nFalseConditions = 0; // how many entries of vfExec are false
    // Local to this call: items left here when the script ends are dropped and do not reach the
    // next script run over the same stack.
    std::vector<valtype> altstack;
    int nOpCount = 0;

    if (script.size() > MAX_SCRIPT_SIZE) return false;

    try {
        while (pc < pend) {
            // Taken before the operation is read, so an OP_ELSE or OP_ENDIF changes execution only
            // from the operation after it.
            const bool fExec = nFalseConditions == 0;

            // Read the operation; the limits and the disabled opcodes apply
            // whether or not it executes.
            if (!script.GetOp(pc, opcode, vchPushValue)) return false;
            if (vchPushValue.size() > MAX_SCRIPT_ELEMENT_SIZE) return false;
            // Opcodes up to OP_16, the pushes among them, are not counted. The count is raised
            // before the comparison, so exactly MAX_OPS_PER_SCRIPT operations pass and the next
            // one fails. OP_CHECKMULTISIG adds its keys to the same count.
            if (opcode > OP_16 && ++nOpCount > MAX_OPS_PER_SCRIPT) return false;
            if (IsDisabled(opcode)) return false;

            if (fExec && opcode >= 0 && opcode <= OP_PUSHDATA4) {
                stack.push_back(vchPushValue);
            } else if (fExec || (opcode >= OP_IF && opcode <= OP_ENDIF)) {
                // The condition opcodes come here even while nothing executes, since nested OP_IF
                // and OP_ENDIF pairs inside a skipped branch must still be matched. Everything
                // else in a skipped branch has been passed over by now.
                switch (opcode) {
                // Numbers
                case OP_1NEGATE:
                case OP_1: case OP_2: case OP_3: case OP_4: case OP_5: case OP_6: case OP_7: case OP_8:
                case OP_9: case OP_10: case OP_11: case OP_12: case OP_13: case OP_14: case OP_15: case OP_16:
                    // OP_1 - 1 stands for zero, so OP_1 gives 1 and OP_16 gives 16. OP_1NEGATE
                    // lies two below OP_1 and gives -1 by the same subtraction.
                    stack.push_back(CBigNum(static_cast<int>(opcode) - static_cast<int>(OP_1 - 1)).GetVch());
                    break;

                // Control
                case OP_NOP:
                // These leave both stacks alone but still count towards the operation limit.
                case OP_NOP1: case OP_NOP2: case OP_NOP3: case OP_NOP4: case OP_NOP5:
                case OP_NOP6: case OP_NOP7: case OP_NOP8: case OP_NOP9: case OP_NOP10:
                    break;

                case OP_IF:
                case OP_NOTIF: {
                    // Inside a false branch the new branch is false too, and
                    // nothing is taken from the stack.
                    bool fValue = false;
                    if (fExec) {
                        if (stack.empty()) return false;
                        fValue = CastToBool(stack.back());
                        if (opcode == OP_NOTIF) fValue = !fValue;
                        PopStack(stack);
                    }
                    // An entry is added in a skipped branch too, so that the matching OP_ENDIF
                    // removes this one and not the entry of an outer condition.
                    vfExec.push_back(fValue);
                    if (!fValue) nFalseConditions++;
                    break;
                }

                case OP_ELSE:
                    if (vfExec.empty()) return false;
                    // The count is adjusted from the old value, before the flip. Take an OP_IF
                    // inside a false branch: two entries are false, the inner OP_ELSE turns its
                    // own true and the count drops to 1, so the code there still does not run.
                    // Repeated OP_ELSE in one block is accepted, and each flips the branch again.
                    if (vfExec.back()) nFalseConditions++; else nFalseConditions--;
                    vfExec.back() = !vfExec.back();
                    break;

                case OP_ENDIF:
                    if (vfExec.empty()) return false;
                    // Only a false entry was counted, so the count must be settled before the
                    // entry is removed.
                    if (!vfExec.back()) nFalseConditions--;
                    vfExec.pop_back();
                    break;

                case OP_VERIFY:
                    if (stack.empty()) return false;
                    // The item is consumed only on success; a false one ends the script.
                    if (!CastToBool(stack.back())) return false;
                    PopStack(stack);
                    break;

                // Stack
                case OP_TOALTSTACK:
                    if (stack.empty()) return false;
                    // The move leaves an emptied item on top, which the pop then discards. This
                    // saves copying an item that is going away.
                    altstack.push_back(std::move(stack.back()));
                    PopStack(stack);
                    break;

                case OP_FROMALTSTACK:
                    if (altstack.empty()) return false;
                    stack.push_back(std::move(altstack.back()));
                    altstack.pop_back();
                    break;

                case OP_2DROP:
                    if (stack.size() < 2) return false;
                    PopStack(stack);
                    PopStack(stack);
                    break;

                // (x1 x2 -- x1 x2 x1 x2). Copies are taken before the first push, because a push
                // may move the stack's storage and leave a reference from StackTop dangling. The
                // other duplicating cases follow the same pattern.
                case OP_2DUP: {
                    if (stack.size() < 2) return false;
                    valtype vch1 = StackTop(stack, 2);
                    valtype vch2 = StackTop(stack, 1);
                    stack.push_back(std::move(vch1));
                    stack.push_back(std::move(vch2));
                    break;
                }

                case OP_3DUP: {
                    if (stack.size() < 3) return false;
                    valtype vch1 = StackTop(stack, 3);
                    valtype vch2 = StackTop(stack, 2);
                    valtype vch3 = StackTop(stack, 1);
                    stack.push_back(std::move(vch1));
                    stack.push_back(std::move(vch2));
                    stack.push_back(std::move(vch3));
                    break;
                }

                // (x1 x2 x3 x4 -- x1 x2 x3 x4 x1 x2)
                case OP_2OVER: {
                    if (stack.size() < 4) return false;
                    valtype vch1 = StackTop(stack, 4);
                    valtype vch2 = StackTop(stack, 3);
                    stack.push_back(std::move(vch1));
                    stack.push_back(std::move(vch2));
                    break;
                }

                case OP_2ROT: {
                    if (stack.size() < 6) return false;
                    valtype vch1 = StackTop(stack, 6);
                    valtype vch2 = StackTop(stack, 5);
                    // (x1 x2 x3 x4 x5 x6 -- x3 x4 x5 x6 x1 x2). The erased range is the two
                    // deepest of the six, already copied above; its end is exclusive, so x3 stays.
                    stack.erase(stack.end() - 6, stack.end() - 4);
                    stack.push_back(std::move(vch1));
                    stack.push_back(std::move(vch2));
                    break;
                }

                case OP_2SWAP:
                    if (stack.size() < 4) return false;
                    // (x1 x2 x3 x4 -- x3 x4 x1 x2). Exchanging depth 4 with 2 and 3 with 1 keeps
                    // the order within each pair.
                    std::swap(StackTop(stack, 4), StackTop(stack, 2));
                    std::swap(StackTop(stack, 3), StackTop(stack, 1));
                    break;

                case OP_IFDUP:
                    if (stack.empty()) return false;
                    if (CastToBool(stack.back())) {
                        valtype vch = stack.back();
                        stack.push_back(std::move(vch));
                    }
                    break;

                case OP_DEPTH:
                    // The size is read before the push, so the count does not include itself.
                    // Items on the alternate stack are not counted.
                    stack.push_back(CBigNum(static_cast<int64_t>(stack.size())).GetVch());
                    break;

                case OP_DROP:
                    if (stack.empty()) return false;
                    PopStack(stack);
                    break;

                case OP_DUP: {
                    if (stack.empty()) return false;
                    valtype vch = stack.back();
                    stack.push_back(std::move(vch));
                    break;
                }

                case OP_NIP:
                    if (stack.size() < 2) return false;
                    // (x1 x2 -- x2)
                    stack.erase(stack.end() - 2);
                    break;

                case OP_OVER: {
                    if (stack.size() < 2) return false;
                    valtype vch = StackTop(stack, 2);
                    stack.push_back(std::move(vch));
                    break;
                }

                case OP_PICK:
                case OP_ROLL: {
                    // (xn ... x2 x1 x0 n) -> (xn ... x2 x1 x0 xn)
                    if (stack.size() < 2) return false;
                    // The size check above covers the count itself and at least one item below it.
                    // A count longer than MAX_NUM_SIZE throws here and fails the script.
                    const int n = CastToBigNum(stack.back()).GetInt();
                    PopStack(stack);
                    // The count is already off the stack, so n runs from 0, the top item, to size
                    // - 1, the bottom one.
                    if (n < 0 || static_cast<size_t>(n) >= stack.size()) return false;
                    valtype vch = StackTop(stack, static_cast<size_t>(n) + 1);
                    // end - n - 1 is the item at depth n + 1, the one just copied. With a b c and
                    // n = 2, the copy is a; OP_ROLL erases it and leaves b c a, while OP_PICK
                    // leaves a b c a.
                    if (opcode == OP_ROLL) stack.erase(stack.end() - n - 1);
                    stack.push_back(std::move(vch));
                    break;
                }

                case OP_ROT:
                    if (stack.size() < 3) return false;
                    // (x1 x2 x3 -- x2 x3 x1). The first swap gives x2 x1 x3 and the second moves
                    // x1 to the top; in the other order the result would be x3 x1 x2.
                    std::swap(StackTop(stack, 3), StackTop(stack, 2));
                    std::swap(StackTop(stack, 2), StackTop(stack, 1));
                    break;

                case OP_SWAP:
                    if (stack.size() < 2) return false;
                    std::swap(StackTop(stack, 2), StackTop(stack, 1));
                    break;

                case OP_TUCK: {
                    if (stack.size() < 2) return false;
                    valtype vch = stack.back();
                    // (x1 x2 -- x2 x1 x2). The copy goes in below both items, which is why the
                    // insertion point is two from the end.
                    stack.insert(stack.end() - 2, std::move(vch));
                    break;
                }

                // Splice
                case OP_SIZE:
                    if (stack.empty()) return false;
                    // The measured item stays on the stack, below its length.
                    stack.push_back(CBigNum(static_cast<int64_t>(stack.back().size())).GetVch());
                    break;

                // Bit logic
                case OP_EQUAL:
                case OP_EQUALVERIFY: {
                    if (stack.size() < 2) return false;
                    // The comparison is bytewise, not numeric: the empty item and a single 00 byte
                    // are both zero as numbers but differ here. OP_NUMEQUAL treats them as equal.
                    const bool fEqual = StackTop(stack, 2) == StackTop(stack, 1);
                    PopStack(stack);
                    PopStack(stack);
                    PushBool(stack, fEqual);
                    // The VERIFY form shares the work and then takes its own true result off
                    // again, so on success nothing is left of the operation.
                    if (opcode == OP_EQUALVERIFY) {
                        if (!fEqual) return false;
                        PopStack(stack);
                    }
                    break;
                }

                // Numeric, one operand
                case OP_1ADD:
                case OP_1SUB:
                case OP_NEGATE:
                case OP_ABS:
                case OP_NOT:
                case OP_0NOTEQUAL: {
                    if (stack.empty()) return false;
                    // An operand that is too long throws before anything is popped, and the catch
                    // at the end turns that into a failed script.
                    CBigNum bn = CastToBigNum(stack.back());
                    switch (opcode) {
                    case OP_1ADD: bn += bnOne; break;
                    case OP_1SUB: bn -= bnOne; break;
                    case OP_NEGATE: bn = -bn; break;
                    case OP_ABS: if (bn < bnZero) bn = -bn; break;
                    // Logical, not bitwise: 0 becomes 1 and any other number, negative ones
                    // included, becomes 0.
                    case OP_NOT: bn = CBigNum(bn == bnZero ? 1 : 0); break;
                    case OP_0NOTEQUAL: bn = CBigNum(bn != bnZero ? 1 : 0); break;
                    default: assert(!"unreachable numeric opcode");
                    }
                    PopStack(stack);
                    stack.push_back(bn.GetVch());
                    break;
                }

                // Numeric, two operands
                case OP_ADD:
                case OP_SUB:
                case OP_BOOLAND:
                case OP_BOOLOR:
                case OP_NUMEQUAL:
                case OP_NUMEQUALVERIFY:
                case OP_NUMNOTEQUAL:
                case OP_LESSTHAN:
                case OP_GREATERTHAN:
                case OP_LESSTHANOREQUAL:
                case OP_GREATERTHANOREQUAL:
                case OP_MIN:
                case OP_MAX: {
                    if (stack.size() < 2) return false;
                    // bn1 is the deeper item, pushed first, and it is the left operand. So 5 3
                    // OP_SUB gives 2, and 5 3 OP_LESSTHAN gives 0.
                    const CBigNum bn1 = CastToBigNum(StackTop(stack, 2));
                    const CBigNum bn2 = CastToBigNum(StackTop(stack, 1));
                    CBigNum bn;
                    switch (opcode) {
                    case OP_ADD: bn = bn1 + bn2; break;
                    case OP_SUB: bn = bn1 - bn2; break;
                    case OP_BOOLAND: bn = CBigNum(bn1 != bnZero && bn2 != bnZero ? 1 : 0); break;
                    case OP_BOOLOR: bn = CBigNum(bn1 != bnZero || bn2 != bnZero ? 1 : 0); break;
                    case OP_NUMEQUAL:
                    case OP_NUMEQUALVERIFY: bn = CBigNum(bn1 == bn2 ? 1 : 0); break;
                    case OP_NUMNOTEQUAL: bn = CBigNum(bn1 != bn2 ? 1 : 0); break;
                    case OP_LESSTHAN: bn = CBigNum(bn1 < bn2 ? 1 : 0); break;
                    case OP_GREATERTHAN: bn = CBigNum(bn1 > bn2 ? 1 : 0); break;
                    case OP_LESSTHANOREQUAL: bn = CBigNum(bn1 <= bn2 ? 1 : 0); break;
                    case OP_GREATERTHANOREQUAL: bn = CBigNum(bn1 >= bn2 ? 1 : 0); break;
                    case OP_MIN: bn = bn1 < bn2 ? bn1 : bn2; break;
                    case OP_MAX: bn = bn1 > bn2 ? bn1 : bn2; break;
                    default: assert(!"unreachable numeric opcode");
                    }
                    PopStack(stack);
                    PopStack(stack);
                    stack.push_back(bn.GetVch());
                    // The result has been pushed by now, so the VERIFY form reads it back from the
                    // top and removes it when it is true.
                    if (opcode == OP_NUMEQUALVERIFY) {
                        if (!CastToBool(stack.back())) return false;
                        PopStack(stack);
                    }
                    break;
                }

                case OP_WITHIN: {
                    // (x min max -- min <= x < max)
                    if (stack.size() < 3) return false;
                    const CBigNum bnX = CastToBigNum(StackTop(stack, 3));
                    const CBigNum bnMin = CastToBigNum(StackTop(stack, 2));
                    const CBigNum bnMax = CastToBigNum(StackTop(stack, 1));
                    // The lower bound is included and the upper one is not: with bounds 1 and 3,
                    // the values 1 and 2 pass and 3 does not. With min equal to or above max
                    // nothing passes.
                    const bool fValue = bnMin <= bnX && bnX < bnMax;
                    PopStack(stack);
                    PopStack(stack);
                    PopStack(stack);
                    PushBool(stack, fValue);
                    break;
                }

                // Crypto
                case OP_RIPEMD160:
                case OP_SHA1:
                case OP_SHA256:
                case OP_HASH160:
                case OP_HASH256: {
                    if (stack.empty()) return false;
                    // This refers to the item on the stack itself, so the digest has to be
                    // finished before the pop below.
                    const valtype& vch = stack.back();
                    // The buffer must have its full size beforehand, since the hash functions
                    // write through a bare pointer: 32 bytes for the two SHA-256 forms and 20 for
                    // the other three.
                    valtype vchHash((opcode == OP_SHA256 || opcode == OP_HASH256) ? 32 : 20);
                    if (opcode == OP_RIPEMD160) {
                        RIPEMD160(vch.data(), vch.size(), vchHash.data());
                    } else if (opcode == OP_SHA1) {
                        SHA1(vch.data(), vch.size(), vchHash.data());
                    } else if (opcode == OP_SHA256) {
                        SHA256(vch.data(), vch.size(), vchHash.data());
                    } else if (opcode == OP_HASH160) {
                        const uint160 hash160 = Hash160(vch.begin(), vch.end());
                        std::copy(hash160.begin(), hash160.end(), vchHash.begin());
                    } else {
                        const uint256 hash = Hash(vch.begin(), vch.end());
                        std::copy(hash.begin(), hash.end(), vchHash.begin());
                    }
                    PopStack(stack);
                    stack.push_back(std::move(vchHash));
                    break;
                }

                // Reading the opcode has already moved pc past it, so the separator itself is not
                // part of the signed code. One in a branch that is not taken has no effect.
                case OP_CODESEPARATOR:
                    // The signed code starts after the most recent separator.
                    pbegincodehash = pc;
                    break;

                case OP_CHECKSIG:
                case OP_CHECKSIGVERIFY: {
                    // (sig pubkey -- bool)
                    if (stack.size() < 2) return false;
                    // Both references point into the stack and hold only until the pops below.
                    // Building the code and checking the signature leave the stack unchanged.
                    const valtype& vchSig = StackTop(stack, 2);
                    const valtype& vchPubKey = StackTop(stack, 1);
                    // A signature cannot sign itself: it is taken out of the
                    // signed code.
                    const CScript scriptCode = ScriptCodeWithout(pbegincodehash, pend, {&vchSig});
                    // A bad signature is not a script failure by itself: it pushes false, which
                    // the script may go on to test. Only the VERIFY form ends the script here.
                    const bool fSuccess = CheckSig(vchSig, vchPubKey, scriptCode, txTo, nIn, nHashType, flags);
                    PopStack(stack);
                    PopStack(stack);
                    PushBool(stack, fSuccess);
                    if (opcode == OP_CHECKSIGVERIFY) {
                        if (!fSuccess) return false;
                        PopStack(stack);
                    }
                    break;
                }

                case OP_CHECKMULTISIG:
                case OP_CHECKMULTISIGVERIFY: {
                    // (extra sig_s ... sig_1 s pubkey_k ... pubkey_1 k -- bool)
                    // Depths below count from the top (1 is the top).
                    size_t i = 1;
                    if (stack.size() < i) return false;

                    int nKeysCount = CastToBigNum(StackTop(stack, i)).GetInt();
                    if (nKeysCount < 0 || nKeysCount > MAX_PUBKEYS_PER_MULTISIG) return false;
                    // The keys are charged up front, whether or not they get tried, because each
                    // may cost a signature check. This bounds the total work of a script with many
                    // multisig operations.
                    nOpCount += nKeysCount;
                    if (nOpCount > MAX_OPS_PER_SCRIPT) return false;
                    // Traced for 2 of 3: the key count is at depth 1, so ikey is 2 and i becomes
                    // 5, the depth of the signature count. Then isig is 6 and i becomes 8, the
                    // depth of the extra item and also the number of items popped at the end.
                    size_t ikey = ++i;
                    i += nKeysCount;
                    if (stack.size() < i) return false;

                    int nSigsCount = CastToBigNum(StackTop(stack, i)).GetInt();
                    if (nSigsCount < 0 || nSigsCount > nKeysCount) return false;
                    size_t isig = ++i;
                    i += nSigsCount;
                    // One more item than the counts, keys and signatures is
                    // consumed and never looked at.
                    if (stack.size() < i) return false;

                    std::vector<const valtype*> vSigs;
                    // The pointers refer to items on the stack, which must not change size until
                    // the script code has been built.
                    for (int k = 0; k < nSigsCount; k++) vSigs.push_back(&StackTop(stack, isig + k));
                    // All the signatures are removed before the first check, so each of them is
                    // checked against the same code.
                    const CScript scriptCode = ScriptCodeWithout(pbegincodehash, pend, vSigs);

                    // Signatures must come in the order of their keys; each key
                    // is tried once.
                    bool fSuccess = true;
                    // With a signature count of zero the loop does not run and the result is true,
                    // whatever the keys are.
                    while (fSuccess && nSigsCount > 0) {
                        const valtype& vchSig = StackTop(stack, isig);
                        const valtype& vchPubKey = StackTop(stack, ikey);
                        // Both walks start at the item nearest the top. In a 2 of 3 signed by keys
                        // 1 and 3, key 1 matches the first signature, key 2 fails against the
                        // second, and key 3 matches it. The same signatures in the opposite order
                        // fail, since a key already passed is not tried again.
                        if (CheckSig(vchSig, vchPubKey, scriptCode, txTo, nIn, nHashType, flags)) {
                            isig++;
                            nSigsCount--;
                        }
                        // The key is used up whether it matched or not, so one key cannot satisfy
                        // two signatures.
                        ikey++;
                        nKeysCount--;
                        // Gives up once fewer keys than signatures remain. In a 2 of 3, two misses
                        // leave one key for two signatures, and the third key is not tried.
                        if (nSigsCount > nKeysCount) fSuccess = false;
                    }

                    while (i-- > 0) PopStack(stack);
                    PushBool(stack, fSuccess);
                    if (opcode == OP_CHECKMULTISIGVERIFY) {
                        if (!fSuccess) return false;
                        PopStack(stack);
                    }
                    break;
                }

                // OP_RETURN, OP_RESERVED, OP_VER, OP_VERIF, OP_VERNOTIF,
                // OP_RESERVED1, OP_RESERVED2, the unassigned values and
                // OP_INVALIDOPCODE; OP_VERIF and OP_VERNOTIF fail even inside a
                // false branch.
                default:
                    return false;
                }
            }

            // Both stacks share one limit, so moving items to the alternate stack gains no room.
            // The check comes after the operation, which may therefore pass the limit briefly
            // before the script fails.
            if (stack.size() + altstack.size() > MAX_STACK_SIZE) return false;
        }
    } catch (...) {
        // Errors thrown by StackTop, PopStack and CastToBigNum end here, as does any other
        // exception raised while the script runs. The caller sees a plain false.
        return false;
    }

    // The condition stack belongs to one call, so an OP_IF opened in the signature script cannot
    // be closed by the output script.
    if (!vfExec.empty()) return false;
    return true;
}

bool VerifyScript(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                  unsigned int flags, int nHashType)
{
    // The items the signature script leaves here are the output script's inputs. Only the stack
    // passes between the two runs; conditions, the operation count and the alternate stack start
    // afresh.
    std::vector<valtype> stack;
    if (!EvalScript(stack, scriptSig, txTo, nIn, flags, nHashType)) return false;

    // The redeem script runs over the signature script's own result, so keep
    // a copy before the output script changes the stack.
    const bool fPayToScriptHash = scriptPubKey.IsPayToScriptHash();
    std::vector<valtype> stackCopy;
    if (fPayToScriptHash) stackCopy = stack;

    if (!EvalScript(stack, scriptPubKey, txTo, nIn, flags, nHashType)) return false;
    // An empty stack counts as failure, so an output script has to leave a true item on top.
    // Further items below it are ignored.
    if (stack.empty() || !CastToBool(stack.back())) return false;

    if (fPayToScriptHash) {
        // Applies only to outputs that pay to a script hash; for others the signature script may
        // contain any operations EvalScript accepts.
        if (!scriptSig.IsPushOnly()) return false;
        // Not reachable when the output script succeeded (it hashed an item
        // taken from this stack); kept so that no path reads an empty stack.
        if (stackCopy.empty()) return false;
        const valtype& vchRedeem = stackCopy.back();
        // The script takes its own copy of the bytes, because the pop on the next line destroys
        // the item they come from. What remains on the stack is the redeem script's input.
        const CScript scriptRedeem(vchRedeem.begin(), vchRedeem.end());
        stackCopy.pop_back();
        // Evaluated directly and not through VerifyScript, so a redeem script that itself has the
        // pay-to-script-hash form gets no second round: it only compares the hash.
        if (!EvalScript(stackCopy, scriptRedeem, txTo, nIn, flags, nHashType)) return false;
        if (stackCopy.empty()) return false;
        return CastToBool(stackCopy.back());
    }

    return true;
}

// Checks one input of txTo against the output of txFrom that it claims to spend. Amounts, and
// whether that output is already spent, are not looked at here.
bool VerifySignature(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn, unsigned int flags,
                     int nHashType)
{
    // An input index out of range is the caller's error and stops the program in builds with
    // assertions. A bad output index comes from the transaction's own data, so it returns false
    // below.
    assert(nIn < txTo.vin.size());
    const CTxIn& txin = txTo.vin[nIn];
    if (txin.prevout.n >= txFrom.vout.size()) return false;
    const CTxOut& txout = txFrom.vout[txin.prevout.n];
    // Without this, the output at the same index of an unrelated transaction could be checked in
    // place of the one being spent.
    if (txin.prevout.hash != txFrom.GetHash()) return false;
    return VerifyScript(txin.scriptSig, txout.scriptPubKey, txTo, nIn, flags, nHashType);
}

// The signature is taken by value because its last byte is cut off below, while the caller's copy
// is still on the script stack and may be tried against another key.
bool CheckSig(std::vector<unsigned char> vchSig, const std::vector<unsigned char>& vchPubKey,
              const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType,
              unsigned int flags)
{
    const CPubKey pubkey(vchPubKey);
    if (!pubkey.IsValid()) return false;

    // The last byte of the signature is its hash type.
    if (vchSig.empty()) return false;
    // Zero accepts the type the signature names; any other value requires that very type. With
    // nHashType 1, a signature ending in 02 is refused before any hashing is done.
    if (nHashType == 0)
        nHashType = vchSig.back();
    else if (nHashType != vchSig.back())
        return false;
    // The cache and the curve check work on the signature without its type byte. The type still
    // counts, since it is passed to SignatureHash.
    vchSig.pop_back();

    const uint256 sighash = SignatureHash(scriptCode, txTo, nIn, nHashType);

    CSignatureCache& cache = SignatureCache();
    // The cache is consulted even under SCRIPT_FLAG_NOCACHE; the flag only keeps a new result from
    // being stored. Only successes are stored, so a hit means this digest, signature and key have
    // already passed, and a failing signature is verified anew each time.
    if (cache.Get(sighash, vchSig, pubkey)) return true;
    if (!pubkey.Verify(sighash, vchSig)) return false;
    if (!(flags & SCRIPT_FLAG_NOCACHE)) cache.Set(sighash, vchSig, pubkey);
    return true;
}
