// Tests of the formatting engine: per-type printing, flags, widths and
// precisions, "*" arguments, and the exact error texts.
#include "util/format.h"

#include <gtest/gtest.h>

#include <climits>
#include <locale>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// got is computed while the list is being built, so a strprintf that throws there ends the whole
// test before a single pair is compared.
struct Case {
    std::string got;
    std::string want;
};

void ExpectCases(const std::vector<Case>& cases)
{
    // The index counts from 0 through the caller's list and is the way to find a failing row, as
    // the format itself is no longer known here.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].got, cases[i].want) << "case " << i;
}

// The value goes through C variadic arguments, so T must be the type that fmt reads, such as
// double for %f or long double for %Lf. Output beyond 255 characters would be cut.
template <typename T>
std::string CFormat(const char* fmt, T value)
{
    char buf[256];
    std::snprintf(buf, sizeof(buf), fmt, value);
    return buf;
}

// Expects strprintf(fmt, args...) to throw std::runtime_error with exactly `text`.
template <typename... Args>
void ExpectError(const std::string& text, const char* fmt, const Args&... args)
{
    try {
        strprintf(fmt, args...);
        // Reached only if strprintf returned. An exception of another type is not caught here and
        // fails the test through the framework.
        ADD_FAILURE() << "no error for \"" << fmt << "\"";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), text) << fmt;
    }
}

// Has an output operator but no conversion to a number, which ErrorTexts needs for its refused
// width argument.
struct Point {
    int x, y;
};
std::ostream& operator<<(std::ostream& out, const Point& p)
{
    // A width set on the stream would pad the first '(' alone. The text wanted for %8s has its
    // blanks in front of the whole, 3 blanks and 5 characters.
    return out << '(' << p.x << ',' << p.y << ')';
}

enum Colour { RED = 3 };
// 70 is the code of 'F', so printing the underlying byte as a character would give F instead of
// 70.
enum class Small : uint8_t { SEVENTY = 70 };

// A type whose output operator formats with strprintf itself.
struct Nested {
    int v;
};
std::ostream& operator<<(std::ostream& out, const Nested& n)
{
    // This call runs while an outer strprintf is halfway through its output, so the two must not
    // disturb each other's stream state.
    return out << strprintf("<%03d>", n.v);
}

// Digit grouping, as a user's locale may have.
struct Grouping : std::numpunct<char> {
    // With this facet 1234567 would print as 1.234.567 and 2.5 as 2,5.
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
    char do_decimal_point() const override { return ','; }
};

} // namespace

// printf itself is the reference wherever the engine and printf agree.
TEST(Format, AgreesWithPrintfOnNumbers)
{
    const char* intFormats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "% 5d", "% 05d", "%+05d",
                                "%x", "%X", "%#x", "%#X", "%o", "%#o", "%08x", "%#08x", "%-8x|"};
    // Zero matters because # gives it no prefix (%#x of 0 is 0), and INT_MIN because its magnitude
    // does not fit an int.
    const int ints[] = {0, 1, -1, 7, -7, 255, 65535, INT_MAX, INT_MIN};
    for (const char* fmt : intFormats)
        for (int v : ints)
            EXPECT_EQ(strprintf(fmt, v), CFormat(fmt, v)) << fmt << " " << v;

    const char* uintFormats[] = {"%u", "%x", "%o", "%#x", "%10u", "%-10x|"};
    const unsigned uints[] = {0u, 1u, 0xdeadbeefu, UINT_MAX};
    for (const char* fmt : uintFormats)
        for (unsigned v : uints)
            EXPECT_EQ(strprintf(fmt, v), CFormat(fmt, v)) << fmt << " " << v;

    const char* floatFormats[] = {"%f", "%.1f", "%.0f", "%10.3f", "%-10.3f|", "%+.2f", "% .2f", "%010.2f",
                                  "%e", "%.2e", "%E", "% e", "%+e", "%g", "%G", "%.3g", "%10g", "%#.3g",
                                  "%#.0f", "%F"};
    // 1e10 and 1.23456789e-5 lie outside the range in which %g writes plain decimals, 123456789.0
    // needs rounding to six digits there, and -2.75 rounds to -3 under %.0f.
    const double doubles[] = {0.0, 1.5, -2.75, 1e10, -1e10, 1.23456789e-5, 123456789.0, 0.1};
    for (const char* fmt : floatFormats)
        for (double v : doubles)
            EXPECT_EQ(strprintf(fmt, v), CFormat(fmt, v)) << fmt << " " << v;

    const char* strFormats[] = {"%s", "%10s", "%-10s|", "%.2s", "%5.2s", "%-5.2s|", "%.0s", "%.10s"};
    for (const char* fmt : strFormats) {
        EXPECT_EQ(strprintf(fmt, "abc"), CFormat(fmt, "abc")) << fmt;
        EXPECT_EQ(strprintf(fmt, std::string("abc")), CFormat(fmt, "abc")) << fmt;
    }
}

TEST(Format, PrintsByArgumentType)
{
    const char text[] = "abc";
    // Passed as an array of known size, so printing must stop after its three characters without
    // looking for a zero.
    const char unterminated[3] = {'x', 'y', 'z'};
    // The argument's type decides how it prints; the conversion adds base, case, flags and
    // padding. So %x of -1 gives four f's for a short and eight for an int, %c turns 66.9 into 66
    // and prints B, and a bool is a word under %s but a number under %d.
    ExpectCases({
        {strprintf("%%"), "%"},
        {strprintf("100%% of %d%%", 5), "100% of 5%"},
        {strprintf("plain"), "plain"},
        // Length modifiers and the conversion do not narrow or widen a value.
        {strprintf("%d", int64_t(1) << 40), "1099511627776"},
        {strprintf("%x", int64_t(1) << 40), "10000000000"},
        {strprintf("%hhd", 1000), "1000"},
        {strprintf("%u", -5), "-5"},
        {strprintf("%d", uint64_t(18446744073709551615ULL)), "18446744073709551615"},
        {strprintf("%x", int64_t(-1)), "ffffffffffffffff"},
        {strprintf("%x", -1), "ffffffff"},
        {strprintf("%x", short(-1)), "ffff"},
        {strprintf("%d", uint16_t(65535)), "65535"},
        {strprintf("%d", size_t(4000000000ULL)), "4000000000"},
        // Windows-style size prefixes.
        {strprintf("%Iu items", size_t(42)), "42 items"},
        {strprintf("%I64d", int64_t(-9000000000LL)), "-9000000000"},
        {strprintf("%I32u", 7u), "7"},
        {strprintf("%5Iu|", size_t(3)), "    3|"},
        // Booleans.
        {strprintf("%s", true), "true"},
        {strprintf("%s", false), "false"},
        {strprintf("%6s|", true), "  true|"},
        {strprintf("%d", true), "1"},
        {strprintf("%x", false), "0"},
        {strprintf("%p", true), "1"},
        {strprintf("%c", true), std::string(1, '\1')},
        // Characters.
        {strprintf("%d", 'A'), "65"},
        {strprintf("%x", 'A'), "41"},
        {strprintf("%s", 'A'), "A"},
        {strprintf("%c", 'A'), "A"},
        {strprintf("%3c|", 'A'), "  A|"},
        {strprintf("%p", 'A'), "A"},
        {strprintf("%d", (unsigned char)200), "200"},
        {strprintf("%d", (signed char)-56), "-56"},
        {strprintf("%c", 66), "B"},
        {strprintf("%c", 66.9), "B"},
        // Floating values follow the stream state, also under integer conversions.
        {strprintf("%.1f", 7), "7"},
        {strprintf("%.1f", 2.26), "2.3"},
        {strprintf("%d", 2.5), "2.5"},
        {strprintf("%s", 0.25f), "0.25"},
        {strprintf("%.2f", 1.005L), CFormat("%.2Lf", 1.005L)},
        // Texts, whatever the conversion.
        {strprintf("%d", "abc"), "abc"},
        {strprintf("%x", std::string("abc")), "abc"},
        {strprintf("%s", std::string_view("view")), "view"},
        {strprintf("%s", text), "abc"},
        {strprintf("%s", unterminated), "xyz"},
        {strprintf("%s|%s", std::string("a\0b", 3), "c"), std::string("a\0b|c", 5)},
        {strprintf("%5.2s|", static_cast<const char*>(text)), "   ab|"},
        // Signs, integer precision, widths.
        {strprintf("%+d", 5), "+5"},
        {strprintf("% d", 5), " 5"},
        {strprintf("% d", -5), "-5"},
        {strprintf("%02x", 255), "ff"},
        {strprintf("%08x", 10), "0000000a"},
        {strprintf("%#x", 255), "0xff"},
        {strprintf("%.3d", 5), "005"},
        {strprintf("%5.3d", 5), "    5"},  // with a width the precision does not pad digits
        {strprintf("%-+5d|", 5), "+5   |"},
        {strprintf("%0-5d|", 5), "5    |"},
        {strprintf("%-05d|", 5), "5    |"},
        {strprintf("% +d", 5), "+5"},
        {strprintf("%+ d", 5), "+5"},
        {strprintf("%+u", 5u), "5"},
        // The blank replaces the sign only, never a "+" inside the text.
        {strprintf("% s", "a+b"), "a+b"},
        {strprintf("% e", 1e10), " 1.000000e+10"},
        {strprintf("% e", -1e10), "-1.000000e+10"},
        // An unknown conversion character ends the conversion.
        {strprintf("%y-end", 12), "12-end"},
        {strprintf("%q", std::string("s")), "s"},
        // Other types print with their own output operator; enums as numbers.
        {strprintf("%s", Point{1, 2}), "(1,2)"},
        {strprintf("%8s|", Point{1, 2}), "   (1,2)|"},
        {strprintf("%d", RED), "3"},
        {strprintf("%s", Small::SEVENTY), "70"},
        // Many arguments.
        {strprintf("%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2), "123456789012"},
        {strprintf(std::string("%s=%d"), "n", 3), "n=3"},
    });
}

TEST(Format, PrecisionOnTexts)
{
    // A number is turned into text before the cut: 12345 under %4.2s is first cut to 12 and then
    // padded with two blanks.
    ExpectCases({
        {strprintf("%.2s", "abc"), "ab"},
        {strprintf("%.2s", std::string("abc")), "ab"},
        {strprintf("%.5s", std::string("abc")), "abc"},
        {strprintf("%.0s|", std::string("abc")), "|"},
        // The text is cut first and padded afterwards, for every kind of text.
        {strprintf("%5.2s|", std::string("abc")), "   ab|"},
        {strprintf("%5.2s|", "abc"), "   ab|"},
        {strprintf("%-5.2s|", std::string("abc")), "ab   |"},
        {strprintf("%.3s", true), "tru"},
        {strprintf("%.2s", 12345), "12"},
        {strprintf("%4.2s|", 12345), "  12|"},
        // At most precision characters are read from a C string.
        {strprintf("%.3s", "abcdef"), "abc"},
    });
    const char noTerminator[4] = {'w', 'x', 'y', 'z'};
    // The cast hides the array's size, so only the precision of 2 keeps the read within its four
    // characters.
    EXPECT_EQ(strprintf("%.2s", static_cast<const char*>(noTerminator)), "wx");
}

TEST(Format, StarWidthAndPrecision)
{
    // Each star takes the next argument before the value does: for %*.*f, 8 is the width, 2 the
    // precision and 3.14159 the value. A negative width means left alignment with its absolute
    // value. Fractions are dropped, so 3.9 gives 3; true gives 1, and 'A' - 62 is 65 - 62 = 3.
    ExpectCases({
        {strprintf("%*d|", -4, 7), "7   |"},
        {strprintf("%*d|", 4, 7), "   7|"},
        {strprintf("%0*d", 4, 7), "0007"},
        {strprintf("%.*f", 2, 3.14159), "3.14"},
        {strprintf("%*.*f|", 8, 2, 3.14159), "    3.14|"},
        {strprintf("%-*.*f|", 8, 2, 3.14159), "3.14    |"},
        {strprintf("%.*s", 2, "abcdef"), "ab"},
        {strprintf("%*s|", int64_t(0x100000003LL), "a"), "  a|"},  // low 32 bits of a 64-bit width
        {strprintf("%*d|", 3.9, 1), "  1|"},
        {strprintf("%*d|", true, 1), "1|"},
        {strprintf("%*d|", 'A' - 62, 1), "  1|"},
        {strprintf("%.*s|", -1, "abc"), "abc|"},  // a negative precision counts as none
        {strprintf("%*d %d", 3, 1, 2), "  1 2"},
    });
}

TEST(Format, ErrorTexts)
{
    // The messages speak of specifiers: not enough means that arguments are left over, too many
    // that a conversion found no argument.
    const std::string notEnough = "tinyformat: Not enough conversion specifiers in format string";
    const std::string tooMany = "tinyformat: Too many conversion specifiers in format string";
    const std::string endOfString = "tinyformat: Conversion spec incorrectly terminated by end of string";
    ExpectError(notEnough, "%d", 1, 2);
    ExpectError(notEnough, "none", 1);
    ExpectError(notEnough, "%%", 1);
    ExpectError(tooMany, "%d %d", 1);
    ExpectError(tooMany, "%d");
    ExpectError(tooMany, "%*d", 5);       // the width came, the value did not
    ExpectError(tooMany, "%*.*d", 5, 2);
    ExpectError(endOfString, "abc%", 1);
    // Flags, width, precision and length are all read, but the string ends before the conversion
    // letter.
    ExpectError(endOfString, "%-08.3l", 1);
    ExpectError(endOfString, "%I", 1);
    ExpectError("tinyformat: the %a and %A conversion specs are not supported", "%a", 1.0);
    ExpectError("tinyformat: the %a and %A conversion specs are not supported", "%A", 1.0);
    ExpectError("tinyformat: %n conversion spec not supported", "%n", 1);
    const std::string cannotConvert =
        "tinyformat: Cannot convert from argument type to integer for use as variable width or precision";
    // A text is not parsed as a number, even when it holds only digits.
    ExpectError(cannotConvert, "%*d", "5", 1);
    ExpectError(cannotConvert, "%.*d", std::string("5"), 1);
    ExpectError(cannotConvert, "%*d", Point{1, 2}, 1);
}

TEST(Format, NullCStringPrintsMarkerAndKeepsStreamUsable)
{
    const char* none = nullptr;
    EXPECT_EQ(strprintf("[%s] after %d", none, 1), "[(null)] after 1");
    // Inserting a null char pointer into a stream may set its error state, after which nothing
    // more is written; the word inserted below would then be missing.
    std::ostringstream out;
    FormatToStream(out, "%s", none);
    EXPECT_TRUE(out.good());
    out << "more";
    EXPECT_EQ(out.str(), "(null)more");
}

TEST(Format, FormatToStreamRestoresStreamState)
{
    std::ostringstream out;
    // Each setting here would change the output if it leaked in: hex and uppercase would turn 10
    // into A.
    out << std::hex << std::uppercase << std::setfill('*');
    // A pending width pads the next insertion and is then reset to 0, so FormatToStream has to put
    // it aside first and set it again at the end.
    out.width(7);
    out.precision(3);
    const auto flags = out.flags();

    FormatToStream(out, "[%-6d|%+.2f|%s]", 10, 1.0, true);
    EXPECT_EQ(out.str(), "[10    |+1.00|true]");
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.width(), 7);
    EXPECT_EQ(out.precision(), 3);
    EXPECT_EQ(out.fill(), '*');

    // After an error the text written so far stays and the state is back.
    std::ostringstream partial;
    partial.precision(9);
    // The third conversion has no argument, so the error comes when two values and the text up to
    // c= are already out.
    EXPECT_THROW(FormatToStream(partial, "a=%05d b=%d c=%d", 1, 2), std::runtime_error);
    EXPECT_EQ(partial.str(), "a=00001 b=2 c=");
    EXPECT_EQ(partial.precision(), 9);
    EXPECT_EQ(partial.width(), 0);
    EXPECT_EQ(partial.fill(), ' ');
}

TEST(Format, PointerConversionOfCString)
{
    const char* text = "abc";
    // The cast gives printf the void pointer that %p requires, so both sides print the same
    // address.
    EXPECT_EQ(strprintf("%p", text), CFormat("%p", static_cast<const void*>(text)));
    EXPECT_EQ(strprintf("%p", std::string("abc")), "abc");
}

TEST(Format, NestedFormattingInOutputOperator)
{
    EXPECT_EQ(strprintf("%s and %d", Nested{7}, 8), "<007> and 8");
}

TEST(Format, TextsIgnoreTheGlobalLocale)
{
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    std::string got;
    // A new thread, so that its formatting streams are made under the new locale.
    std::thread([&] { got = strprintf("%d %.1f %s", 1234567, 2.5, Nested{1234}); }).join();
    // Put back after the join and before the check, because the global locale is shared by the
    // whole process.
    std::locale::global(saved);
    EXPECT_EQ(got, "1234567 2.5 <1234>");
}
