// The formatting engine behind strprintf: reading the format string and
// printing each kind of argument under the stream state a conversion set.
#include "util/format.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <stdexcept>

using format_detail::FormatArg;
using Kind = format_detail::FormatArg::Kind;

namespace {

[[noreturn]] void Fail(const char* text)
{
    throw std::runtime_error(text);
}

// Reads decimal digits at p; saturates instead of overflowing.
int ParseNumber(const char*& p)
{
    int n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        n = n > (INT_MAX - digit) / 10 ? INT_MAX : n * 10 + digit;
    }
    return n;
}

// Conversions under which a character prints its code rather than itself.
bool IsIntegerValueConversion(char conv)
{
    return conv != '\0' && std::strchr("diuoxX", conv) != nullptr;
}

// A floating value truncated toward zero; out-of-range values (and NaN) give
// 0 instead of undefined behaviour.
int64_t TruncateFloating(long double v)
{
    if (!(std::fabs(v) < 9.2e18L))
        return 0;
    return static_cast<int64_t>(v);
}

int ArgToInt(const FormatArg& a)
{
    switch (a.kind) {
    case Kind::Signed:
        return static_cast<int>(static_cast<uint32_t>(a.i));  // a 64-bit value gives its low 32 bits
    case Kind::Unsigned:
        return static_cast<int>(static_cast<uint32_t>(a.u));
    case Kind::Bool:
        return a.b ? 1 : 0;
    case Kind::Char:
        return static_cast<int>(a.i);
    case Kind::Double: {
        const int64_t v = TruncateFloating(a.d);
        return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    }
    case Kind::LongDouble: {
        const int64_t v = TruncateFloating(a.ld);
        return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    }
    case Kind::CString:
    case Kind::String:
    case Kind::Custom:
        break;
    }
    Fail("tinyformat: Cannot convert from argument type to integer for use as variable width or precision");
}

// Gives a scratch stream the locale, flags, precision and fill of out (not
// its width), so that text printed there looks as it would in out.
void CopyFormatState(std::ostream& to, const std::ostream& from)
{
    to.imbue(from.getloc());
    to.flags(from.flags());
    to.precision(from.precision());
    to.fill(from.fill());
}

// Prints one value by its own type. conv is the conversion character; under
// truncate only the first `precision` characters of a C string are read.
void PrintValue(std::ostream& out, const FormatArg& a, char conv, bool truncate)
{
    switch (a.kind) {
    case Kind::Signed:
        if (conv == 'c')
            out << static_cast<char>(a.i);
        else if (a.bytes == 2)
            out << static_cast<short>(a.i);
        else if (a.bytes == 8)
            out << static_cast<long long>(a.i);
        else
            out << static_cast<int>(a.i);
        return;
    case Kind::Unsigned:
        if (conv == 'c')
            out << static_cast<char>(a.u);
        else if (a.bytes == 2)
            out << static_cast<unsigned short>(a.u);
        else if (a.bytes == 8)
            out << static_cast<unsigned long long>(a.u);
        else
            out << static_cast<unsigned int>(a.u);
        return;
    case Kind::Bool:
        if (conv == 'c')
            out << static_cast<char>(a.b ? 1 : 0);
        else
            out << a.b;  // words only under %s, which sets boolalpha
        return;
    case Kind::Char:
        if (IsIntegerValueConversion(conv))
            out << static_cast<int>(a.i);
        else
            out << static_cast<char>(a.i);
        return;
    case Kind::Double:
        if (conv == 'c')
            out << static_cast<char>(TruncateFloating(a.d));
        else
            out << a.d;
        return;
    case Kind::LongDouble:
        if (conv == 'c')
            out << static_cast<char>(TruncateFloating(a.ld));
        else
            out << a.ld;
        return;
    case Kind::CString: {
        if (conv == 'p') {
            out << static_cast<const void*>(a.cstr.p);
            return;
        }
        // A null pointer prints as "(null)" rather than failing the stream,
        // which would silently drop all later output (a whole log file's).
        if (a.cstr.p == nullptr) {
            out << std::string_view("(null)");
            return;
        }
        size_t limit = a.cstr.maxlen;
        if (truncate && out.precision() >= 0 && static_cast<size_t>(out.precision()) < limit)
            limit = static_cast<size_t>(out.precision());
        out << std::string_view(a.cstr.p, strnlen(a.cstr.p, limit));
        return;
    }
    case Kind::String:
        out << std::string_view(a.str.p, a.str.len);
        return;
    case Kind::Custom:
        if (out.width() == 0) {
            a.custom.print(out, a.custom.obj);
        } else {
            // An output operator may write in several pieces; the width is
            // meant for the whole text, not its first piece.
            std::ostringstream tmp;
            CopyFormatState(tmp, out);
            a.custom.print(tmp, a.custom.obj);
            out << std::move(tmp).str();
        }
        return;
    }
}

// Values that may print a sign, and so take the blank flag.
bool IsNumeric(const FormatArg& a, char conv)
{
    switch (a.kind) {
    case Kind::Signed:
    case Kind::Unsigned:
    case Kind::Bool:
    case Kind::Double:
    case Kind::LongDouble:
        return true;
    case Kind::Char:
        return IsIntegerValueConversion(conv);
    default:
        return false;
    }
}

} // namespace

const char* PrintFormatLiteral(std::ostream& out, const char* fmt)
{
    const char* c = fmt;
    for (;; ++c) {
        if (*c == '\0') {
            out.write(fmt, c - fmt);
            return c;
        }
        if (*c == '%') {
            out.write(fmt, c - fmt);
            if (c[1] != '%')
                return c;
            // "%%": the second "%" starts the next run of literal text.
            fmt = c + 1;
            ++c;
        }
    }
}

const char* ParseConversionSpec(std::ostream& out, unsigned& extraFlags, const char* fmt,
                                int variableWidth, int variablePrecision)
{
    using std::ios_base;
    if (*fmt != '%')
        Fail("tinyformat: Not enough conversion specifiers in format string");
    ++fmt;

    out.width(0);
    out.precision(6);
    out.fill(' ');
    out.unsetf(ios_base::adjustfield | ios_base::basefield | ios_base::floatfield | ios_base::showbase |
               ios_base::showpoint | ios_base::showpos | ios_base::uppercase | ios_base::boolalpha);
    extraFlags = FormatIterator::Flag_None;

    // Flags, any number in any order.
    for (;; ++fmt) {
        if (*fmt == '#') {
            out.setf(ios_base::showbase | ios_base::showpoint);
        } else if (*fmt == '0') {
            if (!(out.flags() & ios_base::left)) {
                out.fill('0');
                out.setf(ios_base::internal, ios_base::adjustfield);
            }
        } else if (*fmt == '-') {
            out.fill(' ');
            out.setf(ios_base::left, ios_base::adjustfield);
        } else if (*fmt == ' ') {
            if (!(out.flags() & ios_base::showpos))
                extraFlags |= FormatIterator::Flag_SpacePadPositive;
        } else if (*fmt == '+') {
            out.setf(ios_base::showpos);
            extraFlags &= ~FormatIterator::Flag_SpacePadPositive;
        } else {
            break;
        }
    }

    // Width.
    bool widthGiven = false;
    if (*fmt >= '0' && *fmt <= '9') {
        out.width(ParseNumber(fmt));
        widthGiven = true;
    }
    if (*fmt == '*') {
        ++fmt;
        extraFlags |= FormatIterator::Flag_VariableWidth;
        widthGiven = true;
        int width = variableWidth;
        if (width < 0) {
            out.fill(' ');
            out.setf(ios_base::left, ios_base::adjustfield);
            width = width == INT_MIN ? INT_MAX : -width;
        }
        out.width(width);
    }

    // Precision. Any "." gives one, even when it is 0; a negative precision
    // from an argument counts as none, as in printf.
    bool precisionGiven = false;
    if (*fmt == '.') {
        ++fmt;
        precisionGiven = true;
        int precision = 0;
        if (*fmt == '*') {
            ++fmt;
            extraFlags |= FormatIterator::Flag_VariablePrecision;
            precision = variablePrecision;
        } else if (*fmt >= '0' && *fmt <= '9') {
            precision = ParseNumber(fmt);
        } else if (*fmt == '-') {
            ++fmt;
            ParseNumber(fmt);
        }
        if (precision < 0)
            precisionGiven = false;
        else
            out.precision(precision);
    }

    // Length modifiers change nothing: every value prints by its own type.
    // Besides the C ones this accepts the "I", "I32" and "I64" size prefixes.
    for (;;) {
        const char c = *fmt;
        if (c == 'l' || c == 'h' || c == 'L' || c == 'j' || c == 'z' || c == 't') {
            ++fmt;
        } else if (c == 'I') {
            ++fmt;
            if ((fmt[0] == '3' && fmt[1] == '2') || (fmt[0] == '6' && fmt[1] == '4'))
                fmt += 2;
        } else {
            break;
        }
    }

    bool integerConversion = false;
    switch (*fmt) {
    case 'u':
    case 'd':
    case 'i':
        out.setf(ios_base::dec, ios_base::basefield);
        integerConversion = true;
        break;
    case 'o':
        out.setf(ios_base::oct, ios_base::basefield);
        integerConversion = true;
        break;
    case 'X':
        out.setf(ios_base::uppercase);
        [[fallthrough]];
    case 'x':
    case 'p':
        out.setf(ios_base::hex, ios_base::basefield);
        integerConversion = true;
        break;
    case 'E':
        out.setf(ios_base::uppercase);
        [[fallthrough]];
    case 'e':
        out.setf(ios_base::scientific, ios_base::floatfield);
        out.setf(ios_base::dec, ios_base::basefield);
        break;
    case 'F':
        out.setf(ios_base::uppercase);
        [[fallthrough]];
    case 'f':
        out.setf(ios_base::fixed, ios_base::floatfield);
        break;
    case 'G':
        out.setf(ios_base::uppercase);
        [[fallthrough]];
    case 'g':
        out.setf(ios_base::dec, ios_base::basefield);
        break;
    case 's':
        out.setf(ios_base::boolalpha);
        if (precisionGiven)
            extraFlags |= FormatIterator::Flag_TruncateToPrecision;
        break;
    case 'c':
        break;
    case 'a':
    case 'A':
        Fail("tinyformat: the %a and %A conversion specs are not supported");
    case 'n':
        Fail("tinyformat: %n conversion spec not supported");
    case '\0':
        Fail("tinyformat: Conversion spec incorrectly terminated by end of string");
    default:
        break;  // unknown conversion: the value prints in its default form
    }

    // A precision on an integer is a minimum digit count, unless a width is given.
    if (integerConversion && precisionGiven && !widthGiven) {
        out.width(out.precision());
        out.fill('0');
        out.setf(ios_base::internal, ios_base::adjustfield);
    }
    return fmt + 1;
}

FormatIterator::FormatIterator(std::ostream& out, const char* fmt)
    : m_out(out),
      m_fmt(fmt ? fmt : ""),
      m_origWidth(out.width()),
      m_origPrecision(out.precision()),
      m_origFlags(out.flags()),
      m_origFill(out.fill())
{
}

FormatIterator::~FormatIterator()
{
    m_out.width(m_origWidth);
    m_out.precision(m_origPrecision);
    m_out.flags(m_origFlags);
    m_out.fill(m_origFill);
}

void FormatIterator::AcceptArg(const FormatArg& arg)
{
    if (m_convEnd == nullptr) {
        m_fmt = PrintFormatLiteral(m_out, m_fmt);
        m_convEnd = ParseConversionSpec(m_out, m_extraFlags, m_fmt, 0, 0);
        m_wantWidth = (m_extraFlags & Flag_VariableWidth) != 0;
        m_wantPrecision = (m_extraFlags & Flag_VariablePrecision) != 0;
    }

    if (m_wantWidth || m_wantPrecision) {
        const int value = ArgToInt(arg);
        if (m_wantWidth) {
            m_variableWidth = value;
            m_wantWidth = false;
        } else {
            m_variablePrecision = value;
            m_wantPrecision = false;
        }
        // Once every "*" has its value, parse again so that they take effect.
        if (!m_wantWidth && !m_wantPrecision)
            m_convEnd = ParseConversionSpec(m_out, m_extraFlags, m_fmt, m_variableWidth, m_variablePrecision);
        return;
    }

    const char conv = m_convEnd[-1];
    const bool truncate = (m_extraFlags & Flag_TruncateToPrecision) != 0;
    const bool blank = (m_extraFlags & Flag_SpacePadPositive) != 0 && IsNumeric(arg, conv);
    if (!truncate && !blank) {
        PrintValue(m_out, arg, conv, false);
    } else {
        // Print into a scratch stream with the same state, then fix up the text.
        std::ostringstream tmp;
        CopyFormatState(tmp, m_out);
        if (blank)
            tmp.setf(std::ios_base::showpos);
        // A cut text is padded afterwards, so that the width cannot push the
        // text itself out of the cut.
        if (!truncate)
            tmp.width(m_out.width());
        PrintValue(tmp, arg, conv, truncate);
        std::string text = std::move(tmp).str();
        if (blank) {
            // Only the sign becomes a blank: the first character after any padding.
            const size_t pos = text.find_first_not_of(' ');
            if (pos != std::string::npos && text[pos] == '+')
                text[pos] = ' ';
        }
        if (truncate) {
            if (text.size() > static_cast<size_t>(m_out.precision()))
                text.resize(static_cast<size_t>(m_out.precision()));
            m_out << text;
        } else {
            m_out.write(text.data(), static_cast<std::streamsize>(text.size()));
            m_out.width(0);
        }
    }

    m_extraFlags = Flag_None;
    m_fmt = m_convEnd;
    m_convEnd = nullptr;
}

void FormatIterator::Finish()
{
    if (m_convEnd == nullptr) {
        m_fmt = PrintFormatLiteral(m_out, m_fmt);
        if (*m_fmt == '\0')
            return;
    }
    Fail("tinyformat: Too many conversion specifiers in format string");
}

namespace {
// strprintf's output stream, kept per thread: building a string stream costs
// more than formatting a typical line. The classic locale keeps the texts
// independent of a global locale someone may install.
struct ScratchStream {
    std::ostringstream out;
    bool busy = false;
    ScratchStream() { out.imbue(std::locale::classic()); }
};

std::string RunFormat(std::ostringstream& out, const char* fmt, const FormatArg* args, size_t count)
{
    {
        FormatIterator it(out, fmt);
        for (size_t i = 0; i < count; ++i)
            it.AcceptArg(args[i]);
        it.Finish();
    }
    return out.str();
}
} // namespace

std::string format_detail::FormatArgs(const char* fmt, const FormatArg* args, size_t count)
{
    thread_local ScratchStream scratch;
    if (scratch.busy) {
        // A value's output operator is itself formatting: use a stream of its own.
        std::ostringstream out;
        out.imbue(std::locale::classic());
        return RunFormat(out, fmt, args, count);
    }
    scratch.busy = true;
    scratch.out.str(std::string());
    scratch.out.clear();
    struct Release {
        ScratchStream& s;
        ~Release() { s.busy = false; }
    } release{scratch};
    return RunFormat(scratch.out, fmt, args, count);
}
