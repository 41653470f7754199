// Network alerts: the signed notice record (content, message and signature),
// whom it applies to, its acceptance and relay, and the alerts the node has
// accepted. The record's own members are defined in net/alert.cpp; those that
// check the signature against the network's alert key, accept an alert and
// send it to a peer (CheckSignature, ProcessAlert, RelayTo) in
// net/alertprocess.cpp, above the chain parameters and the peers.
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

class CNode;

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
    // In effect, and alert's nID is at most nCancel or listed in setCancel.
    bool Cancels(const CAlert& alert) const;
    // The fields one per line ("CAlert(\n    nVersion     = %d\n..."),
    // setCancel as numbers and setSubVer as quoted texts, each followed by a
    // blank. For debugging; the texts are not cleaned.
    std::string ToString() const;

    // Queues "alert" to the peer when the alert is in effect, the peer has
    // sent its "version", does not know the alert yet, and the alert applies
    // to it or to this node or is still within nRelayUntil. The peer counts
    // as knowing it from the first call after its "version", sent or not.
    // True when queued. Takes the peer's cs_inventory (for setKnown, released
    // at once), cs_strSubVer, then its cs_vSend; callers iterating vNodes or
    // mapAlerts hold cs_vNodes or cs_mapAlerts.
    bool RelayTo(CNode* pnode) const;
    // Verifies vchSig against Hash(vchMsg) with the network's alert key; on
    // success fills the content fields from vchMsg (bytes after strReserved
    // are ignored) and returns true. False after logging "CAlert::
    // CheckSignature() : verify signature failed". A vchMsg too short for the
    // fields throws the stream's end-of-data failure. No lock.
    bool CheckSignature();
    // Accepts a received or made alert: a good signature, in effect, and for
    // nID INT_MAX exactly the key-compromise form. Under cs_mapAlerts it
    // drops the stored alerts it cancels and those expired (each logged under
    // "alert" and announced with NotifyAlertChanged CT_DELETED), refuses it
    // when a stored one cancels it ("alert already cancelled by %d"), stores
    // it (an equal hash stays as stored), and when it applies to this node
    // raises NotifyAlertChanged CT_NEW and runs "-alertnotify" with every
    // "%s" replaced by the cleaned status text (SanitizeString), quoted for
    // the shell by FormatNotifyCommand: on a detached thread with fThread,
    // else in the caller. Logs "accepted alert %d, AppliesToMe()=%d" under
    // "alert". True when stored; throws as CheckSignature does. Takes
    // cs_mapAlerts (after cs_main when the caller holds it).
    bool ProcessAlert(bool fThread = true);
    // A copy of the stored alert with this hash, or a null alert when none is
    // stored. Takes cs_mapAlerts.
    static CAlert GetAlertByHash(const uint256& hash);
};

// The accepted alerts by hash, guarded by cs_mapAlerts (taken by the warning
// text, by acceptance and by message processing; after cs_main, before a
// peer's locks).
extern std::map<uint256, CAlert> mapAlerts;
extern CCriticalSection cs_mapAlerts;

#endif // ZELVO_NET_ALERT_H
