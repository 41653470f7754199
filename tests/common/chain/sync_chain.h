// The chain two test nodes synchronise: 1,100 blocks above the genesis block
// (proof of work, then proof of stake) built once with the fixture builder
// and kept as a bootstrap file, so that "getblocks" answers stop at heights
// 500 and 1,000; beside it block 1,101 in its network form and two spends not
// in the chain, the second of the first's output.
#ifndef ZELVO_TESTS_COMMON_CHAIN_SYNC_CHAIN_H
#define ZELVO_TESTS_COMMON_CHAIN_SYNC_CHAIN_H

#include "common/chain/stored_chain.h"
#include "common/tempdatadir.h"

#include "chain/chainparams.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <boost/filesystem.hpp>

#include <memory>
#include <string>

struct SyncChain {
    static constexpr int TIP_HEIGHT = 1100;

    stored_chain::StoredChain chain;
    TempDir dir{"zelvo-syncchain"};
    boost::filesystem::path bootstrap;  // blocks 0 to TIP_HEIGHT
    boost::filesystem::path nextBlock;  // block TIP_HEIGHT + 1, network form
    std::string strParentHex;           // a spend of a mature coinbase
    std::string strChildHex;            // a spend of its output

    SyncChain()
    {
        stored_chain::ChainSpec spec;
        spec.nProofOfWork = 760;
        spec.nProofOfStake = TIP_HEIGHT + 1 - spec.nProofOfWork;
        spec.fKeepDataDir = false;
        spec.nSpareSpends = 2;
        stored_chain::BuildStoredChain(spec, chain);

        SelectParams(CChainParams::TESTNET);  // the records carry the network's message start
        std::string strBootstrap;
        for (int h = 0; h <= TIP_HEIGHT; h++) strBootstrap += stored_chain::BlockRecord(chain.vBlocks[h]);
        SelectParams(CChainParams::MAIN);
        bootstrap = dir.Path() / "bootstrap.dat";
        stored_chain::WriteFileBytes(bootstrap, strBootstrap);
        nextBlock = dir.Path() / "block1101.dat";
        stored_chain::WriteFileBytes(nextBlock, Network(chain.vBlocks[TIP_HEIGHT + 1]));
        strParentHex = HexStr(Network(chain.vSpareSpends[0]));
        strChildHex = HexStr(Network(chain.vSpareSpends[1]));
    }

    template <typename T>
    static std::string Network(const T& value)
    {
        CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
        ss << value;
        return ss.str();
    }

    // Built on first use, for the whole program.
    static const SyncChain& Get()
    {
        static const std::unique_ptr<SyncChain> p = std::make_unique<SyncChain>();
        return *p;
    }
};

#endif // ZELVO_TESTS_COMMON_CHAIN_SYNC_CHAIN_H
