// The JSON writer: string escapes and UTF-8 (checked by python3's strict
// decoder), reals with 8 decimals, integers, the compact and indented forms,
// and the same bytes whatever the locale.
#include "rpc/jsonwriter.h"

#include "rpc/jsonreader.h"

#include "common/locale.h"
#include "common/python.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using namespace std::string_literals;

TEST(JSONWriter, Strings)
{
    struct Case {
        std::string str;
        const char* json;
    };
    // Valid sequences pass through as raw bytes, while a sequence that fails is escaped byte by
    // byte: C2 80 stays as it is, C0 80 becomes two escapes. DEL is escaped like the control
    // characters, and the hex digits are capitals. The s suffix on the row that starts with a zero
    // byte keeps its length; as a plain C string it would be empty.
    const Case cases[] = {
        {"plain /text~", "\"plain /text~\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"\0\x01\x1f\x7f"s, "\"\\u0000\\u0001\\u001F\\u007F\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\x80\""},
        {"\xe9", "\"\\u00E9\""},
        {"\xc0\x80", "\"\\u00C0\\u0080\""},            // overlong
        {"\xed\xa0\x80", "\"\\u00ED\\u00A0\\u0080\""},  // a surrogate
        {"\xf4\x90\x80\x80", "\"\\u00F4\\u0090\\u0080\\u0080\""},  // above U+10FFFF
        {"\xe2\x82", "\"\\u00E2\\u0082\""},            // cut short
        {"a\xc3", "\"a\\u00C3\""},
    };
    for (const Case& c : cases) EXPECT_EQ(WriteJSON(c.str), c.json) << WriteJSON(c.str);
}

// python3 decodes our text as strict UTF-8 and reads each string's code
// points: valid sequences are their characters, any other byte its own value.
TEST(JSONWriter, StringsAsPythonReadsThem)
{
    const Array strings{Value("\xe9"), Value("\xc3\xa9"), Value("\x7f\x01"), Value("\xf0\x9f\x98\x80"),
                        Value("\xed\xa0\x80"), Value("\xc0\x80"), Value("\"\\\n")};
    // The script prints one line for each string, its code points in hex. A stray byte left raw in
    // the text would make the strict decoding raise, and the lines would be missing.
    const std::string out = RunPython("import json, sys\n"
                                      "text = sys.stdin.buffer.read().decode('utf-8', 'strict')\n"
                                      "for s in json.loads(text):\n"
                                      "    print(' '.join('%x' % ord(c) for c in s))\n",
                                      WriteJSON(strings));
    // The first two lines are equal though the inputs differ: the lone byte E9 and the valid pair
    // C3 A9 both become the character U+00E9, so the escape cannot be undone. ED A0 80 comes back
    // as three characters, not as one surrogate.
    EXPECT_EQ(out, "e9\n"
                   "e9\n"
                   "7f 1\n"
                   "1f600\n"
                   "ed a0 80\n"
                   "c0 80\n"
                   "22 5c a\n");
}

TEST(JSONWriter, Numbers)
{
    struct Case {
        Value value;
        const char* json;
    };
    // Reals are rounded at the eighth decimal (.123456789 gives .12345679), keep the sign of a
    // negative zero and are written without an exponent, however large. Infinities and NaN have no
    // JSON form and become null.
    const Case cases[] = {
        {Value(1.0), "1.00000000"},
        {Value(1.5), "1.50000000"},
        {Value(0.01), "0.01000000"},
        {Value(-0.05), "-0.05000000"},
        {Value(-0.0), "-0.00000000"},
        {Value(123456789.123456789), "123456789.12345679"},
        {Value(1e21), "1000000000000000000000.00000000"},
        {Value(std::numeric_limits<double>::infinity()), "null"},
        {Value(-std::numeric_limits<double>::infinity()), "null"},
        {Value(std::numeric_limits<double>::quiet_NaN()), "null"},
        {Value(0), "0"},
        {Value(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {Value(std::numeric_limits<uint64_t>::max()), "18446744073709551615"},
        {Value(uint32_t{4294967295}), "4294967295"},
    };
    for (const Case& c : cases) EXPECT_EQ(WriteJSON(c.value), c.json);
    // The largest double, all 309 digits of it.
    const std::string strMax = WriteJSON(std::numeric_limits<double>::max());
    // 309 digits before the point, then the point and 8 decimals: 318 characters.
    EXPECT_EQ(strMax.size(), 309u + 9u);
    EXPECT_EQ(strMax.substr(0, 10), "1797693134");
}

namespace {

// Holds a repeated name, both kinds of empty container, and a text that joins a stray byte E9 to
// the valid pair C3 A9, so one value takes the writer through its special cases.
Value Sample()
{
    Object inner;
    inner.emplace_back("k", "v");
    inner.emplace_back("k", Array());
    Object obj;
    obj.emplace_back("a", Array{Value(1), Value(true), Value(), Value(-2.5)});
    obj.emplace_back("b", inner);
    obj.emplace_back("c", Object());
    obj.emplace_back("d", "\xe9\xc3\xa9");
    return obj;
}

} // namespace

TEST(JSONWriter, CompactAndIndented)
{
    EXPECT_EQ(WriteJSON(Sample()),
              "{\"a\":[1,true,null,-2.50000000],\"b\":{\"k\":\"v\",\"k\":[]},\"c\":{},\"d\":\"\\u00E9\xc3\xa9\"}");
    // Four spaces for each level and a space on both sides of the colon. Empty containers stay on
    // one line, and no line break follows the last brace.
    EXPECT_EQ(WriteJSONIndented(Sample()), "{\n"
                                           "    \"a\" : [\n"
                                           "        1,\n"
                                           "        true,\n"
                                           "        null,\n"
                                           "        -2.50000000\n"
                                           "    ],\n"
                                           "    \"b\" : {\n"
                                           "        \"k\" : \"v\",\n"
                                           "        \"k\" : []\n"
                                           "    },\n"
                                           "    \"c\" : {},\n"
                                           "    \"d\" : \"\\u00E9\xc3\xa9\"\n"
                                           "}");
    EXPECT_EQ(WriteJSONIndented(Value("x")), "\"x\"");

    // Both forms read back to the same value (the reals are exact here).
    Value compact, indented;
    // The two readings are compared with each other and not with Sample(): the lone byte E9 is
    // written as the escape for U+00E9, whose UTF-8 form is C3 A9, so that text does not come back
    // byte for byte.
    ASSERT_TRUE(ReadJSON(WriteJSON(Sample()), compact));
    ASSERT_TRUE(ReadJSON(WriteJSONIndented(Sample()), indented));
    EXPECT_EQ(compact, indented);
}

// The C library's printable test and a decimal comma play no part.
TEST(JSONWriter, SameBytesInEveryLocale)
{
    // Made before the loop sets a locale, so each pass is measured against the same bytes.
    const std::string strExpected = WriteJSON(Sample()) + WriteJSONIndented(Sample());
    ASSERT_TRUE(MakeGermanLocale());
    for (const char* name : {"C", "C.UTF-8", "de_DE.UTF-8"}) {
        ScopedLocale locale(name);
        EXPECT_EQ(WriteJSON(Sample()) + WriteJSONIndented(Sample()), strExpected) << name;
        Value value;
        // The reader is tried too: a C library conversion under a decimal comma would stop at the
        // point and give 2.
        ASSERT_TRUE(ReadJSON("[2.5]", value)) << name;
        EXPECT_EQ(value.GetArray()[0].GetReal(), 2.5) << name;
    }
}
