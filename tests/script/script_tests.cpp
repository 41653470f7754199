// Tests of scripts as values: builder, parser, text form, push checks,
// sub-script removal, script identifiers and destinations.
#include "script/script.h"

#include "common/hex.h"
#include "common/scripts.h"
#include "util/serialize.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Checks scripts mostly through tables that pair hex input with the expected result, so a new case
// is usually just a new row. Scripts are either built with the << operators or read raw with
// ScriptFromHex, which also lets in broken ones, and are then compared as hex, as text or opcode
// by opcode through GetOp. The builder, the parser and the canonical-push check are held against
// each other: what << writes must be read back whole and count as shortest. Later tests cover
// removal of sub-scripts, serialization, identifiers and the ordering of destinations. The tests
// share no state, so their order does not matter.
TEST(Script, PushInt64)
{
    // Expected bytes computed independently from the script-number rules.
    struct Case { int64_t n; const char* hex; };
    // -1 and 0 to 16 have single-byte opcodes; other values are pushed as little-endian magnitude
    // with the sign in the top bit of the last byte. When the magnitude already uses that bit, a
    // byte is added: 128 is 80 00, and -128 is 80 80. For the same reason INT64_MIN needs nine
    // bytes, and its magnitude does not fit in int64_t.
    const Case cases[] = {
        {0, "00"},
        {-1, "4f"},
        {1, "51"},
        {16, "60"},
        {17, "0111"},
        {-2, "0182"},
        {128, "028000"},
        {-128, "028080"},
        {255, "02ff00"},
        {256, "020001"},
        {-256, "020081"},
        {2147483647, "04ffffff7f"},
        {-2147483647LL - 1, "050000008080"},
        {INT64_MAX, "08ffffffffffffff7f"},
        {INT64_MIN, "09000000000000008080"},
    };
    for (const Case& c : cases) {
        CScript viaMember;
        viaMember.PushInt64(c.n);
        EXPECT_EQ(Hex(viaMember), c.hex) << c.n;
        CScript viaOperator;
        viaOperator << c.n;
        EXPECT_EQ(viaOperator, viaMember) << c.n;
    }
    // Plain int arguments choose the number push, not an opcode.
    CScript s;
    // 2 becomes the opcode 52 and 17 the one-byte push 01 11. Taken as opcodes, they would give 02
    // 11 instead.
    s << 2 << 17;
    EXPECT_EQ(Hex(s), "520111");
}

TEST(Script, PushDataUsesShortestEncoding)
{
    struct Case { size_t size; const char* prefix; };
    // The sizes sit on both sides of each change of form: a bare length byte up to 75, then 4c
    // with one length byte up to 255, 4d with two up to 65535, and 4e with four. Lengths are
    // little-endian, so 256 is written 00 01.
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {75, "4b"},
        {76, "4c4c"},
        {255, "4cff"},
        {256, "4d0001"},
        {65535, "4dffff"},
        {65536, "4e00000100"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> data(c.size);
        // For the one-byte case this gives 0x21, or 33. A value from 1 to 16 has an opcode of its
        // own, and pushing it as data would fail the canonical check below.
        for (size_t i = 0; i < c.size; i++) data[i] = static_cast<unsigned char>(i * 7 + 0x21); // never a small number
        CScript s;
        s << data;
        const std::vector<unsigned char> prefix = ParseHex(c.prefix);
        // Fatal on a mismatch, because the std::equal calls below read as many bytes from s as the
        // expected ranges hold.
        ASSERT_EQ(s.size(), prefix.size() + c.size) << c.size;
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), s.begin())) << c.size;
        EXPECT_TRUE(std::equal(data.begin(), data.end(), s.begin() + prefix.size())) << c.size;

        // The reader gives back the same datum and consumes exactly the push.
        CScript::const_iterator pc = s.begin();
        opcodetype opcode;
        std::vector<unsigned char> read;
        ASSERT_TRUE(s.GetOp(pc, opcode, read)) << c.size;
        // The first prefix byte is the opcode itself. For a direct push that is the length, such
        // as 0x4b for 75 bytes.
        EXPECT_EQ(opcode, static_cast<opcodetype>(prefix[0])) << c.size;
        EXPECT_EQ(read, data) << c.size;
        EXPECT_TRUE(pc == s.end()) << c.size;
        EXPECT_TRUE(s.HasCanonicalPushes()) << c.size;
        EXPECT_TRUE(s.IsPushOnly()) << c.size;
    }
}

TEST(Script, BuilderOpcodesKeysAndConcatenation)
{
    CScript s;
    s << OP_DUP << OP_HASH160;
    EXPECT_EQ(Hex(s), "76a9");

    // An opcode above 0xff (or below 0) is refused and nothing is appended.
    EXPECT_THROW(s << static_cast<opcodetype>(0x100), std::runtime_error);
    EXPECT_THROW(s << static_cast<opcodetype>(-1), std::runtime_error);
    // EXPECT_THROW checks only the type of the exception, so the message needs a try block of its
    // own.
    try {
        s << static_cast<opcodetype>(0x1ff);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CScript::operator<<() : invalid opcode");
    }
    EXPECT_EQ(Hex(s), "76a9");

    // A public key is pushed with its own length byte.
    std::vector<unsigned char> compressed(33, 0x11);
    // The leading byte tells the form of a serialized public key: 02 for a compressed one of 33
    // bytes, 04 for an uncompressed one of 65.
    compressed[0] = 0x02;
    std::vector<unsigned char> uncompressed(65, 0x22);
    uncompressed[0] = 0x04;
    CScript k;
    k << CPubKey(compressed) << CPubKey(uncompressed) << CPubKey();
    // The layout is a length at 0, the first key at 1 to 33, a length at 34, the second key at 35
    // to 99, and a final zero at 100. The size is asserted first because the checks below index
    // into it.
    ASSERT_EQ(k.size(), 1u + 33 + 1 + 65 + 1);
    EXPECT_EQ(k[0], 33);
    EXPECT_TRUE(std::equal(compressed.begin(), compressed.end(), k.begin() + 1));
    EXPECT_EQ(k[34], 65);
    EXPECT_TRUE(std::equal(uncompressed.begin(), uncompressed.end(), k.begin() + 35));
    EXPECT_EQ(k.back(), 0x00); // an invalid key pushes nothing

    // + concatenates the bytes without a push.
    const CScript a = ScriptFromHex("5152");
    const CScript b = ScriptFromHex("ac");
    EXPECT_EQ(Hex(a + b), "5152ac");
    EXPECT_EQ(Hex(a), "5152");

    // A script pushed onto itself is pushed as it was before the push.
    CScript self = ScriptFromHex("5152");
    // Source and target are the same object. The length byte 02 counts the two old bytes, and
    // those two bytes follow it, so the growth of the script must not leak into the pushed data.
    self << self;
    EXPECT_EQ(Hex(self), "5152025152");

    // A range constructor takes the rest of a script after a position.
    const CScript tail(s.begin() + 1, s.end());
    EXPECT_EQ(Hex(tail), "a9");
}

TEST(Script, GetOpReadsEveryPushFormAndFailsOnTruncation)
{
    // The consumed count is compared only for rows that parse; for failing rows the position is
    // not checked.
    struct Case { const char* hex; bool ok; int opcode; const char* data; size_t consumed; };
    const Case cases[] = {
        {"", false, OP_INVALIDOPCODE, "", 0},
        {"00", true, OP_0, "", 1},
        {"ac", true, OP_CHECKSIG, "", 1},
        {"02aabb", true, 0x02, "aabb", 3},
        {"4c00", true, OP_PUSHDATA1, "", 2},
        {"4c01aa", true, OP_PUSHDATA1, "aa", 3},
        {"4d0100aa", true, OP_PUSHDATA2, "aa", 4},      // longer form than needed is read
        {"4e01000000aa", true, OP_PUSHDATA4, "aa", 6},
        {"4c", false, OP_INVALIDOPCODE, "", 1},         // no length byte
        {"4d01", false, OP_INVALIDOPCODE, "", 1},       // one of two length bytes
        {"4e010000", false, OP_INVALIDOPCODE, "", 1},   // three of four length bytes
        {"02aa", false, OP_INVALIDOPCODE, "", 1},       // one data byte short
        {"4effffffff", false, OP_INVALIDOPCODE, "", 5}, // 4 GiB claimed, nothing there
        {"4c02aa", false, OP_INVALIDOPCODE, "", 2},
    };
    for (const Case& c : cases) {
        const CScript s = ScriptFromHex(c.hex);
        CScript::const_iterator pc = s.begin();
        // Both outputs start with values that no row expects, so an output left untouched by GetOp
        // shows up. A failed read must set OP_INVALIDOPCODE and empty the data.
        opcodetype opcode = OP_NOP;
        std::vector<unsigned char> data = {0x99};
        EXPECT_EQ(s.GetOp(pc, opcode, data), c.ok) << c.hex;
        EXPECT_EQ(opcode, c.opcode) << c.hex;
        EXPECT_EQ(Hex(data), c.data) << c.hex;
        if (c.ok) {
            EXPECT_EQ(static_cast<size_t>(pc - s.begin()), c.consumed) << c.hex;
        }

        // The forms without data output and with a mutable position agree.
        CScript mutableScript = s;
        CScript::iterator mpc = mutableScript.begin();
        opcodetype opcode2 = OP_NOP;
        EXPECT_EQ(mutableScript.GetOp(mpc, opcode2), c.ok) << c.hex;
        EXPECT_EQ(opcode2, c.opcode) << c.hex;
        if (c.ok) {
            EXPECT_EQ(static_cast<size_t>(mpc - mutableScript.begin()), c.consumed) << c.hex;
        }
    }
}

TEST(Script, GetOpWalksAScript)
{
    // The pieces join into 25 bytes: two opcodes, a push of 20 bytes (0x14), and two more opcodes.
    const CScript s = ScriptFromHex("76a914" "0102030405060708090a0b0c0d0e0f1011121314" "88ac");
    CScript::const_iterator pc = s.begin();
    opcodetype opcode;
    std::vector<unsigned char> data;
    std::vector<int> opcodes;
    while (s.GetOp(pc, opcode, data)) opcodes.push_back(opcode);
    // A direct push is reported by its length, here 0x14, and its 20 bytes are not taken for
    // opcodes.
    EXPECT_EQ(opcodes, (std::vector<int>{OP_DUP, OP_HASH160, 0x14, OP_EQUALVERIFY, OP_CHECKSIG}));
    // GetOp returns false at the end of a script as well as on a broken push, so the loop ending
    // proves little by itself; the position is checked too.
    EXPECT_TRUE(pc == s.end());
}

TEST(Script, OpNames)
{
    struct Case { int opcode; const char* name; };
    // The rows mark the edges of the named ranges. Direct pushes from 01 to 4b have no name, nor
    // do values above b9 except ff, and values outside a byte must not fail either.
    const Case cases[] = {
        {0x00, "0"},
        {0x01, "OP_UNKNOWN"},
        {0x4b, "OP_UNKNOWN"},
        {0x4c, "OP_PUSHDATA1"},
        {0x4d, "OP_PUSHDATA2"},
        {0x4e, "OP_PUSHDATA4"},
        {0x4f, "-1"},
        {0x50, "OP_RESERVED"},
        {0x51, "1"},
        {0x5a, "10"},
        {0x60, "16"},
        {0x61, "OP_NOP"},
        {0x6a, "OP_RETURN"},
        {0x6b, "OP_TOALTSTACK"},
        {0x7d, "OP_TUCK"},
        {0x7e, "OP_CAT"},
        {0x82, "OP_SIZE"},
        {0x83, "OP_INVERT"},
        {0x8a, "OP_RESERVED2"},
        {0x8b, "OP_1ADD"},
        {0x92, "OP_0NOTEQUAL"},
        {0xa5, "OP_WITHIN"},
        {0xa6, "OP_RIPEMD160"},
        {0xab, "OP_CODESEPARATOR"},
        {0xac, "OP_CHECKSIG"},
        {0xaf, "OP_CHECKMULTISIGVERIFY"},
        {0xb0, "OP_NOP1"},
        {0xb9, "OP_NOP10"},
        {0xba, "OP_UNKNOWN"},
        {0xf8, "OP_UNKNOWN"},
        {0xf9, "OP_UNKNOWN"}, // template placeholders have no printed name
        {0xfa, "OP_UNKNOWN"},
        {0xfb, "OP_UNKNOWN"},
        {0xfc, "OP_UNKNOWN"},
        {0xfd, "OP_UNKNOWN"},
        {0xfe, "OP_UNKNOWN"},
        {0xff, "OP_INVALIDOPCODE"},
        {0x100, "OP_UNKNOWN"},
        {-1, "OP_UNKNOWN"},
    };
    for (const Case& c : cases) EXPECT_STREQ(GetOpName(static_cast<opcodetype>(c.opcode)), c.name) << c.opcode;

    // The names of each group run in opcode order.
    const char* const numeric[] = {"OP_1ADD", "OP_1SUB", "OP_2MUL", "OP_2DIV", "OP_NEGATE", "OP_ABS", "OP_NOT",
                                   "OP_0NOTEQUAL", "OP_ADD", "OP_SUB", "OP_MUL", "OP_DIV", "OP_MOD", "OP_LSHIFT",
                                   "OP_RSHIFT", "OP_BOOLAND", "OP_BOOLOR", "OP_NUMEQUAL", "OP_NUMEQUALVERIFY",
                                   "OP_NUMNOTEQUAL", "OP_LESSTHAN", "OP_GREATERTHAN", "OP_LESSTHANOREQUAL",
                                   "OP_GREATERTHANOREQUAL", "OP_MIN", "OP_MAX", "OP_WITHIN"};
    // The loops from here on cover 0x51 to 0xb9 without a gap. This one runs from 0x8b to 0xa5,
    // and each loop bound must equal the length of its array.
    for (int i = 0; i < 27; i++) EXPECT_STREQ(GetOpName(static_cast<opcodetype>(0x8b + i)), numeric[i]);
    const char* const stack[] = {"OP_TOALTSTACK", "OP_FROMALTSTACK", "OP_2DROP", "OP_2DUP", "OP_3DUP", "OP_2OVER",
                                 "OP_2ROT", "OP_2SWAP", "OP_IFDUP", "OP_DEPTH", "OP_DROP", "OP_DUP", "OP_NIP",
                                 "OP_OVER", "OP_PICK", "OP_ROLL", "OP_ROT", "OP_SWAP", "OP_TUCK"};
    for (int i = 0; i < 19; i++) EXPECT_STREQ(GetOpName(static_cast<opcodetype>(0x6b + i)), stack[i]);
    const char* const flow[] = {"OP_NOP", "OP_VER", "OP_IF", "OP_NOTIF", "OP_VERIF", "OP_VERNOTIF", "OP_ELSE",
                                "OP_ENDIF", "OP_VERIFY", "OP_RETURN"};
    for (int i = 0; i < 10; i++) EXPECT_STREQ(GetOpName(static_cast<opcodetype>(0x61 + i)), flow[i]);
    const char* const crypto[] = {"OP_RIPEMD160", "OP_SHA1", "OP_SHA256", "OP_HASH160", "OP_HASH256",
                                  "OP_CODESEPARATOR", "OP_CHECKSIG", "OP_CHECKSIGVERIFY", "OP_CHECKMULTISIG",
                                  "OP_CHECKMULTISIGVERIFY"};
    for (int i = 0; i < 10; i++) EXPECT_STREQ(GetOpName(static_cast<opcodetype>(0xa6 + i)), crypto[i]);
    const char* const splice[] = {"OP_CAT", "OP_SUBSTR", "OP_LEFT", "OP_RIGHT", "OP_SIZE", "OP_INVERT", "OP_AND",
                                  "OP_OR", "OP_XOR", "OP_EQUAL", "OP_EQUALVERIFY", "OP_RESERVED1", "OP_RESERVED2"};
    for (int i = 0; i < 13; i++) EXPECT_STREQ(GetOpName(static_cast<opcodetype>(0x7e + i)), splice[i]);
    // One side is a std::string, so this compares the characters and not the pointers. 0x51 gives
    // "1" and 0x60 gives "16".
    for (int i = 1; i <= 16; i++) EXPECT_EQ(GetOpName(static_cast<opcodetype>(0x50 + i)), std::to_string(i));
    for (int i = 1; i <= 10; i++)
        EXPECT_EQ(GetOpName(static_cast<opcodetype>(0xaf + i)), "OP_NOP" + std::to_string(i));
}

TEST(Script, ValueString)
{
    struct Case { const char* hex; const char* text; };
    // Up to four bytes are read as a little-endian number whose sign is the top bit of the last
    // byte: 00 01 is 256, and ff ff ff ff is minus 0x7fffffff. From five bytes on the value is
    // printed as hex, even when it is all zeros.
    const Case cases[] = {
        {"", "0"},
        {"01", "1"},
        {"81", "-1"},
        {"80", "0"},         // negative zero
        {"00000080", "0"},   // negative zero in four bytes
        {"ffffffff", "-2147483647"},
        {"ffffff7f", "2147483647"},
        {"0001", "256"},
        {"0000000000", "0000000000"}, // five bytes: hex
        {"0102030405", "0102030405"},
        {"abcdef0123456789", "abcdef0123456789"},
    };
    for (const Case& c : cases) EXPECT_EQ(ValueString(ParseHex(c.hex)), c.text) << c.hex;
}

TEST(Script, TextForm)
{
    struct Case { const char* hex; const char* text; };
    // Pushed data prints like ValueString, so 01 11 gives 17, while the 20-byte hash stays hex. In
    // 76a902 the last byte promises two bytes that are not there: the opcodes already read are
    // kept and [error] ends the text.
    const Case cases[] = {
        {"", ""},
        {"76a914" "0102030405060708090a0b0c0d0e0f1011121314" "88ac",
         "OP_DUP OP_HASH160 0102030405060708090a0b0c0d0e0f1011121314 OP_EQUALVERIFY OP_CHECKSIG"},
        {"00", "0"},
        {"4f", "-1"},
        {"0051604f", "0 1 16 -1"},
        {"0111", "17"},
        {"4c0111", "17"},        // non-shortest push prints its value all the same
        {"76a902", "OP_DUP OP_HASH160 [error]"},
        {"4c", "[error]"},
        {"ba", "OP_UNKNOWN"},
        {"ff", "OP_INVALIDOPCODE"},
        {"6a", "OP_RETURN"},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptFromHex(c.hex).ToString(), c.text) << c.hex;

    // The short form cuts each pushed value to 10 characters.
    const CScript s = ScriptFromHex("14" "0102030405060708090a0b0c0d0e0f1011121314" "ac");
    // Ten characters are five bytes of hex. Opcode names are not cut, as the eleven characters of
    // OP_CHECKSIG show.
    EXPECT_EQ(s.ToString(true), "0102030405 OP_CHECKSIG");
    EXPECT_EQ(s.ToString(false), "0102030405060708090a0b0c0d0e0f1011121314 OP_CHECKSIG");
}

TEST(Script, HasCanonicalPushes)
{
    // Two hex digits make one byte, hence the factor of 2. Each pair puts one length just below
    // and one just at the point where its form becomes necessary: 255 bytes still fit 4c, so 4d is
    // too long for them, while 256 bytes need it.
    std::string push255 = "4dff00" + std::string(255 * 2, 'a');
    std::string push256 = "4d0001" + std::string(256 * 2, 'a');
    std::string push65535 = "4effff0000" + std::string(65535 * 2, 'a');
    std::string push65536 = "4e00000100" + std::string(65536 * 2, 'a');
    std::string pushdata1_75 = "4c4b" + std::string(75 * 2, 'a');
    std::string pushdata1_76 = "4c4c" + std::string(76 * 2, 'a');
    struct Case { std::string hex; bool canonical; };
    // A push must use the shortest form, and a single byte from 0 to 16 must use its opcode
    // instead. 17 has no such opcode, so 01 11 passes.
    const Case cases[] = {
        {"", true},
        {"0105", false},   // should have been OP_5
        {"0100", false},   // should have been OP_0
        {"0110", false},   // should have been OP_16
        {"0111", true},
        {"0181", true},    // -1 as a byte is not refused
        {"4c0105", false},
        {"4c00", false},
        {pushdata1_75, false},
        {pushdata1_76, true},
        {push255, false},
        {push256, true},
        {push65535, false},
        {push65536, true},
        {"76a9ac61", true}, // opcodes above OP_16 are skipped
        {"0051604f50", true},
        {"02aa", false},    // does not parse
    };
    // The message shows only the first 20 hex digits, since the longest script here has over
    // 131,000.
    for (const Case& c : cases)
        EXPECT_EQ(ScriptFromHex(c.hex).HasCanonicalPushes(), c.canonical) << c.hex.substr(0, 20);
}

TEST(Script, IsPushOnly)
{
    struct Case { const char* hex; bool pushOnly; };
    // Every opcode up to OP_16 (0x60) counts as a push, whether or not it carries data. A single
    // later opcode, as in 0061, makes the answer false, and so does a push that runs past the end.
    const Case cases[] = {
        {"", true},
        {"50", true},    // OP_RESERVED counts as a push here
        {"4f", true},
        {"60", true},
        {"0051024142", true},
        {"61", false},   // OP_NOP
        {"0061", false},
        {"ac", false},
        {"02aa", false}, // does not parse
        {"4c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptFromHex(c.hex).IsPushOnly(), c.pushOnly) << c.hex;
}

TEST(Script, FindAndDelete)
{
    struct Case { const char* script; const char* remove; int count; const char* after; };
    // Matches are tried only where an opcode starts, never inside pushed data. In 51515252 byte 0
    // does not match 5152, byte 1 does, and the remaining 51 and 52 now form the pattern again;
    // the count of 1 shows that the joined result is not searched again.
    const Case cases[] = {
        {"abab51ab", "ab", 3, "51"},
        {"0202abab", "02abab", 0, "0202abab"},     // would start inside the first push
        {"02abab02abab", "02abab", 2, ""},
        {"5152", "", 0, "5152"},                   // empty pattern removes nothing
        {"", "ab", 0, ""},
        {"02ab51ab", "ab", 1, "02ab51"},           // the byte inside the push stays
        {"515151", "5151", 1, "51"},
        {"020051ab", "0051", 0, "020051ab"},
        {"ab4c", "ab", 1, "4c"},                   // stops at the broken push
        {"4cab", "ab", 0, "4cab"},
        {"4c02abab51ab", "abab", 0, "4c02abab51ab"}, // a pattern inside pushed data is kept
        {"ab0051ab", "0051", 1, "abab"},
        {"51515252", "5152", 1, "5152"},           // the match starting at byte 1 only
    };
    for (const Case& c : cases) {
        CScript s = ScriptFromHex(c.script);
        EXPECT_EQ(s.FindAndDelete(ScriptFromHex(c.remove)), c.count) << c.script << " - " << c.remove;
        EXPECT_EQ(Hex(s), c.after) << c.script << " - " << c.remove;
    }

    // Removing a script from itself empties it.
    CScript s = ScriptFromHex("5152");
    // The pattern and the script being changed are the same object, so the pattern must survive
    // the removal for the count to come out as 1.
    EXPECT_EQ(s.FindAndDelete(s), 1);
    EXPECT_TRUE(s.empty());
}

TEST(Script, SerializesAsByteVector)
{
    struct Case { size_t size; const char* prefix; };
    // The length prefix is the compact size of the protocol: one byte up to 252, then fd with two
    // little-endian bytes, and fe with four. For 253 that gives the marker fd followed by fd 00.
    const Case cases[] = {{0, "00"}, {1, "01"}, {252, "fc"}, {253, "fdfd00"}, {65536, "fe00000100"}};
    for (const Case& c : cases) {
        CScript s;
        s.assign(c.size, OP_NOP);
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << s;
        const std::vector<unsigned char> prefix = ParseHex(c.prefix);
        EXPECT_EQ(ss.size(), prefix.size() + c.size) << c.size;
        // The size is computed without writing anything and must agree with what the stream really
        // holds.
        EXPECT_EQ(::GetSerializeSize(s, SER_NETWORK, PROTOCOL_VERSION), prefix.size() + c.size) << c.size;
        // The bytes are copied out before the stream is read, because reading consumes them.
        const std::vector<unsigned char> written(ss.begin(), ss.end());
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), written.begin())) << c.size;
        // The target starts with a byte of its own, so reading must replace the old content rather
        // than append to it.
        CScript back = ScriptFromHex("ac");
        ss >> back;
        EXPECT_EQ(back, s) << c.size;
    }
}

TEST(Script, ScriptIDIsHash160OfTheBytes)
{
    // Digests computed independently (RIPEMD-160 of SHA-256), in digest order.
    struct Case { const char* script; const char* digest; };
    const Case cases[] = {
        {"", "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb"},
        {"51", "da1745e9b549bd0bfa1a569971c77eba30cd5a4b"},
        {"76a9140102030405060708090a0b0c0d0e0f101112131488ac", "4853e945cbbe65981b2d8e67a022e66fe665898e"},
    };
    for (const Case& c : cases) {
        // Constructing the identifier from a script does the hashing. The first row shows that an
        // empty script is hashed like any other.
        const CScriptID id(ScriptFromHex(c.script));
        EXPECT_EQ(Hex(std::vector<unsigned char>(id.begin(), id.end())), c.digest) << c.script;
    }
    EXPECT_TRUE(CScriptID() == uint160());
}

TEST(Script, Destinations)
{
    const uint160 a(ParseHex("0102030405060708090a0b0c0d0e0f1011121314"));
    const uint160 b(ParseHex("0202030405060708090a0b0c0d0e0f1011121314"));

    // A default variant holds its first alternative, so no destination has index 0.
    CTxDestination none;
    EXPECT_EQ(none.index(), 0u);
    EXPECT_TRUE(none == CTxDestination(CNoDestination()));
    // Equal values must not order before each other, as ordered containers require of their
    // comparison.
    EXPECT_FALSE(none < CTxDestination(CNoDestination()));

    // Both identifiers hold the same 20 bytes; only the static type on the right picks the
    // alternative.
    const CTxDestination key = CKeyID(a);
    const CTxDestination script = CScriptID(a);
    EXPECT_EQ(key.index(), 1u);
    EXPECT_EQ(script.index(), 2u);
    // The same 20 bytes as a key and as a script are different destinations.
    EXPECT_FALSE(key == script);

    // Order: by kind first, then by identifier value, whose most significant
    // byte is the last one.
    EXPECT_TRUE(none < key);
    EXPECT_TRUE(key < script);
    // a and b differ only in the first byte, the least significant one, where 01 is below 02.
    EXPECT_TRUE(CTxDestination(CScriptID(a)) < CTxDestination(CScriptID(b)));
    EXPECT_TRUE(CTxDestination(CKeyID(b)) < script); // kind beats value

    // The first bytes order these two the other way round: ff against 00. Only a comparison that
    // starts from the last byte, 01 against 02, puts lowTop first.
    const uint160 lowTop(ParseHex("ff000000000000000000000000000000000000" "01"));
    const uint160 highTop(ParseHex("00000000000000000000000000000000000000" "02"));
    EXPECT_TRUE(CTxDestination(CKeyID(lowTop)) < CTxDestination(CKeyID(highTop)));

    // Copies carry the alternative and its bytes.
    CTxDestination copy = script;
    // Fatal on a mismatch, because std::get throws when the variant holds another alternative.
    ASSERT_TRUE(std::holds_alternative<CScriptID>(copy));
    EXPECT_TRUE(std::get<CScriptID>(copy) == CScriptID(a));
    // Assignment must also switch the kind that is held, here from script to key, and not only the
    // bytes, which are the same in both.
    copy = key;
    ASSERT_TRUE(std::holds_alternative<CKeyID>(copy));
    EXPECT_TRUE(std::get<CKeyID>(copy) == CKeyID(a));
}
