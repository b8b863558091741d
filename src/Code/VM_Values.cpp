// The value instructions: conv, mul, div, rem, mod, add, sub, and, or, xor,
// neg, not, shl, shr and the comparisons of set, with their typed semantics.
//
// Each handler classes its operands (double, float, int32, int64, bool,
// string; a variable by its value's kind), computes into a local result,
// releases what the operands held, and only then writes the result where the
// operands were: the result entry is a value when either declared type was
// variable, else an entry of the result's own class.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>

#include "Code/Code_Args.h"
#include "Code/VM_Stack.h"
#include "Javascript/Value_Compare.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"

using namespace vmstack;

namespace {

// The class an operand is computed as, which can differ from its declared type. A variable holding
// a bool is classed C_D, so C_B comes from a declared bool entry or from a conversion made here.
// C_D is first, so a zero-initialised Result is the number 0.0.
enum Cls { C_D, C_F, C_I, C_L, C_B, C_S, C_U, C_BAD };

// One operand decoded from the stack. The field that c selects holds the payload, and s is
// borrowed from the entry, so it may be used only until Release. StringToD and the conversions may
// rewrite c, while type, size and at keep describing the entry itself, because Release needs them
// to free what is really there.
struct Operand {
  Cls c;
  double d;
  float fl;
  int32_t i;
  int64_t l;
  RefString* s;
  uint32_t kind;  // of a variable operand
  int type;
  int size;
  uint8_t* at;
};

// A null string or a null text reads as "", so the parsing, joining and comparing code can use the
// pointer without a check.
const char* Text(const Operand& o) { return o.s != nullptr && o.s->text != nullptr ? o.s->text : ""; }

// Reads the entry of a declared type at p; false when the stack does not
// hold such an entry there.
bool Load(VMFrame* f, uint8_t* p, int type, Operand* o) {
  *o = Operand{};
  o->type = type;
  o->at = p;
  o->size = VM_GetStackEntrySize(type);
  // The bounds test comes before any tag is read: an entry that reaches past the current call
  // level's record must not be looked at, since the words there belong to the record.
  if (o->size == 0 || !Has(f, p, o->size)) return false;
  // Every word must be raw, not just the first. A double read over a string entry would otherwise
  // turn a pointer into a number, and the result written there would lose the reference.
  if (type != VMTYPE_STRING && type != VMTYPE_VARIABLE && !IsRaw(f, p, o->size)) return false;
  switch (type) {
    case VMTYPE_DOUBLE: o->c = C_D; o->d = Read<double>(p); return true;
    case VMTYPE_FLOAT: o->c = C_F; o->fl = Read<float>(p); return true;
    case VMTYPE_INT32: o->c = C_I; o->i = Read<int32_t>(p); return true;
    case VMTYPE_INT64: o->c = C_L; o->l = Read<int64_t>(p); return true;
    // A bool entry is true whenever it is not 0 (neg.b of true leaves -1, and
    // push.b takes any word): every instruction reads it as 0 or 1.
    case VMTYPE_BOOL: o->c = C_B; o->i = Read<int32_t>(p) != 0 ? 1 : 0; return true;
    case VMTYPE_STRING:
      if (!IsString(f, p)) return false;
      o->c = C_S;
      o->s = Read<RefString*>(p);
      return true;
    case VMTYPE_VARIABLE: {
      if (!IsValue(f, p)) return false;
      // A bitwise copy that takes no reference. The stack entry stays the owner, so the copy must
      // not be freed.
      const RValue copy = LoadValue(p);
      const RValue* v = &copy;
      o->kind = RValue_Kind(v);
      switch (o->kind) {
        case VALUE_REAL:
        // A bool inside a variable is read through val and takes part in arithmetic as a number,
        // whereas a declared bool entry is refused there (see IsNum).
        case VALUE_BOOL: o->c = C_D; o->d = v->val; break;
        case VALUE_STRING: o->c = C_S; o->s = v->pRefString; break;
        case VALUE_INT32: o->c = C_I; o->i = v->v32; break;
        case VALUE_INT64: o->c = C_L; o->l = v->v64; break;
        case VALUE_UNDEFINED: o->c = C_U; break;
        // Other kinds, null and unset among them, still load successfully. The caller reports them
        // from o->kind, which lets each instruction use its own wording and lets comparisons and
        // conv accept some of them.
        default: o->c = C_BAD; break;
      }
      return true;
    }
    default:
      return false;
  }
}

// The script-object forms also take an operand of type 9: it holds no stack
// room and enters as undefined.
constexpr int kUndefinedOperandType = 9;
// For type 9 size stays 0, so a left operand is then looked up at the same address as the right
// one. With type 9 on the right and a variable on the left, the variable is read at sp and 16
// bytes are consumed.
bool LoadScriptOperand(VMFrame* f, uint8_t* p, int type, Operand* o) {
  if (type != kUndefinedOperandType) return Load(f, p, type, o);
  *o = Operand{};
  o->type = type;
  o->at = p;
  o->c = C_U;
  o->kind = VALUE_UNDEFINED;
  return true;
}

// Frees by declared type, not by class: after StringToD an operand has class C_D while its entry
// still holds the string. Marking the words raw afterwards keeps a later release from finding the
// same reference again.
void Release(VMFrame* f, Operand& o) {
  ReleaseEntry(f, o.at, o.type);
  MarkRaw(f, o.at, o.size);
}

const char* KindProblem(uint32_t kind) {
  switch (kind) {
    case VALUE_ARRAY: return "illegal array use";
    case VALUE_PTR: return "illegal pointer use";
    case VALUE_UNDEFINED: return "undefined value";
    default: return "Malformed variable";
  }
}

// A variable operand of a kind the typed semantics cannot use. Side 0 names
// no side ("DoShl :: ..." for shl's top operand).
bool BadKind(VMFrame* f, const char* name, const Operand& o, int side) {
  // True means the error has been reported and the caller must return its sp unchanged. The
  // operands are then still on the stack, tagged, with their references.
  if (o.c != C_BAD && o.c != C_U) return false;
  if (side == 0)
    Fail(f, "%s :: %s", name, KindProblem(o.kind));
  else
    Fail(f, "%s :%d: %s", name, side, KindProblem(o.kind));
  return true;
}

// mul names no handler and words the other kinds its own way; its left
// operand holding an array is "malformed" too.
const char* MulKindProblem(uint32_t kind, bool left) {
  switch (kind) {
    case VALUE_ARRAY: return left ? "Variable is malformed" : "illegal array use";
    case VALUE_PTR:
    case VALUE_UNDEFINED: return KindProblem(kind);
    default: return "Variable is malformed";
  }
}

// A computed result before it goes on the stack; c says which field counts. The reference in s
// passes to the stack entry that WriteResult makes.
struct Result {
  Cls c;
  double d;
  int32_t i;
  int64_t l;
  RefString* s;  // owned
};

// Writes the result over the operands (already released) and returns the new
// stack pointer.
uint8_t* WriteResult(VMFrame* f, uint8_t* sp, int consumed, bool asValue, const Result& r) {
  // The high end of the operands is the fixed point, and the result is placed to finish there. Two
  // int32 entries consume 8 bytes and an int32 result lands at sp + 4; a variable and an int32
  // consume 20 and a value lands at sp + 4.
  uint8_t* end = sp + consumed;
  if (asValue) {
    RValue v;
    v.flags = 0;
    switch (r.c) {
      case C_I: RValue_MakeInt32(&v, r.i); break;
      case C_L: RValue_MakeInt64(&v, r.l); break;
      case C_B: RValue_MakeBool(&v, r.i != 0); break;
      case C_S:
        v.pRefString = r.s;
        v.kind = VALUE_STRING;
        break;
      default: RValue_MakeReal(&v, r.d); break;
    }
    // The value needs more bytes than the operands gave back, as when two int32 entries (8 bytes)
    // make a value: 8 more bytes are asked for below sp. Growing the block may change the pointer,
    // so end is worked out again from p.
    if (end - 16 < f->stackBlock) {
      uint8_t* p = end - consumed;
      if (!Room(f, &p, 16 - consumed)) return sp;
      end = p + consumed;
    }
    memcpy(end - 16, &v, 16);
    MarkValue(f, end - 16);
    return end - 16;
  }
  // The narrow results can also be wider than their operand: an int32 converted to double consumes
  // 4 bytes and needs 8, which the room check below provides for.
  int size = r.c == C_I || r.c == C_B ? 4 : 8;
  uint8_t* at = end - size;
  if (at < f->stackBlock) {
    uint8_t* p = end - consumed;
    if (!Room(f, &p, size - consumed)) return sp;
    end = p + consumed;
    at = end - size;
  }
  switch (r.c) {
    case C_I:
    case C_B: Write<int32_t>(at, r.i); MarkRaw(f, at, 4); break;
    case C_L: Write<int64_t>(at, r.l); MarkRaw(f, at, 8); break;
    case C_S: Write<RefString*>(at, r.s); MarkString(f, at); break;
    default: Write<double>(at, r.d); MarkRaw(f, at, 8); break;
  }
  return at;
}

// Reads a string operand as a number (strtod); reports as the handler when
// nothing can be read.
bool StringToD(VMFrame* f, Operand& o, const char* name, int side, bool sideInMessage) {
  // Other classes pass through untouched, so callers may run this on both operands without looking
  // first.
  if (o.c != C_S) return true;
  const char* text = Text(o);
  char* end = nullptr;
  double d = strtod(text, &end);
  // Nothing was read, as for "" or "abc". Text that merely begins with a number is accepted up to
  // where the number stops, so "12abc" gives 12.
  if (end == text) {
    Error_Raise("unable to convert string \"%s\" to float", text);
    if (sideInMessage)
      Fail(f, "%s :%d: Execution Engine - Cannot operate on string type", name, side);
    else
      Fail(f, "%s :: Execution Engine - Cannot operate on string type", name);
    return false;
  }
  // Only the class changes. The type still says string or variable, so the reference is released
  // with the entry.
  o.c = C_D;
  o.d = d;
  return true;
}

// An int64 beyond 2^53 may be rounded here. Classes that have no number give 0.0.
double AsD(const Operand& o) {
  switch (o.c) {
    case C_D: return o.d;
    case C_F: return double(o.fl);
    case C_I:
    case C_B: return double(o.i);
    case C_L: return double(o.l);
    default: return 0.0;
  }
}
// A class other than int64 or double is read from i, which is right for int32 and bool only. The
// callers therefore check the classes before they come here.
int64_t AsL(const Operand& o) { return o.c == C_L ? o.l : o.c == C_D ? Real_ToInt64(o.d) : int64_t(o.i); }
// Bool and float entries are left out, so arithmetic on them ends in "Execution Error" unless an
// instruction handles the pair itself, as and and or do with bools.
bool IsNum(Cls c) { return c == C_D || c == C_I || c == C_L; }

// The order is that of kNames, which is indexed by these values.
enum BinOp { OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_REM, OP_MOD, OP_AND, OP_OR, OP_XOR, OP_SHL, OP_SHR };
// An operand as a script value, borrowed from the stack (never released).
RValue BorrowedValue(const Operand& o) {
  // Declared int32 and int64 entries become real numbers, so a large int64 can lose low bits; a
  // bool stays a bool. Type 9 falls to the default and becomes undefined. The references stay with
  // the stack entry, so the value is good only until Release.
  RValue v = {};
  switch (o.type) {
    case VMTYPE_DOUBLE: RValue_MakeReal(&v, o.d); break;
    case VMTYPE_FLOAT: RValue_MakeReal(&v, double(o.fl)); break;
    case VMTYPE_INT32: RValue_MakeReal(&v, double(o.i)); break;
    case VMTYPE_INT64: RValue_MakeReal(&v, double(o.l)); break;
    case VMTYPE_BOOL: RValue_MakeBool(&v, o.i != 0); break;
    case VMTYPE_STRING:
      v.pRefString = o.s;
      v.kind = VALUE_STRING;
      break;
    case VMTYPE_VARIABLE: v = LoadValue(o.at); break;
    default: v.kind = VALUE_UNDEFINED; break;
  }
  return v;
}

// The script-object forms of the two-operand instructions, chosen by the
// semantics field (bits 8-11): add 1 and 2; sub, mul, div, mod 1; and, or,
// xor, shl, shr any value but 0.
bool ScriptSemantics(BinOp op, int sem) {
  switch (op) {
    case OP_ADD: return sem == 1 || sem == 2;
    case OP_SUB:
    case OP_MUL:
    case OP_DIV:
    case OP_MOD: return sem == 1;
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_SHL:
    case OP_SHR: return sem != 0;
    default: return false;
  }
}

// The messages of one operator: before and after go into the ReferenceError for an unset left or
// right operand, the other two into the TypeError when an operand cannot be converted.
struct ScriptOpTexts {
  const char* before;
  const char* after;
  const char* leftNumber;
  const char* rightNumber;
};

// The default serves shr. rem has no script-object form, so ScriptSemantics keeps it from getting
// here.
ScriptOpTexts TextsOf(BinOp op, int sem) {
  switch (op) {
    case OP_ADD:
      return sem == 1 ? ScriptOpTexts{"could not find variable before '+' operator", "could not find variable after '+' operator",
                                      "Could not convert left-hand-side of add operator to a number",
                                      "Could not convert right-hand-side of add operator to a number"}
                      : ScriptOpTexts{"could not find variable before '+'", "could not find variable after '+'",
                                      "Could not convert left-hand-side of add operator to a number # 2",
                                      "Could not convert right-hand-side of add operator to a number # 2"};
    case OP_SUB:
      return {"could not find variable before '-'", "could not find variable after '-'",
              "Could not convert left-hand-side of subtraction operator to a number",
              "Could not convert right-hand-side of subtraction operator to a number"};
    case OP_MUL:
      return {"could not find lhs variable on multiply", "could not find lhs variable on multiply",
              "Could not convert left-hand-side of '*' operator to a number",
              "Could not convert right-hand-side of '*' operator to a number"};
    case OP_DIV:
      return {"could not find lhs variable on div", "could not find lhs variable on div",
              "Could not convert left-hand-side of '/' operator to a number",
              "Could not convert right-hand-side of '/' operator to a number"};
    case OP_MOD:
      return {"could not find lhs variable on mod", "could not find lhs variable on mod",
              "Could not convert left-hand-side of '%' operator to a number",
              "Could not convert right-hand-side of '%' operator to a number"};
    case OP_AND:
      return {"could not find variable before '&'", "could not find variable after '&'",
              "DoAnd - could not convert lhs expr to a number", "DoAnd - could not convert rhs expr to a number"};
    case OP_OR:
      return {"could not find variable before '|'", "could not find variable after '|'",
              "DoOr - could not convert lhs expr to a number", "DoOr - could not convert rhs expr to a number"};
    case OP_XOR:
      return {"could not find variable before '^'", "could not find variable after '^'",
              "DoXor - could not convert lhs expr to a number", "DoXor - could not convert rhs expr to a number"};
    case OP_SHL:
      return {"could not find variable before '<<'", "could not find variable after '<<'",
              "DoShl - could not convert lhs expr to a number", "DoShl - could not convert rhs expr to a number"};
    default:
      return {"could not find variable before '>>'", "could not find variable after '>>'",
              "DoShr - could not convert lhs expr to a number", "DoShr - could not convert rhs expr to a number"};
  }
}

// A conversion by a runtime routine; false after a TypeError or with an
// exception already unwinding.
bool ScriptConvert(int (*convert)(RValue*, const RValue*), RValue* out, const RValue* in, const char* message) {
  // Set to unset first so that RValue_Free below has a defined value to work on, even when the
  // routine fails before it writes anything.
  RValue_InitUnset(out);
  int status = convert(out, in);
  if (status == 0) return true;
  RValue_Free(out);
  // Only status 1 raises the TypeError, and not while an exception is unwinding, which would put
  // the new error in place of the script's own.
  if (status == 1 && !JS_Unwinding()) JS_ThrowTypeError(message);
  return false;
}

// Two texts joined, built once in the block the result keeps. A string's
// length is 32-bit: a join past the longest string is the runtime error, and
// its result the empty string.
RefString* JoinTexts(const char* left, const char* right) {
  const size_t a = strlen(left), b = strlen(right);
  if (a + b > kMaxStringBytes) {
    Error_Raise("string too long: unable to join %zu bytes to %zu", b, a);
    return RefString_New("");
  }
  // One byte more than the joined length. For texts of 3 and 4 bytes the block has 8 bytes: the
  // second copy takes 5, bringing the terminator along, and the string's length is 7. The limit
  // test above keeps the length within int32_t.
  auto* out = static_cast<char*>(MemoryManager_Alloc(a + b + 1, __FILE__, __LINE__, false));
  memcpy(out, left, a);
  memcpy(out + a, right, b + 1);
  return RefString_Adopt(out, int32_t(a + b));
}

// The script-object path for two operands: load, refuse unset operands, convert left before right,
// compute, then release and write a value. Conversions may throw, so every failing path returns sp
// with the operands still on the stack, and nothing is released until the result is ready.
uint8_t* ScriptObjectBinary(uint32_t word, uint8_t* sp, VMFrame* f, BinOp op, int sem, const char* name) {
  int t1 = int(Instr_Type1(word)), t2 = int(Instr_Type2(word));
  Operand right, left;
  // The right operand was pushed last and lies at sp; the left one begins right.size bytes above
  // it. The first type field belongs to the right operand.
  if (!LoadScriptOperand(f, sp, t1, &right) || !LoadScriptOperand(f, sp + right.size, t2, &left)) {
    BadStack(f, name);
    return sp;
  }
  ScriptOpTexts texts = TextsOf(op, sem);
  RValue x = BorrowedValue(left), y = BorrowedValue(right);
  if (RValue_Kind(&x) == VALUE_UNSET) {
    JS_ThrowReferenceError(texts.before);
    return sp;
  }
  if (RValue_Kind(&y) == VALUE_UNSET) {
    JS_ThrowReferenceError(texts.after);
    return sp;
  }
  Result r = {};
  r.c = C_D;
  RValue a, b;
  // Form 1 reduces both sides to primitives and then chooses between joining and adding. Form 2
  // takes the numeric branch further down. For "1" and "2", form 1 gives "12" and form 2 gives 3.
  if (op == OP_ADD && sem == 1) {
    RValue px, py;
    RValue_InitUnset(&px);
    RValue_InitUnset(&py);
    if (!ScriptConvert([](RValue* o, const RValue* i) { return F_JS_ToPrimitive(o, i, 2); }, &px, &x,
                       "Could not convert left-hand-side of add operator to a primitive"))
      return sp;
    if (!ScriptConvert([](RValue* o, const RValue* i) { return F_JS_ToPrimitive(o, i, 2); }, &py, &y,
                       "Could not convert right-hand-side of add operator to a primitive")) {
      RValue_Free(&px);
      return sp;
    }
    bool ok;
    // Tested on the primitives and not on the operands, because an object may turn into a string.
    // One string is enough to make a join: 1 and "2" give "12".
    if (RValue_Kind(&px) == VALUE_STRING || RValue_Kind(&py) == VALUE_STRING) {
      ok = ScriptConvert(JS_ToString, &a, &px, texts.leftNumber) && ScriptConvert(JS_ToString, &b, &py, texts.rightNumber);
      if (ok) {
        r.c = C_S;
        r.s = JoinTexts(RValue_StringText(&a) ? RValue_StringText(&a) : "",
                        RValue_StringText(&b) ? RValue_StringText(&b) : "");
      }
    } else {
      ok = ScriptConvert(JS_ToNumber, &a, &px, texts.leftNumber) && ScriptConvert(JS_ToNumber, &b, &py, texts.rightNumber);
      if (ok) r.d = a.val + b.val;
    }
    // The temporaries own what the conversions produced, so they are freed on success and failure
    // alike. The joined text is already a string of its own by now.
    RValue_Free(&a);
    RValue_Free(&b);
    RValue_Free(&px);
    RValue_Free(&py);
    if (!ok) return sp;
  } else if (op == OP_AND || op == OP_OR || op == OP_XOR || op == OP_SHL || op == OP_SHR) {
    // Bit 15 of the instruction word, outside the semantics field, makes shr unsigned. The left
    // operand is then converted with JS_ToUint32, so -1 shifted by 0 gives 4294967295.
    bool unsignedShift = op == OP_SHR && (word & 0x8000) != 0;
    if (!ScriptConvert(unsignedShift ? JS_ToUint32 : JS_ToInt32, &a, &x, texts.leftNumber)) return sp;
    if (!ScriptConvert(op == OP_SHL || op == OP_SHR ? JS_ToUint32 : JS_ToInt32, &b, &y, texts.rightNumber)) return sp;
    // The count uses its low five bits: 33 shifts by 1.
    uint32_t count = uint32_t(int64_t(b.val)) & 31;
    // Through int64 first, because a JS_ToUint32 result such as 4294967295 does not fit an int32
    // and converting the double directly would be undefined.
    int32_t l = int32_t(int64_t(a.val)), rr = int32_t(int64_t(b.val));
    switch (op) {
      case OP_AND: r.d = double(l & rr); break;
      case OP_OR: r.d = double(l | rr); break;
      case OP_XOR: r.d = double(l ^ rr); break;
      // Shifted as unsigned to avoid signed overflow, then read as signed: 1 shifted by 31 gives
      // -2147483648.
      case OP_SHL: r.d = double(int32_t(uint32_t(l) << count)); break;
      default:
        if (unsignedShift) {
          uint64_t u = uint64_t(a.val);
          // The mask keeps the 32 - count bits that can remain: 0xFFFFFFFF shifted by 28 leaves
          // four bits, 15. The 1 is 64 bits wide because a count of 0 shifts it by 32.
          r.d = double((u >> count) & ((uint64_t(1) << (32 - count)) - 1));
        } else {
          r.d = double(l >> count);
        }
        break;
    }
  } else {
    if (!ScriptConvert(JS_ToNumber, &a, &x, texts.leftNumber) || !ScriptConvert(JS_ToNumber, &b, &y, texts.rightNumber))
      return sp;
    // Plain double arithmetic. Dividing by zero gives an infinity or NaN here, not the "Divide by
    // zero" error of the typed path.
    double l = a.val, rr = b.val;
    switch (op) {
      case OP_ADD: r.d = l + rr; break;
      case OP_SUB: r.d = l - rr; break;
      case OP_MUL: r.d = l * rr; break;
      case OP_DIV: r.d = l / rr; break;
      default: {
        uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
        double nan;
        memcpy(&nan, &bits, sizeof nan);
        // The special cases come before fmod: NaN on either side, an infinite dividend or a zero
        // divisor give NaN; an infinite divisor or a zero dividend gives the dividend back, so 5 %
        // infinity is 5 and -0 keeps its sign. Otherwise the result has the dividend's sign: -5 %
        // 3 is -2.
        if (std::isnan(l) || std::isnan(rr) || std::isinf(l) || rr == 0.0) r.d = nan;
        else if (std::isinf(rr) || l == 0.0) r.d = l;
        else r.d = std::fmod(l, rr);
        break;
      }
    }
  }
  // The result is a value even when both operands were plain entries, so WriteResult may have to
  // make room below sp.
  int consumed = right.size + left.size;
  Release(f, right);
  Release(f, left);
  return WriteResult(f, sp, consumed, true, r);
}


// Indexed by BinOp; the two lists must stay in the same order.
const char* const kNames[] = {"DoAdd", "DoSub", "DoMul", "DoDiv", "DoRem", "DoMod",
                              "DoAnd", "DoOr",  "DoXor", "DoShl", "DoShr"};

// The text count times. A result past the longest string is the runtime
// error "string too long", as a join past it is, and gives the empty string:
// never a shorter text passed off as the whole.
RefString* Repeat(const char* text, int64_t count) {
  size_t length = strlen(text);
  // An empty text has to leave here, since the limit test below divides by its length.
  if (count <= 0 || length == 0) return RefString_New("");
  // Compared by division: length * count may not fit 64 bits.
  if (uint64_t(count) > kMaxStringBytes / length) {
    Error_Raise("string too long: unable to repeat %zu bytes %lld times", length, static_cast<long long>(count));
    return RefString_New("");
  }
  // The text once, then what is there doubled until the length is reached:
  // a few copies whatever the count. It is built in the block the result
  // keeps, so the peak is the result's size, not twice it.
  size_t total = length * size_t(count);
  auto* out = static_cast<char*>(MemoryManager_Alloc(total + 1, __FILE__, __LINE__, false));
  memcpy(out, text, length);
  // For a text of 3 bytes repeated 5 times the filled length goes 3, 6, 12, 15. The last step
  // copies only the 3 bytes still needed, and source and target never overlap because n is at most
  // filled.
  for (size_t filled = length; filled < total;) {
    size_t n = std::min(filled, total - filled);
    memcpy(out + filled, out, n);
    filled += n;
  }
  out[total] = '\0';
  return RefString_Adopt(out, int32_t(total));
}

// Reads a decimal prefix: "12.7" gives 12. A number outside int64 gives the nearer limit and still
// counts as read. When nothing can be read *out is 0, the number callers work with if they go on
// after reporting.
bool StrToLL(const char* text, int64_t* out) {
  char* end = nullptr;
  errno = 0;
  *out = strtoll(text, &end, 10);
  return end != text;
}

// Returns sp so that callers can report and leave in one statement, with the operands still in
// place.
uint8_t* ExecutionError(VMFrame* f, BinOp op, uint8_t* sp) {
  if (op == OP_SUB)
    Fail(f, "DoSub:: Execution Error");
  else
    Fail(f, "%s :: Execution Error", kNames[op]);
  return sp;
}

uint8_t* DivideByZero(VMFrame* f, BinOp op, uint8_t* sp) {
  Fail(f, "%s :: Divide by zero", kNames[op]);
  return sp;
}

// Counts wrap at the width of the shifted operand, which keeps the C++ shifts defined: 33 becomes
// 1 for 32 bits and stays 33 for 64.
int32_t Shift32(int64_t count) { return int32_t(count & 31); }
int32_t Shift64(int64_t count) { return int32_t(count & 63); }
// An integer count is first cut to its low byte, which leaves the five or six bits used later
// unchanged; -1 becomes 255 and then 31 or 63.
int64_t CountOf(const Operand& o) { return o.c == C_D ? Real_ToInt64(o.d) : o.c == C_L ? (o.l & 0xFF) : (o.i & 0xFF); }

// The typed path for all two-operand instructions. It loads both entries, refuses unusable kinds,
// reads strings as numbers where the operator allows it, then picks the arithmetic by the pair of
// classes. Early returns hand back sp with the operands unreleased; only a finished result reaches
// the release and write at the end.
uint8_t* Binary(uint32_t word, uint8_t* sp, VMFrame* f, BinOp op) {
  const char* name = kNames[op];
  if (ScriptSemantics(op, int((word >> 8) & 0xF))) return ScriptObjectBinary(word, sp, f, op, int((word >> 8) & 0xF), name);
  int t1 = int(Instr_Type1(word)), t2 = int(Instr_Type2(word));
  Operand right, left;
  if (!Load(f, sp, t1, &right) || !Load(f, sp + right.size, t2, &left)) {
    BadStack(f, name);
    return sp;
  }
  int consumed = right.size + left.size;
  // Decided by the declared types, not by what the variables hold: two variables holding int32s
  // give a value of kind int32, not an int32 entry.
  bool asValue = t1 == VMTYPE_VARIABLE || t2 == VMTYPE_VARIABLE;
  if (op == OP_MUL) {
    if (right.c == C_BAD || right.c == C_U) {
      Fail(f, "%s", MulKindProblem(right.kind, false));
      return sp;
    }
    if (left.c == C_BAD || left.c == C_U) {
      Fail(f, "%s", MulKindProblem(left.kind, true));
      return sp;
    }
  } else if (BadKind(f, name, right, op == OP_SHL ? 0 : 1) || BadKind(f, name, left, 2)) {
    return sp;
  }
  Result r = {};
  // add and mul are left out because strings mean something else to them: add joins two texts and
  // mul repeats one. Elsewhere "10" - 4 reads the text and gives 6.
  if (op != OP_ADD && op != OP_MUL) {
    bool side = op == OP_DIV || op == OP_REM;
    if (!StringToD(f, right, name, 1, side && t1 == VMTYPE_VARIABLE) || !StringToD(f, left, name, 2, false))
      return sp;
  }
  Cls a = left.c, b = right.c;
  switch (op) {
    case OP_ADD:
    case OP_SUB:
    case OP_MUL:
    case OP_DIV: {
      // Only add and mul can still see a string here. Joining takes two strings, and a string with
      // a number works only with the number on the left: 1 + "2" is 3, while "2" + 1 is an
      // execution error.
      if (a == C_S || b == C_S) {
        if (op == OP_ADD && a == C_S && b == C_S) {
          r.c = C_S;
          r.s = JoinTexts(Text(left), Text(right));
        } else if (op == OP_ADD && b == C_S && IsNum(a)) {
          if (a == C_D) {
            char* end;
            double x = strtod(Text(right), &end);
            if (end == Text(right)) Error_Raise("unable to convert string \"%s\" to float", Text(right));
            r.c = C_D;
            // The parsed number passes through Real_ToInt32, so a whole number is added: 1.5 + "2"
            // gives 3.5.
            r.d = left.d + double(Real_ToInt32(x));
          } else {
            int64_t x = 0;
            if (!StrToLL(Text(right), &x)) Error_Raise("unable to convert string \"%s\" to int64", Text(right));
            if (a == C_I) {
              r.c = C_I;
              // The text's number is cut to its low 32 bits and the sum wraps, so the result stays
              // an int32.
              r.i = int32_t(uint32_t(left.i) + uint32_t(x));
            } else {
              r.c = C_L;
              r.l = int64_t(uint64_t(left.l) + uint64_t(x));
            }
          }
        } else if (op == OP_MUL && b == C_S && (a == C_D || a == C_I)) {
          // The number on the left is the count: 3 * "ab" gives "ababab". An int64 count is not
          // accepted and ends in the execution error.
          r.c = C_S;
          // A count past the int64 range (infinity among them) is too many
          // copies, not the negative number the conversion gives it.
          int64_t count = a == C_I                          ? left.i
                          : left.d >= 9223372036854775808.0 ? INT64_MAX
                                                            : Real_ToInt64(left.d);
          r.s = Repeat(Text(right), count);
        } else {
          return ExecutionError(f, op, sp);
        }
        break;
      }
      if (!IsNum(a) || !IsNum(b)) return ExecutionError(f, op, sp);
      // One double is enough to make the whole operation double. Division is not checked for zero
      // here and follows floating-point rules, unlike the integer branches below.
      if (a == C_D || b == C_D) {
        double x = AsD(left), y = AsD(right);
        r.c = C_D;
        r.d = op == OP_ADD ? x + y : op == OP_SUB ? x - y : op == OP_MUL ? x * y : x / y;
      } else if (a == C_I && b == C_I) {
        r.c = C_I;
        // Unsigned arithmetic makes overflow wrap instead of being undefined: 2147483647 + 1 gives
        // -2147483648.
        uint32_t x = uint32_t(left.i), y = uint32_t(right.i);
        if (op == OP_DIV) {
          if (right.i == 0) return DivideByZero(f, op, sp);
          // INT32_MIN / -1 does not fit an int32, and the division would be undefined. Negating as
          // unsigned gives the wrapped quotient, INT32_MIN; other dividends get their ordinary
          // negation.
          r.i = right.i == -1 ? int32_t(0u - x) : left.i / right.i;
        } else {
          r.i = int32_t(op == OP_ADD ? x + y : op == OP_SUB ? x - y : x * y);
        }
      } else {
        r.c = C_L;
        // An int32 paired with an int64 is sign-extended first, so the work is done in 64 bits and
        // the result is an int64.
        uint64_t x = uint64_t(AsL(left)), y = uint64_t(AsL(right));
        if (op == OP_DIV) {
          if (y == 0) return DivideByZero(f, op, sp);
          r.l = int64_t(y) == -1 ? int64_t(0 - x) : int64_t(x) / int64_t(y);
        } else {
          r.l = int64_t(op == OP_ADD ? x + y : op == OP_SUB ? x - y : x * y);
        }
      }
      break;
    }
    // Gives the whole quotient, not a remainder: 7 and 2 give 3. The remainder comes from OP_MOD.
    // The class of the result depends on the order of the operands as well as on their classes.
    case OP_REM: {
      if (!IsNum(a) || !IsNum(b)) return ExecutionError(f, op, sp);
      if (a == C_D && b == C_D) {
        // The divisor is tested as the whole number it becomes, so 0.4 counts as zero. Testing the
        // double itself would let an integer division by zero through.
        if (Real_ToInt32(std::fabs(right.d)) == 0) return DivideByZero(f, op, sp);
        int64_t y = Real_ToInt64(right.d);
        r.c = C_D;
        // A divisor of -1 is handled by negating a double, since INT64_MIN / -1 overflows.
        r.d = y == -1 ? -double(Real_ToInt64(left.d)) : double(Real_ToInt64(left.d) / y);
      } else if (a == C_D && b == C_I) {
        if (right.i == 0) return DivideByZero(f, op, sp);
        r.c = C_D;
        r.d = right.i == -1 ? -double(Real_ToInt64(left.d)) : double(Real_ToInt64(left.d) / right.i);
      } else if (a == C_D && b == C_L) {
        if (right.l == 0) return DivideByZero(f, op, sp);
        // An int64 divisor makes the result int64 even with a double on the left; an int32 divisor
        // in the branch above gives a double.
        r.c = C_L;
        r.l = right.l == -1 ? int64_t(0 - uint64_t(Real_ToInt64(left.d))) : Real_ToInt64(left.d) / right.l;
      } else if ((a == C_I || a == C_L) && b == C_D) {
        if (Real_ToInt32(std::fabs(right.d)) == 0) return DivideByZero(f, op, sp);
        r.c = C_D;
        if (a == C_I) {
          // The divisor whole, in 64 bits: cut to int32, every divisor past
          // that range (and NaN) became INT32_MIN, and INT32_MIN divided by
          // 3e9 gave 1 instead of 0.
          int64_t y = Real_ToInt64(right.d);
          r.d = y == -1 ? -double(left.i) : double(int64_t(left.i) / y);
        } else {
          int64_t y = Real_ToInt64(right.d);
          r.d = y == -1 ? -double(left.l) : double(left.l / y);
        }
      } else if (a == C_I && b == C_I) {
        if (right.i == 0) return DivideByZero(f, op, sp);
        r.c = C_I;
        r.i = right.i == -1 ? int32_t(0u - uint32_t(left.i)) : left.i / right.i;
      } else {
        // What is left are the integer pairs with at least one int64, widened to 64 bits.
        int64_t x = AsL(left), y = AsL(right);
        if (y == 0) return DivideByZero(f, op, sp);
        r.c = C_L;
        r.l = y == -1 ? int64_t(0 - uint64_t(x)) : x / y;
      }
      break;
    }
    case OP_MOD: {
      if (!IsNum(a) || !IsNum(b)) return ExecutionError(f, op, sp);
      if (a == C_D || b == C_D) {
        double y = AsD(right);
        // A double divisor closer to zero than 1e-10 counts as zero; an integer divisor must be
        // exactly 0.
        bool zero = b == C_D ? std::fabs(y) < 1e-10 : y == 0.0;
        if (zero) return DivideByZero(f, op, sp);
        r.c = C_D;
        // fmod keeps the fraction and the sign of the dividend: -7.5 mod 2 gives -1.5.
        r.d = std::fmod(AsD(left), y);
      } else if (a == C_I && b == C_I) {
        if (right.i == 0) return DivideByZero(f, op, sp);
        r.c = C_I;
        // Any remainder by -1 is 0. Answering it directly avoids INT32_MIN % -1, which is
        // undefined.
        r.i = right.i == -1 ? 0 : left.i % right.i;
      } else {
        int64_t x = AsL(left), y = AsL(right);
        if (y == 0) return DivideByZero(f, op, sp);
        r.c = C_L;
        r.l = y == -1 ? 0 : x % y;
      }
      break;
    }
    case OP_AND:
    case OP_OR:
    case OP_XOR: {
      // Works on 64 bits for all classes. Sign-extended int32 operands give the right low 32 bits,
      // so the int32 case may simply narrow the answer.
      auto apply = [op](int64_t x, int64_t y) { return op == OP_AND ? x & y : op == OP_OR ? x | y : x ^ y; };
      // Two bool entries combine logically and give a bool.
      if (a == C_B && b == C_B) {
        bool x = left.i != 0, y = right.i != 0;
        r.c = C_B;
        r.i = op == OP_AND ? (x && y) : op == OP_OR ? (x || y) : (x != y);
      } else if (op != OP_XOR && ((a == C_D && b == C_B) || (a == C_B && b == C_D))) {
        // and and or also take a double with a bool, the bool counting as 0 or 1: 5 & true gives
        // 1.0. xor has no such case and reports an execution error for the pair.
        r.c = C_D;
        r.d = double(apply(a == C_D ? Real_ToInt64(left.d) : left.i, b == C_D ? Real_ToInt64(right.d) : right.i));
      } else if (!IsNum(a) || !IsNum(b)) {
        return ExecutionError(f, op, sp);
      } else if (a == C_D || b == C_D) {
        r.c = C_D;
        r.d = double(apply(AsL(left), AsL(right)));
      } else if (a == C_I && b == C_I) {
        r.c = C_I;
        r.i = int32_t(apply(left.i, right.i));
      } else {
        r.c = C_L;
        r.l = apply(AsL(left), AsL(right));
      }
      break;
    }
    case OP_SHL:
    case OP_SHR: {
      if (!IsNum(a) || !IsNum(b) || (a == C_I && b == C_L && false)) return ExecutionError(f, op, sp);
      // Bit 15 of the instruction word selects the unsigned form of shr.
      bool unsignedShift = op == OP_SHR && (word & 0x8000) != 0;
      int64_t count = CountOf(right);
      // A double on the left is shifted as a 64-bit integer, so 1.0 << 33 gives 8589934592. An
      // int64 with a double count also lands here and gives a double.
      if (a == C_D || (a == C_L && b == C_D)) {
        uint64_t x = uint64_t(AsL(left));
        int s = Shift64(count);
        uint64_t v = op == OP_SHL ? x << s : uint64_t(int64_t(x) >> s);
        if (unsignedShift) v &= ~(uint64_t(1) << 63);
        r.c = C_D;
        r.d = op == OP_SHL ? double(int64_t(v)) : double(v);
      } else if (a == C_I && b == C_D) {
        // An int32 on the left keeps its 32-bit width although the double count makes the result a
        // double: 1 << 33.0 wraps the count to 1 and gives 2.
        uint32_t x = uint32_t(left.i);
        int s = Shift32(count);
        uint32_t v = op == OP_SHL ? x << s : uint32_t(left.i >> s);
        if (unsignedShift) v &= ~(1u << 31);
        r.c = C_D;
        r.d = op == OP_SHL ? double(int32_t(v)) : double(v);
      } else if (a == C_I && b == C_I) {
        int s = Shift32(count);
        uint32_t v = op == OP_SHL ? uint32_t(left.i) << s : uint32_t(left.i >> s);
        if (unsignedShift) v &= ~(1u << 31);
        r.c = C_I;
        r.i = int32_t(v);
      } else {
        // The pairs left over hold an int64 on one side and no double. An int64 count widens an
        // int32 operand: 1 shifted left by an int64 33 gives 8589934592.
        int s = Shift64(count);
        uint64_t x = uint64_t(AsL(left));
        uint64_t v = op == OP_SHL ? x << s : uint64_t(int64_t(x) >> s);
        if (unsignedShift) v &= ~(uint64_t(1) << 63);
        r.c = C_L;
        r.l = int64_t(v);
      }
      break;
    }
  }
  // Releasing has to wait until here because string operands are borrowed from their entries, and
  // has to precede WriteResult because the result goes over the same words and sets new tags.
  Release(f, right);
  Release(f, left);
  return WriteResult(f, sp, consumed, asValue, r);
}

// ---- comparisons ----------------------------------------------------------------------

bool Relation(int kind, double d, double eps) {
  // d is left minus right, and the kinds 1 to 6 are <, <=, ==, !=, >= and >. Differences within
  // eps count as equal: with eps 0.01, d = 0.005 satisfies 2, 3 and 5 but not 1, 4 or 6. NaN fails
  // every test, so even kind 4 is false for it.
  switch (kind) {
    case 1: return d < -eps;
    case 2: return d <= eps;
    case 3: return -eps <= d && d <= eps;
    case 4: return d < -eps || d > eps;
    case 5: return d >= -eps;
    case 6: return d > eps;
    default: return false;
  }
}

// Classes a comparison operand: variables holding int64, arrays, pointers or
// objects compare by their 64 payload bits.
bool CompareClass(VMFrame* f, Operand& o, int side) {
  // Undefined has its own class and passes through to Compare, which has a rule for it.
  if (o.type != VMTYPE_VARIABLE || o.c != C_BAD) return true;
  const RValue copy = LoadValue(o.at);
  const RValue* v = &copy;
  if (o.kind == VALUE_ARRAY || o.kind == VALUE_PTR || o.kind == VALUE_OBJECT) {
    // Two such operands are equal when their payload bits are the same, that is, by identity and
    // not by contents. Null and unset variables go on to the error below.
    o.c = C_L;
    o.l = v->v64;
    return true;
  }
  Fail(f, "DoSet :%d: Malformed variable", side);
  return false;
}

// The comparison of two classed operands; compares a string read as a number.
bool Compare(int kind, Operand left, Operand right) {
  // The operands are taken by value, because reading a string as a number rewrites its class and
  // the caller still needs its own copies for the release.
  double eps = MathEpsilon;
  Cls a = left.c, b = right.c;
  // Undefined equals only undefined: two of them satisfy <=, == and >=, and against anything else
  // only != holds.
  if (a == C_U || b == C_U) return (a == C_U && b == C_U) ? Relation(kind, 0.0, 0.0) : kind == 4;
  if (a == C_S && b == C_S) {
    int c = strcmp(Text(left), Text(right));
    // Texts are ordered by bytes. Only the sign of strcmp's answer means something, so eps is 0
    // and a difference of 1 cannot pass for equality.
    return Relation(kind, double(c), 0.0);
  }
  if (a == C_S || b == C_S) {
    // References into the local copies: what is stored in s or n below changes left or right,
    // whichever it is.
    Operand& s = a == C_S ? left : right;
    Operand& n = a == C_S ? right : left;
    if (n.c == C_B) {
      bool value;
      if (strcasecmp(Text(s), "true") == 0) {
        value = true;
      } else if (strcasecmp(Text(s), "false") == 0) {
        value = false;
      } else {
        Error_Raise("unable to convert string \"%s\" to bool", Text(s));
        value = false;
      }
      s.c = C_B;
      s.i = value ? 1 : 0;
    } else if (n.c == C_I || n.c == C_L) {
      int64_t x = 0;
      if (!StrToLL(Text(s), &x)) {
        // Text that is no number answers equality without an error: "abc" == 5 is false and "abc"
        // != 5 is true. The ordering kinds report it and then compare with 0.
        if (kind == 3 || kind == 4) return kind == 4;
        Error_Raise("unable to convert string \"%s\" to int64", Text(s));
      }
      // Against an integer the text is read as an integer, so "12.7" equals int32 12, but it
      // differs from the double 12.0, for which strtod reads 12.7.
      s.c = C_L;
      s.l = x;
    } else {
      char* end;
      double x = strtod(Text(s), &end);
      if (end == Text(s)) {
        if (kind == 3 || kind == 4) return kind == 4;
        Error_Raise("unable to convert string \"%s\" to float", Text(s));
        x = 0.0;
      }
      // Widened so that a float entry can be compared with text; left as C_F it would be stopped
      // by the test for float classes below.
      if (n.c == C_F) {
        n.c = C_D;
        n.d = double(n.fl);
      }
      s.c = C_D;
      s.d = x;
    }
    // The string side has a new class now, so the cached classes must be read again before the
    // tests below.
    a = left.c;
    b = right.c;
  }
  if (a == C_F || b == C_F || (a == C_L && b == C_B) || (a == C_B && b == C_L)) return kind == 4;
  bool integers = (a == C_I || a == C_L || a == C_B) && (b == C_I || b == C_L || b == C_B);
  double d;
  if (integers) {
    int64_t x = a == C_L ? left.l : left.i, y = b == C_L ? right.l : right.i;
    int64_t diff;
    // A difference that does not fit 64 bits, such as INT64_MAX minus -1, is replaced by its sign.
    // Subtracting the integers exactly also keeps large neighbours apart that would become the
    // same double.
    if (__builtin_sub_overflow(x, y, &diff)) return Relation(kind, x < y ? -1.0 : 1.0, 0.0);
    d = double(diff);
  } else {
    double x = AsD(left), y = AsD(right);
    d = x - y;
    // Infinity minus an infinity of the same sign is NaN; making it 0 lets the two compare as
    // equal.
    if (std::isnan(d) && std::isinf(x) && std::isinf(y)) d = 0.0;
    // A bool against a number compares the difference cut to a whole int32.
    // The cut saturates and NaN stays NaN: the plain conversion turns every
    // difference outside int32, and NaN, into INT32_MIN, which made
    // true < -1e10 hold and NaN compare as less; a number comparison keeps
    // the sign of a large difference and NaN unordered.
    if ((a == C_B && b == C_D) || (a == C_D && b == C_B))
      d = std::isnan(d) ? d : std::clamp(std::trunc(d), double(INT32_MIN), double(INT32_MAX));
  }
  return Relation(kind, d, eps);
}

}  // namespace

// The two-operand handlers differ only in the operator. Each returns the new stack pointer, or sp
// unchanged after an error.
uint8_t* DoMul(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_MUL); }
uint8_t* DoDiv(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_DIV); }
uint8_t* DoRem(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_REM); }
uint8_t* DoMod(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_MOD); }
uint8_t* DoSub(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_SUB); }
uint8_t* DoAnd(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_AND); }
uint8_t* DoOr(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_OR); }
uint8_t* DoXor(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_XOR); }
uint8_t* DoShl(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_SHL); }
uint8_t* DoShr(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) { return Binary(w, sp, f, OP_SHR); }

uint8_t* DoAdd(uint32_t w, uint8_t* sp, uint8_t*, VMFrame* f) {
  // The common cases first: two numbers, two int32s.
  if (((w >> 8) & 0xF) != 0) return Binary(w, sp, f, OP_ADD);
  // Both type fields say variable. The bounds test has to come before the tag tests. Anything that
  // does not fit falls through to Binary, which also reports the errors.
  if ((w & 0xFF0000) == 0x550000 && sp + 32 <= Limit(f) && IsValue(f, sp) && IsValue(f, sp + 16)) {
    if (KindAt(sp) == VALUE_REAL && KindAt(sp + 16) == VALUE_REAL) {
      // The sum overwrites the left value's number, so its kind and tag remain right. Real numbers
      // hold no references, so nothing has to be released.
      SetNumberAt(sp + 16, NumberAt(sp + 16) + NumberAt(sp));
      MarkRaw(f, sp, 16);
      return sp + 16;
    }
  } else if ((w & 0xFF0000) == 0x220000 && sp + 8 <= Limit(f) && IsRaw(f, sp, 8)) {
    // The left entry at sp + 4 takes the wrapped sum. Both entries are raw already, so no tag
    // changes.
    Write<int32_t>(sp + 4, int32_t(uint32_t(Read<int32_t>(sp + 4)) + uint32_t(Read<int32_t>(sp))));
    return sp + 4;
  }
  return Binary(w, sp, f, OP_ADD);
}

namespace {

// Comparison kinds 7-15: the script object runtime's comparisons.
uint8_t* ScriptObjectCompare(VMFrame* f, uint8_t* sp, int kind, Operand& right, Operand& left) {
  // The kinds up to 15 are handled below; 7 to 10 order the operands, 11 is in, 12 and 13 are
  // loose equality and its opposite, 14 and 15 the strict pair. As in ScriptObjectBinary, a
  // failing path leaves the operands where they are.
  if (kind > 15) {
    Fail(f, "DoSet :: Execution Error - comparison kind %d", kind);
    return sp;
  }
  RValue x = BorrowedValue(left), y = BorrowedValue(right);
  static const char* const kBefore[4] = {"could not find lhs variable on assignment", "could not find variable before 'in'",
                                         "could not find variable before comparison",
                                         "could not find variable before '==='/'!=='"};
  static const char* const kAfter[4] = {"could not find lhs variable on assignment", "could not find variable after 'in'",
                                        "could not find variable after comparison",
                                        "could not find variable after '==='/'!=='"};
  // Picks the wording for an unset operand: ordering, in, loose equality or strict equality.
  int group = kind <= 10 ? 0 : kind == 11 ? 1 : kind <= 13 ? 2 : 3;
  if (RValue_Kind(&x) == VALUE_UNSET) {
    JS_ThrowReferenceError(kBefore[group]);
    return sp;
  }
  if (RValue_Kind(&y) == VALUE_UNSET) {
    JS_ThrowReferenceError(kAfter[group]);
    return sp;
  }
  bool answer = false;
  RValue outcome;
  RValue_InitUnset(&outcome);
  int status = 0;
  switch (kind) {
    case 7:
    case 10: status = JS_RelationalCompare(&outcome, &x, &y, true); break;
    case 8:
    case 9: status = JS_RelationalCompare(&outcome, &y, &x, true); break;  // the right operand converts first
    case 11: {
      RValue name;
      RValue_InitUnset(&name);
      // The left operand of in is a property name and is converted before the right one is checked
      // to be an object. The name owns its text, so each way out of this case frees it.
      if (JS_ToString(&name, &x) != 0) {
        RValue_Free(&name);
        if (!JS_Unwinding()) JS_ThrowTypeError("could not convert left-hand side of in operator to a string");
        return sp;
      }
      if (RValue_Kind(&y) != VALUE_OBJECT || y.pObj == nullptr) {
        RValue_Free(&name);
        JS_ThrowTypeError("right-hand side of in operator must be an object");
        return sp;
      }
      answer = JS_HasProperty(y.pObj, RValue_StringText(&name) != nullptr ? RValue_StringText(&name) : "");
      RValue_Free(&name);
      break;
    }
    case 12:
    case 13: status = JS_LooseEquals(&outcome, &x, &y); break;
    default: answer = JS_StrictEquals(&x, &y); break;
  }
  // The unwinding test also covers the calls that return no status, such as the property lookup.
  // No answer may be pushed once an exception is on its way.
  if (status != 0 || JS_Unwinding()) {
    RValue_Free(&outcome);
    return sp;
  }
  // An outcome that is not a number means the operands have no order. Kinds 9 and 10 are negations
  // of a less-than test, so they need this as well as !truth; without it unordered operands would
  // satisfy <= and >=.
  bool defined = RValue_Kind(&outcome) == VALUE_REAL;
  bool truth = defined && outcome.val != 0.0;
  switch (kind) {
    case 7:
    case 8: answer = truth; break;
    case 9:
    case 10: answer = defined && !truth; break;
    case 12: answer = truth; break;
    case 13: answer = !truth; break;
    case 15: answer = !answer; break;
    default: break;
  }
  RValue_Free(&outcome);
  int consumed = right.size + left.size;
  Release(f, right);
  Release(f, left);
  Result r = {};
  r.c = C_B;
  r.i = answer ? 1 : 0;
  return WriteResult(f, sp, consumed, false, r);
}

}  // namespace

// The comparison kind fills all of bits 8 to 15, where the other instructions here keep a 4-bit
// semantics field. The result is a 4-byte bool entry: two variables consume 32 bytes and it lands
// at sp + 28.
uint8_t* DoSet(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  int kind = int((word >> 8) & 0xFF);
  int t1 = int(Instr_Type1(word)), t2 = int(Instr_Type2(word));
  Operand right, left;
  // Only the script kinds may take an operand of type 9; for the others Load refuses it.
  auto load = kind > 6 ? LoadScriptOperand : Load;
  if (!load(f, sp, t1, &right) || !load(f, sp + right.size, t2, &left)) {
    BadStack(f, "DoSet");
    return sp;
  }
  if (kind > 6) return ScriptObjectCompare(f, sp, kind, right, left);
  if (!CompareClass(f, right, 1) || !CompareClass(f, left, 2)) return sp;
  // Must run before the releases, since Compare reads the texts of string operands. Kind 0 is
  // false whatever the operands are.
  bool result = kind == 0 ? false : Compare(kind, left, right);
  int consumed = right.size + left.size;
  Release(f, right);
  Release(f, left);
  Result r = {};
  r.c = C_B;
  r.i = result ? 1 : 0;
  return WriteResult(f, sp, consumed, false, r);
}

// ---- unary instructions and conversions -------------------------------------------------

namespace {

// Indexes kMissing and kFailed in ScriptObjectUnary, so the order must match theirs.
enum UnaryForm { U_NEGATE, U_PLUS, U_LOGICAL_NOT, U_BINARY_NOT, U_TO_BOOLEAN, U_TO_NUMBER };

// The script-object forms of neg, not and conv.
uint8_t* ScriptObjectUnary(uint32_t word, uint8_t* sp, VMFrame* f, UnaryForm form, const char* name) {
  Operand o;
  if (!LoadScriptOperand(f, sp, int(Instr_Type1(word)), &o)) {
    BadStack(f, name);
    return sp;
  }
  static const char* const kMissing[] = {"could not find lhs variable in unary-", "could not find lhs variable in unary - #2",
                                         "could not find lhs variable in logical not",
                                         "could not find lhs variable in binary not", "could not find lhs variable on conv",
                                         "could not find lhs variable on conv"};
  // The empty entries belong to the two boolean forms, which use JS_ToBoolean and so never ask for
  // a failure text.
  static const char* const kFailed[] = {"Unary - could not convert expr to a number",
                                        "Unary - could not convert expr to a number", "",
                                        "Unary ~ could not convert expr to a number", "",
                                        "DoConv - could not convert expr to a number"};
  RValue x = BorrowedValue(o);
  if (RValue_Kind(&x) == VALUE_UNSET) {
    JS_ThrowReferenceError(kMissing[form]);
    return sp;
  }
  Result r = {};
  bool asValue = true;
  if (form == U_LOGICAL_NOT || form == U_TO_BOOLEAN) {
    bool b = JS_ToBoolean(&x);
    r.c = C_B;
    r.i = (form == U_LOGICAL_NOT ? !b : b) ? 1 : 0;
    // A truth value goes on the stack as a bool entry; the numeric forms leave a value.
    asValue = false;
  } else {
    RValue n;
    if (!ScriptConvert(form == U_BINARY_NOT ? JS_ToInt32 : JS_ToNumber, &n, &x, kFailed[form])) return sp;
    r.c = C_D;
    // Plus and conversion to a number pass the converted number on as it is. The binary not works
    // on 32 bits: 5 gives -6.
    r.d = form == U_NEGATE ? -n.val : form == U_BINARY_NOT ? double(~int32_t(int64_t(n.val))) : n.val;
  }
  int consumed = o.size;
  Release(f, o);
  return WriteResult(f, sp, consumed, asValue, r);
}

}  // namespace


uint8_t* DoNeg(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  int sem = int((word >> 8) & 0xF);
  if (sem == 1 || sem == 2) return ScriptObjectUnary(word, sp, f, sem == 1 ? U_NEGATE : U_PLUS, "DoNeg");
  Operand o;
  int t = int(Instr_Type1(word));
  if (!Load(f, sp, t, &o)) {
    BadStack(f, "DoNeg");
    return sp;
  }
  // Declared numbers are changed in place, since size and tag stay the same. Integers are negated
  // as unsigned, so the smallest int32 or int64 gives itself instead of overflowing. Strings and
  // variables go on below.
  switch (t) {
    case VMTYPE_DOUBLE: Write<double>(sp, -o.d); return sp;
    case VMTYPE_FLOAT: Write<float>(sp, -o.fl); return sp;
    case VMTYPE_INT64: Write<int64_t>(sp, int64_t(0 - uint64_t(o.l))); return sp;
    case VMTYPE_INT32:
    case VMTYPE_BOOL: Write<int32_t>(sp, int32_t(0u - uint32_t(o.i))); return sp;
    default: break;
  }
  if (BadKind(f, "DoNeg", o, 1)) return sp;
  // Covers a string entry and a string in a variable. Both become a real value, so an 8-byte
  // string entry grows to 16 bytes and may need room.
  if (o.c == C_S) {
    if (!StringToD(f, o, "DoNeg", 1, false)) return sp;
    int consumed = o.size;
    Release(f, o);
    Result r = {};
    r.c = C_D;
    r.d = -o.d;
    return WriteResult(f, sp, consumed, true, r);
  }
  // The payload of the value in place (its first 8 bytes).
  if (o.c == C_D) SetNumberAt(sp, -NumberAt(sp));
  // Only the payload is rewritten; kind and tag stay, so an int32 value remains an int32 value.
  if (o.c == C_I) Write<int32_t>(sp, int32_t(0u - uint32_t(Read<int32_t>(sp))));
  if (o.c == C_L) Write<int64_t>(sp, int64_t(0 - uint64_t(Read<int64_t>(sp))));
  return sp;
}

uint8_t* DoNot(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  int sem = int((word >> 8) & 0xF);
  if (sem == 1 || sem == 2) return ScriptObjectUnary(word, sp, f, sem == 1 ? U_LOGICAL_NOT : U_BINARY_NOT, "DoNot");
  Operand o;
  int t = int(Instr_Type1(word));
  if (!Load(f, sp, t, &o)) {
    BadStack(f, "DoNot");
    return sp;
  }
  // For numbers this is the bitwise complement, taken through an integer for doubles and floats:
  // 5.0 gives -6.0. A bool entry is flipped logically instead.
  switch (t) {
    case VMTYPE_DOUBLE: Write<double>(sp, double(~Real_ToInt64(o.d))); return sp;
    case VMTYPE_FLOAT: Write<float>(sp, float(~Real_ToInt32(double(o.fl)))); return sp;
    case VMTYPE_INT64: Write<int64_t>(sp, ~o.l); return sp;
    case VMTYPE_INT32: Write<int32_t>(sp, ~o.i); return sp;
    case VMTYPE_BOOL: Write<int32_t>(sp, o.i == 0 ? 1 : 0); return sp;
    default: break;
  }
  if (o.c == C_BAD || o.c == C_U) {
    Fail(f, "DoNot :: %s", o.kind == VALUE_ARRAY ? "illegal array use" : "Malformed variable");
    return sp;
  }
  if (o.c == C_S) {
    if (!StringToD(f, o, "DoNot", 1, false)) return sp;
    int consumed = o.size;
    Release(f, o);
    Result r = {};
    r.c = C_D;
    r.d = double(~Real_ToInt64(o.d));
    return WriteResult(f, sp, consumed, true, r);
  }
  if (o.c == C_D) SetNumberAt(sp, double(~Real_ToInt64(NumberAt(sp))));
  if (o.c == C_I) Write<int32_t>(sp, ~Read<int32_t>(sp));
  if (o.c == C_L) Write<int64_t>(sp, ~Read<int64_t>(sp));
  return sp;
}

uint8_t* DoConvIntToVar(uint32_t, uint8_t* sp, uint8_t*, VMFrame* f) {
  if (!Has(f, sp, 4) || !IsRaw(f, sp, 4)) {
    BadStack(f, "DoConv");
    return sp;
  }
  int32_t n = Read<int32_t>(sp);
  // Room is asked for from above the int32, so its own 4 bytes are used again and the stack grows
  // by 12. n is read beforehand, as growing may change p. The number becomes a real, as in DoConv.
  uint8_t* p = sp + 4;
  if (!Room(f, &p, 16)) return sp;
  RValue v;
  RValue_MakeReal(&v, double(n));
  StoreValue(p - 16, v);
  MarkValue(f, p - 16);
  return p - 16;
}

uint8_t* DoConv(uint32_t word, uint8_t* sp, uint8_t*, VMFrame* f) {
  int sem = int((word >> 8) & 0xF);
  // Tested as single bits, so a field of 3 also means conversion to boolean.
  if ((sem & 1) != 0) return ScriptObjectUnary(word, sp, f, U_TO_BOOLEAN, "DoConv");
  if ((sem & 2) != 0) return ScriptObjectUnary(word, sp, f, U_TO_NUMBER, "DoConv");
  int from = int(Instr_Type1(word)), to = int(Instr_Type2(word));
  Operand o;
  if (from > int(VMTYPE_STRING) || to > int(VMTYPE_STRING) || (from == VMTYPE_VARIABLE && to == VMTYPE_VARIABLE)) {
    Fail(f, "DoConv :: Execution Error");
    return sp;
  }
  if (!Load(f, sp, from, &o)) {
    BadStack(f, "DoConv");
    return sp;
  }
  if (from == VMTYPE_VARIABLE && (o.c == C_BAD || o.c == C_U)) {
    // Undefined and null convert to false. Only the class changes here; the type stays variable
    // for the release. For any other target they are an error.
    if (to == VMTYPE_BOOL && (o.kind == VALUE_UNDEFINED || o.kind == VALUE_NULL)) {
      o.c = C_B;
      o.i = 0;
    } else if (o.kind == VALUE_UNSET) {
      Fail(f, "DoConv :1: Could not find variable");
      return sp;
    } else {
      Fail(f, "DoConv :1: %s", o.kind == VALUE_UNDEFINED || o.kind == VALUE_NULL ? "illegal undefined/null use"
                                                                                 : KindProblem(o.kind));
      return sp;
    }
  }
  // Every float fits a double exactly, so one class fewer has to be handled below.
  if (o.c == C_F) {
    o.c = C_D;
    o.d = double(o.fl);
    if (to == VMTYPE_FLOAT) {
      return sp;  // a copy
    }
  }
  int consumed = o.size;
  Result r = {};
  char buffer[64];
  const char* text = nullptr;
  switch (o.c) {
    // The text is made for every numeric source but used only when the target is a string. %g
    // keeps six significant digits: 1234567.0 becomes "1.23457e+06".
    case C_D: snprintf(buffer, sizeof buffer, "%g", o.d); text = buffer; break;
    case C_I: snprintf(buffer, sizeof buffer, "%d", o.i); text = buffer; break;
    case C_L: snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(o.l)); text = buffer; break;
    case C_B: text = o.i != 0 ? "true" : "false"; break;
    default: break;
  }
  bool asValue = to == VMTYPE_VARIABLE;
  bool floatTarget = false;
  float single = 0.0f;
  switch (to) {
    case VMTYPE_DOUBLE:
    case VMTYPE_FLOAT:
    case VMTYPE_VARIABLE:
      if (o.c == C_S) {
        if (to == VMTYPE_VARIABLE) {
          // The string moves into the value.
          RefString* s = o.s;
          // The extra reference has to be taken before Release drops the entry's own, which might
          // be the last one.
          if (s != nullptr) RefString_Inc(s);
          Release(f, o);
          r.c = C_S;
          r.s = s != nullptr ? s : RefString_New("");
          return WriteResult(f, sp, consumed, true, r);
        }
        char* end;
        r.d = strtod(Text(o), &end);
        if (end == Text(o)) Error_Raise("unable to convert string \"%s\" to float", Text(o));
      } else {
        r.d = AsD(o);
      }
      r.c = C_D;
      // A variable keeps int64 and bool as their own kinds, while an int32 arrives as a real
      // number.
      if (to == VMTYPE_VARIABLE && o.c == C_L) {
        r.c = C_L;
        r.l = o.l;
      } else if (to == VMTYPE_VARIABLE && o.c == C_B) {
        r.c = C_B;
        r.i = o.i;
      }
      if (to == VMTYPE_FLOAT) {
        // Result has no float class, so the float is carried beside it and written at the end
        // without WriteResult.
        floatTarget = true;
        // An int64 rounds once, straight to single precision: going through
        // the double first can round a value twice and land on the wrong side.
        single = o.c == C_L ? float(o.l) : float(r.d);
      }
      break;
    case VMTYPE_INT32:
      r.c = C_I;
      if (o.c == C_S) {
        int64_t x = 0;
        if (!StrToLL(Text(o), &x)) Error_Raise("unable to convert string \"%s\" to int64", Text(o));
        // Narrowing keeps the low 32 bits: "4294967297" gives 1.
        r.i = int32_t(x);
      } else {
        r.i = o.c == C_D ? Real_ToInt32(o.d) : o.c == C_L ? int32_t(o.l) : o.i;
      }
      break;
    case VMTYPE_INT64:
      r.c = C_L;
      if (o.c == C_S) {
        if (!StrToLL(Text(o), &r.l)) Error_Raise("unable to convert string \"%s\" to int64", Text(o));
      } else {
        r.l = o.c == C_D ? Real_ToInt64(o.d) : o.c == C_L ? o.l : int64_t(o.i);
      }
      break;
    case VMTYPE_BOOL:
      r.c = C_B;
      if (o.c == C_S) {
        char* end;
        double x = strtod(Text(o), &end);
        if (end != Text(o)) {
          // A number in the text is tried before the words true and false, with the threshold used
          // for doubles: "0.4" is false and "1" is true.
          r.i = x > 0.5;
        } else if (strcasecmp(Text(o), "true") == 0) {
          r.i = 1;
        } else if (strcasecmp(Text(o), "false") == 0) {
          r.i = 0;
        } else {
          Error_Raise("unable to convert string \"%s\" to bool", Text(o));
          r.i = 0;
        }
      } else {
        // Doubles must exceed 0.5 and integers must exceed 0, so negative numbers convert to
        // false.
        r.i = o.c == C_D ? o.d > 0.5 : o.c == C_L ? o.l > 0 : o.i > 0;
      }
      break;
    case VMTYPE_STRING:
      if (o.c == C_S) {
        if (from == VMTYPE_STRING) return sp;
        RefString* s = o.s;
        // As for the variable target, the reference is taken before the value gives up its own.
        // Here the result is an 8-byte string entry at the high end of the 16-byte value.
        if (s != nullptr) RefString_Inc(s);
        Release(f, o);
        r.c = C_S;
        r.s = s != nullptr ? s : RefString_New("");
        return WriteResult(f, sp, consumed, false, r);
      }
      r.c = C_S;
      r.s = RefString_New(text != nullptr ? text : "");
      break;
    default:
      break;
  }
  Release(f, o);
  if (floatTarget) {
    // Placed at the high end like any other result: from a double it lands at sp + 4. Every source
    // has at least 4 bytes, so no room has to be asked for.
    uint8_t* at = sp + consumed - 4;
    Write<float>(at, single);
    MarkRaw(f, at, 4);
    return at;
  }
  return WriteResult(f, sp, consumed, asValue, r);
}
