// The node's outbound connections and where their addresses come from: one
// connection (ConnectNode), the guarded open that hands the new peer its
// outbound slot (OpenNetworkConnection), the one-shot destinations, and the
// three threads that use them: "opencon" keeps the outbound slots filled from
// the address manager (or connects only to the "-connect" list), "addcon"
// keeps the "-addnode" peers connected, "dnsseed" asks the network's DNS
// seeds for addresses once at start. When the address manager stays empty,
// the network's fixed seeds are added.
//
// Threads and locks. The three threads run beside each other and beside any
// thread that calls ConnectNode (the RPC command connecting once). They meet
// at cs_vNodes, cs_vOneShots, cs_vAddedNodes, the address manager's lock and
// the outbound semaphore; none holds two of these at once and none holds a
// lock during a connect. Every sleep and semaphore wait is an interruption
// point: the threads end only by interruption ("dnsseed" also by finishing).
#ifndef ZELVO_NET_CONNECTIONS_H
#define ZELVO_NET_CONNECTIONS_H

#include "net/netaddress.h"
#include "net/protocol.h"
#include "util/semaphore.h"
#include "util/sync.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class CNode;

// The node texts ("host[:port]") to keep connected: "-addnode" when "addcon"
// starts, changed at run time by the RPC command that adds and removes
// nodes. Guarded by cs_vAddedNodes, a leaf.
extern std::vector<std::string> vAddedNodes;
extern CCriticalSection cs_vAddedNodes;

// Opens one connection and registers the peer: by pszDest (a "host[:port]"
// text, resolved as ConnectSocketByName does) when given, else to
// addrConnect. Without a text, an own address gives null, and a peer already
// connected to the same address and port is returned with a reference taken.
// Logs "trying connection %s lastseen=%.1fhrs" and "connected %s" under
// "net"; records the attempt in the address manager; the new peer (outbound;
// it sends "version" at once) is appended to vNodes with one reference taken
// for the caller. Null when the connection fails. Takes cs_vNodes and the
// address manager's lock, never during the connect.
CNode* ConnectNode(CPeerAddress addrConnect, const char* pszDest = nullptr);

// ConnectNode, guarded. Without pszDest it refuses (false) an own address,
// an address any peer has (whatever its port), a banned address, and an
// address whose endpoint text names a peer; with pszDest, a text that names a
// peer. The new peer takes over grantOutbound's unit (when given) and is
// marked fNetworkNode, and fOneShot when asked. False when the connection
// fails. A pending thread interruption is honoured before and after.
bool OpenNetworkConnection(const CPeerAddress& addrConnect, CSemaphoreGrant* grantOutbound = nullptr,
                           const char* pszDest = nullptr, bool fOneShot = false);

// One step of the one-shot list: the first destination is taken off it and,
// when an outbound slot is free, connected once (one-shot); a destination
// that fails goes to the back of the list, one that finds no free slot is
// dropped. Needs semOutbound.
void ProcessOneShot();

// The body of "opencon". With "-connect" values it only ever connects to
// those, in order, pass after pass, without taking outbound slots: after each
// value it waits 500 ms times the pass number (at most 10), after each pass a
// further 500 ms. Otherwise, every 500 ms: a one-shot step, then a free slot
// (waiting for one), then the fixed seeds when they are due, then one
// address of the manager (SelectOutboundAddress) connected into that slot.
void ThreadOpenConnections();

// Adds the network's fixed seeds to the address manager (source 127.0.0.1)
// with "Adding fixed seed nodes as DNS doesn't seem to be available." when
// the manager is empty and more than 60 s have passed since nStart
// (GetTime); at most once per process. True when it added them.
bool AddFixedSeedsIfDue(int64_t nStart);

// The draw from the address manager: an address by the new table's weight in
// percent (CAddressManager::Select).
using AddressDraw = std::function<CPeerAddress(int nNewBias)>;

// The address the outbound thread connects to next, or an invalid address for
// none. nOutbound peers are open already (not inbound), in the network groups
// setConnected. Draws with the new table weighed 10 + 10 * min(nOutbound, 8)
// percent. The search stops without a choice at an invalid draw, one in an
// occupied group, an own address, or at the 101st draw it counts; it skips
// (draws again) an address in a limited network, one tried less than 600 s
// before nNow (adjusted time) while fewer than 30 draws were counted, and one
// not on the network's default port while fewer than 50 were. Takes the
// address manager's lock only inside draw.
CPeerAddress SelectOutboundAddress(const std::set<std::vector<unsigned char>>& setConnected, int nOutbound,
                                   int64_t nNow, const AddressDraw& draw);

// The body of "addcon". It copies "-addnode" into vAddedNodes, then, every
// two minutes: with a name proxy, connects each text by name (a slot each,
// 500 ms apart); otherwise runs OpenAddedConnections with the pass number.
void ThreadOpenAddedConnections();

// One pass of "addcon" without a name proxy: each text of vAddedNodes is
// resolved (look-ups as fNameLookup allows); a text that does not resolve, or
// one with an endpoint a connected peer has, is left out; each other text is
// connected at its endpoint number nPass modulo their count, each into a slot
// of its own (waiting for one), 500 ms apart.
void OpenAddedConnections(unsigned int nPass);

// The body of "dnsseed", run once. When the address manager holds addresses
// already (and "-forcednsseed" is off) it waits 11 s and ends if two or more
// peers are connected by then. Otherwise each DNS seed of the network is
// asked: with a name proxy it becomes a one-shot destination (the proxy
// resolves it); else its host name is resolved here (whatever fNameLookup
// says) and its addresses, on the default port and last seen 3 to 7 days
// ago, go to the address manager with the seed's name resolved as their
// source. Logs "%d addresses found from DNS seeds".
void ThreadDNSAddressSeed();

#endif // ZELVO_NET_CONNECTIONS_H
