// The collision system's speed, each against a plain reference in the same run:
// - the instance R-tree's insert, remove and rectangle query at 10^3, 10^4 and
//   10^5 items against a brute-force scan of the same rectangles (the items'
//   links to their leaves in an array, as the instances hold theirs);
// - PreciseCollision of two 64 x 64 sprites, unrotated and rotated, against a
//   plain AND of the two masks over the same overlap;
// - the collision step with 1,000 and 10,000 moving instances: the tree path
//   against the pair-list path over the same scene;
// - the memory of a 64 x 64 sprite's masks (counters: packed and expanded
//   bytes per frame);
// - Frame_Collide/N: one whole frame step (DoAStep) of N instances of oA and
//   oB (8 x 8 boxes) moving by their speeds, with the A x B Collision event
//   (about 3,200 collisions a frame at 10,000), against Ref_Collide: the same
//   motion and the same A x B pairs found on a plain array through a uniform
//   grid, a call per pair (counter: ratio, project over reference).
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
#include "Code/Code_Services.h"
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
#include "Run/Run_Frame.h"
#include "Run/Run_Room.h"
#include "Run/Run_Services.h"
#include "Run/Run_Step.h"
#include "RatioClock.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Clock.h"
#include "RatioPairs.h"

namespace {

// Links kept by item number, as the runner keeps them in its instances.
std::vector<RTreeLink> g_treeLinks;
struct IndexLinks {
  RTreeLink Load(int item) const { return g_treeLinks[size_t(item)]; }
  void Store(int item, RTreeLink link) { g_treeLinks[size_t(item)] = link; }
  void Drop(int item) { g_treeLinks[size_t(item)] = RTreeLink{}; }
};
using Tree = RTree<int, IndexLinks>;

std::vector<RTreeRect> Scene(int n, uint32_t seed) {
  if (g_treeLinks.size() < size_t(n)) g_treeLinks.resize(size_t(n));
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
    Timing_Init();
    RunState_Init();
    Frame_Reset();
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

// ---- a whole frame with an A x B collision event ---------------------------------------

struct PlainBox {
  float x, y, hspeed, vspeed;
  int kind;  // 0 A, 1 B
};
using PlainCollision = void (*)(PlainBox*, PlainBox*);
int64_t g_plainHits = 0;
void PlainHit(PlainBox*, PlainBox*) { ++g_plainHits; }

// The plain frame: move every box, bin the boxes in a grid of 16-pixel cells,
// and call the handler for every A and B whose 8 x 8 boxes overlap.
void PlainFrame(std::vector<PlainBox>& boxes, int32_t side, std::vector<int32_t>& cellStart,
                std::vector<int32_t>& cellItems, PlainCollision hit) {
  constexpr int32_t kCell = 16;
  const int32_t cells = side / kCell + 2;
  for (PlainBox& b : boxes) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
  auto cellOf = [&](const PlainBox& b) {
    int32_t cx = std::clamp(int32_t(b.x) / kCell + 1, 0, cells - 1);
    int32_t cy = std::clamp(int32_t(b.y) / kCell + 1, 0, cells - 1);
    return cy * cells + cx;
  };
  cellStart.assign(size_t(cells * cells + 1), 0);
  for (const PlainBox& b : boxes) ++cellStart[size_t(cellOf(b)) + 1];
  for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
  cellItems.resize(boxes.size());
  std::vector<int32_t> fill(cellStart.begin(), cellStart.end() - 1);
  for (size_t k = 0; k < boxes.size(); ++k) cellItems[size_t(fill[size_t(cellOf(boxes[k]))]++)] = int32_t(k);
  for (PlainBox& a : boxes) {
    if (a.kind != 0) continue;
    const int32_t c = cellOf(a), cx = c % cells, cy = c / cells;
    for (int32_t y = std::max(cy - 1, 0); y <= std::min(cy + 1, cells - 1); ++y)
      for (int32_t x = std::max(cx - 1, 0); x <= std::min(cx + 1, cells - 1); ++x)
        for (int32_t k = cellStart[size_t(y * cells + x)]; k < cellStart[size_t(y * cells + x) + 1]; ++k) {
          PlainBox& b = boxes[size_t(cellItems[size_t(k)])];
          if (b.kind == 1 && std::fabs(float(int32_t(a.x) - int32_t(b.x))) <= 7.0f &&
              std::fabs(float(int32_t(a.y) - int32_t(b.y))) <= 7.0f)
            hit(&a, &b);
        }
  }
}

void Frame_Collide(benchmark::State& state) {
  if (!StartGame(true)) {
    state.SkipWithError("the collision game did not load");
    return;
  }
  const int n = int(state.range(0));
  std::mt19937 rng(9);
  // Dense enough for about 3,200 A x B contacts at 10,000 instances.
  const int32_t side = int32_t(std::sqrt(double(n)) * 13.26);
  const int32_t objects[2] = {Object_Find("oA"), Object_Find("oB")};
  std::vector<CInstance*> made;
  std::vector<PlainBox> boxes;
  for (int i = 0; i < n; ++i) {
    const int kind = i & 1;
    const float x = float(rng() % uint32_t(side)), y = float(rng() % uint32_t(side));
    const float hs = float(int(rng() % 3) - 1), vs = float(int(rng() % 3) - 1);
    CInstance* instance = g_RunRoom->CreateInstance(objects[kind], x, y);
    instance->SetHSpeed(hs);
    instance->SetVSpeed(vs);
    made.push_back(instance);
    boxes.push_back(PlainBox{x, y, hs, vs, kind});
  }
  std::vector<int32_t> cellStart, cellItems;
  PlainCollision volatile hit = PlainHit;
  RatioClock clock;
  int64_t events = 0, plainHits = 0, frames = 0;
  for (auto _ : state) {
    collision_game::g_events = 0;
    g_plainHits = 0;
    clock.Project([] { DoAStep(); });
    clock.Reference([&] { PlainFrame(boxes, side, cellStart, cellItems, hit); });
    events += collision_game::g_events;
    plainHits += g_plainHits;
    ++frames;
    // Back and forth, so the scene keeps its density.
    for (CInstance* i : made) {
      i->SetHSpeed(-i->i_hspeed);
      i->SetVSpeed(-i->i_vspeed);
    }
    for (PlainBox& b : boxes) {
      b.hspeed = -b.hspeed;
      b.vspeed = -b.vspeed;
    }
  }
  clock.Report(state);
  state.counters["frame_ms"] = frames > 0 ? clock.ProjectSeconds() * 1000.0 / double(frames) : 0;
  // Each collision performs two events, one on each side.
  state.counters["collisions"] = frames > 0 ? double(events) / 2.0 / double(frames) : 0;
  state.counters["plain_collisions"] = frames > 0 ? double(plainHits) / double(frames) : 0;
  state.SetItemsProcessed(state.iterations() * n);
  Game_EndRun();
}
BENCHMARK(Frame_Collide)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_TreeInsert", "BM_ScanInsert");
ZQ_RATIO_PAIR("BM_TreeRemove", "BM_ScanRemove");
ZQ_RATIO_PAIR("BM_TreeQuery", "BM_ScanQuery");
ZQ_RATIO_PAIR("BM_PreciseCollision", "BM_MaskAnd");
ZQ_RATIO_PAIR("BM_StepTree", "BM_StepPairList");

}  // namespace
