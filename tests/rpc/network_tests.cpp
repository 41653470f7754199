// The network commands through tableRPC.execute: the failure table; the
// added-node list (add, remove, exact names, the order kept) and what
// getaddednodeinfo makes of it, with and without resolving, against peers
// without sockets (inbound, outbound, none; names that do not resolve come
// first); a connection tried once to a closed loopback port; the commands on
// a node without peers.
#include "rpc/network.h"

#include "net/connections.h"
#include "net/node.h"
#include "net/proxy.h"
#include "util/clock.h"
#include "util/format.h"

#include "common/peers.h"
#include "common/python.h"
#include "common/rpc.h"
#include "common/rpcserver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

Value Member(const Value& obj, const std::string& name) { return FindValue(obj.GetObj(), name); }

// The added-node list, empty for each test and afterwards; name lookups off,
// so that no name ever reaches a resolver.
class RPCNetwork : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(fNameLookup);
        LOCK(cs_vAddedNodes);
        vAddedNodes.clear();
    }
    void TearDown() override
    {
        {
            LOCK(cs_vAddedNodes);
            vAddedNodes.clear();
        }
        LOCK(cs_vNodes);
        vNodes.clear();
    }

    std::vector<std::string> Added()
    {
        LOCK(cs_vAddedNodes);
        return vAddedNodes;
    }
};

} // namespace

TEST_F(RPCNetwork, FailureTable)
{
    const std::string ADDNODE = "addnode <node> <add|remove|onetry>\n"
                                "Attempts add or remove <node> from the addnode list or try a connection to <node> once.";
    const std::string ADDEDNODEINFO = "getaddednodeinfo <dns> [node]\n"
                                      "Returns information about the given added node, or all added nodes\n"
                                      "(note that onetry addnodes are not listed here)\n"
                                      "If dns is false, only a list of added nodes will be provided,\n"
                                      "otherwise connected information will also be available.";
    struct Case {
        const char* method;
        Array params;
        RPCError expected;
    };
    const std::vector<Case> vCases = {
        {"getconnectioncount", {Value(1)}, {-1, "getconnectioncount\nReturns the number of connections to other nodes."}},
        {"getpeerinfo", {Value(1)}, {-1, "getpeerinfo\nReturns data about each connected network node."}},
        {"addnode", {Value("x")}, {-1, ADDNODE}},
        {"addnode", {Value("x"), Value("add"), Value("y")}, {-1, ADDNODE}},
        {"addnode", {Value("x"), Value("Add")}, {-1, ADDNODE}},
        {"addnode", {Value("x"), Value("")}, {-1, ADDNODE}},
        {"getaddednodeinfo", {}, {-1, ADDEDNODEINFO}},
        {"getaddednodeinfo", {Value(true), Value("a"), Value("b")}, {-1, ADDEDNODEINFO}},
        {"ping", {Value(1)},
         {-1, "ping\nRequests that a ping be sent to all other nodes, to measure ping time.\n"
              "Results provided in getpeerinfo, pingtime and pingwait fields are decimal seconds.\n"
              "Ping command is handled in queue with all other commands, so it measures processing backlog, not "
              "just network ping."}},
        {"getnettotals", {Value(1)},
         {-1, "getnettotals\nReturns information about network traffic, including bytes in, bytes out,\n"
              "and current time."}},
        {"addnode", {Value(5), Value("add")}, {-1, "value is type int, expected str"}},
        {"addnode", {Value("x"), Value(1)}, {-1, "value is type int, expected str"}},
        {"getaddednodeinfo", {Value("true")}, {-1, "value is type str, expected bool"}},
        {"getaddednodeinfo", {Value(true), Value(5)}, {-1, "value is type int, expected str"}},
        {"addnode", {Value("x"), Value("remove")}, {-24, "Error: Node has not been added."}},
        {"getaddednodeinfo", {Value(false), Value("c")}, {-24, "Error: Node has not been added."}},
        {"getaddednodeinfo", {Value(true), Value("c")}, {-24, "Error: Node has not been added."}},
        {"addnode", {Value("x"), Value("add")}, {}},
        {"addnode", {Value("x"), Value("add")}, {-23, "Error: Node already added"}},
    };
    for (const Case& c : vCases)
        EXPECT_EQ(CallRPCError(c.method, c.params), c.expected) << c.method << " " << WriteJSON(c.params);
    EXPECT_EQ(Added(), std::vector<std::string>{"x"});
}

TEST_F(RPCNetwork, AddedNodeList)
{
    for (const char* name : {"a", "b", "192.0.2.7:5556", "c"})
        EXPECT_EQ(CallRPC("addnode", {Value(name), Value("add")}), Value());
    // Names are compared byte for byte.
    EXPECT_EQ(CallRPC("addnode", {Value("A"), Value("add")}), Value());
    EXPECT_EQ(CallRPCError("addnode", {Value("a"), Value("add")}), (RPCError{-23, "Error: Node already added"}));
    EXPECT_EQ(CallRPC("addnode", {Value("b"), Value("remove")}), Value());
    EXPECT_EQ(CallRPCError("addnode", {Value("b"), Value("remove")}),
              (RPCError{-24, "Error: Node has not been added."}));
    EXPECT_EQ(Added(), (std::vector<std::string>{"a", "192.0.2.7:5556", "c", "A"}));

    // Without resolving: one "addednode" member per name, as python3 reads it.
    const std::string strPairs = RunPython("import json, sys\n"
                                           "for name, value in json.loads(sys.stdin.read(), object_pairs_hook=list):\n"
                                           "    print(name, value)\n",
                                           WriteJSON(CallRPC("getaddednodeinfo", {Value(false)})));
    EXPECT_EQ(strPairs, "addednode a\naddednode 192.0.2.7:5556\naddednode c\naddednode A\n");
    EXPECT_EQ(WriteJSON(CallRPC("getaddednodeinfo", {Value(false), Value("c")})), "{\"addednode\":\"c\"}");

    LOCK(cs_vAddedNodes);
    vAddedNodes.clear();
    EXPECT_EQ(WriteJSON(CallRPC("getaddednodeinfo", {Value(false)})), "{}");
    EXPECT_EQ(WriteJSON(CallRPC("getaddednodeinfo", {Value(true)})), "[]");
}

TEST_F(RPCNetwork, AddedNodesAgainstThePeers)
{
    // An outbound peer at 192.0.2.1:5556, an inbound one at 192.0.2.2:40000.
    CNode outbound(INVALID_SOCKET, PeerAt("192.0.2.1", 5556), "192.0.2.1:5556", false);
    CNode inbound(INVALID_SOCKET, PeerAt("192.0.2.2", 40000), "", true);
    {
        LOCK(cs_vNodes);
        vNodes = {&outbound, &inbound};
    }
    // A name that cannot resolve without a name look-up, listed last, comes first.
    for (const char* name : {"192.0.2.1", "192.0.2.2:40000", "192.0.2.3", "peer.zelvo.invalid"})
        ASSERT_EQ(CallRPC("addnode", {Value(name), Value("add")}), Value());

    EXPECT_EQ(WriteJSON(CallRPC("getaddednodeinfo", {Value(true)})),
              "[{\"addednode\":\"peer.zelvo.invalid\",\"connected\":false,\"addresses\":[]},"
              "{\"addednode\":\"192.0.2.1\",\"connected\":true,"
              "\"addresses\":[{\"address\":\"192.0.2.1:5556\",\"connected\":\"outbound\"}]},"
              "{\"addednode\":\"192.0.2.2:40000\",\"connected\":true,"
              "\"addresses\":[{\"address\":\"192.0.2.2:40000\",\"connected\":\"inbound\"}]},"
              "{\"addednode\":\"192.0.2.3\",\"connected\":false,"
              "\"addresses\":[{\"address\":\"192.0.2.3:5556\",\"connected\":\"false\"}]}]");
    // One name only.
    EXPECT_EQ(WriteJSON(CallRPC("getaddednodeinfo", {Value(true), Value("192.0.2.3")})),
              "[{\"addednode\":\"192.0.2.3\",\"connected\":false,"
              "\"addresses\":[{\"address\":\"192.0.2.3:5556\",\"connected\":\"false\"}]}]");

    // The peers counted, and each asked for a ping.
    EXPECT_EQ(CallRPC("getconnectioncount"), Value(2));
    EXPECT_FALSE(outbound.fPingQueued);
    EXPECT_EQ(CallRPC("ping"), Value());
    EXPECT_TRUE(outbound.fPingQueued);
    EXPECT_TRUE(inbound.fPingQueued);

    // Removing a name leaves its peer connected.
    EXPECT_EQ(CallRPC("addnode", {Value("192.0.2.1"), Value("remove")}), Value());
    EXPECT_EQ(CallRPC("getconnectioncount"), Value(2));
}

TEST_F(RPCNetwork, PeerInfoOfPeersWithoutSockets)
{
    EXPECT_EQ(CallRPC("getconnectioncount"), Value(0));
    EXPECT_EQ(CallRPC("getpeerinfo"), Value(Array()));
    EXPECT_EQ(CallRPC("ping"), Value());

    CNode peer(INVALID_SOCKET, PeerAt("192.0.2.5", 5556), "192.0.2.5:5556", false);
    peer.nServices = 1;
    {
        LOCK(cs_vNodes);
        vNodes = {&peer};
    }
    const Value info = CallRPC("getpeerinfo");
    ASSERT_EQ(info.GetArray().size(), 1u);
    const Value& entry = info.GetArray()[0];
    // Before its version message: no local address, no ping outstanding.
    EXPECT_EQ(MemberNames(entry), (std::vector<std::string>{"addr", "services", "lastsend", "lastrecv", "bytessent",
                                                            "bytesrecv", "conntime", "pingtime", "version", "subver",
                                                            "inbound", "startingheight", "banscore", "syncnode"}));
    EXPECT_EQ(Member(entry, "addr"), Value("192.0.2.5:5556"));
    EXPECT_EQ(Member(entry, "services"), Value("00000001"));
    EXPECT_EQ(Member(entry, "pingtime"), Value(0.0));
    EXPECT_EQ(Member(entry, "version"), Value(0));
    EXPECT_EQ(Member(entry, "inbound"), Value(false));
    EXPECT_EQ(Member(entry, "startingheight"), Value(-1));
    EXPECT_EQ(Member(entry, "banscore"), Value(0));
    EXPECT_EQ(Member(entry, "syncnode"), Value(false));

    // Services above 32 bits take more digits.
    peer.nServices = uint64_t{0x1234567890};
    EXPECT_EQ(Member(CallRPC("getpeerinfo").GetArray()[0], "services"), Value("1234567890"));
}

TEST_F(RPCNetwork, OneTryToAClosedPort)
{
    const int nPort = FreeLoopbackPort();
    EXPECT_EQ(CallRPC("addnode", {Value(strprintf("127.0.0.1:%d", nPort)), Value("onetry")}), Value());
    EXPECT_TRUE(Added().empty());
    EXPECT_EQ(CallRPC("getconnectioncount"), Value(0));
}

TEST_F(RPCNetwork, TrafficTotals)
{
    const int64_t nBefore = GetTimeMillis();
    const uint64_t nSentBefore = GetTotalBytesSent();
    const Value totals = CallRPC("getnettotals");
    EXPECT_EQ(MemberNames(totals), (std::vector<std::string>{"totalbytesrecv", "totalbytessent", "timemillis"}));
    EXPECT_TRUE(Member(totals, "totalbytesrecv").IsUnsigned());
    EXPECT_GE(Member(totals, "timemillis").GetInt64(), nBefore);
    RecordBytesSent(1234);
    RecordBytesRecv(99);
    const Value after = CallRPC("getnettotals");
    EXPECT_EQ(Member(after, "totalbytessent").GetUInt64(), nSentBefore + 1234);
    EXPECT_EQ(Member(after, "totalbytesrecv").GetUInt64(), Member(totals, "totalbytesrecv").GetUInt64() + 99);
}
