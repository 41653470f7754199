// Text codecs and string helpers; see strencodings.h for the contracts.
#include "util/strencodings.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Decodes hex, Base64 and Base32 through 256-entry tables filled at compile time, and encodes the
// last two straight from their alphabet strings. Both decoders run through DecodeBaseN, which is
// told only the table, the bits per character and the group size; the public overloads choose the
// output container and whether validity is reported. The wildcard and hex overloads likewise share
// one worker each over string views. Nothing is kept between calls.
constexpr std::string_view SAFE_CHARS =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890 .,;_/:?@";
constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char BASE32_ALPHABET[] = "abcdefghijklmnopqrstuvwxyz234567";

constexpr std::array<signed char, 256> MakeHexTable()
{
    std::array<signed char, 256> t{};
    // Zero is a real digit value, so every entry outside the alphabet has to be -1 for the sign
    // test in the decoders to work.
    for (auto& v : t) v = -1;
    for (int i = 0; i < 10; i++) t['0' + i] = (signed char)i;
    for (int i = 0; i < 6; i++) {
        t['a' + i] = (signed char)(10 + i);
        t['A' + i] = (signed char)(10 + i);
    }
    return t;
}

constexpr std::array<signed char, 256> MakeBase64Table()
{
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; i++) t[(unsigned char)BASE64_ALPHABET[i]] = (signed char)i;
    return t;
}

// Both cases decode; the encoder writes lower case only.
constexpr std::array<signed char, 256> MakeBase32Table()
{
    std::array<signed char, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 26; i++) {
        t['a' + i] = (signed char)i;
        t['A' + i] = (signed char)i;
    }
    // The digits follow the 26 letters: '2' is 26 and '7' is 31, while 0, 1, 8 and 9 stay at -1.
    for (int i = 0; i < 6; i++) t['2' + i] = (signed char)(26 + i);
    return t;
}

constexpr std::array<signed char, 256> HEX_TABLE = MakeHexTable();
constexpr std::array<signed char, 256> BASE64_TABLE = MakeBase64Table();
constexpr std::array<signed char, 256> BASE32_TABLE = MakeBase32Table();

// Shared decoder of Base64 (6 bits, groups of 4 characters) and Base32 (5 bits,
// groups of 8). Bytes are emitted as soon as 8 bits have collected, so that a stop
// inside a group still returns the complete bytes decoded before it.
template <typename Out>
void DecodeBaseN(std::string_view in, const std::array<signed char, 256>& table, int nBits,
                 int nGroupChars, Out& out, bool* pfInvalid)
{
    if (pfInvalid) *pfInvalid = false;
    // Four Base64 characters reserve 4 * 6 / 8 = 3 bytes, the most they can decode to.
    out.reserve(in.size() * nBits / 8);

    size_t pos = 0;
    uint32_t acc = 0;
    int nAccBits = 0;
    int nInGroup = 0;
    while (pos < in.size()) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        signed char v = table[(unsigned char)in[pos]];
        if (v < 0) break;
        pos++;
        acc = (acc << nBits) | (uint32_t)v;
        nAccBits += nBits;
        // With "TQ==", T (19) and Q (16) make acc 19 * 64 + 16 = 1232 in 12 bits; 1232 >> 4 gives
        // 77, 'M', and 4 bits remain. At most 7 bits wait here, so one character completes at most
        // one byte.
        if (nAccBits >= 8) {
            nAccBits -= 8;
            out.push_back((typename Out::value_type)(acc >> nAccBits));
            // Drops the bits already emitted, so that after the loop acc holds just the unused
            // bits that are tested for zero.
            acc &= (1u << nAccBits) - 1;
        }
        nInGroup = (nInGroup + 1) % nGroupChars;
    }

    // Without a flag the work is done, as the bytes are already in out. A stop on a group boundary
    // counts as valid whatever character caused it.
    if (!pfInvalid || nInGroup == 0) return;
    // A leftover character that completes no byte can never be valid.
    if ((nInGroup * nBits) / 8 == ((nInGroup - 1) * nBits) / 8) {
        *pfInvalid = true;
        // Three leftover Base32 characters end here: 15 bits hold one whole byte, and so do the 10
        // bits of two.
        return;
    }
    // The unused low bits must be zero and the group must be closed by exactly the
    // padding that completes it, followed by a character outside the alphabet.
    bool fValid = (acc == 0);
    size_t nPad = (size_t)(nGroupChars - nInGroup);
    for (size_t i = 0; fValid && i < nPad; i++)
        fValid = pos + i < in.size() && in[pos + i] == '=';
    // The end of the text or one more "=" passes here, but "TQ==TQ" is invalid because data
    // resumes after the padding.
    if (fValid && pos + nPad < in.size() && table[(unsigned char)in[pos + nPad]] >= 0)
        fValid = false;
    *pfInvalid = !fValid;
}

bool WildcardMatchView(std::string_view str, std::string_view mask)
{
    // Greedy walk that backtracks to the most recent "*" only: it gives the same
    // answer as trying every split after each "*", in linear time per star.
    size_t s = 0, m = 0;
    size_t starMask = std::string_view::npos, starStr = 0;
    while (s < str.size()) {
        // Tested before the literal comparison, otherwise a "*" in the text would use up the
        // mask's star as an ordinary character.
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starStr = s;
        } else if (m < mask.size() && (mask[m] == '?' || mask[m] == str[s])) {
            m++;
            s++;
        } else if (starMask != std::string_view::npos) {
            // Lets the last star swallow one more character and retries the mask behind it. For
            // "aab" against "*ab" the second 'a' fails against 'b', the star takes the first 'a',
            // and "ab" then matches.
            m = starMask + 1;
            s = ++starStr;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') m++;
    // Any mask left after trailing stars needs characters the text no longer has.
    return m == mask.size();
}

std::vector<unsigned char> ParseHexView(std::string_view str)
{
    std::vector<unsigned char> vch;
    ParseHexInto(str, vch);
    return vch;
}

} // namespace

std::string SanitizeString(const std::string& str)
{
    std::string strResult;
    for (char c : str)
        if (SAFE_CHARS.find(c) != std::string_view::npos) strResult.push_back(c);
    return strResult;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

signed char HexDigit(char c)
{
    return HEX_TABLE[(unsigned char)c];
}

bool IsHex(const std::string& str)
{
    if (str.empty() || str.size() % 2 != 0) return false;
    for (char c : str)
        if (HexDigit(c) < 0) return false;
    return true;
}

std::vector<unsigned char> ParseHex(const char* psz)
{
    return ParseHexView(std::string_view(psz));
}

std::vector<unsigned char> ParseHex(const std::string& str)
{
    return ParseHexView(std::string_view(str));
}

std::string EncodeBase64(const unsigned char* pch, size_t len)
{
    std::string str;
    str.reserve((len + 2) / 3 * 4);
    size_t i = 0;
    // Written as a sum because len - 3 would wrap around for inputs shorter than three bytes.
    for (; i + 3 <= len; i += 3) {
        uint32_t n = (uint32_t)pch[i] << 16 | (uint32_t)pch[i + 1] << 8 | pch[i + 2];
        str += BASE64_ALPHABET[n >> 18];
        str += BASE64_ALPHABET[(n >> 12) & 63];
        str += BASE64_ALPHABET[(n >> 6) & 63];
        str += BASE64_ALPHABET[n & 63];
    }
    if (len - i == 1) {
        // The 8 bits fill one character and the top of a second, whose low four bits stay zero as
        // the decoder demands: 'M' gives "TQ==".
        uint32_t n = (uint32_t)pch[i] << 16;
        str += BASE64_ALPHABET[n >> 18];
        str += BASE64_ALPHABET[(n >> 12) & 63];
        str += "==";
    } else if (len - i == 2) {
        uint32_t n = (uint32_t)pch[i] << 16 | (uint32_t)pch[i + 1] << 8;
        str += BASE64_ALPHABET[n >> 18];
        str += BASE64_ALPHABET[(n >> 12) & 63];
        str += BASE64_ALPHABET[(n >> 6) & 63];
        str += '=';
    }
    return str;
}

std::string EncodeBase64(const std::string& str)
{
    return EncodeBase64(reinterpret_cast<const unsigned char*>(str.data()), str.size());
}

std::vector<unsigned char> DecodeBase64(const char* psz, bool* pfInvalid)
{
    std::vector<unsigned char> vch;
    DecodeBaseN(std::string_view(psz), BASE64_TABLE, 6, 4, vch, pfInvalid);
    return vch;
}

std::string DecodeBase64(const std::string& str)
{
    std::string strOut;
    DecodeBaseN(std::string_view(str), BASE64_TABLE, 6, 4, strOut, nullptr);
    return strOut;
}

std::vector<unsigned char> DecodeSignatureBase64(const std::string& str, bool& fInvalid)
{
    std::vector<unsigned char> vch = DecodeBase64(str.c_str(), &fInvalid);
    // 65 bytes encode to 88 characters, so longer text carries something extra. The size of str
    // also counts text behind an embedded NUL, where the decoder stopped.
    if (vch.size() == 65 && str.size() > EncodeBase64(vch.data(), vch.size()).size())
        fInvalid = true;
    return vch;
}

std::string EncodeBase32(const unsigned char* pch, size_t len)
{
    // Padding by the number of bytes in the last group: 0, 1, 2, 3, 4.
    static constexpr int PADDING[5] = {0, 6, 4, 3, 1};
    std::string str;
    str.reserve((len + 4) / 5 * 8);
    for (size_t i = 0; i < len; i += 5) {
        size_t n = len - i < 5 ? len - i : 5;
        uint64_t group = 0;
        // Missing bytes enter as zeros, so the first character is at bits 35 to 39 even in a short
        // group.
        for (size_t j = 0; j < 5; j++) group = group << 8 | (j < n ? pch[i + j] : 0);
        // One byte gives 8 - 6 = 2 characters: 'f' becomes "my======". PADDING has no entry for a
        // full group, hence the test of n.
        int nChars = 8 - (n < 5 ? PADDING[n] : 0);
        for (int k = 0; k < nChars; k++) str += BASE32_ALPHABET[(group >> (35 - 5 * k)) & 31];
        if (n < 5) str.append((size_t)PADDING[n], '=');
    }
    return str;
}

std::string EncodeBase32(const std::string& str)
{
    return EncodeBase32(reinterpret_cast<const unsigned char*>(str.data()), str.size());
}

std::vector<unsigned char> DecodeBase32(const char* psz, bool* pfInvalid)
{
    std::vector<unsigned char> vch;
    DecodeBaseN(std::string_view(psz), BASE32_TABLE, 5, 8, vch, pfInvalid);
    return vch;
}

std::string DecodeBase32(const std::string& str)
{
    std::string strOut;
    DecodeBaseN(std::string_view(str), BASE32_TABLE, 5, 8, strOut, nullptr);
    return strOut;
}

bool WildcardMatch(const char* psz, const char* mask)
{
    return WildcardMatchView(std::string_view(psz), std::string_view(mask));
}

bool WildcardMatch(const std::string& str, const std::string& mask)
{
    return WildcardMatchView(std::string_view(str), std::string_view(mask));
}

void SplitString(const std::string& str, char c, std::vector<std::string>& vOut)
{
    // Without this the loop would append one empty piece for an empty text.
    if (str.empty()) return;
    size_t start = 0;
    while (true) {
        size_t sep = str.find(c, start);
        if (sep == std::string::npos) {
            // After a final separator start equals the size, for which substr returns an empty
            // piece: "a," gives "a" and "".
            vOut.push_back(str.substr(start));
            return;
        }
        vOut.push_back(str.substr(start, sep - start));
        start = sep + 1;
    }
}

int64_t ReadInteger(const std::string& str)
{
    // With no end pointer taken, a text without digits cannot be told from "0".
    return std::strtoll(str.c_str(), nullptr, 10);
}
