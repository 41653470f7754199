// Network addresses (16 bytes in IPv6 layout, IPv4 as IPv4-mapped) and
// endpoints (an address with a TCP port), the values the network layer names peers by.
#ifndef ZELVO_NET_NETADDRESS_H
#define ZELVO_NET_NETADDRESS_H

#include "util/serialize.h"

#include <cstdint>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#endif

// The networks an address can belong to; NET_MAX bounds every per-network table.
enum Network {
    NET_UNROUTABLE = 0,
    NET_IPV4,
    NET_IPV6,
    NET_TOR,
    NET_I2P,

    NET_MAX,
};

// A network address: 16 bytes in network byte order, laid out as an IPv6
// address. IPv4 addresses are held IPv4-mapped (::ffff:a.b.c.d, bytes 12 to 15
// the four octets). The default value, all zero, is not a valid address.
// Serialized as the 16 bytes. Ordered byte-wise (memcmp): the key order of
// every map and set keyed by address.
class CNetAddress
{
protected:
    unsigned char ip[16];

public:
    CNetAddress() { std::memset(ip, 0, sizeof(ip)); }
    // The IPv4-mapped form of the address.
    explicit CNetAddress(const struct in_addr& ipv4Addr);
    // The 16 bytes as they are.
    explicit CNetAddress(const struct in6_addr& ipv6Addr);

    // Copies the 16 bytes of ipIn (on an endpoint the port stays).
    void SetIP(const CNetAddress& ipIn) { std::memcpy(ip, ipIn.ip, sizeof(ip)); }

    // Byte n counted from the end: byte 15 - n of the address, so the octets
    // a.b.c.d of an IPv4 address are bytes 3, 2, 1, 0. n must be below 16.
    unsigned int GetByte(int n) const { return ip[15 - n]; }

    friend bool operator==(const CNetAddress& a, const CNetAddress& b) { return std::memcmp(a.ip, b.ip, 16) == 0; }
    friend bool operator!=(const CNetAddress& a, const CNetAddress& b) { return !(a == b); }
    friend bool operator<(const CNetAddress& a, const CNetAddress& b) { return std::memcmp(a.ip, b.ip, 16) < 0; }

    IMPLEMENT_SERIALIZE(READWRITE(ip);)
};

// An address with a TCP port (host order in memory). Serialized as the 16
// address bytes and then the port in network order (high byte first), 18
// bytes. Ordered by address, then by port.
class CNetEndpoint : public CNetAddress
{
protected:
    unsigned short port;

public:
    CNetEndpoint() : port(0) {}
    CNetEndpoint(const CNetAddress& addr, unsigned short portIn) : CNetAddress(addr), port(portIn) {}
    CNetEndpoint(const struct in_addr& ipv4Addr, unsigned short portIn) : CNetAddress(ipv4Addr), port(portIn) {}
    CNetEndpoint(const struct in6_addr& ipv6Addr, unsigned short portIn) : CNetAddress(ipv6Addr), port(portIn) {}

    unsigned short GetPort() const { return port; }
    void SetPort(unsigned short portIn) { port = portIn; }

    // The 16 address bytes followed by the port's high and low byte (18 bytes).
    std::vector<unsigned char> GetKey() const;

    friend bool operator==(const CNetEndpoint& a, const CNetEndpoint& b)
    {
        return static_cast<const CNetAddress&>(a) == static_cast<const CNetAddress&>(b) && a.port == b.port;
    }
    friend bool operator!=(const CNetEndpoint& a, const CNetEndpoint& b) { return !(a == b); }
    friend bool operator<(const CNetEndpoint& a, const CNetEndpoint& b)
    {
        const CNetAddress& aa = a;
        const CNetAddress& ba = b;
        return aa < ba || (aa == ba && a.port < b.port);
    }

    IMPLEMENT_SERIALIZE(
        READWRITE(ip);
        if constexpr (ser_action.ForRead()) {
            unsigned char portBE[2];
            READWRITE(portBE);
            port = static_cast<unsigned short>(portBE[0] << 8 | portBE[1]);
        } else {
            unsigned char portBE[2] = {static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port & 0xff)};
            READWRITE(portBE);
        })
};

#endif // ZELVO_NET_NETADDRESS_H
