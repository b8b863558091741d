// Costs of the call path and the argument readers that every built-in pays,
// and of variable name lookups. References in the same run: a direct call of
// the handler, reading the payload through the value layer's conversion,
// std::to_chars for number text, and std::unordered_map for name lookup.
#include <benchmark/benchmark.h>

#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Javascript/RValue.h"
#include "Javascript/Value_Convert.h"
#include "RatioPairs.h"

namespace {

void Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double total = 0.0;
  for (int i = 0; i < argc; ++i) total += args[i].val;
  result.val = total;
  result.kind = VALUE_REAL;
}

struct CallSetup {
  CallSetup() {
    Code_Init();
    Function_Clear();
    Function_Add("sum", Sum, -1, 0);
    for (int i = 0; i < 8; ++i) {
      RValue_MakeReal(&values[i], i + 1.0);
      pointers[i] = &values[i];
    }
  }
  RValue values[8];
  RValue* pointers[8];
};

CallSetup& Setup() {
  static CallSetup setup;
  return setup;
}

void BM_CallBuiltin(benchmark::State& state) {
  CallSetup& s = Setup();
  int argc = static_cast<int>(state.range(0));
  RValue result;
  RValue_MakeReal(&result, 0.0);
  for (auto _ : state) {
    Function_CallBuiltin(nullptr, nullptr, &result, argc, 0, s.pointers);
    benchmark::DoNotOptimize(result.val);
  }
}
BENCHMARK(BM_CallBuiltin)->Arg(0)->Arg(3)->Arg(8);

// Reference: the handler called directly with an argument array at hand.
void BM_DirectHandler(benchmark::State& state) {
  CallSetup& s = Setup();
  int argc = static_cast<int>(state.range(0));
  BuiltinHandler handler = Sum;
  benchmark::DoNotOptimize(handler);
  RValue result;
  RValue_MakeReal(&result, 0.0);
  for (auto _ : state) {
    handler(result, nullptr, nullptr, argc, s.values);
    benchmark::DoNotOptimize(result.val);
  }
}
BENCHMARK(BM_DirectHandler)->Arg(0)->Arg(3)->Arg(8);

void BM_ArgGetReal(benchmark::State& state) {
  RValue v[1];
  RValue_MakeReal(&v[0], 12.5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(Arg_GetReal(v, 0));
  }
}
BENCHMARK(BM_ArgGetReal);

// Reference: the value layer's general conversion.
void BM_RValueToReal(benchmark::State& state) {
  RValue v;
  RValue_MakeReal(&v, 12.5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(RValue_ToReal(&v));
  }
}
BENCHMARK(BM_RValueToReal);

void BM_ArgGetStringOfNumber(benchmark::State& state) {
  RValue v[1];
  RValue_MakeReal(&v[0], 12.5);
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Arg_GetString(v, 0));
    if (++n == 1024) {
      n = 0;
      ScratchText_Reset();
    }
  }
  ScratchText_Reset();
}
BENCHMARK(BM_ArgGetStringOfNumber);

// Reference: the shortest text of the same number by the standard library.
void BM_ToCharsOfNumber(benchmark::State& state) {
  double x = 12.5;
  char buffer[64];
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
    benchmark::DoNotOptimize(r.ptr);
  }
}
BENCHMARK(BM_ToCharsOfNumber);

constexpr int kNames = 10000;

std::vector<std::string>& Names() {
  static std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (int i = 0; i < kNames; ++i) v.push_back("var_" + std::to_string(i * 7919));
    return v;
  }();
  return names;
}

void FillTables() {
  static bool done = false;
  if (done) return;
  done = true;
  NewerDataLayout = true;
  Code_Variable_Init(0, kNames);
  for (int i = 0; i < kNames; ++i) {
    Code_Variable_Register(Names()[i].c_str(), VARIABLE_SELF, i);
    Code_Variable_FindOrAdd(Names()[i].c_str());
  }
}

void BM_InstanceNameHit(benchmark::State& state) {
  FillTables();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Code_Variable_FindInstanceSlot(Names()[i].c_str()));
    i = (i + 1) % kNames;
  }
}
BENCHMARK(BM_InstanceNameHit);

void BM_InstanceNameMiss(benchmark::State& state) {
  FillTables();
  for (auto _ : state) benchmark::DoNotOptimize(Code_Variable_FindInstanceSlot("not_a_variable_name"));
}
BENCHMARK(BM_InstanceNameMiss);

// The flat list of the older layout, through its hashed index.
void BM_FlatNameHit(benchmark::State& state) {
  FillTables();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Code_Variable_FindFlat(Names()[i].c_str()));
    i = (i + 1) % kNames;
  }
}
BENCHMARK(BM_FlatNameHit);

void BM_FlatNameMiss(benchmark::State& state) {
  FillTables();
  for (auto _ : state) benchmark::DoNotOptimize(Code_Variable_FindFlat("not_a_variable_name"));
}
BENCHMARK(BM_FlatNameMiss);

// Reference: a standard hashed map from name to slot.
void BM_UnorderedMapHit(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kNames; ++i) map[Names()[i]] = i;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(Names()[i]));
    i = (i + 1) % kNames;
  }
}
BENCHMARK(BM_UnorderedMapHit);

void BM_UnorderedMapMiss(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < kNames; ++i) map[Names()[i]] = i;
  const std::string miss = "not_a_variable_name";
  for (auto _ : state) benchmark::DoNotOptimize(map.find(miss));
}
BENCHMARK(BM_UnorderedMapMiss);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_CallBuiltin", "BM_DirectHandler");
ZQ_RATIO_PAIR("BM_ArgGetReal", "BM_RValueToReal");
ZQ_RATIO_PAIR("BM_ArgGetStringOfNumber", "BM_ToCharsOfNumber");
ZQ_RATIO_PAIR("BM_InstanceNameHit", "BM_UnorderedMapHit");
ZQ_RATIO_PAIR("BM_InstanceNameMiss", "BM_UnorderedMapMiss");
ZQ_RATIO_PAIR("BM_FlatNameHit", "BM_UnorderedMapHit");
ZQ_RATIO_PAIR("BM_FlatNameMiss", "BM_UnorderedMapMiss");

}  // namespace
