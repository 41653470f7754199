// The server under clients that wait, trickle, never read or flood it, with
// real sockets on loopback: a separate client's call is answered throughout.
// The server runs in this program (default workers), except for the accept
// without descriptors, which lowers the limit of a whole node in a child.
#include "rpc/service.h"

#include "common/chain/chain_fixture.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"
#include "common/wholenode.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The clients of these tests and the server's connections share this
// program's descriptors: the soft limit goes up to the hard one.
void RaiseDescriptorLimit()
{
    struct rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_GE(limit.rlim_cur, 4000u) << "too few descriptors for the test";
}

// How many times longer an answer may take than in the plain build: the
// thread checker runs every request several times slower (more on a loaded
// machine), so its bounds of time are stretched, while what they bound (every
// probe and every flood request answered) stays checked.
#if defined(__SANITIZE_THREAD__)
constexpr int SLOWDOWN = 10;
#else
constexpr int SLOWDOWN = 1;
#endif

double MillisSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The separate client: a getblockcount on a fresh connection. Its time in
// ms, or -1 when the reply did not come whole.
double Probe(const TestRPCServer& server)
{
    const auto start = std::chrono::steady_clock::now();
    const RawReply reply = RawExchange(
        server.Port(), PostRequest(GETBLOCKCOUNT, server.UserColonPassword(), "Connection: close\r\n"), false, 20'000);
    const double dMillis = MillisSince(start);
    return reply.strBytes.find(R"({"result":0,"error":null,"id":1})") == std::string::npos ? -1 : dMillis;
}

TEST(ServiceLoad, SilentTricklingAndDeafClientsLeaveTheProbeServed)
{
    RaiseDescriptorLimit();
    ChainFixture chain;
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    ASSERT_EQ(RPCConnectionLimit(), RPC_MAX_CONNECTIONS);
    Probe(server);
    const long nRSSBefore = ResidentKilobytes();
    long nRSSMost = nRSSBefore;
    std::vector<double> vProbes;
    auto ProbeNow = [&] {
        vProbes.push_back(Probe(server));
        nRSSMost = std::max(nRSSMost, ResidentKilobytes());
    };

    // 1,000 connections that send nothing.
    std::vector<std::unique_ptr<RawConnection>> vSilent;
    for (int i = 0; i < 1000; i++) vSilent.push_back(std::make_unique<RawConnection>(server.Port()));
    for (int i = 0; i < 5; i++) ProbeNow();

    // 1,000 that send their headers a byte a second, for ten seconds.
    const std::string strHead = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(100, 'a');
    std::vector<std::unique_ptr<RawConnection>> vTricklers;
    for (int i = 0; i < 1000; i++) vTricklers.push_back(std::make_unique<RawConnection>(server.Port()));
    for (size_t nByte = 0; nByte < 10; nByte++) {
        const auto second = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (auto& trickler : vTricklers) trickler->Send(strHead.substr(nByte, 1));  // a closed one fails
        ProbeNow();
        std::this_thread::sleep_until(second);
    }

    // 64 that send a request and never read the reply.
    std::vector<std::unique_ptr<RawConnection>> vDeaf;
    for (int i = 0; i < 64; i++) {
        vDeaf.push_back(std::make_unique<RawConnection>(server.Port(), 4096));
        vDeaf.back()->Send(PostRequest(R"({"method":"help","params":[],"id":1})", server.UserColonPassword()));
    }
    for (int i = 0; i < 5; i++) ProbeNow();

    ASSERT_EQ(vProbes.size(), 20u);
    for (size_t i = 0; i < vProbes.size(); i++) {
        EXPECT_GE(vProbes[i], 0) << "probe " << i << " got no reply";
        EXPECT_LT(vProbes[i], 1000 * SLOWDOWN) << "probe " << i;
    }
    // The last ones closed for the limit may still be on their way out.
    for (int i = 0; i < 2000 && RPCConnectionCount() > RPC_MAX_CONNECTIONS; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_LE(RPCConnectionCount(), RPC_MAX_CONNECTIONS);
    // 2,064 clients came and went through at most 1,000 connections. The
    // sanitizers' shadow memory and held-back blocks count in the resident
    // size, so it is a figure of the plain build.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(nRSSMost, nRSSBefore + 64 * 1024) << nRSSBefore << " kB before";
#endif
}

TEST(ServiceLoad, AKeepAliveFloodLeavesTheProbeServed)
{
    RaiseDescriptorLimit();
    ChainFixture chain;
    TestRPCServer server;
    ASSERT_TRUE(server.Started()) << server.Refusal();
    TempDir dir("zelvo-wrk");
    const std::string strOutput = (dir.Path() / "wrk.txt").string();
    // A request unanswered after wrk's time-out (2 s, its default, in the
    // plain build) counts among its socket errors.
    ChildProcess wrk({"env", "ZELVO_RPC_AUTH=" + EncodeBase64(server.UserColonPassword()), "wrk", "-t2", "-c256",
                      "-d30s", "--timeout", std::to_string(2 * SLOWDOWN) + "s", "-s",
                      std::string(ZELVO_TESTS_SOURCE_DIR) + "/../bench/rpc_post.lua", server.Url()},
                     strOutput);
    for (int i = 0; i < 4000 && RPCConnectionCount() < 256 && wrk.Running(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(RPCConnectionCount(), 256u);

    std::vector<double> vProbes;
    size_t nEmpty = 0;
    while (wrk.Running()) {
        const double dMillis = Probe(server);
        if (dMillis < 0)
            nEmpty++;
        else
            vProbes.push_back(dMillis);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string strWrk = ReadFile(strOutput);
    EXPECT_NE(strWrk.find("requests in"), std::string::npos) << strWrk;
    EXPECT_EQ(strWrk.find("Non-2xx"), std::string::npos) << strWrk;
    EXPECT_EQ(strWrk.find("Socket errors"), std::string::npos) << strWrk;

    EXPECT_EQ(nEmpty, 0u);
    ASSERT_GE(vProbes.size(), 100u);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A figure of the plain build: the sanitizers slow every request several fold.
    std::sort(vProbes.begin(), vProbes.end());
    const double dP99 = vProbes[vProbes.size() * 99 / 100];
    EXPECT_LT(dP99, 100) << vProbes.size() << " probes, the slowest " << vProbes.back() << " ms";
#endif
}

// The descriptors a process has open now.
size_t OpenDescriptors(int nPid)
{
    size_t n = 0;
    for (boost::filesystem::directory_iterator it("/proc/" + std::to_string(nPid) + "/fd"), end; it != end; ++it) n++;
    return n;
}

TEST(ServiceLoad, AnAcceptWithoutDescriptorsBacksOff)
{
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker opens a pipe to test memory before it
    // trusts a type, so a process out of descriptors reports false errors.
    GTEST_SKIP() << "needs descriptors the sanitizers take";
#endif
    WholeNode node({});
    ASSERT_EQ(node.Started(), "ready");
    const int nPid = node.Process().Pid();
    const std::string strPid = std::to_string(nPid);
    struct rlimit limit = {};
    ASSERT_EQ(prlimit(nPid, RLIMIT_NOFILE, nullptr, &limit), 0);

    // Room for two more descriptors, then a dozen clients.
    struct rlimit lowered = limit;
    lowered.rlim_cur = OpenDescriptors(nPid) + 2;
    ASSERT_EQ(prlimit(nPid, RLIMIT_NOFILE, &lowered, nullptr), 0);
    std::vector<std::unique_ptr<RawConnection>> vClients;
    for (int i = 0; i < 12; i++) vClients.push_back(std::make_unique<RawConnection>(node.RPCPort()));
    const std::string strFailed = "ThreadRPCServer ERROR: accept failed: Too many open files\n";
    for (int i = 0; i < 3000 && !Contains(node.Log(), strFailed); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(Contains(node.Log(), strFailed)) << node.Log();

    // While the shortage lasts the listener rests: a listener that retried
    // at once would spend most of these two seconds accepting.
    const long nTicksBefore = ProcessorTicks("/proc/" + strPid + "/stat");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long nTicks = ProcessorTicks("/proc/" + strPid + "/stat") - nTicksBefore;
    EXPECT_LT(nTicks, sysconf(_SC_CLK_TCK) / 2);
    EXPECT_EQ(CountOf(node.Log(), "accept failed"), 1u);

    // With descriptors back, the waiting clients and a new one are accepted.
    ASSERT_EQ(prlimit(nPid, RLIMIT_NOFILE, &limit, nullptr), 0);
    EXPECT_NE(node.Call("getblockcount").find(R"("error":null)"), std::string::npos);
}

} // namespace
