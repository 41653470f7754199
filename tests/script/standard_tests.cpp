// Tests of the standard output templates: recognition, relay policy,
// destinations, ownership by a key store, builders and signature-op counts.
#include "script/standard.h"

#include "common/scripts.h"
#include "script/key.h"
#include "script/keystore.h"
#include "util/hash.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using valtype = std::vector<unsigned char>;

// A push of n bytes of value b, written out in hex with its length prefix.
std::string PushHex(size_t n, unsigned char b = 0x02)
{
    // The stream operator picks the length prefix. PushHex(33) gives 21 and then thirty-three 02
    // bytes, while PushHex(120) is over the 75-byte limit of a direct push and starts with 4c78.
    CScript s;
    s << valtype(n, b);
    return HexStr(s);
}

// Returns an empty string when n is zero or negative.
std::string Repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

// Twenty bytes without a length prefix, so the scripts below write the 14 in front themselves. The
// bytes all differ, so a shifted or reversed copy would not compare equal.
const std::string HASH20 = "0102030405060708090a0b0c0d0e0f1011121314";

// Each call makes a fresh random key, so tests that use it build their expected values from the
// key and cannot hold fixed hex. A compressed public key serializes to 33 bytes, an uncompressed
// one to 65.
CKey NewKey(bool fCompressed = true)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

CScript PayToKey(const CPubKey& pubkey)
{
    return CScript() << pubkey << OP_CHECKSIG;
}

} // namespace

TEST(StandardTemplates, TypeNames)
{
    struct Case { int type; const char* name; };
    // The type is held as an int because the last three rows are numbers that must have no name.
    // They expect a null pointer, not an empty string or a fallback name.
    const Case cases[] = {
        {TX_NONSTANDARD, "nonstandard"}, {TX_PUBKEY, "pubkey"},     {TX_PUBKEYHASH, "pubkeyhash"},
        {TX_SCRIPTHASH, "scripthash"},   {TX_MULTISIG, "multisig"}, {TX_NULL_DATA, "nulldata"},
        {6, nullptr},                    {255, nullptr},            {-1, nullptr},
    };
    for (const Case& c : cases) {
        const char* name = GetTxnOutputType(static_cast<txnouttype>(c.type));
        // Null is checked as a pointer, while real names are compared by their text, so it does
        // not matter which copy of the string is returned.
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr) << c.type;
        else
            EXPECT_STREQ(name, c.name) << c.type;
    }
}

TEST(StandardTemplates, Solver)
{
    // These are filler bytes with a plausible first byte, not real curve points. Solver is
    // expected to accept them, since a key is recognised by its size: the rows below take 33, 65
    // and 120 bytes and refuse 32 and 121.
    const std::string key33 = PushHex(33);
    const std::string key65 = PushHex(65, 0x04);
    struct Case {
        std::string hex;
        bool ok;
        txnouttype type;
        std::vector<std::string> solutions; // hex of each solution
    };
    // Solutions hold the data a template captures. For multisig they are m, the keys in script
    // order, then n, with m and n as single bytes: 51 key33 key65 52ae gives 01, both keys, 02. A
    // multisig script with impossible numbers returns false but still reports TX_MULTISIG and its
    // solutions, whereas a script matching no template reports TX_NONSTANDARD and none.
    const Case cases[] = {
        // null data
        {"6a", true, TX_NULL_DATA, {}},
        {"6a" + PushHex(40), true, TX_NULL_DATA, {}},
        {"6a4c28" + Repeat("aa", 40), true, TX_NULL_DATA, {}},   // non-canonical push of 40
        {"6a" + PushHex(41), false, TX_NONSTANDARD, {}},
        {"6a76", true, TX_NULL_DATA, {}},                         // any opcode without data
        {"6a" + PushHex(1) + PushHex(1), false, TX_NONSTANDARD, {}},
        {"6a4c", false, TX_NONSTANDARD, {}},                      // broken push
        // pay to key
        {key33 + "ac", true, TX_PUBKEY, {Repeat("02", 33)}},
        {PushHex(32) + "ac", false, TX_NONSTANDARD, {}},
        {key65 + "ac", true, TX_PUBKEY, {Repeat("04", 65)}},
        {PushHex(120) + "ac", true, TX_PUBKEY, {Repeat("02", 120)}},
        {PushHex(121) + "ac", false, TX_NONSTANDARD, {}},
        {key33 + "acac", false, TX_NONSTANDARD, {}},
        {key33, false, TX_NONSTANDARD, {}},
        // pay to key hash
        {"76a914" + HASH20 + "88ac", true, TX_PUBKEYHASH, {HASH20}},
        {"76a94c14" + HASH20 + "88ac", true, TX_PUBKEYHASH, {HASH20}}, // pushes are matched by their data
        {"76a915" + HASH20 + "ff88ac", false, TX_NONSTANDARD, {}},
        {"76a914" + HASH20 + "87ac", false, TX_NONSTANDARD, {}},
        // pay to script hash: exactly 23 bytes
        {"a914" + HASH20 + "87", true, TX_SCRIPTHASH, {HASH20}},
        {"a914" + HASH20 + "8700", false, TX_NONSTANDARD, {}},
        {"a94c14" + HASH20 + "87", false, TX_NONSTANDARD, {}},
        // multisig
        {"51" + key33 + key65 + "52ae", true, TX_MULTISIG, {"01", Repeat("02", 33), Repeat("04", 65), "02"}},
        {"60" + Repeat(key33, 16) + "60ae", true, TX_MULTISIG,
         [] {
             // OP_16 is byte 60 in the script but comes back as the value 16, hex 10. The expected
             // list therefore has 18 entries: m, sixteen keys and n.
             std::vector<std::string> v{"10"};
             for (int i = 0; i < 16; i++) v.push_back(Repeat("02", 33));
             v.push_back("10");
             return v;
         }()},
        {"52" + key33 + "51ae", false, TX_MULTISIG, {"02", Repeat("02", 33), "01"}},          // m > n
        {"00" + key33 + "51ae", false, TX_MULTISIG, {"00", Repeat("02", 33), "01"}},          // m = 0
        {"51" + key33 + key33 + "53ae", false, TX_MULTISIG, {"01", Repeat("02", 33), Repeat("02", 33), "03"}},
        {"5151ae", false, TX_MULTISIG, {"01", "01"}},                                        // no keys
        {"51" + PushHex(32) + "51ae", false, TX_NONSTANDARD, {}},
        {"51" + key33 + "51af", false, TX_NONSTANDARD, {}},                                  // verify form
        // nothing
        {"", false, TX_NONSTANDARD, {}},
        {"51", false, TX_NONSTANDARD, {}},
    };
    for (const Case& c : cases) {
        // Both outputs start with junk. A failing script must overwrite the type, and the 0xee
        // entry would show up in the comparison if Solver appended to the vector without clearing
        // it.
        txnouttype type = TX_PUBKEY;
        std::vector<valtype> solutions{valtype{0xee}};
        EXPECT_EQ(Solver(ScriptFromHex(c.hex), type, solutions), c.ok) << c.hex;
        EXPECT_EQ(type, c.type) << c.hex;
        std::vector<std::string> got;
        for (const valtype& v : solutions) got.push_back(HexStr(v));
        EXPECT_EQ(got, c.solutions) << c.hex;
    }
}

TEST(StandardTemplates, ScriptSigArgsExpected)
{
    struct Case { txnouttype type; std::vector<valtype> solutions; int expected; };
    // Multisig needs m signatures plus the extra dummy element that OP_CHECKMULTISIG pops, so m =
    // 2 gives 3 and m = 16 gives 17. Just the first solution is needed, as the row holding only
    // {16} shows. A missing or empty first solution gives -1, as do the types that cannot be spent
    // by a template. Script hash counts the serialized redeem script alone, not the arguments that
    // script takes.
    const Case cases[] = {
        {TX_PUBKEY, {}, 1},
        {TX_PUBKEYHASH, {}, 2},
        {TX_SCRIPTHASH, {}, 1},
        {TX_MULTISIG, {{2}, {0x02}, {0x02}, {0x02}, {3}}, 3},
        {TX_MULTISIG, {{16}}, 17},
        {TX_MULTISIG, {}, -1},
        {TX_MULTISIG, {{}}, -1},
        {TX_NULL_DATA, {}, -1},
        {TX_NONSTANDARD, {}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptSigArgsExpected(c.type, c.solutions), c.expected) << c.type;
}

TEST(StandardTemplates, IsStandard)
{
    const std::string key33 = PushHex(33);
    struct Case { std::string hex; bool standard; txnouttype type; };
    // This is narrower than Solver: 1-of-4 is a well-formed multisig that Solver can match, yet it
    // is refused for relay, while 3-of-3 passes. The type is reported even when the answer is
    // false, so a caller can tell a refused multisig from an unknown script.
    const Case cases[] = {
        {"51" + key33 + "51ae", true, TX_MULTISIG},
        {"53" + Repeat(key33, 3) + "53ae", true, TX_MULTISIG},    // 3-of-3
        {"51" + Repeat(key33, 4) + "54ae", false, TX_MULTISIG},   // 1-of-4
        {"52" + key33 + "51ae", false, TX_MULTISIG},              // inconsistent
        {"6a", true, TX_NULL_DATA},
        {"6a" + PushHex(40), true, TX_NULL_DATA},
        {"6a" + PushHex(41), false, TX_NONSTANDARD},
        {key33 + "ac", true, TX_PUBKEY},
        {"76a914" + HASH20 + "88ac", true, TX_PUBKEYHASH},
        {"a914" + HASH20 + "87", true, TX_SCRIPTHASH},
        {"51", false, TX_NONSTANDARD},
    };
    for (const Case& c : cases) {
        // The type has no starting value here, so IsStandard must set it before returning, also
        // for refused scripts, because it is read right after the call.
        txnouttype type;
        EXPECT_EQ(IsStandard(ScriptFromHex(c.hex), type), c.standard) << c.hex;
        EXPECT_EQ(type, c.type) << c.hex;
    }
}

TEST(StandardTemplates, IsMine)
{
    // Keys A and B go into the store and C stays out. B is uncompressed, so both public key
    // encodings are looked up.
    const CKey keyA = NewKey(true), keyB = NewKey(false), keyC = NewKey(true);
    const CPubKey a = keyA.GetPubKey(), b = keyB.GetPubKey(), c = keyC.GetPubKey();
    CBasicKeyStore store;
    // Assertions are used for the setup because the ownership results below mean nothing if a key
    // or script failed to go in.
    ASSERT_TRUE(store.AddKey(keyA));
    ASSERT_TRUE(store.AddKey(keyB));

    const CScript redeemC = Multisig(1, {c});       // known, but no key held
    const CScript redeemA = PayTo(a.GetID());       // known, key held
    // It pays a key that is held, so when its script hash is not ours the missing redeem script is
    // the sole reason.
    const CScript redeemUnknown = PayToKey(a);      // never added
    ASSERT_TRUE(store.AddCScript(redeemC));
    ASSERT_TRUE(store.AddCScript(redeemA));
    // The hash of this script is tested below, which takes two lookups: hash to nested, then
    // nested to redeemA, and from there to key A. Both scripts must be in the store for the chain
    // to resolve.
    const CScript nested = PayTo(CScriptID(redeemA)); // P2SH(P2SH(P2PKH(a)))
    ASSERT_TRUE(store.AddCScript(nested));

    struct Case { const char* what; CScript script; bool mine; };
    // Multisig is ours only when all its keys are held, not just enough to sign. Multisig(1, {c,
    // a}) could be spent with A alone but is still false, because the holder of C could spend it
    // too.
    const Case cases[] = {
        {"pay to held key", PayToKey(a), true},
        {"pay to held uncompressed key", PayToKey(b), true},
        {"pay to other key", PayToKey(c), false},
        {"key hash held", PayTo(a.GetID()), true},
        {"key hash other", PayTo(c.GetID()), false},
        {"2-of-2 one key held", Multisig(2, {a, c}), false},
        {"2-of-2 both held", Multisig(2, {a, b}), true},
        {"1-of-2 one key held", Multisig(1, {c, a}), false},
        {"script hash, redeem known, keys not held", PayTo(CScriptID(redeemC)), false},
        {"script hash, redeem known and spendable", PayTo(CScriptID(redeemA)), true},
        {"script hash of script hash", PayTo(CScriptID(nested)), true},
        {"script hash, redeem unknown", PayTo(CScriptID(redeemUnknown)), false},
        {"null data", CScript() << OP_RETURN, false},
        {"nonstandard", CScript() << OP_1, false},
        {"empty", CScript(), false},
    };
    for (const Case& cs : cases) EXPECT_EQ(IsMine(store, cs.script), cs.mine) << cs.what;

    // A destination is looked up by its id alone, without solving a script. The two forms can
    // therefore disagree: redeemC is false in the table above and true here.
    struct DestCase { const char* what; CTxDestination dest; bool mine; };
    const DestCase dests[] = {
        {"no destination", CNoDestination(), false},
        {"held key id", a.GetID(), true},
        {"other key id", c.GetID(), false},
        // Knowing the redeem script is enough for the destination form.
        {"known script id, keys not held", CScriptID(redeemC), true},
        {"unknown script id", CScriptID(redeemUnknown), false},
    };
    for (const DestCase& d : dests) EXPECT_EQ(IsMine(store, d.dest), d.mine) << d.what;

    // The result is a count, not a yes or no. A and B are found, C is not held, and the made-up 33
    // bytes match nothing without upsetting the count, which leaves 2.
    EXPECT_EQ(HaveKeys({valtype(a.begin(), a.end()), valtype(b.begin(), b.end()), valtype(c.begin(), c.end()),
                        valtype(33, 0x05)},
                       store),
              2u);
}

TEST(StandardTemplates, ExtractDestination)
{
    const CPubKey a = NewKey(true).GetPubKey(), b = NewKey(false).GetPubKey();
    // Only the id matters in this test. The hashed script is never stored or looked up.
    const CScriptID sid(CScript() << OP_1);
    // Serves as both the starting value and the expected value of failing rows, which proves that
    // a failed extraction leaves the caller's destination alone.
    const CTxDestination unchanged = CKeyID(uint160(ParseHex(HASH20)));

    struct Case { const char* what; CScript script; bool ok; CTxDestination dest; };
    // Pay to key and pay to key hash both yield the key id, so the destination does not tell which
    // form the output had. Multisig fails here because it has no single destination.
    const Case cases[] = {
        {"pay to key", PayToKey(a), true, a.GetID()},
        {"pay to uncompressed key", PayToKey(b), true, b.GetID()},
        {"key hash", PayTo(b.GetID()), true, b.GetID()},
        {"script hash", PayTo(sid), true, sid},
        {"multisig", Multisig(1, {a, b}), false, unchanged},
        {"null data", CScript() << OP_RETURN, false, unchanged},
        {"nonstandard", CScript() << OP_1, false, unchanged},
        {"empty", CScript(), false, unchanged},
    };
    for (const Case& c : cases) {
        CTxDestination dest = unchanged;
        EXPECT_EQ(ExtractDestination(c.script, dest), c.ok) << c.what;
        EXPECT_TRUE(dest == c.dest) << c.what;
    }
}

TEST(StandardTemplates, ExtractDestinations)
{
    const CPubKey a = NewKey(true).GetPubKey(), b = NewKey(false).GetPubKey(), c = NewKey(true).GetPubKey();
    const CScriptID sid(CScript() << OP_1);
    // A 2-of-1 script: two signatures required, one key given. It is written from hex and has the
    // multisig shape but impossible numbers.
    const CScript badMultisig = ScriptFromHex("52" + HexStr(CScript() << a) + "51ae");

    struct Case {
        const char* what;
        CScript script;
        bool ok;
        txnouttype type;
        std::vector<CTxDestination> dests;
        int required;
    };
    // Destinations keep the order of the keys in the script, as {c, a, b} shows. The required
    // count is m for multisig and 1 for the other successful types.
    const Case cases[] = {
        {"1-of-2", Multisig(1, {a, b}), true, TX_MULTISIG, {a.GetID(), b.GetID()}, 1},
        {"2-of-3", Multisig(2, {c, a, b}), true, TX_MULTISIG, {c.GetID(), a.GetID(), b.GetID()}, 2},
        {"key hash", PayTo(a.GetID()), true, TX_PUBKEYHASH, {a.GetID()}, 1},
        {"pay to key", PayToKey(b), true, TX_PUBKEY, {b.GetID()}, 1},
        {"script hash", PayTo(sid), true, TX_SCRIPTHASH, {sid}, 1},
        {"null data", CScript() << OP_RETURN, false, TX_NULL_DATA, {}, -7},
        {"nonstandard", CScript() << OP_1, false, TX_NONSTANDARD, {}, -7},
        {"inconsistent multisig", badMultisig, false, TX_MULTISIG, {}, -7},
    };
    for (const Case& cs : cases) {
        // On failure the three outputs behave differently: the type is still written, the preset
        // destination is cleared away, and the required count keeps its -7.
        txnouttype type = TX_PUBKEY;
        std::vector<CTxDestination> dests{CNoDestination()};
        int required = -7;
        EXPECT_EQ(ExtractDestinations(cs.script, type, dests, required), cs.ok) << cs.what;
        EXPECT_EQ(type, cs.type) << cs.what;
        EXPECT_TRUE(dests == cs.dests) << cs.what;
        EXPECT_EQ(required, cs.required) << cs.what;
    }
}

TEST(StandardTemplates, GetAffectedKeysFollowsKnownRedeemScripts)
{
    const CKey keyA = NewKey(), keyB = NewKey(false), keyC = NewKey();
    const CPubKey a = keyA.GetPubKey(), b = keyB.GetPubKey(), c = keyC.GetPubKey();
    CBasicKeyStore store;
    store.AddKey(keyA);
    store.AddKey(keyB);
    // C sits between the two held keys, so the expected result B, A shows that a key not held is
    // skipped without ending the walk or changing the order.
    const CScript redeem = Multisig(2, {b, c, a});
    store.AddCScript(redeem);

    struct Case { const char* what; CScript script; std::vector<CKeyID> added; };
    // Unlike IsMine, this reports held keys even when others are missing, so multisig with C still
    // lists B and A. The unknown redeem script pays held key A, but only its hash is visible, so
    // nothing is added.
    const Case cases[] = {
        {"held key hash", PayTo(a.GetID()), {a.GetID()}},
        {"other key", PayToKey(c), {}},
        {"multisig, held keys in script order", Multisig(1, {b, c, a}), {b.GetID(), a.GetID()}},
        {"known redeem script", PayTo(CScriptID(redeem)), {b.GetID(), a.GetID()}},
        {"unknown redeem script", PayTo(CScriptID(PayTo(a.GetID()))), {}},
        {"null data", CScript() << OP_RETURN, {}},
    };
    const CKeyID sentinel(uint160(ParseHex(HASH20)));
    for (const Case& cs : cases) {
        std::vector<CKeyID> keys{sentinel};
        GetAffectedKeys(store, cs.script, keys);
        std::vector<CKeyID> expected{sentinel}; // appends, never clears
        expected.insert(expected.end(), cs.added.begin(), cs.added.end());
        EXPECT_EQ(keys, expected) << cs.what;
    }
}

TEST(StandardBuilders, SetDestination)
{
    // Both ids carry the same twenty bytes, so the type of the destination alone decides which
    // template is built.
    const CKeyID keyID(uint160(ParseHex(HASH20)));
    const CScriptID scriptID(uint160(ParseHex(HASH20)));
    struct Case { CTxDestination dest; std::string hex; };
    const Case cases[] = {
        {keyID, "76a914" + HASH20 + "88ac"},
        {scriptID, "a914" + HASH20 + "87"},
        {CNoDestination(), ""},
    };
    for (const Case& c : cases) {
        CScript s = CScript() << OP_RETURN << OP_1; // replaced, not appended to
        s.SetDestination(c.dest);
        EXPECT_EQ(HexStr(s), c.hex);

        // What the builder makes, the extractor gives back.
        CTxDestination back;
        // CNoDestination is alternative 0 of the variant. It builds an empty script, from which no
        // destination can be extracted.
        EXPECT_EQ(ExtractDestination(s, back), c.dest.index() != 0);
        if (c.dest.index() != 0) {
            EXPECT_TRUE(back == c.dest);
        }
    }
}

TEST(StandardBuilders, SetMultisig)
{
    const CPubKey a = NewKey(true).GetPubKey(), b = NewKey(false).GetPubKey();
    CScript s = CScript() << OP_RETURN;
    s.SetMultisig(1, {a, b});
    // The keys are random, so the expected hex is put together from their own pushes between 51
    // for m = 1 and 52 for n = 2. The earlier OP_RETURN must be gone.
    EXPECT_EQ(HexStr(s), "51" + HexStr(CScript() << a) + HexStr(CScript() << b) + "52ae");

    // Zero is encoded as OP_0, byte 00, for both numbers. The builder accepts this although m = 0
    // is not a multisig that Solver approves.
    s.SetMultisig(0, {});
    EXPECT_EQ(HexStr(s), "0000ae");

    // Sixteen is the largest number with an opcode of its own. The last byte is OP_CHECKMULTISIG,
    // so n is found one place before it.
    const std::vector<CPubKey> sixteen(16, a);
    s.SetMultisig(16, sixteen);
    EXPECT_EQ(s.front(), OP_16);
    EXPECT_EQ(s[s.size() - 2], OP_16);
}

TEST(StandardBuildersDeathTest, SetMultisigRefusesMoreThanSixteen)
{
    const CPubKey a = NewKey().GetPubKey();
    CScript s;
    // The pattern is the text of the failed assertion, and each call dies in a child process. Here
    // m is fine and the 17 keys break the limit; the next two calls have one key and an m just
    // outside 0 to 16.
    EXPECT_DEATH(s.SetMultisig(1, std::vector<CPubKey>(17, a)), "n >= 0 && n <= 16");
    EXPECT_DEATH(s.SetMultisig(17, {a}), "n >= 0 && n <= 16");
    EXPECT_DEATH(s.SetMultisig(-1, {a}), "n >= 0 && n <= 16");
}

TEST(StandardSigOps, IsPayToScriptHash)
{
    struct Case { std::string hex; bool p2sh; };
    // The accepted form is 23 bytes: a9, 14, the hash, 87. The a913 row drops one hash byte and
    // adds 00, which keeps the size at 23 and leaves the length byte as the difference that must
    // be noticed. The others change the size, the last opcode or the first.
    const Case cases[] = {
        {"a914" + HASH20 + "87", true},
        {"a914" + HASH20 + "8700", false},
        {"a914" + HASH20 + "88", false},
        {"a913" + HASH20.substr(2) + "0087", false},
        {"a814" + HASH20 + "87", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptFromHex(c.hex).IsPayToScriptHash(), c.p2sh) << c.hex;
}

TEST(StandardSigOps, Counts)
{
    const std::string key33 = PushHex(33);
    struct Case { std::string hex; unsigned int accurate; unsigned int legacy; };
    // The accurate count takes the number of keys from the opcode just before a multisig check,
    // and falls back to 20 when that is not OP_1 to OP_16. The legacy count uses 20 for each such
    // check, so 51ae51ae gives 1 + 1 = 2 against 20 + 20 = 40. In ac4cac the 4c asks for 172 bytes
    // that are not there, so only the first ac counts.
    const Case cases[] = {
        {"52" + key33 + key33 + "52ae", 2, 20},
        {"60" + key33 + "60af", 16, 20},        // verify form, OP_16
        {key33 + "ae", 20, 20},                 // a push before it: no key count known
        {"00ae", 20, 20},                       // OP_0 is not OP_1 ... OP_16
        {"51ae51ae", 2, 40},
        {Repeat("ac", 21), 21, 21},
        {"acad", 2, 2},
        {"ac4cac", 1, 1},                       // stops at the broken push
        {PushHex(1, 0xac), 0, 0},               // data is not counted
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        const CScript s = ScriptFromHex(c.hex);
        EXPECT_EQ(s.GetSigOpCount(true), c.accurate) << c.hex;
        EXPECT_EQ(s.GetSigOpCount(false), c.legacy) << c.hex;
    }
}

TEST(StandardSigOps, CountsThroughTheSignatureScript)
{
    // Three signature checks in a row match no standard template, but counting needs only opcodes,
    // so the expected result is 3.
    const CScript redeem3 = CScript() << OP_CHECKSIG << OP_CHECKSIG << OP_CHECKSIG;
    const CScript redeemMulti = ScriptFromHex("52" + PushHex(33) + PushHex(33) + "52ae");
    const CScript p2sh = PayTo(CScriptID(redeem3));
    // As plain byte vectors the redeem scripts are pushed as one data element, the way a signature
    // script carries them.
    const valtype r3(redeem3.begin(), redeem3.end());
    const valtype rm(redeemMulti.begin(), redeemMulti.end());

    struct Case { const char* what; CScript scriptPubKey; CScript scriptSig; unsigned int count; };
    // For script hash outputs the last pushed data is read as the redeem script and counted
    // accurately. It is not hashed first: redeemMulti gives 2 although p2sh commits to redeem3. A
    // non-push opcode or a broken push gives 0, and so does a final OP_1, which carries no data.
    // For other outputs the signature script is ignored, so 51ae gives 1 and the three checks in
    // r3 add nothing.
    const Case cases[] = {
        {"redeem script last", p2sh, CScript() << OP_0 << valtype(72, 1) << r3, 3},
        {"accurate multisig redeem", p2sh, CScript() << OP_0 << rm, 2},
        {"OP_NOP in signature script", p2sh, CScript() << OP_NOP << r3, 0},
        {"broken signature script", p2sh, ScriptFromHex(HexStr(CScript() << r3) + "4c"), 0},
        {"small number last", p2sh, CScript() << r3 << OP_1, 0},
        {"empty signature script", p2sh, CScript(), 0},
        {"not script hash: its own accurate count", ScriptFromHex("51ae"), CScript() << r3, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.scriptPubKey.GetSigOpCount(c.scriptSig), c.count) << c.what;
}
