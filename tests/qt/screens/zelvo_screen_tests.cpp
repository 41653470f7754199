// The program zelvo-qt whole on a real X display (Xvfb with its tray, started
// by the test's main): a second start on the same data directory shows the
// lock error, which xdotool finds by its title and answers with Return, and
// ends with 1 while the first keeps answering RPC and taking hand-overs; a picture of the running
// window goes to build/screens/zelvo-qt.png.
#include "common/files.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>

namespace {

std::string Shell(const std::string& cmd)
{
    std::string out;
    RunAndRead(cmd, out);
    return out;
}

// The ids of the visible windows whose title matches, once there is one (at
// most 60 s). Each look is a fresh search: a search that waits by itself dies
// with an X error when some other window (the splash) closes while it walks
// the tree.
std::string FindWindows(const std::string& strTitle)
{
    return Shell("for i in $(seq 120); do " + std::string(ZELVO_XDOTOOL) + " search --onlyvisible --name '" +
                 strTitle + "' 2>/dev/null && break; sleep 0.5; done");
}

// One zelvo-qt on the test's display with its RPC server on a free port.
class Program
{
public:
    Program(const boost::filesystem::path& dir, const QStringList& extra)
        : nPort(FreeLoopbackPort()), strPassword(RandomPassword())
    {
        QStringList args{QString::fromStdString("-datadir=" + dir.string()), "-dnsseed=0", "-upnp=0", "-listen=0",
                         "-discover=0", "-server", "-rpcuser=screen",
                         QString::fromStdString("-rpcpassword=" + strPassword),
                         "-rpcport=" + QString::number(nPort)};
        args += extra;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(ZELVO_QT_PROGRAM, args);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            Call("stop");
            if (!process.waitForFinished(20000)) process.kill();
        }
    }
    std::string Call(const std::string& strMethod) const
    {
        return Shell("curl -s --max-time 20 --user screen:" + strPassword + " --data-binary '{\"method\":\"" + strMethod +
                     "\",\"params\":[],\"id\":1}' http://127.0.0.1:" + std::to_string(nPort) + "/");
    }
    // The exit code once it ended within nMillis, else -1.
    int Wait(int nMillis)
    {
        if (!process.waitForFinished(nMillis) || process.exitStatus() != QProcess::NormalExit) return -1;
        return process.exitCode();
    }
    qint64 Pid() const { return process.processId(); }

private:
    int nPort;
    std::string strPassword;
    QProcess process;
};

TEST(ZelvoProgram, SecondStartShowsTheLockErrorAndTheFirstRunsOn)
{
    TempDir dir("zelvo-qt-screen");
    Program first(dir.Path(), {});
    ASSERT_NE(WaitForFileText(dir.Path() / "debug.log", "init message: Done loading", 60000).find("Done loading"),
              std::string::npos);
    // The window is mapped once its title can be found.
    const std::string strWindow =
        FindWindows("^Vastrel Zelvo - Wallet$");
    ASSERT_FALSE(strWindow.empty());
    QTest::qWait(500);
    const std::string path = std::string(ZELVO_SCREENS_DIR) + "/zelvo-qt.png";
    Shell(std::string(ZELVO_IMPORT) + " -window root '" + path + "'");
    EXPECT_TRUE(boost::filesystem::exists(path));

    Program second(dir.Path(), {});
    const std::string strBox =
        FindWindows("^Zelvo - Error$");
    ASSERT_FALSE(strBox.empty());
    const std::string strId = strBox.substr(0, strBox.find('\n'));
    Shell(std::string(ZELVO_XDOTOOL) + " windowfocus --sync " + strId + " key Return");
    EXPECT_EQ(second.Wait(30000), 1);
    EXPECT_NE(first.Call("getblockcount").find("\"result\":0"), std::string::npos);
    // The first kept its socket through the second start: a hand-over still
    // reaches it, and that start ends with 0 at once.
    QProcess handOver;
    handOver.setProcessChannelMode(QProcess::ForwardedChannels);
    handOver.start(ZELVO_QT_PROGRAM, {QString::fromStdString("-datadir=" + dir.Path().string()), "Zelvo:ZNoAddress"});
    ASSERT_TRUE(handOver.waitForFinished(20000));
    EXPECT_EQ(handOver.exitCode(), 0);
}

} // namespace
