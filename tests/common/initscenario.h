// Start-up steps under test. Each scenario runs in a fresh copy of the test
// program, since the steps set process-wide state (option globals, the
// data-directory lock, the database environment, proxies) that no other test
// may see. A scenario gets a new temporary data directory, which is HOME as
// well, the options it names, and a record of every message box and progress
// text raised meanwhile.
#ifndef ZELVO_TESTS_COMMON_INITSCENARIO_H
#define ZELVO_TESTS_COMMON_INITSCENARIO_H

#include "common/files.h"
#include "common/tempdatadir.h"
#include "init/init.h"
#include "util/args.h"
#include "util/ui_interface.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/signals2/connection.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

// One raised message box.
struct RecordedBox {
    std::string message;
    std::string caption;
    unsigned int style;
};

// The process's options, data directory and HOME for one scenario. fHaveGUI is
// set as the desktop program sets it, unless fGUI is false.
class InitScenario
{
public:
    explicit InitScenario(const std::vector<std::string>& vOptions, bool fGUI = true)
        : InitScenario(MakeTempDir("zelvo-init"), vOptions, fGUI, true)
    {
    }
    // On a directory that exists and is kept afterwards.
    InitScenario(const boost::filesystem::path& dirIn, const std::vector<std::string>& vOptions, bool fGUI = true)
        : InitScenario(dirIn, vOptions, fGUI, false)
    {
    }
    ~InitScenario()
    {
        if (fRemove) {
            boost::system::error_code ec;
            boost::filesystem::remove_all(dir, ec);
        }
    }
    InitScenario(const InitScenario&) = delete;
    InitScenario& operator=(const InitScenario&) = delete;

    const boost::filesystem::path& Dir() const { return dir; }
    // What the scenario logged so far.
    std::string Log() const { return ReadFile(dir / "debug.log"); }

    std::vector<RecordedBox> boxes;
    std::vector<std::string> progress;

private:
    boost::filesystem::path dir;
    bool fRemove;
    boost::signals2::scoped_connection connBox;
    boost::signals2::scoped_connection connProgress;

    InitScenario(const boost::filesystem::path& dirIn, const std::vector<std::string>& vOptions, bool fGUI,
                 bool fRemoveIn)
        : dir(dirIn), fRemove(fRemoveIn)
    {
        setenv("HOME", dir.c_str(), 1);
        std::vector<std::string> vArgs{"zelvo", "-datadir=" + dir.string()};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        std::vector<const char*> argv;
        for (const std::string& arg : vArgs) argv.push_back(arg.c_str());
        ParseParameters(static_cast<int>(argv.size()), argv.data());
        ClearDatadirCache();
        fHaveGUI = fGUI;
        connBox = uiInterface.ThreadSafeMessageBox.connect(
            [this](const std::string& message, const std::string& caption, unsigned int style) {
                boxes.push_back({message, caption, style});
            });
        connProgress = uiInterface.InitMessage.connect([this](const std::string& text) { progress.push_back(text); });
    }
};

// The two styles start-up raises.
inline constexpr unsigned int STYLE_ERROR = 0x10000402;
inline constexpr unsigned int STYLE_WARNING = 0x10000401;

namespace initscenario_detail {
// Runs the scenario with every GoogleTest failure caught, writes the failures
// to standard error and ends the process: status 0 when none, 1 otherwise, 2
// for an exception that left the scenario.
template <typename F>
[[noreturn]] void RunAndExit(F scenario)
{
    testing::TestPartResultArray results;
    {
        testing::ScopedFakeTestPartResultReporter reporter(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        try {
            scenario();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "exception left the scenario: %s\n", e.what());
            std::fflush(stderr);
            std::_Exit(2);
        }
    }
    bool fFailed = false;
    for (int i = 0; i < results.size(); i++) {
        const testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        fFailed = true;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
    }
    std::fflush(stderr);
    std::_Exit(fFailed ? 1 : 0);
}
} // namespace initscenario_detail

// Runs the scenario (a callable using the EXPECT and ASSERT macros) in a fresh
// copy of this program; the test fails, showing the scenario's own failures,
// unless it passed. Everything the scenario needs is made inside it: the copy
// runs the test body from its start.
template <typename F>
void RunFresh(F scenario)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(initscenario_detail::RunAndExit(scenario), ::testing::ExitedWithCode(0), "");
}

#endif // ZELVO_TESTS_COMMON_INITSCENARIO_H
