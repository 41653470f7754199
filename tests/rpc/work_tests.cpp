// getwork, getworkex and submitblock through tableRPC.execute on a wallet on
// the test network's chain at its minimum difficulty, mock time, one peer:
// the failure table; units as python3 reads them (the header rebuilt from
// "data", the midstate by its own SHA-256 compression, the fixed padding and
// "hash1"); units solved by brute force, before and after the tip moves; the
// 60 s rebuild rule; the bound of 10,000 units (also on the cache alone);
// getworkex's merkle branch (python3 folds it into the root) and coinbases
// of the miner's own; submitblock of whole, cut and refused blocks.
#include "rpc/work.h"

#include "chain/base58.h"
#include "chain/block.h"
#include "chain/blockaccept.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "rpc/mining.h"
#include "rpc/rawtransaction.h"
#include "script/standard.h"
#include "util/clock.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/timedata.h"
#include "util/version.h"
#include "wallet/miner.h"
#include "wallet/wallet.h"

#include "common/python.h"
#include "common/rpc.h"
#include "common/rpcmining.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

Value Member(const Value& obj, const std::string& name) { return FindValue(obj.GetObj(), name); }

// A unit's data with its header solved, as hex.
std::string SolvedData(const std::string& strData)
{
    const std::vector<unsigned char> vchData = ParseHex(strData);
    std::vector<unsigned char> header = HeaderOfWorkData(vchData);
    SolveHeader(header.data());
    const std::vector<unsigned char> vchSolved = WorkDataWithHeader(vchData, header);
    return HexStr(vchSolved.begin(), vchSolved.end());
}

// The block the chain holds at its tip.
CBlock TipBlock()
{
    LOCK(cs_main);
    CBlock block;
    EXPECT_TRUE(block.ReadFromDisk(pindexBest));
    return block;
}

const std::string HASH1 = std::string(64, '0') + "00000080" + std::string(48, '0') + "00010000";

// python3 reads a unit: the header from "data" (each 4-byte word reversed),
// its fields, the padding, "hash1", and the midstate by its own SHA-256
// compression of the header's first 64 bytes.
const char* const UNIT_READER = R"(
import json, struct, sys
K = [0x428a2f98,0x71374491,0xb5c0fbcf,0xe9b5dba5,0x3956c25b,0x59f111f1,0x923f82a4,0xab1c5ed5,
     0xd807aa98,0x12835b01,0x243185be,0x550c7dc3,0x72be5d74,0x80deb1fe,0x9bdc06a7,0xc19bf174,
     0xe49b69c1,0xefbe4786,0x0fc19dc6,0x240ca1cc,0x2de92c6f,0x4a7484aa,0x5cb0a9dc,0x76f988da,
     0x983e5152,0xa831c66d,0xb00327c8,0xbf597fc7,0xc6e00bf3,0xd5a79147,0x06ca6351,0x14292967,
     0x27b70a85,0x2e1b2138,0x4d2c6dfc,0x53380d13,0x650a7354,0x766a0abb,0x81c2c92e,0x92722c85,
     0xa2bfe8a1,0xa81a664b,0xc24b8b70,0xc76c51a3,0xd192e819,0xd6990624,0xf40e3585,0x106aa070,
     0x19a4c116,0x1e376c08,0x2748774c,0x34b0bcb5,0x391c0cb3,0x4ed8aa4a,0x5b9cca4f,0x682e6ff3,
     0x748f82ee,0x78a5636f,0x84c87814,0x8cc70208,0x90befffa,0xa4506ceb,0xbef9a3f7,0xc67178f2]
IV = [0x6a09e667,0xbb67ae85,0x3c6ef372,0xa54ff53a,0x510e527f,0x9b05688c,0x1f83d9ab,0x5be0cd19]
def rotr(x, n): return ((x >> n) | (x << (32 - n))) & 0xffffffff
def compress(state, block):
    w = list(struct.unpack('>16I', block))
    for i in range(16, 64):
        s0 = rotr(w[i-15], 7) ^ rotr(w[i-15], 18) ^ (w[i-15] >> 3)
        s1 = rotr(w[i-2], 17) ^ rotr(w[i-2], 19) ^ (w[i-2] >> 10)
        w.append((w[i-16] + s0 + w[i-7] + s1) & 0xffffffff)
    a, b, c, d, e, f, g, h = state
    for i in range(64):
        t1 = (h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i]) & 0xffffffff
        t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) & 0xffffffff
        h, g, f, e, d, c, b, a = g, f, e, (d + t1) & 0xffffffff, c, b, a, (t1 + t2) & 0xffffffff
    return [(x + y) & 0xffffffff for x, y in zip(state, [a, b, c, d, e, f, g, h])]
unit = json.loads(sys.stdin.read())
data = bytes.fromhex(unit['data'])
buf = b''.join(data[i:i+4][::-1] for i in range(0, 128, 4))
header = buf[:80]
version, = struct.unpack('<i', header[0:4])
prev = header[4:36][::-1].hex()
root = header[36:68][::-1].hex()
ntime, bits, nonce = struct.unpack('<III', header[68:80])
print('version', version)
print('prev', prev)
print('root', root)
print('time', ntime)
print('bits', '%08x' % bits)
print('nonce', nonce)
print('padding', data[80:].hex() == '00000080' + '00' * 40 + '80020000')
print('buffer-padding', buf[80:].hex() == '80' + '00' * 45 + '0280')
print('midstate', struct.pack('<8I', *compress(IV, header[:64])).hex() == unit['midstate'])
print('hash1', unit['hash1'])
print('target', unit['target'])
)";

} // namespace

class RPCWork : public RPCMiningTest
{
};

TEST_F(RPCWork, FailureTable)
{
    const std::string strUnit = Member(CallRPC("getwork"), "data").GetStr();
    const Value unitEx = CallRPC("getworkex");
    const std::string strUnitEx = Member(unitEx, "data").GetStr();
    // Known roots, unsolved: CheckWork refuses them.
    const std::string strUnknownRoot = std::string(72, '0') + strUnit.substr(72);
    const CBlock blockMined =
        chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(chain.NewKey()));
    CDataStream ssBlock(SER_NETWORK, PROTOCOL_VERSION);
    ssBlock << blockMined;
    const std::string strBlock = HexStr(ssBlock.begin(), ssBlock.end());
    CBlock blockUnsolved = blockMined;
    blockUnsolved.nNonce++;
    while (blockUnsolved.GetHash() <= CBigNum().SetCompact(blockUnsolved.nBits).GetUint256()) blockUnsolved.nNonce++;
    CDataStream ssUnsolved(SER_NETWORK, PROTOCOL_VERSION);
    ssUnsolved << blockUnsolved;

    const std::string GETWORK =
        "getwork [data]\n"
        "If [data] is not specified, returns formatted hash data to work on:\n"
        "  \"midstate\" : precomputed hash state after hashing the first half of the data (DEPRECATED)\n"
        "  \"data\" : block data\n"
        "  \"hash1\" : formatted hash buffer for second hash (DEPRECATED)\n"
        "  \"target\" : little endian hash target\n"
        "If [data] is specified, tries to solve the block and returns true if it was successful.";
    const std::string GETWORKEX = "getworkex [data, coinbase]\nIf [data, coinbase] is not specified, returns extended work data.\n";
    const std::string SUBMITBLOCK = "submitblock <hex data> [optional-params-obj]\n"
                                    "[optional-params-obj] parameter is currently ignored.\n"
                                    "Attempts to submit new block to network.\n"
                                    "See https://zelvo.invalid/block-template for full specification.";

    struct Case {
        const char* method;
        Array params;
        NodeState state;
        RPCError expected;  // code 0: the result below
        Value result;
    };
    const std::vector<Case> vCases = {
        {"getwork", {Value("a"), Value("b")}, NodeState::READY, {-1, GETWORK}, {}},
        {"getworkex", {Value("a"), Value("b"), Value("c")}, NodeState::READY, {-1, GETWORKEX}, {}},
        {"submitblock", {}, NodeState::READY, {-1, SUBMITBLOCK}, {}},
        {"submitblock", {Value(strBlock), Value(1), Value(2)}, NodeState::READY, {-1, SUBMITBLOCK}, {}},
        {"getwork", {Value(5)}, NodeState::READY, {-1, "value is type int, expected str"}, {}},
        {"getworkex", {Value(strUnitEx), Value(5)}, NodeState::READY, {-1, "value is type int, expected str"}, {}},
        {"submitblock", {Value(Object())}, NodeState::READY, {-1, "value is type obj, expected str"}, {}},
        {"getwork", {}, NodeState::NO_PEER, {-9, "Zelvo is not connected!"}, {}},
        {"getworkex", {Value(strUnitEx)}, NodeState::NO_PEER, {-9, "Zelvo is not connected!"}, {}},
        {"getwork", {}, NodeState::DOWNLOADING, {-10, "Zelvo is downloading blocks..."}, {}},
        {"getworkex", {}, NodeState::DOWNLOADING, {-10, "Zelvo is downloading blocks..."}, {}},
        {"getwork", {}, NodeState::LAST_POW_HEIGHT, {-1, "No more PoW blocks"}, {}},
        {"getworkex", {}, NodeState::LAST_POW_HEIGHT, {-1, "No more PoW blocks"}, {}},
        {"getwork", {Value(strUnit.substr(0, 254))}, NodeState::READY, {-8, "Invalid parameter"}, {}},
        {"getwork", {Value(strUnit + "00")}, NodeState::READY, {-8, "Invalid parameter"}, {}},
        {"getworkex", {Value(strUnitEx.substr(0, 254))}, NodeState::READY, {-8, "Invalid parameter"}, {}},
        {"getwork", {Value(strUnknownRoot)}, NodeState::READY, {}, Value(false)},
        {"getworkex", {Value(std::string(72, '0') + strUnitEx.substr(72))}, NodeState::READY, {}, Value(false)},
        {"getwork", {Value(strUnit)}, NodeState::READY, {}, Value(false)},
        {"getworkex", {Value(strUnitEx)}, NodeState::READY, {}, Value(false)},
        {"getworkex", {Value(strUnitEx), Value("0100")}, NodeState::READY, {-1, "CDataStream::read() : end of data"}, {}},
        {"submitblock", {Value(strBlock.substr(0, 160))}, NodeState::READY, {-22, "Block decode failed"}, {}},
        {"submitblock", {Value(HexStr(ssUnsolved.begin(), ssUnsolved.end()))}, NodeState::READY, {}, Value("rejected")},
        {"submitblock", {Value(strBlock)}, NodeState::SAFE_MODE, {-2, "Safe mode: test"}, {}},
        // Last: the wallet stays encrypted and its pool empty.
        {"getwork", {}, NodeState::NO_KEY, {-7, "Out of memory"}, {}},
        {"getworkex", {}, NodeState::NO_KEY, {-7, "Out of memory"}, {}},
    };
    for (const Case& c : vCases) {
        const std::string strCase = std::string(c.method) + " " + WriteJSON(c.params);
        InState(c.state, [&] {
            if (c.expected.nCode != 0) {
                EXPECT_EQ(CallRPCError(c.method, c.params), c.expected) << strCase;
            } else {
                EXPECT_EQ(CallRPC(c.method, c.params), c.result) << strCase;
            }
        });
    }
}

TEST_F(RPCWork, RefusalsByNodeState)
{
    // The work commands run in safe mode; without a wallet they do not exist,
    // while submitblock does.
    {
        ScopedArg safeMode("-testsafemode", "1");
        EXPECT_EQ(CallRPCError("getwork"), RPCError());
        EXPECT_EQ(CallRPCError("getworkex"), RPCError());
    }
    pwalletMain = nullptr;
    EXPECT_EQ(CallRPCError("getwork"), (RPCError{-32601, "Method not found (disabled)"}));
    EXPECT_EQ(CallRPCError("getworkex"), (RPCError{-32601, "Method not found (disabled)"}));
    EXPECT_EQ(CallRPCError("submitblock", {Value("00")}), (RPCError{-22, "Block decode failed"}));
    pwalletMain = wallet.get();

    // One below the last proof-of-work height, both commands still work.
    ScopedTipAtHeight tip(839'999'999);
    EXPECT_EQ(CallRPCError("getwork"), RPCError());
    EXPECT_EQ(CallRPCError("getworkex"), RPCError());
}

TEST_F(RPCWork, UnitsAsPythonReadsThem)
{
    const Value first = CallRPC("getwork");
    const Value second = CallRPC("getwork");
    EXPECT_EQ(MemberNames(first), (std::vector<std::string>{"midstate", "data", "hash1", "target"}));
    EXPECT_NE(Member(first, "data"), Member(second, "data"));
    EXPECT_EQ(Member(first, "target"), Member(second, "target"));
    EXPECT_EQ(Member(first, "hash1"), Value(HASH1));
    EXPECT_EQ(Member(second, "hash1"), Value(HASH1));

    // The target least significant byte first.
    const CBigNum bnTarget = CBigNum().SetCompact(ChainFixture::POW_LIMIT_BITS);
    const uint256 hashTarget = bnTarget.GetUint256();
    EXPECT_EQ(Member(first, "target"), Value(HexStr(hashTarget.begin(), hashTarget.end())));

    std::vector<std::string> vRoots;
    for (const Value& unit : {first, second}) {
        std::map<std::string, std::string> read;
        std::istringstream lines(RunPython(UNIT_READER, WriteJSON(unit)));
        for (std::string strLine; std::getline(lines, strLine);) {
            const size_t nBlank = strLine.find(' ');
            read[strLine.substr(0, nBlank)] = strLine.substr(nBlank + 1);
        }
        LOCK(cs_main);
        EXPECT_EQ(read["version"], "4");
        EXPECT_EQ(read["prev"], hashBestChain.GetHex());
        EXPECT_GE(std::stoll(read["time"]), GetAdjustedTime());
        EXPECT_EQ(read["bits"], strprintf("%08x", ChainFixture::POW_LIMIT_BITS));
        EXPECT_EQ(read["nonce"], "0");
        EXPECT_EQ(read["padding"], "True");
        EXPECT_EQ(read["buffer-padding"], "True");
        EXPECT_EQ(read["midstate"], "True");
        EXPECT_EQ(read["hash1"], HASH1);
        EXPECT_EQ(read["target"], HexStr(hashTarget.begin(), hashTarget.end()));
        vRoots.push_back(read["root"]);
    }
    // The extra nonce changed the coinbase, and with it the root.
    EXPECT_EQ(vRoots[0].size(), 64u);
    EXPECT_NE(vRoots[0], vRoots[1]);
}

TEST_F(RPCWork, SolvedUnitsAndTheTip)
{
    const std::string strFirst = Member(CallRPC("getwork"), "data").GetStr();
    const std::string strSecond = Member(CallRPC("getwork"), "data").GetStr();
    const int nHeight = chain.Tip()->nHeight;

    // A changed version or previous hash is not looked at: only the time and nonce.
    std::vector<unsigned char> header = HeaderOfWorkData(ParseHex(strSecond));
    SolveHeader(header.data());
    const uint256 hashSolved = Hash(header.begin(), header.end());
    header[0] ^= 0x10;
    header[4] ^= 0xff;
    const std::vector<unsigned char> vchSubmitted = WorkDataWithHeader(ParseHex(strSecond), header);
    EXPECT_EQ(CallRPC("getwork", {Value(HexStr(vchSubmitted.begin(), vchSubmitted.end()))}), Value(true));
    {
        LOCK(cs_main);
        EXPECT_EQ(nBestHeight, nHeight + 1);
        EXPECT_EQ(hashBestChain, hashSolved);
    }
    // Its coinbase pays the reward to the wallet, which kept the key.
    const CBlock tip = TipBlock();
    ASSERT_EQ(tip.vtx.size(), 1u);
    EXPECT_TRUE(wallet->IsMine(tip.vtx[0]));
    EXPECT_EQ(tip.vtx[0].vout[0].nValue, 50 * COIN);

    // The first unit, solved now that the tip moved: stale.
    EXPECT_EQ(CallRPC("getwork", {Value(SolvedData(strFirst))}), Value(false));
    // The same accepted unit a second time: refused.
    EXPECT_EQ(CallRPC("getwork", {Value(HexStr(vchSubmitted.begin(), vchSubmitted.end()))}), Value(false));

    // The next unit builds on the new tip and pays to a fresh key.
    const std::string strNext = Member(CallRPC("getwork"), "data").GetStr();
    const std::vector<unsigned char> headerNext = HeaderOfWorkData(ParseHex(strNext));
    EXPECT_TRUE(std::equal(hashSolved.begin(), hashSolved.end(), headerNext.begin() + 4));
    EXPECT_EQ(CallRPC("getwork", {Value(SolvedData(strNext))}), Value(true));
    const CBlock next = TipBlock();
    EXPECT_NE(next.vtx[0].vout[0].scriptPubKey, tip.vtx[0].vout[0].scriptPubKey);
}

// Units handed out before the mining commands stop pay the reward key that
// the stop gives back to the pool, where the next new address takes it: none
// of them makes a block once the commands run again, on the same tip.
TEST_F(RPCWork, NoUnitOutlivesTheRewardKey)
{
    const std::string strUnit = Member(CallRPC("getwork"), "data").GetStr();
    const std::string strUnitEx = Member(CallRPC("getworkex"), "data").GetStr();
    ShutdownRPCMining();
    const std::string strAddress = CallRPC("getnewaddress").GetStr();
    InitRPCMining();
    EXPECT_EQ(CallRPC("getwork", {Value(SolvedData(strUnit))}), Value(false));
    EXPECT_EQ(CallRPC("getworkex", {Value(SolvedData(strUnitEx))}), Value(false));

    // A fresh unit pays the wallet's new reward key, not that address.
    EXPECT_EQ(CallRPC("getwork", {Value(SolvedData(Member(CallRPC("getwork"), "data").GetStr()))}), Value(true));
    const CBlock tip = TipBlock();
    EXPECT_TRUE(wallet->IsMine(tip.vtx[0]));
    CTxDestination dest;
    ASSERT_TRUE(ExtractDestination(tip.vtx[0].vout[0].scriptPubKey, dest));
    EXPECT_NE(CVexalonAddress(dest).ToString(), strAddress);
}

TEST_F(RPCWork, PoolChangesAndTheSixtySecondRule)
{
    // A coin to spend into the pool later.
    const CTransaction txCoin = FundWallet(1, 5 * COIN);
    const int64_t nBuilt = GetTime();
    const std::string strA = Member(CallRPC("getwork"), "data").GetStr();
    const Value exA = CallRPC("getworkex");
    EXPECT_EQ(Member(exA, "merkle"), Value(Array()));

    const CTransaction txPooled = Spend(txCoin, 0, {CTxOut(4 * COIN, PayToKeyHash(NewWalletKey()))});
    ASSERT_TRUE(Pool(txPooled));

    // Within 60 s of the build: the same block (a new extra nonce).
    SetMockTime(nBuilt + 60);
    const std::string strB = Member(CallRPC("getwork"), "data").GetStr();
    EXPECT_EQ(Member(CallRPC("getworkex"), "merkle"), Value(Array()));
    EXPECT_NE(strA, strB);

    // After it: a new block with the pooled transaction; the old units stay.
    SetMockTime(nBuilt + 61);
    const std::string strC = Member(CallRPC("getwork"), "data").GetStr();
    const uint256 hashPooled = txPooled.GetHash();
    EXPECT_EQ(Member(CallRPC("getworkex"), "merkle"), Value(Array{Value(HexStr(hashPooled.begin(), hashPooled.end()))}));

    // The oldest unit, solved, still makes a block: the coinbase alone.
    EXPECT_EQ(CallRPC("getwork", {Value(SolvedData(strA))}), Value(true));
    EXPECT_EQ(TipBlock().vtx.size(), 1u);
    EXPECT_EQ(CallRPC("getwork", {Value(SolvedData(strC))}), Value(false));  // now stale

    // On the new tip the rebuilt block holds the payment.
    const std::string strD = Member(CallRPC("getwork"), "data").GetStr();
    EXPECT_EQ(CallRPC("getwork", {Value(SolvedData(strD))}), Value(true));
    const CBlock tip = TipBlock();
    ASSERT_EQ(tip.vtx.size(), 2u);
    EXPECT_EQ(tip.vtx[1].GetHash(), hashPooled);
}

TEST_F(RPCWork, AtMostTenThousandUnitsOnOneTip)
{
    const std::string strFirst = SolvedData(Member(CallRPC("getwork"), "data").GetStr());
    const std::string strSecond = SolvedData(Member(CallRPC("getwork"), "data").GetStr());
    for (size_t i = 2; i < CWorkCache::MAX_UNITS + 1; i++) CallRPC("getwork");
    // 10,001 handed out: the first is gone, the second is still held.
    EXPECT_EQ(CallRPC("getwork", {Value(strFirst)}), Value(false));
    EXPECT_EQ(CallRPC("getwork", {Value(strSecond)}), Value(true));
}

TEST(RPCWorkCache, OldestUnitsAndTheirBlocksGo)
{
    CWorkCache cache;
    auto root = [](uint64_t n) { return uint256(n); };
    auto newBlock = [] { return std::make_unique<CBlock>(); };

    cache.AddBlock(newBlock());
    CBlock* pFirst = cache.Current();
    for (uint64_t n = 1; n <= 3; n++) cache.AddUnit(root(n), CScript() << static_cast<int64_t>(n));
    cache.AddBlock(newBlock());
    CBlock* pSecond = cache.Current();
    for (uint64_t n = 4; n <= CWorkCache::MAX_UNITS; n++) cache.AddUnit(root(n), CScript());
    EXPECT_EQ(cache.Units(), CWorkCache::MAX_UNITS);
    EXPECT_EQ(cache.Blocks(), 2u);
    ASSERT_NE(cache.Find(root(2)), nullptr);
    EXPECT_EQ(cache.Find(root(2))->pblock, pFirst);
    EXPECT_EQ(cache.Find(root(2))->scriptSig, CScript() << int64_t{2});

    // Two more: the first block's two oldest units go, the block stays with its last.
    cache.AddUnit(root(CWorkCache::MAX_UNITS + 1), CScript());
    cache.AddUnit(root(CWorkCache::MAX_UNITS + 2), CScript());
    EXPECT_EQ(cache.Find(root(1)), nullptr);
    EXPECT_EQ(cache.Find(root(2)), nullptr);
    EXPECT_EQ(cache.Blocks(), 2u);
    // Its last unit goes, and the block with it.
    cache.AddUnit(root(CWorkCache::MAX_UNITS + 3), CScript());
    EXPECT_EQ(cache.Find(root(3)), nullptr);
    EXPECT_EQ(cache.Blocks(), 1u);
    EXPECT_EQ(cache.Current(), pSecond);
    EXPECT_EQ(cache.Units(), CWorkCache::MAX_UNITS);

    // The current block stays when its last unit goes.
    cache.AddBlock(newBlock());
    CBlock* pThird = cache.Current();
    cache.AddUnit(root(1'000'000), CScript());
    for (uint64_t n = 0; n < CWorkCache::MAX_UNITS; n++) cache.AddUnit(root(2'000'000 + n), CScript());
    EXPECT_EQ(cache.Find(root(1'000'000)), nullptr);
    EXPECT_EQ(cache.Blocks(), 1u);
    EXPECT_EQ(cache.Current(), pThird);
    EXPECT_EQ(cache.Find(root(2'000'000))->pblock, pThird);

    cache.Clear();
    EXPECT_EQ(cache.Units(), 0u);
    EXPECT_EQ(cache.Blocks(), 0u);
    EXPECT_EQ(cache.Current(), nullptr);
}

TEST_F(RPCWork, GetWorkExBranchAndCoinbases)
{
    // Three pooled payments, so the branch has two levels.
    for (int i = 0; i < 3; i++) {
        const CTransaction txCoin = FundWallet(1, 5 * COIN);
        ASSERT_TRUE(Pool(Spend(txCoin, 0, {CTxOut(4 * COIN, PayToKeyHash(NewWalletKey()))})));
    }
    const Value unit = CallRPC("getworkex");
    EXPECT_EQ(MemberNames(unit), (std::vector<std::string>{"data", "target", "coinbase", "merkle"}));
    EXPECT_EQ(Member(unit, "merkle").GetArray().size(), 2u);
    EXPECT_EQ(Member(unit, "target"), Member(CallRPC("getwork"), "target"));
    // The time: at least the tip's median time past + 1.
    const std::vector<unsigned char> header = HeaderOfWorkData(ParseHex(Member(unit, "data").GetStr()));
    const uint32_t nTime = header[68] | header[69] << 8 | header[70] << 16 | static_cast<uint32_t>(header[71]) << 24;
    {
        LOCK(cs_main);
        EXPECT_EQ(nTime, std::max(pindexBest->GetMedianTimePast() + 1, GetAdjustedTime()));
    }

    // python3 hashes the coinbase and folds the branch into the header's root.
    EXPECT_EQ(RunPython(R"(
import hashlib, json, sys
unit = json.loads(sys.stdin.read())
def h(b): return hashlib.sha256(hashlib.sha256(b).digest()).digest()
data = bytes.fromhex(unit['data'])
header = b''.join(data[i:i+4][::-1] for i in range(0, 80, 4))
node = h(bytes.fromhex(unit['coinbase']))
for sibling in unit['merkle']:
    node = h(node + bytes.fromhex(sibling))
print(node == header[36:68])
)",
                        WriteJSON(unit)),
              "True\n");

    // A coinbase of the miner's own: the data names the unit (by its old
    // root), the header is solved with the root the new coinbase gives.
    CTransaction txCoinbase = DecodeHexTx(Member(unit, "coinbase").GetStr());
    txCoinbase.vin[0].scriptSig << OP_0;
    txCoinbase.vout[0].nValue -= 1;
    std::vector<uint256> vBranch;
    const Value merkle = Member(unit, "merkle");
    for (const Value& v : merkle.GetArray()) {
        const std::vector<unsigned char> vch = ParseHex(v.GetStr());
        uint256 hash;
        std::copy(vch.begin(), vch.end(), hash.begin());
        vBranch.push_back(hash);
    }
    const uint256 hashNewRoot = CBlock::CheckMerkleBranch(txCoinbase.GetHash(), vBranch, 0);
    std::vector<unsigned char> headerNew = header;
    std::copy(hashNewRoot.begin(), hashNewRoot.end(), headerNew.begin() + 36);
    SolveHeader(headerNew.data());
    std::vector<unsigned char> headerSubmitted = headerNew;
    std::copy(header.begin() + 36, header.begin() + 68, headerSubmitted.begin() + 36);
    const std::vector<unsigned char> vchData = WorkDataWithHeader(ParseHex(Member(unit, "data").GetStr()), headerSubmitted);

    // Bytes that are no coinbase are turned away; then the miner's coinbase goes in.
    CTransaction txNotCoinbase = txCoinbase;
    txNotCoinbase.vin[0].prevout = COutPoint(uint256(1), 0);
    EXPECT_EQ(CallRPC("getworkex", {Value(HexStr(vchData.begin(), vchData.end())), Value(EncodeHexTx(txNotCoinbase))}),
              Value(false));
    EXPECT_EQ(CallRPC("getworkex", {Value(HexStr(vchData.begin(), vchData.end())), Value(EncodeHexTx(txCoinbase) + "ff")}),
              Value(true));
    const CBlock tip = TipBlock();
    EXPECT_EQ(tip.vtx[0].GetHash(), txCoinbase.GetHash());
    EXPECT_EQ(tip.vtx.size(), 4u);

    // An empty coinbase acts as none.
    const Value next = CallRPC("getworkex");
    EXPECT_EQ(CallRPC("getworkex", {Value(SolvedData(Member(next, "data").GetStr())), Value("")}), Value(true));
    EXPECT_EQ(TipBlock().vtx[0].GetHash(), DecodeHexTx(Member(next, "coinbase").GetStr()).GetHash());
}

TEST_F(RPCWork, SubmitBlock)
{
    const CBlock block =
        chain.MakeProofOfWorkBlock(chain.Tip()->nTime + 120, ChainFixture::PayToKey(chain.NewKey()));
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << block;
    const std::string strBlock = HexStr(ss.begin(), ss.end());
    // Header only: the transaction count is missing.
    EXPECT_EQ(CallRPCError("submitblock", {Value(strBlock.substr(0, 160))}), (RPCError{-22, "Block decode failed"}));
    // Trailing bytes and a second parameter of any type are ignored.
    EXPECT_EQ(CallRPC("submitblock", {Value(strBlock + "0000"), Value(Array{Value(1)})}), Value());
    {
        LOCK(cs_main);
        EXPECT_EQ(hashBestChain, block.GetHash());
    }
    // The same block again is refused.
    EXPECT_EQ(CallRPC("submitblock", {Value(strBlock), Value("x")}), Value("rejected"));
}
