// The layer system of second-generation rooms: layers (CLayer), their seven
// kinds of elements, the per-room containers that index them, the pools they
// come from, and the operations that build, copy, restore, bind and change
// them.
//
// Invariants:
// - A room's layer list is in ascending depth; a layer entered at a depth
//   goes after every layer of that depth. The layer map holds exactly the
//   layers of the list.
// - Every element on a layer is in its room's element map under its id; the
//   one-entry cache holds an element of the map or nothing.
// - An instance is on at most one layer: its on-layer flag, its layer id and
//   the instance-element map entry of its id change together.
// - Within a layer's element list, the elements of deactivated instances
//   stand at the end.
// - Layer ids made at run time and element ids are never reused in a run.
// - Names (and tile map cells) either point into the game data, shared and
//   never freed, or are owned copies (the owns flags say which).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/RobinHoodMap.h"
#include "Room/Layer_Containers.h"

class CInstance;
class CRoom;
struct RValue;
class SerialBuffer;
struct CLayerElementBase;
struct CLayerInstanceElement;

// ---- Layers -------------------------------------------------------------------------

struct CLayer {
  int32_t id = -1;
  int32_t depth = 0;
  float xoffset = 0;
  float yoffset = 0;
  float hspeed = 0;
  float vspeed = 0;
  bool visible = true;
  bool beingDestroyed = false;
  bool dynamic = false;  // made by the runner to hold a depth; destroyed when empty
  bool ownsName = false;
  const char* name = nullptr;
  int32_t beginScript = -1;
  int32_t endScript = -1;
  int32_t shader = -1;
  CLayerElementBase* elementsHead = nullptr;
  CLayerElementBase* elementsTail = nullptr;
  int32_t elementCount = 0;
  CLayer* next = nullptr;
  CLayer* prev = nullptr;

  void Reset();
  void CleanUp();  // frees an owned name
};

// ---- Elements -----------------------------------------------------------------------

enum LayerElementKind : int32_t {
  LAYER_ELEMENT_BACKGROUND = 1,
  LAYER_ELEMENT_INSTANCE = 2,
  LAYER_ELEMENT_LEGACY_TILES = 3,
  LAYER_ELEMENT_SPRITE = 4,
  LAYER_ELEMENT_TILEMAP = 5,
  LAYER_ELEMENT_PARTICLES = 6,
  LAYER_ELEMENT_TILE = 7,
};

// The instance id an instance element can hold that is never destroyed with
// its layer.
constexpr int32_t LAYER_INSTANCE_KEEP = -14;

struct CLayerElementBase {
  int32_t kind = 0;
  int32_t id = -1;
  bool built = false;
  bool ownsName = false;
  const char* name = nullptr;
  CLayer* layer = nullptr;
  CLayerElementBase* next = nullptr;
  CLayerElementBase* prev = nullptr;

  void ResetBase(int32_t k);
  void CleanUp() {}
};

struct CLayerBackgroundSettings {
  bool visible = true;
  bool foreground = false;
  int32_t spriteIndex = -1;
  bool htiled = false;
  bool vtiled = false;
  float xscale = 1;
  float yscale = 1;
  bool stretch = false;
  uint32_t blend = 0xFFFFFF;
  float alpha = 1;
  float imageIndex = 0;
  float imageSpeed = 1;
  int32_t speedType = 0;  // 1 frames per game frame, otherwise frames per second
};

struct CLayerBackgroundElement : CLayerElementBase {
  CLayerBackgroundSettings* settings = nullptr;
  void Reset();
};

struct CLayerInstanceElement : CLayerElementBase {
  int32_t instanceId = -1;
  CInstance* instance = nullptr;
  void Reset();
};

// A run-time legacy tile: a room's own legacy tiles and the tiles of a
// layer's legacy tile batch.
struct RoomTile {
  float x;
  float y;
  int32_t background;
  int32_t left;
  int32_t top;
  int32_t width;
  int32_t height;
  float depth;
  int32_t id;
  float xscale;
  float yscale;
  uint32_t blend;
  float alpha;
  uint8_t visible;
};

constexpr int32_t LEGACY_TILES_PER_BLOCK = 32;

struct LegacyTileBlock {
  RoomTile tiles[LEGACY_TILES_PER_BLOCK];
  int32_t used = 0;
  LegacyTileBlock* next = nullptr;
  LegacyTileBlock* prev = nullptr;
  void Reset() { used = 0; }
  void CleanUp() {}
};

// An owned count followed by pointers to 48-byte legacy tile records.
struct LayerTileRecordList {
  int32_t count;
  uint8_t* records[1];
};

struct CLayerLegacyTilesElement : CLayerElementBase {
  LayerTileRecordList* sourceTiles = nullptr;
  int32_t preparedCount = 0;
  LegacyTileBlock* blocksHead = nullptr;
  LegacyTileBlock* blocksTail = nullptr;
  int32_t blockCount = 0;
  void Reset();
  void CleanUp();  // frees the source tiles
};

struct CLayerSpriteElement : CLayerElementBase {
  int32_t spriteIndex = -1;
  float imageIndex = 0;
  float imageSpeed = 1;
  int32_t speedType = 0;
  float xscale = 1;
  float yscale = 1;
  float angle = 0;
  uint32_t blend = 0xFFFFFFFF;
  float alpha = 1;
  float x = 0;
  float y = 0;
  void Reset();
};

// Tile map cell bits.
constexpr uint32_t TILE_INDEX_MASK = 0x7FFFF;
constexpr uint32_t TILE_MIRROR = 0x10000000;
constexpr uint32_t TILE_FLIP = 0x20000000;
constexpr uint32_t TILE_ROTATE = 0x40000000;
constexpr uint32_t TILEMAP_MASK_DEFAULT = 0x7FFFFFFF;

struct CLayerTilemapElement : CLayerElementBase {
  int32_t tileset = -1;
  float x = 0;
  float y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float frame = 0;
  uint32_t* cells = nullptr;  // row by row: (column, row) at row * width + column
  bool ownsCells = false;
  uint32_t mask = TILEMAP_MASK_DEFAULT;
  void Reset();
};

struct CLayerParticleElement : CLayerElementBase {
  int32_t systemId = -1;
  void Reset();
};

struct CLayerTileElement : CLayerElementBase {
  bool visible = false;
  int32_t spriteIndex = -1;
  float x = 0;
  float y = 0;
  int32_t width = 0;
  int32_t height = 0;
  float xscale = 1;
  float yscale = 1;
  uint32_t blend = 0xFFFFFFFF;
  float alpha = 1;
  int32_t left = 0;
  int32_t top = 0;
  void Reset();
};

// ---- The containers of a room (fields of CRoom) -------------------------------------

struct RoomLayers {
  CLayer* head = nullptr;  // front-most
  CLayer* tail = nullptr;  // back-most
  int32_t count = 0;
  RobinHoodMap<int32_t, CLayer*> layerMap{128};
  RobinHoodMap<int32_t, CLayerElementBase*> elementMap{128};
  CLayerElementBase* lastElement = nullptr;
  RobinHoodMap<int32_t, CLayerInstanceElement*> instanceMap{128};
};

// ---- The layer manager ----------------------------------------------------------------

// The layer system is active in second-generation games.
bool Layer_SystemActive();
void Layer_SystemInit();
// Process end: the pools release their free blocks.
void Layer_SystemFree();

// Builds the room's layers from the layer list at `listOffset` of the game
// data image. False, with a message in `error`, when a record, list, name or
// tile map reaches outside the image.
bool Layer_BuildRoomLayers(CRoom* room, uint8_t* image, uint32_t imageSize, uint32_t listOffset, char* error,
                           size_t errorSize);
// Both give null when no layer may be made: in a game whose rooms are not
// layered, or with no layer id left.
CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name);
CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth);
void Layer_InsertByDepth(CRoom* room, CLayer* layer);
CLayer* Layer_FindById(CRoom* room, int32_t id);
int32_t Layer_GetDepthById(CRoom* room, int32_t id);
CLayer* Layer_FindByName(CRoom* room, const char* name);
CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool dynamicOnly);
int32_t Layer_GetCount(CRoom* room);
CLayer* Layer_GetByIndex(CRoom* room, int32_t n);
void Layer_SetName(CLayer* layer, const char* name);
void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge);
void Layer_SetDepthById(CRoom* room, int32_t id, int32_t depth, bool merge);
void Layer_Destroy(CRoom* room, int32_t id);
void Layer_ClearRoom(CRoom* room);
void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source);
// Reads one saved layer with its elements; false (nothing attached) when the
// record is cut short or a tile map's size is refused.
bool Layer_RestoreFromSave(CRoom* room, SerialBuffer* buffer);
void Layer_BindRoom(CRoom* room);
// The per-frame layer upkeep of a room (second-generation games): layers
// scroll by their speeds, and background, sprite and tile map elements
// animate, each layer up to its first deactivated instance.
void Layer_ScrollRoom(CRoom* room);
void Layer_UnbindRoom(CRoom* room);
CRoom* Layer_GetTargetRoom();
void Layer_SetTargetRoomIndex(int32_t index);
int32_t Layer_GetTargetRoomIndex();
void Layer_ReadBackgroundSettings(CLayerBackgroundSettings* settings, SerialBuffer* buffer);

// A walk over a room's layers, deepest first, and over each layer's elements
// from the head, that the code it runs may change. It visits what the room
// held when it began, each layer and element at most once, and every one of
// them still there: it takes a snapshot of the layers and their elements as
// it starts (no element of an instance deactivated by then) and, at each
// visit, passes over what has left the room since, as the event passes do.
// A layer made meanwhile waits for the next walk; a layer moved to another
// depth keeps its place in the walk; an instance moved to another layer (or
// merged with it) is visited where it stood, once, wherever it went, and a
// deactivated or destroyed one not at all. The elements of a layer gone from
// the room that are still in it elsewhere are visited with the next layer
// the walk visits. Walks nest; each lives on the stack of the function that
// walks, and the snapshots are kept from frame to frame.
class LayerWalk {
 public:
  explicit LayerWalk(CRoom* room);
  ~LayerWalk();
  LayerWalk(const LayerWalk&) = delete;
  LayerWalk& operator=(const LayerWalk&) = delete;
  // The next layer of the snapshot still in the room; null at the end.
  CLayer* NextLayer();
  // The current layer while it is still one of the room's; null once it was
  // destroyed (its pool may already have handed it out again).
  CLayer* Current() const;

  // One visit of an element: an instance element gives the instance it held
  // when the walk began (its element may be another one by now, on another
  // layer), any other kind the element, on `layer`, the one it is on now.
  struct Visit {
    int32_t kind;
    CLayerElementBase* element;  // null for an instance
    CInstance* instance;         // null for anything else
    CLayer* layer;
  };
  // The next element of the current layer still there; false at its end.
  bool NextElement(Visit* visit);

  // Called as a layer or element leaves its list or an instance its element:
  // from then on the walks check each element against the room before
  // visiting it.
  static void ListsChanged();

  // The snapshot's records (Room_Layers.cpp).
  struct Storage;

 private:
  static constexpr size_t kNone = SIZE_MAX;
  bool Present(size_t layer) const;
  bool StillThere(size_t element, Visit* visit) const;

  CRoom* room_;
  Storage* storage_;
  uint64_t changes_;        // the ListsChanged count when the snapshot was taken
  size_t current_ = kNone;  // the current layer in the snapshot
  size_t next_ = 0;         // the next layer of the snapshot to look at
  size_t element_ = 0;      // the next element of the snapshot to visit
};

// The shared instance that is self and other of layer scripts (null when none).
CInstance* Layer_ScriptInstance();
void Layer_EnsureScriptInstance();
void Layer_DeleteScriptInstance();
// Drops the reference without releasing it: the collector freed it already.
void Layer_ForgetScriptInstance();

// The forced draw depth: while forced, room drawing draws every layer's
// instances and tile maps at that one depth.
void Layer_SetForcedDrawDepth(bool forced, float depth);
bool Layer_IsDrawDepthForced();
float Layer_ForcedDrawDepth();

uint32_t Layer_TilemapGlobalMask();
void Layer_SetTilemapGlobalMask(uint32_t mask);
int32_t Layer_HighestStoredId();
int32_t Layer_LastRuntimeId();
int32_t Layer_ElementIdCounter();

// ---- Elements (Layer_Elements.cpp) ----------------------------------------------------

CLayerBackgroundElement* Layer_NewBackgroundElement();
CLayerInstanceElement* Layer_NewInstanceElement();
CLayerLegacyTilesElement* Layer_NewLegacyTilesElement();
CLayerSpriteElement* Layer_NewSpriteElement();
CLayerTilemapElement* Layer_NewTilemapElement();
CLayerParticleElement* Layer_NewParticleElement();
CLayerTileElement* Layer_NewTileElement();
// Resets an element to its kind's reset values and gives it back to its pool.
void Layer_FreeElement(CLayerElementBase* element);
int32_t Layer_NextElementId();

// Gives a tile map an owned array of width x height empty cells. Refused,
// with a message naming `caller`, when either size is negative or the cell
// count does not fit in 32 bits; the tile map is then left as it was.
bool Layer_TilemapAllocCells(CLayerTilemapElement* tilemap, int32_t width, int32_t height, const char* caller);

// Gives a tile map a new size (a size of 0 or less becomes 1), keeping the
// cells that lie inside both the old and the new size; new cells are empty.
// Refused, with a message, when the cell count does not fit in 32 bits.
void Tilemap_Resize(CLayerTilemapElement* tilemap, int32_t width, int32_t height);

int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool buildNow);
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool buildNow, bool dynamic);
void Layer_AttachElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool atEnd);
void Layer_BuildElement(CRoom* room, CLayer* layer, CLayerElementBase* element);
CLayerElementBase* Layer_FindElement(CRoom* room, int32_t id, CLayer** outLayer);
CLayerElementBase* Layer_FindElementInLayer(CLayer* layer, int32_t id);
CLayerElementBase* Layer_FindElementByNameInLayer(CLayer* layer, const char* name);
CLayerElementBase* Layer_FindElementByName(CRoom* room, const char* name, CLayer** outLayer);
void Layer_DeleteElement(CRoom* room, int32_t id, bool deleteEmptyDynamicLayer, bool destroyInstance);
void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance);
void Layer_MoveElement(CRoom* room, CLayerElementBase* element, CLayer* target);
void Layer_UnbindElement(CLayerElementBase* element);
// Unlinks an element from its layer's list (the count lowered); the maps
// are left alone.
void Layer_UnlinkElement(CLayer* layer, CLayerElementBase* element);
void Layer_BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element);
void Layer_PrepareLegacyTiles(CLayerLegacyTilesElement* element);

void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_PlaceInstance(CRoom* room, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, CLayer* layer, CInstance* instance);
void Layer_RemoveInstanceById(CRoom* room, CLayer* layer, int32_t instanceId);
void Layer_RemoveInstanceFromItsLayer(CRoom* room, CInstance* instance);
// Takes the instance off whatever layer of the room it is on: the element
// that holds this very instance goes (none of another instance of its id),
// and the instance is on no layer.
void Layer_TakeInstanceOff(CRoom* room, CInstance* instance);
void Layer_RelinkInstanceElement(CRoom* room, CInstance* instance);
void Layer_SortInactiveToEnd(CLayer* layer);
void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance);
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);

// What the layer manager needs of the parts above the room: destroying every
// instance an id selects, through the normal destroy path with the Destroy
// event (until it registers, a layer destroyed with its instances takes them
// off the layer but cannot destroy them), and the tile sets' animation.
struct LayerServiceHooks {
  void (*destroyInstances)(int32_t id);
  // A tile set's animation: microseconds per frame and frames per tile;
  // false when no tile set has the index (the background table's, registered
  // with the layer services). Tile maps keep their frame without it.
  bool (*tilesetAnimation)(int32_t tileset, int64_t* frameTime, int32_t* framesPerTile);
  // Room drawing's tile map and single-tile draws, for draw_tilemap and
  // draw_tile: the map with its top-left corner at (x, y), ignoring its own
  // position and its layer's offset; one tile of a tile set with its tile
  // data's mirror, flip and rotate bits. Until they register, nothing is drawn.
  void (*tilemapDraw)(CLayerTilemapElement* map, float x, float y, float depth);
  void (*tileDraw)(int32_t tileset, uint32_t tileData, int32_t frame, float x, float y, float depth);
  // The resource family's background_get_texture and background_get_uvs
  // handlers, which also serve tileset_get_texture and tileset_get_uvs (tile
  // sets are backgrounds). Until they register, both answer -1.
  void (*tilesetTexture)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
  void (*tilesetUvs)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
};
void Layer_SetServiceHooks(const LayerServiceHooks* hooks);
const LayerServiceHooks& Layer_ServiceHooks();

// Registers the layer manager with the instances (the current room's layer
// lookups) and the pending lists (depth changes).
void Layer_RegisterServices();
