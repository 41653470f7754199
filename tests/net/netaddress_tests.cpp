// Network addresses, endpoints and peer address records: byte layout, order and
// serialized forms.
#include "net/netaddress.h"
#include "net/protocol.h"

#include "util/hash.h"
#include "util/serialize.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace {

CNetAddress IPv4(const char* text)
{
    struct in_addr a;
    EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
    return CNetAddress(a);
}

CNetAddress IPv6(const char* text)
{
    struct in6_addr a;
    EXPECT_EQ(inet_pton(AF_INET6, text, &a), 1) << text;
    return CNetAddress(a);
}

template <typename T>
std::string SerializeHex(const T& obj, int nType, int nVersion)
{
    CDataStream ss(nType, nVersion);
    ss << obj;
    EXPECT_EQ(ss.size(), obj.GetSerializeSize(nType, nVersion));
    return HexStr(ss.begin(), ss.end());
}

} // namespace

TEST(NetAddress, IPv4IsHeldMapped)
{
    const CNetAddress a = IPv4("1.2.3.4");
    EXPECT_EQ(SerializeHex(a, SER_NETWORK, PROTOCOL_VERSION), "00000000000000000000ffff01020304");
    EXPECT_EQ(a, IPv6("::ffff:1.2.3.4"));
    // GetByte counts from the end: the octets a.b.c.d are bytes 3, 2, 1, 0.
    EXPECT_EQ(a.GetByte(3), 1u);
    EXPECT_EQ(a.GetByte(0), 4u);
    EXPECT_EQ(a.GetByte(4), 0xffu);
    EXPECT_EQ(SerializeHex(CNetAddress(), SER_DISK, CLIENT_VERSION), std::string(32, '0'));
    EXPECT_EQ(SerializeHex(IPv6("2001:db8::1"), SER_NETWORK, PROTOCOL_VERSION), "20010db8000000000000000000000001");

    CNetEndpoint e(IPv4("9.9.9.9"), 77);
    e.SetIP(a);
    EXPECT_EQ(CNetAddress(e), a);
    EXPECT_EQ(e.GetPort(), 77);
}

TEST(NetAddress, OrderIsByteWiseThenPort)
{
    // Every IPv4 address lies after ::1 and before 2001::/16.
    const CNetAddress ordered[] = {CNetAddress(), IPv6("::1"), IPv4("1.2.3.4"), IPv4("255.255.255.255"),
                                   IPv6("2001::1"), IPv6("fe80::1")};
    for (size_t i = 0; i + 1 < std::size(ordered); i++) {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
        EXPECT_NE(ordered[i], ordered[i + 1]) << i;
    }
    const CNetEndpoint low(IPv4("1.2.3.4"), 80), high(IPv4("1.2.3.4"), 8080), other(IPv4("1.2.3.5"), 1);
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_TRUE(high < other);
    EXPECT_NE(low, high);
    EXPECT_EQ(low, CNetEndpoint(IPv4("1.2.3.4"), 80));
}

TEST(NetEndpoint, PortIsBigEndianInBytesAndKey)
{
    const CNetEndpoint e(IPv4("1.2.3.4"), 5556);
    EXPECT_EQ(SerializeHex(e, SER_NETWORK, PROTOCOL_VERSION), "00000000000000000000ffff0102030415b4");
    EXPECT_EQ(HexStr(e.GetKey()), "00000000000000000000ffff0102030415b4");

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << CNetEndpoint(IPv6("2001:db8::2"), 0xfe01);
    CNetEndpoint back;
    ss >> back;
    EXPECT_EQ(back, CNetEndpoint(IPv6("2001:db8::2"), 0xfe01));
    EXPECT_EQ(back.GetPort(), 0xfe01);
}

TEST(PeerAddress, DefaultsAndConstruction)
{
    const CPeerAddress a;
    EXPECT_EQ(CNetEndpoint(a), CNetEndpoint());
    EXPECT_EQ(a.nServices, static_cast<uint64_t>(NODE_NETWORK));
    EXPECT_EQ(a.nTime, 100000000u);
    EXPECT_EQ(a.nLastTry, 0);

    const CPeerAddress b(CNetEndpoint(IPv4("1.2.3.4"), 5556), 0);
    EXPECT_EQ(b.nServices, 0u);
    EXPECT_EQ(b.nTime, 100000000u);
    EXPECT_EQ(b.GetPort(), 5556);
}

TEST(PeerAddress, SerializedFormFollowsStreamTypeAndVersion)
{
    CPeerAddress addr(CNetEndpoint(IPv4("1.2.3.4"), 5556), NODE_NETWORK | 0x100);
    addr.nTime = 0x11223344;
    addr.nLastTry = 999;  // memory only
    const std::string endpoint = "00000000000000000000ffff0102030415b4";
    const std::string services = "0101000000000000";
    const std::string time = "44332211";

    struct Case { int nType; int nVersion; std::string hex; };
    const Case cases[] = {
        {SER_NETWORK, 209, services + endpoint},                    // 26 bytes
        {SER_NETWORK, ADDRESS_TIME_VERSION - 1, services + endpoint},
        {SER_NETWORK, ADDRESS_TIME_VERSION, time + services + endpoint},
        {SER_NETWORK, PROTOCOL_VERSION, time + services + endpoint}, // 30 bytes
        {SER_GETHASH, PROTOCOL_VERSION, services + endpoint},
        {SER_DISK, CLIENT_VERSION, "38b80f00" + time + services + endpoint},  // 34 bytes
        {SER_DISK | SER_GETHASH, 100, "64000000" + time + services + endpoint},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SerializeHex(addr, c.nType, c.nVersion), c.hex) << c.nType << " " << c.nVersion;

        CDataStream ss(c.nType, c.nVersion);
        ss << addr;
        CPeerAddress back;
        back.nLastTry = 5;
        back.nTime = 7;
        ss >> back;
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(CNetEndpoint(back), CNetEndpoint(addr));
        EXPECT_EQ(back.nServices, addr.nServices);
        EXPECT_EQ(back.nLastTry, 0);
        // Forms without a time read as the default time.
        EXPECT_EQ(back.nTime, c.hex.size() == 52 ? 100000000u : addr.nTime) << c.nType << " " << c.nVersion;
    }
    EXPECT_EQ(addr.GetSerializeSize(SER_NETWORK, 209), 26u);
    EXPECT_EQ(addr.GetSerializeSize(SER_NETWORK, PROTOCOL_VERSION), 30u);
    EXPECT_EQ(addr.GetSerializeSize(SER_DISK, CLIENT_VERSION), 34u);

    // The version stored on disk is read and ignored, whatever the stream's own.
    CDataStream disk(SER_DISK, 5);
    disk << addr;
    disk.SetVersion(CLIENT_VERSION);
    CPeerAddress back;
    disk >> back;
    EXPECT_EQ(back.nTime, addr.nTime);

    CDataStream shortForm(SER_NETWORK, PROTOCOL_VERSION);
    shortForm << addr;
    std::string bytes = shortForm.str();
    CDataStream cut(bytes.data(), bytes.data() + bytes.size() - 1, SER_NETWORK, PROTOCOL_VERSION);
    EXPECT_THROW(cut >> back, std::ios_base::failure);
}
