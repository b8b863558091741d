// The compiled game's record: what the runner learns of the game's compiled
// functions while it loads the game data.
//
// CompiledCode_GetInfo fills the CompiledGameInfo of the reader from the
// record in use: the counts, the null-terminated lists of variable and
// built-in function references (whose ids the reader fills), the compiled
// functions by code index and the address of the debug frame head. With no
// record in use (this program until the game's functions are compiled in)
// the record is empty and the runner runs the bytecode of the game data.
#pragma once

#include <cstdint>

#include "Runner/GameData_Services.h"

struct CompiledGameRecord {
  int32_t globalCount;    // variable names that are also global variables
  int32_t instanceCount;  // variable names that are instance variables, slots 0 upward
  CompiledVariableRef** variables;   // null-terminated
  CompiledFunctionRef** functions;   // null-terminated
  const CompiledCodeEntry* table;    // by code index
  int32_t codeCount;
};

void CompiledCode_GetInfo(CompiledGameInfo* info);

// The record that CompiledCode_GetInfo hands out from the next load on; null
// for none.
void CompiledGame_Use(const CompiledGameRecord* record);
const CompiledGameRecord* CompiledGame_InUse();

// Registers CompiledCode_GetInfo with the game data reader (start-up).
void Game_RegisterServices();
