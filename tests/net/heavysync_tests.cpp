// Two test nodes on loopback in a private network sync a chain of heavy
// blocks: 1,000 blocks of about 12 KB (70 signed spends each) that A serves in
// batches of 500 much faster than B connects them. B stops reading A while its
// queue of received blocks fills the flood limit, instead of dropping A, and
// reaches the tip over its one connection.
#include "common/chain/heavy_chain.h"
#include "common/logcapture.h"
#include "common/netns.h"
#include "common/rpcserver.h"
#include "common/testnode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);

std::vector<std::string> Options(int nPort, const std::string& strMore)
{
    return {"-testnetfortests", "-disablewallet", "-dnsseed=0", "-upnp=0", "-discover=0", "-debug=net",
            "-port=" + std::to_string(nPort), "-bind=127.0.0.1", strMore};
}

// Polls the node's height until it is nHeight or the time is up; the last answer.
std::string WaitForHeight(TestNode& node, int nHeight, std::chrono::minutes limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const std::string strWanted = std::to_string(nHeight);
    std::string answer;
    while ((answer = node.CommandLine("height")) != strWanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return answer;
}

} // namespace

TEST(HeavySyncTest, FullQueueWaitsInsteadOfDisconnecting)
{
    SKIP_WITHOUT_TEST_NETWORK();
    const HeavyChain heavy(1020, 70);
    ASSERT_GE(heavy.nBytes / heavy.nTipHeight, 10'000);
    const std::string strTip = heavy.hashTip.GetHex();

    const int nPortA = FreeLoopbackPort(), nPortB = FreeLoopbackPort();
    TestNode a(TestNodeProgram(), Options(nPortA, "-loadblock=" + heavy.bootstrap.string()));
    ASSERT_EQ(a.Started(), "ready");
    ASSERT_EQ(WaitForHeight(a, heavy.nTipHeight, std::chrono::minutes(10)), std::to_string(heavy.nTipHeight));

    TestNode b(TestNodeProgram(), Options(nPortB, "-connect=127.0.0.1:" + std::to_string(nPortA)));
    ASSERT_EQ(b.Started(), "ready");
    EXPECT_EQ(WaitForHeight(b, heavy.nTipHeight, std::chrono::minutes(10)), std::to_string(heavy.nTipHeight));
    EXPECT_EQ(b.CommandLine("tip"), strTip);
    const std::string strLogB = b.Log();
    EXPECT_FALSE(Contains(strLogB, "flood control disconnect")) << strLogB.substr(0, 4000);
    EXPECT_EQ(CountOf(a.Log(), "accepted connection"), 1u);

    EXPECT_EQ(b.Stop(), 0);
    EXPECT_EQ(a.Stop(), 0);
}
