// Worker thread bodies: their log lines, naming, interruption and exceptions.
#include "util/threads.h"

#include "common/files.h"
#include "common/process.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace fs = boost::filesystem;

namespace {

// Reads the name back from the system, so the tests see what a thread is really called and not
// what was asked for. Linux names take at most 16 bytes with the terminator, so the buffer has
// room to spare.
std::string CurrentThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// The log of this program lives in a temporary data directory; each test reads
// what was written since it began.
class ThreadsTest : public ::testing::Test
{
protected:
    static fs::path dir;

    static void SetUpTestSuite()
    {
        dir = MakeTempDir("zelvo-threads");
        UseDataDir(dir);
        // debug.log has to exist before the first SetUp, because fs::file_size throws for a
        // missing file.
        LogPrintStr("");
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // The tests share one log that keeps growing, so the size at the start of a test marks where
    // its own lines begin.
    void SetUp() override { nStart = fs::file_size(dir / "debug.log"); }

    std::string Written() const { return ReadFile(dir / "debug.log").substr(nStart); }

    uintmax_t nStart = 0;
};
fs::path ThreadsTest::dir;

} // namespace

TEST_F(ThreadsTest, TraceThreadRunsOnceNamedAndLogged)
{
    int nCalls = 0;
    std::string name;
    // TraceThread renames the thread it runs in, so it gets a worker and the test thread keeps its
    // name.
    boost::thread worker([&] {
        TraceThread("net", [&] {
            nCalls++;
            name = CurrentThreadName();
        });
    });
    // The join also makes the worker's writes to the plain variables visible here, so they need no
    // atomics.
    worker.join();
    EXPECT_EQ(nCalls, 1);
    EXPECT_EQ(name, "Zelvo-net");
    EXPECT_EQ(Written(), "net thread start\nnet thread exit\n");
}

TEST_F(ThreadsTest, TraceThreadEndsOnInterruption)
{
    // Atomic because the test thread polls it while the worker runs; fReturned is read only after
    // the join.
    std::atomic<bool> fStarted{false};
    bool fReturned = false;
    boost::thread worker([&] {
        TraceThread("opencon", [&] {
            fStarted = true;
            MilliSleep(600'000);
            fReturned = true;
        });
    });
    while (!fStarted)
        boost::this_thread::yield();
    worker.interrupt();
    worker.join();
    // The interruption leaves MilliSleep as an exception, so the assignment after the sleep is
    // skipped.
    EXPECT_FALSE(fReturned);
    EXPECT_EQ(Written(), "opencon thread start\nopencon thread interrupt\n");
}

TEST_F(ThreadsTest, LoopForeverInterruptedDuringItsSleep)
{
    std::atomic<int> nCalls{0};
    boost::thread worker([&] { LoopForever("dumpaddr", [&] { nCalls++; }, 600'000); });
    // Interruption is delivered at the sleep whether it arrives before or during it.
    worker.interrupt();
    worker.join();
    // The period is slept before the first call, so a loop stopped in its first ten minutes has
    // called nothing.
    EXPECT_EQ(nCalls, 0);
    EXPECT_EQ(Written(), "dumpaddr thread start\ndumpaddr thread stop\n");
}

TEST_F(ThreadsTest, LoopForeverCallsRepeatedly)
{
    // Period 0: no sleep, calls back to back until the function itself is interrupted.
    int nCalls = 0;
    boost::thread worker([&] {
        LoopForever("tick", [&] {
            // Throwing the interruption by hand on the fifth call ends the loop at an exact count,
            // which an interrupt from outside could not do.
            if (++nCalls == 5)
                throw boost::thread_interrupted();
        }, 0);
    });
    worker.join();
    EXPECT_EQ(nCalls, 5);
    EXPECT_EQ(Written(), "tick thread start\ntick thread stop\n");

    // A short period: the sleeps pass and the function runs after each.
    std::atomic<int> nTicks{0};
    boost::thread periodic([&] { LoopForever("tick2", [&] { nTicks++; }, 1); });
    while (nTicks < 3)
        boost::this_thread::yield();
    periodic.interrupt();
    periodic.join();
    EXPECT_GE(nTicks, 3);
}

TEST_F(ThreadsTest, ExceptionsAreReportedAndRethrown)
{
    strMiscWarning.clear();
    testing::internal::CaptureStderr();
    // Called directly in the test thread: the exception is rethrown, and one that leaves a
    // thread's function would terminate the process.
    EXPECT_THROW(TraceThread("msghand", [] { throw std::runtime_error("bad thing"); }), std::runtime_error);
    std::runtime_error expected("bad thing");
    std::string report = FormatException(&expected, "msghand");
    // The report stands where the exit line would be; a body that throws logs no "exit".
    EXPECT_EQ(Written(), "msghand thread start\n\n\n************************\n" + report + "\n");
    EXPECT_EQ(strMiscWarning, report);

    // An int is not a std::exception, so the report is the one FormatException builds from a null
    // pointer.
    EXPECT_THROW(TraceThread("addcon", [] { throw 42; }), int);
    EXPECT_EQ(strMiscWarning, FormatException(nullptr, "addcon"));

    EXPECT_THROW(LoopForever("upnp", [] { throw std::logic_error("loop broke"); }, 0), std::logic_error);
    std::logic_error loopError("loop broke");
    EXPECT_EQ(strMiscWarning, FormatException(&loopError, "upnp"));
    std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(strErr.find("bad thing"), std::string::npos);
    EXPECT_NE(strErr.find("UNKNOWN EXCEPTION"), std::string::npos);
}

TEST(RenameThread, KeepsTheFirstFifteenCharacters)
{
    std::string shortName, longName;
    boost::thread([&] {
        RenameThread("Zelvo-msghand");
        shortName = CurrentThreadName();
        RenameThread("Zelvo-averyverylongname");
        longName = CurrentThreadName();
    }).join();
    EXPECT_EQ(shortName, "Zelvo-msghand");
    // "Zelvo-" takes 6 of the 15 characters, which leaves 9 for "averyvery".
    EXPECT_EQ(longName, "Zelvo-averyvery");
}

TEST(SetThreadPriority, ChangesOnlyTheCallingThread)
{
    const int nNiceBefore = CurrentThreadNice();
    int nLowest = -1, nRaised = -1;
    // Linux keeps the nice value per thread. A short-lived thread takes the change, since an
    // unprivileged thread could not undo it.
    boost::thread([&] {
        SetThreadPriority(THREAD_PRIORITY_LOWEST);
        nLowest = CurrentThreadNice();
        SetThreadPriority(THREAD_PRIORITY_NORMAL);
        nRaised = CurrentThreadNice();
    }).join();
    EXPECT_EQ(nLowest, 19);
    EXPECT_EQ(CurrentThreadNice(), nNiceBefore);
    // Raising needs CAP_SYS_NICE, which the tests have when run as root.
    if (geteuid() == 0) {
        EXPECT_EQ(nRaised, 0);
    }
}

TEST(SetThreadPriority, RefusedRaiseKeepsTheLowestPriority)
{
    // A child without the right to raise priorities: an unprivileged user
    // with no RLIMIT_NICE allowance.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, so it runs neither the remaining tests nor the parent's exit
    // handlers. The code tells which step failed: 10 dropping the user, 11 lowering, 12 a raise
    // that went through.
    if (pid == 0) {
        const struct rlimit none = {0, 0};
        setrlimit(RLIMIT_NICE, &none);
        // Setting the real, effective and saved ids together leaves no root id to return to.
        if (geteuid() == 0 && setresuid(65534, 65534, 65534) != 0) _exit(10);
        SetThreadPriority(THREAD_PRIORITY_LOWEST);
        if (CurrentThreadNice() != 19) _exit(11);
        SetThreadPriority(THREAD_PRIORITY_NORMAL);
        _exit(CurrentThreadNice() == 19 ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
