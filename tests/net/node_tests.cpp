// A peer connection: the receive side cut into messages, the send side over
// real socket pairs, the "version" message against a python3 reference, the
// inventory, address and request queues, misbehaviour and bans, statistics,
// references, the byte counters and the node signals.
#include "net/node.h"

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "common/chain/blockindex_fixture.h"
#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/peers.h"
#include "common/process.h"
#include "net/localaddress.h"
#include "net/proxy.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/strencodings.h"
#include "util/timedata.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <random>
#include <stdexcept>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The initializer registers the environment during static initialization, before any test runs.
// The framework takes ownership of the object, so the pointer is never deleted here.
const auto* const categories = ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"net"}, false));

// The mock time every NodeTest starts at. Expected times are written relative to it, so a test
// that moves the clock must do so after SetUp.
constexpr int64_t T0 = 1'600'000'000;

std::string Hex(const CSerializeData& data)
{
    return HexStr(data.begin(), data.end());
}

std::string MessageStartHex()
{
    return HexStr(Params().MessageStart(), Params().MessageStart() + 4);
}

// A whole message as the wire carries it: message start, command padded to
// 12 bytes, payload size, the first 4 bytes of the payload's double SHA-256.
std::string Frame(const char* command, const std::string& payload, uint32_t nSize)
{
    // The announced size comes from nSize and not from the payload, so a caller can build a header
    // that promises more bytes than follow. The checksum covers only the payload passed in.
    std::string msg(reinterpret_cast<const char*>(Params().MessageStart()), 4);
    std::string cmd(command);
    // Fills the command up with zero bytes: "ping" gets eight of them. A command longer than 12
    // characters would be cut.
    cmd.resize(12, '\0');
    msg += cmd;
    // The size goes out lowest byte first whatever the host's byte order: 300,000 is 0x000493e0
    // and becomes e0 93 04 00.
    for (int i = 0; i < 4; i++)
        msg += static_cast<char>(nSize >> (8 * i));
    const uint256 hash = Hash(payload.begin(), payload.end());
    msg.append(reinterpret_cast<const char*>(hash.begin()), 4);
    return msg + payload;
}

// The ordinary case, in which the header announces exactly the payload that follows.
std::string Frame(const char* command, const std::string& payload)
{
    return Frame(command, payload, static_cast<uint32_t>(payload.size()));
}

std::string HeaderHex(const char* command, uint32_t nSize, const std::string& payload)
{
    // The first 24 bytes are the header: 4 for the message start, 12 for the command, 4 for the
    // size and 4 for the checksum.
    return HexStr(Frame(command, payload, nSize).substr(0, 24));
}

std::string RandomBytes(size_t n, unsigned int seed)
{
    // The standard fixes this generator's output for a given seed, so a failing test sees the same
    // bytes on every run.
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

// Writes two bytes, then fails: a payload that cannot be serialized.
struct Unwritable {
    template <typename Stream>
    void Serialize(Stream& s, int, int) const
    {
        // These bytes are already in the stream when the exception leaves, so the send code has
        // something half-written to clean up.
        s.write("ab", 2);
        throw std::runtime_error("cannot write");
    }
};

// Tells whether cs is free, asked from a second thread. A try from the calling thread would prove
// nothing: a recursive mutex lets its owner in again, and for a plain one the attempt is
// undefined. The join makes the result visible here without an atomic.
bool OtherThreadGets(CCriticalSection& cs)
{
    bool fFree = false;
    std::thread t([&] {
        TRY_LOCK(cs, lock);
        fFree = lock.owns_lock();
    });
    t.join();
    return fFree;
}

// Runs f while another thread holds cs.
template <typename F>
void WhileHeldElsewhere(CCriticalSection& cs, F f)
{
    // fHeld makes sure that f starts only after the lock is taken, and fDone keeps the lock until
    // f has returned. So f must not block on cs: the holder would wait for f and f for the holder.
    std::atomic<bool> fHeld{false}, fDone{false};
    std::thread holder([&] {
        LOCK(cs);
        fHeld = true;
        while (!fDone)
            std::this_thread::yield();
    });
    while (!fHeld)
        std::this_thread::yield();
    f();
    fDone = true;
    holder.join();
}

bool DescriptorOpen(int fd)
{
    // Reading the descriptor flags fails only for a number that is not open. Numbers are reused,
    // so the answer holds for a given socket only while nothing else has been opened since it was
    // closed.
    return fcntl(fd, F_GETFD) != -1;
}

// A connected pair of stream sockets: ours (non-blocking, for the peer under
// test, which owns it) and theirs, the far end the test reads and writes.
class SocketPair
{
public:
    // A small nSendBuffer makes the kernel take only part of a large message, which leaves a
    // remainder in the peer's queue. With 0 the system's default size stays.
    explicit SocketPair(int nSendBuffer = 0)
    {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = fds[0];
        theirs = fds[1];
        EXPECT_TRUE(SetSocketNonBlocking(ours, true));
        // The far end must not block either, or ReadAvailable would hang once the socket is
        // drained.
        EXPECT_TRUE(SetSocketNonBlocking(theirs, true));
        if (nSendBuffer)
            setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &nSendBuffer, sizeof(nSendBuffer));
    }
    // Closes the far end only. The other descriptor belongs to the peer built on it, and closing
    // it here as well could hit a number that is in use again.
    ~SocketPair() { CloseTheirs(); }
    // A copy would hold the same descriptor and close it a second time.
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    // Everything the far end can read now (at most nMax bytes).
    std::string ReadAvailable(size_t nMax = SIZE_MAX)
    {
        std::string out;
        char buf[65536];
        while (out.size() < nMax) {
            // The request is capped at what is still missing, so the result never exceeds nMax. An
            // empty socket, the end of the stream and an error all end the loop, and callers get
            // what was read up to then.
            const ssize_t n = recv(theirs, buf, std::min(sizeof(buf), nMax - out.size()), 0);
            if (n <= 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
    void CloseTheirs()
    {
        if (theirs >= 0)
            close(theirs);
        // Makes a second call harmless: a test may close the far end early and the destructor
        // still runs.
        theirs = -1;
    }

    SOCKET ours;
    int theirs;
};

// What one received message shows of itself, for comparing deliveries.
struct MessageView {
    bool fInData;
    bool fComplete;
    unsigned int nHeaderPos;
    unsigned int nPayloadPos;
    std::string header;   // the 24 header fields as parsed, in hex
    std::string payload;  // the payload bytes received

    // Compares every field, so two deliveries match only if positions, states, headers and
    // payloads all agree.
    bool operator==(const MessageView&) const = default;
};

// Takes cs_vRecvMsg itself to copy out what the queued messages show. Callers here let go of their
// own lock first.
std::vector<MessageView> Views(CNode& node)
{
    std::vector<MessageView> v;
    LOCK(node.cs_vRecvMsg);
    for (const CNetMessage& msg : node.vRecvMsg) {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        // Before the last header byte has arrived the header fields are not parsed, so header
        // stays empty for such a message.
        if (msg.fInData)
            ss << msg.msgHeader;
        // The payload buffer may be larger than what has arrived, and by how much depends on the
        // cuts. Only the first nPayloadPos bytes are taken, so that different cuts can be
        // compared.
        v.push_back({msg.fInData, msg.IsComplete(), msg.nHeaderPos, msg.nPayloadPos, HexStr(ss.begin(), ss.end()),
                     std::string(msg.ssPayload.begin(), msg.ssPayload.begin() + msg.nPayloadPos)});
    }
    return v;
}

// Feeds the stream to a fresh peer in the pieces given by the cut positions.
std::vector<MessageView> Deliver(const std::string& stream, const std::vector<size_t>& vCuts)
{
    // The cuts are rising end positions, and the last one must be the stream's length: {3, 10}
    // feeds bytes 0 to 2 and then 3 to 9. The check after the loop catches a list that stops
    // short.
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    size_t nPos = 0;
    for (size_t nCut : vCuts) {
        LOCK(node.cs_vRecvMsg);
        EXPECT_TRUE(node.ReceiveMsgBytes(stream.data() + nPos, static_cast<unsigned int>(nCut - nPos)));
        nPos = nCut;
    }
    EXPECT_EQ(nPos, stream.size());
    return Views(node);
}

// Options, bans, the table of requested items, the sync peer and the mock clock are shared by the
// whole process. The fixture resets them around each test so that none depends on which ran
// before.
class NodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mapArgs.clear();
        ClearBanned();
        mapAlreadyAskedFor.clear();
        SetMockTime(T0);
    }
    void TearDown() override
    {
        mapArgs.clear();
        ClearBanned();
        mapAlreadyAskedFor.clear();
        // A test may have made a peer on its own stack the sync peer. That peer is gone by now,
        // and the pointer must not outlive it.
        pnodeSync = nullptr;
        SetMockTime(0);
    }
};

} // namespace

TEST_F(NodeTest, MessageFraming)
{
    // Without a socket nothing can be written, so each message stays in vSendMsg where its bytes
    // can be examined.
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    EXPECT_EQ(node.ssSend.GetType(), SER_NETWORK);
    EXPECT_EQ(node.ssSend.GetVersion(), 209);

    node.PushMessage("verack");
    node.PushMessage("ping", uint64_t(0x0102030405060708));
    ASSERT_EQ(node.vSendMsg.size(), 2u);

    // An empty payload: size 0 and the checksum of nothing, 5d f6 e0 e2.
    EXPECT_EQ(Hex(node.vSendMsg[0]), MessageStartHex() + "76657261636b000000000000" + "00000000" + "5df6e0e2");
    // The nonce is serialized lowest byte first, so 0x0102030405060708 starts with 08 on the wire.
    const std::string payload("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
    EXPECT_EQ(Hex(node.vSendMsg[1]), HeaderHex("ping", 8, payload) + "0807060504030201");
    // nSendSize counts headers too: 24 for "verack" without a payload, and 24 + 8 for "ping".
    EXPECT_EQ(node.nSendSize, 24u + 32u);
    // ssSend is the scratch stream for one message. Anything left in it would end up at the front
    // of the next one.
    EXPECT_TRUE(node.ssSend.empty());
    EXPECT_TRUE(OtherThreadGets(node.cs_vSend));
}

TEST_F(NodeTest, FailedPayloadLeavesTheQueueAlone)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    node.PushMessage("verack");
    // The integer and the two bytes of Unwritable are already serialized when the exception is
    // thrown. The half-built message must go, while "verack" keeps its place and its 24 bytes in
    // the count.
    EXPECT_THROW(node.PushMessage("tx", uint32_t(5), Unwritable()), std::runtime_error);
    EXPECT_EQ(node.vSendMsg.size(), 1u);
    EXPECT_EQ(node.nSendSize, 24u);
    EXPECT_TRUE(node.ssSend.empty());
    // The lock must be given back on the exception path too, or any other thread sending to this
    // peer would wait forever.
    EXPECT_TRUE(OtherThreadGets(node.cs_vSend));

    // The peer stays usable.
    node.PushMessage("getaddr");
    EXPECT_EQ(node.vSendMsg.size(), 2u);
}

TEST_F(NodeTest, DropMessagesTest)
{
    // Zero, one and a value that is no number all drop the message. A dropped message leaves
    // neither a queue entry nor a byte in the count, and the lock is free afterwards.
    for (const char* value : {"0", "1", "lots"}) {
        mapArgs["-dropmessagestest"] = value;
        CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
        node.PushMessage("ping", uint64_t(1));
        EXPECT_TRUE(node.vSendMsg.empty()) << value;
        EXPECT_EQ(node.nSendSize, 0u) << value;
        EXPECT_TRUE(OtherThreadGets(node.cs_vSend)) << value;
    }
    // With the option absent, the same call queues its message.
    mapArgs.erase("-dropmessagestest");
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    node.PushMessage("ping", uint64_t(1));
    EXPECT_EQ(node.vSendMsg.size(), 1u);
}

TEST_F(NodeTest, ReceivedBytesGiveTheSameMessagesHoweverTheyAreCut)
{
    // Several messages, one with an empty payload and one larger than the
    // 256 KiB the payload buffer may run ahead, then one still arriving.
    std::vector<std::string> vMessages = {
        Frame("verack", ""),
        Frame("ping", RandomBytes(8, 1)),
        Frame("tx", RandomBytes(300'000, 2)),
        Frame("inv", RandomBytes(37, 3)),
    };
    std::string stream;
    std::vector<size_t> vPerMessage;
    for (const std::string& msg : vMessages) {
        stream += msg;
        vPerMessage.push_back(stream.size());
    }
    // Keeps the header and 100 of the 1,000 payload bytes, so the stream ends in the middle of a
    // message.
    stream += Frame("block", RandomBytes(1000, 4)).substr(0, 24 + 100);
    vPerMessage.push_back(stream.size());

    // Delivery in one piece is checked against the messages themselves, then serves as the
    // reference for every other way of cutting.
    const std::vector<MessageView> vWhole = Deliver(stream, {stream.size()});
    ASSERT_EQ(vWhole.size(), 5u);
    for (size_t i = 0; i < 4; i++) {
        EXPECT_TRUE(vWhole[i].fComplete) << i;
        EXPECT_EQ(vWhole[i].header, HexStr(vMessages[i].substr(0, 24))) << i;
        EXPECT_EQ(vWhole[i].payload, vMessages[i].substr(24)) << i;
    }
    // The header has been parsed in full, yet the message must not count as complete with 900
    // bytes still to come.
    EXPECT_TRUE(vWhole[4].fInData);
    EXPECT_FALSE(vWhole[4].fComplete);
    EXPECT_EQ(vWhole[4].nPayloadPos, 100u);

    // Single bytes put a cut inside every header field and at every message boundary.
    std::vector<size_t> vOneByOne;
    for (size_t i = 1; i <= stream.size(); i++)
        vOneByOne.push_back(i);
    EXPECT_TRUE(Deliver(stream, vOneByOne) == vWhole);

    // Here no piece holds parts of two messages, unlike delivery in one piece, where a single call
    // has to start five.
    EXPECT_TRUE(Deliver(stream, vPerMessage) == vWhole);

    for (unsigned int seed = 0; seed < 5; seed++) {
        std::mt19937 rng(seed);
        std::vector<size_t> vCuts;
        for (size_t nPos = 0; nPos < stream.size();) {
            // Each step is 1 to 70,000 bytes long. The minimum makes the last cut land on the end
            // of the stream, as Deliver requires.
            nPos = std::min(stream.size(), nPos + 1 + rng() % 70'000);
            vCuts.push_back(nPos);
        }
        EXPECT_TRUE(Deliver(stream, vCuts) == vWhole) << seed;
    }
}

// The payload buffer's size after each piece as the framing always grew it:
// never more than 256 KiB ahead of the bytes received nor beyond the
// announced size. Reserving a large message's storage once must leave every
// message, every buffer size and the flood rule's count as they were.
struct EarlierFramingSizes {
    struct Message {
        unsigned int nHeaderPos = 0;
        uint32_t nAnnounced = 0;
        unsigned int nPayloadPos = 0;
        uint64_t nBuffer = 0;
        // The header test matters: a new message has 0 bytes received and 0 announced, and would
        // otherwise look complete before its size is known.
        bool IsComplete() const { return nHeaderPos == 24 && nPayloadPos == nAnnounced; }
    };
    std::vector<Message> v;
    // The header bytes of the newest message only, collected across pieces and cleared when the
    // next message starts.
    std::string header;

    // Consumes the piece step by step, each step staying within one header or one payload. A piece
    // may therefore finish one message and begin several more.
    void Feed(const char* pch, unsigned int nBytes)
    {
        while (nBytes > 0) {
            // A message is created only when a byte for it is at hand, so a piece that ends
            // exactly with a message leaves no empty entry behind it.
            if (v.empty() || v.back().IsComplete()) {
                v.emplace_back();
                header.clear();
            }
            Message& msg = v.back();
            unsigned int nCopy;
            if (msg.nHeaderPos < 24) {
                // Stops at the header's end even if more bytes are there. How many payload bytes
                // may follow is known only once the size has been read.
                nCopy = std::min(24 - msg.nHeaderPos, nBytes);
                header.append(pch, nCopy);
                msg.nHeaderPos += nCopy;
                if (msg.nHeaderPos == 24)
                    std::memcpy(&msg.nAnnounced, header.data() + 16, 4);
            } else {
                nCopy = std::min(msg.nAnnounced - msg.nPayloadPos, nBytes);
                // The buffer grows only when the new bytes do not fit. With pieces of 65,536 the
                // first block payload part is 65,512 bytes, giving a buffer of 327,656. The fifth
                // piece fills that exactly, and the sixth raises it to 393,192 + 262,144 =
                // 655,336. The sums are in 64 bits so that they cannot wrap.
                if (msg.nBuffer < uint64_t(msg.nPayloadPos) + nCopy)
                    msg.nBuffer = std::min<uint64_t>(msg.nAnnounced, uint64_t(msg.nPayloadPos) + nCopy + 256 * 1024);
                msg.nPayloadPos += nCopy;
            }
            pch += nCopy;
            nBytes -= nCopy;
        }
    }
};

TEST_F(NodeTest, LargePayloadsAreFramedAsBeforeForEveryCut)
{
    // A block-sized message, one past the size whose storage is set aside at
    // once, small ones between, and a header announcing 32 MiB of which only
    // a little arrives.
    std::string stream = Frame("block", RandomBytes(1 << 20, 11)) + Frame("ping", RandomBytes(8, 12)) +
                         Frame("inv", RandomBytes(2'500'000, 13)) + Frame("verack", "") +
                         Frame("tx", RandomBytes(300'001, 14));
    // The size announced is 33,554,432 bytes, of which 70,000 arrive. The buffer must follow the
    // bytes received and not the announcement.
    stream += Frame("block", "", 32 * 1024 * 1024).substr(0, 24) + RandomBytes(70'000, 15);

    std::vector<std::vector<size_t>> vCutSets;
    // Among the piece sizes are the 256 KiB by which the buffer may run ahead and one byte more,
    // where an error of one in the growth rule would show.
    for (size_t nPiece : {size_t(65536), size_t(1460), size_t(262'144), size_t(262'145), size_t(1'000'003)}) {
        std::vector<size_t> vCuts;
        for (size_t nPos = nPiece; nPos < stream.size(); nPos += nPiece)
            vCuts.push_back(nPos);
        vCutSets.push_back(vCuts);
    }
    for (unsigned int seed = 0; seed < 3; seed++) {
        std::mt19937 rng(seed);
        std::vector<size_t> vCuts;
        for (size_t nPos = 1 + rng() % 300'000; nPos < stream.size(); nPos += 1 + rng() % 300'000)
            vCuts.push_back(nPos);
        vCutSets.push_back(vCuts);
    }

    const std::vector<MessageView> vWhole = Deliver(stream, {stream.size()});
    ASSERT_EQ(vWhole.size(), 6u);
    EXPECT_EQ(vWhole[2].payload.size(), 2'500'000u);
    EXPECT_FALSE(vWhole[5].fComplete);
    for (std::vector<size_t>& vCuts : vCutSets) {
        // The loops above leave out the end of the stream, so it is added here to every set.
        // Without it the last bytes would never be delivered.
        vCuts.push_back(stream.size());
        CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
        EarlierFramingSizes earlier;
        size_t nPos = 0;
        for (size_t nCut : vCuts) {
            // Held for one piece at a time and free again after the loop, where Views takes the
            // same lock.
            LOCK(node.cs_vRecvMsg);
            ASSERT_TRUE(node.ReceiveMsgBytes(stream.data() + nPos, static_cast<unsigned int>(nCut - nPos)));
            earlier.Feed(stream.data() + nPos, static_cast<unsigned int>(nCut - nPos));
            nPos = nCut;
            // Stops the test on a mismatch, because the loop below uses the model's indexes on the
            // peer's queue.
            ASSERT_EQ(node.vRecvMsg.size(), earlier.v.size()) << nCut;
            uint64_t nTotal = 0;
            for (size_t i = 0; i < earlier.v.size(); i++) {
                // This compares the buffer's size and not its capacity: storage may be reserved
                // ahead as long as the size stays as modelled.
                EXPECT_EQ(node.vRecvMsg[i].ssPayload.size(), earlier.v[i].nBuffer) << nCut << " " << i;
                EXPECT_EQ(node.vRecvMsg[i].nPayloadPos, earlier.v[i].nPayloadPos) << nCut << " " << i;
                EXPECT_EQ(node.vRecvMsg[i].IsComplete(), earlier.v[i].IsComplete()) << nCut << " " << i;
                // The flood count charges the buffer as allocated plus 24 bytes for each message,
                // even for one whose header is still arriving.
                nTotal += earlier.v[i].nBuffer + 24;
            }
            EXPECT_EQ(node.GetTotalRecvSize(), nTotal) << nCut;
        }
        EXPECT_TRUE(Views(node) == vWhole);
    }
}

TEST_F(NodeTest, EmptyPayloadIsCompleteWithItsLastHeaderByte)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    const std::string msg = Frame("verack", "");
    EXPECT_EQ(HexStr(msg.substr(20)), "5df6e0e2");
    // ReceiveMsgBytes is called with this lock held. It stays held to the end because the test
    // also reads the queue directly.
    LOCK(node.cs_vRecvMsg);
    ASSERT_TRUE(node.ReceiveMsgBytes(msg.data(), 23));
    ASSERT_EQ(node.vRecvMsg.size(), 1u);
    // One header byte is missing, so the fields are not parsed yet and no receive time has been
    // set.
    EXPECT_FALSE(node.vRecvMsg[0].fInData);
    EXPECT_EQ(node.vRecvMsg[0].nTime, 0);

    ASSERT_TRUE(node.ReceiveMsgBytes(msg.data() + 23, 1));
    const CNetMessage& received = node.vRecvMsg[0];
    EXPECT_TRUE(received.IsComplete());
    EXPECT_EQ(received.msgHeader.GetCommand(), "verack");
    EXPECT_EQ(received.msgHeader.nMessageSize, 0u);
    // The checksum bytes 5d f6 e0 e2 read as a little-endian number.
    EXPECT_EQ(received.msgHeader.nChecksum, 0xe2e0f65du);
    // With nothing left to wait for, the last header byte completes the message and sets its
    // receive time. A peer that waited for a payload byte first would hold back every empty
    // message until the next one came.
    EXPECT_GT(received.nTime, 0);
    EXPECT_EQ(node.GetTotalRecvSize(), 24u);
}

TEST_F(NodeTest, AnnouncedSizeLimit)
{
    {
        CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
        // Exactly 32 MiB, the largest size allowed. The header is accepted on its own and the
        // message waits for its payload.
        const std::string header = Frame("block", "", 33'554'432).substr(0, 24);
        LOCK(node.cs_vRecvMsg);
        EXPECT_TRUE(node.ReceiveMsgBytes(header.data(), 24));
        EXPECT_TRUE(node.vRecvMsg.back().fInData);
        EXPECT_FALSE(node.vRecvMsg.back().IsComplete());
    }
    {
        CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
        // One byte above the limit. The header alone is enough for a refusal, so no payload has to
        // arrive or be stored first.
        const std::string header = Frame("block", "", 33'554'433).substr(0, 24);
        LOCK(node.cs_vRecvMsg);
        EXPECT_FALSE(node.ReceiveMsgBytes(header.data(), 24));
    }
}

TEST_F(NodeTest, PayloadBufferGrowsOnlyWithTheBytesReceived)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    const std::string small = Frame("ping", RandomBytes(100, 5));
    const std::string big = Frame("block", "", 32 * 1024 * 1024).substr(0, 24) + RandomBytes(10, 6);
    LOCK(node.cs_vRecvMsg);
    ASSERT_TRUE(node.ReceiveMsgBytes(small.data(), static_cast<unsigned int>(small.size())));
    ASSERT_TRUE(node.ReceiveMsgBytes(big.data(), static_cast<unsigned int>(big.size())));
    ASSERT_EQ(node.vRecvMsg.size(), 2u);
    // 10 bytes received plus 262,144 ahead.
    EXPECT_EQ(node.vRecvMsg[1].ssPayload.size(), 262'154u);
    // Allocated payload plus 24 per message.
    EXPECT_EQ(node.GetTotalRecvSize(), (100u + 24) + (262'154u + 24));

    // The next 256 KiB fill the buffer; one byte more grows it by 256 KiB again.
    const std::string more = RandomBytes(262'145, 7);
    // 10 + 262,144 bytes are now received, exactly the buffer's size, so it does not grow yet.
    ASSERT_TRUE(node.ReceiveMsgBytes(more.data(), 262'144));
    EXPECT_EQ(node.vRecvMsg[1].ssPayload.size(), 262'154u);
    ASSERT_TRUE(node.ReceiveMsgBytes(more.data() + 262'144, 1));
    EXPECT_EQ(node.vRecvMsg[1].nPayloadPos, 262'155u);
    EXPECT_EQ(node.vRecvMsg[1].ssPayload.size(), 262'155u + 262'144u);
}

TEST_F(NodeTest, ReceiveVersionReachesQueuedMessages)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    // 30 bytes of the "ping" are its header and 6 of the 8 payload bytes, so the version changes
    // while one message is complete and another is half received.
    const std::string stream = Frame("verack", "") + Frame("ping", RandomBytes(8, 8)).substr(0, 30);
    LOCK(node.cs_vRecvMsg);
    EXPECT_EQ(node.nRecvVersion, 209);
    ASSERT_TRUE(node.ReceiveMsgBytes(stream.data(), static_cast<unsigned int>(stream.size())));
    EXPECT_EQ(node.vRecvMsg[0].ssPayload.GetVersion(), 209);

    node.SetRecvVersion(60009);
    for (const CNetMessage& msg : node.vRecvMsg) {
        EXPECT_EQ(msg.ssHeader.GetVersion(), 60009);
        EXPECT_EQ(msg.ssPayload.GetVersion(), 60009);
    }
    // The last two payload bytes finish the "ping". The "getaddr" after it is created later than
    // the change and must start with the new version.
    const std::string next = Frame("ping", RandomBytes(8, 8)).substr(30) + Frame("getaddr", "");
    ASSERT_TRUE(node.ReceiveMsgBytes(next.data(), static_cast<unsigned int>(next.size())));
    ASSERT_EQ(node.vRecvMsg.size(), 3u);
    EXPECT_EQ(node.vRecvMsg[2].ssPayload.GetVersion(), 60009);
}

TEST_F(NodeTest, SendsAsFarAsTheSocketTakesAndQueuesTheRest)
{
    SocketPair pair(4096);
    CNode node(pair.ours, PeerAt("1.2.3.4"), "", true);  // inbound: nothing sent at first
    EXPECT_TRUE(pair.ReadAvailable().empty());
    // The byte counter is shared by all peers of the process, so only its growth from here on
    // belongs to this one.
    const uint64_t nBaseSent = GetTotalBytesSent();

    CDataStream payload(SER_NETWORK, PROTOCOL_VERSION);
    const std::string bytes = RandomBytes(2'000'000, 9);
    // A stream passed as an argument adds its bytes as they are, without a length in front. That
    // is why the expected frame holds the bytes alone.
    payload.write(bytes.data(), bytes.size());
    const std::string expected = Frame("tx", bytes) + Frame("ping", std::string("\x07\0\0\0\0\0\0\0", 8));
    std::string received;

    // Every step leaves the counters telling the same story.
    auto Check = [&](const char* step) {
        LOCK(node.cs_vSend);
        // A message counts with its full size until its last byte is written. For a front message
        // that is half sent, nSendSize still includes the half that has gone.
        uint64_t nQueued = 0;
        for (const CSerializeData& data : node.vSendMsg)
            nQueued += data.size();
        EXPECT_EQ(node.nSendSize, nQueued) << step;
        // nSendOffset is the part of the front message already written. It must stay below that
        // message's size, because a message written to its end leaves the queue and sets the
        // offset back to 0.
        if (node.vSendMsg.empty())
            EXPECT_EQ(node.nSendOffset, 0u) << step;
        else
            EXPECT_LT(node.nSendOffset, node.vSendMsg.front().size()) << step;
        // Bytes written may still sit in the kernel's buffers, so the far end can lag behind the
        // count but never be ahead of it.
        EXPECT_LE(received.size(), node.nSendBytes) << step;
        EXPECT_EQ(GetTotalBytesSent() - nBaseSent, node.nSendBytes) << step;
    };

    // The optimistic write: as much as fits goes out at once.
    node.PushMessage("tx", payload);
    Check("tx");
    ASSERT_EQ(node.vSendMsg.size(), 1u);
    const uint64_t nFirstWrite = node.nSendBytes;
    EXPECT_GT(nFirstWrite, 0u);
    EXPECT_LT(nFirstWrite, expected.size());
    // The front message is the only one so far, so all the bytes written belong to it.
    EXPECT_EQ(node.nSendOffset, nFirstWrite);
    EXPECT_EQ(node.nLastSend, T0);

    // Something is waiting already: the next message only joins the queue.
    node.PushMessage("ping", uint64_t(7));
    Check("ping");
    EXPECT_EQ(node.vSendMsg.size(), 2u);
    // A write at this point must not happen from PushMessage. The bytes sent stay as they were
    // although the queue grew.
    EXPECT_EQ(node.nSendBytes, nFirstWrite);

    // The far end reads a little at a time; each pass writes what fits.
    for (int nPass = 0; nPass < 100'000 && received.size() < expected.size(); nPass++) {
        received += pair.ReadAvailable(50'000);
        {
            LOCK(node.cs_vSend);
            // SocketSendData works on the queue and the offset, so cs_vSend must be held around
            // it.
            SocketSendData(&node);
        }
        Check("pass");
    }
    EXPECT_TRUE(received == expected);
    EXPECT_TRUE(node.vSendMsg.empty());
    EXPECT_EQ(node.nSendSize, 0u);
    EXPECT_EQ(node.nSendBytes, expected.size());
    EXPECT_FALSE(node.fDisconnect);
}

TEST_F(NodeTest, MessagesFromManyThreadsArriveWhole)
{
    SocketPair pair(4096);
    CNode node(pair.ours, PeerAt("1.2.3.4"), "", true);
    constexpr int nThreads = 4, nPerThread = 500;

    // Four builders, one socket thread finishing what they leave queued.
    std::atomic<bool> fBuilt{false};
    std::thread socketThread([&] {
        // Both conditions are needed: the queue may be empty for a moment while builders still
        // work, and after the last builder some bytes may still wait.
        while (!fBuilt || node.nSendSize != 0) {
            // Only tries for the lock, so it skips a turn while a builder is appending instead of
            // queueing up behind it.
            TRY_LOCK(node.cs_vSend, lockSend);
            if (lockSend)
                SocketSendData(&node);
        }
    });
    std::vector<std::thread> builders;
    for (int t = 0; t < nThreads; t++)
        builders.emplace_back([&node, t] {
            // The nonce names the builder in its upper 32 bits and the message's number in its
            // lower 32, so the far end can tell whose message it is and whether it is in order.
            for (int i = 0; i < nPerThread; i++)
                node.PushMessage("ping", uint64_t(t) << 32 | uint64_t(i), std::string(i % 300, 'p'));
        });

    // The far end reads the stream and cuts it by the layout.
    std::string stream;
    // Adds up 24 header bytes, the 8-byte nonce, the string's length prefix and the string. The
    // prefix takes 1 byte below 253 and 3 from there on: message 253 has 24 + 8 + 3 + 253 = 288
    // bytes, and each of the four builders sends one.
    const size_t nExpected = [] {
        size_t n = 0;
        for (int i = 0; i < nPerThread; i++)
            n += nThreads * (24 + 8 + (i % 300 < 253 ? 1 : 3) + i % 300);
        return n;
    }();
    while (stream.size() < nExpected) {
        // Waits for data instead of spinning, and ten seconds without any count as a failure.
        struct pollfd pfd = {pair.theirs, POLLIN, 0};
        ASSERT_EQ(poll(&pfd, 1, 10'000), 1);
        stream += pair.ReadAvailable();
    }
    for (std::thread& t : builders)
        t.join();
    fBuilt = true;
    socketThread.join();

    std::vector<int> vNext(nThreads, 0);
    size_t nPos = 0;
    while (nPos < stream.size()) {
        ASSERT_LE(nPos + 24, stream.size());
        uint32_t nSize;
        // The size field sits behind the 4 start bytes and the 12 command bytes.
        std::memcpy(&nSize, stream.data() + nPos + 16, 4);
        ASSERT_LE(nPos + 24 + nSize, stream.size());
        const std::string payload = stream.substr(nPos + 24, nSize);
        // The header is computed again from the payload, checksum included. Bytes of two messages
        // mixed together would fail here.
        ASSERT_EQ(stream.substr(nPos, 24), Frame("ping", payload).substr(0, 24));
        uint64_t nNonce;
        std::memcpy(&nNonce, payload.data(), 8);
        const int t = static_cast<int>(nNonce >> 32), i = static_cast<int>(nNonce & 0xffffffff);
        ASSERT_LT(t, nThreads);
        EXPECT_EQ(i, vNext[t]++);  // each builder's messages in its order
        nPos += 24 + nSize;
    }
    // No builder may be short of a message: the order check alone would not notice missing ones at
    // the end.
    EXPECT_EQ(vNext, std::vector<int>(nThreads, nPerThread));
    EXPECT_EQ(node.nSendBytes, stream.size());
    EXPECT_TRUE(node.vSendMsg.empty());
}

namespace {

std::atomic<int> nSigPipes{0};
// Runs inside a signal handler, where hardly anything may be called, so it only increments the
// atomic counter.
void CountSigPipe(int) { nSigPipes++; }

} // namespace

TEST_F(NodeTest, AClosedFarEndDisconnectsWithoutSigpipe)
{
    // The default action for SIGPIPE ends the process, so the test puts a counting handler in its
    // place. A send that raised the signal then shows as a failed expectation.
    struct sigaction action = {}, old = {};
    action.sa_handler = CountSigPipe;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &action, &old), 0);

    SocketPair pair;
    CNode node(pair.ours, PeerAt("1.2.3.4"), "", true);
    // Closed before the message is pushed, so the direct write in PushMessage is the one that
    // fails.
    pair.CloseTheirs();
    const std::string log = Logged([&] { node.PushMessage("ping", uint64_t(1)); });
    // 32 is EPIPE, the error for writing to a stream whose other end is closed.
    EXPECT_EQ(log, "socket send error 32\n");
    EXPECT_TRUE(node.fDisconnect);
    EXPECT_EQ(node.hSocket, INVALID_SOCKET);
    EXPECT_EQ(node.vSendMsg.size(), 1u);  // nothing went out
    EXPECT_EQ(node.nSendBytes, 0u);
    // The failed write must report its error by its return value alone.
    EXPECT_EQ(nSigPipes, 0);

    // Signal handlers belong to the whole process, so the earlier one is put back for the tests
    // that follow.
    sigaction(SIGPIPE, &old, nullptr);
}

TEST_F(NodeTest, PeerWithoutSocketKeepsItsBytesSilently)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));  // not inbound, yet no "version" without a socket
    EXPECT_TRUE(node.vSendMsg.empty());
    const std::string log = Logged([&] {
        DebugOn debug;
        node.PushMessage("ping", uint64_t(1));
        // Taken only after PushMessage, which locks for itself. The extra SocketSendData call must
        // treat the missing socket as nothing to do, neither logging an error nor marking the
        // peer.
        LOCK(node.cs_vSend);
        SocketSendData(&node);
    });
    // The logged size is that of the payload, without the 24 header bytes.
    EXPECT_EQ(log, "sending: ping (8 bytes)\n");
    EXPECT_EQ(node.vSendMsg.size(), 1u);
    EXPECT_FALSE(node.fDisconnect);
}

TEST_F(NodeTest, DisconnectShutsTheSocketDownAndLeavesTheDescriptorOpen)
{
    SocketPair pair;
    // The number is kept here because the peer's own hSocket is reset by the disconnect.
    const int fd = pair.ours;
    CNode node(fd, PeerAt("1.2.3.4"), "", true);
    CNode other(INVALID_SOCKET, PeerAt("5.6.7.8"));
    {
        const std::string msg = Frame("verack", "");
        LOCK(node.cs_vRecvMsg);
        // A complete message waits in the queue, to show that the disconnect throws it away.
        ASSERT_TRUE(node.ReceiveMsgBytes(msg.data(), 24));
    }
    pnodeSync = &node;

    std::string log = Logged([&] {
        DebugOn debug;
        node.CloseSocketDisconnect();
    });
    EXPECT_EQ(log, "disconnecting node 1.2.3.4:5556\n");
    EXPECT_TRUE(node.fDisconnect);
    EXPECT_EQ(node.hSocket, INVALID_SOCKET);
    EXPECT_TRUE(node.vRecvMsg.empty());
    EXPECT_EQ(pnodeSync.load(), nullptr);
    // The peer has forgotten the socket, but the number stays taken. Otherwise a new connection
    // could get it while another thread is still about to use it for this peer.
    EXPECT_TRUE(DescriptorOpen(fd));
    char c;
    // The far end does not block, so 0 means that the end of the stream is already there although
    // the descriptor is still open.
    EXPECT_EQ(recv(pair.theirs, &c, 1, 0), 0);  // the far end sees the end of the stream

    // Once only; another peer's disconnect leaves the sync peer alone.
    log = Logged([&] {
        DebugOn debug;
        node.CloseSocketDisconnect();
    });
    EXPECT_EQ(log, "");
    // Set again by hand. The first disconnect had cleared it, and only the sync peer's own
    // disconnect may do that.
    pnodeSync = &node;
    other.CloseSocketDisconnect();
    EXPECT_EQ(pnodeSync.load(), &node);

    // The descriptor is closed by its owner, and not while a writer may use it.
    WhileHeldElsewhere(node.cs_vSend, [&] { EXPECT_FALSE(node.CloseSocketDescriptor()); });
    EXPECT_TRUE(DescriptorOpen(fd));
    // With the lock free the close succeeds. The earlier refusal changed nothing, so the owner can
    // simply try again later.
    EXPECT_TRUE(node.CloseSocketDescriptor());
    EXPECT_FALSE(DescriptorOpen(fd));
}

TEST_F(NodeTest, DisconnectKeepsTheQueueOfAPeerBeingProcessed)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    {
        const std::string msg = Frame("verack", "");
        LOCK(node.cs_vRecvMsg);
        ASSERT_TRUE(node.ReceiveMsgBytes(msg.data(), 24));
    }
    // The disconnect must not wait for the receive lock. The holder lets go only after the call
    // returns, so waiting would hang the test.
    WhileHeldElsewhere(node.cs_vRecvMsg, [&] { node.CloseSocketDisconnect(); });
    EXPECT_TRUE(node.fDisconnect);
    // Whoever holds the lock may be working on the queue, so the message stays even though the
    // peer is marked.
    EXPECT_EQ(node.vRecvMsg.size(), 1u);
}

TEST_F(NodeTest, DestructorClosesTheDescriptorAndGivesBackTheGrant)
{
    CSemaphore sem(1);
    SocketPair pair;
    const int fd = pair.ours;
    // On the heap, so that the test decides when the destructor runs.
    CNode* pnode = new CNode(fd, PeerAt("1.2.3.4"), "", true);
    {
        CSemaphoreGrant grant(sem);
        // Hands the unit over to the peer. The local grant is then empty and gives nothing back at
        // the end of the block.
        grant.MoveTo(pnode->grantOutbound);
    }
    EXPECT_FALSE(sem.TryWait());  // the peer holds the unit
    pnode->CloseSocketDisconnect();
    EXPECT_TRUE(DescriptorOpen(fd));
    delete pnode;
    EXPECT_FALSE(DescriptorOpen(fd));
    // The semaphore has a single unit, so this succeeds only if the destructor returned it.
    EXPECT_TRUE(sem.TryWait());
}

namespace {

// The "version" message python3 builds from the layouts.
std::string ReferenceVersion(int64_t nTime, const std::string& you, unsigned short nYouPort, const std::string& me,
                             unsigned short nMePort, uint64_t nNonce, int nHeight)
{
    const std::string cmd = "python3 " + TestsSourceDir() + "/net/version_reference.py " + MessageStartHex() +
                            " 60009 1 " + std::to_string(nTime) + " " + you + " " + std::to_string(nYouPort) + " 1 " +
                            me + " " + std::to_string(nMePort) + " 1 " + std::to_string(nNonce) + " Zelvo 1.3.2 " +
                            std::to_string(nHeight);
    std::string out;
    EXPECT_TRUE(RunAndRead(cmd, out)) << cmd;
    // The script's output ends with a line break, which would spoil the comparison with the hex
    // text.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Fixes what a "version" message takes from the process: the clock offset, this node's own address
// and the best height. The reference can then be computed from known values.
class VersionTest : public NodeTest
{
protected:
    void SetUp() override
    {
        // Comes first because it sets the mock clock to T0, against which the peers' times below
        // are measured.
        NodeTest::SetUp();
        // Peers' clocks 100 s ahead: the adjusted time differs from the local one.
        static bool fOffsetSet = false;
        // The samples stay in the process after the test and nothing here takes them back, so they
        // are added for the first test only.
        if (!fOffsetSet) {
            for (unsigned char i = 1; i <= 4; i++) {
                PeerAddressBytes peer = {};
                // The last address byte differs, so the samples come from four separate peers.
                peer[15] = i;
                AddTimeData(peer, T0 + 100);
            }
            fOffsetSet = true;
        }
        ASSERT_EQ(GetTimeOffset(), 100);
        {
            LOCK(cs_mapLocalHost);
            mapLocalHost.clear();
        }
        ASSERT_TRUE(AddLocal(CNetEndpoint("5.6.7.8", 7777), LOCAL_MANUAL));
        LOCK(cs_main);
        nBestHeight = 1234;
    }
    void TearDown() override
    {
        {
            LOCK(cs_main);
            nBestHeight = -1;
        }
        {
            LOCK(cs_mapLocalHost);
            mapLocalHost.clear();
        }
        // Undoes the proxy that one of the tests sets. It would otherwise change how later peers'
        // addresses are sent.
        SetProxy(NET_IPV4, CNetEndpoint(), 0);
        NodeTest::TearDown();
    }
};

} // namespace

TEST_F(VersionTest, OutboundPeerGetsVersionFirst)
{
    SocketPair pair;
    std::string log = Logged([&] {
        DebugOn debug;
        // The constructor sends the "version" by itself for an outbound peer with a socket. The
        // peer is gone when the block ends, but the bytes already written stay readable at the far
        // end.
        CNode node(pair.ours, PeerAt("1.2.3.4"));
        EXPECT_TRUE(node.vSendMsg.empty());  // written at once
    });
    const std::string sent = pair.ReadAvailable();
    // The time is the local clock's T0, without the 100 s offset that the answer to an inbound
    // peer carries.
    EXPECT_EQ(HexStr(sent), ReferenceVersion(T0, "1.2.3.4", 5556, "5.6.7.8", 7777, nLocalHostNonce, 1234));
    EXPECT_TRUE(Contains(log, "send version message: version 60009, blocks=1234, us=5.6.7.8:7777, "
                              "them=1.2.3.4:5556, peer=1.2.3.4:5556\n"));
}

TEST_F(VersionTest, UnroutableOrProxyPeerAddressGoesOutAsZero)
{
    {
        SocketPair pair;
        CNode node(pair.ours, PeerAt("10.0.0.1"));
        EXPECT_EQ(HexStr(pair.ReadAvailable()),
                  ReferenceVersion(T0, "0.0.0.0", 0, "5.6.7.8", 7777, nLocalHostNonce, 1234));
    }
    ASSERT_TRUE(SetProxy(NET_IPV4, CNetEndpoint("1.2.3.4", 9050), 5));
    {
        SocketPair pair;
        // The peer's address is the proxy's although the ports differ (5556 and 9050), so the
        // comparison goes by the address alone.
        CNode node(pair.ours, PeerAt("1.2.3.4"));
        EXPECT_EQ(HexStr(pair.ReadAvailable()),
                  ReferenceVersion(T0, "0.0.0.0", 0, "5.6.7.8", 7777, nLocalHostNonce, 1234));
    }
}

TEST_F(VersionTest, InboundPeerHearsNothingUntilAsked)
{
    SocketPair pair;
    CNode node(pair.ours, PeerAt("1.2.3.4"), "", true);
    EXPECT_TRUE(pair.ReadAvailable().empty());
    EXPECT_EQ(node.nSendBytes, 0u);

    // Its answer carries the adjusted time and a fresh nonce.
    const uint64_t nFirstNonce = nLocalHostNonce;
    {
        LOCK(cs_mapLocalHost);
        // Without a known address of its own the node sends zeros, but still with its port 5556.
        mapLocalHost.clear();
    }
    node.PushVersion();
    // The stored nonce changes with the message, so the reference below must read it after the
    // call.
    EXPECT_NE(nLocalHostNonce.load(), nFirstNonce);
    EXPECT_EQ(HexStr(pair.ReadAvailable()),
              ReferenceVersion(T0 + 100, "1.2.3.4", 5556, "0.0.0.0", 5556, nLocalHostNonce, 1234));
}

TEST_F(NodeTest, InventoryKnownToThePeerIsNotQueued)
{
    mapArgs["-maxsendbuffer"] = "2";  // known set of 2 items
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    const CInv a(MSG_TX, uint256(1)), b(MSG_TX, uint256(2)), c(MSG_BLOCK, uint256(3));

    // The peer is taken to have this item already, so offering it would be pointless.
    node.AddInventoryKnown(a);
    node.PushInventory(a);
    EXPECT_TRUE(node.vInventoryToSend.empty());
    node.PushInventory(b);
    ASSERT_EQ(node.vInventoryToSend.size(), 1u);
    EXPECT_TRUE(node.vInventoryToSend[0] == b);

    // The known set forgets its oldest item once full.
    node.AddInventoryKnown(b);
    node.AddInventoryKnown(c);
    // The known items were a, then b, then c. With room for two, c pushed a out, so a is offered
    // again and joins b in the queue.
    node.PushInventory(a);
    EXPECT_EQ(node.vInventoryToSend.size(), 2u);
    EXPECT_EQ(node.setInventoryKnown.max_size(), 2u);
}

TEST_F(NodeTest, SendBufferSizeIsHeldToItsRange)
{
    struct Case {
        const char* value;  // null: the option is absent
        unsigned int nBytes;
        // One item for each 1,000 bytes of the send buffer, so the lower end of the range still
        // leaves room for one.
        size_t nKnownInventory;
    };
    const Case cases[] = {
        {nullptr, 1'000'000, 1000},
        {"2", 2000, 2},
        {"5000000", 1'000'000'000, 1'000'000},  // 1000 times this wraps in 32 bits
        {"4294968", 1'000'000'000, 1'000'000},
        {"0", 1000, 1},
        {"-1", 1000, 1},
    };
    for (const Case& c : cases) {
        // Clears the value of the case before, so that the null case really runs without the
        // option.
        mapArgs.erase("-maxsendbuffer");
        if (c.value)
            mapArgs["-maxsendbuffer"] = c.value;
        EXPECT_EQ(SendBufferSize(), c.nBytes) << (c.value ? c.value : "absent");
        CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
        EXPECT_EQ(node.setInventoryKnown.max_size(), c.nKnownInventory) << (c.value ? c.value : "absent");
    }
}

TEST_F(NodeTest, AddressesValidAndUnknownToThePeerAreQueued)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    const CPeerAddress known = PeerAt("8.8.8.8"), fresh = PeerAt("9.9.9.9");
    // Put straight into the known set, as if the peer had already been told of it.
    node.setAddrKnown.insert(known);
    node.PushAddress(CPeerAddress());  // the all-zero address is not valid
    node.PushAddress(known);
    node.PushAddress(fresh);
    ASSERT_EQ(node.vAddrToSend.size(), 1u);
    EXPECT_TRUE(node.vAddrToSend[0] == fresh);
    EXPECT_EQ(node.setAddrKnown.max_size(), 5000u);
}

TEST_F(NodeTest, AskForSchedule)
{
    CNode nodeA(INVALID_SOCKET, PeerAt("1.2.3.4")), nodeB(INVALID_SOCKET, PeerAt("5.6.7.8"));
    const CInv inv(MSG_BLOCK, uint256(0xA5C0001));
    const CInv other(MSG_BLOCK, uint256(0xA5C0002));
    // Requests are scheduled from one second before the clock, so a first request is already due.
    // The upper bound below leaves room for requests made in the same second, which get rising
    // times.
    const int64_t nNow = (T0 - 1) * 1'000'000;

    nodeA.AskFor(inv);
    ASSERT_EQ(nodeA.mapAskFor.size(), 1u);
    const int64_t nFirst = nodeA.mapAskFor.begin()->first;
    EXPECT_GE(nFirst, nNow);
    EXPECT_LT(nFirst, nNow + 1'000'000);  // due at once

    // The same item from another peer waits two minutes after the first request.
    nodeB.AskFor(inv);
    ASSERT_EQ(nodeB.mapAskFor.size(), 1u);
    // Counted from the first peer's time and not from the moment of this call. The first peer thus
    // gets two full minutes to answer before the second is asked.
    EXPECT_EQ(nodeB.mapAskFor.begin()->first, nFirst + 120'000'000);
    // The table is shared by all peers and holds the latest time given out, which the next request
    // for the item builds on.
    EXPECT_EQ(mapAlreadyAskedFor[inv], nFirst + 120'000'000);

    // Requests made in the same second keep their order.
    nodeA.AskFor(other);
    ASSERT_EQ(nodeA.mapAskFor.size(), 2u);
    // The map is ordered by due time, so walking it gives the order in which the requests go out.
    auto it = nodeA.mapAskFor.begin();
    EXPECT_TRUE(it->second == inv);
    ++it;
    EXPECT_TRUE(it->second == other);
    EXPECT_GT(it->first, nFirst);
}

TEST_F(NodeTest, AskForForgetsRequestsThatNoLongerDelayAnything)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    // One entry short of the number at which pruning starts. The recent request below fills the
    // last place.
    for (uint64_t i = 1; i < ASKED_FOR_PRUNE_MIN; i++)
        node.AskFor(CInv(MSG_TX, uint256(i)));
    SetMockTime(T0 + 60);
    const CInv recent(MSG_TX, uint256(0xBEEF));
    node.AskFor(recent);
    ASSERT_EQ(mapAlreadyAskedFor.size(), ASKED_FOR_PRUNE_MIN);

    // Two minutes on, the old requests are gone; the recent one still counts.
    SetMockTime(T0 + 121);
    const CInv fresh(MSG_TX, uint256(1));  // asked for before, now due at once again
    node.AskFor(fresh);
    // Requests are now scheduled from T0 + 120 s. The old entries date from T0 - 1 s, so two
    // minutes later is past and they delay nothing. The recent one from T0 + 59 s would still push
    // a request to T0 + 179 s and has to stay.
    EXPECT_EQ(mapAlreadyAskedFor.size(), 2u);
    EXPECT_EQ(mapAlreadyAskedFor.count(recent), 1u);
    EXPECT_LT(mapAlreadyAskedFor[fresh], (T0 + 121) * 1'000'000);
    EXPECT_GE(mapAlreadyAskedFor[fresh], (T0 + 120) * 1'000'000);

    CNode second(INVALID_SOCKET, PeerAt("5.6.7.8"));
    second.AskFor(recent);
    // The entry that survived the pruning still holds back a second peer for the full two minutes.
    EXPECT_GE(second.mapAskFor.begin()->first, (T0 + 59 + 120) * 1'000'000);
}

TEST_F(NodeTest, AskForHoldsAtMostFiftyThousandRequestsPerPeer)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    const CInv inv(MSG_TX, uint256(7));
    // The same item each time: the limit counts queued requests and not different items, while the
    // shared table gets only one entry.
    for (size_t i = 0; i < MAX_ASK_FOR_QUEUE; i++)
        node.AskFor(inv);
    ASSERT_EQ(node.mapAskFor.size(), MAX_ASK_FOR_QUEUE);

    const CInv dropped(MSG_TX, uint256(8));
    const std::string log = Logged([&] {
        DebugOn debug;
        node.AskFor(dropped);
    });
    EXPECT_EQ(log, "askfor tx " + dropped.hash.GetHex() + " dropped: 50000 requests already queued for peer "
                   "1.2.3.4:5556\n");
    EXPECT_EQ(node.mapAskFor.size(), MAX_ASK_FOR_QUEUE);
    // The request will never be sent, so it must leave no trace in the shared table. An entry
    // would make other peers wait two minutes for nothing.
    EXPECT_EQ(mapAlreadyAskedFor.count(dropped), 0u);

    // Other peers are not held back.
    CNode other(INVALID_SOCKET, PeerAt("5.6.7.8"));
    other.AskFor(dropped);
    EXPECT_EQ(other.mapAskFor.size(), 1u);
}

TEST_F(NodeTest, MisbehavingBansAtTheScore)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    // One point below the default limit of 100: the score is kept, without a disconnect or a ban.
    std::string log = Logged([&] { EXPECT_FALSE(node.Misbehaving(99)); });
    EXPECT_EQ(log, "Misbehaving: 1.2.3.4:5556 (0 -> 99)\n");
    EXPECT_FALSE(node.fDisconnect);
    EXPECT_FALSE(IsBanned(node.addr));

    // Scores add up, and reaching the limit is enough: 99 + 1 = 100.
    log = Logged([&] { EXPECT_TRUE(node.Misbehaving(1)); });
    EXPECT_EQ(log, "Misbehaving: 1.2.3.4:5556 (99 -> 100) DISCONNECTING\n");
    EXPECT_TRUE(node.fDisconnect);
    EXPECT_EQ(node.nMisbehavior, 100);

    // The ban holds the address, whatever the port, for a day.
    EXPECT_TRUE(IsBanned(PeerAt("1.2.3.4", 1)));
    EXPECT_FALSE(IsBanned(PeerAt("1.2.3.5")));
    SetMockTime(T0 + 86'399);
    EXPECT_TRUE(IsBanned(node.addr));
    // A day has 86,400 seconds. The ban holds through the last second before its end and no longer
    // at the end itself.
    SetMockTime(T0 + 86'400);
    EXPECT_FALSE(IsBanned(node.addr));

    // A later, shorter ban does not shorten the stored one.
    SetMockTime(T0 + 10);
    mapArgs["-bantime"] = "60";
    CNode again(INVALID_SOCKET, PeerAt("1.2.3.4", 7777));
    EXPECT_TRUE(again.Misbehaving(100));
    // The new ban would end at T0 + 10 + 60, long before the stored end. Both peers share one
    // entry because bans are kept by address, although their ports differ.
    EXPECT_EQ(mapBanned[node.addr], T0 + 86'400);
}

// A "-bantime" at the edges of the int64 range ends the ban at the range's
// end instead of wrapping around into a ban that is over at once.
TEST_F(NodeTest, BanTimeHeldToTheRange)
{
    struct Case {
        const char* pszBanTime;
        int64_t nEnd;
    };
    const Case cases[] = {
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"9223372036854775000", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775807", 0},  // an end long past leaves no ban
    };
    int nPeer = 1;
    for (const Case& c : cases) {
        mapArgs["-bantime"] = c.pszBanTime;
        // Each case gets an address of its own, since a long ban from an earlier case would hide
        // the result of a later one.
        const std::string strIP = "5.6.7." + std::to_string(nPeer++);
        CNode node(INVALID_SOCKET, PeerAt(strIP.c_str()));
        EXPECT_TRUE(node.Misbehaving(100)) << c.pszBanTime;
        LOCK(cs_mapBanned);
        // Reading a map entry that does not exist creates it as 0, so the expected 0 also covers a
        // ban that was never stored.
        EXPECT_EQ(mapBanned[node.addr], c.nEnd) << c.pszBanTime;
    }
    EXPECT_TRUE(IsBanned(PeerAt("5.6.7.1")));
    EXPECT_TRUE(IsBanned(PeerAt("5.6.7.2")));
    EXPECT_FALSE(IsBanned(PeerAt("5.6.7.3")));
}

TEST_F(NodeTest, BanScoreAndLocalPeers)
{
    mapArgs["-banscore"] = "10";
    CNode node(INVALID_SOCKET, PeerAt("9.9.9.9"));
    EXPECT_TRUE(node.Misbehaving(10));

    // Two addresses from the 127 network and one from the 0 network: all of both ranges count as
    // local, not just 127.0.0.1.
    for (const char* ip : {"127.0.0.1", "127.8.9.10", "0.1.2.3"}) {
        CNode local(INVALID_SOCKET, PeerAt(ip), "local peer");
        const std::string log = Logged([&] { EXPECT_FALSE(local.Misbehaving(1000)); });
        EXPECT_EQ(log, "Warning: Local node local peer misbehaving (delta: 1000)!\n") << ip;
        // A local peer's score is not even raised, so repeated misbehaviour cannot add up to a ban
        // later.
        EXPECT_EQ(local.nMisbehavior, 0) << ip;
        EXPECT_FALSE(local.fDisconnect) << ip;
        EXPECT_FALSE(IsBanned(local.addr)) << ip;
    }

    struct in6_addr loopback6 = {};
    // Sets the last byte only, which gives ::1, the IPv6 loopback address.
    loopback6.s6_addr[15] = 1;
    CNode local6(INVALID_SOCKET, CPeerAddress(CNetEndpoint(loopback6, 5556)));
    EXPECT_FALSE(local6.Misbehaving(1000));
    EXPECT_EQ(local6.nMisbehavior, 0);
}

TEST_F(NodeTest, PushGetBlocksSendsEachRequestOnce)
{
    TestChain chain;
    CBlockIndex* pindexGenesis = chain.Add(nullptr, 1'000'000);
    // Three blocks on top of the genesis block, so the locator can name every block without
    // leaving any out.
    CBlockIndex* pindexTip = chain.Extend(pindexGenesis, 3, 60);
    chain.SetTip(pindexTip);

    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    const uint256 hashStop(0x5709);
    {
        LOCK(cs_main);
        node.PushGetBlocks(pindexTip, hashStop);
        // The same start and stop as the call before, so nothing is sent. A change of the stop
        // hash alone makes it a new request, as the next call shows.
        node.PushGetBlocks(pindexTip, hashStop);
        ASSERT_EQ(node.vSendMsg.size(), 1u);
        node.PushGetBlocks(pindexTip, uint256());
        EXPECT_EQ(node.vSendMsg.size(), 2u);
    }

    // Locator (stream version, tip back to the genesis block, the genesis hash
    // once more), then the stop hash.
    CDataStream ssPayload(SER_NETWORK, 209);
    ssPayload << int32_t(209) << std::vector<uint256>{pindexTip->GetBlockHash(), pindexTip->pprev->GetBlockHash(),
                                                       pindexTip->pprev->pprev->GetBlockHash(),
                                                       pindexGenesis->GetBlockHash(), Params().HashGenesisBlock()}
              << hashStop;
    const std::string payload = ssPayload.str();
    // The payload has 197 bytes: 4 for the version, 1 for the count, 5 times 32 for the locator
    // and 32 for the stop hash.
    EXPECT_EQ(Hex(node.vSendMsg[0]), HeaderHex("getblocks", payload.size(), payload) + HexStr(payload));
    // The block index entries belong to the local chain object, so the global tip must let go of
    // them before the test returns.
    ClearChainTip();
}

TEST_F(NodeTest, CopyStats)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"), "peer one", true);
    // The values all differ, so a statistic copied from the wrong field would show.
    node.nServices = 5;
    node.nLastSend = T0 - 1;
    node.nLastRecv = T0 - 2;
    node.nVersion = 60009;
    node.nStartingHeight = 77;
    node.nMisbehavior = 3;
    node.nSendBytes = 1000;
    node.nRecvBytes = 2000;
    {
        // This lock guards the text the peer sent about itself and also addrLocal, which is set
        // under it further down.
        LOCK(node.cs_strSubVer);
        node.strSubVer = "/Other:2.0/";
    }

    CNodeStats stats;
    node.CopyStats(stats);
    EXPECT_EQ(stats.nServices, 5u);
    EXPECT_EQ(stats.nLastSend, T0 - 1);
    EXPECT_EQ(stats.nLastRecv, T0 - 2);
    // Never set by the test: the constructor took it from the mock clock.
    EXPECT_EQ(stats.nTimeConnected, T0);
    EXPECT_EQ(stats.addrName, "peer one");
    EXPECT_EQ(stats.nVersion, 60009);
    EXPECT_EQ(stats.strSubVer, "/Other:2.0/");
    EXPECT_TRUE(stats.fInbound);
    EXPECT_EQ(stats.nStartingHeight, 77);
    EXPECT_EQ(stats.nMisbehavior, 3);
    EXPECT_EQ(stats.nSendBytes, 1000u);
    EXPECT_EQ(stats.nRecvBytes, 2000u);
    EXPECT_FALSE(stats.fSyncNode);
    EXPECT_EQ(stats.dPingTime, 0);
    EXPECT_EQ(stats.dPingWait, 0);  // no ping outstanding
    EXPECT_EQ(stats.addrLocal, "");

    // A ping outstanding for two seconds, the last one 1.5 s; our address as
    // the peer saw it; the sync peer.
    node.nPingUsecTime = 1'500'000;
    node.nPingNonceSent = 99;
    // The clock may run on between this line and the copy, so the wait is only checked to be at
    // least 2 s and well below a minute.
    node.nPingUsecStart = GetTimeMicros() - 2'000'000;
    {
        LOCK(node.cs_strSubVer);
        node.addrLocal = CNetEndpoint("5.6.7.8", 7777);
    }
    pnodeSync = &node;
    node.CopyStats(stats);
    EXPECT_EQ(stats.dPingTime, 1.5);
    EXPECT_GE(stats.dPingWait, 2.0);
    EXPECT_LT(stats.dPingWait, 60.0);
    EXPECT_EQ(stats.addrLocal, "5.6.7.8:7777");
    EXPECT_TRUE(stats.fSyncNode);

    // A nonce without a start time counts as no ping.
    node.nPingUsecStart = 0;
    // With a start of 0, taking the difference would report the whole time since the epoch as the
    // wait.
    node.CopyStats(stats);
    EXPECT_EQ(stats.dPingWait, 0);
}

TEST_F(NodeTest, ReferencesAndIds)
{
    CNode a(INVALID_SOCKET, PeerAt("1.2.3.4")), b(INVALID_SOCKET, PeerAt("1.2.3.4"));
    // Ids count up with every peer made and do not depend on the address, which is the same for
    // both.
    EXPECT_EQ(b.nId, a.nId + 1);
    EXPECT_EQ(a.GetRefCount(), 0);
    // Returns the peer itself, so a reference can be taken in the same expression that stores the
    // pointer.
    EXPECT_EQ(a.AddRef(), &a);
    a.AddRef();
    EXPECT_EQ(a.GetRefCount(), 2);
    a.Release();
    a.Release();
    EXPECT_EQ(a.GetRefCount(), 0);
    // One release too many brings the count to -1 without complaint. The assertion fires only at
    // the next look at the count.
    a.Release();
    // In this style the death test runs in a newly started process instead of a plain fork, which
    // matters in a program that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(a.GetRefCount(), "nRefCount >= 0");
}

TEST_F(NodeTest, FindNodeByAddressEndpointAndName)
{
    CNode plain(INVALID_SOCKET, PeerAt("1.2.3.4")), named(INVALID_SOCKET, PeerAt("1.2.3.5"), "seed.example");
    {
        LOCK(cs_vNodes);
        // The list holds pointers to peers on this stack, so it is emptied at the end before they
        // are destroyed.
        vNodes = {&plain, &named};
    }
    EXPECT_EQ(FindNode(CNetAddress("1.2.3.4")), &plain);
    // An endpoint has to match with its port, while the bare address above matches whatever the
    // port is.
    EXPECT_EQ(FindNode(CNetEndpoint("1.2.3.4", 5556)), &plain);
    EXPECT_EQ(FindNode(CNetEndpoint("1.2.3.4", 5557)), nullptr);
    // A peer made without a name is listed under its address and port, and this search compares
    // text only. The named peer is therefore not found by its address text.
    EXPECT_EQ(FindNode(std::string("1.2.3.4:5556")), &plain);
    EXPECT_EQ(FindNode(std::string("1.2.3.5:5556")), nullptr);  // named otherwise
    EXPECT_EQ(FindNode(std::string("seed.example")), &named);
    EXPECT_EQ(FindNode(CNetAddress("1.2.3.6")), nullptr);
    LOCK(cs_vNodes);
    vNodes.clear();
}

TEST_F(NodeTest, ByteCountersFromFourThreads)
{
    // Other tests have already moved these counters, so only the difference is checked.
    const uint64_t nSent = GetTotalBytesSent(), nRecv = GetTotalBytesRecv();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            // A lost update would leave a total short of 4 times 100,000, or of three times that
            // for the received bytes.
            for (int i = 0; i < 100'000; i++) {
                RecordBytesSent(1);
                RecordBytesRecv(3);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(GetTotalBytesSent() - nSent, 400'000u);
    EXPECT_EQ(GetTotalBytesRecv() - nRecv, 1'200'000u);
}

TEST_F(NodeTest, NodeSignalsGiveTheLastHandlersResult)
{
    CNode node(INVALID_SOCKET, PeerAt("1.2.3.4"));
    CNodeSignals& signals = GetNodeSignals();
    // The result is an optional, and this tests whether it holds a value at all, not whether that
    // value is false.
    EXPECT_FALSE(signals.ProcessMessages(&node));  // no handler: empty
    EXPECT_FALSE(signals.SendMessages(&node, true));

    std::vector<std::string> vCalls;
    boost::signals2::connection first = signals.ProcessMessages.connect([&](CNode* pnode) {
        vCalls.push_back("first " + pnode->addrName);
        return false;
    });
    boost::signals2::connection second = signals.ProcessMessages.connect([&](CNode*) {
        vCalls.push_back("second");
        return true;
    });
    boost::signals2::connection send = signals.SendMessages.connect([&](CNode*, bool fSendTrickle) {
        vCalls.push_back(fSendTrickle ? "send trickle" : "send");
        return false;
    });
    // Handlers run in the order they were connected and the last result wins: the second one's
    // true replaces the first one's false.
    const boost::optional<bool> result = signals.ProcessMessages(&node);
    ASSERT_TRUE(result);
    EXPECT_TRUE(*result);
    const boost::optional<bool> sent = signals.SendMessages(&node, true);
    // Here the optional does hold a value, and that value is false. Callers must tell this apart
    // from having no handler.
    ASSERT_TRUE(sent);
    EXPECT_FALSE(*sent);
    EXPECT_EQ(vCalls, (std::vector<std::string>{"first 1.2.3.4:5556", "second", "send trickle"}));

    // The signals outlive this test and the handlers refer to its local vCalls, so each one must
    // be disconnected before the test returns.
    first.disconnect();
    second.disconnect();
    send.disconnect();
    EXPECT_FALSE(signals.ProcessMessages(&node));
}

TEST_F(NodeTest, OneShotsQueueAtTheBack)
{
    AddOneShot("a.example");
    AddOneShot("b.example:5556");
    LOCK(cs_vOneShots);
    EXPECT_EQ(vOneShots, (std::deque<std::string>{"a.example", "b.example:5556"}));
    // The queue is shared by the whole process, so the names are removed again for later tests.
    vOneShots.clear();
}
