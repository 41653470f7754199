// The wallet file on a disk that fills up: a small tmpfs of the test's own
// mount namespace (tests skip where it cannot be mounted). Below the block
// files' margin a write is refused before it reaches the file; past it (the
// margin taken away through the free-space seam) a write the disk refuses
// raises the same low-disk report and stop, once. A flush, a backup and a
// rewrite at the full disk keep the file's logs, and once space is freed the
// next open recovers every record written before, the file sound for
// db5.3_verify.
#include "wallet/db.h"
#include "wallet/walletdb.h"

#include "chain/blockfile.h"
#include "util/shutdown.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/smalldisk.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>
#include <tuple>
#include <vector>

namespace fs = boost::filesystem;

namespace {

const std::string WALLET_FILE = "wallet.dat";

class FullDiskWalletTest : public ::testing::Test
{
protected:
    SmallDisk disk{16};
    std::vector<std::tuple<std::string, unsigned int>> boxes;
    boost::signals2::scoped_connection connection;
    std::unique_ptr<ScopedDataDirArg> datadirArg;

    fs::path Dir() const { return disk.Path() / "data"; }

    void SetUp() override
    {
        if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs of our own: " << disk.WhyNot();
        fs::create_directories(Dir());
        datadirArg = std::make_unique<ScopedDataDirArg>(Dir());
        fRequestShutdown = false;
        // The tmpfs is far below the margin; these tests meet the real end
        // of the disk unless they set a source of their own.
        SetFreeDiskSpaceSourceForTests([](const fs::path&) { return uint64_t{1} << 40; });
        connection = uiInterface.ThreadSafeMessageBox.connect(
            [&](const std::string& message, const std::string&, unsigned int style) {
                boxes.emplace_back(message, style);
            });
    }

    void TearDown() override
    {
        if (!disk.Mounted()) return;
        bitdb.Flush(true);
        EXPECT_FALSE(bitdb.fDbEnvInit);
        bitdb.fKeepLogs = false;
        fRequestShutdown = false;
        SetFreeDiskSpaceSourceForTests({});
        datadirArg.reset();
    }

    // Writes names (each with a long label) until the disk refuses one;
    // returns the addresses whose write succeeded.
    std::vector<std::string> WriteUntilFull(std::string& strLog)
    {
        std::vector<std::string> vWritten;
        strLog = Logged([&] {
            CWalletDB walletdb(WALLET_FILE);
            for (int i = 0; i < 100000; i++) {
                const std::string strAddress = "address" + std::to_string(i);
                if (!walletdb.WriteName(strAddress, std::string(3000, 'a' + i % 26))) break;
                vWritten.push_back(strAddress);
            }
        });
        return vWritten;
    }

    // Opens the file afresh and checks that every address has its label.
    void ExpectAllNames(const std::vector<std::string>& vWritten)
    {
        CDBProbe db(WALLET_FILE, "r");
        for (size_t i = 0; i < vWritten.size(); i++) {
            std::string strName;
            ASSERT_TRUE(db.Read(std::make_pair(std::string("name"), vWritten[i]), strName)) << vWritten[i];
            EXPECT_EQ(strName, std::string(3000, 'a' + i % 26)) << vWritten[i];
        }
    }
};

TEST_F(FullDiskWalletTest, BelowTheMarginWritesAreRefusedBeforeTheFile)
{
    { CWalletDB create(WALLET_FILE, "cr+"); }
    uint64_t nAvailable = 52'428'800 + 10'000;
    std::vector<fs::path> asked;
    SetFreeDiskSpaceSourceForTests([&](const fs::path& path) {
        asked.push_back(path);
        return nAvailable;
    });
    CWalletDB walletdb(WALLET_FILE);
    EXPECT_TRUE(walletdb.WriteName("small", "label"));
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), Dir());

    const std::string strLog = Logged([&] { EXPECT_FALSE(walletdb.WriteName("large", std::string(20'000, 'x'))); });
    EXPECT_TRUE(Contains(strLog, "writing \"name\" to wallet.dat refused: the disk is nearly full")) << strLog;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::get<0>(boxes[0]), "Error: Disk space is low!");
    EXPECT_TRUE(fRequestShutdown);

    // Once the stop is under way its own writes use what is left.
    EXPECT_TRUE(walletdb.WriteName("during the stop", std::string(20'000, 'y')));
    EXPECT_EQ(boxes.size(), 1u);
    std::string strName;
    EXPECT_FALSE(CDBProbe(WALLET_FILE).Read(std::make_pair(std::string("name"), std::string("large")), strName));
}

TEST_F(FullDiskWalletTest, RefusedWriteReportsLowDiskAndStopsOnce)
{
    { CWalletDB create(WALLET_FILE, "cr+"); }
    ASSERT_TRUE(disk.Fill(256 * 1024));
    std::string strLog;
    const std::vector<std::string> vWritten = WriteUntilFull(strLog);
    ASSERT_LT(vWritten.size(), 100000u) << "the disk never filled";

    // The cause is named, the report raised once, the stop requested.
    EXPECT_TRUE(Contains(strLog, "\"name\" to wallet.dat failed: No space left on device")) << strLog;
    EXPECT_TRUE(Contains(strLog, "*** Error: Disk space is low!")) << strLog;
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::get<0>(boxes[0]), "Error: Disk space is low!");
    EXPECT_EQ(std::get<1>(boxes[0]), unsigned(CClientUIInterface::MSGBOX_ERROR));
    EXPECT_TRUE(fRequestShutdown);

    // Further refusals on the way out only log.
    const std::string strLog2 = Logged([&] {
        CWalletDB walletdb(WALLET_FILE);
        EXPECT_FALSE(walletdb.WriteName("one more", std::string(100000, 'z')));
    });
    EXPECT_TRUE(Contains(strLog2, "No space left on device")) << strLog2;
    EXPECT_EQ(boxes.size(), 1u);
}

// Every way the file is made whole at a full disk, then a stop at the full
// disk; the file verifies and, with space again, everything is there.
TEST_F(FullDiskWalletTest, FlushBackupAndRewriteAtFullDiskLoseNothing)
{
    { CWalletDB create(WALLET_FILE, "cr+"); }
    ASSERT_TRUE(disk.Fill(256 * 1024));
    std::string strLog;
    const std::vector<std::string> vWritten = WriteUntilFull(strLog);
    ASSERT_FALSE(vWritten.empty());
    ASSERT_TRUE(disk.Fill(0));

    CWallet wallet(WALLET_FILE);
    const std::string strSteps = Logged([&] {
        EXPECT_FALSE(CDB::Rewrite(WALLET_FILE));
        EXPECT_FALSE(BackupWallet(wallet, (disk.Path() / "backup.dat").string()));
        bitdb.Flush(false);
        bitdb.Flush(true);
    });
    EXPECT_FALSE(fs::exists(Dir() / "wallet.dat.rewrite"));
    // Past the margin the close met the end of the disk halfway through its
    // pages: the file is whole only with its logs, so they must stay.
    EXPECT_TRUE(bitdb.fKeepLogs) << strSteps;
    EXPECT_FALSE(fs::is_empty(Dir() / "database")) << "the logs the file needs were removed";

    disk.Free();
    bitdb.fKeepLogs = false;
    ExpectAllNames(vWritten);
    bitdb.Flush(true);
    std::string strVerify;
    EXPECT_TRUE(VerifyDbFile(Dir() / WALLET_FILE, &strVerify)) << strVerify;
    // With room, a rewrite goes through and keeps every record.
    EXPECT_TRUE(CDB::Rewrite(WALLET_FILE));
    ExpectAllNames(vWritten);
}

} // namespace
