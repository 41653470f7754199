// The socket layer on real sockets: close-on-exec, blocking mode, sends to a
// peer that hung up (no SIGPIPE), waits with time-outs on descriptors
// above 1023, exact reads in pieces, shutdown from another thread, accept and
// the listening-socket options.
#include "net/socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A connected pair of stream sockets.
struct Pair {
    SOCKET a = INVALID_SOCKET, b = INVALID_SOCKET;
    Pair()
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a = fds[0];
        b = fds[1];
    }
    ~Pair()
    {
        CloseSocket(a);
        CloseSocket(b);
    }
};

} // namespace

TEST(Socket, MadeCloseOnExecAndSwitchedBetweenModes)
{
    for (int nFamily : {AF_INET, AF_INET6}) {
        SOCKET s = CreateSocket(nFamily);
        ASSERT_NE(s, INVALID_SOCKET) << nFamily;
        EXPECT_NE(fcntl(s, F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
        ASSERT_TRUE(SetSocketNonBlocking(s, true));
        EXPECT_NE(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
        ASSERT_TRUE(SetSocketNonBlocking(s, true));  // twice is fine
        ASSERT_TRUE(SetSocketNonBlocking(s, false));
        EXPECT_EQ(fcntl(s, F_GETFL) & O_NONBLOCK, 0);
        EXPECT_TRUE(CloseSocket(s));
        EXPECT_EQ(s, INVALID_SOCKET);
        EXPECT_FALSE(CloseSocket(s));  // nothing to close
    }
    EXPECT_FALSE(SetSocketNonBlocking(INVALID_SOCKET, true));
}

TEST(Socket, SendToAPeerThatHungUpFailsWithoutASignal)
{
    // The default SIGPIPE disposition would end this program.
    ASSERT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL);
    Pair pair;
    CloseSocket(pair.b);
    EXPECT_EQ(SendSocket(pair.a, "x", 1), SOCKET_ERROR);
    EXPECT_EQ(GetLastSocketError(), EPIPE);
    EXPECT_FALSE(IsSocketErrorTransient(EPIPE));
}

TEST(Socket, TransientErrors)
{
    for (int nErr : {EAGAIN, EWOULDBLOCK, EINTR, EINPROGRESS, EMSGSIZE}) EXPECT_TRUE(IsSocketErrorTransient(nErr));
    for (int nErr : {0, ECONNRESET, ECONNREFUSED, EPIPE, EBADF, EISCONN, EINVAL}) EXPECT_FALSE(IsSocketErrorTransient(nErr));
    EXPECT_EQ(SocketErrorString(ECONNREFUSED), "Connection refused");
}

TEST(Socket, WaitsAboveDescriptor1023)
{
    // select could not hold these; a node with many files and peers open gets there.
    struct rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < 2100) GTEST_SKIP() << "cannot open descriptor 2000";
    const struct rlimit old = lim;
    lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, 2100);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);

    Pair pair;
    SOCKET high = dup2(pair.a, 2000);
    ASSERT_EQ(high, 2000);
    auto start = Clock::now();
    EXPECT_EQ(WaitSocket(high, POLLIN, 200), 0);
    const double elapsed = SecondsSince(start);
    // Room above the deadline for a loaded machine.
    EXPECT_GE(elapsed, 0.2);
    EXPECT_LT(elapsed, 0.7);
    EXPECT_EQ(WaitSocket(high, POLLOUT, 200), 1);
    ASSERT_EQ(SendSocket(pair.b, "x", 1), 1);
    EXPECT_EQ(WaitSocket(high, POLLIN, 200), 1);
    CloseSocket(high);
    setrlimit(RLIMIT_NOFILE, &old);
}

TEST(Socket, RecvAllTakesPiecesUntilTheCountOrTheDeadline)
{
    Pair pair;
    std::thread writer([&] {
        for (char c : std::string("abcdef")) {
            SendSocket(pair.b, &c, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    char buf[6];
    EXPECT_TRUE(RecvAll(pair.a, buf, 6, Clock::now() + std::chrono::seconds(5)));
    writer.join();
    EXPECT_EQ(std::string(buf, 6), "abcdef");

    // Too few before the deadline.
    ASSERT_EQ(SendSocket(pair.b, "gh", 2), 2);
    const auto start = Clock::now();
    EXPECT_FALSE(RecvAll(pair.a, buf, 3, Clock::now() + std::chrono::milliseconds(300)));
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.3);
    EXPECT_LT(elapsed, 0.8);
    EXPECT_EQ(std::string(buf, 2), "gh");

    // Nothing to read is done at once; a peer that hangs up ends the wait.
    EXPECT_TRUE(RecvAll(pair.a, buf, 0, Clock::now()));
    CloseSocket(pair.b);
    EXPECT_FALSE(RecvAll(pair.a, buf, 1, Clock::now() + std::chrono::seconds(5)));
}

TEST(Socket, ShutdownFromAnotherThreadWakesTheOwner)
{
    Pair pair;
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(ShutdownSocket(pair.a));
    });
    const auto start = Clock::now();
    char c;
    EXPECT_EQ(WaitSocket(pair.a, POLLIN, 5000), 1);
    EXPECT_EQ(RecvSocket(pair.a, &c, 1), 0);  // as if closed by the peer; the owner closes it
    EXPECT_LT(SecondsSince(start), 2.0);
    other.join();
}

TEST(Socket, ListeningSocketsAndAccept)
{
    SOCKET hListen = CreateSocket(AF_INET6);
    ASSERT_NE(hListen, INVALID_SOCKET);
    ASSERT_TRUE(SetSocketReuseAddress(hListen));
    ASSERT_TRUE(SetSocketIPv6Only(hListen));
    int nValue = 0;
    socklen_t nLen = sizeof(nValue);
    ASSERT_EQ(getsockopt(hListen, SOL_SOCKET, SO_REUSEADDR, &nValue, &nLen), 0);
    EXPECT_EQ(nValue, 1);
    ASSERT_EQ(getsockopt(hListen, IPPROTO_IPV6, IPV6_V6ONLY, &nValue, &nLen), 0);
    EXPECT_EQ(nValue, 1);

    struct sockaddr_in6 addr = {};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    socklen_t len = sizeof(addr);
    ASSERT_EQ(bind(hListen, reinterpret_cast<struct sockaddr*>(&addr), len), 0);
    ASSERT_EQ(listen(hListen, 4), 0);
    ASSERT_EQ(getsockname(hListen, reinterpret_cast<struct sockaddr*>(&addr), &len), 0);

    SOCKET hClient = CreateSocket(AF_INET6);
    ASSERT_EQ(connect(hClient, reinterpret_cast<struct sockaddr*>(&addr), len), 0);
    ASSERT_EQ(WaitSocket(hListen, POLLIN, 5000), 1);
    struct sockaddr_storage peer;
    socklen_t peerLen = sizeof(peer);
    SOCKET hAccepted = AcceptSocket(hListen, reinterpret_cast<struct sockaddr*>(&peer), &peerLen);
    ASSERT_NE(hAccepted, INVALID_SOCKET);
    EXPECT_EQ(peer.ss_family, AF_INET6);
    EXPECT_NE(fcntl(hAccepted, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(hAccepted, F_GETFL) & O_NONBLOCK, 0);
    // Non-blocking: nothing to read is a transient error, not a wait.
    char c;
    EXPECT_EQ(RecvSocket(hAccepted, &c, 1), SOCKET_ERROR);
    EXPECT_TRUE(IsSocketErrorTransient(GetLastSocketError()));
    // Nothing pending on a fresh connection.
    int nErr = -1;
    ASSERT_TRUE(GetSocketPendingError(hClient, nErr));
    EXPECT_EQ(nErr, 0);

    CloseSocket(hAccepted);
    CloseSocket(hClient);
    CloseSocket(hListen);
}
