// Speed of importing a bootstrap file of 300 blocks (200 proof of work with
// payments, then 100 proof of stake) into a new data directory, in blocks and
// signature checks per second, beside the raw CPubKey::Verify rate.
#include "chain/blockimport.h"
#include "chain/blockload.h"
#include "common/chain/stored_chain.h"
#include "script/key.h"
#include "script/sigcache.h"

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace stored_chain;

namespace {

struct ImportFixture {
    StoredChain chain;
    std::string strBootstrap;
    int64_t nBlocks = 0;     // blocks the import accepts (all but the genesis block)
    // ECDSA checks a first import makes: one per input signature (a coin
    // stake's is checked with its kernel and found in the cache when its
    // block connects) and one per proof-of-stake block signature.
    int64_t nSignatures = 0;

    ImportFixture()
    {
        ChainSpec spec;
        spec.nProofOfWork = 200;
        spec.nProofOfStake = 100;
        spec.fKeepDataDir = false;
        BuildStoredChain(spec, chain);
        SelectParams(CChainParams::TESTNET);  // the records carry the network's message start
        strBootstrap = BootstrapBytes(chain);
        SelectParams(CChainParams::MAIN);
        nBlocks = chain.TipHeight();
        for (int h = 1; h <= chain.TipHeight(); h++) {
            const CBlock& block = chain.vBlocks[h];
            for (const CTransaction& tx : block.vtx)
                if (!tx.IsCoinBase())
                    nSignatures += static_cast<int64_t>(tx.vin.size());
            if (block.IsProofOfStake())
                nSignatures++;
        }
    }
};

const ImportFixture& Get()
{
    static const ImportFixture f;
    return f;
}

// A first import finds the signature cache empty. The cache cannot be
// emptied, but at a bound of one entry every insertion evicts at random down
// to one, so a long run of throw-away entries leaves none of the earlier ones
// (each survives a step with probability 1/2).
void FlushSignatureCache()
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    mapArgs["-maxsigcachesize"] = "1";
    for (uint64_t i = 0; i < 128; i++) SignatureCache().Set(uint256(i), std::vector<unsigned char>(1, 0), pub);
    mapArgs.erase("-maxsigcachesize");
}

void BM_ImportBootstrap(benchmark::State& state)
{
    const ImportFixture& f = Get();
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = std::make_unique<ScratchDataDir>();
        if (!LoadBlockIndex())
            throw std::runtime_error("LoadBlockIndex failed");
        const boost::filesystem::path path = dir->Dir() / "bootstrap.dat";
        WriteFileBytes(path, f.strBootstrap);
        FlushSignatureCache();
        state.ResumeTiming();

        if (!LoadExternalBlockFile(fopen(path.string().c_str(), "rb")))
            throw std::runtime_error("import failed");

        state.PauseTiming();
        {
            LOCK(cs_main);
            if (nBestHeight != f.chain.TipHeight())
                throw std::runtime_error("import stopped short");
        }
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(f.nBlocks), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["sigchecks/s"] =
        benchmark::Counter(static_cast<double>(f.nSignatures), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportBootstrap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor of a signature check: one ECDSA verification of a compressed key.
void BM_ImportPubKeyVerify(benchmark::State& state)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    const uint256 hash(0x1234567890abcdefULL);
    std::vector<unsigned char> vchSig;
    if (!key.Sign(hash, vchSig))
        throw std::runtime_error("signing failed");
    for (auto _ : state) benchmark::DoNotOptimize(pub.Verify(hash, vchSig));
    state.counters["verify/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ImportPubKeyVerify);

} // namespace
