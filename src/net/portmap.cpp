// Port mapping through UPnP with miniupnpc.
#include "net/portmap.h"

#include "net/localaddress.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/log.h"
#include "util/threads.h"

#include <boost/bind/bind.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <memory>
#include <string>

namespace {

// The running "upnp" thread, or none; guarded by its own lock.
boost::mutex upnpThreadMutex;
std::unique_ptr<boost::thread> upnpThread;

// How long discovery waits for gateways, and how often the mapping is
// renewed (milliseconds).
constexpr int UPNP_DISCOVER_MILLIS = 2000;
constexpr int64_t UPNP_RENEW_MILLIS = 20 * 60 * 1000;

// The caller must hold upnpThreadMutex. The join waits until ThreadMapPort has removed its mapping
// and returned; an interrupt that arrives during the blocking discovery takes effect only at the
// thread's next interruption point.
void StopUPnPThread()
{
    if (upnpThread) {
        upnpThread->interrupt();
        upnpThread->join();
        upnpThread.reset();
    }
}

} // namespace

void ThreadMapPort()
{
    // Read once, so that every renewal and the final deletion name the same port.
    const std::string port = strprintf("%u", GetListenPort());

    // No particular interface or source port, the default minissdpd path,
    // IPv4, TTL 2.
    int error = 0;
    struct UPNPDev* devlist = upnpDiscover(UPNP_DISCOVER_MILLIS, nullptr, nullptr, 0, 0, 2, &error);

    struct UPNPUrls urls;
    struct IGDdatas data;
    char lanaddr[64] = "";
    int r = UPNP_GetValidIGD(devlist, &urls, &data, lanaddr, sizeof(lanaddr));
    // Only result 1 is accepted. Any other nonzero result has still filled urls, which must then
    // be freed; 0 means no device was found and urls was left unfilled. The thread ends here, and
    // discovery runs again only on another MapPort(true).
    if (r != 1) {
        LogPrintf("No valid UPnP IGDs found\n");
        freeUPNPDevlist(devlist);
        if (r != 0)
            FreeUPNPUrls(&urls);
        return;
    }

    if (fDiscover) {
        char externalIPAddress[40] = "";
        r = UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, externalIPAddress);
        if (r != UPNPCOMMAND_SUCCESS) {
            LogPrintf("UPnP: GetExternalIPAddress() returned %d\n", r);
        } else if (externalIPAddress[0] != '\0') {
            LogPrintf("UPnP: ExternalIPAddress = %s\n", externalIPAddress);
            AddLocal(CNetAddress(externalIPAddress), LOCAL_UPNP);
        } else {
            LogPrintf("UPnP: GetExternalIPAddress failed.\n");
        }
    }

    const std::string strDesc = "Zelvo " + FormatFullVersion();
    try {
        while (true) {
            // The lease duration "0" asks for a mapping without expiry; repeating the request
            // restores it if the gateway lost it, such as after a restart. A failure is only
            // logged, and the next attempt follows 20 minutes later.
            r = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, port.c_str(), port.c_str(), lanaddr,
                                    strDesc.c_str(), "TCP", nullptr, "0");
            if (r != UPNPCOMMAND_SUCCESS)
                LogPrintf("AddPortMapping(%s, %s, %s) failed with code %d (%s)\n", port, port, lanaddr, r,
                          strupnperror(r));
            else
                LogPrintf("UPnP Port Mapping successful.\n");
            MilliSleep(UPNP_RENEW_MILLIS);
        }
    } catch (const boost::thread_interrupted&) {
        // Deleting the mapping still needs the control URL, so it comes before urls is freed.
        r = UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, port.c_str(), "TCP", nullptr);
        LogPrintf("UPNP_DeletePortMapping() returned : %d\n", r);
        freeUPNPDevlist(devlist);
        FreeUPNPUrls(&urls);
        throw;
    }
}

void MapPort(bool fUseUPnP)
{
    // Held across stop and start, so two concurrent calls cannot leave two threads running.
    // MapPort(true) while one runs replaces it.
    boost::lock_guard<boost::mutex> lock(upnpThreadMutex);
    StopUPnPThread();
    if (fUseUPnP)
        upnpThread = std::make_unique<boost::thread>(boost::bind(&TraceThread<void (*)()>, "upnp", &ThreadMapPort));
}
