// The R-tree against a brute-force list of the same entries: random inserts, moves
// and removes, with rectangle and segment searches compared after every step.
#include "RTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

// Drives an RTree of Entry pointers with seeded random operations and checks every answer against
// a std::map from id to rectangle, which holds exactly the entries the tree should hold. Search
// results come back through the Collect callback, which appends ids to a vector passed as the
// context. CheckNode walks the nodes from the root to test the tree's shape and to count its
// entries against the map. A second test uses seven fixed boxes to pin down the first root split,
// an early stop and the shrink back to a leaf.
struct Entry {
    int id;
};

using Tree = RTree<Entry*, 6, 2>;

// The context must be a std::vector<int>*. Returning true lets the search go on; a false return
// ends it, as stopAtFirst shows below.
bool Collect(Entry* entry, void* context)
{
    static_cast<std::vector<int>*>(context)->push_back(entry->id);
    return true;
}

// The tree reports hits in its own node order while the map yields ids ascending, so sorting the
// hits makes the two lists comparable.
std::vector<int> Sorted(std::vector<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Every leaf's level is 0, every branch's rectangle covers its child's, and every
// non-root node holds 2 to 6 branches. Answers the number of leaf entries.
int CheckNode(const Tree& tree, const Tree::Node* node, bool root)
{
    EXPECT_LE(node->count, 6);
    if (!root) {
        EXPECT_GE(node->count, 2);
    }
    if (node->level == 0)
        return node->count;
    int entries = 0;
    for (int i = 0; i < node->count; ++i) {
        const Tree::Node* child = node->branch[i].child;
        // Levels drop by exactly one per step down, so all leaves lie at the same depth.
        EXPECT_EQ(child->level, node->level - 1);
        // Equality rather than mere covering: a rectangle left too large after a remove fails here
        // too.
        EXPECT_EQ(node->branch[i].rect, tree.Cover(child));
        entries += CheckNode(tree, child, false);
    }
    return entries;
}

// With span 1000 the corner lies in -1000..1000 and each side is 0 to 125 long, so edges reach
// 1125 and some rectangles have no width or height.
TreeRect RandomRect(std::mt19937& random, int span)
{
    std::uniform_int_distribution<int> at(-span, span);
    std::uniform_int_distribution<int> size(0, span / 8);
    const int x = at(random), y = at(random);
    return TreeRect{x, y, x + size(random), y + size(random)};
}

TEST(RTreeTest, MatchesBruteForceOverRandomInsertsMovesRemovesAndSearches)
{
    constexpr int kOperationsPerSeed = 40000;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        std::mt19937 random(seed);
        Tree tree(64); // small blocks, so that several are used and nodes are recycled
        // The tree files pointers into this vector, so it must not be resized while the tree is in
        // use.
        std::vector<Entry> entries(400);
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            entries[i].id = i;
        std::map<int, TreeRect> filed;
        for (int op = 0; op < kOperationsPerSeed; ++op) {
            const int id = static_cast<int>(random() % entries.size());
            // Of ten kinds, 0-3 insert, 4-5 move, 6-7 remove, 8 searches a rectangle and 9 a
            // segment.
            const int kind = static_cast<int>(random() % 10);
            auto it = filed.find(id);
            if (kind < 4) {
                // An id already filed is skipped, so each entry is in the tree at most once.
                if (it == filed.end()) {
                    const TreeRect rect = RandomRect(random, 1000);
                    tree.Insert(rect, &entries[id]);
                    filed[id] = rect;
                }
            } else if (kind < 6) {
                if (it != filed.end()) {
                    // Moves remove with the filed rectangle, or with a stale one and
                    // then the root's cover, as the index does.
                    const TreeRect stale = RandomRect(random, 1000);
                    // Remove answers true when it found nothing. A stale rectangle may still find
                    // the entry by luck; it then answers false, the entry is already out, and the
                    // second Remove must be skipped.
                    if (random() % 2 == 0 || tree.Remove(stale, &entries[id])) {
                        ASSERT_FALSE(tree.Remove(random() % 2 ? it->second : tree.Cover(tree.Root()), &entries[id]));
                    }
                    const TreeRect rect = RandomRect(random, 1000);
                    tree.Insert(rect, &entries[id]);
                    it->second = rect;
                }
            } else if (kind < 8) {
                if (it != filed.end()) {
                    ASSERT_FALSE(tree.Remove(it->second, &entries[id])) << "seed " << seed << " op " << op;
                    filed.erase(it);
                } else {
                    ASSERT_TRUE(tree.Remove(RandomRect(random, 1000), &entries[id])) << "nothing to remove";
                }
            } else if (kind == 8) {
                const TreeRect query = RandomRect(random, 1000);
                std::vector<int> found;
                int32_t count = 0;
                ASSERT_TRUE(tree.Search(tree.Root(), query, count, &Collect, &found));
                std::vector<int> expected;
                for (const auto& [key, rect] : filed) {
                    if (TreeRect_Overlap(rect, query))
                        expected.push_back(key);
                }
                ASSERT_EQ(Sorted(found), expected) << "seed " << seed << " op " << op;
                ASSERT_EQ(count, static_cast<int32_t>(expected.size()));
            } else {
                std::uniform_int_distribution<int> at(-1100, 1100);
                const int x1 = at(random), y1 = at(random);
                // About a third of the segments are made vertical.
                const int x2 = random() % 3 == 0 ? x1 : at(random);
                const int y2 = at(random);
                std::vector<int> found;
                const int32_t hits = tree.SearchLine(x1, y1, x2, y2, &Collect, &found);
                // The expected hits are those of the segment's bounding box widened by one, not of
                // the exact line: (0,0) to (10,40) reaches -1,-1 to 11,41, so a box off the
                // diagonal still counts.
                const TreeRect reach{std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 1,
                                     std::max(y1, y2) + 1};
                std::vector<int> expected;
                for (const auto& [key, rect] : filed) {
                    if (TreeRect_Overlap(rect, reach))
                        expected.push_back(key);
                }
                ASSERT_EQ(Sorted(found), expected) << "seed " << seed << " op " << op;
                ASSERT_EQ(hits, static_cast<int32_t>(expected.size()));
            }
            if (op % 997 == 0) {
                ASSERT_EQ(CheckNode(tree, tree.Root(), true), static_cast<int>(filed.size()));
            }
        }
        ASSERT_EQ(CheckNode(tree, tree.Root(), true), static_cast<int>(filed.size()));
    }
}

TEST(RTreeTest, SevenEntriesSplitTheRootIntoTwoLeavesAndSearchesStopWhenAsked)
{
    Tree tree;
    std::vector<Entry> entries(7);
    for (int i = 0; i < 7; ++i) {
        entries[i].id = i;
        tree.Insert(TreeRect{i * 10, 0, i * 10 + 5, 5}, &entries[i]);
        EXPECT_EQ(tree.Root()->level, i < 6 ? 0 : 1) << i;
    }
    ASSERT_EQ(tree.Root()->count, 2);
    EXPECT_EQ(tree.Root()->branch[0].child->level, 0);
    // Only the sum is checked, leaving the split free to divide the seven as it likes.
    EXPECT_EQ(tree.Root()->branch[0].child->count + tree.Root()->branch[1].child->count, 7);
    EXPECT_EQ(tree.BlockCount(), 1);

    // A vertical segment through the fourth box (x 30 to 35) finds it and its
    // neighbours within the one-pixel reach only.
    std::vector<int> found;
    EXPECT_EQ(tree.SearchLine(33, -20, 33, 40, &Collect, &found), 1);
    EXPECT_EQ(found, std::vector<int>{3});

    int32_t count = 0;
    found.clear();
    const auto stopAtFirst = [](Entry* entry, void* context) {
        static_cast<std::vector<int>*>(context)->push_back(entry->id);
        return false;
    };
    // The query overlaps all seven boxes, so a single hit proves that the callback's false ended
    // the search; that hit is still counted.
    EXPECT_FALSE(tree.Search(tree.Root(), TreeRect{0, 0, 100, 5}, count, stopAtFirst, &found));
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(count, 1);

    // Removing down to one entry brings the root back to a leaf.
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(tree.Remove(TreeRect{i * 10, 0, i * 10 + 5, 5}, &entries[i]));
    EXPECT_EQ(tree.Root()->level, 0);
    EXPECT_EQ(tree.Root()->count, 1);
    EXPECT_EQ(tree.Root()->branch[0].data, &entries[6]);
}

} // namespace
