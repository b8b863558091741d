// The maths family's routines against plain references in the same run: read
// each Math_* / String_* figure as a ratio to its Ref_* partner.
// - String_Pos, String_ReplaceAll, String_Count on 1 MB of UTF-8 against
//   std::string::find-based code (byte search, no code points).
// - String_Upper against an ASCII toupper loop over the same short text.
// - Random_IRandom against std::mt19937_64 with a modulo.
// - Math_PointDirection and Math_LengthdirX against plain double atan2 / cos.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cmath>
#include <random>
#include <string>

#include "Base/Random.h"
#include "Function/Math_Routines.h"
#include "Function/String_Routines.h"
#include "RatioPairs.h"

namespace {

// 1 MB of mixed ASCII and two-byte text with the needle only at the end.
const std::string& Megabyte() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < (1u << 20)) t += "héllo wörld, ";
    t += "needle";
    return t;
  }();
  return text;
}

void String_PosOnAMegabyte(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(String_Pos("needle", Megabyte()));
}
BENCHMARK(String_PosOnAMegabyte);

void Ref_Find(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Megabyte().find("needle"));
}
BENCHMARK(Ref_Find);

void String_ReplaceAllOnAMegabyte(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(String_Replace(Megabyte(), "wörld", "earth", true));
}
BENCHMARK(String_ReplaceAllOnAMegabyte);

void Ref_ReplaceAll(benchmark::State& state) {
  for (auto _ : state) {
    const std::string& text = Megabyte();
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (size_t hit; (hit = text.find("wörld", from)) != std::string::npos; from = hit + 6) {
      out.append(text, from, hit - from);
      out.append("earth");
    }
    out.append(text, from, std::string::npos);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(Ref_ReplaceAll);

void String_CountOnAMegabyte(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(String_Count("llo", Megabyte()));
}
BENCHMARK(String_CountOnAMegabyte);

void Ref_Count(benchmark::State& state) {
  for (auto _ : state) {
    int64_t n = 0;
    for (size_t at = Megabyte().find("llo"); at != std::string::npos; at = Megabyte().find("llo", at + 1)) ++n;
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(Ref_Count);

void String_Upper(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(String_ChangeCase("Hello World, a short text", true));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(String_Upper);

void Ref_AsciiUpper(benchmark::State& state) {
  for (auto _ : state) {
    std::string s = "Hello World, a short text";
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    benchmark::DoNotOptimize(s);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ref_AsciiUpper);

void Random_IRandomDraws(benchmark::State& state) {
  Random_SetSeed(1);
  for (auto _ : state) benchmark::DoNotOptimize(Random_IRandom(100));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Random_IRandomDraws);

void Ref_Mt19937Draws(benchmark::State& state) {
  std::mt19937_64 engine(1);
  for (auto _ : state) benchmark::DoNotOptimize(engine() % 101);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ref_Mt19937Draws);

void Math_PointDirectionCalls(benchmark::State& state) {
  float x = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Math_PointDirection(0, 0, x, 7));
    x += 0.25f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Math_PointDirectionCalls);

void Math_LengthdirXCalls(benchmark::State& state) {
  float d = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Math_LengthdirX(10, d));
    d += 0.25f;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Math_LengthdirXCalls);

// The references do the one plain double call each of the two does.
void Ref_DoubleAtan2(benchmark::State& state) {
  double x = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::atan2(7.0, x) * 180.0 / M_PI);
    x += 0.25;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ref_DoubleAtan2);

void Ref_DoubleCos(benchmark::State& state) {
  double d = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::cos(d * M_PI / 180.0) * 10.0);
    d += 0.25;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ref_DoubleCos);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("String_PosOnAMegabyte", "Ref_Find");
ZQ_RATIO_PAIR("String_ReplaceAllOnAMegabyte", "Ref_ReplaceAll");
ZQ_RATIO_PAIR("String_CountOnAMegabyte", "Ref_Count");
ZQ_RATIO_PAIR("String_Upper", "Ref_AsciiUpper");
ZQ_RATIO_PAIR("Random_IRandomDraws", "Ref_Mt19937Draws");
ZQ_RATIO_PAIR("Math_PointDirectionCalls", "Ref_DoubleAtan2");
ZQ_RATIO_PAIR("Math_LengthdirXCalls", "Ref_DoubleCos");

}  // namespace
