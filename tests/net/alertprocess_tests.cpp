// Alerts signed at run time with a key that stands in for the network's alert
// key: the signature check, acceptance with its cancels, expiries and
// notifications, the key-compromise form, "-alertnotify" through the shell,
// relay to peers, and the look-up of a stored alert.
#include "net/alert.h"

#include "chain/chainparams.h"
#include "common/alerts.h"
#include "common/debugcategories.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/peers.h"
#include "common/tempdatadir.h"
#include "net/node.h"
#include "script/key.h"
#include "util/args.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/ui_interface.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace {

const auto* const logEnvironment = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const debugEnvironment =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"alert"}, true));

constexpr int64_t T0 = 1'600'000'000;

class AlertProcessTest : public ::testing::Test
{
protected:
    CKey key;
    std::vector<unsigned char> vchOriginalKey;
    // Every NotifyAlertChanged, in order.
    std::vector<std::pair<uint256, ChangeType>> vChanges;
    boost::signals2::scoped_connection connection;

    void SetUp() override
    {
        SetMockTime(T0);
        key.MakeNewKey(false);
        const CPubKey pub = key.GetPubKey();
        vchOriginalKey = Params().AlertKey();
        SetAlertKeyForTests(Params().NetworkID(), std::vector<unsigned char>(pub.begin(), pub.end()));
        connection = uiInterface.NotifyAlertChanged.connect(
            [this](const uint256& hash, ChangeType status) { vChanges.emplace_back(hash, status); });
    }
    void TearDown() override
    {
        SetAlertKeyForTests(Params().NetworkID(), vchOriginalKey);
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
        SetMockTime(0);
        mapArgs.erase("-alertnotify");
    }

    // An alert of nID that applies to every version for an hour.
    static CUnsignedAlert Content(int nID)
    {
        CUnsignedAlert content;
        content.nRelayUntil = T0 + 600;
        content.nExpiration = T0 + 3600;
        content.nID = nID;
        content.nMinVer = 0;
        content.nMaxVer = 70000;
        content.nPriority = 10;
        content.strStatusBar = "alert " + std::to_string(nID);
        return content;
    }

    // The content serialized and signed as the holder of the key sends it.
    CAlert Signed(const CUnsignedAlert& content, const CKey& signer) const { return SignedAlert(content, signer); }
    CAlert Signed(const CUnsignedAlert& content) const { return SignedAlert(content, key); }

    // What a peer receives: only the two byte vectors travel.
    static CAlert Received(const CAlert& alert)
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << alert;
        CAlert read;
        ss >> read;
        return read;
    }

    static std::vector<int> StoredIds()
    {
        LOCK(cs_mapAlerts);
        std::vector<int> v;
        for (const auto& item : mapAlerts) v.push_back(item.second.nID);
        std::sort(v.begin(), v.end());
        return v;
    }

    // Accepts in the calling thread, so that the notify command has run when it returns.
    static bool Process(CAlert alert, std::string* pLog = nullptr)
    {
        bool fOk = false;
        const std::string log = Logged([&] { fOk = alert.ProcessAlert(false); });
        if (pLog)
            *pLog = log;
        return fOk;
    }
};

} // namespace

TEST_F(AlertProcessTest, SignatureChecked)
{
    const CAlert good = Received(Signed(Content(1)));
    CAlert checked = good;
    ASSERT_TRUE(checked.CheckSignature());
    EXPECT_EQ(checked.nID, 1);
    EXPECT_EQ(checked.strStatusBar, "alert 1");
    EXPECT_EQ(checked.nExpiration, T0 + 3600);

    // Signed by another key, or a changed byte of the message.
    CKey other;
    other.MakeNewKey(false);
    CAlert forged = Received(Signed(Content(2), other));
    CAlert changed = good;
    changed.vchMsg.back() ^= 1;
    for (CAlert* pAlert : {&forged, &changed}) {
        std::string log;
        EXPECT_FALSE(Process(*pAlert, &log));
        EXPECT_TRUE(Contains(log, "ERROR: CAlert::CheckSignature() : verify signature failed\n")) << log;
    }
    EXPECT_TRUE(StoredIds().empty());

    // A signed message too short for the fields throws; bytes after the
    // fields are ignored.
    CAlert shortAlert = SignedAlertBytes({0x01, 0x00, 0x00, 0x00}, key);
    try {
        shortAlert.ProcessAlert(false);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_TRUE(Contains(e.what(), "end of data")) << e.what();
    }
    std::vector<unsigned char> vchLonger = AlertBytes(Content(3));
    vchLonger.push_back(0x42);
    const CAlert longer = SignedAlertBytes(vchLonger, key);
    EXPECT_TRUE(Process(longer));
    EXPECT_EQ(StoredIds(), std::vector<int>{3});
}

TEST_F(AlertProcessTest, ValidityAndTheKeyCompromiseForm)
{
    // In effect only while the adjusted time is before nExpiration.
    CUnsignedAlert atExpiry = Content(1);
    atExpiry.nExpiration = T0;
    EXPECT_FALSE(Process(Signed(atExpiry)));
    EXPECT_TRUE(vChanges.empty());

    CUnsignedAlert compromise;
    compromise.nID = INT_MAX;
    compromise.nExpiration = INT_MAX;
    compromise.nCancel = INT_MAX - 1;
    compromise.nMinVer = 0;
    compromise.nMaxVer = INT_MAX;
    compromise.nPriority = INT_MAX;
    compromise.strStatusBar = "URGENT: Alert key compromised, upgrade required";
    struct Case {
        const char* name;
        void (*change)(CUnsignedAlert&);
    };
    const Case cases[] = {
        {"expiration", [](CUnsignedAlert& a) { a.nExpiration = INT_MAX - 1; }},
        {"cancel", [](CUnsignedAlert& a) { a.nCancel = INT_MAX; }},
        {"min version", [](CUnsignedAlert& a) { a.nMinVer = 1; }},
        {"max version", [](CUnsignedAlert& a) { a.nMaxVer = INT_MAX - 1; }},
        {"sub-versions", [](CUnsignedAlert& a) { a.setSubVer = {"/Zelvo:1.3.2/"}; }},
        {"priority", [](CUnsignedAlert& a) { a.nPriority = 1; }},
        {"status text", [](CUnsignedAlert& a) { a.strStatusBar += "!"; }},
    };
    EXPECT_TRUE(Process(Signed(Content(7))));
    for (const Case& c : cases) {
        CUnsignedAlert changed = compromise;
        c.change(changed);
        EXPECT_FALSE(Process(Signed(changed))) << c.name;
    }
    EXPECT_EQ(StoredIds(), std::vector<int>{7});

    // The one form: accepted, and every other alert goes.
    std::string log;
    EXPECT_TRUE(Process(Signed(compromise), &log));
    EXPECT_EQ(StoredIds(), std::vector<int>{INT_MAX});
    EXPECT_TRUE(Contains(log, "cancelling alert 7\n")) << log;
}

TEST_F(AlertProcessTest, CancelsExpiriesAndRepeats)
{
    // Stored: 1 to 6, and 9; 6 expires first.
    std::vector<CAlert> vAlerts;
    for (int nID : {1, 2, 3, 4, 5, 6, 9}) {
        CUnsignedAlert content = Content(nID);
        if (nID == 6)
            content.nExpiration = T0 + 60;
        vAlerts.push_back(Signed(content));
        ASSERT_TRUE(Process(vAlerts.back())) << nID;
    }
    EXPECT_EQ(StoredIds(), (std::vector<int>{1, 2, 3, 4, 5, 6, 9}));
    vChanges.clear();

    // An alert with nCancel 3 and setCancel {5}, a minute later: 1 to 3 and
    // 5 are cancelled, 6 has expired, 4 and 9 stay.
    SetMockTime(T0 + 60);
    CUnsignedAlert cancelling = Content(10);
    cancelling.nCancel = 3;
    cancelling.setCancel = {5};
    const CAlert alert10 = Signed(cancelling);
    std::string log;
    ASSERT_TRUE(Process(alert10, &log));
    EXPECT_EQ(StoredIds(), (std::vector<int>{4, 9, 10}));
    for (const char* line : {"cancelling alert 1\n", "cancelling alert 2\n", "cancelling alert 3\n",
                             "cancelling alert 5\n", "expiring alert 6\n", "accepted alert 10, AppliesToMe()=1\n"})
        EXPECT_TRUE(Contains(log, line)) << line << log;
    ASSERT_EQ(vChanges.size(), 6u);
    for (size_t i = 0; i < 5; i++) EXPECT_EQ(vChanges[i].second, CT_DELETED);
    EXPECT_EQ(vChanges[5], std::make_pair(alert10.GetHash(), CT_NEW));

    // A new alert that a stored one cancels comes too late.
    EXPECT_FALSE(Process(Signed(Content(2)), &log));
    EXPECT_TRUE(Contains(log, "alert already cancelled by 10\n")) << log;

    // Accepted again (from another peer): stored once, announced again.
    vChanges.clear();
    EXPECT_TRUE(Process(Received(alert10)));
    EXPECT_EQ(StoredIds(), (std::vector<int>{4, 9, 10}));
    ASSERT_EQ(vChanges.size(), 1u);
    EXPECT_EQ(vChanges[0], std::make_pair(alert10.GetHash(), CT_NEW));

    // An alert for other sub-versions is stored without being announced.
    vChanges.clear();
    CUnsignedAlert others = Content(11);
    others.setSubVer = {"/Other:1.0/"};
    EXPECT_TRUE(Process(Signed(others), &log));
    EXPECT_TRUE(Contains(log, "accepted alert 11, AppliesToMe()=0\n")) << log;
    EXPECT_TRUE(vChanges.empty());

    // Look-up by hash: a copy, or a null alert.
    const CAlert found = CAlert::GetAlertByHash(alert10.GetHash());
    EXPECT_EQ(found.nID, 10);
    EXPECT_EQ(found.vchMsg, alert10.vchMsg);
    EXPECT_TRUE(CAlert::GetAlertByHash(uint256(1)).IsNull());
}

TEST_F(AlertProcessTest, NotifyCommandGetsTheCleanedTextQuoted)
{
    TempDir dir("zelvo-alertnotify");
    const std::string out = (dir.Path() / "notified").string();
    mapArgs["-alertnotify"] = "for a in %s %s; do echo \"[$a]\"; done >> " + out;
    CUnsignedAlert content = Content(1);
    content.strStatusBar = "Don't pay $HOME `id` now";
    ASSERT_TRUE(Process(Signed(content)));
    // The same alert once more runs the command again; one that does not
    // apply to this node runs nothing.
    ASSERT_TRUE(Process(Signed(content)));
    CUnsignedAlert others = Content(2);
    others.setSubVer = {"/Other:1.0/"};
    ASSERT_TRUE(Process(Signed(others)));
    const std::string once = "[Dont pay HOME id now]\n[Dont pay HOME id now]\n";
    EXPECT_EQ(ReadFile(out), once + once);
}

TEST_F(AlertProcessTest, RelayToPeers)
{
    const std::string strMine = FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {});
    CNode fresh(INVALID_SOCKET, PeerAt("192.0.2.2")), other(INVALID_SOCKET, PeerAt("192.0.2.3")),
        older(INVALID_SOCKET, PeerAt("192.0.2.4"));
    other.nVersion = PROTOCOL_VERSION;
    {
        LOCK(other.cs_strSubVer);
        other.strSubVer = "/Other:1.0/";
    }
    older.nVersion = 50000;

    // Before its "version" a peer gets nothing and is not marked.
    CAlert alert = Received(Signed(Content(1)));
    ASSERT_TRUE(alert.CheckSignature());
    EXPECT_FALSE(alert.RelayTo(&fresh));
    EXPECT_TRUE(fresh.setKnown.empty());
    EXPECT_TRUE(fresh.vSendMsg.empty());

    // Once, to a peer that has spoken.
    EXPECT_TRUE(alert.RelayTo(&other));
    EXPECT_FALSE(alert.RelayTo(&other));
    EXPECT_EQ(other.vSendMsg.size(), 1u);
    EXPECT_EQ(other.setKnown.count(alert.GetHash()), 1u);

    // For other sub-versions only: to the peers it applies to, and to every
    // peer until nRelayUntil; a peer skipped still counts as knowing it.
    CUnsignedAlert content = Content(2);
    content.setSubVer = {"/Other:1.0/"};
    content.nMinVer = 55000;
    CAlert foreign = Received(Signed(content));
    ASSERT_TRUE(foreign.CheckSignature());
    EXPECT_TRUE(foreign.RelayTo(&older));  // within nRelayUntil
    SetMockTime(T0 + 601);
    EXPECT_TRUE(foreign.RelayTo(&other));
    CNode late(INVALID_SOCKET, PeerAt("192.0.2.5"));
    late.nVersion = 50000;
    EXPECT_FALSE(foreign.RelayTo(&late));
    EXPECT_EQ(late.setKnown.count(foreign.GetHash()), 1u);
    EXPECT_TRUE(late.vSendMsg.empty());

    // Expired: relayed to nobody.
    SetMockTime(T0 + 3600);
    CNode after(INVALID_SOCKET, PeerAt("192.0.2.6"));
    after.nVersion = PROTOCOL_VERSION;
    EXPECT_FALSE(alert.RelayTo(&after));
    EXPECT_TRUE(after.setKnown.empty());

    // What went out: "alert" with the two byte vectors.
    ASSERT_EQ(older.vSendMsg.size(), 1u);
    const CSerializeData& data = older.vSendMsg.front();
    EXPECT_EQ(std::string(data.begin() + 4, data.begin() + 9), std::string("alert"));
    CDataStream expected(SER_NETWORK, PROTOCOL_VERSION);
    expected << foreign;
    EXPECT_EQ(std::string(data.begin() + CMessageHeader::HEADER_SIZE, data.end()), expected.str());
}

TEST_F(AlertProcessTest, DebugText)
{
    CAlert alert = Received(Signed(Content(4)));
    ASSERT_TRUE(alert.CheckSignature());
    alert.setCancel = {1, 2};
    alert.setSubVer = {"/a/", "/b/"};
    alert.strComment = "c";
    EXPECT_EQ(alert.ToString(), "CAlert(\n"
                                "    nVersion     = 1\n"
                                "    nRelayUntil  = 1600000600\n"
                                "    nExpiration  = 1600003600\n"
                                "    nID          = 4\n"
                                "    nCancel      = 0\n"
                                "    setCancel    = 1 2 \n"
                                "    nMinVer      = 0\n"
                                "    nMaxVer      = 70000\n"
                                "    setSubVer    = \"/a/\" \"/b/\" \n"
                                "    nPriority    = 10\n"
                                "    strComment   = \"c\"\n"
                                "    strStatusBar = \"alert 4\"\n"
                                ")\n");
}
