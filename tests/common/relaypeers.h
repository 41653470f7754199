// Peers without sockets in vNodes, for tests that watch what is relayed: the
// inventory each peer has queued and what the relay store holds. The list and
// the store are emptied again when the object goes.
#ifndef ZELVO_TESTS_COMMON_RELAYPEERS_H
#define ZELVO_TESTS_COMMON_RELAYPEERS_H

#include "net/node.h"
#include "net/relay.h"
#include "util/format.h"
#include "util/sync.h"

#include "common/peers.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class RelayPeers
{
public:
    explicit RelayPeers(int nPeers = 2)
    {
        for (int i = 0; i < nPeers; i++)
            vPeers.push_back(std::make_unique<CNode>(INVALID_SOCKET, PeerAt(strprintf("10.0.0.%d", i + 1).c_str())));
        LOCK(cs_vNodes);
        vNodes.clear();
        for (const auto& pnode : vPeers) vNodes.push_back(pnode.get());
    }

    ~RelayPeers()
    {
        {
            LOCK(cs_vNodes);
            vNodes.clear();
        }
        Clear();
    }

    RelayPeers(const RelayPeers&) = delete;
    RelayPeers& operator=(const RelayPeers&) = delete;

    int size() const { return static_cast<int>(vPeers.size()); }

    // The inventory queued on peer i, in queue order.
    std::vector<CInv> Queued(int i) const
    {
        LOCK(vPeers[i]->cs_inventory);
        return vPeers[i]->vInventoryToSend;
    }

    // The transaction ids queued on peer i, in queue order.
    std::vector<uint256> QueuedTx(int i) const
    {
        std::vector<uint256> v;
        for (const CInv& inv : Queued(i))
            if (inv.type == MSG_TX) v.push_back(inv.hash);
        return v;
    }

    // The transaction ids in the relay store.
    static std::set<uint256> Stored()
    {
        std::set<uint256> set;
        LOCK(cs_mapRelay);
        for (const auto& [inv, ss] : mapRelay) set.insert(inv.hash);
        return set;
    }

    // Empties every peer's queue and known set, and the relay store.
    void Clear()
    {
        for (const auto& pnode : vPeers) {
            LOCK(pnode->cs_inventory);
            pnode->vInventoryToSend.clear();
            pnode->setInventoryKnown.clear();
        }
        LOCK(cs_mapRelay);
        mapRelay.clear();
        vRelayExpiration.clear();
    }

private:
    std::vector<std::unique_ptr<CNode>> vPeers;
};

#endif // ZELVO_TESTS_COMMON_RELAYPEERS_H
