// The "@@"-framed operators that compiled code and bytecode call as built-in
// functions (typeof, new, instanceof, literals, function values, for-in, try
// blocks, throw), the test hooks registered beside them, and for-in iteration.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/PropertyMap.h"
#include "Javascript/RefArray.h"
#include "ScriptObjects/JS_Runtime.h"
#include "ScriptObjects/JS_String.h"
#include "Javascript/Value_NativeCall.h"

namespace {

#define JS_OPERATOR(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

const char* const kInbalance =
    "For-in loop stack inbalance - expecting the iterator to be on top of the stack at this point";

void SetString(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text);
}

void SetUndefined(RValue& result) {
  RValue_Free(&result);
  result.v64 = 0;
  result.flags = 0;
  result.kind = VALUE_UNDEFINED;
}

void SetObject(RValue& result, ZQObjectBase* object) {
  RValue_Free(&result);
  result.pObj = object;
  result.flags = 0;
  result.kind = object != nullptr ? VALUE_OBJECT : VALUE_NULL;
}

JS_OPERATOR(Print) {
  (void)self, (void)other, (void)result;
  ReleaseConsole.Output("%s", argc > 0 ? Arg_GetString(args, 0) : "");
}

JS_OPERATOR(Fail) {
  (void)self, (void)other, (void)result;
  Error_Raise("%s", argc > 0 ? Arg_GetString(args, 0) : "");
}

JS_OPERATOR(TypeOf) {
  (void)self, (void)other;
  const RValue* v = argc > 0 ? &args[0] : nullptr;
  const char* text = "undefined";
  if (v != nullptr) {
    switch (RValue_Kind(v)) {
      case VALUE_REAL:
      case VALUE_INT32:
      case VALUE_INT64: text = "number"; break;
      case VALUE_STRING: text = "string"; break;
      case VALUE_UNDEFINED:
      case VALUE_UNSET: text = "undefined"; break;
      case VALUE_OBJECT: text = JS_IsFunctionObject(v->pObj) ? "function" : "object"; break;
      case VALUE_NULL: text = "object"; break;
      case VALUE_BOOL: text = "boolean"; break;
      default: text = "[[unknown]]"; break;
    }
  }
  SetString(result, text);
}

JS_OPERATOR(New) {
  (void)self;
  RValue* f = argc > 0 ? &args[0] : nullptr;
  if (f == nullptr || RValue_Kind(f) != VALUE_OBJECT || f->pObj == nullptr) {
    if (f == nullptr || RValue_Kind(f) == VALUE_UNSET) {
      JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    } else {
      JS_ThrowTypeError("Trying to construct something which isn't an object");
    }
    return;
  }
  if (!JS_IsFunctionObject(f->pObj)) {
    JS_ThrowTypeError("Trying to construct something that isn't a function");
    return;
  }
  auto* function = static_cast<CScriptRef*>(f->pObj);
  if (function->construct == nullptr) {
    JS_ThrowTypeError("Trying to construct something that does not have a constructor");
    return;
  }
  GCOwnerScope owner(function);
  NativeCall_Run(function->construct, result, reinterpret_cast<CInstance*>(function), other, argc - 1, args + 1);
}

JS_OPERATOR(Delete) {
  (void)self, (void)other;
  if (argc > 0) RValue_Clear(&args[0]);
  SetUndefined(result);
}

JS_OPERATOR(TryHook) {
  (void)self, (void)other, (void)result;
  VM_PushTry(argc > 0 ? Arg_GetInt32(args, 0) : -1, argc > 1 ? Arg_GetInt32(args, 1) : -1, argc);
}

JS_OPERATOR(TryUnhook) {
  (void)self, (void)other, (void)result, (void)argc, (void)args;
  VM_PopTry();
}

JS_OPERATOR(Throw) {
  (void)self, (void)other, (void)result;
  RValue undefined = {};
  undefined.kind = VALUE_UNDEFINED;
  JS_Throw(argc > 0 ? &args[0] : &undefined);
}

JS_OPERATOR(FinishCatch) {
  (void)self, (void)other, (void)result, (void)argc, (void)args;
  JSException.pendingFlag = false;
  JSException.handlerFrame = nullptr;
  JSException.intoFinally = false;
}

// A finally block throws on only the exception that entered it, and on that
// one even when the block caught another of its own on the way: a block that
// finishes normally (inside a catch block, inside another finally block, or in
// a script either calls) leaves the exception being handled where it is.
JS_OPERATOR(FinishFinally) {
  (void)self, (void)other, (void)argc, (void)args;
  RValue exception;
  if (!VM_EndFinally(&exception)) return;
  JS_Throw(&exception);
  RValue_Free(&exception);
  RValue copy;
  RValue_Copy(&copy, &JSException.pending);
  RValue_Free(&result);
  result = copy;
}

JS_OPERATOR(ScriptRef) {
  (void)self, (void)other;
  if (argc < 1) return;
  // Below the scripts' base there is no script (nor a number to count from).
  const int64_t at = int64_t{Arg_GetInt32(args, 0)} - FUNCTION_SCRIPT_BASE;
  if (at < 0) return;
  const int32_t index = static_cast<int32_t>(at);
  VMFrame* frame = VM_CurrentFrame();
  CScriptRef* f = JS_MakeScriptFunction(index, frame != nullptr ? frame->locals : nullptr);
  if (f == nullptr) return;
  if (frame != nullptr && frame->locals != nullptr) VM_ShareCurrentLocals();
  SetObject(result, f);
}

JS_OPERATOR(InstanceOf) {
  (void)self, (void)other;
  RValue unset;
  RValue_InitUnset(&unset);
  RValue* f = argc > 0 ? &args[0] : &unset;
  RValue* v = argc > 1 ? &args[1] : &unset;
  if (RValue_Kind(v) == VALUE_UNSET) {
    JS_ThrowReferenceError("lhs of instanceof does not exist");
    return;
  }
  if (RValue_Kind(f) == VALUE_UNSET) {
    JS_ThrowReferenceError("rhs of instanceof does not exist");
    return;
  }
  RValue_Free(&result);
  RValue_MakeBool(&result, false);
  if (RValue_Kind(f) != VALUE_OBJECT) {
    JS_ThrowTypeError("Trying to look for instances of something which isn't an object");
    return;
  }
  if (f->pObj == nullptr) return;
  if (!JS_IsFunctionObject(f->pObj)) {
    JS_ThrowTypeError("Trying to find instances of something which isn't a function (2)");
    return;
  }
  auto* function = static_cast<CScriptRef*>(f->pObj);
  if (function->hasInstance == nullptr) {
    JS_ThrowTypeError("Trying to find instances of something which isn't a function (1)");
    return;
  }
  int answer = function->hasInstance(function, v);
  if (answer == 2) {
    JS_ThrowTypeError("Left-hand side of instanceof is not an object");
    return;
  }
  RValue_MakeBool(&result, answer == 1);
}

JS_OPERATOR(This) {
  (void)other, (void)argc, (void)args;
  SetObject(result, reinterpret_cast<ZQObjectBase*>(self));
}

JS_OPERATOR(Null) {
  (void)self, (void)other, (void)argc, (void)args;
  SetObject(result, nullptr);
}

JS_OPERATOR(Other) {
  (void)self, (void)argc, (void)args;
  SetObject(result, reinterpret_cast<ZQObjectBase*>(other));
}

JS_OPERATOR(GlobalScope) {
  (void)self, (void)other, (void)argc, (void)args;
  SetObject(result, JS.global);
}

JS_OPERATOR(NewTSLArray) {
  (void)self, (void)other;
  RValue_Free(&result);
  RValue_MakeArray(&result);
  for (int i = 0; i < argc; ++i) Array_Append(&result, &args[i]);
}

JS_OPERATOR(NewArray) {
  (void)self, (void)other;
  RValue_Free(&result);
  JS_MakeArray(&result, argc);
  ZQObjectBase* store = JS_InternalObject(result.pObj, 1);
  GCOwnerScope owner(store);
  for (int i = 0; i < argc && store != nullptr && store->slots != nullptr; ++i) {
    RValue_Copy(&store->slots[i], &args[i]);
    store->slots[i].flags = JS_ATTR_ALL;
    GC_WriteBarrierValue(store, &args[i]);
  }
  if (store != nullptr) store->slotCount = uint32_t(argc);
}

JS_OPERATOR(NewObject) {
  (void)self, (void)other;
  ZQObjectBase* object = JS_NewObject();
  GCOwnerScope owner(object);
  for (int i = 0; i + 1 < argc; i += 2) {
    const char* name = RValue_Kind(&args[i]) == VALUE_STRING ? RValue_StringText(&args[i]) : Arg_GetString(args, i);
    JS_SetOwn(object, name != nullptr ? name : "", &args[i + 1], JS_ATTR_ALL);
  }
  SetObject(result, object);
}

JS_OPERATOR(NewProperty) {
  (void)self, (void)other;
  RValue unset;
  RValue_InitUnset(&unset);
  ZQObjectBase* pair = JS_MakeAccessorPair(argc > 1 ? &args[1] : &unset, argc > 0 ? &args[0] : &unset);
  SetObject(result, pair);
}

JS_OPERATOR(ForInIterator) {
  (void)self, (void)other;
  RValue* x = argc > 0 ? &args[0] : nullptr;
  uint32_t kind = x != nullptr ? RValue_Kind(x) : VALUE_UNSET;
  if (kind == VALUE_UNDEFINED || kind == VALUE_NULL || kind == VALUE_UNSET ||
      (kind == VALUE_OBJECT && x->pObj == nullptr)) {
    SetUndefined(result);
    return;
  }
  RValue object;
  RValue_InitUnset(&object);
  if (F_JS_ToObject(&object, x) != 0 || RValue_Kind(&object) != VALUE_OBJECT) {
    RValue_Free(&object);
    JS_ThrowTypeError("Cannot convert argument of for-in loop to an object");
    return;
  }
  JS_ForInIterator* it = JS_ForInIterator_New(object.pObj, VALUE_FLAG_ENUMERABLE, true, false, nullptr);
  RValue_Free(&result);
  result.ptr = it;
  result.flags = 0;
  result.kind = VALUE_ITERATOR;
}

JS_OPERATOR(ForInNext) {
  (void)self, (void)other;
  if (argc < 1 || RValue_Kind(&args[0]) != VALUE_ITERATOR) {
    Error_Raise("%s", kInbalance);
    return;
  }
  RValue key;
  RValue_InitUnset(&key);
  if (JS_ForInNext(static_cast<JS_ForInIterator*>(args[0].ptr), &key)) {
    RValue_Free(&result);
    result = key;
  } else {
    SetUndefined(result);
  }
}

JS_OPERATOR(ForInDelete) {
  (void)self, (void)other, (void)result;
  if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) return;
  if (RValue_Kind(&args[0]) != VALUE_ITERATOR) {
    Error_Raise("%s", kInbalance);
    return;
  }
  // The loop is over: the walk ends here and the prototype walks go; the
  // record itself goes with the last value that holds it (the loop's variable
  // usually, when its frame ends).
  auto* it = static_cast<JS_ForInIterator*>(args[0].ptr);
  if (it != nullptr) {
    JS_ForInIterator_Free(it->prototypeIterator);
    it->prototypeIterator = nullptr;
    it->state = 2;
  }
  RValue_Free(&args[0]);
  args[0].ptr = nullptr;
  args[0].kind = VALUE_UNDEFINED;
}

#undef JS_OPERATOR

// ---- for-in steps -----------------------------------------------------------------

const char* KeyName(int32_t slot) {
  return Code_Variable_GetName(nullptr, VARIABLE_SELF, slot + VARIABLE_ID_BASE);
}

// One raw step: key (a new string, or unset) and value (borrowed).
void Step(JS_ForInIterator* it, RValue* key, RValue* value) {
  RValue_InitUnset(key);
  ZQObjectBase* o = it->object;
  if (it->state == 4) {
    // An Array's shared "length" comes where its cell would stand: first.
    it->state = 0;
    RValue_InitString(key, "length");
    *value = JS_ObjectValue(JS.arrayLength);
    return;
  }
  if (it->state == 0) {
    const PropertyMap* map = o->properties;
    while (it->position < int32_t(it->keys.size())) {
      int32_t id = it->keys[size_t(it->position++)];
      const RValue* cell = map != nullptr ? PropertyMap_Find(map, id) : nullptr;
      if (cell == nullptr) continue;  // deleted before its turn
      RValue_InitString(key, KeyName(id));
      *value = *cell;
      return;
    }
    std::vector<int32_t>().swap(it->keys);
    it->position = 0;
    if (JS_StringObjectUnits(o) > 0) {
      it->state = 3;
    } else {
      ZQObjectBase* store = JS_ElementStoreOf(o);
      it->state = store != nullptr && store->slotCount > 0 ? 1 : 2;
      if (it->state == 2) return;
    }
  }
  if (it->state == 3) {
    // A String object's indices: its hook answers them, no property holds them.
    if (it->position >= JS_StringObjectUnits(o)) {
      it->state = 2;
      return;
    }
    char text[16];
    snprintf(text, sizeof text, "%d", it->position++);
    RValue_InitString(key, text);
    value->v64 = 0;
    value->kind = VALUE_UNDEFINED;
    value->flags = VALUE_FLAG_ENUMERABLE;
    return;
  }
  if (it->state == 1) {
    ZQObjectBase* store = JS_ElementStoreOf(o);
    if (store == nullptr || store->slots == nullptr || it->position >= int32_t(store->slotCount)) {
      it->state = 2;
      return;
    }
    char text[64];
    snprintf(text, sizeof text, "%d", it->position);
    RValue_InitString(key, text);
    *value = store->slots[it->position];
    if (++it->position >= int32_t(store->slotCount)) it->state = 2;
  }
}

// The names of the map a walk starts on (see JS_ForInIterator::keys).
void TakeKeys(JS_ForInIterator* it) {
  it->keys.clear();
  const PropertyMap* map = it->state == 2 ? nullptr : it->object->properties;
  if (map == nullptr) return;
  it->keys.reserve(size_t(map->count));
  for (int32_t i = 0; i < map->capacity; ++i)
    if (map->entries[i].hash != 0) it->keys.push_back(map->entries[i].key);
}

// True when object is the first of start's chain to hold name as its own: a
// nearer object with the name shadows it whatever value either holds (equal
// values included, so the name is not given twice).
bool FirstHolder(ZQObjectBase* start, ZQObjectBase* object, const char* name) {
  for (ZQObjectBase* o = start; o != nullptr; o = o->prototype) {
    RValue own;
    JS_GetPropertyFirstHook(o, &own, name);
    if (RValue_Kind(&own) != VALUE_UNSET) return o == object;
    if (o == object) return false;
  }
  return false;
}

// The collector's thread releases the values of dead objects, iterator values
// among them, while the main thread copies and drops others: the counts change
// only atomically.
std::atomic<int32_t> g_liveIterators{0};

}  // namespace

JS_ForInIterator* JS_ForInIterator_New(ZQObjectBase* object, int32_t mask, bool walkPrototypes, bool includeInternal,
                                       ZQObjectBase* startingObject) {
  auto* it = new JS_ForInIterator{};
  ++g_liveIterators;
  it->references = 1;
  it->object = object;
  bool empty = object->properties == nullptr && JS_ElementStoreOf(object) == nullptr;
  it->state = JS_ArraySharesLength(object) ? 4 : (empty ? 2 : 0);
  it->mask = mask;
  it->walkPrototypes = walkPrototypes;
  it->includeInternal = includeInternal;
  it->startingObject = startingObject;
  TakeKeys(it);
  return it;
}

void JS_ForInIterator_Free(JS_ForInIterator* it) {
  while (it != nullptr) {
    JS_ForInIterator* next = it->prototypeIterator;
    delete it;
    --g_liveIterators;
    it = next;
  }
}

int32_t JS_ForInIterator_Live() { return g_liveIterators.load(); }

void JS_ForInIterator_Retain(void* iterator) {
  auto* it = static_cast<JS_ForInIterator*>(iterator);
  __atomic_fetch_add(&it->references, 1, __ATOMIC_RELAXED);
  // The copy's holder now reaches the walked objects through it.
  JS_ForInIterator_Objects(
      it, [](ZQObjectBase* object, void*) { GC_WriteBarrier(GCOwner_Top(), object); }, nullptr);
}

void JS_ForInIterator_Objects(void* iterator, void (*visit)(ZQObjectBase*, void*), void* context) {
  for (auto* it = static_cast<JS_ForInIterator*>(iterator); it != nullptr; it = it->prototypeIterator) {
    if (it->object != nullptr) visit(it->object, context);
    if (it->startingObject != nullptr) visit(it->startingObject, context);
  }
}

void JS_ForInIterator_Release(void* iterator) {
  auto* it = static_cast<JS_ForInIterator*>(iterator);
  if (__atomic_sub_fetch(&it->references, 1, __ATOMIC_ACQ_REL) <= 0) JS_ForInIterator_Free(it);
}

namespace {

// The next name of one object's own walk (no prototypes), or false when that
// walk is over.
bool OwnNext(JS_ForInIterator* it, RValue* key) {
  while (it->state != 2) {
    RValue k, v;
    RValue_InitUnset(&v);
    Step(it, &k, &v);
    if (RValue_Kind(&k) != VALUE_STRING) continue;
    const char* name = RValue_StringText(&k);
    bool skip = name == nullptr || RValue_Kind(&v) == VALUE_UNSET ||
                (!it->includeInternal && strlen(name) > 2 && name[0] == '[' && name[1] == '[') ||
                (it->mask != 0 && (v.flags & uint32_t(it->mask)) == 0) ||
                (it->startingObject != nullptr && !FirstHolder(it->startingObject, it->object, name));
    if (skip) {
      RValue_Free(&k);
      continue;
    }
    RValue_Free(key);
    *key = k;
    return true;
  }
  return false;
}

// Points a finished prototype walk at the next object of the chain.
void RestartOn(JS_ForInIterator* it, ZQObjectBase* object) {
  it->object = object;
  bool empty = object->properties == nullptr && JS_ElementStoreOf(object) == nullptr;
  it->state = JS_ArraySharesLength(object) ? 4 : (empty ? 2 : 0);
  it->position = 0;
  TakeKeys(it);
}

}  // namespace

// The own names first, then each prototype's in chain order. One record walks
// the prototypes, moved on to the next object when one is done: a chain of any
// length costs neither a record nor a native frame per level.
bool JS_ForInNext(JS_ForInIterator* it, RValue* key) {
  if (OwnNext(it, key)) return true;
  if (!it->walkPrototypes) return false;
  for (;;) {
    JS_ForInIterator* walk = it->prototypeIterator;
    if (walk == nullptr) {
      if (it->object->prototype == nullptr) break;
      walk = it->prototypeIterator = JS_ForInIterator_New(
          it->object->prototype, it->mask, false, false, it->startingObject != nullptr ? it->startingObject : it->object);
    }
    if (OwnNext(walk, key)) return true;
    ZQObjectBase* next = walk->object->prototype;
    if (next == nullptr) break;
    RestartOn(walk, next);
  }
  JS_ForInIterator_Free(it->prototypeIterator);
  it->prototypeIterator = nullptr;
  it->walkPrototypes = false;
  return false;
}

// @@This@@ and @@Other@@ give self and other whatever they are, and @@new@@
// hands other on to the constructor: those three take them unchecked.
void JS_RegisterOperators() {
  Function_Add("$PRINT", Print, 1, 0);
  Function_Add("$FAIL", Fail, 1, 0);
  Function_Add("$ERROR", Fail, 1, 0);
  Function_Add("ERROR", Fail, 1, 0);
  Function_Add("testFailed", Fail, 1, 0);
  Function_Add("@@typeof@@", TypeOf, 1, 0);
  Function_AddForAnySelf("@@new@@", New, 1);
  Function_Add("@@delete@@", Delete, 1, 0);
  Function_Add("@@try_hook@@", TryHook, 2, 0);
  Function_Add("@@try_unhook@@", TryUnhook, 0, 0);
  Function_Add("@@throw@@", Throw, 1, 0);
  Function_Add("@@finish_catch@@", FinishCatch, 0, 0);
  Function_Add("@@finish_finally@@", FinishFinally, 0, 0);
  Function_Add("@@script_ref@@", ScriptRef, 0, 0);
  Function_Add("@@instanceof@@", InstanceOf, 2, 0);
  Function_AddForAnySelf("@@This@@", This, 0);
  Function_Add("@@Null@@", Null, 0, 0);
  Function_AddForAnySelf("@@Other@@", Other, 0);
  Function_Add("@@GlobalScope@@", GlobalScope, 0, 0);
  Function_Add("@@NewTSLArray@@", NewTSLArray, 0, 0);
  Function_Add("@@NewArray@@", NewArray, 0, 0);
  Function_Add("@@NewObject@@", NewObject, 0, 0);
  Function_Add("@@NewProperty@@", NewProperty, 0, 0);
  Function_Add("@@ForInIterator@@", ForInIterator, 0, 0);
  Function_Add("@@ForInIteratorGetNext@@", ForInNext, 0, 0);
  Function_Add("@@ForInIteratorDelete@@", ForInDelete, 0, 0);
}
