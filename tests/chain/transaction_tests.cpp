// Transaction records: byte format, ids, equality, classification, value sums, texts.
#include "chain/transaction.h"

#include "util/bignum.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Pins down how transactions and their parts are serialized, hashed, compared, classified and
// printed, so that a changed byte or rule shows up as a failing check. Two builders supply sample
// data: a fixed coinbase whose bytes and id are known constants, and a two-input payment used for
// round trips, truncation and id checks. Serialized results go through a stream and are compared
// as hex or raw bytes, while classification and value sums walk tables of small cases. The mock
// clock is process-wide state, so the test that sets it resets it straight after use.
std::vector<unsigned char> Bytes(const std::string& str) { return std::vector<unsigned char>(str.begin(), str.end()); }

// Hex makes a mismatch readable in the failure message. The stream's type and version are
// parameters so that a test can show whether they influence the bytes.
template <typename T>
std::string SerializeHex(const T& obj, int nType = SER_NETWORK, int nVersion = PROTOCOL_VERSION)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    return HexStr(ss.begin(), ss.end());
}

// The genesis coinbase of this chain, built field by field.
CTransaction GenesisCoinbase()
{
    CTransaction tx;
    tx.nVersion = 1;
    // The constructor fills nTime from the clock, so it must be overwritten for the bytes to be
    // reproducible. 1381515983 is 0x525842cf, stored low byte first as cf425852 right after the
    // version.
    tx.nTime = 1381515983;
    tx.vin.resize(1);
    // The pushes take 5, 3 and 14 bytes: 04 ffff001d, 02 0f27, and 0d followed by 13 characters.
    // That makes 22 bytes, hence the script length 0x16 in the expected hex.
    tx.vin[0].scriptSig = CScript() << 486604799 << CBigNum(9999) << Bytes("Vastrel Zelvo");
    tx.vout.resize(1);
    // An empty output serializes as nine zero bytes, eight for the value and one for the script
    // length. Without this call the default value of -1 would be written instead.
    tx.vout[0].SetEmpty();
    tx.nLockTime = 0;
    tx.strTxComment = "text:Zelvo genesis block";
    return tx;
}

// Its bytes and id, written out independently of this code base (a short
// Python script over hashlib).
const char* const GENESIS_COINBASE_HEX =
    "01000000cf42585201"
    "0000000000000000000000000000000000000000000000000000000000000000ffffffff"
    "1604ffff001d020f270d5661737472656c205a656c766f"
    "ffffffff"
    "01000000000000000000"
    "00000000"
    "18746578743a5a656c766f2067656e6573697320626c6f636b";
const char* const GENESIS_COINBASE_ID = "51ff0a473ef2afc8f419cc8f7dea47c58051416c5a4b46f265bfa3c82d4939af";

// An ordinary transaction with two inputs and two outputs.
CTransaction PaymentTx()
{
    CTransaction tx;
    tx.nVersion = 1;
    tx.nTime = 1400000000;
    // The sequence number 7 is deliberately not the default, so losing it in a round trip would be
    // noticed. The next input covers the default sequence and an empty script.
    tx.vin.push_back(CTxIn(uint256("0x11"), 3, CScript() << Bytes("sig") << Bytes("key"), 7));
    tx.vin.push_back(CTxIn(COutPoint(uint256("0x22"), 0)));
    tx.vout.push_back(CTxOut(5 * COIN, CScript() << OP_DUP << OP_HASH160 << Bytes("twenty bytes of hash") << OP_EQUALVERIFY << OP_CHECKSIG));
    tx.vout.push_back(CTxOut(CENT, CScript() << OP_1));
    tx.nLockTime = 12345;
    tx.strTxComment = "rent, March";
    return tx;
}

} // namespace

TEST(Transaction, ByteFormatMatchesIndependentEncoding)
{
    const CTransaction tx = GenesisCoinbase();
    EXPECT_EQ(SerializeHex(tx), GENESIS_COINBASE_HEX);
    EXPECT_EQ(tx.GetHash().GetHex(), GENESIS_COINBASE_ID);
    // Type and version do not change the bytes.
    EXPECT_EQ(SerializeHex(tx, SER_DISK, CLIENT_VERSION), GENESIS_COINBASE_HEX);
    EXPECT_EQ(SerializeHex(tx, SER_GETHASH, 209), GENESIS_COINBASE_HEX);
    // Two hex digits stand for one byte, so half the text length is the expected size.
    EXPECT_EQ(tx.GetSerializeSize(SER_NETWORK, PROTOCOL_VERSION), std::string(GENESIS_COINBASE_HEX).size() / 2);
    const std::vector<unsigned char> bytes = ParseHex(GENESIS_COINBASE_HEX);
    // Ties the id to the complete serialized record, including the trailing comment, and not just
    // to the constant above.
    EXPECT_EQ(tx.GetHash(), Hash(bytes.begin(), bytes.end()));
}

TEST(Transaction, RoundTripThroughMemoryAndFile)
{
    const CTransaction tx = PaymentTx();
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    // The copy must be taken before reading, because extraction consumes the stream.
    const std::string bytes = ss.str();
    EXPECT_EQ(bytes.size(), tx.GetSerializeSize(SER_NETWORK, PROTOCOL_VERSION));

    CTransaction fromMemory;
    ss >> fromMemory;
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(fromMemory, tx);
    // Equality ignores the comment, so it needs a check of its own.
    EXPECT_EQ(fromMemory.strTxComment, tx.strTxComment);
    EXPECT_EQ(fromMemory.GetHash(), tx.GetHash());

    // unique_path replaces each percent sign with a random hex digit, which keeps parallel runs
    // from sharing a file.
    const boost::filesystem::path path =
        boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("zelvo-tx-%%%%%%%%.dat");
    {
        // The enclosing block ends the CAutoFile's lifetime, which closes the file and flushes its
        // buffer before it is opened again for reading.
        CAutoFile file(std::fopen(path.string().c_str(), "wb"), SER_DISK, CLIENT_VERSION);
        ASSERT_FALSE(file.IsNull());
        file << tx;
    }
    std::string fileBytes;
    CTransaction fromFile;
    {
        CAutoFile file(std::fopen(path.string().c_str(), "rb"), SER_DISK, CLIENT_VERSION);
        ASSERT_FALSE(file.IsNull());
        file >> fromFile;
        EXPECT_EQ(std::fgetc(file.Get()), EOF);  // nothing beyond the record
    }
    boost::filesystem::remove(path);
    CDataStream again(SER_NETWORK, PROTOCOL_VERSION);
    // Serializing the record again compares the comment too, which operator== would let pass.
    again << fromFile;
    EXPECT_EQ(again.str(), bytes);
}

TEST(Transaction, TruncatedStreamThrows)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << PaymentTx();
    const std::string bytes = ss.str();
    // The cuts fall before the first byte, inside nVersion, after nVersion and nTime (4 + 4 bytes)
    // where the input count is due, midway, and one byte short of the end, inside the comment
    // text.
    for (size_t cut : {size_t(0), size_t(1), size_t(8), bytes.size() / 2, bytes.size() - 1}) {
        CDataStream part(bytes.data(), bytes.data() + cut, SER_NETWORK, PROTOCOL_VERSION);
        CTransaction tx;
        EXPECT_THROW(part >> tx, std::ios_base::failure) << cut;
    }
}

TEST(Transaction, IdCoversTimeAndCommentButEqualityIgnoresComment)
{
    const CTransaction base = PaymentTx();

    CTransaction noComment = base;
    noComment.strTxComment.clear();
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << noComment;
    ASSERT_FALSE(ss.empty());
    EXPECT_EQ(ss.str().back(), '\0');           // an empty comment is one zero byte
    // With a one-byte comment at the end, nLockTime occupies the four bytes starting at size - 5;
    // 12345 is 0x3039, so they read 39 30 00 00. The explicit length 4 keeps the zero bytes, at
    // which a plain C string would stop.
    EXPECT_EQ(ss.str().substr(ss.size() - 5, 4), std::string("\x39\x30\x00\x00", 4));  // after nLockTime
    EXPECT_EQ(noComment, base);
    EXPECT_NE(noComment.GetHash(), base.GetHash());

    CTransaction otherTime = base;
    otherTime.nTime++;
    EXPECT_NE(otherTime, base);
    EXPECT_NE(otherTime.GetHash(), base.GetHash());

    // Size follows the comment length, with CompactSize growth at 253 and 65,536.
    const unsigned int nEmpty = noComment.GetSerializeSize(SER_NETWORK, PROTOCOL_VERSION);
    struct Case { size_t len; unsigned int extra; };
    // The length prefix takes 1 byte up to 252, 3 bytes up to 65,535 and 5 bytes from there. A
    // 253-character comment therefore adds 253 + 2, and one of 65,536 adds 65536 + 4.
    const Case cases[] = {{1, 1}, {252, 252}, {253, 253 + 2}, {65535, 65535 + 2}, {65536, 65536 + 4}};
    for (const Case& c : cases) {
        CTransaction tx = noComment;
        tx.strTxComment.assign(c.len, 'x');
        EXPECT_EQ(tx.GetSerializeSize(SER_NETWORK, PROTOCOL_VERSION), nEmpty + c.extra) << c.len;
        CDataStream s(SER_NETWORK, PROTOCOL_VERSION);
        s << tx;
        EXPECT_EQ(s.size(), nEmpty + c.extra) << c.len;
    }

    // nDoS is memory only and not compared, but copied.
    CTransaction scored = base;
    // DoS hands back the flag it is given and adds the points to nDoS, so the two calls leave 10 +
    // 5 = 15.
    EXPECT_FALSE(scored.DoS(10, false));
    EXPECT_TRUE(scored.DoS(5, true));
    EXPECT_EQ(scored.nDoS, 15);
    EXPECT_EQ(scored, base);
    EXPECT_EQ(scored.GetHash(), base.GetHash());
    CTransaction copy = scored;
    EXPECT_EQ(copy.nDoS, 15);
}

TEST(Transaction, DefaultsAndNullForms)
{
    // The clock must be set before the constructor runs, since that is when nTime is taken.
    SetMockTime(1500000000);
    CTransaction tx;
    // Zero returns to the real clock, so that tests running later in this process do not see the
    // frozen time.
    SetMockTime(0);
    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_EQ(tx.nTime, 1500000000u);  // the adjusted time; no peer offset in this process
    EXPECT_TRUE(tx.vin.empty() && tx.vout.empty());
    EXPECT_EQ(tx.nLockTime, 0u);
    EXPECT_EQ(tx.nDoS, 0);

    COutPoint null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null.n, 0xffffffffu);
    // Null needs both a zero hash and the index 0xffffffff; this line and the next break one
    // condition at a time.
    EXPECT_FALSE(COutPoint(uint256(), 0).IsNull());
    EXPECT_FALSE(COutPoint(uint256(1), 0xffffffff).IsNull());

    CTxIn in;
    EXPECT_TRUE(in.prevout.IsNull());
    EXPECT_TRUE(in.scriptSig.empty());
    EXPECT_TRUE(in.IsFinal());
    EXPECT_FALSE(CTxIn(uint256(1), 0, CScript(), 0).IsFinal());

    CTxOut out;
    EXPECT_TRUE(out.IsNull());
    // Null and empty are distinct states: null is marked by the value -1, empty means value 0 with
    // no script.
    EXPECT_EQ(out.nValue, -1);
    EXPECT_FALSE(out.IsEmpty());
    out.SetEmpty();
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_FALSE(out.IsNull());
    EXPECT_FALSE(CTxOut(0, CScript() << OP_1).IsEmpty());
}

TEST(Transaction, OutPointOrderIsHashAsNumberThenIndex)
{
    // 0x0100 is a larger number than 0xff although its first byte is smaller.
    EXPECT_LT(COutPoint(uint256(0xff), 9), COutPoint(uint256(0x100), 0));
    EXPECT_LT(COutPoint(uint256(5), 1), COutPoint(uint256(5), 2));
    // The order must be strict, with no element less than itself, as ordered containers require.
    EXPECT_FALSE(COutPoint(uint256(5), 2) < COutPoint(uint256(5), 2));
    EXPECT_EQ(COutPoint(uint256(5), 2), COutPoint(uint256(5), 2));
    EXPECT_NE(COutPoint(uint256(5), 2), COutPoint(uint256(5), 3));
}

TEST(Transaction, Classification)
{
    const COutPoint real(uint256(7), 0);
    const CTxOut pay(COIN, CScript() << OP_1);
    CTxOut empty;
    empty.SetEmpty();

    struct Case { const char* name; std::vector<CTxIn> vin; std::vector<CTxOut> vout; bool coinbase; bool coinstake; };
    // A coinbase has exactly one input, with a null prevout, and at least one output. A coinstake
    // has at least one input, the first with a real prevout, and at least two outputs, the first
    // of them empty. The negative rows each miss part of these rules, and no row is both.
    const Case cases[] = {
        {"coinbase", {CTxIn()}, {pay}, true, false},
        {"coinbase, empty output", {CTxIn()}, {empty}, true, false},
        {"null prevout, no outputs", {CTxIn()}, {}, false, false},
        {"two inputs, first null", {CTxIn(), CTxIn(real)}, {pay}, false, false},
        {"coinstake", {CTxIn(real)}, {empty, pay}, false, true},
        {"coinstake, more inputs", {CTxIn(real), CTxIn(real)}, {empty, pay, pay}, false, true},
        {"empty first output, one output", {CTxIn(real)}, {empty}, false, false},
        {"first output not empty", {CTxIn(real)}, {pay, empty}, false, false},
        {"null first prevout, stake layout", {CTxIn(), CTxIn(real)}, {empty, pay}, false, false},
        {"no inputs", {}, {empty, pay}, false, false},
        {"ordinary", {CTxIn(real)}, {pay}, false, false},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        tx.vin = c.vin;
        tx.vout = c.vout;
        EXPECT_EQ(tx.IsCoinBase(), c.coinbase) << c.name;
        EXPECT_EQ(tx.IsCoinStake(), c.coinstake) << c.name;
    }
}

TEST(Transaction, GetValueOut)
{
    struct Case { std::vector<int64_t> values; bool ok; int64_t sum; };
    // Both the single values and the running total must stay in range. Two outputs of MAX_MONEY /
    // 2 + 1 are fine alone but total MAX_MONEY + 2, while {5, -1, 10} totals a harmless 14 and is
    // refused only for its negative member.
    const Case cases[] = {
        {{}, true, 0},
        {{0, MAX_MONEY}, true, MAX_MONEY},
        {{1, 2, 3}, true, 6},
        {{1, MAX_MONEY}, false, 0},            // total above the bound
        {{MAX_MONEY / 2 + 1, MAX_MONEY / 2 + 1}, false, 0},
        {{-1}, false, 0},
        {{5, -1, 10}, false, 0},
        {{MAX_MONEY + 1}, false, 0},
    };
    for (const Case& c : cases) {
        CTransaction tx;
        for (int64_t v : c.values) tx.vout.push_back(CTxOut(v, CScript()));
        if (c.ok) {
            EXPECT_EQ(tx.GetValueOut(), c.sum);
        } else {
            try {
                tx.GetValueOut();
                // Reached only when nothing was thrown. An exception not derived from
                // std::runtime_error leaves the handler and fails the test as well.
                ADD_FAILURE() << "no exception for " << c.values.size() << " outputs";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "CTransaction::GetValueOut() : value out of range");
            }
        }
    }
    EXPECT_TRUE(MoneyRange(0) && MoneyRange(MAX_MONEY));
    EXPECT_FALSE(MoneyRange(-1) || MoneyRange(MAX_MONEY + 1));
    EXPECT_EQ(MAX_MONEY, 210'000'000 * COIN);
    EXPECT_EQ(COIN, 100 * CENT);
}

TEST(Transaction, DebugTexts)
{
    // The short form prints the ten leading hex digits, so the ffee at the far end must not
    // appear.
    const uint256 hash("0x0123456789abcdef00000000000000000000000000000000000000000000ffee");
    EXPECT_EQ(COutPoint(hash, 4).ToString(), "COutPoint(0123456789, 4)");
    EXPECT_EQ(COutPoint().ToString(), "COutPoint(0000000000, 4294967295)");

    // A coinbase input shows its whole script in hex; nSequence only when not final.
    CTxIn coinbase;
    coinbase.scriptSig = CScript() << 486604799 << CBigNum(9999) << Bytes("Vastrel Zelvo");
    EXPECT_EQ(coinbase.ToString(),
              "CTxIn(COutPoint(0000000000, 4294967295), coinbase 04ffff001d020f270d5661737472656c205a656c766f)");
    coinbase.nSequence = 5;
    EXPECT_EQ(coinbase.ToString(), "CTxIn(COutPoint(0000000000, 4294967295), coinbase "
                                   "04ffff001d020f270d5661737472656c205a656c766f, nSequence=5)");

    // An ordinary input shows at most 24 characters of the script text.
    const CTxIn spend(hash, 1, CScript() << Bytes("0123456789") << OP_CHECKSIG);
    const std::string scriptText = spend.scriptSig.ToString();
    // Guards the next check: with a text of 24 characters or fewer, nothing would be cut and the
    // limit would go untested.
    ASSERT_GT(scriptText.size(), 24u);
    EXPECT_EQ(spend.ToString(), "CTxIn(COutPoint(0123456789, 1), scriptSig=" + scriptText.substr(0, 24) + ")");
    EXPECT_EQ(CTxIn(hash, 1, CScript() << OP_1).ToString(), "CTxIn(COutPoint(0123456789, 1), scriptSig=1)");

    CTxOut empty;
    empty.SetEmpty();
    EXPECT_EQ(empty.ToString(), "CTxOut(empty)");
    // COIN is 1,000,000 units, so 1,500,000 prints as 1.50.
    EXPECT_EQ(CTxOut(1'500'000, CScript() << OP_DUP << OP_CHECKSIG).ToString(),
              "CTxOut(nValue=1.50, scriptPubKey=OP_DUP OP_CHECKSIG)");

    CTransaction tx;
    tx.nTime = 1400000000;
    tx.vin.push_back(CTxIn(hash, 1, CScript() << OP_1));
    tx.vout.push_back(CTxOut(2 * COIN, CScript() << OP_1));
    tx.nLockTime = 99;
    // Forty characters go in and thirty are expected in the text, which shows the cut.
    tx.strTxComment = std::string(40, 'c');
    EXPECT_EQ(tx.ToString(), "CTransaction(hash=" + tx.GetHash().GetHex() +
                                 ", nTime=1400000000, ver=1, vin.size=1, vout.size=1, nLockTime=99, strTxComment=" +
                                 std::string(30, 'c') + ")\n"
                                 "    CTxIn(COutPoint(0123456789, 1), scriptSig=1)\n"
                                 "    CTxOut(nValue=2.00, scriptPubKey=1)\n");
    EXPECT_EQ(GenesisCoinbase().ToString().substr(0, 14), "Coinbase(hash=");
    // An empty output in front makes two outputs, and the input already has a real prevout, so the
    // same transaction now counts as a coinstake and its label changes.
    tx.vout.insert(tx.vout.begin(), empty);
    EXPECT_EQ(tx.ToString().substr(0, 15), "Coinstake(hash=");
}

TEST(DiskTxPos, NullFormBytesAndText)
{
    CDiskTxPos pos;
    EXPECT_TRUE(pos.IsNull());
    EXPECT_EQ(pos.ToString(), "null");
    pos.nBlockPos = 5;
    pos.nTxPos = 6;
    EXPECT_TRUE(pos.IsNull());              // nFile alone decides
    EXPECT_EQ(pos.ToString(), "null");

    const CDiskTxPos inPool(1, 1, 1);
    EXPECT_FALSE(inPool.IsNull());
    EXPECT_EQ(inPool.ToString(), "(nFile=1, nBlockPos=1, nTxPos=1)");

    // The distinct bytes expose both field order and byte order: 2 becomes 02000000, 0x01020304
    // becomes 04030201 and 0xa0b0c0d0 becomes d0c0b0a0, twelve bytes in all.
    const CDiskTxPos p(2, 0x01020304, 0xa0b0c0d0);
    EXPECT_EQ(SerializeHex(p, SER_DISK, CLIENT_VERSION), "0200000004030201d0c0b0a0");
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << p;
    CDiskTxPos back;
    ss >> back;
    EXPECT_EQ(back, p);
    EXPECT_NE(back, inPool);
}
