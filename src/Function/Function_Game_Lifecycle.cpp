// Handlers that make, change and destroy instances, and set an instance's
// sprite. The run commands do the work (events, room lists, reports); these
// read the arguments and turn what was made into ids.
#include <vector>

#include "Code/Code_Args.h"
#include "Function/Function_Game.h"
#include "Function/Function_Game_Internal.h"
#include "Javascript/Instance.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_Pending.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

bool Live(const CInstance* i) { return (i->instanceFlags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) == 0; }

// The live instances a target selects, taken before any is destroyed: the
// events of one may destroy or create others.
std::vector<CInstance*> Selected(int32_t target, CInstance* self, CInstance* other) {
  std::vector<CInstance*> chosen;
  InstanceIterator it;
  for (InstanceIterator_Init(&it, target, self, other, false); CInstance* i = InstanceIterator_Current(&it);
       InstanceIterator_Next(&it))
    if (Live(i)) chosen.push_back(i);
  return chosen;
}

void DestroyMatching(CInstance* self, CInstance* other, int32_t target, bool perform) {
  // A Destroy or Clean Up event that throws ends the walk there.
  for (CInstance* i : Selected(target, self, other)) {
    if (JS_Unwinding()) return;
    Instance_DestroyOne(i, perform);
  }
}

}  // namespace

// ---- Direct forms ------------------------------------------------------------------------------------

void Instance_DestroyOne(CInstance* instance, bool performDestroyEvent) {
  if (instance == nullptr || !Live(instance)) return;
  if (performDestroyEvent) {
    Command_InstanceDestroy(instance);
  } else if ((instance->instanceFlags & INSTANCE_BEING_DESTROYED) == 0) {
    // Marked as under way too, so that a later destroy of the same instance
    // (from its own Clean Up) does not run its events again.
    instance->instanceFlags |= INSTANCE_BEING_DESTROYED;
    PerformEventInstance(instance, instance, EVENT_CLEANUP, 0);
    instance->instanceFlags |= INSTANCE_DESTROYED;
    ++DestroyedInstanceCount;
    PendingLists_InstanceGone(instance);
  }
}

void Builtin_InstanceDestroy(CInstance* self, CInstance* other, int argc, RValue** args) {
  int32_t target = argc >= 1 ? Arg_GetInt32(args[0], 0) : TARGET_SELF;
  bool perform = argc >= 2 ? Arg_GetBool(args[1], 0) : true;
  DestroyMatching(self, other, target, perform);
}

int32_t Builtin_InstanceCreate(int32_t object, float x, float y) {
  CInstance* made = Command_InstanceCreate(object, x, y);
  return made != nullptr ? made->i_id : -1;
}

void Builtin_InstanceChange(CInstance* instance, int32_t object, bool perform) {
  Command_InstanceChange(instance, object, perform);
}

void Builtin_SetSprite(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
  if (argc < 1) {
    Error_Raise("sprite_index: needs 1 argument, %d given", argc);
    return;
  }
  Command_SetSprite(self, Arg_GetInt32(args, 0));
}

namespace gamefamily {

GAME_HANDLER(F_InstanceCreate) {
  float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
  SetInstanceResult(result, Command_InstanceCreate(Arg_GetInt32(args, 2), x, y), -1);
}

GAME_HANDLER(F_InstanceCreateDepth) {
  float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
  int32_t depth = Arg_GetInt32(args, 2);
  SetInstanceResult(result, Command_InstanceCreateDepth(Arg_GetInt32(args, 3), depth, x, y), -1);
}

GAME_HANDLER(F_InstanceCreateLayer) {
  int32_t object = Arg_GetInt32(args, 3);
  float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
  CInstance* made = RValue_Kind(&args[2]) == VALUE_STRING
                        ? Command_InstanceCreateLayerName(object, Arg_GetString(args, 2), x, y)
                        : Command_InstanceCreateLayer(object, Arg_GetInt32(args, 2), x, y);
  SetInstanceResult(result, made, -4);
}

GAME_HANDLER(F_InstanceChange) {
  int32_t object = Arg_GetInt32(args, 0);
  Command_InstanceChange(self, object, Arg_GetBool(args, 1));
}

// Any number of arguments: none is self, then the target, then whether the
// Destroy event runs.
GAME_HANDLER(F_InstanceDestroy) {
  int32_t target = argc >= 1 ? Arg_GetInt32(args, 0) : TARGET_SELF;
  bool perform = argc >= 2 ? Arg_GetBool(args, 1) : true;
  DestroyMatching(self, other, target, perform);
}

GAME_HANDLER(F_PositionDestroy) { Command_PositionDestroy(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1)); }

GAME_HANDLER(F_PositionChange) {
  float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
  Command_PositionChange(Arg_GetInt32(args, 2), Arg_GetBool(args, 3), x, y);
}

}  // namespace gamefamily
