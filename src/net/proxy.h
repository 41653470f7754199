// Outbound TCP connections: directly with a bounded connect time, through the
// SOCKS 4 or SOCKS 5 proxy set for the destination's network, or by host name
// through a SOCKS 5 name proxy that resolves the name so that it never is
// resolved here. Also the proxy table these choose by.
//
// Every function may be called from any thread. cs_proxySettings is held only
// while an entry is copied in or out, never across resolution or network
// input and output. The connect and SOCKS functions block the calling thread:
// the connect for at most its time-out, each SOCKS exchange for at most
// nConnectTimeout. Failures return false after the log lines named below;
// a function that fails closes every socket it opened, and a caller receives
// a socket only on success and then owns it.
#ifndef ZELVO_NET_PROXY_H
#define ZELVO_NET_PROXY_H

#include "net/netaddress.h"
#include "net/socket.h"

#include <string>
#include <utility>

static constexpr int DEFAULT_CONNECT_TIMEOUT = 5000;

// Milliseconds an outbound connect may take, and the bound of each SOCKS
// exchange. Start-up sets it from "-timeout" (values 1 to 599999) before any
// connection is made.
extern int nConnectTimeout;
// Whether host names may be resolved (start-up: "-dns", default on). When
// false, peers given by name connect only through a name proxy.
extern bool fNameLookup;

// A proxy's endpoint and its SOCKS version: 4 or 5, 0 for no proxy.
typedef std::pair<CNetEndpoint, int> ProxySetting;

// Sets the proxy of a network (below NET_MAX). False, with the table
// unchanged, for a version other than 0, 4 or 5 and for a non-zero version
// with an invalid address. Version 0 stores an entry that counts as none.
// Takes cs_proxySettings.
bool SetProxy(enum Network net, const CNetEndpoint& addrProxy, int nSocksVersion);
// Copies the network's proxy into proxyInfoOut and returns true when it has
// one (version not 0); false with proxyInfoOut unchanged otherwise.
bool GetProxy(enum Network net, ProxySetting& proxyInfoOut);
// Whether the address (port ignored) is that of a per-network proxy with a
// non-zero version; the name proxy does not count.
bool IsProxy(const CNetAddress& addr);

// The name proxy, as SetProxy but for versions 0 and 5 only.
bool SetNameProxy(const CNetEndpoint& addrProxy, int nSocksVersion);
bool GetNameProxy(ProxySetting& nameProxyOut);
bool HaveNameProxy();

// A TCP connection to addrDest: through the proxy of the destination's
// network (GetNetwork) when it has one, else directly; nTimeout milliseconds
// bound the TCP connect. On success hSocketRet is the connected, blocking socket.
bool ConnectSocket(const CNetEndpoint& addrDest, SOCKET& hSocketRet, int nTimeout);

// A TCP connection to pszDest, "host[:port]" with portDefault when it names
// no port. The host is parsed locally when numeric or an overlay name, else
// resolved only when fNameLookup is set and no name proxy is set; addr then
// becomes the endpoint and ConnectSocket connects to it. A host that gives no
// valid address goes, by name, through the name proxy (SOCKS 5), and addr is
// left at 0.0.0.0 port 0; without a name proxy that fails with no log line.
bool ConnectSocketByName(CNetEndpoint& addr, SOCKET& hSocketRet, const char* pszDest, int portDefault,
                         int nTimeout);

// The steps ConnectSocket and ConnectSocketByName are made of.
//
// Connects without a proxy. Logs "Cannot connect to %s: unsupported network"
// for Tor and I2P destinations, "connection to %s timeout" under "net" when
// nTimeout passes, and the failing call's line with its error code otherwise.
bool ConnectSocketDirectly(const CNetEndpoint& addrConnect, SOCKET& hSocketRet, int nTimeout);
// The SOCKS 4 CONNECT exchange (IPv4 destinations only, user id "user") on
// a socket connected to the proxy. On failure the socket is closed and
// hSocket set to INVALID_SOCKET.
bool Socks4Connect(const CNetEndpoint& addrDest, SOCKET& hSocket);
// The SOCKS 5 exchange without authentication, the destination sent as a
// domain name (also a numeric one) of at most 255 characters. On failure the
// socket is closed and hSocket set to INVALID_SOCKET.
bool Socks5Connect(const std::string& strDest, int port, SOCKET& hSocket);

#endif // ZELVO_NET_PROXY_H
