// Records of the peer-to-peer protocol: the peer address record exchanged in
// "addr" and "version" messages and kept in the peer address file, and the service bits.
#ifndef ZELVO_NET_PROTOCOL_H
#define ZELVO_NET_PROTOCOL_H

#include "net/netaddress.h"
#include "util/serialize.h"

#include <cstdint>

// From this protocol version on, peer address records on the wire carry nTime.
static constexpr int ADDRESS_TIME_VERSION = 31402;

// Service bits a node announces.
enum : uint64_t {
    NODE_NETWORK = (1 << 0),  // a full node that serves blocks
};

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
