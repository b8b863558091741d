// The gesture_ built-ins: setters store their argument unchanged (times in
// seconds become whole microseconds, truncated), getters return numbers.
#include "IO/Gesture_Settings.h"

#include <iterator>

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"

namespace {

using Args = RValue*;

// One copy shared by the built-ins below and by callers of Gesture_Settings(), so a setter's
// change shows in the next read through that reference.
GestureSettings g_Settings;

// Frees what the result held before overwriting it; the other order would lose the old value.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// Scales seconds and truncates toward zero: 0.25 gives 250000, and -0.0000015 gives -1. A missing
// argument gives 0.
int64_t Microseconds(int argc, const RValue* args) {
  if (argc <= 0) return 0;
  const double us = Arg_GetReal(args, 0) * 1000000.0;
  // A time past what the count holds is the longest one, never a wrapped one.
  if (us >= 9223372036854775807.0) return INT64_MAX;
  // Both limits are tested before the cast, since converting an out-of-range double to an integer
  // is undefined.
  if (us <= -9223372036854775808.0) return INT64_MIN;
  // NaN passes both limit tests, as its comparisons are false; it also differs from itself, so it
  // becomes 0.
  return us == us ? static_cast<int64_t>(us) : 0;
}
float Float(int argc, const RValue* args) { return argc > 0 ? Arg_GetFloat(args, 0) : 0.0f; }

// The member pointer is a template argument, so each setting gets its own plain function that fits
// the handler table. Setters leave the result untouched.
template <int64_t GestureSettings::*Field>
void SetTime(RValue&, CInstance*, CInstance*, int argc, Args args) {
  g_Settings.*Field = Microseconds(argc, args);
}
template <float GestureSettings::*Field>
void SetFloat(RValue&, CInstance*, CInstance*, int argc, Args args) {
  g_Settings.*Field = Float(argc, args);
}
template <int64_t GestureSettings::*Field>
void GetTime(RValue& r, CInstance*, CInstance*, int, Args) {
  // Divides as double to keep the fraction: the default 160000 reads back as 0.16.
  SetReal(r, static_cast<double>(g_Settings.*Field) / 1000000.0);
}
template <float GestureSettings::*Field>
void GetFloat(RValue& r, CInstance*, CInstance*, int, Args) {
  // Widening keeps the float's rounding, so 0.1 reads back as about 0.1000000015.
  SetReal(r, g_Settings.*Field);
}
void SetTapCount(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // A call without an argument switches the setting off.
  g_Settings.tapCount = argc > 0 && Arg_GetBool(args, 0);
}
void GetTapCount(RValue& r, CInstance*, CInstance*, int, Args) { SetReal(r, g_Settings.tapCount ? 1 : 0); }

struct Entry {
  const char* name;
  TRoutine handler;
  int argCount;
};

using S = GestureSettings;
// The compiler rejects a time member in a float handler, but not the wrong member of the same
// type, so keep each name matched to its field.
const Entry kFunctions[] = {
    {"gesture_drag_time", SetTime<&S::dragTime>, 1},
    {"gesture_drag_distance", SetFloat<&S::dragDistance>, 1},
    {"gesture_flick_speed", SetFloat<&S::flickSpeed>, 1},
    {"gesture_double_tap_time", SetTime<&S::doubleTapTime>, 1},
    {"gesture_double_tap_distance", SetFloat<&S::doubleTapDistance>, 1},
    {"gesture_pinch_distance", SetFloat<&S::pinchDistance>, 1},
    {"gesture_pinch_angle_towards", SetFloat<&S::pinchAngleTowards>, 1},
    {"gesture_pinch_angle_away", SetFloat<&S::pinchAngleAway>, 1},
    {"gesture_rotate_time", SetTime<&S::rotateTime>, 1},
    {"gesture_rotate_angle", SetFloat<&S::rotateAngle>, 1},
    {"gesture_tap_count", SetTapCount, 1},
    {"gesture_get_drag_time", GetTime<&S::dragTime>, 0},
    {"gesture_get_drag_distance", GetFloat<&S::dragDistance>, 0},
    {"gesture_get_flick_speed", GetFloat<&S::flickSpeed>, 0},
    {"gesture_get_double_tap_time", GetTime<&S::doubleTapTime>, 0},
    {"gesture_get_double_tap_distance", GetFloat<&S::doubleTapDistance>, 0},
    {"gesture_get_pinch_distance", GetFloat<&S::pinchDistance>, 0},
    {"gesture_get_pinch_angle_towards", GetFloat<&S::pinchAngleTowards>, 0},
    {"gesture_get_pinch_angle_away", GetFloat<&S::pinchAngleAway>, 0},
    {"gesture_get_rotate_time", GetTime<&S::rotateTime>, 0},
    {"gesture_get_rotate_angle", GetFloat<&S::rotateAngle>, 0},
    {"gesture_get_tap_count", GetTapCount, 0},
};
static_assert(std::size(kFunctions) == 22, "the gesture family registers 22 built-ins");

}  // namespace

GestureSettings& Gesture_Settings() { return g_Settings; }

void Gesture_Register() {
  for (const Entry& e : kFunctions) Function_Add(e.name, e.handler, e.argCount, -1);
}
