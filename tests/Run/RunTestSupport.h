// A fixture game loaded in-process for the frame tests: its events are
// compiled functions from the test's table, the frame's hooks write a
// transcript (the collision step, which the frame calls directly, shows in it
// through the profiler's mark of that step), and the clock is a counter that
// the frame's waits advance.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Object/Object_Class.h"
#include "Object/Object_Lists.h"
#include "Path/Path_Class.h"
#include "Room/Room_Main.h"
#include "TimeLine/TimeLine.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Room.h"
#include "Run/Run_Services.h"
#include "Run/Startup_State.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/Runner_Load.h"
#include "Support/RoomChangeCode.h"

namespace runtest {

// Loads a game file into the test process and runs its frames against a fake clock and logging
// hooks. SetUp clears the global state, installs the hooks and the table of compiled functions and
// loads the game. A test then calls Start, and Ticks to collect what the frames logged; TearDown
// ends the run and puts the code services back. The transcript, the clock and the waits are
// globals because the hooks and event functions are plain function pointers that carry no fixture.
inline std::vector<std::string> g_log;
inline int64_t g_now = 0;
inline std::vector<int64_t> g_waits;

inline void Log(const std::string& line) { g_log.push_back(line); }

// "<object of the event> <type>/<subtype>".
inline void LogEvent(CInstance*, CInstance*) {
  char line[96];
  // The name comes from the current event, not from the instances passed in. A line longer than 95
  // characters is cut.
  snprintf(line, sizeof line, "%s %d/%d", Object_GetName(g_CurrentEvent.objectIndex), g_CurrentEvent.type,
           g_CurrentEvent.subtype);
  Log(line);
}

inline int64_t FakeNow() { return g_now; }
// Returns at once and moves the clock instead: a wait of 16000 takes g_now from 0 to 16000 and is
// added to g_waits.
inline void FakeSleep(int64_t microseconds) {
  g_waits.push_back(microseconds);
  g_now += microseconds;
}

class FrameFixture : public ::testing::Test {
 protected:
  // The game's compiled functions; entries not named here log their event.
  virtual std::vector<CompiledCodeEntry> Table() const = 0;
  // The fixture game the test loads.
  virtual std::string GameFile() const { return "frame_game.unx"; }

  // Starts from cleared globals, since tests in one process share them. A derived SetUp must
  // install hooks of its own after calling this one, which sets the frame hooks and code services
  // itself.
  void SetUp() override {
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    Object_RegisterServices();
    Run_RegisterServices();
    Path_RegisterServices();
    TimeLine_RegisterServices();
    RunState_Init();
    Frame_Reset();
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    g_Running = false;
    g_log.clear();
    g_waits.clear();
    g_now = 0;
    static const RunClock clock = {FakeNow, FakeSleep};
    Run_SetClock(&clock);
    RunFrameHooks hooks = {};
    hooks.startFrame = [] { Log("frame begin"); return true; };
    hooks.endFrame = [](bool present) { Log(present ? "frame end, shown" : "frame end, not shown"); return true; };
    hooks.barBegin = [](uint32_t, const char* label) { Log(std::string("[") + label + "]"); };
    hooks.networkPoll = [] { Log("network"); };
    hooks.steamProcess = [] { Log("steam"); };
    hooks.drawRoom = [] { Log("draw"); };
    hooks.resetDisplay = [] { Log("reset display"); return true; };
    Run_SetFrameHooks(&hooks);
    // Copied before the changes below and before loading can fail, so TearDown has the earlier
    // services to put back.
    savedServices_ = Code_Services();
    CodeServiceHooks services = savedServices_;
    services.profilerOn = [] { return true; };
    // Other profiler marks are dropped, so just the collision step leaves a line.
    services.profilerPush = [](int kind, int id) {
      if (kind == 6 && id == MARK_HANDLE_COLLISION) Log("collision");
    };
    services.profilerPop = [] {};
    Code_SetServiceHooks(&services);

    // Called here and not in a constructor, where the virtual call would not reach the derived
    // class. The member keeps the entries alive, because their address is handed on below.
    table_ = Table();
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    Code_Link_SetCompiledGame(CompiledGameInfo{nullptr, 0, 0, 0, int32_t(table_.size()), noVariables, noFunctions,
                                               table_.data(), nullptr});
    std::ifstream in(std::string(ZQ_FIXTURE_GAMES) + "/" + GameFile(), std::ios::binary);
    // A failed assertion leaves SetUp; gtest then skips the test body but still runs TearDown.
    ASSERT_TRUE(in.good());
    image_.assign(std::istreambuf_iterator<char>(in), {});
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    // Ends the capture before the assertion can return, since gtest allows one stdout capture at a
    // time. The text is shown when loading fails.
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << GameData_LastError() << out;
  }

  void TearDown() override {
    // The run ends first, while the room, the event lists, the code table and the fixture's hooks
    // are still in place.
    Game_EndRun();
    Room_FreeAll();
    Object_FreeEventLists();
    GameData_Free();
    Code_ClearTable();
    Code_Variable_FreeAll();
    CompiledMode = false;
    Error_Reset();
    Run_SetClock(nullptr);
    Run_SetFrameHooks(nullptr);
    Code_SetServiceHooks(&savedServices_);
    Run_SetInputView(nullptr);
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    g_Running = false;
  }

  // Starts the game and the main loop; returns what the start printed.
  std::string Start() {
    // Captures what is printed; lines logged during the start stay in g_log until Ticks clears it.
    testing::internal::CaptureStdout();
    Run_Start();
    return testing::internal::GetCapturedStdout();
  }

  // The transcript from this point on.
  std::vector<std::string> Ticks(int count) {
    // Drops earlier lines. The loop ends early once g_Running is false, so Ticks(5) on a game that
    // ends in its second tick returns the lines of two ticks.
    g_log.clear();
    for (int i = 0; i < count && g_Running; ++i) Frame_Tick();
    return g_log;
  }

  std::vector<CompiledCodeEntry> table_;
  // The loader gets these bytes by address, so they are kept in the fixture and not in a local of
  // SetUp.
  std::vector<uint8_t> image_;
  CodeServiceHooks savedServices_ = {};
};

// Every code entry of the fixture game, bound to LogEvent unless `special`
// names it.
inline std::vector<CompiledCodeEntry> FixtureTable(std::vector<CompiledCodeEntry> special) {
  static const char* const kNames[] = {
      "tsl_Object_oActor_Create_0", "tsl_Object_oActor_Step_1", "tsl_Object_oActor_Alarm_0",
      "tsl_Object_oActor_Keyboard_0", "tsl_Object_oActor_KeyPress_0", "tsl_Object_oActor_KeyRelease_0",
      "tsl_Object_oActor_Step_0", "tsl_Object_oActor_Step_2", "tsl_Object_oActor_Other_4",
      "tsl_Object_oMover_Other_0", "tsl_Object_oMover_Other_1", "tsl_Object_oMover_Other_8", "tsl_Object_oMover_Other_7",
      "tsl_Object_oMover_Other_40", "tsl_Object_oMover_Other_50",
      "tsl_Object_oClicker_Keyboard_65", "tsl_Object_oClicker_Keyboard_1", "tsl_Object_oClicker_KeyPress_65",
      "tsl_Object_oClicker_KeyPress_1", "tsl_Object_oClicker_KeyRelease_65", "tsl_Object_oClicker_KeyRelease_1",
      "tsl_Object_oClicker_Keyboard_7", "tsl_Object_oClicker_Mouse_0", "tsl_Object_oClicker_Mouse_3",
      "tsl_Object_oClicker_Mouse_4", "tsl_Object_oClicker_Mouse_7", "tsl_Object_oClicker_Mouse_10",
      "tsl_Object_oClicker_Mouse_11", "tsl_Object_oClicker_Mouse_12", "tsl_Object_oClicker_Mouse_13",
      "tsl_Object_oClicker_Mouse_50", "tsl_Object_oClicker_Mouse_53", "tsl_Object_oClicker_Mouse_56",
      "tsl_Object_oClicker_Mouse_60", "tsl_Object_oClicker_Mouse_61", "tsl_Object_oAsync_Other_62",
      "tsl_Object_oAsync_Other_65", "tsl_Object_oAsync_Other_72", "tsl_Timeline_tMoments_0",
      "tsl_Timeline_tMoments_5", "tsl_Timeline_tMoments_10", "tsl_Object_oClicker_Gesture_0",
      "tsl_Object_oClicker_Gesture_64",
  };
  std::vector<CompiledCodeEntry> table;
  for (const char* name : kNames) {
    void* function = reinterpret_cast<void*>(&LogEvent);
    // Names in special that kNames lacks are ignored. Of two entries with the same name the later
    // one wins, because the loop runs on after a match.
    for (const CompiledCodeEntry& s : special)
      if (std::string(s.name) == name) function = s.function;
    table.push_back({name, function});
  }
  return table;
}

}  // namespace runtest
