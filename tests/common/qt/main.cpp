// The main of the desktop tests: GoogleTest inside a QApplication with the
// compiled-in resources registered. ctest gives each program its own home,
// settings folder (XDG_CONFIG_HOME) and runtime folder; run by hand, a program
// makes a temporary home of its own, so that nothing lands in the user's. The
// locale is C with UTF-8 and the time zone UTC either way. Without a platform
// chosen in the environment the tests run on "offscreen" (QT_QPA_PLATFORM=xcb
// under Xvfb shows the real windows). Built with ZELVO_XVFB (the screens
// tests), the program starts an X display of its own with a system tray and
// runs on it in the Fusion style, at scale 1, with the tests' fonts.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef ZELVO_XVFB
#include "common/qt/xserver.h"

#include <cstdio>
#endif

#include <ctime>
#include <memory>

int main(int argc, char** argv)
{
#ifdef ZELVO_XVFB
    XDisplay display;
    const std::string error = display.Start();
    if (!error.empty()) {
        std::fprintf(stderr, "cannot start the X display: %s\n", error.c_str());
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The tray is the X one (trayer), never a tray service on a session bus.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The same pictures on every machine: no scaling, the C locale with
    // UTF-8, and only the DejaVu fonts ("Monospace" is DejaVu Sans Mono).
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("LANG", "C.UTF-8");
    qputenv("FONTCONFIG_FILE", ZELVO_SCREENS_FONTS);
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", "UTC");
    tzset();
    std::unique_ptr<QTemporaryDir> home;
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
        home = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/zelvo-qt-test-XXXXXX");
        const QString path = home->path();
        QDir().mkpath(path + "/.config");
        QDir().mkpath(path + "/runtime");
        QFile::setPermissions(path + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("HOME", path.toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (path + "/.config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", (path + "/runtime").toLocal8Bit());
    }

    Q_INIT_RESOURCE(zelvo);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
#ifdef ZELVO_XVFB
    QApplication::setStyle("Fusion");
    // trayer takes the tray a moment after it starts.
    QElapsedTimer waited;
    waited.start();
    while (!QSystemTrayIcon::isSystemTrayAvailable() && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        std::fprintf(stderr, "no system tray on %s\n", display.Display().c_str());
        return 1;
    }
#endif
    return RUN_ALL_TESTS();
}
