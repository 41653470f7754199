// The wallet's database environment in a temporary data directory: opening,
// handles and their use counts, typed records, cursors, transactions, flush
// and shutdown, verify and salvage, rewrite, and the in-memory environment.
// Files are made and read back with Berkeley DB's own tools where it matters.
#include "wallet/db.h"

#include "common/debugcategories.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "util/args.h"
#include "util/format.h"
#include "util/uint256.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const dbLog = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"db"}, true));

unsigned int FileMode(const fs::path& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// The names in a directory (not recursive).
std::set<std::string> DirNames(const fs::path& dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

// Wallet-like records: version (an old one), three key-pool entries, a key,
// a transaction and an address-book name.
std::vector<DbRecord> WalletFixture()
{
    const std::string pubkey = "\x21" + std::string("\x02") + std::string(32, '\x5c');
    return {
        {SerString("version"), Le32(60000)},
        {SerString("pool") + std::string("\x01\0\0\0\0\0\0\0", 8), "pool-entry-1"},
        {SerString("pool") + std::string("\x02\0\0\0\0\0\0\0", 8), "pool-entry-2"},
        {SerString("pool") + std::string("\x03\0\0\0\0\0\0\0", 8), "pool-entry-3"},
        {SerString("key") + pubkey, "private-key-bytes"},
        {SerString("tx") + std::string(32, '\xab'), "a-wallet-transaction"},
        {SerString("name") + SerString("ZVLaddress"), SerString("savings")},
    };
}

using DbTest = WalletDirTest;

TEST_F(DbTest, OpenMakesLogFolderAndErrorFile)
{
    struct Case {
        const char* privdb;
        bool fRegionFiles;
    };
    for (const Case& c : {Case{"1", false}, Case{"0", true}}) {
        TempDir dir("zelvo-walletdb-open");
        ScopedArg privdb("-privdb", c.privdb);
        const std::string log = Logged([&] { EXPECT_TRUE(bitdb.Open(dir.Path())); });
        EXPECT_TRUE(bitdb.fDbEnvInit);
        EXPECT_FALSE(bitdb.IsMock());
        EXPECT_EQ(bitdb.strPath, dir.Path().string());
        EXPECT_TRUE(Contains(log, strprintf("dbenv.open LogDir=%s ErrorFile=%s\n", (dir.Path() / "database").string(),
                                            (dir.Path() / "db.log").string())))
            << log;
        EXPECT_TRUE(fs::is_directory(dir.Path() / "database"));
        EXPECT_EQ(FileMode(dir.Path() / "db.log"), 0600u);
        bool fRegion = false;
        for (const std::string& name : DirNames(dir.Path())) {
            if (name.rfind("__db.", 0) == 0) {
                fRegion = true;
                EXPECT_EQ(FileMode(dir.Path() / name), 0600u) << name;
            }
        }
        EXPECT_EQ(fRegion, c.fRegionFiles) << "-privdb=" << c.privdb;
        for (const std::string& name : DirNames(dir.Path() / "database"))
            EXPECT_EQ(FileMode(dir.Path() / "database" / name), 0600u) << name;
        // A second Open is a no-op.
        EXPECT_TRUE(bitdb.Open(Dir()));
        EXPECT_EQ(bitdb.strPath, dir.Path().string());
        bitdb.Flush(true);
        EXPECT_FALSE(bitdb.fDbEnvInit);
    }
}

TEST_F(DbTest, CacheSizeFollowsDbcache)
{
    u_int32_t nGBytes = 0, nBytes = 0;
    int nCaches = 0;
    {
        ScopedArg dbcache("-dbcache", "2048");
        ASSERT_TRUE(bitdb.Open(Dir()));
        bitdb.dbenv->get_cachesize(&nGBytes, &nBytes, &nCaches);
        EXPECT_EQ(nGBytes, 2u);
        EXPECT_EQ(nBytes, 0u);
        EXPECT_EQ(nCaches, 1);
        bitdb.Flush(true);
    }
    // 25 MB is 26,214,400 bytes; Berkeley DB enlarges caches under 500 MB.
    // A second environment given those bytes by hand must come out the same.
    ASSERT_TRUE(bitdb.Open(Dir()));
    bitdb.dbenv->get_cachesize(&nGBytes, &nBytes, &nCaches);
    TempDir refDir("zelvo-walletdb-cacheref");
    DbEnv ref(DB_CXX_NO_EXCEPTIONS);
    ref.set_cachesize(0, 26214400, 1);
    u_int32_t nRefGBytes = 0, nRefBytes = 0;
    int nRefCaches = 0;
    ref.get_cachesize(&nRefGBytes, &nRefBytes, &nRefCaches);
    EXPECT_EQ(nRefBytes, 32770072u);
    ASSERT_EQ(ref.open(refDir.Path().c_str(), DB_CREATE | DB_INIT_MPOOL | DB_PRIVATE, 0600), 0);
    ref.get_cachesize(&nRefGBytes, &nRefBytes, &nRefCaches);
    EXPECT_EQ(nGBytes, nRefGBytes);
    EXPECT_EQ(nBytes, nRefBytes);
    EXPECT_EQ(nCaches, nRefCaches);
    ref.close(0);
}

TEST_F(DbTest, CreatedFileHoldsOnlyTheVersion)
{
    {
        CDBProbe db("wallet.dat", "cr+");
        EXPECT_EQ(bitdb.mapFileUseCount["wallet.dat"], 1);
    }
    bitdb.Flush(true);
    ASSERT_FALSE(bitdb.fDbEnvInit);
    const std::vector<DbRecord> records = DumpDbFile(Dir() / "wallet.dat");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(Hex(records[0].first), "0776657273696f6e");
    EXPECT_EQ(Hex(records[0].second), "38b80f00");
    EXPECT_EQ(FileMode(Dir() / "wallet.dat"), 0600u);

    // The printable dump names the key the way a person reads it.
    std::string out;
    ASSERT_EQ(RunTool("db5.3_dump -p -s main " + ShellQuote((Dir() / "wallet.dat").string()), &out), 0);
    EXPECT_TRUE(Contains(out, "\n \\07version\n 8\\b8\\0f\\00\nDATA=END\n")) << out;
}

TEST_F(DbTest, OpeningAMissingFileWithoutCreateThrows)
{
    for (const char* mode : {"r+", "r"}) {
        try {
            CDBProbe db("missing.dat", mode);
            ADD_FAILURE() << "no exception in mode " << mode;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "CDB : Error 2, can't open database missing.dat");
        }
        EXPECT_EQ(bitdb.mapFileUseCount.count("missing.dat"), 0u) << mode;
        EXPECT_FALSE(fs::exists(Dir() / "missing.dat"));
    }
    // A file in use keeps its count when another handle fails (here: the
    // existing file opened, then one more handle on a missing one).
    CDBProbe db("wallet.dat", "cr+");
    EXPECT_THROW(CDBProbe("other.dat"), std::runtime_error);
    EXPECT_EQ(bitdb.mapFileUseCount["wallet.dat"], 1);
    // Verify asks for a file with no entry: the failed handle left none.
    EXPECT_EQ(bitdb.Verify("other.dat", nullptr), CDBEnv::RECOVER_FAIL);
}

TEST_F(DbTest, HandlesOnOneFileShareOneDb)
{
    auto count = [] { return bitdb.mapFileUseCount["wallet.dat"]; };
    {
        CDBProbe a("wallet.dat", "cr+");
        {
            CDBProbe b("wallet.dat", "r");
            EXPECT_EQ(count(), 2);
            EXPECT_EQ(a.GetDb(), b.GetDb());
        }
        EXPECT_EQ(count(), 1);
    }
    EXPECT_EQ(count(), 0);
    Db* pdb = bitdb.mapDb["wallet.dat"];
    ASSERT_NE(pdb, nullptr);
    {
        // Still open: a new handle reuses it.
        CDBProbe c("wallet.dat");
        EXPECT_EQ(c.GetDb(), pdb);
        int nVersion = 0;
        EXPECT_TRUE(c.Read(std::string("version"), nVersion));
        EXPECT_EQ(nVersion, 1030200);
    }
    bitdb.CloseDb("wallet.dat");
    EXPECT_EQ(bitdb.mapDb["wallet.dat"], nullptr);
}

TEST_F(DbTest, RecordOperations)
{
    CDBProbe db("wallet.dat", "cr+");
    const std::string key = "name";
    EXPECT_TRUE(db.Write(key, std::string("first")));
    // Without overwrite an existing key is refused and keeps its value.
    EXPECT_FALSE(db.Write(key, std::string("second"), false));
    std::string value;
    EXPECT_TRUE(db.Read(key, value));
    EXPECT_EQ(value, "first");
    EXPECT_TRUE(db.Write(key, std::string("third")));
    EXPECT_TRUE(db.Read(key, value));
    EXPECT_EQ(value, "third");

    // Pair keys, as the wallet's records use them.
    const std::pair<std::string, int64_t> poolKey("pool", 7);
    EXPECT_TRUE(db.Write(poolKey, uint256(42)));
    uint256 hash;
    EXPECT_TRUE(db.Read(poolKey, hash));
    EXPECT_EQ(hash, uint256(42));

    EXPECT_TRUE(db.Exists(key));
    EXPECT_TRUE(db.Erase(key));
    EXPECT_FALSE(db.Exists(key));
    EXPECT_FALSE(db.Read(key, value));
    // Erasing what is not there counts as done.
    EXPECT_TRUE(db.Erase(key));
    EXPECT_TRUE(db.Erase(std::string("never-written")));

    // A value too short for its type does not read.
    EXPECT_TRUE(db.Write(std::string("short"), static_cast<unsigned char>(1)));
    int64_t n = 0;
    EXPECT_FALSE(db.Read(std::string("short"), n));
    unsigned char c = 0;
    EXPECT_TRUE(db.Read(std::string("short"), c));
    EXPECT_EQ(c, 1);

    // A handle without a file fails everything.
    CDBProbe none("");
    EXPECT_FALSE(none.Write(key, 1));
    EXPECT_FALSE(none.Read(key, n));
    EXPECT_FALSE(none.Exists(key));
    EXPECT_FALSE(none.Erase(key));
    EXPECT_EQ(none.GetCursor(), nullptr);
    EXPECT_FALSE(none.TxnBegin());
}

TEST_F(DbTest, CursorWalksInKeyOrderAndEnds)
{
    CDBProbe db("wallet.dat", "cr+");
    for (int i = 0; i < 3; i++) EXPECT_TRUE(db.Write(std::make_pair(std::string("acentry"), i), i * 10));
    Dbc* pcursor = db.GetCursor();
    ASSERT_NE(pcursor, nullptr);
    CDataStream ssKey(SER_DISK, CLIENT_VERSION);
    CDataStream ssValue(SER_DISK, CLIENT_VERSION);
    std::vector<std::string> keys;
    int ret;
    while ((ret = db.ReadAtCursor(pcursor, ssKey, ssValue)) == 0) {
        keys.push_back(Hex(ssKey));
        std::string strType;
        ssKey >> strType;
        if (strType == "acentry") {
            int i, v;
            ssKey >> i;
            ssValue >> v;
            EXPECT_EQ(v, i * 10);
        }
    }
    EXPECT_EQ(ret, DB_NOTFOUND);
    // Past the end it stays there.
    EXPECT_EQ(db.ReadAtCursor(pcursor, ssKey, ssValue), DB_NOTFOUND);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], "076163656e74727900000000");
    EXPECT_EQ(keys[3], "0776657273696f6e");

    // A range search starts at the first key not below the given one.
    CDataStream ssFrom(SER_DISK, CLIENT_VERSION);
    ssFrom << std::make_pair(std::string("acentry"), 1);
    CDataStream ssFound(SER_DISK, CLIENT_VERSION);
    ASSERT_EQ(db.ReadAtCursor(pcursor, ssFrom, ssFound, DB_SET_RANGE), 0);
    EXPECT_EQ(Hex(ssFrom), "076163656e74727901000000");
    EXPECT_EQ(Hex(ssFound), "0a000000");
    // An exact search hands back no key of its own; ours stays as it was.
    CDataStream ssExact(SER_DISK, CLIENT_VERSION);
    ssExact << std::make_pair(std::string("acentry"), 2);
    ASSERT_EQ(db.ReadAtCursor(pcursor, ssExact, ssFound, DB_SET), 0);
    EXPECT_EQ(Hex(ssExact), "076163656e74727902000000");
    EXPECT_EQ(Hex(ssFound), "14000000");
    pcursor->close();
}

TEST_F(DbTest, TransactionsCommitAndAbort)
{
    CDBProbe db("wallet.dat", "cr+");
    ASSERT_TRUE(db.TxnBegin());
    EXPECT_FALSE(db.TxnBegin());  // one at a time
    EXPECT_TRUE(db.Write(std::string("a"), 1));
    EXPECT_TRUE(db.Exists(std::string("a")));
    EXPECT_TRUE(db.TxnAbort());
    EXPECT_FALSE(db.Exists(std::string("a")));
    EXPECT_FALSE(db.TxnCommit());  // none open

    ASSERT_TRUE(db.TxnBegin());
    EXPECT_TRUE(db.Write(std::string("b"), 2));
    EXPECT_TRUE(db.TxnCommit());
    EXPECT_TRUE(db.Exists(std::string("b")));

    // Close aborts what is left open.
    ASSERT_TRUE(db.TxnBegin());
    EXPECT_TRUE(db.Write(std::string("c"), 3));
    db.Close();
    CDBProbe again("wallet.dat");
    EXPECT_FALSE(again.Exists(std::string("c")));
    EXPECT_TRUE(again.Exists(std::string("b")));
}

TEST_F(DbTest, WritingThroughAReadOnlyHandleStops)
{
    { CDBProbe create("wallet.dat", "cr+"); }
    CDBProbe db("wallet.dat", "r");
    EXPECT_DEATH(db.Write(std::string("a"), 1), "Write called on database in read-only mode");
    EXPECT_DEATH(db.Erase(std::string("a")), "Erase called on database in read-only mode");
}

TEST_F(DbTest, FlushKeepsFilesInUseAndShutsDownWhenAllAreClosed)
{
    {
        std::string log = Logged([] { bitdb.Flush(false); });
        EXPECT_TRUE(Contains(log, "Flush(false) db not started\n")) << log;
        log = Logged([] { bitdb.Flush(true); });
        EXPECT_TRUE(Contains(log, "Flush(true) db not started\n")) << log;
    }

    auto db = std::make_unique<CDBProbe>("wallet.dat", "cr+");
    for (int i = 0; i < 50; i++) ASSERT_TRUE(db->Write(std::make_pair(std::string("n"), i), std::string(100, 'a' + i % 26)));
    std::string log = Logged([] { bitdb.Flush(false); });
    EXPECT_TRUE(Contains(log, "wallet.dat refcount=1\n")) << log;
    EXPECT_FALSE(Contains(log, "wallet.dat checkpoint")) << log;
    EXPECT_EQ(bitdb.mapFileUseCount["wallet.dat"], 1);
    EXPECT_NE(bitdb.mapDb["wallet.dat"], nullptr);
    // Even when asked to shut down, a file in use keeps the environment open.
    bitdb.Flush(true);
    EXPECT_TRUE(bitdb.fDbEnvInit);
    const std::vector<DbRecord> written = db->AllRecords();
    db.reset();

    log = Logged([] { bitdb.Flush(true); });
    for (const char* line : {"Flush(true)\n", "wallet.dat refcount=0\n", "wallet.dat checkpoint\n",
                             "wallet.dat detach\n", "wallet.dat closed\n", "DBFlush(true) ended "})
        EXPECT_TRUE(Contains(log, line)) << line << " in " << log;
    EXPECT_FALSE(bitdb.fDbEnvInit);
    EXPECT_TRUE(bitdb.mapFileUseCount.empty());

    // Detached from the logs, the file stands alone.
    TempDir alone("zelvo-walletdb-alone");
    fs::copy_file(Dir() / "wallet.dat", alone.Path() / "wallet.dat");
    std::string out;
    EXPECT_TRUE(VerifyDbFile(alone.Path() / "wallet.dat", &out)) << out;
    EXPECT_EQ(DumpDbFile(alone.Path() / "wallet.dat"), written);
    EXPECT_EQ(written.size(), 51u);
}

TEST_F(DbTest, OpenFailsOnADamagedLogAndWorksAfterItIsMovedAside)
{
    { CDBProbe db("wallet.dat", "cr+"); }
    bitdb.Flush(true);
    // A clean shutdown leaves no log behind; a damaged one is planted.
    const fs::path logFile = Dir() / "database" / "log.0000000001";
    ASSERT_FALSE(fs::exists(logFile));
    WriteFile(logFile, std::string(8192, 'x'));

    const std::string log = Logged([&] {
        LibraryLeaksIgnored leaks;
        EXPECT_FALSE(bitdb.Open(Dir()));
    });
    EXPECT_TRUE(Contains(log, "ERROR: CDB() : error ")) << log;
    EXPECT_TRUE(Contains(log, ") opening database environment\n")) << log;
    EXPECT_FALSE(bitdb.fDbEnvInit);
    {
        // A handle tries the same open.
        LibraryLeaksIgnored leaks;
        try {
            CDBProbe db("wallet.dat");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "env open failed");
        }
    }

    fs::rename(Dir() / "database", Dir() / "database.bad");
    ASSERT_TRUE(bitdb.Open(Dir()));
    CDBProbe db("wallet.dat");
    int nVersion = 0;
    EXPECT_TRUE(db.Read(std::string("version"), nVersion));
    EXPECT_EQ(nVersion, 1030200);
}

TEST_F(DbTest, MockEnvironmentStaysInMemory)
{
    const std::string log = Logged([] { bitdb.MakeMock(); });
    EXPECT_TRUE(Contains(log, "CDBEnv::MakeMock()\n")) << log;
    EXPECT_TRUE(bitdb.IsMock());
    try {
        bitdb.MakeMock();
        ADD_FAILURE() << "second MakeMock did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CDBEnv::MakeMock(): already initialized");
    }
    {
        CDBProbe db("wallet.dat", "cr+");
        EXPECT_TRUE(db.Write(std::string("a"), 1));
        int nVersion = 0;
        EXPECT_TRUE(db.Read(std::string("version"), nVersion));
        EXPECT_EQ(nVersion, 1030200);
        // A named in-memory database: Berkeley DB knows it by name, with no file.
        const char* pszFile = nullptr;
        const char* pszName = nullptr;
        ASSERT_EQ(db.GetDb()->get_dbname(&pszFile, &pszName), 0);
        EXPECT_EQ(pszFile, nullptr);
        EXPECT_STREQ(pszName, "wallet.dat");
    }
    // Flushing closes the database, which is then gone with the memory. It
    // detaches nothing: a reset of the name would look for a file, fail and
    // complain on standard error.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Contains(Logged([] { bitdb.Flush(false); }), "wallet.dat closed\n"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_NE(bitdb.dbenv->lsn_reset("wallet.dat", 0), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(DirNames(Dir()).empty());
    bitdb.Flush(true);
    EXPECT_FALSE(bitdb.fDbEnvInit);
    EXPECT_TRUE(DirNames(Dir()).empty());
}

TEST_F(DbTest, RewriteDropsPrefixAndUpdatesVersion)
{
    const std::vector<DbRecord> fixture = WalletFixture();
    std::vector<DbRecord> withoutPool, versionUpdated;
    for (DbRecord r : fixture) {
        if (r.first == SerString("version")) r.second = Le32(1030200);
        versionUpdated.push_back(r);
        if (r.first.rfind(SerString("pool"), 0) != 0) withoutPool.push_back(r);
    }
    ASSERT_EQ(withoutPool.size(), fixture.size() - 3);

    struct Case {
        const char* pszSkip;
        const std::vector<DbRecord>& expected;
    };
    for (const Case& c : {Case{"\x04pool", withoutPool}, Case{nullptr, versionUpdated}}) {
        TempDir dir("zelvo-walletdb-rewrite");
        ScopedDataDirArg datadir(dir.Path());
        LoadDbFile(dir.Path() / "wallet.dat", fixture);
        // A stale copy from an earlier failed attempt, with values of its own.
        LoadDbFile(dir.Path() / "wallet.dat.rewrite",
                   {{SerString("key") + "\x21\x02" + std::string(32, '\x5c'), "stale-private-key"},
                    {SerString("pool") + std::string(8, '\x09'), "stale-pool"}});
        ASSERT_TRUE(bitdb.Open(dir.Path()));

        const std::string log = Logged([&] { EXPECT_TRUE(CDB::Rewrite("wallet.dat", c.pszSkip)); });
        EXPECT_TRUE(Contains(log, "Rewriting wallet.dat...\n")) << log;
        EXPECT_FALSE(fs::exists(dir.Path() / "wallet.dat.rewrite"));
        {
            // The environment reads the new file at once.
            CDBProbe db("wallet.dat");
            EXPECT_EQ(db.AllRecords(), Sorted(c.expected));
        }
        // And rewrites it again.
        EXPECT_TRUE(CDB::Rewrite("wallet.dat", c.pszSkip));
        {
            CDBProbe db("wallet.dat");
            EXPECT_EQ(db.AllRecords(), Sorted(c.expected));
        }
        bitdb.Flush(true);
        ASSERT_FALSE(bitdb.fDbEnvInit);
        EXPECT_EQ(DumpDbFile(dir.Path() / "wallet.dat"), Sorted(c.expected));
        EXPECT_TRUE(VerifyDbFile(dir.Path() / "wallet.dat"));
        EXPECT_EQ(FileMode(dir.Path() / "wallet.dat"), 0600u);
    }
}

TEST_F(DbTest, FailedRewriteLeavesTheOldFile)
{
    LoadDbFile(Dir() / "wallet.dat", WalletFixture());
    // Something that is not a file sits under the copy's name.
    fs::create_directories(Dir() / "wallet.dat.rewrite" / "in-the-way");
    ASSERT_TRUE(bitdb.Open(Dir()));
    const std::string log = Logged([] { EXPECT_FALSE(CDB::Rewrite("wallet.dat", "\x04pool")); });
    EXPECT_TRUE(Contains(log, "Rewriting of wallet.dat.rewrite FAILED!\n")) << log;
    bitdb.Flush(true);
    EXPECT_EQ(DumpDbFile(Dir() / "wallet.dat"), Sorted(WalletFixture()));
}

TEST_F(DbTest, RewriteInTheMockEnvironment)
{
    bitdb.MakeMock();
    {
        CDBProbe db("wallet.dat", "cr+");
        for (const DbRecord& r : WalletFixture()) {
            if (r.first == SerString("version")) continue;
            Dbt key(const_cast<char*>(r.first.data()), r.first.size());
            Dbt value(const_cast<char*>(r.second.data()), r.second.size());
            ASSERT_EQ(db.GetDb()->put(nullptr, &key, &value, 0), 0);
        }
    }
    EXPECT_TRUE(CDB::Rewrite("wallet.dat", "\x04pool"));
    CDBProbe db("wallet.dat");
    const std::vector<DbRecord> records = db.AllRecords();
    EXPECT_EQ(records.size(), WalletFixture().size() - 3);
    for (const DbRecord& r : records) EXPECT_NE(r.first.rfind(SerString("pool"), 0), 0u);
    EXPECT_TRUE(DirNames(Dir()).empty());
}

// Records enough for several leaf pages.
std::vector<DbRecord> ManyRecords()
{
    std::vector<DbRecord> records;
    for (int i = 0; i < 400; i++) records.emplace_back(SerString("rec") + Le32(i), std::string(60, 'a' + i % 26));
    return records;
}

TEST_F(DbTest, SalvageOfASoundFileMatchesTheDumpTool)
{
    LoadDbFile(Dir() / "wallet.dat", ManyRecords());
    ASSERT_TRUE(bitdb.Open(Dir()));
    EXPECT_EQ(bitdb.Verify("wallet.dat", nullptr), CDBEnv::VERIFY_OK);
    // The tool's -r is the plain salvage, -R the aggressive one (which also
    // finds records left behind in free space, so it gives a few twice).
    struct Case {
        bool fAggressive;
        const char* toolFlag;
    };
    for (const Case& c : {Case{false, "-r"}, Case{true, "-R"}}) {
        std::string out;
        ASSERT_EQ(RunTool(std::string("db5.3_dump ") + c.toolFlag + " " + ShellQuote((Dir() / "wallet.dat").string()) +
                              " 2>/dev/null",
                          &out),
                  0);
        const std::vector<DbRecord> fromTool = ParseDumpText(out);
        ASSERT_GE(fromTool.size(), 400u) << c.toolFlag;
        std::vector<KeyValPair> salvaged;
        EXPECT_TRUE(bitdb.Salvage("wallet.dat", c.fAggressive, salvaged)) << c.toolFlag;
        ASSERT_EQ(salvaged.size(), fromTool.size()) << c.toolFlag;
        for (size_t i = 0; i < salvaged.size(); i++) {
            EXPECT_EQ(std::string(salvaged[i].first.begin(), salvaged[i].first.end()), fromTool[i].first) << i;
            EXPECT_EQ(std::string(salvaged[i].second.begin(), salvaged[i].second.end()), fromTool[i].second) << i;
        }
    }
}

TEST_F(DbTest, SalvageOfADamagedFile)
{
    const std::vector<DbRecord> records = ManyRecords();
    LoadDbFile(Dir() / "wallet.dat", records);
    // Garbage over the record count in the header of the last page, a leaf.
    std::string bytes = ReadFile(Dir() / "wallet.dat");
    const uint32_t nPageSize = static_cast<unsigned char>(bytes[20]) | static_cast<unsigned char>(bytes[21]) << 8 |
                               static_cast<unsigned char>(bytes[22]) << 16 | static_cast<unsigned char>(bytes[23]) << 24;
    ASSERT_GE(bytes.size() / nPageSize, 6u) << nPageSize;
    const size_t nLastPage = bytes.size() - nPageSize;
    bytes[nLastPage + 20] = bytes[nLastPage + 21] = '\x5a';
    WriteFile(Dir() / "wallet.dat", bytes);

    ASSERT_TRUE(bitdb.Open(Dir()));
    LibraryLeaksIgnored leaks;
    static std::string strRecovered;
    strRecovered.clear();
    EXPECT_EQ(bitdb.Verify("wallet.dat", [](CDBEnv&, const std::string& strFile) {
                  strRecovered = strFile;
                  return true;
              }),
              CDBEnv::RECOVER_OK);
    EXPECT_EQ(strRecovered, "wallet.dat");
    EXPECT_EQ(bitdb.Verify("wallet.dat", [](CDBEnv&, const std::string&) { return false; }), CDBEnv::RECOVER_FAIL);
    EXPECT_EQ(bitdb.Verify("wallet.dat", nullptr), CDBEnv::RECOVER_FAIL);

    std::vector<KeyValPair> salvaged;
    std::string log = Logged([&] { EXPECT_FALSE(bitdb.Salvage("wallet.dat", false, salvaged)); });
    EXPECT_TRUE(salvaged.empty());
    EXPECT_TRUE(Contains(log, "Error: Salvage found errors, all data may not be recoverable.\n")) << log;
    EXPECT_TRUE(Contains(log, "Error: Rerun with aggressive mode to ignore errors and continue.\n")) << log;

    log = Logged([&] { EXPECT_FALSE(bitdb.Salvage("wallet.dat", true, salvaged)); });
    EXPECT_TRUE(Contains(log, "Error: Salvage found errors, all data may not be recoverable.\n")) << log;
    EXPECT_FALSE(Contains(log, "Rerun with aggressive mode")) << log;
    // Every record is read back, and nothing that was not there.
    const std::set<DbRecord> all(records.begin(), records.end());
    std::set<DbRecord> found;
    for (const KeyValPair& kv : salvaged) {
        const DbRecord r(std::string(kv.first.begin(), kv.first.end()), std::string(kv.second.begin(), kv.second.end()));
        EXPECT_TRUE(all.count(r)) << Hex(r.first);
        found.insert(r);
    }
    EXPECT_EQ(found, all);
}

TEST_F(DbTest, RemoveDbDeletesTheFile)
{
    { CDBProbe db("wallet.dat", "cr+"); }
    ASSERT_NE(bitdb.mapDb["wallet.dat"], nullptr);
    EXPECT_TRUE(bitdb.RemoveDb("wallet.dat"));
    EXPECT_EQ(bitdb.mapDb["wallet.dat"], nullptr);
    EXPECT_FALSE(fs::exists(Dir() / "wallet.dat"));
    EXPECT_FALSE(bitdb.RemoveDb("wallet.dat"));
    bitdb.mapFileUseCount.erase("wallet.dat");
}

TEST_F(DbTest, FailedEnvironmentRemovalAtShutdownIsLogged)
{
    // Region files, and a second handle that keeps them in use.
    ScopedArg privdb("-privdb", "0");
    ASSERT_TRUE(bitdb.Open(Dir()));
    DbEnv other(DB_CXX_NO_EXCEPTIONS);
    ASSERT_EQ(other.open(Dir().c_str(), DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN | DB_THREAD, 0600), 0);
    { CDBProbe db("wallet.dat", "cr+"); }
    ASSERT_TRUE(fs::exists(Dir() / "database" / "log.0000000001"));
    const std::string log = Logged([] { bitdb.Flush(true); });
    EXPECT_TRUE(Contains(log, "EnvShutdown exception: ")) << log;
    EXPECT_TRUE(Contains(log, strprintf(" (%d)\n", EBUSY))) << log;
    EXPECT_FALSE(bitdb.fDbEnvInit);
    // The other process still needs the logs: they stay.
    EXPECT_TRUE(fs::exists(Dir() / "database" / "log.0000000001"));
    other.close(0);
    // The next open finds the environment as it was left.
    ASSERT_TRUE(bitdb.Open(Dir()));
}

} // namespace
