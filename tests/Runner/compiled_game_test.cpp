// The compiled game's record: its variable and function references are bound
// to the runner's tables when the game data loads.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error here, so a missing fixture only
// shows up when the load is checked.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(ZQ_READER_FIXTURES) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Noop(RValue&, CInstance*, CInstance*, int, RValue*) {}
void CompiledEvent(CInstance*, CInstance*) {}

class CompiledGameTest : public ::testing::Test {
 protected:
  // The tables outlive a single test, so they are emptied first. reader_builtin and the built-in
  // variables are then registered before any load, because references are resolved against them by
  // name.
  void SetUp() override {
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Function_Add("reader_builtin", Noop, -1, 0);
    Variable_BuiltIn_Init();
  }
  void TearDown() override {
    GameData_Free();
    Code_Variable_FreeAll();
    // The first test leaves this global true, so it is reset here.
    CompiledMode = false;
  }
  // The second pass runs only if the first accepts the same buffer.
  bool Load(std::vector<uint8_t>& image) {
    return PreLoadGameData(image.data(), uint32_t(image.size())) &&
           LoadGameData(image.data(), uint32_t(image.size()));
  }
};

TEST_F(CompiledGameTest, ReferencesAreBoundToTheTables) {
  // The starting ids are placeholders that the load must overwrite: hp goes from 0 to at least
  // 100000.
  CompiledVariableRef hp{"hp", 0}, stamina{"stamina", 1}, x{"x", -1};
  CompiledVariableRef* variables[] = {&hp, &stamina, &x, nullptr};
  CompiledFunctionRef builtin{"reader_builtin", -1};
  CompiledFunctionRef* functions[] = {&builtin, nullptr};
  CompiledCodeEntry table[] = {{"tsl_Script_start", reinterpret_cast<void*>(&CompiledEvent)},
                                   {"tsl_Object_oThing_Create_0", reinterpret_cast<void*>(&CompiledEvent)}};
  CompiledGameInfo info{nullptr, 0, 1, 2, 2, variables, functions, table, nullptr};
  // Must come before Load, which does the binding. The record points at locals of this test, so
  // they have to stay in scope until the checks are done.
  Code_Link_SetCompiledGame(info);

  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  ASSERT_TRUE(Load(image)) << GameData_LastError();

  EXPECT_TRUE(CompiledMode);
  // Indexes count from zero, so 1 is the second row of table.
  ASSERT_NE(nullptr, Code_GetCompiledEntry(1));
  EXPECT_STREQ("tsl_Object_oThing_Create_0", Code_GetCompiledEntry(1)->name);
  int32_t index = -1;
  ASSERT_TRUE(Function_Find("reader_builtin", &index));
  EXPECT_EQ(index, builtin.id);
  EXPECT_EQ(Variable_BuiltIn_Find("x"), x.id);  // a built-in keeps its built-in index
  EXPECT_GE(hp.id, 100000);
  EXPECT_EQ(Code_Variable_FindOrAdd("hp"), hp.id);
  EXPECT_EQ(Code_Variable_FindOrAdd("stamina"), stamina.id);
  // The two lookups above would still pass if both names shared one id.
  EXPECT_NE(hp.id, stamina.id);
}

TEST_F(CompiledGameTest, AReferenceToAnUnknownFunctionFailsTheLoad) {
  CompiledFunctionRef missing{"no_such_function", -1};
  CompiledFunctionRef* functions[] = {&missing, nullptr};
  // Holds only the terminator, leaving the function as the sole reference to resolve.
  CompiledVariableRef* variables[] = {nullptr};
  CompiledGameInfo info{nullptr, 0, 0, 0, 0, variables, functions, nullptr, nullptr};
  Code_Link_SetCompiledGame(info);
  std::vector<uint8_t> image = ReadFixture("reader_game.unx");
  testing::internal::CaptureStdout();
  // EXPECT rather than ASSERT, so a failure here still reaches the call that ends the stdout
  // capture.
  EXPECT_FALSE(Load(image));
  testing::internal::GetCapturedStdout();
  EXPECT_NE(nullptr, strstr(GameData_LastError(), "Unable to find function no_such_function"))
      << GameData_LastError();
}

}  // namespace
