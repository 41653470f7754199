// The network commands.
#include "rpc/network.h"

#include "chain/chainparams.h"
#include "net/connections.h"
#include "net/alert.h"
#include "net/lookup.h"
#include "net/netaddress.h"
#include "net/node.h"
#include "net/proxy.h"
#include "rpc/protocol.h"
#include "script/key.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "util/version.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Counts the entries of vNodes at one moment, inbound and outbound peers alike.
Value getconnectioncount(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getconnectioncount\n"
                                 "Returns the number of connections to other nodes.");
    LOCK(cs_vNodes);
    return static_cast<int>(vNodes.size());
}

Value getpeerinfo(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getpeerinfo\n"
                                 "Returns data about each connected network node.");

    // The snapshots under the lock, the JSON after it.
    std::vector<CNodeStats> vStats;
    {
        // Held only while the stats are copied, so building the JSON does not keep other users of
        // the peer list waiting. The result describes the peers at this moment, and one may be
        // gone by the time the caller reads it.
        LOCK(cs_vNodes);
        vStats.reserve(vNodes.size());
        for (CNode* pnode : vNodes) {
            CNodeStats stats;
            pnode->CopyStats(stats);
            vStats.push_back(stats);
        }
    }

    Array result;
    for (const CNodeStats& stats : vStats) {
        Object obj;
        obj.emplace_back("addr", stats.addrName);
        // An optional member: a peer with no local address recorded has no "addrlocal" at all,
        // rather than an empty one.
        if (!stats.addrLocal.empty())
            obj.emplace_back("addrlocal", stats.addrLocal);
        // Sent as text, in hex padded to eight digits: a value of 1 reads 00000001.
        obj.emplace_back("services", strprintf("%08x", stats.nServices));
        obj.emplace_back("lastsend", stats.nLastSend);
        obj.emplace_back("lastrecv", stats.nLastRecv);
        obj.emplace_back("bytessent", static_cast<int64_t>(stats.nSendBytes));
        obj.emplace_back("bytesrecv", static_cast<int64_t>(stats.nRecvBytes));
        obj.emplace_back("conntime", stats.nTimeConnected);
        obj.emplace_back("pingtime", stats.dPingTime);
        // Present only while the wait is above zero, so a reader of the result must accept its
        // absence.
        if (stats.dPingWait > 0.0)
            obj.emplace_back("pingwait", stats.dPingWait);
        obj.emplace_back("version", stats.nVersion);
        obj.emplace_back("subver", stats.strSubVer);
        obj.emplace_back("inbound", stats.fInbound);
        obj.emplace_back("startingheight", stats.nStartingHeight);
        obj.emplace_back("banscore", stats.nMisbehavior);
        obj.emplace_back("syncnode", stats.fSyncNode);
        result.push_back(obj);
    }
    return result;
}

// Only marks the peers and returns null at once; the measured times have to be fetched later with
// getpeerinfo.
Value ping(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error(
            "ping\n"
            "Requests that a ping be sent to all other nodes, to measure ping time.\n"
            "Results provided in getpeerinfo, pingtime and pingwait fields are decimal seconds.\n"
            "Ping command is handled in queue with all other commands, so it measures processing backlog, not "
            "just network ping.");

    // Each peer's next send pass sends it.
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) pnode->fPingQueued = true;
    return Value();
}

Value addnode(const Array& params, bool fHelp)
{
    // The command word is read before the usage check, so the count is tested here first. With any
    // other count the string stays empty, matches none of the three words and leads to the usage
    // text.
    const std::string strCommand = params.size() == 2 ? params[1].GetStr() : std::string();
    if (fHelp || params.size() != 2 || (strCommand != "onetry" && strCommand != "add" && strCommand != "remove"))
        throw std::runtime_error("addnode <node> <add|remove|onetry>\n"
                                 "Attempts add or remove <node> from the addnode list or try a connection to <node> "
                                 "once.");
    const std::string& strNode = params[0].GetStr();

    // Handled before cs_vAddedNodes is taken, so a slow connection does not block the list. The
    // list is neither read nor changed: a node tried once is not remembered here.
    if (strCommand == "onetry") {
        // Waits here for the name and the connection, holding no lock; the
        // peer, if one is made, lives on without this command's reference.
        CNode* pnode = ConnectNode(CPeerAddress(), strNode.c_str());
        // A null pointer means that no connection was made. The command answers null either way,
        // so a caller has to look at getpeerinfo to learn the outcome.
        if (pnode != nullptr) {
            LOCK(cs_vNodes);
            pnode->Release();
        }
        return Value();
    }

    // Held from the search to the change, so two calls adding the same name cannot both find it
    // missing. Names are compared as exact text: a host with and without its port are two entries.
    LOCK(cs_vAddedNodes);
    const auto it = std::find(vAddedNodes.begin(), vAddedNodes.end(), strNode);
    if (strCommand == "add") {
        if (it != vAddedNodes.end())
            throw JSONRPCError(RPC_CLIENT_NODE_ALREADY_ADDED, "Error: Node already added");
        // Only the list changes here; this command opens no connection for the new entry.
        vAddedNodes.push_back(strNode);
    } else {
        if (it == vAddedNodes.end())
            throw JSONRPCError(RPC_CLIENT_NODE_NOT_ADDED, "Error: Node has not been added.");
        // Takes the name off the list without touching vNodes, so this command does not itself
        // drop a peer already connected under it.
        vAddedNodes.erase(it);
    }
    return Value();
}

Value getaddednodeinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.empty() || params.size() > 2)
        throw std::runtime_error("getaddednodeinfo <dns> [node]\n"
                                 "Returns information about the given added node, or all added nodes\n"
                                 "(note that onetry addnodes are not listed here)\n"
                                 "If dns is false, only a list of added nodes will be provided,\n"
                                 "otherwise connected information will also be available.");

    const bool fDns = params[0].GetBool();

    // The names are copied so that cs_vAddedNodes is free again before the lookups, which can wait
    // on the network.
    std::vector<std::string> vNames;
    if (params.size() == 1) {
        LOCK(cs_vAddedNodes);
        vNames = vAddedNodes;
    } else {
        const std::string& strNode = params[1].GetStr();
        LOCK(cs_vAddedNodes);
        // A name asked for explicitly must be on the list, else the call fails; asking for all
        // names on an empty list simply gives an empty result.
        if (std::find(vAddedNodes.begin(), vAddedNodes.end(), strNode) == vAddedNodes.end())
            throw JSONRPCError(RPC_CLIENT_NODE_NOT_ADDED, "Error: Node has not been added.");
        vNames.push_back(strNode);
    }

    // Without dns the answer is one object, not an array, and repeats the key: names a and b give
    // {"addednode":"a","addednode":"b"}. Nothing is resolved and no peer is looked at.
    if (!fDns) {
        Object result;
        for (const std::string& strName : vNames) result.emplace_back("addednode", strName);
        return result;
    }

    // Names that do not resolve are answered first, as they come; the
    // resolved ones after, once every endpoint is matched against the peers.
    Array result;
    std::vector<std::pair<std::string, std::vector<CNetEndpoint>>> vResolved;
    for (const std::string& strName : vNames) {
        std::vector<CNetEndpoint> vEndpoints;
        // A name without a port gets the network's default one, which matters below because peers
        // are matched by whole endpoint. All lookups finish before cs_vNodes is taken. If a
        // resolves and b does not, the array holds b first and then a, so callers must go by
        // "addednode" and not by position.
        if (Lookup(strName.c_str(), vEndpoints, Params().GetDefaultPort(), fNameLookup, 0)) {
            vResolved.emplace_back(strName, vEndpoints);
            continue;
        }
        Object obj;
        obj.emplace_back("addednode", strName);
        obj.emplace_back("connected", false);
        obj.emplace_back("addresses", Array());
        result.push_back(obj);
    }

    // Held to the end of the function, so all names are matched against the same set of peers.
    LOCK(cs_vNodes);
    for (const auto& [strName, vEndpoints] : vResolved) {
        Object obj;
        obj.emplace_back("addednode", strName);
        Array addresses;
        bool fConnected = false;
        for (const CNetEndpoint& endpoint : vEndpoints) {
            std::string strConnected = "false";
            for (CNode* pnode : vNodes) {
                // The cast limits the comparison to the endpoint part of the peer's address. The
                // first matching peer decides the direction shown.
                if (static_cast<const CNetEndpoint&>(pnode->addr) == endpoint) {
                    strConnected = pnode->fInbound ? "inbound" : "outbound";
                    fConnected = true;
                    break;
                }
            }
            Object address;
            address.emplace_back("address", endpoint.ToString());
            address.emplace_back("connected", strConnected);
            addresses.push_back(address);
        }
        // True as soon as one endpoint has a peer. For a name with two endpoints of which the
        // second is an outbound peer, this is true while the addresses show "false" and
        // "outbound". Here the value is a boolean; in the addresses it is a string.
        obj.emplace_back("connected", fConnected);
        obj.emplace_back("addresses", addresses);
        result.push_back(obj);
    }
    return result;
}

Value getnettotals(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("getnettotals\n"
                                 "Returns information about network traffic, including bytes in, bytes out,\n"
                                 "and current time.");

    // The three values are read one after another and not under a common lock here, so they need
    // not belong to exactly the same instant.
    Object obj;
    obj.emplace_back("totalbytesrecv", GetTotalBytesRecv());
    obj.emplace_back("totalbytessent", GetTotalBytesSent());
    obj.emplace_back("timemillis", GetTimeMillis());
    return obj;
}

// Builds an alert in a fixed order: fill in the fields, serialize them, sign those bytes, process
// the alert locally, then relay it. A failure to sign or process throws before any peer is sent
// anything by this command.
Value sendalert(const Array& params, bool fHelp)
{
    // The eighth parameter and any later one are accepted and never read.
    if (fHelp || params.size() < 6)
        throw std::runtime_error(
            "sendalert <message> <privatekey> <minver> <maxver> <priority> <id> [cancelupto]\n"
            "<message> is the alert text message\n"
            "<privatekey> is hex string of alert master private key\n"
            "<minver> is the minimum applicable internal client version\n"
            "<maxver> is the maximum applicable internal client version\n"
            "<priority> is integer priority number\n"
            "<id> is the alert id\n"
            "[cancelupto] cancels all alert id's up to this number\n"
            "Returns true or false.");

    CAlert alert;
    alert.strStatusBar = params[0].GetStr();
    alert.nMinVer = params[2].GetInt();
    alert.nMaxVer = params[3].GetInt();
    alert.nPriority = params[4].GetInt();
    alert.nID = params[5].GetInt();
    // Without a seventh parameter nCancel keeps the value that CAlert gave it.
    if (params.size() > 6)
        alert.nCancel = params[6].GetInt();
    alert.nVersion = PROTOCOL_VERSION;
    // The product is 31536000 seconds, so relaying and expiry both end 365 days from the
    // network-adjusted time.
    alert.nRelayUntil = GetAdjustedTime() + 365 * 24 * 60 * 60;
    alert.nExpiration = GetAdjustedTime() + 365 * 24 * 60 * 60;

    CDataStream sMsg(SER_NETWORK, PROTOCOL_VERSION);
    // The cast picks the unsigned part, so the stream holds the alert's fields but not the message
    // bytes or the signature. Every field must be set before this line: a later change would not
    // be in the signed bytes.
    sMsg << static_cast<const CUnsignedAlert&>(alert);
    alert.vchMsg.assign(sMsg.begin(), sMsg.end());

    // The key goes from the text straight into locked storage, which is
    // wiped when it goes, however this command ends. A text that is no DER
    // key leaves the key invalid, and signing fails.
    CPrivKey vchPrivKey;
    ParseHexInto(params[1].GetStr(), vchPrivKey);
    CKey key;
    key.SetPrivKey(vchPrivKey, false);
    // The signature covers the hash of vchMsg exactly as serialized above, so vchMsg must not
    // change after this.
    if (!key.Sign(Hash(alert.vchMsg.begin(), alert.vchMsg.end()), alert.vchSig))
        throw std::runtime_error("Unable to sign alert, check private key?\n");
    if (!alert.ProcessAlert())
        throw std::runtime_error("Failed to process alert.\n");

    {
        // The list is locked for the whole loop, so no peer is added or removed while the alert is
        // offered to each one.
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) alert.RelayTo(pnode);
    }

    // Echoes the alert's fields as they were sent; the private key is not among them.
    Object result;
    result.emplace_back("strStatusBar", alert.strStatusBar);
    result.emplace_back("nVersion", alert.nVersion);
    result.emplace_back("nMinVer", alert.nMinVer);
    result.emplace_back("nMaxVer", alert.nMaxVer);
    result.emplace_back("nPriority", alert.nPriority);
    result.emplace_back("nID", alert.nID);
    // Shown only when positive, so a cancelupto of 0 leaves the member out just as a missing one
    // with a zero default would.
    if (alert.nCancel > 0)
        result.emplace_back("nCancel", alert.nCancel);
    return result;
}

} // namespace

std::span<const CRPCCommand> NetworkRPCCommands()
{
    // Static because the returned span only points at the rows, which must outlive the call. The
    // flags are positional, so a new row must keep their order. The two commands that may wait on
    // a name lookup, addnode and getaddednodeinfo, are marked threadSafe and take their own locks;
    // sendalert alone is not marked okSafeMode.
    static const CRPCCommand vRows[] = {
        //  name                  handler              okSafeMode threadSafe reqWallet
        {"getconnectioncount", &getconnectioncount, true, false, false},
        {"getpeerinfo", &getpeerinfo, true, false, false},
        {"addnode", &addnode, true, true, false},
        {"getaddednodeinfo", &getaddednodeinfo, true, true, false},
        {"ping", &ping, true, false, false},
        {"getnettotals", &getnettotals, true, true, false},
        {"sendalert", &sendalert, false, false, false},
    };
    return vRows;
}
