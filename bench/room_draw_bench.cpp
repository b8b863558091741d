// The room draw of one frame on the GL driver at hand (Mesa llvmpipe under
// Xvfb in the test runs): DrawRoom over a room of 1,000 and 10,000 sprite
// instances (through the application surface, shown in the window) against
// writing the same quads straight into the batcher; and a 1024 x 1024-cell
// tile map under a 640 x 360 view against the same number of quads written
// straight. Read the ratio of frame_ms between the pairs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "BenchWindow.h"

#include "Background/Background_Class.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Javascript/Instance.h"
#include "Linux/Startup_Services.h"
#include "RatioPairs.h"
#include "Room/Draw/Room_Draw.h"
#include "Room/Room_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

namespace {

// The size sets both the window and the room, and Positions draws its coordinates from it, so
// changing it moves the quads of both sprite benchmarks together.
constexpr int kWidth = 1024, kHeight = 768;

// The static is set by the first benchmark that calls this, and later ones reuse the answer. A
// failed attempt is remembered too, so without a display each benchmark skips without trying to
// open a window again.
bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kWidth, kHeight, &w)) return false;
    Display* display = w.display;
    Window window = w.window;
    // w is local to this lambda, so the handles are copied to the global, where they can still be
    // reached after it returns.
    g_GraphicsWindow.display = display;
    g_GraphicsWindow.window = window;
    // The second initialisation runs only when the first succeeded, because || stops at the first
    // failure.
    if (!Graphics_InitDevice(window, kWidth, kHeight, 0) || !GR_D3D_Init(window, kWidth, kHeight, 0)) return false;
    Startup_RegisterSpriteGraphics();
    return true;
  }();
  return ok;
}

// One white, opaque 32 x 32 sprite (4,096 bytes, all 255) is made at the first call and shared by
// both sprite benchmarks. They test MakeContext first in the same condition, so it is not made
// without a context, and a negative index counts as failure.
int32_t SpriteIndex() {
  static int32_t index = [] {
    std::vector<uint8_t> pixels(32 * 32 * 4, 255);
    return Sprite_AddFromPixels(pixels.data(), 32, 32, 1, false, false, 0, 0);
  }();
  return index;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Turns the whole loop's wall time into a mean: 0.5 s over 100 iterations gives frame_ms 5. The
// vertices argument is already per frame and is not divided.
void Report(benchmark::State& state, double seconds, double vertices) {
  state.counters["frame_ms"] = seconds / static_cast<double>(state.iterations()) * 1000.0;
  state.counters["vertices"] = vertices;
}

// The fixed seed and wrapping unsigned arithmetic give the same positions for the same n, so both
// sprite benchmarks draw at identical places. x stays within 0 to 991 and y within 0 to 735, which
// keeps each 32-pixel quad wholly inside the window.
struct Positions {
  std::vector<float> x, y;
  explicit Positions(int n) : x(size_t(n)), y(size_t(n)) {
    uint32_t seed = 12345;
    for (int i = 0; i < n; ++i) {
      seed = seed * 1664525u + 1013904223u;
      x[size_t(i)] = static_cast<float>(seed % (kWidth - 32));
      seed = seed * 1664525u + 1013904223u;
      y[size_t(i)] = static_cast<float>(seed % (kHeight - 32));
    }
  }
};

void BM_DrawRoomSpriteInstances(benchmark::State& state) {
  if (!MakeContext() || SpriteIndex() < 0) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  Positions p(n);
  CRoom room;
  room.width = kWidth;
  room.height = kHeight;
  room.showColour = true;
  std::vector<CInstance*> instances;
  for (int i = 0; i < n; ++i) {
    // The instances are linked into the room by hand, so each needs an id of its own: 100001
    // upwards, to 110000 for 10,000 of them.
    auto* instance = new CInstance(p.x[size_t(i)], p.y[size_t(i)], 100001 + i, -1, false);
    instance->i_spriteindex = SpriteIndex();
    instance->instanceFlags |= INSTANCE_VISIBLE;
    // Appends at the tail so that the list keeps creation order. The back link must be read before
    // the tail moves, and the head is set only for the first instance.
    instance->prevInRoom = room.active.tail;
    if (room.active.tail != nullptr) room.active.tail->nextInRoom = instance;
    else room.active.head = instance;
    room.active.tail = instance;
    ++room.active.count;
    instances.push_back(instance);
  }
  // room lives on this stack frame, so the global must point back to the old room before the
  // function returns.
  CRoom* saved = g_RunRoom;
  g_RunRoom = &room;
  const double start = Now();
  for (auto _ : state) {
    Start_Frame();
    DrawRoom();
    // Waits until GL has completed the frame; otherwise work still queued in the driver would be
    // missing from the time.
    glFinish();
  }
  Report(state, Now() - start, 6.0 * n);
  g_RunRoom = saved;
  // The list is emptied before the deletes so that it holds no pointers to freed instances when
  // room is destroyed.
  room.active = InstanceList{nullptr, nullptr, 0};
  for (CInstance* instance : instances) delete instance;
}
BENCHMARK(BM_DrawRoomSpriteInstances)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameQuadsStraightThroughTheBatcher(benchmark::State& state) {
  if (!MakeContext() || SpriteIndex() < 0) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  Positions p(n);
  // A sprite may name its texture directly or through a page entry; either way the id is resolved
  // once, outside the timed loop.
  CGLTexture* texture = Texture_GetGLTexture(Sprite_Get(SpriteIndex())->textures != nullptr
                                                 ? Sprite_Get(SpriteIndex())->textures[0]
                                                 : Sprite_Get(SpriteIndex())->pageEntries[0]->texture);
  const double start = Now();
  for (auto _ : state) {
    Start_Frame();
    Graphics_Clear(0xFF000000u, 0, 7, 1.0f);
    for (int i = 0; i < n; ++i) {
      const float x = p.x[size_t(i)], y = p.y[size_t(i)];
      auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, 6));
      const uint32_t c = 0xFFFFFFFFu;
      // Two triangles share the diagonal from top right to bottom left, so those two corners are
      // written twice: six vertices a quad.
      v[0] = VertexTC{0, 0, c, x, y, 0};
      v[1] = VertexTC{1, 0, c, x + 32, y, 0};
      v[2] = VertexTC{0, 1, c, x, y + 32, 0};
      v[3] = VertexTC{0, 1, c, x, y + 32, 0};
      v[4] = VertexTC{1, 0, c, x + 32, y, 0};
      v[5] = VertexTC{1, 1, c, x + 32, y + 32, 0};
    }
    // The last quads may still sit in the batch, so it is flushed before glFinish waits.
    Graphics_Flush();
    glFinish();
  }
  Report(state, Now() - start, 6.0 * n);
}
BENCHMARK(BM_SameQuadsStraightThroughTheBatcher)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1024 x 1024 map of 16 x 16 tiles; a 640 x 360 view shows 41 x 23 cells.
constexpr int kMapSide = 1024;
// The tile set stores a pointer to this table, so it needs static storage. Each id maps to itself.
const uint32_t kTileIds[4] = {0, 1, 2, 3};

// Four 16 x 16 tiles lie in one row of a 64 x 16 texture. Both tile benchmarks share the set, so
// they bind the same texture.
int TilesetIndex() {
  static int index = [] {
    const int b = Background_AddEmpty();
    CBackground* tileset = Background_Get(b);
    tileset->texture = Texture_Create(64, 16);
    tileset->tileWidth = tileset->tileHeight = 16;
    tileset->tileColumns = 4;
    tileset->framesPerTile = 1;
    tileset->tileCount = 4;
    tileset->tileIds = kTileIds;
    return b;
  }();
  return index;
}

void BM_TilemapUnderAView(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  std::vector<uint32_t> cells(size_t(kMapSide) * kMapSide);
  // The cells repeat 1, 2, 3, so none is 0 and each visible cell names a tile.
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = 1 + static_cast<uint32_t>(i % 3);
  CLayerTilemapElement tilemap;
  tilemap.tileset = TilesetIndex();
  tilemap.width = tilemap.height = kMapSide;
  tilemap.cells = cells.data();
  // The view starts exactly on cell 250, 500. Its width is 40 cells, with the column beginning at
  // the right edge as the 41st; its height is 22.5 cells, so 23 rows are touched.
  const ViewRect view{4000, 8000, 4640, 8360};
  const double start = Now();
  int before = g_Batch.count;
  double vertices = 0;
  for (auto _ : state) {
    before = g_Batch.count;
    Tilemap_Draw(view, nullptr, &tilemap, 0, 0, 0);
    // The growth of the batch is what this one draw wrote. It is read before the flush hands the
    // batch on.
    vertices = g_Batch.count - before;
    // Neither tile benchmark calls glFinish, so both time the building and submitting of vertices
    // without waiting for the pixels.
    Graphics_Flush();
  }
  Report(state, Now() - start, vertices);
}
BENCHMARK(BM_TilemapUnderAView)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SameCellQuadsStraight(benchmark::State& state) {
  if (!MakeContext()) {
    state.SkipWithError("no X display with GLX");
    return;
  }
  CGLTexture* texture = Texture_GetGLTexture(Background_Get(TilesetIndex())->texture);
  const int columns = 41, rows = 23;
  const double start = Now();
  for (auto _ : state) {
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, 6));
        // Starts at the view's corner and steps 16 a cell, covering the same cells as the map row.
        // The u of 0.25 below is one 16-pixel tile of the 64-pixel texture.
        const float x = 4000.0f + 16.0f * c, y = 8000.0f + 16.0f * r;
        const uint32_t w = 0xFFFFFFFFu;
        v[0] = VertexTC{0, 0, w, x, y, 0};
        v[1] = VertexTC{0.25f, 0, w, x + 16, y, 0};
        v[2] = VertexTC{0, 1, w, x, y + 16, 0};
        v[3] = VertexTC{0, 1, w, x, y + 16, 0};
        v[4] = VertexTC{0.25f, 0, w, x + 16, y, 0};
        v[5] = VertexTC{0.25f, 1, w, x + 16, y + 16, 0};
      }
    Graphics_Flush();
  }
  // 41 x 23 quads of six vertices make 5,658, to be compared with the vertices counter of the map
  // row.
  Report(state, Now() - start, 6.0 * columns * rows);
}
BENCHMARK(BM_SameCellQuadsStraight)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_DrawRoomSpriteInstances", "BM_SameQuadsStraightThroughTheBatcher");
ZQ_RATIO_PAIR("BM_TilemapUnderAView", "BM_SameCellQuadsStraight");

}  // namespace
