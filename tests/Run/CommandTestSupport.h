// The run commands' game loaded in-process: its events are compiled functions
// that write a transcript ("<object> <event type>"), and the test starts its
// first room with the fast-collision option on or off.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Sprite/Sprite_Table.h"

namespace commandtest {

// Loads the command fixture game in-process, with a few of its events bound to functions that
// write to a shared log, and gives tests helpers to start it, create instances and list hits.
// SetUp leaves the game loaded but not running; a test calls Start to choose the collision mode
// and enter the first room, and after that may use Make. These values are the object indexes that
// Make takes.
enum Objects : int32_t {
  oWall = 0, oParent = 1, oChild = 2, oLoner = 3, oPair = 4, oBare = 5,
  oLogger = 6, oShifter = 7, oTwice = 8, oDot = 9, oBig = 10,
};

// Inline, so that all source files including this header share one log; SetUp and Start both empty
// it.
inline std::vector<std::string> g_log;

// "<object of the event> <type>".
inline void LogEvent(CInstance*, CInstance*) {
  char line[96];
  snprintf(line, sizeof line, "%s %d", Object_GetName(g_CurrentEvent.objectIndex), g_CurrentEvent.type);
  g_log.push_back(line);
}
// The game end script belongs to no object, so it writes a fixed line instead of reading the
// current event.
inline void LogGameEnd(CInstance*, CInstance*) { g_log.push_back("game end code"); }

class CommandFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    Object_RegisterServices();
    Run_RegisterServices();
    Sprite_RegisterServices();
    RunState_Init();
    // A room change requested by an earlier test must not be pending when this one begins.
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    g_log.clear();
    // Static because the link information keeps a pointer to it. Events without an entry leave no
    // line: oTwice, for example, logs Destroy but not Clean Up.
    static const CompiledCodeEntry kTable[] = {
        {"tsl_Object_oLogger_PreCreate_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oLogger_Create_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oLogger_Destroy_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oLogger_CleanUp_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oShifter_Destroy_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oShifter_CleanUp_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oTwice_Destroy_0", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_Object_oPair_Collision_oLoner", reinterpret_cast<void*>(&LogEvent)},
        {"tsl_GameEnd_0", reinterpret_cast<void*>(&LogGameEnd)},
    };
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    Code_Link_SetCompiledGame(
        CompiledGameInfo{nullptr, 0, 0, 0, int32_t(std::size(kTable)), noVariables, noFunctions, kTable, nullptr});
    std::ifstream in(std::string(ZQ_FIXTURE_GAMES) + "/command_game.unx", std::ios::binary);
    ASSERT_TRUE(in.good());
    image_.assign(std::istreambuf_iterator<char>(in), {});
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    std::string out = testing::internal::GetCapturedStdout();
    // The loader's output is shown only when loading fails.
    ASSERT_TRUE(ok) << out;
  }
  void TearDown() override {
    // Comes first because ending the run can still perform events, which need the rooms, objects
    // and code table released after it.
    Game_EndRun();
    Room_FreeAll();
    Object_FreeEventLists();
    Sprite_FreeAll();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    CompiledMode = false;
    Error_Reset();
    g_RoomChangeCode = ROOM_CHANGE_NONE;
  }
  // Starts the first room with the fast-collision option on or off.
  void Start(bool fast) {
    // The option and the cleared collision marks have to be in place before the run starts, so
    // that a second Start in one test does not inherit marks from the other mode.
    g_Options.fastCollision = fast;
    for (int32_t k = 0; k < g_ObjectNumber; ++k)
      if (CObjectDef* def = Object_Get(k)) def->flags &= ~(OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK);
    g_CollisionAllInserted = false;
    Game_StartRun();
    // A fatal assertion leaves only this helper; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_NE(nullptr, g_RunRoom);
    // Discards what the room's start logged, so a test sees just the events it causes.
    g_log.clear();
  }
  // A plain instance, without its creation events.
  CInstance* Make(int32_t object, float x, float y) { return g_RunRoom->CreateInstance(object, x, y); }

  // Must outlive the loaded game, whose rooms refer to these bytes.
  std::vector<uint8_t> image_;
};

// The ids of a list of hits, sorted.
inline std::vector<int32_t> Ids(const InstanceHits& hits) {
  // Sorting lets tests compare hits without depending on the order in which they were found; an
  // instance hit twice stays listed twice.
  std::vector<int32_t> ids;
  for (const CInstance* i : hits) ids.push_back(i->i_id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace commandtest
