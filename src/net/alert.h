// Network alerts: the signed notice record (content, message and signature),
// whom it applies to, and the alerts the node has accepted.
#ifndef ZELVO_NET_ALERT_H
#define ZELVO_NET_ALERT_H

#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The signed content of an alert, serialized in declaration order (integers
// little-endian, sets as a CompactSize count and their elements in ascending
// order, strings as a CompactSize length and the bytes).
class CUnsignedAlert
{
public:
    int nVersion;
    int64_t nRelayUntil;    // relayed to every peer until this adjusted time
    int64_t nExpiration;    // in effect while the adjusted time is earlier
    int nID;
    int nCancel;            // cancels every alert whose nID is at most this
    std::set<int> setCancel;    // and the alerts with these nIDs
    int nMinVer;            // protocol versions it applies to
    int nMaxVer;
    std::set<std::string> setSubVer;    // sub-versions it applies to; empty: all
    int nPriority;
    std::string strComment;     // never shown
    std::string strStatusBar;   // the text for the user
    std::string strReserved;

    CUnsignedAlert() { SetNull(); }

    IMPLEMENT_SERIALIZE(
        READWRITE(this->nVersion, nRelayUntil, nExpiration, nID, nCancel, setCancel, nMinVer, nMaxVer, setSubVer,
                  nPriority, strComment, strStatusBar, strReserved);)

    // Version 1, every other number 0, sets and texts empty.
    void SetNull();
};

// An alert as it travels: the serialized content (vchMsg) and the alert key's
// DER signature of its hash (vchSig). Only those two are serialized, each as
// a CompactSize length and the bytes; the content fields are filled from
// vchMsg once the signature has been checked.
class CAlert : public CUnsignedAlert
{
public:
    std::vector<unsigned char> vchMsg;
    std::vector<unsigned char> vchSig;

    CAlert() { SetNull(); }

    IMPLEMENT_SERIALIZE(READWRITE(vchMsg, vchSig);)

    void SetNull();
    // An alert that never was: nExpiration 0.
    bool IsNull() const { return nExpiration == 0; }
    // Double SHA-256 of vchMsg's bytes.
    uint256 GetHash() const;
    // GetAdjustedTime() < nExpiration.
    bool IsInEffect() const;
    // In effect, nMinVer <= nVersionIn <= nMaxVer, and setSubVer empty or
    // holding strSubVerIn exactly.
    bool AppliesTo(int nVersionIn, const std::string& strSubVerIn) const;
    // AppliesTo this node: PROTOCOL_VERSION and its own sub-version
    // (FormatSubVersion of CLIENT_NAME and CLIENT_VERSION, no comments).
    bool AppliesToMe() const;

    // A copy of the stored alert with this hash, or a null alert when none is
    // stored. Takes cs_mapAlerts.
    static CAlert GetAlertByHash(const uint256& hash);
};

// The accepted alerts by hash, guarded by cs_mapAlerts (taken by the warning
// text and by message processing; after cs_main).
extern std::map<uint256, CAlert> mapAlerts;
extern CCriticalSection cs_mapAlerts;

#endif // ZELVO_NET_ALERT_H
