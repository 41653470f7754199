// The conversions command handlers share: amounts between base units and JSON
// numbers of coins, hex parameters to bytes, and the parameter type checks.
#ifndef ZELVO_RPC_CONVERSIONS_H
#define ZELVO_RPC_CONVERSIONS_H

#include "rpc/jsonvalue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The amount in coins as a real: nAmount / 1,000,000 (123,456 units are
// written 0.12345600).
Value ValueFromAmount(int64_t nAmount);

// The amount in base units of a JSON number of coins (a real or an int),
// rounded to the nearest unit, halves up. Throws the type error (reported as
// -1) for any other JSON type, and JSONRPCError RPC_TYPE_ERROR "Invalid
// amount" for 0 or less and for anything above the money range after rounding
// (checked on the real before it is converted, so no product can overflow).
// A positive amount that rounds to 0 is accepted as 0.
int64_t AmountFromValue(const Value& value);

// The bytes of a JSON string of hex digits (either case). Throws JSONRPCError
// RPC_INVALID_PARAMETER "<strName> must be hexadecimal string (not '<text>')"
// when the text is empty, of odd length or not all hex digits; a value that is
// not a string counts as the empty text.
std::vector<unsigned char> ParseHexValue(const Value& value, const std::string& strName);

// Checks params[i] against typesExpected[i] for as many as both lists hold.
// Throws JSONRPCError RPC_TYPE_ERROR "Expected type <expected>, got <actual>"
// for the first that differs, unless fAllowNull and it is null.
void RPCTypeCheck(const Array& params, const std::vector<ValueType>& typesExpected, bool fAllowNull = false);

// Checks the first member of each expected name, in name order. Throws
// JSONRPCError RPC_TYPE_ERROR "Missing <name>" for one that is absent or null
// (unless fAllowNull), "Expected type <expected> for <name>, got <actual>" for
// one of another type (a null passes when fAllowNull). Other members are not
// looked at.
void RPCTypeCheck(const Object& obj, const std::map<std::string, ValueType>& typesExpected, bool fAllowNull = false);

#endif // ZELVO_RPC_CONVERSIONS_H
