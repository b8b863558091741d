// The standard objects made at each game load in script-object mode, the
// engine namespace object, the error types, and the registration of the
// runtime's services with the layers below it.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/Code_Variable.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_Services.h"
#include "Javascript/GC_Barrier.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_Services.h"
#include "Javascript/Value_Services.h"
#include "ScriptObjects/JS_Runtime.h"
#include "ScriptObjects/JS_String.h"

namespace {

// Fills the JS record of well-known objects for a game load and hangs the standard constructors on
// the global object. JS_InitPrototypes drives it in a fixed order: Function.prototype, then the
// globals and the namespace object, then Object.prototype, then the types that inherit from it.
// The static handlers above it are what scripts reach when they call or construct Boolean, Number,
// String or an error type. Built-in variables become accessor pairs, placed on the namespace
// object or, through g_instanceAccessors, on instances. JS_Reset drops all of this state, and
// JS_InstallServices hands callbacks to the lower layers.
const char* const kExposed[] = {
    "application_surface", "argument", "argument0", "argument1", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument2", "argument3", "argument4", "argument5", "argument6",
    "argument7", "argument8", "argument9", "argument_count", "argument_relative", "async_load", "background_alpha",
    "background_blend", "background_color", "background_colour", "background_foreground", "background_height",
    "background_hspeed", "background_htiled", "background_index", "background_showcolor", "background_showcolour",
    "background_visible", "background_vspeed", "background_vtiled", "background_width", "background_x",
    "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width", "caption_health",
    "caption_lives", "caption_score", "current_day", "current_hour", "current_minute", "current_month",
    "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite", "debug_mode", "delta_time",
    "display_aa", "error_last", "error_occurred", "event_action", "event_number", "event_object", "event_type", "fps",
    "fps_real", "game_display_name", "game_id", "game_project_name", "game_save_id", "tessarine_version", "health",
    "instance_count", "instance_id", "keyboard_key", "keyboard_lastchar", "keyboard_lastkey", "keyboard_string",
    "lives", "mouse_button", "mouse_lastbutton", "mouse_x", "mouse_y", "os_browser", "os_device", "os_type",
    "os_version", "pointer_invalid", "pointer_null", "program_directory", "room", "room_caption", "room_first",
    "room_height", "room_last", "room_persistent", "room_speed", "room_width", "score", "secure_mode", "show_health",
    "show_lives", "show_score", "temp_directory", "transition_color", "transition_kind", "transition_steps",
    "undefined", "view_angle", "view_current", "view_enabled", "view_hborder", "view_hport", "view_hspeed",
    "view_hview", "view_object", "view_surface_id", "view_camera", "view_vborder", "view_visible", "view_vspeed",
    "view_wport", "view_wview", "view_xport", "view_xview", "view_yport", "view_yview",
};

// Releases what v holds first, so v must already be an initialised value; a local with random
// contents would make the free act on garbage.
void SetUndefined(RValue& v) {
  RValue_Free(&v);
  v.v64 = 0;
  v.flags = 0;
  v.kind = VALUE_UNDEFINED;
}

// The cast adjusts no address, so it relies on the object base sitting at the start of CInstance.
// A null self stays null, which ErrorToString tests for.
ZQObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZQObjectBase*>(self); }

// Leaves result exactly as the caller set it, unlike ReturnUndefined, which overwrites it. Serves
// as both the call and the construct handler of Function.
void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}

void ReturnUndefined(RValue& result, CInstance*, CInstance*, int, RValue*) { SetUndefined(result); }

void BooleanCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  // The argument is read before result is released, so the order also holds where the two share
  // storage. No argument gives false.
  bool b = argc > 0 && JS_ToBoolean(&args[0]);
  RValue_Free(&result);
  RValue_MakeBool(&result, b);
}

void BooleanConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  bool b = argc > 0 && JS_ToBoolean(&args[0]);
  RValue_Free(&result);
  result.pObj = JS_NewBooleanObject(b);
  result.flags = 0;
  result.kind = VALUE_OBJECT;
}

void NumberCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue n;
  RValue_MakeReal(&n, 0.0);
  // Starts from 0, so Number() without arguments gives 0. Status 1 means no conversion exists and
  // the TypeError is raised here; status 2 means the conversion itself threw, so nothing more is
  // raised. Both leave result untouched.
  int status = argc > 0 ? JS_ToNumber(&n, &args[0]) : 0;
  if (status == 1) JS_ThrowTypeError("Could not convert to a number");
  if (status != 0) return;
  RValue_Free(&result);
  result = n;
}

void NumberConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue n;
  RValue_MakeReal(&n, 0.0);
  // A value that does not convert makes a Number of 0, not an exception; one
  // whose conversion threw leaves that exception to unwind.
  int status = argc > 0 ? JS_ToNumber(&n, &args[0]) : 0;
  if (status == 2) return;
  if (status != 0) RValue_MakeReal(&n, 0.0);
  RValue_Free(&result);
  // Reached with status 0 or with n put back to 0, so n.val is a real here whatever the argument
  // was.
  result.pObj = JS_NewNumberObject(n.val);
  result.flags = 0;
  result.kind = VALUE_OBJECT;
}

void StringCall(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue s;
  RValue_InitString(&s, "");
  // An unset argument is treated like a missing one and gives the empty string.
  if (argc > 0 && RValue_Kind(&args[0]) != VALUE_UNSET && JS_ToString(&s, &args[0]) == 1)
    JS_ThrowTypeError("NoMessage");
  RValue_Free(&result);
  // The string's ownership passes to result by this plain copy, so s must not be freed afterwards.
  // StringConstruct differs: it frees its s once the object is made.
  result = s;
}

void StringConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue s;
  RValue_InitString(&s, "");
  if (argc > 0 && JS_ToString(&s, &args[0]) == 1) {
    RValue_Free(&s);
    // The text is released before the throw, and result keeps its earlier value because the
    // function returns without building an object.
    JS_ThrowTypeError("Could not convert argument to a string in new String");
    return;
  }
  RValue_Free(&result);
  result.pObj = JS_NewStringObject(&s);
  result.flags = 0;
  result.kind = VALUE_OBJECT;
  RValue_Free(&s);
}

// One instantiation per error type gives each a plain handler pointer. The prototype is looked up
// in JS when the call happens, so the handler follows the objects of the current load and not
// those present when it was registered.
template <JSErrorType T>
void ErrorConstruct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  JS_ErrorConstruct(JS_ErrorTypeName(T), JS.errorPrototypes[T], &result, argc, args);
}

// Joins name and message with ": ", or gives just one of them when the other is empty. Name
// "TypeError" with message "bad" gives "TypeError: bad"; with an empty message it gives
// "TypeError"; with an empty name it gives "bad".
void ErrorToString(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* o = AsObject(self);
  if (o == nullptr || o->className == nullptr || strcmp(o->className, "Error") != 0) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue name, message, nameText, messageText;
  // All four start unset because the early exit below frees every one of them, including those the
  // chain of reads did not get to.
  RValue_InitUnset(&name);
  RValue_InitUnset(&message);
  RValue_InitUnset(&nameText);
  RValue_InitUnset(&messageText);
  // The chain stops at the first status 2, meaning a getter or conversion threw. The pending
  // exception is then left to unwind and result stays as it was.
  if (JS_Get(o, &name, "name") == 2 || JS_ToString(&nameText, &name) == 2 || JS_Get(o, &message, "message") == 2 ||
      JS_ToString(&messageText, &message) == 2) {
    RValue_Free(&name);
    RValue_Free(&message);
    RValue_Free(&nameText);
    RValue_Free(&messageText);
    return;
  }
  const char* n = RValue_StringText(&nameText) != nullptr ? RValue_StringText(&nameText) : "";
  const char* m = RValue_StringText(&messageText) != nullptr ? RValue_StringText(&messageText) : "";
  // The text is copied into its own std::string, so it no longer depends on nameText and
  // messageText when they are freed below.
  std::string text = *n == '\0' ? m : (*m == '\0' ? n : std::string(n) + ": " + m);
  RValue_Free(&result);
  RValue_InitString(&result, text.c_str());
  RValue_Free(&name);
  RValue_Free(&message);
  RValue_Free(&nameText);
  RValue_Free(&messageText);
}

// A null prototype ends the lookup chain at this object, as for the namespace object and
// Object.prototype itself.
ZQObjectBase* NewPrototype(const char* className, ZQObjectBase* prototype) {
  ZQObjectBase* o = ZQObjectBase::Alloc(0, int32_t(VALUE_UNSET), false);
  JS_SetupObject(o, className, prototype);
  return o;
}

// A constructor: call handler, construct hook, "length", cell 0 = prototype.
CScriptRef* Constructor(const char* global, JSNativeHandler call, JSNativeHandler construct, int32_t length,
                        ZQObjectBase* prototype, uint32_t cellAttributes, uint32_t constructorAttributes) {
  CScriptRef* f = JS_MakeNativeFunction(call, length, false);
  f->construct = construct;
  if (prototype != nullptr) {
    // The link runs both ways: internal cell 0 of the function leads to the prototype, and the
    // prototype's "constructor" leads back to the function.
    JS_SetInternalObject(f, 0, prototype, cellAttributes);
    JS_SetOwnObject(prototype, "constructor", f, constructorAttributes);
  }
  // Attributes of 0 leave out the enumerable flag, so a for-in over the global object does not
  // list the constructors.
  JS_SetOwnObject(JS.global, global, f, 0);
  return f;
}

void InitErrors() {
  // Indexed by the JSErrorType value, so the order here must match the enum. A swapped pair would
  // register one type's name with another type's handler.
  static const JSNativeHandler kConstructors[7] = {
      ErrorConstruct<JS_ERROR>,          ErrorConstruct<JS_EVAL_ERROR>, ErrorConstruct<JS_RANGE_ERROR>,
      ErrorConstruct<JS_REFERENCE_ERROR>, ErrorConstruct<JS_SYNTAX_ERROR>, ErrorConstruct<JS_TYPE_ERROR>,
      ErrorConstruct<JS_URI_ERROR>};
  CScriptRef* toString = nullptr;
  for (int t = 0; t < 7; ++t) {
    // JS_ERROR must be the first index handled, since the other six read its prototype from
    // JS.errorPrototypes. A TypeError therefore looks up through TypeError.prototype,
    // Error.prototype and Object.prototype.
    ZQObjectBase* parent = t == JS_ERROR ? JS.objectPrototype : JS.errorPrototypes[JS_ERROR];
    ZQObjectBase* prototype = NewPrototype("[[Error]]", parent);
    JS.errorPrototypes[t] = prototype;
    const char* name = JS_ErrorTypeName(JSErrorType(t));
    JS_SetOwnString(prototype, "name", name, JS_ATTR_METHOD);
    JS_SetOwnString(prototype, "message", "", JS_ATTR_METHOD);
    // Made once on the first pass and then shared by all seven prototypes.
    if (toString == nullptr) toString = JS_MakeNativeFunction(ErrorToString, 0, false);
    JS_SetOwnObject(prototype, "toString", toString, JS_ATTR_METHOD);
    // The same handler serves call and construct, so Error("x") without new also goes through
    // JS_ErrorConstruct.
    Constructor(name, kConstructors[t], kConstructors[t], 0, prototype, JS_ATTR_METHOD, 0);
  }
}

// The accessor pairs of the built-in variables, shared by every instance
// (each call gets the instance as this), kept alive by the global object.
std::vector<ZQObjectBase*> g_instanceAccessors;

void AddBuiltinAccessors(CInstance* instance) {
  // After JS_Reset and before the next set-up there is no global object, and instances made then
  // get no accessors.
  if (JS.global == nullptr) return;
  auto* object = reinterpret_cast<ZQObjectBase*>(instance);
  // An instance's variables are its properties: a lookup through the object
  // model (an instance held as a value) reaches them, and these accessors.
  object->getOwnProperty = JS_DefaultGetOwnProperty;
  object->deleteProperty = JS_DefaultDeleteProperty;
  object->defineOwnProperty = JS_DefaultDefineOwnProperty;
  // The second bound matters when the accessor table is empty: the table is indexed in step with
  // BuiltinVariables, and the loop then does nothing.
  for (int32_t i = 0; i < BuiltinVariableCount && i < int32_t(g_instanceAccessors.size()); ++i) {
    // A null slot marks a variable without a name or one that lives on the namespace object.
    if (g_instanceAccessors[i] == nullptr) continue;
    ZQObjectBase::AddPropertyObject(object, BuiltinVariables[i].name, g_instanceAccessors[i], VALUE_FLAG_ENUMERABLE);
  }
}

void MakeInstanceAccessors() {
  g_instanceAccessors.assign(size_t(BuiltinVariableCount), nullptr);
  ZQObjectBase* holder = NewPrototype("Object", nullptr);
  // The table holds bare pointers, so the pairs are made properties of a holder that hangs on
  // internal cell 1 of the global object. Without that link, nothing here would keep them
  // reachable for the collector.
  JS_SetInternalObject(JS.global, 1, holder, 0);
  for (int32_t i = 0; i < BuiltinVariableCount; ++i) {
    const BuiltinVariable& v = BuiltinVariables[i];
    if (v.name == nullptr || JS_IsExposedBuiltinVariable(v.name)) continue;
    // A variable that cannot be set gets a null setter, whatever its table entry names as one.
    ZQObjectBase* pair = JS_MakeBuiltinVariableAccessor(v.getter, v.canSet ? v.setter : nullptr);
    JS_SetOwnObject(holder, v.name, pair, 0);
    g_instanceAccessors[size_t(i)] = pair;
  }
}

// Fills the namespace object from three tables in turn: functions, constants, then the exposed
// built-in variables. It runs before Object.prototype exists, and the object is given no
// prototype.
void InitNamespace() {
  ZQObjectBase* ns = NewPrototype("Object", nullptr);
  JS.namespaceObject = ns;
  for (int32_t i = 0; i < Function_Count(); ++i) {
    const BuiltinFunction* entry = Function_Entry(i);
    // An entry taken out of the lookup (its name emptied) is no global either.
    if (entry == nullptr || entry->handler == nullptr || entry->name[0] == '\0') continue;
    CScriptRef* f = JS_MakeNativeFunction(entry->handler, entry->argCount, false);
    // Ties the function object back to its table entry.
    Function_SetReference(f, entry);
    JS_SetOwnObject(ns, entry->name, f, VALUE_FLAG_ENUMERABLE);
  }
  for (int32_t i = 0; i < Code_Constant_Count(); ++i) {
    const char* name = Code_Constant_GetName(i);
    // The name "global" is left out because it is bound to the global object itself further down.
    if (name == nullptr || strcmp(name, "global") == 0) continue;
    RValue* value = Code_Constant_GetValue(name);
    if (value != nullptr) JS_SetOwn(ns, name, value, VALUE_FLAG_ENUMERABLE);
  }
  for (int32_t i = 0; i < BuiltinVariableCount; ++i) {
    const BuiltinVariable& v = BuiltinVariables[i];
    if (v.name == nullptr || !JS_IsExposedBuiltinVariable(v.name)) continue;
    JS_SetOwnObject(ns, v.name, JS_MakeBuiltinVariableAccessor(v.getter, v.canSet ? v.setter : nullptr),
                    VALUE_FLAG_ENUMERABLE);
  }
  JS_SetOwnObject(JS.global, "ts", ns, VALUE_FLAG_ENUMERABLE);
  JS_SetOwnObject(JS.global, "global", JS.global, VALUE_FLAG_ENUMERABLE);
  // A name lookup that walks outer scopes goes from the global object to the namespace object and
  // ends there, so built-in names resolve without the "ts" prefix. A direct pointer store like
  // this bypasses the property setters, hence the explicit write barrier after it.
  JS.global->outerScope = ns;
  GC_WriteBarrier(JS.global, ns);
  ns->outerScope = nullptr;
}

// ---- services for the layers below ----------------------------------------------------

void HookGetProperty(ZQObjectBase* object, RValue* result, const char* name) { JS_GetProperty(object, result, name); }

bool HookIsCallable(const RValue* value) { return JS_IsCallable(value); }

int HookCallValue(ZQObjectBase* self, RValue* result, RValue* function, int argc, RValue* args) {
  return JS_CallValue(self, result, function, argc, args);
}

// Gives NaN for any object that does not convert, whether no conversion exists or one threw. An
// instance with id 100005 gives 100005.0 without running script conversions.
double ObjectToNumber(const RValue* v) {
  // An instance read where a number is wanted (instance_exists(inst)) is its
  // id, also once the room has let it go (then no instance answers to it).
  if (RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->objectKind == OBJECT_KIND_INSTANCE)
    return double(static_cast<const CInstance*>(v->pObj)->i_id);
  RValue n;
  RValue_MakeReal(&n, std::numeric_limits<double>::quiet_NaN());
  if (JS_ToNumber(&n, v) != 0) return std::numeric_limits<double>::quiet_NaN();
  return n.val;
}

}  // namespace

// Decides where a built-in variable lives: InitNamespace takes the names for which this is true
// and MakeInstanceAccessors the rest, so a named variable lands in exactly one place. Adding a
// name to the list moves it off the instances. The name must not be null, as it goes straight to
// strcmp; both callers here test that first.
bool JS_IsExposedBuiltinVariable(const char* name) {
  for (const char* exposed : kExposed)
    if (strcmp(exposed, name) == 0) return true;
  return false;
}

// Builds everything anew for a load. The steps depend on one another: prototypes must be in JS
// before anything that inherits from them is made, and the global object must exist beforehand.
void JS_InitPrototypes() {
  JS_ResetExceptionState();
  ZQObjectBase* global = Code_Variable_GlobalObject();
  if (global == nullptr) {
    Error_Raise("The script object runtime needs the global object before its set-up");
    return;
  }
  // The record is cleared whole, so no pointer to an earlier load's objects survives into this
  // one.
  JSWellKnown fresh = {};
  JS = fresh;
  JS.global = global;
  // Stays in force until the function returns, so it spans every object made below.
  GCOwnerScope owner(global);

  // Function.prototype and Function.
  auto* functionPrototype = new CScriptRef(0, int32_t(VALUE_UNSET));
  JS_SetupObject(functionPrototype, "[[Function]]", nullptr);
  functionPrototype->handler = ReturnUndefined;
  functionPrototype->hasInstance = JS_HasInstance;
  JS_SetOwnReal(functionPrototype, "length", 0, 0);
  JS.functionPrototype = functionPrototype;
  Constructor("Function", Nothing, Nothing, 0, functionPrototype, JS_ATTR_METHOD, 0);
  JS_InitFunctionMethods(functionPrototype);

  // The global object, its constants and functions, the namespace object.
  JS_SetupObject(global, "Object", nullptr);
  RValue undefined = {};
  undefined.kind = VALUE_UNDEFINED;
  JS_SetOwn(global, "undefined", &undefined, 0);
  double nan;
  // All bits but the sign are set, which is a quiet NaN. memcpy moves the bits over unchanged,
  // giving scripts one fixed pattern; Number.NaN reuses the same value.
  uint64_t nanBits = 0x7FFFFFFFFFFFFFFFull;
  memcpy(&nan, &nanBits, sizeof nan);
  JS_SetOwnReal(global, "NaN", nan, 0);
  JS_SetOwnReal(global, "Infinity", INFINITY, 0);
  JS_InitGlobalFunctions(global);
  InitNamespace();

  // Object.prototype and Object.
  JS.objectPrototype = NewPrototype("[[Object]]", nullptr);
  CScriptRef* objectConstructor =
      Constructor("Object", JS_ObjectCall, JS_ObjectConstruct, 1, JS.objectPrototype, JS_ATTR_METHOD, JS_ATTR_METHOD);
  JS.objectConstructor = objectConstructor;
  JS_InitObjectMethods(objectConstructor, JS.objectPrototype);
  // Function.prototype was made before Object.prototype, so its own link is filled in here.
  functionPrototype->prototype = JS.objectPrototype;
  GC_WriteBarrier(functionPrototype, JS.objectPrototype);
  // Functions made so far take Function.prototype, which now leads to Object.prototype.

  JS.arrayPrototype = NewPrototype("[[Array]]", JS.objectPrototype);
  // One handler for both uses, so Array(3) and new Array(3) take the same path.
  CScriptRef* array = Constructor("Array", JS_ArrayConstruct, JS_ArrayConstruct, 0, JS.arrayPrototype, 0, 0);
  JS_InitArrayMethods(array, JS.arrayPrototype);
  // Every Array shares one "length" accessor, kept alive by Array.prototype.
  JS.arrayLength = JS_MakeArrayLengthAccessor();
  JS_SetOwnObject(JS.arrayPrototype, "[[ArrayLength]]", JS.arrayLength, 0);

  JS.stringPrototype = NewPrototype("[[String]]", JS.objectPrototype);
  // With a length of 0 and an empty primitive value, String.prototype itself reads as an empty
  // String object. Boolean.prototype and Number.prototype likewise carry false and 0.
  JS_SetOwnReal(JS.stringPrototype, "length", 0, 0);
  JS_SetOwnString(JS.stringPrototype, "[[PrimitiveValue]]", "", 0);
  CScriptRef* string = Constructor("String", StringCall, StringConstruct, 1, JS.stringPrototype, 0, 0);
  JS_InitStringMethods(string, JS.stringPrototype);

  ZQObjectBase* math = NewPrototype("Math", JS.objectPrototype);
  static const struct {
    const char* name;
    double value;
  } kMath[] = {{"E", M_E},           {"LN10", M_LN10},     {"LN2", M_LN2},          {"LOG2E", M_LOG2E},
               {"LOG10E", M_LOG10E}, {"PI", M_PI},         {"SQRT1_2", M_SQRT1_2}, {"SQRT2", M_SQRT2}};
  for (const auto& m : kMath) JS_SetOwnReal(math, m.name, m.value, 0);
  JS_InitMathFunctions(math);
  JS_SetOwnObject(global, "Math", math, 0);

  JS.booleanPrototype = NewPrototype("Boolean", JS.objectPrototype);
  RValue no;
  RValue_MakeBool(&no, false);
  JS_SetOwn(JS.booleanPrototype, "[[PrimitiveValue]]", &no, 0);
  JS_InitBooleanMethods(JS.booleanPrototype);
  Constructor("Boolean", BooleanCall, BooleanConstruct, 0, JS.booleanPrototype, JS_ATTR_METHOD, 0);

  // Has to follow Object.prototype, which becomes the parent of Error.prototype.
  InitErrors();

  JS.numberPrototype = NewPrototype("Number", JS.objectPrototype);
  JS_SetOwnReal(JS.numberPrototype, "[[PrimitiveValue]]", 0, 0);
  JS_InitNumberMethods(JS.numberPrototype);
  CScriptRef* number = Constructor("Number", NumberCall, NumberConstruct, 0, JS.numberPrototype, JS_ATTR_METHOD, 0);
  number->prototype = JS.objectPrototype;
  JS_SetOwnReal(number, "MAX_VALUE", std::numeric_limits<double>::max(), 0);
  // denorm_min is the smallest positive double, about 5e-324, which is what scripts expect of
  // MIN_VALUE; numeric_limits::min would give the smallest normal one, about 2.2e-308.
  JS_SetOwnReal(number, "MIN_VALUE", std::numeric_limits<double>::denorm_min(), 0);
  JS_SetOwnReal(number, "NaN", nan, 0);
  JS_SetOwnReal(number, "NEGATIVE_INFINITY", -INFINITY, 0);
  JS_SetOwnReal(number, "POSITIVE_INFINITY", INFINITY, 0);

  JS.datePrototype = NewPrototype("Date", JS.objectPrototype);
  JSNativeHandler dateCall = nullptr, dateConstruct = nullptr;
  // Fills in the two handlers, so it must run before the Constructor call that passes them on.
  // RegExp below works the same way.
  JS_InitDate(JS.datePrototype, &dateCall, &dateConstruct);
  JS_InitDateFunctions(Constructor("Date", dateCall, dateConstruct, 7, JS.datePrototype, JS_ATTR_METHOD, 0));
  JS.regExpPrototype = NewPrototype("RegExp", JS.objectPrototype);
  JSNativeHandler regExpConstruct = nullptr;
  // Also takes String.prototype, so the String set-up has to come first.
  JS_InitRegExp(JS.regExpPrototype, JS.stringPrototype, &regExpConstruct);
  Constructor("RegExp", regExpConstruct, regExpConstruct, 2, JS.regExpPrototype, JS_ATTR_METHOD, 0);
  ZQObjectBase* json = NewPrototype("JSON", JS.objectPrototype);
  JS_InitJSON(json);
  JS_SetOwnObject(global, "JSON", json, 0);

  // Makes the pairs that AddBuiltinAccessors hands out; until this has run, instances receive
  // none.
  MakeInstanceAccessors();
  DebugConsole.Output("Script object set-up: %d built-in functions on the namespace object\n", Function_Count());
}

// Forgets the objects without freeing them. The accessor table must be emptied together with JS,
// as its pointers belong to objects that the global object kept alive.
void JS_Reset() {
  JSWellKnown fresh = {};
  JS = fresh;
  g_instanceAccessors.clear();
  JS_ResetExceptionState();
  JS_String_Reset();
}

void JS_InstallServices() {
  g_RValueIteratorRetain = JS_ForInIterator_Retain;
  g_RValueIteratorRelease = JS_ForInIterator_Release;
  GC_SetIteratorObjects(JS_ForInIterator_Objects);
  // Static because its address is handed over, so the table outlives this call.
  static const ScriptObjectHooks objectHooks = {HookGetProperty, JS_GetPropertyAtLevel, HookIsCallable,
                                                HookCallValue};
  Value_SetScriptObjectHooks(&objectHooks);
  // The current hooks are read, one field is changed and the set is written back, so hooks
  // installed by others stay in place.
  InstanceScriptHooks script = Instance_Script();
  script.addBuiltinAccessors = AddBuiltinAccessors;
  Instance_SetScriptHooks(&script);
  Args_SetObjectToNumber(ObjectToNumber);
}
