// This node's own addresses, the address shown to each peer, and the limited
// and reachable networks.
#include "net/localaddress.h"

#include "chain/chainparams.h"
#include "net/addrman.h"
#include "net/node.h"
#include "util/args.h"
#include "util/log.h"
#include "util/random.h"
#include "util/timedata.h"

#include <netinet/in.h>

// Keeps this node's own addresses with their scores and two flags per network under
// cs_mapLocalHost, and picks from them the address a peer is shown. AddLocal fills the table and
// marks the network reachable, and SeenLocal raises a score. GetLocal ranks the entries for one
// peer, GetLocalAddress wraps its choice into a record, and AdvertiseLocalAddress may swap in the
// address the peer reported before queueing it. The lock must be recursive, because AddLocal calls
// SetReachable while holding it.
std::map<CNetAddress, LocalAddressInfo> mapLocalHost;
CCriticalSection cs_mapLocalHost;
bool fDiscover = true;
bool fNoListen = false;

namespace {

// Per network; guarded by cs_mapLocalHost.
bool vfLimited[NET_MAX] = {};
// Starts false throughout, so IsReachable refuses a network until SetReachable has been called for
// it.
bool vfReachable[NET_MAX] = {};

} // namespace

unsigned short GetListenPort()
{
    return static_cast<unsigned short>(GetArg("-port", int64_t(Params().GetDefaultPort())));
}

bool AddLocal(const CNetEndpoint& addr, int nScore)
{
    if (!addr.IsRoutable())
        return false;
    if (!fDiscover && nScore < LOCAL_MANUAL)
        return false;
    if (IsLimited(addr))
        return false;

    LogPrintf("AddLocal(%s,%i)\n", addr.ToString(), nScore);

    {
        LOCK(cs_mapLocalHost);
        // The key is the address part alone, so the same address on two ports shares one entry.
        std::map<CNetAddress, LocalAddressInfo>::iterator it = mapLocalHost.find(addr);
        if (it == mapLocalHost.end()) {
            mapLocalHost[addr] = LocalAddressInfo{nScore, addr.GetPort()};
        } else if (nScore >= it->second.nScore) {
            // Stored 1, added again with 1: the score becomes 2 and the new port replaces the old.
            // Stored 5, added with 3: score and port both stay.
            it->second.nScore = nScore + 1;
            it->second.nPort = addr.GetPort();
        }
        SetReachable(addr.GetNetwork());
    }
    return true;
}

bool AddLocal(const CNetAddress& addr, int nScore)
{
    return AddLocal(CNetEndpoint(addr, GetListenPort()), nScore);
}

bool SeenLocal(const CNetEndpoint& addr)
{
    LOCK(cs_mapLocalHost);
    std::map<CNetAddress, LocalAddressInfo>::iterator it = mapLocalHost.find(addr);
    if (it == mapLocalHost.end())
        return false;
    it->second.nScore++;
    return true;
}

int GetLocalScore(const CNetEndpoint& addr)
{
    LOCK(cs_mapLocalHost);
    std::map<CNetAddress, LocalAddressInfo>::const_iterator it = mapLocalHost.find(addr);
    return it == mapLocalHost.end() ? 0 : it->second.nScore;
}

bool IsLocal(const CNetEndpoint& addr)
{
    LOCK(cs_mapLocalHost);
    return mapLocalHost.count(addr) > 0;
}

bool GetLocal(CNetEndpoint& addr, const CNetAddress* paddrPeer)
{
    if (fNoListen)
        return false;

    bool fFound = false;
    // Both start below the lowest possible value, 0, so the first entry is taken whatever it
    // scores.
    int nBestScore = -1;
    int nBestReachability = -1;
    LOCK(cs_mapLocalHost);
    for (const std::pair<const CNetAddress, LocalAddressInfo>& entry : mapLocalHost) {
        const int nScore = entry.second.nScore;
        const int nReachability = entry.first.GetReachabilityFrom(paddrPeer);
        // Ties keep the earlier, lower address.
        if (nReachability > nBestReachability || (nReachability == nBestReachability && nScore > nBestScore)) {
            addr = CNetEndpoint(entry.first, static_cast<unsigned short>(entry.second.nPort));
            nBestReachability = nReachability;
            nBestScore = nScore;
            fFound = true;
        }
    }
    return fFound;
}

CPeerAddress GetLocalAddress(const CNetAddress* paddrPeer)
{
    struct in_addr any = {};
    CPeerAddress ret(CNetEndpoint(any, GetListenPort()), 0);
    CNetEndpoint addr;
    if (GetLocal(addr, paddrPeer))
        ret = CPeerAddress(addr);
    // Set after the choice, since a found address replaces the whole record.
    ret.nServices = nLocalServices;
    ret.nTime = static_cast<uint32_t>(GetAdjustedTime());
    return ret;
}

void SetLimited(enum Network net, bool fLimited)
{
    if (net == NET_UNROUTABLE)
        return;
    LOCK(cs_mapLocalHost);
    vfLimited[net] = fLimited;
}

bool IsLimited(enum Network net)
{
    LOCK(cs_mapLocalHost);
    return vfLimited[net];
}

bool IsLimited(const CNetAddress& addr)
{
    return IsLimited(addr.GetNetwork());
}

void SetReachable(enum Network net, bool fFlag)
{
    LOCK(cs_mapLocalHost);
    vfReachable[net] = fFlag;
    // An IPv6 address of our own implies that IPv4 peers can be reached too.
    if (net == NET_IPV6 && fFlag)
        vfReachable[NET_IPV4] = true;
}

bool IsReachable(const CNetAddress& addr)
{
    LOCK(cs_mapLocalHost);
    const enum Network net = addr.GetNetwork();
    return vfReachable[net] && !vfLimited[net];
}

bool IsPeerLocalAddressGood(CNode* pnode)
{
    CNetEndpoint addrLocal;
    {
        // The copy lets cs_strSubVer go before IsLimited takes cs_mapLocalHost, so the two are not
        // nested here.
        LOCK(pnode->cs_strSubVer);
        addrLocal = pnode->addrLocal;
    }
    return fDiscover && pnode->addr.IsRoutable() && addrLocal.IsRoutable() && !IsLimited(addrLocal.GetNetwork());
}

void AdvertiseLocalAddress(CNode* pnode)
{
    if (fNoListen || !pnode->fSuccessfullyConnected)
        return;

    // This is the fallback as well as the first choice: with an own score of 5 the peer's report
    // replaces it one time in 8, with a score of 4 one time in 2. An unroutable one is replaced
    // without a draw.
    CPeerAddress addrLocal = GetLocalAddress(&pnode->addr);
    // The peer's view of us may be better than ours (behind a translating
    // router), and trying it now and then finds out.
    if (IsPeerLocalAddressGood(pnode) &&
        (!addrLocal.IsRoutable() || GetRand(GetLocalScore(addrLocal) > LOCAL_MANUAL ? 8 : 2) == 0)) {
        LOCK(pnode->cs_strSubVer);
        addrLocal.SetIP(pnode->addrLocal);
    }
    if (addrLocal.IsRoutable())
        pnode->PushAddress(addrLocal);
}

void AddressCurrentlyConnected(const CNetEndpoint& addr)
{
    addrman.Connected(addr, GetAdjustedTime());
}
