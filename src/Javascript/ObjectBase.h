// Script objects: every garbage-collected object of the runtime (plain
// structures, instances, function objects, the global object, scope objects,
// the standard objects) is a ZQObjectBase.
//
// Invariants:
// - Variables live either in a slot array indexed by slot number or in the
//   property map of value cells; the cells come from a pool and never move, so
//   a cell pointer stays valid while the map grows (and array ownership, which
//   goes by address, survives).
// - An object is in the live-object table (live index >= 0) from Alloc until it
//   is freed; the live index is its bit in the collector's mark bitmap.
// - Freed plain objects wait on the object pool with their contents released;
//   function objects are deleted instead.
// - Every store of an object reference into an object calls GC_WriteBarrier
//   (see GC_Barrier.h).
#pragma once

#include <cstdint>

#include "Javascript/GC_Barrier.h"
#include "Javascript/RValue.h"

struct PropertyMap;

// Abstract root of the object classes.
class CInstanceBase {
 public:
  virtual ~CInstanceBase() = default;
  // The value cell of a variable id, created when missing.
  virtual RValue* GetVarRef(int32_t id) = 0;
};

using GetOwnPropertyHook = void (*)(ZQObjectBase* object, RValue* result, const char* name);
using DeletePropertyHook = bool (*)(ZQObjectBase* object, RValue* result, const char* name, bool strict);
// 0 rejected, 1 done, 2 rejected and the caller must throw.
using DefineOwnPropertyHook = int (*)(ZQObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);

constexpr uint32_t OBJECT_FLAG_EXTENSIBLE = 1;
constexpr uint32_t OBJECT_FLAG_DISPOSED = 2;
// A Locals object that a function value keeps as its scope: the call that
// made it must not free it.
constexpr uint32_t OBJECT_FLAG_CAPTURED = 4;

enum ObjectKind : int32_t {
  OBJECT_KIND_PLAIN = 0,
  OBJECT_KIND_INSTANCE = 1,
  OBJECT_KIND_ACCESSOR = 2,
  OBJECT_KIND_FUNCTION = 3,
};

class ZQObjectBase : public CInstanceBase {
 public:
  ZQObjectBase(uint32_t slotCount, int32_t defaultSlotKind);
  ~ZQObjectBase() override;
  ZQObjectBase(const ZQObjectBase&) = delete;
  ZQObjectBase& operator=(const ZQObjectBase&) = delete;

  RValue* GetVarRef(int32_t id) override;

  // From the object pool or new; entered into the live-object table.
  static ZQObjectBase* Alloc(uint32_t slotCount, int32_t defaultSlotKind, bool allocateSlots);
  static void Free(ZQObjectBase* object, bool keepMap);
  // Releases slots, cells, map and regex; cells go on the given list (linked
  // through their first 8 bytes) or, with no list, on the recycled-cell list.
  static void ReleaseContents(ZQObjectBase* object, bool keepMap, RValue** cellHead, RValue** cellTail);
  static void CopyProperties(ZQObjectBase* destination, const ZQObjectBase* source);
  // The callable "dispose" property of a plain structure not yet disposed, or unset.
  static void FindDisposeMethod(ZQObjectBase* object, RValue* result);
  static void DeletePool();
  // The collector's mark: stamps the object, sets its bit and traverses what
  // it holds (the collector's rules decide how deep; see GC_Collector.h).
  static void Mark(ZQObjectBase* object, uint32_t* bitmap, int32_t bitCount);

  RValue* FindOrAllocVar(int32_t id);
  RValue* FindVar(int32_t id);
  RValue* GetVarRefByName(const char* name);
  RValue* GetOrAddVarRefByName(const char* name);
  bool FindPropertyByName(const char* name);
  bool IsExtensible() const { return (flags & OBJECT_FLAG_EXTENSIBLE) != 0; }
  // The two internal cells (made unset on first use): a function's prototype
  // object, an array's element store, an accessor pair's getter and setter.
  // No property name reaches them.
  RValue* InternalCell(int32_t which);

  // The AddProperty family: does nothing unless the object is extensible.
  static void AddPropertyObject(ZQObjectBase* object, const char* name, ZQObjectBase* value, int32_t attributes);
  static void AddPropertyBool(ZQObjectBase* object, const char* name, bool value, int32_t attributes);
  static void AddPropertyInt(ZQObjectBase* object, const char* name, int32_t value, int32_t attributes);
  static void AddPropertyReal(ZQObjectBase* object, const char* name, double value, int32_t attributes);
  static void AddPropertyInt64(ZQObjectBase* object, const char* name, int64_t value, int32_t attributes);
  static void AddPropertyString(ZQObjectBase* object, const char* name, const char* value, int32_t attributes);
  static void AddPropertyPointer(ZQObjectBase* object, const char* name, void* value, int32_t attributes);
  static void AddPropertyValue(ZQObjectBase* object, const char* name, const RValue* value, int32_t attributes);
  static void AddPropertyNull(ZQObjectBase* object, const char* name, int32_t attributes);

  RValue* slots = nullptr;
  ZQObjectBase* poolLink = nullptr;
  ZQObjectBase* outerScope = nullptr;
  ZQObjectBase* prototype = nullptr;
  void* regex = nullptr;
  void* regexExtra = nullptr;
  const char* className = nullptr;
  GetOwnPropertyHook getOwnProperty = nullptr;
  DeletePropertyHook deleteProperty = nullptr;
  DefineOwnPropertyHook defineOwnProperty = nullptr;
  PropertyMap* properties = nullptr;
  RValue* internal = nullptr;  // two cells, or null
  uint32_t slotCount = 0;
  uint32_t flags = OBJECT_FLAG_EXTENSIBLE;
  uint32_t slotCapacity = 0;
  uint32_t formatStamp = 0;
  uint32_t visitStamp = 0;
  int32_t generation = 0;
  uint32_t creationStamp = 0;
  int32_t liveIndex = -1;
  int32_t objectKind = OBJECT_KIND_PLAIN;
  int32_t defaultSlotKind = VALUE_UNSET;

 protected:
  // Puts the fields back to the constructor's state (keeping an empty map).
  void ResetFields(uint32_t count, int32_t defaultKind);
  // Shared by AddProperty: the cell for name, released, or null.
  RValue* PreparePropertyCell(const char* name);
};

// Value cells of property maps.
RValue* ObjectCell_Alloc();
// Resets a cell to undefined and pushes it on the recycled-cell list.
void ObjectCell_Recycle(RValue* cell);
// Head of the recycled-cell list (the collector splices its own chains on).
RValue*& ObjectCell_RecycledHead();

// The live-object table.
struct LiveObjectTable {
  ZQObjectBase** items;
  int32_t capacity;
  int32_t count;
  int32_t hint;
};
LiveObjectTable* LiveObjects();
void LiveObjects_Enter(ZQObjectBase* object);
void LiveObjects_Remove(ZQObjectBase* object);
// Empties the table without touching its objects (entries that could not be
// freed at shutdown).
void LiveObjects_DropAll();
// The live object at address p, or null when none is there (p itself is never
// read, so any address may be asked about).
ZQObjectBase* LiveObjects_Find(const void* p);

// Head of the object pool (linked through poolLink).
ZQObjectBase*& ObjectPool_Head();
