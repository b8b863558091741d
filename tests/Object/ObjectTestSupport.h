// The object fixture game loaded through the real reader, with every event
// bound to a C++ function through the compiled game's record. The functions
// log (object, event, subtype, instance id) into a transcript.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Runner/Code_Link.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"

namespace objecttest {

// One list for the whole program, made on first use. SetUp empties it, so a test sees only its own
// lines.
inline std::vector<std::string>& Transcript() {
  static std::vector<std::string> lines;
  return lines;
}

// What an event function does after logging, by code name (tests set it).
inline std::function<void(CInstance*, CInstance*)>& ExtraAction() {
  // A single action shared by all event functions. While it is empty, they only log.
  static std::function<void(CInstance*, CInstance*)> action;
  return action;
}

// The name comes from the running event's object and not from the instance, so a handler that
// oMid's instance inherits shows as "oBase 3/0 #100002". A missing instance is logged as -1.
inline void LogEvent(CInstance* self, CInstance* other) {
  char line[160];
  snprintf(line, sizeof line, "%s %d/%d #%d", Object_GetName(g_CurrentEvent.objectIndex), g_CurrentEvent.type,
           g_CurrentEvent.subtype, self != nullptr ? self->i_id : -1);
  Transcript().emplace_back(line);
  // Runs after the line is written, so events performed from inside the action log below the one
  // that caused them.
  if (ExtraAction()) ExtraAction()(self, other);
}

// event_inherited: the same event of the parent of the running event's object.
inline void Inherited(CInstance* self, CInstance* other) {
  // Starts from the object whose event is running. For an oLeaf instance inside oMid's handler
  // that is oMid, so the next step is oBase; starting from the instance's own object would lead
  // back to oMid without end.
  CObjectDef* current = Object_Get(g_CurrentEvent.objectIndex);
  if (current != nullptr)
    PerformEventObject(self, other, current->parentIndex, g_CurrentEvent.type, g_CurrentEvent.subtype);
}

// Logs before it inherits, so the child's line stands above the parent's.
inline void LogAndInherit(CInstance* self, CInstance* other) {
  LogEvent(self, other);
  Inherited(self, other);
}

// In the order of the fixture's code list.
inline const CompiledCodeEntry* CompiledTable(int32_t* count) {
  // Static because Load passes its address on in the game's record. The casts drop the function
  // type, so each function must keep the two-instance signature.
  static const CompiledCodeEntry table[] = {
      {"tsl_Object_oBase_Create_0", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oBase_Step_0", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oBase_Destroy_0", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oBase_Alarm_0", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oBase_Other_10", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oBase_Collision_oWall", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oMid_Step_0", reinterpret_cast<void*>(&LogAndInherit)},
      {"tsl_Object_oMid_Create_0", reinterpret_cast<void*>(&LogAndInherit)},
      {"tsl_Object_oLeaf_Alarm_0", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oLeaf_Step_2", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oLeaf_Collision_oWallKid", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oBase_CleanUp_0", reinterpret_cast<void*>(&LogEvent)},
      {"tsl_Object_oBase_PreCreate_0", reinterpret_cast<void*>(&LogEvent)},
  };
  *count = int32_t(sizeof table / sizeof table[0]);
  return table;
}

// Object indices in the fixture. 5 is left out because the tests use it as an object that does not
// exist.
enum FixtureObject { kBase = 0, kMid = 1, kLeaf = 2, kWall = 3, kWallKid = 4, kBody = 6 };

// A file that cannot be opened fails the test but does not stop it: the result is then empty.
inline std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(ZQ_READER_FIXTURES) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Everything the runner keeps here is global, so state is reset both before and after each test.
// The fixture owns the instances made through Make.
class ObjectGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GameData_Free();
    Code_Variable_FreeAll();
    Function_Clear();
    Variable_BuiltIn_Init();
    Error_Reset();
    g_Error.headless = true;
    g_RoomChangeCode = ROOM_CHANGE_NONE;
    g_EventDepth = 0;
    Transcript().clear();
    ExtraAction() = nullptr;
  }
  void TearDown() override {
    // The instances go first, while the game data their objects belong to is still loaded.
    for (CInstance* i : instances_) delete i;
    instances_.clear();
    Object_FreeEventLists();
    GameData_Free();
    Code_Variable_FreeAll();
    CompiledMode = false;
    Error_Reset();
    g_Error.headless = false;
    ExtraAction() = nullptr;
  }

  // Loads a fixture; the main one with its compiled functions.
  bool Load(const char* name = "object_game.unx", bool compiled = true) {
    // Lists with nothing in them but the closing null. They are static because the record keeps
    // only pointers.
    static CompiledVariableRef* noVariables[] = {nullptr};
    static CompiledFunctionRef* noFunctions[] = {nullptr};
    int32_t count = 0;
    const CompiledCodeEntry* table = CompiledTable(&count);
    CompiledGameInfo info{nullptr, 0, 0, 0, compiled ? count : 0, noVariables, noFunctions,
                          compiled ? table : nullptr, nullptr};
    // The record has to be set before loading, because that is when the events are bound to its
    // functions.
    Code_Link_SetCompiledGame(info);
    // Kept in a member so that the bytes live on after the load.
    image_ = ReadFixture(name);
    testing::internal::CaptureStdout();
    bool ok = PreLoadGameData(image_.data(), uint32_t(image_.size())) &&
              LoadGameData(image_.data(), uint32_t(image_.size()));
    output_ = testing::internal::GetCapturedStdout();
    return ok;
  }

  // Ids follow the number of instances held, so three made in a row are 100001, 100002 and 100003.
  // Entering them in the map makes them reachable by id.
  CInstance* Make(int32_t object) {
    auto* instance = new CInstance(0.0f, 0.0f, INSTANCE_ID_FIRST + 1 + int32_t(instances_.size()), object, true);
    instances_.push_back(instance);
    InstanceIdMap_Add(instance);
    return instance;
  }
  // Taken off the list before it is deleted, or TearDown would delete it a second time.
  void Destroy(CInstance* instance) {
    for (auto it = instances_.begin(); it != instances_.end(); ++it)
      if (*it == instance) {
        instances_.erase(it);
        break;
      }
    delete instance;
  }

  std::vector<uint8_t> image_;
  std::string output_;
  std::vector<CInstance*> instances_;
};

}  // namespace objecttest
