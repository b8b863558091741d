// Helpers shared by the game's compiled code (see Fennet.h).
#include "Code/Code_Error.h"
#include "Function/Function_Graphic.h"
#include "IO/IO_Main.h"
#include "Javascript/Value_Convert.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

// Small wrappers through which compiled events convert values, reach built-ins, test collisions
// and keys, and play sounds. Real and Int call CheckRaised straight after the runtime conversion,
// before the number is handed back, and BuiltinReal gets the same check by going through Real.
// Results of runtime calls land in a Temp owned by the wrapper, except in SaveFolder, which fills
// the caller's, and Decrement, which changes its operand in place.
int32_t DarkColour() { return Builtin_MakeColourRGB(7, 24, 33); }

double Real(const RValue& value) {
  double x = RValue_ToReal(&value);
  game::CheckRaised();
  return x;
}

int32_t Int(const RValue& value) {
  int32_t n = RValue_ToInt32(&value);
  game::CheckRaised();
  return n;
}

double BuiltinReal(CInstance* self, const CompiledVariableRef& ref, int32_t index) {
  Temp value;
  game::GetBuiltin(self, ref, &value, index);
  return Real(*value);
}

void SetBuiltinReal(CInstance* self, const CompiledVariableRef& ref, double x, int32_t index) {
  Temp value(x);
  game::SetBuiltin(self, ref, *value, index);
}

bool PlaceMeeting(CInstance* self, CInstance* other, double x, double y, int32_t object) {
  Temp r, px(x), py(y), obj(static_cast<double>(object));
  game::CallBuiltin(self, other, &r, bf::place_meeting, px, py, obj);
  return game::Truth(*r);
}

bool KeyHeld(int key) { return Input_KeyboardCheck(key); }

// Both calls share r, so the playing test has to be read before the second call overwrites it. A
// sound that is still playing is left to run on.
void PlayUnlessPlaying(CInstance* self, CInstance* other, int32_t sound) {
  Temp r, index(static_cast<double>(sound));
  game::CallBuiltin(self, other, &r, bf::audio_is_playing, index);
  if (game::Truth(*r)) return;
  game::CallBuiltin(self, other, &r, bf::audio_play_sound, index, kInt100, kFalse);
}

// The result ends in a backslash, so callers append the bare file name.
void SaveFolder(CInstance* self, Temp* out) {
  Temp folder, saves("Saves\\");
  game::GetBuiltin(self, bv::working_directory, &folder);
  game::Add(out, *folder, *saves);
}

void Decrement(RValue* value) {
  switch (RValue_Kind(value)) {
    case VALUE_REAL:
      value->val -= 1.0;
      return;
    // A bool turns into a real here: true gives 0.0 and false gives -1.0.
    case VALUE_BOOL:
      RValue_MakeReal(value, value->val - 1.0);
      return;
    case VALUE_INT32:
      --value->v32;
      return;
    case VALUE_INT64:
      --value->v64;
      return;
    case VALUE_STRING: {
      // The number is read before the string is freed; "5" leaves the real 4.
      double x = Real(*value);
      RValue_Free(value);
      RValue_MakeReal(value, x - 1.0);
      return;
    }
    default:
      Error_Raise("invalid type for -- lhs=%s (type=%d)", RValue_KindName(value), int(RValue_Kind(value)));
      game::CheckRaised();
      return;
  }
}

}  // namespace fennet
