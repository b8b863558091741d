// Text routines against the standard library in the same run: number-to-text
// against std::to_chars (shortest digits) and snprintf("%.6g") (six digits),
// with std::to_chars in scientific form and snprintf("%.17g") beside them;
// UTF-8 length / search / comparison against strlen / strstr / strcmp (MB/s);
// WELL512a against std::mt19937 (ns per draw).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/FormatDouble.h"
#include "Base/Random.h"
#include "Base/UTF8.h"
#include "RatioPairs.h"

namespace {

// The list is built once, by the first caller, and shared after that, so both sides of a pair
// format the same values in the same order. Each benchmark fetches it before its timed loop, which
// keeps the generation out of the figures.
const std::vector<double>& Doubles() {
  static std::vector<double> values = [] {
    std::mt19937_64 gen(12345);
    std::vector<double> v;
    // The count must stay 4096, a power of two, because the loops below pick values with i++ &
    // 4095: after index 4095 comes 0 again. Another count needs another mask in each loop.
    for (int i = 0; i < 4096; ++i) {
      // The four kinds alternate, so a loop meets a different kind at each step and cannot settle
      // on one length or exponent.
      switch (i % 4) {
        case 0: v.push_back(std::uniform_real_distribution<double>(0, 1)(gen)); break;        // 0.xxx
        case 1: v.push_back(static_cast<double>(gen() % 100000)); break;                         // integers
        case 2: v.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(gen)); break;   // mixed
        // A significand from 1 up to 2 is scaled by 2 to the power -100 to 99: a remainder of 0
        // gives -100, 199 gives 99. The values thus run from about 7.9e-31 to 1.3e30. Both
        // arguments draw from gen in an order the language leaves open, so another compiler may
        // produce other values.
        default: v.push_back(std::ldexp(std::uniform_real_distribution<double>(1, 2)(gen),
                                        static_cast<int>(gen() % 200) - 100));  // wide exponents
      }
    }
    return v;
  }();
  return values;
}

void BM_FormatDouble(benchmark::State& state) {
  const auto& v = Doubles();
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatDouble(buffer, &v[i++ & 4095], 0, sizeof buffer));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDouble);

void BM_ToCharsShortest(benchmark::State& state) {
  const auto& v = Doubles();
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    // to_chars writes no terminating zero and returns the end of the text. The shortest form of a
    // double is far shorter than 256 bytes, so the error code needs no check.
    benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, v[i++ & 4095]).ptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToCharsShortest);

// The digits that FormatDouble starts from: the rest of its time is layout.
void BM_ToCharsScientific(benchmark::State& state) {
  const auto& v = Doubles();
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        std::to_chars(buffer, buffer + sizeof buffer, v[i++ & 4095], std::chars_format::scientific).ptr);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToCharsScientific);

// Shared body of the two snprintf figures; they differ in the format alone, so that value order,
// buffer and loop cost are the same for both.
void Snprintf(benchmark::State& state, const char* format) {
  const auto& v = Doubles();
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(snprintf(buffer, sizeof buffer, format, v[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}

// Seventeen significant digits are enough to read any double back exactly.
void BM_Snprintf17g(benchmark::State& state) { Snprintf(state, "%.17g"); }
BENCHMARK(BM_Snprintf17g);

// Same loop as BM_FormatDouble but with 6 as the third argument in place of 0, to match the six
// digits of its partner BM_Snprintf6g.
void BM_FormatDoubleDigits6(benchmark::State& state) {
  const auto& v = Doubles();
  char buffer[256];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatDouble(buffer, &v[i++ & 4095], 6, sizeof buffer));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDoubleDigits6);

// The C library's text of the same values at the same six significant digits.
void BM_Snprintf6g(benchmark::State& state) { Snprintf(state, "%.6g"); }
BENCHMARK(BM_Snprintf6g);

// 256 KiB of game-like text: mostly ASCII with accented letters, the euro sign
// and an emoji mixed in.
const std::string& Text() {
  // One round of the six pieces is 67 bytes but 61 characters. Whole pieces are added until the
  // size reaches 262,144, so the text ends slightly over it, at 262,152 bytes, and no multi-byte
  // character is cut in half.
  static std::string text = [] {
    const char* pieces[] = {"The quick brown fox ", "caf\xC3\xA9 ", "price 5\xE2\x82\xAC ", "jumps over ",
                            "\xF0\x9F\x98\x80 ", "the lazy dog. "};
    std::string t;
    int i = 0;
    while (t.size() < 256 * 1024) t += pieces[i++ % 6];
    return t;
  }();
  return text;
}

void BM_UTF8_Length(benchmark::State& state) {
  const std::string& t = Text();
  for (auto _ : state) benchmark::DoNotOptimize(UTF8_Length(t.c_str()));
  // The rate counts bytes, not characters, so that it can be set against strlen, which knows bytes
  // only.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_UTF8_Length);

void BM_Strlen(benchmark::State& state) {
  const std::string& t = Text();
  for (auto _ : state) {
    // Handing the pointer to DoNotOptimize makes the compiler assume the text may have changed.
    // Without it, strlen of an unchanged string could be computed once and moved out of the loop.
    // BM_Strstr and BM_Strcmp do the same.
    benchmark::DoNotOptimize(t.c_str());
    benchmark::DoNotOptimize(strlen(t.c_str()));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_Strlen);

void BM_UTF8_Find(benchmark::State& state) {
  // The searched word occurs nowhere in the shared text, so the match lies behind all of it and
  // each search has to cross the whole 256 KiB. The sum is a new string; the shared text stays as
  // it was.
  std::string t = Text() + "needle\xE2\x82\xAC!";
  for (auto _ : state) benchmark::DoNotOptimize(UTF8_Find(t.c_str(), "needle\xE2\x82\xAC"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_UTF8_Find);

void BM_Strstr(benchmark::State& state) {
  std::string t = Text() + "needle\xE2\x82\xAC!";
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.c_str());
    benchmark::DoNotOptimize(strstr(t.c_str(), "needle\xE2\x82\xAC"));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_Strstr);

void BM_UTF8_Compare(benchmark::State& state) {
  // Two separate copies with equal content: their addresses differ, and with no differing byte the
  // comparison has to run to the end.
  std::string a = Text();
  std::string b = Text();
  for (auto _ : state) benchmark::DoNotOptimize(UTF8_Compare(a.c_str(), b.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_UTF8_Compare);

void BM_Strcmp(benchmark::State& state) {
  std::string a = Text();
  std::string b = Text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(a.c_str());
    benchmark::DoNotOptimize(strcmp(a.c_str(), b.c_str()));
  }
  // Bytes are counted for one string though two are read; BM_UTF8_Compare counts the same way, so
  // the ratio holds.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_Strcmp);

void BM_Random_Next(benchmark::State& state) {
  // Random_Next takes no generator argument, so the seed is set through this call before timing;
  // BM_Mt19937 keeps its generator in a local.
  Random_SetSeed(1);
  for (auto _ : state) benchmark::DoNotOptimize(Random_Next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Random_Next);

void BM_Mt19937(benchmark::State& state) {
  std::mt19937 gen(1);
  for (auto _ : state) benchmark::DoNotOptimize(gen());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mt19937);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_FormatDouble", "BM_ToCharsShortest");
// The strings must equal the registered names, which BENCHMARK takes from the function names;
// renaming a function means changing its pair too.
ZQ_RATIO_PAIR("BM_FormatDoubleDigits6", "BM_Snprintf6g");
ZQ_RATIO_PAIR("BM_UTF8_Length", "BM_Strlen");
ZQ_RATIO_PAIR("BM_UTF8_Find", "BM_Strstr");
ZQ_RATIO_PAIR("BM_UTF8_Compare", "BM_Strcmp");
ZQ_RATIO_PAIR("BM_Random_Next", "BM_Mt19937");

}  // namespace
