// The debug log: categories, the writer's time stamps and console mode, the
// start-up trim and the exception reports, read back from a real debug.log.
#include "util/log.h"

#include "common/files.h"
#include "common/tempdatadir.h"
#include "util/args.h"
#include "util/clock.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Start-up's rule for fDebug: on when "-debug" is given, off again for
// "-nodebug" or any "-debug" value of "0".
void ApplyDebugSwitch()
{
    fDebug = mapArgs.count("-debug") != 0;
    if (GetBoolArg("-nodebug", false))
        fDebug = false;
    auto it = mapMultiArgs.find("-debug");
    if (it != mapMultiArgs.end())
        for (const std::string& value : it->second)
            if (value == "0")
                fDebug = false;
}

class LogTest : public ::testing::Test
{
protected:
    static fs::path dir;

    static void SetUpTestSuite()
    {
        dir = MakeTempDir("zelvo-log");
        UseDataDir(dir);
        LogPrintStr("\n");  // opens the log here, once for the whole program
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    void SetUp() override
    {
        UseDataDir(dir);
        fDebug = false;
        fLogTimestamps = false;
        LogPrintStr("\n");  // start at a line boundary
        nStart = fs::file_size(LogPath());
    }
    void TearDown() override
    {
        fDebug = false;
        fLogTimestamps = false;
        SetMockTime(0);
    }

    static fs::path LogPath() { return dir / "debug.log"; }
    // What was written to the log since the test began.
    std::string Written() const { return ReadFile(LogPath()).substr(nStart); }

    uintmax_t nStart = 0;
};
fs::path LogTest::dir;

} // namespace

TEST_F(LogTest, CategoryAcceptance)
{
    struct Case {
        std::vector<const char*> args;
        const char* category;
        bool accepted;
    };
    const Case cases[] = {
        {{}, nullptr, true},  // uncategorised text is always written
        {{}, "net", false},
        {{"-debug"}, "net", true},
        {{"-debug"}, "anything", true},
        {{"-debug="}, "db", true},
        {{"-debug=net", "-debug=db"}, "net", true},
        {{"-debug=net", "-debug=db"}, "db", true},
        {{"-debug=net", "-debug=db"}, "rpc", false},
        {{"-debug=net", "-debug=db"}, "NET", false},  // exact, case-sensitive
        {{"-debug=net", "-debug=db"}, nullptr, true},
        {{"-debug=0"}, "net", false},
        {{"-debug=0"}, "0", false},
        {{"-nodebug"}, "net", false},
        {{"-debug", "-nodebug"}, "net", false},
        {{"-debug=net", "-debug=0"}, "net", false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"zelvo"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        ParseParameters(static_cast<int>(argv.size()), argv.data());
        ApplyDebugSwitch();
        bool accepted = false;
        // A fresh thread, because each thread keeps its first view of "-debug".
        std::thread([&] { accepted = LogAcceptCategory(c.category); }).join();
        std::string label = std::string(c.category ? c.category : "(null)") + " with";
        for (const char* a : c.args)
            label += std::string(" ") + a;
        EXPECT_EQ(accepted, c.accepted) << label;
    }
}

TEST_F(LogTest, ThreadKeepsItsFirstViewOfCategories)
{
    const char* argv[] = {"zelvo", "-debug=net"};
    ParseParameters(2, argv);
    fDebug = true;
    std::thread([] {
        EXPECT_TRUE(LogAcceptCategory("net"));
        mapMultiArgs["-debug"] = {"db"};
        EXPECT_TRUE(LogAcceptCategory("net"));
        EXPECT_FALSE(LogAcceptCategory("db"));
    }).join();
    std::thread([] {
        EXPECT_TRUE(LogAcceptCategory("db"));
        EXPECT_FALSE(LogAcceptCategory("net"));
    }).join();
}

TEST_F(LogTest, CallFormsWriteTheirText)
{
    fDebug = false;
    EXPECT_EQ(LogPrintf("plain %d of %s\n", 7, std::string("ten")), 15);
    EXPECT_EQ(LogPrintf("100%% unformatted\n"), 18);  // no arguments: written as it is
    // Refused: nothing written and nothing formatted (this format would throw).
    EXPECT_EQ(LogPrint("net", "%d %d\n", 1), 0);
    EXPECT_FALSE(error("CheckBlock() : size limits failed"));
    EXPECT_FALSE(error("Check() : value %d", 42));
    EXPECT_EQ(Written(),
              "plain 7 of ten\n"
              "100%% unformatted\n"
              "ERROR: CheckBlock() : size limits failed\n"
              "ERROR: Check() : value 42\n");

    const char* argv[] = {"zelvo", "-debug=net"};
    ParseParameters(2, argv);
    fDebug = true;
    std::thread([] {
        EXPECT_EQ(LogPrint("net", "sending: %s \n", "inv"), 14);
        EXPECT_EQ(LogPrint("db", "never\n"), 0);
    }).join();
    EXPECT_NE(Written().find("sending: inv \n"), std::string::npos);
    EXPECT_EQ(Written().find("never"), std::string::npos);

    EXPECT_THROW(LogPrintf("%d %d\n", 1), std::runtime_error);
}

TEST_F(LogTest, TimeStampsOnlyAtLineStarts)
{
    fLogTimestamps = true;
    SetMockTime(1400000000);  // 2014-05-13 16:53:20 UTC
    LogPrintf("first ");
    LogPrintf("continued\n");
    LogPrintf("second\n");
    // An empty write at a line start already carries that line's stamp, so the
    // text after it gets none of its own.
    EXPECT_EQ(LogPrintStr(""), 0);
    LogPrintf("third\n");
    LogPrintf("fourth\n");
    EXPECT_EQ(Written(),
              "2014-05-13 16:53:20 first continued\n"
              "2014-05-13 16:53:20 second\n"
              "2014-05-13 16:53:20 third\n"
              "2014-05-13 16:53:20 fourth\n");
}

TEST_F(LogTest, ConcurrentLinesDoNotInterleave)
{
    const int nThreads = 4, nLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < nThreads; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < nLines; i++)
                LogPrintf("worker %d line %03d end\n", t, i);
        });
    for (std::thread& th : threads)
        th.join();
    std::istringstream lines(Written());
    std::string line;
    int nCount = 0;
    while (std::getline(lines, line)) {
        int t = -1, i = -1;
        char tail[8] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "worker %d line %d %3s", &t, &i, tail), 3) << line;
        EXPECT_STREQ(tail, "end") << line;
        nCount++;
    }
    EXPECT_EQ(nCount, nThreads * nLines);
}

TEST_F(LogTest, ReopenFollowsRotation)
{
    LogPrintf("before rotation\n");
    fs::rename(LogPath(), dir / "debug.log.1");
    fReopenDebugLog = true;
    LogPrintf("after rotation\n");
    EXPECT_FALSE(fReopenDebugLog);
    EXPECT_EQ(ReadFile(LogPath()), "after rotation\n");
    std::string rotated = ReadFile(dir / "debug.log.1");
    EXPECT_EQ(rotated.substr(rotated.size() - 16), "before rotation\n");
    nStart = 0;
}

TEST_F(LogTest, ShrinkAtItsExactBoundary)
{
    fs::path shrinkDir = MakeTempDir("zelvo-log");
    UseDataDir(shrinkDir);
    fs::path path = shrinkDir / "debug.log";

    ShrinkDebugFile();  // no file: nothing happens
    EXPECT_FALSE(fs::exists(path));

    std::string content(10'000'000, 'a');
    for (size_t i = 0; i < content.size(); i += 997)
        content[i] = static_cast<char>('b' + (i / 997) % 20);
    WriteFile(path, content);
    ShrinkDebugFile();
    EXPECT_EQ(fs::file_size(path), 10'000'000u);

    content += 'z';
    WriteFile(path, content);
    ShrinkDebugFile();
    EXPECT_EQ(ReadFile(path), content.substr(content.size() - 200'000));

    fs::remove_all(shrinkDir);
}

namespace zelvo_test {
struct DiskTrouble : std::runtime_error {
    DiskTrouble() : std::runtime_error("disk on fire") {}
};
} // namespace zelvo_test

TEST_F(LogTest, ExceptionReports)
{
    std::string module = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(fs::path(module).filename(), "util_log_tests");

    zelvo_test::DiskTrouble trouble;
    const std::string expected =
        "EXCEPTION: zelvo_test::DiskTrouble       \ndisk on fire       \n" + module + " in net       \n";
    EXPECT_EQ(FormatException(&trouble, "net"), expected);
    std::logic_error logic("bad");
    EXPECT_EQ(FormatException(&logic, "msghand"),
              "EXCEPTION: std::logic_error       \nbad       \n" + module + " in msghand       \n");
    EXPECT_EQ(FormatException(nullptr, "msghand"), "UNKNOWN EXCEPTION       \n" + module + " in msghand       \n");

    strMiscWarning.clear();
    testing::internal::CaptureStderr();
    PrintExceptionContinue(&trouble, "net");
    std::string strErr = testing::internal::GetCapturedStderr();
    const std::string report = "\n\n************************\n" + expected + "\n";
    EXPECT_EQ(strErr, report);
    EXPECT_EQ(Written(), report);
    EXPECT_EQ(strMiscWarning, expected);

    testing::internal::CaptureStderr();
    bool fRethrown = false;
    try {
        try {
            throw std::logic_error("bad");
        } catch (const std::exception& e) {
            PrintException(&e, "msghand");
        }
    } catch (const std::logic_error& e) {
        fRethrown = std::string(e.what()) == "bad";
    }
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fRethrown);
    EXPECT_EQ(strMiscWarning, FormatException(&logic, "msghand"));
}

// The warning is set by the exception reports, the clock check and the chain
// while the status bar and getinfo read it. Under ThreadSanitizer (the tree
// built with ZELVO_TSAN) an unguarded text is reported as a race here; in any
// build a torn copy shows as a text that was never set.
TEST(MiscWarning, SetAndReadFromTwoThreads)
{
    const std::string strShort = "Warning: short";
    const std::string strLong(4000, 'w');  // heap storage, reallocated by each change
    strMiscWarning.clear();
    std::atomic<bool> fGo{false};
    std::thread writer([&] {
        while (!fGo.load())
            std::this_thread::yield();
        for (int i = 0; i < 2000; ++i) {
            strMiscWarning = (i % 2 == 0) ? strLong : strShort;
            if (i % 500 == 0)
                strMiscWarning.clear();
        }
    });
    int nTorn = 0;
    int nLong = 0;  // only read, so that the comparison runs against the writer too
    fGo = true;
    for (int i = 0; i < 2000; ++i) {
        const std::string strSeen = strMiscWarning;
        if (!strSeen.empty() && strSeen != strShort && strSeen != strLong)
            ++nTorn;
        if (strMiscWarning == strLong)
            ++nLong;
    }
    writer.join();
    EXPECT_EQ(nTorn, 0);
    EXPECT_LE(nLong, 2000);
    EXPECT_EQ(strMiscWarning, strShort);  // the writer's last text
    strMiscWarning.clear();
}

// Console mode needs a process whose log was never opened. The statement runs
// in a fresh copy of this program, which reports a failure on standard error.
TEST(LogConsole, WritesStandardOutputAndNoFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fs::path dir = MakeTempDir("zelvo-log");
            UseDataDir(dir);
            fPrintToConsole = true;
            fLogTimestamps = true;
            SetMockTime(1400000000);
            fs::path out = dir / "stdout.txt";
            if (!std::freopen(out.c_str(), "w", stdout))
                std::_Exit(2);
            LogPrintf("hello %d\n", 5);
            LogPrintf("no stamp either\n");
            std::fflush(stdout);
            std::string text = ReadFile(out);
            bool fFile = fs::exists(dir / "debug.log");
            fs::remove_all(dir);
            if (text != "hello 5\nno stamp either\n" || fFile) {
                std::fprintf(stderr, "console text '%s', debug.log %s\n", text.c_str(), fFile ? "created" : "absent");
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
