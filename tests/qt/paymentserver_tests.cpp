// The payment server: the socket's name and place, URIs held until the window
// is ready, the hand-over read as its bytes come, with a python3 client
// written from the framing; bad and silent connections dropped; a stale socket
// replaced and a live one left alone; the client side of a second start.
#include "qt/paymentserver.h"

#include "util/args.h"

#include "common/files.h"
#include "common/initscenario.h"
#include "common/logcapture.h"
#include "common/python.h"
#include "common/qt/messages.h"
#include "common/qt/print.h"
#include "common/tempdatadir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileOpenEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <string>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char* const CLIENT_PROGRAM = R"PY(#!/usr/bin/env python3
"""A client of the desktop program's URI hand-over, written from its framing:
a 4-byte big-endian byte count, then the URI as UTF-16 big-endian.

  handover_client.py SOCKET MODE [URI]

MODE: whole (the message at once), split (the count, then the text in two
pieces 200 ms apart), odd (a count of 3), oversized (a count of 70,000 with
its bytes), null (the null string's count), cut (a count of 20 and 10 bytes,
then close), silent (3 bytes, then nothing). For odd, oversized, null and
silent the client then waits for the server to close and prints
"closed SECONDS"."""
import socket
import struct
import sys
import time

path, mode = sys.argv[1], sys.argv[2]
uri = sys.argv[3] if len(sys.argv) > 3 else ""
body = uri.encode("utf-16-be")
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.connect(path)
start = time.monotonic()
if mode == "whole":
    s.sendall(struct.pack(">I", len(body)) + body)
elif mode == "split":
    s.sendall(struct.pack(">I", len(body)))
    time.sleep(0.2)
    half = len(body) // 2
    s.sendall(body[:half])
    time.sleep(0.2)
    s.sendall(body[half:])
elif mode == "odd":
    s.sendall(struct.pack(">I", 3) + b"abc")
elif mode == "oversized":
    s.sendall(struct.pack(">I", 70000) + b"\0a" * 35000)
elif mode == "null":
    s.sendall(struct.pack(">I", 0xFFFFFFFF))
elif mode == "cut":
    s.sendall(struct.pack(">I", 20) + b"\0a" * 5)
elif mode == "silent":
    s.sendall(b"\0\0\0")
else:
    sys.exit("unknown mode " + mode)
if mode in ("odd", "oversized", "null", "silent"):
    s.settimeout(120)
    try:
        while s.recv(4096):
            pass
    except ConnectionResetError:
        pass
    print("closed %.3f" % (time.monotonic() - start))
s.close()
)PY";

// The python3 client over the server's socket, in a process beside the test,
// so the GUI thread keeps serving the server meanwhile.
class Client
{
public:
    Client(const QString& mode, const QString& uri = QString()) : dir("zelvo-handover")
    {
        WriteFile(dir.Path() / "client.py", CLIENT_PROGRAM);
        process.start(ZELVO_PYTHON3, {QString::fromStdString((dir.Path() / "client.py").string()),
                                      PaymentServer::serverName(), mode, uri});
    }
    // Waits (serving events) until the client has ended; its output.
    QString Finished(int nMillis = 60000)
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, nMillis));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    TempDir dir;
    QProcess process;
};

class PaymentServerTest : public ::testing::Test
{
protected:
    TempDataDir dataDir{"zelvo-paymentserver"};
};

TEST(PaymentServerName, HashOfTheDataDirectory)
{
    // The toolkit's old string hash, worked by hand: "a" is 97; "ab" is
    // 97 * 16 + 98; a code unit past the 28 bits folds back in.
    EXPECT_EQ(PaymentServer::nameHash(""), 0u);
    EXPECT_EQ(PaymentServer::nameHash("a"), 97u);
    EXPECT_EQ(PaymentServer::nameHash("ab"), 1650u);
    // Against python3 over UTF-16 code units (a letter outside the BMP is two).
    const QString text = QString::fromUtf8("/home/zoë/.zelvo/Ordner \xF0\x9F\x92\xB0 mit langem Namen");
    const std::string strReference = RunPython(
        "import sys\n"
        "t = sys.stdin.buffer.read().decode('utf-8').encode('utf-16-be')\n"
        "h = 0\n"
        "for i in range(0, len(t), 2):\n"
        "    h = ((h << 4) + (t[i] << 8 | t[i + 1])) & 0xFFFFFFFF\n"
        "    h ^= (h & 0xF0000000) >> 23\n"
        "    h &= 0x0FFFFFFF\n"
        "print(h)\n",
        text.toStdString());
    EXPECT_EQ(std::to_string(PaymentServer::nameHash(text)) + "\n", strReference);
}

TEST_F(PaymentServerTest, ListensOwnerOnlyInTheRuntimeFolder)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    ASSERT_FALSE(runtime.isEmpty());
    PaymentServer server(nullptr);
    ASSERT_TRUE(server.isListening());
    const QString name = PaymentServer::serverName();
    EXPECT_EQ(name, runtime + "/ZelvoQt" +
                        QString::number(PaymentServer::nameHash(QString::fromStdString(GetDataDir().string()))));
    struct stat st;
    ASSERT_EQ(stat(name.toLocal8Bit().constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, getuid());
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    ASSERT_EQ(stat(runtime.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

    // Another data directory, another name.
    TempDir other("zelvo-paymentserver-other");
    ScopedDataDirArg arg(other.Path());
    EXPECT_NE(PaymentServer::serverName(), name);
}

TEST_F(PaymentServerTest, HoldsUntilReadyThenDeliversInOrder)
{
    PaymentServer server(nullptr);
    ASSERT_TRUE(server.isListening());
    QSignalSpy received(&server, &PaymentServer::receivedURI);
    const QString first = QString::fromUtf8("Zelvo:ZAddressFirst?label=Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(Client("split", first).Finished(), "");
    QFileOpenEvent opened(QUrl("Zelvo:ZAddressSecond?amount=2"));
    EXPECT_TRUE(QCoreApplication::sendEvent(qApp, &opened));
    QTest::qWait(50);
    EXPECT_EQ(received.count(), 0);

    server.uiReady();
    ASSERT_EQ(received.count(), 2);
    EXPECT_EQ(received[0][0].toString(), first);
    EXPECT_EQ(received[1][0].toString(), "Zelvo:ZAddressSecond?amount=2");

    // Afterwards each as it comes.
    EXPECT_EQ(Client("whole", "Zelvo:ZAddressThird").Finished(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 3; }, 30000));
    EXPECT_EQ(received[2][0].toString(), "Zelvo:ZAddressThird");
    // A file-open event without a URL passes on.
    QFileOpenEvent empty{QUrl()};
    QCoreApplication::sendEvent(qApp, &empty);
    QTest::qWait(20);
    EXPECT_EQ(received.count(), 3);
}

TEST_F(PaymentServerTest, BadAndSilentConnectionsAreDropped)
{
    PaymentServer::SetReadTimeoutForTests(1500);
    PaymentServer server(nullptr);
    server.uiReady();
    QSignalSpy received(&server, &PaymentServer::receivedURI);
    // What the clients saw, checked outside the log capture, which takes
    // the test's own messages too.
    QStringList outs;
    QString outCut, outSilent;
    int nTicks = 0;
    qint64 nElapsed = 0;
    const std::string log = Logged([&] {
        for (const char* mode : {"odd", "oversized", "null"}) outs.append(Client(mode).Finished());
        outCut = Client("cut").Finished();

        // The silent one is closed after the read time-out, while a 200 ms
        // timer of the GUI thread keeps ticking: the server never waits.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] { nTicks++; });
        poll.start(200);
        QElapsedTimer elapsed;
        elapsed.start();
        outSilent = Client("silent").Finished();
        nElapsed = elapsed.elapsed();
        QTest::qWait(50);
    });
    for (const QString& out : outs) EXPECT_TRUE(out.startsWith("closed ")) << out.toStdString();
    EXPECT_EQ(outCut, "");
    ASSERT_TRUE(outSilent.startsWith("closed ")) << outSilent.toStdString();
    EXPECT_GE(outSilent.mid(7).toDouble(), 1.49);
    EXPECT_GE(nTicks, int(nElapsed / 200) - 3);
    EXPECT_GE(nTicks, 5);
    PaymentServer::SetReadTimeoutForTests(30000);
    for (const char* reason : {"odd length", "too long", "no URI", "closed before its message was whole",
                               "no whole message in time"})
        EXPECT_TRUE(Contains(log, std::string("PaymentServer: connection dropped: ") + reason)) << reason << "\n" << log;
    EXPECT_EQ(received.count(), 0);

    // The server still takes the next one.
    EXPECT_EQ(Client("whole", "Zelvo:ZAfterTheBadOnes").Finished(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 30000));
}

// Without the seam: a silent connection has 30 s, and the GUI thread's 200 ms
// timer (the shutdown poll's interval) ticks all the while.
TEST_F(PaymentServerTest, ASilentConnectionIsDroppedAfterThirtySeconds)
{
    PaymentServer server(nullptr);
    int nTicks = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { nTicks++; });
    poll.start(200);
    QString out;
    const std::string log = Logged([&] {
        out = Client("silent").Finished(120000);
        QTest::qWait(50);
    });
    ASSERT_TRUE(out.startsWith("closed ")) << out.toStdString() << log;
    EXPECT_GE(out.mid(7).toDouble(), 29.9) << log;
    EXPECT_LT(out.mid(7).toDouble(), 60.0);
    EXPECT_GE(nTicks, 120);
    EXPECT_TRUE(Contains(log, "PaymentServer: connection dropped: no whole message in time")) << log;
}

// A socket file whose server is gone.
void MakeStaleSocket(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    ASSERT_LT(size_t(bytes.size()), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, bytes.constData(), bytes.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(fd);
}

TEST_F(PaymentServerTest, AStaleSocketIsReplacedALiveOneIsNot)
{
    const QString name = PaymentServer::serverName();
    MakeStaleSocket(name);
    ASSERT_TRUE(QFile::exists(name));
    {
        PaymentServer server(nullptr);
        EXPECT_TRUE(server.isListening());
        server.uiReady();
        QSignalSpy received(&server, &PaymentServer::receivedURI);
        EXPECT_EQ(Client("whole", "Zelvo:ZToTheNewServer").Finished(), "");
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 30000));
    }

    PaymentServer first(nullptr);
    first.uiReady();
    ASSERT_TRUE(first.isListening());
    QSignalSpy received(&first, &PaymentServer::receivedURI);
    {
        QtMessages messages;
        PaymentServer second(nullptr);
        EXPECT_FALSE(second.isListening());
        EXPECT_TRUE(messages.Texts().join("\n").contains("Cannot start Zelvo: click-to-pay handler"))
            << messages.Texts().join("\n").toStdString();
    }
    // The first still has its socket and takes URIs.
    EXPECT_TRUE(QFile::exists(name));
    EXPECT_EQ(Client("whole", "Zelvo:ZStillTheFirst").Finished(), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 30000));
    if (received.count() == 1) {
        EXPECT_EQ(received[0][0].toString(), "Zelvo:ZStillTheFirst");
    }
}

TEST_F(PaymentServerTest, SecondStartHandsItsURIsOver)
{
    RunFresh([] {
        TempDataDir dir("zelvo-paymentserver-ipc");
        PaymentServer server(nullptr);
        server.uiReady();
        QSignalSpy received(&server, &PaymentServer::receivedURI);
        // Only the URIs, any case of the scheme, in order.
        EXPECT_TRUE(PaymentServer::ipcSendCommandLine(
            {"zelvo-qt", "-datadir=x", "ZELVO:ZUpperCase?amount=1", "Zelvoish", "other", "zelvo:ZLower"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, 30000));
        ASSERT_EQ(received.count(), 2);
        EXPECT_EQ(received[0][0].toString(), "ZELVO:ZUpperCase?amount=1");
        EXPECT_EQ(received[1][0].toString(), "zelvo:ZLower");
    });
    RunFresh([] {
        TempDataDir dir("zelvo-paymentserver-ipc");
        // No instance runs: nothing sent, and the URIs are this program's
        // own, delivered once its window is ready.
        EXPECT_FALSE(PaymentServer::ipcSendCommandLine({"zelvo-qt", "other"}));
        EXPECT_FALSE(PaymentServer::ipcSendCommandLine({"zelvo-qt", "Zelvo:ZOwn"}));
        PaymentServer server(nullptr);
        QSignalSpy received(&server, &PaymentServer::receivedURI);
        server.uiReady();
        ASSERT_EQ(received.count(), 1);
        EXPECT_EQ(received[0][0].toString(), "Zelvo:ZOwn");
    });
}

} // namespace
