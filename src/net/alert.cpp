// Network alerts: the record, whom it applies to, what it cancels, its text
// and the look-up of a stored one.
#include "net/alert.h"

#include "util/clientversion.h"
#include "util/format.h"
#include "util/hash.h"
#include "util/timedata.h"
#include "util/version.h"

// Decides whom an alert concerns and what it cancels, and looks up stored ones. The tests of scope
// and of cancelling go through IsInEffect first, so an alert whose time has run out neither
// applies to a version nor cancels another. They read the content fields, which keep their SetNull
// values until filled from vchMsg; with nExpiration 0 such a record is not in effect. The map is
// shared, and the look-up reads it under cs_mapAlerts.
std::map<uint256, CAlert> mapAlerts;
CCriticalSection cs_mapAlerts;

void CUnsignedAlert::SetNull()
{
    nVersion = 1;
    nRelayUntil = 0;
    nExpiration = 0;
    nID = 0;
    nCancel = 0;
    setCancel.clear();
    nMinVer = 0;
    nMaxVer = 0;
    setSubVer.clear();
    nPriority = 0;
    strComment.clear();
    strStatusBar.clear();
    strReserved.clear();
}

void CAlert::SetNull()
{
    // Qualified, since a plain call would find this same method and recurse.
    CUnsignedAlert::SetNull();
    vchMsg.clear();
    vchSig.clear();
}

uint256 CAlert::GetHash() const
{
    // The signature is left out, so alerts with equal content but different signatures share one
    // key in mapAlerts.
    return Hash(vchMsg.begin(), vchMsg.end());
}

bool CAlert::IsInEffect() const
{
    return GetAdjustedTime() < nExpiration;
}

bool CAlert::AppliesTo(int nVersionIn, const std::string& strSubVerIn) const
{
    return IsInEffect() && nMinVer <= nVersionIn && nVersionIn <= nMaxVer &&
           (setSubVer.empty() || setSubVer.count(strSubVerIn) > 0);
}

bool CAlert::AppliesToMe() const
{
    return AppliesTo(PROTOCOL_VERSION, FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>()));
}

bool CAlert::Cancels(const CAlert& alert) const
{
    if (!IsInEffect())
        return false;  // an expired alert cancels nothing
    // With nCancel 5 and setCancel holding 8, alerts 5 and 8 are cancelled and 7 is not.
    return alert.nID <= nCancel || setCancel.count(alert.nID) > 0;
}

std::string CAlert::ToString() const
{
    std::string strSetCancel;
    for (int n : setCancel) strSetCancel += strprintf("%d ", n);
    std::string strSetSubVer;
    for (const std::string& str : setSubVer) strSetSubVer += "\"" + str + "\" ";
    return strprintf("CAlert(\n"
                     "    nVersion     = %d\n"
                     "    nRelayUntil  = %d\n"
                     "    nExpiration  = %d\n"
                     "    nID          = %d\n"
                     "    nCancel      = %d\n"
                     "    setCancel    = %s\n"
                     "    nMinVer      = %d\n"
                     "    nMaxVer      = %d\n"
                     "    setSubVer    = %s\n"
                     "    nPriority    = %d\n"
                     "    strComment   = \"%s\"\n"
                     "    strStatusBar = \"%s\"\n"
                     ")\n",
                     nVersion, nRelayUntil, nExpiration, nID, nCancel, strSetCancel, nMinVer, nMaxVer, strSetSubVer,
                     nPriority, strComment, strStatusBar);
}

CAlert CAlert::GetAlertByHash(const uint256& hash)
{
    CAlert retval;
    {
        LOCK(cs_mapAlerts);
        // On a miss retval stays null; a hit is copied under the lock, so the caller's alert
        // outlives an erase from the map.
        const auto mi = mapAlerts.find(hash);
        if (mi != mapAlerts.end()) retval = mi->second;
    }
    return retval;
}
