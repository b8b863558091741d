// The data-structure built-ins (ds_*) and the plain functions through which the
// rest of the runner builds maps, lists and queues to hand results to the game.
//
// Every handler validates the structure index ("Data structure with index does
// not exist." through the non-fatal error report), reads its arguments and calls
// the structure's class; map handlers hold "DsMutex" for their whole run.
#pragma once

#include <cstdint>

#include "Javascript/RValue.h"

class CInstance;

// Registers the 130 ds built-ins in their fixed order, with the bounds-checked
// ds_grid_set / ds_grid_get, hands the CSV loader the real grids and the
// collector the values of every structure as roots.
void DS_Register();

// Bounds checking of the grid cell access (tsl_release_mode): on selects the
// checked ds_grid_set / ds_grid_get handlers, off the quiet ones. Off never
// skips the bounds themselves, only the messages.
void DSGrid_SetBoundsChecking(bool on);
bool DSGrid_BoundsChecking();
// Cell access for compiled code, under the same switch.
void DsGrid_GetCellDirect(RValue* result, int32_t index, int32_t x, int32_t y);
void DsGrid_SetCellDirect(int32_t index, int32_t x, int32_t y, const RValue* value);

// ---- Engine-side interface --------------------------------------------------------

int32_t DSMap_Create();
void DSMap_Clear(int32_t map);
void DSMap_AddInt(int32_t map, const char* key, int32_t value);
void DSMap_AddReal(int32_t map, const char* key, double value);
void DSMap_AddInt64(int32_t map, const char* key, int64_t value);
void DSMap_AddString(int32_t map, const char* key, const char* value);
void DSMap_AddPointer(int32_t map, const char* key, void* value);
void DSMap_AddValue(int32_t map, const char* key, const RValue* value);
void DSMap_AddList(int32_t map, const char* key, int32_t list);
void DSMap_Destroy(int32_t map);
// count entries of (const char* key, double number, const char* text or null):
// a string value when the text is given, else the number. The map is filled
// before it is published in the pool.
int32_t DSMap_CreateFromArgs(int count, ...);
int DSMap_AddRealChecked(int32_t map, const char* key, double value);
int DSMap_AddStringChecked(int32_t map, const char* key, const char* value);
bool DSMap_AddRealLocked(int32_t map, const char* key, double value);
bool DSMap_AddStringLocked(int32_t map, const char* key, const char* value);
bool DSMap_AddInt64Locked(int32_t map, const char* key, int64_t value);
bool DSMap_AddValueLocked(int32_t map, const char* key, const RValue* value);
bool DSMap_AddRealByRealLocked(int32_t map, double key, double value);
bool DSMap_AddStringByRealLocked(int32_t map, const char* value, double key);
int DSMap_AddKeyValue(int32_t map, const RValue* key, const RValue* value);

int32_t DSList_Create();
void DSList_Clear(int32_t list);
void DSList_AddInt(int32_t list, int32_t value);
void DSList_AddInt64(int32_t list, int64_t value);
void DSList_AddReal(int32_t list, double value);
void DSList_AddString(int32_t list, const char* value);
void DSList_AddMap(int32_t list, int32_t map);
const char* DSList_GetString(int32_t list, int32_t position);
double DSList_GetReal(int32_t list, int32_t position);
int32_t DSList_Size(int32_t list);
void DSList_Destroy(int32_t list);

int32_t DSQueue_Create();
// count pairs of (double number, const char* text or null).
void DSQueue_EnqueueValues(int32_t queue, int count, ...);
// count pairs of (double number, void* pointer or null).
void DSQueue_EnqueuePointers(int32_t queue, int count, ...);
void DSQueue_Dequeue(int32_t queue, RValue* out);
int32_t DSQueue_Size(int32_t queue);
void DSQueue_Clear(int32_t queue);
// The popped value (it stays in the stack's storage), a shared undefined when
// the stack is empty, null after the missing-structure report.
RValue* DSStack_PopPointer(int32_t stack);
