// Shared helpers of the code tests: the process exit observed through the
// exit hook, and a fixture that puts the error state, the switches and the
// service hooks back to a known state around every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Javascript/RValue.h"
#include "Javascript/RefString.h"

namespace codetest {

// The chunk view of a game data image with one code entry, and of a debug
// image with that entry's source text and line table.
inline CodeChunkView OneEntryView(const std::vector<uint8_t>& image, const uint32_t* entryOffsets,
                                  const std::vector<uint8_t>& debug, const uint32_t* sourceTable,
                                  const uint32_t* lineTable, bool newerLayout) {
  CodeChunkView v;
  v.image = image.data();
  v.imageSize = image.size();
  v.entryOffsets = entryOffsets;
  v.entryCount = 1;
  v.newerLayout = newerLayout;
  v.debugImage = debug.data();
  v.debugSize = debug.size();
  v.sourceTable = sourceTable;
  v.sourceCount = 1;
  v.lineTable = lineTable;
  v.lineCount = 1;
  return v;
}

// A value as the tests compare it: a string's text, a number with %g,
// any other value by its kind.
inline std::string Text(const RValue& v) {
  if (RValue_Kind(&v) == VALUE_STRING) return RValue_StringText(&v) != nullptr ? RValue_StringText(&v) : "";
  if (RValue_Kind(&v) == VALUE_REAL) {
    char b[64];
    snprintf(b, sizeof b, "%g", v.val);
    return b;
  }
  return "kind" + std::to_string(RValue_Kind(&v));
}

// What the test built-in Record was called with, a line per call.
inline std::vector<std::string>& Recorded() {
  static std::vector<std::string> recorded;
  return recorded;
}

// Records its arguments, argument 0 first, and returns their count.
inline void Record(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::string line;
  for (int i = 0; i < argc; ++i) line += (i ? "," : "") + Text(args[i]);
  Recorded().push_back(line);
  RValue_MakeReal(&result, double(argc));
}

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
