// The whole node started and stopped as the desktop program does, through the
// headless node program: a fresh data directory from the first progress text
// to the files left after "stop" (read with db5.3_dump), no wallet, no
// staking, every refused option of the start-up steps, a second instance, the
// RPC server's refusal, and the pid file. RPC goes over curl, listening
// sockets are read with ss.
#include "common/files.h"
#include "common/logcapture.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "common/wholenode.h"

#include "chain/base58.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "script/key.h"
#include "util/format.h"
#include "util/serialize.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The progress texts in the log, in order.
std::vector<std::string> ProgressTexts(const std::string& log)
{
    std::vector<std::string> v;
    std::istringstream in(log);
    const std::string strPrefix = "init message: ";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(strPrefix, 0) == 0) v.push_back(line.substr(strPrefix.size()));
    return v;
}

// Ports listening on TCP, by ss.
std::string ListeningPorts() { return ShellOutput("ss -Htln"); }

// The one string result of a JSON-RPC reply, "" when it holds none.
std::string StringResult(const std::string& reply)
{
    std::smatch m;
    return std::regex_search(reply, m, std::regex("\"result\":\"([^\"]*)\"")) ? m[1].str() : "";
}

// A fresh data directory: every progress text in order, the load and size
// lines, the threads; "stop" over RPC ends the node within 2 s, in the
// shutdown's order, with no port left open; the wallet file holds the default
// key with its empty label and the tip it reported as its best block.
TEST(WholeNode, FreshDataDirectoryStartsAndStops)
{
    const int nPeerPort = FreeLoopbackPort();
    WholeNode node({"-bind=127.0.0.1:" + std::to_string(nPeerPort), "-debug=net"});
    ASSERT_EQ(node.Started(), "ready") << node.Errors();

    std::string log = node.Log();
    EXPECT_EQ(ProgressTexts(log), (std::vector<std::string>{"Verifying database integrity...", "Loading block index...",
                                                             "Loading wallet...", "Loading addresses...",
                                                             "Done loading"}))
        << log;
    EXPECT_TRUE(Contains(log, "Performing wallet upgrade to 60000\n")) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\n block index +[0-9]+ms\n"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\n wallet +[0-9]+ms\n"))) << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\nLoaded 0 addresses from peers.dat  [0-9]+ms\n"))) << log;
    // In order, though the import thread may log between them.
    EXPECT_TRUE(InOrder(log, {"\nInvalid or missing peers.dat; recreating\n", "Loaded 0 addresses from peers.dat  "}))
        << log;
    EXPECT_TRUE(InOrder(log, {"mapBlockIndex.size() = 1\n", "nBestHeight = 0\n", "setKeyPool.size() = 100\n",
                              "mapWallet.size() = 0\n", "mapAddressBook.size() = 1\n"}))
        << log;

    const std::string strTip = StringResult(node.Call("getbestblockhash"));
    EXPECT_EQ(strTip, Params().HashGenesisBlock().GetHex());
    const std::string strRPCPort = ":" + std::to_string(node.RPCPort()) + " ";
    const std::string strPeerPort = ":" + std::to_string(nPeerPort) + " ";
    EXPECT_TRUE(Contains(ListeningPorts(), strRPCPort));
    EXPECT_TRUE(Contains(ListeningPorts(), strPeerPort));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(StringResult(node.Call("stop")), "Zelvo server stopping");
    EXPECT_EQ(node.Wait(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    log = node.Log();
    EXPECT_TRUE(InOrder(log, {"Shutdown : In progress...\n", "StopNode()\n", "Flushed 0 addresses to peers.dat",
                              "Shutdown : done\n"}))
        << log;
    EXPECT_TRUE(fs::exists(node.NetDir() / "peers.dat"));
    // Each thread logs its own start, so only the flush thread, started after
    // "Done loading", has a fixed place among the start-up lines; all have
    // logged by the time the node has ended.
    for (const char* pszThread : {"loadblk", "net", "addcon", "opencon", "msghand", "dumpaddr", "miner", "wallet"})
        EXPECT_EQ(CountOf(log, std::string("\n") + pszThread + " thread start\n"), 1u) << pszThread << log;
    EXPECT_TRUE(InOrder(log, {"init message: Done loading\n", "wallet thread start\n"})) << log;
    const std::string strPorts = ListeningPorts();
    EXPECT_FALSE(Contains(strPorts, strRPCPort)) << strPorts;
    EXPECT_FALSE(Contains(strPorts, strPeerPort)) << strPorts;

    std::map<std::string, std::string> records = DumpDbFileByKey(node.NetDir() / "wallet.dat");
    ASSERT_TRUE(records.count(SerString("defaultkey")));
    const CPubKey pubDefault = FromRecordBytes<CPubKey>(records[SerString("defaultkey")]);
    EXPECT_TRUE(pubDefault.IsValid());
    const std::string strAddress = CVexalonAddress(CTxDestination(pubDefault.GetID())).ToString();
    ASSERT_TRUE(records.count(SerString("name") + SerString(strAddress)));
    EXPECT_EQ(FromRecordBytes<std::string>(records[SerString("name") + SerString(strAddress)]), "");
    ASSERT_TRUE(records.count(SerString("bestblock")));
    const CBlockLocator locator = FromRecordBytes<CBlockLocator>(records[SerString("bestblock")]);
    ASSERT_FALSE(locator.vHave.empty());
    EXPECT_EQ(locator.vHave[0].GetHex(), strTip);
}

// backupwallet from outside, over curl, onto the node's own files: a block
// file, the peers, the configuration, a file of the index and the pid file.
// Each call is refused with -4, each file keeps its bytes (by sha256sum) and
// nothing appears beside them; a backup elsewhere still works.
TEST(WholeNode, BackupsNeverReplaceTheNodesOwnFiles)
{
    TempDir dir("zelvo-backup-targets");
    WriteFile(dir.Path() / "Zelvo.conf", "# the test node's settings\n");
    WholeNode node({"-pid=zelvo-test.pid"}, dir.Path());
    ASSERT_EQ(node.Started(), "ready") << node.Errors();
    const fs::path net = node.NetDir();
    WriteFile(net / "peers.dat", "the node's peers");  // read at start only
    WriteFile(net / "zelvo-test.pid", "12345\n");
    ASSERT_TRUE(fs::exists(net / "blk0001.dat"));
    ASSERT_TRUE(fs::exists(net / "txleveldb" / "CURRENT"));
    const std::vector<fs::path> vTargets = {net / "blk0001.dat", net / "peers.dat", dir.Path() / "Zelvo.conf",
                                            net / "txleveldb" / "CURRENT", net / "zelvo-test.pid"};
    const auto sums = [&] {
        std::string strSums;
        for (const fs::path& file : vTargets) strSums += ShellOutput("sha256sum '" + file.string() + "'");
        return strSums;
    };
    const auto names = [](const fs::path& folder) {
        std::vector<std::string> v;
        for (fs::directory_iterator it(folder), end; it != end; ++it) v.push_back(it->path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::string strBefore = sums();
    node.Call("getinfo");  // the request file beside the node's files is there from now on
    const std::vector<std::string> vNetBefore = names(net), vIndexBefore = names(net / "txleveldb");
    for (const fs::path& target : vTargets) {
        const std::string reply = node.Call("backupwallet", "[\"" + target.string() + "\"]");
        EXPECT_TRUE(Contains(reply, "\"error\":{\"code\":-4,\"message\":\"Error: Wallet backup failed!\"}"))
            << target << ": " << reply;
    }
    EXPECT_EQ(sums(), strBefore);
    EXPECT_EQ(names(net), vNetBefore);
    EXPECT_EQ(names(net / "txleveldb"), vIndexBefore);

    const fs::path backup = dir.Path() / "backup.dat";
    EXPECT_TRUE(Contains(node.Call("backupwallet", "[\"" + backup.string() + "\"]"), "\"result\":null,\"error\":null"));
    EXPECT_TRUE(VerifyDbFile(backup));
}

// Without a wallet: none of its progress texts, threads or sizes, and "stop"
// still ends the node with 0. Without staking the flush thread still runs.
TEST(WholeNode, WithoutWalletOrStaking)
{
    {
        WholeNode node({"-disablewallet"}, {.fRPC = false});
        ASSERT_EQ(node.Started(), "ready") << node.Errors();
        EXPECT_EQ(node.Process().CommandLine("stop"), "stopping");
        EXPECT_EQ(node.Wait(), 0);
        const std::string log = node.Log();
        EXPECT_EQ(ProgressTexts(log),
                  (std::vector<std::string>{"Loading block index...", "Loading addresses...", "Done loading"}))
            << log;
        EXPECT_TRUE(Contains(log, "Wallet disabled!\n")) << log;
        EXPECT_TRUE(InOrder(log, {"setKeyPool.size() = 0\n", "mapWallet.size() = 0\n", "mapAddressBook.size() = 0\n"}))
            << log;
        EXPECT_FALSE(Contains(log, "miner thread start")) << log;
        EXPECT_FALSE(Contains(log, "wallet thread start")) << log;
        EXPECT_FALSE(Contains(log, "Staking disabled")) << log;
        EXPECT_FALSE(fs::exists(node.NetDir() / "wallet.dat"));
        EXPECT_FALSE(fs::exists(node.NetDir() / "database"));
    }
    {
        WholeNode node({"-staking=0"}, {.fRPC = false});
        ASSERT_EQ(node.Started(), "ready") << node.Errors();
        EXPECT_EQ(node.Process().CommandLine("stop"), "stopping");
        EXPECT_EQ(node.Wait(), 0);
        const std::string log = node.Log();
        EXPECT_TRUE(Contains(log, "\nStaking disabled\n")) << log;
        EXPECT_FALSE(Contains(log, "miner thread start")) << log;
        EXPECT_TRUE(Contains(log, "wallet thread start\n")) << log;
    }
}

// Every option that a start-up step refuses: its box, exit 1, and nothing made
// on disk past that step. (The lock, the environment and the wallet check of
// the data-directory step make ".lock" and "database"; the network step stops
// before the index database and the wallet file.)
TEST(WholeNode, RefusedOptionsEndTheStartWithTheirBox)
{
    struct Case {
        std::vector<std::string> vOptions;
        std::string strBox;          // "%s" stands for the data directory
        std::vector<std::string> vAbsent;
    };
    const std::vector<std::string> BEFORE_LOCK = {".lock", "database", "txleveldb", "wallet.dat", "peers.dat"};
    const std::vector<std::string> AFTER_LOCK = {"txleveldb", "wallet.dat", "peers.dat"};
    const Case cases[] = {
        {{"-paytxfee=x"}, "Invalid amount for -paytxfee=<amount>: 'x'", BEFORE_LOCK},
        {{"-paytxfee=0.0000001"}, "Invalid amount for -paytxfee=<amount>: '0.0000001'", BEFORE_LOCK},
        {{"-mininput=x"}, "Invalid amount for -mininput=<amount>: 'x'", BEFORE_LOCK},
        {{"-wallet=sub/w.dat"}, "Wallet sub/w.dat resides outside data directory %s.", BEFORE_LOCK},
        {{"-wallet=.."}, "Wallet .. resides outside data directory %s.", BEFORE_LOCK},
        {{"-socks=3"}, "Unknown -socks proxy version requested: 3", AFTER_LOCK},
        {{"-onlynet=ipv4", "-onlynet=foo"}, "Unknown network specified in -onlynet: 'foo'", AFTER_LOCK},
        {{"-proxy=localhost"}, "Invalid -proxy address: 'localhost'", AFTER_LOCK},
        {{"-tor=x"}, "Invalid -tor address: 'x'", AFTER_LOCK},
        {{"-bind=junk"}, "Cannot resolve -bind address: 'junk'", AFTER_LOCK},
        {{"-externalip=junk", "-dns=0"}, "Cannot resolve -externalip address: 'junk'", AFTER_LOCK},
        {{"-reservebalance=x"}, "Invalid amount for -reservebalance=<amount>", AFTER_LOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vOptions.back());
        WholeNode node(c.vOptions, {.fRPC = false});
        const std::string strBox = boost::replace_all_copy(c.strBox, "%s", node.Dir().string());
        EXPECT_EQ(node.Started(), "error: " + strBox);
        EXPECT_EQ(node.Wait(), 1);
        EXPECT_TRUE(Contains(node.Errors(), "Error: " + strBox + "\n")) << node.Errors();
        EXPECT_TRUE(Contains(node.Log(), "Shutdown : done\n"));
        for (const std::string& strFile : c.vAbsent) EXPECT_FALSE(fs::exists(node.Dir() / strFile)) << strFile;
    }
}

// A second node on a running node's data directory gets the lock box and
// exits 1 after a shutdown of its own that touches no wallet and no peer
// file; the first still answers RPC.
TEST(WholeNode, SecondInstanceIsRefusedByTheLock)
{
    TempDir dir("zelvo-twice");
    WholeNode first({}, dir.Path());
    ASSERT_EQ(first.Started(), "ready") << first.Errors();

    const std::string strLog = first.Log();
    {
        WholeNode second({"-debug=db", "-debug=net"}, {.fRPC = false}, dir.Path());
        EXPECT_EQ(second.Started(), "error: Cannot obtain a lock on data directory " + dir.Path().string() +
                                        ". Zelvo is probably already running.");
        EXPECT_EQ(second.Wait(), 1);
    }
    const std::string strSecond = first.Log().substr(strLog.size());
    EXPECT_TRUE(InOrder(strSecond, {"Shutdown : In progress...\n", "StopNode()\n", "Shutdown : done\n"})) << strSecond;
    EXPECT_FALSE(Contains(strSecond, "Flush")) << strSecond;
    EXPECT_FALSE(fs::exists(dir.Path() / "peers.dat"));
    EXPECT_TRUE(Contains(first.Call("getblockcount"), "\"result\":0,")) << first.Call("getblockcount");
}

// -server without a password: the RPC layer's box, then "Done loading" as the
// remaining steps run, then exit 1.
TEST(WholeNode, ServerWithoutPasswordEndsTheStart)
{
    WholeNode node({"-server"}, {.fRPC = false});
    EXPECT_EQ(node.Started().rfind("error: To use the \"-server\" option, you must set a rpcpassword", 0), 0u);
    EXPECT_EQ(node.Wait(), 1);
    const std::string log = node.Log();
    EXPECT_TRUE(InOrder(log, {": To use the \"-server\" option, you must set a rpcpassword", "init message: Done loading\n",
                              "Shutdown : done\n"}))
        << log;
}

// The pid file: "-pid" naming the wallet leaves it whole, a file holding a
// process id goes, and one that cannot be removed is logged while the exit
// code stays 0.
TEST(WholeNode, PidFileRemovalTakesOnlyAPidFile)
{
    TempDir dir("zelvo-pid");
    WriteFile(dir.Path() / "other.pid", "12345\n");
    struct Case {
        std::string strPid;
        std::string strLog;
    };
    const Case cases[] = {
        {"wallet.dat", "Shutdown : " + (dir.Path() / "wallet.dat").string() + " is no pid file, left in place\n"},
        {(dir.Path() / "other.pid").string(), ""},
        {"/proc/sys/kernel/pid_max", "Shutdown : cannot remove the pid file /proc/sys/kernel/pid_max: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strPid);
        WholeNode node({"-pid=" + c.strPid}, {.fRPC = false}, dir.Path());
        ASSERT_EQ(node.Started(), "ready") << node.Errors();
        EXPECT_EQ(node.Process().CommandLine("stop"), "stopping");
        EXPECT_EQ(node.Wait(), 0);
        EXPECT_TRUE(Contains(node.Log(), c.strLog)) << node.Log();
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "other.pid"));
    EXPECT_TRUE(DumpDbFileByKey(dir.Path() / "wallet.dat").count(SerString("defaultkey")));
}

} // namespace
