// Chains of real blocks for the chain tests: mined proof-of-work blocks and
// signed proof-of-stake blocks on the test network's parameters, with keys made
// at run time, stored in the block files and index database of a temporary
// data directory and indexed as the node's chain state.
#ifndef ZELVO_TESTS_COMMON_CHAIN_CHAIN_FIXTURE_H
#define ZELVO_TESTS_COMMON_CHAIN_CHAIN_FIXTURE_H

#include "chain/block.h"
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/kernel.h"
#include "chain/targets.h"
#include "chain/transaction.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "script/key.h"
#include "script/keystore.h"
#include "script/script.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "script/standard.h"
#include "util/args.h"
#include "util/bignum.h"
#include "util/clock.h"
#include "util/serialize.h"

#include "chain/orphanblocks.h"
#include "chain/syncpoints.h"
#include "common/chain/blockindex_fixture.h"
#include "common/tempdatadir.h"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// While it lives, no signature enters the cache, so a chain built or a check
// run meanwhile leaves nothing that a later import could skip.
struct NoSignatureCache {
    NoSignatureCache() { mapArgs["-maxsigcachesize"] = "0"; }
    ~NoSignatureCache() { mapArgs.erase("-maxsigcachesize"); }
    NoSignatureCache(const NoSignatureCache&) = delete;
    NoSignatureCache& operator=(const NoSignatureCache&) = delete;
};

// A wallet for block signing made of the coins it is given: its coin stake
// searches them, in the order added, for the first second of the search
// interval at which a kernel meets the target, and pays the stake back to the
// staked output's script with the stake reward for its coin age (fees are not
// added: a proof-of-stake block may not claim them). Coins must pay to a
// public key (pay-to-public-key) whose private key the key store holds.
class FixtureStakeWallet : public CStakeWallet
{
public:
    explicit FixtureStakeWallet(const CKeyStore& keystoreIn) : keystore(keystoreIn) {}

    void AddCoin(const COutPoint& prevout) { vCoins.push_back(prevout); }

    // What the last CreateCoinStake call was given; how many calls were made.
    int nCalls = 0;
    int64_t nLastSearchInterval = 0;
    unsigned int nLastBits = 0;

    const CKeyStore& GetStakeKeyStore() const override { return keystore; }

    bool CreateCoinStake(const CKeyStore& keystoreIn, unsigned int nBits, int64_t nSearchInterval, int64_t nFees,
                         CTransaction& txNew, CKey& key) override
    {
        nCalls++;
        nLastSearchInterval = nSearchInterval;
        nLastBits = nBits;
        LOCK(cs_main);
        CTxDB txdb("r");
        for (const COutPoint& prevout : vCoins) {
            CTransaction txPrev;
            CTxIndex txindex;
            CBlock blockFrom;
            if (!txPrev.ReadFromDisk(txdb, prevout, txindex) ||
                !blockFrom.ReadFromDisk(txindex.pos.nFile, txindex.pos.nBlockPos, false))
                continue;
            const uint32_t nTimeLast = txNew.nTime;
            for (uint32_t nTimeTx = static_cast<uint32_t>(nTimeLast - nSearchInterval + 1); nTimeTx <= nTimeLast;
                 nTimeTx++) {
                // Seconds the kernel test refuses with a message are skipped quietly.
                if (nTimeTx < txPrev.nTime || blockFrom.nTime + GetStakeMinAge(blockFrom.nTime) > nTimeTx)
                    continue;
                uint256 hashProofOfStake, targetProofOfStake;
                if (!CheckStakeKernelHash(nBits, blockFrom, txindex.pos.nTxPos - txindex.pos.nBlockPos, txPrev,
                                          prevout, nTimeTx, hashProofOfStake, targetProofOfStake))
                    continue;
                return BuildCoinStake(keystoreIn, txdb, txPrev, prevout, nBits, nTimeTx, txNew, key);
            }
        }
        return false;
    }

private:
    const CKeyStore& keystore;
    std::vector<COutPoint> vCoins;

    static bool BuildCoinStake(const CKeyStore& keystoreIn, CTxDB& txdb, const CTransaction& txPrev,
                               const COutPoint& prevout, unsigned int nBits, uint32_t nTimeTx, CTransaction& txNew,
                               CKey& key)
    {
        const CScript& scriptPubKey = txPrev.vout[prevout.n].scriptPubKey;
        txnouttype whichType;
        std::vector<std::vector<unsigned char>> vSolutions;
        if (!Solver(scriptPubKey, whichType, vSolutions) || whichType != TX_PUBKEY)
            return false;
        if (!keystoreIn.GetKey(CPubKey(vSolutions[0]).GetID(), key))
            return false;

        CTransaction tx;
        tx.nTime = nTimeTx;
        tx.vin.push_back(CTxIn(prevout));
        tx.vout.resize(2);
        tx.vout[0].SetEmpty();
        tx.vout[1] = CTxOut(txPrev.vout[prevout.n].nValue, scriptPubKey);
        uint64_t nCoinAge = 0;
        if (!tx.GetCoinAge(txdb, nCoinAge))
            return false;
        tx.vout[1].nValue += GetProofOfStakeReward(static_cast<int64_t>(nCoinAge), nBits, nTimeTx);
        if (!SignSignature(keystoreIn, txPrev, tx, 0, HASHTYPE_ALL))
            return false;
        txNew = tx;
        return true;
    }
};

// One chain, from the test network's genesis block (or the main network's,
// when asked), in a data directory of its own. The constructor selects the
// network, points "-datadir" at a fresh
// temporary directory, opens the index database there (it must be the first
// one this process opens, or the previous fixture's must be gone), sets the
// mock time to the genesis time and connects the genesis block. The destructor
// removes the chain from the chain state, closes the database, deletes the
// directory and puts the main network, the real clock and "-datadir" back.
//
// Blocks enter through Connect, a stand-in for block acceptance and connection
// that checks nothing: it stores the block, writes its transactions' index
// entries (and marks what their inputs spend), indexes it as adding a block to
// the index does (trust, entropy bit, stake modifier) and makes it the tip.
// The mock time follows the tip. Calls take cs_main themselves; the tests run
// single-threaded.
class ChainFixture
{
public:
    // The test network's proof-of-work limit, 2^240 - 1: a block takes
    // about 65,000 hashes to mine. Blocks at least 120 s apart keep the target there.
    static constexpr uint32_t POW_LIMIT_BITS = 0x1f00ffff;
    static constexpr int64_t POW_REWARD = 50 * COIN;

    explicit ChainFixture(CChainParams::Network network = CChainParams::TESTNET)
    {
        LOCK(cs_main);
        assert(mapBlockIndex.empty() && pindexBest == nullptr);
        SelectParams(network);
        nCurrentBlockFile = 1;
        txdb = std::make_unique<CTxDB>("cr+");

        const CBlock& genesis = Params().GenesisBlock();
        SetMockTime(genesis.nTime);
        Connect(genesis, genesis.GetHash());
    }

    ChainFixture(const ChainFixture&) = delete;
    ChainFixture& operator=(const ChainFixture&) = delete;

    ~ChainFixture()
    {
        {
            LOCK(cs_main);
            for (const auto& entry : entries) mapBlockIndex.erase(entry->GetBlockHash());
            ClearChainTip();
            txdb->Close();
            txdb.reset();
        }
        SetMockTime(0);
        SelectParams(CChainParams::MAIN);
        // "-datadir" and then the directory go with dataDirArg and dataDir.
    }

    // Deletes the index entries that block processing (ProcessBlock) made on
    // this chain, which the destructor does not know, and empties the stake
    // set they filled. For a test's tear-down, just before the fixture goes:
    // the chain has no tip afterwards.
    void ForgetProcessedBlocks()
    {
        LOCK(cs_main);
        std::set<const CBlockIndex*> setOwn;
        for (const auto& entry : entries) setOwn.insert(entry.get());
        for (BlockMap::iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end();) {
            if (setOwn.count(it->second)) {
                ++it;
                continue;
            }
            delete it->second;
            it = mapBlockIndex.erase(it);
        }
        setStakeSeen.clear();
        // The tip and the main-chain links may have led to them.
        pindexBest = nullptr;
        for (const auto& entry : entries) entry->pnext = nullptr;
    }

    CBasicKeyStore& KeyStore() { return keystore; }
    CTxDB& TxDB() { return *txdb; }
    CBlockIndex* Tip() { return pindexBest; }
    CBlockIndex* Genesis() { return pindexGenesisBlock; }

    // A new compressed key, added to KeyStore().
    CKey NewKey()
    {
        CKey key;
        key.MakeNewKey(true);
        keystore.AddKey(key);
        return key;
    }

    static CScript PayToKey(const CKey& key) { return CScript() << key.GetPubKey() << OP_CHECKSIG; }

    // A coinbase at nTime for the block at nHeight paying nValue to
    // scriptPubKey; with nValue 0 and an empty script, the empty output of a
    // proof-of-stake block. The height in its script keeps coinbases apart.
    static CTransaction MakeCoinBase(int nHeight, uint32_t nTime, const CScript& scriptPubKey, int64_t nValue)
    {
        CTransaction tx;
        tx.nTime = nTime;
        tx.vin.resize(1);
        tx.vin[0].scriptSig = CScript() << static_cast<int64_t>(nHeight) << OP_0;
        tx.vout.push_back(CTxOut(nValue, scriptPubKey));
        return tx;
    }

    // A transaction at nTime spending prevouts (indexed outputs whose keys the
    // key store holds) to vout, every input signed with HASHTYPE_ALL.
    CTransaction MakeSpend(const std::vector<COutPoint>& prevouts, uint32_t nTime, const std::vector<CTxOut>& vout)
    {
        LOCK(cs_main);
        CTransaction tx;
        tx.nTime = nTime;
        for (const COutPoint& prevout : prevouts) tx.vin.push_back(CTxIn(prevout));
        tx.vout = vout;
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            CTransaction txPrev;
            if (!txPrev.ReadFromDisk(*txdb, tx.vin[i].prevout) || !SignSignature(keystore, txPrev, tx, i, HASHTYPE_ALL))
                throw std::runtime_error("ChainFixture::MakeSpend: cannot sign input " + std::to_string(i));
        }
        return tx;
    }

    // A mined proof-of-work block on the tip at nTime: a coinbase paying
    // nValue to scriptPubKey, then vtxExtra; nBits as the tip requires.
    CBlock MakeProofOfWorkBlock(uint32_t nTime, const CScript& scriptPubKey, int64_t nValue = POW_REWARD,
                                const std::vector<CTransaction>& vtxExtra = {})
    {
        LOCK(cs_main);
        CBlock block = MakeTemplate(nTime, false);
        block.vtx.push_back(MakeCoinBase(pindexBest->nHeight + 1, nTime, scriptPubKey, nValue));
        block.vtx.insert(block.vtx.end(), vtxExtra.begin(), vtxExtra.end());
        block.hashMerkleRoot = block.BuildMerkleTree();
        Mine(block);
        return block;
    }

    // A proof-of-stake template on the tip at nTime: nBits as the tip
    // requires for proof of stake and a coinbase with the empty output, then
    // vtxExtra; unsigned, without coin stake.
    CBlock MakeProofOfStakeTemplate(uint32_t nTime, const std::vector<CTransaction>& vtxExtra = {})
    {
        LOCK(cs_main);
        CBlock block = MakeTemplate(nTime, true);
        block.vtx.push_back(MakeCoinBase(pindexBest->nHeight + 1, nTime, CScript(), 0));
        block.vtx.insert(block.vtx.end(), vtxExtra.begin(), vtxExtra.end());
        block.hashMerkleRoot = block.BuildMerkleTree();
        return block;
    }

    // A signed proof-of-stake block on the tip whose coin stake the wallet
    // finds among the nSearchSeconds seconds up to nTimeLast. Unlike
    // CBlock::SignBlock it keeps no search state between calls. False when no
    // kernel is found there.
    bool MakeProofOfStakeBlock(CStakeWallet& wallet, uint32_t nTimeLast, uint32_t nSearchSeconds, CBlock& blockRet)
    {
        CBlock block = MakeProofOfStakeTemplate(nTimeLast);
        CTransaction txCoinStake;
        txCoinStake.nTime = nTimeLast;
        CKey key;
        if (!wallet.CreateCoinStake(wallet.GetStakeKeyStore(), block.nBits, nSearchSeconds, 0, txCoinStake, key))
            return false;
        block.nTime = txCoinStake.nTime;
        block.vtx[0].nTime = txCoinStake.nTime;
        block.vtx.insert(block.vtx.begin() + 1, txCoinStake);
        block.hashMerkleRoot = block.BuildMerkleTree();
        if (!key.Sign(block.GetHash(), block.vchBlockSig))
            return false;
        blockRet = block;
        return true;
    }

    // See the class comment. hashProof: the block hash for proof of work,
    // the kernel hash for proof of stake. Throws std::runtime_error when the
    // block cannot be stored or its modifier computed.
    CBlockIndex* Connect(const CBlock& block, const uint256& hashProof)
    {
        LOCK(cs_main);
        unsigned int nFile = 0, nBlockPos = 0;
        CBlock blockToWrite = block;
        if (!blockToWrite.WriteToDisk(nFile, nBlockPos))
            throw std::runtime_error("ChainFixture::Connect: WriteToDisk failed");

        // Transaction index: each transaction's place, and the spends of its inputs.
        unsigned int nTxPos = nBlockPos + CBlock::HEADER_SIZE + GetSizeOfCompactSize(block.vtx.size());
        for (const CTransaction& tx : block.vtx) {
            const CDiskTxPos posThisTx(nFile, nBlockPos, nTxPos);
            if (!tx.IsCoinBase()) {
                for (const CTxIn& txin : tx.vin) {
                    CTxIndex txindexPrev;
                    if (txdb->ReadTxIndex(txin.prevout.hash, txindexPrev) && txin.prevout.n < txindexPrev.vSpent.size()) {
                        txindexPrev.vSpent[txin.prevout.n] = posThisTx;
                        txdb->UpdateTxIndex(txin.prevout.hash, txindexPrev);
                    }
                }
            }
            txdb->UpdateTxIndex(tx.GetHash(), CTxIndex(posThisTx, static_cast<unsigned int>(tx.vout.size())));
            nTxPos += ::GetSerializeSize(tx, SER_DISK, CLIENT_VERSION);
        }

        // Block index entry, as adding a block to the index makes it.
        entries.push_back(std::make_unique<CBlockIndex>(nFile, nBlockPos, block));
        CBlockIndex* pindex = entries.back().get();
        const uint256 hash = block.GetHash();
        pindex->phashBlock = &mapBlockIndex.emplace(hash, pindex).first->first;
        BlockMap::iterator miPrev = mapBlockIndex.find(block.hashPrevBlock);
        if (block.hashPrevBlock != 0 && miPrev != mapBlockIndex.end()) {
            pindex->pprev = miPrev->second;
            pindex->nHeight = pindex->pprev->nHeight + 1;
        }
        pindex->nChainTrust = (pindex->pprev ? pindex->pprev->nChainTrust : uint256()) + pindex->GetBlockTrust();
        if (!pindex->SetStakeEntropyBit(block.GetStakeEntropyBit(pindex->nHeight)))
            throw std::runtime_error("ChainFixture::Connect: SetStakeEntropyBit failed");
        pindex->hashProof = hashProof;
        uint64_t nStakeModifier = 0;
        bool fGeneratedStakeModifier = false;
        if (!ComputeNextStakeModifier(pindex->pprev, nStakeModifier, fGeneratedStakeModifier))
            throw std::runtime_error("ChainFixture::Connect: ComputeNextStakeModifier failed");
        pindex->SetStakeModifier(nStakeModifier, fGeneratedStakeModifier);

        // The new tip.
        if (pindex->pprev != nullptr)
            pindex->pprev->pnext = pindex;
        else
            pindexGenesisBlock = pindex;
        pindexBest = pindex;
        nBestHeight = pindex->nHeight;
        hashBestChain = hash;
        nBestChainTrust = pindex->nChainTrust;
        pindexFindByHeightCache = nullptr;
        if (pindex->pprev != nullptr)
            txdb->WriteBlockIndex(CDiskBlockIndex(pindex->pprev));
        txdb->WriteBlockIndex(CDiskBlockIndex(pindex));
        txdb->WriteHashBestChain(hash);
        SetMockTime(pindex->GetBlockTime());
        return pindex;
    }

    // Connect, then what block connection does next: each transaction
    // delivered to the registered wallets (SyncWithWallets), then taken out
    // of the memory pool.
    CBlockIndex* ConnectAndSync(const CBlock& block)
    {
        LOCK(cs_main);
        CBlockIndex* pindex = Connect(block, block.GetHash());
        for (const CTransaction& tx : block.vtx) SyncWithWallets(tx, &block, true);
        for (const CTransaction& tx : block.vtx) mempool.remove(tx);
        return pindex;
    }

    // MakeProofOfWorkBlock and Connect.
    CBlockIndex* AddProofOfWorkBlock(uint32_t nTime, const CScript& scriptPubKey, int64_t nValue = POW_REWARD,
                                     const std::vector<CTransaction>& vtxExtra = {})
    {
        const CBlock block = MakeProofOfWorkBlock(nTime, scriptPubKey, nValue, vtxExtra);
        return Connect(block, block.GetHash());
    }

    // n proof-of-work blocks, each nSpacing seconds after the one before,
    // each paying the reward to a new key; returns the last entry.
    CBlockIndex* ExtendWork(int n, uint32_t nSpacing)
    {
        for (int i = 0; i < n; i++) AddProofOfWorkBlock(pindexBest->nTime + nSpacing, PayToKey(NewKey()));
        return pindexBest;
    }

    // Funds a coin old enough to stake at the tip: a block paying
    // nStakeValue + COIN to keyPay, a block holding a transaction (3,000 s
    // older than that block) that pays nStakeValue to keyStake, then 40 more
    // blocks, all nSpacing apart. Returns the coin. Throws std::runtime_error
    // when the first block cannot be read back.
    COutPoint AddAgedStakeCoin(const CKey& keyPay, const CKey& keyStake, int64_t nStakeValue, uint32_t nSpacing)
    {
        CBlockIndex* b1 = AddProofOfWorkBlock(pindexBest->nTime + nSpacing, PayToKey(keyPay), nStakeValue + COIN);
        CBlock block1;
        {
            LOCK(cs_main);
            if (!block1.ReadFromDisk(b1))
                throw std::runtime_error("ChainFixture::AddAgedStakeCoin: ReadFromDisk failed");
        }
        const uint32_t t2 = b1->nTime + nSpacing;
        const CTransaction txStake = MakeSpend({COutPoint(block1.vtx[0].GetHash(), 0)}, t2 - 3'000,
                                               {CTxOut(nStakeValue, PayToKey(keyStake))});
        AddProofOfWorkBlock(t2, PayToKey(keyPay), POW_REWARD, {txStake});
        ExtendWork(40, nSpacing);
        return COutPoint(txStake.GetHash(), 0);
    }

    // Checks the coin stake of a proof-of-stake block (CheckProofOfStake) and
    // connects the block with its kernel hash; throws std::runtime_error when
    // the check fails.
    CBlockIndex* ConnectProofOfStake(CBlock& block)
    {
        LOCK(cs_main);
        uint256 hashProofOfStake, targetProofOfStake;
        if (!block.IsProofOfStake() || !CheckProofOfStake(block.vtx[1], block.nBits, hashProofOfStake, targetProofOfStake))
            throw std::runtime_error("ChainFixture::ConnectProofOfStake: CheckProofOfStake failed");
        return Connect(block, hashProofOfStake);
    }

    // Searches nonces from 0 until the header meets its own nBits. Only when
    // every nonce fails does nTime move on a second, which at the test
    // network's limit (about 65,000 tries) does not happen: a time the test
    // chose stays.
    // On the main network, whose limit takes about a million tries, several
    // threads search, each over its own stride of nonces; the
    // block then holds the first nonce one of them found.
    static void Mine(CBlock& block)
    {
        CBigNum bnTarget;
        bnTarget.SetCompact(block.nBits);
        const uint256 target = bnTarget.GetUint256();
        if (Params().NetworkID() == CChainParams::MAIN) {
            MineInParallel(block, target);
            return;
        }
        block.nNonce = 0;
        while (block.GetHash() > target) {
            if (++block.nNonce == 0)  // every nonce failed: move the time on
                block.nTime++;
        }
    }

    static void MineInParallel(CBlock& block, const uint256& target)
    {
        const unsigned int nThreads = 4;
        while (true) {
            std::atomic<bool> fFound{false};
            std::mutex mutex;
            uint32_t nNonceFound = 0;
            std::vector<std::thread> vThreads;
            for (unsigned int t = 0; t < nThreads; t++)
                vThreads.emplace_back([&, t] {
                    CBlock header = block;
                    for (uint64_t n = t; n <= 0xffffffffu && !fFound; n += nThreads) {
                        header.nNonce = static_cast<uint32_t>(n);
                        if (header.GetHash() <= target) {
                            std::lock_guard<std::mutex> lock(mutex);
                            if (!fFound) nNonceFound = header.nNonce;
                            fFound = true;
                        }
                    }
                });
            for (std::thread& thread : vThreads) thread.join();
            if (fFound) {
                block.nNonce = nNonceFound;
                return;
            }
            block.nTime++;
        }
    }

    // The index entry of a transaction; throws when it is not indexed.
    CTxIndex TxIndex(const uint256& hashTx)
    {
        LOCK(cs_main);
        CTxIndex txindex;
        if (!txdb->ReadTxIndex(hashTx, txindex))
            throw std::runtime_error("ChainFixture::TxIndex: not indexed");
        return txindex;
    }

private:
    // Made before the constructor's body runs and undone after the
    // destructor's, so the directory is "-datadir" for the database's whole life.
    TempDir dataDir{"zelvo-chain"};
    ScopedDataDirArg dataDirArg{dataDir.Path()};
    std::unique_ptr<CTxDB> txdb;
    CBasicKeyStore keystore;
    std::vector<std::unique_ptr<CBlockIndex>> entries;

    CBlock MakeTemplate(uint32_t nTime, bool fProofOfStake)
    {
        CBlock block;
        block.hashPrevBlock = pindexBest->GetBlockHash();
        block.nTime = nTime;
        block.nBits = GetNextTargetRequired(pindexBest, fProofOfStake);
        return block;
    }
};

// The entries of mapBlockIndex now, for ForgetAcceptedBlocks. Takes cs_main.
inline std::set<const CBlockIndex*> IndexEntries()
{
    LOCK(cs_main);
    std::set<const CBlockIndex*> setEntries;
    for (const auto& entry : mapBlockIndex) setEntries.insert(entry.second);
    return setEntries;
}

// Undoes what block acceptance did beside a ChainFixture: deletes every index
// entry not in setKeep (the fixture removes its own), drops the parked blocks
// and the stake set, and clears the synchronized and pending checkpoints.
// Takes cs_main and the checkpoint lock.
inline void ForgetAcceptedBlocks(const std::set<const CBlockIndex*>& setKeep)
{
    LOCK(cs_main);
    for (BlockMap::iterator it = mapBlockIndex.begin(); it != mapBlockIndex.end();) {
        if (setKeep.count(it->second)) {
            ++it;
            continue;
        }
        delete it->second;
        it = mapBlockIndex.erase(it);
    }
    while (!mapOrphanBlocks.empty()) EraseOrphanBlock(mapOrphanBlocks.begin()->first);
    setStakeSeen.clear();
    LOCK(Checkpoints::cs_hashSyncCheckpoint);
    Checkpoints::hashSyncCheckpoint = uint256();
    Checkpoints::hashPendingCheckpoint = uint256();
}

#endif // ZELVO_TESTS_COMMON_CHAIN_CHAIN_FIXTURE_H
