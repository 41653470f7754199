// Amount, hex and type conversions of the command handlers.
#include "rpc/conversions.h"

#include "chain/transaction.h"
#include "rpc/protocol.h"
#include "util/format.h"
#include "util/strencodings.h"

// Translates between JSON values and the types handlers compute with, refusing what does not fit.
// Amounts go out by a real division and come back by scaling, rounding and a range check. Hex text
// is tested before it is decoded. The two type checks compare expected types with those received
// and convert nothing.
Value ValueFromAmount(int64_t nAmount) { return static_cast<double>(nAmount) / COIN; }

int64_t AmountFromValue(const Value& value)
{
    const double dAmount = value.GetReal();
    if (dAmount <= 0.0)
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid amount");
    // Compared as a real first: 1e300 coins would not fit in 64 bits.
    const double dUnits = dAmount * COIN + 0.5;
    // Written as a negation so that NaN, which passes the test for 0 or less, is refused here too.
    if (!(dUnits < static_cast<double>(MAX_MONEY + 1)))
        throw JSONRPCError(RPC_TYPE_ERROR, "Invalid amount");
    // The cast drops the fraction, so the added 0.5 does the rounding: 0.0000016 coins give 1.6 +
    // 0.5 = 2.1, so 2 units; 0.0000014 give 1.9, so 1.
    return static_cast<int64_t>(dUnits);
}

std::vector<unsigned char> ParseHexValue(const Value& value, const std::string& strName)
{
    const std::string strHex = value.Type() == ValueType::Str ? value.GetStr() : std::string();
    if (!IsHex(strHex))
        throw JSONRPCError(RPC_INVALID_PARAMETER, strName + " must be hexadecimal string (not '" + strHex + "')");
    return ParseHex(strHex);
}

void RPCTypeCheck(const Array& params, const std::vector<ValueType>& typesExpected, bool fAllowNull)
{
    // Missing trailing parameters and surplus ones pass, so a handler must test the count itself.
    for (size_t i = 0; i < typesExpected.size() && i < params.size(); i++) {
        const ValueType type = params[i].Type();
        if (type != typesExpected[i] && !(fAllowNull && type == ValueType::Null))
            throw JSONRPCError(RPC_TYPE_ERROR,
                               strprintf("Expected type %s, got %s", TypeName(typesExpected[i]), TypeName(type)));
    }
}

void RPCTypeCheck(const Object& obj, const std::map<std::string, ValueType>& typesExpected, bool fAllowNull)
{
    for (const auto& [strName, typeExpected] : typesExpected) {
        const Value& value = FindValue(obj, strName);
        if (!fAllowNull && value.IsNull())
            throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Missing %s", strName));
        // The match is exact: where a real is expected, the int 5 is refused although GetReal
        // would convert it.
        if (value.Type() != typeExpected && !(fAllowNull && value.IsNull()))
            throw JSONRPCError(RPC_TYPE_ERROR, strprintf("Expected type %s for %s, got %s", TypeName(typeExpected),
                                                         strName, TypeName(value.Type())));
    }
}
