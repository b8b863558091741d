// Array.prototype's methods and Array.isArray. The generic methods go through
// property access on decimal names, so they also serve array-like objects;
// the others work on the element store in cell 1 of this directly.
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Javascript/GC_Collector.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

const char* const kSource = "Files/ScriptObjects/JS_Array";

ZQObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZQObjectBase*>(self); }

bool IsObject(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr; }

bool IsAbsent(const RValue* v) { return RValue_Kind(v) == VALUE_UNSET; }

RValue Undefined() {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.kind = VALUE_UNDEFINED;
  return v;
}

void AnswerNumber(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void AnswerOwned(RValue& result, RValue* value) {
  RValue_Free(&result);
  result = *value;
}

// The decimal name of an index. The generic methods reach past 2^32 - 1 on an
// array-like object whose "length" is near it (push and splice put elements
// above len), so the index is 64 bits wide.
struct Name {
  char text[32];
  explicit Name(uint64_t i) { snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(i)); }
};

// The element store of this (null when this is no Array or Arguments object,
// or has none).
ZQObjectBase* StoreOf(CInstance* self) { return JS_ElementStoreOf(AsObject(self)); }

bool IsArrayObject(const ZQObjectBase* o) { return o->className != nullptr && strcmp(o->className, "Array") == 0; }

// "len": this's "length" through JS_Get as an unsigned 32-bit number.
bool LengthOf(ZQObjectBase* o, uint32_t* length) {
  // The length is held until the read ends, however it ends: an object's
  // valueOf that throws leaves the native there.
  struct Held {
    RValue v;
    Held() { RValue_InitUnset(&v); }
    ~Held() { RValue_Free(&v); }
  } held;
  RValue& v = held.v;
  if (JS_Get(o, &v, "length") != 0) return false;
  *length = RValue_Kind(&v) == VALUE_UNDEFINED || RValue_Kind(&v) == VALUE_UNSET ? 0 : Arg_GetUInt32(&v, 0);
  return !JS_Unwinding();
}

bool SetLength(ZQObjectBase* o, uint64_t length) {
  RValue v;
  RValue_MakeReal(&v, double(length));
  return JS_Put(o, &v, "length", false) == 0;
}

// Element i through JS_Get (owned); false when an exception is unwinding.
bool GetAt(ZQObjectBase* o, uint32_t i, RValue* out) {
  RValue_InitUnset(out);
  Name name(i);
  RValue found;
  JS_GetProperty(o, &found, name.text);
  if (IsAbsent(&found)) return true;
  return JS_Get(o, out, name.text) == 0;
}

bool PutAt(ZQObjectBase* o, uint64_t i, const RValue* value) { return JS_Put(o, value, Name(i).text, false) == 0; }

void DeleteAt(ZQObjectBase* o, uint64_t i) {
  RValue ignored;
  RValue_MakeBool(&ignored, true);
  JS_DefaultDeleteProperty(o, &ignored, Name(i).text, true);
}

// Integer argument i (an int32 reader), or fallback past the count.
int32_t IntArgument(int argc, RValue* args, int i, int32_t fallback) {
  return i < argc ? Arg_GetInt32(args, i) : fallback;
}

// Integer argument 0 with no default: a missing one reads as undefined, which
// the reader reports as it reports any value it cannot convert.
int32_t FirstIntArgument(int argc, RValue* args) {
  if (argc > 0) return Arg_GetInt32(args, 0);
  RValue missing = {};
  missing.kind = VALUE_UNDEFINED;
  return Arg_GetInt32(&missing, 0);
}

uint32_t RelativeIndex(int32_t at, uint32_t length) {
  int64_t i = at < 0 ? int64_t(length) + at : int64_t(at);
  if (i < 0) i = 0;
  if (i > int64_t(length)) i = length;
  return uint32_t(i);
}

RValue NewArray(int32_t capacity) {
  RValue array;
  JS_MakeArray(&array, capacity);
  return array;
}

// ---- methods -----------------------------------------------------------------------

void IsArray(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  bool array = argc > 0 && IsObject(&args[0]) && args[0].pObj->className != nullptr &&
               strcmp(args[0].pObj->className, "Array") == 0;
  RValue_Free(&result);
  RValue_MakeBool(&result, array);
}

// join and toLocaleString: absent elements add nothing, nor the separator after them.
void JoinWith(RValue& result, ZQObjectBase* o, const std::string& separator, bool locale) {
  uint32_t length = 0;
  if (!LengthOf(o, &length)) return;
  std::string text;
  bool previousAbsent = false;
  for (uint32_t i = 0; i < length; ++i) {
    if (i > 0 && !previousAbsent) text += separator;
    RValue element;
    if (!GetAt(o, i, &element)) return RValue_Free(&element);
    previousAbsent = IsAbsent(&element);
    uint32_t k = RValue_Kind(&element);
    if (previousAbsent || k == VALUE_UNDEFINED || k == VALUE_NULL) continue;
    RValue piece;
    RValue_InitUnset(&piece);
    int status = 0;
    if (!locale) {
      status = JS_ToString(&piece, &element);
      if (status == 1) JS_ThrowTypeError("Array.join : toString on element caused exception");
    } else {
      RValue object;
      RValue_InitUnset(&object);
      status = F_JS_ToObject(&object, &element);
      if (status == 1) JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
      if (status == 0) {
        RValue method, out;
        JS_GetProperty(object.pObj, &method, "toLocaleString");
        RValue_InitUnset(&out);
        if (JS_IsCallable(&method)) {
          status = JS_CallValue(object.pObj, &out, &method, 0, nullptr);
          if (status == 0) status = JS_ToString(&piece, &out);
        }
        RValue_Free(&out);
      }
      RValue_Free(&object);
    }
    RValue_Free(&element);
    if (status != 0 || JS_Unwinding()) return RValue_Free(&piece);
    if (const char* t = RValue_StringText(&piece)) text += t;
    RValue_Free(&piece);
  }
  RValue_Free(&result);
  RValue_InitString(&result, text.c_str());
}

void Join(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = AsObject(self);
  if (o == nullptr) return JS_ThrowTypeError("NoMessage");
  std::string separator = ",";
  if (argc > 0) {
    RValue s;
    RValue_InitUnset(&s);
    int status = JS_ToString(&s, &args[0]);
    if (status == 1) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
    if (status == 0 && RValue_StringText(&s) != nullptr) separator = RValue_StringText(&s);
    RValue_Free(&s);
    if (status != 0) return;
  }
  JoinWith(result, o, separator, false);
}

void ToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  if (o == nullptr) return JS_ThrowTypeError("NoMessage");
  JoinWith(result, o, ",", true);
}

void ToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  if (o == nullptr) return JS_ThrowTypeError("NoMessage");
  RValue join;
  JS_GetProperty(o, &join, "join");
  if (JS_IsCallable(&join)) {
    JS_CallValue(o, &result, &join, 0, nullptr);
    return;
  }
  std::string text = std::string("[object ") + (o->className != nullptr ? o->className : "Object") + "]";
  RValue_Free(&result);
  RValue_InitString(&result, text.c_str());
}

void Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue made = NewArray(0);
  ZQObjectBase* store = JS_ArrayElementStore(made.pObj);
  GCOwnerScope owner(made.pObj);
  uint32_t n = 0;
  for (int item = -1; item < argc; ++item) {
    RValue v = item < 0 ? JS_ObjectValue(AsObject(self)) : args[item];
    if (IsObject(&v) && v.pObj->className != nullptr && strcmp(v.pObj->className, "Array") == 0) {
      ZQObjectBase* from = JS_InternalObject(v.pObj, 1);
      for (uint32_t i = 0; from != nullptr && i < from->slotCount; ++i)
        if (!IsAbsent(&from->slots[i]) && !JS_ElementStore_Set(store, n++, &from->slots[i], JS_ATTR_ALL)) return;
      continue;
    }
    RValue text;
    RValue_InitUnset(&text);
    int status = JS_ToString(&text, &v);
    if (status == 1) JS_ThrowTypeError("Array.concat : toString on element caused exception");
    bool stored = status == 0 && JS_ElementStore_Set(store, n++, &text, JS_ATTR_ALL);
    RValue_Free(&text);
    if (!stored) return;
  }
  AnswerOwned(result, &made);
}

void Pop(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  uint32_t length = 0;
  if (o == nullptr || !LengthOf(o, &length)) return;
  if (length == 0) {
    RValue u = Undefined();
    return AnswerOwned(result, &u);
  }
  RValue last;
  if (!GetAt(o, length - 1, &last)) return RValue_Free(&last);
  DeleteAt(o, length - 1);
  SetLength(o, length - 1);
  if (IsAbsent(&last)) last = Undefined();
  AnswerOwned(result, &last);
}

void Push(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = AsObject(self);
  if (o == nullptr) return JS_ThrowTypeError("NoMessage");
  if (IsArrayObject(o) && !o->IsExtensible()) {
    // A frozen, sealed or non-extensible Array takes no new element, as a
    // put of one would be refused: neither path may append nor stretch the
    // length with holes. The length answered is the unchanged one.
    uint32_t length = 0;
    if (LengthOf(o, &length)) AnswerNumber(result, double(length));
    return;
  }
  if (argc == 1 && IsArrayObject(o)) {
    ZQObjectBase* store = JS_ArrayElementStore(o);
    if (!JS_ElementStore_Set(store, store->slotCount, &args[0], JS_ATTR_ALL)) return;
    return AnswerNumber(result, double(store->slotCount));
  }
  uint32_t length = 0;
  if (!LengthOf(o, &length)) return;
  // The new elements and the new length go past 2^32 - 1 rather than wrap
  // onto element 0.
  for (int i = 0; i < argc; ++i)
    if (!PutAt(o, uint64_t(length) + uint64_t(i), &args[i])) return;
  SetLength(o, uint64_t(length) + uint64_t(argc));
  AnswerNumber(result, double(length) + argc);
}

// Moves element from to element to (deleting to when from is absent).
bool MoveElement(ZQObjectBase* o, uint64_t from, uint64_t to) {
  RValue v;
  if (!GetAt(o, from, &v)) return false;
  bool ok = true;
  if (IsAbsent(&v))
    DeleteAt(o, to);
  else
    ok = PutAt(o, to, &v);
  RValue_Free(&v);
  return ok;
}

void Reverse(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  uint32_t length = 0;
  if (o == nullptr || !LengthOf(o, &length)) return;
  for (uint32_t lower = 0; lower < length / 2; ++lower) {
    uint32_t upper = length - 1 - lower;
    RValue a, b;
    if (!GetAt(o, lower, &a) || !GetAt(o, upper, &b)) {
      RValue_Free(&a);
      return;
    }
    bool ok = true;
    if (IsAbsent(&b)) {
      DeleteAt(o, lower);
    } else {
      ok = PutAt(o, lower, &b);
    }
    if (IsAbsent(&a)) {
      DeleteAt(o, upper);
    } else if (ok) {
      ok = PutAt(o, upper, &a);
    }
    RValue_Free(&a);
    RValue_Free(&b);
    if (!ok) return;
  }
  RValue me = JS_ObjectValue(o);
  RValue_Free(&result);
  RValue_Copy(&result, &me);
}

void Shift(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  uint32_t length = 0;
  if (o == nullptr || !LengthOf(o, &length)) return;
  if (length == 0) {
    SetLength(o, 0);
    RValue u = Undefined();
    return AnswerOwned(result, &u);
  }
  RValue first;
  if (!GetAt(o, 0, &first)) return RValue_Free(&first);
  for (uint32_t k = 1; k < length; ++k)
    if (!MoveElement(o, k, k - 1)) return RValue_Free(&first);
  DeleteAt(o, length - 1);
  SetLength(o, length - 1);
  if (IsAbsent(&first)) first = Undefined();
  AnswerOwned(result, &first);
}

void Unshift(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = AsObject(self);
  ZQObjectBase* store = o != nullptr && IsArrayObject(o) ? JS_ArrayElementStore(o) : StoreOf(self);
  if (store == nullptr) return JS_ThrowTypeError("NoMessage");
  uint32_t count = store->slotCount;
  // As for push: an object that takes no new property (frozen, sealed or not
  // extensible) gets no new element, and the cells it holds keep their
  // values and their flags. The count answered is the unchanged one.
  if (argc > 0 && o != nullptr && !o->IsExtensible()) return AnswerNumber(result, double(count));
  if (uint64_t(count) + uint64_t(argc) > JS_ELEMENT_LIMIT)
    return JS_ThrowRangeError("Array length beyond the largest array the runtime holds");
  GCOwnerScope owner(store);
  uint32_t total = count + uint32_t(argc);
  auto* cells = static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * (total > 0 ? total : 1), kSource,
                                                         __LINE__, true));
  if (count > 0) memcpy(static_cast<void*>(cells + argc), store->slots, sizeof(RValue) * count);
  for (uint32_t i = count; i < store->slotCapacity; ++i) RValue_Free(&store->slots[i]);
  for (int i = 0; i < argc; ++i) {
    RValue_Copy(&cells[i], &args[i]);
    cells[i].flags = JS_ATTR_ALL;
    GC_WriteBarrierValue(store, &cells[i]);
  }
  MemoryManager_Free(store->slots);
  store->slots = cells;
  store->slotCapacity = total;
  store->slotCount = total;
  AnswerNumber(result, double(total));
}

void Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = AsObject(self);
  uint32_t length = 0;
  if (o == nullptr || !LengthOf(o, &length)) return;
  // A valueOf that throws leaves the exception unwinding: nothing more is read or done.
  uint32_t start = RelativeIndex(IntArgument(argc, args, 0, 0), length);
  if (JS_Unwinding()) return;
  uint32_t end = argc < 2 ? length : RelativeIndex(IntArgument(argc, args, 1, 0), length);
  if (JS_Unwinding()) return;
  // Only present elements are written, so trailing holes add no length.
  RValue made = NewArray(0);
  GCOwnerScope owner(made.pObj);
  ZQObjectBase* store = JS_ArrayElementStore(made.pObj);
  for (uint32_t i = start; i < end; ++i) {
    RValue v;
    if (!GetAt(o, i, &v)) return RValue_Free(&made);
    bool ok = IsAbsent(&v) || JS_ElementStore_Set(store, i - start, &v, JS_ATTR_ALL);
    RValue_Free(&v);
    if (!ok) return RValue_Free(&made);
  }
  AnswerOwned(result, &made);
}

void Splice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = AsObject(self);
  uint32_t length = 0;
  if (o == nullptr || !LengthOf(o, &length)) return;
  uint32_t start = RelativeIndex(FirstIntArgument(argc, args), length);
  if (JS_Unwinding()) return;
  int32_t asked = IntArgument(argc, args, 1, 0);
  if (JS_Unwinding()) return;
  uint32_t deleteCount = asked < 0 ? 0 : std::min(uint32_t(asked), length - start);
  uint32_t items = argc > 2 ? uint32_t(argc - 2) : 0;
  RValue removed = NewArray(0);
  GCOwnerScope owner(removed.pObj);
  ZQObjectBase* store = JS_ArrayElementStore(removed.pObj);
  for (uint32_t k = 0; k < deleteCount; ++k) {
    RValue v;
    if (!GetAt(o, start + k, &v)) return RValue_Free(&removed);
    if (!IsAbsent(&v)) JS_ElementStore_Set(store, k, &v, JS_ATTR_ALL);
    RValue_Free(&v);
  }
  if (items < deleteCount) {
    for (uint32_t k = start; k < length - deleteCount; ++k)
      if (!MoveElement(o, k + deleteCount, k + items)) return RValue_Free(&removed);
    for (uint32_t k = length; k > length - deleteCount + items; --k) DeleteAt(o, k - 1);
  } else if (items > deleteCount) {
    // Elements moved up, the items put and the new length may pass 2^32 - 1.
    for (uint32_t k = length - deleteCount; k > start; --k)
      if (!MoveElement(o, uint64_t(k) + deleteCount - 1, uint64_t(k) + items - 1)) return RValue_Free(&removed);
  }
  for (uint32_t i = 0; i < items; ++i)
    if (!PutAt(o, uint64_t(start) + i, &args[2 + i])) return RValue_Free(&removed);
  SetLength(o, uint64_t(length) - deleteCount + items);
  AnswerOwned(result, &removed);
}

// ---- sort ------------------------------------------------------------------------------

struct SortState {
  const RValue* comparator;  // null: the default comparison
  bool failed;
  bool cut;  // the comparator shrank the array below the range being sorted, or froze it
  const ZQObjectBase* object;  // the array sorted
  bool extensible;  // the array still took new properties at the last look
};

bool HoldsReadOnlyCell(const ZQObjectBase* store);

// < 0: a before b. Sets failed (with an exception pending) when the comparison cannot be made.
int Compare(SortState* s, RValue* a, RValue* b) {
  if (s->comparator == nullptr) {
    bool ua = RValue_Kind(a) == VALUE_UNDEFINED || IsAbsent(a), ub = RValue_Kind(b) == VALUE_UNDEFINED || IsAbsent(b);
    if (ua || ub) return ua == ub ? 0 : (ua ? 1 : -1);
    RValue ta, tb;
    RValue_InitUnset(&ta);
    RValue_InitUnset(&tb);
    int status = JS_ToString(&ta, a);
    if (status == 0) status = JS_ToString(&tb, b);
    int order = 0;
    if (status == 0) {
      order = strcmp(RValue_StringText(&ta) ? RValue_StringText(&ta) : "", RValue_StringText(&tb) ? RValue_StringText(&tb) : "");
    } else {
      if (status == 1) JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
      s->failed = true;
    }
    RValue_Free(&ta);
    RValue_Free(&tb);
    return order;
  }
  RValue pair[2] = {*a, *b};
  RValue out;
  RValue_InitUnset(&out);
  int status = JS_CallValue(nullptr, &out, s->comparator, 2, pair);
  if (status != 0 || JS_Unwinding()) {
    if (status == 1 && !JS_Unwinding())
      JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
    s->failed = true;
    RValue_Free(&out);
    return 0;
  }
  double x = JS_IsNumberKind(&out) ? JS_NumberOf(&out) : 0.0;
  RValue_Free(&out);
  if (std::isnan(x)) return 0;
  x = std::trunc(x);
  return x < 0 ? -1 : (x > 0 ? 1 : 0);
}

// Quicksort in place around the middle cell, with a three-way partition:
// cells equal to the pivot gather in the middle and are done, so a long run of
// equal elements costs linear time rather than quadratic. The order of equal
// elements is not promised, so nothing is lost by moving them. The smaller
// side is sorted by recursion and the larger by the loop, so the depth stays
// logarithmic.
// The comparator may resize the array: the cells are reached through the
// store at every step, each comparison works on counted copies, and a store
// that shrank below the range ends the sort.
void QuickSort(SortState* s, ZQObjectBase* store, int64_t lo, int64_t hi) {
  auto swapCells = [store](int64_t a, int64_t b) { std::swap(store->slots[a], store->slots[b]); };
  while (lo < hi && !s->failed && !s->cut) {
    // The comparisons of the side sorted by recursion may have shrunk the
    // store below this range's top without going below theirs.
    if (int64_t(store->slotCount) <= hi) {
      s->cut = true;
      return;
    }
    swapCells(lo, (lo + hi) / 2);
    // Cells lt..i-1 equal the pivot (cell lt is always one of them).
    int64_t lt = lo, i = lo + 1, gt = hi;
    while (i <= gt) {
      RValue element, pivot;
      RValue_Copy(&element, &store->slots[i]);
      RValue_Copy(&pivot, &store->slots[lt]);
      int order = Compare(s, &element, &pivot);
      RValue_Free(&element);
      RValue_Free(&pivot);
      if (s->failed) return;
      if (int64_t(store->slotCount) <= hi) {
        s->cut = true;
        return;
      }
      // A comparator that froze the array ends the sort where it is.
      if (s->extensible && !s->object->IsExtensible()) {
        s->extensible = false;
        if (HoldsReadOnlyCell(store)) {
          s->cut = true;
          return;
        }
      }
      if (order < 0)
        swapCells(lt++, i++);
      else if (order > 0)
        swapCells(i, gt--);
      else
        ++i;
    }
    if (lt - lo < hi - gt) {
      QuickSort(s, store, lo, lt - 1);
      lo = gt + 1;
    } else {
      QuickSort(s, store, gt + 1, hi);
      hi = lt - 1;
    }
  }
}

// Whether an element cannot be written (a frozen Array's are all so). Sorting
// moves cells, flags and all, so such a store is left in its order: a frozen
// object ignores writes to its elements.
bool HoldsReadOnlyCell(const ZQObjectBase* store) {
  for (uint32_t i = 0; i < store->slotCount; ++i)
    if (!IsAbsent(&store->slots[i]) && (store->slots[i].flags & VALUE_FLAG_WRITABLE) == 0) return true;
  return false;
}

void Sort(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = AsObject(self);
  SortState state = {nullptr, false, false, o, o != nullptr && o->IsExtensible()};
  if (argc > 0) {
    if (!JS_IsCallable(&args[0])) return JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
    state.comparator = &args[0];
  }
  ZQObjectBase* store = StoreOf(self);
  if (store != nullptr && store->slots != nullptr && store->slotCount > 1 && !HoldsReadOnlyCell(store))
    QuickSort(&state, store, 0, int64_t(store->slotCount) - 1);
  if (state.failed) return;
  RValue me = JS_ObjectValue(AsObject(self));
  RValue_Free(&result);
  RValue_Copy(&result, &me);
}

// ---- searches -----------------------------------------------------------------------------

// fromIndex is converted before the store is looked at: its valueOf may
// resize the array (and free its cells). Nothing runs script afterwards.
void IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue search = argc > 0 ? args[0] : Undefined();
  int64_t from = IntArgument(argc, args, 1, 0);
  if (JS_Unwinding()) return;
  ZQObjectBase* store = StoreOf(self);
  uint32_t count = store != nullptr && store->slots != nullptr ? store->slotCount : 0;
  if (from < 0) from = std::max<int64_t>(0, int64_t(count) + from);
  for (int64_t i = from; i < int64_t(count); ++i)
    if (!IsAbsent(&store->slots[i]) && JS_StrictEquals(&store->slots[i], &search)) return AnswerNumber(result, double(i));
  AnswerNumber(result, -1);
}

void LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue search = argc > 0 ? args[0] : Undefined();
  // Absent, fromIndex means the last element (clamped below once the count is known).
  int64_t from = argc > 1 ? int64_t(Arg_GetInt32(args, 1)) : INT64_MAX;
  if (JS_Unwinding()) return;
  ZQObjectBase* store = StoreOf(self);
  uint32_t count = store != nullptr && store->slots != nullptr ? store->slotCount : 0;
  if (from < 0) from += int64_t(count);
  if (from > int64_t(count) - 1) from = int64_t(count) - 1;
  for (int64_t i = from; i >= 0; --i)
    if (!IsAbsent(&store->slots[i]) && JS_StrictEquals(&store->slots[i], &search)) return AnswerNumber(result, double(i));
  AnswerNumber(result, -1);
}

// ---- callbacks -------------------------------------------------------------------------------

enum class Walk { kEvery, kSome, kForEach, kMap, kFilter };

struct CallbackMessages {
  const char* notFunction;
  const char* failed;
};

const CallbackMessages kMessages[] = {
    {"Could not call comparison function from Array.prototype.every",
     "Type error occurred in function called by Array.prototype.every"},
    {"Could not call comparison function from Array.prototype.some",
     "Type error occurred in function called by Array.prototype.some"},
    {"Could not call comparison function from Array.prototype.forEach",
     "Type error occurred in function called by Array.prototype.forEach"},
    {"Could not call comparison function from Array.prototype.map",
     "Type error occurred in function called by Array.prototype.map"},
    {"Could not call comparison function from Array.prototype.filter",
     "Type error occurred in function called by Array.prototype.filter"},
    {"Could not call comparison function from Array.prototype.reduce",
     "Type error occurred in function called by Array.prototype.reduce"},
    {"Could not call comparison function from Array.prototype.reduceRight",
     "Type error occurred in function called by Array.prototype.reduceRight"},
};

// Calls the callback; false (with an exception pending) when it failed.
bool CallBack(const RValue* callback, ZQObjectBase* thisArg, int method, RValue* out, int argc, RValue* args) {
  RValue_InitUnset(out);
  out->kind = VALUE_UNDEFINED;
  int status = JS_CallValue(thisArg, out, callback, argc, args);
  if (status == 2 || JS_Unwinding()) return false;
  if (status == 1) {
    JS_ThrowTypeError(kMessages[method].failed);
    return false;
  }
  return true;
}

void WalkElements(RValue& result, CInstance* self, int argc, RValue* args, Walk walk) {
  int method = int(walk);
  if (argc < 1 || !JS_IsCallable(&args[0])) return JS_ThrowTypeError(kMessages[method].notFunction);
  ZQObjectBase* thisArg = argc > 1 && IsObject(&args[1]) ? args[1].pObj : nullptr;
  ZQObjectBase* o = AsObject(self);
  ZQObjectBase* store = StoreOf(self);
  uint32_t count = store != nullptr && store->slots != nullptr ? store->slotCount : 0;
  RValue made = Undefined();
  if (walk == Walk::kMap) JS_MakeArrayOfHoles(&made, count);
  if (walk == Walk::kFilter) made = NewArray(0);
  GCOwnerScope owner(IsObject(&made) ? made.pObj : o);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count && store->slots != nullptr && i < store->slotCount; ++i) {
    if (IsAbsent(&store->slots[i])) continue;
    RValue call[3];
    RValue_Copy(&call[0], &store->slots[i]);
    call[0].flags = 0;
    RValue_MakeReal(&call[1], double(i));
    call[2] = JS_ObjectValue(o);
    RValue out;
    bool ok = CallBack(&args[0], thisArg, method, &out, 3, call);
    if (!ok) {
      RValue_Free(&call[0]);
      RValue_Free(&out);
      return RValue_Free(&made);
    }
    bool test = JS_ToBoolean(&out);
    bool stop = false;
    if (walk == Walk::kEvery && !test) stop = true;
    if (walk == Walk::kSome && test) stop = true;
    if (walk == Walk::kMap && i < JS_ArrayLength(made.pObj))
      JS_ElementStore_Set(JS_ArrayElementStore(made.pObj), i, &out, JS_ATTR_ALL);
    if (walk == Walk::kFilter && test) JS_ElementStore_Set(JS_ArrayElementStore(made.pObj), kept++, &call[0], JS_ATTR_ALL);
    RValue_Free(&call[0]);
    RValue_Free(&out);
    if (stop) {
      RValue_Free(&result);
      RValue_MakeBool(&result, walk == Walk::kSome);
      return;
    }
  }
  RValue_Free(&result);
  if (walk == Walk::kEvery || walk == Walk::kSome)
    RValue_MakeBool(&result, walk == Walk::kEvery);
  else
    result = made;
}

void Every(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { WalkElements(r, self, argc, args, Walk::kEvery); }
void Some(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { WalkElements(r, self, argc, args, Walk::kSome); }
void ForEach(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) {
  WalkElements(r, self, argc, args, Walk::kForEach);
}
void Map(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { WalkElements(r, self, argc, args, Walk::kMap); }
void Filter(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) {
  WalkElements(r, self, argc, args, Walk::kFilter);
}

void ReduceElements(RValue& result, CInstance* self, int argc, RValue* args, bool right) {
  int method = right ? 6 : 5;
  if (argc < 1 || !JS_IsCallable(&args[0])) return JS_ThrowTypeError(kMessages[method].notFunction);
  ZQObjectBase* o = AsObject(self);
  ZQObjectBase* store = StoreOf(self);
  int64_t count = store != nullptr && store->slots != nullptr ? store->slotCount : 0;
  int64_t step = right ? -1 : 1;
  int64_t i = right ? count - 1 : 0;
  RValue accumulator;
  RValue_InitUnset(&accumulator);
  if (argc > 1) {
    RValue_Copy(&accumulator, &args[1]);
  } else {
    for (; i >= 0 && i < count; i += step) {
      if (IsAbsent(&store->slots[i])) continue;
      RValue_Copy(&accumulator, &store->slots[i]);
      i += step;
      break;
    }
  }
  accumulator.flags = 0;
  for (; i >= 0 && i < count && i < int64_t(store->slotCount); i += step) {
    if (IsAbsent(&store->slots[i])) continue;
    RValue call[4];
    call[0] = accumulator;
    RValue_Copy(&call[1], &store->slots[i]);
    call[1].flags = 0;
    RValue_MakeReal(&call[2], double(i));
    call[3] = JS_ObjectValue(o);
    RValue out;
    bool ok = CallBack(&args[0], nullptr, method, &out, 4, call);
    RValue_Free(&call[1]);
    RValue_Free(&accumulator);
    if (!ok) return RValue_Free(&out);
    accumulator = out;
    accumulator.flags = 0;
  }
  AnswerOwned(result, &accumulator);
}

void Reduce(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) { ReduceElements(r, self, argc, args, false); }
void ReduceRight(RValue& r, CInstance* self, CInstance*, int argc, RValue* args) {
  ReduceElements(r, self, argc, args, true);
}

}  // namespace

void JS_InitArrayMethods(ZQObjectBase* arrayConstructor, ZQObjectBase* arrayPrototype) {
  static const struct {
    const char* name;
    JSNativeHandler handler;
    int32_t length;
  } kMethods[] = {
      {"toString", ToString, 0},   {"toLocaleString", ToLocaleString, 0},
      {"concat", Concat, 1},       {"join", Join, 0},
      {"pop", Pop, 0},             {"push", Push, 1},
      {"reverse", Reverse, 0},     {"shift", Shift, 0},
      {"slice", Slice, 2},         {"sort", Sort, 1},
      {"splice", Splice, 2},       {"unshift", Unshift, 1},
      {"indexOf", IndexOf, 1},     {"lastIndexOf", LastIndexOf, 1},
      {"every", Every, 1},         {"some", Some, 1},
      {"forEach", ForEach, 1},     {"map", Map, 1},
      {"filter", Filter, 1},       {"reduce", Reduce, 1},
      {"reduceRight", ReduceRight, 1},
  };
  for (const auto& m : kMethods)
    JS_SetOwnObject(arrayPrototype, m.name, JS_MakeNativeFunction(m.handler, m.length, false), JS_ATTR_METHOD);
  JS_SetOwnObject(arrayConstructor, "isArray", JS_MakeNativeFunction(IsArray, 0, false), 0);
}
