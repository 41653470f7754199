// Peer messages for tests that run message processing in the test program on
// peers without a socket: a message framed as a peer sends it, delivered into
// a peer's receive queue, and the messages the node queued for a peer, read
// back and checked against the header layout. No GoogleTest inside, so the
// fuzz target and benchmarks can use it too.
#ifndef ZELVO_TESTS_COMMON_MESSAGES_H
#define ZELVO_TESTS_COMMON_MESSAGES_H

#include "chain/chainparams.h"
#include "net/node.h"
#include "net/protocol.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/sync.h"
#include "util/version.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

// The payload of the values serialized in order (network type, version).
template <typename... Args>
std::string Payload(int nVersion, const Args&... args)
{
    CDataStream ss(SER_NETWORK, nVersion);
    static_cast<void>((ss << ... << args));
    return ss.str();
}

// A whole message as it travels: message start (the selected network's by
// default), the command padded to 12 bytes, the payload size, the first four
// bytes of the payload's double SHA-256, the payload.
inline std::string Frame(const std::string& strCommand, const std::string& strPayload,
                         const unsigned char* pchMessageStart = nullptr)
{
    std::string msg(reinterpret_cast<const char*>(pchMessageStart ? pchMessageStart : Params().MessageStart()),
                    CMessageHeader::MESSAGE_START_SIZE);
    std::string command = strCommand.substr(0, CMessageHeader::COMMAND_SIZE);
    command.resize(CMessageHeader::COMMAND_SIZE, '\0');
    msg += command;
    const uint32_t nSize = static_cast<uint32_t>(strPayload.size());
    for (int i = 0; i < 4; i++) msg += static_cast<char>(nSize >> (8 * i));
    const uint256 hash = Hash(strPayload.begin(), strPayload.end());
    msg.append(reinterpret_cast<const char*>(hash.begin()), 4);
    return msg + strPayload;
}

// Hands the bytes to the peer's receive side as the socket thread does.
// False when the peer's framing refuses them.
inline bool Deliver(CNode& node, const std::string& strBytes)
{
    LOCK(node.cs_vRecvMsg);
    return node.ReceiveMsgBytes(strBytes.data(), static_cast<unsigned int>(strBytes.size()));
}

// One message the node queued for a peer.
struct SentMessage {
    std::string command;
    std::string payload;

    // The payload as a stream of the given version.
    CDataStream Stream(int nVersion = PROTOCOL_VERSION) const
    {
        return CDataStream(payload.data(), payload.data() + payload.size(), SER_NETWORK, nVersion);
    }
};

// Takes every message out of the peer's send queue (a peer without a socket
// keeps them all there), checking each header: the selected network's message
// start, a NUL-padded command, the size and the checksum. Throws
// std::runtime_error on a bad header.
inline std::vector<SentMessage> TakeSent(CNode& node)
{
    std::vector<SentMessage> vSent;
    LOCK(node.cs_vSend);
    for (const CSerializeData& data : node.vSendMsg) {
        if (data.size() < CMessageHeader::HEADER_SIZE ||
            std::memcmp(data.data(), Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE) != 0)
            throw std::runtime_error("TakeSent: bad message start");
        SentMessage msg;
        const char* pchCommand = data.data() + CMessageHeader::MESSAGE_START_SIZE;
        msg.command.assign(pchCommand, strnlen(pchCommand, CMessageHeader::COMMAND_SIZE));
        uint32_t nSize = 0, nChecksum = 0;
        std::memcpy(&nSize, data.data() + CMessageHeader::MESSAGE_SIZE_OFFSET, 4);
        std::memcpy(&nChecksum, data.data() + CMessageHeader::CHECKSUM_OFFSET, 4);
        msg.payload.assign(data.data() + CMessageHeader::HEADER_SIZE, data.data() + data.size());
        const uint256 hash = Hash(msg.payload.begin(), msg.payload.end());
        if (nSize != msg.payload.size() || std::memcmp(&nChecksum, hash.begin(), 4) != 0)
            throw std::runtime_error("TakeSent: bad size or checksum for " + msg.command);
        vSent.push_back(msg);
    }
    node.vSendMsg.clear();
    node.nSendSize = 0;
    node.nSendOffset = 0;
    return vSent;
}

// The commands of the messages, in order, blank-separated.
inline std::string Commands(const std::vector<SentMessage>& vSent)
{
    std::string str;
    for (const SentMessage& msg : vSent) str += (str.empty() ? "" : " ") + msg.command;
    return str;
}

#endif // ZELVO_TESTS_COMMON_MESSAGES_H
