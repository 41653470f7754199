// Tests of Base58, Base58Check and the address and secret-key texts.
#include "chain/base58.h"

#include "common/hex.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Concat(std::vector<unsigned char> a, const std::vector<unsigned char>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Exposes the two vectors of the text forms.
template <typename Base>
class Inspect : public Base
{
public:
    using Base::Base;
    std::vector<unsigned char> Version() const { return this->vchVersion; }
    std::vector<unsigned char> Data() const { return std::vector<unsigned char>(this->vchData.begin(), this->vchData.end()); }
};
using InspectAddress = Inspect<CVexalonAddress>;
using InspectSecret = Inspect<CVexalonSecret>;

// Independently computed (Python: big-endian integer to base 58, '1' per
// leading zero byte; checksum from hashlib's double SHA-256).
struct Vector { const char* hex; const char* text; };
const Vector base58Vectors[] = {
    {"", ""},
    {"00", "1"},
    {"0000", "11"},
    {"000000", "111"},
    {"0001", "12"},
    {"0100", "5R"},
    {"61", "2g"},
    {"626262", "a3gV"},
    {"636363", "aPEr"},
    {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
    {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
    {"516b6fcd0f", "ABnLTmg"},
    {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
    {"572e4794", "3EFU7m"},
    {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
    {"10c8511e", "Rt5zm"},
    {"00000000000000000000", "1111111111"},
    {"ffffffffffffffffffffffffffffffffffffffff", "4ZrjxJnU1LA5xSyrWMNuXTvSYKwt"},
};

const std::string keyHashHex = "0102030405060708090a0b0c0d0e0f1011121314";
const std::string secretHex = "0c28fca386c7a227600b2fe50b7cae11ec86d3bf1fbe471be89827e19d72aa1d";

} // namespace

TEST(Base58, EncodeAndDecodeVectors)
{
    for (const Vector& v : base58Vectors) {
        const std::vector<unsigned char> bytes = ParseHex(v.hex);
        EXPECT_EQ(EncodeBase58(bytes), v.text) << v.hex;
        EXPECT_EQ(EncodeBase58(bytes.data(), bytes.data() + bytes.size()), v.text) << v.hex;
        std::vector<unsigned char> decoded = {0x55};
        EXPECT_TRUE(DecodeBase58(v.text, decoded)) << v.text;
        EXPECT_EQ(Hex(decoded), v.hex) << v.text;
    }
}

TEST(Base58, DecodeWhiteSpaceAndBadCharacters)
{
    struct Case { std::string text; bool ok; const char* hex; };
    const Case cases[] = {
        {"", true, ""},
        {"   ", true, ""},
        {" 12\t", true, "0001"},
        {"\n\v\f\r 5R \n\v\f\r", true, "0100"},
        {"1 2", false, ""},
        {"12 x", false, ""},
        {"0", false, ""},
        {"O", false, ""},
        {"I", false, ""},
        {"l", false, ""},
        {"5R0", false, ""},
        {"a3gV+", false, ""},
        {"\xa0" "12", false, ""}, // bytes above 0x7f are not white space
        {"12\xa0", false, ""},
        {std::string("12\0" "zz", 5), true, "0001"}, // reads up to the first NUL
        {std::string("\0" "12", 3), true, ""},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> out = {0x55};
        EXPECT_EQ(DecodeBase58(c.text, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(Hex(out), c.hex) << c.text;
        }
        std::vector<unsigned char> out2;
        EXPECT_EQ(DecodeBase58(c.text.c_str(), out2), c.ok) << c.text;
    }
}

TEST(Base58, Check)
{
    struct Case { const char* hex; const char* text; };
    const Case cases[] = {
        {"", "3QJmnh"},
        {"00", "1Wh4bh"},
        {"0102030405", "kA3B33GVuqT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeBase58Check(ParseHex(c.hex)), c.text) << c.hex;
        std::vector<unsigned char> out;
        EXPECT_TRUE(DecodeBase58Check(c.text, out)) << c.text;
        EXPECT_EQ(Hex(out), c.hex) << c.text;
        EXPECT_TRUE(DecodeBase58Check(std::string(c.text), out)) << c.text;
    }

    const char* const bad[] = {
        "kA3B33GVuqU", // last character changed: checksum fails
        "kA3B33GVuqT0", // bad character
        "",            // no bytes
        "1",           // one byte, shorter than a checksum
        "111",         // three bytes
        "1111",        // four zero bytes: checksum of nothing is not 00000000
    };
    for (const char* text : bad) {
        std::vector<unsigned char> out = {0x55};
        EXPECT_FALSE(DecodeBase58Check(text, out)) << text;
        EXPECT_TRUE(out.empty()) << text;
    }
}

TEST(Base58, SetStringFailureEmptiesBothVectors)
{
    InspectAddress addr{CTxDestination{CKeyID{uint160{ParseHex(keyHashHex)}}}};
    ASSERT_FALSE(addr.Data().empty());
    EXPECT_FALSE(addr.SetString("NL1JGjDe22U44R57ZXVSeRa4T7Jo1HDLF5")); // last character changed
    EXPECT_TRUE(addr.Version().empty());
    EXPECT_TRUE(addr.Data().empty());
    EXPECT_FALSE(addr.IsValid());

    // A checksum over no bytes at all has no version byte.
    InspectAddress empty;
    EXPECT_FALSE(empty.SetString(EncodeBase58Check({})));
    EXPECT_TRUE(empty.Version().empty());

    // A single byte is a version without payload.
    InspectAddress versionOnly;
    EXPECT_TRUE(versionOnly.SetString(EncodeBase58Check({53})));
    EXPECT_EQ(Hex(versionOnly.Version()), "35");
    EXPECT_TRUE(versionOnly.Data().empty());
    EXPECT_FALSE(versionOnly.IsValid());
}

TEST(Base58, AddressTextsOfTheMainNetwork)
{
    const uint160 hash(ParseHex(keyHashHex));
    // Independently computed Base58Check texts with the prefixes 53 and 30.
    struct Case { CTxDestination dest; const char* text; int version; };
    const Case cases[] = {
        {CKeyID(hash), "NL1JGjDe22U44R57ZXVSeRa4T7Jo1HDLF4", 53},
        {CScriptID(hash), "D5ERdEN1gsouFSs7zsq7VYJxyWP6dP28H1", 30},
        {CKeyID(uint160()), "NKuyBkoGdZZSLyPbJEetheRhMjeznFZszf", 53},
        {CScriptID(uint160()), "D596YFweJQuHY1BbjazZYmAbt8jJPbKehC", 30},
        {CKeyID(~uint160()), "NjFaAs6ZLk2KAQXgKezDBmhUzEuwLsBcxQ", 53},
    };
    for (const Case& c : cases) {
        InspectAddress addr(c.dest);
        EXPECT_TRUE(addr.IsValid()) << c.text;
        EXPECT_EQ(addr.ToString(), c.text);
        EXPECT_EQ(addr.Version(), std::vector<unsigned char>{static_cast<unsigned char>(c.version)}) << c.text;

        const CVexalonAddress parsed(c.text);
        EXPECT_TRUE(parsed.IsValid()) << c.text;
        EXPECT_TRUE(parsed.Get() == c.dest) << c.text;
        EXPECT_TRUE(parsed == addr) << c.text;
        EXPECT_EQ(parsed.ToString(), c.text);

        CKeyID keyID;
        EXPECT_EQ(parsed.GetKeyID(keyID), std::holds_alternative<CKeyID>(c.dest)) << c.text;
        if (std::holds_alternative<CKeyID>(c.dest)) {
            EXPECT_TRUE(keyID == std::get<CKeyID>(c.dest)) << c.text;
        }
    }

    // Surrounding white space is accepted.
    EXPECT_TRUE(CVexalonAddress(std::string(" NL1JGjDe22U44R57ZXVSeRa4T7Jo1HDLF4\n")).IsValid());
}

TEST(Base58, TextsLongerThanAnyFormAreRefusedBeforeDecoding)
{
    // Checksummed texts of exactly the bound and one character more.
    auto TextOfLength = [](size_t nLength) {
        for (size_t nBytes = 1; nBytes < 64; nBytes++)
            for (int nFirst = 1; nFirst < 256; nFirst++) {
                std::vector<unsigned char> vch(nBytes, 0xa7);
                vch[0] = static_cast<unsigned char>(nFirst);
                const std::string str = EncodeBase58Check(vch);
                if (str.size() == nLength) return str;
            }
        return std::string();
    };
    const std::string strAtBound = TextOfLength(CBase58Data::MAX_TEXT_LENGTH);
    const std::string strOver = TextOfLength(CBase58Data::MAX_TEXT_LENGTH + 1);
    ASSERT_FALSE(strAtBound.empty());
    ASSERT_FALSE(strOver.empty());
    struct Case { std::string text; bool ok; const char* why; };
    const Case cases[] = {
        {strAtBound, true, "at the bound"},
        {std::string(100'000, ' ') + strAtBound + std::string(100'000, '\n'), true, "white space is not counted"},
        {strOver, false, "one character over"},
        // Decoding this took minutes.
        {std::string(1'000'000, '2'), false, "a million digits"},
    };
    for (const Case& c : cases) {
        InspectAddress addr;
        EXPECT_EQ(addr.SetString(c.text), c.ok) << c.why;
        EXPECT_EQ(addr.Data().empty(), !c.ok) << c.why;
    }
    // The longest form read, a key with a compressed public key, is well inside.
    CKey key;
    key.MakeNewKey(true);
    EXPECT_LT(CVexalonSecret(key).ToString().size(), CBase58Data::MAX_TEXT_LENGTH);
}

TEST(Base58, InvalidAddressTexts)
{
    // Valid checksums, but a 21-byte payload, the secret-key prefix, a
    // 19-byte payload: the text sets the object but is no address.
    const std::vector<unsigned char> hash = ParseHex(keyHashHex);
    const std::vector<std::vector<unsigned char>> payloads = {
        Concat(Concat({53}, hash), {0x15}),
        Concat({181}, hash),
        Concat({111}, hash), // the test network's prefix
        Concat({53}, std::vector<unsigned char>(hash.begin(), hash.end() - 1)),
    };
    EXPECT_EQ(EncodeBase58Check(payloads[0]), "2d8tKERLnPXUQW5F9xZaYCBSvEEqXcLUg5CF");
    EXPECT_EQ(EncodeBase58Check(payloads[1]), "2FqGWJdNWu7nCjtvChE8EiUQm1gHXx4d7tY");
    for (const auto& payload : payloads) {
        const std::string text = EncodeBase58Check(payload);
        CVexalonAddress addr;
        EXPECT_TRUE(addr.SetString(text)) << text;
        EXPECT_FALSE(addr.IsValid()) << text;
        EXPECT_EQ(addr.Get().index(), 0u) << text;
        CKeyID keyID;
        EXPECT_FALSE(addr.GetKeyID(keyID)) << text;
        EXPECT_EQ(addr.ToString(), text);
    }

    // A script address has no key identifier.
    CKeyID keyID;
    EXPECT_FALSE(CVexalonAddress("D5ERdEN1gsouFSs7zsq7VYJxyWP6dP28H1").GetKeyID(keyID));

    // No destination: Set fails and the address stays as it was.
    InspectAddress none;
    EXPECT_FALSE(none.Set(CTxDestination(CNoDestination())));
    EXPECT_TRUE(none.Version().empty());
    EXPECT_TRUE(none.Data().empty());
    InspectAddress kept{CTxDestination{CKeyID{uint160{hash}}}};
    EXPECT_FALSE(kept.Set(CTxDestination(CNoDestination())));
    EXPECT_EQ(kept.ToString(), "NL1JGjDe22U44R57ZXVSeRa4T7Jo1HDLF4");
    EXPECT_FALSE(InspectAddress(CTxDestination(CNoDestination())).IsValid());
}

TEST(Base58, CompareTo)
{
    const std::vector<unsigned char> hash = ParseHex(keyHashHex);
    const CVexalonAddress scriptAddr{CTxDestination{CScriptID{~uint160()}}};   // prefix 30
    const CVexalonAddress keyAddr{CTxDestination{CKeyID{uint160()}}};          // prefix 53
    // A smaller prefix orders first whatever the payloads.
    EXPECT_EQ(scriptAddr.CompareTo(keyAddr), -1);
    EXPECT_EQ(keyAddr.CompareTo(scriptAddr), 1);
    EXPECT_TRUE(scriptAddr < keyAddr);
    EXPECT_TRUE(scriptAddr <= keyAddr);
    EXPECT_TRUE(keyAddr > scriptAddr);
    EXPECT_TRUE(keyAddr >= scriptAddr);
    EXPECT_FALSE(keyAddr == scriptAddr);

    // Same bytes compare 0.
    const CVexalonAddress a{CTxDestination{CKeyID{uint160{hash}}}};
    const CVexalonAddress b("NL1JGjDe22U44R57ZXVSeRa4T7Jo1HDLF4");
    EXPECT_EQ(a.CompareTo(b), 0);
    EXPECT_TRUE(a == b && a <= b && a >= b && !(a < b) && !(a > b));

    // Payloads compare as unsigned bytes from the first, a prefix first.
    const CVexalonAddress low(EncodeBase58Check({53, 0x01, 0xff}));
    const CVexalonAddress high(EncodeBase58Check({53, 0x80}));
    const CVexalonAddress shorter(EncodeBase58Check({53, 0x01}));
    EXPECT_EQ(low.CompareTo(high), -1);
    EXPECT_EQ(shorter.CompareTo(low), -1);
    EXPECT_EQ(low.CompareTo(shorter), 1);
}

TEST(Base58, SecretKeyTexts)
{
    const std::vector<unsigned char> secret = ParseHex(secretHex);
    // Independently computed texts with the prefix 181.
    struct Case { bool compressed; const char* text; };
    const Case cases[] = {
        {false, "74w6YZFq1uaxP1m6Sd72jDXwbQPKHyEPKwPFwgPD9ECUkUvdF1J"},
        {true, "TnMmUHNSw16sSAMd26McdLKZxrDVjuC5Yb3ExLq2bKFfUTwoVsFs"},
    };
    for (const Case& c : cases) {
        CKey key;
        key.Set(secret.begin(), secret.end(), c.compressed);
        ASSERT_TRUE(key.IsValid());

        InspectSecret exported(key);
        EXPECT_TRUE(exported.IsValid());
        EXPECT_EQ(exported.ToString(), c.text);
        EXPECT_EQ(Hex(exported.Version()), "b5");
        EXPECT_EQ(exported.Data().size(), c.compressed ? 33u : 32u);

        CVexalonSecret imported;
        EXPECT_TRUE(imported.SetString(c.text)) << c.text;
        EXPECT_TRUE(imported.IsValid());
        const CKey back = imported.GetKey();
        ASSERT_TRUE(back.IsValid());
        EXPECT_EQ(back.IsCompressed(), c.compressed);
        EXPECT_EQ(Hex(std::vector<unsigned char>(back.begin(), back.end())), secretHex);
        EXPECT_TRUE(imported == exported);
    }
}

TEST(Base58, InvalidSecretKeyTexts)
{
    const std::vector<unsigned char> secret = ParseHex(secretHex);
    const std::vector<unsigned char> order = ParseHex("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");
    // The text decodes but is no secret key. GetKey reads only the first 32
    // payload bytes, so it still yields a key where those are there.
    struct Case { std::vector<unsigned char> payload; bool fullSecret; const char* why; };
    const Case cases[] = {
        {Concat(Concat({181}, secret), {0x02}), true, "33 bytes ending in 02"},
        {Concat({53}, secret), true, "address prefix"},
        {Concat({239}, secret), true, "test network prefix"},
        {Concat(Concat({181}, secret), {0x01, 0x01}), true, "34 bytes"},
        {Concat({181}, std::vector<unsigned char>(secret.begin(), secret.end() - 1)), false, "31 bytes"},
        {{181}, false, "no payload"},
    };
    EXPECT_EQ(EncodeBase58Check(cases[0].payload), "TnMmUHNSw16sSAMd26McdLKZxrDVjuC5Yb3ExLq2bKFfUU1mFWg7");
    EXPECT_EQ(EncodeBase58Check(cases[1].payload), "2n7oxsojwT1y81NpQRf8eAnpNoZQ5qNJc8KUiWLTuMLqat3sadq");
    for (const Case& c : cases) {
        const std::string text = EncodeBase58Check(c.payload);
        CVexalonSecret s;
        EXPECT_FALSE(s.SetString(text)) << c.why;
        EXPECT_FALSE(s.IsValid()) << c.why;
        // A payload shorter than a secret gives an invalid key, never a read past its end.
        EXPECT_EQ(s.GetKey().IsValid(), c.fullSecret) << c.why;
    }

    // Not Base58Check at all.
    CVexalonSecret s;
    EXPECT_FALSE(s.SetString("74w6YZFq1uaxP1m6Sd72jDXwbQPKHyEPKwPFwgPD9ECUkUvdF1K"));
    EXPECT_FALSE(s.SetString(std::string("0")));

    // A well-formed text whose secret is out of range gives an invalid key.
    InspectSecret outOfRange;
    EXPECT_TRUE(outOfRange.SetString(EncodeBase58Check(Concat({181}, order))));
    EXPECT_FALSE(outOfRange.GetKey().IsValid());
    InspectSecret zero;
    EXPECT_TRUE(zero.SetString(EncodeBase58Check(Concat({181}, std::vector<unsigned char>(32, 0)))));
    EXPECT_FALSE(zero.GetKey().IsValid());
}

TEST(Base58DeathTest, ExportingAnInvalidKeyEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const CKey invalid;
    EXPECT_DEATH({ CVexalonSecret s(invalid); }, "vchSecret.IsValid\\(\\)");
}
