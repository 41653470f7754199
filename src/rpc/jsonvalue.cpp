// The JSON value model: types, accessors and comparison.
#include "rpc/jsonvalue.h"

#include <openssl/crypto.h>

#include <limits>
#include <stdexcept>

// Gives checked access to the variant inside a Value, and compares, searches and wipes values.
// Each accessor asks the variant for the wanted alternative and, failing that, goes to ThrowType,
// which words the error with TypeName. Integers have two storage forms, signed and unsigned, so
// the numeric accessors and the comparison handle both. Wiping walks nested containers through the
// non-const accessors and clears their strings in place.
const char* TypeName(ValueType type)
{
    switch (type) {
    case ValueType::Obj: return "obj";
    case ValueType::Array: return "array";
    case ValueType::Str: return "str";
    case ValueType::Bool: return "bool";
    case ValueType::Int: return "int";
    case ValueType::Real: return "real";
    case ValueType::Null: return "null";
    }
    return "null";
}

// Never returns, which is why the accessors can end with this call and no return statement.
void Value::ThrowType(ValueType wanted) const
{
    throw std::runtime_error(std::string("value is type ") + TypeName(Type()) + ", expected " + TypeName(wanted));
}

const std::string& Value::GetStr() const
{
    if (const std::string* p = std::get_if<std::string>(&v))
        return *p;
    ThrowType(ValueType::Str);
}

// Gives the stored string itself, not a copy, which WipeValue relies on to clear the real buffer.
std::string& Value::GetStr()
{
    if (std::string* p = std::get_if<std::string>(&v))
        return *p;
    ThrowType(ValueType::Str);
}

const Object& Value::GetObj() const
{
    if (const Object* p = std::get_if<Object>(&v))
        return *p;
    ThrowType(ValueType::Obj);
}

Object& Value::GetObj()
{
    if (Object* p = std::get_if<Object>(&v))
        return *p;
    ThrowType(ValueType::Obj);
}

const Array& Value::GetArray() const
{
    if (const Array* p = std::get_if<Array>(&v))
        return *p;
    ThrowType(ValueType::Array);
}

Array& Value::GetArray()
{
    if (Array* p = std::get_if<Array>(&v))
        return *p;
    ThrowType(ValueType::Array);
}

bool Value::GetBool() const
{
    if (const bool* p = std::get_if<bool>(&v))
        return *p;
    ThrowType(ValueType::Bool);
}

// A value that is no int is not unsigned either, so it reaches GetInt64 in the range test and gets
// the type error there.
int Value::GetInt() const
{
    // Whatever does not fit is refused: cutting it to 32 bits would turn
    // 4294967296 into 0.
    const bool fFits = IsUnsigned() ? GetUInt64() <= static_cast<uint64_t>(std::numeric_limits<int>::max())
                                    : GetInt64() >= std::numeric_limits<int>::min() &&
                                          GetInt64() <= std::numeric_limits<int>::max();
    if (!fFits)
        throw std::runtime_error("value is out of range for int");
    return static_cast<int>(GetInt64());
}

int64_t Value::GetInt64() const
{
    if (const int64_t* p = std::get_if<int64_t>(&v))
        return *p;
    if (const uint64_t* p = std::get_if<uint64_t>(&v)) {
        // 9223372036854775807 still fits; 9223372036854775808 is refused, since the cast would
        // make it negative.
        if (*p > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            throw std::runtime_error("value is out of range for int64");
        return static_cast<int64_t>(*p);
    }
    ThrowType(ValueType::Int);
}

uint64_t Value::GetUInt64() const
{
    if (const uint64_t* p = std::get_if<uint64_t>(&v))
        return *p;
    if (const int64_t* p = std::get_if<int64_t>(&v)) {
        // Without this test -1 would come back as 18446744073709551615.
        if (*p < 0)
            throw std::runtime_error("value is out of range for uint64");
        return static_cast<uint64_t>(*p);
    }
    ThrowType(ValueType::Int);
}

double Value::GetReal() const
{
    if (const double* p = std::get_if<double>(&v))
        return *p;
    // Ints beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    if (const int64_t* p = std::get_if<int64_t>(&v))
        return static_cast<double>(*p);
    if (const uint64_t* p = std::get_if<uint64_t>(&v))
        return static_cast<double>(*p);
    ThrowType(ValueType::Real);
}

bool Value::operator==(const Value& other) const
{
    // The int 1 and the real 1.0 therefore differ, although GetReal gives the same number for
    // both.
    if (Type() != other.Type())
        return false;
    // The variant's own comparison also compares which alternative is held, so a signed 5 and an
    // unsigned 5 would count as different.
    if (Type() == ValueType::Int) {
        // Equal as numbers: a negative one is never unsigned.
        const bool fNegative = !IsUnsigned() && std::get<int64_t>(v) < 0;
        const bool fOtherNegative = !other.IsUnsigned() && std::get<int64_t>(other.v) < 0;
        // Keeps -1 from equalling 18446744073709551615, and keeps negatives away from GetUInt64
        // below, which would throw.
        if (fNegative || fOtherNegative)
            return fNegative && fOtherNegative && std::get<int64_t>(v) == std::get<int64_t>(other.v);
        return GetUInt64() == other.GetUInt64();
    }
    return v == other.v;
}

const Value& FindValue(const Object& obj, const std::string& name)
{
    // Static, so that the reference returned for a missing name stays valid after the call. A
    // found value is a reference into obj and lasts only as long as that member does.
    static const Value null;
    for (const Pair& pair : obj)
        if (pair.name == name)
            return pair.value;
    return null;
}

void WipeString(std::string& str)
{
    // Resizing within the capacity never moves the buffer.
    str.resize(str.capacity());
    // A plain memset just before the memory is released may be optimized away; OPENSSL_cleanse is
    // not. Growing to the capacity first also covers old bytes past the end, such as those left
    // when a text was shortened.
    OPENSSL_cleanse(str.data(), str.size());
    str.clear();
}

void WipeValue(Value& value)
{
    switch (value.Type()) {
    case ValueType::Str:
        WipeString(value.GetStr());
        break;
    case ValueType::Obj:
        // Recursion goes as deep as the value is nested, which for values from ReadJSON is at most
        // MAX_JSON_DEPTH.
        for (Pair& pair : value.GetObj()) {
            WipeString(pair.name);
            WipeValue(pair.value);
        }
        break;
    case ValueType::Array:
        for (Value& element : value.GetArray()) WipeValue(element);
        break;
    // Null, bool, int and real own no string buffer and keep their value.
    default:
        break;
    }
}
