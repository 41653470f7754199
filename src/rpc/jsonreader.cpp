// The JSON reader: Boost.JSON's basic_parser drives a handler that builds our
// own values, so that member order and repeated names survive.
#include "rpc/jsonreader.h"

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>

namespace {

namespace json = boost::json;

// Builds values bottom up: finished values wait on a stack until the array
// or object that holds them ends; object member names wait on a stack of
// their own. Strings, names and numbers may arrive in parts.
class ValueBuilder
{
public:
    static constexpr size_t max_array_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_object_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_string_size = std::numeric_limits<size_t>::max();
    static constexpr size_t max_key_size = std::numeric_limits<size_t>::max();

    // The one value of a complete document.
    Value& Result() { return vValues.back(); }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_array_begin(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) { return true; }

    bool on_array_end(size_t n, json::error_code&)
    {
        const auto first = vValues.end() - static_cast<std::ptrdiff_t>(n);
        Array arr(std::make_move_iterator(first), std::make_move_iterator(vValues.end()));
        vValues.erase(first, vValues.end());
        vValues.emplace_back(std::move(arr));
        return true;
    }

    bool on_object_end(size_t n, json::error_code&)
    {
        const size_t nFirstValue = vValues.size() - n;
        const size_t nFirstName = vNames.size() - n;
        Object obj;
        obj.reserve(n);
        for (size_t i = 0; i < n; i++)
            obj.emplace_back(std::move(vNames[nFirstName + i]), std::move(vValues[nFirstValue + i]));
        vValues.resize(nFirstValue);
        vNames.resize(nFirstName);
        vValues.emplace_back(std::move(obj));
        return true;
    }

    bool on_string_part(json::string_view s, size_t, json::error_code&)
    {
        AppendPart(s);
        return true;
    }
    bool on_string(json::string_view s, size_t, json::error_code&)
    {
        AppendPart(s);
        vValues.emplace_back(TakePart());
        return true;
    }
    bool on_key_part(json::string_view s, size_t, json::error_code&)
    {
        AppendPart(s);
        return true;
    }
    bool on_key(json::string_view s, size_t, json::error_code&)
    {
        AppendPart(s);
        vNames.push_back(TakePart());
        return true;
    }

    bool on_number_part(json::string_view s, json::error_code&)
    {
        AppendPart(s);
        return true;
    }
    bool on_int64(int64_t i, json::string_view, json::error_code&)
    {
        strPart.clear();
        vValues.emplace_back(i);
        return true;
    }
    bool on_uint64(uint64_t u, json::string_view, json::error_code&)
    {
        strPart.clear();
        vValues.emplace_back(u);
        return true;
    }
    // The parser's own double is only an estimate; the real comes from the
    // number's text.
    bool on_double(double dEstimate, json::string_view s, json::error_code& ec)
    {
        AppendPart(s);
        const std::string strNumber = TakePart();
        double d = 0;
        const std::from_chars_result r = std::from_chars(strNumber.data(), strNumber.data() + strNumber.size(), d);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large is refused; too small rounds to zero.
            if (std::fabs(dEstimate) > 1.0) {
                ec = json::error::exponent_overflow;
                return false;
            }
            d = strNumber[0] == '-' ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || r.ptr != strNumber.data() + strNumber.size()) {
            ec = json::error::syntax;
            return false;
        }
        vValues.emplace_back(d);
        return true;
    }

    bool on_bool(bool b, json::error_code&)
    {
        vValues.emplace_back(b);
        return true;
    }
    bool on_null(json::error_code&)
    {
        vValues.emplace_back();
        return true;
    }
    // Comments are refused by the options; these are never called.
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

private:
    std::vector<Value> vValues;
    std::vector<std::string> vNames;
    std::string strPart;

    // Grows the part without leaving a copy in freed memory: a string may
    // be a passphrase, and each regrowth would otherwise drop its old buffer
    // as it was.
    void AppendPart(json::string_view s)
    {
        if (strPart.size() + s.size() > strPart.capacity()) {
            std::string strGrown;
            strGrown.reserve(std::max(2 * strPart.capacity(), strPart.size() + s.size()));
            strGrown.append(strPart);
            WipeString(strPart);
            strPart = std::move(strGrown);
        }
        strPart.append(s.data(), s.size());
    }

    std::string TakePart()
    {
        std::string str = std::move(strPart);
        strPart.clear();
        return str;
    }
};

} // namespace

bool ReadJSON(const std::string& strText, Value& valueRet)
{
    json::parse_options options;
    options.max_depth = MAX_JSON_DEPTH;
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    options.allow_invalid_utf8 = true;
    json::basic_parser<ValueBuilder> parser(options);
    json::error_code ec;
    // The whole text at once: the parser stops after the value and the white
    // space that follows it, so anything left unread is extra data.
    const size_t nRead = parser.write_some(false, strText.data(), strText.size(), ec);
    if (ec || !parser.done() || nRead != strText.size())
        return false;
    valueRet = std::move(parser.handler().Result());
    return true;
}
