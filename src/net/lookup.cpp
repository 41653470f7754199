// Name resolution over getaddrinfo.
#include "net/lookup.h"

#include <cstdlib>

#include <netdb.h>

// Turns a host[:port] text into endpoints. SplitHostPort separates the port, LookupIntern maps the
// host to addresses, first as an overlay name and then through getaddrinfo, and Lookup joins each
// address with the port. LookupHost serves names that carry no port, and LookupNumeric takes
// Lookup's path with name look-ups off.
void SplitHostPort(std::string in, int& portOut, std::string& hostOut)
{
    const size_t colon = in.find_last_of(':');
    const bool fHaveColon = colon != in.npos;
    // "[host]:port"; a text with an earlier ':' is an IPv6 address unless bracketed.
    const bool fBracketed = fHaveColon && colon > 0 && in[0] == '[' && in[colon - 1] == ']';
    // For "::1" the last ':' is at 1 and an earlier one at 0, so the text stays whole. Testing
    // colon > 0 first keeps colon - 1 from wrapping.
    const bool fMultiColon = fHaveColon && colon > 0 && in.find_last_of(':', colon - 1) != in.npos;
    if (fHaveColon && (colon == 0 || fBracketed || !fMultiColon)) {
        // Read as long, so that a huge number cannot wrap into a valid port.
        char* endp = nullptr;
        const long n = std::strtol(in.c_str() + colon + 1, &endp, 10);
        if (endp && *endp == 0 && n >= 0) {
            in = in.substr(0, colon);
            // "host:70000" is still cut to "host", but the caller's default port stays.
            if (n > 0 && n < 0x10000)
                portOut = static_cast<int>(n);
        }
    }
    if (in.size() >= 2 && in[0] == '[' && in[in.size() - 1] == ']')
        hostOut = in.substr(1, in.size() - 2);
    else
        hostOut = in;
}

bool LookupIntern(const char* pszName, std::vector<CNetAddress>& vIP, unsigned int nMaxSolutions, bool fAllowLookup)
{
    vIP.clear();

    {
        CNetAddress addr;
        // A name accepted here never reaches the resolver.
        if (addr.SetSpecial(std::string(pszName))) {
            vIP.push_back(addr);
            return true;
        }
    }

    struct addrinfo aiHint = {};
    // Without a socket type getaddrinfo may list the same address once per type.
    aiHint.ai_socktype = SOCK_STREAM;
    aiHint.ai_protocol = IPPROTO_TCP;
    aiHint.ai_family = AF_UNSPEC;
    aiHint.ai_flags = fAllowLookup ? 0 : AI_NUMERICHOST;
    struct addrinfo* aiRes = nullptr;
    if (getaddrinfo(pszName, nullptr, &aiHint, &aiRes) != 0)
        return false;

    // The limit counts stored addresses, so entries of other families do not use it up.
    for (struct addrinfo* aiTrav = aiRes; aiTrav != nullptr && (nMaxSolutions == 0 || vIP.size() < nMaxSolutions);
         aiTrav = aiTrav->ai_next) {
        if (aiTrav->ai_family == AF_INET)
            vIP.push_back(CNetAddress(reinterpret_cast<struct sockaddr_in*>(aiTrav->ai_addr)->sin_addr));
        else if (aiTrav->ai_family == AF_INET6)
            vIP.push_back(CNetAddress(reinterpret_cast<struct sockaddr_in6*>(aiTrav->ai_addr)->sin6_addr));
    }
    // The addresses were copied into vIP, so the list can go.
    freeaddrinfo(aiRes);

    return !vIP.empty();
}

bool LookupHost(const char* pszName, std::vector<CNetAddress>& vIP, unsigned int nMaxSolutions, bool fAllowLookup)
{
    std::string strHost(pszName);
    if (strHost.empty())
        return false;
    if (strHost.size() >= 2 && strHost.front() == '[' && strHost.back() == ']')
        strHost = strHost.substr(1, strHost.size() - 2);
    return LookupIntern(strHost.c_str(), vIP, nMaxSolutions, fAllowLookup);
}

bool Lookup(const char* pszName, std::vector<CNetEndpoint>& vAddr, int portDefault, bool fAllowLookup,
            unsigned int nMaxSolutions)
{
    if (pszName[0] == 0)
        return false;
    int port = portDefault;
    std::string hostname;
    SplitHostPort(std::string(pszName), port, hostname);

    std::vector<CNetAddress> vIP;
    if (!LookupIntern(hostname.c_str(), vIP, nMaxSolutions, fAllowLookup))
        return false;
    vAddr.clear();
    for (const CNetAddress& ip : vIP)
        vAddr.push_back(CNetEndpoint(ip, static_cast<unsigned short>(port)));
    return true;
}

bool Lookup(const char* pszName, CNetEndpoint& addr, int portDefault, bool fAllowLookup)
{
    std::vector<CNetEndpoint> vService;
    if (!Lookup(pszName, vService, portDefault, fAllowLookup, 1))
        return false;
    // Index 0 exists, because Lookup succeeds only with at least one address.
    addr = vService[0];
    return true;
}

bool LookupNumeric(const char* pszName, CNetEndpoint& addr, int portDefault)
{
    return Lookup(pszName, addr, portDefault, false);
}
