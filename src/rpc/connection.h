// The client's RPC connection bytes: the TCP socket with its idle limit, the
// device that moves bytes through TLS or straight to the socket (the TLS
// handshake made lazily on the first transfer) and the buffered text stream
// over it. The server's connections are in service.cpp.
#ifndef ZELVO_RPC_CONNECTION_H
#define ZELVO_RPC_CONNECTION_H

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <iostream>
#include <streambuf>
#include <string>

// A TCP socket whose blocking reads and writes give up after a time without
// progress. It is the layer below the TLS stream (and is used directly when
// TLS is off): each read_some or write_some waits, with poll, at most
// nIdleMillis for the socket to become ready (-1: without limit), then
// transfers what it can; a wait that runs out fails with
// boost::asio::error::timed_out. The socket is switched to non-blocking mode
// for the transfers once it is open (SetIdleLimit). Sends never raise SIGPIPE
// (Boost.Asio passes MSG_NOSIGNAL).
class RPCSocket
{
public:
    using lowest_layer_type = boost::asio::ip::tcp::socket::lowest_layer_type;
    using executor_type = boost::asio::ip::tcp::socket::executor_type;

    explicit RPCSocket(boost::asio::io_context& io) : socket(io) {}

    boost::asio::ip::tcp::socket& Socket() { return socket; }
    lowest_layer_type& lowest_layer() { return socket.lowest_layer(); }
    const lowest_layer_type& lowest_layer() const { return socket.lowest_layer(); }
    executor_type get_executor() { return socket.get_executor(); }

    // Sets the wait limit and the socket's non-blocking mode; call once the
    // socket is open (accepted or connected). False when the mode cannot be set.
    bool SetIdleLimit(int nMillis);

    // At least one byte (unless the buffers are empty), after at most the idle
    // limit of waiting; 0 and the error on failure (eof when the peer closed).
    template <typename MutableBufferSequence>
    size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec)
    {
        for (;;) {
            const size_t n = socket.read_some(buffers, ec);
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) return n;
            if (!WaitReady(true, ec)) return 0;
        }
    }

    template <typename ConstBufferSequence>
    size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec)
    {
        for (;;) {
            const size_t n = socket.write_some(buffers, ec);
            if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) return n;
            if (!WaitReady(false, ec)) return 0;
        }
    }

private:
    boost::asio::ip::tcp::socket socket;
    int nIdleMillis = -1;

    // Waits until the socket can be read (fRead) or written; false with ec set
    // when the idle limit passes or poll fails. A hang-up or socket error
    // counts as ready, so that the transfer itself reports it.
    bool WaitReady(bool fRead, boost::system::error_code& ec);
};

using RPCTLSStream = boost::asio::ssl::stream<RPCSocket>;

// Moves bytes between a stream buffer and the connection: through the TLS
// layer with fUseSSL, else straight to the socket. The TLS handshake is made
// once, on the first transfer: a read makes it as server (the side that reads
// first), a write as client. Failures throw boost::system::system_error whose
// text begins with the step: "handshake", "read_some", "write".
class SSLIOStreamDevice
{
public:
    SSLIOStreamDevice(RPCTLSStream& streamIn, bool fUseSSLIn)
        : fNeedHandshake(fUseSSLIn), fUseSSL(fUseSSLIn), stream(streamIn)
    {
    }

    // The TLS handshake in the given role, at most once: the flag is cleared
    // before it is tried, so a failed handshake is never tried again.
    void handshake(boost::asio::ssl::stream_base::handshake_type role);

    // Reads at least one and at most n bytes; throws on failure (also at the
    // peer's orderly close).
    std::streamsize read(char* s, std::streamsize n);

    // Writes all n bytes; throws on failure.
    std::streamsize write(const char* s, std::streamsize n);

    // The client side: resolves (server, port) for a TCP stream of any family
    // and connects to the first address that accepts, in the resolver's order.
    // True when connected; false when every address failed or none was
    // found. A failed resolution throws boost::system::system_error ("resolve").
    // The connected socket gets no idle limit.
    bool connect(const std::string& server, const std::string& port);

private:
    bool fNeedHandshake;
    bool fUseSSL;
    RPCTLSStream& stream;
};

// A stream buffer over a device: a 4,096-byte input buffer with 4 bytes of
// put-back room before it, and a 4,096-byte output buffer. The device is
// called once per buffer, never per character. An error of the device never
// leaves the buffer: it fails for good (reads give end of file, writes are
// dropped and report failure) and keeps the error's text. Both buffers are
// wiped when it goes.
class SSLIOStreamBuf : public std::streambuf
{
public:
    explicit SSLIOStreamBuf(SSLIOStreamDevice& deviceIn);
    ~SSLIOStreamBuf() override;

    bool Failed() const { return fFailed; }
    const std::string& LastError() const { return strError; }

protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;

private:
    static constexpr size_t BUFFER_SIZE = 4096;
    static constexpr size_t PUTBACK_SIZE = 4;

    SSLIOStreamDevice& device;
    char inBuffer[PUTBACK_SIZE + BUFFER_SIZE];
    char outBuffer[BUFFER_SIZE];
    bool fFailed = false;
    std::string strError;

    // Writes the buffered output; false when the device failed (now or before).
    bool FlushOutput();
};

#endif // ZELVO_RPC_CONNECTION_H
