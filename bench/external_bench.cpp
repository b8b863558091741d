// The cost of a native call through the external-function table (script values
// converted, shape looked up, result turned into a value) against a direct call
// of the same function through a function pointer. Read the ratio.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include "Function/Misc_Routines.h"
#include "Javascript/RValue.h"
#include "RatioPairs.h"
#include "Support/External.h"

namespace {

// Ids from External_Define for the table calls, and a separate dlopen handle for the direct ones.
// The defaults stay when the bundle folder cannot be entered.
struct Bound {
  int32_t add = -1;
  int32_t length = -1;
  void* handle = nullptr;
};

Bound& Library() {
  // The static initialiser runs once, on the first call; later calls only return the reference.
  static Bound b = [] {
    Bound r;
    // Must come before the dlopen below, whose relative path resolves against the working
    // directory.
    if (chdir(ZQ_EXTERNAL_BUNDLE) != 0) return r;
    // Argument type codes: 0 for each double of xb_add, 1 for the char pointer of xb_length.
    int32_t reals[2] = {0, 0};
    int32_t text[1] = {1};
    r.add = External_Define("libxb.so", "xb_add", 0, 2, reals, false);
    r.length = External_Define("libxb.so", "xb_length", 0, 1, text, false);
    r.handle = dlopen("assets/libxb.so", RTLD_LAZY);
    return r;
  }();
  return b;
}

void BM_External_TwoReals(benchmark::State& state) {
  RValue args[2];
  RValue_MakeReal(&args[0], 1.5);
  RValue_MakeReal(&args[1], 2.5);
  RValue result;
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    // Library() sits inside the timed loop, so its static-initialised check is part of the
    // measured cost.
    External_CallValues(Library().add, 2, args, &result);
    benchmark::ClobberMemory();
  }
  if (result.val != 4.0) state.SkipWithError("xb_add not reached");
}

void BM_Direct_TwoReals(benchmark::State& state) {
  auto add = reinterpret_cast<double (*)(double, double)>(dlsym(Library().handle, "xb_add"));
  double a = 1.5, b = 2.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    // Makes the pointer opaque to the compiler, so the call stays indirect and is repeated each
    // iteration.
    benchmark::DoNotOptimize(add);
    benchmark::DoNotOptimize(add(a, b));
  }
}

void BM_External_OneText(benchmark::State& state) {
  RValue arg;
  RValue_InitString(&arg, "a text of some length");
  RValue result;
  RValue_MakeReal(&result, 0);
  for (auto _ : state) {
    External_CallValues(Library().length, 1, &arg, &result);
    benchmark::ClobberMemory();
  }
  // The text has 21 characters, so strlen gives 21.0; the starting 0 would fail here.
  if (result.val != 21.0) state.SkipWithError("xb_length not reached");
  // Freed only after the loop, since every iteration passes the same string.
  RValue_Free(&arg);
}

void BM_Direct_OneText(benchmark::State& state) {
  auto length = reinterpret_cast<double (*)(const char*)>(dlsym(Library().handle, "xb_length"));
  const char* text = "a text of some length";
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(length(text));
  }
}

// Registered first, so in a full run the one-time binding happens in its untimed setup.
BENCHMARK(BM_Direct_TwoReals);
BENCHMARK(BM_External_TwoReals);
BENCHMARK(BM_Direct_OneText);
BENCHMARK(BM_External_OneText);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_External_TwoReals", "BM_Direct_TwoReals");
ZQ_RATIO_PAIR("BM_External_OneText", "BM_Direct_OneText");

}  // namespace
