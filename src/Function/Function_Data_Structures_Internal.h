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

// The structure named by argument n, or null after the report.
template <class T>
T* Lookup(DSPool<T>& pool, RValue* args, int n) {
  T* s = pool.Get(Arg_GetInt32(args, n));
  if (s == nullptr) ReportMissing();
  return s;
}

}  // namespace dsfn

// Registers the 40 ds_grid built-ins (after the other families).
void DSGrid_RegisterFamily();
