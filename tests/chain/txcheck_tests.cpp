// Transaction checks: the validity check in its order with its points,
// finality, standardness, standard inputs with real keys and signatures,
// signature-operation counts, the minimum fee, the fetched-input lookup and the
// index entry record.
#include "chain/txcheck.h"

#include "chain/chainstate.h"
#include "common/logcapture.h"
#include "script/interpreter.h"
#include "script/key.h"
#include "script/keystore.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Every transaction built here is stamped with this time, and AtTip sets the mock clock to it. It
// lies above 500,000,000, so the IsFinalTx cases can also use it as a lock time that reads as a
// time, and it fits in 32 bits, which their uint32_t casts need.
constexpr int64_t T0 = 1'500'000'000;

// The lengths passed in carry the meaning: 20 bytes make a key hash, 32 a transaction hash, 72 and
// 33 the usual sizes of a signature and a compressed key. The content is a dummy that no signature
// check would accept, so tests needing real signatures use InputsFixture instead.
std::vector<unsigned char> Filled(size_t n, unsigned char c = 0x5a) { return std::vector<unsigned char>(n, c); }

// The hash belongs to no key in any test's key store. That is enough for an output that is only
// created and judged by its template, not spent.
CScript PayToKeyHash(unsigned char c = 0x11)
{
    CScript script;
    script.SetDestination(CKeyID(uint160(Filled(20, c))));
    return script;
}

// A single push follows OP_RETURN. The sizes used here, 8 and 40 bytes, fit a direct one-byte push
// opcode, so the result has the shortest push form, unlike the output built through Raw for the
// non-canonical case.
CScript NullData(size_t n = 8) { return CScript() << OP_RETURN << Filled(n); }

// Takes the bytes as they stand. Building with << would choose the shortest push opcode itself and
// so could not produce the long push forms that the standardness test needs.
CScript Raw(const std::vector<unsigned char>& bytes) { return CScript(bytes.data(), bytes.data() + bytes.size()); }

// The length rules are tested against this network form, so PadTo must measure with the same call
// for its exact byte counts to land on the limits.
unsigned int Size(const CTransaction& tx) { return ::GetSerializeSize(tx, SER_NETWORK, PROTOCOL_VERSION); }

// Grows the comment until the transaction is exactly nTarget bytes long.
void PadTo(CTransaction& tx, unsigned int nTarget)
{
    // Emptying the comment first gives the base size and lets the same transaction be padded
    // again, as the size limit test does when it goes from MAX_BLOCK_SIZE to one byte more.
    tx.strTxComment.clear();
    const unsigned int nBase = Size(tx);
    // A fatal assertion returns from this function only, which is also why the function returns
    // void: the caller goes on with a transaction of the wrong size, though the test is already
    // marked as failed.
    ASSERT_LE(nBase, nTarget);
    // An empty comment is one byte; a comment of L bytes is L plus its
    // CompactSize (1, 3 or 5 bytes).
    for (unsigned int nPrefix : {1u, 3u, 5u}) {
        // All of this is unsigned, so a prefix larger than the room left would wrap around to a
        // huge length. With nTarget equal to nBase the room is 1 byte: prefix 1 gives an empty
        // comment, and 3 and 5 are skipped.
        if (nTarget - nBase + 1 < nPrefix) continue;
        // The prefix is a guess that the size check below confirms. With a base of 200 and a
        // target of 99,999 the room is 99,800 bytes: guesses 1 and 3 leave comments whose real
        // prefix is 5 bytes, giving 100,003 and 100,001 bytes, while guess 5 leaves 99,795
        // characters and hits 99,999.
        tx.strTxComment.assign(nTarget - nBase + 1 - nPrefix, 'c');
        if (Size(tx) == nTarget) return;
    }
    // Some sizes cannot be reached, because the prefix jumps from 1 to 3 bytes between lengths 252
    // and 253: those comments take 253 and 256 bytes, so a room of 254 or 255 bytes ends here.
    FAIL() << "cannot pad to " << nTarget;
}

// An ordinary payment: one input with a push-only signature script, one
// key-hash output of 1 coin, stamped T0.
CTransaction UserTx()
{
    CTransaction tx;
    tx.nTime = T0;
    // The previous hash is not null, so the transaction does not count as a coinbase. The two
    // pushes have the shape of a key-hash spend, 1 + 72 + 1 + 33 = 107 bytes, but nothing here
    // verifies them.
    tx.vin.push_back(CTxIn(uint256(Filled(32, 0x01)), 0, CScript() << Filled(72) << Filled(33)));
    tx.vout.push_back(CTxOut(COIN, PayToKeyHash()));
    return tx;
}

// A single input with the default null prevout is what makes this a coinbase. The one output is
// empty, which the checks accept here and refuse in a user transaction.
CTransaction CoinBaseTx(size_t nScriptSize)
{
    CTransaction tx;
    tx.nTime = T0;
    tx.vin.resize(1);
    const std::vector<unsigned char> script = Filled(nScriptSize);
    // The bytes become the script directly, without a push opcode in front, so the script is
    // exactly nScriptSize bytes long and the limits at 2 and 100 bytes can be hit to the byte.
    tx.vin[0].scriptSig = CScript(script.data(), script.data() + script.size());
    tx.vout.resize(1);
    tx.vout[0].SetEmpty();
    return tx;
}

// Fixes the clock and the tip height for the tests that read them.
class AtTip : public testing::Test
{
protected:
    static constexpr int BEST_HEIGHT = 1000;
    // The mock clock and nBestHeight are globals shared by every test in the program, so the old
    // height is kept and put back in TearDown. The height is touched under cs_main, the lock the
    // tests also take before they call the rules that read it.
    void SetUp() override
    {
        SetMockTime(T0);
        LOCK(cs_main);
        nSavedHeight = nBestHeight;
        nBestHeight = BEST_HEIGHT;
    }
    void TearDown() override
    {
        SetMockTime(0);
        LOCK(cs_main);
        nBestHeight = nSavedHeight;
    }

private:
    int nSavedHeight = -1;
};

} // namespace

TEST(CheckTransaction, RulesInOrderWithPoints)
{
    struct Case {
        const char* name;
        // Building the transaction anew for each case keeps nDoS at its starting value, since
        // CheckTransaction adds points to the transaction itself and a shared one would carry them
        // into the next case.
        std::function<CTransaction()> make;
        bool ok;
        const char* message;  // what follows "CTransaction::CheckTransaction() : ", or "" for silence
        int nDoS;
    };
    const Case cases[] = {
        {"ordinary payment", UserTx, true, "", 0},
        {"no inputs and no outputs", [] { CTransaction tx; return tx; }, false, "vin empty", 10},
        {"no outputs", [] { CTransaction tx = UserTx(); tx.vout.clear(); return tx; }, false, "vout empty", 10},
        {"negative output",
         [] { CTransaction tx = UserTx(); tx.vout[0].nValue = -1; return tx; }, false, "txout.nValue negative", 100},
        {"output above MAX_MONEY",
         [] { CTransaction tx = UserTx(); tx.vout[0].nValue = MAX_MONEY + 1; return tx; }, false,
         "txout.nValue too high", 100},
        {"output of exactly MAX_MONEY",
         [] { CTransaction tx = UserTx(); tx.vout[0].nValue = MAX_MONEY; return tx; }, true, "", 0},
        {"outputs of MAX_MONEY and 1",
         [] {
             CTransaction tx = UserTx();
             tx.vout[0].nValue = MAX_MONEY;
             // Either output is within range alone. Only the sum, MAX_MONEY + 1, breaks the rule,
             // so this case shows that the total is checked besides the single values.
             tx.vout.push_back(CTxOut(1, PayToKeyHash()));
             return tx;
         },
         false, "txout total out of range", 100},
        {"empty output in a user transaction",
         [] {
             CTransaction tx = UserTx();
             tx.vout.push_back(CTxOut());
             // The empty output comes last here. The next case has the same two outputs in the
             // opposite order and passes, because an empty first output followed by another one
             // marks a coin stake, to which this rule does not apply.
             tx.vout.back().SetEmpty();
             return tx;
         },
         false, "txout empty for user transaction", 100},
        {"empty output opening a coin stake",
         [] {
             CTransaction tx = UserTx();
             tx.vout.insert(tx.vout.begin(), CTxOut(0, CScript()));
             return tx;
         },
         true, "", 0},
        {"empty output of a coinbase", [] { return CoinBaseTx(2); }, true, "", 0},
        {"zero-value output with a script",
         [] { CTransaction tx = UserTx(); tx.vout[0].nValue = 0; return tx; }, true, "", 0},
        {"duplicate inputs",
         [] { CTransaction tx = UserTx(); tx.vin.push_back(tx.vin[0]); return tx; }, false, "", 0},
        {"coinbase script of 1 byte", [] { return CoinBaseTx(1); }, false, "coinbase script size is invalid", 100},
        {"coinbase script of 100 bytes", [] { return CoinBaseTx(100); }, true, "", 0},
        {"coinbase script of 101 bytes", [] { return CoinBaseTx(101); }, false, "coinbase script size is invalid",
         100},
        {"null prevout outside a coinbase",
         [] { CTransaction tx = UserTx(); tx.vin.push_back(CTxIn()); return tx; }, false, "prevout is null", 10},
        // Earlier rules win: a bad value is reported before the duplicate inputs.
        {"negative output and duplicate inputs",
         [] {
             CTransaction tx = UserTx();
             tx.vin.push_back(tx.vin[0]);
             tx.vout[0].nValue = -5;
             return tx;
         },
         false, "txout.nValue negative", 100},
        {"duplicate null prevouts",
         [] {
             CTransaction tx = UserTx();
             tx.vin.push_back(CTxIn());
             // The two null prevouts are equal, so the duplicate rule refuses them first, silently
             // and without points. A single one, as in the case further up, gets as far as the
             // null prevout rule and costs 10.
             tx.vin.push_back(CTxIn());
             return tx;
         },
         false, "", 0},
    };
    for (const Case& c : cases) {
        CTransaction tx = c.make();
        // Starts as true so that a refusal has to come from the call itself. Logged returns the
        // captured text, which is why the result leaves the lambda through this variable.
        bool fResult = true;
        const std::string log = Logged([&] { fResult = tx.CheckTransaction(); });
        EXPECT_EQ(fResult, c.ok) << c.name;
        EXPECT_EQ(tx.nDoS, c.nDoS) << c.name;
        // The whole log is compared, not searched, so a second line or a message in a case meant
        // to be silent also fails. An empty message stands for no output at all, without even the
        // prefix.
        const std::string expected =
            *c.message ? std::string("ERROR: CTransaction::CheckTransaction() : ") + c.message + "\n" : "";
        EXPECT_EQ(log, expected) << c.name;
    }
}

TEST(CheckTransaction, SizeLimitAndPointsAccumulate)
{
    CTransaction tx = UserTx();
    // The limit is inclusive: exactly MAX_BLOCK_SIZE bytes pass and add no points, which is why
    // the first failure below arrives at 100 and not more.
    PadTo(tx, MAX_BLOCK_SIZE);
    EXPECT_TRUE(tx.CheckTransaction());

    PadTo(tx, MAX_BLOCK_SIZE + 1);
    std::string log = Logged([&] { EXPECT_FALSE(tx.CheckTransaction()); });
    EXPECT_EQ(log, "ERROR: CTransaction::CheckTransaction() : size limits failed\n");
    EXPECT_EQ(tx.nDoS, 100);
    // A second failing check adds to the points already collected.
    Logged([&] { EXPECT_FALSE(tx.CheckTransaction()); });
    EXPECT_EQ(tx.nDoS, 200);
}

TEST_F(AtTip, IsFinalTx)
{
    struct Case {
        uint32_t nLockTime;
        int nHeight;
        int64_t nTime;
        bool fFinalSequences;
        bool final;
    };
    // The threshold decides what the lock time is compared with, and the other value is then
    // ignored. 499,999,999 at that same height is not final although the time is far past it, and
    // 500,000,000 is not final at time 400,000,000 although the height of 600,000,000 is above it.
    const Case cases[] = {
        {0, 1, 1, false, true},
        {999, 1000, 1, false, true},
        {1000, 1000, 1, false, false},     // equal to the height is not below it
        {1000, 1000, 1, true, true},       // unless every sequence is final
        {1001, 1000, 1, false, false},
        // A lock time of 499,999,999 is still a height, 500,000,000 a time.
        {499'999'999, 500'000'000, 1, false, true},
        {499'999'999, 499'999'999, 2'000'000'000, false, false},
        {500'000'000, 600'000'000, 400'000'000, false, false},
        {500'000'000, 1, 500'000'001, false, true},
        // Height 0 stands for nBestHeight (1000), time 0 for the adjusted time (T0).
        {999, 0, 1, false, true},
        {1000, 0, 1, false, false},
        {uint32_t(T0 - 1), 1, 0, false, true},
        {uint32_t(T0), 1, 0, false, false},
        {0xffffffff, 1, 0, true, true},
    };
    for (const Case& c : cases) {
        CTransaction tx = UserTx();
        tx.nLockTime = c.nLockTime;
        // This second input keeps its default sequence, which is the final one. With 7 in the
        // first input, a single non-final sequence is therefore enough to keep the lock time in
        // force.
        tx.vin.push_back(CTxIn(uint256(Filled(32, 0x02)), 1));
        tx.vin[0].nSequence = c.fFinalSequences ? 0xffffffff : 7;
        LOCK(cs_main);
        EXPECT_EQ(IsFinalTx(tx, c.nHeight, c.nTime), c.final) << c.nLockTime << " " << c.nHeight << " " << c.nTime;
    }
}

TEST_F(AtTip, IsStandardTxReasons)
{
    // Five bytes pushed through OP_PUSHDATA1, which is for more than 75.
    const CScript nonCanonicalPush = Raw({0x4c, 0x05, 1, 2, 3, 4, 5});
    struct Case {
        const char* name;
        // Applied to a fresh UserTx, which is standard by itself, so the reason reported comes
        // from this change alone.
        std::function<void(CTransaction&)> change;
        const char* reason;  // "" for standard
    };
    // Some values sit on a limit. A push of 1,647 bytes needs a 3-byte prefix, giving a script of
    // 1,650 bytes, the largest accepted. Finality is judged for the next block, 1001: lock time
    // 1000 is below it, 1001 is not. Those two cases also set a sequence of 0, because with final
    // sequences the lock time would be ignored.
    const Case cases[] = {
        {"ordinary payment", [](CTransaction&) {}, ""},
        {"version 2", [](CTransaction& tx) { tx.nVersion = 2; }, "version"},
        {"lock time at the next height",
         [](CTransaction& tx) { tx.nLockTime = BEST_HEIGHT + 1; tx.vin[0].nSequence = 0; }, "non-final"},
        {"lock time at the tip height",
         [](CTransaction& tx) { tx.nLockTime = BEST_HEIGHT; tx.vin[0].nSequence = 0; }, ""},
        {"time at the drift limit", [](CTransaction& tx) { tx.nTime = T0 + 7'200; }, ""},
        {"time one second beyond", [](CTransaction& tx) { tx.nTime = T0 + 7'201; }, "time-too-new"},
        {"99,999 bytes", [](CTransaction& tx) { PadTo(tx, 99'999); }, ""},
        {"100,000 bytes", [](CTransaction& tx) { PadTo(tx, 100'000); }, "tx-size"},
        {"signature script of 1,650 bytes",
         [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << Filled(1'647); }, ""},
        {"signature script of 1,651 bytes",
         [](CTransaction& tx) { tx.vin[0].scriptSig = CScript() << Filled(1'648); }, "scriptsig-size"},
        {"operation in a signature script",
         [](CTransaction& tx) { tx.vin[0].scriptSig << OP_DUP; }, "scriptsig-not-pushonly"},
        {"signature script that does not parse",
         [](CTransaction& tx) { tx.vin[0].scriptSig << OP_PUSHDATA1; }, "scriptsig-not-pushonly"},
        {"long push in a signature script",
         [=](CTransaction& tx) { tx.vin[0].scriptSig = nonCanonicalPush; }, "scriptsig-non-canonical-push"},
        {"nonstandard output", [](CTransaction& tx) { tx.vout[0].scriptPubKey = CScript() << OP_1; }, "scriptpubkey"},
        {"zero-value payment", [](CTransaction& tx) { tx.vout[0].nValue = 0; }, "dust"},
        {"zero-value null data",
         [](CTransaction& tx) { tx.vout.push_back(CTxOut(0, NullData())); }, "dust"},
        {"long push in null data",
         [](CTransaction& tx) {
             // The value of 1 keeps the dust rule out of the way, since a zero-value null-data
             // output is refused as dust. What is left to object to is the long push form.
             tx.vout.push_back(CTxOut(1, Raw({OP_RETURN, 0x4c, 0x05, 1, 2, 3, 4, 5})));
         },
         "scriptpubkey-non-canonical-push"},
        {"one null data of one output",
         [](CTransaction& tx) { tx.vout[0] = CTxOut(1, NullData()); }, ""},
        {"two null data of four outputs",
         [](CTransaction& tx) {
             tx.vout.push_back(CTxOut(1, NullData()));
             tx.vout.push_back(CTxOut(1, NullData(40)));
             // Together with the payment UserTx already has, this makes two null-data outputs
             // among four. The next case leaves this last payment out, and the same number among
             // three outputs is too many.
             tx.vout.push_back(CTxOut(1, PayToKeyHash()));
         },
         ""},
        {"two null data of three outputs",
         [](CTransaction& tx) {
             tx.vout.push_back(CTxOut(1, NullData()));
             tx.vout.push_back(CTxOut(1, NullData()));
         },
         "multi-op-return"},
        // The first rule broken in order names the reason.
        {"nonstandard output before a zero-value one",
         [](CTransaction& tx) { tx.vout.insert(tx.vout.begin(), CTxOut(1, CScript() << OP_1)); tx.vout[1].nValue = 0; },
         "scriptpubkey"},
        {"zero value before a nonstandard output",
         [](CTransaction& tx) { tx.vout[0].nValue = 0; tx.vout.push_back(CTxOut(1, CScript() << OP_1)); }, "dust"},
    };
    for (const Case& c : cases) {
        CTransaction tx = UserTx();
        c.change(tx);
        // Shows up in the failure message if a refusal forgets to set a reason. It is compared
        // only for refused transactions, so the test leaves open what happens to the string on
        // success.
        std::string reason = "untouched";
        bool fStandard = false;
        const std::string log = Logged([&] {
            LOCK(cs_main);
            fStandard = IsStandardTx(tx, reason);
        });
        EXPECT_EQ(fStandard, *c.reason == '\0') << c.name;
        if (*c.reason) {
            EXPECT_EQ(reason, c.reason) << c.name;
        }
        // A refusal is told through the reason string alone. Writing to the log as
        // CheckTransaction does would fail here.
        EXPECT_EQ(log, "") << c.name;
    }
}

namespace {

// A funding transaction with one output of every kind the input rules meet,
// the store that can sign them, and a spender with one input per output.
struct InputsFixture {
    CBasicKeyStore keystore;
    CKey key1, key2, key3;
    CScript redeemMultisig;  // 1-of-2 of key1, key2
    CScript redeemNested;    // a script-hash output as a redeem script
    CScript redeemOpTrue;    // a nonstandard redeem script
    CTransaction txPrev;
    // Maps a transaction hash to its index entry and the transaction itself, the form in which the
    // input rules receive fetched inputs.
    MapPrevTx mapInputs;

    // The names double as output indexes in txPrev. COUNT is the number of outputs, 8, and so also
    // the first index out of range; a new kind must go before it and get its script in the
    // constructor.
    enum Out { P2PKH, P2PK, P2SH_MULTISIG, P2SH_NESTED, P2SH_OPTRUE, NONSTANDARD, NULLDATA, BARE_MULTISIG, COUNT };

    InputsFixture()
    {
        key1.MakeNewKey(true);
        key2.MakeNewKey(false);
        key3.MakeNewKey(true);
        keystore.AddKey(key1);
        keystore.AddKey(key2);
        keystore.AddKey(key3);
        redeemMultisig.SetMultisig(1, {key1.GetPubKey(), key2.GetPubKey()});
        redeemNested.SetDestination(CScriptID(redeemMultisig));
        redeemOpTrue = CScript() << OP_1;
        // The other two redeem scripts are deliberately not in the store. Spends of their outputs
        // cannot be signed, and the tests that use them write the signature script by hand.
        keystore.AddCScript(redeemMultisig);

        txPrev.nTime = T0;
        txPrev.vin.push_back(CTxIn(uint256(Filled(32, 0x03)), 0));
        txPrev.vout.resize(COUNT);
        for (CTxOut& out : txPrev.vout) out.nValue = COIN;
        txPrev.vout[P2PKH].scriptPubKey.SetDestination(key1.GetPubKey().GetID());
        txPrev.vout[P2PK].scriptPubKey = CScript() << key2.GetPubKey() << OP_CHECKSIG;
        txPrev.vout[P2SH_MULTISIG].scriptPubKey.SetDestination(CScriptID(redeemMultisig));
        txPrev.vout[P2SH_NESTED].scriptPubKey.SetDestination(CScriptID(redeemNested));
        txPrev.vout[P2SH_OPTRUE].scriptPubKey.SetDestination(CScriptID(redeemOpTrue));
        txPrev.vout[NONSTANDARD].scriptPubKey = CScript() << OP_1;
        txPrev.vout[NULLDATA].scriptPubKey = NullData();
        txPrev.vout[BARE_MULTISIG].scriptPubKey.SetMultisig(2, {key1.GetPubKey(), key3.GetPubKey()});

        // The hash covers the outputs, so it may be taken only once they are complete. Changing
        // txPrev after this line would leave the map entry under a hash that no spender refers to.
        mapInputs[txPrev.GetHash()] = {CTxIndex(CDiskTxPos(1, 1, 1), txPrev.vout.size()), txPrev};
    }

    // A transaction spending output n of txPrev, signed when the store can.
    CTransaction Spend(unsigned int n) const
    {
        CTransaction tx;
        tx.nTime = T0;
        tx.vin.push_back(CTxIn(txPrev.GetHash(), n));
        tx.vout.push_back(CTxOut(COIN / 2, PayToKeyHash()));
        // The result is dropped because several outputs, such as the null-data one, cannot be
        // signed. Signing comes last, since HASHTYPE_ALL commits to the inputs and outputs, and
        // one added later would make the signature invalid.
        SignSignature(keystore, txPrev, tx, 0, HASHTYPE_ALL);
        return tx;
    }
};

} // namespace

TEST(AreInputsStandard, SignedSpendsOfEveryTemplate)
{
    const InputsFixture f;
    using F = InputsFixture;
    for (unsigned int n : {F::P2PKH, F::P2PK, F::P2SH_MULTISIG, F::BARE_MULTISIG}) {
        const CTransaction tx = f.Spend(n);
        EXPECT_TRUE(VerifySignature(f.txPrev, tx, 0, 0, 0)) << n;  // really signed
        EXPECT_TRUE(AreInputsStandard(tx, f.mapInputs)) << n;
    }

    // All four in one transaction: every input is judged.
    CTransaction tx;
    tx.nTime = T0;
    for (unsigned int n : {F::P2PKH, F::P2PK, F::P2SH_MULTISIG, F::BARE_MULTISIG}) tx.vin.push_back(CTxIn(f.txPrev.GetHash(), n));
    tx.vout.push_back(CTxOut(COIN, PayToKeyHash()));
    // The loop starts after every input and the output are in place. Signing while still adding
    // inputs would invalidate the earlier signatures, because each covers the whole list of
    // inputs.
    for (unsigned int i = 0; i < tx.vin.size(); i++) ASSERT_TRUE(SignSignature(f.keystore, f.txPrev, tx, i, HASHTYPE_ALL));
    EXPECT_TRUE(AreInputsStandard(tx, f.mapInputs));
    // Input 2 is the script-hash spend. The extra empty item now lies on top, where the redeem
    // script is expected, and this one bad input is enough to refuse the transaction although the
    // other three are unchanged.
    tx.vin[2].scriptSig << OP_0;
    EXPECT_FALSE(AreInputsStandard(tx, f.mapInputs));

    // A coinbase needs no inputs at all.
    EXPECT_TRUE(AreInputsStandard(CoinBaseTx(2), MapPrevTx()));
}

TEST(AreInputsStandard, RefusedSignatureScripts)
{
    const InputsFixture f;
    using F = InputsFixture;
    // Converted to plain byte vectors so that << pushes a whole script as one data item, as a
    // script-hash spend must carry its redeem script.
    const std::vector<unsigned char> redeemMultisig(f.redeemMultisig.begin(), f.redeemMultisig.end());
    const std::vector<unsigned char> redeemNested(f.redeemNested.begin(), f.redeemNested.end());
    const std::vector<unsigned char> redeemOpTrue(f.redeemOpTrue.begin(), f.redeemOpTrue.end());
    struct Case {
        const char* name;
        unsigned int n;
        std::function<void(CScript&)> change;  // applied to the signed script
    };
    // Most rows get the number of stack items wrong. A key-hash spend takes two, signature and
    // key, so three or one is refused; a key spend takes one; the 2-of-2 bare multisig takes
    // three, the leading OP_0 and two signatures, and gets two. The row with OP_VERIFY keeps the
    // right items but puts OP_0 OP_VERIFY before them, so evaluating the script fails.
    const Case cases[] = {
        {"extra push on a key-hash spend", F::P2PKH, [](CScript& s) { s << Filled(1); }},
        {"missing key on a key-hash spend", F::P2PKH, [](CScript& s) { s = CScript() << Filled(72); }},
        {"extra push on a key spend", F::P2PK, [](CScript& s) { s.insert(s.begin(), OP_0); }},
        {"script-hash spend without items", F::P2SH_MULTISIG, [](CScript& s) { s.clear(); }},
        {"script-hash spend with an extra item",
         F::P2SH_MULTISIG, [=](CScript& s) { s = CScript() << OP_0 << Filled(72) << Filled(72) << redeemMultisig; }},
        // Two items, as many as a script hash inside a script hash would want:
        // only the rule against nesting refuses it.
        {"nested script hash", F::P2SH_NESTED, [=](CScript& s) { s = CScript() << redeemMultisig << redeemNested; }},
        {"nonstandard redeem script", F::P2SH_OPTRUE, [=](CScript& s) { s = CScript() << redeemOpTrue; }},
        {"nonstandard previous output", F::NONSTANDARD, [](CScript& s) { s.clear(); }},
        {"null-data previous output", F::NULLDATA, [](CScript& s) { s.clear(); }},
        {"signature script that fails", F::P2PKH, [](CScript& s) { s.insert(s.begin(), {OP_0, OP_VERIFY}); }},
        {"short bare multisig", F::BARE_MULTISIG, [](CScript& s) { s = CScript() << OP_0 << Filled(72); }},
    };
    for (const Case& c : cases) {
        CTransaction tx = f.Spend(c.n);
        c.change(tx.vin[0].scriptSig);
        EXPECT_FALSE(AreInputsStandard(tx, f.mapInputs)) << c.name;
    }
}

TEST(GetOutputFor, FindsTheSpentOutputOrThrows)
{
    const InputsFixture f;
    const CTransaction tx = f.Spend(InputsFixture::P2SH_MULTISIG);
    const CTxOut& out = tx.GetOutputFor(tx.vin[0], f.mapInputs);
    // Comparing addresses shows that the result is a reference into the map and not a copy, so it
    // lives no longer than the map entry.
    EXPECT_EQ(&out, &f.mapInputs.begin()->second.second.vout[InputsFixture::P2SH_MULTISIG]);

    // Turns the outcome into a string so that one comparison covers both the throwing and the
    // normal case. An exception of another type is not caught and fails the test.
    const auto message = [&](const CTxIn& txin) -> std::string {
        try {
            tx.GetOutputFor(txin, f.mapInputs);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(message(CTxIn(uint256(Filled(32, 0x77)), 0)), "CTransaction::GetOutputFor() : prevout.hash not found");
    EXPECT_EQ(message(CTxIn(f.txPrev.GetHash(), InputsFixture::COUNT)),
              "CTransaction::GetOutputFor() : prevout.n out of range");
    EXPECT_EQ(message(CTxIn(f.txPrev.GetHash(), InputsFixture::COUNT - 1)), "no exception");

    // The input rules rely on it: an input that was not fetched throws.
    CTransaction txUnfetched = tx;
    txUnfetched.vin.push_back(CTxIn(uint256(Filled(32, 0x77)), 0));
    // The first input is found and only the added one is missing. The answer is an exception and
    // not false, so a caller must have fetched every input before it asks.
    EXPECT_THROW(AreInputsStandard(txUnfetched, f.mapInputs), std::runtime_error);
    EXPECT_THROW(GetP2SHSigOpCount(txUnfetched, f.mapInputs), std::runtime_error);
}

TEST(SigOpCount, LegacyAndScriptHash)
{
    const InputsFixture f;
    using F = InputsFixture;

    // Own scripts: a bare 2-of-2 output counts 20 without the accurate rule,
    // a key-hash output 1, and signature opcodes hidden in a signature script count too.
    CTransaction tx;
    // This input spends a script-hash output, yet the legacy count looks only at the transaction's
    // own scripts: the two opcodes here count 2, whatever the spent output holds.
    tx.vin.push_back(CTxIn(f.txPrev.GetHash(), F::P2SH_MULTISIG, CScript() << OP_CHECKSIG << OP_CHECKSIGVERIFY));
    tx.vout.push_back(CTxOut(1, f.txPrev.vout[F::BARE_MULTISIG].scriptPubKey));
    tx.vout.push_back(CTxOut(1, PayToKeyHash()));
    EXPECT_EQ(GetLegacySigOpCount(tx), 2u + 20u + 1u);
    EXPECT_EQ(GetLegacySigOpCount(CTransaction()), 0u);

    // Script hash: the redeem script the signature script pushes last, counted
    // accurately (1-of-2: 2); other inputs add nothing here.
    CTransaction spend = f.Spend(F::P2SH_MULTISIG);
    spend.vin.push_back(CTxIn(f.txPrev.GetHash(), F::P2PKH));
    spend.vin.push_back(CTxIn(f.txPrev.GetHash(), F::BARE_MULTISIG));
    EXPECT_EQ(GetP2SHSigOpCount(spend, f.mapInputs), 2u);
    CScript redeem3;
    redeem3.SetMultisig(2, {f.key1.GetPubKey(), f.key2.GetPubKey(), f.key3.GetPubKey()});
    // The spent output commits to redeemOpTrue, not to this 2-of-3 script, and it still counts 3.
    // Counting takes the last pushed item as it is and does not compare it with the hash.
    spend.vin.push_back(CTxIn(f.txPrev.GetHash(), F::P2SH_OPTRUE,
                              CScript() << OP_0 << std::vector<unsigned char>(redeem3.begin(), redeem3.end())));
    EXPECT_EQ(GetP2SHSigOpCount(spend, f.mapInputs), 2u + 3u);
    // A coinbase has no inputs to look at.
    EXPECT_EQ(GetP2SHSigOpCount(CoinBaseTx(2), MapPrevTx()), 0u);
}

TEST(GetMinFee, Table)
{
    struct Case {
        unsigned int nBlockSize;
        unsigned int nBytes;
        int64_t fee;
    };
    // The base is 1,000 for each started 1,000 bytes: 999 bytes cost 1,000 and 1,000 bytes cost
    // 2,000. From a fill of 250,000 on, it is multiplied by 500,000 / (500,000 - fill) in whole
    // numbers: 333,333 leaves 166,667 and gives 2, 333,334 leaves 166,666 and gives 3. At 500,000
    // the divisor would be zero, and the fee is MAX_MONEY.
    const Case cases[] = {
        {0, 0, 1'000},
        {0, 999, 1'000},
        {0, 1'000, 2'000},
        {0, 10'000, 11'000},
        {1, 499'999, 500'000},           // no block context: never grows
        {1, 1'000'000, 1'001'000},
        {248'999, 1'000, 2'000},         // fill 249,999
        {249'000, 1'000, 4'000},         // fill 250,000: factor 2
        {332'333, 1'000, 4'000},         // fill 333,333: factor 2
        {332'334, 1'000, 6'000},         // fill 333,334: factor 3
        {1'000, 249'500, 500'000},       // the relay minimum of a 249,500-byte transaction
        {499'000, 999, 500'000'000},     // fill 499,999: factor 500,000
        {499'000, 1'000, MAX_MONEY},     // fill 500,000
        {0, 600'000, MAX_MONEY},
        {UINT_MAX, 10, MAX_MONEY},       // the fill does not wrap around
    };
    // One small transaction serves for every row, so the expected fees also show that the size
    // comes from the nBytes argument and not from the transaction.
    const CTransaction tx = UserTx();
    for (const Case& c : cases) {
        for (GetMinFeeMode mode : {GMF_BLOCK, GMF_RELAY, GMF_SEND})
            EXPECT_EQ(GetMinFee(tx, c.nBlockSize, mode, c.nBytes), c.fee) << c.nBlockSize << " + " << c.nBytes;
    }
}

TEST(TxIndex, RecordBytes)
{
    CTxIndex txindex(CDiskTxPos(1, 2, 3), 2);
    EXPECT_FALSE(txindex.IsNull());
    EXPECT_TRUE(txindex.vSpent[0].IsNull());
    txindex.vSpent[1] = CDiskTxPos(4, 5, 6);

    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << txindex;
    // Integers are stored with the low byte first, so 1030200, which is 0x0fb838, appears as
    // 38b80f00. The record is 4 + 12 + 1 + 2 * 12 = 41 bytes, and a null position is the file
    // number 0xffffffff followed by two zeros.
    EXPECT_EQ(HexStr(ss.begin(), ss.end()),
              "38b80f00"                              // CLIENT_VERSION 1030200
              "010000000200000003000000"              // pos
              "02"                                    // two outputs
              "ffffffff0000000000000000"              // unspent
              "040000000500000006000000");            // spent at (4, 5, 6)
    CTxIndex back;
    EXPECT_TRUE(back.IsNull());
    ss >> back;
    // Nothing may be left over: reading has to consume exactly the bytes that writing produced, or
    // records stored one after another would shift.
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(back, txindex);
}
