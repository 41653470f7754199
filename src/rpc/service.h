// The connection service: one accept pending on every listener, the
// admission of each client by its address, and the request loop of an
// admitted connection (request line, headers, path, Basic authorization, body,
// one call or a batch through tableRPC, the reply) on the worker that
// accepted it.
#ifndef ZELVO_RPC_SERVICE_H
#define ZELVO_RPC_SERVICE_H

#include "rpc/connection.h"
#include "rpc/jsonvalue.h"
#include "rpc/protocol.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>
#include <ostream>

// Makes a connection object on the acceptor's I/O service and starts one
// asynchronous accept into it; its completion calls RPCAcceptHandler. Throws
// boost::system::system_error ("engine") when the connection's TLS state
// cannot be made.
void RPCListen(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, boost::asio::ssl::context& context,
               bool fUseSSL);

// An accept's completion, on a worker. Re-arms the listener first (unless the
// accept was cancelled or the listener closed; when the next connection object
// cannot be made it is logged and tried again a second later). Then, for an
// accept without error: a client that ClientAllowed refuses gets the 403 reply
// (with TLS: nothing, no handshake) and is closed, before anything is read;
// an admitted one is served by ServiceConnection and closed. Any failure
// ends the connection, never the worker or the listener.
void RPCAcceptHandler(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, boost::asio::ssl::context& context,
                      bool fUseSSL, std::shared_ptr<AcceptedConnectionImpl> conn,
                      const boost::system::error_code& error);

// Whether a client may be served: loopback (127.0.0.0/8, ::1 without scope)
// always; otherwise the address text must match a "-rpcallowip" pattern
// (WildcardMatch, whole text, case-sensitive). Only IPv4-mapped IPv6
// addresses (::ffff:a.b.c.d, IPv4 clients of a dual-stack listener) are
// taken as the IPv4 address; any other IPv6 address, IPv4-compatible ones
// (::a.b.c.d) included, is matched as IPv6 text and is never loopback.
bool ClientAllowed(const boost::asio::ip::address& address);

// Reads one request off an admitted connection: the request line (a first
// byte that cannot begin GET or POST, or a line that is not a GET or POST with
// a URI beginning "/", closes without a reply), the headers, then refuses a
// path other than "/" (404) and missing or wrong credentials (401; a wrong one
// is logged with the peer's address and, with a configured password shorter
// than 20 characters, answered after 250 ms), and only then reads the body
// (left empty when its declared length is negative or over 32 MiB). Returns
// true with the body and the keep-alive decision; false when the connection
// is to close (any refusal reply already written and flushed; a broken
// message, a body that ends short or a failed stream get none).
bool ReadRPCRequest(AcceptedConnection* conn, std::string& strRequestRet, bool& fKeepAliveRet);

// Serves one admitted connection until it is to close: requests read by
// ReadRPCRequest, single calls and batches run through tableRPC; every reply
// but a 200 with keep-alive ends the connection.
void ServiceConnection(AcceptedConnection* conn);

// Whether the "authorization" header is "Basic " followed by the Base64 of
// rpc_credentials, compared in a time that does not depend on where the texts
// differ.
bool HTTPAuthorized(const HTTPHeaders& mapHeaders);

// Writes a complete HTTP error reply carrying the error object (400 for
// RPC_INVALID_REQUEST, 404 for RPC_METHOD_NOT_FOUND, 500 for any other code),
// with keep-alive off, and flushes the stream.
void ErrorReply(std::ostream& stream, const Object& objError, const Value& id);

// The open connections, for the stop: from StopRPCConnections on, every open
// connection's socket is shut down and no accepted connection is served any
// more, until AllowRPCConnections (the next start). Any thread.
void AllowRPCConnections();
void StopRPCConnections();

#endif // ZELVO_RPC_SERVICE_H
