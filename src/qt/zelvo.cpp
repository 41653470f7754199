#include "qt/zelvo.h"

#include "chain/chainstate.h"
#include "init/init.h"
#include "init/initdatadir.h"
#include "init/shutdown.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/paymentserver.h"
#include "qt/vexalongui.h"
#include "qt/walletmodel.h"
#include "util/args.h"
#include "util/format.h"
#include "util/log.h"
#include "util/shutdown.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include <QApplication>
#include <QColor>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>

namespace {

// The window while its event loop may serve the core's hooks. Cleared before
// the node's threads are interrupted and joined, on both ways out.
std::atomic<VexalonGUI*> guiref{nullptr};
// The hook calls that passed the check of guiref and may be waiting on the
// GUI thread; the GUI thread answers them before it joins the node's threads.
std::atomic<int> nHooksInFlight{0};
// Set once the event loop has ended: a box that reaches the window after it
// is not shown (nobody may be there to close it, and the stop must go on);
// its text goes to the log and standard error, a fee question counts as no.
std::atomic<bool> fLoopEnded{false};
// The splash while it is shown; never cleared, it lives until the entry returns.
QSplashScreen* splashref = nullptr;

const int TOOLTIP_WRAP_THRESHOLD = 80;
const int SHUTDOWN_POLL_MILLIS = 200;
const int URI_DELIVERY_DELAY_MILLIS = 100;
const int64_t MIN_FEE_WITHOUT_QUESTION = 1000;
const QColor SPLASH_MESSAGE_COLOUR(232, 186, 63);

// The window for one hook call, or null; a non-null one must be returned
// through ReleaseWindow.
VexalonGUI* TakeWindow()
{
    nHooksInFlight++;
    VexalonGUI* window = guiref.load();
    if (!window) nHooksInFlight--;
    return window;
}

void ReleaseWindow()
{
    nHooksInFlight--;
}

// A box's text where no window shows it: the log and standard error.
void ReportOutsideTheWindow(const std::string& message, const std::string& caption)
{
    LogPrintf("%s: %s\n", caption, message);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
    std::fflush(stderr);
}

// Whether the calling thread holds the chain's or the wallet's lock, for
// which the GUI thread itself may be waiting (a model reading a label, the
// polls of the height).
bool HoldsNodeLocks()
{
    if (cs_main.IsHeldByCurrentThread()) return true;
    const CWallet* pwallet = pwalletMain;
    return pwallet && pwallet->cs_wallet.IsHeldByCurrentThread();
}

void ThreadSafeMessageBox(const std::string& message, const std::string& caption, unsigned int style)
{
    if (VexalonGUI* window = TakeWindow()) {
        const bool modal = style & CClientUIInterface::MSGBOX_MODAL;
        // A node thread under cs_main or cs_wallet never waits for the GUI
        // thread: its box is queued to the window (the low-disk notice of a
        // block written under both, say) and the thread goes on to release
        // them.
        const bool fWait = modal && (QThread::currentThread() == qApp->thread() || !HoldsNodeLocks());
        if (modal && !fWait) LogPrintf("%s: %s (box queued)\n", caption, message);
        QMetaObject::invokeMethod(
            window,
            [window, caption, message, modal, style] {
                if (fLoopEnded)
                    ReportOutsideTheWindow(message, caption);
                else
                    window->message(QString::fromStdString(caption), QString::fromStdString(message), modal, style);
            },
            fWait ? GUIUtil::blockingGUIThreadConnection() : Qt::QueuedConnection);
        ReleaseWindow();
        return;
    }
    ReportOutsideTheWindow(message, caption);
}

bool ThreadSafeAskFee(int64_t nFeeRequired, const std::string& /*strCaption*/)
{
    VexalonGUI* window = TakeWindow();
    if (!window) return false;
    bool payFee = false;
    if (nFeeRequired < MIN_FEE_WITHOUT_QUESTION || nFeeRequired <= nTransactionFee.load()) {
        payFee = true;
    } else {
        QMetaObject::invokeMethod(
            window,
            [window, nFeeRequired, &payFee] {
                if (!fLoopEnded) window->askFee(nFeeRequired, &payFee);
            },
            GUIUtil::blockingGUIThreadConnection());
    }
    ReleaseWindow();
    return payFee;
}

void InitMessage(const std::string& message)
{
    if (splashref) {
        splashref->showMessage(QString::fromStdString(message), Qt::AlignBottom | Qt::AlignHCenter,
                               SPLASH_MESSAGE_COLOUR);
        QApplication::instance()->processEvents();
    }
    LogPrintf("init message: %s\n", message);
}

std::string Translate(const char* psz)
{
    return QCoreApplication::translate("vexalon-core", psz).toStdString();
}

void DebugMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/, const QString& msg)
{
    const std::string text = msg.toStdString();
    if (type == QtDebugMsg)
        LogPrint("qt", "GUI: %s\n", text);
    else
        LogPrintf("GUI: %s\n", text);
}

[[noreturn]] void handleRunawayException(const std::exception* e)
{
    PrintExceptionContinue(e, "Runaway exception");
    QMessageBox::critical(nullptr, "Runaway exception",
                          VexalonGUI::tr("A fatal error occurred. Zelvo can no longer continue safely and will quit.") +
                              QString("\n\n") + QString::fromStdString(strMiscWarning.Get()));
    // The node's threads may still run, so the process ends without running
    // the destructors of its globals under them.
    std::fflush(nullptr);
    std::_Exit(1);
}

// An error that ends the start before the window exists: written to standard
// error as "<label>: <text>" in the box's words, then shown in a critical box
// when there is a display to show it on.
void StartError(const QString& caption, const QString& label, const QString& text, bool fDisplay)
{
    const QByteArray line = (label + ": " + text + "\n").toUtf8();
    std::fwrite(line.constData(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (fDisplay) QMessageBox::critical(nullptr, caption, text);
}

// Loads the catalogue name from dir; installs it when it loaded. Each attempt
// is logged, so the order of the four can be followed.
void LoadTranslator(QTranslator& translator, const QString& name, const QString& dir)
{
    const bool fLoaded = !name.isEmpty() && translator.load(name, dir);
    if (fLoaded) QApplication::installTranslator(&translator);
    LogPrintf("Translation \"%s\" from %s: %s\n", name.toStdString(), dir.toStdString(),
             fLoaded ? "installed" : "not found");
}

// Interrupts and joins the node's threads, once no hook call waits on the
// GUI thread: guiref is cleared first, so later calls no longer wait, and
// the ones already waiting are answered here.
void StopNodeThreads(boost::thread_group& threadGroup)
{
    guiref.store(nullptr);
    while (nHooksInFlight.load() > 0) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::yieldCurrentThread();
    }
    threadGroup.interrupt_all();
    threadGroup.join_all();
}

// A stop signal asks for the same orderly stop as File > Exit. The handler
// only stores the shutdown request, a lock-free atomic, which the window's
// shutdown timer reads in the GUI thread; a second signal stores it again and
// changes nothing.
void OnStopSignal(int)
{
    StartShutdown();
}

// SIGTERM (logout, system shutdown, kill), SIGINT and SIGHUP stop the program
// in order; SIGPIPE never ends it, a closed peer or client shows as a failed
// write instead.
void InstallSignalHandlers()
{
    static_assert(std::atomic<bool>::is_always_lock_free, "the stop signal handler stores an atomic flag");
    struct sigaction sa = {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) sigaction(nSignal, &sa, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// Whether the toolkit can show a window: the platform named by "-platform"
// or QT_QPA_PLATFORM, else the X or Wayland display of the session.
bool DisplayAvailable(int argc, char* argv[])
{
    std::string strPlatform;
    if (const char* psz = std::getenv("QT_QPA_PLATFORM")) strPlatform = psz;
    for (int i = 1; i + 1 < argc; i++)
        if (std::string(argv[i]) == "-platform") strPlatform = argv[i + 1];
    auto fSet = [](const char* name) {
        const char* psz = std::getenv(name);
        return psz && *psz;
    };
    if (strPlatform.rfind("xcb", 0) == 0) return fSet("DISPLAY");
    if (strPlatform.rfind("wayland", 0) == 0) return fSet("WAYLAND_DISPLAY");
    if (!strPlatform.empty()) return true;
    return fSet("DISPLAY") || fSet("WAYLAND_DISPLAY");
}

// The configuration file's error, or the empty text when it reads (or is
// absent); the option maps given are filled.
std::string ConfigFileError(std::map<std::string, std::string>& mapSettings,
                            std::map<std::string, std::vector<std::string>>& mapMultiSettings)
{
    try {
        ReadConfigFile(mapSettings, mapMultiSettings);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

void ReportConfigFileError(const std::string& strError, bool fBox)
{
    std::fprintf(stderr, "Error: %s\n", strError.c_str());
    std::fflush(stderr);
    // Not translated: no catalogue is installed yet.
    if (fBox) QMessageBox::critical(nullptr, "Zelvo", QString::fromStdString("Error: " + strError));
}

} // namespace

int GuiMain(int argc, char* argv[])
{
    fHaveGUI = true;
    InstallSignalHandlers();
    ParseParameters(argc, argv);
    // A broken configuration file is found before the toolkit starts, so that
    // it reaches a user without a display too; nothing is written before.
    if (!DisplayAvailable(argc, argv) && boost::filesystem::is_directory(GetDataDir(false))) {
        std::map<std::string, std::string> mapSettings = mapArgs;
        std::map<std::string, std::vector<std::string>> mapMultiSettings = mapMultiArgs;
        const std::string strError = ConfigFileError(mapSettings, mapMultiSettings);
        if (!strError.empty()) {
            ReportConfigFileError(strError, false);
            return 1;
        }
    }
    // The toolkit reads translated and 8-bit texts as UTF-8 by itself.
    Q_INIT_RESOURCE(zelvo);
    // With no display the program still hands its URIs over and tells why it
    // cannot start, on standard error.
    const bool fDisplay = DisplayAvailable(argc, argv);
    if (!fDisplay) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    if (PaymentServer::ipcSendCommandLine()) std::exit(0);

    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(TOOLTIP_WRAP_THRESHOLD, &app));

    // Again, without the options the toolkit took for itself.
    std::vector<std::string> vArgs;
    for (int i = 0; i < argc; i++) vArgs.push_back(argv[i]);
    {
        std::vector<const char*> vArgv;
        for (const std::string& arg : vArgs) vArgv.push_back(arg.c_str());
        ParseParameters(static_cast<int>(vArgv.size()), vArgv.data());
    }
    if (!boost::filesystem::is_directory(GetDataDir(false))) {
        // Not translated: no catalogue is installed yet.
        const QString text = QString("Error: Specified data directory \"%1\" does not exist.")
                                 .arg(QString::fromStdString(mapArgs["-datadir"]));
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        if (fDisplay) QMessageBox::critical(nullptr, "Zelvo", text);
        return 1;
    }
    const std::string strConfigError = ConfigFileError(mapArgs, mapMultiArgs);
    if (!strConfigError.empty()) {
        ReportConfigFileError(strConfigError, true);
        return 1;
    }
    // A second start on a data directory in use stops before it writes
    // anything there: no log lines (the other's debug.log), no payment
    // server, no window; only the lock error further down. The help touches
    // no data directory at all.
    const bool fHelp = mapArgs.count("-?") || mapArgs.count("--help");
    bool fLockRefused = false;
    try {
        fLockRefused = !fHelp && !LockDataDirectory();
    } catch (const std::exception&) {
        // The start-up proper meets the same failure and reports it.
    }
    if (fLockRefused) fPrintToDebugLog = false;
    // From here on the toolkit's messages go to the log, which is opened in
    // the data directory only once the configuration file is good.
    qInstallMessageHandler(DebugMessageHandler);
    PaymentServer* paymentServer = fLockRefused ? nullptr : new PaymentServer(&app);
    SetSettingsStoreNames();
    OptionsModel optionsModel;

    const QString lang_territory = QString::fromStdString(GetArg("-lang", QLocale::system().name().toStdString()));
    QString lang = lang_territory;
    const qsizetype nTerritory = lang.lastIndexOf('_');
    lang = nTerritory < 0 ? QString() : lang.left(nTerritory);
    // The English catalogue gives the source texts their plural forms ("%n
    // active connection(s)"); every language falls back to it.
    QTranslator englishBase;
    LoadTranslator(englishBase, "en", ":/translations/");
    QTranslator qtTranslatorBase, qtTranslator, translatorBase, translator;
    const QString qtDir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    LoadTranslator(qtTranslatorBase, lang.isEmpty() ? QString() : "qt_" + lang, qtDir);
    LoadTranslator(qtTranslator, "qt_" + lang_territory, qtDir);
    LoadTranslator(translatorBase, lang, ":/translations/");
    LoadTranslator(translator, lang_territory, ":/translations/");

    uiInterface.ThreadSafeMessageBox.connect(ThreadSafeMessageBox);
    uiInterface.ThreadSafeAskFee.connect(ThreadSafeAskFee);
    uiInterface.InitMessage.connect(InitMessage);
    uiInterface.Translate.connect(Translate);

    if (fHelp) {
        GUIUtil::HelpMessageBox help;
        help.showOrPrint();
        return 1;
    }
    if (fLockRefused) {
        const std::string strDataDir = GetDataDir().string();
        StartError(VexalonGUI::tr("Zelvo") + " - " + VexalonGUI::tr("Error"), VexalonGUI::tr("Error"),
                   QString::fromStdString(strprintf(
                       _("Cannot obtain a lock on data directory %s. Zelvo is probably already running."), strDataDir)),
                   fDisplay);
        return 1;
    }
    if (!fDisplay) {
        StartError(QString(), VexalonGUI::tr("Error"),
                   VexalonGUI::tr("No display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set."),
                   false);
        return 1;
    }

    QSplashScreen splash(QPixmap(":/images/splash"));
    if (GetBoolArg("-splash", true) && !GetBoolArg("-min", false)) {
        splash.show();
        splashref = &splash;
    }
    app.processEvents();
    app.setQuitOnLastWindowClosed(false);

    try {
        if (fUseBlackTheme) GUIUtil::setBlackThemeStyleSheet(&app);
        if (GUIUtil::GetStartOnSystemStartup()) GUIUtil::SetStartOnSystemStartup(true);

        boost::thread_group threadGroup;
        VexalonGUI window;
        guiref.store(&window);
        auto* pollShutdown = new QTimer(&window);
        QObject::connect(pollShutdown, SIGNAL(timeout()), &window, SLOT(detectShutdown()));
        pollShutdown->start(SHUTDOWN_POLL_MILLIS);

        if (!AppInit2(threadGroup)) {
            StopNodeThreads(threadGroup);
            Shutdown();
            return 1;
        }

        paymentServer->setOptionsModel(&optionsModel);
        if (splashref) splash.finish(&window);
        auto clientModel = std::make_unique<ClientModel>(&optionsModel);
        // Without a wallet (-disablewallet) there is no wallet model: the
        // window keeps the dashboard and its wallet actions are off.
        std::unique_ptr<WalletModel> walletModel;
        if (pwalletMain) walletModel = std::make_unique<WalletModel>(pwalletMain, &optionsModel);
        window.setClientModel(clientModel.get());
        window.setWalletModel(walletModel.get());
        if (!walletModel) window.setWalletActionsEnabled(false);

        if (GetBoolArg("-min", false))
            window.showMinimized();
        else
            window.show();
        QObject::connect(paymentServer, &PaymentServer::receivedURI, &window, &VexalonGUI::handleURI);
        QTimer::singleShot(URI_DELIVERY_DELAY_MILLIS, paymentServer, &PaymentServer::uiReady);

        app.exec();
        fLoopEnded = true;

        window.hide();
        // The hook calls already queued are answered (boxes now on standard
        // error) while the window and the models still exist, before the
        // console's thread is joined, which may be one of their callers; then
        // the models go and the node's threads stop.
        guiref.store(nullptr);
        while (nHooksInFlight.load() > 0) app.processEvents(QEventLoop::AllEvents, 50);
        window.setClientModel(nullptr);
        window.setWalletModel(nullptr);
        walletModel.reset();
        clientModel.reset();
        StopNodeThreads(threadGroup);
        Shutdown();
        return 0;
    } catch (const std::exception& e) {
        handleRunawayException(&e);
    } catch (...) {
        handleRunawayException(nullptr);
    }
}
