// The JSON value model: types and their names, the typed accessors' errors
// and ranges, member lookup, comparison and wiping.
#include "rpc/jsonvalue.h"

#include "rpc/jsonwriter.h"

#include "common/rpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

TEST(JSONValue, TypesAndNames)
{
    struct Case {
        Value value;
        const char* type;
        bool fUnsigned;
    };
    // A string literal turns into bool by a standard conversion, which C++ ranks above building a
    // std::string, so the literal row shows that text does not end up as a bool. 4,000,000,000 is
    // past the signed 32-bit range and still not unsigned, as it fits in 64 signed bits.
    const Case cases[] = {
        {Value(), "null", false},
        {Value(true), "bool", false},
        {Value("text"), "str", false},
        {Value(std::string("text")), "str", false},
        {Value(1.5), "real", false},
        {Value(Object()), "obj", false},
        {Value(Array()), "array", false},
        {Value(-7), "int", false},
        {Value(int64_t{-7}), "int", false},
        {Value(uint32_t{4'000'000'000}), "int", false},
        {Value(std::numeric_limits<uint64_t>::max()), "int", true},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(TypeName(c.value.Type()), c.type);
        EXPECT_EQ(c.value.IsUnsigned(), c.fUnsigned) << c.type;
    }
    EXPECT_TRUE(Value().IsNull());
}

TEST(JSONValue, AccessorTypeErrors)
{
    struct Case {
        Value value;
        std::function<void(const Value&)> access;
        const char* message;
    };
    // Each message names the type held first and the type asked for second. A real is refused as
    // an int even when it is whole, as 1.0 is, and GetInt64 calls its type "int" just as GetInt
    // does.
    const Case cases[] = {
        {Value("1.5"), [](const Value& v) { v.GetReal(); }, "value is type str, expected real"},
        {Value(1), [](const Value& v) { v.GetStr(); }, "value is type int, expected str"},
        {Value(), [](const Value& v) { v.GetObj(); }, "value is type null, expected obj"},
        {Value(Object()), [](const Value& v) { v.GetArray(); }, "value is type obj, expected array"},
        {Value(true), [](const Value& v) { v.GetInt(); }, "value is type bool, expected int"},
        {Value(1), [](const Value& v) { v.GetBool(); }, "value is type int, expected bool"},
        {Value(1.0), [](const Value& v) { v.GetInt(); }, "value is type real, expected int"},
        {Value(Array()), [](const Value& v) { v.GetInt64(); }, "value is type array, expected int"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { c.access(c.value); }).strMessage, c.message);
}

// An integer that does not fit is refused: cut to 32 bits, 4294967296 would
// read as 0.
TEST(JSONValue, IntegerRanges)
{
    EXPECT_EQ(Value(2147483647).GetInt(), 2147483647);
    // The lowest int is written as a difference because 2147483648 does not fit an int: the
    // literal would have a wider type.
    EXPECT_EQ(Value(-2147483647 - 1).GetInt(), -2147483647 - 1);
    for (const Value& value : {Value(int64_t{2147483648}), Value(int64_t{-2147483649}), Value(int64_t{4294967296})})
        EXPECT_EQ(ErrorOf([&] { value.GetInt(); }).strMessage, "value is out of range for int") << value.GetInt64();

    const uint64_t nMax = std::numeric_limits<uint64_t>::max();
    // Both hold the same 64 bits, all ones, so a plain cast would turn each into the other; each
    // one's accessor has to refuse the other's value.
    const Value max(nMax), minusOne(-1);
    EXPECT_EQ(ErrorOf([&] { max.GetInt64(); }).strMessage, "value is out of range for int64");
    EXPECT_EQ(ErrorOf([&] { max.GetInt(); }).strMessage, "value is out of range for int");
    EXPECT_EQ(max.GetUInt64(), nMax);
    // The value decides, not the signedness it was stored with.
    EXPECT_EQ(Value(uint64_t{5}).GetInt64(), 5);
    EXPECT_EQ(ErrorOf([&] { minusOne.GetUInt64(); }).strMessage, "value is out of range for uint64");

    // The real accessor takes ints.
    EXPECT_EQ(Value(5).GetReal(), 5.0);
    // A double cannot hold 2^64 - 1: the stored integer and the literal both round to 2^64, so
    // they compare equal.
    EXPECT_EQ(Value(nMax).GetReal(), 18446744073709551615.0);
}

TEST(JSONValue, FirstMemberOfAName)
{
    Object obj;
    obj.emplace_back("id", 1);
    obj.emplace_back("method", "x");
    obj.emplace_back("id", 2);
    EXPECT_EQ(FindValue(obj, "id"), Value(1));
    // An absent name gives a null value and no error, so a caller cannot tell it from a member set
    // to null.
    EXPECT_TRUE(FindValue(obj, "params").IsNull());
    EXPECT_TRUE(FindValue(obj, "ID").IsNull());
}

TEST(JSONValue, Equality)
{
    EXPECT_EQ(Value(5), Value(uint64_t{5}));
    // The 64 bits are the same on both sides, so the comparison has to take the sign into account.
    EXPECT_NE(Value(-1), Value(std::numeric_limits<uint64_t>::max()));
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(), Value(false));

    Object ab, ba, aa;
    ab.emplace_back("a", 1);
    ab.emplace_back("b", 2);
    ba.emplace_back("b", 2);
    ba.emplace_back("a", 1);
    aa.emplace_back("a", 1);
    aa.emplace_back("a", 2);
    EXPECT_EQ(Value(ab), Value(ab));
    EXPECT_NE(Value(ab), Value(ba));  // order counts
    EXPECT_NE(Value(ab), Value(aa));  // names count

    Array nested{Value(Array{Value(ab), Value("x")}), Value()};
    Array copy = nested;
    EXPECT_EQ(Value(nested), Value(copy));
    // Changes the "x" in the copy's inner array. Were the storage shared, nested would change with
    // it and the two would stay equal.
    copy[0].GetArray()[1].GetStr() = "y";
    EXPECT_NE(Value(nested), Value(copy));  // copies are deep
}

// A wiped string keeps its buffer, now all zero and empty; a wiped value
// keeps its shape, every text in it (names too) wiped.
TEST(JSONValue, Wiping)
{
    // 15 and 16 lie on either side of the length up to which libstdc++ keeps the text inside the
    // string object, so both kinds of buffer are covered.
    for (const size_t nLength : {size_t{3}, size_t{15}, size_t{16}, size_t{100}}) {
        std::string str(nLength, 'p');
        const char* p = str.data();
        const size_t nCapacity = str.capacity();
        WipeString(str);
        EXPECT_TRUE(str.empty());
        EXPECT_EQ(str.data(), p);
        EXPECT_EQ(std::count(p, p + nCapacity, '\0'), static_cast<std::ptrdiff_t>(nCapacity)) << nLength;
    }

    Object obj;
    obj.emplace_back("passphrase", std::string(40, 's'));
    obj.emplace_back("n", 5);
    Value value = Array{Value(obj), Value("short"), Value(true)};
    // The pointers come from value, not from obj, whose texts were copied into it. They are taken
    // before the wipe and read after it, which works because the wipe keeps the buffers.
    const char* pLong = value.GetArray()[0].GetObj()[0].value.GetStr().data();
    const char* pName = value.GetArray()[0].GetObj()[0].name.data();
    WipeValue(value);
    EXPECT_EQ(WriteJSON(value), R"([{"":"","":5},"",true])");
    EXPECT_EQ(std::count(pLong, pLong + 40, '\0'), 40);
    EXPECT_EQ(std::count(pName, pName + 10, '\0'), 10);
}
