// The network commands through tableRPC.execute: the failure table; the
// added-node list (add, remove, exact names, the order kept) and what
// getaddednodeinfo makes of it, with and without resolving, against peers
// without sockets (inbound, outbound, none; names that do not resolve come
// first); a connection tried once to a closed loopback port; the commands on
// a node without peers.
#include "rpc/network.h"

#include "net/alert.h"
#include "net/connections.h"
#include "net/node.h"
#include "net/proxy.h"
#include "rpc/jsonreader.h"
#include "script/key.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/format.h"

#include "common/files.h"
#include "common/peers.h"
#include "common/process.h"
#include "common/python.h"
#include "common/rpc.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"
#include "common/wholenode.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

// An absent name comes back as a null Value, so comparing the result with an expected value also
// fails when the member is missing.
Value Member(const Value& obj, const std::string& name) { return FindValue(obj.GetObj(), name); }

// The added-node list, empty for each test and afterwards; name lookups off,
// so that no name ever reaches a resolver.
class RPCNetwork : public ::testing::Test
{
protected:
    // The added-node list is a process-wide global that earlier tests may have filled, so it is
    // emptied before the body runs as well as after it.
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body. With look-ups switched on,
        // names such as "a" or "peer.zelvo.invalid" could otherwise reach a real resolver.
        ASSERT_FALSE(fNameLookup);
        LOCK(cs_vAddedNodes);
        vAddedNodes.clear();
    }
    // vNodes holds plain pointers to CNode objects that live on the stack of a test body. The body
    // has returned by now, so the pointers have to be dropped before anything walks the list;
    // clearing a vector of pointers does not touch what they point to.
    void TearDown() override
    {
        {
            // The inner block releases this lock before cs_vNodes is taken. The two are held one
            // after the other and not nested, so this code sets no order between them.
            LOCK(cs_vAddedNodes);
            vAddedNodes.clear();
        }
        LOCK(cs_vNodes);
        vNodes.clear();
    }

    // Returns a copy made while the lock is held, so callers can compare it at leisure while the
    // global list is free to change.
    std::vector<std::string> Added()
    {
        LOCK(cs_vAddedNodes);
        return vAddedNodes;
    }
};

} // namespace

// The rows share one added-node list and run in the order written, so an earlier row can decide
// what a later one gets. Failures are compared by code and full message together.
TEST_F(RPCNetwork, FailureTable)
{
    // A wrong number of parameters and an unknown second word give the same reply: code -1 with
    // the whole usage text. "Add" and the empty string count as unknown words, so the comparison
    // respects case.
    const std::string ADDNODE = "addnode <node> <add|remove|onetry>\n"
                                "Attempts add or remove <node> from the addnode list or try a connection to <node> once.";
    const std::string ADDEDNODEINFO = "getaddednodeinfo <dns> [node]\n"
                                      "Returns information about the given added node, or all added nodes\n"
                                      "(note that onetry addnodes are not listed here)\n"
                                      "If dns is false, only a list of added nodes will be provided,\n"
                                      "otherwise connected information will also be available.";
    const std::string SENDALERT =
        "sendalert <message> <privatekey> <minver> <maxver> <priority> <id> [cancelupto]\n"
        "<message> is the alert text message\n"
        "<privatekey> is hex string of alert master private key\n"
        "<minver> is the minimum applicable internal client version\n"
        "<maxver> is the maximum applicable internal client version\n"
        "<priority> is integer priority number\n"
        "<id> is the alert id\n"
        "[cancelupto] cancels all alert id's up to this number\n"
        "Returns true or false.";
    // A well-formed private key unrelated to the network's alert key. It gets a sendalert row past
    // signing, so that the failure comes from processing the alert. Its first 40 hex digits, 20
    // bytes, serve as a truncated key that already fails at signing.
    CKey key;
    key.MakeNewKey(false);
    const CPrivKey vchKey = key.GetPrivKey();
    const std::string strKey = HexStr(vchKey.begin(), vchKey.end());
    // An expected value left as {} is a default RPCError, which stands for a call that succeeds.
    struct Case {
        const char* method;
        Array params;
        RPCError expected;
    };
    // Order matters for "x": removing it gives -24 while the list is still empty, the first add
    // succeeds and the second gives -23. Moving the successful add up would break the removal row.
    // For sendalert, five parameters are too few and give the usage text, while the last row
    // passes eight with a string at the end and still gets as far as processing, so surplus
    // parameters are neither counted nor checked for type.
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
        {"sendalert", Array(5, Value(1)), {-1, SENDALERT}},
        {"sendalert", {Value("m"), Value(strKey), Value(0), Value("x"), Value(1), Value(1)},
         {-1, "value is type str, expected int"}},
        {"sendalert", {Value("m"), Value("zz"), Value(0), Value(70000), Value(1), Value(1)},
         {-1, "Unable to sign alert, check private key?\n"}},
        {"sendalert", {Value("m"), Value(strKey.substr(0, 40)), Value(0), Value(70000), Value(1), Value(1)},
         {-1, "Unable to sign alert, check private key?\n"}},
        // A valid key that is not the network's alert key.
        {"sendalert", {Value("m"), Value(strKey), Value(0), Value(70000), Value(1), Value(1), Value(0), Value("x")},
         {-1, "Failed to process alert.\n"}},
    };
    // The parameters are printed as JSON next to the method, since several rows share a method and
    // would otherwise look alike in a failure report.
    for (const Case& c : vCases)
        EXPECT_EQ(CallRPCError(c.method, c.params), c.expected) << c.method << " " << WriteJSON(c.params);
    // One entry remains from the whole table: the single successful add. The refused duplicate and
    // the calls with bad parameters left no trace in the list.
    EXPECT_EQ(Added(), std::vector<std::string>{"x"});
    {
        // The last sendalert row was signed before it was refused, so this also shows that an
        // alert failing in processing is not stored.
        LOCK(cs_mapAlerts);
        EXPECT_TRUE(mapAlerts.empty());
    }

    // sendalert is the one of them refused in safe mode.
    ScopedArg safeMode("-testsafemode", "1");
    // The same parameters gave -1 for the bad key in the table. Getting -2 here shows that safe
    // mode is tested before the key is looked at.
    EXPECT_EQ(CallRPCError("sendalert", {Value("m"), Value("zz"), Value(0), Value(70000), Value(1), Value(1)}),
              (RPCError{-2, "Safe mode: test"}));
    // A default RPCError means the call went through; the results themselves are checked in other
    // tests.
    for (const char* method : {"getconnectioncount", "getpeerinfo", "ping", "getnettotals"})
        EXPECT_EQ(CallRPCError(method), RPCError()) << method;
    // Kept out of the loop because this command needs at least its first parameter, and would
    // otherwise fail with the usage text.
    EXPECT_EQ(CallRPCError("getaddednodeinfo", {Value(false)}), RPCError());
}

// Follows one list through its changes: five names go in, one comes out, and the rest must keep
// the order in which they were added. The replies are then checked in both shapes the command can
// give.
TEST_F(RPCNetwork, AddedNodeList)
{
    // Adding stores the text as given, with or without a port. A successful addnode answers null,
    // which a default Value stands for.
    for (const char* name : {"a", "b", "192.0.2.7:5556", "c"})
        EXPECT_EQ(CallRPC("addnode", {Value(name), Value("add")}), Value());
    // Names are compared byte for byte.
    EXPECT_EQ(CallRPC("addnode", {Value("A"), Value("add")}), Value());
    EXPECT_EQ(CallRPCError("addnode", {Value("a"), Value("add")}), (RPCError{-23, "Error: Node already added"}));
    EXPECT_EQ(CallRPC("addnode", {Value("b"), Value("remove")}), Value());
    // A second removal fails because the first one left no "b" behind.
    EXPECT_EQ(CallRPCError("addnode", {Value("b"), Value("remove")}),
              (RPCError{-24, "Error: Node has not been added."}));
    // Taking out the second of five entries closes the gap without reordering: "A", added last,
    // stays last.
    EXPECT_EQ(Added(), (std::vector<std::string>{"a", "192.0.2.7:5556", "c", "A"}));

    // Without resolving: one "addednode" member per name, as python3 reads it.
    const std::string strPairs = RunPython("import json, sys\n"
                                           "for name, value in json.loads(sys.stdin.read(), object_pairs_hook=list):\n"
                                           "    print(name, value)\n",
                                           WriteJSON(CallRPC("getaddednodeinfo", {Value(false)})));
    // The reply is one object that repeats the name "addednode". An ordinary dictionary would keep
    // just the last pair, so the script asks for the pairs as a list, and all four names appear in
    // list order.
    EXPECT_EQ(strPairs, "addednode a\naddednode 192.0.2.7:5556\naddednode c\naddednode A\n");
    // Naming one node keeps the same object shape, cut down to a single member.
    EXPECT_EQ(WriteJSON(CallRPC("getaddednodeinfo", {Value(false), Value("c")})), "{\"addednode\":\"c\"}");

    // This lock lasts to the end of the test, so both calls below run while this thread holds it.
    // If the command takes the lock itself, that works only on this same thread and with a
    // recursive mutex.
    LOCK(cs_vAddedNodes);
    vAddedNodes.clear();
    // The first parameter decides the outer type even when there is nothing to list: an object
    // without resolving, an array with it.
    EXPECT_EQ(WriteJSON(CallRPC("getaddednodeinfo", {Value(false)})), "{}");
    EXPECT_EQ(WriteJSON(CallRPC("getaddednodeinfo", {Value(true)})), "[]");
}

TEST_F(RPCNetwork, AddedNodesAgainstThePeers)
{
    // An outbound peer at 192.0.2.1:5556, an inbound one at 192.0.2.2:40000.
    CNode outbound(INVALID_SOCKET, PeerAt("192.0.2.1", 5556), "192.0.2.1:5556", false);
    // Both peers are locals of this test. They have to stay alive for as long as vNodes lists them
    // and a command may read them.
    CNode inbound(INVALID_SOCKET, PeerAt("192.0.2.2", 40000), "", true);
    {
        LOCK(cs_vNodes);
        // The list gets bare pointers and the test keeps ownership, so code that removes a peer
        // from vNodes must not delete these two. The lock is dropped at the end of the block,
        // before a command is called.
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
    // Checked first, so that the true value found afterwards must come from the command.
    EXPECT_FALSE(outbound.fPingQueued);
    // The command answers null and leaves a mark on the peers; it does not wait for a ping to be
    // sent, which peers without sockets could not do.
    EXPECT_EQ(CallRPC("ping"), Value());
    EXPECT_TRUE(outbound.fPingQueued);
    EXPECT_TRUE(inbound.fPingQueued);

    // Removing a name leaves its peer connected.
    EXPECT_EQ(CallRPC("addnode", {Value("192.0.2.1"), Value("remove")}), Value());
    EXPECT_EQ(CallRPC("getconnectioncount"), Value(2));
}

// Shows the reply at its emptiest, first without peers and then with one that has sent nothing.
// The whole-node test below covers the members that appear after a handshake.
TEST_F(RPCNetwork, PeerInfoOfPeersWithoutSockets)
{
    EXPECT_EQ(CallRPC("getconnectioncount"), Value(0));
    EXPECT_EQ(CallRPC("getpeerinfo"), Value(Array()));
    // Having nobody to ping is not an error.
    EXPECT_EQ(CallRPC("ping"), Value());

    CNode peer(INVALID_SOCKET, PeerAt("192.0.2.5", 5556), "192.0.2.5:5556", false);
    // No version message arrives to fill this in, so the test sets it by hand.
    peer.nServices = 1;
    {
        LOCK(cs_vNodes);
        vNodes = {&peer};
    }
    const Value info = CallRPC("getpeerinfo");
    // Fatal, because the next statement indexes the first element.
    ASSERT_EQ(info.GetArray().size(), 1u);
    // A reference into info, which therefore has to outlive it. The list of names below fixes the
    // order as well as the set: 14 members here, against 16 once "addrlocal" and "pingwait"
    // appear.
    const Value& entry = info.GetArray()[0];
    // Before its version message: no local address, no ping outstanding.
    EXPECT_EQ(MemberNames(entry), (std::vector<std::string>{"addr", "services", "lastsend", "lastrecv", "bytessent",
                                                            "bytesrecv", "conntime", "pingtime", "version", "subver",
                                                            "inbound", "startingheight", "banscore", "syncnode"}));
    EXPECT_EQ(Member(entry, "addr"), Value("192.0.2.5:5556"));
    // Hexadecimal, padded with zeros to eight digits.
    EXPECT_EQ(Member(entry, "services"), Value("00000001"));
    EXPECT_EQ(Member(entry, "pingtime"), Value(0.0));
    EXPECT_EQ(Member(entry, "version"), Value(0));
    EXPECT_EQ(Member(entry, "inbound"), Value(false));
    // Before a version message the height is -1, which keeps it apart from a peer that really
    // reports 0.
    EXPECT_EQ(Member(entry, "startingheight"), Value(-1));
    EXPECT_EQ(Member(entry, "banscore"), Value(0));
    EXPECT_EQ(Member(entry, "syncnode"), Value(false));

    // Services above 32 bits take more digits.
    peer.nServices = uint64_t{0x1234567890};
    // Eight digits are a minimum width, not a limit: 0x1234567890 prints as ten digits. Cutting it
    // to 32 bits would give "34567890".
    EXPECT_EQ(Member(CallRPC("getpeerinfo").GetArray()[0], "services"), Value("1234567890"));
}

// The failed connection is not reported to the caller: the command answers null, as it does for a
// successful add.
TEST_F(RPCNetwork, OneTryToAClosedPort)
{
    const int nPort = FreeLoopbackPort();
    // A numeric address and port, so the attempt needs no name look-up.
    EXPECT_EQ(CallRPC("addnode", {Value(strprintf("127.0.0.1:%d", nPort)), Value("onetry")}), Value());
    // "onetry" must not leave its target in the list, or it would be a lasting entry like one made
    // with "add".
    EXPECT_TRUE(Added().empty());
    // A refused connection leaves no peer behind either.
    EXPECT_EQ(CallRPC("getconnectioncount"), Value(0));
}

// The counters belong to the process and may already be above zero, so the test checks by how much
// they grow and not their absolute values.
TEST_F(RPCNetwork, TrafficTotals)
{
    // Read before the call, so the reply may equal it within the same millisecond but not lie
    // below it.
    const int64_t nBefore = GetTimeMillis();
    const uint64_t nSentBefore = GetTotalBytesSent();
    const Value totals = CallRPC("getnettotals");
    EXPECT_EQ(MemberNames(totals), (std::vector<std::string>{"totalbytesrecv", "totalbytessent", "timemillis"}));
    // Pins the JSON number as unsigned, which the GetUInt64 calls below read.
    EXPECT_TRUE(Member(totals, "totalbytesrecv").IsUnsigned());
    EXPECT_GE(Member(totals, "timemillis").GetInt64(), nBefore);
    RecordBytesSent(1234);
    RecordBytesRecv(99);
    const Value after = CallRPC("getnettotals");
    // The two amounts differ, so a mix-up of the counters would show: sent must grow by 1234 and
    // received by 99. Sent is measured from the counter read directly, received from the first
    // reply.
    EXPECT_EQ(Member(after, "totalbytessent").GetUInt64(), nSentBefore + 1234);
    EXPECT_EQ(Member(after, "totalbytesrecv").GetUInt64(), Member(totals, "totalbytesrecv").GetUInt64() + 99);
}

#ifdef ZELVO_INITNODE

namespace {

// The "result" of a reply text; a reply with an error fails the test.
Value ResultOf(const std::string& strReply)
{
    // Unreadable text and a reply that is no object are both recorded as failures, and the caller
    // gets null.
    Value reply;
    // The type is looked at only after parsing has succeeded.
    if (!ReadJSON(strReply, reply) || reply.Type() != ValueType::Obj) {
        ADD_FAILURE() << "no reply object: " << strReply;
        return Value();
    }
    // Needed because null is also a proper result, as for "ping"; without this check an error
    // reply would pass for one. The failure is not fatal, so the result is still returned.
    EXPECT_TRUE(FindValue(reply.GetObj(), "error").IsNull()) << strReply;
    return FindValue(reply.GetObj(), "result");
}

// Waits up to nMillis for f to hold; whether it did.
bool WaitUntil(const std::function<bool()>& f, int nMillis = 30000)
{
    // The steady clock is not moved by changes to the system time, so such a change neither
    // shortens nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    // The condition is tested before the deadline, so it runs at least once even with nMillis at
    // 0, and once more after the last sleep. A slow f can overrun the limit, since time is checked
    // only between calls.
    while (!f()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The newline put in front lets the first line of the file match like the others. The one required
// behind keeps "ping 1" from matching "ping 12", or a line the peer is still writing.
bool HasLine(const boost::filesystem::path& path, const std::string& strLine)
{
    return ("\n" + ReadFile(path)).find("\n" + strLine + "\n") != std::string::npos;
}

} // namespace

// A whole node with one python3 peer, later a second node: the peer's
// snapshot with the ping it has not answered yet, then answered; a ping asked
// for; the traffic totals; alerts signed with a key made here, which the
// python3 peer verifies and the second node stores; and, with every debug
// category on, neither the key nor the request in the debug log.
TEST(RPCNetworkNode, OnePeerPingsAndAlerts)
{
    // Made fresh for this run. The public half goes to both nodes and to the python3 peer on their
    // command lines, while the private half is sent in the sendalert requests, which is what the
    // log search at the end depends on.
    CKey keyAlert;
    keyAlert.MakeNewKey(false);
    const CPubKey pubAlert = keyAlert.GetPubKey();
    const std::string strPub = HexStr(pubAlert.begin(), pubAlert.end());
    const CPrivKey vchPriv = keyAlert.GetPrivKey();
    const std::string strPriv = HexStr(vchPriv.begin(), vchPriv.end());

    const int nPort = FreeLoopbackPort();
    // The bare "-debug" gives the log search at the end something to prove, and "-dns=0" keeps
    // names from being looked up.
    WholeNode node({"-listen=1", strprintf("-bind=127.0.0.1:%d", nPort), "-dns=0", "-disablewallet", "-debug",
                    "-alertkeyfortests=" + strPub},
                   WholeNode::Settings{true, true});
    ASSERT_EQ(node.Started(), "ready");
    EXPECT_EQ(ResultOf(node.Call("getconnectioncount")), Value(0));
    EXPECT_EQ(ResultOf(node.Call("getpeerinfo")), Value(Array()));
    // Taken before a peer connects, as the base for the traffic comparison further down.
    const Value totalsBefore = ResultOf(node.Call("getnettotals"));

    TempDir dir("zelvo-peer");
    const boost::filesystem::path out = dir.Path() / "peer.txt";
    // Does not exist yet. Creating it is the signal on which the peer answers the ping it holds
    // back.
    const boost::filesystem::path release = dir.Path() / "release";
    // Declared after dir, so it is destroyed first, while the directory with its files still
    // exists.
    ChildProcess peer({"python3", TestsSourceDir() + "/rpc/network_peer.py", std::to_string(nPort), out.string(),
                       release.string(), strPub},
                      (dir.Path() / "peer-errors.txt").string());
    // The peer reports progress as lines in its output file, and each step below waits for the
    // matching line in place of a fixed delay. If the handshake does not come, the peer's error
    // text is shown.
    ASSERT_TRUE(WaitUntil([&] { return HasLine(out, "handshake"); })) << ReadFile(dir.Path() / "peer-errors.txt");
    EXPECT_EQ(ResultOf(node.Call("getconnectioncount")), Value(1));

    // The node's first ping, held by the peer: "pingwait" grows, "pingtime" is 0.
    ASSERT_TRUE(WaitUntil([&] { return HasLine(out, "ping 1"); }));
    // Has to be asked between the arrival of the ping and the creation of the release file;
    // "pingwait" is in the reply only while an answer is outstanding.
    const Value waiting = ResultOf(node.Call("getpeerinfo"));
    ASSERT_EQ(waiting.GetArray().size(), 1u);
    const Value& entry = waiting.GetArray()[0];
    EXPECT_EQ(MemberNames(entry), (std::vector<std::string>{"addr", "addrlocal", "services", "lastsend", "lastrecv",
                                                            "bytessent", "bytesrecv", "conntime", "pingtime",
                                                            "pingwait", "version", "subver", "inbound",
                                                            "startingheight", "banscore", "syncnode"}));
    // A search limited to position 0 serves as a test for the prefix; the port is the peer's own
    // and cannot be foreseen.
    EXPECT_EQ(Member(entry, "addr").GetStr().rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(Member(entry, "addrlocal"), Value("198.51.100.7:15556"));
    EXPECT_EQ(Member(entry, "services"), Value("00000001"));
    EXPECT_GT(Member(entry, "bytesrecv").GetInt64(), 0);
    EXPECT_GT(Member(entry, "lastrecv").GetInt64(), 0);
    EXPECT_EQ(Member(entry, "pingtime"), Value(0.0));
    EXPECT_GT(Member(entry, "pingwait").GetReal(), 0.0);
    EXPECT_EQ(Member(entry, "version"), Value(60009));
    EXPECT_EQ(Member(entry, "subver"), Value("/python:1.0/"));
    EXPECT_EQ(Member(entry, "inbound"), Value(true));
    EXPECT_EQ(Member(entry, "startingheight"), Value(0));
    EXPECT_EQ(Member(entry, "banscore"), Value(0));

    // Answered: a ping time, and no wait.
    WriteFile(release, "");
    // The line shows that the peer has answered, not that the node has already handled the answer,
    // hence the polling of getpeerinfo afterwards.
    ASSERT_TRUE(WaitUntil([&] { return HasLine(out, "pong 1"); }));
    // The size is tested first, so a lost peer makes this false and does not index an empty array.
    // Then both halves must hold: a measured time above zero and no "pingwait" member.
    auto answered = [&] {
        const Value info = ResultOf(node.Call("getpeerinfo"));
        return info.GetArray().size() == 1 && Member(info.GetArray()[0], "pingtime").GetReal() > 0.0 &&
               FindValue(info.GetArray()[0].GetObj(), "pingwait").IsNull();
    };
    EXPECT_TRUE(WaitUntil(answered));

    // A ping asked for goes out at once (the keep-alive waits two minutes).
    EXPECT_EQ(ResultOf(node.Call("ping")), Value());
    // The wait gives up after 30 seconds, well short of the two-minute keep-alive, so a second
    // pong within it must come from the command.
    ASSERT_TRUE(WaitUntil([&] { return HasLine(out, "pong 2"); }));
    EXPECT_TRUE(WaitUntil(answered));
    const Value totalsAfter = ResultOf(node.Call("getnettotals"));
    // Strictly greater, as the handshake and two pings moved bytes in both directions; the clock
    // value below may be equal.
    EXPECT_GT(Member(totalsAfter, "totalbytesrecv").GetUInt64(), Member(totalsBefore, "totalbytesrecv").GetUInt64());
    EXPECT_GT(Member(totalsAfter, "totalbytessent").GetUInt64(), Member(totalsBefore, "totalbytessent").GetUInt64());
    EXPECT_GE(Member(totalsAfter, "timemillis").GetInt64(), Member(totalsBefore, "timemillis").GetInt64());

    // A second node, which stores what it is sent.
    WholeNode second({"-connect=" + strprintf("127.0.0.1:%d", nPort), "-dns=0", "-disablewallet",
                      "-alertkeyfortests=" + strPub},
                     WholeNode::Settings{false, true});
    ASSERT_EQ(second.Started(), "ready");
    // The python3 peer and the second node are both counted before the alert goes out, since both
    // are expected to receive it.
    ASSERT_TRUE(WaitUntil([&] { return ResultOf(node.Call("getconnectioncount")) == Value(2); }));

    // Written out by hand and posted as it stands, so that the very same text can be searched for
    // in the log later. The last parameter cancels up to 0, which means nothing is cancelled.
    const std::string strRequest = "{\"method\":\"sendalert\",\"params\":[\"Upgrade soon\",\"" + strPriv +
                                   "\",0,70000,5,7001,0],\"id\":1}";
    // With 0 as the last parameter the reply has no "nCancel"; the second alert below, with 7001,
    // shows it.
    EXPECT_EQ(WriteJSON(ResultOf(node.Post(strRequest))),
              "{\"strStatusBar\":\"Upgrade soon\",\"nVersion\":60009,\"nMinVer\":0,\"nMaxVer\":70000,"
              "\"nPriority\":5,\"nID\":7001}");
    // The numbers are the id, the cancelled id, the lowest and highest version and the priority,
    // in that order, as the second alert with its distinct values confirms.
    EXPECT_TRUE(WaitUntil([&] { return HasLine(out, "alert 7001 0 0 70000 5 verified Upgrade soon"); }))
        << ReadFile(out);
    EXPECT_TRUE(WaitUntil([&] { return second.Process().Command("alerts") == std::vector<std::string>{"7001 Upgrade soon"}; }));

    // One that cancels it: "nCancel" shown, and the second node keeps only the new one.
    EXPECT_EQ(WriteJSON(ResultOf(node.Call("sendalert", "[\"Upgrade now\",\"" + strPriv + "\",0,70000,9,7002,7001]"))),
              "{\"strStatusBar\":\"Upgrade now\",\"nVersion\":60009,\"nMinVer\":0,\"nMaxVer\":70000,"
              "\"nPriority\":9,\"nID\":7002,\"nCancel\":7001}");
    EXPECT_TRUE(WaitUntil([&] { return HasLine(out, "alert 7002 7001 0 70000 9 verified Upgrade now"); }));
    // The comparison is with the whole list, so 7001 must be gone and not merely joined by 7002.
    // Cancelling "up to" 7001 therefore includes 7001 itself.
    EXPECT_TRUE(WaitUntil([&] { return second.Process().Command("alerts") == std::vector<std::string>{"7002 Upgrade now"}; }));

    // Every category was logged, and still neither the key nor the request.
    const std::string strLog = node.Log();
    // Proves that the log is filled and covers sendalert; without it the searches below would also
    // succeed on an empty log.
    EXPECT_NE(strLog.find("ThreadRPCServer method=sendalert"), std::string::npos);
    std::string strPrivUpper = strPriv;
    // The cast matters: std::toupper is undefined for a negative char.
    for (char& c : strPrivUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Searches in pieces, so that a partly logged key is found too. Windows of 16 digits start at
    // 0, 8, 16 and so on, hence a run of 23 or more consecutive key digits contains a whole
    // window. Writing the limit as nPos + 16 avoids the wrap-around that size() - 16 would have on
    // a short string.
    for (size_t nPos = 0; nPos + 16 <= strPriv.size(); nPos += 8) {
        EXPECT_EQ(strLog.find(strPriv.substr(nPos, 16)), std::string::npos) << nPos;
        EXPECT_EQ(strLog.find(strPrivUpper.substr(nPos, 16)), std::string::npos) << nPos;
    }
    EXPECT_EQ(strLog.find(strRequest), std::string::npos);
    // The path is derived from the output file the peer was given, so no further argument is
    // needed for it.
    WriteFile(out.string() + ".stop", "");
}

#endif // ZELVO_INITNODE
