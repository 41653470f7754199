// The JSON writer: compact and indented texts.
#include "rpc/jsonwriter.h"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace {

// The length of the well-formed UTF-8 sequence (RFC 3629) that starts at p,
// of at most n bytes; 0 when none starts there. Overlong forms, surrogates and
// code points above U+10FFFF are not well formed.
size_t Utf8SequenceLength(const unsigned char* p, size_t n)
{
    // Reads the first byte without a length check, so n must be at least 1; WriteString calls this
    // only while i < n.
    const unsigned char c = p[0];
    // The bound is tested before the byte is read, so a sequence cut off by the end of the string
    // gives 0 instead of a read past it.
    auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < n && p[i] >= lo && p[i] <= hi;
    };
    // C0 and C1 are left out because they could only start overlong forms: C1 BF would be U+007F,
    // which fits one byte.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    // The second byte starts at A0, since E0 9F BF would be U+07FF, which fits two bytes.
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    // The second byte stops at 9F, since ED A0 80 would be U+D800, the first surrogate.
    if (c == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    // F4 8F BF BF is U+10FFFF, the last code point, so a second byte of 90 or more is refused.
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

void WriteString(const std::string& str, std::string& out)
{
    static const char hexdigits[] = "0123456789ABCDEF";
    const unsigned char* p = reinterpret_cast<const unsigned char*>(str.data());
    const size_t n = str.size();
    out.push_back('"');
    size_t i = 0;
    while (i < n) {
        // Copy the run of bytes that need nothing.
        size_t j = i;
        while (j < n && p[j] >= 0x20 && p[j] < 0x7F && p[j] != '"' && p[j] != '\\') j++;
        out.append(str, i, j - i);
        if (j == n)
            break;
        i = j;
        const unsigned char c = p[i];
        if (c >= 0x80) {
            if (const size_t nSeq = Utf8SequenceLength(p + i, n - i)) {
                out.append(str, i, nSeq);
                i += nSeq;
                continue;
            }
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(hexdigits[c >> 4]);
            out.push_back(hexdigits[c & 15]);
        }
        i++;
    }
    out.push_back('"');
}

template <typename T>
void WriteNumber(T n, std::string& out)
{
    // The longest 64-bit texts, -9223372036854775808 and 18446744073709551615, take 20 characters,
    // so the conversion cannot run out of room.
    char buf[24];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), n);
    out.append(buf, r.ptr);
}

void WriteReal(double d, std::string& out)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // The largest double has 309 digits before the point.
    char buf[330];
    // With a sign, the point and 8 decimals the longest text is 319 characters, so it fits.
    // Smaller fractions are rounded away: 0.000000001 gives 0.00000000.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof(buf), d, std::chars_format::fixed, 8);
    out.append(buf, r.ptr);
}

// Writes value; with nIndent >= 0 in the indented form at that level.
void Write(const Value& value, std::string& out, int nIndent)
{
    // The level doubles as the switch: -1 is handed down unchanged, so a compact text stays
    // compact at every depth.
    const bool fIndent = nIndent >= 0;
    auto newline = [&](int nLevel) {
        out.push_back('\n');
        out.append(static_cast<size_t>(4 * nLevel), ' ');
    };
    switch (value.Type()) {
    case ValueType::Null: out += "null"; break;
    case ValueType::Bool: out += value.GetBool() ? "true" : "false"; break;
    case ValueType::Int:
        if (value.IsUnsigned())
            WriteNumber(value.GetUInt64(), out);
        else
            WriteNumber(value.GetInt64(), out);
        break;
    case ValueType::Real: WriteReal(value.GetReal(), out); break;
    case ValueType::Str: WriteString(value.GetStr(), out); break;
    case ValueType::Obj: {
        const Object& obj = value.GetObj();
        out.push_back('{');
        for (size_t i = 0; i < obj.size(); i++) {
            if (i > 0)
                out.push_back(',');
            if (fIndent)
                newline(nIndent + 1);
            WriteString(obj[i].name, out);
            out += fIndent ? " : " : ":";
            Write(obj[i].value, out, fIndent ? nIndent + 1 : -1);
        }
        // The closing brace goes back to the object's own level. For {"a":[1]} from level 0, "a"
        // has 4 blanks before it, 1 has 8, ] has 4 and } none.
        if (fIndent && !obj.empty())
            newline(nIndent);
        out.push_back('}');
        break;
    }
    case ValueType::Array: {
        const Array& arr = value.GetArray();
        out.push_back('[');
        for (size_t i = 0; i < arr.size(); i++) {
            if (i > 0)
                out.push_back(',');
            if (fIndent)
                newline(nIndent + 1);
            Write(arr[i], out, fIndent ? nIndent + 1 : -1);
        }
        if (fIndent && !arr.empty())
            newline(nIndent);
        out.push_back(']');
        break;
    }
    }
}

} // namespace

void WriteJSON(const Value& value, std::string& out) { Write(value, out, -1); }

std::string WriteJSON(const Value& value)
{
    std::string out;
    Write(value, out, -1);
    return out;
}

void WriteJSONIndented(const Value& value, std::string& out) { Write(value, out, 0); }

std::string WriteJSONIndented(const Value& value)
{
    std::string out;
    Write(value, out, 0);
    return out;
}
