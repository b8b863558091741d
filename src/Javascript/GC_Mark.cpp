// Marking of objects, values and arrays for the collector.
#include "Javascript/GC_Mark.h"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "Javascript/GC_Collector.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RefArray.h"
#include "Javascript/ScriptRef.h"
#include "Platform/MemoryManager.h"

namespace {

const char* const kSource = "Files/Javascript/GC_Mark";

// The buffer is kept between passes, so a pointer from GCBitmap_Prepare goes stale once a later
// call needs a different word count.
uint32_t* g_bitmap = nullptr;
int32_t g_bitmapWords = 0;

int32_t g_markedCount = 0;
int32_t g_markLimit = GC_GENERATIONS;
// This is a one-shot switch: GCMark_Root sets it and the next Visit consumes it, which lifts the
// age limit for the root itself but not for what the root holds.
bool g_forceMark = false;

// Both stacks are empty between calls from outside, because the entry points that push onto them
// run Drain before they return.
GCWorkArray<ZQObjectBase*> g_objects;
GCWorkArray<RefArray*> g_arrays;

GCIteratorObjects g_iteratorObjects = nullptr;

inline void SetBit(uint32_t* bitmap, int32_t bitCount, int32_t index) {
  // Index 37 sets bit 5 of word 1. An index outside the table sets no bit, yet Visit still counts
  // and traverses the object.
  if (index >= 0 && index < bitCount) bitmap[index >> 5] |= 1u << (index & 31);
}

// Applies the marking rules to one object; queues it when it is to be traversed.
inline void Visit(ZQObjectBase* object, uint32_t* bitmap, int32_t bitCount) {
  if (!g_forceMark && object->generation > g_markLimit) return;
  g_forceMark = false;
  // The stamp is written before the object is queued, so a cycle that leads back to this object
  // ends here instead of queueing it twice.
  if (object->visitStamp >= g_GCPassCounter) return;
  object->visitStamp = g_GCPassCounter;
  ++g_markedCount;
  object->flags &= ~OBJECT_FLAG_DISPOSED;
  SetBit(bitmap, bitCount, object->liveIndex);
  g_objects.Push(object);
}

// Carries the bitmap and its size through the visitor's single context pointer, since a lambda
// passed as a plain function pointer cannot capture them.
struct BitmapRef {
  uint32_t* bitmap;
  int32_t bitCount;
};

// The objects a value keeps alive (GC_ValueObjects), inlined for the marker.
template <class Visitor>
inline void ForValueObjects(const RValue* value, Visitor visit, void* context) {
  switch (value->kind & KIND_MASK) {
    case VALUE_OBJECT:
    case VALUE_ACCESSOR:
      if (value->pObj != nullptr) visit(value->pObj, context);
      break;
    case VALUE_ITERATOR:
      // A for-in walk keeps the objects it walks alive.
      if (value->ptr != nullptr && g_iteratorObjects != nullptr) g_iteratorObjects(value->ptr, visit, context);
      break;
    default:
      break;
  }
}

inline void VisitValue(const RValue* value, uint32_t* bitmap, int32_t bitCount) {
  if ((value->kind & KIND_MASK) == VALUE_ARRAY) {
    RefArray* array = value->pRefArray;
    // Arrays have no age test and no bit in the bitmap. The stamp alone stops a second visit,
    // which also ends the walk of an array that contains itself.
    if (array != nullptr && array->markStamp != g_GCPassCounter) {
      array->markStamp = g_GCPassCounter;
      g_arrays.Push(array);
    }
    return;
  }
  BitmapRef ref{bitmap, bitCount};
  ForValueObjects(
      value,
      [](ZQObjectBase* object, void* context) {
        auto* r = static_cast<BitmapRef*>(context);
        Visit(object, r->bitmap, r->bitCount);
      },
      &ref);
}

// Works until both stacks are empty, arrays first. Visiting only pushes more work and never
// recurses, so nesting depth does not matter.
void Drain(uint32_t* bitmap, int32_t bitCount) {
  for (;;) {
    if (g_arrays.count > 0) {
      RefArray* array = g_arrays.Pop();
      for (int32_t r = 0; r < array->rowCount; ++r) {
        const ArrayRow& row = array->rows[r];
        for (int32_t i = 0; i < row.length; ++i) VisitValue(&row.items[i], bitmap, bitCount);
      }
      continue;
    }
    if (g_objects.count == 0) return;
    ZQObjectBase* object = g_objects.Pop();
    if (object->objectKind == OBJECT_KIND_FUNCTION) {
      auto* function = static_cast<CScriptRef*>(object);
      VisitValue(&function->scope, bitmap, bitCount);
      VisitValue(&function->boundSelf, bitmap, bitCount);
    }
    // The force switch is already consumed by now, so a prototype or outer scope above the
    // generation limit is skipped.
    if (object->prototype != nullptr) Visit(object->prototype, bitmap, bitCount);
    if (object->outerScope != nullptr) Visit(object->outerScope, bitmap, bitCount);
    if (object->internal != nullptr) {
      VisitValue(&object->internal[0], bitmap, bitCount);
      VisitValue(&object->internal[1], bitmap, bitCount);
    }
    if (const PropertyMap* map = object->properties) {
      // Used entries can sit anywhere in the table, so the whole capacity is walked; a hash of 0
      // means an empty entry whose cell must not be read.
      for (int32_t i = 0; i < map->capacity; ++i) {
        const PropertyEntry& e = map->entries[i];
        if (e.hash != 0) VisitValue(e.cell, bitmap, bitCount);
      }
    }
    if (object->slots != nullptr) {
      for (uint32_t i = 0; i < object->slotCount; ++i) VisitValue(&object->slots[i], bitmap, bitCount);
    }
  }
}

void PushValueObjects(const RValue* v, GCGeneration* roots) {
  GC_ValueObjects(
      v, [](ZQObjectBase* object, void* context) { static_cast<GCGeneration*>(context)->AddRoot(object, true); },
      roots);
}

// The objects a value holds, through nested arrays, for a root list.
void PushArrayObjects(const RefArray* top, GCGeneration* roots) {
  // Local containers are used instead of the mark stamps and the shared work stacks, so building a
  // root list does not make a later marking skip these arrays. The top array starts in the seen
  // set, so a self-reference adds nothing.
  std::vector<const RefArray*> pending{top};
  std::unordered_set<const RefArray*> seen{top};
  while (!pending.empty()) {
    const RefArray* array = pending.back();
    pending.pop_back();
    for (int32_t r = 0; r < array->rowCount; ++r) {
      const ArrayRow& row = array->rows[r];
      for (int32_t i = 0; i < row.length; ++i) {
        const RValue& v = row.items[i];
        if ((v.kind & KIND_MASK) == VALUE_ARRAY) {
          if (v.pRefArray != nullptr && seen.insert(v.pRefArray).second) pending.push_back(v.pRefArray);
        } else {
          PushValueObjects(&v, roots);
        }
      }
    }
  }
}

}  // namespace

uint32_t* GCBitmap_Prepare(int32_t capacity) {
  // Rounds up to whole words: 33 entries need 2 words. With 0 entries one word is still allocated,
  // so there is a buffer to return.
  int32_t words = (capacity + 31) / 32;
  if (words != g_bitmapWords || g_bitmap == nullptr) {
    MemoryManager_Free(g_bitmap);
    g_bitmap = static_cast<uint32_t*>(
        MemoryManager_Alloc(sizeof(uint32_t) * static_cast<size_t>(words > 0 ? words : 1), kSource, __LINE__, true));
    g_bitmapWords = words;
  }
  memset(g_bitmap, 0, sizeof(uint32_t) * static_cast<size_t>(words));
  return g_bitmap;
}

// The pass counter is not advanced here. Objects already stamped with its current value stay
// skipped, so a fresh marking also needs a new counter value.
void GCMark_Begin(int32_t generationLimit) {
  g_markedCount = 0;
  g_markLimit = generationLimit;
  g_forceMark = false;
}

void GCMark_SetLimit(int32_t generationLimit) { g_markLimit = generationLimit; }

void GCMark_Root(ZQObjectBase* object, uint32_t* bitmap, int32_t bitCount) {
  if (object == nullptr) return;
  // Set after the null test, so a null root cannot leave the switch on for an unrelated object.
  g_forceMark = true;
  ZQObjectBase::Mark(object, bitmap, bitCount);
}

int32_t GCMark_Count() { return g_markedCount; }
void GCMark_SetCount(int32_t count) { g_markedCount = count; }

void ZQObjectBase::Mark(ZQObjectBase* object, uint32_t* bitmap, int32_t bitCount) {
  if (object == nullptr) return;
  Visit(object, bitmap, bitCount);
  g_forceMark = false;
  Drain(bitmap, bitCount);
}

// Unlike GCMark_Root this does not force: an object older than the limit is left alone even when
// the value refers to it directly.
void GC_MarkValue(const RValue* value, uint32_t* bitmap, int32_t bitCount) {
  if (value == nullptr) return;
  VisitValue(value, bitmap, bitCount);
  Drain(bitmap, bitCount);
}

void GC_PushValueObject(const RValue* value, GCGeneration* roots) {
  if (value == nullptr || roots == nullptr) return;
  if ((value->kind & KIND_MASK) == VALUE_ARRAY) {
    if (value->pRefArray != nullptr) PushArrayObjects(value->pRefArray, roots);
  } else {
    PushValueObjects(value, roots);
  }
}

// An array yields nothing here; callers that need the objects inside arrays must walk the elements
// themselves, as PushArrayObjects does.
void GC_ValueObjects(const RValue* value, void (*visit)(ZQObjectBase* object, void* context), void* context) {
  if (value != nullptr) ForValueObjects(value, visit, context);
}

void GC_SetIteratorObjects(GCIteratorObjects walk) { g_iteratorObjects = walk; }

// Ignores the generation limit, and skips arrays and iterators. Because the object is stamped but
// not queued, a later Visit in the same pass returns early and its contents stay untraversed
// unless something else reaches them.
void GC_MarkValueShallow(const RValue* value, uint32_t* bitmap, int32_t bitCount) {
  if (value == nullptr) return;
  uint32_t kind = value->kind & KIND_MASK;
  if ((kind != VALUE_OBJECT && kind != VALUE_ACCESSOR) || value->pObj == nullptr) return;
  ZQObjectBase* object = value->pObj;
  if (object->visitStamp >= g_GCPassCounter) return;
  object->visitStamp = g_GCPassCounter;
  ++g_markedCount;
  SetBit(bitmap, bitCount, object->liveIndex);
}
