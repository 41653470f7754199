// Tests of CBigNum: the compact, script-number and MPI byte forms, conversions,
// arithmetic and its failures, text, serialization and value semantics.
#include "util/bignum.h"
#include "util/serialize.h"
#include "util/uint256.h"
#include "util/version.h"

#include "common/hex.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

std::string Zeros(size_t n) { return std::string(n, '0'); }

// Built from the class's own left shift, so a fault in that operator shows up in many tests below.
CBigNum Pow2(unsigned int n) { return CBigNum(1) << n; }

// The library's own MPI form of a value, count included.
std::string Mpi(const CBigNum& bn)
{
    // The first call, with a null buffer, just returns the length needed, and the second fills the
    // buffer. Zero still gives four bytes, the count itself, so the vector is not empty.
    Bytes v(BN_bn2mpi(bn.get(), nullptr));
    BN_bn2mpi(bn.get(), v.data());
    return Hex(v);
}

// Asserts that f throws bignum_error with exactly the given text.
template <typename F>
void ExpectBignumError(F f, const std::string& text)
{
    try {
        f();
        // Recorded inside the try block without throwing, so the test goes on. An exception of
        // another type is not caught here and fails the test through the framework.
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const bignum_error& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
}

} // namespace

TEST(BigNum, SetCompactDecodesByHand)
{
    // Expected values are written out by hand: hex digits of the magnitude
    // (ToString(16)) and the low 256 bits as a uint256.
    struct Case { unsigned int compact; std::string hex; std::string uint256hex; };
    // The top byte is the size in bytes, bit 23 the sign and the low 23 bits the mantissa. For
    // 0x04923456 the size is 4, the sign is set and the mantissa is 0x123456, moved up by one byte
    // to -0x12345600. For sizes below 3 the mantissa moves down: 0x01fedcba keeps just the byte
    // 0x7e, with the sign set.
    const Case cases[] = {
        {0x00000000, "0", "0"},
        {0x00123456, "0", "0"},                       // size 0: mantissa ignored
        {0x01003456, "0", "0"},                       // size 1 uses only the first byte
        {0x01123456, "12", "12"},
        {0x02123456, "1234", "1234"},
        {0x03123456, "123456", "123456"},
        {0x04123456, "12345600", "12345600"},
        {0x04923456, "-12345600", "12345600"},        // bit 23 is the sign
        {0x01800000, "0", "0"},                       // sign over a zero magnitude
        {0x01fedcba, "-7e", "7e"},
        {0x04001234, "123400", "123400"},             // non-canonical form accepted
        {0x05009234, "92340000", "92340000"},
        // mantissa x 256^(size - 3), written as digits followed by 2 x (size - 3) zeros
        {0x1d00ffff, "ffff" + Zeros(52), "00000000ffff" + Zeros(52)},
        {0x1e0fffff, "fffff" + Zeros(54), "00000fffff" + Zeros(54)},
        {0x1f00ffff, "ffff" + Zeros(56), "0000ffff" + Zeros(56)},
        {0x207fffff, "7fffff" + Zeros(58), "7fffff" + Zeros(58)},
    };
    for (const Case& c : cases) {
        CBigNum bn;
        bn.SetCompact(c.compact);
        EXPECT_EQ(bn.ToString(16), c.hex) << std::hex << c.compact;
        // uint256 has no sign, so the negative cases expect the plain magnitude here.
        EXPECT_EQ(bn.GetUint256(), uint256(c.uint256hex)) << std::hex << c.compact;
    }
    // 0x1e0fffff is 0x0fffff x 256^27, by arithmetic rather than text.
    EXPECT_EQ(CBigNum().SetCompact(0x1e0fffff), CBigNum(0x0fffff) * Pow2(8 * 27));
}

TEST(BigNum, GetCompactEncodesByHand)
{
    struct Case { CBigNum value; unsigned int compact; };
    // The mantissa is the top three bytes of the number. 0x80 alone would read as a sign, so it is
    // encoded as the two bytes 00 80. 0x123456789 has five bytes and keeps 01 23 45. 2^236 - 1 has
    // 30 bytes with top byte 0f, giving 0x1e0fffff, while 2^240 - 1 starts with ff, needs a zero
    // byte in front and so has size 31, or 0x1f.
    const Case cases[] = {
        {CBigNum(0), 0},
        {CBigNum(0x12), 0x01120000},
        {CBigNum(0x7f), 0x017f0000},
        {CBigNum(0x80), 0x02008000},                   // not 0x01800000: the top bit needs a zero byte
        {CBigNum(0x1234), 0x02123400},
        {CBigNum(0x123456), 0x03123456},
        {CBigNum(0x12345600), 0x04123456},
        {CBigNum(0x123456789), 0x05012345},            // mantissa truncated, not rounded
        {CBigNum(-1), 0x01810000},
        {CBigNum(-0x12345600), 0x04923456},
        {CBigNum(-0x80), 0x02808000},
        {Pow2(236) - 1, 0x1e0fffff},
        {Pow2(240) - 1, 0x1f00ffff},
        {CBigNum(0xffff) << 208, 0x1d00ffff},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.GetCompact(), c.compact) << c.value.ToString(16);
}

TEST(BigNum, CompactRoundTripAndNormalisation)
{
    // Canonical forms come back unchanged.
    for (unsigned int c : {0x00000000u, 0x01120000u, 0x01810000u, 0x02008000u, 0x03123456u,
                           0x04923456u, 0x1d00ffffu, 0x1e0fffffu, 0x1f00ffffu, 0x207fffffu, 0xff7fffffu})
        EXPECT_EQ(CBigNum().SetCompact(c).GetCompact(), c) << std::hex << c;
    // Other forms come back canonical.
    struct Case { unsigned int in, out; };
    // 0x04001234 decodes to 0x123400, which fits in three bytes and so encodes as 0x03123400. In
    // 0x02000056 the size 2 drops the lowest mantissa byte, which leaves zero.
    const Case cases[] = {
        {0x00123456, 0x00000000}, {0x01003456, 0x00000000}, {0x01800000, 0x00000000},
        {0x04001234, 0x03123400}, {0x02000056, 0x00000000}, {0x01123456, 0x01120000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBigNum().SetCompact(c.in).GetCompact(), c.out) << std::hex << c.in;
}

TEST(BigNum, BlockTrustFromCompactTargets)
{
    // 2^256 / (target + 1): a cross-check of compact decoding, shifts and division.
    struct Case { unsigned int bits; const char* trust; };
    // The first target is (2^20 - 1) x 2^216, so the quotient is just above 2^40 / (2^20 - 1),
    // which truncates to 2^20 + 1 = 1048577. Adding one to the target also keeps the divisor from
    // being zero when the target is zero.
    const Case cases[] = {{0x1e0fffff, "1048577"}, {0x1f00ffff, "65537"}, {0x1d00ffff, "4295032833"}};
    for (const Case& c : cases) {
        CBigNum target;
        target.SetCompact(c.bits);
        EXPECT_EQ((Pow2(256) / (target + 1)).ToString(), c.trust) << std::hex << c.bits;
    }
}

TEST(BigNum, ScriptNumberBytes)
{
    struct Case { int64_t value; const char* vch; };
    // Bytes run from lowest to highest, and the top bit of the last byte is the sign. 127 fits as
    // 7f, but the top bit of 80 is taken by the magnitude, so 128 gains a byte 00 and -128 a byte
    // 80. INT64_MIN has the magnitude 2^63, which fills eight bytes and needs a ninth for the
    // sign.
    const Case cases[] = {
        {0, ""},
        {1, "01"},
        {-1, "81"},
        {127, "7f"},
        {-127, "ff"},
        {128, "8000"},
        {-128, "8080"},
        {255, "ff00"},
        {256, "0001"},
        {-256, "0081"},
        {32767, "ff7f"},
        {32768, "008000"},
        {2147483647, "ffffff7f"},
        {-2147483647, "ffffffff"},
        {2147483648LL, "0000008000"},
        {-2147483648LL, "0000008080"},
        {INT64_MAX, "ffffffffffffff7f"},
        {INT64_MIN, "000000000000008080"},
    };
    for (const Case& c : cases) {
        const CBigNum bn(c.value);
        EXPECT_EQ(Hex(bn.GetVch()), c.vch) << c.value;
        EXPECT_EQ(CBigNum(Unhex(c.vch)), bn) << c.value;
        // This runs the other way round, from bytes to number to bytes, and holds because each
        // form in the table is already minimal.
        EXPECT_EQ(CBigNum(Unhex(c.vch)).GetVch(), Unhex(c.vch)) << c.value;
    }
}

TEST(BigNum, ScriptNumberNonMinimalAndNegativeZero)
{
    // SetVch accepts any form; GetVch always gives the minimal one.
    struct Case { const char* in; int value; const char* minimal; };
    // The sign sits in the last byte even when that byte is padding. "0180" is the magnitude 1
    // with the sign set, hence -1, and its minimal form folds the sign into the one byte 81.
    const Case cases[] = {
        {"", 0, ""},
        {"00", 0, ""},
        {"80", 0, ""},            // negative zero is zero
        {"0080", 0, ""},
        {"000080", 0, ""},
        {"0100", 1, "01"},
        {"0180", -1, "81"},
        {"01000000", 1, "01"},
        {"ff0000", 255, "ff00"},
        {"ff0080", -255, "ff80"},
    };
    for (const Case& c : cases) {
        const CBigNum bn(Unhex(c.in));
        EXPECT_EQ(bn.GetInt(), c.value) << c.in;
        EXPECT_EQ(Hex(bn.GetVch()), c.minimal) << c.in;
    }
    // A negative zero is an ordinary zero in every respect.
    const CBigNum negZero(Unhex("80"));
    EXPECT_EQ(negZero, CBigNum(0));
    // A zero that kept its sign could be ordered below an ordinary zero, so equality alone is not
    // enough to check.
    EXPECT_FALSE(negZero < CBigNum(0));
    EXPECT_EQ(negZero.ToString(), "0");
    EXPECT_EQ(negZero.GetCompact(), 0u);
    EXPECT_EQ(Mpi(negZero), "00000000");
}

TEST(BigNum, MpiFormOfTheHandle)
{
    // What the library sees through get() is the MPI form the byte forms are built on.
    struct Case { CBigNum value; const char* mpi; };
    // Four bytes of big-endian length come first, then the magnitude from the highest byte down,
    // with the sign in its top bit. Zero has length 0 and no body. The script form is this body
    // reversed: -256 has the body 81 00 and the script bytes 00 81.
    const Case cases[] = {
        {CBigNum(0), "00000000"},
        {CBigNum(1), "0000000101"},
        {CBigNum(-1), "0000000181"},
        {CBigNum(0x80), "000000020080"},
        {CBigNum(-0x80), "000000028080"},
        {CBigNum(0x1234), "000000021234"},
        {CBigNum(INT64_MIN), "00000009808000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mpi(c.value), c.mpi) << c.value.ToString();
}

TEST(BigNum, ByteFormRoundTrips)
{
    // Values of many lengths and both signs survive the script-number form.
    CBigNum v = 1;
    for (int i = 0; i < 80; i++) {
        // Each step adds a little less than eight bits, so the length grows to 80 bytes while the
        // position of the top bit drifts. That covers values with and without an extra sign byte.
        v = v * 251 + CBigNum(i);
        for (const CBigNum& x : {v, -v}) {
            EXPECT_EQ(CBigNum(x.GetVch()), x) << x.ToString();
            EXPECT_EQ(CBigNum(x.GetVch()).ToString(), x.ToString());
        }
    }
}

TEST(BigNum, Int64AndULongConstruction)
{
    struct Case { CBigNum value; const char* dec; };
    // The argument's type chooses the constructor, so the int, unsigned and int64_t limits are
    // each given in their own type. INT64_MIN is the delicate one, because its magnitude does not
    // fit in an int64_t.
    const Case cases[] = {
        {CBigNum(0), "0"},
        {CBigNum(-5), "-5"},
        {CBigNum(INT_MIN), "-2147483648"},
        {CBigNum(INT_MAX), "2147483647"},
        {CBigNum(UINT32_MAX), "4294967295"},
        {CBigNum(int64_t{0}), "0"},
        {CBigNum(INT64_MAX), "9223372036854775807"},
        {CBigNum(INT64_MIN), "-9223372036854775808"},
        {CBigNum(int64_t{-0x80}), "-128"},
        {CBigNum(int64_t{0x80000000}), "2147483648"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.ToString(), c.dec);

    CBigNum bn(77);
    // The setter replaces the old 77, and the set top bit of the 32-bit argument is part of the
    // value, not a sign.
    bn.SetULong(0x80000000u);
    EXPECT_EQ(bn.ToString(), "2147483648");
    bn.SetInt64(-0x123456789abcLL);
    EXPECT_EQ(bn.ToString(16), "-123456789abc");
}

TEST(BigNum, GetIntClamps)
{
    struct Case { CBigNum value; int expected; };
    // Values outside the int range stop at the nearer limit instead of wrapping. The sums one past
    // each limit are computed in int64_t, since in int they would overflow before the constructor
    // saw them.
    const Case cases[] = {
        {CBigNum(0), 0},
        {CBigNum(-7), -7},
        {CBigNum(INT_MAX), INT_MAX},
        {CBigNum(INT_MIN), INT_MIN},
        {CBigNum(INT_MIN) + 1, INT_MIN + 1},
        {CBigNum(int64_t{INT_MAX} + 1), INT_MAX},
        {CBigNum(int64_t{INT_MIN} - 1), INT_MIN},
        {Pow2(40), INT_MAX},
        {-Pow2(40), INT_MIN},
        {Pow2(64), INT_MAX},                // beyond a library word
        {-Pow2(300), INT_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.GetInt(), c.expected) << c.value.ToString();
}

TEST(BigNum, GetUint64DropsSignAndHighBits)
{
    struct Case { CBigNum value; uint64_t expected; };
    // For -(2^70 + 0x1234) the sign is ignored and 2^70 is a multiple of 2^64, so 0x1234 is left.
    // INT64_MIN gives its magnitude, 2^63.
    const Case cases[] = {
        {CBigNum(0), 0},
        {CBigNum(-5), 5},
        {CBigNum(INT64_MIN), 0x8000000000000000ULL},
        {Pow2(64) - 1, UINT64_MAX},
        {Pow2(64) + 7, 7},
        {-(Pow2(70) + 0x1234), 0x1234},
        {CBigNum(0x80), 0x80},               // the sign byte is not part of the value
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.GetUint64(), c.expected) << c.value.ToString();
}

TEST(BigNum, Uint256Conversions)
{
    // All 256 bits set is the hardest input: the top bit would read as a sign if the byte form
    // were built without a leading zero byte.
    const uint256 allOnes = ~uint256();
    struct Case { uint256 in; const char* dec; };
    const Case cases[] = {
        {uint256(), "0"},
        {uint256(1), "1"},
        {uint256(0x80), "128"},
        {allOnes >> 24, "6901746346790563787434755862277025452451108972170386555162524223799295"},
        {allOnes, "115792089237316195423570985008687907853269984665640564039457584007913129639935"},
        {uint256("8000000000000000000000000000000000000000000000000000000000000000"),
         "57896044618658097711785492504343953926634992332820282019728792003956564819968"},
    };
    for (const Case& c : cases) {
        const CBigNum bn(c.in);
        EXPECT_EQ(bn.ToString(), c.dec) << c.in.GetHex();
        EXPECT_GE(bn, CBigNum(0)) << c.in.GetHex();  // never negative, whatever the top bit
        EXPECT_EQ(bn.GetUint256(), c.in) << c.in.GetHex();
    }
    // 256 ones shifted right by 24 leave 232 ones, which is 2^232 - 1.
    EXPECT_EQ(CBigNum(allOnes >> 24), Pow2(232) - 1);
    // GetUint256 keeps the low 256 bits of the magnitude.
    EXPECT_EQ((Pow2(256) + 7).GetUint256(), uint256(7));
    // The result is the magnitude 5, not the two's complement of -5.
    EXPECT_EQ(CBigNum(-5).GetUint256(), uint256(5));
    EXPECT_EQ((-Pow2(255)).GetUint256(),
              uint256("8000000000000000000000000000000000000000000000000000000000000000"));
}

TEST(BigNum, ToStringBases)
{
    struct Case { CBigNum value; int base; std::string text; };
    // The sign is written before the digits and is not part of them. In base 3, 35 is 27 + 0 x 9 +
    // 2 x 3 + 2, hence "1022". Zero must still give one digit.
    const Case cases[] = {
        {CBigNum(0), 10, "0"},
        {CBigNum(0), 2, "0"},
        {CBigNum(-255), 10, "-255"},
        {CBigNum(255), 16, "ff"},
        {CBigNum(-255), 16, "-ff"},
        {CBigNum(5), 2, "101"},
        {CBigNum(64), 8, "100"},
        {CBigNum(35), 3, "1022"},
        {CBigNum(0x7fffffff), 16, "7fffffff"},
        {Pow2(64), 10, "18446744073709551616"},
        {Pow2(256), 10,
         "115792089237316195423570985008687907853269984665640564039457584007913129639936"},
        {Pow2(100) - 1, 2, std::string(100, '1')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value.ToString(c.base), c.text) << c.base;
    EXPECT_EQ(CBigNum(12345).ToString(), "12345");  // default base 10
}

TEST(BigNum, ToStringRefusesBadBases)
{
    // Base 0 has a different text from the other bad bases, because the failure comes from the
    // library's division by zero.
    ExpectBignumError([] { CBigNum(5).ToString(0); }, "CBigNum::ToString() : BN_div failed");
    // Dividing by 1 would not make the number smaller, and bases above 16 need digits beyond f.
    for (int base : {1, -2, 17, 36})
        ExpectBignumError([base] { CBigNum(5).ToString(base); }, "CBigNum::ToString() : base out of range");
}

TEST(BigNum, ShiftsAndSignedComparison)
{
    struct Case { CBigNum value; unsigned int shift; CBigNum expected; };
    // A right shift drops the low bits: (2^200 + 2^100) >> 100 is 2^100 + 1. It is not an
    // arithmetic shift for negative values, so -8 >> 1 gives 0 rather than -4, and even a shift by
    // 0 turns -1 into 0.
    const Case right[] = {
        {CBigNum(8), 3, CBigNum(1)},
        {CBigNum(5), 3, CBigNum(0)},
        {CBigNum(8), 4, CBigNum(0)},
        {CBigNum(0x12345678), 8, CBigNum(0x123456)},
        {CBigNum(0x12345678), 0, CBigNum(0x12345678)},
        {Pow2(200) + Pow2(100), 100, Pow2(100) + 1},
        {Pow2(64), 64, CBigNum(1)},
        {Pow2(64) - 1, 64, CBigNum(0)},
        {CBigNum(-8), 1, CBigNum(0)},        // every negative value becomes zero
        {CBigNum(-1), 0, CBigNum(0)},
        {-Pow2(100), 4, CBigNum(0)},
    };
    for (const Case& c : right) {
        // The operator works in place, so a copy is shifted and the original stays available for
        // the failure message.
        CBigNum bn = c.value;
        bn >>= c.shift;
        EXPECT_EQ(bn, c.expected) << c.value.ToString() << " >> " << c.shift;
    }

    EXPECT_EQ((CBigNum(3) << 4).ToString(), "48");
    // Left shifts keep the sign, unlike the right shifts above.
    EXPECT_EQ((CBigNum(-3) << 4).ToString(), "-48");
    CBigNum bn = 1;
    bn <<= 255;
    EXPECT_EQ(bn.GetUint256(), uint256("8000000000000000000000000000000000000000000000000000000000000000"));

    EXPECT_LT(CBigNum(-1), CBigNum(0));
    // The comparison must take the sign into account: by magnitude alone, 2^300 would be the
    // larger of the two.
    EXPECT_LT(-Pow2(300), CBigNum(-1));
    EXPECT_GT(Pow2(64), CBigNum(INT64_MAX));
    EXPECT_LE(CBigNum(3), CBigNum(3));
    EXPECT_GE(CBigNum(3), CBigNum(-3));
    EXPECT_NE(CBigNum(3), CBigNum(-3));
}

TEST(BigNum, Arithmetic)
{
    struct Case { CBigNum result; const char* dec; };
    // Quotients drop the fraction on either side of zero, so -7 / 2 is -3 and not -4. (2^128 + 1)
    // x (2^128 - 1) is 2^256 - 1, which is one less than the number subtracted. The last sum, 2^64
    // - 2, would overflow an int64_t.
    const Case cases[] = {
        {CBigNum(-7) / CBigNum(2), "-3"},    // truncates toward zero
        {CBigNum(7) / CBigNum(-2), "-3"},
        {CBigNum(-7) / CBigNum(-2), "3"},
        {CBigNum(7) / CBigNum(2), "3"},
        {CBigNum(2) - CBigNum(5), "-3"},
        {CBigNum(-2) + CBigNum(5), "3"},
        {CBigNum(-4) * CBigNum(5), "-20"},
        {-CBigNum(0), "0"},
        {-CBigNum(-9), "9"},
        {Pow2(128) * Pow2(128), "115792089237316195423570985008687907853269984665640564039457584007913129639936"},
        {(Pow2(128) + 1) * (Pow2(128) - 1) - Pow2(256), "-1"},
        {CBigNum(INT64_MAX) + CBigNum(INT64_MAX), "18446744073709551614"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result.ToString(), c.dec);

    CBigNum a = 10;
    a += CBigNum(5);
    EXPECT_EQ(a.ToString(), "15");
    a -= CBigNum(20);
    EXPECT_EQ(a.ToString(), "-5");
    a *= CBigNum(-3);
    EXPECT_EQ(a.ToString(), "15");
    // The same object is both operand and result: 15 becomes 30, then 900, then 0. An operator
    // that cleared its result before reading the operand would go wrong here.
    a += a;                                  // aliasing
    a *= a;
    a -= a;
    EXPECT_EQ(a, CBigNum(0));
}

TEST(BigNum, FailuresThrowTheirTexts)
{
    ExpectBignumError([] { CBigNum(1) / CBigNum(0); }, "CBigNum::operator/ : BN_div failed");
    // A shift count beyond the library's int range is refused.
    ExpectBignumError([] { CBigNum bn = 1; bn <<= 0x80000000u; }, "CBigNum:operator<<= : BN_lshift failed");
    // 0x80000000 is 2^31, one more than INT_MAX. Callers and logs may rely on the exact texts, so
    // the tests compare them in full.
    ExpectBignumError([] { CBigNum(1) << 0x80000000u; }, "CBigNum:operator<< : BN_lshift failed");
    ExpectBignumError([] { CBigNum bn = 1; bn >>= 0x80000000u; }, "CBigNum:operator<<= : BN_lshift failed");
    // bignum_error is a runtime_error, for handlers that catch that.
    EXPECT_THROW(CBigNum(1) / CBigNum(0), std::runtime_error);
}

TEST(BigNum, Serialization)
{
    struct Case { CBigNum value; const char* bytes; };
    // The bytes are the script-number form behind a length prefix. 0x80 becomes 02 80 00, and zero
    // has an empty body, so its single byte is the length 0.
    const Case cases[] = {
        {CBigNum(0), "00"},
        {CBigNum(1), "0101"},
        {CBigNum(-1), "0181"},
        {CBigNum(0x80), "028000"},
        {CBigNum(-256), "020081"},
    };
    for (const Case& c : cases) {
        CDataStream ss(SER_DISK, CLIENT_VERSION);
        ss << c.value;
        EXPECT_EQ(Hex(Bytes(ss.begin(), ss.end())), c.bytes);
        // The size is computed separately from the writing, so the two must be kept in step when
        // the format changes.
        EXPECT_EQ(::GetSerializeSize(c.value, SER_DISK, CLIENT_VERSION), ss.size());
        // Starts with an unrelated value, so that reading zero has to overwrite it rather than
        // leave a default in place.
        CBigNum back = 12345;
        ss >> back;
        EXPECT_EQ(back, c.value);
        EXPECT_TRUE(ss.empty());
    }
    // A long value needs a multi-byte size prefix: 2^2040 has 256 bytes.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << Pow2(2040);
    // 2040 is 255 x 8, so the one set bit is the lowest bit of byte 256 and no further sign byte
    // is needed.
    EXPECT_EQ(ss.size(), 3u + 256u);
    // fd announces a two-byte length, lowest byte first: 00 01 is 256.
    EXPECT_EQ(Hex(Bytes(ss.begin(), ss.begin() + 3)), "fd0001");
    CBigNum back;
    ss >> back;
    EXPECT_EQ(back, Pow2(2040));

    // A vector cut short throws the stream's failure and leaves the value as it was.
    const Bytes truncated = Unhex("0501");
    CDataStream bad(truncated.data(), truncated.data() + truncated.size(), SER_DISK, CLIENT_VERSION);
    back = 77;
    EXPECT_THROW(bad >> back, std::ios_base::failure);
    EXPECT_EQ(back.GetInt(), 77);
}

TEST(BigNum, CopyMoveAndAssignment)
{
    CBigNum a = 42;
    CBigNum b(a);
    b += CBigNum(1);
    EXPECT_EQ(a.GetInt(), 42);               // copies are independent
    EXPECT_EQ(b.GetInt(), 43);

    a = b;
    // An assignment that released its own storage before copying would lose the value here.
    a = a;                                   // self-assignment keeps the value
    EXPECT_EQ(a.GetInt(), 43);

    // A moved-from value reads as zero and can be used again.
    CBigNum c(std::move(a));
    EXPECT_EQ(c.GetInt(), 43);
    // Reading the moved-from object is deliberate. The class promises zero after a move, and the
    // lines below use the value through text, bytes, copying and arithmetic.
    EXPECT_EQ(a, CBigNum(0));
    EXPECT_EQ(a.ToString(), "0");
    EXPECT_TRUE(a.GetVch().empty());
    EXPECT_EQ(CBigNum(a), CBigNum(0));
    EXPECT_EQ((a + CBigNum(2)).GetInt(), 2);
    a += CBigNum(5);
    EXPECT_EQ(a.GetInt(), 5);

    // The object c is emptied and refilled twice, by copy and by move, because the two assignments
    // each have to cope with a target that was moved from.
    CBigNum d(std::move(c));
    c = d;                                   // copy into a moved-from value
    EXPECT_EQ(c.GetInt(), 43);
    CBigNum e(std::move(c));
    c = CBigNum(-9);                         // move into a moved-from value
    EXPECT_EQ(c.GetInt(), -9);
    CBigNum f(std::move(e));
    e.SetCompact(0x03123456);                // setter on a moved-from value
    EXPECT_EQ(e.GetInt(), 0x123456);

    swap(c, e);
    EXPECT_EQ(c.GetInt(), 0x123456);
    EXPECT_EQ(e.GetInt(), -9);

    // Containers that move their elements keep every value.
    std::vector<CBigNum> v;
    // Growing the vector moves its elements to new storage several times, with alternating signs
    // so that a lost sign would show too.
    for (int i = 0; i < 100; i++)
        v.push_back(Pow2(i) * CBigNum(i % 2 ? -1 : 1));
    for (int i = 0; i < 100; i++)
        EXPECT_EQ(v[i], Pow2(i) * CBigNum(i % 2 ? -1 : 1)) << i;
}

TEST(BigNum, AutoContext)
{
    CAutoBN_CTX ctx;
    ASSERT_NE(ctx.get(), nullptr);
    CBigNum q, r;
    // The wrapper converts to the context pointer that the library call expects. The two temporary
    // operands live until the whole expression ends, so their handles stay valid during the
    // division. 100 is 1 x 58 + 42.
    ASSERT_TRUE(BN_div(q.get(), r.get(), CBigNum(100).get(), CBigNum(58).get(), ctx));
    EXPECT_EQ(q.GetInt(), 1);
    EXPECT_EQ(r.GetInt(), 42);
}
