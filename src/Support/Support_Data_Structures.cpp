// What every kind of data structure shares: the lock, the precision, the value
// rules, the pools, the text form of single values, and the stacks and queues.
//
// The text form is hex of a little-endian byte stream. Every count read from a
// text is checked against the bytes that remain before anything is sized by
// it, and a structure is read into a new object that replaces the old one only
// when the whole text was accepted, so a bad text leaves the structure as it was.
#include "Support/Support_Data_Structures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Code/Variable_GameLinks.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Compare.h"
#include "Javascript/Value_Convert.h"
#include "Base/Console.h"
#include "Platform/MemoryManager.h"
#include "Support/Linux/Mutex.h"
#include "Support/MemoryStream.h"

double DsPrecision = 1e-08;

DSPool<CDS_Map> g_DSMaps;
DSPool<CDS_List> g_DSLists;
DSPool<CDS_Stack> g_DSStacks;
DSPool<CDS_Queue> g_DSQueues;
DSPool<CDS_Grid> g_DSGrids;
DSPool<CDS_Priority> g_DSPriorities;

namespace {

Mutex* g_DsMutex = nullptr;

// Stack, queue, list, map text versions: {current, older}.
constexpr int32_t kStackVersion = 102, kStackOld = 101;
constexpr int32_t kQueueVersion = 202, kQueueOld = 201;

// Arrays nested deeper than this in a text are refused (each level recurses).
constexpr int kMaxArrayDepth = 64;

bool ReadValueAt(RValue* v, MemoryStream* s, int mode, int depth);

bool ReadArray(RValue* v, MemoryStream* s, int mode, int depth) {
  int32_t rows = s->ReadInt32();
  if (rows < 0 || rows > ARRAY_MAX_ROWS || !DS_CountFits(s, rows, 4) || depth >= kMaxArrayDepth) return false;
  RValue_MakeArray(v);
  RefArray* a = v->pRefArray;
  for (int32_t row = 0; row < rows; ++row) {
    int32_t length = s->ReadInt32();
    if (length < 0 || length > ARRAY_ROW_LENGTH || !DS_CountFits(s, length, 4)) return false;
    // Rows come into being by storing past the last one.
    RValue zero;
    RValue_MakeReal(&zero, 0);
    if (length == 0) {
      Array_SetElement(v, &zero, row * ARRAY_ROW_LENGTH);
      Array_ResizeRow(a, row, 0);
      continue;
    }
    Array_SetElement(v, &zero, row * ARRAY_ROW_LENGTH + length - 1);
    for (int32_t i = 0; i < length; ++i) {
      RValue item;
      item.kind = VALUE_UNDEFINED;
      item.v64 = 0;
      item.flags = 0;
      bool ok = ReadValueAt(&item, s, mode, depth + 1);
      RValue* slot = &a->rows[row].items[i];
      RValue_Free(slot);
      *slot = item;  // moved: the new array owner is re-pointed below
      if (RValue_Kind(slot) == VALUE_ARRAY && slot->pRefArray != nullptr &&
          slot->pRefArray->owner == &item) {
        slot->pRefArray->owner = slot;
      }
      if (!ok) return false;
    }
  }
  return true;
}

bool ReadValueAt(RValue* v, MemoryStream* s, int mode, int depth) {
  DS_Release(v);
  uint32_t kind = static_cast<uint32_t>(s->ReadInt32());
  if (mode == DS_READ_LEGACY) {
    s->ReadReal();
    int32_t length = s->ReadInt32();
    if (length < 0 || length > s->Left()) length = static_cast<int32_t>(s->Left());
    auto* text = static_cast<char*>(MemAlloc(static_cast<size_t>(length) + 1));
    s->ReadBytes(text, length);
    text[length] = 0;
    RValue_AdoptString(v, text, static_cast<int32_t>(strlen(text)));
    return true;
  }
  v->kind = kind;
  v->v64 = 0;
  switch (kind) {
    case VALUE_REAL:
      v->val = s->ReadReal();
      return true;
    case VALUE_STRING: {
      uint32_t length = static_cast<uint32_t>(s->ReadInt32());
      int64_t n = static_cast<int64_t>(length) <= s->Left() ? static_cast<int64_t>(length) : s->Left();
      auto* text = static_cast<char*>(MemAlloc(static_cast<size_t>(n) + 1));
      s->ReadBytes(text, n);
      text[n] = 0;
      RValue_AdoptString(v, text, static_cast<int32_t>(strlen(text)));
      return true;
    }
    case VALUE_ARRAY:
      v->kind = VALUE_UNDEFINED;
      return ReadArray(v, s, mode, depth);
    default:
      break;
  }
  if (mode == DS_READ_VERSION1) {
    // Older texts carry no payload for the other kinds: they read as zero.
    // Kinds whose zero payload is no valid value (an object with no object,
    // or no kind at all) read as undefined.
    switch (kind) {
      case VALUE_PTR:
      case VALUE_UNDEFINED:
      case VALUE_INT32:
      case VALUE_INT64:
      case VALUE_BOOL:
        return true;
      default:
        v->kind = VALUE_UNDEFINED;
        return true;
    }
  }
  switch (kind) {
    case VALUE_BOOL:
      v->val = s->ReadReal();
      return true;
    case VALUE_PTR:
    case VALUE_INT64:
      v->v64 = s->ReadInt64();
      return true;
    case VALUE_INT32:
      v->v32 = s->ReadInt32();
      return true;
    case VALUE_UNDEFINED:
      return true;
    default:
      ReleaseConsole.Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int>(kind));
      v->kind = VALUE_UNDEFINED;
      return true;
  }
}

// Where the arrays among count values may start: the values before the
// result hold none. Most stored values are numbers or strings, so the kinds
// of four values are tested at once.
int32_t FirstArrayStep(const RValue* values, int32_t count) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(static_cast<int>(KIND_MASK));
  const __m128i array = _mm_set1_epi32(VALUE_ARRAY);
  for (; i + 4 <= count; i += 4) {
    // The kind is the fourth 32-bit word of each value.
    const auto* p = reinterpret_cast<const __m128i*>(values + i);
    __m128i ab = _mm_unpackhi_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
    __m128i cd = _mm_unpackhi_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
    __m128i kinds = _mm_and_si128(_mm_unpackhi_epi64(ab, cd), mask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(kinds, array)) != 0) break;
  }
#else
  for (; i + 4 <= count; i += 4) {
    const RValue* p = values + i;
    if ((RValue_Kind(&p[0]) == VALUE_ARRAY) | (RValue_Kind(&p[1]) == VALUE_ARRAY) |
        (RValue_Kind(&p[2]) == VALUE_ARRAY) | (RValue_Kind(&p[3]) == VALUE_ARRAY))
      break;
  }
#endif
  return i;
}

// Re-points the owners of the arrays among count values that moved from
// oldAddress to values, from the value at `from` on (those before hold none).
void RelocateOwnersFrom(RValue* values, uintptr_t oldAddress, int32_t from, int32_t count) {
  if (from >= count || reinterpret_cast<uintptr_t>(values) == oldAddress) return;
  Array_RelocateOwners(values + from, oldAddress + static_cast<uintptr_t>(from) * sizeof(RValue), count - from);
}

template <class T>
T** PoolOf(DSPool<T>& pool, int32_t* count) {
  if (count != nullptr) *count = pool.count;
  return pool.slots;
}

}  // namespace

// ---- Lock and values -----------------------------------------------------------------

void DsLock() {
  static Mutex* made = (g_DsMutex = Mutex_New("DsMutex"));
  (void)made;
  Mutex_Lock(g_DsMutex);
}

void DsUnlock() { Mutex_Unlock(g_DsMutex); }

Mutex* DsLockMutex() { return g_DsMutex; }

void DS_Store(RValue* slot, const RValue* value) {
  if (slot == value) return;
  RValue copy;
  RValue_Copy(&copy, value);
  RValue_Free(slot);
  *slot = copy;
  if (RValue_Kind(slot) == VALUE_ARRAY && slot->pRefArray != nullptr && slot->pRefArray->owner == &copy) {
    slot->pRefArray->owner = slot;
  }
}

void DS_Fetch(RValue* result, const RValue* stored, bool stripMarks) {
  DS_Store(result, stored);
  if (stripMarks) result->kind &= KIND_MASK;
}

void DS_Release(RValue* v) { RValue_Clear(v); }

namespace {

// A number cut toward zero to a 64-bit integer; outside the range it stays at
// the nearest end.
int64_t TruncatedInt64(double x) {
  if (x >= 9223372036854775808.0) return INT64_MAX;
  if (x <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(x);
}

// A number or bool against an int64 in a structure: the number cut to an
// integer, then compared exactly (-1, 0, 1 as lhs is below, equal, above). A
// NaN equals nothing.
int CompareWithInt64(double number, int64_t n, bool numberOnLeft) {
  if (std::isnan(number)) return 1;
  int64_t t = TruncatedInt64(number);
  int c = t < n ? -1 : (t > n ? 1 : 0);
  return numberOnLeft ? c : -c;
}

inline bool IsNumberOrBool(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_BOOL; }

}  // namespace

int DS_Compare(const RValue* lhs, const RValue* rhs) {
  uint32_t lk = RValue_Kind(lhs), rk = RValue_Kind(rhs);
  if (IsNumberOrBool(lk) && rk == VALUE_INT64) return CompareWithInt64(lhs->val, rhs->v64, true);
  if (lk == VALUE_INT64 && IsNumberOrBool(rk)) return CompareWithInt64(rhs->val, lhs->v64, false);
  return RValue_Compare(lhs, rhs, false, DsPrecision);
}

RValue* DS_ResizeValues(RValue* items, int32_t oldCapacity, int32_t newCapacity) {
  DS_TryResizeValues(&items, oldCapacity, newCapacity);
  return items;
}

bool DS_TryResizeValues(RValue** block, int32_t oldCapacity, int32_t newCapacity) {
  RValue* items = *block;
  if (newCapacity <= 0) {
    if (items != nullptr) MemFree(items);
    *block = nullptr;
    return true;
  }
  // The block underneath grows at least twofold, whatever step the structure
  // takes in its own capacity, so growing one slot at a time stays linear.
  size_t need = sizeof(RValue) * static_cast<size_t>(newCapacity);
  size_t have = items != nullptr ? MemoryManager_BlockSize(items) : 0;
  RValue* grown = items;
  int32_t kept = std::max(0, std::min(oldCapacity, newCapacity));
  if (need > have) {
    size_t bytes = std::max(need, have * 2);
    grown = static_cast<RValue*>(MemAlloc(bytes));
    if (grown == nullptr) return false;
    // Looked for in the old block, which is in the cache; the copy may not be.
    int32_t arrays = items != nullptr ? FirstArrayStep(items, kept) : kept;
    if (kept > 0) memcpy(static_cast<void*>(grown), items, sizeof(RValue) * static_cast<size_t>(kept));
    RelocateOwnersFrom(grown, reinterpret_cast<uintptr_t>(items), arrays, kept);
    if (items != nullptr) MemFree(items);
  }
  for (int32_t i = kept; i < newCapacity; ++i) RValue_MakeReal(&grown[i], 0);
  *block = grown;
  return true;
}

void DS_MoveValues(RValue* to, RValue* from, int32_t count) {
  if (count <= 0 || to == from) return;
  int32_t arrays = FirstArrayStep(from, count);
  memmove(static_cast<void*>(to), from, sizeof(RValue) * static_cast<size_t>(count));
  RelocateOwnersFrom(to, reinterpret_cast<uintptr_t>(from), arrays, count);
}

bool DS_MarkedIndex(const RValue* v, int32_t* index) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      if (!(v->val > -2147483649.0 && v->val < 2147483648.0)) return false;
      *index = static_cast<int32_t>(v->val);
      return true;
    case VALUE_INT32:
      *index = v->v32;
      return true;
    case VALUE_INT64:
      // Past the int32 range it names no structure, not the one its low bits name.
      if (v->v64 < INT32_MIN || v->v64 > INT32_MAX) return false;
      *index = static_cast<int32_t>(v->v64);
      return true;
    default:
      return false;
  }
}

void DS_DestroyMarked(const RValue* v) {
  if ((v->kind & (DS_MARK_MAP | DS_MARK_LIST)) == 0) return;
  int32_t index;
  if (!DS_MarkedIndex(v, &index)) return;
  if ((v->kind & DS_MARK_MAP) != 0) {
    DS_DestroyMapAt(index);
  } else {
    DS_DestroyListAt(index);
  }
}

// ---- Text form ---------------------------------------------------------------------

namespace {

// Arrays below the depth the reader takes (an array holding itself has no
// bottom) are written as undefined: the text stays readable and the walk ends.
void WriteValueAt(MemoryStream* s, const RValue* v, int depth) {
  uint32_t kind = RValue_Kind(v);
  if (kind == VALUE_ARRAY && depth >= kMaxArrayDepth) {
    s->WriteInt32(static_cast<int32_t>(VALUE_UNDEFINED));
    return;
  }
  s->WriteInt32(static_cast<int32_t>(kind));
  switch (kind) {
    case VALUE_REAL:
    case VALUE_BOOL:
      s->WriteReal(v->val);
      break;
    case VALUE_STRING: {
      const RefString* r = v->pRefString;
      int32_t n = r != nullptr && r->text != nullptr ? r->length : 0;
      s->WriteInt32(n);
      if (n > 0) s->WriteBytes(r->text, n);
      break;
    }
    case VALUE_ARRAY: {
      const RefArray* a = v->pRefArray;
      int32_t rows = a != nullptr ? a->rowCount : 0;
      s->WriteInt32(rows);
      for (int32_t row = 0; row < rows; ++row) {
        int32_t length = a->rows[row].length;
        s->WriteInt32(length);
        for (int32_t i = 0; i < length; ++i) WriteValueAt(s, &a->rows[row].items[i], depth + 1);
      }
      break;
    }
    case VALUE_PTR:
    case VALUE_INT64:
      s->WriteInt64(v->v64);
      break;
    case VALUE_INT32:
      s->WriteInt32(v->v32);
      break;
    case VALUE_UNDEFINED:
      break;
    default:
      ReleaseConsole.Output("Attempting to WriteValue for unsupported type %d\n", static_cast<int>(v->kind));
      break;
  }
}

}  // namespace

void DS_WriteValue(MemoryStream* s, const RValue* v) { WriteValueAt(s, v, 0); }

bool DS_ReadValue(RValue* v, MemoryStream* stream, int mode) { return ReadValueAt(v, stream, mode, 0); }

char* DS_StreamText(const MemoryStream* stream) {
  char* text = stream->ToHex();
  if (text == nullptr) {
    text = static_cast<char*>(MemAlloc(1));
    text[0] = 0;
  }
  return text;
}

void DS_TextStream(const char* text, MemoryStream* stream) {
  stream->Free();
  stream->FromHex(text);
}

bool DS_CountFits(const MemoryStream* stream, int64_t count, int64_t minBytes) {
  return count >= 0 && count <= stream->Left() / minBytes;
}

// ---- Pools --------------------------------------------------------------------------

template <class T>
int32_t DSPool<T>::Alloc() {
  while (freeCount > 0) {
    std::pop_heap(freeHeap, freeHeap + freeCount, std::greater<int32_t>());
    int32_t i = freeHeap[--freeCount];
    if (i < count && slots[i] == nullptr) return i;
  }
  if (count >= capacity) {
    // The capacity grows by 16; the block under it at least doubles.
    int32_t grown = count + 16;
    size_t need = sizeof(T*) * static_cast<size_t>(grown);
    size_t have = slots != nullptr ? MemoryManager_BlockSize(slots) : 0;
    if (need > have) {
      auto* fresh = static_cast<T**>(MemAlloc(std::max(need, have * 2)));
      if (capacity > 0) memcpy(static_cast<void*>(fresh), slots, sizeof(T*) * static_cast<size_t>(capacity));
      if (slots != nullptr) MemFree(slots);
      slots = fresh;
    }
    for (int32_t i = capacity; i < grown; ++i) slots[i] = nullptr;
    capacity = grown;
  }
  return count++;
}

template <class T>
void DSPool<T>::Release(int32_t index) {
  if (index < 0 || index >= count || slots[index] == nullptr) return;
  slots[index] = nullptr;
  if (freeCount >= freeCapacity) {
    freeCapacity = freeCapacity < 16 ? 16 : freeCapacity * 2;
    freeHeap = static_cast<int32_t*>(MemRealloc(freeHeap, sizeof(int32_t) * static_cast<size_t>(freeCapacity)));
  }
  freeHeap[freeCount++] = index;
  std::push_heap(freeHeap, freeHeap + freeCount, std::greater<int32_t>());
}

template <class T>
int32_t DSPool<T>::CountLive() const {
  int32_t live = 0;
  for (int32_t i = 0; i < count; ++i) live += slots[i] != nullptr ? 1 : 0;
  return live;
}

template struct DSPool<CDS_Map>;
template struct DSPool<CDS_List>;
template struct DSPool<CDS_Stack>;
template struct DSPool<CDS_Queue>;
template struct DSPool<CDS_Grid>;
template struct DSPool<CDS_Priority>;

int32_t DSMap_AllocSlot() {
  DsLockScope lock;
  return g_DSMaps.Alloc();
}

int32_t DSList_AllocSlot() { return g_DSLists.Alloc(); }

int32_t DS_NewMap(int32_t buckets) {
  auto* map = new CDS_Map(buckets);
  DsLockScope lock;
  int32_t index = g_DSMaps.Alloc();
  g_DSMaps.slots[index] = map;
  return index;
}

int32_t DS_NewList() {
  int32_t index = DSList_AllocSlot();
  g_DSLists.slots[index] = new CDS_List();
  return index;
}

int32_t DSGrid_Create(int32_t width, int32_t height) {
  if (width < 0 || height < 0 || static_cast<int64_t>(width) * height > DS_GRID_MAX_CELLS) return -1;
  int32_t index = g_DSGrids.Alloc();
  g_DSGrids.slots[index] = new CDS_Grid(width, height);
  return index;
}

void DSGrid_Destroy(int32_t index) {
  CDS_Grid* grid = g_DSGrids.Get(index);
  if (grid == nullptr) return;
  g_DSGrids.Release(index);
  delete grid;
}

CDS_Map* DSMap_Get(int32_t index) {
  DsLockScope lock;
  if (index < 0 || index >= g_DSMaps.capacity) return nullptr;
  return g_DSMaps.slots[index];
}

uint64_t DSMap_Serial(int32_t index) {
  const CDS_Map* map = DSMap_Get(index);
  return map != nullptr ? map->serial : 0;
}

void DSMap_DestroyOwned(int32_t index, uint64_t serial) {
  DsLockScope lock;
  if (serial != 0 && DSMap_Serial(index) == serial) DS_DestroyMapAt(index);
}

namespace {

// A map or list whose destruction a mark asked for while another destruction
// was running. The outermost destruction deletes these one after another, so
// structures nested to any depth cost no native stack. Each is out of its
// pool already: a mark that reaches it again finds nothing.
struct PendingDestruction {
  CDS_Map* map;
  CDS_List* list;
};

void Destroy(CDS_Map* map, CDS_List* list) {
  thread_local bool running = false;
  thread_local std::vector<PendingDestruction> pending;
  if (running) {
    pending.push_back({map, list});
    return;
  }
  running = true;
  delete map;
  delete list;
  while (!pending.empty()) {
    PendingDestruction next = pending.back();
    pending.pop_back();
    delete next.map;
    delete next.list;
  }
  running = false;
}

}  // namespace

void DS_DestroyMapAt(int32_t index) {
  DsLockScope lock;
  CDS_Map* map = g_DSMaps.Get(index);
  if (map == nullptr || map->clearing) return;
  g_DSMaps.Release(index);  // before the nested destruction: a mark back here finds nothing
  Destroy(map, nullptr);
}

void DS_DestroyListAt(int32_t index) {
  DsLockScope lock;
  CDS_List* list = g_DSLists.Get(index);
  if (list == nullptr || list->clearing) return;
  g_DSLists.Release(index);
  Destroy(nullptr, list);
}

bool DS_Exists(int32_t index, int32_t kind) {
  DsLockScope lock;
  switch (kind) {
    case DS_TYPE_MAP:
      return g_DSMaps.Get(index) != nullptr;
    case DS_TYPE_LIST:
      return g_DSLists.Get(index) != nullptr;
    case DS_TYPE_STACK:
      return g_DSStacks.Get(index) != nullptr;
    case DS_TYPE_QUEUE:
      return g_DSQueues.Get(index) != nullptr;
    case DS_TYPE_GRID:
      return g_DSGrids.Get(index) != nullptr;
    case DS_TYPE_PRIORITY:
      return g_DSPriorities.Get(index) != nullptr;
    default:
      return false;
  }
}

CDS_Stack** DSStack_GetPool(int32_t* count) { return PoolOf(g_DSStacks, count); }
CDS_Queue** DSQueue_GetPool(int32_t* count) { return PoolOf(g_DSQueues, count); }
CDS_List** DSList_GetPool(int32_t* count) { return PoolOf(g_DSLists, count); }
CDS_Map** DSMap_GetPool(int32_t* count) { return PoolOf(g_DSMaps, count); }
CDS_Priority** DSPriority_GetPool(int32_t* count) { return PoolOf(g_DSPriorities, count); }
CDS_Grid** DSGrid_GetPool(int32_t* count) { return PoolOf(g_DSGrids, count); }
int32_t DSStack_CountLive() { return g_DSStacks.CountLive(); }
int32_t DSQueue_CountLive() { return g_DSQueues.CountLive(); }
int32_t DSList_CountLive() { return g_DSLists.CountLive(); }
int32_t DSMap_CountLive() { return g_DSMaps.CountLive(); }
int32_t DSPriority_CountLive() { return g_DSPriorities.CountLive(); }
int32_t DSGrid_CountLive() { return g_DSGrids.CountLive(); }

void DS_VisitValues(DSValueVisitor visit, void* context) {
  DsLockScope lock;
  for (int32_t i = 0; i < g_DSStacks.count; ++i)
    if (CDS_Stack* s = g_DSStacks.slots[i])
      for (int32_t k = 0; k < s->count; ++k) visit(&s->items[k], context);
  for (int32_t i = 0; i < g_DSQueues.count; ++i)
    if (CDS_Queue* q = g_DSQueues.slots[i])
      for (int32_t k = 0; k < q->capacity; ++k) visit(&q->items[k], context);
  for (int32_t i = 0; i < g_DSLists.count; ++i)
    if (CDS_List* l = g_DSLists.slots[i])
      for (int32_t k = 0; k < l->count; ++k) visit(&l->items[k], context);
  for (int32_t i = 0; i < g_DSMaps.count; ++i)
    if (CDS_Map* m = g_DSMaps.slots[i])
      for (DSMapElement* e = m->FindFirst(); e != nullptr; e = m->Next(e)) {
        visit(&e->key, context);
        visit(&e->value, context);
      }
  for (int32_t i = 0; i < g_DSPriorities.count; ++i)
    if (CDS_Priority* p = g_DSPriorities.slots[i]) {
      for (int32_t k = 0; k < p->valuesCapacity; ++k) visit(&p->values[k], context);
      for (int32_t k = 0; k < p->prioritiesCapacity; ++k) visit(&p->priorities[k], context);
    }
  for (int32_t i = 0; i < g_DSGrids.count; ++i)
    if (CDS_Grid* g = g_DSGrids.slots[i]) {
      int64_t cells = static_cast<int64_t>(g->width) * g->height;
      for (int64_t k = 0; k < cells; ++k) visit(&g->cells[k], context);
    }
}

namespace {
void (*g_destroyAllListener)() = nullptr;
}  // namespace

void DS_SetDestroyAllListener(void (*listener)()) { g_destroyAllListener = listener; }

void DS_DestroyAll() {
  DsLockScope lock;
  for (int32_t i = 0; i < g_DSMaps.count; ++i) DS_DestroyMapAt(i);
  for (int32_t i = 0; i < g_DSLists.count; ++i) DS_DestroyListAt(i);
  for (int32_t i = 0; i < g_DSStacks.count; ++i) {
    delete g_DSStacks.slots[i];
    g_DSStacks.Release(i);
  }
  for (int32_t i = 0; i < g_DSQueues.count; ++i) {
    delete g_DSQueues.slots[i];
    g_DSQueues.Release(i);
  }
  for (int32_t i = 0; i < g_DSPriorities.count; ++i) {
    delete g_DSPriorities.slots[i];
    g_DSPriorities.Release(i);
  }
  for (int32_t i = 0; i < g_DSGrids.count; ++i) {
    delete g_DSGrids.slots[i];
    g_DSGrids.Release(i);
  }
  // Indices kept elsewhere would name whatever takes their slots next.
  g_GameRun.asyncLoad = -1;
  if (g_destroyAllListener != nullptr) g_destroyAllListener();
}

// ---- Stacks -----------------------------------------------------------------------------

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::Push(const RValue* v) {
  if (count >= capacity) {
    items = DS_ResizeValues(items, capacity, count + 16);
    capacity = count + 16;
  }
  DS_Store(&items[count], v);
  ++count;
}

bool CDS_Stack::Pop(RValue* result) {
  if (count == 0) {
    DS_Release(result);
    return false;
  }
  --count;
  DS_Fetch(result, &items[count], false);
  return true;
}

bool CDS_Stack::Top(RValue* result) {
  if (count == 0) {
    DS_Release(result);
    return false;
  }
  DS_Fetch(result, &items[count - 1], false);
  return true;
}

void CDS_Stack::Clear() {
  for (int32_t i = 0; i < capacity; ++i) DS_Release(&items[i]);
  items = DS_ResizeValues(items, capacity, 0);
  count = 0;
  capacity = 0;
}

void CDS_Stack::Copy(const CDS_Stack* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  if (capacity != source->capacity) {
    for (int32_t i = source->capacity; i < capacity; ++i) DS_Release(&items[i]);
    items = DS_ResizeValues(items, capacity, source->capacity);
    capacity = source->capacity;
  }
  for (int32_t i = 0; i < capacity; ++i) DS_Store(&items[i], &source->items[i]);
  count = source->count;
}

char* CDS_Stack::Write() const {
  MemoryStream s;
  s.WriteInt32(kStackVersion);
  s.WriteInt32(count);
  for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &items[i]);
  return DS_StreamText(&s);
}

bool CDS_Stack::Read(const char* text, bool legacy) {
  MemoryStream s;
  DS_TextStream(text, &s);
  int32_t version = s.ReadInt32();
  if (version != kStackVersion && version != kStackOld) return false;
  int32_t n = s.ReadInt32();
  if (!DS_CountFits(&s, n, legacy ? 16 : 4)) return false;
  int mode = legacy ? DS_READ_LEGACY : (version == kStackOld ? DS_READ_VERSION1 : DS_READ_CURRENT);
  CDS_Stack fresh;
  fresh.items = DS_ResizeValues(nullptr, 0, n);
  fresh.capacity = n;
  for (int32_t i = 0; i < n; ++i) {
    fresh.count = i + 1;
    if (!DS_ReadValue(&fresh.items[i], &s, mode)) return false;
  }
  fresh.count = n;
  Clear();
  items = fresh.items;
  capacity = fresh.capacity;
  count = fresh.count;
  fresh.items = nullptr;
  fresh.capacity = fresh.count = 0;
  return true;
}

// ---- Queues -------------------------------------------------------------------------------

CDS_Queue::~CDS_Queue() { Clear(); MemFree(items); items = nullptr; }

void CDS_Queue::Enqueue(const RValue* v) {
  if (end >= capacity) {
    items = DS_ResizeValues(items, capacity, end + 16);
    capacity = end + 16;
  }
  DS_Store(&items[end], v);
  ++end;
}

bool CDS_Queue::Dequeue(RValue* result) {
  if (head == end) {
    DS_Release(result);
    return false;
  }
  int32_t old = head;
  DS_Fetch(result, &items[head], false);
  ++head;
  if (old >= 16 && old >= end / 2) {
    for (int32_t i = head; i < end; ++i) DS_Store(&items[i - head], &items[i]);
    end -= head;
    head = 0;
  }
  return true;
}

bool CDS_Queue::Head(RValue* result) {
  if (head == end) {
    DS_Release(result);
    return false;
  }
  DS_Fetch(result, &items[head], false);
  return true;
}

bool CDS_Queue::Tail(RValue* result) {
  if (head == end) {
    DS_Release(result);
    return false;
  }
  DS_Fetch(result, &items[end - 1], false);
  return true;
}

void CDS_Queue::Clear() {
  // The storage stays for reuse; its slots read undefined.
  for (int32_t i = 0; i < capacity; ++i) DS_Release(&items[i]);
  head = end = 0;
  capacity = 0;
}

void CDS_Queue::Copy(const CDS_Queue* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  // The storage may hold released slots past the capacity after a clear.
  for (int32_t i = source->capacity; i < capacity; ++i) DS_Release(&items[i]);
  items = DS_ResizeValues(items, capacity > 0 ? capacity : 0, source->capacity);
  capacity = source->capacity;
  for (int32_t i = 0; i < capacity; ++i) DS_Store(&items[i], &source->items[i]);
  head = source->head;
  end = source->end;
}

char* CDS_Queue::Write() const {
  MemoryStream s;
  s.WriteInt32(kQueueVersion);
  s.WriteInt32(end);
  s.WriteInt32(head);
  s.WriteInt32(capacity);
  for (int32_t i = 0; i < capacity; ++i) DS_WriteValue(&s, &items[i]);
  return DS_StreamText(&s);
}

bool CDS_Queue::Read(const char* text, bool legacy) {
  MemoryStream s;
  DS_TextStream(text, &s);
  int32_t version = s.ReadInt32();
  if (version != kQueueVersion && version != kQueueOld) return false;
  int32_t newEnd = s.ReadInt32();
  int32_t newHead = s.ReadInt32();
  int32_t n = s.ReadInt32();
  // Positions outside the stored slots would index outside the storage.
  if (!DS_CountFits(&s, n, legacy ? 16 : 4) || newHead < 0 || newEnd < newHead || newEnd > n) return false;
  int mode = legacy ? DS_READ_LEGACY : (version == kQueueOld ? DS_READ_VERSION1 : DS_READ_CURRENT);
  CDS_Queue fresh;
  fresh.items = DS_ResizeValues(nullptr, 0, n);
  fresh.capacity = n;
  for (int32_t i = 0; i < n; ++i)
    if (!DS_ReadValue(&fresh.items[i], &s, mode)) return false;
  Clear();
  MemFree(items);
  items = fresh.items;
  capacity = n;
  head = newHead;
  end = newEnd;
  fresh.items = nullptr;
  fresh.capacity = 0;
  return true;
}
