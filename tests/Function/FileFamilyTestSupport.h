// The fixture of the file family's tests: a temporary save area and bundle,
// the family registered through the real function table, runtime errors kept
// quiet and read back one at a time, and everything the family left open
// closed at the end.
#pragma once

#include <string>

#include "DsTestSupport.h"
#include "Function/Function_File.h"
#include "IO/save_area_fixture.h"

class FileFamilyTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    Function_Clear();
    File_Register();
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
  }
  void TearDown() override {
    File_CloseAllSlots();
    Error_Reset();
    g_Error.suppressed = false;
    SaveAreaTest::TearDown();
  }
  // Whether the non-fatal report of `message` was made since the last call,
  // with nothing raised as fatal; forgets both.
  static ::testing::AssertionResult Reported(const std::string& message) {
    const std::string text = g_Error.last != nullptr && g_Error.last->text != nullptr ? g_Error.last->text : "";
    const bool raised = g_Error.occurred;
    Error_Reset();
    g_Error.suppressed = true;
    if (!raised && text.find(message) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << (raised ? "raised as fatal: " : "reported: ") << text;
  }
  // The message of the runtime error raised since the last call, or "".
  static std::string Raised() {
    std::string m = g_Error.occurred ? Error_LastMessage() : "";
    Error_Reset();
    g_Error.suppressed = true;
    return m;
  }
};
