// The virtual machine's entry, stack blocks, call levels, run loops and the
// stack, branch, call, return and break instructions. Variable access lives
// in VM_Variables, the value instructions in VM_Values, with blocks in
// VM_With.
//
// A run owns one stack block from the pool: the stack uses its first 16 KiB
// and the shadow tags (one byte per word) sit in the second half. A grown
// block comes from the memory manager with its tags after the stack. Levels
// keep the caller's frame pointer and argument pointer as distances from the
// top of the stack, so growing the block (which moves the contents to the top
// of the new block) only has to move the live pointers of the frame.
#include "Code/VM_Exec.h"
#include "Code/VM_Debug.h"

#include <cstdarg>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "Base/Console.h"
#include "Base/NativeStack.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Decode.h"
#include "Code/VM_Stack.h"
#include "Code/Variable_BuiltIn.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/Instance.h"
#include "Javascript/ObjectBase.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Compare.h"
#include "Platform/Bucket.h"
#include "Platform/MemoryManager.h"
#include "Script/Script_Class.h"
#include "Script/Script_Main.h"
#include "ScriptObjects/JS_Runtime.h"
#include "Javascript/Value_NativeCall.h"

using namespace vmstack;

namespace {

const char* const kSource = "Files/Code/VM_Exec";
// The largest a stack may grow to before a push reports an overflow.
constexpr int32_t kStackLimit = 64 << 20;

CBucket<VM_STACK_BLOCK, 0x100000, false> g_stackPool;
int32_t g_blocksInUse = 0;

VMFrame* g_current = nullptr;
RValue* g_args = nullptr;
int32_t g_argc = 0;
bool g_debugLoop = false;

VMHandlerTable g_table = {};

// The plain loop's labels by form (VM_LoopLabel), known once it has run
// without a frame.
void* const* g_loopLabels = nullptr;

static_assert(sizeof(SavedCall) % 8 == 0, "records keep the stack 8-byte aligned");

// A record's padding word: the bytes its arguments moved down (0 or 4),
// whether the call pushed a profiler entry, which its return then pops, and
// whether the lean call gave the callee the frame's spare Locals.
constexpr int32_t kShiftMask = 0xFF;
constexpr int32_t kProfiledCall = 0x100;
constexpr int32_t kTookSpare = 0x200;
// The largest Locals kept as a frame's spare (64 KiB of slots). Local ids are
// numbered over the whole game, so a large game's Locals have hundreds of
// slots; keeping those saves making and freeing one at every call.
constexpr uint32_t kSpareLocalsMaxSlots = 4096;

bool ProfilerOn() {
  const CodeServiceHooks& s = Code_Services();
  return s.profilerOn != nullptr && s.profilerOn() && s.profilerPush != nullptr && s.profilerPop != nullptr;
}

const char* NameOf(const char* name) { return name != nullptr ? name : "<unknown>"; }

int32_t Signed23(uint32_t word) { return int32_t(word << 9) >> 9; }

// Releases every string and value that starts in [from, to).
void ReleaseRange(VMFrame* f, uint8_t* from, uint8_t* to) {
  for (uint8_t* p = from; p < to; p += 4) {
    uint8_t tag = *TagAt(f, p);
    if (tag == VMTAG_VALUE && p + 16 <= to) {
      FreeValueAt(p);
      MarkRaw(f, p, 16);
      p += 12;
    } else if (tag == VMTAG_STRING && p + 8 <= to) {
      RefString* s = Read<RefString*>(p);
      if (s != nullptr) RefString_Dec(s);
      MarkRaw(f, p, 8);
      p += 4;
    }
  }
}

void GiveBack(VMFrame* f) {
  if (f->stackBlock == nullptr) return;
  if (f->pooledBlock) {
    g_stackPool.Free(f->stackBlock);
  } else {
    MemoryManager_Free(f->stackBlock);
  }
  f->stackBlock = nullptr;
  f->tags = nullptr;
  --g_blocksInUse;
}

void FreeLocals(ZQObjectBase* locals) {
  if (locals != nullptr) ZQObjectBase::Free(locals, false);
}

// Releases the values of the slots from `from` to `end` and empties them
// (KeepSpare's uncommon case: from the first slot that may hold references).
__attribute__((noinline)) void EmptySlotsFrom(RValue* from, RValue* end) {
  for (RValue* v = from; v != end; ++v) {
    RValue_Free(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNSET;
  }
}

// Empties the listed slots below count (KeepStoredSpare's uncommon case).
__attribute__((noinline)) void EmptyStoredSlots(RValue* slots, uint32_t count, const int32_t* slot,
                                                const int32_t* end) {
  for (; slot != end; ++slot)
    if (uint32_t(*slot) < count) EmptySlotsFrom(&slots[*slot], &slots[*slot] + 1);
}

// Empties a Locals and makes it the frame's spare (ReleaseCallLocals, once
// its checks passed).
inline void KeepSpare(VMFrame* f, ZQObjectBase* locals) {
  // Numbers and unset slots (the common case) are emptied here without a
  // call; from the first slot that holds references on, EmptySlotsFrom.
  RValue unset = {};
  unset.kind = VALUE_UNSET;
  RValue* end = locals->slots + locals->slotCount;
  for (RValue* v = locals->slots; v != end; ++v) {
    if (MayHoldReferences(v->kind)) {
      EmptySlotsFrom(v, end);
      break;
    }
    StoreValue(reinterpret_cast<uint8_t*>(v), unset);
  }
  f->spareLocals = locals;
}

// Makes a call's own Locals the frame's spare at a lean return with no
// hand-over since the lean call, without the checks of ReleaseCallLocals.
// The Locals was the frame's spare then (it passed the checks when it was
// given back), and only the plain loop's own forms ran since: they
// change the values of the slots the callee's pops name (its buffer's
// storedLocals) and nothing else, so emptying those slots empties it all.
__attribute__((always_inline)) inline void KeepStoredSpare(VMFrame* f, ZQObjectBase* locals, const VMBuffer* code) {
  RValue unset = {};
  unset.kind = VALUE_UNSET;
  RValue* slots = locals->slots;
  uint32_t count = locals->slotCount;
  const int32_t* end = code->storedLocals + code->storedLocalCount;
  const int32_t* slot = code->storedLocals;
  // Numbers and unset slots (the common case) are emptied here without a
  // call when every listed slot lies in the Locals (the list is in order);
  // otherwise, or from the first that may hold references on,
  // EmptyStoredSlots (a store into a slot past the end went to its handler).
  if (slot != end && uint32_t(end[-1]) < count) {
    for (; slot != end; ++slot) {
      RValue* v = &slots[*slot];
      if (MayHoldReferences(v->kind)) break;
      StoreValue(reinterpret_cast<uint8_t*>(v), unset);
    }
  }
  if (slot != end) EmptyStoredSlots(slots, count, slot, end);
  f->spareLocals = locals;
}

// A call level's own Locals at its return. One that nothing else can hold
// (made for the call, not captured, slots only) is kept, its values released,
// as the frame's spare instead of being freed; it stays a live object and a
// root of the run meanwhile. Outside script-object mode only, where no
// remembered set or generation can name it.
__attribute__((always_inline)) inline void ReleaseCallLocals(VMFrame* f, ZQObjectBase* locals) {
  if (locals == nullptr) return;
  // The hooks and tables that must all be absent, tested as one word.
  uintptr_t attached = reinterpret_cast<uintptr_t>(locals->properties) | reinterpret_cast<uintptr_t>(locals->internal) |
                       reinterpret_cast<uintptr_t>(locals->regex) | reinterpret_cast<uintptr_t>(locals->regexExtra) |
                       reinterpret_cast<uintptr_t>(locals->outerScope) | reinterpret_cast<uintptr_t>(locals->prototype) |
                       reinterpret_cast<uintptr_t>(locals->getOwnProperty) |
                       reinterpret_cast<uintptr_t>(locals->deleteProperty) |
                       reinterpret_cast<uintptr_t>(locals->defineOwnProperty);
  if (f->spareLocals != nullptr || ScriptObjectMode || locals->objectKind != OBJECT_KIND_PLAIN ||
      locals->slots == nullptr || locals->slotCount != locals->slotCapacity || locals->slotCount > kSpareLocalsMaxSlots ||
      attached != 0 || (locals->flags & (OBJECT_FLAG_CAPTURED | OBJECT_FLAG_DISPOSED)) != 0 || locals->liveIndex < 0) {
    FreeLocals(locals);
    return;
  }
  KeepSpare(f, locals);
}

// The instruction at target begins an instruction of the running code, or is
// its end.
bool ValidTarget(VMFrame* f, int64_t target) {
  if (target < 0 || target > f->size || (target & 3) != 0) return false;
  if (target == f->size || target == 0) return true;
  return f->wordIndex[target >> 2] != 0;
}

// Switches the frame to a buffer and prepares it.
void EnterBuffer(VMFrame* f, VMBuffer* buffer) {
  if (buffer->decoded == nullptr) VM_Decode(buffer);
  f->buffer = buffer;
  f->codeWords = buffer->code;
  f->size = buffer->size;
  f->handlers = buffer->handlers;
  f->wordIndex = buffer->wordIndex;
  f->decoded = buffer->decoded;
}

void DeleteTry(TryRecord* t) {
  if (t->exception != nullptr) {
    RValue_Free(t->exception);
    delete t->exception;
  }
  delete t;
}

void FreeTries(SavedCall* r) {
  while (r->tries != nullptr) {
    TryRecord* t = r->tries;
    r->tries = t->next;
    DeleteTry(t);
  }
}

// The innermost try block of a level that can still take an exception's
// handler: marks of finally blocks are passed over.
TryRecord* TopTry(const SavedCall* r) {
  TryRecord* t = r->tries;
  while (t != nullptr && t->mark) t = t->next;
  return t;
}

TryRecord* MarkBeneath(TryRecord* t) {
  for (t = t != nullptr ? t->next : nullptr; t != nullptr; t = t->next)
    if (t->mark) return t;
  return nullptr;
}

void PushRecordMarkRaw(VMFrame* f, SavedCall* r) { MarkRaw(f, reinterpret_cast<uint8_t*>(r), sizeof(SavedCall)); }

// Unwinds one call level. sp is the callee's stack pointer; its entries are
// released. Returns the caller's stack pointer from before the arguments.
uint8_t* PopLevel(VMFrame* f, uint8_t* sp) {
  SavedCall* r = f->framePointer;
  if ((r->padding & kProfiledCall) != 0) {
    const CodeServiceHooks& s = Code_Services();
    if (s.profilerPop != nullptr) s.profilerPop();
  }
  int32_t shift = r->padding & kShiftMask;
  --f->callDepth;
  FreeTries(r);
  if (r->buffer == nullptr) return reinterpret_cast<uint8_t*>(r + 1);
  if (sp < reinterpret_cast<uint8_t*>(r)) ReleaseRange(f, sp, reinterpret_cast<uint8_t*>(r));
  if (f->withCount > f->withBase) VM_DropWithRecords(f, f->withBase);
  f->withCount = f->withBase;
  f->withBase = r->withDepth;

  uint8_t* top = Top(f);
  if (!f->localsShared) ReleaseCallLocals(f, f->locals);
  f->self = r->self;
  f->other = r->other;
  f->pc = r->pc;
  f->code = r->code;
  f->name = r->code->name;
  f->lines = r->code->lines;
  f->source = r->code->frameSource;
  f->framePointer = r->framePointer < 0 ? nullptr : reinterpret_cast<SavedCall*>(top - r->framePointer);
  f->locals = r->locals;
  f->localsShared = r->localsShared;
  EnterBuffer(f, r->buffer);
  f->nextIndex = int32_t(r->resume - f->decoded);

  int32_t n = f->argc;
  uint8_t* args = reinterpret_cast<uint8_t*>(r + 1);
  RValue undefined = {};
  undefined.kind = VALUE_UNDEFINED;
  for (int32_t i = 0; i < n; ++i) {
    if (IsValue(f, args + 16 * i)) FreeValueAt(args + 16 * i);
    StoreValue(args + 16 * i, undefined);
  }
  MarkRaw(f, args, 16 * n);
  f->args = reinterpret_cast<RValue*>(top - r->arguments);
  f->argc = r->argc;
  g_args = f->args;
  g_argc = f->argc;
  // The caller's entries end where they ended before its arguments moved.
  return args + 16 * n + shift;
}

// Releases count argument values from at on and marks their words raw (the
// lean return's uncommon case: values that hold references).
__attribute__((noinline)) void ReleaseArgumentsFrom(VMFrame* f, uint8_t* at, int32_t count) {
  for (int32_t i = 0; i < count; ++i, at += 16) {
    uint8_t* tag = TagAt(f, at);
    if (*tag == VMTAG_VALUE && (KindAt(at) & KIND_MASK) != VALUE_REAL) FreeValueAt(at);
    memset(tag, 0, 4);
  }
}

// Puts a value into the 16-byte slot below pos (the new stack top).
uint8_t* PlaceResult(VMFrame* f, uint8_t* pos, const RValue& value) {
  uint8_t* slot = pos - 16;
  memcpy(slot, &value, 16);
  // An array made for the result (owned by the handler's result value) is
  // owned by its entry now, and so by the variable it is stored in next.
  RelocateValuesAt(slot, reinterpret_cast<uintptr_t>(&value), 1);
  MarkValue(f, slot);
  return slot;
}

void Trace(const char* format, const char* name) {
  if (CodeTrace) ReleaseConsole.Output(format, NameOf(name));
}

// The Locals of a script call: the caller's for code that has none of its
// own, a given one, none for code without local slots, else a new one: the
// frame's spare when it has as many slots (then true), or a fresh one.
inline bool SetCallLocals(VMFrame* f, const CCode* code, ZQObjectBase* locals) {
  if ((code->flags & CODE_FLAG_NO_LOCALS) != 0) {
    f->localsShared = 1;
    return false;
  }
  if (locals != nullptr) {
    f->locals = locals;
    f->localsShared = 1;
    return false;
  }
  int32_t count = code->localsCount;
  if (!ScriptObjectMode) {
    if (count == 0) {
      // A Locals without slots holds nothing a script can reach: none is made.
      f->locals = nullptr;
      f->localsShared = 1;
      return false;
    }
    ZQObjectBase* kept = f->spareLocals;
    if (kept != nullptr && kept->slotCount == uint32_t(count)) {
      f->spareLocals = nullptr;
      f->locals = kept;
      f->localsShared = 0;
      return true;
    }
  }
  f->locals = Locals_Create(count);
  f->localsShared = 0;
  return false;
}

// The callee of a call.i entry, resolved once per script table generation
// (its buffer decoded, its start checked): null when the script has no
// bytecode that can run here, which the general call path then handles.
CCode* CalleeOf(const VMDecoded* d) {
  auto* e = const_cast<VMDecoded*>(d);
  if (e->callee != nullptr && uint32_t(e->c) == g_ScriptGeneration) return e->callee;
  e->callee = nullptr;
  CScript* script = Script_Get(e->a - FUNCTION_SCRIPT_BASE);
  CCode* code = script != nullptr ? script->GetCode() : nullptr;
  if (code == nullptr || code->code == nullptr || code->code->size <= 0) return nullptr;
  VMBuffer* b = code->code;
  if (b->decoded == nullptr) VM_Decode(b);
  int32_t start = code->startOffset;
  if (start < 0 || start >= b->size || (start & 3) != 0 || (start != 0 && b->wordIndex[start >> 2] == 0))
    return nullptr;
  e->target = b->wordIndex[start >> 2];
  e->jump = b->decoded + e->target;
  e->c = int32_t(g_ScriptGeneration);
  e->callee = code;
  return code;
}

}  // namespace

// ---- stack helpers ---------------------------------------------------------------

namespace vmstack {

bool GrowFor(VMFrame* f, uint8_t** sp, int32_t n) {
  int32_t used = int32_t(Top(f) - *sp);
  // The block at least doubles (each growth copies the whole stack: growing
  // by a fixed step made a runaway recursion quadratic, minutes before its
  // overflow), up to the limit.
  int64_t need = int64_t(used) + int64_t(n) + 16;
  int64_t grown = std::max<int64_t>(int64_t(f->stackSize) * 2, int64_t(f->stackSize) + VM_STACK_GROWTH);
  while (grown < need) grown *= 2;
  if (grown > kStackLimit && need <= kStackLimit && f->stackSize < kStackLimit) grown = kStackLimit;
  if (grown > kStackLimit) {
    Fail(f, "VM stack overflow: more than %d bytes", kStackLimit);
    return false;
  }
  int32_t size = int32_t(grown);
  auto* block = static_cast<uint8_t*>(
      MemoryManager_Alloc(size_t(size) + size_t(size) / 4, kSource, __LINE__, true));
  if (block == nullptr) {
    Fail(f, "VM stack overflow: no memory for %d bytes", size);
    return false;
  }
  uint8_t* tags = block + size;
  int32_t shift = size - f->stackSize;
  memcpy(block + shift, f->stackBlock, size_t(f->stackSize));
  memcpy(tags + shift / 4, f->tags, size_t(f->stackSize) / 4);
  uint8_t* oldBlock = f->stackBlock;
  intptr_t delta = (block + shift) - oldBlock;
  // Values that own arrays are known by address: tell the arrays they moved.
  for (int32_t w = 0; w < f->stackSize / 4; ++w)
    if (f->tags[w] == VMTAG_VALUE) RelocateValuesAt(block + shift + 4 * w, uintptr_t(oldBlock + 4 * w), 1);
  auto inOld = [&](const void* p) {
    return p >= static_cast<const void*>(oldBlock) && p <= static_cast<const void*>(oldBlock + f->stackSize);
  };
  if (inOld(g_args)) g_args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(g_args) + delta);
  if (inOld(f->args)) f->args = reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(f->args) + delta);
  if (f->framePointer != nullptr)
    f->framePointer = reinterpret_cast<SavedCall*>(reinterpret_cast<uint8_t*>(f->framePointer) + delta);
  *sp += delta;
  GiveBack(f);
  ++g_blocksInUse;
  f->stackBlock = block;
  f->tags = tags;
  f->pooledBlock = false;
  f->stackSize = size;
  return true;
}

ValuesAt::ValuesAt(uint8_t* p, int32_t n) : at_(p), count_(n), values_(reinterpret_cast<RValue*>(p)) {
  if (n <= 0 || IsAligned(p)) return;
  values_ = n <= 4 ? local_ : new RValue[size_t(n)];
  memcpy(static_cast<void*>(values_), p, size_t(16) * size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    RValue* v = &values_[i];
    if (RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr &&
        reinterpret_cast<uintptr_t>(v->pRefArray->owner) == reinterpret_cast<uintptr_t>(p + 16 * i))
      v->pRefArray->owner = v;
  }
}

ValuesAt::~ValuesAt() {
  if (values_ == reinterpret_cast<RValue*>(at_)) return;
  memcpy(at_, static_cast<const void*>(values_), size_t(16) * size_t(count_));
  for (int32_t i = 0; i < count_; ++i) {
    RValue* v = &values_[i];
    if (RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr && v->pRefArray->owner == v)
      v->pRefArray->owner = reinterpret_cast<RValue*>(at_ + 16 * i);
  }
  if (values_ != local_) delete[] values_;
}

void FreeValueAt(uint8_t* p) {
  if (IsAligned(p)) {
    RValue_Free(reinterpret_cast<RValue*>(p));
    return;
  }
  ValueAt v(p);
  RValue_Free(v.get());
}

void CopyValueTo(uint8_t* p, const RValue* src) {
  if (IsAligned(p)) {
    RValue_Copy(reinterpret_cast<RValue*>(p), src);
    return;
  }
  RValue v;
  RValue_Copy(&v, src);
  StoreValue(p, v);
}

void RelocateValuesAt(uint8_t* p, uintptr_t from, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* at = p + 16 * i;
    if ((KindAt(at) & KIND_MASK) != VALUE_ARRAY) continue;
    RefArray* a = Read<RefArray*>(at);
    if (a != nullptr && reinterpret_cast<uintptr_t>(a->owner) == from + uintptr_t(16 * i))
      a->owner = reinterpret_cast<RValue*>(at);
  }
}

void Fail(VMFrame* f, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  VM_Error(f, "%s", text);
  VM_Stop(f);
}

void BadStack(VMFrame* f, const char* what) {
  Fail(f, "%s :: Execution Error - the stack does not hold the entry the instruction takes (at %d in %s)", what,
       f->currentPc, NameOf(f->name));
}

// Takes the entry of a type as a value (a store, a return): int32 entries
// become numbers, int64 ones int64 values unless int64AsNumber.
bool TakeValue(VMFrame* f, uint8_t** sp, int type, RValue* out, bool int64AsNumber) {
  uint8_t* p = *sp;
  switch (type) {
    case VMTYPE_DOUBLE:
      if (!Has(f, p, 8) || !IsRaw(f, p, 8)) return false;
      RValue_MakeReal(out, Read<double>(p));
      *sp += 8;
      return true;
    case VMTYPE_INT32:
      if (!Has(f, p, 4) || !IsRaw(f, p, 4)) return false;
      RValue_MakeReal(out, double(Read<int32_t>(p)));
      *sp += 4;
      return true;
    case VMTYPE_INT64:
      if (!Has(f, p, 8) || !IsRaw(f, p, 8)) return false;
      if (int64AsNumber) {
        RValue_MakeReal(out, double(Read<int64_t>(p)));
      } else {
        RValue_MakeInt64(out, Read<int64_t>(p));
      }
      *sp += 8;
      return true;
    case VMTYPE_BOOL:
      if (!Has(f, p, 4) || !IsRaw(f, p, 4)) return false;
      RValue_MakeBool(out, Read<int32_t>(p) != 0);
      *sp += 4;
      return true;
    case VMTYPE_STRING: {
      if (!Has(f, p, 8) || !IsString(f, p)) return false;
      RefString* s = Read<RefString*>(p);
      if (s != nullptr) {
        RValue_SetStringRef(out, s);
        RefString_Dec(s);
      } else {
        RValue_InitString(out, "");
      }
      MarkRaw(f, p, 8);
      *sp += 8;
      return true;
    }
    case VMTYPE_VARIABLE:
      if (!Has(f, p, 16) || !IsValue(f, p)) return false;
      memcpy(out, p, 16);
      // The entry's array moves with it: releasing out clears its owner, and
      // the next reader of the variable it was stored in claims it.
      if ((out->kind & KIND_MASK) == VALUE_ARRAY && out->pRefArray != nullptr &&
          reinterpret_cast<uint8_t*>(out->pRefArray->owner) == p)
        out->pRefArray->owner = out;
      MarkRaw(f, p, 16);
      *sp += 16;
      return true;
    default:
      return false;
  }
}

void ReleaseEntry(VMFrame* f, uint8_t* p, int type) {
  if (type == VMTYPE_VARIABLE && IsValue(f, p)) {
    FreeValueAt(p);
  } else if (type == VMTYPE_STRING && IsString(f, p)) {
    RefString* s = Read<RefString*>(p);
    if (s != nullptr) RefString_Dec(s);
  }
}

}  // namespace vmstack

// ---- services --------------------------------------------------------------------

int VM_GetStackEntrySize(int type) {
  static const int kSizes[7] = {8, 4, 4, 8, 4, 16, 8};
  return type >= 0 && type < 7 ? kSizes[type] : 0;
}

ZQObjectBase* Locals_Create(int32_t slots) {
  if (slots < 0) slots = 0;
  ZQObjectBase* locals = ZQObjectBase::Alloc(uint32_t(slots), VALUE_UNSET, slots > 0);
  locals->className = "Locals";
  locals->outerScope = nullptr;
  return locals;
}

VMFrame* VM_CurrentFrame() { return g_current; }

bool VM_NativeStackOverflow() {
  if (!NativeStack_Low()) return false;
  VM_Error(g_current, "VM stack overflow: calls made through built-in functions nest too deeply");
  return true;
}
RValue* VM_CurrentArgs() { return g_args; }
int32_t VM_CurrentArgCount() { return g_argc; }
ScriptArgumentList VM_SetCurrentArgs(ScriptArgumentList list) {
  ScriptArgumentList previous = {g_argc, g_args};
  g_args = list.count > 0 ? list.values : nullptr;
  g_argc = list.count > 0 ? list.count : 0;
  return previous;
}
int32_t VM_StackBlocksInUse() { return g_blocksInUse; }
void VM_SetDebugLoop(bool on) { g_debugLoop = on; }

const void* VM_LoopLabel(int op) {
  if (g_loopLabels == nullptr) VM::Run(nullptr, nullptr);
  return op >= 0 && op < VMD_OP_COUNT ? g_loopLabels[op] : g_loopLabels[VMD_HANDLER];
}

void VM_Stop(VMFrame* frame) {
  if (frame == nullptr) return;
  frame->pc = frame->size;
  frame->stopped = true;
}

namespace {
const char* const* g_debugStrings = nullptr;
int32_t g_debugStringCount = 0;
}  // namespace

void VM_SetDebugStrings(const char* const* strings, int32_t count) {
  g_debugStrings = strings;
  g_debugStringCount = strings != nullptr && count > 0 ? count : 0;
}

const char* VM_GetString(int32_t index) {
  const CodeChunkView* chunk = Code_GetChunk();
  if (index < 0 || index >= chunk->stringCount || chunk->stringOffsets == nullptr || chunk->image == nullptr)
    return nullptr;
  uint32_t at;
  memcpy(&at, chunk->stringOffsets + 4 * size_t(index), 4);
  // Each entry is {u32 length, bytes, NUL}.
  if (uint64_t(at) + 4 > chunk->imageSize) return nullptr;
  uint32_t length;
  memcpy(&length, chunk->image + at, 4);
  if (uint64_t(at) + 4 + length + 1 > chunk->imageSize || chunk->image[at + 4 + length] != '\0') return nullptr;
  return reinterpret_cast<const char*>(chunk->image + at + 4);
}

// ---- entry and loops ---------------------------------------------------------------

void VM::Exec(CCode* code, CInstance* self, CInstance* other, RValue* result, ZQObjectBase* locals, int argc,
              RValue* args, int /*flags*/, ZQObjectBase* argumentsObject) {
  // Every run here is a native call deeper: a runaway recursion through
  // built-ins (call, apply, getters, sort's comparison) ends in the report
  // that the same recursion through the machine's own calls gets.
  if (code == nullptr || code->code == nullptr || VM_NativeStackOverflow()) {
    for (int i = 0; i < argc && args != nullptr; ++i) RValue_Free(&args[i]);
    return;
  }
  Trace("script = %s\n", code->name);
  // Game code: a conversion that throws in it unwinds through the machine,
  // never out of a built-in that started this run.
  const NativeCallScriptScope script;
  if (argc < 0 || args == nullptr) argc = 0;
  // The run may be nested in a built-in that still holds argument texts.
  const ScratchMark scratchMark = ScratchText_Mark();

  VMFrame f = {};
  int32_t need = 16 * argc + 16 + int32_t(sizeof(SavedCall)) + VM_CALL_HEADROOM;
  if (need <= VM_STACK_SIZE) {
    f.stackBlock = static_cast<uint8_t*>(g_stackPool.Alloc(false));
    f.pooledBlock = true;
    f.stackSize = VM_STACK_SIZE;
    f.tags = f.stackBlock + VM_STACK_SIZE;
  } else {
    int32_t size = VM_STACK_SIZE;
    while (size < need) size += VM_STACK_GROWTH;
    f.stackBlock = static_cast<uint8_t*>(MemoryManager_Alloc(size_t(size) + size_t(size) / 4, kSource, __LINE__, true));
    f.stackSize = size;
    f.tags = f.stackBlock + size;
  }
  ++g_blocksInUse;
  memset(f.tags, 0, size_t(f.stackSize) / 4);

  uint8_t* top = f.stackBlock + f.stackSize;
  uint8_t* argBase = top - 16 - 16 * argc;
  if (argc > 0) memcpy(argBase, args, size_t(argc) * 16);
  for (int i = 0; i < argc; ++i) MarkValue(&f, argBase + 16 * i);
  RelocateValuesAt(argBase, uintptr_t(args), argc);
  RValue* savedArgs = g_args;
  int32_t savedArgc = g_argc;
  g_args = reinterpret_cast<RValue*>(argBase);
  g_argc = argc;
  f.args = g_args;
  f.argc = argc;

  SavedCall* bottom = reinterpret_cast<SavedCall*>(argBase - sizeof(SavedCall));
  memset(bottom, 0, sizeof *bottom);
  bottom->framePointer = -1;
  bottom->leanAt = -1;
  f.framePointer = bottom;

  f.self = self;
  f.other = other;
  f.code = code;
  f.name = code->name;
  f.lines = code->lines;
  f.source = code->frameSource;
  f.pc = code->startOffset;
  f.callDepth = 0;
  f.parent = g_current;
  if (g_current != nullptr) g_current->child = &f;
  g_current = &f;
  EnterBuffer(&f, code->code);

  if (locals == nullptr) {
    f.locals = Locals_Create(std::max(Code_Variable_GameLocalCount(), code->localsCount));
    f.localsShared = 0;
  } else {
    f.locals = locals;
    f.localsShared = 1;
  }
  if (ScriptObjectMode && argumentsObject != nullptr && f.locals != nullptr && f.locals->slotCount > 0) {
    // Slot 0 of the Locals holds the call's arguments object.
    GCOwnerScope owner(f.locals);
    RValue* slot = f.locals->slots != nullptr ? &f.locals->slots[0] : f.locals->FindOrAllocVar(0);
    RValue_Free(slot);
    slot->pObj = argumentsObject;
    slot->flags = 5;
    slot->kind = VALUE_OBJECT;
    if (argumentsObject != nullptr) GC_WriteBarrier(f.locals, argumentsObject);
  }

  if (!ValidTarget(&f, f.pc) || f.pc == f.size) {
    Fail(&f, "VM::Exec :: code %s starts at %d, which is not an instruction of its %d bytes", NameOf(f.name), f.pc,
         f.size);
  } else if (g_debugLoop) {
    VM::RunDebug(&f, result, false);
  } else {
    f.nextIndex = f.wordIndex[f.pc >> 2];
    VM::Run(&f, result);
  }

  g_current = f.parent;
  if (g_current != nullptr) g_current->child = nullptr;
  g_args = savedArgs;
  g_argc = savedArgc;
  // The arguments (the block may have grown: they lie as far from its top).
  uint8_t* argsNow = f.stackBlock + f.stackSize - 16 - 16 * argc;
  ReleaseRange(&f, argsNow, argsNow + 16 * argc);
  ScratchText_Release(scratchMark);
  if (!f.localsShared) FreeLocals(f.locals);
  f.locals = nullptr;
  FreeLocals(f.spareLocals);
  f.spareLocals = nullptr;
  GiveBack(&f);
  MemoryManager_Free(f.with);
}

namespace {

// What both loops do when the code of a level runs out: returns false when
// the run is over.
bool EndOfLevel(VMFrame* f, uint8_t** sp) {
  if (f->stopped) {
    while (f->callDepth > 0) *sp = PopLevel(f, *sp);
    return false;
  }
  if (f->callDepth == 0) return false;
  // Falling off the end of a called script returns the number 0.
  RValue zero;
  RValue_MakeReal(&zero, 0.0);
  *sp = PlaceResult(f, PopLevel(f, *sp), zero);
  return true;
}

void FinishRun(VMFrame* f, uint8_t* sp, RValue* result, int32_t savedArgc) {
  g_argc = savedArgc;
  if (f->framePointer != nullptr) FreeTries(f->framePointer);
  uint8_t* limit = Limit(f);
  if (result != nullptr && sp < limit && IsValue(f, sp) && !f->stopped) {
    RValue_Free(result);
    memcpy(result, sp, 16);
    MarkRaw(f, sp, 16);
  }
  if (sp < limit) ReleaseRange(f, sp, limit);
  VM_DropWithRecords(f, 0);
  f->withCount = 0;
}

uint8_t* RunTruncated(VMFrame* f, uint8_t* sp) {
  Fail(f, "VM :: Execution Error - the instruction at %d runs past the end of %s", f->currentPc, NameOf(f->name));
  return sp;
}

}  // namespace

namespace {

// The running level's local slots as the plain loop keeps them: the slot
// array and the number of slots it may use directly (none without a flat
// slot array). Taken again after anything that runs outside the loop.
struct FastLocals {
  RValue* slots;
  uint32_t count;
  void Take(const ZQObjectBase* locals) {
    slots = locals != nullptr ? locals->slots : nullptr;
    count = slots != nullptr ? std::min(locals->slotCount, locals->slotCapacity) : 0;
  }
  RValue* At(int32_t slot) const { return uint32_t(slot) < count ? &slots[slot] : nullptr; }
};

// A variable of self (its flat slot or its existing property cell), or null.
inline RValue* FastSelf(CInstance* self, int32_t slot) {
  if (self == nullptr) return nullptr;
  if (self->slots != nullptr) return uint32_t(slot) < self->slotCapacity ? &self->slots[slot] : nullptr;
  return self->FindVar(slot);
}

// Pushes a copy of a variable's value (the room was checked): numbers by
// their bytes, others with their references.
__attribute__((always_inline)) inline uint8_t* PushCopy(const LoopTags& f, uint8_t* sp, const RValue* v) {
  sp -= 16;
  if (v->kind == VALUE_REAL) {
    memcpy(sp, v, 16);
  } else {
    CopyValueTo(sp, v);
  }
  MarkValue(f, sp);
  return sp;
}

// A global's slot (flat, or its existing cell in the global object's map),
// or null: the handler then takes the access, making the cell if needed.
inline RValue* GlobalSlot(int32_t slot) {
  ZQObjectBase* global = GlobalScopeChain;
  if (global == nullptr || global->slotCount == 0) return nullptr;
  if (ScriptObjectMode) slot = Code_Variable_GlobalCell(slot);
  if (slot < 0) return nullptr;
  if (global->slots != nullptr) return uint32_t(slot) < global->slotCapacity ? &global->slots[slot] : nullptr;
  return global->FindVar(slot);
}

// A fused form's value operand when it is a number, else null.
inline const RValue* NumberSource(VMFrame* f, const FastLocals& locals, const RValue* argv, int32_t argn,
                                  uint8_t source, int32_t n) {
  const RValue* v;
  if (source == VMS_LOCAL) {
    v = locals.At(n);
  } else if (source == VMS_ARG) {
    v = uint32_t(n) < uint32_t(argn) && argv != nullptr ? &argv[n] : nullptr;
  } else {
    v = FastSelf(f->self, n);
  }
  return v != nullptr && v->kind == VALUE_REAL ? v : nullptr;
}

uint8_t* CallScriptIndex(VMFrame* f, uint8_t* sp, int32_t index, int32_t n);

// EndOfLevel and VM_TakeException by value, so that the plain loop's stack
// pointer stays in a register.
uint8_t* NextLevel(VMFrame* f, uint8_t* sp, bool* more) {
  *more = EndOfLevel(f, &sp);
  return sp;
}

uint8_t* TakeExceptionAt(VMFrame* f, uint8_t* sp) {
  VM_TakeException(f, &sp);
  return sp;
}

// The comparisons 1-6 of numbers, with the tolerance.
inline bool CompareNumbers(uint32_t kind, double left, double right, double eps) {
  double d = left - right;
  if (std::isnan(d) && std::isinf(left) && std::isinf(right)) d = 0.0;
  return kind == 1 ? d < -eps : kind == 2 ? d <= eps : kind == 3 ? (-eps <= d && d <= eps)
       : kind == 4 ? (d < -eps || d > eps) : kind == 5 ? d >= -eps : d > eps;
}

// What follows from a frame's code and buffer, and its arguments.
void SyncFrame(VMFrame* f, RValue* argv, int32_t argn) {
  f->args = argv;
  f->argc = argn;
  g_args = argv;
  g_argc = argn;
  EnterBuffer(f, f->buffer);
  f->name = f->code->name;
  f->lines = f->code->lines;
  f->source = f->code->frameSource;
}

// A number stored into a variable's slot, field by field: the fused forms
// that read it next read its fields, and a loop's counter goes from store to
// load without waiting for the value to be packed.
inline void StoreSlotNumber(RValue* target, double value, uint32_t flags) {
  target->val = value;
  target->flags = flags;
  target->kind = VALUE_REAL;
}

// local c = local a + num (a fused form's constant); false, with nothing
// changed, when a check fails.
inline bool AddNumberToLocal(const FastLocals& locals, const VMDecoded* d) {
  if (uint32_t(d->a) >= locals.count || uint32_t(d->c) >= locals.count) return false;
  const RValue* left = &locals.slots[d->a];
  RValue* target = &locals.slots[d->c];
  if (left->kind != VALUE_REAL) return false;
  double value = left->val + d->num;
  uint32_t flags = left->flags;
  if (target->kind != VALUE_REAL) {
    if (RValue_Kind(target) == VALUE_ARRAY) return false;
    RValue_Free(target);
  }
  StoreSlotNumber(target, value, flags);
  return true;
}

}  // namespace

// The plain loop runs the buffer's decoded entries (VM_Decode) and dispatches
// through a table of labels. The commonest forms (local, argument, self and
// global reads and stores, int pushes, int-to-value conversion, number
// arithmetic and comparisons, branches, dropping a value, script calls and
// returns) and the fused sequences run here with numbers unboxed; every other
// form, and any case of these that is not the plain one, goes to the
// instruction's handler, which behaves the same.
void VM::Run(VMFrame* f, RValue* result) {
  static void* const kLabels[VMD_OP_COUNT] = {
      &&handler, &&end,     &&truncated, &&pushLocal, &&popLocal, &&pushArg,        &&pushSelf,
      &&popSelf, &&pushInt, &&conv,      &&arithVV,   &&arithIV,  &&setVV,          &&setIV,
      &&branch,  &&popz,    &&retV,      &&callScript, &&fusedArith, &&fusedArith, &&fusedCmpBranch, &&fusedArithLocals,
      &&fusedLtBranch, &&pushNumber, &&fusedAddNumber, &&fusedStepLt, &&pushArgRet, &&pushNumberRet,
      &&arithVVRet, &&pushGlobal, &&popGlobal, &&pushLocalRet, &&storeNumberLocal, &&pushArgAddNumber};
  if (f == nullptr) {
    g_loopLabels = kLabels;
    return;
  }
  int32_t savedArgc = g_argc;
  g_current = f;
  uint8_t* sp = reinterpret_cast<uint8_t*>(f->framePointer);
  bool more = true;
  // Whether script calls are profiled: read again after anything that runs
  // outside the loop (a built-in may switch the profiler on or off).
  bool profiling = ProfilerOn();
  // The tolerance of number comparisons, read again with the rest.
  double eps = MathEpsilon;
  // Set by the lean call and return, which move the frame to other code
  // without writing what follows from it (its buffer's tables, its name,
  // lines and source) or its arguments (kept in argv and argn): those are
  // written before anything outside the loop can look at the frame. The
  // lean paths leave f->pc, f->nextIndex, f->currentPc and f->sp to the
  // places where the loop hands over too.
  bool stale = false;
  // Script calls may take the lean path: no profiler entries, no trace.
  bool leanCalls = !profiling && !CodeTrace;
  // Counts the hand-overs: the times something outside the loop's own forms
  // ran (a handler, the general call or return, a level's end, which may run
  // anything), and the lean calls of scripts without Locals of their own.
  // Never -1, the stamp of the records made elsewhere; 64 bits, so that a
  // record's stamp is never met again.
  int64_t handovers = 0;
#define VM_NEXT(entry)        \
  do {                        \
    d = (entry);              \
    goto* d->label;           \
  } while (0)
#define VM_SINGLE() goto* kLabels[d->single]
#define VM_SYNC()      \
  do {                 \
    if (stale) {       \
      SyncFrame(f, argv, argn); \
      stale = false;   \
    }                  \
  } while (0)
// What the loop keeps in registers, taken again after anything that runs
// outside it (handlers, the general call and return paths).
#define VM_RELOAD()                                        \
  do {                                                     \
    ++handovers;                                           \
    profiling = ProfilerOn();                              \
    leanCalls = !profiling && !CodeTrace;                  \
    eps = MathEpsilon;                                     \
    block = f->stackBlock;                                 \
    lt = LoopTags::Of(f);                                  \
    limit = reinterpret_cast<uint8_t*>(f->framePointer);   \
    locals.Take(f->locals);                                \
    argv = f->args;                                        \
    argn = f->argc;                                        \
  } while (0)
  do {
    ++handovers;
    uint8_t* block = f->stackBlock;
    LoopTags lt = LoopTags::Of(f);
    uint8_t* limit = reinterpret_cast<uint8_t*>(f->framePointer);
    FastLocals locals;
    locals.Take(f->locals);
    RValue* argv = f->args;
    int32_t argn = f->argc;
    const VMDecoded* d = f->decoded;
    // What the lean return takes: the record of the level that returns,
    // whether no hand-over happened since its lean call, and the value.
    SavedCall* retRecord;
    bool retQuiet;
    RValue retValue;
    if (f->pc >= f->size) goto levelDone;
    VM_NEXT(f->decoded + f->nextIndex);

  pushLocal: {
    RValue* v = locals.At(d->a);
    if (v == nullptr || sp - 16 < block || RValue_Kind(v) == VALUE_UNSET) goto handler;
    sp = PushCopy(lt, sp, v);
    VM_NEXT(d + 1);
  }
  pushLocalRet: {
    if (uint32_t(d->a) >= locals.count) goto handler;
    const RValue* v = &locals.slots[d->a];
    retRecord = f->framePointer;
    if (v->kind == VALUE_REAL && sp == reinterpret_cast<uint8_t*>(retRecord) && retRecord->leanAt == handovers) {
      retValue = *v;
      goto retQuietValue;
    }
    if (RValue_Kind(v) == VALUE_UNSET || sp - 16 < block) goto handler;
    sp = PushCopy(lt, sp, v);
    ++d;
    goto retPushed;
  }
  popLocal: {
    // The value moves into the slot.
    RValue* target = locals.At(d->a);
    if (target == nullptr || sp + 16 > limit || !IsValue(lt, sp)) goto handler;
    // Arrays, and the unset value (refused in script-object mode), go to the
    // handler.
    uint32_t kind = KindAt(sp) & KIND_MASK;
    if (RValue_Kind(target) == VALUE_ARRAY || kind == VALUE_ARRAY || kind == VALUE_UNSET) goto handler;
    RValue_Free(target);
    memcpy(target, sp, 16);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    sp += 16;
    VM_NEXT(d + 1);
  }
  pushArg:
    if (sp - 16 < block || d->a >= argn || argv == nullptr) goto handler;
    sp = PushCopy(lt, sp, &argv[d->a]);
    VM_NEXT(d + 1);
  pushArgRet:
    if (sp - 16 < block || d->a >= argn || argv == nullptr) goto handler;
    retRecord = f->framePointer;
    if (argv[d->a].kind == VALUE_REAL && sp == reinterpret_cast<uint8_t*>(retRecord) &&
        retRecord->leanAt == handovers) {
      retValue = argv[d->a];
      goto retQuietValue;
    }
    sp = PushCopy(lt, sp, &argv[d->a]);
    ++d;
    goto retPushed;
  pushSelf: {
    RValue* v = FastSelf(f->self, d->a);
    if (v == nullptr || sp - 16 < block || RValue_Kind(v) == VALUE_UNSET || RValue_Kind(v) == VALUE_ARRAY)
      goto handler;
    sp = PushCopy(lt, sp, v);
    VM_NEXT(d + 1);
  }
  popSelf: {
    RValue* target = FastSelf(f->self, d->a);
    if (target == nullptr || sp + 16 > limit || !IsValue(lt, sp)) goto handler;
    if (RValue_Kind(target) == VALUE_ARRAY || (KindAt(sp) & KIND_MASK) == VALUE_ARRAY || ScriptObjectMode)
      goto handler;
    RValue_Free(target);
    memcpy(target, sp, 16);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    sp += 16;
    VM_NEXT(d + 1);
  }
  pushGlobal: {
    // As DoPushGlobal: an unset global (an error, or a built-in function's
    // name) and an array go to the handler.
    RValue* v = GlobalSlot(d->a);
    if (v == nullptr || sp - 16 < block || RValue_Kind(v) == VALUE_UNSET || RValue_Kind(v) == VALUE_ARRAY)
      goto handler;
    sp = PushCopy(lt, sp, v);
    VM_NEXT(d + 1);
  }
  popGlobal: {
    // A number into a global that holds a number: the slot keeps its flags,
    // as Variable_Global_Set keeps them. Everything else goes to the handler.
    RValue* target = GlobalSlot(d->a);
    if (target == nullptr || sp + 16 > limit || !IsValue(lt, sp)) goto handler;
    if (target->kind != VALUE_REAL || KindAt(sp) != VALUE_REAL) goto handler;
    target->val = NumberAt(sp);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    sp += 16;
    VM_NEXT(d + 1);
  }
  pushInt:
    if (sp - 4 < block) goto handler;
    sp -= 4;
    Write<int32_t>(sp, d->a);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    VM_NEXT(d + 1);
  conv:
    // conv.i.v: the int32 becomes a number value in place.
    if (sp + 4 > limit || sp - 12 < block || TagAt(lt, sp)[0] != VMTAG_RAW) goto handler;
    {
      int32_t n = Read<int32_t>(sp);
      sp -= 12;
      StoreNumber(sp, double(n), 0);
      MarkValue(lt, sp);
    }
    VM_NEXT(d + 1);
  arithVV:
  arithVVRet: {
    if (sp + 32 > limit || !IsValue(lt, sp) || !IsValue(lt, sp + 16)) goto handler;
    if (KindAt(sp) != VALUE_REAL || KindAt(sp + 16) != VALUE_REAL) goto handler;
    double left = NumberAt(sp + 16), right = NumberAt(sp);
    StoreNumber(sp + 16, d->kind == 0 ? left + right : left - right, Read<uint32_t>(sp + 24));
    TagAt(lt, sp)[0] = VMTAG_RAW;
    sp += 16;
    if (d->op == VMD_ARITH_VV_RET) {
      ++d;
      goto retPushed;
    }
    VM_NEXT(d + 1);
  }
  arithIV: {
    // An int32 on top of a number value.
    if (sp + 20 > limit || TagAt(lt, sp)[0] != VMTAG_RAW || !IsValue(lt, sp + 4)) goto handler;
    if (KindAt(sp + 4) != VALUE_REAL) goto handler;
    double left = NumberAt(sp + 4), right = double(Read<int32_t>(sp));
    StoreNumber(sp + 4, d->kind == 0 ? left + right : left - right, Read<uint32_t>(sp + 12));
    sp += 4;
    VM_NEXT(d + 1);
  }
  setVV: {
    if (sp + 32 > limit || !IsValue(lt, sp) || !IsValue(lt, sp + 16)) goto handler;
    if (KindAt(sp) != VALUE_REAL || KindAt(sp + 16) != VALUE_REAL) goto handler;
    bool r = CompareNumbers(d->kind, NumberAt(sp + 16), NumberAt(sp), eps);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    TagAt(lt, sp + 16)[0] = VMTAG_RAW;
    sp += 28;
    Write<int32_t>(sp, r ? 1 : 0);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    VM_NEXT(d + 1);
  }
  setIV: {
    if (sp + 20 > limit || TagAt(lt, sp)[0] != VMTAG_RAW || !IsValue(lt, sp + 4) || KindAt(sp + 4) != VALUE_REAL)
      goto handler;
    bool r = CompareNumbers(d->kind, NumberAt(sp + 4), double(Read<int32_t>(sp)), eps);
    TagAt(lt, sp + 4)[0] = VMTAG_RAW;
    sp += 16;
    Write<int32_t>(sp, r ? 1 : 0);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    VM_NEXT(d + 1);
  }
  branch:
    if (d->kind != 0) {
      if (sp + 4 > limit || TagAt(lt, sp)[0] != VMTAG_RAW) goto handler;
      bool taken = (d->kind == 1) == (Read<int32_t>(sp) != 0);
      if (!taken) {
        sp += 4;
        VM_NEXT(d + 1);
      }
      if (d->jump == nullptr) goto handler;
      sp += 4;
    } else if (d->jump == nullptr) {
      goto handler;
    }
    VM_NEXT(d->jump);
  popz:
    if (sp + 16 > limit || !IsValue(lt, sp) || (KindAt(sp) & KIND_MASK) == VALUE_UNSET) goto handler;
    if (NeedsFreeAt(sp)) FreeValueAt(sp);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    sp += 16;
    VM_NEXT(d + 1);

  retV:
    // Returning a value from a script called in this loop.
    if (sp + 16 > limit || !IsValue(lt, sp)) goto handler;
  retPushed: {
    // (The forms that push a value of this level and return it come here.)
    retRecord = f->framePointer;
    // Whether nothing but the loop's own forms ran since the lean call that
    // made the record (its count of hand-overs is still the loop's): then the
    // callee opened no try or with block, its arguments did not move, no
    // profiler entry is open, and self and other are the caller's. The
    // bottom record and those of the general call never match.
    retQuiet = retRecord->leanAt == handovers;
    if (!retQuiet) {
      if (f->callDepth == 0) goto handler;
      if ((reinterpret_cast<uintptr_t>(retRecord->tries) | uint32_t(retRecord->padding & ~kTookSpare)) != 0 ||
          f->withCount != f->withBase || retRecord->buffer == nullptr)
        goto retGeneral;
    }
    // The lean return: besides, the callee left only its value, which leaves
    // the stack for the return to place or drop.
    if (sp + 16 != reinterpret_cast<uint8_t*>(retRecord)) goto retGeneral;
    retValue = LoadValue(sp);
    TagAt(lt, sp)[0] = VMTAG_RAW;
    goto retLean;
  }
  retQuietValue:
    // The forms that return a number of a level that has nothing on its
    // stack, with no hand-over since its lean call, come here with the
    // number, never pushed.
    retQuiet = true;
  retLean: {
    SavedCall* r = retRecord;
    bool quiet = retQuiet;
    const VMDecoded* resume = r->resume;
    --f->callDepth;
    if (!f->localsShared) {
      // A spare the call took comes back without the checks when only the
      // loop's own forms ran since (KeepStoredSpare).
      if (quiet && (r->padding & kTookSpare) != 0 && f->spareLocals == nullptr) {
        KeepStoredSpare(f, f->locals, f->buffer);
      } else {
        ReleaseCallLocals(f, f->locals);
      }
    }
    if (!quiet) {
      f->self = r->self;
      f->other = r->other;
    }
    f->withBase = r->withDepth;
    uint8_t* top = block + f->stackSize;
    f->code = r->code;
    // A called level's record names its caller's (only the bottom one has
    // none, and the lean return does not pop it).
    f->framePointer = reinterpret_cast<SavedCall*>(top - r->framePointer);
    f->locals = r->locals;
    f->localsShared = r->localsShared;
    f->buffer = r->buffer;
    stale = true;
    int32_t n = argn;
    uint8_t* args = reinterpret_cast<uint8_t*>(r + 1);
    for (int32_t i = 0; i < n; ++i) {
      // Argument values: only the first word of each is tagged. Numbers
      // are dropped here; from the first value with references on,
      // ReleaseArgumentsFrom.
      uint8_t* at = args + 16 * i;
      uint8_t* tag = TagAt(lt, at);
      if (*tag == VMTAG_VALUE && (KindAt(at) & KIND_MASK) != VALUE_REAL) {
        ReleaseArgumentsFrom(f, at, n - i);
        break;
      }
      memset(tag, 0, 4);
    }
    argv = reinterpret_cast<RValue*>(top - r->arguments);
    argn = r->argc;
    limit = reinterpret_cast<uint8_t*>(f->framePointer);
    if (quiet) {
      // Nothing could have resized the caller's slots since the call.
      locals.slots = r->callerSlots;
      locals.count = r->callerSlotCount;
    } else {
      locals.Take(f->locals);
    }
    if (resume->op == VMD_POPZ_V) {
      // The caller drops the value at once (popz.v): it is released here
      // and never placed. (popz.v's handler reports an unset value, and
      // takes an array, whose owner is its place on the stack.)
      uint32_t kind = retValue.kind & KIND_MASK;
      if (kind != VALUE_UNSET && kind != VALUE_ARRAY) {
        if (MayHoldReferences(kind)) RValue_Free(&retValue);
        sp = args + 16 * n;
        VM_NEXT(resume + 1);
      }
    }
    sp = args + 16 * n - 16;
    StoreValue(sp, retValue);
    // The value was the callee's last entry, just below its record: an
    // array that entry owned is the new entry's.
    RelocateValuesAt(sp, reinterpret_cast<uintptr_t>(r) - 16, 1);
    MarkValue(lt, sp);
    // A call at the end of its code resumes at the end entry.
    VM_NEXT(resume);
  }
  retGeneral: {
    VM_SYNC();
    RValue value = LoadValue(sp);
    uintptr_t from = reinterpret_cast<uintptr_t>(sp);
    MarkRaw(lt, sp, 16);
    f->currentPc = d->pc;
    f->sp = sp + 16;
    sp = PlaceResult(f, PopLevel(f, sp + 16), value);
    RelocateValuesAt(sp, from, 1);
    VM_RELOAD();
    if (f->pc >= f->size) goto levelDone;
    VM_NEXT(f->decoded + f->nextIndex);
  }

  callScript: {
    // As DoCallScript: the arguments are values of this level.
    int32_t n = d->b;
    if (sp + 16 * n > limit) goto handler;
    for (int32_t i = 0; i < n; ++i)
      if (!IsValue(lt, sp + 16 * i)) goto handler;
    CCode* callee = CalleeOf(d);
    if (callee != nullptr && leanCalls && IsAligned(sp) &&
        sp - block >= int32_t(sizeof(SavedCall)) + VM_CALL_HEADROOM + 16) {
      // The lean call: the callee is known, its arguments are aligned and the
      // block has the room the general path would grow it to.
      uint8_t* top = block + f->stackSize;
      auto* r = reinterpret_cast<SavedCall*>(sp - sizeof(SavedCall));
      r->pc = d->next;
      r->argc = argn;
      // A running level always has a record (the run's bottom one at least).
      r->framePointer = int32_t(top - reinterpret_cast<uint8_t*>(f->framePointer));
      r->arguments = int32_t(top - reinterpret_cast<uint8_t*>(argv));
      r->self = f->self;
      r->other = f->other;
      r->buffer = f->buffer;
      r->code = f->code;
      r->locals = f->locals;
      r->resume = d + 1;
      r->localsShared = f->localsShared;
      r->withDepth = f->withBase;
      r->padding = 0;
      r->tries = nullptr;
      r->callerSlots = locals.slots;
      r->callerSlotCount = locals.count;
      memset(TagAt(lt, reinterpret_cast<uint8_t*>(r)), 0, sizeof(SavedCall) / 4);
      f->withBase = f->withCount;
      f->framePointer = r;
      f->code = callee;
      f->buffer = callee->code;
      stale = true;
      argv = reinterpret_cast<RValue*>(sp);
      argn = n;
      if ((callee->flags & CODE_FLAG_NO_LOCALS) != 0) {
        // The callee stores into the caller's Locals: the records made
        // before no longer tell which slots their Locals' values are in.
        ++handovers;
      }
      r->leanAt = handovers;
      if (SetCallLocals(f, callee, nullptr)) {
        // The spare: slots only, as many as it holds.
        r->padding = kTookSpare;
        locals.slots = f->locals->slots;
        locals.count = f->locals->slotCount;
      } else {
        locals.Take(f->locals);
      }
      ++f->callDepth;
      sp = reinterpret_cast<uint8_t*>(r);
      limit = sp;
      VM_NEXT(d->jump);
    }
    VM_SYNC();
    f->currentPc = d->pc;
    f->pc = d->next;
    f->nextIndex = int32_t(d - f->decoded) + 1;
    f->sp = sp;
    sp = CallScriptIndex(f, sp, d->a, n);
    if (JSException.unwinding) sp = TakeExceptionAt(f, sp);
    VM_RELOAD();
    if (f->pc >= f->size) goto levelDone;
    VM_NEXT(f->decoded + f->nextIndex);
  }

  fusedArith: {
    // Two operands, add or sub, then a push or a store. The instructions
    // would push two entries first: the room for them is asked for too.
    if (sp - 32 < block) VM_SINGLE();
    const RValue* left = NumberSource(f, locals, argv, argn, d->srcA, d->a);
    if (left == nullptr) VM_SINGLE();
    double right;
    if (d->srcB == VMS_INT) {
      right = double(d->b);
    } else {
      const RValue* r = NumberSource(f, locals, argv, argn, d->srcB, d->b);
      if (r == nullptr) VM_SINGLE();
      right = r->val;
    }
    double value = d->kind == 0 ? left->val + right : left->val - right;
    uint32_t flags = left->flags;
    if (d->op == VMD_FUSED_ARITH_PUSH) {
      sp -= 16;
      StoreNumber(sp, value, flags);
      MarkValue(lt, sp);
      VM_NEXT(d + 3);
    }
    RValue* target = d->dst == VMS_LOCAL ? locals.At(d->c) : FastSelf(f->self, d->c);
    if (target == nullptr || RValue_Kind(target) == VALUE_ARRAY || (d->dst == VMS_SELF && ScriptObjectMode))
      VM_SINGLE();
    RValue_Free(target);
    StoreSlotNumber(target, value, flags);
    VM_NEXT(d + 4);
  }
  pushArgAddNumber: {
    // An argument plus or minus an int, pushed (fusedArith with its sources
    // known; x - n is x + (-n) exactly).
    if (sp - 32 < block || uint32_t(d->a) >= uint32_t(argn) || argv == nullptr || argv[d->a].kind != VALUE_REAL)
      VM_SINGLE();
    const RValue* left = &argv[d->a];
    sp -= 16;
    StoreNumber(sp, left->val + d->num, left->flags);
    MarkValue(lt, sp);
    VM_NEXT(d + 3);
  }
  fusedCmpBranch: {
    // Two operands, a comparison, then bt or bf.
    if (sp - 32 < block) VM_SINGLE();
    const RValue* left = NumberSource(f, locals, argv, argn, d->srcA, d->a);
    if (left == nullptr) VM_SINGLE();
    double right;
    if (d->srcB == VMS_INT) {
      right = double(d->b);
    } else {
      const RValue* r = NumberSource(f, locals, argv, argn, d->srcB, d->b);
      if (r == nullptr) VM_SINGLE();
      right = r->val;
    }
    if ((d->branch == 1) == CompareNumbers(d->kind, left->val, right, eps)) VM_NEXT(d->jump);
    VM_NEXT(d + 4);
  }

  fusedArithLocals: {
    // local = local +/- (local | int): fusedArith with its sources known.
    if (sp - 32 < block) VM_SINGLE();
    const RValue* left = locals.At(d->a);
    if (left == nullptr || left->kind != VALUE_REAL) VM_SINGLE();
    double right;
    if (d->srcB == VMS_INT) {
      right = double(d->b);
    } else {
      const RValue* r = locals.At(d->b);
      if (r == nullptr || r->kind != VALUE_REAL) VM_SINGLE();
      right = r->val;
    }
    RValue* target = locals.At(d->c);
    if (target == nullptr || RValue_Kind(target) == VALUE_ARRAY) VM_SINGLE();
    double value = d->kind == 0 ? left->val + right : left->val - right;
    uint32_t flags = left->flags;
    if (target->kind != VALUE_REAL) RValue_Free(target);
    StoreSlotNumber(target, value, flags);
    VM_NEXT(d + 4);
  }
  fusedAddNumber:
    // local = local + number (the rest as fusedArithLocals).
    if (sp - 32 < block || !AddNumberToLocal(locals, d)) VM_SINGLE();
    VM_NEXT(d + 4);
  fusedStepLt:
    // A loop's step, then its test at the next entry without a dispatch.
    if (sp - 32 < block || !AddNumberToLocal(locals, d)) VM_SINGLE();
    d += 4;
    goto fusedLtBranch;
  pushNumber:
    // An int pushed and made a number value: the value is pushed.
    if (sp - 16 < block) VM_SINGLE();
    sp -= 16;
    StoreNumber(sp, d->num, 0);
    MarkValue(lt, sp);
    VM_NEXT(d + 2);
  pushNumberRet:
    if (sp - 16 < block) VM_SINGLE();
    retRecord = f->framePointer;
    if (sp == reinterpret_cast<uint8_t*>(retRecord) && retRecord->leanAt == handovers) {
      retValue.val = d->num;
      retValue.flags = 0;
      retValue.kind = VALUE_REAL;
      goto retQuietValue;
    }
    sp -= 16;
    StoreNumber(sp, d->num, 0);
    MarkValue(lt, sp);
    d += 2;
    goto retPushed;
  storeNumberLocal: {
    // A number pushed and popped into a local: it goes into the slot. The
    // checks are popLocal's (the pushed entry is a number value of this
    // level), with the push's room.
    if (uint32_t(d->c) >= locals.count || sp - 16 < block) VM_SINGLE();
    RValue* target = &locals.slots[d->c];
    if (MayHoldReferences(target->kind)) {
      if (RValue_Kind(target) == VALUE_ARRAY) VM_SINGLE();
      RValue_FreeSlow(target);
    }
    // In one store: what reads it next is a push of the local, a 16-byte copy.
    StoreNumber(target, d->num, 0);
    VM_NEXT(d + 3);
  }
  fusedLtBranch: {
    // A less-than comparison, then bt or bf. A difference that is not a
    // number compares false, as the tolerance rule makes it for two
    // infinities.
    if (sp - 32 < block) VM_SINGLE();
    const RValue* left;
    if (d->srcA == VMS_LOCAL) {
      if (uint32_t(d->a) >= locals.count) VM_SINGLE();
      left = &locals.slots[d->a];
    } else if (d->srcA == VMS_ARG) {
      if (uint32_t(d->a) >= uint32_t(argn) || argv == nullptr) VM_SINGLE();
      left = &argv[d->a];
    } else {
      left = FastSelf(f->self, d->a);
      if (left == nullptr) VM_SINGLE();
    }
    if (left->kind != VALUE_REAL) VM_SINGLE();
    double right;
    if (d->srcB == VMS_INT) {
      right = double(d->b);
    } else if (d->srcB == VMS_ARG) {
      if (uint32_t(d->b) >= uint32_t(argn) || argv == nullptr || argv[d->b].kind != VALUE_REAL) VM_SINGLE();
      right = argv[d->b].val;
    } else {
      const RValue* r = NumberSource(f, locals, argv, argn, d->srcB, d->b);
      if (r == nullptr) VM_SINGLE();
      right = r->val;
    }
    bool less = left->val - right < -eps;
    if ((d->branch == 1) == less) VM_NEXT(d->jump);
    VM_NEXT(d + 4);
  }

  handler: {
    VM_SYNC();
    f->currentPc = d->pc;
    int32_t index = int32_t(d - f->decoded);
    VMHandler h = f->handlers[index];
    if (h == nullptr) {
      sp = RunTruncated(f, sp);
      goto levelDone;
    }
    f->pc = d->next;
    f->nextIndex = index + 1;
    f->sp = sp;
    sp = h(d->word, sp, reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(f->codeWords)) + d->pc + 4, f);
    if (JSException.unwinding) sp = TakeExceptionAt(f, sp);
    // Calls, returns and growth change the buffer, the block or the level.
    VM_RELOAD();
    if (f->pc >= f->size) goto levelDone;
    VM_NEXT(f->decoded + f->nextIndex);
  }
  truncated:
    VM_SYNC();
    f->currentPc = d->pc;
    sp = RunTruncated(f, sp);
    goto levelDone;
  end:
    VM_SYNC();
    if (!f->stopped) f->pc = f->size;
  levelDone:
    VM_SYNC();
    sp = NextLevel(f, sp, &more);
  } while (more);
#undef VM_NEXT
#undef VM_SINGLE
#undef VM_RELOAD
#undef VM_SYNC
  FinishRun(f, sp, result, savedArgc);
}

void VM::RunDebug(VMFrame* f, RValue* result, bool freeLocals) {
  int32_t savedArgc = g_argc;
  g_current = f;
  uint8_t* sp = reinterpret_cast<uint8_t*>(f->framePointer);
  do {
    f->nextIndex = f->wordIndex[f->pc >> 2] + 1;
    while (f->pc < f->size) {
      g_current = f;
      int32_t pc = f->pc;
      f->currentPc = pc;
      if (g_VMDebugAttached) VM_DebugBeforeInstruction(f, pc);
      uint32_t word = f->codeWords[pc >> 2];
      int32_t next = pc + 4 + ((word & INSTR_OPERAND) ? Code_GetOperandSize(int(Instr_Type1(word))) : 0);
      VMHandler handler = g_table.byOperation[Instr_Operation(word)];
      if (next > f->size || handler == nullptr) {
        sp = RunTruncated(f, sp);
        break;
      }
      f->pc = next;
      f->sp = sp;
      sp = handler(word, sp, reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(f->codeWords)) + pc + 4, f);
      g_current = f;
      ++f->nextIndex;
      if (JSException.unwinding) VM_TakeException(f, &sp);
    }
  } while (EndOfLevel(f, &sp));
  FinishRun(f, sp, result, savedArgc);
  if (freeLocals && !f->localsShared) {
    FreeLocals(f->locals);
    f->locals = nullptr;
  }
}

// ---- exceptions ----------------------------------------------------------------------

void VM_PushTry(int32_t catchOffset, int32_t finallyOffset, int32_t argc) {
  VMFrame* f = g_current;
  if (f == nullptr || f->framePointer == nullptr) return;
  // The hook's arguments lie at the stack pointer of its call; beneath them
  // is what the try block began with.
  int32_t depth = -1;
  if (f->sp != nullptr && argc >= 0) {
    uint8_t* at = f->sp + 16 * int64_t(argc);
    if (at >= f->sp && at <= reinterpret_cast<uint8_t*>(f->framePointer)) depth = int32_t(Top(f) - at);
  }
  auto* t = new TryRecord{f->framePointer->tries, catchOffset, finallyOffset, depth};
  f->framePointer->tries = t;
  // Opened inside a finally block an exception entered: this block's finally
  // part ends before that one does.
  if (finallyOffset != -1)
    if (TryRecord* m = MarkBeneath(t)) ++m->innerFinallies;
}

void VM_PopTry() {
  VMFrame* f = g_current;
  if (f == nullptr || f->framePointer == nullptr || f->framePointer->tries == nullptr) return;
  TryRecord* t = f->framePointer->tries;
  f->framePointer->tries = t->next;
  DeleteTry(t);
}

bool VM_EndFinally(RValue* exception) {
  VMFrame* f = g_current;
  if (f == nullptr || f->framePointer == nullptr) return false;
  TryRecord** at = &f->framePointer->tries;
  while (*at != nullptr && !(*at)->mark) at = &(*at)->next;
  TryRecord* m = *at;
  if (m == nullptr) return false;
  if (m->innerFinallies > 0) {
    --m->innerFinallies;
    return false;
  }
  *at = m->next;
  *exception = *m->exception;
  delete m->exception;
  m->exception = nullptr;
  DeleteTry(m);
  return true;
}

bool VM_FindExceptionHandler(VMExceptionHandler* out) {
  for (VMFrame* f = g_current; f != nullptr; f = f->parent) {
    if (f->stopped) continue;
    SavedCall* r = f->framePointer;
    int32_t depth = f->callDepth;
    uint8_t* top = Top(f);
    while (r != nullptr && depth > 0 && TopTry(r) == nullptr) {
      r = r->framePointer < 0 ? nullptr : reinterpret_cast<SavedCall*>(top - r->framePointer);
      --depth;
    }
    if (r == nullptr || TopTry(r) == nullptr) continue;
    TryRecord* t = TopTry(r);
    int32_t at = t->catchOffset != -1 ? t->catchOffset : t->finallyOffset;
    if (at == -1) continue;
    out->finally = t->catchOffset == -1;
    // The finally blocks this exception leaves drop the exceptions that
    // entered them: the new one goes on in their place.
    while (r->tries != t) {
      TryRecord* m = r->tries;
      r->tries = m->next;
      DeleteTry(m);
    }
    if (out->finally) {
      // Its end was counted by the finally block around it, if any; it is
      // this exception's now.
      if (TryRecord* m = MarkBeneath(t); m != nullptr && m->innerFinallies > 0) --m->innerFinallies;
      auto* mark = new TryRecord{t->next, -1, -1, -1};
      mark->mark = true;
      mark->exception = new RValue;
      RValue_InitUnset(mark->exception);
      RValue_Copy(mark->exception, &JSException.pending);
      t->next = mark;
    }
    // Spent: a throw from the block entered now goes past it.
    if (t->catchOffset != -1) {
      t->catchOffset = -1;
    } else {
      t->finallyOffset = -1;
    }
    out->frame = f;
    out->level = r;
    out->pc = at;
    out->depth = t->depth;
    return true;
  }
  return false;
}

bool VM_TakeException(VMFrame* f, uint8_t** sp) {
  if (JSException.handlerFrame != f) {
    // Not ours: this run ends, and whoever started it sees the exception.
    f->stopped = true;
    f->pc = f->size;
    return false;
  }
  auto* level = static_cast<SavedCall*>(JSException.handlerCallLevel);
  while (f->framePointer != level && f->callDepth > 0) *sp = PopLevel(f, *sp);
  uint8_t* cut = reinterpret_cast<uint8_t*>(level);
  // Back to the stack as the try block found it, when that is known and not
  // already popped: what lay beneath the block (a with record, a loop's
  // counter) belongs to the code around it.
  if (JSException.handlerDepth >= 0) {
    uint8_t* at = Top(f) - JSException.handlerDepth;
    if (at >= *sp && at <= cut) cut = at;
  }
  if (*sp < cut) ReleaseRange(f, *sp, cut);
  // With blocks opened inside the try block are closed, and the handler runs
  // as the code around them did.
  int32_t keep = f->withCount;
  while (keep > f->withBase && Top(f) - f->with[keep - 1].at < cut) --keep;
  VM_LeaveWithRecords(f, keep);
  *sp = cut;
  JSException.unwinding = false;
  if (!ValidTarget(f, JSException.handlerPc) || JSException.handlerPc == f->size) {
    Fail(f, "VM :: Execution Error - the try block's handler at %d is not an instruction of %s",
         JSException.handlerPc, NameOf(f->name));
    return false;
  }
  if (!Room(f, sp, 16)) return false;
  *sp -= 16;
  CopyValueTo(*sp, &JSException.pending);
  MarkValue(f, *sp);
  f->pc = JSException.handlerPc;
  f->nextIndex = f->wordIndex[f->pc >> 2];
  return true;
}

void VM_ShareCurrentLocals() {
  VMFrame* f = g_current;
  if (f == nullptr) return;
  f->localsShared = 1;
  if (f->locals != nullptr) f->locals->flags |= OBJECT_FLAG_CAPTURED;
}

uint8_t* VM::PopCallFrame(VMFrame* frame) { return PopLevel(frame, reinterpret_cast<uint8_t*>(frame->framePointer)); }

// ---- calls -------------------------------------------------------------------------

uint8_t* VM_CallScript(CCode* code, const char* scriptName, int argc, uint8_t* sp, VMFrame* f, ZQObjectBase* locals) {
  Trace("script call = %s\n", scriptName != nullptr ? scriptName : code->name);
  if (code->code == nullptr || code->code->size <= 0) {
    for (int i = 0; i < argc; ++i) FreeValueAt(sp + 16 * i);
    MarkRaw(f, sp, 16 * argc);
    RValue zero;
    RValue_MakeReal(&zero, 0.0);
    return PlaceResult(f, sp + 16 * argc, zero);
  }
  if (sp - f->stackBlock < VM_CALL_HEADROOM) {
    if (!GrowFor(f, &sp, VM_CALL_HEADROOM)) return sp;
  }
  if (!Room(f, &sp, int32_t(sizeof(SavedCall)) + VM_CALL_HEADROOM)) return sp;
  // Arguments 4 bytes off an 8-byte boundary (an int32 entry lies under
  // them) move down 4 bytes, so that they and the record are aligned; the
  // record keeps the shift for the return.
  int32_t shift = 0;
  if (!IsAligned(sp)) {
    shift = 4;
    uint8_t* to = sp - 4;
    memmove(to, sp, size_t(16) * size_t(argc));
    memmove(TagAt(f, to), TagAt(f, sp), size_t(4) * size_t(argc));
    MarkRaw(f, to + 16 * argc, 4);
    RelocateValuesAt(to, uintptr_t(sp), argc);
    sp = to;
  }
  uint8_t* top = Top(f);
  auto* r = reinterpret_cast<SavedCall*>(sp - sizeof(SavedCall));
  r->pc = f->pc;
  r->argc = f->argc;
  r->framePointer = f->framePointer != nullptr ? int32_t(top - reinterpret_cast<uint8_t*>(f->framePointer)) : -1;
  r->arguments = int32_t(top - reinterpret_cast<uint8_t*>(f->args));
  r->self = f->self;
  r->other = f->other;
  r->buffer = f->buffer;
  r->code = f->code;
  r->locals = f->locals;
  r->resume = f->decoded + f->nextIndex;
  r->localsShared = f->localsShared;
  r->withDepth = f->withBase;
  r->padding = shift;
  r->leanAt = -1;
  r->tries = nullptr;
  PushRecordMarkRaw(f, r);
  f->withBase = f->withCount;

  f->framePointer = r;
  f->code = code;
  f->name = code->name;
  f->lines = code->lines;
  f->source = code->frameSource;
  EnterBuffer(f, code->code);
  f->pc = code->startOffset;
  f->args = reinterpret_cast<RValue*>(sp);
  f->argc = argc;
  g_args = f->args;
  g_argc = argc;
  SetCallLocals(f, code, locals);
  ++f->callDepth;
  if (ProfilerOn()) {
    Code_Services().profilerPush(1, code->index);
    r->padding |= kProfiledCall;
  }
  if (!ValidTarget(f, f->pc) || f->pc == f->size) {
    Fail(f, "VM :: script %s starts at %d, which is not an instruction of its code", NameOf(code->name), f->pc);
    return reinterpret_cast<uint8_t*>(r);
  }
  f->nextIndex = f->wordIndex[f->pc >> 2];
  return reinterpret_cast<uint8_t*>(r);
}

namespace {

// The top n entries are values (the arguments of a call).
bool ArgumentsOnStack(VMFrame* f, uint8_t* sp, int32_t n) {
  if (!Has(f, sp, 16 * n)) return false;
  for (int32_t i = 0; i < n; ++i)
    if (!IsValue(f, sp + 16 * i)) return false;
  return true;
}

uint8_t* CallBuiltin(VMFrame* f, uint8_t* sp, int32_t index, int32_t n) {
  const BuiltinFunction* entry = Function_Entry(index);
  if (entry == nullptr || entry->handler == nullptr) {
    Fail(f, "DoCall :: built-in function %d does not exist (%d registered)", index, Function_Count());
    return sp;
  }
  if (n == 0 && !Room(f, &sp, 16)) return sp;
  const CodeServiceHooks& s = Code_Services();
  bool profiling = s.profilerOn != nullptr && s.profilerOn();
  if (profiling && s.profilerPush != nullptr) s.profilerPush(0, index);
  const BuiltinFunction* savedBuiltin = g_CurrentBuiltin;
  g_CurrentBuiltin = entry;
  // Texts the built-in reads are its own until it returns; those of a
  // built-in it runs under (a script called while that one read an
  // argument) stay.
  const ScratchMark scratchMark = ScratchText_Mark();
  RValue result;
  RValue_MakeReal(&result, 0.0);
  {
    DebugFrameScope debug(entry->name, -1);
    uint8_t* base = f->stackBlock;
    {
      ValuesAt view(sp, n);
      RValue* args = view.get();
      // Fewer arguments than registered: the missing ones read as undefined
      // rather than as whatever lies beyond the stack top.
      RValue local[16];
      std::unique_ptr<RValue[]> large;
      if (n < entry->argCount) {
        RValue* padded = local;
        if (entry->argCount > 16) {
          large = std::make_unique<RValue[]>(static_cast<size_t>(entry->argCount));
          padded = large.get();
        }
        std::memcpy(static_cast<void*>(padded), static_cast<const void*>(args), sizeof(RValue) * static_cast<size_t>(n));
        for (int32_t i = n; i < entry->argCount; ++i) Function_MissingArgument(&padded[i]);
        args = padded;
      }
      NativeCall_Run(entry->handler, result, Function_Self(entry, f->self), Function_Self(entry, f->other), n, args,
                     entry->bitArgs);
    }
    // A nested run may have grown nothing of ours, but keep the check honest.
    if (f->stackBlock != base) sp = f->stackBlock + (sp - base);
  }
  g_CurrentBuiltin = savedBuiltin;
  g_current = f;
  ScratchText_Release(scratchMark);
  if (profiling && s.profilerPop != nullptr) s.profilerPop();
  for (int32_t i = 0; i < n; ++i) FreeValueAt(sp + 16 * i);
  MarkRaw(f, sp, 16 * n);
  return PlaceResult(f, sp + 16 * n, result);
}

uint8_t* CallScriptIndex(VMFrame* f, uint8_t* sp, int32_t index, int32_t n) {
  CScript* script = Script_Get(index - FUNCTION_SCRIPT_BASE);
  if (script == nullptr) {
    Fail(f, "call to non-existent script\n");
    return sp;
  }
  CCode* code = script->GetCode();
  if (code == nullptr) {
    // A script without code of its own leaves the number 0 in place of its arguments.
    for (int32_t i = 0; i < n; ++i) FreeValueAt(sp + 16 * i);
    MarkRaw(f, sp, 16 * n);
    if (n == 0 && !Room(f, &sp, 16)) return sp;
    RValue zero;
    RValue_MakeReal(&zero, 0.0);
    return PlaceResult(f, sp + 16 * n, zero);
  }
  if (n == 0 && !Room(f, &sp, 16)) return sp;
  return VM_CallScript(code, script->name, n, sp, f, nullptr);
}

// Drops the entry at sp (a value) and returns the stack pointer above it.
uint8_t* DropValue(VMFrame* f, uint8_t* sp) {
  FreeValueAt(sp);
  MarkRaw(f, sp, 16);
  return sp + 16;
}

// A call of a value that is no function while bad references are tolerated:
// nothing is called, and undefined takes the place of the function value, the
// self value and the n arguments, as a call's result would.
uint8_t* SkipCall(VMFrame* f, uint8_t* sp, int32_t n) {
  for (int32_t i = 0; i < n + 2; ++i) FreeValueAt(sp + 16 * i);
  MarkRaw(f, sp, 16 * (n + 2));
  RValue undefined = {};
  undefined.kind = VALUE_UNDEFINED;
  return PlaceResult(f, sp + 16 * (n + 2), undefined);
}

// call.v: from the top, the function value, the value to call it on, then the
// n arguments.
uint8_t* CallFunctionValue(VMFrame* f, uint8_t* sp, int32_t n) {
  if (!Has(f, sp, 32) || !IsValue(f, sp + 16) || !ArgumentsOnStack(f, sp + 32, n)) {
    BadStack(f, "DoCall");
    return sp;
  }
  RValue targetValue = LoadValue(sp);
  const RValue* target = &targetValue;
  if (RValue_Kind(target) == VALUE_UNSET) {
    JS_ThrowReferenceError("Invalid callv target");
    return DropValue(f, sp);
  }
  if (RValue_Kind(target) != VALUE_OBJECT || !JS_IsFunctionObject(target->pObj)) {
    if (VMBadRefsIgnore) return SkipCall(f, sp, n);
    JS_ThrowTypeError("Invalid callv target #2");
    return DropValue(f, sp);
  }
  auto* function = static_cast<CScriptRef*>(target->pObj);
  ZQObjectBase* self = nullptr;
  if (RValue_Kind(&function->boundSelf) == VALUE_OBJECT && function->boundSelf.pObj != nullptr) {
    self = function->boundSelf.pObj;
  } else {
    RValue selfCopy = LoadValue(sp + 16);
    RValue* selfValue = &selfCopy;
    uint32_t kind = RValue_Kind(selfValue);
    if (kind == VALUE_OBJECT) {
      self = selfValue->pObj;
    } else if (kind == VALUE_PTR) {
      // Only where an object lives: any other address is never used as one.
      self = LiveObjects_Find(selfValue->ptr);
      if (self == nullptr && selfValue->ptr != nullptr) {
        Fail(f, "could not convert rvalue of kind=%d to object", int(kind));
        return sp;
      }
    } else {
      RValue converted;
      RValue_InitUnset(&converted);
      if (F_JS_ToObject(&converted, selfValue) != 0) {
        Fail(f, "could not convert rvalue of kind=%d to object", int(kind));
        return sp;
      }
      self = converted.pObj;  // the collector keeps it
    }
  }
  // The function and the self value leave the stack; the function object
  // stays alive through the value that referred to it until the collector runs.
  sp = DropValue(f, DropValue(f, sp));
  // A bound function runs its target: the arguments bind gave it go before
  // the call's own, and a bound function of a bound function puts the inner
  // one's first. The innermost bound this wins.
  while (CScriptRef* bound = JS_BoundTarget(function)) {
    if (ZQObjectBase* store = JS_BoundArguments(function)) {
      int32_t k = int32_t(store->slotCount);
      if (!Room(f, &sp, 16 * k)) return sp;
      sp -= 16 * k;
      for (int32_t i = 0; i < k; ++i) {
        RValue value = {};
        value.kind = VALUE_UNDEFINED;  // a hole
        if (RValue_Kind(&store->slots[i]) != VALUE_UNSET) RValue_Copy(&value, &store->slots[i]);
        value.flags = 0;
        StoreValue(sp + 16 * i, value);
        MarkValue(f, sp + 16 * i);
      }
      n += k;
    }
    function = bound;
    if (RValue_Kind(&function->boundSelf) == VALUE_OBJECT && function->boundSelf.pObj != nullptr)
      self = function->boundSelf.pObj;
  }
  CCode* code = function->code != nullptr ? function->code
                                          : (function->script != nullptr ? function->script->GetCode() : nullptr);
  if (code != nullptr) {
    ZQObjectBase* locals = nullptr;
    if ((code->flags & CODE_FLAG_NO_LOCALS) == 0) {
      locals = Locals_Create(std::max(Code_Variable_GameLocalCount(), code->localsCount));
      if (RValue_Kind(&function->scope) == VALUE_OBJECT && function->scope.pObj != nullptr) {
        locals->outerScope = function->scope.pObj;
        GC_WriteBarrier(locals, function->scope.pObj);
      }
    }
    int32_t length = JS_FunctionLength(function);
    if (length > n) {
      // Missing arguments are undefined: the arguments move down to make room.
      int32_t extra = length - n;
      if (!Room(f, &sp, 16 * extra)) return sp;
      uint8_t* to = sp - 16 * extra;
      memmove(to, sp, size_t(16) * size_t(n));
      for (int32_t i = 0; i < n; ++i) MarkValue(f, to + 16 * i);
      if (n > 0) RelocateValuesAt(to, uintptr_t(sp), n);
      RValue undefined = {};
      undefined.kind = VALUE_UNDEFINED;
      for (int32_t i = n; i < length; ++i) {
        StoreValue(to + 16 * i, undefined);
        MarkValue(f, to + 16 * i);
      }
      sp = to;
      n = length;
    }
    if (n == 0 && !Room(f, &sp, 16)) return sp;
    if (locals != nullptr && (code->flags & CODE_FLAG_ARGUMENTS) != 0 && locals->slotCount > 0) {
      RValue arguments;
      {
        ValuesAt view(sp, n);
        JS_CreateArgumentsObject(&arguments, function, n, view.get(), false);
      }
      GCOwnerScope owner(locals);
      RValue* slot = locals->slots != nullptr ? &locals->slots[0] : locals->FindOrAllocVar(0);
      RValue_Free(slot);
      *slot = arguments;
      slot->flags = 5;
      GC_WriteBarrier(locals, arguments.pObj);
    }
    const char* name = function->script != nullptr ? function->script->name : code->name;
    uint8_t* callee = VM_CallScript(code, name, n, sp, f, locals);
    if (locals != nullptr && (code->flags & CODE_FLAG_KEEP_LOCALS) == 0) f->localsShared = 0;
    f->self = reinterpret_cast<CInstance*>(self);
    return callee;
  }
  if (function->handler != nullptr || (function->script == nullptr && function->code == nullptr)) {
    if (n == 0 && !Room(f, &sp, 16)) return sp;
    RValue result;
    RValue_InitUnset(&result);
    result.kind = VALUE_UNDEFINED;
    uint8_t* base = f->stackBlock;
    {
      ValuesAt view(sp, n);
      JS_CallFunction(self, &result, function, n, view.get());
    }
    if (f->stackBlock != base) sp = f->stackBlock + (sp - base);
    g_current = f;
    if (JSException.unwinding) {
      RValue_Free(&result);
      return sp;
    }
    for (int32_t i = 0; i < n; ++i) FreeValueAt(sp + 16 * i);
    MarkRaw(f, sp, 16 * n);
    return PlaceResult(f, sp + 16 * n, result);
  }
  JS_ThrowTypeError("Invalid callv target #1");
  return sp;
}

uint8_t* CallIndex(VMFrame* f, uint8_t* sp, int32_t index, int32_t n) {
  if (!ArgumentsOnStack(f, sp, n)) {
    BadStack(f, "DoCall");
    return sp;
  }
  if (FunctionIndex_IsBuiltin(index)) return CallBuiltin(f, sp, index, n);
  if (index == FUNCTION_SCRIPT_EXECUTE) {
    if (n == 0) {
      Fail(f, "script_execute :: needs the script to call");
      return sp;
    }
    RValue first = LoadValue(sp);
    int32_t script = Arg_GetInt32(&first, 0);
    FreeValueAt(sp);
    MarkRaw(f, sp, 16);
    // The arguments become arguments 1 to n - 1; the script's result takes
    // the place of the first one (the call leaves it one slot above the rest).
    return CallScriptIndex(f, sp + 16, FUNCTION_SCRIPT_BASE + script, n - 1);
  }
  if (FunctionIndex_IsExtension(index)) {
    const CodeServiceHooks& s = Code_Services();
    if (n == 0 && !Room(f, &sp, 16)) return sp;
    RValue result;
    RValue_MakeReal(&result, 0.0);
    bool called;
    {
      ValuesAt view(sp, n);
      called = s.extensionCall != nullptr && s.extensionCall(index - FUNCTION_EXTENSION_BASE, n, view.get(), &result);
    }
    g_current = f;
    if (!called) {
      Fail(f, "DoCall :: extension function %d is not available", index - FUNCTION_EXTENSION_BASE);
      return sp;
    }
    for (int32_t i = 0; i < n; ++i) {
      ValueAt v(sp + 16 * i);
      RValue_Clear(v.get());
    }
    MarkRaw(f, sp, 16 * n);
    return PlaceResult(f, sp + 16 * n, result);
  }
  if (FunctionIndex_IsScript(index)) return CallScriptIndex(f, sp, index, n);
  Fail(f, "DoCall :: function index %d is not a function", index);
  return sp;
}

}  // namespace

uint8_t* DoCall(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  int32_t n = int32_t(word & 0xFFFF);
  if (Instr_Type1(word) == VMTYPE_INT32 && (word & INSTR_OPERAND) != 0) return CallIndex(f, sp, Read<int32_t>(operand), n);
  if (Instr_Type1(word) == VMTYPE_VARIABLE) {
    if (!Has(f, sp, 16) || !IsValue(f, sp)) {
      BadStack(f, "DoCall");
      return sp;
    }
    if (!ScriptObjectMode) {
      // Without script objects no try block can catch the refusal, so it is
      // reported here; a function value (a script's, made by @@script_ref@@)
      // is called as in script-object mode.
      RValue target = LoadValue(sp);
      bool unset = RValue_Kind(&target) == VALUE_UNSET;
      bool function = RValue_Kind(&target) == VALUE_OBJECT && JS_IsFunctionObject(target.pObj);
      if (unset || (!function && !VMBadRefsIgnore)) {
        Fail(f, unset ? "Invalid callv target" : "Invalid callv target #2");
        return sp;
      }
    }
    return CallFunctionValue(f, sp, n);
  }
  Fail(f, "DoCall :: Execution Engine type error");
  return sp;
}

uint8_t* DoCallBuiltin(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  int32_t n = int32_t(word & 0xFFFF);
  if (!ArgumentsOnStack(f, sp, n)) {
    BadStack(f, "DoCall");
    return sp;
  }
  return CallBuiltin(f, sp, Read<int32_t>(operand), n);
}

uint8_t* DoCallScript(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  int32_t n = int32_t(word & 0xFFFF);
  if (!ArgumentsOnStack(f, sp, n)) {
    BadStack(f, "DoCall");
    return sp;
  }
  return CallScriptIndex(f, sp, Read<int32_t>(operand), n);
}

// ---- stack, branch and return instructions ---------------------------------------------

uint8_t* DoPush(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  uint32_t type = Instr_Type1(word);
  if ((word & INSTR_OPERAND) == 0 && type <= VMTYPE_DEBUG_STRING && type != VMTYPE_VARIABLE) {
    Fail(f, "Push :: Execution Error - push%s at %d has no operand", Code_GetTypeSuffix(int(type)), f->currentPc);
    return sp;
  }
  switch (type) {
    case VMTYPE_DOUBLE:
    case VMTYPE_INT64:
      if (!Room(f, &sp, 8)) return sp;
      sp -= 8;
      memcpy(sp, operand, 8);
      MarkRaw(f, sp, 8);
      return sp;
    case VMTYPE_FLOAT:
    case VMTYPE_INT32:
    case VMTYPE_BOOL:
      if (!Room(f, &sp, 4)) return sp;
      sp -= 4;
      memcpy(sp, operand, 4);
      MarkRaw(f, sp, 4);
      return sp;
    case VMTYPE_STRING: {
      int32_t index = Read<int32_t>(operand);
      const char* text = VM_GetString(index);
      if (text == nullptr) {
        Fail(f, "Push :: Execution Error - string index %d is not in the string table", index);
        return sp;
      }
      if (!Room(f, &sp, 8)) return sp;
      sp -= 8;
      Write<RefString*>(sp, RefString_New(text));
      MarkString(f, sp);
      return sp;
    }
    case VMTYPE_DEBUG_STRING: {
      // The debugger expression's own strings; a missing entry pushes none.
      int32_t index = Read<int32_t>(operand);
      const char* text = index >= 0 && index < g_debugStringCount ? g_debugStrings[index] : nullptr;
      if (!Room(f, &sp, 8)) return sp;
      sp -= 8;
      Write<RefString*>(sp, text != nullptr ? RefString_New(text) : nullptr);
      MarkString(f, sp);
      return sp;
    }
    case VMTYPE_INT16:
      if (!Room(f, &sp, 4)) return sp;
      sp -= 4;
      Write<int32_t>(sp, int16_t(word & 0xFFFF));
      MarkRaw(f, sp, 4);
      return sp;
    case VMTYPE_VARIABLE:
      return DoPushVariable(word, sp, operand, f);
    default:
      return sp;
  }
}

uint8_t* DoPushInt16(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  if (!Room(f, &sp, 4)) return sp;
  sp -= 4;
  Write<int32_t>(sp, int16_t(word & 0xFFFF));
  MarkRaw(f, sp, 4);
  return sp;
}

uint8_t* DoDup(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  int type = int((word >> 16) & 0xFF);
  if ((word & 0xFF00) == 0) {
    if (type > 6) return sp;
    int32_t size = VM_GetStackEntrySize(type);
    int32_t count = int32_t(word & 0xFF) + 1;
    int32_t bytes = size * count;
    if (!Has(f, sp, bytes)) {
      BadStack(f, "DoDup");
      return sp;
    }
    if (type == VMTYPE_VARIABLE || type == VMTYPE_STRING) {
      for (int32_t i = 0; i < count; ++i) {
        if (!(type == VMTYPE_VARIABLE ? IsValue(f, sp + size * i) : IsString(f, sp + size * i))) {
          BadStack(f, "DoDup");
          return sp;
        }
      }
    }
    if (!Room(f, &sp, bytes)) return sp;
    uint8_t* to = sp - bytes;
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* src = sp + size * i;
      uint8_t* dst = to + size * i;
      if (type == VMTYPE_VARIABLE) {
        ValueAt from(src);
        CopyValueTo(dst, from.get());
        MarkValue(f, dst);
      } else if (type == VMTYPE_STRING) {
        RefString* s = Read<RefString*>(src);
        Write<RefString*>(dst, s != nullptr ? RefString_New(s->text) : nullptr);
        MarkString(f, dst);
      } else {
        memcpy(dst, src, size_t(size));
        MarkRaw(f, dst, size);
      }
    }
    return to;
  }
  if (type != VMTYPE_VARIABLE) {
    if (type <= 6) {
      Error_Raise("Argument type %d currently unhandled by DoDup swap mode", type);
      VM_Stop(f);
    }
    return sp;
  }
  int32_t top = int32_t((word & 0xF0) >> 4);
  int32_t below = int32_t(word & 0x0F);
  int32_t total = top + below;
  if (!Has(f, sp, 16 * total)) {
    BadStack(f, "DoDup");
    return sp;
  }
  for (int32_t i = 0; i < total; ++i) {
    if (!IsValue(f, sp + 16 * i)) {
      BadStack(f, "DoDup");
      return sp;
    }
  }
  if (top == 0 || below == 0) return sp;
  RValue moved[32];
  memcpy(moved, sp, size_t(top) * 16);
  memmove(sp, sp + 16 * top, size_t(below) * 16);
  memcpy(sp + 16 * below, moved, size_t(top) * 16);
  // Values that own arrays are known by address.
  for (int32_t i = 0; i < below; ++i) RelocateValuesAt(sp + 16 * i, uintptr_t(sp + 16 * (i + top)), 1);
  for (int32_t i = 0; i < top; ++i) RelocateValuesAt(sp + 16 * (below + i), uintptr_t(sp + 16 * i), 1);
  return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  int type = int(Instr_Type1(word));
  int32_t size = VM_GetStackEntrySize(type);
  if (size == 0) return sp;
  if (!Has(f, sp, size) || (type != VMTYPE_VARIABLE && type != VMTYPE_STRING && !IsRaw(f, sp, size))) {
    BadStack(f, "DoPopNull");
    return sp;
  }
  if (type == VMTYPE_VARIABLE) {
    if (!IsValue(f, sp)) {
      BadStack(f, "DoPopNull");
      return sp;
    }
    if ((KindAt(sp) & KIND_MASK) == VALUE_UNSET) {
      // A script exception: a try block may catch it. The entry holds
      // nothing to release and is dropped first.
      MarkRaw(f, sp, size);
      JS_ThrowReferenceError("DoPopNull : Could not find variable");
      return sp + size;
    }
    FreeValueAt(sp);
  } else if (type == VMTYPE_STRING) {
    if (!IsString(f, sp)) {
      BadStack(f, "DoPopNull");
      return sp;
    }
    RefString* s = Read<RefString*>(sp);
    if (s != nullptr) RefString_Dec(s);
  }
  MarkRaw(f, sp, size);
  return sp + size;
}

namespace {

uint8_t* Jump(VMFrame* f, uint8_t* sp, uint32_t word) {
  int64_t target = int64_t(f->currentPc) + int64_t(Signed23(word)) * 4;
  if (!ValidTarget(f, target)) {
    Fail(f, "VM :: Execution Error - branch at %d of %s to %lld, which is not an instruction", f->currentPc,
         NameOf(f->name), static_cast<long long>(target));
    return sp;
  }
  f->pc = int32_t(target);
  f->nextIndex = target < f->size ? f->wordIndex[target >> 2] : 0;
  return sp;
}

}  // namespace

uint8_t* DoBranch(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) { return Jump(f, sp, word); }

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  if (!Has(f, sp, 4) || !IsRaw(f, sp, 4)) {
    BadStack(f, "DoBranchTrue");
    return sp;
  }
  int32_t v = Read<int32_t>(sp);
  sp += 4;
  return v != 0 ? Jump(f, sp, word) : sp;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  if (!Has(f, sp, 4) || !IsRaw(f, sp, 4)) {
    BadStack(f, "DoBranchFalse");
    return sp;
  }
  int32_t v = Read<int32_t>(sp);
  sp += 4;
  return v == 0 ? Jump(f, sp, word) : sp;
}


uint8_t* DoRet(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  int type = int((word >> 16) & 0xFF);
  RValue value = {};
  value.kind = VALUE_UNDEFINED;
  if (type <= int(VMTYPE_STRING) && !TakeValue(f, &sp, type, &value, false)) {
    BadStack(f, "DoRet");
    return sp;
  }
  if (f->callDepth == 0) {
    // The value left on the stack becomes the run's result.
    f->pc = f->size;
    return PlaceResult(f, sp, value);
  }
  return PlaceResult(f, PopLevel(f, sp), value);
}

uint8_t* DoExit(uint32_t, uint8_t* sp, uint8_t*, VMFrame* f) {
  if (f->callDepth == 0) {
    f->pc = f->size;
    return sp;
  }
  RValue zero;
  RValue_MakeReal(&zero, 0.0);
  return PlaceResult(f, PopLevel(f, sp), zero);
}

uint8_t* DoBreak(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  uint32_t immediate = word & 0xFFFF;
  if (immediate == 0xFFFF) {
    if (!Has(f, sp, 4)) {
      BadStack(f, "DoBreak");
      return sp;
    }
    int32_t index = Read<int32_t>(sp);
    if (index < 0) {
      Fail(f, "Array index must be positive");
    } else if (index >= 32000) {
      Fail(f, "Array index must be < %d", 32000);
    }
  }
  // Immediate 0 is the breakpoint trap, which only a connected debugger
  // patches in; without one there is no saved instruction to run.
  return sp;
}

uint8_t* DoPopNullOrBreak(uint32_t word, uint8_t* sp, uint8_t* operand, VMFrame* f) {
  if ((word >> 24) == 0xFF) return DoBreak(word, sp, operand, f);
  return DoPopNull(word, sp, operand, f);
}

// ---- registration --------------------------------------------------------------------

// Line lookups of the current frame for error reports (Code_Disassemble).
bool VM_FillFrameReport(VMFrame* frame, VMFrameReport* out);

bool VM_CurrentFrameReport(VMFrameReport* out) {
  if (g_current == nullptr) return false;
  return VM_FillFrameReport(g_current, out);
}

// ---- collector roots ------------------------------------------------------------

namespace {

// Calls visit on every value a running machine holds: the entries of each
// frame's stack above the pointer it had when it called out, and the Locals
// of every call level (instances, self and other among them, are the room's
// roots).
template <typename Visit>
void ForEachRoot(Visit visit) {
  auto visitLocals = [&visit](ZQObjectBase* locals) {
    if (locals == nullptr) return;
    RValue object;
    object.flags = 0;
    object.kind = VALUE_OBJECT;
    object.pObj = locals;
    visit(&object);
  };
  for (VMFrame* f = g_current; f != nullptr; f = f->parent) {
    visitLocals(f->locals);
    visitLocals(f->spareLocals);
    for (SavedCall* r = f->framePointer; r != nullptr;
         r = r->framePointer < 0 ? nullptr : reinterpret_cast<SavedCall*>(Top(f) - r->framePointer)) {
      // The exceptions that entered finally blocks still running.
      for (TryRecord* t = r->tries; t != nullptr; t = t->next)
        if (t->exception != nullptr) visit(t->exception);
      if (r->buffer == nullptr) break;
      visitLocals(r->locals);
    }
    if (f->sp == nullptr || f->stackBlock == nullptr) continue;
    for (uint8_t* p = f->sp; p + 16 <= Top(f); p += 4)
      if (IsValue(f, p)) {
        RValue v = LoadValue(p);
        visit(&v);
      }
  }
}

void PushScriptStacks(GCGeneration* roots) {
  ForEachRoot([roots](const RValue* v) { GC_PushValueObject(v, roots); });
}

void MarkScriptStacks(uint32_t* bitmap, int32_t bitCount) {
  ForEachRoot([bitmap, bitCount](const RValue* v) { GC_MarkValue(v, bitmap, bitCount); });
}

}  // namespace

void VM_Init() {
  VMHandlerTable t = {};
  t.byOperation[0] = DoPush;
  t.byOperation[1] = DoPushLocal;
  t.byOperation[2] = DoPushGlobal;
  t.byOperation[3] = DoPushBuiltin;
  t.byOperation[4] = DoPushInt16;
  t.byOperation[5] = DoPop;
  t.byOperation[6] = DoDup;
  t.byOperation[7] = DoConv;
  t.byOperation[8] = DoMul;
  t.byOperation[9] = DoDiv;
  t.byOperation[10] = DoRem;
  t.byOperation[11] = DoMod;
  t.byOperation[12] = DoAdd;
  t.byOperation[13] = DoSub;
  t.byOperation[14] = DoAnd;
  t.byOperation[15] = DoOr;
  t.byOperation[16] = DoXor;
  t.byOperation[17] = DoNeg;
  t.byOperation[18] = DoNot;
  t.byOperation[19] = DoShl;
  t.byOperation[20] = DoShr;
  t.byOperation[21] = DoSet;
  t.byOperation[22] = DoBranch;
  t.byOperation[23] = DoBranchTrue;
  t.byOperation[24] = DoBranchFalse;
  t.byOperation[25] = DoCall;
  t.byOperation[26] = DoPushEnv;
  t.byOperation[27] = DoPopEnv;
  t.byOperation[28] = DoRet;
  t.byOperation[29] = DoExit;
  t.byOperation[30] = DoPopNull;
  t.byOperation[31] = DoPopNullOrBreak;
  t.popLocal = DoPopLocal;
  t.convIntToVar = DoConvIntToVar;
  t.callBuiltin = DoCallBuiltin;
  t.callScript = DoCallScript;
  t.call = DoCall;
  g_table = t;
  VM_SetHandlerTable(&t);
  GCRootHooks roots = GC_RootHooks();
  roots.pushScriptStacks = PushScriptStacks;
  roots.markScriptStacks = MarkScriptStacks;
  GC_SetRootHooks(&roots);
}

void VM_Shutdown() {}
