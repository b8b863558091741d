// The script table: the game's scripts by index, loaded from the script
// chunk of the game data (or from the stream form), bound to their bodies
// when the game is prepared, and run by index with self, other, arguments and
// a result.
//
// Invariants:
// - Slot i holds script i or nothing (an empty slot); the table's name copies
//   run parallel to the scripts and are owned by the table.
// - Every offset read from the script chunk is checked against the game data
//   image before it is followed: damaged data fails the load with a message.
// - Script_Perform runs a script on its own argument list (the machine's
//   current list while it runs) and restores the caller's afterwards, so
//   nested performances are safe; a script consumes its arguments (they are
//   left undefined).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Services.h"
#include "Code/Variable_Game.h"
#include "Script/Script_Class.h"

class CInstance;
class MemoryStream;
struct RValue;

// The bounds of the loaded game data image that script records and names
// point into; the reader sets them before it hands over the chunks. Without
// them (and without a code chunk view of the same image) offsets are only
// trusted inside the script chunk itself.
void Script_SetImage(const uint8_t* image, size_t size);
// Whether the file has a code chunk (script bodies are then code indices),
// known from the reader's first pass before the script chunk is read.
void Script_SetCodeChunkPresent(bool present);
// The global-initialisation codes of the game data (count little-endian
// uint32 code indices), run by Script_Prepare. Null clears the list.
void Script_SetGlobalInitList(const uint8_t* codes, uint32_t count);

// The chunk loader of "SCPT": data and length of the chunk's contents, and
// the image they lie in.
bool Script_Load(uint8_t* data, uint32_t length, uint8_t* image);
bool Script_LoadStream(MemoryStream* stream);
// Binds every script, runs the global-initialisation codes and, in
// script-object mode, performs every top-level script once.
bool Script_Prepare();
// Deletes every script and name (before a new chunk, and at game end).
void Script_Free();
void Script_Shutdown();

// Changes whenever a script of the table or its code object changes (load,
// free, compile): callers that keep a script's code between calls compare it.
extern uint32_t g_ScriptGeneration;

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    ScriptArgumentList* args);

int32_t Script_Count();
CScript* Script_Get(int32_t index);
bool Script_Exists(int32_t index);
// The stored name, "<undefined>" outside the table or for an empty slot.
const char* Script_GetName(int32_t index);
// The highest index of a script with exactly that name, -1 when none.
int32_t Script_Find(const char* name);
CScript* Script_FindByCode(int32_t codeIndex);
CScript* Script_FindOwner(const char* name);
// The compiled function of a script, null when the script has none.
CompiledScriptFunction Script_GetCompiled(int32_t index);
