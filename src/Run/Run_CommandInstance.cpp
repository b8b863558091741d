// The commands that change the game: instances made, destroyed and changed
// with their events, an instance's sprite, room changes, the end and restart
// of the game, and the screen saved as an image.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/Instance.h"
#include "Javascript/RValue.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Pending.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Sprite/Sprite_Table.h"
#include "Support/RoomChangeCode.h"

bool g_DebuggerRestartPending = false;

namespace {

RunCommandHooks g_hooks = {};
// True while the game's end code runs.
bool g_gameEnding = false;

void ReportNumber(const char* message, int32_t number, bool fatal) {
  char text[96];
  snprintf(text, sizeof text, "%s%d", message, number);
  Error_Report(text, fatal);
}

bool ObjectMissing(int32_t object, const char* message) {
  if (Object_Exists(object)) return false;
  ReportNumber(message, object, false);
  return true;
}

constexpr const char* kNoObjectToCreate = "Creating instance for non-existing object: ";
constexpr const char* kNoObjectToChange = "Asking to change into non-existing object: ";

// Makes the instance in the current room (at the object's depth, at a given
// depth, or on a layer), then performs Pre-Create and Create.
CInstance* Create(int32_t object, float x, float y, const int32_t* depth, const CLayer* layer) {
  CRoom* room = g_RunRoom;
  if (room == nullptr) return nullptr;
  const int32_t id = Room_NextInstanceId();
  if (id < 0) return nullptr;
  auto* instance = new CInstance(x, y, id, object, true);
  if (layer != nullptr) {
    instance->layerId = layer->id;
    instance->i_depth = float(layer->depth);
  } else if (depth != nullptr) {
    instance->i_depth = float(*depth);
  }
  instance->CreatePhysicsBody();
  room->AddInstance(instance);
  PerformEventInstance(instance, instance, EVENT_PRECREATE, 0);
  PerformEventInstance(instance, instance, EVENT_CREATE, 0);
  instance->instanceFlags |= INSTANCE_CREATED;
  return instance;
}

// Destroy and Clean Up, then the mark the room's removal pass looks for.
void DestroySequence(CInstance* instance) {
  instance->instanceFlags |= INSTANCE_BEING_DESTROYED;
  PerformEventInstance(instance, instance, EVENT_DESTROY, 0);
  PerformEventInstance(instance, instance, EVENT_CLEANUP, 0);
  instance->instanceFlags |= INSTANCE_DESTROYED;
  ++DestroyedInstanceCount;
  PendingLists_InstanceGone(instance);
}

bool BeingDestroyed(const CInstance* i) { return (i->instanceFlags & INSTANCE_BEING_DESTROYED) != 0; }

bool OutOfPlay(const CInstance* i) { return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0; }

// The instances of the active list as a position command starts. Each is
// tested against the point only when the command reaches it, as a walk of
// the list would: the events of an earlier one may have moved it. Instances
// those events make are not reached: a Destroy event that makes a new
// instance at the same point would otherwise keep position_destroy going
// for ever. Deactivated ones are passed over too (they wait on the active
// list only until the pending lists are applied, and one destroyed there
// would move to the inactive list, where the removal pass never looks), and
// so are destroyed ones (a change would perform Create on an instance that
// is gone).
std::vector<CInstance*> ActiveInstances() {
  std::vector<CInstance*> found;
  if (g_RunRoom == nullptr) return found;
  for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom)
    if (!OutOfPlay(i)) found.push_back(i);
  return found;
}

bool Under(CInstance* i, float x, float y) { return !OutOfPlay(i) && i->CollisionPoint(true, x, y); }

}  // namespace

void Run_SetCommandHooks(const RunCommandHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : RunCommandHooks{}; }
const RunCommandHooks& Run_CommandHooks() { return g_hooks; }

// ---- Instances -----------------------------------------------------------------------------------

CInstance* Command_InstanceCreate(int32_t object, float x, float y) {
  if (ObjectMissing(object, kNoObjectToCreate)) return nullptr;
  return Create(object, x, y, nullptr, nullptr);
}

CInstance* Command_InstanceCreateDepth(int32_t object, int32_t depth, float x, float y) {
  if (ObjectMissing(object, kNoObjectToCreate)) return nullptr;
  return Create(object, x, y, &depth, nullptr);
}

CInstance* Command_InstanceCreateLayer(int32_t object, int32_t layerId, float x, float y) {
  if (ObjectMissing(object, kNoObjectToCreate)) return nullptr;
  CLayer* layer = Layer_FindById(g_RunRoom, layerId);
  if (layer == nullptr) {
    // Ended with a line end, so that the next console line does not run on
    // after it.
    ReleaseConsole.Output("Specified layer does not exist\n");
    return nullptr;
  }
  return Create(object, x, y, nullptr, layer);
}

CInstance* Command_InstanceCreateLayerName(int32_t object, const char* layerName, float x, float y) {
  if (ObjectMissing(object, kNoObjectToCreate)) return nullptr;
  CLayer* layer = Layer_FindByName(g_RunRoom, layerName);
  if (layer == nullptr) {
    Error_Raise("instance_create_layer :: specified layer \"%s\" does not exist",
                layerName != nullptr ? layerName : "");
    return nullptr;
  }
  return Create(object, x, y, nullptr, layer);
}

void Command_InstanceDestroy(CInstance* instance) {
  if (instance == nullptr || BeingDestroyed(instance)) return;
  DestroySequence(instance);
}

void Command_InstanceDestroyMatching(int32_t target) {
  std::vector<CInstance*> chosen;
  if (target >= INSTANCE_ID_FIRST) {
    if (CInstance* i = InstanceIdMap_Find(target)) chosen.push_back(i);
  } else if (target == TARGET_ALL) {
    if (g_RunRoom != nullptr)
      for (CInstance* i = g_RunRoom->active.head; i != nullptr; i = i->nextInRoom) chosen.push_back(i);
  } else if (CObjectDef* object = target >= 0 ? Object_Get(target) : nullptr) {
    for (InstanceNodeList::Node* n = object->instancesRecursive.head; n != nullptr; n = n->next)
      chosen.push_back(n->item);
  }
  // The Destroy events of the first may destroy later ones: each goes once.
  // A Destroy event that throws ends the walk.
  for (CInstance* i : chosen) {
    if (JS_Unwinding()) return;
    if (i != nullptr && (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0)
      Command_InstanceDestroy(i);
  }
}

void Command_InstanceChange(CInstance* instance, int32_t object, bool perform) {
  if (ObjectMissing(object, kNoObjectToChange)) return;
  if (instance == nullptr || instance->i_objindex == object) return;
  if (!perform) {
    instance->ChangeObject(object);
    return;
  }
  if (!BeingDestroyed(instance)) {
    // Its Destroy and Clean Up events run as they do for a destruction: an
    // instance_destroy() of its own in them does nothing (it ran both events
    // again, then Create on an instance that was gone).
    instance->instanceFlags |= INSTANCE_BEING_DESTROYED;
    PerformEventInstance(instance, instance, EVENT_DESTROY, 0);
    PerformEventInstance(instance, instance, EVENT_CLEANUP, 0);
    instance->instanceFlags &= ~INSTANCE_BEING_DESTROYED;
  }
  // An event that threw stops the change where it is: the instance stays
  // what it was.
  if (JS_Unwinding()) return;
  instance->ChangeObject(object);
  PerformEventInstance(instance, instance, EVENT_PRECREATE, 0);
  PerformEventInstance(instance, instance, EVENT_CREATE, 0);
}

void Command_PositionDestroy(float x, float y) {
  for (CInstance* i : ActiveInstances()) {
    if (JS_Unwinding()) return;
    if (!BeingDestroyed(i) && Under(i, x, y)) DestroySequence(i);
  }
}

void Command_PositionChange(int32_t object, bool perform, float x, float y) {
  if (ObjectMissing(object, kNoObjectToChange)) return;
  for (CInstance* i : ActiveInstances()) {
    if (JS_Unwinding()) return;
    if (Under(i, x, y)) Command_InstanceChange(i, object, perform);
  }
}

void Command_SetSprite(CInstance* instance, int32_t sprite) {
  if (!Sprite_Exists(sprite)) {
    ReportNumber("Setting instance to non-existing sprite: ", sprite, false);
    return;
  }
  if (instance != nullptr) instance->SetSpriteIndex(sprite);
}

// ---- Rooms and the game --------------------------------------------------------------------------

void Command_RoomGoto(int32_t room) {
  g_RoomChangeCode = room;
  g_GameRun.transitionKind = 0;
  if (!Room_Exists(room)) {
    ReportNumber("Unexisting room number: ", room, true);
    g_RoomChangeCode = ROOM_CHANGE_ABORT_GAME;
  }
}

void Command_RoomGotoPrevious() {
  if (g_GameRun.roomIndex == Room_GetFirst()) {
    Error_Report("Moving to previous room before the first room.", true);
    g_RoomChangeCode = ROOM_CHANGE_ABORT_GAME;
    return;
  }
  Command_RoomGoto(Room_GetPrevious(g_GameRun.roomIndex));
}

void Command_RoomGotoNext() {
  if (g_GameRun.roomIndex == Room_GetLast()) {
    Error_Report("Moving to next room after the last room.", true);
    g_RoomChangeCode = ROOM_CHANGE_ABORT_GAME;
    return;
  }
  Command_RoomGoto(Room_GetNext(g_GameRun.roomIndex));
}

void Command_RoomRestart() { Command_RoomGoto(g_GameRun.roomIndex); }

void Command_GameEnd() {
  if (g_DebuggerRestartPending || g_gameEnding) return;
  g_gameEnding = true;
  // Code takes its self as an instance; the global object stands in for one.
  auto* global = reinterpret_cast<CInstance*>(GlobalScopeChain);
  const uint32_t count = g_GameData.gameEndCodes != nullptr ? g_GameData.gameEndCount : 0;
  for (uint32_t k = 0; k < count; ++k) {
    int32_t index;
    memcpy(&index, g_GameData.gameEndCodes + 4 * size_t(k), sizeof index);
    auto* code = new CCode(index, 0);
    RValue result;
    RValue_InitUnset(&result);
    Code_Run(global, global, code, &result, 0);
    RValue_Free(&result);
    delete code;
  }
  // The list runs once.
  g_GameData.gameEndCount = 0;
  g_GameData.gameEndCodes = nullptr;
  g_gameEnding = false;
  g_RoomChangeCode = ROOM_CHANGE_END_GAME;
}

void Command_GameRestart() {
  g_RoomChangeCode = ROOM_CHANGE_RESTART_GAME;
  if (g_GameLoad.debugMode && !g_Header.debuggerOff && g_hooks.debuggerMessage != nullptr)
    g_hooks.debuggerMessage("Game restarted", 2);
}

void Command_ScreenSave(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    Error_Report("Trying to save screen to empty image file name.", false);
    return;
  }
  if (g_hooks.readScreen == nullptr || g_hooks.writePng == nullptr) return;
  int width = 0, height = 0;
  uint8_t* pixels = g_hooks.readScreen(&width, &height);
  if (pixels == nullptr) return;
  g_hooks.writePng(fileName, pixels, width, height);
  MemFree(pixels);
}
