// Network alerts: the record and whom it applies to.
#include "net/alert.h"

#include "util/clientversion.h"
#include "util/hash.h"
#include "util/timedata.h"
#include "util/version.h"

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
    CUnsignedAlert::SetNull();
    vchMsg.clear();
    vchSig.clear();
}

uint256 CAlert::GetHash() const
{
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

CAlert CAlert::GetAlertByHash(const uint256& hash)
{
    CAlert retval;
    {
        LOCK(cs_mapAlerts);
        const auto mi = mapAlerts.find(hash);
        if (mi != mapAlerts.end()) retval = mi->second;
    }
    return retval;
}
