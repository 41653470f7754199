// The wallet's order index against the sort of the whole wallet it replaces:
// on a generated history with payments in and out, moves of several accounts
// and equal order positions among both, every smart time AddToWallet gives
// and every listtransactions window (of each account, before and after the
// wallet is loaded again from its file) is the same as the full sort gives.
#include "rpc/walletlistings.h"

#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "rpc/jsonwriter.h"
#include "util/clock.h"

#include "common/rpc.h"
#include "common/rpcwallet.h"
#include "common/wallet/fullsortlisting.h"

#include <gtest/gtest.h>

#include <deque>
#include <list>
#include <random>
#include <string>
#include <vector>

namespace {

// The smart time as it was found: the newest other item by the full sort
// whose time is within the tolerance.
unsigned int ReferenceSmartTime(CWallet& wallet, uint32_t nTimeReceived, int64_t nBlockTime)
{
    LOCK(wallet.cs_wallet);
    const int64_t nLatestTolerated = static_cast<int64_t>(nTimeReceived) + 300;
    int64_t nLatestNow = nTimeReceived;
    int64_t nLatestEntry = 0;
    std::list<CAccountingEntry> acentries;
    const TxItems txOrdered = wallet.OrderedTxItems(acentries, "");
    for (auto it = txOrdered.rbegin(); it != txOrdered.rend(); ++it) {
        const auto& [pwtx, pacentry] = it->second;
        const int64_t nSmartTime = pwtx ? (pwtx->nTimeSmart ? pwtx->nTimeSmart : pwtx->nTimeReceived) : pacentry->nTime;
        if (nSmartTime <= nLatestTolerated) {
            nLatestEntry = nSmartTime;
            nLatestNow = std::max<int64_t>(nLatestNow, nSmartTime);
            break;
        }
    }
    return static_cast<unsigned int>(std::max(nLatestEntry, std::min(nBlockTime, nLatestNow)));
}

class WalletOrderTest : public RPCWalletTest
{
protected:
    // Made-up block index entries the payments claim to be in; they leave
    // the index with the test.
    std::deque<CBlockIndex> vIndex;

    void TearDown() override
    {
        {
            LOCK(cs_main);
            for (const CBlockIndex& entry : vIndex) mapBlockIndex.erase(entry.GetBlockHash());
        }
        SetMockTime(0);
        RPCWalletTest::TearDown();
    }

    uint256 BlockAt(uint32_t nTime)
    {
        LOCK(cs_main);
        CBlockIndex& entry = vIndex.emplace_back();
        entry.nTime = nTime;
        const auto [it, fNew] = mapBlockIndex.emplace(uint256(0xb10c0000 + vIndex.size()), &entry);
        EXPECT_TRUE(fNew);
        entry.phashBlock = &it->first;
        return it->first;
    }
};

TEST_F(WalletOrderTest, SameAsFullSort)
{
    std::mt19937 rng(55);
    auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const std::vector<std::string> vAccounts = {"", "alpha", "beta"};
    std::vector<CScript> vMine;
    for (const std::string& strAccount : vAccounts)
        for (int i = 0; i < 3; i++) {
            const CKey key = NewWalletKey();
            wallet->SetAddressBookName(key.GetPubKey().GetID(), strAccount);
            vMine.push_back(PayToKeyHash(key));
        }
    CKey keyOther;
    keyOther.MakeNewKey(true);
    const CScript scriptOther = PayToKeyHash(keyOther);

    int64_t nTime = 1'700'000'000;
    size_t nSmartChecked = 0;
    for (int n = 0; n < 400; n++) {
        // Time runs mostly forward, now and then back past the tolerance.
        nTime += below(5) == 0 ? -static_cast<int64_t>(below(1000)) : below(400);
        SetMockTime(nTime);
        const uint32_t nKind = below(10);
        if (nKind < 2) {
            // A move, at the next position or (now and then) one already
            // taken, so that equal positions meet in the walk.
            CAccountingEntry entry;
            entry.strAccount = vAccounts[below(3)];
            entry.strOtherAccount = vAccounts[below(3)];
            entry.nCreditDebit = (static_cast<int64_t>(below(2000)) - 1000) * CENT;
            entry.nTime = nTime + below(600) - 300;
            entry.strComment = "move " + std::to_string(n);
            LOCK2(cs_main, wallet->cs_wallet);
            CWalletDB walletdb(wallet->strWalletFile);
            entry.nOrderPos = below(4) == 0 && wallet->nOrderPosNext > 0 ? below(wallet->nOrderPosNext)
                                                                       : wallet->IncOrderPosNext(&walletdb);
            ASSERT_TRUE(walletdb.WriteAccountingEntry(entry));
            continue;
        }
        CTransaction tx;
        tx.nTime = static_cast<uint32_t>(nTime);
        tx.vin.push_back(CTxIn(COutPoint(uint256(0x5000 + n), 0), CScript() << std::vector<unsigned char>(72, 1)));
        tx.vout.push_back(CTxOut((1 + below(100)) * CENT, vMine[below(vMine.size())]));
        if (below(2)) tx.vout.push_back(CTxOut((1 + below(100)) * CENT, below(2) ? scriptOther : vMine[below(9)]));
        // Most wait in the pool, so that their receipts are listed; the
        // rest are in neither pool nor chain, and only their sends are.
        if (below(5) != 0) {
            ASSERT_TRUE(mempool.addUnchecked(tx.GetHash(), tx));
        }
        CWalletTx wtx(wallet.get(), tx);
        if (below(3) == 0) wtx.fFromMe = true, wtx.strFromAccount = vAccounts[below(3)];
        if (nKind == 2) {
            // Put in by hand at a position already taken: the index must
            // find it all the same.
            LOCK2(cs_main, wallet->cs_wallet);
            wtx.nTimeReceived = static_cast<uint32_t>(nTime);
            wtx.nOrderPos = wallet->nOrderPosNext > 0 ? below(wallet->nOrderPosNext) : 0;
            wallet->mapWallet.emplace(tx.GetHash(), wtx);
            continue;
        }
        const bool fInBlock = nKind > 4;
        const int64_t nBlockTime = nTime + static_cast<int64_t>(below(2000)) - 1000;
        if (fInBlock) wtx.hashBlock = BlockAt(static_cast<uint32_t>(nBlockTime));
        const unsigned int nExpected =
            fInBlock ? ReferenceSmartTime(*wallet, static_cast<uint32_t>(nTime), nBlockTime) : nTime;
        LOCK(cs_main);
        ASSERT_TRUE(wallet->AddToWallet(wtx));
        LOCK(wallet->cs_wallet);
        ASSERT_EQ(wallet->mapWallet.at(tx.GetHash()).nTimeSmart, nExpected) << n;
        nSmartChecked += fInBlock;
    }
    EXPECT_GT(nSmartChecked, 100u);

    struct Window {
        int nCount, nFrom;
    };
    const Window windows[] = {{10, 0}, {1, 0}, {0, 0}, {0, 5}, {25, 7}, {3, 150},
                              {1000, 0}, {7, 395}, {2147483647, 0}, {2147483647, 2147483647}};
    auto checkAll = [&](const char* when) {
        for (const char* strAccount : {"*", "", "alpha", "beta", "nobody"})
            for (const Window& w : windows) {
                const std::string strExpected = FullSortListing(*wallet, strAccount, w.nCount, w.nFrom);
                EXPECT_EQ(WriteJSON(CallRPC("listtransactions", {strAccount, w.nCount, w.nFrom})), strExpected)
                    << when << " \"" << strAccount << "\" " << w.nCount << " " << w.nFrom;
            }
        // The whole history is long enough that a window's stop matters.
        EXPECT_GT(FullSortListing(*wallet, "*", 2147483647, 0).size(), 20 * FullSortListing(*wallet, "*", 10, 0).size())
            << when;
    };
    checkAll("as built");

    // The same from the file: a wallet loaded afresh (its positions as
    // stored) answers alike.
    auto walletLoaded = std::make_unique<CWallet>(TEST_WALLET_FILE);
    bool fFirstRun = false;
    ASSERT_EQ(walletLoaded->LoadWallet(fFirstRun), DB_LOAD_OK);
    std::unique_ptr<CWallet> walletBuilt = std::move(wallet);
    wallet = std::move(walletLoaded);
    pwalletMain = wallet.get();
    checkAll("loaded");
    pwalletMain = walletBuilt.get();
    wallet = std::move(walletBuilt);
}

} // namespace
