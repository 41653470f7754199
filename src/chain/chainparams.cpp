// Parameters of the main and the test network, built once before main runs.
#include "chain/chainparams.h"

#include "net/protocol.h"
#include "script/script.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/random.h"
#include "util/strencodings.h"

#include <cassert>
#include <cstring>
#include <iterator>

namespace {

// The deployment's alert keys: uncompressed secp256k1 public keys made for
// this chain. Only the public halves are part of the program.
const char* const MAIN_ALERT_KEY =
    "04eff6e280e6c2496d262cebd332e2a52f03f7348a2254d94f587996600df962"
    "304758d30d69246446e840e25360bc569fd0b492ec0bebb3d98c537111e37acf9b";
const char* const TESTNET_ALERT_KEY =
    "044fd431f6d324865a605b44072d5d4010f9340536a0449ac8e60619f9f35afe"
    "893acd9edb5f0063cdde6053b30a479bb27cda2a3c6cdeade188fc397e875fcf1a";

// The genesis blocks. The nonces are the smallest from 0 up whose header hash
// meets the network's own proof-of-work limit.
const char* const MAIN_GENESIS_HASH = "0x000006451e397b2969e1b49c06f0cec46f255d33543202053f2530c6c1d42f24";
const char* const GENESIS_MERKLE_ROOT = "0x51ff0a473ef2afc8f419cc8f7dea47c58051416c5a4b46f265bfa3c82d4939af";
const char* const TESTNET_GENESIS_HASH = "0x0000b45d765be78f684ed71448a92a8076a7ff4c4adbeab2a0b919e14b4f8c72";
const uint32_t MAIN_GENESIS_NONCE = 2578823;
const uint32_t TESTNET_GENESIS_NONCE = 79522;
const uint32_t GENESIS_TIME = 1381515983;  // 2013-10-11 18:26:23 UTC

// Placeholders until the network has public nodes: a seed name answered from
// the hosts file, and loopback nodes that the address manager never dials
// because they are not routable. A deployment replaces both.
const char* const MAIN_DNS_SEED = "localhost";

#define LOOPBACK_SEED(d) {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, d}
const FixedSeedRecord pnSeedMain[] = {
    {LOOPBACK_SEED(1), 5556},
    {LOOPBACK_SEED(2), 5556},
    {LOOPBACK_SEED(3), 5557},
    {LOOPBACK_SEED(4), 5558},
    {LOOPBACK_SEED(5), 5559},
    {LOOPBACK_SEED(6), 5560},
    {LOOPBACK_SEED(7), 5561},
    {LOOPBACK_SEED(8), 5562},
};
#undef LOOPBACK_SEED

const int64_t ONE_WEEK = 7 * 24 * 60 * 60;

class CMainParams : public CChainParams
{
public:
    CMainParams()
    {
        pchMessageStart[0] = 0xe4;
        pchMessageStart[1] = 0xe8;
        pchMessageStart[2] = 0xe9;
        pchMessageStart[3] = 0xe5;
        vAlertPubKey = ParseHex(MAIN_ALERT_KEY);
        nDefaultPort = 5556;
        nRPCPort = 6666;
        bnProofOfWorkLimit = CBigNum(~uint256(0) >> 20);

        // The coinbase's signature script pushes 0x1d00ffff (4 bytes), 9999
        // (2 bytes) and the product name.
        const char* pszProductName = "Vastrel Zelvo";
        CTransaction txNew;
        txNew.nVersion = 1;
        txNew.nTime = GENESIS_TIME;
        txNew.vin.resize(1);
        txNew.vout.resize(1);
        txNew.vin[0].scriptSig = CScript() << 486604799 << CBigNum(9999)
                                           << std::vector<unsigned char>(pszProductName,
                                                                         pszProductName + std::strlen(pszProductName));
        txNew.vout[0].SetEmpty();
        txNew.nLockTime = 0;
        txNew.strTxComment = "text:Zelvo genesis block";

        genesis.vtx.push_back(txNew);
        genesis.hashPrevBlock = 0;
        genesis.hashMerkleRoot = genesis.BuildMerkleTree();
        genesis.nVersion = 1;
        genesis.nTime = GENESIS_TIME;
        genesis.nBits = bnProofOfWorkLimit.GetCompact();
        genesis.nNonce = MAIN_GENESIS_NONCE;

        hashGenesisBlock = genesis.GetHash();
        assert(hashGenesisBlock == uint256(MAIN_GENESIS_HASH));
        assert(genesis.hashMerkleRoot == uint256(GENESIS_MERKLE_ROOT));

        vSeeds.push_back(CDNSSeedData(MAIN_DNS_SEED, MAIN_DNS_SEED));

        base58Prefixes[PUBKEY_ADDRESS] = {53};
        base58Prefixes[SCRIPT_ADDRESS] = {30};
        base58Prefixes[SECRET_KEY] = {181};
        base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x88, 0xB2, 0x1E};
        base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x88, 0xAD, 0xE4};

        convertSeeds(vFixedSeeds, pnSeedMain, static_cast<unsigned int>(std::size(pnSeedMain)));
    }

    const CBlock& GenesisBlock() const override { return genesis; }
    Network NetworkID() const override { return CChainParams::MAIN; }
    const std::vector<CPeerAddress>& FixedSeeds() const override { return vFixedSeeds; }

protected:
    CBlock genesis;
    std::vector<CPeerAddress> vFixedSeeds;

    friend void ::SetSeedsForTests(CChainParams::Network network, const std::vector<CDNSSeedData>& vDNSSeeds,
                                 const std::vector<CPeerAddress>& vFixedSeedsIn);
};

// The main network's parameters with the test network's changes on top.
class CTestNetParams : public CMainParams
{
public:
    CTestNetParams()
    {
        pchMessageStart[0] = 0xfe;
        pchMessageStart[1] = 0xc3;
        pchMessageStart[2] = 0xb9;
        pchMessageStart[3] = 0xde;
        bnProofOfWorkLimit = CBigNum(~uint256(0) >> 16);
        vAlertPubKey = ParseHex(TESTNET_ALERT_KEY);
        nDefaultPort = 15556;
        nRPCPort = 16666;
        strDataDir = "testnet";

        genesis.nBits = bnProofOfWorkLimit.GetCompact();
        genesis.nNonce = TESTNET_GENESIS_NONCE;
        hashGenesisBlock = genesis.GetHash();
        assert(hashGenesisBlock == uint256(TESTNET_GENESIS_HASH));

        // The test network has no fixed seeds and no DNS seeds.
        vFixedSeeds.clear();
        vSeeds.clear();

        base58Prefixes[PUBKEY_ADDRESS] = {111};
        base58Prefixes[SCRIPT_ADDRESS] = {196};
        base58Prefixes[SECRET_KEY] = {239};
        base58Prefixes[EXT_PUBLIC_KEY] = {0x04, 0x35, 0x87, 0xCF};
        base58Prefixes[EXT_SECRET_KEY] = {0x04, 0x35, 0x83, 0x94};
    }

    Network NetworkID() const override { return CChainParams::TESTNET; }
};

// Built in this order during static initialisation, destroyed in reverse.
CMainParams mainParams;
CTestNetParams testNetParams;
CChainParams* pCurrentParams = &mainParams;

CChainParams& ParamsOf(CChainParams::Network network)
{
    switch (network) {
    case CChainParams::MAIN:
        return mainParams;
    case CChainParams::TESTNET:
        return testNetParams;
    }
    assert(false && "Unimplemented network");
    return mainParams;
}

} // namespace

const std::string strMessageMagic = "Zelvo Signed Message:\n";

const CChainParams& Params()
{
    return *pCurrentParams;
}

void SelectParams(CChainParams::Network network)
{
    pCurrentParams = &ParamsOf(network);
    // The data directory follows the selected network.
    SetDataDirNetwork(pCurrentParams->NetworkID(), pCurrentParams->DataDir());
}

bool SelectParamsFromCommandLine()
{
    if (GetBoolArg("-testnet", false)) return false;
    SelectParams(CChainParams::MAIN);
    return true;
}

void convertSeeds(std::vector<CPeerAddress>& vSeedsOut, const FixedSeedRecord* data, unsigned int count)
{
    for (unsigned int i = 0; i < count; i++) {
        struct in6_addr ip;
        std::memcpy(&ip, data[i].addr, sizeof(ip));
        CPeerAddress addr(CNetEndpoint(ip, data[i].port), NODE_NETWORK);
        addr.nTime = static_cast<uint32_t>(GetTime() - static_cast<int64_t>(GetRand(ONE_WEEK)) - ONE_WEEK);
        vSeedsOut.push_back(addr);
    }
}

void SetAlertKeyForTests(CChainParams::Network network, const std::vector<unsigned char>& vchPubKey)
{
    ParamsOf(network).vAlertPubKey = vchPubKey;
}

void SetSeedsForTests(CChainParams::Network network, const std::vector<CDNSSeedData>& vDNSSeeds,
                      const std::vector<CPeerAddress>& vFixedSeedsIn)
{
    // Both networks' parameters are main-network parameters with changes.
    CMainParams& params = static_cast<CMainParams&>(ParamsOf(network));
    params.vSeeds = vDNSSeeds;
    params.vFixedSeeds = vFixedSeedsIn;
}
