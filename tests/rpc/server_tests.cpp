// The server's start, refusals, listeners, timers and stop, with the real
// server in this program and ss, curl and raw sockets as witnesses.
#include "rpc/server.h"
#include "util/args.h"
#include "util/shutdown.h"

#include "common/chain/chain_fixture.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <openssl/rand.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {


// StartRPCThreads under the options set now; returns the message box text
// (empty when it started).
std::string StartWith()
{
    std::string strMessage;
    // The handler holds a reference to the local strMessage, so it has to be disconnected before
    // this function returns. Texts are appended, so a second message box would show up in the
    // result and break the exact comparisons.
    auto connection = uiInterface.ThreadSafeMessageBox.connect(
        [&](const std::string& message, const std::string& caption, unsigned int style) {
            EXPECT_EQ(caption, "");
            EXPECT_EQ(style, CClientUIInterface::MSGBOX_ERROR);
            strMessage += message;
        });
    // Cleared before the start, so that a flag found set afterwards was set by this start and not
    // left by an earlier one.
    fRequestShutdown = false;
    StartRPCThreads();
    connection.disconnect();
    return strMessage;
}

// TearDown runs before the member chain is destroyed, so the server's threads have ended by the
// time the chain they serve goes away.
class ServerTest : public ::testing::Test
{
protected:
    ChainFixture chain;
    void TearDown() override
    {
        // Some tests have already stopped the server by now, or never got it started, so
        // StopRPCThreads has to accept a call with nothing left to stop.
        StopRPCThreads();
        fRequestShutdown = false;
    }
};

// The ten lines of the advice, with the opening phrase, the configuration
// file and the suggestion filled in.
std::string Advice(const std::string& strWhatAmI, const std::string& strSuggestion)
{
    // The tests compare the whole message for equality, so a change to the server's wording has to
    // be made here too. The %s is literal text for the user's configuration, not a placeholder.
    return strWhatAmI + ", you must set a rpcpassword in the configuration file:\n" + GetConfigFile().string() +
           "\n"
           "It is recommended you use the following random password:\n"
           "rpcuser=Zelvorpc\n"
           "rpcpassword=" +
           strSuggestion +
           "\n"
           "(you do not need to remember this password)\n"
           "The username and password MUST NOT be the same.\n"
           "If the file does not exist, create it with owner-readable-only file permissions.\n"
           "It is also recommended to set alertnotify so you are notified of problems;\n"
           "for example: alertnotify=echo %s | mail -s \"Zelvo Alert\" admin@example.com\n";
}

// Returns what stands between "rpcpassword=" and the end of that line, or an empty string when the
// label is absent. The opening phrase also names rpcpassword, but without the equals sign, so it
// is not matched.
std::string SuggestionIn(const std::string& strMessage)
{
    const size_t nPos = strMessage.find("rpcpassword=");
    if (nPos == std::string::npos) return "";
    // The label is 12 characters long. With "rpcpassword=abc\n" at position 0 the line feed is at
    // 15, and 15 - 0 - 12 leaves the 3 characters of the value.
    return strMessage.substr(nPos + 12, strMessage.find('\n', nPos) - nPos - 12);
}

TEST_F(ServerTest, PasswordRulesRefuseWithTheAdvice)
{
    const int nPort = FreeLoopbackPort();
    const std::string strPort = std::to_string(nPort);
    struct Case { RPCOptions vOptions; const char* whatAmI; };
    // The opening phrase depends on which option is present: -server is named even when set to 0,
    // and it wins over -daemon when both are given. An empty password counts as none, and a
    // password equal to the user gets the same advice.
    const Case cases[] = {
        {{{"-rpcport", strPort}}, "To use zelvod"},
        {{{"-rpcport", strPort}, {"-server", "0"}}, "To use the \"-server\" option"},
        {{{"-rpcport", strPort}, {"-daemon", ""}}, "To use the \"-daemon\" option"},
        {{{"-rpcport", strPort}, {"-server", ""}, {"-daemon", ""}, {"-rpcpassword", ""}}, "To use the \"-server\" option"},
        {{{"-rpcport", strPort}, {"-rpcuser", "same"}, {"-rpcpassword", "same"}}, "To use zelvod"},
    };
    std::set<std::string> setSuggestions;
    for (const Case& c : cases) {
        ScopedOptions options(c.vOptions);
        const std::string strMessage = StartWith();
        // The suggestion is random, so it is cut out of the message and put back into the expected
        // text. That comparison covers the rest of the message, while the length bounds and the
        // set check the suggestion itself.
        const std::string strSuggestion = SuggestionIn(strMessage);
        EXPECT_EQ(strMessage, Advice(c.whatAmI, strSuggestion));
        EXPECT_GE(strSuggestion.size(), 40u);
        EXPECT_LE(strSuggestion.size(), 44u);
        setSuggestions.insert(strSuggestion);
        EXPECT_TRUE(fRequestShutdown);
        // This refusal leaves neither a service nor a listener behind, unlike a port that cannot
        // be bound, where the service stays until the stop.
        EXPECT_FALSE(IsRPCRunning());
        EXPECT_TRUE(ListeningOn(nPort).empty());
        StopRPCThreads();
    }
    EXPECT_EQ(setSuggestions.size(), std::size(cases));  // a fresh suggestion each time
}

// A generator that fails every draw.
int FailingBytes(unsigned char*, int) { return 0; }
// A status of 0 tells OpenSSL's callers that the generator is not seeded, so a check of the status
// fails as the draws do.
int FailingStatus() { return 0; }

TEST_F(ServerTest, AFailedDrawSuggestsNoPassword)
{
    RAND_METHOD failing = {};
    failing.bytes = &FailingBytes;
    failing.pseudorand = &FailingBytes;
    failing.status = &FailingStatus;
    const RAND_METHOD* previous = RAND_get_rand_method();
    // The method applies to the whole process. It is put back right after the start, with no
    // assertion in between that could leave the test early and let later tests run with a failing
    // generator.
    ASSERT_EQ(RAND_set_rand_method(&failing), 1);
    const std::string strMessage = StartWith();
    RAND_set_rand_method(previous);
    // SuggestionIn returns an empty string for a missing label too. The next check therefore looks
    // for the label itself, followed at once by the end of its line.
    EXPECT_EQ(SuggestionIn(strMessage), "");
    EXPECT_NE(strMessage.find("\nrpcpassword=\n(you do not"), std::string::npos) << strMessage;
    EXPECT_TRUE(fRequestShutdown);
}

TEST_F(ServerTest, AUserIsNotNeeded)
{
    TestRPCServer server(RPCOptions{{"-rpcuser", ""}});
    ASSERT_TRUE(server.Started()) << server.Refusal();
    // The credentials are the user, a colon and the password, so an empty user leaves a leading
    // colon. curl is given the same form below.
    EXPECT_EQ(rpc_credentials, ":" + server.Password());
    const std::string out = ShellOutput("curl -s -m 10 --user ':" + server.Password() + "' --data-binary '" + GETBLOCKCOUNT +
                                  "' " + server.Url());
    EXPECT_EQ(out, "{\"result\":0,\"error\":null,\"id\":1}\n");
}

TEST_F(ServerTest, LoopbackListenersOnBothFamilies)
{
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    const std::string strPort = std::to_string(server.Port());
    EXPECT_EQ(ListeningOn(server.Port()), (std::set<std::string>{"127.0.0.1:" + strPort, "[::1]:" + strPort}));
    for (const char* host : {"127.0.0.1", "::1"}) {
        const RawReply raw = RawExchange(server.Port(), PostRequest(GETBLOCKCOUNT, server.UserColonPassword(),
                                                                    "Connection: close\r\n"),
                                         false, 5000, host);
        EXPECT_NE(raw.strBytes.find(R"({"result":0,"error":null,"id":1})"), std::string::npos) << host;
    }
}

TEST_F(ServerTest, PortsThatCannotBeUsedRefuseTheStart)
{
    // The port taken on both families by listeners of our own.
    const int nPort = FreeLoopbackPort();
    // SOCK_CLOEXEC keeps programs started by these tests from inheriting the socket and holding
    // the port after it is closed here.
    const int fd4 = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int fd6 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a4 = {};
    a4.sin_family = AF_INET;
    a4.sin_port = htons(static_cast<uint16_t>(nPort));
    a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The loopback addresses of the two families are distinct, so both sockets can hold the same
    // port number.
    sockaddr_in6 a6 = {};
    a6.sin6_family = AF_INET6;
    a6.sin6_port = htons(static_cast<uint16_t>(nPort));
    a6.sin6_addr = in6addr_loopback;
    ASSERT_EQ(bind(fd4, reinterpret_cast<sockaddr*>(&a4), sizeof(a4)), 0);
    ASSERT_EQ(bind(fd6, reinterpret_cast<sockaddr*>(&a6), sizeof(a6)), 0);
    // Listening matters as well as binding: on Linux a listening socket makes another bind to its
    // address fail even if SO_REUSEADDR is set.
    ASSERT_EQ(listen(fd4, 1), 0);
    ASSERT_EQ(listen(fd6, 1), 0);
    {
        TestRPCServer server(RPCOptions{{"-rpcport", std::to_string(nPort)}});
        EXPECT_FALSE(server.Started());
        // Both families are taken, and the refusal names IPv4 alone.
        EXPECT_EQ(server.Refusal(), "An error occurred while setting up the RPC port " + std::to_string(nPort) +
                                        " for listening on IPv4: Address already in use");
        EXPECT_TRUE(IsRPCRunning());  // the service and context stay until the stop
    }
    // The end of the block has destroyed the server object, and with it the service that was still
    // running after the failed bind.
    EXPECT_FALSE(IsRPCRunning());
    close(fd4);
    close(fd6);

    // Cut to 16 bits, 65536 would become 0 and -1 would become 65535, a usable port. The range has
    // to be checked on the full number, and the message repeats the option as given.
    for (const char* port : {"0", "65536", "-1"}) {
        TestRPCServer server(RPCOptions{{"-rpcport", port}});
        EXPECT_FALSE(server.Started()) << port;
        EXPECT_EQ(server.Refusal(), std::string("An error occurred while setting up the RPC port ") + port +
                                        " for listening on IPv4: the port is outside 1-65535");
    }
}

TEST_F(ServerTest, FewerThanOneWorkerRefusesTheStart)
{
    for (const char* threads : {"0", "-1"}) {
        TestRPCServer server(RPCOptions{{"-rpcthreads", threads}});
        EXPECT_FALSE(server.Started()) << threads;
        EXPECT_EQ(server.Refusal(), std::string("The RPC server needs at least one thread (-rpcthreads=") + threads + ").");
        EXPECT_TRUE(ListeningOn(server.Port()).empty()) << threads;
        // Checked while the server object still exists: this refusal comes without a running
        // service, so there is nothing for the stop to undo.
        EXPECT_FALSE(IsRPCRunning());
    }
}

TEST_F(ServerTest, TimersRunTheNewestFunctionOnceAndNeverAfterTheStop)
{
    // Without a running server there is nothing to run the timer, and the call throws instead of
    // dropping the function.
    EXPECT_THROW(RPCRunLater("lockwallet", [] {}, 0), std::runtime_error);

    TestRPCServer server;
    ASSERT_TRUE(server.Started());
    // The functions run on another thread while this one sleeps and polls, hence the atomics.
    std::atomic<int> nF{0}, nG{0}, nOther{0}, nPrompt{0};
    RPCRunLater("lockwallet", [&] { nF++; }, 1);
    // Same name as the call before, so it replaces that timer: nF stays 0 and nG reaches 1. The
    // timer named "other" is unaffected.
    RPCRunLater("lockwallet", [&] { nG++; }, 1);
    RPCRunLater("other", [&] { nOther++; }, 1);
    RPCRunLater("prompt", [&] { nPrompt++; }, 0);
    RPCRunLater("never", [] { ADD_FAILURE() << "ran after the stop"; }, 2);
    // Added to the present time, this delay would overflow. A wrapped result could lie in the past
    // and run the function at once.
    RPCRunLater("huge", [] { ADD_FAILURE() << "a huge delay ran"; }, INT64_MAX);
    // A negative delay is treated like 0, so together with "prompt" it brings nPrompt to 2.
    RPCRunLater("negative", [&] { nPrompt++; }, -5);
    const auto start = std::chrono::steady_clock::now();
    while (nPrompt < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Half a second is well short of the one-second timers, so nG must still be 0 when the prompt
    // ones are done.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(nG, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(nF, 0);
    EXPECT_EQ(nG, 1);
    EXPECT_EQ(nOther, 1);
    EXPECT_EQ(nPrompt, 2);
    // Stopped here and not left to the destructor: the counters are declared after the server and
    // would be destroyed before it, while pending functions still refer to them.
    StopRPCThreads();
    // 1300 ms and 900 ms make 2200 ms, past the 2 s of the timer named "never", which would have
    // reported a failure by now had it survived the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_THROW(RPCRunLater("lockwallet", [] {}, 0), std::runtime_error);
}

TEST_F(ServerTest, TLSRefusalsAndFilesThatCannotBeLoaded)
{
    const boost::filesystem::path dir = GetDataDir();
    // Makes two unrelated pairs of key and certificate. The word "made" is printed only if both
    // commands succeed, so finding it in the output proves the files are there.
    const std::string strMade = ShellOutput(
        "cd '" + dir.string() +
        "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-keyout server.pem -out server.cert 2>&1 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
        "-nodes -days 1 -subj /CN=other -keyout other.pem -out other.cert 2>&1 && echo made");
    ASSERT_NE(strMade.find("made"), std::string::npos) << strMade;
    WriteFile(dir / "garbage.cert", "not a certificate\n");

    struct Case { RPCOptions vOptions; std::string strRefusal; std::string strLogged; };
    const std::string strDir = dir.string();
    // A relative name is looked up in the data directory and an absolute one is used as it is. The
    // third case sets the key alone, so other.pem meets the default server.cert, to which it does
    // not belong.
    const Case cases[] = {
        {{{"-rpcsslcertificatechainfile", "missing.cert"}},
         "The RPC server's certificate file " + strDir + "/missing.cert is missing (-rpcsslcertificatechainfile).",
         "ThreadRPCServer ERROR: missing server certificate file " + strDir + "/missing.cert\n"},
        {{{"-rpcsslprivatekeyfile", strDir + "/missing.pem"}},
         "The RPC server's private key file " + strDir + "/missing.pem is missing (-rpcsslprivatekeyfile).",
         "ThreadRPCServer ERROR: missing server private key file " + strDir + "/missing.pem\n"},
        {{{"-rpcsslprivatekeyfile", "other.pem"}},
         "The RPC server's private key " + strDir + "/other.pem does not belong to its certificate " + strDir +
             "/server.cert.",
         "ThreadRPCServer ERROR: the private key"},
        {{{"-rpcsslciphers", "NOSUCHCIPHER"}}, "The cipher list NOSUCHCIPHER selects no cipher (-rpcsslciphers).",
         "ThreadRPCServer ERROR: invalid cipher list NOSUCHCIPHER\n"},
    };
    for (const Case& c : cases) {
        RPCOptions vOptions = c.vOptions;
        vOptions.push_back({"-rpcssl", ""});
        std::string strRefusal;
        int nPort = 0;
        const std::string logged = Logged([&] {
            try {
                TestRPCServer server(vOptions);
                strRefusal = server.Refusal();
                nPort = server.Port();
                EXPECT_TRUE(ListeningOn(nPort).empty());
            } catch (const std::exception& e) {
                // An exception becomes the text that is compared, so the failure shows what was
                // thrown and the remaining cases still run.
                strRefusal = std::string("exception: ") + e.what();
            }
        });
        EXPECT_EQ(strRefusal, c.strRefusal);
        EXPECT_TRUE(Contains(logged, c.strLogged)) << logged;
    }
    // Present but unreadable: the library's error leaves the start.
    ScopedOptions options({{"-rpcssl", "1"}, {"-rpcpassword", "p"}, {"-rpcsslcertificatechainfile", "garbage.cert"}});
    try {
        StartRPCThreads();
        ADD_FAILURE() << "started";
    } catch (const boost::system::system_error& e) {
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. The rest of the text comes from the library and is left open.
        EXPECT_EQ(std::string(e.what()).rfind("use_certificate_chain_file", 0), 0u) << e.what();
    }
}

} // namespace
