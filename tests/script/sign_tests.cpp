// Tests of signing inputs from a key store and of merging partly signed
// signature scripts, every result checked by the real interpreter.
#include "script/sign.h"

#include "chain/transaction.h"
#include "common/scripts.h"
#include "script/interpreter.h"
#include "script/key.h"
#include "script/keystore.h"
#include "script/sighash.h"
#include "script/standard.h"
#include "util/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using valtype = std::vector<unsigned char>;

valtype Bytes(const CScript& s) { return valtype(s.begin(), s.end()); }
valtype Bytes(const CPubKey& k) { return valtype(k.begin(), k.end()); }

// The items a script leaves on the stack, read push by push; a non-push
// operation becomes an item holding just its opcode byte and a marker.
std::vector<valtype> Items(const CScript& script)
{
    // The caller gets one entry per operation, so the position in the result matches the position
    // in the script; the merge test relies on that when it reads a signature at index 1.
    std::vector<valtype> items;
    CScript::const_iterator pc = script.begin();
    opcodetype opcode;
    valtype data;
    while (pc < script.end()) {
        // A push that runs past the end of the script makes GetOp fail. The marker dead then
        // closes the list, so a malformed script cannot compare equal to a shorter well-formed
        // one.
        if (!script.GetOp(pc, opcode, data)) {
            items.push_back({0xde, 0xad});
            break;
        }
        // OP_0 is below this limit and gives an empty item. OP_1 to OP_16 are above it, so they
        // count as operations here: OP_7 comes out as ff 57, not as 07.
        if (opcode <= OP_PUSHDATA4)
            items.push_back(data);
        else
            items.push_back({0xff, static_cast<unsigned char>(opcode)});
    }
    return items;
}

// Shared fixture for the signing tests. A test usually fills a store, makes a funding transaction,
// spends one of its outputs, signs, and then compares the signature script by item names. The keys
// are random and differ from run to run, so expectations are written as names such as "sig1"
// instead of fixed bytes.
class SignTest : public ::testing::Test
{
protected:
    // key1 and key3 compressed, key2 uncompressed, so both encodings are signed.
    static void SetUpTestSuite()
    {
        for (int i = 0; i < 3; i++) {
            keys[i].MakeNewKey(i != 1);
            pubs[i] = keys[i].GetPubKey();
        }
    }

    // Made once for the whole suite and only read by the tests. Indexes start at 0 while the names
    // start at 1, so keys[0] is key1 and keys[1] is the uncompressed key2.
    static CKey keys[3];
    static CPubKey pubs[3];

    // A store with the listed keys (1-based, as the names key1 ... key3) and scripts.
    static void Fill(CBasicKeyStore& store, const std::vector<int>& keyNumbers,
                     const std::vector<CScript>& scripts = {})
    {
        // Key numbers must be 1 to 3, since n - 1 indexes the array directly. ASSERT_TRUE needs a
        // function returning void, which is why the store is passed in by reference; a failure
        // here leaves Fill but does not stop the calling test.
        for (int n : keyNumbers) ASSERT_TRUE(store.AddKey(keys[n - 1]));
        for (const CScript& s : scripts) ASSERT_TRUE(store.AddCScript(s));
    }

    static CTransaction Funding(const std::vector<CScript>& outputs)
    {
        // The input names an arbitrary previous transaction, since these tests only use the
        // outputs. Their order matters: the position in the list is the index that Spending and
        // prevout.n refer to.
        CTransaction tx;
        tx.nTime = 1'400'000'000;
        tx.vin.push_back(CTxIn(uint256(7), 0));
        for (const CScript& s : outputs) tx.vout.push_back(CTxOut(5 * COIN, s));
        return tx;
    }

    // Spends output nOut of txFrom into two outputs.
    static CTransaction Spending(const CTransaction& txFrom, unsigned int nOut)
    {
        // The input commits to txFrom.GetHash(), so txFrom must not change after this call. There
        // are two outputs so that input 0 has one with its own index and one without, which the
        // SINGLE hash type tells apart.
        CTransaction tx;
        tx.nTime = 1'400'000'100;
        tx.strTxComment = "rent";
        tx.vin.push_back(CTxIn(txFrom.GetHash(), nOut));
        tx.vout.push_back(CTxOut(3 * COIN, PayTo(pubs[0].GetID())));
        tx.vout.push_back(CTxOut(COIN, PayTo(pubs[1].GetID())));
        return tx;
    }

    // Names each item of a signature script: "0" for an empty item, "sigN"
    // for a valid signature by keyN over scriptCode, "pubN", "redeem", and "?"
    // for anything else.
    static std::vector<std::string> Names(const CScript& scriptSig, const CScript& scriptCode,
                                          const CTransaction& tx, unsigned int nIn, const CScript& redeem = CScript())
    {
        std::vector<std::string> names;
        for (const valtype& item : Items(scriptSig)) names.push_back(Name(item, scriptCode, tx, nIn, redeem));
        return names;
    }

    static std::string Name(const valtype& item, const CScript& scriptCode, const CTransaction& tx,
                            unsigned int nIn, const CScript& redeem)
    {
        // This must come first: the code further down reads item.back() and end() - 1, which need
        // at least one byte.
        if (item.empty()) return "0";
        if (!redeem.empty() && item == Bytes(redeem)) return "redeem";
        for (int i = 0; i < 3; i++) {
            if (item == Bytes(pubs[i])) return "pub" + std::to_string(i + 1);
        }
        // Checked directly against the key, not through the interpreter.
        const valtype der(item.begin(), item.end() - 1);
        // The hash is recomputed with the type byte the item itself carries, so signatures of any
        // hash type can be named. For a script-hash output the caller must pass the redeem script
        // as scriptCode, or a good signature would be named "?".
        const uint256 hash = SignatureHash(scriptCode, tx, nIn, item.back());
        for (int i = 0; i < 3; i++) {
            // Trying each key tells who signed, not just whether the signature is good. A
            // signature by key1 over a different transaction matches none of them and falls
            // through to "?".
            if (pubs[i].Verify(hash, der)) return "sig" + std::to_string(i + 1);
        }
        return "?";
    }
};

// Storage for the static members. They hold default-constructed values until SetUpTestSuite runs
// before the first test, so no global initializer may use them.
CKey SignTest::keys[3];
CPubKey SignTest::pubs[3];

} // namespace

TEST_F(SignTest, SignSignatureByOutputType)
{
    const CScript multi23 = Multisig(2, {pubs[0], pubs[1], pubs[2]});
    const CScript multi11 = Multisig(1, {pubs[0]});
    const CScript keyHash2 = PayTo(pubs[1].GetID());
    // A script hash whose redeem script is itself a key-hash script for key1. Used as a redeem
    // script below, it makes the nested case.
    const CScript innerHash = PayTo(CScriptID(PayTo(pubs[0].GetID())));

    // One row per output type and store content. The items are compared even when ok is false,
    // because a failed signing may still leave a partial script: 2-of-3 with key2 alone returns
    // false but keeps "0", "sig2".
    struct Case {
        const char* what;
        CScript scriptPubKey;
        std::vector<int> keys;
        std::vector<CScript> scripts; // redeem scripts the store knows
        CScript redeem;               // the one the signature script should carry
        bool ok;
        std::vector<std::string> items;
    };
    // In the multisig rows the signatures follow the order of the keys in the script, not the
    // order they were added to the store, because OP_CHECKMULTISIG matches them in one pass. With
    // keys 3, 2, 1 held, the result is sig1, sig2 and signing stops at the two required. The
    // leading "0" is the extra item that OP_CHECKMULTISIG pops.
    const Case cases[] = {
        {"pay to key", CScript() << pubs[0] << OP_CHECKSIG, {1}, {}, {}, true, {"sig1"}},
        {"pay to uncompressed key", CScript() << pubs[1] << OP_CHECKSIG, {2}, {}, {}, true, {"sig2"}},
        {"pay to key, key missing", CScript() << pubs[0] << OP_CHECKSIG, {2, 3}, {}, {}, false, {}},
        {"key hash", PayTo(pubs[0].GetID()), {1}, {}, {}, true, {"sig1", "pub1"}},
        {"key hash, uncompressed", keyHash2, {2}, {}, {}, true, {"sig2", "pub2"}},
        {"key hash, key missing", PayTo(pubs[2].GetID()), {1, 2}, {}, {}, false, {}},
        {"2-of-3 with keys 1 and 3", multi23, {1, 3}, {}, {}, true, {"0", "sig1", "sig3"}},
        {"2-of-3 with key 2 only", multi23, {2}, {}, {}, false, {"0", "sig2"}},
        {"2-of-3 with all keys signs the first two", multi23, {3, 2, 1}, {}, {}, true, {"0", "sig1", "sig2"}},
        {"1-of-3 with key 3", Multisig(1, {pubs[0], pubs[1], pubs[2]}), {3}, {}, {}, true, {"0", "sig3"}},
        {"script hash of 1-of-1", PayTo(CScriptID(multi11)), {1}, {multi11}, multi11, true,
         {"0", "sig1", "redeem"}},
        {"script hash of 1-of-1, key missing", PayTo(CScriptID(multi11)), {}, {multi11}, multi11, false,
         {"0", "redeem"}},
        {"script hash of 2-of-3 with keys 1 and 3", PayTo(CScriptID(multi23)), {1, 3}, {multi23}, multi23, true,
         {"0", "sig1", "sig3", "redeem"}},
        {"script hash of key hash", PayTo(CScriptID(keyHash2)), {2}, {keyHash2}, keyHash2, true,
         {"sig2", "pub2", "redeem"}},
        {"script hash, redeem script unknown", PayTo(CScriptID(multi11)), {1}, {}, {}, false, {}},
        {"script hash of script hash (inner unknown)", PayTo(CScriptID(innerHash)), {1}, {innerHash}, innerHash,
         false, {"redeem"}},
        {"null data", CScript() << OP_RETURN, {1, 2, 3}, {}, {}, false, {}},
        {"nonstandard", CScript() << OP_2 << OP_EQUAL, {1, 2, 3}, {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        CBasicKeyStore store;
        Fill(store, c.keys, c.scripts);
        // The output under test sits at index 1 behind a filler, while the spending input is at
        // index 0. Code that mixed up the input index and the output index would pick the OP_2
        // script and fail.
        const CTransaction txFrom = Funding({CScript() << OP_2, c.scriptPubKey});
        CTransaction txTo = Spending(txFrom, 1);

        EXPECT_EQ(SignSignature(store, c.scriptPubKey, txTo, 0, HASHTYPE_ALL), c.ok) << c.what;
        const CScript& scriptSig = txTo.vin[0].scriptSig;
        // Signatures for a script-hash output commit to the redeem script, not to the output
        // script that holds its hash.
        const CScript& scriptCode = c.redeem.empty() ? c.scriptPubKey : c.redeem;
        EXPECT_EQ(Names(scriptSig, scriptCode, txTo, 0, c.redeem), c.items) << c.what;

        // The real interpreter agrees, without the signer's cache entries.
        EXPECT_EQ(VerifyScript(scriptSig, c.scriptPubKey, txTo, 0, SCRIPT_FLAG_NOCACHE, 0), c.ok) << c.what;
        // Unlike the check above, this form is given the funding transaction and has to find
        // output 1 through the input's prevout.
        EXPECT_EQ(VerifySignature(txFrom, txTo, 0, SCRIPT_FLAG_NOCACHE, 0), c.ok) << c.what;
    }
}

TEST_F(SignTest, ScriptHashOfScriptHashIsNotSolvedEvenWhenKnown)
{
    const CScript keyHash1 = PayTo(pubs[0].GetID());
    const CScript innerHash = PayTo(CScriptID(keyHash1));
    CBasicKeyStore store;
    // The store holds the key and both scripts, so nothing is missing: the refusal below comes
    // from the nesting itself, not from a lookup that failed.
    Fill(store, {1}, {keyHash1, innerHash});
    const CScript scriptPubKey = PayTo(CScriptID(innerHash));
    const CTransaction txFrom = Funding({scriptPubKey});
    CTransaction txTo = Spending(txFrom, 0);

    EXPECT_FALSE(SignSignature(store, scriptPubKey, txTo, 0, HASHTYPE_ALL));
    const std::vector<valtype> items = Items(txTo.vin[0].scriptSig);
    // Guards items.back() on the next line, which is undefined for an empty vector.
    ASSERT_FALSE(items.empty());
    // The outer redeem script is still pushed last although signing failed. Only this last item is
    // checked.
    EXPECT_EQ(items.back(), Bytes(innerHash));
    EXPECT_FALSE(VerifySignature(txFrom, txTo, 0, SCRIPT_FLAG_NOCACHE, 0));
}

TEST_F(SignTest, ResultIsVerifiedBeforeItCounts)
{
    // A store that files key2's secret under key1's id (nothing checks the
    // pair) makes signatures that do not match the output.
    CBasicKeyStore store;
    // Looking up key1's id now yields key2's secret, so signing itself succeeds and only the check
    // of the finished script can notice the mismatch.
    ASSERT_TRUE(store.AddKeyPubKey(keys[1], pubs[0]));

    struct Case { const char* what; CScript scriptPubKey; std::vector<std::string> items; };
    const Case cases[] = {
        {"pay to key", CScript() << pubs[0] << OP_CHECKSIG, {"sig2"}},
        {"key hash", PayTo(pubs[0].GetID()), {"sig2", "pub2"}},
    };
    for (const Case& c : cases) {
        const CTransaction txFrom = Funding({c.scriptPubKey});
        CTransaction txTo = Spending(txFrom, 0);
        // The return value is false, yet the wrong signature script stays in the input, as the
        // next check shows. A caller has to go by the return value, not by whether scriptSig is
        // filled.
        EXPECT_FALSE(SignSignature(store, txFrom, txTo, 0, HASHTYPE_ALL)) << c.what;
        EXPECT_EQ(Names(txTo.vin[0].scriptSig, c.scriptPubKey, txTo, 0), c.items) << c.what;
    }
}

TEST_F(SignTest, TransactionFormSignsTheNamedInputOnly)
{
    CBasicKeyStore store;
    Fill(store, {1, 2});
    const CTransaction txFrom = Funding({PayTo(pubs[0].GetID()), CScript() << pubs[1] << OP_CHECKSIG});
    CTransaction txTo = Spending(txFrom, 0);
    // The second input has to be added before any signing: HASHTYPE_ALL covers the list of inputs,
    // so adding one later would break the signatures already made.
    txTo.vin.push_back(CTxIn(txFrom.GetHash(), 1));

    ASSERT_TRUE(SignSignature(store, txFrom, txTo, 1, HASHTYPE_ALL));
    EXPECT_TRUE(txTo.vin[0].scriptSig.empty());
    EXPECT_EQ(Names(txTo.vin[1].scriptSig, txFrom.vout[1].scriptPubKey, txTo, 1), std::vector<std::string>{"sig2"});
    EXPECT_TRUE(VerifySignature(txFrom, txTo, 1, SCRIPT_FLAG_NOCACHE, 0));

    // Input 1 is signed first and must survive this call. It does because the signature hash
    // blanks the signature scripts of the other inputs, so filling in input 0 does not alter what
    // input 1 signed.
    ASSERT_TRUE(SignSignature(store, txFrom, txTo, 0, HASHTYPE_ALL));
    EXPECT_TRUE(VerifySignature(txFrom, txTo, 0, SCRIPT_FLAG_NOCACHE, 0));
    EXPECT_TRUE(VerifySignature(txFrom, txTo, 1, SCRIPT_FLAG_NOCACHE, 0));
}

TEST_F(SignTest, HashTypeDecidesWhatTheSignatureCovers)
{
    CBasicKeyStore store;
    Fill(store, {1});
    const CScript scriptPubKey = PayTo(pubs[0].GetID());
    const CTransaction txFrom = Funding({scriptPubKey});

    enum Change { OTHER_OUTPUT, OWN_OUTPUT, EXTRA_INPUT, TIME, COMMENT };
    // Input 0 is the signed one, so its own output is vout[0] and the other is vout[1]. The extra
    // input goes to the end, which keeps the signed input at index 0.
    auto apply = [](CTransaction& tx, Change change) {
        switch (change) {
        case OTHER_OUTPUT: tx.vout[1].nValue += 1; break;
        case OWN_OUTPUT: tx.vout[0].nValue += 1; break;
        case EXTRA_INPUT: tx.vin.push_back(CTxIn(uint256(9), 3)); break;
        case TIME: tx.nTime += 1; break;
        case COMMENT: tx.strTxComment += "!"; break;
        }
    };

    struct Case {
        int nHashType;
        bool otherOutput, ownOutput, extraInput; // whether the input still verifies after each change
    };
    // SINGLE commits only to the output with the input's index, so vout[1] may change and vout[0]
    // may not. NONE frees both outputs, and ANYONECANPAY frees the list of other inputs without
    // touching the output rules.
    const Case cases[] = {
        {HASHTYPE_ALL, false, false, false},
        {HASHTYPE_NONE, true, true, false},
        {HASHTYPE_SINGLE, true, false, false},
        {HASHTYPE_ALL | HASHTYPE_ANYONECANPAY, false, false, true},
        {HASHTYPE_NONE | HASHTYPE_ANYONECANPAY, true, true, true},
        {HASHTYPE_SINGLE | HASHTYPE_ANYONECANPAY, true, false, true},
    };
    for (const Case& c : cases) {
        CTransaction txTo = Spending(txFrom, 0);
        ASSERT_TRUE(SignSignature(store, scriptPubKey, txTo, 0, c.nHashType)) << c.nHashType;
        const std::vector<valtype> items = Items(txTo.vin[0].scriptSig);
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].back(), c.nHashType) << "the hash type is the signature's last byte";
        EXPECT_TRUE(VerifySignature(txFrom, txTo, 0, SCRIPT_FLAG_NOCACHE, 0)) << c.nHashType;

        // Time and comment are false for all six types, since no hash type leaves those two fields
        // out of the hash.
        const std::pair<Change, bool> changes[] = {
            {OTHER_OUTPUT, c.otherOutput}, {OWN_OUTPUT, c.ownOutput}, {EXTRA_INPUT, c.extraInput},
            {TIME, false},                 {COMMENT, false},
        };
        for (const auto& [change, stillValid] : changes) {
            // Each change starts again from the signed transaction, so an earlier change cannot be
            // the reason a later one fails.
            CTransaction changed = txTo;
            apply(changed, change);
            EXPECT_EQ(VerifySignature(txFrom, changed, 0, SCRIPT_FLAG_NOCACHE, 0), stillValid)
                << "hash type " << c.nHashType << ", change " << change;
        }
    }
}

TEST_F(SignTest, RedeemScriptsOf520And521Bytes)
{
    // 1-of-5 multisig: key1 and four key-shaped fillers (no valid keys), sized
    // so that the whole redeem script is 520 or 521 bytes.
    auto redeemOfSize = [](size_t nSize) {
        // The sizes add up as follows: OP_1 is 1 byte, the compressed key with its length byte 34,
        // three fillers of 120 bytes with two-byte push prefixes 366, the last filler 115 + 2 =
        // 117, and the two final opcodes 2, which makes 520. For 521 the last filler grows to 116.
        // This relies on key1 being compressed.
        CScript s;
        s << OP_1 << pubs[0];
        for (int i = 0; i < 3; i++) s << valtype(120, 0x05);
        s << valtype(115 + nSize - 520, 0x05) << OP_5 << OP_CHECKMULTISIG;
        return s;
    };

    struct Case { size_t size; bool stored; bool signs; };
    const Case cases[] = {
        {520, true, true},
        {521, false, false},  // no input could push it
    };
    for (const Case& c : cases) {
        const CScript redeem = redeemOfSize(c.size);
        ASSERT_EQ(redeem.size(), c.size);
        txnouttype type;
        std::vector<valtype> solutions;
        // Recognising the template does not depend on the 520-byte limit, so both sizes are solved
        // as multisig. The limit shows up only at AddCScript and in the interpreter.
        EXPECT_TRUE(Solver(redeem, type, solutions)) << c.size;
        EXPECT_EQ(type, TX_MULTISIG) << c.size;
        EXPECT_FALSE(IsStandard(redeem, type)) << "five keys are not relayed bare";

        const CScript scriptPubKey = PayTo(CScriptID(redeem));
        CTxDestination dest;
        EXPECT_TRUE(ExtractDestination(scriptPubKey, dest)) << c.size;

        CBasicKeyStore store;
        Fill(store, {1});
        EXPECT_EQ(store.AddCScript(redeem), c.stored) << c.size;
        // The two forms of IsMine differ. Given the destination, the answer follows whether the
        // redeem script is stored; given the output script, as on the next line, holding key1
        // alone is not enough even though key1 can sign this 1-of-5.
        EXPECT_EQ(IsMine(store, dest), c.stored) << c.size;
        EXPECT_FALSE(IsMine(store, scriptPubKey)) << "the fillers' keys are not held";

        const CTransaction txFrom = Funding({scriptPubKey});
        CTransaction txTo = Spending(txFrom, 0);
        EXPECT_EQ(SignSignature(store, txFrom, txTo, 0, HASHTYPE_ALL), c.signs) << c.size;
        if (c.signs) {
            EXPECT_EQ(Names(txTo.vin[0].scriptSig, redeem, txTo, 0, redeem),
                      (std::vector<std::string>{"0", "sig1", "redeem"}));
            EXPECT_TRUE(VerifySignature(txFrom, txTo, 0, SCRIPT_FLAG_NOCACHE, 0));
        }

        // The same input built by hand: the interpreter refuses a push above 520.
        CTransaction txHand = Spending(txFrom, 0);
        CScript scriptSig;
        // The order is fixed: first the extra item for OP_CHECKMULTISIG, then the signature, and
        // the redeem script last, because script-hash evaluation takes the top item as the script
        // to run.
        scriptSig << OP_0;
        // Sign1 needs only the key and a ready hash, so it works for the 521-byte script that the
        // store refused. That makes the push size the one difference between the two cases.
        ASSERT_TRUE(Sign1(pubs[0].GetID(), store, SignatureHash(redeem, txHand, 0, HASHTYPE_ALL), HASHTYPE_ALL,
                          scriptSig));
        scriptSig << Bytes(redeem);
        txHand.vin[0].scriptSig = scriptSig;
        EXPECT_EQ(VerifySignature(txFrom, txHand, 0, SCRIPT_FLAG_NOCACHE, 0), c.size <= 520) << c.size;
        // The count comes from the redeem script inside scriptSig: OP_5 in front of
        // OP_CHECKMULTISIG gives 5. The size limit does not affect it, so it is the same for 521
        // bytes.
        EXPECT_EQ(scriptPubKey.GetSigOpCount(scriptSig), 5u) << c.size;
    }
}

TEST_F(SignTest, Sign1AndSignN)
{
    CBasicKeyStore store;
    Fill(store, {2});
    const uint256 hash = Hash(std::begin("x"), std::end("x"));

    // Starting from a script that is not empty shows that Sign1 appends. After the successful call
    // there are two items, OP_7 and the signature.
    CScript s = CScript() << OP_7;
    EXPECT_FALSE(Sign1(pubs[0].GetID(), store, hash, HASHTYPE_ALL, s));
    EXPECT_EQ(s, CScript() << OP_7) << "nothing appended without the key";
    ASSERT_TRUE(Sign1(pubs[1].GetID(), store, hash, 0x1ff, s));
    const std::vector<valtype> items = Items(s);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].back(), 0xff) << "the hash type is cut to one byte";
    EXPECT_TRUE(pubs[1].Verify(hash, valtype(items[1].begin(), items[1].end() - 1)));

    // Mimics the multisig result of Solver: the required count m, the public keys, then the key
    // count n, with both counts as one-byte items. Only key2 is in the store.
    const auto solutions = [](int m) {
        return std::vector<valtype>{valtype(1, m), Bytes(pubs[0]), Bytes(pubs[1]), valtype(1, 2)};
    };
    CScript none;
    EXPECT_TRUE(SignN(solutions(0), store, hash, HASHTYPE_ALL, none));
    EXPECT_TRUE(none.empty());
    CScript one;
    // With m = 1, key1 is not held and is skipped, then key2 supplies the one signature. A missing
    // key is not an error as long as enough others remain.
    EXPECT_TRUE(SignN(solutions(1), store, hash, HASHTYPE_ALL, one));
    EXPECT_EQ(Items(one).size(), 1u);
    CScript two;
    // With m = 2 only key2 can sign, so the result is false, but its signature stays in the
    // script. Partial signing and later merging depend on this.
    EXPECT_FALSE(SignN(solutions(2), store, hash, HASHTYPE_ALL, two));
    EXPECT_EQ(Items(two).size(), 1u);
}

TEST_F(SignTest, PushAll)
{
    const std::vector<valtype> items{{}, {0x05}, valtype(80, 0xaa)};
    // Three push forms: the empty item becomes 00, the byte 05 becomes 01 05 and not the opcode
    // OP_5, and 80 bytes exceed the 75 a plain length byte can express, so they get the prefix 4c
    // 50.
    EXPECT_EQ(HexStr(PushAll(items)), "000105" + std::string("4c50") + std::string(160, 'a'));
    EXPECT_TRUE(PushAll({}).empty());
}

TEST_F(SignTest, CombineSignaturesMultisig)
{
    const CScript multi23 = Multisig(2, {pubs[0], pubs[1], pubs[2]});
    const CTransaction txFrom = Funding({multi23});
    const CTransaction txBase = Spending(txFrom, 0);

    // The partial signature script each subset of keys makes.
    auto partial = [&](const std::vector<int>& keyNumbers) {
        // The result of SignSignature is ignored on purpose, as one key of a 2-of-3 returns false
        // and the partial script is what is wanted. Each call signs a fresh copy of txBase, so all
        // the partial scripts cover the same transaction and can be merged.
        CBasicKeyStore store;
        Fill(store, keyNumbers);
        CTransaction tx = txBase;
        SignSignature(store, multi23, tx, 0, HASHTYPE_ALL);
        return tx.vin[0].scriptSig;
    };
    const CScript s1 = partial({1}), s2 = partial({2}), s3 = partial({3}), s23 = partial({2, 3});
    // A signature by key1 over another transaction, and one by a key not in the script.
    CTransaction txOther = txBase;
    // The time is part of the signature hash, so this signature is well formed and made by key1
    // but does not verify for txBase.
    txOther.nTime += 1;
    CBasicKeyStore store1;
    Fill(store1, {1});
    SignSignature(store1, multi23, txOther, 0, HASHTYPE_ALL);
    const CScript s1Other = txOther.vin[0].scriptSig;
    CKey stranger;
    stranger.MakeNewKey(true);
    CBasicKeyStore storeStranger;
    storeStranger.AddKey(stranger);
    valtype sigStranger;
    // This signature covers the right hash, so only the check against the script's own keys can
    // reject it.
    ASSERT_TRUE(stranger.Sign(SignatureHash(multi23, txBase, 0, HASHTYPE_ALL), sigStranger));
    sigStranger.push_back(HASHTYPE_ALL);

    struct Case {
        const char* what;
        CScript a, b;
        std::vector<std::string> items;
        bool complete;
    };
    // A merged 2-of-3 script here has three items: the extra one and two signature places. A place
    // without a signature is filled with an empty item, so key2 alone gives "0", "sig2", "0".
    // Giving the same signature twice still fills only one place.
    const Case cases[] = {
        {"key3 then key1: reordered", s3, s1, {"0", "sig1", "sig3"}, true},
        {"three valid signatures keep the first two", s23, s1, {"0", "sig1", "sig2"}, true},
        {"one valid signature", s2, CScript(), {"0", "sig2", "0"}, false},
        {"the same signature twice", s2, s2, {"0", "sig2", "0"}, false},
        {"junk and foreign signatures dropped", CScript() << OP_0 << valtype(71, 0x30) << sigStranger, s2,
         {"0", "sig2", "0"}, false},
        {"signature over another transaction dropped", s1Other, s3, {"0", "sig3", "0"}, false},
        {"nothing", CScript(), CScript(), {"0", "0", "0"}, false},
    };
    for (const Case& c : cases) {
        CTransaction txTo = txBase;
        txTo.vin[0].scriptSig = CombineSignatures(multi23, txTo, 0, c.a, c.b);
        EXPECT_EQ(Names(txTo.vin[0].scriptSig, multi23, txTo, 0), c.items) << c.what;
        EXPECT_EQ(VerifySignature(txFrom, txTo, 0, SCRIPT_FLAG_NOCACHE, 0), c.complete) << c.what;
    }

    // Two different signatures by key1 (fresh nonces): the one that sorts first
    // takes key1's place; the other is not moved to another key.
    const CScript s1b = partial({1});
    // Index 1 skips the empty item in front of the signature.
    const valtype sigA = Items(s1)[1], sigB = Items(s1b)[1];
    // This holds because signing the same hash twice uses different nonces. With deterministic
    // signing the two would be equal and the checks below would show nothing.
    ASSERT_NE(sigA, sigB);
    // std::min compares the vectors byte by byte, which is the sorting meant above. Swapping the
    // two inputs on the next line must give the same script, so here the merge does not depend on
    // argument order.
    EXPECT_EQ(CombineSignatures(multi23, txBase, 0, s1, s1b), PushAll({{}, std::min(sigA, sigB), {}}));
    EXPECT_EQ(CombineSignatures(multi23, txBase, 0, s1b, s1), PushAll({{}, std::min(sigA, sigB), {}}));
}

TEST_F(SignTest, CombineSignaturesByType)
{
    const CScript multi23 = Multisig(2, {pubs[0], pubs[1], pubs[2]});
    const CScript keyHash = PayTo(pubs[0].GetID());
    const CScript payKey = CScript() << pubs[0] << OP_CHECKSIG;
    const CScript scriptHash = PayTo(CScriptID(multi23));

    // Also returns partial scripts, so the result of signing is not looked at. The redeem script
    // is stored in each call but matters only for the script-hash rows.
    auto sign = [&](const CScript& scriptPubKey, const std::vector<int>& keyNumbers, const CTransaction& base) {
        CBasicKeyStore store;
        Fill(store, keyNumbers, {multi23});
        CTransaction tx = base;
        SignSignature(store, scriptPubKey, tx, 0, HASHTYPE_ALL);
        return tx.vin[0].scriptSig;
    };

    struct Case {
        const char* what;
        CScript scriptPubKey;
        CScript redeem;
        std::vector<int> keysA, keysB; // empty: an empty signature script
        std::vector<std::string> items;
        bool complete;
    };
    // When one side of a script hash is empty, the other comes back unchanged: key2 alone stays
    // "0", "sig2", "redeem", without the empty filler a bare multisig merge adds. When both sides
    // are present, the signatures are merged and the redeem script is put back at the end.
    const Case cases[] = {
        {"key hash, first empty", keyHash, {}, {}, {1}, {"sig1", "pub1"}, true},
        {"key hash, second empty", keyHash, {}, {1}, {}, {"sig1", "pub1"}, true},
        {"pay to key, first empty", payKey, {}, {}, {1}, {"sig1"}, true},
        {"script hash, halves merged", scriptHash, multi23, {3}, {1}, {"0", "sig1", "sig3", "redeem"}, true},
        {"script hash, first empty", scriptHash, multi23, {}, {2}, {"0", "sig2", "redeem"}, false},
        {"script hash, second empty", scriptHash, multi23, {2}, {}, {"0", "sig2", "redeem"}, false},
    };
    for (const Case& c : cases) {
        const CTransaction txFrom = Funding({c.scriptPubKey});
        CTransaction txTo = Spending(txFrom, 0);
        // Both sides are signed before txTo receives the merged script, and over the same
        // transaction, so their signatures are valid together.
        const CScript a = c.keysA.empty() ? CScript() : sign(c.scriptPubKey, c.keysA, txTo);
        const CScript b = c.keysB.empty() ? CScript() : sign(c.scriptPubKey, c.keysB, txTo);
        txTo.vin[0].scriptSig = CombineSignatures(c.scriptPubKey, txTo, 0, a, b);
        const CScript& scriptCode = c.redeem.empty() ? c.scriptPubKey : c.redeem;
        EXPECT_EQ(Names(txTo.vin[0].scriptSig, scriptCode, txTo, 0, c.redeem), c.items) << c.what;
        EXPECT_EQ(VerifySignature(txFrom, txTo, 0, SCRIPT_FLAG_NOCACHE, 0), c.complete) << c.what;
    }

    // A key-hash script starting with an empty item counts as unsigned.
    const CTransaction txFrom = Funding({keyHash});
    const CTransaction txTo = Spending(txFrom, 0);
    const CScript full = sign(keyHash, {1}, txTo);
    EXPECT_EQ(CombineSignatures(keyHash, txTo, 0, CScript() << OP_0 << Bytes(pubs[0]), full), full);
    // Two complete ones: the first is kept.
    const CScript other = sign(keyHash, {1}, txTo);
    // The two scripts differ only in their signature bytes, so comparing whole scripts shows which
    // argument was kept. The swapped call rules out a choice by content.
    EXPECT_EQ(CombineSignatures(keyHash, txTo, 0, full, other), full);
    EXPECT_EQ(CombineSignatures(keyHash, txTo, 0, other, full), other);

    // Templates that cannot be signed keep the script with more items, the first when equal.
    struct Raw { CScript scriptPubKey; CScript a, b; CScript expected; };
    // The expected scripts are built with PushAll because the merge works on evaluated stack items
    // and writes them back as plain pushes: OP_1 OP_2 comes back as 01 01 01 02, not as 51 52.
    const Raw raws[] = {
        {CScript() << OP_1, CScript() << OP_1 << OP_2, CScript() << OP_3, PushAll({{1}, {2}})},
        {CScript() << OP_1, CScript() << OP_3, CScript() << OP_1 << OP_2, PushAll({{1}, {2}})},
        {CScript() << OP_1, CScript() << OP_3, CScript() << OP_4, PushAll({{3}})},
        {CScript() << OP_RETURN, CScript(), CScript() << OP_5, PushAll({{5}})},
    };
    for (const Raw& r : raws) EXPECT_EQ(CombineSignatures(r.scriptPubKey, txTo, 0, r.a, r.b), r.expected);
}

TEST_F(SignTest, PreconditionsStopTheProgram)
{
    CBasicKeyStore store;
    Fill(store, {1});
    const CTransaction txFrom = Funding({PayTo(pubs[0].GetID())});
    const CTransaction txTo = Spending(txFrom, 0);

    CTransaction t = txTo;
    // EXPECT_DEATH runs the statement in a child process, so t is unchanged for the next check.
    // The pattern matches the text of the failed assertion, with the parentheses escaped for the
    // regular expression, so rewording that assertion means updating this test. txTo has one
    // input, which makes index 1 the first one out of range.
    EXPECT_DEATH(SignSignature(store, txFrom.vout[0].scriptPubKey, t, 1, HASHTYPE_ALL), "nIn < txTo.vin.size\\(\\)");
    EXPECT_DEATH(SignSignature(store, txFrom, t, 1, HASHTYPE_ALL), "nIn < txTo.vin.size\\(\\)");

    CTransaction wrongIndex = txTo;
    // The funding transaction has a single output, so index 1 is just past the end. The hash is
    // left correct so that only the range check can fail.
    wrongIndex.vin[0].prevout.n = 1;
    EXPECT_DEATH(SignSignature(store, txFrom, wrongIndex, 0, HASHTYPE_ALL),
                 "txin.prevout.n < txFrom.vout.size\\(\\)");

    CTransaction wrongHash = txTo;
    // Here prevout.n stays 0 and in range, so the hash comparison is the check that stops the
    // program.
    wrongHash.vin[0].prevout.hash = uint256(1);
    EXPECT_DEATH(SignSignature(store, txFrom, wrongHash, 0, HASHTYPE_ALL),
                 "txin.prevout.hash == txFrom.GetHash\\(\\)");
}
