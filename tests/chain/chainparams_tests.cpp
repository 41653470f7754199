// Chain parameters of both networks, their genesis blocks, selection and seeds.
#include "chain/chainparams.h"

#include "net/protocol.h"
#include "script/key.h"
#include "util/args.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Restores the main network after each test that switches.
class ChainParams : public ::testing::Test
{
protected:
    // The selection is one process-wide setting. Tests such as GenesisCoinbase read Params()
    // without selecting first, so a test network left behind would make them fail.
    void TearDown() override { SelectParams(CChainParams::MAIN); }
};

std::string Hex(const std::vector<unsigned char>& v) { return HexStr(v); }

// SER_GETHASH makes the block write just the fields that are hashed, leaving out transactions and
// signature. The result is 80 bytes, or 160 hex digits: version, previous hash, merkle root, time,
// nBits and nonce.
std::string HeaderHex(const CBlock& block)
{
    CDataStream ss(SER_GETHASH, PROTOCOL_VERSION);
    ss << block;
    return HexStr(ss.begin(), ss.end());
}

// Expands the block's compact nBits and compares as 256-bit numbers; a hash equal to the target
// still passes. For 0x1e0fffff the target starts 00000fffff, so a hash starting 000006451e meets
// it.
bool MeetsOwnTarget(const CBlock& block)
{
    CBigNum bnTarget;
    bnTarget.SetCompact(block.nBits);
    return block.GetHash() <= bnTarget.GetUint256();
}

} // namespace

// Defined first so that it runs before any test selects a network.
TEST(ChainParamsAtStart, MainBeforeAnySelection)
{
    EXPECT_EQ(Params().NetworkID(), CChainParams::MAIN);
    EXPECT_TRUE(Params().RequireRPCPassword());
}

TEST_F(ChainParams, BothNetworksAsTabled)
{
    // nBitsLimit serves two checks, the network's proof-of-work limit and the genesis block's own
    // nBits, so each genesis block is expected to sit at the easiest target its network allows.
    struct Case {
        CChainParams::Network network;
        std::string messageStart;
        int port, rpcPort;
        unsigned int nBitsLimit;
        std::string dataDir;
        std::string pubkey, script, secret, extPub, extSecret;
        size_t nDNSSeeds, nFixedSeeds;
    };
    const Case cases[] = {
        {CChainParams::MAIN, "e4e8e9e5", 5556, 6666, 0x1e0fffff, "", "35", "1e", "b5", "0488b21e", "0488ade4", 1, 8},
        {CChainParams::TESTNET, "fec3b9de", 15556, 16666, 0x1f00ffff, "testnet", "6f", "c4", "ef", "043587cf",
         "04358394", 0, 0},
    };
    for (const Case& c : cases) {
        SelectParams(c.network);
        const CChainParams& p = Params();
        EXPECT_EQ(p.NetworkID(), c.network);
        EXPECT_EQ(HexStr(p.MessageStart()), c.messageStart);
        EXPECT_EQ(p.GetDefaultPort(), c.port);
        EXPECT_EQ(p.RPCPort(), c.rpcPort);
        // The compact form keeps just the leading bytes of the limit, so this alone would miss a
        // difference further down; the full values are compared after the loop. For the test
        // network the leading bytes are ff ff ff, whose top bit is the sign bit in compact form,
        // so the mantissa moves down to 00ffff and the size goes up from 30 to 31 (0x1f).
        EXPECT_EQ(p.ProofOfWorkLimit().GetCompact(), c.nBitsLimit);
        EXPECT_EQ(p.DataDir(), c.dataDir);
        EXPECT_EQ(Hex(p.Base58Prefix(CChainParams::PUBKEY_ADDRESS)), c.pubkey);
        EXPECT_EQ(Hex(p.Base58Prefix(CChainParams::SCRIPT_ADDRESS)), c.script);
        EXPECT_EQ(Hex(p.Base58Prefix(CChainParams::SECRET_KEY)), c.secret);
        EXPECT_EQ(Hex(p.Base58Prefix(CChainParams::EXT_PUBLIC_KEY)), c.extPub);
        EXPECT_EQ(Hex(p.Base58Prefix(CChainParams::EXT_SECRET_KEY)), c.extSecret);
        EXPECT_EQ(p.DNSSeeds().size(), c.nDNSSeeds);
        EXPECT_EQ(p.FixedSeeds().size(), c.nFixedSeeds);
        EXPECT_TRUE(p.RequireRPCPassword());
        // GetHash() works from the block's fields while HashGenesisBlock() is the value the
        // parameters report, so a change to any hashed field shows up here.
        EXPECT_EQ(p.GenesisBlock().GetHash(), p.HashGenesisBlock());
        EXPECT_EQ(p.GenesisBlock().nBits, c.nBitsLimit);

        // The alert key is a real uncompressed secp256k1 point.
        ASSERT_EQ(p.AlertKey().size(), 65u);
        // An uncompressed point is the tag 0x04 and two 32-byte coordinates, 65 bytes in all. The
        // fatal size check before this keeps the index in range.
        EXPECT_EQ(p.AlertKey()[0], 0x04);
        EXPECT_TRUE(CPubKey(p.AlertKey()).IsFullyValid());
    }
    // The limits are all ones shifted right by 20 and 16 bits.
    SelectParams(CChainParams::MAIN);
    EXPECT_EQ(Params().ProofOfWorkLimit(), CBigNum(~uint256(0) >> 20));
    SelectParams(CChainParams::TESTNET);
    EXPECT_EQ(Params().ProofOfWorkLimit(), CBigNum(~uint256(0) >> 16));
}

TEST_F(ChainParams, SelectionSwitchesAndBack)
{
    // Held by value, so it can still be compared after the selection has moved to the other
    // network and back.
    const uint256 mainGenesis = Params().HashGenesisBlock();

    SelectParams(CChainParams::TESTNET);
    EXPECT_EQ(Params().NetworkID(), CChainParams::TESTNET);
    EXPECT_EQ(Params().DataDir(), "testnet");
    EXPECT_EQ(Params().GetDefaultPort(), 15556);
    EXPECT_EQ(Params().RPCPort(), 16666);
    EXPECT_TRUE(Params().FixedSeeds().empty());
    EXPECT_NE(Params().HashGenesisBlock(), mainGenesis);

    SelectParams(CChainParams::MAIN);
    EXPECT_EQ(Params().NetworkID(), CChainParams::MAIN);
    EXPECT_EQ(Params().DataDir(), "");
    EXPECT_EQ(Params().GetDefaultPort(), 5556);
    EXPECT_EQ(Params().FixedSeeds().size(), 8u);
    EXPECT_EQ(Params().HashGenesisBlock(), mainGenesis);

    // -testnet refuses the selection and leaves it as it was.
    SelectParams(CChainParams::TESTNET);
    // Without the argument the call selects the main network itself; it does not keep the test
    // network chosen just before.
    EXPECT_TRUE(SelectParamsFromCommandLine());
    EXPECT_EQ(Params().NetworkID(), CChainParams::MAIN);
    mapArgs["-testnet"] = "";
    // Starting from the test network tells a refusal that changes nothing apart from one that
    // falls back to the main network.
    SelectParams(CChainParams::TESTNET);
    EXPECT_FALSE(SelectParamsFromCommandLine());
    EXPECT_EQ(Params().NetworkID(), CChainParams::TESTNET);
    // TearDown resets the selection but not mapArgs, so the argument has to be taken out here or
    // later callers would still see it.
    mapArgs.erase("-testnet");
}

TEST(ChainParamsDeathTest, UnknownNetworkStops)
{
    // EXPECT_DEATH runs the statement in a child process and matches the message against its
    // stderr. The selection of the test process itself is therefore untouched, even though
    // googletest runs suites named *DeathTest ahead of the others.
    EXPECT_DEATH(SelectParams(static_cast<CChainParams::Network>(2)), "Unimplemented network");
}

// No network is selected here, so this reads the main network's block. In the expected script each
// push starts with its length, and numbers are little-endian: 0f 27 is 0x270f, or 9999, and 0d
// announces the 13 characters of the name.
TEST_F(ChainParams, GenesisCoinbase)
{
    const CBlock& genesis = Params().GenesisBlock();
    ASSERT_EQ(genesis.vtx.size(), 1u);
    const CTransaction& tx = genesis.vtx[0];
    EXPECT_TRUE(tx.IsCoinBase());
    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_EQ(tx.nTime, 1381515983u);
    EXPECT_EQ(tx.nLockTime, 0u);
    EXPECT_EQ(tx.strTxComment, "text:Zelvo genesis block");
    ASSERT_EQ(tx.vin.size(), 1u);
    EXPECT_TRUE(tx.vin[0].prevout.IsNull());
    EXPECT_EQ(tx.vin[0].nSequence, 0xffffffffu);
    // Push of ff ff 00 1d, push of 0f 27, push of the product name.
    EXPECT_EQ(HexStr(tx.vin[0].scriptSig), "04ffff001d" "020f27" "0d" + HexStr(std::string("Vastrel Zelvo")));
    ASSERT_EQ(tx.vout.size(), 1u);
    EXPECT_TRUE(tx.vout[0].IsEmpty());

    EXPECT_EQ(genesis.nVersion, 1);
    EXPECT_EQ(genesis.hashPrevBlock, uint256());
    EXPECT_EQ(genesis.nTime, 1381515983u);
    // With a single transaction there is nothing to pair up, so the merkle root is that
    // transaction's hash.
    EXPECT_EQ(genesis.hashMerkleRoot, tx.GetHash());
    EXPECT_TRUE(genesis.vchBlockSig.empty());
}

TEST_F(ChainParams, GenesisBlocksShareAllButTarget)
{
    SelectParams(CChainParams::MAIN);
    // Both references are used after further selections, so the parameters of each network must
    // stay in place while the other one is selected.
    const CBlock& main = Params().GenesisBlock();
    SelectParams(CChainParams::TESTNET);
    const CBlock& test = Params().GenesisBlock();

    EXPECT_EQ(main.vtx[0].GetHash(), test.vtx[0].GetHash());
    EXPECT_EQ(main.hashMerkleRoot, test.hashMerkleRoot);
    EXPECT_EQ(main.nTime, test.nTime);
    EXPECT_EQ(main.nVersion, test.nVersion);
    EXPECT_NE(main.nBits, test.nBits);
    EXPECT_NE(main.nNonce, test.nNonce);
    EXPECT_NE(main.GetHash(), test.GetHash());

    // The headers as written out independently (Python hashlib over these
    // bytes gives the hashes below).
    const std::string prefix =
        "01000000"
        "0000000000000000000000000000000000000000000000000000000000000000"
        "af39492dc8a3bf65f2464b5a6c415180c547ea7d8fcc19f4c8aff23e470aff51"
        "cf425852";
    // Header integers are little-endian: ffff0f1e is nBits 0x1e0fffff and 87592700 is nonce
    // 0x00275987, or 2,578,823. On the next line a2360100 is 0x000136a2, or 79,522.
    EXPECT_EQ(HeaderHex(main), prefix + "ffff0f1e" "87592700");
    EXPECT_EQ(HeaderHex(test), prefix + "ffff001f" "a2360100");
    EXPECT_EQ(main.GetHash().GetHex(), "000006451e397b2969e1b49c06f0cec46f255d33543202053f2530c6c1d42f24");
    EXPECT_EQ(test.GetHash().GetHex(), "0000b45d765be78f684ed71448a92a8076a7ff4c4adbeab2a0b919e14b4f8c72");
    // GetHex() prints the most significant byte first, the reverse of the serialized order, so the
    // root that starts af39 in the header ends in 39af here.
    EXPECT_EQ(main.hashMerkleRoot.GetHex(), "51ff0a473ef2afc8f419cc8f7dea47c58051416c5a4b46f265bfa3c82d4939af");
}

TEST_F(ChainParams, GenesisHeadersMeetTheirTargets)
{
    for (CChainParams::Network network : {CChainParams::MAIN, CChainParams::TESTNET}) {
        SelectParams(network);
        const CBlock& genesis = Params().GenesisBlock();
        EXPECT_TRUE(MeetsOwnTarget(genesis)) << network;
        // Works on a copy because the parameters hand out a const block. The nonce just below must
        // fail, which catches a target check that accepts everything.
        CBlock before = genesis;
        before.nNonce--;
        EXPECT_FALSE(MeetsOwnTarget(before)) << network;
    }

    // The test network's nonce is the smallest that meets its target
    // (about 80,000 headers to try; the main network's 2.6 million are left
    // to the one-off search that found it).
    SelectParams(CChainParams::TESTNET);
    CBlock header = Params().GenesisBlock();
    const uint32_t nNonce = header.nNonce;
    // Bounds the search below, so a changed genesis nonce fails at once instead of hashing for a
    // very long time.
    ASSERT_LT(nNonce, 200'000u);
    for (header.nNonce = 0; header.nNonce < nNonce; header.nNonce++)
        ASSERT_FALSE(MeetsOwnTarget(header)) << header.nNonce;
}

TEST_F(ChainParams, SeedsArePlaceholdersThatNeverLeaveTheMachine)
{
    SelectParams(CChainParams::MAIN);
    ASSERT_EQ(Params().DNSSeeds().size(), 1u);
    EXPECT_EQ(Params().DNSSeeds()[0].name, "localhost");
    EXPECT_EQ(Params().DNSSeeds()[0].host, "localhost");

    const std::vector<CPeerAddress>& seeds = Params().FixedSeeds();
    ASSERT_EQ(seeds.size(), 8u);
    int nDefaultPort = 0;
    const int64_t nNow = GetTime();
    for (size_t i = 0; i < seeds.size(); i++) {
        // A key is 16 address bytes followed by 2 port bytes; the first 32 hex digits are the
        // address, and the port is checked separately.
        const CPeerAddress& addr = seeds[i];
        // ::ffff:127.0.0.(i+1)
        EXPECT_EQ(HexStr(addr.GetKey()).substr(0, 32), "00000000000000000000ffff7f0000" + HexStr(std::vector<unsigned char>{static_cast<unsigned char>(i + 1)})) << i;
        EXPECT_EQ(addr.nServices, static_cast<uint64_t>(NODE_NETWORK));
        EXPECT_EQ(addr.nLastTry, 0);
        if (addr.GetPort() == 5556) nDefaultPort++;
        // Built at start-up, a moment ago: one to two weeks before that.
        EXPECT_LE(addr.nTime, nNow - 604800) << i;
        // The seed times were drawn against the clock when the parameters were built, which is
        // earlier than nNow; the extra 600 seconds allow for that gap.
        EXPECT_GE(addr.nTime, nNow - 1209599 - 600) << i;
    }
    EXPECT_EQ(nDefaultPort, 2);
}

TEST(ConvertSeeds, TimesLieInTheLastWeekButOne)
{
    // One IPv4-mapped and one IPv6 address. The ports appear in the keys high byte first: 5556 is
    // 15b4 and 8333 is 208d.
    const FixedSeedRecord table[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 1, 2, 3, 4}, 5556},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 8333},
    };
    const int64_t nNow = 1'700'000'000;
    // With the clock fixed the bounds below are exact: 604800 seconds is 7 days, and 1209599 is
    // one second less than 14.
    SetMockTime(nNow);
    std::vector<CPeerAddress> out(1);   // appends behind what is there
    for (int round = 0; round < 200; round++) convertSeeds(out, table, 2);
    convertSeeds(out, table, 0);
    // Reset before the fatal size check, whose early return would otherwise leave the mock time
    // set for later tests. The size is 1 entry already there plus 200 rounds of 2; the call with
    // count 0 adds none.
    SetMockTime(0);
    ASSERT_EQ(out.size(), 401u);
    uint32_t nMin = UINT32_MAX, nMax = 0;
    for (size_t i = 1; i < out.size(); i++) {
        EXPECT_GE(out[i].nTime, nNow - 1209599);
        EXPECT_LE(out[i].nTime, nNow - 604800);
        nMin = std::min(nMin, out[i].nTime);
        nMax = std::max(nMax, out[i].nTime);
    }
    EXPECT_GT(nMax - nMin, 86400u);   // spread over the week, not one fixed value
    EXPECT_EQ(HexStr(out[1].GetKey()), "00000000000000000000ffff0102030415b4");
    EXPECT_EQ(HexStr(out[2].GetKey()), "20010db8000000000000000000000001208d");
    EXPECT_EQ(out[2].nServices, static_cast<uint64_t>(NODE_NETWORK));
}

TEST_F(ChainParams, AlertKeyCanBeReplacedForTests)
{
    CKey key;
    // Passing false asks for an uncompressed key, the same form as the built-in alert keys.
    key.MakeNewKey(false);
    const CPubKey pub = key.GetPubKey();
    const std::vector<unsigned char> vchPub(pub.begin(), pub.end());
    // A copy, since the key it comes from is about to be replaced.
    const std::vector<unsigned char> original = Params().AlertKey();

    SetAlertKeyForTests(CChainParams::MAIN, vchPub);
    EXPECT_EQ(Params().AlertKey(), vchPub);
    SelectParams(CChainParams::TESTNET);
    EXPECT_NE(Params().AlertKey(), vchPub);   // only the named network changes
    SelectParams(CChainParams::MAIN);
    // TearDown restores the selection but not the key, so the original goes back here.
    SetAlertKeyForTests(CChainParams::MAIN, original);
    EXPECT_EQ(Params().AlertKey(), original);
}
