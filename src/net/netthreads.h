// The network's running part: the listening sockets, the start and stop of
// the network threads, and the two threads that drive every connection. The
// socket thread ("net") polls every socket, accepts inbound peers, reads into
// and writes from the peers' queues, applies the flood limit and the
// inactivity rules, and removes and deletes disconnected peers. The message
// thread ("msghand") picks the block-sync peer and the trickle peer and, for
// each peer, raises the node signals that process its received messages and
// send its queued ones.
//
// Threads and locks. The socket thread alone closes peer descriptors and
// deletes peers; it owns vNodesDisconnected. Both threads take cs_vNodes only
// to copy vNodes and to add or drop the references of their copy, and take a
// peer's cs_vRecvMsg and cs_vSend only by try-lock, so a busy peer waits for a
// later pass and neither thread ever waits for another. The message thread
// takes cs_main alone (holding nothing else) to read the best height when it
// looks for a sync peer.
#ifndef ZELVO_NET_NETTHREADS_H
#define ZELVO_NET_NETTHREADS_H

#include "net/netaddress.h"
#include "net/socket.h"
#include "util/semaphore.h"

#include <boost/thread/thread.hpp>

#include <cstdint>
#include <string>
#include <vector>

class CNode;

// Outbound slots: the size of the outbound semaphore at most, and the part of
// -maxconnections that inbound peers leave free.
static constexpr int MAX_OUTBOUND_CONNECTIONS = 16;

// The listening sockets, appended by BindListenPort. Written only by the
// start-up thread before StartNode; read by the socket thread afterwards.
extern std::vector<SOCKET> vhListenSocket;

// The outbound-connection semaphore, made by the first StartNode with
// min(16, GetMaxConnections()) units; null before. A connection thread takes
// one unit per outbound connection and the peer keeps it (grantOutbound).
extern CSemaphore* semOutbound;

// "-maxconnections" (default 125); a negative value counts as 0.
int GetMaxConnections();

// The receive flood limit in bytes: 1000 * "-maxreceivebuffer" (default
// 5000), worked out in 64 bits with the option held to 1 .. 1,000,000, so
// 1,000 .. 1,000,000,000 bytes. A peer holding more than this in received,
// unprocessed messages is disconnected.
uint64_t ReceiveFloodSize();

// Opens one listening socket on addrBind: non-blocking, close-on-exec, with
// SO_REUSEADDR (a restarted node finds its port free while old connections
// linger) and, for IPv6, IPV6_V6ONLY; listens with the largest backlog and
// appends it to vhListenSocket. A routable address is registered as an own
// address (LOCAL_BIND) when fDiscover is set. Logs "Bound to %s". On failure
// strError holds the reason (for a port in use the translated "Unable to bind
// to %s on this computer. Zelvo is probably already running."), which is
// also logged, the socket is closed and the result is false. Start-up thread,
// before StartNode.
bool BindListenPort(const CNetEndpoint& addrBind, std::string& strError);

// Starts the network: the outbound semaphore (once per process), own
// addresses of the host name when fDiscover is set, the "dnsseed" thread with
// "-dnsseed" (default on; else logs "DNS seeding disabled"), port mapping
// with "-upnp" (default on), then the threads "net", "addcon", "opencon",
// "msghand" and "dumpaddr" (the peer address file every 900 s) in the group.
// Call once the listening sockets are bound and "peers.dat" is read; the
// caller interrupts and joins the group at shutdown, then calls StopNode.
void StartNode(boost::thread_group& threadGroup);

// Logs "StopNode()", ends port mapping, tells block makers that the memory
// pool changed, posts the outbound semaphore 16 times (waking any thread
// still waiting for a slot) and, once StartNode has run in this process,
// writes "peers.dat" (a start-up that ended before the network started, a
// second instance refused by the data-directory lock say, leaves the file
// alone). Always true; may be called again.
bool StopNode();

// Ends the socket thread's current poll, or its next one, at once: a peer
// joined vNodes that the poll does not hold yet, so that the answer to its
// first message is read when it arrives and not up to a poll's wait later.
// Wake-ups wait until the socket thread takes them, many count as one. Any
// thread.
void WakeSocketHandler();

// The bodies of the "net" and "msghand" threads: endless loops of passes,
// ended only by thread interruption.
void ThreadSocketHandler();
void ThreadMessageHandler();

// The inactivity rules of the socket thread for one peer at nNow (GetTime)
// and nNowMicros (GetTimeMicros). Nothing within 60 s of nTimeConnected.
// Afterwards the first rule that holds logs its line and marks the peer
// (fDisconnect): nothing received or nothing sent yet ("socket no message in
// first 60 seconds, %d %d" under "net"), nothing sent for 1,200 s ("socket
// sending timeout: %ds"), nothing received for 1,200 s from a peer above
// version 60000 or 5,400 s from another ("socket receive timeout: %ds"), a
// ping outstanding for more than 1,200,000,000 us ("ping timeout: %fs").
// True when it marked the peer. Any thread; reads only atomic fields.
bool InactivityCheck(CNode* pnode, int64_t nNow, int64_t nNowMicros);

// The block-sync peer among vNodesCopy: a full node (not fClient), not
// one-shot, not marked, handshake done, whose announced height is above
// nBestHeightNow - 144 and whose version is not 60002 to 60005; of those the
// one heard from last (largest nLastRecv), the earliest on a tie. Null when
// none qualifies. Message thread (fClient is its own).
CNode* SelectSyncNode(const std::vector<CNode*>& vNodesCopy, int nBestHeightNow);

#endif // ZELVO_NET_NETTHREADS_H
