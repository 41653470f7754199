// Tests of the fixed-width integers: hex text, arithmetic, shifts and order.
#include "util/uint256.h"
#include "util/serialize.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace {

// A value from its 32-bit words, least significant first.
template <typename T, size_t N>
T FromWords(const std::array<uint32_t, N>& words)
{
    // Without this check, too few words would make the copy below read past the array, and too
    // many would be cut off silently.
    static_assert(N * 4 == T::size());
    T v;
    std::memcpy(v.begin(), words.data(), T::size());
    return v;
}

// The fixed word count lets callers pass a plain braced list, from which the template could not
// deduce N.
uint256 Words256(std::array<uint32_t, 8> w) { return FromWords<uint256>(w); }

const std::string kAllOnes256(64, 'f');

} // namespace

TEST(Uint256, GetHexIsFullWidthMostSignificantFirst)
{
    struct Case { uint256 value; std::string hex; };
    // In the last case word 7 is the most significant, so its top byte becomes the first two
    // digits.
    const Case cases[] = {
        {uint256(), std::string(64, '0')},
        {uint256(1), std::string(63, '0') + "1"},
        {uint256(0x1234), std::string(60, '0') + "1234"},
        {uint256(0xfedcba9876543210ULL), std::string(48, '0') + "fedcba9876543210"},
        {~uint256(), kAllOnes256},
        {Words256({0, 0, 0, 0, 0, 0, 0, 0xab000000}), "ab" + std::string(62, '0')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.GetHex(), c.hex);
        EXPECT_EQ(c.value.ToString(), c.hex);
    }
    // The width follows the type: 160 bits are 40 digits, leading zeros included.
    EXPECT_EQ(uint160(1).GetHex(), std::string(39, '0') + "1");
    EXPECT_EQ(uint160(1).GetHex().size(), 40u);
}

TEST(Uint256, SetHexTable)
{
    struct Case { const char* text; std::string hex; };
    const std::string z(64, '0');
    const std::string digits66 = "ab" + std::string(63, '1') + "2"; // 66 digits
    // SetHex skips leading blanks, then one 0x or 0X, then reads digits up to the first character
    // that is not one. In "0x0x12" the run after the prefix is just "0", so the value is 0. The
    // expected text drops as many zeros from z as it adds digits, which keeps it at 64.
    const Case cases[] = {
        {" 0x1", z.substr(1) + "1"},
        {"0X0A", z.substr(1) + "a"},
        {"\t\n\v\f\r 0xff", z.substr(2) + "ff"},
        {"12 34", z.substr(2) + "12"},   // the blank ends the run
        {"1g", z.substr(1) + "1"},
        {"x12", z},
        {"", z},
        {"0x", z},
        {"   ", z},
        {"zz", z},
        {"0x0x12", z},                  // only one prefix is skipped
        {"abc", z.substr(3) + "abc"},
        {"ABCdef", z.substr(6) + "abcdef"},
        {digits66.c_str(), digits66.substr(2)}, // digits in front of the last 64 are ignored
    };
    for (const Case& c : cases) {
        uint256 v(12345); // SetHex starts from 0, whatever the value held
        v.SetHex(c.text);
        EXPECT_EQ(v.GetHex(), c.hex) << "text: '" << c.text << "'";
        uint256 w;
        // The std::string overload must give the same value as the C string.
        w.SetHex(std::string(c.text));
        EXPECT_EQ(w, v) << c.text;
    }
}

TEST(Uint256, SetHexFillsBytesFromTheLastDigit)
{
    uint256 v;
    v.SetHex("abc");
    // Digits are paired from the end: "bc" fills byte 0, and the "a" left over fills the low half
    // of byte 1.
    EXPECT_EQ(v.begin()[0], 0xbc);
    EXPECT_EQ(v.begin()[1], 0x0a);
    EXPECT_EQ(v, uint256(0xabc));

    // The byte order in memory (and on the wire) is the reverse of the text.
    v.SetHex("0102");
    const std::vector<unsigned char> bytes(v.begin(), v.end());
    std::vector<unsigned char> expected(32, 0);
    expected[0] = 0x02;
    expected[1] = 0x01;
    EXPECT_EQ(bytes, expected);

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << v;
    // The stream carries exactly the 32 bytes of the value, with no length in front.
    EXPECT_EQ(std::vector<unsigned char>(ss.begin(), ss.end()), expected);
    uint256 back;
    ss >> back;
    EXPECT_EQ(back, v);
}

TEST(Uint256, GetHexAndSetHexAreInverse)
{
    // Every byte value in every position.
    uint256 a;
    uint160 b;
    // The bytes differ from one position to the next, so a swapped or lost byte changes the value.
    // The sum passes 255 and is cut to 8 bits: i = 7 gives 270, stored as 14.
    for (unsigned i = 0; i < 32; i++) a.begin()[i] = (unsigned char)(i * 37 + 11);
    for (unsigned i = 0; i < 20; i++) b.begin()[i] = (unsigned char)(0xff - i * 13);
    uint256 a2;
    a2.SetHex(a.GetHex());
    EXPECT_EQ(a2, a);
    uint160 b2;
    b2.SetHex("0x" + b.GetHex());
    EXPECT_EQ(b2, b);
    EXPECT_EQ(uint256(a.GetHex()), a);

    // Upper-case text reads the same; a 41-digit run keeps the last 40.
    std::string upper = b.GetHex();
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    // The 7 is the 41st digit from the end and must be dropped.
    b2.SetHex("7" + upper);
    EXPECT_EQ(b2, b);
}

TEST(Uint256, AdditionAndSubtractionWrap)
{
    const uint256 zero, one(1), ones = ~uint256();
    EXPECT_EQ(zero - one, ones);
    EXPECT_EQ(ones + one, zero);
    // Twice the largest value is 2^257 - 2, which modulo 2^256 is 2^256 - 2, one less than all
    // ones.
    EXPECT_EQ(ones + ones, ones - one);
    // Carries and borrows run across word boundaries.
    EXPECT_EQ(uint256(0xffffffffULL) + one, uint256(0x100000000ULL));
    EXPECT_EQ(Words256({0xffffffff, 0xffffffff, 0xffffffff, 0, 0, 0, 0, 0}) + one, Words256({0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Words256({0, 0, 0, 0, 0, 0, 0, 1}) - one, Words256({~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0}));
    // The words are chosen to carry and borrow in several places. In a + b both words 5 are
    // 0x80000000, so that word becomes 0 and carries into word 6: 3 + 5 + 1 = 9.
    const uint256 a = Words256({0x89abcdef, 0x01234567, 0xdeadbeef, 7, 0, 0x80000000, 3, 0x12345678});
    const uint256 b = Words256({0xfedcba98, 0x76543210, 0x0badf00d, 9, 1, 0x80000000, 5, 0x01010101});
    EXPECT_EQ(a + b - b, a);
    EXPECT_EQ(a - b + b, a);
    EXPECT_EQ((a ^ b) ^ b, a);
    EXPECT_EQ(a ^ a, zero);
    EXPECT_EQ(~a ^ a, ones);
    uint256 c = a;
    c += b;
    c -= a;
    EXPECT_EQ(c, b);
    // The wrap happens at the type's own width, here 160 bits.
    EXPECT_EQ(uint160(0) - uint160(1), ~uint160());
}

TEST(Uint256, ShiftRight)
{
    const uint256 ones = ~uint256();

    // The proof-of-work limit form: the top 20 bits clear, all lower bits set.
    const uint256 limit = ones >> 20;
    // 20 bits are five hex digits, which leaves 59 of the 64 set.
    EXPECT_EQ(limit.GetHex(), "00000" + std::string(59, 'f'));
    uint256 v = ones;
    v >>= 20;
    EXPECT_EQ(v, limit);

    // A shift by the full width or more must give 0. C++ leaves a shift of a 32-bit word by 32 or
    // more undefined, so such counts cannot simply be passed on to the words. A shift by 0 has the
    // same trap when the bits from the next word are moved by 32 - 0.
    EXPECT_EQ(ones >> 256, uint256());
    EXPECT_EQ(ones >> 1000, uint256());
    EXPECT_EQ(ones >> 0, ones);
    EXPECT_EQ(ones >> 255, uint256(1));
    EXPECT_EQ(~uint160() >> 160, uint160());
    EXPECT_EQ(~uint160() >> 159, uint160(1));

    const uint256 a = Words256({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(a >> 32, Words256({2, 3, 4, 5, 6, 7, 8, 0}));
    EXPECT_EQ(a >> 64, Words256({3, 4, 5, 6, 7, 8, 0, 0}));
    // Bits cross word boundaries: bit 0 of word k becomes bit 31 of word k-1.
    EXPECT_EQ(a >> 1, Words256({0x00000000, 0x80000001, 0x00000001, 0x80000002, 0x00000002, 0x80000003,
                                0x00000003, 0x00000004}));
    // 33 is one whole word and one bit: word 0 becomes 2 >> 1 with the low bit of 3 on top,
    // 0x80000001.
    EXPECT_EQ(a >> 33, Words256({0x80000001, 0x00000001, 0x80000002, 0x00000002, 0x80000003, 0x00000003,
                                 0x00000004, 0}));

    // Against 64-bit arithmetic for every shift within the low two words.
    const uint64_t x = 0xf00dfacecafebeefULL;
    // Stops at 63 because shifting a 64-bit value by 64 is undefined.
    for (unsigned n = 0; n < 64; n++) EXPECT_EQ((uint256(x) >> n).GetLow64(), x >> n) << n;
}

TEST(Uint256, ComparisonOrder)
{
    const uint256 a = Words256({5, 0, 0, 0, 0, 0, 0, 0});
    const uint256 b = Words256({6, 0, 0, 0, 0, 0, 0, 0});
    const uint256 top = Words256({0, 0, 0, 0, 0, 0, 0, 1});
    // This is 2^224 - 1, exactly one below top, so a comparison that began at the low words would
    // order the two the wrong way round.
    const uint256 lowOnes = Words256({~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0});
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_FALSE(a < a);
    EXPECT_FALSE(a > a);
    EXPECT_TRUE(lowOnes < top); // the top word decides whatever the lower words hold
    EXPECT_TRUE(top > lowOnes);
    EXPECT_TRUE(a <= a && a >= a);

    // The set sorts with operator<, so values inserted out of order must come back in numeric
    // order.
    std::set<uint256> ordered{top, b, lowOnes, a, uint256()};
    const std::vector<uint256> expected{uint256(), a, b, lowOnes, top};
    EXPECT_EQ(std::vector<uint256>(ordered.begin(), ordered.end()), expected);
}

TEST(Uint256, EqualityAgainstSixtyFourBits)
{
    const uint256 five = Words256({5, 0, 0, 0, 0, 0, 0, 0});
    // Word 2 starts at bit 64. A comparison of the low 64 bits alone would call this value 5.
    const uint256 fiveWithWord2 = Words256({5, 0, 1, 0, 0, 0, 0, 0});
    EXPECT_TRUE(five == 5);
    EXPECT_TRUE(5 == five);
    EXPECT_FALSE(fiveWithWord2 == 5);
    EXPECT_TRUE(fiveWithWord2 != 5);
    EXPECT_TRUE(uint256() == 0);
    EXPECT_TRUE(uint256(0x1234567890ULL) == 0x1234567890ULL);
    EXPECT_FALSE(Words256({5, 1, 0, 0, 0, 0, 0, 0}) == 5);
    // Word 1 forms the upper half and word 0 the lower; the 9 in word 2 is left out.
    EXPECT_EQ(Words256({0x89abcdef, 0x01234567, 9, 0, 0, 0, 0, 0}).GetLow64(), 0x0123456789abcdefULL);

    uint256 v(7);
    v = 0x100000001ULL;
    // 0x100000001 is 2^32 + 1, so the assignment must split it into 1 in word 0 and 1 in word 1.
    EXPECT_EQ(v, Words256({1, 1, 0, 0, 0, 0, 0, 0}));
    v = 0;
    EXPECT_TRUE(v == 0);
}

TEST(Uint160, FromByteVector)
{
    std::vector<unsigned char> bytes(20);
    for (unsigned i = 0; i < 20; i++) bytes[i] = (unsigned char)(i + 1);
    const uint160 v(bytes);
    EXPECT_EQ(std::vector<unsigned char>(v.begin(), v.end()), bytes);
    // The vector is taken in storage order, so the last byte, 20 or 0x14, leads the text.
    EXPECT_EQ(v.GetHex(), "14131211100f0e0d0c0b0a090807060504030201");
    // Any length tried here other than 20 gives 0 and not a partial copy. The 0xaa filling would
    // show if some of the bytes had been taken over.
    for (size_t len : {0u, 19u, 21u, 32u}) {
        std::vector<unsigned char> other(len, 0xaa);
        EXPECT_TRUE(uint160(other) == 0) << len;
    }
}
