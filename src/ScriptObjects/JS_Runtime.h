// The script object runtime: properties with attributes and accessors along
// prototype chains, function objects and calls, conversions and comparisons
// of script values, the one pending-exception state with the error objects,
// and the standard objects made at each game load. It runs in script-object
// mode (the game data's script-object flag) on the main thread.
//
// Invariants:
// - Property names are interned as variable slots in the one instance-name
//   table; an object keys its properties by slot, the value's flags word holds
//   the attributes (VALUE_FLAG_ENUMERABLE, _CONFIGURABLE, _WRITABLE). A deleted
//   property keeps its cell, marked unset.
// - Internal values (a function's prototype object, an array's element store,
//   an accessor pair's getter and setter) live in the object's internal cells,
//   never in a property cell that a name can reach.
// - Status codes: 0 success, 1 failure (the caller reports it), 2 a script
//   exception is unwinding (the caller returns at once, leaving its result).
// - Values read through get-own hooks (JS_GetOwnProperty, JS_GetProperty) are
//   borrowed 16-byte copies: the receiver never releases them. Every other
//   result parameter is owned by the caller, who releases it.
#pragma once

#include <cstdint>
#include <vector>

#include "Javascript/ObjectBase.h"
#include "Javascript/RValue.h"
#include "Javascript/ScriptRef.h"

class CInstance;
class JsonWriter;

// ---- well-known objects (null before JS_InitPrototypes) -----------------------
struct JSWellKnown {
  ZQObjectBase* global;
  ZQObjectBase* namespaceObject;  // global "ts", the global object's outer scope
  ZQObjectBase* objectPrototype;
  ZQObjectBase* functionPrototype;
  ZQObjectBase* arrayPrototype;
  ZQObjectBase* stringPrototype;
  ZQObjectBase* booleanPrototype;
  ZQObjectBase* numberPrototype;
  ZQObjectBase* datePrototype;
  ZQObjectBase* regExpPrototype;
  ZQObjectBase* errorPrototypes[7];  // JSErrorType order
  ZQObjectBase* objectConstructor;
  ZQObjectBase* arrayLength;  // the "length" accessor pair every Array shares
};
extern JSWellKnown JS;

enum JSErrorType { JS_ERROR, JS_EVAL_ERROR, JS_RANGE_ERROR, JS_REFERENCE_ERROR, JS_SYNTAX_ERROR, JS_TYPE_ERROR,
                   JS_URI_ERROR };

constexpr uint32_t JS_ATTR_ALL = VALUE_FLAG_ENUMERABLE | VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;  // 7
constexpr uint32_t JS_ATTR_METHOD = VALUE_FLAG_CONFIGURABLE | VALUE_FLAG_WRITABLE;                       // 6

// ---- objects ------------------------------------------------------------------
// Gives an object the runtime's default hooks, a class and a prototype, extensible.
void JS_SetupObject(ZQObjectBase* object, const char* className, ZQObjectBase* prototype);
// A new plain Object (class "Object", prototype Object.prototype).
ZQObjectBase* JS_NewObject();
// An object value (kind 6, flags 0) referring to o, without a reference of its own.
inline RValue JS_ObjectValue(ZQObjectBase* o) {
  RValue v;
  v.pObj = o;
  v.flags = 0;
  v.kind = VALUE_OBJECT;
  return v;
}
void JS_NewObjectValue(RValue* result);
// Stores a value (copied with references) as an own property with attributes,
// whatever the object's extensible bit (the set-up and the literals use it).
void JS_SetOwn(ZQObjectBase* object, const char* name, const RValue* value, uint32_t attributes);
void JS_SetOwnObject(ZQObjectBase* object, const char* name, ZQObjectBase* value, uint32_t attributes);
void JS_SetOwnReal(ZQObjectBase* object, const char* name, double value, uint32_t attributes);
void JS_SetOwnString(ZQObjectBase* object, const char* name, const char* value, uint32_t attributes);
// Internal cell 0 or 1 set to an object (kind 6) with attributes.
void JS_SetInternalObject(ZQObjectBase* object, int32_t cell, ZQObjectBase* value, uint32_t attributes);
ZQObjectBase* JS_InternalObject(ZQObjectBase* object, int32_t cell);

// ---- property access --------------------------------------------------------------
void JS_DefaultGetOwnProperty(ZQObjectBase* object, RValue* result, const char* name);
bool JS_DefaultDeleteProperty(ZQObjectBase* object, RValue* result, const char* name, bool strict);
int JS_DefaultDefineOwnProperty(ZQObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
// Asks the first get-own hook from the object upwards, on the object itself.
void JS_GetPropertyFirstHook(ZQObjectBase* object, RValue* result, const char* name);
void JS_GetProperty(ZQObjectBase* object, RValue* result, const char* name);
// One level of JS_GetProperty: 1 when level itself holds the name (result set,
// borrowed), 0 when it does not, -1 when the lookup ends at level.
int JS_GetPropertyAtLevel(ZQObjectBase* level, RValue* result, const char* name);
// As JS_GetProperty with accessors resolved; the result is owned. Status.
int JS_Get(ZQObjectBase* object, RValue* result, const char* name);
bool JS_HasProperty(ZQObjectBase* object, const char* name);
bool JS_CanPut(ZQObjectBase* object, const char* name);
// Status: 0, or 2 when a setter or a TypeError left an exception unwinding.
int JS_Put(ZQObjectBase* object, const RValue* value, const char* name, bool throwFlag);
int JS_DefineOwnPropertyByName(ZQObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
// The delete operator on an object: the first delete hook of the chain.
bool JS_DeleteProperty(ZQObjectBase* object, const char* name, bool strict);
bool JS_CanDelete(ZQObjectBase* object, const char* name, bool throwFlag);
int JS_ToPropertyDescriptor(RValue* result, const RValue* value);
void JS_FromPropertyDescriptor(RValue* result, const RValue* property);
bool JS_IsDataDescriptor(const RValue* v);
bool JS_IsAccessorDescriptor(const RValue* v);
bool JS_SameValue(const RValue* a, const RValue* b);
bool JS_IsAccessorPair(const RValue* v);

// ---- functions and calls ------------------------------------------------------------
bool JS_IsFunctionObject(const ZQObjectBase* object);
bool JS_IsCallable(const RValue* value);
using JSNativeHandler = TRoutine;
CScriptRef* JS_MakeNativeFunction(JSNativeHandler handler, int32_t length, bool constructible);
ZQObjectBase* JS_MakeAccessorPair(const RValue* getter, const RValue* setter);
ZQObjectBase* JS_MakeNativeAccessor(JSNativeHandler getter, JSNativeHandler setter);
using JSBuiltinVariableRoutine = bool (*)(CInstance* self, int32_t index, RValue* value);
ZQObjectBase* JS_MakeBuiltinVariableAccessor(JSBuiltinVariableRoutine getter, JSBuiltinVariableRoutine setter);
CScriptRef* JS_MakeCallCppBuiltinFunction(JSBuiltinVariableRoutine routine, int32_t length);
// The function object of a script (its scope the given Locals, or none).
CScriptRef* JS_MakeScriptFunction(int32_t scriptIndex, ZQObjectBase* scope);
// A new Array with room for capacity elements and none in it. With no room
// asked for, it has no element store (cell 1) until the first element arrives.
void JS_MakeArray(RValue* result, int32_t capacity);
// The element store of an Array, made when it has none yet: what writes an
// element goes through it (readers take JS_ElementStoreOf, null for an Array
// that never held an element). For any other object, JS_ElementStoreOf.
ZQObjectBase* JS_ArrayElementStore(ZQObjectBase* array);
// The element store of an Array or Arguments object (cell 1), null for any
// other object and for an Array that never held an element. Cell 1 of other
// objects holds other things (a bound function's target, the global object's
// accessor holder): nothing may treat it as elements.
ZQObjectBase* JS_ElementStoreOf(ZQObjectBase* object);
// Whether an Array answers "length" with the shared accessor pair, holding
// no "length" cell of its own (as it does until a property of its own arrives).
bool JS_ArraySharesLength(ZQObjectBase* object);
// The most elements an element store holds: an index or a length beyond it is
// refused with a RangeError rather than allocated.
constexpr uint32_t JS_ELEMENT_LIMIT = 1u << 24;
// Writes a copy of value with flags into element index, growing the store by
// half; false (with the RangeError thrown) for an index at or past the limit.
// The Array methods and constructor write elements enumerable (7), as literals
// do: for-in, Object.keys and propertyIsEnumerable then see an element the
// same way whichever way it was written, instead of losing the ones that
// push, slice or new Array(a, b) made.
bool JS_ElementStore_Set(ZQObjectBase* store, uint32_t index, const RValue* value, uint32_t flags);
// The "length" setter's work: exactly length cells, new ones undefined.
bool JS_ElementStore_Resize(ZQObjectBase* store, uint32_t length);
// An Array's get-own hook: a decimal name reads the element (undefined when
// past the count, unset for a hole), any other name the property map.
void JS_Array_GetOwnProperty(ZQObjectBase* object, RValue* result, const char* name);
// An Arguments object's get-own hook: a decimal name below the element count
// reads that element, any other name the property map.
void JS_Arguments_GetOwnProperty(ZQObjectBase* object, RValue* result, const char* name);
// An Array's define-own hook: a decimal name below 2^31 writes the element
// with the descriptor's value and attributes; any other name the default hook.
int JS_Array_DefineOwnProperty(ZQObjectBase* object, const char* name, RValue* descriptor, bool throwFlag);
// For an Array, the element at the key's integer value (undefined for an
// undefined key or an index outside the elements, unset for a hole): true.
// For any other object, the own property named by the key's text: false when
// it has none. The result is borrowed.
bool JS_GetElement(const RValue* object, const RValue* key, RValue* result);
// A new Array of length holes; false (nothing made) past the element limit.
bool JS_MakeArrayOfHoles(RValue* result, uint32_t length);
ZQObjectBase* JS_MakeArrayLengthAccessor();
uint32_t JS_ArrayLength(ZQObjectBase* array);
// Function.prototype.bind's function: calls target with self (an object value,
// or none) and args before the call's own arguments; new and instanceof go to
// the target.
CScriptRef* JS_MakeBoundFunction(CScriptRef* target, const RValue* self, int argc, RValue* args);
// The function a bound function calls, null when f is not a bound function.
CScriptRef* JS_BoundTarget(ZQObjectBase* f);
// The arguments bind gave a bound function, as the element store of its
// "[[BoundArgs]]" (slotCount values, holes unset); null when there are none.
ZQObjectBase* JS_BoundArguments(ZQObjectBase* bound);
void JS_CreateArgumentsObject(RValue* result, CScriptRef* function, int argc, RValue* args, bool noCallee);
// self: the this object (may be null). Status 0 or 2.
int JS_CallFunction(ZQObjectBase* self, RValue* result, CScriptRef* function, int argc, RValue* args);
int JS_CallValue(ZQObjectBase* self, RValue* result, const RValue* function, int argc, RValue* args);
int JS_CallGetter(ZQObjectBase* self, RValue* result, const RValue* accessor);
int JS_CallSetter(ZQObjectBase* self, RValue* value, const RValue* accessor);
int JS_HasInstance(ZQObjectBase* function, RValue* value);
void JS_ConstructPlainObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ConstructScriptFunction(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The "length" of a function object (its declared argument count).
int32_t JS_FunctionLength(ZQObjectBase* function);

// ---- conversions and comparisons --------------------------------------------------------
bool JS_IsPrimitive(const RValue* v);
bool JS_IsNumberKind(const RValue* v);
double JS_NumberOf(const RValue* v);  // a number-kind or bool value's double
// Two number-kind values compared as numbers: two integers (int32, int64) as
// integers, since a double cannot tell apart the int64s above 2^53; any other
// pair as doubles. Equality answers NaN unequal to everything.
bool JS_NumbersEqual(const RValue* x, const RValue* y);
int F_JS_ToPrimitive(RValue* result, const RValue* value, int hint);
int JS_Object_DefaultValue(ZQObjectBase* object, RValue* result, int hint);
bool JS_ToBoolean(const RValue* v);
int JS_ToNumber(RValue* result, const RValue* value);
double JS_StringToNumber(const char* text);
int JS_ToString(RValue* result, const RValue* value);
// The text JS_ToString gives a finite number, into buffer (at least 64
// bytes); its length.
int JS_NumberText(double x, char* buffer, int size);
int F_JS_ToObject(RValue* result, const RValue* value);
int JS_ToObject(RValue* result, const RValue* value);
int JS_ToInteger(RValue* result, const RValue* value);
int JS_ToInt32(RValue* result, const RValue* value);
int JS_ToUint32(RValue* result, const RValue* value);
double JS_DoubleToInt32(double x);
double JS_DoubleToUint32(double x);
// Result: number 0 or 1, or undefined.
int JS_RelationalCompare(RValue* result, const RValue* x, const RValue* y, bool leftFirst);
bool JS_StrictEquals(const RValue* x, const RValue* y);
int JS_LooseEquals(RValue* result, const RValue* x, const RValue* y);
// "key = value\n" for every own key; a new memory-manager text.
char* JS_DescribeObject(ZQObjectBase* object);
// The new Number, String and Boolean wrapper objects of ToObject.
ZQObjectBase* JS_NewNumberObject(double value);
ZQObjectBase* JS_NewStringObject(const RValue* string);
ZQObjectBase* JS_NewBooleanObject(bool value);
// Puts the eighteen Math functions on the Math object ("length" 0, attributes 0).
void JS_InitMathFunctions(ZQObjectBase* math);
// Boolean.prototype's "toString" and "valueOf" (attributes 0); Number.prototype's
// "toString", "toLocaleString", "valueOf", "toFixed", "toExponential", "toPrecision".
void JS_InitBooleanMethods(ZQObjectBase* booleanPrototype);
// The runtime's NaN: the quiet NaN with every mantissa bit set.
double JS_NaN();
// The global functions (isNaN, isFinite, parseInt, parseFloat, the URI functions).
void JS_InitGlobalFunctions(ZQObjectBase* global);
// Object's own functions and Object.prototype's methods.
void JS_InitObjectMethods(ZQObjectBase* objectConstructor, ZQObjectBase* objectPrototype);
// Function.prototype's toString, apply, call and bind.
void JS_InitFunctionMethods(ZQObjectBase* functionPrototype);
// Array.prototype's methods and Array.isArray.
void JS_InitArrayMethods(ZQObjectBase* arrayConstructor, ZQObjectBase* arrayPrototype);
// Object called as a function and with new; the Array constructor.
void JS_ObjectCall(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ObjectConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_ArrayConstruct(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The stub of the functions this runtime leaves out: ReferenceError "unimplemented function".
void JS_Unimplemented(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_InitNumberMethods(ZQObjectBase* numberPrototype);
// Date.prototype's methods, and the handlers of Date called and constructed.
void JS_InitDate(ZQObjectBase* datePrototype, JSNativeHandler* call, JSNativeHandler* construct);
// Date.now, Date.UTC and Date.parse.
void JS_InitDateFunctions(ZQObjectBase* dateConstructor);
// RegExp.prototype's methods, String.prototype's match, replace, search and
// split, and the handler of RegExp called and constructed (both make a new object).
void JS_InitRegExp(ZQObjectBase* regExpPrototype, ZQObjectBase* stringPrototype, JSNativeHandler* construct);
// String.prototype's text methods and String.fromCharCode.
void JS_InitStringMethods(ZQObjectBase* stringConstructor, ZQObjectBase* stringPrototype);

// ---- JSON ------------------------------------------------------------------------------
// Installs JSON.parse and JSON.stringify.
void JS_InitJSON(ZQObjectBase* json);
// Writes the JSON of any script value (null for those JSON has no form for).
// Script objects give JSON objects of their enumerable names; a value that
// contains itself gives null members and is refused by JSON.stringify with a
// TypeError.
void JS_ValueToJson(JsonWriter& out, const RValue* value);
void JS_ObjectToJson(JsonWriter& out, ZQObjectBase* object);
using JSJsonConverter = void (*)(JsonWriter& out, const RValue* value);
// The conversion of values marked as data-structure indices (registered by
// the engine's JSON routines; without one they convert as numbers).
void JS_SetJsonMarkedConverter(JSJsonConverter converter);

// ---- exceptions ------------------------------------------------------------------------
struct JSExceptionState {
  RValue pending;
  bool pendingFlag;
  bool unwinding;
  void* handlerFrame;      // the VM frame whose try block was chosen
  void* handlerCallLevel;  // the SavedCall record the handler's stack is cut back to
  int32_t handlerPc;       // where the handler frame continues
  int32_t handlerDepth;    // the stack depth of the chosen try block (-1: its call level's)
  bool intoFinally;        // the handler is a finally block: its end throws the exception on
};
extern JSExceptionState JSException;
inline bool JS_Unwinding() { return JSException.unwinding; }
void JS_Throw(const RValue* value);
void JS_ThrowError(JSErrorType type, const char* message);
void JS_ThrowTypeError(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowRangeError(const char* message);
void JS_ThrowSyntaxError(const char* message);
void JS_FindExceptionHandler();
void JS_ErrorConstruct(const char* typeName, ZQObjectBase* prototype, RValue* result, int argc, RValue* args);
void JS_ResetExceptionState();
const char* JS_ErrorTypeName(JSErrorType type);

// ---- for-in ---------------------------------------------------------------------------
struct JS_ForInIterator {
  ZQObjectBase* object;
  // 4 an Array's shared "length", 0 property map, 1 element store, 3 a String
  // object's indices, 2 finished
  int32_t state;
  int32_t position;
  int32_t mask;
  bool walkPrototypes;
  bool includeInternal;
  ZQObjectBase* startingObject;
  JS_ForInIterator* prototypeIterator;
  // The property map's names as the walk of the map began, in bucket order:
  // a store during the walk moves entries (an insertion displaces them, growth
  // re-places them all), so the walk gives these, each once, rather than
  // counting buckets. Names deleted before their turn are passed over.
  std::vector<int32_t> keys;
  // Values holding this iterator (kind 14); the last one to go frees it.
  int32_t references;
};
// Iterators made and not yet freed (for leak checks).
int32_t JS_ForInIterator_Live();
// A value's reference to an iterator taken and dropped (the value layer calls them).
void JS_ForInIterator_Retain(void* iterator);
void JS_ForInIterator_Release(void* iterator);
// Hands each object an iterator and its prototype walks hold to visit (the
// collector marks them through the value that holds the iterator).
void JS_ForInIterator_Objects(void* iterator, void (*visit)(ZQObjectBase* object, void* context), void* context);
JS_ForInIterator* JS_ForInIterator_New(ZQObjectBase* object, int32_t mask, bool walkPrototypes, bool includeInternal,
                                       ZQObjectBase* startingObject);
void JS_ForInIterator_Free(JS_ForInIterator* iterator);
// The next visible key into key (a new string); false when none is left.
bool JS_ForInNext(JS_ForInIterator* iterator, RValue* key);

// ---- set-up ------------------------------------------------------------------------------
// Registers the "@@" operators and the test hooks in the built-in function table.
void JS_RegisterOperators();
// The prototypes and the global object's standard objects; the reader calls
// it while reading the header of a game with the script-object flag.
void JS_InitPrototypes();
bool JS_IsExposedBuiltinVariable(const char* name);
// Registers the runtime's services with the value layer below it (value
// lookups and calls, instance accessors, the number of an object).
void JS_InstallServices();
// One kind of resource for the "resource" object: the size of its table and
// the name of an index (null when the index names nothing).
struct JSResourceKind {
  int32_t (*tableSize)();
  const char* (*name)(int32_t index);
};
// Makes global "resource" (enumerable, read-only) holding each existing
// resource's name with its index, kinds in the order given; a later name
// replaces an earlier equal one. Called once after the game's last chunk.
void JS_MakeResourceObject(const JSResourceKind* kinds, int kindCount);
// Forgets the well-known objects (the collector frees them with the global object).
void JS_Reset();
