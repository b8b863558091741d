// The plain functions through which the runner's own code (asynchronous
// events, HTTP, JSON, Steam, the script-callback queue, extensions) builds and
// reads maps, lists and queues. They keep the checks, reports and locking of
// the built-ins they stand beside: a bad index reports the missing structure,
// map adders keep an existing key's value, and map access holds "DsMutex".
#include <cstdarg>
#include <cmath>

#include "Code/Code_Error.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Data_Structures_Internal.h"
#include "Support/Support_Data_Structures.h"

using namespace dsfn;

namespace {

// A key text as a string value for the life of a scope.
struct KeyValue {
  // Holds the text or number that the constructor built, and the destructor frees it, so pointers
  // to it must not be used after the scope ends.
  RValue v;
  explicit KeyValue(const char* text) {
    RValue_InitString(&v, text);
    v.flags = 0;
  }
  explicit KeyValue(double d) { RValue_MakeReal(&v, d); }
  ~KeyValue() { RValue_Free(&v); }
  // Copying is forbidden because two holders of the same string value would both free it.
  KeyValue(const KeyValue&) = delete;
  KeyValue& operator=(const KeyValue&) = delete;
};

// Hands back null after the report, so callers only have to skip their work. It takes no lock
// itself: map callers open a DsLockScope first and keep it while they use the pointer, otherwise
// another thread could destroy the map in between.
CDS_Map* MapOrReport(int32_t index) {
  CDS_Map* m = g_DSMaps.Get(index);
  if (m == nullptr) ReportMissing();
  return m;
}

// Same contract as MapOrReport, but its callers here take no DsLockScope.
CDS_List* ListOrReport(int32_t index) {
  CDS_List* l = g_DSLists.Get(index);
  if (l == nullptr) ReportMissing();
  return l;
}

// Common path of the reporting map adders. The lock is taken before the lookup and lasts until the
// add is done, and the temporary key is freed on return. The result of Add is dropped, so a caller
// is not told when the key was already there.
void AddToMap(int32_t map, const char* key, const RValue* value) {
  DsLockScope lock;
  if (CDS_Map* m = MapOrReport(map)) {
    KeyValue k(key);
    m->Add(&k.v, value);
  }
}

// Silent counterpart of AddToMap: a missing map is not reported. False therefore means either that
// there is no such map or that Add refused the entry, and the caller cannot tell which.
bool AddLocked(int32_t map, const RValue* key, const RValue* value) {
  DsLockScope lock;
  CDS_Map* m = g_DSMaps.Get(map);
  return m != nullptr && m->Add(key, value);
}

void AddToList(int32_t list, const RValue* value) {
  if (CDS_List* l = ListOrReport(list)) l->Add(value);
}

}  // namespace

// ---- Maps ------------------------------------------------------------------------------

int32_t DSMap_Create() { return DS_NewMap(256); }

// Gives the engine the list object itself; a bad index is reported and yields null, which the
// caller has to test.
CDS_List* DSList_Get(int32_t index) { return ListOrReport(index); }

void DSMap_Clear(int32_t map) {
  DsLockScope lock;
  if (CDS_Map* m = MapOrReport(map)) m->Clear();
}

// The integer is stored as a real; a double represents every 32-bit value exactly, so nothing is
// lost.
void DSMap_AddInt(int32_t map, const char* key, int32_t value) {
  RValue v;
  RValue_MakeReal(&v, value);
  AddToMap(map, key, &v);
}

void DSMap_AddReal(int32_t map, const char* key, double value) {
  RValue v;
  RValue_MakeReal(&v, value);
  AddToMap(map, key, &v);
}

// Kept as a 64-bit integer because a double is exact only up to 2^53: 9007199254740993 would turn
// into 9007199254740992.
void DSMap_AddInt64(int32_t map, const char* key, int64_t value) {
  RValue v;
  RValue_MakeInt64(&v, value);
  AddToMap(map, key, &v);
}

void DSMap_AddString(int32_t map, const char* key, const char* value) {
  KeyValue v(value);
  AddToMap(map, key, &v.v);
}

void DSMap_AddPointer(int32_t map, const char* key, void* value) {
  RValue v;
  RValue_MakePtr(&v, value);
  AddToMap(map, key, &v);
}

void DSMap_AddValue(int32_t map, const char* key, const RValue* value) { AddToMap(map, key, value); }

// Stores the list's index with a mark that tells it apart from a plain number. Both the map and
// the list must exist, and the map is checked first, so a call with two bad indices reports only
// the missing map.
void DSMap_AddList(int32_t map, const char* key, int32_t list) {
  DsLockScope lock;
  CDS_Map* m = MapOrReport(map);
  if (m == nullptr) return;
  if (g_DSLists.Get(list) == nullptr) {
    Error_Report("Invalid list index for value", false);
    return;
  }
  RValue v;
  RValue_MakeReal(&v, list);
  // The mark has to be set after RValue_MakeReal, which writes the value as an ordinary real, and
  // before Add receives it.
  v.kind = DS_MARK_LIST;
  KeyValue k(key);
  m->Add(&k.v, &v);
}

void DSMap_Destroy(int32_t map) {
  DsLockScope lock;
  // A slot inside the used range that is already empty returns without a report, so destroying a
  // map twice is harmless. With count 3 and slot 1 empty, index 1 is ignored, while index 3 goes
  // on to the reporting lookup.
  if (map >= 0 && map < g_DSMaps.count && g_DSMaps.slots[map] == nullptr) return;
  if (MapOrReport(map) != nullptr) DS_DestroyMapAt(map);
}

// The arguments are untyped, so callers must pass exactly three per entry and write the number as
// a double (1.0, not 1); anything else makes va_arg read garbage.
int32_t DSMap_CreateFromArgs(int count, ...) {
  auto* map = new CDS_Map(256);
  va_list list;
  va_start(list, count);
  for (int i = 0; i < count; ++i) {
    const char* key = va_arg(list, const char*);
    double number = va_arg(list, double);
    const char* text = va_arg(list, const char*);
    // The test comes after all three arguments have been read, so an entry with a null key is
    // skipped without shifting the ones behind it.
    if (key != nullptr) map->AddStringOrReal(key, text, number);
  }
  va_end(list);
  // No lock is needed while filling, since no other thread can reach the map before it has an
  // index. Allocating the slot and storing the pointer happen under one lock, so no lock holder
  // sees the slot allocated but still empty.
  DsLockScope lock;
  int32_t index = g_DSMaps.Alloc();
  g_DSMaps.slots[index] = map;
  return index;
}

namespace {

CDS_Map* CheckedMap(int32_t map) {
  DsLockScope lock;
  if (map < 0 || map >= g_DSMaps.capacity) return nullptr;
  return g_DSMaps.slots[map];
}

}  // namespace

// Returns 1 once the map and key are accepted, even if the key was already present, because the
// outcome of the add is not passed on. A null key or missing map gives 0 without a report.
int DSMap_AddRealChecked(int32_t map, const char* key, double value) {
  CDS_Map* m = key != nullptr ? CheckedMap(map) : nullptr;
  if (m == nullptr) return 0;
  m->AddStringOrReal(key, nullptr, value);
  return 1;
}

int DSMap_AddStringChecked(int32_t map, const char* key, const char* value) {
  CDS_Map* m = key != nullptr ? CheckedMap(map) : nullptr;
  if (m == nullptr) return 0;
  // A null text would make AddStringOrReal store the number instead, so null becomes an empty
  // string and the entry stays a string.
  m->AddStringOrReal(key, value != nullptr ? value : "", 0);
  return 1;
}

bool DSMap_AddRealLocked(int32_t map, const char* key, double value) {
  // The argument type selects the KeyValue constructor: the text key becomes a string value and
  // the double a real.
  KeyValue k(key), v(value);
  return AddLocked(map, &k.v, &v.v);
}

bool DSMap_AddStringLocked(int32_t map, const char* key, const char* value) {
  KeyValue k(key), v(value);
  return AddLocked(map, &k.v, &v.v);
}

bool DSMap_AddInt64Locked(int32_t map, const char* key, int64_t value) {
  KeyValue k(key);
  RValue v;
  RValue_MakeInt64(&v, value);
  return AddLocked(map, &k.v, &v);
}

bool DSMap_AddValueLocked(int32_t map, const char* key, const RValue* value) {
  KeyValue k(key);
  return AddLocked(map, &k.v, value);
}

bool DSMap_AddRealByRealLocked(int32_t map, double key, double value) {
  KeyValue k(key), v(value);
  return AddLocked(map, &k.v, &v.v);
}

// The value comes before the key here, the reverse of the neighbouring adders.
bool DSMap_AddStringByRealLocked(int32_t map, const char* value, double key) {
  KeyValue k(key), v(value);
  return AddLocked(map, &k.v, &v.v);
}

// Unlike the other adders, a missing map goes through Error_Raise with the index in the message. A
// result of 0 also covers an entry that Add refused.
int DSMap_AddKeyValue(int32_t map, const RValue* key, const RValue* value) {
  DsLockScope lock;
  CDS_Map* m = g_DSMaps.Get(map);
  if (m == nullptr) {
    Error_Raise("Data structure with index %d, does not exist", map);
    return 0;
  }
  return m->Add(key, value) ? 1 : 0;
}

// ---- Lists -------------------------------------------------------------------------------

int32_t DSList_Create() { return DS_NewList(); }

void DSList_Clear(int32_t list) {
  if (CDS_List* l = ListOrReport(list)) l->Clear();
}

void DSList_AddInt(int32_t list, int32_t value) {
  RValue v;
  RValue_MakeReal(&v, value);
  AddToList(list, &v);
}

void DSList_AddInt64(int32_t list, int64_t value) {
  RValue v;
  RValue_MakeInt64(&v, value);
  AddToList(list, &v);
}

void DSList_AddReal(int32_t list, double value) {
  RValue v;
  RValue_MakeReal(&v, value);
  AddToList(list, &v);
}

void DSList_AddString(int32_t list, const char* value) {
  KeyValue v(value);
  AddToList(list, &v.v);
}

// The map index is stored as a real and not checked against the map pool, whereas DSMap_AddList
// does check its list.
void DSList_AddMap(int32_t list, int32_t map) {
  CDS_List* l = ListOrReport(list);
  if (l == nullptr) return;
  RValue v;
  RValue_MakeReal(&v, map);
  l->Add(&v);
  // The mark is put on the stored entry, which is the last one after Add, and is combined with its
  // kind so that the entry remains a number.
  l->items[l->count - 1].kind |= DS_MARK_MAP;
}

// Null covers a missing list, a position without an entry and an entry that is not a string; only
// the first is reported.
const char* DSList_GetString(int32_t list, int32_t position) {
  CDS_List* l = ListOrReport(list);
  RValue* e = l != nullptr ? l->GetEntry(position) : nullptr;
  return e != nullptr && RValue_Kind(e) == VALUE_STRING ? RValue_StringText(e) : nullptr;
}

// A result of 0 can mean a missing list, a missing entry or a stored zero, so callers that care
// should compare the position with DSList_Size first.
double DSList_GetReal(int32_t list, int32_t position) {
  CDS_List* l = ListOrReport(list);
  RValue* e = l != nullptr ? l->GetEntry(position) : nullptr;
  return e != nullptr ? e->val : 0;
}

int32_t DSList_Size(int32_t list) {
  CDS_List* l = ListOrReport(list);
  return l != nullptr ? l->Size() : 0;
}

void DSList_Destroy(int32_t list) {
  // As with maps, an emptied slot inside the used range is passed over silently, so a second
  // destroy raises no report.
  if (list >= 0 && list < g_DSLists.count && g_DSLists.slots[list] == nullptr) return;
  if (ListOrReport(list) != nullptr) DS_DestroyListAt(list);
}

// ---- Queues and stacks ---------------------------------------------------------------------

int32_t DSQueue_Create() {
  int32_t index = g_DSQueues.Alloc();
  g_DSQueues.slots[index] = new CDS_Queue();
  return index;
}

namespace {

CDS_Queue* QueueOrReport(int32_t queue) {
  // A negative index counts as "no queue" and is ignored without a report; only a non-negative
  // index that finds nothing is reported.
  if (queue < 0) return nullptr;
  CDS_Queue* q = g_DSQueues.Get(queue);
  if (q == nullptr) ReportMissing();
  return q;
}

}  // namespace

void DSQueue_EnqueueValues(int32_t queue, int count, ...) {
  CDS_Queue* q = QueueOrReport(queue);
  va_list list;
  va_start(list, count);
  for (int i = 0; i < count; ++i) {
    double number = va_arg(list, double);
    const char* text = va_arg(list, const char*);
    // The pair has already been read at this point; a missing queue just discards it, and the
    // report was made once before the loop.
    if (q == nullptr) continue;
    if (text != nullptr) {
      KeyValue v(text);
      q->Enqueue(&v.v);
    } else {
      KeyValue v(number);
      q->Enqueue(&v.v);
    }
  }
  va_end(list);
}

void DSQueue_EnqueuePointers(int32_t queue, int count, ...) {
  CDS_Queue* q = QueueOrReport(queue);
  va_list list;
  va_start(list, count);
  for (int i = 0; i < count; ++i) {
    double number = va_arg(list, double);
    void* pointer = va_arg(list, void*);
    if (q == nullptr) continue;
    RValue v;
    // The pointer wins when both are given; the number is used only when the pointer is null.
    if (pointer != nullptr) {
      RValue_MakePtr(&v, pointer);
    } else {
      RValue_MakeReal(&v, number);
    }
    q->Enqueue(&v);
  }
  va_end(list);
}

// When the queue is missing, out is left as it was, so callers should initialise it beforehand.
void DSQueue_Dequeue(int32_t queue, RValue* out) {
  if (CDS_Queue* q = QueueOrReport(queue)) q->Dequeue(out);
}

int32_t DSQueue_Size(int32_t queue) {
  CDS_Queue* q = QueueOrReport(queue);
  return q != nullptr ? q->Size() : 0;
}

void DSQueue_Clear(int32_t queue) {
  if (CDS_Queue* q = QueueOrReport(queue)) q->Clear();
}

RValue* DSStack_PopPointer(int32_t stack) {
  static RValue undefinedValue = {{0}, 0, VALUE_UNDEFINED};
  CDS_Stack* s = g_DSStacks.Get(stack);
  if (s == nullptr) {
    ReportMissing();
    return nullptr;
  }
  if (s->count == 0) {
    // The shared value is rewritten on every empty pop, because an earlier caller may have changed
    // it through the returned pointer.
    undefinedValue = RValue{{0}, 0, VALUE_UNDEFINED};
    return &undefinedValue;
  }
  // Only the count drops and the slot is not cleared: with three items the count becomes 2 and
  // items[2] is returned. The caller should use the value before anything else is pushed, as a
  // push may reuse the slot.
  --s->count;
  return &s->items[s->count];
}
