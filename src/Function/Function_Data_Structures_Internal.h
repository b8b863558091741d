// What the ds built-in files share: the handler shape, the index check and the
// result setters.
#pragma once

#include <cstdint>

#include "Code/Code_Args.h"
#include "Javascript/RValue.h"
#include "Support/Support_Data_Structures.h"

class CInstance;

#define DS_BUILTIN(name) \
  void name([[maybe_unused]] RValue& result, CInstance*, CInstance*, [[maybe_unused]] int argc, RValue* args)

namespace dsfn {

// "Data structure with index does not exist." (non-fatal report).
void ReportMissing();
void SetReal(RValue& result, double x);
void SetUndefined(RValue& result);
// Takes ownership of a memory-manager text.
void SetText(RValue& result, char* text);
bool LegacyFlag(int argc, RValue* args);
// Arguments 0 and 1 as integers.
void ReadIndices(RValue* args, int32_t* first, int32_t* second);

// The arguments of a text read built-in (structure, text, legacy flag), read
// in that order.
struct TextArguments {
  int32_t index = -1;
  const char* text = nullptr;
  bool legacy = false;
  TextArguments(int argc, RValue* args);
};

// Reading an argument may run a script (an object's valueOf or toString) that
// destroys structures. So a built-in reads every argument it converts before
// it looks up any structure (one that throws leaves the built-in at once).

// The structure at index, or null after the report.
template <class T>
T* Lookup(DSPool<T>& pool, int32_t index) {
  T* s = pool.Get(index);
  if (s == nullptr) ReportMissing();
  return s;
}

// The structure named by argument n, for built-ins that convert no other
// argument; null after the report.
template <class T>
T* Lookup(DSPool<T>& pool, RValue* args, int n) {
  int32_t index = Arg_GetInt32(args, n);
  return Lookup(pool, index);
}

}  // namespace dsfn

// Registers the 40 ds_grid built-ins (after the other families).
void DSGrid_RegisterFamily();
