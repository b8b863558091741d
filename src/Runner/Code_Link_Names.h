// The name tables, function table and global object as the linker sees them:
// thin calls into script execution and the value layer, gathered here so the
// chain walking in Code_Link stays about bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class GameDataView;
struct CompiledGameInfo;

// locals < 0 keeps the local count.
void LinkNames_Init(int32_t globals, int32_t instances, int32_t locals);
int32_t LinkNames_GlobalCount();
int32_t LinkNames_InstanceCount();
int32_t LinkNames_RegisterVariable(const char* name, int32_t kind, int32_t id);
int32_t LinkNames_FindOrAddVariable(const char* name);
void LinkNames_AppendGlobalName(const char* name, int32_t slot);
int32_t LinkNames_FindBuiltinVariable(const char* name);
int32_t LinkNames_FindFunction(const char* name);
int LinkNames_OperandSize(int type);
bool LinkNames_LoadCodeLocals(const GameDataView& view, uint32_t offset, uint32_t length, char* error,
                              size_t errorSize);
void LinkNames_SetCompiledCode(bool compiled, const CompiledGameInfo& info);
bool LinkNames_GlobalObjectExists();
bool LinkNames_CreateGlobalObject(bool scriptObjects, char* error, size_t errorSize);
// The end of a run: the next load makes a global object sized for its game.
void LinkNames_FreeGlobalObject();
// After the collector has freed every object at shutdown: drops the pointers
// to the global object without freeing it again.
void LinkNames_ForgetGlobalObject();
// A name no table knows: the fatal load error, shown the way the runner shows errors.
void LinkNames_ReportLoadError(const char* text);
