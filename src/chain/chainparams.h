// The constants that tell one network from another (message start, ports, alert
// key, work limit, genesis block, address prefixes, seeds) and the network selection.
#ifndef ZELVO_CHAIN_CHAINPARAMS_H
#define ZELVO_CHAIN_CHAINPARAMS_H

#include "chain/block.h"
#include "util/bignum.h"
#include "util/uint256.h"

#include <cstdint>
#include <string>
#include <vector>

class CPeerAddress;

// The four bytes that open every peer message header, every block record in
// the block files and frame the peer address file.
static constexpr unsigned int MESSAGE_START_SIZE = 4;
using MessageStartChars = unsigned char[MESSAGE_START_SIZE];

// A DNS seed: a display name (a domain) and the host whose DNS answers list
// peer addresses.
class CDNSSeedData
{
public:
    std::string name;
    std::string host;

    CDNSSeedData(const std::string& strName, const std::string& strHost) : name(strName), host(strHost) {}
};

// The parameters of one network. Both sets are built during static
// initialisation, before main runs, and never change afterwards (tests aside:
// SetAlertKeyForTests, SetSeedsForTests); they are read through Params() from
// any thread without a lock.
class CChainParams
{
public:
    // The chain's networks. (The network layer's Network enumeration, NET_IPV4
    // and so on, is a different thing: the kind of a peer's address.)
    enum Network {
        MAIN = 0,
        TESTNET = 1,
    };

    // Indices of the Base58 version prefixes.
    enum Base58Type {
        PUBKEY_ADDRESS = 0,
        SCRIPT_ADDRESS = 1,
        SECRET_KEY = 2,
        EXT_PUBLIC_KEY = 3,
        EXT_SECRET_KEY = 4,

        MAX_BASE58_TYPES
    };

    virtual ~CChainParams() = default;

    // The network's genesis block.
    virtual const CBlock& GenesisBlock() const = 0;
    // Whether the JSON-RPC server insists on a password: true on every network.
    virtual bool RequireRPCPassword() const { return true; }
    virtual Network NetworkID() const = 0;
    // The fixed seed nodes, each last seen at a random moment one to two weeks
    // before the parameters were built.
    virtual const std::vector<CPeerAddress>& FixedSeeds() const = 0;

    const uint256& HashGenesisBlock() const { return hashGenesisBlock; }
    const MessageStartChars& MessageStart() const { return pchMessageStart; }
    // The 65-byte uncompressed public key that verifies alerts.
    const std::vector<unsigned char>& AlertKey() const { return vAlertPubKey; }
    int GetDefaultPort() const { return nDefaultPort; }
    int RPCPort() const { return nRPCPort; }
    // The highest (easiest) proof-of-work target.
    const CBigNum& ProofOfWorkLimit() const { return bnProofOfWorkLimit; }
    // Subdirectory of the data directory for this network; "" on the main network.
    const std::string& DataDir() const { return strDataDir; }
    const std::vector<CDNSSeedData>& DNSSeeds() const { return vSeeds; }
    const std::vector<unsigned char>& Base58Prefix(Base58Type type) const { return base58Prefixes[type]; }

protected:
    CChainParams() = default;

    uint256 hashGenesisBlock;
    MessageStartChars pchMessageStart = {};
    std::vector<unsigned char> vAlertPubKey;
    int nDefaultPort = 0;
    int nRPCPort = 0;
    CBigNum bnProofOfWorkLimit;
    std::string strDataDir;
    std::vector<CDNSSeedData> vSeeds;
    std::vector<unsigned char> base58Prefixes[MAX_BASE58_TYPES];

    friend void SetAlertKeyForTests(Network network, const std::vector<unsigned char>& vchPubKey);
    friend void SetSeedsForTests(Network network, const std::vector<CDNSSeedData>& vDNSSeeds,
                                 const std::vector<CPeerAddress>& vFixedSeedsIn);
};

// The parameters of the selected network: the main network unless
// SelectParams chose otherwise. Never fails.
const CChainParams& Params();

// Points Params() at the given network's parameters and the network-specific
// data directory (GetDataDir) at its subdirectory. Any other value stops the
// program (assertion). Not thread-safe: call it only while no other thread runs.
void SelectParams(CChainParams::Network network);

// Returns false, selecting nothing, when the option "-testnet" is set;
// otherwise selects the main network and returns true.
bool SelectParamsFromCommandLine();

// The prefix hashed before a message that a key signs ("Zelvo Signed
// Message:\n", 22 bytes), so that a signed message can never pass for a
// signed transaction.
extern const std::string strMessageMagic;

// One fixed seed: a 16-byte IPv6 address (IPv4 nodes IPv4-mapped) and a port
// in host byte order.
struct FixedSeedRecord {
    uint8_t addr[16];
    uint16_t port;
};

// Appends one CPeerAddress per record, in table order: services NODE_NETWORK
// and a last-seen time GetTime() - GetRand(one week) - one week.
void convertSeeds(std::vector<CPeerAddress>& vSeedsOut, const FixedSeedRecord* data, unsigned int count);

// For tests only; nothing in the node calls it. Replaces the alert public key
// of a network (the main network's is also the checkpoint master key), so that
// a test can sign with a key it made at run time. Call it only while no other
// thread runs.
void SetAlertKeyForTests(CChainParams::Network network, const std::vector<unsigned char>& vchPubKey);

// For tests only; nothing in the node calls it. Replaces a network's DNS seeds
// and fixed seeds, so that a test can seed a node from servers and addresses
// of its own private network. Call it only while no other thread runs.
void SetSeedsForTests(CChainParams::Network network, const std::vector<CDNSSeedData>& vDNSSeeds,
                      const std::vector<CPeerAddress>& vFixedSeedsIn);

#endif // ZELVO_CHAIN_CHAINPARAMS_H
