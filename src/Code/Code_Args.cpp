// Argument readers, pointer conversion and the scratch text area.
#include "Code/Code_Args.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Base/CRC32.h"
#include "Base/GrowthRule.h"
#include "Code/Code_ArgNumbers.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_NativeCall.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"

// A block of the scratch area; the newest is in front, each links the one before.
struct ScratchBlock {
  ScratchBlock* previous;
  int32_t capacity;
  int32_t used;
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

namespace {

const char* const kMainSource = "Files/Code/Code_Main";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ObjectToNumberHook g_objectToNumber = nullptr;

// ---- Scratch text ------------------------------------------------------------------

ScratchBlock* g_scratch = nullptr;
int32_t g_scratchHandedOut = 0;
// Counts the full resets, so that a mark taken before one releases nothing.
uint32_t g_scratchResets = 0;

ScratchBlock* NewScratchBlock(int32_t capacity, ScratchBlock* previous) {
  auto* b = static_cast<ScratchBlock*>(
      MemoryManager_Alloc(sizeof(ScratchBlock) + static_cast<size_t>(capacity), kMainSource, __LINE__, false));
  b->previous = previous;
  b->capacity = capacity;
  b->used = 0;
  return b;
}

// ---- Readers ---------------------------------------------------------------------------

const char* KindName(const RValue* v) { return RValue_KindName(v); }

void WrongType(const RValue* v, int n, const char* expecting) {
  Error_Raise("%s argument %d incorrect type (%s) expecting a %s", Function_CurrentName(), n + 1, KindName(v), expecting);
}

bool IsDigitLedString(const RValue* v) {
  const char* text = RValue_StringText(v);
  return text != nullptr && text[0] >= '0' && text[0] <= '9';
}

ArgNumbers* g_settled = nullptr;

// Once a conversion has thrown, the exception is on its way to the game's
// catch: the built-in reading the argument is left at once (Value_NativeCall.h).
// Outside a built-in's call the reader gives NaN, and no later argument runs
// more game code meanwhile (the game saw the throw, not what came after it).
double ObjectToNumber(const RValue* v) {
  double settled;
  if (ArgNumbers::Find(v, &settled)) return settled;
  double x = kNaN;
  if (!JS_Unwinding() && g_objectToNumber != nullptr) x = g_objectToNumber(v);
  if (JS_Unwinding()) NativeCall_ConversionThrew();
  return x;
}

// The number a digit-led string or an object stands for; false for other kinds.
bool NumberOfStringOrObject(const RValue* v, double* out) {
  if (RValue_Kind(v) == VALUE_STRING && IsDigitLedString(v)) {
    *out = JS_StringToNumber(RValue_StringText(v));
    return true;
  }
  if (RValue_Kind(v) == VALUE_OBJECT) {
    *out = ObjectToNumber(v);
    return true;
  }
  return false;
}

int32_t Low32(int64_t x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(x))); }

// The integer reading of every built-in: a whole number past the int32 range
// reads as the end of the range it lies beyond, so that id + 2^32 names
// nothing (as no table reaches INT32_MAX) and a count, size or time past the
// range is the largest; infinities likewise. An argument its built-in
// declares a bit pattern keeps its low 32 bits. NaN reads 0.
int32_t Int32OfWhole(int64_t whole, const RValue* v) {
  if (whole >= INT32_MIN && whole <= INT32_MAX) return static_cast<int32_t>(whole);
  if (NativeCall_IsBitPattern(v)) return Low32(whole);
  return whole > 0 ? INT32_MAX : INT32_MIN;
}

int32_t Int32OfReal(double x, const RValue* v) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0 || x <= -2147483649.0) {
    // Past the int64 range too, the pattern is that of the truncation, as before.
    if (NativeCall_IsBitPattern(v)) return Low32(Real_ToInt64(x));
    return x > 0 ? INT32_MAX : INT32_MIN;
  }
  return static_cast<int32_t>(x);
}

}  // namespace

void Args_SetObjectToNumber(ObjectToNumberHook hook) { g_objectToNumber = hook; }

ArgNumbers::ArgNumbers(int argc, const RValue* args) : args_(args), previous_(g_settled) {
  int objects = 0;
  for (int i = 0; i < argc; ++i)
    if (RValue_Kind(&args[i]) == VALUE_OBJECT) objects = i + 1;
  if (objects == 0) return;  // nothing to settle: the readers convert no object
  if (objects > kInline)
    values_ = static_cast<double*>(
        MemoryManager_Alloc(sizeof(double) * static_cast<size_t>(objects), kMainSource, __LINE__, false));
  try {
    for (int i = 0; i < objects; ++i) {
      // Each conversion sees the ones before it settled, as it would have seen
      // them converted when the built-in read its arguments one by one.
      values_[i] = RValue_Kind(&args[i]) == VALUE_OBJECT ? ObjectToNumber(&args[i]) : kNaN;
    }
  } catch (const NativeCallLeft&) {
    if (values_ != inline_) MemoryManager_Free(values_);
    throw;
  }
  count_ = objects;
  g_settled = this;
}

ArgNumbers::~ArgNumbers() {
  if (count_ == 0) return;
  g_settled = previous_;
  if (values_ != inline_) MemoryManager_Free(values_);
}

bool ArgNumbers::Find(const RValue* v, double* out) {
  if (g_settled == nullptr || RValue_Kind(v) != VALUE_OBJECT) return false;
  const auto at = reinterpret_cast<uintptr_t>(v), first = reinterpret_cast<uintptr_t>(g_settled->args_);
  if (at < first || at >= first + sizeof(RValue) * static_cast<size_t>(g_settled->count_)) return false;
  *out = g_settled->values_[(at - first) / sizeof(RValue)];
  return true;
}

double Arg_GetReal(const RValue* args, int n) {
  const RValue* v = &args[n];
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return v->val;
    case VALUE_INT32:
      return static_cast<double>(v->v32);
    case VALUE_INT64:
      return static_cast<double>(v->v64);
    default: {
      double x;
      if (NumberOfStringOrObject(v, &x)) return x;
      WrongType(v, n, "Number (ZQKR)");
      return 0.0;
    }
  }
}

float Arg_GetFloat(const RValue* args, int n) {
  const RValue* v = &args[n];
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return static_cast<float>(v->val);
    case VALUE_INT32:
      return static_cast<float>(v->v32);
    case VALUE_INT64:
      return static_cast<float>(v->v64);
    default: {
      double x;
      if (NumberOfStringOrObject(v, &x)) return static_cast<float>(x);
      WrongType(v, n, "Number (ZQKF)");
      return 0.0f;
    }
  }
}

namespace {

// The int32 of a text or object argument whose number was read once (its
// valueOf or toString has run): `converted` false reports the wrong type, a
// NaN is reported too; both give 0.
int32_t Int32OfConverted(const RValue* v, int n, bool converted, double x) {
  if (!converted) {
    WrongType(v, n, "Number (ZQKI32)");
    return 0;
  }
  // Every NaN is reported, not only the runtime's own NaN pattern: a
  // valueOf that computes a NaN is as unusable an integer as a text that
  // is no number, and both convert to 0.
  if (std::isnan(x)) {
    // A valueOf or toString that threw gave this NaN: the exception goes
    // on to its handler, and the built-in returns as soon as it sees it.
    if (JS_Unwinding()) return 0;
    if (RValue_Kind(v) == VALUE_STRING) {
      Error_Raise("%s argument %d unable to convert to integer from provided string (%s), result is nan",
                  Function_CurrentName(), n + 1, RValue_StringText(v));
    } else {
      Error_Raise("%s argument %d unable to convert to integer, result is nan", Function_CurrentName(), n + 1);
    }
    return 0;
  }
  return Int32OfReal(x, v);
}

}  // namespace

int32_t Arg_GetInt32(const RValue* args, int n) {
  const RValue* v = &args[n];
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return Int32OfReal(v->val, v);
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
      return Int32OfWhole(v->v64, v);
    default: {
      double x = 0;
      const bool converted = NumberOfStringOrObject(v, &x);
      return Int32OfConverted(v, n, converted, x);
    }
  }
}

uint32_t Arg_GetUInt32(const RValue* args, int n) {
  const RValue* v = &args[n];
  auto fromReal = [](double x) -> uint32_t {
    if (x < 0.0) return static_cast<uint32_t>(Real_ToInt32(x));
    return static_cast<uint32_t>(static_cast<uint64_t>(Real_ToInt64(x)));
  };
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return fromReal(v->val);
    case VALUE_INT32:
      return static_cast<uint32_t>(v->v32);
    case VALUE_INT64:
      return static_cast<uint32_t>(static_cast<uint64_t>(v->v64));
    default: {
      double x;
      if (NumberOfStringOrObject(v, &x)) return fromReal(x);
      WrongType(v, n, "Number (ZQKU32)");
      return 0;
    }
  }
}

int64_t Arg_GetInt64(const RValue* args, int n) {
  const RValue* v = &args[n];
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return Real_ToInt64(v->val);
    case VALUE_INT32:
      return v->v32;
    case VALUE_INT64:
      return v->v64;
    default: {
      double x;
      if (NumberOfStringOrObject(v, &x)) return Real_ToInt64(x);
      WrongType(v, n, "Number");
      return 0;
    }
  }
}

bool Arg_GetBool(const RValue* args, int n) {
  const RValue* v = &args[n];
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      return v->val > 0.5;
    case VALUE_BOOL:
      return v->val != 0.0;  // NaN counts as true
    case VALUE_INT32:
      return v->v32 > 0;
    case VALUE_INT64:
      return v->v64 > 0;
    case VALUE_UNDEFINED:
      return false;
    default:
      WrongType(v, n, "Number (ZQKB)");
      return false;
  }
}

const char* Arg_GetString(const RValue* args, int n) {
  const RValue* v = &args[n];
  switch (RValue_Kind(v)) {
    case VALUE_STRING: {
      const char* text = RValue_StringText(v);
      return text != nullptr ? text : "";
    }
    case VALUE_REAL:
    case VALUE_OBJECT:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL: {
      // An object's toString is game code: none runs after a throw. One that
      // throws here leaves the built-in from inside the formatting.
      if (RValue_Kind(v) == VALUE_OBJECT && JS_Unwinding()) {
        NativeCall_ConversionThrew();
        return "";
      }
      int32_t capacity = 16;
      char* base = static_cast<char*>(MemoryManager_Alloc(16, kMainSource, __LINE__, true));
      char* cursor = base;
      RValue_FormatText(&cursor, &base, &capacity, v);
      char* text = ScratchText_Alloc(capacity);
      memcpy(text, base, static_cast<size_t>(capacity));
      MemoryManager_Free(base);
      return text;
    }
    default:
      WrongType(v, n, "String (ZQKS)");
      return "";
  }
}

void* Arg_GetPointer(const RValue* args, int n) {
  const RValue* v = &args[n];
  if (RValue_Kind(v) == VALUE_PTR) return v->ptr;
  WrongType(v, n, "Pointer");
  return nullptr;
}

int64_t Arg_GetPtrOrInt(const RValue* args, int n) {
  const RValue* v = &args[n];
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      return Real_ToInt64(v->val);
    case VALUE_PTR:
    case VALUE_INT64:
      return v->v64;
    case VALUE_INT32:
      return v->v32;
    default:
      WrongType(v, n, "Number or Pointer");
      return -1;
  }
}

void* RValue_ToPointer(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
    case VALUE_BOOL:
      return reinterpret_cast<void*>(static_cast<intptr_t>(Real_ToInt64(v->val)));
    case VALUE_STRING: {
      const char* text = RValue_StringText(v);
      return text != nullptr ? reinterpret_cast<void*>(static_cast<intptr_t>(strtoll(text, nullptr, 16))) : nullptr;
    }
    case VALUE_INT32:
      return reinterpret_cast<void*>(static_cast<intptr_t>(v->v32));
    case VALUE_INT64:
    case VALUE_PTR:
    case VALUE_OBJECT:
      return v->ptr;
    case VALUE_ARRAY:
      Error_Raise("PTR argument is array");
      return nullptr;
    case VALUE_UNDEFINED:
      Error_Raise("PTR argument is undefined");
      return nullptr;
    case VALUE_UNSET:
      Error_Raise("PTR argument is unset");
      return nullptr;
    default:
      Error_Raise("PTR argument incorrect type %d", static_cast<int>(RValue_Kind(v)));
      return nullptr;
  }
}

uint32_t RValue_Hash(const RValue* v) {
  switch (RValue_Kind(v)) {
    case VALUE_REAL:
      return static_cast<uint32_t>(Real_ToInt32(v->val));
    case VALUE_STRING:
      return v->pRefString != nullptr ? CRC32_StringChecked(RValue_StringText(v)) : 0;
    case VALUE_ARRAY:
      return v->pRefArray != nullptr ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->pRefArray->rows)) : 0;
    case VALUE_UNDEFINED:
      return 1;
    case VALUE_UNSET:
      Error_Raise("HASH argument is unset");
      return static_cast<uint32_t>(v->v64);
    default:
      // A bool too: the low half of its double's bits, so 0.0 and 1.0 both give 0.
      return static_cast<uint32_t>(v->v64);
  }
}

char* ScratchText_Alloc(int32_t n) {
  if (n < 0) n = 0;
  if (g_scratch == nullptr || g_scratch->capacity - g_scratch->used < n) {
    int32_t old = g_scratch != nullptr ? g_scratch->capacity : 0;
    int32_t capacity = static_cast<int32_t>(Growth_HalfAgain(old, n, INT32_MAX));
    if (capacity < 256) capacity = 256;
    // Earlier texts stay where they are: the new block goes in front.
    g_scratch = NewScratchBlock(capacity, g_scratch);
  }
  char* text = g_scratch->Data() + g_scratch->used;
  g_scratch->used += n;
  g_scratchHandedOut += n;
  return text;
}

void ScratchText_Reset() {
  if (g_scratch == nullptr) return;
  ScratchBlock* older = g_scratch->previous;
  while (older != nullptr) {
    ScratchBlock* p = older->previous;
    MemoryManager_Free(older);
    older = p;
  }
  g_scratch->previous = nullptr;
  g_scratch->used = 0;
  g_scratchHandedOut = 0;
  ++g_scratchResets;
}

ScratchMark ScratchText_Mark() {
  return ScratchMark{g_scratch, g_scratch != nullptr ? g_scratch->used : 0, g_scratchHandedOut, g_scratchResets};
}

void ScratchText_Release(const ScratchMark& mark) {
  // A full reset since the mark already gave back all it could.
  if (g_scratch == nullptr || mark.resets != g_scratchResets) return;
  if (mark.block == nullptr) {
    ScratchText_Reset();
    return;
  }
  ScratchBlock* newer = nullptr;
  for (ScratchBlock* b = g_scratch; b != mark.block; b = b->previous) newer = b;
  mark.block->used = mark.used;
  if (newer != nullptr) {
    // Blocks added since the mark hold only texts handed out since: keep the
    // newest (largest) empty in front of the marked one, free those between.
    ScratchBlock* between = newer == g_scratch ? nullptr : g_scratch->previous;
    while (between != nullptr && between != mark.block) {
      ScratchBlock* p = between->previous;
      MemoryManager_Free(between);
      between = p;
    }
    g_scratch->previous = mark.block;
    g_scratch->used = 0;
  }
  g_scratchHandedOut = mark.handedOut;
}

int32_t ScratchText_Used() { return g_scratchHandedOut; }
