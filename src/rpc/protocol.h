// The texts that cross an RPC connection: HTTP requests and replies (request
// line, headers, body, status lines, the fixed 401 page), the client's
// request, the three JSON-RPC objects (request, reply, error) and the error codes.
#ifndef ZELVO_RPC_PROTOCOL_H
#define ZELVO_RPC_PROTOCOL_H

#include "rpc/jsonvalue.h"

#include <cstddef>
#include <istream>
#include <map>
#include <optional>
#include <string>

// The HTTP statuses the server sends.
enum HTTPStatusCode {
    HTTP_OK = 200,
    HTTP_BAD_REQUEST = 400,
    HTTP_UNAUTHORIZED = 401,
    HTTP_FORBIDDEN = 403,
    HTTP_NOT_FOUND = 404,
    HTTP_INTERNAL_SERVER_ERROR = 500,
};

// The "code" of a JSON-RPC error object.
enum RPCErrorCode {
    // The request itself
    RPC_INVALID_REQUEST = -32600,   // malformed request object (answered with HTTP 400)
    RPC_METHOD_NOT_FOUND = -32601,  // no such command, or it needs the missing wallet (HTTP 404)
    RPC_PARSE_ERROR = -32700,       // the body is not JSON; exceptions of the connection loop

    // General
    RPC_MISC_ERROR = -1,              // a standard exception left the handler: its text
    RPC_FORBIDDEN_BY_SAFE_MODE = -2,  // "Safe mode: " and the warning
    RPC_TYPE_ERROR = -3,              // wrong JSON type of a parameter or member, a missing member, a bad amount
    RPC_INVALID_ADDRESS_OR_KEY = -5,  // bad address or key, unknown block or transaction
    RPC_OUT_OF_MEMORY = -7,           // no new block could be made
    RPC_INVALID_PARAMETER = -8,       // a parameter has a bad value
    RPC_DATABASE_ERROR = -20,
    RPC_DESERIALIZATION_ERROR = -22,  // bytes that do not decode into a transaction or block

    // Peer-to-peer client
    RPC_CLIENT_NOT_CONNECTED = -9,
    RPC_CLIENT_IN_INITIAL_DOWNLOAD = -10,
    RPC_CLIENT_NODE_ALREADY_ADDED = -23,
    RPC_CLIENT_NODE_NOT_ADDED = -24,

    // Wallet
    RPC_WALLET_ERROR = -4,
    RPC_WALLET_INSUFFICIENT_FUNDS = -6,
    RPC_WALLET_INVALID_ACCOUNT_NAME = -11,
    RPC_WALLET_KEYPOOL_RAN_OUT = -12,
    RPC_WALLET_UNLOCK_NEEDED = -13,
    RPC_WALLET_PASSPHRASE_INCORRECT = -14,
    RPC_WALLET_WRONG_ENC_STATE = -15,
    RPC_WALLET_ENCRYPTION_FAILED = -16,
    RPC_SERVER_NOT_STARTED = -18,
};

// Limits on what the readers take from a connection. A line (without its
// "\n") longer than MAX_HTTP_LINE bytes, or more than MAX_HTTP_HEADER_LINES
// header lines, makes the message broken; a body may not exceed
// MAX_HTTP_CONTENT_LENGTH bytes (32 MiB, the largest serialized size).
static constexpr size_t MAX_HTTP_LINE = 8192;
static constexpr size_t MAX_HTTP_HEADER_LINES = 100;
static constexpr int MAX_HTTP_CONTENT_LENGTH = 0x02000000;

// Header names lower-cased, values trimmed; one entry per name.
using HTTPHeaders = std::map<std::string, std::string>;

// Readers. Each takes the connection's stream. A line is read up to the "\n"
// (or the end of the stream); a "\r" before the "\n" stays in the line. None
// throws for malformed input; a closed connection shows as short lines.

// Reads the request line "METHOD URI [PROTOCOL]" split at single blanks.
// True when the method is "GET" or "POST" and the URI begins with "/"; then
// nProtoRet is the number after "HTTP/1." in the protocol word (0 without
// one; digits beyond the int range saturate). False for fewer than two
// words, another method, an empty or relative URI, or a line over
// MAX_HTTP_LINE bytes. Checking that the URI is "/" is the caller's task.
bool ReadHTTPRequestLine(std::istream& stream, int& nProtoRet, std::string& strMethodRet, std::string& strURIRet);

// Reads a reply's status line; returns the status number (word 2 read like
// atoi, saturating) and sets nProtoRet as ReadHTTPRequestLine does. A line of
// fewer than two words, or over MAX_HTTP_LINE bytes, returns 500 and leaves
// nProtoRet alone.
int ReadHTTPStatus(std::istream& stream, int& nProtoRet);

// Reads header lines up to an empty line (or one that is only "\r") into
// mapHeadersRet: the name before the first ":" trimmed and lower-cased, the
// value after it trimmed; a later line of the same name replaces the value;
// lines without ":" are skipped. Returns the content length: the
// "content-length" value read like atoi (leading digits, 0 when none, values
// beyond the int range saturating, so a length of 20 digits is never read
// small), 0 without the header. Returns nothing when the message is broken:
// a line over MAX_HTTP_LINE bytes or more than MAX_HTTP_HEADER_LINES lines;
// the caller then closes the connection without a reply.
std::optional<int> ReadHTTPHeaders(std::istream& stream, HTTPHeaders& mapHeadersRet);

// The rest of a message once its headers are read: with nContentLength
// negative or above MAX_HTTP_CONTENT_LENGTH returns 500 at once (nothing read,
// strBodyRet empty, "connection" untouched). Otherwise reads exactly that
// many bytes into strBodyRet; when the stream ends first the message is
// broken and nothing is returned (a short body is never run). Then sets
// mapHeaders["connection"], unless it is "close" or "keep-alive" (compared
// exactly), to "keep-alive" for nProto >= 1 and to "close" otherwise, and
// returns 200. The body is read as it arrives, never allocated ahead of it.
std::optional<int> ReadHTTPBody(std::istream& stream, int nContentLength, HTTPHeaders& mapHeaders,
                                std::string& strBodyRet, int nProto);

// A whole message after its first line: clears mapHeadersRet and
// strBodyRet, then ReadHTTPHeaders and ReadHTTPBody. Returns 200 or 500, or
// nothing for a broken message.
std::optional<int> ReadHTTPMessage(std::istream& stream, HTTPHeaders& mapHeadersRet, std::string& strBodyRet,
                                   int nProto);

// Writers: each returns the complete text for the caller to send.

// The current time (GetTime, UTC) as the Date header gives it, in English
// whatever the locale: "Mon, 21 Dec 2026 05:26:00 +0000".
std::string rfc1123Time();

// The server's reply: "HTTP/1.1 <status> <text>" (200 "OK", 400 "Bad
// Request", 403 "Forbidden", 404 "Not Found", 500 "Internal Server Error",
// any other status an empty text), then the headers Date, Connection
// ("keep-alive" or "close" by fKeepAlive), Content-Length, Content-Type
// (application/json) and Server ("Zelvo-json-rpc/" FormatFullVersion), a blank
// line and the body. Status 401 ignores body and flag and gives the fixed
// HTTP/1.0 reply with the WWW-Authenticate header and a 296-byte HTML page.
std::string HTTPReply(int nStatus, const std::string& strBody, bool fKeepAlive);

// The status line and headers of HTTPReply for a body of nBodyLength bytes,
// through the blank line (not for 401): the reply without its body, for a
// body that is to be written on its own.
std::string HTTPReplyHeader(int nStatus, size_t nBodyLength, bool fKeepAlive);

// The client's request: "POST / HTTP/1.1", User-Agent, Host 127.0.0.1,
// Content-Type, Content-Length, "Connection: close", Accept, then the extra
// headers in name order, a blank line and the body.
std::string HTTPPost(const std::string& strBody, const HTTPHeaders& mapRequestHeaders);

// The error object {"code": nCode, "message": strMessage}. Handlers and the
// dispatch throw it: throw JSONRPCError(RPC_INVALID_PARAMETER, "...").
Object JSONRPCError(int nCode, const std::string& strMessage);

// The request text {"method", "params", "id"}, compact, followed by "\n".
std::string JSONRPCRequest(const std::string& strMethod, const Array& params, const Value& id);

// The reply object {"result", "error", "id"}; "result" is null whenever the
// error is not null.
Object JSONRPCReplyObj(const Value& result, const Value& error, const Value& id);

// JSONRPCReplyObj as compact text, followed by "\n".
std::string JSONRPCReply(const Value& result, const Value& error, const Value& id);

#endif // ZELVO_RPC_PROTOCOL_H
