// The alert record: byte form, hash, validity period and whom it applies to.
#include "net/alert.h"

#include "common/alerts.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixed "now" for the tests; expiry times are written as offsets from it, so the results do not
// depend on the machine's clock.
constexpr int64_t T0 = 1'600'000'000;

class AlertTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMockTime(T0); }
    // The mock time is process-wide state, so it is reset here to keep T0 from leaking into later
    // tests.
    void TearDown() override { SetMockTime(0); }
};

// Expires an hour after T0, so it is in effect only under the fixture's mock time. With setSubVer
// left empty, no sub-version is excluded, and a test need change only the condition it probes.
CAlert InEffect()
{
    CAlert alert;
    alert.nExpiration = T0 + 3600;
    alert.nMinVer = 0;
    alert.nMaxVer = 70000;
    return alert;
}

} // namespace

TEST_F(AlertTest, ByteFormAndHash)
{
    CUnsignedAlert content;
    // Eight different bytes make the byte order visible: the lowest, 08, comes out first.
    content.nRelayUntil = 0x0102030405060708;
    content.nExpiration = 2;
    content.nID = 3;
    content.nCancel = 4;
    content.setCancel = {9, 5};
    content.nMinVer = 6;
    content.nMaxVer = 7;
    content.setSubVer = {"/b/", "/a/"};
    content.nPriority = 8;
    content.strComment = "c";
    content.strStatusBar = "s";
    content.strReserved = "";
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << content;
    // Integers are little-endian, and sets and strings start with a one-byte count. Sets go out in
    // sorted order, not insertion order: {9, 5} becomes 02, then 5, then 9. Reordering fields
    // would change the hash and the signed bytes.
    EXPECT_EQ(HexStr(ss.begin(), ss.end()),
              "01000000" "0807060504030201" "0200000000000000" "03000000" "04000000"
              "02" "05000000" "09000000" "06000000" "07000000"
              "02" "032f612f" "032f622f" "08000000" "0163" "0173" "00");

    CAlert alert;
    alert.vchMsg.assign(ss.begin(), ss.end());
    alert.vchSig = {0x30, 0x01};
    CDataStream ssAlert(SER_NETWORK, PROTOCOL_VERSION);
    ssAlert << alert;
    // Each vector costs one length byte, which suffices for sizes below 253.
    EXPECT_EQ(ssAlert.size(), 1 + alert.vchMsg.size() + 1 + 2);  // only the message and the signature travel
    EXPECT_EQ(alert.GetHash(), Hash(alert.vchMsg.begin(), alert.vchMsg.end()));

    CAlert read;
    ssAlert >> read;
    EXPECT_EQ(read.vchMsg, alert.vchMsg);
    EXPECT_EQ(read.vchSig, alert.vchSig);
    EXPECT_TRUE(read.IsNull());  // the content fields are not read from the message here
}

TEST_F(AlertTest, NullAlert)
{
    const CAlert alert;
    EXPECT_TRUE(alert.IsNull());
    EXPECT_EQ(alert.nVersion, 1);
    EXPECT_FALSE(alert.IsInEffect());
    EXPECT_FALSE(alert.AppliesToMe());
}

TEST_F(AlertTest, AppliesTo)
{
    const std::string strMine = FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {});
    struct Case {
        int64_t nExpiration;
        int nMinVer, nMaxVer;
        std::set<std::string> setSubVer;
        bool fAppliesToMe;
    };
    // The single-version range 60009-60009 matches while 60010 and 60008 miss by one, so both
    // bounds are inclusive and the rows depend on this node's protocol version being 60009. A
    // non-empty setSubVer must contain this node's own string; one match among several is enough.
    const Case cases[] = {
        {T0 + 1, 0, 70000, {}, true},
        {T0, 0, 70000, {}, false},               // expires now: no longer in effect
        {T0 + 1, 60009, 60009, {}, true},
        {T0 + 1, 60010, 70000, {}, false},
        {T0 + 1, 0, 60008, {}, false},
        {T0 + 1, 0, 70000, {strMine}, true},
        {T0 + 1, 0, 70000, {"/Other:1.0/", strMine}, true},
        {T0 + 1, 0, 70000, {"/Other:1.0/"}, false},
    };
    for (const Case& c : cases) {
        CAlert alert = InEffect();
        alert.nExpiration = c.nExpiration;
        alert.nMinVer = c.nMinVer;
        alert.nMaxVer = c.nMaxVer;
        alert.setSubVer = c.setSubVer;
        EXPECT_EQ(alert.AppliesToMe(), c.fAppliesToMe) << c.nExpiration - T0 << " " << c.nMinVer << "-" << c.nMaxVer;
    }

    CAlert other = InEffect();
    other.setSubVer = {"/Other:1.0/"};
    EXPECT_TRUE(other.AppliesTo(60009, "/Other:1.0/"));
    // Sub-versions are compared as whole strings, so a missing final slash is enough to miss.
    EXPECT_FALSE(other.AppliesTo(60009, "/Other:1.0"));
}

TEST_F(AlertTest, LookupByHashGivesACopy)
{
    CAlert alert = InEffect();
    alert.strStatusBar = "upgrade";
    alert = AlertWithMessage(alert);
    // The hash covers vchMsg alone, so it is taken only after AlertWithMessage has returned the
    // alert to be stored.
    const uint256 hash = alert.GetHash();
    {
        LOCK(cs_mapAlerts);
        mapAlerts[hash] = alert;
    }

    CAlert found = CAlert::GetAlertByHash(hash);
    EXPECT_FALSE(found.IsNull());
    EXPECT_EQ(found.strStatusBar, "upgrade");
    EXPECT_EQ(found.GetHash(), hash);
    // Were the result tied to the map entry, this change would show in the next look-up.
    found.strStatusBar = "changed";
    EXPECT_EQ(CAlert::GetAlertByHash(hash).strStatusBar, "upgrade");

    EXPECT_TRUE(CAlert::GetAlertByHash(uint256(1)).IsNull());
    {
        // mapAlerts is global and would carry the entry into other tests; emptying it also turns
        // the same hash into a miss.
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    EXPECT_TRUE(CAlert::GetAlertByHash(hash).IsNull());
}
