// Pictures of the debug window's three tabs over the test chain and its
// wallet: the information tab, the console after a few commands (a reply, an
// object, an error and a line whose parameters are hidden), and the traffic
// plot drawn from counters the test moves.
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/rpcconsole.h"
#include "qt/trafficgraphwidget.h"

#include "net/node.h"

#include "common/logcapture.h"
#include "common/qt/screens.h"
#include "common/qt/window.h"
#include "common/rpcwallet.h"

#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTextFrame>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

class DebugWindowScreens : public RPCWalletTest
{
protected:
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<ClientModel> clientModel;
    std::unique_ptr<RPCConsole> console;

    void SetUp() override
    {
        RPCWalletTest::SetUp();
        SetSettingsStoreNames();
        QSettings().clear();
        options = std::make_unique<OptionsModel>();
        clientModel = std::make_unique<ClientModel>(options.get());
        StopPolls(clientModel.get());
        nConnectedNodes = 8;
        console = std::make_unique<RPCConsole>();
        console->setClientModel(clientModel.get());
    }
    void TearDown() override
    {
        console.reset();
        clientModel.reset();
        options.reset();
        nConnectedNodes = 0;
        RPCWalletTest::TearDown();
    }

    void ShowTab(const char* name)
    {
        auto* tabs = console->findChild<QTabWidget*>("tabWidget");
        tabs->setCurrentWidget(console->findChild<QWidget*>(name));
    }
};

TEST_F(DebugWindowScreens, InformationTab)
{
    ShowTab("tab_info");
    EXPECT_FALSE(SaveScreen(console.get(), "rpcconsole-information").isNull());
    EXPECT_EQ(console->findChild<QLabel*>("numberOfConnections")->text(), "8");
}

TEST_F(DebugWindowScreens, ConsoleTab)
{
    ShowTab("tab_console");
    auto* line = console->findChild<QLineEdit*>("lineEdit");
    auto* log = console->findChild<QTextEdit*>("messagesWidget");
    const char* const lines[] = {"getblockcount", "getmininginfo", "getblockhash x1",
                                 "walletpassphrase \"Tr0ub4dor&3xQ\" 60", "GetInfo"};
    int nRows = 1;
    for (const char* psz : lines) {
        line->setText(psz);
        QTest::keyClick(line, Qt::Key_Return);
        nRows += 2;
        // Each reply is a table of its own in the log.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log->document()->rootFrame()->childFrames().size() >= nRows; }, 60'000))
            << psz;
    }
    // The last rows in view once the window has its size, and a line being
    // typed.
    console->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(console.get(), 60'000));
    QCoreApplication::processEvents();
    console->scrollToEnd();
    QTest::keyClicks(line, "help getbalance");
    EXPECT_FALSE(SaveScreen(console.get(), "rpcconsole-console").isNull());
    EXPECT_TRUE(log->toPlainText().contains("walletpassphrase (parameters hidden)"));
    EXPECT_FALSE(log->toPlainText().contains("Tr0ub4dor"));
}

TEST_F(DebugWindowScreens, TrafficTab)
{
    ShowTab("tab");
    auto* graph = console->findChild<TrafficGraphWidget*>("trafficGraph");
    StopPolls(graph);
    graph->clear();
    StopPolls(graph);
    // 500 samples of a made-up day: received swells and ebbs, sent follows
    // lower; 2,304 bytes per sample are 1 KB/s at 30 minutes.
    for (int i = 0; i < 500; i++) {
        const double in = 6.0 + 4.0 * std::sin(i / 40.0) + ((i % 50) == 0 ? 5.0 : 0.0);
        const double out = 2.0 + 1.5 * std::cos(i / 25.0);
        RecordBytesRecv(static_cast<uint64_t>(in * 2304));
        RecordBytesSent(static_cast<uint64_t>(out * 2304));
        graph->updateRates();
    }
    clientModel->updateTimer();
    EXPECT_GT(graph->getMaxRate(), 10.0f);
    const QImage image = SaveScreen(console.get(), "rpcconsole-traffic");
    ASSERT_FALSE(image.isNull());
    // The plot shows both curves: green and red are there.
    const QPoint origin = graph->mapTo(console.get(), QPoint(0, 0));
    bool fGreen = false, fRed = false;
    for (int y = 0; y < graph->height(); y++)
        for (int x = 0; x < graph->width(); x++) {
            const QColor c = image.pixelColor(origin + QPoint(x, y));
            fGreen |= c.green() > 100 && c.red() < 50;
            fRed |= c.red() > 100 && c.green() < 50;
        }
    EXPECT_TRUE(fGreen);
    EXPECT_TRUE(fRed);
}

} // namespace
