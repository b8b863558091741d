// Window_ToRoom with eight visible views against a plain reference: the same
// window points mapped through one scale and offset (the least any mapping of
// a point into a view can cost). Read the ratio of the two rates.
#include <benchmark/benchmark.h>

#include "Graphics/Graphics_Links.h"
#include "IO/Window_Ports.h"
#include "RatioPairs.h"
#include "Room/Room_Main.h"

namespace {

void SetUpViews(CRoom& room) {
  Window_InitPorts();
  g_DeviceWidth = g_ClientWidth = 1280;
  g_DeviceHeight = g_ClientHeight = 720;
  g_WindowPlacement.applicationWidth = 1280;
  g_WindowPlacement.applicationHeight = 720;
  room.width = room.height = 4000;
  for (int i = 0; i < 8; ++i) {
    room.views[i].visible = true;
    room.views[i].surfaceId = -1;
    // Four columns by two rows of ports, each showing its own part of the room.
    const float px = static_cast<float>((i % 4) * 320), py = static_cast<float>((i / 4) * 360);
    PortMapping_Set(i, -1, -1, px, py, 320, 360, px * 2, py * 2, 640, 720, i == 5 ? 30.0f : 0.0f);
  }
  g_RunRoom = &room;
}

void BM_WindowToRoomEightViews(benchmark::State& state) {
  CRoom room;
  SetUpViews(room);
  int wx = 0, wy = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    int rx = 0, ry = 0;
    Window_ToRoom(wx, wy, &rx, &ry);
    sum += rx + ry;
    wx = (wx + 97) % 1280;
    wy = (wy + 61) % 720;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
  g_RunRoom = nullptr;
}

void BM_ReferenceOneAffineMapping(benchmark::State& state) {
  int wx = 0, wy = 0;
  int64_t sum = 0;
  float scale = 2.0f, offsetX = 10.0f, offsetY = 20.0f;
  benchmark::DoNotOptimize(scale);
  for (auto _ : state) {
    const int rx = static_cast<int>(static_cast<float>(wx) * scale + offsetX);
    const int ry = static_cast<int>(static_cast<float>(wy) * scale + offsetY);
    sum += rx + ry;
    wx = (wx + 97) % 1280;
    wy = (wy + 61) % 720;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_WindowToRoomEightViews", "BM_ReferenceOneAffineMapping");

}  // namespace

BENCHMARK(BM_WindowToRoomEightViews);
BENCHMARK(BM_ReferenceOneAffineMapping);
