// The layer manager: the layer records of a room, their ids and depth order,
// building them from the ROOM chunk, copying them between rooms, restoring
// them from a saved game, and binding them to the live room.
#include "Room/Room_Layers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Background/Background_Class.h"
#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Code/Code_Args.h"
#include "Code/Code_Serialise.h"
#include "Javascript/Instance.h"
#include "Room/Layer_Pools.h"
#include "Room/Room_ChunkReader.h"
#include "Room/Room_Main.h"
#include "Run/Run_Pending.h"
#include "Run/Run_Room.h"
#include "Run/Run_Step.h"
#include "Runner/GameData_Image.h"
#include "Runner/GameData_State.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Support/FrameTimer.h"

LayerSystemState g_LayerSystem;

namespace {

// Saved-game buffer types.
constexpr int kU32 = 5;
constexpr int kS32 = 6;
constexpr int kF32 = 8;
constexpr int kBool = 10;
constexpr int kString = 11;

float Alpha(uint32_t colour) { return float(colour >> 24) / 255.0f; }

// ---- Runs by depth ----
// A room's layers of one depth stand together in its list (it is in depth
// order). Beside each room's list these functions keep its runs by depth (the
// first and last layer of each and how many) and the depth each layer was
// entered under: where a depth's layers stand is found without walking the
// list. Every link below enters the layer and every unlink takes it out; a
// list changed by other means (found as these functions did not leave it) has
// its runs made afresh, and an answer from them is still checked against the
// list's links (a comparison with each neighbour), the walk answering when it
// does not hold.

struct LayerRun {
  CLayer* first = nullptr;
  CLayer* last = nullptr;
  int32_t count = 0;
};
struct LayerRuns {
  const CLayer* head = nullptr;
  const CLayer* tail = nullptr;
  std::map<int32_t, LayerRun> byDepth;
  std::unordered_map<const CLayer*, int32_t> entered;  // layer -> the depth it is entered under
};
std::unordered_map<const RoomLayers*, LayerRuns> g_runs;

void Enter(LayerRuns& r, CLayer* layer) {
  LayerRun& run = r.byDepth[layer->depth];
  ++run.count;
  if (layer->prev == nullptr || layer->prev->depth != layer->depth) run.first = layer;
  if (layer->next == nullptr || layer->next->depth != layer->depth) run.last = layer;
  r.entered[layer] = layer->depth;
}

LayerRuns& RunsOf(const RoomLayers& l) {
  LayerRuns& r = g_runs[&l];
  if (r.head != l.head || r.tail != l.tail) {
    r.byDepth.clear();
    r.entered.clear();
    for (CLayer* layer = l.head; layer != nullptr; layer = layer->next) Enter(r, layer);
    r.head = l.head;
    r.tail = l.tail;
  }
  return r;
}

// After a link or unlink: the runs now describe the list as it stands. An
// emptied list keeps nothing.
void Saw(LayerRuns& r, const RoomLayers& l) {
  r.head = l.head;
  r.tail = l.tail;
  if (l.head == nullptr) g_runs.erase(&l);
}

// Takes a linked layer out of its run, before it leaves its place.
void Leave(LayerRuns& r, CLayer* layer) {
  auto entered = r.entered.find(layer);
  if (entered == r.entered.end()) return;
  const int32_t depth = entered->second;
  r.entered.erase(entered);
  auto it = r.byDepth.find(depth);
  if (it == r.byDepth.end()) return;
  LayerRun& run = it->second;
  if (--run.count <= 0) {
    r.byDepth.erase(it);
    return;
  }
  if (run.first == layer) run.first = layer->next;
  if (run.last == layer) run.last = layer->prev;
}

// The last layer not deeper than depth (null for none): a new layer of that
// depth goes after it.
CLayer* LastNotDeeper(RoomLayers& l, int32_t depth) {
  LayerRuns& r = RunsOf(l);
  auto above = r.byDepth.upper_bound(depth);
  if (above != r.byDepth.begin()) {
    CLayer* last = std::prev(above)->second.last;
    if (last != nullptr && last->depth <= depth && (last->next == nullptr || last->next->depth > depth)) return last;
  } else if (l.head == nullptr || l.head->depth > depth) {
    return nullptr;
  }
  CLayer* at = l.head;
  CLayer* last = nullptr;
  while (at != nullptr && at->depth <= depth) {
    last = at;
    at = at->next;
  }
  return last;
}

// The first layer of exactly this depth; null when none.
CLayer* FirstAtDepth(RoomLayers& l, int32_t depth) {
  LayerRuns& r = RunsOf(l);
  auto it = r.byDepth.find(depth);
  if (it != r.byDepth.end()) {
    CLayer* first = it->second.first;
    if (first != nullptr && first->depth == depth && (first->prev == nullptr || first->prev->depth < depth))
      return first;
  } else {
    // No run of that depth: the last layer in front of where it would stand
    // is checked instead.
    CLayer* last = LastNotDeeper(l, depth);
    if (last == nullptr || last->depth != depth) return nullptr;
  }
  CLayer* at = l.head;
  while (at != nullptr && at->depth < depth) at = at->next;
  return at != nullptr && at->depth == depth ? at : nullptr;
}

void LinkBefore(RoomLayers& l, CLayer* layer, CLayer* before) {
  LayerRuns& r = RunsOf(l);
  layer->next = before;
  layer->prev = before->prev;
  if (before->prev != nullptr)
    before->prev->next = layer;
  else
    l.head = layer;
  before->prev = layer;
  Enter(r, layer);
  Saw(r, l);
}

void LinkAfter(RoomLayers& l, CLayer* layer, CLayer* after) {
  LayerRuns& r = RunsOf(l);
  layer->prev = after;
  layer->next = after->next;
  if (after->next != nullptr)
    after->next->prev = layer;
  else
    l.tail = layer;
  after->next = layer;
  Enter(r, layer);
  Saw(r, l);
}

void LinkAtTail(RoomLayers& l, CLayer* layer) {
  LayerRuns& r = RunsOf(l);
  layer->next = nullptr;
  layer->prev = l.tail;
  if (l.tail != nullptr)
    l.tail->next = layer;
  else
    l.head = layer;
  l.tail = layer;
  Enter(r, layer);
  Saw(r, l);
}

void LinkAtHead(RoomLayers& l, CLayer* layer) {
  LayerRuns& r = RunsOf(l);
  layer->prev = nullptr;
  layer->next = l.head;
  if (l.head != nullptr)
    l.head->prev = layer;
  else
    l.tail = layer;
  l.head = layer;
  Enter(r, layer);
  Saw(r, l);
}

// The id of a new run-time layer; -1 when no layer may be made: a game whose
// rooms are not layered keeps none (its rooms draw by depth), and once the
// largest id is given a next one would name a layer given before.
int32_t NewRuntimeId() {
  LayerSystemState& s = g_LayerSystem;
  int32_t base = s.lastRuntimeId > s.highestStoredId ? s.lastRuntimeId : s.highestStoredId;
  if (!Layer_SystemActive() || base == INT32_MAX) return -1;
  s.lastRuntimeId = base + 1;
  return s.lastRuntimeId;
}

// Elements are built in the order of the chunk, each after the last, so a
// room lists them as its data does and every copy keeps that order. An
// element with no id left is given back: an id never names two elements.
void AttachNew(CRoom* room, CLayer* layer, CLayerElementBase* element) {
  element->id = Layer_NextElementId();
  if (element->id < 0)
    Layer_FreeElement(element);
  else
    Layer_AttachElement(room, layer, element, true);
}

bool BuildElements(CRoom* room, CLayer* layer, int32_t type, uint32_t rec, RoomChunkReader& r) {
  switch (type) {
    case 1: {
      if (!r.Need(rec, 76, "a background layer record")) return false;
      auto* e = Layer_NewBackgroundElement();
      e->name = layer->name;
      auto* s = new CLayerBackgroundSettings();
      s->visible = r.U32(rec + 36) != 0;
      s->foreground = r.U32(rec + 40) != 0;
      s->spriteIndex = r.I32(rec + 44);
      s->htiled = r.U32(rec + 48) != 0;
      s->vtiled = r.U32(rec + 52) != 0;
      s->stretch = r.U32(rec + 56) != 0;
      uint32_t colour = r.U32(rec + 60);
      s->blend = colour & 0xFFFFFF;
      s->alpha = Alpha(colour);
      s->imageIndex = r.F32(rec + 64);
      s->imageSpeed = r.F32(rec + 68);
      s->speedType = r.I32(rec + 72);
      s->xscale = s->yscale = 1;
      e->settings = s;
      AttachNew(room, layer, e);
      return true;
    }
    case 2: {
      uint32_t count = r.U32(rec + 36);
      if (!r.Need(uint64_t(rec) + 40, uint64_t(count) * 4, "an instance layer's id list")) return false;
      for (uint32_t i = 0; i < count; ++i) {
        auto* e = Layer_NewInstanceElement();
        e->instanceId = r.I32(uint64_t(rec) + 40 + 4 * uint64_t(i));
        AttachNew(room, layer, e);
      }
      return true;
    }
    case 3: {
      uint32_t tilesAt = r.U32(rec + 36);
      uint32_t spritesAt = r.U32(rec + 40);
      uint32_t tiles = r.List(tilesAt, ROOM_TILE_RECORD_SIZE);
      uint32_t sprites = r.List(spritesAt, 44);
      if (!r.ok) return false;
      for (uint32_t i = 0; i < tiles; ++i) {
        uint32_t t = r.Item(tilesAt, i);
        auto* e = Layer_NewTileElement();
        e->x = float(r.I32(t));
        e->y = float(r.I32(t + 4));
        e->spriteIndex = r.I32(t + 8);
        e->left = r.I32(t + 12);
        e->top = r.I32(t + 16);
        e->width = r.I32(t + 20);
        e->height = r.I32(t + 24);
        e->xscale = r.F32(t + 36);
        e->yscale = r.F32(t + 40);
        uint32_t colour = r.U32(t + 44);
        e->blend = colour & 0xFFFFFF;
        e->alpha = Alpha(colour);
        e->visible = true;
        AttachNew(room, layer, e);
      }
      for (uint32_t i = 0; i < sprites; ++i) {
        uint32_t p = r.Item(spritesAt, i);
        const char* name = r.Text(p);
        if (!r.ok) return false;
        auto* e = Layer_NewSpriteElement();
        e->name = name;
        e->spriteIndex = r.I32(p + 4);
        e->x = float(r.I32(p + 8));
        e->y = float(r.I32(p + 12));
        e->xscale = r.F32(p + 16);
        e->yscale = r.F32(p + 20);
        uint32_t colour = r.U32(p + 24);
        e->blend = colour & 0xFFFFFF;
        e->alpha = Alpha(colour);
        e->imageSpeed = r.F32(p + 28);
        e->speedType = r.I32(p + 32);
        e->imageIndex = r.F32(p + 36);
        e->angle = r.F32(p + 40);
        AttachNew(room, layer, e);
      }
      return true;
    }
    case 4: {
      if (!r.Need(rec, 48, "a tile layer record")) return false;
      int32_t tileset = r.I32(rec + 36);
      int32_t width = r.I32(rec + 40);
      int32_t height = r.I32(rec + 44);
      if (width < 0 || height < 0) {
        snprintf(r.error, r.errorSize, "Chunk ROOM: tile layer \"%s\" has a negative size (%d x %d)",
                 layer->name != nullptr ? layer->name : "", width, height);
        r.ok = false;
        return false;
      }
      uint64_t cells = uint64_t(width) * uint64_t(height);
      if (!r.Need(uint64_t(rec) + 48, cells * 4, "a tile layer's cells")) return false;
      auto* e = Layer_NewTilemapElement();
      e->name = layer->name;
      e->tileset = tileset;
      e->width = width;
      e->height = height;
      uint8_t* at = r.view.Image() + rec + 48;
      if (cells == 0) {
        e->cells = nullptr;
      } else if ((reinterpret_cast<uintptr_t>(at) & 3) == 0) {
        e->cells = reinterpret_cast<uint32_t*>(at);
      } else {
        // Cells that are not on a word boundary are read into an owned copy.
        e->cells = static_cast<uint32_t*>(MemAlloc(size_t(cells) * 4));
        memcpy(e->cells, at, size_t(cells) * 4);
        e->ownsCells = true;
      }
      AttachNew(room, layer, e);
      return true;
    }
    default:
      return true;
  }
}

// A read of one value of the saved record; false when the data ended.
struct SaveReader {
  SerialBuffer* buffer;
  RValue value;
  bool ok = true;
  SaveReader(SerialBuffer* b) : buffer(b) { RValue_InitUnset(&value); }
  ~SaveReader() { RValue_Free(&value); }
  const RValue* Read(int type) {
    if (ok && buffer->Read(type, &value) != 0) ok = false;
    if (!ok) RValue_MakeReal(&value, 0);
    return &value;
  }
  int32_t I32() { return Arg_GetInt32(Read(kS32), 0); }
  uint32_t U32() { return uint32_t(Arg_GetInt64(Read(kU32), 0)); }
  float F32() { return Arg_GetFloat(Read(kF32), 0); }
  bool Bool() { return Arg_GetBool(Read(kBool), 0); }
  char* String() {
    const RValue* v = Read(kString);
    return ok ? Text_Duplicate(RValue_StringText(v)) : nullptr;
  }
};

void FreeRestored(CLayerElementBase* e) { Layer_FreeElement(e); }

}  // namespace

// ---- Records ---------------------------------------------------------------------------

void CLayer::Reset() { *this = CLayer{}; }

void CLayer::CleanUp() {
  if (ownsName) MemFree(const_cast<char*>(name));
  name = nullptr;
  ownsName = false;
}

// ---- The system -----------------------------------------------------------------------

bool Layer_SystemActive() { return g_Header.version2; }

void Layer_SystemInit() {
  LayerSystemState& s = g_LayerSystem;
  if (!s.initialised) {
    s.layers.Fill(32);
    s.backgrounds.Fill(32);
    s.instances.Fill(256);
    s.legacyTiles.Fill(32);
    s.sprites.Fill(64);
    s.tilemaps.Fill(32);
    s.particles.Fill(32);
    s.tiles.Fill(1024);
    s.tileBlocks.Fill(32);
    s.layers.deleteMode = s.backgrounds.deleteMode = s.instances.deleteMode = s.legacyTiles.deleteMode =
        s.sprites.deleteMode = s.tilemaps.deleteMode = s.particles.deleteMode = s.tiles.deleteMode =
            s.tileBlocks.deleteMode = LAYER_POOL_CLEAN_UP;
    Layer_DeleteScriptInstance();
    s.initialised = true;
  }
  s.tilemapGlobalMask = TILEMAP_MASK_DEFAULT;
}

void Layer_SystemFree() {
  LayerSystemState& s = g_LayerSystem;
  Layer_DeleteScriptInstance();
  s.layers.Release();
  s.backgrounds.Release();
  s.instances.Release();
  s.legacyTiles.Release();
  s.sprites.Release();
  s.tilemaps.Release();
  s.particles.Release();
  s.tiles.Release();
  s.tileBlocks.Release();
  s.initialised = false;
  s.layers.growth = s.backgrounds.growth = s.legacyTiles.growth = s.tilemaps.growth = s.particles.growth =
      s.tileBlocks.growth = 32;
  s.instances.growth = 256;
  s.sprites.growth = 64;
  s.tiles.growth = 1024;
  s.targetRoom = -1;
}

CLayer* Layer_TakeLayer() {
  if (!g_LayerSystem.initialised) Layer_SystemInit();
  return g_LayerSystem.layers.Take();
}

void Layer_GiveLayer(CLayer* layer) {
  layer->CleanUp();
  layer->Reset();
  g_LayerSystem.layers.Give(layer);
}

// ---- Walks ---------------------------------------------------------------------------------

struct LayerWalk::Storage {
  struct Layer {
    CLayer* layer;
    int32_t id;
    size_t first;  // its first element in `elements`
  };
  struct Element {
    CLayerElementBase* element;
    CInstance* instance;  // an instance element's instance
    int32_t id;           // the element's
    int32_t instanceId;
  };
  std::vector<Layer> layers;
  std::vector<Element> elements;
};

namespace {

// One snapshot for each depth of nesting, kept from frame to frame.
size_t g_walkDepth = 0;
std::vector<std::unique_ptr<LayerWalk::Storage>> g_walkStorage;
// Raised whenever a layer or element leaves its list or an instance its
// element: while it stands where it stood when a walk began, every element of
// that walk's snapshot is still where the snapshot saw it.
uint64_t g_listChanges = 0;

}  // namespace

LayerWalk::LayerWalk(CRoom* room) : room_(room), changes_(g_listChanges) {
  if (g_walkStorage.size() <= g_walkDepth) g_walkStorage.push_back(std::make_unique<Storage>());
  storage_ = g_walkStorage[g_walkDepth++].get();
  storage_->layers.clear();
  storage_->elements.clear();
  if (room == nullptr) return;
  // With no activation waiting to be applied, the elements of deactivated
  // instances stand at the end of their lists: the first one ends the layer.
  const bool settled = PendingActivationList.count == 0;
  for (CLayer* layer = room->layers.tail; layer != nullptr; layer = layer->prev) {
    storage_->layers.push_back({layer, layer->id, storage_->elements.size()});
    for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) {
      CInstance* instance = nullptr;
      int32_t instanceId = -1;
      if (e->kind == LAYER_ELEMENT_INSTANCE) {
        instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (instance == nullptr) continue;  // waiting for its instance
        if ((instance->instanceFlags & INSTANCE_DEACTIVATED) != 0 && settled) break;
        if (Instance_Gone(instance)) continue;
        instanceId = instance->i_id;
      }
      storage_->elements.push_back({e, instance, e->id, instanceId});
    }
  }
}

LayerWalk::~LayerWalk() { --g_walkDepth; }

bool LayerWalk::Present(size_t layer) const {
  const Storage::Layer& l = storage_->layers[layer];
  return g_listChanges == changes_ || room_->layers.layerMap.Find(l.id) == l.layer;
}

CLayer* LayerWalk::NextLayer() {
  const std::vector<Storage::Layer>& layers = storage_->layers;
  // What the last layer's loop left is not visited with this one; the
  // elements of the layers gone after it are.
  if (next_ < layers.size()) element_ = std::max(element_, layers[next_].first);
  while (next_ < layers.size()) {
    current_ = next_++;
    if (Present(current_)) return layers[current_].layer;
  }
  current_ = kNone;
  return nullptr;
}

CLayer* LayerWalk::Current() const {
  return current_ != kNone && Present(current_) ? storage_->layers[current_].layer : nullptr;
}

bool LayerWalk::NextElement(Visit* visit) {
  const std::vector<Storage::Layer>& layers = storage_->layers;
  const size_t count = storage_->elements.size();
  if (current_ == kNone) return false;
  for (;;) {
    // The current layer's elements, then those of the layers after it that
    // are gone from the room.
    while (element_ >= (next_ < layers.size() ? layers[next_].first : count)) {
      if (next_ >= layers.size() || Present(next_)) return false;
      ++next_;
    }
    if (StillThere(element_++, visit)) return true;
  }
}

bool LayerWalk::StillThere(size_t index, Visit* visit) const {
  const Storage::Element& e = storage_->elements[index];
  const bool unchanged = g_listChanges == changes_;
  if (e.instance != nullptr) {
    // Wherever it went, while it lives on a layer of the room.
    if (!unchanged &&
        (InstanceIdMap_Find(e.instanceId) != e.instance || (e.instance->instanceFlags & INSTANCE_ON_LAYER) == 0))
      return false;
    if (Instance_Gone(e.instance)) return false;
    *visit = Visit{LAYER_ELEMENT_INSTANCE, nullptr, e.instance, nullptr};
    return true;
  }
  if (unchanged) {
    // Still on the layer the snapshot found it on, the current one.
    *visit = Visit{e.element->kind, e.element, nullptr, storage_->layers[current_].layer};
    return true;
  }
  if (room_->layers.elementMap.Find(e.id) != e.element || e.element->layer == nullptr) return false;
  *visit = Visit{e.element->kind, e.element, nullptr, e.element->layer};
  return true;
}

void LayerWalk::ListsChanged() { ++g_listChanges; }

void Layer_UnlinkLayer(CRoom* room, CLayer* layer) {
  LayerWalk::ListsChanged();
  RoomLayers& l = room->layers;
  LayerRuns& r = RunsOf(l);
  Leave(r, layer);
  if (layer->prev != nullptr)
    layer->prev->next = layer->next;
  else if (l.head == layer)
    l.head = layer->next;
  if (layer->next != nullptr)
    layer->next->prev = layer->prev;
  else if (l.tail == layer)
    l.tail = layer->prev;
  layer->next = layer->prev = nullptr;
  --l.count;
  Saw(r, l);
}

CInstance* Layer_ScriptInstance() { return g_LayerSystem.scriptInstance; }

void Layer_EnsureScriptInstance() {
  if (g_LayerSystem.scriptInstance == nullptr) g_LayerSystem.scriptInstance = new CInstance(0, 0, 0, -1, false);
}

void Layer_DeleteScriptInstance() {
  Instance_Release(g_LayerSystem.scriptInstance);
  g_LayerSystem.scriptInstance = nullptr;
}

void Layer_ForgetScriptInstance() { g_LayerSystem.scriptInstance = nullptr; }

void Layer_SetForcedDrawDepth(bool forced, float depth) {
  g_LayerSystem.drawDepthForced = forced;
  g_LayerSystem.forcedDrawDepth = depth;
}
bool Layer_IsDrawDepthForced() { return g_LayerSystem.drawDepthForced; }
float Layer_ForcedDrawDepth() { return g_LayerSystem.forcedDrawDepth; }

uint32_t Layer_TilemapGlobalMask() { return g_LayerSystem.tilemapGlobalMask; }
void Layer_SetTilemapGlobalMask(uint32_t mask) { g_LayerSystem.tilemapGlobalMask = mask; }
int32_t Layer_HighestStoredId() { return g_LayerSystem.highestStoredId; }
int32_t Layer_LastRuntimeId() { return g_LayerSystem.lastRuntimeId; }
int32_t Layer_ElementIdCounter() { return g_LayerSystem.elementIdCounter; }

// ---- Building from the chunk ----------------------------------------------------------

bool Layer_BuildRoomLayers(CRoom* room, uint8_t* image, uint32_t imageSize, uint32_t listOffset, char* error,
                           size_t errorSize) {
  if (room == nullptr) return true;
  if (!g_LayerSystem.initialised) Layer_SystemInit();
  RoomChunkReader r{GameDataView(image, imageSize), error, errorSize, "a layer record", "a layer or element name"};
  uint32_t count = r.List(listOffset, 36);
  for (uint32_t i = 0; i < count && r.ok; ++i) {
    uint32_t rec = r.Item(listOffset, i);
    const char* name = r.Text(rec);
    if (!r.ok) break;
    CLayer* layer = Layer_TakeLayer();
    layer->name = name;
    layer->id = r.I32(rec + 4);
    int32_t type = r.I32(rec + 8);
    layer->depth = r.I32(rec + 12);
    layer->xoffset = r.F32(rec + 16);
    layer->yoffset = r.F32(rec + 20);
    layer->hspeed = r.F32(rec + 24);
    layer->vspeed = r.F32(rec + 28);
    layer->visible = r.U32(rec + 32) != 0;
    BuildElements(room, layer, type, rec, r);
    // Entered even when its record failed, so that the room's clearing frees it.
    Layer_InsertByDepth(room, layer);
    if (layer->id > g_LayerSystem.highestStoredId) g_LayerSystem.highestStoredId = layer->id;
  }
  return r.ok;
}

// ---- Layers ------------------------------------------------------------------------------

void Layer_InsertByDepth(CRoom* room, CLayer* layer) {
  if (room == nullptr || layer == nullptr) return;
  RoomLayers& l = room->layers;
  CLayer* after = LastNotDeeper(l, layer->depth);
  if (after != nullptr)
    LinkAfter(l, layer, after);
  else
    LinkAtHead(l, layer);
  ++l.count;
  l.layerMap.Insert(layer->id, layer);
}

CLayer* Layer_Create(CRoom* room, int32_t depth, const char* name) {
  int32_t id = NewRuntimeId();
  if (id < 0) return nullptr;
  CLayer* layer = Layer_TakeLayer();
  layer->id = id;
  layer->depth = depth;
  layer->dynamic = false;
  Layer_SetName(layer, name);
  Layer_InsertByDepth(room, layer);
  return layer;
}

CLayer* Layer_CreateDynamic(CRoom* room, int32_t depth) {
  int32_t id = NewRuntimeId();
  if (id < 0) return nullptr;
  CLayer* layer = Layer_TakeLayer();
  layer->id = id;
  layer->depth = depth;
  layer->dynamic = true;
  Layer_InsertByDepth(room, layer);
  return layer;
}

CLayer* Layer_FindById(CRoom* room, int32_t id) { return room != nullptr ? room->layers.layerMap.Find(id) : nullptr; }

int32_t Layer_GetDepthById(CRoom* room, int32_t id) {
  CLayer* layer = Layer_FindById(room, id);
  return layer != nullptr ? layer->depth : -1;
}

CLayer* Layer_FindByName(CRoom* room, const char* name) {
  if (room == nullptr || name == nullptr) return nullptr;
  for (CLayer* l = room->layers.head; l != nullptr; l = l->next)
    if (l->name != nullptr && Layer_SameName(l->name, name)) return l;
  return nullptr;
}

CLayer* Layer_FindAtDepth(CRoom* room, int32_t depth, bool dynamicOnly) {
  if (room == nullptr) return nullptr;
  for (CLayer* l = FirstAtDepth(room->layers, depth); l != nullptr && l->depth <= depth; l = l->next)
    if (l->depth == depth && (!dynamicOnly || l->dynamic)) return l;
  return nullptr;
}

int32_t Layer_GetCount(CRoom* room) { return room != nullptr ? room->layers.count : 0; }

CLayer* Layer_GetByIndex(CRoom* room, int32_t n) {
  if (room == nullptr || n < 0) return nullptr;
  CLayer* l = room->layers.head;
  for (; l != nullptr && n > 0; --n) l = l->next;
  return l;
}

void Layer_SetName(CLayer* layer, const char* name) {
  if (layer == nullptr) return;
  layer->CleanUp();
  layer->name = Text_Duplicate(name);
  layer->ownsName = layer->name != nullptr;
}

namespace {

void Merge(CRoom* room, CLayer* moved, CLayer* target) {
  for (CLayerElementBase* e = moved->elementsHead; e != nullptr; e = e->next) {
    e->layer = target;
    if (e->kind == LAYER_ELEMENT_INSTANCE) {
      auto* ie = static_cast<CLayerInstanceElement*>(e);
      if (ie->instance != nullptr) ie->instance->layerId = target->id;
    }
  }
  if (moved->elementsHead != nullptr) {
    moved->elementsHead->prev = target->elementsTail;
    if (target->elementsTail != nullptr)
      target->elementsTail->next = moved->elementsHead;
    else
      target->elementsHead = moved->elementsHead;
    target->elementsTail = moved->elementsTail;
  }
  target->elementCount += moved->elementCount;
  moved->elementsHead = moved->elementsTail = nullptr;
  moved->elementCount = 0;
  Layer_SortInactiveToEnd(target);
  Layer_UnlinkLayer(room, moved);
  room->layers.layerMap.Delete(moved->id);
  Layer_GiveLayer(moved);
}

}  // namespace

void Layer_SetDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
  if (room == nullptr || layer == nullptr || layer->depth == depth) return;
  RoomLayers& l = room->layers;
  bool back = depth > layer->depth;
  layer->depth = depth;
  if (back) {
    CLayer* found = layer->next;
    while (found != nullptr && found->depth <= depth) {
      if (merge && found->depth == depth && found->dynamic && layer->dynamic) {
        Merge(room, layer, found);
        return;
      }
      found = found->next;
    }
    if (found != nullptr) {
      if (found != layer->next) {
        Layer_UnlinkLayer(room, layer);
        ++l.count;
        LinkBefore(l, layer, found);
      }
    } else if (l.tail != layer) {
      Layer_UnlinkLayer(room, layer);
      ++l.count;
      LinkAtTail(l, layer);
    }
  } else {
    CLayer* found = layer->prev;
    while (found != nullptr && found->depth >= depth) found = found->prev;
    if (found != nullptr) {
      if (found->next != layer) {
        Layer_UnlinkLayer(room, layer);
        ++l.count;
        LinkAfter(l, layer, found);
      }
    } else if (l.head != layer) {
      Layer_UnlinkLayer(room, layer);
      ++l.count;
      LinkAtHead(l, layer);
    }
  }
  // Left in place, its new depth still standing between its neighbours': it
  // moves from the run of its old depth to that of its new one.
  LayerRuns& r = RunsOf(l);
  auto entered = r.entered.find(layer);
  if (entered != r.entered.end() && entered->second != layer->depth) {
    Leave(r, layer);
    Enter(r, layer);
  }
}

void Layer_SetDepthById(CRoom* room, int32_t id, int32_t depth, bool merge) {
  Layer_SetDepth(room, Layer_FindById(room, id), depth, merge);
}

namespace {

CInstance* InstanceOf(CLayerElementBase* e) {
  return e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
}

}  // namespace

void Layer_Destroy(CRoom* room, int32_t id) {
  CLayer* layer = Layer_FindById(room, id);
  if (layer == nullptr || layer->beingDestroyed) return;
  layer->beingDestroyed = true;
  // The Destroy events may add to this layer (an instance made on it): only
  // the elements it held go with their instances, or a Destroy event that
  // makes its successor here would keep the removal going for ever. What
  // was added meanwhile leaves with the layer. Deactivated instances are not
  // destroyed (only instances in play are, as everywhere an id selects
  // them); they, and the instances added meanwhile, move to a layer of the
  // same depth, so that none is left alive on no layer and never drawn.
  std::vector<int32_t> held;
  held.reserve(static_cast<size_t>(layer->elementCount));
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) held.push_back(e->id);
  std::vector<CInstance*> kept;
  for (int32_t elementId : held) {
    // A Destroy event that threw ends the destruction of instances: the rest
    // are kept, as those added meanwhile.
    if (JS_Unwinding()) break;
    CLayer* on = nullptr;
    CLayerElementBase* e = Layer_FindElement(room, elementId, &on);
    if (e == nullptr || on != layer) continue;
    CInstance* instance = InstanceOf(e);
    if (instance != nullptr && (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0) kept.push_back(instance);
    Layer_RemoveElement(room, layer, e, true);
  }
  while (CLayerElementBase* e = layer->elementsHead) {
    if (CInstance* instance = InstanceOf(e)) kept.push_back(instance);
    Layer_RemoveElement(room, layer, e, false);
  }
  Layer_UnlinkLayer(room, layer);
  room->layers.layerMap.Delete(layer->id);
  Layer_GiveLayer(layer);
  for (CInstance* instance : kept)
    if ((instance->instanceFlags & INSTANCE_DESTROYED) == 0) Layer_PlaceInstance(room, instance);
}

void Layer_ClearRoom(CRoom* room) {
  if (room == nullptr) return;
  RoomLayers& l = room->layers;
  while (CLayer* layer = l.head) {
    while (CLayerElementBase* e = layer->elementsHead) Layer_RemoveElement(room, layer, e, false);
    Layer_UnlinkLayer(room, layer);
    Layer_GiveLayer(layer);
  }
  l.head = l.tail = nullptr;
  l.count = 0;
  g_runs.erase(&l);
  l.lastElement = nullptr;
  // The maps are emptied and keep their capacities for the room's next layers.
  l.layerMap.Clear();
  l.elementMap.Clear();
  l.instanceMap.Clear();
}

// ---- Copying -------------------------------------------------------------------------------

namespace {

CLayerElementBase* CopyElement(const CLayerElementBase* from) {
  switch (from->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
      auto* src = static_cast<const CLayerBackgroundElement*>(from);
      if (src->settings == nullptr) return nullptr;
      auto* e = Layer_NewBackgroundElement();
      e->settings = new CLayerBackgroundSettings(*src->settings);
      e->name = src->name;
      return e;
    }
    case LAYER_ELEMENT_INSTANCE: {
      auto* e = Layer_NewInstanceElement();
      e->instanceId = static_cast<const CLayerInstanceElement*>(from)->instanceId;
      return e;
    }
    case LAYER_ELEMENT_LEGACY_TILES: {
      auto* src = static_cast<const CLayerLegacyTilesElement*>(from);
      if (src->sourceTiles == nullptr && src->blocksHead == nullptr) return nullptr;
      auto* e = Layer_NewLegacyTilesElement();
      if (src->sourceTiles != nullptr) {
        int32_t n = src->sourceTiles->count;
        size_t head = sizeof(int32_t) * 2 + sizeof(uint8_t*) * size_t(n + 1);
        auto* list = static_cast<LayerTileRecordList*>(MemAllocClear(head + size_t(n) * ROOM_TILE_RECORD_SIZE));
        list->count = n;
        uint8_t* records = reinterpret_cast<uint8_t*>(list) + head;
        for (int32_t i = 0; i < n; ++i) {
          list->records[i] = records + size_t(i) * ROOM_TILE_RECORD_SIZE;
          memcpy(list->records[i], src->sourceTiles->records[i], ROOM_TILE_RECORD_SIZE);
        }
        e->sourceTiles = list;
      }
      e->preparedCount = src->preparedCount;
      for (LegacyTileBlock* b = src->blocksHead; b != nullptr; b = b->next) {
        LegacyTileBlock* copy = g_LayerSystem.tileBlocks.Take();
        memcpy(copy->tiles, b->tiles, sizeof b->tiles);
        copy->used = b->used;
        copy->prev = e->blocksTail;
        if (e->blocksTail != nullptr)
          e->blocksTail->next = copy;
        else
          e->blocksHead = copy;
        e->blocksTail = copy;
        ++e->blockCount;
      }
      e->built = e->blockCount > 0;
      return e;
    }
    case LAYER_ELEMENT_SPRITE: {
      auto* e = Layer_NewSpriteElement();
      CLayerElementBase header = *e;
      *e = *static_cast<const CLayerSpriteElement*>(from);
      static_cast<CLayerElementBase&>(*e) = header;
      e->name = from->name;
      return e;
    }
    case LAYER_ELEMENT_TILE: {
      auto* e = Layer_NewTileElement();
      CLayerElementBase header = *e;
      *e = *static_cast<const CLayerTileElement*>(from);
      static_cast<CLayerElementBase&>(*e) = header;
      e->name = from->name;
      return e;
    }
    case LAYER_ELEMENT_PARTICLES: {
      auto* e = Layer_NewParticleElement();
      e->systemId = static_cast<const CLayerParticleElement*>(from)->systemId;
      e->name = from->name;
      return e;
    }
    case LAYER_ELEMENT_TILEMAP: {
      auto* src = static_cast<const CLayerTilemapElement*>(from);
      auto* e = Layer_NewTilemapElement();
      e->name = src->name;
      e->tileset = src->tileset;
      e->x = src->x;
      e->y = src->y;
      e->frame = src->frame;
      e->mask = src->mask;
      if (Layer_TilemapAllocCells(e, src->width, src->height, "room copy") && src->cells != nullptr)
        memcpy(e->cells, src->cells, size_t(src->width) * size_t(src->height) * 4);
      return e;
    }
    default:
      return nullptr;
  }
}

}  // namespace

void Layer_CopyRoomLayers(CRoom* destination, const CRoom* source) {
  if (destination == nullptr || source == nullptr) return;
  RoomLayers& d = destination->layers;
  Layer_ClearRoom(destination);
  for (const CLayer* from = source->layers.head; from != nullptr; from = from->next) {
    CLayer* layer = Layer_TakeLayer();
    layer->id = from->id;
    layer->depth = from->depth;
    layer->xoffset = from->xoffset;
    layer->yoffset = from->yoffset;
    layer->hspeed = from->hspeed;
    layer->vspeed = from->vspeed;
    layer->visible = from->visible;
    layer->beginScript = from->beginScript;
    layer->endScript = from->endScript;
    layer->shader = from->shader;
    if (layer->beginScript != -1 || layer->endScript != -1) Layer_EnsureScriptInstance();
    if (from->ownsName)
      Layer_SetName(layer, from->name);
    else
      layer->name = from->name;
    for (const CLayerElementBase* e = from->elementsHead; e != nullptr; e = e->next) {
      CLayerElementBase* copy = CopyElement(e);
      if (copy == nullptr) continue;
      copy->id = e->id;
      // Appended: the copy stacks its elements as the source does.
      Layer_AttachElement(destination, layer, copy, true);
    }
    LinkAtTail(d, layer);
    ++d.count;
    d.layerMap.Insert(layer->id, layer);
  }
}

// ---- Saved games --------------------------------------------------------------------------

void Layer_ReadBackgroundSettings(CLayerBackgroundSettings* settings, SerialBuffer* buffer) {
  if (settings == nullptr || buffer == nullptr) return;
  RValue v;
  RValue_InitUnset(&v);
  auto s32 = [&] {
    buffer->Read(kS32, &v);
    return &v;
  };
  auto f32 = [&] {
    buffer->Read(kF32, &v);
    return &v;
  };
  settings->visible = Arg_GetBool(s32(), 0);
  settings->foreground = Arg_GetBool(s32(), 0);
  settings->spriteIndex = Arg_GetInt32(s32(), 0);
  settings->htiled = Arg_GetBool(s32(), 0);
  settings->vtiled = Arg_GetBool(s32(), 0);
  settings->xscale = Arg_GetFloat(f32(), 0);
  settings->yscale = Arg_GetFloat(f32(), 0);
  settings->stretch = Arg_GetBool(s32(), 0);
  settings->blend = uint32_t(Arg_GetInt32(s32(), 0));
  settings->alpha = Arg_GetFloat(f32(), 0);
  settings->imageIndex = Arg_GetFloat(f32(), 0);
  settings->imageSpeed = Arg_GetFloat(f32(), 0);
  settings->speedType = Arg_GetInt32(s32(), 0);
  RValue_Free(&v);
}

bool Layer_RestoreFromSave(CRoom* room, SerialBuffer* buffer) {
  if (buffer == nullptr) return false;
  // A game whose rooms are not layered keeps no layers: one in its saved game
  // is read and left out, and the room goes on drawing by depth.
  if (!Layer_SystemActive()) room = nullptr;
  SaveReader r(buffer);
  CLayer* layer = Layer_TakeLayer();
  layer->id = r.I32();
  layer->name = r.String();
  layer->ownsName = layer->name != nullptr;
  layer->depth = r.I32();
  layer->xoffset = r.F32();
  layer->yoffset = r.F32();
  layer->hspeed = r.F32();
  layer->vspeed = r.F32();
  layer->visible = r.Bool();
  layer->dynamic = r.Bool();
  layer->beginScript = r.I32();
  layer->endScript = r.I32();
  layer->shader = r.I32();
  if (!r.ok) {
    ReleaseConsole.Output("Saved game: a layer record is cut short\n");
    Layer_GiveLayer(layer);
    return false;
  }
  // A load in a new process restores run-time ids its counter never gave:
  // the next run-time id goes past them, so that no id names two layers.
  if (layer->id > g_LayerSystem.lastRuntimeId) g_LayerSystem.lastRuntimeId = layer->id;
  if (layer->beginScript != -1 || layer->endScript != -1) Layer_EnsureScriptInstance();
  if (room != nullptr) Layer_InsertByDepth(room, layer);
  bool current = room != nullptr && room == g_RunRoom;
  auto add = [&](CLayerElementBase* e) {
    if (!r.ok || room == nullptr) {
      FreeRestored(e);
      return;
    }
    if (Layer_AddElement(room, layer, e, current) < 0) FreeRestored(e);
  };

  int32_t n = r.I32();
  for (int32_t i = 0; i < n && r.ok; ++i) {
    // Thirteen 4-byte values.
    if (buffer->Remaining() < 52) {
      r.ok = false;
      break;
    }
    auto* e = Layer_NewBackgroundElement();
    e->settings = new CLayerBackgroundSettings();
    Layer_ReadBackgroundSettings(e->settings, buffer);
    add(e);
  }
  n = r.ok ? r.I32() : 0;
  for (int32_t i = 0; i < n && r.ok; ++i) {
    auto* e = Layer_NewTilemapElement();
    e->tileset = r.I32();
    e->name = r.String();
    e->ownsName = e->name != nullptr;
    e->x = r.F32();
    e->y = r.F32();
    int32_t width = r.I32();
    int32_t height = r.I32();
    e->frame = r.F32();
    if (r.ok && width >= 0 && height >= 0 && uint64_t(width) * uint64_t(height) * 4 > uint64_t(buffer->Remaining())) {
      ReleaseConsole.Output("Saved game: a tile map of %d x %d cells is longer than the saved data\n", width, height);
      r.ok = false;
    }
    if (r.ok && !Layer_TilemapAllocCells(e, width, height, "saved game")) r.ok = false;
    for (int64_t c = 0; r.ok && c < int64_t(e->width) * e->height; ++c) e->cells[c] = r.U32();
    e->mask = r.U32();
    add(e);
  }
  n = r.ok ? r.I32() : 0;
  for (int32_t i = 0; i < n && r.ok; ++i) {
    auto* e = Layer_NewSpriteElement();
    e->spriteIndex = r.I32();
    e->imageSpeed = r.F32();
    e->speedType = r.I32();
    e->xscale = r.F32();
    e->yscale = r.F32();
    e->angle = r.F32();
    e->blend = r.U32();
    e->alpha = r.F32();
    e->x = r.F32();
    e->y = r.F32();
    add(e);
  }
  n = r.ok ? r.I32() : 0;
  for (int32_t i = 0; i < n && r.ok; ++i) {
    auto* e = Layer_NewTileElement();
    e->visible = r.Bool();
    e->spriteIndex = r.I32();
    e->x = r.F32();
    e->y = r.F32();
    e->width = r.I32();
    e->height = r.I32();
    e->xscale = r.F32();
    e->yscale = r.F32();
    r.F32();  // the tile's rotation, which a tile element does not keep
    e->blend = r.U32();
    e->alpha = r.F32();
    e->left = r.I32();
    e->top = r.I32();
    add(e);
  }
  if (room == nullptr) Layer_GiveLayer(layer);
  if (!r.ok) ReleaseConsole.Output("Saved game: the elements of layer %d are cut short\n", layer->id);
  return r.ok;
}

// ---- Binding to the live room -----------------------------------------------------------

void Layer_BindRoom(CRoom* room) {
  if (room == nullptr || !Layer_SystemActive()) return;
  for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) {
    // The room's last end deleted the layer-script instance: a persistent
    // room entered again makes it anew, or its draw-type event walks would
    // skip its layers' scripts.
    if (layer->beginScript != -1 || layer->endScript != -1) Layer_EnsureScriptInstance();
    for (CLayerElementBase* e = layer->elementsHead; e != nullptr;) {
      CLayerElementBase* next = e->next;
      if (!e->built) {
        if (e->kind == LAYER_ELEMENT_INSTANCE)
          Layer_BindInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(e));
        else if (e->kind == LAYER_ELEMENT_LEGACY_TILES)
          Layer_PrepareLegacyTiles(static_cast<CLayerLegacyTilesElement*>(e));
        else
          e->built = true;
      }
      e = next;
    }
  }
  InstanceIdMap_ForEach([](CInstance* instance, void* context) {
    Layer_PlaceInstance(static_cast<CRoom*>(context), instance);
    return true;
  }, room);
  for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) Layer_SortInactiveToEnd(layer);
}

void Layer_UnbindRoom(CRoom* room) {
  if (room == nullptr) return;
  // The runner's script instances belong to no room and last it at most:
  // whatever layer their code put them on, they leave it with the room (an
  // element left holding id 0 would bind to nothing, and destroying its layer
  // would read that id as an object index).
  const CInstance* cameras = Room_CameraScriptInstance();
  const CInstance* layers = Layer_ScriptInstance();
  for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
    for (CLayerElementBase* e = layer->elementsHead; e != nullptr;) {
      CLayerElementBase* next = e->next;
      const CInstance* held =
          e->kind == LAYER_ELEMENT_INSTANCE ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
      if (held != nullptr && (held == cameras || held == layers))
        Layer_RemoveElement(room, layer, e, false);
      else
        Layer_UnbindElement(e);
      e = next;
    }
  Layer_DeleteScriptInstance();
}

// ---- The per-frame upkeep ------------------------------------------------------------------

namespace {

// Frames of a sprite as the animation wraps them: 0 for none, 1 for a skeleton.
int32_t SpriteFrames(int32_t sprite) {
  InstanceSpriteInfo info;
  if (!Sprite_GetInfo(sprite, &info)) return 0;
  return info.kind == SPRITE_KIND_SKELETON ? 1 : info.frameCount;
}

void Animate(float* index, float speed, int32_t speedType, int32_t sprite, double fps) {
  if (speedType == 1)
    *index += speed;
  else if (fps != 0)
    *index += float(double(speed) / fps);
  float n = float(SpriteFrames(sprite));
  if (*index >= n)
    *index -= n;
  else if (*index < 0)
    *index += n;
}

}  // namespace

void Layer_ScrollRoom(CRoom* room) {
  if (room == nullptr || !Layer_SystemActive()) return;
  double fps = FrameTimer_GetFps(&GlobalFrameTimer);
  const LayerServiceHooks& hooks = Layer_ServiceHooks();
  for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next) {
    layer->xoffset += layer->hspeed;
    layer->yoffset += layer->vspeed;
    for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next) {
      if (e->kind == LAYER_ELEMENT_BACKGROUND) {
        CLayerBackgroundSettings* s = static_cast<CLayerBackgroundElement*>(e)->settings;
        if (s != nullptr) Animate(&s->imageIndex, s->imageSpeed, s->speedType, s->spriteIndex, fps);
      } else if (e->kind == LAYER_ELEMENT_SPRITE) {
        auto* sprite = static_cast<CLayerSpriteElement*>(e);
        Animate(&sprite->imageIndex, sprite->imageSpeed, sprite->speedType, sprite->spriteIndex, fps);
      } else if (e->kind == LAYER_ELEMENT_TILEMAP) {
        auto* map = static_cast<CLayerTilemapElement*>(e);
        int64_t frameTime = 0;
        int32_t framesPerTile = 0;
        // A tile set without frames or frame time has nothing to animate.
        if (fps != 0 && hooks.tilesetAnimation != nullptr &&
            hooks.tilesetAnimation(map->tileset, &frameTime, &framesPerTile) && frameTime > 0 && framesPerTile > 0) {
          map->frame += float(1000000.0 / double(frameTime) / fps);
          map->frame = std::fmod(map->frame, float(framesPerTile));
        }
      } else if (e->kind == LAYER_ELEMENT_INSTANCE) {
        CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
        if (i != nullptr && (i->instanceFlags & INSTANCE_DEACTIVATED) != 0) break;
      }
    }
  }
}

// ---- The target room ----------------------------------------------------------------------

// The room of the target index as the player sees it: the running room or a
// persistent room kept alive; a room not alive now is changed in its stored
// form, which its next visit copies. An index with no room at all names the
// running room.
CRoom* Layer_GetTargetRoom() {
  int32_t index = g_LayerSystem.targetRoom;
  if (index == -1) return g_RunRoom;
  CRoom* room = Run_GetLiveRoom(index);
  if (room == nullptr) room = Room_Get(index);
  return room != nullptr ? room : g_RunRoom;
}

void Layer_SetTargetRoomIndex(int32_t index) { g_LayerSystem.targetRoom = index; }
int32_t Layer_GetTargetRoomIndex() { return g_LayerSystem.targetRoom; }

// ---- Services -------------------------------------------------------------------------------

namespace {

bool FindCurrentLayer(int32_t id, bool* runnerMade) {
  CLayer* layer = Layer_FindById(g_RunRoom, id);
  if (runnerMade != nullptr) *runnerMade = layer != nullptr && layer->dynamic;
  return layer != nullptr;
}

void AddToCurrentLayer(int32_t id, CInstance* instance) {
  Layer_AddInstance(g_RunRoom, Layer_FindById(g_RunRoom, id), instance);
}

void RemoveFromCurrentLayer(CInstance* instance) { Layer_TakeInstanceOff(g_RunRoom, instance); }

void DepthChanged(CInstance* instance) { Layer_InstanceDepthChanged(g_RunRoom, instance); }

// Tile sets are backgrounds; one without a tile set reads as zero frames.
bool TilesetAnimation(int32_t tileset, int64_t* frameTime, int32_t* framesPerTile) {
  const CBackground* set = Background_Get(tileset);
  if (set == nullptr) return false;
  *frameTime = set->frameTime;
  *framesPerTile = set->framesPerTile;
  return true;
}

}  // namespace

void Layer_RegisterServices() {
  InstanceRoomHooks room = Instance_Room();
  room.layerFind = FindCurrentLayer;
  room.layerAdd = AddToCurrentLayer;
  room.layerRemove = RemoveFromCurrentLayer;
  Instance_SetRoomHooks(&room);

  PendingListHooks pending = PendingLists_Hooks();
  pending.layerDepthChanged = DepthChanged;
  PendingLists_SetHooks(&pending);

  LayerServiceHooks layers = Layer_ServiceHooks();
  layers.tilesetAnimation = TilesetAnimation;
  Layer_SetServiceHooks(&layers);
}
