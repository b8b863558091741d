// Shared helpers of the code tests: the process exit observed through the
// exit hook, and a fixture that puts the error state, the switches and the
// service hooks back to a known state around every test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Seams.h"

namespace codetest {

inline std::vector<int>& Exits() {
  static std::vector<int> exits;
  return exits;
}

inline void RecordExit(int code) { Exits().push_back(code); }

class CodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Code_Init();
    Process_SetExitHook(RecordExit);
    Exits().clear();
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.gameChange = false;
    g_Error.exitCode = 0;
    g_CurrentEvent = {0, 0, -1, 0, 0, -1, -1, nullptr, false};
    g_DebugFrameHead = nullptr;
    savedServices_ = Code_Services();
    Code_SetServiceHooks(nullptr);
    CompiledMode = false;
    ScriptObjectMode = false;
    NewerDataLayout = true;
    CodeExecutionEnabled = true;
  }

  void TearDown() override {
    Code_SetServiceHooks(&savedServices_);
    Code_SetChunk(nullptr);
    Code_SetCompiledTable(nullptr, 0);
    Error_Reset();
    Process_SetExitHook(RecordExit);
  }

 private:
  // Hooks registered by other parts of the program stay as they were.
  CodeServiceHooks savedServices_ = {};
};

}  // namespace codetest
