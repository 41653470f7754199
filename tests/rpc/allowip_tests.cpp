// The allow-list against clients that are not on loopback. The program runs
// in a network namespace of its own whose loopback device also carries
// TEST-NET-1 addresses: the server is reached at 192.0.2.1, and the route to
// it names the source address clients come from (192.0.2.2), so curl, python3
// and openssl s_client connect from there without binding. Needs root.
#include "rpc/server.h"

#include "common/chain/chain_fixture.h"
#include "common/logcapture.h"
#include "common/netns.h"
#include "common/process.h"
#include "common/rpcserver.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// SetUpAddresses spells this address out again in its shell command, so the two must be changed
// together.
const char* const SERVER_ADDRESS = "192.0.2.1";
// The pointer exists so that the registration runs during static initialisation, before main
// starts the tests. GoogleTest takes ownership of the environment and deletes it. Environments are
// set up in the order they were registered.
const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);
// The server's threads log while a test reads what they log.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// The addresses, and clients to SERVER_ADDRESS coming from strSource.
bool SetUpAddresses(const std::string& strSource, std::string& strError)
{
    // With "replace" the commands also succeed when an earlier test has already set the addresses
    // and the route. The parentheses let the final 2>&1 cover all three commands, so strError
    // holds the message of whichever one stopped the && chain.
    return RunAndRead("(ip addr replace 192.0.2.1/32 dev lo && ip addr replace 192.0.2.2/32 dev lo && "
                      "ip route replace local 192.0.2.1 dev lo table local proto kernel scope host src " +
                          strSource + ") 2>&1",
                      strError);
}

class AllowIPTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_TEST_NETWORK();
        std::string strError;
        ASSERT_TRUE(SetUpAddresses("192.0.2.2", strError)) << strError;
        chain = std::make_unique<ChainFixture>();
        // Two blocks on the genesis block put the tip at height 2, which is the "result":2 the
        // tests look for in getblockcount replies.
        chain->ExtendWork(2, 120);
    }
    // GoogleTest calls this even when SetUp skipped or failed before making the chain; resetting
    // an empty pointer does nothing.
    void TearDown() override { chain.reset(); }
    // With -i the status line and headers come back in front of the body, so a test can search one
    // string for all of them. The credentials stand between single quotes in a shell command and
    // must not contain one themselves.
    std::string CurlFromOutside(const TestRPCServer& server, const std::string& strAuth)
    {
        return ShellOutput("curl -s -i -m 10 --user '" + strAuth + "' --data-binary '" + GETBLOCKCOUNT + "' http://" +
                     SERVER_ADDRESS + ":" + std::to_string(server.Port()) + "/ 2>&1");
    }
    std::unique_ptr<ChainFixture> chain;
};

TEST_F(AllowIPTest, WithoutAnAllowListOnlyLoopbackListens)
{
    TestRPCServer server;
    ASSERT_TRUE(server.Started());
    // The credentials are right, so a password check can't be what stops this client: the
    // connection itself has to fail.
    EXPECT_EQ(RawExchange(server.Port(), PostRequest(GETBLOCKCOUNT, server.UserColonPassword()), false, 2000,
                          SERVER_ADDRESS)
                  .strBytes,
              "connect failed");
}

TEST_F(AllowIPTest, AMatchingPatternAdmitsTheClientOnTheDualStackListener)
{
    TestRPCServer server(RPCOptions{{"-rpcallowip", "10.0.0.1"}, {"-rpcallowip", "192.0.2.*"}});
    ASSERT_TRUE(server.Started()) << server.Refusal();
    // Comparing the whole set also fails the test if a second listener, such as one for loopback
    // alone, is open on the port.
    EXPECT_EQ(ListeningOn(server.Port()), std::set<std::string>{"*:" + std::to_string(server.Port())});
    const std::string out = CurlFromOutside(server, server.UserColonPassword());
    EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
    EXPECT_NE(out.find(R"({"result":2,"error":null,"id":1})"), std::string::npos) << out;

    // A wrong password is logged with the address the dual-stack listener saw.
    std::string outWrong;
    const std::string logged = Logged([&] { outWrong = CurlFromOutside(server, server.User() + ":wrong"); });
    EXPECT_NE(outWrong.find("HTTP/1.0 401"), std::string::npos) << outWrong;
    EXPECT_TRUE(Contains(logged, "ThreadRPCServer incorrect password attempt from ::ffff:192.0.2.2\n")) << logged;

    // Loopback clients are still admitted, on both families.
    for (const char* host : {"127.0.0.1", "::1"}) {
        const RawReply raw = RawExchange(
            server.Port(), PostRequest(GETBLOCKCOUNT, server.UserColonPassword(), "Connection: close\r\n"), false, 5000,
            host);
        EXPECT_NE(raw.strBytes.find(R"("result":2)"), std::string::npos) << host;
    }
}

TEST_F(AllowIPTest, AnotherAddressGetsAnEmpty403)
{
    for (const char* pattern : {"192.0.2.9", ""}) {
        TestRPCServer server(RPCOptions{{"-rpcallowip", pattern}});
        ASSERT_TRUE(server.Started());
        const RawReply raw = RawExchange(server.Port(), PostRequest(GETBLOCKCOUNT, server.UserColonPassword()), false,
                                         5000, SERVER_ADDRESS);
        EXPECT_TRUE(raw.fClosed) << pattern;
        // Searching backwards from position 0 can match at the very start or nowhere, which makes
        // this a prefix test.
        EXPECT_EQ(raw.strBytes.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << raw.strBytes;
        EXPECT_NE(raw.strBytes.find("Content-Length: 0\r\n"), std::string::npos) << raw.strBytes;
        // The reply ends with the blank line that closes the headers, so no body follows them.
        EXPECT_EQ(raw.strBytes.substr(raw.strBytes.size() - 4), "\r\n\r\n") << raw.strBytes;
    }
}

TEST_F(AllowIPTest, UnderTLSARefusedClientSeesNoServerHello)
{
    std::string out;
    // The key and certificate are in place before either server starts. -nodes leaves the key
    // without a passphrase, so nothing prompts for one.
    ASSERT_TRUE(RunAndRead("cd '" + GetDataDir().string() +
                               "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                               "-subj /CN=zelvo-test -keyout server.pem -out server.cert 2>&1",
                           out))
        << out;
    {
        TestRPCServer server(RPCOptions{{"-rpcssl", "1"}, {"-rpcallowip", "192.0.2.9"}});
        ASSERT_TRUE(server.Started()) << server.Refusal();
        // The empty standard input makes s_client quit after the handshake instead of waiting for
        // text to send; timeout bounds a connection that hangs.
        const std::string strHello = ShellOutput("timeout 10 openssl s_client -connect " +
                                                 std::string(SERVER_ADDRESS) + ":" +
                                           std::to_string(server.Port()) + " < /dev/null 2>&1");
        // Zero bytes read means the refusal comes before any TLS message from the server, so this
        // client doesn't get the 403 that a plain HTTP client sees.
        EXPECT_NE(strHello.find("handshake has read 0 bytes"), std::string::npos) << strHello;
    }
    // The control: an admitted client completes the handshake.
    TestRPCServer server(RPCOptions{{"-rpcssl", "1"}, {"-rpcallowip", "192.0.2.2"}});
    ASSERT_TRUE(server.Started()) << server.Refusal();
    const std::string strHello = ShellOutput("timeout 10 openssl s_client -connect " + std::string(SERVER_ADDRESS) +
                                             ":" +
                                       std::to_string(server.Port()) + " < /dev/null 2>&1");
    EXPECT_NE(strHello.find("Server certificate"), std::string::npos) << strHello;
}

} // namespace
