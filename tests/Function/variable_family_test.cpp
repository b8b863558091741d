// Variables by name through the real function table: the global object with
// its per-instance/global split of the built-ins, and instances by id.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/VariableTestSupport.h"
#include "Code/Variable_Game.h"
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

// The strings of a one-row array, "?" for other kinds.
std::vector<std::string> Texts(RValue* array) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < Array_RowLength(array->pRefArray, 0); ++i) {
    RValue e;
    RValue_InitUnset(&e);
    Array_GetElement(&e, array, i);
    texts.push_back(RValue_Kind(&e) == VALUE_STRING ? RValue_StringText(&e) : "?");
    RValue_Free(&e);
  }
  return texts;
}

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

TEST_F(VariableFamilyTest, GlobalBuiltinsAndFunctionNames) {
  // score is a game-wide built-in above the split: read and written through
  // its getter and setter.
  ASSERT_TRUE(Variable_Game_Bind());
  Call("variable_global_set", {S("score"), Real(42)});
  EXPECT_EQ(42, Num("variable_global_get", {S("score")}));
  EXPECT_EQ(1, Num("variable_global_exists", {S("score")}));

  // A name never assigned that names a function gives a method reference.
  RValue ref = Call("variable_global_get", {S("alarm_get")});
  EXPECT_EQ(VALUE_OBJECT, RValue_Kind(&ref));
  RValue_Free(&ref);
}

TEST_F(VariableFamilyTest, InstancesById) {
  CInstance* a = Make(0, 0, 100001);
  InstanceIdMap_Add(a);  // as the room does for the instances it creates
  Call("variable_instance_set", {Real(100001), S("fresh"), Real(3)});
  EXPECT_EQ(3, Num("variable_instance_get", {Real(100001), S("fresh")}));
  EXPECT_EQ(1, Num("variable_instance_exists", {Real(100001), S("fresh")}, a));
  EXPECT_EQ(1, Num("variable_instance_exists", {Real(-1), S("fresh")}, a));
  // get and set look ids up among instance ids only: -1 is no instance.
  EXPECT_TRUE(Undefined("variable_instance_get", {Real(-1), S("fresh")}, a));
  EXPECT_TRUE(Undefined("variable_instance_get", {Real(100099), S("fresh")}));
  EXPECT_EQ(0, Num("variable_instance_exists", {Real(100001), S("never_set")}, a));
  // Built-ins are reached by name too.
  Call("variable_instance_set", {Real(100001), S("x"), Real(12)});
  EXPECT_EQ(12, Num("variable_instance_get", {Real(100001), S("x")}));

  EXPECT_EQ(-1, Num("variable_instance_names_count", {Real(100099)}));
  EXPECT_EQ(-1, Num("variable_instance_names_count", {Real(-7)}));
  RValue names = Call("variable_instance_get_names", {Real(100001)});
  std::vector<std::string> got = Texts(&names);
  RValue_Free(&names);
  EXPECT_NE(got.end(), std::find(got.begin(), got.end(), "fresh"));
  EXPECT_EQ(static_cast<double>(got.size()), Num("variable_instance_names_count", {Real(100001)}));
}

TEST_F(VariableFamilyTest, GlobalNamesInTableOrder) {
  Call("variable_global_set", {S("g3"), Real(1)});
  Call("variable_global_set", {S("score_total"), Real(2)});
  RValue names = Call("variable_instance_get_names", {Real(-5)});
  std::vector<std::string> got = Texts(&names);
  RValue_Free(&names);
  EXPECT_EQ((std::vector<std::string>{"score_total", "g3"}), got);
  EXPECT_EQ(2, Num("variable_instance_names_count", {Real(-5)}));
}

}  // namespace
