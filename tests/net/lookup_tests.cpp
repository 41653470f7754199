// Name resolution: splitting host:port texts, numeric and overlay look-ups,
// the text constructors, and, in a private network whose only resolver is a
// logging dnsmasq, which look-ups send queries and which never do.
#include "net/lookup.h"

#include "common/netns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The pointer exists only so that the registration runs during static initialization, before main
// starts the tests. GoogleTest owns the environment and deletes it.
const auto* const testNetwork = ::testing::AddGlobalTestEnvironment(new TestNetworkEnvironment);

// Sorted, because the order in which a resolver returns several addresses is not fixed.
std::vector<std::string> Texts(const std::vector<CNetAddress>& vIP)
{
    std::vector<std::string> v;
    for (const CNetAddress& ip : vIP) v.push_back(ip.ToString());
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(Lookup, SplitHostPort)
{
    struct Case { const char* in; const char* host; int port; };
    const int D = 1234;  // the caller's default
    // A port is cut off when the text has a single colon or the colon follows a closing bracket,
    // and the rest is empty or a non-negative number. Only 1 to 65535 replaces the default, so
    // "host:0" loses its tail but keeps D. Otherwise the whole text is the host, and a pair of
    // enclosing brackets is dropped in either case.
    const Case cases[] = {
        {"1.2.3.4:5556", "1.2.3.4", 5556},
        {"[::1]:5556", "::1", 5556},
        {"::1", "::1", D},
        {"[::1]", "::1", D},
        {"[::ffff:1.2.3.4]:80", "::ffff:1.2.3.4", 80},
        {"[1.2.3.4]:80", "1.2.3.4", 80},
        {"2001:db8::1:80", "2001:db8::1:80", D},  // an IPv6 address, not a port
        {":5556", "", 5556},
        {":", "", D},
        {"host", "host", D},
        {"host:", "host", D},
        {"host:1", "host", 1},
        {"host:65535", "host", 65535},
        {"host:0", "host", D},          // cut, but no valid port
        {"host:65536", "host", D},
        {"host:4294972852", "host", D}, // 2^32 + 5556 must not wrap into 5556
        {"host:99999999999999999999", "host", D},
        {"host:-1", "host:-1", D},      // negative: taken whole
        {"peer:abc", "peer:abc", D},
        {"peer:5556x", "peer:5556x", D},
        {"a:b:c", "a:b:c", D},
        {"", "", D},
        {"[", "[", D},
    };
    for (const Case& c : cases) {
        int port = D;
        // A start value that no case expects shows that the host is written each time, even when
        // it comes out empty.
        std::string host = "unchanged";
        SplitHostPort(c.in, port, host);
        EXPECT_EQ(host, c.host) << c.in;
        EXPECT_EQ(port, c.port) << c.in;
    }
}

TEST(Lookup, NumericTextsAndOverlayNames)
{
    CNetEndpoint e;
    // The last argument forbids resolver look-ups; the number before it is the port for texts
    // without one.
    ASSERT_TRUE(Lookup("[::1]:5556", e, 0, false));
    EXPECT_EQ(e.ToString(), "[::1]:5556");
    // No port in the text, so the default 5556 is taken.
    ASSERT_TRUE(LookupNumeric("1.2.3.4", e, 5556));
    EXPECT_EQ(e.ToString(), "1.2.3.4:5556");
    EXPECT_TRUE(e.IsIPv4());
    ASSERT_TRUE(LookupNumeric("aaaaaaaaaaaaaaaa.onion:80", e));
    EXPECT_TRUE(e.IsTor());
    EXPECT_EQ(e.GetPort(), 80);
    ASSERT_TRUE(LookupNumeric("[2a00:1450::1]", e, 7));
    EXPECT_EQ(e.ToString(), "[2a00:1450::1]:7");

    // Failures leave the output as it was.
    const CNetEndpoint before = e;
    // Empty text is refused even where look-ups are allowed.
    EXPECT_FALSE(Lookup("", e, 5556, true));
    EXPECT_FALSE(LookupNumeric("", e, 5556));
    EXPECT_FALSE(LookupNumeric(":5556", e, 0));
    EXPECT_FALSE(LookupNumeric("1.2.3.4.5", e, 0));
    // "localhost" is a name, not a number, and would need the resolver.
    EXPECT_FALSE(LookupNumeric("localhost", e, 0));
    // One comparison covers all the failed calls above, since none may touch the endpoint.
    EXPECT_EQ(e, before);

    std::vector<CNetAddress> vIP;
    EXPECT_FALSE(LookupHost("", vIP, 0, false));
    ASSERT_TRUE(LookupHost("[::1]", vIP, 0, false));
    EXPECT_EQ(Texts(vIP), std::vector<std::string>{"::1"});
    ASSERT_TRUE(LookupHost("aaaaaaaaaaaaaaaa.oc.b32.i2p", vIP, 0, false));
    EXPECT_TRUE(vIP.at(0).IsI2P());
    EXPECT_FALSE(LookupHost("[::1]:5556", vIP, 0, false));  // no port in a host
    // The list held the I2P address from the call before, so a failed host look-up empties its
    // output, unlike the endpoint form above, which keeps it.
    EXPECT_TRUE(vIP.empty());

    // Starts with three entries to show that results replace the old content instead of being
    // appended. The final 0 in the call sets no limit on their number.
    std::vector<CNetEndpoint> vAddr(3);
    ASSERT_TRUE(Lookup("10.0.0.1:99", vAddr, 0, false, 0));
    ASSERT_EQ(vAddr.size(), 1u);
    EXPECT_EQ(vAddr[0].ToString(), "10.0.0.1:99");
}

TEST(Lookup, TextConstructors)
{
    EXPECT_EQ(CNetEndpoint("1.2.3.4:5556").ToString(), "1.2.3.4:5556");
    EXPECT_EQ(CNetEndpoint("1.2.3.4", 5556).ToString(), "1.2.3.4:5556");
    // A port in the text wins over the one passed as argument.
    EXPECT_EQ(CNetEndpoint("1.2.3.4:80", 5556).ToString(), "1.2.3.4:80");
    EXPECT_EQ(CNetEndpoint(std::string("[::1]:80")).ToString(), "[::1]:80");
    EXPECT_EQ(CNetEndpoint(std::string("::1"), 9).ToString(), "[::1]:9");
    EXPECT_EQ(CNetAddress("10.0.0.1").ToString(), "10.0.0.1");
    EXPECT_EQ(CNetAddress(std::string("[::1]")).ToString(), "::1");
    EXPECT_TRUE(CNetAddress("aaaaaaaaaaaaaaaa.onion").IsTor());

    // Nothing found: all zero, port 0.
    for (const char* bad : {"", "bad", "1.2.3.4.5", "bad:80", "[::1]:80:"}) {
        // The port argument is dropped together with the unusable text: the result equals a
        // default endpoint, with port 0 rather than 5556.
        const CNetEndpoint e(bad, 5556);
        EXPECT_EQ(e, CNetEndpoint()) << bad;
        EXPECT_FALSE(e.IsValid()) << bad;
    }
    // An address takes no port, so the text as a whole fails.
    EXPECT_EQ(CNetAddress("1.2.3.4:80"), CNetAddress());
}

TEST(Lookup, OnlyAllowedLookupsOfHostNamesReachTheResolver)
{
    SKIP_WITHOUT_TEST_NETWORK();
    // In place before the first look-up, so the empty query list further down speaks for every
    // call in between.
    DnsWitness dns;
    const std::string name = std::string("peer.") + TEST_NET_DOMAIN;

    // Not allowed, or not needed: nothing is asked.
    CNetEndpoint e;
    std::vector<CNetAddress> vIP;
    EXPECT_FALSE(LookupNumeric((name + ":5556").c_str(), e, 0));
    EXPECT_FALSE(LookupHost(name.c_str(), vIP, 0, false));
    // The text constructors do not allow look-ups, so a name the resolver could answer still gives
    // an invalid address.
    EXPECT_FALSE(CNetAddress(name).IsValid());
    EXPECT_FALSE(CNetEndpoint(name + ":80").IsValid());
    EXPECT_FALSE(LookupHost("localhost", vIP, 0, false));
    ASSERT_TRUE(LookupHost("aaaaaaaaaaaaaaaa.onion", vIP, 0, true));  // overlay names are parsed here
    EXPECT_TRUE(vIP[0].IsTor());
    // Look-ups are allowed here, but a numeric text is converted without asking anyone.
    ASSERT_TRUE(LookupHost("127.0.0.1", vIP, 0, true));
    // "localhost" comes from the hosts file.
    ASSERT_TRUE(LookupHost("localhost", vIP, 0, true));
    EXPECT_EQ(Texts(vIP), (std::vector<std::string>{"127.0.0.1", "::1"}));
    // The same name has two addresses; a limit of 1 keeps one of them.
    ASSERT_TRUE(LookupHost("localhost", vIP, 1, true));
    EXPECT_EQ(vIP.size(), 1u);
    EXPECT_EQ(dns.NewQueries(), std::vector<std::string>{});

    // Allowed: the resolver is asked, and its answer is the address.
    ASSERT_TRUE(LookupHost(name.c_str(), vIP, 0, true));
    EXPECT_EQ(Texts(vIP), std::vector<std::string>{TEST_NET_ANSWER});
    ASSERT_TRUE(Lookup((name + ":5556").c_str(), e, 0, true));
    EXPECT_EQ(e.ToString(), std::string(TEST_NET_ANSWER) + ":5556");
    const std::vector<std::string> vQueries = dns.NewQueries();
    // Only searched for, not compared as a whole list, because a resolver may send other queries,
    // such as for IPv6, beside this one.
    EXPECT_NE(std::find(vQueries.begin(), vQueries.end(), "query[A] " + name), vQueries.end());
}
