// The program zelvo-qt whole on a real X display (Xvfb with its tray, started
// by the test's main): a second start on the same data directory shows only
// the lock error (also on its standard error), which xdotool finds by its
// title and answers with Return, and ends with 1, writing nothing into the
// first's data directory; without a display it prints the error and ends
// with 1 at once; the first keeps answering RPC and taking hand-overs; a
// picture of the running window goes to build/screens/zelvo-qt.png. Then a
// wallet encrypted and unlocked for staking from the window, by keys, leaves
// no plaintext key in any file of the data directory.
#include "common/files.h"
#include "common/process.h"
#include "common/rpcserver.h"
#include "common/tempdatadir.h"

#include "chain/base58.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <set>
#include <string>
#include <vector>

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
    // With fKeepErrors its standard error is kept for Errors(); with an
    // environment given it runs in that one.
    Program(const boost::filesystem::path& dir, const QStringList& extra, bool fKeepErrors = false,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
        : nPort(FreeLoopbackPort()), strPassword(RandomPassword())
    {
        QStringList args{QString::fromStdString("-datadir=" + dir.string()), "-dnsseed=0", "-upnp=0", "-listen=0",
                         "-discover=0", "-server", "-rpcuser=screen",
                         QString::fromStdString("-rpcpassword=" + strPassword),
                         "-rpcport=" + QString::number(nPort)};
        args += extra;
        process.setProcessChannelMode(fKeepErrors ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
        process.setProcessEnvironment(env);
        process.start(ZELVO_QT_PROGRAM, args);
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            Call("stop");
            if (!process.waitForFinished(20000)) process.kill();
        }
    }
    // The reply to the method with the parameters (a JSON array's inside).
    std::string Call(const std::string& strMethod, const std::string& strParams = "") const
    {
        return Shell("curl -s --max-time 20 --user screen:" + strPassword + " --data-binary '{\"method\":\"" + strMethod +
                     "\",\"params\":[" + strParams + "],\"id\":1}' http://127.0.0.1:" + std::to_string(nPort) + "/");
    }
    // The text of a reply's string result.
    std::string Result(const std::string& strMethod, const std::string& strParams = "") const
    {
        const std::string reply = Call(strMethod, strParams);
        const std::string head = "\"result\":\"";
        const size_t at = reply.find(head);
        if (at == std::string::npos) return "";
        return reply.substr(at + head.size(), reply.find('"', at + head.size()) - at - head.size());
    }
    std::string Errors() { return process.readAllStandardError().toStdString(); }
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

// The lines of the log that a start writes: the catalogue attempts and the
// stop.
int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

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
    const std::string strLogBefore = ReadFile(dir.Path() / "debug.log");
    const std::string strLockError = "Error: Cannot obtain a lock on data directory " + dir.Path().string() +
                                     ". Zelvo is probably already running.\n";

    {
        Program second(dir.Path(), {}, true);
        const std::string strBox =
            FindWindows("^Zelvo - Error$");
        ASSERT_FALSE(strBox.empty());
        // Only the box: no second main window behind it.
        EXPECT_EQ(FindWindows("^Vastrel Zelvo - Wallet$"), strWindow);
        const std::string strId = strBox.substr(0, strBox.find('\n'));
        Shell(std::string(ZELVO_XDOTOOL) + " windowfocus --sync " + strId + " key Return");
        EXPECT_EQ(second.Wait(30000), 1);
        const std::string strErrors = second.Errors();
        EXPECT_NE(strErrors.find(strLockError), std::string::npos) << strErrors;
        EXPECT_EQ(strErrors.find("click-to-pay"), std::string::npos) << strErrors;
    }
    {
        // No display at all: the same words on standard error, and 1.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
        Program second(dir.Path(), {}, true, env);
        EXPECT_EQ(second.Wait(30000), 1);
        const std::string strErrors = second.Errors();
        EXPECT_NE(strErrors.find(strLockError), std::string::npos) << strErrors;
    }
    // Neither start wrote into the first's log: no catalogue lines of its
    // own, no stop.
    const std::string strLogAfter = ReadFile(dir.Path() / "debug.log");
    EXPECT_EQ(CountOf(strLogAfter, "Translation \""), CountOf(strLogBefore, "Translation \""));
    EXPECT_EQ(CountOf(strLogAfter, "Shutdown"), 0);

    EXPECT_NE(first.Call("getblockcount").find("\"result\":0"), std::string::npos);
    // The first kept its socket through the second start: a hand-over still
    // reaches it, and that start ends with 0 at once.
    QProcess handOver;
    handOver.setProcessChannelMode(QProcess::ForwardedChannels);
    handOver.start(ZELVO_QT_PROGRAM, {QString::fromStdString("-datadir=" + dir.Path().string()), "Zelvo:ZNoAddress"});
    ASSERT_TRUE(handOver.waitForFinished(20000));
    EXPECT_EQ(handOver.exitCode(), 0);
}

// Every file under dir, recursively, as bytes.
std::vector<std::string> FilesUnder(const boost::filesystem::path& dir)
{
    std::vector<std::string> files;
    for (boost::filesystem::recursive_directory_iterator it(dir), end; it != end; ++it)
        if (boost::filesystem::is_regular_file(it->path())) files.push_back(ReadFile(it->path()));
    return files;
}

// The 32-byte secrets of the private keys in the bytes: each follows the
// version and the octet-string head of its key structure (02 01 01 04 20).
std::set<std::string> SecretsIn(const std::vector<std::string>& files)
{
    const std::string head("\x02\x01\x01\x04\x20", 5);
    std::set<std::string> secrets;
    for (const std::string& bytes : files)
        for (size_t at = bytes.find(head); at != std::string::npos && at + 5 + 32 <= bytes.size();
             at = bytes.find(head, at + 1))
            secrets.insert(bytes.substr(at + 5, 32));
    return secrets;
}

// Presses the keys in the window of the title, once it shows (at most 60 s).
bool KeysTo(const std::string& strTitle, const std::string& strKeys)
{
    const std::string ids = FindWindows(strTitle);
    if (ids.empty()) return false;
    Shell(std::string(ZELVO_XDOTOOL) + " windowfocus --sync " + ids.substr(0, ids.find('\n')) + " " + strKeys);
    return true;
}

// A wallet encrypted from the window (Settings, Encrypt Wallet, the new
// passphrase twice, Yes, OK: the program stops), then, after a restart,
// unlocked for staking from the window: no file of the data directory holds
// any of the wallet's private keys in the clear, nor the text form of one.
TEST(ZelvoProgram, EncryptedFromTheWindowLeavesNoPlaintextKey)
{
    TempDir dir("zelvo-qt-encrypt");
    const std::string strPass = "correct horse battery";
    std::string strWif, strAddress;
    std::set<std::string> secrets;
    {
        Program program(dir.Path(), {"-staking=0"});
        ASSERT_NE(WaitForFileText(dir.Path() / "debug.log", "init message: Done loading", 60000).find("Done loading"),
                  std::string::npos);
        strAddress = program.Result("getnewaddress");
        ASSERT_FALSE(strAddress.empty());
        strWif = program.Result("dumpprivkey", "\"" + strAddress + "\"");
        CVexalonSecret secret;
        ASSERT_TRUE(secret.SetString(strWif)) << strWif;
        const CKey key = secret.GetKey();
        // The keys as they are on disk before the encryption, found by their
        // structure; the one asked for is among them.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                secrets = SecretsIn(FilesUnder(dir.Path()));
                return secrets.count(std::string(reinterpret_cast<const char*>(key.begin()), 32)) > 0;
            },
            60'000));
        EXPECT_GE(secrets.size(), 50u);

        ASSERT_TRUE(KeysTo("^Vastrel Zelvo - Wallet$", "key alt+s e"));
        ASSERT_TRUE(KeysTo("^Encrypt wallet$", "type --delay 20 '" + strPass + "'"));
        ASSERT_TRUE(KeysTo("^Encrypt wallet$", "key Tab"));
        ASSERT_TRUE(KeysTo("^Encrypt wallet$", "type --delay 20 '" + strPass + "'"));
        ASSERT_TRUE(KeysTo("^Encrypt wallet$", "key Return"));
        ASSERT_TRUE(KeysTo("^Confirm wallet encryption$", "key alt+y"));
        ASSERT_TRUE(KeysTo("^Wallet encrypted$", "key Return"));
        EXPECT_EQ(program.Wait(60000), 0);
    }
    {
        Program program(dir.Path(), {"-staking=0"});
        ASSERT_NE(WaitForFileText(dir.Path() / "debug.log", "init message: Done loading", 60000).find("Done loading"),
                  std::string::npos);
        // Locked: a key is refused until the passphrase is given.
        const std::string strDump = "\"" + strAddress + "\"";
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return program.Call("dumpprivkey", strDump).find("enter the wallet passphrase") != std::string::npos; },
            60'000))
            << program.Call("dumpprivkey", strDump);
        ASSERT_TRUE(KeysTo("^Vastrel Zelvo - Wallet$", "key alt+s u"));
        ASSERT_TRUE(KeysTo("^Unlock wallet$", "type --delay 20 '" + strPass + "'"));
        ASSERT_TRUE(KeysTo("^Unlock wallet$", "key Return"));
        // Unlocked for staking only: still no key over RPC, for that reason.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return program.Call("dumpprivkey", strDump).find("unlocked for staking only") != std::string::npos; },
            60'000))
            << program.Call("dumpprivkey", strDump);
        EXPECT_NE(program.Call("stop").find("\"error\":null"), std::string::npos);
        EXPECT_EQ(program.Wait(60000), 0);
    }
    const std::vector<std::string> files = FilesUnder(dir.Path());
    int nFound = 0;
    for (const std::string& secret : secrets)
        for (const std::string& bytes : files) nFound += bytes.find(secret) != std::string::npos;
    EXPECT_EQ(nFound, 0) << nFound << " plaintext keys of " << secrets.size();
    for (const std::string& bytes : files) EXPECT_EQ(bytes.find(strWif), std::string::npos);
}

} // namespace
