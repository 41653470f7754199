// Tests of the client model: the poll of the height and traffic (and that it
// never waits for cs_main), the connection count and alerts carried from any
// thread into the GUI thread, and the start-up time.
#include "qt/clientmodel.h"

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "net/alert.h"
#include "net/node.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/timedata.h"
#include "util/ui_interface.h"
#include "util/version.h"

#include "common/alerts.h"
#include "common/debugcategories.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/qt/messages.h"
#include "common/qt/print.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// GoogleTest takes ownership of both environments and runs their set-up before the first test. The
// constants are there so that the registration happens during static initialisation.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);
const auto* const debugQt = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"qt"}, true));

// The model reads process-wide state, so each test starts from height 0 with no tip and ends with
// the globals put back and the alert map emptied. Anything else a test changes, such as the mock
// time, the network or the connection counter, it has to restore itself.
class ClientModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        LOCK(cs_main);
        nBestHeight = 0;
        pindexBest = nullptr;
    }
    void TearDown() override
    {
        {
            // The inner scope releases cs_main before cs_mapAlerts is taken, so the two locks are
            // not held together here.
            LOCK(cs_main);
            nBestHeight = -1;
            pindexBest = nullptr;
        }
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }

    // Changes the height alone and leaves pindexBest as it is. The lock is released on return, so
    // an updateTimer() that follows in the same test can get it.
    static void SetHeight(int nHeight)
    {
        LOCK(cs_main);
        nBestHeight = nHeight;
    }

    // Stores an alert for this node, in effect for an hour, with the text.
    static uint256 StoreAlert(const std::string& strStatusBar)
    {
        CAlert alert;
        alert.nExpiration = GetAdjustedTime() + 3600;
        alert.nMaxVer = 999999;
        alert.nPriority = 10;
        alert.strStatusBar = strStatusBar;
        alert = AlertWithMessage(alert);
        LOCK(cs_mapAlerts);
        // The key is computed after AlertWithMessage has replaced the alert, so the hash returned
        // is the one under which the finished alert is stored. Tests pass that hash to
        // NotifyAlertChanged.
        mapAlerts[alert.GetHash()] = alert;
        return alert.GetHash();
    }
};

TEST_F(ClientModelTest, HeightIsAnnouncedOncePerChange)
{
    ClientModel model(nullptr);
    // The spies are attached after construction, so they record what later calls emit and nothing
    // from the constructor.
    QSignalSpy blocks(&model, &ClientModel::numBlocksChanged);
    QSignalSpy bytes(&model, &ClientModel::bytesChanged);

    model.updateTimer();  // still at 0: nothing to announce
    EXPECT_EQ(blocks.count(), 0);
    SetHeight(7);
    // The first tick sees 7 and announces it. The second finds the height unchanged and stays
    // silent, which leaves one record rather than two.
    model.updateTimer();
    model.updateTimer();
    ASSERT_EQ(blocks.count(), 1);
    EXPECT_EQ(blocks[0][0], QVariant(7));
    SetHeight(8);
    model.updateTimer();
    ASSERT_EQ(blocks.count(), 2);
    EXPECT_EQ(blocks[1][0], QVariant(8));

    // Every tick that got the lock reports the traffic.
    ASSERT_EQ(bytes.count(), 4);
    // The traffic totals belong to the process and other tests may have added to them, so the
    // checks below compare with the global getters instead of with 1000 and 250. This fifth tick
    // has index 4 in the spy.
    RecordBytesRecv(1000);
    RecordBytesSent(250);
    model.updateTimer();
    ASSERT_EQ(bytes.count(), 5);
    EXPECT_EQ(bytes[4][0].toULongLong(), GetTotalBytesRecv());
    EXPECT_EQ(bytes[4][1].toULongLong(), GetTotalBytesSent());
    EXPECT_EQ(model.getTotalBytesRecv(), GetTotalBytesRecv());
    EXPECT_EQ(model.getTotalBytesSent(), GetTotalBytesSent());
}

TEST_F(ClientModelTest, PollNeverWaitsForTheMainLock)
{
    ClientModel model(nullptr);
    QSignalSpy blocks(&model, &ClientModel::numBlocksChanged);
    QSignalSpy bytes(&model, &ClientModel::bytesChanged);

    std::promise<void> held;
    std::promise<void> release;
    // The lock has to be held by another thread, because a try-lock from the thread that already
    // owns a recursive mutex would succeed. The first promise reports that the lock is taken, the
    // second keeps it held until the polls are done.
    std::thread holder([&] {
        LOCK(cs_main);
        nBestHeight = 42;
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    // The lock is released only after this loop, so a poll that waited for it would hang the test
    // here instead of failing an expectation.
    for (int i = 0; i < 5; i++) model.updateTimer();
    EXPECT_EQ(blocks.count(), 0);
    EXPECT_EQ(bytes.count(), 0);
    release.set_value();
    holder.join();

    // The skipped ticks must not have marked 42 as seen: the first tick with the lock free
    // announces it, the second does not repeat it, and both report traffic.
    model.updateTimer();
    model.updateTimer();
    ASSERT_EQ(blocks.count(), 1);
    EXPECT_EQ(blocks[0][0], QVariant(42));
    EXPECT_EQ(bytes.count(), 2);
}

TEST_F(ClientModelTest, HeightAtStartupKeepsItsFirstValue)
{
    ClientModel model(nullptr);
    // The height is set after construction, yet 12 is expected as the start-up value. It is
    // therefore not captured by the constructor, which ran at height 0, and once read it stays at
    // 12 when the chain moves to 13.
    SetHeight(12);
    EXPECT_EQ(model.getNumBlocks(), 12);
    EXPECT_EQ(model.getNumBlocksAtStartup(), 12);
    SetHeight(13);
    EXPECT_EQ(model.getNumBlocks(), 13);
    EXPECT_EQ(model.getNumBlocksAtStartup(), 12);
}

TEST_F(ClientModelTest, LastBlockDate)
{
    ClientModel model(nullptr);
    // With pindexBest null the date falls back to the genesis block's time.
    EXPECT_EQ(model.getLastBlockDate().toSecsSinceEpoch(), Params().GenesisBlock().nTime);
    CBlockIndex tip;
    tip.nTime = 1444397820;
    {
        LOCK(cs_main);
        // The global now points at a local object that lives no longer than the test body, which
        // is why TearDown must set it back to null.
        pindexBest = &tip;
    }
    EXPECT_EQ(model.getLastBlockDate().toSecsSinceEpoch(), 1444397820);
    EXPECT_EQ(model.getLastBlockDate().timeSpec(), Qt::LocalTime);
}

TEST_F(ClientModelTest, ConnectionCountFromAnyThread)
{
    // Other listeners may already be connected, so the slot counts are compared with this starting
    // value and not with fixed numbers.
    const size_t nSlots = uiInterface.NotifyNumConnectionsChanged.num_slots();
    {
        ClientModel model(nullptr);
        EXPECT_EQ(uiInterface.NotifyNumConnectionsChanged.num_slots(), nSlots + 1);
        // getNumConnections() reads this counter directly, whereas the signal below carries its
        // own number: it delivers 4 while the counter is 0.
        nConnectedNodes = 3;
        EXPECT_EQ(model.getNumConnections(), 3);
        nConnectedNodes = 0;

        QSignalSpy connections(&model, &ClientModel::numConnectionsChanged);
        std::thread raiser([] { uiInterface.NotifyNumConnectionsChanged(4); });
        // Joining first ensures the handler has finished and its call is queued, so the zero count
        // that follows is not a matter of timing.
        raiser.join();
        EXPECT_EQ(connections.count(), 0);  // queued, not called in the raising thread
        DeliverQueued();
        ASSERT_EQ(connections.count(), 1);
        EXPECT_EQ(connections[0][0], QVariant(4));
    }
    // Gone with the model: nothing is queued for it any more.
    EXPECT_EQ(uiInterface.NotifyNumConnectionsChanged.num_slots(), nSlots);
    EXPECT_NO_THROW(uiInterface.NotifyNumConnectionsChanged(5));
    DeliverQueued();
}

// Models made and destroyed while a node thread raises their core signals in
// a loop: the destructor waits for a handler that is running, so none queues
// a call for a model that is gone (ASan sees any that does).
TEST_F(ClientModelTest, DestroyedWhileAThreadRaisesItsSignals)
{
    std::atomic<bool> fStop{false};
    std::atomic<int> nRaised{0};
    std::thread raiser([&] {
        while (!fStop) {
            uiInterface.NotifyNumConnectionsChanged(nRaised++ % 8);
            uiInterface.NotifyAlertChanged(uint256(), CT_UPDATED);
        }
    });
    for (int i = 0; i < 300; i++) {
        // The counter goes up before the signals of that pass are raised. Two increments after
        // this reading therefore mean that one full pass, with both signals, has run. From 10, for
        // example, reaching 12 shows that the pass that made it 11 is complete.
        const int nBefore = nRaised;
        auto model = std::make_unique<ClientModel>(nullptr);
        while (nRaised < nBefore + 2) std::this_thread::yield();
        model.reset();
    }
    // The thread uses both atomics by reference, so it must be stopped and joined before they go
    // out of scope.
    fStop = true;
    raiser.join();
    DeliverQueued();
    EXPECT_GT(nRaised.load(), 600);
}

TEST_F(ClientModelTest, Alerts)
{
    // The clock is fixed before StoreAlert works out the expiry from the current time, and is
    // given back at the end of the test.
    SetMockTime(1'600'000'000);
    ClientModel model(nullptr);
    QSignalSpy messages(&model, &ClientModel::message);
    QSignalSpy alerts(&model, &ClientModel::alertsChanged);
    const uint256 hash = StoreAlert("Upgrade now");

    // A new alert: a non-modal message with the error icon, then the warnings.
    uiInterface.NotifyAlertChanged(hash, CT_NEW);
    DeliverQueued();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages[0][0], QVariant(QString("Network Alert")));
    EXPECT_EQ(messages[0][1], QVariant(QString("Upgrade now")));
    EXPECT_EQ(messages[0][2], QVariant(false));
    EXPECT_EQ(messages[0][3].toUInt(), 2u);
    ASSERT_EQ(alerts.count(), 1);
    EXPECT_EQ(alerts[0][0], QVariant(QString("Upgrade now")));
    EXPECT_EQ(model.getStatusBarWarnings(), "Upgrade now");

    // An update only refreshes the warnings; so does an alert no longer stored.
    uiInterface.NotifyAlertChanged(hash, CT_UPDATED);
    DeliverQueued();
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(alerts.count(), 2);
    {
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    // The hash is announced as new again, but the map is empty. No second message appears, so the
    // text comes from a lookup in mapAlerts, and alertsChanged still fires, now with an empty
    // string.
    uiInterface.NotifyAlertChanged(hash, CT_NEW);
    DeliverQueued();
    EXPECT_EQ(messages.count(), 1);
    ASSERT_EQ(alerts.count(), 3);
    EXPECT_EQ(alerts[2][0], QVariant(QString()));
    SetMockTime(0);
}

TEST_F(ClientModelTest, AlertNotificationReachesTheDebugLog)
{
    ClientModel model(nullptr);
    const uint256 hash = StoreAlert("Upgrade now");
    QtMessages messages(true);
    // The capture ends before DeliverQueued runs, so the line has to be written by the handler
    // during the raise itself and not by the queued call.
    const std::string log = Logged([&] { uiInterface.NotifyAlertChanged(hash, CT_NEW); });
    EXPECT_TRUE(Contains(log, "GUI: \"NotifyAlertChanged : " + hash.GetHex() + " status=0\"\n")) << log;
    DeliverQueued();
}

// The start-up time is the process's, not the model's construction time.
TEST_F(ClientModelTest, StartupTimeIsTheProgramsLoadTime)
{
    // The command may hold blanks: the fields after it are counted from ")".
    const std::string stat = ReadFile("/proc/self/stat");
    // Skipping the last ")" and the blank after it leaves the stream at field 3. From "12 (a b) S
    // 1", for instance, what remains is "S 1".
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Twenty reads, for fields 3 to 22, leave the process start time in the variable, counted in
    // clock ticks since boot.
    for (int i = 3; i <= 22; i++) rest >> field;
    const long long nStartTicks = std::stoll(field);
    const std::string procStat = ReadFile("/proc/stat");
    const long long nBootTime = std::stoll(procStat.substr(procStat.find("btime ") + 6));
    // Ticks are turned into whole seconds and added to the boot time. At 100 ticks a second, 12345
    // ticks add 123 seconds.
    const long long nProcessStart = nBootTime + nStartTicks / sysconf(_SC_CLK_TCK);

    // The clock is moved far ahead just for the construction. A model that took its start-up time
    // at that moment would miss the process start by years.
    SetMockTime(2'000'000'000);
    ClientModel model(nullptr);
    SetMockTime(0);
    const QDateTime startup = QDateTime::fromString(model.formatClientStartupTime());
    ASSERT_TRUE(startup.isValid()) << model.formatClientStartupTime().toStdString();
    // Two seconds of slack cover the fractions dropped by the integer division and the short delay
    // between process start and program load.
    EXPECT_LE(std::llabs(startup.toSecsSinceEpoch() - nProcessStart), 2) << model.formatClientStartupTime().toStdString();
}

TEST_F(ClientModelTest, NodeTexts)
{
    ClientModel model(nullptr);
    EXPECT_EQ(model.clientName(), "Zelvo");
    EXPECT_EQ(model.formatFullVersion(), "v1.3.2.0");
    EXPECT_EQ(model.formatBuildDate(), "09.10.2015");
    EXPECT_TRUE(model.isReleaseVersion());
    EXPECT_FALSE(model.isTestNet());
    EXPECT_FALSE(model.isImporting());
    // The same model answers differently after the switch, so the network is looked up at each
    // call. The selection is global and is set back to main for the tests that follow.
    SelectParams(CChainParams::TESTNET);
    EXPECT_TRUE(model.isTestNet());
    SelectParams(CChainParams::MAIN);
    strMiscWarning = "Disk space is low!";
    EXPECT_EQ(model.getStatusBarWarnings(), "Disk space is low!");
    strMiscWarning.clear();
}

} // namespace
