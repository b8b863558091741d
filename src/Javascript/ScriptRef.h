// Function objects: a script, or a native handler, taken as a value (methods,
// script references, built-ins handed to script code).
//
// Invariants: a CScriptRef is always made with new (never from the object
// pool), enters the live-object table itself, and is deleted, not pooled, when
// freed. Its scope and bound-self values hold objects the collector marks.
#pragma once

#include <cstdint>

#include "Javascript/ObjectBase.h"

class CInstance;
class CScript;
class CCode;

// The built-in handler shape: (result, self, other, argument count, arguments).
using TRoutine = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// (function, value) -> 0 false, 1 true, 2 the function's prototype is not an object.
using HasInstanceHook = int (*)(ZQObjectBase* function, RValue* value);

class CScriptRef : public ZQObjectBase {
 public:
  CScriptRef(uint32_t slotCount, int32_t defaultSlotKind);
  ~CScriptRef() override;

  CScript* script = nullptr;
  TRoutine handler = nullptr;
  RValue scope;      // unset at construction
  RValue boundSelf;  // unset at construction
  CCode* code = nullptr;
  HasInstanceHook hasInstance = nullptr;
  TRoutine construct = nullptr;
  // A built-in of the function table that takes self as an instance: the
  // call passes self through Instance_Checked, as the table's calls do.
  bool instanceSelf = false;
  // A built-in of the function table: the count it was registered with. A
  // call with fewer arguments gets undefined in the missing places, as the
  // table's own calls give it (0 for any other function).
  int32_t builtinArgCount = 0;
  // Its arguments read as 32-bit patterns (BuiltinFunction::bitArgs).
  uint32_t builtinBitArgs = 0;
};
