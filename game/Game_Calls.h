// Calls in compiled game code: built-in functions by the index that the
// binding wrote into the game's reference entry (read at every call), and
// compiled scripts, which call each other directly.
//
// Arguments are passed as pointers to the caller's values (temporaries or
// variable slots); the callee copies what it keeps.
#pragma once

#include "Code/Code_Function.h"
#include "Runner/GameData_Services.h"
#include "game/Game_Value.h"

namespace game {

inline RValue* ArgPointer(Temp& value) { return value.get(); }
inline RValue* ArgPointer(RValue& value) { return &value; }
inline RValue* ArgPointer(RValue* value) { return value; }
// Constants: the callee never writes through an argument pointer.
inline RValue* ArgPointer(const RValue& value) { return const_cast<RValue*>(&value); }

// result := the built-in's result (released first, undefined when it sets
// none).
template <typename... Args>
void CallBuiltin(CInstance* self, CInstance* other, Temp* result, const CompiledFunctionRef& function,
                 Args&&... args) {
  RValue* list[sizeof...(Args) + 1] = {ArgPointer(args)..., nullptr};
  Function_CallBuiltin(self, other, result->get(), static_cast<int>(sizeof...(Args)), function.id, list);
  CheckRaised();
}

// A compiled script, called directly. The machine's current argument list
// (what `argument0` and `argument_count` read) is left as the caller's: the
// game's scripts read their arguments through `args`, never through those
// variables, and making a list current here would copy every argument on the
// game's hottest call path. Calls by index (Script_CallCompiled) do set it.
template <ScriptFunction F, typename... Args>
void CallScript(CInstance* self, CInstance* other, Temp* result, Args&&... args) {
  RValue* list[sizeof...(Args) + 1] = {ArgPointer(args)..., nullptr};
  F(self, other, result->get(), static_cast<int>(sizeof...(Args)), list);
}

// The start of every compiled script: the result is the number 0 until a
// return stores into it.
inline void ScriptBegin(RValue* result) {
  RValue_Free(result);
  RValue_MakeReal(result, 0.0);
}

// Argument n of a script, undefined past the count.
inline const RValue& Argument(int argc, RValue** args, int n) {
  static const RValue kUndefined = [] {
    RValue v = Number(0);
    v.kind = VALUE_UNDEFINED;
    return v;
  }();
  return n < argc && args[n] != nullptr ? *args[n] : kUndefined;
}

// A return: the result takes a copy of the value.
inline void Return(RValue* result, const RValue& value) {
  if (result == &value) return;
  RValue copy;
  RValue_Copy(&copy, &value);
  RValue_Free(result);
  *result = copy;
}

}  // namespace game
