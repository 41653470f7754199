// Fuzz target: the server's request reader (request line, headers, path,
// Basic credentials, body length) over the input as a connection's bytes.
// Every request either is refused with one of the fixed replies, having read
// nothing past its headers; or ends the connection without a reply; or comes
// back authorized with a body of exactly its declared length (empty when that
// is over 32 MiB), and no byte more. Bytes that arrive in pieces give the
// same result as bytes that arrive at once.
#include "common/fuzz.h"

#include "rpc/protocol.h"
#include "rpc/server.h"
#include "rpc/service.h"
#include "util/args.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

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

struct Outcome {
    RequestStatus status;
    size_t nHeadSize;
    std::string strBody;
    bool fKeepAlive;
};

// The request at the front of the bytes, given whole and at their end.
Outcome ReadAtOnce(const char* data, size_t n)
{
    RequestHeadScan scan;
    RPCRequest req;
    const RequestStatus status = ReadRPCRequest(data, n, true, scan, req);
    return {status, req.nHeadSize, req.strBody, req.fKeepAlive};
}

// The same bytes in growing pieces, the end told only with the last.
Outcome ReadInPieces(const char* data, size_t n)
{
    RequestHeadScan scan;
    RPCRequest req;
    size_t nGiven = 0;
    for (size_t nPiece = 1;; nPiece = nPiece * 2 + 1) {
        nGiven = std::min(n, nGiven + nPiece);
        const RequestStatus status = ReadRPCRequest(data, nGiven, nGiven == n, scan, req);
        if (status != RequestStatus::INCOMPLETE || nGiven == n) return {status, req.nHeadSize, req.strBody, req.fKeepAlive};
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    mapArgs["-rpcpassword"] = fuzz::RPC_FUZZ_PASSWORD;
    rpc_credentials = std::string(fuzz::RPC_FUZZ_USER) + ":" + fuzz::RPC_FUZZ_PASSWORD;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t nStart = 0;
    for (;;) {
        const Outcome whole = ReadAtOnce(input.data() + nStart, size - nStart);
        const Outcome pieces = ReadInPieces(input.data() + nStart, size - nStart);
        FUZZ_ASSERT(whole.status == pieces.status);
        FUZZ_ASSERT(whole.status != RequestStatus::INCOMPLETE);
        if (whole.status == RequestStatus::BROKEN) break;
        FUZZ_ASSERT(whole.nHeadSize == pieces.nHeadSize);
        FUZZ_ASSERT(nStart + whole.nHeadSize == HeaderEnd(input, nStart));
        if (whole.status != RequestStatus::COMPLETE) break;
        FUZZ_ASSERT(whole.strBody == pieces.strBody);
        FUZZ_ASSERT(whole.fKeepAlive == pieces.fKeepAlive);
        FUZZ_ASSERT(whole.strBody.size() <= static_cast<size_t>(MAX_HTTP_CONTENT_LENGTH));
        FUZZ_ASSERT(input.compare(nStart + whole.nHeadSize, whole.strBody.size(), whole.strBody) == 0);
        if (!whole.fKeepAlive) break;
        nStart += whole.nHeadSize + whole.strBody.size();
    }
    return 0;
}
