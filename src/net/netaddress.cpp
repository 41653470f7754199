// Network addresses and endpoints: construction, classification, groups,
// reachability, socket addresses and text forms.
#include "net/netaddress.h"

#include "net/lookup.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/strencodings.h"
#include "util/timedata.h"

#include <algorithm>
#include <cassert>
#include <cctype>

#include <netdb.h>

namespace {

// The twelve bytes in front of an IPv4 address in its IPv4-mapped form.
const unsigned char pchIPv4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
// The OnionCat (Tor) and GarliCat (I2P) prefixes: the 10 bytes of the overlay
// name follow them.
const unsigned char pchOnionCat[6] = {0xfd, 0x87, 0xd8, 0x7e, 0xeb, 0x43};
const unsigned char pchGarliCat[6] = {0xfd, 0x60, 0xdb, 0x4d, 0xdd, 0xb5};

const char* const ONION_SUFFIX = ".onion";
const char* const I2P_SUFFIX = ".oc.b32.i2p";

// Only inside the reachability computation: the partner's network when no
// partner is given, and a Teredo address, which reaches others differently
// from native IPv6.
enum {
    // Starting at NET_MAX keeps these two values apart from those of the real networks, so one
    // switch can handle both kinds.
    NET_NO_PARTNER = NET_MAX,
    NET_TEREDO,
};

// Reachability scores, from worst to best.
enum {
    // The order is the meaning: GetLocal compares these as plain integers, so moving an entry
    // changes which own address peers are shown.
    REACH_UNREACHABLE,
    REACH_DEFAULT,
    REACH_TEREDO,
    REACH_IPV6_WEAK,
    REACH_IPV4,
    REACH_IPV6_STRONG,
    REACH_PRIVATE,
};

bool EndsWith(const std::string& str, const char* pszSuffix)
{
    const size_t nLen = std::strlen(pszSuffix);
    // The length test comes first, since the subtraction would wrap for a text shorter than the
    // suffix.
    return str.size() >= nLen && str.compare(str.size() - nLen, nLen, pszSuffix) == 0;
}

bool IsBase32Char(char c)
{
    // The cast matters because tolower is undefined for negative char values other than EOF.
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (l >= 'a' && l <= 'z') || (l >= '2' && l <= '7');
}

// The 10 bytes an overlay name's part before its suffix stands for: exactly 16
// Base32 characters, every one of them decoded.
bool DecodeOverlayName(const std::string& strPart, std::vector<unsigned char>& vchOut)
{
    // 16 characters of 5 bits make 80 bits, exactly the 10 bytes that follow a 6-byte prefix in
    // the 16-byte address.
    if (strPart.size() != 16 || !std::all_of(strPart.begin(), strPart.end(), IsBase32Char))
        return false;
    bool fInvalid = false;
    vchOut = DecodeBase32(strPart.c_str(), &fInvalid);
    return !fInvalid && vchOut.size() == 10;
}

// The extended network of an address (NET_NO_PARTNER for none), for reachability.
int GetExtendedNetwork(const CNetAddress* paddr)
{
    if (paddr == nullptr)
        return NET_NO_PARTNER;
    // Tested before GetNetwork, which would report a Teredo address as plain NET_IPV6.
    if (paddr->IsRFC4380())
        return NET_TEREDO;
    return paddr->GetNetwork();
}

} // namespace

enum Network ParseNetwork(std::string net)
{
    for (char& c : net)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (net == "ipv4") return NET_IPV4;
    if (net == "ipv6") return NET_IPV6;
    if (net == "tor") return NET_TOR;
    if (net == "i2p") return NET_I2P;
    // Doubles as the answer for an unknown name, so a caller can tell a bad text by it.
    return NET_UNROUTABLE;
}

CNetAddress::CNetAddress(const struct in_addr& ipv4Addr)
{
    std::memcpy(ip, pchIPv4, sizeof(pchIPv4));
    std::memcpy(ip + 12, &ipv4Addr, 4);
}

CNetAddress::CNetAddress(const struct in6_addr& ipv6Addr)
{
    std::memcpy(ip, &ipv6Addr, 16);
}

CNetAddress::CNetAddress(const char* pszIp, bool fAllowLookup) : CNetAddress()
{
    std::vector<CNetAddress> vIP;
    // When nothing is found the object stays as the default constructor left it; no error is
    // reported.
    if (LookupHost(pszIp, vIP, 1, fAllowLookup))
        *this = vIP[0];
}

CNetAddress::CNetAddress(const std::string& strIp, bool fAllowLookup) : CNetAddress(strIp.c_str(), fAllowLookup)
{
}

// Decodes the part before the suffix first and writes ip only when that worked, so a refused name
// leaves the address unchanged. The suffix must be in lower case, while the part before it may use
// either case.
bool CNetAddress::SetSpecial(const std::string& strName)
{
    std::vector<unsigned char> vchAddr;
    if (strName.size() > std::strlen(ONION_SUFFIX) && EndsWith(strName, ONION_SUFFIX)) {
        if (!DecodeOverlayName(strName.substr(0, strName.size() - std::strlen(ONION_SUFFIX)), vchAddr))
            return false;
        // Prefix and name together overwrite the whole address, 6 + 10 bytes, so nothing of the
        // former value survives.
        std::memcpy(ip, pchOnionCat, sizeof(pchOnionCat));
        std::memcpy(ip + sizeof(pchOnionCat), vchAddr.data(), vchAddr.size());
        return true;
    }
    if (strName.size() > std::strlen(I2P_SUFFIX) && EndsWith(strName, I2P_SUFFIX)) {
        if (!DecodeOverlayName(strName.substr(0, strName.size() - std::strlen(I2P_SUFFIX)), vchAddr))
            return false;
        std::memcpy(ip, pchGarliCat, sizeof(pchGarliCat));
        std::memcpy(ip + sizeof(pchGarliCat), vchAddr.data(), vchAddr.size());
        return true;
    }
    return false;
}

bool CNetAddress::IsIPv4() const
{
    return std::memcmp(ip, pchIPv4, sizeof(pchIPv4)) == 0;
}

bool CNetAddress::IsIPv6() const
{
    // Defined by exclusion: whatever is not IPv4-mapped and has no overlay prefix counts as IPv6,
    // even the all-zero address.
    return !IsIPv4() && !IsTor() && !IsI2P();
}

bool CNetAddress::IsTor() const
{
    return std::memcmp(ip, pchOnionCat, sizeof(pchOnionCat)) == 0;
}

bool CNetAddress::IsI2P() const
{
    return std::memcmp(ip, pchGarliCat, sizeof(pchGarliCat)) == 0;
}

bool CNetAddress::IsRFC1918() const
{
    return IsIPv4() && (GetByte(3) == 10 || (GetByte(3) == 192 && GetByte(2) == 168) ||
                        (GetByte(3) == 172 && GetByte(2) >= 16 && GetByte(2) <= 31));
}

bool CNetAddress::IsRFC3927() const
{
    return IsIPv4() && GetByte(3) == 169 && GetByte(2) == 254;
}

bool CNetAddress::IsRFC3849() const
{
    // The documentation range 2001:db8::/32, which IsValid rejects.
    return ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0x0d && ip[3] == 0xb8;
}

bool CNetAddress::IsRFC3964() const
{
    // 6to4, 2002::/16. GetGroup reads the embedded IPv4 address from the bytes right after this
    // prefix.
    return ip[0] == 0x20 && ip[1] == 0x02;
}

bool CNetAddress::IsRFC6052() const
{
    static const unsigned char pchRFC6052[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    return std::memcmp(ip, pchRFC6052, sizeof(pchRFC6052)) == 0;
}

bool CNetAddress::IsRFC4380() const
{
    return ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0 && ip[3] == 0;
}

bool CNetAddress::IsRFC4862() const
{
    static const unsigned char pchRFC4862[8] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0};
    return std::memcmp(ip, pchRFC4862, sizeof(pchRFC4862)) == 0;
}

bool CNetAddress::IsRFC4193() const
{
    // The mask drops the lowest bit, so first bytes fc and fd both match. The two overlay prefixes
    // begin with fd and match as well, which IsRoutable has to allow for.
    return (ip[0] & 0xfe) == 0xfc;
}

bool CNetAddress::IsRFC6145() const
{
    // Here ff ff sits in bytes 8 and 9, not 10 and 11 as in the IPv4-mapped form, so IsIPv4 is
    // false for these addresses.
    static const unsigned char pchRFC6145[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0};
    return std::memcmp(ip, pchRFC6145, sizeof(pchRFC6145)) == 0;
}

bool CNetAddress::IsRFC4843() const
{
    // A 28-bit prefix: the mask ignores the low half of the fourth byte, so 2001:10:: to 2001:1f::
    // match.
    return ip[0] == 0x20 && ip[1] == 0x01 && ip[2] == 0x00 && (ip[3] & 0xf0) == 0x10;
}

// Tells loopback and 0.x.x.x addresses by their bytes alone. The free function IsLocal is a
// different test: it looks an address up among the node's own.
bool CNetAddress::IsLocal() const
{
    if (IsIPv4() && (GetByte(3) == 0 || GetByte(3) == 127))
        return true;
    static const unsigned char pchLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(ip, pchLoopback, sizeof(pchLoopback)) == 0;
}

bool CNetAddress::IsMulticast() const
{
    // First octets 224 to 239 share the high half e0; for IPv6 the first byte ff decides.
    return (IsIPv4() && (GetByte(3) & 0xf0) == 0xe0) || ip[0] == 0xff;
}

bool CNetAddress::IsValid() const
{
    // The IPv4-mapped prefix three bytes early: what an old peer's mangled
    // address record looks like.
    if (std::memcmp(ip, pchIPv4 + 3, sizeof(pchIPv4) - 3) == 0)
        return false;

    static const unsigned char pchNone[16] = {};
    if (std::memcmp(ip, pchNone, 16) == 0)
        return false;

    if (IsRFC3849())
        return false;

    if (IsIPv4()) {
        // The first octet is widened to unsigned before the shift, because 128 or more shifted by
        // 24 does not fit a signed int.
        const uint32_t nAddr = static_cast<uint32_t>(ip[12]) << 24 | ip[13] << 16 | ip[14] << 8 | ip[15];
        if (nAddr == 0xffffffff || nAddr == 0)
            return false;
    }
    return true;
}

bool CNetAddress::IsRoutable() const
{
    // Overlay addresses are exempted from the private-range test because their prefixes lie inside
    // that range; without this no Tor or I2P address would be routable.
    return IsValid() && !(IsRFC1918() || IsRFC3927() || IsRFC4862() || (IsRFC4193() && !IsTor() && !IsI2P()) ||
                          IsRFC4843() || IsLocal());
}

enum Network CNetAddress::GetNetwork() const
{
    if (!IsRoutable())
        return NET_UNROUTABLE;
    if (IsIPv4())
        return NET_IPV4;
    if (IsTor())
        return NET_TOR;
    if (IsI2P())
        return NET_I2P;
    return NET_IPV6;
}

std::vector<unsigned char> CNetAddress::GetGroup() const
{
    std::vector<unsigned char> vchRet;
    int nClass = NET_IPV6;
    int nStartByte = 0;
    int nBits = 16;

    if (!IsRoutable()) {
        // Local, private, link-local and invalid addresses share one group.
        nClass = NET_UNROUTABLE;
        nBits = 0;
    } else if (IsIPv4() || IsRFC6145() || IsRFC6052()) {
        nClass = NET_IPV4;
        // These forms hold the IPv4 address in the last four bytes; the 16 bits set above then
        // take its first two.
        nStartByte = 12;
    } else if (IsRFC3964()) {
        // 6to4 carries the IPv4 address in bytes 2 to 5.
        nClass = NET_IPV4;
        nStartByte = 2;
    } else if (IsRFC4380()) {
        // Teredo stores its IPv4 address inverted in bytes 12 to 15.
        vchRet.push_back(NET_IPV4);
        vchRet.push_back(ip[12] ^ 0xff);
        vchRet.push_back(ip[13] ^ 0xff);
        return vchRet;
    } else if (IsTor()) {
        nClass = NET_TOR;
        // Skips the prefix, which is the same for every address of the overlay. Four bits of the
        // name then split it into at most 16 groups.
        nStartByte = 6;
        nBits = 4;
    } else if (IsI2P()) {
        nClass = NET_I2P;
        nStartByte = 6;
        nBits = 4;
    } else if (ip[0] == 0x20 && ip[1] == 0x11 && ip[2] == 0x04 && ip[3] == 0x70) {
        // One provider hands out /36 blocks from this /32.
        nBits = 36;
    } else {
        nBits = 32;
    }

    vchRet.push_back(static_cast<unsigned char>(nClass));
    for (; nBits >= 8; nBits -= 8)
        vchRet.push_back(ip[nStartByte++]);
    // The leftover bits keep their value and the unused low bits are set to 1. With 36 bits, four
    // whole bytes are stored and 4 bits remain, so a fifth byte 5a is stored as 5f.
    if (nBits > 0)
        vchRet.push_back(ip[nStartByte] | ((1 << (8 - nBits)) - 1));
    return vchRet;
}

uint64_t CNetAddress::GetHash() const
{
    // Covers the address only, so endpoints that differ just in port hash alike.
    const uint256 hash = Hash(ip, ip + 16);
    uint64_t nRet = 0;
    // Byte 0 ends up lowest, which makes the value independent of the machine's byte order.
    for (int i = 7; i >= 0; i--)
        nRet = nRet << 8 | hash.begin()[i];
    return nRet;
}

// Rates how well the partner could reach this address, higher being better. GetLocal calls it on
// each own address with the peer as partner. For a native IPv6 peer, an own native IPv6 address
// rates 5 and beats IPv4 at 4, while a 6to4 one rates 3 and loses to it.
int CNetAddress::GetReachabilityFrom(const CNetAddress* paddrPartner) const
{
    if (!IsRoutable())
        return REACH_UNREACHABLE;

    const int ourNet = GetExtendedNetwork(this);
    const int theirNet = GetExtendedNetwork(paddrPartner);
    // IPv6 forms that wrap an IPv4 address; GetNetwork calls them NET_IPV6, so the difference has
    // to be kept separately.
    const bool fTunnel = IsRFC3964() || IsRFC6052() || IsRFC6145();

    // By the partner's network, then by ours.
    switch (theirNet) {
    case NET_IPV4:
        return ourNet == NET_IPV4 ? REACH_IPV4 : REACH_DEFAULT;
    case NET_IPV6:
        switch (ourNet) {
        case NET_IPV4: return REACH_IPV4;
        case NET_IPV6: return fTunnel ? REACH_IPV6_WEAK : REACH_IPV6_STRONG;
        case NET_TEREDO: return REACH_TEREDO;
        default: return REACH_DEFAULT;
        }
    case NET_TOR:
        switch (ourNet) {
        case NET_IPV4: return REACH_IPV4;  // Tor exits reach IPv4
        case NET_TOR: return REACH_PRIVATE;
        default: return REACH_DEFAULT;
        }
    case NET_I2P:
        // Outside its own network an I2P partner rates everything routable alike, which leaves the
        // choice to the score.
        return ourNet == NET_I2P ? REACH_PRIVATE : REACH_DEFAULT;
    case NET_TEREDO:
        switch (ourNet) {
        case NET_IPV4: return REACH_IPV4;
        // Even native IPv6 is only weak for a Teredo partner, so an IPv4 address is preferred.
        case NET_IPV6: return REACH_IPV6_WEAK;
        case NET_TEREDO: return REACH_TEREDO;
        default: return REACH_DEFAULT;
        }
    default:  // no partner, or an unroutable one
        // With no partner to match, an overlay address ranks first, then IPv4, IPv6 and Teredo.
        switch (ourNet) {
        case NET_IPV4: return REACH_IPV4;
        case NET_IPV6: return REACH_IPV6_WEAK;
        case NET_TOR:
        case NET_I2P: return REACH_PRIVATE;
        case NET_TEREDO: return REACH_TEREDO;
        default: return REACH_DEFAULT;
        }
    }
}

bool CNetAddress::GetInAddr(struct in_addr* pipv4Addr) const
{
    // On failure the caller's structure is left untouched.
    if (!IsIPv4())
        return false;
    std::memcpy(pipv4Addr, ip + 12, 4);
    return true;
}

// Succeeds for each kind of address, giving IPv4 in its mapped form; AddTimeData relies on this
// and ignores the result.
bool CNetAddress::GetIn6Addr(struct in6_addr* pipv6Addr) const
{
    std::memcpy(pipv6Addr, ip, 16);
    return true;
}

std::string CNetAddress::ToStringIP() const
{
    // The reverse of SetSpecial. It must come before the socket path, since GetSockAddr refuses
    // overlay addresses.
    if (IsTor())
        return EncodeBase32(&ip[6], 10) + ONION_SUFFIX;
    if (IsI2P())
        return EncodeBase32(&ip[6], 10) + I2P_SUFFIX;

    // The port is irrelevant here; the endpoint exists only to produce a socket address for
    // getnameinfo. NI_NUMERICHOST below keeps that call from looking up a host name.
    CNetEndpoint endpoint(*this, 0);
    struct sockaddr_storage sockaddr;
    socklen_t socklen = sizeof(sockaddr);
    if (endpoint.GetSockAddr(reinterpret_cast<struct sockaddr*>(&sockaddr), &socklen)) {
        char name[1025] = "";
        if (getnameinfo(reinterpret_cast<const struct sockaddr*>(&sockaddr), socklen, name, sizeof(name), nullptr, 0,
                        NI_NUMERICHOST) == 0)
            return std::string(name);
    }
    if (IsIPv4())
        return strprintf("%u.%u.%u.%u", GetByte(3), GetByte(2), GetByte(1), GetByte(0));
    // Reached only when getnameinfo gave no text. Eight groups are printed without shortening, so
    // ::1 reads 0:0:0:0:0:0:0:1.
    return strprintf("%x:%x:%x:%x:%x:%x:%x:%x", GetByte(15) << 8 | GetByte(14), GetByte(13) << 8 | GetByte(12),
                     GetByte(11) << 8 | GetByte(10), GetByte(9) << 8 | GetByte(8), GetByte(7) << 8 | GetByte(6),
                     GetByte(5) << 8 | GetByte(4), GetByte(3) << 8 | GetByte(2), GetByte(1) << 8 | GetByte(0));
}

// The port is held in host byte order; GetSockAddr turns it back with htons.
CNetEndpoint::CNetEndpoint(const struct sockaddr_in& addr) : CNetAddress(addr.sin_addr), port(ntohs(addr.sin_port))
{
    assert(addr.sin_family == AF_INET);
}

CNetEndpoint::CNetEndpoint(const struct sockaddr_in6& addr)
    : CNetAddress(addr.sin6_addr), port(ntohs(addr.sin6_port))
{
    assert(addr.sin6_family == AF_INET6);
}

CNetEndpoint::CNetEndpoint(const char* pszIpPort, bool fAllowLookup) : CNetEndpoint(pszIpPort, 0, fAllowLookup)
{
}

CNetEndpoint::CNetEndpoint(const char* pszIpPort, int portDefault, bool fAllowLookup) : CNetEndpoint()
{
    CNetEndpoint endpoint;
    // A port in the text wins over portDefault. On failure the endpoint keeps its default state.
    if (Lookup(pszIpPort, endpoint, portDefault, fAllowLookup))
        *this = endpoint;
}

CNetEndpoint::CNetEndpoint(const std::string& strIpPort, bool fAllowLookup)
    : CNetEndpoint(strIpPort.c_str(), 0, fAllowLookup)
{
}

CNetEndpoint::CNetEndpoint(const std::string& strIpPort, int portDefault, bool fAllowLookup)
    : CNetEndpoint(strIpPort.c_str(), portDefault, fAllowLookup)
{
}

bool CNetEndpoint::SetSockAddr(const struct sockaddr* paddr)
{
    // The family picks the cast, so the asserts in the constructors hold. Another family leaves
    // the endpoint unchanged.
    switch (paddr->sa_family) {
    case AF_INET:
        *this = CNetEndpoint(*reinterpret_cast<const struct sockaddr_in*>(paddr));
        return true;
    case AF_INET6:
        *this = CNetEndpoint(*reinterpret_cast<const struct sockaddr_in6*>(paddr));
        return true;
    default:
        return false;
    }
}

bool CNetEndpoint::GetSockAddr(struct sockaddr* paddr, socklen_t* addrlen) const
{
    if (IsIPv4()) {
        // addrlen carries the buffer's capacity in and the used size out; a buffer that is too
        // small is refused before anything is written.
        if (*addrlen < static_cast<socklen_t>(sizeof(struct sockaddr_in)))
            return false;
        *addrlen = sizeof(struct sockaddr_in);
        struct sockaddr_in* paddrin = reinterpret_cast<struct sockaddr_in*>(paddr);
        // Clears the padding too, so that equal endpoints give equal bytes.
        std::memset(paddrin, 0, *addrlen);
        if (!GetInAddr(&paddrin->sin_addr))
            return false;
        paddrin->sin_family = AF_INET;
        paddrin->sin_port = htons(port);
        return true;
    }
    if (IsIPv6()) {
        if (*addrlen < static_cast<socklen_t>(sizeof(struct sockaddr_in6)))
            return false;
        *addrlen = sizeof(struct sockaddr_in6);
        struct sockaddr_in6* paddrin6 = reinterpret_cast<struct sockaddr_in6*>(paddr);
        // Also zeroes the flow label and scope id, which the endpoint does not set.
        std::memset(paddrin6, 0, *addrlen);
        if (!GetIn6Addr(&paddrin6->sin6_addr))
            return false;
        paddrin6->sin6_family = AF_INET6;
        paddrin6->sin6_port = htons(port);
        return true;
    }
    // Tor and I2P addresses end here, as neither has a socket address of its own.
    return false;
}

std::vector<unsigned char> CNetEndpoint::GetKey() const
{
    std::vector<unsigned char> vKey(ip, ip + 16);
    // High byte first, whatever the machine's order: port 5556 is appended as 15 b4, making 18
    // bytes in total.
    vKey.push_back(static_cast<unsigned char>(port >> 8));
    vKey.push_back(static_cast<unsigned char>(port & 0xff));
    return vKey;
}

std::string CNetEndpoint::ToStringPort() const
{
    return strprintf("%u", port);
}

std::string CNetEndpoint::ToStringIPPort() const
{
    // IPv6 text is full of ':' itself, so it needs brackets to let SplitHostPort find the port
    // again, as in "[::1]:5556".
    if (IsIPv4() || IsTor() || IsI2P())
        return ToStringIP() + ":" + ToStringPort();
    return "[" + ToStringIP() + "]:" + ToStringPort();
}

void AddTimeData(const CNetAddress& ip, int64_t nTime)
{
    struct in6_addr addr;
    ip.GetIn6Addr(&addr);
    PeerAddressBytes bytes;
    // The copy length comes from bytes, which therefore must not be larger than the 16-byte
    // in6_addr. Passing bytes on then selects the other AddTimeData overload, not this one.
    std::memcpy(bytes.data(), &addr, bytes.size());
    AddTimeData(bytes, nTime);
}
