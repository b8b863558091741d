// Rooms: the room record CRoom (a definition loaded from the game data, or a
// live copy the game plays in), the room definition table with its names and
// order, the ROOM chunk, and the upkeep of a room's instance lists.
//
// Invariants:
// - The active list is in ascending sort depth; an instance entered at a depth
//   goes after every instance of equal depth (walking from the tail).
// - The inactive list holds the deactivated instances in the order they were
//   deactivated.
// - Every live instance of the current room is in the instance id map.
// - A room holds at most 8 background and 8 view slots; a record with more is
//   refused at load, never written past the slots.
// - Instance records keep room code slot positions in their code fields; -1
//   is "no code" (records added at run time carry it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Variable_GameLinks.h"
#include "Javascript/Instance_Services.h"
#include "Room/Room_Layers.h"

class CCode;
class CInstance;
class CPhysicsWorld;

constexpr int32_t ROOM_INSTANCE_RECORD_SIZE = 48;
constexpr int32_t ROOM_TILE_RECORD_SIZE = 48;
constexpr int32_t ROOM_RECORD_SIZE = 92;

// A count followed by that many pointers to 48-byte records.
struct RoomRecordList {
  uint32_t count;
  uint8_t* records[1];
};

// A stamp for CRoom::tileEdit, never given twice in a run.
uint64_t Room_NewTileEdit();

class CRoom : public RoomVariables {
 public:
  CRoom();
  ~CRoom();
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  void Clear();
  // False (with a message) when the record or its lists lie outside the image
  // or hold more than 8 background or view records.
  bool LoadFromRecord(const uint8_t* image, uint32_t imageSize, uint32_t offset, char* error, size_t errorSize);
  void CopyFrom(const CRoom* source, bool clearFirst, bool instantiate);
  int32_t AddInstanceRecord(int32_t object, float x, float y);
  // Appends a legacy tile to the stored tile list with the next tile id (its
  // result); colour is the tile's blend with the alpha in the top byte.
  int32_t AddTileRecord(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                        int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour);
  // Replaces the stored tile list by an empty one.
  void ClearTileRecords();

  // Instance lists.
  void InsertActive(CInstance* instance);
  void UnlinkInstance(CInstance* instance);
  CInstance* CreateInstance(int32_t object, float x, float y);
  void AddInstance(CInstance* instance);
  void DeleteInstance(CInstance* instance);
  void RemoveDeadInstances();
  void ApplyActivations();
  void ClearActiveInstances();
  void ClearInactiveInstances();
  void CleanUpPersistent();

  // Per-frame upkeep.
  void ScrollBackgrounds();
  void ScrollLayers() { Layer_ScrollRoom(this); }
  void SortTiles();

  char* name = nullptr;
  char* creationCodeText = nullptr;
  CCode* creationCode = nullptr;
  bool clearViews = false;
  bool clearDisplayBuffer = false;
  bool physicsWorld = false;
  int32_t gravityX = 0;
  int32_t gravityY = 0;
  float pixelsToMetres = 0.0f;
  // The room's physics world (Room_PhysicsHooks); none until physics makes one.
  CPhysicsWorld* physicsWorldObject = nullptr;
  InstanceList active = {nullptr, nullptr, 0};
  InstanceList inactive = {nullptr, nullptr, 0};
  int32_t* creationIds = nullptr;
  int32_t creationCount = 0;
  uint8_t* storedRecord = nullptr;
  const uint8_t* recordBase = nullptr;
  // The legacy tiles in drawing order: tiles[0 .. tileCount). tileCapacity
  // counts the slots from tiles on; a removal near the front moves the tiles
  // before it up one slot instead of those after it down, so the array can
  // start tileFront slots into its allocation (ReleaseTiles frees it).
  int32_t tileCount = 0;
  int32_t tileCapacity = 0;
  int32_t tileFront = 0;
  RoomTile* tiles = nullptr;
  void ReleaseTiles();
  RoomRecordList* storedTiles = nullptr;
  RoomRecordList* storedInstances = nullptr;
  bool ownsStoredRecord = false;
  int32_t lastTileIndex = -1;
  // A stamp no other tile array has had: a new one whenever the tiles are
  // filled or reordered, so that a lookup table of tile ids knows whether it
  // still holds. Appending and removing keep it: the tile built-ins keep
  // their table up to date through those.
  uint64_t tileEdit = Room_NewTileEdit();
  void TilesEdited() { tileEdit = Room_NewTileEdit(); }
  // Layers (second-generation rooms; Room_Layers.h).
  RoomLayers layers;

  // A stored record built in memory with two empty lists (Room_Add); the
  // empty tile list becomes the stored tile list.
  void CreateStoredRecord(int32_t speedField);
  // Gives the room its own copies of the stored record, instance list and
  // tile list it shares with the room it was copied from.
  void KeepOwnStoredRecords();

 private:
  void ResetSlots();
  void FreeOwnedLists();
  bool freesAddedRecord_ = false;
  uint8_t* addedRecord_ = nullptr;
  // The stored lists this room allocated (the others are shared).
  bool ownsInstanceList_ = false;
  bool ownsTileList_ = false;
  // Records allocated past the count of the owned instance list (it grows by
  // doubling as records are added), and the list they belong to.
  RoomRecordList* spareList_ = nullptr;
  uint32_t spareRecords_ = 0;
};

// The room the game is in (none before the first room), kept by the run state.
extern CRoom* g_RunRoom;
// Instances marked destroyed since the last RemoveDeadInstances; the destroy
// paths raise it.
extern int32_t DestroyedInstanceCount;

// ---- Cameras of the newer layout ----------------------------------------------
// Each view of a room definition gets a camera of its own as the room is
// read, and each start of a room gives the running room clones of them (the
// camera manager destroys the clones at room end). Until the cameras register
// these, views name no camera.
struct RoomCameraHooks {
  int32_t (*viewCamera)(const RoomViewSlot& view);  // a new camera for a definition's view: its id
  int32_t (*cloneCamera)(int32_t id);                // a clone for the running room: its id, -1 none
  void (*roomStart)();
  void (*roomEnd)();                                 // releases the room cameras not kept
  void (*setKept)(int32_t id, bool kept);            // a persistent room keeps its view cameras
  int32_t (*copyCamera)(int32_t id);                 // a definition's camera copied for another: its id, -1 none
  void (*roomsLoaded)();                             // after the last room of the chunk
};
void Room_SetCameraHooks(const RoomCameraHooks* hooks);
const RoomCameraHooks& Room_CameraHooks();
// The instance camera scripts run on (self and other): made at a room's start
// when missing, released at its end, so what a script stores on it lasts the
// room. A root of the collector while it exists.
CInstance* Room_CameraScriptInstance();
void Room_EnsureCameraScriptInstance();
void Room_DeleteCameraScriptInstance();

// The physics world of a room, made by the physics subsystem: when a room
// record with physics is read, when a room with a world is copied (its
// settings only), and destroyed when the room is cleared; told when every
// room record has been read. Until registered, rooms have no world and their
// instances move by their speeds.
struct RoomPhysicsHooks {
  void (*createWorld)(CRoom* room);
  void (*copyWorld)(CRoom* room, const CRoom* source);
  void (*destroyWorld)(CRoom* room);
  void (*roomsLoaded)();
};
void Room_SetPhysicsHooks(const RoomPhysicsHooks* hooks);
const RoomPhysicsHooks& Room_PhysicsHooks();

// ---- The room definition table ----------------------------------------------

void Room_ResetTables();
bool Room_LoadChunk(uint8_t* data, uint32_t length, uint8_t* image);
bool Room_Prepare();
void Room_FreeAll();
void Room_Shutdown();

int32_t Room_Count();
int32_t Room_CountExisting();
bool Room_Exists(int32_t index);
CRoom* Room_Get(int32_t index);
const char* Room_GetName(int32_t index);
int32_t Room_Find(const char* name);
void Room_SetOrder(int32_t count, const int32_t* indices);
int32_t Room_GetFirst();
int32_t Room_GetLast();
int32_t Room_GetPrevious(int32_t index);
int32_t Room_GetNext(int32_t index);
int32_t Room_GetLastInstanceId();
void Room_SetLastInstanceId(int32_t id);
int32_t Room_GetLastTileId();
void Room_SetLastTileId(int32_t id);
// The id of a new instance or tile: the counter, moved on. Ids are int32 and
// never wrap: once the counter holds the largest id, this reports a fatal
// error (the game ends) and answers -1, and nothing is made.
int32_t Room_NextInstanceId();
int32_t Room_NextTileId();
int32_t Room_Add();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t index, int32_t source);
