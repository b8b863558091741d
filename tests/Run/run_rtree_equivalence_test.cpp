// The collision tree against its reference model (tests/Run/RTreeReference.h):
// long random runs of inserts and removals, with and without the retry under
// the root's cover, under the right rectangle, a stale one or an absent item,
// over scenes of small, duplicate, degenerate, inverted and huge rectangles
// up to the 32-bit limits. After every step both trees have the same shape
// (levels, counts, branch rectangles, children and items in order), every
// node knows its parent and every item its leaf, and rectangle and line
// searches visit the same items in the same order, stopping where the model
// stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RTreeReference.h"
#include "Run/Run_RTree.h"

namespace {

using Tree = RTree<int>;
using Model = ReferenceRTree<int>;

constexpr int32_t kLow = std::numeric_limits<int32_t>::min();
constexpr int32_t kHigh = std::numeric_limits<int32_t>::max();

bool SameRect(const RTreeRect& a, const RTreeRect& b) {
  return a.min[0] == b.min[0] && a.min[1] == b.min[1] && a.max[0] == b.max[0] && a.max[1] == b.max[1];
}

std::string Show(const RTreeRect& r) {
  return "(" + std::to_string(r.min[0]) + "," + std::to_string(r.min[1]) + ")-(" + std::to_string(r.max[0]) + "," +
         std::to_string(r.max[1]) + ")";
}

// Walks both trees side by side; the first difference, or "" when alike.
// Links are checked only where no item is held twice (one link, two places).
std::string Compare(Tree& tree, const Tree::Node* node, const Tree::Node* parent, const Model::Node* model,
                    const std::string& where, bool checkLinks = true) {
  if (node->level != model->level) return where + ": level " + std::to_string(node->level) + " vs " +
                                           std::to_string(model->level);
  if (node->count != model->count) return where + ": count " + std::to_string(node->count) + " vs " +
                                           std::to_string(model->count);
  if (node->parent != parent) return where + ": wrong parent";
  for (int i = 0; i < node->count; ++i) {
    const std::string at = where + "/" + std::to_string(i);
    if (!SameRect(node->rect[i], model->branch[i].rect))
      return at + ": rect " + Show(node->rect[i]) + " vs " + Show(model->branch[i].rect);
    if (node->level == 0) {
      if (node->slot[i].item != model->branch[i].item)
        return at + ": item " + std::to_string(node->slot[i].item) + " vs " + std::to_string(model->branch[i].item);
      if (checkLinks && tree.ItemLinks().Load(node->slot[i].item).leaf != node)
        return at + ": item's link is not its leaf";
    } else {
      std::string below = Compare(tree, node->slot[i].child, node, model->branch[i].child, at, checkLinks);
      if (!below.empty()) return below;
    }
  }
  return "";
}

struct Visits {
  std::vector<int> items;
  int stopAfter = -1;  // -1: never stop
};

bool Record(int item, void* context) {
  auto* v = static_cast<Visits*>(context);
  v->items.push_back(item);
  return v->stopAfter < 0 || int(v->items.size()) < v->stopAfter;
}

// Rectangle and line searches give the same visits, counts and results.
template <typename Query>
void ExpectSameSearch(const char* kind, int step, Query&& query) {
  for (int stop : {-1, 1, 3}) {
    Visits got, want;
    got.stopAfter = want.stopAfter = stop;
    int32_t gotCount = 0, wantCount = 0;
    bool gotResult = query(true, &gotCount, &got), wantResult = query(false, &wantCount, &want);
    ASSERT_EQ(wantResult, gotResult) << kind << " at step " << step;
    ASSERT_EQ(wantCount, gotCount) << kind << " at step " << step;
    ASSERT_EQ(want.items, got.items) << kind << " at step " << step;
  }
}

// How a scene's rectangles are drawn.
enum class Scene { kSmall, kDuplicates, kDegenerate, kHuge, kMixed };

struct Case {
  const char* name;
  Scene scene;
  int items;           // item numbers 0 .. items-1
  int steps;
  bool reinsertHeld;   // sometimes insert an item the tree already holds
  uint32_t seed;
};

class Scenario {
 public:
  explicit Scenario(const Case& c) : c_(c), rng_(c.seed), tree_(8), model_(8) {
    rects_.resize(size_t(c.items));
    held_.assign(size_t(c.items), 0);
  }

  void Run() {
    for (int step = 0; step < c_.steps; ++step) {
      Apply(step);
      if (HasFatalFailure()) return;
      const std::string diff = Compare(tree_, tree_.Root(), nullptr, model_.Root(), "root", !c_.reinsertHeld);
      ASSERT_EQ("", diff) << c_.name << " at step " << step;
      CheckSearches(step);
      if (HasFatalFailure()) return;
    }
  }

 private:
  static bool HasFatalFailure() { return ::testing::Test::HasFatalFailure(); }

  int32_t Between(int64_t lo, int64_t hi) {
    return int32_t(lo + int64_t(rng_() % uint64_t(hi - lo + 1)));
  }

  RTreeRect Small() {
    const int32_t x = Between(0, 600), y = Between(0, 600);
    return RTreeRect{{x, y}, {x + Between(0, 40), y + Between(0, 40)}};
  }

  RTreeRect Draw() {
    Scene scene = c_.scene;
    if (scene == Scene::kMixed) scene = Scene(rng_() % 4);
    switch (scene) {
      case Scene::kSmall:
        return Small();
      case Scene::kDuplicates: {
        // A handful of rectangles over and over, so areas tie.
        static const RTreeRect kPool[] = {{{0, 0}, {4, 4}}, {{2, 2}, {6, 6}}, {{10, 0}, {14, 4}}, {{0, 0}, {0, 0}}};
        return kPool[rng_() % 4];
      }
      case Scene::kDegenerate: {
        const int32_t x = Between(0, 50), y = Between(0, 50);
        switch (rng_() % 4) {
          case 0: return RTreeRect{{x, y}, {x, y}};                        // a point
          case 1: return RTreeRect{{x, y}, {x + Between(0, 30), y}};       // a flat line
          case 2: return RTreeRect{{x, y}, {x - Between(1, 9), y + 3}};   // inverted
          default: return Small();
        }
      }
      case Scene::kHuge:
      default: {
        switch (rng_() % 4) {
          case 0: return RTreeRect{{kLow, kLow}, {kHigh, kHigh}};
          case 1: {
            const int32_t x = Between(int64_t(kHigh) - 100, kHigh), y = Between(kLow, int64_t(kLow) + 100);
            return RTreeRect{{x, y}, {kHigh, y + Between(0, 50)}};
          }
          case 2: {
            const int32_t x = Between(kLow, kHigh), y = Between(kLow, kHigh);
            return RTreeRect{{x, y}, {int32_t(x + int64_t(rng_() % uint64_t(int64_t(kHigh) - x + 1))), kHigh}};
          }
          default: return Small();
        }
      }
    }
  }

  int Pick(bool wantHeld) {
    for (int tries = 0; tries < 64; ++tries) {
      int item = int(rng_() % uint32_t(c_.items));
      if ((held_[size_t(item)] > 0) == wantHeld) return item;
    }
    return -1;
  }

  void Apply(int step) {
    const uint32_t roll = rng_() % 100;
    if (roll < 50) {
      int item = Pick(false);
      if (c_.reinsertHeld && rng_() % 10 == 0) item = Pick(true);
      if (item < 0) return;
      RTreeRect r = Draw();
      tree_.Insert(r, item);
      model_.Insert(r, item);
      rects_[size_t(item)] = r;
      ++held_[size_t(item)];
      return;
    }
    const bool retry = rng_() % 2 == 0;
    int item = roll < 95 ? Pick(true) : Pick(false);
    if (item < 0) return;
    RTreeRect r = roll < 80 ? rects_[size_t(item)] : Draw();  // the filed rectangle or a stale one
    const bool want = model_.Remove(r, item, retry);
    const bool got = tree_.Remove(r, item, retry);
    ASSERT_EQ(want, got) << c_.name << " at step " << step << ": remove " << item << " under " << Show(r)
                         << (retry ? " with" : " without") << " retry";
    if (want) --held_[size_t(item)];
  }

  void CheckSearches(int step) {
    const RTreeRect q = Draw();
    ExpectSameSearch("search", step, [&](bool project, int32_t* count, Visits* v) {
      return project ? tree_.Search(q, count, Record, v) : model_.Search(q, count, Record, v);
    });
    const float x0 = float(Between(-20, 600)), y0 = float(Between(-20, 600));
    const float dx = float(Between(0, 400)), dy = float(Between(-400, 400));
    ExpectSameSearch("line", step, [&](bool project, int32_t* count, Visits* v) {
      return project ? tree_.SearchLine(x0, y0, dx, dy, count, Record, v)
                     : model_.SearchLine(x0, y0, dx, dy, count, Record, v);
    });
  }

  Case c_;
  std::mt19937 rng_;
  Tree tree_;
  Model model_;
  std::vector<RTreeRect> rects_;
  std::vector<int> held_;  // how many times each item is in the trees
};

TEST(RTreeEquivalenceTest, MatchesTheModelThroughRandomInsertsAndRemovals) {
  const Case cases[] = {
      {"small rectangles", Scene::kSmall, 3000, 20000, false, 1},
      {"few items, deep churn", Scene::kSmall, 40, 20000, false, 2},
      {"duplicate rectangles", Scene::kDuplicates, 800, 12000, false, 3},
      {"points, lines and inverted rectangles", Scene::kDegenerate, 800, 12000, false, 4},
      {"huge rectangles at the 32-bit limits", Scene::kHuge, 800, 12000, false, 5},
      {"everything mixed", Scene::kMixed, 2000, 20000, false, 6},
      {"items given twice", Scene::kMixed, 300, 12000, true, 7},
      {"items given twice, duplicate rectangles", Scene::kDuplicates, 100, 8000, true, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario(c).Run();
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Rounds of items held once (removed straight from their leaves) and held
// twice (removed by the search), the tree emptied between them.
TEST(RTreeEquivalenceTest, ItemsHeldOnceAndTwiceInTurn) {
  Tree tree(4);
  Model model(4);
  const RTreeRect r{{0, 0}, {5, 5}};
  const RTreeRect stale{{50, 50}, {60, 60}};
  for (int round = 0; round < 3; ++round) {
    for (int copies = 1; copies <= 2; ++copies) {
      SCOPED_TRACE("round " + std::to_string(round) + ", each item held " + std::to_string(copies) + " times");
      for (int i = 0; i < 10 * copies; ++i) {
        const RTreeRect at{{i, i}, {i + 5, i + 5}};
        tree.Insert(at, i % 10);
        model.Insert(at, i % 10);
        ASSERT_EQ("", Compare(tree, tree.Root(), nullptr, model.Root(), "root", copies == 1));
      }
      for (int i = 0; i < 10 * copies; ++i) {
        ASSERT_EQ(model.Remove(stale, i % 10, i % 2 == 0), tree.Remove(stale, i % 10, i % 2 == 0));
        ASSERT_EQ("", Compare(tree, tree.Root(), nullptr, model.Root(), "root", copies == 1)) << "step " << i;
      }
      for (int i = 0; i < 10 * copies; ++i) {
        ASSERT_EQ(model.Remove(r, i % 10, true), tree.Remove(r, i % 10, true));
        ASSERT_EQ("", Compare(tree, tree.Root(), nullptr, model.Root(), "root", copies == 1)) << "step " << i;
      }
      EXPECT_EQ(0, tree.Root()->count);
    }
  }
}

}  // namespace
