// Handlers of the misc family: each reads its arguments, calls the routine in
// Misc_Routines (or the engine) and stores the result. A handler reads only
// the arguments it was given: Arg() gives undefined past the count, so a call
// with fewer arguments than registered reads nothing beyond the array.
// The registration table's order fixes the built-in ids.
#include "Function/Function_Misc.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Date.h"
#include "Function/Misc_Routines.h"
#include "Function/Variable_Routines.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Runner/GameData_State.h"
#include "Runner/Runner_Load.h"
#include "Base/IniFile.h"
#include "Graphics/Graphics_Links.h"
#include "Run/Startup_State.h"
#include "Support/External.h"

namespace {

using Args = RValue*;

// One shared value that Arg() hands out by address. It is const because every call with a missing
// argument gets this same object.
const RValue kUndefined = [] {
  RValue v;
  v.ptr = nullptr;
  v.flags = 0;
  v.kind = VALUE_UNDEFINED;
  return v;
}();

// Argument n, or undefined when the call gave fewer.
const RValue* Arg(int argc, const RValue* args, int n) { return n < argc ? &args[n] : &kUndefined; }
double Real(int argc, const RValue* args, int n) { return n < argc ? Arg_GetReal(args, n) : 0.0; }
// A missing number reads as 0, which could also be a real instance id. The variable_instance
// handlers therefore test argc themselves before they use this for an instance.
int32_t Int(int argc, const RValue* args, int n) { return n < argc ? Arg_GetInt32(args, n) : 0; }
const char* Text(int argc, const RValue* args, int n) { return n < argc ? Arg_GetString(args, n) : ""; }

// Frees the old content first, so a handler may store a provisional result and replace it later,
// as F_ExternalDefine does.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// ---- Events -------------------------------------------------------------------------

void F_EventInherited(RValue&, CInstance* self, CInstance* other, int, Args) { Builtin_EventInherited(self, other); }
void F_EventPerform(RValue&, CInstance* self, CInstance* other, int argc, Args args) {
  PerformEventInstance(self, other, Int(argc, args, 0), Int(argc, args, 1));
}
void F_EventUser(RValue&, CInstance* self, CInstance* other, int argc, Args args) {
  // A number past the last event number names no event: nothing is performed.
  const int64_t event = int64_t{EVENT_USER0} + Int(argc, args, 0);
  // The sum is made in 64 bits so that a huge argument cannot wrap round to a negative event
  // number before this test.
  if (event > INT32_MAX) return;
  PerformEventInstance(self, other, EVENT_OTHER, static_cast<int32_t>(event));
}
void F_EventPerformObject(RValue&, CInstance* self, CInstance* other, int argc, Args args) {
  PerformEventObject(self, other, Int(argc, args, 0), Int(argc, args, 1), Int(argc, args, 2));
}

// ---- External functions ------------------------------------------------------------------

constexpr int kDefineFixed = 5;  // library, function, call type, result type, count

void F_ExternalDefine(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Stored before the checks, so a refused definition leaves -1 for the script.
  SetReal(result, -1);
  // The fifth argument must state exactly how many argument types follow: a call with 7 arguments
  // must say 2. The sum is widened to 64 bits so that a huge stated count cannot overflow. Passing
  // both tests also means that n below is never negative.
  if (argc < kDefineFixed || argc != int64_t{Int(argc, args, 4)} + kDefineFixed) {
    Error_Raise("Wrong number of arguments to external_define()");
    return;
  }
  int32_t n = argc - kDefineFixed;
  // There is one slot more than the largest allowed count, and the loop stops there however many
  // types were given. The full n is still passed on, so External_DefineChecked sees the real
  // count.
  int32_t kinds[EXTERNAL_MAX_ARGS + 1] = {};
  // Past four arguments every type must be 0 (a number): any other type, not
  // only 1, is kept so that the definition is refused.
  for (int i = 0; i < n && i <= EXTERNAL_MAX_ARGS; ++i) {
    int32_t type = Int(argc, args, kDefineFixed + i);
    // With two arguments of types 1 and 7 the kinds become 1 and 0. With five arguments a 7 stays
    // 7.
    kinds[i] = n > EXTERNAL_MAX_TEXT_ARGS ? type : (type == 1 ? 1 : 0);
  }
  SetReal(result, External_DefineChecked(Text(argc, args, 0), Text(argc, args, 1), Int(argc, args, 2), n, kinds,
                                         Int(argc, args, 3) == 1));
}

void F_ExternalCall(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  int32_t id = Int(argc, args, 0);
  // A failed external_define gives -1, so calling with that id answers -1 here and goes no
  // further.
  if (id < 0) return SetReal(result, -1);
  // Argument 0 is the id, so the values start one later. A call with no arguments passes a count
  // of 0, never -1.
  External_CallValues(id, argc > 0 ? argc - 1 : 0, args + 1, &result);
}

void F_ExternalFree(RValue&, CInstance*, CInstance*, int argc, Args args) { External_Free(Text(argc, args, 0)); }

// external_defineN: (library, function, [kinds,] result type); N <= 4 reads N kinds.
template <int N>
void F_ExternalDefineN(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Up to four arguments, the kinds sit between the function name and the result type, which moves
  // the result type along. With N = 3 the kinds are arguments 2 to 4 and the result type is 5, six
  // in all as the table says. From N = 5 the kinds stay 0, the result type is argument 2 and the
  // call takes three.
  constexpr int kKinds = N <= EXTERNAL_MAX_TEXT_ARGS ? N : 0;
  int32_t kinds[EXTERNAL_MAX_ARGS] = {};
  for (int i = 0; i < kKinds; ++i) kinds[i] = Int(argc, args, 2 + i) == 1 ? 1 : 0;
  bool textResult = Int(argc, args, 2 + kKinds) == 1;
  SetReal(result, External_DefineChecked(Text(argc, args, 0), Text(argc, args, 1), 0, N, kinds, textResult));
}

// The number of values passed comes from argc and not from N. Unlike external_call, a negative id
// is not answered here but goes on to External_CallValues.
template <int N>
void F_ExternalCallN(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  External_CallValues(Int(argc, args, 0), argc > 0 ? argc - 1 : 0, args + 1, &result);
}

// ---- Window and platform ----------------------------------------------------------------------

void F_WindowHandle(RValue& result, CInstance*, CInstance*, int, Args) {
  // The window is identified by a number, widened to pointer size so that it can be stored as a
  // pointer value. It is a handle and not an address to read from.
  void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(g_GraphicsWindow.window));
  ReleaseConsole.Output("Window is %lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
  RValue_Free(&result);
  RValue_MakePtr(&result, handle);
}
// Leaves the result as it was. The names in the tables that use it stay registered and callable,
// and they hold their places in the id order.
void F_Nothing(RValue&, CInstance*, CInstance*, int, Args) {}

void F_GifNeedsBuffers(RValue&, CInstance*, CInstance*, int, Args) {
  Error_Report("gif_* needs the buffer family, which is not registered", false);
}

// ---- Debug -------------------------------------------------------------------------------------

void F_ShowDebugMessage(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Builtin_ShowDebugMessage(Arg(argc, args, 0));
}
void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // A call without an argument counts as false.
  Debug_ShowOverlay(argc > 0 && Arg_GetBool(args, 0));
}
void F_DebugEvent(RValue&, CInstance*, CInstance*, int argc, Args args) { Debug_Command(Text(argc, args, 0)); }

// The running compiled functions, innermost first ("name:line" with the line
// counted from 1, the bare name when the line is unknown), then the number 0.
void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int, Args) {
  RValue_Free(&result);
  RValue_MakeArray(&result);
  int32_t index = 0;
  RValue element;
  // The element is set again for each frame, so it has to start in a defined state.
  RValue_InitUnset(&element);
  for (const DebugFrame* f = g_DebugFrameHead; f != nullptr; f = f->previous) {
    const char* name = f->name != nullptr ? f->name : "";
    if (f->line < 0) {
      RValue_SetString(&element, name);
    } else {
      std::string text = std::string(name) + ":" + std::to_string(static_cast<int64_t>(f->line) + 1);
      RValue_SetString(&element, text.c_str());
    }
    Array_SetElement(&result, &element, index++);
  }
  // The last frame's text is released here, before the element is reused for the closing number.
  RValue_Free(&element);
  RValue_InitUnset(&element);
  SetReal(element, 0);
  // The index now equals the number of frames, so the 0 lands just after the last one. Three
  // frames give four elements, and an empty stack gives an array holding only the 0.
  Array_SetElement(&result, &element, index);
}

// ---- Alarms ------------------------------------------------------------------------------------

void F_AlarmSet(RValue&, CInstance* self, CInstance*, int argc, Args args) {
  // Without a valid instance the call does nothing, while alarm_get answers -1 in that case.
  if (CInstance* i = Instance_Checked(self)) i->SetAlarm(Int(argc, args, 0), Int(argc, args, 1));
}
void F_AlarmGet(RValue& result, CInstance* self, CInstance*, int argc, Args args) {
  CInstance* i = Instance_Checked(self);
  SetReal(result, i != nullptr ? i->GetAlarm(Int(argc, args, 0)) : -1);
}

// ---- Variables by name -------------------------------------------------------------------------

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_Free(&result);
  RValue_MakeBool(&result, Variable_GlobalExists(Text(argc, args, 0)));
}
void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  Variable_GlobalGet(Text(argc, args, 0), &result);
}
void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // A missing second argument stores undefined in the variable; the call is not refused.
  Variable_GlobalSet(Text(argc, args, 0), Arg(argc, args, 1));
}
void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int argc, Args args) {
  // The count is tested first, so a call without both arguments answers false and does not look up
  // instance 0.
  bool exists = argc >= 2 && Variable_InstanceExists(Int(argc, args, 0), Text(argc, args, 1), self, other);
  RValue_Free(&result);
  RValue_MakeBool(&result, exists);
}
void F_VariableInstanceGet(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // A missing instance becomes -1, because the default of 0 from Int would name an id. The two
  // names handlers below do the same.
  Variable_InstanceGet(argc >= 1 ? Int(argc, args, 0) : -1, Text(argc, args, 1), &result);
}
void F_VariableInstanceSet(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // Without an instance nothing is written. With an instance but no value, undefined is written.
  if (argc >= 1) Variable_InstanceSet(Int(argc, args, 0), Text(argc, args, 1), Arg(argc, args, 2));
}
void F_VariableInstanceGetNames(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  Variable_InstanceGetNames(argc >= 1 ? Int(argc, args, 0) : -1, &result);
}
void F_VariableInstanceNamesCount(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, Variable_InstanceNamesCount(argc >= 1 ? Int(argc, args, 0) : -1));
}

// ---- Game speed and extensions ---------------------------------------------------------------------

void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Game_SetSpeed(Real(argc, args, 0), Int(argc, args, 1));
}
void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, Game_GetSpeed(Int(argc, args, 0)));
}

void F_ExtensionGetString(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Given a text before the checks, so both error returns leave a string and not whatever the
  // result held before.
  RValue_SetString(&result, "");
  if (argc != 2) {
    Error_Raise("extension_get_string() - should be passed two parameters");
    return;
  }
  const char* extension = Text(argc, args, 0);
  IniFile* options = g_GameData.options;
  // The options file may not be loaded, so the pointer is tested before the section is looked up.
  // Either case raises the same error.
  if (options == nullptr || options->FindSection(extension) == nullptr) {
    Error_Raise("extension_get_string() - Extension not found, extension name not listed with options");
    return;
  }
  RValue_SetString(&result, options->ReadString(extension, Text(argc, args, 1), "<none>"));
}

// An argCount of -1 goes with the functions that take a varying number of arguments, such as
// external_define, which checks its own count.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

const Entry kEvents[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};

// The external_defineN counts follow from F_ExternalDefineN: N + 3 up to four arguments, then a
// flat 3. Each external_callN takes the id and N values, so N + 1.
const Entry kExternal[] = {
    {"external_define", F_ExternalDefine, -1},   {"external_call", F_ExternalCall, -1},
    {"external_free", F_ExternalFree, 1},        {"external_define0", F_ExternalDefineN<0>, 3},
    {"external_call0", F_ExternalCallN<0>, 1},   {"external_define1", F_ExternalDefineN<1>, 4},
    {"external_call1", F_ExternalCallN<1>, 2},   {"external_define2", F_ExternalDefineN<2>, 5},
    {"external_call2", F_ExternalCallN<2>, 3},   {"external_define3", F_ExternalDefineN<3>, 6},
    {"external_call3", F_ExternalCallN<3>, 4},   {"external_define4", F_ExternalDefineN<4>, 7},
    {"external_call4", F_ExternalCallN<4>, 5},   {"external_define5", F_ExternalDefineN<5>, 3},
    {"external_call5", F_ExternalCallN<5>, 6},   {"external_define6", F_ExternalDefineN<6>, 3},
    {"external_call6", F_ExternalCallN<6>, 7},   {"external_define7", F_ExternalDefineN<7>, 3},
    {"external_call7", F_ExternalCallN<7>, 8},   {"external_define8", F_ExternalDefineN<8>, 3},
    {"external_call8", F_ExternalCallN<8>, 9},
};

const Entry kRest[] = {
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_Nothing, 0},
    {"show_debug_message", F_ShowDebugMessage, 1},
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
    {"debug_event", F_DebugEvent, 1},
    {"debug_get_callstack", F_DebugGetCallstack, 0},
    {"set_program_priority", F_Nothing, 1},
    {"set_application_title", F_Nothing, 1},
};

// GIF capture, for the newer data layout; the buffer family gives the names
// their handlers when it registers.
const Entry kGif[] = {
    {"gif_add_surface", F_GifNeedsBuffers, 3},
    {"gif_save", F_GifNeedsBuffers, 2},
    {"gif_save_buffer", F_GifNeedsBuffers, 1},
    {"gif_open", F_GifNeedsBuffers, -1},
};

const Entry kVariables[] = {
    {"alarm_set", F_AlarmSet, 2},
    {"alarm_get", F_AlarmGet, 1},
    {"variable_global_exists", F_VariableGlobalExists, 1},
    {"variable_global_get", F_VariableGlobalGet, 1},
    {"variable_global_set", F_VariableGlobalSet, 2},
    {"variable_instance_exists", F_VariableInstanceExists, 2},
    {"variable_instance_get", F_VariableInstanceGet, 2},
    {"variable_instance_set", F_VariableInstanceSet, 3},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1},
    {"variable_instance_names_count", F_VariableInstanceNamesCount, 1},
    {"clipboard_has_text", F_Nothing, 0},
    {"clipboard_set_text", F_Nothing, 1},
    {"clipboard_get_text", F_Nothing, 0},
};

// After the dates.
const Entry kSpeed[] = {
    {"game_set_speed", F_GameSetSpeed, 2},
    {"game_get_speed", F_GameGetSpeed, 2},
    {"extension_get_string", F_ExtensionGetString, 2},
};

// Registers from first up to but not including last, in table order. Rows must not be reordered or
// inserted in the middle, since every id after them would change.
void Add(const Entry* first, const Entry* last) {
  for (const Entry* e = first; e != last; ++e) Function_Add(e->name, e->handler, e->argCount, -1);
}

}  // namespace

void Misc_Register() {
  Add(std::begin(kEvents), std::end(kEvents));
  // With the restricted library these 21 names are not registered at all, so everything after them
  // is registered 21 places earlier. The four GIF names below shift what follows in the same way.
  if (!g_CommandLine.restrictedLibrary) Add(std::begin(kExternal), std::end(kExternal));
  Add(std::begin(kRest), std::end(kRest));
  if (g_Header.version2) Add(std::begin(kGif), std::end(kGif));
  Add(std::begin(kVariables), std::end(kVariables));
  // The date functions belong between the variables and the speed functions; moving this call
  // would change the ids of both groups.
  Date_Register();
  Add(std::begin(kSpeed), std::end(kSpeed));
  // This switch and the callbacks are set up even when the restricted library has left out the
  // external names.
  External_SetCallsOff(g_CommandLine.extensionCallsOff);
  External_RegisterCallbacks();
}
