// Fuzz target: the server's request reader (request line, headers, path,
// Basic credentials, body length) over a connection whose bytes are the
// input. Every request either is refused with one of the fixed replies, having
// read nothing past its headers; or ends the connection without a reply,
// having read no further than the line and header limits allow (or to the end
// of the input, where a body ran short); or comes back authorized with a body
// of exactly its declared length (empty when that is over 32 MiB), read and no
// byte more.
#include "common/fuzz.h"

#include "rpc/protocol.h"
#include "rpc/server.h"
#include "rpc/service.h"
#include "util/args.h"
#include "util/clock.h"

#include <cstdint>
#include <streambuf>
#include <string>

namespace {

// The input as the connection's bytes, the replies collected.
class MemoryBuf : public std::streambuf
{
public:
    MemoryBuf(const uint8_t* data, size_t size)
    {
        char* p = const_cast<char*>(reinterpret_cast<const char*>(data));
        setg(p, p, p + size);
    }
    size_t Consumed() const { return static_cast<size_t>(gptr() - eback()); }
    bool AtEnd() const { return gptr() == egptr(); }
    std::string out;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) out.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        out.append(s, static_cast<size_t>(n));
        return n;
    }
};

class MemoryConnection : public AcceptedConnection
{
public:
    MemoryConnection(const uint8_t* data, size_t size) : buf(data, size), ioStream(&buf) {}
    std::iostream& stream() override { return ioStream; }
    std::string peer_address_to_string() const override { return "127.0.0.1"; }
    void close() override {}
    MemoryBuf buf;

private:
    std::iostream ioStream;
};

// Where the header section of the request at nStart ends (after its blank
// line), by the reader's rules on the raw bytes: a line runs to its "\n" or
// to the end of the input, and the end of the input ends the headers.
size_t HeaderEnd(const std::string& s, size_t nStart)
{
    size_t nNewline = s.find('\n', nStart);  // the request line
    while (nNewline != std::string::npos) {
        const size_t nLine = nNewline + 1;
        if (nLine >= s.size()) return s.size();
        nNewline = s.find('\n', nLine);
        const size_t nLen = (nNewline == std::string::npos ? s.size() : nNewline) - nLine;
        if (nLen == 0 || (nLen == 1 && s[nLine] == '\r')) return nNewline == std::string::npos ? s.size() : nNewline + 1;
    }
    return s.size();
}

// Most a request may take before its body: the request line and 101 header
// lines, each read to one byte past the line limit.
constexpr size_t MAX_BEFORE_BODY = (MAX_HTTP_LINE + 1) * (MAX_HTTP_HEADER_LINES + 2);

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    // Replies carry the date; a fixed clock makes them comparable. A password
    // of 20 characters or more is refused without the pause.
    SetMockTime(1'700'000'000);
    mapArgs["-rpcpassword"] = fuzz::RPC_FUZZ_PASSWORD;
    rpc_credentials = std::string(fuzz::RPC_FUZZ_USER) + ":" + fuzz::RPC_FUZZ_PASSWORD;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string REPLY_404 = HTTPReply(HTTP_NOT_FOUND, "", false);
    static const std::string REPLY_401 = HTTPReply(HTTP_UNAUTHORIZED, "", false);
    const std::string input(reinterpret_cast<const char*>(data), size);
    MemoryConnection conn(data, size);

    for (;;) {
        const size_t nStart = conn.buf.Consumed();
        const size_t nOutBefore = conn.buf.out.size();
        std::string strBody;
        bool fKeepAlive = false;
        const bool fRead = ReadRPCRequest(&conn, strBody, fKeepAlive);
        const size_t nConsumed = conn.buf.Consumed() - nStart;
        const std::string strReply = conn.buf.out.substr(nOutBefore);
        const size_t nHeaderEnd = HeaderEnd(input, nStart);

        if (!fRead) {
            if (!strReply.empty()) {
                FUZZ_ASSERT(strReply == REPLY_404 || strReply == REPLY_401);
                FUZZ_ASSERT(conn.buf.Consumed() == nHeaderEnd);
            } else {
                FUZZ_ASSERT(conn.buf.AtEnd() || nConsumed <= MAX_BEFORE_BODY);
            }
            break;
        }
        FUZZ_ASSERT(strReply.empty());
        FUZZ_ASSERT(strBody.size() <= static_cast<size_t>(MAX_HTTP_CONTENT_LENGTH));
        FUZZ_ASSERT(conn.buf.Consumed() == nHeaderEnd + strBody.size());
        FUZZ_ASSERT(input.compare(nHeaderEnd, strBody.size(), strBody) == 0);
        if (!fKeepAlive) break;
    }
    return 0;
}
