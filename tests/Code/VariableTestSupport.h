// Fixture of the built-in variable tests: the code test state, the instance
// test world, a name table with four instance and four global variables, the
// built-in variable table and a global object.
#pragma once

#include "CodeTestSupport.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/InstanceTestWorld.h"
#include "Javascript/ValueTestSupport.h"
#include "Javascript/Value_Services.h"

namespace variabletest {

constexpr int32_t kHp = VARIABLE_ID_BASE + 0;    // instance slot 0
constexpr int32_t kName = VARIABLE_ID_BASE + 1;  // instance slot 1
constexpr int32_t kGlobalScore = VARIABLE_ID_BASE + 0;
constexpr int32_t kGlobalFn = VARIABLE_ID_BASE + 1;  // named like a built-in function
constexpr int32_t kGlobalCount = 4;

class VariableFixture : public codetest::CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    world_.Install();
    Code_Variable_FreeAll();
    Code_Variable_Init(kGlobalCount, 4);
    Code_Variable_Register("hp", VARIABLE_SELF, 0);
    Code_Variable_Register("name", VARIABLE_SELF, 1);
    Code_Variable_Register("spare0", VARIABLE_SELF, 2);
    Code_Variable_Register("spare1", VARIABLE_SELF, 3);
    Code_Variable_Register("score_total", VARIABLE_GLOBAL, 0);
    Code_Variable_Register("test_builtin_fn", VARIABLE_GLOBAL, 1);
    Code_Variable_Register("g2", VARIABLE_GLOBAL, 2);
    Code_Variable_Register("g3", VARIABLE_GLOBAL, 3);
    Code_Variable_InstallValueHooks();
    Variable_BuiltIn_Init();
    global_ = ZQObjectBase::Alloc(kGlobalCount, static_cast<int32_t>(VALUE_UNSET), false);
    GlobalScopeChain = global_;
    Code_Variable_SetGlobalObject(global_);
    GlobalVarFlags_Init();
    VariableAccessFailed = false;
  }

  void TearDown() override {
    world_.Remove();
    GlobalScopeChain = nullptr;
    Code_Variable_SetGlobalObject(nullptr);
    ZQObjectBase::Free(global_, false);
    Variable_BuiltIn_Free();
    Value_SetVariableNameHooks(nullptr);
    Value_SetVariableTargetHooks(nullptr);
    Code_Variable_FreeAll();
    CodeTest::TearDown();
  }

  CInstance* Make(float x, float y, int32_t id = 100001, int32_t object = -1, bool inRoom = false) {
    return world_.Make(x, y, id, object, inRoom);
  }

  instancetest::WorldFixture world_;
  ZQObjectBase* global_ = nullptr;
};

using valuetest::Real;

// Reads a built-in by name as a number.
inline double Get(CInstance* i, const char* name, int32_t index = ARRAY_INDEX_NONE) {
  RValue out;
  Variable_GetValue(i, Variable_BuiltIn_Find(name), index, &out);
  double v = RValue_Kind(&out) == VALUE_REAL ? out.val : -12345.0;
  RValue_Free(&out);
  return v;
}

inline bool Set(CInstance* i, const char* name, double value, int32_t index = ARRAY_INDEX_NONE) {
  RValue v = Real(value);
  return Variable_SetValue(i, Variable_BuiltIn_Find(name), index, &v);
}

}  // namespace variabletest
