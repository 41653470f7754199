// The socket layer: thin wrappers over the POSIX calls with the rules of the header.
#include "net/socket.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

// Thin calls into the POSIX socket API that report failure through their return value and leave
// the reason in errno. A caller must therefore fetch the code with GetLastSocketError before
// another call on the same thread overwrites it. WaitSocket and RecvAll are the two that loop:
// both measure against a fixed steady_clock deadline, so neither interruptions nor small pieces of
// data stretch the wait, and RecvAll alternates WaitSocket with RecvSocket until its buffer is
// full.
int GetLastSocketError()
{
    return errno;
}

bool IsSocketErrorTransient(int nErr)
{
    return nErr == EAGAIN || nErr == EWOULDBLOCK || nErr == EINTR || nErr == EINPROGRESS || nErr == EMSGSIZE;
}

std::string SocketErrorString(int nErr)
{
    char buf[256];
    buf[0] = 0;
    // The GNU form returns the text, which may or may not live in buf.
    const char* psz = strerror_r(nErr, buf, sizeof(buf));
    return psz ? std::string(psz) : std::string();
}

SOCKET CreateSocket(int nFamily)
{
    // SOCK_CLOEXEC is set in the same call that makes the descriptor; a separate fcntl would leave
    // a moment in which another thread's fork and exec could inherit it.
    return socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

bool SetSocketNonBlocking(SOCKET hSocket, bool fNonBlocking)
{
    const int nFlags = fcntl(hSocket, F_GETFL, 0);
    if (nFlags == -1)
        return false;
    const int nNewFlags = fNonBlocking ? (nFlags | O_NONBLOCK) : (nFlags & ~O_NONBLOCK);
    // When the mode is already right, the comparison short-circuits and the second fcntl is saved.
    return nNewFlags == nFlags || fcntl(hSocket, F_SETFL, nNewFlags) != -1;
}

bool CloseSocket(SOCKET& hSocket)
{
    if (hSocket == INVALID_SOCKET)
        return false;
    // Linux releases the descriptor even when close is interrupted, so it is
    // never repeated: a second close could hit a number reused meanwhile.
    const int nRet = close(hSocket);
    // The caller's variable is cleared through the reference, so a repeated CloseSocket on it
    // returns false without touching a descriptor.
    hSocket = INVALID_SOCKET;
    return nRet == 0;
}

bool ShutdownSocket(SOCKET hSocket)
{
    return shutdown(hSocket, SHUT_RDWR) == 0;
}

ssize_t SendSocket(SOCKET hSocket, const void* pch, size_t nBytes)
{
    return send(hSocket, pch, nBytes, MSG_NOSIGNAL);
}

ssize_t RecvSocket(SOCKET hSocket, void* pch, size_t nBytes)
{
    return recv(hSocket, pch, nBytes, 0);
}

int WaitSocket(SOCKET hSocket, short nEvents, int64_t nTimeoutMillis)
{
    using namespace std::chrono;
    // Fixed once before the loop, so a wait that is interrupted several times still ends at the
    // same moment.
    const steady_clock::time_point deadline = steady_clock::now() + milliseconds(nTimeoutMillis);
    while (true) {
        // Rounded up: with 0.4 ms left poll gets 1, whereas rounding down to 0 would make the loop
        // spin until the deadline.
        const int64_t nLeft = ceil<milliseconds>(deadline - steady_clock::now()).count();
        struct pollfd pfd;
        pfd.fd = hSocket;
        pfd.events = nEvents;
        pfd.revents = 0;
        // Clamped at 0 because poll takes a negative time-out as waiting forever.
        const int nRet = poll(&pfd, 1, static_cast<int>(nLeft > 0 ? nLeft : 0));
        if (nRet == SOCKET_ERROR) {
            if (errno == EINTR)
                continue;
            return SOCKET_ERROR;
        }
        if (nRet == 0) {
            // A wait cut short by the clock's granularity waits out the rest.
            if (steady_clock::now() < deadline)
                continue;
            return 0;
        }
        // For a descriptor that is not open poll itself succeeds and sets no errno, so the error
        // is turned into EBADF for the caller.
        if (pfd.revents & POLLNVAL) {
            errno = EBADF;
            return SOCKET_ERROR;
        }
        return 1;
    }
}

bool RecvAll(SOCKET hSocket, void* pch, size_t nBytes, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    char* pchOut = static_cast<char*>(pch);
    // Asking for 0 bytes returns true without touching the socket. For 4 bytes arriving as 1 and
    // 3, the first pass leaves pchOut one further and nBytes at 3, the second ends the loop.
    while (nBytes > 0) {
        const int64_t nLeft = ceil<milliseconds>(deadline - steady_clock::now()).count();
        if (nLeft <= 0)
            return false;
        const int nReady = WaitSocket(hSocket, POLLIN, nLeft);
        if (nReady <= 0)
            return false;
        const ssize_t nRead = RecvSocket(hSocket, pchOut, nBytes);
        if (nRead == 0)
            return false;
        if (nRead == SOCKET_ERROR) {
            // Readiness is only a hint, so a receive that finds nothing goes back to waiting,
            // still under the same deadline.
            if (IsSocketErrorTransient(errno))
                continue;
            return false;
        }
        pchOut += nRead;
        nBytes -= static_cast<size_t>(nRead);
    }
    return true;
}

bool GetSocketPendingError(SOCKET hSocket, int& nErr)
{
    socklen_t nLen = sizeof(nErr);
    // Reading SO_ERROR also clears it, so a second query does not see the same error again.
    return getsockopt(hSocket, SOL_SOCKET, SO_ERROR, &nErr, &nLen) != SOCKET_ERROR;
}

SOCKET AcceptSocket(SOCKET hListenSocket, struct sockaddr* addr, socklen_t* addrlen)
{
    return accept4(hListenSocket, addr, addrlen, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

bool SetSocketReuseAddress(SOCKET hSocket)
{
    const int nOne = 1;
    // Takes effect for a later bind, so it has to be set before the socket is bound.
    return setsockopt(hSocket, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne)) != SOCKET_ERROR;
}

bool SetSocketNoDelay(SOCKET hSocket)
{
    const int nOne = 1;
    return setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne)) != SOCKET_ERROR;
}

bool SetSocketIPv6Only(SOCKET hSocket)
{
    const int nOne = 1;
    return setsockopt(hSocket, IPPROTO_IPV6, IPV6_V6ONLY, &nOne, sizeof(nOne)) != SOCKET_ERROR;
}
