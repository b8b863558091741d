// The built-in variable table and variable access on instances, targets and
// the global scope.
//
// Built-in variables (x, room, view_xview ...) have no storage: each is an
// entry with a getter and, unless read-only, a setter. Entry i has variable id
// i; ids are fixed by the registration order, which the compiled game relies
// on when it binds names, so the order of Variable_BuiltIn_Init never changes.
// Ids from 100000 up are script variables: slot id - 100000 of an instance or
// of the global object.
//
// Access targets: -3 all instances of the room, 0..99999 an object (with its
// descendants), 100000 and up an instance id; other negative targets fail.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class CInstance;
class MemoryStream;
class ZQObjectBase;

// Getters always leave a valid value in out; the bool is the access result.
using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t index, RValue* out);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t index, RValue* value);

struct BuiltinVariable {
  char* name;  // owned copy
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;  // null: read-only
  bool canSet;
};

constexpr int32_t BUILTIN_VARIABLE_MAX = 500;
// Ids 0..9999 are built-ins for get and set.
constexpr int32_t BUILTIN_VARIABLE_ID_LIMIT = 9999;

extern BuiltinVariable BuiltinVariables[BUILTIN_VARIABLE_MAX];
extern int32_t BuiltinVariableCount;
// Index of argument_relative: built-ins below it are per-instance.
extern int32_t FirstGameVariableIndex;
// Set when a target access found no instance.
extern bool VariableAccessFailed;
// Head of the global scope chain: the global object, then the scopes linked
// behind it through outerScope.
extern ZQObjectBase* GlobalScopeChain;

// ---- Registration and lookup -----------------------------------------------------
void Variable_BuiltIn_Init();
void Variable_BuiltIn_Add(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter,
                          int32_t unused = 0);
int32_t Variable_BuiltIn_Find(const char* name);
// The entry's name, or null when the index is negative or not below the count.
const char* Variable_BuiltIn_GetName(int32_t index);
// Gives an already registered entry its real handlers (a family registered
// later than the table); false when the name is not in the table. The
// can-set flag follows the setter.
bool Variable_BuiltIn_Bind(const char* name, BuiltinVariableGetter getter, BuiltinVariableSetter setter);
// Writes "vnames.txt": one name a line, read-only ones marked with '*'.
void Variable_BuiltIn_DumpNames();
void Variable_BuiltIn_Free();

// The group registrars, in table order.
void RegisterInstanceVariables();
void RegisterGameVariables();

// ---- Access on one instance --------------------------------------------------------
bool Variable_GetValue(CInstance* instance, int32_t id, int32_t index, RValue* out);
bool Variable_SetValue(CInstance* instance, int32_t id, int32_t index, RValue* value);

// ---- Access on a target --------------------------------------------------------------
bool Variable_GetValueOnTarget(int32_t target, int32_t id, int32_t index, RValue* out);
bool Variable_GetValueOnObject(int32_t objectIndex, int32_t id, int32_t index, RValue* out);
bool Variable_SetValueOnTarget(int32_t target, int32_t id, int32_t index, RValue* value);
const char* Variable_GetTargetObjectName(int32_t target);
bool Variable_GetSlotOnTarget(int32_t target, int32_t slot, int32_t index, RValue* out);
bool Variable_SetSlotOnTarget(int32_t target, int32_t slot, int32_t index, RValue* value);

// ---- Global variables ---------------------------------------------------------------
bool Variable_Global_Get(int32_t id, int32_t index, RValue* out);
void Variable_Global_Set(int32_t id, int32_t index, RValue* value);
// The same on a cell of the global object by its slot (Code_Variable_FindSlot
// of a name on the global object gives it), for access by name.
bool Variable_GlobalCell_Get(int32_t cell, int32_t index, RValue* out);
void Variable_GlobalCell_Set(int32_t cell, int32_t index, RValue* value);
bool GlobalScope_GetVar(int32_t id, int32_t index, RValue* out);
void GlobalScope_SetVar(int32_t id, int32_t index, RValue* value);
bool GlobalScope_DeleteVar(int32_t id, int32_t index);

void GlobalVarFlags_Init();
void GlobalVarFlags_Set(int32_t id);
bool GlobalVarFlags_IsSet(int32_t id);
int32_t GlobalVarFlags_Length();
void GlobalVarFlags_Destroy();

// The globals section of a saved game (s32 counts and serialised values).
void Variable_Global_Save(MemoryStream* stream);
bool Variable_Global_Load(MemoryStream* stream);
// A globals section read without changing the globals (null, with a message,
// when it is damaged), then put in place or dropped; both free the stage. A
// saved count other than the game's raises "Save game format has changed" as
// soon as it is read; when the error lets the game go on, the game's count of
// values is read.
struct GlobalsStage;
GlobalsStage* Variable_Global_Stage(MemoryStream* stream);
void Variable_Global_Commit(GlobalsStage* stage);
void Variable_Global_Discard(GlobalsStage* stage);

// ---- Value conversions shared by the built-in variable families ------------------------
// R: the payload of a real, else the value converted to a real.
double BuiltinArg_Real(const RValue* v);
float BuiltinArg_Single(const RValue* v);
int32_t BuiltinArg_Nearest(const RValue* v);
// The nearest int32; past the range, the end it lies beyond (not the lowest
// int32 the processor's conversion gives a huge positive value).
int32_t BuiltinArg_NearestEnd(const RValue* v);
int32_t BuiltinArg_SingleNearest(const RValue* v);
int32_t BuiltinArg_Floor(const RValue* v);
int32_t BuiltinArg_Truncated(const RValue* v);

// Text variables that keep a counted string record (captions, the last error).
// The value shares the kept record; none reads as "".
bool BuiltinResult_KeptString(RValue* out, RefString* kept);
// Keeps a new reference to a string value's record in *kept, releasing the old
// one; a value of any other kind is refused and *kept stays as it was.
bool BuiltinStore_KeepString(RefString** kept, const RValue* value);
