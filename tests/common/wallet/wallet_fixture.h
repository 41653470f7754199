// Wallets for the wallet tests: a wallet on a real file in a temporary data
// directory, the same wallet following a chain of real blocks, and a recorder
// of the wallet's notifications.
#ifndef ZELVO_TESTS_COMMON_WALLET_WALLET_FIXTURE_H
#define ZELVO_TESTS_COMMON_WALLET_WALLET_FIXTURE_H

#include "chain/base58.h"
#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/targets.h"
#include "chain/txaccept.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "script/key.h"
#include "script/sighash.h"
#include "script/sign.h"
#include "util/args.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "wallet/db.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include "common/chain/chain_fixture.h"
#include "common/wallet/dbtesting.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

// The file every test wallet lives in.
inline const std::string TEST_WALLET_FILE = "wallet.dat";

// Every NotifyTransactionChanged and NotifyAddressBookChanged of one wallet,
// in the order raised; disconnects when it goes.
class WalletNotifications
{
public:
    struct TxChange {
        uint256 hash;
        ChangeType status;
        bool operator==(const TxChange& other) const = default;
        friend void PrintTo(const TxChange& c, std::ostream* os) { *os << "(" << c.hash.ToString() << ", " << c.status << ")"; }
    };
    struct AddressChange {
        CTxDestination address;
        std::string label;
        bool fMine;
        ChangeType status;
        bool operator==(const AddressChange& other) const = default;
        friend void PrintTo(const AddressChange& c, std::ostream* os)
        {
            *os << "(" << CVexalonAddress(c.address).ToString() << ", \"" << c.label << "\", " << c.fMine << ", "
                << c.status << ")";
        }
    };

    std::vector<TxChange> vTx;
    std::vector<AddressChange> vAddress;

    // GCC's flow analysis in the sanitizer build can take the empty group key
    // of boost's connect for an uninitialized value here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    explicit WalletNotifications(CWallet& wallet)
        : connTx(wallet.NotifyTransactionChanged.connect(
              [this](CWallet*, const uint256& hash, ChangeType status) { vTx.push_back({hash, status}); })),
          connAddress(wallet.NotifyAddressBookChanged.connect(
              [this](CWallet*, const CTxDestination& address, const std::string& label, bool fMine,
                     ChangeType status) { vAddress.push_back({address, label, fMine, status}); }))
    {
    }
#pragma GCC diagnostic pop

    void Clear()
    {
        vTx.clear();
        vAddress.clear();
    }

private:
    boost::signals2::scoped_connection connTx;
    boost::signals2::scoped_connection connAddress;
};

// A wallet on TEST_WALLET_FILE, created empty ("cr+") in a data directory of
// the test's own, with bitdb open there. Records() reads the file back with
// db5.3_dump. The wallet goes before the environment is shut down.
class WalletFileTest : public WalletDirTest
{
protected:
    std::unique_ptr<CWallet> wallet;

    void SetUp() override
    {
        { CWalletDB create(TEST_WALLET_FILE, "cr+"); }
        wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
    }

    void TearDown() override
    {
        wallet.reset();
        WalletDirTest::TearDown();
    }

    // Every record of the file in key order, as db5.3_dump reads it once the
    // environment has detached the file from its logs.
    std::vector<DbRecord> Records()
    {
        bitdb.Flush(false);
        return DumpDbFile(Dir() / TEST_WALLET_FILE);
    }
};

// A file-backed wallet registered with the chain's signals, on a ChainFixture
// chain (test network, mock time at the tip) whose data directory also holds
// the wallet file. Blocks connected through ConnectAndSync reach the wallet as
// the chain's block connection delivers them; transactions offered to Pool go
// through the real memory-pool acceptance, which tells the wallet itself.
class WalletChainTest : public ::testing::Test
{
protected:
    static constexpr uint32_t SPACING = 120;

    ChainFixture chain;
    std::unique_ptr<CWallet> wallet;

    void SetUp() override
    {
        { CWalletDB create(TEST_WALLET_FILE, "cr+"); }
        wallet = std::make_unique<CWallet>(TEST_WALLET_FILE);
        RegisterWallet(wallet.get());
    }

    void TearDown() override
    {
        UnregisterWallet(wallet.get());
        mempool.clear();
        wallet.reset();
        bitdb.Flush(true);
    }

    // A new key held by the wallet and by the chain's key store (which signs
    // the fixture's spends).
    CKey NewWalletKey()
    {
        const CKey key = chain.NewKey();
        wallet->AddKey(key);
        return key;
    }

    // A proof-of-work block on the tip, 120 s after it, holding vtx after a
    // coinbase to a fresh key of the chain's; connected and delivered to the
    // wallets transaction by transaction, then its transactions leave the
    // memory pool, in the order the chain does it.
    CBlock AddBlock(const std::vector<CTransaction>& vtx = {})
    {
        const CBlock block = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING,
                                                        ChainFixture::PayToKey(chain.NewKey()),
                                                        ChainFixture::POW_REWARD, vtx);
        ConnectAndSync(block);
        return block;
    }

    void ConnectAndSync(const CBlock& block) { chain.ConnectAndSync(block); }

    // A confirmed transaction (in a block of its own, after the block of the
    // coinbase it spends) paying vout; the chain's key store signs it. The
    // outputs may be worth up to the block reward minus the fee. The block
    // that holds it goes to *pblockRet when given.
    CTransaction Fund(const std::vector<CTxOut>& vout, CBlock* pblockRet = nullptr)
    {
        const CKey keyBank = chain.NewKey();
        const CBlock blockCoin = chain.MakeProofOfWorkBlock(chain.Tip()->nTime + SPACING,
                                                            ChainFixture::PayToKey(keyBank));
        ConnectAndSync(blockCoin);
        const CTransaction tx =
            chain.MakeSpend({COutPoint(blockCoin.vtx[0].GetHash(), 0)}, chain.Tip()->nTime, vout);
        const CBlock block = AddBlock({tx});
        if (pblockRet) *pblockRet = block;
        return tx;
    }

    // A transaction at the tip's time spending output nOut of txPrev (which
    // need not be in a block) to vout, signed from the chain's key store.
    CTransaction Spend(const CTransaction& txPrev, unsigned int nOut, const std::vector<CTxOut>& vout)
    {
        CTransaction tx;
        tx.nTime = chain.Tip()->nTime;
        tx.vin.push_back(CTxIn(COutPoint(txPrev.GetHash(), nOut)));
        tx.vout = vout;
        EXPECT_TRUE(SignSignature(chain.KeyStore(), txPrev, tx, 0, HASHTYPE_ALL));
        return tx;
    }

    // A proof-of-work block on pindex's parent, one second after pindex,
    // connected as the new tip (not delivered to the wallets): pindex's block
    // is out of the main chain. Its coinbase pays a key of the chain's.
    CBlockIndex* ForkAround(const CBlockIndex* pindex)
    {
        CBlock block;
        block.hashPrevBlock = pindex->pprev->GetBlockHash();
        block.nTime = pindex->nTime + 1;
        {
            LOCK(cs_main);
            block.nBits = GetNextTargetRequired(pindex->pprev, false);
        }
        block.vtx.push_back(ChainFixture::MakeCoinBase(pindex->nHeight, block.nTime,
                                                       ChainFixture::PayToKey(chain.NewKey()), ChainFixture::POW_REWARD));
        block.hashMerkleRoot = block.BuildMerkleTree();
        ChainFixture::Mine(block);
        return chain.Connect(block, block.GetHash());
    }

    // Memory-pool acceptance (only the least fee asked) of tx.
    bool Pool(CTransaction tx)
    {
        LOCK(cs_main);
        return AcceptToMemoryPool(mempool, tx, false, nullptr);
    }

    // The wallet's entry of the transaction; fails the test when it has none.
    const CWalletTx& Stored(const uint256& hash)
    {
        LOCK(wallet->cs_wallet);
        const auto mi = wallet->mapWallet.find(hash);
        EXPECT_NE(mi, wallet->mapWallet.end());
        static const CWalletTx none;
        return mi != wallet->mapWallet.end() ? mi->second : none;
    }

    // Every record of the wallet file in key order, by db5.3_dump (see
    // WalletFileTest::Records).
    std::vector<DbRecord> Records()
    {
        bitdb.Flush(false);
        return DumpDbFile(GetDataDir() / TEST_WALLET_FILE);
    }

    bool IsStored(const uint256& hash)
    {
        LOCK(wallet->cs_wallet);
        return wallet->mapWallet.count(hash) != 0;
    }
};

#endif // ZELVO_TESTS_COMMON_WALLET_WALLET_FIXTURE_H
