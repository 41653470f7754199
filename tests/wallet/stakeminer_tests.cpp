// The staking thread with peers that have no socket and pauses that only move
// the mock time: its waits (locked wallet, no peers, the pause to catch up),
// its pause between attempts and its priority; the checks of a staked block;
// and, end to end, a wallet's coin staked into a block the chain accepts, by
// block signing and then by the thread on its own.
#include "wallet/miner.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/syncpoints.h"
#include "net/node.h"
#include "util/clock.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/peers.h"
#include "common/process.h"
#include "common/tempdatadir.h"
#include "common/wallet/stake_fixture.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// A template size no template has: it shows whether one was made since.
constexpr uint64_t NO_TEMPLATE = 12'345;

// Peers without sockets in vNodes for as long as the object lives.
class Peers
{
public:
    explicit Peers(int n) { Resize(n); }
    ~Peers() { Resize(0); }
    Peers(const Peers&) = delete;
    Peers& operator=(const Peers&) = delete;

    // Any thread.
    void Resize(int n)
    {
        LOCK(cs_vNodes);
        while (static_cast<int>(vPeers.size()) > n) {
            vNodes.erase(std::find(vNodes.begin(), vNodes.end(), vPeers.back().get()));
            vPeers.pop_back();
        }
        while (static_cast<int>(vPeers.size()) < n) {
            const std::string ip = "8.8.4." + std::to_string(vPeers.size() + 1);
            vPeers.push_back(std::make_unique<CNode>(INVALID_SOCKET, PeerAt(ip.c_str())));
            vNodes.push_back(vPeers.back().get());
        }
    }

private:
    std::vector<std::unique_ptr<CNode>> vPeers;
};

// One pause of the staking thread and what stood when it began.
struct Pause {
    int64_t nMillis;
    uint64_t nTemplateSize;        // nLastTemplateSize
    int64_t nSearchInterval;       // nLastCoinStakeSearchInterval
    int nNice;                     // the thread's nice value
};

// Runs the staking thread on the wallet until stop, asked at each pause
// (after the pause is recorded; it may change what the thread sees), says
// so. Each pause moves the mock time on by its length, at least a second.
std::vector<Pause> RunStakingThread(CWallet& wallet, const std::function<bool(const std::vector<Pause>&)>& stop)
{
    std::vector<Pause> vPauses;
    SetMinerSleepForTests([&](int64_t nMillis) {
        vPauses.push_back({nMillis, nLastTemplateSize, nLastCoinStakeSearchInterval, CurrentThreadNice()});
        SetMockTime(GetTime() + std::max<int64_t>(1, nMillis / 1'000));
        if (stop(vPauses)) throw boost::thread_interrupted();
    });
    boost::thread thread(ThreadStakeMiner, &wallet);
    thread.join();
    SetMinerSleepForTests(nullptr);
    return vPauses;
}

std::function<bool(const std::vector<Pause>&)> After(size_t n)
{
    return [n](const std::vector<Pause>& v) { return v.size() >= n; };
}

class StakingThreadTest : public WalletChainTest
{
protected:
    ScopedArg keypool{"-keypool", "1"};

    void SetUp() override
    {
        WalletChainTest::SetUp();
        AddBlock();
        nLastTemplateSize = NO_TEMPLATE;
        nLastCoinStakeSearchInterval = 77;
    }

    void TearDown() override
    {
        nMinerSleep = 500;
        WalletChainTest::TearDown();
    }

    void AtTipAge(int64_t nAge) { SetMockTime(chain.Tip()->GetBlockTime() + nAge); }
};

} // namespace

TEST_F(StakingThreadTest, LockedWalletAsksForNoTemplate)
{
    SetPassphraseClockForTests([] { return int64_t{0}; });
    ASSERT_TRUE(wallet->EncryptWallet("secret"));
    SetPassphraseClockForTests(nullptr);
    ASSERT_TRUE(wallet->IsLocked());
    Peers peers(3);
    AtTipAge(0);

    const std::vector<Pause> vPauses = RunStakingThread(*wallet, After(5));
    ASSERT_EQ(vPauses.size(), 5u);
    for (const Pause& p : vPauses) {
        EXPECT_EQ(p.nMillis, 1'000);
        EXPECT_EQ(p.nTemplateSize, NO_TEMPLATE);
        EXPECT_EQ(p.nSearchInterval, 0);
        // The lowest priority, however it was started.
        EXPECT_EQ(p.nNice, 19);
    }
}

TEST_F(StakingThreadTest, PausesToCatchUpUnlessWellConnectedAndCurrent)
{
    struct Case {
        const char* name;
        int nPeers;
        int64_t nTipAge;
        std::vector<int64_t> vPauses;  // the first pauses
    };
    const Case cases[] = {
        {"no peer: polls", 0, 0, {1'000, 1'000, 1'000}},
        {"two peers", 2, 0, {60'000, 500, 500}},
        {"three peers, tip 600 s old", 3, 600, {500, 500, 500}},
        {"three peers, tip 601 s old", 3, 601, {60'000, 500, 500}},
    };
    for (const Case& c : cases) {
        Peers peers(c.nPeers);
        AtTipAge(c.nTipAge);
        nLastTemplateSize = NO_TEMPLATE;
        const std::vector<Pause> vPauses = RunStakingThread(*wallet, After(3));
        std::vector<int64_t> vMillis;
        for (const Pause& p : vPauses) vMillis.push_back(p.nMillis);
        EXPECT_EQ(vMillis, c.vPauses) << c.name;
        // A pause of 500 ms follows an attempt, with its template; the waits
        // come before any.
        for (const Pause& p : vPauses)
            EXPECT_EQ(p.nTemplateSize, p.nMillis == 500 ? 1'000u : NO_TEMPLATE) << c.name;
        if (c.nPeers == 0) {
            for (const Pause& p : vPauses) EXPECT_EQ(p.nSearchInterval, 0) << c.name;
        }
    }
}

TEST_F(StakingThreadTest, AfterItsPauseOnePeerIsEnough)
{
    Peers peers(2);
    AtTipAge(0);
    const std::vector<Pause> vPauses = RunStakingThread(*wallet, [&](const std::vector<Pause>& v) {
        if (v.size() == 1) peers.Resize(1);
        if (v.size() == 2) peers.Resize(0);
        if (v.size() == 3) peers.Resize(2);
        return v.size() >= 4;
    });
    std::vector<int64_t> vMillis;
    for (const Pause& p : vPauses) vMillis.push_back(p.nMillis);
    // Down to one peer it attempts; with none it waits, and once peers are
    // back it pauses to catch up again.
    EXPECT_EQ(vMillis, (std::vector<int64_t>{60'000, 500, 1'000, 60'000}));
}

TEST_F(StakingThreadTest, NoPauseBetweenAttemptsWithMinerSleepZero)
{
    nMinerSleep = 0;
    Peers peers(3);
    AtTipAge(0);
    std::atomic<int> nPauses{0};
    SetMinerSleepForTests([&](int64_t) { nPauses++; });
    boost::thread thread(ThreadStakeMiner, wallet.get());
    // Twenty attempts, each seen by the template it leaves behind.
    int nAttempts = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (nAttempts < 20 && std::chrono::steady_clock::now() < deadline) {
        nLastTemplateSize = NO_TEMPLATE;
        while (nLastTemplateSize == NO_TEMPLATE && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        nAttempts++;
    }
    // The thread ends on interruption even though it never pauses.
    thread.interrupt();
    const bool fJoined = thread.try_join_for(boost::chrono::seconds(60));
    SetMinerSleepForTests(nullptr);
    ASSERT_TRUE(fJoined);
    EXPECT_EQ(nAttempts, 20);
    EXPECT_EQ(nLastTemplateSize, 1'000u);
    EXPECT_EQ(nPauses, 0);
}

namespace {

// A wallet with two coins of 1,000,000 coins, about ten days old, on a chain
// whose blocks the node's block processing accepts on top.
class StakeEndToEnd : public ::testing::Test
{
protected:
    StakeChain stake;
    CWallet* wallet = nullptr;
    CTransaction txCoins;

    void SetUp() override
    {
        wallet = &stake.NewWallet("stake.dat");
        const CScript script = ChainFixture::PayToKey(stake.NewKey(*wallet));
        txCoins = stake.Fund({CTxOut(1'000'000 * COIN, script), CTxOut(1'000'000 * COIN, script)});
        stake.Age();
        LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
        Checkpoints::hashSyncCheckpoint = stake.chain.Genesis()->GetBlockHash();
    }

    void TearDown() override
    {
        {
            LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
            Checkpoints::hashSyncCheckpoint = uint256();
        }
        stake.chain.ForgetProcessedBlocks();
    }

    CBlockIndex* Tip()
    {
        LOCK(cs_main);
        return pindexBest;
    }
};

} // namespace

TEST_F(StakeEndToEnd, WalletStakesABlockTheChainAccepts)
{
    WalletNotifications notifications(*wallet);
    const CBlockIndex* pindexBefore = Tip();

    // Attempts as the staking thread makes them, a second apart.
    std::unique_ptr<CBlock> pblock;
    CReserveKey reservekey(wallet);
    for (int i = 0; i < 600; i++) {
        SetMockTime(GetTime() + 1);
        int64_t nFees = -1;
        pblock.reset(CreateNewBlock(reservekey, true, &nFees));
        ASSERT_TRUE(pblock);
        if (pblock->SignBlock(*wallet, nFees)) break;
        pblock.reset();
    }
    ASSERT_TRUE(pblock);
    ASSERT_TRUE(pblock->IsProofOfStake());
    const CTransaction txCoinStake = pblock->vtx[1];
    EXPECT_EQ(txCoinStake.vin[0].prevout.hash, txCoins.GetHash());

    // The checks refuse a proof-of-work block and a broken coin stake.
    {
        CBlock work = stake.chain.MakeProofOfWorkBlock(stake.chain.Tip()->nTime + StakeChain::SPACING,
                                                       ChainFixture::PayToKey(stake.chain.NewKey()));
        std::string log = Logged([&] { EXPECT_FALSE(CheckStake(&work, *wallet)); });
        EXPECT_TRUE(Contains(log, "ERROR: CheckStake() : " + work.GetHash().GetHex() + " is not a proof-of-stake block\n"))
            << log;
        CBlock broken = *pblock;
        broken.vtx[1].vout[1].nValue += 1;
        log = Logged([&] { EXPECT_FALSE(CheckStake(&broken, *wallet)); });
        EXPECT_TRUE(Contains(log, "ERROR: CheckStake() : proof-of-stake checking failed\n")) << log;
    }

    CBlock copy = *pblock;
    std::string log = Logged([&] { EXPECT_TRUE(CheckStake(pblock.get(), *wallet)); });
    EXPECT_TRUE(Contains(log, "CheckStake() : new proof-of-stake block found  \n  hash: " +
                                  pblock->GetHash().GetHex()))
        << log;
    ASSERT_EQ(Tip()->GetBlockHash(), pblock->GetHash());
    EXPECT_EQ(Tip()->pprev, pindexBefore);
    EXPECT_TRUE(Tip()->IsProofOfStake());

    // The wallet took the coin stake in as new and counts it as stake.
    const uint256 hashCoinStake = txCoinStake.GetHash();
    EXPECT_NE(std::find(notifications.vTx.begin(), notifications.vTx.end(),
                        WalletNotifications::TxChange{hashCoinStake, CT_NEW}),
              notifications.vTx.end());
    EXPECT_EQ(wallet->GetStake(), txCoinStake.vout[1].nValue + txCoinStake.vout[2].nValue);
    {
        LOCK(wallet->cs_wallet);
        EXPECT_EQ(wallet->mapRequestCount.at(pblock->GetHash()), 0);
    }
    // Neither the spent coin nor the immature coin stake can stake now.
    std::vector<COutput> vCoins;
    wallet->AvailableCoinsForStaking(vCoins, static_cast<unsigned int>(GetTime()));
    ASSERT_EQ(vCoins.size(), 1u);
    EXPECT_EQ(vCoins[0].tx->GetHash(), txCoins.GetHash());
    EXPECT_NE(static_cast<unsigned int>(vCoins[0].i), txCoinStake.vin[0].prevout.n);

    // The same block once more: its predecessor is no longer the tip.
    log = Logged([&] { EXPECT_FALSE(CheckStake(&copy, *wallet)); });
    EXPECT_TRUE(Contains(log, "ERROR: CheckStake() : generated block is stale\n")) << log;

    // Then the staking thread stakes the other coin on its own, submitting at
    // normal priority in its own thread.
    Peers peers(3);
    std::atomic<int> nNiceAtSubmission{-1};
    std::atomic<bool> fOtherThread{false};
    const pid_t tidTest = gettid();
    boost::signals2::scoped_connection conn(
        wallet->NotifyTransactionChanged.connect([&](CWallet*, const uint256&, ChangeType) {
            fOtherThread = gettid() != tidTest;
            nNiceAtSubmission = CurrentThreadNice();
        }));
    const int nHeight = Tip()->nHeight;
    const std::vector<Pause> vPauses = RunStakingThread(*wallet, [&](const std::vector<Pause>& v) {
        LOCK(cs_main);
        return nBestHeight > nHeight || v.size() >= 2'000;
    });
    ASSERT_EQ(Tip()->nHeight, nHeight + 1);
    EXPECT_TRUE(Tip()->IsProofOfStake());
    EXPECT_EQ(vPauses.back().nMillis, 500);  // after a signed block
    for (const Pause& p : vPauses) EXPECT_EQ(p.nNice, 19);
    EXPECT_TRUE(fOtherThread);
    if (geteuid() == 0) {
        EXPECT_EQ(nNiceAtSubmission, 0);
    }
    EXPECT_EQ(wallet->GetBalance(), 0);
}
