// The global functions, Object and Object.prototype, Function.prototype, and
// the Object and Array constructors. Errors are TypeErrors unless a method
// says otherwise; after throwing, a method leaves its result as it was.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Platform/MemoryManager.h"
#include "Script/Script_Class.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

const char* const kSource = "Files/ScriptObjects/JS_Global";

// Reinterprets the pointer with no check, so the result is null whenever self is null; methods
// that can run without a this object test for that themselves.
ZQObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZQObjectBase*>(self); }

// Argument i, or undefined past the count.
RValue Arg(int argc, RValue* args, int i) {
  // The copy is shallow and still belongs to args, so callers here never free what they get from
  // it.
  RValue v;
  if (i < argc) {
    v = args[i];
  } else {
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
  }
  return v;
}

bool IsObject(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr; }

// An object value with a null pointer counts too; GetPrototypeOf answers exactly that for an
// object without a prototype.
bool IsNullish(const RValue* v) {
  uint32_t k = RValue_Kind(v);
  return k == VALUE_UNDEFINED || k == VALUE_NULL || k == VALUE_UNSET || (k == VALUE_OBJECT && v->pObj == nullptr);
}

// The Answer helpers free the old result before writing the new one, so result must already hold a
// valid value, and a method calls them only once nothing can throw any more.
void AnswerNumber(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void AnswerBool(RValue& result, bool b) {
  RValue_Free(&result);
  RValue_MakeBool(&result, b);
}

// A null object is answered as VALUE_NULL, unlike GetPrototypeOf, which keeps the object kind
// around a null pointer.
void AnswerObject(RValue& result, ZQObjectBase* object) {
  RValue_Free(&result);
  result.pObj = object;
  result.flags = 0;
  result.kind = object != nullptr ? VALUE_OBJECT : VALUE_NULL;
}

// The old result is gone before text is read, so text must not point into result's own string;
// callers pass a local buffer or std::string.
void AnswerText(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text);
}

// Argument 0 as an object, or null with "NoMessage" thrown.
ZQObjectBase* ObjectArgument(int argc, RValue* args) {
  // A null return means the exception is already pending, so the caller only has to return and
  // must not throw again.
  RValue v = Arg(argc, args, 0);
  if (IsObject(&v)) return v.pObj;
  JS_ThrowTypeError("NoMessage");
  return nullptr;
}

// A value's text as a std::string; status as JS_ToString's.
int TextOf(const RValue* value, std::string* out) {
  // Callers treat status 1 as a failed conversion for which they throw their own message, and
  // status 2 as an exception already thrown, for which they return quietly. out is written only on
  // status 0.
  RValue s;
  RValue_InitUnset(&s);
  int status = JS_ToString(&s, value);
  if (status == 0) {
    const char* t = RValue_StringText(&s);
    *out = t != nullptr ? t : "";
  }
  RValue_Free(&s);
  return status;
}

// The own property names of object with any of mask's bits (0: all), in
// enumeration order, internal names and unset cells left out.
std::vector<std::string> OwnNames(ZQObjectBase* object, int32_t mask) {
  // The names are copied into strings and the iterator is released before returning, so a caller
  // can redefine properties while it walks the list. Values are not captured: each caller reads
  // the property again, and by then it may be gone.
  std::vector<std::string> names;
  JS_ForInIterator* it = JS_ForInIterator_New(object, mask, false, false, nullptr);
  RValue key;
  RValue_InitUnset(&key);
  while (JS_ForInNext(it, &key)) {
    const char* text = RValue_StringText(&key);
    if (text != nullptr) names.emplace_back(text);
  }
  RValue_Free(&key);
  JS_ForInIterator_Free(it);
  return names;
}

// The own cell of name as the object's get-own hooks give it (borrowed).
RValue OwnProperty(ZQObjectBase* object, const char* name) {
  RValue own;
  JS_GetPropertyFirstHook(object, &own, name);
  return own;
}

// ParseInt skips nothing beyond this set, so any other leading character that is neither a sign
// nor a digit gives NaN there.
const char* kWhiteSpace = "\t\n\f\r ";

// ---- global functions --------------------------------------------------------------

// Argument 0 through JS_ToNumber; false when the conversion threw.
bool NumberArgument(int argc, RValue* args, double* out) {
  // A missing argument is converted as undefined rather than rejected. Status 1 is thrown here and
  // any other failure counts as already thrown, so on false the caller leaves its result
  // untouched.
  RValue a = Arg(argc, args, 0);
  RValue n;
  RValue_MakeReal(&n, 0.0);
  int status = JS_ToNumber(&n, &a);
  if (status == 1) JS_ThrowTypeError("NoMessage");
  if (status != 0) {
    RValue_Free(&n);
    return false;
  }
  *out = n.val;
  return true;
}

void IsNaN(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double x = 0;
  if (NumberArgument(argc, args, &x)) AnswerBool(result, std::isnan(x));
}

void IsFinite(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  double x = 0;
  if (NumberArgument(argc, args, &x)) AnswerBool(result, std::isfinite(x));
}

// 99 is above the largest radix, 36, so the one test "DigitValue(c) >= r" rejects both a digit too
// large for the radix and a character that is no digit: '7' gives 7, 'f' and 'F' give 15, '.'
// gives 99.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The text of argument 0 after leading white space, for parseInt and
// parseFloat; false when there is none to parse (NaN answered) or the
// conversion threw (message thrown on failure).
bool LeadingText(RValue& result, int argc, RValue* args, const char* message, std::string* text, size_t* start) {
  // Only a call with no arguments at all is answered with NaN here; an explicit undefined goes
  // through the text conversion like any other value.
  if (argc < 1) {
    AnswerNumber(result, JS_NaN());
    return false;
  }
  int status = TextOf(&args[0], text);
  if (status == 1) JS_ThrowTypeError(message);
  if (status != 0) return false;
  *start = strspn(text->c_str(), kWhiteSpace);
  return true;
}

// Digits accumulate in a signed 32-bit integer that wraps, as the text says.
void ParseInt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::string text;
  size_t start = 0;
  if (!LeadingText(result, argc, args, "parseInt expects a string as the first argument", &text, &start)) return;
  const char* p = text.c_str() + start;
  // The sign is kept as an unsigned factor: uint32_t(-1) is 4294967295, and multiplying by it
  // negates modulo 2^32 without signed overflow.
  uint32_t sign = 1;
  if (*p == '+' || *p == '-') sign = *p++ == '-' ? uint32_t(-1) : 1;
  // The radix is converted after the text, so when both conversions run script code, the text's
  // runs first, and a text that throws means the radix is never converted.
  RValue radixValue = Arg(argc, args, 1);
  RValue radix;
  RValue_MakeReal(&radix, 0.0);
  int status = JS_ToInt32(&radix, &radixValue);
  if (status == 1) return JS_ThrowTypeError("NoMessage");
  if (status == 2) return;
  int r = int(radix.val);
  // A radix of 0 means 10, but the fact is remembered because it also permits a 0x prefix, which
  // an explicit 10 does not.
  bool wasZero = r == 0;
  if (wasZero) r = 10;
  if (r < 2 || r > 36) return AnswerNumber(result, JS_NaN());
  // "0x1F" with radix 0 or 16 skips two characters and gives 31; with an explicit 10 it stops at
  // the x and gives 0. p[1] is read only after p[0] matched '0', so at worst it is the terminator.
  if ((wasZero || r == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    r = 16;
  }
  // This test comes after the prefix is removed, so a bare "0x" gives NaN just as an empty text or
  // a lone sign does.
  if (*p == '\0' || DigitValue(*p) >= r) return AnswerNumber(result, JS_NaN());
  uint32_t value = 0;
  // Parsing stops at the first character that is no digit of the radix and ignores the rest, so
  // "12px" gives 12.
  for (; *p != '\0' && DigitValue(*p) < r; ++p) value = value * uint32_t(r) + uint32_t(DigitValue(*p));
  // The sign is applied before the value is read as signed. For "-12", 12 * 4294967295 wraps to
  // 4294967284, which is -12 as an int32_t; "3000000000" comes out as -1294967296.
  AnswerNumber(result, double(int32_t(value * sign)));
}

void ParseFloat(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  std::string text;
  size_t start = 0;
  if (!LeadingText(result, argc, args, "parseFloat expects a string as the first argument", &text, &start)) return;
  const char* p = text.c_str() + start;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would be mistaken for an overflow below.
  errno = 0;
  double x = strtod(p, &end);
  // end == p means no number was found. The ERANGE test must be paired with isinf: "1e999"
  // overflows and becomes NaN, a written "Infinity" sets no error and stays infinite, and an
  // underflow keeps its tiny or zero result.
  if (end == p || (errno == ERANGE && std::isinf(x))) x = JS_NaN();
  AnswerNumber(result, x);
}

// ---- Object ------------------------------------------------------------------------------

void GetPrototypeOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = ObjectArgument(argc, args);
  if (o == nullptr) return;
  RValue_Free(&result);
  result.pObj = o->prototype;  // an object value that may refer to nothing
  result.flags = 0;
  result.kind = VALUE_OBJECT;
}

void GetOwnPropertyDescriptor(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = ObjectArgument(argc, args);
  if (o == nullptr) return;
  RValue nameValue = Arg(argc, args, 1);
  std::string name;
  int status = TextOf(&nameValue, &name);
  if (status == 1) return JS_ThrowTypeError("Could not convert property name to a string");
  if (status == 2) return;
  RValue own = OwnProperty(o, name.c_str());
  RValue_Free(&result);
  RValue_InitUnset(&result);
  result.kind = VALUE_UNDEFINED;
  uint32_t k = RValue_Kind(&own);
  // The result is already undefined at this point, so an absent property and one holding undefined
  // both end here without a descriptor object.
  if (k == VALUE_UNSET || k == VALUE_UNDEFINED) return;
  JS_FromPropertyDescriptor(&result, &own);
}

// A new Array holding names (attributes 7).
void AnswerNames(RValue& result, const std::vector<std::string>& names) {
  // The array is filled completely before the old result is released, and the last assignment
  // hands its reference over, which is why array is not freed. Internal object 1 is the array's
  // element store, so names go in by index rather than as named properties.
  RValue array;
  JS_MakeArray(&array, int32_t(names.size()));
  ZQObjectBase* store = JS_InternalObject(array.pObj, 1);
  for (size_t i = 0; i < names.size(); ++i) {
    RValue text;
    RValue_InitString(&text, names[i].c_str());
    JS_ElementStore_Set(store, uint32_t(i), &text, JS_ATTR_ALL);
    RValue_Free(&text);
  }
  RValue_Free(&result);
  result = array;
}

void GetOwnPropertyNames(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // Mask 0 applies no attribute filter, so non-enumerable properties are listed too, whereas Keys
  // asks for enumerable ones only.
  if (ZQObjectBase* o = ObjectArgument(argc, args)) AnswerNames(result, OwnNames(o, 0));
}

void Keys(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (ZQObjectBase* o = ObjectArgument(argc, args)) AnswerNames(result, OwnNames(o, VALUE_FLAG_ENUMERABLE));
}

// Object.defineProperties' work: every descriptor converted first, then defined.
bool DefineProperties(ZQObjectBase* o, const RValue* properties) {
  // Converting everything first means that a bad descriptor, say the third of five, leaves o with
  // none of them. The second phase has no such rollback: definitions made before a failing one
  // stay. False means an exception is pending, so callers return without answering.
  GCOwnerScope owner(o);
  switch (RValue_Kind(properties)) {
    case VALUE_OBJECT:
      if (properties->pObj != nullptr) break;
      JS_ThrowTypeError("NoMessage");
      return false;
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
      ReleaseConsole.Output("should be converting this to a Boolean or Number but they don't exist yet\n");
      JS_ThrowTypeError("NoMessage");
      return false;
    case VALUE_STRING:
      ReleaseConsole.Output("should be converting this to a String but they don't exist yet\n");
      JS_ThrowTypeError("NoMessage");
      return false;
    case VALUE_UNDEFINED:
    case VALUE_NULL:
    case VALUE_UNSET: JS_ThrowTypeError("NoMessage"); return false;
    default:
      Error_Raise("unhandled type for F_JS_ToObject");
      JS_ThrowTypeError("NoMessage");
      return false;
  }
  ZQObjectBase* p = properties->pObj;
  std::vector<std::string> names = OwnNames(p, VALUE_FLAG_ENUMERABLE);
  std::vector<RValue> descriptors;
  bool ok = true;
  for (const std::string& name : names) {
    RValue value, descriptor;
    RValue_InitUnset(&value);
    RValue_InitUnset(&descriptor);
    // Reading the property can fail with an exception of its own, so nothing is thrown here, and
    // the break still reaches the loop that frees the descriptors already collected.
    if (JS_Get(p, &value, name.c_str()) != 0) {
      RValue_Free(&value);
      ok = false;
      break;
    }
    int status = JS_ToPropertyDescriptor(&descriptor, &value);
    RValue_Free(&value);
    if (status != 0) {
      RValue_Free(&descriptor);
      JS_ThrowTypeError("NoMessage");
      ok = false;
      break;
    }
    // The vector takes over the descriptor's reference. One entry is pushed for each name in
    // order, so descriptors[i] always belongs to names[i].
    descriptors.push_back(descriptor);
  }
  for (size_t i = 0; ok && i < descriptors.size(); ++i) {
    if (JS_DefineOwnPropertyByName(o, names[i].c_str(), &descriptors[i], true) == 2) {
      JS_ThrowTypeError("NoMessage");
      ok = false;
    }
  }
  // Reached on success and after every failure in either phase, so this is the one place where
  // collected descriptors are released.
  for (RValue& d : descriptors) RValue_Free(&d);
  // A definition can leave an exception in flight without returning 2, so ok alone does not prove
  // success.
  return ok && !JS_Unwinding();
}

void Create(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue prototype = Arg(argc, args, 0);
  // Both forms of null are accepted, so the value GetPrototypeOf gives for an object without a
  // prototype can be passed straight back in. Undefined, which is also what a missing argument
  // becomes, is neither an object nor null and throws.
  bool isNull = RValue_Kind(&prototype) == VALUE_NULL || (RValue_Kind(&prototype) == VALUE_OBJECT && prototype.pObj == nullptr);
  if (!IsObject(&prototype) && !isNull) return JS_ThrowTypeError("NoMessage");
  ZQObjectBase* made = JS_NewObject();
  GCOwnerScope owner(made);
  made->prototype = isNull ? nullptr : prototype.pObj;
  // The prototype is stored straight into the field, so the collector has to be told of the new
  // reference by hand; a null prototype has nothing to report.
  if (made->prototype != nullptr) GC_WriteBarrier(made, made->prototype);
  // Undefined stands for "no properties", as an argument left out does: a
  // wrapper that passes its own missing argument on must not throw.
  bool properties = argc > 1 && RValue_Kind(&args[1]) != VALUE_UNDEFINED && RValue_Kind(&args[1]) != VALUE_UNSET;
  // On failure the new object is dropped and result keeps its old value; the exception has already
  // been thrown.
  if (properties && !DefineProperties(made, &args[1])) return;
  AnswerObject(result, made);
}

void DefineProperty(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = ObjectArgument(argc, args);
  if (o == nullptr) return;
  // The name is converted before the descriptor, and both before o is touched, so a failure in
  // either conversion leaves the object unchanged.
  RValue nameValue = Arg(argc, args, 1), descriptorValue = Arg(argc, args, 2);
  std::string name;
  int status = TextOf(&nameValue, &name);
  if (status == 1) return JS_ThrowTypeError("NoMessage");
  if (status == 2) return;
  RValue descriptor;
  RValue_InitUnset(&descriptor);
  if (JS_ToPropertyDescriptor(&descriptor, &descriptorValue) != 0) {
    RValue_Free(&descriptor);
    return JS_ThrowTypeError("NoMessage");
  }
  GCOwnerScope owner(o);
  int defined = JS_DefineOwnPropertyByName(o, name.c_str(), &descriptor, true);
  RValue_Free(&descriptor);
  if (defined == 2) return JS_ThrowTypeError("NoMessage");
  // Covers an exception raised inside the definition whose status was not 2; answering now would
  // overwrite result although the call failed.
  if (JS_Unwinding()) return;
  AnswerObject(result, o);
}

void DefinePropertiesMethod(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = ObjectArgument(argc, args);
  if (o == nullptr) return;
  RValue properties = Arg(argc, args, 1);
  if (DefineProperties(o, &properties)) AnswerObject(result, o);
}

// Clears bits on every own property, then the extensible bit.
void Restrict(RValue& result, int argc, RValue* args, uint32_t cleared) {
  // Shared by Seal and Freeze, which differ only in the bits cleared. A property that is
  // enumerable, writable and configurable keeps the first two when sealed and only enumerable when
  // frozen.
  ZQObjectBase* o = ObjectArgument(argc, args);
  if (o == nullptr) return;
  GCOwnerScope owner(o);
  for (const std::string& name : OwnNames(o, 0)) {
    RValue own = OwnProperty(o, name.c_str());
    // The names were gathered beforehand, so a property may have disappeared by its turn;
    // redefining it would bring it back.
    if (RValue_Kind(&own) == VALUE_UNSET) continue;
    RValue d;
    // The cell from OwnProperty is borrowed, so the attributes are changed on a copy, which each
    // path below frees. The flags are set after the copy so that they are the ones that count.
    RValue_Copy(&d, &own);
    d.flags = own.flags & ~cleared;
    if (JS_IsAccessorPair(&own)) {
      // The pair stays; only its attributes change (a redefinition would
      // compare two accessor pairs, which the define step does not do).
      d.flags = own.flags & ~VALUE_FLAG_CONFIGURABLE;
      // Written directly instead of through the define step. Freeze clears no writable bit here
      // either, which TestRestricted allows for when it meets an accessor.
      JS_SetOwn(o, name.c_str(), &d, d.flags);
      RValue_Free(&d);
      continue;
    }
    int defined = JS_DefineOwnPropertyByName(o, name.c_str(), &d, true);
    RValue_Free(&d);
    if (defined == 2) return JS_ThrowTypeError("NoMessage");
    if (JS_Unwinding()) return;
  }
  // Reached only when every property went through. A throw part way leaves the object extensible,
  // while properties already visited keep their reduced attributes.
  o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
  AnswerObject(result, o);
}

void Seal(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  Restrict(result, argc, args, VALUE_FLAG_CONFIGURABLE);
}

void Freeze(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  Restrict(result, argc, args, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
}

void PreventExtensions(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  ZQObjectBase* o = ObjectArgument(argc, args);
  if (o == nullptr) return;
  // Only adding properties is affected: the attributes of the existing ones stay as they are,
  // unlike in Seal and Freeze.
  o->flags &= ~OBJECT_FLAG_EXTENSIBLE;
  AnswerObject(result, o);
}

// False when an enumerable own property has one of bits; else not extensible.
void TestRestricted(RValue& result, int argc, RValue* args, uint32_t bits) {
  ZQObjectBase* o = ObjectArgument(argc, args);
  if (o == nullptr) return;
  // Non-enumerable properties are not examined, so an object with no enumerable own property is
  // judged by its extensible bit alone: empty and not extensible, it is both sealed and frozen.
  for (const std::string& name : OwnNames(o, VALUE_FLAG_ENUMERABLE)) {
    RValue own = OwnProperty(o, name.c_str());
    // An accessor has no writable bit to clear (freeze leaves its pair and
    // flags alone but for configurable): only data properties answer for it.
    uint32_t tested = JS_IsAccessorPair(&own) ? bits & ~uint32_t(VALUE_FLAG_WRITABLE) : bits;
    if ((own.flags & tested) != 0) return AnswerBool(result, false);
  }
  AnswerBool(result, !o->IsExtensible());
}

void IsSealed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  TestRestricted(result, argc, args, VALUE_FLAG_CONFIGURABLE);
}

void IsFrozen(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  TestRestricted(result, argc, args, VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE);
}

void IsExtensible(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  if (ZQObjectBase* o = ObjectArgument(argc, args)) AnswerBool(result, o->IsExtensible());
}

// ---- Object.prototype ------------------------------------------------------------------

void ObjectToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  // A null this reads "[object Undefined]", and an object without a class name reads "[object
  // Object]".
  ZQObjectBase* o = AsObject(self);
  std::string text = "[object ";
  text += o == nullptr ? "Undefined" : (o->className != nullptr ? o->className : "Object");
  text += "]";
  AnswerText(result, text.c_str());
}

void ObjectToLocaleString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  // The object's current toString is looked up and called, so replacing toString changes this
  // method too. With a null this, found stays unset and the callable test below throws.
  RValue found;
  RValue_InitUnset(&found);
  if (o != nullptr) JS_GetProperty(o, &found, "toString");
  uint32_t k = RValue_Kind(&found);
  if (k != VALUE_UNSET && k != VALUE_UNDEFINED && k != VALUE_NULL && k != VALUE_OBJECT && k != VALUE_REAL &&
      k != VALUE_STRING && k != VALUE_BOOL && k != VALUE_INT32 && k != VALUE_INT64) {
    Error_Raise("unhandled type for JS_IsCallable %d", int(k));
  }
  if (!JS_IsCallable(&found)) return JS_ThrowTypeError("NoMessage");
  RValue out;
  RValue_InitUnset(&out);
  // Starting from undefined gives a defined answer when the called function never writes its
  // result.
  out.kind = VALUE_UNDEFINED;
  if (JS_CallValue(o, &out, &found, 0, nullptr) == 2) {
    RValue_Free(&out);
    return;
  }
  RValue_Free(&result);
  result = out;
}

void ObjectValueOf(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  RValue_Free(&result);
  result.pObj = AsObject(self);
  result.flags = 0;
  result.kind = VALUE_OBJECT;
}

// The own property of this named by argument 0 (unset when absent); false
// when the name's conversion threw.
bool OwnByArgument(CInstance* self, int argc, RValue* args, RValue* own) {
  // When this returns false, own has not been initialised and must not be read. It is set to unset
  // before the lookup, so a null this reports the property as absent.
  RValue nameValue = Arg(argc, args, 0);
  std::string name;
  int status = TextOf(&nameValue, &name);
  if (status == 1) JS_ThrowTypeError("NoMessage");
  if (status != 0) return false;
  RValue_InitUnset(own);
  if (ZQObjectBase* o = AsObject(self)) JS_GetPropertyFirstHook(o, own, name.c_str());
  return true;
}

void HasOwnProperty(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue own;
  // Only an unset cell counts as absent, so a property holding undefined still answers true.
  if (OwnByArgument(self, argc, args, &own)) AnswerBool(result, RValue_Kind(&own) != VALUE_UNSET);
}

void IsPrototypeOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  // The walk starts at the argument's prototype, not the argument, so an object is not its own
  // prototype. Objects are compared by address, and a primitive or null argument answers false.
  RValue v = Arg(argc, args, 0);
  bool found = false;
  if (IsObject(&v))
    for (ZQObjectBase* o = v.pObj->prototype; o != nullptr && !found; o = o->prototype) found = o == AsObject(self);
  AnswerBool(result, found);
}

void PropertyIsEnumerable(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue own;
  if (!OwnByArgument(self, argc, args, &own)) return;
  uint32_t k = RValue_Kind(&own);
  bool enumerable = k != VALUE_UNSET && k != VALUE_UNDEFINED && (own.flags & VALUE_FLAG_ENUMERABLE) != 0;
  // The answer is the number 1 or 0, not a boolean, so a strict comparison with true fails in
  // script code.
  AnswerNumber(result, enumerable ? 1.0 : 0.0);
}

// ---- Function.prototype --------------------------------------------------------------------

CScriptRef* ThisFunction(CInstance* self) {
  ZQObjectBase* o = AsObject(self);
  return JS_IsFunctionObject(o) ? static_cast<CScriptRef*>(o) : nullptr;
}

// The this value of apply, call and bind: an object as it is, a primitive as
// its wrapper object, anything else the global object.
ZQObjectBase* ThisValueFor(const RValue* t) {
  // A wrapper made here is returned as a bare pointer with no RValue left to hold it, so Apply,
  // Call and Bind put it under a GCOwnerScope before doing anything else. A primitive whose
  // conversion fails also ends up with the global object.
  if (IsObject(t)) return t->pObj;
  uint32_t k = RValue_Kind(t);
  if (k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_STRING || k == VALUE_BOOL) {
    RValue object;
    RValue_InitUnset(&object);
    if (F_JS_ToObject(&object, t) == 0 && IsObject(&object)) return object.pObj;
    RValue_Free(&object);
  }
  return JS.global;
}

void FunctionToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  if (o == nullptr || o->className == nullptr || strcmp(o->className, "Function") != 0 || !JS_IsFunctionObject(o))
    return JS_ThrowTypeError("NoMessage");
  auto* f = static_cast<CScriptRef*>(o);
  // snprintf cuts an over-long name to fit, which can lose the closing "() {}". A function with a
  // script shows the script's name, or nothing if it has none; one without shows its handler's
  // address.
  char text[1024];
  if (f->script != nullptr)
    snprintf(text, sizeof text, "function %s() {}", f->script->name != nullptr ? f->script->name : "");
  else
    snprintf(text, sizeof text, "function %p() {}", reinterpret_cast<void*>(f->handler));
  AnswerText(result, text);
}

int CallWith(RValue& result, CScriptRef* f, ZQObjectBase* self, int argc, RValue* args) {
  // The call writes to a separate value so that a throwing function, status 2, leaves result as it
  // was. On success out's reference passes to result and is not freed.
  RValue out;
  RValue_InitUnset(&out);
  out.kind = VALUE_UNDEFINED;
  int status = JS_CallFunction(self, &out, f, argc, args);
  if (status == 2) {
    RValue_Free(&out);
    return status;
  }
  RValue_Free(&result);
  result = out;
  return status;
}

void Apply(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  CScriptRef* f = ThisFunction(self);
  if (f == nullptr) return JS_ThrowTypeError("Using Function.prototype.apply on a non-callable object");
  RValue t = Arg(argc, args, 0), a = Arg(argc, args, 1);
  ZQObjectBase* thisObject = ThisValueFor(&t);
  GCOwnerScope owner(thisObject);
  // A missing, undefined or null argument list means a call with no arguments; any other value
  // that is not an object throws below.
  if (IsNullish(&a)) {
    CallWith(result, f, thisObject, 0, nullptr);
    return;
  }
  if (!IsObject(&a)) return JS_ThrowTypeError("Second argument to Function.prototype.apply is not an object");
  RValue lengthValue, length;
  RValue_InitUnset(&lengthValue);
  RValue_MakeReal(&length, 0.0);
  // The list can be any object with a length, not just an Array. Reading it is an ordinary
  // property get that may fail with its own exception, so nothing more is thrown here.
  if (JS_Get(a.pObj, &lengthValue, "length") != 0) return RValue_Free(&lengthValue);
  int status = JS_ToUint32(&length, &lengthValue);
  RValue_Free(&lengthValue);
  if (status == 1) return JS_ThrowTypeError("NoMessage");
  if (status == 2) return;
  // Checked before the cast to int and the allocation, because the length comes from script and
  // need not match the elements actually present.
  if (length.val > double(JS_ELEMENT_LIMIT))
    return JS_ThrowRangeError("Too many arguments for Function.prototype.apply");
  int count = int(length.val);
  auto* list = count > 0 ? static_cast<RValue*>(MemoryManager_Alloc(sizeof(RValue) * size_t(count), kSource,
                                                                      __LINE__, true))
                         : nullptr;
  int read = 0;
  for (; read < count; ++read) {
    char name[16];
    snprintf(name, sizeof name, "%d", read);
    // The block is raw memory, so each slot is initialised just before its read; slots from read
    // onwards are never valid.
    RValue_InitUnset(&list[read]);
    if (JS_Get(a.pObj, &list[read], name) != 0) {
      // Counts the slot whose read failed, so that the cleanup frees it too. With count 3 and a
      // failure at index 1, read becomes 2: slots 0 and 1 are freed and the uninitialised slot 2
      // is left alone.
      ++read;
      break;
    }
  }
  // The count alone is not enough: if the last read fails, at index 2 of 3, the increment makes
  // read equal to count, and only the unwinding test stops the call.
  if (read == count && !JS_Unwinding()) CallWith(result, f, thisObject, count, list);
  for (int i = 0; i < read; ++i) RValue_Free(&list[i]);
  MemoryManager_Free(list);
}

void Call(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  CScriptRef* f = ThisFunction(self);
  if (f == nullptr) return JS_ThrowTypeError("Using Function.prototype.call on a non-callable object");
  RValue t = Arg(argc, args, 0);
  ZQObjectBase* thisObject = ThisValueFor(&t);
  GCOwnerScope owner(thisObject);
  // args[0] is the this value, so the function's own arguments start one further on. With no more
  // than that, it gets a count of 0 and a null pointer.
  CallWith(result, f, thisObject, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr);
}

void Bind(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  CScriptRef* f = ThisFunction(self);
  if (f == nullptr) return JS_ThrowTypeError("Using Function.prototype.bind on a non-callable object");
  RValue t = Arg(argc, args, 0);
  RValue thisValue;
  // The this value is settled at bind time, so a primitive is wrapped once here rather than at
  // every later call.
  thisValue.pObj = ThisValueFor(&t);
  thisValue.flags = 0;
  thisValue.kind = VALUE_OBJECT;
  GCOwnerScope owner(thisValue.pObj);
  AnswerObject(result, JS_MakeBoundFunction(f, &thisValue, argc > 1 ? argc - 1 : 0, argc > 1 ? args + 1 : nullptr));
}

// One row of the tables below; length is handed to JS_MakeNativeFunction and does not limit the
// arguments, since handlers check argc themselves.
struct Method {
  const char* name;
  JSNativeHandler handler;
  int32_t length;
};

void Install(ZQObjectBase* target, const Method* methods, size_t count, uint32_t attributes) {
  for (size_t i = 0; i < count; ++i)
    JS_SetOwnObject(target, methods[i].name, JS_MakeNativeFunction(methods[i].handler, methods[i].length, false),
                    attributes);
}

}  // namespace

// The four URI names are still installed as functions, so looking one up succeeds and only calling
// it throws.
void JS_Unimplemented(RValue&, CInstance*, CInstance*, int, RValue*) {
  JS_ThrowReferenceError("unimplemented function");
}

void JS_InitGlobalFunctions(ZQObjectBase* global) {
  static const Method kGlobal[] = {
      {"isNaN", IsNaN, 0},
      {"isFinite", IsFinite, 0},
      {"parseInt", ParseInt, 0},
      {"parseFloat", ParseFloat, 0},
      {"decodeURI", JS_Unimplemented, 0},
      {"decodeURIComponent", JS_Unimplemented, 0},
      {"encodeURI", JS_Unimplemented, 0},
      {"encodeURIComponent", JS_Unimplemented, 0},
  };
  Install(global, kGlobal, std::size(kGlobal), JS_ATTR_METHOD);
}

// The prototype's methods work on this, the constructor's on argument 0, so a handler must stay in
// the table that matches where it reads its object.
void JS_InitObjectMethods(ZQObjectBase* objectConstructor, ZQObjectBase* objectPrototype) {
  static const Method kPrototype[] = {
      {"toString", ObjectToString, 0},       {"toLocaleString", ObjectToLocaleString, 0},
      {"valueOf", ObjectValueOf, 0},         {"hasOwnProperty", HasOwnProperty, 0},
      {"isPrototypeOf", IsPrototypeOf, 0},   {"propertyIsEnumerable", PropertyIsEnumerable, 0},
  };
  Install(objectPrototype, kPrototype, std::size(kPrototype), JS_ATTR_METHOD);
  static const Method kObject[] = {
      {"getPrototypeOf", GetPrototypeOf, 1},
      {"getOwnPropertyDescriptor", GetOwnPropertyDescriptor, 2},
      {"getOwnPropertyNames", GetOwnPropertyNames, 1},
      {"create", Create, 2},
      {"defineProperty", DefineProperty, 3},
      {"defineProperties", DefinePropertiesMethod, 2},
      {"seal", Seal, 1},
      {"freeze", Freeze, 1},
      {"preventExtensions", PreventExtensions, 1},
      {"isSealed", IsSealed, 1},
      {"isFrozen", IsFrozen, 1},
      {"isExtensible", IsExtensible, 1},
      {"keys", Keys, 1},
  };
  Install(objectConstructor, kObject, std::size(kObject), JS_ATTR_METHOD);
}

void JS_InitFunctionMethods(ZQObjectBase* functionPrototype) {
  static const Method kFunction[] = {
      {"toString", FunctionToString, 0},
      {"apply", Apply, 1},
      {"call", Call, 1},
      {"bind", Bind, 1},
  };
  Install(functionPrototype, kFunction, std::size(kFunction), JS_ATTR_METHOD);
}

void JS_ObjectCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue v = Arg(argc, args, 0);
  // Any null form or a missing argument yields a fresh empty object; everything else must convert,
  // and a failed conversion becomes a TypeError.
  if (IsNullish(&v)) {
    RValue_Free(&result);
    JS_NewObjectValue(&result);
    return;
  }
  RValue object;
  RValue_InitUnset(&object);
  if (JS_ToObject(&object, &v) != 0 || !IsObject(&object)) {
    RValue_Free(&object);
    return JS_ThrowTypeError("NoMessage");
  }
  RValue_Free(&result);
  result = object;
}

void JS_ObjectConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue v = Arg(argc, args, 0);
  switch (RValue_Kind(&v)) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_STRING:
    case VALUE_BOOL: {
      RValue object;
      RValue_InitUnset(&object);
      if (F_JS_ToObject(&object, &v) != 0 || !IsObject(&object)) {
        RValue_Free(&object);
        return JS_ThrowTypeError("Could not convert argument to new Object");
      }
      RValue_Free(&result);
      result = object;
      return;
    }
    case VALUE_OBJECT:
      // An object argument is answered as itself, not copied, so the caller and the result share
      // one object. A null object, undefined and the remaining kinds fall through to a new empty
      // object.
      if (v.pObj != nullptr) return AnswerObject(result, v.pObj);
      break;
    default: break;
  }
  RValue_Free(&result);
  JS_NewObjectValue(&result);
}

void JS_ArrayConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // A single number is a length, anything else is a list of elements: 3 gives three holes, 3 and 4
  // give two elements. Booleans are excluded explicitly, so a lone true becomes an array of one
  // element.
  if (argc == 1 && JS_IsNumberKind(&args[0]) && RValue_Kind(&args[0]) != VALUE_BOOL) {
    double n = JS_NumberOf(&args[0]);
    // The range test is negated so that NaN, for which both comparisons are false, is refused as
    // well. -1 fails the range, 2.5 fails because its floor is 2, and 4294967295 is the largest
    // length a script array can have.
    if (!(n >= 0 && n <= 4294967295.0) || n != std::floor(n)) return JS_ThrowRangeError("NoMessage");
    // Larger than the element store holds: refused rather than allocated.
    if (n > double(JS_ELEMENT_LIMIT)) return JS_ThrowRangeError("NoMessage");
    RValue array;
    JS_MakeArrayOfHoles(&array, uint32_t(n));
    RValue_Free(&result);
    result = array;
    return;
  }
  RValue array;
  // With no arguments argc is 0, the loop does nothing and the answer is an empty array.
  JS_MakeArray(&array, argc);
  ZQObjectBase* store = JS_InternalObject(array.pObj, 1);
  for (int i = 0; i < argc; ++i) JS_ElementStore_Set(store, uint32_t(i), &args[i], JS_ATTR_ALL);
  RValue_Free(&result);
  result = array;
}
