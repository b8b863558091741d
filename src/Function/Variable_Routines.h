// Variables by name: the global object's variables (built-ins at or above
// the per-instance split count as global) and the variables of instances
// selected by id. Bad ids and unknown names give neutral results.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class CInstance;

bool Variable_GlobalExists(const char* name);
// Undefined when there is no value; an unassigned name of a function reads
// as a method reference to it.
void Variable_GlobalGet(const char* name, RValue* out);
void Variable_GlobalSet(const char* name, const RValue* value);

// True when any active instance that id selects (object, instance, -1 self,
// -2 other, -3 all) has the variable with a value.
bool Variable_InstanceExists(int32_t id, const char* name, CInstance* self, CInstance* other);
// By instance id only; undefined / nothing for any other id.
void Variable_InstanceGet(int32_t id, const char* name, RValue* out);
void Variable_InstanceSet(int32_t id, const char* name, const RValue* value);
// Entries of the variable table of the instance with that id, or of the
// global object for -5; -1 when there is no such object or table.
int32_t Variable_InstanceNamesCount(int32_t id);
// A new array of those entries' names, in table order (empty when none).
void Variable_InstanceGetNames(int32_t id, RValue* out);
