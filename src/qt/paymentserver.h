// The desktop program as the one receiver of payment URIs per data directory:
// a second start with URIs on its command line hands them over a local socket
// to the instance that already runs, and exits.
#ifndef ZELVO_QT_PAYMENTSERVER_H
#define ZELVO_QT_PAYMENTSERVER_H

#include <QObject>
#include <QString>
#include <QStringList>

class OptionsModel;
class QLocalServer;
class QLocalSocket;

// The hand-over travels over a local socket in the user's runtime folder
// ($XDG_RUNTIME_DIR, owner-only): "ZelvoQt" + a 28-bit hash of the network's
// data directory, so two instances meet exactly when they share a data
// directory, and another user can neither hand URIs to this user's window nor
// take the name first. One message per connection, client to server: the URI
// as the toolkit's data stream of its version 4.0 writes a string (a 4-byte
// big-endian byte count, then UTF-16 big-endian).
//
// URIs that arrive before uiReady (on the own command line, through the socket,
// as file-open events of the desktop) are held and then delivered in their
// order through receivedURI. URIs are not checked here; the window does that
// (a file-open event's URL, whose scheme comes in lower case, gets "Zelvo:"
// back, as the text form of the payment URI asks for it).
//
// GUI thread only. The server never waits: each connection is read as its
// bytes come, and a connection whose message is not whole within 30 s, whose
// length is odd or above 64 KiB, or which closes early, is dropped with a log
// line.
class PaymentServer : public QObject
{
    Q_OBJECT

public:
    // The arguments of the application after the program's own that begin
    // with "Zelvo:" (any case) are kept as pending; each is then sent to the
    // running instance of the same data directory (1 s to connect, 1 s to
    // write). True when there were URIs and every one was sent, so the caller
    // exits; false when there were none, or a connection failed (the rest stay
    // pending and this program delivers them all, sent ones too, once it runs).
    static bool ipcSendCommandLine();
    // The same over the given argument list (the program first).
    static bool ipcSendCommandLine(const QStringList& arguments);

    // The full path of the socket for the current network's data directory.
    static QString serverName();
    // The 28-bit string hash that names the socket, over UTF-16 code units.
    static unsigned int nameHash(const QString& text);

    // Filters the application's file-open events and listens on the socket. A
    // socket file left by an instance that ended is replaced; a live one (it
    // accepts a connection) is left alone, and this server then does not
    // listen: it logs "Cannot start Zelvo: click-to-pay handler" and URIs of
    // this program still arrive.
    explicit PaymentServer(QObject* parent);
    ~PaymentServer() override;

    // Kept, not owned; not used further.
    void setOptionsModel(OptionsModel* optionsModel);
    // Whether the socket is being listened on.
    bool isListening() const;

    // For tests only: the time a connection has to deliver its message
    // (30,000 ms). Nothing in the program calls it.
    static void SetReadTimeoutForTests(int nMillis);

signals:
    void receivedURI(const QString& uri);

public slots:
    // Ends the holding: the held URIs are emitted in order, later ones as they
    // come.
    void uiReady();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void handleURIConnection();

private:
    bool holdURIs = true;
    QLocalServer* localServer = nullptr;
    OptionsModel* optionsModel = nullptr;

    void readConnection(QLocalSocket* socket);
    void deliver(const QString& uri);
};

#endif // ZELVO_QT_PAYMENTSERVER_H
