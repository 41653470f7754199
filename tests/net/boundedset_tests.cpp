// The bounded set of items a peer is known to have.
#include "net/boundedset.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
// Items come out in ascending value, not insertion order, so the lists show what remains, not its
// age.
std::vector<int> Elements(const CBoundedSet<int>& set)
{
    return std::vector<int>(set.begin(), set.end());
}
} // namespace

TEST(BoundedSet, OldestLeavesFirst)
{
    CBoundedSet<int> set(2);
    EXPECT_TRUE(set.insert(1).second);
    EXPECT_TRUE(set.insert(2).second);
    EXPECT_TRUE(set.insert(3).second);
    EXPECT_EQ(Elements(set), (std::vector<int>{2, 3}));

    // Present already: nothing changes, not even its age.
    EXPECT_FALSE(set.insert(2).second);
    EXPECT_EQ(Elements(set), (std::vector<int>{2, 3}));
    // Had the refused insert renewed 2, 3 would leave here instead.
    set.insert(4);
    EXPECT_EQ(Elements(set), (std::vector<int>{3, 4}));
    EXPECT_EQ(set.count(2), 0u);
}

TEST(BoundedSet, UnboundedShrinkAndClear)
{
    CBoundedSet<int> set;  // 0: no limit
    for (int i = 0; i < 100; i++)
        set.insert(i);
    EXPECT_EQ(set.size(), 100u);

    // Lowering the limit evicts at once: the 97 oldest go.
    set.max_size(3);
    EXPECT_EQ(Elements(set), (std::vector<int>{97, 98, 99}));
    // 97 leaves as the oldest, though 5 is now the smallest value.
    set.insert(5);
    EXPECT_EQ(Elements(set), (std::vector<int>{5, 98, 99}));

    set.clear();
    EXPECT_TRUE(set.empty());
    set.insert(7);
    set.insert(8);
    set.insert(9);
    // The limit of 3 outlasts clear(), so this fourth insert pushes out 7.
    set.insert(10);
    EXPECT_EQ(Elements(set), (std::vector<int>{8, 9, 10}));
}
