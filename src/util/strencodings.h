// Text codecs and small string helpers shared by the whole node: the safe-character
// filter, hex, Base64 and Base32 (RFC 4648), the shell-style wildcard match and splitting.
#ifndef ZELVO_UTIL_STRENCODINGS_H
#define ZELVO_UTIL_STRENCODINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Returns str with every character removed that is not a letter, a digit, a blank
// or one of . , ; _ / : ? @. The remaining characters keep their order. Used to
// clean alert texts before they reach a notify command; it does not make a text
// safe for a shell by itself (";" and "/" are kept), see FormatNotifyCommand.
std::string SanitizeString(const std::string& str);

// True for the classic locale's white space: blank, \t, \n, \v, \f and \r. Unlike
// isspace() it does not depend on the process locale.
bool IsSpace(char c);

// Value of one hex digit: 0-9 for '0'-'9', 10-15 for 'a'-'f' and 'A'-'F', -1 for
// every other byte.
signed char HexDigit(char c);

// True when str is not empty, has an even length and holds only hex digits
// (either case).
bool IsHex(const std::string& str);

// Reads pairs of hex digits into bytes. White space is skipped between pairs
// (not inside one); the first other character, or a lone final digit, ends the
// parse silently. Never fails: the bytes read so far are returned.
std::vector<unsigned char> ParseHex(const char* psz);
std::vector<unsigned char> ParseHex(const std::string& str);
// ParseHex into vch (emptied first), a byte vector of any allocator: room for
// every byte the text could hold is reserved before the first, so the bytes
// never move and a vector in secure storage leaves no copy behind.
template <typename ByteVector>
void ParseHexInto(std::string_view str, ByteVector& vch)
{
    vch.clear();
    vch.reserve(str.size() / 2);
    size_t i = 0;
    while (true) {
        while (i < str.size() && IsSpace(str[i])) i++;
        if (i >= str.size()) break;
        const signed char hi = HexDigit(str[i++]);
        if (hi < 0 || i >= str.size()) break;
        const signed char lo = HexDigit(str[i++]);
        if (lo < 0) break;
        vch.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
}

// Standard Base64 (RFC 4648) with "=" padding to a multiple of four characters.
std::string EncodeBase64(const unsigned char* pch, size_t len);
std::string EncodeBase64(const std::string& str);

// Decodes Base64 up to the first character outside the alphabet ("=", white
// space, anything, or the end) and returns the bytes decoded so far; never fails.
// When pfInvalid is given it is cleared and then set if decoding stopped inside a
// group: one leftover character, or two (three) leftover characters whose unused
// bits are not zero or that are not followed by "==" ("=") and then a character
// outside the alphabet. The string form has no flag and returns the bytes as a string.
std::vector<unsigned char> DecodeBase64(const char* psz, bool* pfInvalid = nullptr);
std::string DecodeBase64(const std::string& str);

// A message signature's Base64 text read as a whole: DecodeBase64 with its
// flag, which is also set when the text decodes to a whole compact signature
// (65 bytes) yet goes on past that signature's own Base64 form, so that a
// valid signature with text after it is not taken for the signature alone.
// The signed-message checks of the RPC command and the desktop dialog use it.
std::vector<unsigned char> DecodeSignatureBase64(const std::string& str, bool& fInvalid);

// Base32 with the RFC 4648 alphabet in lower case and "=" padding to a multiple
// of eight characters (1, 2, 3, 4 trailing bytes give 6, 4, 3, 1 "=").
std::string EncodeBase32(const unsigned char* pch, size_t len);
std::string EncodeBase32(const std::string& str);

// Decodes Base32 (upper or lower case) like DecodeBase64: stops at the first
// character outside the alphabet and returns what it decoded. The flag is set
// for 1, 3 or 6 leftover characters, and for 2, 4, 5 or 7 leftover characters
// whose unused bits are not zero or that are not followed by 6, 4, 3 or 1 "="
// and then a character outside the alphabet.
std::vector<unsigned char> DecodeBase32(const char* psz, bool* pfInvalid = nullptr);
std::string DecodeBase32(const std::string& str);

// True when the whole text matches the mask: "?" matches any one character, "*"
// any run (also an empty one), every other character itself, case-sensitively.
// The RPC server matches peer addresses against -rpcallowip with it.
bool WildcardMatch(const char* psz, const char* mask);
bool WildcardMatch(const std::string& str, const std::string& mask);

// The runtime library's reading of a decimal integer: leading white space, an
// optional sign, then the digits up to the first other character; no digits
// give 0. Out-of-range values saturate instead of wrapping.
int64_t ReadInteger(const std::string& str);

// Appends the pieces of str between the separators c to vOut: an empty str appends
// nothing, otherwise n separators give n+1 pieces, empty pieces included.
void SplitString(const std::string& str, char c, std::vector<std::string>& vOut);

#endif // ZELVO_UTIL_STRENCODINGS_H
