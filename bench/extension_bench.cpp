// An extension function call (the package function found by id, its binding
// checked, the script values converted, the native result made a value)
// against a direct call of the same library function through a function
// pointer: with two reals and with one text, through the call the virtual
// machine makes and through the function index that compiled code uses.
// Read the ratios.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Code/Code_Function.h"
#include "Extension/Extension_Main.h"
#include "Javascript/RValue.h"
#include "RatioPairs.h"

namespace {

struct Bound {
  bool ready = false;
  void* handle = nullptr;
};

// Reads the package from the tool-made game and binds it from the bundle.
Bound& Package() {
  static Bound b = [] {
    Bound r;
    std::ifstream in(ZQ_EXTENSION_BENCH_GAME, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
    if (chdir(ZQ_EXTERNAL_BUNDLE) != 0) return r;
    for (uint32_t at = 8; at + 8 <= image.size();) {
      uint32_t length;
      memcpy(&length, &image[at + 4], 4);
      if (memcmp(&image[at], "EXTN", 4) == 0) {
        static std::vector<uint8_t> kept = image;
        Extension_RegisterServices();
        r.ready = Extension_LoadChunk(kept.data() + at + 8, length, kept.data(), static_cast<uint32_t>(kept.size())) &&
                  Extension_Prepare() && Extension_GetBindState(0) == 0 && Extension_GetBindState(1) == 0;
        break;
      }
      at += 8 + length;
    }
    r.handle = dlopen("assets/libxb.so", RTLD_LAZY);
    return r;
  }();
  return b;
}

void BM_Direct_TwoReals(benchmark::State& state) {
  auto add = reinterpret_cast<double (*)(double, double)>(dlsym(Package().handle, "xb_add"));
  double a = 1.5, b = 2.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(add);
    benchmark::DoNotOptimize(add(a, b));
  }
}

void BM_Extension_TwoReals(benchmark::State& state) {
  if (!Package().ready) return state.SkipWithError("package not bound");
  RValue args[2];
  RValue_MakeReal(&args[0], 1.5);
  RValue_MakeReal(&args[1], 2.5);
  RValue result;
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    Extension_CallFunction(0, 2, args, &result);
    benchmark::ClobberMemory();
  }
  if (result.val != 4.0) state.SkipWithError("xb_add not reached");
}

void BM_ExtensionIndex_TwoReals(benchmark::State& state) {
  if (!Package().ready) return state.SkipWithError("package not bound");
  RValue a, b;
  RValue_MakeReal(&a, 1.5);
  RValue_MakeReal(&b, 2.5);
  RValue* args[] = {&a, &b};
  RValue result;
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    Function_CallBuiltin(nullptr, nullptr, &result, 2, FUNCTION_EXTENSION_BASE + 0, args);
    benchmark::ClobberMemory();
  }
  if (result.val != 4.0) state.SkipWithError("xb_add not reached");
}

void BM_Direct_OneText(benchmark::State& state) {
  auto length = reinterpret_cast<double (*)(const char*)>(dlsym(Package().handle, "xb_length"));
  const char* text = "a text of some length";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(length(text));
  }
}

void BM_Extension_OneText(benchmark::State& state) {
  if (!Package().ready) return state.SkipWithError("package not bound");
  RValue arg;
  RValue_InitString(&arg, "a text of some length");
  RValue result;
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    Extension_CallFunction(1, 1, &arg, &result);
    benchmark::ClobberMemory();
  }
  if (result.val != 21.0) state.SkipWithError("xb_length not reached");
  RValue_Free(&arg);
}

void BM_ExtensionIndex_OneText(benchmark::State& state) {
  if (!Package().ready) return state.SkipWithError("package not bound");
  RValue arg;
  RValue_InitString(&arg, "a text of some length");
  RValue* args[] = {&arg};
  RValue result;
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    Function_CallBuiltin(nullptr, nullptr, &result, 1, FUNCTION_EXTENSION_BASE + 1, args);
    benchmark::ClobberMemory();
  }
  if (result.val != 21.0) state.SkipWithError("xb_length not reached");
  RValue_Free(&arg);
}

BENCHMARK(BM_Direct_TwoReals);
BENCHMARK(BM_Extension_TwoReals);
BENCHMARK(BM_ExtensionIndex_TwoReals);
BENCHMARK(BM_Direct_OneText);
BENCHMARK(BM_Extension_OneText);
BENCHMARK(BM_ExtensionIndex_OneText);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Extension_TwoReals", "BM_Direct_TwoReals");
ZQ_RATIO_PAIR("BM_ExtensionIndex_TwoReals", "BM_Direct_TwoReals");
ZQ_RATIO_PAIR("BM_Extension_OneText", "BM_Direct_OneText");
ZQ_RATIO_PAIR("BM_ExtensionIndex_OneText", "BM_Direct_OneText");

}  // namespace
