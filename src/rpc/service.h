// The connection service: one accept pending on every listener, the
// admission of each client by its address, and the life of an admitted
// connection on the server's I/O service. A connection waits for its bytes
// without a thread: reads and writes are asynchronous and deadlines are
// looked at by a timer, and a worker is busy with a connection only while it
// reads a request out of bytes already received, runs it through tableRPC
// and sends or queues its reply.
#ifndef ZELVO_RPC_SERVICE_H
#define ZELVO_RPC_SERVICE_H

#include "rpc/jsonvalue.h"
#include "rpc/protocol.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <cstddef>
#include <memory>
#include <string>

// Milliseconds an accepted connection may wait for the first byte of its next
// request (after the accept, after a reply on a kept-alive connection), and
// a reply may wait for the client to take more of it. 30 s.
static constexpr int RPC_IDLE_TIMEOUT_MILLIS = 30'000;
// Milliseconds a whole request (the TLS handshake, request line, headers and
// body) may take from its first byte. A connection past it is closed without
// a reply. Commands themselves have no limit. 30 s.
static constexpr int RPC_REQUEST_TIMEOUT_MILLIS = 30'000;
// The most connections open at once, when the descriptor limit allows it.
static constexpr size_t RPC_MAX_CONNECTIONS = 1000;

// For tests only (nothing in the node calls them): the limits of every
// connection accepted from now on; the constants above put them back.
void SetRPCIdleTimeoutForTests(int nMillis);
void SetRPCRequestTimeoutForTests(int nMillis);
int GetRPCIdleTimeout();
int GetRPCRequestTimeout();

// The most connections the server keeps open, from the descriptor limit
// (RLIMIT_NOFILE) with room left for the peers (-maxconnections) and the
// node's files: RPC_MAX_CONNECTIONS at most, 8 at least. A connection
// accepted past it closes the connection that has waited longest for a
// request or for the rest of one (never one whose command runs or whose reply
// is being sent); when there is none, the new one is closed.
size_t RPCConnectionLimit();

// For tests only: the limit the next start uses instead of RPCConnectionLimit
// (0: that one again).
void SetRPCConnectionLimitForTests(size_t nLimit);

// Makes one asynchronous accept pending on the acceptor, whose completion
// starts the connection and makes the next accept pending. An accept that
// fails for want of descriptors or memory is logged (at most once a minute)
// and tried again a second later; any other failure at once. Throws
// boost::system::system_error ("engine") when the connection's TLS state
// cannot be made (later accepts retry that after a second, logged).
void RPCListen(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, boost::asio::ssl::context& context,
               bool fUseSSL);

// Whether a client may be served: loopback (127.0.0.0/8, ::1 without scope)
// always; otherwise the address text must match a "-rpcallowip" pattern
// (WildcardMatch, whole text, case-sensitive). Only IPv4-mapped IPv6
// addresses (::ffff:a.b.c.d, IPv4 clients of a dual-stack listener) are
// taken as the IPv4 address; any other IPv6 address, IPv4-compatible ones
// (::a.b.c.d) included, is matched as IPv6 text and is never loopback.
bool ClientAllowed(const boost::asio::ip::address& address);

// How far one request has come in the bytes a connection received so far.
enum class RequestStatus {
    INCOMPLETE,         // more bytes are needed
    BROKEN,             // closed without a reply
    NOT_FOUND,          // a path other than "/": the 404 reply, then closed
    NO_CREDENTIALS,     // no "authorization" header: the 401 reply, then closed
    WRONG_CREDENTIALS,  // the 401 reply (logged, and after a pause for a short password), then closed
    COMPLETE,           // an authorized request with its whole body
};

// One request as the reader takes it from the bytes.
struct RPCRequest {
    int nProto = 0;
    std::string strMethod;
    std::string strURI;
    HTTPHeaders mapHeaders;   // the "authorization" value wiped once it was checked
    int nContentLength = 0;   // as declared
    size_t nHeadSize = 0;     // the request line and headers through their blank line
    size_t nBodySize = 0;     // the body's bytes after them (0 when the length is over the limit)
    std::string strBody;      // with COMPLETE; allocated once, at its size
    bool fKeepAlive = false;  // with COMPLETE
};

// Where a reader stands in the bytes of a request's head, so that bytes
// arriving one at a time are each looked at once.
struct RequestHeadScan {
    size_t nPos = 0;        // bytes looked at
    size_t nLineStart = 0;  // where the current line begins
    size_t nLines = 0;      // complete lines so far
    bool fHeadDone = false; // the head is read into the request
};

// Reads the request that begins at data[0] out of the n bytes received so
// far; fEnd when the client sent nothing after them. The same rules as the
// stream readers of protocol.h, which it uses: a first byte that cannot begin
// GET or POST, a request line that is not a GET or POST of a URI beginning
// "/", a line over MAX_HTTP_LINE bytes or more than MAX_HTTP_HEADER_LINES
// header lines make the request BROKEN as soon as they arrive; then the path
// (NOT_FOUND), the credentials (NO_CREDENTIALS, WRONG_CREDENTIALS) and only
// after them the body: one of a declared length that is negative or over
// MAX_HTTP_CONTENT_LENGTH is not read (the request is COMPLETE with an empty
// body, and is then refused as unreadable); a body that ends short at fEnd is
// BROKEN. At fEnd the bytes there are read as the stream readers read a
// stream that ends. scan and req carry the progress from call to call for
// one request; both start empty. The caller gives bytes in order, data
// always pointing at the request's first byte.
RequestStatus ReadRPCRequest(const char* data, size_t n, bool fEnd, RequestHeadScan& scan, RPCRequest& req);

// Whether the "authorization" header is "Basic " followed by the Base64 of
// rpc_credentials, compared in a time that does not depend on where the texts
// differ. The decoded credentials live in storage wiped when released.
bool HTTPAuthorized(const HTTPHeaders& mapHeaders);

// The open connections, for the stop: from StopRPCConnections on, every open
// connection's socket is shut down and no accepted connection is served any
// more, until AllowRPCConnections (the next start). Any thread.
void AllowRPCConnections();
void StopRPCConnections();

// Closes the connections whose deadline has passed, ten times a second, on
// the service's workers, for as long as the service runs. Once per start,
// before the workers.
void StartRPCDeadlines(boost::asio::io_context& io);

// The connections open now. Any thread.
size_t RPCConnectionCount();

#endif // ZELVO_RPC_SERVICE_H
