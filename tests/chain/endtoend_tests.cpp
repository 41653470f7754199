// End to end: a chain of proof-of-work and then proof-of-stake blocks exported as
// "bootstrap.dat", imported into a new data directory, and loaded again at restart.
#include "common/chain/stored_chain.h"

#include "common/logcapture.h"

#include "chain/blockimport.h"
#include "chain/blockload.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>


using namespace stored_chain;

namespace {

// An index snapshot without the mint and the money supply, which only real
// connection fills in (the builder's stand-in leaves them 0).
std::map<uint256, std::string> WithoutMint(std::map<uint256, std::string> mapEntries)
{
    for (auto& item : mapEntries) {
        const size_t nBegin = item.second.find(" mint="), nEnd = item.second.find(" flags=");
        if (nBegin != std::string::npos && nEnd != std::string::npos)
            item.second.erase(nBegin, nEnd - nBegin);
    }
    return mapEntries;
}

struct TipState {
    uint256 hash;
    int nHeight;
    uint256 nChainTrust;
    int64_t nMoneySupply;
};

TipState Tip()
{
    LOCK(cs_main);
    return {hashBestChain, nBestHeight, nBestChainTrust, pindexBest ? pindexBest->nMoneySupply : -1};
}

} // namespace

TEST(EndToEnd, BootstrapImportThenRestart)
{
    // 200 proof-of-work blocks with a payment in every third from height 12,
    // then 100 proof-of-stake blocks.
    StoredChain chain;
    ChainSpec spec;
    spec.nProofOfWork = 200;
    spec.nProofOfStake = 100;
    spec.fKeepDataDir = false;
    BuildStoredChain(spec, chain);
    ASSERT_EQ(chain.TipHeight(), 300);

    ScratchDataDir dir;
    ASSERT_TRUE(LoadBlockIndex());
    const boost::filesystem::path pathBootstrap = dir.Dir() / "bootstrap.dat";
    WriteFileBytes(pathBootstrap, BootstrapBytes(chain));

    const std::string logImport = Logged([] {
        boost::thread thread(ThreadImport, std::vector<boost::filesystem::path>());
        thread.join();
    });
    EXPECT_NE(logImport.find("Loaded 300 blocks from external file in "), std::string::npos);
    EXPECT_FALSE(boost::filesystem::exists(pathBootstrap));
    EXPECT_TRUE(boost::filesystem::exists(dir.Dir() / "bootstrap.dat.old"));

    const TipState imported = Tip();
    EXPECT_EQ(imported.hash, chain.Hash(300));
    EXPECT_EQ(imported.nHeight, 300);
    EXPECT_EQ(imported.nChainTrust, chain.nChainTrust);
    EXPECT_EQ(imported.nMoneySupply, chain.nMoneySupply);
    // Same places in the block files, same trust, stake modifiers and proofs
    // as the builder computed.
    const std::map<uint256, std::string> mapImported = SnapshotIndex();
    EXPECT_EQ(WithoutMint(mapImported), WithoutMint(chain.mapEntries));

    // A restart verifies the whole chain at the highest level and finds it
    // exactly as the import left it.
    ScratchDataDir::Restart();
    mapArgs["-checklevel"] = "7";
    mapArgs["-checkblocks"] = "0";
    bool fLoaded = false;
    const std::string logLoad = Logged([&] { fLoaded = LoadBlockIndex(); });
    mapArgs.erase("-checklevel");
    mapArgs.erase("-checkblocks");
    ASSERT_TRUE(fLoaded) << logLoad;
    EXPECT_EQ(logLoad.find("***"), std::string::npos) << logLoad;
    EXPECT_NE(logLoad.find("Verifying last 300 blocks at level 7\n"), std::string::npos) << logLoad;

    const TipState restarted = Tip();
    EXPECT_EQ(restarted.hash, imported.hash);
    EXPECT_EQ(restarted.nHeight, imported.nHeight);
    EXPECT_EQ(restarted.nChainTrust, imported.nChainTrust);
    EXPECT_EQ(restarted.nMoneySupply, imported.nMoneySupply);
    EXPECT_EQ(SnapshotIndex(), mapImported);
}
