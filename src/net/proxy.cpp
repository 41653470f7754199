// Outbound connections: the proxy table, the direct connect with its time-out
// and the SOCKS 4 and SOCKS 5 exchanges.
#include "net/proxy.h"

#include "net/lookup.h"
#include "util/log.h"
#include "util/sync.h"

#include <cassert>
#include <chrono>
#include <cerrno>
#include <vector>

#include <netinet/in.h>

// Opens outbound TCP connections, directly or through a SOCKS proxy. ConnectSocket picks the proxy
// by the destination's network, connects to it and runs the SOCKS exchange on that same socket.
// ConnectSocketByName first tries to turn the text into an address for ConnectSocket and falls
// back to the name proxy. Proxy settings are copied out under the lock, so the blocking calls work
// on private copies. An exchange that fails closes the socket itself, which is why its callers
// simply return.
int nConnectTimeout = DEFAULT_CONNECT_TIMEOUT;
bool fNameLookup = false;

namespace {

// Guards proxySettings and nameProxySetting together; a leaf lock, never held
// across a network call.
CCriticalSection cs_proxySettings;
// The versions start at 0, so until SetProxy is called no network has a proxy.
ProxySetting proxySettings[NET_MAX];
ProxySetting nameProxySetting;

// The end of one SOCKS exchange: a silent proxy must not hold a connection
// thread for ever.
std::chrono::steady_clock::time_point ExchangeDeadline()
{
    // One fixed end for the whole exchange, not a wait per read: with 5000 ms, a first reply after
    // 3 seconds leaves 2 seconds for the rest. The steady clock keeps changes of the system time
    // from moving it.
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(nConnectTimeout);
}

// Sends all of the bytes in one call; false (the caller fails) when the
// socket takes fewer.
bool SendExactly(SOCKET hSocket, const std::vector<unsigned char>& vch)
{
    return SendSocket(hSocket, vch.data(), vch.size()) == static_cast<ssize_t>(vch.size());
}

// Closes the proxy connection and fails with the message.
bool SocksFail(SOCKET& hSocket, const char* pszMessage)
{
    CloseSocket(hSocket);
    return error("%s", pszMessage);
}

const char* Socks5ReplyMessage(unsigned char nCode)
{
    // Code 0x00 means success and is tested by the caller before this is reached.
    switch (nCode) {
    case 0x01: return "Proxy error: general failure";
    case 0x02: return "Proxy error: connection not allowed";
    case 0x03: return "Proxy error: network unreachable";
    case 0x04: return "Proxy error: host unreachable";
    case 0x05: return "Proxy error: connection refused";
    case 0x06: return "Proxy error: TTL expired";
    case 0x07: return "Proxy error: protocol error";
    case 0x08: return "Proxy error: address type not supported";
    default: return "Proxy error: unknown";
    }
}

} // namespace

bool SetProxy(enum Network net, const CNetEndpoint& addrProxy, int nSocksVersion)
{
    assert(net >= 0 && net < NET_MAX);
    if (nSocksVersion != 0 && nSocksVersion != 4 && nSocksVersion != 5)
        return false;
    // Version 0 skips the address check, so a proxy can be cleared with a default endpoint.
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxySettings);
    // Address and version are replaced together under the lock, so a reader cannot pair a new
    // address with an old version.
    proxySettings[net] = std::make_pair(addrProxy, nSocksVersion);
    return true;
}

bool GetProxy(enum Network net, ProxySetting& proxyInfoOut)
{
    assert(net >= 0 && net < NET_MAX);
    LOCK(cs_proxySettings);
    if (!proxySettings[net].second)
        return false;
    // The caller goes on with its own copy; a later SetProxy does not affect a connection already
    // being made.
    proxyInfoOut = proxySettings[net];
    return true;
}

bool IsProxy(const CNetAddress& addr)
{
    LOCK(cs_proxySettings);
    // Entries with version 0 are skipped even if their address matches, since a cleared entry may
    // still hold one. The cast drops the port from the comparison.
    for (const ProxySetting& proxy : proxySettings)
        if (proxy.second && addr == static_cast<const CNetAddress&>(proxy.first))
            return true;
    return false;
}

bool SetNameProxy(const CNetEndpoint& addrProxy, int nSocksVersion)
{
    // Version 4 is refused because Socks4Connect can only send an IPv4 address, while the name
    // proxy has to be given a name.
    if (nSocksVersion != 0 && nSocksVersion != 5)
        return false;
    if (nSocksVersion != 0 && !addrProxy.IsValid())
        return false;
    LOCK(cs_proxySettings);
    nameProxySetting = std::make_pair(addrProxy, nSocksVersion);
    return true;
}

bool GetNameProxy(ProxySetting& nameProxyOut)
{
    LOCK(cs_proxySettings);
    if (!nameProxySetting.second)
        return false;
    nameProxyOut = nameProxySetting;
    return true;
}

bool HaveNameProxy()
{
    LOCK(cs_proxySettings);
    // The answer can be outdated once the lock is released. Code that goes on to use the proxy
    // should call GetNameProxy, which tests and copies in one step.
    return nameProxySetting.second != 0;
}

bool ConnectSocketDirectly(const CNetEndpoint& addrConnect, SOCKET& hSocketRet, int nTimeout)
{
    // Set first, so that every failure below leaves the caller with an invalid handle.
    hSocketRet = INVALID_SOCKET;

    struct sockaddr_storage sockaddr;
    // Goes in as the room available and comes back as the size of the address written, which
    // connect() needs.
    socklen_t len = sizeof(sockaddr);
    if (!addrConnect.GetSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr), &len)) {
        LogPrintf("Cannot connect to %s: unsupported network\n", addrConnect.ToString());
        return false;
    }

    SOCKET hSocket = CreateSocket(sockaddr.ss_family);
    if (hSocket == INVALID_SOCKET)
        return false;
    // Makes connect() return at once, so that the wait is bounded by nTimeout and not by the
    // system's own limit.
    if (!SetSocketNonBlocking(hSocket, true)) {
        CloseSocket(hSocket);
        return false;
    }

    if (connect(hSocket, reinterpret_cast<struct sockaddr*>(&sockaddr), len) == SOCKET_ERROR) {
        const int nErr = GetLastSocketError();
        // The ordinary case: the handshake is still running, and the socket turns writable when it
        // ends, whether it succeeded or not.
        if (nErr == EINPROGRESS || nErr == EAGAIN || nErr == EWOULDBLOCK) {
            const int nRet = WaitSocket(hSocket, POLLOUT, nTimeout);
            if (nRet == 0) {
                LogPrint("net", "connection to %s timeout\n", addrConnect.ToString());
                CloseSocket(hSocket);
                return false;
            }
            if (nRet == SOCKET_ERROR) {
                LogPrintf("select() for %s failed: %i\n", addrConnect.ToString(), GetLastSocketError());
                CloseSocket(hSocket);
                return false;
            }
            // Writable does not mean connected. A refused connection also ends the wait, and only
            // the pending error, such as ECONNREFUSED, tells it from a success.
            int nPending = 0;
            if (!GetSocketPendingError(hSocket, nPending)) {
                LogPrintf("getsockopt() for %s failed: %i\n", addrConnect.ToString(), GetLastSocketError());
                CloseSocket(hSocket);
                return false;
            }
            if (nPending != 0) {
                LogPrintf("connect() to %s failed after select(): %s\n", addrConnect.ToString(),
                          SocketErrorString(nPending));
                CloseSocket(hSocket);
                return false;
            }
        } else if (nErr != EISCONN) {
            // Errors that end the attempt at once; EISCONN means the socket is already connected
            // and goes on to the success path.
            LogPrintf("connect() to %s failed: %i\n", addrConnect.ToString(), nErr);
            CloseSocket(hSocket);
            return false;
        }
    }

    // The SOCKS exchanges and the callers expect a blocking socket.
    if (!SetSocketNonBlocking(hSocket, false)) {
        CloseSocket(hSocket);
        return false;
    }
    hSocketRet = hSocket;
    return true;
}

bool Socks4Connect(const CNetEndpoint& addrDest, SOCKET& hSocket)
{
    LogPrintf("SOCKS4 connecting %s\n", addrDest.ToString());
    // The SOCKS 4 request has room for exactly four address bytes.
    if (!addrDest.IsIPv4())
        return SocksFail(hSocket, "Proxy destination is not IPv4");

    struct sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (!addrDest.GetSockAddr(reinterpret_cast<struct sockaddr*>(&addr), &len) || addr.sin_family != AF_INET)
        return SocksFail(hSocket, "Cannot get proxy destination address");

    // Version 4, CONNECT, the port and the address in network order, the user
    // id "user" and its terminating NUL.
    const unsigned char* pchPort = reinterpret_cast<const unsigned char*>(&addr.sin_port);
    // Taken byte by byte because sockaddr_in already holds network order: port 8080 gives 0x1F,
    // 0x90 on any host.
    const unsigned char* pchAddr = reinterpret_cast<const unsigned char*>(&addr.sin_addr);
    std::vector<unsigned char> vSocks4 = {0x04, 0x01, pchPort[0], pchPort[1], pchAddr[0], pchAddr[1], pchAddr[2],
                                          pchAddr[3], 'u', 's', 'e', 'r', 0x00};
    const std::chrono::steady_clock::time_point deadline = ExchangeDeadline();
    if (!SendExactly(hSocket, vSocks4))
        return SocksFail(hSocket, "Error sending to proxy");

    unsigned char pchRet[8];
    // All 8 bytes are read although only the second is used; any left behind would be taken for
    // the destination's first data.
    if (!RecvAll(hSocket, pchRet, sizeof(pchRet), deadline))
        return SocksFail(hSocket, "Error reading proxy response");
    if (pchRet[1] != 0x5a) {
        CloseSocket(hSocket);
        // 0x5b, request rejected or failed, is the ordinary refusal.
        if (pchRet[1] != 0x5b)
            error("Proxy returned error %d", pchRet[1]);
        return false;
    }
    LogPrintf("SOCKS4 connected %s\n", addrDest.ToString());
    return true;
}

bool Socks5Connect(const std::string& strDest, int port, SOCKET& hSocket)
{
    LogPrintf("SOCKS5 connecting %s\n", strDest);
    // The request carries the length in a single byte, so 255 is the largest it can express.
    if (strDest.size() > 255)
        return SocksFail(hSocket, "Hostname too long");

    const std::chrono::steady_clock::time_point deadline = ExchangeDeadline();

    // Version 5, one method offered: no authentication.
    if (!SendExactly(hSocket, {0x05, 0x01, 0x00}))
        return SocksFail(hSocket, "Error sending to proxy");
    unsigned char pchRet1[2];
    if (!RecvAll(hSocket, pchRet1, sizeof(pchRet1), deadline))
        return SocksFail(hSocket, "Error reading proxy response");
    // Any other method chosen fails, including 0xFF, by which a proxy says that it accepts none of
    // those offered.
    if (pchRet1[0] != 0x05 || pchRet1[1] != 0x00)
        return SocksFail(hSocket, "Proxy failed to initialize");

    // Version 5, CONNECT, reserved, address type domain name, its length and
    // characters, the port high byte first.
    std::vector<unsigned char> vSocks5 = {0x05, 0x01, 0x00, 0x03, static_cast<unsigned char>(strDest.size())};
    vSocks5.insert(vSocks5.end(), strDest.begin(), strDest.end());
    // Here the port is an int in host order, hence the shifts. For "example.org" and port 80 the
    // request is 05 01 00 03 0B, the 11 characters, then 00 50: 18 bytes.
    vSocks5.push_back(static_cast<unsigned char>((port >> 8) & 0xff));
    vSocks5.push_back(static_cast<unsigned char>(port & 0xff));
    if (!SendExactly(hSocket, vSocks5))
        return SocksFail(hSocket, "Error sending to proxy");

    unsigned char pchRet2[4];
    // Only the fixed part is read first, because its fourth byte decides how long the address
    // after it is.
    if (!RecvAll(hSocket, pchRet2, sizeof(pchRet2), deadline))
        return SocksFail(hSocket, "Error reading proxy response");
    if (pchRet2[0] != 0x05)
        return SocksFail(hSocket, "Proxy failed to accept request");
    if (pchRet2[1] != 0x00)
        return SocksFail(hSocket, Socks5ReplyMessage(pchRet2[1]));
    if (pchRet2[2] != 0x00)
        return SocksFail(hSocket, "Error: malformed proxy response");

    // The bound address, by its type, and the bound port: read and dropped.
    unsigned char pchRet3[256];
    // At most 255, from a one-byte length, so the address always fits the 256-byte buffer.
    size_t nAddrLen = 0;
    switch (pchRet2[3]) {
    case 0x01:
        nAddrLen = 4;
        break;
    case 0x04:
        nAddrLen = 16;
        break;
    case 0x03:
        // The length byte lands in the buffer that the name then overwrites, so it is saved in
        // nAddrLen first.
        if (!RecvAll(hSocket, pchRet3, 1, deadline))
            return SocksFail(hSocket, "Error reading from proxy");
        nAddrLen = pchRet3[0];
        break;
    default:
        return SocksFail(hSocket, "Error: malformed proxy response");
    }
    if (!RecvAll(hSocket, pchRet3, nAddrLen, deadline))
        return SocksFail(hSocket, "Error reading from proxy");
    // These two bytes end the reply; the next byte on the socket belongs to the destination.
    if (!RecvAll(hSocket, pchRet3, 2, deadline))
        return SocksFail(hSocket, "Error reading from proxy");

    LogPrintf("SOCKS5 connected %s\n", strDest);
    return true;
}

bool ConnectSocket(const CNetEndpoint& addrDest, SOCKET& hSocketRet, int nTimeout)
{
    ProxySetting proxy;
    if (!GetProxy(addrDest.GetNetwork(), proxy))
        return ConnectSocketDirectly(addrDest, hSocketRet, nTimeout);

    SOCKET hSocket = INVALID_SOCKET;
    // nTimeout covers only the TCP connect to the proxy. The exchange after it has its own bound,
    // nConnectTimeout, so the whole call can take about the sum of both.
    if (!ConnectSocketDirectly(proxy.first, hSocket, nTimeout))
        return false;

    switch (proxy.second) {
    case 4:
        if (!Socks4Connect(addrDest, hSocket))
            return false;
        break;
    case 5:
        if (!Socks5Connect(addrDest.ToStringIP(), addrDest.GetPort(), hSocket))
            return false;
        break;
    default:
        // No exchange has run on this path, so the socket is still open and has to be closed here.
        CloseSocket(hSocket);
        return false;
    }

    hSocketRet = hSocket;
    return true;
}

bool ConnectSocketByName(CNetEndpoint& addr, SOCKET& hSocketRet, const char* pszDest, int portDefault, int nTimeout)
{
    int port = portDefault;
    std::string strDest;
    SplitHostPort(std::string(pszDest), port, strDest);

    ProxySetting nameProxy;
    // Read once, so that the choice not to resolve and the later use of the proxy rest on the same
    // setting even if SetNameProxy runs in between.
    const bool fHaveNameProxy = GetNameProxy(nameProxy);

    // Names go to the name proxy unresolved; numeric texts and overlay names
    // are parsed here in any case.
    std::vector<CNetAddress> vIP;
    // With a name proxy set, the last argument is false whatever fNameLookup says, which keeps the
    // name out of local resolution.
    if (LookupHost(strDest.c_str(), vIP, 1, fNameLookup && !fHaveNameProxy) && vIP[0].IsValid()) {
        addr = CNetEndpoint(vIP[0], static_cast<unsigned short>(port));
        return ConnectSocket(addr, hSocketRet, nTimeout);
    }

    // No address is known for the name, so whatever the caller had in addr is not left standing as
    // the endpoint.
    addr = CNetEndpoint();
    LookupNumeric("0.0.0.0", addr, 0);
    if (!fHaveNameProxy)
        return false;

    SOCKET hSocket = INVALID_SOCKET;
    // Connects straight to the name proxy; going through ConnectSocket would apply the proxy of
    // that address's network to it.
    if (!ConnectSocketDirectly(nameProxy.first, hSocket, nTimeout))
        return false;
    // SetNameProxy stores only 0 or 5 and GetNameProxy refuses 0, so this guards the SOCKS 5
    // exchange should the setter ever accept more.
    if (nameProxy.second != 5) {
        CloseSocket(hSocket);
        return false;
    }
    if (!Socks5Connect(strDest, port, hSocket))
        return false;

    hSocketRet = hSocket;
    return true;
}
