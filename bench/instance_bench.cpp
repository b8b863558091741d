// Instances and the built-in variable table against plain C++ in the same run:
// read each Instance_* figure against its Ref_* partner.
//   Variable_GetValue / SetValue of x      vs  a direct field read / write into a value
//   Variable_GetValue / SetValue of a slot vs  std::unordered_map<int, double>
//   Compute_BoundingBox at 0 and 30 deg    vs  one std::sin + std::cos pair
//   CInstance construction + deletion      vs  new/delete of a plain block of the same size
//   N instances each setting depth once, then the list applied  vs  the same setting x
// Instance_Construct also reports bytes per instance (the object plus what the
// memory manager holds for it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <unordered_map>
#include <vector>

#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Collision.h"
#include "Platform/MemoryManager.h"
#include "RatioPairs.h"

namespace {

bool SpriteGet(int32_t index, InstanceSpriteInfo* out) {
  if (index != 0) return false;
  *out = InstanceSpriteInfo{32, 32, 0, 0, 31, 31, 16, 16, 1, 0, false, false};
  return true;
}

struct Setup {
  Setup() {
    Code_Variable_Init(4, 8);
    for (int32_t n = 0; n < 8; ++n) {
      char name[16];
      snprintf(name, sizeof name, "var%d", n);
      Code_Variable_Register(name, VARIABLE_SELF, n);
    }
    Code_Variable_InstallValueHooks();
    Variable_BuiltIn_Init();
    static InstanceResourceHooks resources = {};
    resources.spriteGet = SpriteGet;
    Instance_SetResourceHooks(&resources);
  }
};

void EnsureSetup() { static Setup setup; }

void Instance_GetX(benchmark::State& state) {
  EnsureSetup();
  CInstance instance(12.0f, 3.0f, 100001, -1, false);
  const int32_t id = Variable_BuiltIn_Find("x");
  RValue out;
  for (auto _ : state) {
    Variable_GetValue(&instance, id, ARRAY_INDEX_NONE, &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(Instance_GetX);

void Ref_GetX(benchmark::State& state) {
  EnsureSetup();
  CInstance instance(12.0f, 3.0f, 100001, -1, false);
  CInstance* volatile self = &instance;
  RValue out;
  for (auto _ : state) {
    RValue_MakeReal(&out, self->i_x);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(Ref_GetX);

void Instance_SetX(benchmark::State& state) {
  EnsureSetup();
  CInstance instance(12.0f, 3.0f, 100001, -1, false);
  const int32_t id = Variable_BuiltIn_Find("x");
  RValue v;
  double x = 0;
  for (auto _ : state) {
    RValue_MakeReal(&v, x);
    x += 1.0;
    benchmark::DoNotOptimize(Variable_SetValue(&instance, id, ARRAY_INDEX_NONE, &v));
  }
}
BENCHMARK(Instance_SetX);

void Ref_SetX(benchmark::State& state) {
  EnsureSetup();
  CInstance instance(12.0f, 3.0f, 100001, -1, false);
  CInstance* volatile self = &instance;
  double x = 0;
  for (auto _ : state) {
    self->i_x = static_cast<float>(x);
    self->instanceFlags |= INSTANCE_BBOX_DIRTY;
    x += 1.0;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(Ref_SetX);

void Instance_GetSlot(benchmark::State& state) {
  EnsureSetup();
  CInstance instance(0, 0, 100001, -1, false);
  RValue v;
  RValue_MakeReal(&v, 5.0);
  for (int32_t n = 0; n < 8; ++n) Variable_SetValue(&instance, VARIABLE_ID_BASE + n, ARRAY_INDEX_NONE, &v);
  RValue out;
  for (auto _ : state) {
    Variable_GetValue(&instance, VARIABLE_ID_BASE + 5, ARRAY_INDEX_NONE, &out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(Instance_GetSlot);

void Instance_SetSlot(benchmark::State& state) {
  EnsureSetup();
  CInstance instance(0, 0, 100001, -1, false);
  RValue v;
  double x = 0;
  for (auto _ : state) {
    RValue_MakeReal(&v, x);
    x += 1.0;
    benchmark::DoNotOptimize(Variable_SetValue(&instance, VARIABLE_ID_BASE + 5, ARRAY_INDEX_NONE, &v));
  }
}
BENCHMARK(Instance_SetSlot);

void Ref_MapSlot(benchmark::State& state) {
  std::unordered_map<int, double> vars;
  for (int n = 0; n < 8; ++n) vars[VARIABLE_ID_BASE + n] = 5.0;
  double x = 0;
  for (auto _ : state) {
    vars[VARIABLE_ID_BASE + 5] = x;
    x += 1.0;
    benchmark::DoNotOptimize(vars.find(VARIABLE_ID_BASE + 5)->second);
  }
}
BENCHMARK(Ref_MapSlot);

void Instance_BoundingBox(benchmark::State& state) {
  EnsureSetup();
  CInstance instance(100.0f, 80.0f, 100001, -1, false);
  instance.SetSpriteIndex(0);
  instance.SetImageAngle(static_cast<float>(state.range(0)));
  instance.SetImageXScale(1.5f);
  for (auto _ : state) {
    Compute_BoundingBox(&instance, false);
    benchmark::DoNotOptimize(instance.i_bbox);
  }
}
BENCHMARK(Instance_BoundingBox)->Arg(0)->Arg(30);

void Ref_SinCos(benchmark::State& state) {
  volatile double angle = 30.0;
  for (auto _ : state) {
    double a = angle * 3.14159265358979323846 / 180.0;
    benchmark::DoNotOptimize(std::sin(a) + std::cos(a));
  }
}
BENCHMARK(Ref_SinCos);

void Instance_Construct(benchmark::State& state) {
  EnsureSetup();
  int64_t before = MemoryManager_TotalBytes();
  auto* probe = new CInstance(0, 0, 100001, -1, false);
  RValue v;
  RValue_MakeReal(&v, 1.0);
  for (int32_t n = 0; n < 8; ++n) Variable_SetValue(probe, VARIABLE_ID_BASE + n, ARRAY_INDEX_NONE, &v);
  int64_t managed = MemoryManager_TotalBytes() - before;
  delete probe;
  for (auto _ : state) {
    auto* i = new CInstance(10.0f, 20.0f, 100001, -1, false);
    benchmark::DoNotOptimize(i);
    delete i;
  }
  state.counters["sizeof"] = sizeof(CInstance);
  state.counters["bytes_with_8_vars"] = static_cast<double>(sizeof(CInstance)) + static_cast<double>(managed) +
                                        8.0 * sizeof(RValue);  // property cells come from their own pool
}
BENCHMARK(Instance_Construct);

void Ref_NewDelete(benchmark::State& state) {
  for (auto _ : state) {
    auto* block = new char[sizeof(CInstance)];
    benchmark::DoNotOptimize(block);
    delete[] block;
  }
}
BENCHMARK(Ref_NewDelete);

// A step in which every one of N instances sets its depth (each goes on the
// depth-change list), then the list is emptied as the step's end does; the
// reference sets x instead. The ratio stays flat as N grows when adding to
// the list costs no search of it.
void SetManyPerStep(benchmark::State& state, const char* name) {
  EnsureSetup();
  const auto count = static_cast<int32_t>(state.range(0));
  std::vector<CInstance*> instances;
  for (int32_t k = 0; k < count; ++k) instances.push_back(new CInstance(0, 0, 100001 + k, -1, false));
  const int32_t id = Variable_BuiltIn_Find(name);
  RValue v;
  double value = 0;
  for (auto _ : state) {
    value += 1.0;
    RValue_MakeReal(&v, value);
    for (CInstance* i : instances) Variable_SetValue(i, id, ARRAY_INDEX_NONE, &v);
    InstancePendingList_Clear(&PendingDepthChangeList);
  }
  for (CInstance* i : instances) delete i;
  state.SetItemsProcessed(state.iterations() * count);
}
void Instance_SetDepthMany(benchmark::State& state) { SetManyPerStep(state, "depth"); }
BENCHMARK(Instance_SetDepthMany)->Arg(1000)->Arg(10000);
void Ref_SetXMany(benchmark::State& state) { SetManyPerStep(state, "x"); }
BENCHMARK(Ref_SetXMany)->Arg(1000)->Arg(10000);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("Instance_GetX", "Ref_GetX");
ZQ_RATIO_PAIR("Instance_SetX", "Ref_SetX");
ZQ_RATIO_PAIR("Instance_GetSlot", "Ref_MapSlot");
ZQ_RATIO_PAIR("Instance_SetSlot", "Ref_MapSlot");
ZQ_RATIO_PAIR("Instance_BoundingBox", "Ref_SinCos");
ZQ_RATIO_PAIR("Instance_Construct", "Ref_NewDelete");
ZQ_RATIO_PAIR("Instance_SetDepthMany/1000", "Ref_SetXMany/1000");
ZQ_RATIO_PAIR("Instance_SetDepthMany/10000", "Ref_SetXMany/10000");

}  // namespace
