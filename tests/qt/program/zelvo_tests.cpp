// The desktop program's entry, run whole in a fresh process per case on the
// offscreen platform: exit codes, the start with its splash, languages, the
// core's hooks, the runaway box, a node without a wallet.
#include "chain/base58.h"
#include "chain/chainstate.h"
#include "init/shutdown.h"
#include "qt/paymentserver.h"
#include "qt/vexalongui.h"
#include "util/shutdown.h"
#include "util/ui_interface.h"
#include "util/clock.h"
#include "wallet/miner.h"
#include "wallet/wallet.h"

#include "common/initscenario.h"
#include "common/process.h"
#include "common/qt/modalresponder.h"
#include "common/qt/print.h"
#include "common/qt/program.h"
#include "common/rpcserver.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLibraryInfo>
#include <QProcess>
#include <QSettings>
#include <QSplashScreen>
#include <QStackedWidget>
#include <QThread>

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Every class of widget shown while the application lives.
class ShownWidgets : public QObject
{
public:
    QStringList classes;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType())
            classes.append(object->metaObject()->className());
        return false;
    }
};

ShownWidgets* WatchShown()
{
    auto* shown = new ShownWidgets;
    qApp->installEventFilter(shown);
    return shown;
}

// The RPC options of a run on a free port, and calls over curl.
struct RPC {
    int nPort = FreeLoopbackPort();
    std::string strPassword = RandomPassword();

    std::vector<std::string> Options() const
    {
        return {"-server", "-rpcuser=entry", "-rpcpassword=" + strPassword, "-rpcport=" + std::to_string(nPort)};
    }
    std::string Call(const std::string& strMethod) const
    {
        std::string out;
        RunAndRead("curl -s --max-time 20 --user entry:" + strPassword + " --data-binary '{\"method\":\"" + strMethod +
                       "\",\"params\":[],\"id\":1}' http://127.0.0.1:" + std::to_string(nPort) + "/",
                   out);
        return out;
    }
};

// The toolkit's actions of the window by their text.
QAction* ActionOf(VexalonGUI* window, const QString& text)
{
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

// Ends the event loop as the RPC "stop" does.
void RequestStop()
{
    StartShutdown();
}

// Where the pixels of colour lie in the image; null when none do.
QRect PixelsOf(const QImage& image, const QColor& colour)
{
    QRect box;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixelColor(x, y).rgb() == colour.rgb()) box |= QRect(x, y, 1, 1);
    return box;
}

// Where two pictures of one size differ.
QRect Difference(const QImage& a, const QImage& b)
{
    QRect box;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(ZelvoEntry, HelpPrintsTheOptionsAndEndsWithOne)
{
    RunFresh([] {
        ProgramRun run;
        ShownWidgets* shown = nullptr;
        run.AtStart([&] { shown = WatchShown(); });
        CapturedOutput out(1);
        EXPECT_EQ(run.Run({"-?"}), 1);
        const std::string text = out.Text();
        EXPECT_NE(text.find("Usage:"), std::string::npos) << text;
        EXPECT_NE(text.find("-datadir=<dir>"), std::string::npos);
        EXPECT_NE(text.find("UI options:"), std::string::npos);
        EXPECT_NE(text.find("-splash"), std::string::npos);
        EXPECT_LT(text.find("Usage:"), text.find("-datadir=<dir>"));
        EXPECT_LT(text.find("-datadir=<dir>"), text.find("UI options:"));
        EXPECT_FALSE(boost::filesystem::exists(run.DataDir() / ".lock"));
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->classes.contains("QSplashScreen")) << shown->classes.join(",").toStdString();
    });
    RunFresh([] {
        ProgramRun run;
        CapturedOutput out(1);
        EXPECT_EQ(run.Run({"-server", "--help"}), 1);
        EXPECT_NE(out.Text().find("UI options:"), std::string::npos);
    });
}

TEST(ZelvoEntry, MissingDataDirectoryGivesTheUntranslatedBox)
{
    RunFresh([] {
        ProgramRun run;
        ModalResponder* responder = nullptr;
        run.AtStart([&] { responder = &(new ModalResponder)->Box("OK"); });
        const std::string strMissing = (run.DataDir() / "missing").string();
        EXPECT_EQ(run.Run({"-datadir=" + strMissing, "-lang=de"}, false), 1);
        ASSERT_TRUE(responder);
        EXPECT_TRUE(responder->Done()) << responder->Failures().join("; ").toStdString();
        ASSERT_EQ(responder->Records().size(), 1);
        const ModalRecord& box = responder->Records()[0];
        EXPECT_EQ(box.title, "Zelvo");
        EXPECT_EQ(box.text, QString::fromStdString("Error: Specified data directory \"" + strMissing +
                                                   "\" does not exist."));
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.buttons, QStringList{"OK"});
    });
}

TEST(ZelvoEntry, FailedStartShutsTheNodeDownAndEndsWithOne)
{
    RunFresh([] {
        ProgramRun run;
        ModalResponder* responder = nullptr;
        run.AtStart([&] { responder = &(new ModalResponder)->Box("OK"); });
        EXPECT_EQ(run.Run({"-wallet=../elsewhere.dat"}), 1);
        ASSERT_TRUE(responder);
        EXPECT_TRUE(responder->Done()) << responder->Failures().join("; ").toStdString();
        ASSERT_EQ(responder->Records().size(), 1);
        EXPECT_EQ(responder->Records()[0].title, "Zelvo - Error");
        EXPECT_TRUE(responder->Records()[0].text.startsWith("Wallet ../elsewhere.dat resides outside data directory"))
            << responder->Records()[0].text.toStdString();
        const std::string log = run.Log();
        EXPECT_NE(log.find("Shutdown : done"), std::string::npos);
        EXPECT_EQ(log.find("Done loading"), std::string::npos);
    });
}

// The start's texts in order on the splash and in the log; RPC "stop" ends
// the program with 0 within 2 s; with -debug=qt the toolkit's debug lines
// reach the log too.
TEST(ZelvoEntry, StartsWithTheSplashAndStopsOverRPC)
{
    RunFresh([] {
        ProgramRun run;
        RPC rpc;
        std::vector<std::string> vMessages;
        // The splash as it showed each text: grabbed when the next text comes.
        std::vector<std::pair<QString, QImage>> vGrabs;
        QImage imageBare;
        bool fSplashSeen = false;
        boost::signals2::scoped_connection conn;
        std::chrono::steady_clock::time_point tStopAnswered;
        std::string strStopReply;
        std::thread client;
        run.AtStart([&] {
            conn = uiInterface.InitMessage.connect([&](const std::string& message) {
                vMessages.push_back(message);
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    auto* splash = qobject_cast<QSplashScreen*>(w);
                    if (!splash || !splash->isVisible()) continue;
                    fSplashSeen = true;
                    if (splash->message().isEmpty())
                        imageBare = splash->grab().toImage();
                    else
                        vGrabs.emplace_back(splash->message(), splash->grab().toImage());
                }
            });
            ProgramRun::WhenWindowShown([&](VexalonGUI*) {
                qDebug("probe of the debug category");
                qWarning("probe of a warning");
                client = std::thread([&] {
                    strStopReply = rpc.Call("stop");
                    tStopAnswered = std::chrono::steady_clock::now();
                });
            });
        });
        std::vector<std::string> vOptions = rpc.Options();
        vOptions.push_back("-debug=qt");
        EXPECT_EQ(run.Run(vOptions), 0);
        const auto tEnd = std::chrono::steady_clock::now();
        client.join();
        EXPECT_NE(strStopReply.find("stopping"), std::string::npos) << strStopReply;
        EXPECT_LT(tEnd - tStopAnswered, 2s);

        const std::vector<std::string> vExpected = {"Verifying database integrity...", "Loading block index...",
                                                    "Loading wallet...", "Loading addresses...", "Done loading"};
        EXPECT_EQ(vMessages, vExpected);
        const std::string log = run.Log();
        std::vector<std::string> vLogged;
        for (size_t pos = 0; (pos = log.find("init message: ", pos)) != std::string::npos;) {
            const size_t end = log.find('\n', pos);
            vLogged.push_back(log.substr(pos + 14, end - pos - 14));
            pos = end;
        }
        EXPECT_EQ(vLogged, vExpected);
        EXPECT_NE(log.find("GUI: probe of the debug category\n"), std::string::npos);
        EXPECT_NE(log.find("GUI: probe of a warning\n"), std::string::npos);

        // Each text bottom-centred in the splash's colour, which the bare
        // picture does not hold.
        EXPECT_TRUE(fSplashSeen);
        const QColor colour(232, 186, 63);
        ASSERT_FALSE(imageBare.isNull());
        EXPECT_TRUE(PixelsOf(imageBare, colour).isNull());
        ASSERT_EQ(vGrabs.size(), vExpected.size() - 1);
        for (size_t i = 0; i < vGrabs.size(); i++) {
            EXPECT_EQ(vGrabs[i].first.toStdString(), vExpected[i]);
            const QImage& image = vGrabs[i].second;
            EXPECT_FALSE(PixelsOf(image, colour).isNull()) << vExpected[i];
            ASSERT_EQ(image.size(), imageBare.size());
            const QRect text = Difference(image, imageBare);
            ASSERT_FALSE(text.isNull()) << vExpected[i];
            EXPECT_GT(text.top(), image.height() * 3 / 4) << vExpected[i];
            EXPECT_GE(text.bottom(), image.height() - 12) << vExpected[i];
            EXPECT_LE(std::abs(text.center().x() - image.width() / 2), 2) << vExpected[i];
            EXPECT_GT(text.width(), 40) << vExpected[i];
        }
    });
}

TEST(ZelvoEntry, MinimisedOrWithoutSplash)
{
    for (const char* option : {"-min", "-splash=0"}) {
        RunFresh([option] {
            ProgramRun run;
            ShownWidgets* shown = nullptr;
            bool fMinimised = false;
            run.AtStart([&] {
                shown = WatchShown();
                ProgramRun::WhenWindowShown([&](VexalonGUI* window) {
                    fMinimised = window->isMinimized();
                    RequestStop();
                });
            });
            std::vector<std::string> vOptions{option};
            // -min wins over the splash.
            if (std::string(option) == "-min") vOptions.push_back("-splash=1");
            EXPECT_EQ(run.Run(vOptions), 0);
            ASSERT_TRUE(shown);
            EXPECT_FALSE(shown->classes.contains("QSplashScreen"));
            EXPECT_TRUE(shown->classes.contains("VexalonGUI"));
            EXPECT_EQ(fMinimised, std::string(option) == "-min");
            EXPECT_NE(run.Log().find("init message: Done loading"), std::string::npos);
        });
    }
}

TEST(ZelvoEntry, RunawayExceptionGivesItsBoxAndOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ProgramRun run;
            boost::filesystem::create_directory(run.DataDir() / ".lock");
            run.AtStart([&] {
                // The process ends inside the entry, so the box's record goes
                // out on standard error.
                (new ModalResponder)->Window("QMessageBox", "OK", [](QWidget* w) {
                    const ModalRecord r = ModalResponder::Read(w);
                    QString text = r.title + "|" + r.text;
                    text.replace('\n', "\\n");
                    std::fprintf(stderr, "BOX %s icon %d\n", text.toUtf8().constData(), int(r.icon));
                    std::fflush(stderr);
                });
            });
            run.Run({});
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1),
        "BOX Runaway exception\\|A fatal error occurred\\. Zelvo can no longer continue safely and will "
        "quit\\.\\\\n\\\\nEXCEPTION: .*system_error.*in Runaway exception.* icon 3");
}

TEST(ZelvoEntry, WithoutAWalletTheWindowKeepsTheDashboard)
{
    RunFresh([] {
        ProgramRun run;
        RPC rpc;
        std::string strBalance, strStop;
        QStringList disabled, enabled;
        QString strPage;
        std::thread client;
        run.AtStart([&] {
            ProgramRun::WhenWindowShown([&](VexalonGUI* window) {
                for (const char* text : {"&Receive", "&Send", "&Transactions", "&Address Book", "&Export...",
                                         "&Encrypt Wallet...", "&Backup Wallet...", "&Change Passphrase...",
                                         "&Unlock Wallet...", "&Lock Wallet", "Sign &message...", "&Verify message..."}) {
                    QAction* action = ActionOf(window, text);
                    if (action && !action->isEnabled()) disabled.append(text);
                }
                for (const char* text : {"&Dashboard", "&Options...", "&Debug window", "E&xit"}) {
                    QAction* action = ActionOf(window, text);
                    if (action && action->isEnabled()) enabled.append(text);
                }
                // A payment URI does not lead to the send page.
                window->handleURI("Zelvo:ZNotAnAddressAtAll?amount=1");
                for (const char* page : {"OverviewPage", "SendCoinsDialog"})
                    for (QWidget* w : window->findChildren<QWidget*>())
                        if (w->metaObject()->className() == QString(page) && w->isVisible()) strPage += page;
                client = std::thread([&] {
                    strBalance = rpc.Call("getbalance");
                    strStop = rpc.Call("stop");
                });
            });
        });
        std::vector<std::string> vOptions = rpc.Options();
        vOptions.push_back("-disablewallet");
        EXPECT_EQ(run.Run(vOptions), 0);
        client.join();
        EXPECT_EQ(disabled.size(), 12) << disabled.join(",").toStdString();
        EXPECT_EQ(enabled.size(), 4) << enabled.join(",").toStdString();
        EXPECT_EQ(strPage, "OverviewPage");
        EXPECT_NE(strBalance.find("\"code\":-32601"), std::string::npos) << strBalance;
        EXPECT_NE(strBalance.find("Method not found (disabled)"), std::string::npos) << strBalance;
        EXPECT_NE(strStop.find("stopping"), std::string::npos) << strStop;
    });
}

} // namespace

namespace {

// A modal box from a node thread holds that thread until the box is closed; a
// non-modal one returns at once; the fee question asks only above the user's
// fee; after the event loop boxes go to standard error and the log and the
// fee is refused. Without -debug=qt only the toolkit's warnings are logged.
TEST(ZelvoEntry, HooksCarryTheCoreIntoTheWindow)
{
    RunFresh([] {
        ProgramRun run;
        std::atomic<bool> fModalReturned{false};
        bool fHeldWhileShown = false;
        bool fNonModalReturned = false;
        std::vector<bool> vFeeAnswers;
        ModalResponder* responder = nullptr;
        run.AtStart([&] {
            responder = &(new ModalResponder)
                             ->Window("QMessageBox", "OK",
                                      [&](QWidget*) { fHeldWhileShown = !fModalReturned.load(); })
                             .Box("OK")
                             .Box("Yes")
                             .Box("Cancel")
                             .Box("Yes");
            ProgramRun::WhenWindowShown([&](VexalonGUI*) {
                qDebug("probe of the debug category");
                qWarning("probe of a warning");
                // Raised from other threads while this one serves the boxes.
                std::thread modal([&] {
                    uiInterface.ThreadSafeMessageBox("modal text", "", CClientUIInterface::MSGBOX_WARNING);
                    fModalReturned = true;
                });
                while (!fModalReturned) QApplication::processEvents(QEventLoop::AllEvents, 20);
                modal.join();
                // The GUI thread waits for this one without serving anything:
                // a queued box lets it return.
                auto nonModal = std::async(std::launch::async, [] {
                    uiInterface.ThreadSafeMessageBox("queued text", "Queued", CClientUIInterface::MSGBOX_ICON_ERROR);
                });
                fNonModalReturned = nonModal.wait_for(10s) == std::future_status::ready;
                QApplication::processEvents();
                std::atomic<bool> fFeesDone{false};
                std::thread fees([&] {
                    for (int64_t nFee : {int64_t(999), nTransactionFee.load(), nTransactionFee.load() + 1,
                                         nTransactionFee.load() + 1})
                        vFeeAnswers.push_back(uiInterface.ThreadSafeAskFee(nFee, "Sending..."));
                    fFeesDone = true;
                });
                while (!fFeesDone) QApplication::processEvents(QEventLoop::AllEvents, 20);
                fees.join();
                // As the send page asks it: on this thread, under cs_main and
                // cs_wallet, while the window's timers go on in the box's loop.
                {
                    LOCK2(cs_main, pwalletMain->cs_wallet);
                    vFeeAnswers.push_back(uiInterface.ThreadSafeAskFee(nTransactionFee.load() + 2, "Sending..."));
                }
                RequestStop();
            });
        });
        // The user's fee, 10,000 base units.
        EXPECT_EQ(run.Run({"-paytxfee=0.01"}), 0);
        EXPECT_EQ(nTransactionFee.load(), 10000);
        ASSERT_TRUE(responder);
        EXPECT_TRUE(responder->Done()) << responder->Failures().join("; ").toStdString();
        EXPECT_TRUE(fHeldWhileShown);
        EXPECT_TRUE(fNonModalReturned);
        ASSERT_EQ(responder->Records().size(), 5);
        EXPECT_EQ(responder->Records()[0].title, "Zelvo - Warning");
        EXPECT_EQ(responder->Records()[0].text, "modal text");
        // Not modal, but an error: the notificator's box where no tray is.
        EXPECT_EQ(responder->Records()[1].title, "Zelvo - Queued");
        EXPECT_EQ(responder->Records()[1].text, "queued text");
        EXPECT_EQ(responder->Records()[2].title, "Confirm transaction fee");
        EXPECT_EQ(responder->Records()[4].title, "Confirm transaction fee");
        EXPECT_EQ(vFeeAnswers, (std::vector<bool>{true, true, true, false, true}));

        // After the loop: no window any more.
        EXPECT_FALSE(uiInterface.ThreadSafeAskFee(5000, "Sending..."));
        CapturedOutput err(2);
        uiInterface.ThreadSafeMessageBox("after the loop", "Late", CClientUIInterface::MSGBOX_ERROR);
        EXPECT_EQ(err.Text(), "Late: after the loop\n");
        const std::string log = run.Log();
        EXPECT_NE(log.find("Late: after the loop\n"), std::string::npos);
        EXPECT_EQ(log.find("probe of the debug category"), std::string::npos);
        EXPECT_NE(log.find("GUI: probe of a warning\n"), std::string::npos);
    });
}

// The texts of the window's dashboard action and its exit action.
struct WindowTexts {
    QString dashboard, exit;
    QString connections;  // the tool tip of the connections icon
};

WindowTexts TextsOfRun(ProgramRun& run, const std::vector<std::string>& vOptions, int* pnResult)
{
    WindowTexts texts;
    run.AtStart([&] {
        ProgramRun::WhenWindowShown([&](VexalonGUI* window) {
            if (QAction* a = ActionOf(window, "&Dashboard")) texts.dashboard = a->text();
            if (QAction* a = ActionOf(window, "&Übersicht")) texts.dashboard = a->text();
            if (QAction* a = ActionOf(window, "E&xit")) texts.exit = a->text();
            if (QAction* a = ActionOf(window, "&Beenden")) texts.exit = a->text();
            for (QLabel* label : window->findChildren<QLabel*>())
                if (label->toolTip().contains("active connection")) texts.connections = label->toolTip();
            QSettings settings;
            settings.setValue("zelvoTestMark", 1);
            settings.sync();
            RequestStop();
        });
    });
    *pnResult = run.Run(vOptions);
    return texts;
}

// The catalogue attempts the log names, in order.
std::vector<std::string> Translations(const std::string& log)
{
    std::vector<std::string> v;
    for (size_t pos = 0; (pos = log.find("Translation \"", pos)) != std::string::npos;) {
        const size_t end = log.find('\n', pos);
        v.push_back(log.substr(pos + 12, end - pos - 12));
        pos = end;
    }
    return v;
}

TEST(ZelvoEntry, LanguagesAndTheirCatalogues)
{
    RunFresh([] {
        ProgramRun run;
        int nResult = -1;
        const WindowTexts texts = TextsOfRun(run, {"-lang=de"}, &nResult);
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(texts.dashboard, "&Übersicht");
        EXPECT_EQ(texts.exit, "&Beenden");
        const std::string qtDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
        EXPECT_EQ(Translations(run.Log()), (std::vector<std::string>{
                                               "\"en\" from :/translations/: installed",
                                               "\"\" from " + qtDir + ": not found",
                                               "\"qt_de\" from " + qtDir + ": installed",
                                               "\"\" from :/translations/: not found",
                                               "\"de\" from :/translations/: installed",
                                           }));
    });
    RunFresh([] {
        ProgramRun run;
        int nResult = -1;
        // Where no catalogue of the whole name exists, the toolkit's load
        // drops the territory and installs the language's again, last.
        const WindowTexts texts = TextsOfRun(run, {"-lang=de_DE"}, &nResult);
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(texts.dashboard, "&Übersicht");
        const std::string qtDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();
        EXPECT_EQ(Translations(run.Log()), (std::vector<std::string>{
                                               "\"en\" from :/translations/: installed",
                                               "\"qt_de\" from " + qtDir + ": installed",
                                               "\"qt_de_DE\" from " + qtDir + ": installed",
                                               "\"de\" from :/translations/: installed",
                                               "\"de_DE\" from :/translations/: installed",
                                           }));
    });
    // Without a catalogue of the system's language (C here), the English one
    // gives the plural forms.
    RunFresh([] {
        ProgramRun run;
        int nResult = -1;
        const WindowTexts texts = TextsOfRun(run, {}, &nResult);
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(texts.connections, "0 active connections to Zelvo network");
    });
    // A stored language applies unless -lang is given.
    for (const bool fLangGiven : {false, true}) {
        RunFresh([fLangGiven] {
            ProgramRun run;
            boost::filesystem::create_directories(run.ConfigDir() / "Zelvo");
            WriteFile(run.ConfigDir() / "Zelvo" / "Zelvo-Qt.conf", "[General]\nlanguage=de\n");
            int nResult = -1;
            std::vector<std::string> vOptions;
            if (fLangGiven) vOptions.push_back("-lang=en");
            const WindowTexts texts = TextsOfRun(run, vOptions, &nResult);
            EXPECT_EQ(nResult, 0);
            EXPECT_EQ(texts.exit, fLangGiven ? "E&xit" : "&Beenden");
        });
    }
    // -testnet reads and writes settings of its own.
    RunFresh([] {
        ProgramRun run;
        boost::filesystem::create_directories(run.ConfigDir() / "Zelvo");
        WriteFile(run.ConfigDir() / "Zelvo" / "Zelvo-Qt-testnet.conf", "[General]\nlanguage=de\n");
        int nResult = -1;
        const WindowTexts texts = TextsOfRun(run, {"-testnet"}, &nResult);
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(texts.exit, "&Beenden");
        EXPECT_NE(ReadFile(run.ConfigDir() / "Zelvo" / "Zelvo-Qt-testnet.conf").find("zelvoTestMark=1"),
                  std::string::npos);
        EXPECT_FALSE(boost::filesystem::exists(run.ConfigDir() / "Zelvo" / "Zelvo-Qt.conf"));
        // Still the main network's data directory.
        EXPECT_NE(run.Log().find("Done loading"), std::string::npos);
    });
}

} // namespace

namespace {

// A node thread (the staking thread) raises a modal box just as the event
// loop ends: the window stops taking hook calls before the node's threads are
// joined, and a call already on its way is answered first, so the program
// ends with 0 instead of joining a thread that waits on it. Either way the
// message reaches the user: in the box, or on standard error.
TEST(ZelvoEntry, ABoxRaisedWhileTheLoopEndsIsAnsweredBeforeTheJoin)
{
    RunFresh([] {
        ProgramRun run;
        std::atomic<bool> fLoopEnded{false}, fEntering{false}, fRaised{false}, fReturned{false};
        QStringList answered;
        boost::signals2::scoped_connection conn;
        SetMinerSleepForTests([&](int64_t nMillis) {
            if (fLoopEnded && !fRaised.exchange(true)) {
                uiInterface.ThreadSafeMessageBox("raised while the loop ends", "", CClientUIInterface::MSGBOX_ERROR);
                fReturned = true;
            }
            MilliSleep(std::min<int64_t>(nMillis, 50));
        });
        run.AtStart([&] {
            conn = uiInterface.ThreadSafeMessageBox.connect(
                [&](const std::string&, const std::string&, unsigned int) { fEntering = true; });
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] {
                fLoopEnded = true;
                // Until the staking thread is on its way into the hook, and a
                // little longer, so that it usually gets there before the
                // window is taken away.
                const auto tEnd = std::chrono::steady_clock::now() + 30s;
                while (!fEntering && std::chrono::steady_clock::now() < tEnd) QThread::msleep(5);
                QThread::msleep(100);
            });
            auto* timer = new QTimer(qApp);
            QObject::connect(timer, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible() || box->property("zelvoAnswered").toBool()) return;
                box->setProperty("zelvoAnswered", true);
                answered.append(box->text());
                QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            });
            timer->start(5);
            ProgramRun::WhenWindowShown([](VexalonGUI*) { RequestStop(); });
        });
        CapturedOutput err(2);
        EXPECT_EQ(run.Run({}), 0);
        const std::string strErrors = err.Text();
        SetMinerSleepForTests({});
        EXPECT_TRUE(fRaised);
        EXPECT_TRUE(fReturned);
        const bool fOnStandardError = strErrors.find(": raised while the loop ends\n") != std::string::npos;
        EXPECT_NE(answered.contains("raised while the loop ends"), fOnStandardError)
            << answered.join(",").toStdString() << strErrors;
        EXPECT_NE(run.Log().find("Shutdown : done"), std::string::npos);
    });
}

} // namespace

#ifdef ZELVO_QT_PROGRAM
namespace {

// The program itself, started beside the running entry on the same folders;
// its exit code and how long it ran (-1 when it did not end within 20 s).
struct Started {
    int nExit = -1;
    std::chrono::milliseconds elapsed{0};
};

Started StartProgram(const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    const auto tStart = std::chrono::steady_clock::now();
    process.start(ZELVO_QT_PROGRAM, args);
    Started started;
    if (process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit)
        started.nExit = process.exitCode();
    else
        process.kill();
    started.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tStart);
    return started;
}

// When the main window first showed.
class ShowTime : public QObject
{
public:
    bool fShown = false;
    std::chrono::steady_clock::time_point tShown;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!fShown && event->type() == QEvent::Show && qobject_cast<VexalonGUI*>(object)) {
            fShown = true;
            tShown = std::chrono::steady_clock::now();
        }
        return false;
    }
};

// A payment URI given to a second start reaches the running window; the
// second start ends with 0 at once. URIs on the own command line and those
// handed over during start-up arrive in order, 100 ms after the window shows.
TEST(ZelvoEntry, SecondStartHandsItsURIOver)
{
    RunFresh([] {
        ProgramRun run;
        const QString datadir = QString::fromStdString("-datadir=" + run.DataDir().string());
        const QString address = QString::fromStdString(CVexalonAddress(CKeyID(uint160(12345))).ToString());
        const QString uriOwn = "Zelvo:" + address + "?label=Own";
        const QString uriStarting = "Zelvo:" + address + "?label=Starting";
        const QString uriShop = "Zelvo:" + address + "?amount=1.5&label=Shop";

        QStringList received;
        std::chrono::steady_clock::time_point tFirstReceived;
        Started duringStart, shop, upper, other, elsewhere;
        QString strPageAfterShop, strPageAfterUpper;
        boost::signals2::scoped_connection conn;
        auto visiblePage = [](VexalonGUI* window) {
            QString page;
            for (const char* name : {"OverviewPage", "SendCoinsDialog"})
                for (QWidget* w : window->findChildren<QWidget*>())
                    if (w->metaObject()->className() == QString(name) && w->isVisible()) page += name;
            return page;
        };
        // The moment the window shows, taken inside its show.
        ShowTime showTime;
        run.AtStart([&] {
            qApp->installEventFilter(&showTime);
            conn = uiInterface.InitMessage.connect([&](const std::string& message) {
                if (message == "Loading wallet...") {
                    auto* server = qApp->findChild<PaymentServer*>();
                    ASSERT_TRUE(server);
                    QObject::connect(server, &PaymentServer::receivedURI, [&](const QString& uri) {
                        if (received.isEmpty()) tFirstReceived = std::chrono::steady_clock::now();
                        received.append(uri);
                    });
                }
                if (message == "Loading addresses...") duringStart = StartProgram({datadir, uriStarting});
            });
            ProgramRun::WhenWindowShown([&](VexalonGUI* window) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 2; }, 30000));
                shop = StartProgram({datadir, uriShop});
                EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, 30000));
                strPageAfterShop = visiblePage(window);
                // Back to the dashboard; the upper-case scheme travels, and
                // the window refuses it.
                ActionOf(window, "&Dashboard")->trigger();
                upper = StartProgram({datadir, "ZELVO:" + address + "?amount=1"});
                EXPECT_TRUE(QTest::qWaitFor([&] { return received.size() == 4; }, 30000));
                strPageAfterUpper = visiblePage(window);
                // Without a URI the second start goes on (and stops at the
                // help box here); another data directory never meets this one.
                other = StartProgram({datadir, "-?", "notauri"});
                TempDir dirOther("zelvo-qt-other");
                elsewhere = StartProgram({QString::fromStdString("-datadir=" + dirOther.Path().string()), "-?", uriShop});
                QTest::qWait(300);
                RequestStop();
            });
        });
        EXPECT_EQ(run.Run({uriOwn.toStdString()}), 0);
        EXPECT_EQ(duringStart.nExit, 0);
        EXPECT_EQ(shop.nExit, 0);
        EXPECT_LT(shop.elapsed, 2s);
        EXPECT_EQ(upper.nExit, 0);
        EXPECT_EQ(other.nExit, 1);
        EXPECT_EQ(elsewhere.nExit, 1);
        EXPECT_EQ(received, (QStringList{uriOwn, uriStarting, uriShop, "ZELVO:" + address + "?amount=1"}));
        ASSERT_TRUE(showTime.fShown);
        EXPECT_GE(tFirstReceived - showTime.tShown, 95ms);
        EXPECT_EQ(strPageAfterShop, "SendCoinsDialog");
        EXPECT_EQ(strPageAfterUpper, "OverviewPage");
    });
}

} // namespace
#endif
