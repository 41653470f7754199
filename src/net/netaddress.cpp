// Network addresses and endpoints: construction and byte forms.
#include "net/netaddress.h"

namespace {
// The twelve bytes in front of an IPv4 address in its IPv4-mapped form.
const unsigned char pchIPv4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
} // namespace

CNetAddress::CNetAddress(const struct in_addr& ipv4Addr)
{
    std::memcpy(ip, pchIPv4, sizeof(pchIPv4));
    std::memcpy(ip + 12, &ipv4Addr, 4);
}

CNetAddress::CNetAddress(const struct in6_addr& ipv6Addr)
{
    std::memcpy(ip, &ipv6Addr, 16);
}

std::vector<unsigned char> CNetEndpoint::GetKey() const
{
    std::vector<unsigned char> vKey(ip, ip + 16);
    vKey.push_back(static_cast<unsigned char>(port >> 8));
    vKey.push_back(static_cast<unsigned char>(port & 0xff));
    return vKey;
}
