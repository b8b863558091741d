// The data structures that scripts address by index: stacks, queues, lists,
// maps, priority queues and grids, with the pools that number them, the lock
// that guards the pools, the rules by which values go in and out, and the
// text form each kind writes and reads.
//
// Invariants:
// - A pool slot index, once handed out, is never renumbered: a destroyed
//   structure leaves a null slot that the next create of that kind reuses
//   (lowest first); the slot count never shrinks.
// - Every stored value is a full reference: strings and arrays counted,
//   objects announced to the collector's write barrier. Values leave a
//   structure as copies; lists and maps strip the marks from what they hand out.
// - A list entry or map value whose kind word carries the map mark (bit 31) or
//   the list mark (bit 30) owns the structure whose index its number holds:
//   clearing or destroying the container destroys it. A structure that is being
//   cleared or destroyed is never destroyed again through a mark, so marks that
//   form a cycle end instead of recursing.
// - Storage that moves (growth, shifts, swaps) re-points the owners of the
//   arrays it holds, since array ownership goes by the value's address.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Javascript/RValue.h"

class MemoryStream;

// Kind numbers (also script constants ds_type_*).
constexpr int32_t DS_TYPE_MAP = 1;
constexpr int32_t DS_TYPE_LIST = 2;
constexpr int32_t DS_TYPE_STACK = 3;
constexpr int32_t DS_TYPE_QUEUE = 4;
constexpr int32_t DS_TYPE_GRID = 5;
constexpr int32_t DS_TYPE_PRIORITY = 6;

// Marks in the top bits of a stored value's kind word.
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARK_BITS = 0xff000000u;

// Tolerance of every data-structure comparison (ds_set_precision).
extern double DsPrecision;

// The recursive lock "DsMutex", made on first use.
void DsLock();
void DsUnlock();
// The lock itself (null before the first DsLock), for a process forked while
// its thread held it: the fork's one thread has another id and must be
// made its holder before it locks it again.
struct Mutex;
Mutex* DsLockMutex();
class DsLockScope {
 public:
  DsLockScope() { DsLock(); }
  ~DsLockScope() { DsUnlock(); }
  DsLockScope(const DsLockScope&) = delete;
  DsLockScope& operator=(const DsLockScope&) = delete;
};

// ---- Values ----------------------------------------------------------------------

// Stores a copy of value into slot, releasing what the slot held (marks travel).
void DS_Store(RValue* slot, const RValue* value);
// The result becomes a copy of the stored value (its old content released);
// with stripMarks the marks are dropped from the copy.
void DS_Fetch(RValue* result, const RValue* stored, bool stripMarks);
// Releases the payload and leaves undefined.
void DS_Release(RValue* v);
// RValue_Compare with DsPrecision, never raising; except that a number or bool
// against an int64 is cut toward zero to an integer and compared exactly.
int DS_Compare(const RValue* lhs, const RValue* rhs);
// Reallocates a value array from oldCapacity to newCapacity slots; new slots
// hold the number 0 and array owners follow the move.
RValue* DS_ResizeValues(RValue* items, int32_t oldCapacity, int32_t newCapacity);
// The same in place; false, with *items as it was, when the larger block
// cannot be had.
bool DS_TryResizeValues(RValue** items, int32_t oldCapacity, int32_t newCapacity);
// Moves count values inside one array (memmove), re-pointing array owners.
void DS_MoveValues(RValue* to, RValue* from, int32_t count);
// The structure index a marked value holds, read by the value's own kind (a
// number, an int32 or an int64); false when it holds none.
bool DS_MarkedIndex(const RValue* v, int32_t* index);
// Destroys the map or list that a marked value owns (nothing for unmarked ones).
void DS_DestroyMarked(const RValue* v);

// ---- Text form ---------------------------------------------------------------------

// Reading modes of DS_ReadValue.
constexpr int DS_READ_CURRENT = 0;
constexpr int DS_READ_LEGACY = 1;
constexpr int DS_READ_VERSION1 = 2;

void DS_WriteValue(MemoryStream* stream, const RValue* v);
// Reads one record into v (released first). False when the record claims more
// than the stream can hold (a count or nesting past what is there).
bool DS_ReadValue(RValue* v, MemoryStream* stream, int mode);
// Hex text of the stream's written bytes (a new memory-manager text).
char* DS_StreamText(const MemoryStream* stream);
// Fills the stream from hex text, position 0.
void DS_TextStream(const char* text, MemoryStream* stream);
// True when count records of at least minBytes each can follow in the stream.
bool DS_CountFits(const MemoryStream* stream, int64_t count, int64_t minBytes);

// ---- Stacks and queues ---------------------------------------------------------------

class CDS_Stack {
 public:
  CDS_Stack() = default;
  virtual ~CDS_Stack();
  CDS_Stack(const CDS_Stack&) = delete;
  CDS_Stack& operator=(const CDS_Stack&) = delete;

  void Push(const RValue* v);
  bool Pop(RValue* result);  // false (result undefined) when empty
  bool Top(RValue* result);
  void Clear();
  void Copy(const CDS_Stack* source);
  char* Write() const;
  bool Read(const char* text, bool legacy);
  int32_t Size() const { return count; }

  int32_t count = 0;
  int32_t capacity = 0;
  RValue* items = nullptr;
};

class CDS_Queue {
 public:
  CDS_Queue() = default;
  virtual ~CDS_Queue();
  CDS_Queue(const CDS_Queue&) = delete;
  CDS_Queue& operator=(const CDS_Queue&) = delete;

  void Enqueue(const RValue* v);
  bool Dequeue(RValue* result);
  bool Head(RValue* result);
  bool Tail(RValue* result);
  void Clear();
  void Copy(const CDS_Queue* source);
  char* Write() const;
  bool Read(const char* text, bool legacy);
  int32_t Size() const { return end - head; }

  int32_t end = 0;
  int32_t head = 0;
  int32_t capacity = 0;
  RValue* items = nullptr;
};

// ---- Lists ------------------------------------------------------------------------------

class CDS_List {
 public:
  CDS_List() = default;
  virtual ~CDS_List();
  CDS_List(const CDS_List&) = delete;
  CDS_List& operator=(const CDS_List&) = delete;
  // From the memory manager's small-block pools (JSON makes them by the million).
  static void* operator new(size_t size);
  static void operator delete(void* block);

  // Inline for the common case, a plain number into room already there.
  void Add(const RValue* v) {
    if (count < capacity && v->kind == VALUE_REAL) {
      // A slot past the entries holds 0 or undefined: nothing to release. The
      // fields are copied one by one: a value just built field by field is
      // read back from the store buffer, which one 16-byte load would stall on.
      RValue* slot = &items[count++];
      slot->val = v->val;
      slot->flags = v->flags;
      slot->kind = VALUE_REAL;
      return;
    }
    AddSlow(v);
  }
  void Insert(int32_t position, const RValue* v);
  // False for a negative position, for one whose count and storage (the
  // position + 1 entries and 16 spare) would pass the largest 32-bit count,
  // or when that storage cannot be had; nothing changes then.
  static constexpr int32_t kMaxSetPosition = INT32_MAX - 17;
  bool SetAt(int32_t position, const RValue* v, RValue* previous);
  void Replace(int32_t position, const RValue* v);
  void Delete(int32_t position);
  RValue* GetEntry(int32_t position) const;
  int32_t FindIndex(const RValue* v) const;
  void Sort(bool ascending);
  void Shuffle();
  void Clear();
  void Copy(const CDS_List* source);
  char* Write() const;
  bool Read(const char* text, bool legacy);
  int32_t Size() const { return count; }
  bool Empty() const { return count == 0; }

  int32_t count = 0;
  int32_t capacity = 0;
  // Slots count .. capacity-1 hold the number 0 or undefined, nothing to release.
  RValue* items = nullptr;
  bool clearing = false;  // nested destruction skips a list being cleared

 private:
  void AddSlow(const RValue* v);
  // Nested destruction and release of every entry; with reset each becomes undefined.
  void ReleaseEntries(bool reset);
};

// ---- Maps ----------------------------------------------------------------------------------

// One element; also its node in the chain of all elements in iteration order
// and in the chain of nodes that share its hash.
struct DSMapElement {
  DSMapElement* prev;      // previous in iteration order
  DSMapElement* next;      // next in iteration order
  DSMapElement* sameHash;  // next node with this hash, in iteration order
  uint32_t hash;
  int32_t position;  // place in iteration order while a walk index is current
  RValue key;
  RValue value;
};

// The bucket count (mask + 1) fixes the iteration order: buckets 0..mask, each
// in insertion order. The elements form one chain in exactly that order, so a
// walk costs nothing per step. A map of a few elements keeps nothing else; a
// larger one adds, on demand, the tail of each bucket (where a new element of
// that bucket goes) and an open-addressing index from the full hash to the
// first node with that hash, so lookups stay constant time however long the
// buckets grow.
class CDS_Map {
 public:
  explicit CDS_Map(int32_t buckets = 256);
  ~CDS_Map();
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;
  static void* operator new(size_t size);
  static void operator delete(void* block);

  DSMapElement* Find(const RValue* key) const;
  bool Add(const RValue* key, const RValue* value);
  void Set(const RValue* key, const RValue* value, RValue* previous);
  bool Replace(const RValue* key, const RValue* value);
  void Delete(const RValue* key);
  bool Exists(const RValue* key) const { return Find(key) != nullptr; }
  int32_t Size() const { return count; }
  bool Empty() const { return count == 0; }
  void Clear();
  void Copy(const CDS_Map* source);
  DSMapElement* FindFirst() const { return first; }
  DSMapElement* FindLast() const { return last; }
  DSMapElement* FindNext(const RValue* key) const;
  DSMapElement* FindPrevious(const RValue* key) const;
  // The element after e in iteration order, null after the last.
  DSMapElement* Next(const DSMapElement* e) const { return e->next; }
  bool AddStringOrReal(const char* key, const char* text, double number);
  char* Write() const;
  // Empties the map, then fills it from a text; false when the text is refused.
  bool Read(const char* text);
  int32_t Mask() const { return mask; }

  bool clearing = false;
  // Different for every map made in the run (never 0): tells a map apart
  // from a later one that took the same pool slot.
  const uint64_t serial;

 private:
  struct WalkIndex;
  DSMapElement* FindHashed(const RValue* key, uint32_t hash) const;
  DSMapElement* NewElement(uint32_t hash, const RValue* key, const RValue* value);
  void Unlink(DSMapElement* e);
  void FreeAll(bool nested);
  void CountKey(const RValue* key, int delta);
  void BuildLarge();
  void DropLarge();
  // False when the element's address does not fit an index word.
  bool IndexInsert(DSMapElement* e);
  // Back to the small form for good: an element's address does not fit.
  void Unindexed();
  void IndexRemove(DSMapElement* e);
  int64_t IndexSlot(uint32_t hash) const;
  void IndexGrow();
  DSMapElement* FirstMatch(const RValue* key) const;
  DSMapElement* WalkFrom(const RValue* key) const;
  const WalkIndex& Walk() const;

  DSMapElement* first = nullptr;
  DSMapElement* last = nullptr;
  int32_t mask;
  int32_t count = 0;
  // Large form only (null while the map is small).
  DSMapElement** tails = nullptr;  // per bucket; null: empty bucket
  uint64_t* occupied = nullptr;    // one bit per non-empty bucket
  // Open addressing from the full hash to the first node with that hash:
  // words of the node's address and hash bits (0: empty), so that probes and
  // growth touch no node (Support_DS_Map.cpp).
  uint64_t* index = nullptr;
  int32_t indexBits = 0;
  int32_t indexUsed = 0;
  bool unindexed = false;  // an element's address fits no index word
  // Keys by kind, so a walk knows when keys of other kinds may compare equal.
  int32_t numericKeys = 0;  // number, int32, int64
  int32_t boolKeys = 0;
  int32_t int64Keys = 0;    // a number equals an int64 anywhere in the integer's unit
  uint64_t version = 0;     // changes with every change of the keys
  mutable WalkIndex* walk = nullptr;
};

uint32_t DSMap_KeyHash(const RValue* key);

// ---- Priority queues ----------------------------------------------------------------------------

class CDS_Priority {
 public:
  CDS_Priority() = default;
  virtual ~CDS_Priority();
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;

  void Add(const RValue* value, const RValue* priority);
  int32_t FindMin() const;  // -1 when empty
  int32_t FindMax() const;
  void DeleteMin(RValue* result);
  void DeleteMax(RValue* result);
  int32_t FindValue(const RValue* value) const;
  void DeleteValue(const RValue* value);
  RValue* FindPriority(const RValue* value) const;
  // Gives the pair holding the value (the first, as FindPriority finds it) a
  // new priority; false when there is none.
  bool ChangePriority(const RValue* value, const RValue* priority);
  void Clear();
  void Assign(const CDS_Priority* source);
  char* Write() const;
  bool Read(const char* text, bool legacy);
  bool Empty() const { return count == 0; }

  int32_t count = 0;
  int32_t valuesCapacity = 0;
  RValue* values = nullptr;
  int32_t prioritiesCapacity = 0;
  RValue* priorities = nullptr;

 private:
  void RemoveAt(int32_t position);
  int32_t Choose(int sign) const;
  int32_t ChooseByIndex(int sign) const;
  void DropIndex() const;
  // Files the pair in `slot` into the order, when there is one; a priority
  // that is not a finite number drops the order instead.
  void FileInOrder(int32_t slot);

  // The priorities in order of value, kept beside the arrays once a queue of
  // plain finite numbers is asked for its least or greatest pair, so that the
  // answer needs no scan when it is clear (PriorityOrder in the source).
  struct PriorityOrder;
  mutable PriorityOrder* order_ = nullptr;
  mutable bool orderRefused_ = false;  // a priority that is not a finite number was seen
};

// ---- Grids --------------------------------------------------------------------------------------

// Cell operations.
constexpr int DS_GRID_SET = 1;
constexpr int DS_GRID_ADD = 2;
constexpr int DS_GRID_MULTIPLY = 3;

// Largest cell count a grid may have.
constexpr int64_t DS_GRID_MAX_CELLS = int64_t{1} << 28;

void DsGrid_ApplyOp(RValue* cell, const RValue* value, int op);

class CDS_Grid {
 public:
  CDS_Grid(int32_t width, int32_t height);
  ~CDS_Grid();
  CDS_Grid(const CDS_Grid&) = delete;
  CDS_Grid& operator=(const CDS_Grid&) = delete;

  // False (nothing changes) for a negative or too large size.
  bool Allocate(int32_t width, int32_t height);
  bool Resize(int32_t width, int32_t height);
  bool Inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  RValue* Cell(int32_t x, int32_t y) const { return &cells[static_cast<int64_t>(y) * width + x]; }
  void SetAll(const RValue* v);
  void Assign(const CDS_Grid* source);
  void ApplyAt(int32_t x, int32_t y, const RValue* v, int op);
  void ApplyRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v, int op);
  void ApplyDisk(double cx, double cy, double r, const RValue* v, int op);
  void ApplyGridRegion(const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px,
                       int32_t py, int op);
  // The region's visiting order is column by column (x outer).
  double GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  double GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
  double GetDiskSum(double cx, double cy, double r) const;
  double GetDiskMean(double cx, double cy, double r) const;
  // The chosen cell (null when none visited); *mixed when strings met numbers.
  const RValue* GetMax(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool* mixed) const;
  const RValue* GetMin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool* mixed) const;
  const RValue* GetDiskMax(double cx, double cy, double r, bool* mixed) const;
  const RValue* GetDiskMin(double cx, double cy, double r, bool* mixed) const;
  // Position of the first equal cell; false when none.
  bool FindValue(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* v, int32_t* x, int32_t* y) const;
  bool FindValueDisk(double cx, double cy, double r, const RValue* v, int32_t* x, int32_t* y) const;
  void Shuffle();
  void Sort(int32_t column, bool ascending);
  char* Write() const;
  bool Read(const char* text, bool legacy);

  RValue* cells = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  // Cells allocated, at least width x height; those past it hold nothing.
  // A grid that keeps its width and grows in height grows into it by half
  // again, so that adding rows one at a time copies O(n) cells.
  int64_t capacity = 0;

 private:
  bool ResizeRows(int32_t h);
};

// ---- Pools ------------------------------------------------------------------------------------------

// Emptied slots below the count wait in a min-heap, so the next Alloc takes
// the lowest of them in logarithmic time instead of scanning from slot 0.
// Every emptying goes through Release (a slot nulled behind its back would
// never be handed out again).
template <class T>
struct DSPool {
  int32_t capacity = 0;
  T** slots = nullptr;
  int32_t count = 0;
  int32_t* freeHeap = nullptr;  // emptied indices, smallest on top
  int32_t freeCount = 0;
  int32_t freeCapacity = 0;

  // The lowest null slot, else a new one (the array grows by 16).
  int32_t Alloc();
  // Empties a slot (the caller deletes what it held).
  void Release(int32_t index);
  T* Get(int32_t index) const { return index >= 0 && index < count ? slots[index] : nullptr; }
  int32_t CountLive() const;
};

extern DSPool<CDS_Map> g_DSMaps;
extern DSPool<CDS_List> g_DSLists;
extern DSPool<CDS_Stack> g_DSStacks;
extern DSPool<CDS_Queue> g_DSQueues;
extern DSPool<CDS_Grid> g_DSGrids;
extern DSPool<CDS_Priority> g_DSPriorities;

// Slot allocation; the caller stores the new object into the slot.
int32_t DSMap_AllocSlot();
int32_t DSList_AllocSlot();
// New structures in their pools; the index.
int32_t DS_NewMap(int32_t buckets);
int32_t DS_NewList();
// -1 for a negative or too large size.
int32_t DSGrid_Create(int32_t width, int32_t height);
// Destroys the grid in a slot; empty slots and indices outside are ignored.
void DSGrid_Destroy(int32_t index);

// The map in the slot (read under the lock), null when there is none.
CDS_Map* DSMap_Get(int32_t index);
// The serial of the map in the slot, 0 when there is none.
uint64_t DSMap_Serial(int32_t index);
// Destroys the map in the slot only while it is the map with that serial.
void DSMap_DestroyOwned(int32_t index, uint64_t serial);
// The list, or null after reporting the missing structure.
CDS_List* DSList_Get(int32_t index);

// Destroys the map or list in a slot, with nested destruction; empty slots and
// indices outside the pool are ignored.
void DS_DestroyMapAt(int32_t index);
void DS_DestroyListAt(int32_t index);

// 1 when index names a live structure of that kind (1..6), else 0.
bool DS_Exists(int32_t index, int32_t kind);

CDS_Stack** DSStack_GetPool(int32_t* count);
CDS_Queue** DSQueue_GetPool(int32_t* count);
CDS_List** DSList_GetPool(int32_t* count);
CDS_Map** DSMap_GetPool(int32_t* count);
CDS_Priority** DSPriority_GetPool(int32_t* count);
CDS_Grid** DSGrid_GetPool(int32_t* count);
int32_t DSStack_CountLive();
int32_t DSQueue_CountLive();
int32_t DSList_CountLive();
int32_t DSMap_CountLive();
int32_t DSPriority_CountLive();
int32_t DSGrid_CountLive();

// Calls visit for every value stored in every live structure (keys, values,
// dead queue and priority slots included): the collector's roots.
using DSValueVisitor = void (*)(RValue* v, void* context);
void DS_VisitValues(DSValueVisitor visit, void* context);

// Destroys every structure of every kind (game end); slot counts stay.
// async_load and the map index a higher subsystem keeps (the networking
// event's, through its listener) are forgotten as well.
void DS_DestroyAll();
// The listener DS_DestroyAll calls after the maps are gone (null: none).
void DS_SetDestroyAllListener(void (*listener)());
