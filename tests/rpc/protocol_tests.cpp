// HTTP and JSON-RPC texts: request lines, headers, bodies and status lines as
// the readers take them (with the limits on lengths and line counts), the
// server's replies and the fixed 401 page, the client's request, and the
// three JSON-RPC objects.
#include "rpc/protocol.h"

#include "util/clock.h"

#include "common/locale.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <sstream>
#include <string>

using namespace std::string_literals;

// Feeds hand-written HTTP and JSON-RPC texts to the protocol functions and compares what comes
// back, mostly from tables of cases. The readers run on an in-memory stream, so no socket or
// server is needed, and their outputs start with marker values such as -1 or "stale" that show
// whether a call overwrote them. The writers are compared with exact texts, down to header order
// and line ends. Replies carry the current time, so the tests that compare a date hold a MockTime
// while they run.
TEST(RPCProtocol, RequestLine)
{
    struct Case {
        std::string line;
        bool fOk;
        // The minor version: 1 for HTTP/1.1, 0 for HTTP/1.0, for HTTP/2.0 and when no version is
        // given.
        int nProto;
        const char* method;
        std::string uri;
    };
    // The last two rows meet the length limit from both sides: "POST /" is 6 characters, so
    // MAX_HTTP_LINE - 6 more make a line of exactly MAX_HTTP_LINE, which is read, and one more is
    // refused. The "\n" is not counted. A minor version too large for an int becomes INT_MAX.
    const Case cases[] = {
        {"GET /x HTTP/1.1\r\n", true, 1, "GET", "/x"},
        {"POST / HTTP/1.1\r\n", true, 1, "POST", "/"},
        {"POST / HTTP/1.0\n", true, 0, "POST", "/"},
        {"POST / HTTP/2.0\n", true, 0, "POST", "/"},
        {"POST / HTTP/1.1 more words\n", true, 1, "POST", "/"},
        {"POST /\n", true, 0, "POST", "/"},
        {"POST /\r\n", true, 0, "POST", "/\r"},  // the "\r" stays in the URI
        {"POST / HTTP/1.99999999999999999999\n", true, INT_MAX, "POST", "/"},
        {"PUT / HTTP/1.1\n", false, 0, "", ""},
        {"post / HTTP/1.1\n", false, 0, "", ""},
        {"POST\n", false, 0, "", ""},
        {"POST x HTTP/1.1\n", false, 0, "", ""},
        {"POST  / HTTP/1.1\n", false, 0, "", ""},
        {"\n", false, 0, "", ""},
        {"", false, 0, "", ""},
        {"POST /" + std::string(MAX_HTTP_LINE - 6, 'a') + "\n", true, 0, "POST", "/" + std::string(MAX_HTTP_LINE - 6, 'a')},
        {"POST /" + std::string(MAX_HTTP_LINE - 5, 'a') + "\n", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.line);
        int nProto = -1;
        std::string strMethod, strURI;
        EXPECT_EQ(ReadHTTPRequestLine(stream, nProto, strMethod, strURI), c.fOk) << c.line.substr(0, 40);
        // After a refusal the outputs are not compared, so the zeros and empty strings in those
        // rows are only fillers.
        if (c.fOk) {
            EXPECT_EQ(nProto, c.nProto) << c.line;
            EXPECT_EQ(strMethod, c.method) << c.line;
            EXPECT_EQ(strURI, c.uri) << c.line.substr(0, 40);
        }
    }
}

// Headers and body after the request line. status: nullopt for a broken
// message, which the server closes without a reply.
TEST(RPCProtocol, Message)
{
    struct Case {
        std::string text;
        int nProto;
        std::optional<int> status;
        std::string body;
        const char* connection;  // the normalised header after a read of 200
    };
    // The largest body that is accepted, 33554432 bytes (32 * 1024 * 1024); the row that announces
    // one byte more gets 500.
    const std::string big(MAX_HTTP_CONTENT_LENGTH, 'x');
    std::string hundredLines, hundredAndOneLines;
    // X-0 to X-98 and Content-Length make 100 header lines, the most that are read. Content-Length
    // is the hundredth, so a body of "ab" also proves that the last permitted line is still
    // parsed.
    for (int i = 0; i < 99; i++) hundredLines += "X-" + std::to_string(i) + ": v\r\n";
    hundredLines += "Content-Length: 2\r\n";
    hundredAndOneLines = hundredLines + "X-last: v\r\n";
    // Content-Length is read up to the first character that is no digit, so 12abc means 12, and of
    // two such headers the later one counts. 4294967308 is 2^32 + 12 and would become 12 if cut to
    // 32 bits. In the line limit rows "X: " and "\r" take 4 characters, so MAX_HTTP_LINE - 4
    // letters fill the line exactly. Without a Connection header, nProto 1 gives keep-alive and 0
    // gives close.
    const Case cases[] = {
        {"Content-Length: 12abc\r\n\r\n" + std::string(12, 'b') + "rest", 1, 200, std::string(12, 'b'), "keep-alive"},
        {"CONTENT-LENGTH: 2\r\n\r\nab", 1, 200, "ab", "keep-alive"},
        {"no colon here\r\ncontent-length:   2  \r\n\r\nab", 1, 200, "ab", "keep-alive"},
        {"Content-Length: 5\r\nContent-Length: 2\r\n\r\nab", 1, 200, "ab", "keep-alive"},
        {"\r\n", 0, 200, "", "close"},
        {"", 1, 200, "", "keep-alive"},
        {"Connection: Close\r\n\r\n", 1, 200, "", "keep-alive"},  // compared exactly
        {"Connection: close\r\n\r\n", 1, 200, "", "close"},
        {"Connection: keep-alive\n\n", 0, 200, "", "keep-alive"},
        {"Content-Length: 33554432\r\n\r\n" + big, 1, 200, big, "keep-alive"},
        {"Content-Length: 33554433\r\n\r\n" + big + "x", 1, 500, "", nullptr},
        {"Content-Length: -1\r\n\r\n", 1, 500, "", nullptr},
        {"Content-Length: 4294967308\r\n\r\n" + std::string(12, 'b'), 1, 500, "", nullptr},  // never read as 12
        {"Content-Length: 99999999999999999999\r\n\r\n", 1, 500, "", nullptr},
        {"Content-Length: -99999999999999999999\r\n\r\n", 1, 500, "", nullptr},
        {"Content-Length: 10\r\n\r\nabc", 1, std::nullopt, "", nullptr},  // short: never run
        {hundredLines + "\r\nab", 1, 200, "ab", "keep-alive"},
        {hundredAndOneLines + "\r\nab", 1, std::nullopt, "", nullptr},
        {"X: " + std::string(MAX_HTTP_LINE - 3, 'v') + "\r\n\r\n", 1, std::nullopt, "", nullptr},  // "\r" counts
        {"X: " + std::string(MAX_HTTP_LINE - 4, 'v') + "\r\n\r\n", 1, 200, "", "keep-alive"},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.text);
        // Both outputs start dirty: a reader that added to the old map or kept the old body would
        // fail below, for refused messages too.
        HTTPHeaders mapHeaders{{"stale", "x"}};
        std::string strBody = "stale";
        const std::optional<int> status = ReadHTTPMessage(stream, mapHeaders, strBody, c.nProto);
        const std::string label = c.text.substr(0, 48);
        EXPECT_EQ(status, c.status) << label;
        EXPECT_EQ(strBody, c.body) << label;
        EXPECT_EQ(mapHeaders.count("stale"), 0u) << label;
        // A null connection marks a refused message. After a 500 the map must have gained no
        // connection entry; after a broken message this is left open.
        if (c.connection != nullptr) {
            EXPECT_EQ(mapHeaders["connection"], c.connection) << label;
        } else if (status == 500) {
            EXPECT_EQ(mapHeaders.count("connection"), 0u) << label;
        }
    }
}

TEST(RPCProtocol, HeaderValues)
{
    // Blanks around names and values are dropped, names become lower case, values keep their case,
    // and a header with an empty value still gets an entry.
    std::istringstream stream("Host:  127.0.0.1 \r\n  Authorization : Basic dTpw\r\nX-Empty:\r\n\r\n");
    HTTPHeaders mapHeaders;
    // The return is the content length, 0 here because no Content-Length line is present.
    EXPECT_EQ(ReadHTTPHeaders(stream, mapHeaders), 0);
    EXPECT_EQ(mapHeaders, (HTTPHeaders{{"host", "127.0.0.1"}, {"authorization", "Basic dTpw"}, {"x-empty", ""}}));
}

TEST(RPCProtocol, StatusLine)
{
    struct Case {
        std::string line;
        int nStatus;
        int nProto;  // -1: left alone
    };
    // The version is found even behind a stray "X", the status stops at the first character that
    // is no digit, and a number too large for an int becomes INT_MAX. A line without a version, an
    // empty one and one beyond MAX_HTTP_LINE all give 500.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n", 200, 1},
        {"HTTP/1.0 401 Authorization Required\r\n", 401, 0},
        {"HTTP/1.1 302 \r\n", 302, 1},
        {"HTTP/1.1 404x\r\n", 404, 1},
        {"XHTTP/1.1 200 OK\r\n", 200, 1},
        {"HTTP/1.1 99999999999 Big\r\n", INT_MAX, 1},
        {"garbage\r\n", 500, -1},
        {"", 500, -1},
        {"HTTP/1.1 200 " + std::string(MAX_HTTP_LINE, 'x') + "\n", 500, -1},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.line);
        // No row expects -1 from a parsed version, so finding it afterwards proves that the reader
        // did not touch the argument.
        int nProto = -1;
        EXPECT_EQ(ReadHTTPStatus(stream, nProto), c.nStatus) << c.line.substr(0, 40);
        EXPECT_EQ(nProto, c.nProto) << c.line.substr(0, 40);
    }
}

namespace {

// Mock time for one test: 2026-12-21 05:26:00 UTC, a Monday.
class MockTime
{
public:
    MockTime() { SetMockTime(1797830760); }
    // The mock time is global, so it is reset even when a failed ASSERT leaves the test early.
    ~MockTime() { SetMockTime(0); }
};

} // namespace

TEST(RPCProtocol, Replies)
{
    MockTime mockTime;
    EXPECT_EQ(rfc1123Time(), "Mon, 21 Dec 2026 05:26:00 +0000");
    // Content-Length is 3 because the newline after "{}" belongs to the body.
    EXPECT_EQ(HTTPReply(200, "{}\n", true), "HTTP/1.1 200 OK\r\n"
                                            "Date: Mon, 21 Dec 2026 05:26:00 +0000\r\n"
                                            "Connection: keep-alive\r\n"
                                            "Content-Length: 3\r\n"
                                            "Content-Type: application/json\r\n"
                                            "Server: Zelvo-json-rpc/v1.3.2.0\r\n"
                                            "\r\n"
                                            "{}\n");
    struct Case {
        int nStatus;
        const char* line;
    };
    // 302 stands for a status without a reason text: the space after the number remains.
    const Case cases[] = {
        {400, "HTTP/1.1 400 Bad Request\r\n"},      {403, "HTTP/1.1 403 Forbidden\r\n"},
        {404, "HTTP/1.1 404 Not Found\r\n"},        {500, "HTTP/1.1 500 Internal Server Error\r\n"},
        {302, "HTTP/1.1 302 \r\n"},
    };
    for (const Case& c : cases) {
        const std::string strReply = HTTPReply(c.nStatus, "", false);
        // Only the status line comes before "Date:", so the cut leaves exactly that line. If the
        // date were missing, the whole reply would be compared and fail.
        EXPECT_EQ(strReply.substr(0, strReply.find("Date:")), c.line);
        EXPECT_NE(strReply.find("\r\nConnection: close\r\nContent-Length: 0\r\n"), std::string::npos) << c.nStatus;
    }
}

TEST(RPCProtocol, UnauthorizedPage)
{
    MockTime mockTime;
    const std::string strPage = "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\r\n"
                                "\"http://www.w3.org/TR/1999/REC-html401-19991224/loose.dtd\">\r\n"
                                "<HTML>\r\n"
                                "<HEAD>\r\n"
                                "<TITLE>Error</TITLE>\r\n"
                                "<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>\r\n"
                                "</HEAD>\r\n"
                                "<BODY><H1>401 Unauthorized.</H1></BODY>\r\n"
                                "</HTML>\r\n";
    // Ties the page text to the literal 296 in the Content-Length header below; a change to the
    // page must change both.
    EXPECT_EQ(strPage.size(), 296u);
    const std::string strExpected = "HTTP/1.0 401 Authorization Required\r\n"
                                    "Date: Mon, 21 Dec 2026 05:26:00 +0000\r\n"
                                    "Server: Zelvo-json-rpc/v1.3.2.0\r\n"
                                    "WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"
                                    "Content-Type: text/html\r\n"
                                    "Content-Length: 296\r\n"
                                    "\r\n" +
                                    strPage;
    EXPECT_EQ(HTTPReply(401, "", false), strExpected);
    // Body and keep-alive flag have no influence on a 401: the page replaces the body, and no
    // Connection header is sent.
    EXPECT_EQ(HTTPReply(401, "{\"ignored\":1}", true), strExpected);
}

// Day and month names stay English under a German locale.
TEST(RPCProtocol, DateWhateverTheLocale)
{
    MockTime mockTime;
    // Without the German locale the checks below would pass and prove nothing, so the test stops
    // here.
    ASSERT_TRUE(MakeGermanLocale());
    ScopedLocale locale("de_DE.UTF-8");
    EXPECT_EQ(rfc1123Time(), "Mon, 21 Dec 2026 05:26:00 +0000");
    EXPECT_NE(HTTPReply(200, "", false).find("\r\nDate: Mon, 21 Dec 2026 05:26:00 +0000\r\n"), std::string::npos);
}

TEST(RPCProtocol, ClientRequest)
{
    // The caller's headers follow the fixed ones in order of name, not in the order given: Zeta is
    // passed first and written last.
    EXPECT_EQ(HTTPPost("{}", {{"Zeta", "z"}, {"Authorization", "Basic dTpw"}}),
              "POST / HTTP/1.1\r\n"
              "User-Agent: Zelvo-json-rpc/v1.3.2.0\r\n"
              "Host: 127.0.0.1\r\n"
              "Content-Type: application/json\r\n"
              "Content-Length: 2\r\n"
              "Connection: close\r\n"
              "Accept: application/json\r\n"
              "Authorization: Basic dTpw\r\n"
              "Zeta: z\r\n"
              "\r\n"
              "{}");
}

TEST(RPCProtocol, JSONRPCObjects)
{
    // A real number is written with eight decimals, while the integer id stays as it is.
    EXPECT_EQ(JSONRPCReply(1.0, Value(), 1), "{\"result\":1.00000000,\"error\":null,\"id\":1}\n");
    const Object error = JSONRPCError(RPC_METHOD_NOT_FOUND, "Method not found");
    // A non-null error wins: the result passed in is replaced by null.
    EXPECT_EQ(JSONRPCReply("ignored", error, "x"),
              "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":\"x\"}\n");
    EXPECT_EQ(JSONRPCReplyObj(5, Value(), Value()), JSONRPCReplyObj(5, Value(), Value()));
    EXPECT_EQ(FindValue(JSONRPCReplyObj(5, error, 2), "result"), Value());
    // Params and id go out as given, so even an array can serve as id.
    EXPECT_EQ(JSONRPCRequest("getblock", Array{Value("00"), Value(true)}, Array{Value(7)}),
              "{\"method\":\"getblock\",\"params\":[\"00\",true],\"id\":[7]}\n");
}
