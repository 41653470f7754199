// The outgoing side of the peer protocol: answers to a peer's "getdata"
// requests, whether an announced item is already known, and each peer's send
// pass (pings, the start of the block download, the daily address
// rebroadcast, and the address, inventory and request queues as "addr",
// "inv" and "getdata").
#ifndef ZELVO_NET_SENDMESSAGES_H
#define ZELVO_NET_SENDMESSAGES_H

#include "net/protocol.h"

#include <cstdint>

class CNode;
class CTxDB;

// Seconds between keep-alive pings while none is outstanding.
static constexpr int64_t PING_INTERVAL = 2 * 60;
// Most entries of one "addr", "inv" or "getdata" message this node sends.
static constexpr unsigned int MAX_SEND_ENTRIES = 1000;

// Serves pfrom->vRecvGetData from the front while the peer's send queue is
// below SendBufferSize: a block in the index is sent as "block" (when it is
// the peer's hashContinue, followed by an "inv" of the tip alone, and
// hashContinue is cleared); a block not indexed gets no answer; a transaction
// is sent from the relay store, or from the memory pool, else listed in one
// "notfound" at the end; other types get no answer. Every entry raises the
// chain's Inventory signal. Blocks too are served until the send queue is
// full; what is left stays queued for a later call. The served entries leave
// the queue. Message thread; takes cs_main
// for the whole walk, cs_mapRelay per transaction (released before sending)
// and the peer's cs_vSend. Thread interruption point.
void ProcessGetData(CNode* pfrom);

// Whether an announced item need not be asked for: a transaction in the
// memory pool, among the orphans or in the transaction index; a block in the
// index or parked as an orphan; any other type always (it is never asked
// for). Requires cs_main; takes mempool.cs.
bool AlreadyHave(CTxDB& txdb, const CInv& inv);

// The send pass of one peer, the SendMessages node signal's handler; always
// true. Does nothing while cs_main is busy (tried, never waited for) or
// before the peer's "version". Otherwise: a ping when one was queued or none
// is outstanding and PING_INTERVAL has passed (with a fresh nonzero nonce to
// peers above version 60000, empty to older ones, which are never marked as
// having one outstanding); "getblocks" from the tip to the chosen sync peer
// (fStartSync) unless an import runs; the chain's Broadcast(false); once a
// day outside the initial download the own address to every peer, forgetting
// what they were known to have from the second day on; with fSendTrickle the
// queued addresses not known to the peer; the queued inventory not known to
// the peer, transactions held back for the peer's trickle turn except about
// one in four (a salted hash decides); and the requests now due that are not
// known yet, each noted in mapAlreadyAskedFor. Messages carry at most
// MAX_SEND_ENTRIES entries. Message thread, with the peer's cs_vSend held;
// takes cs_vNodes for the rebroadcast and the peer's cs_inventory.
bool SendMessages(CNode* pto, bool fSendTrickle);

#endif // ZELVO_NET_SENDMESSAGES_H
