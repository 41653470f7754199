// Scripts as values: opcode names, the builder, the parser and the text form.
#include "script/script.h"

#include "util/bignum.h"
#include "util/hash.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

// Turns scripts between three shapes: calls that append operations, the raw bytes, and printed
// text. The builders reduce to appending bytes, with numbers and big numbers ending in the
// byte-vector push, which picks the length encoding. Reading goes the other way through GetOp2, on
// which the push checks, the pattern removal and the printer all rely for operation boundaries.
// The printer then takes its words from a 256-entry name table built at compile time from the
// sparse list below. A script holds no parse state: a reader keeps its own position and must give
// up once a read fails.
struct NamedOp {
    int opcode;
    const char* name;
};

// Every opcode that has a name of its own; all others print "OP_UNKNOWN".
constexpr NamedOp NAMED_OPS[] = {
    {OP_0, "0"},
    {OP_PUSHDATA1, "OP_PUSHDATA1"},
    {OP_PUSHDATA2, "OP_PUSHDATA2"},
    {OP_PUSHDATA4, "OP_PUSHDATA4"},
    {OP_1NEGATE, "-1"},
    {OP_RESERVED, "OP_RESERVED"},
    {OP_1, "1"},
    {OP_2, "2"},
    {OP_3, "3"},
    {OP_4, "4"},
    {OP_5, "5"},
    {OP_6, "6"},
    {OP_7, "7"},
    {OP_8, "8"},
    {OP_9, "9"},
    {OP_10, "10"},
    {OP_11, "11"},
    {OP_12, "12"},
    {OP_13, "13"},
    {OP_14, "14"},
    {OP_15, "15"},
    {OP_16, "16"},
    {OP_NOP, "OP_NOP"},
    {OP_VER, "OP_VER"},
    {OP_IF, "OP_IF"},
    {OP_NOTIF, "OP_NOTIF"},
    {OP_VERIF, "OP_VERIF"},
    {OP_VERNOTIF, "OP_VERNOTIF"},
    {OP_ELSE, "OP_ELSE"},
    {OP_ENDIF, "OP_ENDIF"},
    {OP_VERIFY, "OP_VERIFY"},
    {OP_RETURN, "OP_RETURN"},
    {OP_TOALTSTACK, "OP_TOALTSTACK"},
    {OP_FROMALTSTACK, "OP_FROMALTSTACK"},
    {OP_2DROP, "OP_2DROP"},
    {OP_2DUP, "OP_2DUP"},
    {OP_3DUP, "OP_3DUP"},
    {OP_2OVER, "OP_2OVER"},
    {OP_2ROT, "OP_2ROT"},
    {OP_2SWAP, "OP_2SWAP"},
    {OP_IFDUP, "OP_IFDUP"},
    {OP_DEPTH, "OP_DEPTH"},
    {OP_DROP, "OP_DROP"},
    {OP_DUP, "OP_DUP"},
    {OP_NIP, "OP_NIP"},
    {OP_OVER, "OP_OVER"},
    {OP_PICK, "OP_PICK"},
    {OP_ROLL, "OP_ROLL"},
    {OP_ROT, "OP_ROT"},
    {OP_SWAP, "OP_SWAP"},
    {OP_TUCK, "OP_TUCK"},
    {OP_CAT, "OP_CAT"},
    {OP_SUBSTR, "OP_SUBSTR"},
    {OP_LEFT, "OP_LEFT"},
    {OP_RIGHT, "OP_RIGHT"},
    {OP_SIZE, "OP_SIZE"},
    {OP_INVERT, "OP_INVERT"},
    {OP_AND, "OP_AND"},
    {OP_OR, "OP_OR"},
    {OP_XOR, "OP_XOR"},
    {OP_EQUAL, "OP_EQUAL"},
    {OP_EQUALVERIFY, "OP_EQUALVERIFY"},
    {OP_RESERVED1, "OP_RESERVED1"},
    {OP_RESERVED2, "OP_RESERVED2"},
    {OP_1ADD, "OP_1ADD"},
    {OP_1SUB, "OP_1SUB"},
    {OP_2MUL, "OP_2MUL"},
    {OP_2DIV, "OP_2DIV"},
    {OP_NEGATE, "OP_NEGATE"},
    {OP_ABS, "OP_ABS"},
    {OP_NOT, "OP_NOT"},
    {OP_0NOTEQUAL, "OP_0NOTEQUAL"},
    {OP_ADD, "OP_ADD"},
    {OP_SUB, "OP_SUB"},
    {OP_MUL, "OP_MUL"},
    {OP_DIV, "OP_DIV"},
    {OP_MOD, "OP_MOD"},
    {OP_LSHIFT, "OP_LSHIFT"},
    {OP_RSHIFT, "OP_RSHIFT"},
    {OP_BOOLAND, "OP_BOOLAND"},
    {OP_BOOLOR, "OP_BOOLOR"},
    {OP_NUMEQUAL, "OP_NUMEQUAL"},
    {OP_NUMEQUALVERIFY, "OP_NUMEQUALVERIFY"},
    {OP_NUMNOTEQUAL, "OP_NUMNOTEQUAL"},
    {OP_LESSTHAN, "OP_LESSTHAN"},
    {OP_GREATERTHAN, "OP_GREATERTHAN"},
    {OP_LESSTHANOREQUAL, "OP_LESSTHANOREQUAL"},
    {OP_GREATERTHANOREQUAL, "OP_GREATERTHANOREQUAL"},
    {OP_MIN, "OP_MIN"},
    {OP_MAX, "OP_MAX"},
    {OP_WITHIN, "OP_WITHIN"},
    {OP_RIPEMD160, "OP_RIPEMD160"},
    {OP_SHA1, "OP_SHA1"},
    {OP_SHA256, "OP_SHA256"},
    {OP_HASH160, "OP_HASH160"},
    {OP_HASH256, "OP_HASH256"},
    {OP_CODESEPARATOR, "OP_CODESEPARATOR"},
    {OP_CHECKSIG, "OP_CHECKSIG"},
    {OP_CHECKSIGVERIFY, "OP_CHECKSIGVERIFY"},
    {OP_CHECKMULTISIG, "OP_CHECKMULTISIG"},
    {OP_CHECKMULTISIGVERIFY, "OP_CHECKMULTISIGVERIFY"},
    {OP_NOP1, "OP_NOP1"},
    {OP_NOP2, "OP_NOP2"},
    {OP_NOP3, "OP_NOP3"},
    {OP_NOP4, "OP_NOP4"},
    {OP_NOP5, "OP_NOP5"},
    {OP_NOP6, "OP_NOP6"},
    {OP_NOP7, "OP_NOP7"},
    {OP_NOP8, "OP_NOP8"},
    {OP_NOP9, "OP_NOP9"},
    {OP_NOP10, "OP_NOP10"},
    {OP_INVALIDOPCODE, "OP_INVALIDOPCODE"},
};

// Spreads the sparse list into a table indexed by opcode byte. The filler goes in first, so bytes
// absent from the list still point to a string, not null; swapping the loops would wipe the names.
// If two entries shared an opcode, the later would win.
constexpr std::array<const char*, 256> MakeOpNames()
{
    std::array<const char*, 256> names{};
    for (const char*& name : names) name = "OP_UNKNOWN";
    for (const NamedOp& op : NAMED_OPS) names[op.opcode] = op.name;
    return names;
}

// Evaluated at compile time, so an entry outside 0-255 breaks the build. The entries are string
// literals: pointers handed out by GetOpName stay valid for the whole run and must not be freed.
constexpr std::array<const char*, 256> OP_NAMES = MakeOpNames();

} // namespace

const char* GetOpName(opcodetype opcode)
{
    if (opcode < 0 || opcode > 0xff) return "OP_UNKNOWN";
    return OP_NAMES[opcode];
}

std::string ValueString(const std::vector<unsigned char>& vch)
{
    // Four bytes is the cut because the value goes through an int; a longer number could exceed
    // it. The byte 11 (hex) prints "17".
    if (vch.size() <= 4) return std::to_string(CBigNum(vch).GetInt());
    return HexStr(vch.begin(), vch.end());
}

CScript& CScript::operator<<(opcodetype opcode)
{
    // Checked before the cast, which would otherwise turn 0x100 into 0x00, a valid OP_0.
    if (opcode < 0 || opcode > 0xff) throw std::runtime_error("CScript::operator<<() : invalid opcode");
    push_back(static_cast<unsigned char>(opcode));
    return *this;
}

CScript& CScript::operator<<(const CBigNum& b)
{
    // Goes straight to the byte push, so small numbers get no single-byte opcode: 5 becomes 01 05
    // here, but 55 through PushInt64. HasCanonicalPushes refuses the first form.
    return *this << b.GetVch();
}

CScript& CScript::operator<<(const std::vector<unsigned char>& b)
{
    // Pushing a script onto itself: copy first, as the insert below would read
    // from storage it may reallocate.
    if (&b == static_cast<const std::vector<unsigned char>*>(this)) {
        const std::vector<unsigned char> copy(b);
        return *this << copy;
    }
    const size_t n = b.size();
    // Below 76 the length byte is itself the opcode, so an empty vector yields 00, which is OP_0.
    // A length of 76 would read as OP_PUSHDATA1, hence 4c 4c for 76 bytes and 4d 2c 01 for 300.
    if (n < OP_PUSHDATA1) {
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xff) {
        push_back(OP_PUSHDATA1);
        push_back(static_cast<unsigned char>(n));
    } else if (n <= 0xffff) {
        push_back(OP_PUSHDATA2);
        push_back(static_cast<unsigned char>(n));
        push_back(static_cast<unsigned char>(n >> 8));
    } else {
        push_back(OP_PUSHDATA4);
        for (int i = 0; i < 4; i++) push_back(static_cast<unsigned char>(n >> (8 * i)));
    }
    insert(end(), b.begin(), b.end());
    return *this;
}

CScript& CScript::operator<<(const CPubKey& key)
{
    // A bare length byte is enough, as key sizes stay below 76, where a length doubles as the push
    // opcode.
    push_back(static_cast<unsigned char>(key.size()));
    insert(end(), key.begin(), key.end());
    return *this;
}

CScript& CScript::PushInt64(int64_t n)
{
    // The offset is 0x50, so -1 gives 4f, 1 gives 51 and 16 gives 60. Zero must stay out of this
    // branch: it would become 50, OP_RESERVED.
    if (n == -1 || (n >= 1 && n <= 16)) {
        push_back(static_cast<unsigned char>(n + (OP_1 - 1)));
        return *this;
    }
    return *this << CBigNum(n).GetVch();
}

// Joins raw bytes without regard to operations. If a ends in an unfinished push, b's first bytes
// become its data: 02 aa followed by 51 parses as one push of aa 51.
CScript operator+(const CScript& a, const CScript& b)
{
    CScript ret;
    ret.reserve(a.size() + b.size());
    ret.insert(ret.end(), a.begin(), a.end());
    ret.insert(ret.end(), b.begin(), b.end());
    return ret;
}

bool CScript::GetOp(iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>& vchRet)
{
    const_iterator pc2 = pc;
    const bool fRet = GetOp2(pc2, opcodeRet, &vchRet);
    // A const_iterator does not convert back to an iterator, so the position is carried over as an
    // offset. This happens on failure too, leaving pc wherever GetOp2 stopped.
    pc = begin() + (pc2 - cbegin());
    return fRet;
}

bool CScript::GetOp(iterator& pc, opcodetype& opcodeRet)
{
    const_iterator pc2 = pc;
    const bool fRet = GetOp2(pc2, opcodeRet, nullptr);
    pc = begin() + (pc2 - cbegin());
    return fRet;
}

bool CScript::GetOp2(const_iterator& pc, opcodetype& opcodeRet, std::vector<unsigned char>* pvchRet) const
{
    // Outputs are reset up front, so every failing return below leaves them in the failure state.
    // A real ff byte also reports OP_INVALIDOPCODE but returns true, so callers must test the
    // return value, not the opcode.
    opcodeRet = OP_INVALIDOPCODE;
    if (pvchRet) pvchRet->clear();
    if (pc >= end()) return false;

    const unsigned int opcode = *pc++;
    if (opcode <= OP_PUSHDATA4) {
        size_t nLenBytes = 0;
        if (opcode == OP_PUSHDATA1)
            nLenBytes = 1;
        else if (opcode == OP_PUSHDATA2)
            nLenBytes = 2;
        else if (opcode == OP_PUSHDATA4)
            nLenBytes = 4;

        size_t nSize = opcode;
        if (nLenBytes > 0) {
            // Compares the bytes left with the bytes needed, so no iterator past the end is ever
            // formed, however large the claimed length.
            if (static_cast<size_t>(end() - pc) < nLenBytes) return false;
            nSize = 0;
            // Little-endian: 2c 01 gives 0x2c | 0x01 << 8 = 300.
            for (size_t i = 0; i < nLenBytes; i++) nSize |= static_cast<size_t>(pc[i]) << (8 * i);
            pc += nLenBytes;
        }
        if (static_cast<size_t>(end() - pc) < nSize) return false;
        if (pvchRet) pvchRet->assign(pc, pc + nSize);
        pc += nSize;
    }
    opcodeRet = static_cast<opcodetype>(opcode);
    return true;
}

bool CScript::IsPushOnly() const
{
    const_iterator pc = begin();
    opcodetype opcode;
    while (pc < end()) {
        // The loop condition has already ruled out the end of the script, so a failure here means
        // a malformed push.
        if (!GetOp(pc, opcode)) return false;
        if (opcode > OP_16) return false;
    }
    return true;
}

bool CScript::HasCanonicalPushes() const
{
    const_iterator pc = begin();
    opcodetype opcode;
    std::vector<unsigned char> data;
    while (pc < end()) {
        if (!GetOp(pc, opcode, data)) return false;
        if (opcode > OP_16) continue;
        // Catches direct one-byte pushes such as 01 05, which 55 expresses in one byte. The same
        // datum behind OP_PUSHDATA1 falls to the next test.
        if (opcode > OP_0 && opcode < OP_PUSHDATA1 && data.size() == 1 && data[0] <= 16) return false;
        if (opcode == OP_PUSHDATA1 && data.size() < OP_PUSHDATA1) return false;
        if (opcode == OP_PUSHDATA2 && data.size() <= 0xff) return false;
        if (opcode == OP_PUSHDATA4 && data.size() <= 0xffff) return false;
    }
    return true;
}

int CScript::FindAndDelete(const CScript& b)
{
    // An empty pattern would match everywhere and erase nothing, so the inner loop below would
    // never end.
    if (b.empty()) return 0;
    // Removing a script from itself leaves nothing to compare against.
    if (&b == this) {
        const CScript copy(b);
        return FindAndDelete(copy);
    }
    int nFound = 0;
    iterator pc = begin();
    opcodetype opcode;
    do {
        // Tests for a match before stepping over an operation, and again at the same place after
        // an erase. Pushed data is skipped whole: deleting 51 leaves 01 51 intact. The position
        // never moves back, so deleting 51 52 from 51 51 52 52 returns 1 and leaves 51 52.
        while (static_cast<size_t>(end() - pc) >= b.size() && std::memcmp(&*pc, b.data(), b.size()) == 0) {
            pc = erase(pc, pc + b.size());
            ++nFound;
        }
    } while (GetOp(pc, opcode));
    return nFound;
}

std::string CScript::ToString(bool fShort) const
{
    std::string str;
    opcodetype opcode;
    std::vector<unsigned char> vch;
    const_iterator pc = begin();
    while (pc < end()) {
        if (!str.empty()) str += ' ';
        if (!GetOp(pc, opcode, vch)) {
            str += "[error]";
            return str;
        }
        // OP_0 lands here with empty data and prints "0" through ValueString. The text cannot be
        // parsed back reliably: the opcode 55 and the push 01 05 both print "5".
        if (opcode <= OP_PUSHDATA4) {
            const std::string value = ValueString(vch);
            str += fShort ? value.substr(0, 10) : value;
        } else {
            str += GetOpName(opcode);
        }
    }
    return str;
}

// Hashes the exact bytes, without the length prefix of the serialized form. Scripts that push the
// same value in different encodings, such as 55 and 01 05, therefore get different identifiers.
CScriptID::CScriptID(const CScript& script) : uint160(Hash160(script.begin(), script.end())) {}
