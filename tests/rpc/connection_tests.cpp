// Connections under TLS: the server with a certificate made here by openssl,
// driven by openssl s_client and curl; and the stream buffer over a plain
// connection with replies longer than its buffers.
#include "rpc/connection.h"
#include "rpc/server.h"

#include "common/chain/chain_fixture.h"
#include "common/files.h"
#include "common/process.h"
#include "common/rpcserver.h"

#include <gtest/gtest.h>

#include <string>

namespace {


// A batch of n getblockcount calls and the reply it must get.
std::string Batch(int n, std::string& strReplyRet)
{
    // The ids run from 0 to n - 1 and the replies must keep that order. The result 2 is fixed, so
    // callers need a chain extended by two blocks. The expected reply ends in a newline; the
    // request does not.
    std::string strBatch = "[";
    strReplyRet = "[";
    for (int i = 0; i < n; i++) {
        strBatch += (i ? "," : "") + std::string(R"({"method":"getblockcount","params":[],"id":)") + std::to_string(i) + "}";
        strReplyRet += (i ? "," : "") + std::string(R"({"result":2,"error":null,"id":)") + std::to_string(i) + "}";
    }
    strReplyRet += "]\n";
    return strBatch + "]";
}

class TLSTest : public ::testing::Test
{
protected:
    // Runs once for the suite, and the order matters: the chain first, then the certificate in its
    // data directory, then the server that needs both. "made" is echoed only if openssl succeeded.
    static void SetUpTestSuite()
    {
        chain = new ChainFixture;
        chain->ExtendWork(2, 120);
        dir = GetDataDir().string();
        const std::string strMade =
            ShellOutput("cd '" + dir +
                  "' && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=zelvo-test -addext "
                  "subjectAltName=IP:127.0.0.1 -keyout server.pem -out server.cert 2>&1 && echo made");
        ASSERT_NE(strMade.find("made"), std::string::npos) << strMade;
        server = new TestRPCServer(RPCOptions{{"-rpcssl", "1"}});
        ASSERT_TRUE(server->Started()) << server->Refusal();
    }
    // The server goes before the chain it answers from.
    static void TearDownTestSuite()
    {
        delete server;
        delete chain;
    }
    // Sends strRequest through s_client and returns all it printed, errors included. -ign_eof
    // keeps the connection open once the request file is read to its end; without it s_client
    // could leave before the reply. -verify_return_error turns a bad certificate into a failed
    // handshake.
    static std::string SClient(const std::string& strOptions, const std::string& strRequest)
    {
        const std::string strRequestFile = dir + "/request";
        WriteFile(strRequestFile, strRequest);
        return ShellOutput("timeout 10 openssl s_client -connect 127.0.0.1:" + std::to_string(server->Port()) + " -CAfile '" +
                     dir + "/server.cert' -verify_return_error -ign_eof " + strOptions + " < '" + strRequestFile +
                     "' 2>&1");
    }
    static inline ChainFixture* chain = nullptr;
    static inline TestRPCServer* server = nullptr;
    static inline std::string dir;
};

TEST_F(TLSTest, OpenSSLCompletesTLS12And13AndIsAnswered)
{
    // With -ign_eof the client waits for the server to hang up, so the request asks it to close.
    const std::string strRequest =
        PostRequest(GETBLOCKCOUNT, server->UserColonPassword(), "Connection: close\r\n");
    for (const char* version : {"-tls1_2", "-tls1_3"}) {
        const std::string out = SClient(version, strRequest);
        EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << version << out;
        // Index 6 is the minor version digit: "-tls1_2" gives '2', so the line sought is "New,
        // TLSv1.2, Cipher is".
        EXPECT_NE(out.find(std::string("New, TLSv1.") + version[6] + ", Cipher is"), std::string::npos)
            << version << out;
        EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << version << out;
        EXPECT_NE(out.find(R"({"result":2,"error":null,"id":1})"), std::string::npos) << version << out;
    }
    // Older versions are not offered.
    const std::string out = SClient("-tls1_1", strRequest);
    EXPECT_EQ(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
}

TEST_F(TLSTest, CurlAnswersWithTheCertificateAndLongRepliesArriveWhole)
{
    const std::string out = ShellOutput("curl -s -m 10 --cacert '" + dir + "/server.cert' --user " +
                                  server->UserColonPassword() + " --data-binary '" + GETBLOCKCOUNT +
                                  "' https://127.0.0.1:" + std::to_string(server->Port()) + "/");
    EXPECT_EQ(out, "{\"result\":2,\"error\":null,\"id\":1}\n");

    // A reply of several output buffers, through TLS.
    std::string strExpected;
    const std::string strBatch = Batch(600, strExpected);
    // Makes sure the reply is long enough to matter: 600 answers come to 20892 bytes, above the
    // 16384 required.
    ASSERT_GT(strExpected.size(), 4 * 4096u);
    WriteFile(dir + "/batch.json", strBatch);
    const std::string outBatch = ShellOutput("curl -s -m 10 --cacert '" + dir + "/server.cert' --user " +
                                       server->UserColonPassword() + " --data-binary @'" + dir +
                                       "/batch.json' https://127.0.0.1:" + std::to_string(server->Port()) + "/");
    EXPECT_EQ(outBatch, strExpected);

    // Without the certificate curl refuses the server.
    std::string strRefused;
    // RunAndRead is used here for its verdict on the command, as curl -s prints nothing that would
    // tell the refusal.
    EXPECT_FALSE(RunAndRead("curl -s -m 10 --user " + server->UserColonPassword() + " --data-binary '" + GETBLOCKCOUNT +
                                "' https://127.0.0.1:" + std::to_string(server->Port()) + "/",
                            strRefused));
}

// The server reads the request's first bytes as a TLS handshake, which fails. The checks look for
// pieces of an HTTP reply instead of requiring silence, since a TLS alert may precede the close.
TEST_F(TLSTest, PlainHTTPToTheTLSServerIsClosedWithoutAReply)
{
    const RawReply raw = RawExchange(server->Port(), PostRequest(GETBLOCKCOUNT, server->UserColonPassword()));
    EXPECT_TRUE(raw.fClosed);
    EXPECT_EQ(raw.strBytes.find("HTTP"), std::string::npos) << raw.strBytes;
    EXPECT_EQ(raw.strBytes.find("result"), std::string::npos) << raw.strBytes;
}

TEST(PlainConnection, LongRepliesLeaveInSeveralBuffersWhole)
{
    ChainFixture chain;
    chain.ExtendWork(2, 120);
    TestRPCServer server;
    ASSERT_TRUE(server.Started());
    std::string strExpected;
    const std::string strBatch = Batch(1000, strExpected);
    const RawReply raw =
        RawExchange(server.Port(), PostRequest(strBatch, server.UserColonPassword(), "Connection: close\r\n"));
    // Keeps the subtraction below from wrapping around, and shows that headers came before the
    // body.
    ASSERT_GT(raw.strBytes.size(), strExpected.size());
    // The body is the tail of the raw bytes, so a lost, repeated or reordered buffer shows up
    // here. For 1000 calls it is 34892 bytes, final newline included, and Content-Length must give
    // the same number.
    EXPECT_EQ(raw.strBytes.substr(raw.strBytes.size() - strExpected.size()), strExpected);
    EXPECT_NE(raw.strBytes.find("Content-Length: " + std::to_string(strExpected.size()) + "\r\n"), std::string::npos);
}

} // namespace
