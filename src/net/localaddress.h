// This node's own addresses with a score each, the choice of the one to show a
// peer, and the per-network flags (limited, reachable) that steer which
// addresses the node accepts, advertises and connects to.
#ifndef ZELVO_NET_LOCALADDRESS_H
#define ZELVO_NET_LOCALADDRESS_H

#include "net/netaddress.h"
#include "net/protocol.h"
#include "util/sync.h"

#include <map>

class CNode;

// Where an own address came from, as its starting score. A peer's
// confirmation adds one; adding a known address again with a score at least
// its stored one stores that score plus one.
enum {
    LOCAL_NONE = 0,
    LOCAL_IF = 1,      // an address of the host name, found at start
    LOCAL_BIND = 2,    // an address bound for listening
    LOCAL_UPNP = 3,    // the external address the router reported
    LOCAL_MANUAL = 4,  // given with -externalip
};

struct LocalAddressInfo {
    int nScore;
    int nPort;  // the port to advertise with the address
};

// The own addresses by address (16 bytes; the port is in the entry), in
// address order. Guarded by cs_mapLocalHost, which also guards the limited
// and reachable flags below. A leaf lock: nothing else is taken under it and
// it is never held across a network call. Entries are never removed.
extern std::map<CNetAddress, LocalAddressInfo> mapLocalHost;
extern CCriticalSection cs_mapLocalHost;

// Set by start-up before the network threads run: own addresses may be found
// automatically (-discover, default on); the node accepts no connections and
// advertises no own address (-listen=0).
extern bool fDiscover;
extern bool fNoListen;

// The listening port: -port, by default the network's port.
unsigned short GetListenPort();

// Registers an own address with a score. Refused (false, no log line) when
// the address is not routable, when discovery is off and the score is below
// LOCAL_MANUAL, or when its network is limited. Otherwise logs
// "AddLocal(%s,%i)\n", stores the address (a new one with the score and the
// port; a known one with score + 1 and the new port, unless the new score is
// lower, which changes nothing), marks its network reachable and returns
// true. The address form uses the listening port. Takes cs_mapLocalHost.
bool AddLocal(const CNetEndpoint& addr, int nScore);
bool AddLocal(const CNetAddress& addr, int nScore);

// A peer saw us at this address: its score goes up by one. False when it is
// not an own address. The port is ignored. Takes cs_mapLocalHost.
bool SeenLocal(const CNetEndpoint& addr);
// The score of the own address, 0 when it is none. The port is ignored.
int GetLocalScore(const CNetEndpoint& addr);
// Whether the address is an own one. The port is ignored.
bool IsLocal(const CNetEndpoint& addr);

// The own address best reachable from the peer (null: no peer), the higher
// score breaking ties and then the lower address, with its stored port.
// False when fNoListen is set or there is no own address. Takes
// cs_mapLocalHost.
bool GetLocal(CNetEndpoint& addr, const CNetAddress* paddrPeer = nullptr);
// The record of our address that "version" and "addr" carry: GetLocal's
// choice, else 0.0.0.0 with the listening port; services nLocalServices,
// time the adjusted time.
CPeerAddress GetLocalAddress(const CNetAddress* paddrPeer = nullptr);

// A limited network is one the node neither connects to nor advertises in.
// NET_UNROUTABLE is never limited (SetLimited ignores it). Take
// cs_mapLocalHost.
void SetLimited(enum Network net, bool fLimited = true);
bool IsLimited(enum Network net);
bool IsLimited(const CNetAddress& addr);

// The node has an own address in the network or was told it can reach it.
// Making NET_IPV6 reachable also makes NET_IPV4 reachable. Take
// cs_mapLocalHost.
void SetReachable(enum Network net, bool fFlag = true);
// The address's network is reachable and not limited.
bool IsReachable(const CNetAddress& addr);

// Discovery is on, the peer's address and the address it reported for us are
// routable, and the latter's network is not limited. Message thread.
bool IsPeerLocalAddressGood(CNode* pnode);
// Queues our address for the peer (PushAddress) once its handshake
// succeeded, unless fNoListen: GetLocalAddress for the peer. When the peer's
// report of our address is good (IsPeerLocalAddressGood), the reported
// address takes the place of ours if ours is not routable, and otherwise at
// random one time in 2 (one in 8 when ours is scored above LOCAL_MANUAL);
// port, services and time stay ours. An address that is still not routable
// is not queued. Message thread (it owns the peer's address queue).
void AdvertiseLocalAddress(CNode* pnode);

// A connected peer's address is alive: the address manager refreshes its
// last-seen time (at most every 20 minutes). Any thread.
void AddressCurrentlyConnected(const CNetEndpoint& addr);

#endif // ZELVO_NET_LOCALADDRESS_H
