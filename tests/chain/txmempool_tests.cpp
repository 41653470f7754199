// Memory pool: insert and look-up, removal with and without descendants,
// conflict removal, the change counter, the consistency of mapNextTx with
// mapTx after every operation, and concurrent use under the pool's lock.
#include "chain/txmempool.h"

#include "util/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

uint256 Id(uint64_t n) { return uint256(n); }

// A transaction spending the given outpoints with nOut outputs of 1 coin.
CTransaction Tx(const std::vector<COutPoint>& prevouts, unsigned int nOut, const std::string& comment = "")
{
    CTransaction tx;
    tx.nTime = 1'500'000'000;
    for (const COutPoint& prevout : prevouts) tx.vin.push_back(CTxIn(prevout, CScript() << OP_1));
    for (unsigned int i = 0; i < nOut; i++) tx.vout.push_back(CTxOut(COIN, CScript() << OP_1));
    tx.strTxComment = comment;
    return tx;
}

void Add(CTxMemPool& pool, const CTransaction& tx) { pool.addUnchecked(tx.GetHash(), tx); }

// mapNextTx holds exactly the inputs of the pooled transactions, each pointing
// at its transaction's entry in mapTx and the right input.
void ExpectConsistent(const CTxMemPool& pool)
{
    LOCK(pool.cs);
    size_t nInputs = 0;
    for (const auto& [hash, tx] : pool.mapTx) {
        EXPECT_EQ(hash, tx.GetHash());
        for (uint32_t i = 0; i < tx.vin.size(); i++) {
            const auto mi = pool.mapNextTx.find(tx.vin[i].prevout);
            ASSERT_NE(mi, pool.mapNextTx.end()) << tx.vin[i].prevout.ToString();
            EXPECT_EQ(mi->second.ptx, &tx);
            EXPECT_EQ(mi->second.n, i);
        }
        nInputs += tx.vin.size();
    }
    EXPECT_EQ(pool.mapNextTx.size(), nInputs);
}

std::vector<uint256> Hashes(const CTxMemPool& pool)
{
    std::vector<uint256> v;
    pool.queryHashes(v);
    return v;
}

} // namespace

TEST(TxMemPool, InPointDefaultIsNull)
{
    CInPoint inpoint;
    EXPECT_TRUE(inpoint.IsNull());
    EXPECT_EQ(inpoint.ptx, nullptr);
    EXPECT_EQ(inpoint.n, 0xffffffffu);
    const CTransaction tx;
    EXPECT_FALSE(CInPoint(&tx, 0).IsNull());
}

TEST(TxMemPool, AddLookupAndQuery)
{
    CTxMemPool pool;
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(pool.GetTransactionsUpdated(), 0u);

    CTransaction a = Tx({COutPoint(Id(1), 0), COutPoint(Id(1), 1)}, 2);
    a.nDoS = 7;
    const CTransaction b = Tx({COutPoint(Id(2), 0)}, 1);
    EXPECT_TRUE(pool.addUnchecked(a.GetHash(), a));
    EXPECT_TRUE(pool.addUnchecked(b.GetHash(), b));
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.GetTransactionsUpdated(), 2u);
    ExpectConsistent(pool);

    EXPECT_TRUE(pool.exists(a.GetHash()));
    EXPECT_FALSE(pool.exists(Id(99)));
    CTransaction copy;
    ASSERT_TRUE(pool.lookup(a.GetHash(), copy));
    EXPECT_EQ(copy, a);
    EXPECT_EQ(copy.GetHash(), a.GetHash());
    EXPECT_EQ(copy.nDoS, 7);
    CTransaction untouched = b;
    EXPECT_FALSE(pool.lookup(Id(99), untouched));
    EXPECT_EQ(untouched.GetHash(), b.GetHash());

    std::vector<uint256> expected = {a.GetHash(), b.GetHash()};
    std::sort(expected.begin(), expected.end());
    std::vector<uint256> v = {Id(5)};  // replaced, not appended to
    pool.queryHashes(v);
    EXPECT_EQ(v, expected);

    // Storing an id again overwrites the entry; the back pointers stay right.
    EXPECT_TRUE(pool.addUnchecked(a.GetHash(), a));
    EXPECT_EQ(pool.size(), 2u);
    EXPECT_EQ(pool.GetTransactionsUpdated(), 3u);
    ExpectConsistent(pool);

    pool.AddTransactionsUpdated(10);
    EXPECT_EQ(pool.GetTransactionsUpdated(), 13u);
    pool.clear();
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_TRUE(pool.mapNextTx.empty());
    EXPECT_EQ(pool.GetTransactionsUpdated(), 14u);
}

TEST(TxMemPool, RemoveWithAndWithoutDescendants)
{
    // parent -> child (spends both outputs of parent) -> grandchild; an
    // unrelated transaction next to them.
    const CTransaction parent = Tx({COutPoint(Id(1), 0)}, 2);
    const CTransaction child = Tx({COutPoint(parent.GetHash(), 0), COutPoint(parent.GetHash(), 1)}, 1);
    const CTransaction grandchild = Tx({COutPoint(child.GetHash(), 0)}, 1);
    const CTransaction other = Tx({COutPoint(Id(2), 0)}, 1);

    for (bool fRecursive : {false, true}) {
        CTxMemPool pool;
        for (const CTransaction& tx : {parent, child, grandchild, other}) Add(pool, tx);
        ASSERT_EQ(pool.GetTransactionsUpdated(), 4u);

        // Not pooled: nothing changes, not even the counter.
        EXPECT_TRUE(pool.remove(Tx({COutPoint(Id(3), 0)}, 1), fRecursive));
        EXPECT_EQ(pool.GetTransactionsUpdated(), 4u);
        EXPECT_EQ(pool.size(), 4u);

        EXPECT_TRUE(pool.remove(parent, fRecursive));
        ExpectConsistent(pool);
        EXPECT_FALSE(pool.exists(parent.GetHash()));
        EXPECT_TRUE(pool.exists(other.GetHash()));
        if (fRecursive) {
            EXPECT_EQ(pool.size(), 1u);
            EXPECT_EQ(pool.GetTransactionsUpdated(), 7u);
        } else {
            // The children stay, still indexed as spenders of the parent's outputs.
            EXPECT_EQ(pool.size(), 3u);
            EXPECT_EQ(pool.GetTransactionsUpdated(), 5u);
            LOCK(pool.cs);
            EXPECT_EQ(pool.mapNextTx.count(COutPoint(parent.GetHash(), 1)), 1u);
            EXPECT_EQ(pool.mapNextTx.count(COutPoint(Id(1), 0)), 0u);
        }
    }
}

TEST(TxMemPool, RemoveAnEntryOfThePoolItself)
{
    // Removing through a reference into mapTx: the entry dies during the call.
    CTxMemPool pool;
    const CTransaction parent = Tx({COutPoint(Id(1), 0)}, 1);
    const CTransaction child = Tx({COutPoint(parent.GetHash(), 0)}, 1);
    Add(pool, parent);
    Add(pool, child);
    {
        LOCK(pool.cs);
        EXPECT_TRUE(pool.remove(pool.mapTx.at(parent.GetHash()), true));
    }
    EXPECT_EQ(pool.size(), 0u);
    ExpectConsistent(pool);
}

TEST(TxMemPool, RemoveConflicts)
{
    const CTransaction pooled = Tx({COutPoint(Id(1), 0), COutPoint(Id(1), 1)}, 1);
    const CTransaction child = Tx({COutPoint(pooled.GetHash(), 0)}, 1);
    const CTransaction unrelated = Tx({COutPoint(Id(2), 0)}, 1);

    struct Case {
        const char* name;
        CTransaction blockTx;
        size_t nLeft;  // of the three pooled transactions
    };
    const Case cases[] = {
        // Another spend of one outpoint: the pooled spender and its child go.
        {"double spend", Tx({COutPoint(Id(1), 1), COutPoint(Id(5), 0)}, 3), 1},
        {"no common outpoint", Tx({COutPoint(Id(6), 0)}, 1), 3},
        // The same transaction is no conflict; it is removed on its own.
        {"the pooled transaction itself", pooled, 3},
        // Equality ignores the comment, so a copy with another comment (and so
        // another id) does not count as a conflict either.
        {"the same with another comment", Tx({COutPoint(Id(1), 0), COutPoint(Id(1), 1)}, 1, "other"), 3},
    };
    for (const Case& c : cases) {
        CTxMemPool pool;
        for (const CTransaction& tx : {pooled, child, unrelated}) Add(pool, tx);
        EXPECT_TRUE(pool.removeConflicts(c.blockTx)) << c.name;
        EXPECT_EQ(pool.size(), c.nLeft) << c.name;
        EXPECT_TRUE(pool.exists(unrelated.GetHash())) << c.name;
        ExpectConsistent(pool);
    }

    // A connected block's transaction that is pooled: removeConflicts keeps it,
    // remove takes it out, without its child.
    CTxMemPool pool;
    for (const CTransaction& tx : {pooled, child, unrelated}) Add(pool, tx);
    pool.removeConflicts(pooled);
    pool.remove(pooled, false);
    EXPECT_EQ(Hashes(pool).size(), 2u);
    EXPECT_TRUE(pool.exists(child.GetHash()));
    ExpectConsistent(pool);
}

TEST(TxMemPool, ConcurrentUse)
{
    // Writers add chains of transactions on outpoints of their own and take
    // them out again, by recursive removal or as conflicts of another spend;
    // readers query meanwhile. Afterwards the pool is empty, consistent, and
    // the counter holds every insert and removal.
    constexpr int WRITERS = 4;
    constexpr int READERS = 2;
    constexpr int ROUNDS = 200;
    constexpr int CHAIN = 5;
    CTxMemPool pool;
    std::atomic<bool> fDone{false};
    std::atomic<int> nConsistencyChecks{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; w++) {
        threads.emplace_back([&, w] {
            for (int r = 0; r < ROUNDS; r++) {
                const COutPoint root(Id(1'000'000 * (w + 1) + r), 0);
                std::vector<CTransaction> chain;
                chain.push_back(Tx({root}, 2));
                for (int i = 1; i < CHAIN; i++) chain.push_back(Tx({COutPoint(chain.back().GetHash(), 1)}, 2));
                for (const CTransaction& tx : chain) Add(pool, tx);
                for (const CTransaction& tx : chain) {
                    CTransaction copy;
                    EXPECT_TRUE(pool.lookup(tx.GetHash(), copy));
                }
                if (r % 2 == 0)
                    pool.remove(chain.front(), true);
                else
                    pool.removeConflicts(Tx({root}, 1, "block spend"));
                for (const CTransaction& tx : chain) EXPECT_FALSE(pool.exists(tx.GetHash()));
            }
        });
    }
    for (int r = 0; r < READERS; r++) {
        threads.emplace_back([&] {
            while (!fDone) {
                std::vector<uint256> v;
                pool.queryHashes(v);
                EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
                EXPECT_LE(pool.size(), static_cast<unsigned long>(WRITERS * CHAIN));
                pool.GetTransactionsUpdated();
                ExpectConsistent(pool);
                nConsistencyChecks++;
            }
        });
    }
    for (int w = 0; w < WRITERS; w++) threads[w].join();
    fDone = true;
    for (size_t i = WRITERS; i < threads.size(); i++) threads[i].join();

    EXPECT_GT(nConsistencyChecks.load(), 0);
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_TRUE(pool.mapNextTx.empty());
    EXPECT_EQ(pool.GetTransactionsUpdated(), static_cast<unsigned int>(2 * WRITERS * ROUNDS * CHAIN));
}
