// The JSON reader: what it accepts and the value it makes, what it refuses,
// numbers and strings, nesting depth, and repeated names as python3 sees
// them once written back.
#include "rpc/jsonreader.h"

#include "rpc/jsonwriter.h"

#include "common/python.h"
#include "common/rpc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace std::string_literals;

TEST(JSONReader, ReadsValues)
{
    Object pairs;
    pairs.emplace_back("id", 1);
    pairs.emplace_back("id", 2);
    Object nested;
    nested.emplace_back("a", Array{Value(true), Value(false), Value(), Value("x")});
    nested.emplace_back("", Object());

    struct Case {
        std::string text;
        Value value;
    };
    const Case cases[] = {
        {" 1 \r\n\t", Value(1)},
        {"-0", Value(0)},
        {"9223372036854775807", Value(std::numeric_limits<int64_t>::max())},
        {"-9223372036854775808", Value(std::numeric_limits<int64_t>::min())},
        {"1.5", Value(1.5)},
        {"0.1", Value(0.1)},
        {"1E2", Value(100.0)},
        {"2.2250738585072011e-308", Value(2.2250738585072011e-308)},
        {"1.7976931348623157e308", Value(1.7976931348623157e308)},
        {"123456789012345678901234567890", Value(123456789012345678901234567890.0)},
        {"\"\"", Value("")},
        {"\"\\u00e9\\n\\\"\\/\"", Value("\xc3\xa9\n\"/")},
        {"\"\\ud83d\\ude00\"", Value("\xf0\x9f\x98\x80")},
        {"\"a\\u0000b\"", Value("a\0b"s)},
        {"\"\xe9\xff\"", Value("\xe9\xff")},  // bytes that are not UTF-8 stay as they are
        {"{\"id\":1,\"id\":2}", Value(pairs)},
        {"{\"a\":[true,false,null,\"x\"],\"\":{}}", Value(nested)},
        {"[]", Value(Array())},
    };
    for (const Case& c : cases) {
        Value value;
        ASSERT_TRUE(ReadJSON(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text << " read as " << WriteJSON(value);
    }
}

TEST(JSONReader, IntegersBeyondTheSignedRange)
{
    Value value;
    ASSERT_TRUE(ReadJSON("9223372036854775808", value));
    EXPECT_TRUE(value.IsUnsigned());
    EXPECT_EQ(value.GetUInt64(), uint64_t{9223372036854775808u});
    ASSERT_TRUE(ReadJSON("18446744073709551615", value));
    EXPECT_EQ(value.GetUInt64(), std::numeric_limits<uint64_t>::max());

    // Beyond 64 bits: reals.
    ASSERT_TRUE(ReadJSON("18446744073709551616", value));
    EXPECT_EQ(value, Value(18446744073709551616.0));
    ASSERT_TRUE(ReadJSON("-9223372036854775809", value));
    EXPECT_EQ(value, Value(-9223372036854775809.0));

    // Too small for a double: zero of its sign.
    ASSERT_TRUE(ReadJSON("-1e-400", value));
    EXPECT_EQ(value.GetReal(), 0.0);
    EXPECT_TRUE(std::signbit(value.GetReal()));
}

TEST(JSONReader, Refuses)
{
    const std::string texts[] = {
        "", "   ", "{} x", "{}{}", "{}\0"s, "1 2", "\0"s,
        "[1,]", "{\"a\":1,}", "[1]//c", "/*c*/1", "{\"a\"}", "{1:2}", "tru", "nul", "01", "1.", ".5", "+1",
        "\"a\tb\"", "\"\\x\"", "\"\\ud800\"", "\"\\udc00\"", "\"open",
        "1e400", "-1e400", "[1e999]",
    };
    for (const std::string& text : texts) {
        Value value("unchanged");
        EXPECT_FALSE(ReadJSON(text, value)) << text;
        EXPECT_EQ(value, Value("unchanged")) << text;
    }
}

TEST(JSONReader, Depth)
{
    auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
    Value value;
    EXPECT_TRUE(ReadJSON(nested(MAX_JSON_DEPTH), value));
    EXPECT_FALSE(ReadJSON(nested(MAX_JSON_DEPTH + 1), value));
    EXPECT_TRUE(ReadJSON(std::string(256, '[') + "{\"a\":" + nested(255) + "}" + std::string(256, ']'), value));
    EXPECT_FALSE(ReadJSON(std::string(256, '[') + "{\"a\":" + nested(256) + "}" + std::string(256, ']'), value));
    // A whole request body of openings.
    EXPECT_FALSE(ReadJSON(std::string(32 * 1024 * 1024, '['), value));
}

// A byte that is not UTF-8 is read as it is and written as the \u00XX of its value.
TEST(JSONReader, ByteBackAsEscape)
{
    Value value;
    ASSERT_TRUE(ReadJSON("[\"\xe9\"]", value));
    EXPECT_EQ(value.GetArray()[0].GetStr(), "\xe9");
    EXPECT_EQ(WriteJSON(value), "[\"\\u00E9\"]");
}

// Repeated names survive reading and writing; python3's reader, told to keep
// pairs, sees both.
TEST(JSONReader, RepeatedNamesAsPythonSeesThem)
{
    Value value;
    ASSERT_TRUE(ReadJSON("{\"id\":1,\"id\":2,\"x\":{\"k\":[],\"k\":null}}", value));
    EXPECT_EQ(FindValue(value.GetObj(), "id"), Value(1));
    const std::string out = RunPython("import json, sys\n"
                                      "print(json.dumps(json.loads(sys.stdin.read(), object_pairs_hook=list)))\n",
                                      WriteJSON(value));
    EXPECT_EQ(out, "[[\"id\", 1], [\"id\", 2], [\"x\", [[\"k\", []], [\"k\", null]]]]\n");
}
