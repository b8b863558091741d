// Resource built-ins against plain references in the same run:
// - sprite_add of a 4096 x 512 PNG strip of 8 frames (decode, cut into frames,
//   bounding box and masks; no display, so no textures) against decoding the
//   same file with libpng alone;
// - asset_get_index over 5,000 sprite names (each name looked up once per
//   iteration) against the same look-ups in a std::unordered_map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Function/Function_Resource.h"
#include "Graphics/Graphics_Image.h"
#include "IO/LoadSave.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"
#include "Sprite/Sprite_Services.h"
#include "Sprite/Sprite_Table.h"

namespace {

// The strip divides evenly into 8 square frames, 4096 / 8 = 512 pixels on a side, and takes 4096 *
// 512 * 4 = 8,388,608 bytes as raw RGBA.
constexpr int kStripWidth = 4096, kStripHeight = 512, kFrames = 8;
constexpr int kNames = 5000;

// Constructing this is also the process-wide set-up: besides the picture it sets HOME, installs
// the decode hook and fills the built-in table, so it has to happen before a handler is looked up.
struct StripFile {
  std::vector<uint8_t> png;
  StripFile() {
    std::vector<uint8_t> rgba(static_cast<size_t>(kStripWidth) * kStripHeight * 4);
    // The product is formed before the shift and the cast keeps its bits 24 to 31, giving a
    // repeatable noisy pattern: i = 0, 1, 2 yield 0, 158, 60.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    size_t size = 0;
    uint8_t* bytes = PNG_EncodeToMemory(rgba.data(), kStripWidth, kStripHeight, false, &size);
    png.assign(bytes, bytes + size);
    MemoryManager_Free(bytes);
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a string
    // literal.
    static char home[] = "/tmp/resourcebenchXXXXXX";
    setenv("HOME", mkdtemp(home), 1);
    SaveArea_SetGameName("resourcebench");
    FILE* f = fopen((std::string(GetSavePrePend()) + "strip.png").c_str(), "wb");
    fwrite(png.data(), 1, png.size(), f);
    fclose(f);
    // Static because its address is handed over and must outlive the constructor; the empty braces
    // zero the hooks that are not set here.
    static SpriteGraphicsHooks hooks{};
    hooks.decodeImage = Image_DecodeAny;
    Sprite_SetGraphicsHooks(&hooks);
    Function_Clear();
    Resource_RegisterFirstFor(true);
    Resource_RegisterSecondFor(true);
  }
};
StripFile& Strip() {
  static StripFile s;
  return s;
}

// The handler of a built-in, found once by name.
BuiltinHandler Handler(const char* name) {
  // The name must already be registered, so callers run Strip() first, directly or through
  // Names().
  int32_t index = -1;
  Function_Find(name, &index);
  return Function_Entry(index)->handler;
}

double CallReal(BuiltinHandler handler, RValue* args, int argc) {
  // Starting from real 0 gives a defined value even if the handler leaves the result alone; val is
  // read before the result is freed.
  RValue result;
  RValue_MakeReal(&result, 0);
  handler(result, nullptr, nullptr, argc, args);
  const double x = result.val;
  RValue_Free(&result);
  return x;
}

void BM_SpriteAddStrip(benchmark::State& state) {
  Strip();
  RValue args[6];
  RValue_InitString(&args[0], "strip.png");
  for (int i = 1; i < 6; ++i) RValue_MakeReal(&args[i], 0);
  args[1].val = kFrames;
  const BuiltinHandler add = Handler("sprite_add");
  for (auto _ : state) {
    const double index = CallReal(add, args, 6);
    benchmark::DoNotOptimize(index);
    // Deleting inside the timed loop stops sprites piling up over the iterations, and its cost
    // counts towards the measured time.
    Sprite_Delete(static_cast<int32_t>(index));
  }
  RValue_Free(&args[0]);
}
BENCHMARK(BM_SpriteAddStrip)->Unit(benchmark::kMillisecond);

void BM_DecodeStripWithLibpngAlone(benchmark::State& state) {
  const std::vector<uint8_t>& png = Strip().png;
  for (auto _ : state) {
    int w = 0, h = 0;
    uint8_t* pixels = PNG_DecodeToRGBA(png.data(), static_cast<int>(png.size()), &w, &h, false);
    benchmark::DoNotOptimize(pixels);
    PNG_FreeDecoded();
  }
}
BENCHMARK(BM_DecodeStripWithLibpngAlone)->Unit(benchmark::kMillisecond);

std::vector<std::string>& Names() {
  // Built once, since the initialiser clears the sprite table; later calls leave the sprites and
  // their names in place for both look-up benchmarks.
  static std::vector<std::string> names = [] {
    Strip();
    Sprite_Clear();
    Sprite_RegisterServices();
    std::vector<std::string> out;
    for (int i = 0; i < kNames; ++i) out.push_back(Sprite_GetName(Sprite_AddEmpty()));
    return out;
  }();
  return names;
}

void BM_AssetGetIndex(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  // The string arguments are made before timing starts and reused in every pass, so only the calls
  // are measured.
  std::vector<RValue> args(names.size());
  for (size_t i = 0; i < names.size(); ++i) RValue_InitString(&args[i], names[i].c_str());
  const BuiltinHandler lookup = Handler("asset_get_index");
  double sum = 0;
  for (auto _ : state)
    for (RValue& a : args) sum += CallReal(lookup, &a, 1);
  benchmark::DoNotOptimize(sum);
  for (RValue& a : args) RValue_Free(&a);
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_AssetGetIndex);

void BM_UnorderedMapLookups(benchmark::State& state) {
  const std::vector<std::string>& names = Names();
  // Filled from the same list that is searched, so each find succeeds and its iterator can be
  // dereferenced without a test.
  std::unordered_map<std::string, int> map;
  for (size_t i = 0; i < names.size(); ++i) map.emplace(names[i], static_cast<int>(i));
  double sum = 0;
  for (auto _ : state)
    for (const std::string& n : names) sum += map.find(n)->second;
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_UnorderedMapLookups);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_SpriteAddStrip", "BM_DecodeStripWithLibpngAlone");
ZQ_RATIO_PAIR("BM_AssetGetIndex", "BM_UnorderedMapLookups");

}  // namespace
