// Layer elements: their pools and ids, their order within a layer, adding,
// finding, removing and moving them, binding them to the running room, and
// keeping every instance of a second-generation room on exactly one layer.
//
// Order within a layer: an instance element attached normally goes to the
// front; any other element goes just after the leading run of bound, active
// instance elements; the elements of deactivated instances stay at the end
// (drawing stops at the first of them).
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Base/Console.h"
#include "Javascript/Instance.h"
#include "Room/Layer_Pools.h"
#include "Room/Room_Layers.h"
#include "Room/Room_Main.h"

namespace {

// An element's life runs from a pool through Layer_AddElement, which numbers it, links it into a
// layer, enters it in the room's maps and builds it, to Layer_RemoveElement, which undoes this and
// gives the block back. Instances enter through Layer_PlaceInstance and Layer_AddInstance, and
// their layer id and on-layer flag must agree with the element that holds them. The Link helpers
// change pointers only, whereas Layer_UnlinkElement also lowers the layer's element count, so code
// that relinks an element must raise the count again. The hooks held here let a removal destroy
// the instance.
LayerServiceHooks g_services = {};

constexpr const char* kPoolFile = "Files/Room/Room_Layers.h";

// Overwrites the whole element with a fresh value, links and pointers included, and frees nothing.
// Whatever the element owns must be released before this, and it must already be off its layer's
// list.
template <typename T>
void ResetAs(T* element, int32_t kind) {
  *element = T{};
  element->kind = kind;
}

bool Deactivated(const CInstance* instance) { return (instance->instanceFlags & INSTANCE_DEACTIVATED) != 0; }
bool OnLayer(const CInstance* instance) { return (instance->instanceFlags & INSTANCE_ON_LAYER) != 0; }

// A depth as the whole number of layers: truncated towards zero, held in range.
int32_t DepthAsInt(float depth) {
  // Converting a NaN to an integer is undefined in C++, and a NaN would slip through both range
  // tests below, since comparisons with it are false.
  if (std::isnan(depth)) return 0;
  // 2147483520 is the largest float below 2 to the power 31. It and everything above it answer
  // INT32_MAX, because the next float up no longer fits an int32_t.
  if (depth >= 2147483520.0f) return INT32_MAX;
  if (depth <= -2147483648.0f) return INT32_MIN;
  // The fraction is dropped towards zero: 3.9 gives 3 and -1.5 gives -1.
  return int32_t(depth);
}

// Changes only the list. Setting the element's layer and raising the layer's element count are
// left to the caller, as with the other Link helpers.
void LinkHead(CLayer* layer, CLayerElementBase* e) {
  e->prev = nullptr;
  e->next = layer->elementsHead;
  if (layer->elementsHead != nullptr)
    layer->elementsHead->prev = e;
  else
    layer->elementsTail = e;
  layer->elementsHead = e;
}

void LinkTail(CLayer* layer, CLayerElementBase* e) {
  e->next = nullptr;
  e->prev = layer->elementsTail;
  if (layer->elementsTail != nullptr)
    layer->elementsTail->next = e;
  else
    layer->elementsHead = e;
  layer->elementsTail = e;
}

// The new element takes over its neighbour's next link before that link is overwritten; the other
// order would lose the rest of the list.
void LinkAfter(CLayer* layer, CLayerElementBase* e, CLayerElementBase* after) {
  e->prev = after;
  e->next = after->next;
  if (after->next != nullptr)
    after->next->prev = e;
  else
    layer->elementsTail = e;
  after->next = e;
}

// An instance element that holds no instance yet counts as not bound, so it ends the leading run
// just as a sprite or a deactivated instance does.
bool BoundAndActive(const CLayerElementBase* e) {
  if (e->kind != LAYER_ELEMENT_INSTANCE) return false;
  const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
  return i != nullptr && !Deactivated(i);
}

// Links an element into a layer by the order rules; nothing else.
void LinkByOrder(CLayer* layer, CLayerElementBase* e, bool atEnd) {
  // A request for the end wins over the element's kind; Layer_AddInstance uses it for deactivated
  // instances.
  if (atEnd) {
    LinkTail(layer, e);
  } else if (e->kind == LAYER_ELEMENT_INSTANCE) {
    LinkHead(layer, e);
  } else {
    CLayerElementBase* last = nullptr;
    // Stops at the first element that is not a bound, active instance. With active A, active B,
    // sprite S and active C in the list, last ends at B and the new element goes between B and S.
    // If the first element already fails the test, the new one becomes the head.
    for (CLayerElementBase* at = layer->elementsHead; at != nullptr && BoundAndActive(at); at = at->next) last = at;
    if (last != nullptr)
      LinkAfter(layer, e, last);
    else
      LinkHead(layer, e);
  }
}

// The room remembers the element found last. A removed block goes back to its pool and may return
// as another element, so the remembered pointer must be dropped with the element.
void ForgetCached(CRoom* room, const CLayerElementBase* e) {
  if (room->layers.lastElement == e) room->layers.lastElement = nullptr;
}

// Removes the element's id from the instance-element map when the entry is this element.
void ForgetInstanceEntry(CRoom* room, CLayerInstanceElement* e) {
  // Another element may have taken over the entry for the same instance id. That entry has to
  // survive, so the pointer is compared before deleting.
  if (room->layers.instanceMap.Find(e->instanceId) == e) room->layers.instanceMap.Delete(e->instanceId);
}

// Flag and layer id go together. Layer_PlaceInstance honours a layer id even without the flag, so
// a stale id would send the instance back to its former layer.
void TakeOffLayer(CInstance* instance) {
  instance->instanceFlags &= ~INSTANCE_ON_LAYER;
  instance->layerId = -1;
}

template <typename T, typename Pool>
T* TakeFrom(Pool& pool) {
  // The first element asked for starts the layer system if nothing has done so yet.
  if (!g_LayerSystem.initialised) Layer_SystemInit();
  return pool.Take();
}

}  // namespace

// ---- Records -------------------------------------------------------------------------------

void CLayerElementBase::ResetBase(int32_t k) {
  *this = CLayerElementBase{};
  // The assignment replaces the base fields only and leaves those of the derived element alone.
  // The kind is set afterwards because the assignment overwrites it too.
  kind = k;
}
void CLayerBackgroundElement::Reset() { ResetAs(this, LAYER_ELEMENT_BACKGROUND); }
void CLayerInstanceElement::Reset() { ResetAs(this, LAYER_ELEMENT_INSTANCE); }
void CLayerSpriteElement::Reset() { ResetAs(this, LAYER_ELEMENT_SPRITE); }
void CLayerTilemapElement::Reset() { ResetAs(this, LAYER_ELEMENT_TILEMAP); }
void CLayerParticleElement::Reset() { ResetAs(this, LAYER_ELEMENT_PARTICLES); }
void CLayerTileElement::Reset() { ResetAs(this, LAYER_ELEMENT_TILE); }
void CLayerLegacyTilesElement::Reset() { ResetAs(this, LAYER_ELEMENT_LEGACY_TILES); }
// Can run twice for one block, here on freeing and again when the pool is released in clean-up
// mode. Clearing the pointer keeps the same tiles from being freed a second time.
void CLayerLegacyTilesElement::CleanUp() {
  MemFree(sourceTiles);
  sourceTiles = nullptr;
}

// ---- Pools ---------------------------------------------------------------------------------

CLayerBackgroundElement* Layer_NewBackgroundElement() {
  return TakeFrom<CLayerBackgroundElement>(g_LayerSystem.backgrounds);
}
CLayerInstanceElement* Layer_NewInstanceElement() { return TakeFrom<CLayerInstanceElement>(g_LayerSystem.instances); }
CLayerLegacyTilesElement* Layer_NewLegacyTilesElement() {
  return TakeFrom<CLayerLegacyTilesElement>(g_LayerSystem.legacyTiles);
}
CLayerSpriteElement* Layer_NewSpriteElement() { return TakeFrom<CLayerSpriteElement>(g_LayerSystem.sprites); }
CLayerTilemapElement* Layer_NewTilemapElement() { return TakeFrom<CLayerTilemapElement>(g_LayerSystem.tilemaps); }
CLayerParticleElement* Layer_NewParticleElement() { return TakeFrom<CLayerParticleElement>(g_LayerSystem.particles); }
CLayerTileElement* Layer_NewTileElement() { return TakeFrom<CLayerTileElement>(g_LayerSystem.tiles); }

// Frees what the element owns, resets it and returns it to the pool of its kind. It does not touch
// the layer's list or the room's maps, so callers must have taken the element out of them first.
void Layer_FreeElement(CLayerElementBase* element) {
  if (element == nullptr) return;
  if (element->ownsName) MemFree(const_cast<char*>(element->name));
  LayerSystemState& s = g_LayerSystem;
  // The kind decides both the cast and the pool, so it has to match the type the element was
  // created as.
  switch (element->kind) {
    case LAYER_ELEMENT_BACKGROUND: {
      auto* e = static_cast<CLayerBackgroundElement*>(element);
      delete e->settings;
      e->Reset();
      s.backgrounds.Give(e);
      break;
    }
    case LAYER_ELEMENT_INSTANCE: {
      auto* e = static_cast<CLayerInstanceElement*>(element);
      e->Reset();
      s.instances.Give(e);
      break;
    }
    case LAYER_ELEMENT_LEGACY_TILES: {
      auto* e = static_cast<CLayerLegacyTilesElement*>(element);
      // Returns the tile blocks to their own pool. This has to precede the Reset, which clears the
      // only pointer to them.
      Layer_UnbindElement(e);
      e->CleanUp();
      e->Reset();
      s.legacyTiles.Give(e);
      break;
    }
    case LAYER_ELEMENT_SPRITE: {
      auto* e = static_cast<CLayerSpriteElement*>(element);
      e->Reset();
      s.sprites.Give(e);
      break;
    }
    case LAYER_ELEMENT_TILEMAP: {
      auto* e = static_cast<CLayerTilemapElement*>(element);
      // Cells read in place from the game data are not owned and stay where they are.
      if (e->ownsCells) MemFree(e->cells);
      e->Reset();
      s.tilemaps.Give(e);
      break;
    }
    case LAYER_ELEMENT_PARTICLES: {
      auto* e = static_cast<CLayerParticleElement*>(element);
      e->Reset();
      s.particles.Give(e);
      break;
    }
    case LAYER_ELEMENT_TILE: {
      auto* e = static_cast<CLayerTileElement*>(element);
      e->Reset();
      s.tiles.Give(e);
      break;
    }
    default:
      break;
  }
}

// The next element id; -1 once the largest is given, for an id never names
// two elements.
int32_t Layer_NextElementId() {
  int32_t& counter = g_LayerSystem.elementIdCounter;
  // The test keeps the counter from overflowing. INT32_MAX - 1 is the last id handed out, and
  // after it each call answers -1.
  return counter == INT32_MAX ? -1 : counter++;
}

bool Layer_TilemapAllocCells(CLayerTilemapElement* tilemap, int32_t width, int32_t height, const char* caller) {
  if (tilemap == nullptr) return false;
  // The limit is 536870911 cells, which at 4 bytes each stays below 2 to the power 31 bytes. The
  // product is taken in 64 bits so that it cannot wrap: 16384 x 32768 is 536870912 and is refused.
  // Negative sizes are tested first, as the cast would turn them into huge ones.
  if (width < 0 || height < 0 || uint64_t(width) * uint64_t(height) > uint64_t(INT32_MAX) / 4) {
    ReleaseConsole.Output("%s: a tile map of %d x %d cells is refused\n", caller, width, height);
    return false;
  }
  size_t n = size_t(width) * size_t(height);
  // The extra 4 bytes keep the request above zero for a map without cells.
  auto* cells = static_cast<uint32_t*>(MemoryManager_Alloc(n * 4 + 4, kPoolFile, __LINE__, true));
  // The old cells are dropped without copying, unlike in Tilemap_Resize. A refused size has
  // returned by now, so the map then keeps its cells and dimensions.
  if (tilemap->ownsCells) MemFree(tilemap->cells);
  tilemap->cells = cells;
  tilemap->ownsCells = true;
  tilemap->width = width;
  tilemap->height = height;
  return true;
}

void Tilemap_Resize(CLayerTilemapElement* tilemap, int32_t width, int32_t height) {
  if (tilemap == nullptr || (width == tilemap->width && height == tilemap->height)) return;
  // A size of zero or less becomes 1, so resizing to 0 x 5 leaves a map of 1 x 5.
  int32_t w = width > 0 ? width : 1;
  int32_t h = height > 0 ? height : 1;
  if (uint64_t(w) * uint64_t(h) > uint64_t(INT32_MAX) / 4) {
    ReleaseConsole.Output("Tilemap_Resize: a tile map of %d x %d cells is refused\n", w, h);
    return;
  }
  auto* cells = static_cast<uint32_t*>(MemoryManager_Alloc(size_t(w) * size_t(h) * 4, kPoolFile, __LINE__, true));
  if (tilemap->cells != nullptr) {
    int32_t rows = h < tilemap->height ? h : tilemap->height;
    int32_t columns = w < tilemap->width ? w : tilemap->width;
    // Rows are copied one at a time because the row length differs between the two arrays. Going
    // from 10 to 6 columns, row 2 moves from cell 20 to cell 12 and its last 4 cells are lost.
    for (int32_t r = 0; r < rows; ++r)
      memcpy(cells + size_t(r) * size_t(w), tilemap->cells + size_t(r) * size_t(tilemap->width), size_t(columns) * 4);
  }
  // Cells read in place from the game data are not ours to free.
  if (tilemap->ownsCells) MemFree(tilemap->cells);
  tilemap->cells = cells;
  tilemap->ownsCells = true;
  tilemap->width = w;
  tilemap->height = h;
}

// ---- Adding and finding -------------------------------------------------------------------

void Layer_AttachElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool atEnd) {
  // The element must already have its id, since both its map entry and later lookups depend on it.
  // Layer_AddElement gives a new one before it comes here.
  if (room == nullptr || layer == nullptr || element == nullptr) return;
  LinkByOrder(layer, element, atEnd);
  element->layer = layer;
  ++layer->elementCount;
  room->layers.elementMap.Insert(element->id, element);
  // Instance elements are also entered under their instance's id, so that the instance functions
  // can find them without walking a layer.
  if (element->kind == LAYER_ELEMENT_INSTANCE) {
    auto* e = static_cast<CLayerInstanceElement*>(element);
    room->layers.instanceMap.Insert(e->instanceId, e);
  }
}

int32_t Layer_AddElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool buildNow) {
  if (room == nullptr || layer == nullptr || element == nullptr) return -1;
  int32_t id = Layer_NextElementId();
  // The id is secured before anything is linked, so when none is left the layer and the maps are
  // unchanged and the element still belongs to the caller.
  if (id < 0) return -1;
  element->id = id;
  Layer_AttachElement(room, layer, element, false);
  if (buildNow && !element->built) Layer_BuildElement(room, layer, element);
  return element->id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* element, bool buildNow, bool dynamic) {
  if (room == nullptr || element == nullptr) return -1;
  CLayer* layer = Layer_FindAtDepth(room, depth, dynamic);
  if (layer == nullptr) {
    // A game whose rooms are not layered never gets a layer made for it (a
    // particle system's depth change there is for the depth walk alone).
    if (!dynamic || !Layer_SystemActive()) return -1;
    layer = Layer_CreateDynamic(room, depth);
  }
  // A layer that could not be made arrives here as null and turns into -1.
  return Layer_AddElement(room, layer, element, buildNow);
}

void Layer_BuildElement(CRoom* room, CLayer* layer, CLayerElementBase* element) {
  if (element == nullptr || element->built) return;
  // Binding marks the element as built only when its instance is found. Until then it stays
  // unbuilt and a later call can try again.
  if (element->kind == LAYER_ELEMENT_INSTANCE)
    Layer_BindInstanceElement(room, layer, static_cast<CLayerInstanceElement*>(element));
  else if (element->kind == LAYER_ELEMENT_LEGACY_TILES)
    Layer_PrepareLegacyTiles(static_cast<CLayerLegacyTilesElement*>(element));
  else
    element->built = true;
}

CLayerElementBase* Layer_FindElement(CRoom* room, int32_t id, CLayer** outLayer) {
  if (room == nullptr) return nullptr;
  RoomLayers& l = room->layers;
  CLayerElementBase* e = l.lastElement;
  // Repeated lookups of one id skip the map. A failed lookup does not disturb the remembered
  // element.
  if (e == nullptr || e->id != id) {
    e = l.elementMap.Find(id);
    if (e != nullptr) l.lastElement = e;
  }
  // Written only on success, so callers must give their layer pointer a starting value, as
  // Layer_DeleteElement does with null.
  if (e != nullptr && outLayer != nullptr) *outLayer = e->layer;
  return e;
}

CLayerElementBase* Layer_FindElementInLayer(CLayer* layer, int32_t id) {
  if (layer == nullptr) return nullptr;
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next)
    if (e->id == id) return e;
  return nullptr;
}

CLayerElementBase* Layer_FindElementByNameInLayer(CLayer* layer, const char* name) {
  if (layer == nullptr || name == nullptr) return nullptr;
  for (CLayerElementBase* e = layer->elementsHead; e != nullptr; e = e->next)
    if (e->name != nullptr && Layer_SameName(e->name, name)) return e;
  return nullptr;
}

CLayerElementBase* Layer_FindElementByName(CRoom* room, const char* name, CLayer** outLayer) {
  if (room == nullptr) return nullptr;
  // Layers are searched in list order and the first match wins, so with equal names the element on
  // the earlier layer is returned.
  for (CLayer* layer = room->layers.head; layer != nullptr; layer = layer->next)
    if (CLayerElementBase* e = Layer_FindElementByNameInLayer(layer, name)) {
      if (outLayer != nullptr) *outLayer = layer;
      return e;
    }
  return nullptr;
}

// ---- Removing and moving -------------------------------------------------------------------

void Layer_UnlinkElement(CLayer* layer, CLayerElementBase* e) {
  LayerWalk::ListsChanged();
  // Head and tail move only if they point at this element. The count below drops in any case, so
  // the element must really be linked on this layer.
  if (e->prev != nullptr)
    e->prev->next = e->next;
  else if (layer->elementsHead == e)
    layer->elementsHead = e->next;
  if (e->next != nullptr)
    e->next->prev = e->prev;
  else if (layer->elementsTail == e)
    layer->elementsTail = e->prev;
  e->next = e->prev = nullptr;
  --layer->elementCount;
}

void Layer_DeleteElement(CRoom* room, int32_t id, bool deleteEmptyDynamicLayer, bool destroyInstance) {
  CLayer* layer = nullptr;
  CLayerElementBase* e = Layer_FindElement(room, id, &layer);
  if (e == nullptr || layer == nullptr) return;
  Layer_RemoveElement(room, layer, e, destroyInstance);
  // Only layers marked dynamic disappear when they run empty; others stay in the room without
  // elements.
  if (deleteEmptyDynamicLayer && layer->dynamic && layer->elementCount == 0) Layer_Destroy(room, layer->id);
}

void Layer_RemoveElement(CRoom* room, CLayer* layer, CLayerElementBase* element, bool destroyInstance) {
  if (room == nullptr || layer == nullptr || element == nullptr) return;
  // Only the live instance the element holds in the running room is
  // destroyed. An element of another room carries an id its own instances
  // will take, which the destroy would read in the running room: as that
  // room's instance, as an object index, or as "all".
  bool held = false;
  if (element->kind == LAYER_ELEMENT_INSTANCE) {
    auto* e = static_cast<CLayerInstanceElement*>(element);
    // Has to be worked out before Layer_UnbindElement, which clears the element's instance
    // pointer.
    held = e->instance != nullptr && room == g_RunRoom && InstanceIdMap_Find(e->instanceId) == e->instance;
  }
  room->layers.elementMap.Delete(element->id);
  ForgetCached(room, element);
  Layer_UnbindElement(element);
  int32_t destroyId = -1;
  bool destroy = false;
  if (element->kind == LAYER_ELEMENT_INSTANCE) {
    auto* e = static_cast<CLayerInstanceElement*>(element);
    ForgetInstanceEntry(room, e);
    if (e->instance != nullptr) TakeOffLayer(e->instance);
    destroy = destroyInstance && held && e->instanceId != LAYER_INSTANCE_KEEP;
    // The id is copied out because Layer_FreeElement resets the element before the destroy call is
    // made.
    destroyId = e->instanceId;
  }
  Layer_UnlinkElement(layer, element);
  Layer_FreeElement(element);
  // Last, so that the Destroy events meet a layer whose lists agree.
  if (destroy && g_services.destroyInstances != nullptr) g_services.destroyInstances(destroyId);
}

void Layer_MoveElement(CRoom* room, CLayerElementBase* element, CLayer* target) {
  // Moving to the layer it is already on does nothing, so the element keeps its place in the
  // order.
  if (room == nullptr || element == nullptr || target == nullptr || element->layer == target) return;
  if (element->layer != nullptr) Layer_UnlinkElement(element->layer, element);
  CInstance* instance = nullptr;
  if (element->kind == LAYER_ELEMENT_INSTANCE) {
    instance = static_cast<CLayerInstanceElement*>(element)->instance;
    if (instance != nullptr) {
      // Both must be set before the relink at the end, which gives up on an instance that is not
      // flagged as on a layer and looks that layer up by this id.
      instance->layerId = target->id;
      instance->instanceFlags |= INSTANCE_ON_LAYER;
    }
  }
  LinkByOrder(target, element, false);
  element->layer = target;
  ++target->elementCount;
  // LinkByOrder puts an instance element at the front even if the instance is deactivated. The
  // relink sends a deactivated one to the end. The room's maps need no change, since they are
  // keyed by ids that the move keeps.
  if (instance != nullptr) Layer_RelinkInstanceElement(room, instance);
}

void Layer_UnbindElement(CLayerElementBase* element) {
  if (element == nullptr) return;
  LayerWalk::ListsChanged();
  if (element->kind == LAYER_ELEMENT_LEGACY_TILES) {
    auto* e = static_cast<CLayerLegacyTilesElement*>(element);
    // Each block is detached from the head, with its next link read before it is cleared, and
    // emptied before it goes back, as the pool expects blocks already reset.
    while (LegacyTileBlock* b = e->blocksHead) {
      e->blocksHead = b->next;
      b->next = b->prev = nullptr;
      b->used = 0;
      g_LayerSystem.tileBlocks.Give(b);
    }
    e->blocksTail = nullptr;
    e->blockCount = 0;
  } else if (element->kind == LAYER_ELEMENT_INSTANCE) {
    auto* e = static_cast<CLayerInstanceElement*>(element);
    if (e->instanceId >= 0) {
      // Only the instance this element holds lets go: another room's
      // instance of the same id stays where it is.
      CInstance* instance = InstanceIdMap_Find(e->instanceId);
      if (instance != nullptr && instance == e->instance) TakeOffLayer(instance);
    }
    e->instance = nullptr;
  }
  // Lets Layer_BuildElement do its work again if the element is kept.
  element->built = false;
}

// ---- Binding ---------------------------------------------------------------------------------

void Layer_BindInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element) {
  if (room == nullptr || layer == nullptr || element == nullptr || element->instanceId < 0) return;
  CInstance* instance = InstanceIdMap_Find(element->instanceId);
  if (instance == nullptr) return;
  // The instance may already be held by another element. That one is removed first, so that the
  // instance ends up on a single layer. The search compares instance pointers, not ids.
  if (instance->layerId != -1 && OnLayer(instance)) {
    if (CLayer* old = Layer_FindById(room, instance->layerId)) {
      for (CLayerElementBase* e = old->elementsHead; e != nullptr; e = e->next) {
        if (e->kind != LAYER_ELEMENT_INSTANCE || static_cast<CLayerInstanceElement*>(e)->instance != instance) continue;
        Layer_UnlinkElement(old, e);
        room->layers.elementMap.Delete(e->id);
        ForgetCached(room, e);
        static_cast<CLayerInstanceElement*>(e)->instance = nullptr;
        Layer_FreeElement(e);
        // The freed element's links have been reset, so the walk cannot go on from it.
        break;
      }
    }
  }
  element->instance = instance;
  instance->layerId = layer->id;
  instance->instanceFlags |= INSTANCE_ON_LAYER;
  element->built = true;
  room->layers.instanceMap.Insert(element->instanceId, element);
}

void Layer_PrepareLegacyTiles(CLayerLegacyTilesElement* element) {
  if (element == nullptr) return;
  // An element without source tiles gets no blocks but still counts as built.
  int32_t n = element->sourceTiles != nullptr ? element->sourceTiles->count : 0;
  element->preparedCount = n;
  LegacyTileBlock* block = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    // A new block is taken for the first tile and whenever the current one is full. Blocks are
    // appended at the tail, which keeps the tiles in their source order.
    if (i % LEGACY_TILES_PER_BLOCK == 0) {
      block = g_LayerSystem.tileBlocks.Take();
      block->used = 0;
      block->prev = element->blocksTail;
      if (element->blocksTail != nullptr)
        element->blocksTail->next = block;
      else
        element->blocksHead = block;
      element->blocksTail = block;
      ++element->blockCount;
    }
    const uint8_t* r = element->sourceTiles->records[i];
    // The record is copied out because its bytes need not be aligned for an int32_t. The 12 values
    // cover bytes 0 to 47; v[9] and v[10] fall on the two scales at bytes 36 and 40, which are
    // floats and are therefore read separately below.
    int32_t v[12];
    memcpy(v, r, sizeof v);
    float xscale, yscale;
    memcpy(&xscale, r + 36, 4);
    memcpy(&yscale, r + 40, 4);
    // The low 24 bits are the colour and the top 8 the alpha. For 0x80FF0000 the colour is
    // 0xFF0000 and the alpha 128 / 255, about 0.502.
    uint32_t colour = uint32_t(v[11]);
    block->tiles[block->used++] = RoomTile{float(v[0]), float(v[1]), v[2],   v[3],   v[4],
                                                  v[5],        v[6],        float(v[7]), v[8], xscale,
                                                  yscale,      colour & 0xFFFFFF, float(colour >> 24) / 255.0f, 1};
  }
  // Keeps Layer_BuildElement from appending the same tiles a second time.
  element->built = true;
}

// ---- Instances --------------------------------------------------------------------------------

void Layer_AddInstance(CRoom* room, CLayer* layer, CInstance* instance) {
  if (room == nullptr || layer == nullptr || instance == nullptr || OnLayer(instance)) return;
  // An element may already be waiting for this instance id without holding an instance. It is
  // reused, with its element id, and only one that already holds an instance is refused.
  CLayerInstanceElement* e = room->layers.instanceMap.Find(instance->i_id);
  bool reused = e != nullptr;
  if (e != nullptr && e->instance != nullptr) {
    ReleaseConsole.Output("Attempting to add instance %d multiple times to a layer\n", instance->i_id);
    return;
  }
  if (e == nullptr) {
    // With no element id left the instance stays on no layer.
    int32_t id = Layer_NextElementId();
    if (id < 0) return;
    e = Layer_NewInstanceElement();
    e->id = id;
    e->instanceId = instance->i_id;
  } else if (e->layer != nullptr && e->layer != layer) {
    // A waiting element on another layer moves to the layer asked for, so
    // the instance's layer id and its element's layer agree.
    Layer_UnlinkElement(e->layer, e);
    // Unlinking lowered the old layer's count, so the new layer's is raised by hand. The map
    // entries stay valid because the element and its ids are the same.
    LinkByOrder(layer, e, false);
    e->layer = layer;
    ++layer->elementCount;
  }
  e->instance = instance;
  instance->layerId = layer->id;
  instance->instanceFlags |= INSTANCE_ON_LAYER;
  // The instance takes the layer's depth, so a fractional depth it was placed by is replaced by
  // the whole number.
  instance->i_depth = float(layer->depth);
  e->built = true;
  // A new element still has to be linked and entered in the maps, at the end if its instance is
  // deactivated. A reused one is already in both and moves only when deactivated.
  if (!reused)
    Layer_AttachElement(room, layer, e, Deactivated(instance));
  else if (Deactivated(instance))
    Layer_RelinkInstanceElement(room, instance);
}

void Layer_PlaceInstance(CRoom* room, CInstance* instance) {
  if (room == nullptr || instance == nullptr || !Layer_SystemActive() || OnLayer(instance)) return;
  // A layer id can be set while the instance is on no layer; it then names the wanted layer and
  // takes precedence over the depth. If the room has no such layer, the depth decides.
  if (instance->layerId != -1) {
    if (CLayer* layer = Layer_FindById(room, instance->layerId)) {
      Layer_AddInstance(room, layer, instance);
      return;
    }
  }
  // A depth of 100.7 looks for, or creates, a layer at 100.
  int32_t d = DepthAsInt(instance->i_depth);
  if (CLayer* layer = Layer_FindAtDepth(room, d, true)) {
    Layer_AddInstance(room, layer, instance);
    return;
  }
  Layer_AddInstance(room, Layer_CreateDynamic(room, d), instance);
}

namespace {

// The map entries go first, while the element still has its ids. The layer itself may be destroyed
// in the last step, so callers must not use it after this returns.
void RemoveElementOf(CRoom* room, CLayer* layer, CLayerInstanceElement* e) {
  room->layers.elementMap.Delete(e->id);
  ForgetInstanceEntry(room, e);
  Layer_UnlinkElement(layer, e);
  ForgetCached(room, e);
  Layer_FreeElement(e);
  if (layer->dynamic && layer->elementCount == 0) Layer_Destroy(room, layer->id);
}

}  // namespace

void Layer_RemoveInstance(CRoom* room, CLayer* layer, CInstance* instance) {
  if (room == nullptr || layer == nullptr || instance == nullptr || !OnLayer(instance)) return;
  CLayerInstanceElement* e = room->layers.instanceMap.Find(instance->i_id);
  if (e == nullptr || e->layer == nullptr) return;
  // The map and the caller disagree about the layer. Nothing is changed then, since unlinking from
  // the wrong list would damage its ends and its count.
  if (e->layer != layer) {
    ReleaseConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->i_id,
                          layer->id);
    return;
  }
  TakeOffLayer(instance);
  RemoveElementOf(room, layer, e);
}

// Works from the id alone and does not touch the layer id or flag of an instance bound to the
// element.
void Layer_RemoveInstanceById(CRoom* room, CLayer* layer, int32_t instanceId) {
  if (room == nullptr || layer == nullptr || instanceId == -1) return;
  CLayerInstanceElement* e = room->layers.instanceMap.Find(instanceId);
  if (e == nullptr || e->layer == nullptr) return;
  if (e->layer != layer) {
    ReleaseConsole.Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId, layer->id);
    return;
  }
  RemoveElementOf(room, layer, e);
}

void Layer_RemoveInstanceFromItsLayer(CRoom* room, CInstance* instance) {
  if (room == nullptr || instance == nullptr) return;
  // If the layer no longer exists there is no element to remove, but the instance is still marked
  // as being on none.
  if (CLayer* layer = Layer_FindById(room, instance->layerId))
    Layer_RemoveInstance(room, layer, instance);
  else
    TakeOffLayer(instance);
}

void Layer_TakeInstanceOff(CRoom* room, CInstance* instance) {
  if (instance == nullptr) return;
  CLayer* layer = room != nullptr && OnLayer(instance) ? Layer_FindById(room, instance->layerId) : nullptr;
  CLayerInstanceElement* held = nullptr;
  if (layer != nullptr) {
    // By the instance itself, not its id: a carried copy shares the id of the
    // instance placed in the new room, and the runner's own script instances
    // all have id 0.
    CLayerInstanceElement* e = room->layers.instanceMap.Find(instance->i_id);
    // The map gives the quick answer when its entry holds this very instance on this layer;
    // otherwise the layer is walked for the element that does.
    if (e != nullptr && e->instance == instance && e->layer == layer) held = e;
    for (CLayerElementBase* x = layer->elementsHead; held == nullptr && x != nullptr; x = x->next)
      if (x->kind == LAYER_ELEMENT_INSTANCE && static_cast<CLayerInstanceElement*>(x)->instance == instance)
        held = static_cast<CLayerInstanceElement*>(x);
  }
  // Done even when no element was found, so the instance is off its layer in every case.
  TakeOffLayer(instance);
  if (held != nullptr) RemoveElementOf(room, layer, held);
}

void Layer_RelinkInstanceElement(CRoom* room, CInstance* instance) {
  if (room == nullptr || instance == nullptr || !Layer_SystemActive() || !OnLayer(instance)) return;
  CLayer* layer = Layer_FindById(room, instance->layerId);
  CLayerInstanceElement* e = room->layers.instanceMap.Find(instance->i_id);
  if (layer == nullptr || e == nullptr || e->layer == nullptr) return;
  CLayer* on = e->layer;
  Layer_UnlinkElement(on, e);
  // Makes up for the decrease in Layer_UnlinkElement, as the element stays on the same layer.
  ++on->elementCount;
  if (Deactivated(instance))
    LinkTail(on, e);
  else
    LinkHead(on, e);
}

void Layer_SortInactiveToEnd(CLayer* layer) {
  if (layer == nullptr) return;
  CLayerElementBase* e = layer->elementsTail;
  // Walks from the tail towards the head. The starting count bounds the walk, and moved elements
  // land behind it, so they are not met again.
  for (int32_t n = layer->elementCount; e != nullptr && n > 0; --n) {
    // Read first, because unlinking clears the element's links.
    CLayerElementBase* prev = e->prev;
    if (e->kind == LAYER_ELEMENT_INSTANCE) {
      CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
      // An element already at the tail is left there. From A, inactive X, B, inactive Y the result
      // is A, B, Y, X: the active ones keep their order, while X is moved behind Y.
      if (i != nullptr && Deactivated(i) && layer->elementsTail != e) {
        Layer_UnlinkElement(layer, e);
        ++layer->elementCount;
        LinkTail(layer, e);
      }
    }
    e = prev;
  }
}

void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance) {
  if (room == nullptr || instance == nullptr || !OnLayer(instance)) return;
  CLayer* layer = Layer_FindById(room, instance->layerId);
  if (layer == nullptr) return;
  int32_t d = DepthAsInt(instance->i_depth);
  // The depths are compared as whole numbers, so an instance at 100.4 stays on the layer at 100.
  if (layer->depth == d) return;
  CLayerInstanceElement* own = room->layers.instanceMap.Find(instance->i_id);
  // When the instance is alone on a dynamic layer and the change is under 20, the layer itself is
  // moved instead of being destroyed and made anew. From 100, a change to 115 moves the layer; a
  // change to 120 does not, as the bound is strict.
  if (std::fabs(instance->i_depth - float(layer->depth)) < 20.0f && layer->dynamic && layer->elementCount == 1 &&
      own != nullptr && layer->elementsHead == own) {
    Layer_SetDepth(room, layer, d, true);
    return;
  }
  Layer_RemoveInstance(room, layer, instance);
  // Without a layer id Layer_PlaceInstance goes by the new depth. The old layer may be gone by
  // now, so its pointer is not used again.
  instance->layerId = -1;
  Layer_PlaceInstance(room, instance);
}

int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId) {
  if (room == nullptr) return -1;
  CLayerInstanceElement* e = room->layers.instanceMap.Find(instanceId);
  return e != nullptr && e->layer != nullptr ? e->layer->id : -1;
}

// ---- Services ----------------------------------------------------------------------------------

void Layer_SetServiceHooks(const LayerServiceHooks* hooks) { g_services = hooks != nullptr ? *hooks : LayerServiceHooks{}; }
const LayerServiceHooks& Layer_ServiceHooks() { return g_services; }

bool Layer_SameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Bytes are compared unsigned and only A to Z are folded, 'A' (65) becoming 'a' (97). Other
    // bytes, such as those of accented letters in UTF-8, must match exactly.
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
    // Reached only when both strings end together. "Tiles" and "tiles_1" differ at the sixth byte,
    // 0 against '_', and so are not the same. Neither argument may be null.
    if (x == 0) return true;
  }
}
