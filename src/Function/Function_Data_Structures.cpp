// The ds_* built-ins of stacks, queues, lists, maps and priority queues, and
// DS_Register, whose table order fixes the built-in ids of the whole family.
#include "Function/Function_Data_Structures.h"

#include <cmath>
#include <cstring>

#include "Base/Console.h"
#include "Base/CsvGrid.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Javascript/GC_Collector.h"
#include "Function/Function_Data_Structures_Internal.h"
#include "Function/Function_DsSecure.h"
#include "Platform/MemoryManager.h"
#include "Support/Support_Data_Structures.h"

namespace dsfn {

// Gives scripts their operations on stacks, queues, lists, maps and priority queues. A structure
// is known to a script only by its index; a handler resolves that index in the global slot table
// of its kind, works on the object found, and does nothing more when there is none. The map
// handlers, apart from create, hold a lock across both lookup and work. Results leave through the
// small setters below, through DS_Fetch, or are filled in by the structure itself. Registration at
// the end also lends the grids to the CSV loader and shows the stored values to the garbage
// collector.
void ReportMissing() { Error_Report("Data structure with index does not exist.", false); }

// Whatever the result held is released first, so a handler may set a default and overwrite it
// later, as the list size and map add handlers do.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void SetUndefined(RValue& result) { RValue_Clear(&result); }

// The result takes over the text without copying it, so the caller must hand in an allocation of
// its own and not free or use it afterwards.
void SetText(RValue& result, char* text) {
  RValue_Free(&result);
  RValue_AdoptString(&result, text, static_cast<int32_t>(strlen(text)));
}

// The legacy flag of the read built-ins: only with exactly three arguments.
bool LegacyFlag(int argc, RValue* args) { return argc == 3 && Arg_GetInt32(args, 2) > 0; }

// The arguments are converted before the structure is looked up. The map reader relies on this to
// do the conversion before it takes the lock.
TextArguments::TextArguments(int argc, RValue* args) {
  index = Arg_GetInt32(args, 0);
  text = Arg_GetString(args, 1);
  legacy = LegacyFlag(argc, args);
}

// Used for an index with a position, and for the two indices of a copy, where the target comes
// first and the source second.
void ReadIndices(RValue* args, int32_t* first, int32_t* second) {
  *first = Arg_GetInt32(args, 0);
  *second = Arg_GetInt32(args, 1);
}

}  // namespace dsfn

using namespace dsfn;

namespace {

// ---- Precision and existence ----------------------------------------------------------

// A precision that is no number would make every number unequal to itself:
// a map would add a key it holds again and never find it, and the searches of
// lists, grids and priority queues would miss what they hold. It is refused,
// and the precision stays.
DS_BUILTIN(F_DsSetPrecision) {
  double precision = Arg_GetReal(args, 0);
  if (std::isnan(precision)) {
    ReleaseConsole.Output("ds_set_precision: the precision is not a number; it stays %g\n", DsPrecision);
    return;
  }
  // The sign is dropped, so -0.01 is kept as 0.01; the size of a difference could never be below a
  // negative bound.
  DsPrecision = std::fabs(precision);
}

DS_BUILTIN(F_DsExists) {
  int32_t index, kind;
  ReadIndices(args, &index, &kind);
  SetReal(result, DS_Exists(index, kind) ? 1 : 0);
}

// ---- Stacks --------------------------------------------------------------------------------

DS_BUILTIN(F_DsStackCreate) {
  // Alloc only picks the index; the slot must be filled before that index goes out to the script
  // as its handle.
  int32_t index = g_DSStacks.Alloc();
  g_DSStacks.slots[index] = new CDS_Stack();
  SetReal(result, index);
}

DS_BUILTIN(F_DsStackDestroy) {
  int32_t index = Arg_GetInt32(args, 0);
  if (Lookup(g_DSStacks, index) == nullptr) return;
  // The object is deleted while its slot still points at it; only then is the slot given back,
  // after which the index may come to name a new stack.
  delete g_DSStacks.slots[index];
  g_DSStacks.Release(index);
}

DS_BUILTIN(F_DsStackClear) {
  if (CDS_Stack* s = Lookup(g_DSStacks, args, 0)) s->Clear();
}

DS_BUILTIN(F_DsStackCopy) {
  int32_t toIndex, fromIndex;
  ReadIndices(args, &toIndex, &fromIndex);
  CDS_Stack* to = Lookup(g_DSStacks, toIndex);
  // The source is looked up only when the target exists, so at most one of the two lookups can
  // fail in a call.
  CDS_Stack* from = to != nullptr ? Lookup(g_DSStacks, fromIndex) : nullptr;
  if (from != nullptr) to->Copy(from);
}

DS_BUILTIN(F_DsStackSize) {
  if (CDS_Stack* s = Lookup(g_DSStacks, args, 0)) SetReal(result, s->Size());
}

DS_BUILTIN(F_DsStackEmpty) {
  if (CDS_Stack* s = Lookup(g_DSStacks, args, 0)) SetReal(result, s->Size() == 0 ? 1 : 0);
}

// Registered for any count: without even the structure's index there is no
// structure to look for.
bool NoIndexGiven(int argc) {
  if (argc >= 1) return false;
  ReportMissing();
  return true;
}

DS_BUILTIN(F_DsStackPush) {
  if (NoIndexGiven(argc)) return;
  CDS_Stack* s = Lookup(g_DSStacks, args, 0);
  // An index without a value is reported with the same message as a missing stack, even though the
  // stack is there; the loop below then has nothing to push.
  if (s != nullptr && argc < 2) ReportMissing();
  if (s == nullptr) return;
  // Values go on in argument order, so pushing 1, 2, 3 in one call leaves 3 on top.
  for (int i = 1; i < argc; ++i) s->Push(&args[i]);
}

DS_BUILTIN(F_DsStackPop) {
  // The stack writes the result itself, so what a pop from an empty stack yields is decided in
  // Pop; the same holds for Top and for the queue's readers.
  if (CDS_Stack* s = Lookup(g_DSStacks, args, 0)) s->Pop(&result);
}

DS_BUILTIN(F_DsStackTop) {
  if (CDS_Stack* s = Lookup(g_DSStacks, args, 0)) s->Top(&result);
}

DS_BUILTIN(F_DsStackWrite) {
  if (CDS_Stack* s = Lookup(g_DSStacks, args, 0)) SetText(result, s->Write());
}

DS_BUILTIN(F_DsStackRead) {
  TextArguments a(argc, args);
  if (CDS_Stack* s = Lookup(g_DSStacks, a.index)) s->Read(a.text, a.legacy);
}

// ---- Queues --------------------------------------------------------------------------------

DS_BUILTIN(F_DsQueueCreate) {
  int32_t index = g_DSQueues.Alloc();
  g_DSQueues.slots[index] = new CDS_Queue();
  SetReal(result, index);
}

DS_BUILTIN(F_DsQueueDestroy) {
  int32_t index = Arg_GetInt32(args, 0);
  if (Lookup(g_DSQueues, index) == nullptr) return;
  delete g_DSQueues.slots[index];
  g_DSQueues.Release(index);
}

DS_BUILTIN(F_DsQueueClear) {
  if (CDS_Queue* q = Lookup(g_DSQueues, args, 0)) q->Clear();
}

DS_BUILTIN(F_DsQueueCopy) {
  int32_t toIndex, fromIndex;
  ReadIndices(args, &toIndex, &fromIndex);
  CDS_Queue* to = Lookup(g_DSQueues, toIndex);
  CDS_Queue* from = to != nullptr ? Lookup(g_DSQueues, fromIndex) : nullptr;
  if (from != nullptr) to->Copy(from);
}

DS_BUILTIN(F_DsQueueSize) {
  if (CDS_Queue* q = Lookup(g_DSQueues, args, 0)) SetReal(result, q->Size());
}

DS_BUILTIN(F_DsQueueEmpty) {
  if (CDS_Queue* q = Lookup(g_DSQueues, args, 0)) SetReal(result, q->Size() == 0 ? 1 : 0);
}

DS_BUILTIN(F_DsQueueEnqueue) {
  // Unlike a push, a call without a value ends quietly here, before the index is even read.
  if (argc < 2) return;
  if (CDS_Queue* q = Lookup(g_DSQueues, args, 0))
    for (int i = 1; i < argc; ++i) q->Enqueue(&args[i]);
}

DS_BUILTIN(F_DsQueueDequeue) {
  if (CDS_Queue* q = Lookup(g_DSQueues, args, 0)) q->Dequeue(&result);
}

DS_BUILTIN(F_DsQueueHead) {
  if (CDS_Queue* q = Lookup(g_DSQueues, args, 0)) q->Head(&result);
}

DS_BUILTIN(F_DsQueueTail) {
  if (CDS_Queue* q = Lookup(g_DSQueues, args, 0)) q->Tail(&result);
}

DS_BUILTIN(F_DsQueueWrite) {
  if (CDS_Queue* q = Lookup(g_DSQueues, args, 0)) SetText(result, q->Write());
}

DS_BUILTIN(F_DsQueueRead) {
  TextArguments a(argc, args);
  if (CDS_Queue* q = Lookup(g_DSQueues, a.index)) q->Read(a.text, a.legacy);
}

// ---- Lists ---------------------------------------------------------------------------------

DS_BUILTIN(F_DsListCreate) { SetReal(result, DS_NewList()); }

DS_BUILTIN(F_DsListDestroy) {
  int32_t index = Arg_GetInt32(args, 0);
  // An index inside the table whose slot is already empty returns before Lookup, so destroying a
  // list twice is quiet. With a count of 4 and slot 2 empty, index 2 ends here, while 7 and -1 go
  // on to Lookup.
  if (index >= 0 && index < g_DSLists.count && g_DSLists.slots[index] == nullptr) return;
  if (Lookup(g_DSLists, index) != nullptr) DS_DestroyListAt(index);
}

DS_BUILTIN(F_DsListClear) {
  if (CDS_List* l = Lookup(g_DSLists, args, 0)) l->Clear();
}

DS_BUILTIN(F_DsListCopy) {
  int32_t toIndex, fromIndex;
  ReadIndices(args, &toIndex, &fromIndex);
  CDS_List* to = Lookup(g_DSLists, toIndex);
  CDS_List* from = to != nullptr ? Lookup(g_DSLists, fromIndex) : nullptr;
  if (from != nullptr) to->Copy(from);
}

DS_BUILTIN(F_DsListSize) {
  // The 0 is set first so that a missing list reads as size 0; the other size handlers leave the
  // result as it was.
  SetReal(result, 0);
  if (CDS_List* l = Lookup(g_DSLists, args, 0)) SetReal(result, l->Size());
}

DS_BUILTIN(F_DsListEmpty) {
  if (CDS_List* l = Lookup(g_DSLists, args, 0)) SetReal(result, l->Empty() ? 1 : 0);
}

DS_BUILTIN(F_DsListAdd) {
  if (NoIndexGiven(argc)) return;
  CDS_List* l = Lookup(g_DSLists, args, 0);
  // The same rule as for a push: an index alone is reported, and nothing is added.
  if (l != nullptr && argc < 2) ReportMissing();
  if (l == nullptr) return;
  for (int i = 1; i < argc; ++i) l->Add(&args[i]);
}

DS_BUILTIN(F_DsListInsert) {
  int32_t index, position;
  ReadIndices(args, &index, &position);
  if (CDS_List* l = Lookup(g_DSLists, index)) l->Insert(position, &args[2]);
}

DS_BUILTIN(F_DsListReplace) {
  int32_t index, position;
  ReadIndices(args, &index, &position);
  if (CDS_List* l = Lookup(g_DSLists, index)) l->Replace(position, &args[2]);
}

DS_BUILTIN(F_DsListDelete) {
  int32_t index, position;
  ReadIndices(args, &index, &position);
  if (CDS_List* l = Lookup(g_DSLists, index)) l->Delete(position);
}

DS_BUILTIN(F_DsListFindIndex) {
  if (CDS_List* l = Lookup(g_DSLists, args, 0)) SetReal(result, l->FindIndex(&args[1]));
}

DS_BUILTIN(F_DsListFindValue) {
  int32_t index, position;
  ReadIndices(args, &index, &position);
  CDS_List* l = Lookup(g_DSLists, index);
  if (l == nullptr) return;
  // The entry belongs to the list, so its value is fetched into the result and no pointer leaves.
  // A position without an entry gives undefined.
  if (RValue* e = l->GetEntry(position)) {
    DS_Fetch(&result, e, true);
  } else {
    SetUndefined(result);
  }
}

// Adds a mark to the kind word of an entry already in the list and returns the entry's value. A
// position without an entry gives -1, not the undefined that ds_list_find_value returns.
void MarkEntry(RValue& result, RValue* args, uint32_t mark) {
  int32_t index, position;
  ReadIndices(args, &index, &position);
  CDS_List* l = Lookup(g_DSLists, index);
  if (l == nullptr) return;
  RValue* e = l->GetEntry(position);
  if (e == nullptr) {
    SetReal(result, -1);
    return;
  }
  // The mark is or-ed in, so the bits that tell the value's type stay in place.
  e->kind |= mark;
  DS_Fetch(&result, e, true);
}

DS_BUILTIN(F_DsListMarkAsList) { MarkEntry(result, args, DS_MARK_LIST); }
DS_BUILTIN(F_DsListMarkAsMap) { MarkEntry(result, args, DS_MARK_MAP); }

DS_BUILTIN(F_DsListSort) {
  int32_t index = Arg_GetInt32(args, 0);
  bool ascending = Arg_GetBool(args, 1);
  if (CDS_List* l = Lookup(g_DSLists, index)) l->Sort(ascending);
}

DS_BUILTIN(F_DsListShuffle) {
  if (CDS_List* l = Lookup(g_DSLists, args, 0)) l->Shuffle();
}

DS_BUILTIN(F_DsListWrite) {
  if (CDS_List* l = Lookup(g_DSLists, args, 0)) SetText(result, l->Write());
}

DS_BUILTIN(F_DsListRead) {
  TextArguments a(argc, args);
  if (CDS_List* l = Lookup(g_DSLists, a.index)) l->Read(a.text, a.legacy);
}

DS_BUILTIN(F_DsListSet) {
  int32_t index, position;
  ReadIndices(args, &index, &position);
  CDS_List* l = Lookup(g_DSLists, index);
  if (l == nullptr) return;
  // A refused position is only logged here and the script runs on, while the post and pre forms
  // below raise an error for it.
  if (position < 0) {
    ReleaseConsole.Output("LIST %d index is negative (%d)\n", index, position);
    return;
  }
  if (!l->SetAt(position, &args[2], nullptr)) ReleaseConsole.Output("LIST %d index is too large (%d)\n", index, position);
}

// The refusal of a set at `position`: below 0, or past the largest count.
void RaiseRefusedListPosition(int32_t position) {
  Error_Raise(position < 0 ? "DS_LIST index is negative (%d)\n" : "DS_LIST index is too large (%d)\n", position);
}

// The result goes into SetAt, so what the script gets back is settled during the set, while the
// old entry is still within reach.
DS_BUILTIN(F_DsListSetPost) {
  int32_t index, position;
  ReadIndices(args, &index, &position);
  CDS_List* l = Lookup(g_DSLists, index);
  if (l == nullptr) return;
  if (!l->SetAt(position, &args[2], &result)) RaiseRefusedListPosition(position);
}

DS_BUILTIN(F_DsListSetPre) {
  int32_t index, position;
  ReadIndices(args, &index, &position);
  CDS_List* l = Lookup(g_DSLists, index);
  if (l == nullptr) return;
  // The return matters after a refusal: without it the script could be handed a value that was
  // never stored.
  if (!l->SetAt(position, &args[2], nullptr)) {
    RaiseRefusedListPosition(position);
    return;
  }
  // The pre form returns the new value, taken from the argument and not read back from the list.
  DS_Fetch(&result, &args[2], true);
}

// ---- Maps ----------------------------------------------------------------------------------

DS_BUILTIN(F_DsMapCreate) {
  // The argument is an optional bucket count; without one the map is made with 256.
  int32_t buckets = argc >= 1 ? Arg_GetInt32(args, 0) : 256;
  SetReal(result, DS_NewMap(buckets));
}

DS_BUILTIN(F_DsMapDestroy) {
  int32_t index = Arg_GetInt32(args, 0);
  // The lock is taken before the slot is tested, so no other holder of it can destroy the map
  // between the test and the destruction. An empty slot inside the table is quiet, as for lists.
  DsLockScope lock;
  if (index >= 0 && index < g_DSMaps.count && g_DSMaps.slots[index] == nullptr) return;
  if (Lookup(g_DSMaps, index) != nullptr) DS_DestroyMapAt(index);
}

DS_BUILTIN(F_DsMapClear) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) m->Clear();
}

DS_BUILTIN(F_DsMapCopy) {
  int32_t toIndex, fromIndex;
  ReadIndices(args, &toIndex, &fromIndex);
  // One lock spans both lookups and the copy, so neither map can be changed under it by another
  // holder.
  DsLockScope lock;
  CDS_Map* to = Lookup(g_DSMaps, toIndex);
  CDS_Map* from = to != nullptr ? Lookup(g_DSMaps, fromIndex) : nullptr;
  // A map copied onto itself stays as it is: Copy returns before freeing what it would read.
  if (from != nullptr) to->Copy(from);
}

DS_BUILTIN(F_DsMapSize) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetReal(result, m->Size());
}

DS_BUILTIN(F_DsMapEmpty) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetReal(result, m->Empty() ? 1 : 0);
}

DS_BUILTIN(F_DsMapAdd) {
  DsLockScope lock;
  // The default makes a missing map answer 0, the same as an add that the map turned down.
  SetReal(result, 0);
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetReal(result, m->Add(&args[1], &args[2]) ? 1 : 0);
}

DS_BUILTIN(F_DsMapSet) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) m->Set(&args[1], &args[2], nullptr);
}

DS_BUILTIN(F_DsMapSetPre) {
  DsLockScope lock;
  CDS_Map* m = Lookup(g_DSMaps, args, 0);
  if (m == nullptr) return;
  // Set has no refusal to wait for here, so the result can be filled before the store; the list's
  // pre form has to do it the other way round.
  DS_Fetch(&result, &args[2], true);
  m->Set(&args[1], &args[2], nullptr);
}

DS_BUILTIN(F_DsMapSetPost) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) m->Set(&args[1], &args[2], &result);
}

// Tests whether a map or list is live through Get and not Lookup, which leaves the message for a
// bad index to the caller.
bool Names(bool map, int32_t index) {
  return map ? g_DSMaps.Get(index) != nullptr : g_DSLists.Get(index) != nullptr;
}

// ds_map_add_list / ds_map_add_map: a plain number naming a live structure,
// stored with nothing but the mark in its kind word.
void AddMarked(RValue& result, RValue* args, bool map) {
  DsLockScope lock;
  CDS_Map* m = Lookup(g_DSMaps, args, 0);
  if (m == nullptr) return;
  const RValue* v = &args[2];
  // The range is tested before the cast, since converting a double that does not fit an int32_t is
  // undefined. The lower bound is exclusive because the cast drops the fraction: -2147483648.5
  // becomes -2147483648, which still fits. NaN fails both comparisons. A number of another kind,
  // or one already marked, is refused by the first test.
  bool live = v->kind == VALUE_REAL && v->val > -2147483649.0 && v->val < 2147483648.0 &&
              Names(map, static_cast<int32_t>(v->val));
  if (!live) {
    Error_Report(map ? "Invalid map index for value" : "Invalid list index for value", false);
    return;
  }
  // A plain struct copy is enough because the value is known to be a real, which owns nothing that
  // must be counted or freed.
  RValue marked = *v;
  marked.kind = map ? DS_MARK_MAP : DS_MARK_LIST;
  SetReal(result, m->Add(&args[1], &marked) ? 1 : 0);
}

DS_BUILTIN(F_DsMapAddList) { AddMarked(result, args, false); }
DS_BUILTIN(F_DsMapAddMap) { AddMarked(result, args, true); }

DS_BUILTIN(F_DsMapReplace) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetReal(result, m->Replace(&args[1], &args[2]) ? 1 : 0);
}

// Stores a list or map index under a key as a marked value. The target is converted by
// Arg_GetInt32, so other kinds than plain reals can name it, unlike in AddMarked.
void ReplaceMarked(RValue& result, RValue* args, bool map) {
  int32_t index = Arg_GetInt32(args, 0);
  int32_t target = Arg_GetInt32(args, 2);
  DsLockScope lock;
  CDS_Map* m = Lookup(g_DSMaps, index);
  if (m == nullptr) return;
  // Lists and maps are numbered separately, so the test is for maps alone: list 3 may go into map
  // 3, but map 3 may not go into itself.
  if (map && target == index) {
    Error_Report("Unable to use same map for replace", false);
    return;
  }
  if (!Names(map, target)) {
    Error_Report(map ? "Invalid map index for value" : "Invalid list index for value", false);
    return;
  }
  RValue marked;
  // The argument may be of a kind that holds a reference, so it is copied properly and released
  // again below.
  RValue_Copy(&marked, &args[2]);
  // The mask clears the top four bits and keeps the low 28, so 0x40000005 becomes 5 before the new
  // mark is added.
  marked.kind = (marked.kind & 0x0fffffffu) | (map ? DS_MARK_MAP : DS_MARK_LIST);
  SetReal(result, m->Replace(&args[1], &marked) ? 1 : 0);
  RValue_Free(&marked);
}

DS_BUILTIN(F_DsMapReplaceList) { ReplaceMarked(result, args, false); }
DS_BUILTIN(F_DsMapReplaceMap) { ReplaceMarked(result, args, true); }

DS_BUILTIN(F_DsMapDelete) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) m->Delete(&args[1]);
}

DS_BUILTIN(F_DsMapExists) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetReal(result, m->Exists(&args[1]) ? 1 : 0);
}

DS_BUILTIN(F_DsMapFindValue) {
  DsLockScope lock;
  CDS_Map* m = Lookup(g_DSMaps, args, 0);
  if (m == nullptr) return;
  // The element lies inside the map, so its value has to be fetched while the lock is still held.
  // A missing key gives undefined; a script that stores undefined itself needs ds_map_exists to
  // tell the two apart.
  if (DSMapElement* e = m->Find(&args[1])) {
    DS_Fetch(&result, &e->value, true);
  } else {
    SetUndefined(result);
  }
}

// Turns an element into the result of the four key walkers: its key, or undefined when there is
// none, which is how a script's loop over the keys notices the end. The caller must hold the map
// lock, since the element belongs to the map.
void SetKey(RValue& result, const DSMapElement* e) {
  if (e != nullptr) {
    DS_Fetch(&result, &e->key, true);
  } else {
    SetUndefined(result);
  }
}

DS_BUILTIN(F_DsMapFindPrevious) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetKey(result, m->FindPrevious(&args[1]));
}

DS_BUILTIN(F_DsMapFindNext) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetKey(result, m->FindNext(&args[1]));
}

DS_BUILTIN(F_DsMapFindFirst) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetKey(result, m->FindFirst());
}

DS_BUILTIN(F_DsMapFindLast) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetKey(result, m->FindLast());
}

DS_BUILTIN(F_DsMapWrite) {
  DsLockScope lock;
  if (CDS_Map* m = Lookup(g_DSMaps, args, 0)) SetText(result, m->Write());
}

DS_BUILTIN(F_DsMapRead) {
  TextArguments a(argc, args);
  DsLockScope lock;
  // The map's reader takes no legacy flag, so a third argument has no effect on it.
  if (CDS_Map* m = Lookup(g_DSMaps, a.index)) m->Read(a.text);
}

// ---- Priority queues ---------------------------------------------------------------------

DS_BUILTIN(F_DsPriorityCreate) {
  int32_t index = g_DSPriorities.Alloc();
  g_DSPriorities.slots[index] = new CDS_Priority();
  SetReal(result, index);
}

DS_BUILTIN(F_DsPriorityDestroy) {
  int32_t index = Arg_GetInt32(args, 0);
  if (Lookup(g_DSPriorities, index) == nullptr) return;
  // The order is the same as for stacks: delete through the slot, then release it.
  delete g_DSPriorities.slots[index];
  g_DSPriorities.Release(index);
}

DS_BUILTIN(F_DsPriorityClear) {
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0)) p->Clear();
}

DS_BUILTIN(F_DsPriorityCopy) {
  int32_t toIndex, fromIndex;
  ReadIndices(args, &toIndex, &fromIndex);
  CDS_Priority* to = Lookup(g_DSPriorities, toIndex);
  CDS_Priority* from = to != nullptr ? Lookup(g_DSPriorities, fromIndex) : nullptr;
  if (from != nullptr) to->Assign(from);
}

DS_BUILTIN(F_DsPrioritySize) {
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0)) SetReal(result, p->count);
}

DS_BUILTIN(F_DsPriorityEmpty) {
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0)) SetReal(result, p->Empty() ? 1 : 0);
}

DS_BUILTIN(F_DsPriorityAdd) {
  // The value comes first and its priority second, in the script's call and in the queue's method
  // alike.
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0)) p->Add(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityChangePriority) {
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0))
    p->ChangePriority(&args[1], &args[2]);
}

DS_BUILTIN(F_DsPriorityFindPriority) {
  CDS_Priority* p = Lookup(g_DSPriorities, args, 0);
  if (p == nullptr) return;
  // The pointer leads into the queue's own storage, so the priority is fetched into the result
  // before anything can move it.
  if (RValue* priority = p->FindPriority(&args[1])) {
    DS_Fetch(&result, priority, false);
  } else {
    SetUndefined(result);
  }
}

DS_BUILTIN(F_DsPriorityDeleteValue) {
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0)) p->DeleteValue(&args[1]);
}

DS_BUILTIN(F_DsPriorityDeleteMin) {
  // This takes the chosen value out of the queue and returns it, while ds_priority_find_min
  // returns it and leaves the queue as it was.
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0)) p->DeleteMin(&result);
}

DS_BUILTIN(F_DsPriorityDeleteMax) {
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0)) p->DeleteMax(&result);
}

// Shared by the find-min and find-max built-ins. The search gives a position in the values array,
// and a negative one means there is nothing to return, which becomes undefined.
void FindChosen(RValue& result, RValue* args, bool max) {
  CDS_Priority* p = Lookup(g_DSPriorities, args, 0);
  if (p == nullptr) return;
  int32_t i = max ? p->FindMax() : p->FindMin();
  if (i >= 0) {
    DS_Fetch(&result, &p->values[i], false);
  } else {
    SetUndefined(result);
  }
}

DS_BUILTIN(F_DsPriorityFindMin) { FindChosen(result, args, false); }
DS_BUILTIN(F_DsPriorityFindMax) { FindChosen(result, args, true); }

DS_BUILTIN(F_DsPriorityWrite) {
  if (CDS_Priority* p = Lookup(g_DSPriorities, args, 0)) SetText(result, p->Write());
}

DS_BUILTIN(F_DsPriorityRead) {
  int32_t index = Arg_GetInt32(args, 0);
  const char* text = Arg_GetString(args, 1);
  // The flag is read as a boolean and accepted with three or more arguments, which differs from
  // LegacyFlag, so TextArguments is not used here.
  bool legacy = argc >= 3 && Arg_GetBool(args, 2);
  if (CDS_Priority* p = Lookup(g_DSPriorities, index)) p->Read(text, legacy);
}

// ---- The CSV loader's grids -----------------------------------------------------------------

int CsvCreate(int width, int height) { return DSGrid_Create(width, height); }
void CsvDestroy(int index) { DSGrid_Destroy(index); }
// This counts table slots, empty ones included, so it is an upper bound for indices and not the
// number of live grids.
int CsvSlotCount() { return g_DSGrids.count; }
// False means the index names no grid, and the two outputs are then left unwritten.
bool CsvSize(int index, int* width, int* height) {
  CDS_Grid* g = g_DSGrids.Get(index);
  if (g == nullptr) return false;
  *width = g->width;
  *height = g->height;
  return true;
}
// Stores a piece of text in a grid cell. The text comes with a length and need not end in a zero,
// so a terminated copy is made; a missing grid or a cell outside it is skipped before anything is
// allocated.
void CsvSetCell(int index, int column, int row, const char* text, size_t length) {
  CDS_Grid* g = g_DSGrids.Get(index);
  if (g == nullptr || !g->Inside(column, row)) return;
  // The extra byte holds the closing zero: a text of length 3 takes 4 bytes, with the zero at
  // index 3.
  auto* copy = static_cast<char*>(MemAlloc(length + 1));
  memcpy(copy, text, length);
  copy[length] = 0;
  RValue* cell = g->Cell(column, row);
  // The cell's old value is released before the new string takes its place; otherwise a replaced
  // string would leak.
  RValue_Free(cell);
  // The length is measured again, so a text with a zero inside ends there: "ab", zero, "cd" has
  // length 5 but is stored as a string of 2.
  RValue_AdoptString(cell, copy, static_cast<int32_t>(strlen(copy)));
}
// The entries are matched to the fields of CsvGridOps by position, so their order must follow that
// struct. The table is static because its address is handed over at registration.
const CsvGridOps kCsvGrids = {CsvCreate, CsvDestroy, CsvSlotCount, CsvSize, CsvSetCell};

// ---- The collector's roots ----------------------------------------------------------------

void PushRoots(GCGeneration* roots) {
  // The lambda captures nothing, so it can serve as a plain function pointer; the generation
  // travels through the untyped context argument and is cast back inside.
  DS_VisitValues([](RValue* v, void* c) { GC_PushValueObject(v, static_cast<GCGeneration*>(c)); }, roots);
}

// Bundles the bitmap and its size, because the visitor has room for only one context pointer.
struct MarkPass {
  uint32_t* bitmap;
  int32_t bitCount;
};

// Visits the same values as PushRoots but marks them in the bitmap. The context lives on this
// stack frame, so it is valid only while the visit runs.
void MarkRoots(uint32_t* bitmap, int32_t bitCount) {
  MarkPass pass{bitmap, bitCount};
  DS_VisitValues(
      [](RValue* v, void* c) {
        auto* p = static_cast<MarkPass*>(c);
        GC_MarkValue(v, p->bitmap, p->bitCount);
      },
      &pass);
}

// One row of the registration table; an argCount of -1 accepts any number of arguments, and such
// handlers must check argc themselves.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// Add no row in the middle: the ids follow the order, so each later row would move. The count is
// not the whole story for every name, as the read built-ins are listed with 2 and ds_map_create
// with 0, yet their handlers also look for one more argument.
const Entry kFamily[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
    {"ds_stack_create", F_DsStackCreate, 0},
    {"ds_stack_destroy", F_DsStackDestroy, 1},
    {"ds_stack_clear", F_DsStackClear, 1},
    {"ds_stack_copy", F_DsStackCopy, 2},
    {"ds_stack_size", F_DsStackSize, 1},
    {"ds_stack_empty", F_DsStackEmpty, 1},
    {"ds_stack_push", F_DsStackPush, -1},
    {"ds_stack_pop", F_DsStackPop, 1},
    {"ds_stack_top", F_DsStackTop, 1},
    {"ds_stack_write", F_DsStackWrite, 1},
    {"ds_stack_read", F_DsStackRead, 2},
    {"ds_queue_create", F_DsQueueCreate, 0},
    {"ds_queue_destroy", F_DsQueueDestroy, 1},
    {"ds_queue_clear", F_DsQueueClear, 1},
    {"ds_queue_copy", F_DsQueueCopy, 2},
    {"ds_queue_size", F_DsQueueSize, 1},
    {"ds_queue_empty", F_DsQueueEmpty, 1},
    {"ds_queue_enqueue", F_DsQueueEnqueue, -1},
    {"ds_queue_dequeue", F_DsQueueDequeue, 1},
    {"ds_queue_head", F_DsQueueHead, 1},
    {"ds_queue_tail", F_DsQueueTail, 1},
    {"ds_queue_write", F_DsQueueWrite, 1},
    {"ds_queue_read", F_DsQueueRead, 2},
    {"ds_list_create", F_DsListCreate, 0},
    {"ds_list_destroy", F_DsListDestroy, 1},
    {"ds_list_clear", F_DsListClear, 1},
    {"ds_list_copy", F_DsListCopy, 2},
    {"ds_list_size", F_DsListSize, 1},
    {"ds_list_empty", F_DsListEmpty, 1},
    {"ds_list_add", F_DsListAdd, -1},
    {"ds_list_insert", F_DsListInsert, 3},
    {"ds_list_replace", F_DsListReplace, 3},
    {"ds_list_delete", F_DsListDelete, 2},
    {"ds_list_find_index", F_DsListFindIndex, 2},
    {"ds_list_find_value", F_DsListFindValue, 2},
    {"ds_list_mark_as_list", F_DsListMarkAsList, 2},
    {"ds_list_mark_as_map", F_DsListMarkAsMap, 2},
    {"ds_list_sort", F_DsListSort, 2},
    {"ds_list_shuffle", F_DsListShuffle, 1},
    {"ds_list_write", F_DsListWrite, 1},
    {"ds_list_read", F_DsListRead, 2},
    {"ds_list_set", F_DsListSet, 3},
    {"ds_list_set_post", F_DsListSetPost, 3},
    {"ds_list_set_pre", F_DsListSetPre, 3},
    {"ds_map_create", F_DsMapCreate, 0},
    {"ds_map_destroy", F_DsMapDestroy, 1},
    {"ds_map_clear", F_DsMapClear, 1},
    {"ds_map_copy", F_DsMapCopy, 2},
    {"ds_map_size", F_DsMapSize, 1},
    {"ds_map_empty", F_DsMapEmpty, 1},
    {"ds_map_add", F_DsMapAdd, 3},
    {"ds_map_set", F_DsMapSet, 3},
    {"ds_map_set_pre", F_DsMapSetPre, 3},
    {"ds_map_set_post", F_DsMapSetPost, 3},
    {"ds_map_add_list", F_DsMapAddList, 3},
    {"ds_map_add_map", F_DsMapAddMap, 3},
    {"ds_map_replace", F_DsMapReplace, 3},
    {"ds_map_replace_list", F_DsMapReplaceList, 3},
    {"ds_map_replace_map", F_DsMapReplaceMap, 3},
    {"ds_map_delete", F_DsMapDelete, 2},
    {"ds_map_exists", F_DsMapExists, 2},
    {"ds_map_find_value", F_DsMapFindValue, 2},
    {"ds_map_find_previous", F_DsMapFindPrevious, 2},
    {"ds_map_find_next", F_DsMapFindNext, 2},
    {"ds_map_find_first", F_DsMapFindFirst, 1},
    {"ds_map_find_last", F_DsMapFindLast, 1},
    {"ds_map_write", F_DsMapWrite, 1},
    {"ds_map_read", F_DsMapRead, 2},
    {"ds_map_secure_save", F_DsMapSecureSave, 2},
    {"ds_map_secure_load", F_DsMapSecureLoad, 1},
    {"ds_map_secure_load_buffer", F_DsMapSecureNeedsBuffers, 1},
    {"ds_map_secure_save_buffer", F_DsMapSecureNeedsBuffers, 2},
    {"ds_priority_create", F_DsPriorityCreate, 0},
    {"ds_priority_destroy", F_DsPriorityDestroy, 1},
    {"ds_priority_clear", F_DsPriorityClear, 1},
    {"ds_priority_copy", F_DsPriorityCopy, 2},
    {"ds_priority_size", F_DsPrioritySize, 1},
    {"ds_priority_empty", F_DsPriorityEmpty, 1},
    {"ds_priority_add", F_DsPriorityAdd, 3},
    {"ds_priority_change_priority", F_DsPriorityChangePriority, 3},
    {"ds_priority_find_priority", F_DsPriorityFindPriority, 2},
    {"ds_priority_delete_value", F_DsPriorityDeleteValue, 2},
    {"ds_priority_delete_min", F_DsPriorityDeleteMin, 1},
    {"ds_priority_find_min", F_DsPriorityFindMin, 1},
    {"ds_priority_delete_max", F_DsPriorityDeleteMax, 1},
    {"ds_priority_find_max", F_DsPriorityFindMax, 1},
    {"ds_priority_write", F_DsPriorityWrite, 1},
    {"ds_priority_read", F_DsPriorityRead, 2},
};

}  // namespace

// The grid family is registered straight after this table, so the order of these two steps is part
// of the id order too.
void DS_Register() {
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
  DSGrid_RegisterFamily();
  Csv_SetGridOps(&kCsvGrids);
  // The current hooks are fetched, two of them replaced and the whole set written back, so that
  // hooks installed by other subsystems are kept.
  GCRootHooks hooks = GC_RootHooks();
  hooks.pushDataStructures = PushRoots;
  hooks.markDataStructures = MarkRoots;
  GC_SetRootHooks(&hooks);
}
