// Fuzz target: network addresses from arbitrary bytes and text. The first 18
// bytes are an address and a port: its classification holds together and its
// text form parses back to it. The rest is a host[:port] text: splitting,
// numeric look-up and the overlay-name parser never resolve a name and agree
// with the text forms of what they return.
#include "common/fuzz.h"

#include "net/lookup.h"
#include "net/netaddress.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

CNetAddress AddressOf(const uint8_t* data)
{
    struct in6_addr a;
    std::memcpy(&a, data, 16);
    return CNetAddress(a);
}

void CheckAddress(const CNetEndpoint& e)
{
    FUZZ_ASSERT(e.IsIPv4() + e.IsIPv6() + e.IsTor() + e.IsI2P() == 1);
    FUZZ_ASSERT(!e.IsRoutable() || e.IsValid());
    FUZZ_ASSERT((e.GetNetwork() == NET_UNROUTABLE) == !e.IsRoutable());

    const std::vector<unsigned char> vGroup = e.GetGroup();
    FUZZ_ASSERT(!vGroup.empty() && vGroup.size() <= 6);
    FUZZ_ASSERT((vGroup[0] == NET_UNROUTABLE) == !e.IsRoutable());
    if (e.IsRoutable() && e.GetNetwork() != NET_IPV6) FUZZ_ASSERT(vGroup[0] == e.GetNetwork());

    const int nReach = e.GetReachabilityFrom(nullptr);
    FUZZ_ASSERT(nReach >= 0 && nReach <= 6 && (nReach == 0) == !e.IsRoutable());
    FUZZ_ASSERT(e.GetReachabilityFrom(&e) >= 0 && e.GetReachabilityFrom(&e) <= 6);
    (void)e.GetHash();
    FUZZ_ASSERT(e.GetKey().size() == 18);

    // The text form reads back as the same endpoint, without any look-up.
    const std::string text = e.ToString();
    CNetEndpoint back;
    FUZZ_ASSERT(LookupNumeric(text.c_str(), back, 0));
    FUZZ_ASSERT(back == e);

    // Socket addresses exist for IPv4 and IPv6 only, and go there and back.
    struct sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    const bool fSockAddr = e.GetSockAddr(reinterpret_cast<struct sockaddr*>(&ss), &len);
    FUZZ_ASSERT(fSockAddr == (e.IsIPv4() || e.IsIPv6()));
    if (fSockAddr) {
        CNetEndpoint fromSock;
        FUZZ_ASSERT(fromSock.SetSockAddr(reinterpret_cast<struct sockaddr*>(&ss)));
        FUZZ_ASSERT(fromSock == e);
    }
}

void CheckText(const std::string& text)
{
    int port = 5556;
    std::string host;
    SplitHostPort(text, port, host);
    FUZZ_ASSERT(port >= 1 && port <= 65535);
    FUZZ_ASSERT(host.size() <= text.size());

    // The overlay parser takes exactly 16 Base32 characters and its suffix,
    // and gives the name back in lower case.
    CNetAddress special;
    if (special.SetSpecial(text)) {
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        FUZZ_ASSERT(special.ToStringIP() == lower);
        FUZZ_ASSERT(special.IsTor() || special.IsI2P());
    } else {
        FUZZ_ASSERT(special == CNetAddress());
    }

    CNetEndpoint e;
    if (LookupNumeric(text.c_str(), e, 5556)) CheckAddress(e);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 18) {
        const unsigned short port = static_cast<unsigned short>(data[16] << 8 | data[17]);
        CheckAddress(CNetEndpoint(AddressOf(data), port));
        data += 18;
        size -= 18;
    }
    // Texts end at the first NUL, as the look-ups read them.
    CheckText(std::string(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size)));
    return 0;
}
