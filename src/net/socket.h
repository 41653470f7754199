// The socket layer every network component goes through: descriptors, blocking
// mode, sends that cannot raise SIGPIPE, waits with time-outs, error codes.
//
// Rules for every caller:
// - A SOCKET is a plain descriptor; INVALID_SOCKET (-1) is none. Error codes
//   are errno values; logs print them with "%i" and SocketErrorString gives
//   their text.
// - Every socket is made close-on-exec (CreateSocket, AcceptSocket), so a
//   notify command the node starts never inherits a peer or listening socket.
// - Blocking mode is switched with fcntl (SetSocketNonBlocking) and nothing else.
// - Every send goes through SendSocket, which passes MSG_NOSIGNAL: a peer or
//   proxy that hangs up gives EPIPE, never a signal that ends the process.
// - Waits use poll (WaitSocket), never select: select cannot hold descriptors
//   above 1023, and a node with its database files and peers open gets there.
// - Any thread may ShutdownSocket a socket to stop the thread that uses it;
//   only the thread that owns the socket (for peers: the socket thread) calls
//   CloseSocket. The kernel hands a closed descriptor number to the next open
//   at once, so a close from another thread could make a poll or recv still
//   running on the old number act on an unrelated file.
// - IsSocketErrorTransient names the errors after which a non-blocking send,
//   receive or connect is simply tried again later.
#ifndef ZELVO_NET_SOCKET_H
#define ZELVO_NET_SOCKET_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

typedef int SOCKET;
static constexpr SOCKET INVALID_SOCKET = -1;
static constexpr int SOCKET_ERROR = -1;

// The error code of this thread's last failed socket call (errno).
int GetLastSocketError();

// EAGAIN/EWOULDBLOCK, EINTR, EINPROGRESS and EMSGSIZE: the operation did not
// fail for good and may be repeated.
bool IsSocketErrorTransient(int nErr);

// The system's text for an error code.
std::string SocketErrorString(int nErr);

// A new blocking TCP stream socket of the family (AF_INET, AF_INET6), made
// close-on-exec. INVALID_SOCKET on failure (GetLastSocketError tells why).
SOCKET CreateSocket(int nFamily);

// Switches the socket to non-blocking (true) or blocking (false) mode through
// fcntl, keeping its other status flags. False when fcntl fails.
bool SetSocketNonBlocking(SOCKET hSocket, bool fNonBlocking);

// Closes the socket and sets the variable to INVALID_SOCKET; nothing for
// INVALID_SOCKET. True when close reported no error (the descriptor is gone
// either way). Only the socket's owning thread may call it (see above).
bool CloseSocket(SOCKET& hSocket);

// Shuts down both directions: a thread blocked in a receive or wait on the
// socket wakes up. Safe from any thread; the descriptor stays open.
bool ShutdownSocket(SOCKET hSocket);

// send with MSG_NOSIGNAL. Returns the bytes taken, or SOCKET_ERROR.
ssize_t SendSocket(SOCKET hSocket, const void* pch, size_t nBytes);

// recv. Returns the bytes read, 0 when the other side closed, or SOCKET_ERROR.
ssize_t RecvSocket(SOCKET hSocket, void* pch, size_t nBytes);

// Waits with poll until the socket is ready for the events (POLLIN, POLLOUT)
// or nTimeoutMillis (0 or more) has passed; an interruption by a signal waits
// on for the rest of the time. Returns 1 when ready (also on hang-up or a
// pending error, which the next call then reports), 0 on time-out,
// SOCKET_ERROR when poll fails.
int WaitSocket(SOCKET hSocket, short nEvents, int64_t nTimeoutMillis);

// Reads exactly nBytes, in as many pieces as they arrive, waiting no later
// than the deadline. False on time-out, when the other side closes first or on
// an error; what arrived until then is in pch.
bool RecvAll(SOCKET hSocket, void* pch, size_t nBytes, std::chrono::steady_clock::time_point deadline);

// The socket's pending error (SO_ERROR, 0 for none) into nErr. False when the
// query itself fails.
bool GetSocketPendingError(SOCKET hSocket, int& nErr);

// For listening sockets: accept4 with SOCK_NONBLOCK and SOCK_CLOEXEC, so an
// accepted peer socket is non-blocking and close-on-exec from the start.
// addr and addrlen as for accept (may be null). INVALID_SOCKET on failure.
SOCKET AcceptSocket(SOCKET hListenSocket, struct sockaddr* addr, socklen_t* addrlen);

// For listening sockets: SO_REUSEADDR, so a restarted node can bind its port
// while old connections are still in TIME_WAIT.
bool SetSocketReuseAddress(SOCKET hSocket);

// For peer sockets: TCP_NODELAY, so that a short message (a request, an
// inventory, a block) leaves at once instead of waiting until the peer has
// acknowledged the one before it; with delayed acknowledgements that wait is
// about 40 ms. The bytes sent are the same.
bool SetSocketNoDelay(SOCKET hSocket);

// For listening IPv6 sockets: IPV6_V6ONLY, so that the IPv6 socket leaves
// IPv4 to a socket of its own.
bool SetSocketIPv6Only(SOCKET hSocket);

#endif // ZELVO_NET_SOCKET_H
