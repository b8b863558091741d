// With blocks: pushenv and popenv keep their iteration state in a record on
// the VM stack (8-byte words, top first):
//   single {0, saved other, saved self}
//   pair   {next instance, 0, saved other, saved self}
//   list   {-1, cursor, list, saved other, saved self}
// A list holds a null first element and then the collected instances but the
// last, which becomes self at once; iteration walks it backwards to the null.
// So one instance runs once, two run first then second, and three or more
// run from the last collected back to the first.
//
// The frame keeps where each open record lies, so popenv only ever pops a
// record that pushenv made at the same call level.
#include <vector>

#include "Code/Code_With.h"
#include "Code/VM_Stack.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "Platform/MemoryManager.h"

using namespace vmstack;

namespace {

const char* const kSource = "Files/Code/VM_With";

bool Counts(const CInstance* instance) {
  return instance != nullptr && (instance->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0;
}

// Appends unless there; an instance already collected moves to the end.
void Append(std::vector<CInstance*>* list, CInstance* instance) {
  for (size_t i = 0; i < list->size(); ++i) {
    if ((*list)[i] == instance) {
      list->erase(list->begin() + long(i));
      break;
    }
  }
  list->push_back(instance);
}

bool Visit(CInstance* instance, void* context) {
  if (Counts(instance)) static_cast<std::vector<CInstance*>*>(context)->push_back(instance);
  return true;
}

void AddPending(std::vector<CInstance*>* list, const InstancePendingList& pending, int32_t objectIndex) {
  for (int32_t i = 0; i < pending.count; ++i) {
    CInstance* instance = pending.items[i];
    if (instance != nullptr && instance->i_objindex == objectIndex && Counts(instance)) Append(list, instance);
  }
}

// The counting instances of an object (own and descendants'), then of the
// pending object-change and activation lists with that object index.
void CollectObject(int32_t objectIndex, std::vector<CInstance*>* out) {
  const InstanceResourceHooks& r = Instance_Resources();
  CObjectDef* object = r.objectGet != nullptr ? r.objectGet(objectIndex) : nullptr;
  if (object == nullptr) return;
  if (r.objectForEachInstance != nullptr) r.objectForEachInstance(object, Visit, out);
  AddPending(out, PendingObjectChangeList, objectIndex);
  AddPending(out, PendingActivationList, objectIndex);
}

void CollectAll(std::vector<CInstance*>* out) {
  InstanceList* list = Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr;
  if (list == nullptr) return;
  for (CInstance* i = list->head; i != nullptr; i = i->nextInRoom)
    if (Counts(i)) out->push_back(i);
}

void PushMark(VMFrame* f, uint8_t* at) {
  if (f->withCount == f->withCapacity) {
    int32_t capacity = f->withCapacity == 0 ? 8 : f->withCapacity * 2;
    f->with = static_cast<VMWithMark*>(
        MemoryManager_Realloc(f->with, sizeof(VMWithMark) * size_t(capacity), kSource, __LINE__));
    f->withCapacity = capacity;
  }
  f->with[f->withCount++].at = int32_t(Top(f) - at);
}

using Word = uint64_t;

Word W(const void* p) { return Word(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
T* P(Word w) {
  return reinterpret_cast<T*>(uintptr_t(w));
}

// Writes a record of n words at the new stack pointer.
uint8_t* WriteRecord(VMFrame* f, uint8_t* sp, std::initializer_list<Word> words) {
  int32_t bytes = int32_t(words.size()) * 8;
  uint8_t* at = sp - bytes;
  if (at < f->stackBlock && !Room(f, &sp, bytes)) return nullptr;
  at = sp - bytes;
  int k = 0;
  for (Word w : words) Write<Word>(at + 8 * k++, w);
  MarkRaw(f, at, bytes);
  PushMark(f, at);
  return at;
}

uint8_t* Skip(VMFrame* f, uint8_t* sp, uint32_t word) {
  uint8_t* at = WriteRecord(f, sp, {0, W(f->other), W(f->self)});
  if (at == nullptr) return sp;
  int64_t target = int64_t(f->currentPc) + int64_t(int32_t(word << 9) >> 9) * 4;
  if (target < 0 || target >= f->size || f->wordIndex[target >> 2] == 0) {
    Fail(f, "pushenv :: the end of the with block at %lld is not an instruction", static_cast<long long>(target));
    return at;
  }
  f->pc = int32_t(target);
  f->nextIndex = f->wordIndex[target >> 2];
  return at;
}

// Enters the body over the collected instances.
uint8_t* EnterList(VMFrame* f, uint8_t* sp, uint32_t word, std::vector<CInstance*>& found) {
  CInstance* self = f->self;
  CInstance* other = f->other;
  if (found.empty()) return Skip(f, sp, word);
  uint8_t* at;
  if (found.size() == 1) {
    at = WriteRecord(f, sp, {0, W(other), W(self)});
  } else if (found.size() == 2) {
    at = WriteRecord(f, sp, {W(found[1]), 0, W(other), W(self)});
  } else {
    size_t n = found.size();
    auto** list = static_cast<CInstance**>(MemoryManager_Alloc(sizeof(CInstance*) * n, kSource, __LINE__, true));
    list[0] = nullptr;
    for (size_t i = 0; i + 1 < n; ++i) list[i + 1] = found[i];
    at = WriteRecord(f, sp, {~Word(0), W(list + n), W(list), W(other), W(self)});
    if (at == nullptr) MemoryManager_Free(list);
  }
  if (at == nullptr) return sp;
  f->other = self;
  f->self = found.size() == 2 ? found[0] : found.back();
  return at;
}

int32_t RecordWords(Word first) { return first == 0 ? 3 : first == ~Word(0) ? 5 : 4; }

// Pops the innermost record: restores self and other, frees a list.
uint8_t* Close(VMFrame* f, uint8_t* sp) {
  Word first = Read<Word>(sp);
  int32_t words = RecordWords(first);
  if (first == ~Word(0)) MemoryManager_Free(P<CInstance*>(Read<Word>(sp + 16)));
  f->other = P<CInstance>(Read<Word>(sp + 8 * (words - 2)));
  f->self = P<CInstance>(Read<Word>(sp + 8 * (words - 1)));
  --f->withCount;
  return sp + 8 * words;
}

}  // namespace

void With_CollectTarget(int32_t target, std::vector<CInstance*>* out) {
  if (target == -3) {
    CollectAll(out);
  } else if (target >= 100000) {
    CInstance* instance = InstanceIdMap_Find(target);
    if (Counts(instance)) out->push_back(instance);
  } else if (target >= 0) {
    CollectObject(target, out);
  }
}

void VM_DropWithRecords(VMFrame* f, int32_t from) {
  for (int32_t k = f->withCount - 1; k >= from; --k) {
    uint8_t* at = Top(f) - f->with[k].at;
    if (Read<Word>(at) == ~Word(0)) MemoryManager_Free(P<CInstance*>(Read<Word>(at + 16)));
  }
  if (f->withCount > from) f->withCount = from;
}

void VM_LeaveWithRecords(VMFrame* f, int32_t from) {
  if (from < f->withBase) from = f->withBase;
  if (from >= f->withCount) return;
  // The outermost record left holds self and other as they were before any
  // of these blocks began.
  uint8_t* at = Top(f) - f->with[from].at;
  int32_t words = RecordWords(Read<Word>(at));
  f->other = P<CInstance>(Read<Word>(at + 8 * (words - 2)));
  f->self = P<CInstance>(Read<Word>(at + 8 * (words - 1)));
  VM_DropWithRecords(f, from);
}

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  if ((word & (1u << 23)) != 0) {
    if (!Has(f, sp, 16) || !IsValue(f, sp)) {
      BadStack(f, "DoPushEnv");
      return sp;
    }
    RValue copy = LoadValue(sp);
    RValue* v = &copy;
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr) {
      FreeValueAt(sp);
      MarkRaw(f, sp, 16);
      Fail(f, "FOo");
      return sp + 16;
    }
    // Any script object may become self; an instance only while it counts (a
    // destroyed one, even one the room has let go of, runs no body).
    ZQObjectBase* object = v->pObj;
    auto* target = reinterpret_cast<CInstance*>(object);
    const bool instance = object->objectKind == OBJECT_KIND_INSTANCE;
    FreeValueAt(sp);
    MarkRaw(f, sp, 16);
    if (instance && !Counts(Instance_Checked(target))) return Skip(f, sp + 16, word);
    uint8_t* at = WriteRecord(f, sp + 16, {0, W(f->other), W(f->self)});
    if (at == nullptr) return sp;
    f->other = f->self;
    f->self = target;
    return at;
  }
  if (!Has(f, sp, 4) || !IsRaw(f, sp, 4)) {
    BadStack(f, "DoPushEnv");
    return sp;
  }
  int32_t target = Read<int32_t>(sp);
  sp += 4;
  switch (target) {
    case -1:
    case -6: {
      uint8_t* at = WriteRecord(f, sp, {0, W(f->other), W(f->self)});
      if (at != nullptr) f->other = f->self;
      return at != nullptr ? at : sp;
    }
    case -2: {
      uint8_t* at = WriteRecord(f, sp, {0, W(f->other), W(f->self)});
      if (at != nullptr) {
        CInstance* self = f->self;
        f->self = f->other;
        f->other = self;
      }
      return at != nullptr ? at : sp;
    }
    case -7:
      Fail(f, "Cannot use local in with statement");
      return sp;
    case -5:
      Fail(f, "Cannot use global in with statement");
      return sp;
    default:
      break;
  }
  std::vector<CInstance*> found;
  With_CollectTarget(target, &found);
  return EnterList(f, sp, word, found);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  if (f->withCount <= f->withBase || Top(f) - f->with[f->withCount - 1].at != sp) {
    Fail(f, "popenv :: no with block of this code is open here (at %d in %s)", f->currentPc,
         f->name != nullptr ? f->name : "<unknown>");
    return sp;
  }
  Word first = Read<Word>(sp);
  if (((word >> 16) & 0xFF) == 0xF0) return Close(f, sp);
  if (first == 0) return Close(f, sp);
  int64_t body = int64_t(f->currentPc) + int64_t(int32_t(word << 9) >> 9) * 4;
  if (body < 0 || body >= f->size || (body != 0 && f->wordIndex[body >> 2] == 0)) {
    Fail(f, "popenv :: the start of the with block at %lld is not an instruction", static_cast<long long>(body));
    return sp;
  }
  if (first == ~Word(0)) {
    CInstance** cursor = P<CInstance*>(Read<Word>(sp + 8)) - 1;
    if (*cursor == nullptr) return Close(f, sp);
    Write<Word>(sp + 8, W(cursor));
    f->self = *cursor;
  } else {
    // The pair form: the second instance, then the single form.
    f->self = P<CInstance>(first);
    sp += 8;
    f->with[f->withCount - 1].at = int32_t(Top(f) - sp);
  }
  f->pc = int32_t(body);
  f->nextIndex = f->wordIndex[body >> 2];
  return sp;
}
