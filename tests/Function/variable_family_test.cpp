// Variables by name through the real function table: the global object with
// its per-instance/global split of the built-ins, and instances by id.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/VariableTestSupport.h"
#include "Function/Function_Misc.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Javascript/ScriptRef.h"

namespace {

using variabletest::VariableFixture;

class VariableFamilyTest : public VariableFixture {
 protected:
  void SetUp() override {
    VariableFixture::SetUp();
    Function_Clear();
    Misc_Register();
  }
  // Calls the built-in with self and other; the result is owned by the caller.
  RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    RValue result;
    RValue_InitUnset(&result);
    result.kind = VALUE_UNDEFINED;
    if (index >= 0)
      Function_Entry(index)->handler(result, self, self, static_cast<int>(args.size()), args.data());
    for (RValue& a : args) RValue_Free(&a);
    return result;
  }
  static RValue S(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
  }
  double Num(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    RValue r = Call(name, std::move(args), self);
    double d = RValue_Kind(&r) == VALUE_REAL || RValue_Kind(&r) == VALUE_BOOL ? r.val : -12345.0;
    RValue_Free(&r);
    return d;
  }
  bool Undefined(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
    RValue r = Call(name, std::move(args), self);
    bool undefined = RValue_Kind(&r) == VALUE_UNDEFINED;
    RValue_Free(&r);
    return undefined;
  }
};

using variabletest::Real;

TEST_F(VariableFamilyTest, RegisteredAfterTheAlarmsInTheirOrder) {
  const char* names[] = {"alarm_get",
                         "variable_global_exists",
                         "variable_global_get",
                         "variable_global_set",
                         "variable_instance_exists",
                         "variable_instance_get",
                         "variable_instance_set",
                         "variable_instance_get_names",
                         "variable_instance_names_count",
                         "clipboard_has_text"};
  int32_t previous = -1;
  for (const char* n : names) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(n, &index)) << n;
    EXPECT_EQ(previous < 0 ? index : previous + 1, index) << n;
    previous = index;
  }
}

TEST_F(VariableFamilyTest, GlobalVariablesAndTheBuiltinSplit) {
  Call("variable_global_set", {S("score_total"), Real(7)});
  EXPECT_EQ(7, Num("variable_global_get", {S("score_total")}));
  EXPECT_EQ(1, Num("variable_global_exists", {S("score_total")}));
  EXPECT_EQ(0, Num("variable_global_exists", {S("g2")}));
  EXPECT_TRUE(Undefined("variable_global_get", {S("g2")}));
  EXPECT_TRUE(Undefined("variable_global_get", {S("never_heard_of")}));

  // A per-instance built-in is no global variable; a global one is.
  Call("variable_global_set", {S("x"), Real(5)});
  EXPECT_TRUE(Undefined("variable_global_get", {S("x")}));
  EXPECT_EQ(0, Num("variable_global_exists", {S("x")}));
}

}  // namespace
