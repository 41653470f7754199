#include "qt/paymentserver.h"

#include "util/args.h"
#include "util/log.h"

#include <boost/filesystem/path.hpp>

#include <QApplication>
#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileOpenEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

const QString URI_SCHEME = "Zelvo:";
const int CONNECT_TIMEOUT_MILLIS = 1000;
const int WRITE_TIMEOUT_MILLIS = 1000;
// The longest message taken: the length field's value in bytes.
const quint32 MAX_MESSAGE_BYTES = 64 * 1024;
// A null string's length in the stream.
const quint32 NULL_STRING_LENGTH = 0xFFFFFFFF;

int nReadTimeoutMillis = 30000;

// Held until uiReady; shared by the client side and the server.
QStringList pendingURIs;

// Set on a connection once its message was taken or it was dropped.
const char* const PROPERTY_DONE = "zelvoDone";

void Drop(QLocalSocket* socket, const char* reason)
{
    LogPrintf("PaymentServer: connection dropped: %s\n", reason);
    socket->setProperty(PROPERTY_DONE, true);
    socket->abort();
    socket->deleteLater();
}

} // namespace

unsigned int PaymentServer::nameHash(const QString& text)
{
    unsigned int h = 0;
    for (const QChar c : text) {
        h = (h << 4) + c.unicode();
        h ^= (h & 0xF0000000) >> 23;
        h &= 0x0FFFFFFF;
    }
    return h;
}

QString PaymentServer::serverName()
{
    // Owner-only, made by the toolkit when missing; never the shared temporary
    // folder. Without it there is no name, and nothing listens or connects.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const boost::filesystem::path& pathDataDir = GetDataDir(true);
    if (runtime.isEmpty() || pathDataDir.empty()) return QString();
    const QString dataDir = QString::fromUtf8(pathDataDir.string().c_str());
    return runtime + "/ZelvoQt" + QString::number(nameHash(dataDir));
}

bool PaymentServer::ipcSendCommandLine()
{
    return ipcSendCommandLine(QCoreApplication::arguments());
}

bool PaymentServer::ipcSendCommandLine(const QStringList& arguments)
{
    for (qsizetype i = 1; i < arguments.size(); i++)
        if (arguments[i].startsWith(URI_SCHEME, Qt::CaseInsensitive)) pendingURIs.append(arguments[i]);

    const QString name = serverName();
    bool fSent = false;
    for (const QString& uri : pendingURIs) {
        QLocalSocket socket;
        socket.connectToServer(name, QIODevice::WriteOnly);
        if (!socket.waitForConnected(CONNECT_TIMEOUT_MILLIS)) return false;

        QByteArray block;
        QDataStream out(&block, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        out << uri;
        socket.write(block);
        socket.flush();
        if (!socket.waitForBytesWritten(WRITE_TIMEOUT_MILLIS) && socket.bytesToWrite() > 0) return false;
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(WRITE_TIMEOUT_MILLIS);
        fSent = true;
    }
    return fSent;
}

PaymentServer::PaymentServer(QObject* parent) : QObject(parent)
{
    qApp->installEventFilter(this);

    const QString name = serverName();
    // Removing the name first would delete a running instance's socket, and
    // both would run unaware of each other: only a file that refuses
    // connections is left over. The toolkit makes the owner-only socket
    // beside the name and renames it into place, which would replace a live
    // one too, so a live instance keeps the name and this one does not
    // listen.
    bool fLive = false;
    if (!name.isEmpty() && QFile::exists(name)) {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(CONNECT_TIMEOUT_MILLIS)) {
            fLive = true;
            probe.abort();
        } else if (probe.error() == QLocalSocket::ConnectionRefusedError) {
            QLocalServer::removeServer(name);
        } else {
            fLive = true;
        }
    }

    localServer = new QLocalServer(this);
    localServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!name.isEmpty() && !fLive && localServer->listen(name)) {
        connect(localServer, &QLocalServer::newConnection, this, &PaymentServer::handleURIConnection);
    } else {
        qDebug() << tr("Cannot start Zelvo: click-to-pay handler");
    }
}

PaymentServer::~PaymentServer() = default;

void PaymentServer::setOptionsModel(OptionsModel* optionsModelIn)
{
    optionsModel = optionsModelIn;
}

bool PaymentServer::isListening() const
{
    return localServer->isListening();
}

void PaymentServer::SetReadTimeoutForTests(int nMillis)
{
    nReadTimeoutMillis = nMillis;
}

bool PaymentServer::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        auto* fileEvent = static_cast<QFileOpenEvent*>(event);
        if (!fileEvent->url().isEmpty()) {
            // URLs keep their scheme in lower case; the payment URI's text
            // form wants "Zelvo".
            QString uri = fileEvent->url().toString();
            if (uri.startsWith(URI_SCHEME, Qt::CaseInsensitive)) uri.replace(0, URI_SCHEME.size(), URI_SCHEME);
            deliver(uri);
            return true;
        }
    }
    return QObject::eventFilter(object, event);
}

void PaymentServer::uiReady()
{
    holdURIs = false;
    const QStringList held = pendingURIs;
    pendingURIs.clear();
    for (const QString& uri : held) emit receivedURI(uri);
}

void PaymentServer::handleURIConnection()
{
    while (QLocalSocket* socket = localServer->nextPendingConnection()) {
        // Each connection is read as its bytes come, so a slow or silent
        // client never holds the GUI thread; it has the read time-out for the
        // whole message.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        // Not the coarse default, which may end a connection 5 % early.
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, socket, [socket] {
            if (!socket->property(PROPERTY_DONE).toBool()) Drop(socket, "no whole message in time");
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readConnection(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readConnection(socket);
            if (!socket->property(PROPERTY_DONE).toBool()) Drop(socket, "closed before its message was whole");
        });
        timer->start(nReadTimeoutMillis);
        readConnection(socket);
    }
}

void PaymentServer::readConnection(QLocalSocket* socket)
{
    if (socket->property(PROPERTY_DONE).toBool()) return;
    if (socket->bytesAvailable() < 4) return;

    const QByteArray head = socket->peek(4);
    const quint32 nLength = (quint32(quint8(head[0])) << 24) | (quint32(quint8(head[1])) << 16) |
                            (quint32(quint8(head[2])) << 8) | quint32(quint8(head[3]));
    if (nLength == NULL_STRING_LENGTH) return Drop(socket, "no URI");
    if (nLength % 2 != 0) return Drop(socket, "odd length");
    if (nLength > MAX_MESSAGE_BYTES) return Drop(socket, "too long");
    if (socket->bytesAvailable() < qint64(4 + nLength)) return;

    const QByteArray message = socket->read(4 + nLength);
    QDataStream in(message);
    in.setVersion(QDataStream::Qt_4_0);
    QString uri;
    in >> uri;
    socket->setProperty(PROPERTY_DONE, true);
    // One message per connection; the client closes, and the socket goes
    // with it.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QLocalSocket::UnconnectedState) socket->deleteLater();
    if (uri.isEmpty()) {
        LogPrintf("PaymentServer: connection dropped: empty URI\n");
        return;
    }
    deliver(uri);
}

void PaymentServer::deliver(const QString& uri)
{
    if (holdURIs)
        pendingURIs.append(uri);
    else
        emit receivedURI(uri);
}
