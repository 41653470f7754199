// Fuzz target: the bytes a peer sends, cut into messages. The first byte
// seeds the cuts in which the rest arrives. Delivered whole and in those
// cuts, the stream must give the same messages, the same outcome, and what
// a walk over the bytes by the header layout finds (24-byte header with the
// payload size at offset 16; a size above 33,554,432 is refused); each
// payload buffer stays between the bytes received and 256 KiB beyond them,
// never beyond the announced size.
#include "common/fuzz.h"

#include "net/node.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

struct View {
    bool fInData;
    bool fComplete;
    unsigned int nHeaderPos;
    unsigned int nPayloadPos;
    std::string header;
    std::string payload;
    bool operator==(const View&) const = default;
};

CPeerAddress Peer()
{
    struct in_addr a;
    a.s_addr = htonl(0x01020304);
    return CPeerAddress(CNetEndpoint(a, 5556));
}

// Feeds the stream in pieces ending at the cut positions, stopping at the
// first refusal; returns whether every piece was taken, and the messages.
bool Deliver(const uint8_t* data, size_t size, const std::vector<size_t>& vCuts, std::vector<View>& vViews)
{
    CNode node(INVALID_SOCKET, Peer());
    LOCK(node.cs_vRecvMsg);
    bool fOk = true;
    size_t nPos = 0;
    for (size_t nCut : vCuts) {
        if (!node.ReceiveMsgBytes(reinterpret_cast<const char*>(data) + nPos, static_cast<unsigned int>(nCut - nPos))) {
            fOk = false;
            break;
        }
        nPos = nCut;
    }
    FUZZ_ASSERT(!fOk || nPos == size);

    uint64_t nTotal = 0;
    for (size_t i = 0; i < node.vRecvMsg.size(); i++) {
        const CNetMessage& msg = node.vRecvMsg[i];
        FUZZ_ASSERT(msg.IsComplete() || i + 1 == node.vRecvMsg.size());
        FUZZ_ASSERT(msg.fInData ? msg.nHeaderPos == 24 : msg.nHeaderPos <= 24);
        FUZZ_ASSERT(msg.fInData || msg.nPayloadPos == 0);
        if (msg.fInData) {
            FUZZ_ASSERT(msg.msgHeader.nMessageSize <= MAX_SIZE);
            FUZZ_ASSERT(msg.nPayloadPos <= msg.msgHeader.nMessageSize);
            FUZZ_ASSERT(msg.ssPayload.size() >= msg.nPayloadPos);
            FUZZ_ASSERT(msg.ssPayload.size() <= msg.msgHeader.nMessageSize);
            FUZZ_ASSERT(msg.ssPayload.size() <= uint64_t(msg.nPayloadPos) + 256 * 1024);
            FUZZ_ASSERT((msg.nTime != 0) == msg.IsComplete());
        }
        nTotal += msg.ssPayload.size() + 24;
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        if (msg.fInData)
            ss << msg.msgHeader;
        vViews.push_back({msg.fInData, msg.IsComplete(), msg.nHeaderPos, msg.nPayloadPos, ss.str(),
                          std::string(msg.ssPayload.begin(), msg.ssPayload.begin() + msg.nPayloadPos)});
    }
    FUZZ_ASSERT(node.GetTotalRecvSize() == nTotal);
    return fOk;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 16384) return 0;
    std::mt19937 rng(data[0]);
    data++;
    size--;

    std::vector<View> vWhole;
    const bool fWhole = Deliver(data, size, {size}, vWhole);

    std::vector<size_t> vCuts;
    for (size_t nPos = 0; nPos < size;) {
        nPos = std::min(size, nPos + 1 + rng() % 300);
        vCuts.push_back(nPos);
    }
    std::vector<View> vCut;
    FUZZ_ASSERT(Deliver(data, size, vCuts, vCut) == fWhole);
    FUZZ_ASSERT(vCut == vWhole);

    // The walk by the layout.
    size_t nPos = 0, nMessages = 0;
    bool fRefused = false;
    while (nPos < size) {
        if (size - nPos < 24) {
            FUZZ_ASSERT(nMessages + 1 == vWhole.size() && !vWhole.back().fInData);
            FUZZ_ASSERT(vWhole.back().nHeaderPos == size - nPos);
            nPos = size;
            nMessages++;
            break;
        }
        uint32_t nSize;
        std::memcpy(&nSize, data + nPos + 16, 4);  // little-endian on this platform
        if (nSize > MAX_SIZE) {
            fRefused = true;
            break;
        }
        FUZZ_ASSERT(nMessages < vWhole.size());
        FUZZ_ASSERT(vWhole[nMessages].header == std::string(reinterpret_cast<const char*>(data + nPos), 24));
        const size_t nAvail = std::min<size_t>(nSize, size - nPos - 24);
        FUZZ_ASSERT(vWhole[nMessages].payload == std::string(reinterpret_cast<const char*>(data + nPos + 24), nAvail));
        FUZZ_ASSERT(vWhole[nMessages].fComplete == (nAvail == nSize));
        nPos += 24 + nAvail;
        nMessages++;
    }
    FUZZ_ASSERT(fWhole == !fRefused);
    // A refused header stays as the last, unparsed message.
    FUZZ_ASSERT(vWhole.size() == nMessages + (fRefused ? 1 : 0));
    if (fRefused) FUZZ_ASSERT(!vWhole.back().fInData && vWhole.back().nHeaderPos == 24);
    return 0;
}
