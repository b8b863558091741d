// The spatial index of the collision system: a two-dimensional R-tree over
// integer rectangles (Guttman's, with the quadratic split), at most 6 and at
// least 2 branches per node, node areas in float, nodes from a pool of fixed
// blocks with a free list.
//
// The order in which searches visit items follows the tree's shape, so the
// choice of branch, the split and the removal below are exactly as written:
// they decide the order of collision lists. In particular:
// - a branch is chosen by least area increase, then least area, then the
//   earlier branch;
// - the split seeds are the first pair with the greatest waste; the others go
//   by greatest preference, an equal score moving to a smaller group;
// - removal re-inserts the branches of nodes left with fewer than 2 entries,
//   newest node first, and may retry under the root's cover so an entry filed
//   under stale bounds is still found.
//
// Rectangles are closed: two overlap when each one's max is at or above the
// other's min on both axes. Areas are (max - min) products without +1.
//
// Every node knows its parent and every item its leaf (through the tree's
// link policy), so a removal goes straight to the item's leaf. It must still
// do what a search from the root for the given rectangle did: it removes the
// item only when every branch rectangle on the way down overlaps that
// rectangle. That search stops at the first matching item, which is the one
// item as long as no item is in the tree twice; a tree that is given an item
// it already holds falls back to that search until it is empty again.
//
// A branch's rectangle is always the cover of its child, so an insertion or
// a removal stops going up where a rectangle comes out unchanged. The choice
// of branch looks at a node's branches four at a time with the same float
// operations as one at a time, so it picks the same branch.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <type_traits>
#include <unordered_map>
#include <vector>

struct RTreeRect {
  int32_t min[2];
  int32_t max[2];
};

inline bool RTreeRect_Overlap(const RTreeRect& a, const RTreeRect& b) {
  return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1];
}

// Whether a segment from (x0, y0) with delta (dx, dy), dx >= 0, crosses the
// rectangle; whole pixels count (+1 on both deltas of the slope).
bool RTree_LineHits(const RTreeRect& r, float x0, float y0, float dx, float dy);

// The leaf that holds an item and the id of the tree the leaf belongs to.
struct RTreeLink {
  void* leaf = nullptr;
  uint32_t tree = 0;
};

// The default link policy: a table beside the tree, for any hashable item.
template <typename Item>
class RTreeSideLinks {
 public:
  RTreeLink Load(Item item) const {
    auto it = links_.find(item);
    return it != links_.end() ? it->second : RTreeLink{};
  }
  void Store(Item item, RTreeLink link) { links_[item] = link; }
  void Drop(Item item) { links_.erase(item); }

 private:
  std::unordered_map<Item, RTreeLink> links_;
};

// Each tree's id, so that a link left by a tree that is gone is never read.
inline uint32_t RTree_NewId() {
  static std::atomic<uint32_t> next{0};
  uint32_t id = next.fetch_add(1, std::memory_order_relaxed) + 1;
  return id != 0 ? id : next.fetch_add(1, std::memory_order_relaxed) + 1;
}

template <typename Item, typename Links = RTreeSideLinks<Item>>
class RTree {
  static_assert(std::is_trivially_copyable_v<Item>, "an item shares its slot with a child link");

 public:
  static constexpr int kMaxNodes = 6;
  static constexpr int kMinNodes = 2;
  using Visitor = bool (*)(Item item, void* context);  // false stops the search

  struct Node;
  // What a branch leads to: a child in an inner node, an item in a leaf.
  union Slot {
    Node* child;
    Item item;
  };
  // A node's rectangles lie side by side after the parent link and the
  // counts, so a search or a choice of branch reads them from two cache lines.
  struct alignas(64) Node {
    Node* parent;  // null for the root
    int32_t count;
    int32_t level;  // 0 for a leaf
    RTreeRect rect[kMaxNodes];
    Slot slot[kMaxNodes];
    Node* nextFree;
  };
  // A branch on its way into a node.
  struct Branch {
    RTreeRect rect;
    Slot slot;
  };

  explicit RTree(int32_t nodesPerBlock = 1024) : nodesPerBlock_(nodesPerBlock > 0 ? nodesPerBlock : 1) {
    blocks_.push_back(NewBlock());
    root_ = AllocNode();
    root_->level = 0;
  }
  virtual ~RTree() {
    for (Node* block : blocks_) free(block);
  }
  RTree(const RTree&) = delete;
  RTree& operator=(const RTree&) = delete;

  Node* Root() const { return root_; }

  void Insert(const RTreeRect& rect, Item item) {
    if (!twice_ && LeafOf(item, nullptr) != nullptr) twice_ = true;
    Branch b{rect, {}};
    b.slot.item = item;
    InsertAt(b, 0);
  }

  // False when the item was not found (after the retry under the root's cover).
  bool Remove(const RTreeRect& rect, Item item, bool retryWithCover) {
    if (twice_) {
      bool found = RemoveRect(rect, item) ||
                   (retryWithCover && root_->count != 0 && RemoveRect(NodeCover(root_), item));
      if (root_->level == 0 && root_->count == 0) twice_ = false;
      return found;
    }
    int slot = 0;
    Node* leaf = LeafOf(item, &slot);
    if (leaf == nullptr) return false;
    // Every rectangle on the way down holds the entry's, so a rectangle that
    // meets the entry meets them all; only one that misses it needs the way.
    if (!RTreeRect_Overlap(rect, leaf->rect[slot])) {
      Step path[kMaxDepth];
      const int depth = PathTo(leaf, path);
      if (!PathOverlaps(path, depth, rect) &&
          (!retryWithCover || root_->count == 0 || !PathOverlaps(path, depth, NodeCover(root_))))
        return false;
    }
    RemoveFrom(leaf, slot);
    return true;
  }

  // Every item whose rectangle overlaps; count grows by one per visited item.
  bool Search(const RTreeRect& rect, int32_t* count, Visitor visit, void* context) const {
    return SearchNode(root_, Query(rect), count, visit, context);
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
    return float(int64_t(r.max[0]) - r.min[0]) * float(int64_t(r.max[1]) - r.min[1]);
  }
  static RTreeRect NodeCover(const Node* node) {
    RTreeRect r = node->rect[0];
    for (int i = 1; i < node->count; ++i) r = Combine(r, node->rect[i]);
    return r;
  }

  // The link policy (the tests look through it).
  Links& ItemLinks() { return links_; }

 private:
  // Nodes hold at least two branches, so 64 levels are more than memory holds.
  static constexpr int kMaxDepth = 64;
  struct Step {
    Node* parent;
    int index;  // of the child in its parent
  };

  static bool SameRect(const RTreeRect& a, const RTreeRect& b) {
    return a.min[0] == b.min[0] && a.min[1] == b.min[1] && a.max[0] == b.max[0] && a.max[1] == b.max[1];
  }
  static Branch BranchOf(const Node* node, int i) { return Branch{node->rect[i], node->slot[i]}; }
  static Branch ChildBranch(Node* child) {
    Branch b{NodeCover(child), {}};
    b.slot.child = child;
    return b;
  }
  static int IndexIn(const Node* parent, const Node* child) {
    int i = 0;
    while (parent->slot[i].child != child) ++i;
    return i;
  }

#if defined(__SSE2__)
  // A rectangle r as one vector {min0, min1, max0, max1} overlaps the query
  // when no lane of r is above high ({max0, max1, top, top}) and no lane of
  // low ({bottom, bottom, min0, min1}) is above r.
  struct QueryRect {
    __m128i high, low;
  };
  static QueryRect Query(const RTreeRect& q) {
    return QueryRect{_mm_setr_epi32(q.max[0], q.max[1], INT32_MAX, INT32_MAX),
                     _mm_setr_epi32(INT32_MIN, INT32_MIN, q.min[0], q.min[1])};
  }
  // Bit i set when branch i overlaps. Every node has room for kMaxNodes
  // branches, so all of them are read and the unused ones masked off.
  static unsigned OverlapMask(const Node* node, const QueryRect& q) {
    unsigned mask = 0;
    for (int i = 0; i < kMaxNodes; ++i) {
      const __m128i r = _mm_load_si128(reinterpret_cast<const __m128i*>(&node->rect[i]));
      const __m128i outside = _mm_or_si128(_mm_cmpgt_epi32(r, q.high), _mm_cmpgt_epi32(q.low, r));
      mask |= unsigned(_mm_movemask_epi8(outside) == 0) << i;
    }
    return mask & ((1u << node->count) - 1u);
  }
#else
  using QueryRect = RTreeRect;
  static QueryRect Query(const RTreeRect& q) { return q; }
  static unsigned OverlapMask(const Node* node, const QueryRect& q) {
    unsigned mask = 0;
    for (int i = 0; i < node->count; ++i) mask |= unsigned(RTreeRect_Overlap(q, node->rect[i])) << i;
    return mask;
  }
#endif

  bool SearchNode(const Node* node, const QueryRect& q, int32_t* count, Visitor visit, void* context) const {
    for (unsigned mask = OverlapMask(node, q); mask != 0; mask &= mask - 1) {
      const Slot& s = node->slot[__builtin_ctz(mask)];
      if (node->level > 0) {
        if (!SearchNode(s.child, q, count, visit, context)) return false;
      } else {
        ++*count;
        if (visit != nullptr && !visit(s.item, context)) return false;
      }
    }
    return true;
  }

  Node* NewBlock() {
    const size_t bytes = size_t(nodesPerBlock_) * sizeof(Node);
    void* block = aligned_alloc(alignof(Node), bytes);
    if (block == nullptr) abort();
    return static_cast<Node*>(memset(block, 0, bytes));
  }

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
    node->parent = nullptr;
    node->nextFree = nullptr;
    return node;
  }
  // A free node holds nothing, so a link to it finds no item.
  void FreeNode(Node* node) {
    node->count = 0;
    node->level = -1;
    node->nextFree = freeList_;
    freeList_ = node;
  }

  // The leaf that holds the item (and the item's place in it), or null. Nodes
  // stay in their blocks for the tree's life, so a link of this tree can be
  // followed even when stale.
  Node* LeafOf(Item item, int* slot) const {
    const RTreeLink link = links_.Load(item);
    if (link.tree != id_ || link.leaf == nullptr) return nullptr;
    Node* leaf = static_cast<Node*>(link.leaf);
    if (leaf->level != 0) return nullptr;
    for (int i = 0; i < leaf->count; ++i)
      if (leaf->slot[i].item == item) {
        if (slot != nullptr) *slot = i;
        return leaf;
      }
    return nullptr;
  }

  // A branch has come to node (its leaf or its parent).
  void Placed(const Branch& branch, Node* node) {
    if (node->level == 0)
      links_.Store(branch.slot.item, RTreeLink{node, id_});
    else
      branch.slot.child->parent = node;
  }

  void InsertAt(const Branch& branch, int32_t level) {
    Step path[kMaxDepth];
    int depth = 0;
    Node* node = root_;
    if (node->level < level) return;
    while (node->level > level) {
      const int i = PickBranch(branch.rect, node);
      path[depth++] = Step{node, i};
      node = node->slot[i].child;
    }
    Node* split = nullptr;
    bool didSplit = AddBranch(branch, node, &split);
    while (depth > 0) {
      const Step& up = path[--depth];
      RTreeRect& r = up.parent->rect[up.index];
      if (!didSplit) {
        const RTreeRect grown = Combine(branch.rect, r);
        // Every rectangle above holds this one, so none of them grows.
        if (SameRect(grown, r)) break;
        r = grown;
        continue;
      }
      r = NodeCover(up.parent->slot[up.index].child);
      Node* other = split;
      split = nullptr;
      didSplit = AddBranch(ChildBranch(other), up.parent, &split);
    }
    if (didSplit) {
      Node* top = AllocNode();
      top->level = root_->level + 1;
      Node* discard = nullptr;
      AddBranch(ChildBranch(root_), top, &discard);
      AddBranch(ChildBranch(split), top, &discard);
      root_ = top;
    }
  }

  bool AddBranch(const Branch& branch, Node* node, Node** split) {
    if (node->count < kMaxNodes) {
      node->rect[node->count] = branch.rect;
      node->slot[node->count] = branch.slot;
      ++node->count;
      Placed(branch, node);
      return false;
    }
    SplitNode(node, branch, split);
    return true;
  }

  // The branch whose area grows least, then the smallest, then the first.
  static int PickBranchEach(const RTreeRect& rect, const Node* node) {
    int best = 0;
    float bestIncrease = 0.0f, bestArea = 0.0f;
    for (int i = 0; i < node->count; ++i) {
      const RTreeRect& r = node->rect[i];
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

#if defined(__SSE2__)
  static __m128i Min32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
  }
  static __m128i Max32(__m128i a, __m128i b) {
    const __m128i gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
  }
  static __m128 LowestLane(__m128 v) {
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  }
  // Four branches' areas and area increases, from the rectangles r0..r3.
  // Widths are taken in int32, which holds them while every coordinate lies
  // within +-2^30; a lane of the returned mask is set where one does not.
  static int Growths(const RTreeRect& q, const RTreeRect* r0, const RTreeRect* r1, const RTreeRect* r2,
                     const RTreeRect* r3, __m128* area, __m128* increase) {
    auto load = [](const RTreeRect* r) { return _mm_load_si128(reinterpret_cast<const __m128i*>(r)); };
    const __m128i a = load(r0), b = load(r1), c = load(r2), d = load(r3);
    const __m128i ab = _mm_unpacklo_epi32(a, b), cd = _mm_unpacklo_epi32(c, d);
    const __m128i abHigh = _mm_unpackhi_epi32(a, b), cdHigh = _mm_unpackhi_epi32(c, d);
    const __m128i min0 = _mm_unpacklo_epi64(ab, cd), min1 = _mm_unpackhi_epi64(ab, cd);
    const __m128i max0 = _mm_unpacklo_epi64(abHigh, cdHigh), max1 = _mm_unpackhi_epi64(abHigh, cdHigh);
    const __m128i bias = _mm_set1_epi32(0x40000000);
    const __m128i far = _mm_or_si128(_mm_or_si128(_mm_add_epi32(min0, bias), _mm_add_epi32(min1, bias)),
                                     _mm_or_si128(_mm_add_epi32(max0, bias), _mm_add_epi32(max1, bias)));
    const __m128i umin0 = Min32(min0, _mm_set1_epi32(q.min[0])), umin1 = Min32(min1, _mm_set1_epi32(q.min[1]));
    const __m128i umax0 = Max32(max0, _mm_set1_epi32(q.max[0])), umax1 = Max32(max1, _mm_set1_epi32(q.max[1]));
    *area = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(max0, min0)), _mm_cvtepi32_ps(_mm_sub_epi32(max1, min1)));
    const __m128 grown =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(umax0, umin0)), _mm_cvtepi32_ps(_mm_sub_epi32(umax1, umin1)));
    *increase = _mm_sub_ps(grown, *area);
    return _mm_movemask_ps(_mm_castsi128_ps(far));
  }
  static bool Near(int32_t v) { return uint32_t(v) + 0x40000000u < 0x80000000u; }

  // As PickBranchEach, six branches at once with the same float operations.
  static int PickBranch(const RTreeRect& rect, const Node* node) {
    const int n = node->count;
    if (n <= 1 || !Near(rect.min[0]) || !Near(rect.min[1]) || !Near(rect.max[0]) || !Near(rect.max[1]))
      return PickBranchEach(rect, node);
    const RTreeRect* r = node->rect;
    __m128 areaLow, increaseLow, areaHigh, increaseHigh;
    const int farLow = Growths(rect, &r[0], &r[1], &r[2], &r[3], &areaLow, &increaseLow);
    const int farHigh = Growths(rect, &r[4], &r[5], &r[4], &r[5], &areaHigh, &increaseHigh);
    const int used = (1 << n) - 1;
    if (((farLow | farHigh << 4) & used) != 0) return PickBranchEach(rect, node);
    const __m128 inf = _mm_set1_ps(__builtin_inff());
    const __m128 usedLow = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(n)));
    const __m128 usedHigh = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_setr_epi32(4, 5, 6, 7), _mm_set1_epi32(n)));
    auto orInf = [&](__m128 v, __m128 keep) { return _mm_or_ps(_mm_and_ps(keep, v), _mm_andnot_ps(keep, inf)); };
    increaseLow = orInf(increaseLow, usedLow);
    increaseHigh = orInf(increaseHigh, usedHigh);
    const __m128 least = LowestLane(_mm_min_ps(increaseLow, increaseHigh));
    const __m128 tieLow = _mm_cmpeq_ps(increaseLow, least), tieHigh = _mm_cmpeq_ps(increaseHigh, least);
    areaLow = orInf(areaLow, tieLow);
    areaHigh = orInf(areaHigh, tieHigh);
    const __m128 smallest = LowestLane(_mm_min_ps(areaLow, areaHigh));
    const int win = _mm_movemask_ps(_mm_and_ps(tieLow, _mm_cmpeq_ps(areaLow, smallest))) |
                    _mm_movemask_ps(_mm_and_ps(tieHigh, _mm_cmpeq_ps(areaHigh, smallest))) << 4;
    return __builtin_ctz(unsigned(win) | 0x100u);
  }
#else
  static int PickBranch(const RTreeRect& rect, const Node* node) { return PickBranchEach(rect, node); }
#endif

  void SplitNode(Node* node, const Branch& extra, Node** split) {
    constexpr int kTotal = kMaxNodes + 1;
    Branch gathered[kTotal];
    for (int i = 0; i < kMaxNodes; ++i) gathered[i] = BranchOf(node, i);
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
      groupCover[g] = groupCount[g] == 0 ? gathered[i].rect : Combine(gathered[i].rect, groupCover[g]);
      groupArea[g] = Area(groupCover[g]);
      ++groupCount[g];
    };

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
      into->rect[into->count] = gathered[i].rect;
      into->slot[into->count] = gathered[i].slot;
      ++into->count;
      // Those left in node keep their place but the new branch.
      if (into == other || i == kMaxNodes) Placed(gathered[i], into);
    }
    *split = other;
  }

  static void Disconnect(Node* node, int i) {
    node->rect[i] = node->rect[node->count - 1];
    node->slot[i] = node->slot[node->count - 1];
    --node->count;
  }

  // The way from the root to node, root first; its length.
  int PathTo(Node* node, Step* path) const {
    int depth = 0;
    for (Node* n = node; n->parent != nullptr; n = n->parent) ++depth;
    int k = depth;
    for (Node* n = node; n->parent != nullptr; n = n->parent) {
      path[--k] = Step{n->parent, IndexIn(n->parent, n)};
    }
    return depth;
  }

  static bool PathOverlaps(const Step* path, int depth, const RTreeRect& rect) {
    for (int k = 0; k < depth; ++k)
      if (!RTreeRect_Overlap(rect, path[k].parent->rect[path[k].index])) return false;
    return true;
  }

  // The removal once the item is found: the item off its leaf, then from the
  // leaf up, each node left with too few branches taken out for re-insertion
  // and each other node's branch shrunk to its cover. A branch's rectangle is
  // always its child's cover, so where a cover comes out the same, nothing
  // above changes either.
  void RemoveFrom(Node* leaf, int slot) {
    links_.Drop(leaf->slot[slot].item);
    Disconnect(leaf, slot);
    Node* reinsert[kMaxDepth];
    int reinsertCount = 0;
    for (Node* child = leaf; child->parent != nullptr;) {
      Node* parent = child->parent;
      const int i = IndexIn(parent, child);
      if (child->count >= kMinNodes) {
        const RTreeRect cover = NodeCover(child);
        if (SameRect(cover, parent->rect[i])) break;
        parent->rect[i] = cover;
      } else {
        reinsert[reinsertCount++] = child;
        Disconnect(parent, i);
      }
      child = parent;
    }
    // Highest first, as the list that took nodes at its front gave them back.
    for (int k = reinsertCount - 1; k >= 0; --k) {
      Node* node = reinsert[k];
      for (int i = 0; i < node->count; ++i) InsertAt(BranchOf(node, i), node->level);
      FreeNode(node);
    }
    CollapseRoot();
  }

  void CollapseRoot() {
    if (root_->count == 1 && root_->level > 0) {
      Node* child = root_->slot[0].child;
      FreeNode(root_);
      root_ = child;
      root_->parent = nullptr;
    }
  }

  // The search from the root, for a tree that holds an item twice. True when found.
  bool RemoveRect(const RTreeRect& rect, Item item) {
    std::vector<Node*> reinsert;
    if (!RemoveRec(rect, item, root_, &reinsert)) return false;
    // The list takes nodes at its front and is emptied from its front.
    for (auto it = reinsert.rbegin(); it != reinsert.rend(); ++it) {
      Node* node = *it;
      for (int i = 0; i < node->count; ++i) InsertAt(BranchOf(node, i), node->level);
      FreeNode(node);
    }
    CollapseRoot();
    return true;
  }

  bool RemoveRec(const RTreeRect& rect, Item item, Node* node, std::vector<Node*>* reinsert) {
    if (node->level > 0) {
      for (int i = 0; i < node->count; ++i) {
        if (!RTreeRect_Overlap(rect, node->rect[i])) continue;
        Node* child = node->slot[i].child;
        if (RemoveRec(rect, item, child, reinsert)) {
          if (child->count >= kMinNodes) {
            node->rect[i] = NodeCover(child);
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
      if (node->slot[i].item == item) {
        Disconnect(node, i);
        return true;
      }
    }
    return false;
  }

  bool SearchLineNode(const Node* node, float x0, float y0, float dx, float dy, int32_t* count, Visitor visit,
                      void* context) const {
    for (int i = 0; i < node->count; ++i) {
      if (!RTree_LineHits(node->rect[i], x0, y0, dx, dy)) continue;
      if (node->level > 0) {
        if (!SearchLineNode(node->slot[i].child, x0, y0, dx, dy, count, visit, context)) return false;
      } else {
        ++*count;
        if (visit != nullptr && !visit(node->slot[i].item, context)) return false;
      }
    }
    return true;
  }

  int32_t nodesPerBlock_;
  std::vector<Node*> blocks_;
  int32_t usedInLastBlock_ = 0;
  Node* freeList_ = nullptr;
  Node* root_ = nullptr;
  const uint32_t id_ = RTree_NewId();
  // Whether an item was given that the tree already held.
  bool twice_ = false;
  Links links_;
};
