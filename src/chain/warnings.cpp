// The warning text for the status bar and the RPC interface.
#include "chain/warnings.h"

#include "chain/syncpoints.h"
#include "net/alert.h"
#include "util/args.h"
#include "util/log.h"
#include "util/ui_interface.h"

#include <cassert>

std::string GetWarnings(const std::string& strFor)
{
    int nPriority = 0;
    std::string strStatusBar;
    std::string strRPC;

    if (GetBoolArg("-testsafemode", false))
        strRPC = "test";

    // The node's own warning shows, but does not put RPC into safe mode.
    const std::string strMisc = strMiscWarning.Get();
    if (!strMisc.empty()) {
        nPriority = 1000;
        strStatusBar = strMisc;
    }

    // Read without cs_hashSyncCheckpoint: the desktop thread asks here,
    // and a checkpoint switch holds that lock while the chain notifies it.
    if (Checkpoints::hashInvalidCheckpoint != 0) {
        nPriority = 3000;
        strStatusBar = strRPC = _("WARNING: Invalid checkpoint found! Displayed transactions may not be correct! You may need to upgrade, or notify developers.");
    }

    // The first alert of the highest priority, in hash order.
    {
        LOCK(cs_mapAlerts);
        for (const auto& item : mapAlerts) {
            const CAlert& alert = item.second;
            if (alert.AppliesToMe() && alert.nPriority > nPriority) {
                nPriority = alert.nPriority;
                strStatusBar = alert.strStatusBar;
                if (nPriority > 1000)
                    strRPC = alert.strStatusBar;
            }
        }
    }

    if (strFor == "statusbar")
        return strStatusBar;
    if (strFor == "rpc")
        return strRPC;
    assert(!"GetWarnings() : invalid parameter");
    return "error";
}
