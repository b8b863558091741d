// A downloaded sprite of 16384 x 4096 (a grey PNG of a few hundred kilobytes,
// the largest a sprite may be) handed over as the HTTP layer hands its reply,
// decoded off the frame and loaded at a frame boundary. Two pairs, both by a
// counter:
//   Memory (by `peak_mb`): the most memory-manager memory in use from the
//     reply to the loaded sprite (its frame bitmap and its texture's pixels
//     included), plus the reply's body, against plain libpng decoding the same
//     file into one block: the decoded image once plus the file.
//   FrameGap (by `longest_ms`): the longest of the frames from the reply to
//     the loaded sprite, each frame a fixed piece of work plus the sprite's
//     share, against the longest of as many frames of the work alone.
//     StripFrameGap cuts the image into 16384 frames of 1 x 4096, and
//     BackgroundFrameGap downloads it as a background.
//     FourStripsFrameGap has four replies, each cut into 16384 frames, arrive
//     together.
//   TenAtOnce (by `peak_mb`): ten such replies arriving in one frame for one
//     slot, against libpng decoding the image once: the decodes in flight are
//     bounded by the memory they need, not only by their number.
#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Graphics/Graphics_Image.h"
#include "Background/Background_Class.h"
#include "Graphics/Graphics_Texture.h"
#include "Runner/GameData_Graphics.h"
#include "Graphics/ImageEncoders.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr int kWidth = 16384, kHeight = 4096;
constexpr double kMB = 1024.0 * 1024.0;

const std::vector<uint8_t>& File() {
  static const std::vector<uint8_t> png = [] {
    std::vector<uint8_t> grey(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) grey[size_t(y) * kWidth + x] = static_cast<uint8_t>((x / 64 + y / 512) * 7);
    return image_encoders::EncodePNG(kWidth, kHeight, PNG_COLOR_TYPE_GRAY, 8, grey);
  }();
  return png;
}

// Memory-manager blocks in use, followed through the recorder (which the
// decoding thread calls too).
struct InUse {
  std::mutex lock;
  std::unordered_map<const void*, size_t> blocks;
  int64_t bytes = 0, peak = 0;
};
InUse g_inUse;

void Record(const void* block, size_t size) {
  std::lock_guard<std::mutex> hold(g_inUse.lock);
  if (size > 0) {
    g_inUse.blocks[block] = size;
    g_inUse.bytes += int64_t(size);
    g_inUse.peak = std::max(g_inUse.peak, g_inUse.bytes);
    return;
  }
  auto found = g_inUse.blocks.find(block);
  if (found == g_inUse.blocks.end()) return;
  g_inUse.bytes -= int64_t(found->second);
  g_inUse.blocks.erase(found);
}

void StartCounting() {
  std::lock_guard<std::mutex> hold(g_inUse.lock);
  g_inUse.blocks.clear();
  g_inUse.bytes = g_inUse.peak = 0;
  MemoryManager_SetRecorder(Record);
}

double PeakMB() {
  MemoryManager_SetRecorder(nullptr);
  std::lock_guard<std::mutex> hold(g_inUse.lock);
  return double(g_inUse.peak) / kMB;
}

SpriteDecode* g_waiting = nullptr;
std::vector<SpriteDecode*> g_queued;
BackgroundDecode* g_background = nullptr;
int g_stripFrames = 1;

void InstallHooks() {
  SpriteGraphicsHooks g = Sprite_Graphics();
  g.decodeImage = [](const void* data, int32_t size, int32_t* w, int32_t* h) {
    return Image_DecodeAny(data, size, w, h);
  };
  // The runner's sprite textures: a page holding a copy of the pixels, sent
  // to GL at its first bind (which no frame here reaches).
  g.textureCreate = [](const uint8_t* rgba, int32_t w, int32_t h, bool) {
    return int32_t(Texture_CreateFromImage(w, h, rgba, w * h * 4));
  };
  g.textureFree = Texture_Free;
  // A frame too large for one frame's share goes into its page in bands.
  g.textureBegin = Texture_CreateInBands;
  g.textureRows = Texture_SendRows;
  Sprite_SetGraphicsHooks(&g);
  Sprite_WebLink().awaitDecode = [](SpriteDecode* decode) {
    g_waiting = decode;
    g_queued.push_back(decode);
  };
  ResourceGraphics& r = GameData_Graphics();
  r.decodeImage = [](const void* data, int size, int* w, int* h) { return Image_DecodeAny(data, size, w, h); };
  r.textureFromBitmap = Texture_CreateFromBitmap;
  r.textureFree = Texture_Free;
  r.textureBegin = Texture_CreateInBands;
  r.textureRows = Texture_SendRows;
  Background_WebLink().awaitDecode = [](BackgroundDecode* decode) { g_background = decode; };
  Background_WebLink().makeImageMap = [](const char*, int, int, int) { return -1; };
  Sprite_WebLink().makeImageMap = [](const char*, int, int, int) { return -1; };
}

// A frame's own work: a pass over a quarter-megabyte of state.
void FrameWork() {
  static std::vector<uint32_t> state(65536, 1);
  uint32_t sum = 0;
  for (uint32_t& v : state) sum += v = v * 1664525u + 1013904223u;
  benchmark::DoNotOptimize(sum);
}

// The sprite's part of a frame: the reply in the first, then the
// asynchronous phase's poll, and the load once the decode is done. True
// while the download is not finished.
bool SpriteFrame(int frame, int32_t index) {
  MemoryManager_CountFrame();
  if (frame == 0) {
    int32_t map = -1;
    const std::vector<uint8_t>& file = File();
    g_queued.clear();
    Sprite_OnDownload("http://127.0.0.1/large.png", 200, file.data(), file.size(),
                      SpriteDownload{index, g_stripFrames, 0, 0, 0}, &map);
    return true;
  }
  if (g_waiting == nullptr || !Sprite_PollDecode(g_waiting)) return g_waiting != nullptr;
  int32_t map = -1;
  Sprite_FinishDecode(g_waiting, &map);
  Sprite_DiscardDecode(g_waiting);
  g_waiting = nullptr;
  return false;
}

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Frames of the work with the sprite's part (or without it), until the
// sprite is loaded (or for `frames`); the longest in milliseconds.
double LongestFrame(bool download, int* frames) {
  const int32_t index = download ? Sprite_AddEmpty() : -1;
  double longest = 0;
  int n = 0;
  for (bool going = true; download ? going : n < *frames; ++n) {
    const Clock::time_point start = Clock::now();
    if (download) going = SpriteFrame(n, index);
    FrameWork();
    longest = std::max(longest, Ms(Clock::now() - start));
  }
  if (download) {
    *frames = n;
    Sprite_Delete(index);
  }
  return longest;
}

// The background's part of a frame, as SpriteFrame.
bool BackgroundFrame(int frame, int index) {
  MemoryManager_CountFrame();
  int32_t map = -1;
  if (frame == 0) {
    const std::vector<uint8_t>& file = File();
    Background_OnImageLoaded("http://127.0.0.1/large.png", index, 0, 200, file.data(), file.size(), &map);
    return g_background != nullptr;
  }
  if (g_background == nullptr || !Background_PollDecode(g_background)) return g_background != nullptr;
  Background_FinishDecode(g_background, &map);
  Background_DiscardDecode(g_background);
  g_background = nullptr;
  return false;
}

double LongestBackgroundFrame(int* frames) {
  const int index = Background_AddEmpty();
  double longest = 0;
  int n = 0;
  for (bool going = true; going; ++n) {
    const Clock::time_point start = Clock::now();
    going = BackgroundFrame(n, index);
    FrameWork();
    longest = std::max(longest, Ms(Clock::now() - start));
  }
  *frames = n;
  Background_Delete(index);
  return longest;
}

int g_frames = 0;

void BM_SpriteDownload_FrameGap(benchmark::State& state) {
  InstallHooks();
  File();
  double longest = 0;
  for (auto _ : state) longest = std::max(longest, LongestFrame(true, &g_frames));
  state.counters["longest_ms"] = longest;
  state.counters["frames"] = g_frames;
}
BENCHMARK(BM_SpriteDownload_FrameGap)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SpriteDownload_StripFrameGap(benchmark::State& state) {
  InstallHooks();
  File();
  g_stripFrames = 16384;
  double longest = 0;
  int frames = 0;
  for (auto _ : state) longest = std::max(longest, LongestFrame(true, &frames));
  g_stripFrames = 1;
  g_frames = std::max(g_frames, frames);
  state.counters["longest_ms"] = longest;
  state.counters["frames"] = frames;
}
BENCHMARK(BM_SpriteDownload_StripFrameGap)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SpriteDownload_BackgroundFrameGap(benchmark::State& state) {
  InstallHooks();
  File();
  double longest = 0;
  int frames = 0;
  for (auto _ : state) longest = std::max(longest, LongestBackgroundFrame(&frames));
  g_frames = std::max(g_frames, frames);
  state.counters["longest_ms"] = longest;
  state.counters["frames"] = frames;
}
BENCHMARK(BM_SpriteDownload_BackgroundFrameGap)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SpriteDownload_Memory(benchmark::State& state) {
  InstallHooks();
  const double file = double(File().size()) / kMB;
  double peak = 0;
  for (auto _ : state) {
    const int32_t index = Sprite_AddEmpty();
    StartCounting();
    for (int n = 0; SpriteFrame(n, index); ++n) {
    }
    peak = std::max(peak, PeakMB() + file);
    Sprite_Delete(index);
  }
  state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_SpriteDownload_Memory)->Iterations(2)->Unit(benchmark::kMillisecond);

// `replies` replies of the image, each cut into `cut` frames, arriving in
// one frame, each for a slot of its own, polled and finished by the frames
// that follow (each a frame's work too) until all are loaded; the longest
// frame in milliseconds.
double Replies(int replies, int cut, int* frames) {
  const std::vector<uint8_t>& file = File();
  std::vector<int32_t> slots;
  g_queued.clear();
  for (int i = 0; i < replies; ++i) {
    slots.push_back(Sprite_AddEmpty());
    int32_t map = -1;
    Sprite_OnDownload("http://127.0.0.1/large.png", 200, file.data(), file.size(),
                      SpriteDownload{slots.back(), cut, 0, 0, 0}, &map);
  }
  std::vector<SpriteDecode*> waiting = g_queued;
  double longest = 0;
  int n = 0;
  for (; !waiting.empty(); ++n) {
    const Clock::time_point start = Clock::now();
    MemoryManager_CountFrame();
    for (auto it = waiting.begin(); it != waiting.end();) {
      if (!Sprite_PollDecode(*it)) {
        ++it;
        continue;
      }
      int32_t map = -1;
      Sprite_FinishDecode(*it, &map);
      Sprite_DiscardDecode(*it);
      it = waiting.erase(it);
    }
    FrameWork();
    longest = std::max(longest, Ms(Clock::now() - start));
  }
  *frames = n;
  for (int32_t slot : slots) Sprite_Delete(slot);
  return longest;
}

void BM_SpriteDownload_TenAtOnce(benchmark::State& state) {
  InstallHooks();
  const double file = double(File().size()) / kMB;
  double peak = 0;
  int frames = 0;
  for (auto _ : state) {
    StartCounting();
    Replies(10, 1, &frames);
    peak = std::max(peak, PeakMB() + 10 * file);
  }
  state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_SpriteDownload_TenAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

// Replies arriving together, by the longest frame.
void RepliesFrameGap(benchmark::State& state, int replies, int cut) {
  InstallHooks();
  File();
  double longest = 0;
  int frames = 0;
  for (auto _ : state) longest = std::max(longest, Replies(replies, cut, &frames));
  g_frames = std::max(g_frames, frames);
  state.counters["longest_ms"] = longest;
  state.counters["frames"] = frames;
}

// The same ten: large images finish one a frame.
void BM_SpriteDownload_TenFrameGap(benchmark::State& state) { RepliesFrameGap(state, 10, 1); }
BENCHMARK(BM_SpriteDownload_TenFrameGap)->Iterations(1)->Unit(benchmark::kMillisecond);

// Four replies each cut into 16384 frames: they finish one a frame, and each
// makes a bounded number of its textures a frame.
void BM_SpriteDownload_FourStripsFrameGap(benchmark::State& state) { RepliesFrameGap(state, 4, 16384); }
BENCHMARK(BM_SpriteDownload_FourStripsFrameGap)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SpriteDownload_FrameGap_Reference(benchmark::State& state) {
  int frames = std::max(g_frames, 100);
  double longest = 0;
  for (auto _ : state) longest = std::max(longest, LongestFrame(false, &frames));
  state.counters["longest_ms"] = longest;
  state.counters["frames"] = frames;
}
BENCHMARK(BM_SpriteDownload_FrameGap_Reference)->Iterations(3)->Unit(benchmark::kMillisecond);

// libpng straight into one block of the decoded size.
void BM_SpriteDownload_Memory_Reference(benchmark::State& state) {
  const std::vector<uint8_t>& file = File();
  double peak = 0;
  for (auto _ : state) {
    StartCounting();
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, file.data(), file.size());
    image.format = PNG_FORMAT_RGBA;
    auto* pixels = static_cast<uint8_t*>(MemAlloc(PNG_IMAGE_SIZE(image)));
    png_image_finish_read(&image, nullptr, pixels, 0, nullptr);
    benchmark::DoNotOptimize(pixels[0]);
    MemFree(pixels);
    peak = std::max(peak, PeakMB() + double(file.size()) / kMB);
  }
  state.counters["peak_mb"] = peak;
}
BENCHMARK(BM_SpriteDownload_Memory_Reference)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

ZQ_RATIO_PAIR("BM_SpriteDownload_FrameGap", "BM_SpriteDownload_FrameGap_Reference", "longest_ms");
ZQ_RATIO_PAIR("BM_SpriteDownload_StripFrameGap", "BM_SpriteDownload_FrameGap_Reference", "longest_ms");
ZQ_RATIO_PAIR("BM_SpriteDownload_BackgroundFrameGap", "BM_SpriteDownload_FrameGap_Reference", "longest_ms");
ZQ_RATIO_PAIR("BM_SpriteDownload_Memory", "BM_SpriteDownload_Memory_Reference", "peak_mb");
ZQ_RATIO_PAIR("BM_SpriteDownload_TenAtOnce", "BM_SpriteDownload_Memory_Reference", "peak_mb");
ZQ_RATIO_PAIR("BM_SpriteDownload_TenFrameGap", "BM_SpriteDownload_FrameGap_Reference", "longest_ms");
ZQ_RATIO_PAIR("BM_SpriteDownload_FourStripsFrameGap", "BM_SpriteDownload_FrameGap_Reference", "longest_ms");
