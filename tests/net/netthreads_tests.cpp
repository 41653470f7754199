// The network threads in this process: the limits read from the options, the
// listening sockets, the inactivity and sync-peer rules, and the socket and
// message threads serving real loopback connections (handlers of the test's
// own on the node signals), under mock time where the rules are timed.
#include "net/netthreads.h"

#include "chain/chainparams.h"
#include "net/addrman.h"
#include "net/connections.h"
#include "net/localaddress.h"
#include "net/node.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/version.h"

#include "common/debugcategories.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/peers.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const auto* const categories = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"net"}, true));

// The whole program logs into one data directory of its own.
class LogDirEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        dir = MakeTempDir("zelvo-netthreads");
        mapArgs["-datadir"] = dir.string();
        ClearDatadirCache();
        fPrintToConsole = false;
        fPrintToDebugLog = true;
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        boost::filesystem::remove_all(dir, ec);
    }
    static inline boost::filesystem::path dir;
};
const auto* const logDir = ::testing::AddGlobalTestEnvironment(new LogDirEnvironment);

// What the log got since the mark was taken.
class LogMark
{
public:
    LogMark() : nSize(ReadFile(LogDirEnvironment::dir / "debug.log").size()) {}
    std::string Since() const { return ReadFile(LogDirEnvironment::dir / "debug.log").substr(nSize); }
    bool WaitFor(const std::string& strText, int nMillis = 5000) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (!Contains(Since(), strText)) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

private:
    size_t nSize;
};

template <typename Pred>
bool WaitUntil(Pred pred, int nMillis = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The peer count, which the count kept beside the list must match.
size_t NodeCount()
{
    LOCK(cs_vNodes);
    EXPECT_EQ(nConnectedNodes, static_cast<int>(vNodes.size()));
    return vNodes.size();
}

// A framed message as a peer sends it (the node's own header layout).
std::string Frame(const char* pszCommand, const std::string& strPayload = "")
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    CMessageHeader hdr(pszCommand, static_cast<unsigned int>(strPayload.size()));
    const uint256 hash = Hash(strPayload.begin(), strPayload.end());
    std::memcpy(&hdr.nChecksum, hash.begin(), sizeof(hdr.nChecksum));
    ss << hdr;
    return std::string(ss.begin(), ss.end()) + strPayload;
}

std::string PingPayload(uint64_t nNonce)
{
    return std::string(reinterpret_cast<const char*>(&nNonce), sizeof(nNonce));
}

// A blocking loopback client.
class Client
{
public:
    explicit Client(int nPort)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        fConnected = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
    ~Client() { close(fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Send(const std::string& str) { return send(fd, str.data(), str.size(), MSG_NOSIGNAL) == ssize_t(str.size()); }
    // Reads until nBytes arrived, the peer closed or nMillis passed.
    std::string Read(size_t nBytes, int nMillis = 5000)
    {
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (out.size() < nBytes) {
            const int nLeft = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   deadline - std::chrono::steady_clock::now())
                                                   .count());
            struct pollfd pfd = {fd, POLLIN, 0};
            if (nLeft <= 0 || poll(&pfd, 1, nLeft) <= 0)
                break;
            char buf[4096];
            const ssize_t n = recv(fd, buf, std::min(sizeof(buf), nBytes - out.size()), 0);
            if (n <= 0) {
                fClosed = true;
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    // Whether the node closes the connection within nMillis.
    bool ClosedWithin(int nMillis)
    {
        Read(1 << 20, nMillis);
        return fClosed;
    }

    int fd;
    bool fConnected = false;
    bool fClosed = false;
};

// The message thread's handlers for these tests: pings are answered, a
// "version" completes the handshake with the height it names in its first
// four payload bytes, and peers whose first message is "bad" make the
// handler return false. SendMessages notes whether the peer was marked when
// it was called, and counts the passes that made it the trickle peer.
struct TestHandlers {
    std::mutex mutex;
    std::map<uint32_t, bool> mapMarkedAtSend;  // by peer id
    std::map<uint32_t, int> mapTrickleTurns;   // by peer id

    static bool Process(CNode* pnode)
    {
        while (!pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete()) {
            CNetMessage msg = std::move(pnode->vRecvMsg.front());
            pnode->vRecvMsg.pop_front();
            const std::string strCommand = msg.msgHeader.GetCommand();
            if (strCommand == "bad")
                return false;
            if (strCommand == "ping") {
                uint64_t nNonce;
                msg.ssPayload >> nNonce;
                pnode->PushMessage("pong", nNonce);
            } else if (strCommand == "version") {
                int32_t nHeight;
                msg.ssPayload >> nHeight;
                pnode->nStartingHeight = nHeight;
                pnode->nVersion = PROTOCOL_VERSION;
                pnode->fSuccessfullyConnected = true;
            }
        }
        return true;
    }

    bool Send(CNode* pnode, bool fTrickle)
    {
        std::lock_guard<std::mutex> lock(mutex);
        mapMarkedAtSend[pnode->nId] = mapMarkedAtSend[pnode->nId] || pnode->fDisconnect;
        mapTrickleTurns[pnode->nId] += fTrickle ? 1 : 0;
        return true;
    }
};

// The network started in this process on a loopback port of its own, with
// nothing sought outside; stopped, and every peer freed, at the end.
class NetThreadsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        nPort = FreeLoopbackPort();
        mapArgs["-port"] = std::to_string(nPort);
        mapArgs["-dnsseed"] = "0";
        mapArgs["-upnp"] = "0";
        fDiscover = false;
        std::string strError;
        ASSERT_TRUE(BindListenPort(CNetEndpoint("127.0.0.1", nPort), strError)) << strError;
    }
    static void TearDownTestSuite()
    {
        for (SOCKET& h : vhListenSocket)
            CloseSocket(h);
        vhListenSocket.clear();
    }

    void Start(bool fHandlers = true)
    {
        if (fHandlers) {
            connections.push_back(GetNodeSignals().ProcessMessages.connect(&TestHandlers::Process));
            connections.push_back(GetNodeSignals().SendMessages.connect(
                [this](CNode* pnode, bool fTrickle) { return handlers.Send(pnode, fTrickle); }));
        }
        StartNode(threadGroup);
    }

    void TearDown() override
    {
        threadGroup.interrupt_all();
        threadGroup.join_all();
        StopNode();
        for (boost::signals2::connection& c : connections)
            c.disconnect();
        SetMockTime(0);
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            pnode->CloseSocketDisconnect();
            delete pnode;
        }
        vNodes.clear();
        nConnectedNodes = 0;
        pnodeSync = nullptr;
    }

    static inline int nPort = 0;
    boost::thread_group threadGroup;
    TestHandlers handlers;
    std::vector<boost::signals2::connection> connections;
};

} // namespace

TEST(NetOptionsTest, LimitsFromTheOptions)
{
    EXPECT_EQ(GetMaxConnections(), 125);
    EXPECT_EQ(ReceiveFloodSize(), 5000000u);
    for (const auto& [strValue, nMax] : {std::pair{"10", 10}, {"0", 0}, {"-5", 0}, {"-2147483649", 0}}) {
        ScopedArg arg("-maxconnections", strValue);
        EXPECT_EQ(GetMaxConnections(), nMax) << strValue;
    }
    // 1000 times the option, held to a range in which neither a huge nor a
    // negative value switches the limit off (4,294,968 would give 704 bytes
    // in 32 bits).
    for (const auto& [strValue, nBytes] : {std::pair<const char*, uint64_t>{"1", 1000},
                                           {"999999", 999999000},
                                           {"4294968", 1000000000},
                                           {"1000000", 1000000000},
                                           {"1000001", 1000000000},
                                           {"0", 1000},
                                           {"-1", 1000}}) {
        ScopedArg arg("-maxreceivebuffer", strValue);
        EXPECT_EQ(ReceiveFloodSize(), nBytes) << strValue;
    }
}

TEST(BindListenPortTest, SocketsAndRefusals)
{
    fDiscover = false;
    const int nPort = FreeLoopbackPort();
    std::string strError;
    const CNetEndpoint addr4("127.0.0.1", nPort), addr6("[::1]", nPort);
    const size_t nBefore = vhListenSocket.size();
    std::string log = Logged([&] {
        ASSERT_TRUE(BindListenPort(addr4, strError));
        ASSERT_TRUE(BindListenPort(addr6, strError));
    });
    EXPECT_EQ(log, strprintf("Bound to 127.0.0.1:%d\nBound to [::1]:%d\n", nPort, nPort));
    EXPECT_EQ(strError, "");
    ASSERT_EQ(vhListenSocket.size(), nBefore + 2);
    for (size_t i = nBefore; i < vhListenSocket.size(); i++) {
        const SOCKET h = vhListenSocket[i];
        int nValue = 0;
        socklen_t len = sizeof(nValue);
        EXPECT_EQ(getsockopt(h, SOL_SOCKET, SO_ACCEPTCONN, &nValue, &len), 0);
        EXPECT_EQ(nValue, 1);
        EXPECT_EQ(getsockopt(h, SOL_SOCKET, SO_REUSEADDR, &nValue, &len), 0);
        EXPECT_EQ(nValue, 1);
        EXPECT_TRUE(fcntl(h, F_GETFL) & O_NONBLOCK);
        EXPECT_TRUE(fcntl(h, F_GETFD) & FD_CLOEXEC);
    }
    int nV6Only = 0;
    socklen_t len = sizeof(nV6Only);
    EXPECT_EQ(getsockopt(vhListenSocket[nBefore + 1], IPPROTO_IPV6, IPV6_V6ONLY, &nV6Only, &len), 0);
    EXPECT_EQ(nV6Only, 1);

    // The port is taken now.
    log = Logged([&] { EXPECT_FALSE(BindListenPort(addr4, strError)); });
    const std::string strInUse =
        strprintf("Unable to bind to 127.0.0.1:%d on this computer. Zelvo is probably already running.", nPort);
    EXPECT_EQ(strError, strInUse);
    EXPECT_EQ(log, strInUse + "\n");
    // An address this host does not have.
    EXPECT_FALSE(BindListenPort(CNetEndpoint("192.0.2.200", nPort), strError));
    EXPECT_EQ(strError, strprintf("Unable to bind to 192.0.2.200:%d on this computer (bind returned error 99, "
                                  "Cannot assign requested address)",
                                  nPort));
    // An onion address has no socket form.
    CNetEndpoint addrTor;
    ASSERT_TRUE(addrTor.SetSpecial("abcdefghijklmnop.onion"));
    EXPECT_FALSE(BindListenPort(addrTor, strError));
    EXPECT_EQ(strError, "Error: bind address family for abcdefghijklmnop.onion:0 not supported");
    EXPECT_EQ(vhListenSocket.size(), nBefore + 2);

    for (size_t i = nBefore; i < vhListenSocket.size(); i++)
        CloseSocket(vhListenSocket[i]);
    vhListenSocket.resize(nBefore);
}

// Each rule at its boundary, on a peer without a socket.
TEST(InactivityTest, RulesAtTheirBoundaries)
{
    const int64_t T = 1700000000;
    const int64_t US = T * 1000000;
    struct Case {
        const char* name;
        int64_t nConnected, nLastRecv, nLastSend;
        int nVersion;
        uint64_t nPingNonce;
        int64_t nPingStart;
        const char* pszLog;  // null: the peer stays
    } cases[] = {
        {"60 s after connecting", T - 60, 0, 0, 0, 0, 0, nullptr},
        {"61 s, nothing either way", T - 61, 0, 0, 0, 0, 0, "socket no message in first 60 seconds, 0 0\n"},
        {"61 s, only sent", T - 61, 0, T - 61, 0, 0, 0, "socket no message in first 60 seconds, 0 1\n"},
        {"61 s, only received", T - 61, T - 61, 0, 0, 0, 0, "socket no message in first 60 seconds, 1 0\n"},
        {"sent 1,200 s ago", T - 5000, T, T - 1200, 60001, 0, 0, nullptr},
        {"sent 1,201 s ago", T - 5000, T, T - 1201, 60001, 0, 0, "socket sending timeout: 1201s\n"},
        {"60000 silent 1,201 s", T - 9000, T - 1201, T, 60000, 0, 0, nullptr},
        {"60000 silent 5,400 s", T - 9000, T - 5400, T, 60000, 0, 0, nullptr},
        {"60000 silent 5,401 s", T - 9000, T - 5401, T, 60000, 0, 0, "socket receive timeout: 5401s\n"},
        {"60001 silent 1,200 s", T - 9000, T - 1200, T, 60001, 0, 0, nullptr},
        {"60001 silent 1,201 s", T - 9000, T - 1201, T, 60001, 0, 0, "socket receive timeout: 1201s\n"},
        {"ping out 1,200,000,000 us", T - 9000, T, T, 60001, 42, US - 1200000000, nullptr},
        {"ping out 1,200,000,001 us", T - 9000, T, T, 60001, 42, US - 1200000001, "ping timeout: 1200.000001s\n"},
        {"answered ping long ago", T - 9000, T, T, 60001, 0, US - 5000000000, nullptr},
    };
    for (const Case& c : cases) {
        CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
        node.nTimeConnected = c.nConnected;
        node.nLastRecv = c.nLastRecv;
        node.nLastSend = c.nLastSend;
        node.nVersion = c.nVersion;
        node.nPingNonceSent = c.nPingNonce;
        node.nPingUsecStart = c.nPingStart;
        bool fMarked = false;
        const std::string log = Logged([&] { fMarked = InactivityCheck(&node, T, US); });
        EXPECT_EQ(fMarked, c.pszLog != nullptr) << c.name;
        EXPECT_EQ(node.fDisconnect, c.pszLog != nullptr) << c.name;
        EXPECT_EQ(log, c.pszLog ? c.pszLog : "") << c.name;
    }
}

TEST(SyncNodeTest, Choice)
{
    std::vector<std::unique_ptr<CNode>> vOwned;
    auto peer = [&](int nVersion, int nHeight, int64_t nLastRecv) {
        vOwned.push_back(std::make_unique<CNode>(INVALID_SOCKET, PeerAt("1.2.3.4")));
        CNode* p = vOwned.back().get();
        p->nVersion = nVersion;
        p->nStartingHeight = nHeight;
        p->nLastRecv = nLastRecv;
        p->fSuccessfullyConnected = true;
        return p;
    };
    const int nBest = 1000;
    // Heights up to 144 below ours, and versions 60002 to 60005, never qualify.
    CNode* pLow = peer(60009, nBest - 144, 900);
    CNode* p60002 = peer(60002, 5000, 900);
    CNode* p60005 = peer(60005, 5000, 900);
    EXPECT_EQ(SelectSyncNode({pLow, p60002, p60005}, nBest), nullptr);
    CNode* p60001 = peer(60001, nBest - 143, 100);
    CNode* p60006 = peer(60006, nBest, 100);
    // The one heard from last; the earlier on a tie.
    EXPECT_EQ(SelectSyncNode({pLow, p60002, p60001, p60006}, nBest), p60001);
    p60006->nLastRecv = 101;
    EXPECT_EQ(SelectSyncNode({pLow, p60001, p60006}, nBest), p60006);
    // Neither a client, a one-shot, a marked peer nor one still shaking hands.
    for (auto mark : std::vector<std::function<void(CNode*)>>{[](CNode* p) { p->fClient = true; },
                                                               [](CNode* p) { p->fOneShot = true; },
                                                               [](CNode* p) { p->fDisconnect = true; },
                                                               [](CNode* p) { p->fSuccessfullyConnected = false; }}) {
        CNode* p = peer(60009, 5000, 5000);
        EXPECT_EQ(SelectSyncNode({p60001, p}, nBest), p);
        mark(p);
        EXPECT_EQ(SelectSyncNode({p60001, p}, nBest), p60001);
    }
    EXPECT_EQ(SelectSyncNode({}, nBest), nullptr);
}

// Without a handler every peer is dropped; a handler's false drops its peer
// within the pass (SendMessages already sees it marked) while the others
// are served; a peer that completes its handshake becomes the sync peer.
TEST_F(NetThreadsTest, HandlersDecide)
{
    Start(false);
    {
        Client client(nPort);
        ASSERT_TRUE(client.fConnected);
        EXPECT_TRUE(client.ClosedWithin(3000));
    }
    ASSERT_TRUE(WaitUntil([] { return NodeCount() == 0; }));
    TearDown();

    Start();
    Client good(nPort), bad(nPort);
    ASSERT_TRUE(good.Send(Frame("ping", PingPayload(7))));
    EXPECT_EQ(good.Read(32), Frame("pong", PingPayload(7)));
    ASSERT_TRUE(bad.Send(Frame("bad")));
    EXPECT_TRUE(bad.ClosedWithin(3000));
    // The close came from within the pass; its SendMessages follows.
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(handlers.mutex);
        return std::count_if(handlers.mapMarkedAtSend.begin(), handlers.mapMarkedAtSend.end(),
                             [](const auto& entry) { return entry.second; }) == 1;
    }));
    {
        std::lock_guard<std::mutex> lock(handlers.mutex);
        EXPECT_EQ(handlers.mapMarkedAtSend.size(), 2u);
    }
    ASSERT_TRUE(WaitUntil([] { return NodeCount() == 1; }));

    EXPECT_EQ(pnodeSync.load(), nullptr);
    const int32_t nHeight = 50;
    ASSERT_TRUE(good.Send(Frame("version", std::string(reinterpret_cast<const char*>(&nHeight), 4))));
    ASSERT_TRUE(WaitUntil([] { return pnodeSync.load() != nullptr; }));
    {
        LOCK(cs_vNodes);
        EXPECT_EQ(pnodeSync.load(), vNodes[0]);
        EXPECT_TRUE(vNodes[0]->fStartSync);
    }
    ASSERT_TRUE(good.Send(Frame("ping", PingPayload(8))));
    EXPECT_EQ(good.Read(32), Frame("pong", PingPayload(8)));
}

// The trickle peer is drawn afresh in every pass: with three peers, sixty
// passes or more (each answer to a ping needs one) leave none of them
// without a turn (a given one goes without with odds of (2/3)^60, below one
// in ten billion).
TEST_F(NetThreadsTest, EveryPeerGetsTrickleTurns)
{
    Start();
    Client a(nPort), b(nPort), c(nPort);
    ASSERT_TRUE(a.fConnected && b.fConnected && c.fConnected);
    ASSERT_TRUE(WaitUntil([] { return NodeCount() == 3; }));
    for (uint64_t i = 0; i < 60; i++) {
        ASSERT_TRUE(a.Send(Frame("ping", PingPayload(i))));
        ASSERT_EQ(a.Read(32), Frame("pong", PingPayload(i)));
    }
    std::lock_guard<std::mutex> lock(handlers.mutex);
    ASSERT_EQ(handlers.mapTrickleTurns.size(), 3u);
    int nTurns = 0;
    for (const auto& [nId, nPeerTurns] : handlers.mapTrickleTurns) {
        EXPECT_GT(nPeerTurns, 0) << nId;
        nTurns += nPeerTurns;
    }
    EXPECT_GE(nTurns, 60);
}

// Under mock time: a silent outbound peer (this node sent its "version",
// nothing came back) is dropped once more than 60 s have passed, with
// "0 1"; an inbound peer that spoke but heard nothing with "1 0".
TEST_F(NetThreadsTest, SilentPeersGoAfterAMinute)
{
    const int64_t T0 = GetTime();
    SetMockTime(T0);
    Start();
    // A listener of the test's own that accepts and says nothing.
    const int nListenPort = FreeLoopbackPort();
    const int fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(nListenPort));
    ASSERT_EQ(bind(fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(fdListen, 4), 0);
    CNode* pnodeOut = ConnectNode(PeerAt("127.0.0.1", static_cast<unsigned short>(nListenPort)));
    ASSERT_NE(pnodeOut, nullptr);
    pnodeOut->fNetworkNode = true;
    const int fdAccepted = accept(fdListen, nullptr, nullptr);
    ASSERT_GE(fdAccepted, 0);

    Client inbound(nPort);
    ASSERT_TRUE(inbound.Send(Frame("hello")));
    ASSERT_TRUE(WaitUntil([] { return NodeCount() == 2; }));
    ASSERT_TRUE(WaitUntil([] {
        LOCK(cs_vNodes);
        return vNodes.size() == 2 && vNodes[1]->nLastRecv != 0;
    }));

    LogMark mark;
    SetMockTime(T0 + 60);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(NodeCount(), 2u);
    EXPECT_FALSE(Contains(mark.Since(), "socket no message"));

    SetMockTime(T0 + 61);
    EXPECT_TRUE(mark.WaitFor("socket no message in first 60 seconds, 0 1\n"));
    EXPECT_TRUE(mark.WaitFor("socket no message in first 60 seconds, 1 0\n"));
    EXPECT_TRUE(inbound.ClosedWithin(3000));
    // The far end reads the "version", then the end of the stream.
    char buf[4096];
    ssize_t n;
    while ((n = recv(fdAccepted, buf, sizeof(buf), 0)) > 0) {
    }
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(WaitUntil([] { return NodeCount() == 0; }));
    close(fdAccepted);
    close(fdListen);
}

// Peers come and go through both threads, inbound and outbound, 500 times;
// every one is removed and nothing is left (the sanitizer builds watch the
// memory and the threads).
TEST_F(NetThreadsTest, ConnectDisconnectCycles)
{
    Start();
    int nAnswered = 0;
    for (int i = 0; i < 500; i++) {
        if (i % 5 == 0) {
            // Outbound to this node itself: two peers, one of each kind.
            CNode* pnode = ConnectNode(PeerAt("127.0.0.1", static_cast<unsigned short>(nPort)));
            ASSERT_NE(pnode, nullptr);
            // The one of an earlier round, still connected, is handed out
            // again with a reference of its own.
            if (pnode->fNetworkNode) {
                pnode->Release();
                continue;
            }
            pnode->fNetworkNode = true;
            if (i % 10 == 0)
                pnode->CloseSocketDisconnect();
            else
                pnode->PushMessage("ping", uint64_t(i));
            continue;
        }
        Client client(nPort);
        ASSERT_TRUE(client.fConnected);
        // Some wait for their answer (each costs up to the message thread's
        // idle pause), the others leave while the node may still be at them.
        if (i % 2 == 0)
            client.Send(Frame("ping", PingPayload(i)));
        if (i % 25 == 1 && client.Send(Frame("ping", PingPayload(i))) && client.Read(32) == Frame("pong", PingPayload(i)))
            nAnswered++;
    }
    EXPECT_EQ(nAnswered, 20);
    // The outbound peers' far ends and peers still talking to themselves.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            pnode->CloseSocketDisconnect();
    }
    EXPECT_TRUE(WaitUntil([] { return NodeCount() == 0; }, 10000));
}

// Both ends of a connection the node makes to itself, the outbound one from
// ConnectNode and the accepted one, send small messages without waiting for
// the acknowledgement of the one before (TCP_NODELAY).
TEST_F(NetThreadsTest, PeerSocketsSendWithoutDelay)
{
    Start();
    CNode* pnodeOut = ConnectNode(PeerAt("127.0.0.1", static_cast<unsigned short>(nPort)));
    ASSERT_NE(pnodeOut, nullptr);
    pnodeOut->fNetworkNode = true;
    ASSERT_TRUE(WaitUntil([] { return NodeCount() == 2; }));
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        int nNoDelay = 0;
        socklen_t nLen = sizeof(nNoDelay);
        ASSERT_EQ(getsockopt(pnode->hSocket, IPPROTO_TCP, TCP_NODELAY, &nNoDelay, &nLen), 0);
        EXPECT_NE(nNoDelay, 0) << (pnode->fInbound ? "inbound" : "outbound");
    }
}

// The stop writes the peer address file and wakes a thread that still waits
// for an outbound slot; the threads end at once.
TEST_F(NetThreadsTest, StopWakesWaitersAndWritesTheFile)
{
    Start();
    ASSERT_NE(semOutbound, nullptr);
    int nTaken = 0;
    while (semOutbound->TryWait())
        nTaken++;
    std::atomic<bool> fWoken{false};
    std::thread waiter([&] {
        semOutbound->Wait();
        fWoken = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fWoken);

    boost::filesystem::remove(LogDirEnvironment::dir / "peers.dat");
    const auto start = std::chrono::steady_clock::now();
    threadGroup.interrupt_all();
    threadGroup.join_all();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    LogMark mark;
    EXPECT_TRUE(StopNode());
    waiter.join();
    EXPECT_TRUE(fWoken);
    EXPECT_TRUE(Contains(mark.Since(), "StopNode()\n"));
    EXPECT_TRUE(Contains(mark.Since(), "Flushed 0 addresses to peers.dat"));
    EXPECT_TRUE(boost::filesystem::exists(LogDirEnvironment::dir / "peers.dat"));
    // StopNode posted 16 units: one woke the waiter, the test took the rest
    // of the 16 before. The count is back where it was.
    int nFree = 0;
    while (semOutbound->TryWait())
        nFree++;
    EXPECT_EQ(nFree, 15);
    for (int i = 0; i < nTaken; i++)
        semOutbound->Post();
}

namespace {

// The descriptor numbers below nFirstFree taken (by /dev/null), with the
// soft limit raised for numbers above them; all given back at the end.
class LowDescriptorsTaken
{
public:
    explicit LowDescriptorsTaken(int nFirstFree)
    {
        getrlimit(RLIMIT_NOFILE, &rlOld);
        struct rlimit rlNew = rlOld;
        rlNew.rlim_cur = std::min<rlim_t>(rlOld.rlim_max, rlim_t(nFirstFree) + 1000);
        fRaised = rlNew.rlim_cur > rlim_t(nFirstFree) + 100 && setrlimit(RLIMIT_NOFILE, &rlNew) == 0;
        while (fRaised) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0 || fd >= nFirstFree) {
                if (fd >= 0)
                    close(fd);
                break;
            }
            vFiller.push_back(fd);
        }
    }
    ~LowDescriptorsTaken()
    {
        for (int fd : vFiller)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &rlOld);
    }
    LowDescriptorsTaken(const LowDescriptorsTaken&) = delete;
    LowDescriptorsTaken& operator=(const LowDescriptorsTaken&) = delete;

    bool fRaised = false;

private:
    struct rlimit rlOld = {};
    std::vector<int> vFiller;
};

} // namespace

// Descriptors above 1023, which a select set cannot hold, are polled and
// served like any other: with the low numbers taken, both ends of a
// connection get high ones and a ping is answered.
TEST_F(NetThreadsTest, DescriptorsAbove1023)
{
    LowDescriptorsTaken taken(1100);
    if (!taken.fRaised)
        GTEST_SKIP() << "the descriptor limit cannot be raised above 1200";
    Start();
    {
        Client client(nPort);
        ASSERT_TRUE(client.fConnected);
        EXPECT_GT(client.fd, 1023);
        ASSERT_TRUE(WaitUntil([] { return NodeCount() == 1; }));
        {
            LOCK(cs_vNodes);
            EXPECT_GT(vNodes[0]->hSocket.load(), 1023);
        }
        ASSERT_TRUE(client.Send(Frame("ping", PingPayload(9))));
        EXPECT_EQ(client.Read(32), Frame("pong", PingPayload(9)));
    }
    ASSERT_TRUE(WaitUntil([] { return NodeCount() == 0; }));
}
