// Tests of the script interpreter: opcode semantics as a table of scripts, the
// limits at their boundaries, signature checks, multisig and pay-to-script-hash.
#include "script/interpreter.h"

#include "chain/transaction.h"
#include "common/logcapture.h"
#include "script/key.h"
#include "script/sighash.h"
#include "util/bignum.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using valtype = std::vector<unsigned char>;

const auto* const consoleLogEnv = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// Builds a script from text, words separated by blanks:
//   a decimal number      PushInt64 (so 0 is the empty push, 17 is 01 11)
//   [hex]                 a push of those bytes (shortest encoding)
//   0xhex                 those bytes as they are, no push
//   NAME or OP_NAME       the opcode of that name
CScript ParseScript(const std::string& text)
{
    static const std::map<std::string, opcodetype> mapOps = [] {
        std::map<std::string, opcodetype> m;
        for (int op = 0; op < 256; op++) {
            const std::string name = GetOpName(static_cast<opcodetype>(op));
            if (name.rfind("OP_", 0) != 0 || name == "OP_UNKNOWN") continue;
            m[name] = static_cast<opcodetype>(op);
            m[name.substr(3)] = static_cast<opcodetype>(op);
        }
        return m;
    }();

    CScript script;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word.front() == '[' && word.back() == ']') {
            script << ParseHex(word.substr(1, word.size() - 2));
        } else if (word.rfind("0x", 0) == 0) {
            const valtype raw = ParseHex(word.substr(2));
            script.insert(script.end(), raw.begin(), raw.end());
        } else if (word.find_first_not_of("-0123456789") == std::string::npos) {
            script << static_cast<int64_t>(std::stoll(word));
        } else {
            auto it = mapOps.find(word);
            if (it == mapOps.end()) throw std::invalid_argument("unknown word in test script: " + word);
            script << it->second;
        }
    }
    return script;
}

std::string Repeat(const std::string& word, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += word + " ";
    return s;
}

// A transaction that pays to scriptPubKey, and one that spends its output 0.
struct Spend {
    CTransaction txFrom;
    CTransaction txTo;
};

Spend MakeSpend(const CScript& scriptPubKey)
{
    Spend s;
    s.txFrom.nTime = 1'600'000'000;
    s.txFrom.vin.emplace_back(uint256(7), 0);
    s.txFrom.vout.emplace_back(5 * COIN, scriptPubKey);
    s.txTo.nTime = 1'600'000'100;
    s.txTo.vin.emplace_back(s.txFrom.GetHash(), 0);
    s.txTo.vout.emplace_back(4 * COIN, CScript() << OP_1);
    s.txTo.strTxComment = "thanks";
    return s;
}

// A signature of input nIn of txTo over scriptCode, with its hash-type byte.
valtype Sign(const CKey& key, const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType)
{
    valtype vchSig;
    EXPECT_TRUE(key.Sign(SignatureHash(scriptCode, txTo, nIn, nHashType), vchSig));
    vchSig.push_back(static_cast<unsigned char>(nHashType));
    return vchSig;
}

valtype PubKeyBytes(const CKey& key)
{
    const CPubKey pub = key.GetPubKey();
    return valtype(pub.begin(), pub.end());
}

CScript PayToKeyHash(const CKey& key)
{
    const CKeyID id = key.GetPubKey().GetID();
    return CScript() << OP_DUP << OP_HASH160 << valtype(id.begin(), id.end()) << OP_EQUALVERIFY << OP_CHECKSIG;
}

CScript PayToScriptHash(const CScript& redeem)
{
    const uint160 id = Hash160(redeem.begin(), redeem.end());
    return CScript() << OP_HASH160 << valtype(id.begin(), id.end()) << OP_EQUAL;
}

bool Eval(const CScript& script, std::vector<valtype>* pstack = nullptr)
{
    static const CTransaction txDummy = MakeSpend(CScript()).txTo;
    std::vector<valtype> stack;
    const bool fResult = EvalScript(stack, script, txDummy, 0, 0, 0);
    if (pstack) *pstack = stack;
    return fResult;
}

bool Verify(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags = 0)
{
    const Spend s = MakeSpend(scriptPubKey);
    return VerifyScript(scriptSig, scriptPubKey, s.txTo, 0, flags, 0);
}

// Keys shared by the tests of this program.
const CKey& TestKey(int i)
{
    static const std::vector<CKey> keys = [] {
        std::vector<CKey> v(4);
        for (size_t k = 0; k < v.size(); k++) v[k].MakeNewKey(k != 3);  // the last one uncompressed
        return v;
    }();
    return keys.at(i);
}

} // namespace

TEST(Interpreter, CastToBool)
{
    struct Case { const char* hex; bool value; };
    const Case cases[] = {
        {"", false}, {"00", false}, {"80", false}, {"0080", false}, {"0000", false}, {"000080", false},
        {"01", true}, {"8000", true}, {"000001", true}, {"800080", true}, {"81", true}, {"0081", true},
    };
    for (const Case& c : cases) EXPECT_EQ(CastToBool(ParseHex(c.hex)), c.value) << c.hex;
}

TEST(Interpreter, CastToBigNum)
{
    EXPECT_EQ(CastToBigNum(ParseHex("80")).GetInt(), 0);  // negative zero
    EXPECT_EQ(CastToBigNum(ParseHex("ffffffff")).GetInt(), -2147483647);
    EXPECT_EQ(CastToBigNum(ParseHex("0100")).GetInt(), 1);  // a non-minimal form still reads
    try {
        CastToBigNum(ParseHex("0000000000"));
        FAIL() << "five bytes must overflow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CastToBigNum() : overflow");
    }
}

// Signature script, output script, result of VerifyScript.
TEST(Interpreter, ScriptTable)
{
    struct Case { const char* sig; const char* pub; bool ok; };
    const Case cases[] = {
        // The top of the stack decides.
        {"", "1", true},
        {"", "0", false},
        {"", "", false},
        {"1", "", true},
        {"", "-1", true},
        {"[80]", "", false},
        {"[8000]", "", true},

        // Conditionals.
        {"1", "IF 1 ENDIF", true},
        {"0", "IF 0 ELSE 1 ENDIF", true},
        {"1", "NOTIF 0 ELSE 1 ENDIF", true},
        {"0", "IF ELSE 1 ENDIF", true},
        {"1 0", "IF ELSE ENDIF", true},
        {"[80]", "IF 0 ELSE 1 ENDIF", true},               // negative zero is false
        {"0", "IF IF ENDIF ENDIF 1", true},                // an IF in a false branch takes nothing
        {"0", "IF 1 IF RETURN ENDIF ENDIF 1", true},
        {"1", "IF", false},                                // IF without ENDIF
        {"", "ENDIF 1", false},                            // ENDIF without IF
        {"", "ELSE 1", false},
        {"1 IF", "1 ENDIF", false},                        // conditions do not span scripts
        {"", "IF 1 ENDIF", false},                         // IF needs an item
        // What a false branch skips and what it does not.
        {"0", "IF RETURN ENDIF 1", true},
        {"1", "IF RETURN ENDIF 1", false},
        {"0", "IF VER ENDIF 1", true},
        {"0", "IF RESERVED RESERVED1 RESERVED2 ENDIF 1", true},
        {"0", "IF 0xba 0xff ENDIF 1", true},
        {"0", "IF VERIF ENDIF 1", false},
        {"0", "IF VERNOTIF ENDIF 1", false},
        {"1", "VERIFY 1", true},
        {"0", "VERIFY 1", false},
        {"", "VERIFY 1", false},
        {"1", "RETURN", false},
        {"1", "RESERVED", false},
        {"1", "VER", false},
        {"1", "NOP NOP1 NOP2 NOP5 NOP10", true},

        // Stack operations.
        {"1 2", "2DROP DEPTH 0 EQUAL", true},
        {"1 2", "2DUP 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true},
        {"1 2 3", "3DUP DEPTH 6 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUALVERIFY 2DROP 1 EQUAL", true},
        {"1 2 3 4", "2OVER 2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true},
        {"1 2 3 4 5 6", "2ROT 2 EQUALVERIFY 1 EQUALVERIFY 6 EQUALVERIFY 5 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", true},
        {"1 2 3 4", "2SWAP 2 EQUALVERIFY 1 EQUALVERIFY 4 EQUALVERIFY 3 EQUAL", true},
        {"0", "IFDUP DEPTH 1 EQUAL", true},
        {"2", "IFDUP DEPTH 2 EQUAL", true},
        {"[80]", "IFDUP DEPTH 1 EQUAL", true},
        {"", "DEPTH 0 EQUAL", true},
        {"1 2", "NIP 2 EQUALVERIFY DEPTH 0 EQUAL", true},
        {"1 2", "OVER 1 EQUALVERIFY 2 EQUALVERIFY 1 EQUAL", true},
        {"1 2 3", "2 PICK 1 EQUALVERIFY DEPTH 3 EQUAL", true},
        {"1 2 3", "2 ROLL 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUAL", true},
        {"1", "0 ROLL", true},
        {"1 2", "2 PICK", false},                          // n equal to the remaining size
        {"1 2", "2 ROLL", false},
        {"1 2", "-1 PICK", false},
        {"1 2 3", "ROT 1 EQUALVERIFY 3 EQUALVERIFY 2 EQUAL", true},
        {"1 2", "SWAP 1 EQUALVERIFY 2 EQUAL", true},
        {"1 2", "TUCK 2 EQUALVERIFY 1 EQUALVERIFY 2 EQUAL", true},
        {"1", "TOALTSTACK DEPTH 0 EQUALVERIFY FROMALTSTACK", true},
        {"", "FROMALTSTACK 1", false},
        {"[aabbcc]", "SIZE 3 EQUALVERIFY [aabbcc] EQUAL", true},
        {"0", "SIZE 0 EQUAL", true},

        // Too few items: the exception of an empty pop becomes a plain false.
        {"", "DROP 1", false},
        {"", "DUP", false},
        {"1", "SWAP", false},
        {"1 2", "2OVER", false},
        {"1", "EQUAL", false},
        {"1", "ADD", false},
        {"1 2", "WITHIN", false},
        {"1", "CHECKSIG", false},
        {"1", "TOALTSTACK FROMALTSTACK FROMALTSTACK", false},

        // Equality is by bytes, numeric equality by value.
        {"[0100]", "1 NUMEQUAL", true},
        {"[0100]", "1 EQUAL", false},
        {"[80]", "0 NUMEQUAL", true},
        {"[80]", "0 EQUAL", false},

        // Arithmetic.
        {"2 3", "ADD 5 EQUAL", true},
        {"2 3", "SUB -1 EQUAL", true},
        {"5", "1ADD 6 EQUAL", true},
        {"5", "1SUB 4 EQUAL", true},
        {"5", "NEGATE -5 EQUAL", true},
        {"-5", "ABS 5 EQUAL", true},
        {"[ffffffff]", "ABS [ffffff7f] EQUAL", true},
        {"0", "NOT 1 EQUAL", true},
        {"7", "NOT 0 EQUAL", true},
        {"[80]", "NOT 1 EQUAL", true},
        {"7", "0NOTEQUAL 1 EQUAL", true},
        {"[80]", "0NOTEQUAL 0 EQUAL", true},               // negative zero pushes the empty string
        {"1 0", "BOOLAND 0 EQUAL", true},
        {"3 -1", "BOOLAND", true},
        {"0 0", "BOOLOR 0 EQUAL", true},
        {"0 5", "BOOLOR", true},
        {"3 3", "NUMEQUALVERIFY 1", true},
        {"3 4", "NUMEQUALVERIFY 1", false},
        {"3 4", "NUMNOTEQUAL", true},
        {"-2 1", "LESSTHAN", true},
        {"1 -2", "LESSTHAN", false},
        {"1 -2", "GREATERTHAN", true},
        {"3 3", "LESSTHANOREQUAL", true},
        {"3 3", "GREATERTHANOREQUAL", true},
        {"4 3", "LESSTHANOREQUAL", false},
        {"3 -4", "MIN -4 EQUAL", true},
        {"3 -4", "MAX 3 EQUAL", true},
        {"0 0 1", "WITHIN", true},
        {"1 0 1", "WITHIN", false},
        {"-1 -1 0", "WITHIN", true},
        {"-2 -1 0", "WITHIN", false},
        // Results may grow past 4 bytes; they compare but are no operands.
        {"[ffffff7f] 1", "ADD [0000008000] EQUAL", true},
        {"[ffffff7f] 1", "ADD 1ADD 1", false},
        {"[0000000000]", "1ADD 1", false},
        {"[0000000080]", "0 NUMEQUAL", false},

        // Hashes of the empty string and of "abc".
        {"0", "RIPEMD160 [9c1185a5c5e9fc54612808977ee8f548b2258d31] EQUAL", true},
        {"0", "SHA1 [da39a3ee5e6b4b0d3255bfef95601890afd80709] EQUAL", true},
        {"0", "SHA256 [e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855] EQUAL", true},
        {"0", "HASH160 [b472a266d0bd89c13706a4132ccfb16f7c3b9fcb] EQUALVERIFY 1", true},
        // The same as the exact pay-to-script-hash form: the empty datum is then
        // run as the redeem script, which leaves nothing.
        {"0", "HASH160 [b472a266d0bd89c13706a4132ccfb16f7c3b9fcb] EQUAL", false},
        {"0", "HASH256 [5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456] EQUAL", true},
        {"[616263]", "SHA256 [ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad] EQUAL", true},
        {"[616263]", "RIPEMD160 [8eb208f7e05d987a9b044a8e98c6b087f15a0bfc] EQUAL", true},

        // Multisig without signatures: the extra item is consumed unread.
        {"0 0", "0 CHECKMULTISIG", true},
        {"0", "0 0 CHECKMULTISIG", true},
        {"", "0 0 CHECKMULTISIG", false},                  // no extra item
        {"[deadbeef] 0", "[02] [03] 2 CHECKMULTISIG", true},
        {"0 0", "21 CHECKMULTISIG", false},                // more than 20 keys
        {"0 0", "-1 CHECKMULTISIG", false},
        {"0 2", "[02] 1 CHECKMULTISIG", false},            // more signatures than keys
        {"0 -1", "0 CHECKMULTISIG", false},
        {"0 0", "0 CHECKMULTISIGVERIFY 1", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Verify(ParseScript(c.sig), ParseScript(c.pub)), c.ok) << "'" << c.sig << "' / '" << c.pub << "'";
    }
}

TEST(Interpreter, DisabledAndUnknownOpcodes)
{
    // Disabled opcodes fail even where they would not run.
    for (const char* op : {"CAT", "SUBSTR", "LEFT", "RIGHT", "INVERT", "AND", "OR", "XOR", "2MUL", "2DIV", "MUL",
                           "DIV", "MOD", "LSHIFT", "RSHIFT"}) {
        EXPECT_FALSE(Eval(ParseScript(std::string("0 IF ") + op + " ENDIF 1"))) << op;
        EXPECT_FALSE(Eval(ParseScript(std::string("1 1 1 ") + op))) << op;
    }
    // Unassigned values, the template placeholders and OP_INVALIDOPCODE fail
    // when executed and are skipped in a false branch.
    for (int op = 0xba; op <= 0xff; op++) {
        const CScript executed = CScript() << OP_1 << static_cast<opcodetype>(op);
        const CScript skipped = CScript() << OP_0 << OP_IF << static_cast<opcodetype>(op) << OP_ENDIF << OP_1;
        EXPECT_FALSE(Eval(executed)) << op;
        EXPECT_TRUE(Eval(skipped)) << op;
    }
}

TEST(Interpreter, ScriptSizeLimit)
{
    // 19 pushes of 520 bytes (523 bytes each) and one of 62 bytes: 10,000 bytes.
    CScript script;
    for (int i = 0; i < 19; i++) script << valtype(520, 1);
    CScript exact = script;
    exact << valtype(62, 1);
    ASSERT_EQ(exact.size(), 10'000u);
    EXPECT_TRUE(Eval(exact));

    CScript over = script;
    over << valtype(63, 1);
    ASSERT_EQ(over.size(), 10'001u);
    std::vector<valtype> stack;
    EXPECT_FALSE(Eval(over, &stack));
    EXPECT_TRUE(stack.empty());  // refused before the first operation
}

TEST(Interpreter, PushSizeLimit)
{
    EXPECT_TRUE(Eval(CScript() << valtype(520, 1)));
    EXPECT_FALSE(Eval(CScript() << valtype(521, 1)));
    EXPECT_TRUE(Eval(CScript() << OP_0 << OP_IF << valtype(520, 1) << OP_ENDIF << OP_1));
    EXPECT_FALSE(Eval(CScript() << OP_0 << OP_IF << valtype(521, 1) << OP_ENDIF << OP_1));
    // So a redeem script longer than 520 bytes cannot even be supplied.
    const CScript redeem = ParseScript(Repeat("NOP", 521) + "1");
    EXPECT_FALSE(Verify(CScript() << valtype(redeem.begin(), redeem.end()), PayToScriptHash(redeem)));
}

TEST(Interpreter, OperationCountLimit)
{
    EXPECT_TRUE(Eval(ParseScript(Repeat("NOP", 200) + "1 VERIFY 1")));
    EXPECT_FALSE(Eval(ParseScript(Repeat("NOP", 201) + "1 VERIFY 1")));
    EXPECT_TRUE(Eval(ParseScript(Repeat("NOP", 201) + "1")));
    EXPECT_FALSE(Eval(ParseScript(Repeat("NOP", 202) + "1")));
    // Small numbers and pushes do not count.
    EXPECT_TRUE(Eval(ParseScript(Repeat("NOP", 201) + Repeat("16", 400) + Repeat("[aa]", 400))));
    // Opcodes count in a false branch too.
    EXPECT_FALSE(Eval(ParseScript("0 IF " + Repeat("NOP", 200) + "ENDIF 1")));
    EXPECT_TRUE(Eval(ParseScript("0 IF " + Repeat("NOP", 199) + "ENDIF 1")));

    // An executed multisig adds its key count: 181 + 20 = 201 passes, 202 fails.
    const std::string keys20 = "0 0 " + Repeat("[02]", 20) + "20 CHECKMULTISIG";
    EXPECT_TRUE(Eval(ParseScript(Repeat("NOP", 180) + keys20)));
    EXPECT_FALSE(Eval(ParseScript(Repeat("NOP", 181) + keys20)));
    EXPECT_FALSE(Eval(ParseScript(Repeat("NOP", 182) + keys20)));
    // In a false branch only the opcode itself counts.
    EXPECT_TRUE(Eval(ParseScript("0 IF " + Repeat("NOP", 197) + "20 CHECKMULTISIG ENDIF 1")));
}

TEST(Interpreter, StackSizeLimit)
{
    EXPECT_TRUE(Eval(ParseScript(Repeat("1", 1000))));
    EXPECT_FALSE(Eval(ParseScript(Repeat("1", 1001))));
    // The alternate stack counts too.
    EXPECT_TRUE(Eval(ParseScript(Repeat("1", 999) + "TOALTSTACK 1")));
    EXPECT_FALSE(Eval(ParseScript(Repeat("1", 999) + "TOALTSTACK 1 1")));
    // An operation that grows the stack past the limit fails.
    EXPECT_FALSE(Eval(ParseScript(Repeat("1", 998) + "3DUP")));
}

TEST(Interpreter, StackSurvivesAFailure)
{
    std::vector<valtype> stack;
    EXPECT_FALSE(Eval(ParseScript("1 2 RETURN"), &stack));
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_EQ(stack[1], valtype{2});
    EXPECT_FALSE(Eval(ParseScript("1 [0000000000] 1ADD"), &stack));
    EXPECT_EQ(stack.size(), 2u);
}

TEST(Interpreter, PayToKeyHash)
{
    const CKey& key = TestKey(0);
    const CScript scriptPubKey = PayToKeyHash(key);
    Spend s = MakeSpend(scriptPubKey);
    const valtype vchSig = Sign(key, scriptPubKey, s.txTo, 0, HASHTYPE_ALL);
    s.txTo.vin[0].scriptSig = CScript() << vchSig << PubKeyBytes(key);

    EXPECT_TRUE(VerifyScript(s.txTo.vin[0].scriptSig, scriptPubKey, s.txTo, 0, 0, 0));
    EXPECT_TRUE(VerifySignature(s.txFrom, s.txTo, 0, SCRIPT_FLAG_NOCACHE, 0));

    // Another key's public key does not match the hash; another key's
    // signature does not verify.
    CTransaction txBad = s.txTo;
    txBad.vin[0].scriptSig = CScript() << vchSig << PubKeyBytes(TestKey(1));
    EXPECT_FALSE(VerifySignature(s.txFrom, txBad, 0, 0, 0));
    txBad.vin[0].scriptSig = CScript() << Sign(TestKey(1), scriptPubKey, s.txTo, 0, HASHTYPE_ALL) << PubKeyBytes(key);
    EXPECT_FALSE(VerifySignature(s.txFrom, txBad, 0, 0, 0));
    // A damaged signature.
    valtype vchDamaged = vchSig;
    vchDamaged[10] ^= 1;
    txBad.vin[0].scriptSig = CScript() << vchDamaged << PubKeyBytes(key);
    EXPECT_FALSE(VerifySignature(s.txFrom, txBad, 0, 0, 0));
    // The signature commits to the comment and the time.
    txBad = s.txTo;
    txBad.strTxComment = "thanks!";
    EXPECT_FALSE(VerifySignature(s.txFrom, txBad, 0, 0, 0));
    txBad = s.txTo;
    txBad.nTime++;
    EXPECT_FALSE(VerifySignature(s.txFrom, txBad, 0, 0, 0));

    // VerifySignature checks that the input names txFrom's output.
    txBad = s.txTo;
    txBad.vin[0].prevout.n = 1;
    EXPECT_FALSE(VerifySignature(s.txFrom, txBad, 0, 0, 0));
    txBad = s.txTo;
    txBad.vin[0].prevout.hash = uint256(1);
    EXPECT_FALSE(VerifySignature(s.txFrom, txBad, 0, 0, 0));
}

TEST(InterpreterDeathTest, VerifySignatureInputIndexIsAPrecondition)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Spend s = MakeSpend(CScript() << OP_1);
    EXPECT_DEATH(VerifySignature(s.txFrom, s.txTo, 1, 0, 0), "nIn < txTo.vin.size()");
}

TEST(Interpreter, CheckSigHashTypeAndKeyForm)
{
    const CKey& key = TestKey(0);
    const CScript scriptCode = CScript() << OP_1;
    const Spend s = MakeSpend(scriptCode);
    const valtype vchSig2 = Sign(key, scriptCode, s.txTo, 0, HASHTYPE_NONE);
    const valtype pub = PubKeyBytes(key);

    EXPECT_TRUE(CheckSig(vchSig2, pub, scriptCode, s.txTo, 0, 0, 0));   // type from the signature
    EXPECT_TRUE(CheckSig(vchSig2, pub, scriptCode, s.txTo, 0, 2, 0));
    EXPECT_FALSE(CheckSig(vchSig2, pub, scriptCode, s.txTo, 0, 1, 0));  // type byte 02, argument 1
    // The hash-type byte is part of what is signed.
    valtype vchRetyped = vchSig2;
    vchRetyped.back() = HASHTYPE_ALL;
    EXPECT_FALSE(CheckSig(vchRetyped, pub, scriptCode, s.txTo, 0, 0, 0));

    EXPECT_FALSE(CheckSig(valtype(), pub, scriptCode, s.txTo, 0, 0, 0));
    EXPECT_FALSE(CheckSig(vchSig2, valtype(), scriptCode, s.txTo, 0, 0, 0));
    valtype pubShort(pub.begin(), pub.end() - 1);  // length that does not fit the first byte
    EXPECT_FALSE(CheckSig(vchSig2, pubShort, scriptCode, s.txTo, 0, 0, 0));
    valtype pubBadPrefix = pub;
    pubBadPrefix[0] = 0x05;
    EXPECT_FALSE(CheckSig(vchSig2, pubBadPrefix, scriptCode, s.txTo, 0, 0, 0));

    // An uncompressed key works the same way.
    const valtype vchSigU = Sign(TestKey(3), scriptCode, s.txTo, 0, HASHTYPE_ALL);
    EXPECT_TRUE(CheckSig(vchSigU, PubKeyBytes(TestKey(3)), scriptCode, s.txTo, 0, 0, 0));
}

TEST(Interpreter, SignatureHashTypesSurviveTheChangesTheyAllow)
{
    const CKey& key = TestKey(0);
    const CScript scriptPubKey = CScript() << PubKeyBytes(key) << OP_CHECKSIG;

    struct Case { int nHashType; bool fOutputChangeOk; bool fExtraInputOk; };
    const Case cases[] = {
        {HASHTYPE_ALL, false, false},
        {HASHTYPE_NONE, true, false},
        {HASHTYPE_ALL | HASHTYPE_ANYONECANPAY, false, true},
        {HASHTYPE_NONE | HASHTYPE_ANYONECANPAY, true, true},
    };
    for (const Case& c : cases) {
        Spend s = MakeSpend(scriptPubKey);
        s.txTo.vin[0].scriptSig = CScript() << Sign(key, scriptPubKey, s.txTo, 0, c.nHashType);
        EXPECT_TRUE(VerifySignature(s.txFrom, s.txTo, 0, 0, 0)) << c.nHashType;

        CTransaction txChanged = s.txTo;
        txChanged.vout[0].nValue--;
        EXPECT_EQ(VerifySignature(s.txFrom, txChanged, 0, 0, 0), c.fOutputChangeOk) << c.nHashType;

        txChanged = s.txTo;
        txChanged.vin.emplace_back(uint256(99), 3);
        EXPECT_EQ(VerifySignature(s.txFrom, txChanged, 0, 0, 0), c.fExtraInputOk) << c.nHashType;
    }

    // SINGLE for an input without a matching output signs the value one: such a
    // signature verifies for any transaction in that position.
    Spend s = MakeSpend(scriptPubKey);
    s.txTo.vout.clear();
    testing::internal::CaptureStdout();
    s.txTo.vin[0].scriptSig = CScript() << Sign(key, scriptPubKey, s.txTo, 0, HASHTYPE_SINGLE);
    EXPECT_TRUE(VerifySignature(s.txFrom, s.txTo, 0, 0, 0));
    s.txTo.nTime++;
    s.txTo.strTxComment = "anything";
    EXPECT_TRUE(VerifySignature(s.txFrom, s.txTo, 0, 0, 0));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("nOut=0 out of range"), std::string::npos);
}

TEST(Interpreter, SignedCodeStartsAfterTheLastCodeSeparator)
{
    const CKey& key = TestKey(0);
    const CScript scriptPubKey = CScript() << PubKeyBytes(key) << OP_CODESEPARATOR << OP_CHECKSIG;
    Spend s = MakeSpend(scriptPubKey);
    const valtype vchAfter = Sign(key, CScript() << OP_CHECKSIG, s.txTo, 0, HASHTYPE_ALL);
    const valtype vchWhole = Sign(key, scriptPubKey, s.txTo, 0, HASHTYPE_ALL);
    EXPECT_TRUE(VerifyScript(CScript() << vchAfter, scriptPubKey, s.txTo, 0, 0, 0));
    EXPECT_FALSE(VerifyScript(CScript() << vchWhole, scriptPubKey, s.txTo, 0, 0, 0));
}

TEST(Interpreter, SignatureIsRemovedFromTheSignedCode)
{
    // The output script carries the very signature that spends it: the signed
    // code is the script without that push. (VerifyScript does not look at the
    // paying transaction, so any spending transaction will do.)
    const CKey& key = TestKey(0);
    const CScript scriptRest = CScript() << OP_DROP << PubKeyBytes(key) << OP_CHECKSIG;
    const Spend s = MakeSpend(scriptRest);
    const valtype vchSig = Sign(key, scriptRest, s.txTo, 0, HASHTYPE_ALL);
    const CScript scriptPubKey = (CScript() << vchSig) + scriptRest;
    EXPECT_TRUE(VerifyScript(CScript() << vchSig, scriptPubKey, s.txTo, 0, 0, 0));

    // Only the shortest push form is removed: written with OP_PUSHDATA1 the
    // signature stays in the signed code, which then differs from what was signed.
    CScript scriptLongForm;
    scriptLongForm.push_back(OP_PUSHDATA1);
    scriptLongForm.push_back(static_cast<unsigned char>(vchSig.size()));
    scriptLongForm.insert(scriptLongForm.end(), vchSig.begin(), vchSig.end());
    scriptLongForm = scriptLongForm + scriptRest;
    EXPECT_FALSE(VerifyScript(CScript() << vchSig, scriptLongForm, s.txTo, 0, 0, 0));
}

TEST(Interpreter, MultisigKeyOrder)
{
    const valtype k0 = PubKeyBytes(TestKey(0)), k1 = PubKeyBytes(TestKey(1)), k2 = PubKeyBytes(TestKey(2));
    const CScript oneOfTwo = CScript() << OP_1 << k0 << k1 << OP_2 << OP_CHECKMULTISIG;
    const CScript twoOfTwo = CScript() << OP_2 << k0 << k1 << OP_2 << OP_CHECKMULTISIG;
    const CScript twoOfThree = CScript() << OP_2 << k0 << k1 << k2 << OP_3 << OP_CHECKMULTISIG;

    auto sig = [](int i, const CScript& script) {
        return Sign(TestKey(i), script, MakeSpend(script).txTo, 0, HASHTYPE_ALL);
    };
    struct Case { CScript scriptSig; CScript scriptPubKey; bool ok; const char* note; };
    const Case cases[] = {
        {CScript() << OP_0 << sig(1, oneOfTwo), oneOfTwo, true, "1-of-2, second key"},
        {CScript() << OP_0 << sig(0, oneOfTwo), oneOfTwo, true, "1-of-2, first key"},
        {CScript() << OP_0 << sig(2, oneOfTwo), oneOfTwo, false, "1-of-2, foreign key"},
        {CScript() << OP_0 << sig(0, twoOfTwo) << sig(1, twoOfTwo), twoOfTwo, true, "2-of-2 in key order"},
        {CScript() << OP_0 << sig(1, twoOfTwo) << sig(0, twoOfTwo), twoOfTwo, false, "2-of-2 reversed"},
        {CScript() << OP_0 << sig(0, twoOfTwo) << sig(0, twoOfTwo), twoOfTwo, false, "2-of-2, one key twice"},
        {CScript() << OP_0 << sig(0, twoOfThree) << sig(2, twoOfThree), twoOfThree, true, "2-of-3, keys 1 and 3"},
        {CScript() << OP_0 << sig(1, twoOfThree) << sig(2, twoOfThree), twoOfThree, true, "2-of-3, keys 2 and 3"},
        {CScript() << OP_0 << sig(2, twoOfThree) << sig(0, twoOfThree), twoOfThree, false, "2-of-3 reversed"},
        // The extra bottom item may be anything, but must be there.
        {CScript() << OP_1 << sig(1, oneOfTwo), oneOfTwo, true, "extra item 1"},
        {CScript() << valtype{0xde, 0xad} << sig(1, oneOfTwo), oneOfTwo, true, "extra item bytes"},
        {CScript() << OP_NOP << OP_16 << sig(1, oneOfTwo), oneOfTwo, true, "extra item after a NOP"},
        {CScript() << sig(1, oneOfTwo), oneOfTwo, false, "no extra item"},
    };
    for (const Case& c : cases) {
        const Spend s = MakeSpend(c.scriptPubKey);
        EXPECT_EQ(VerifyScript(c.scriptSig, c.scriptPubKey, s.txTo, 0, 0, 0), c.ok) << c.note;
    }

    // The verify form fails outright on a bad set of signatures.
    const CScript verifyForm = CScript() << OP_1 << k0 << k1 << OP_2 << OP_CHECKMULTISIGVERIFY << OP_1;
    const Spend s = MakeSpend(verifyForm);
    EXPECT_TRUE(VerifyScript(CScript() << OP_0 << sig(1, verifyForm), verifyForm, s.txTo, 0, 0, 0));
    EXPECT_FALSE(VerifyScript(CScript() << OP_0 << sig(2, verifyForm), verifyForm, s.txTo, 0, 0, 0));
}

TEST(Interpreter, PayToScriptHash)
{
    auto p2sh = [](const CScript& redeem) { return PayToScriptHash(redeem); };
    auto push = [](const CScript& script) { return valtype(script.begin(), script.end()); };

    const CScript redeemTrue = CScript() << OP_1;
    const CScript redeemEmpty = CScript() << OP_DROP;     // leaves nothing
    const CScript redeemFalse = CScript() << OP_0;
    struct Case { CScript scriptSig; CScript scriptPubKey; bool ok; const char* note; };
    const Case cases[] = {
        {CScript() << push(redeemTrue), p2sh(redeemTrue), true, "redeem leaves 01"},
        {CScript() << OP_1 << push(redeemEmpty), p2sh(redeemEmpty), false, "redeem leaves an empty stack"},
        {CScript() << push(redeemFalse), p2sh(redeemFalse), false, "redeem leaves false"},
        {CScript() << OP_NOP << push(redeemTrue), p2sh(redeemTrue), false, "signature script not push-only"},
        {CScript() << push(redeemTrue) << OP_NOP, p2sh(redeemTrue), false, "NOP after the redeem script"},
        {CScript() << push(CScript() << OP_2), p2sh(redeemTrue), false, "other redeem script"},
        {CScript(), p2sh(redeemTrue), false, "nothing supplied"},
        // The same signature script passes an output script that only looks
        // alike (one byte more): there the push-only rule does not apply.
        {CScript() << OP_NOP << push(redeemTrue), p2sh(redeemTrue) << OP_NOP, true, "not the exact form"},
        {CScript() << OP_0 << OP_IF << OP_ENDIF << push(redeemTrue), p2sh(redeemTrue), false, "IF is no push"},
        {CScript() << OP_1NEGATE << push(CScript() << OP_1NEGATE << OP_EQUAL),
         p2sh(CScript() << OP_1NEGATE << OP_EQUAL), true, "1NEGATE is a push"},
    };
    for (const Case& c : cases) {
        for (unsigned int flags : {0u, unsigned(SCRIPT_FLAG_NOCACHE), unsigned(SCRIPT_FLAG_STRICT), 0xffffffffu}) {
            EXPECT_EQ(Verify(c.scriptSig, c.scriptPubKey, flags), c.ok) << c.note << ", flags " << flags;
        }
    }

    // A signed redeem script: pay to key wrapped in a script hash.
    const CKey& key = TestKey(1);
    const CScript redeem = CScript() << PubKeyBytes(key) << OP_CHECKSIG;
    Spend s = MakeSpend(p2sh(redeem));
    s.txTo.vin[0].scriptSig = CScript() << Sign(key, redeem, s.txTo, 0, HASHTYPE_ALL) << push(redeem);
    EXPECT_TRUE(VerifySignature(s.txFrom, s.txTo, 0, 0, 0));
    s.txTo.vin[0].scriptSig = CScript() << Sign(TestKey(2), redeem, s.txTo, 0, HASHTYPE_ALL) << push(redeem);
    EXPECT_FALSE(VerifySignature(s.txFrom, s.txTo, 0, 0, 0));
}
