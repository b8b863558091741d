// The gamepad_ built-ins: thin handlers over the pad table and the mapping
// database. A device index outside the table gives the neutral result and no
// message. The registrar also starts the pads: it fills the mapping database
// and opens the Linux event devices.
#include "IO/Gamepad_Builtins.h"

#include <string>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "IO/Gamepad_Class.h"
#include "IO/Gamepad_Mapping.h"
#include "IO/Linux/Gamepad_Linux.h"

namespace {

using Args = RValue*;

// A missing argument reads as 0 instead of running past args, so a missing device index means pad
// 0.
int32_t Int(int argc, const RValue* args, int n) { return n < argc ? Arg_GetInt32(args, n) : 0; }
float Float(int argc, const RValue* args, int n) { return n < argc ? Arg_GetFloat(args, n) : 0.0f; }
// Yields an empty string, not null, for a missing argument, so callers can measure and print it
// directly.
const char* Text(int argc, const RValue* args, int n) { return n < argc ? Arg_GetString(args, n) : ""; }
// The option name: argument n when it is a string, else none.
const char* OptionName(int argc, const RValue* args, int n) {
  // A name of another type becomes null, which CGamepad::FindOption answers with no option.
  return (n < argc && args[n].kind == VALUE_STRING) ? Arg_GetString(args, n) : nullptr;
}

void SetReal(RValue& result, double x) {
  // The result may already hold a value, and some handlers set it twice, so the old one is
  // released first.
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}
void SetText(RValue& result, const char* text) { RValue_SetString(&result, text); }

// Null for an index outside the table and also for an empty slot inside it, so each caller tests
// the pointer before use.
CGamepad* Pad(int argc, const RValue* args) { return Gamepad_Get(Int(argc, args, 0)); }

void F_IsSupported(RValue& r, CInstance*, CInstance*, int, Args) { SetReal(r, 1); }
// Counts table slots, including empty and disconnected ones: a table of four with one live pad
// gives 4.
void F_DeviceCount(RValue& r, CInstance*, CInstance*, int, Args) { SetReal(r, Gamepad_Count()); }

void F_IsConnected(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  SetReal(r, pad != nullptr && pad->connected ? 1 : 0);
}

void F_GetDescription(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  // The text does not depend on the connected flag, so a pad that was unplugged still gives its
  // last description.
  SetText(r, pad != nullptr ? pad->Description() : "");
}

void F_GetButtonThreshold(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  SetReal(r, pad != nullptr ? pad->buttonThreshold : 0.0f);
}

// A setting of 0..1 of the pad named by argument 0, from argument 1; a value
// outside the range keeps the setting and reports the message. NaN is outside
// it too: a NaN threshold would leave every button of the pad up.
void SetUnitSetting(RValue& r, int argc, const RValue* args, float CGamepad::*field, const char* message) {
  // The result is 0 whether or not the setting is taken; a script has to read the setting back to
  // find out.
  SetReal(r, 0);
  // The pad is looked up before the value is judged, so a bad index stays silent even with a bad
  // value.
  CGamepad* pad = Pad(argc, args);
  if (pad == nullptr) return;
  float v = Float(argc, args, 1);
  // Both ends are accepted. At a button threshold of 0, an idle button reading 0 already counts as
  // down.
  if (!(v >= 0.0f && v <= 1.0f)) {
    Error_Show(message, false);
    return;
  }
  // The member pointer picks the field, so both setters share the same range check.
  pad->*field = v;
}

void F_SetButtonThreshold(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  SetUnitSetting(r, argc, args, &CGamepad::buttonThreshold, "Button threshold is outside the accepted range");
}

void F_GetAxisDeadzone(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  SetReal(r, pad != nullptr ? pad->axisDeadzone : 0.0f);
}

void F_SetAxisDeadzone(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  SetUnitSetting(r, argc, args, &CGamepad::axisDeadzone, "Axis dead zone is outside the accepted range");
}

void F_ButtonCount(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  // ButtonCount gives 0 for a disconnected pad, the same answer as for no pad at all.
  SetReal(r, pad != nullptr ? pad->ButtonCount() : 0);
}

// Script constants become raw numbers, 32769 to 0 and 32784 to 15. Other numbers pass unchanged,
// so a script can also use raw numbers with the flag bits.
int32_t Button(int argc, const RValue* args) { return Gamepad_ButtonFromConstant(Int(argc, args, 1)); }
// Works like Button for the axis constants: 32785 becomes 0 and 32788 becomes 3.
int32_t Axis(int argc, const RValue* args) { return Gamepad_AxisFromConstant(Int(argc, args, 1)); }

void F_ButtonCheck(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  SetReal(r, pad != nullptr && pad->ButtonDown(Button(argc, args)) ? 1 : 0);
}

void F_ButtonCheckPressed(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  SetReal(r, pad != nullptr && pad->ButtonPressed(Button(argc, args)) ? 1 : 0);
}

void F_ButtonCheckReleased(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  SetReal(r, pad != nullptr && pad->ButtonReleased(Button(argc, args)) ? 1 : 0);
}

void F_ButtonValue(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  // The plain value, not compared with the threshold, so a trigger pulled halfway can give 0.5
  // here.
  SetReal(r, pad != nullptr ? pad->ButtonValue(Button(argc, args)) : 0.0f);
}

void F_AxisCount(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  SetReal(r, pad != nullptr ? pad->AxisCount() : 0);
}

void F_AxisValue(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  // Unlike the button value, this comes back with the dead zone taken out and the rest rescaled.
  SetReal(r, pad != nullptr ? pad->AxisValue(Axis(argc, args)) : 0.0f);
}

void F_HatValue(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  // Hats have no script constants here, so argument 1 is used directly as the index.
  SetReal(r, pad != nullptr ? pad->HatValue(Int(argc, args, 1)) : 0);
}

void F_HatCount(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  SetReal(r, pad != nullptr ? pad->HatCount() : 0);
}

void F_RemoveMapping(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // Leaves the result untouched, as do the handlers for testing a mapping and adding one from a
  // string.
  if (CGamepad* pad = Pad(argc, args)) pad->RemoveMapping();
}

void F_TestMapping(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // The parsed line serves this pad alone and replaces its current mapping, even when parsing
  // gives null.
  if (CGamepad* pad = Pad(argc, args)) pad->TestMapping(Text(argc, args, 1));
}

void F_GetMapping(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  // A bad index and a pad without a mapping give different texts, so a script can tell them apart.
  if (pad == nullptr) return SetText(r, "device index out of range");
  bool has = false;
  std::string line = pad->GetMappingString(&has);
  SetText(r, has ? line.c_str() : "no mapping");
}

void F_GetGuid(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  CGamepad* pad = Pad(argc, args);
  if (pad == nullptr) return SetText(r, "device index out of range");
  // The GUID is null until SetGUID has run, and a null must not reach SetText.
  SetText(r, pad->GetGUID() != nullptr ? pad->GetGUID() : "none");
}

void F_SetVibration(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  SetReal(r, 0);
  if (CGamepad* pad = Pad(argc, args)) pad->SetVibration(Float(argc, args, 1), Float(argc, args, 2));
}

void F_AddMappingFromString(RValue&, CInstance*, CInstance*, int argc, Args args) {
  const char* text = Text(argc, args, 0);
  std::string_view line(text);
  // The length is tested before parsing, so an overlong line takes the same path as one that
  // cannot be parsed.
  GamepadMapping* mapping = line.size() <= kGamepadMappingLineMax ? ParseGamepadMapping(line) : nullptr;
  if (mapping == nullptr) {
    // The precision caps the echoed text at 512 bytes, however long the script's string is.
    ReleaseConsole.Output("Unable to parse mapping string - %.*s\n", static_cast<int>(line.size() > 512 ? 512 : line.size()),
                          text);
    return;
  }
  Gamepad_AddMapping(mapping);
}

void F_AddMappingFromFile(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  SetReal(r, Gamepad_LoadMappingFile(Text(argc, args, 0)));
}

void F_GetHardwareMappings(RValue& r, CInstance*, CInstance*, int, Args) {
  std::string all;
  // One line per database entry, each ended by a newline, the last included. An empty database
  // gives an empty string.
  for (GamepadMapping* m = Gamepad_MappingHead(); m != nullptr; m = m->next) {
    all += GamepadMapping_ToString(m);
    all += '\n';
  }
  SetText(r, all.c_str());
}

void F_SetColour(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  SetReal(r, 0);
  if (Pad(argc, args) == nullptr) return;
  // Keeps the low 24 bits and sets bit 24, so 255 is printed as 0x10000ff.
  uint32_t colour = (static_cast<uint32_t>(Int(argc, args, 1)) & 0xffffff) | 0x1000000;
  ReleaseConsole.Output("setting pad color to 0x%x\n", colour);
  // No light output on Linux: the colour goes nowhere.
}

void F_SetOption(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  RValue_Free(&r);
  // Set first, so each failing path returns the boolean false; success replaces it with the real
  // 1.
  RValue_MakeBool(&r, false);
  int32_t device = Int(argc, args, 0);
  const char* name = OptionName(argc, args, 1);
  CGamepad* pad = Gamepad_Get(device);
  if (pad == nullptr) return;
  // Stands in for a missing third argument, so the option is then set to undefined.
  RValue undefined;
  undefined.v64 = 0;
  undefined.flags = 0;
  undefined.kind = VALUE_UNDEFINED;
  if (pad->SetOption(name, argc > 2 ? &args[2] : &undefined)) {
    SetReal(r, 1);
    return;
  }
  // FindOption accepts a null name but %s does not, so an empty string is printed for it.
  ReleaseConsole.Output("Failed to set option '%s' for gamepad %d.\n", name != nullptr ? name : "", device);
}

void F_GetOption(RValue& r, CInstance*, CInstance*, int argc, Args args) {
  // An unknown pad or option returns this cleared result; only the unknown option also writes a
  // console line.
  RValue_Clear(&r);
  int32_t device = Int(argc, args, 0);
  const char* name = OptionName(argc, args, 1);
  CGamepad* pad = Gamepad_Get(device);
  if (pad == nullptr) return;
  if (GamepadOption* option = pad->FindOption(name)) {
    RValue_Copy(&r, &option->value);
    return;
  }
  ReleaseConsole.Output("Could not get option '%s' for gamepad %d.\n", name != nullptr ? name : "", device);
}

// One row of the registration table: script name, handler and the argument count given to
// Function_Add.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// Both spellings of colour share one handler, so the 29 rows use 28 functions.
constexpr Entry kFunctions[] = {
    {"gamepad_is_supported", F_IsSupported, 0},
    {"gamepad_get_device_count", F_DeviceCount, 0},
    {"gamepad_is_connected", F_IsConnected, 1},
    {"gamepad_get_description", F_GetDescription, 1},
    {"gamepad_get_button_threshold", F_GetButtonThreshold, 1},
    {"gamepad_set_button_threshold", F_SetButtonThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GetAxisDeadzone, 1},
    {"gamepad_set_axis_deadzone", F_SetAxisDeadzone, 2},
    {"gamepad_button_count", F_ButtonCount, 1},
    {"gamepad_button_check", F_ButtonCheck, 2},
    {"gamepad_button_check_pressed", F_ButtonCheckPressed, 2},
    {"gamepad_button_check_released", F_ButtonCheckReleased, 2},
    {"gamepad_button_value", F_ButtonValue, 2},
    {"gamepad_axis_count", F_AxisCount, 1},
    {"gamepad_axis_value", F_AxisValue, 2},
    {"gamepad_hat_value", F_HatValue, 2},
    {"gamepad_hat_count", F_HatCount, 1},
    {"gamepad_remove_mapping", F_RemoveMapping, 1},
    {"gamepad_test_mapping", F_TestMapping, 2},
    {"gamepad_get_mapping", F_GetMapping, 1},
    {"gamepad_get_guid", F_GetGuid, 1},
    {"gamepad_set_vibration", F_SetVibration, 3},
    {"gamepad_add_hardware_mapping_from_string", F_AddMappingFromString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_AddMappingFromFile, 1},
    {"gamepad_get_hardware_mappings", F_GetHardwareMappings, 0},
    {"gamepad_set_color", F_SetColour, 2},
    {"gamepad_set_colour", F_SetColour, 2},
    {"gamepad_set_option", F_SetOption, 3},
    {"gamepad_get_option", F_GetOption, 2},
};

}  // namespace

void Gamepad_RegisterFunctions() {
  for (const Entry& e : kFunctions) Function_Add(e.name, e.handler, e.argCount, -1);
}

void Gamepad_Register() {
  Gamepad_RegisterFunctions();
  // The database must be filled before devices are opened: SetGUID looks a mapping up once, when
  // called, so a pad identified earlier would be left without one.
  Gamepad_FillMappingDatabase();
  Gamepad_InitLinux();
}
