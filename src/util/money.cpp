// Text form of amounts; see money.h.
#include "util/money.h"

#include "util/strencodings.h"

#include <cstring>
#include <string_view>

namespace {

// Base units per coin; the chain's COIN has the same value.
constexpr int64_t UNITS_PER_COIN = 1'000'000;
constexpr int FRACTION_DIGITS = 6;
constexpr size_t MAX_WHOLE_DIGITS = 10;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool ParseMoneyView(std::string_view str, int64_t& nRet)
{
    size_t i = 0;
    while (i < str.size() && IsSpace(str[i])) i++;

    std::string_view whole;
    size_t nWholeStart = i;
    while (i < str.size() && IsDigit(str[i])) i++;
    whole = str.substr(nWholeStart, i - nWholeStart);
    if (i < str.size() && str[i] != '.' && !IsSpace(str[i])) return false;

    int64_t nUnits = 0;
    if (i < str.size() && str[i] == '.') {
        i++;
        int64_t nMult = UNITS_PER_COIN / 10;
        for (int k = 0; k < FRACTION_DIGITS && i < str.size() && IsDigit(str[i]); k++, i++) {
            nUnits += nMult * (str[i] - '0');
            nMult /= 10;
        }
    }
    // Only white space may follow; a seventh fraction digit, a second point, a
    // sign or a second number all end up here.
    for (; i < str.size(); i++)
        if (!IsSpace(str[i])) return false;

    // Ten digits keep the whole part below 10^10 coins, far inside 64 bits.
    if (whole.size() > MAX_WHOLE_DIGITS) return false;
    int64_t nWhole = 0;
    for (char c : whole) nWhole = nWhole * 10 + (c - '0');

    nRet = nWhole * UNITS_PER_COIN + nUnits;
    return true;
}

} // namespace

std::string FormatMoney(int64_t n, bool fPlus)
{
    // Work on the magnitude as unsigned so that the most negative amount has one.
    uint64_t nAbs = n < 0 ? 0 - (uint64_t)n : (uint64_t)n;
    uint64_t nQuotient = nAbs / UNITS_PER_COIN;
    uint64_t nRemainder = nAbs % UNITS_PER_COIN;

    std::string str = std::to_string(nQuotient);
    std::string strFraction = std::to_string(nRemainder);
    str += '.';
    str.append((size_t)FRACTION_DIGITS - strFraction.size(), '0');
    str += strFraction;

    // Cut trailing zeros while the character two places before stays a digit,
    // which keeps at least two decimals.
    size_t nTrim = 0;
    for (size_t i = str.size() - 1; str[i] == '0' && IsDigit(str[i - 2]); --i) nTrim++;
    str.erase(str.size() - nTrim);

    if (n < 0)
        str.insert(0, 1, '-');
    else if (fPlus && n > 0)
        str.insert(0, 1, '+');
    return str;
}

bool ParseMoney(const char* pszIn, int64_t& nRet)
{
    return ParseMoneyView(std::string_view(pszIn, std::strlen(pszIn)), nRet);
}

bool ParseMoney(const std::string& str, int64_t& nRet)
{
    return ParseMoneyView(std::string_view(str), nRet);
}
