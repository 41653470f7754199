// JSON text of a value: the compact form of the wire and the indented form
// for people. Neither reads the locale.
#ifndef ZELVO_RPC_JSONWRITER_H
#define ZELVO_RPC_JSONWRITER_H

#include "rpc/jsonvalue.h"

#include <string>

// The compact text: no white space between tokens, members in their stored
// order (repeated names kept), ints in decimal (an unsigned one unsigned),
// reals in fixed notation with exactly 8 decimals (1.5 is 1.50000000; an
// infinite or NaN real is written null), true, false and null. In strings,
// " \ and the bytes 08 0C 0A 0D 09 are escaped as \" \\ \b \f \n \r \t, every
// other byte below 0x20 and 0x7F as \u00XX (upper-case hex); valid UTF-8
// sequences are copied unchanged and every other byte from 0x80 becomes the
// \u00XX of its own value, so the text is always valid UTF-8. No newline is
// appended.
std::string WriteJSON(const Value& value);

// Appends the compact text to out.
void WriteJSON(const Value& value, std::string& out);

// The same values and strings, indented: each member or element on a line
// of its own, four blanks per level, a member as "name" : value; an empty
// object or array stays {} or []. No newline is appended.
std::string WriteJSONIndented(const Value& value);

// Appends the indented text to out.
void WriteJSONIndented(const Value& value, std::string& out);

#endif // ZELVO_RPC_JSONWRITER_H
