// What every layer built-in shares: the result setters, the argument-count
// test with its message, the console line, and the two lookups a script
// argument goes through (a layer by name or id, an element by id), both in
// the target room. Private to the layer built-ins of src/Room.
//
// Ids from scripts are only ever looked up in the room's maps: an id that
// names no live layer or element is "not found", never an index.
#pragma once

#include <cstdint>
#include <cstdio>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Javascript/RValue.h"
#include "Room/Room_Layers.h"

class CInstance;

namespace layer_builtins {

using Args = RValue*;

inline void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// A script array of reals, made for the result.
void SetRealArray(RValue& result, const double* values, int32_t count);

// False, with "<name>() - wrong number of arguments" shown, unless argc is n.
bool CountIs(int argc, int n, const char* name);
// The same with the whole message given.
bool CountIs(int argc, int n, const char* name, const char* message);

inline void Console(const char* line) { ReleaseConsole.Output("%s", line); }

// A layer argument: a string is a name (first match in layer-list order,
// ASCII case ignored), anything else an id read as a 32-bit integer.
CLayer* Layer_FindByArgument(CRoom* room, const RValue* args, int n);

// Adds a made element to a layer of the target room, built at once when that
// is the running room: its id, or -1 with the element given back when no
// element id is left.
int32_t AddMadeElement(CRoom* room, CLayer* layer, CLayerElementBase* element);

// The element named by argument n in the target room, when it is of `kind`
// (0 accepts any kind); a lookup through the room's cache and element map.
CLayerElementBase* ElementArg(const RValue* args, int n, int32_t kind);

}  // namespace layer_builtins
