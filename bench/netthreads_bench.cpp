// The network threads in this process on a loopback port: messages from many
// peers against one peer through the socket and message threads to a
// counting handler; the socket thread's processor time with idle peers; and
// accepts through the socket thread against a plain poll-and-accept loop.
#include "net/localaddress.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "util/args.h"
#include "util/hash.h"
#include "util/log.h"

#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"

#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Peers are plain client sockets that this process opens to a listening port of its own, and the
// benchmarks time what the threads behind that port do with them. RunningNetwork sets up the node,
// starts its threads and takes them down again. The benchmark thread follows their progress from
// outside by polling two values with WaitUntil: nCounted, which the message handler raises, and
// the size of vNodes under its lock. A run therefore connects, waits for the peer count to match,
// measures, then resets its sockets. The raw accept loop uses no node at all and serves as the
// baseline.
std::atomic<int64_t> nCounted{0};

// The message thread's handler: every complete message is counted and dropped.
bool CountMessages(CNode* pnode)
{
    // Counted locally first, so the shared atomic is touched once per call and not once per
    // message. A message still being received stops the loop and stays at the front of the queue
    // for a later call.
    int64_t n = 0;
    while (!pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete()) {
        pnode->vRecvMsg.pop_front();
        n++;
    }
    nCounted += n;
    return true;
}

// Connected in place of a real sender, so no time goes into composing traffic for the peers.
bool SendNothing(CNode*, bool)
{
    return true;
}

size_t NodeCount()
{
    LOCK(cs_vNodes);
    return vNodes.size();
}

// The network started in this process with the counting handler, listening on
// 127.0.0.1, seeking nothing; stopped and its peers freed at the end.
class RunningNetwork
{
public:
    RunningNetwork()
    {
        // A static local is made once, so later networks in the same run reuse the one directory.
        static const boost::filesystem::path dir = MakeTempDir("zelvo-bench-net");
        mapArgs["-datadir"] = dir.string();
        ClearDatadirCache();
        fPrintToDebugLog = false;
        fDiscover = false;
        nPort = FreeLoopbackPort();
        mapArgs["-port"] = std::to_string(nPort);
        mapArgs["-dnsseed"] = "0";
        mapArgs["-upnp"] = "0";
        // Room for every peer here, and no flood limit in the way of the
        // single sender.
        mapArgs["-maxconnections"] = "1000";
        mapArgs["-maxreceivebuffer"] = "1000000";
        std::string strError;
        // Throws before any handler is connected or thread started, because the destructor does
        // not run for an object whose constructor failed.
        if (!BindListenPort(CNetEndpoint("127.0.0.1", nPort), strError))
            throw std::runtime_error(strError);
        // The handlers are connected before StartNode, so the first message already finds them.
        connections.push_back(GetNodeSignals().ProcessMessages.connect(&CountMessages));
        connections.push_back(GetNodeSignals().SendMessages.connect(&SendNothing));
        StartNode(threadGroup);
    }
    ~RunningNetwork()
    {
        // The threads are ended and joined before anything they use is taken away: the handlers,
        // the peers in vNodes and the listening sockets. Deleting a CNode earlier could pull it
        // from under a running thread.
        threadGroup.interrupt_all();
        threadGroup.join_all();
        StopNode();
        // The signals are reached through GetNodeSignals and not owned here, so each network has
        // to remove its own handlers or they would pile up from one benchmark to the next.
        for (boost::signals2::connection& c : connections)
            c.disconnect();
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes) {
                pnode->CloseSocketDisconnect();
                delete pnode;
            }
            vNodes.clear();
        }
        for (SOCKET& h : vhListenSocket)
            CloseSocket(h);
        // Emptied so that the next network listens on its own port only.
        vhListenSocket.clear();
    }

    int nPort = 0;

private:
    boost::thread_group threadGroup;
    std::vector<boost::signals2::connection> connections;
};

// Closes with a reset: no TIME_WAIT entries pile up.
void CloseAtOnce(int fd)
{
    // Lingering switched on with a timeout of zero makes close drop unsent data and send the
    // reset.
    const struct linger lin = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
    close(fd);
}

// Returns the connected, blocking socket, or -1 on failure. The connect completes as soon as the
// kernel has queued the connection at the listener, before any thread has accepted it, which is
// why callers still wait for the peer count.
int ConnectLoopback(int nPort)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The condition is tested before the clock, so one that already holds returns true without
// sleeping. False means that it still failed after nMillis.
bool WaitUntil(const std::function<bool()>& pred, int nMillis = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The pause keeps the poll from hammering the lock that NodeCount takes. It also limits
        // precision: a measured end can come 200 microseconds or more after the event.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// nMessages "ping" messages of 8 bytes, framed, back to back.
std::string Pings(int nMessages)
{
    const uint64_t nNonce = 1;
    const std::string strPayload(reinterpret_cast<const char*>(&nNonce), sizeof(nNonce));
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    CMessageHeader hdr("ping", static_cast<unsigned int>(strPayload.size()));
    const uint256 hash = Hash(strPayload.begin(), strPayload.end());
    // The checksum is the leading bytes of the payload's hash. Every copy carries the same
    // payload, so one header serves them all.
    std::memcpy(&hdr.nChecksum, hash.begin(), sizeof(hdr.nChecksum));
    ss << hdr;
    const std::string strOne = std::string(ss.begin(), ss.end()) + strPayload;
    std::string strAll;
    strAll.reserve(strOne.size() * static_cast<size_t>(nMessages));
    for (int i = 0; i < nMessages; i++)
        strAll += strOne;
    return strAll;
}

// Peers (Arg 0) each sending messages (Arg 1) at once through both threads;
// the time runs from the first byte sent to the last message counted. The
// senders are four threads writing their peers' bytes in turns of 64 KiB.
void MessagesThroughTheThreads(benchmark::State& state)
{
    const int nPeers = static_cast<int>(state.range(0));
    const int nEach = static_cast<int>(state.range(1));
    RunningNetwork network;
    const std::string strBytes = Pings(nEach);

    for (auto _ : state) {
        std::vector<int> vFd;
        for (int i = 0; i < nPeers; i++)
            vFd.push_back(ConnectLoopback(network.nPort));
        // Waiting here keeps the cost of accepting out of the measured time.
        if (!WaitUntil([&] { return NodeCount() == static_cast<size_t>(nPeers); })) {
            state.SkipWithError("peers not accepted");
            break;
        }
        // Cleared while the new peers are still silent, so the count starts at zero for this
        // iteration.
        nCounted = 0;
        const int64_t nExpected = int64_t(nPeers) * nEach;

        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> vSenders;
        // With 100 peers, four threads take 25 each: thread 1 serves peers 1, 5, 9 and so on up to
        // 97. A single peer gets a single thread.
        const int nThreads = std::min(nPeers, 4);
        for (int t = 0; t < nThreads; t++) {
            vSenders.emplace_back([&, t] {
                // Bytes sent so far, by peer index. Each thread has its own vector and uses only
                // the entries of its peers, so no lock is needed.
                std::vector<size_t> vDone(vFd.size(), 0);
                bool fMore = true;
                while (fMore) {
                    fMore = false;
                    for (size_t i = static_cast<size_t>(t); i < vFd.size(); i += static_cast<size_t>(nThreads)) {
                        if (vDone[i] == strBytes.size())
                            continue;
                        const size_t nChunk = std::min<size_t>(65536, strBytes.size() - vDone[i]);
                        // The socket blocks while its buffer is full, so the receiving side sets
                        // the pace. A short write is fine, as the next turn resumes at vDone.
                        // MSG_NOSIGNAL turns a dropped connection into an error return where
                        // SIGPIPE would end the process.
                        const ssize_t n = send(vFd[i], strBytes.data() + vDone[i], nChunk, MSG_NOSIGNAL);
                        // On an error the peer is marked as finished so that the loop can end; the
                        // missing messages then show up as a count below nExpected.
                        if (n > 0)
                            vDone[i] += static_cast<size_t>(n);
                        else
                            vDone[i] = strBytes.size();
                        fMore = fMore || vDone[i] < strBytes.size();
                    }
                }
            });
        }
        const bool fAll = WaitUntil([&] { return nCounted >= nExpected; });
        // Taken before the joins, so ending the sender threads is not timed.
        const auto end = std::chrono::steady_clock::now();
        for (std::thread& t : vSenders)
            t.join();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (int fd : vFd)
            CloseAtOnce(fd);
        if (!fAll) {
            state.SkipWithError("messages lost");
            break;
        }
        // Old peers must be gone before the next iteration, whose wait for exactly nPeers would
        // otherwise count them too.
        WaitUntil([] { return NodeCount() == 0; });
    }
    state.SetItemsProcessed(state.iterations() * int64_t(nPeers) * nEach);
}

// The processor time (user and system, seconds) of this process's thread
// named strName, or -1.
double ThreadCpuSeconds(const std::string& strName)
{
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return -1;
    double dSeconds = -1;
    while (struct dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string strTask = std::string("/proc/self/task/") + entry->d_name;
        // The comm file holds the thread's name and a newline, which getline strips, so the names
        // can be compared whole.
        std::ifstream comm(strTask + "/comm");
        std::string strComm;
        std::getline(comm, strComm);
        if (strComm != strName)
            continue;
        // A thread can end between being listed and being read; such an entry is passed over.
        const long nTicks = ProcessorTicks(strTask + "/stat");
        if (nTicks < 0)
            continue;
        // Clock ticks to seconds: at 100 ticks per second, 150 ticks are 1.5 s. The search goes
        // on, so the last thread of that name counts.
        dSeconds = static_cast<double>(nTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    closedir(d);
    return dSeconds;
}

// 125 connected peers that send nothing, for 30 s: the socket thread's
// processor time in percent of one core (counter "cpu_percent").
void SocketThreadIdle(benchmark::State& state)
{
    const int nPeers = static_cast<int>(state.range(0));
    RunningNetwork network;
    std::vector<int> vFd;
    for (int i = 0; i < nPeers; i++)
        vFd.push_back(ConnectLoopback(network.nPort));
    if (!WaitUntil([&] { return NodeCount() == static_cast<size_t>(nPeers); }))
        state.SkipWithError("peers not accepted");
    double dPercent = 0;
    for (auto _ : state) {
        const double dBefore = ThreadCpuSeconds("Zelvo-net");
        std::this_thread::sleep_for(std::chrono::seconds(30));
        const double dAfter = ThreadCpuSeconds("Zelvo-net");
        if (dBefore < 0 || dAfter < 0) {
            state.SkipWithError("no socket thread found");
            break;
        }
        // For example, 0.03 s of processor time over the 30 s is 0.1 percent. The divisor has to
        // match the sleep above.
        dPercent = (dAfter - dBefore) / 30 * 100;
        state.SetIterationTime(30);
    }
    for (int fd : vFd)
        CloseAtOnce(fd);
    state.counters["cpu_percent"] = dPercent;
}

// Batches of 100 connections, each waited for until the socket thread has
// made a peer of every one, then reset and waited for until all are gone.
void AcceptsThroughTheSocketThread(benchmark::State& state)
{
    RunningNetwork network;
    constexpr int BATCH = 100;
    double dAccepting = 0;
    for (auto _ : state) {
        // The clock starts before the connects, so the time covers the clients' handshakes as well
        // as the accepts; the raw loop is timed the same way.
        const auto start = std::chrono::steady_clock::now();
        std::vector<int> vFd;
        for (int i = 0; i < BATCH; i++)
            vFd.push_back(ConnectLoopback(network.nPort));
        if (!WaitUntil([] { return NodeCount() == BATCH; })) {
            state.SkipWithError("peers not accepted");
            break;
        }
        const auto end = std::chrono::steady_clock::now();
        dAccepting += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (int fd : vFd)
            CloseAtOnce(fd);
        WaitUntil([] { return NodeCount() == 0; });
    }
    state.counters["accepts_per_s"] = dAccepting > 0 ? state.iterations() * BATCH / dAccepting : 0;
}

// The same batches against a thread that only polls its listening socket and
// accepts (and counts) what arrives.
void AcceptsThroughARawLoop(benchmark::State& state)
{
    // Non-blocking, so that the accept loop below ends when the queue is empty.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(listener, reinterpret_cast<struct sockaddr*>(&addr), len);
    listen(listener, SOMAXCONN);
    // The bind asked for port 0, so the kernel chose one; it is read back here for the clients.
    getsockname(listener, reinterpret_cast<struct sockaddr*>(&addr), &len);
    const int nPort = ntohs(addr.sin_port);

    std::atomic<bool> fStop{false};
    std::atomic<int> nAccepted{0};
    // Touched by the acceptor thread alone until it is joined, and by this thread only after that.
    std::vector<int> vAccepted;
    std::thread acceptor([&] {
        while (!fStop) {
            struct pollfd pfd = {listener, POLLIN, 0};
            // The 50 ms limit bounds how long a set fStop can go unnoticed.
            if (poll(&pfd, 1, 50) <= 0)
                continue;
            int fd;
            while ((fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                vAccepted.push_back(fd);
                nAccepted++;
            }
        }
    });

    constexpr int BATCH = 100;
    double dAccepting = 0;
    for (auto _ : state) {
        // The counter is never reset, so each batch waits for a relative target: the second one
        // runs from 100 to 200.
        const int nBefore = nAccepted;
        const auto start = std::chrono::steady_clock::now();
        std::vector<int> vFd;
        for (int i = 0; i < BATCH; i++)
            vFd.push_back(ConnectLoopback(nPort));
        WaitUntil([&] { return nAccepted == nBefore + BATCH; });
        const auto end = std::chrono::steady_clock::now();
        dAccepting += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        for (int fd : vFd)
            CloseAtOnce(fd);
    }
    // The acceptor must have ended before its vector is read and the listener it polls is closed.
    fStop = true;
    acceptor.join();
    for (int fd : vAccepted)
        close(fd);
    close(listener);
    state.counters["accepts_per_s"] = dAccepting > 0 ? state.iterations() * BATCH / dAccepting : 0;
}

} // namespace

// Both cases move 500,000 messages (100 x 5,000 and 1 x 500,000), so their times compare many
// peers with one directly.
BENCHMARK(MessagesThroughTheThreads)
    ->Args({100, 5000})
    ->Args({1, 500000})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(SocketThreadIdle)->Arg(125)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(AcceptsThroughTheSocketThread)->Iterations(50)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AcceptsThroughARawLoop)->Iterations(50)->UseManualTime()->Unit(benchmark::kMicrosecond);
