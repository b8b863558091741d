// The fixture of the platform-service family's tests: a temporary save area
// and bundle, the family registered through the real function table, and
// calls made as the runner makes them (the arguments filled up to the
// registered count with undefined values, the count given as passed).
#pragma once

#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "Function/Zarq_Achievements.h"
#include "Function/Zarq_Functions.h"
#include "IO/save_area_fixture.h"

namespace zarqtest {

using dstest::Value;

inline Value Builtin(const char* name, std::vector<Value> args = {}) {
  int32_t index = -1;
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  Value result;
  if (index < 0) return result;
  const int argc = static_cast<int>(args.size());
  const int32_t registered = Function_Entry(index)->argCount;
  while (static_cast<int32_t>(args.size()) < registered) args.emplace_back();
  std::vector<RValue> raw;
  for (Value& a : args) raw.push_back(a.v);  // borrowed for the call
  Function_Entry(index)->handler(result.v, nullptr, nullptr, argc, raw.data());
  return result;
}

class ZarqTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    Function_Clear();
    PlatformServices_Register();
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
  }
  void TearDown() override {
    Error_Reset();
    g_Error.suppressed = false;
    Function_Clear();
    SaveAreaTest::TearDown();
  }
  // The report made since the last call ("" when none), then forgets it.
  static std::string Reported() {
    std::string text = dstest::LastReport();
    Error_Reset();
    g_Error.suppressed = true;
    return text;
  }
  // What a call printed on the console, with its result.
  static std::pair<Value, std::string> Printed(const char* name, std::vector<Value> args = {}) {
    testing::internal::CaptureStdout();
    Value r = Builtin(name, std::move(args));
    return {r, testing::internal::GetCapturedStdout()};
  }
};

}  // namespace zarqtest
