// The network's running part: listening, start and stop, the socket thread
// and the message thread.
#include "net/netthreads.h"

#include "chain/blockimport.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "net/addrman.h"
#include "net/connections.h"
#include "net/localaddress.h"
#include "net/lookup.h"
#include "net/node.h"
#include "net/portmap.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/random.h"
#include "util/threads.h"
#include "util/ui_interface.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <unordered_map>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

std::vector<SOCKET> vhListenSocket;
CSemaphore* semOutbound = nullptr;

namespace {

// Peers taken out of vNodes and waiting to be deleted. Socket thread only.
std::list<CNode*> vNodesDisconnected;

// How long one poll waits (milliseconds), and how long when a peer was left
// out because another thread held its send lock: that holder is building a
// message or running the peer's send pass, which takes far less, and the
// peer's unread bytes should not wait the whole poll for it.
constexpr int POLL_WAIT_MILLIS = 50;
constexpr int POLL_RETRY_MILLIS = 1;
// After an accept failed for want of descriptors or memory, the listening
// sockets stay readable; they are left out of the poll for this long, and
// the failure is logged at most once per the second interval (milliseconds).
constexpr int64_t ACCEPT_PAUSE_MILLIS = 1000;
constexpr int64_t ACCEPT_ERROR_LOG_MILLIS = 60 * 1000;
// How often the "dumpaddr" thread writes the peer address file (milliseconds).
constexpr int64_t DUMP_ADDRESSES_INTERVAL_MILLIS = 900 * 1000;

// Errors of accept that say the process or the system ran out of something,
// not that the waiting connection was bad.
bool IsAcceptResourceError(int nErr)
{
    return nErr == EMFILE || nErr == ENFILE || nErr == ENOBUFS || nErr == ENOMEM;
}

// Adds every address of the host's name as an own address.
void DiscoverHostAddresses()
{
    char pszHostName[1000] = "";
    if (gethostname(pszHostName, sizeof(pszHostName)) != 0)
        return;
    pszHostName[sizeof(pszHostName) - 1] = '\0';
    std::vector<CNetAddress> vAddr;
    if (LookupHost(pszHostName, vAddr)) {
        for (const CNetAddress& addr : vAddr)
            AddLocal(addr, LOCAL_IF);
    }
}

// The references a thread took on its copy of vNodes, dropped under
// cs_vNodes when the pass ends, also when an interruption ends it.
class CNodesCopy
{
public:
    CNodesCopy()
    {
        LOCK(cs_vNodes);
        vNodesCopy = vNodes;
        for (CNode* pnode : vNodesCopy)
            pnode->AddRef();
    }
    ~CNodesCopy()
    {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodesCopy)
            pnode->Release();
    }
    CNodesCopy(const CNodesCopy&) = delete;
    CNodesCopy& operator=(const CNodesCopy&) = delete;

    std::vector<CNode*> vNodesCopy;
};

// The removal step: marked peers, and unreferenced peers with nothing queued
// either way, leave vNodes and wait in vNodesDisconnected.
void RemoveDisconnectedNodes()
{
    LOCK(cs_vNodes);
    const std::vector<CNode*> vNodesCopy = vNodes;
    for (CNode* pnode : vNodesCopy) {
        bool fRemove = pnode->fDisconnect;
        if (!fRemove && pnode->GetRefCount() <= 0 && pnode->nSendSize == 0) {
            // The queues are read under their locks; a busy peer is kept
            // for a later pass.
            TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
            TRY_LOCK(pnode->cs_vSend, lockSend);
            fRemove = lockRecv && lockSend && pnode->vRecvMsg.empty() && pnode->ssSend.empty();
        }
        if (!fRemove)
            continue;

        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        nConnectedNodes = static_cast<int>(vNodes.size());
        pnode->grantOutbound.Release();
        pnode->CloseSocketDisconnect();
        // When a writer still holds cs_vSend, the destructor closes it.
        pnode->CloseSocketDescriptor();
        // The reference vNodes held for the connection threads' and the
        // accepted peers.
        if (pnode->fNetworkNode || pnode->fInbound)
            pnode->Release();
        vNodesDisconnected.push_back(pnode);
    }
}

// The deletion step: a removed peer goes once nothing references it and its
// three locks are free.
void DeleteDisconnectedNodes()
{
    for (std::list<CNode*>::iterator it = vNodesDisconnected.begin(); it != vNodesDisconnected.end();) {
        CNode* pnode = *it;
        bool fDelete = false;
        if (pnode->GetRefCount() <= 0) {
            TRY_LOCK(pnode->cs_vSend, lockSend);
            if (lockSend) {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                if (lockRecv) {
                    TRY_LOCK(pnode->cs_inventory, lockInv);
                    fDelete = lockInv.owns_lock();
                }
            }
        }
        if (fDelete) {
            it = vNodesDisconnected.erase(it);
            delete pnode;
        } else {
            ++it;
        }
    }
}

// The accept of one readable listening socket.
void AcceptConnection(SOCKET hListenSocket, int64_t& nAcceptPausedUntil, int64_t& nLastAcceptErrorLog)
{
    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    SOCKET hSocket = AcceptSocket(hListenSocket, reinterpret_cast<struct sockaddr*>(&sockaddr), &len);
    const int nErr = GetLastSocketError();
    CNetEndpoint addr;
    if (hSocket != INVALID_SOCKET && !addr.SetSockAddr(reinterpret_cast<const struct sockaddr*>(&sockaddr)))
        LogPrintf("Warning: Unknown socket family\n");

    int nInbound = 0;
    {
        LOCK(cs_vNodes);
        for (const CNode* pnode : vNodes) {
            if (pnode->fInbound)
                nInbound++;
        }
    }

    if (hSocket == INVALID_SOCKET) {
        if (nErr == EWOULDBLOCK || nErr == EAGAIN)
            return;
        if (IsAcceptResourceError(nErr)) {
            // The connection stays queued and the socket readable: without a
            // pause the thread would spin on it.
            const int64_t nNow = GetTimeMillis();
            nAcceptPausedUntil = nNow + ACCEPT_PAUSE_MILLIS;
            if (nLastAcceptErrorLog != 0 && nNow - nLastAcceptErrorLog < ACCEPT_ERROR_LOG_MILLIS)
                return;
            nLastAcceptErrorLog = nNow;
        }
        LogPrintf("socket error accept failed: %d\n", nErr);
    } else if (nInbound >= GetMaxConnections() - MAX_OUTBOUND_CONNECTIONS) {
        CloseSocket(hSocket);
    } else if (IsBanned(addr)) {
        LogPrintf("connection from %s dropped (banned)\n", addr.ToString());
        CloseSocket(hSocket);
    } else {
        LogPrint("net", "accepted connection %s\n", addr.ToString());
        SetSocketNoDelay(hSocket);
        CNode* pnode = new CNode(hSocket, CPeerAddress(addr), "", true);
        pnode->AddRef();
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
        nConnectedNodes = static_cast<int>(vNodes.size());
    }
}

// The descriptor that ends the socket thread's poll early (an eventfd), made
// on first use and kept for the process's life; -1 when none could be made,
// and then the poll only waits its time out as it would without.
int SocketHandlerWakeFd()
{
    static const int nFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return nFd;
}

// Takes the pending wake-ups. Socket thread.
void TakeSocketHandlerWakes()
{
    uint64_t nCount = 0;
    [[maybe_unused]] const ssize_t nRead = read(SocketHandlerWakeFd(), &nCount, sizeof(nCount));
}

// Wakes the message thread before its sleep ends: a message is complete, or
// a full send queue has room again.
boost::mutex mutexMsgHandler;
boost::condition_variable cvMsgHandler;
bool fMsgHandlerWake = false;  // guarded by mutexMsgHandler

void WakeMessageHandler()
{
    {
        boost::lock_guard<boost::mutex> lock(mutexMsgHandler);
        fMsgHandlerWake = true;
    }
    cvMsgHandler.notify_one();
}

// The message thread's longest sleep, and its sleep when a peer waits for a
// lock that another thread holds only for a moment (milliseconds).
constexpr int64_t MESSAGE_SLEEP_MILLIS = 100;
constexpr int64_t MESSAGE_RETRY_MILLIS = 1;

// Whether the peer has requests whose time has come that no send pass has
// sent yet. Message thread only (mapAskFor is its own).
bool HasDueRequests(const CNode* pnode)
{
    return !pnode->mapAskFor.empty() && pnode->mapAskFor.begin()->first <= GetTime() * 1000000;
}

// Sleeps up to nMillis unless a wake-up came since the last sleep.
// Interruption point.
void MessageHandlerSleep(int64_t nMillis)
{
    boost::unique_lock<boost::mutex> lock(mutexMsgHandler);
    cvMsgHandler.wait_for(lock, boost::chrono::milliseconds(nMillis), [] { return fMsgHandlerWake; });
    fMsgHandlerWake = false;
}

// Whether the peer's received, unprocessed messages weigh more than the flood
// limit. The caller holds the peer's cs_vRecvMsg.
enum class RecvState { OPEN, FULL, FLOODED };
RecvState ReceiveState(const CNode* pnode, uint64_t nFloodSize)
{
    if (pnode->GetTotalRecvSize() <= nFloodSize)
        return RecvState::OPEN;
    // Only one message that by itself passes the limit is a flood; many
    // smaller ones wait until message processing has worked them down.
    for (const CNetMessage& msg : pnode->vRecvMsg)
        if (msg.ssPayload.size() + CMessageHeader::HEADER_SIZE > nFloodSize)
            return RecvState::FLOODED;
    return RecvState::FULL;
}

// Receives what the peer's socket holds, at most 64 KiB, unless the peer is
// over the flood limit: one message over it disconnects the peer, a full
// queue of smaller ones is left unread. True when a read left a complete
// message at the front of the queue: the caller then wakes the message thread,
// once it has let go of the queue's lock. The caller holds the peer's
// cs_vRecvMsg.
bool ReceiveFromNode(CNode* pnode, SOCKET hSocket, uint64_t nFloodSize, std::vector<char>& vBuffer)
{
    const RecvState state = ReceiveState(pnode, nFloodSize);
    if (state == RecvState::FLOODED) {
        if (!pnode->fDisconnect)
            LogPrintf("socket recv flood control disconnect (%u bytes)\n", pnode->GetTotalRecvSize());
        pnode->CloseSocketDisconnect();
        return false;
    }
    if (state == RecvState::FULL)
        return false;

    const ssize_t nBytes = RecvSocket(hSocket, vBuffer.data(), vBuffer.size());
    if (nBytes > 0) {
        if (!pnode->ReceiveMsgBytes(vBuffer.data(), static_cast<unsigned int>(nBytes)))
            pnode->CloseSocketDisconnect();
        pnode->nLastRecv = GetTime();
        pnode->nRecvBytes += static_cast<uint64_t>(nBytes);
        RecordBytesRecv(static_cast<uint64_t>(nBytes));
        return !pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete();
    } else if (nBytes == 0) {
        if (!pnode->fDisconnect)
            LogPrint("net", "socket closed\n");
        pnode->CloseSocketDisconnect();
    } else {
        const int nErr = GetLastSocketError();
        if (!IsSocketErrorTransient(nErr)) {
            if (!pnode->fDisconnect)
                LogPrintf("socket recv error %d\n", nErr);
            pnode->CloseSocketDisconnect();
        }
    }
    return false;
}

// At process exit: closes the descriptors of the peers still listed and the
// listening sockets. The peers themselves are not freed.
class CNetCleanup
{
public:
    CNetCleanup() = default;
    ~CNetCleanup()
    {
        for (CNode* pnode : vNodes)
            pnode->CloseSocketDescriptor();
#if defined(__SANITIZE_ADDRESS__)
        // The leak checker runs after the lists are gone. A peer still
        // connected, or removed and waiting only for the next deletion
        // pass, is left allocated on purpose; a removed one that something
        // still references is a lost reference and stays reported.
        for (CNode* pnode : vNodes)
            __lsan_ignore_object(pnode);
        for (CNode* pnode : vNodesDisconnected) {
            if (pnode->GetRefCount() <= 0)
                __lsan_ignore_object(pnode);
        }
#endif
        for (SOCKET& hListenSocket : vhListenSocket) {
            if (hListenSocket != INVALID_SOCKET && !CloseSocket(hListenSocket))
                LogPrintf("closesocket(hListenSocket) failed with error %d\n", GetLastSocketError());
        }
    }
};

// Made at the first bind or start, that is after vNodes and the other
// globals it reads, so it is destroyed before them.
void EnsureNetCleanup()
{
    static CNetCleanup instance_of_cnetcleanup;
}

// Set by StartNode. Before it the address manager may not hold what
// "peers.dat" holds (start-up reads the file only after its earlier steps
// passed), so a stop then must not write it over the file.
std::atomic<bool> fNodeStarted{false};

} // namespace

int GetMaxConnections()
{
    // A negative count would make a semaphore with negative units.
    return static_cast<int>(std::clamp<int64_t>(GetArg("-maxconnections", int64_t(125)), 0, 1000000000));
}

void WakeSocketHandler()
{
    const int nFd = SocketHandlerWakeFd();
    if (nFd < 0)
        return;
    const uint64_t nOne = 1;
    // A counter that cannot take more already holds a wake-up.
    [[maybe_unused]] const ssize_t nWritten = write(nFd, &nOne, sizeof(nOne));
}

uint64_t ReceiveFloodSize()
{
    // 1000 times the option wraps 32 bits from 4,294,968 on; held like the
    // send limit, neither a huge nor a negative value can switch it off.
    const int64_t nOption = GetArg("-maxreceivebuffer", int64_t(5000));
    return static_cast<uint64_t>(std::clamp<int64_t>(nOption, 1, 1000000)) * 1000;
}

bool BindListenPort(const CNetEndpoint& addrBind, std::string& strError)
{
    EnsureNetCleanup();
    strError = "";

    struct sockaddr_storage sockaddr;
    socklen_t len = sizeof(sockaddr);
    if (!addrBind.GetSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr), &len)) {
        strError = strprintf("Error: bind address family for %s not supported", addrBind.ToString());
        LogPrintf("%s\n", strError);
        return false;
    }

    SOCKET hListenSocket = CreateSocket(reinterpret_cast<struct sockaddr*>(&sockaddr)->sa_family);
    if (hListenSocket == INVALID_SOCKET) {
        strError = strprintf("Error: Couldn't open socket for incoming connections (socket returned error %d)",
                             GetLastSocketError());
        LogPrintf("%s\n", strError);
        return false;
    }

    // Old connections of a node that just stopped keep the port in
    // TIME_WAIT; without this a restart could not bind for minutes.
    SetSocketReuseAddress(hListenSocket);

    if (!SetSocketNonBlocking(hListenSocket, true)) {
        strError = strprintf("Error: Couldn't set properties on socket for incoming connections (error %d)",
                             GetLastSocketError());
        LogPrintf("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }

    // An IPv6 socket takes only IPv6, so 0.0.0.0 may take the same port.
    if (addrBind.IsIPv6())
        SetSocketIPv6Only(hListenSocket);

    if (bind(hListenSocket, reinterpret_cast<struct sockaddr*>(&sockaddr), len) == SOCKET_ERROR) {
        const int nErr = GetLastSocketError();
        if (nErr == EADDRINUSE)
            strError = strprintf(_("Unable to bind to %s on this computer. Zelvo is probably already running."),
                                 addrBind.ToString());
        else
            strError = strprintf(_("Unable to bind to %s on this computer (bind returned error %d, %s)"),
                                 addrBind.ToString(), nErr, std::strerror(nErr));
        LogPrintf("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }
    LogPrintf("Bound to %s\n", addrBind.ToString());

    if (listen(hListenSocket, SOMAXCONN) == SOCKET_ERROR) {
        strError = strprintf("Error: Listening for incoming connections failed (listen returned error %d)",
                             GetLastSocketError());
        LogPrintf("%s\n", strError);
        CloseSocket(hListenSocket);
        return false;
    }

    vhListenSocket.push_back(hListenSocket);

    if (addrBind.IsRoutable() && fDiscover)
        AddLocal(addrBind, LOCAL_BIND);

    return true;
}

void StartNode(boost::thread_group& threadGroup)
{
    EnsureNetCleanup();
    fNodeStarted = true;
    if (semOutbound == nullptr)
        semOutbound = new CSemaphore(std::min(GetMaxConnections(), MAX_OUTBOUND_CONNECTIONS));

    if (fDiscover)
        DiscoverHostAddresses();

    if (GetBoolArg("-dnsseed", true))
        threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "dnsseed", &ThreadDNSAddressSeed));
    else
        LogPrintf("DNS seeding disabled\n");

    MapPort(GetBoolArg("-upnp", true));

    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "net", &ThreadSocketHandler));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "addcon", &ThreadOpenAddedConnections));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "opencon", &ThreadOpenConnections));
    threadGroup.create_thread(boost::bind(&TraceThread<void (*)()>, "msghand", &ThreadMessageHandler));
    threadGroup.create_thread(
        boost::bind(&LoopForever<void (*)()>, "dumpaddr", &DumpAddresses, DUMP_ADDRESSES_INTERVAL_MILLIS));
}

bool StopNode()
{
    LogPrintf("StopNode()\n");
    MapPort(false);
    mempool.AddTransactionsUpdated(1);
    if (semOutbound) {
        for (int i = 0; i < MAX_OUTBOUND_CONNECTIONS; i++)
            semOutbound->Post();
    }
    if (fNodeStarted)
        DumpAddresses();
    return true;
}

bool InactivityCheck(CNode* pnode, int64_t nNow, int64_t nNowMicros)
{
    if (nNow - pnode->nTimeConnected <= 60)
        return false;

    const int64_t nLastRecv = pnode->nLastRecv;
    const int64_t nLastSend = pnode->nLastSend;
    if (nLastRecv == 0 || nLastSend == 0) {
        LogPrint("net", "socket no message in first 60 seconds, %d %d\n", int(nLastRecv != 0), int(nLastSend != 0));
    } else if (nNow - nLastSend > 20 * 60) {
        LogPrintf("socket sending timeout: %ds\n", nNow - nLastSend);
    } else if (nNow - nLastRecv > (pnode->nVersion > 60000 ? 20 * 60 : 90 * 60)) {
        LogPrintf("socket receive timeout: %ds\n", nNow - nLastRecv);
    } else if (pnode->nPingNonceSent != 0 && pnode->nPingUsecStart + int64_t(20 * 60) * 1000000 < nNowMicros) {
        LogPrintf("ping timeout: %fs\n", 0.000001 * static_cast<double>(nNowMicros - pnode->nPingUsecStart));
    } else {
        return false;
    }
    pnode->fDisconnect = true;
    return true;
}

CNode* SelectSyncNode(const std::vector<CNode*>& vNodesCopy, int nBestHeightNow)
{
    CNode* pnodeNewSync = nullptr;
    for (CNode* pnode : vNodesCopy) {
        const int nVersion = pnode->nVersion;
        if (pnode->fClient || pnode->fOneShot || pnode->fDisconnect || !pnode->fSuccessfullyConnected)
            continue;
        if (pnode->nStartingHeight <= nBestHeightNow - 144)
            continue;
        // These versions are known to serve the chain badly.
        if (nVersion >= 60002 && nVersion <= 60005)
            continue;
        if (pnodeNewSync == nullptr || pnode->nLastRecv > pnodeNewSync->nLastRecv)
            pnodeNewSync = pnode;
    }
    return pnodeNewSync;
}

void ThreadSocketHandler()
{
    size_t nPrevNodeCount = 0;
    int64_t nAcceptPausedUntil = 0;
    int64_t nLastAcceptErrorLog = 0;
    std::vector<char> vBuffer(0x10000);
    std::vector<struct pollfd> vPoll;
    std::vector<CNode*> vPollNodes;  // parallel to vPoll; null for a listening socket
    std::unordered_map<CNode*, short> mapReady;

    while (true) {
        RemoveDisconnectedNodes();
        DeleteDisconnectedNodes();

        size_t nNodeCount;
        {
            LOCK(cs_vNodes);
            nNodeCount = vNodes.size();
        }
        if (nNodeCount != nPrevNodeCount) {
            nPrevNodeCount = nNodeCount;
            uiInterface.NotifyNumConnectionsChanged(static_cast<int>(nNodeCount));
        }

        // The poll list: listening sockets for accepts; each peer whose send
        // lock is free (one whose lock is taken is tried again after the
        // short wait), for writing while it has output queued (so a peer
        // that does not read is not read either) and for reading otherwise,
        // unless its received messages fill the flood limit (then it is left
        // out until message processing has worked them down). Errors and
        // hang-ups are always reported.
        const uint64_t nFloodSize = ReceiveFloodSize();
        vPoll.clear();
        vPollNodes.clear();
        // First the wake-up descriptor (poll passes over it when it is -1).
        vPoll.push_back({SocketHandlerWakeFd(), POLLIN, 0});
        vPollNodes.push_back(nullptr);
        if (GetTimeMillis() >= nAcceptPausedUntil) {
            for (SOCKET hListenSocket : vhListenSocket) {
                vPoll.push_back({hListenSocket, POLLIN, 0});
                vPollNodes.push_back(nullptr);
            }
        }
        int nPollWait = POLL_WAIT_MILLIS;
        {
            LOCK(cs_vNodes);
            for (CNode* pnode : vNodes) {
                const SOCKET hSocket = pnode->hSocket;
                if (hSocket == INVALID_SOCKET)
                    continue;
                TRY_LOCK(pnode->cs_vSend, lockSend);
                if (!lockSend) {
                    nPollWait = POLL_RETRY_MILLIS;
                    continue;
                }
                if (!pnode->vSendMsg.empty()) {
                    vPoll.push_back({hSocket, POLLOUT, 0});
                    vPollNodes.push_back(pnode);
                    continue;
                }
                // A queue the message thread is working on is polled as
                // before; the read then waits for the lock anyway.
                {
                    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                    if (lockRecv && ReceiveState(pnode, nFloodSize) == RecvState::FULL)
                        continue;
                }
                vPoll.push_back({hSocket, POLLIN, 0});
                vPollNodes.push_back(pnode);
            }
        }

        const int nReady = poll(vPoll.data(), vPoll.size(), nPollWait);
        const int nPollErr = errno;
        boost::this_thread::interruption_point();

        // Peers polled here stay alive until this thread deletes them, so
        // the pointers hold through the pass.
        mapReady.clear();
        if (nReady > 0 && vPoll[0].revents != 0)
            TakeSocketHandlerWakes();
        if (nReady < 0 && nPollErr != EINTR) {
            if (vPoll.size() > 1) {
                LogPrintf("socket select error %d\n", nPollErr);
                // Every polled peer gets a read attempt; nothing is written.
                for (size_t i = 1; i < vPoll.size(); i++)
                    vPoll[i].revents = POLLIN;
            }
            MilliSleep(POLL_WAIT_MILLIS);
        }
        for (size_t i = 1; i < vPoll.size(); i++) {
            const short nRevents = nReady < 0 && nPollErr == EINTR ? 0 : vPoll[i].revents;
            if (nRevents == 0)
                continue;
            if (vPollNodes[i] == nullptr) {
                if (nReady >= 0)
                    AcceptConnection(vPoll[i].fd, nAcceptPausedUntil, nLastAcceptErrorLog);
            } else {
                mapReady[vPollNodes[i]] = nRevents;
            }
        }

        const unsigned int nSendBufferSize = SendBufferSize();
        CNodesCopy copy;
        for (CNode* pnode : copy.vNodesCopy) {
            boost::this_thread::interruption_point();
            const SOCKET hSocket = pnode->hSocket;
            if (hSocket == INVALID_SOCKET)
                continue;
            const std::unordered_map<CNode*, short>::const_iterator it = mapReady.find(pnode);
            const short nRevents = it == mapReady.end() ? 0 : it->second;

            if (nRevents & (POLLIN | POLLPRI | POLLERR | POLLHUP)) {
                bool fComplete = false;
                {
                    TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                    if (lockRecv)
                        fComplete = ReceiveFromNode(pnode, hSocket, nFloodSize, vBuffer);
                }
                // Woken while the lock was still held, the message thread
                // would find the queue taken, pass the peer by and sleep its
                // full time.
                if (fComplete)
                    WakeMessageHandler();
            }

            if (pnode->hSocket == INVALID_SOCKET)
                continue;

            if (nRevents & POLLOUT) {
                bool fRoom = false;
                {
                    TRY_LOCK(pnode->cs_vSend, lockSend);
                    if (lockSend) {
                        const bool fWasFull = pnode->nSendSize >= nSendBufferSize;
                        SocketSendData(pnode);
                        fRoom = fWasFull && pnode->nSendSize < nSendBufferSize;
                    }
                }
                if (fRoom)
                    WakeMessageHandler();
            }

            InactivityCheck(pnode, GetTime(), GetTimeMicros());
        }
    }
}

void ThreadMessageHandler()
{
    // The trickle peer is drawn in every pass, that is once per block while
    // a chain downloads; a call into OpenSSL's generator for each was the
    // largest part of the pass's own work.
    CRandomBuffer randTrickle;
    while (true) {
        CNodesCopy copy;
        bool fHaveSyncNode = false;
        for (CNode* pnode : copy.vNodesCopy) {
            if (pnode == pnodeSync)
                fHaveSyncNode = true;
        }

        if (!fHaveSyncNode && !fImporting) {
            int nBestHeightNow;
            {
                LOCK(cs_main);
                nBestHeightNow = nBestHeight;
            }
            CNode* pnodeNewSync = SelectSyncNode(copy.vNodesCopy, nBestHeightNow);
            if (pnodeNewSync) {
                pnodeNewSync->fStartSync = true;
                pnodeSync = pnodeNewSync;
                // A disconnect that came between the choice and now has
                // already cleared pnodeSync, or missed it: never keep a peer
                // that is on its way out.
                if (pnodeNewSync->fDisconnect)
                    pnodeSync.compare_exchange_strong(pnodeNewSync, nullptr);
            }
        }

        CNode* pnodeTrickle = nullptr;
        if (!copy.vNodesCopy.empty())
            pnodeTrickle = copy.vNodesCopy[randTrickle.GetRand(copy.vNodesCopy.size())];

        bool fSleep = true;
        bool fRetrySoon = false;
        for (CNode* pnode : copy.vNodesCopy) {
            if (pnode->fDisconnect)
                continue;

            {
                TRY_LOCK(pnode->cs_vRecvMsg, lockRecv);
                if (lockRecv) {
                    const boost::optional<bool> fProcessed = GetNodeSignals().ProcessMessages(pnode);
                    if (!fProcessed || !*fProcessed)
                        pnode->CloseSocketDisconnect();
                    if (pnode->nSendSize < SendBufferSize()) {
                        if (!pnode->vRecvGetData.empty() ||
                            (!pnode->vRecvMsg.empty() && pnode->vRecvMsg.front().IsComplete()))
                            fSleep = false;
                    }
                } else {
                    fRetrySoon = true;
                }
            }
            boost::this_thread::interruption_point();

            {
                TRY_LOCK(pnode->cs_vSend, lockSend);
                if (lockSend)
                    GetNodeSignals().SendMessages(pnode, pnode == pnodeTrickle);
                else
                    fRetrySoon = true;
            }
            if (HasDueRequests(pnode))
                fRetrySoon = true;
            boost::this_thread::interruption_point();
        }

        // Woken early when a message is complete or a full send queue has
        // room again. A peer passed by for a busy lock, or whose due requests
        // a send pass that found cs_main busy left unsent, is tried again
        // after the short sleep: the socket thread holds those locks only
        // for moments and wakes nobody when it lets go.
        if (fSleep)
            MessageHandlerSleep(fRetrySoon ? MESSAGE_RETRY_MILLIS : MESSAGE_SLEEP_MILLIS);
    }
}

