// One peer connection: its send queue with the message framing, its inventory
// queue, the data requests scheduled for it, its misbehaviour score with the
// ban list, and the list of connected peers.
#ifndef ZELVO_NET_NODE_H
#define ZELVO_NET_NODE_H

#include "net/boundedset.h"
#include "net/netaddress.h"
#include "net/protocol.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class CBlockIndex;
class CNode;

// Every connected peer, in the order they were added; guarded by cs_vNodes,
// which is taken after cs_main and Checkpoints::cs_hashSyncCheckpoint and
// before any peer's own locks.
extern std::vector<CNode*> vNodes;
extern CCriticalSection cs_vNodes;

// The latest request time (microseconds) scheduled for each item across all
// peers. No lock: only the message thread uses it.
extern std::map<CInv, int64_t> mapAlreadyAskedFor;

// Ban end time (seconds, GetTime) by address; the port does not count.
// Guarded by cs_mapBanned, a leaf lock. Entries stay after they expire.
extern std::map<CNetAddress, int64_t> mapBanned;
extern CCriticalSection cs_mapBanned;

// True while a ban of the address has not ended. Takes cs_mapBanned.
bool IsBanned(const CNetAddress& ip);
// Forgets every ban. Takes cs_mapBanned.
void ClearBanned();

// 1000 * "-maxsendbuffer" (default 1000) bytes: the send-queue size at which
// message processing stops answering a peer.
unsigned int SendBufferSize();

// The stream a peer's outgoing message is built in: a CDataStream whose bytes
// go to the send queue without being copied.
class CSendStream : public CDataStream
{
public:
    using CDataStream::CDataStream;

    // Hands every byte to out (which must be empty) and leaves this stream
    // empty. The stream must never have been read from.
    void MoveTo(CSerializeData& out)
    {
        assert(nReadPos == 0 && out.size() == 0);
        out.swap(vch);
    }
};

// One peer connection. Fields follow the order of the full peer record;
// what a field is guarded by is said next to it. Threads other than the
// network's may queue messages (PushMessage) and inventory at any time.
class CNode
{
public:
    // The message under construction between BeginMessage and EndMessage
    // (network type; version INIT_PROTO_VERSION until the handshake raises it).
    CSendStream ssSend;
    unsigned int nSendSize;     // total bytes of the buffers in vSendMsg
    unsigned int nSendOffset;   // bytes of the first buffer already written to the socket
    uint64_t nSendBytes;        // bytes written to the socket
    // Complete messages (header and payload) in sending order; the buffers
    // are wiped when freed.
    std::deque<CSerializeData> vSendMsg;
    // Guards ssSend, vSendMsg, nSendSize and nSendOffset.
    CCriticalSection cs_vSend;

    CPeerAddress addr;
    std::string addrName;       // the name used in logs
    int nVersion;               // the peer's protocol version; 0 until its "version" is accepted
    bool fInbound;
    std::atomic<bool> fDisconnect;  // marked for disconnection; never goes back to false
    int nMisbehavior;           // accumulated misbehaviour score

    // Start and stop of the last "getblocks" sent (PushGetBlocks); cs_main.
    CBlockIndex* pindexLastGetBlocksBegin;
    uint256 hashLastGetBlocksEnd;
    int nStartingHeight;        // the height the peer announced; -1 when none
    // The last synchronized checkpoint sent to or received from the peer;
    // written under cs_main.
    uint256 hashCheckpointKnown;

    // Inventory the peer is known to have (at most SendBufferSize() / 1000
    // items, the oldest leaving first) and inventory queued for its next "inv".
    CBoundedSet<CInv> setInventoryKnown;
    std::vector<CInv> vInventoryToSend;
    // Guards setInventoryKnown and vInventoryToSend; taken after cs_vNodes.
    CCriticalSection cs_inventory;
    // Getdata requests scheduled for this peer by the earliest time
    // (microseconds) they may be sent. Message thread only.
    std::multimap<int64_t, CInv> mapAskFor;

    // A peer at addrIn; addrNameIn names it in logs (by default the address
    // with its port).
    explicit CNode(const CPeerAddress& addrIn, const std::string& addrNameIn = "", bool fInboundIn = false);
    ~CNode() = default;
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // Message framing. BeginMessage takes cs_vSend (waiting if need be;
    // re-entrant for its owner) and keeps it: the caller serializes the payload
    // into ssSend and then calls exactly one of EndMessage or AbortMessage,
    // which release it. A message begun while another is under construction
    // on this peer is a programming error (assertion "ssSend.size() == 0").
    //
    // Writes the header for the command with size 0 into ssSend and logs
    // "sending: %s " under "net".
    void BeginMessage(const char* pszCommand);
    // Empties ssSend, releases cs_vSend and logs "(aborted)\n" under "net".
    void AbortMessage();
    // Patches the payload size and checksum into the header, logs
    // "(%d bytes)\n" under "net", moves the message to the end of vSendMsg
    // and releases cs_vSend. While "-dropmessagestest" is given, a message is
    // dropped instead (AbortMessage after "dropmessages DROPPING SEND
    // MESSAGE\n") when GetRand of its value is 0: every message for 0, 1 or
    // an unreadable value, about one in n for n.
    void EndMessage();

    // One message: the command, then each value serialized in order into the
    // payload. An exception while serializing drops the message (AbortMessage)
    // and passes on; the queue is unchanged. Takes cs_vSend.
    template <typename... Args>
    void PushMessage(const char* pszCommand, const Args&... args)
    {
        BeginMessage(pszCommand);
        try {
            static_cast<void>((ssSend << ... << args));
            EndMessage();
        } catch (...) {
            AbortMessage();
            throw;
        }
    }

    // Queues the item for the peer's next "inv" unless the peer is known to
    // have it. Takes cs_inventory.
    void PushInventory(const CInv& inv);
    // Records that the peer has the item. Takes cs_inventory.
    void AddInventoryKnown(const CInv& inv);

    // Schedules a getdata request for the item at this peer: at once for an
    // item never asked for, else two minutes after its previous request (from
    // any peer). Request times handed out are strictly increasing, so requests
    // keep their order. Logs "askfor %s   %d (%s)\n" under "net" with the
    // previous time. Message thread only (no lock of its own).
    void AskFor(const CInv& inv);

    // Sends "getblocks" with a locator from pindexBegin (null: the genesis
    // hash alone) and the stop hash, unless both equal the previous request's.
    // Requires cs_main.
    void PushGetBlocks(CBlockIndex* pindexBegin, const uint256& hashEnd);

    // Adds to the misbehaviour score; true when the peer got banned. A peer
    // from a local address (0.0.0.0/8, 127.0.0.0/8, ::1) is only warned about,
    // its score unchanged. At "-banscore" (default 100) its address is banned
    // for "-bantime" seconds (default 86,400; an existing later end is kept)
    // and the peer is disconnected. Takes cs_mapBanned.
    bool Misbehaving(int howmuch);

    // Marks the peer for disconnection (fDisconnect).
    void CloseSocketDisconnect();
};

#endif // ZELVO_NET_NODE_H
