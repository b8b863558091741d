// The sound, room, timing, timeline, game, message and condition actions.
// Conditions answer 1 or 0 (action_if its argument); the others leave the
// result as the caller set it.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Action/Action_Internal.h"
#include "Action/Action_Main.h"
#include "Background/Background_Class.h"
#include "Base/Console.h"
#include "Base/Random.h"
#include "Base/TextRoutines.h"
#include "Code/Code_Error.h"
#include "Code/Variable_GameLinks.h"
#include "Function/Misc_Routines.h"
#include "Graphics/Graphics_Main.h"
#include "IO/IO_Dialog.h"
#include "IO/IO_Main.h"
#include "IO/LoadSave.h"
#include "Javascript/Value_Compare.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "Room/Draw/Room_Draw.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"
#include "Run/Run_SaveState.h"
#include "Script/Script_Main.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Main.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Clock.h"

namespace {

// The `all` keyword as an instance number, which Empty passes to test against every instance.
constexpr int32_t kTargetAll = -3;

// The legacy sound layer serves the game unless the audio engine does (or
// sound is off altogether).
bool LegacySound() { return !g_Audio.enabled && !g_Audio.noAudio; }

// kind 1 less than, 2 greater than, anything else equal.
template <typename T>
bool Compare(T current, T value, int32_t kind) {
  if (kind == 1) return current < value;
  if (kind == 2) return current > value;
  return current == value;
}

// The value's text with '#' turned into line breaks, in a new memory-manager
// block the caller frees.
char* ShownText(const RValue* value) {
  int32_t capacity = 16;
  char* base = static_cast<char*>(MemAlloc(size_t(capacity)));
  base[0] = '\0';
  char* cursor = base;
  RValue_FormatText(&cursor, &base, &capacity, value);
  Text_HashToNewline(base);
  // base is returned and not the block first allocated, because the formatter may have replaced
  // that one while growing.
  return base;
}

// The path-and-timeline record, made with its defaults when missing.
InstancePath* Timeline(CInstance* self) { return self != nullptr ? self->EnsurePath() : nullptr; }

// The bits live on the instance, not in the record, yet the record is made even when a bit is
// being cleared. Without an instance nothing happens.
void SetTimelineBit(CInstance* self, uint32_t bit, bool on) {
  if (self == nullptr) return;
  Timeline(self);
  if (on)
    self->instanceFlags |= bit;
  else
    self->instanceFlags &= ~bit;
}

// The timeline value given, plus (when relative) the current one: -1 for an
// instance without a record, as timeline_position and timeline_speed read.
float TimelineValue(const CInstance* self, float value, float InstancePath::*field) {
  // self is used without a null check below, so callers must test it first. A relative 5 gives 4
  // for an instance without a record, since the current value then reads as -1.
  if (!actions::Relative()) return value;
  return value + (self->path != nullptr ? self->path->*field : -1.0f);
}

// Shared by the three replace actions. A missing resource is reported before a missing file, so
// one call gives at most one error. A true answer also tells the caller that its resource pointer
// may be used.
bool ReplaceChecks(bool exists, const char* file) {
  if (!exists) {
    Error_Report("Trying to replace non-existing resource.", false);
    return false;
  }
  if (file == nullptr || !File_Exists(file)) {
    Error_Report("File does not exist.", false);
    return false;
  }
  return true;
}

}  // namespace

// ---- Direct forms ---------------------------------------------------------------------------------

void Action_Sound(int32_t sound, bool loop) {
  // The audio engine comes first and gets the number as it is. With sound off nothing is played or
  // reported; only the legacy layer looks up a record and reports a missing one.
  if (g_Audio.enabled) {
    Audio_PlaySimpleSound(sound, loop ? 1 : 0, 1.0f);
    return;
  }
  if (!LegacySound()) return;
  CSound* record = Sound_Get(sound);
  if (record == nullptr) {
    Error_Report("Trying to play non-existing sound.", false);
    return;
  }
  SND_Play(record->fileName.c_str(), record->GetSoundId(), loop);
}

void Action_EndSound(int32_t sound) {
  if (g_Audio.enabled) {
    Audio_StopSound(sound);
    return;
  }
  // As in Action_Sound, sound being off is not an error, so stopping an unknown sound is then
  // silent too.
  if (!LegacySound()) return;
  CSound* record = Sound_Get(sound);
  if (record == nullptr) {
    Error_Report("Trying to stop non-existing sound.", false);
    return;
  }
  SND_Stop(record->fileName.c_str(), record->GetSoundId());
}

void Action_NextRoom() { Command_RoomGotoNext(); }

void Action_SetAlarm(CInstance* instance, int32_t steps, int32_t alarm) {
  // An alarm number outside 0 to INSTANCE_ALARM_COUNT - 1 is ignored without a report.
  if (instance == nullptr || alarm < 0 || alarm >= INSTANCE_ALARM_COUNT) return;
  if (actions::Relative()) {
    // A negative count means the alarm is not running, and the given steps are then used alone. A
    // relative 30 makes a current 5 into 35, but a current -1 into 30 and not 29.
    const int32_t current = instance->GetAlarm(alarm);
    // A sum past the int32 range keeps its end, as the steps themselves do.
    if (current >= 0) steps = int32_t(std::clamp<int64_t>(int64_t(steps) + current, INT32_MIN, INT32_MAX));
  }
  instance->SetAlarm(alarm, steps);
}

void Action_EndGame() { Command_GameEnd(); }
void Action_RestartGame() { Command_GameRestart(); }

bool Action_IfNumber(int32_t object, int32_t kind, double number) {
  // The count is compared as a double, so 3 instances are more than 2.5.
  return Compare(double(Command_InstanceNumber(object)), number, kind);
}

bool Action_IfVariable(const RValue* first, const RValue* second, int32_t kind) {
  // One comparison gives the order of the two values and the kind only interprets its sign. Values
  // within MathEpsilon count as equal, so they also satisfy kinds 3 and 4 but neither 1 nor 2.
  const int c = RValue_Compare(first, second, false, MathEpsilon);
  switch (kind) {
    case 1: return c < 0;
    case 2: return c > 0;
    case 3: return c <= 0;
    case 4: return c >= 0;
    default: return c == 0;
  }
}

namespace actions {

// Text, numbers and booleans are turned into a string; other kinds, such as arrays or undefined,
// give null. Callers must handle that null: the file actions report it or leave it to
// ReplaceChecks.
const char* S(Args args, int n) {
  switch (RValue_Kind(&args[n])) {
    case VALUE_STRING:
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
      return Arg_GetString(args, n);
    default:
      return nullptr;
  }
}

// The sound actions read their arguments before they act, and a value whose
// valueOf threw plays, stops or answers nothing (its 0 names sound 0).
ACTION_HANDLER(F_Sound) {
  const int32_t sound = I(args, 0);
  const bool loop = B(args, 1);
  Action_Sound(sound, loop);
}
ACTION_HANDLER(F_EndSound) {
  const int32_t sound = I(args, 0);
  Action_EndSound(sound);
}

ACTION_HANDLER(F_IfSound) {
  const int32_t sound = I(args, 0);
  if (g_Audio.enabled) {
    SetBool(result, Audio_IsPlaying(sound));
    return;
  }
  // With sound off the record stays null, so the answer is 0 without asking the sound layer.
  CSound* record = LegacySound() ? Sound_Get(sound) : nullptr;
  SetBool(result, record != nullptr && SND_IsPlaying(record->fileName.c_str(), record->GetSoundId()));
}

ACTION_HANDLER(F_AnotherRoom) { Command_RoomGoto(I(args, 0)); }
ACTION_HANDLER(F_CurrentRoom) { Command_RoomRestart(); }
ACTION_HANDLER(F_PreviousRoom) { Command_RoomGotoPrevious(); }
ACTION_HANDLER(F_NextRoom) { Action_NextRoom(); }
ACTION_HANDLER(F_IfPreviousRoom) { SetBool(result, g_GameRun.roomIndex != Room_GetFirst()); }
ACTION_HANDLER(F_IfNextRoom) { SetBool(result, g_GameRun.roomIndex != Room_GetLast()); }

ACTION_HANDLER(F_SetAlarm) {
  // Separate statements fix the order of the reads; C++ leaves the order open for arguments
  // written inside one call.
  const int32_t steps = I(args, 0), alarm = I(args, 1);
  Action_SetAlarm(self, steps, alarm);
}

ACTION_HANDLER(F_Sleep) {
  const double milliseconds = D(args, 0);
  const bool redraw = B(args, 1);
  // The room is drawn and its frame ended before the wait, so the player sees the current state
  // during the pause. A new frame is started at once for the drawing that follows.
  if (redraw && Graphics_DeviceReady()) {
    DrawRoom();
    End_Frame(true);
    Start_Frame();
  }
  // The wait is counted in whole microseconds, so 16.5 milliseconds become 16500.
  const double microseconds = std::nearbyint(milliseconds * 1000.0);
  // Zero, negative and NaN times do not wait. The limit is tested before the cast because
  // converting a double beyond the int64_t range is undefined.
  if (microseconds > 0) Timing_Wait(microseconds < 9.0e18 ? int64_t(microseconds) : INT64_MAX);
}

ACTION_HANDLER(F_SetTimeline) {
  const int32_t timeline = I(args, 0);
  const float position = F(args, 1);
  // The arguments are read before this test, so a valueOf runs, and may throw, even when there is
  // no instance.
  if (self == nullptr) return;
  InstancePath* path = Timeline(self);
  path->timelineIndex = timeline;
  path->timelinePosition = position;
  self->instanceFlags |= INSTANCE_TIMELINE_RUNNING;
}

ACTION_HANDLER(F_SetTimelinePosition) {
  const float value = F(args, 0);
  if (self == nullptr) return;
  // The value must be worked out before Timeline makes a missing record. Afterwards the relative
  // sum would start from the record's default instead of -1.
  const float position = TimelineValue(self, value, &InstancePath::timelinePosition);
  Timeline(self)->timelinePosition = position;
}

ACTION_HANDLER(F_SetTimelineSpeed) {
  const float value = F(args, 0);
  if (self == nullptr) return;
  const float speed = TimelineValue(self, value, &InstancePath::timelineSpeed);
  Timeline(self)->timelineSpeed = speed;
}

ACTION_HANDLER(F_TimelineSet) {
  const int32_t timeline = I(args, 0);
  const float position = F(args, 1);
  const int32_t start = I(args, 2), loop = I(args, 3);
  if (self == nullptr) return;
  InstancePath* path = Timeline(self);
  path->timelineIndex = timeline;
  path->timelinePosition = position;
  // The two arguments are coded differently: 0 starts the timeline and other values leave it
  // paused, while only 1 makes it loop. Both bits are written each time, so earlier settings do
  // not survive.
  SetTimelineBit(self, INSTANCE_TIMELINE_RUNNING, start == 0);
  SetTimelineBit(self, INSTANCE_TIMELINE_LOOP, loop == 1);
}

ACTION_HANDLER(F_TimelineStart) { SetTimelineBit(self, INSTANCE_TIMELINE_RUNNING, true); }
// Pausing keeps the position, so F_TimelineStart goes on from there.
ACTION_HANDLER(F_TimelinePause) { SetTimelineBit(self, INSTANCE_TIMELINE_RUNNING, false); }

ACTION_HANDLER(F_TimelineStop) {
  if (self == nullptr) return;
  // Stopping differs from pausing by going back to position 0. The timeline index is kept, so
  // starting again runs the same timeline from its beginning.
  Timeline(self)->timelinePosition = 0.0f;
  SetTimelineBit(self, INSTANCE_TIMELINE_RUNNING, false);
}

ACTION_HANDLER(F_Message) {
  char* text = ShownText(&args[0]);
  ShowMessage(text);
  // The input is cleared after the dialog closes, so the key or click that dismissed it does not
  // act in the game as well.
  Input_ClearAll();
  MemFree(text);
}

ACTION_HANDLER(F_IfQuestion) {
  char* text = ShownText(&args[0]);
  SetReal(result, InputQuery_Question("", text));
  Input_ClearAll();
  MemFree(text);
}

ACTION_HANDLER(F_ShowInfo) { Input_ClearAll(); }

// There is no video player on this platform: the file and its settings are
// read and the input state cleared, as after a video that played.
ACTION_HANDLER(F_ShowVideo) {
  (void)S(args, 0);
  (void)B(args, 1);
  (void)B(args, 2);
  Input_ClearAll();
}

ACTION_HANDLER(F_EndGame) { Action_EndGame(); }
ACTION_HANDLER(F_RestartGame) { Action_RestartGame(); }

ACTION_HANDLER(F_SaveGame) {
  const char* file = S(args, 0);
  if (file == nullptr) {
    Error_Report("action_save_game: the file name must be a string or a number.", false);
    return;
  }
  Game_SaveToFile(file);
}

ACTION_HANDLER(F_LoadGame) {
  const char* file = S(args, 0);
  if (file == nullptr) {
    Error_Report("action_load_game: the file name must be a string or a number.", false);
    return;
  }
  Game_LoadFromFile(file);
}

ACTION_HANDLER(F_ReplaceSprite) {
  const int32_t index = I(args, 0);
  const char* file = S(args, 1);
  const int32_t frames = I(args, 2);
  CSprite* sprite = Sprite_Get(index);
  if (!ReplaceChecks(sprite != nullptr, file)) return;
  // Only the image file and the number of frames are new. The other settings are taken from the
  // sprite being replaced, which is why the check above must come before they are read.
  Sprite_Replace(index, file, frames, sprite->precise, sprite->transparent, sprite->smooth, sprite->preload,
                 sprite->xOrigin, sprite->yOrigin);
}

ACTION_HANDLER(F_ReplaceSound) {
  const int32_t index = I(args, 0);
  const char* file = S(args, 1);
  CSound* sound = Sound_Get(index);
  if (!ReplaceChecks(sound != nullptr, file)) return;
  Sound_Replace(index, file, sound->kind, sound->preload);
}

ACTION_HANDLER(F_ReplaceBackground) {
  const int32_t index = I(args, 0);
  const char* file = S(args, 1);
  CBackground* background = Background_Get(index);
  if (!ReplaceChecks(background != nullptr, file)) return;
  Background_Replace(index, file, background->GetTransparent(), background->GetSmooth(), background->GetPreload());
}

namespace {
// Argument 2 chooses the test: 0 looks for solid instances only, other values for every instance.
// Callers must make sure that self is not null.
bool Empty(CInstance* self, Args args) {
  float x = F(args, 0), y = F(args, 1);
  const bool all = I(args, 2) != 0;
  RelativePoint(self, &x, &y);
  return all ? Command_PlaceEmpty(self, kTargetAll, x, y) : Command_PlaceFree(self, x, y);
}
}  // namespace

ACTION_HANDLER(F_IfEmpty) {
  // Without an instance the arguments are not read and the result keeps the value the caller gave
  // it. F_IfCollision does the same and otherwise gives the opposite answer.
  if (self != nullptr) SetBool(result, Empty(self, args));
}

ACTION_HANDLER(F_IfCollision) {
  if (self != nullptr) SetBool(result, !Empty(self, args));
}

ACTION_HANDLER(F_If) {
  // The old content is released before it is overwritten. The argument is passed on with its own
  // type, not reduced to 1 or 0.
  RValue_Free(&result);
  RValue_Copy(&result, &args[0]);
}

// The order differs from Action_IfNumber: argument 1 is the number and argument 2 the kind of
// comparison.
ACTION_HANDLER(F_IfNumber) { SetBool(result, Action_IfNumber(I(args, 0), I(args, 2), D(args, 1))); }

ACTION_HANDLER(F_IfObject) {
  const int32_t object = I(args, 0);
  float x = F(args, 1), y = F(args, 2);
  if (self == nullptr) return;
  RelativePoint(self, &x, &y);
  SetBool(result, Command_PlaceMeeting(self, object, x, y));
}

ACTION_HANDLER(F_IfDice) {
  const double sides = D(args, 0);
  // A die with one side or fewer always succeeds, and this also keeps zero and negative ranges
  // away from the random call.
  if (sides <= 1.0) {
    SetReal(result, 1);
    return;
  }
  // Scaling by 1000 lets fractional sides count. Six sides give n = 6000, where a draw below 1001
  // comes up about one time in six; 2.5 sides give n = 2500.
  const double scaled = std::nearbyint(sides * 1000.0);
  const int32_t n = scaled < double(INT32_MAX) ? int32_t(scaled) : INT32_MAX;
  SetBool(result, Random_Int(n) < 1001);
}

ACTION_HANDLER(F_IfMouse) {
  const int32_t button = I(args, 0);
  if (button >= 1 && button <= 3) {
    // A button let go in this step still counts, so a short click is not missed.
    SetBool(result, Input_CheckMouseButton(button, 0) || Input_CheckMouseButtonReleased(button, 0));
    return;
  }
  // Numbers outside 1 to 3 ask for no button at all: the answer is 1 only while none of the
  // kInputButtons buttons is held.
  bool held = false;
  for (int b = 1; b <= kInputButtons; ++b) held = held || Input_CheckMouseButton(b, 0);
  SetBool(result, !held);
}

ACTION_HANDLER(F_IfAligned) {
  const double hsnap = D(args, 0), vsnap = D(args, 1);
  if (self == nullptr) return;
  // Measures the distance to the nearest multiple of snap, on either side. With snap 16, 47.9995
  // is 0.0005 from 48 and counts as aligned, while 50 is 2 away and does not. A snap of 0 or less
  // leaves that axis untested.
  auto off = [](double v, double snap) {
    return snap > 0.0 && std::fabs(v - snap * std::nearbyint(v / snap)) >= 0.001;
  };
  SetBool(result, !off(self->i_x, hsnap) && !off(self->i_y, vsnap));
}

// The script's own errors are reported by the machine as they happen.
ACTION_HANDLER(F_ExecuteScript) {
  const int32_t script = I(args, 0);
  // A missing script runs nothing and is not an error.
  if (!Script_Exists(script)) return;
  RValue copied[5];
  // Arguments 1 to 5 go to the script, as argument 0 is its number. Each slot is made a valid real
  // before it is copied into.
  for (int n = 0; n < 5; ++n) {
    RValue_MakeReal(&copied[n], 0);
    RValue_Copy(&copied[n], &args[n + 1]);
  }
  ScriptArgumentList list{5, copied};
  RValue scriptResult;
  RValue_MakeReal(&scriptResult, 0);
  Script_Perform(script, self, other, 5, &scriptResult, &list);
  // The copies and the script's return value belong to this handler and are released once the
  // script is done. The return value is dropped, so the action's own result stays as it was.
  for (RValue& v : copied) RValue_Free(&v);
  RValue_Free(&scriptResult);
}

ACTION_HANDLER(F_Inherited) { Builtin_EventInherited(self, other); }

// The first two arguments are passed unconverted, so strings can be compared as well as numbers.
ACTION_HANDLER(F_IfVariable) { SetBool(result, Action_IfVariable(&args[0], &args[1], I(args, 2))); }

}  // namespace actions
