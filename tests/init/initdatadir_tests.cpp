// Tests of start-up's data-directory step: the wallet name rule, the lock on
// ".lock" against a second process, the log banner and the shrink, and the
// wallet's database environment with the check and salvage of the wallet
// file. Each case runs in a fresh copy of this program on a data directory of
// its own; Berkeley DB's own db5.3_dump reads the files the step writes.
#include "init/initdatadir.h"

#include "common/files.h"
#include "common/initscenario.h"
#include "common/logcapture.h"
#include "common/process.h"
#include "common/wallet/dbtesting.h"
#include "init/initoptions.h"
#include "script/key.h"
#include "util/clock.h"
#include "util/format.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace {

const int64_t MOCK_TIME = 1'700'000'000;

// Both steps as start-up runs them; the result of the data-directory step.
bool RunSteps(std::string* pstrDataDir = nullptr)
{
    bool fDisableWallet = false;
    if (!AppInitOptions(fDisableWallet)) return false;
    std::string strDataDir;
    std::string strWalletFileName;
    const bool fResult = AppInitDataDir(fDisableWallet, strDataDir, strWalletFileName);
    if (pstrDataDir) *pstrDataDir = strDataDir;
    return fResult;
}

// A wallet file of two keys, one transaction and the named address labels,
// written through the wallet's own handle; the environment is shut down
// afterwards, so the step opens it afresh.
void MakeWalletFile(int nNames)
{
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        for (int i = 0; i < 2; i++) {
            CKey key;
            key.MakeNewKey(true);
            ASSERT_TRUE(walletdb.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(MOCK_TIME)));
        }
        CTransaction tx;
        tx.nTime = MOCK_TIME;
        tx.vin.push_back(CTxIn(COutPoint(uint256(uint64_t{1}), 0)));
        tx.vout.push_back(CTxOut(COIN, CScript()));
        ASSERT_TRUE(walletdb.WriteTx(tx.GetHash(), CWalletTx(nullptr, tx)));
        for (int i = 0; i < nNames; i++)
            ASSERT_TRUE(walletdb.WriteName("address" + std::to_string(i), std::string(60, 'a' + i % 26)));
    }
    bitdb.Flush(true);
    ASSERT_FALSE(bitdb.fDbEnvInit);
}

// The record types of a dump, one per record.
std::vector<std::string> RecordTypes(const std::vector<DbRecord>& records)
{
    std::vector<std::string> types;
    for (const DbRecord& r : records) types.push_back(r.first.substr(1, static_cast<unsigned char>(r.first[0])));
    return types;
}

size_t Count(const std::vector<std::string>& v, const std::string& s)
{
    return static_cast<size_t>(std::count(v.begin(), v.end(), s));
}

// Swaps the first two key/value pairs of the first leaf page holding at least
// two, by their offsets in the page's index. False when there is none.
bool SwapFirstTwoRecordsOfALeafPage(std::string& bytes)
{
    auto u16 = [&bytes](size_t pos) {
        return static_cast<unsigned>(static_cast<unsigned char>(bytes[pos])) |
               static_cast<unsigned>(static_cast<unsigned char>(bytes[pos + 1])) << 8;
    };
    // The page size in the metadata page; per page the entry count at 20, the
    // page type at 25 (5: a leaf of a btree) and the index from 26.
    const size_t nPageSize = u16(20) | u16(22) << 16;
    for (size_t page = nPageSize; page + nPageSize <= bytes.size(); page += nPageSize) {
        if (bytes[page + 25] != 5 || u16(page + 20) < 4) continue;
        for (size_t i = 0; i < 4; i++) std::swap(bytes[page + 26 + i], bytes[page + 30 + i]);
        return true;
    }
    return false;
}

} // namespace

TEST(InitDataDir, WalletNameMustBeAPlainFileName)
{
    struct Case {
        std::string name;
        bool fPasses;
    };
    const Case cases[] = {
        {"w.dat", true}, {"wallet", true}, {"sub/w.dat", false}, {"/tmp/w.dat", false},
        {"", false},     {".", false},     {"..", false},        {"w.dat/", false},
    };
    for (const Case& c : cases) {
        RunFresh([&c] {
            InitScenario scenario({"-disablewallet", "-wallet=" + c.name});
            std::string strDataDir;
            EXPECT_EQ(RunSteps(&strDataDir), c.fPasses);
            EXPECT_EQ(strDataDir, scenario.Dir().string());
            if (c.fPasses) {
                EXPECT_TRUE(scenario.boxes.empty());
                EXPECT_TRUE(fs::exists(scenario.Dir() / ".lock"));
                return;
            }
            ASSERT_EQ(scenario.boxes.size(), 1u);
            EXPECT_EQ(scenario.boxes[0].message,
                      "Wallet " + c.name + " resides outside data directory " + scenario.Dir().string() + ".");
            EXPECT_EQ(scenario.boxes[0].style, STYLE_ERROR);
            // Refused before the lock is tried.
            EXPECT_FALSE(fs::exists(scenario.Dir() / ".lock"));
        });
    }
}

// Run by LockHeldByTheFirstProcess as a second instance on its data directory;
// reports the step's result and boxes on standard output.
TEST(InitDataDir, SecondInstance)
{
    const char* pszDir = std::getenv("ZELVO_TEST_LOCKED_DATADIR");
    if (!pszDir) GTEST_SKIP() << "a second instance for LockHeldByTheFirstProcess";
    InitScenario scenario(fs::path(pszDir), {"-disablewallet"});
    const bool fResult = RunSteps();
    std::printf("result %d\n", fResult ? 1 : 0);
    for (const RecordedBox& box : scenario.boxes) std::printf("box %x %s\n", box.style, box.message.c_str());
}

TEST(InitDataDir, LockHeldByTheFirstProcess)
{
    RunFresh([] {
        InitScenario scenario({"-disablewallet"});
        const fs::path lockFile = scenario.Dir() / ".lock";
        ASSERT_TRUE(RunSteps());
        EXPECT_TRUE(fs::is_regular_file(lockFile));
        EXPECT_EQ(fs::file_size(lockFile), 0u);

        const std::string flockProbe = "flock -n " + ShellQuote(lockFile.string()) + " true";
        std::string out;
        EXPECT_FALSE(RunAndRead(flockProbe, out));

        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ASSERT_TRUE(RunAndRead("ZELVO_TEST_LOCKED_DATADIR=" + ShellQuote(scenario.Dir().string()) + " " +
                                   ShellQuote(self) + " --gtest_filter=InitDataDir.SecondInstance",
                               out))
            << out;
        EXPECT_TRUE(Contains(out, "result 0\n")) << out;
        EXPECT_TRUE(Contains(out, "box 10000402 Cannot obtain a lock on data directory " + scenario.Dir().string() +
                                      ". Zelvo is probably already running.\n"))
            << out;

        // The first keeps it, also through a second call of its own.
        EXPECT_FALSE(RunAndRead(flockProbe, out));
        EXPECT_TRUE(RunSteps());
        EXPECT_TRUE(scenario.boxes.empty());
        EXPECT_FALSE(RunAndRead(flockProbe, out));
    });
}

// A lock file that cannot be opened throws with the real cause: a directory
// of that name, or a data directory the user may not write to (as an
// ordinary user: root's right to pass by permissions is dropped).
TEST(InitDataDir, LockFileThatCannotBeOpenedThrows)
{
    for (const bool fReadOnlyDir : {false, true}) {
        RunFresh([fReadOnlyDir] {
            InitScenario scenario({"-disablewallet"});
            const fs::path lockFile = scenario.Dir() / ".lock";
            if (fReadOnlyDir) {
                DropFileAccessOverride();
                ASSERT_EQ(chmod(scenario.Dir().c_str(), 0555), 0);
            } else {
                fs::create_directory(lockFile);
            }
            try {
                RunSteps();
                ADD_FAILURE() << "no exception";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code().value(), fReadOnlyDir ? EACCES : EISDIR);
                EXPECT_EQ(std::string(e.what()), "Cannot open " + lockFile.string() + ": " +
                                                     std::strerror(fReadOnlyDir ? EACCES : EISDIR));
            }
            chmod(scenario.Dir().c_str(), 0700);
            EXPECT_TRUE(scenario.boxes.empty());
        });
    }
}

TEST(InitDataDir, Banner)
{
    for (bool fTimestamps : {false, true}) {
        RunFresh([fTimestamps] {
            InitScenario scenario(fTimestamps ? std::vector<std::string>{"-disablewallet", "-logtimestamps"}
                                              : std::vector<std::string>{"-disablewallet"});
            SetMockTime(MOCK_TIME);
            ASSERT_TRUE(RunSteps());
            const std::string log = scenario.Log();
            const std::string stamp = fTimestamps ? "2023-11-14 22:13:20 " : "";
            std::string banner = stamp + std::string(20, '\n');
            banner += stamp + "Zelvo version v1.3.2.0 (09.10.2015)\n";
            banner += stamp + "Using OpenSSL version " + OpenSSL_version(OPENSSL_VERSION) + "\n";
            if (!fTimestamps) banner += "Startup time: 11/14/23 22:13:20\n";
            banner += stamp + "Default data directory " + (scenario.Dir() / ".zelvo").string() + "\n";
            banner += stamp + "Used data directory " + scenario.Dir().string() + "\n";
            EXPECT_TRUE(Contains(log, banner)) << log;
            EXPECT_EQ(Contains(log, "Startup time"), !fTimestamps) << log;
        });
    }
}

TEST(InitDataDir, LongLogIsShrunkUnlessDebugging)
{
    for (bool fDebugOn : {false, true}) {
        RunFresh([fDebugOn] {
            std::vector<std::string> options{"-disablewallet", "-connect=127.0.0.1:1"};
            if (fDebugOn) options.push_back("-debug");
            InitScenario scenario(options);
            std::string old;
            for (int i = 0; old.size() < 11'000'000; i++) old += strprintf("an old line %08d\n", i);
            WriteFile(scenario.Dir() / "debug.log", old);

            bool fDisableWallet = false;
            ASSERT_TRUE(AppInitOptions(fDisableWallet));
            const std::string before = scenario.Log();
            ASSERT_GT(before.size(), old.size());
            std::string strDataDir;
            std::string strWalletFileName;
            ASSERT_TRUE(AppInitDataDir(fDisableWallet, strDataDir, strWalletFileName));
            const std::string after = scenario.Log();

            const std::string kept = fDebugOn ? before : before.substr(before.size() - 200'000);
            EXPECT_EQ(after.substr(0, kept.size()), kept);
            EXPECT_EQ(after.compare(kept.size(), 20, std::string(20, '\n')), 0);
            EXPECT_TRUE(Contains(kept, "AppInit2 : parameter interaction: -connect set -> setting -dnsseed=0\n"));
            EXPECT_TRUE(Contains(kept, "AppInit2 : parameter interaction: -listen=0 -> setting -discover=0\n"));
        });
    }
}

TEST(InitDataDir, WalletEnvironmentOpensUnlessDisabled)
{
    for (bool fDisable : {false, true}) {
        RunFresh([fDisable] {
            InitScenario scenario(fDisable ? std::vector<std::string>{"-disablewallet"} : std::vector<std::string>{});
            ASSERT_TRUE(RunSteps());
            EXPECT_TRUE(scenario.boxes.empty());
            EXPECT_EQ(scenario.progress,
                      fDisable ? std::vector<std::string>{} : std::vector<std::string>{"Verifying database integrity..."});
            EXPECT_EQ(fs::is_directory(scenario.Dir() / "database"), !fDisable);
            EXPECT_EQ(bitdb.fDbEnvInit, !fDisable);
            // No wallet file yet: nothing is verified or salvaged.
            EXPECT_FALSE(fs::exists(scenario.Dir() / "wallet.dat"));
            for (const fs::directory_entry& entry : fs::directory_iterator(scenario.Dir()))
                EXPECT_NE(entry.path().filename().string().rfind("wallet.", 0), 0u) << entry.path();
        });
    }
}

TEST(InitDataDir, BrokenEnvironmentIsMovedAsideOnce)
{
    // A plain file where the log folder belongs: moved aside, and the retry opens.
    RunFresh([] {
        InitScenario scenario({});
        WriteFile(scenario.Dir() / "database", "not a folder");
        SetMockTime(MOCK_TIME);
        ASSERT_TRUE(RunSteps());
        const fs::path backup = scenario.Dir() / strprintf("database.%d.bak", MOCK_TIME);
        EXPECT_TRUE(Contains(scenario.Log(), "Moved old " + (scenario.Dir() / "database").string() + " to " +
                                                 backup.string() + ". Retrying.\n"));
        EXPECT_EQ(ReadFile(backup), "not a folder");
        EXPECT_TRUE(fs::is_directory(scenario.Dir() / "database"));
        EXPECT_TRUE(scenario.boxes.empty());
    });

    // An environment that no retry can open (Berkeley DB refuses the settings
    // file it reads from the data directory): moved aside once, then the error
    // naming the data directory.
    RunFresh([] {
        InitScenario scenario({});
        fs::create_directory(scenario.Dir() / "database");
        WriteFile(scenario.Dir() / "DB_CONFIG", "no_such_setting 1\n");
        SetMockTime(MOCK_TIME);
        EXPECT_FALSE(RunSteps());
        ASSERT_EQ(scenario.boxes.size(), 1u);
        EXPECT_EQ(scenario.boxes[0].message,
                  "Error initializing wallet database environment " + scenario.Dir().string() + "!");
        EXPECT_EQ(scenario.boxes[0].style, STYLE_ERROR);
        EXPECT_TRUE(fs::is_directory(scenario.Dir() / strprintf("database.%d.bak", MOCK_TIME)));
        const std::string log = scenario.Log();
        EXPECT_NE(log.find("Moved old "), std::string::npos) << log;
        EXPECT_EQ(log.find("Moved old "), log.rfind("Moved old ")) << log;
    });

    // A backup of that second already there is never replaced: no move, and
    // the error.
    RunFresh([] {
        InitScenario scenario({});
        WriteFile(scenario.Dir() / "database", "not a folder");
        SetMockTime(MOCK_TIME);
        const fs::path backup = scenario.Dir() / strprintf("database.%d.bak", MOCK_TIME);
        WriteFile(backup, "an earlier backup");
        EXPECT_FALSE(RunSteps());
        ASSERT_EQ(scenario.boxes.size(), 1u);
        EXPECT_EQ(scenario.boxes[0].message,
                  "Error initializing wallet database environment " + scenario.Dir().string() + "!");
        EXPECT_EQ(ReadFile(backup), "an earlier backup");
        EXPECT_EQ(ReadFile(scenario.Dir() / "database"), "not a folder");
        EXPECT_FALSE(Contains(scenario.Log(), "Moved old"));
    });
}

TEST(InitDataDir, DamagedWalletFileIsSalvagedOrRefused)
{
    // Two records of a leaf page swapped: the file no longer verifies (its keys
    // are out of order), every record is still there to salvage into a new
    // file, and the old one is kept as a backup.
    RunFresh([] {
        InitScenario scenario({});
        MakeWalletFile(400);
        const fs::path file = scenario.Dir() / "wallet.dat";
        std::string bytes = ReadFile(file);
        ASSERT_TRUE(SwapFirstTwoRecordsOfALeafPage(bytes));
        WriteFile(file, bytes);

        SetMockTime(MOCK_TIME);
        EXPECT_TRUE(RunSteps());
        ASSERT_EQ(scenario.boxes.size(), 1u);
        EXPECT_EQ(scenario.boxes[0].style, STYLE_WARNING);
        EXPECT_EQ(scenario.boxes[0].message,
                  "Warning: wallet.dat corrupt, data salvaged! Original wallet.dat saved as wallet.{timestamp}.bak in " +
                      scenario.Dir().string() +
                      "; if your balance or transactions are incorrect you should restore from a backup.");
        const fs::path backup = scenario.Dir() / strprintf("wallet.%d.bak", MOCK_TIME);
        EXPECT_EQ(ReadFile(backup), bytes);
        bitdb.Flush(true);
        const std::vector<std::string> types = RecordTypes(DumpDbFile(file));
        EXPECT_EQ(Count(types, "key"), 2u);
        EXPECT_EQ(Count(types, "tx"), 1u);
        EXPECT_GT(Count(types, "name"), 0u);
    });

    // Nothing a salvage can read: the error, and the file stays.
    RunFresh([] {
        InitScenario scenario({});
        const std::string zeros(65536, '\0');
        WriteFile(scenario.Dir() / "wallet.dat", zeros);
        EXPECT_FALSE(RunSteps());
        ASSERT_EQ(scenario.boxes.size(), 1u);
        EXPECT_EQ(scenario.boxes[0].style, STYLE_ERROR);
        EXPECT_EQ(scenario.boxes[0].message, "wallet.dat corrupt, salvage failed");
        EXPECT_EQ(ReadFile(scenario.Dir() / "wallet.dat"), zeros);
    });
}

TEST(InitDataDir, SalvageWalletKeepsOnlyTheKeys)
{
    RunFresh([] {
        InitScenario scenario({"-salvagewallet"});
        MakeWalletFile(3);
        SetMockTime(MOCK_TIME);
        EXPECT_TRUE(RunSteps());
        EXPECT_TRUE(scenario.boxes.empty());
        bitdb.Flush(true);
        EXPECT_EQ(RecordTypes(DumpDbFile(scenario.Dir() / "wallet.dat")), (std::vector<std::string>{"key", "key"}));
        // The backup keeps everything.
        const std::vector<std::string> backup =
            RecordTypes(DumpDbFile(scenario.Dir() / strprintf("wallet.%d.bak", MOCK_TIME)));
        EXPECT_EQ(Count(backup, "tx"), 1u);
        EXPECT_EQ(Count(backup, "name"), 3u);
    });

    // Without a wallet file there is nothing to salvage: the step ends, silently.
    RunFresh([] {
        InitScenario scenario({"-salvagewallet"});
        EXPECT_FALSE(RunSteps());
        EXPECT_TRUE(scenario.boxes.empty());
    });
}
