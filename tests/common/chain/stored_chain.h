// Stored chains for the loading and import tests: a valid chain of proof-of-work
// and then proof-of-stake blocks built once with the fixture builder and kept as
// blocks and as a copy of its data directory, scratch data directories to load
// or import into, block-file records, and the reset of the loaded chain state.
#ifndef ZELVO_TESTS_COMMON_CHAIN_STORED_CHAIN_H
#define ZELVO_TESTS_COMMON_CHAIN_STORED_CHAIN_H

#include "common/chain/chain_fixture.h"
#include "common/tempdatadir.h"

#include "chain/blockaccept.h"
#include "chain/chainconnect.h"
#include "chain/orphanblocks.h"
#include "chain/syncpoints.h"
#include "chain/txinputs.h"
#include "chain/txmempool.h"
#include "util/format.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace stored_chain {

namespace fs = boost::filesystem;

// Gives the tests the index database's protected record operations and tells
// whether the shared handle is open.
class RawTxDB : public CTxDB
{
public:
    explicit RawTxDB(const char* pszMode = "r+") : CTxDB(pszMode) {}
    static bool IsOpen() { return txdb != nullptr; }
    template <typename K>
    bool EraseKey(const K& key) { return Erase(key); }
    template <typename K, typename T>
    bool WriteKey(const K& key, const T& value) { return Write(key, value); }
};

// Closes the shared index-database handle, when it is open, so that the next
// CTxDB opens the data directory afresh.
inline void CloseTxDB()
{
    if (RawTxDB::IsOpen())
        CTxDB("r").Close();
}

// Deletes every entry of mapBlockIndex and puts the chain-state globals, the
// stake sets, the orphan blocks, the memory pool and the synchronized
// checkpoint back to their start values. Only for entries made by the loader
// or by block acceptance, never while a ChainFixture owns the entries.
inline void ForgetChainState()
{
    LOCK(cs_main);
    for (BlockMap::value_type& item : mapBlockIndex) delete item.second;
    mapBlockIndex.clear();
    ClearChainTip();
    nBestInvalidTrust = uint256();
    hashPrevBestCoinBase = uint256();
    setStakeSeen.clear();
    while (!mapOrphanBlocks.empty()) EraseOrphanBlock(mapOrphanBlocks.begin()->first);
    mempool.clear();
    LOCK(Checkpoints::cs_hashSyncCheckpoint);
    Checkpoints::hashSyncCheckpoint = uint256();
    Checkpoints::hashPendingCheckpoint = uint256();
    Checkpoints::checkpointMessage.SetNull();
    Checkpoints::checkpointMessagePending.SetNull();
    Checkpoints::hashInvalidCheckpoint = uint256();
}

// Copies a directory tree into an existing or new directory.
inline void CopyTree(const fs::path& from, const fs::path& to)
{
    fs::create_directories(to);
    for (fs::directory_iterator it(from); it != fs::directory_iterator(); ++it) {
        const fs::path target = to / it->path().filename();
        if (fs::is_directory(it->path()))
            CopyTree(it->path(), target);
        else
            fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing);
    }
}

// A fresh data directory as "-datadir" on a network (the test network by
// default), with no chain state loaded. The destructor forgets the chain
// state, closes the index database, removes the directory and puts the main
// network, "-datadir", the real clock and the coinbase maturity back.
class ScratchDataDir
{
public:
    explicit ScratchDataDir(CChainParams::Network network = CChainParams::TESTNET)
    {
        CloseTxDB();
        SelectParams(network);
        nCurrentBlockFile = 1;
    }
    ScratchDataDir(const ScratchDataDir&) = delete;
    ScratchDataDir& operator=(const ScratchDataDir&) = delete;
    ~ScratchDataDir()
    {
        ForgetChainState();
        CloseTxDB();
        SelectParams(CChainParams::MAIN);
        SetMockTime(0);
        nCoinbaseMaturity = 80;
    }

    // The network-specific data directory.
    fs::path Dir() const { return GetDataDir(); }

    // Fills the network-specific data directory from a stored one.
    void CopyFrom(const fs::path& dirStored) const { CopyTree(dirStored, Dir()); }

    // What a restart does to the process: the index database is closed and
    // the in-memory chain state is gone; the files stay.
    static void Restart()
    {
        CloseTxDB();
        ForgetChainState();
        nCurrentBlockFile = 1;
    }

private:
    // Made before the constructor's body runs and undone after the
    // destructor's, so the directory is "-datadir" while anything uses it.
    TempDir root{"zelvo-load"};
    ScopedDataDirArg rootArg{root.Path()};
};

// Every field of an index entry, with its own hash and its neighbours' as
// hashes, as one line of text, so that two entries compare field by field and
// a difference shows which field it is.
inline std::string DescribeEntry(const CBlockIndex* p)
{
    return strprintf(
        "hash=%s prev=%s next=%s file=%u pos=%u trust=%s height=%d mint=%d supply=%d flags=%u modifier=%016x "
        "stake=%s:%u staketime=%u proof=%s version=%d merkle=%s time=%u bits=%08x nonce=%u",
        p->GetBlockHash().ToString(), p->pprev ? p->pprev->GetBlockHash().ToString() : "-",
        p->pnext ? p->pnext->GetBlockHash().ToString() : "-", p->nFile, p->nBlockPos, p->nChainTrust.ToString(),
        p->nHeight, p->nMint, p->nMoneySupply, p->nFlags, p->nStakeModifier, p->prevoutStake.hash.ToString(),
        p->prevoutStake.n, p->nStakeTime, p->hashProof.ToString(), p->nVersion, p->hashMerkleRoot.ToString(),
        p->nTime, p->nBits, p->nNonce);
}

// DescribeEntry of every entry of mapBlockIndex, by hash.
inline std::map<uint256, std::string> SnapshotIndex()
{
    LOCK(cs_main);
    std::map<uint256, std::string> mapEntries;
    for (const BlockMap::value_type& item : mapBlockIndex) mapEntries[item.first] = DescribeEntry(item.second);
    return mapEntries;
}

// The shape of a stored chain. Proof-of-work blocks come nSpacing seconds
// apart, each paying the reward to a new key; from height 11 on, every
// nSpendEvery-th of them (0: none) carries a payment that alternately spends
// the coinbase ten blocks down and the first output of the previous payment,
// into two outputs, with a fee. Then nProofOfStake proof-of-stake blocks
// stake the oldest coinbases that nothing spends.
struct ChainSpec {
    int nProofOfWork = 24;
    int nProofOfStake = 3;
    uint32_t nSpacing = 12 * 60 * 60;
    int nSpendEvery = 3;
    bool fKeepDataDir = true;  // keep a copy of the builder's data directory
    // Spends kept out of the chain (StoredChain::vSpareSpends): the first
    // spends the newest coinbase at least 100 blocks below the tip that
    // nothing spends, each further one the output of the one before.
    int nSpareSpends = 0;
};

static constexpr int64_t PAYMENT_FEE = 10 * MIN_TX_FEE;

// A chain built by BuildStoredChain.
struct StoredChain {
    std::vector<CBlock> vBlocks;                    // the main chain, genesis first
    std::vector<uint256> vProofs;                   // each block's proof hash
    std::map<int, CTransaction> mapPayments;        // the payments by the height of their block
    std::vector<CTransaction> vSpareSpends;         // signed spends not in the chain (ChainSpec::nSpareSpends)
    std::map<uint256, std::string> mapEntries;      // the builder's index entries (DescribeEntry)
    uint256 nChainTrust;                            // the tip's
    int64_t nMoneySupply = 0;                       // coins made by the blocks above the genesis block
    std::unique_ptr<TempDir> dirKept;                 // holds dirStored
    fs::path dirStored;                             // copy of the network data directory, with its index closed

    StoredChain() = default;
    StoredChain(const StoredChain&) = delete;
    StoredChain& operator=(const StoredChain&) = delete;

    int TipHeight() const { return static_cast<int>(vBlocks.size()) - 1; }
    uint256 Hash(int nHeight) const { return vBlocks.at(nHeight).GetHash(); }
};

// Builds a chain as spec says on the test network into an empty chain. Needs
// no other chain state to exist and leaves none behind, not even entries in
// the signature cache.
inline void BuildStoredChain(const ChainSpec& spec, StoredChain& chain)
{
    // The builder's own checks leave no signatures in the cache, so that an
    // import of the chain in this process verifies every one of them.
    NoSignatureCache noSignatureCache;
    ChainFixture fixture;
    chain.vBlocks.push_back(Params().GenesisBlock());
    chain.vProofs.push_back(Params().HashGenesisBlock());

    std::map<COutPoint, int64_t> mapValue;   // outputs made so far and their values
    std::set<COutPoint> setSpent;
    COutPoint prevoutLastPayment;
    int nPayments = 0;
    auto record = [&](const CBlock& block, const uint256& hashProof) {
        chain.vBlocks.push_back(block);
        chain.vProofs.push_back(hashProof);
        for (const CTransaction& tx : block.vtx) {
            const uint256 hashTx = tx.GetHash();
            for (const CTxIn& txin : tx.vin) {
                if (!tx.IsCoinBase()) {
                    chain.nMoneySupply -= mapValue.at(txin.prevout);
                    setSpent.insert(txin.prevout);
                }
            }
            for (unsigned int i = 0; i < tx.vout.size(); i++) {
                mapValue[COutPoint(hashTx, i)] = tx.vout[i].nValue;
                chain.nMoneySupply += tx.vout[i].nValue;
            }
        }
    };

    for (int nHeight = 1; nHeight <= spec.nProofOfWork; nHeight++) {
        const uint32_t nTime = fixture.Tip()->nTime + spec.nSpacing;
        std::vector<CTransaction> vtx;
        if (spec.nSpendEvery > 0 && nHeight > 10 && nHeight % spec.nSpendEvery == 0) {
            const COutPoint prevout = nPayments % 2 == 0 ? COutPoint(chain.vBlocks[nHeight - 10].vtx[0].GetHash(), 0)
                                                         : prevoutLastPayment;
            const int64_t nValue = mapValue.at(prevout) - PAYMENT_FEE;
            CTransaction tx = fixture.MakeSpend({prevout}, nTime,
                                                {CTxOut(nValue / 2, ChainFixture::PayToKey(fixture.NewKey())),
                                                 CTxOut(nValue - nValue / 2, ChainFixture::PayToKey(fixture.NewKey()))});
            prevoutLastPayment = COutPoint(tx.GetHash(), 0);
            chain.mapPayments[nHeight] = tx;
            vtx.push_back(tx);
            nPayments++;
        }
        const CBlock block =
            fixture.MakeProofOfWorkBlock(nTime, ChainFixture::PayToKey(fixture.NewKey()), ChainFixture::POW_REWARD, vtx);
        fixture.Connect(block, block.GetHash());
        record(block, block.GetHash());
    }

    // Each stake is the oldest coinbase nothing spends; the kernel search
    // walks forward an hour at a time from the tip. A coin can only stake
    // once a stake modifier has been generated a whole selection window after
    // its block, so the coins must be that much older than the tip.
    int nNextCoin = 1;
    for (int i = 0; i < spec.nProofOfStake; i++) {
        COutPoint coin;
        do {
            if (nNextCoin > spec.nProofOfWork ||
                chain.vBlocks[nNextCoin].nTime + nStakeModifierSelectionInterval + 2 * nModifierInterval >
                    fixture.Tip()->nTime)
                throw std::runtime_error("BuildStoredChain: too few proof-of-work blocks for the stakes");
            coin = COutPoint(chain.vBlocks[nNextCoin++].vtx[0].GetHash(), 0);
        } while (setSpent.count(coin));
        FixtureStakeWallet wallet(fixture.KeyStore());
        wallet.AddCoin(coin);
        CBlock block;
        uint32_t nTimeLast = fixture.Tip()->nTime;
        bool fFound = false;
        for (int nWindow = 0; nWindow < 1000 && !fFound; nWindow++) {
            nTimeLast += 3600;
            fFound = fixture.MakeProofOfStakeBlock(wallet, nTimeLast, 3600, block);
        }
        if (!fFound)
            throw std::runtime_error("BuildStoredChain: no kernel found");
        CBlockIndex* pindex = fixture.ConnectProofOfStake(block);
        record(block, pindex->hashProof);
    }

    if (spec.nSpareSpends > 0) {
        int nHeight = std::min(spec.nProofOfWork, chain.TipHeight() - 100);
        while (nHeight > 0 && setSpent.count(COutPoint(chain.vBlocks[nHeight].vtx[0].GetHash(), 0))) nHeight--;
        if (nHeight <= 0)
            throw std::runtime_error("BuildStoredChain: no mature coinbase left for the spare spends");
        CTransaction txPrev = chain.vBlocks[nHeight].vtx[0];
        const uint32_t nTime = fixture.Tip()->nTime;
        for (int i = 0; i < spec.nSpareSpends; i++) {
            CTransaction tx;
            tx.nTime = nTime;
            tx.vin.push_back(CTxIn(COutPoint(txPrev.GetHash(), 0)));
            tx.vout.push_back(CTxOut(txPrev.vout[0].nValue - PAYMENT_FEE, ChainFixture::PayToKey(fixture.NewKey())));
            if (!SignSignature(fixture.KeyStore(), txPrev, tx, 0, HASHTYPE_ALL))
                throw std::runtime_error("BuildStoredChain: cannot sign a spare spend");
            chain.vSpareSpends.push_back(tx);
            txPrev = tx;
        }
    }

    chain.mapEntries = SnapshotIndex();
    chain.nChainTrust = fixture.Tip()->nChainTrust;
    if (spec.fKeepDataDir) {
        // A loadable directory also needs the synchronized checkpoint.
        fixture.TxDB().WriteSyncCheckpoint(Params().HashGenesisBlock());
        fixture.TxDB().Close();
        chain.dirKept = std::make_unique<TempDir>("zelvo-stored");
        chain.dirStored = chain.dirKept->Path() / "net";
        CopyTree(GetDataDir(), chain.dirStored);
    }
}

// One block-file record: the selected network's message start, the length and
// the block.
inline std::string BlockRecord(const CBlock& block)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << block;
    std::string strRecord(reinterpret_cast<const char*>(Params().MessageStart()), MESSAGE_START_SIZE);
    const uint32_t nSize = static_cast<uint32_t>(ss.size());
    for (int i = 0; i < 4; i++) strRecord += static_cast<char>((nSize >> (8 * i)) & 0xff);
    return strRecord + ss.str();
}

inline void WriteFileBytes(const fs::path& path, const std::string& bytes)
{
    FILE* file = fopen(path.string().c_str(), "wb");
    if (file == nullptr || fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
        throw std::runtime_error("WriteFileBytes: cannot write " + path.string());
    fclose(file);
}

inline std::string ReadFileBytes(const fs::path& path)
{
    std::string bytes;
    FILE* file = fopen(path.string().c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("ReadFileBytes: cannot read " + path.string());
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), file)) > 0) bytes.append(buf, n);
    fclose(file);
    return bytes;
}

// The main chain of a stored chain as a bootstrap file: one record per block,
// genesis first. Call it with the test network selected.
inline std::string BootstrapBytes(const StoredChain& chain)
{
    std::string bytes;
    for (const CBlock& block : chain.vBlocks) bytes += BlockRecord(block);
    return bytes;
}

} // namespace stored_chain

#endif // ZELVO_TESTS_COMMON_CHAIN_STORED_CHAIN_H
