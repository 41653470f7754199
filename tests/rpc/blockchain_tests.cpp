// The chain query commands through tableRPC.execute on a stored chain with a
// side branch and a proof-of-stake block, and the difficulty, stake-weight
// and block helpers on index entries made in memory.
#include "rpc/blockchain.h"

#include "chain/blockfile.h"
#include "chain/syncpoints.h"
#include "chain/targets.h"
#include "chain/txmempool.h"
#include "util/args.h"
#include "util/clock.h"

#include "common/chain/chain_fixture.h"
#include "common/python.h"
#include "common/rpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

TEST(RPCChainHelpers, Difficulty)
{
    CBlockIndex entry;
    struct Case {
        uint32_t nBits;
        double dDifficulty;
    };
    // The top byte of nBits is the target's length in bytes and the low three are its leading
    // digits. Difficulty is the target of 0x1d00ffff divided by the entry's target: 0x1c00ffff is
    // one byte shorter, hence 256. For 0x1b0404cb it is 65535 / 263371 * 65536, about 16307.42.
    const Case cases[] = {
        {0x1d00ffff, 1.0},
        {0x1c00ffff, 256.0},
        {0x1e00ffff, 1.0 / 256.0},
        {0x1d007fff, 65535.0 / 32767.0},
        {0x1b0404cb, 16307.420938523983},
    };
    for (const Case& c : cases) {
        entry.nBits = c.nBits;
        EXPECT_DOUBLE_EQ(GetDifficulty(&entry), c.dDifficulty) << std::hex << c.nBits;
    }
    // Without a chain the difficulty of "the last proof-of-work block" is 1.
    EXPECT_EQ(GetDifficulty(nullptr), 1.0);
}

TEST(RPCChainHelpers, NetworkStakeWeight)
{
    // This has to come before the TestChain sets a tip, as it checks the answer for no chain at
    // all.
    EXPECT_EQ(GetNetworkStakeWeight(), 0.0);  // no tip
    TestChain chain;
    CBlockIndex* pindex = chain.Add(nullptr, 1'000'000);
    pindex = chain.Add(pindex, 1'000'100, 0x1d00ffff, true);  // difficulty 1
    pindex = chain.Extend(pindex, 3, 60);                     // proof of work: skipped
    chain.SetTip(pindex);
    EXPECT_EQ(GetNetworkStakeWeight(), 0.0);  // one stake block: no time between stakes

    pindex = chain.Add(pindex, 1'000'500, 0x1c00ffff, true);  // difficulty 256, 400 s after the first
    chain.SetTip(pindex);
    // The weight is the sum of the stake blocks' difficulties times 2^32, divided by the seconds
    // between the first and the last of them. The three proof-of-work blocks in between add
    // nothing to the sum, and the 400 s run from 1'000'100 to 1'000'500.
    EXPECT_DOUBLE_EQ(GetNetworkStakeWeight(), (1.0 + 256.0) * 4294967296.0 / 400.0);

    // Only the last 72 stake blocks count: 80 more, 10 s apart at difficulty 1.
    pindex = chain.Extend(pindex, 80, 10, true, 0x1d00ffff);
    chain.SetTip(pindex);
    // 72 blocks have 71 gaps of 10 s between them, so the divisor is 710. The two older stake
    // blocks fall out of the window; if the one of difficulty 256 were still counted, the sum
    // would be far from 72.
    EXPECT_DOUBLE_EQ(GetNetworkStakeWeight(), 72 * 4294967296.0 / (71 * 10.0));
}

// A block of a trust of exactly 1 (target 2^255), off the main chain.
TEST(RPCChainHelpers, BlockToJSONOfAnEntry)
{
    CBlock block;
    // Length 0x21 is 33 bytes and the digits are 0x8000, so the target is 2^15 shifted left by 8 *
    // (33 - 3) = 240 bits, which gives 2^255.
    block.nBits = 0x21008000;
    // A value above the largest signed 32-bit integer shows that the nonce is printed unsigned, as
    // 4294967294.
    block.nNonce = 0xfffffffe;
    block.nTime = 1'500'000'000;
    const uint256 hash = block.GetHash();
    CBlockIndex entry(1, 0, block);
    // The entry keeps a pointer to the hash, not a copy, so the local variable has to live as long
    // as the entry is used.
    entry.phashBlock = &hash;
    entry.nHeight = 7;
    entry.nChainTrust = 0x1234;
    // The expected text shows this as -0.05000000: a coin is 1'000'000 units, and the amount is
    // printed with eight decimals and its sign.
    entry.nMint = -50'000;
    entry.nStakeModifier = 0xab;
    entry.nFlags = CBlockIndex::BLOCK_STAKE_ENTROPY | CBlockIndex::BLOCK_STAKE_MODIFIER;
    // The 82 bytes are an 80-byte header, one byte for the count of zero transactions and one for
    // the length of the empty signature. The difficulty is about 2^-31, too small for eight
    // decimals, so it prints as zero. The entry has no neighbours, so neither previousblockhash
    // nor nextblockhash appears, and the modifier is padded to 16 hex digits while chaintrust is
    // not padded.
    EXPECT_EQ(WriteJSON(BlockToJSON(block, &entry, true)),
              "{\"hash\":\"" + hash.GetHex() +
                  "\",\"confirmations\":-1,\"size\":82,\"height\":7,\"version\":4,\"merkleroot\":\"" +
                  std::string(64, '0') +
                  "\",\"mint\":-0.05000000,\"time\":1500000000,\"nonce\":4294967294,\"bits\":\"21008000\","
                  "\"difficulty\":0.00000000,\"blocktrust\":\"1\",\"chaintrust\":\"1234\","
                  "\"flags\":\"proof-of-work stake-modifier\",\"proofhash\":\"" +
                  std::string(64, '0') + "\",\"entropybit\":1,\"modifier\":\"00000000000000ab\",\"tx\":[]}");
}

namespace {

constexpr int64_t STAKE_VALUE = 1'000'000 * COIN;  // a kernel in about every other second
constexpr uint32_t SPACING = 21'600;                // one block per modifier interval

// One stored chain for the whole suite: genesis, a block A1 that a second
// block B1 on the genesis block pushes off the main chain, 42 proof-of-work
// blocks funding an aged stake, a proof-of-stake block S and a last
// proof-of-work block P on top.
class RPCChain : public ::testing::Test
{
protected:
    // The tests share these and run on the same chain, so a test that changes global state or the
    // block file has to put it back before it ends.
    static ChainFixture* fixture;
    static CBlockIndex* pindexSide;
    static CBlockIndex* pindexStake;

    // Runs once, before the first test of the suite. The heights that result are genesis 0, B1 1,
    // the funding blocks 2 to 43, S 44 and P 45; the tests rely on these numbers.
    static void SetUpTestSuite()
    {
        fixture = new ChainFixture;
        CBlockIndex* pindexGenesis = fixture->Genesis();
        pindexSide = fixture->AddProofOfWorkBlock(pindexGenesis->nTime + 120, ChainFixture::PayToKey(fixture->NewKey()));

        CBlock block;
        // B1 is put together by hand because its parent is the genesis block and not the current
        // tip, which is A1 by now.
        block.hashPrevBlock = pindexGenesis->GetBlockHash();
        block.nTime = pindexGenesis->nTime + 130;
        {
            // The lock covers just the target calculation, which reads the block index, and is
            // released before the mining and connecting below.
            LOCK(cs_main);
            block.nBits = GetNextTargetRequired(pindexGenesis, false);
        }
        block.vtx.push_back(ChainFixture::MakeCoinBase(1, block.nTime, ChainFixture::PayToKey(fixture->NewKey()),
                                                       ChainFixture::POW_REWARD));
        // The header commits to the transactions through this root, so it has to be set after the
        // coinbase is added and before Mine searches for a nonce; changing it later would change
        // the hash.
        block.hashMerkleRoot = block.BuildMerkleTree();
        ChainFixture::Mine(block);
        fixture->Connect(block, block.GetHash());

        const CKey keyStake = fixture->NewKey();
        const COutPoint prevoutStake = fixture->AddAgedStakeCoin(fixture->NewKey(), keyStake, STAKE_VALUE, SPACING);
        FixtureStakeWallet wallet(fixture->KeyStore());
        // The wallet has to know the aged coin before MakeProofOfStakeBlock can look for a kernel
        // with it.
        wallet.AddCoin(prevoutStake);
        CBlock blockStake;
        ASSERT_TRUE(fixture->MakeProofOfStakeBlock(wallet, fixture->Tip()->nTime + 2'000, 1'999, blockStake));
        pindexStake = fixture->ConnectProofOfStake(blockStake);
        // With P on top, S has a block on both sides and the tip is proof of work, which the
        // member and difficulty tests depend on.
        fixture->AddProofOfWorkBlock(pindexStake->nTime + 120, ChainFixture::PayToKey(fixture->NewKey()));
    }

    static void TearDownTestSuite()
    {
        // The pool is a global and not part of the fixture, so deleting the fixture is not relied
        // on to empty it.
        mempool.clear();
        delete fixture;
        fixture = nullptr;
    }

    static std::string Hash(const CBlockIndex* pindex) { return pindex->GetBlockHash().GetHex(); }
};

ChainFixture* RPCChain::fixture = nullptr;
CBlockIndex* RPCChain::pindexSide = nullptr;
CBlockIndex* RPCChain::pindexStake = nullptr;

} // namespace

TEST_F(RPCChain, CountAndHashes)
{
    const CBlockIndex* pindexTip = fixture->Tip();
    EXPECT_EQ(CallRPC("getblockcount"), Value(pindexTip->nHeight));
    // One block for B1, 42 for the funding, then S and P: 1 + 42 + 2 = 45. A1 is off the main
    // chain and adds nothing.
    EXPECT_EQ(pindexTip->nHeight, 45);
    EXPECT_EQ(CallRPC("getbestblockhash"), Value(Hash(pindexTip)));
    EXPECT_EQ(CallRPC("getblockhash", {Value(0)}), Value(Params().HashGenesisBlock().GetHex()));
    // pnext follows the main chain, so height 1 has to give B1 and not A1, which has the same
    // height.
    EXPECT_EQ(CallRPC("getblockhash", {Value(1)}), Value(Hash(fixture->Genesis()->pnext)));
    EXPECT_EQ(CallRPC("getblockhash", {Value(pindexTip->nHeight)}), Value(Hash(pindexTip)));

    const RPCError outOfRange{RPC_MISC_ERROR, "Block number out of range."};
    // The tip's height is the last valid index, so the first bad one above it is 46; a negative
    // index gets the same error.
    EXPECT_EQ(CallRPCError("getblockhash", {Value(pindexTip->nHeight + 1)}), outOfRange);
    EXPECT_EQ(CallRPCError("getblockhash", {Value(-1)}), outOfRange);
    EXPECT_EQ(CallRPCError("getblockbynumber", {Value(pindexTip->nHeight + 1)}), outOfRange);
    // A number given as a string is refused for its type and not converted.
    EXPECT_EQ(CallRPCError("getblockhash", {Value("0")}), (RPCError{RPC_MISC_ERROR, "value is type str, expected int"}));
    // Cut to 32 bits this would be height 0.
    EXPECT_EQ(CallRPCError("getblockhash", {Value(int64_t{4294967296})}),
              (RPCError{RPC_MISC_ERROR, "value is out of range for int"}));
    // A call with the wrong number of arguments, too few here and too many below, is answered with
    // the command's help text as the error message.
    EXPECT_EQ(CallRPCError("getblockhash", {}).strMessage,
              "getblockhash <index>\nReturns hash of block in best-block-chain at <index>.");
    EXPECT_EQ(CallRPCError("getblockcount", {Value(1)}).strMessage,
              "getblockcount\nReturns the number of blocks in the longest block chain.");
}

TEST_F(RPCChain, BlockNotFound)
{
    const RPCError notFound{RPC_INVALID_ADDRESS_OR_KEY, "Block not found"};
    EXPECT_EQ(CallRPCError("getblock", {Value(uint256(12345).GetHex())}), notFound);
    // Text that is not hex gets no parse error of its own: it ends in the same answer as a hash
    // that no block has.
    EXPECT_EQ(CallRPCError("getblock", {Value("zz")}), notFound);
    EXPECT_EQ(CallRPCError("getblock", {Value(1)}), (RPCError{RPC_MISC_ERROR, "value is type int, expected str"}));
    EXPECT_EQ(CallRPCError("getblock", {Value(Hash(fixture->Tip())), Value(1)}),
              (RPCError{RPC_MISC_ERROR, "value is type int, expected bool"}));
    // The hash is read as hex text is read anywhere: a "0x" and white space before it are skipped.
    EXPECT_EQ(CallRPC("getblock", {Value("  0x" + Hash(fixture->Tip()))}), CallRPC("getblock", {Value(Hash(fixture->Tip()))}));
}

TEST_F(RPCChain, BlockMembers)
{
    // The members in the order they are written, for a block with both neighbours. MemberNames is
    // compared with whole lists, so a moved, added or missing member fails the test.
    const std::vector<std::string> middle = {"hash",       "confirmations", "size",       "height",
                                             "version",    "merkleroot",    "mint",       "time",
                                             "nonce",      "bits",          "difficulty", "blocktrust",
                                             "chaintrust", "previousblockhash", "nextblockhash", "flags",
                                             "proofhash",  "entropybit",    "modifier",   "tx"};
    // The name must be in the list: erasing the end iterator that find would otherwise return is
    // undefined.
    auto without = [&](const char* name) {
        std::vector<std::string> v = middle;
        v.erase(std::find(v.begin(), v.end(), name));
        return v;
    };

    const CBlockIndex* pindexTip = fixture->Tip();
    const Value tip = CallRPC("getblock", {Value(Hash(pindexTip))});
    EXPECT_EQ(MemberNames(tip), without("nextblockhash"));
    EXPECT_EQ(FindValue(tip.GetObj(), "confirmations"), Value(1));
    EXPECT_EQ(FindValue(tip.GetObj(), "height"), Value(45));
    EXPECT_EQ(FindValue(tip.GetObj(), "flags"), Value("proof-of-work"));
    EXPECT_EQ(WriteJSON(FindValue(tip.GetObj(), "mint")), "0.00000000");  // the fixture connects without mint
    EXPECT_EQ(FindValue(tip.GetObj(), "bits"), Value(strprintf("%08x", pindexTip->nBits)));
    // The trust is written as hex without leading zeros, while "bits" above keeps its full eight
    // digits.
    EXPECT_EQ(FindValue(tip.GetObj(), "chaintrust"), Value(LeftTrim(pindexTip->nChainTrust.GetHex(), '0')));
    EXPECT_EQ(FindValue(tip.GetObj(), "tx").GetArray().size(), 1u);
    EXPECT_EQ(CallRPC("getblockbynumber", {Value(45)}), tip);

    // "size" is the block's length as its record in the block file states it.
    FILE* file = OpenBlockFile(pindexTip->nFile, pindexTip->nBlockPos - 4, "rb");
    ASSERT_NE(file, nullptr);
    unsigned char len[4];
    ASSERT_EQ(fread(len, 1, 4, file), 4u);
    fclose(file);
    // The length is stored with its lowest byte first: bytes 1, 2, 0, 0 would mean 1 + 2 * 256 =
    // 513.
    EXPECT_EQ(FindValue(tip.GetObj(), "size"), Value(len[0] | len[1] << 8 | len[2] << 16 | len[3] << 24));

    const Value genesis = CallRPC("getblockbynumber", {Value(0), Value(false)});
    EXPECT_EQ(MemberNames(genesis), without("previousblockhash"));
    EXPECT_EQ(FindValue(genesis.GetObj(), "nextblockhash"), Value(Hash(fixture->Genesis()->pnext)));
    // Confirmations count the block itself, so the genesis block has 45 - 0 + 1 = 46 and the tip
    // has 1.
    EXPECT_EQ(FindValue(genesis.GetObj(), "confirmations"), Value(46));

    const Value side = CallRPC("getblock", {Value(Hash(pindexSide))});
    // A block off the main chain reports -1, not a count from its height. It still names its
    // parent, the genesis block, but has no next block.
    EXPECT_EQ(FindValue(side.GetObj(), "confirmations"), Value(-1));
    EXPECT_EQ(FindValue(side.GetObj(), "height"), Value(1));
    EXPECT_EQ(MemberNames(side), without("nextblockhash"));

    const Value stake = CallRPC("getblock", {Value(Hash(pindexStake))});
    std::vector<std::string> stakeNames = middle;
    // The signature comes last and appears for the proof-of-stake block alone; the lists for the
    // tip, genesis and side block don't have it.
    stakeNames.push_back("signature");
    EXPECT_EQ(MemberNames(stake), stakeNames);
    // The comparison stops after the 14 characters of "proof-of-stake", because further flags may
    // follow in the same string.
    EXPECT_EQ(FindValue(stake.GetObj(), "flags").GetStr().substr(0, 14), "proof-of-stake");
    EXPECT_EQ(FindValue(stake.GetObj(), "proofhash"), Value(pindexStake->hashProof.GetHex()));
    // A proof-of-stake block holds a coinbase and then the coinstake, so index 1 below is the
    // coinstake.
    EXPECT_EQ(FindValue(stake.GetObj(), "tx").GetArray().size(), 2u);
    CBlock blockStake;
    {
        LOCK(cs_main);
        // The block is read back from the file to have a signature and transaction hash that don't
        // come from the RPC reply under test.
        ASSERT_TRUE(blockStake.ReadFromDisk(pindexStake));
    }
    EXPECT_EQ(FindValue(stake.GetObj(), "signature"), Value(HexStr(blockStake.vchBlockSig)));
    EXPECT_EQ(FindValue(stake.GetObj(), "tx").GetArray()[1], Value(blockStake.vtx[1].GetHash().GetHex()));
}

// With txinfo every transaction is an object that names "txid" twice, as
// python3 sees when told to keep pairs.
TEST_F(RPCChain, BlockWithTransactionDetail)
{
    const Value stake = CallRPC("getblock", {Value(Hash(pindexStake)), Value(true)});
    // The hook hands each JSON object over as a list of pairs. A plain dict would keep just the
    // last of two equal names and hide the repeated "txid". The script prints one line per
    // transaction, and its last word tells whether the first two values are the same.
    const std::string out = RunPython("import json, sys\n"
                                      "block = json.loads(sys.stdin.read(), object_pairs_hook=list)\n"
                                      "for tx in dict(block)['tx']:\n"
                                      "    print(','.join(name for name, value in tx), tx[0][1] == tx[1][1])\n",
                                      WriteJSON(stake));
    EXPECT_EQ(out, "txid,txid,version,time,locktime,vin,vout,tx-comment True\n"
                   "txid,txid,version,time,locktime,vin,vout,tx-comment True\n");
    const Value plain = CallRPC("getblock", {Value(Hash(pindexStake)), Value(false)});
    // Both forms of the reply must agree on the transaction's hash: the detailed one inside an
    // object, the plain one as a bare string.
    EXPECT_EQ(FindValue(FindValue(stake.GetObj(), "tx").GetArray()[0].GetObj(), "txid"),
              FindValue(plain.GetObj(), "tx").GetArray()[0]);
}

TEST_F(RPCChain, Difficulty)
{
    const Value difficulty = CallRPC("getdifficulty");
    EXPECT_EQ(MemberNames(difficulty), (std::vector<std::string>{"proof-of-work", "proof-of-stake"}));
    // The tip P is the last proof-of-work block and S, just below it, the last proof-of-stake
    // block, so each figure comes from a different entry.
    EXPECT_EQ(FindValue(difficulty.GetObj(), "proof-of-work"), Value(GetDifficulty(fixture->Tip())));
    EXPECT_EQ(FindValue(difficulty.GetObj(), "proof-of-stake"), Value(GetDifficulty(pindexStake)));
    // The test network's easiest work target, 0x1f00ffff: 2^-16.
    EXPECT_EQ(fixture->Tip()->nBits, 0x1f00ffffu);
    // The target's length byte is 0x1f, two more than the 0x1d of difficulty 1, so the target is
    // 256 * 256 = 65536 times as large.
    EXPECT_EQ(GetDifficulty(fixture->Tip()), 1.0 / 65536.0);
}

TEST_F(RPCChain, RawMempool)
{
    // This needs the pool to be empty at the start, so a test that fills it has to clear it again,
    // as this one does at its end.
    EXPECT_EQ(CallRPC("getrawmempool"), Value(Array()));
    std::vector<std::string> vHashes;
    for (uint32_t n = 0; n < 5; n++) {
        CTransaction tx;
        tx.nTime = n;
        // The time and the spent output differ for each n, which gives five different hashes. The
        // outputs spent don't exist; addUnchecked puts the transactions in the pool without the
        // checks that would refuse them.
        tx.vin.push_back(CTxIn(COutPoint(uint256(900 + n), 0)));
        tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
        mempool.addUnchecked(tx.GetHash(), tx);
        vHashes.push_back(tx.GetHash().GetHex());
    }
    std::sort(vHashes.begin(), vHashes.end());  // hex with the top byte first sorts as the numbers do
    Array expected;
    for (const std::string& hash : vHashes) expected.emplace_back(hash);
    EXPECT_EQ(CallRPC("getrawmempool"), Value(expected));
    mempool.clear();
}

TEST_F(RPCChain, Checkpoint)
{
    const CBlockIndex* pindex = fixture->Genesis()->pnext;
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = pindex->GetBlockHash();
    }
    char buf[64];
    // gmtime takes a pointer to a time_t, so the block's time is first copied into a variable of
    // that type.
    const time_t t = pindex->nTime;
    std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&t));

    Object expected{{"synccheckpoint", Hash(pindex)}, {"height", 1}, {"timestamp", buf}, {"policy", "strict"}};
    EXPECT_EQ(CallRPC("getcheckpoint"), Value(expected));

    Checkpoints::nCheckpointPolicy = Checkpoints::CPT_PERMISSIVE;
    mapArgs["-checkpointkey"] = "";
    // Index 3 is "policy" in the list above; a change in the order of the members has to be
    // followed here.
    expected[3].value = "permissive";
    expected.emplace_back("checkpointmaster", true);
    EXPECT_EQ(CallRPC("getcheckpoint"), Value(expected));
    // The argument and the policy are globals, so both are put back, the policy to strict after
    // the advisory case.
    mapArgs.erase("-checkpointkey");
    Checkpoints::nCheckpointPolicy = Checkpoints::CPT_ADVISORY;
    EXPECT_EQ(FindValue(CallRPC("getcheckpoint").GetObj(), "policy"), Value("advisory"));
    Checkpoints::nCheckpointPolicy = Checkpoints::CPT_STRICT;

    // A checkpoint whose block the index lacks.
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = uint256(42);
    }
    EXPECT_EQ(CallRPCError("getcheckpoint"), (RPCError{RPC_INVALID_ADDRESS_OR_KEY, "Block not found"}));
    LOCK(Checkpoints::cs_hashSyncCheckpoint);
    // Leaves no checkpoint behind that names an unknown block, which would make a later
    // getcheckpoint fail.
    Checkpoints::hashSyncCheckpoint = uint256();
}

// A block whose stored bytes no longer match its hash is not described.
TEST_F(RPCChain, UnreadableBlock)
{
    // The parent of the tip is the stake block S, which other tests read too, so the damage has to
    // be undone before this test ends.
    const CBlockIndex* pindex = fixture->Tip()->pprev;
    // The nonce follows the version (4 bytes), the previous hash (32), the merkle root (32), the
    // time (4) and the bits (4): 76 bytes in.
    const unsigned int nNoncePos = pindex->nBlockPos + 76;
    FILE* file = OpenBlockFile(pindex->nFile, nNoncePos, "rb+");
    ASSERT_NE(file, nullptr);
    const int c = fgetc(file);
    // Reading the byte moved the position past it, so the write would hit the next one. C also
    // requires a positioning call between a read and a write on the same stream.
    fseek(file, nNoncePos, SEEK_SET);
    // Flipping the lowest bit changes the nonce and with it the hash of the header, while the
    // record keeps its length.
    fputc(c ^ 1, file);
    // Closing flushes the changed byte to the file, so the calls below read the damaged block.
    fclose(file);

    const RPCError unreadable{RPC_MISC_ERROR, "Can't read block from disk"};
    EXPECT_EQ(CallRPCError("getblock", {Value(Hash(pindex))}), unreadable);
    EXPECT_EQ(CallRPCError("getblockbynumber", {Value(pindex->nHeight), Value(true)}), unreadable);

    file = OpenBlockFile(pindex->nFile, nNoncePos, "rb+");
    ASSERT_NE(file, nullptr);
    // The file was opened at the nonce and nothing has been read from it, so the original byte
    // goes to the right place without a seek.
    fputc(c, file);
    fclose(file);
    // A default RPCError stands for a call that raised no error, which shows that the block can be
    // read again.
    EXPECT_EQ(CallRPCError("getblock", {Value(Hash(pindex))}), RPCError());
}
