// The wallet flush thread under mock time (its 500 ms sleeps are real): one
// flush after a quiet spell, none while writes go on, a file that then stands
// alone for db5.3_verify; its switch and its one run per process; and backups
// onto files and directories, refused onto the wallet itself and every other
// file of the node.
#include "wallet/walletdb.h"

#include "util/args.h"
#include "util/clock.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

#include "common/debugcategories.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const debugDb = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"db"}, true));

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) n++;
    return n;
}

// Whether the wallet file is flushed: closed in the environment with no use
// count left.
bool Flushed()
{
    LOCK(bitdb.cs_db);
    return bitdb.mapFileUseCount.count(TEST_WALLET_FILE) == 0;
}

void Write(int n)
{
    CWalletDB walletdb(TEST_WALLET_FILE);
    ASSERT_TRUE(walletdb.WriteName("address" + std::to_string(n), "label"));
}

// Death tests run first, in children forked before any flush thread ran here.
using WalletFlushDeathTest = WalletDirTest;

TEST_F(WalletFlushDeathTest, SwitchedOffOrCalledTwiceItReturnsAtOnce)
{
    EXPECT_EXIT(
        {
            alarm(5);
            mapArgs["-flushwallet"] = "0";
            ThreadFlushWalletDB(TEST_WALLET_FILE);
            // Only the first call runs, even when it did nothing.
            mapArgs["-flushwallet"] = "1";
            ThreadFlushWalletDB(TEST_WALLET_FILE);
            _exit(7);
        },
        ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            alarm(5);
            boost::thread first(ThreadFlushWalletDB, TEST_WALLET_FILE);
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            const bool fRunning = !first.try_join_for(boost::chrono::milliseconds(0));
            ThreadFlushWalletDB(TEST_WALLET_FILE);
            first.interrupt();
            first.join();
            _exit(fRunning ? 7 : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

class WalletFlushTest : public WalletDirTest
{
protected:
    void TearDown() override
    {
        SetMockTime(0);
        WalletDirTest::TearDown();
    }
};

TEST_F(WalletFlushTest, OneFlushAfterTwoQuietSecondsNoneWhileWritesGoOn)
{
    { CWalletDB create(TEST_WALLET_FILE, "cr+"); }
    int64_t nNow = 1'700'000'000;
    SetMockTime(nNow);
    // Each mock second lasts a little longer than one pass of the thread.
    auto second = [&nNow] {
        SetMockTime(++nNow);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    };

    boost::thread thread(ThreadFlushWalletDB, TEST_WALLET_FILE);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int64_t nWrite = 0, nFlushedAt = 0;
    const std::string logQuiet = Logged([&] {
        Write(0);
        nWrite = nNow;
        for (int i = 0; i < 6; i++) {
            second();
            if (!nFlushedAt && Flushed()) nFlushedAt = nNow;
        }
    });
    EXPECT_GE(nFlushedAt - nWrite, 1) << logQuiet;
    EXPECT_LE(nFlushedAt - nWrite, 3) << logQuiet;
    EXPECT_EQ(Count(logQuiet, "Flushing wallet.dat\n"), 1u) << logQuiet;
    EXPECT_EQ(Count(logQuiet, "Flushed wallet.dat "), 1u) << logQuiet;

    // The flushed file stands alone: copied by itself it verifies and holds
    // every record.
    {
        TempDir alone("zelvo-walletflush-alone");
        fs::copy_file(Dir() / TEST_WALLET_FILE, alone.Path() / TEST_WALLET_FILE);
        std::string out;
        EXPECT_TRUE(VerifyDbFile(alone.Path() / TEST_WALLET_FILE, &out)) << out;
        EXPECT_EQ(DumpDbFile(alone.Path() / TEST_WALLET_FILE).size(), 2u);
    }

    // A write every second: no flush until the writes stop, then one.
    nFlushedAt = 0;
    const std::string logBusy = Logged([&] {
        for (int i = 1; i <= 5; i++) {
            Write(i);
            second();
            EXPECT_FALSE(Flushed()) << i;
        }
        nWrite = nNow - 1;
        for (int i = 0; i < 5 && !nFlushedAt; i++) {
            second();
            if (Flushed()) nFlushedAt = nNow;
        }
    });
    EXPECT_EQ(Count(logBusy, "Flushing wallet.dat\n"), 1u) << logBusy;
    EXPECT_GE(nFlushedAt - nWrite, 1) << logBusy;
    EXPECT_LE(nFlushedAt - nWrite, 4) << logBusy;

    thread.interrupt();
    thread.join();
    TempDir alone("zelvo-walletflush-alone");
    fs::copy_file(Dir() / TEST_WALLET_FILE, alone.Path() / TEST_WALLET_FILE);
    EXPECT_TRUE(VerifyDbFile(alone.Path() / TEST_WALLET_FILE));
    EXPECT_EQ(DumpDbFile(alone.Path() / TEST_WALLET_FILE).size(), 7u);
}

std::string Sha256Sum(const fs::path& path)
{
    std::string out;
    EXPECT_EQ(RunTool("sha256sum " + ShellQuote(path.string()), &out), 0) << out;
    return out.substr(0, 64);
}

TEST_F(WalletFileTest, BackupOntoFilesAndDirectoriesButNeverOntoTheWallet)
{
    Write(1);
    Write(2);
    const fs::path target = Dir() / "backups";
    fs::create_directory(target);
    std::string log = Logged([&] { EXPECT_TRUE(BackupWallet(*wallet, target.string())); });
    EXPECT_TRUE(Contains(log, "copied wallet.dat to " + (target / TEST_WALLET_FILE).string() + "\n")) << log;
    const std::string strWallet = ReadFile(Dir() / TEST_WALLET_FILE);
    EXPECT_EQ(ReadFile(target / TEST_WALLET_FILE), strWallet);
    EXPECT_EQ(fs::status(target / TEST_WALLET_FILE).permissions() & 0777, 0600);
    EXPECT_EQ(DumpDbFile(target / TEST_WALLET_FILE).size(), 3u);

    // Onto an existing file, which is replaced; nothing else is left behind.
    WriteFile(target / "old.bak", "an older backup");
    EXPECT_TRUE(BackupWallet(*wallet, (target / "old.bak").string()));
    EXPECT_EQ(ReadFile(target / "old.bak"), strWallet);
    size_t nFiles = 0;
    for (auto it = fs::directory_iterator(target); it != fs::directory_iterator(); ++it) nFiles++;
    EXPECT_EQ(nFiles, 2u);

    // Into a directory that does not exist.
    log = Logged([&] { EXPECT_FALSE(BackupWallet(*wallet, (Dir() / "missing" / "w.dat").string())); });
    EXPECT_TRUE(Contains(log, "error copying wallet.dat to " + (Dir() / "missing" / "w.dat").string() + " - "))
        << log;

    // Onto the wallet itself, by its path or by the data directory.
    const std::string strSum = Sha256Sum(Dir() / TEST_WALLET_FILE);
    for (const fs::path& self : {Dir() / TEST_WALLET_FILE, Dir(), Dir() / "." / TEST_WALLET_FILE}) {
        log = Logged([&] { EXPECT_FALSE(BackupWallet(*wallet, self.string())); });
        EXPECT_TRUE(Contains(log, "error copying wallet.dat to ")) << log;
        EXPECT_EQ(Sha256Sum(Dir() / TEST_WALLET_FILE), strSum);
    }
    EXPECT_EQ(DumpDbFile(Dir() / TEST_WALLET_FILE).size(), 3u);

    // Nor among the environment's logs: the folder itself, a file in it, a
    // link to it, or a way there through "..".
    const fs::path logs = Dir() / "database";
    ASSERT_TRUE(fs::is_directory(logs));
    fs::create_symlink(logs, Dir() / "logs-link");
    for (const fs::path& inLogs : {logs, logs / "log.bak", Dir() / "logs-link" / "w.dat",
                                   target / ".." / "database" / "w.dat"}) {
        log = Logged([&] { EXPECT_FALSE(BackupWallet(*wallet, inLogs.string())) << inLogs; });
        EXPECT_TRUE(Contains(log, "the target is one of the node's own files")) << log;
    }
    size_t nLogFiles = 0;
    for (auto it = fs::directory_iterator(logs); it != fs::directory_iterator(); ++it)
        if (it->path().filename().string().rfind("log.", 0) != 0) nLogFiles++;
    EXPECT_EQ(nLogFiles, 0u);

    // Nor over any other file of the node, nor into its index folder: each
    // stays as it was and nothing is written beside it.
    fs::create_directory(Dir() / "txleveldb");
    const std::vector<fs::path> vNodeFiles = {Dir() / "blk0001.dat", Dir() / "peers.dat", GetConfigFile(),
                                              GetPidFile(), Dir() / "debug.log", Dir() / "txleveldb" / "000005.ldb"};
    for (const fs::path& file : vNodeFiles)
        WriteFile(file, "the node's own " + file.filename().string());
    const std::vector<fs::path> vRefused = {Dir() / "blk0001.dat", Dir() / "blk0002.dat", Dir() / "peers.dat",
                                            GetConfigFile(), GetPidFile(), Dir() / "debug.log",
                                            Dir() / "txleveldb" / "000005.ldb", Dir() / "txleveldb" / "new.dat",
                                            Dir() / "txleveldb", target / ".." / "peers.dat"};
    for (const fs::path& refused : vRefused) {
        log = Logged([&] { EXPECT_FALSE(BackupWallet(*wallet, refused.string())) << refused; });
        EXPECT_TRUE(Contains(log, "the target is one of the node's own files")) << refused << log;
    }
    for (const fs::path& file : vNodeFiles)
        EXPECT_EQ(ReadFile(file), "the node's own " + file.filename().string()) << file;
    EXPECT_FALSE(fs::exists(Dir() / "blk0002.dat"));
    size_t nIndexFiles = 0;
    for (auto it = fs::directory_iterator(Dir() / "txleveldb"); it != fs::directory_iterator(); ++it) nIndexFiles++;
    EXPECT_EQ(nIndexFiles, 1u);

    CWallet fileless;
    EXPECT_FALSE(BackupWallet(fileless, target.string()));
}

TEST_F(WalletFileTest, BackupWaitsForAnOpenHandle)
{
    Write(1);
    std::atomic<bool> fDone{false};
    std::thread backup;
    {
        CWalletDB walletdb(TEST_WALLET_FILE);
        backup = std::thread([&] {
            EXPECT_TRUE(BackupWallet(*wallet, (Dir() / "copy.dat").string()));
            fDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_FALSE(fDone);
    }
    backup.join();
    EXPECT_TRUE(fDone);
    EXPECT_EQ(DumpDbFile(Dir() / "copy.dat").size(), 2u);
}

} // namespace
