// Decoding a code buffer for the plain loop: each instruction's form and
// operands once, then the common sequences fused.
#include "Code/VM_Decode.h"

#include <algorithm>
#include <cstring>

#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"
#include "Platform/MemoryManager.h"

namespace {

const char* const kSource = "Files/Code/VM_Decode";

// Takes a byte offset, not a word index; the copy puts no alignment demand on the address.
uint32_t WordAt(const VMBuffer* b, int32_t at) {
  uint32_t w;
  memcpy(&w, reinterpret_cast<const uint8_t*>(b->code) + at, 4);
  return w;
}

// Moves bit 22 into the sign position and shifts back, which extends the sign: 0x7FFFFF becomes
// -1.
int32_t Signed23(uint32_t word) { return int32_t(word << 9) >> 9; }

// A reference operand's parts.
constexpr uint32_t REF_IMMEDIATE = 1u << 29;
constexpr uint32_t REF_OFFSET = 1u << 30;
constexpr uint32_t REF_NO_INDEX = 1u << 31;
constexpr uint32_t REF_FLAGS = REF_NO_INDEX | REF_OFFSET | REF_IMMEDIATE;

// The slot a variable id names in a Locals or an instance, -1 for a built-in
// or out-of-range id.
int32_t SlotOf(uint32_t ref) {
  // The mask drops the flag bits above the id. Id 100003 gives slot 3; the built-in id 50 gives
  // -99950 and so -1.
  int64_t slot = int64_t(ref & 0x0FFFFFFF) - VARIABLE_ID_BASE;
  return slot >= 0 ? int32_t(slot) : -1;
}

// The instruction's own form.
void DecodeSingle(const VMBuffer* b, VMDecoded* d, int32_t count) {
  uint32_t word = d->word;
  bool operand = (word & INSTR_OPERAND) != 0;
  // Read only if the instruction is long enough to hold a whole operand word. Otherwise ref is 0,
  // which SlotOf turns into -1, so the variable forms below are refused.
  uint32_t ref = operand && d->next - d->pc >= 8 ? WordAt(b, d->pc + 4) : 0;
  uint32_t op = word >> 24;
  uint32_t type = Instr_Type1(word);
  // The general handler is the default; a case below replaces it only when types and flags fit a
  // special form exactly.
  d->single = VMD_HANDLER;
  switch (op) {
    case 0xC1:  // push.l
      if (type == VMTYPE_VARIABLE && operand && SlotOf(ref) >= 0) {
        d->single = VMD_PUSH_LOCAL;
        d->a = SlotOf(ref);
      }
      break;
    case 0x45:  // pop
      // The local form takes the reference whether or not its offset bit is set, while the self
      // and global forms below need that bit clear.
      if ((word & 0xFFFFFF) == 0x55FFF9 && operand &&
          (ref & (REF_NO_INDEX | REF_IMMEDIATE)) == (REF_NO_INDEX | REF_IMMEDIATE) && SlotOf(ref) >= 0) {
        d->single = VMD_POP_LOCAL;
        d->a = SlotOf(ref);
      } else if ((word & 0xFFFFFF) == 0x55FFFF && operand && (ref & REF_FLAGS) == (REF_NO_INDEX | REF_IMMEDIATE) &&
                 SlotOf(ref) >= 0) {
        d->single = VMD_POP_SELF;
        d->a = SlotOf(ref);
      } else if ((word & 0xFFFFFF) == 0x55FFFB && operand &&
                 (ref & REF_FLAGS) == (REF_NO_INDEX | REF_IMMEDIATE) && SlotOf(ref) >= 0) {
        d->single = VMD_POP_GLOBAL;
        d->a = SlotOf(ref);
      }
      break;
    case 0xC2:  // push.g
      if (type == VMTYPE_VARIABLE && operand && SlotOf(ref) >= 0) {
        d->single = VMD_PUSH_GLOBAL;
        d->a = SlotOf(ref);
      }
      break;
    case 0xC0:  // push
      if (type == VMTYPE_INT16) {
        d->single = VMD_PUSH_INT;
        // The low half of the word is signed, so 0xFFFF pushes -1.
        d->a = int16_t(word & 0xFFFF);
      } else if (type == VMTYPE_INT32 && operand) {
        d->single = VMD_PUSH_INT;
        d->a = int32_t(ref);
      } else if (type == VMTYPE_VARIABLE && operand && (word & 0xFFFF) == 0xFFF3 &&
                 (ref & (REF_NO_INDEX | REF_IMMEDIATE)) == (REF_NO_INDEX | REF_IMMEDIATE) && (ref & 0x0FFFFF00u) == 0) {
        d->single = VMD_PUSH_ARG;
        // The test above requires bits 8 to 27 to be zero, so the argument number is within 0 to
        // 255.
        d->a = int32_t(ref & 0xFF);
      } else if (type == VMTYPE_VARIABLE && operand && (word & 0xFFFF) == 0xFFFF &&
                 (ref & REF_FLAGS) == (REF_NO_INDEX | REF_IMMEDIATE) && SlotOf(ref) >= 0) {
        d->single = VMD_PUSH_SELF;
        d->a = SlotOf(ref);
      }
      break;
    case 0x84:  // push.e
      d->single = VMD_PUSH_INT;
      d->a = int16_t(word & 0xFFFF);
      break;
    case 0x07:
      if ((word & 0xFF0F00) == 0x520000) d->single = VMD_CONV_IV;
      break;
    case 0x0C:
    case 0x0D:
      // Kind 0 adds and kind 1 subtracts; Fuse relies on this when it picks the sign of a
      // constant.
      d->kind = op == 0x0D ? 1 : 0;
      if ((word & 0xFFFF00) == 0x550000) d->single = VMD_ARITH_VV;
      if ((word & 0xFFFF00) == 0x520000) d->single = VMD_ARITH_IV;
      break;
    case 0x15: {
      uint32_t kind = (word >> 8) & 0xFF;
      // Comparison kinds outside 1 to 6 stay with the general handler.
      if (kind < 1 || kind > 6) break;
      d->kind = uint8_t(kind);
      if ((word & 0xFF0000) == 0x550000) d->single = VMD_SET_VV;
      if ((word & 0xFF0000) == 0x520000) d->single = VMD_SET_IV;
      break;
    }
    case 0xB6:
    case 0xB7:
    case 0xB8: {
      d->single = VMD_BRANCH;
      d->kind = uint8_t(op - 0xB6);
      // The distance counts words from the branch itself: at pc 16 a distance of -4 gives 16 - 16
      // = 0, the first instruction.
      int64_t target = int64_t(d->pc) + int64_t(Signed23(word)) * 4;
      d->target = -1;
      if (target == b->size) {
        // A jump to the very end goes to the closing entry at count + 1, since the entry at count
        // may stand for a truncated instruction. Other targets must be the start of an
        // instruction. An index of 0 counts as no instruction except at offset 0, and a target
        // that fails these tests stays -1.
        d->target = count + 1;
      } else if (target >= 0 && target < b->size && (target & 3) == 0 &&
                 (target == 0 || b->wordIndex[target >> 2] != 0)) {
        d->target = b->wordIndex[target >> 2];
      }
      break;
    }
    case 0x9E:
      if (type == VMTYPE_VARIABLE) d->single = VMD_POPZ_V;
      break;
    case 0xD9:  // call.i
      // Calls to functions that are not scripts keep the general handler.
      if (type == VMTYPE_INT32 && operand && d->next - d->pc >= 8 && FunctionIndex_IsScript(int32_t(ref))) {
        d->single = VMD_CALL_SCRIPT;
        d->a = int32_t(ref);
        d->b = int32_t(word & 0xFFFF);
      }
      break;
    case 0x9C:
      if (((word >> 16) & 0xFF) == VMTYPE_VARIABLE) d->single = VMD_RET_V;
      break;
    default:
      break;
  }
}

// Pushes of globals are not among the sources, so a sequence that begins with one is left unfused.
bool IsValueSource(const VMDecoded& d, uint8_t* source) {
  switch (d.single) {
    case VMD_PUSH_LOCAL: *source = VMS_LOCAL; return true;
    case VMD_PUSH_ARG: *source = VMS_ARG; return true;
    case VMD_PUSH_SELF: *source = VMS_SELF; return true;
    default: return false;
  }
}

// The common sequences: two operands, an add, sub or comparison, then a
// store, a branch or nothing.
void Fuse(VMDecoded* e, int32_t at, int32_t count) {
  // Rewrites the entry at the start of a sequence and leaves the covered ones in place, so a
  // branch into the middle still finds an entry of its own. The single and a fields must not
  // change here, because other calls of Fuse read them from their neighbours.
  VMDecoded& d = e[at];
  if (at + 1 < count && d.single == VMD_PUSH_INT && e[at + 1].single == VMD_CONV_IV) {
    d.op = VMD_PUSH_NUMBER;
    d.num = double(d.a);
    d.fusedNext = at + 2;
    d.count = 2;
    return;
  }
  if (at + 2 >= count) return;
  uint8_t srcA, srcB;
  if (!IsValueSource(e[at], &srcA)) return;
  const VMDecoded& second = e[at + 1];
  const VMDecoded& third = e[at + 2];
  bool intRight = second.single == VMD_PUSH_INT;
  if (intRight) {
    srcB = VMS_INT;
  } else if (!IsValueSource(second, &srcB)) {
    return;
  }
  uint8_t arith = intRight ? VMD_ARITH_IV : VMD_ARITH_VV;
  uint8_t set = intRight ? VMD_SET_IV : VMD_SET_VV;
  d.srcA = srcA;
  d.srcB = srcB;
  d.b = second.a;
  if (third.single == arith) {
    d.kind = third.kind;
    if (at + 3 < count && (e[at + 3].single == VMD_POP_LOCAL || e[at + 3].single == VMD_POP_SELF)) {
      d.op = VMD_FUSED_ARITH_STORE;
      d.dst = e[at + 3].single == VMD_POP_LOCAL ? VMS_LOCAL : VMS_SELF;
      d.c = e[at + 3].a;
      d.fusedNext = at + 4;
    } else {
      d.op = VMD_FUSED_ARITH_PUSH;
      d.fusedNext = at + 3;
      if (srcA == VMS_ARG && srcB == VMS_INT) {
        d.op = VMD_PUSH_ARG_ADD_NUMBER;
        d.num = d.kind == 0 ? double(d.b) : -double(d.b);
      }
    }
    d.count = uint8_t(d.fusedNext - at);
    // The store form is narrowed in two steps. For local 0 = local 1 - 5 (push, push, subtract,
    // pop) it becomes the locals form, then the add-number form with num -5, c 0 and fusedNext
    // four entries on.
    if (d.op == VMD_FUSED_ARITH_STORE && srcA == VMS_LOCAL && (srcB == VMS_LOCAL || srcB == VMS_INT) &&
        d.dst == VMS_LOCAL)
      d.op = VMD_FUSED_ARITH_LOCALS;
    if (d.op == VMD_FUSED_ARITH_LOCALS && srcB == VMS_INT) {
      // x - n is x + (-n) exactly, for every int n.
      d.op = VMD_FUSED_ADD_NUMBER;
      d.num = d.kind == 0 ? double(d.b) : -double(d.b);
    }
    return;
  }
  // Fuses conditional branches alone, and those only with a resolved target; the others run as
  // separate instructions.
  if (third.single == set && at + 3 < count && e[at + 3].single == VMD_BRANCH && e[at + 3].kind != 0 &&
      e[at + 3].target >= 0) {
    d.op = VMD_FUSED_CMP_BRANCH;
    d.kind = third.kind;
    d.branch = e[at + 3].kind;
    d.target = e[at + 3].target;
    d.fusedNext = at + 4;
    d.count = 4;
    if (d.kind == 1) d.op = VMD_FUSED_LT_BRANCH;
  }
}

}  // namespace

// Decodes a buffer once and returns the kept result on later calls. The passes below depend on
// their order: the single forms of all entries first, then Fuse, which looks ahead at them, then
// the passes that combine fused forms.
VMDecoded* VM_Decode(VMBuffer* b) {
  if (b->decoded != nullptr) return b->decoded;
  b->Prepare();
  int32_t count = b->code != nullptr ? b->CountInstructions() : 0;
  // The entries, then room for the list of stored local slots (at most one
  // for each instruction).
  size_t entryBytes = sizeof(VMDecoded) * size_t(count + 2);
  auto* e = static_cast<VMDecoded*>(
      MemoryManager_Alloc(entryBytes + sizeof(int32_t) * size_t(count), kSource, __LINE__, true));
  // Clears the entries but not the slot list behind them, which is filled at the end. An entry
  // without a target therefore keeps a null jump pointer.
  memset(static_cast<void*>(e), 0, entryBytes);
  int32_t pc = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t word = WordAt(b, pc);
    int32_t length = 4 + ((word & INSTR_OPERAND) ? Code_GetOperandSize(int(Instr_Type1(word))) : 0);
    e[i].word = word;
    e[i].pc = pc;
    e[i].next = pc + length;
    e[i].target = -1;
    e[i].count = 1;
    pc += length;
  }
  // What follows the last whole instruction: its truncated successor or the end.
  e[count].op = e[count].single = pc < b->size ? VMD_TRUNCATED : VMD_END;
  e[count].pc = pc;
  e[count].next = b->size;
  // This second closing entry is the end in either case, which gives branches to the end of the
  // code a fixed place to land.
  e[count + 1].op = e[count + 1].single = VMD_END;
  e[count + 1].pc = e[count + 1].next = b->size;
  for (int32_t i = 0; i < count; ++i) DecodeSingle(b, &e[i], count);
  for (int32_t i = 0; i < count; ++i) e[i].op = e[i].single;
  for (int32_t i = 0; i < count; ++i) Fuse(e, i, count);
  // A loop's step and its test: i = i + n, then i < limit and a branch.
  for (int32_t i = 0; i + 4 < count; ++i)
    if (e[i].op == VMD_FUSED_ADD_NUMBER && e[i + 4].op == VMD_FUSED_LT_BRANCH) e[i].op = VMD_FUSED_STEP_LT;
  // A number made and stored into a local (var x = 0).
  for (int32_t i = 0; i + 2 < count; ++i) {
    // The number form covers the push and its conversion, so the pop that stores it is two entries
    // on.
    if (e[i].op == VMD_PUSH_NUMBER && e[i + 2].single == VMD_POP_LOCAL) {
      e[i].op = VMD_STORE_NUMBER_LOCAL;
      e[i].c = e[i + 2].a;
      e[i].fusedNext = i + 3;
      e[i].count = 3;
    }
  }
  // A value pushed or made, then returned.
  for (int32_t i = 0; i + 1 < count; ++i) {
    if (e[i].op == VMD_PUSH_ARG && e[i + 1].op == VMD_RET_V) e[i].op = VMD_PUSH_ARG_RET;
    if (e[i].op == VMD_PUSH_LOCAL && e[i + 1].op == VMD_RET_V) e[i].op = VMD_PUSH_LOCAL_RET;
    if (e[i].op == VMD_ARITH_VV && e[i + 1].op == VMD_RET_V) e[i].op = VMD_ARITH_VV_RET;
    // Here too the return is two entries on, behind the conversion.
    if (e[i].op == VMD_PUSH_NUMBER && i + 2 < count && e[i + 2].op == VMD_RET_V) e[i].op = VMD_PUSH_NUMBER_RET;
  }
  // Runs after fusing so that a fused compare and branch, which copied its branch's target, gets
  // its pointer as well.
  for (int32_t i = 0; i < count; ++i)
    if (e[i].target >= 0) e[i].jump = e + e[i].target;
  // The fused forms that store into a local store into the slot of a pop
  // they cover, so the pops name every slot the plain loop writes.
  auto* stored = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(e) + entryBytes);
  int32_t storedCount = 0;
  for (int32_t i = 0; i < count; ++i)
    if (e[i].single == VMD_POP_LOCAL) stored[storedCount++] = e[i].a;
  // Sorting brings equal slots together so that unique can drop the repeats: 3, 1, 3 becomes 1, 3
  // with a count of 2.
  std::sort(stored, stored + storedCount);
  storedCount = int32_t(std::unique(stored, stored + storedCount) - stored);
  // The list lies in the same allocation as the entries, so it lives exactly as long as they do.
  b->storedLocals = stored;
  b->storedLocalCount = storedCount;
  // Labels are looked up last because the passes above still change op; the two closing entries
  // need theirs too.
  for (int32_t i = 0; i < count + 2; ++i) e[i].label = VM_LoopLabel(e[i].op);
  b->decoded = e;
  return e;
}
