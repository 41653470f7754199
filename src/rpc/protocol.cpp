// HTTP and JSON-RPC message texts.
#include "rpc/protocol.h"

#include "rpc/jsonwriter.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/strencodings.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Reads one line into strLine without its "\n". False, with the rest of the
// line left unread, once it grows beyond MAX_HTTP_LINE bytes.
bool ReadLine(std::istream& stream, std::string& strLine)
{
    strLine.clear();
    // Bytes come straight from the stream buffer, which skips the per-call checks of istream. The
    // stream's state bits are therefore not updated for us, and this function sets them itself.
    std::streambuf* buf = stream.rdbuf();
    // A stream that has already ended gives an empty line and true, not false. Callers then meet
    // it as a line with too few words, or as the blank line that ends the headers.
    if (buf == nullptr || !stream.good()) {
        stream.setstate(std::ios_base::eofbit | std::ios_base::failbit);
        return true;
    }
    for (;;) {
        const int c = buf->sbumpc();
        // Bytes read before the end are kept as a line: "POST /" followed by a close still returns
        // "POST /". Only eofbit is set here; the next call finds the stream no longer good and
        // adds failbit.
        if (c == std::char_traits<char>::eof()) {
            stream.setstate(std::ios_base::eofbit);
            return true;
        }
        if (c == '\n')
            return true;
        // Tested before the append, so a line of exactly 8192 bytes passes when its "\n" comes
        // next, while byte 8193 makes it fail. A "\r" counts towards the length.
        if (strLine.size() == MAX_HTTP_LINE)
            return false;
        strLine.push_back(static_cast<char>(c));
    }
}

// The words of a line between single blanks; two blanks give an empty word.
std::vector<std::string> SplitWords(const std::string& strLine)
{
    std::vector<std::string> vWords;
    SplitString(strLine, ' ', vWords);
    return vWords;
}

// A decimal number read like atoi (leading white space, a sign, the digits
// that follow, 0 when there are none), saturating at the int range instead of
// wrapping.
int ParseSaturatingInt(const std::string& str, size_t nPos = 0)
{
    while (nPos < str.size() && IsSpace(str[nPos])) nPos++;
    bool fNegative = false;
    // At most one sign is taken. In "-+5" the loop below stops at the "+" at once and the result
    // is 0.
    if (nPos < str.size() && (str[nPos] == '+' || str[nPos] == '-'))
        fNegative = str[nPos++] == '-';
    // The limit is a magnitude: 2147483647 for positive numbers and 2147483648 for negative ones.
    // The latter does not fit an int, hence the 64-bit type.
    const int64_t nLimit = fNegative ? -static_cast<int64_t>(std::numeric_limits<int>::min())
                                     : std::numeric_limits<int>::max();
    int64_t n = 0;
    // n never exceeds 2147483648 before a step, so n * 10 + 9 stays far inside 64 bits. Once the
    // limit is reached, further digits keep it there: "99999999999" ends as 2147483647.
    for (; nPos < str.size() && str[nPos] >= '0' && str[nPos] <= '9'; nPos++)
        n = std::min(nLimit, n * 10 + (str[nPos] - '0'));
    return static_cast<int>(fNegative ? -n : n);
}

// The number after "HTTP/1." in text; 0 when text does not contain it.
int ProtocolMinorVersion(const std::string& str)
{
    const size_t nPos = str.find("HTTP/1.");
    // 7 is the length of "HTTP/1.", so "HTTP/1.1" gives 1. "HTTP/1.0" and "HTTP/2" both give 0,
    // the value that makes ReadHTTPBody default to "close".
    return nPos == std::string::npos ? 0 : ParseSaturatingInt(str, nPos + 7);
}

std::string Trimmed(const std::string& str)
{
    size_t nBegin = 0, nEnd = str.size();
    while (nBegin < nEnd && IsSpace(str[nBegin])) nBegin++;
    while (nEnd > nBegin && IsSpace(str[nEnd - 1])) nEnd--;
    return str.substr(nBegin, nEnd - nBegin);
}

// Changes ASCII letters only and so does not depend on the locale. ReadHTTPHeaders needs this for
// its map keys, which are looked up as "content-length" and "connection".
std::string LowerCased(std::string str)
{
    for (char& c : str)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return str;
}

// 401 has no case because HTTPReply answers it with its own fixed text before this function is
// reached.
const char* StatusText(int nStatus)
{
    switch (nStatus) {
    case HTTP_OK: return "OK";
    case HTTP_BAD_REQUEST: return "Bad Request";
    case HTTP_FORBIDDEN: return "Forbidden";
    case HTTP_NOT_FOUND: return "Not Found";
    case HTTP_INTERNAL_SERVER_ERROR: return "Internal Server Error";
    default: return "";
    }
}

} // namespace

bool ReadHTTPRequestLine(std::istream& stream, int& nProtoRet, std::string& strMethodRet, std::string& strURIRet)
{
    std::string strLine;
    if (!ReadLine(stream, strLine))
        return false;
    const std::vector<std::string> vWords = SplitWords(strLine);
    if (vWords.size() < 2)
        return false;
    if (vWords[0] != "GET" && vWords[0] != "POST")
        return false;
    if (vWords[1].empty() || vWords[1][0] != '/')
        return false;
    // The results are assigned only after every check has passed, so a false return leaves the
    // caller's variables as they were.
    strMethodRet = vWords[0];
    strURIRet = vWords[1];
    nProtoRet = vWords.size() > 2 ? ProtocolMinorVersion(vWords[2]) : 0;
    return true;
}

int ReadHTTPStatus(std::istream& stream, int& nProtoRet)
{
    std::string strLine;
    if (!ReadLine(stream, strLine))
        return HTTP_INTERNAL_SERVER_ERROR;
    const std::vector<std::string> vWords = SplitWords(strLine);
    if (vWords.size() < 2)
        return HTTP_INTERNAL_SERVER_ERROR;
    // The whole line is searched because a status line begins with the protocol: "HTTP/1.1 200 OK"
    // gives 1 here and 200 from word two below.
    nProtoRet = ProtocolMinorVersion(strLine);
    return ParseSaturatingInt(vWords[1]);
}

std::optional<int> ReadHTTPHeaders(std::istream& stream, HTTPHeaders& mapHeadersRet)
{
    // One buffer for every line, large enough for the longest, and wiped at
    // the end: a line may carry credentials, and neither a regrowth nor a
    // copy of it may leave them in freed memory.
    std::string strLine;
    strLine.reserve(MAX_HTTP_LINE + 1);
    // The destructor runs on every return path and also when an exception leaves. wipe must be
    // declared after strLine: locals are destroyed in reverse order, so the string still exists
    // when it is wiped.
    struct LineWipe {
        std::string& str;
        ~LineWipe() { WipeString(str); }
    } wipe{strLine};

    int nLen = 0;
    for (size_t nLines = 0;; nLines++) {
        if (!ReadLine(stream, strLine))
            return std::nullopt;
        // A stream that ends inside the headers also arrives here as an empty line and returns the
        // length found so far. If that length is above 0, ReadHTTPBody then comes up short and
        // reports the message as broken.
        if (strLine.empty() || strLine == "\r")
            return nLen;
        // Tested after the blank line, so 100 header lines followed by a blank one are accepted
        // and the 101st header line is refused. Lines without ":" count too.
        if (nLines == MAX_HTTP_HEADER_LINES)
            return std::nullopt;
        const size_t nColon = strLine.find(':');
        if (nColon == std::string::npos)
            continue;
        const std::string strName = LowerCased(Trimmed(strLine.substr(0, nColon)));
        // The value is trimmed by moving two indexes, not with Trimmed as for the name, because
        // substr and Trimmed would leave unwiped temporary copies of it.
        size_t nBegin = nColon + 1, nEnd = strLine.size();
        while (nBegin < nEnd && IsSpace(strLine[nBegin])) nBegin++;
        while (nEnd > nBegin && IsSpace(strLine[nEnd - 1])) nEnd--;
        std::string& strValue = mapHeadersRet[strName];
        WipeString(strValue);  // the value of an earlier line of the same name
        strValue.assign(strLine, nBegin, nEnd - nBegin);
        // With repeated headers the last one decides, in step with the map entry. "12abc" gives 12
        // and "abc" gives 0; a huge number saturates and is then refused by the range check in
        // ReadHTTPBody.
        if (strName == "content-length")
            nLen = ParseSaturatingInt(strValue);
    }
}

std::optional<int> ReadHTTPBody(std::istream& stream, int nContentLength, HTTPHeaders& mapHeaders,
                                std::string& strBodyRet, int nProto)
{
    strBodyRet.clear();
    if (nContentLength < 0 || nContentLength > MAX_HTTP_CONTENT_LENGTH)
        return HTTP_INTERNAL_SERVER_ERROR;

    // In pieces, so that memory follows the bytes that really arrive.
    const size_t nLen = static_cast<size_t>(nContentLength);
    constexpr size_t nPiece = 65536;
    // For a length of 150000 the pieces are 65536, 65536 and 18928 bytes. A length of 0 skips the
    // loop, so the stream is not touched.
    while (strBodyRet.size() < nLen) {
        const size_t nHave = strBodyRet.size();
        const size_t nWant = std::min(nPiece, nLen - nHave);
        strBodyRet.resize(nHave + nWant);
        stream.read(&strBodyRet[nHave], static_cast<std::streamsize>(nWant));
        // read() blocks until the piece is full or the stream ends or fails, so a smaller count
        // means that no more will come. The partial body is dropped so that no caller can take it
        // for a whole one.
        if (static_cast<size_t>(stream.gcount()) != nWant) {
            strBodyRet.clear();
            return std::nullopt;
        }
    }

    // operator[] creates the entry when the header was absent, so after a return of 200 the caller
    // can rely on "connection" being present.
    std::string& strConnection = mapHeaders["connection"];
    if (strConnection != "close" && strConnection != "keep-alive")
        strConnection = nProto >= 1 ? "keep-alive" : "close";
    return HTTP_OK;
}

std::optional<int> ReadHTTPMessage(std::istream& stream, HTTPHeaders& mapHeadersRet, std::string& strBodyRet,
                                   int nProto)
{
    mapHeadersRet.clear();
    strBodyRet.clear();
    const std::optional<int> nLen = ReadHTTPHeaders(stream, mapHeadersRet);
    if (!nLen)
        return std::nullopt;
    // A negative length is passed on as it is; the range check there turns it into 500, while a
    // broken header block has already returned nothing.
    return ReadHTTPBody(stream, *nLen, mapHeadersRet, strBodyRet, nProto);
}

std::string rfc1123Time()
{
    // Every reply carries the date, and formatting it costs more than the
    // rest of a small reply: each thread keeps the text of its last second.
    thread_local int64_t nCachedTime = -1;
    thread_local std::string strCached;
    const int64_t nTime = GetTime();
    // Compared with != and not <, so the text is also renewed when the clock is set back. The
    // start value -1 makes a thread's first call format the date.
    if (nTime != nCachedTime) {
        strCached = DateTimeStrFormat("%a, %d %b %Y %H:%M:%S +0000", nTime);
        nCachedTime = nTime;
    }
    return strCached;
}

std::string HTTPReply(int nStatus, const std::string& strBody, bool fKeepAlive)
{
    // The length 296 in this text is a literal that counts the page from "<!DOCTYPE" to the last
    // "\r\n", with two bytes for each line end. Any edit to the page must change the number as
    // well.
    if (nStatus == HTTP_UNAUTHORIZED)
        return strprintf("HTTP/1.0 401 Authorization Required\r\n"
                         "Date: %s\r\n"
                         "Server: Zelvo-json-rpc/%s\r\n"
                         "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                         "Content-Type: text/html\r\n"
                         "Content-Length: 296\r\n"
                         "\r\n"
                         "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
                         "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">\r\n"
                         "<HTML>\r\n"
                         "<HEAD>\r\n"
                         "<TITLE>Error</TITLE>\r\n"
                         "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
                         "</HEAD>\r\n"
                         "<BODY><H1>401 Unauthorized.</H1></BODY>\r\n"
                         "</HTML>\r\n",
                         rfc1123Time(), FormatFullVersion());
    return HTTPReplyHeader(nStatus, strBody.size(), fKeepAlive) + strBody;
}

std::string HTTPReplyHeader(int nStatus, size_t nBodyLength, bool fKeepAlive)
{
    return strprintf("HTTP/1.1 %d %s\r\n"
                     "Date: %s\r\n"
                     "Connection: %s\r\n"
                     "Content-Length: %u\r\n"
                     "Content-Type: application/json\r\n"
                     "Server: Zelvo-json-rpc/%s\r\n"
                     "\r\n",
                     nStatus, StatusText(nStatus), rfc1123Time(), fKeepAlive ? "keep-alive" : "close", nBodyLength,
                     FormatFullVersion());
}

std::string HTTPPost(const std::string& strBody, const HTTPHeaders& mapRequestHeaders)
{
    std::string str = strprintf("POST / HTTP/1.1\r\n"
                                "User-Agent: Zelvo-json-rpc/%s\r\n"
                                "Host: 127.0.0.1\r\n"
                                "Content-Type: application/json\r\n"
                                "Content-Length: %u\r\n"
                                "Connection: close\r\n"
                                "Accept: application/json\r\n",
                                FormatFullVersion(), strBody.size());
    // Content-Length above counts strBody alone, so extra headers do not affect it. The "\r\n"
    // added after this loop is the blank line that separates headers and body.
    for (const auto& [strName, strValue] : mapRequestHeaders)
        str += strName + ": " + strValue + "\r\n";
    return str + "\r\n" + strBody;
}

Object JSONRPCError(int nCode, const std::string& strMessage)
{
    Object error;
    error.emplace_back("code", nCode);
    error.emplace_back("message", strMessage);
    return error;
}

std::string JSONRPCRequest(const std::string& strMethod, const Array& params, const Value& id)
{
    Object request;
    request.emplace_back("method", strMethod);
    request.emplace_back("params", params);
    request.emplace_back("id", id);
    // The newline is part of the returned text, so a caller that passes it to HTTPPost has it
    // counted in Content-Length.
    return WriteJSON(request) + "\n";
}

Object JSONRPCReplyObj(const Value& result, const Value& error, const Value& id)
{
    Object reply;
    reply.emplace_back("result", error.IsNull() ? result : Value());
    reply.emplace_back("error", error);
    reply.emplace_back("id", id);
    return reply;
}

std::string JSONRPCReply(const Value& result, const Value& error, const Value& id)
{
    return WriteJSON(JSONRPCReplyObj(result, error, id)) + "\n";
}
