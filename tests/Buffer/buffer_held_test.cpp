// A buffer built-in holds the buffers it looks up while it reads the rest of
// its arguments: an object argument's valueOf is game code, and game code
// that deletes the buffer then is refused ("in use"), as for a buffer a
// sound plays from, instead of leaving the built-in on a freed buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../QuietErrors.h"
#include "../ScriptObjects/ScriptObjectFixture.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Function/Function_Data_Structures.h"

namespace {

using scriptobjecttest::ScriptObjectTest;

double g_victim = -1;

double Num(const char* name, std::vector<double> numbers) {
  int32_t index = -1;
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  std::vector<RValue> args(numbers.size());
  std::vector<RValue*> pointers;
  for (size_t i = 0; i < numbers.size(); ++i) {
    RValue_MakeReal(&args[i], numbers[i]);
    pointers.push_back(&args[i]);
  }
  RValue result;
  RValue_MakeReal(&result, 0);
  Function_CallBuiltin(nullptr, nullptr, &result, int(args.size()), index, pointers.data());
  const uint32_t kind = RValue_Kind(&result);
  const double x = kind == VALUE_REAL || kind == VALUE_BOOL ? result.val : kind == VALUE_INT32 ? result.v32 : -1;
  RValue_Free(&result);
  return x;
}

// valueOf: deletes the buffer under test, then answers 32.
void DeletesTheBuffer(RValue& result, CInstance*, CInstance*, int, RValue*) {
  Num("buffer_delete", {g_victim});
  RValue_MakeReal(&result, 32);
}

class BufferHeldTest : public ScriptObjectTest {
 protected:
  void SetUp() override {
    ScriptObjectTest::SetUp();
    Buffer_Register();
    Buffer_FreeAll();
    QuietErrors_Begin();
  }
  void TearDown() override {
    Buffer_FreeAll();
    QuietErrors_End();
    ScriptObjectTest::TearDown();
  }
  // Calls the built-in with the numbers, an object whose valueOf deletes the
  // buffer standing at position `at`.
  void CallWithDeleter(const char* name, std::vector<double> numbers, size_t at) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find(name, &index)) << name;
    std::vector<RValue> args(numbers.size());
    std::vector<RValue*> pointers;
    for (size_t i = 0; i < numbers.size(); ++i) {
      if (i == at) {
        RValue_InitUnset(&args[i]);
        JS_NewObjectValue(&args[i]);
        JS_SetOwnObject(args[i].pObj, "valueOf", JS_MakeNativeFunction(DeletesTheBuffer, 0, false), JS_ATTR_ALL);
      } else {
        RValue_MakeReal(&args[i], numbers[i]);
      }
      pointers.push_back(&args[i]);
    }
    RValue result;
    RValue_MakeReal(&result, 0);
    Function_CallBuiltin(nullptr, nullptr, &result, int(args.size()), index, pointers.data());
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
  }
};

TEST_F(BufferHeldTest, AnArgumentThatDeletesTheBufferFindsItInUse) {
  struct Case {
    const char* name;
    std::vector<double> numbers;  // the buffer's place holds -1, the deleter's is `at`
    size_t at;
  } cases[] = {
      {"buffer_resize", {-1, 0}, 1},        {"buffer_poke", {-1, 0, 1, 0}, 1},  {"buffer_poke", {-1, 0, 1, 0}, 3},
      {"buffer_write", {-1, 1, 0}, 2},      {"buffer_fill", {-1, 0, 1, 0, 8}, 3}, {"buffer_peek", {-1, 0, 1}, 1},
      {"buffer_seek", {-1, 0, 0}, 2},       {"buffer_md5", {-1, 0, 0}, 2},      {"buffer_copy", {-1, 0, 4, -2, 0}, 2},
      {"buffer_base64_encode", {-1, 0, 0}, 1},
  };
  for (const Case& c : cases) {
    g_victim = Num("buffer_create", {16, 1 /* grow */, 1});
    const double other = Num("buffer_create", {16, 1, 1});
    ASSERT_GE(g_victim, 0);
    std::vector<double> numbers = c.numbers;
    for (double& n : numbers) n = n == -1 ? g_victim : n == -2 ? other : n;
    QuietErrors_Take();
    CallWithDeleter(c.name, numbers, c.at);
    EXPECT_NE(std::string::npos, QuietErrors_Take().find("in use")) << c.name;
    EXPECT_EQ(1, Num("buffer_exists", {g_victim})) << c.name << ": kept while the call used it";
    Num("buffer_delete", {g_victim});
    EXPECT_EQ(0, Num("buffer_exists", {g_victim})) << c.name << ": deleted once the call was done";
    Num("buffer_delete", {other});
  }
}

}  // namespace
