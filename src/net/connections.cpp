// Outbound connections, the one-shot destinations, the added nodes, the
// fixed seeds and the DNS seeds.
#include "net/connections.h"

#include "chain/chainparams.h"
#include "net/addrman.h"
#include "net/localaddress.h"
#include "net/lookup.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/proxy.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/random.h"
#include "util/timedata.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <atomic>

// Chooses destinations and opens the outgoing connections to them. Drawn addresses, "-connect"
// names, one-shots and added nodes all pass through OpenNetworkConnection, which refuses
// duplicates and has ConnectNode open the socket and put the peer into vNodes. Slots of
// semOutbound limit the connections, except those of "-connect": a loop takes a grant first, and a
// successful connection moves it into the peer. The DNS and fixed seeds open nothing themselves;
// they feed addrman or the one-shot queue, from which ThreadOpenConnections draws. semOutbound has
// to exist before the connecting threads start.
std::vector<std::string> vAddedNodes;
CCriticalSection cs_vAddedNodes;

namespace {

// The fixed seeds were added in this process.
std::atomic<bool> fFixedSeedsAdded{false};

// The pause between two connections of one pass, and between the passes of
// "addcon" (milliseconds).
constexpr int64_t CONNECT_STEP_MILLIS = 500;
constexpr int64_t ADDED_NODES_PASS_MILLIS = 120 * 1000;

} // namespace

// Returns a peer with one reference added for the caller, or null when the address is our own or
// the connection fails. With pszDest the destination is given by name, and the checks for
// ourselves and for an existing peer are skipped; OpenNetworkConnection looks the name up
// beforehand.
CNode* ConnectNode(CPeerAddress addrConnect, const char* pszDest)
{
    if (pszDest == nullptr) {
        if (IsLocal(addrConnect))
            return nullptr;

        // Already connected: hand out the existing peer.
        LOCK(cs_vNodes);
        // cs_vNodes stays held until the reference is added, so the peer cannot leave the list
        // between the look-up and AddRef.
        CNode* pnode = FindNode(static_cast<const CNetEndpoint&>(addrConnect));
        if (pnode) {
            pnode->AddRef();
            return pnode;
        }
    }

    LogPrint("net", "trying connection %s lastseen=%.1fhrs\n", pszDest ? pszDest : addrConnect.ToString(),
             pszDest ? 0.0 : static_cast<double>(GetAdjustedTime() - addrConnect.nTime) / 3600.0);

    SOCKET hSocket;
    const bool fConnected = pszDest ? ConnectSocketByName(addrConnect, hSocket, pszDest,
                                                          Params().GetDefaultPort(), nConnectTimeout)
                                    : ConnectSocket(addrConnect, hSocket, nConnectTimeout);
    if (!fConnected)
        return nullptr;

    addrman.Attempt(addrConnect);

    LogPrint("net", "connected %s\n", pszDest ? pszDest : addrConnect.ToString());

    if (!SetSocketNonBlocking(hSocket, true))
        LogPrintf("ConnectSocket() : ioctlsocket non-blocking setting failed, error %d\n", GetLastSocketError());
    // Failing, it only costs speed.
    SetSocketNoDelay(hSocket);

    CNode* pnode = new CNode(hSocket, addrConnect, pszDest ? pszDest : "", false);
    pnode->AddRef();
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
        nConnectedNodes = static_cast<int>(vNodes.size());
    }
    pnode->nTimeConnected = GetTime();
    // The poll running now does not hold the new socket.
    WakeSocketHandler();
    return pnode;
}

// Returns true once a peer is connected and marked. A null grantOutbound connects without using a
// slot; on failure the grant stays with the caller, who may use it again or let it go.
bool OpenNetworkConnection(const CPeerAddress& addrConnect, CSemaphoreGrant* grantOutbound, const char* pszDest,
                           bool fOneShot)
{
    boost::this_thread::interruption_point();
    if (pszDest == nullptr) {
        // The cast selects the look-up by address without port, so a second port on a connected
        // host is refused too.
        if (IsLocal(addrConnect) || FindNode(static_cast<const CNetAddress&>(addrConnect)) ||
            IsBanned(addrConnect) || FindNode(addrConnect.ToStringIPPort()))
            return false;
    } else if (FindNode(std::string(pszDest))) {
        return false;
    }

    CNode* pnode = ConnectNode(addrConnect, pszDest);
    if (pnode == nullptr) {
        boost::this_thread::interruption_point();
        return false;
    }
    // The slot now belongs to the peer and stays taken after the caller's grant goes out of scope.
    if (grantOutbound)
        grantOutbound->MoveTo(pnode->grantOutbound);
    pnode->fNetworkNode = true;
    if (fOneShot)
        pnode->fOneShot = true;
    // Only now: a peer made but not yet marked would keep the reference
    // taken for this caller for ever.
    boost::this_thread::interruption_point();
    return true;
}

// Tries at most one queued destination per call. The entry is taken out under the lock, which is
// released before the slow connection attempt; a failed attempt puts it back through AddOneShot
// for a later call.
void ProcessOneShot()
{
    std::string strDest;
    {
        LOCK(cs_vOneShots);
        if (vOneShots.empty())
            return;
        strDest = vOneShots.front();
        vOneShots.pop_front();
    }
    CPeerAddress addr;
    // This grant may come back without a slot, hence the test below.
    CSemaphoreGrant grant(*semOutbound, true);
    if (grant) {
        if (!OpenNetworkConnection(addr, &grant, strDest.c_str(), true))
            AddOneShot(strDest);
    }
}

// Due only while addrman is empty and more than 60 seconds have passed: with nStart 1000, not at
// 1060 but at 1061. The flag limits it to once per process, even if addrman is empty again later.
bool AddFixedSeedsIfDue(int64_t nStart)
{
    if (addrman.size() != 0 || GetTime() - nStart <= 60 || fFixedSeedsAdded)
        return false;
    fFixedSeedsAdded = true;
    LogPrintf("Adding fixed seed nodes as DNS doesn't seem to be available.\n");
    addrman.Add(Params().FixedSeeds(), CNetAddress("127.0.0.1"));
    return true;
}

// An invalid address means no choice this pass, so callers test IsValid. The draw is passed in,
// which keeps the rules here independent of addrman. An address in a connected group ends the
// search at once, while a limited or less suitable one only leads to another draw.
CPeerAddress SelectOutboundAddress(const std::set<std::vector<unsigned char>>& setConnected, int nOutbound,
                                   int64_t nNow, const AddressDraw& draw)
{
    // The more outbound peers, the more the new table is tried.
    const int nBias = 10 + 10 * std::min(nOutbound, 8);
    // Counts rejected draws too. Draws 1 to 29 refuse addresses tried within the last 600 seconds,
    // draws 1 to 49 refuse other ports, and the 101st gives up.
    int nTries = 0;
    while (true) {
        const CPeerAddress addr = draw(nBias);

        // An empty manager, a full group or ourselves: nothing this pass.
        if (!addr.IsValid() || setConnected.count(addr.GetGroup()) || IsLocal(addr))
            return CPeerAddress();

        nTries++;
        if (nTries > 100)
            return CPeerAddress();

        if (IsLimited(addr))
            continue;
        // Recently tried addresses, and those on other ports, only when
        // nothing better turned up.
        if (nNow - addr.nLastTry < 600 && nTries < 30)
            continue;
        if (addr.GetPort() != Params().GetDefaultPort() && nTries < 50)
            continue;
        return addr;
    }
}

void ThreadOpenConnections()
{
    // Connect-only mode.
    if (mapArgs.count("-connect") && !mapMultiArgs["-connect"].empty()) {
        const std::vector<std::string> vConnect = mapMultiArgs["-connect"];
        for (int64_t nPass = 0;; nPass++) {
            ProcessOneShot();
            for (const std::string& strAddr : vConnect) {
                CPeerAddress addr;
                OpenNetworkConnection(addr, nullptr, strAddr.c_str());
                // The pause after each address grows with the passes: none in pass 0, 1.5 seconds
                // in pass 3, and 5 seconds from pass 10 on.
                for (int i = 0; i < 10 && i < nPass; i++)
                    MilliSleep(CONNECT_STEP_MILLIS);
            }
            MilliSleep(CONNECT_STEP_MILLIS);
        }
    }

    const int64_t nStart = GetTime();
    while (true) {
        ProcessOneShot();
        MilliSleep(CONNECT_STEP_MILLIS);

        // Waits here until a slot is free, so no address is drawn before it could be used.
        CSemaphoreGrant grant(*semOutbound);
        boost::this_thread::interruption_point();

        AddFixedSeedsIfDue(nStart);

        // One outbound peer per network group.
        std::set<std::vector<unsigned char>> setConnected;
        // Groups and count are gathered under the lock, which is released before the draw and the
        // connection.
        int nOutbound = 0;
        {
            LOCK(cs_vNodes);
            for (const CNode* pnode : vNodes) {
                if (!pnode->fInbound) {
                    setConnected.insert(pnode->addr.GetGroup());
                    nOutbound++;
                }
            }
        }

        const CPeerAddress addrConnect = SelectOutboundAddress(setConnected, nOutbound, GetAdjustedTime(),
                                                               [](int nBias) { return addrman.Select(nBias); });
        if (addrConnect.IsValid())
            OpenNetworkConnection(addrConnect, &grant);
        // Unless the new peer took it, the slot is free again here.
    }
}

// Copies "-addnode" once; each later pass reads vAddedNodes afresh, so changes made to the list at
// run time take effect in the next pass. With a name proxy the names are passed on unresolved.
void ThreadOpenAddedConnections()
{
    {
        LOCK(cs_vAddedNodes);
        vAddedNodes = mapMultiArgs["-addnode"];
    }

    if (HaveNameProxy()) {
        while (true) {
            std::vector<std::string> vAdded;
            {
                LOCK(cs_vAddedNodes);
                vAdded = vAddedNodes;
            }
            for (const std::string& strAdded : vAdded) {
                CPeerAddress addr;
                CSemaphoreGrant grant(*semOutbound);
                OpenNetworkConnection(addr, &grant, strAdded.c_str());
                MilliSleep(CONNECT_STEP_MILLIS);
            }
            MilliSleep(ADDED_NODES_PASS_MILLIS);
        }
    }

    for (unsigned int nPass = 0;; nPass++) {
        OpenAddedConnections(nPass);
        MilliSleep(ADDED_NODES_PASS_MILLIS);
    }
}

// One pass over the added nodes: resolve, discard those already connected, try one endpoint of
// each remaining name. A name that fails to resolve is left out and looked up again next pass.
void OpenAddedConnections(unsigned int nPass)
{
    std::vector<std::string> vAdded;
    {
        LOCK(cs_vAddedNodes);
        vAdded = vAddedNodes;
    }

    std::vector<std::vector<CNetEndpoint>> vEndpoints;
    for (const std::string& strAdded : vAdded) {
        std::vector<CNetEndpoint> vAddr;
        if (Lookup(strAdded.c_str(), vAddr, Params().GetDefaultPort(), fNameLookup, 0))
            vEndpoints.push_back(vAddr);
    }

    // A name of which one endpoint is connected needs nothing.
    {
        LOCK(cs_vNodes);
        for (const CNode* pnode : vNodes) {
            // Address and port must both match; one match removes the name with all its endpoints.
            vEndpoints.erase(std::remove_if(vEndpoints.begin(), vEndpoints.end(),
                                            [pnode](const std::vector<CNetEndpoint>& vAddr) {
                                                return std::find(vAddr.begin(), vAddr.end(),
                                                                 static_cast<const CNetEndpoint&>(pnode->addr)) !=
                                                       vAddr.end();
                                            }),
                             vEndpoints.end());
        }
    }

    // A name with several addresses is tried at another one each pass.
    for (const std::vector<CNetEndpoint>& vAddr : vEndpoints) {
        CSemaphoreGrant grant(*semOutbound);
        // With three endpoints, passes 0, 1, 2 and 3 try the first, second, third and first again.
        OpenNetworkConnection(CPeerAddress(vAddr[nPass % vAddr.size()]), &grant);
        MilliSleep(CONNECT_STEP_MILLIS);
    }
}

void ThreadDNSAddressSeed()
{
    // Known addresses get 11 seconds to yield two peers before the seeds are asked; an empty
    // addrman or "-forcednsseed" skips the wait.
    if (addrman.size() > 0 && !GetBoolArg("-forcednsseed", false)) {
        MilliSleep(11 * 1000);

        LOCK(cs_vNodes);
        if (vNodes.size() >= 2) {
            LogPrintf("P2P peers available. Skipped DNS seeding.\n");
            return;
        }
    }

    LogPrintf("Loading addresses from DNS seeds (could take a while)\n");
    int found = 0;
    for (const CDNSSeedData& seed : Params().DNSSeeds()) {
        if (HaveNameProxy()) {
            // The proxy resolves the name when the one-shot connects.
            AddOneShot(seed.host);
            continue;
        }
        std::vector<CNetAddress> vIPs;
        std::vector<CPeerAddress> vAdd;
        if (LookupHost(seed.host.c_str(), vIPs)) {
            for (const CNetAddress& ip : vIPs) {
                const int64_t nOneDay = 24 * 3600;
                CPeerAddress addr(CNetEndpoint(ip, static_cast<unsigned short>(Params().GetDefaultPort())));
                // A seed's addresses count as seen three to seven days ago.
                addr.nTime = static_cast<uint32_t>(GetTime() - 3 * nOneDay - static_cast<int64_t>(GetRand(4 * nOneDay)));
                vAdd.push_back(addr);
                found++;
            }
        }
        addrman.Add(vAdd, CNetAddress(seed.name, true));
    }

    LogPrintf("%d addresses found from DNS seeds\n", found);
}
