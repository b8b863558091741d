// Costs of the compiled game's binding. A compiled Step event dispatched to
// 1,000 instances through the runner's code path (ExecuteCode on the code
// unit, the table's entry point, the debug frame and the error mark), against
// direct C++ calls of the same function; and a built-in called from compiled
// code through the game's call helper and Function_CallBuiltin, against a
// direct call of its handler. Read the ratios (items per second).
#include <benchmark/benchmark.h>

#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Javascript/Instance.h"
#include "RatioPairs.h"
#include "game/Game_Calls.h"
#include "game/Game_Variables.h"

namespace {

using namespace game;

enum : int32_t { kHsp = 0, kVsp = 1, kSteps = 2 };
const RValue kOne = Number(1), kGravity = Number(0.25), kLimit = Number(8), kZero = Number(0);

// A small Step: hsp += 1; vsp += 0.25; when vsp > 8, vsp = 8; steps++.
void tsl_Object_oBench_Step_0(CInstance* self, CInstance* other) {
  Frame frame("tsl_Object_oBench_Step_0", 1);
  AddAssign(Slot(self, kHsp), kOne);
  frame.Line(2);
  AddAssign(Slot(self, kVsp), kGravity);
  frame.Line(3);
  if (Greater(*Slot(self, kVsp), kLimit)) Store(Slot(self, kVsp), kLimit);
  frame.Line(4);
  Increment(Slot(self, kSteps));
}

void Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double total = 0.0;
  for (int i = 0; i < argc; ++i) total += args[i].val;
  RValue_MakeReal(&result, total);
}

CompiledFunctionRef g_sum{"sum", 0};

// Calls sum(a, b) through the helper, as a compiled function does.
void CallSum(CInstance* self, Temp* r, const RValue& a, const RValue& b) { CallBuiltin(self, self, r, g_sum, a, b); }

const CompiledCodeEntry g_table[] = {Event<tsl_Object_oBench_Step_0>("tsl_Object_oBench_Step_0")};

struct World {
  World() {
    Code_Init();
    Function_Clear();
    Function_Add("sum", Sum, -1, 0);
    Function_Find("sum", &g_sum.id);
    CompiledMode = true;
    Code_SetCompiledTable(g_table, 1);
    code = new CCode(0, 0);
    for (int i = 0; i < 1000; ++i) {
      CInstance* instance = new CInstance(0, 0, 100001 + i, 0, false);
      for (int32_t slot : {kHsp, kVsp, kSteps}) Store(Slot(instance, slot), kZero);
      instances.push_back(instance);
    }
  }
  CCode* code;
  std::vector<CInstance*> instances;
};

World& TheWorld() {
  static World world;
  return world;
}

void BM_StepThroughTheRunner(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    for (CInstance* instance : w.instances) ExecuteCode(instance, instance, w.code, nullptr, 0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.instances.size()));
}
BENCHMARK(BM_StepThroughTheRunner);

// Reference: the same function called directly.
void BM_StepDirect(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    for (CInstance* instance : w.instances) tsl_Object_oBench_Step_0(instance, instance);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(w.instances.size()));
}
BENCHMARK(BM_StepDirect);

void BM_BuiltinFromCompiledCode(benchmark::State& state) {
  World& w = TheWorld();
  CInstance* self = w.instances[0];
  Temp r;
  RValue a = Number(1), b = Number(2);
  EntryMark mark;
  for (auto _ : state) {
    CallSum(self, &r, a, b);
    benchmark::DoNotOptimize(r->val);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BuiltinFromCompiledCode);

// Reference: the handler called through its pointer (as the table holds it)
// with its arguments at hand.
void BM_BuiltinHandlerDirect(benchmark::State& state) {
  World& w = TheWorld();
  CInstance* self = w.instances[0];
  RValue result = Number(0);
  RValue args[2] = {Number(1), Number(2)};
  BuiltinHandler handler = Sum;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handler);
    handler(result, self, self, 2, args);
    benchmark::DoNotOptimize(result.val);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_BuiltinHandlerDirect);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_StepThroughTheRunner", "BM_StepDirect");
ZQ_RATIO_PAIR("BM_BuiltinFromCompiledCode", "BM_BuiltinHandlerDirect");

}  // namespace
