// Reading JSON text into a Value, through Boost.JSON's event parser.
#ifndef ZELVO_RPC_JSONREADER_H
#define ZELVO_RPC_JSONREADER_H

#include "rpc/jsonvalue.h"

#include <cstddef>
#include <string>

// Deepest nesting of arrays and objects the reader accepts.
static constexpr size_t MAX_JSON_DEPTH = 512;

// Reads a text that holds exactly one JSON value, with only white space
// around it, into valueRet. Strings may hold any bytes, valid UTF-8 or not
// (labels and messages are bytes); \u escapes become UTF-8 (a lone surrogate
// is refused). Object members keep their order and repeated names. An integer
// in the signed 64-bit range becomes a signed int, one above it up to 2^64-1
// an unsigned int; any other number (fraction, exponent or more digits)
// becomes a real converted from its own text, exactly rounded; a real beyond
// the double range is refused, one too small becomes zero of its sign.
// Refused, with false and valueRet left as it was: an empty text, anything
// after the value (a second value, other characters, NUL bytes), comments,
// trailing commas, raw control characters in strings, nesting deeper than
// MAX_JSON_DEPTH and every other syntax error. Never throws for bad input.
bool ReadJSON(const std::string& strText, Value& valueRet);

#endif // ZELVO_RPC_JSONREADER_H
