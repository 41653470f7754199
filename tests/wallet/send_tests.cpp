// Making and sending payments on a wallet that follows a chain of real blocks,
// with a second wallet as the payee and peers without sockets watching what is
// relayed: the fee against the signed size of every pass, change, comments,
// the refusals and texts of the sending road, what a commitment stores, marks,
// pools and relays, a payment the pool refuses, one the wallet cannot record,
// and a payment from one wallet to the other up to its block.
#include "wallet/wallet.h"

#include "chain/chainstate.h"
#include "chain/txcheck.h"
#include "chain/txmempool.h"
#include "script/interpreter.h"
#include "script/standard.h"
#include "util/money.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "wallet/coincontrol.h"
#include "wallet/db.h"

#include "common/logcapture.h"
#include "common/relaypeers.h"
#include "common/tempdatadir.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

typedef std::vector<std::pair<CScript, int64_t>> SendList;

// The wallet with two windows for the tests: every key handed out for signing
// is recorded with the fee the caller's variable holds at that moment (so the
// passes of the creation loop and their fees can be told apart), and a
// callback may run when the key store is asked whether it holds a key.
class ObservedWallet : public CWallet
{
public:
    using CWallet::CWallet;

    // Run once, at the next question.
    mutable std::function<void()> onHaveKey;

    // Records from now on against *pnFee (null: stops recording, keeping
    // what was recorded).
    void Watch(const int64_t* pnFee)
    {
        if (pnFee) vFeeAtSigning.clear();
        pnFeeWatched = pnFee;
    }
    // The fee of each pass that signed, in order.
    std::vector<int64_t> PassFees() const
    {
        std::vector<int64_t> v;
        for (int64_t nFee : vFeeAtSigning)
            if (v.empty() || v.back() != nFee) v.push_back(nFee);
        return v;
    }
    size_t Signings() const { return vFeeAtSigning.size(); }

    bool GetKey(const CKeyID& address, CKey& keyOut) const override
    {
        if (pnFeeWatched) vFeeAtSigning.push_back(*pnFeeWatched);
        return CWallet::GetKey(address, keyOut);
    }
    bool HaveKey(const CKeyID& address) const override
    {
        if (onHaveKey) {
            const std::function<void()> f = std::move(onHaveKey);
            onHaveKey = nullptr;
            f();
        }
        return CWallet::HaveKey(address);
    }

private:
    const int64_t* pnFeeWatched = nullptr;
    mutable std::vector<int64_t> vFeeAtSigning;
};

size_t CompactSizeLength(uint64_t n)
{
    return n < 253 ? 1 : n <= 0xffff ? 3 : n <= 0xffffffff ? 5 : 9;
}

// The network size of a transaction from its field layout, apart from the
// serializer: version, time, inputs (outpoint, script, sequence), outputs
// (value, script), lock time, comment.
size_t SizeByLayout(const CTransaction& tx)
{
    size_t n = 4 + 4 + CompactSizeLength(tx.vin.size());
    for (const CTxIn& txin : tx.vin) n += 36 + CompactSizeLength(txin.scriptSig.size()) + txin.scriptSig.size() + 4;
    n += CompactSizeLength(tx.vout.size());
    for (const CTxOut& txout : tx.vout)
        n += 8 + CompactSizeLength(txout.scriptPubKey.size()) + txout.scriptPubKey.size();
    return n + 4 + CompactSizeLength(tx.strTxComment.size()) + tx.strTxComment.size();
}

// The payer is the fixture's wallet (an ObservedWallet on wallet.dat); the
// payee a second wallet on payee.dat, registered with the chain too. Two
// peers without sockets sit in vNodes. The key pool holds 4 keys once topped up.
class PaymentTest : public WalletChainTest
{
protected:
    ScopedArg keypool{"-keypool", "3"};
    ObservedWallet* payer = nullptr;
    std::unique_ptr<CWallet> payee;
    RelayPeers peers;

    void SetUp() override
    {
        WalletChainTest::SetUp();
        UnregisterWallet(wallet.get());
        wallet = std::make_unique<ObservedWallet>(TEST_WALLET_FILE);
        payer = static_cast<ObservedWallet*>(wallet.get());
        RegisterWallet(wallet.get());
        { CWalletDB create("payee.dat", "cr+"); }
        payee = std::make_unique<CWallet>("payee.dat");
        RegisterWallet(payee.get());
    }

    void TearDown() override
    {
        nTransactionFee = 1000;
        fWalletUnlockStakingOnly = false;
        SetDbOperationHookForTests(nullptr);
        UnregisterWallet(payee.get());
        payee.reset();
        WalletChainTest::TearDown();
    }

    // A confirmed payment from outside of each value to a new key of the payer.
    CTransaction FundPayer(const std::vector<int64_t>& vValues)
    {
        std::vector<CTxOut> vout;
        for (int64_t nValue : vValues) vout.push_back(CTxOut(nValue, ChainFixture::PayToKey(NewWalletKey())));
        return Fund(vout);
    }

    // A pay-to-key-hash script of a new key of the payee.
    CScript PayeeScript()
    {
        LOCK(payee->cs_wallet);
        CScript script;
        script.SetDestination(payee->GenerateNewKey().GetID());
        return script;
    }

    CScript Elsewhere() { return ChainFixture::PayToKey(chain.NewKey()); }

    size_t PoolSize()
    {
        LOCK(wallet->cs_wallet);
        return wallet->setKeyPool.size();
    }

    bool IsSpent(const CTransaction& tx, unsigned int n)
    {
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.at(tx.GetHash()).IsSpent(n);
    }

    // The spent flag of output n in the "tx" record of the file.
    bool IsSpentOnDisk(const CTransaction& tx, unsigned int n)
    {
        CWalletTx wtx;
        CDBProbe probe(TEST_WALLET_FILE, "r");
        EXPECT_TRUE(probe.Read(std::make_pair(std::string("tx"), tx.GetHash()), wtx));
        return n < wtx.vfSpent.size() && wtx.vfSpent[n];
    }

    // Creation of a payment that is not committed; the reserved key goes back.
    bool Create(const SendList& vecSend, CWalletTx& wtx, int64_t& nFee, const std::string& strComment = "",
                const CCoinControl* coinControl = nullptr)
    {
        CReserveKey reservekey(wallet.get());
        return wallet->CreateTransaction(vecSend, wtx, reservekey, nFee, strComment, coinControl);
    }
};

TEST_F(PaymentTest, FeeFollowsTheSignedSizeOfEveryPass)
{
    // One coin and 21 payees make about 870 bytes, and the comment brings the
    // size to the one wanted. A signature's length differs by a byte from pass
    // to pass, so a case counts once its transaction has the size and the
    // fees seen while signing are those of every pass having it.
    const CTransaction txFund = FundPayer({10 * COIN});
    CCoinControl coinControl;
    coinControl.Select(COutPoint(txFund.GetHash(), 0));
    const CScript scriptPayee = PayeeScript();
    const SendList vecSend(21, std::make_pair(scriptPayee, CENT));

    struct Case {
        int64_t nFeeRate;
        size_t nSize;
        std::vector<int64_t> vPassFees;  // a pass of n bytes: max(rate, 1000) x (1 + n / 1000)
    };
    const Case cases[] = {
        {1000, 999, {1000}},
        {1000, 1000, {1000, 2000}},
        {300, 999, {300, 1000}},
        {300, 1000, {300, 2000}},
        {1500, 999, {1500}},
        {1500, 1000, {1500, 3000}},
    };
    for (const Case& c : cases) {
        nTransactionFee = c.nFeeRate;
        size_t nCommentLength = 100;
        bool fSeen = false;
        for (int nTry = 0; nTry < 200 && !fSeen; nTry++) {
            CWalletTx wtx;
            int64_t nFee = 0;
            payer->Watch(&nFee);
            ASSERT_TRUE(Create(vecSend, wtx, nFee, std::string(nCommentLength, 'c'), &coinControl));
            payer->Watch(nullptr);
            const size_t nSize = SizeByLayout(wtx);
            ASSERT_EQ(nSize, ::GetSerializeSize(static_cast<const CTransaction&>(wtx), SER_NETWORK, PROTOCOL_VERSION));
            if (nSize == c.nSize && payer->PassFees() == c.vPassFees) {
                fSeen = true;
                EXPECT_EQ(nFee, c.vPassFees.back());
                EXPECT_EQ(wtx.GetValueOut() + nFee, 10 * COIN);
            }
            const long nNext = static_cast<long>(nCommentLength) + static_cast<long>(c.nSize) - static_cast<long>(nSize);
            nCommentLength = static_cast<size_t>(std::clamp<long>(nNext, 0, MAX_TX_COMMENT_LEN));
        }
        EXPECT_TRUE(fSeen) << "rate " << c.nFeeRate << ", " << c.nSize << " bytes";
    }
}

TEST_F(PaymentTest, SizeLimit)
{
    // One input and 2,922 outputs of 1 unit: just under 100,000 bytes, at a
    // fee of 100 thousands; a few more outputs reach the limit.
    const CTransaction txFund = FundPayer({10 * COIN});
    const CScript scriptPayee = PayeeScript();
    SendList vecSend(2'922, std::make_pair(scriptPayee, int64_t{1}));
    CWalletTx wtx;
    int64_t nFee = 0;
    ASSERT_TRUE(Create(vecSend, wtx, nFee));
    const size_t nSize = SizeByLayout(wtx);
    ASSERT_GE(nSize, 99'000u);
    ASSERT_LT(nSize, 99'950u);
    EXPECT_EQ(nFee, 100 * 1000);

    const size_t nMissing = 100'000 - nSize;
    vecSend.resize(vecSend.size() + nMissing / 34 + 2, std::make_pair(scriptPayee, int64_t{1}));
    CWalletTx wtxLarge;
    payer->Watch(&nFee);
    EXPECT_FALSE(Create(vecSend, wtxLarge, nFee));
    EXPECT_GT(payer->Signings(), 0u);  // refused for its size, after signing
    payer->Watch(nullptr);
}

TEST_F(PaymentTest, Change)
{
    const CTransaction txFund = FundPayer({2 * COIN, 2 * COIN});
    CCoinControl coinControl;
    coinControl.Select(COutPoint(txFund.GetHash(), 0));
    const CScript scriptPayee = PayeeScript();
    ASSERT_TRUE(wallet->TopUpKeyPool());
    const size_t nPool = PoolSize();

    // One unit of change is an output of one unit, paying a key of the pool.
    {
        CWalletTx wtx;
        int64_t nFee = 0;
        ASSERT_TRUE(Create({{scriptPayee, 2 * COIN - 1000 - 1}}, wtx, nFee, "", &coinControl));
        EXPECT_EQ(nFee, 1000);
        ASSERT_EQ(wtx.vout.size(), 2u);
        EXPECT_EQ(wtx.vout[0].nValue, 1);
        EXPECT_TRUE(wallet->IsMine(wtx.vout[0]));
        EXPECT_TRUE(wallet->IsChange(wtx.vout[0]));
        EXPECT_EQ(wtx.vout[1], CTxOut(2 * COIN - 1000 - 1, scriptPayee));
    }
    EXPECT_EQ(PoolSize(), nPool);

    // The payment plus the fee uses the coin up: no change output. At a rate
    // of 500 the first pass still had change and reserved a key, which the
    // second pass (fee 1000) gives back.
    nTransactionFee = 500;
    {
        CWalletTx wtx;
        int64_t nFee = 0;
        CReserveKey reservekey(wallet.get());
        const std::string log = Logged([&] {
            ASSERT_TRUE(wallet->CreateTransaction({{scriptPayee, 2 * COIN - 1000}}, wtx, reservekey, nFee, "",
                                                  &coinControl));
        });
        EXPECT_EQ(nFee, 1000);
        EXPECT_EQ(wtx.vout, std::vector<CTxOut>{CTxOut(2 * COIN - 1000, scriptPayee)});
        EXPECT_TRUE(Contains(log, "keypool reserve ")) << log;
        EXPECT_TRUE(Contains(log, "keypool return ")) << log;
        EXPECT_EQ(PoolSize(), nPool);  // back already, before the reservation goes
    }
    nTransactionFee = 1000;

    // A change destination of the coin control gets the change; no key is reserved.
    {
        const CKeyID keyChange = chain.NewKey().GetPubKey().GetID();
        CCoinControl coinControlTo = coinControl;
        coinControlTo.destChange = keyChange;
        CWalletTx wtx;
        int64_t nFee = 0;
        CReserveKey reservekey(wallet.get());
        const std::string log = Logged([&] {
            ASSERT_TRUE(
                wallet->CreateTransaction({{scriptPayee, COIN}}, wtx, reservekey, nFee, "", &coinControlTo));
        });
        CScript scriptChange;
        scriptChange.SetDestination(keyChange);
        ASSERT_EQ(wtx.vout.size(), 2u);
        EXPECT_EQ(wtx.vout[0], CTxOut(COIN - 1000, scriptChange));
        EXPECT_FALSE(Contains(log, "keypool reserve")) << log;
        EXPECT_EQ(PoolSize(), nPool);
    }

    // Where the change lands: first with one payee; first or second, never
    // last, with two.
    std::set<size_t> setPositions;
    for (int i = 0; i < 200; i++) {
        const bool fTwo = i >= 20;
        CWalletTx wtx;
        int64_t nFee = 0;
        SendList vecSend = {{scriptPayee, COIN / 4}};
        if (fTwo) vecSend.push_back({scriptPayee, COIN / 2});
        ASSERT_TRUE(Create(vecSend, wtx, nFee, "", &coinControl));
        ASSERT_EQ(wtx.vout.size(), vecSend.size() + 1);
        const auto it = std::find_if(wtx.vout.begin(), wtx.vout.end(),
                                     [&](const CTxOut& out) { return out.scriptPubKey != scriptPayee; });
        ASSERT_NE(it, wtx.vout.end());
        const size_t nPos = static_cast<size_t>(it - wtx.vout.begin());
        if (!fTwo) {
            EXPECT_EQ(nPos, 0u);
        } else {
            setPositions.insert(nPos);
            // The payees keep their order around it.
            std::vector<CTxOut> vPayees = wtx.vout;
            vPayees.erase(vPayees.begin() + static_cast<long>(nPos));
            EXPECT_EQ(vPayees, (std::vector<CTxOut>{CTxOut(COIN / 4, scriptPayee), CTxOut(COIN / 2, scriptPayee)}));
        }
    }
    EXPECT_EQ(setPositions, (std::set<size_t>{0, 1}));
}

TEST_F(PaymentTest, CommentIsCutToItsFirst140BytesAndCoveredByTheId)
{
    FundPayer({2 * COIN});
    const CScript scriptPayee = PayeeScript();
    // Bytes, not characters: the two-byte "é" at bytes 139 and 140 is cut in half.
    const std::string strAccent = std::string(139, 'a') + "\xc3\xa9" + "b";
    struct Case {
        std::string strGiven, strStored;
    };
    const Case cases[] = {
        {std::string(141, 'x'), std::string(140, 'x')},
        {std::string(140, 'y'), std::string(140, 'y')},
        {strAccent, strAccent.substr(0, 140)},
        {"", ""},
    };
    for (const Case& c : cases) {
        CWalletTx wtx;
        int64_t nFee = 0;
        ASSERT_TRUE(Create({{scriptPayee, COIN}}, wtx, nFee, c.strGiven));
        EXPECT_EQ(wtx.strTxComment, c.strStored);
    }

    CWalletTx wtx;
    int64_t nFee = 0;
    ASSERT_TRUE(Create({{scriptPayee, COIN}}, wtx, nFee, "for the bread"));
    CTransaction txChanged = wtx;
    txChanged.strTxComment = "for the cake";
    EXPECT_NE(txChanged.GetHash(), wtx.GetHash());
    // The signature covers it too.
    LOCK(wallet->cs_wallet);
    const CWalletTx& coin = wallet->mapWallet.at(wtx.vin[0].prevout.hash);
    EXPECT_TRUE(VerifySignature(coin, wtx, 0, 0, 0));
    EXPECT_FALSE(VerifySignature(coin, txChanged, 0, 0, 0));
}

TEST_F(PaymentTest, AmountsOutsideTheMoneyRangeAreRefusedBeforeAnythingIsReserved)
{
    const CTransaction txFund = FundPayer({3 * COIN, 4 * COIN});
    const CScript scriptA = PayeeScript(), scriptB = PayeeScript();
    ASSERT_TRUE(wallet->TopUpKeyPool());
    const size_t nPool = PoolSize();
    const SendList cases[] = {
        {{scriptA, 2 * COIN}, {scriptB, -1 * COIN}},  // the running total stays positive
        {{scriptA, -1}, {scriptB, 2 * COIN}},
        {{scriptA, MAX_MONEY + 1}},
        {{scriptA, MAX_MONEY}, {scriptB, 1}},  // each in range, the total not
        {},
    };
    for (const SendList& vecSend : cases) {
        CWalletTx wtx;
        int64_t nFee = -7;
        const std::string log = Logged([&] { EXPECT_FALSE(Create(vecSend, wtx, nFee)); });
        EXPECT_EQ(nFee, -7);  // no attempt was made
        EXPECT_TRUE(wtx.vin.empty() && wtx.vout.empty());
        EXPECT_FALSE(Contains(log, "keypool")) << log;
    }
    EXPECT_EQ(PoolSize(), nPool);
    EXPECT_FALSE(IsSpent(txFund, 0));
    EXPECT_FALSE(IsSpent(txFund, 1));
    EXPECT_EQ(wallet->GetBalance(), 7 * COIN);
}

TEST_F(PaymentTest, CommitStoresMarksPoolsAndRelays_PayeeStoresIt_BalancesAfterTheBlock)
{
    const CTransaction txFund3 = FundPayer({3 * COIN});
    const CTransaction txFund4 = FundPayer({4 * COIN});
    const CScript scriptPayee = PayeeScript();
    ASSERT_TRUE(wallet->TopUpKeyPool());
    const size_t nPool = PoolSize();
    WalletNotifications payerSeen(*wallet);
    WalletNotifications payeeSeen(*payee);

    CWalletTx wtx;
    int64_t nFee = 0;
    CReserveKey reservekey(wallet.get());
    ASSERT_TRUE(wallet->CreateTransaction(scriptPayee, 5 * COIN, wtx, reservekey, nFee, "rent"));
    const uint256 hash = wtx.GetHash();
    ASSERT_EQ(wtx.vin.size(), 2u);
    EXPECT_EQ(wtx.fTimeReceivedIsTxTime, 1u);
    EXPECT_TRUE(wtx.fFromMe);
    EXPECT_TRUE(payerSeen.vTx.empty() && !IsStored(hash));
    // The coins it spends travel along.
    std::set<uint256> setPrev;
    for (const CMerkleTx& txPrev : wtx.vtxPrev) setPrev.insert(txPrev.GetHash());
    EXPECT_TRUE(setPrev.count(txFund3.GetHash()) && setPrev.count(txFund4.GetHash()));

    const std::string log = Logged([&] { EXPECT_TRUE(wallet->CommitTransaction(wtx, reservekey)); });
    EXPECT_TRUE(Contains(log, "CommitTransaction:\n" + wtx.ToString())) << log;
    EXPECT_TRUE(Contains(log, "Relaying wtx " + hash.ToString() + "\n")) << log;

    // AddToWallet marks the coins while storing (the first CT_UPDATED of
    // each), then the commit marks each again and announces it, and last the
    // pool's acceptance reports the stored payment.
    typedef WalletNotifications::TxChange Change;
    std::vector<Change> vExpected;
    for (const CTxIn& txin : wtx.vin) vExpected.push_back({txin.prevout.hash, CT_UPDATED});
    vExpected.push_back({hash, CT_NEW});
    for (const CTxIn& txin : wtx.vin) vExpected.push_back({txin.prevout.hash, CT_UPDATED});
    vExpected.push_back({hash, CT_UPDATED});
    EXPECT_EQ(payerSeen.vTx, vExpected);

    EXPECT_TRUE(IsStored(hash));
    EXPECT_TRUE(Stored(hash).fFromMe);
    EXPECT_TRUE(IsSpent(txFund3, 0) && IsSpent(txFund4, 0));
    EXPECT_TRUE(IsSpentOnDisk(txFund3, 0) && IsSpentOnDisk(txFund4, 0));
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapRequestCount.at(hash), 0);
        EXPECT_EQ(Stored(hash).GetRequestCount(), 0);
    }
    EXPECT_EQ(PoolSize(), nPool - 1);  // the change key was kept
    EXPECT_TRUE(mempool.exists(hash));
    // Only the payment itself is announced: the coins it carries are in blocks.
    for (int i = 0; i < peers.size(); i++) EXPECT_EQ(peers.QueuedTx(i), std::vector<uint256>{hash}) << i;
    EXPECT_EQ(RelayPeers::Stored(), std::set<uint256>{hash});

    // The payee heard of it from the pool.
    ASSERT_FALSE(payeeSeen.vTx.empty());
    EXPECT_EQ(payeeSeen.vTx.front(), (Change{hash, CT_NEW}));
    {
        LOCK(payee->cs_wallet);
        EXPECT_EQ(payee->mapWallet.count(hash), 1u);
    }

    // Confirmed: each wallet's balance is the sum of its own outputs.
    AddBlock({wtx});
    EXPECT_EQ(wtx.GetValueOut() + nFee, 7 * COIN);
    int64_t nToPayer = 0, nToPayee = 0;
    for (const CTxOut& txout : wtx.vout) (txout.scriptPubKey == scriptPayee ? nToPayee : nToPayer) += txout.nValue;
    EXPECT_EQ(nToPayee, 5 * COIN);
    EXPECT_EQ(wallet->GetBalance(), nToPayer);
    EXPECT_EQ(wallet->GetBalance(), 7 * COIN - 5 * COIN - nFee);
    EXPECT_EQ(payee->GetBalance(), nToPayee);
}

TEST_F(PaymentTest, RefusedPaymentKeepsItsCoinsSpentUntilRepaired)
{
    const CTransaction txFund3 = FundPayer({3 * COIN});
    const CTransaction txFund4 = FundPayer({4 * COIN});
    CWalletTx wtx;
    int64_t nFee = 0;
    CReserveKey reservekey(wallet.get());
    ASSERT_TRUE(wallet->CreateTransaction(PayeeScript(), 5 * COIN, wtx, reservekey, nFee, ""));
    const uint256 hash = wtx.GetHash();

    // Meanwhile a copy of the wallet spent the 3-coin output; this one never heard.
    const CTransaction txCopy = Spend(txFund3, 0, {CTxOut(3 * COIN - CENT, Elsewhere())});
    ASSERT_TRUE(mempool.addUnchecked(txCopy.GetHash(), txCopy));

    std::string log = Logged([&] { EXPECT_FALSE(wallet->CommitTransaction(wtx, reservekey)); });
    EXPECT_TRUE(Contains(log, "CommitTransaction() : Error: Transaction not valid\n")) << log;
    EXPECT_TRUE(IsStored(hash));
    EXPECT_TRUE(IsSpent(txFund3, 0) && IsSpent(txFund4, 0));
    EXPECT_FALSE(mempool.exists(hash));
    for (int i = 0; i < peers.size(); i++) EXPECT_TRUE(peers.Queued(i).empty()) << i;
    EXPECT_TRUE(RelayPeers::Stored().empty());
    EXPECT_EQ(wallet->GetBalance(), 0);

    // The index knows no spender of either coin: two lost coins, 7 in all.
    // Checking reports them and changes nothing; repairing reports the same
    // and frees them.
    const std::string strLine3 = "FixSpentCoins found lost coin 3.00 ZVL " + txFund3.GetHash().ToString() + "[0], ";
    const std::string strLine4 = "FixSpentCoins found lost coin 4.00 ZVL " + txFund4.GetHash().ToString() + "[0], ";
    int nMismatch = -1;
    int64_t nInQuestion = -1;
    log = Logged([&] { wallet->FixSpentCoins(nMismatch, nInQuestion, true); });
    EXPECT_EQ(nMismatch, 2);
    EXPECT_EQ(nInQuestion, 7 * COIN);
    EXPECT_TRUE(Contains(log, strLine3 + "repair not attempted\n")) << log;
    EXPECT_TRUE(Contains(log, strLine4 + "repair not attempted\n")) << log;
    EXPECT_TRUE(IsSpent(txFund3, 0) && IsSpent(txFund4, 0));
    EXPECT_TRUE(IsSpentOnDisk(txFund3, 0));

    log = Logged([&] { wallet->FixSpentCoins(nMismatch, nInQuestion, false); });
    EXPECT_EQ(nMismatch, 2);
    EXPECT_EQ(nInQuestion, 7 * COIN);
    EXPECT_TRUE(Contains(log, strLine3 + "repairing\n")) << log;
    EXPECT_TRUE(Contains(log, strLine4 + "repairing\n")) << log;
    EXPECT_FALSE(IsSpent(txFund3, 0) || IsSpent(txFund4, 0));
    EXPECT_FALSE(IsSpentOnDisk(txFund3, 0) || IsSpentOnDisk(txFund4, 0));

    wallet->FixSpentCoins(nMismatch, nInQuestion, true);
    EXPECT_EQ(nMismatch, 0);
    EXPECT_EQ(nInQuestion, 0);
}

TEST_F(PaymentTest, PaymentTheWalletCannotRecordGoesNowhere)
{
    const CTransaction txFund = FundPayer({3 * COIN});
    WalletNotifications payerSeen(*wallet);
    CWalletTx wtx;
    int64_t nFee = 0;
    CReserveKey reservekey(wallet.get());
    ASSERT_TRUE(wallet->CreateTransaction(PayeeScript(), COIN, wtx, reservekey, nFee, ""));
    const uint256 hash = wtx.GetHash();

    SetDbOperationHookForTests(
        [](const std::string& strOperation, const std::string& strType) { return !(strOperation == "write" && strType == "tx"); });
    const std::string log = Logged([&] { EXPECT_FALSE(wallet->CommitTransaction(wtx, reservekey)); });
    SetDbOperationHookForTests(nullptr);

    EXPECT_TRUE(Contains(log, "CommitTransaction() : Error: writing the transaction failed\n")) << log;
    EXPECT_FALSE(IsStored(hash));
    EXPECT_FALSE(IsSpent(txFund, 0));
    EXPECT_FALSE(IsSpentOnDisk(txFund, 0));
    EXPECT_TRUE(payerSeen.vTx.empty());
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapRequestCount.count(hash), 0u);
    }
    EXPECT_FALSE(mempool.exists(hash));
    for (int i = 0; i < peers.size(); i++) EXPECT_TRUE(peers.Queued(i).empty()) << i;
    EXPECT_TRUE(RelayPeers::Stored().empty());
    LOCK(payee->cs_wallet);
    EXPECT_TRUE(payee->mapWallet.empty());
}

TEST_F(PaymentTest, TextsOfTheSendingRoad)
{
    FundPayer({3 * COIN});
    CScript scriptPayee = PayeeScript();
    CTxDestination destPayee;
    ASSERT_TRUE(ExtractDestination(scriptPayee, destPayee));
    const int64_t nBalance = wallet->GetBalance();
    ASSERT_EQ(nBalance, 3 * COIN);

    auto Send = [&](int64_t nValue, bool fAskFee, std::string* pLog = nullptr) {
        CWalletTx wtx;
        std::string strResult;
        const std::string log =
            Logged([&] { strResult = wallet->SendMoneyToDestination(destPayee, nValue, wtx, fAskFee, ""); });
        if (pLog) *pLog = log;
        return strResult;
    };

    EXPECT_EQ(Send(0, false), "Invalid amount");
    EXPECT_EQ(Send(-COIN, false), "Invalid amount");
    // The whole balance leaves nothing for the fee.
    EXPECT_EQ(Send(nBalance, false), "Insufficient funds");

    // The first pass at a rate of 300 finds the coins; the second, at the
    // relay minimum of 1000, does not: the text names the last attempt's fee.
    nTransactionFee = 300;
    std::string log;
    const std::string strFeeText = "Error: This transaction requires a transaction fee of at least 0.001 because of "
                                   "its amount, complexity, or use of recently received funds!";
    EXPECT_EQ(Send(nBalance - 500, false, &log), strFeeText);
    EXPECT_TRUE(Contains(log, "SendMoney() : " + strFeeText + "\n")) << log;
    nTransactionFee = 1000;

    fWalletUnlockStakingOnly = true;
    const std::string strStaking = "Error: Wallet unlocked for staking only, unable to create transaction.";
    EXPECT_EQ(Send(COIN, false, &log), strStaking);
    EXPECT_EQ(log.substr(0, log.find(strStaking) + strStaking.size()), "SendMoney() : " + strStaking) << log;
    fWalletUnlockStakingOnly = false;

    // The fee question: asked with the fee and "Sending...", a no aborts.
    std::vector<std::pair<int64_t, std::string>> vAsked;
    bool fAnswer = false;
    {
        boost::signals2::scoped_connection ask = uiInterface.ThreadSafeAskFee.connect(
            [&](int64_t nFeeRequired, const std::string& strCaption) {
                vAsked.emplace_back(nFeeRequired, strCaption);
                return fAnswer;
            });
        EXPECT_EQ(Send(COIN, true), "ABORTED");
        EXPECT_TRUE(mempool.size() == 0 && RelayPeers::Stored().empty());
        fAnswer = true;
        EXPECT_EQ(Send(COIN, true), "");
    }
    EXPECT_EQ(vAsked, (std::vector<std::pair<int64_t, std::string>>{{1000, "Sending..."}, {1000, "Sending..."}}));
    std::vector<uint256> vPooled;
    mempool.queryHashes(vPooled);
    ASSERT_EQ(vPooled.size(), 1u);
    CTransaction txSent;
    ASSERT_TRUE(mempool.lookup(vPooled[0], txSent));

    // Once that is confirmed, its change is the only coin; a copy of the
    // wallet spent it meanwhile, so the pool refuses the next payment.
    AddBlock({txSent});
    LOCK2(cs_main, wallet->cs_wallet);
    std::vector<COutput> vCoins;
    wallet->AvailableCoins(vCoins);
    ASSERT_EQ(vCoins.size(), 1u);
    CTransaction txCopy;
    txCopy.vin.push_back(CTxIn(vCoins[0].tx->GetHash(), vCoins[0].i));
    txCopy.vout.push_back(CTxOut(CENT, Elsewhere()));
    ASSERT_TRUE(mempool.addUnchecked(txCopy.GetHash(), txCopy));
    EXPECT_EQ(Send(COIN / 2, false),
              "Error: The transaction was rejected! This might happen if some of the coins in your wallet were already "
              "spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not marked as "
              "spent here.");
}

TEST_F(PaymentTest, EncryptedWallet_LockedAndWithoutChangeKey)
{
    SetPassphraseClockForTests([] { return int64_t{0}; });
    const CTransaction txFund = FundPayer({3 * COIN});
    const CTxDestination destPayee = chain.NewKey().GetPubKey().GetID();
    const CScript scriptPayee = PayeeScript();
    ASSERT_TRUE(wallet->EncryptWallet("open sesame"));
    SetPassphraseClockForTests(nullptr);
    ASSERT_TRUE(wallet->IsLocked());

    // Locked: the text, and its log line without a line end.
    const std::string strLocked = "Error: Wallet locked, unable to create transaction!";
    CWalletTx wtx;
    std::string strResult;
    std::string log = Logged([&] {
        strResult = wallet->SendMoneyToDestination(destPayee, COIN, wtx);
        LogPrintf("next line\n");
    });
    EXPECT_EQ(strResult, strLocked);
    EXPECT_TRUE(Contains(log, "SendMoney() : " + strLocked + "next line\n")) << log;

    // No key in the pool and no default key: a locked wallet cannot make one,
    // so creation stops before it signs.
    {
        LOCK(wallet->cs_wallet);
        wallet->setKeyPool.clear();
        ASSERT_FALSE(wallet->vchDefaultKey.IsValid());
    }
    int64_t nFee = 0;
    payer->Watch(&nFee);
    log = Logged([&] {
        CWalletTx wtxNew;
        CReserveKey reservekey(wallet.get());
        EXPECT_FALSE(wallet->CreateTransaction(scriptPayee, COIN, wtxNew, reservekey, nFee, ""));
    });
    EXPECT_TRUE(Contains(log, "CreateTransaction() : no change key available\n")) << log;
    EXPECT_EQ(payer->Signings(), 0u);
    payer->Watch(nullptr);

    // Unlocked, but locked again (by another thread, say) while the coins are
    // being chosen: SendMoney gets past its lock test and creation fails.
    ASSERT_TRUE(wallet->Unlock("open sesame"));
    payer->onHaveKey = [&] { wallet->Lock(); };
    log = Logged([&] { strResult = wallet->SendMoney(scriptPayee, COIN, wtx); });
    EXPECT_EQ(strResult, "Error: Transaction creation failed!");
    EXPECT_TRUE(Contains(log, "CreateTransaction() : no change key available\n")) << log;
    EXPECT_TRUE(Contains(log, "SendMoney() : Error: Transaction creation failed!\n")) << log;
    EXPECT_FALSE(IsSpent(txFund, 0));
}

} // namespace
