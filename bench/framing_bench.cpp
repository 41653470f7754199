// Message framing over one loopback TCP connection in one process: a peer
// queuing messages (PushMessage, the optimistic write, SocketSendData for the
// rest) to a peer cutting them out of what it receives (recv, ReceiveMsgBytes)
// and testing each checksum as message processing does; against the same
// bytes through plain send and recv, and against Hash alone. Then the framing
// alone, without a socket or a checksum: 1 MiB messages handed to
// ReceiveMsgBytes in the 64 KiB pieces one recv gives, each complete message
// taken off the queue and freed as message processing does, against copying
// the same pieces into one buffer with memcpy; framed_to_memcpy is the figure.
#include "net/node.h"
#include "net/socket.h"
#include "util/hash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A connected pair of TCP sockets on 127.0.0.1, both blocking.
struct LoopbackPair {
    int sender = -1;
    int receiver = -1;

    LoopbackPair()
    {
        const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        bind(listener, reinterpret_cast<struct sockaddr*>(&addr), len);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<struct sockaddr*>(&addr), &len);
        sender = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connect(sender, reinterpret_cast<struct sockaddr*>(&addr), len);
        receiver = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        close(listener);
    }
};

CPeerAddress Loopback()
{
    struct in_addr a;
    a.s_addr = htonl(INADDR_LOOPBACK);
    return CPeerAddress(CNetEndpoint(a, 5556));
}

// Messages per iteration: enough that draining the pipeline at the end of an
// iteration costs little.
int64_t BatchFor(int64_t nPayload)
{
    return nPayload >= 65536 ? 32 : 20000;
}

void FramedMessages(benchmark::State& state)
{
    const size_t nPayload = static_cast<size_t>(state.range(0));
    const int64_t nBatch = BatchFor(state.range(0));
    LoopbackPair pair;
    SetSocketNonBlocking(pair.sender, true);
    CNode sender(pair.sender, Loopback(), "", true);  // inbound: sends no "version"
    CNode receiver(pair.receiver, Loopback(), "", true);

    // The receiving side: what the socket thread and message processing do
    // with the bytes of one peer.
    std::atomic<int64_t> nReceived{0};
    std::atomic<bool> fChecksumsGood{true};
    std::thread recvThread([&] {
        char buf[65536];
        for (;;) {
            const ssize_t n = RecvSocket(pair.receiver, buf, sizeof(buf));
            if (n <= 0)
                break;
            LOCK(receiver.cs_vRecvMsg);
            if (!receiver.ReceiveMsgBytes(buf, static_cast<unsigned int>(n)))
                break;
            while (!receiver.vRecvMsg.empty() && receiver.vRecvMsg.front().IsComplete()) {
                const CNetMessage& msg = receiver.vRecvMsg.front();
                const uint256 hash = Hash(msg.ssPayload.begin(), msg.ssPayload.begin() + msg.msgHeader.nMessageSize);
                uint32_t nChecksum;
                std::memcpy(&nChecksum, hash.begin(), sizeof(nChecksum));
                if (nChecksum != msg.msgHeader.nChecksum)
                    fChecksumsGood = false;
                receiver.vRecvMsg.pop_front();
                nReceived++;
            }
        }
    });

    CDataStream payload(SER_NETWORK, PROTOCOL_VERSION);
    const std::string bytes(nPayload, 'x');
    payload.write(bytes.data(), bytes.size());

    int64_t nSent = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < nBatch; i++) {
            sender.PushMessage("tx", payload);
            // What the optimistic write left, the socket thread finishes.
            while (sender.nSendSize != 0) {
                struct pollfd pfd = {pair.sender, POLLOUT, 0};
                poll(&pfd, 1, -1);
                LOCK(sender.cs_vSend);
                SocketSendData(&sender);
            }
        }
        nSent += nBatch;
        while (nReceived < nSent)
            std::this_thread::yield();
    }
    ShutdownSocket(pair.sender);
    recvThread.join();
    if (!fChecksumsGood)
        state.SkipWithError("checksum mismatch");
    state.SetItemsProcessed(nSent);
    state.SetBytesProcessed(nSent * static_cast<int64_t>(nPayload + CMessageHeader::HEADER_SIZE));
}

void RawMessages(benchmark::State& state)
{
    const size_t nPayload = static_cast<size_t>(state.range(0));
    const int64_t nBatch = BatchFor(state.range(0));
    const size_t nMessage = nPayload + CMessageHeader::HEADER_SIZE;
    LoopbackPair pair;

    std::atomic<int64_t> nReceivedBytes{0};
    std::thread recvThread([&] {
        char buf[65536];
        for (;;) {
            const ssize_t n = RecvSocket(pair.receiver, buf, sizeof(buf));
            if (n <= 0)
                break;
            nReceivedBytes += n;
        }
    });

    const std::string message(nMessage, 'x');
    int64_t nSentBytes = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < nBatch; i++) {
            for (size_t nDone = 0; nDone < nMessage;) {
                const ssize_t n = SendSocket(pair.sender, message.data() + nDone, nMessage - nDone);
                if (n <= 0)
                    break;
                nDone += static_cast<size_t>(n);
            }
        }
        nSentBytes += nBatch * static_cast<int64_t>(nMessage);
        while (nReceivedBytes < nSentBytes)
            std::this_thread::yield();
    }
    ShutdownSocket(pair.sender);
    recvThread.join();
    close(pair.sender);
    close(pair.receiver);
    state.SetItemsProcessed(nSentBytes / static_cast<int64_t>(nMessage));
    state.SetBytesProcessed(nSentBytes);
}

// The bytes of nMessages messages of nPayload bytes each, as a peer sends them.
std::string MessageStream(size_t nPayload, int nMessages)
{
    CDataStream payload(SER_NETWORK, PROTOCOL_VERSION);
    const std::string bytes(nPayload, 'x');
    payload.write(bytes.data(), bytes.size());
    CNode sender(INVALID_SOCKET, Loopback(), "", true);
    std::string stream;
    for (int i = 0; i < nMessages; i++) {
        sender.PushMessage("block", payload);
        LOCK(sender.cs_vSend);
        for (const CSerializeData& msg : sender.vSendMsg) stream.append(msg.begin(), msg.end());
        sender.vSendMsg.clear();
        sender.nSendSize = 0;
    }
    return stream;
}

constexpr size_t RECV_PIECE = 65536;
constexpr int MESSAGES_PER_PASS = 16;

void FrameOneMiBInMemory(benchmark::State& state)
{
    const std::string stream = MessageStream(1 << 20, MESSAGES_PER_PASS);
    CNode receiver(INVALID_SOCKET, Loopback(), "", true);
    int64_t nMessages = 0;
    for (auto _ : state) {
        LOCK(receiver.cs_vRecvMsg);
        for (size_t nPos = 0; nPos < stream.size(); nPos += RECV_PIECE) {
            const size_t nPiece = std::min(RECV_PIECE, stream.size() - nPos);
            if (!receiver.ReceiveMsgBytes(stream.data() + nPos, static_cast<unsigned int>(nPiece))) {
                state.SkipWithError("refused");
                return;
            }
            while (!receiver.vRecvMsg.empty() && receiver.vRecvMsg.front().IsComplete()) {
                CNetMessage msg = std::move(receiver.vRecvMsg.front());
                receiver.vRecvMsg.pop_front();
                benchmark::DoNotOptimize(&*msg.ssPayload.begin());
                nMessages++;
            }
        }
    }
    if (nMessages != state.iterations() * MESSAGES_PER_PASS)
        state.SkipWithError("messages lost");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

void MemcpyOneMiBPieces(benchmark::State& state)
{
    const std::string stream = MessageStream(1 << 20, MESSAGES_PER_PASS);
    const size_t nMessage = stream.size() / MESSAGES_PER_PASS;
    std::vector<char> buffer(nMessage);
    for (auto _ : state) {
        for (size_t nPos = 0; nPos < stream.size(); nPos += RECV_PIECE) {
            const size_t nPiece = std::min(RECV_PIECE, stream.size() - nPos);
            // Where the piece lands in its message, as framing would place it.
            const size_t nAt = nPos % nMessage;
            const size_t nFirst = std::min(nPiece, nMessage - nAt);
            std::memcpy(buffer.data() + nAt, stream.data() + nPos, nFirst);
            std::memcpy(buffer.data(), stream.data() + nPos + nFirst, nPiece - nFirst);
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream.size()));
}

void HashOneMiB(benchmark::State& state)
{
    const std::string bytes(1 << 20, 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(Hash(bytes.begin(), bytes.end()));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

} // namespace

BENCHMARK(FramedMessages)->Arg(36)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RawMessages)->Arg(36)->Arg(1 << 20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(HashOneMiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameOneMiBInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(MemcpyOneMiBPieces)->Unit(benchmark::kMillisecond);
