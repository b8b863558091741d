// Properties with attributes and accessors, prototype chains, descriptors,
// function objects and calls.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/Instance.h"
#include "Javascript/PropertyMap.h"
#include "Platform/MemoryManager.h"
#include "Script/Script_Class.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Javascript/Value_NativeCall.h"

// Implements the object model behind script values: properties with attributes, prototype chains,
// Arrays, Arguments objects, functions and calls. A named property is an RValue cell, in a slot
// array or a property map, whose flags hold its attributes; elements of Arrays and Arguments sit
// in a separate store object in internal cell 1. Reads climb the chain through get-own hooks, and
// JS_Get then runs a getter if it finds one; writes go from JS_Put through JS_CanPut to a define
// hook, a setter or the store. New objects take their prototypes from this table, so its entries
// must be set before objects that need them are made.
JSWellKnown JS = {};

namespace {

const char* const kSource = "Files/ScriptObjects/JS_Object";

// Adds the name to the table when it is not there yet, so even a failed lookup through here can
// make the table grow. JS_DefaultDeleteProperty uses the find-only call for its name instead.
int32_t Intern(const char* name) { return Code_Variable_FindOrAddSlot(nullptr, name); }

// Stores value (taking references) with flags into a cell, releasing the old content.
void StoreCell(ZQObjectBase* owner, RValue* cell, const RValue* value, uint32_t flags) {
  // The new value is copied before the old one is released, because value may be the cell itself
  // or share the content that the release would drop.
  RValue fresh;
  RValue_Copy(&fresh, value);
  RValue_Free(cell);
  *cell = fresh;
  // The attributes come from the flags argument alone; whatever flags came along with the copied
  // value are overwritten.
  cell->flags = flags;
  GC_WriteBarrierValue(owner, cell);
}

// Finds the nearest object on the chain, starting with the object itself, that has the wanted
// hook: 0 get, 1 delete, 2 define. Callers take only the function from it and still pass the
// original object, so an inherited hook works on the properties of the object that was asked.
ZQObjectBase* FirstHookOwner(ZQObjectBase* object, int which) {
  for (ZQObjectBase* o = object; o != nullptr; o = o->prototype) {
    if (which == 0 && o->getOwnProperty != nullptr) return o;
    if (which == 1 && o->deleteProperty != nullptr) return o;
    if (which == 2 && o->defineOwnProperty != nullptr) return o;
  }
  return nullptr;
}

bool AllDigits(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// An all-digit name that fits a non-negative signed 32-bit integer names an
// element of an Array or Arguments object; a longer one (4294967295, say) is
// an ordinary named property, read, stored and deleted as any other name.
bool ElementIndexOf(const char* name, int64_t* index) {
  if (!AllDigits(name)) return false;
  // strtoll sets errno on overflow but never clears it, so an old error would otherwise make a
  // good index look too large. The largest index accepted is 2147483647; 2147483648 is already a
  // plain name.
  errno = 0;
  long long n = strtoll(name, nullptr, 10);
  if (errno != 0 || n > INT32_MAX) return false;
  *index = n;
  return true;
}

bool IsUndefinedOrUnset(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return k == VALUE_UNSET || k == VALUE_UNDEFINED;
}

const char* StringText(const RValue* v) {
  const char* t = RValue_StringText(v);
  return t != nullptr ? t : "";
}

// Same kind and same value: numbers by value (NaN never equal), undefined and
// null always, strings by text, objects by identity.
bool SameKindAndValue(const RValue* a, const RValue* b) {
  uint32_t ka = RValue_Kind(a), kb = RValue_Kind(b);
  // The kinds have to match exactly, so a real 1 and an int32 1 differ here. JS_SameValue deals
  // with mixed number kinds before it calls this.
  if (ka != kb) return false;
  switch (ka) {
    case VALUE_REAL:
    case VALUE_BOOL: return a->val == b->val;
    case VALUE_INT32: return a->v32 == b->v32;
    case VALUE_INT64: return a->v64 == b->v64;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET: return true;
    case VALUE_STRING: return strcmp(StringText(a), StringText(b)) == 0;
    case VALUE_OBJECT:
    case VALUE_ACCESSOR: return a->pObj == b->pObj;
    // Other kinds, pointers among them, never compare equal, not even to themselves;
    // JS_DefaultDefineOwnProperty then takes such a value as a change.
    default: return false;
  }
}

int32_t g_lengthId = -1;
int32_t LengthId() {
  // The name table starts over with each game loaded: a kept id is trusted
  // only while it still names "length".
  if (g_lengthId >= 0 &&
      strcmp(Code_Variable_GetName(nullptr, VARIABLE_SELF, g_lengthId + VARIABLE_ID_BASE), "length") == 0)
    return g_lengthId;
  g_lengthId = Intern("length");
  return g_lengthId;
}

bool IsArray(const ZQObjectBase* object) {
  return object->className != nullptr && strcmp(object->className, "Array") == 0;
}

// An Array without a "length" cell of its own: the hook answers the shared
// accessor pair for it.
bool SharesArrayLength(ZQObjectBase* object) {
  // All of these must hold: the shared pair exists, the object is an Array without a slot array,
  // and its map has no "length" cell. Once OwnCell puts the cell in, this answers false and the
  // ordinary cell rules take over.
  if (JS.arrayLength == nullptr || object->slots != nullptr || !IsArray(object)) return false;
  return object->properties == nullptr || PropertyMap_Find(object->properties, LengthId()) == nullptr;
}

// Inserts without looking for an existing entry, so the caller must know that the id is missing.
// The cell starts unset, which every lookup here takes as absent until a value is stored.
RValue* NewCell(ZQObjectBase* object, int32_t id) {
  if (object->properties == nullptr) {
    // Storage for one property: most objects a document makes hold few, and
    // the map doubles as more arrive.
    object->properties = PropertyMap_New(2);
  }
  RValue* cell = ObjectCell_Alloc();
  RValue_InitUnset(cell);
  PropertyMap_Insert(object->properties, id, cell);
  return cell;
}

// The own cell of a slot id; with create, made when missing.
RValue* OwnCell(ZQObjectBase* object, int32_t id, bool create) {
  if (id < 0) return nullptr;
  // An object with a slot array uses the id directly as the index and never grows here: an id at
  // or past slotCapacity gives null even when create is true. Callers that create must therefore
  // still test for null.
  if (object->slots != nullptr) return uint32_t(id) < object->slotCapacity ? &object->slots[id] : nullptr;
  RValue* cell = object->properties != nullptr ? PropertyMap_Find(object->properties, id) : nullptr;
  if (cell != nullptr || !create) return cell;
  // An Array answers its "length" without a cell until a first property of
  // its own arrives; the cell goes in first then, so the map's order is the
  // one it had when every Array was made with it.
  if (SharesArrayLength(object)) {
    RValue length = JS_ObjectValue(JS.arrayLength);
    StoreCell(object, NewCell(object, LengthId()), &length, 0);
    // When "length" itself was asked for, the cell just made is the answer; going on to NewCell
    // would insert the same id a second time.
    if (id == LengthId()) return PropertyMap_Find(object->properties, id);
  }
  return NewCell(object, id);
}

// An Array's private prototype, made on first use: a new object whose
// "constructor" is the array, in the array's cell 0.
ZQObjectBase* MakeArrayPrototype(ZQObjectBase* array) {
  GCOwnerScope owner(array);
  ZQObjectBase* prototype = JS_NewObject();
  // The prototype is hung on the array before its "constructor" is set, so it can already be
  // reached from the array while the next call allocates a cell and perhaps a map.
  JS_SetInternalObject(array, 0, prototype, 0);
  JS_SetOwnObject(prototype, "constructor", array, JS_ATTR_METHOD);
  return prototype;
}

}  // namespace

// ---- objects --------------------------------------------------------------------------

void JS_SetupObject(ZQObjectBase* object, const char* className, ZQObjectBase* prototype) {
  // The class name is kept as a pointer, not copied, so it must outlive the object; the callers
  // here pass literals. The three hooks are reset to the defaults, which is why Arrays and
  // Arguments objects install their own hooks only after this has run.
  object->className = className;
  object->prototype = prototype;
  if (prototype != nullptr) GC_WriteBarrier(object, prototype);
  object->flags |= OBJECT_FLAG_EXTENSIBLE;
  object->getOwnProperty = JS_DefaultGetOwnProperty;
  object->deleteProperty = JS_DefaultDeleteProperty;
  object->defineOwnProperty = JS_DefaultDefineOwnProperty;
}

ZQObjectBase* JS_NewObject() {
  ZQObjectBase* object = ZQObjectBase::Alloc(0, int32_t(VALUE_UNSET), false);
  JS_SetupObject(object, "Object", JS.objectPrototype);
  return object;
}

// Overwrites result without releasing it. A caller whose result may hold something frees it first,
// as JS_ConstructPlainObject does.
void JS_NewObjectValue(RValue* result) {
  ZQObjectBase* object = JS_NewObject();
  result->pObj = object;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
}

void JS_SetOwn(ZQObjectBase* object, const char* name, const RValue* value, uint32_t attributes) {
  // Stores directly, with no test of extensible, writable or configurable and no define hook,
  // which suits setting up built-in objects. On an object with a slot array, a name whose id lies
  // past the capacity has no cell and the value is dropped.
  GCOwnerScope owner(object);
  RValue* cell = OwnCell(object, Intern(name), true);
  if (cell != nullptr) StoreCell(object, cell, value, attributes);
}

void JS_SetOwnObject(ZQObjectBase* object, const char* name, ZQObjectBase* value, uint32_t attributes) {
  RValue v;
  v.pObj = value;
  v.flags = 0;
  // A null pointer is stored as the script value null, so that no cell says it is an object while
  // holding no pointer.
  v.kind = value != nullptr ? VALUE_OBJECT : VALUE_NULL;
  JS_SetOwn(object, name, &v, attributes);
}

void JS_SetOwnReal(ZQObjectBase* object, const char* name, double value, uint32_t attributes) {
  RValue v;
  RValue_MakeReal(&v, value);
  JS_SetOwn(object, name, &v, attributes);
}

void JS_SetOwnString(ZQObjectBase* object, const char* name, const char* value, uint32_t attributes) {
  RValue v;
  RValue_InitString(&v, value);
  JS_SetOwn(object, name, &v, attributes);
  // StoreCell took a reference of its own, so the local one has to be given back here.
  RValue_Free(&v);
}

void JS_SetInternalObject(ZQObjectBase* object, int32_t cell, ZQObjectBase* value, uint32_t attributes) {
  RValue* c = object->InternalCell(cell);
  RValue_Free(c);
  c->pObj = value;
  c->flags = attributes;
  c->kind = value != nullptr ? VALUE_OBJECT : VALUE_NULL;
  if (value != nullptr) GC_WriteBarrier(object, value);
}

ZQObjectBase* JS_InternalObject(ZQObjectBase* object, int32_t cell) {
  if (object == nullptr) return nullptr;
  // There are two internal cells, and the mask maps any number onto 0 or 1. For functions and
  // Arrays, cell 0 holds the prototype given to instances; cell 1 holds an element store, or the
  // target of a bound function.
  const RValue* c = object->internal != nullptr ? &object->internal[cell & 1] : nullptr;
  if (c != nullptr && RValue_Kind(c) == VALUE_OBJECT) return c->pObj;
  // Asking an Array for cell 0 may allocate, since its private prototype is made at this moment.
  // An empty cell 1 just gives null, which readers of elements take as an Array of length 0.
  if ((cell & 1) == 0 && IsArray(object)) return MakeArrayPrototype(object);
  return nullptr;
}

ZQObjectBase* JS_ElementStoreOf(ZQObjectBase* object) {
  if (object == nullptr || object->className == nullptr) return nullptr;
  if (strcmp(object->className, "Array") != 0 && strcmp(object->className, "Arguments") != 0) return nullptr;
  return JS_InternalObject(object, 1);
}

ZQObjectBase* JS_ArrayElementStore(ZQObjectBase* array) {
  // Only an Array gets a store made for it. An Arguments object gets the store it has, and any
  // other object, or null, gets null.
  if (array == nullptr || !IsArray(array)) return JS_ElementStoreOf(array);
  if (ZQObjectBase* store = JS_InternalObject(array, 1)) return store;
  GCOwnerScope owner(array);
  ZQObjectBase* store = ZQObjectBase::Alloc(0, int32_t(VALUE_UNSET), false);
  // slotCount is the script-visible length and slotCapacity the room in the block. A fresh store
  // must start at length 0 whatever it can hold.
  store->slotCount = 0;
  JS_SetInternalObject(array, 1, store, 0);
  return store;
}

bool JS_ArraySharesLength(ZQObjectBase* object) { return SharesArrayLength(object); }

// ---- property access --------------------------------------------------------------------

void JS_DefaultGetOwnProperty(ZQObjectBase* object, RValue* result, const char* name) {
  RValue_InitUnset(result);
  // An object without storage answers at once, before Intern can add the name to the table.
  if (object->properties == nullptr && object->slots == nullptr) return;
  RValue* cell = OwnCell(object, Intern(name), false);
  // This is a borrowed bitwise copy that includes the attribute flags. The caller must not free
  // it, and must take its own with RValue_Copy if the value has to outlive a change to the cell.
  if (cell != nullptr) *result = *cell;
}

bool JS_DefaultDeleteProperty(ZQObjectBase* object, RValue* result, const char* name, bool strict) {
  RValue_MakeBool(result, true);
  int64_t index = 0;
  if (object->className != nullptr &&
      (strcmp(object->className, "Array") == 0 || strcmp(object->className, "Arguments") == 0) &&
      ElementIndexOf(name, &index)) {
    ZQObjectBase* store = JS_InternalObject(object, 1);
    if (store == nullptr || store->slots == nullptr || index < 0 || index >= int64_t(store->slotCount)) {
      RValue_MakeBool(result, false);
      return false;
    }
    RValue* cell = &store->slots[index];
    // An element is as fixed as a named property of its attributes: one that
    // freeze or seal left non-configurable stays, as a frozen object's
    // property does (a hole, undefined with no attributes, goes as before).
    bool hole = RValue_Kind(cell) == VALUE_UNSET || (RValue_Kind(cell) == VALUE_UNDEFINED && cell->flags == 0);
    if (!hole && (cell->flags & VALUE_FLAG_CONFIGURABLE) == 0) {
      RValue_MakeBool(result, false);
      if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
      return false;
    }
    // The element turns into a hole, undefined with no attributes, and slotCount stays the same:
    // deleting element 1 of a three-element Array leaves a length of 3. The zero flags are what
    // the hole tests here and in PutArrayElement look for.
    RValue_Free(cell);
    cell->v64 = 0;
    cell->flags = 0;
    cell->kind = VALUE_UNDEFINED;
    return true;
  }
  // Looks the name up without adding it: a name that is not in the table cannot have a cell, so a
  // negative id simply means there is nothing to delete.
  int32_t id = Code_Variable_FindSlot(nullptr, name);
  RValue* cell = id >= 0 ? OwnCell(object, id, false) : nullptr;
  // The shared "length" is as fixed as a cell of attributes 0.
  bool sharedLength = cell == nullptr && id == LengthId() && SharesArrayLength(object);
  if (!sharedLength && (cell == nullptr || RValue_Kind(cell) == VALUE_UNSET)) return true;
  if (sharedLength || (cell->flags & VALUE_FLAG_CONFIGURABLE) == 0) {
    RValue_MakeBool(result, false);
    if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
    return false;
  }
  // The cell stays in its map or slot and is only marked unset. Lookups treat that as absent, and
  // a later store under the same name fills this cell again instead of inserting a new one.
  RValue_Free(cell);
  cell->v64 = 0;
  cell->flags = 0;
  cell->kind = VALUE_UNSET;
  return true;
}

// Checks a change against the present property and stores it. The kind of d is the new value or
// accessor pair, and its flags are the wanted attributes. Answers 1 when accepted; a refusal
// answers 2 with throwFlag and 0 without. Nothing is thrown here for a refusal: DefineOrThrow
// turns the 2 into a TypeError.
int JS_DefaultDefineOwnProperty(ZQObjectBase* object, const char* name, RValue* d, bool throwFlag) {
  GCOwnerScope owner(object);
  const int reject = throwFlag ? 2 : 0;
  RValue e;
  RValue_InitUnset(&e);
  if (ZQObjectBase* hook = FirstHookOwner(object, 0)) hook->getOwnProperty(object, &e, name);
  uint32_t dflags = d->flags;
  // A property that is unset or undefined counts as new: no attribute rules apply and only the
  // extensible flag decides. The cell may still be null when the object has a slot array too short
  // for the id.
  if (IsUndefinedOrUnset(&e)) {
    if (!object->IsExtensible()) return reject;
    RValue* cell = OwnCell(object, Intern(name), true);
    if (cell == nullptr) return reject;
    StoreCell(object, cell, d, dflags);
    return 1;
  }
  if (RValue_Kind(d) == VALUE_UNSET) return 1;
  if (SameKindAndValue(&e, d) && e.flags == d->flags) return 1;
  bool eConfigurable = (e.flags & VALUE_FLAG_CONFIGURABLE) != 0;
  // A property that is not configurable can become neither configurable nor enumerable again; a
  // request for either bit is refused before any value is compared.
  if (!eConfigurable) {
    if ((dflags & VALUE_FLAG_CONFIGURABLE) != 0) return reject;
    if ((dflags & VALUE_FLAG_ENUMERABLE) != 0 && (e.flags & VALUE_FLAG_ENUMERABLE) == 0) return reject;
  }
  bool eAccessor = JS_IsAccessorPair(&e), dAccessor = JS_IsAccessorPair(d);
  if (eAccessor != dAccessor) {
    if (!eConfigurable) return reject;
    // On a change between data and accessor, configurable and enumerable survive only if both the
    // old property and the request have them; the other bits come from the request. With an old
    // property that is configurable but not enumerable and a request for all three, the result is
    // configurable and writable only.
    dflags &= (e.flags & (VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_ENUMERABLE)) | ~uint32_t(VALUE_FLAG_CONFIGURABLE |
                                                                                        VALUE_FLAG_ENUMERABLE);
  } else if (eAccessor && dAccessor) {
    Error_Raise("these are both accessors i guess??");
  } else if (!eConfigurable && (e.flags & VALUE_FLAG_WRITABLE) == 0) {
    // A fixed, read-only value accepts a request only if it stays read-only and has the same kind
    // and the same value; what can still change is the enumerable bit being dropped.
    if ((dflags & VALUE_FLAG_WRITABLE) != 0 || RValue_Kind(&e) != RValue_Kind(d) || !JS_SameValue(&e, d)) return reject;
  }
  RValue* cell = OwnCell(object, Intern(name), true);
  if (cell == nullptr) return reject;
  StoreCell(object, cell, d, dflags);
  return 1;
}

// Reads a property of this object only. The hook may come from further up the chain, but it is
// called with object, so values held by prototypes are not found here.
void JS_GetPropertyFirstHook(ZQObjectBase* object, RValue* result, const char* name) {
  RValue_InitUnset(result);
  if (ZQObjectBase* hook = FirstHookOwner(object, 0)) hook->getOwnProperty(object, result, name);
}

namespace {

// One level of the lookup: 1 found on o (result set, borrowed), 0 not on o,
// -1 nothing from o upwards can hold it. id: the name interned, -2 until the
// first level that needs it.
int PropertyAtLevel(ZQObjectBase* o, RValue* result, const char* name, int32_t* id) {
  ZQObjectBase* hook = FirstHookOwner(o, 0);
  // The hook search ran from o to the top of the chain, so finding none means that no higher level
  // has one either and the caller can stop climbing.
  if (hook == nullptr) return -1;
  // The default hook's work is done in place so that one interned id serves the whole climb. An
  // object without storage is passed by before the name is interned; other hooks get the text and
  // look it up themselves.
  if (hook->getOwnProperty == JS_DefaultGetOwnProperty) {
    if (o->properties == nullptr && o->slots == nullptr) return 0;
    if (*id == -2) *id = Intern(name);
    RValue* cell = OwnCell(o, *id, false);
    if (cell == nullptr || RValue_Kind(cell) == VALUE_UNSET) return 0;
    *result = *cell;
    return 1;
  }
  hook->getOwnProperty(o, result, name);
  return RValue_Kind(result) != VALUE_UNSET ? 1 : 0;
}

}  // namespace

void JS_GetProperty(ZQObjectBase* object, RValue* result, const char* name) {
  RValue_InitUnset(result);
  int32_t id = -2;  // interned once for every level that uses the default hook
  // The first level that holds the name wins, even if its value is undefined. An accessor comes
  // back as the pair itself, borrowed and not called; JS_Get is the function that runs the getter.
  for (ZQObjectBase* o = object; o != nullptr; o = o->prototype) {
    int found = PropertyAtLevel(o, result, name, &id);
    if (found != 0) return;
  }
}

int JS_GetPropertyAtLevel(ZQObjectBase* level, RValue* result, const char* name) {
  RValue_InitUnset(result);
  int32_t id = -2;
  return PropertyAtLevel(level, result, name, &id);
}

// Reads a property as a script does. The result is an owned value that the caller frees, unlike
// the borrowed one from JS_GetProperty. The status is 0, or 2 when the getter left an exception
// unwinding; a missing property gives 0 and an unset result.
int JS_Get(ZQObjectBase* object, RValue* result, const char* name) {
  RValue found;
  JS_GetProperty(object, &found, name);
  if (JS_IsAccessorPair(&found)) {
    RValue_InitUnset(result);
    result->kind = VALUE_UNDEFINED;
    // The getter receives the object the read began on, not the prototype where the pair was
    // found, so an inherited getter sees the right this.
    return JS_CallGetter(object, result, &found);
  }
  RValue_Copy(result, &found);
  // The attributes belong to the cell, not to a value that has been read; left in, they would
  // travel on with the value.
  result->flags = 0;
  return 0;
}

bool JS_HasProperty(ZQObjectBase* object, const char* name) {
  RValue found;
  JS_GetProperty(object, &found, name);
  return RValue_Kind(&found) != VALUE_UNSET;
}

bool JS_CanPut(ZQObjectBase* object, const char* name) {
  RValue own;
  JS_GetPropertyFirstHook(object, &own, name);
  bool extensible = object->IsExtensible();
  if (!IsUndefinedOrUnset(&own)) {
    if (JS_IsAccessorPair(&own)) {
      ZQObjectBase* pair = own.pObj;
      // An accessor takes a value only if it has a setter, which is half 1 of the pair. The
      // writable bit plays no part for accessors.
      return pair->internal != nullptr && !IsUndefinedOrUnset(&pair->internal[1]);
    }
    return (own.flags & VALUE_FLAG_WRITABLE) != 0;
  }
  if (object->prototype == nullptr) return extensible;
  RValue inherited;
  JS_GetProperty(object->prototype, &inherited, name);
  if (IsUndefinedOrUnset(&inherited) || JS_IsAccessorPair(&inherited)) return extensible;
  // A read-only data property on a prototype also blocks the assignment: no own property of that
  // name is made to hide it, even on an extensible object.
  return (inherited.flags & VALUE_FLAG_WRITABLE) != 0;
}

int JS_DefineOwnPropertyByName(ZQObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
  ZQObjectBase* hook = FirstHookOwner(object, 2);
  if (hook == nullptr) return JS_DefaultDefineOwnProperty(object, name, descriptor, throwFlag);
  return hook->defineOwnProperty(object, name, descriptor, throwFlag);
}

namespace {

int DefineOrThrow(ZQObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
  // Only a refusal that asked for an exception gives 2; a quiet refusal gives 0 and passes as
  // success. The second test catches an exception raised while the define ran, which also has to
  // stop the caller.
  if (JS_DefineOwnPropertyByName(object, name, descriptor, throwFlag) == 2) {
    JS_ThrowTypeError("NoMessage");
    return 2;
  }
  return JS_Unwinding() ? 2 : 0;
}

void PutArrayElement(ZQObjectBase* array, RValue* value, const char* name) {
  int64_t index = 0;
  ZQObjectBase* store = ElementIndexOf(name, &index) ? JS_ArrayElementStore(array) : nullptr;
  if (store == nullptr) {
    // Not an element index (too large for one, or not all digits): a named property.
    JS_DefineOwnPropertyByName(array, name, value, false);
    return;
  }
  // An element written over keeps its flags (a sealed Array's stay
  // unconfigurable); a new one, or one written into a hole, has them all.
  uint32_t flags = JS_ATTR_ALL;
  // The store is read only below slotCount. For a write to index 7 of a three-element Array this
  // test fails, so the new element gets all attributes and JS_ElementStore_Set fills 3 to 6.
  if (index < int64_t(store->slotCount) && store->slots != nullptr) {
    const RValue* cell = &store->slots[index];
    bool hole = RValue_Kind(cell) == VALUE_UNSET || (RValue_Kind(cell) == VALUE_UNDEFINED && cell->flags == 0);
    if (!hole) flags = cell->flags;
  }
  JS_ElementStore_Set(store, uint32_t(index), value, flags);
}

}  // namespace

// Writes one element, growing the block and the length as needed. Answers false, with a RangeError
// thrown, for an index at or past the limit. The value must not point into this store's own cells,
// because growing frees the old block before the value is read; callers here pass locals or call
// arguments.
bool JS_ElementStore_Set(ZQObjectBase* store, uint32_t index, const RValue* value, uint32_t flags) {
  if (index >= JS_ELEMENT_LIMIT) {
    JS_ThrowRangeError("Array index beyond the largest array the runtime holds");
    return false;
  }
  GCOwnerScope owner(store);
  if (index >= store->slotCapacity) {
    // Grows by half, or straight to the index if that is not enough: from 8 cells, index 8 gives
    // 12 and index 100 gives 101. From capacity 1, half more is still 1, so index 1 gives 2. The
    // 64-bit sum cannot wrap, and the cap at the limit still leaves room because index is below
    // it.
    uint64_t capacity = uint64_t(store->slotCapacity) * 3 / 2;
    if (capacity <= index) capacity = uint64_t(index) + 1;
    if (capacity > JS_ELEMENT_LIMIT) capacity = JS_ELEMENT_LIMIT;
    auto* grown = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * capacity, kSource, __LINE__, true));
    // The cells move bitwise and their references move with them. Only the old block is freed, not
    // the values in it, which would otherwise be released while the new block still uses them.
    if (store->slots != nullptr) memcpy(static_cast<void*>(grown), store->slots, sizeof(RValue) * store->slotCapacity);
    for (uint64_t i = store->slotCapacity; i < capacity; ++i) RValue_InitUnset(&grown[i]);
    MemoryManager_Free(store->slots);
    store->slots = grown;
    store->slotCapacity = uint32_t(capacity);
  }
  if (index >= store->slotCount) {
    // Writing past the end fills the gap with undefined elements.
    for (uint32_t i = store->slotCount; i < index; ++i) {
      if (RValue_Kind(&store->slots[i]) != VALUE_UNSET) continue;
      store->slots[i].v64 = 0;
      // Gap elements get all attributes, which marks them as real undefined values and not holes.
      // With length 2 and a write to index 5, cells 2, 3 and 4 are filled and the length becomes
      // 6.
      store->slots[i].flags = JS_ATTR_ALL;
      store->slots[i].kind = VALUE_UNDEFINED;
    }
    store->slotCount = index + 1;
  }
  StoreCell(store, &store->slots[index], value, flags);
  return true;
}

bool JS_ElementStore_Resize(ZQObjectBase* store, uint32_t length) {
  if (length > JS_ELEMENT_LIMIT) {
    JS_ThrowRangeError("Array length beyond the largest array the runtime holds");
    return false;
  }
  uint32_t capacity = store->slotCapacity;
  // The block is cut or grown to exactly the new length, leaving no spare room. With capacity 12
  // and a new length of 3, cells 3 to 11 are released, three are moved and the capacity becomes 3.
  // A length of 0 leaves the store with a null block.
  if (length != capacity) {
    for (uint32_t i = length; i < capacity; ++i) RValue_Free(&store->slots[i]);
    RValue* cells = nullptr;
    if (length > 0) {
      cells = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * length, kSource, __LINE__, true));
      uint32_t kept = std::min(length, capacity);
      if (kept > 0) memcpy(static_cast<void*>(cells), store->slots, sizeof(RValue) * kept);
      for (uint32_t i = capacity; i < length; ++i) {
        cells[i].v64 = 0;
        // Cells added by a longer length have no attributes and so count as holes, unlike the gap
        // elements that JS_ElementStore_Set makes.
        cells[i].flags = 0;
        cells[i].kind = VALUE_UNDEFINED;
      }
    }
    MemoryManager_Free(store->slots);
    store->slots = cells;
    store->slotCapacity = length;
  }
  store->slotCount = length;
  return true;
}

// Reads object[key] into a borrowed result. For an Array it answers true whatever the key, with
// undefined when the index is outside the elements. For any other object the key becomes text,
// only own properties are searched, and false means there is none.
bool JS_GetElement(const RValue* object, const RValue* key, RValue* result) {
  RValue_InitUnset(result);
  if (RValue_Kind(object) != VALUE_OBJECT || object->pObj == nullptr) return false;
  ZQObjectBase* o = object->pObj;
  if (o->className != nullptr && strcmp(o->className, "Array") == 0) {
    result->kind = VALUE_UNDEFINED;
    if (RValue_Kind(key) == VALUE_UNDEFINED) return true;
    // Fractions are cut towards zero, so 1.7 reads element 1. A NaN key stays NaN and fails the
    // index >= 0 test below, which is written negated so that it never reaches the cast to size_t.
    double index = JS_IsNumberKind(key) ? std::trunc(JS_NumberOf(key)) : double(Arg_GetInt32(key, 0));
    ZQObjectBase* store = JS_InternalObject(o, 1);
    if (store == nullptr || store->slots == nullptr || !(index >= 0) || index >= double(store->slotCount)) return true;
    *result = store->slots[size_t(index)];  // a hole stays unset: absent
    return true;
  }
  RValue name;
  RValue_InitUnset(&name);
  if (JS_ToString(&name, key) != 0 || RValue_Kind(&name) != VALUE_STRING) {
    RValue_Free(&name);
    return false;
  }
  JS_GetPropertyFirstHook(o, result, StringText(&name));
  RValue_Free(&name);
  return RValue_Kind(result) != VALUE_UNSET;
}

void JS_Array_GetOwnProperty(ZQObjectBase* object, RValue* result, const char* name) {
  int64_t index = 0;
  if (!ElementIndexOf(name, &index)) {
    JS_DefaultGetOwnProperty(object, result, name);
    if (RValue_Kind(result) == VALUE_UNSET && strcmp(name, "length") == 0 && SharesArrayLength(object))
      *result = JS_ObjectValue(JS.arrayLength);
    return;
  }
  // Elements go through JS_GetElement, so an index past the end comes back as undefined and not
  // unset. A chain lookup therefore stops at the Array for it, while an unset hole inside the
  // length lets the lookup go on to the prototype.
  RValue array = JS_ObjectValue(object), key;
  RValue_MakeReal(&key, double(index));
  JS_GetElement(&array, &key, result);
}

void JS_Arguments_GetOwnProperty(ZQObjectBase* object, RValue* result, const char* name) {
  int64_t index = 0;
  // An index past the stored arguments falls through to the named properties, where JS_Put also
  // places a new one, because an Arguments object keeps the default define hook.
  if (ElementIndexOf(name, &index)) {
    ZQObjectBase* store = JS_InternalObject(object, 1);
    if (store != nullptr && store->slots != nullptr && index < int64_t(store->slotCount)) {
      RValue_InitUnset(result);
      *result = store->slots[index];  // borrowed, as every get-own hook hands out its cell
      return;
    }
  }
  JS_DefaultGetOwnProperty(object, result, name);
}

int JS_Array_DefineOwnProperty(ZQObjectBase* object, const char* name, RValue* descriptor, bool throwFlag) {
  int64_t index = 0;
  ZQObjectBase* store = ElementIndexOf(name, &index) ? JS_ArrayElementStore(object) : nullptr;
  if (store == nullptr) return JS_DefaultDefineOwnProperty(object, name, descriptor, throwFlag);
  // The element keeps the attributes the descriptor asks for, so that a frozen
  // or non-enumerable element behaves as one.
  RValue value = *descriptor;
  // Only the attributes change when the descriptor has no value and the element exists. If the
  // element is missing, the code below makes a new one that is undefined.
  if (RValue_Kind(descriptor) == VALUE_UNSET) {
    // No value in the descriptor: an existing element keeps its own.
    if (index < int64_t(store->slotCount) && RValue_Kind(&store->slots[index]) != VALUE_UNSET) {
      store->slots[index].flags = descriptor->flags;
      return 1;
    }
    value.kind = VALUE_UNDEFINED;
    value.v64 = 0;
  }
  // The local value is borrowed and the store takes its own copy. 0 means that the index was
  // beyond the limit and the RangeError has been thrown.
  return JS_ElementStore_Set(store, uint32_t(index), &value, descriptor->flags) ? 1 : 0;
}

// Assigns as a script does: a quick store for plain objects, then the JS_CanPut test, then the own
// data property, a setter found on the chain, or a new property. Answers 0 when done or quietly
// refused and 2 when an exception is unwinding. The value stays the caller's.
int JS_Put(ZQObjectBase* object, const RValue* value, const char* name, bool throwFlag) {
  if (object->getOwnProperty == JS_DefaultGetOwnProperty && object->defineOwnProperty == JS_DefaultDefineOwnProperty &&
      (object->className == nullptr ||
       (strcmp(object->className, "Array") != 0 && strcmp(object->className, "Arguments") != 0))) {
    // An own writable data property of a plain object takes the value as it is
    // (what the define step would do): one name lookup instead of several.
    RValue* cell = OwnCell(object, Intern(name), false);
    if (cell != nullptr && !IsUndefinedOrUnset(cell) && !JS_IsAccessorPair(cell) &&
        (cell->flags & VALUE_FLAG_WRITABLE) != 0) {
      GCOwnerScope owner(object);
      StoreCell(object, cell, value, cell->flags);
      return 0;
    }
  }
  if (!JS_CanPut(object, name)) {
    if (throwFlag) {
      JS_ThrowTypeError("NoMessage");
      return 2;
    }
    return 0;
  }
  RValue v = *value;  // borrowed: the define copies it
  RValue own;
  JS_GetPropertyFirstHook(object, &own, name);
  if (RValue_Kind(&own) != VALUE_UNSET && !JS_IsAccessorPair(&own)) {
    // Assigning to an existing property changes its value and not its attributes, so the present
    // flags are passed on with the new value.
    v.flags = own.flags;
    const char* cls = object->className != nullptr ? object->className : "";
    if (strcmp(cls, "Array") == 0) {
      PutArrayElement(object, &v, name);
      return 0;
    }
    int64_t index = 0;
    // Arguments elements are written straight into the store. The default define hook would make a
    // named property, which the get hook would never show because it reads the store first.
    if (strcmp(cls, "Arguments") == 0 && ElementIndexOf(name, &index)) {
      ZQObjectBase* store = JS_InternalObject(object, 1);
      if (store != nullptr && store->slots != nullptr && index < int64_t(store->slotCount)) {
        GCOwnerScope owner(object);
        StoreCell(store, &store->slots[index], &v, v.flags);
        return 0;
      }
    }
    return DefineOrThrow(object, name, &v, throwFlag);
  }
  RValue found;
  JS_GetProperty(object, &found, name);
  // Own and inherited accessors both end here, an Array's "length" among them. The setter is
  // called with the object assigned to as this, and gets a copy so that the value lasts through
  // whatever the setter runs.
  if (JS_IsAccessorPair(&found)) {
    RValue copy;
    RValue_Copy(&copy, value);
    int status = JS_CallSetter(object, &copy, &found);
    RValue_Free(&copy);
    return status;
  }
  v.flags = JS_ATTR_ALL;
  if (object->className != nullptr && strcmp(object->className, "Array") == 0 && AllDigits(name)) {
    PutArrayElement(object, &v, name);
    return 0;
  }
  return DefineOrThrow(object, name, &v, throwFlag);
}

bool JS_DeleteProperty(ZQObjectBase* object, const char* name, bool strict) {
  RValue result;
  RValue_MakeBool(&result, true);
  ZQObjectBase* hook = FirstHookOwner(object, 1);
  bool deleted = hook != nullptr ? hook->deleteProperty(object, &result, name, strict)
                                 : JS_DefaultDeleteProperty(object, &result, name, strict);
  return deleted;
}

bool JS_CanDelete(ZQObjectBase* object, const char* name, bool throwFlag) {
  RValue own;
  JS_GetPropertyFirstHook(object, &own, name);
  if (RValue_Kind(&own) == VALUE_UNDEFINED ||
      (RValue_Kind(&own) != VALUE_UNSET && (own.flags & VALUE_FLAG_CONFIGURABLE) != 0))
    return true;
  if (throwFlag) JS_ThrowTypeError("NoMessage");
  return false;
}

// A pair is known by the kind of the object it points to. The value itself is usually marked as a
// plain object, so code that hands out raw cells must test this before treating one as data.
bool JS_IsAccessorPair(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return (k == VALUE_OBJECT || k == VALUE_ACCESSOR) && v->pObj != nullptr &&
         v->pObj->objectKind == OBJECT_KIND_ACCESSOR;
}

bool JS_IsDataDescriptor(const RValue* v) {
  if (RValue_Kind(v) == VALUE_UNSET) return false;
  return !JS_IsAccessorPair(v);
}

bool JS_IsAccessorDescriptor(const RValue* v) { return JS_IsAccessorPair(v); }

// Looser than its name: undefined and null are the same as each other here, and numbers of
// different kinds are compared by value. The remaining cases need the same kind.
bool JS_SameValue(const RValue* a, const RValue* b) {
  uint32_t ka = RValue_Kind(a), kb = RValue_Kind(b);
  if ((ka == VALUE_UNDEFINED || ka == VALUE_NULL) && (kb == VALUE_UNDEFINED || kb == VALUE_NULL)) return true;
  if (JS_IsNumberKind(a) && JS_IsNumberKind(b)) return JS_NumbersEqual(a, b);
  return SameKindAndValue(a, b);
}

// Builds the object that stands for a getter and setter, the getter in cell 0 and the setter in
// cell 1. It has no prototype, and its objectKind is what JS_IsAccessorPair looks for. A half that
// is neither an object nor undefined leaves its cell as it was, and calls then treat that half as
// missing.
ZQObjectBase* JS_MakeAccessorPair(const RValue* getter, const RValue* setter) {
  ZQObjectBase* pair = ZQObjectBase::Alloc(0, int32_t(VALUE_UNSET), false);
  JS_SetupObject(pair, "Object", nullptr);
  pair->objectKind = OBJECT_KIND_ACCESSOR;
  GCOwnerScope owner(pair);
  const RValue* halves[2] = {getter, setter};
  for (int i = 0; i < 2; ++i) {
    RValue* cell = pair->InternalCell(i);
    const RValue* h = halves[i];
    if (h == nullptr || (RValue_Kind(h) != VALUE_OBJECT && RValue_Kind(h) != VALUE_ACCESSOR) || h->pObj == nullptr) {
      if (h != nullptr && RValue_Kind(h) == VALUE_UNDEFINED) {
        cell->kind = VALUE_UNDEFINED;
      }
      continue;
    }
    cell->pObj = h->pObj;
    cell->flags = 0;
    cell->kind = VALUE_ACCESSOR;
    GC_WriteBarrier(pair, h->pObj);
  }
  return pair;
}

// Turns a script descriptor object into the form the define hooks take: value or accessor pair in
// r, attributes in its flags. Answers 1 for a bad descriptor without throwing. r is released
// first, so it must hold a valid value on entry, and it is left untouched when value is no object.
int JS_ToPropertyDescriptor(RValue* r, const RValue* value) {
  if (RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) return 1;
  ZQObjectBase* o = value->pObj;
  RValue_Free(r);
  r->v64 = 0;
  r->flags = 0;
  r->kind = VALUE_UNDEFINED;
  RValue field;
  bool hasValue = JS_HasProperty(o, "value");
  if (hasValue) {
    JS_GetProperty(o, &field, "value");
    RValue_Copy(r, &field);
    r->flags = 0;
  }
  static const char* const kBits[3] = {"enumerable", "configurable", "writable"};
  uint32_t flags = 0;
  for (int i = 0; i < 3; ++i) {
    if (!JS_HasProperty(o, kBits[i])) continue;
    JS_GetProperty(o, &field, kBits[i]);
    // The position in kBits is the bit number, so the order of the names must match the attribute
    // flags. A descriptor with enumerable and writable true gives 1 | 4 = 5; a field that is
    // missing counts as false.
    if (JS_ToBoolean(&field)) flags |= 1u << i;
  }
  RValue halves[2];
  bool present[2] = {false, false};
  static const char* const kHalves[2] = {"get", "set"};
  for (int i = 0; i < 2; ++i) {
    RValue_InitUnset(&halves[i]);
    if (!JS_HasProperty(o, kHalves[i])) continue;
    JS_GetProperty(o, &field, kHalves[i]);
    bool callable = JS_IsCallable(&field);
    // Each half must be callable or undefined, and neither may appear together with a "value"
    // field, since a property is either data or accessor.
    if ((!callable && RValue_Kind(&field) != VALUE_UNDEFINED) || hasValue) {
      RValue_Free(r);
      r->kind = VALUE_UNDEFINED;
      return 1;
    }
    halves[i] = field;
    present[i] = true;
  }
  if (present[0] || present[1]) {
    RValue_Free(r);
    ZQObjectBase* pair = JS_MakeAccessorPair(present[0] ? &halves[0] : nullptr, present[1] ? &halves[1] : nullptr);
    r->pObj = pair;
    r->kind = VALUE_OBJECT;
  }
  // Set last, because storing the value or the pair above leaves the flags at zero.
  r->flags = flags;
  return 0;
}

// The reverse of JS_ToPropertyDescriptor: makes a plain object with value and writable, or get and
// set, followed by enumerable and configurable. An unset p takes the accessor form with both
// halves undefined. The old content of result is not released.
void JS_FromPropertyDescriptor(RValue* result, const RValue* p) {
  ZQObjectBase* d = JS_NewObject();
  GCOwnerScope owner(d);
  RValue v;
  if (JS_IsAccessorPair(p) || RValue_Kind(p) == VALUE_UNSET) {
    ZQObjectBase* pair = JS_IsAccessorPair(p) ? p->pObj : nullptr;
    static const char* const kHalves[2] = {"get", "set"};
    for (int i = 0; i < 2; ++i) {
      const RValue* cell = pair != nullptr && pair->internal != nullptr ? &pair->internal[i] : nullptr;
      if (cell != nullptr && RValue_Kind(cell) == VALUE_ACCESSOR) {
        v.pObj = cell->pObj;
        // Inside a pair the functions are marked as accessor halves; a script must see an ordinary
        // function object, so the kind is changed on the way out.
        v.kind = VALUE_OBJECT;
      } else {
        v.v64 = 0;
        v.kind = VALUE_UNDEFINED;
      }
      v.flags = JS_ATTR_ALL;
      JS_DefineOwnPropertyByName(d, kHalves[i], &v, false);
    }
  } else {
    RValue_Copy(&v, p);
    v.flags = p->flags | JS_ATTR_ALL;
    JS_DefineOwnPropertyByName(d, "value", &v, false);
    RValue_Free(&v);
    RValue_MakeBool(&v, (p->flags & VALUE_FLAG_WRITABLE) != 0);
    v.flags = JS_ATTR_ALL;
    JS_DefineOwnPropertyByName(d, "writable", &v, false);
  }
  RValue_MakeBool(&v, (p->flags & VALUE_FLAG_ENUMERABLE) != 0);
  v.flags = JS_ATTR_ALL;
  JS_DefineOwnPropertyByName(d, "enumerable", &v, false);
  RValue_MakeBool(&v, (p->flags & VALUE_FLAG_CONFIGURABLE) != 0);
  v.flags = JS_ATTR_ALL;
  JS_DefineOwnPropertyByName(d, "configurable", &v, false);
  result->pObj = d;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
}

// ---- functions ------------------------------------------------------------------------------

bool JS_IsFunctionObject(const ZQObjectBase* object) {
  // The casts to CScriptRef further down depend on this test, so the function kind must be given
  // only to objects that really are CScriptRef.
  return object != nullptr && object->objectKind == OBJECT_KIND_FUNCTION;
}

bool JS_IsCallable(const RValue* value) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
    case VALUE_STRING:
    case VALUE_UNDEFINED:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_NULL:
    case VALUE_BOOL:
    case VALUE_UNSET: return false;
    case VALUE_OBJECT: return JS_IsFunctionObject(value->pObj);
    default: Error_Raise("unhandled type for JS_IsCallable %d", int(RValue_Kind(value))); return false;
  }
}

namespace {

// The common start of native, wrapped and script functions. "length" gets no attributes, so
// scripts can neither change nor delete it; JS_FunctionLength reads it back when missing arguments
// have to be filled in.
CScriptRef* NewFunctionObject(int32_t length) {
  auto* f = new CScriptRef(0, int32_t(VALUE_UNSET));
  JS_SetupObject(f, "Function", JS.functionPrototype);
  f->hasInstance = JS_HasInstance;
  RValue len;
  RValue_MakeReal(&len, double(length));
  RValue* cell = OwnCell(f, LengthId(), true);
  StoreCell(f, cell, &len, 0);
  return f;
}

// Built-in variable routines wrapped as functions keep the routine here.
struct CallCppBuiltin : ValueOwnedObject {
  JSBuiltinVariableRoutine routine;
};

JSBuiltinVariableRoutine CallCppRoutine(ZQObjectBase* f) {
  RValue found;
  JS_DefaultGetOwnProperty(f, &found, "[[Call_Cpp_Builtin]]");
  if (RValue_Kind(&found) != VALUE_PTR || found.ptr == nullptr) return nullptr;
  return static_cast<CallCppBuiltin*>(found.ptr)->routine;
}

// A built-in variable reached as a property is the whole variable, as its name
// read or stored without brackets is: index 0 would read element 0 of an
// argument that holds a number (an error that ends the game) and would store
// the value as element 0, making the argument an array. A getter call has no
// value, a setter call no result.
void RunBuiltinVariable(JSBuiltinVariableRoutine routine, ZQObjectBase* self, RValue* result, RValue* value) {
  auto* instance = reinterpret_cast<CInstance*>(self);
  if (value == nullptr) {
    RValue_Free(result);
    RValue_InitUnset(result);
    routine(instance, ARRAY_INDEX_NONE, result);
  } else {
    routine(instance, ARRAY_INDEX_NONE, value);
  }
}

}  // namespace

// Reads the function's own "length" cell and not the code's argument count. A missing or
// non-numeric cell gives 0, which means that no arguments are padded.
int32_t JS_FunctionLength(ZQObjectBase* function) {
  RValue* cell = OwnCell(function, LengthId(), false);
  if (cell == nullptr || !JS_IsNumberKind(cell)) return 0;
  return int32_t(JS_NumberOf(cell));
}

CScriptRef* JS_MakeNativeFunction(JSNativeHandler handler, int32_t length, bool constructible) {
  CScriptRef* f = NewFunctionObject(length);
  f->handler = handler;
  if (constructible) f->construct = JS_ConstructPlainObject;
  return f;
}

ZQObjectBase* JS_MakeNativeAccessor(JSNativeHandler getter, JSNativeHandler setter) {
  RValue g, s;
  RValue_InitUnset(&g);
  RValue_InitUnset(&s);
  if (getter != nullptr) {
    g.pObj = JS_MakeNativeFunction(getter, 0, false);
    g.kind = VALUE_OBJECT;
  }
  if (setter != nullptr) {
    s.pObj = JS_MakeNativeFunction(setter, 0, false);
    s.kind = VALUE_OBJECT;
  }
  return JS_MakeAccessorPair(&g, &s);
}

CScriptRef* JS_MakeCallCppBuiltinFunction(JSBuiltinVariableRoutine routine, int32_t length) {
  CScriptRef* f = NewFunctionObject(length);
  f->construct = JS_ConstructPlainObject;
  auto* holder = new CallCppBuiltin;
  holder->routine = routine;
  RValue p;
  RValue_MakePtr(&p, holder);
  RValue* cell = OwnCell(f, Intern("[[Call_Cpp_Builtin]]"), true);
  RValue_Free(cell);
  *cell = p;
  // The flag marks the cell as the owner of the holder, so that releasing the cell releases the
  // holder with it. The holder must not be shared with a second cell.
  cell->flags = VALUE_FLAG_OWNS_POINTER;
  return f;
}

ZQObjectBase* JS_MakeBuiltinVariableAccessor(JSBuiltinVariableRoutine getter, JSBuiltinVariableRoutine setter) {
  RValue g, s;
  RValue_InitUnset(&g);
  RValue_InitUnset(&s);
  if (getter != nullptr) {
    g.pObj = JS_MakeCallCppBuiltinFunction(getter, 0);
    g.kind = VALUE_OBJECT;
  }
  if (setter != nullptr) {
    s.pObj = JS_MakeCallCppBuiltinFunction(setter, 1);
    s.kind = VALUE_OBJECT;
  }
  return JS_MakeAccessorPair(&g, &s);
}

CScriptRef* JS_MakeScriptFunction(int32_t scriptIndex, ZQObjectBase* scope) {
  CScript* script = Script_Get(scriptIndex);
  if (script == nullptr) return nullptr;
  CCode* code = script->GetCode();
  CScriptRef* f = NewFunctionObject(code != nullptr ? code->argumentCount : 0);
  GCOwnerScope owner(f);
  f->script = script;
  f->code = code;
  if (scope != nullptr) {
    // The scope is the object whose variables the function can see from its place of creation;
    // RunScript links it to the Locals of each call as their outer scope.
    f->scope.pObj = scope;
    f->scope.flags = 0;
    f->scope.kind = VALUE_OBJECT;
    GC_WriteBarrier(f, scope);
  }
  f->construct = JS_ConstructScriptFunction;
  // Each script function gets its own prototype object with a "constructor" link back to it. It
  // sits in cell 0, where JS_ConstructScriptFunction takes the prototype for new objects and
  // JS_HasInstance looks for the one to compare.
  ZQObjectBase* prototype = ZQObjectBase::Alloc(0, int32_t(VALUE_UNSET), false);
  JS_SetupObject(prototype, "FunctionPrototype", JS.objectPrototype);
  JS_SetOwnObject(prototype, "constructor", f, JS_ATTR_METHOD);
  JS_SetInternalObject(f, 0, prototype, JS_ATTR_METHOD);
  return f;
}

void JS_MakeArray(RValue* result, int32_t capacity) {
  ZQObjectBase* array = JS_NewObject();
  GCOwnerScope owner(array);
  JS_SetupObject(array, "Array", JS.arrayPrototype);
  // These must follow JS_SetupObject, which resets the hooks. Delete keeps the default hook,
  // because that one handles elements itself.
  array->getOwnProperty = JS_Array_GetOwnProperty;
  array->defineOwnProperty = JS_Array_DefineOwnProperty;
  // Nothing more until it is needed: the "length" is the shared accessor pair
  // until a property of its own arrives, the private prototype (cell 0) is
  // made when first asked for, and the element store (cell 1) when the first
  // element arrives (JS_ArrayElementStore). A document of many small Arrays
  // pays one object for each.
  if (capacity > 0) {
    ZQObjectBase* store = ZQObjectBase::Alloc(uint32_t(capacity), int32_t(VALUE_UNSET), true);
    // The capacity only reserves room: the Array still has length 0 until elements are stored.
    store->slotCount = 0;
    JS_SetInternalObject(array, 1, store, 0);
  }
  result->pObj = array;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
}

namespace {

ZQObjectBase* ArrayStoreOf(CInstance* self) {
  auto* array = reinterpret_cast<ZQObjectBase*>(self);
  if (array == nullptr || array->className == nullptr || strcmp(array->className, "Array") != 0) return nullptr;
  return JS_InternalObject(array, 1);
}

void ArrayGetLength(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* store = ArrayStoreOf(self);
  RValue_Free(&result);
  RValue_MakeReal(&result, store != nullptr ? double(store->slotCount) : 0.0);
}

void ArraySetLength(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
  auto* array = reinterpret_cast<ZQObjectBase*>(self);
  if (array == nullptr || !IsArray(array)) return;
  // The unsigned argument reader: a value that is no number (a text that
  // does not start with a digit, undefined) raises its runtime error. Where
  // that error is let pass, the elements stay as they were rather than
  // being cut to the 0 that the reader answers.
  RValue undefined = {};
  undefined.kind = VALUE_UNDEFINED;
  const RValue* value = argc > 0 ? &args[0] : &undefined;
  uint32_t length = 0;
  bool refused = false;
  {
    const ErrorWatch errors;
    length = Arg_GetUInt32(value, 0);
    refused = errors.Raised();
  }
  if (refused || JS_Unwinding()) return;
  if (!array->IsExtensible()) {
    // An Array that takes no new properties gets no new cells, and a cut
    // stops above its last element that cannot be deleted (frozen or sealed
    // ones): the length never empties what delete may not.
    ZQObjectBase* held = ArrayStoreOf(self);
    uint32_t count = held != nullptr && held->slots != nullptr ? held->slotCount : 0;
    // Growing would add elements, which an object that takes no new properties refuses without an
    // error.
    if (length > count) return;
    for (uint32_t i = count; i > length; --i) {
      const RValue* cell = &held->slots[i - 1];
      bool hole = RValue_Kind(cell) == VALUE_UNSET || (RValue_Kind(cell) == VALUE_UNDEFINED && cell->flags == 0);
      if (!hole && (cell->flags & VALUE_FLAG_CONFIGURABLE) == 0) {
        // The cut stops just above the fixed element. With 5 elements, a fixed one at index 2 and
        // a wanted length of 0, the loop passes i = 5 and 4, finds the fixed cell at i = 3 and
        // keeps a length of 3.
        length = i;
        break;
      }
    }
  }
  // An Array without elements stays without a store when cut to nothing.
  ZQObjectBase* store = length > 0 ? JS_ArrayElementStore(array) : ArrayStoreOf(self);
  if (store != nullptr) JS_ElementStore_Resize(store, length);
}

}  // namespace

bool JS_MakeArrayOfHoles(RValue* result, uint32_t length) {
  if (length > JS_ELEMENT_LIMIT) return false;
  JS_MakeArray(result, 0);
  if (length == 0) return true;
  ZQObjectBase* store = JS_ArrayElementStore(result->pObj);
  JS_ElementStore_Resize(store, length);
  // Resize fills new cells with undefined, so they are set to unset here; reads then report them
  // as absent and not as undefined values. A length over the limit has already answered false,
  // without an exception and without touching result.
  for (uint32_t i = 0; i < length; ++i) RValue_InitUnset(&store->slots[i]);
  return true;
}

ZQObjectBase* JS_MakeArrayLengthAccessor() { return JS_MakeNativeAccessor(ArrayGetLength, ArraySetLength); }

uint32_t JS_ArrayLength(ZQObjectBase* array) {
  ZQObjectBase* store = ArrayStoreOf(reinterpret_cast<CInstance*>(array));
  return store != nullptr ? store->slotCount : 0;
}

// ---- bound functions -----------------------------------------------------------------
// A bound function keeps its target in cell 1, its this in the bound-self
// value and the arguments given to bind in "[[BoundArgs]]"; it has no handler
// and no script of its own. Calls, new and instanceof go through to the target
// with the bound this and arguments first: that is what a script binds a
// function for, and a bound function that ran nothing would drop the call
// without a word.

CScriptRef* JS_BoundTarget(ZQObjectBase* f) {
  if (!JS_IsFunctionObject(f)) return nullptr;
  auto* function = static_cast<CScriptRef*>(f);
  // A bound function is known by what it lacks, a handler, a script and code, together with a
  // function in cell 1. A wrapped built-in variable lacks the same three but has no function
  // there, so it gives null.
  if (function->handler != nullptr || function->script != nullptr || function->code != nullptr) return nullptr;
  ZQObjectBase* target = JS_InternalObject(f, 1);
  return target != nullptr && JS_IsFunctionObject(target) ? static_cast<CScriptRef*>(target) : nullptr;
}

ZQObjectBase* JS_BoundArguments(ZQObjectBase* bound) {
  RValue found;
  JS_DefaultGetOwnProperty(bound, &found, "[[BoundArgs]]");
  ZQObjectBase* store = RValue_Kind(&found) == VALUE_OBJECT && found.pObj != nullptr
                            ? JS_ElementStoreOf(found.pObj)
                            : nullptr;
  return store != nullptr && store->slots != nullptr && store->slotCount > 0 ? store : nullptr;
}

namespace {

// The bound arguments followed by the call's own, in a new block (null when none).
RValue* BoundArguments(ZQObjectBase* bound, int argc, RValue* args, int* count) {
  ZQObjectBase* store = JS_BoundArguments(bound);
  uint32_t boundCount = store != nullptr ? store->slotCount : 0;
  *count = int(boundCount) + argc;
  if (*count == 0) return nullptr;
  auto* all = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * size_t(*count), kSource, __LINE__, true));
  for (uint32_t i = 0; i < boundCount; ++i) {
    // The values are borrowed bitwise, so whoever frees the block must not free the values in it.
    // With 1 and 2 bound and 3 passed in the call, the block holds 1, 2, 3 and count is 3.
    all[i] = store->slots[i];
    if (RValue_Kind(&all[i]) == VALUE_UNSET) {
      all[i].v64 = 0;
      all[i].kind = VALUE_UNDEFINED;
    }
    all[i].flags = 0;
  }
  for (int i = 0; i < argc; ++i) all[boundCount + uint32_t(i)] = args[i];
  return all;
}

void BoundConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
  auto* bound = reinterpret_cast<ZQObjectBase*>(self);
  CScriptRef* target = JS_BoundTarget(bound);
  if (target == nullptr || target->construct == nullptr) {
    JS_ThrowTypeError("Trying to construct something that does not have a constructor");
    return;
  }
  int count = 0;
  RValue* all = BoundArguments(bound, argc, args, &count);
  GCOwnerScope owner(target);
  // The target is passed as self so that a script target gives the new object the target's own
  // prototype. The bound this has no part in construction.
  NativeCall_Run(target->construct, result, reinterpret_cast<CInstance*>(target), other, count, all);
  MemoryManager_Free(all);
}

int BoundHasInstance(ZQObjectBase* bound, RValue* value) {
  CScriptRef* target = JS_BoundTarget(bound);
  if (target == nullptr || target->hasInstance == nullptr) return 0;
  return target->hasInstance(target, value);
}

void ThrowNoMessage(RValue&, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("NoMessage"); }

}  // namespace

CScriptRef* JS_MakeBoundFunction(CScriptRef* target, const RValue* self, int argc, RValue* args) {
  auto* f = new CScriptRef(0, int32_t(VALUE_UNSET));
  GCOwnerScope owner(f);
  JS_SetupObject(f, "Function", JS.functionPrototype);
  // The target's properties are copied first, so the entries set below replace the copies. The
  // other way round, the target's "length" would overwrite the reduced one.
  ZQObjectBase::CopyProperties(f, target);
  ZQObjectBase* poison = JS_MakeNativeAccessor(ThrowNoMessage, ThrowNoMessage);
  JS_SetOwnObject(f, "caller", poison, 0);
  JS_SetOwnObject(f, "arguments", poison, 0);
  // Bound arguments no longer count as expected ones: 3 parameters with 1 bound leave 2, while 1
  // parameter with 3 bound would give -2 and is held at 0.
  int32_t length = JS_FunctionLength(target) - argc;
  RValue len;
  RValue_MakeReal(&len, double(length > 0 ? length : 0));
  StoreCell(f, OwnCell(f, LengthId(), true), &len, 0);
  // Only an object is kept as the bound this. Without one, JS_CallFunction goes on with the this
  // of the call.
  if (RValue_Kind(self) == VALUE_OBJECT && self->pObj != nullptr) {
    f->boundSelf.pObj = self->pObj;
    f->boundSelf.flags = 0;
    f->boundSelf.kind = VALUE_OBJECT;
    GC_WriteBarrier(f, self->pObj);
  }
  RValue bound;
  JS_MakeArray(&bound, argc);
  // With no arguments to bind, JS_MakeArray makes no store and this is null, which does no harm
  // because the loop then never runs.
  ZQObjectBase* store = JS_InternalObject(bound.pObj, 1);
  for (int i = 0; i < argc; ++i) JS_ElementStore_Set(store, uint32_t(i), &args[i], JS_ATTR_ALL);
  JS_SetOwn(f, "[[BoundArgs]]", &bound, 0);
  JS_SetInternalObject(f, 1, target, 0);
  f->construct = BoundConstruct;
  f->hasInstance = BoundHasInstance;
  return f;
}

void JS_CreateArgumentsObject(RValue* result, CScriptRef* function, int argc, RValue* args, bool noCallee) {
  ZQObjectBase* o = JS_NewObject();
  GCOwnerScope owner(o);
  o->className = "Arguments";
  o->getOwnProperty = JS_Arguments_GetOwnProperty;
  JS_SetOwnReal(o, "length", double(argc), JS_ATTR_METHOD);
  int32_t length = function != nullptr ? JS_FunctionLength(function) : 0;
  // The store covers the declared parameters as well as the arguments passed. With 3 parameters
  // and argc 1 it has 3 cells, the last two undefined, while "length" says 1.
  uint32_t cells = uint32_t(length > argc ? length : argc);
  ZQObjectBase* store = ZQObjectBase::Alloc(cells, int32_t(VALUE_UNDEFINED), cells > 0);
  store->slotCount = cells;
  for (int i = 0; i < argc; ++i) {
    RValue_Copy(&store->slots[i], &args[i]);
    store->slots[i].flags = JS_ATTR_ALL;
    GC_WriteBarrierValue(store, &args[i]);
  }
  JS_SetInternalObject(o, 1, store, 0);
  if (!noCallee && function != nullptr) {
    RValue callee;
    callee.pObj = function;
    callee.flags = JS_ATTR_METHOD;
    callee.kind = VALUE_OBJECT;
    JS_DefineOwnPropertyByName(o, "callee", &callee, false);
  }
  result->pObj = o;
  result->flags = 0;
  result->kind = VALUE_OBJECT;
}

namespace {

// Runs a script function's code with self as this; status 0 or 2.
int RunScript(ZQObjectBase* self, RValue* result, CScriptRef* f, int argc, RValue* args, bool padArguments,
              bool freeLocalsUnlessKept) {
  CCode* code = f->code != nullptr ? f->code : (f->script != nullptr ? f->script->GetCode() : nullptr);
  if (code == nullptr) return JS_Unwinding() ? 2 : 0;
  // The block must hold the larger of the game-wide local count and the count this code needs.
  ZQObjectBase* locals = Locals_Create(std::max(Code_Variable_GameLocalCount(), code->localsCount));
  if (RValue_Kind(&f->scope) == VALUE_OBJECT && f->scope.pObj != nullptr) {
    locals->outerScope = f->scope.pObj;
    GC_WriteBarrier(locals, f->scope.pObj);
  }
  RValue* padded = nullptr;
  if (padArguments) {
    int32_t length = JS_FunctionLength(f);
    if (length > argc) {
      padded = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * size_t(length), kSource, __LINE__, true));
      for (int i = 0; i < argc; ++i) padded[i] = args[i];
      // Parameters without an argument get undefined, so code that reads all its declared
      // parameters finds a value for each. The padded block borrows the caller's values and is
      // freed without releasing them.
      for (int i = argc; i < length; ++i) {
        padded[i].v64 = 0;
        padded[i].flags = 0;
        padded[i].kind = VALUE_UNDEFINED;
      }
      args = padded;
      argc = length;
    }
  }
  RValue argumentsObject;
  RValue_InitUnset(&argumentsObject);
  if ((code->flags & CODE_FLAG_ARGUMENTS) != 0) JS_CreateArgumentsObject(&argumentsObject, f, argc, args, false);
  // The arguments are copies the machine takes references of.
  RValue* copies = argc > 0 ? static_cast<RValue*>(
                                  MemoryManager_Alloc(sizeof(RValue) * size_t(argc), kSource, __LINE__, true))
                            : nullptr;
  for (int i = 0; i < argc; ++i) RValue_Copy(&copies[i], &args[i]);
  auto* instance = reinterpret_cast<CInstance*>(self);
  VM::Exec(code, instance, instance, result, locals, argc, copies, 0,
           RValue_Kind(&argumentsObject) == VALUE_OBJECT ? argumentsObject.pObj : nullptr);
  MemoryManager_Free(copies);
  MemoryManager_Free(padded);
  // Code that uses its arguments object also keeps its Locals, except in getter and setter calls,
  // which pass freeLocalsUnlessKept. CODE_FLAG_KEEP_LOCALS keeps them in both cases.
  bool keep = (code->flags & CODE_FLAG_KEEP_LOCALS) != 0 ||
              (!freeLocalsUnlessKept && (code->flags & CODE_FLAG_ARGUMENTS) != 0);
  // A function value made inside the call keeps the Locals as its scope.
  if (!keep && (locals->flags & OBJECT_FLAG_CAPTURED) == 0) ZQObjectBase::Free(locals, false);
  return JS_Unwinding() ? 2 : 0;
}

}  // namespace

// Runs a function by the first form that fits: script code, bound target, wrapped built-in
// variable, native handler. Answers 0 when done, 1 for a null function and 2 when an exception is
// unwinding. If no form fits, it answers as though done and leaves result alone.
int JS_CallFunction(ZQObjectBase* self, RValue* result, CScriptRef* f, int argc, RValue* args) {
  if (f == nullptr) return 1;
  // A native that calls a native (toLocaleString whose toString is itself)
  // recurses without a machine run between: give up the call here as a
  // machine run would, as though an exception ended it.
  if (VM_NativeStackOverflow()) return 2;
  // The replacement comes before the bound call recurses, so with functions bound twice the
  // innermost this wins: if f is bound to a, and f is then bound again to b, calling the second
  // one first takes b, then reaches f and takes a.
  if (RValue_Kind(&f->boundSelf) == VALUE_OBJECT && f->boundSelf.pObj != nullptr) self = f->boundSelf.pObj;
  if (f->script != nullptr || f->code != nullptr) return RunScript(self, result, f, argc, args, true, false);
  if (CScriptRef* target = f->handler == nullptr ? JS_BoundTarget(f) : nullptr) {
    int count = 0;
    RValue* all = BoundArguments(f, argc, args, &count);
    int status = JS_CallFunction(self, result, target, count, all);
    MemoryManager_Free(all);
    return status;
  }
  if (JSBuiltinVariableRoutine routine = CallCppRoutine(f)) {
    // A wrapped built-in variable: a getter without arguments, a setter with one.
    RunBuiltinVariable(routine, self, result, argc == 0 ? nullptr : &args[0]);
    return JS_Unwinding() ? 2 : 0;
  }
  if (f->handler != nullptr) {
    GCOwnerScope owner(self);
    auto* instance = reinterpret_cast<CInstance*>(self);
    if (f->instanceSelf) instance = Instance_Checked(instance);
    // A built-in of the table reads up to its registered count: fewer
    // arguments get undefined in the missing places, never what lies below
    // them on the caller's stack.
    RValue local[16];
    // Up to 16 places come from the stack block and only larger counts allocate. The handler is
    // still given the real argc, so it can tell passed arguments from filled ones.
    RValue* padded = args;
    if (argc < f->builtinArgCount) {
      padded = f->builtinArgCount <= 16 ? local
                                        : static_cast<RValue*>(MemoryManager_Alloc(
                                              sizeof(RValue) * size_t(f->builtinArgCount), kSource, __LINE__, false));
      for (int i = 0; i < argc; ++i) padded[i] = args[i];
      for (int i = argc; i < f->builtinArgCount; ++i) Function_MissingArgument(&padded[i]);
    }
    NativeCall_Run(f->handler, *result, instance, instance, argc, padded, f->builtinBitArgs);
    // Only the allocated block is freed; padded may also be the caller's own array or the local
    // one.
    if (padded != args && padded != local) MemoryManager_Free(padded);
  }
  return JS_Unwinding() ? 2 : 0;
}

int JS_CallValue(ZQObjectBase* self, RValue* result, const RValue* value, int argc, RValue* args) {
  // Status 1 tells the caller that the value is no function; nothing has been thrown at that
  // point.
  if (RValue_Kind(value) != VALUE_OBJECT || !JS_IsFunctionObject(value->pObj)) return 1;
  return JS_CallFunction(self, result, static_cast<CScriptRef*>(value->pObj), argc, args);
}

namespace {

int CallAccessorHalf(ZQObjectBase* self, RValue* result, const RValue* accessor, int which, RValue* value) {
  if (!JS_IsAccessorPair(accessor)) return 0;
  ZQObjectBase* pair = accessor->pObj;
  const RValue* half = pair->internal != nullptr ? &pair->internal[which] : nullptr;
  // A missing getter reads as undefined, and a missing setter drops the value without an error.
  // result is touched only for the getter, since JS_CallSetter passes null for it.
  if (half == nullptr || (RValue_Kind(half) != VALUE_ACCESSOR && RValue_Kind(half) != VALUE_OBJECT) ||
      !JS_IsFunctionObject(half->pObj)) {
    if (which == 0) {
      RValue_Free(result);
      result->v64 = 0;
      result->flags = 0;
      result->kind = VALUE_UNDEFINED;
    }
    return 0;
  }
  auto* f = static_cast<CScriptRef*>(half->pObj);
  if (RValue_Kind(&f->boundSelf) == VALUE_OBJECT && f->boundSelf.pObj != nullptr) self = f->boundSelf.pObj;
  if (JSBuiltinVariableRoutine routine = CallCppRoutine(f)) {
    RunBuiltinVariable(routine, self, result, which == 0 ? nullptr : value);
    return JS_Unwinding() ? 2 : 0;
  }
  if (f->script != nullptr || f->code != nullptr) {
    RValue ignored;
    RValue_InitUnset(&ignored);
    RValue* out = which == 0 ? result : &ignored;
    // Accessor code runs without padding, and its Locals are freed unless they are captured or
    // flagged to be kept. What a setter returns goes into a local value that is released at once.
    int status = RunScript(self, out, f, which == 0 ? 0 : 1, value, false, true);
    RValue_Free(&ignored);
    return status;
  }
  RValue ignored;
  RValue_InitUnset(&ignored);
  // Native handlers and bound functions come this way; the two kinds above were handled directly.
  int status = JS_CallFunction(self, which == 0 ? result : &ignored, f, which == 0 ? 0 : 1, value);
  RValue_Free(&ignored);
  return status;
}

}  // namespace

int JS_CallGetter(ZQObjectBase* self, RValue* result, const RValue* accessor) {
  return CallAccessorHalf(self, result, accessor, 0, nullptr);
}

int JS_CallSetter(ZQObjectBase* self, RValue* value, const RValue* accessor) {
  return CallAccessorHalf(self, nullptr, accessor, 1, value);
}

// Answers 1 when the function's prototype is on the value's chain, 0 when it is not or the value
// is no object, and 2 when the function has no prototype object to look for. The walk starts at
// the value's prototype, so an object is not an instance through itself.
int JS_HasInstance(ZQObjectBase* function, RValue* value) {
  if (RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) return 0;
  ZQObjectBase* prototype = JS_InternalObject(function, 0);
  if (prototype == nullptr) return 2;
  for (ZQObjectBase* o = value->pObj->prototype; o != nullptr; o = o->prototype)
    if (o == prototype) return 1;
  return 0;
}

void JS_ConstructPlainObject(RValue& result, CInstance*, CInstance*, int, RValue*) {
  RValue_Free(&result);
  JS_NewObjectValue(&result);
}

void JS_ConstructScriptFunction(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue_Free(&result);
  JS_NewObjectValue(&result);
  ZQObjectBase* made = result.pObj;
  auto* f = reinterpret_cast<ZQObjectBase*>(self);
  if (!JS_IsFunctionObject(f)) return;
  // Replaces the default prototype set by JS_NewObjectValue, before the function runs, so that the
  // constructor code can already use inherited methods through this. When cell 0 is empty, the new
  // object has no chain.
  made->prototype = JS_InternalObject(f, 0);
  if (made->prototype != nullptr) GC_WriteBarrier(made, made->prototype);
  auto* function = static_cast<CScriptRef*>(f);
  if (function->script == nullptr && function->code == nullptr) return;
  RValue ignored;
  RValue_InitUnset(&ignored);
  GCOwnerScope owner(made);
  // The new object is this for the call. The returned value goes into ignored and is released, so
  // the object in result stays the answer.
  JS_CallFunction(made, &ignored, function, argc, args);
  RValue_Free(&ignored);
}
