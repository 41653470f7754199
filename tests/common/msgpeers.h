// Peers without a socket for tests of message processing in the test program:
// each is in vNodes while it lives, receives framed messages through its
// receive side and is processed as the message thread processes it; what the
// node sends it stays in its send queue for TakeSent (common/messages.h).
#ifndef ZELVO_TESTS_COMMON_MSGPEERS_H
#define ZELVO_TESTS_COMMON_MSGPEERS_H

#include "common/logcapture.h"
#include "common/messages.h"
#include "common/peers.h"

#include "net/node.h"
#include "net/processmessages.h"
#include "net/sendmessages.h"
#include "util/sync.h"
#include "util/version.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// A peer at the IPv4 text ip, added to vNodes unless told otherwise (a peer
// that relay must not pick); removed from it when it goes.
class MsgPeer
{
public:
    explicit MsgPeer(const char* ip, bool fInbound = true, bool fListed = true, unsigned short nPort = 5556)
        : node(std::make_unique<CNode>(INVALID_SOCKET, PeerAt(ip, nPort), "", fInbound))
    {
        LOCK(cs_vNodes);
        if (fListed)
            vNodes.push_back(node.get());
        nConnectedNodes = static_cast<int>(vNodes.size());
    }
    ~MsgPeer()
    {
        LOCK(cs_vNodes);
        vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), node.get()), vNodes.end());
        nConnectedNodes = static_cast<int>(vNodes.size());
    }
    MsgPeer(const MsgPeer&) = delete;
    MsgPeer& operator=(const MsgPeer&) = delete;

    CNode* operator->() { return node.get(); }
    CNode& operator*() { return *node; }
    CNode* get() { return node.get(); }

    // One pass of message processing for this peer, as the message thread
    // runs it (with cs_vRecvMsg held); the handler's result.
    bool Process()
    {
        LOCK(node->cs_vRecvMsg);
        return ProcessMessages(node.get());
    }
    // The send pass, with cs_vSend held.
    bool Send(bool fSendTrickle = false)
    {
        LOCK(node->cs_vSend);
        return SendMessages(node.get(), fSendTrickle);
    }

    // Delivers the message and processes it; what the node logged meanwhile.
    std::string Receive(const std::string& strCommand, const std::string& strPayload, bool* pfResult = nullptr)
    {
        return ReceiveBytes(Frame(strCommand, strPayload), pfResult);
    }
    std::string ReceiveBytes(const std::string& strBytes, bool* pfResult = nullptr)
    {
        bool fResult = false;
        const std::string log = Logged([&] {
            Deliver(*node, strBytes);
            fResult = Process();
        });
        if (pfResult)
            *pfResult = fResult;
        return log;
    }

    // What the node queued for the peer since the last call.
    std::vector<SentMessage> Sent() { return TakeSent(*node); }

    // The state after a completed handshake at nVersion, without messages:
    // both stream versions settled as "version" and "verack" settle them.
    void Handshaken(int nVersion = PROTOCOL_VERSION)
    {
        node->nVersion = nVersion;
        node->fSuccessfullyConnected = true;
        {
            LOCK(node->cs_vRecvMsg);
            node->SetRecvVersion(std::min(nVersion, PROTOCOL_VERSION));
        }
        LOCK(node->cs_vSend);
        node->ssSend.SetVersion(std::min(nVersion, PROTOCOL_VERSION));
    }

private:
    std::unique_ptr<CNode> node;
};

#endif // ZELVO_TESTS_COMMON_MSGPEERS_H
