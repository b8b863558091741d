// The plain loop's decoded form of a code buffer: one entry per instruction,
// made once per buffer the first time it runs.
//
// Each entry keeps the instruction's word, its offset and the offset of the
// next one, its operands resolved (local slot numbers, argument numbers,
// immediates, variable ids) and branch targets as entry numbers and as
// pointers (`jump`). `single` is the instruction's own form; `op` is what the
// loop runs at this entry, which for the first of a common sequence is a fused
// form covering `count` instructions (or a form that runs the next one without
// a dispatch). The entries inside a sequence keep their own forms: a branch
// into the middle of one runs from there.
//
// Invariants:
// - A fused form checks everything the instructions it covers would check
//   before it changes anything; when any check fails it runs the entry's own
//   form instead, so the instructions run one by one with their own reports.
// - The entries after the last whole instruction are an end (or truncated
//   instruction) entry at `count` and an end entry at `count + 1`, the target
//   of a branch to the end of the code.
#pragma once

#include <cstdint>

class CCode;
class VMBuffer;

enum VMDecodedOp : uint8_t {
  VMD_HANDLER,     // the instruction's handler
  VMD_END,         // the end of the code
  VMD_TRUNCATED,   // an instruction whose operand runs past the end
  VMD_PUSH_LOCAL,  // push.l.v: a = slot
  VMD_POP_LOCAL,   // pop.v.v local: a = slot
  VMD_PUSH_ARG,    // push.v arg: a = argument number
  VMD_PUSH_SELF,   // push.v self: a = slot of the instance
  VMD_POP_SELF,    // pop.v.v self: a = slot of the instance
  VMD_PUSH_INT,    // push.e, push.i: a = the int32
  VMD_CONV_IV,     // conv.i.v
  VMD_ARITH_VV,    // add.v.v / sub.v.v: kind 0 add, 1 sub
  VMD_ARITH_IV,    // add.i.v / sub.i.v
  VMD_SET_VV,      // set.v.v: kind = comparison 1-6
  VMD_SET_IV,      // set.i.v
  VMD_BRANCH,      // b / bt / bf: kind 0, 1, 2; target
  VMD_POPZ_V,      // popz.v
  VMD_RET_V,       // ret.v
  VMD_CALL_SCRIPT, // call.i of a script: a = function index, b = argument count; once
                   // called, callee = its code, c = the script table generation it
                   // was found in, target = the entry its code starts at
  // Fused forms: sources A and B (srcA, srcB with a, b), then
  VMD_FUSED_ARITH_PUSH,   // add/sub: the value is pushed
  VMD_FUSED_ARITH_STORE,  // add/sub then a pop into dst (c)
  VMD_FUSED_CMP_BRANCH,   // set then bt/bf (branch: 1 bt, 2 bf; target)
  VMD_FUSED_ARITH_LOCALS, // VMD_FUSED_ARITH_STORE of a local and a local or int into a local
  VMD_FUSED_LT_BRANCH,    // VMD_FUSED_CMP_BRANCH of kind 1 (less than)
  VMD_PUSH_NUMBER,        // push.e / push.i then conv.i.v: num = the number
  VMD_FUSED_ADD_NUMBER,   // VMD_FUSED_ARITH_LOCALS of a local and an int: num = the int, negated for sub
  VMD_FUSED_STEP_LT,      // VMD_FUSED_ADD_NUMBER, then the VMD_FUSED_LT_BRANCH at the entry 4 on
  // A form followed by ret.v, which runs without a dispatch of its own.
  VMD_PUSH_ARG_RET,
  VMD_PUSH_NUMBER_RET,
  VMD_ARITH_VV_RET,
  VMD_PUSH_GLOBAL,  // push.g.v: a = slot of the global object
  VMD_POP_GLOBAL,   // pop.v.v global: a = slot of the global object
  VMD_PUSH_LOCAL_RET,  // push.l.v followed by ret.v
  VMD_STORE_NUMBER_LOCAL,  // VMD_PUSH_NUMBER, then pop.v.v local: c = slot, num = the number
  VMD_PUSH_ARG_ADD_NUMBER, // VMD_FUSED_ARITH_PUSH of an argument and an int: num = the int, negated for sub
  VMD_OP_COUNT
};

// Where a fused form's operand comes from.
enum VMDecodedSource : uint8_t {
  VMS_LOCAL,  // a local slot
  VMS_ARG,    // an argument of the running call
  VMS_SELF,   // a slot of self
  VMS_INT,    // an int32 constant (the right operand of a .i.v form)
};

// An entry is 64 bytes: the loop reaches the next entry by a constant step or
// a pointer held in the entry, not by an index it has to scale, and goes to
// the code of its form through the label the entry holds.
struct VMDecoded {
  uint8_t op;
  uint8_t single;
  uint8_t kind;
  uint8_t count;
  uint32_t word;
  int32_t pc;
  int32_t next;
  int32_t a, b, c;
  int32_t target;   // entry number of a branch's target, -1 when it is not an instruction
  uint8_t srcA, srcB, dst, branch;
  int32_t fusedNext;  // entry after a fused form's instructions
  union {
    CCode* callee;  // call.i of a script (above), null until resolved
    double num;     // a fused form's number constant (above)
  };
  // The entry a branch (or a fused form's branch) goes to; for a resolved
  // call.i of a script, the callee's first entry.
  const VMDecoded* jump;
  // Where the plain loop runs op (VM_LoopLabel).
  const void* label;
};
static_assert(sizeof(VMDecoded) == 64, "one entry a cache line");

// Decodes a buffer once (after Prepare); returns its entries.
VMDecoded* VM_Decode(VMBuffer* buffer);
