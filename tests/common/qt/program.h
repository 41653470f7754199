// The desktop program's entry inside a test process: GuiMain on the offscreen
// platform over a home, settings folder, runtime folder and data directory of
// the test's own, with what the test does once the application exists and
// once the window shows. The entry sets process-wide state, so each run
// happens in a fresh process (RunFresh).
#ifndef ZELVO_TESTS_COMMON_QT_PROGRAM_H
#define ZELVO_TESTS_COMMON_QT_PROGRAM_H

#include "qt/vexalongui.h"
#include "qt/zelvo.h"

#include "common/files.h"
#include "common/qt/modalresponder.h"
#include "common/tempdatadir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <boost/filesystem.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace program_detail {
inline std::function<void()>& AtStart()
{
    static std::function<void()> fn;
    return fn;
}
inline void CallAtStart()
{
    if (AtStart()) AtStart()();
}
} // namespace program_detail

// One run of the entry. The constructor makes the folders and sets HOME,
// XDG_CONFIG_HOME, XDG_RUNTIME_DIR (0700), the offscreen platform, the C
// locale with UTF-8 and UTC.
class ProgramRun
{
public:
    ProgramRun() : home("zelvo-qt-entry")
    {
        dataDir = home.Path() / "data";
        configDir = home.Path() / ".config";
        runtimeDir = home.Path() / "runtime";
        boost::filesystem::create_directories(dataDir);
        boost::filesystem::create_directories(configDir);
        boost::filesystem::create_directories(runtimeDir);
        chmod(runtimeDir.c_str(), 0700);
        setenv("HOME", home.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", configDir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("TZ", "UTC", 1);
    }

    const boost::filesystem::path& DataDir() const { return dataDir; }
    const boost::filesystem::path& ConfigDir() const { return configDir; }
    const boost::filesystem::path& RuntimeDir() const { return runtimeDir; }
    std::string Log() const { return ReadFile(dataDir / "debug.log"); }

    // Runs once the application exists, before the entry goes on (the
    // responder is armed here).
    void AtStart(std::function<void()> fn) { program_detail::AtStart() = std::move(fn); }

    // Runs once, in the GUI thread, when the main window first shows.
    static void WhenWindowShown(std::function<void(VexalonGUI*)> fn)
    {
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fn] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* window = qobject_cast<VexalonGUI*>(w);
                if (window && window->isVisible()) {
                    timer->stop();
                    timer->deleteLater();
                    fn(window);
                    return;
                }
            }
        });
        timer->start(20);
    }

    // GuiMain with "-datadir" (unless fDataDir is false), the loopback-only
    // network options and the options. A responder made at start is never
    // deleted: it outlives the application, and its records are read
    // afterwards.
    int Run(const std::vector<std::string>& vOptions, bool fDataDir = true)
    {
        std::vector<std::string> vArgs{"zelvo-qt"};
        if (fDataDir) vArgs.push_back("-datadir=" + dataDir.string());
        for (const char* option : {"-dnsseed=0", "-upnp=0", "-listen=0", "-discover=0"}) vArgs.push_back(option);
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        args = vArgs;
        argv.clear();
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        qAddPreRoutine(program_detail::CallAtStart);
        return GuiMain(static_cast<int>(args.size()), argv.data());
    }

private:
    TempDir home;
    boost::filesystem::path dataDir, configDir, runtimeDir;
    std::vector<std::string> args;
    std::vector<char*> argv;
};

// What the process writes to one of its descriptors (1 or 2) while it lives.
class CapturedOutput
{
public:
    explicit CapturedOutput(int fdIn) : fd(fdIn), file(MakeTempDir("zelvo-qt-output") / "output")
    {
        std::fflush(nullptr);
        saved = dup(fd);
        const int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(out, fd);
        close(out);
    }
    ~CapturedOutput() { Restore(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Puts the descriptor back and returns what was written.
    std::string Text()
    {
        Restore();
        return ReadFile(file);
    }

private:
    int fd;
    boost::filesystem::path file;
    int saved = -1;

    void Restore()
    {
        if (saved < 0) return;
        std::fflush(nullptr);
        dup2(saved, fd);
        close(saved);
        saved = -1;
    }
};

#endif // ZELVO_TESTS_COMMON_QT_PROGRAM_H
