// Relay: the store of announced transactions and the announcement to every peer.
#include "net/relay.h"

#include "chain/transaction.h"
#include "net/node.h"
#include "util/clock.h"
#include "util/version.h"

// Stores announced transactions in serialized form and queues their inventory items on the peers.
// The bytes are stored before any peer is told, so a request that follows the announcement can
// find them.
std::map<CInv, CDataStream> mapRelay;
std::deque<std::pair<int64_t, CInv>> vRelayExpiration;
CCriticalSection cs_mapRelay;

void RelayInventory(const CInv& inv)
{
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) pnode->PushInventory(inv);
}

void RelayTransaction(const CTransaction& tx, const uint256& hash)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss.reserve(10'000);
    ss << tx;
    RelayTransaction(tx, hash, ss);
}

void RelayTransaction(const CTransaction& /*tx*/, const uint256& hash, const CDataStream& ss)
{
    const CInv inv(MSG_TX, hash);
    {
        LOCK(cs_mapRelay);
        const int64_t nNow = GetTime();
        // Expired entries are found at the front because each gets the same lifetime: one relayed
        // at 1000 expires at 1900 and is dropped by a relay at 1901 or later.
        while (!vRelayExpiration.empty() && vRelayExpiration.front().first < nNow) {
            mapRelay.erase(vRelayExpiration.front().second);
            vRelayExpiration.pop_front();
        }
        mapRelay.insert(std::make_pair(inv, ss));
        vRelayExpiration.push_back(std::make_pair(nNow + RELAY_EXPIRY_SECONDS, inv));
    }
    // Called after the block has released cs_mapRelay, so cs_vNodes is not taken under it.
    RelayInventory(inv);
}
