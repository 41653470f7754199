// Network addresses (16 bytes in IPv6 layout: IPv4 as IPv4-mapped, Tor and I2P
// under their OnionCat and GarliCat prefixes) with the classification the node
// decides by, and endpoints (an address with a TCP port). Plain values: no
// locks, no state; usable from any thread.
#ifndef ZELVO_NET_NETADDRESS_H
#define ZELVO_NET_NETADDRESS_H

#include "util/serialize.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

// The networks an address can belong to; NET_MAX bounds every per-network table.
enum Network {
    NET_UNROUTABLE = 0,
    NET_IPV4,
    NET_IPV6,
    NET_TOR,
    NET_I2P,

    NET_MAX,
};

// "ipv4", "ipv6", "tor" and "i2p" in any case; every other text gives
// NET_UNROUTABLE, which callers take as naming no network.
enum Network ParseNetwork(std::string net);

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
    // The first address LookupHost finds for the name (a numeric text or an
    // overlay name; any host name only with fAllowLookup); all zero when none.
    explicit CNetAddress(const char* pszIp, bool fAllowLookup = false);
    explicit CNetAddress(const std::string& strIp, bool fAllowLookup = false);

    // Copies the 16 bytes of ipIn (on an endpoint the port stays).
    void SetIP(const CNetAddress& ipIn) { std::memcpy(ip, ipIn.ip, sizeof(ip)); }

    // Parses the overlay names: 16 Base32 characters (either case) followed by
    // ".onion" give a Tor address, followed by ".oc.b32.i2p" an I2P address.
    // Any other text, including one whose part before the suffix is not
    // exactly 16 Base32 characters, returns false and leaves the address
    // unchanged. Every name resolution tries this first, so such names never
    // reach the platform resolver.
    bool SetSpecial(const std::string& strName);

    bool IsIPv4() const;    // ::ffff:0:0/96, IPv4-mapped
    bool IsIPv6() const;    // neither IPv4, Tor nor I2P
    bool IsTor() const;     // fd87:d87e:eb43::/48, OnionCat
    bool IsI2P() const;     // fd60:db4d:ddb5::/48, GarliCat
    bool IsRFC1918() const; // IPv4 private: 10/8, 192.168/16, 172.16/12
    bool IsRFC3927() const; // IPv4 link-local: 169.254/16
    bool IsRFC3849() const; // 2001:db8::/32, documentation
    bool IsRFC3964() const; // 2002::/16, 6to4
    bool IsRFC6052() const; // 64:ff9b::/96, IPv4 translation prefix
    bool IsRFC4380() const; // 2001::/32, Teredo
    bool IsRFC4862() const; // fe80::/64, link-local
    bool IsRFC4193() const; // fc00::/7, unique local (holds the Tor and I2P prefixes)
    bool IsRFC6145() const; // ::ffff:0:0:0/96, IPv4-translated
    bool IsRFC4843() const; // 2001:10::/28, ORCHID
    bool IsLocal() const;   // IPv4 0/8 and 127/8, and ::1
    bool IsMulticast() const; // IPv4 224/4 and ff00::/8
    // False for the all-zero address, the IPv4-mapped prefix displaced by
    // three bytes, 2001:db8::/32, 0.0.0.0 and 255.255.255.255.
    bool IsValid() const;
    // Valid and none of private, link-local, unique local (Tor and I2P
    // excepted), ORCHID or local: an address worth storing and relaying.
    bool IsRoutable() const;

    // NET_UNROUTABLE when not routable; else NET_IPV4, NET_TOR, NET_I2P or NET_IPV6.
    enum Network GetNetwork() const;

    // The network-group key that spreads connections and address-manager
    // buckets over independent networks: a class byte (0 not routable, 1
    // IPv4 and IPv4 carried in IPv6, 2 IPv6, 3 Tor, 4 I2P) and the leading
    // bits of the address (IPv4: /16; IPv6: /32, 2011:470::/32 /36; Tor and
    // I2P: 4 bits after the prefix; Teredo: the /16 of its IPv4 server,
    // inverted as Teredo stores it).
    std::vector<unsigned char> GetGroup() const;

    // The first 8 bytes of the double SHA-256 of the 16 bytes, little-endian.
    uint64_t GetHash() const;

    // How well a peer at the partner address (null: none given) can reach
    // this own address: 0 unreachable (this address is not routable), 1
    // default, 2 Teredo, 3 weak IPv6 (tunnels), 4 IPv4, 5 strong IPv6, 6 the
    // same overlay network.
    int GetReachabilityFrom(const CNetAddress* paddrPartner = nullptr) const;

    // Byte n counted from the end: byte 15 - n of the address, so the octets
    // a.b.c.d of an IPv4 address are bytes 3, 2, 1, 0. n must be below 16.
    unsigned int GetByte(int n) const { return ip[15 - n]; }

    // For an IPv4 address the four octets, true; otherwise false and nothing written.
    bool GetInAddr(struct in_addr* pipv4Addr) const;
    // The 16 bytes; always true.
    bool GetIn6Addr(struct in6_addr* pipv6Addr) const;

    // Tor and I2P: the 10 bytes after the prefix in lower-case Base32 and
    // ".onion" or ".oc.b32.i2p" (SetSpecial's inverse). Otherwise the platform's
    // numeric form (getnameinfo): dotted decimal for IPv4, the compressed
    // hexadecimal form for IPv6.
    std::string ToStringIP() const;
    std::string ToString() const { return ToStringIP(); }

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
    // From a socket address; the family must be AF_INET (AF_INET6).
    explicit CNetEndpoint(const struct sockaddr_in& addr);
    explicit CNetEndpoint(const struct sockaddr_in6& addr);
    // The single result of Lookup for host[:port] (port portDefault, or 0,
    // when the text has none); all zero with port 0 when it finds nothing.
    // Host names are looked up only with fAllowLookup.
    explicit CNetEndpoint(const char* pszIpPort, bool fAllowLookup = false);
    CNetEndpoint(const char* pszIpPort, int portDefault, bool fAllowLookup = false);
    explicit CNetEndpoint(const std::string& strIpPort, bool fAllowLookup = false);
    CNetEndpoint(const std::string& strIpPort, int portDefault, bool fAllowLookup = false);

    // From an AF_INET or AF_INET6 socket address; any other family returns
    // false and leaves the value unchanged.
    bool SetSockAddr(const struct sockaddr* paddr);
    // Writes the socket address (port in network order, the rest zero) for an
    // IPv4 or IPv6 address and sets *addrlen to its size. False, with nothing
    // written, for Tor and I2P addresses and when *addrlen is smaller than
    // sockaddr_in (IPv4) or sockaddr_in6 (IPv6).
    bool GetSockAddr(struct sockaddr* paddr, socklen_t* addrlen) const;

    unsigned short GetPort() const { return port; }
    void SetPort(unsigned short portIn) { port = portIn; }

    // The 16 address bytes followed by the port's high and low byte (18 bytes).
    std::vector<unsigned char> GetKey() const;

    // The port in decimal.
    std::string ToStringPort() const;
    // "address:port" for IPv4, Tor and I2P; "[address]:port" for IPv6.
    std::string ToStringIPPort() const;
    std::string ToString() const { return ToStringIPPort(); }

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

// Records the clock (seconds) that a peer at ip reported in its "version":
// AddTimeData of util/timedata with the address's 16 bytes, so each address
// counts once. Any thread.
void AddTimeData(const CNetAddress& ip, int64_t nTime);

#endif // ZELVO_NET_NETADDRESS_H
