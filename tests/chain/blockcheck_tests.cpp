// The context-free block checks on real mined and staked blocks: every rule in
// its order with its points, the limits at their boundaries and the block
// signature rule.
#include "chain/blockcheck.h"

#include "chain/block.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/txcheck.h"
#include "common/chain/chain_fixture.h"
#include "common/logcapture.h"
#include "script/standard.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/timedata.h"
#include "util/version.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The "ERROR: CheckBlock() : ..." lines of a log, without their prefix.
std::vector<std::string> CheckBlockErrors(const std::string& log)
{
    // Keeps only the lines that begin with CheckBlock's own prefix and cuts it off. Errors logged
    // by other functions drop out, so a test can compare the whole list with the one message it
    // expects.
    std::vector<std::string> v;
    std::istringstream in(log);
    const std::string prefix = "ERROR: CheckBlock() : ";
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) v.push_back(line.substr(prefix.size()));
    return v;
}

constexpr int64_t STAKE_VALUE = 1'000'000 * COIN;  // a kernel in about every other second
constexpr uint32_t SPACING = 21'600;                // one block per modifier interval

// A transaction that passes CheckTransaction by itself: it spends a made-up
// output, so only the context-free rules can judge it.
CTransaction Loose(uint32_t nTime, const CScript& scriptPubKey, uint32_t n = 0)
{
    // nTime, script and n are all that sets one such transaction apart from another. Two calls
    // with the same arguments give the same hash, which the duplicate cases use; a different n
    // keeps the hashes apart.
    CTransaction tx;
    tx.nTime = nTime;
    tx.vin.push_back(CTxIn(COutPoint(uint256(777), n)));
    tx.vout.push_back(CTxOut(COIN, scriptPubKey));
    return tx;
}

} // namespace

// One chain with a staking coin old enough to stake, and one valid block of
// each kind on its tip (neither of them connected).
class BlockChecks : public ::testing::Test
{
protected:
    // Shared by all tests of the suite, since building the chain and the blocks is done once.
    // Tests must change copies and leave these blocks as they are.
    static ChainFixture* fixture;
    static CKey keyStake;
    static CBlock blockWork;
    static CBlock blockStake;

    // Builds the chain and the aged coin first, because the stake block needs that coin through
    // the wallet. Both blocks are then made for the same tip, one 60 seconds and one 2,000 seconds
    // after it.
    static void SetUpTestSuite()
    {
        fixture = new ChainFixture;
        const CKey key1 = fixture->NewKey();
        keyStake = fixture->NewKey();
        const COutPoint prevoutStake = fixture->AddAgedStakeCoin(key1, keyStake, STAKE_VALUE, SPACING);

        const uint32_t nTimeTip = fixture->Tip()->nTime;
        blockWork = fixture->MakeProofOfWorkBlock(nTimeTip + 60, ChainFixture::PayToKey(key1));
        FixtureStakeWallet wallet(fixture->KeyStore());
        wallet.AddCoin(prevoutStake);
        ASSERT_TRUE(fixture->MakeProofOfStakeBlock(wallet, nTimeTip + 2'000, 1'999, blockStake));
        ASSERT_TRUE(blockStake.IsProofOfStake());
        // The clock stands still at the stake block's time from here on. Neither block is then in
        // the future, and limits counted from the adjusted time can be tested to the second.
        SetMockTime(nTimeTip + 2'000);
    }

    static void TearDownTestSuite()
    {
        delete fixture;
        fixture = nullptr;
    }

    // After a change: the merkle root rebuilt, then mined (proof of work) or
    // signed again with the stake key (proof of stake).
    static void Seal(CBlock& block)
    {
        // The root must come first: it is part of the header, and both mining and signing work on
        // the header's hash. A root rebuilt afterwards would undo either of them.
        block.hashMerkleRoot = block.BuildMerkleTree();
        // The kind is taken from the block as it is after the change, not from the block it was
        // copied from.
        if (block.IsProofOfStake())
            ASSERT_TRUE(keyStake.Sign(block.GetHash(), block.vchBlockSig));
        else
            ChainFixture::Mine(block);
    }

    // What one CheckBlock call returned, the points it left on the block and the messages it
    // logged.
    struct Result {
        bool fOk;
        int nDoS;
        std::vector<std::string> errors;
    };

    // Takes the block by value, so the points a failed check leaves on it never reach the caller's
    // block. The flags are all on unless a case turns one off.
    static Result Check(CBlock block, bool fCheckPOW = true, bool fCheckMerkleRoot = true, bool fCheckSig = true)
    {
        Result r{false, 0, {}};
        const std::string log = Logged([&] { r.fOk = block.CheckBlock(fCheckPOW, fCheckMerkleRoot, fCheckSig); });
        // The points are stored in the block itself and must be read from the very copy that was
        // checked.
        r.nDoS = block.nDoS;
        r.errors = CheckBlockErrors(log);
        return r;
    }

    // A script of n bytes, each an OP_CHECKSIG that counts as one signature operation. It only has
    // to be counted here, never run, so it need not make sense as a script.
    static CScript ManySigOps(unsigned int n)
    {
        // The parentheses matter: they ask for n copies of the opcode, while braces would mean a
        // list of two elements.
        const std::vector<unsigned char> v(n, OP_CHECKSIG);
        return CScript(v.data(), v.data() + v.size());
    }
};

ChainFixture* BlockChecks::fixture = nullptr;
CKey BlockChecks::keyStake;
CBlock BlockChecks::blockWork;
CBlock BlockChecks::blockStake;

TEST_F(BlockChecks, ValidBlocksPass)
{
    // This is the baseline for the other tests. They change copies of these two blocks, so a
    // failure there can be put down to the change only while both pass here with every flag on.
    for (const CBlock* pblock : {&blockWork, &blockStake}) {
        const Result r = Check(*pblock);
        EXPECT_TRUE(r.fOk) << pblock->IsProofOfStake();
        EXPECT_EQ(r.nDoS, 0);
        EXPECT_TRUE(r.errors.empty());
    }
}

// Each case breaks one rule (or two, where the first must win) and expects the
// first failing rule's message and points; the flags switch rules off.
TEST_F(BlockChecks, RulesInOrderWithTheirPoints)
{
    enum Finish { NONE, MINE, SEAL };  // after the change: nothing, mine, or Seal
    // One row of the table: which block to copy, how to change and finish it, and what the check
    // must report. The flags come last and have defaults, so most rows leave them out.
    struct Case {
        const char* name;
        bool fStake;
        std::function<void(CBlock&)> mutate;
        Finish finish;
        const char* error;  // null: passes
        int nDoS;
        // Rows set these by position. A lone false skips the work check, "true, false" skips the
        // merkle root, and "true, true, false" skips the block signature.
        bool fCheckPOW = true, fCheckMerkleRoot = true, fCheckSig = true;
    };
    const CScript script = ChainFixture::PayToKey(keyStake);
    // The reverse of mining: the nonce rises until the hash lies above the target encoded in
    // nBits. It has to be the last change to the header, since any later one gives a new hash, and
    // such a block must not be mined again.
    const auto failWork = [](CBlock& b) {
        CBigNum bnTarget;
        bnTarget.SetCompact(b.nBits);
        while (b.GetHash() <= bnTarget.GetUint256()) b.nNonce++;
    };
    // One second past the 7,200 that are still allowed. Only the header changes, so mining again
    // is enough and the merkle root stays right.
    const auto future = [](CBlock& b) { b.nTime = static_cast<uint32_t>(GetAdjustedTime() + 7'201); };
    // The replacement is dated one second before the block, so the rule on transaction times has
    // nothing to object to and only the missing coinbase counts.
    const auto notCoinBaseFirst = [&](CBlock& b) { b.vtx[0] = Loose(b.nTime - 1, script); };
    // The block hash does not cover the signature, so the work done on the block stays valid and
    // this change needs no finish of its own.
    const auto workSig = [](CBlock& b) { b.vchBlockSig = {0x30, 0x01, 0x02}; };
    // Breaks a rule inside CheckTransaction that costs 10 points, unlike the negative output below
    // with 100. The two rows together show that the block takes over the transaction's points
    // instead of a fixed number.
    const auto noOutputs = [&](CBlock& b) {
        CTransaction tx = Loose(b.nTime - 1, script);
        tx.vout.clear();
        b.vtx.push_back(tx);
    };
    // Uses n = 1 so that it differs from the pair that the duplicate change adds, which has n = 0.
    // Both changes can then be applied to one block.
    const auto laterTx = [&](CBlock& b) { b.vtx.push_back(Loose(b.nTime + 1, script, 1)); };
    // Both calls have equal arguments, so the two transactions have the same hash.
    const auto duplicate = [&](CBlock& b) {
        b.vtx.push_back(Loose(b.nTime - 1, script));
        b.vtx.push_back(Loose(b.nTime - 1, script));
    };
    // 20,001 operations are over the limit without any help from the coinbase. With n = 2 the
    // transaction is no copy of those from the other changes.
    const auto tooManySigOps = [&](CBlock& b) { b.vtx.push_back(Loose(b.nTime - 1, ManySigOps(20'001), 2)); };
    // Rows with this change are finished with MINE or by hand, because Seal would rebuild the
    // correct root.
    const auto badRoot = [](CBlock& b) { b.hashMerkleRoot = uint256(1); };

    // The finish keeps unrelated rules satisfied: SEAL after a change to the transactions, MINE
    // after one to the header alone, and NONE where the hash is unchanged or where the missing
    // work or signature is the point.
    const Case cases[] = {
        // Size and count.
        {"no transactions", false, [](CBlock& b) { b.vtx.clear(); }, SEAL, "size limits failed", 100},
        // Proof of work, for proof-of-work blocks and only with the flag.
        {"hash above target", false, failWork, NONE, "proof of work failed", 50},
        {"hash above target, unchecked", false, failWork, NONE, nullptr, 0, false},
        {"hash above target and future time", false, [&](CBlock& b) { future(b); failWork(b); }, NONE,
         "proof of work failed", 50},
        // Time: no points.
        {"future time", false, future, MINE, "block timestamp too far in the future", 0},
        {"future time and no coinbase first", false, [&](CBlock& b) { notCoinBaseFirst(b); future(b); }, SEAL,
         "block timestamp too far in the future", 0},
        // Coinbase layout.
        {"first not coinbase", false, notCoinBaseFirst, SEAL, "first tx is not coinbase", 100},
        {"coinbase only second", false, [&](CBlock& b) { b.vtx.insert(b.vtx.begin(), Loose(b.nTime - 1, script)); },
         SEAL, "first tx is not coinbase", 100},
        {"two coinbases", false,
         [&](CBlock& b) { b.vtx.push_back(ChainFixture::MakeCoinBase(99, b.nTime, script, COIN)); }, SEAL,
         "more than one coinbase", 100},
        // Coin-stake layout.
        {"stake: coinbase pays", true, [](CBlock& b) { b.vtx[0].vout[0].nValue = 1; }, SEAL,
         "coinbase output not empty for proof-of-stake block", 100},
        {"stake: coinbase has a script", true, [&](CBlock& b) { b.vtx[0].vout[0].scriptPubKey = script; }, SEAL,
         "coinbase output not empty for proof-of-stake block", 100},
        {"stake: coinbase two empty outputs", true, [](CBlock& b) { b.vtx[0].vout.push_back(b.vtx[0].vout[0]); },
         SEAL, "coinbase output not empty for proof-of-stake block", 100},
        {"stake: second coin stake", true,
         [](CBlock& b) {
             // A copy of the block's own coin stake, dated one second earlier. It is still a coin
             // stake and not later than the block, but its hash differs from the first one.
             CTransaction tx = b.vtx[1];
             tx.nTime--;
             b.vtx.push_back(tx);
         },
         SEAL, "more than one coinstake", 100},
        {"stake: coinbase pays and unsigned", true,
         [](CBlock& b) {
             // Breaks two rules at once. The root is rebuilt by hand and the signature left empty,
             // because Seal would sign the block again; the coinbase rule has to win.
             b.vtx[0].vout[0].nValue = 1;
             b.hashMerkleRoot = b.BuildMerkleTree();
             b.vchBlockSig.clear();
         },
         NONE, "coinbase output not empty for proof-of-stake block", 100},
        // Block signature.
        {"work: signature present", false, workSig, NONE, "bad proof-of-stake block signature", 100},
        {"work: signature present, unchecked", false, workSig, NONE, nullptr, 0, true, true, false},
        {"work: signature present and bad tx", false, [&](CBlock& b) { workSig(b); noOutputs(b); }, SEAL,
         "bad proof-of-stake block signature", 100},
        {"stake: unsigned", true, [](CBlock& b) { b.vchBlockSig.clear(); }, NONE,
         "bad proof-of-stake block signature", 100},
        {"stake: unsigned, unchecked", true, [](CBlock& b) { b.vchBlockSig.clear(); }, NONE, nullptr, 0, true, true,
         false},
        {"stake: signature over another header", true, [](CBlock& b) { b.nNonce++; }, NONE,
         "bad proof-of-stake block signature", 100},
        {"stake: signed by another key", true,
         [&](CBlock& b) { ASSERT_TRUE(fixture->NewKey().Sign(b.GetHash(), b.vchBlockSig)); }, NONE,
         "bad proof-of-stake block signature", 100},
        {"stake: paid to a key hash", true,
         [](CBlock& b) {
             // The script now holds only a hash of the key. Seal still signs with the right key,
             // so the form of the output alone makes the signature rule fail.
             CScript s;
             s.SetDestination(keyStake.GetPubKey().GetID());
             b.vtx[1].vout[1].scriptPubKey = s;
         },
         SEAL, "bad proof-of-stake block signature", 100},
        {"stake: key of the wrong length", true,
         [](CBlock& b) {
             // Seal signs with the real stake key again, so it is the malformed key in the output
             // that the rule must reject.
             std::vector<unsigned char> vchKey(65, 0x11);
             vchKey[0] = 0x02;  // a compressed key's prefix on 65 bytes
             b.vtx[1].vout[1].scriptPubKey = CScript() << vchKey << OP_CHECKSIG;
         },
         SEAL, "bad proof-of-stake block signature", 100},
        // Each transaction; its own points count.
        {"tx without outputs", false, noOutputs, SEAL, "CheckTransaction failed", 10},
        {"tx with a negative output", false,
         [&](CBlock& b) {
             // Everything but the value is in order, so the 100 points come from the negative
             // amount.
             CTransaction tx = Loose(b.nTime - 1, script);
             tx.vout[0].nValue = -1;
             b.vtx.push_back(tx);
         },
         SEAL, "CheckTransaction failed", 100},
        {"tx later than block", false, laterTx, SEAL, "block timestamp earlier than transaction timestamp", 50},
        {"tx as late as block", false, [&](CBlock& b) { b.vtx.push_back(Loose(b.nTime, script)); }, SEAL, nullptr, 0},
        {"tx later than block and duplicate", false, [&](CBlock& b) { duplicate(b); laterTx(b); }, SEAL,
         "block timestamp earlier than transaction timestamp", 50},
        // Duplicates.
        {"duplicate tx", false, duplicate, SEAL, "duplicate transaction", 100},
        {"duplicate tx and too many sigops", false, [&](CBlock& b) { duplicate(b); tooManySigOps(b); }, SEAL,
         "duplicate transaction", 100},
        // Signature operations.
        {"too many sigops", false, tooManySigOps, SEAL, "out-of-bounds SigOpCount", 100},
        {"too many sigops and bad root", false, [&](CBlock& b) { tooManySigOps(b); b.hashMerkleRoot = 1; }, MINE,
         "out-of-bounds SigOpCount", 100},
        // Merkle root, only with the flag.
        {"bad merkle root", false, badRoot, MINE, "hashMerkleRoot mismatch", 100},
        {"bad merkle root, unchecked", false, badRoot, MINE, nullptr, 0, true, false},
        {"stake: bad merkle root", true,
         [](CBlock& b) {
             // Signed by hand, since Seal would put the right root back. With a valid signature
             // the check gets as far as the root.
             b.hashMerkleRoot = uint256(1);
             ASSERT_TRUE(keyStake.Sign(b.GetHash(), b.vchBlockSig));
         },
         NONE, "hashMerkleRoot mismatch", 100},
    };
    for (const Case& c : cases) {
        CBlock block = c.fStake ? blockStake : blockWork;
        // Changes a copy, so rows do not affect each other. An ASSERT that fails inside a change
        // or in Seal leaves only that function; the loop goes on with the row.
        c.mutate(block);
        if (c.finish == MINE)
            ChainFixture::Mine(block);
        else if (c.finish == SEAL)
            Seal(block);
        const Result r = Check(block, c.fCheckPOW, c.fCheckMerkleRoot, c.fCheckSig);
        EXPECT_EQ(r.fOk, c.error == nullptr) << c.name;
        EXPECT_EQ(r.nDoS, c.nDoS) << c.name;
        if (c.error != nullptr) {
            // Compares the whole list, so exactly one message may appear: the check has to stop at
            // the first rule that fails, also in rows that break two.
            EXPECT_EQ(r.errors, std::vector<std::string>{c.error}) << c.name;
        } else {
            EXPECT_TRUE(r.errors.empty()) << c.name;
        }
    }
}

TEST_F(BlockChecks, SizeLimitExactlyAndOneByteMore)
{
    // A loose transaction whose comment fills the block to the byte.
    CBlock block = blockWork;
    block.vtx.push_back(Loose(block.nTime - 1, ChainFixture::PayToKey(keyStake)));
    // The filler starts close to the target so that the length stored in front of the text takes
    // as many bytes before as after the resize. Otherwise the sum below would be off.
    block.vtx[1].strTxComment.assign(990'000, 'z');
    const size_t nSize = ::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION);
    // Adds just what is missing. If the block measured 990,400 bytes, the text would grow by 9,600
    // to 999,600 characters and the block to 1,000,000 bytes.
    block.vtx[1].strTxComment.resize(990'000 + (1'000'000 - nSize), 'z');
    Seal(block);
    ASSERT_EQ(::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION), 1'000'000u);
    const Result exact = Check(block);
    EXPECT_TRUE(exact.fOk);
    EXPECT_EQ(exact.nDoS, 0);

    block.vtx[1].strTxComment.push_back('z');
    // Sealed again because the longer comment changes the transaction's hash. Root and work are
    // then right, and the size is the only rule left to break.
    Seal(block);
    ASSERT_EQ(::GetSerializeSize(block, SER_NETWORK, PROTOCOL_VERSION), 1'000'001u);
    const Result over = Check(block);
    EXPECT_FALSE(over.fOk);
    EXPECT_EQ(over.nDoS, 100);
    EXPECT_EQ(over.errors, std::vector<std::string>{"size limits failed"});
}

TEST_F(BlockChecks, TimestampLimitExactlyAndOneSecondMore)
{
    // Two hours ahead still passes and one second more does not. The mocked clock keeps the
    // adjusted time the same between setting nTime and checking it.
    for (const int64_t nAhead : {7'200, 7'201}) {
        CBlock block = blockWork;
        block.nTime = static_cast<uint32_t>(GetAdjustedTime() + nAhead);
        ChainFixture::Mine(block);
        const Result r = Check(block);
        EXPECT_EQ(r.fOk, nAhead == 7'200) << nAhead;
        // Expected in both rounds: a block from the future is refused, but costs no points.
        EXPECT_EQ(r.nDoS, 0) << nAhead;
        if (nAhead == 7'201) {
            EXPECT_EQ(r.errors, std::vector<std::string>{"block timestamp too far in the future"});
        }
    }
}

TEST_F(BlockChecks, SigOpLimitExactlyAndOneMore)
{
    // The coinbase pays to a key: one signature operation of its own.
    ASSERT_EQ(GetLegacySigOpCount(blockWork.vtx[0]), 1u);
    // With the coinbase's one operation, 1 + 19,999 = 20,000 just passes, and 1 + 20,000 = 20,001
    // is one too many.
    for (const unsigned int nExtra : {19'999u, 20'000u}) {
        CBlock block = blockWork;
        block.vtx.push_back(Loose(block.nTime - 1, ManySigOps(nExtra)));
        Seal(block);
        const Result r = Check(block);
        EXPECT_EQ(r.fOk, nExtra == 19'999u) << nExtra;
        EXPECT_EQ(r.nDoS, nExtra == 19'999u ? 0 : 100) << nExtra;
    }
}

TEST_F(BlockChecks, SignatureRuleByKind)
{
    // Calls the signature rule directly, so work, size and the other rules play no part in the
    // result.
    EXPECT_TRUE(blockWork.CheckBlockSignature());
    EXPECT_TRUE(blockStake.CheckBlockSignature());

    // A proof-of-work block may carry no signature, not even a valid one.
    CBlock work = blockWork;
    work.vchBlockSig = blockStake.vchBlockSig;
    EXPECT_FALSE(work.CheckBlockSignature());

    // An uncompressed stake key verifies as well as a compressed one.
    CBlock stake = blockStake;
    CKey keyUncompressed;
    keyUncompressed.MakeNewKey(false);
    // The new output changes the transaction, thus the root, thus the hash to be signed, so the
    // next steps must keep this order. The block still passes the full check, as that does not
    // look at the chain or the staked coin.
    stake.vtx[1].vout[1].scriptPubKey = ChainFixture::PayToKey(keyUncompressed);
    stake.hashMerkleRoot = stake.BuildMerkleTree();
    ASSERT_TRUE(keyUncompressed.Sign(stake.GetHash(), stake.vchBlockSig));
    EXPECT_TRUE(stake.CheckBlockSignature());
    EXPECT_TRUE(Check(stake).fOk);
}
