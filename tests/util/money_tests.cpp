// Tests of the text form of amounts.
#include "util/money.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

// Pins down the text form of amounts, which are whole counts of millionths: 1'500'000 reads
// "1.50". One table fixes the exact output of FormatMoney, a second fixes what ParseMoney accepts
// and refuses, and the last test joins the two by parsing formatted random amounts back. The tests
// share no state and can run in any order.
TEST(Money, Format)
{
    struct Case { int64_t value; bool plus; const char* text; };
    // At least two decimals are kept and further trailing zeros are dropped, so 1'230'000 gives
    // "1.23" but 1'500'000 gives "1.50". The lowest int64_t has no positive counterpart, so its
    // digits cannot come from a plain negation.
    const Case cases[] = {
        {0, false, "0.00"},
        {0, true, "0.00"},              // never a sign for zero
        {1, false, "0.000001"},
        {10, false, "0.00001"},
        {100, false, "0.0001"},
        {10'000, false, "0.01"},
        {1'230'000, false, "1.23"},
        {1'234'000, false, "1.234"},
        {1'234'567, false, "1.234567"},
        {1'500'000, false, "1.50"},
        {10'000'000, false, "10.00"},
        {1'000'000, true, "+1.00"},
        {-1'500'000, false, "-1.50"},
        {-1'500'000, true, "-1.50"},
        {-1, false, "-0.000001"},
        {210'000'000'000'000, false, "210000000.00"},
        {std::numeric_limits<int64_t>::max(), false, "9223372036854.775807"},
        {std::numeric_limits<int64_t>::min(), false, "-9223372036854.775808"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatMoney(c.value, c.plus), c.text) << c.value;
}

TEST(Money, Parse)
{
    struct Case { std::string text; bool ok; int64_t value; };
    const Case cases[] = {
        {"12.5", true, 12'500'000},
        {"  12.5  ", true, 12'500'000},
        {"\t1\r\n", true, 1'000'000},
        {"", true, 0},
        {"   ", true, 0},
        {".", true, 0},
        {"5.", true, 5'000'000},
        {".5", true, 500'000},
        {"1.234567", true, 1'234'567},
        {"0.000001", true, 1},
        {"0000000001.1", true, 1'100'000},
        {"9999999999", true, 9'999'999'999'000'000},
        {"9999999999.999999", true, 9'999'999'999'999'999},
        {"12345678901", false, 0},      // eleven whole digits
        {"00000000001", false, 0},
        {"1.2345678", false, 0},        // a seventh decimal
        {"1.0000000", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1e5", false, 0},
        {"1 2", false, 0},
        {"1 .5", false, 0},
        {"1..2", false, 0},
        {"1.2.3", false, 0},
        {"1,5", false, 0},
        {"0x10", false, 0},
        {"1.5x", false, 0},
        {"x", false, 0},
        {"1\xc2\xa0", false, 0},        // no-break space is not white space here
        {std::string("1\0x", 3), false, 0},
        {std::string("1\0", 2), false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -42, so a write on a refused input shows up in the comparison below.
        int64_t v = -42;
        EXPECT_EQ(ParseMoney(c.text, v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : -42) << c.text;   // untouched on failure
        // A char pointer ends at the first zero byte: "1\0x" would arrive as "1" and be accepted,
        // so such rows are left to the std::string call.
        if (c.text.find('\0') == std::string::npos) {
            int64_t w = -42;
            EXPECT_EQ(ParseMoney(c.text.c_str(), w), c.ok) << c.text;
            EXPECT_EQ(w, v) << c.text;
        }
    }
}

TEST(Money, FormatReadsBack)
{
    // The fixed seed draws the same amounts on every run, so a failure can be repeated.
    std::mt19937_64 rng(6);
    for (int i = 0; i < 20000; i++) {
        // Staying below 10^16 keeps the whole part within the ten digits ParseMoney takes; the
        // largest draw prints as 9999999999.999999.
        int64_t n = (int64_t)(rng() % 10'000'000'000'000'000ULL);
        if (i % 3 == 0) n %= 100'000'000;   // many small amounts too
        int64_t back = -1;
        ASSERT_TRUE(ParseMoney(FormatMoney(n), back)) << n;
        ASSERT_EQ(back, n);
    }
}
