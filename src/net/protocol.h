// Records of the peer-to-peer protocol: the 24-byte message header, the
// inventory item, the peer address record exchanged in "addr" and "version"
// messages and kept in the peer address file, and the service bits.
#ifndef ZELVO_NET_PROTOCOL_H
#define ZELVO_NET_PROTOCOL_H

#include "net/netaddress.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The version a peer connection's streams start with, until the handshake
// settles on the smaller of the peer's version and PROTOCOL_VERSION.
static constexpr int INIT_PROTO_VERSION = 209;

// From this protocol version on, peer address records on the wire carry nTime.
static constexpr int ADDRESS_TIME_VERSION = 31402;

// Peers above this version carry a nonce in "ping" and answer it with "pong".
static constexpr int PONG_VERSION = 60000;

// The lowest version a peer may speak once the version switch time has passed.
static constexpr int MIN_PEER_PROTO_VERSION = 60007;

// The header in front of every peer message, 24 bytes on the wire:
//   0  pchMessageStart  4 bytes, the network's message start (chain parameters)
//   4  pchCommand      12 bytes, printable ASCII padded with NUL bytes (a
//                      12-character name has no terminating NUL)
//   16 nMessageSize     uint32, payload length
//   20 nChecksum        uint32, the first 4 bytes of Hash(payload), read little-endian
// A plain value; no locking.
class CMessageHeader
{
public:
    static constexpr size_t MESSAGE_START_SIZE = 4;
    static constexpr size_t COMMAND_SIZE = 12;
    static constexpr size_t MESSAGE_SIZE_OFFSET = MESSAGE_START_SIZE + COMMAND_SIZE;
    static constexpr size_t CHECKSUM_OFFSET = MESSAGE_SIZE_OFFSET + sizeof(uint32_t);
    static constexpr size_t HEADER_SIZE = CHECKSUM_OFFSET + sizeof(uint32_t);

    unsigned char pchMessageStart[MESSAGE_START_SIZE];
    char pchCommand[COMMAND_SIZE];
    uint32_t nMessageSize;
    uint32_t nChecksum;

    // The form a received header is read into: the network's message start,
    // an all-NUL command, size 0xFFFFFFFF, checksum 0.
    CMessageHeader();
    // The network's message start, at most 12 characters of the command
    // padded with NUL bytes, the given size and checksum 0 (the sender patches
    // the checksum in once the payload is known).
    CMessageHeader(const char* pszCommand, unsigned int nMessageSizeIn);

    IMPLEMENT_SERIALIZE(READWRITE(pchMessageStart, pchCommand, nMessageSize, nChecksum);)

    // The command bytes up to the first NUL, at most 12 characters.
    std::string GetCommand() const;
    // The network's message start, a command of printable characters (32 to
    // 126) followed only by NUL bytes, and a size of at most MAX_SIZE. An
    // oversized header is logged; the others are refused silently. The
    // checksum is not looked at here.
    bool IsValid() const;
};

// Inventory types.
enum {
    MSG_TX = 1,
    MSG_BLOCK = 2,
};

// An inventory item: a transaction or a block, by hash. Serialized as the
// int32 type and the 32 hash bytes (36 bytes); the default item is type 0
// with a zero hash. Ordered by type, then by hash as a 256-bit number: the key
// order of every set and map of items.
class CInv
{
public:
    int type;
    uint256 hash;

    CInv() : type(0) {}
    CInv(int typeIn, const uint256& hashIn) : type(typeIn), hash(hashIn) {}
    // "tx" gives MSG_TX and "block" MSG_BLOCK; any other name throws
    // std::out_of_range "CInv::CInv(string, uint256) : unknown type '<name>'".
    CInv(const std::string& strType, const uint256& hashIn);

    IMPLEMENT_SERIALIZE(READWRITE(type, hash);)

    friend bool operator<(const CInv& a, const CInv& b)
    {
        return a.type < b.type || (a.type == b.type && a.hash < b.hash);
    }
    friend bool operator==(const CInv& a, const CInv& b) { return a.type == b.type && a.hash == b.hash; }

    // MSG_TX or MSG_BLOCK. Test it before the two calls below on a type a peer sent.
    bool IsKnownType() const;
    // "tx" or "block"; any other type throws std::out_of_range
    // "CInv::GetCommand() : type=<type> unknown type".
    const char* GetCommand() const;
    // The type's name, a blank and the hash in hex; throws as GetCommand does.
    std::string ToString() const;
};

// Service bits a node announces.
enum : uint64_t {
    NODE_NETWORK = (1 << 0),  // a full node that serves blocks
};

// The services this node announces; NODE_NETWORK.
extern uint64_t nLocalServices;

// A peer's endpoint with the services it announces and the time it was last
// seen. Serialized forms, by stream:
//   SER_DISK:                                   int32 version, nTime, nServices, endpoint (34 bytes)
//   otherwise, version >= 31402 and no SER_GETHASH:            nTime, nServices, endpoint (30 bytes)
//   otherwise:                                                        nServices, endpoint (26 bytes)
// The disk form writes the stream's version; reading consumes and ignores it.
// Reading starts from Init, so a form without nTime yields 100000000, and
// nLastTry (memory only) is always 0 after reading.
class CPeerAddress : public CNetEndpoint
{
public:
    uint64_t nServices;
    uint32_t nTime;     // last seen, seconds since 1970
    int64_t nLastTry;   // last connection attempt; memory only

    // The all-zero endpoint with port 0, then Init.
    CPeerAddress() { Init(); }
    // The endpoint, Init, then the given services.
    explicit CPeerAddress(const CNetEndpoint& endpoint, uint64_t nServicesIn = NODE_NETWORK)
        : CNetEndpoint(endpoint)
    {
        Init();
        nServices = nServicesIn;
    }

    // Services NODE_NETWORK, nTime 100000000, nLastTry 0.
    void Init()
    {
        nServices = NODE_NETWORK;
        nTime = 100000000;
        nLastTry = 0;
    }

    IMPLEMENT_SERIALIZE(
        if constexpr (ser_action.ForRead()) Init();
        if (nType & SER_DISK) {
            int nDiskVersion = nVersion;
            READWRITE(nDiskVersion);
        }
        if ((nType & SER_DISK) || (nVersion >= ADDRESS_TIME_VERSION && !(nType & SER_GETHASH)))
            READWRITE(nTime);
        READWRITE(nServices);
        READWRITE(*static_cast<CNetEndpoint*>(this));)
};

#endif // ZELVO_NET_PROTOCOL_H
