// Tests of the ordered shutdown in this process: a second caller while the
// first runs, a second run after a finished one, the tip stored as the
// wallet's best block (read back with db5.3_dump), a node that never got its
// wallet or its network, and which files the pid-file removal takes. Each case
// that runs Shutdown runs in a fresh copy of this program.
#include "init/shutdown.h"

#include "chain/blockindex.h"
#include "chain/walletinterface.h"
#include "common/chain/blockindex_fixture.h"
#include "common/files.h"
#include "common/initscenario.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "util/log.h"
#include "util/sync.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <string>
#include <thread>

namespace fs = boost::filesystem;

namespace {

// Waits until the scenario's log holds the text; whether it came.
bool WaitForLog(const InitScenario& s, const std::string& strText)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s.Log().find(strText) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The node's wallet as start-up leaves it: loaded from its file in the data
// directory's environment and registered with the chain.
void LoadMainWallet()
{
    ASSERT_TRUE(bitdb.Open(GetDataDir()));
    pwalletMain = new CWallet("wallet.dat");
    bool fFirstRun = false;
    ASSERT_EQ(pwalletMain->LoadWallet(fFirstRun), DB_LOAD_OK);
    RegisterWallet(pwalletMain);
}

// While the first caller waits at its wallet steps (this thread holds cs_main,
// which it needs to store the tip), a second caller logs the first line and
// returns at once; the first then completes. A second full run afterwards has
// no wallet left and does nothing of it.
TEST(Shutdown, SecondCallerReturnsAtOnceAndASecondRunSkipsTheWallet)
{
    RunFresh([] {
        InitScenario s({"-debug=db"});
        fDebug = true;
        TestChain chain;
        CBlockIndex* pindexTip = chain.Extend(chain.Add(nullptr, 1'700'000'000), 20, 60);
        chain.SetTip(pindexTip);
        LoadMainWallet();

        std::thread first;
        {
            LOCK(cs_main);
            first = std::thread(Shutdown);
            ASSERT_TRUE(WaitForLog(s, "StopNode()\n"));
            Shutdown();
            EXPECT_NE(pwalletMain, nullptr);
        }
        first.join();
        std::string log = s.Log();
        EXPECT_EQ(CountOf(log, "Shutdown : In progress...\n"), 2u) << log;
        EXPECT_EQ(CountOf(log, "Shutdown : done\n"), 1u) << log;
        EXPECT_EQ(pwalletMain, nullptr);
        const size_t nFlush = log.find("Flush(false)");
        const size_t nStop = log.find("StopNode()\n");
        const size_t nFlushShutdown = log.find("Flush(true)");
        const size_t nDone = log.find("Shutdown : done\n");
        EXPECT_TRUE(nFlush < nStop && nStop < nFlushShutdown && nFlushShutdown < nDone) << log;
        const CBlockLocator locator =
            FromRecordBytes<CBlockLocator>(DumpDbFileByKey(s.Dir() / "wallet.dat")[SerString("bestblock")]);
        ASSERT_FALSE(locator.vHave.empty());
        EXPECT_EQ(locator.vHave[0], pindexTip->GetBlockHash());

        Shutdown();
        log = s.Log();
        const std::string strSecond = log.substr(nDone + 1);
        EXPECT_EQ(CountOf(strSecond, "Shutdown : In progress...\n"), 1u) << log;
        EXPECT_EQ(CountOf(strSecond, "Shutdown : done\n"), 1u) << log;
        EXPECT_EQ(CountOf(strSecond, "Flush("), 0u) << log;
    });
}

// A start-up that ended before the wallet and the network (say at the
// data-directory lock) still stops cleanly, skips every wallet step, and
// leaves the peer address file as it found it: the address manager never
// read it.
TEST(Shutdown, NodeWithoutWalletOrNetworkLeavesThePeerFile)
{
    RunFresh([] {
        InitScenario s({"-debug=db", "-debug=net"});
        fDebug = true;
        WriteFile(s.Dir() / "peers.dat", "another instance's addresses");
        Shutdown();
        const std::string log = s.Log();
        EXPECT_TRUE(Contains(log, "Shutdown : In progress...\nStopNode()\nShutdown : done\n")) << log;
        EXPECT_FALSE(Contains(log, "Flush")) << log;
        EXPECT_TRUE(ReadFile(s.Dir() / "peers.dat") == "another instance's addresses");
    });
}

// Only a regular file holding a process id goes; whatever else "-pid" names
// stays, and a failed removal is logged, never thrown.
TEST(Shutdown, PidFileIsRemovedOnlyWhenItHoldsAProcessId)
{
    TempDir dir("zelvo-pid");
    struct Case {
        const char* content;
        bool fRemoved;
    };
    const Case cases[] = {
        {"12345\n", true},
        {"12345", true},
        {"12345\r\n", true},
        {"00000000000000000000000000000001", true},  // 32 bytes
        {"", false},
        {"\n", false},
        {"-12345\n", false},
        {"12 345\n", false},
        {"12345\n\n", false},
        {"12345\n6", false},
        {"000000000000000000000000000000001", false},  // 33 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const fs::path path = dir.Path() / "zelvod.pid";
        WriteFile(path, c.content);
        bool fResult = true;
        const std::string log = Logged([&] { fResult = RemovePidFile(path); });
        EXPECT_EQ(fResult, c.fRemoved);
        EXPECT_EQ(fs::exists(path), !c.fRemoved);
        EXPECT_EQ(log, c.fRemoved ? "" : "Shutdown : " + path.string() + " is no pid file, left in place\n");
        fs::remove(path);
    }

    // A link is no regular file, whatever it points at; both stay.
    WriteFile(dir.Path() / "target", "12345\n");
    fs::create_symlink(dir.Path() / "target", dir.Path() / "link.pid");
    EXPECT_FALSE(RemovePidFile(dir.Path() / "link.pid"));
    EXPECT_TRUE(fs::exists(dir.Path() / "target"));
    EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.pid"));

    fs::create_directory(dir.Path() / "dir.pid");
    EXPECT_FALSE(RemovePidFile(dir.Path() / "dir.pid"));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "dir.pid"));

    // A missing file is no error and says nothing.
    EXPECT_EQ(Logged([&] { EXPECT_FALSE(RemovePidFile(dir.Path() / "missing.pid")); }), "");

    // A file of digits and a line end on a file system that removes nothing,
    // not even for root.
    const fs::path pathProc = "/proc/sys/kernel/pid_max";
    const std::string log = Logged([&] { EXPECT_FALSE(RemovePidFile(pathProc)); });
    EXPECT_TRUE(Contains(log, "Shutdown : cannot remove the pid file /proc/sys/kernel/pid_max: ")) << log;
    EXPECT_TRUE(fs::exists(pathProc));
}

} // namespace
