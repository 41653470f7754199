// One peer connection: message framing, inventory, requests and bans.
#include "net/node.h"

#include "chain/blockindex.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/random.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::vector<CNode*> vNodes;
CCriticalSection cs_vNodes;
std::map<CInv, int64_t> mapAlreadyAskedFor;
std::map<CNetAddress, int64_t> mapBanned;
CCriticalSection cs_mapBanned;

namespace {

// The last request time AskFor handed out (microseconds); message thread only.
int64_t nLastAskForTime = 0;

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
    return static_cast<unsigned int>(1000 * GetArg("-maxsendbuffer", int64_t(1000)));
}

CNode::CNode(const CPeerAddress& addrIn, const std::string& addrNameIn, bool fInboundIn)
    : ssSend(SER_NETWORK, INIT_PROTO_VERSION),
      nSendSize(0),
      nSendOffset(0),
      nSendBytes(0),
      addr(addrIn),
      addrName(addrNameIn.empty() ? addrIn.ToString() : addrNameIn),
      nVersion(0),
      fInbound(fInboundIn),
      fDisconnect(false),
      nMisbehavior(0),
      pindexLastGetBlocksBegin(nullptr),
      nStartingHeight(-1),
      setInventoryKnown(SendBufferSize() / 1000)
{
}

void CNode::BeginMessage(const char* pszCommand)
{
    cs_vSend.lock();  // released by EndMessage or AbortMessage
    assert(ssSend.size() == 0);
    ssSend << CMessageHeader(pszCommand, 0);
    LogPrint("net", "sending: %s ", pszCommand);
}

void CNode::AbortMessage()
{
    ssSend.clear();
    cs_vSend.unlock();
    LogPrint("net", "(aborted)\n");
}

void CNode::EndMessage()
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

    cs_vSend.unlock();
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

void CNode::AskFor(const CInv& inv)
{
    // The item's latest scheduled request, from any peer.
    int64_t& nRequestTime = mapAlreadyAskedFor[inv];

    // The log shows the previous time.
    LogPrint("net", "askfor %s   %d (%s)\n", inv.ToString(), nRequestTime,
             DateTimeStrFormat("%H:%M:%S", nRequestTime / 1000000));

    // Strictly increasing request times keep requests made in the same
    // second in their order within mapAskFor.
    int64_t nNow = (GetTime() - 1) * 1000000;
    nLastAskForTime++;
    nNow = std::max(nNow, nLastAskForTime);
    nLastAskForTime = nNow;

    // Two minutes after the previous request, or now.
    nRequestTime = std::max(nRequestTime + 120000000, nNow);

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

    const int nOldScore = nMisbehavior;
    nMisbehavior += howmuch;
    if (nMisbehavior >= GetArg("-banscore", int64_t(100))) {
        const int64_t nBanTime = GetTime() + GetArg("-bantime", int64_t(60 * 60 * 24));
        LogPrintf("Misbehaving: %s (%d -> %d) DISCONNECTING\n", addr.ToString(), nOldScore, nMisbehavior);
        {
            LOCK(cs_mapBanned);
            int64_t& nBanEnd = mapBanned[addr];
            if (nBanEnd < nBanTime)
                nBanEnd = nBanTime;
        }
        CloseSocketDisconnect();
        return true;
    }
    LogPrintf("Misbehaving: %s (%d -> %d)\n", addr.ToString(), nOldScore, nMisbehavior);
    return false;
}

void CNode::CloseSocketDisconnect()
{
    fDisconnect = true;
}
