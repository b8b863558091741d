// Shared helpers of the value tests: a recorder for runtime errors, a small
// variable name table, and a minimal script object runtime (own properties up
// the prototype chain, function objects with native handlers).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Javascript/ObjectBase.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RValue.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/ScriptRef.h"
#include "Javascript/Value_Services.h"

namespace valuetest {

inline std::vector<std::string>& Errors() {
  static std::vector<std::string> errors;
  return errors;
}

inline void RecordError(const char* message) { Errors().push_back(message); }

inline std::map<std::string, int32_t>& Names() {
  static std::map<std::string, int32_t> names;
  return names;
}

inline int32_t FindSlot(const char* name) {
  auto it = Names().find(name);
  return it == Names().end() ? -1 : it->second;
}

inline int32_t FindOrAddSlot(const char* name) {
  auto it = Names().find(name);
  if (it != Names().end()) return it->second;
  int32_t id = static_cast<int32_t>(Names().size());
  Names()[name] = id;
  return id;
}

inline int32_t InstanceCount() { return static_cast<int32_t>(Names().size()); }

inline void GetProperty(ZQObjectBase* object, RValue* result, const char* name) {
  RValue_InitUnset(result);
  int32_t id = FindSlot(name);
  if (id < 0) return;
  // A test may make an object its own prototype; stop there.
  for (ZQObjectBase* o = object; o != nullptr; o = o->prototype != o ? o->prototype : nullptr) {
    if (o->properties == nullptr) continue;
    if (RValue* cell = PropertyMap_Find(o->properties, id)) {
      *result = *cell;  // borrowed, as the runtime's own lookups hand it out
      return;
    }
  }
}

inline bool IsCallable(const RValue* v) {
  return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_FUNCTION;
}

inline int CallValue(ZQObjectBase* self, RValue* result, RValue* function, int argc, RValue* args) {
  if (!IsCallable(function)) return 1;
  auto* ref = static_cast<CScriptRef*>(function->pObj);
  if (ref->handler == nullptr) return 1;
  ref->handler(*result, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(self), argc, args);
  return 0;
}

// Installs the recorder and the helpers for the life of each test.
class ValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Errors().clear();
    Value_SetErrorHandler(RecordError);
    static const VariableNameHooks names = {FindSlot, FindOrAddSlot, InstanceCount};
    Value_SetVariableNameHooks(&names);
    static const ScriptObjectHooks objects = {GetProperty, nullptr, IsCallable, CallValue};
    Value_SetScriptObjectHooks(&objects);
  }
  void TearDown() override {
    Value_SetErrorHandler(nullptr);
    Value_SetScriptObjectHooks(nullptr);
  }

  static std::string LastError() { return Errors().empty() ? std::string() : Errors().back(); }
};

inline RValue Real(double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  return v;
}
inline RValue Int32(int32_t n) {
  RValue v;
  RValue_MakeInt32(&v, n);
  return v;
}
inline RValue Int64(int64_t n) {
  RValue v;
  RValue_MakeInt64(&v, n);
  return v;
}
inline RValue Bool(bool b) {
  RValue v;
  RValue_MakeBool(&v, b);
  return v;
}
inline RValue Str(const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  v.flags = 0;
  return v;
}
inline RValue Undefined() {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = VALUE_UNDEFINED;
  return v;
}
inline RValue Unset() {
  RValue v;
  RValue_InitUnset(&v);
  return v;
}

inline std::string Text(const RValue& v) {
  const char* t = RValue_StringText(&v);
  return t != nullptr ? t : "";
}

// A chain of `depth` arrays, each the only element of the next; the value
// returned owns the outermost.
inline RValue NestedArrays(int depth) {
  RValue outer;
  RValue_MakeArray(&outer);
  for (int i = 0; i < depth; ++i) {
    RValue next;
    RValue_MakeArray(&next);
    Array_SetElement(&next, &outer, 0);
    RValue_Free(&outer);
    outer = next;
  }
  return outer;
}

}  // namespace valuetest
