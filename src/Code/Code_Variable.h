// Variable name tables: every user variable reference carries an integer id
// fixed at load, 100000 + slot, where the slot indexes the table that the
// variable's kind selects; ids below 100000 are built-in variables, -1 means
// not found.
//
// Tables (process-wide, one set per loaded game):
// - global names: item g names global slot g (null items are free), and
//   beside it a hashed index from name to its first slot;
// - instance names: item s names instance slot s, and beside it a hashed map
//   from name to slot that can also hold slots beyond the table (the
//   "arguments" slot of script-object mode, names registered past the
//   declared count); a name added at run time never takes a slot the map
//   already holds, so two names never share a value;
// - local names, one table per code that has locals;
// - the flat list of the older data layout: position p has id 100000 + p.
//
// Invariants: every name held by a table or the map is its own copy, owned by
// that table or map (the global index borrows the table's); lookups by name
// are exact and case-sensitive; the maps confirm a hash match by comparing
// the text. Names added at run time (every member name of parsed JSON among
// them) are found and added in constant time on average, and stay until the
// next Init or FreeAll: an object anywhere may hold a property under the slot.
#pragma once

#include <cstddef>
#include <cstdint>

class ZQObjectBase;

constexpr int32_t VARIABLE_ID_BASE = 100000;

enum VariableKind : int32_t {
  VARIABLE_SELF = -1,
  VARIABLE_GLOBAL = -5,
  VARIABLE_LOOKUP = -6,
  VARIABLE_LOCAL = -7,
  VARIABLE_INSTANCE_A = -9,
  VARIABLE_INSTANCE_B = -11,
  VARIABLE_LOCAL_B = -12,
};

void Code_Variable_Init(int32_t globalCount, int32_t instanceCount);
int32_t Code_Variable_Register(const char* name, int32_t kind, int32_t slot);
// The locals block of the function chunk; names are offsets into image.
// False (with a console message) when the block is cut short.
bool Code_Variable_LoadLocals(const uint8_t* block, size_t blockSize, const uint8_t* image, size_t imageSize);
int32_t Code_Variable_FindOrAdd(const char* name);
int32_t Code_Variable_FindFlat(const char* name);
// scope 0 globals, 1 instance, 2 locals, 3 everything.
int32_t Code_Variable_Lookup(const char* name, int32_t scope);
int32_t Code_Variable_FindInstanceSlot(const char* name);
int32_t Code_Variable_FindSlot(ZQObjectBase* object, const char* name);
int32_t Code_Variable_FindOrAddSlot(ZQObjectBase* object, const char* name);
const char* Code_Variable_GetName(const char* codeName, int32_t kind, int32_t id);

// The slot of the global object's cell that holds the variable of a global
// slot: the slot itself while script-object mode is off; in that mode the
// instance slot of the global's name, as the global object keeps every
// variable and property by name. -1 for a slot no name claims.
int32_t Code_Variable_GlobalCell(int32_t globalSlot);

// The global object, which keeps its variables by global slot while
// script-object mode is off.
void Code_Variable_SetGlobalObject(ZQObjectBase* object);
ZQObjectBase* Code_Variable_GlobalObject();

// The game's local variable count (the third word of the variable chunk),
// the size of the Locals object of a code run from outside the machine.
void Code_Variable_SetGameLocalCount(int32_t count);
int32_t Code_Variable_GameLocalCount();

int32_t Code_Variable_GlobalCount();
int32_t Code_Variable_InstanceCount();
int32_t Code_Variable_FlatCount();
int32_t Code_Variable_LocalTableCount();
// One local-name table: the code it belongs to and its names (false past the end).
bool Code_Variable_LocalTable(int32_t index, const char** codeName, int32_t* count, const char* const** names);

// Registers the instance-name lookups with the value layer.
void Code_Variable_InstallValueHooks();
// Frees every table (process exit, and tests).
void Code_Variable_FreeAll();
