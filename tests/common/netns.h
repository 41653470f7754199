// A private network for tests that run servers (resolvers, proxies, captures):
// the test program moves into a network namespace of its own that has only
// the loopback interface, with 127.0.0.1, ::1 and one TEST-NET-1 address, and
// no route out, so nothing it or its servers send can leave the machine. The
// namespace has no name and ends with the last process in it: a test that
// fails or crashes leaves nothing behind. Inside it, TestHost adds hosts at
// TEST-NET addresses, each a named namespace of its own joined by a veth
// pair. Needs root (CAP_SYS_ADMIN); without it the tests that need the
// network skip, except under CI=true, where they fail.
#ifndef ZELVO_TESTS_COMMON_NETNS_H
#define ZELVO_TESTS_COMMON_NETNS_H

#include "common/files.h"
#include "common/process.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <netdb.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// The resolver's address inside the private network (TEST-NET-1, RFC 5737).
inline const char* const TEST_NET_RESOLVER = "192.0.2.53";
// Every name under this domain resolves to TEST_NET_ANSWER through the
// resolver; only a real look-up can learn that address.
inline const char* const TEST_NET_DOMAIN = "zelvo.test";
inline const char* const TEST_NET_ANSWER = "192.0.2.7";

// Moves the calling process into a new network and mount namespace: lo up
// with TEST_NET_RESOLVER added, and /etc/resolv.conf, /etc/hosts and
// /etc/nsswitch.conf replaced (in this mount namespace only) so that the
// platform resolver reads "localhost" from the hosts file and asks
// TEST_NET_RESOLVER for everything else. Call before any thread starts. False,
// with the reason, when the process may not (not root).
inline bool EnterTestNetwork(std::string& strWhyNot)
{
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        strWhyNot = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    // Keep every mount made from here on inside this namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        strWhyNot = std::string("mount private: ") + std::strerror(errno);
        return false;
    }
    std::string out;
    if (!RunAndRead(std::string("ip link set lo up && ip addr add ") + TEST_NET_RESOLVER + "/32 dev lo 2>&1", out)) {
        strWhyNot = "ip: " + out;
        return false;
    }

    // Named namespaces (TestHost) live in this mount namespace only, so
    // they go with the program even when it crashes.
    if (mount("zelvo-netns", "/run/netns", "tmpfs", 0, nullptr) != 0 &&
        !(RunAndRead("mkdir -p /run/netns", out) &&
          mount("zelvo-netns", "/run/netns", "tmpfs", 0, nullptr) == 0)) {
        strWhyNot = std::string("mount /run/netns: ") + std::strerror(errno);
        return false;
    }

    TempDir files("zelvo-testnet");
    const std::pair<const char*, std::string> replaced[] = {
        {"resolv.conf", std::string("nameserver ") + TEST_NET_RESOLVER + "\noptions timeout:1 attempts:1\n"},
        {"hosts", "127.0.0.1 localhost\n::1 localhost\n"},
        {"nsswitch.conf", "hosts: files dns\n"},
    };
    for (const auto& [name, content] : replaced) {
        const boost::filesystem::path source = files.Path() / name;
        const std::string target = std::string("/etc/") + name;
        WriteFile(source, content);
        // Inside a private network already (a test program started by a
        // test in one), the file is a removed one bound over the original,
        // and nothing can be mounted on a removed file: take that away first.
        struct stat st;
        if (stat(target.c_str(), &st) == 0 && st.st_nlink == 0 && umount2(target.c_str(), MNT_DETACH) != 0) {
            strWhyNot = "unmount " + target + ": " + std::strerror(errno);
            return false;
        }
        // The bind mount keeps the file alive after its directory goes.
        if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            strWhyNot = "bind " + target + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Enters the private network before the first test. Register it once per
// program with ::testing::AddGlobalTestEnvironment; tests that need it start
// with SKIP_WITHOUT_TEST_NETWORK().
class TestNetworkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        fEntered = EnterTestNetwork(strWhyNot);
        if (!fEntered) std::fprintf(stderr, "no private test network (%s)\n", strWhyNot.c_str());
    }

    static inline bool fEntered = false;
    static inline std::string strWhyNot;
};

// Whether the tests run under CI (CI=true), where a test that cannot make its
// network fails instead of skipping.
inline bool RunningUnderCI()
{
    const char* psz = std::getenv("CI");
    return psz != nullptr && std::string(psz) == "true";
}

#define SKIP_WITHOUT_TEST_NETWORK()                                                                       \
    do {                                                                                                  \
        if (!TestNetworkEnvironment::fEntered) {                                                          \
            if (RunningUnderCI())                                                                         \
                FAIL() << "needs a private network namespace (CI=true): " << TestNetworkEnvironment::strWhyNot; \
            GTEST_SKIP() << "needs a private network namespace: " << TestNetworkEnvironment::strWhyNot;     \
        }                                                                                                 \
    } while (0)

// A host of the private network at a TEST-NET address: a network namespace
// named "zelvo-<pid>-<n>" with lo and one end of a veth pair, whose other end
// stays in the test program's namespace. The host has routes to the three
// TEST-NET ranges only (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24) over
// its veth; the program's namespace gets strLocalAddr on lo (if not there
// yet) and a route to the host's address over the other end. Needs the
// private network (EnterTestNetwork). The destructor deletes the namespace;
// the programs started in it (Command) must have ended before.
class TestHost
{
public:
    TestHost(const std::string& strAddrIn, const std::string& strLocalAddrIn)
        : strAddr(strAddrIn), strLocalAddr(strLocalAddrIn)
    {
        static int nHosts = 0;
        const int n = ++nHosts;
        strName = "zelvo-" + std::to_string(getpid()) + "-" + std::to_string(n);
        strLink = "zv" + std::to_string(getpid() % 100000) + "h" + std::to_string(n);
        const std::string strIn = strLink + "i";
        const std::string strNs = "ip -n " + strName + " ";
        std::string out;
        fReady = RunAndRead("(ip addr show dev lo | grep -q ' " + strLocalAddr + "/' || ip addr add " + strLocalAddr +
                                "/32 dev lo) && ip netns add " + strName + " && ip link add " + strLink +
                                " type veth peer name " + strIn + " netns " + strName + " && ip link set " +
                                strLink + " up && ip route add " + strAddr + "/32 dev " + strLink + " src " +
                                strLocalAddr + " && " + strNs + "link set lo up && " + strNs + "addr add " +
                                strAddr + "/32 dev " + strIn + " && " + strNs + "link set " + strIn + " up && " +
                                strNs + "route add 192.0.2.0/24 dev " + strIn + " && " + strNs +
                                "route add 198.51.100.0/24 dev " + strIn + " && " + strNs +
                                "route add 203.0.113.0/24 dev " + strIn + " 2>&1",
                            out);
        EXPECT_TRUE(fReady) << out;
    }
    ~TestHost()
    {
        // The link first: the kernel takes a namespace down later, in the
        // background, and until then its veth pair and the route to the
        // host's address would stay and refuse the next host there.
        std::string out;
        RunAndRead("ip link del " + strLink + " 2>&1; ip netns del " + strName + " 2>&1", out);
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // The host's address, its namespace, and the name of the veth end in the
    // program's namespace.
    const std::string& Addr() const { return strAddr; }
    const std::string& Name() const { return strName; }
    const std::string& Link() const { return strLink; }
    bool Ready() const { return fReady; }

    // A command line that runs vArgs inside the host (for ChildProcess).
    std::vector<std::string> Command(const std::vector<std::string>& vArgs) const
    {
        std::vector<std::string> v = {"ip", "netns", "exec", strName};
        v.insert(v.end(), vArgs.begin(), vArgs.end());
        return v;
    }
    // One more address of the host, routed like the first.
    bool AddAddress(const std::string& strMore)
    {
        std::string out;
        const bool fDone = RunAndRead("ip -n " + strName + " addr add " + strMore + "/32 dev " + strLink +
                                          "i && ip route add " + strMore + "/32 dev " + strLink + " src " +
                                          strLocalAddr + " 2>&1",
                                      out);
        EXPECT_TRUE(fDone) << out;
        return fDone;
    }
    // A shell command run inside the host; its standard output into out.
    bool Run(const std::string& strCommand, std::string& out) const
    {
        return RunAndRead("ip netns exec " + strName + " sh -c '" + strCommand + "'", out);
    }

private:
    std::string strAddr;
    std::string strLocalAddr;
    std::string strName;
    std::string strLink;
    bool fReady = false;
};

// The private network's resolver: dnsmasq on TEST_NET_RESOLVER, answering
// every name under TEST_NET_DOMAIN with TEST_NET_ANSWER, refusing the rest,
// forwarding nothing, and logging every query it gets. Its log is the witness
// of resolver traffic.
class DnsWitness
{
public:
    // vExtraArgs go to dnsmasq after its own (host records, say).
    explicit DnsWitness(const std::vector<std::string>& vExtraArgs = {})
        : dir("zelvo-dns"),
          logPath((dir.Path() / "queries.log").string()),
          dnsmasq(Arguments(logPath, vExtraArgs), (dir.Path() / "dnsmasq.out").string())
    {
        // dnsmasq writes "started" once its sockets are bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (ReadFile(logPath).find("started") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(ReadFile(logPath).find("started"), std::string::npos) << ReadFile(dir.Path() / "dnsmasq.out");
    }

    // The queries ("query[A] name") that reached the resolver since the last
    // call. A look-up of a fresh fence name goes last; once the resolver has
    // logged it, everything sent before it has been logged too, so nothing
    // still on its way is missed. The fence's own queries are left out.
    std::vector<std::string> NewQueries()
    {
        const std::string fence = "fence-" + std::to_string(++nFence) + "." + TEST_NET_DOMAIN;
        struct addrinfo hints = {};
        hints.ai_family = AF_INET;
        struct addrinfo* res = nullptr;
        if (getaddrinfo(fence.c_str(), nullptr, &hints, &res) == 0) freeaddrinfo(res);

        std::string log;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((log = ReadFile(logPath)).find("] " + fence) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_NE(log.find("] " + fence), std::string::npos) << "the resolver never saw the fence " << fence;

        std::vector<std::string> vQueries;
        size_t pos = nRead;
        while (pos < log.size()) {
            size_t end = log.find('\n', pos);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(pos, end - pos);
            const size_t q = line.find("query[");
            if (q != std::string::npos && line.find("fence-") == std::string::npos) {
                const size_t from = line.find(" from ");
                vQueries.push_back(line.substr(q, from == std::string::npos ? std::string::npos : from - q));
            }
            pos = end + 1;
        }
        nRead = log.size();
        return vQueries;
    }

private:
    static std::vector<std::string> Arguments(const std::string& strLog, const std::vector<std::string>& vExtraArgs)
    {
        std::vector<std::string> v = {"dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--no-resolv",
                                      "--no-hosts", "--log-queries", "--log-facility=" + strLog,
                                      std::string("--listen-address=") + TEST_NET_RESOLVER, "--bind-interfaces",
                                      "--user=root", "--group=root", "--pid-file=",
                                      std::string("--address=/") + TEST_NET_DOMAIN + "/" + TEST_NET_ANSWER};
        v.insert(v.end(), vExtraArgs.begin(), vExtraArgs.end());
        return v;
    }

    TempDir dir;
    std::string logPath;
    ChildProcess dnsmasq;
    int nFence = 0;
    size_t nRead = 0;
};

#endif // ZELVO_TESTS_COMMON_NETNS_H
