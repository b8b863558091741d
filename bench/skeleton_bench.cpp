// Skeleton loading, and posing and drawing skeletons every frame, against
// references in the same run.
//
// Load: a made-up skeleton of 50 bones (a binary tree), 50 slots with region
// attachments and 10 animations keying every bone's rotation and translation
// at 5 times, read from its JSON text against its atlas; the reference parses
// the same text with json-c alone (the reader's first step), so the ratio is
// the cost of building the rig on top of parsing. Times are in ms per load.
// Frame: 200 instances of a 30-bone skeleton, each stepped one frame, posed
// (world transforms and bounds) and drawn into the batcher on the GL driver at
// hand (Mesa under Xvfb); the reference draws the same 200 x 30 textured quads
// through the ordinary texture draw. Times are in ms per frame.
#include <benchmark/benchmark.h>
#include <json-c/json.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchWindow.h"

#include "Animation/Rig_Data.h"
#include "Animation/Rig_Skeleton.h"
#include "Animation/Skeleton_Instance.h"
#include "Animation/Skeleton_Sprite.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "RatioPairs.h"
#include "Runner/GameData_State.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

const char* kAtlas = "page.png\nsize: 16, 16\nr\n  xy: 0, 0\n  size: 16, 16\n";

// bones bones in a binary tree, one slot with a 16 x 4 region each, and
// `animations` animations keying every bone at 5 times.
std::string MakeSkeleton(int bones, int animations) {
  std::string s = "{\"bones\": [{\"name\": \"b0\"}";
  for (int i = 1; i < bones; ++i)
    s += ", {\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string((i - 1) / 2) +
         "\", \"x\": 12, \"rotation\": " + std::to_string(i % 7 * 10) + "}";
  s += "], \"slots\": [";
  for (int i = 0; i < bones; ++i)
    s += std::string(i ? ", " : "") + "{\"name\": \"s" + std::to_string(i) + "\", \"bone\": \"b" +
         std::to_string(i) + "\", \"attachment\": \"r\"}";
  s += "], \"skins\": [{\"name\": \"default\", \"attachments\": {";
  for (int i = 0; i < bones; ++i)
    s += std::string(i ? ", " : "") + "\"s" + std::to_string(i) + "\": {\"r\": {\"x\": 6, \"width\": 16, \"height\": 4}}";
  s += "}}], \"animations\": {";
  for (int a = 0; a < animations; ++a) {
    s += std::string(a ? ", " : "") + "\"a" + std::to_string(a) + "\": {\"bones\": {";
    for (int i = 0; i < bones; ++i) {
      s += std::string(i ? ", " : "") + "\"b" + std::to_string(i) + "\": {\"rotate\": [";
      for (int k = 0; k < 5; ++k)
        s += std::string(k ? ", " : "") + "{\"time\": " + std::to_string(k * 0.25) + ", \"angle\": " +
             std::to_string((k * 13 + i + a) % 40) + "}";
      s += "], \"translate\": [";
      for (int k = 0; k < 5; ++k)
        s += std::string(k ? ", " : "") + "{\"time\": " + std::to_string(k * 0.25) + ", \"x\": " +
             std::to_string(k % 3) + ", \"y\": " + std::to_string(k % 2) + "}";
      s += "]}";
    }
    s += "}}";
  }
  return s + "}}";
}

void BM_LoadSkeleton(benchmark::State& state) {
  const std::string json = MakeSkeleton(50, 10);
  std::string error;
  std::unique_ptr<RigAtlas> atlas(RigAtlas::Create(kAtlas, strlen(kAtlas), "", &error));
  for (auto _ : state) {
    std::unique_ptr<RigSkeletonData> data(Rig_ReadSkeletonJson(json.data(), json.size(), atlas.get(), &error));
    benchmark::DoNotOptimize(data.get());
    if (data == nullptr) state.SkipWithError(error.c_str());
  }
}

void BM_LoadReferenceJsonParse(benchmark::State& state) {
  const std::string json = MakeSkeleton(50, 10);
  for (auto _ : state) {
    json_object* root = json_tokener_parse(json.c_str());
    benchmark::DoNotOptimize(root);
    json_object_put(root);
  }
}

bool MakeContext() {
  static bool ok = [] {
    BenchWindow w;
    if (!Bench_OpenWindow(kWidth, kHeight, &w)) return false;
    return Graphics_InitDevice(w.window, kWidth, kHeight, 0);
  }();
  return ok;
}

int32_t WhiteTexture() {
  static int32_t id = [] {
    std::vector<uint8_t> rgba(16 * 16 * 4, 255);
    return int32_t(Texture_CreateFromImage(16, 16, rgba.data(), int(rgba.size())));
  }();
  return id;
}

constexpr int kInstances = 200, kBones = 30;

void BM_PoseAndDraw200Skeletons(benchmark::State& state) {
  if (!MakeContext()) return state.SkipWithError("no X display with GLX");
  g_Header.version2 = false;  // 30 frames a second
  const std::string json = MakeSkeleton(kBones, 2);
  std::string error;
  CSkeletonSprite sprite;
  sprite.atlas = RigAtlas::Create(kAtlas, strlen(kAtlas), "", &error);
  sprite.atlas->pages[0]->textureId = WhiteTexture();
  sprite.data = Rig_ReadSkeletonJson(json.data(), json.size(), sprite.atlas, &error);
  if (sprite.data == nullptr) return state.SkipWithError(error.c_str());
  std::vector<std::unique_ptr<CSkeletonInstance>> instances;
  for (int i = 0; i < kInstances; ++i) instances.push_back(std::make_unique<CSkeletonInstance>(&sprite));
  float frame = 0;
  for (auto _ : state) {
    frame += 1;
    for (int i = 0; i < kInstances; ++i) {
      CSkeletonInstance& k = *instances[size_t(i)];
      k.Update(nullptr, nullptr, frame, float(i % 20 * 30), float(i / 20 * 45), 1, 1, 0);
      sprite.DrawSkeleton(*k.skeleton, 0xFFFFFF, 1.0f);
    }
    Graphics_Flush();
  }
  sprite.atlas->pages[0]->textureId = -1;  // the bench's texture outlives the sprite
}

void BM_DrawReferenceQuads(benchmark::State& state) {
  if (!MakeContext()) return state.SkipWithError("no X display with GLX");
  const int32_t texture = WhiteTexture();
  float angle = 0;
  for (auto _ : state) {
    angle += 1;
    for (int i = 0; i < kInstances; ++i)
      for (int b = 0; b < kBones; ++b)
        Texture_DrawExt(texture, 0xFFFFFF, 0, 2, float(i % 20 * 30 + b), float(i / 20 * 45), 1, 0.25f,
                        (angle + float(b)) * 0.01745f, 1.0f);
    Graphics_Flush();
  }
}

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_LoadSkeleton", "BM_LoadReferenceJsonParse");
ZQ_RATIO_PAIR("BM_PoseAndDraw200Skeletons", "BM_DrawReferenceQuads");

}  // namespace

BENCHMARK(BM_LoadSkeleton)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadReferenceJsonParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoseAndDraw200Skeletons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawReferenceQuads)->Unit(benchmark::kMillisecond);
