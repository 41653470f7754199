// The connection service against real clients on loopback: curl, python3's
// http.client and raw sockets, over the server running in this program and
// serving a small stored chain.
#include "rpc/server.h"
#include "rpc/service.h"
#include "util/shutdown.h"

#include "common/chain/chain_fixture.h"
#include "common/logcapture.h"
#include "common/process.h"
#include "common/python.h"
#include "common/rpcserver.h"
#include "common/files.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {


// Splits at line feeds and drops one carriage return before each. Empty lines are kept, but a
// final line feed adds none: "a\r\n\r\nb\n" gives "a", "" and "b". The blank line between headers
// and body can therefore be counted on.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> vLines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        vLines.push_back(line);
    }
    return vLines;
}

double MillisSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock does not jump when the system time is set, so the limits checked against
    // this value stay meaningful.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The limits of the connections accepted while it exists.
class ScopedConnectionLimits
{
public:
    // Declare it before the server in a test: locals are destroyed in reverse order, so the server
    // is gone before the limits change back. Leaving out nConnections passes 0, the same value the
    // destructor restores.
    ScopedConnectionLimits(int nIdleMillis, int nRequestMillis, size_t nConnections = 0)
    {
        SetRPCIdleTimeoutForTests(nIdleMillis);
        SetRPCRequestTimeoutForTests(nRequestMillis);
        SetRPCConnectionLimitForTests(nConnections);
    }
    ~ScopedConnectionLimits()
    {
        // Puts back the constants, not the values found on entry. Nested scopes would therefore
        // lose the outer one's limits when the inner one ends.
        SetRPCIdleTimeoutForTests(RPC_IDLE_TIMEOUT_MILLIS);
        SetRPCRequestTimeoutForTests(RPC_REQUEST_TIMEOUT_MILLIS);
        SetRPCConnectionLimitForTests(0);
    }
};

// Asks the server to close after its reply, so that a client reading until the end is done at once
// and does not sit out a keep-alive connection.
std::string CloseRequest(const TestRPCServer& server, const std::string& strBody = GETBLOCKCOUNT)
{
    return PostRequest(strBody, server.UserColonPassword(), "Connection: close\r\n");
}

// One chain of three blocks on the genesis block, one server for the tests
// that need no options of their own.
class ServiceTest : public ::testing::Test
{
protected:
    // Runs once for the suite. The tests share this server and chain, so none of them may stop the
    // server or add blocks; the replies are expected to show a height of 3.
    static void SetUpTestSuite()
    {
        chain = new ChainFixture;
        chain->ExtendWork(3, 120);
        server = new TestRPCServer;
        ASSERT_TRUE(server->Started()) << server->Refusal();
    }
    static void TearDownTestSuite()
    {
        // The reverse of the order of creation: the server answers from the chain, so it has to be
        // gone before the chain is deleted.
        delete server;
        delete chain;
    }
    static std::string Curl(const std::string& args)
    {
        // The error stream is merged in because curl writes the connection details of -v there,
        // and some tests search for them. The limit of 10 s keeps a reply that never comes from
        // hanging the suite.
        return ShellOutput("curl -s -m 10 " + args + " 2>&1");
    }
    // Static, because the suite's set-up and tear-down run without a test object. Inline lets them
    // be defined inside the class.
    static inline ChainFixture* chain = nullptr;
    static inline TestRPCServer* server = nullptr;
};

TEST_F(ServiceTest, CurlCallGetsTheFixedHeadersAndTheReply)
{
    const std::string out = Curl("-i --user " + server->UserColonPassword() + " --data-binary '" + GETBLOCKCOUNT +
                                 "' " + server->Url());
    const std::vector<std::string> vLines = Lines(out);
    // The status line, five headers, the empty line and the body make eight, so an additional
    // header fails here before the lines are compared one by one.
    ASSERT_EQ(vLines.size(), 8u) << out;
    EXPECT_EQ(vLines[0], "HTTP/1.1 200 OK");
    EXPECT_EQ(vLines[1].rfind("Date: ", 0), 0u) << vLines[1];
    EXPECT_EQ(vLines[1].substr(vLines[1].size() - 6), " +0000");
    EXPECT_EQ(vLines[2], "Connection: keep-alive");
    // The JSON text is 32 characters long and the line feed after it is counted too, which makes
    // 33.
    EXPECT_EQ(vLines[3], "Content-Length: 33");
    EXPECT_EQ(vLines[4], "Content-Type: application/json");
    EXPECT_EQ(vLines[5], "Server: Zelvo-json-rpc/v1.3.2.0");
    EXPECT_EQ(vLines[6], "");
    EXPECT_EQ(vLines[7], R"({"result":3,"error":null,"id":1})");
    // Lines drops the final line feed, so it has to be checked on the raw output.
    EXPECT_EQ(out.back(), '\n');
}

TEST_F(ServiceTest, MissingCredentialsGetThe401PageWithoutLogging)
{
    std::string out;
    // curl gets no --user, so the request carries no Authorization header at all. That is not
    // counted as a password attempt, and the log stays empty, unlike in the test of wrong
    // credentials.
    const std::string logged = Logged([&] { out = Curl("-i --data-binary '" + GETBLOCKCOUNT + "' " + server->Url()); });
    const std::vector<std::string> vLines = Lines(out);
    ASSERT_GE(vLines.size(), 7u) << out;
    EXPECT_EQ(vLines[0], "HTTP/1.0 401 Authorization Required");
    EXPECT_NE(out.find("WWW-Authenticate: Basic realm=\"jsonrpc\"\r\n"), std::string::npos);
    EXPECT_NE(out.find("Content-Type: text/html\r\n"), std::string::npos);
    EXPECT_NE(out.find("Content-Length: 296\r\n"), std::string::npos);
    // The page has no Connection header. That the connection ends anyway is seen below with a raw
    // socket, since curl's output would not show it.
    EXPECT_EQ(out.find("Connection:"), std::string::npos);
    EXPECT_EQ(logged, "");

    // The server closes the connection after it.
    const RawReply raw = RawExchange(server->Port(), PostRequest(GETBLOCKCOUNT, ""));
    EXPECT_TRUE(raw.fClosed);
    EXPECT_EQ(raw.strBytes.rfind("HTTP/1.0 401", 0), 0u);
}

TEST_F(ServiceTest, WrongCredentialsAreRefusedAndLoggedWithThePeer)
{
    struct Case { std::string strRequest; const char* what; };
    // The correct credentials, encoded. The lower-case "basic" case sends exactly these, so its
    // refusal comes from the scheme's spelling alone; the same text is accepted at the end under
    // an upper-case header name.
    const std::string strRight = EncodeBase64(server->UserColonPassword());
    const Case cases[] = {
        {PostRequest(GETBLOCKCOUNT, server->User() + ":wrong"), "wrong password"},
        {PostRequest(GETBLOCKCOUNT, "", "Authorization: basic " + strRight + "\r\n"), "lower-case basic"},
        {PostRequest(GETBLOCKCOUNT, "", "Authorization: Basic\r\n"), "no credentials text"},
        {PostRequest(GETBLOCKCOUNT, server->UserColonPassword() + "x"), "one character more"},
    };
    for (const Case& c : cases) {
        RawReply raw;
        const std::string logged = Logged([&] { raw = RawExchange(server->Port(), c.strRequest); });
        EXPECT_EQ(raw.strBytes.rfind("HTTP/1.0 401", 0), 0u) << c.what;
        EXPECT_TRUE(raw.fClosed) << c.what;
        EXPECT_TRUE(Contains(logged, "ThreadRPCServer incorrect password attempt from 127.0.0.1\n")) << c.what << logged;
        // Nothing of the request is logged.
        EXPECT_FALSE(Contains(logged, "wrong")) << logged;
        // The request with one character more contains the whole password, so a log line quoting
        // what was sent would be caught here.
        EXPECT_FALSE(Contains(logged, server->Password())) << logged;
    }
    // The header name is matched in any case.
    const RawReply raw = RawExchange(
        server->Port(), PostRequest(GETBLOCKCOUNT, "", "AUTHORIZATION: Basic " + strRight + "\r\nConnection: close\r\n"));
    EXPECT_NE(raw.strBytes.find(R"({"result":3,"error":null,"id":1})"), std::string::npos) << raw.strBytes;
}

TEST(ServicePassword, ShortPasswordsMakeRefusalsSlow)
{
    ChainFixture chain;
    // The two lengths stand on either side of the rule: a wrong guess waits when the server's
    // password has 19 characters and is refused at once when it has 20.
    for (const size_t nLength : {size_t{19}, size_t{20}}) {
        TestRPCServer shortServer(RPCOptions{{"-rpcpassword", RandomPassword(nLength)}});
        ASSERT_TRUE(shortServer.Started()) << shortServer.Refusal();
        const auto start = std::chrono::steady_clock::now();
        RawReply raw;
        Logged([&] { raw = RawExchange(shortServer.Port(), PostRequest(GETBLOCKCOUNT, shortServer.User() + ":x")); });
        // Taken right after the exchange, so it includes connecting and sending. That can only
        // lengthen the time, which is why the lower bound of 240 ms can sit close to the pause.
        const double nMillis = MillisSince(start);
        EXPECT_EQ(raw.strBytes.rfind("HTTP/1.0 401", 0), 0u);
        // The pause is 250 ms; a loaded machine may slow the quick refusal,
        // but not by most of a pause.
        if (nLength == 19)
            EXPECT_GE(nMillis, 240) << nLength;
        else
            EXPECT_LT(nMillis, 200) << nLength;
    }
}

TEST(ServicePassword, GuessersWaitForTheirOwnRepliesOnly)
{
    ChainFixture chain;
    // Both options matter: 19 characters make each wrong guess pause, and a single worker would
    // show at once if a pause blocked it.
    TestRPCServer server(RPCOptions{{"-rpcthreads", "1"}, {"-rpcpassword", RandomPassword(19)}});
    ASSERT_TRUE(server.Started()) << server.Refusal();
    // Sixteen wrong guesses in flight: one after the other they would hold
    // the only worker for 4 s.
    std::vector<std::unique_ptr<RawConnection>> vGuessers;
    Logged([&] {
        for (int i = 0; i < 16; i++) {
            // The connections are kept in the vector so that they stay open while the correct
            // request is sent. Destroying one here would take its guess out of the race.
            vGuessers.push_back(std::make_unique<RawConnection>(server.Port()));
            // A failed ASSERT returns from the lambda only, so the test itself goes on after
            // Logged. For the same reason the lambda must return void.
            ASSERT_TRUE(vGuessers.back()->Send(PostRequest(GETBLOCKCOUNT, server.User() + ":guess" + std::to_string(i))));
        }
        const auto start = std::chrono::steady_clock::now();
        const RawReply right = RawExchange(server.Port(), CloseRequest(server), false, 20'000);
        EXPECT_NE(right.strBytes.find(R"({"result":0,"error":null,"id":1})"), std::string::npos) << right.strBytes;
        // Sixteen pauses of 250 ms in a row would take 4000 ms. Half of that leaves room for a
        // slow machine and still rules out a worker that sleeps through them.
        EXPECT_LT(MillisSince(start), 2000);
        for (auto& guesser : vGuessers) {
            // The guessers are not dropped: each still gets its 401, and its connection is closed
            // afterwards.
            EXPECT_TRUE(guesser->ReadUntilClosed(20'000));
            EXPECT_EQ(guesser->strReceived.rfind("HTTP/1.0 401", 0), 0u);
        }
    });
}

TEST_F(ServiceTest, WrongPathsAndMethodsAreRefused)
{
    // Another path: 404 with or without credentials, closed.
    for (const std::string& strAuth : {server->UserColonPassword(), std::string()}) {
        std::string strRequest = PostRequest(GETBLOCKCOUNT, strAuth);
        // Replaces the six characters "POST /" and so changes the path alone. The body and its
        // length stay valid, leaving the path as the reason for the refusal.
        strRequest.replace(0, 6, "POST /wallet");
        const RawReply raw = RawExchange(server->Port(), strRequest);
        // The answer is the same without credentials, so the path is judged before the password;
        // otherwise the second pass would see a 401.
        EXPECT_EQ(raw.strBytes.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << raw.strBytes;
        EXPECT_NE(raw.strBytes.find("Connection: close\r\n"), std::string::npos);
        EXPECT_TRUE(raw.fClosed);
    }
    // No reply at all: another method, a relative URI, stray bytes, a TLS hello.
    const std::string strAuthed = PostRequest(GETBLOCKCOUNT, server->UserColonPassword());
    // The first two are cut from a correct request: dropping "POST" and putting PUT in front
    // changes the method, and dropping "POST /" gives a URI without its slash. The last needs its
    // length of 11 spelled out, since a zero byte after the fourth would end a plain C string.
    const std::string vRequests[] = {
        "PUT" + strAuthed.substr(4),
        "POST x" + strAuthed.substr(6),
        std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
    };
    for (const std::string& strRequest : vRequests) {
        const RawReply raw = RawExchange(server->Port(), strRequest);
        EXPECT_EQ(raw.strBytes, "") << strRequest.substr(0, 8);
        EXPECT_TRUE(raw.fClosed) << strRequest.substr(0, 8);
    }
    // A real TLS client as the second witness: zero bytes read means the server closed without
    // sending even an error. Input from /dev/null keeps openssl from waiting at the terminal.
    const std::string out = ShellOutput("openssl s_client -connect 127.0.0.1:" + std::to_string(server->Port()) +
                                  " </dev/null 2>&1");
    EXPECT_NE(out.find("handshake has read 0 bytes"), std::string::npos) << out;
}

TEST_F(ServiceTest, KeepAliveReusesTheConnectionAndHTTP10ClosesIt)
{
    // Used twice around --next, which separates two requests within one run of curl. Only within
    // one run can the second request find the first one's connection still open.
    const std::string strCall = "--user " + server->UserColonPassword() + " --data-binary '" + GETBLOCKCOUNT + "' " +
                                server->Url();
    const std::string out = Curl("-v " + strCall + " --next " + strCall);
    EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
    EXPECT_EQ(Lines(out).size() > 0, true);

    // The option is repeated after --next because curl starts the options of the next request
    // afresh there.
    const std::string out10 = Curl("-v --http1.0 " + strCall + " --next --http1.0 " + strCall);
    // curl -v marks received header lines with "< ", so this is the server's own header and not
    // one curl sent.
    EXPECT_NE(out10.find("< Connection: close"), std::string::npos) << out10;
    EXPECT_EQ(out10.find("Re-using existing connection"), std::string::npos) << out10;
}

// python3's http.client on one connection: what each request gets, and
// whether the connection is still the same one afterwards.
TEST_F(ServiceTest, PythonClientSeesBatchesErrorsAndKeepAlive)
{
    // Port and credentials arrive on standard input, so they need no quoting in the program. The
    // replies are parsed into lists of pairs, which keep the order of the names and any repeats
    // that a dictionary would hide. The client's local port shows whether http.client quietly
    // opened a new connection.
    const std::string strProgram = R"PY(
import base64, http.client, json, sys
port, auth = sys.stdin.read().split()
conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=10)
headers = {"Authorization": "Basic " + base64.b64encode(auth.encode()).decode(), "Content-Type": "application/json"}
def post(body):
    conn.request("POST", "/", body=body, headers=headers)
    r = conn.getresponse()
    text = r.read().decode()
    return r.status, text, r.getheader("Connection")
cases = [
    '[{"method":"getblockcount","params":[],"id":1},{"method":"nosuch","params":[],"id":2}]',
    '[]',
    '{"method":"getblockcount","method":"stop","params":[],"id":7}',
    '5',
]
ports = set()
for body in cases:
    status, text, connection = post(body)
    print(json.dumps([status, connection, json.loads(text, object_pairs_hook=list)]))
    if conn.sock is not None:
        ports.add(conn.sock.getsockname()[1])
# The first three kept one connection; the 500 closed it.
print(len(ports), conn.sock is None)
for body in ['{', '{"method":"getblockcount","params":{},"id":9}', '{"method":"nosuch","params":[],"id":3}']:
    conn = http.client.HTTPConnection("127.0.0.1", int(port), timeout=10)
    status, text, connection = post(body)
    print(json.dumps([status, connection, json.loads(text, object_pairs_hook=list)]))
)PY";
    const std::string out = RunPython(strProgram, std::to_string(server->Port()) + " " + server->UserColonPassword());
    const std::vector<std::string> vLines = Lines(out);
    // An error inside a batch leaves the status at 200, while a single failed call sets it: -32601
    // gives 404, -32600 gives 400 and -32700 gives 500, each with the connection closed. The reply
    // with id 7 holds the block count, so the first of the two method names was used.
    const std::vector<std::string> vExpected = {
        R"([200, "keep-alive", [[["result", 3], ["error", null], ["id", 1]], [["result", null], ["error", [["code", -32601], ["message", "Method not found"]]], ["id", 2]]]])",
        R"([200, "keep-alive", []])",
        R"([200, "keep-alive", [["result", 3], ["error", null], ["id", 7]]])",
        R"([500, "close", [["result", null], ["error", [["code", -32700], ["message", "Top-level object parse error"]]], ["id", null]]])",
        "1 True",
        R"([500, "close", [["result", null], ["error", [["code", -32700], ["message", "Parse error"]]], ["id", null]]])",
        R"([400, "close", [["result", null], ["error", [["code", -32600], ["message", "Params must be an array"]]], ["id", 9]]])",
        R"([404, "close", [["result", null], ["error", [["code", -32601], ["message", "Method not found"]]], ["id", 3]]])",
    };
    EXPECT_EQ(vLines, vExpected) << out;
    // The repeated method name ran the first one only.
    EXPECT_FALSE(fRequestShutdown);
}

TEST_F(ServiceTest, EmptyArrayRepliesWithBracketsAndALineFeed)
{
    const RawReply raw = RawExchange(server->Port(),
                                     PostRequest("[]", server->UserColonPassword(), "Connection: close\r\n"));
    // Opening bracket, closing bracket and line feed are three bytes, the same number the
    // Content-Length header must give.
    EXPECT_EQ(raw.strBytes.substr(raw.strBytes.size() - 3), "[]\n");
    EXPECT_NE(raw.strBytes.find("Content-Length: 3\r\n"), std::string::npos);
}

TEST_F(ServiceTest, LengthsAndLimitsOfTheRequest)
{
    const std::string strAuth = "Authorization: Basic " + EncodeBase64(server->UserColonPassword()) + "\r\n";
    // Adds the request line, a host and the blank line that ends the headers. A body, if a case
    // wants one, is appended by the case.
    auto Head = [](const std::string& strHeaders) { return "POST / HTTP/1.1\r\nHost: x\r\n" + strHeaders + "\r\n"; };
    struct Case { std::string strRequest; std::string strStarts; const char* what; };
    // 33554433 is 32 * 1024 * 1024 + 1. 4294967308 is 4294967296 + 12, which a 32-bit length would
    // cut to 12, and exactly 12 bytes of body follow. An oversized request without credentials
    // gets the 401 and not the 500.
    const Case cases[] = {
        // Over the body limit: refused without a byte of body sent (or read).
        {Head(strAuth + "Content-Length: 33554433\r\n"), "HTTP/1.1 500 Internal Server Error", "32 MiB + 1"},
        {Head("Content-Length: 33554433\r\n"), "HTTP/1.0 401", "32 MiB + 1 without credentials"},
        // 2^32 + 12 is not 12.
        {Head(strAuth + "Content-Length: 4294967308\r\n") + GETBLOCKCOUNT.substr(0, 12), "HTTP/1.1 500", "2^32 + 12"},
        // A header line of 100 KB, 1,000 headers: closed without a reply.
        {Head(strAuth + "X-Long: " + std::string(100'000, 'a') + "\r\n"), "", "100 KB header line"},
        {[&] {
             std::string str;
             // Lines of at most 10 bytes, 9,890 bytes together: about a tenth of the single long
             // line above. This case tries the number of headers, not their size.
             for (int i = 0; i < 1000; i++) str += "X-" + std::to_string(i) + ": 1\r\n";
             return Head(strAuth + str);
         }(),
         "", "1,000 headers"},
    };
    for (const Case& c : cases) {
        const RawReply raw = RawExchange(server->Port(), c.strRequest);
        EXPECT_TRUE(raw.fClosed) << c.what;
        // An empty prefix matches any reply, so the cases that expect silence need a comparison of
        // their own.
        if (c.strStarts.empty()) {
            EXPECT_EQ(raw.strBytes, "") << c.what;
        } else {
            EXPECT_EQ(raw.strBytes.rfind(c.strStarts, 0), 0u) << c.what << ": " << raw.strBytes.substr(0, 200);
        }
        // Reads the expected text, not the reply, to pick the cases whose body must also hold the
        // parse error.
        if (c.strStarts.find("500") != std::string::npos) {
            EXPECT_NE(raw.strBytes.find(R"({"result":null,"error":{"code":-32700,"message":"Parse error"},"id":null})"),
                      std::string::npos)
                << c.what;
        }
        // The next client is served.
        const RawReply next =
            RawExchange(server->Port(), PostRequest(GETBLOCKCOUNT, server->UserColonPassword(), "Connection: close\r\n"));
        // A refused request must not leave the worker or the shared server in a bad state, so an
        // ordinary call follows each case.
        EXPECT_NE(next.strBytes.find(R"("result":3)"), std::string::npos) << c.what;
    }

    // A body that ends early and a half-close: nothing runs, nothing comes back.
    const std::string strStop = R"({"method":"stop","params":[],"id":1})";
    std::string strShort = PostRequest(strStop, server->UserColonPassword());
    // The body is 36 bytes long. Announcing 37 leaves the server waiting for one byte more, and
    // the half-close then tells it that none will come. The 18 replaced characters are the
    // header's name, colon, space and two digits.
    strShort.replace(strShort.find("Content-Length: 36"), 18, "Content-Length: 37");
    const RawReply raw = RawExchange(server->Port(), strShort, true);
    EXPECT_EQ(raw.strBytes, "");
    EXPECT_TRUE(raw.fClosed);
    // The text received is a complete stop call as it stands. Had it been run despite the missing
    // byte, the shutdown flag would be set.
    EXPECT_FALSE(fRequestShutdown);
}

TEST(ServiceIdle, WaitingClientsHoldNoWorker)
{
    ChainFixture chain;
    // With a single worker, one waiting client that occupied it would be enough to block the
    // request below.
    TestRPCServer server(RPCOptions{{"-rpcthreads", "1"}});
    ASSERT_TRUE(server.Started()) << server.Refusal();
    // More clients than workers that send nothing, or stop halfway; with the
    // default limits none of them is closed for 30 s.
    std::vector<std::unique_ptr<RawConnection>> vWaiting;
    for (int i = 0; i < 8; i++) {
        vWaiting.push_back(std::make_unique<RawConnection>(server.Port()));
        // Odd clients send the first 21, 23, 25 or 27 characters of a request, and even ones send
        // nothing. Both kinds of waiting are covered.
        if (i % 2) {
            ASSERT_TRUE(vWaiting.back()->Send(CloseRequest(server).substr(0, 20 + i)));
        }
    }
    // The only worker is free for the next client all the same.
    const RawReply reply = RawExchange(server.Port(), CloseRequest(server), false, 20000);
    EXPECT_NE(reply.strBytes.find(R"({"result":0,"error":null,"id":1})"), std::string::npos) << reply.strBytes;
    // The waiting clients are still connected, so the worker was not freed by closing them.
    for (auto& conn : vWaiting) EXPECT_FALSE(conn->ClosedNow());
}

TEST(ServiceIdle, AWholeRequestHasADeadlineFromItsFirstByte)
{
    ChainFixture chain;
    // Breaks off inside a header name, so neither the headers nor the length of the body are known
    // to the server.
    const std::string strHalf = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Len";
    {
        // A client that stops halfway is closed by the request's deadline,
        // long before the idle limit.
        ScopedConnectionLimits limits(600'000, 500);
        TestRPCServer server;
        ASSERT_TRUE(server.Started());
        RawConnection conn(server.Port());
        ASSERT_TRUE(conn.Send(strHalf));
        // The wait of 60 s is far below the idle limit of 600 s, so a close within it can come
        // only from the 500 ms deadline. The margin is for slow machines.
        EXPECT_TRUE(conn.ReadUntilClosed(60'000));
        EXPECT_EQ(conn.strReceived, "");
    }
    {
        // A byte every 50 ms never lets the idle limit of 2 s pass, but the
        // request as a whole takes longer than its second.
        ScopedConnectionLimits limits(2000, 1000);
        TestRPCServer server;
        ASSERT_TRUE(server.Started());
        // The added spaces make the text at least 400 bytes long. At 50 ms a byte that is 20 s or
        // more, so the deadline of 1 s falls after roughly 20 bytes, long before the end.
        const std::string strRequest = CloseRequest(server) + std::string(400, ' ');
        RawConnection conn(server.Port());
        size_t nSent = 0;
        bool fClosed = false;
        for (; nSent < strRequest.size() && !fClosed; nSent++) {
            // Waiting up to 50 ms for the close also serves as the pause between bytes. A failed
            // send counts as closed too, since the server may end the connection between two
            // steps.
            fClosed = !conn.Send(strRequest.substr(nSent, 1)) || conn.ReadUntilClosed(50);
        }
        EXPECT_TRUE(fClosed || conn.ReadUntilClosed(60'000));
        // Proves that the connection ended while bytes were still to be sent. Without it, a close
        // after the complete text would pass as well.
        EXPECT_LT(nSent, strRequest.size());
        EXPECT_EQ(conn.strReceived, "");
    }
}

TEST(ServiceIdle, TheIdleLimitClosesAKeptAliveClientBetweenRequests)
{
    ChainFixture chain;
    // The reverse of the test before: a short idle limit and a request deadline of 600 s, so a
    // close within the 60 s waited below is due to idling.
    ScopedConnectionLimits limits(500, 600'000);
    TestRPCServer server;
    ASSERT_TRUE(server.Started());
    RawConnection conn(server.Port());
    // Sent without "Connection: close", so the connection stays open after the reply and the idle
    // limit has something to end.
    ASSERT_TRUE(conn.Send(PostRequest(GETBLOCKCOUNT, server.UserColonPassword())));
    ASSERT_TRUE(conn.ReadUntil(R"({"result":0,"error":null,"id":1})", 20'000)) << conn.strReceived;
    // It stops halfway through its session: nothing more is sent.
    EXPECT_TRUE(conn.ReadUntilClosed(60'000));
    // One reply in all: the idle close sends no further response that a client could take for the
    // answer to its next request.
    EXPECT_EQ(CountOf(conn.strReceived, "HTTP/1.1 200 OK"), 1u);
}

TEST(ServiceCap, PastTheLimitTheLongestWaitingConnectionsClose)
{
    ChainFixture chain;
    // The two time limits keep their usual values, so the closes seen in this test come from the
    // limit of 10 connections.
    ScopedConnectionLimits limits(RPC_IDLE_TIMEOUT_MILLIS, RPC_REQUEST_TIMEOUT_MILLIS, 10);
    TestRPCServer server;
    ASSERT_TRUE(server.Started());
    std::vector<std::unique_ptr<RawConnection>> vSilent;
    auto OpenSilent = [&] {
        vSilent.push_back(std::make_unique<RawConnection>(server.Port()));
        // Accepted and counted before the next one comes.
        const size_t nBefore = RPCConnectionCount();
        // Gives up after 2000 rounds of 5 ms, or 10 s, so a connection that is never counted
        // cannot hang the test.
        for (int i = 0; i < 2000 && RPCConnectionCount() == nBefore; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    // Opened one at a time, so the order of waiting is known: vSilent[0] has waited longest. Nine
    // of these and the one below reach the limit of 10 without passing it.
    for (int i = 0; i < 9; i++) OpenSilent();
    // The tenth has just completed a request and waits for its next one.
    RawConnection kept(server.Port());
    ASSERT_TRUE(kept.Send(PostRequest(GETBLOCKCOUNT, server.UserColonPassword())));
    // Reading the reply first makes sure that this connection's present wait began after those of
    // the silent ones. That is what keeps it from being chosen below.
    ASSERT_TRUE(kept.ReadUntil(R"("id":1})", 20'000));
    // Each further connection closes the one that has waited longest.
    for (int i = 0; i < 3; i++) {
        vSilent.push_back(std::make_unique<RawConnection>(server.Port()));
        // The new connection is number 9 + i, and the one that must go is number i. With i = 0,
        // the tenth silent client is the eleventh connection, and vSilent[0] closes.
        EXPECT_TRUE(vSilent[i]->ReadUntilClosed(20'000)) << i;
    }
    // Of twelve silent clients, numbers 3 to 11 remain. These nine and the kept one make up the
    // limit of 10.
    for (size_t i = 3; i < vSilent.size(); i++) EXPECT_FALSE(vSilent[i]->ClosedNow()) << i;
    // The last one closed may still be on its way out.
    for (int i = 0; i < 2000 && RPCConnectionCount() > 10; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(RPCConnectionCount(), 10u);
    // The kept connection still works and was not merely left open. The new id tells this reply
    // from the first.
    ASSERT_TRUE(kept.Send(PostRequest(R"({"method":"getblockcount","params":[],"id":2})", server.UserColonPassword())));
    EXPECT_TRUE(kept.ReadUntil(R"("id":2})", 20'000)) << kept.strReceived;
}

TEST(ServiceBatch, ABatchIsServedInPiecesWithOtherClientsBetween)
{
    ChainFixture chain;
    TempDir dir("zelvo-batch");
    // A single worker means that another client can be answered during the batch only if the batch
    // gives the worker up in between.
    TestRPCServer server(RPCOptions{{"-rpcthreads", "1"}});
    ASSERT_TRUE(server.Started());
    std::string strBatch = "[";
    for (int i = 0; i < 4000; i++)
        strBatch += std::string(i ? "," : "") + R"({"method":"help","params":[],"id":)" + std::to_string(i) + "}";
    strBatch += "]";
    // The batch goes to curl as a file, since 4000 calls would be too long for a command line. The
    // reply goes to a file as well.
    const std::string strBatchFile = (dir.Path() / "batch.json").string();
    const std::string strReplyFile = (dir.Path() / "reply.json").string();
    WriteFile(strBatchFile, strBatch);
    // One call first, so that what the server keeps for good is counted before.
    RawExchange(server.Port(), CloseRequest(server, R"({"method":"help","params":[],"id":1})"));
    // Taken after the one call above and before the batch, so the difference at the end is what
    // the batch left behind.
    const long nRSSBefore = ResidentKilobytes();

    // curl takes the large reply, so that this program never holds it.
    auto batch = std::async(std::launch::async, [&] {
        // With the reply sent to a file, the status code from -w is the only normal output, so the
        // future yields "200" on success.
        return ShellOutput("curl -s -m 300 --user " + server.UserColonPassword() + " --data-binary @'" + strBatchFile +
                           "' -o '" + strReplyFile + "' -w '%{http_code}' " + server.Url());
    });
    // Once curl is connected, the one worker runs the batch, and yet
    // another client is answered before the batch's reply is complete.
    while (ShellOutput("ss -Htn state established '( sport = :" + std::to_string(server.Port()) + " )' | wc -l") ==
               "0\n" &&
           batch.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The loop above waits until ss shows an established connection, so the batch's client is
    // there first. It also ends if curl is already done, so a curl that fails early cannot hang
    // the test.
    const RawReply probe = RawExchange(server.Port(), CloseRequest(server), false, 60'000);
    EXPECT_NE(probe.strBytes.find(R"({"result":0,"error":null,"id":1})"), std::string::npos) << probe.strBytes;
    // The proof of the test: the other client has its answer and curl is still busy. A batch run
    // in one piece would have been finished by now.
    EXPECT_NE(batch.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    EXPECT_EQ(batch.get(), "200");
    // The reply holds many matches on a line. grep -o prints each on a line of its own, so that wc
    // counts calls and not lines.
    EXPECT_EQ(ShellOutput("grep -o '\"error\":null,\"id\":[0-9]*}' '" + strReplyFile + "' | wc -l"), "4000\n");
    // The last 12 bytes are the end of the last call's reply, the closing bracket and the line
    // feed. The reply is complete and ends with the call that was last in the batch.
    EXPECT_EQ(ShellOutput("tail -c 12 '" + strReplyFile + "'"), "\"id\":3999}]\n");
    // The memory of the reply goes back once it is sent. AddressSanitizer
    // holds freed blocks back from reuse, so there it cannot be seen.
#if !defined(__SANITIZE_ADDRESS__)
    const long nRSSAfter = ResidentKilobytes();
    // The figures are in kB, so 16 * 1024 allows 16 MiB of growth for what the allocator and the
    // threads keep.
    EXPECT_LT(nRSSAfter, nRSSBefore + 16 * 1024) << nRSSBefore << " kB before";
#endif
}

TEST(ServiceIdle, StopEndsIdleKeepAliveClientsAtOnce)
{
    ChainFixture chain;
    // Held by pointer so that the stop can be started, and timed, at a chosen moment with reset.
    auto server = std::make_unique<TestRPCServer>(RPCOptions{{"-rpcthreads", "3"}});
    ASSERT_TRUE(server->Started());
    const int nPort = server->Port();
    const std::string strRequest = PostRequest(GETBLOCKCOUNT, server->UserColonPassword());
    // The clients refer to nPort and strRequest. Futures from std::async wait for their threads
    // when destroyed, and being declared later they go first, so the references stay valid.
    std::vector<std::future<RawReply>> vClients;
    // Two clients served and then idle on keep-alive, one that never sent a byte.
    for (int i = 0; i < 2; i++)
        vClients.push_back(std::async(std::launch::async, [&] { return RawExchange(nPort, strRequest, false, 20000); }));
    vClients.push_back(std::async(std::launch::async, [&] { return RawExchange(nPort, "", false, 20000); }));
    // Time for the two replies to be sent and for the connections to become idle before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    server.reset();
    // The clients would wait up to 20 s themselves, so a stop that waited for them to leave could
    // not stay under 2 s.
    EXPECT_LT(MillisSince(start), 2000);
    // Closed by the server, as opposed to a client that gave up when its own time ran out.
    for (auto& client : vClients) EXPECT_TRUE(client.get().fClosed);
    EXPECT_EQ(RawExchange(nPort, strRequest).strBytes, "connect failed");
}

// The address rule, without any network: loopback, the allow-list patterns,
// and which IPv6 forms count as IPv4.
TEST(ServiceAdmission, ClientAllowedTable)
{
    struct Case { const char* address; std::vector<std::string> vAllow; bool fAllowed; };
    const Case cases[] = {
        {"127.0.0.1", {}, true},
        {"127.0.0.2", {}, true},
        {"127.255.255.254", {}, true},
        {"::1", {}, true},
        {"::ffff:127.0.0.1", {}, true},
        {"::127.0.0.1", {}, false},           // IPv4-compatible: not loopback
        {"::127.0.0.1", {"127.0.0.1"}, false}, // nor matched as IPv4
        {"::127.0.0.1", {"::127.0.0.1"}, true},
        {"128.0.0.1", {}, false},
        {"192.0.2.2", {}, false},
        {"::ffff:192.168.1.20", {"192.168.1.*"}, true},
        {"::ffff:192.168.1.20", {"::ffff:192.168.1.20"}, false},
        {"192.168.1.20", {"192.168.1.2"}, false},
        {"10.0.0.1", {"10.0.0.1"}, true},
        {"10.0.0.10", {"10.0.0.1"}, false},
        {"10.0.0.9", {"10.0.0.?"}, true},
        {"10.0.0.10", {"10.0.0.?"}, false},
        {"10.0.0.10", {"10.0.0.*"}, true},
        {"10.0.0.10", {"192.0.2.*", "10.*"}, true},
        {"10.0.0.10", {""}, false},
        {"2001:db8::1", {"2001:DB8::1"}, false},  // case-sensitive
        {"2001:db8::1", {"2001:db8::*"}, true},
        {"::", {}, false},
    };
    for (const Case& c : cases) {
        // The option is given once for each pattern, as a user would repeat it, and is withdrawn
        // at the end of each pass so that no pattern reaches the next case.
        ScopedOptions options(c.vAllow.empty() ? RPCOptions{}
                                               : [&] {
                                                     RPCOptions v;
                                                     for (const std::string& s : c.vAllow) v.push_back({"-rpcallowip", s});
                                                     return v;
                                                 }());
        EXPECT_EQ(ClientAllowed(boost::asio::ip::make_address(c.address)), c.fAllowed)
            << c.address << " " << (c.vAllow.empty() ? "" : c.vAllow[0]);
    }
    // ::1 with a scope is not loopback.
    boost::asio::ip::address_v6 scoped = boost::asio::ip::address_v6::loopback();
    // The address bytes are still those of ::1, so the scope alone makes the difference.
    scoped.scope_id(2);
    EXPECT_FALSE(ClientAllowed(scoped));
}

TEST(ServiceAdmission, CredentialsCompareEveryByte)
{
    struct Case { std::string strExpected; std::string strGiven; bool fAccepted; };
    const std::string strTen = "u:password";
    // Filled with the expected text over and over, so that a comparison that wraps around finds
    // every byte equal. Only the length, 266 against 10, gives it away.
    std::string strRepeated;
    while (strRepeated.size() < 266) strRepeated += strTen[strRepeated.size() % strTen.size()];
    const Case cases[] = {
        {strTen, strTen, true},
        {strTen, "u:passwore", false},
        {strTen, "v:password", false},
        {strTen, "u:pass", false},
        {strTen, strTen + "u", false},
        {strTen, strRepeated, false},  // 10 ^ 266 = 256: cancels in a byte-wide accumulator
        {strTen, "", false},
        {":", ":", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        // Set directly, without a server: HTTPAuthorized compares against this global. Two empty
        // texts count as equal here, as the last cases show.
        rpc_credentials = c.strExpected;
        HTTPHeaders headers;
        // The header name is stored in lower case, the form under which HTTPAuthorized looks it
        // up.
        headers["authorization"] = "Basic " + EncodeBase64(c.strGiven);
        EXPECT_EQ(HTTPAuthorized(headers), c.fAccepted) << c.strExpected << " / " << c.strGiven.size();
    }
    rpc_credentials = strTen;
    HTTPHeaders headers;
    // Additional spaces after the scheme and blanks at the end are ignored, while the scheme
    // itself must be spelled "Basic", as the next check shows.
    headers["authorization"] = "Basic   " + EncodeBase64(strTen) + " \t";
    EXPECT_TRUE(HTTPAuthorized(headers));
    headers["authorization"] = "basic " + EncodeBase64(strTen);
    EXPECT_FALSE(HTTPAuthorized(headers));
    // The credentials are global to the process, so they are emptied for whatever test runs next.
    rpc_credentials.clear();
}

} // namespace
