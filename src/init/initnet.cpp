// Start-up's network settings, listening sockets and own addresses.
#include "init/initnet.h"

#include "chain/syncpoints.h"
#include "init/init.h"
#include "net/localaddress.h"
#include "net/lookup.h"
#include "net/netaddress.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/proxy.h"
#include "util/args.h"
#include "util/format.h"
#include "util/money.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include <netinet/in.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// The default port of proxies given without one.
const int DEFAULT_PROXY_PORT = 9050;

// Presence alone counts, whatever the value, so an option stored with empty text still goes on to
// be parsed and checked by its step.
bool IsGiven(const char* pszOption)
{
    return mapArgs.count(pszOption) != 0;
}

// Looks the option up without inserting it and hands back a reference into mapMultiArgs, so
// callers can loop over the values of an absent option without a check of their own.
const std::vector<std::string>& Values(const char* pszOption)
{
    // Static because a reference is returned: a plain local vector would be destroyed before the
    // caller's loop read it.
    static const std::vector<std::string> vNone;
    const auto it = mapMultiArgs.find(pszOption);
    return it != mapMultiArgs.end() ? it->second : vNone;
}

// Gathers all the names before limiting anything, so an unknown name ends start-up with no network
// limited yet. It has to run before SetUpProxies and BindListeningSockets, which both ask
// IsLimited.
bool LimitToNamedNetworks()
{
    if (!IsGiven("-onlynet"))
        return true;
    std::set<enum Network> setNamed;
    for (const std::string& strNet : Values("-onlynet")) {
        const enum Network net = ParseNetwork(strNet);
        if (net == NET_UNROUTABLE)
            return InitError(strprintf(_("Unknown network specified in -onlynet: '%s'"), strNet));
        setNamed.insert(net);
    }
    // With "-onlynet=ipv4" alone, every value from 0 to NET_MAX - 1 except NET_IPV4 becomes
    // limited. A name given twice counts once in the set.
    for (int n = 0; n < NET_MAX; n++) {
        const enum Network net = static_cast<enum Network>(n);
        if (!setNamed.count(net))
            SetLimited(net);
    }
    return true;
}

// The proxies of "-proxy" and "-tor".
bool SetUpProxies(int nSocksVersion)
{
    // Declared outside the "-proxy" block because the onion proxy below falls back to this
    // endpoint.
    CNetEndpoint addrProxy;
    bool fProxy = false;
    if (IsGiven("-proxy")) {
        const std::string& strProxy = mapArgs["-proxy"];
        addrProxy = CNetEndpoint(strProxy, DEFAULT_PROXY_PORT, false);
        if (!addrProxy.IsValid())
            return InitError(strprintf(_("Invalid -proxy address: '%s'"), strProxy));
        if (!IsLimited(NET_IPV4))
            SetProxy(NET_IPV4, addrProxy, nSocksVersion);
        // Only 4 and 5 get past AppInitNetwork, so this means SOCKS 5. A SOCKS 4 request carries
        // an IPv4 address, which leaves IPv6 and name proxying to version 5.
        if (nSocksVersion > 4) {
            if (!IsLimited(NET_IPV6))
                SetProxy(NET_IPV6, addrProxy, nSocksVersion);
            SetNameProxy(addrProxy, nSocksVersion);
        }
        // Set even when IPv4 and IPv6 are both limited, so "-onlynet=tor" with "-proxy" still gets
        // its onion proxy.
        fProxy = true;
    }

    const bool fTorGiven = IsGiven("-tor");
    // The comparison is with the exact text "0". The proxies set above stay, but no onion proxy is
    // set and NET_TOR is not marked reachable here.
    if (fTorGiven && mapArgs["-tor"] == "0")
        return true;
    if (!fProxy && !fTorGiven)
        return true;
    const std::string strTor = fTorGiven ? mapArgs["-tor"] : std::string();
    const CNetEndpoint addrOnion = fTorGiven ? CNetEndpoint(strTor, DEFAULT_PROXY_PORT, false) : addrProxy;
    // The "-proxy" endpoint has already passed this test, so only a "-tor" value can fail here.
    if (!addrOnion.IsValid())
        return InitError(strprintf(_("Invalid -tor address: '%s'"), strTor));
    // Onion services are reached through SOCKS 5 whatever "-socks" says.
    SetProxy(NET_TOR, addrOnion, 5);
    SetReachable(NET_TOR);
    return true;
}

// One bound socket is enough for success. An address that fails to bind does not stop the later
// ones from being tried, but one that cannot be resolved ends the step at once.
bool BindListeningSockets()
{
    bool fBound = false;
    if (IsGiven("-bind")) {
        for (const std::string& strBind : Values("-bind")) {
            CNetEndpoint addrBind;
            if (!Lookup(strBind.c_str(), addrBind, GetListenPort(), false))
                return InitError(strprintf(_("Cannot resolve -bind address: '%s'"), strBind));
            // The compound assignment always calls Bind, where a short-circuiting "fBound ||
            // Bind(...)" would skip the remaining addresses after the first success.
            fBound |= Bind(addrBind, true);
        }
    } else {
        const struct in6_addr any6 = IN6ADDR_ANY_INIT;
        struct in_addr any4;
        any4.s_addr = INADDR_ANY;
        if (!IsLimited(NET_IPV6))
            fBound |= Bind(CNetEndpoint(any6, GetListenPort()), false);
        // IPv6 goes first and fails silently, since IPv4 may still succeed. The IPv4 error is
        // shown only if nothing is bound by then, so the order of the two calls matters.
        if (!IsLimited(NET_IPV4))
            fBound |= Bind(CNetEndpoint(any4, GetListenPort()), !fBound);
    }
    if (!fBound)
        return InitError(_("Failed to listen on any port. Use -listen=0 if you want this."));
    return true;
}

} // namespace

bool Bind(const CNetEndpoint& addrBind, bool fError)
{
    // A limited network returns before any socket is opened and shows no box, even with fError.
    if (IsLimited(addrBind))
        return false;
    std::string strError;
    if (!BindListenPort(addrBind, strError)) {
        if (fError)
            return InitError(strError);
        return false;
    }
    return true;
}

// The order carries dependencies: limits come before proxies and sockets, and fNameLookup is set
// before the "-externalip" values are resolved.
bool AppInitNetwork()
{
    // The 64-bit value is checked, so that no larger number wraps to 4 or 5.
    const int64_t nSocks = GetArg("-socks", int64_t{5});
    if (nSocks != 4 && nSocks != 5)
        return InitError(strprintf(_("Unknown -socks proxy version requested: %i"), nSocks));
    const int nSocksVersion = static_cast<int>(nSocks);

    // Read as a 64-bit number, as "-rpcport" is, so that neither text nor a
    // larger number (70000 would wrap to 4464) reaches a socket.
    if (IsGiven("-port")) {
        // Only checks the range: 1 and 65535 pass, 0 and 65536 are refused. It comes before the
        // first use of GetListenPort below.
        const int64_t nPort = GetArg("-port", int64_t{0});
        if (nPort < 1 || nPort > 65535)
            return InitError(strprintf(_("Invalid -port: '%s': the port is outside 1-65535"), mapArgs["-port"]));
    }

    if (!LimitToNamedNetworks())
        return false;
    if (!SetUpProxies(nSocksVersion))
        return false;

    // These reads see the values that AppInitOptions implied, such as "-listen"=0 after "-proxy",
    // so that step must have run already.
    fNoListen = !GetBoolArg("-listen", true);
    fDiscover = GetBoolArg("-discover", true);
    fNameLookup = GetBoolArg("-dns", true);

    if (!fNoListen && !BindListeningSockets())
        return false;

    for (const std::string& strAddr : Values("-externalip")) {
        const CNetEndpoint addrLocal(strAddr, GetListenPort(), fNameLookup);
        if (!addrLocal.IsValid())
            return InitError(strprintf(_("Cannot resolve -externalip address: '%s'"), strAddr));
        // Addresses are added as they are read, so those before a bad value stay added when the
        // step fails.
        AddLocal(addrLocal, LOCAL_MANUAL);
    }

    if (IsGiven("-reservebalance")) {
        // Parsed into a local, so that a bad amount leaves nReserveBalance unchanged.
        int64_t nReserve = 0;
        if (!ParseMoney(mapArgs["-reservebalance"], nReserve))
            return InitError(_("Invalid amount for -reservebalance=<amount>"));
        nReserveBalance = nReserve;
    }

    // The result of InitError is not returned here, unlike in the checks above, so a refused key
    // shows its box and start-up continues.
    if (IsGiven("-checkpointkey") && !Checkpoints::SetCheckpointPrivKey(GetArg("-checkpointkey", "")))
        InitError(_("Unable to sign checkpoint, wrong checkpointkey?\n"));

    // Comes last, so no seed node is handed over unless every check that can end the step has
    // passed.
    for (const std::string& strDest : Values("-seednode"))
        AddOneShot(strDest);
    return true;
}
