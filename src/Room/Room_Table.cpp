// Copying rooms (how a room start makes its live room and creates its
// instances), stored records built in memory, and the upkeep of a room's
// active and inactive instance lists.
#include <cstddef>
#include <cstring>

#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_List.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Pending.h"

namespace {

// Returns a separate block that the caller must release with MemFree. Null stays null, while an
// empty string gives a one-byte block holding just its terminator.
char* CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = strlen(text);
  auto* copy = static_cast<char*>(MemAlloc(n + 1));
  memcpy(copy, text, n + 1);
  return copy;
}

// The fields go through memcpy because a stored record can lie at any alignment, where a direct
// int32_t read would be undefined behaviour. F32, PutI32 and PutF32 do the same for their types.
int32_t I32(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
float F32(const uint8_t* p) {
  float v;
  memcpy(&v, p, 4);
  return v;
}
void PutI32(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }
void PutF32(uint8_t* p, float v) { memcpy(p, &v, 4); }

// A block of count pointers followed by copies of the records (one allocation).
// The source may lie in the game data at any alignment: its words are copied
// out, not read in place.
RoomRecordList* CopyList(const RoomRecordList* source, uint32_t extra) {
  const auto* raw = reinterpret_cast<const uint8_t*>(source);
  uint32_t count = 0;
  // A null source keeps count at 0, so the result is an empty list with a valid count rather than
  // a null pointer.
  if (source != nullptr) memcpy(&count, raw + offsetof(RoomRecordList, count), sizeof count);
  auto sourceRecord = [raw](uint32_t i) {
    uint8_t* record;
    memcpy(&record, raw + offsetof(RoomRecordList, records) + sizeof(uint8_t*) * i, sizeof record);
    return record;
  };
  // Room for two words, the pointers and one pointer more. With 8-byte pointers, count 3 and extra
  // 3, head is 8 + 8 * 7 = 64, so the first record starts 64 bytes into the block.
  size_t head = sizeof(uint32_t) * 2 + sizeof(uint8_t*) * (count + extra + 1);
  auto* list = static_cast<RoomRecordList*>(MemAllocClear(head + size_t(count + extra) * ROOM_INSTANCE_RECORD_SIZE));
  // The count covers the filled records, not the capacity. The extra slots lie past it, zeroed and
  // already pointed at their space, so an adder fills records[count] and then raises count.
  list->count = count;
  uint8_t* records = reinterpret_cast<uint8_t*>(list) + head;
  for (uint32_t i = 0; i < count + extra; ++i) list->records[i] = records + size_t(i) * ROOM_INSTANCE_RECORD_SIZE;
  for (uint32_t i = 0; i < count; ++i) {
    // A null entry stays null instead of becoming a zeroed record, so the indices keep their
    // meaning and CopyFrom can still skip it.
    if (uint8_t* record = sourceRecord(i); record == nullptr)
      list->records[i] = nullptr;
    else
      memcpy(list->records[i], record, ROOM_INSTANCE_RECORD_SIZE);
  }
  return list;
}

void ListAppend(InstanceList* list, CInstance* instance) { InstanceList_Append(list, instance); }

// Walks the whole list when the instance is absent, comparing addresses without reading through
// the instance pointer.
bool OnList(const InstanceList* list, const CInstance* instance) {
  if (list->head == instance) return true;
  for (const CInstance* i = list->head; i != nullptr; i = i->nextInRoom)
    if (i == instance) return true;
  return false;
}

}  // namespace

// Gives the room a fresh record of its own. The lists it owned go first, because both list
// pointers are replaced below.
void CRoom::CreateStoredRecord(int32_t speedField) {
  FreeOwnedLists();
  if (freesAddedRecord_) MemFree(addedRecord_);
  // The record, then the two empty lists it names (count 0 each).
  addedRecord_ = static_cast<uint8_t*>(MemAllocClear(ROOM_RECORD_SIZE + 8 + sizeof(RoomRecordList)));
  freesAddedRecord_ = true;
  PutI32(addedRecord_ + 16, speedField);
  // CopyFrom reads the words at 48 and 52 as "has instances" and "has tiles". They start at 1
  // here, so records added later to this room are not ignored for a zero word.
  PutI32(addedRecord_ + 48, 1);
  PutI32(addedRecord_ + 52, 1);
  storedRecord = addedRecord_;
  recordBase = addedRecord_;
  // This list lies inside the addedRecord_ block, so it is released with that block and must not
  // be passed to MemFree by itself.
  storedTiles = reinterpret_cast<RoomRecordList*>(addedRecord_ + ROOM_RECORD_SIZE + 8);
  storedInstances = nullptr;
}

// Swaps borrowed lists and a borrowed record for copies this room owns. A part already owned is
// left alone, so a second call copies nothing again.
void CRoom::KeepOwnStoredRecords() {
  if (storedInstances != nullptr && !ownsInstanceList_) {
    storedInstances = CopyList(storedInstances, 0);
    ownsInstanceList_ = true;
    // The copy was made with no extra slots, so the spare bookkeeping of an earlier list must not
    // carry over. The next AddInstanceRecord then grows the list before writing.
    spareList_ = nullptr;
    spareRecords_ = 0;
  }
  if (storedTiles != nullptr && !ownsTileList_) {
    storedTiles = CopyList(storedTiles, 0);
    ownsTileList_ = true;
  }
  // The lists are copied before this step because storedTiles may point into the addedRecord_
  // block freed here.
  if (storedRecord != nullptr && storedRecord != addedRecord_) {
    if (freesAddedRecord_) MemFree(addedRecord_);
    addedRecord_ = static_cast<uint8_t*>(MemAlloc(ROOM_RECORD_SIZE));
    memcpy(addedRecord_, storedRecord, ROOM_RECORD_SIZE);
    freesAddedRecord_ = true;
    storedRecord = addedRecord_;
    recordBase = addedRecord_;
  }
}

// ---- Copying ------------------------------------------------------------------------

void CRoom::CopyFrom(const CRoom* source, bool clearFirst, bool instantiate) {
  // With a null source the room is still cleared when clearFirst is set, and then nothing more
  // happens.
  if (clearFirst) Clear();
  if (source == nullptr) return;
  // The source must be a different room: this caption is freed before the source's caption is
  // read.
  MemFree(caption);
  caption = CopyText(source->caption);
  width = source->width;
  height = source->height;
  speed = source->speed;
  persistent = source->persistent;
  colour = source->colour;
  showColour = source->showColour;
  MemFree(creationCodeText);
  creationCodeText = CopyText(source->creationCodeText);
  creationCode = source->creationCode;
  physicsWorld = source->physicsWorld;
  gravityX = source->gravityX;
  gravityY = source->gravityY;
  pixelsToMetres = source->pixelsToMetres;
  // The world is copied only when this room has none yet, so an existing physics world is not
  // replaced.
  if (source->physicsWorldObject != nullptr && physicsWorldObject == nullptr &&
      Room_PhysicsHooks().copyWorld != nullptr)
    Room_PhysicsHooks().copyWorld(this, source);
  memcpy(backgrounds, source->backgrounds, sizeof backgrounds);
  viewsEnabled = source->viewsEnabled;
  clearViews = source->clearViews;
  clearDisplayBuffer = source->clearDisplayBuffer;
  for (int v = 0; v < ROOM_SLOT_COUNT; ++v) {
    // Each view is taken over whole except for surfaceId, which keeps the value this room had
    // before the copy.
    int32_t spare = views[v].surfaceId;
    views[v] = source->views[v];
    views[v].surfaceId = spare;
  }

  // The layers must exist before the instances are made, because the instance loop below looks up
  // each one's layer in this room, not in the source.
  Layer_CopyRoomLayers(this, source);

  // Without a record of its own the room borrows the source's pointers, so those records must
  // outlive their use here. Otherwise it gets copies that can be changed without touching the
  // source.
  if (!ownsStoredRecord) {
    storedRecord = source->storedRecord;
    recordBase = source->recordBase;
    storedInstances = source->storedInstances;
    storedTiles = source->storedTiles;
  } else {
    CreateStoredRecord(source->storedRecord != nullptr ? I32(source->storedRecord + 16) : 30);
    freesAddedRecord_ = true;
    // A loaded room that had no instances keeps a zero list field even once
    // records are added to it at run time: its list itself says what it holds.
    bool hasInstances = (source->storedRecord != nullptr && I32(source->storedRecord + 48) != 0) ||
                        (source->storedInstances != nullptr && source->storedInstances->count > 0);
    bool hasTiles = source->storedRecord != nullptr && I32(source->storedRecord + 52) != 0;
    // A null argument yields an empty list, not a null pointer, which is why storedTiles->count
    // can be read just below.
    storedInstances = CopyList(hasInstances ? source->storedInstances : nullptr, 0);
    storedTiles = CopyList(hasTiles ? source->storedTiles : nullptr, 0);
    ownsInstanceList_ = ownsTileList_ = true;
    tileCount = int32_t(storedTiles->count);
  }

  // When nothing is to be built from stored records, a borrowing room copies the source's live
  // tile array as it stands. The capacity equals the count, so there is no spare room in it.
  if (!instantiate || source->storedRecord == nullptr) {
    if (!ownsStoredRecord && source->tileCount > 0 && source->tiles != nullptr) {
      ReleaseTiles();
      tiles = static_cast<RoomTile*>(MemAlloc(sizeof(RoomTile) * size_t(source->tileCount)));
      memcpy(tiles, source->tiles, sizeof(RoomTile) * size_t(source->tileCount));
      tileCount = tileCapacity = source->tileCount;
      TilesEdited();
    }
  } else {
    // A zero word at 52 means no tiles, even if a tile list is present.
    bool hasTiles = I32(source->storedRecord + 52) != 0 && source->storedTiles != nullptr;
    tileCount = hasTiles ? int32_t(source->storedTiles->count) : 0;
    if (source->storedInstances != nullptr) {
      MemFree(creationIds);
      // Sized for the full list plus one, so an empty list still gets a block. Skipped records
      // take no slot: with 5 records, one of them null, creationCount ends at 4.
      creationIds = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * (source->storedInstances->count + 1)));
      creationCount = 0;
      for (uint32_t k = 0; k < source->storedInstances->count; ++k) {
        const uint8_t* r = source->storedInstances->records[k];
        // A null record or a negative object index creates no instance.
        if (r == nullptr || I32(r + 8) < 0) continue;
        auto* instance = new CInstance(float(I32(r)), float(I32(r + 4)), I32(r + 12), I32(r + 8), true);
        instance->creationCode = Code_GetByIndex(I32(r + 16));
        instance->preCreationCode = Code_GetByIndex(I32(r + 44));
        instance->SetImageXScale(F32(r + 20));
        instance->SetImageYScale(F32(r + 24));
        instance->i_imagespeed = F32(r + 28);
        instance->i_imageindex = float(I32(r + 32));
        // One word packs both values: the low 24 bits are the blend colour and the top byte is the
        // alpha. 0x80FFFFFF gives blend 0xFFFFFF and alpha 128 / 255, about 0.5, while the
        // 0xFFFFFFFF written by AddInstanceRecord gives alpha 1.
        uint32_t colourWord = uint32_t(I32(r + 36));
        instance->i_imageblend = colourWord & 0xFFFFFF;
        instance->i_imagealpha = float(colourWord >> 24) / 255.0f;
        instance->SetImageAngle(F32(r + 40));
        instance->UpdateSimpleDraw();
        instance->CreatePhysicsBody();
        Layer_AddInstance(this, Layer_FindById(this, Layer_GetInstanceLayerId(this, instance->i_id)), instance);
        InsertActive(instance);
        InstanceIdMap_Add(instance);
        // Filed now, in creation order, as instance_create files its own: left
        // to the dirty list, newest first, they would be filed in reverse and
        // their Collision events and query lists would come out reversed.
        Collision_AddInstance(instance);
        creationIds[creationCount++] = instance->i_id;
      }
    }
    if (hasTiles) {
      ReleaseTiles();
      // The extra element keeps the block from being empty when the list has no tiles. It is not
      // counted in tileCapacity.
      tiles = static_cast<RoomTile*>(MemAllocClear(sizeof(RoomTile) * (source->storedTiles->count + 1)));
      tileCapacity = tileCount;
      TilesEdited();
      for (int32_t t = 0; t < tileCount; ++t) {
        // The offsets match those written by AddTileRecord. Position and depth are stored as
        // integers and become floats here, and the colour word splits as it does for instances.
        const uint8_t* r = source->storedTiles->records[t];
        uint32_t colourWord = uint32_t(I32(r + 44));
        tiles[t] = RoomTile{float(I32(r)),      float(I32(r + 4)),  I32(r + 8),  I32(r + 12), I32(r + 16),
                            I32(r + 20),        I32(r + 24),        float(I32(r + 28)), I32(r + 32), F32(r + 36),
                            F32(r + 40),        colourWord & 0xFFFFFF, float(colourWord >> 24) / 255.0f, 1};
      }
    }
  }
  // Live instances of the source are copied as well, whatever instantiate says. A copy keeps the
  // id of its source instance, and Assign then takes over the rest of its state.
  for (CInstance* i = source->active.head; i != nullptr; i = i->nextInRoom) {
    auto* copy = new CInstance(i->i_x, i->i_y, i->i_id, i->i_objindex, false);
    copy->Assign(i, true);
    InsertActive(copy);
    InstanceIdMap_Add(copy);
  }
  for (CInstance* i = source->inactive.head; i != nullptr; i = i->nextInRoom) {
    auto* copy = new CInstance(i->i_x, i->i_y, i->i_id, i->i_objindex, false);
    copy->Assign(i, false);
    // Inactive copies are appended in walk order, whereas active ones go through the depth
    // insertion.
    ListAppend(&inactive, copy);
    InstanceIdMap_Add(copy);
  }
}

// Adds a stored record, not a live instance: the instance appears when CopyFrom builds a room from
// this one with instantiate set. When no id is available it returns -1 and leaves the list
// unchanged.
int32_t CRoom::AddInstanceRecord(int32_t object, float x, float y) {
  const int32_t id = Room_NextInstanceId();
  if (id < 0) return -1;
  // The list doubles when full, so adding n records copies O(n) records.
  if (!ownsInstanceList_ || spareList_ != storedInstances || spareRecords_ == 0) {
    const uint32_t count = storedInstances != nullptr ? storedInstances->count : 0;
    // Starting from an empty list the capacity goes 1, 2, 4, 8: the third record finds count 2
    // with no spare, so extra is 2 and the new list holds 4.
    const uint32_t extra = count > 0 ? count : 1;
    RoomRecordList* grown = CopyList(storedInstances, extra);
    if (ownsInstanceList_) MemFree(storedInstances);
    storedInstances = grown;
    ownsInstanceList_ = true;
    spareList_ = grown;
    spareRecords_ = extra;
  }
  RoomRecordList* list = storedInstances;
  uint8_t* r = list->records[list->count];
  list->count += 1;
  --spareRecords_;
  // The position is cut to whole numbers toward zero: 12.9 is stored as 12 and -0.5 as 0.
  PutI32(r, int32_t(x));
  PutI32(r + 4, int32_t(y));
  PutI32(r + 8, object);
  PutI32(r + 12, id);
  PutI32(r + 16, -1);  // no creation code
  PutF32(r + 20, 1.0f);
  PutF32(r + 24, 1.0f);
  PutF32(r + 28, 1.0f);
  PutI32(r + 32, 0);
  PutI32(r + 36, int32_t(0xFFFFFFFFu));
  PutF32(r + 40, 0.0f);
  PutI32(r + 44, -1);  // no pre-create code
  // The has-instances word is raised only in the room's own record. A borrowed record is left
  // unwritten, and CopyFrom also checks the list's count for that case.
  if (storedRecord != nullptr && I32(storedRecord + 48) == 0 && storedRecord == addedRecord_)
    PutI32(storedRecord + 48, 1);
  return id;
}

int32_t CRoom::AddTileRecord(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                             int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour) {
  // As with instances, a negative id ends the call with -1 before anything changes. The live tiles
  // array is not touched here.
  const int32_t id = Room_NextTileId();
  if (id < 0) return -1;
  // Grows by exactly one slot per call, so the whole list is copied each time: adding the 1000th
  // tile copies 999 records. The old list is freed only if the room owned it.
  RoomRecordList* grown = CopyList(storedTiles, 1);
  if (ownsTileList_) MemFree(storedTiles);
  storedTiles = grown;
  ownsTileList_ = true;
  uint8_t* r = grown->records[grown->count];
  grown->count += 1;
  PutI32(r, x);
  PutI32(r + 4, y);
  PutI32(r + 8, background);
  PutI32(r + 12, left);
  PutI32(r + 16, top);
  PutI32(r + 20, width);
  PutI32(r + 24, height);
  PutI32(r + 28, depth);
  PutI32(r + 32, id);
  PutF32(r + 36, xscale);
  PutF32(r + 40, yscale);
  PutI32(r + 44, int32_t(colour));
  if (storedRecord != nullptr && I32(storedRecord + 52) == 0 && storedRecord == addedRecord_)
    PutI32(storedRecord + 52, 1);
  return id;
}

void CRoom::ClearTileRecords() {
  // The list is replaced by an owned empty one rather than by null, so its count stays readable. A
  // borrowed list is dropped without being freed.
  RoomRecordList* empty = CopyList(nullptr, 0);
  if (ownsTileList_) MemFree(storedTiles);
  storedTiles = empty;
  ownsTileList_ = true;
}

// ---- Instance lists ---------------------------------------------------------------------

void CRoom::InsertActive(CInstance* instance) { PendingLists_InsertByDepth(&active, instance); }

// Searches both lists instead of relying on the deactivated flag, so it also works while flag and
// list disagree, and does nothing for an instance on neither. The instance is not released.
void CRoom::UnlinkInstance(CInstance* instance) {
  if (OnList(&inactive, instance)) PendingLists_Unlink(&inactive, instance);
  if (OnList(&active, instance)) PendingLists_Unlink(&active, instance);
}

CInstance* CRoom::CreateInstance(int32_t object, float x, float y) {
  const int32_t id = Room_NextInstanceId();
  // Without an id nothing is constructed, so callers must be ready for null.
  if (id < 0) return nullptr;
  auto* instance = new CInstance(x, y, id, object, true);
  instance->CreatePhysicsBody();
  AddInstance(instance);
  return instance;
}

void CRoom::AddInstance(CInstance* instance) {
  InsertActive(instance);
  // A walk of the active instances later in the same step must meet it.
  g_ActiveListChanged = true;
  InstanceIdMap_Add(instance);
  Layer_PlaceInstance(this, instance);
  CObjectDef* def = Object_Get(instance->i_objindex);
  // Caches on the object that some ancestor carries one of these flags. Once marked, later
  // instances of it skip the parent walk; if no ancestor qualifies, the walk is repeated for the
  // next instance.
  if (def != nullptr && (def->flags & (OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK)) == 0) {
    for (CObjectDef* a = def->parent; a != nullptr; a = a->parent)
      if ((a->flags & (OBJDEF_COLLISION_PAIR | OBJDEF_TREE_MARK)) != 0) {
        def->flags |= OBJDEF_TREE_MARK;
        break;
      }
  }
  Collision_AddInstance(instance);
}

// Takes the instance out of its layer, the id map and its room list before the release, since
// those steps still read it. The pointer must not be used after the call.
void CRoom::DeleteInstance(CInstance* instance) {
  Layer_RemoveInstanceFromItsLayer(this, instance);
  InstanceIdMap_Remove(instance->i_id, instance);
  // The flag picks the list, so it must agree with where the instance really is. ApplyActivations
  // restores that agreement after flags have changed.
  if ((instance->instanceFlags & INSTANCE_DEACTIVATED) != 0)
    PendingLists_Unlink(&inactive, instance);
  else
    PendingLists_Unlink(&active, instance);
  Instance_Release(instance);
}

void CRoom::RemoveDeadInstances() {
  // Many at once: the tree is rebuilt rather than pruned entry by entry.
  const bool rebuild = DestroyedInstanceCount >= COLLISION_REBUILD_AFTER;
  if (DestroyedInstanceCount > 0) {
    for (CInstance* i = active.head; i != nullptr;) {
      // Read before DeleteInstance, which unlinks and releases the instance. The pending depth
      // entry is removed first so that list does not keep a pointer to it.
      CInstance* next = i->nextInRoom;
      if ((i->instanceFlags & INSTANCE_DESTROYED) != 0) {
        InstancePendingList_Remove(&PendingDepthChangeList, i);
        DeleteInstance(i);
      }
      i = next;
    }
  }
  DestroyedInstanceCount = 0;
  if (rebuild) Collision_RebuildTree(false);
}

// Moves instances to the list their deactivated flag calls for. Those activated in the first loop
// have the flag clear, so the second loop passes over them.
void CRoom::ApplyActivations() {
  for (CInstance* i = inactive.head; i != nullptr;) {
    // Saved first, because moving the instance to the other list changes its link.
    CInstance* next = i->nextInRoom;
    if ((i->instanceFlags & INSTANCE_DEACTIVATED) == 0) {
      PendingLists_Unlink(&inactive, i);
      InsertActive(i);
      // One whose object changed in this step joins its new object's lists
      // when the change is applied.
      if (i->object != nullptr && i->previousObject == nullptr) i->object->AddInstance(i);
      Layer_RelinkInstanceElement(this, i);
    }
    i = next;
  }
  for (CInstance* i = active.head; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if ((i->instanceFlags & INSTANCE_DEACTIVATED) != 0) {
      PendingLists_Unlink(&active, i);
      ListAppend(&inactive, i);
      // An instance with an object change still pending is listed under its previous object, so it
      // is removed from there. If it is changing from object 4 to object 7, it leaves the list of
      // object 4.
      if (CObjectDef* listed = i->previousObject != nullptr ? i->previousObject : i->object) listed->RemoveInstance(i);
      Layer_RelinkInstanceElement(this, i);
    }
    i = next;
  }
}

void CRoom::ClearActiveInstances() {
  // Restarts from the head on each turn instead of saving a next pointer, so the loop depends on
  // the unlink below to advance.
  while (CInstance* i = active.head) {
    Layer_RemoveInstanceFromItsLayer(this, i);
    InstanceIdMap_Remove(i->i_id, i);
    PendingLists_Unlink(&active, i);
    // The three pending lists hold instances too. They must let go before the release, or later
    // processing would reach a released instance.
    InstancePendingList_Remove(&PendingDepthChangeList, i);
    InstancePendingList_Remove(&PendingObjectChangeList, i);
    InstancePendingList_Remove(&PendingActivationList, i);
    Instance_Release(i);
  }
}

void CRoom::ClearInactiveInstances() {
  // Takes the head until the list is empty, with the release last because the steps before it
  // still read the instance.
  while (CInstance* i = inactive.head) {
    Layer_RemoveInstanceFromItsLayer(this, i);
    InstanceIdMap_Remove(i->i_id, i);
    PendingLists_Unlink(&inactive, i);
    Instance_Release(i);
  }
}

void CRoom::CleanUpPersistent() {
  // Only the instances there when the walk began, as in the room's own walk.
  const uint64_t start = g_InstanceIterationCounter++;
  for (CInstance* i = active.head; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    // Once each, as in the room's own walk: one an earlier Clean Up destroyed
    // has had its Clean Up, and one marked here is skipped by a later destroy.
    // None after a runtime error, as for every Clean Up.
    if ((i->instanceFlags & INSTANCE_PERSISTENT) != 0 && i->createdStamp <= start &&
        (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_BEING_DESTROYED)) == 0 && !g_Error.occurred &&
        !Process_EndingOnError()) {
      // Set before the event runs, so code inside the event already sees the instance as being
      // destroyed.
      i->instanceFlags |= INSTANCE_BEING_DESTROYED;
      PerformEvent(i, i, i->i_objindex, EVENT_CLEANUP, 0);
    }
    i = next;
  }
}
