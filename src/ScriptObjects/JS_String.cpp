// String.prototype's text methods, String.fromCharCode, the String object's
// get-own hook and the UTF-16 conversions under them.
//
// Positions are UTF-16 unit indices. charAt and charCodeAt walk the UTF-8
// text; indexOf, lastIndexOf, slice and substring build a UTF-16 copy for the
// call. Every scratch buffer lives on the heap, so a text of many megabytes
// costs memory, never the stack.
//
// A String object holds no property per index: its hook answers the decimal
// names below its unit count, and the for-in walk lists them. The one-unit
// strings the hook answers with are kept in one table (a hook's answer is
// borrowed), so reading an index allocates nothing after the first time.
#include "ScriptObjects/JS_String.h"

#include <utf8proc.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/UTF8.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

const char* const kSource = "Files/ScriptObjects/JS_String";

ZQObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZQObjectBase*>(self); }

// Gives "" where a value has no text, so the strlen, strcmp and walking loops of the callers never
// meet a null pointer.
const char* TextOf(const RValue* v) {
  const char* t = RValue_StringText(v);
  return t != nullptr ? t : "";
}

// The old result is released before the new text is read, so text must not point into the value
// that result still holds.
void AnswerText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text);
}

void AnswerNumber(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// High units are 0xD800 to 0xDBFF and low units 0xDC00 to 0xDFFF. The two ranges do not overlap,
// so one unit alone tells which half of a pair it is.
bool IsHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// UTF8_WriteChar moves w past what it wrote, so w - bytes is the encoded length.
void AppendCodePoint(std::string* out, uint32_t cp) {
  char bytes[4];
  char* w = bytes;
  UTF8_WriteChar(&w, cp);
  out->append(bytes, size_t(w - bytes));
}

// The UTF-16 units of a text (the constructor's two passes in one).
std::vector<uint16_t> Units(const char* text) {
  std::vector<uint16_t> units;
  // The byte count is enough room: a code point of one to three bytes gives one unit and one of
  // four bytes gives two.
  units.reserve(strlen(text));
  for (const char* p = text; *p;) {
    uint32_t cp = UTF8_ReadChar(&p);
    if (cp > 0xFFFF) {
      // 0x1F600 less 0x10000 is 0xF600, whose upper ten bits are 0x3D, so the high unit is 0xD83D.
      // The low unit needs no subtraction, as 0x10000 has no bits in the lower ten: 0x200 gives
      // 0xDE00.
      units.push_back(uint16_t(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF)));
      units.push_back(uint16_t(0xDC00 | (cp & 0x3FF)));
    } else {
      units.push_back(uint16_t(cp));
    }
  }
  return units;
}

// The receiver text: JS_ToString of this. Status 0, or 2 with an exception pending.
int Receiver(CInstance* self, RValue* text) {
  // Set before the first return, so the caller can release text whichever way this call ends.
  RValue_InitUnset(text);
  ZQObjectBase* o = AsObject(self);
  if (o == nullptr) {
    JS_ThrowTypeError("NoMessage");
    return 2;
  }
  RValue value = JS_ObjectValue(o);
  int status = JS_ToString(text, &value);
  // Status 1, or a result that is not a string, becomes a TypeError and status 2. Callers then
  // need only test for non-zero and return, with the exception left pending.
  if (status == 1 || (status == 0 && RValue_Kind(text) != VALUE_STRING)) {
    RValue_Free(text);
    JS_ThrowTypeError("NoMessage");
    return 2;
  }
  return status;
}

// JS_ToString of argument i (undefined past the count); status as Receiver.
int ArgumentText(int argc, RValue* args, int i, RValue* text) {
  RValue_InitUnset(text);
  RValue undefined = {};
  undefined.kind = VALUE_UNDEFINED;
  // A missing argument is converted just as an explicit undefined is, so both give the same search
  // text.
  int status = JS_ToString(text, i < argc ? &args[i] : &undefined);
  if (status == 1) {
    JS_ThrowTypeError("NoMessage");
    return 2;
  }
  return status;
}

// Tells an omitted optional argument from a given one. Callers set their default first and convert
// the argument only when this is true; converting undefined would replace that default.
bool Present(int argc, RValue* args, int i) {
  return i < argc && RValue_Kind(&args[i]) != VALUE_UNDEFINED && RValue_Kind(&args[i]) != VALUE_UNSET;
}

// JS_ToInteger of argument i (undefined past the count, giving 0); false when
// an exception is pending.
bool IntegerArgument(int argc, RValue* args, int i, double* out) {
  *out = 0;
  if (i >= argc) return true;
  RValue n;
  RValue_InitUnset(&n);
  int status = JS_ToInteger(&n, &args[i]);
  if (status == 1) JS_ThrowTypeError("NoMessage");
  if (status != 0) return false;
  *out = n.val;
  return true;
}

// Infinities land on a bound, but a NaN fails both comparisons and comes back unchanged. Callers
// therefore pass numbers that have been through JS_ToInteger.
double Clamp(double x, double low, double high) { return x < low ? low : (x > high ? high : x); }

// Releases a list of values at the end of a method.
struct Held {
  // Borrowed pointers to locals of the method. Declare the Held after those locals: destruction
  // runs in reverse order, so the values are still there when it releases them.
  std::vector<RValue*> values;
  ~Held() {
    for (RValue* v : values) RValue_Free(v);
  }
};

// The one-unit strings of the get-own hook, made on first use.
std::vector<RValue>* g_unitStrings = nullptr;

const RValue* UnitString(uint16_t unit) {
  if (g_unitStrings == nullptr) {
    // One entry for each possible uint16_t, so no unit can index outside the table. It is never
    // resized, which keeps the returned pointers valid until JS_String_Reset.
    g_unitStrings = new std::vector<RValue>(0x10000);
    for (RValue& v : *g_unitStrings) RValue_InitUnset(&v);
  }
  RValue& v = (*g_unitStrings)[unit];
  if (RValue_Kind(&v) == VALUE_UNSET) RValue_InitString(&v, JS_UnitsToUTF8(&unit, 1).c_str());
  return &v;
}

// ---- methods ----------------------------------------------------------------------------

void FromCharCode(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::vector<uint16_t> units(size_t(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) {
    RValue n;
    RValue_InitUnset(&n);
    int status = JS_ToNumber(&n, &args[i]);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    double x = n.val;
    // The fraction is cut off and the rest wrapped modulo 65536. Adding 65536 makes a negative
    // remainder positive before the unsigned cast: -1 gives 65535, and 65601 gives 65 + 65536,
    // which the 16-bit cast cuts to 65. NaN and infinities have no remainder and give 0.
    units[size_t(i)] = std::isnan(x) || std::isinf(x) ? 0 : uint16_t(uint32_t(std::fmod(std::trunc(x), 65536.0) + 65536.0));
  }
  AnswerText(result, JS_UnitsToUTF8(units.data(), int32_t(units.size())).c_str());
}

void ToStringMethod(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  if (o == nullptr || o->className == nullptr || strcmp(o->className, "String") != 0) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue found;
  // Reads the stored primitive through the default lookup, passing by the object's own hook. An
  // object named String but without a string primitive is refused below.
  JS_DefaultGetOwnProperty(o, &found, "[[PrimitiveValue]]");
  if (RValue_Kind(&found) != VALUE_STRING) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue copy;
  RValue_Copy(&copy, &found);
  // The answer is a plain value, so it must not carry flags that belong to the stored property.
  copy.flags = 0;
  RValue_Free(&result);
  result = copy;
}

void CharAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s;
  Held held{{&s}};
  double pos;
  // The receiver is converted before the argument, and the || stops at the first failure, so no
  // further conversion runs while an exception is pending.
  if (Receiver(self, &s) != 0 || !IntegerArgument(argc, args, 0, &pos)) return;
  // The range test comes before the cast, because a huge or infinite double has no int64_t value.
  // Unit 0 can only mean a position outside the text, since the text ends at its NUL, and it gives
  // the empty string.
  uint16_t unit = pos < 0 || pos >= 2147483648.0 ? 0 : UTF8_UnitAt(TextOf(&s), int64_t(pos));
  AnswerText(result, unit == 0 ? "" : JS_UnitsToUTF8(&unit, 1).c_str());
}

void CharCodeAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s;
  Held held{{&s}};
  double pos;
  if (Receiver(self, &s) != 0 || !IntegerArgument(argc, args, 0, &pos)) return;
  AnswerNumber(result, pos < 0 || pos >= 2147483648.0 ? 0 : UTF8_UnitAt(TextOf(&s), int64_t(pos)));
}

void Concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s;
  Held held{{&s}};
  if (Receiver(self, &s) != 0) return;
  std::string text = TextOf(&s);
  for (int i = 0; i < argc; ++i) {
    RValue piece;
    // On failure the method returns without touching result. On success the piece is appended and
    // released in the same round, so it needs no Held.
    if (ArgumentText(argc, args, i, &piece) != 0) return;
    text += TextOf(&piece);
    RValue_Free(&piece);
  }
  AnswerText(result, text.c_str());
}

// Does no bounds check: the caller must make sure that at + search.size() is not past the end of
// text. Both search loops limit their positions for this.
bool SameUnits(const std::vector<uint16_t>& text, size_t at, const std::vector<uint16_t>& search) {
  return memcmp(text.data() + at, search.data(), search.size() * sizeof(uint16_t)) == 0;
}

void IndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s, search;
  Held held{{&s, &search}};
  double pos;
  if (Receiver(self, &s) != 0 || ArgumentText(argc, args, 0, &search) != 0 ||
      !IntegerArgument(argc, args, 1, &pos))
    return;
  std::vector<uint16_t> text = Units(TextOf(&s)), needle = Units(TextOf(&search));
  // A start past the end becomes the text length and a negative one becomes 0, so the cast to
  // size_t is always in range.
  size_t start = size_t(Clamp(pos, 0, double(text.size())));
  double found = -1;
  // An empty needle matches at the start position: searching "abc" for "" from 10 gives 3. It
  // needs its own branch because the loop reads needle[0].
  if (needle.empty()) {
    found = double(start);
  } else {
    // Written as a sum because text.size() - needle.size() would wrap around for a needle longer
    // than the text.
    for (size_t k = start; k + needle.size() <= text.size(); ++k) {
      if (text[k] == needle[0] && SameUnits(text, k, needle)) {
        found = double(k);
        break;
      }
    }
  }
  AnswerNumber(result, found);
}

void LastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s, search;
  Held held{{&s, &search}};
  if (Receiver(self, &s) != 0 || ArgumentText(argc, args, 0, &search) != 0) return;
  std::vector<uint16_t> text = Units(TextOf(&s)), needle = Units(TextOf(&search));
  // Without a second argument the search begins at the end of the text.
  double pos = double(text.size());
  if (Present(argc, args, 1) && !IntegerArgument(argc, args, 1, &pos)) return;
  double found = -1;
  if (pos >= 0 && needle.size() <= text.size()) {
    // The last position where the needle still fits, or pos if that is earlier. For "an" in
    // "banana" it is min(6 - 2, 6) = 4; position 4 holds "na", position 3 matches, and the answer
    // is 3. The size test above keeps the unsigned subtraction from wrapping.
    double start = std::min(double(text.size() - needle.size()), pos);
    // k is signed so that counting down past 0 ends the loop.
    for (int64_t k = int64_t(start); k >= 0; --k) {
      if (SameUnits(text, size_t(k), needle)) {
        found = double(k);
        break;
      }
    }
  }
  AnswerNumber(result, found);
}

void LocaleCompare(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s, that;
  Held held{{&s, &that}};
  if (Receiver(self, &s) != 0 || ArgumentText(argc, args, 0, &that) != 0) return;
  // Compares the UTF-8 bytes, which for well-formed text gives code point order. Only the sign of
  // the answer has a meaning, as strcmp does not fix its size.
  AnswerNumber(result, strcmp(TextOf(&s), TextOf(&that)));
}

// Units [start, end) of the receiver as a new string.
void AnswerUnits(RValue& result, const std::vector<uint16_t>& text, double start, double end) {
  // Catches crossed bounds, such as slice(3, 1), before the difference is used as a unit count.
  if (end <= start) {
    AnswerText(result, "");
    return;
  }
  // Both bounds are whole numbers already clamped to the text, so the casts are exact. A bound may
  // fall inside a surrogate pair; the half that remains is then written on its own.
  AnswerText(result, JS_UnitsToUTF8(text.data() + size_t(start), int32_t(end - start)).c_str());
}

void Slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s;
  Held held{{&s}};
  double start, end;
  if (Receiver(self, &s) != 0 || !IntegerArgument(argc, args, 0, &start)) return;
  std::vector<uint16_t> text = Units(TextOf(&s));
  double length = double(text.size());
  end = length;
  if (Present(argc, args, 1) && !IntegerArgument(argc, args, 1, &end)) return;
  // Negative bounds count from the end: for "hello", slice(-3, -1) gives 5 - 3 = 2 and 5 - 1 = 4,
  // so "ll". The clamp follows the addition, so a bound reaching back before the start becomes 0.
  start = Clamp(start < 0 ? length + start : start, 0, length);
  end = Clamp(end < 0 ? length + end : end, 0, length);
  AnswerUnits(result, text, start, end);
}

void Substring(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s;
  Held held{{&s}};
  double start, end;
  if (Receiver(self, &s) != 0 || !IntegerArgument(argc, args, 0, &start)) return;
  std::vector<uint16_t> text = Units(TextOf(&s));
  double length = double(text.size());
  end = length;
  if (Present(argc, args, 1) && !IntegerArgument(argc, args, 1, &end)) return;
  start = Clamp(start, 0, length);
  end = Clamp(end, 0, length);
  // Unlike slice, crossed bounds are exchanged and negative ones count as 0: for "hello",
  // substring(4, 1) covers units 1 to 4 and gives "ell".
  if (start > end) std::swap(start, end);
  AnswerUnits(result, text, start, end);
}

// The mapping is a template argument, so each case becomes a separate function that fits the plain
// handler pointer in the method table.
template <utf8proc_int32_t (*Map)(utf8proc_int32_t)>
void MapCase(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  RValue s;
  Held held{{&s}};
  if (Receiver(self, &s) != 0) return;
  const char* p = TextOf(&s);
  std::string out;
  out.reserve(strlen(p));
  while (*p) {
    uint32_t cp = UTF8_ReadChar(&p);
    if (cp < 0x80) {
      // ASCII letters differ by 32 between the cases, so they are mapped here without a call into
      // utf8proc.
      out.push_back(char(Map == utf8proc_toupper ? (cp >= 'a' && cp <= 'z' ? cp - 32 : cp)
                                                 : (cp >= 'A' && cp <= 'Z' ? cp + 32 : cp)));
      continue;
    }
    // Values above 0x10FFFF are not Unicode code points, so they are passed on unmapped.
    AppendCodePoint(&out, cp <= 0x10FFFF ? uint32_t(Map(utf8proc_int32_t(cp))) : cp);
  }
  AnswerText(result, out.c_str());
}

bool IsTrimmed(uint32_t c) {
  return c == 9 || c == 10 || c == 12 || c == 13 || c == 32 || c == 0xA0 || c == 0x2028 || c == 0x2029;
}

void Trim(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  RValue s;
  Held held{{&s}};
  if (Receiver(self, &s) != 0) return;
  const char* p = TextOf(&s);
  std::string out;
  // Length of out just after the last character that is not white. White characters inside the
  // text are appended but do not move it: "  a b " builds "a b " with keep at 3, and the resize
  // leaves "a b". A text of white characters alone leaves keep at 0.
  size_t keep = 0;
  bool started = false;
  while (*p) {
    uint32_t cp = UTF8_ReadChar(&p);
    bool white = IsTrimmed(cp);
    if (!started && white) continue;
    started = true;
    AppendCodePoint(&out, cp);
    if (!white) keep = out.size();
  }
  out.resize(keep);
  AnswerText(result, out.c_str());
}

}  // namespace

// ---- UTF-16 ---------------------------------------------------------------------------------

C_UTF16String::C_UTF16String(const char* text) {
  std::vector<uint16_t> all = Units(text != nullptr ? text : "");
  count = int32_t(all.size());
  if (count == 0) return;
  // Comes from the memory manager, so the destructor has to hand it back with MemoryManager_Free,
  // not delete.
  units = static_cast<uint16_t*>(MemoryManager_Alloc(size_t(count) * sizeof(uint16_t), kSource, __LINE__, true));
  memcpy(units, all.data(), size_t(count) * sizeof(uint16_t));
}

C_UTF16String::~C_UTF16String() {
  if (units != nullptr) MemoryManager_Free(units);
}

void C_UTF16String::GetSubstring(RValue* result, int32_t start, int32_t n) const {
  RValue_Free(result);
  // An empty range is answered without touching units, which is null for an empty copy.
  RValue_InitString(result, n <= 0 ? "" : JS_UnitsToUTF8(units + start, n).c_str());
}

std::string JS_UnitsToUTF8(const uint16_t* units, int32_t n) {
  std::string out;
  // Three bytes per unit is the upper limit: a single unit takes at most three and a pair takes
  // four for its two. n must not be negative, or the cast would ask for a huge size.
  out.reserve(size_t(n) * 3);
  for (int32_t i = 0; i < n;) {
    uint16_t u = units[i];
    if (u == 0) break;
    // A low surrogate met here has no high one before it and is written as it stands.
    if (!IsHigh(u)) {
      AppendCodePoint(&out, u);
      ++i;
      continue;
    }
    // Tested before units[i + 1] is read: a high surrogate in last place has no next unit inside
    // the run.
    if (i + 1 == n) {
      AppendCodePoint(&out, u);
      break;
    }
    uint16_t next = units[i + 1];
    if (IsLow(next)) {
      // Undoes the split made in Units: 0xD83D and 0xDE00 give 0xF400 + 0x10000 + 0x200 = 0x1F600.
      AppendCodePoint(&out, ((uint32_t(u) - 0xD800) << 10) + 0x10000 + (next - 0xDC00u));
      i += 2;
    } else {
      ++i;  // the high surrogate is dropped; the next unit stands for itself
    }
  }
  return out;
}

uint16_t UTF8_UnitAt(const char* text, int64_t index) {
  if (index < 0) return 0;
  // Counts the units passed so far, not code points. With a pair followed by "a", index 0 is the
  // high unit, 1 the low unit and 2 the "a". The walk starts from the beginning on each call, so
  // its cost grows with the index.
  int64_t at = 0;
  for (const char* p = text; *p;) {
    uint32_t cp = UTF8_ReadChar(&p);
    if (cp > 0xFFFF) {
      if (at == index) return uint16_t(0xD800 | (((cp - 0x10000) >> 10) & 0x3FF));
      if (at + 1 == index) return uint16_t(0xDC00 | (cp & 0x3FF));
      at += 2;
    } else {
      if (at == index) return uint16_t(cp);
      ++at;
    }
  }
  return 0;
}

// Must count as Units does, because a String object's length comes from here while its indices are
// read from the UTF-16 copy.
int32_t UTF8_UnitCount(const char* text) {
  int32_t units = 0;
  for (const char* p = text; *p;) units += UTF8_ReadChar(&p) > 0xFFFF ? 2 : 1;
  return units;
}

// ---- String objects -------------------------------------------------------------------------

int32_t JS_StringObjectUnits(ZQObjectBase* object) {
  // The hook pointer is what marks a String object here, not its class name.
  if (object == nullptr || object->getOwnProperty != JS_String_GetOwnProperty) return 0;
  RValue length;
  // Uses the default lookup because the hook itself calls this function, and going through the
  // hook again would be circular.
  JS_DefaultGetOwnProperty(object, &length, "length");
  return JS_IsNumberKind(&length) ? int32_t(JS_NumberOf(&length)) : 0;
}

ZQObjectBase* JS_NewStringObject(const RValue* string) {
  ZQObjectBase* o = JS_NewObject();
  JS_SetupObject(o, "String", JS.stringPrototype);
  o->getOwnProperty = JS_String_GetOwnProperty;
  JS_SetOwn(o, "[[PrimitiveValue]]", string, 0);
  JS_SetOwnReal(o, "length", double(UTF8_UnitCount(TextOf(string))), 0);
  return o;
}

void JS_String_GetOwnProperty(ZQObjectBase* object, RValue* result, const char* name) {
  // Stored properties win, so "length" and the internal names never reach the index test.
  JS_DefaultGetOwnProperty(object, result, name);
  if (RValue_Kind(result) != VALUE_UNSET) return;
  // An index is a name that comes back unchanged from number to text; only
  // names that start with a digit (or "Infinity") can.
  if (name == nullptr || !((name[0] >= '0' && name[0] <= '9') || strcmp(name, "Infinity") == 0)) return;
  double index = std::fabs(JS_StringToNumber(name));
  if (std::isnan(index)) return;
  RValue number, text;
  RValue_MakeReal(&number, index);
  RValue_InitUnset(&text);
  // The round trip refuses other spellings of a number: "01" becomes 1, comes back as "1" and does
  // not match. "1.5" does survive it, which is why the whole-number test follows.
  bool same = JS_ToString(&text, &number) == 0 && strcmp(TextOf(&text), name) == 0;
  RValue_Free(&text);
  if (!same || std::floor(index) != index) return;
  // From here the name is known to be an index. One past the end therefore answers undefined
  // instead of leaving result unset.
  result->kind = VALUE_UNDEFINED;
  int32_t units = JS_StringObjectUnits(object);
  if (index >= double(units)) return;
  // The UTF-16 copy is made on the first index read and lives with the object.
  RValue copy;
  JS_DefaultGetOwnProperty(object, &copy, "[[PrimitiveValue_UTF16]]");
  if (RValue_Kind(&copy) != VALUE_PTR) {
    RValue primitive;
    JS_DefaultGetOwnProperty(object, &primitive, "[[PrimitiveValue]]");
    auto* made = new C_UTF16String(TextOf(&primitive));
    RValue owned;
    RValue_MakePtr(&owned, made);
    // The object cannot lose the copy: even a non-extensible one takes it.
    uint32_t flags = object->flags;
    object->flags |= OBJECT_FLAG_EXTENSIBLE;
    // The ownership flag hands the copy to the object, so nothing here deletes it. The object is
    // extensible only for this call, and its earlier flags are put back right after.
    ZQObjectBase::AddPropertyPointer(object, "[[PrimitiveValue_UTF16]]", made, int32_t(VALUE_FLAG_OWNS_POINTER));
    object->flags = flags;
    RValue_MakePtr(&copy, made);
  }
  auto* utf16 = static_cast<C_UTF16String*>(copy.ptr);
  // Checked against the copy's own count as well, since that is the array about to be read.
  if (index >= double(utf16->count)) return;
  *result = *UnitString(utf16->units[size_t(index)]);
  // Set on the caller's value only; the shared table entry keeps its own flags.
  result->flags = VALUE_FLAG_ENUMERABLE;
}

void JS_String_Reset() {
  if (g_unitStrings == nullptr) return;
  // Answers still borrowed from the table become invalid here. The pointer is cleared afterwards,
  // so the next index read builds a new table.
  for (RValue& v : *g_unitStrings) RValue_Free(&v);
  delete g_unitStrings;
  g_unitStrings = nullptr;
}

void JS_InitStringMethods(ZQObjectBase* stringConstructor, ZQObjectBase* stringPrototype) {
  // One function object is stored under both names, as toString and valueOf give the same answer
  // for a String object.
  CScriptRef* toString = JS_MakeNativeFunction(ToStringMethod, 0, false);
  JS_SetOwnObject(stringPrototype, "toString", toString, JS_ATTR_METHOD);
  JS_SetOwnObject(stringPrototype, "valueOf", toString, JS_ATTR_METHOD);
  static const struct {
    const char* name;
    JSNativeHandler handler;
    int32_t length;
  } kMethods[] = {
      {"charAt", CharAt, 1},
      {"charCodeAt", CharCodeAt, 1},
      {"concat", Concat, 1},
      {"indexOf", IndexOf, 1},
      {"lastIndexOf", LastIndexOf, 1},
      {"localeCompare", LocaleCompare, 1},
      {"slice", Slice, 2},
      {"substring", Substring, 2},
      {"toLowerCase", MapCase<utf8proc_tolower>, 0},
      {"toLocaleLowerCase", JS_Unimplemented, 0},
      {"toUpperCase", MapCase<utf8proc_toupper>, 0},
      {"toLocaleUpperCase", JS_Unimplemented, 0},
      {"trim", Trim, 0},
  };
  for (const auto& m : kMethods)
    JS_SetOwnObject(stringPrototype, m.name, JS_MakeNativeFunction(m.handler, m.length, false), JS_ATTR_METHOD);
  // Goes on the constructor instead of the prototype, because its handler works from the arguments
  // alone and ignores the receiver.
  JS_SetOwnObject(stringConstructor, "fromCharCode", JS_MakeNativeFunction(FromCharCode, 1, false), 0);
}
