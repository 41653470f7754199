// The whole node with its data directory on a small tmpfs of the test's own
// mount namespace (skipped where it cannot be mounted): a disk that fills
// while wallet writes arrive over RPC stops the node in order, the wallet file
// verifies, and once space is freed everything acknowledged before loads; a
// start on a full disk ends with the low-disk message and touches nothing.
#include "common/files.h"
#include "common/logcapture.h"
#include "common/smalldisk.h"
#include "common/wallet/dbtesting.h"
#include "common/wholenode.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The "result" string of a reply, "" when it has none.
std::string ResultString(const std::string& strReply)
{
    const std::string strKey = "\"result\":\"";
    const size_t nStart = strReply.find(strKey);
    if (nStart == std::string::npos) return "";
    const size_t nEnd = strReply.find('"', nStart + strKey.size());
    return strReply.substr(nStart + strKey.size(), nEnd - nStart - strKey.size());
}

class FullDiskNodeTest : public ::testing::Test
{
protected:
    // Above the node's 50 MB margin, so that it starts with room to spare.
    SmallDisk disk{96};

    fs::path DataDir() const { return disk.Path() / "data"; }

    void SetUp() override
    {
        if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs of our own: " << disk.WhyNot();
        fs::create_directories(DataDir());
    }

    // A node on the small disk; its own folder (requests, standard error)
    // stays off it.
    std::unique_ptr<WholeNode> Start()
    {
        return std::make_unique<WholeNode>(std::vector<std::string>{"-datadir=" + DataDir().string()});
    }
};

TEST_F(FullDiskNodeTest, WalletWritesAtAFullDiskStopTheNodeAndLoseNothing)
{
    std::vector<std::string> vAcked;
    {
        auto node = Start();
        ASSERT_EQ(node->Started(), "ready");
        for (int i = 0; i < 5; i++) {
            const std::string strAddress = ResultString(node->Call("getnewaddress", "[\"before\"]"));
            ASSERT_FALSE(strAddress.empty());
            vAcked.push_back(strAddress);
        }
        ASSERT_TRUE(disk.Fill(0));

        // Writes until one is refused; none after that is acknowledged
        // without being on disk.
        std::string strRefused;
        for (int i = 0; i < 50 && strRefused.empty(); i++) {
            const std::string strReply = node->Call("getnewaddress", "[\"during\"]");
            const std::string strAddress = ResultString(strReply);
            if (strAddress.empty())
                strRefused = strReply;
            else
                vAcked.push_back(strAddress);
        }
        ASSERT_FALSE(strRefused.empty()) << "every write was taken on a full disk";
        EXPECT_TRUE(Contains(strRefused, "\"error\"")) << strRefused;

        // The refusal raised the low-disk stop: the node ends by itself, soon.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(node->Wait(60000), 0);
        // The goal is 10 s; the bound leaves room for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(Contains(node->Errors(), "Disk space is low!")) << node->Errors();
    }
    std::string strVerify;
    EXPECT_TRUE(VerifyDbFile(DataDir() / "wallet.dat", &strVerify)) << strVerify;

    disk.Free();
    auto node = Start();
    ASSERT_EQ(node->Started(), "ready") << node->Errors();
    const std::string strAddresses = node->Call("getaddressesbyaccount", "[\"before\"]") +
                                     node->Call("getaddressesbyaccount", "[\"during\"]");
    for (const std::string& strAddress : vAcked) EXPECT_TRUE(Contains(strAddresses, strAddress)) << strAddress;
    const std::string strLog = ReadFile(DataDir() / "debug.log");
    EXPECT_FALSE(Contains(strLog, "Salvage")) << strLog;
    EXPECT_FALSE(Contains(strLog, "corrupt")) << strLog;
    node->Call("stop");
    EXPECT_EQ(node->Wait(60000), 0);
    EXPECT_TRUE(VerifyDbFile(DataDir() / "wallet.dat", &strVerify)) << strVerify;
}

TEST_F(FullDiskNodeTest, StartOnAFullDiskEndsWithTheMessageAndTouchesNothing)
{
    {
        auto node = Start();
        ASSERT_EQ(node->Started(), "ready");
        ASSERT_FALSE(ResultString(node->Call("getnewaddress")).empty());
        node->Call("stop");
        ASSERT_EQ(node->Wait(60000), 0);
    }
    const std::string strWallet = ReadFile(DataDir() / "wallet.dat");
    ASSERT_TRUE(disk.Fill(0));

    auto node = Start();
    EXPECT_EQ(node->Started(), "error: Error: Disk space is low!");
    EXPECT_EQ(node->Wait(60000), 1);
    EXPECT_EQ(ReadFile(DataDir() / "wallet.dat"), strWallet);
    EXPECT_FALSE(fs::exists(DataDir() / "database.bak")) << "the logs were moved aside";
    for (fs::directory_iterator it(DataDir()), end; it != end; ++it)
        EXPECT_EQ(it->path().filename().string().rfind("database.", 0), std::string::npos) << it->path();
}

} // namespace
