// getblocktemplate through tableRPC.execute on a wallet on the test
// network's chain, mock time, one peer: the failure table (the mended
// refusal without a wallet among them); the modes; the members of a template
// of the coinbase alone; pooled parents and children with their positions,
// fees and signature operations; the 5 s rebuild rule; the target against
// getwork's; a transaction whose inputs vanished from the index.
#include "rpc/blocktemplate.h"

#include "chain/blockaccept.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "rpc/rawtransaction.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/timedata.h"
#include "wallet/wallet.h"

#include "common/rpc.h"
#include "common/rpcmining.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

Value Member(const Value& obj, const std::string& name) { return FindValue(obj.GetObj(), name); }

// A parameter object of one member.
Value With(const std::string& name, const Value& value) { return Object{Pair(name, value)}; }

} // namespace

class RPCBlockTemplate : public RPCMiningTest
{
};

TEST_F(RPCBlockTemplate, FailureTable)
{
    const std::string USAGE =
        "getblocktemplate [params]\n"
        "Returns data needed to construct a block to work on:\n"
        "  \"version\" : block version\n"
        "  \"previousblockhash\" : hash of current highest block\n"
        "  \"transactions\" : contents of non-coinbase transactions that should be included in the next block\n"
        "  \"coinbaseaux\" : data that should be included in coinbase\n"
        "  \"coinbasevalue\" : maximum allowable input to coinbase transaction, including the generation award and "
        "transaction fees\n"
        "  \"target\" : hash target\n"
        "  \"mintime\" : minimum timestamp appropriate for next block\n"
        "  \"curtime\" : current timestamp\n"
        "  \"mutable\" : list of ways the block template may be changed\n"
        "  \"noncerange\" : range of valid nonces\n"
        "  \"sigoplimit\" : limit of sigops in blocks\n"
        "  \"sizelimit\" : limit of block size\n"
        "  \"bits\" : compressed target of next block\n"
        "  \"height\" : height of the next block\n"
        "See https://zelvo.invalid/block-template for full specification.";
    struct Case {
        Array params;
        NodeState state;
        RPCError expected;
    };
    const RPCError INVALID_MODE{-8, "Invalid mode"};
    const RPCError NOT_CONNECTED{-9, "Zelvo is not connected!"};
    const RPCError NO_WALLET_KEY{-4, "No wallet: no key to pay the block reward to"};
    const std::vector<Case> vCases = {
        {{Value(Object()), Value(Object())}, NodeState::READY, {-1, USAGE}},
        {{Value(Array())}, NodeState::READY, {-1, "value is type array, expected obj"}},
        {{Value("template")}, NodeState::READY, {-1, "value is type str, expected obj"}},
        {{With("mode", "proposal")}, NodeState::READY, INVALID_MODE},
        {{With("mode", 5)}, NodeState::READY, INVALID_MODE},
        {{With("mode", Object())}, NodeState::READY, INVALID_MODE},
        // The mode is checked before the node's state.
        {{With("mode", "proposal")}, NodeState::NO_PEER, INVALID_MODE},
        {{}, NodeState::NO_PEER, NOT_CONNECTED},
        {{}, NodeState::DOWNLOADING, {-10, "Zelvo is downloading blocks..."}},
        {{}, NodeState::LAST_POW_HEIGHT, {-1, "No more PoW blocks"}},
        {{With("mode", 5)}, NodeState::LAST_POW_HEIGHT, INVALID_MODE},
        // Without a wallet: after the mode, peer, download and height checks.
        {{With("mode", "x")}, NodeState::NO_WALLET, INVALID_MODE},
        {{}, NodeState::NO_WALLET_NO_PEER, NOT_CONNECTED},
        {{}, NodeState::NO_WALLET, NO_WALLET_KEY},
        // Last: the wallet stays encrypted and its pool empty.
        {{}, NodeState::NO_KEY, {-7, "Out of memory"}},
        {{}, NodeState::NO_KEY, {-7, "Out of memory"}},
    };
    for (const Case& c : vCases)
        InState(c.state, [&] {
            EXPECT_EQ(CallRPCError("getblocktemplate", c.params), c.expected)
                << WriteJSON(c.params) << " state " << static_cast<int>(c.state);
        });
}

TEST_F(RPCBlockTemplate, ModesAndTheTemplateOfTheCoinbaseAlone)
{
    {
        ScopedArg safeMode("-testsafemode", "1");
        EXPECT_EQ(CallRPCError("getblocktemplate"), RPCError());
    }
    const std::vector<Array> vTemplateRequests = {
        {}, {Value(Object())}, {With("mode", Value())}, {With("mode", "template")},
        {Value(Object{Pair("mode", "template"), Pair("mode", "proposal"), Pair("capabilities", Array())})}};
    for (const Array& params : vTemplateRequests)
        EXPECT_EQ(CallRPCError("getblocktemplate", params), RPCError()) << WriteJSON(params);

    const Value tmpl = CallRPC("getblocktemplate");
    EXPECT_EQ(MemberNames(tmpl), (std::vector<std::string>{"version", "previousblockhash", "transactions",
                                                           "coinbaseaux", "coinbasevalue", "target", "mintime",
                                                           "mutable", "noncerange", "sigoplimit", "sizelimit",
                                                           "curtime", "bits", "height"}));
    LOCK(cs_main);
    EXPECT_EQ(Member(tmpl, "version"), Value(4));
    EXPECT_EQ(Member(tmpl, "previousblockhash"), Value(hashBestChain.GetHex()));
    EXPECT_EQ(Member(tmpl, "transactions"), Value(Array()));
    EXPECT_EQ(WriteJSON(Member(tmpl, "coinbaseaux")), "{\"flags\":\"\"}");
    EXPECT_EQ(Member(tmpl, "coinbasevalue"), Value(50 * COIN));
    EXPECT_EQ(Member(tmpl, "mintime"), Value(pindexBest->GetMedianTimePast() + 1));
    EXPECT_EQ(WriteJSON(Member(tmpl, "mutable")), "[\"time\",\"transactions\",\"prevblock\"]");
    EXPECT_EQ(Member(tmpl, "noncerange"), Value("00000000ffffffff"));
    EXPECT_EQ(Member(tmpl, "sigoplimit"), Value(20000));
    EXPECT_EQ(Member(tmpl, "sizelimit"), Value(1000000));
    EXPECT_GE(Member(tmpl, "curtime").GetInt64(), GetAdjustedTime());
    EXPECT_EQ(Member(tmpl, "bits"), Value(strprintf("%08x", ChainFixture::POW_LIMIT_BITS)));
    EXPECT_EQ(Member(tmpl, "height"), Value(pindexBest->nHeight + 1));

    // The target most significant byte first: getwork's, reversed.
    const std::string strTarget = Member(tmpl, "target").GetStr();
    EXPECT_EQ(strTarget, CBigNum().SetCompact(ChainFixture::POW_LIMIT_BITS).GetUint256().GetHex());
    std::string strReversed;
    const std::string strWorkTarget = Member(CallRPC("getwork"), "target").GetStr();
    for (size_t i = strWorkTarget.size(); i >= 2; i -= 2) strReversed += strWorkTarget.substr(i - 2, 2);
    EXPECT_EQ(strTarget, strReversed);
}

TEST_F(RPCBlockTemplate, PooledParentsAndChildren)
{
    // A parent spending a confirmed coin, and its child.
    const CTransaction txCoin = FundWallet(1, 5 * COIN);
    const CTransaction txParent = Spend(txCoin, 0, {CTxOut(2 * COIN, PayToKeyHash(NewWalletKey())),
                                                    CTxOut(2 * COIN, PayToKeyHash(NewWalletKey()))});
    const CTransaction txChild = Spend(txParent, 1, {CTxOut(COIN, PayToKeyHash(NewWalletKey()))});
    ASSERT_TRUE(Pool(txParent));
    ASSERT_TRUE(Pool(txChild));

    const Value tmpl = CallRPC("getblocktemplate");
    const Array& entries = FindValue(tmpl.GetObj(), "transactions").GetArray();
    ASSERT_EQ(entries.size(), 2u);
    // The parent is the first transaction after the coinbase; the child depends on it.
    struct Expected {
        const CTransaction& tx;
        Array depends;
        int nSigOps;  // one checksig per key-hash output; the inputs only push
    };
    const std::vector<Expected> vExpected = {{txParent, {}, 2}, {txChild, {Value(1)}, 1}};
    for (size_t i = 0; i < vExpected.size(); i++) {
        const Value& entry = entries[i];
        EXPECT_EQ(MemberNames(entry), (std::vector<std::string>{"data", "hash", "fee", "depends", "sigops"}));
        EXPECT_EQ(Member(entry, "data"), Value(EncodeHexTx(vExpected[i].tx))) << i;
        EXPECT_EQ(Member(entry, "hash"), Value(vExpected[i].tx.GetHash().GetHex())) << i;
        EXPECT_EQ(Member(entry, "fee"), Value(COIN)) << i;
        EXPECT_EQ(Member(entry, "depends"), Value(vExpected[i].depends)) << i;
        EXPECT_EQ(Member(entry, "sigops"), Value(vExpected[i].nSigOps)) << i;
    }
    EXPECT_EQ(Member(tmpl, "coinbasevalue"), Value(50 * COIN + 2 * COIN));
}

TEST_F(RPCBlockTemplate, RebuiltAfterFiveSecondsOfAChangedPool)
{
    const CTransaction txCoin = FundWallet(1, 5 * COIN);
    const int64_t nBuilt = GetTime();
    const Value first = CallRPC("getblocktemplate");
    EXPECT_EQ(Member(first, "transactions"), Value(Array()));

    const CTransaction tx = Spend(txCoin, 0, {CTxOut(4 * COIN, PayToKeyHash(NewWalletKey()))});
    ASSERT_TRUE(Pool(tx));

    // At most 5 s after the build: the same template, its time moving on.
    SetMockTime(nBuilt + 5);
    const Value second = CallRPC("getblocktemplate");
    EXPECT_EQ(Member(second, "transactions"), Value(Array()));
    EXPECT_EQ(Member(second, "curtime"), Value(nBuilt + 5));
    // After them: a new template with the pooled payment.
    SetMockTime(nBuilt + 6);
    const Value third = CallRPC("getblocktemplate");
    ASSERT_EQ(Member(third, "transactions").GetArray().size(), 1u);
    EXPECT_EQ(Member(Member(third, "transactions").GetArray()[0], "hash"), Value(tx.GetHash().GetHex()));

    // A new tip builds at once.
    const CTransaction txCoin2 = FundWallet(1, 5 * COIN);
    const CTransaction tx2 = Spend(txCoin2, 0, {CTxOut(4 * COIN, PayToKeyHash(NewWalletKey()))});
    ASSERT_TRUE(Pool(tx2));
    const Value fourth = CallRPC("getblocktemplate");
    EXPECT_EQ(Member(fourth, "height"), Value(chain.Tip()->nHeight + 1));
    EXPECT_EQ(Member(fourth, "transactions").GetArray().size(), 2u);
}

TEST_F(RPCBlockTemplate, InputsThatCannotBeFetched)
{
    const CTransaction txCoin = FundWallet(1, 5 * COIN);
    const CTransaction tx = Spend(txCoin, 0, {CTxOut(4 * COIN, PayToKeyHash(NewWalletKey()))});
    ASSERT_TRUE(Pool(tx));
    ASSERT_EQ(Member(CallRPC("getblocktemplate"), "transactions").GetArray().size(), 1u);

    // The spent coin leaves the index while the template is cached: its entry
    // keeps "data" and "hash" only.
    {
        LOCK(cs_main);
        ASSERT_TRUE(chain.TxDB().EraseTxIndex(txCoin));
    }
    const Value entry = Member(CallRPC("getblocktemplate"), "transactions").GetArray()[0];
    EXPECT_EQ(MemberNames(entry), (std::vector<std::string>{"data", "hash"}));
    EXPECT_EQ(Member(entry, "hash"), Value(tx.GetHash().GetHex()));
}

// While the template stands, its entries follow the pool: a parent that
// leaves the pool takes the child's fee, dependencies and signature
// operations with it, as when every call read the inputs afresh.
TEST_F(RPCBlockTemplate, EntriesFollowThePoolWhileTheTemplateStands)
{
    const CTransaction txCoin = FundWallet(1, 5 * COIN);
    const CTransaction txParent = Spend(txCoin, 0, {CTxOut(2 * COIN, PayToKeyHash(NewWalletKey())),
                                                    CTxOut(2 * COIN, PayToKeyHash(NewWalletKey()))});
    const CTransaction txChild = Spend(txParent, 1, {CTxOut(COIN, PayToKeyHash(NewWalletKey()))});
    ASSERT_TRUE(Pool(txParent));
    ASSERT_TRUE(Pool(txChild));

    const Value first = CallRPC("getblocktemplate");
    ASSERT_EQ(Member(first, "transactions").GetArray().size(), 2u);
    EXPECT_EQ(WriteJSON(CallRPC("getblocktemplate")), WriteJSON(first));

    {
        LOCK(cs_main);
        ASSERT_TRUE(mempool.remove(txParent));
    }
    const Array entries = Member(CallRPC("getblocktemplate"), "transactions").GetArray();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], Member(first, "transactions").GetArray()[0]);
    EXPECT_EQ(MemberNames(entries[1]), (std::vector<std::string>{"data", "hash"}));
    EXPECT_EQ(Member(entries[1], "hash"), Value(txChild.GetHash().GetHex()));
}
