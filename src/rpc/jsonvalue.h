// The JSON value model of the RPC interface: Value (null, bool, int, real,
// str, obj or array), Object (members in the order appended, a name may occur
// twice), Array and Pair, with the typed accessors whose errors the commands report.
#ifndef ZELVO_RPC_JSONVALUE_H
#define ZELVO_RPC_JSONVALUE_H

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class Value;
struct Pair;

// An object: its members in the order they were appended. A name may occur
// more than once; FindValue gives the first.
using Object = std::vector<Pair>;
using Array = std::vector<Value>;

// The JSON types. TypeName gives the names type errors use: "obj", "array",
// "str", "bool", "int", "real", "null".
enum class ValueType { Obj, Array, Str, Bool, Int, Real, Null };
const char* TypeName(ValueType type);

// One JSON value; a default-constructed Value is null. Integers are signed
// 64-bit, or unsigned 64-bit when made from a 64-bit unsigned number (flagged
// IsUnsigned and written unsigned); both are of type int. A plain value: copies
// are deep.
class Value
{
public:
    Value() = default;
    Value(bool f);
    Value(const char* psz);
    Value(std::string str);
    Value(double d);
    Value(Object obj);
    Value(Array arr);
    // Signed integers and unsigned ones of up to 32 bits are stored signed;
    // 64-bit unsigned ones are stored unsigned.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T n);

    ValueType Type() const
    {
        // In the order of the storage's alternatives.
        static constexpr ValueType types[] = {ValueType::Null, ValueType::Bool, ValueType::Int, ValueType::Int,
                                              ValueType::Real, ValueType::Str,  ValueType::Obj, ValueType::Array};
        return types[v.index()];
    }
    bool IsNull() const { return Type() == ValueType::Null; }
    // An int made from a 64-bit unsigned number (or read above the signed range).
    bool IsUnsigned() const { return v.index() == 3; }

    // The typed accessors. Each throws std::runtime_error("value is type " +
    // actual + ", expected " + wanted) for a value of another type. GetReal
    // also takes an int and converts it. GetInt throws "value is out of range
    // for int" outside the 32-bit signed range, GetInt64 "value is out of range
    // for int64" for an unsigned int above the signed range, GetUInt64 "value is
    // out of range for uint64" for a negative int.
    const std::string& GetStr() const;
    std::string& GetStr();
    const Object& GetObj() const;
    Object& GetObj();
    const Array& GetArray() const;
    Array& GetArray();
    bool GetBool() const;
    int GetInt() const;
    int64_t GetInt64() const;
    uint64_t GetUInt64() const;
    double GetReal() const;

    // Same type and contents: ints by their numeric value (signed or not),
    // reals by ==, objects member by member in order (names included).
    bool operator==(const Value& other) const;

private:
    // The alternatives' order is the one Type() and IsUnsigned() map.
    using Storage = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Object, Array>;
    Storage v;

    [[noreturn]] void ThrowType(ValueType wanted) const;
};

// One member of an object.
struct Pair {
    std::string name;
    Value value;

    // The value is built in place from whatever a Value can be made of.
    template <typename T>
    Pair(std::string nameIn, T&& valueIn) : name(std::move(nameIn)), value(std::forward<T>(valueIn))
    {
    }
    bool operator==(const Pair& other) const { return name == other.name && value == other.value; }
};

// The value of the first member of obj named name; a null value when none is.
const Value& FindValue(const Object& obj, const std::string& name);

// Zeros every byte a string's buffer can hold (the in-object buffer of a
// short one included) and leaves it empty, in place, so that a secret it held
// is gone before the memory is freed.
void WipeString(std::string& str);

// WipeString of every string the value holds, member names included; the
// containers stay where they are.
void WipeValue(Value& value);

// Defined here, after Pair, since the storage holds objects of pairs.
inline Value::Value(bool f) : v(std::in_place_type<bool>, f) {}
inline Value::Value(const char* psz) : v(std::in_place_type<std::string>, psz) {}
inline Value::Value(std::string str) : v(std::in_place_type<std::string>, std::move(str)) {}
inline Value::Value(double d) : v(std::in_place_type<double>, d) {}
inline Value::Value(Object obj) : v(std::in_place_type<Object>, std::move(obj)) {}
inline Value::Value(Array arr) : v(std::in_place_type<Array>, std::move(arr)) {}

template <std::integral T>
    requires(!std::same_as<T, bool>)
Value::Value(T n)
{
    if constexpr (std::is_unsigned_v<T> && sizeof(T) > 4)
        v.emplace<uint64_t>(static_cast<uint64_t>(n));
    else
        v.emplace<int64_t>(static_cast<int64_t>(n));
}

#endif // ZELVO_RPC_JSONVALUE_H
