// Message processing: the handler of the ProcessMessages node signal, which
// takes a peer's received messages off its queue, checks their framing and
// hands one per call to ProcessMessage, and the handler of every command: the
// version handshake, addresses, inventory, block and header requests,
// transactions, blocks, synchronized checkpoints, alerts, ping and pong. The
// outgoing side (getdata answers, the send pass) is net/sendmessages.
#ifndef ZELVO_NET_PROCESSMESSAGES_H
#define ZELVO_NET_PROCESSMESSAGES_H

#include "util/serialize.h"

#include <cstdint>
#include <string>

class CNode;
struct CNodeSignals;

// The adjusted time after which peers below MIN_PEER_PROTO_VERSION are refused.
static constexpr int64_t VERSION_SWITCH_TIME = 1415750400;
// Peers below this version are refused at any time.
static constexpr int MIN_ANY_PEER_VERSION = 209;
// Most entries accepted in one "inv" or "getdata"; most sent for "mempool".
static constexpr unsigned int MAX_INVENTORY_ENTRIES = 50000;
// Most entries accepted in one "addr".
static constexpr unsigned int MAX_ADDR_ENTRIES = 1000;
// Block inventories per "getblocks" answer, headers per "headers" answer.
static constexpr int GETBLOCKS_LIMIT = 500;
static constexpr int GETHEADERS_LIMIT = 2000;

// The ProcessMessages node signal's handler, for one peer. Serves the pending
// getdata requests first (and reads nothing new while some are left); then
// takes complete messages from the front of vRecvMsg while the send queue is
// below SendBufferSize: each leaves the queue before it is looked at, so a
// handler that disconnects or bans the peer (which empties the queue) cannot
// pull it from under its own caller. A wrong message start ends the call with
// false (the caller disconnects the peer); a bad header or checksum is logged
// and skipped; the first good message goes to ProcessMessage, and its stream
// failures and other exceptions are logged, so the peer stays. At most one
// message is processed per call. Message thread, with the peer's cs_vRecvMsg
// held; a thread interruption passes through.
bool ProcessMessages(CNode* pfrom);

// Does everything the node does for one received message: strCommand, the
// payload stream vRecv (at its start, with the peer's receive version) and
// nTimeReceived (microseconds, when it was complete). Before the peer's
// "version" every other command costs one misbehaviour point. False marks a
// failed message (the caller logs it), with misbehaviour points where the
// message was abusive; unknown commands are ignored (true). Throws the
// stream's failures of a short or malformed payload. Message thread, with
// the peer's cs_vRecvMsg held; takes cs_main, cs_vNodes, cs_mapAlerts and
// the synchronized-checkpoint lock where the command needs them, never two of
// the last three at once.
bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv, int64_t nTimeReceived);

// Connects ProcessMessages and SendMessages (net/sendmessages.h) to the node
// signals; start-up calls it once, before the network starts.
void RegisterNodeSignals(CNodeSignals& nodeSignals);
// Disconnects the same two handlers.
void UnregisterNodeSignals(CNodeSignals& nodeSignals);

#endif // ZELVO_NET_PROCESSMESSAGES_H
