// Accepting, admitting and serving RPC connections.
#include "rpc/service.h"

#include "rpc/dispatch.h"
#include "rpc/jsonreader.h"
#include "rpc/jsonwriter.h"
#include "rpc/server.h"
#include "util/allocators.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/strencodings.h"
#include "util/sync.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <streambuf>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>

namespace {

namespace asio = boost::asio;
using boost::asio::ip::tcp;

std::atomic<int> nIdleTimeoutMillis{RPC_IDLE_TIMEOUT_MILLIS};
std::atomic<int> nRequestTimeoutMillis{RPC_REQUEST_TIMEOUT_MILLIS};
std::atomic<size_t> nConnectionLimit{RPC_MAX_CONNECTIONS};
std::atomic<size_t> nConnectionLimitForTests{0};

// Bytes asked of the socket per read.
constexpr size_t READ_PIECE = 4096;
// After a connection's last reply, at most this much is read and thrown away,
// waiting at most LINGER_MILLIS for each piece, so that request bytes still on
// their way do not make the close a reset that could destroy the reply before
// the client reads it.
constexpr size_t LINGER_BYTES = 65536;
constexpr int LINGER_MILLIS = 250;
// Calls of a batch run before the other clients get their turn.
constexpr size_t BATCH_PIECE = 16;
// A reply this large has its memory handed back to the system once sent.
constexpr size_t LARGE_REPLY = 1 << 20;
// The pause before the refusal of wrong credentials, when the configured
// password is short enough to be guessed.
constexpr int WRONG_CREDENTIALS_PAUSE_MILLIS = 250;
// After an accept failed for want of descriptors or memory, the listener
// rests this long; the failure is logged at most once a minute.
constexpr int ACCEPT_PAUSE_MILLIS = 1000;
constexpr int64_t ACCEPT_ERROR_LOG_MILLIS = 60 * 1000;
std::atomic<int64_t> nLastAcceptErrorLog{0};

using WipedBuffer = std::vector<char, zero_after_free_allocator<char>>;
using WipedString = std::basic_string<char, std::char_traits<char>, zero_after_free_allocator<char>>;

// A read-only stream buffer over bytes already received, for the stream
// readers of protocol.h; nothing is copied.
class MemoryBuf : public std::streambuf
{
public:
    MemoryBuf(const char* data, size_t n)
    {
        char* p = const_cast<char*>(data);
        setg(p, p, p + n);
    }
};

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

// Appends part to str; when str must grow, its old buffer is wiped before it
// goes, since it may hold a secret.
void AppendWiped(std::string& str, const std::string& part)
{
    if (str.size() + part.size() > str.capacity()) {
        std::string strGrown;
        strGrown.reserve(std::max(2 * str.capacity(), str.size() + part.size()));
        strGrown.append(str);
        WipeString(str);
        str = std::move(strGrown);
    }
    str.append(part);
}

// The compact text of a reply value appended to strOut. For a secret the text
// is written into room made first, so that no regrowth leaves a copy behind,
// and the value is wiped.
void AppendReply(Value& reply, bool fSecret, std::string& strOut)
{
    if (!fSecret) {
        WriteJSON(reply, strOut);
        return;
    }
    std::string strText;
    strText.reserve(65536);
    WriteJSON(reply, strText);
    AppendWiped(strOut, strText);
    WipeString(strText);
    WipeValue(reply);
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

// The complete HTTP error reply carrying the error object (400 for
// RPC_INVALID_REQUEST, 404 for RPC_METHOD_NOT_FOUND, 500 for any other
// code), with keep-alive off.
std::string ErrorReply(const Object& objError, const Value& id)
{
    const int nCode = FindValue(objError, "code").GetInt();
    int nStatus = HTTP_INTERNAL_SERVER_ERROR;
    if (nCode == RPC_INVALID_REQUEST)
        nStatus = HTTP_BAD_REQUEST;
    else if (nCode == RPC_METHOD_NOT_FOUND)
        nStatus = HTTP_NOT_FOUND;
    return HTTPReply(nStatus, JSONRPCReply(Value(), objError, id), false);
}

// Base64 as DecodeBase64 reads it (up to the first character outside the
// alphabet, whole bytes only), into storage wiped when released.
WipedString DecodeCredentials(const char* p, size_t n)
{
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; i++) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    WipedString out;
    out.reserve(n * 6 / 8 + 1);
    uint32_t acc = 0;
    int nBits = 0;
    for (size_t i = 0; i < n; i++) {
        const signed char v = table[static_cast<unsigned char>(p[i])];
        if (v < 0) break;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        nBits += 6;
        if (nBits >= 8) {
            nBits -= 8;
            out.push_back(static_cast<char>(acc >> nBits));
            acc &= (1u << nBits) - 1;
        }
    }
    acc = 0;
    return out;
}

bool IsAcceptResourceError(const boost::system::error_code& ec)
{
    const int n = ec.value();
    return ec.category() == boost::system::system_category() &&
           (n == EMFILE || n == ENFILE || n == ENOBUFS || n == ENOMEM);
}

class Connection;

// The open connections. cs_rpcConnections guards all of it; a leaf lock.
// nCounted counts those not closed for the limit; fStopping refuses new
// connections from the stop until the next start.
CCriticalSection cs_rpcConnections;
std::set<Connection*> setOpen;
size_t nCounted = 0;
bool fStopping = false;

// How often the deadlines are looked at.
constexpr int DEADLINE_SWEEP_MILLIS = 100;

int64_t SteadyMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where a connection stands for the limit: waiting for a request or the rest
// of one (it may be closed for the limit), busy (its command runs, its reply
// is sent, or it is being closed), or closed for the limit.
enum class Standing { WAITING, BUSY, EVICTED };

// One accepted connection. Its steps form one chain: each completion starts
// at most one next transfer or timer, so no two of its steps run at once and
// they need no lock. Other threads only read its standing and deadline and,
// under cs_rpcConnections, shut its socket down (ShutDownLocked), after
// which its next step closes it.
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(asio::io_context& ioIn, asio::ssl::context& context, bool fUseSSLIn)
        : io(ioIn), socket(ioIn), pauseTimer(ioIn), fUseSSL(fUseSSLIn)
    {
        if (fUseSSL) tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket, context);
    }
    ~Connection()
    {
        // Also when the service went with the connection still open.
        Unregister();
        if (fWipeReply) WipeString(strReplyBody);
        WipeString(req.strBody);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    tcp::socket& Socket() { return socket; }
    tcp::endpoint peer;

    // After the accept, on the worker that completed it.
    void Start() { Begin(); }

    // Under cs_rpcConnections: ends the connection's transfers at once; its
    // next step closes it.
    void ShutDownLocked()
    {
        fShutDown = true;
        if (nFd >= 0) ::shutdown(nFd, SHUT_RDWR);
    }
    // Under cs_rpcConnections: closed for the limit, unless it has become
    // busy meanwhile.
    bool EvictLocked()
    {
        Standing expected = Standing::WAITING;
        if (!standing.compare_exchange_strong(expected, Standing::EVICTED)) return false;
        if (fCounted) {
            fCounted = false;
            nCounted--;
        }
        ShutDownLocked();
        return true;
    }
    // Under cs_rpcConnections: a candidate for the limit, and since when it waits.
    bool EvictableLocked() const { return fCounted && standing == Standing::WAITING; }
    int64_t WaitingSince() const { return nWaitingSince; }
    // Under cs_rpcConnections: shuts the connection down when its deadline has passed.
    void SweepLocked(int64_t nNow)
    {
        int64_t nDue = nDeadline;
        if (nDue != 0 && nNow >= nDue && nDeadline.compare_exchange_strong(nDue, 0)) ShutDownLocked();
    }

private:
    asio::io_context& io;
    tcp::socket socket;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
    asio::steady_timer pauseTimer;
    const bool fUseSSL;

    // Guarded by cs_rpcConnections.
    int nFd = -1;
    bool fCounted = false;

    std::atomic<Standing> standing{Standing::BUSY};
    std::atomic<int64_t> nWaitingSince{0};
    std::atomic<int64_t> nDeadline{0};  // steady ms; 0 for none
    std::atomic<bool> fShutDown{false};
    bool fClosed = false;

    // The bytes received and not yet used: nIn of in's size.
    WipedBuffer in;
    size_t nIn = 0;
    bool fEnd = false;
    bool fRequestStarted = false;
    RequestHeadScan scan;
    RPCRequest req;

    // The reply being sent, and what to do after it.
    std::string strReplyHead;
    std::string strReplyBody;
    bool fWipeReply = false;
    bool fCloseAfterReply = false;
    size_t nWritten = 0;
    size_t nDrained = 0;

    // A batch being run in pieces.
    struct Batch {
        Value valRequest;
        size_t nNext = 0;
        bool fSecret = false;
        bool fKeepAlive = false;
        std::string strText;
    };
    std::unique_ptr<Batch> batch;

    bool Register()
    {
        LOCK(cs_rpcConnections);
        if (fStopping) return false;
        nFd = socket.native_handle();
        setOpen.insert(this);
        fCounted = true;
        nCounted++;
        nWaitingSince = SteadyMillis();
        standing = Standing::WAITING;
        if (nCounted <= nConnectionLimit) return true;
        // Past the limit the longest waiting connection goes; that is this
        // one only when every other is busy.
        Connection* victim = nullptr;
        for (Connection* conn : setOpen)
            if (conn->EvictableLocked() && (victim == nullptr || conn->WaitingSince() < victim->WaitingSince()))
                victim = conn;
        if (victim != nullptr) victim->EvictLocked();
        return true;
    }
    void Unregister()
    {
        LOCK(cs_rpcConnections);
        if (fCounted) {
            fCounted = false;
            nCounted--;
        }
        setOpen.erase(this);
        nFd = -1;
    }

    // Busy from now on (false when it was closed for the limit meanwhile).
    bool BecomeBusy()
    {
        nDeadline = 0;
        Standing expected = Standing::WAITING;
        return standing.compare_exchange_strong(expected, Standing::BUSY) || expected == Standing::BUSY;
    }
    void BecomeWaiting()
    {
        nWaitingSince = SteadyMillis();
        standing = Standing::WAITING;
    }
    void SetDeadline(int nMillis) { nDeadline = SteadyMillis() + nMillis; }

    void Close()
    {
        if (fClosed) return;
        fClosed = true;
        nDeadline = 0;
        Unregister();
        boost::system::error_code ec;
        pauseTimer.cancel();
        socket.close(ec);
    }

    void Begin()
    {
        if (!Register()) return Close();
        if (fShutDown) return Close();
        boost::system::error_code ec;
        if (!fUseSSL) socket.non_blocking(true, ec);
        if (!ClientAllowed(peer.address())) {
            // Under TLS nothing is sent: no handshake is made for a refused client.
            if (fUseSSL) return Close();
            return Reply(HTTPReply(HTTP_FORBIDDEN, "", false), "", false, true);
        }
        SetDeadline(GetRPCIdleTimeout());
        if (!fUseSSL) return Process();
        tls->async_handshake(asio::ssl::stream_base::server,
                             [self = shared_from_this()](const boost::system::error_code& ecHandshake) {
                                 if (self->fClosed) return;
                                 if (ecHandshake || self->fShutDown) return self->Close();
                                 self->SetDeadline(GetRPCIdleTimeout());
                                 self->Process();
                             });
    }

    void Read()
    {
        if (in.size() - nIn < READ_PIECE) in.resize(nIn + READ_PIECE);
        const auto buffer = asio::buffer(in.data() + nIn, in.size() - nIn);
        auto handler = [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
            self->OnRead(ec, n);
        };
        if (fUseSSL)
            tls->async_read_some(buffer, std::move(handler));
        else
            socket.async_read_some(buffer, std::move(handler));
    }

    void OnRead(const boost::system::error_code& ec, size_t n)
    {
        if (fClosed) return;
        if (fShutDown) return Close();
        // Any failure reads as the end of the client's bytes: what came
        // before it may still be a whole request.
        if (ec)
            fEnd = true;
        else
            nIn += n;
        Process();
    }

    // The next step with the bytes there are: wait for more, refuse, or run
    // a whole request.
    void Process()
    {
        if (fClosed) return;
        if (fShutDown) return Close();
        if (nIn == 0) {
            if (fEnd) return Close();
            return Read();
        }
        if (!fRequestStarted) {
            fRequestStarted = true;
            SetDeadline(GetRPCRequestTimeout());
        }
        switch (ReadRPCRequest(in.data(), nIn, fEnd, scan, req)) {
        case RequestStatus::INCOMPLETE:
            if (fEnd) return Close();
            return Read();
        case RequestStatus::BROKEN:
            return Close();
        case RequestStatus::NOT_FOUND:
            return Reply(HTTPReply(HTTP_NOT_FOUND, "", false), "", false, true);
        case RequestStatus::NO_CREDENTIALS:
            return Reply(HTTPReply(HTTP_UNAUTHORIZED, "", false), "", false, true);
        case RequestStatus::WRONG_CREDENTIALS:
            return RefuseCredentials();
        case RequestStatus::COMPLETE:
            return Execute();
        }
    }

    void RefuseCredentials()
    {
        LogPrintf("ThreadRPCServer incorrect password attempt from %s\n", peer.address().to_string());
        if (!fRPCShortPassword) return Reply(HTTPReply(HTTP_UNAUTHORIZED, "", false), "", false, true);
        // Slows the guessing of a short password; only this reply waits.
        if (!BecomeBusy()) return Close();
        pauseTimer.expires_after(std::chrono::milliseconds(WRONG_CREDENTIALS_PAUSE_MILLIS));
        pauseTimer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
            if (ec || self->fClosed) return;
            if (self->fShutDown) return self->Close();
            self->Reply(HTTPReply(HTTP_UNAUTHORIZED, "", false), "", false, true);
        });
    }

    // Takes the request's bytes out of the input; what follows them (the
    // next request of a pipelining client) moves to the front.
    void ConsumeRequest()
    {
        const size_t nUsed = std::min(nIn, req.nHeadSize + req.nBodySize);
        std::memmove(in.data(), in.data() + nUsed, nIn - nUsed);
        OPENSSL_cleanse(in.data() + (nIn - nUsed), nUsed);
        nIn -= nUsed;
        scan = RequestHeadScan();
        fRequestStarted = false;
    }

    void Execute()
    {
        if (!BecomeBusy()) return Close();
        std::string strRequest = std::move(req.strBody);
        const bool fKeepAlive = req.fKeepAlive;
        ConsumeRequest();
        req = RPCRequest();

        Value valRequest;
        JSONRequest jreq;
        bool fSecret = false;
        std::string strReply;
        try {
            if (!ReadJSON(strRequest, valRequest)) throw JSONRPCError(RPC_PARSE_ERROR, "Parse error");
            fSecret = CarriesSecret(valRequest);
            if (fSecret) WipeString(strRequest);
            if (valRequest.Type() == ValueType::Obj) {
                jreq.parse(valRequest);
                Value reply = ReplyWithResult(tableRPC.execute(jreq.strMethod, jreq.params), jreq.id);
                if (fSecret) strReply.reserve(65536);
                AppendReply(reply, fSecret, strReply);
                strReply += '\n';
            } else if (valRequest.Type() == ValueType::Array) {
                batch = std::make_unique<Batch>();
                batch->valRequest = std::move(valRequest);
                batch->fSecret = fSecret;
                batch->fKeepAlive = fKeepAlive;
                batch->strText = "[";
                return RunBatchPiece();
            } else {
                throw JSONRPCError(RPC_PARSE_ERROR, "Top-level object parse error");
            }
        } catch (const Object& objError) {
            WipeRequest(fSecret, strRequest, valRequest, jreq);
            return Reply(ErrorReply(objError, jreq.id), "", false, true);
        } catch (const std::exception& e) {
            WipeRequest(fSecret, strRequest, valRequest, jreq);
            return Reply(ErrorReply(JSONRPCError(RPC_PARSE_ERROR, e.what()), jreq.id), "", false, true);
        } catch (...) {
            LogPrintf("ThreadRPCServer ERROR: unknown exception while serving %s\n", jreq.strMethod);
            WipeRequest(fSecret, strRequest, valRequest, jreq);
            return Reply(ErrorReply(JSONRPCError(RPC_PARSE_ERROR, "unknown error"), jreq.id), "", false, true);
        }
        WipeRequest(fSecret, strRequest, valRequest, jreq);
        std::string strHead = HTTPReplyHeader(HTTP_OK, strReply.size(), fKeepAlive);
        Reply(std::move(strHead), std::move(strReply), fSecret, !fKeepAlive);
    }

    static void WipeRequest(bool fSecret, std::string& strRequest, Value& valRequest, JSONRequest& jreq)
    {
        if (!fSecret) return;
        WipeString(strRequest);
        WipeValue(valRequest);
        for (Value& param : jreq.params) WipeValue(param);
    }

    // Text between the replies of a batch; a secret one's earlier replies
    // are not left behind by a regrowth.
    static void AppendText(Batch& b, const std::string& strText)
    {
        if (b.fSecret)
            AppendWiped(b.strText, strText);
        else
            b.strText += strText;
    }

    // A few calls of the batch, then the other clients' turn before the next
    // few: the rest is posted behind whatever the service has waiting.
    void RunBatchPiece()
    {
        if (fClosed) return;
        if (fShutDown) return Close();
        Batch& b = *batch;
        Array& vReq = b.valRequest.GetArray();
        const size_t nEnd = std::min(vReq.size(), b.nNext + BATCH_PIECE);
        for (; b.nNext < nEnd; b.nNext++) {
            Value reply = JSONRPCExecOne(vReq[b.nNext]);
            if (b.fSecret) WipeValue(vReq[b.nNext]);
            vReq[b.nNext] = Value();
            if (b.nNext > 0) AppendText(b, ",");
            AppendReply(reply, b.fSecret, b.strText);
        }
        if (b.nNext < vReq.size()) {
            asio::post(io, [self = shared_from_this()] { self->RunBatchPiece(); });
            return;
        }
        AppendText(b, "]\n");
        std::string strBody = std::move(b.strText);
        const bool fSecret = b.fSecret;
        const bool fKeepAlive = b.fKeepAlive;
        if (fSecret) WipeValue(b.valRequest);
        batch.reset();
        std::string strHead = HTTPReplyHeader(HTTP_OK, strBody.size(), fKeepAlive);
        Reply(std::move(strHead), std::move(strBody), fSecret, !fKeepAlive);
    }

    // Sends the reply (head and body, either may be empty); then the
    // connection closes, or waits for its next request.
    void Reply(std::string strHead, std::string strBody, bool fWipe, bool fClose)
    {
        if (!BecomeBusy()) return Close();
        strReplyHead = std::move(strHead);
        strReplyBody = std::move(strBody);
        fWipeReply = fWipe;
        fCloseAfterReply = fClose;
        nWritten = 0;
        WriteSome();
    }

    std::array<asio::const_buffer, 2> Unwritten() const
    {
        std::array<asio::const_buffer, 2> buffers;
        if (nWritten < strReplyHead.size()) {
            buffers[0] = asio::buffer(strReplyHead.data() + nWritten, strReplyHead.size() - nWritten);
            buffers[1] = asio::buffer(strReplyBody);
        } else {
            const size_t nBody = nWritten - strReplyHead.size();
            buffers[0] = asio::buffer(strReplyBody.data() + nBody, strReplyBody.size() - nBody);
        }
        return buffers;
    }

    void WriteSome()
    {
        if (fClosed) return;
        if (fShutDown) return Close();
        // The limit applies to each wait for the client to take more.
        SetDeadline(GetRPCIdleTimeout());
        if (!fUseSSL) {
            // Most replies fit into the socket at once: sent right here,
            // without a trip through the service.
            for (;;) {
                boost::system::error_code ec;
                const size_t n = socket.write_some(Unwritten(), ec);
                if (ec == asio::error::would_block || ec == asio::error::try_again) break;
                if (ec) return Close();
                nWritten += n;
                if (nWritten == strReplyHead.size() + strReplyBody.size()) return Written();
            }
        }
        auto handler = [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
            self->OnWrite(ec, n);
        };
        if (fUseSSL)
            tls->async_write_some(Unwritten(), std::move(handler));
        else
            socket.async_write_some(Unwritten(), std::move(handler));
    }

    void OnWrite(const boost::system::error_code& ec, size_t n)
    {
        if (fClosed) return;
        if (ec || fShutDown) return Close();
        nWritten += n;
        if (nWritten < strReplyHead.size() + strReplyBody.size()) return WriteSome();
        Written();
    }

    void Written()
    {
        const bool fLarge = strReplyBody.capacity() >= LARGE_REPLY;
        if (fWipeReply) WipeString(strReplyBody);
        std::string().swap(strReplyBody);
        fWipeReply = false;
        // A large reply's memory goes back to the system, not only to the heap.
        if (fLarge) malloc_trim(0);
        if (fCloseAfterReply) return Linger();
        SetDeadline(GetRPCIdleTimeout());
        BecomeWaiting();
        // The next request of a pipelining client waits its turn behind the others.
        if (nIn > 0) {
            asio::post(io, [self = shared_from_this()] { self->Process(); });
            return;
        }
        Process();
    }

    // Our side is done; what the client still sends is read and dropped
    // until it closes, for a bounded time and amount.
    void Linger()
    {
        boost::system::error_code ec;
        socket.shutdown(tcp::socket::shutdown_send, ec);
        if (ec) return Close();
        nDrained = 0;
        Drain();
    }

    void Drain()
    {
        if (in.size() < READ_PIECE) in.resize(READ_PIECE);
        SetDeadline(LINGER_MILLIS);
        socket.async_read_some(asio::buffer(in.data(), READ_PIECE),
                               [self = shared_from_this()](const boost::system::error_code& ec, size_t n) {
                                   if (self->fClosed) return;
                                   self->nDrained += n;
                                   if (ec || self->fShutDown || self->nDrained >= LINGER_BYTES) return self->Close();
                                   self->Drain();
                               });
    }
};

// Closes the connections whose deadline has passed, every
// DEADLINE_SWEEP_MILLIS, for as long as the service runs.
void SweepDeadlines(const std::shared_ptr<asio::steady_timer>& timer)
{
    timer->expires_after(std::chrono::milliseconds(DEADLINE_SWEEP_MILLIS));
    timer->async_wait([timer](const boost::system::error_code& ec) {
        if (ec) return;
        {
            LOCK(cs_rpcConnections);
            const int64_t nNow = SteadyMillis();
            for (Connection* conn : setOpen) conn->SweepLocked(nNow);
        }
        SweepDeadlines(timer);
    });
}

// Makes the next accept pending; when the next connection object cannot be
// made it is logged and tried again a second later, so the listener never
// stays without a pending accept.
void RearmListener(const std::shared_ptr<tcp::acceptor>& acceptor, asio::ssl::context& context, bool fUseSSL);

void RearmListenerLater(const std::shared_ptr<tcp::acceptor>& acceptor, asio::ssl::context& context, bool fUseSSL)
{
    auto timer =
        std::make_shared<asio::steady_timer>(acceptor->get_executor(), std::chrono::milliseconds(ACCEPT_PAUSE_MILLIS));
    timer->async_wait([timer, acceptor, &context, fUseSSL](const boost::system::error_code& ec) {
        if (!ec && acceptor->is_open()) RearmListener(acceptor, context, fUseSSL);
    });
}

void RearmListener(const std::shared_ptr<tcp::acceptor>& acceptor, asio::ssl::context& context, bool fUseSSL)
{
    try {
        RPCListen(acceptor, context, fUseSSL);
    } catch (const std::exception& e) {
        LogPrintf("ThreadRPCServer ERROR: cannot accept the next connection: %s\n", e.what());
        RearmListenerLater(acceptor, context, fUseSSL);
    }
}

void OnAccept(const std::shared_ptr<tcp::acceptor>& acceptor, asio::ssl::context& context, bool fUseSSL,
              const std::shared_ptr<Connection>& conn, const boost::system::error_code& error)
{
    if (error == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (error && IsAcceptResourceError(error)) {
        // Accepting again at once would fail again at once for as long as
        // the shortage lasts.
        const int64_t nNow = GetTimeMillis();
        const int64_t nLast = nLastAcceptErrorLog;
        if (nLast == 0 || nNow - nLast >= ACCEPT_ERROR_LOG_MILLIS) {
            nLastAcceptErrorLog = nNow;
            LogPrintf("ThreadRPCServer ERROR: accept failed: %s\n", error.message());
        }
        return RearmListenerLater(acceptor, context, fUseSSL);
    }
    // The next client can be accepted by another worker while this one starts.
    RearmListener(acceptor, context, fUseSSL);
    if (!error) conn->Start();
}

} // namespace

void SetRPCIdleTimeoutForTests(int nMillis) { nIdleTimeoutMillis = nMillis; }
void SetRPCRequestTimeoutForTests(int nMillis) { nRequestTimeoutMillis = nMillis; }
int GetRPCIdleTimeout() { return nIdleTimeoutMillis; }
int GetRPCRequestTimeout() { return nRequestTimeoutMillis; }

size_t RPCConnectionLimit()
{
    struct rlimit limit = {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return RPC_MAX_CONNECTIONS;
    // The peers, and the block, index, wallet and log files.
    const int64_t nReserve = std::max<int64_t>(0, GetArg("-maxconnections", 125)) + 100;
    const int64_t nRoom = static_cast<int64_t>(limit.rlim_cur) - nReserve;
    return static_cast<size_t>(std::clamp<int64_t>(nRoom, 8, RPC_MAX_CONNECTIONS));
}

void SetRPCConnectionLimitForTests(size_t nLimit) { nConnectionLimitForTests = nLimit; }

void RPCListen(std::shared_ptr<tcp::acceptor> acceptor, asio::ssl::context& context, bool fUseSSL)
{
    auto& io = static_cast<asio::io_context&>(acceptor->get_executor().context());
    auto conn = std::make_shared<Connection>(io, context, fUseSSL);
    acceptor->async_accept(conn->Socket(), conn->peer,
                           [acceptor, &context, fUseSSL, conn](const boost::system::error_code& error) {
                               OnAccept(acceptor, context, fUseSSL, conn, error);
                           });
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

RequestStatus ReadRPCRequest(const char* data, size_t n, bool fEnd, RequestHeadScan& scan, RPCRequest& req)
{
    if (!scan.fHeadDone) {
        if (n == 0) return fEnd ? RequestStatus::BROKEN : RequestStatus::INCOMPLETE;
        // Anything else (a TLS hello sent to plain HTTP, stray bytes) is
        // refused at once instead of being read as a line that may never end.
        if (data[0] != 'G' && data[0] != 'P') return RequestStatus::BROKEN;
        size_t nHeadEnd = 0;
        for (; scan.nPos < n && nHeadEnd == 0; scan.nPos++) {
            if (data[scan.nPos] != '\n') continue;
            const size_t nLen = scan.nPos - scan.nLineStart;
            if (nLen > MAX_HTTP_LINE) return RequestStatus::BROKEN;
            if (scan.nLines == 0) {
                // A request line that cannot be served ends the connection
                // before any header is waited for.
                MemoryBuf buf(data, scan.nPos + 1);
                std::istream stream(&buf);
                if (!ReadHTTPRequestLine(stream, req.nProto, req.strMethod, req.strURI)) return RequestStatus::BROKEN;
            } else if (nLen == 0 || (nLen == 1 && data[scan.nLineStart] == '\r')) {
                nHeadEnd = scan.nPos + 1;
            } else if (scan.nLines - 1 == MAX_HTTP_HEADER_LINES) {
                return RequestStatus::BROKEN;
            }
            scan.nLines++;
            scan.nLineStart = scan.nPos + 1;
        }
        if (nHeadEnd == 0) {
            if (n - scan.nLineStart > MAX_HTTP_LINE) return RequestStatus::BROKEN;
            if (!fEnd) return RequestStatus::INCOMPLETE;
            // A stream that ends ends the head too.
            nHeadEnd = n;
        }

        MemoryBuf buf(data, nHeadEnd);
        std::istream stream(&buf);
        if (!ReadHTTPRequestLine(stream, req.nProto, req.strMethod, req.strURI)) return RequestStatus::BROKEN;
        const std::optional<int> nContentLength = ReadHTTPHeaders(stream, req.mapHeaders);
        // The credentials are checked once and wiped, however the request ends.
        const auto it = req.mapHeaders.find("authorization");
        const bool fCredentials = it != req.mapHeaders.end();
        const bool fAuthorized = fCredentials && nContentLength && HTTPAuthorized(req.mapHeaders);
        if (fCredentials) WipeString(it->second);
        if (!nContentLength) return RequestStatus::BROKEN;
        req.nContentLength = *nContentLength;
        req.nHeadSize = nHeadEnd;
        scan.fHeadDone = true;

        if (req.strURI != "/") return RequestStatus::NOT_FOUND;
        if (!fCredentials) return RequestStatus::NO_CREDENTIALS;
        if (!fAuthorized) return RequestStatus::WRONG_CREDENTIALS;
        // Over the limit the body is not read; it stays empty and is then
        // refused as unreadable.
        const bool fWithinLimit = req.nContentLength >= 0 && req.nContentLength <= MAX_HTTP_CONTENT_LENGTH;
        req.nBodySize = fWithinLimit ? static_cast<size_t>(req.nContentLength) : 0;
    }

    if (n - req.nHeadSize < req.nBodySize) return fEnd ? RequestStatus::BROKEN : RequestStatus::INCOMPLETE;
    // Once, at its size: a secret body leaves no copy behind.
    req.strBody.assign(data + req.nHeadSize, req.nBodySize);
    if (req.nContentLength >= 0 && req.nContentLength <= MAX_HTTP_CONTENT_LENGTH) {
        std::string& strConnection = req.mapHeaders["connection"];
        if (strConnection != "close" && strConnection != "keep-alive")
            strConnection = req.nProto >= 1 ? "keep-alive" : "close";
    }
    req.fKeepAlive = req.mapHeaders["connection"] != "close";
    return RequestStatus::COMPLETE;
}

bool HTTPAuthorized(const HTTPHeaders& mapHeaders)
{
    const auto it = mapHeaders.find("authorization");
    if (it == mapHeaders.end()) return false;
    const std::string& strAuth = it->second;
    if (strAuth.compare(0, 6, "Basic ") != 0) return false;
    size_t nBegin = 6, nEnd = strAuth.size();
    while (nBegin < nEnd && IsSpace(strAuth[nBegin])) nBegin++;
    while (nEnd > nBegin && IsSpace(strAuth[nEnd - 1])) nEnd--;
    const WipedString strUserPass = DecodeCredentials(strAuth.data() + nBegin, nEnd - nBegin);

    // Every supplied byte is compared, whatever differs first. The lengths are
    // compared at full width, so that no two lengths can cancel out.
    const std::string& strExpected = rpc_credentials;
    if (strExpected.empty()) return strUserPass.empty();
    size_t nDiff = strUserPass.size() ^ strExpected.size();
    for (size_t i = 0; i < strUserPass.size(); i++)
        nDiff |= static_cast<unsigned char>(strUserPass[i] ^ strExpected[i % strExpected.size()]);
    return nDiff == 0;
}

void AllowRPCConnections()
{
    LOCK(cs_rpcConnections);
    fStopping = false;
    nConnectionLimit = nConnectionLimitForTests ? nConnectionLimitForTests.load() : RPCConnectionLimit();
}

void StopRPCConnections()
{
    LOCK(cs_rpcConnections);
    fStopping = true;
    for (Connection* conn : setOpen) conn->ShutDownLocked();
}

void StartRPCDeadlines(boost::asio::io_context& io)
{
    SweepDeadlines(std::make_shared<asio::steady_timer>(io));
}

size_t RPCConnectionCount()
{
    LOCK(cs_rpcConnections);
    return setOpen.size();
}
