// CRoom construction, reset and destruction, the ROOM chunk, the room
// definition table and the per-frame upkeep of legacy backgrounds and tiles.
#include "Room/Room_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Run/Run_Collision.h"
#include "Runner/GameData_Services.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_ChunkReader.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_State.h"

CRoom* g_RunRoom = nullptr;
int32_t DestroyedInstanceCount = 0;

namespace {

CRoom** g_rooms = nullptr;
char** g_roomNames = nullptr;
int32_t g_roomCount = 0;
int32_t* g_order = nullptr;
int32_t g_orderCount = 0;
int32_t g_lastInstanceId = 0;
int32_t g_lastTileId = 0;

char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  auto* copy = static_cast<char*>(MemAlloc(n + 1));
  memcpy(copy, text, n + 1);
  return copy;
}

RoomRecordList* MakeList(uint32_t count) {
  auto* list = static_cast<RoomRecordList*>(MemAllocClear(sizeof(uint32_t) * 2 + sizeof(uint8_t*) * (count + 1)));
  list->count = count;
  return list;
}

}  // namespace

RoomCameraHooks g_cameraHooks{};

void Room_SetCameraHooks(const RoomCameraHooks* hooks) { g_cameraHooks = hooks != nullptr ? *hooks : RoomCameraHooks{}; }
const RoomCameraHooks& Room_CameraHooks() { return g_cameraHooks; }

CInstance* g_cameraScriptInstance = nullptr;

CInstance* Room_CameraScriptInstance() { return g_cameraScriptInstance; }

void Room_EnsureCameraScriptInstance() {
  if (g_cameraScriptInstance == nullptr) g_cameraScriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
}

void Room_DeleteCameraScriptInstance() {
  Instance_Release(g_cameraScriptInstance);
  g_cameraScriptInstance = nullptr;
}

RoomPhysicsHooks g_physicsHooks{};

void Room_SetPhysicsHooks(const RoomPhysicsHooks* hooks) {
  g_physicsHooks = hooks != nullptr ? *hooks : RoomPhysicsHooks{};
}
const RoomPhysicsHooks& Room_PhysicsHooks() { return g_physicsHooks; }

// ---- CRoom ------------------------------------------------------------------------

CRoom::CRoom() {
  RoomVariables* vars = this;
  memset(vars, 0, sizeof *vars);
  for (RoomViewSlot& v : views) v.surfaceId = -1;
  Clear();
}

void CRoom::ResetSlots() {
  for (RoomBackgroundSlot& b : backgrounds)
    b = RoomBackgroundSlot{false, false, -1, 0, 0, true, true, 0, 0, 1, 1, 0xFFFFFF, 1};
  for (RoomViewSlot& v : views) {
    int32_t spare = v.surfaceId;
    v = RoomViewSlot{false, 0, 0, 640, 480, 0, 0, 640, 480, 0, 32, 32, -1, -1, -1, spare, -1};
  }
}

void CRoom::FreeOwnedLists() {
  if (ownsInstanceList_) MemFree(storedInstances);
  if (ownsTileList_) MemFree(storedTiles);
  ownsInstanceList_ = ownsTileList_ = false;
  spareList_ = nullptr;
  spareRecords_ = 0;
}

void CRoom::Clear() {
  FreeOwnedLists();
  storedRecord = nullptr;
  storedTiles = nullptr;
  storedInstances = nullptr;
  caption = nullptr;
  width = 640;
  height = 480;
  speed = 30;
  persistent = false;
  colour = 0xC0C0C0;
  showColour = true;
  creationCodeText = nullptr;
  physicsWorld = false;
  ResetSlots();
  viewsEnabled = clearViews = clearDisplayBuffer = false;
  ClearActiveInstances();
  ClearInactiveInstances();
  if (physicsWorldObject != nullptr && g_physicsHooks.destroyWorld != nullptr) {
    // The world is destroyed with this room current, as it looks for the
    // instances of the current room.
    CRoom* previous = g_RunRoom;
    g_RunRoom = this;
    g_physicsHooks.destroyWorld(this);
    g_RunRoom = previous;
  }
  MemFree(creationIds);
  creationIds = nullptr;
  creationCount = 0;
  ReleaseTiles();
  tileCount = 0;
  lastTileIndex = -1;
  TilesEdited();
  Layer_ClearRoom(this);
  // Every reset, whichever room it is (a new room is reset too), starts the
  // tree of the current room afresh and forgets what the queries put in.
  Collision_RebuildTree(true);
  g_CollisionAllInserted = false;
}

CRoom::~CRoom() {
  CRoom* previous = g_RunRoom;
  g_RunRoom = this;
  // Clean Up is skipped after a runtime error, as everywhere else, and in the
  // wind-down of a process that a fatal error ends.
  if (g_Header.version2) {
    // Only the instances there when the walk began: one a Clean Up makes goes
    // with the room without its own (one that made another would keep the
    // walk going for ever).
    const uint64_t start = g_InstanceIterationCounter++;
    for (CInstance* i = active.head; i != nullptr;) {
      CInstance* next = i->nextInRoom;
      // Marked as going first, so that a later instance's Clean Up that
      // destroys it does not run its Clean Up a second time. None after a
      // runtime error.
      if ((i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_BEING_DESTROYED | INSTANCE_DEACTIVATED |
                               INSTANCE_PERSISTENT)) == 0 &&
          i->createdStamp <= start && !g_Error.occurred && !Process_EndingOnError()) {
        i->instanceFlags |= INSTANCE_BEING_DESTROYED;
        PerformEvent(i, i, i->i_objindex, EVENT_CLEANUP, 0);
      }
      i = next;
    }
  }
  FreeOwnedLists();
  if (freesAddedRecord_) MemFree(addedRecord_);
  freesAddedRecord_ = false;
  MemFree(caption);
  MemFree(creationCodeText);
  MemFree(name);
  // While another room runs, the collision tree is that room's.
  if (previous != nullptr) g_RunRoom = previous;
  Clear();
  g_RunRoom = previous == this ? nullptr : previous;
}

bool CRoom::LoadFromRecord(const uint8_t* image, uint32_t imageSize, uint32_t offset, char* error,
                           size_t errorSize) {
  Clear();
  RoomChunkReader r{GameDataView(const_cast<uint8_t*>(image), imageSize), error, errorSize, "a room record",
                    "a room name or caption"};
  if (!r.view.Contains(offset, 56)) {
    snprintf(error, errorSize, "Chunk ROOM: a room record lies outside the file");
    return false;
  }
  storedRecord = const_cast<uint8_t*>(image) + offset;
  recordBase = image;
  const char* roomName = r.Text(offset);
  const char* roomCaption = r.Text(offset + 4);
  MemFree(name);
  name = CopyText(roomName);
  caption = CopyText(roomCaption);
  width = r.I32(offset + 8);
  height = r.I32(offset + 12);
  speed = r.I32(offset + 16);
  persistent = r.U32(offset + 20) != 0;
  colour = r.U32(offset + 24);
  showColour = r.U32(offset + 28) != 0;
  int32_t codeIndex = r.I32(offset + 32);
  if (CompiledMode || Code_HasChunk()) {
    creationCodeText = CopyText("");
    creationCode = codeIndex >= 0 ? new CCode(codeIndex, 0) : nullptr;
  }
  uint32_t flags = r.U32(offset + 36);
  viewsEnabled = (flags & 1) != 0;
  clearViews = (flags & 2) != 0;
  clearDisplayBuffer = (flags & 4) == 0;
  physicsWorld = false;
  if (g_Header.bytecodeVersion > 5) {
    physicsWorld = r.U32(offset + 56) != 0;
    gravityX = int32_t(r.F32(offset + 76));
    gravityY = int32_t(r.F32(offset + 80));
    pixelsToMetres = r.F32(offset + 84);
  }
  if (physicsWorld && g_physicsHooks.createWorld != nullptr) g_physicsHooks.createWorld(this);
  if (!r.ok) return false;

  const char* what[] = {"background", "view"};
  for (int list = 0; list < 2; ++list) {
    uint32_t at = r.U32(offset + 40 + 4 * uint32_t(list));
    uint32_t count = r.List(at, list == 0 ? 40 : 56);
    if (!r.ok) return false;
    if (count > uint32_t(ROOM_SLOT_COUNT)) {
      snprintf(error, errorSize, "Chunk ROOM: room %s has %u %s records; a room holds %d",
               name != nullptr ? name : "<unnamed>", count, what[list], ROOM_SLOT_COUNT);
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t rec = r.U32(uint64_t(at) + 4 + 4 * uint64_t(i));
      if (list == 0) {
        RoomBackgroundSlot& b = backgrounds[i];
        b.visible = r.U32(rec) != 0;
        b.foreground = r.U32(rec + 4) != 0;
        b.index = r.I32(rec + 8);
        b.x = float(r.I32(rec + 12));
        b.y = float(r.I32(rec + 16));
        b.htiled = r.U32(rec + 20) != 0;
        b.vtiled = r.U32(rec + 24) != 0;
        b.hspeed = float(r.I32(rec + 28));
        b.vspeed = float(r.I32(rec + 32));
        b.blend = 0xFFFFFF;
        b.alpha = 1;
        int32_t w = 0, h = 0;
        if (r.U32(rec + 36) != 0 && GameLinks().backgroundSize != nullptr &&
            GameLinks().backgroundSize(b.index, &w, &h)) {
          if (w > 0) b.xscale = float(width) / float(w);
          if (h > 0) b.yscale = float(height) / float(h);
        }
      } else {
        RoomViewSlot& v = views[i];
        v.visible = r.U32(rec) != 0;
        v.xview = float(r.I32(rec + 4));
        v.yview = float(r.I32(rec + 8));
        v.wview = float(r.I32(rec + 12));
        v.hview = float(r.I32(rec + 16));
        v.xport = r.I32(rec + 20);
        v.yport = r.I32(rec + 24);
        v.wport = r.I32(rec + 28);
        v.hport = r.I32(rec + 32);
        v.angle = 0;
        v.hborder = r.I32(rec + 36);
        v.vborder = r.I32(rec + 40);
        v.hspeed = r.I32(rec + 44);
        v.vspeed = r.I32(rec + 48);
        v.object = r.I32(rec + 52);
        v.cameraId = g_Header.version2 && g_cameraHooks.viewCamera != nullptr ? g_cameraHooks.viewCamera(v) : -1;
      }
    }
  }

  uint32_t instancesAt = r.U32(offset + 48);
  uint32_t instanceCount = r.List(instancesAt, ROOM_INSTANCE_RECORD_SIZE);
  if (!r.ok) return false;
  if (instanceCount == 0) {
    r.view.WriteU32(offset + 48, 0);
  } else {
    storedInstances = MakeList(instanceCount);
    ownsInstanceList_ = true;
    for (uint32_t i = 0; i < instanceCount; ++i) {
      uint32_t rec = r.U32(uint64_t(instancesAt) + 4 + 4 * uint64_t(i));
      uint8_t* record = const_cast<uint8_t*>(image) + rec;
      storedInstances->records[i] = record;
      int32_t creation = r.I32(rec + 16);
      int32_t preCreation = r.I32(rec + 44);
      r.view.WriteU32(rec + 16, uint32_t(Code_AddToTable(creation, 0)));
      r.view.WriteU32(rec + 44, uint32_t(Code_AddToTable(preCreation, 0)));
    }
  }
  uint32_t tilesAt = r.U32(offset + 52);
  uint32_t tileRecords = r.List(tilesAt, ROOM_TILE_RECORD_SIZE);
  if (!r.ok) return false;
  storedTiles = MakeList(tileRecords);
  ownsTileList_ = true;
  for (uint32_t i = 0; i < tileRecords; ++i)
    storedTiles->records[i] = const_cast<uint8_t*>(image) + r.U32(uint64_t(tilesAt) + 4 + 4 * uint64_t(i));
  tileCount = int32_t(tileRecords);
  if ((flags >> 16) > 1) {
    uint32_t layersAt = r.U32(offset + 88);
    if (!r.ok) return false;
    return Layer_BuildRoomLayers(this, const_cast<uint8_t*>(image), imageSize, layersAt, error, errorSize);
  }
  return r.ok;
}

void CRoom::ScrollBackgrounds() {
  for (RoomBackgroundSlot& b : backgrounds) {
    b.x += b.hspeed;
    b.y += b.vspeed;
  }
}

void CRoom::ReleaseTiles() {
  if (tiles != nullptr) MemFree(tiles - tileFront);
  tiles = nullptr;
  tileCapacity = tileFront = 0;
}

void CRoom::SortTiles() {
  // A room definition counts its stored tiles but has no tile array until a
  // copy of it starts.
  if (tiles == nullptr) return;
  bool ordered = true;
  for (int32_t i = 1; i < tileCount && ordered; ++i) ordered = !(tiles[i].depth > tiles[i - 1].depth);
  if (ordered) return;
  TilesEdited();
  // Deepest first, tiles of equal depth in the order they stood: the order of
  // an insertion sort that moves a tile back past every shallower one. Such a
  // sort moves no tile past one whose depth is not a number, nor such a tile
  // at all, so each run between two of them is sorted on its own.
  const auto deeper = [](const RoomTile& a, const RoomTile& b) { return a.depth > b.depth; };
  RoomTile* const end = tiles + tileCount;
  for (RoomTile* run = tiles; run < end;) {
    RoomTile* stop = std::find_if(run, end, [](const RoomTile& t) { return std::isnan(t.depth); });
    std::stable_sort(run, stop, deeper);
    run = stop == end ? end : stop + 1;
  }
}

// ---- The definition table -------------------------------------------------------

void Room_ResetTables() {
  Room_FreeAll();
}

bool Room_LoadChunk(uint8_t* data, uint32_t length, uint8_t* image) {
  Room_FreeAll();
  Room_SetOrder(int32_t(g_Header.roomOrderCount), g_Header.roomOrder);
  char error[512] = "";
  uint32_t count = 0;
  if (length >= 4) memcpy(&count, data, 4);
  if (length < 4 || uint64_t(count) * 4 + 4 > length) {
    ReleaseConsole.Output("Chunk ROOM: its room count does not fit the chunk\n");
    return false;
  }
  g_rooms = static_cast<CRoom**>(MemAllocClear(sizeof(CRoom*) * (count + 1)));
  g_roomNames = static_cast<char**>(MemAllocClear(sizeof(char*) * (count + 1)));
  g_roomCount = int32_t(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset;
    memcpy(&offset, data + 4 + 4 * i, 4);
    if (offset == 0) continue;
    auto* room = new CRoom();
    g_rooms[i] = room;
    if (!room->LoadFromRecord(image, GameData_LoadingImageSize(), offset, error, sizeof error)) {
      ReleaseConsole.Output("%s\n", error);
      return false;
    }
    g_roomNames[i] = CopyText(room->name);
  }
  if (g_cameraHooks.roomsLoaded != nullptr) g_cameraHooks.roomsLoaded();
  if (g_physicsHooks.roomsLoaded != nullptr) g_physicsHooks.roomsLoaded();
  return true;
}

bool Room_Prepare() { return true; }

void Room_FreeAll() {
  g_RunRoom = nullptr;
  for (int32_t i = 0; i < g_roomCount; ++i) {
    delete g_rooms[i];
    MemFree(g_roomNames[i]);
  }
  MemFree(g_rooms);
  MemFree(g_roomNames);
  g_rooms = nullptr;
  g_roomNames = nullptr;
  g_roomCount = 0;
  MemFree(g_order);
  g_order = nullptr;
  g_orderCount = 0;
  // The next game's start takes its own header's counters.
  g_lastInstanceId = 0;
  g_lastTileId = 0;
}

void Room_Shutdown() {
  Room_FreeAll();
  // In script-object mode the collector has freed every object by now, the
  // cameras' and the layer scripts' instances with them.
  if (GC_ScriptObjectMode()) {
    g_cameraScriptInstance = nullptr;
    Layer_ForgetScriptInstance();
  } else {
    Room_DeleteCameraScriptInstance();
  }
  Layer_SystemFree();
}

int32_t Room_Count() { return g_roomCount; }

int32_t Room_CountExisting() {
  int32_t n = 0;
  for (int32_t i = 0; i < g_roomCount; ++i) n += g_rooms[i] != nullptr;
  return n;
}

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

CRoom* Room_Get(int32_t index) { return index >= 0 && index < g_roomCount ? g_rooms[index] : nullptr; }

const char* Room_GetName(int32_t index) {
  return Room_Exists(index) && g_roomNames[index] != nullptr ? g_roomNames[index] : "<undefined>";
}

int32_t Room_Find(const char* text) {
  if (text == nullptr) return -1;
  for (int32_t i = 0; i < g_roomCount; ++i)
    if (g_rooms[i] != nullptr && g_roomNames[i] != nullptr && strcmp(g_roomNames[i], text) == 0) return i;
  return -1;
}

void Room_SetOrder(int32_t count, const int32_t* indices) {
  MemFree(g_order);
  g_order = nullptr;
  g_orderCount = 0;
  if (count <= 0 || indices == nullptr) return;
  g_order = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * size_t(count)));
  memcpy(g_order, indices, sizeof(int32_t) * size_t(count));
  g_orderCount = count;
}

int32_t Room_GetFirst() { return g_orderCount > 0 ? g_order[0] : -1; }
int32_t Room_GetLast() { return g_orderCount > 0 ? g_order[g_orderCount - 1] : -1; }

int32_t Room_GetPrevious(int32_t index) {
  if (g_orderCount < 2) return -1;
  for (int32_t p = 1; p < g_orderCount; ++p)
    if (g_order[p] == index) return g_order[p - 1];
  return g_order[g_orderCount - 2];
}

int32_t Room_GetNext(int32_t index) {
  if (g_orderCount < 2) return -1;
  for (int32_t p = g_orderCount - 2; p >= 0; --p)
    if (g_order[p] == index) return g_order[p + 1];
  return g_order[1];
}

int32_t Room_GetLastInstanceId() { return g_lastInstanceId; }
void Room_SetLastInstanceId(int32_t id) { g_lastInstanceId = id; }
int32_t Room_GetLastTileId() { return g_lastTileId; }
void Room_SetLastTileId(int32_t id) { g_lastTileId = id; }

namespace {

int32_t NextId(int32_t* counter, const char* what) {
  if (*counter >= INT32_MAX) {
    char message[128];
    snprintf(message, sizeof message, "No %s id is left: every id up to %d has been given", what, INT32_MAX);
    Error_Show(message, true);
    return -1;
  }
  *counter += 1;
  return *counter;
}

}  // namespace

int32_t Room_NextInstanceId() { return NextId(&g_lastInstanceId, "instance"); }
int32_t Room_NextTileId() { return NextId(&g_lastTileId, "tile"); }

uint64_t Room_NewTileEdit() {
  static uint64_t last = 0;
  return ++last;
}

namespace {

// A copied definition gets cameras of its own with the settings of the
// source's, so that moving one room's camera leaves the other's alone.
void CloneViewCameras(CRoom* room) {
  if (!g_Header.version2 || g_cameraHooks.copyCamera == nullptr) return;
  for (RoomViewSlot& v : room->views)
    if (v.cameraId != -1) v.cameraId = g_cameraHooks.copyCamera(v.cameraId);
}

// Appends a slot to the definition table and the name array; the name is
// "__newroom" and the index.
int32_t AppendRoom(CRoom* room) {
  int32_t index = g_roomCount;
  g_rooms = static_cast<CRoom**>(
      MemoryManager_Realloc(g_rooms, sizeof(CRoom*) * size_t(index + 1), __FILE__, __LINE__));
  g_roomNames = static_cast<char**>(
      MemoryManager_Realloc(g_roomNames, sizeof(char*) * size_t(index + 1), __FILE__, __LINE__));
  char text[32];
  snprintf(text, sizeof text, "__newroom%d", index);
  g_roomNames[index] = CopyText(text);
  g_rooms[index] = room;
  g_roomCount = index + 1;
  return index;
}

}  // namespace

int32_t Room_Add() {
  auto* room = new CRoom();
  room->CreateStoredRecord(30);
  return AppendRoom(room);
}

int32_t Room_Duplicate(int32_t index) {
  CRoom* source = Room_Get(index);
  if (source == nullptr) return -1;
  auto* room = new CRoom();
  room->ownsStoredRecord = true;
  int32_t slot = AppendRoom(room);
  room->CopyFrom(Room_Get(index), false, false);
  CloneViewCameras(room);
  return slot;
}

bool Room_Assign(int32_t index, int32_t source) {
  CRoom* from = Room_Get(source);
  CRoom* old = Room_Get(index);
  if (from == nullptr || old == nullptr) return false;
  // Assigning a room to itself keeps it; the room replaced is destroyed after
  // the copy has been read from its source.
  if (index == source) return true;
  auto* room = new CRoom();
  // Only a room that is running gets live instances from the copy: an
  // assigned definition that is not running makes its instances when it is
  // entered, and instances made now would count for their objects and be
  // made again on entry.
  room->CopyFrom(from, false, g_RunRoom == old);
  // The source may itself be replaced, or given more instances, later on: the
  // copy keeps the records it was made from rather than the source's.
  room->KeepOwnStoredRecords();
  CloneViewCameras(room);
  g_rooms[index] = room;
  if (g_RunRoom == old) g_RunRoom = room;
  delete old;
  return true;
}
