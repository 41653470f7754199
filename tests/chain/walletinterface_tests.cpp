// Chain notifications to wallets: registration order, the arguments each signal
// carries, and unregistering one wallet or all of them.
#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/transaction.h"
#include "chain/walletinterface.h"

#include "common/chain/wallet_recorder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class WalletInterfaceTest : public ::testing::Test
{
protected:
    std::vector<std::string> log;
    RecordingWallet walletA{"A", &log};
    RecordingWallet walletB{"B", &log};

    CTransaction tx;
    CBlock block;
    uint256 hash1 = uint256(0x1111);
    uint256 hash2 = uint256(0x2222);
    CBlockLocator locator{std::vector<uint256>{uint256(0x3333), uint256(0x4444)}};

    void SetUp() override
    {
        tx.nTime = 1'400'000'000;
        tx.vin.resize(1);
        tx.vout.push_back(CTxOut(5, CScript()));
        block.nTime = 1'400'000'100;
        block.vtx.push_back(tx);
    }
    void TearDown() override { UnregisterAllWallets(); }

    // Raises every signal once, the way the chain and the peer handling do.
    void RaiseAll()
    {
        SyncWithWallets(tx, nullptr, true);             // accepted into the pool
        SyncWithWallets(tx, &block, false);             // block disconnected
        g_signals.EraseTransaction(hash1);
        g_signals.UpdatedTransaction(hash2);
        g_signals.SetBestChain(locator);
        g_signals.Inventory(hash1);
        g_signals.Broadcast(false);                     // peer sender pass
        ResendWalletTransactions(true);                 // "resendtx"
    }

    // The lines one wallet records for RaiseAll.
    std::vector<std::string> Expected(const std::string& name) const
    {
        const std::string txid = tx.GetHash().ToString();
        return {
            name + " SyncTransaction " + txid + " null 1",
            name + " SyncTransaction " + txid + " " + block.GetHash().ToString() + " 0",
            name + " EraseFromWallet " + hash1.ToString(),
            name + " UpdatedTransaction " + hash2.ToString(),
            name + " SetBestChain " + uint256(0x3333).ToString(),
            name + " Inventory " + hash1.ToString(),
            name + " ResendWalletTransactions 0",
            name + " ResendWalletTransactions 1",
        };
    }
};

// Each signal reaches every registered wallet with its arguments, in the order
// the wallets were registered.
TEST_F(WalletInterfaceTest, RegisteredWalletsHearEveryNotificationInRegistrationOrder)
{
    RegisterWallet(&walletA);
    RegisterWallet(&walletB);
    RaiseAll();

    std::vector<std::string> expected;
    const std::vector<std::string> a = Expected("A");
    const std::vector<std::string> b = Expected("B");
    for (size_t i = 0; i < a.size(); i++) {
        expected.push_back(a[i]);
        expected.push_back(b[i]);
    }
    EXPECT_EQ(log, expected);
}

TEST_F(WalletInterfaceTest, UnregisterWalletDropsExactlyThatWallet)
{
    RegisterWallet(&walletA);
    RegisterWallet(&walletB);
    UnregisterWallet(&walletA);
    RaiseAll();
    EXPECT_EQ(log, Expected("B"));

    // A wallet that is not registered: nothing changes.
    log.clear();
    UnregisterWallet(&walletA);
    RaiseAll();
    EXPECT_EQ(log, Expected("B"));

    // Registered again, it comes after B.
    log.clear();
    RegisterWallet(&walletA);
    g_signals.Inventory(hash2);
    EXPECT_EQ(log, (std::vector<std::string>{"B Inventory " + hash2.ToString(), "A Inventory " + hash2.ToString()}));
}

TEST_F(WalletInterfaceTest, NobodyHearsAfterUnregisterAllWallets)
{
    RaiseAll();  // no wallet yet: nothing happens
    EXPECT_TRUE(log.empty());

    RegisterWallet(&walletA);
    RegisterWallet(&walletB);
    UnregisterAllWallets();
    RaiseAll();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(g_signals.SyncTransaction.num_slots() + g_signals.EraseTransaction.num_slots() +
                  g_signals.UpdatedTransaction.num_slots() + g_signals.SetBestChain.num_slots() +
                  g_signals.Inventory.num_slots() + g_signals.Broadcast.num_slots(),
              0u);
}

} // namespace
