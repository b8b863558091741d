// The generational collector: one collection per frame (GC_Step) of the
// youngest generations, the full collection at game end and the teardown at
// shutdown.
//
// Invariants:
// - Marking starts from the collected generation's remembered set and from
//   the roots that the parts above register (the current room's instances,
//   the data structures, the script machine's stacks); objects of an older
//   generation are traversed only when they are roots themselves, which is
//   why the write barrier must record every young object stored into an
//   older one.
// - Values are traversed through their arrays too: an object held only by an
//   element of an array that a live object holds is alive.
// - An object made while a collection runs (by a "dispose" method) is never
//   swept by that collection.
// - After a collection of generation 2 or 3 the live-object table has no gaps
//   below its last used entry and every object's live index is its entry.
// - Nothing here runs outside script-object mode.
#pragma once

#include <cstdint>

#include "Javascript/GC_Barrier.h"

struct RValue;

// One frame's collection, then the choice of the next generation to collect.
void GC_Step();
// Collects generation g and every younger one; g outside 0..3 does nothing.
void GC_Collect(int32_t generation, int32_t step, bool withRoots);
// Full mark from every root. With null frees every unreachable object now and
// returns false; with an object frees nothing and says whether it is unreachable.
bool GC_CollectAll(ZQObjectBase* object);

// The steps' view of the collector (step generation and count).
int32_t GC_StepGeneration();
int32_t GC_StepCount();
// The generation that GC_Step collects after collecting c (from the records).
int32_t GC_ChooseNextGeneration(int32_t collected);
// Objects marked by the last collection.
int32_t GC_MarkedCount();

// For the collector hooks of the parts above: the values' objects (and the
// objects in their arrays). Mark traverses them, push appends them to a root
// list, shallow stamps and sets the bit without traversing.
void GC_MarkValue(const RValue* value, uint32_t* bitmap, int32_t bitCount);
void GC_PushValueObject(const RValue* value, GCGeneration* roots);
void GC_MarkValueShallow(const RValue* value, uint32_t* bitmap, int32_t bitCount);
// The objects that an iterator value (kind 14) holds, which the collector
// marks through the value like an object's: set by the script object runtime.
using GCObjectVisit = void (*)(ZQObjectBase* object, void* context);
using GCIteratorObjects = void (*)(void* iterator, GCObjectVisit visit, void* context);
void GC_SetIteratorObjects(GCIteratorObjects walk);
// The objects a value keeps alive: an object's or accessor half's target, and
// the objects a for-in iterator value walks. The barriers of stored values
// and the root lists take a value's objects from here only, so that every kind
// of value that holds objects is known in one place.
void GC_ValueObjects(const RValue* value, GCObjectVisit visit, void* context);
// GC_WriteBarrier and GC_ArrayStoreBarrier for every object a stored value
// keeps alive.
void GC_WriteBarrierValue(ZQObjectBase* owner, const RValue* stored);
void GC_ArrayStoreBarrierValue(int32_t holderGeneration, const RValue* stored);

// Where the parts above keep object references outside script objects.
// Room roots and data structures count only while a room is current; each
// hook takes its own locks (the data structures hold "DsMutex").
struct GCRootHooks {
  bool (*roomCurrent)();
  // The room's active and deactivated instances and the two instances the
  // runner keeps for layer and camera scripts.
  void (*pushRoomRoots)(GCGeneration* roots);
  void (*markRoomRoots)(uint32_t* bitmap, int32_t bitCount);
  // Every live ds_map, ds_list, ds_stack, ds_queue, ds_grid and ds_priority.
  void (*pushDataStructures)(GCGeneration* roots);
  void (*markDataStructures)(uint32_t* bitmap, int32_t bitCount);
  // The script machine's stacks and frames (empty between frames).
  void (*pushScriptStacks)(GCGeneration* roots);
  void (*markScriptStacks)(uint32_t* bitmap, int32_t bitCount);
};
// Registration copies the table; null unregisters. Missing hooks hold nothing.
void GC_SetRootHooks(const GCRootHooks* hooks);
const GCRootHooks& GC_RootHooks();

// Multithreaded release ("MultithreadGCOn" / "MultithreadGCOff" of
// debug_event): the request takes effect at the next collection, after the
// thread has finished the batch it was given.
void GC_SetMultithreaded(bool on);
bool GC_MultithreadRequested();
bool GC_MultithreadActive();

// Shutdown: frees every object (dispose off), then resets the generations.
void GC_FreeAllObjects();
void GC_Reset();
