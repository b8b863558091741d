// The fixture of the script object runtime's tests: a tool-made game with the
// script-object flag (tests/ScriptObjects/fixtures/script_object_game.json)
// loaded through the real reader, so that the standard objects are set up as
// at a game load, and helpers that call the runtime's methods directly.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../Code/CodeTestSupport.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/GC_Thread.h"
#include "Runner/Code_Link_Names.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"

namespace scriptobjecttest {

using codetest::CodeTest;
using codetest::Exits;

inline std::vector<std::string> g_lines;

inline std::string TextOf(const RValue* v) {
  RValue s;
  RValue_InitUnset(&s);
  if (JS_ToString(&s, v) != 0) return "<no text>";
  std::string text = RValue_StringText(&s) != nullptr ? RValue_StringText(&s) : "";
  RValue_Free(&s);
  return text;
}

// Records its arguments as their script text in the order they were pushed
// (the last argument first).
inline void JsRecord(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::string line;
  for (int i = argc - 1; i >= 0; --i) line += (i != argc - 1 ? "," : "") + TextOf(&args[i]);
  g_lines.push_back(line);
  RValue_MakeReal(&result, double(argc));
}

// Calls its function argument as a sorting method calls its comparator: a
// native method that returns at once when the call leaves an exception.
inline void JsApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (argc < 1) return;
  RValue out;
  RValue_InitUnset(&out);
  int status = JS_CallValue(nullptr, &out, &args[0], 0, nullptr);
  RValue_Free(&out);
  if (status == 2) return;
  g_lines.push_back("apply returned normally");
}

class ScriptObjectTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    GameData_Free();
    Function_Clear();
    JS_RegisterOperators();
    Function_Add("js_record", JsRecord, -1, 0);
    Function_Add("js_apply", JsApply, 1, 0);
    Code_Variable_FreeAll();
    VM_Init();
    JS_InstallServices();
    std::ifstream in(std::string(ZQ_SCRIPT_OBJECT_FIXTURE), std::ios::binary);
    image_.assign(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(image_.empty());
    testing::internal::CaptureStdout();
    bool loaded = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
                  LoadGameData(image_.data(), uint32_t(image_.size())) && Script_Prepare();
    std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << GameData_LastError() << log;
    ScriptObjectMode = true;
    ASSERT_NE(nullptr, JS.objectPrototype);
    g_lines.clear();
  }

  void TearDown() override {
    for (CCode* c : made_) delete c;
    GC_StopThread();
    LinkNames_ForgetGlobalObject();
    GC_FreeAllObjects();
    GC_Reset();
    JS_Reset();
    Script_Free();
    GameData_Free();
    Code_Variable_FreeAll();
    ScriptObjectMode = false;
    CodeTest::TearDown();
  }

  CCode* Code(const char* name) {
    const CodeChunkView* chunk = Code_GetChunk();
    for (int32_t i = 0; i < chunk->entryCount; ++i) {
      auto* c = new CCode(i, 0);
      made_.push_back(c);
      if (c->name != nullptr && strcmp(c->name, name) == 0) return c;
    }
    ADD_FAILURE() << "no code " << name;
    return nullptr;
  }

  // Runs a code entry; the message of a runtime error ("" for none).
  std::string Run(const char* name) {
    Error_Reset();
    Exits().clear();
    CCode* code = Code(name);
    if (code == nullptr) return "no code";
    RValue result;
    RValue_InitUnset(&result);
    testing::internal::CaptureStdout();
    VM::Exec(code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    testing::internal::GetCapturedStdout();
    RValue_Free(&result);
    EXPECT_EQ(0, VM_StackBlocksInUse()) << name;
    EXPECT_FALSE(JS_Unwinding()) << name;
    return Exits().empty() ? "" : Error_LastMessage();
  }

  std::string Lines() {
    std::string all;
    for (const std::string& l : g_lines) all += l + "|";
    return all;
  }

  std::vector<uint8_t> image_;
  std::vector<CCode*> made_;
};

inline RValue Str(const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  return v;
}

inline RValue Num(double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  return v;
}

inline RValue Undefined() {
  RValue v = {};
  v.kind = VALUE_UNDEFINED;
  return v;
}

inline RValue Null() {
  RValue v = {};
  v.kind = VALUE_NULL;
  return v;
}

// Calls prototype.<name> with this and args; the text of the answer, or the
// reported exception.
inline std::string CallMethod(ZQObjectBase* prototype, const char* name, ZQObjectBase* self, std::vector<RValue> args) {
  RValue f;
  JS_GetProperty(prototype, &f, name);
  if (!JS_IsCallable(&f)) return std::string("no method ") + name;
  RValue result;
  RValue_InitUnset(&result);
  Error_Reset();
  Exits().clear();
  testing::internal::CaptureStdout();
  JS_CallValue(self, &result, &f, int(args.size()), args.empty() ? nullptr : args.data());
  testing::internal::GetCapturedStdout();
  std::string text;
  if (!Exits().empty()) {
    text = Error_LastMessage();
    size_t at = text.find("exception ");
    text = at == std::string::npos ? text : text.substr(at + 10);
    text = text.substr(0, text.find('\n'));
  } else if (RValue_Kind(&result) == VALUE_BOOL) {
    text = std::string("bool ") + (result.val != 0 ? "true" : "false");
  } else if (RValue_Kind(&result) == VALUE_REAL) {
    text = "number " + TextOf(&result);
  } else {
    text = TextOf(&result);
  }
  RValue_Free(&result);
  for (RValue& a : args) RValue_Free(&a);
  return text;
}

inline RValue ObjectValue(ZQObjectBase* o) { return JS_ObjectValue(o); }

// The element texts of an Array, joined with "," (a hole as "<hole>").
inline std::string Elements(const RValue& array) {
  if (RValue_Kind(&array) != VALUE_OBJECT || array.pObj == nullptr) return "<not an object>";
  std::string all;
  uint32_t n = JS_ArrayLength(array.pObj);
  ZQObjectBase* store = JS_InternalObject(array.pObj, 1);
  for (uint32_t i = 0; i < n; ++i) {
    const RValue* cell = &store->slots[i];
    all += (i > 0 ? "," : "") + (RValue_Kind(cell) == VALUE_UNSET ? std::string("<hole>") : TextOf(cell));
  }
  return all;
}

// Calls holder.<name> and keeps the answer (released by the caller).
inline RValue CallFor(ZQObjectBase* holder, const char* name, ZQObjectBase* self, std::vector<RValue> args) {
  RValue f, result;
  JS_GetProperty(holder, &f, name);
  RValue_InitUnset(&result);
  result.kind = VALUE_UNDEFINED;
  testing::internal::CaptureStdout();
  JS_CallValue(self, &result, &f, int(args.size()), args.empty() ? nullptr : args.data());
  testing::internal::GetCapturedStdout();
  for (RValue& a : args) RValue_Free(&a);
  return result;
}

}  // namespace scriptobjecttest
