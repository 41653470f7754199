// Hard checkpoints: the deployment's built-in tables, and the lock-in check,
// estimate and last-checkpoint lookup over an installed table.
#include "chain/checkpoints.h"

#include "chain/chainparams.h"
#include "common/chain/blockindex_fixture.h"

#include <gtest/gtest.h>

namespace {

// Tests here change two pieces of global state, the checkpoint tables and the selected network.
// Both are put back after each test, so none depends on what ran before it.
class HardCheckpoints : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Checkpoints::RestoreCheckpointsForTests();
        SelectParams(CChainParams::MAIN);
    }

    // A table of six heights as a long-running network would carry.
    static Checkpoints::MapCheckpoints SixCheckpoints()
    {
        // Apart from genesis, the hashes are made-up numbers whose hex digits spell the height.
        // The genesis entry comes from the network selected at the time of the call, so call this
        // while the main network is selected.
        return {
            {0, Params().HashGenesisBlock()},
            {100000, uint256("0x100000")},
            {200000, uint256("0x200000")},
            {240000, uint256("0x240000")},
            {300000, uint256("0x300000")},
            {400001, uint256("0x400001")},
        };
    }
};

} // namespace

TEST_F(HardCheckpoints, BuiltInTablesHoldOnlyTheGenesisBlock)
{
    // The table is picked by the argument, whereas CheckHardened and GetTotalBlocksEstimate follow
    // the selected network.
    const Checkpoints::MapCheckpoints& main = Checkpoints::GetHardCheckpoints(CChainParams::MAIN);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main.begin()->first, 0);
    SelectParams(CChainParams::MAIN);
    EXPECT_EQ(main.begin()->second, Params().HashGenesisBlock());
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0);
    EXPECT_TRUE(Checkpoints::CheckHardened(0, Params().HashGenesisBlock()));
    EXPECT_FALSE(Checkpoints::CheckHardened(0, uint256("0x1234")));
    // A height without a checkpoint accepts any hash.
    EXPECT_TRUE(Checkpoints::CheckHardened(1, uint256("0x1234")));

    EXPECT_TRUE(Checkpoints::GetHardCheckpoints(CChainParams::TESTNET).empty());
    SelectParams(CChainParams::TESTNET);
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0);
    // With an empty table even height 0 is unconstrained, unlike on the main network, where the
    // same hash is refused.
    EXPECT_TRUE(Checkpoints::CheckHardened(0, uint256("0x1234")));
}

TEST_F(HardCheckpoints, CheckHardenedWithInstalledTable)
{
    Checkpoints::InstallCheckpointsForTests(CChainParams::MAIN, SixCheckpoints());
    struct Case {
        int nHeight;
        const char* hash;
        bool ok;
    };
    const Case cases[] = {
        {100000, "0x100000", true},
        {100000, "0x100001", false},
        {100001, "0x100001", true},   // no checkpoint at this height
        {99999, "0x100000", true},
        {400001, "0x400001", true},
        {400001, "0x400000", false},
        {0, "0x0", false},
    };
    for (const Case& c : cases) {
        // Each case runs under both selections to show that a table installed for one network has
        // no effect on the other.
        SelectParams(CChainParams::MAIN);
        EXPECT_EQ(Checkpoints::CheckHardened(c.nHeight, uint256(c.hash)), c.ok) << c.nHeight << " " << c.hash;
        SelectParams(CChainParams::TESTNET);  // the test network's table is still empty
        EXPECT_TRUE(Checkpoints::CheckHardened(c.nHeight, uint256(c.hash))) << c.nHeight << " " << c.hash;
    }
    SelectParams(CChainParams::MAIN);
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 400001);
    SelectParams(CChainParams::TESTNET);
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0);

    // The test network is already selected, and the new table counts at once without selecting
    // again: the estimate goes from 0 to 7, the height of its highest checkpoint.
    Checkpoints::InstallCheckpointsForTests(CChainParams::TESTNET, {{7, uint256("0x7")}});
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 7);
    EXPECT_FALSE(Checkpoints::CheckHardened(7, uint256("0x8")));

    // One call restores both networks: the estimates drop from 7 and 400001 to 0, and the hash
    // refused at height 100000 above is accepted again.
    Checkpoints::RestoreCheckpointsForTests();
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0);
    SelectParams(CChainParams::MAIN);
    EXPECT_EQ(Checkpoints::GetTotalBlocksEstimate(), 0);
    EXPECT_TRUE(Checkpoints::CheckHardened(100000, uint256("0x100001")));
}

TEST_F(HardCheckpoints, GetLastCheckpoint)
{
    TestChain chain;
    CBlockIndex* pgenesis = chain.Add(nullptr, 1000);
    // Ten blocks per step put p10 at height 10 and p20 at height 20. The tip lies above the
    // checkpoint at 10, so returning the tip by mistake would be noticed.
    CBlockIndex* p10 = chain.Extend(pgenesis, 10, 60);
    CBlockIndex* p20 = chain.Extend(p10, 10, 60);
    chain.SetTip(p20);

    Checkpoints::InstallCheckpointsForTests(
        CChainParams::MAIN, {{0, pgenesis->GetBlockHash()}, {10, p10->GetBlockHash()}, {30, uint256("0x30")}});
    // Held for the rest of the test because mapBlockIndex is read from here on.
    LOCK(cs_main);
    // The highest checkpoint (30) is not indexed: the one at 10 is the last.
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(mapBlockIndex), p10);

    // The lookup goes by hash, not by height: a block at height 10 is indexed, but not under this
    // hash, so nothing is found.
    Checkpoints::InstallCheckpointsForTests(CChainParams::MAIN, {{10, uint256("0x10")}, {30, uint256("0x30")}});
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(mapBlockIndex), nullptr);
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(BlockMap()), nullptr);

    Checkpoints::RestoreCheckpointsForTests();
    // The built-in table holds just the main genesis hash, so this relies on the fixture indexing
    // its first block under that same hash.
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(mapBlockIndex), pgenesis);
    SelectParams(CChainParams::TESTNET);
    EXPECT_EQ(Checkpoints::GetLastCheckpoint(mapBlockIndex), nullptr);
}
