// Helpers shared by the resource built-ins' handlers.
#pragma once

#include <cstdint>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Javascript/RValue.h"
#include "Javascript/RefArray.h"



namespace resource {

using Args = RValue*;

struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
  bool anySelf = false;  // see Function_AddForAnySelf
};

inline void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}
inline void SetString(RValue& result, const char* text) {
  RValue_Free(&result);
  RValue_InitString(&result, text != nullptr ? text : "");
}
// An id, index, size or whole-pixel position: past the int32 range, the end
// it lies beyond (a colour the built-in declares a bit pattern keeps its bits).
inline int32_t Int(Args args, int n) { return Arg_GetInt32(args, n); }
inline float Float(Args args, int n) { return Arg_GetFloat(args, n); }
// Flags of the sprite family: true when the integer is above 0.
inline bool Positive(Args args, int n) { return Arg_GetInt32(args, n) > 0; }
// Flags read as booleans (true above 0.5).
inline bool Flag(Args args, int n) { return Arg_GetBool(args, n); }

// The families, in registration order.
void RegisterSprites(bool version2);
void RegisterBackgrounds(bool version2);
void RegisterFonts();
void RegisterScripts();
void RegisterPaths();
void RegisterTimelines();
void RegisterObjects(bool version2);
void RegisterRooms(bool version2);
void RegisterAssets();
// texture_global_scale and texture_get_uvs, a run of the graphics family.
void RegisterTextureQueries();

// The part of a back-buffer rectangle inside the window as new RGBA pixels,
// with w and h set to its size; null when the rectangle misses the window.
uint8_t* GrabScreen(int32_t x, int32_t y, int32_t* w, int32_t* h);

// Whether a call with two accepted forms got one of their counts; any other
// count gets a message.
bool FormCount(int argc, int current, int older, const char* name);
// The single row of an array argument of the prefetch and flush lists; null,
// with the console line of `name`, for anything else.
const ArrayRow* SingleRow(const RValue& value, const char* name);
// Calls visit(index) for each number of the row, in order; any other entry
// gets "<name>: array entry <i> has wrong type". Stops when visit returns false.
template <typename Visit>
bool ForEachRowIndex(const ArrayRow& row, const char* name, Visit visit) {
  for (int32_t i = 0; i < row.length; ++i) {
    const RValue& v = row.items[i];
    if (RValue_Kind(&v) != VALUE_REAL) {
      ReleaseConsole.Output("%s: array entry %d has wrong type\n", name, i);
      continue;
    }
    if (!visit(Arg_GetInt32(&v, 0))) return false;
  }
  return true;
}

inline void Add(const Entry& e) {
  if (e.anySelf)
    Function_AddForAnySelf(e.name, e.handler, e.argCount);
  else
    Function_Add(e.name, e.handler, e.argCount, -1);
}

}  // namespace resource
