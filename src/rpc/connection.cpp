// The bytes of the client's RPC connection: socket with idle limit, TLS
// device, stream buffer.
#include "rpc/connection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/crypto.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

// Carries RPC bytes between an iostream and a TCP socket through three layers. SSLIOStreamBuf
// gathers characters and calls the device a buffer at a time; SSLIOStreamDevice passes them
// through TLS or straight to its RPCSocket, which waits in WaitReady whenever a transfer would
// block. On the client side connect must succeed before the first transfer, as it opens the socket
// and sets its mode. Errors are codes in the socket, exceptions in the device's transfers, and a
// lasting failed state in the buffer.
bool RPCSocket::SetIdleLimit(int nMillis)
{
    nIdleMillis = nMillis;
    boost::system::error_code ec;
    // In non-blocking mode a transfer that cannot proceed returns would_block at once, which
    // leaves the waiting to WaitReady and its limit.
    socket.non_blocking(true, ec);
    return !ec;
}

bool RPCSocket::WaitReady(bool fRead, boost::system::error_code& ec)
{
    struct pollfd pfd = {};
    pfd.fd = socket.native_handle();
    pfd.events = fRead ? POLLIN : POLLOUT;
    // Fixed once, so that a signal does not restart the limit: with 30000 ms, an interruption
    // after 12000 leaves 18000 for the next poll. With -1 the value is not used.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nIdleMillis);
    for (;;) {
        int nWait = -1;
        if (nIdleMillis >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            nWait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int n = poll(&pfd, 1, nWait);
        if (n > 0) {
            ec.clear();
            return true;
        }
        if (n == 0) {
            ec = boost::asio::error::timed_out;
            return false;
        }
        if (errno != EINTR) {
            ec = boost::system::error_code(errno, boost::system::system_category());
            return false;
        }
    }
}

void SSLIOStreamDevice::handshake(boost::asio::ssl::stream_base::handshake_type role)
{
    if (!fNeedHandshake) return;
    fNeedHandshake = false;
    boost::system::error_code ec;
    stream.handshake(role, ec);
    if (ec) throw boost::system::system_error(ec, "handshake");
}

std::streamsize SSLIOStreamDevice::read(char* s, std::streamsize n)
{
    handshake(boost::asio::ssl::stream_base::server);
    boost::system::error_code ec;
    const auto buffer = boost::asio::buffer(s, static_cast<size_t>(n));
    const size_t nRead = fUseSSL ? stream.read_some(buffer, ec) : stream.next_layer().read_some(buffer, ec);
    if (ec) throw boost::system::system_error(ec, "read_some");
    return static_cast<std::streamsize>(nRead);
}

std::streamsize SSLIOStreamDevice::write(const char* s, std::streamsize n)
{
    handshake(boost::asio::ssl::stream_base::client);
    boost::system::error_code ec;
    const auto buffer = boost::asio::buffer(s, static_cast<size_t>(n));
    if (fUseSSL)
        boost::asio::write(stream, buffer, ec);
    else
        boost::asio::write(stream.next_layer(), buffer, ec);
    if (ec) throw boost::system::system_error(ec, "write");
    return n;
}

bool SSLIOStreamDevice::connect(const std::string& server, const std::string& port)
{
    boost::asio::ip::tcp::resolver resolver(stream.get_executor());
    boost::system::error_code ec;
    const auto endpoints = resolver.resolve(server, port, ec);
    if (ec) throw boost::system::system_error(ec, "resolve");
    boost::asio::ip::tcp::socket& socket = stream.next_layer().Socket();
    // Stands as the result when the resolver gives no endpoints and the loop makes no pass, so
    // that false is returned.
    ec = boost::asio::error::host_not_found;
    for (const auto& entry : endpoints) {
        boost::system::error_code ecIgnored;
        // A socket whose connect failed stays open with its address family; once closed, the next
        // connect opens it anew for its own endpoint, IPv6 after IPv4 for instance.
        if (socket.is_open()) socket.close(ecIgnored);
        socket.connect(entry.endpoint(), ec);
        if (!ec) break;
    }
    if (ec) return false;
    return stream.next_layer().SetIdleLimit(-1);
}

SSLIOStreamBuf::SSLIOStreamBuf(SSLIOStreamDevice& deviceIn) : device(deviceIn)
{
    setg(inBuffer + PUTBACK_SIZE, inBuffer + PUTBACK_SIZE, inBuffer + PUTBACK_SIZE);
    setp(outBuffer, outBuffer + BUFFER_SIZE);
}

SSLIOStreamBuf::~SSLIOStreamBuf()
{
    // Every request's credentials passed through here, and some requests
    // carry passphrases or keys.
    OPENSSL_cleanse(inBuffer, sizeof(inBuffer));
    // Output still buffered is wiped here, not sent, so it must be flushed before the buffer goes.
    OPENSSL_cleanse(outBuffer, sizeof(outBuffer));
}

SSLIOStreamBuf::int_type SSLIOStreamBuf::underflow()
{
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (fFailed) return traits_type::eof();
    // Keep up to PUTBACK_SIZE characters already read in front of the new ones.
    const size_t nKeep = std::min<size_t>(PUTBACK_SIZE, static_cast<size_t>(gptr() - eback()));
    // The ranges can overlap, hence memmove. After a full buffer is used up, the characters at
    // 4096 to 4099 move to 0 to 3 and new ones start at 4.
    std::memmove(inBuffer + PUTBACK_SIZE - nKeep, gptr() - nKeep, nKeep);
    try {
        const std::streamsize n = device.read(inBuffer + PUTBACK_SIZE, BUFFER_SIZE);
        setg(inBuffer + PUTBACK_SIZE - nKeep, inBuffer + PUTBACK_SIZE, inBuffer + PUTBACK_SIZE + n);
    } catch (const std::exception& e) {
        // The peer's close ends up here as well, and output shares the flag, so later writes fail
        // too.
        fFailed = true;
        strError = e.what();
        setg(inBuffer + PUTBACK_SIZE, inBuffer + PUTBACK_SIZE, inBuffer + PUTBACK_SIZE);
        return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
}

bool SSLIOStreamBuf::FlushOutput()
{
    const std::streamsize n = pptr() - pbase();
    // Only the pointers are reset; the bytes stay in place for the write below. Doing it before
    // the checks empties the buffer on failure too.
    setp(outBuffer, outBuffer + BUFFER_SIZE);
    if (fFailed) return false;
    if (n == 0) return true;
    try {
        device.write(outBuffer, n);
    } catch (const std::exception& e) {
        fFailed = true;
        strError = e.what();
        return false;
    }
    return true;
}

SSLIOStreamBuf::int_type SSLIOStreamBuf::overflow(int_type c)
{
    if (!FlushOutput()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    // c may be eof, a request to flush without adding a character; not_eof then returns another
    // value, so that success is not taken for failure.
    return traits_type::not_eof(c);
}

int SSLIOStreamBuf::sync() { return FlushOutput() ? 0 : -1; }
