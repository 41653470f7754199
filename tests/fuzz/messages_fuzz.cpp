// Fuzz target: messages from one peer of a node on a small chain, run through
// message processing and the send pass as the message thread runs them. The
// input names the commands and payloads and how their headers go wrong (see
// common/msgfuzz.h). Nothing may crash or trip a sanitizer, and afterwards
// the peer's queues must be consistent: received messages complete but the
// last, every queued outgoing message well framed and counted, the known sets
// and the request queue within their bounds, a peer at the ban score
// disconnected and banned, and no message left half built.
#include "common/addrman_access.h"
#include "common/fuzz.h"
#include "common/messages.h"
#include "common/msgfuzz.h"

#include "chain/chainstate.h"
#include "chain/orphanblocks.h"
#include "chain/scriptcheck.h"
#include "chain/syncpoints.h"
#include "chain/txaccept.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "net/addrman.h"
#include "net/alert.h"
#include "net/localaddress.h"
#include "net/node.h"
#include "net/processmessages.h"
#include "net/relay.h"
#include "net/sendmessages.h"
#include "util/clock.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>

namespace {

struct Node {
    msgfuzz::FuzzChain chain;
    int64_t nTime = 0;

    Node()
    {
        nTime = GetTime();
        LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = pindexGenesisBlock->GetBlockHash();
    }

    // What an input left in the pool, the orphans and the node's tables goes.
    // Blocks it got accepted stay (a block file only grows), so the same
    // block sent again is known and not written again.
    void Reset()
    {
        {
            LOCK(cs_main);
            while (!mapOrphanBlocks.empty()) EraseOrphanBlock(mapOrphanBlocks.begin()->first);
            while (!mapOrphanTransactions.empty()) EraseOrphanTx(mapOrphanTransactions.begin()->first);
            mempool.clear();
        }
        {
            LOCK(cs_mapRelay);
            mapRelay.clear();
            vRelayExpiration.clear();
        }
        {
            LOCK(cs_mapAlerts);
            mapAlerts.clear();
        }
        mapAlreadyAskedFor.clear();
        ClearBanned();
        AddressManagerTestAccess::SetKey(addrman, std::vector<unsigned char>(32, 7));
        SetMockTime(nTime);
    }
};

// Made at the first input; destroyed at exit, which removes its data directory.
Node& TheNode()
{
    static const std::unique_ptr<Node> node = [] {
        fuzz::QuietLog();
        SetReachable(NET_IPV4);
        nCoinbaseMaturity = 2;  // the spend of the seeds is mature on this short chain
        // Blocks connect as in the node: their signatures on the worker pool.
        StartScriptCheckPool();
        return std::make_unique<Node>();
    }();
    return *node;
}

CPeerAddress PeerAt(uint32_t nIPv4)
{
    struct in_addr a;
    a.s_addr = htonl(nIPv4);
    return CPeerAddress(CNetEndpoint(a, 5556));
}

// The wire bytes of the records.
std::string Messages(const uint8_t* data, size_t size)
{
    std::string bytes;
    size_t nPos = 0;
    while (nPos + 4 <= size) {
        const uint8_t nCommand = data[nPos];
        size_t nSize = data[nPos + 1] | (size_t(data[nPos + 2]) << 8);
        const uint8_t nFlags = data[nPos + 3];
        nPos += 4;
        std::string strCommand;
        if (nCommand < msgfuzz::N_COMMANDS) {
            strCommand = msgfuzz::COMMANDS[nCommand];
        } else {
            const size_t n = std::min<size_t>(CMessageHeader::COMMAND_SIZE, size - nPos);
            strCommand.assign(reinterpret_cast<const char*>(data + nPos), n);
            nPos += n;
        }
        nSize = std::min(nSize, size - nPos);
        const std::string strPayload(reinterpret_cast<const char*>(data + nPos), nSize);
        nPos += nSize;

        std::string msg = Frame("", strPayload);
        std::string command = strCommand;
        command.resize(CMessageHeader::COMMAND_SIZE, '\0');
        msg.replace(CMessageHeader::MESSAGE_START_SIZE, CMessageHeader::COMMAND_SIZE, command);
        if (nFlags & msgfuzz::RECORD_BAD_START)
            msg[0] ^= 0x20;
        if (nFlags & msgfuzz::RECORD_BAD_CHECKSUM)
            msg[CMessageHeader::CHECKSUM_OFFSET] ^= 0x01;
        if (nFlags & msgfuzz::RECORD_INCOMPLETE) {
            const uint32_t nAnnounced = static_cast<uint32_t>(nSize + 100);
            std::memcpy(&msg[CMessageHeader::MESSAGE_SIZE_OFFSET], &nAnnounced, 4);
        }
        bytes += msg;
    }
    return bytes;
}

void CheckPeer(CNode& node)
{
    {
        LOCK(node.cs_vRecvMsg);
        for (size_t i = 0; i < node.vRecvMsg.size(); i++)
            FUZZ_ASSERT(node.vRecvMsg[i].IsComplete() || i + 1 == node.vRecvMsg.size());
    }
    {
        LOCK(node.cs_vSend);
        FUZZ_ASSERT(node.ssSend.size() == 0);
        FUZZ_ASSERT(node.nSendOffset == 0);
        uint64_t nQueued = 0;
        for (const CSerializeData& data : node.vSendMsg) nQueued += data.size();
        FUZZ_ASSERT(nQueued == node.nSendSize);
    }
    try {
        TakeSent(node);  // every header: message start, size, checksum
    } catch (const std::exception&) {
        FUZZ_ASSERT(!"a queued message is badly framed");
    }
    {
        LOCK(node.cs_inventory);
        FUZZ_ASSERT(node.setInventoryKnown.size() <= node.setInventoryKnown.max_size());
    }
    FUZZ_ASSERT(node.setAddrKnown.size() <= 5000);
    FUZZ_ASSERT(node.mapAskFor.size() <= MAX_ASK_FOR_QUEUE);
    FUZZ_ASSERT(node.nMisbehavior >= 0);
    if (!node.addr.IsLocal()) {
        if (node.nMisbehavior >= 100)
            FUZZ_ASSERT(node.fDisconnect && IsBanned(node.addr));
    } else {
        FUZZ_ASSERT(node.nMisbehavior == 0);
    }
    const int nVersion = node.nVersion;
    FUZZ_ASSERT(nVersion == 0 || nVersion >= MIN_ANY_PEER_VERSION || nVersion == 300);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Node& node = TheNode();
    node.Reset();

    const uint8_t nSetup = data[0];
    CNode peer(INVALID_SOCKET, PeerAt((nSetup & msgfuzz::SETUP_LOCAL) ? 0x7f000001 : 0xc0000202), "",
               (nSetup & msgfuzz::SETUP_INBOUND) != 0);
    CNode other(INVALID_SOCKET, PeerAt(0xc0000203), "", true);
    other.nVersion = PROTOCOL_VERSION;
    other.fSuccessfullyConnected = true;
    if (nSetup & msgfuzz::SETUP_HANDSHAKEN) {
        peer.nVersion = PROTOCOL_VERSION;
        peer.fSuccessfullyConnected = true;
        LOCK(peer.cs_vRecvMsg);
        peer.SetRecvVersion(PROTOCOL_VERSION);
        LOCK(peer.cs_vSend);
        peer.ssSend.SetVersion(PROTOCOL_VERSION);
    }
    {
        LOCK(cs_vNodes);
        vNodes.push_back(&peer);
        if (nSetup & msgfuzz::SETUP_SECOND_PEER)
            vNodes.push_back(&other);
    }

    const std::string bytes = Messages(data + 1, size - 1);
    bool fFramed;
    {
        LOCK(peer.cs_vRecvMsg);
        fFramed = peer.ReceiveMsgBytes(bytes.data(), static_cast<unsigned int>(bytes.size()));
    }
    if (fFramed) {
        // The message thread's passes, until nothing is left to do.
        for (int nPass = 0; nPass < 64 && !peer.fDisconnect; nPass++) {
            bool fOk;
            {
                LOCK(peer.cs_vRecvMsg);
                fOk = ProcessMessages(&peer);
            }
            if (!fOk)
                break;
            {
                LOCK(peer.cs_vSend);
                SendMessages(&peer, nPass % 2 == 0);
            }
            CheckPeer(peer);
            LOCK(peer.cs_vRecvMsg);
            if (peer.vRecvGetData.empty() && (peer.vRecvMsg.empty() || !peer.vRecvMsg.front().IsComplete()))
                break;
        }
    }
    CheckPeer(peer);
    CheckPeer(other);

    LOCK(cs_vNodes);
    vNodes.clear();
    return 0;
}
