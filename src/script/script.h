// Scripts as values: the opcode set and its names, push encodings, the builder
// and parser of CScript, its text form, script identifiers and destinations.
#ifndef ZELVO_SCRIPT_SCRIPT_H
#define ZELVO_SCRIPT_SCRIPT_H

#include "script/key.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class CBigNum;

// The largest datum a script may push; the interpreter refuses longer pushes and
// the key stores refuse longer redeem scripts.
static const unsigned int MAX_SCRIPT_ELEMENT_SIZE = 520;

// The most keys one multisig operation may name; also what an inexact
// signature-operation count charges for one.
static const int MAX_PUBKEYS_PER_MULTISIG = 20;

// One opcode byte. The underlying type is wider than a byte so that a value
// outside 0-255 can be represented and refused by the builder.
enum opcodetype : int {
    // pushes
    OP_0 = 0x00,
    OP_PUSHDATA1 = 0x4c,
    OP_PUSHDATA2 = 0x4d,
    OP_PUSHDATA4 = 0x4e,
    OP_1NEGATE = 0x4f,
    OP_RESERVED = 0x50,
    OP_1 = 0x51,
    OP_2 = 0x52,
    OP_3 = 0x53,
    OP_4 = 0x54,
    OP_5 = 0x55,
    OP_6 = 0x56,
    OP_7 = 0x57,
    OP_8 = 0x58,
    OP_9 = 0x59,
    OP_10 = 0x5a,
    OP_11 = 0x5b,
    OP_12 = 0x5c,
    OP_13 = 0x5d,
    OP_14 = 0x5e,
    OP_15 = 0x5f,
    OP_16 = 0x60,

    // flow control
    OP_NOP = 0x61,
    OP_VER = 0x62,
    OP_IF = 0x63,
    OP_NOTIF = 0x64,
    OP_VERIF = 0x65,
    OP_VERNOTIF = 0x66,
    OP_ELSE = 0x67,
    OP_ENDIF = 0x68,
    OP_VERIFY = 0x69,
    OP_RETURN = 0x6a,

    // stack
    OP_TOALTSTACK = 0x6b,
    OP_FROMALTSTACK = 0x6c,
    OP_2DROP = 0x6d,
    OP_2DUP = 0x6e,
    OP_3DUP = 0x6f,
    OP_2OVER = 0x70,
    OP_2ROT = 0x71,
    OP_2SWAP = 0x72,
    OP_IFDUP = 0x73,
    OP_DEPTH = 0x74,
    OP_DROP = 0x75,
    OP_DUP = 0x76,
    OP_NIP = 0x77,
    OP_OVER = 0x78,
    OP_PICK = 0x79,
    OP_ROLL = 0x7a,
    OP_ROT = 0x7b,
    OP_SWAP = 0x7c,
    OP_TUCK = 0x7d,

    // splice
    OP_CAT = 0x7e,
    OP_SUBSTR = 0x7f,
    OP_LEFT = 0x80,
    OP_RIGHT = 0x81,
    OP_SIZE = 0x82,

    // bit logic
    OP_INVERT = 0x83,
    OP_AND = 0x84,
    OP_OR = 0x85,
    OP_XOR = 0x86,
    OP_EQUAL = 0x87,
    OP_EQUALVERIFY = 0x88,
    OP_RESERVED1 = 0x89,
    OP_RESERVED2 = 0x8a,

    // numeric
    OP_1ADD = 0x8b,
    OP_1SUB = 0x8c,
    OP_2MUL = 0x8d,
    OP_2DIV = 0x8e,
    OP_NEGATE = 0x8f,
    OP_ABS = 0x90,
    OP_NOT = 0x91,
    OP_0NOTEQUAL = 0x92,
    OP_ADD = 0x93,
    OP_SUB = 0x94,
    OP_MUL = 0x95,
    OP_DIV = 0x96,
    OP_MOD = 0x97,
    OP_LSHIFT = 0x98,
    OP_RSHIFT = 0x99,
    OP_BOOLAND = 0x9a,
    OP_BOOLOR = 0x9b,
    OP_NUMEQUAL = 0x9c,
    OP_NUMEQUALVERIFY = 0x9d,
    OP_NUMNOTEQUAL = 0x9e,
    OP_LESSTHAN = 0x9f,
    OP_GREATERTHAN = 0xa0,
    OP_LESSTHANOREQUAL = 0xa1,
    OP_GREATERTHANOREQUAL = 0xa2,
    OP_MIN = 0xa3,
    OP_MAX = 0xa4,
    OP_WITHIN = 0xa5,

    // crypto
    OP_RIPEMD160 = 0xa6,
    OP_SHA1 = 0xa7,
    OP_SHA256 = 0xa8,
    OP_HASH160 = 0xa9,
    OP_HASH256 = 0xaa,
    OP_CODESEPARATOR = 0xab,
    OP_CHECKSIG = 0xac,
    OP_CHECKSIGVERIFY = 0xad,
    OP_CHECKMULTISIG = 0xae,
    OP_CHECKMULTISIGVERIFY = 0xaf,

    // no-ops kept for later use
    OP_NOP1 = 0xb0,
    OP_NOP2 = 0xb1,
    OP_NOP3 = 0xb2,
    OP_NOP4 = 0xb3,
    OP_NOP5 = 0xb4,
    OP_NOP6 = 0xb5,
    OP_NOP7 = 0xb6,
    OP_NOP8 = 0xb7,
    OP_NOP9 = 0xb8,
    OP_NOP10 = 0xb9,

    // Placeholders of the standard-template table only; never valid in a real script.
    TPL_SMALL_DATA = 0xf9,
    TPL_SMALL_INTEGER = 0xfa,
    TPL_PUBKEYS = 0xfb,
    TPL_PUBKEY_HASH = 0xfd,
    TPL_PUBKEY = 0xfe,

    // The invalid opcode; also what a failed read reports.
    OP_INVALIDOPCODE = 0xff,
};

// The printed name of an opcode: "0", "-1", "1" ... "16" for the small numbers,
// "OP_..." for the named opcodes, "OP_UNKNOWN" for direct pushes, unassigned
// values, the template placeholders and any value outside 0-255.
const char* GetOpName(opcodetype opcode);

// The text of a pushed datum: up to 4 bytes as its script-number value in
// decimal (the empty datum and a negative zero print "0"); longer data as
// lower-case hex without separators.
std::string ValueString(const std::vector<unsigned char>& vch);

class CScript;

// The identifier of a script: Hash160 of its bytes. The key under which key
// stores keep redeem scripts and the payload of script addresses.
class CScriptID : public uint160
{
public:
    CScriptID() = default;
    CScriptID(const uint160& in) : uint160(in) {}
    explicit CScriptID(const CScript& script);
};

// The destination an output pays to: none, a key identifier or a script
// identifier (alternatives 0, 1 and 2). Destinations order by alternative
// first, then by identifier value.
class CNoDestination
{
public:
    friend bool operator==(const CNoDestination&, const CNoDestination&) { return true; }
    friend bool operator<(const CNoDestination&, const CNoDestination&) { return false; }
};

using CTxDestination = std::variant<CNoDestination, CKeyID, CScriptID>;

// A script: the bytes of opcodes and pushed data, nothing else. Serialized as a
// byte vector (CompactSize length, then the bytes).
class CScript : public std::vector<unsigned char>
{
public:
    CScript() = default;
    // The bytes of a range, such as the rest of a script after a position.
    CScript(const_iterator pbegin, const_iterator pend) : std::vector<unsigned char>(pbegin, pend) {}
    CScript(const unsigned char* pbegin, const unsigned char* pend) : std::vector<unsigned char>(pbegin, pend) {}

    // Builders: each appends to the script and returns it.

    // Appends the opcode byte; a value outside 0-255 throws std::runtime_error
    // "CScript::operator<<() : invalid opcode" and leaves the script unchanged.
    CScript& operator<<(opcodetype opcode);
    // The same as PushInt64.
    CScript& operator<<(int64_t n) { return PushInt64(n); }
    // A push of the number's script-number bytes (zero is the empty push).
    CScript& operator<<(const CBigNum& b);
    // A push of the bytes in the shortest encoding: the length byte below 76,
    // else OP_PUSHDATA1/2/4 with a 1-, 2- or 4-byte little-endian length.
    CScript& operator<<(const std::vector<unsigned char>& b);
    // One length byte equal to the key's size (33 or 65; 0 for an invalid key),
    // then the key's bytes.
    CScript& operator<<(const CPubKey& key);

    // -1 and 1 to 16 as the single opcodes OP_1NEGATE and OP_1 ... OP_16; every
    // other value, 0 included, as a push of its script-number bytes (0 is the
    // empty push 00, 17 is 01 11).
    CScript& PushInt64(int64_t n);

    // Concatenation of the bytes; no push.
    friend CScript operator+(const CScript& a, const CScript& b);

    // Readers. GetOp reads the operation at pc and moves pc past it. On success
    // the opcode (and, where asked, the pushed data; empty for other opcodes) is
    // returned. It fails at the end of the script and on a push whose length
    // bytes or data run past the end; then the opcode is OP_INVALIDOPCODE, the
    // data is empty, and pc may already have moved past the opcode and length
    // bytes: stop reading the script at a failure.
    bool GetOp(iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet);
    bool GetOp(iterator& pc, opcodetype& opcodeRet);
    bool GetOp(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet) const
    {
        return GetOp2(pc, opcodeRet, &vchRet);
    }
    bool GetOp(const_iterator& pc, opcodetype& opcodeRet) const { return GetOp2(pc, opcodeRet, nullptr); }
    // The reader behind every GetOp; pvchRet may be null.
    bool GetOp2(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>* pvchRet) const;

    // True when the script parses and holds no opcode above OP_16 (OP_RESERVED
    // and OP_1NEGATE count as pushes). The empty script is push-only.
    bool IsPushOnly() const;

    // True when the script parses and every push uses its shortest form: a
    // single byte 0 to 16 must be OP_0 ... OP_16 (0x81 is not refused), and
    // OP_PUSHDATA1/2/4 must carry more than 75, 255 and 65,535 bytes.
    bool HasCanonicalPushes() const;

    // Removes every occurrence of b's bytes that starts at an operation
    // boundary (including boundaries that an earlier removal aligns), and
    // returns the number removed. An empty b removes nothing. Stops at the
    // first operation that does not parse.
    int FindAndDelete(const CScript& b);

    // The operations separated by single blanks: ValueString for pushes (cut to
    // 10 characters when fShort), GetOpName for other opcodes, and "[error]"
    // in place of an operation that does not parse, after which it stops.
    std::string ToString(bool fShort = false) const;

    // The standard forms, defined with the output templates (standard.cpp).

    // Replaces the script by the standard output of the destination: a key id
    // gives 76 a9 14 <20 bytes> 88 ac, a script id a9 14 <20 bytes> 87, no
    // destination the empty script. The 20 bytes are the identifier's stored bytes.
    void SetDestination(const CTxDestination& dest);
    // Replaces the script by OP_m, each key pushed in order, OP_n,
    // OP_CHECKMULTISIG, n being keys.size(). m and n must lie in 0 to 16: the
    // program stops on "n >= 0 && n <= 16" otherwise, so check user input first.
    void SetMultisig(int nRequired, const std::vector<CPubKey>& keys);
    // The pay-to-script-hash form: exactly 23 bytes, a9 14 ... 87.
    bool IsPayToScriptHash() const;
    // Signature operations in the script, reading until the first operation that
    // does not parse: OP_CHECKSIG(VERIFY) counts 1; OP_CHECKMULTISIG(VERIFY) counts
    // the key count when fAccurate and it directly follows OP_1 ... OP_16, else 20.
    unsigned int GetSigOpCount(bool fAccurate) const;
    // Signature operations of spending this output with scriptSig: for a
    // pay-to-script-hash output the accurate count of the redeem script (the
    // signature script's last push); 0 when the signature script does not parse
    // or holds an opcode above OP_16. For any other output, its own accurate count.
    unsigned int GetSigOpCount(const CScript& scriptSig) const;

    unsigned int GetSerializeSize(int nType, int nVersion) const
    {
        return ::GetSerializeSize(static_cast<const std::vector<unsigned char>&>(*this), nType, nVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const
    {
        ::Serialize(s, static_cast<const std::vector<unsigned char>&>(*this), nType, nVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion)
    {
        ::Unserialize(s, static_cast<std::vector<unsigned char>&>(*this), nType, nVersion);
    }
};


#endif // ZELVO_SCRIPT_SCRIPT_H
