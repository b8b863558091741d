// Starting and ending rooms and the game, in the fixed order of their events.
#include "Run/Run_Room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "Base/Random.h"
#include "Base/TraceLog.h"
#include "Base/TextRoutines.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Services.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_GameLinks.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/Instance.h"
#include "Javascript/RefString.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Object/Object_Lists.h"
#include "Option/Option_Main.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Pending.h"
#include "Run/Run_SaveState.h"
#include "Run/Run_Step.h"
#include "Runner/GameData_Image.h"
#include "Run/Run_Services.h"
#include "Runner/GameData_Services.h"
#include "Runner/GameData_State.h"
#include "Support/FrameTimer.h"

namespace {

constexpr uint32_t kNewerFormatDrawColour = 0xFFFFFFFF;
// Header info flag: textures are drawn with interpolation.
constexpr uint32_t kInfoInterpolate = 0x08;

// Instance flag bits of the carry.
constexpr uint32_t kCarried = 0x100;
constexpr uint32_t kLayerFlag = 0x400;

std::vector<CRoom*> g_liveRooms;
std::vector<CInstance*> g_carry;
// The name of each carried instance's layer (null for none or a dynamic layer).
std::vector<char*> g_carryLayers;

void RemoveDead() {
  if (g_RunRoom != nullptr) g_RunRoom->RemoveDeadInstances();
}

void MarkTreeFlagFromAncestors(CObjectDef* def) {
  if (def == nullptr || (def->flags & (OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK)) != 0) return;
  for (CObjectDef* a = def->parent; a != nullptr; a = a->parent)
    if ((a->flags & (OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK)) != 0) {
      def->flags |= OBJDEF_TREE_MARK;
      return;
    }
}

// The persistent instances carried from the room before enter this one.
void FreeCarry() {
  for (CInstance* copy : g_carry) Instance_Release(copy);
  for (char* name : g_carryLayers) MemFree(name);
  g_carry.clear();
  g_carryLayers.clear();
}

void PlaceCarried(CRoom* room) {
  if (g_carry.empty()) return;
  // The room's instances by id, found in one pass over its list: the first
  // of an id in list order, as a walk of the list would find it.
  std::unordered_map<int32_t, CInstance*> byId;
  byId.reserve(size_t(room->active.count) + g_carry.size());
  for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) byId.emplace(i->i_id, i);
  for (size_t k = 0; k < g_carry.size(); ++k) {
    CInstance* copy = g_carry[k];
    const char* layerName = k < g_carryLayers.size() ? g_carryLayers[k] : nullptr;
    CLayer* layer = nullptr;
    if (layerName != nullptr) {
      layer = Layer_FindByName(room, layerName);
      if (layer == nullptr) layer = Layer_Create(room, int32_t(copy->i_depth), layerName);
    }
    auto found = byId.find(copy->i_id);
    CInstance* kept = found != byId.end() ? found->second : nullptr;
    if (kept == nullptr) {
      auto* instance = new CInstance(copy->i_x, copy->i_y, copy->i_id, copy->i_objindex, false);
      instance->Assign(copy, true);
      room->InsertActive(instance);
      byId.emplace(instance->i_id, instance);
      InstanceIdMap_Add(instance);
      instance->instanceFlags &= ~kLayerFlag;
      instance->layerId = layer != nullptr ? layer->id : -1;
      Layer_PlaceInstance(room, instance);
      instance->instanceFlags &= ~(INSTANCE_DESTROYED | INSTANCE_IN_COLLISION_TREE);
      instance->instanceFlags |= kCarried;
      MarkTreeFlagFromAncestors(instance->object);
    } else {
      // The room record filed it where the record placed it: that entry goes
      // (found by the box it was filed with) before the carried state is
      // filed, or it would be filed twice.
      Collision_RemoveInstance(kept);
      Layer_RemoveInstanceFromItsLayer(room, kept);
      // Back on its object's instance list, which the assignment leaves.
      kept->Assign(copy, true);
      kept->instanceFlags &= ~kLayerFlag;
      kept->layerId = layer != nullptr ? layer->id : -1;
      Layer_PlaceInstance(room, kept);
      kept->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
      kept->instanceFlags |= kCarried;
      // Filed again where the carried state puts it: until it moved, the
      // collision events and queries that go through the tree missed it.
      Collision_AddInstance(kept);
    }
  }
  FreeCarry();
}

void RunCreationEvents(CRoom* room) {
  for (int32_t k = 0; k < room->creationCount; ++k) {
    CInstance* i = InstanceIdMap_Find(room->creationIds[k]);
    if (i == nullptr) continue;
    if ((i->instanceFlags & kCarried) != 0) {
      i->instanceFlags &= ~kCarried;
      continue;
    }
    if ((i->instanceFlags & INSTANCE_DESTROYED) != 0) continue;
    RValue result;
    RValue_InitUnset(&result);
    PerformEventObject(i, i, i->i_objindex, EVENT_PRECREATE, 0);
    if (i->preCreationCode != nullptr) {
      ArgumentRelativeScope relative;
      Code_Run(i, i, i->preCreationCode, &result, 0);
    }
    PerformEventObject(i, i, i->i_objindex, EVENT_CREATE, 0);
    if (i->creationCode != nullptr) {
      ArgumentRelativeScope relative;
      Code_Run(i, i, i->creationCode, &result, 0);
    }
    RValue_Free(&result);
    i->instanceFlags |= INSTANCE_CREATED;
  }
  MemFree(room->creationIds);
  room->creationIds = nullptr;
  room->creationCount = 0;
}

void RunRoomCreationCode(CRoom* room, int32_t index) {
  CurrentEventState saved = g_CurrentEvent;
  g_CurrentEvent.type = EVENT_TYPE_ROOM_CREATION;
  g_CurrentEvent.subtype = -1;
  g_CurrentEvent.objectIndex = -1;
  g_CurrentEvent.roomIndex = index;
  // In script-object mode the code runs on the global object; otherwise on an
  // instance of its own, made for it.
  CInstance* holder = g_Header.scriptObjects && GlobalScopeChain != nullptr
                          ? reinterpret_cast<CInstance*>(GlobalScopeChain)
                          : new CInstance(0.0f, 0.0f, 0, -1, false);
  RValue result;
  RValue_InitUnset(&result);
  {
    ArgumentRelativeScope relative;
    Code_Run(holder, holder, room->creationCode, &result, 0);
  }
  RValue_Free(&result);
  if (holder != reinterpret_cast<CInstance*>(GlobalScopeChain)) Instance_Release(holder);
  if (g_Error.headless) Process_Exit(g_Error.exitCode);
  g_CurrentEvent = saved;
}

InstanceList* ActiveList() { return g_RunRoom != nullptr ? &g_RunRoom->active : nullptr; }
InstanceList* InactiveList() { return g_RunRoom != nullptr ? &g_RunRoom->inactive : nullptr; }

void UnlinkPending(CInstance* instance) {
  if (PendingActivationList.count == 0 || g_RunRoom == nullptr) return;
  InstancePendingList_Remove(&PendingActivationList, instance);
  g_RunRoom->UnlinkInstance(instance);
}

RoomVariables* CurrentRoom() { return g_RunRoom; }

// The setter of `room`: the transition kind it is given is not used.
void RoomGoto(int32_t room, int32_t) { Command_RoomGoto(room); }

}  // namespace

void RunState_Init() {
  GameRun_Reset();
  // What a script reads until it or a saved game sets its own. The score's
  // caption ends in a blank like the other two: a quote there would show in
  // every caption a game builds from it ("Score: '100").
  g_GameRun.captionScore = RefString_New("Score: ");
  g_GameRun.captionLives = RefString_New("Lives: ");
  g_GameRun.captionHealth = RefString_New("Health: ");
  g_GameRun.roomIndex = -1;
  g_RunRoom = nullptr;
  g_RoomFrameCounter = 0;
}

void RunState_Free() {
  FreeCarry();
  // A load the game queued before it ended is no state of the next game's.
  SaveState_ClearQueue();
}

void SetCurrentRoom(CRoom* room) { g_RunRoom = room; }

CRoom* Run_GetLiveRoom(int32_t index) {
  return index >= 0 && size_t(index) < g_liveRooms.size() ? g_liveRooms[size_t(index)] : nullptr;
}
int32_t Run_LiveRoomCount() { return int32_t(g_liveRooms.size()); }
std::vector<CRoom*>& Run_LiveRooms() { return g_liveRooms; }
int32_t Run_CarryCount() { return int32_t(g_carry.size()); }

void Room_StartIndex(int32_t index, bool gameStart) {
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  if (gameStart && Code_Services().inputClearAll != nullptr) Code_Services().inputClearAll();
  if (Run_ParticleHooks().clearEffects != nullptr) Run_ParticleHooks().clearEffects();
  if (index < 0) return;
  if (g_liveRooms.size() < size_t(index) + 1) g_liveRooms.resize(size_t(index) + 1, nullptr);
  g_GameRun.roomIndex = index;
  CRoom* room = g_liveRooms[size_t(index)];
  bool firstVisit = room == nullptr;
  if (!firstVisit) {
    g_RunRoom = room;
    for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) {
      if (i->object != nullptr) i->object->AddInstance(i);
      InstanceIdMap_Add(i);
      i->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
      Collision_AddInstance(i);
    }
    for (CInstance* i = room->inactive.head; i != nullptr; i = i->nextInRoom) {
      InstanceIdMap_Add(i);
      i->instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    }
    Collision_RebuildTree(true);
  } else {
    room = new CRoom();
    g_liveRooms[size_t(index)] = room;
    g_RunRoom = room;
    room->CopyFrom(Room_Get(index), false, true);
  }
  const RoomCameraHooks& cameras = Room_CameraHooks();
  // A persistent room comes back with the cameras it kept.
  if (firstVisit && g_Header.version2 && cameras.cloneCamera != nullptr) {
    const CRoom* definition = Room_Get(index);
    for (int v = 0; v < ROOM_SLOT_COUNT; ++v)
      room->views[v].cameraId = definition != nullptr ? cameras.cloneCamera(definition->views[v].cameraId) : -1;
  }
  if (cameras.roomStart != nullptr) cameras.roomStart();
  Layer_BindRoom(room);
  if (Run_ParticleHooks().roomStart != nullptr) Run_ParticleHooks().roomStart();
  PlaceCarried(room);
  // The activation walks start from this room's lists: what they listed
  // before (another room's instances, or none before the first room) is gone.
  PendingLists_RequestSnapshots();
  if (firstVisit) RunCreationEvents(room);
  RemoveDead();
  if (gameStart) {
    PerformEventAll(EVENT_OTHER, OTHER_GAME_START);
    RemoveDead();
  }
  if (firstVisit && room->creationCodeText != nullptr && room->creationCode != nullptr)
    RunRoomCreationCode(room, index);
  PerformEventAll(EVENT_OTHER, OTHER_ROOM_START);
  RemoveDead();
}

void Room_End(bool gameEnd) {
  CRoom* room = g_RunRoom;
  if (room == nullptr) return;
  if (Room_CameraHooks().setKept != nullptr)
    for (const RoomViewSlot& view : room->views)
      if (view.cameraId != -1) Room_CameraHooks().setKept(view.cameraId, room->persistent);
  PendingLists_RequestSnapshots();
  RemoveDead();
  int32_t saved = g_RoomChangeCode;
  g_RoomChangeCode = ROOM_CHANGE_NONE;
  PerformEventAll(EVENT_OTHER, OTHER_ROOM_END);
  RemoveDead();
  if (gameEnd) {
    room->CleanUpPersistent();
    PerformEventAll(EVENT_OTHER, OTHER_GAME_END);
    RemoveDead();
  }
  g_RoomChangeCode = saved;
  // Changes the events made are applied while the room's lists are the
  // current ones: a persistent room keeps an instance deactivated here on its
  // deactivated list, and no change waits for the next room to apply it to
  // this one's instances.
  UpdateActiveLists();
  if (Run_ParticleHooks().roomEnd != nullptr) Run_ParticleHooks().roomEnd();
  if (Run_FrameHooks().roomEnded != nullptr) Run_FrameHooks().roomEnded();

  FreeCarry();
  g_carry.reserve(10);
  for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) {
    if ((i->instanceFlags & INSTANCE_PERSISTENT) == 0 ||
        (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0)
      continue;
    auto* copy = new CInstance(i->i_x, i->i_y, i->i_id, i->i_objindex, false);
    copy->Assign(i, false);
    g_carry.push_back(copy);
    CLayer* layer = (i->instanceFlags & kLayerFlag) != 0 ? Layer_FindById(room, i->layerId) : nullptr;
    g_carryLayers.push_back(layer != nullptr && !layer->dynamic ? Text_Duplicate(layer->name) : nullptr);
    i->instanceFlags |= INSTANCE_DESTROYED;
    ++DestroyedInstanceCount;
  }
  RemoveDead();

  int32_t index = g_GameRun.roomIndex;
  if (room->persistent) {
    for (CInstance* i = room->active.head; i != nullptr; i = i->nextInRoom) {
      if ((i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) != 0) continue;
      if (i->object != nullptr) i->object->RemoveInstance(i);
      // Off its layer, with its layer id kept for the room's return.
      int32_t layerId = i->layerId;
      Layer_RemoveInstanceFromItsLayer(room, i);
      i->layerId = layerId;
      InstanceIdMap_Remove(i->i_id, i);
    }
    // Its deactivated instances are not found by id from another room either.
    for (CInstance* i = room->inactive.head; i != nullptr; i = i->nextInRoom) InstanceIdMap_Remove(i->i_id, i);
    Layer_UnbindRoom(room);
  } else {
    Layer_UnbindRoom(room);
    delete room;
    if (index >= 0 && size_t(index) < g_liveRooms.size() && g_liveRooms[size_t(index)] == room)
      g_liveRooms[size_t(index)] = nullptr;
  }
  if (Room_CameraHooks().roomEnd != nullptr) Room_CameraHooks().roomEnd();
  g_RunRoom = nullptr;
  Collision_ResetTree();
  InstancePendingList_Clear(&PendingActivationList);
}

void Room_Switch(int32_t index) {
  const char* name = Room_GetName(index);
  TraceLog_Event("SwitchRoom to %s", name != nullptr ? name : "<undefined>");
  if (g_Header.version2 && !g_Header.debuggerOff && Run_CommandHooks().debuggerMessage != nullptr) {
    const char* from = Room_GetName(g_GameRun.roomIndex);
    char text[600];
    snprintf(text, sizeof text, "Room switch from %s to %s", from != nullptr ? from : "<undefined>",
             name != nullptr ? name : "<undefined>");
    Run_CommandHooks().debuggerMessage(text, 2);
  }
  Room_End(false);
  Room_StartIndex(index, false);
}

double Run_StartSpeed() {
  const CRoom* first = Room_Get(Room_GetFirst());
  return first != nullptr && first->speed >= 1 ? static_cast<double>(first->speed) : kDefaultFrameRate;
}

void Game_StartRun() {
  const RunStateHooks& hooks = Run_StateHooks();
  if (g_Header.version2) {
    // A newer-format game draws in opaque white until a script says otherwise,
    // unless its options name a colour; a restart starts it so again.
    if (hooks.setDrawColour != nullptr)
      hooks.setDrawColour(g_Options.drawColourGiven ? g_Options.drawColour : kNewerFormatDrawColour);
    FrameTimer_SetFps(&GlobalFrameTimer, Run_StartSpeed());
  }
  Random_SetSeed(0);
  Object_BuildEventLists();
  g_GameRun.score = 0;
  g_GameRun.lives = -1;
  g_GameRun.cursorSprite = -1;
  g_GameRun.transitionKind = 0;
  g_RoomFrameCounter = 0;
  for (CRoom* room : g_liveRooms) delete room;
  g_liveRooms.assign(size_t(Room_Count() > 0 ? Room_Count() : 0), nullptr);
  FreeCarry();
  // The id counters only grow during a run: a restart keeps them, so an id a
  // game kept from before the restart never names a new instance or tile.
  Room_SetLastInstanceId(std::max(Room_GetLastInstanceId(), int32_t(g_Header.lastInstanceId)));
  Room_SetLastTileId(std::max(Room_GetLastTileId(), int32_t(g_Header.lastTileId)));
  // A missing or failing initialisation function has shown its error (which
  // ends the game); no room starts.
  if (Run_ExtensionHooks().runInit != nullptr && !Run_ExtensionHooks().runInit()) return;
  if (hooks.setCursor != nullptr) hooks.setCursor(g_Options.cursor ? 0 : -1);
  // The end of an earlier run reset the render states to filtering.
  if (hooks.setTextureInterpolation != nullptr)
    hooks.setTextureInterpolation((g_Header.infoFlags & kInfoInterpolate) != 0);
  g_RoomChangeCode = Room_GetFirst();
  Room_StartIndex(g_RoomChangeCode, true);
  if (g_RoomChangeCode >= 0) Room_Switch(g_RoomChangeCode);
  MemoryManager_DumpTotal();
}

namespace {

// The rooms of the run (with their instances) and the instances carried
// between rooms go.
void FreeLiveRooms() {
  for (CRoom*& room : g_liveRooms) {
    delete room;
    room = nullptr;
  }
  g_liveRooms.clear();
  g_RunRoom = nullptr;
  FreeCarry();
}

}  // namespace

void Game_DropRun() { FreeLiveRooms(); }

void Game_EndRun() {
  Room_End(true);
  // After the Game End events and the Clean Up events of the instances of
  // persistent rooms, which may still call into the libraries.
  FreeLiveRooms();
  bool finalised = Run_ExtensionHooks().runFinal == nullptr || Run_ExtensionHooks().runFinal();
  if (!finalised) return;
  // Nothing of the ended game goes on into the next one: no sound plays on,
  // the cursor and the draw state are the defaults, and every script object
  // that only the game's rooms held is collected.
  const RunStateHooks& hooks = Run_StateHooks();
  if (hooks.setCursor != nullptr) hooks.setCursor(0);
  if (hooks.stopAllSounds != nullptr) hooks.stopAllSounds();
  if (hooks.resetGraphics != nullptr) hooks.resetGraphics();
  Collision_ResetTree();
  GC_CollectAll(nullptr);
}

void Run_RegisterServices() {
  GameData_SetChunkLoader(ChunkTag("ROOM"), Room_LoadChunk);
  GameData_SetTableReset(kTableRooms, Room_ResetTables);

  Collision_RegisterServices();
  Run_RegisterGCRoots();
  InstanceRoomHooks room = Instance_Room();
  room.activeList = ActiveList;
  room.unlinkPending = UnlinkPending;
  room.requestListRebuild = PendingLists_RequestSnapshots;
  Instance_SetRoomHooks(&room);

  ObjectRoomHooks objects = {InactiveList};
  Object_SetRoomHooks(&objects);

  PendingListHooks pending = PendingLists_Hooks();
  pending.applyActivations = [] {
    if (g_RunRoom != nullptr) g_RunRoom->ApplyActivations();
  };
  PendingLists_SetHooks(&pending);

  GameLinkHooks game = GameLinks();
  game.currentRoom = CurrentRoom;
  game.roomFirst = Room_GetFirst;
  game.roomLast = Room_GetLast;
  game.roomGoto = RoomGoto;
  game.findResource[GAME_RESOURCE_ROOM] = Room_Find;
  GameLinks_SetHooks(&game);

  CodeServiceHooks code = Code_Services();
  code.roomName = Room_GetName;
  Code_SetServiceHooks(&code);

  Layer_RegisterServices();
  LayerServiceHooks layers = Layer_ServiceHooks();
  layers.destroyInstances = Command_InstanceDestroyMatching;
  Layer_SetServiceHooks(&layers);
}
