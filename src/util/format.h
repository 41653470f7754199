// Type-safe printf-style formatting: strprintf and FormatToStream print every
// argument by its own type; a conversion only sets the stream's formatting state.
#ifndef ZELVO_UTIL_FORMAT_H
#define ZELVO_UTIL_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace format_detail {

// One argument, type-erased so that the engine itself is not a template.
// Integers keep their own width (2, 4 or 8 bytes) because hexadecimal and
// octal print a negative value as the two's complement of that width.
struct FormatArg {
    enum class Kind : uint8_t { Signed, Unsigned, Bool, Char, Double, LongDouble, CString, String, Custom };
    Kind kind;
    uint8_t bytes = 0;           // Signed and Unsigned: the argument's size
    struct CStr { const char* p; size_t maxlen; };   // p may be null
    struct Str { const char* p; size_t len; };
    struct Custom { const void* obj; void (*print)(std::ostream&, const void*); };
    union {
        int64_t i;               // Signed; Char: the character's code
        uint64_t u;              // Unsigned
        bool b;                  // Bool
        double d;                // Double
        long double ld;          // LongDouble
        CStr cstr;               // CString
        Str str;                 // String
        Custom custom;           // Custom: a type with an output operator
    };
};

template <typename T>
void PrintCustom(std::ostream& out, const void* obj)
{
    out << *static_cast<const T*>(obj);
}

template <typename T>
FormatArg MakeFormatArg(const T& value)
{
    using K = FormatArg::Kind;
    FormatArg a{};
    if constexpr (std::is_same_v<T, bool>) {
        a.kind = K::Bool;
        a.b = value;
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                         std::is_same_v<T, unsigned char>) {
        // The code as a signed integer of the character's own type; the
        // character printed is that code's low byte.
        a.kind = K::Char;
        a.i = static_cast<int>(value);
    } else if constexpr (std::is_enum_v<T>) {
        // An enumeration prints as a number, also one based on a character type.
        using U = std::underlying_type_t<T>;
        using N = std::conditional_t<(sizeof(U) == 1), int, U>;
        return MakeFormatArg(static_cast<N>(static_cast<U>(value)));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        static_assert(sizeof(T) <= 8, "integer too wide to format");
        a.kind = K::Signed;
        a.bytes = sizeof(T);
        a.i = value;
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(sizeof(T) <= 8, "integer too wide to format");
        a.kind = K::Unsigned;
        a.bytes = sizeof(T);
        a.u = value;
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
        a.kind = K::Double;
        a.d = value;
    } else if constexpr (std::is_same_v<T, long double>) {
        a.kind = K::LongDouble;
        a.ld = value;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        a.kind = K::CString;
        a.cstr = {value, SIZE_MAX};
    } else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
        // A character array is read no further than its own size.
        a.kind = K::CString;
        a.cstr = {value, std::extent_v<T>};
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        a.kind = K::String;
        a.str = {value.data(), value.size()};
    } else {
        static_assert(requires(std::ostream& out, const T& v) { out << v; },
                      "strprintf: argument type has no output operator");
        a.kind = K::Custom;
        a.custom = {&value, &PrintCustom<T>};
    }
    return a;
}

} // namespace format_detail

// The state of one formatting run over a caller's stream. Arguments are handed
// over in order with Accept; Finish prints the rest of the format and checks
// that no conversion is left. The stream's width, precision, flags and fill are
// restored when the iterator is destroyed, also when a step has thrown.
// Errors are thrown as std::runtime_error with the texts "tinyformat: ...".
class FormatIterator
{
public:
    // Extra flags that the stream's own state cannot hold.
    enum ExtraFlags : unsigned {
        Flag_None = 0,
        Flag_TruncateToPrecision = 1,   // %.Ns: cut the text to the precision
        Flag_SpacePadPositive = 2,      // "% d": a blank where the plus sign would go
        Flag_VariableWidth = 4,         // "*" width taken from an argument
        Flag_VariablePrecision = 8,     // ".*" precision taken from an argument
    };

    FormatIterator(std::ostream& out, const char* fmt);
    ~FormatIterator();
    FormatIterator(const FormatIterator&) = delete;
    FormatIterator& operator=(const FormatIterator&) = delete;

    template <typename T>
    void Accept(const T& value)
    {
        AcceptArg(format_detail::MakeFormatArg(value));
    }
    void AcceptArg(const format_detail::FormatArg& arg);

    // Throws "tinyformat: Too many conversion specifiers in format string" when
    // the format still holds a conversion (or a "*" is waiting for its value).
    void Finish();

private:
    std::ostream& m_out;
    const char* m_fmt;              // next unread format character
    const char* m_convEnd = nullptr;// end of the parsed conversion waiting for its value
    unsigned m_extraFlags = Flag_None;
    bool m_wantWidth = false;
    bool m_wantPrecision = false;
    int m_variableWidth = 0;
    int m_variablePrecision = 0;
    std::streamsize m_origWidth;
    std::streamsize m_origPrecision;
    std::ios_base::fmtflags m_origFlags;
    char m_origFill;
};

// Copies format text to the stream unformatted up to the next single "%"
// ("%%" prints one "%") and returns the position of that "%" or of the
// terminating zero.
const char* PrintFormatLiteral(std::ostream& out, const char* fmt);

// Parses one conversion %[flags][width][.precision][length]conversion at fmt,
// sets the stream's formatting state and extraFlags from it, and returns the
// position after the conversion character. A "*" width or precision takes
// variableWidth or variablePrecision. Throws on an unsupported or unterminated
// conversion, and when fmt does not point at a "%".
const char* ParseConversionSpec(std::ostream& out, unsigned& extraFlags, const char* fmt,
                                int variableWidth, int variablePrecision);

// Formats the arguments into the stream. Text written before an error stays in
// the stream; the error is thrown as std::runtime_error.
template <typename... Args>
void FormatToStream(std::ostream& out, const char* fmt, const Args&... args)
{
    FormatIterator it(out, fmt);
    (it.Accept(args), ...);
    it.Finish();
}

template <typename... Args>
void FormatToStream(std::ostream& out, const std::string& fmt, const Args&... args)
{
    FormatToStream(out, fmt.c_str(), args...);
}

namespace format_detail {
// Runs a FormatIterator over a fresh string stream; the non-template half of strprintf.
std::string FormatArgs(const char* fmt, const FormatArg* args, size_t count);
}

// Returns the formatted text; throws std::runtime_error on a format error.
template <typename... Args>
std::string strprintf(const char* fmt, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return format_detail::FormatArgs(fmt, nullptr, 0);
    } else {
        const format_detail::FormatArg list[] = {format_detail::MakeFormatArg(args)...};
        return format_detail::FormatArgs(fmt, list, sizeof...(Args));
    }
}

template <typename... Args>
std::string strprintf(const std::string& fmt, const Args&... args)
{
    return strprintf(fmt.c_str(), args...);
}

#endif // ZELVO_UTIL_FORMAT_H
