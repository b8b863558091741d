// Loads the collision tests' tool-made game into the process, with empty
// compiled collision events: the game the collision and memory benchmarks run.
// Call once; false when the game does not load.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Variable_BuiltIn.h"
#include "Object/Object_Class.h"
#include "Run/Run_Room.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Table.h"

namespace collision_game {

// Counts the Collision events performed.
inline int64_t g_events = 0;
inline void Nothing(CInstance*, CInstance*) { ++g_events; }
inline const CompiledCodeEntry kTable[] = {
    {"tsl_Object_oA_Collision_oB", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oB_Collision_oA", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oC_Collision_oA", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oMover_Collision_oWall", reinterpret_cast<void*>(&Nothing)},
    {"tsl_Object_oBlink_Collision_oA", reinterpret_cast<void*>(&Nothing)},
};

inline bool Load(const char* path) {
  Code_Init();
  Variable_BuiltIn_Init();
  Object_RegisterServices();
  Run_RegisterServices();
  Sprite_RegisterServices();
  static CompiledVariableRef* noVariables[] = {nullptr};
  static CompiledFunctionRef* noFunctions[] = {nullptr};
  Code_Link_SetCompiledGame(
      CompiledGameInfo{nullptr, 0, 0, 0, int32_t(std::size(kTable)), noVariables, noFunctions, kTable, nullptr});
  static std::vector<uint8_t> image;  // the loaded game keeps pointing into it
  std::ifstream in(path, std::ios::binary);
  image.assign(std::istreambuf_iterator<char>(in), {});
  return PreLoadGameData(image.data(), uint32_t(image.size())) && LoadGameData(image.data(), uint32_t(image.size()));
}

}  // namespace collision_game
