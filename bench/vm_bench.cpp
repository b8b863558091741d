// The virtual machine against Lua 5.4 running the same programs in the same
// process: recursive fib(32) as a script, a 10^7 numeric loop, a loop over an
// instance variable (Lua: a table field), and 10^6 in-place script calls and
// returns of a script without and with a local variable (Lua: calls of local
// functions), and 10^6 calls of a built-in (Lua: of a C function). Each figure
// times both sides in every iteration and reports the counter "ratio" (the
// machine's time over Lua's). The machine's programs are
// assembled bytecode from bench/fixtures/vm_bench.json, loaded through the
// real reader. Also instructions per second in the plain and the debugger loop.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "RatioClock.h"
#include "RatioPairs.h"

namespace {

// Every function is a `local function` (its calls go through an upvalue, as a
// Lua programmer writes them); a global of the same name hands it to the C side.
const char* const kLua = R"(
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function numeric_loop(n) local s = 0 local i = 0 while i < n do s = s + i i = i + 1 end return s end
local function instance_loop(self, n) local i = 0 while i < n do self.count = self.count + 1 i = i + 1 end return self.count end
local function empty() return 0 end
local function call_loop(n) local i = 0 while i < n do empty() i = i + 1 end return 0 end
local function with_local() local x = 0 return x end
local function call_local_loop(n) local i = 0 while i < n do with_local() i = i + 1 end return 0 end
local nothing = bench_nothing
local function builtin_loop(n) local i = 0 while i < n do nothing() i = i + 1 end return 0 end
bench = {fib = fib, numeric_loop = numeric_loop, instance_loop = instance_loop, call_loop = call_loop,
         call_local_loop = call_local_loop, builtin_loop = builtin_loop}
)";

// The built-in that builtin_loop calls, and Lua's C function of the same work.
void Nothing(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_MakeReal(&result, 0.0); }
int LuaNothing(lua_State* lua) {
  lua_pushnumber(lua, 0);
  return 1;
}

struct Machine {
  Machine() {
    Code_Init();
    Function_Clear();
    Function_Add("bench_nothing", Nothing, 0, -1);
    Code_Variable_FreeAll();
    VM_Init();
    std::ifstream in(ZQ_VM_BENCH_GAME, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), {});
    ok = !image.empty() && PreLoadGameData(image.data(), uint32_t(image.size())) &&
         LoadGameData(image.data(), uint32_t(image.size())) && Script_Prepare();
    const CodeChunkView* chunk = Code_GetChunk();
    for (int32_t i = 0; ok && i < chunk->entryCount; ++i) codes.push_back(new CCode(i, 0));
    lua = luaL_newstate();
    luaL_openlibs(lua);
    lua_register(lua, "bench_nothing", LuaNothing);
    if (luaL_dostring(lua, kLua) != LUA_OK) ok = false;
  }
  CCode* Code(const char* name) {
    for (CCode* c : codes)
      if (c->name != nullptr && strcmp(c->name, name) == 0) return c;
    return nullptr;
  }
  // Runs a code with one number argument; returns the number it leaves.
  double Run(const char* name, double argument, CInstance* self = nullptr) {
    RValue arg, result;
    RValue_MakeReal(&arg, argument);
    RValue_InitUnset(&result);
    VM::Exec(Code(name), self, self, &result, nullptr, 1, &arg, 0, nullptr);
    double v = result.val;
    RValue_Free(&result);
    return v;
  }
  double Lua(const char* function, double argument, bool withTable = false) {
    Push(function);
    int args = 1;
    if (withTable) {
      lua_newtable(lua);
      lua_pushnumber(lua, 0);
      lua_setfield(lua, -2, "count");
      args = 2;
    }
    lua_pushnumber(lua, argument);
    lua_call(lua, args, 1);
    double v = lua_tonumber(lua, -1);
    lua_pop(lua, 1);
    return v;
  }
  // Pushes the Lua function of that name.
  void Push(const char* function) {
    lua_getglobal(lua, "bench");
    lua_getfield(lua, -1, function);
    lua_remove(lua, -2);
  }
  std::vector<uint8_t> image;
  std::vector<CCode*> codes;
  lua_State* lua = nullptr;
  bool ok = false;
};

Machine& M() {
  static Machine m;
  return m;
}

void Check(benchmark::State& state, double got, double expected) {
  if (got != expected) state.SkipWithError("wrong result");
}

// Each figure runs the machine and Lua one after the other in every
// iteration; the counter "ratio" is the machine's time over Lua's.
void BM_Fib32(benchmark::State& state) {
  if (!M().ok) return state.SkipWithError("the bench game did not load");
  RatioClock clock;
  for (auto _ : state) {
    clock.Project([&] { Check(state, M().Run("fib_32", 0), 2178309); });
    clock.Reference([&] { Check(state, M().Lua("fib", 32), 2178309); });
  }
  clock.Report(state);
}
BENCHMARK(BM_Fib32)->Unit(benchmark::kMillisecond);

constexpr double kLoop = 1e7;

void BM_NumericLoop(benchmark::State& state) {
  if (!M().ok) return state.SkipWithError("the bench game did not load");
  RatioClock clock;
  for (auto _ : state) {
    clock.Project([&] { Check(state, M().Run("numeric_loop", kLoop), kLoop * (kLoop - 1) / 2); });
    clock.Reference([&] { Check(state, M().Lua("numeric_loop", kLoop), kLoop * (kLoop - 1) / 2); });
  }
  clock.Report(state);
}
BENCHMARK(BM_NumericLoop)->Unit(benchmark::kMillisecond);

constexpr double kInstanceLoop = 1e6;

void BM_InstanceLoop(benchmark::State& state) {
  if (!M().ok) return state.SkipWithError("the bench game did not load");
  CInstance* self = new CInstance(0, 0, 100001, 0, false);
  int32_t count = Code_Variable_Lookup("count", 1);
  RatioClock clock;
  for (auto _ : state) {
    RValue zero;
    RValue_MakeReal(&zero, 0.0);
    Variable_SetValue(self, count, ARRAY_INDEX_NONE, &zero);
    clock.Project([&] { Check(state, M().Run("instance_loop", kInstanceLoop, self), kInstanceLoop); });
    clock.Reference([&] { Check(state, M().Lua("instance_loop", kInstanceLoop, true), kInstanceLoop); });
  }
  clock.Report(state);
  delete self;
}
BENCHMARK(BM_InstanceLoop)->Unit(benchmark::kMillisecond);

constexpr double kCalls = 1e6;

// 10^6 script calls made by a loop of the machine (code) and of Lua (lua).
void CallLoop(benchmark::State& state, const char* code, const char* lua) {
  if (!M().ok) return state.SkipWithError("the bench game did not load");
  RatioClock clock;
  for (auto _ : state) {
    clock.Project([&] { M().Run(code, kCalls); });
    clock.Reference([&] { M().Lua(lua, kCalls); });
  }
  clock.Report(state);
  state.SetItemsProcessed(int64_t(state.iterations() * kCalls));
}

// In-place script call and return (the loop around them included); Lua calls
// an empty local function.
void BM_ScriptCall(benchmark::State& state) { CallLoop(state, "call_loop", "call_loop"); }
BENCHMARK(BM_ScriptCall)->Unit(benchmark::kMillisecond);

// The same with a callee that has a local variable (its Locals the run's
// spare, emptied at each return); Lua calls a local function with one local.
void BM_ScriptCallLocal(benchmark::State& state) { CallLoop(state, "call_local_loop", "call_local_loop"); }
BENCHMARK(BM_ScriptCallLocal)->Unit(benchmark::kMillisecond);

// The same in a game of 200 local names: the callee's Locals has 200 slots
// (local ids are numbered over the whole game), as in a large game.
void BM_ScriptCallWideLocal(benchmark::State& state) { CallLoop(state, "call_wide_local_loop", "call_local_loop"); }
BENCHMARK(BM_ScriptCallWideLocal)->Unit(benchmark::kMillisecond);

// 10^6 calls of a built-in that does nothing, from bytecode whose self is an
// instance (Lua: a C function held in an upvalue).
void BM_BuiltinCall(benchmark::State& state) {
  if (!M().ok) return state.SkipWithError("the bench game did not load");
  CInstance* self = new CInstance(0, 0, 100001, 0, false);
  RatioClock clock;
  for (auto _ : state) {
    clock.Project([&] { M().Run("builtin_loop", kCalls, self); });
    clock.Reference([&] { M().Lua("builtin_loop", kCalls); });
  }
  clock.Report(state);
  state.SetItemsProcessed(int64_t(state.iterations() * kCalls));
  delete self;
}
BENCHMARK(BM_BuiltinCall)->Unit(benchmark::kMillisecond);

// Instructions per second: the numeric loop runs 12 instructions a turn.
void LoopRate(benchmark::State& state, bool debug) {
  if (!M().ok) return state.SkipWithError("the bench game did not load");
  VM_SetDebugLoop(debug);
  for (auto _ : state) M().Run("numeric_loop", 1e6);
  VM_SetDebugLoop(false);
  state.SetItemsProcessed(int64_t(state.iterations() * 12e6));
}
void BM_Instructions_PlainLoop(benchmark::State& state) { LoopRate(state, false); }
void BM_Instructions_DebugLoop(benchmark::State& state) { LoopRate(state, true); }
BENCHMARK(BM_Instructions_PlainLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Instructions_DebugLoop)->Unit(benchmark::kMillisecond);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("BM_Instructions_DebugLoop", "BM_Instructions_PlainLoop");

}  // namespace
