// Script, game and room built-in variables.
//
// Two stores are refused here that would otherwise corrupt state: an
// argument that the running code was not given (the argument array holds
// only count values), and a room speed below 1 after rounding (the stored
// speed is the rounded one that passed the check, so it is never 0).
#include "Code/Variable_Game.h"

#include <cmath>
#include <cstring>

#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "Code/Variable_BuiltIn.h"
#include "Code/Variable_GameLinks.h"
#include "IO/LoadSave.h"
#include "Javascript/Instance.h"
#include "Javascript/Instance_List.h"
#include "Javascript/Instance_Services.h"
#include "Javascript/RefArray.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "Support/Clock.h"
#include "Support/Environment.h"
#include "Support/FrameTimer.h"

namespace {

constexpr int32_t kNoOne = -4;
constexpr int32_t kEventOther = 7;
constexpr int32_t kEventNoMoreLives = 6;
constexpr int32_t kEventNoMoreHealth = 9;

bool Number(RValue* out, double x) {
  RValue_MakeReal(out, x);
  return true;
}

bool Text(RValue* out, const char* text) {
  out->flags = 0;
  RValue_InitString(out, text != nullptr ? text : "");
  return true;
}

bool Undefined(RValue* out) {
  out->v64 = 0;
  out->flags = 0;
  out->kind = VALUE_UNDEFINED;
  return true;
}

// Past the range, the end it lies beyond (the processor's conversion would
// make a huge positive value the lowest int32, so that 1e300 lives ran the
// no-more-lives event).
int32_t StoredNearest(const RValue* v) { return BuiltinArg_NearestEnd(v); }

void ReportMissingArgument() { Error_Report("illegal access of argument, argument is not provided to script", true); }

// An argument beyond those the code was given has no storage; nor has
// `argument` itself, with no index to name one.
bool RefuseArgumentStore(int32_t n) {
  if (n == ARRAY_INDEX_NONE) {
    Error_Raise("illegal assignment of argument, only %d arguments were provided to script", VM_CurrentArgCount());
  } else {
    Error_Raise("illegal assignment of argument%d, only %d arguments were provided to script", n,
                VM_CurrentArgCount());
  }
  return false;
}

// ---- Script arguments -----------------------------------------------------------------
//
// All of them work on the machine's current argument list, the running call's
// own: a store replaces a value that list owns, never one of its caller's.

// Argument n of the running call, or null when it was not given.
RValue* CurrentArgument(int32_t n) {
  RValue* args = VM_CurrentArgs();
  return args != nullptr && n >= 0 && n < VM_CurrentArgCount() ? &args[n] : nullptr;
}

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* out) { return Number(out, Code_GetArgumentRelative() ? 1 : 0); }

bool GV_Argument(CInstance*, int32_t index, RValue* out) {
  RValue* argument = CurrentArgument(index);
  if (argument == nullptr) {
    ReportMissingArgument();
    Undefined(out);
    return false;
  }
  RValue_Copy(out, argument);
  return true;
}

// The index names the argument, past the sixteen named ones too; a store
// that names none (no index, or one past the count) is refused as any
// argument store beyond the count is, and never lands in another argument.
bool SV_Argument(CInstance*, int32_t index, RValue* value) {
  RValue* argument = CurrentArgument(index);
  if (argument == nullptr) return RefuseArgumentStore(index);
  Array_Assign(argument, value, ARRAY_INDEX_NONE);
  return true;
}

template <int K>
bool GV_ArgumentK(CInstance*, int32_t index, RValue* out) {
  RValue* argument = CurrentArgument(K);
  if (argument == nullptr) return Undefined(out);
  if (index == ARRAY_INDEX_NONE) {
    RValue_Copy(out, argument);
    return true;
  }
  return Array_GetElement(out, argument, index);
}

template <int K>
bool SV_ArgumentK(CInstance*, int32_t index, RValue* value) {
  RValue* argument = CurrentArgument(K);
  if (argument == nullptr) return RefuseArgumentStore(K);
  Array_Assign(argument, value, index);
  return true;
}

bool GV_ArgumentCount(CInstance*, int32_t, RValue* out) { return Number(out, VM_CurrentArgCount()); }

// ---- Constants ---------------------------------------------------------------------------

bool GV_DebugMode(CInstance*, int32_t, RValue* out) { return Number(out, g_GameHeader.debuggerOff ? 0 : 1); }

bool GV_PointerInvalid(CInstance*, int32_t, RValue* out) {
  RValue_MakePtr(out, nullptr);
  out->v64 = -1;
  return true;
}

bool GV_PointerNull(CInstance*, int32_t, RValue* out) {
  RValue_MakePtr(out, nullptr);
  return true;
}

bool GV_Undefined(CInstance*, int32_t, RValue* out) { return Undefined(out); }

bool GV_NaN(CInstance*, int32_t, RValue* out) {
  uint64_t bits = 0x7ff8000000000000ull;
  double x;
  memcpy(&x, &bits, sizeof x);
  return Number(out, x);
}

bool GV_Infinity(CInstance*, int32_t, RValue* out) { return Number(out, HUGE_VAL); }
bool GV_Zero(CInstance*, int32_t, RValue* out) { return Number(out, 0); }
bool GV_One(CInstance*, int32_t, RValue* out) { return Number(out, 1); }

// ---- Rooms and transitions -------------------------------------------------------------

bool GV_Room(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.roomIndex); }

// room, transition_kind and error_occurred convert the value to a number
// first, as every other setter does. Their payload bits read as a real
// whatever the kind are right only for reals: the int64 1 has the bits of
// 4.9e-324 and a text those of its record's address, so room = int64(1) or
// room = "1" went to room 0 and error_occurred = int64(1) cleared the flag.
// Past the range, the room named (and reported) is the nearest end.
bool SV_Room(CInstance*, int32_t, RValue* value) {
  int32_t room = StoredNearest(value);
  if (GameLinks().roomGoto == nullptr) {
    ReleaseConsole.Output("room %d: there are no rooms to go to\n", room);
    return false;
  }
  GameLinks().roomGoto(room, g_GameRun.transitionKind);
  return true;
}

bool GV_RoomFirst(CInstance*, int32_t, RValue* out) {
  return Number(out, GameLinks().roomFirst != nullptr ? GameLinks().roomFirst() : -1);
}

bool GV_RoomLast(CInstance*, int32_t, RValue* out) {
  return Number(out, GameLinks().roomLast != nullptr ? GameLinks().roomLast() : -1);
}

bool GV_TransitionKind(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.transitionKind); }

bool SV_TransitionKind(CInstance*, int32_t, RValue* value) {
  g_GameRun.transitionKind = StoredNearest(value);
  ReleaseConsole.Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
  g_GameRun.transitionKind = 0;
  return true;
}

bool SV_Ignore(CInstance*, int32_t, RValue*) { return true; }

bool GV_RoomWidth(CInstance*, int32_t, RValue* out) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return Number(out, room != nullptr ? room->width : 0);
}

bool SV_RoomWidth(CInstance*, int32_t, RValue* value) {
  RoomVariables* room = GameLinks_CurrentRoom();
  if (room == nullptr) return false;
  room->width = StoredNearest(value);
  return true;
}

bool GV_RoomHeight(CInstance*, int32_t, RValue* out) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return Number(out, room != nullptr ? room->height : 0);
}

bool SV_RoomHeight(CInstance*, int32_t, RValue* value) {
  RoomVariables* room = GameLinks_CurrentRoom();
  if (room == nullptr) return false;
  room->height = StoredNearest(value);
  return true;
}

bool GV_RoomCaption(CInstance*, int32_t, RValue* out) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return Text(out, room != nullptr ? room->caption : nullptr);
}

bool SV_RoomCaption(CInstance*, int32_t, RValue* value) {
  RoomVariables* room = GameLinks_CurrentRoom();
  if (room == nullptr) return false;
  const char* text = RValue_Kind(value) == VALUE_STRING ? RValue_StringText(value) : nullptr;
  char* caption = text != nullptr ? String_Duplicate(text) : nullptr;
  MemFree(room->caption);
  room->caption = caption;
  return true;
}

bool GV_RoomSpeed(CInstance*, int32_t, RValue* out) {
  if (FrameTimerGameFlag) return Number(out, FrameTimer_GetFps(&GlobalFrameTimer));
  RoomVariables* room = GameLinks_CurrentRoom();
  return Number(out, room != nullptr ? room->speed : 0);
}

bool SV_RoomSpeed(CInstance*, int32_t, RValue* value) {
  // A speed past the 32-bit range is the fastest a room keeps, not a wrapped
  // negative one refused below.
  const int32_t speed = StoredNearest(value);
  if (speed < 1) {
    Error_Report("Trying to set the room speed to a value <= 0.", false);
    return false;
  }
  if (FrameTimerGameFlag) {
    // The frame timer keeps fractional rates (59.94 stays 59.94).
    FrameTimer_SetFps(&GlobalFrameTimer, BuiltinArg_Real(value));
    return true;
  }
  // A room keeps a whole speed: the nearest, so that a speed that passed the
  // check above never becomes 0.
  RoomVariables* room = GameLinks_CurrentRoom();
  if (room == nullptr) return false;
  room->speed = speed;
  return true;
}

bool GV_RoomPersistent(CInstance*, int32_t, RValue* out) {
  RoomVariables* room = GameLinks_CurrentRoom();
  return Number(out, room != nullptr && room->persistent ? 1 : 0);
}

bool SV_RoomPersistent(CInstance*, int32_t, RValue* value) {
  RoomVariables* room = GameLinks_CurrentRoom();
  if (room == nullptr) return false;
  room->persistent = StoredNearest(value) > 0;
  return true;
}

InstanceList* ActiveList() { return Instance_Room().activeList != nullptr ? Instance_Room().activeList() : nullptr; }

bool GV_InstanceCount(CInstance*, int32_t, RValue* out) {
  InstanceList* list = ActiveList();
  return Number(out, list != nullptr ? list->count : 0);
}

// ---- Score, lives and health ----------------------------------------------------------

bool GV_Score(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.score); }

bool SV_Score(CInstance*, int32_t, RValue* value) {
  g_GameRun.score = StoredNearest(value);
  return true;
}

void RunOtherEventOnAll(int32_t number) {
  if (GameLinks().performEventAll != nullptr) GameLinks().performEventAll(kEventOther, number);
}

bool GV_Lives(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.lives); }

bool SV_Lives(CInstance*, int32_t, RValue* value) {
  int32_t old = g_GameRun.lives;
  g_GameRun.lives = StoredNearest(value);
  if (old > 0 && g_GameRun.lives <= 0) RunOtherEventOnAll(kEventNoMoreLives);
  return true;
}

bool GV_Health(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.health); }

bool SV_Health(CInstance*, int32_t, RValue* value) {
  double old = g_GameRun.health;
  g_GameRun.health = BuiltinArg_Real(value);
  if (old > 0 && g_GameRun.health <= 0) RunOtherEventOnAll(kEventNoMoreHealth);
  return true;
}

// ---- Game identity and folders -------------------------------------------------------

bool GV_GameId(CInstance*, int32_t, RValue* out) { return Number(out, g_GameHeader.gameId); }
bool GV_EmptyText(CInstance*, int32_t, RValue* out) { return Text(out, ""); }
bool GV_GameDisplayName(CInstance*, int32_t, RValue* out) { return Text(out, g_GameHeader.displayName); }
bool GV_GameProjectName(CInstance*, int32_t, RValue* out) { return Text(out, g_GameHeader.projectName); }
bool GV_GameSaveId(CInstance*, int32_t, RValue* out) { return Text(out, GetSavePrePend()); }

bool GV_WorkingDirectory(CInstance*, int32_t, RValue* out) {
  RValue_SetDirectoryString(out, File_GetWorkingDirectory());
  return true;
}

bool GV_TempDirectory(CInstance*, int32_t, RValue* out) {
  char* dir = TempDirectory();
  RValue_SetDirectoryString(out, dir);
  MemFree(dir);
  return true;
}

bool GV_ProgramDirectory(CInstance*, int32_t, RValue* out) {
  char* dir = GameLinks_ProgramDirectory();
  RValue_SetDirectoryString(out, dir);
  MemFree(dir);
  return true;
}

// ---- Timing, clock and events ----------------------------------------------------------

bool GV_Fps(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.fps); }
bool GV_FpsReal(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.fpsReal); }
bool GV_DeltaTime(CInstance*, int32_t, RValue* out) { return Number(out, static_cast<double>(g_GameRun.deltaTime)); }
bool GV_CurrentTime(CInstance*, int32_t, RValue* out) { return Number(out, static_cast<double>(Timing_Now() / 1000)); }

struct tm Now() {
  struct tm t = {};
  GameLinks_CurrentDate(&t);
  return t;
}

bool GV_CurrentYear(CInstance*, int32_t, RValue* out) { return Number(out, Now().tm_year + 1900); }
bool GV_CurrentMonth(CInstance*, int32_t, RValue* out) { return Number(out, Now().tm_mon + 1); }
bool GV_CurrentDay(CInstance*, int32_t, RValue* out) { return Number(out, Now().tm_mday); }
bool GV_CurrentWeekday(CInstance*, int32_t, RValue* out) { return Number(out, Now().tm_wday); }
bool GV_CurrentHour(CInstance*, int32_t, RValue* out) { return Number(out, Now().tm_hour); }
bool GV_CurrentMinute(CInstance*, int32_t, RValue* out) { return Number(out, Now().tm_min); }
bool GV_CurrentSecond(CInstance*, int32_t, RValue* out) { return Number(out, Now().tm_sec); }

bool GV_EventType(CInstance*, int32_t, RValue* out) { return Number(out, g_CurrentEvent.type); }
bool GV_EventNumber(CInstance*, int32_t, RValue* out) { return Number(out, g_CurrentEvent.subtype); }
bool GV_EventObject(CInstance*, int32_t, RValue* out) { return Number(out, g_CurrentEvent.objectIndex); }
bool GV_EventAction(CInstance*, int32_t, RValue* out) { return Number(out, g_CurrentEvent.actionNumber); }

// ---- Errors ---------------------------------------------------------------------------------

bool GV_ErrorOccurred(CInstance*, int32_t, RValue* out) { return Number(out, g_Error.scriptFlag ? 1 : 0); }

bool SV_ErrorOccurred(CInstance*, int32_t, RValue* value) {
  g_Error.scriptFlag = BuiltinArg_Real(value) >= 0.5;
  return true;
}

bool GV_ErrorLast(CInstance*, int32_t, RValue* out) { return BuiltinResult_KeptString(out, g_Error.last); }
bool SV_ErrorLast(CInstance*, int32_t, RValue* value) { return BuiltinStore_KeepString(&g_Error.last, value); }

// ---- Values published by other layers ---------------------------------------------------

bool GV_ApplicationSurface(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.applicationSurface); }

bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* out) {
  RValue_MakeInt64(out, g_GameRun.fontTexturePageSize);
  return true;
}

bool SV_FontTexturePageSize(CInstance*, int32_t, RValue* value) {
  g_GameRun.fontTexturePageSize = Arg_GetInt32(value, 0);
  return true;
}

bool GV_AsyncLoad(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.asyncLoad); }
bool GV_EventData(CInstance*, int32_t, RValue* out) { return Number(out, g_GameRun.eventData); }

struct Binding {
  const char* name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;
};

#define ARGUMENT(k) \
  { "argument" #k, GV_ArgumentK<k>, SV_ArgumentK<k> }

const Binding kBindings[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    ARGUMENT(0),
    ARGUMENT(1),
    ARGUMENT(2),
    ARGUMENT(3),
    ARGUMENT(4),
    ARGUMENT(5),
    ARGUMENT(6),
    ARGUMENT(7),
    ARGUMENT(8),
    ARGUMENT(9),
    ARGUMENT(10),
    ARGUMENT(11),
    ARGUMENT(12),
    ARGUMENT(13),
    ARGUMENT(14),
    ARGUMENT(15),
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_PointerInvalid, nullptr},
    {"pointer_null", GV_PointerNull, nullptr},
    {"undefined", GV_Undefined, nullptr},
    {"NaN", GV_NaN, nullptr},
    {"infinity", GV_Infinity, nullptr},
    {"room", GV_Room, SV_Room},
    {"room_first", GV_RoomFirst, nullptr},
    {"room_last", GV_RoomLast, nullptr},
    {"transition_kind", GV_TransitionKind, SV_TransitionKind},
    {"transition_steps", GV_Zero, SV_Ignore},
    {"score", GV_Score, SV_Score},
    {"lives", GV_Lives, SV_Lives},
    {"health", GV_Health, SV_Health},
    {"game_id", GV_GameId, nullptr},
    {"game_guid", GV_EmptyText, nullptr},
    {"game_display_name", GV_GameDisplayName, nullptr},
    {"game_project_name", GV_GameProjectName, nullptr},
    {"game_save_id", GV_GameSaveId, nullptr},
    {"working_directory", GV_WorkingDirectory, nullptr},
    {"temp_directory", GV_TempDirectory, nullptr},
    {"program_directory", GV_ProgramDirectory, nullptr},
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    {"room_width", GV_RoomWidth, SV_RoomWidth},
    {"room_height", GV_RoomHeight, SV_RoomHeight},
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", GV_RoomSpeed, SV_RoomSpeed},
    {"room_persistent", GV_RoomPersistent, SV_RoomPersistent},
    {"fps", GV_Fps, nullptr},
    {"fps_real", GV_FpsReal, nullptr},
    {"current_time", GV_CurrentTime, nullptr},
    {"current_year", GV_CurrentYear, nullptr},
    {"current_month", GV_CurrentMonth, nullptr},
    {"current_day", GV_CurrentDay, nullptr},
    {"current_weekday", GV_CurrentWeekday, nullptr},
    {"current_hour", GV_CurrentHour, nullptr},
    {"current_minute", GV_CurrentMinute, nullptr},
    {"current_second", GV_CurrentSecond, nullptr},
    {"event_type", GV_EventType, nullptr},
    {"event_number", GV_EventNumber, nullptr},
    {"event_object", GV_EventObject, nullptr},
    {"event_action", GV_EventAction, nullptr},
    {"secure_mode", GV_Zero, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", GV_ApplicationSurface, nullptr},
    {"font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize},
    // Game-wide values that stand among the instance variables.
    {"async_load", GV_AsyncLoad, nullptr},
    {"event_data", GV_EventData, nullptr},
    {"display_aa", GV_Zero, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GV_One, nullptr},
};

#undef ARGUMENT

}  // namespace

bool GV_InstanceId(CInstance*, int32_t index, RValue* out) {
  const CInstance* instance = InstanceList_At(ActiveList(), index);
  return Number(out, instance != nullptr ? instance->i_id : kNoOne);
}

void RValue_SetDirectoryString(RValue* out, const char* text) {
  // No folder at all stays empty rather than becoming the root "/".
  if (text == nullptr || text[0] == '\0') {
    Text(out, "");
    return;
  }
  size_t length = strlen(text);
  char last = text[length - 1];
  if (last == '/' || last == '\\') {
    Text(out, text);
    return;
  }
  char* joined = static_cast<char*>(MemAlloc(length + 2));
  memcpy(joined, text, length);
  joined[length] = '/';
  joined[length + 1] = '\0';
  out->flags = 0;
  RValue_AdoptString(out, joined, static_cast<int32_t>(length + 1));
}

bool Variable_Game_Bind() {
  bool all = true;
  for (const Binding& b : kBindings) all = Variable_BuiltIn_Bind(b.name, b.getter, b.setter) && all;
  return Variable_View_Bind() && all;
}
