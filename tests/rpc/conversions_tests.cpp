// Amounts to and from JSON, hex parameters and the two parameter type checks,
// with the codes and messages callers see.
#include "rpc/conversions.h"

#include "chain/transaction.h"
#include "rpc/jsonwriter.h"
#include "rpc/protocol.h"

#include "common/rpc.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Runs the RPC conversion helpers over tables of inputs and compares what a caller would receive:
// the converted value, or the exact error code and message. Rows that may fail go through ErrorOf,
// which turns a thrown failure into a comparable RPCError; a call that succeeds compares as code 0
// with an empty message. Amounts are integers of a millionth of a coin, and go both from JSON and
// back to it. The two RPCTypeCheck overloads are tried separately, one matching parameters by
// position and the other matching object members by name.
TEST(RPCConversions, AmountFromValue)
{
    struct Case {
        Value value;
        int64_t nAmount;  // when accepted
        int nCode;        // 0: accepted
        const char* message;
    };
    const Case cases[] = {
        {Value(5), 5'000'000, 0, ""},
        {Value(0.000001), 1, 0, ""},
        {Value(123.456789), 123'456'789, 0, ""},
        {Value(0.0000005), 1, 0, ""},              // halves go up
        {Value(0.0000004), 0, 0, ""},              // rounds to 0, which lies in the money range
        {Value(210'000'000), MAX_MONEY, 0, ""},    // the top of the money range
        {Value(210'000'000.0), MAX_MONEY, 0, ""},
        {Value(210'000'001), 0, RPC_TYPE_ERROR, "Invalid amount"},
        {Value(0), 0, RPC_TYPE_ERROR, "Invalid amount"},
        {Value(-0.5), 0, RPC_TYPE_ERROR, "Invalid amount"},
        {Value(1e300), 0, RPC_TYPE_ERROR, "Invalid amount"},  // far beyond 64 bits
        {Value(1e13), 0, RPC_TYPE_ERROR, "Invalid amount"},   // 1e19 units: just beyond 64 bits
        {Value("1.5"), 0, RPC_MISC_ERROR, "value is type str, expected real"},
        {Value(true), 0, RPC_MISC_ERROR, "value is type bool, expected real"},
    };
    for (const Case& c : cases) {
        // Starts at -1, which no accepted row expects, so a call that assigned nothing cannot pass
        // for an amount of 0.
        int64_t nAmount = -1;
        const RPCError failure = ErrorOf([&] { nAmount = AmountFromValue(c.value); });
        EXPECT_EQ(failure.nCode, c.nCode) << WriteJSON(c.value);
        EXPECT_EQ(failure.strMessage, c.message) << WriteJSON(c.value);
        // A refused row throws before the assignment, so nAmount is still -1 there and has nothing
        // to compare with.
        if (c.nCode == 0) {
            EXPECT_EQ(nAmount, c.nAmount) << WriteJSON(c.value);
        }
    }
}

TEST(RPCConversions, ValueFromAmount)
{
    // The written text is compared because the number of digits matters: an amount has six
    // decimals but is written with eight. Here -50'000 / 1'000'000 gives -0.05, padded to
    // -0.05000000.
    EXPECT_EQ(WriteJSON(ValueFromAmount(-50'000)), "-0.05000000");
    EXPECT_EQ(WriteJSON(ValueFromAmount(123'456)), "0.12345600");
    EXPECT_EQ(WriteJSON(ValueFromAmount(COIN)), "1.00000000");
    EXPECT_EQ(WriteJSON(ValueFromAmount(MAX_MONEY)), "210000000.00000000");
    // Every amount of six decimals comes back unchanged.
    for (int64_t n : {int64_t{1}, int64_t{999'999}, int64_t{123'456'789}, MAX_MONEY - 1, MAX_MONEY})
        EXPECT_EQ(AmountFromValue(ValueFromAmount(n)), n);
}

TEST(RPCConversions, ParseHexValue)
{
    // Digits of either case are accepted, and each pair makes one byte.
    EXPECT_EQ(ParseHexValue(Value("ABcd"), "x"), (std::vector<unsigned char>{0xab, 0xcd}));
    struct Case {
        Value value;
        const char* message;
    };
    // The message quotes the refused string as it came, leading space included. A value that is no
    // string, such as 12, is quoted as an empty one. "abc" has only hex digits but an odd number
    // of them.
    const Case cases[] = {
        {Value(12), "x must be hexadecimal string (not '')"},
        {Value(""), "x must be hexadecimal string (not '')"},
        {Value("abc"), "x must be hexadecimal string (not 'abc')"},
        {Value("ab g"), "x must be hexadecimal string (not 'ab g')"},
        {Value(" abcd"), "x must be hexadecimal string (not ' abcd')"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf([&] { ParseHexValue(c.value, "x"); }), (RPCError{RPC_INVALID_PARAMETER, c.message}));
}

TEST(RPCConversions, TypeCheckPositional)
{
    using T = ValueType;
    struct Case {
        Array params;
        std::vector<ValueType> types;
        bool fAllowNull;
        const char* message;  // "": passes
    };
    // The check stops at the first mismatch in position order. A list shorter than the types
    // passes, as the first row shows with one value for two types.
    const Case cases[] = {
        {{Value("x")}, {T::Str, T::Obj}, false, ""},
        {{Value(1), Value(Object())}, {T::Str, T::Obj}, false, "Expected type str, got int"},
        {{Value("x"), Value(Array())}, {T::Str, T::Obj}, false, "Expected type obj, got array"},
        {{Value("x"), Value()}, {T::Str, T::Obj}, true, ""},
        {{Value("x"), Value()}, {T::Str, T::Obj}, false, "Expected type obj, got null"},
        {{Value("x"), Value(1), Value(true)}, {T::Str, T::Int}, false, ""},  // beyond the list: not tested
        {{Value(1.5)}, {T::Int}, false, "Expected type int, got real"},
    };
    for (const Case& c : cases) {
        const RPCError failure = ErrorOf([&] { RPCTypeCheck(c.params, c.types, c.fAllowNull); });
        EXPECT_EQ(failure.strMessage, c.message) << WriteJSON(c.params);
        // An empty message marks a row that passes, and such a row has no error code to compare.
        if (*c.message) {
            EXPECT_EQ(failure.nCode, RPC_TYPE_ERROR);
        }
    }
}

TEST(RPCConversions, TypeCheckMembers)
{
    using T = ValueType;
    // The map is ordered by name, so txid is checked before vout whatever order the object has
    // them in. That decides which error a caller sees when both are wrong.
    const std::map<std::string, ValueType> types{{"txid", T::Str}, {"vout", T::Int}};
    struct Case {
        Object obj;
        bool fAllowNull;
        const char* message;
    };
    // Without fAllowNull an absent member and a null one give the same "Missing" message; with it
    // an absent member passes, but one of the wrong type is still refused. Members not named in
    // the types, such as "other", are ignored.
    const Case cases[] = {
        {Object{{"vout", 1}, {"txid", "ab"}, {"other", true}}, false, ""},
        {Object{{"txid", "ab"}}, false, "Missing vout"},
        {Object{{"txid", "ab"}, {"vout", Value()}}, false, "Missing vout"},
        {Object{{"txid", "ab"}}, true, ""},
        {Object{{"txid", 5}, {"vout", "x"}}, false, "Expected type str for txid, got int"},  // name order
        {Object{{"txid", "ab"}, {"vout", "x"}}, true, "Expected type int for vout, got str"},
        {Object{{"txid", "ab"}, {"vout", 1}, {"vout", "x"}}, false, ""},  // the first of a name
    };
    for (const Case& c : cases) {
        const RPCError failure = ErrorOf([&] { RPCTypeCheck(c.obj, types, c.fAllowNull); });
        EXPECT_EQ(failure.strMessage, c.message) << WriteJSON(c.obj);
        if (*c.message) {
            EXPECT_EQ(failure.nCode, RPC_TYPE_ERROR);
        }
    }
}
