// Peer addresses for tests that make connections without sockets.
#ifndef ZELVO_TESTS_COMMON_PEERS_H
#define ZELVO_TESTS_COMMON_PEERS_H

#include "net/netaddress.h"
#include "net/protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>

// The IPv4 address a.b.c.d.
inline CNetAddress IPv4(unsigned char a, unsigned char b, unsigned char c, unsigned char d)
{
    struct in_addr addr;
    const unsigned char octets[4] = {a, b, c, d};
    std::memcpy(&addr, octets, 4);
    return CNetAddress(addr);
}

// The address of a peer at the IPv4 text ip; a text that does not parse fails
// the test.
inline CPeerAddress PeerAt(const char* ip, unsigned short port = 5556)
{
    struct in_addr a;
    EXPECT_EQ(inet_pton(AF_INET, ip, &a), 1) << ip;
    return CPeerAddress(CNetEndpoint(a, port));
}

#endif // ZELVO_TESTS_COMMON_PEERS_H
