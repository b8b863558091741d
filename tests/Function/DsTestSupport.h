// Shared helpers of the data-structure tests: built-ins called by name through
// the real function table, values made and read back, and the error state
// observed through the report's own record.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "Javascript/RValue.h"
#include "Javascript/Value_Convert.h"
#include "Support/Support_Data_Structures.h"

namespace dstest {

// An owned value that releases itself.
struct Value {
  RValue v;
  Value() { RValue_MakeReal(&v, 0); v.kind = VALUE_UNDEFINED; }
  Value(double d) { RValue_MakeReal(&v, d); }  // NOLINT: tables read better without casts
  Value(int d) { RValue_MakeReal(&v, d); }     // NOLINT
  Value(const char* s) { RValue_InitString(&v, s); v.flags = 0; }  // NOLINT
  Value(const Value& o) { RValue_Copy(&v, &o.v); }
  Value& operator=(const Value& o) {
    if (this != &o) {
      RValue_Free(&v);
      RValue_Copy(&v, &o.v);
    }
    return *this;
  }
  ~Value() { RValue_Free(&v); }
  static Value Int32(int32_t n) { Value x; RValue_MakeInt32(&x.v, n); return x; }
  static Value Int64(int64_t n) { Value x; RValue_MakeInt64(&x.v, n); return x; }
  static Value Bool(bool b) { Value x; RValue_MakeBool(&x.v, b); return x; }

  // The value's address, also for a temporary within its full expression.
  const RValue* P() const { return &v; }
  uint32_t Kind() const { return RValue_Kind(&v); }
  bool IsUndefined() const { return v.kind == VALUE_UNDEFINED; }
  double Real() const { return v.val; }
  std::string Text() const {
    const char* t = RValue_Kind(&v) == VALUE_STRING ? RValue_StringText(&v) : nullptr;
    return t != nullptr ? t : "";
  }
};

inline Value Call(const char* name, std::vector<Value> args = {}) {
  int32_t index = -1;
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  Value result;
  if (index < 0) return result;
  std::vector<RValue> raw;
  for (Value& a : args) raw.push_back(a.v);  // borrowed for the call
  Function_Entry(index)->handler(result.v, nullptr, nullptr, static_cast<int>(raw.size()), raw.data());
  return result;
}

inline double Num(const char* name, std::vector<Value> args = {}) { return Call(name, std::move(args)).Real(); }

inline std::string LastReport() {
  return g_Error.last != nullptr && g_Error.last->text != nullptr ? g_Error.last->text : "";
}

// The message of a runtime error report: the text inside its frame (the line
// after the context's blank lines, up to the closing rule); any other text
// as it is.
inline std::string ReportMessage(const std::string& report) {
  const size_t start = report.find("\n\n\n");
  const size_t end = report.find("\n####", start == std::string::npos ? 0 : start);
  if (report.rfind("####", 0) != 0 || start == std::string::npos || end == std::string::npos) return report;
  return report.substr(start + 3, end - start - 3);
}

inline void RecordExit(int) {}

class DsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Function_Clear();
    DS_Register();
    DS_DestroyAll();
    DsPrecision = 1e-08;
    Process_SetExitHook(RecordExit);
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
  }
  void TearDown() override {
    DS_DestroyAll();
    Error_Reset();
    g_Error.suppressed = false;
    Process_SetExitHook(nullptr);
  }
  // True when a report mentioning text was made since the last call.
  bool Reported(const char* text) {
    bool seen = LastReport().find(text) != std::string::npos;
    Error_Reset();
    g_Error.suppressed = true;
    return seen;
  }
};

constexpr const char* kMissing = "Data structure with index does not exist.";

}  // namespace dstest
