// One peer connection: its socket, the send queue with the message framing,
// the receive queue cut into messages, what the peer announced, its inventory
// and address queues, the data requests scheduled for it and its misbehaviour
// score; beside it the list of connected peers, the ban list, the byte
// counters and the node signals through which the network threads call
// message processing.
//
// Threads and locks. Three kinds of thread work on a peer:
// - The socket thread owns the descriptor. It polls hSocket, reads into the
//   receive queue (ReceiveMsgBytes, with cs_vRecvMsg try-locked), finishes
//   queued writes (SocketSendData, with cs_vSend try-locked) and is the only
//   thread that closes a descriptor (CloseSocketDescriptor, once the peer has
//   left vNodes).
// - The message thread raises the node signals for each peer: ProcessMessages
//   with the peer's cs_vRecvMsg try-locked, SendMessages with its cs_vSend
//   try-locked. Fields marked "message thread" below are used only there and
//   have no lock.
// - Any thread may queue a message (PushMessage, which waits for cs_vSend),
//   queue inventory (PushInventory), mark a peer (CloseSocketDisconnect, which
//   shuts the socket down but never closes it), read the atomic fields and
//   take CopyStats while it holds cs_vNodes.
// A thread that works on a peer outside cs_vNodes holds a reference to it
// (AddRef under cs_vNodes, Release under cs_vNodes when done); a peer is
// deleted only once it left vNodes, no reference is left and cs_vSend,
// cs_vRecvMsg and cs_inventory could all be taken.
//
// Lock order: cs_main, then cs_vNodes, then a peer's cs_vSend or
// cs_inventory. cs_vRecvMsg is never waited for (every taker try-locks it),
// so its holder may go on to take cs_main and cs_vSend; cs_vSend's holder
// only try-locks cs_main. cs_hSocket, cs_strSubVer and the byte counters'
// locks are leaves.
#ifndef ZELVO_NET_NODE_H
#define ZELVO_NET_NODE_H

#include "net/boundedset.h"
#include "net/netaddress.h"
#include "net/protocol.h"
#include "net/socket.h"
#include "util/semaphore.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <boost/signals2/optional_last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

class CBlockIndex;
class CNode;

// Every connected peer, in the order they were added; guarded by cs_vNodes,
// which is taken after cs_main and Checkpoints::cs_hashSyncCheckpoint and
// before any peer's own locks.
extern std::vector<CNode*> vNodes;
extern CCriticalSection cs_vNodes;
// The size of vNodes, kept beside it for readers that must not wait for
// cs_vNodes (the desktop's peer count): whoever adds or removes peers sets it
// under cs_vNodes, right after changing vNodes.
extern std::atomic<int> nConnectedNodes;

// The block-sync peer, or null. Set by the message thread; cleared by that
// peer's CloseSocketDisconnect on any thread.
extern std::atomic<CNode*> pnodeSync;

// The latest request time (microseconds) scheduled for each item across all
// peers. No lock: only the message thread uses it. AskFor prunes the entries
// that no longer delay anything.
extern std::map<CInv, int64_t> mapAlreadyAskedFor;

// The nonce of the last "version" this node sent; a received "version"
// carrying it means the node has connected to itself.
extern std::atomic<uint64_t> nLocalHostNonce;

// Ban end time (seconds, GetTime) by address; the port does not count.
// Guarded by cs_mapBanned, a leaf lock. Entries stay after they expire.
extern std::map<CNetAddress, int64_t> mapBanned;
extern CCriticalSection cs_mapBanned;

// True while a ban of the address has not ended. Takes cs_mapBanned.
bool IsBanned(const CNetAddress& ip);
// Forgets every ban. Takes cs_mapBanned.
void ClearBanned();

// The send-queue size (bytes) at which message processing stops answering a
// peer: 1000 * "-maxsendbuffer" (default 1000), worked out in 64 bits and
// held to 1,000 .. 1,000,000,000.
unsigned int SendBufferSize();

// The most getdata requests one peer's mapAskFor holds; AskFor drops more.
static constexpr size_t MAX_ASK_FOR_QUEUE = 50000;
// AskFor drops the entries of mapAlreadyAskedFor that no longer delay any
// request (two minutes or more old) once the map holds this many, and again
// whenever it has doubled since the last such pass.
static constexpr size_t ASKED_FOR_PRUNE_MIN = 10000;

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

// One received message while it arrives and once it is complete: the 24
// header bytes, the parsed header, the payload, the time it was complete.
// Both streams carry the network type and the peer's receive version, and
// wipe their bytes when freed. Guarded by the owning peer's cs_vRecvMsg.
class CNetMessage
{
public:
    bool fInData;                   // the header is parsed; payload bytes follow
    CDataStream ssHeader;           // the raw header, 24 bytes
    CMessageHeader msgHeader;       // the parsed header, once fInData
    unsigned int nHeaderPos;        // header bytes received
    CDataStream ssPayload;          // the payload, grown as it arrives
    unsigned int nPayloadPos;       // payload bytes received
    int64_t nTime;                  // GetTimeMicros when it became complete, else 0

    CNetMessage(int nTypeIn, int nVersionIn);

    // The header is parsed and every payload byte it announced has arrived.
    bool IsComplete() const { return fInData && nPayloadPos == msgHeader.nMessageSize; }
    // Sets the version of both streams.
    void SetVersion(int nVersionIn);

    // Takes header bytes from pch (at most what the header still lacks) and
    // parses the header once all 24 are in. Returns the bytes taken, or -1
    // when the header cannot be parsed or announces more than MAX_SIZE
    // (33,554,432) payload bytes. Magic, command and checksum are left to
    // message processing.
    int ReadHeader(const char* pch, unsigned int nBytes);
    // Takes payload bytes from pch (at most what the payload still lacks) and
    // returns their count. The payload buffer grows at most 256 KiB beyond the
    // bytes that arrived and never beyond the announced size, so a peer that
    // announces a large message costs memory only as fast as it sends.
    int ReadData(const char* pch, unsigned int nBytes);
};

// One peer's state for reporting ("getpeerinfo"), filled by CNode::CopyStats.
struct CNodeStats {
    uint64_t nServices;
    int64_t nLastSend;
    int64_t nLastRecv;
    int64_t nTimeConnected;
    std::string addrName;
    int nVersion;
    std::string strSubVer;
    bool fInbound;
    int nStartingHeight;
    int nMisbehavior;
    uint64_t nSendBytes;
    uint64_t nRecvBytes;
    bool fSyncNode;
    double dPingTime;   // seconds
    double dPingWait;   // seconds
    std::string addrLocal;
};

// One peer connection. Fields follow the order of the full peer record; next
// to each stands what guards it. Atomic fields are written by one thread and
// read by others without a common lock.
class CNode
{
public:
    // The service bits the peer announced in its "version".
    std::atomic<uint64_t> nServices;
    // The connection; INVALID_SOCKET once CloseSocketDisconnect shut it down
    // (or for a peer made without one). The descriptor behind it stays open
    // until CloseSocketDescriptor or the destructor, so a thread that read
    // the value before the shutdown never works on a reused number.
    std::atomic<SOCKET> hSocket;
    // The message under construction between BeginMessage and EndMessage
    // (network type; version INIT_PROTO_VERSION until the handshake raises it).
    CSendStream ssSend;
    std::atomic<unsigned int> nSendSize;  // total bytes of the buffers in vSendMsg
    unsigned int nSendOffset;             // bytes of the first buffer already written
    std::atomic<uint64_t> nSendBytes;     // bytes written to the socket
    // Complete messages (header and payload) in sending order; the buffers
    // are wiped when freed.
    std::deque<CSerializeData> vSendMsg;
    // Guards ssSend, vSendMsg, nSendOffset and the writes of nSendSize and
    // nSendBytes. Taken waiting only by message builders (BeginMessage).
    CCriticalSection cs_vSend;

    // Items the peer asked for with "getdata" and not yet served. Message thread.
    std::deque<CInv> vRecvGetData;
    // Received messages in arrival order; only the last may be incomplete.
    std::deque<CNetMessage> vRecvMsg;
    // Guards vRecvMsg and nRecvVersion; only ever try-locked.
    CCriticalSection cs_vRecvMsg;
    std::atomic<uint64_t> nRecvBytes;   // bytes read from the socket (socket thread)
    int nRecvVersion;                   // version of each newly started message; cs_vRecvMsg

    std::atomic<int64_t> nLastSend;       // GetTime of the last write that sent a byte
    std::atomic<int64_t> nLastRecv;       // GetTime of the last read that returned bytes
    std::atomic<int64_t> nTimeConnected;  // GetTime when the connection started

    const CPeerAddress addr;        // the peer's address
    const std::string addrName;     // the name used in logs and statistics
    // This node's address as the peer reported it in its "version" (empty
    // until then), and the peer's sub-version text. Written by the message
    // thread under cs_strSubVer; other threads read them under it.
    CNetEndpoint addrLocal;
    std::string strSubVer;
    CCriticalSection cs_strSubVer;
    // The peer's protocol version; 0 until its "version" is accepted.
    std::atomic<int> nVersion;

    std::atomic<bool> fOneShot;     // a one-shot connection
    bool fClient;                   // the peer does not serve blocks; message thread
    const bool fInbound;            // the peer connected to this node
    std::atomic<bool> fNetworkNode; // an outbound connection of the connection threads
    std::atomic<bool> fSuccessfullyConnected;  // the version handshake completed
    std::atomic<bool> fDisconnect;  // marked for disconnection; never goes back to false
    // One unit of the outbound-connection semaphore, handed over by the
    // connection code; given back when the peer leaves vNodes or is deleted.
    CSemaphoreGrant grantOutbound;
    std::atomic<int> nRefCount;     // references held by threads and by vNodes
    std::atomic<int> nMisbehavior;  // accumulated misbehaviour score

    // Block hash at which a getblocks answer stopped. Message thread.
    uint256 hashContinue;
    // Start and stop of the last "getblocks" sent (PushGetBlocks); cs_main.
    CBlockIndex* pindexLastGetBlocksBegin;
    uint256 hashLastGetBlocksEnd;
    std::atomic<int> nStartingHeight;   // the height the peer announced; -1 when none
    bool fStartSync;                    // chosen as the block-sync peer; message thread

    // Addresses queued for the next "addr", those the peer is known to have
    // (at most 5000, the oldest leaving first) and whether an answer to our
    // "getaddr" is awaited. Message thread.
    std::vector<CPeerAddress> vAddrToSend;
    CBoundedSet<CPeerAddress> setAddrKnown;
    bool fGetAddr;
    // Alert hashes already exchanged with the peer; under cs_inventory, since
    // an alert is relayed from the message thread and from the RPC thread.
    std::set<uint256> setKnown;
    // The last synchronized checkpoint sent to or received from the peer;
    // written under cs_main.
    uint256 hashCheckpointKnown;

    // Inventory the peer is known to have (at most SendBufferSize() / 1000
    // items, the oldest leaving first) and inventory queued for its next "inv".
    CBoundedSet<CInv> setInventoryKnown;
    std::vector<CInv> vInventoryToSend;
    // Guards setInventoryKnown, vInventoryToSend and setKnown; taken after
    // cs_vNodes and held for the set operations alone (nothing is sent under it).
    CCriticalSection cs_inventory;
    // Getdata requests scheduled for this peer by the earliest time
    // (microseconds) they may be sent; at most MAX_ASK_FOR_QUEUE. Message thread.
    std::multimap<int64_t, CInv> mapAskFor;

    // Ping state: the nonce of the outstanding ping (0: none), when it was
    // sent and the last round trip (microseconds); a ping is asked for.
    std::atomic<uint64_t> nPingNonceSent;
    std::atomic<int64_t> nPingUsecStart;
    std::atomic<int64_t> nPingUsecTime;
    std::atomic<bool> fPingQueued;

    // A number no other peer of this process has (a counter from 0), for
    // keys that must not depend on where the peer lives in memory.
    const uint32_t nId;

    // A peer on hSocketIn (INVALID_SOCKET: a peer without a socket, whose
    // messages stay queued) at addrIn; addrNameIn names it in logs, by default
    // the address with its port. An outbound peer with a socket is sent this
    // node's "version" at once; an inbound one only after its own arrived.
    CNode(SOCKET hSocketIn, const CPeerAddress& addrIn, const std::string& addrNameIn = "", bool fInboundIn = false);
    // Closes the descriptor if it is still open and gives back the outbound
    // grant; the queues are freed, their byte buffers wiped.
    ~CNode();
    CNode(const CNode&) = delete;
    CNode& operator=(const CNode&) = delete;

    // References. AddRef returns the peer, for chaining.
    CNode* AddRef()
    {
        nRefCount++;
        return this;
    }
    void Release() { nRefCount--; }
    // The count; a negative one is a programming error ("nRefCount >= 0").
    int GetRefCount() const
    {
        assert(nRefCount >= 0);
        return nRefCount;
    }

    // Receive side, all with cs_vRecvMsg held.
    //
    // Cuts the bytes into messages at the end of vRecvMsg; one call may
    // complete several and start one more. False when a header is refused
    // (CNetMessage::ReadHeader), after which the peer is to be disconnected;
    // the bytes before it stay queued.
    bool ReceiveMsgBytes(const char* pch, unsigned int nBytes);
    // The payload buffers of vRecvMsg (allocated, not only received) plus 24
    // per message: what the receive flood limit weighs.
    uint64_t GetTotalRecvSize() const;
    // The version of every message started from now on and of those queued.
    void SetRecvVersion(int nVersionIn);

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
    // "(%d bytes)\n" under "net", moves the message to the end of vSendMsg,
    // writes it to the socket at once when nothing else was waiting (what
    // does not fit stays queued for the socket thread) and releases cs_vSend.
    // While "-dropmessagestest" is given, a message is dropped instead
    // (AbortMessage after "dropmessages DROPPING SEND MESSAGE\n") when GetRand
    // of its value is 0: every message for 0, 1 or an unreadable value, about
    // one in n for n.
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

    // Sends this node's "version": protocol version, services, the time
    // (adjusted for an inbound peer, local for an outbound one), the peer's
    // address (0.0.0.0 port 0 when it is not routable or is a proxy), our own
    // address for it (GetLocalAddress), a fresh nonce (kept in
    // nLocalHostNonce), the sub-version and the best height. Logs "send
    // version message: ..." under "net". Takes cs_main briefly, then cs_vSend.
    void PushVersion();

    // Queues the item for the peer's next "inv" unless the peer is known to
    // have it. Takes cs_inventory.
    void PushInventory(const CInv& inv);
    // Records that the peer has the item. Takes cs_inventory.
    void AddInventoryKnown(const CInv& inv);
    // Queues the address for the peer's next "addr" when it is valid and not
    // known to the peer. Message thread (no lock of its own).
    void PushAddress(const CPeerAddress& addrIn);

    // Schedules a getdata request for the item at this peer: at once for an
    // item never asked for (or last asked for more than two minutes ago),
    // else two minutes after its previous request (from any peer). Request
    // times handed out are strictly increasing, so requests keep their order.
    // Logs "askfor %s   %d (%s)\n" under "net" with the previous time. With
    // MAX_ASK_FOR_QUEUE requests already queued the request is dropped and
    // logged. Message thread only (no lock of its own).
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

    // Marks the peer (fDisconnect). If the socket is open: logs "disconnecting
    // node %s\n" under "net", shuts it down in both directions and sets
    // hSocket to INVALID_SOCKET; the descriptor stays open for the socket
    // thread to close. Empties vRecvMsg when cs_vRecvMsg can be had at once
    // (its holder may be processing this peer). Clears pnodeSync if it is
    // this peer. Any thread.
    void CloseSocketDisconnect();
    // Socket thread only, after the peer left vNodes: closes the descriptor
    // (shutting it down first if CloseSocketDisconnect did not). Needs
    // cs_vSend, which it only tries for, since another thread may be writing
    // to the socket under it; false, with nothing done, when it is busy (the
    // destructor closes the descriptor then).
    bool CloseSocketDescriptor();

    // Fills stats from the fields of the same names. fSyncNode: this is
    // pnodeSync; dPingWait: the time since nPingUsecStart while a ping is
    // outstanding, else 0; addrLocal: its text when valid, else "". Takes only
    // cs_strSubVer; the caller holds cs_vNodes, and the values may come from
    // slightly different moments.
    void CopyStats(CNodeStats& stats);

private:
    // The descriptor behind hSocket, kept until it is closed.
    SOCKET hSocketDescriptor;
    // Guards the shutdown of hSocket and the close of hSocketDescriptor; a leaf.
    CCriticalSection cs_hSocket;
};

// Writes the queued buffers of vSendMsg from the front, as far as the
// non-blocking socket takes them: nLastSend, nSendBytes, nSendOffset,
// nSendSize and the global count follow each write. A short write leaves the
// rest queued; an error other than the transient ones logs "socket send
// error %d\n" and disconnects the peer. A peer whose socket is closed keeps
// its bytes queued, silently. Requires the peer's cs_vSend.
void SocketSendData(CNode* pnode);

// The first peer of vNodes whose address (16 bytes), endpoint (address and
// port) or name (byte for byte) matches, or null. Takes cs_vNodes only for the
// search: a caller that keeps the pointer takes a reference while it still
// holds cs_vNodes.
CNode* FindNode(const CNetAddress& ip);
CNode* FindNode(const CNetEndpoint& addr);
CNode* FindNode(const std::string& addrName);

// Destinations to connect to once (texts), taken from the front by the
// outbound connection thread. Guarded by cs_vOneShots, a leaf.
extern std::deque<std::string> vOneShots;
extern CCriticalSection cs_vOneShots;
// Appends the destination at the back of vOneShots. Takes cs_vOneShots.
void AddOneShot(const std::string& strDest);

// The age limit in days of the addresses a reply to "getaddr" carries
// ("-addrlifespan", default 7). Set by start-up before the network runs, read
// without a lock afterwards.
extern uint32_t nAddrLifespan;

// Bytes sent and received over all peers, each total under a leaf lock of its
// own. Any thread.
void RecordBytesSent(uint64_t nBytes);
void RecordBytesRecv(uint64_t nBytes);
uint64_t GetTotalBytesSent();
uint64_t GetTotalBytesRecv();

// The node signals through which the message thread has each peer's messages
// processed (ProcessMessages: the peer; false on a wrong network magic) and
// its queues sent (SendMessages: the peer and whether it is this pass's
// trickle peer). Each returns nothing when no handler is connected, else the
// last handler's result. The handlers run on the message thread with the
// peer's cs_vRecvMsg (ProcessMessages) or cs_vSend (SendMessages) held.
struct CNodeSignals {
    boost::signals2::signal<bool(CNode*), boost::signals2::optional_last_value<bool>> ProcessMessages;
    boost::signals2::signal<bool(CNode*, bool), boost::signals2::optional_last_value<bool>> SendMessages;
};

// The node's one signal set.
CNodeSignals& GetNodeSignals();

#endif // ZELVO_NET_NODE_H
