// Accepting, admitting and serving RPC connections.
#include "rpc/service.h"

#include "rpc/dispatch.h"
#include "rpc/jsonreader.h"
#include "rpc/jsonwriter.h"
#include "rpc/server.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/strencodings.h"
#include "util/sync.h"

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <set>

namespace {

// The connections being served, so that the stop can shut their sockets
// down; fStopping refuses new ones from the stop until the next start.
CCriticalSection cs_rpcConnections;
std::set<AcceptedConnectionImpl*> setRPCConnections;
bool fStopping = false;

// Holds a connection in the set for the time it is served.
class ServedConnection
{
public:
    explicit ServedConnection(AcceptedConnectionImpl* connIn) : conn(connIn)
    {
        LOCK(cs_rpcConnections);
        fServed = !fStopping;
        if (fServed) setRPCConnections.insert(conn);
    }
    ~ServedConnection()
    {
        LOCK(cs_rpcConnections);
        setRPCConnections.erase(conn);
    }
    bool Served() const { return fServed; }

private:
    AcceptedConnectionImpl* conn;
    bool fServed = false;
};

// RPCListen, and when the next connection object cannot be made, the log
// line and another try a second later, so the listener never stays without a
// pending accept.
void RearmListener(const std::shared_ptr<boost::asio::ip::tcp::acceptor>& acceptor, boost::asio::ssl::context& context,
                   bool fUseSSL)
{
    try {
        RPCListen(acceptor, context, fUseSSL);
    } catch (const std::exception& e) {
        LogPrintf("ThreadRPCServer ERROR: cannot accept the next connection: %s\n", e.what());
        auto timer = std::make_shared<boost::asio::steady_timer>(acceptor->get_executor(), std::chrono::seconds(1));
        timer->async_wait([timer, acceptor, &context, fUseSSL](const boost::system::error_code& ec) {
            if (!ec && acceptor->is_open()) RearmListener(acceptor, context, fUseSSL);
        });
    }
}

// Whether a request (one call, or a batch of them) names a command whose
// parameters or result carry a secret.
bool CarriesSecret(const Value& valRequest)
{
    if (valRequest.Type() == ValueType::Obj) {
        const Value& valMethod = FindValue(valRequest.GetObj(), "method");
        return valMethod.Type() == ValueType::Str && IsSecretCommand(valMethod.GetStr());
    }
    if (valRequest.Type() == ValueType::Array)
        for (const Value& req : valRequest.GetArray())
            if (CarriesSecret(req)) return true;
    return false;
}

// What one request of a secret-carrying command left in the connection
// loop's strings and values, wiped when the request is done, however it ends.
class SecretWipe
{
public:
    SecretWipe(std::string& strRequestIn, Value& valRequestIn, JSONRequest& jreqIn, std::string& strReplyIn)
        : strRequest(strRequestIn), valRequest(valRequestIn), jreq(jreqIn), strReply(strReplyIn)
    {
    }
    ~SecretWipe()
    {
        if (!fArmed) return;
        WipeString(strRequest);
        WipeValue(valRequest);
        for (Value& param : jreq.params) WipeValue(param);
        WipeString(strReply);
    }
    SecretWipe(const SecretWipe&) = delete;
    SecretWipe& operator=(const SecretWipe&) = delete;

    bool fArmed = false;

private:
    std::string& strRequest;
    Value& valRequest;
    JSONRequest& jreq;
    std::string& strReply;
};

// The compact text of a reply followed by "\n". For a secret the text is
// written into room made first, so that no regrowth leaves a copy behind.
void WriteReply(const Value& reply, bool fSecret, std::string& strReplyRet)
{
    strReplyRet.clear();
    if (fSecret) strReplyRet.reserve(65536);
    WriteJSON(reply, strReplyRet);
    strReplyRet += '\n';
}

// The reply object of a result, which is moved into it rather than copied.
Object ReplyWithResult(Value result, const Value& id)
{
    Object reply = JSONRPCReplyObj(Value(), Value(), id);
    reply[0].value = std::move(result);
    return reply;
}

// One element of a batch: its reply object, errors included.
Object JSONRPCExecOne(const Value& req)
{
    JSONRequest jreq;
    Object reply;
    try {
        jreq.parse(req);
        reply = ReplyWithResult(tableRPC.execute(jreq.strMethod, jreq.params), jreq.id);
    } catch (const Object& objError) {
        reply = JSONRPCReplyObj(Value(), objError, jreq.id);
    } catch (const std::exception& e) {
        reply = JSONRPCReplyObj(Value(), JSONRPCError(RPC_PARSE_ERROR, e.what()), jreq.id);
    }
    if (IsSecretCommand(jreq.strMethod))
        for (Value& param : jreq.params) WipeValue(param);
    return reply;
}

void JSONRPCExecBatch(const Array& vReq, bool fSecret, std::string& strReplyRet)
{
    Value ret = Array();
    ret.GetArray().reserve(vReq.size());
    for (const Value& req : vReq) ret.GetArray().push_back(JSONRPCExecOne(req));
    WriteReply(ret, fSecret, strReplyRet);
    if (fSecret) WipeValue(ret);
}

// Whether the first byte waiting on the stream can begin "GET" or "POST".
// Anything else (a TLS hello sent to plain HTTP, stray bytes) is refused at
// once instead of being read as a line that may never end.
bool StartsLikeRequest(std::istream& stream)
{
    const int c = stream.rdbuf()->sgetc();
    return c == 'G' || c == 'P';
}

void WriteAndFlush(std::ostream& stream, const std::string& strReply) { stream << strReply << std::flush; }

// The 200 reply with its body written on its own, so that no copy of a
// secret body is made for the headers.
void WriteOkReply(std::ostream& stream, const std::string& strBody, bool fKeepAlive)
{
    stream << HTTPReplyHeader(HTTP_OK, strBody.size(), fKeepAlive) << strBody << std::flush;
}

} // namespace

void RPCListen(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, boost::asio::ssl::context& context,
               bool fUseSSL)
{
    auto& io = static_cast<boost::asio::io_context&>(acceptor->get_executor().context());
    auto conn = std::make_shared<AcceptedConnectionImpl>(io, context, fUseSSL);
    acceptor->async_accept(conn->socket(), conn->peerEndpoint,
                           [acceptor, &context, fUseSSL, conn](const boost::system::error_code& error) {
                               RPCAcceptHandler(acceptor, context, fUseSSL, conn, error);
                           });
}

void RPCAcceptHandler(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, boost::asio::ssl::context& context,
                      bool fUseSSL, std::shared_ptr<AcceptedConnectionImpl> conn,
                      const boost::system::error_code& error)
{
    // The next client can be accepted by another worker while this one serves.
    if (error != boost::asio::error::operation_aborted && acceptor->is_open())
        RearmListener(acceptor, context, fUseSSL);
    if (error) return;

    try {
        if (!conn->SetIdleLimit(GetRPCIdleTimeout())) return;
        if (!ClientAllowed(conn->peerEndpoint.address())) {
            // Under TLS nothing is sent: no handshake is made for a refused client.
            if (!fUseSSL) WriteAndFlush(conn->stream(), HTTPReply(HTTP_FORBIDDEN, "", false));
            return;
        }
        ServedConnection served(conn.get());
        if (!served.Served()) return;
        ServiceConnection(conn.get());
        conn->close();
    } catch (const std::exception& e) {
        LogPrintf("ThreadRPCServer ERROR: %s\n", e.what());
    }
}

bool ClientAllowed(const boost::asio::ip::address& addressIn)
{
    boost::asio::ip::address address = addressIn;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());

    if (address.is_v4() && address.to_v4().to_bytes()[0] == 127) return true;
    if (address.is_v6() && address.to_v6() == boost::asio::ip::address_v6::loopback() &&
        address.to_v6().scope_id() == 0)
        return true;

    const std::string strAddress = address.to_string();
    const auto it = mapMultiArgs.find("-rpcallowip");
    if (it == mapMultiArgs.end()) return false;
    for (const std::string& strAllow : it->second)
        if (WildcardMatch(strAddress, strAllow)) return true;
    return false;
}

bool ReadRPCRequest(AcceptedConnection* conn, std::string& strRequestRet, bool& fKeepAliveRet)
{
    std::iostream& stream = conn->stream();
    strRequestRet.clear();
    if (!StartsLikeRequest(stream)) return false;
    int nProto = 0;
    std::string strMethod, strURI;
    if (!ReadHTTPRequestLine(stream, nProto, strMethod, strURI)) return false;

    HTTPHeaders mapHeaders;
    const std::optional<int> nContentLength = ReadHTTPHeaders(stream, mapHeaders);
    if (!nContentLength) return false;

    if (strURI != "/") {
        WriteAndFlush(stream, HTTPReply(HTTP_NOT_FOUND, "", false));
        return false;
    }
    if (mapHeaders.count("authorization") == 0) {
        WriteAndFlush(stream, HTTPReply(HTTP_UNAUTHORIZED, "", false));
        return false;
    }
    if (!HTTPAuthorized(mapHeaders)) {
        LogPrintf("ThreadRPCServer incorrect password attempt from %s\n", conn->peer_address_to_string());
        // Slows the guessing of a short password; only this worker waits.
        if (GetArg("-rpcpassword", "").size() < 20) MilliSleep(250);
        WriteAndFlush(stream, HTTPReply(HTTP_UNAUTHORIZED, "", false));
        return false;
    }

    // The body only now, after the credentials; over the limit it stays
    // empty, and is then refused as unreadable.
    if (!ReadHTTPBody(stream, *nContentLength, mapHeaders, strRequestRet, nProto)) return false;
    fKeepAliveRet = mapHeaders["connection"] != "close";
    return true;
}

void ServiceConnection(AcceptedConnection* conn)
{
    std::iostream& stream = conn->stream();
    std::string strRequest;
    bool fKeepAlive = false;
    while (ReadRPCRequest(conn, strRequest, fKeepAlive)) {
        JSONRequest jreq;
        Value valRequest;
        std::string strReply;
        SecretWipe wipe(strRequest, valRequest, jreq, strReply);
        try {
            if (!ReadJSON(strRequest, valRequest)) throw JSONRPCError(RPC_PARSE_ERROR, "Parse error");
            wipe.fArmed = CarriesSecret(valRequest);

            if (valRequest.Type() == ValueType::Obj) {
                jreq.parse(valRequest);
                Value reply = ReplyWithResult(tableRPC.execute(jreq.strMethod, jreq.params), jreq.id);
                WriteReply(reply, wipe.fArmed, strReply);
                if (wipe.fArmed) WipeValue(reply);
            } else if (valRequest.Type() == ValueType::Array) {
                JSONRPCExecBatch(valRequest.GetArray(), wipe.fArmed, strReply);
            } else {
                throw JSONRPCError(RPC_PARSE_ERROR, "Top-level object parse error");
            }
            WriteOkReply(stream, strReply, fKeepAlive);
        } catch (const Object& objError) {
            ErrorReply(stream, objError, jreq.id);
            return;
        } catch (const std::exception& e) {
            ErrorReply(stream, JSONRPCError(RPC_PARSE_ERROR, e.what()), jreq.id);
            return;
        } catch (...) {
            LogPrintf("ThreadRPCServer ERROR: unknown exception while serving %s\n", jreq.strMethod);
            ErrorReply(stream, JSONRPCError(RPC_PARSE_ERROR, "unknown error"), jreq.id);
            return;
        }
        if (!fKeepAlive) return;
    }
}

bool HTTPAuthorized(const HTTPHeaders& mapHeaders)
{
    const auto it = mapHeaders.find("authorization");
    if (it == mapHeaders.end()) return false;
    const std::string& strAuth = it->second;
    if (strAuth.compare(0, 6, "Basic ") != 0) return false;
    std::string strBase64 = strAuth.substr(6);
    size_t nBegin = 0, nEnd = strBase64.size();
    while (nBegin < nEnd && IsSpace(strBase64[nBegin])) nBegin++;
    while (nEnd > nBegin && IsSpace(strBase64[nEnd - 1])) nEnd--;
    const std::string strUserPass = DecodeBase64(strBase64.substr(nBegin, nEnd - nBegin));

    // Every supplied byte is compared, whatever differs first. The lengths are
    // compared at full width, so that no two lengths can cancel out.
    const std::string& strExpected = rpc_credentials;
    if (strExpected.empty()) return strUserPass.empty();
    size_t nDiff = strUserPass.size() ^ strExpected.size();
    for (size_t i = 0; i < strUserPass.size(); i++)
        nDiff |= static_cast<unsigned char>(strUserPass[i] ^ strExpected[i % strExpected.size()]);
    return nDiff == 0;
}

void ErrorReply(std::ostream& stream, const Object& objError, const Value& id)
{
    const int nCode = FindValue(objError, "code").GetInt();
    int nStatus = HTTP_INTERNAL_SERVER_ERROR;
    if (nCode == RPC_INVALID_REQUEST)
        nStatus = HTTP_BAD_REQUEST;
    else if (nCode == RPC_METHOD_NOT_FOUND)
        nStatus = HTTP_NOT_FOUND;
    WriteAndFlush(stream, HTTPReply(nStatus, JSONRPCReply(Value(), objError, id), false));
}

void AllowRPCConnections()
{
    LOCK(cs_rpcConnections);
    fStopping = false;
}

void StopRPCConnections()
{
    LOCK(cs_rpcConnections);
    fStopping = true;
    for (AcceptedConnectionImpl* conn : setRPCConnections) conn->Shutdown();
}
