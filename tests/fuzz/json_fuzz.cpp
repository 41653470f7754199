// Fuzz target: the JSON reader and writer. Any text is either refused or read
// into a value whose written form (compact or indented) is valid UTF-8 and
// reads back to an equal value, and a second round writes the same text.
// "Equal" as a JSON text says it: a string byte that is not UTF-8 is written
// as the character of its own value, and a real as its 8 decimals.
#include "common/fuzz.h"

#include "rpc/jsonreader.h"
#include "rpc/jsonwriter.h"

#include <cstdint>
#include <string>

namespace {

// The code point of the well-formed UTF-8 sequence at s[i] and its length,
// decoded here on its own rather than through the writer; length 0 when no
// well-formed sequence starts there.
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t& cp)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; k++) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool IsUtf8(const std::string& s)
{
    uint32_t cp;
    for (size_t i = 0, n; i < s.size(); i += n)
        if ((n = DecodeUtf8(s, i, cp)) == 0)
            return false;
    return true;
}

// The string a JSON text of s denotes, as UTF-8: well-formed sequences kept,
// every other byte b as the character U+00b.
std::string Denoted(const std::string& s)
{
    std::string out;
    uint32_t cp;
    for (size_t i = 0, n; i < s.size(); i += n) {
        n = DecodeUtf8(s, i, cp);
        if (n > 0) {
            out.append(s, i, n);
        } else {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            n = 1;
        }
    }
    return out;
}

bool Equivalent(const Value& a, const Value& b)
{
    if (a.Type() != b.Type())
        return false;
    switch (a.Type()) {
    case ValueType::Str: return Denoted(a.GetStr()) == Denoted(b.GetStr());
    case ValueType::Real: return WriteJSON(a) == WriteJSON(b);
    case ValueType::Obj: {
        const Object& x = a.GetObj();
        const Object& y = b.GetObj();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); i++)
            if (Denoted(x[i].name) != Denoted(y[i].name) || !Equivalent(x[i].value, y[i].value))
                return false;
        return true;
    }
    case ValueType::Array: {
        const Array& x = a.GetArray();
        const Array& y = b.GetArray();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); i++)
            if (!Equivalent(x[i], y[i]))
                return false;
        return true;
    }
    default: return a == b;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Value value;
    if (!ReadJSON(text, value)) {
        FUZZ_ASSERT(value.IsNull());  // a refusal leaves the value alone
        return 0;
    }

    const std::string compact = WriteJSON(value);
    FUZZ_ASSERT(IsUtf8(compact));
    Value again;
    FUZZ_ASSERT(ReadJSON(compact, again));
    FUZZ_ASSERT(Equivalent(value, again));

    const std::string indented = WriteJSONIndented(value);
    FUZZ_ASSERT(IsUtf8(indented));
    Value fromIndented;
    FUZZ_ASSERT(ReadJSON(indented, fromIndented));
    FUZZ_ASSERT(Equivalent(value, fromIndented));

    // Once written, the text is settled.
    const std::string second = WriteJSON(again);
    Value third;
    FUZZ_ASSERT(ReadJSON(second, third));
    FUZZ_ASSERT(WriteJSON(third) == second);
    FUZZ_ASSERT(WriteJSON(fromIndented) == second);
    return 0;
}
