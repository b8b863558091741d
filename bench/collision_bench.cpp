// The collision system's speed, each against a plain reference in the same run:
// - the instance R-tree's insert, remove and rectangle query at 10^3, 10^4 and
//   10^5 items against a brute-force scan of the same rectangles;
// - PreciseCollision of two 64 x 64 sprites, unrotated and rotated, against a
//   plain AND of the two masks over the same overlap;
// - the collision step with 1,000 and 10,000 moving instances: the tree path
//   against the pair-list path over the same scene;
// - the memory of a 64 x 64 sprite's masks (counters: packed and expanded
//   bytes per frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "CollisionGame.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Seams.h"
#include "Code/Code_Variable.h"
#include "Code/Code_Function.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_RTree.h"
#include "Run/Run_Room.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Seams.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

namespace {

using Tree = RTree<int>;

std::vector<RTreeRect> Scene(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  const int32_t side = int32_t(std::sqrt(double(n)) * 40.0);
  std::vector<RTreeRect> out(static_cast<size_t>(n));
  for (RTreeRect& r : out) {
    int32_t x = int32_t(rng() % uint32_t(side)), y = int32_t(rng() % uint32_t(side));
    r = RTreeRect{{x, y}, {x + 16 + int32_t(rng() % 16), y + 16 + int32_t(rng() % 16)}};
  }
  return out;
}

bool Count(int, void* context) {
  ++*static_cast<int64_t*>(context);
  return true;
}

void BM_TreeInsert(benchmark::State& state) {
  std::vector<RTreeRect> rects = Scene(int(state.range(0)), 1);
  for (auto _ : state) {
    Tree tree(1024);
    for (size_t i = 0; i < rects.size(); ++i) tree.Insert(rects[i], int(i));
    benchmark::DoNotOptimize(tree.Root());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Reference: appending the rectangles to a plain array.
void BM_ScanInsert(benchmark::State& state) {
  std::vector<RTreeRect> rects = Scene(int(state.range(0)), 1);
  for (auto _ : state) {
    std::vector<std::pair<RTreeRect, int>> list;
    for (size_t i = 0; i < rects.size(); ++i) list.emplace_back(rects[i], int(i));
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_TreeQuery(benchmark::State& state) {
  std::vector<RTreeRect> rects = Scene(int(state.range(0)), 1);
  std::vector<RTreeRect> queries = Scene(256, 2);
  Tree tree(1024);
  for (size_t i = 0; i < rects.size(); ++i) tree.Insert(rects[i], int(i));
  int64_t hits = 0;
  size_t q = 0;
  for (auto _ : state) {
    int32_t count = 0;
    tree.Search(queries[q++ & 255], &count, Count, &hits);
  }
  benchmark::DoNotOptimize(hits);
}

void BM_ScanQuery(benchmark::State& state) {
  std::vector<RTreeRect> rects = Scene(int(state.range(0)), 1);
  std::vector<RTreeRect> queries = Scene(256, 2);
  int64_t hits = 0;
  size_t q = 0;
  for (auto _ : state) {
    const RTreeRect& query = queries[q++ & 255];
    for (const RTreeRect& r : rects) hits += RTreeRect_Overlap(r, query);
  }
  benchmark::DoNotOptimize(hits);
}

void BM_TreeRemove(benchmark::State& state) {
  std::vector<RTreeRect> rects = Scene(int(state.range(0)), 1);
  for (auto _ : state) {
    state.PauseTiming();
    Tree tree(1024);
    for (size_t i = 0; i < rects.size(); ++i) tree.Insert(rects[i], int(i));
    state.ResumeTiming();
    for (size_t i = 0; i < rects.size(); i += 16) tree.Remove(rects[i], int(i), false);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) / 16);
}

// Reference: finding each item in a plain array and moving the last into its place.
void BM_ScanRemove(benchmark::State& state) {
  std::vector<RTreeRect> rects = Scene(int(state.range(0)), 1);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::pair<RTreeRect, int>> list;
    for (size_t i = 0; i < rects.size(); ++i) list.emplace_back(rects[i], int(i));
    state.ResumeTiming();
    for (size_t i = 0; i < rects.size(); i += 16) {
      for (size_t k = 0; k < list.size(); ++k)
        if (list[k].second == int(i)) {
          list[k] = list.back();
          list.pop_back();
          break;
        }
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) / 16);
}

BENCHMARK(BM_TreeInsert)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ScanInsert)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_TreeRemove)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ScanRemove)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_TreeQuery)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_ScanQuery)->Arg(1000)->Arg(10000)->Arg(100000);

// ---- per-pixel collision ---------------------------------------------------------

// A 64 x 64 sprite whose mask is a ring (solid between radius 20 and 30), so
// that two of them overlapping by their centres share no solid pixel and the
// test visits the whole overlap.
CSprite* Ring() {
  static CSprite* sprite = [] {
    std::vector<uint8_t> rgba(64 * 64 * 4, 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        int d2 = (x - 32) * (x - 32) + (y - 32) * (y - 32);
        if (d2 >= 20 * 20 && d2 < 30 * 30)
          for (int k = 0; k < 4; ++k) rgba[size_t(y * 64 + x) * 4 + size_t(k)] = 255;
      }
    auto* s = new CSprite();
    s->LoadFromPixels(rgba.data(), 64, 64, 1, true, false, false, 32, 32, true);
    s->transparent = true;
    s->CreateMasks();
    return s;
  }();
  return sprite;
}

void BM_PreciseCollision(benchmark::State& state) {
  CSprite* s = Ring();
  const float angle = float(state.range(0));
  // A small ring inside a big one: no shared pixel, the whole overlap visited.
  const int32_t box1[4] = {-32, -32, 31, 31};
  const int32_t box2[4] = {-16, -16, 15, 15};
  for (auto _ : state)
    benchmark::DoNotOptimize(PreciseCollision(s, 0, box1, 0, 0, 1, 1, angle, s, 0, box2, 0, 0, 0.5f, 0.5f, angle));
  state.SetItemsProcessed(state.iterations() * 32 * 32);
}

// Reference: the plain AND of the two masks over the same 32 x 32 overlap.
void BM_MaskAnd(benchmark::State& state) {
  CSprite* s = Ring();
  const uint8_t* a = s->masks[0].data;
  for (auto _ : state) {
    bool hit = false;
    for (int x = 0; x < 32 && !hit; ++x)
      for (int y = 0; y < 32 && !hit; ++y) hit = a[(y + 16) * 64 + x + 16] & a[(y * 2) * 64 + x * 2];
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations() * 32 * 32);
}

BENCHMARK(BM_PreciseCollision)->Arg(0)->Arg(30);
BENCHMARK(BM_MaskAnd);

void BM_MaskMemory(benchmark::State& state) {
  CSprite* s = Ring();
  for (auto _ : state) benchmark::DoNotOptimize(s->masks[0].size);
  state.counters["packed_bytes_per_frame"] = double((64 + 7) / 8 * 64);
  state.counters["expanded_bytes_per_frame"] = double(s->masks[0].size);
}
BENCHMARK(BM_MaskMemory);

// ---- the collision step ------------------------------------------------------------

bool StartGame(bool fast) {
  static bool loaded = false;
  if (!loaded) {
    if (!collision_game::Load(ZQ_COLLISION_BENCH_GAME)) return false;
    loaded = true;
  }
  g_Options.fastCollision = fast;
  for (int32_t k = 0; k < g_ObjectNumber; ++k) Object_Get(k)->flags &= ~OBJDEF_COLLISION_PAIR;
  Game_StartRun();
  return g_RunRoom != nullptr;
}

// n instances of three objects spread so that each touches a few others; each
// step every instance moves by one pixel and back.
void CollisionStep(benchmark::State& state, bool fast) {
  if (!StartGame(fast)) {
    state.SkipWithError("the collision game did not load");
    return;
  }
  const int n = int(state.range(0));
  std::mt19937 rng(5);
  const float side = float(std::sqrt(double(n)) * 24.0);
  std::vector<CInstance*> made;
  for (int i = 0; i < n; ++i)
    made.push_back(g_RunRoom->CreateInstance(int32_t(rng() % 3), float(rng() % uint32_t(side)),
                                             float(rng() % uint32_t(side))));
  float dx = 1.0f;
  for (auto _ : state) {
    for (CInstance* i : made) i->SetPosition(i->i_x + dx, i->i_y);
    dx = -dx;
    HandleCollision();
  }
  state.SetItemsProcessed(state.iterations() * n);
  Game_EndRun();
}

void BM_StepTree(benchmark::State& state) { CollisionStep(state, true); }
void BM_StepPairList(benchmark::State& state) { CollisionStep(state, false); }
BENCHMARK(BM_StepTree)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepPairList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
