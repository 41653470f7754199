// The text form of amounts: integers of base units, 1,000,000 units to the coin,
// written and read as decimal coins with at most six decimal places.
#ifndef ZELVO_UTIL_MONEY_H
#define ZELVO_UTIL_MONEY_H

#include <cstdint>
#include <string>

// Writes n as coins with six decimals, trailing zeros cut down to two ("1.50",
// "0.00", "1.234567"). A negative amount gets "-"; a positive one gets "+" only
// when fPlus is set (zero never does).
std::string FormatMoney(int64_t n, bool fPlus = false);

// Reads decimal coins into base units: optional white space, up to ten whole
// digits, optionally "." and up to six fraction digits, optional white space.
// No sign, no exponent, no rounding. An empty (or all-blank) text and a lone "."
// read as 0. Returns false for anything else and then leaves nRet untouched.
// The string form reads the whole string: an embedded NUL is a bad character.
bool ParseMoney(const char* pszIn, int64_t& nRet);
bool ParseMoney(const std::string& str, int64_t& nRet);

#endif // ZELVO_UTIL_MONEY_H
