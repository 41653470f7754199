// Network addresses, endpoints and peer address records: byte layout, order,
// serialized forms, classification (against an independent reference in
// python3), reachability, overlay names (against coreutils base32), text
// forms and socket addresses.
#include "net/netaddress.h"
#include "net/protocol.h"

#include "util/hash.h"
#include "util/serialize.h"
#include "util/version.h"

#include "common/hex.h"
#include "common/process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/un.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parsed by the system's inet_pton, so these tests do not depend on the project's own text
// look-up.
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

// Takes 32 hex digits, the 16 address bytes in network order, and can therefore build any address
// without going through a text form.
CNetAddress FromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = Unhex(hex);
    EXPECT_EQ(bytes.size(), 16u) << hex;
    struct in6_addr a;
    std::memcpy(&a, bytes.data(), 16);
    return CNetAddress(a);
}

// Works for both overlay suffixes, .onion and .oc.b32.i2p, as SetSpecial tells them apart.
CNetAddress Onion(const std::string& name)
{
    CNetAddress a;
    EXPECT_TRUE(a.SetSpecial(name)) << name;
    return a;
}

// Each use also checks that GetSerializeSize announces exactly the number of bytes written, for
// that stream type and version.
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
    // Ten zero bytes, two bytes ff, then the four octets: the IPv4-mapped form of IPv6.
    EXPECT_EQ(SerializeHex(a, SER_NETWORK, PROTOCOL_VERSION), "00000000000000000000ffff01020304");
    EXPECT_EQ(a, IPv6("::ffff:1.2.3.4"));
    // GetByte counts from the end: the octets a.b.c.d are bytes 3, 2, 1, 0.
    EXPECT_EQ(a.GetByte(3), 1u);
    EXPECT_EQ(a.GetByte(0), 4u);
    // Byte 4 from the end is the last ff of the mapping prefix, just before the octets.
    EXPECT_EQ(a.GetByte(4), 0xffu);
    EXPECT_EQ(SerializeHex(CNetAddress(), SER_DISK, CLIENT_VERSION), std::string(32, '0'));
    EXPECT_EQ(SerializeHex(IPv6("2001:db8::1"), SER_NETWORK, PROTOCOL_VERSION), "20010db8000000000000000000000001");

    CNetEndpoint e(IPv4("9.9.9.9"), 77);
    // Only the address is replaced; the endpoint keeps its port 77.
    e.SetIP(a);
    EXPECT_EQ(CNetAddress(e), a);
    EXPECT_EQ(e.GetPort(), 77);
}

TEST(NetAddress, OrderIsByteWiseThenPort)
{
    // Every IPv4 address lies after ::1 and before 2001::/16.
    const CNetAddress ordered[] = {CNetAddress(), IPv6("::1"), IPv4("1.2.3.4"), IPv4("255.255.255.255"),
                                   IPv6("2001::1"), IPv6("fe80::1")};
    // Neighbours are compared in both directions, so an order that calls both smaller fails too.
    // IPv4 follows ::1 because its ff bytes stand where ::1 still has zeros, and precedes 2001::
    // because its first byte is 0.
    for (size_t i = 0; i + 1 < std::size(ordered); i++) {
        EXPECT_TRUE(ordered[i] < ordered[i + 1]) << i;
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
        EXPECT_NE(ordered[i], ordered[i + 1]) << i;
    }
    // The third endpoint has the higher address but the lowest port, so it sorts last only if the
    // port is compared after the address.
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
    // 5556 is 0x15b4, and the high byte 15 comes first.
    EXPECT_EQ(SerializeHex(e, SER_NETWORK, PROTOCOL_VERSION), "00000000000000000000ffff0102030415b4");
    // The key has the same 18 bytes as the serialized form: 16 for the address and 2 for the port.
    EXPECT_EQ(HexStr(e.GetKey()), "00000000000000000000ffff0102030415b4");

    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    // The two bytes of this port differ, so a swap on one side only would read back as 0x01fe.
    ss << CNetEndpoint(IPv6("2001:db8::2"), 0xfe01);
    CNetEndpoint back;
    ss >> back;
    EXPECT_EQ(back, CNetEndpoint(IPv6("2001:db8::2"), 0xfe01));
    EXPECT_EQ(back.GetPort(), 0xfe01);
}

TEST(PeerAddress, DefaultsAndConstruction)
{
    const CPeerAddress a;
    // The conversion to the base type compares address and port alone, leaving out services and
    // times.
    EXPECT_EQ(CNetEndpoint(a), CNetEndpoint());
    EXPECT_EQ(a.nServices, static_cast<uint64_t>(NODE_NETWORK));
    EXPECT_EQ(a.nTime, 100000000u);
    EXPECT_EQ(a.nLastTry, 0);
    EXPECT_EQ(nLocalServices, static_cast<uint64_t>(NODE_NETWORK));  // what this node announces

    // Explicit services of 0 must not be replaced by the default; the time still is the default
    // one.
    const CPeerAddress b(CNetEndpoint(IPv4("1.2.3.4"), 5556), 0);
    EXPECT_EQ(b.nServices, 0u);
    EXPECT_EQ(b.nTime, 100000000u);
    EXPECT_EQ(b.GetPort(), 5556);
}

TEST(PeerAddress, SerializedFormFollowsStreamTypeAndVersion)
{
    // Two service bits in different bytes show the byte order: 0x0101 in 64 bits is written as 01
    // 01 and six zero bytes.
    CPeerAddress addr(CNetEndpoint(IPv4("1.2.3.4"), 5556), NODE_NETWORK | 0x100);
    // Four different bytes, written lowest first as 44 33 22 11.
    addr.nTime = 0x11223344;
    addr.nLastTry = 999;  // memory only
    const std::string endpoint = "00000000000000000000ffff0102030415b4";
    const std::string services = "0101000000000000";
    const std::string time = "44332211";

    struct Case { int nType; int nVersion; std::string hex; };
    // The time is written for disk in any version, and for the network from ADDRESS_TIME_VERSION
    // on, but not for a plain hash. Disk forms also begin with the stream's version, lowest byte
    // first: 100 is 0x64 and gives 64000000. The last case shows that the disk bit outweighs both
    // the hash bit and the old version.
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
        // Values other than the defaults, so that a read which leaves one of these fields alone is
        // noticed.
        back.nLastTry = 5;
        back.nTime = 7;
        ss >> back;
        // The read must take as many bytes as the write produced.
        EXPECT_TRUE(ss.empty());
        EXPECT_EQ(CNetEndpoint(back), CNetEndpoint(addr));
        EXPECT_EQ(back.nServices, addr.nServices);
        // Reading resets the last try, since it is never part of the stored form; neither the 999
        // of the source nor the preset 5 may appear.
        EXPECT_EQ(back.nLastTry, 0);
        // Forms without a time read as the default time.
        EXPECT_EQ(back.nTime, c.hex.size() == 52 ? 100000000u : addr.nTime) << c.nType << " " << c.nVersion;
    }
    // Services 8, address 16 and port 2 make 26 bytes; the time adds 4 for 30, and the version on
    // disk another 4 for 34.
    EXPECT_EQ(addr.GetSerializeSize(SER_NETWORK, 209), 26u);
    EXPECT_EQ(addr.GetSerializeSize(SER_NETWORK, PROTOCOL_VERSION), 30u);
    EXPECT_EQ(addr.GetSerializeSize(SER_DISK, CLIENT_VERSION), 34u);

    // The version stored on disk is read and ignored, whatever the stream's own.
    CDataStream disk(SER_DISK, 5);
    disk << addr;
    // The record was written under version 5 and is read under another, so the stored number and
    // the stream's own disagree here.
    disk.SetVersion(CLIENT_VERSION);
    CPeerAddress back;
    disk >> back;
    EXPECT_EQ(back.nTime, addr.nTime);

    CDataStream shortForm(SER_NETWORK, PROTOCOL_VERSION);
    shortForm << addr;
    std::string bytes = shortForm.str();
    // One byte short, so every field but the port is complete and the read fails only at the very
    // end.
    CDataStream cut(bytes.data(), bytes.data() + bytes.size() - 1, SER_NETWORK, PROTOCOL_VERSION);
    EXPECT_THROW(cut >> back, std::ios_base::failure);
}

TEST(NetAddress, ClassificationMatchesIndependentReference)
{
    // The script lists edge cases, the bounds of every range with their outer
    // neighbours and random addresses, each with what it should give.
    std::string out;
    ASSERT_TRUE(RunAndRead("python3 " + TestsSourceDir() + "/net/netaddress_reference.py", out));
    // The order is fixed by the flags column of the script; this list and the array of results in
    // the loop must follow it, or a failure is reported under the wrong name.
    static const char* const names[] = {"IPv4", "IPv6", "Tor", "I2P", "RFC1918", "RFC3927", "RFC3849", "RFC3964",
                                        "RFC6052", "RFC4380", "RFC4862", "RFC4193", "RFC6145", "RFC4843", "Local",
                                        "Multicast"};
    std::istringstream lines(out);
    std::string line;
    int nCases = 0, nTexts = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string hex, flags, group, text;
        int valid = 0, routable = 0, network = 0;
        uint64_t hash = 0;
        // A line holds eight fields parted by blanks. A malformed one ends the test here rather
        // than being compared with leftover values.
        ASSERT_TRUE(fields >> hex >> flags >> valid >> routable >> network >> group >> hash >> text) << line;
        const CNetAddress a = FromHex(hex);
        const bool got[] = {a.IsIPv4(), a.IsIPv6(), a.IsTor(), a.IsI2P(), a.IsRFC1918(), a.IsRFC3927(),
                            a.IsRFC3849(), a.IsRFC3964(), a.IsRFC6052(), a.IsRFC4380(), a.IsRFC4862(),
                            a.IsRFC4193(), a.IsRFC6145(), a.IsRFC4843(), a.IsLocal(), a.IsMulticast()};
        // The script and the array must agree on the number of classes before they are compared by
        // index.
        ASSERT_EQ(flags.size(), std::size(got));
        for (size_t i = 0; i < std::size(got); i++)
            EXPECT_EQ(got[i], flags[i] == '1') << hex << " " << names[i];
        EXPECT_EQ(a.IsValid(), valid == 1) << hex;
        EXPECT_EQ(a.IsRoutable(), routable == 1) << hex;
        EXPECT_EQ(a.GetNetwork(), network) << hex;
        // The group is raw bytes, so it is compared as hex.
        EXPECT_EQ(Hex(a.GetGroup()), group) << hex;
        EXPECT_EQ(a.GetHash(), hash) << hex;
        // A "-" means that the reference gives no text for this address.
        if (text != "-") {
            EXPECT_EQ(a.ToStringIP(), text) << hex;
            nTexts++;
        }
        nCases++;
    }
    // Without a lower bound a script that prints nothing would pass, as the loop would have
    // nothing to compare.
    EXPECT_GT(nCases, 900);
    EXPECT_GT(nTexts, 900);
}

TEST(NetAddress, ReachabilityFromEveryKindOfPartner)
{
    // 2002::/16 is the 6to4 prefix, with an IPv4 address in the next 32 bits: 102:304 stands for
    // 1.2.3.4.
    const CNetAddress ipv4 = IPv4("1.2.3.4"), ipv6 = IPv6("2a00:1450::1"), tunnel = IPv6("2002:102:304::1");
    const CNetAddress tor = Onion("aaaaaaaaaaaaaaaa.onion"), i2p = Onion("aaaaaaaaaaaaaaaa.oc.b32.i2p");
    // The prefix 2001:0::/32 makes this a Teredo address; it is routable, unlike 10.0.0.1.
    const CNetAddress teredo = IPv6("2001:0:4136:e378:8000:63bf:3fff:fdd2"), unroutable = IPv4("10.0.0.1");
    // The last two columns are equal in every row: a partner that is not routable is treated like
    // no partner at all.
    const CNetAddress* const partners[] = {&ipv4, &ipv6, &tor, &i2p, &teredo, nullptr, &unroutable};
    // Rows: own address; columns: the partners above in order.
    struct Row { const CNetAddress* own; int scores[7]; };
    // A higher number is a better choice. For an IPv6 partner a native IPv6 address gives 5, IPv4
    // gives 4, a tunnel 3 and Teredo 2; an overlay address reaches 6 only within its own network.
    // An own address that is not routable gives 0 whoever asks.
    const Row rows[] = {
        {&ipv4, {4, 4, 4, 1, 4, 4, 4}},
        {&ipv6, {1, 5, 1, 1, 3, 3, 3}},
        {&tunnel, {1, 3, 1, 1, 3, 3, 3}},
        {&tor, {1, 1, 6, 1, 1, 6, 6}},
        {&i2p, {1, 1, 1, 6, 1, 6, 6}},
        {&teredo, {1, 2, 1, 1, 2, 2, 2}},
        {&unroutable, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows)
        for (size_t i = 0; i < std::size(partners); i++)
            EXPECT_EQ(row.own->GetReachabilityFrom(partners[i]), row.scores[i])
                << row.own->ToString() << " from " << (partners[i] ? partners[i]->ToString() : "no partner");
    // The other tunnel forms count as weak IPv6 too.
    EXPECT_EQ(IPv6("64:ff9b::102:304").GetReachabilityFrom(&ipv6), 3);
    EXPECT_EQ(IPv6("::ffff:0:102:304").GetReachabilityFrom(&ipv6), 3);
    // Leaving the argument out means no partner, as in the null column above.
    EXPECT_EQ(ipv4.GetReachabilityFrom(), 4);
}

TEST(NetAddress, OverlayNamesAreBase32OfTheTenBytes)
{
    // coreutils base32 encodes the 10 bytes independently.
    const std::string bytes[] = {"00000000000000000000", "0123456789abcdef0123", "ffffffffffffffffffff",
                                 "8fb3c9d10a2e4f7b6605"};
    for (const std::string& hex : bytes) {
        std::string base32;
        std::string octal;  // POSIX printf takes octal escapes
        // Each byte becomes a backslash and exactly three octal digits, so the digits of the next
        // byte cannot run into it. For example 0xab is 171: 171 >> 6 is 2, (171 >> 3) & 7 is 5,
        // 171 & 7 is 3, which gives \253.
        for (unsigned char c : Unhex(hex)) octal += "\\" + std::to_string(c >> 6) + std::to_string((c >> 3) & 7) + std::to_string(c & 7);
        ASSERT_TRUE(RunAndRead("printf '" + octal + "' | base32", base32));
        // Ten bytes are 80 bits, or 16 characters of 5 bits with no padding; the cut removes the
        // line end that base32 prints.
        base32 = base32.substr(0, 16);
        // The tool prints capitals, while the address gives its name back in lower case.
        for (char& c : base32) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

        // The prefix is six bytes, which with the ten decoded ones fill the 16 of an address.
        struct Overlay { const char* suffix; const char* prefix; Network net; };
        for (const Overlay& o : {Overlay{".onion", "fd87d87eeb43", NET_TOR}, Overlay{".oc.b32.i2p", "fd60db4dddb5", NET_I2P}}) {
            CNetAddress a;
            ASSERT_TRUE(a.SetSpecial(base32 + o.suffix)) << base32 << o.suffix;
            EXPECT_EQ(SerializeHex(a, SER_NETWORK, PROTOCOL_VERSION), o.prefix + hex);
            EXPECT_EQ(a.ToStringIP(), base32 + o.suffix);
            EXPECT_EQ(a.GetNetwork(), o.net);
            std::string upper = base32;
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            CNetAddress b;
            ASSERT_TRUE(b.SetSpecial(upper + o.suffix));
            // Case plays no part in decoding, so both spellings give the same bytes.
            EXPECT_EQ(b, a);
            EXPECT_EQ(b.ToStringIP(), base32 + o.suffix);  // given back in lower case
        }
    }
}

TEST(NetAddress, OverlayNamesThatAreNotSixteenBase32CharactersAreRefused)
{
    // The part before the suffix must decode as a whole to exactly ten bytes. Fifteen characters
    // and a padding sign hold 75 bits, so 9 whole bytes; eighteen hold 90 bits, so 11. The suffix
    // must be complete and stand at the very end: .i2p or .b32.i2p alone is not enough, and a dot
    // after .onion spoils it.
    const std::string refused[] = {
        "aaaaaaaaaaaaaaa=.onion",        // 9 bytes
        "aaaaaaaaaaaaaaaaaa======.onion", // 11 bytes
        "aaaaaaaaaaaaaaaaaa.onion",      // 18 characters, 11 bytes
        "aaaaaaaaaaaaaaa.onion",         // 15 characters
        ".onion", ".oc.b32.i2p", "x.onion",
        "abcdefghijklmnop.x.onion",      // the whole part must decode
        "abcdefghijklmnop!.onion",
        "abcdefghijklmno!.onion",
        "abcdefghijklmn01.onion",        // 0 and 1 are not in the alphabet
        "abcdefghijklmnop.i2p", "abcdefghijklmnop.b32.i2p", "abcdefghijklmnop.onion.", "abcdefghijklmnop",
        "aaaaaaaaaaaaaaa=.oc.b32.i2p", "abcdefghijklmnop.x.oc.b32.i2p",
    };
    const CNetAddress before = IPv4("1.2.3.4");
    for (const std::string& name : refused) {
        // Starts from a real address, so that a refused name which had already written a prefix or
        // some decoded bytes would show.
        CNetAddress a = before;
        EXPECT_FALSE(a.SetSpecial(name)) << name;
        EXPECT_EQ(a, before) << name;
    }
}

TEST(NetEndpoint, TextForms)
{
    EXPECT_EQ(CNetEndpoint(IPv4("1.2.3.4"), 5556).ToString(), "1.2.3.4:5556");
    EXPECT_EQ(CNetEndpoint(IPv4("1.2.3.4"), 5556).ToStringIPPort(), "1.2.3.4:5556");
    EXPECT_EQ(CNetEndpoint(IPv4("1.2.3.4"), 0).ToStringPort(), "0");
    // IPv6 texts get brackets, because their own colons would hide where the port begins; IPv4 and
    // overlay names go without.
    EXPECT_EQ(CNetEndpoint(IPv6("2a00:1450::1"), 65535).ToString(), "[2a00:1450::1]:65535");
    EXPECT_EQ(CNetEndpoint(IPv6("::1"), 5556).ToString(), "[::1]:5556");
    // The all-zero address is not in the mapped IPv4 form and therefore prints as IPv6.
    EXPECT_EQ(CNetEndpoint(CNetAddress(), 0).ToString(), "[::]:0");
    EXPECT_EQ(CNetEndpoint(Onion("aaaaaaaaaaaaaaaa.onion"), 5556).ToString(), "aaaaaaaaaaaaaaaa.onion:5556");
    EXPECT_EQ(CNetEndpoint(Onion("aaaaaaaaaaaaaaaa.oc.b32.i2p"), 80).ToString(), "aaaaaaaaaaaaaaaa.oc.b32.i2p:80");
    EXPECT_EQ(IPv4("1.2.3.4").ToString(), "1.2.3.4");
}

TEST(NetEndpoint, SocketAddresses)
{
    // IPv4 and IPv6 there and back, with the port in network order.
    for (const CNetEndpoint& e : {CNetEndpoint(IPv4("1.2.3.4"), 5556), CNetEndpoint(IPv6("2a00:1450::1"), 80)}) {
        struct sockaddr_storage ss;
        // Filled with a pattern instead of zeros, so that a field GetSockAddr does not set, such
        // as the flow label or scope checked below, would not pass for 0.
        std::memset(&ss, 0xaa, sizeof(ss));
        // The length goes in as the size of the buffer and comes out as the size of the structure
        // written, which differs between the two families.
        socklen_t len = sizeof(ss);
        ASSERT_TRUE(e.GetSockAddr(reinterpret_cast<struct sockaddr*>(&ss), &len)) << e.ToString();
        CNetEndpoint back;
        // The family stored in the structure decides how it is read back; no length is passed.
        ASSERT_TRUE(back.SetSockAddr(reinterpret_cast<struct sockaddr*>(&ss)));
        EXPECT_EQ(back, e);
        if (e.IsIPv4()) {
            const struct sockaddr_in& in = reinterpret_cast<const struct sockaddr_in&>(ss);
            EXPECT_EQ(len, sizeof(struct sockaddr_in));
            EXPECT_EQ(in.sin_family, AF_INET);
            EXPECT_EQ(in.sin_port, htons(5556));
            EXPECT_EQ(in.sin_addr.s_addr, inet_addr("1.2.3.4"));
            // The constructor from the IPv4 structure must agree with the generic way back above.
            EXPECT_EQ(CNetEndpoint(in), e);
        } else {
            const struct sockaddr_in6& in6 = reinterpret_cast<const struct sockaddr_in6&>(ss);
            EXPECT_EQ(len, sizeof(struct sockaddr_in6));
            EXPECT_EQ(in6.sin6_family, AF_INET6);
            EXPECT_EQ(in6.sin6_port, htons(80));
            EXPECT_EQ(in6.sin6_flowinfo, 0u);
            EXPECT_EQ(in6.sin6_scope_id, 0u);
            EXPECT_EQ(CNetEndpoint(in6), e);
        }
    }

    // Nothing for the overlay networks or a buffer that is too small.
    struct Case { CNetEndpoint e; socklen_t len; };
    // The overlay cases get plenty of room, so their network alone is the reason for refusal. The
    // other two are one byte short of their structure, the largest size that must still fail.
    const Case refused[] = {
        {CNetEndpoint(Onion("aaaaaaaaaaaaaaaa.onion"), 5556), sizeof(struct sockaddr_storage)},
        {CNetEndpoint(Onion("aaaaaaaaaaaaaaaa.oc.b32.i2p"), 5556), sizeof(struct sockaddr_storage)},
        {CNetEndpoint(IPv4("1.2.3.4"), 5556), sizeof(struct sockaddr_in) - 1},
        {CNetEndpoint(IPv6("2a00:1450::1"), 5556), sizeof(struct sockaddr_in6) - 1},
    };
    for (const Case& c : refused) {
        struct sockaddr_storage ss;
        std::memset(&ss, 0xaa, sizeof(ss));
        socklen_t len = c.len;
        EXPECT_FALSE(c.e.GetSockAddr(reinterpret_cast<struct sockaddr*>(&ss), &len)) << c.e.ToString();
        // On refusal the length keeps the caller's value and the buffer its pattern, checked at
        // the first byte.
        EXPECT_EQ(len, c.len);
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&ss)[0], 0xaa);
    }

    // Another family leaves the endpoint as it was.
    struct sockaddr_un un = {};
    // A Unix socket address has neither an IP address nor a port to take over.
    un.sun_family = AF_UNIX;
    CNetEndpoint e(IPv4("1.2.3.4"), 5556);
    EXPECT_FALSE(e.SetSockAddr(reinterpret_cast<struct sockaddr*>(&un)));
    EXPECT_EQ(e, CNetEndpoint(IPv4("1.2.3.4"), 5556));

    struct in_addr v4;
    EXPECT_TRUE(IPv4("1.2.3.4").GetInAddr(&v4));
    EXPECT_EQ(v4.s_addr, inet_addr("1.2.3.4"));
    // A marker value: a failed GetInAddr must leave the output alone, so the 7 has to survive the
    // call with a native IPv6 address.
    v4.s_addr = 7;
    EXPECT_FALSE(IPv6("2a00:1450::1").GetInAddr(&v4));
    EXPECT_EQ(v4.s_addr, 7u);
}

TEST(NetAddress, ParseNetwork)
{
    struct Case { const char* name; Network net; };
    // Case is ignored, but the name must match in full, so the trailing blank in "ipv4 " is enough
    // to miss. Unknown names give NET_UNROUTABLE, and so does "unroutable" itself; callers cannot
    // tell the two apart. Tor goes by "tor" only, not by "onion".
    const Case cases[] = {
        {"ipv4", NET_IPV4}, {"IPv6", NET_IPV6}, {"IPV6", NET_IPV6}, {"tor", NET_TOR}, {"Tor", NET_TOR},
        {"i2p", NET_I2P}, {"I2P", NET_I2P}, {"onion", NET_UNROUTABLE}, {"", NET_UNROUTABLE},
        {"ipv4 ", NET_UNROUTABLE}, {"unroutable", NET_UNROUTABLE},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNetwork(c.name), c.net) << c.name;
}
