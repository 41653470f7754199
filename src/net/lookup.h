// Name resolution: host[:port] texts split and turned into addresses and
// endpoints, numerically or through the platform resolver. Callable from any
// thread; no locks, no log lines.
#ifndef ZELVO_NET_LOOKUP_H
#define ZELVO_NET_LOOKUP_H

#include "net/netaddress.h"

#include <string>
#include <vector>

// Splits "host:port", "[host]:port" and plain "host" texts. A ':' followed by
// a whole decimal number that is not negative ends the host part; portOut
// becomes that number when it lies in 1..65535 and otherwise keeps its value
// (the caller's default). A text with more than one ':' is split only when
// bracketed, so a bare IPv6 address stays whole; "peer:abc" stays whole too.
// hostOut loses surrounding brackets: "[::1]", "::1" and "[::1]:5556" all
// give "::1".
void SplitHostPort(std::string in, int& portOut, std::string& hostOut);

// Replaces vIP by the addresses of the name: the overlay address when
// CNetAddress::SetSpecial accepts the name; otherwise what getaddrinfo gives
// (IPv4 held IPv4-mapped, IPv6 as is, in its order, at most nMaxSolutions of
// them with 0 for no maximum). Without fAllowLookup only numeric texts are
// accepted and the resolver sends nothing. True when at least one address
// was found.
bool LookupIntern(const char* pszName, std::vector<CNetAddress>& vIP, unsigned int nMaxSolutions, bool fAllowLookup);

// LookupIntern of the name with surrounding brackets removed; false for an
// empty name.
bool LookupHost(const char* pszName, std::vector<CNetAddress>& vIP, unsigned int nMaxSolutions = 0,
                bool fAllowLookup = true);

// Replaces vAddr by one endpoint per address of the host[:port] text, each
// with the text's port or portDefault (SplitHostPort). False, with vAddr
// unchanged, for an empty text or when the host has no address.
bool Lookup(const char* pszName, std::vector<CNetEndpoint>& vAddr, int portDefault = 0, bool fAllowLookup = true,
            unsigned int nMaxSolutions = 0);
// The first endpoint only into addr; unchanged on failure.
bool Lookup(const char* pszName, CNetEndpoint& addr, int portDefault = 0, bool fAllowLookup = true);
// Lookup without name look-up: numeric addresses and overlay names only.
bool LookupNumeric(const char* pszName, CNetEndpoint& addr, int portDefault = 0);

#endif // ZELVO_NET_LOOKUP_H
