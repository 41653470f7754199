// Signature checks on the worker pool against the checks in place: the same
// chains, sent by a peer, end at the same tip, refuse the same block with the
// same log lines and give the peer the same score; and the pool itself.
#include "chain/scriptcheck.h"

#include "chain/block.h"
#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "common/chain/chain_fixture.h"
#include "common/debugcategories.h"
#include "common/logcapture.h"
#include "common/msgpeers.h"
#include "script/interpreter.h"
#include "util/args.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const auto* const debugEnvironment =
    ::testing::AddGlobalTestEnvironment(new DebugCategoriesEnvironment({"net"}, true));

constexpr uint32_t SPACING = 120;
constexpr int MATURITY = 10;
constexpr int BASE_BLOCKS = 40;
constexpr int TXS = 3;
constexpr int INPUTS = 4;

// Where an input of the block under test is spoilt: transaction and input.
struct Spot {
    int nTx;
    int nIn;
};

// What a chain does on a node: the log of the peer's two blocks, the peer's
// score, the tip and whether the node's chain reached the second block.
struct Outcome {
    std::string log;
    int nScore = 0;
    uint256 hashTip;
    bool operator==(const Outcome& o) const { return log == o.log && nScore == o.nScore && hashTip == o.hashTip; }
};

struct Maturity {
    int nOld = nCoinbaseMaturity;
    Maturity() { nCoinbaseMaturity = MATURITY; }
    ~Maturity() { nCoinbaseMaturity = nOld; }
};

// The base chain (blocks the fixture connects as they are) and, per case, two
// blocks a peer sends on top of it: one with TXS transactions of INPUTS
// signed inputs each, spoilt as the case says, then an empty one. Built once
// in a fixture of their own, so that every run replays the same bytes.
struct Chains {
    std::vector<CBlock> vBase;  // by height, the genesis block first
    struct Case {
        std::string name;
        CBlock block;
        CBlock next;
        int nFirstBadTx = -1;       // the transaction of the first spoilt input, if any
        bool fDoubleSpend = false;  // a transaction spends what an earlier one did
        bool fExcessReward = false; // the coinbase claims a unit more than it may
        bool fOverwrite = false;    // next repeats a transaction of block, whose outputs are unspent
    };
    std::vector<Case> vCases;
};

// Flips a bit of the signature in the input's script (not its hash type),
// so that it stays well formed and fails to verify.
void SpoilSignature(CTransaction& tx, int nIn)
{
    CScript& script = tx.vin[nIn].scriptSig;
    script[script.size() - 3] ^= 0x01;
}

Chains BuildChains()
{
    Chains chains;
    ChainFixture fixture;
    for (int h = 1; h <= BASE_BLOCKS; h++) {
        const CKey key = fixture.NewKey();
        fixture.AddProofOfWorkBlock(fixture.Tip()->nTime + SPACING, ChainFixture::PayToKey(key));
    }
    {
        LOCK(cs_main);
        for (CBlockIndex* pindex = fixture.Tip(); pindex != nullptr; pindex = pindex->pprev) {
            CBlock block;
            EXPECT_TRUE(block.ReadFromDisk(pindex));
            chains.vBase.insert(chains.vBase.begin(), block);
        }
    }

    // The valid spends: transaction t spends the coinbases of heights
    // 1 + t * INPUTS onwards; beside them a second spend of the first one's
    // first input, and a spend of a coinbase three blocks deep.
    const uint32_t nTime = fixture.Tip()->nTime + SPACING;
    std::vector<CTransaction> vtxGood;
    for (int t = 0; t < TXS; t++) {
        std::vector<COutPoint> vPrevouts;
        for (int i = 0; i < INPUTS; i++)
            vPrevouts.push_back(COutPoint(chains.vBase[1 + t * INPUTS + i].vtx[0].GetHash(), 0));
        vtxGood.push_back(fixture.MakeSpend(
            vPrevouts, nTime, {CTxOut(INPUTS * ChainFixture::POW_REWARD - 10 * MIN_TX_FEE,
                                      ChainFixture::PayToKey(fixture.NewKey()))}));
    }
    CTransaction txDouble = fixture.MakeSpend({COutPoint(chains.vBase[1].vtx[0].GetHash(), 0)}, nTime,
                                              {CTxOut(ChainFixture::POW_REWARD - 10 * MIN_TX_FEE,
                                                      ChainFixture::PayToKey(fixture.NewKey()))});
    CTransaction txImmature =
        fixture.MakeSpend({COutPoint(chains.vBase[BASE_BLOCKS - 2].vtx[0].GetHash(), 0)}, nTime,
                          {CTxOut(ChainFixture::POW_REWARD - 10 * MIN_TX_FEE,
                                  ChainFixture::PayToKey(fixture.NewKey()))});

    struct Spec {
        const char* name;
        std::vector<Spot> vSpoilt;
        bool fDoubleSpendLast;  // a fourth transaction spends an input of the first again
        bool fImmatureLast;     // a fourth transaction spends a coinbase too young
        bool fExcessReward;     // the coinbase claims more than reward and fees
        bool fOverwrite = false; // the block is valid; the next one repeats its first transaction
    };
    const Spec specs[] = {
        {"valid", {}, false, false, false},
        {"first input", {{0, 0}}, false, false, false},
        {"middle input", {{1, 2}}, false, false, false},
        {"last input", {{TXS - 1, INPUTS - 1}}, false, false, false},
        {"two bad inputs", {{0, INPUTS - 1}, {TXS - 1, 1}}, false, false, false},
        {"bad signature before a double spend", {{1, 1}}, true, false, false},
        {"bad signature before an immature spend", {{TXS - 1, 0}}, false, true, false},
        {"bad signature before an excess reward", {{1, 0}}, false, false, true},
        {"double spend alone", {}, true, false, false},
        {"excess reward alone", {}, false, false, true},
        // The id check comes first in block order, last in the walk beside
        // the pool: the second walk must still report it. The spoilt spot
        // is that of a spend after the repeated transaction.
        {"repeated transaction before a bad signature", {{0, 0}}, false, false, false, true},
        {"repeated transaction alone", {}, false, false, false, true},
    };
    for (const Spec& spec : specs) {
        std::vector<CTransaction> vtx = vtxGood;
        if (!spec.fOverwrite)
            for (const Spot& spot : spec.vSpoilt) SpoilSignature(vtx[spot.nTx], spot.nIn);
        if (spec.fDoubleSpendLast)
            vtx.push_back(txDouble);
        if (spec.fImmatureLast)
            vtx.push_back(txImmature);
        Chains::Case c;
        c.name = spec.name;
        c.nFirstBadTx = spec.vSpoilt.empty() ? -1 : spec.vSpoilt[0].nTx;
        c.fDoubleSpend = spec.fDoubleSpendLast;
        c.fExcessReward = spec.fExcessReward;
        c.fOverwrite = spec.fOverwrite;
        const int64_t nFees = 10 * MIN_TX_FEE * static_cast<int64_t>(vtx.size());
        const int64_t nReward = spec.fExcessReward ? ChainFixture::POW_REWARD + nFees + 1 : ChainFixture::POW_REWARD;
        c.block = fixture.MakeProofOfWorkBlock(nTime, ChainFixture::PayToKey(fixture.NewKey()), nReward, vtx);
        // The next block builds on the case's block; the fixture's tip stays.
        c.next.hashPrevBlock = c.block.GetHash();
        c.next.nTime = nTime + SPACING;
        c.next.nBits = c.block.nBits;
        c.next.vtx.push_back(ChainFixture::MakeCoinBase(BASE_BLOCKS + 2, c.next.nTime,
                                                        ChainFixture::PayToKey(fixture.NewKey()),
                                                        ChainFixture::POW_REWARD));
        if (spec.fOverwrite) {
            c.next.vtx.push_back(vtxGood[0]);
            // Height 30's coinbase is no other transaction's input.
            CTransaction txAfter = fixture.MakeSpend({COutPoint(chains.vBase[30].vtx[0].GetHash(), 0)},
                                                     c.next.nTime,
                                                     {CTxOut(ChainFixture::POW_REWARD - 10 * MIN_TX_FEE,
                                                             ChainFixture::PayToKey(fixture.NewKey()))});
            if (!spec.vSpoilt.empty())
                SpoilSignature(txAfter, 0);
            c.next.vtx.push_back(txAfter);
        }
        c.next.hashMerkleRoot = c.next.BuildMerkleTree();
        ChainFixture::Mine(c.next);
        chains.vCases.push_back(c);
    }
    return chains;
}

const Chains& TheChains()
{
    static const Chains chains = [] {
        Maturity maturity;
        return BuildChains();
    }();
    return chains;
}

// Replays the base chain in a fresh fixture, then lets a peer send the case's
// two blocks, with or without the pool.
Outcome RunCase(const Chains& chains, const Chains::Case& c, bool fPool)
{
    Outcome o;
    ChainFixture fixture;
    for (size_t h = 1; h < chains.vBase.size(); h++) fixture.Connect(chains.vBase[h], chains.vBase[h].GetHash());
    if (fPool)
        StartScriptCheckPool();
    {
        MsgPeer peer("192.0.2.56");
        peer.Handshaken();
        o.log = peer.Receive("block", Payload(PROTOCOL_VERSION, c.block));
        o.log += peer.Receive("block", Payload(PROTOCOL_VERSION, c.next));
        o.nScore = peer->nMisbehavior;
    }
    if (fPool)
        StopScriptCheckPool();
    {
        LOCK(cs_main);
        o.hashTip = hashBestChain;
        nBestInvalidTrust = 0;
    }
    fixture.ForgetProcessedBlocks();
    return o;
}

} // namespace

TEST(ScriptCheckTest, PoolAndSerialPathAgreeOnEveryChain)
{
    NoSignatureCache noCache;
    Maturity maturity;
    const Chains& chains = TheChains();
    for (const Chains::Case& c : chains.vCases) {
        const Outcome serial = RunCase(chains, c, false);
        const Outcome pooled = RunCase(chains, c, true);
        EXPECT_EQ(serial.log, pooled.log) << c.name;
        EXPECT_EQ(serial.nScore, pooled.nScore) << c.name;
        EXPECT_EQ(serial.hashTip, pooled.hashTip) << c.name;

        // The case says what it tests: a valid chain reaches its second block;
        // every other one is refused at the block under test (again when the
        // second block asks for it to be connected), always for the first
        // spoilt input in block order.
        if (c.fOverwrite) {
            EXPECT_EQ(serial.hashTip, c.block.GetHash()) << c.name;
            EXPECT_TRUE(Contains(serial.log, "InvalidChainFound: invalid block=" + c.next.GetHash().ToString()))
                << c.name << serial.log;
            EXPECT_TRUE(Contains(serial.log, "tried to overwrite transaction")) << c.name << serial.log;
            EXPECT_FALSE(Contains(serial.log, "VerifySignature failed")) << c.name << serial.log;
            EXPECT_FALSE(Contains(serial.log, "prev tx already used")) << c.name << serial.log;
            EXPECT_EQ(serial.nScore, 100) << c.name;
            continue;
        }
        if (c.nFirstBadTx < 0 && !c.fDoubleSpend && !c.fExcessReward) {
            EXPECT_EQ(serial.hashTip, c.next.GetHash());
            EXPECT_FALSE(Contains(serial.log, "ConnectInputs")) << serial.log;
            continue;
        }
        EXPECT_EQ(serial.hashTip, chains.vBase.back().GetHash()) << c.name;
        EXPECT_TRUE(Contains(serial.log, "InvalidChainFound: invalid block=" + c.block.GetHash().ToString()))
            << c.name << serial.log;
        if (c.nFirstBadTx < 0) {
            EXPECT_TRUE(Contains(serial.log, c.fDoubleSpend ? "prev tx already used" : "coinbase reward exceeded"))
                << c.name << serial.log;
            EXPECT_EQ(serial.nScore, c.fExcessReward ? 50 : 0) << c.name;
            continue;
        }
        const std::string strFirst = c.block.vtx[1 + c.nFirstBadTx].GetHash().ToString() + " VerifySignature failed";
        EXPECT_EQ(CountOf(serial.log, "VerifySignature failed"), 2u) << c.name << serial.log;
        EXPECT_EQ(CountOf(serial.log, strFirst), 2u) << c.name << serial.log;
        EXPECT_FALSE(Contains(serial.log, "prev tx already used")) << c.name << serial.log;
        EXPECT_FALSE(Contains(serial.log, "tried to spend coinbase")) << c.name << serial.log;
        EXPECT_FALSE(Contains(serial.log, "coinbase reward exceeded")) << c.name << serial.log;
        EXPECT_EQ(serial.nScore, 0) << c.name;
    }
}

TEST(ScriptCheckTest, ListKeepsEachResultForTheReplay)
{
    // A list without a pool verifies at once; with one, the results come in
    // order of the checks, and a replay answers from them.
    CScriptCheckPool pool(3);
    EXPECT_EQ(pool.Size(), 3);
    EXPECT_GE(DefaultScriptCheckThreads(), 1);

    CTransaction txFrom;
    txFrom.vout.resize(1);
    txFrom.vout[0].scriptPubKey = CScript() << OP_1;
    txFrom.vout.push_back(CTxOut(1, CScript() << OP_0));
    CTransaction txTo;
    for (unsigned int n = 0; n < 40; n++) txTo.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), n == 17 ? 1 : 0)));
    txTo.vin.push_back(CTxIn(COutPoint(uint256(5), 0)));  // not txFrom's output

    CScriptCheckList checks(&pool);
    for (unsigned int n = 0; n < txTo.vin.size(); n++) EXPECT_TRUE(checks.Check(txFrom, txTo, n, 0));
    EXPECT_FALSE(checks.Wait());
    checks.Replay();
    for (unsigned int n = 0; n < txTo.vin.size(); n++)
        EXPECT_EQ(checks.Check(txFrom, txTo, n, 0), VerifySignature(txFrom, txTo, n, 0, 0)) << n;

    CScriptCheckList serial(nullptr);
    EXPECT_TRUE(serial.Check(txFrom, txTo, 0, 0));
    EXPECT_FALSE(serial.Check(txFrom, txTo, 17, 0));
    EXPECT_TRUE(serial.Wait());
}
