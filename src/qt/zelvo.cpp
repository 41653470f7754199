#include "qt/zelvo.h"

#include "init/init.h"
#include "init/shutdown.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/paymentserver.h"
#include "qt/vexalongui.h"
#include "qt/walletmodel.h"
#include "util/args.h"
#include "util/log.h"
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
#include <memory>
#include <string>

namespace {

// The window while its event loop may serve the core's hooks. Cleared before
// the node's threads are interrupted and joined, on both ways out.
std::atomic<VexalonGUI*> guiref{nullptr};
// The hook calls that passed the check of guiref and may be waiting on the
// GUI thread; the GUI thread answers them before it joins the node's threads.
std::atomic<int> nHooksInFlight{0};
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

void ThreadSafeMessageBox(const std::string& message, const std::string& caption, unsigned int style)
{
    if (VexalonGUI* window = TakeWindow()) {
        const bool modal = style & CClientUIInterface::MSGBOX_MODAL;
        QMetaObject::invokeMethod(window, "message",
                                  modal ? GUIUtil::blockingGUIThreadConnection() : Qt::QueuedConnection,
                                  Q_ARG(QString, QString::fromStdString(caption)),
                                  Q_ARG(QString, QString::fromStdString(message)), Q_ARG(bool, modal),
                                  Q_ARG(unsigned int, style));
        ReleaseWindow();
        return;
    }
    LogPrintf("%s: %s\n", caption, message);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
    std::fflush(stderr);
}

bool ThreadSafeAskFee(int64_t nFeeRequired, const std::string& /*strCaption*/)
{
    VexalonGUI* window = TakeWindow();
    if (!window) return false;
    bool payFee = false;
    if (nFeeRequired < MIN_FEE_WITHOUT_QUESTION || nFeeRequired <= nTransactionFee.load()) {
        payFee = true;
    } else {
        QMetaObject::invokeMethod(window, "askFee", GUIUtil::blockingGUIThreadConnection(),
                                  Q_ARG(qint64, nFeeRequired), Q_ARG(bool*, &payFee));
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
                              QString("\n\n") + QString::fromStdString(strMiscWarning));
    // The node's threads may still run, so the process ends without running
    // the destructors of its globals under them.
    std::fflush(nullptr);
    std::_Exit(1);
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

} // namespace

int GuiMain(int argc, char* argv[])
{
    fHaveGUI = true;
    ParseParameters(argc, argv);
    // The toolkit reads translated and 8-bit texts as UTF-8 by itself.
    Q_INIT_RESOURCE(zelvo);
    QApplication app(argc, argv);

    if (PaymentServer::ipcSendCommandLine()) std::exit(0);

    auto* paymentServer = new PaymentServer(&app);
    app.installEventFilter(new GUIUtil::ToolTipToRichTextFilter(TOOLTIP_WRAP_THRESHOLD, &app));
    qInstallMessageHandler(DebugMessageHandler);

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
        QMessageBox::critical(nullptr, "Zelvo",
                              QString("Error: Specified data directory \"%1\" does not exist.")
                                  .arg(QString::fromStdString(mapArgs["-datadir"])));
        return 1;
    }
    ReadConfigFile(mapArgs, mapMultiArgs);
    SetSettingsStoreNames();
    OptionsModel optionsModel;

    const QString lang_territory = QString::fromStdString(GetArg("-lang", QLocale::system().name().toStdString()));
    QString lang = lang_territory;
    const qsizetype nTerritory = lang.lastIndexOf('_');
    lang = nTerritory < 0 ? QString() : lang.left(nTerritory);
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

    if (mapArgs.count("-?") || mapArgs.count("--help")) {
        GUIUtil::HelpMessageBox help;
        help.showOrPrint();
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

        window.hide();
        window.setClientModel(nullptr);
        window.setWalletModel(nullptr);
        // The hook calls already queued are answered while the window and the
        // models still exist; then the node's threads stop.
        guiref.store(nullptr);
        while (nHooksInFlight.load() > 0) app.processEvents(QEventLoop::AllEvents, 50);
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
