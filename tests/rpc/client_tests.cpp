// The command-line client: the conversion table, and the zelvo-rpc program
// against a python3 stand-in server (each kind of reply), against nothing,
// and against the real server under TLS.
#include "rpc/client.h"
#include "rpc/jsonwriter.h"

#include "common/chain/chain_fixture.h"
#include "common/files.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace {

// The table's rows as data: command and the positions read as JSON.
const std::pair<const char*, std::vector<int>> vConvertRows[] = {
    {"stop", {0}},
    {"getaddednodeinfo", {0}},
    {"sendtoaddress", {1}},
    {"settxfee", {0}},
    {"getreceivedbyaddress", {1}},
    {"getreceivedbyaccount", {1}},
    {"listreceivedbyaddress", {0, 1}},
    {"listreceivedbyaccount", {0, 1}},
    {"getbalance", {1}},
    {"getblock", {1}},
    {"getblockbynumber", {0, 1}},
    {"getblockhash", {0}},
    {"move", {2, 3}},
    {"sendfrom", {2, 3}},
    {"listtransactions", {1, 2}},
    {"listaccounts", {0}},
    {"walletpassphrase", {1, 2}},
    {"getblocktemplate", {0}},
    {"listsinceblock", {1}},
    {"sendalert", {2, 3, 4, 5, 6}},
    {"sendmany", {1, 2}},
    {"reservebalance", {0, 1}},
    {"addmultisigaddress", {0, 1}},
    {"listunspent", {0, 1, 2}},
    {"getrawtransaction", {1}},
    {"createrawtransaction", {0, 1}},
    {"signrawtransaction", {1, 2}},
    {"keypoolrefill", {0}},
    {"importprivkey", {2}},
};

// Two routes must agree for each position: the value RPCConvertValues returns and the answer of
// rpcConvertTable.convert. Checking a command's unlisted positions as well as its listed ones
// catches a word converted by mistake.
TEST(RPCConvert, EveryRowOfTheTableAndNoOther)
{
    // Sums positions, not rows: "move", with two listed positions, adds 2.
    int nRows = 0;
    for (const auto& [method, vPositions] : vConvertRows) {
        // Seven words "5": the listed positions become numbers, the rest stay text.
        const Array params = RPCConvertValues(method, std::vector<std::string>(7, "5"));
        // Fatal, because the loop below indexes params up to 6. The highest position listed is 6,
        // in "sendalert", so seven words reach every listed one.
        ASSERT_EQ(params.size(), 7u);
        for (int i = 0; i < 7; i++) {
            const bool fListed = std::find(vPositions.begin(), vPositions.end(), i) != vPositions.end();
            EXPECT_EQ(params[i], fListed ? Value(5) : Value("5")) << method << " " << i;
            EXPECT_EQ(rpcConvertTable.convert(method, i), fListed) << method << " " << i;
        }
        nRows += static_cast<int>(vPositions.size());
    }
    // A guard on the list above: adding or dropping a position there without changing this number
    // fails here.
    EXPECT_EQ(nRows, 47);
    // Command names match by exact case, and a negative position counts as not listed rather than
    // as an error.
    EXPECT_FALSE(rpcConvertTable.convert("GetBalance", 1));
    EXPECT_FALSE(rpcConvertTable.convert("getbalance", -1));
}

// Whole conversions, from the words typed to the JSON parameters. A converted word must be one
// complete JSON value: "5x", "6 7" and the empty word are refused, while objects, arrays, true and
// null pass. Words at unlisted positions are not parsed, so "sendtoaddress" keeps its first "5" as
// text, and "getinfo", which has no row, keeps "[]" as text.
TEST(RPCConvert, Words)
{
    struct Case { const char* method; std::vector<std::string> vWords; std::string strParams; std::string strError; };
    const Case cases[] = {
        {"getbalance", {"x", "6"}, R"(["x",6])", ""},
        {"getbalance", {"x", "six"}, "", "Error parsing JSON:six"},
        {"getbalance", {"x", "5x"}, "", "Error parsing JSON:5x"},
        {"getbalance", {"x", ""}, "", "Error parsing JSON:"},
        {"getbalance", {"x", "6 7"}, "", "Error parsing JSON:6 7"},
        {"getblock", {"h", "true"}, R"(["h",true])", ""},
        {"getblock", {"h", "null"}, R"(["h",null])", ""},
        {"sendmany", {"a", R"({"addr":1.5})", "[1,2]"}, R"(["a",{"addr":1.50000000},[1,2]])", ""},
        {"sendtoaddress", {"5", "5"}, R"(["5",5])", ""},
        {"walletpassphrase", {"secret words", "60", "true"}, R"(["secret words",60,true])", ""},
        {"getinfo", {"1", "true", "[]"}, R"(["1","true","[]"])", ""},
        {"GetBalance", {"x", "6"}, R"(["x","6"])", ""},
        {"stop", {}, "[]", ""},
    };
    // A conversion that throws skips the comparison with strParams, so the error cases are judged
    // by strError. If such a case stopped throwing, both checks would fail, since even an empty
    // array is written as "[]".
    for (const Case& c : cases) {
        std::string strError;
        try {
            EXPECT_EQ(WriteJSON(RPCConvertValues(c.method, c.vWords)), c.strParams) << c.method;
        } catch (const std::runtime_error& e) {
            strError = e.what();
        }
        EXPECT_EQ(strError, c.strError) << c.method;
    }
}

// zelvo-rpc run with the given arguments after "-datadir=..."; its exit
// status, standard output and standard error.
struct ClientRun {
    // Lies outside the 0 to 255 a program can exit with, so it can't be mistaken for a real
    // status.
    int nStatus = -1;
    std::string strOut;
    std::string strErr;
};

class ClientProgramTest : public ::testing::Test
{
protected:
    TempDir dir{"zelvo-client"};

    // Runs the client through the shell and waits for it to end. The paths are quoted, but strArgs
    // goes in bare so that the shell splits it into arguments; a word with spaces or shell
    // characters would need its own quotes. Output and errors go to separate files so that they
    // can be compared exactly, and each run overwrites those of the run before.
    ClientRun Run(const std::string& strArgs)
    {
        const std::string out = (dir.Path() / "out").string(), err = (dir.Path() / "err").string();
        const std::string cmd = std::string("'") + ZELVO_RPC_CLIENT + "' -datadir='" + dir.Path().string() + "' " +
                                strArgs + " > '" + out + "' 2> '" + err + "'";
        ClientRun run;
        const int nWait = std::system(cmd.c_str());
        // std::system returns a wait status, not the exit status itself, so the 87 the tests
        // expect has to be extracted with WEXITSTATUS.
        run.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
        run.strOut = ReadFile(out);
        run.strErr = ReadFile(err);
        return run;
    }
};

// The python3 stand-in on a free port, answering in one mode.
class FakeServer
{
public:
    // Members are initialised in the order they are declared below, and process is started with
    // the port and file names, so it must stay after them. The output file is named after the
    // mode, so that the wait for "listening" isn't satisfied by text from a server of another
    // mode.
    FakeServer(const boost::filesystem::path& dir, const std::string& strMode)
        : nPort(FreeLoopbackPort()),
          requestFile((dir / "request").string()),
          outFile((dir / ("fake-" + strMode)).string()),
          process({"python3", TestsSourceDir() + "/rpc/fake_rpc_server.py", std::to_string(nPort), strMode,
                   requestFile},
                  outFile)
    {
        // Holds the test until the script reports that it listens, for at most 10 s; a client
        // started earlier could find nothing on the port. The check after the loop is an EXPECT
        // because gtest's fatal assertions can't be used in a constructor.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ReadFile(outFile).find("listening") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(ReadFile(outFile).find("listening"), std::string::npos) << ReadFile(outFile);
    }
    int nPort;
    std::string requestFile;
    std::string outFile;
    ChildProcess process;
};

// Pins the output, error text and exit status for good and bad replies. An RPC error exits with
// the size of its code, held to 255: -1 gives 1, while -256 and -32601 both give 255. A status
// keeps only its low 8 bits, so 256 itself would read as 0, which is success. Without a usable
// reply the status is 87.
TEST_F(ClientProgramTest, PrintsEachKindOfReplyWithItsStatus)
{
    struct Case { const char* mode; int nStatus; std::string strOut; std::string strErr; };
    const Case cases[] = {
        {"null", 0, "", ""},
        {"string", 0, "hello there\n", ""},
        {"number", 0, "5\n", ""},
        {"object", 0, "{\n    \"a\" : 1,\n    \"b\" : [\n        true,\n        \"x\"\n    ]\n}\n", ""},
        {"notfound", 255, "", "error: {\"code\":-32601,\"message\":\"Method not found\"}\n"},
        {"code256", 255, "", "error: {\"code\":-256,\"message\":\"odd\"}\n"},
        {"code1", 1, "", "error: {\"code\":-1,\"message\":\"bad\"}\n"},
        {"unauthorized", 87, "", "error: incorrect rpcuser or rpcpassword (authorization failed)\n"},
        {"forbidden", 87, "", "error: server returned HTTP error 403\n"},
        {"silent", 87, "", "error: no response from server\n"},
        {"toolong", 87, "", "error: no response from server\n"},
        {"notjson", 87, "", "error: couldn't parse reply from server\n"},
        {"emptyobject", 87, "", "error: expected reply to have result, error and id properties\n"},
        {"array", 87, "", "error: value is type array, expected obj\n"},
    };
    for (const Case& c : cases) {
        FakeServer fake(dir.Path(), c.mode);
        // "/x" stands before the command and is taken as a switch: "getblockhash" is still the
        // method, and "/x" is not among the parameters checked below.
        const ClientRun run = Run("-rpcport=" + std::to_string(fake.nPort) +
                                  " -rpcuser=alice -rpcpassword=s3cret /x getblockhash 5 -v");
        EXPECT_EQ(run.nStatus, c.nStatus) << c.mode;
        EXPECT_EQ(run.strOut, c.strOut) << c.mode;
        EXPECT_EQ(run.strErr, c.strErr) << c.mode;
        if (std::string(c.mode) == "null") {
            // What the server got: the credentials and the call, the trailing switch a parameter.
            const std::string strRequest = ReadFile(fake.requestFile);
            EXPECT_NE(strRequest.find("Authorization: Basic " + EncodeBase64("alice:s3cret")), std::string::npos)
                << strRequest;
            EXPECT_NE(strRequest.find("Connection: close"), std::string::npos) << strRequest;
            // The 5 is a number because the table lists position 0 of "getblockhash"; "-v" at
            // position 1 stays text.
            EXPECT_NE(strRequest.find("{\"method\":\"getblockhash\",\"params\":[5,\"-v\"],\"id\":1}\n"),
                      std::string::npos)
                << strRequest;
        }
    }
}

// Failures that need no server. The cases also fix the order of the checks: the call with "six"
// has no password and still reports the parse error, and the empty command line reports too few
// parameters, so both come before the demand for a password.
TEST_F(ClientProgramTest, ClientSideFailures)
{
    const int nPort = FreeLoopbackPort();
    struct Case { std::string strArgs; std::string strErr; };
    const Case cases[] = {
        {"-rpcport=" + std::to_string(nPort) + " -rpcpassword=p getinfo", "error: couldn't connect to server\n"},
        {"-rpcpassword=p -rpcport=1", "error: too few parameters\n"},
        {"", "error: too few parameters\n"},
        {"-rpcport=" + std::to_string(nPort) + " getbalance x six", "error: Error parsing JSON:six\n"},
        {"-rpcport=" + std::to_string(nPort) + " getinfo",
         "error: You must set rpcpassword=<password> in the configuration file:\n" +
             (dir.Path() / "Zelvo.conf").string() +
             "\nIf the file does not exist, create it with owner-readable-only file permissions.\n"},
    };
    for (const Case& c : cases) {
        const ClientRun run = Run(c.strArgs);
        EXPECT_EQ(run.nStatus, 87) << c.strArgs;
        EXPECT_EQ(run.strOut, "") << c.strArgs;
        EXPECT_EQ(run.strErr, c.strErr) << c.strArgs;
    }
}

// The client starts first, on a port where nothing listens; without -rpcwait that ends in
// "couldn't connect to server", as in the test above. ChildProcess is used because Run would block
// until the client exits, leaving no chance to start the server.
TEST_F(ClientProgramTest, WaitsForTheServerWithRpcwait)
{
    const int nPort = FreeLoopbackPort();
    ChildProcess client({ZELVO_RPC_CLIENT, "-datadir=" + dir.Path().string(), "-rpcwait",
                         "-rpcport=" + std::to_string(nPort),
                         "-rpcpassword=p", "getinfo"},
                        (dir.Path() / "client.out").string());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Still running after 1.5 s means that it keeps waiting instead of giving up at the first
    // refusal.
    EXPECT_TRUE(client.Running());
    ChildProcess fake({"python3", TestsSourceDir() + "/rpc/fake_rpc_server.py", std::to_string(nPort), "string",
                       (dir.Path() / "request").string()},
                      (dir.Path() / "fake.out").string());
    // Bounds the wait, so that a client that never finishes can't hold this loop forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (client.Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int nWait = client.Stop();
    EXPECT_TRUE(WIFEXITED(nWait) && WEXITSTATUS(nWait) == 0) << nWait;
    EXPECT_EQ(ReadFile(dir.Path() / "client.out"), "hello there\n");
}

// Against the real server: plain and TLS, with the certificate trusted or not
// and the name the client connects by.
TEST_F(ClientProgramTest, TalksToTheRealServerAndChecksItsCertificate)
{
    // Declared before both servers, so it outlives them. Its four blocks are the "4" the client
    // prints.
    ChainFixture chain;
    chain.ExtendWork(4, 120);
    {
        TestRPCServer server;
        ASSERT_TRUE(server.Started());
        const ClientRun run = Run("-rpcport=" + std::to_string(server.Port()) + " -rpcuser=" + server.User() +
                                  " -rpcpassword=" + server.Password() + " getblockcount");
        EXPECT_EQ(run.nStatus, 0) << run.strErr;
        EXPECT_EQ(run.strOut, "4\n");
        const ClientRun wrong = Run("-rpcport=" + std::to_string(server.Port()) + " -rpcuser=" + server.User() +
                                    " -rpcpassword=wrong getblockcount");
        EXPECT_EQ(wrong.strErr, "error: incorrect rpcuser or rpcpassword (authorization failed)\n");
        EXPECT_EQ(wrong.nStatus, 87);
        // TLS spoken to a plain port: the connection opens but the handshake gets no valid answer,
        // hence "no response" and not "couldn't connect".
        const ClientRun tls = Run("-rpcssl -rpcport=" + std::to_string(server.Port()) + " -rpcuser=" + server.User() +
                                  " -rpcpassword=" + server.Password() + " getblockcount");
        EXPECT_EQ(tls.strErr, "error: no response from server\n");
    }

    std::string out;
    ASSERT_TRUE(RunAndRead("cd '" + GetDataDir().string() +
                               "' && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=zelvo-test -addext "
                               "subjectAltName=IP:127.0.0.1 -keyout server.pem -out server.cert 2>&1",
                           out))
        << out;
    TestRPCServer server(RPCOptions{{"-rpcssl", "1"}});
    ASSERT_TRUE(server.Started()) << server.Refusal();
    const std::string strCall = "-rpcssl -rpcport=" + std::to_string(server.Port()) + " -rpcuser=" + server.User() +
                                " -rpcpassword=" + server.Password();
    const std::string strTrust = " -rpcsslcertificatechainfile=" + (GetDataDir() / "server.cert").string();
    struct Case { std::string strArgs; int nStatus; std::string strOut; std::string strErr; };
    const Case cases[] = {
        {strCall + strTrust + " getblockcount", 0, "4\n", ""},
        {strCall + " getblockcount", 87, "", "error: no response from server\n"},  // untrusted
        {strCall + strTrust + " -rpcconnect=localhost getblockcount", 87, "", "error: no response from server\n"},
        {strCall + strTrust + " -rpcconnect=::1 getblockcount", 87, "", "error: no response from server\n"},
    };
    for (const Case& c : cases) {
        const ClientRun run = Run(c.strArgs);
        EXPECT_EQ(run.nStatus, c.nStatus) << c.strArgs;
        EXPECT_EQ(run.strOut, c.strOut) << c.strArgs;
        EXPECT_EQ(run.strErr, c.strErr) << c.strArgs;
    }
}

} // namespace
