// The shipped program zelvo-qt with its data directory on a small tmpfs of the
// test's own mount namespace (skipped where it cannot be mounted): the disk
// fills while the RPC server writes to the wallet, the refused write stops the
// program in order, the wallet file verifies, and once space is freed the
// next start has every address acknowledged before.
#include "common/files.h"
#include "common/qt/zelvoprocess.h"
#include "common/smalldisk.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

TEST(ZelvoFullDisk, AWalletWriteAtAFullDiskStopsTheProgramAndLosesNothing)
{
    // Above the node's 50 MB margin, so that it starts with room to spare.
    SmallDisk disk(96);
    if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs of our own: " << disk.WhyNot();
    // The program's home and output stay off the small disk; its data
    // directory (the last -datadir) is on it.
    TempDir dir("zelvo-qt-fulldisk");
    const fs::path dataDir = disk.Path() / "data";
    fs::create_directories(dataDir);
    const std::vector<std::string> vOptions{"-datadir=" + dataDir.string()};

    std::vector<std::string> vAcknowledged;
    {
        ZelvoProcess program(dir.Path() / "home", vOptions);
        ASSERT_TRUE(program.WaitForRPC()) << ReadFile(program.Output());
        for (int i = 0; i < 5; i++) {
            const std::string strAddress = ResultText(program.Call("getnewaddress"));
            ASSERT_FALSE(strAddress.empty());
            vAcknowledged.push_back(strAddress);
        }
        ASSERT_TRUE(disk.Fill(0));
        std::string strRefused;
        for (int i = 0; i < 50 && strRefused.empty(); i++) {
            const std::string strReply = program.Call("getnewaddress");
            if (ResultText(strReply).empty())
                strRefused = strReply;
            else
                vAcknowledged.push_back(ResultText(strReply));
        }
        ASSERT_FALSE(strRefused.empty()) << "every write was taken on a full disk";

        // The low-disk box is up and nobody answers it: the stop goes on
        // all the same.
        const auto tRefused = std::chrono::steady_clock::now();
        EXPECT_EQ(program.Wait(60000), 0) << ReadFile(program.Output()) << ReadFile(dataDir / "debug.log");
        // The goal is 10 s; the bound leaves room for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - tRefused, 30s);
        EXPECT_NE(ReadFile(dataDir / "debug.log").find("Disk space is low!"), std::string::npos);
    }
    std::string strVerify;
    EXPECT_TRUE(VerifyDbFile(dataDir / "wallet.dat", &strVerify)) << strVerify;

    disk.Free();
    ZelvoProcess again(dir.Path() / "home", vOptions);
    ASSERT_TRUE(again.WaitForRPC()) << ReadFile(again.Output());
    const std::string strAddresses = again.Call("getaddressesbyaccount", "[\"\"]");
    for (const std::string& strAddress : vAcknowledged)
        EXPECT_NE(strAddresses.find("\"" + strAddress + "\""), std::string::npos) << strAddress;
    again.Call("stop");
    EXPECT_EQ(again.Wait(120000), 0);
    const std::string strLog = ReadFile(dataDir / "debug.log");
    const std::string strSecond = strLog.substr(std::min(strLog.rfind("Default data directory"), strLog.size()));
    EXPECT_EQ(strSecond.find("alvag"), std::string::npos);
    EXPECT_EQ(strSecond.find("corrupt"), std::string::npos);
    EXPECT_TRUE(VerifyDbFile(dataDir / "wallet.dat", &strVerify)) << strVerify;
}

} // namespace
