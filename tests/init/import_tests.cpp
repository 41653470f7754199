// A long import of heavy blocks, whose signatures the node checks on its
// worker pool: a stop during it ends the node within 5 s with every worker
// joined, and a node killed during it (SIGKILL, 20 times over one data
// directory) always loads its index again with a tip that never went back.
#include "common/chain/heavy_chain.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/testnode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Options(const HeavyChain& chain)
{
    return {"-testnetfortests", "-disablewallet", "-dnsseed=0", "-upnp=0", "-discover=0", "-listen=0",
            "-loadblock=" + chain.bootstrap.string()};
}

int Height(TestNode& node)
{
    return std::stoi(node.CommandLine("height"));
}

// Polls until the node's height is at least nHeight or the time is up; the
// last height seen.
int WaitForHeightAtLeast(TestNode& node, int nHeight, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int h = Height(node);
    while (h < nHeight && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        h = Height(node);
    }
    return h;
}

const HeavyChain& Chain()
{
    static const HeavyChain chain(400, 70);
    return chain;
}

} // namespace

TEST(ImportTest, StopDuringParallelImportJoinsTheWorkers)
{
    const HeavyChain& chain = Chain();
    TestNode node(TestNodeProgram(), Options(chain));
    ASSERT_EQ(node.Started(), "ready");
    const int nHeight = WaitForHeightAtLeast(node, 100, std::chrono::seconds(300));
    ASSERT_GE(nHeight, 100);
    ASSERT_LT(nHeight, chain.nTipHeight) << "the import ended before the stop";
    EXPECT_EQ(node.Stop(5000), 0);
    EXPECT_TRUE(Contains(node.Log(), "signature check threads joined")) << node.Log();
}

TEST(ImportTest, KillDuringParallelImportKeepsIndexAndTip)
{
    const HeavyChain& chain = Chain();
    TempDir dir("zelvo-importkill");
    int nLast = 0;
    for (int nRound = 0; nRound < 20; nRound++) {
        TestNode node(TestNodeProgram(), Options(chain), {}, dir.Path());
        ASSERT_EQ(node.Started(), "ready") << "round " << nRound << "\n" << node.Log();
        const int nLoaded = Height(node);
        EXPECT_GE(nLoaded, nLast) << "round " << nRound;
        // A few more blocks, then the kill in the middle of the import.
        nLast = WaitForHeightAtLeast(node, nLoaded + 10, std::chrono::seconds(120));
        node.Kill(SIGKILL);
    }

    TestNode node(TestNodeProgram(), Options(chain), {}, dir.Path());
    ASSERT_EQ(node.Started(), "ready");
    EXPECT_GE(Height(node), nLast);
    EXPECT_EQ(WaitForHeightAtLeast(node, chain.nTipHeight, std::chrono::seconds(300)), chain.nTipHeight);
    EXPECT_EQ(node.CommandLine("tip"), chain.hashTip.GetHex());
    EXPECT_EQ(node.Stop(), 0);
}
