// One peer connection: socket, framing both ways, inventory, requests, the
// "version" message, statistics and bans; the peer list's look-ups, the byte
// counters and the node signals.
#include "net/node.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "net/localaddress.h"
#include "net/proxy.h"
#include "util/args.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/random.h"
#include "util/timedata.h"
#include "util/version.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <netinet/in.h>

std::vector<CNode*> vNodes;
CCriticalSection cs_vNodes;
std::atomic<int> nConnectedNodes{0};
std::atomic<CNode*> pnodeSync{nullptr};
std::map<CInv, int64_t> mapAlreadyAskedFor;
std::atomic<uint64_t> nLocalHostNonce{0};
std::map<CNetAddress, int64_t> mapBanned;
CCriticalSection cs_mapBanned;
std::deque<std::string> vOneShots;
CCriticalSection cs_vOneShots;
uint32_t nAddrLifespan = 7;

namespace {

// The last request time AskFor handed out (microseconds); message thread only.
int64_t nLastAskForTime = 0;
// The size of mapAlreadyAskedFor at which AskFor next prunes it. Message
// thread only.
size_t nAskedForPruneAt = ASKED_FOR_PRUNE_MIN;
// How long a request delays the next one for the same item (microseconds).
constexpr int64_t ASK_FOR_RETRY_DELAY = 120 * 1000000;

// Payload bytes a message's buffer may run ahead of the bytes received.
constexpr unsigned int RECV_PAYLOAD_AHEAD = 256 * 1024;
// The largest payload whose storage is set aside in one piece when its header
// arrives: above the largest block and the largest inventory list, so every
// message the protocol sends in normal use lands in one buffer.
constexpr unsigned int RECV_PAYLOAD_RESERVE_MAX = 2 * 1024 * 1024;

std::atomic<uint32_t> nNextNodeId{0};

CCriticalSection cs_totalBytesSent;
uint64_t nTotalBytesSent = 0;  // guarded by cs_totalBytesSent
CCriticalSection cs_totalBytesRecv;
uint64_t nTotalBytesRecv = 0;  // guarded by cs_totalBytesRecv

// Drops the entries that no longer delay a request: one whose time lies two
// minutes or more before nNow gives the same schedule as no entry at all.
void PruneAlreadyAskedFor(int64_t nNow)
{
    for (std::map<CInv, int64_t>::iterator it = mapAlreadyAskedFor.begin(); it != mapAlreadyAskedFor.end();) {
        if (it->second + ASK_FOR_RETRY_DELAY <= nNow)
            it = mapAlreadyAskedFor.erase(it);
        else
            ++it;
    }
    nAskedForPruneAt = std::max(ASKED_FOR_PRUNE_MIN, 2 * mapAlreadyAskedFor.size());
}

} // namespace

bool IsBanned(const CNetAddress& ip)
{
    LOCK(cs_mapBanned);
    std::map<CNetAddress, int64_t>::const_iterator it = mapBanned.find(ip);
    return it != mapBanned.end() && GetTime() < it->second;
}

void ClearBanned()
{
    LOCK(cs_mapBanned);
    mapBanned.clear();
}

unsigned int SendBufferSize()
{
    // 1000 times the option overflows 32 bits from 4,294,968 on; held to a
    // sane range, a huge or negative value can neither wrap the queue size
    // nor make the known-inventory set unbounded.
    const int64_t nOption = GetArg("-maxsendbuffer", int64_t(1000));
    const int64_t nBytes = std::clamp<int64_t>(nOption, 1, 1000000) * 1000;
    return static_cast<unsigned int>(nBytes);
}

CNetMessage::CNetMessage(int nTypeIn, int nVersionIn)
    : fInData(false),
      ssHeader(nTypeIn, nVersionIn),
      nHeaderPos(0),
      ssPayload(nTypeIn, nVersionIn),
      nPayloadPos(0),
      nTime(0)
{
    ssHeader.resize(CMessageHeader::HEADER_SIZE);
}

void CNetMessage::SetVersion(int nVersionIn)
{
    ssHeader.SetVersion(nVersionIn);
    ssPayload.SetVersion(nVersionIn);
}

int CNetMessage::ReadHeader(const char* pch, unsigned int nBytes)
{
    const unsigned int nCopy = std::min<unsigned int>(CMessageHeader::HEADER_SIZE - nHeaderPos, nBytes);
    std::memcpy(&ssHeader[nHeaderPos], pch, nCopy);
    nHeaderPos += nCopy;
    if (nHeaderPos < CMessageHeader::HEADER_SIZE)
        return static_cast<int>(nCopy);

    try {
        ssHeader >> msgHeader;
    } catch (const std::exception&) {
        return -1;
    }
    if (msgHeader.nMessageSize > MAX_SIZE)
        return -1;

    fInData = true;
    // One allocation for the whole payload instead of a larger one, a copy
    // and a wipe at each step of its growth. This takes address space only:
    // ReadData still grows the payload (and touches its pages) at most
    // RECV_PAYLOAD_AHEAD beyond the bytes that arrived, so a peer announcing
    // a message it never sends costs memory no faster than before.
    ssPayload.reserve(std::min<unsigned int>(msgHeader.nMessageSize, RECV_PAYLOAD_RESERVE_MAX));
    return static_cast<int>(nCopy);
}

int CNetMessage::ReadData(const char* pch, unsigned int nBytes)
{
    const unsigned int nCopy = std::min(msgHeader.nMessageSize - nPayloadPos, nBytes);
    if (ssPayload.size() < uint64_t(nPayloadPos) + nCopy)
        ssPayload.resize(
            std::min<uint64_t>(msgHeader.nMessageSize, uint64_t(nPayloadPos) + nCopy + RECV_PAYLOAD_AHEAD));
    std::memcpy(&ssPayload[nPayloadPos], pch, nCopy);
    nPayloadPos += nCopy;
    return static_cast<int>(nCopy);
}

CNode::CNode(SOCKET hSocketIn, const CPeerAddress& addrIn, const std::string& addrNameIn, bool fInboundIn)
    : nServices(0),
      hSocket(hSocketIn),
      ssSend(SER_NETWORK, INIT_PROTO_VERSION),
      nSendSize(0),
      nSendOffset(0),
      nSendBytes(0),
      nRecvBytes(0),
      nRecvVersion(INIT_PROTO_VERSION),
      nLastSend(0),
      nLastRecv(0),
      nTimeConnected(GetTime()),
      addr(addrIn),
      addrName(addrNameIn.empty() ? addrIn.ToStringIPPort() : addrNameIn),
      nVersion(0),
      fOneShot(false),
      fClient(false),
      fInbound(fInboundIn),
      fNetworkNode(false),
      fSuccessfullyConnected(false),
      fDisconnect(false),
      nRefCount(0),
      nMisbehavior(0),
      pindexLastGetBlocksBegin(nullptr),
      nStartingHeight(-1),
      fStartSync(false),
      setAddrKnown(5000),
      fGetAddr(false),
      setInventoryKnown(SendBufferSize() / 1000),
      nPingNonceSent(0),
      nPingUsecStart(0),
      nPingUsecTime(0),
      fPingQueued(false),
      nId(nNextNodeId++),
      hSocketDescriptor(hSocketIn)
{
    // An inbound peer speaks first.
    if (hSocketIn != INVALID_SOCKET && !fInbound)
        PushVersion();
}

CNode::~CNode()
{
    hSocket = INVALID_SOCKET;
    CloseSocket(hSocketDescriptor);
}

bool CNode::ReceiveMsgBytes(const char* pch, unsigned int nBytes)
{
    AssertLockHeld(cs_vRecvMsg);
    while (nBytes > 0) {
        // Start a new message when the last one is complete.
        if (vRecvMsg.empty() || vRecvMsg.back().IsComplete())
            vRecvMsg.emplace_back(SER_NETWORK, nRecvVersion);

        CNetMessage& msg = vRecvMsg.back();
        const int nHandled = msg.fInData ? msg.ReadData(pch, nBytes) : msg.ReadHeader(pch, nBytes);
        if (nHandled < 0)
            return false;

        pch += nHandled;
        nBytes -= static_cast<unsigned int>(nHandled);
        if (msg.IsComplete())
            msg.nTime = GetTimeMicros();
    }
    return true;
}

uint64_t CNode::GetTotalRecvSize() const
{
    AssertLockHeld(cs_vRecvMsg);
    uint64_t nTotal = 0;
    for (const CNetMessage& msg : vRecvMsg)
        nTotal += msg.ssPayload.size() + CMessageHeader::HEADER_SIZE;
    return nTotal;
}

void CNode::SetRecvVersion(int nVersionIn)
{
    AssertLockHeld(cs_vRecvMsg);
    nRecvVersion = nVersionIn;
    for (CNetMessage& msg : vRecvMsg)
        msg.SetVersion(nVersionIn);
}

// cs_vSend is held from BeginMessage to EndMessage or AbortMessage, across
// the caller's serialization, which the analysis does not follow.
void CNode::BeginMessage(const char* pszCommand) NO_THREAD_SAFETY_ANALYSIS
{
    cs_vSend.lock("cs_vSend", __FILE__, __LINE__);  // released by EndMessage or AbortMessage
    assert(ssSend.size() == 0);
    ssSend << CMessageHeader(pszCommand, 0);
    LogPrint("net", "sending: %s ", pszCommand);
}

void CNode::AbortMessage() NO_THREAD_SAFETY_ANALYSIS
{
    ssSend.clear();
    cs_vSend.unlock();
    LogPrint("net", "(aborted)\n");
}

void CNode::EndMessage() NO_THREAD_SAFETY_ANALYSIS
{
    // Fault injection for tests of lossy links.
    if (mapArgs.count("-dropmessagestest") && GetRandInt(std::atoi(mapArgs["-dropmessagestest"].c_str())) == 0) {
        LogPrint("net", "dropmessages DROPPING SEND MESSAGE\n");
        AbortMessage();
        return;
    }

    // Nothing was begun.
    if (ssSend.size() == 0)
        return;

    // Payload size.
    const unsigned int nSize = static_cast<unsigned int>(ssSend.size() - CMessageHeader::HEADER_SIZE);
    for (size_t i = 0; i < sizeof(uint32_t); i++)
        ssSend[CMessageHeader::MESSAGE_SIZE_OFFSET + i] = static_cast<char>(nSize >> (8 * i));

    // Checksum: the first four bytes of the payload's double SHA-256.
    const uint256 hash = Hash(ssSend.begin() + CMessageHeader::HEADER_SIZE, ssSend.end());
    assert(ssSend.size () >= CMessageHeader::CHECKSUM_OFFSET + sizeof(uint32_t));
    std::memcpy(&ssSend[CMessageHeader::CHECKSUM_OFFSET], hash.begin(), sizeof(uint32_t));

    // Ends the "sending: %s " line.
    LogPrint("net", "(%d bytes)\n", nSize);

    // Queue the message without copying it.
    vSendMsg.emplace_back();
    ssSend.MoveTo(vSendMsg.back());
    nSendSize += static_cast<unsigned int>(vSendMsg.back().size());

    // Nothing was waiting: write at once rather than a poll pass later.
    if (vSendMsg.size() == 1)
        SocketSendData(this);

    cs_vSend.unlock();
}

void SocketSendData(CNode* pnode)
{
    AssertLockHeld(pnode->cs_vSend);
    // Closed (or never opened): the bytes stay queued.
    const SOCKET hSocket = pnode->hSocket;
    if (hSocket == INVALID_SOCKET)
        return;

    std::deque<CSerializeData>::iterator it = pnode->vSendMsg.begin();
    while (it != pnode->vSendMsg.end()) {
        const CSerializeData& data = *it;
        assert(data.size() > pnode->nSendOffset);
        const ssize_t nBytes = SendSocket(hSocket, data.data() + pnode->nSendOffset, data.size() - pnode->nSendOffset);
        if (nBytes > 0) {
            pnode->nLastSend = GetTime();
            pnode->nSendBytes += static_cast<uint64_t>(nBytes);
            pnode->nSendOffset += static_cast<unsigned int>(nBytes);
            RecordBytesSent(static_cast<uint64_t>(nBytes));
            if (pnode->nSendOffset != data.size())
                break;  // the socket took only part; the rest waits
            pnode->nSendOffset = 0;
            pnode->nSendSize -= static_cast<unsigned int>(data.size());
            ++it;
        } else {
            if (nBytes < 0) {
                const int nErr = GetLastSocketError();
                if (!IsSocketErrorTransient(nErr)) {
                    LogPrintf("socket send error %d\n", nErr);
                    pnode->CloseSocketDisconnect();
                }
            }
            break;
        }
    }

    if (it == pnode->vSendMsg.end()) {
        assert(pnode->nSendOffset == 0);
        assert(pnode->nSendSize == 0);
    }
    pnode->vSendMsg.erase(pnode->vSendMsg.begin(), it);
}

void CNode::PushVersion()
{
    int nBestHeightNow;
    {
        LOCK(cs_main);
        nBestHeightNow = nBestHeight;
    }
    const int64_t nTime = fInbound ? GetAdjustedTime() : GetTime();

    // The peer's address as we see it, unless that would tell it nothing
    // (unroutable) or name our proxy instead of the peer.
    struct in_addr any = {};
    CPeerAddress addrYou = (addr.IsRoutable() && !IsProxy(addr)) ? addr : CPeerAddress(CNetEndpoint(any, 0));
    CPeerAddress addrMe = GetLocalAddress(&addr);

    uint64_t nNonce;
    GetRandBytes(reinterpret_cast<unsigned char*>(&nNonce), sizeof(nNonce));
    nLocalHostNonce = nNonce;

    LogPrint("net", "send version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n", PROTOCOL_VERSION,
             nBestHeightNow, addrMe.ToString(), addrYou.ToString(), addr.ToString());
    PushMessage("version", int32_t(PROTOCOL_VERSION), nLocalServices, nTime, addrYou, addrMe, nNonce,
                FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>()), int32_t(nBestHeightNow));
}

void CNode::PushInventory(const CInv& inv)
{
    LOCK(cs_inventory);
    if (!setInventoryKnown.count(inv))
        vInventoryToSend.push_back(inv);
}

void CNode::AddInventoryKnown(const CInv& inv)
{
    LOCK(cs_inventory);
    setInventoryKnown.insert(inv);
}

void CNode::PushAddress(const CPeerAddress& addrIn)
{
    // The queue is filtered again when it is sent; here it only skips what
    // cannot help the peer.
    if (addrIn.IsValid() && !setAddrKnown.count(addrIn))
        vAddrToSend.push_back(addrIn);
}

void CNode::AskFor(const CInv& inv)
{
    // A peer cannot make this node remember more requests than it will ever
    // send within reason.
    if (mapAskFor.size() >= MAX_ASK_FOR_QUEUE) {
        LogPrint("net", "askfor %s dropped: %u requests already queued for peer %s\n", inv.ToString(),
                 mapAskFor.size(), addrName);
        return;
    }

    // Strictly increasing request times keep requests made in the same
    // second in their order within mapAskFor.
    int64_t nNow = (GetTime() - 1) * 1000000;
    nLastAskForTime++;
    nNow = std::max(nNow, nLastAskForTime);
    nLastAskForTime = nNow;

    // Without pruning, every item ever announced and never received would
    // stay in the map for good.
    if (mapAlreadyAskedFor.size() >= nAskedForPruneAt)
        PruneAlreadyAskedFor(nNow);

    // The item's latest scheduled request, from any peer.
    int64_t& nRequestTime = mapAlreadyAskedFor[inv];

    // The log shows the previous time.
    LogPrint("net", "askfor %s   %d (%s)\n", inv.ToString(), nRequestTime,
             DateTimeStrFormat("%H:%M:%S", nRequestTime / 1000000));

    // Two minutes after the previous request, or now.
    nRequestTime = std::max(nRequestTime + ASK_FOR_RETRY_DELAY, nNow);

    mapAskFor.insert(std::make_pair(nRequestTime, inv));
}

void CNode::PushGetBlocks(CBlockIndex* pindexBegin, const uint256& hashEnd)
{
    AssertLockHeld(cs_main);
    // Asking again for the same range would only bring the same answer.
    if (pindexBegin == pindexLastGetBlocksBegin && hashEnd == hashLastGetBlocksEnd)
        return;
    pindexLastGetBlocksBegin = pindexBegin;
    hashLastGetBlocksEnd = hashEnd;

    PushMessage("getblocks", CBlockLocator(pindexBegin), hashEnd);
}

bool CNode::Misbehaving(int howmuch)
{
    if (addr.IsLocal()) {
        LogPrintf("Warning: Local node %s misbehaving (delta: %d)!\n", addrName, howmuch);
        return false;
    }

    const int nOldScore = nMisbehavior.fetch_add(howmuch);
    const int nNewScore = nOldScore + howmuch;
    if (nNewScore >= GetArg("-banscore", int64_t(100))) {
        // Held to the int64 range: a huge "-bantime" bans for as long as the
        // range goes instead of overflowing into a ban that ended long ago.
        const int64_t nBanSeconds = GetArg("-bantime", int64_t(60 * 60 * 24));
        int64_t nBanTime = 0;
        if (__builtin_add_overflow(GetTime(), nBanSeconds, &nBanTime))
            nBanTime = nBanSeconds > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
        LogPrintf("Misbehaving: %s (%d -> %d) DISCONNECTING\n", addr.ToString(), nOldScore, nNewScore);
        {
            LOCK(cs_mapBanned);
            int64_t& nBanEnd = mapBanned[addr];
            if (nBanEnd < nBanTime)
                nBanEnd = nBanTime;
        }
        CloseSocketDisconnect();
        return true;
    }
    LogPrintf("Misbehaving: %s (%d -> %d)\n", addr.ToString(), nOldScore, nNewScore);
    return false;
}

void CNode::CloseSocketDisconnect()
{
    fDisconnect = true;

    // Shut down, not closed: the socket thread may be polling or reading the
    // descriptor right now, and a closed number is handed to the next open
    // at once.
    {
        LOCK(cs_hSocket);
        const SOCKET h = hSocket;
        if (h != INVALID_SOCKET) {
            LogPrint("net", "disconnecting node %s\n", addrName);
            ShutdownSocket(h);
            hSocket = INVALID_SOCKET;
        }
    }

    // A thread processing this peer holds the lock and stops touching the
    // queue once it sees fDisconnect.
    {
        TRY_LOCK(cs_vRecvMsg, lockRecv);
        if (lockRecv)
            vRecvMsg.clear();
    }

    CNode* pnodeThis = this;
    pnodeSync.compare_exchange_strong(pnodeThis, nullptr);
}

bool CNode::CloseSocketDescriptor()
{
    // Whoever holds cs_vSend may be writing to the descriptor.
    TRY_LOCK(cs_vSend, lockSend);
    if (!lockSend)
        return false;
    LOCK(cs_hSocket);
    if (hSocket != INVALID_SOCKET) {
        ShutdownSocket(hSocket);
        hSocket = INVALID_SOCKET;
    }
    CloseSocket(hSocketDescriptor);
    return true;
}

void CNode::CopyStats(CNodeStats& stats)
{
    stats.nServices = nServices;
    stats.nLastSend = nLastSend;
    stats.nLastRecv = nLastRecv;
    stats.nTimeConnected = nTimeConnected;
    stats.addrName = addrName;
    stats.nVersion = nVersion;
    stats.fInbound = fInbound;
    stats.nStartingHeight = nStartingHeight;
    stats.nMisbehavior = nMisbehavior;
    stats.nSendBytes = nSendBytes;
    stats.nRecvBytes = nRecvBytes;
    stats.fSyncNode = (this == pnodeSync.load());

    // Read once each: the message thread may change them meanwhile.
    const int64_t nPingTime = nPingUsecTime;
    const uint64_t nPingNonce = nPingNonceSent;
    const int64_t nPingStart = nPingUsecStart;
    stats.dPingTime = static_cast<double>(nPingTime) / 1e6;
    stats.dPingWait =
        (nPingNonce != 0 && nPingStart != 0) ? static_cast<double>(GetTimeMicros() - nPingStart) / 1e6 : 0;

    LOCK(cs_strSubVer);
    stats.strSubVer = strSubVer;
    stats.addrLocal = addrLocal.IsValid() ? addrLocal.ToString() : "";
}

CNode* FindNode(const CNetAddress& ip)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (static_cast<const CNetAddress&>(pnode->addr) == ip)
            return pnode;
    }
    return nullptr;
}

CNode* FindNode(const CNetEndpoint& addr)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (static_cast<const CNetEndpoint&>(pnode->addr) == addr)
            return pnode;
    }
    return nullptr;
}

CNode* FindNode(const std::string& addrName)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (pnode->addrName == addrName)
            return pnode;
    }
    return nullptr;
}

void AddOneShot(const std::string& strDest)
{
    LOCK(cs_vOneShots);
    vOneShots.push_back(strDest);
}

void RecordBytesSent(uint64_t nBytes)
{
    LOCK(cs_totalBytesSent);
    nTotalBytesSent += nBytes;
}

void RecordBytesRecv(uint64_t nBytes)
{
    LOCK(cs_totalBytesRecv);
    nTotalBytesRecv += nBytes;
}

uint64_t GetTotalBytesSent()
{
    LOCK(cs_totalBytesSent);
    return nTotalBytesSent;
}

uint64_t GetTotalBytesRecv()
{
    LOCK(cs_totalBytesRecv);
    return nTotalBytesRecv;
}

CNodeSignals& GetNodeSignals()
{
    static CNodeSignals signals;
    return signals;
}
