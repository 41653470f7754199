// Alerts as their signer makes them, for the tests of alerts, their relay and
// their display.
#ifndef ZELVO_TESTS_COMMON_ALERTS_H
#define ZELVO_TESTS_COMMON_ALERTS_H

#include "net/alert.h"
#include "script/key.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <vector>

// The content's bytes as they travel in an alert's vchMsg.
inline std::vector<unsigned char> AlertBytes(const CUnsignedAlert& content)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << content;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

// An alert of exactly these message bytes, signed by key. Its own fields stay
// unset, as in one just read from a peer.
inline CAlert SignedAlertBytes(std::vector<unsigned char> vchMsg, const CKey& key)
{
    CAlert alert;
    alert.vchMsg = std::move(vchMsg);
    EXPECT_TRUE(key.Sign(Hash(alert.vchMsg.begin(), alert.vchMsg.end()), alert.vchSig));
    return alert;
}

// The content signed by key, as its holder sends it.
inline CAlert SignedAlert(const CUnsignedAlert& content, const CKey& key)
{
    return SignedAlertBytes(AlertBytes(content), key);
}

// The alert with vchMsg made from its own fields and no signature: an alert
// as a node keeps it once checked.
inline CAlert AlertWithMessage(CAlert alert)
{
    alert.vchMsg = AlertBytes(alert);
    return alert;
}

#endif // ZELVO_TESTS_COMMON_ALERTS_H
