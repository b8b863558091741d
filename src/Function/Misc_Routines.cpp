// Debug output and commands, game speed, events by hand and native calls with
// script values. The split of long debug messages keeps each console write
// under 1024 characters without breaking the line.
#include "Function/Misc_Routines.h"

#include <cmath>
#include <cstring>
#include <string>

#include "Base/Console.h"
#include "Base/TraceLog.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Variable_GameLinks.h"
#include "Font/Font_Class.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Math.h"
#include "Graphics/Graphics_Surface.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/Instance.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Convert.h"
#include "Motion/Motion_Grid.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Path/Path_Class.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Async.h"
#include "Run/Startup_State.h"
#include "Sprite/Sprite_Table.h"
#include "Support/External.h"
#include "Support/FrameTimer.h"
#include "Support/Support_Data_Structures.h"
#include "TimeLine/TimeLine.h"

// Debug_Command writes these. vmTrace and badRefsIgnore have second copies in
// g_CommandLine.vmTrace and VMBadRefsIgnore, so a change to one must be made to the other.
DebugSwitches g_DebugSwitches{};

namespace {

constexpr size_t kDebugPiece = 1023;

// The kinds this layer can ask of their owners directly; the buffers, audio
// and particle engines register theirs when they start.
int32_t (*g_ResourceCounters[static_cast<int>(ResourceKind::Count)])() = {
    InstanceIdMap_Count, Sprite_CountLive,   Surface_Count,     Path_CountLive, nullptr,
    Font_CountLive,      Room_CountExisting, TimeLine_CountLive};

// Messages go to the remote debugger too (when its link is up and the game
// data asks for it); the link keeps the first 511 characters.
void ToDebugger(const char* text) {
  // The hook is tested on each call, and without one the message is dropped here.
  if (GameLinks().debuggerQueueMessage != nullptr) GameLinks().debuggerQueueMessage(1, text);
}

int32_t LiveCount(ResourceKind kind) {
  // A kind whose owner has registered no counter is reported as 0.
  auto counter = g_ResourceCounters[static_cast<int>(kind)];
  return counter != nullptr ? counter() : 0;
}

void PrintResourceCounts() {
  ReleaseConsole.Output("Resource Counts\n");
  ReleaseConsole.Output("DS Lists: %d\n", g_DSLists.CountLive());
  ReleaseConsole.Output("DS Maps: %d\n", g_DSMaps.CountLive());
  ReleaseConsole.Output("DS Queues: %d\n", g_DSQueues.CountLive());
  ReleaseConsole.Output("DS Grids: %d\n", g_DSGrids.CountLive());
  ReleaseConsole.Output("DS Priority: %d\n", g_DSPriorities.CountLive());
  ReleaseConsole.Output("DS Stacks: %d\n", g_DSStacks.CountLive());
  ReleaseConsole.Output("MP Grids: %d\n", MotionGrid_Count());
  // These labels are picked by the same index as g_ResourceCounters, so both must follow the order
  // of ResourceKind. A new kind needs a label here, or the loop reads past the end.
  static const char* const kLines[] = {"Instances: %d\n", "Sprites: %d\n",         "Surfaces: %d\n",
                                       "Paths: %d\n",     "Buffers: %d\n",         "Fonts: %d\n",
                                       "Rooms: %d\n",     "Timelines: %d\n",       "Audio Emitters: %d\n",
                                       "Particle Systems: %d\n", "Particle Types: %d\n", "Particle Emitters: %d\n"};
  for (int k = 0; k < static_cast<int>(ResourceKind::Count); ++k)
    ReleaseConsole.Output(kLines[k], LiveCount(static_cast<ResourceKind>(k)));
}

// True when `command` begins with the first `n` letters of `name`.
bool Matches(const char* command, const char* name, size_t n) { return strncmp(command, name, n) == 0; }

}  // namespace

void Builtin_ShowDebugMessage(const RValue* value) {
  std::string text;
  if (value->kind == VALUE_STRING) {
    const char* s = RValue_StringText(value);
    text = s != nullptr ? s : "";
  } else {
    text = Value_TextForm(value);
  }
  size_t at = 0;
  // For 2500 characters the loop writes 1023 and 1023, and the last write takes the remaining 454
  // with the newline. The loop stops while text is still left, so the line break is never written
  // alone after a split.
  if (text.size() > kDebugPiece + 1) {
    while (text.size() - at > kDebugPiece) {
      // The precision cuts the piece without copying it. The message is passed as an argument and
      // not as the format, so percent signs in it print as they are.
      ReleaseConsole.Output("%.*s", static_cast<int>(kDebugPiece), text.c_str() + at);
      at += kDebugPiece;
    }
  }
  ReleaseConsole.Output("%s\n", text.c_str() + at);
  // The debugger gets the whole message in one call, not the console's pieces.
  ToDebugger(text.c_str());
}

void Debug_ShowOverlay(bool on) {
  // Only the overlay flag is set or cleared; the other flags in the word keep their state.
  if (on) g_CommandLine.debugOverlayFlags |= DEBUG_OVERLAY_ON;
  else g_CommandLine.debugOverlayFlags &= ~DEBUG_OVERLAY_ON;
}

void Debug_SetResourceCounter(ResourceKind kind, int32_t (*counter)()) {
  // A kind from Count upwards would index past the table and is ignored. Passing a null counter
  // makes the kind count as 0 again.
  if (kind < ResourceKind::Count) g_ResourceCounters[static_cast<int>(kind)] = counter;
}

void Debug_Command(const char* command) {
  if (command == nullptr) return;
  TraceLog_Event("%s", command);
  // Commands are matched by a case-sensitive prefix, and text after it is ignored: here "DumpMe"
  // is enough. In each On/Off pair the compared length must reach the first letter that differs,
  // or the first branch would take both commands.
  if (Matches(command, "DumpMemory", 6)) {
    MemoryManager_DumpTotal();
  } else if (Matches(command, "CheckGLError", 12)) {
  } else if (Matches(command, "VMTraceOn", 9)) {
    g_DebugSwitches.vmTrace = g_CommandLine.vmTrace = true;
  } else if (Matches(command, "VMTraceOff", 10)) {
    g_DebugSwitches.vmTrace = g_CommandLine.vmTrace = false;
  } else if (Matches(command, "VMBadRefsIgnore", 15)) {
    g_DebugSwitches.badRefsIgnore = VMBadRefsIgnore = true;
  } else if (Matches(command, "VMBadRefsCrash", 14)) {
    g_DebugSwitches.badRefsIgnore = VMBadRefsIgnore = false;
  } else if (Matches(command, "MultithreadGCOn", 15)) {
    GC_SetMultithreaded(true);
  } else if (Matches(command, "MultithreadGCOff", 15)) {
    GC_SetMultithreaded(false);
  } else if (Matches(command, "OutputDebugOn", 13)) {
    g_DebugSwitches.outputDebug = true;
  } else if (Matches(command, "OutputDebugOff", 14)) {
    g_DebugSwitches.outputDebug = false;
  } else if (Matches(command, "BreakOnError", 12)) {
    g_DebugSwitches.breakOnError = true;
  } else if (Matches(command, "ResourceCounts", 14)) {
    PrintResourceCounts();
  }
  // Unrecognised commands are passed on as well; only a null one is not.
  ToDebugger(command);
}

void Game_SetSpeed(double value, int32_t type) {
  // A negative value is refused before the type is looked at, and the current speed stays.
  if (value < 0) {
    Error_Show("game_set_speed() - game time can't run backwards", false);
    return;
  }
  // Both units end up as frames per second: 20000 microseconds gives 50. Zero and NaN are settled
  // before the type is tested, so zero never reaches the division and clears the speed under any
  // type. Another value with an unknown type changes nothing.
  double fps;
  // NaN is no speed at all: the game goes back to having none set, as with 0
  // (kept, it paced each frame to the last one's length, slower and slower).
  if (value == 0 || std::isnan(value)) fps = 0;
  else if (type == GAMESPEED_MICROSECONDS) fps = 1000000.0 / value;
  else if (type == GAMESPEED_FPS) fps = value;
  else return;
  FrameTimer_SetFps(&GlobalFrameTimer, fps);
}

double Game_GetSpeed(int32_t type) {
  // Without a positive fixed rate there is no speed to report, and returning here keeps the
  // division below from running on it.
  if (!(GlobalFrameTimer.fixedRate > 0)) return 0;
  double fps = FrameTimer_GetFps(&GlobalFrameTimer);
  // Every type other than GAMESPEED_FPS is answered in microseconds, whereas Game_SetSpeed ignores
  // unknown types. At 50 frames per second this gives 20000.
  return type != GAMESPEED_FPS ? 1000000.0 / fps : fps;
}

void Builtin_EventInherited(CInstance* self, CInstance* other) {
  // The parent is looked up from the object recorded for the running event, not from self's own
  // object. An instance's own object would lead to the same parent however far up the chain the
  // running event belongs.
  CObjectDef* object = Object_Get(g_CurrentEvent.objectIndex);
  // An event with no object, no parent or a parent that no longer resolves does nothing and raises
  // no error.
  if (object == nullptr || object->parentIndex < 0 || Object_Get(object->parentIndex) == nullptr) return;
  PerformEventObject(self, other, object->parentIndex, g_CurrentEvent.type, g_CurrentEvent.subtype);
}

int32_t External_DefineChecked(const char* library, const char* function, int32_t callType, int32_t argCount,
                               const int32_t* argKinds, bool textResult) {
  // Both argument checks come before External_Define, so a refused signature defines nothing.
  if (argCount > EXTERNAL_MAX_ARGS) {
    Error_Raise("DLL functions can have at most 16 arguments");
    return -1;
  }
  // Above this limit every entry of argKinds must be 0; a single nonzero kind, meaning text,
  // refuses the whole definition.
  if (argCount > EXTERNAL_MAX_TEXT_ARGS)
    for (int i = 0; i < argCount; ++i)
      if (argKinds[i] != 0) {
        Error_Raise("DLL functions with more than 4 arguments cannot have string arguments");
        return -1;
      }
  int32_t id = External_Define(library, function, callType, argCount, argKinds, textResult);
  if (id < 0) Error_Raise("Error defining an external function.");
  return id;
}

void External_CallValues(int32_t id, int32_t argCount, const RValue* args, RValue* result) {
  ExternalArg native[EXTERNAL_MAX_ARGS];
  // The count is held to the size of the array so that the loop cannot write past native.
  int32_t n = argCount < EXTERNAL_MAX_ARGS ? argCount : EXTERNAL_MAX_ARGS;
  for (int i = 0; i < n; ++i) {
    const RValue& v = args[i];
    uint32_t kind = RValue_Kind(&v);
    bool numeric = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
    // Both fields are set for each argument: a number has null text, and a string or pointer has
    // real 0.0. Text is not parsed, so the string "12" also gives 0.0. Pointers are handed over as
    // they are, so args must stay alive until the call returns.
    native[i].real = numeric ? RValue_ToReal(&v) : 0.0;
    native[i].text = kind == VALUE_STRING ? RValue_StringText(&v)
                     : kind == VALUE_PTR  ? static_cast<const char*>(v.ptr)
                                          : nullptr;
  }
  ExternalResult r;
  External_Call(id, argCount, native, &r);
  // The old result is released only after the native call, so an argument that shares its storage
  // is still there while the call runs.
  RValue_Free(result);
  if (!r.isText) {
    RValue_MakeReal(result, r.real);
  } else {
    // A null text from the native side becomes an empty string, so a text function gives a string
    // in either case.
    RValue_SetString(result, r.text != nullptr ? r.text : "");
  }
}

void External_RegisterCallbacks() {
  // The functions are matched by position, so their order must follow that of the callback
  // structure.
  External_SetCallbacks({Async_PostEvent, DSMap_CreateFromArgs, DSMap_AddRealLocked, DSMap_AddStringLocked});
}
