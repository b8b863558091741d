// The collision tree as it was before removal went straight to an item's
// leaf, kept unchanged as the model the tree must match: same shape after
// every insert and removal, same items in the same order from every search.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Run/Run_RTree.h"

// Holds items with their bounding rectangles in a tree of nodes with up to six branches, where an
// inner branch carries the cover of its child. An insertion follows the branch whose area grows
// least and splits full nodes on the way back up, which can add a new root. A removal sets aside
// nodes left with too few branches and puts their branches back through the same insertion.
// Searches go depth first in branch order until the visitor returns false. Freed nodes are
// recycled through a free list, and the blocks holding them last until the destructor.
template <typename Item>
class ReferenceRTree {
 public:
  static constexpr int kMaxNodes = 6;
  // A split of seven branches stops a group at five so that the other gets two, and a removal
  // dissolves a node below the root that is left with one.
  static constexpr int kMinNodes = 2;
  using Visitor = bool (*)(Item item, void* context);  // false stops the search

  struct Node;
  struct Branch {
    // In a leaf this is the item's own rectangle and child is null; in an inner node it is the
    // cover of child, and item is not read.
    RTreeRect rect;
    Node* child;
    Item item;
  };
  struct Node {
    int32_t count;
    int32_t level;  // 0 for a leaf
    Branch branch[kMaxNodes];
    Node* nextFree;
  };

  explicit ReferenceRTree(int32_t nodesPerBlock = 1024) : nodesPerBlock_(nodesPerBlock > 0 ? nodesPerBlock : 1) {
    blocks_.push_back(NewBlock());
    root_ = AllocNode();
    root_->level = 0;
  }
  virtual ~ReferenceRTree() {
    // Nodes live inside the blocks, so they go with them. No destructor of Item runs, so Item
    // should be a plain value such as a pointer or an index.
    for (Node* block : blocks_) free(block);
  }
  ReferenceRTree(const ReferenceRTree&) = delete;
  ReferenceRTree& operator=(const ReferenceRTree&) = delete;

  Node* Root() const { return root_; }

  void Insert(const RTreeRect& rect, Item item) { InsertAt(Branch{rect, nullptr, item}, 0); }

  // False when the item was not found (after the retry under the root's cover).
  bool Remove(const RTreeRect& rect, Item item, bool retryWithCover) {
    // The rectangle steers the descent, so an item stored under a rectangle elsewhere can be
    // missed. The second try uses the cover of the whole tree, after the count test because
    // NodeCover reads branch 0.
    if (RemoveRect(rect, item)) return true;
    if (!retryWithCover || root_->count == 0) return false;
    return RemoveRect(NodeCover(root_), item);
  }

  // Every item whose rectangle overlaps; count grows by one per visited item.
  bool Search(const RTreeRect& rect, int32_t* count, Visitor visit, void* context) const {
    return SearchNode(root_, rect, count, visit, context);
  }
  bool SearchLine(float x0, float y0, float dx, float dy, int32_t* count, Visitor visit, void* context) const {
    return SearchLineNode(root_, x0, y0, dx, dy, count, visit, context);
  }

  static RTreeRect Combine(const RTreeRect& a, const RTreeRect& b) {
    RTreeRect r;
    for (int k = 0; k < 2; ++k) {
      r.min[k] = a.min[k] < b.min[k] ? a.min[k] : b.min[k];
      r.max[k] = a.max[k] > b.max[k] ? a.max[k] : b.max[k];
    }
    return r;
  }
  static float Area(const RTreeRect& r) {
    // Sides widen to 64 bits before the subtraction, so one from -2000000000 to 2000000000 gives
    // 4000000000 without overflow. Edges are not counted in: (0, 0)-(10, 5) has area 50.
    return float(int64_t(r.max[0]) - r.min[0]) * float(int64_t(r.max[1]) - r.min[1]);
  }
  // Needs at least one branch, since branch 0 is read without a look at count.
  static RTreeRect NodeCover(const Node* node) {
    RTreeRect r = node->branch[0].rect;
    for (int i = 1; i < node->count; ++i) r = Combine(r, node->branch[i].rect);
    return r;
  }

 private:
  Node* NewBlock() { return static_cast<Node*>(calloc(size_t(nodesPerBlock_), sizeof(Node))); }

  // Takes the node freed last, else the next slot of the last block, else a slot of a new block. A
  // recycled node keeps its old branches, hidden by the count of 0, and the caller must replace
  // the level of -1.
  Node* AllocNode() {
    Node* node;
    if (freeList_ != nullptr) {
      node = freeList_;
      freeList_ = node->nextFree;
    } else {
      if (usedInLastBlock_ == nodesPerBlock_) {
        blocks_.push_back(NewBlock());
        usedInLastBlock_ = 0;
      }
      node = &blocks_.back()[usedInLastBlock_++];
    }
    node->count = 0;
    node->level = -1;
    node->nextFree = nullptr;
    return node;
  }
  void FreeNode(Node* node) {
    node->nextFree = freeList_;
    freeList_ = node;
  }

  // Puts the branch into a node of the given level: 0 for an item, higher for a whole subtree. If
  // the root splits, a new root takes both halves; with two of six places used it cannot split, so
  // discard stays null.
  void InsertAt(const Branch& branch, int32_t level) {
    Node* split = nullptr;
    if (InsertRec(branch, root_, &split, level)) {
      Node* top = AllocNode();
      top->level = root_->level + 1;
      Node* discard = nullptr;
      AddBranch(Branch{NodeCover(root_), root_, Item{}}, top, &discard);
      AddBranch(Branch{NodeCover(split), split, Item{}}, top, &discard);
      root_ = top;
    }
  }

  // True when node split (the new node in *split).
  bool InsertRec(const Branch& branch, Node* node, Node** split, int32_t level) {
    if (node->level > level) {
      int i = PickBranch(branch.rect, node);
      Node* other = nullptr;
      if (!InsertRec(branch, node->branch[i].child, &other, level)) {
        node->branch[i].rect = Combine(branch.rect, node->branch[i].rect);
        return false;
      }
      // The split moved some of the child's branches to other, so the old rectangle may now be too
      // large; without a split, widening it is enough. Adding other can split this node in turn.
      node->branch[i].rect = NodeCover(node->branch[i].child);
      return AddBranch(Branch{NodeCover(other), other, Item{}}, node, split);
    }
    if (node->level == level) return AddBranch(branch, node, split);
    return false;
  }

  bool AddBranch(const Branch& branch, Node* node, Node** split) {
    if (node->count < kMaxNodes) {
      node->branch[node->count++] = branch;
      return false;
    }
    SplitNode(node, branch, split);
    return true;
  }

  // Least growth wins, then the smaller area, then the earlier branch. For (1, 1)-(2, 2), the
  // branches (0, 0)-(10, 10) and (0, 0)-(4, 4) both grow by 0, so the second is picked, with area
  // 16 against 100.
  int PickBranch(const RTreeRect& rect, const Node* node) const {
    int best = 0;
    float bestIncrease = 0.0f, bestArea = 0.0f;
    for (int i = 0; i < node->count; ++i) {
      const RTreeRect& r = node->branch[i].rect;
      float area = Area(r);
      float increase = Area(Combine(rect, r)) - area;
      if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
        best = i;
        bestIncrease = increase;
        bestArea = area;
      }
    }
    return best;
  }

  void SplitNode(Node* node, const Branch& extra, Node** split) {
    constexpr int kTotal = kMaxNodes + 1;
    Branch gathered[kTotal];
    for (int i = 0; i < kMaxNodes; ++i) gathered[i] = node->branch[i];
    gathered[kMaxNodes] = extra;
    RTreeRect cover = gathered[0].rect;
    for (int i = 1; i < kTotal; ++i) cover = Combine(cover, gathered[i].rect);
    const float coverArea = Area(cover);

    int group[kTotal];
    int groupCount[2] = {0, 0};
    RTreeRect groupCover[2] = {};
    float groupArea[2] = {0.0f, 0.0f};
    float area[kTotal];
    for (int i = 0; i < kTotal; ++i) {
      group[i] = -1;
      area[i] = Area(gathered[i].rect);
    }
    auto classify = [&](int i, int g) {
      group[i] = g;
      // The first rectangle is taken as it is, because combining it with the zeroed cover would
      // pull the origin into the group.
      groupCover[g] = groupCount[g] == 0 ? gathered[i].rect : Combine(gathered[i].rect, groupCover[g]);
      groupArea[g] = Area(groupCover[g]);
      ++groupCount[g];
    };

    // Waste can be negative: two equal 10 by 10 squares give 100 - 100 - 100 = -100. It cannot
    // fall below minus the area of the whole cover, so the search starts one lower.
    float worst = -coverArea - 1.0f;
    int seed0 = 0, seed1 = 1;
    for (int a = 0; a < kTotal - 1; ++a)
      for (int b = a + 1; b < kTotal; ++b) {
        float waste = Area(Combine(gathered[a].rect, gathered[b].rect)) - area[a] - area[b];
        if (waste > worst) {
          worst = waste;
          seed0 = a;
          seed1 = b;
        }
      }
    classify(seed0, 0);
    classify(seed1, 1);

    while (groupCount[0] + groupCount[1] < kTotal && groupCount[0] < kTotal - kMinNodes &&
           groupCount[1] < kTotal - kMinNodes) {
      float biggest = -1.0f;
      int chosen = 0, better = 0;
      for (int i = 0; i < kTotal; ++i) {
        if (group[i] != -1) continue;
        float growth0 = Area(Combine(gathered[i].rect, groupCover[0])) - groupArea[0];
        float growth1 = Area(Combine(gathered[i].rect, groupCover[1])) - groupArea[1];
        // Growth of 30 in group 0 and 10 in group 1 gives -20, so group 1 is better by 20. The
        // branch with the strongest preference is placed first; on a tie a later one takes over if
        // its group has fewer members.
        float diff = growth1 - growth0;
        int g = 0;
        if (diff < 0.0f) {
          g = 1;
          diff = -diff;
        }
        if (diff > biggest) {
          biggest = diff;
          chosen = i;
          better = g;
        } else if (diff == biggest && groupCount[g] < groupCount[better]) {
          chosen = i;
          better = g;
        }
      }
      classify(chosen, better);
    }
    if (groupCount[0] + groupCount[1] < kTotal) {
      // Here one group holds five and the other just its seed, so the single branch left goes to
      // the smaller group and brings it to kMinNodes.
      int g = groupCount[0] >= kTotal - kMinNodes ? 1 : 0;
      for (int i = 0; i < kTotal; ++i)
        if (group[i] == -1) classify(i, g);
    }

    const int32_t level = node->level;
    node->count = 0;
    Node* other = AllocNode();
    other->level = level;
    node->level = level;
    for (int i = 0; i < kTotal; ++i) {
      Node* into = group[i] == 0 ? node : other;
      into->branch[into->count++] = gathered[i];
    }
    *split = other;
  }

  // Moves the last branch into the gap, so index i may hold another branch afterwards; both call
  // sites leave their loop at once.
  static void Disconnect(Node* node, int i) {
    node->branch[i] = node->branch[node->count - 1];
    --node->count;
  }

  // True when found.
  bool RemoveRect(const RTreeRect& rect, Item item) {
    std::vector<Node*> reinsert;
    if (!RemoveRec(rect, item, root_, &reinsert)) return false;
    // The list takes nodes at its front and is emptied from its front.
    for (auto it = reinsert.rbegin(); it != reinsert.rend(); ++it) {
      Node* node = *it;
      // Branches return to the level they came from, which keeps the leaves at one depth. If a
      // leaf and then its parent were set aside, the parent's branches go in first.
      for (int i = 0; i < node->count; ++i) InsertAt(node->branch[i], node->level);
      FreeNode(node);
    }
    // Done after the reinsertion, which may still add branches to the root and needs it above the
    // levels being put back.
    if (root_->count == 1 && root_->level > 0) {
      Node* child = root_->branch[0].child;
      FreeNode(root_);
      root_ = child;
    }
    return true;
  }

  // Rectangles just guide the way down; the leaf compares items alone and takes out the first
  // match. As the calls return, each parent tightens its branch or sets the child aside.
  bool RemoveRec(const RTreeRect& rect, Item item, Node* node, std::vector<Node*>* reinsert) {
    if (node->level > 0) {
      for (int i = 0; i < node->count; ++i) {
        if (!RTreeRect_Overlap(rect, node->branch[i].rect)) continue;
        Node* child = node->branch[i].child;
        if (RemoveRec(rect, item, child, reinsert)) {
          if (child->count >= kMinNodes) {
            node->branch[i].rect = NodeCover(child);
          } else {
            reinsert->push_back(child);
            Disconnect(node, i);
          }
          return true;
        }
      }
      return false;
    }
    for (int i = 0; i < node->count; ++i) {
      if (node->branch[i].item == item) {
        Disconnect(node, i);
        return true;
      }
    }
    return false;
  }

  // False means that the visitor stopped the search, and it is passed up through the levels at
  // once. The item that stopped it is already counted; a null visitor leaves a plain count.
  bool SearchNode(const Node* node, const RTreeRect& rect, int32_t* count, Visitor visit, void* context) const {
    if (node->level > 0) {
      for (int i = 0; i < node->count; ++i)
        if (RTreeRect_Overlap(rect, node->branch[i].rect) &&
            !SearchNode(node->branch[i].child, rect, count, visit, context))
          return false;
      return true;
    }
    for (int i = 0; i < node->count; ++i) {
      if (!RTreeRect_Overlap(rect, node->branch[i].rect)) continue;
      ++*count;
      if (visit != nullptr && !visit(node->branch[i].item, context)) return false;
    }
    return true;
  }

  bool SearchLineNode(const Node* node, float x0, float y0, float dx, float dy, int32_t* count, Visitor visit,
                      void* context) const {
    for (int i = 0; i < node->count; ++i) {
      if (!RTree_LineHits(node->branch[i].rect, x0, y0, dx, dy)) continue;
      if (node->level > 0) {
        if (!SearchLineNode(node->branch[i].child, x0, y0, dx, dy, count, visit, context)) return false;
      } else {
        ++*count;
        if (visit != nullptr && !visit(node->branch[i].item, context)) return false;
      }
    }
    return true;
  }

  int32_t nodesPerBlock_;
  // Owns the memory of the nodes. It stores block addresses, so growing the vector does not move a
  // node.
  std::vector<Node*> blocks_;
  int32_t usedInLastBlock_ = 0;
  Node* freeList_ = nullptr;
  Node* root_ = nullptr;
};
