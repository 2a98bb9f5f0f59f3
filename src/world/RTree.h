// A two-dimensional R-tree of integer rectangles (inclusive at both ends), areas
// in single precision, quadratic split, removal with reinsertion of underfull
// nodes. Nodes come from a pool of fixed-size blocks recycled through a free list,
// so filing and re-filing do not allocate once the pool has grown.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

// Files data values under integer rectangles and finds those whose rectangle overlaps a given one.
// Inner branches hold a rectangle covering their whole child, so a search skips a subtree as soon
// as that cover misses. Insertion walks down to the wanted level and carries splits back up,
// adding a new root when the old one splits; removal tightens covers on the way back and files the
// entries of underfull nodes again. All leaves stay at level 0 and at the same depth. Nodes belong
// to the tree's blocks, and a node taken out of the tree is reused by later splits.
struct TreeRect {
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
};

inline bool operator==(const TreeRect& a, const TreeRect& b)
{
    return a.minX == b.minX && a.minY == b.minY && a.maxX == b.maxX && a.maxY == b.maxY;
}

// Touching edges count: {0,0,4,4} overlaps {4,4,8,8} but not {5,0,8,4}. Both rectangles must have
// their minimum and maximum in order.
inline bool TreeRect_Overlap(const TreeRect& a, const TreeRect& b)
{
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// Each pair put in ascending order.
inline TreeRect TreeRect_Sorted(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    return TreeRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Data must be comparable with == and have a value for Data{}, which fills inner branches. A split
// shares MaxNodes + 1 entries between two nodes, so twice MinNodes must not exceed that number;
// the defaults need 4 of 7.
template <class Data, int MaxNodes = 6, int MinNodes = 2>
class RTree {
public:
    struct Node;
    struct Branch {
        TreeRect rect;
        Node* child;   // null in a leaf
        Data data;     // null in an inner node
    };
    struct Node {
        int32_t count;
        int32_t level; // 0 leaf, -1 fresh
        Branch branch[MaxNodes];
    };
    static_assert(sizeof(Node) >= sizeof(Node*), "a free node links through its first word");

    using Callback = bool (*)(Data data, void* context);

    explicit RTree(int32_t nodesPerBlock = 1024) : m_nodesPerBlock(std::max(nodesPerBlock, 1))
    {
        // An empty tree is a single leaf with no entries, so insertion and search need no case for
        // a missing root.
        m_root = TakeNode();
        m_root->level = 0;
    }
    virtual ~RTree()
    {
        // Free and used nodes alike live inside the blocks, so neither the tree nor the free list
        // has to be walked.
        for (Node* block : m_blocks)
            delete[] block;
    }
    // A member-by-member copy would share the blocks and delete them twice.
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    // A root split or a removal can replace the root, so fetch it again after the tree changes.
    Node* Root() const { return m_root; }

    // Data belongs at level 0. A branch filed higher would have a null child where the searches
    // descend.
    void Insert(const TreeRect& rect, Data data, int32_t level = 0)
    {
        InsertBranch(Branch{rect, nullptr, data}, level);
    }

    // True when nothing was removed.
    bool Remove(const TreeRect& rect, Data data)
    {
        // Filled from the lowest level upwards, as the recursion returns.
        std::vector<Node*> reinsert;
        if (!RemoveRec(rect, data, m_root, reinsert))
            return true;
        for (Node* node : reinsert) {
            // Each branch goes back at the level its node had, so a whole subtree lands at its old
            // height. The root is shortened only afterwards, which keeps that level present in the
            // tree.
            for (int32_t i = 0; i < node->count; ++i)
                InsertBranch(node->branch[i], node->level);
            // InsertBranch reads the branch by reference and may take nodes from the free list, so
            // the node is released only after its last branch is filed.
            FreeNode(node);
        }
        // A root with a single child only adds a level to each walk, so the child takes its place.
        // A leaf root stays, even with one entry or none.
        if (m_root->count == 1 && m_root->level > 0) {
            Node* old = m_root;
            m_root = old->branch[0].child;
            FreeNode(old);
        }
        return false;
    }

    // False when the callback stopped the search; count goes up for every leaf
    // entry that overlaps.
    bool Search(const Node* node, const TreeRect& rect, int32_t& count, Callback callback, void* context) const
    {
        // The walk reads the nodes in place, so the callback must not insert into or remove from
        // this tree.
        for (int32_t i = 0; i < node->count; ++i) {
            const Branch& branch = node->branch[i];
            if (!TreeRect_Overlap(rect, branch.rect))
                continue;
            if (node->level > 0) {
                if (!Search(branch.child, rect, count, callback, context))
                    return false;
            } else {
                // Counted before the call, so the entry at which the callback stops is included.
                ++count;
                if (!callback(branch.data, context))
                    return false;
            }
        }
        return true;
    }

    // The same walk with the visitor inlined: visit(data) answers false to stop.
    template <class Visitor>
    bool ForEachOverlap(const Node* node, const TreeRect& rect, Visitor& visit) const
    {
        for (int32_t i = 0; i < node->count; ++i) {
            const Branch& branch = node->branch[i];
            if (!TreeRect_Overlap(rect, branch.rect))
                continue;
            if (node->level > 0) {
                if (!ForEachOverlap(branch.child, rect, visit))
                    return false;
            } else if (!visit(branch.data)) {
                return false;
            }
        }
        return true;
    }

    // The number of leaf entries near the segment: those whose rectangle meets the
    // segment's own box widened by a margin on every side. The callers test the
    // segment itself afterwards; the widened box keeps every entry that test can
    // accept (its endpoints may be up to a pixel from the truncated ones given here).
    int32_t SearchLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Callback callback, void* context,
                       int32_t margin = 1) const
    {
        // Widened in 64 bits and clamped, so a coordinate near the int32_t limits does not wrap
        // round. The segment (5,9) to (2,3) with margin 1 gives the box {1,2,6,10}.
        const auto widen = [margin](int32_t v, int32_t sign) {
            const int64_t w = static_cast<int64_t>(v) + sign * static_cast<int64_t>(margin);
            return static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
        };
        const TreeRect reach{widen(std::min(x1, x2), -1), widen(std::min(y1, y2), -1), widen(std::max(x1, x2), 1),
                             widen(std::max(y1, y2), 1)};
        int32_t hits = 0;
        Search(m_root, reach, hits, callback, context);
        return hits;
    }

    TreeRect Cover(const Node* node) const
    {
        // Starts from a real entry, because starting from zeros would stretch the cover to the
        // origin. Only an empty node yields the zero rectangle.
        TreeRect rect = node->count > 0 ? node->branch[0].rect : TreeRect{0, 0, 0, 0};
        for (int32_t i = 1; i < node->count; ++i)
            rect = Combine(rect, node->branch[i].rect);
        return rect;
    }

    // Blocks allocated so far (the pool never returns them before the tree dies).
    int32_t BlockCount() const { return static_cast<int32_t>(m_blocks.size()); }

private:
    static TreeRect Combine(const TreeRect& a, const TreeRect& b)
    {
        return TreeRect{std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                        std::max(a.maxY, b.maxY)};
    }
    // Extent is maximum minus minimum, so a rectangle of a single column or row has area 0. The
    // values serve only for comparing choices.
    static float Area(const TreeRect& r)
    {
        return static_cast<float>(r.maxX - r.minX) * static_cast<float>(r.maxY - r.minY);
    }

    Node* TakeNode()
    {
        Node* node = nullptr;
        if (m_free) {
            node = m_free;
            Node* next = nullptr;
            // The link sits where count and level are kept, so it is read out before both are set
            // again below.
            std::memcpy(&next, static_cast<void*>(node), sizeof next);
            m_free = next;
        } else {
            // A block never moves once allocated, so node pointers stay valid while the pool
            // grows. With 1024 nodes per block, the 1025th node taken from the pool opens a second
            // one.
            if (m_blocks.empty() || m_usedInBlock == m_nodesPerBlock) {
                m_blocks.push_back(new Node[static_cast<size_t>(m_nodesPerBlock)]);
                m_usedInBlock = 0;
            }
            node = &m_blocks.back()[m_usedInBlock++];
        }
        node->count = 0;
        node->level = -1;
        return node;
    }
    // The node must already be out of the tree: the link overwrites its first bytes, count
    // included.
    void FreeNode(Node* node)
    {
        std::memcpy(static_cast<void*>(node), &m_free, sizeof m_free);
        m_free = node;
    }

    void InsertBranch(const Branch& branch, int32_t level)
    {
        Node* sibling = nullptr;
        // A split that reaches the top puts a new root over both halves. The tree gains height
        // only here, which keeps all leaves equally deep.
        if (InsertRec(branch, m_root, &sibling, level)) {
            Node* root = TakeNode();
            root->level = m_root->level + 1;
            root->branch[0] = Branch{Cover(m_root), m_root, Data{}};
            root->branch[1] = Branch{Cover(sibling), sibling, Data{}};
            root->count = 2;
            m_root = root;
        }
    }

    // True when the node split (the new node in *sibling).
    bool InsertRec(const Branch& branch, Node* node, Node** sibling, int32_t level)
    {
        if (node->level > level) {
            const int32_t at = PickBranch(branch.rect, node);
            Node* other = nullptr;
            if (!InsertRec(branch, node->branch[at].child, &other, level)) {
                // Without a split the child only gained an entry, so growing its rectangle is
                // enough.
                node->branch[at].rect = Combine(branch.rect, node->branch[at].rect);
                return false;
            }
            // A split moved some of the child's entries to the sibling, so its cover is worked out
            // afresh. The sibling then needs a place in this node, which may split in turn.
            node->branch[at].rect = Cover(node->branch[at].child);
            return AddBranch(Branch{Cover(other), other, Data{}}, node, sibling);
        }
        return AddBranch(branch, node, sibling);
    }

    bool AddBranch(const Branch& branch, Node* node, Node** sibling)
    {
        if (node->count < MaxNodes) {
            node->branch[node->count++] = branch;
            return false;
        }
        SplitNode(node, branch, sibling);
        return true;
    }

    int32_t PickBranch(const TreeRect& rect, const Node* node) const
    {
        int32_t best = 0;
        float bestGrowth = 0.0f;
        float bestArea = 0.0f;
        for (int32_t i = 0; i < node->count; ++i) {
            const float area = Area(node->branch[i].rect);
            const float growth = Area(Combine(rect, node->branch[i].rect)) - area;
            // Least growth wins, then the smaller area, then the earlier branch. For {12,0,14,10},
            // a branch {0,0,10,10} grows from 100 to 140 and {20,0,30,10} from 100 to 180, so the
            // first is picked.
            if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
                best = i;
                bestGrowth = growth;
                bestArea = area;
            }
        }
        return best;
    }

    void SplitNode(Node* node, const Branch& extra, Node** sibling)
    {
        constexpr int32_t kAll = MaxNodes + 1;
        Branch all[kAll];
        // Worked on as copies, since the node is emptied and refilled below.
        for (int32_t i = 0; i < MaxNodes; ++i)
            all[i] = node->branch[i];
        all[MaxNodes] = extra;
        int32_t group[kAll];
        std::fill(std::begin(group), std::end(group), -1);
        TreeRect cover[2];
        float coverArea[2];
        int32_t counts[2] = {0, 0};
        float areas[kAll];
        for (int32_t i = 0; i < kAll; ++i)
            areas[i] = Area(all[i].rect);
        // Seeds: the pair that would waste the most area together.
        int32_t seed0 = 0, seed1 = 1;
        float worst = 0.0f;
        bool first = true;
        for (int32_t i = 0; i < kAll - 1; ++i) {
            for (int32_t j = i + 1; j < kAll; ++j) {
                const float waste = Area(Combine(all[i].rect, all[j].rect)) - areas[i] - areas[j];
                // Waste can be negative: two equal rectangles of area 100 give -100. The flag
                // takes the first pair whatever its sign.
                if (first || waste > worst) {
                    worst = waste;
                    seed0 = i;
                    seed1 = j;
                    first = false;
                }
            }
        }
        const auto classify = [&](int32_t i, int32_t g) {
            group[i] = g;
            // The first entry of a group sets its cover, which holds no value before that.
            cover[g] = counts[g] == 0 ? all[i].rect : Combine(cover[g], all[i].rect);
            coverArea[g] = Area(cover[g]);
            ++counts[g];
        };
        classify(seed0, 0);
        classify(seed1, 1);
        // Stopping here leaves enough entries for the other group to reach MinNodes. With the
        // defaults a group stops at 5 of 7, and the other ends with 2.
        constexpr int32_t kMostPerGroup = kAll - MinNodes;
        while (counts[0] + counts[1] < kAll && counts[0] < kMostPerGroup && counts[1] < kMostPerGroup) {
            // Below any possible difference, so the first entry without a group is always chosen
            // and the index is valid.
            float biggest = -1.0f;
            int32_t chosen = -1;
            int32_t chosenGroup = 0;
            for (int32_t i = 0; i < kAll; ++i) {
                if (group[i] != -1)
                    continue;
                const float growth0 = Area(Combine(all[i].rect, cover[0])) - coverArea[0];
                const float growth1 = Area(Combine(all[i].rect, cover[1])) - coverArea[1];
                float diff = growth1 - growth0;
                // The entry goes where it causes less growth: with growths of 20 and 50 the
                // difference is 30 and group 0 gets it. The entry with the largest difference is
                // placed first, while its preferred cover is still small.
                const int32_t g = diff >= 0.0f ? 0 : 1;
                if (diff < 0.0f)
                    diff = -diff;
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i;
                    chosenGroup = g;
                } else if (diff == biggest && counts[g] < counts[chosenGroup]) {
                    chosen = i;
                    chosenGroup = g;
                }
            }
            classify(chosen, chosenGroup);
        }
        if (counts[0] + counts[1] < kAll) {
            const int32_t rest = counts[0] >= kMostPerGroup ? 1 : 0;
            for (int32_t i = 0; i < kAll; ++i) {
                if (group[i] == -1)
                    classify(i, rest);
            }
        }
        Node* other = TakeNode();
        other->level = node->level;
        // The node keeps group 0 at its old address, so the parent's child pointer still holds;
        // InsertRec renews the rectangle.
        node->count = 0;
        for (int32_t i = 0; i < kAll; ++i) {
            Node* into = group[i] == 0 ? node : other;
            into->branch[into->count++] = all[i];
        }
        *sibling = other;
    }

    // True when the data was removed below the node.
    bool RemoveRec(const TreeRect& rect, Data data, Node* node, std::vector<Node*>& reinsert)
    {
        if (node->level > 0) {
            for (int32_t i = 0; i < node->count; ++i) {
                if (!TreeRect_Overlap(rect, node->branch[i].rect))
                    continue;
                Node* child = node->branch[i].child;
                // Covers may overlap, so a miss in one subtree does not rule out the next.
                if (!RemoveRec(rect, data, child, reinsert))
                    continue;
                if (child->count >= MinNodes) {
                    node->branch[i].rect = Cover(child);
                } else {
                    // The child leaves with its remaining branches, which Remove files again. This
                    // node may now be underfull too, which its own caller checks.
                    reinsert.push_back(child);
                    DisconnectBranch(node, i);
                }
                return true;
            }
            return false;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            // Only the data is compared here; the rectangle just steers the descent, so it must
            // overlap the one the entry was filed under. If a value is filed more than once, a
            // single entry goes.
            if (node->branch[i].data == data) {
                DisconnectBranch(node, i);
                return true;
            }
        }
        return false;
    }

    // The last branch fills the gap, as order within a node carries no meaning. Index i then holds
    // another branch, so callers leave their loop at once.
    static void DisconnectBranch(Node* node, int32_t i)
    {
        node->branch[i] = node->branch[node->count - 1];
        --node->count;
    }

    int32_t m_nodesPerBlock;
    std::vector<Node*> m_blocks;
    // Counts only the newest block; earlier blocks are used up, and their nodes return through
    // m_free.
    int32_t m_usedInBlock = 0;
    Node* m_free = nullptr;
    Node* m_root = nullptr;
};
