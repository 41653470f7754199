// Signature checks of a block import on the worker pool against the machine's
// raw rate: importing 2,020 blocks of which 2,000 hold 10 signed inputs each
// beside the same public keys, hashes and signatures verified with OpenSSL's
// ECDSA_verify by as many threads as the pool has, in one run of five
// alternated pairs. The ratio import_to_raw (of the median pair) is the
// figure that counts. The node verifies with its own
// curve arithmetic (CPubKey::Verify), so the same checks by as many threads
// through CPubKey::Verify and through the library's generic path
// (CPubKey::VerifyWithLibraryForTests) are measured beside it: import_to_verify
// is the import against the node's own verifier on every thread, and
// verify_to_library what that verifier gains on the library's. The same
// import is run once more with the library's arithmetic behind
// CPubKey::Verify: import_to_library_import is what our arithmetic gains on
// a whole import.
#include "chain/blockimport.h"
#include "chain/blockload.h"
#include "chain/chainstate.h"
#include "chain/scriptcheck.h"
#include "common/chain/heavy_chain.h"
#include "common/chain/stored_chain.h"
#include "script/key.h"
#include "script/sighash.h"
#include "util/args.h"

#include <benchmark/benchmark.h>

#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

using namespace stored_chain;

namespace {

constexpr int BLOCKS = 2020;
constexpr int LANES = 10;
constexpr int ROUNDS = 5;

const HeavyChain& Chain()
{
    static const HeavyChain chain(BLOCKS, LANES);
    return chain;
}

// One input's check as ECDSA sees it.
struct RawCheck {
    std::vector<unsigned char> vchPubKey;
    uint256 hash;
    std::vector<unsigned char> vchSig;  // DER, without the hash-type byte
};

std::vector<RawCheck> RawChecks(const HeavyChain& chain)
{
    std::map<uint256, const CTransaction*> mapTx;
    for (const CBlock& block : chain.vBlocks)
        for (const CTransaction& tx : block.vtx) mapTx[tx.GetHash()] = &tx;
    std::vector<RawCheck> v;
    for (const CBlock& block : chain.vBlocks) {
        for (const CTransaction& tx : block.vtx) {
            if (tx.IsCoinBase())
                continue;
            for (unsigned int n = 0; n < tx.vin.size(); n++) {
                const CScript& scriptPubKey = mapTx.at(tx.vin[n].prevout.hash)->vout[tx.vin[n].prevout.n].scriptPubKey;
                RawCheck check;
                opcodetype op;
                CScript::const_iterator pc = scriptPubKey.begin();
                if (!scriptPubKey.GetOp(pc, op, check.vchPubKey))
                    throw std::runtime_error("not a pay-to-key output");
                std::vector<unsigned char> vchSig;
                pc = tx.vin[n].scriptSig.begin();
                if (!tx.vin[n].scriptSig.GetOp(pc, op, vchSig) || vchSig.empty())
                    throw std::runtime_error("no signature");
                const int nHashType = vchSig.back();
                vchSig.pop_back();
                check.vchSig = vchSig;
                check.hash = SignatureHash(scriptPubKey, tx, n, nHashType);
                v.push_back(check);
            }
        }
    }
    return v;
}

// Checks per second of nThreads threads calling fCheck(i) once for every
// check i; throws when any answer is false.
template <typename Check>
double Rate(size_t nChecks, int nThreads, const Check& fCheck)
{
    std::atomic<size_t> nNext{0};
    std::atomic<bool> fAllGood{true};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> vThreads;
    for (int t = 0; t < nThreads; t++)
        vThreads.emplace_back([&] {
            for (size_t i = nNext++; i < nChecks; i = nNext++)
                if (!fCheck(i))
                    fAllGood = false;
        });
    for (std::thread& t : vThreads) t.join();
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!fAllGood)
        throw std::runtime_error("a check failed");
    return static_cast<double>(nChecks) / dSeconds;
}

// Raw ECDSA_verify by nThreads threads, the keys parsed beforehand.
double RawRate(const std::vector<RawCheck>& vChecks, int nThreads)
{
    std::vector<std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)>> vKeys;
    for (const RawCheck& check : vChecks) {
        vKeys.emplace_back(EC_KEY_new_by_curve_name(NID_secp256k1), &EC_KEY_free);
        EC_KEY* pkey = vKeys.back().get();
        const unsigned char* p = check.vchPubKey.data();
        if (o2i_ECPublicKey(&pkey, &p, static_cast<long>(check.vchPubKey.size())) == nullptr)
            throw std::runtime_error("bad public key");
    }
    return Rate(vChecks.size(), nThreads, [&](size_t i) {
        const RawCheck& c = vChecks[i];
        return ECDSA_verify(0, c.hash.begin(), 32, c.vchSig.data(), static_cast<int>(c.vchSig.size()),
                            vKeys[i].get()) == 1;
    });
}

// The public key's verifier by nThreads threads, or the library's when
// fLibrary.
double PubKeyRate(const std::vector<RawCheck>& vChecks, int nThreads, bool fLibrary)
{
    std::vector<CPubKey> vKeys;
    for (const RawCheck& check : vChecks) vKeys.emplace_back(check.vchPubKey);
    return Rate(vChecks.size(), nThreads, [&](size_t i) {
        const RawCheck& c = vChecks[i];
        return fLibrary ? vKeys[i].VerifyWithLibraryForTests(c.hash, c.vchSig) : vKeys[i].Verify(c.hash, c.vchSig);
    });
}

// Seconds to import the whole chain into a fresh data directory.
double ImportSeconds(const HeavyChain& chain)
{
    ScratchDataDir dir;
    if (!LoadBlockIndex())
        throw std::runtime_error("LoadBlockIndex failed");
    const auto start = std::chrono::steady_clock::now();
    if (!LoadExternalBlockFile(fopen(chain.bootstrap.string().c_str(), "rb")))
        throw std::runtime_error("import failed");
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    LOCK(cs_main);
    if (nBestHeight != chain.nTipHeight)
        throw std::runtime_error("import stopped short");
    return dSeconds;
}

void BM_ImportChecksAgainstRawVerify(benchmark::State& state)
{
    const HeavyChain& chain = Chain();
    const std::vector<RawCheck> vChecks = RawChecks(chain);
    mapArgs["-maxsigcachesize"] = "0";
    StartScriptCheckPool();
    const int nThreads = ScriptCheckPool()->Size();
    for (auto _ : state) {
        // The import and its anchor alternate ROUNDS times, so that a burst
        // of load elsewhere on the machine spoils one pair, not the figure:
        // the pair with the median ratio counts.
        std::vector<std::pair<double, double>> vRounds;  // import seconds, raw rate
        for (int r = 0; r < ROUNDS; r++) {
            const double dSeconds = ImportSeconds(chain);
            vRounds.emplace_back(dSeconds, RawRate(vChecks, nThreads));
        }
        std::sort(vRounds.begin(), vRounds.end(), [&](const auto& a, const auto& b) {
            return a.second * a.first > b.second * b.first;  // by import rate / raw rate
        });
        const double dImport = vRounds[ROUNDS / 2].first;
        const double dRawRate = vRounds[ROUNDS / 2].second;
        CPubKey::UseLibraryVerifyForTests(true);
        const double dLibraryImport = ImportSeconds(chain);
        CPubKey::UseLibraryVerifyForTests(false);
        const double dImportRate = static_cast<double>(chain.nSignatures) / dImport;
        const double dRawOne = RawRate(vChecks, 1);
        const double dVerifyRate = PubKeyRate(vChecks, nThreads, false);
        const double dLibraryRate = PubKeyRate(vChecks, nThreads, true);
        state.counters["threads"] = nThreads;
        state.counters["import_checks_per_s"] = dImportRate;
        state.counters["raw_checks_per_s"] = dRawRate;
        state.counters["raw_one_thread_per_s"] = dRawOne;
        state.counters["import_to_raw"] = dImportRate / dRawRate;
        state.counters["import_to_one_thread"] = dImportRate / dRawOne;
        state.counters["verify_checks_per_s"] = dVerifyRate;
        state.counters["library_checks_per_s"] = dLibraryRate;
        state.counters["import_to_verify"] = dImportRate / dVerifyRate;
        state.counters["verify_to_library"] = dVerifyRate / dLibraryRate;
        state.counters["library_import_checks_per_s"] = static_cast<double>(chain.nSignatures) / dLibraryImport;
        state.counters["import_to_library_import"] = dLibraryImport / dImport;
        state.SetIterationTime(dImport);
    }
    StopScriptCheckPool();
    mapArgs.erase("-maxsigcachesize");
}
BENCHMARK(BM_ImportChecksAgainstRawVerify)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
