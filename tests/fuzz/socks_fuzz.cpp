// Fuzz target: a proxy's answers from arbitrary bytes. The first byte picks
// SOCKS 4 (odd) or SOCKS 5 (even); the rest is everything the proxy sends
// before it hangs up. The exchange succeeds exactly when the answers are
// well formed (checked here from the byte layouts), sends exactly the
// requests that were due, and closes its socket on failure.
#include "common/fuzz.h"

#include "net/netaddress.h"
#include "net/proxy.h"
#include "net/socket.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Whether the bytes are a SOCKS 5 greeting answer and a success reply with a
// complete bound address and port.
bool Socks5WellFormed(const uint8_t* p, size_t n)
{
    if (n < 2 || p[0] != 0x05 || p[1] != 0x00) return false;
    p += 2;
    n -= 2;
    if (n < 4 || p[0] != 0x05 || p[1] != 0x00 || p[2] != 0x00) return false;
    size_t nAddr;
    switch (p[3]) {
    case 0x01: nAddr = 4; break;
    case 0x04: nAddr = 16; break;
    case 0x03:
        if (n < 5) return false;
        nAddr = 1 + p[4];
        break;
    default: return false;
    }
    return n >= 4 + nAddr + 2;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    nConnectTimeout = 1000;  // the proxy's end hangs up, so no read waits for it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096) return 0;
    const bool fSocks4 = data[0] & 1;
    data++;
    size--;

    int fds[2];
    FUZZ_ASSERT(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    SOCKET s = fds[0];
    // The whole answer waits in the buffer before the exchange starts.
    FUZZ_ASSERT(size == 0 || SendSocket(fds[1], data, size) == static_cast<ssize_t>(size));
    shutdown(fds[1], SHUT_WR);

    bool fOk;
    bool fExpected;
    if (fSocks4) {
        fOk = Socks4Connect(CNetEndpoint("127.0.0.1:5556"), s);
        fExpected = size >= 8 && data[1] == 0x5a;
    } else {
        fOk = Socks5Connect("peer.example", 5556, s);
        fExpected = Socks5WellFormed(data, size);
    }
    FUZZ_ASSERT(fOk == fExpected);
    FUZZ_ASSERT((s == INVALID_SOCKET) == !fOk);

    // What the proxy's end read is exactly the requests that were due.
    std::vector<uint8_t> sent(1024);
    const ssize_t nSent = recv(fds[1], sent.data(), sent.size(), MSG_DONTWAIT);
    if (fSocks4) {
        FUZZ_ASSERT(nSent == 13 && sent[0] == 0x04 && sent[1] == 0x01);
    } else {
        FUZZ_ASSERT(nSent >= 3 && sent[0] == 0x05 && sent[1] == 0x01 && sent[2] == 0x00);
        const bool fRequestSent = size >= 2 && data[0] == 0x05 && data[1] == 0x00;
        FUZZ_ASSERT(nSent == (fRequestSent ? 3 + 5 + 12 + 2 : 3));
    }
    // After a failure the exchange's end is closed: the proxy's end reads the
    // end of the stream (or a reset, when answers were left unread); after a
    // success it is still open.
    char c;
    const ssize_t nMore = recv(fds[1], &c, 1, MSG_DONTWAIT);
    const int nErr = errno;
    if (fOk)
        FUZZ_ASSERT(nMore < 0 && (nErr == EAGAIN || nErr == EWOULDBLOCK));
    else
        FUZZ_ASSERT(nMore == 0 || (nMore < 0 && nErr == ECONNRESET));

    if (fOk) CloseSocket(s);
    close(fds[1]);
    return 0;
}
