// Alerts against the network's alert key: the signature check, acceptance into
// mapAlerts with its cancels, expiries and notifications, and relay to a peer.
#include "net/alert.h"

#include "chain/chainparams.h"
#include "net/node.h"
#include "script/key.h"
#include "util/args.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/runcommand.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "util/ui_interface.h"
#include "util/version.h"

#include <climits>
#include <thread>

namespace {

// The one form an alert with the largest nID may take: it says that the alert
// key is lost, never expires, applies to every version and cancels every
// other alert, so nobody holding the stolen key can use it to silence it.
bool IsKeyCompromiseForm(const CAlert& alert)
{
    return alert.nExpiration == INT_MAX && alert.nCancel == INT_MAX - 1 && alert.nMinVer == 0 &&
           alert.nMaxVer == INT_MAX && alert.setSubVer.empty() && alert.nPriority == INT_MAX &&
           alert.strStatusBar == "URGENT: Alert key compromised, upgrade required";
}

} // namespace

bool CAlert::RelayTo(CNode* pnode) const
{
    if (!IsInEffect())
        return false;
    // Before its "version" the peer's protocol and sub-version are unknown.
    if (pnode->nVersion == 0)
        return false;
    {
        LOCK(pnode->cs_inventory);
        if (!pnode->setKnown.insert(GetHash()).second)
            return false;
    }
    std::string strPeerSubVer;
    {
        LOCK(pnode->cs_strSubVer);
        strPeerSubVer = pnode->strSubVer;
    }
    if (AppliesTo(pnode->nVersion, strPeerSubVer) || AppliesToMe() || GetAdjustedTime() < nRelayUntil) {
        pnode->PushMessage("alert", *this);
        return true;
    }
    return false;
}

bool CAlert::CheckSignature()
{
    const CPubKey key(Params().AlertKey());
    if (!key.Verify(Hash(vchMsg.begin(), vchMsg.end()), vchSig))
        return error("CAlert::CheckSignature() : verify signature failed");

    // The content, from what was signed.
    CDataStream sMsg(vchMsg, SER_NETWORK, PROTOCOL_VERSION);
    sMsg >> *static_cast<CUnsignedAlert*>(this);
    return true;
}

bool CAlert::ProcessAlert(bool fThread)
{
    if (!CheckSignature())
        return false;
    if (!IsInEffect())
        return false;
    if (nID == INT_MAX && !IsKeyCompromiseForm(*this))
        return false;

    const uint256 hash = GetHash();
    {
        LOCK(cs_mapAlerts);
        // Drop what this alert cancels, and what has expired meanwhile.
        for (std::map<uint256, CAlert>::iterator mi = mapAlerts.begin(); mi != mapAlerts.end();) {
            const CAlert& alert = mi->second;
            if (Cancels(alert)) {
                LogPrint("alert", "cancelling alert %d\n", alert.nID);
                uiInterface.NotifyAlertChanged(mi->first, CT_DELETED);
                mi = mapAlerts.erase(mi);
            } else if (!alert.IsInEffect()) {
                LogPrint("alert", "expiring alert %d\n", alert.nID);
                uiInterface.NotifyAlertChanged(mi->first, CT_DELETED);
                mi = mapAlerts.erase(mi);
            } else {
                ++mi;
            }
        }

        // An alert cancelled by one already stored comes too late.
        for (const std::pair<const uint256, CAlert>& item : mapAlerts) {
            if (item.second.Cancels(*this)) {
                LogPrint("alert", "alert already cancelled by %d\n", item.second.nID);
                return false;
            }
        }

        mapAlerts.insert(std::make_pair(hash, *this));

        if (AppliesToMe()) {
            uiInterface.NotifyAlertChanged(hash, CT_NEW);
            const std::string strCmd = GetArg("-alertnotify", "");
            if (!strCmd.empty()) {
                // The status text comes from the network: only its safe
                // characters, and quoted for the shell where it lands.
                const std::string strRun = FormatNotifyCommand(strCmd, SanitizeString(strStatusBar));
                if (fThread)
                    std::thread(runCommand, strRun).detach();
                else
                    runCommand(strRun);
            }
        }
    }

    LogPrint("alert", "accepted alert %d, AppliesToMe()=%d\n", nID, AppliesToMe());
    return true;
}
