// The instance R-tree: the split and its tie-breaks, removal with
// re-insertion and the retry under the root's cover, and rectangle and line
// searches against a brute-force scan of random scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Run/Run_RTree.h"

namespace {

using Tree = RTree<int>;

// The lower corner comes first; nothing here swaps the corners, so callers must pass x0 <= x1 and
// y0 <= y1.
RTreeRect R(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return RTreeRect{{x0, y0}, {x1, y1}}; }

// Search visitor: context must point to a vector of int that outlives the search. Returning true
// lets the search go on to the next hit.
bool Collect(int item, void* context) {
  static_cast<std::vector<int>*>(context)->push_back(item);
  return true;
}

// The hits come in the tree's own order, so callers expecting more than one must sort them before
// comparing. The reported count is checked against the visits on the way.
std::vector<int> Query(const Tree& tree, const RTreeRect& r) {
  std::vector<int> out;
  int32_t count = 0;
  EXPECT_TRUE(tree.Search(r, &count, Collect, &out));
  EXPECT_EQ(int32_t(out.size()), count);
  return out;
}

// Walks the subtree depth first in slot order, which the exact lists in the split test rely on.
// Level 0 is a leaf, whose slots hold items; above it they hold child nodes.
std::vector<int> Items(const Tree::Node* node) {
  std::vector<int> out;
  for (int i = 0; i < node->count; ++i) {
    if (node->level == 0) {
      out.push_back(node->slot[i].item);
    } else {
      std::vector<int> below = Items(node->slot[i].child);
      out.insert(out.end(), below.begin(), below.end());
    }
  }
  return out;
}

TEST(RTreeTest, SevenItemsSplitTheRootLeaf) {
  Tree tree(4);
  for (int i = 0; i < 7; ++i) tree.Insert(R(i * 10, 0, i * 10 + 5, 5), i);
  const Tree::Node* root = tree.Root();
  EXPECT_EQ(1, root->level);
  ASSERT_EQ(2, root->count);
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(0, root->slot[b].child->level);
    EXPECT_GE(root->slot[b].child->count, 2);
    // With at least 2 of the 7 items in each leaf, neither can have more than 7 - 2 = 5.
    EXPECT_LE(root->slot[b].child->count, 5);
  }
}

TEST(RTreeTest, SevenIdenticalRectanglesSplitFiveAndTwo) {
  Tree tree;
  // Equal rectangles make neither group grow more than the other, so only the tie-breaks decide
  // where each item goes.
  for (int i = 0; i < 7; ++i) tree.Insert(R(0, 0, 4, 4), i);
  const Tree::Node* root = tree.Root();
  ASSERT_EQ(2, root->count);
  // Seeds 0 and 1; 2..5 join group 0 one by one; 6 goes to group 1.
  EXPECT_EQ((std::vector<int>{0, 2, 3, 4, 5}), Items(root->slot[0].child));
  EXPECT_EQ((std::vector<int>{1, 6}), Items(root->slot[1].child));
}

TEST(RTreeTest, EdgesTouchingOverlap) {
  Tree tree;
  tree.Insert(R(0, 0, 10, 10), 1);
  EXPECT_EQ(std::vector<int>{1}, Query(tree, R(10, 10, 20, 20)));
  EXPECT_EQ(std::vector<int>{}, Query(tree, R(11, 0, 20, 20)));
}

TEST(RTreeTest, AStoppingVisitorCountsOne) {
  Tree tree;
  for (int i = 0; i < 20; ++i) tree.Insert(R(0, 0, 1, 1), i);
  int32_t count = 0;
  EXPECT_FALSE(tree.Search(R(0, 0, 1, 1), &count, [](int, void*) { return false; }, nullptr));
  EXPECT_EQ(1, count);
  count = 0;
  // A null visitor only counts: the search runs to its end and returns true.
  EXPECT_TRUE(tree.Search(R(0, 0, 1, 1), &count, nullptr, nullptr));
  EXPECT_EQ(20, count);
}

TEST(RTreeTest, RemovalUnderStaleBoundsUsesTheRootCover) {
  Tree tree;
  for (int i = 0; i < 30; ++i) tree.Insert(R(i * 3, i, i * 3 + 2, i + 2), i);
  // The rectangles end at x 89 and y 31, so nothing is found at 500; only the last argument set to
  // true lets the removal look under the root's cover.
  EXPECT_FALSE(tree.Remove(R(500, 500, 501, 501), 7, false));
  EXPECT_TRUE(tree.Remove(R(500, 500, 501, 501), 7, true));
  EXPECT_FALSE(tree.Remove(R(500, 500, 501, 501), 7, true));  // gone: nothing changes
  std::vector<int> left = Items(tree.Root());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(29u, left.size());
  EXPECT_EQ(left.end(), std::find(left.begin(), left.end(), 7));
}

TEST(RTreeTest, EmptiedLeavesAreReinsertedAndALoneChildBecomesTheRoot) {
  Tree tree;
  for (int i = 0; i < 7; ++i) tree.Insert(R(i * 10, 0, i * 10 + 5, 5), i);
  ASSERT_EQ(1, tree.Root()->level);
  std::vector<int> smaller = Items(tree.Root()->slot[1].child);
  // Remove all but one entry of the smaller leaf: its last entry is re-inserted
  // and the root, left with one child, gives way to it.
  for (size_t k = 0; k + 1 < smaller.size(); ++k) {
    int item = smaller[k];
    EXPECT_TRUE(tree.Remove(R(item * 10, 0, item * 10 + 5, 5), item, false));
  }
  EXPECT_EQ(0, tree.Root()->level);
  // For a leaf of two: one is removed, the other joins the five, and 7 - 2 + 1 = 6 remain in the
  // root leaf.
  EXPECT_EQ(7 - int(smaller.size()) + 1, tree.Root()->count);
}

TEST(RTreeTest, VerticalLineVisitsTheColumnsThatHoldIt) {
  Tree tree;
  tree.Insert(R(0, 0, 4, 4), 1);    // holds x 3
  tree.Insert(R(4, 0, 8, 4), 2);    // does not
  tree.Insert(R(0, 10, 4, 12), 3);  // below the segment's end
  std::vector<int> out;
  int32_t count = 0;
  // The start point is followed by the extent, not an end point: this runs from (3, 0) to (3, 8).
  EXPECT_TRUE(tree.SearchLine(3, 0, 0, 8, &count, Collect, &out));
  EXPECT_EQ(std::vector<int>{1}, out);
}

// Random scenes: the tree's hits are the brute-force hits, through inserts
// and removals.
TEST(RTreeTest, SearchesMatchABruteForceScan) {
  std::mt19937 rng(1234);
  for (int scene = 0; scene < 20; ++scene) {
    Tree tree(8);
    std::vector<RTreeRect> rects;
    std::vector<bool> live;
    // Sides are 0 to size - 1 long, so rectangles of no width or height can occur too.
    auto randomRect = [&](int size) {
      int32_t x = int32_t(rng() % 1000), y = int32_t(rng() % 1000);
      return R(x, y, x + int32_t(rng() % size), y + int32_t(rng() % size));
    };
    for (int i = 0; i < 400; ++i) {
      rects.push_back(randomRect(60));
      live.push_back(true);
      tree.Insert(rects.back(), i);
    }
    // Takes out 0, 3 and so on up to 399: 134 items go and 266 stay.
    for (int i = 0; i < 400; i += 3) {
      ASSERT_TRUE(tree.Remove(rects[size_t(i)], i, false));
      live[size_t(i)] = false;
    }
    for (int q = 0; q < 50; ++q) {
      RTreeRect query = randomRect(200);
      std::vector<int> expected;
      for (size_t i = 0; i < rects.size(); ++i)
        if (live[i] && RTreeRect_Overlap(rects[i], query)) expected.push_back(int(i));
      std::vector<int> got = Query(tree, query);
      std::sort(got.begin(), got.end());
      EXPECT_EQ(expected, got);

      float x0 = float(rng() % 1000), y0 = float(rng() % 1000);
      // The remainder is unsigned, so it is cast to int before 300 is taken off; otherwise a value
      // such as 10 would wrap instead of giving -290. dx can be 0, a vertical line.
      float dx = float(rng() % 300), dy = float(int(rng() % 600) - 300);
      std::vector<int> lineExpected, lineGot;
      for (size_t i = 0; i < rects.size(); ++i)
        if (live[i] && RTree_LineHits(rects[i], x0, y0, dx, dy)) lineExpected.push_back(int(i));
      int32_t count = 0;
      tree.SearchLine(x0, y0, dx, dy, &count, Collect, &lineGot);
      std::sort(lineGot.begin(), lineGot.end());
      EXPECT_EQ(lineExpected, lineGot) << "line from " << x0 << "," << y0 << " by " << dx << "," << dy;
    }
  }
}

}  // namespace
