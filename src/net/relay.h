// Relay: announcing an item to every peer, and the store of the transactions
// this node announced, kept in their network form for 15 minutes so that a
// peer asking for one can be served.
#ifndef ZELVO_NET_RELAY_H
#define ZELVO_NET_RELAY_H

#include "net/protocol.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <cstdint>
#include <deque>
#include <map>
#include <utility>

class CTransaction;

// Seconds a relayed transaction stays in the relay store.
static constexpr int64_t RELAY_EXPIRY_SECONDS = 15 * 60;

// The relay store: each relayed item's serialized form (network type, version
// PROTOCOL_VERSION; the buffers are wiped when freed), and the expiry times
// (GetTime + RELAY_EXPIRY_SECONDS) in the order of relay, one per relay call,
// so an item relayed twice has two. Entries leave only when a later relay
// finds them expired. Both are guarded by cs_mapRelay, a leaf: nothing is
// taken while it is held. Whoever serves "getdata" reads mapRelay under it.
extern std::map<CInv, CDataStream> mapRelay;
extern std::deque<std::pair<int64_t, CInv>> vRelayExpiration;
extern CCriticalSection cs_mapRelay;

// Queues the item on every peer of vNodes (CNode::PushInventory: unless the
// peer is known to have it). Takes cs_vNodes, then each peer's cs_inventory;
// may be called with cs_main and a wallet's cs_wallet held.
void RelayInventory(const CInv& inv);

// Relays the transaction whose id is hash: serializes it in its network form
// and hands it to the form below.
void RelayTransaction(const CTransaction& tx, const uint256& hash);
// Under cs_mapRelay: drops the entries whose expiry time lies before GetTime,
// stores ss under (MSG_TX, hash) unless an entry is there already (the first
// form stays), and appends the expiry GetTime + RELAY_EXPIRY_SECONDS. Then,
// after releasing it, RelayInventory of (MSG_TX, hash). Takes the locks of
// RelayInventory; may be called with cs_main and a wallet's cs_wallet held.
void RelayTransaction(const CTransaction& tx, const uint256& hash, const CDataStream& ss);

#endif // ZELVO_NET_RELAY_H
