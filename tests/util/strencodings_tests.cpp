// Tests of the text codecs and string helpers, against RFC 4648 vectors, the
// base64/base32 command-line tools and fnmatch(3).
#include "util/strencodings.h"

#include "util/allocators.h"

#include "common/process.h"

#include <gtest/gtest.h>

#include <fnmatch.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Turns a decoder's vector into a string that the tables' text can be compared with. The iterator
// pair carries each byte over, so a zero byte would not cut the result short.
std::string Bytes(const std::vector<unsigned char>& v)
{
    return std::string(v.begin(), v.end());
}

// EncodeBase32 writes lower case while the expected texts, from the RFC table and from the base32
// tool, are upper case, so those are lowered before comparing. Only A to Z change; digits and "="
// pass through.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

} // namespace

TEST(StrEncodings, SanitizeKeepsOnlyTheSafeSet)
{
    struct Case { std::string in, out; };
    // Characters outside the set are dropped, not replaced, so spaces on both sides of a dropped
    // run stay and end up next to each other, as in "rm rf  id". The case with the embedded zero
    // byte gives its length, 15, because construction from a plain literal would stop at that
    // byte.
    const Case cases[] = {
        {"Alert: upgrade to 1.3.2 now; see /news?id=5 @team_x",
         "Alert: upgrade to 1.3.2 now; see /news?id5 @team_x"},   // "=" is not safe
        {"a'b\"c&d|e$f`g", "abcdefg"},
        {"$(rm -rf ~) `id` <x> {y} [z] (w)!#%^*+=\\~", "rm rf  id x y z w"},
        {std::string("tab\there\nnl\0nul", 15), "tabherenlnul"},
        {"caf\xc3\xa9", "caf"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(SanitizeString(c.in), c.out) << c.in;
}

TEST(StrEncodings, HexDigitsAndIsHex)
{
    // The counter is an int because an unsigned char could never reach 256 and the loop would not
    // end. Where char is signed, the cast makes the upper half negative, and those values must
    // give -1 too.
    for (int c = 0; c < 256; c++) {
        int expected = -1;
        if (c >= '0' && c <= '9') expected = c - '0';
        if (c >= 'a' && c <= 'f') expected = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') expected = c - 'A' + 10;
        EXPECT_EQ(HexDigit((char)c), expected) << c;
    }

    struct Case { const char* text; bool hex; };
    // IsHex wants a non-empty, even number of digits and nothing else. It is stricter than
    // ParseHex below, which takes "12 34" and returns no bytes for an empty text.
    const Case cases[] = {
        {"", false}, {"a", false}, {"abc", false}, {"AB", true}, {"00ff10", true},
        {"0g", false}, {"0x12", false}, {"12 ", false}, {" 12", false}, {"DEADbeef", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsHex(c.text), c.hex) << c.text;
}

TEST(StrEncodings, ParseHexStopsSilently)
{
    struct Case { const char* text; std::vector<unsigned char> bytes; };
    const Case cases[] = {
        {"", {}},
        {"00ff7F", {0x00, 0xff, 0x7f}},
        {"12 34", {0x12, 0x34}},
        {"  \t12\n34  ", {0x12, 0x34}},
        {"123", {0x12}},          // the lone last digit is dropped
        {"1 2", {}},              // no white space inside a byte
        {"12zz34", {0x12}},       // the first other character ends the parse
        {"0x12", {}},
        {"AbCd", {0xab, 0xcd}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseHex(c.text), c.bytes) << c.text;
        EXPECT_EQ(ParseHex(std::string(c.text)), c.bytes) << c.text;
        // Into a vector of secure storage: the same bytes, which never moved
        // (the room for all of them was there before the first).
        std::vector<unsigned char, secure_allocator<unsigned char>> vchSecure = {0x55};
        ParseHexInto(c.text, vchSecure);
        EXPECT_EQ(std::vector<unsigned char>(vchSecure.begin(), vchSecure.end()), c.bytes) << c.text;
        // Two digits make one byte, so half the text length is the upper bound reserved. White
        // space only makes it too generous: "12 34" has five characters, room for two bytes.
        EXPECT_GE(vchSecure.capacity(), std::string(c.text).size() / 2) << c.text;
    }
    // One reservation and no growth: the capacity is what the text could hold.
    std::vector<unsigned char, secure_allocator<unsigned char>> vchKey;
    // 558 digits make 279 bytes. A vector that grew by doubling from one element would end with a
    // capacity of 512, so an exact 279 shows a single reservation.
    ParseHexInto(std::string(558, 'a'), vchKey);
    EXPECT_EQ(vchKey.size(), 279u);
    EXPECT_EQ(vchKey.capacity(), 279u);
}

// RFC 4648, section 10.
TEST(StrEncodings, Rfc4648Vectors)
{
    struct Case { const char* text; const char* base64; const char* base32; };
    // For "f", 0x66 or 01100110, base64 takes 011001 (25, "Z") and 10 filled up to 100000 (32,
    // "g"). Base32 takes 01100 (12, "M") and 110 filled up to 11000 (24, "Y").
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "MY======"},
        {"fo", "Zm8=", "MZXQ===="},
        {"foo", "Zm9v", "MZXW6==="},
        {"foob", "Zm9vYg==", "MZXW6YQ="},
        {"fooba", "Zm9vYmE=", "MZXW6YTB"},
        {"foobar", "Zm9vYmFy", "MZXW6YTBOI======"},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        EXPECT_EQ(EncodeBase64(text), c.base64) << text;
        EXPECT_EQ(EncodeBase32(text), Lower(c.base32)) << text;
        EXPECT_EQ(DecodeBase64(std::string(c.base64)), text);
        EXPECT_EQ(DecodeBase32(std::string(c.base32)), text);

        // Set to true before each call, so a decoder that left the flag untouched on good input
        // would fail the check.
        bool fInvalid = true;
        EXPECT_EQ(Bytes(DecodeBase64(c.base64, &fInvalid)), text);
        EXPECT_FALSE(fInvalid) << c.base64;
        fInvalid = true;
        EXPECT_EQ(Bytes(DecodeBase32(c.base32, &fInvalid)), text);
        EXPECT_FALSE(fInvalid) << c.base32;
        fInvalid = true;
        // The same text in lower case: the base32 decoder must take both cases, although the
        // encoder writes only one.
        EXPECT_EQ(Bytes(DecodeBase32(Lower(c.base32).c_str(), &fInvalid)), text);
        EXPECT_FALSE(fInvalid) << c.base32;
    }
}

// Every byte value and every tail length, checked against coreutils.
TEST(StrEncodings, MatchesCoreutils)
{
    // A writable array, since mkstemp replaces the X characters in place. Only the name is needed
    // afterwards, so the descriptor is closed and each round reopens the file by path.
    char path[] = "/tmp/zelvo_strenc_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    // The fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 rng(4648);
    std::vector<size_t> lengths;
    // Lengths 0 to 16 pass through every remainder of 3 and of 5, the group sizes in bytes of
    // base64 and base32, and so through each form of padding.
    for (size_t n = 0; n <= 16; n++) lengths.push_back(n);
    lengths.push_back(256);
    lengths.push_back(1001);
    for (size_t n : lengths) {
        std::vector<unsigned char> data(n);
        // The 256-byte round holds each byte value exactly once; the other rounds are random.
        for (size_t i = 0; i < n; i++) data[i] = n == 256 ? (unsigned char)i : (unsigned char)rng();
        {
            // The inner scope closes the stream, which flushes it, before the tools read the file.
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)n);
        }
        std::string b64, b32;
        // The -w0 option turns off line wrapping; otherwise the tools would put newlines into the
        // longer outputs and the texts would differ.
        ASSERT_TRUE(RunAndRead(std::string("base64 -w0 ") + path, b64));
        ASSERT_TRUE(RunAndRead(std::string("base32 -w0 ") + path, b32));
        EXPECT_EQ(EncodeBase64(data.data(), n), b64) << n;
        EXPECT_EQ(EncodeBase32(data.data(), n), Lower(b32)) << n;

        bool fInvalid = true;
        EXPECT_EQ(DecodeBase64(b64.c_str(), &fInvalid), data) << n;
        EXPECT_FALSE(fInvalid);
        EXPECT_EQ(DecodeBase32(b32.c_str(), &fInvalid), data) << n;
        EXPECT_FALSE(fInvalid);
    }
    unlink(path);
}

TEST(StrEncodings, DecodeBase64Tails)
{
    struct Case { const char* text; const char* bytes; bool invalid; };
    // An invalid text still yields the bytes decoded so far; only the flag tells. "QQ" is 010000
    // 010000: eight bits make "A" and four zero bits are spare. In "QR" the spare bits are 0001,
    // so the byte is the same but the flag is set.
    const Case cases[] = {
        {"QQ==", "A", false},
        {"QQ== trailing", "A", false},
        {"QQ===", "A", false},        // a third "=" is just a character outside the alphabet
        {"QQ=", "A", true},
        {"QQ", "A", true},
        {"QQ==A", "A", true},         // padding followed by an alphabet character
        {"QR==", "A", true},          // spare bits not zero
        {"QUI=", "AB", false},
        {"QUI", "AB", true},
        {"QUJ=", "AB", true},         // spare bits not zero
        {"QUI=x", "AB", true},
        {"Q", "", true},
        {"QUJDQ", "ABC", true},
        {"QUJD", "ABC", false},
        {"QUJD!", "ABC", false},      // no leftover: valid whatever follows
        {"QUJD QUJD", "ABC", false},  // white space stops decoding
        {"QUJD====", "ABC", false},
        {"=QUJD", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the decoder has to write the flag in
        // both the valid and the invalid cases.
        bool fInvalid = !c.invalid;
        EXPECT_EQ(Bytes(DecodeBase64(c.text, &fInvalid)), c.bytes) << c.text;
        EXPECT_EQ(fInvalid, c.invalid) << c.text;
        // Neither the string overload nor the call without a flag reports invalid input: both
        // return the same bytes as above.
        EXPECT_EQ(DecodeBase64(std::string(c.text)), c.bytes) << c.text;
        EXPECT_EQ(Bytes(DecodeBase64(c.text)), c.bytes) << c.text;
    }
}

TEST(StrEncodings, DecodeBase32Tails)
{
    struct Case { const char* text; const char* bytes; bool invalid; };
    // Each character holds five bits, so 2, 4, 5 or 7 leftover characters carry 1, 2, 3 or 4 bytes
    // and need 6, 4, 3 or 1 "=". In "mz", 01100 11001 gives 01100110, "f", with 01 to spare, which
    // makes it invalid.
    const Case cases[] = {
        {"my======", "f", false},
        {"MY======", "f", false},
        {"my=====", "f", true},       // one "=" short
        {"my======a", "f", true},
        {"my", "f", true},
        {"mz======", "f", true},      // spare bits not zero
        {"m", "", true},
        {"mzx", "f", true},           // 1, 3 and 6 leftover characters are never valid
        {"mzxw6y", "foo", true},
        {"mzxq====", "fo", false},
        {"mzxr====", "fo", true},
        {"mzxw6===", "foo", false},
        {"mzxw7===", "foo", true},
        {"mzxw6yq=", "foob", false},
        {"mzxw6yq", "foob", true},
        {"mzxw6yr=", "foob", true},
        {"mzxw6ytb", "fooba", false},
        {"mzxw6ytb!", "fooba", false},
        {"mzxw6ytb0", "fooba", false}, // "0" and "1" are outside the alphabet
        {"", "", false},
    };
    for (const Case& c : cases) {
        bool fInvalid = !c.invalid;
        EXPECT_EQ(Bytes(DecodeBase32(c.text, &fInvalid)), c.bytes) << c.text;
        EXPECT_EQ(fInvalid, c.invalid) << c.text;
        EXPECT_EQ(DecodeBase32(std::string(c.text)), c.bytes) << c.text;
    }
    // An onion address body: ten bytes, sixteen characters, no padding.
    const unsigned char onion[10] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    std::string text = EncodeBase32(onion, sizeof(onion));
    EXPECT_EQ(text.size(), 16u);
    // Compared as vectors because the first byte is zero, where a comparison as C strings would
    // end.
    EXPECT_EQ(DecodeBase32(text.c_str()), std::vector<unsigned char>(onion, onion + 10));
}

TEST(StrEncodings, WildcardMatch)
{
    struct Case { const char* text; const char* mask; bool match; };
    // The mask must cover the whole text, and case counts. "*" also matches nothing, while "?"
    // needs exactly one character. The last case has no match, and a matcher that retried each
    // star recursively would go through a huge number of splits before giving up.
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", "127.0.0.*", true},
        {"127.0.0.12", "127.0.0.?", false},
        {"192.168.1.7", "192.168.*.?", true},
        {"10.0.0.1", "127.*", false},
        {"abc", "ABC", false},
        {"", "", true},
        {"", "*", true},
        {"", "?", false},
        {"a", "", false},
        {"abc", "abc*", true},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"mississippi", "m*iss*ppi", true},
        {"mississippi", "m*iss*ppx", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*c", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildcardMatch(c.text, c.mask), c.match) << c.text << " ~ " << c.mask;
        EXPECT_EQ(WildcardMatch(std::string(c.text), std::string(c.mask)), c.match);
    }

    // Against fnmatch(3) over a small alphabet, where "*" and "?" mean the same.
    std::mt19937 rng(1);
    // Two letters only, so that random masks match often enough to test both outcomes. The
    // remainders 2 and 4 used below leave out each array's terminating zero.
    const char textChars[] = "ab";
    const char maskChars[] = "ab*?";
    for (int round = 0; round < 20000; round++) {
        std::string text, mask;
        // Texts have 0 to 6 characters and masks 0 to 5, so empty ones on either side come up as
        // well.
        for (size_t n = rng() % 7; n > 0; n--) text += textChars[rng() % 2];
        for (size_t n = rng() % 6; n > 0; n--) mask += maskChars[rng() % 4];
        bool expected = fnmatch(mask.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
        // An ASSERT, so the first mismatch ends the test instead of repeating the failure over the
        // remaining rounds.
        ASSERT_EQ(WildcardMatch(text, mask), expected) << text << " ~ " << mask;
    }
}

TEST(StrEncodings, SplitString)
{
    struct Case { std::string text; std::vector<std::string> pieces; };
    // Each separator adds a piece, even an empty one at either end, so "," gives two empty
    // strings. Empty text is the exception and gives no piece at all.
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {",", {"", ""}},
        {"a,b,,c", {"a", "b", "", "c"}},
        {",a,", {"", "a", ""}},
    };
    for (const Case& c : cases) {
        // The element already there must survive in front: SplitString appends to the vector and
        // does not clear it.
        std::vector<std::string> v{"kept"};
        SplitString(c.text, ',', v);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(v, expected) << c.text;
    }
}
