// The compiled game's record (see Game_Record.h).
#include "game/Game_Record.h"

#include "Code/Code_Error.h"

namespace {
// Borrowed, never copied or freed here, so the record and its tables must outlive their use.
const CompiledGameRecord* g_record = nullptr;
}  // namespace

void CompiledCode_GetInfo(CompiledGameInfo* info) {
  *info = CompiledGameInfo{};
  // Set before the null check, so the address is handed out even with no record.
  info->debugFrameHead = &g_DebugFrameHead;
  if (g_record == nullptr) return;
  info->globalCount = g_record->globalCount;
  info->instanceCount = g_record->instanceCount;
  info->codeCount = g_record->codeCount;
  info->variableRefs = g_record->variables;
  info->functionRefs = g_record->functions;
  info->functionTable = g_record->table;
}

void CompiledGame_Use(const CompiledGameRecord* record) { g_record = record; }
const CompiledGameRecord* CompiledGame_InUse() { return g_record; }

// Stores only the function, which reads g_record when called, so a record may be chosen after
// this.
void Game_RegisterServices() { GameData_Hooks().compiledGameInfo = CompiledCode_GetInfo; }
