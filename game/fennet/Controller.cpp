// oVariableControl, the game's controller: the global state, the window, the
// GUI size, sound and save folder set up at the start, the clock of the
// current room, the heads-up display, and the shader around room drawing.
#include "Function/Function_Graphic.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::CallScript;
using game::GlobalSlot;
using game::Slot;
using game::Store;

namespace {

// The clock text of the room: "MM.SS", each part with a leading 0 below 10.
void ClockText(CInstance* self, CInstance* other, Temp* out) {
  Temp r, part, zero("0"), dot(".");
  // The text is built by appending to out itself, so it must already be a string before the first
  // Add.
  out->SetString("");
  const RValue ten = game::Number(10);
  for (Var v : {kMinute, kSecond}) {
    // The dot goes in on the second pass only, between the parts: minute 3 and second 7 give
    // "03.07".
    if (v == kSecond) game::Add(out, **out, *dot);
    if (game::Less(*Slot(self, v), ten)) game::Add(out, **out, *zero);
    CallBuiltin(self, other, &part, bf::string, Slot(self, v));
    game::Add(out, **out, *part);
  }
}

}  // namespace

// Runs the start-up in dependency order: globals are stored before the calls that read them, and
// the save folder exists before the save is loaded from it. Step, the draw events and CleanUp
// later work on the globals set here.
FENNET_EVENT(tsl_Object_oVariableControl_Create_0) {
  Frame frame("tsl_Object_oVariableControl_Create_0", 1);
  Temp r;
  // Without this the runner's random numbers would repeat the same sequence in every run.
  CallBuiltin(self, other, &r, bf::randomise);
  frame.Line(2);
  for (Var v : {kStarted, kDelta, kSeeds, kWin, kPlaceanywhere}) Store(GlobalSlot(v), kZero);
  frame.Line(3);
  // The list handle is global: Step writes the clock texts into it, the heads-up display reads
  // them and CleanUp destroys it. Entry 0 belongs to room 2, entry 1 to room 3, and so on.
  CallBuiltin(self, other, &r, bf::ds_list_create);
  Store(GlobalSlot(kTime), *r);
  Temp blank("00.00");
  CallScript<tsl_Script_fill_list>(self, other, &r, GlobalSlot(kTime), kThirty, blank);
  frame.Line(4);
  Store(Slot(self, kMinute), kZero);
  Store(Slot(self, kSecond), kZero);
  frame.Line(5);
  CallBuiltin(self, other, &r, bf::tsl_release_mode, kTrue);
  frame.Line(6);
  // The camera's alarm does arithmetic on these edges, so they need to hold numbers before it
  // first runs.
  for (Var v : {kCameraLeft, kCameraRight, kCameraTop, kCameraBottom}) Store(GlobalSlot(v), kZero);
  frame.Line(7);
  // Step compares the real window with these three globals, so changing the globals is enough to
  // resize the window or switch its mode.
  Store(GlobalSlot(kResoWidth), game::Number(960));
  Store(GlobalSlot(kResoHeight), game::Number(540));
  Store(GlobalSlot(kFullscreen), kZero);
  frame.Line(8);
  CallBuiltin(self, other, &r, bf::window_set_size, GlobalSlot(kResoWidth), GlobalSlot(kResoHeight));
  CallBuiltin(self, other, &r, bf::window_set_fullscreen, GlobalSlot(kFullscreen));
  frame.Line(9);
  // The GUI has the same 256 x 144 size as the camera's view, so text positions are in view
  // pixels; at 960 x 540 each covers 3.75 window pixels.
  CallBuiltin(self, other, &r, bf::display_set_gui_size, game::Number(256), game::Number(144));
  frame.Line(10);
  Builtin_WindowSetCaption("Fennet");
  frame.Line(11);
  Temp colour(static_cast<double>(DarkColour()));
  CallBuiltin(self, other, &r, bf::window_set_color, colour);
  frame.Line(12);
  Store(GlobalSlot(kFMain), kZero);
  frame.Line(13);
  // With so few channels, priority decides what is heard: the music's far exceeds the 100 used by
  // PlayUnlessPlaying, so effects do not push it out. The last argument makes it loop.
  CallBuiltin(self, other, &r, bf::audio_channel_num, kTwo);
  Temp music(static_cast<double>(kSndMusic));
  CallBuiltin(self, other, &r, bf::audio_play_sound, music, kInt2000, kTrue);
  frame.Line(14);
  Temp folder;
  SaveFolder(self, &folder);
  CallBuiltin(self, other, &r, bf::directory_exists, folder);
  if (!game::Truth(*r)) CallBuiltin(self, other, &r, bf::directory_create, folder);
  frame.Line(15);
  CallScript<tsl_Script_extract_texture_font>(self, other, &r);
  frame.Line(16);
  // Centring waits one step, in alarm 1, because the new window size has not taken effect yet
  // during this event.
  game::SetBuiltin(self, bv::alarm, kOne, 1);
  frame.Line(17);
  Temp file("FennSave.sav");
  CallScript<tsl_Script_savegame_file_load_special>(self, other, &r, folder, file);
}

// The clock, once a second: seconds run 1 to 60, so a minute reads 00.60 and
// the next second 01.01.
FENNET_EVENT(tsl_Object_oVariableControl_Alarm_0) {
  Frame frame("tsl_Object_oVariableControl_Alarm_0", 1);
  game::Increment(Slot(self, kSecond));
  frame.Line(2);
  if (game::Greater(*Slot(self, kSecond), kSixty)) {
    Store(Slot(self, kSecond), kOne);
    frame.Line(3);
    game::Increment(Slot(self, kMinute));
  }
  frame.Line(4);
  // Alarms count steps, not real time, so the clock slows down with the game when frames are late.
  SetBuiltinReal(self, bv::alarm, Seconds(self, other, 1), 0);
}

FENNET_EVENT(tsl_Object_oVariableControl_Alarm_1) {
  Frame frame("tsl_Object_oVariableControl_Alarm_1", 1);
  Temp r;
  CallBuiltin(self, other, &r, bf::window_center);
}

FENNET_EVENT(tsl_Object_oVariableControl_Step_0) {
  Frame frame("tsl_Object_oVariableControl_Step_0", 1);
  Temp r;
  // The test is for a held key, so the script is called again on every step while Escape stays
  // down.
  if (KeyHeld(kVkEscape)) CallScript<tsl_Script_slide_transitions>(self, other, &r, game::Int64(2), game::Int64(0));
  frame.Line(2);
  // delta_time is in microseconds; the two products turn it into thirtieths of a second. At 60
  // steps a second, 16667 becomes about 0.5.
  Temp delta;
  game::GetBuiltin(self, bv::delta_time, &delta);
  game::Mul(&delta, *delta, game::Number(0.000001));
  game::Mul(&delta, *delta, kThirty);
  Store(GlobalSlot(kDelta), *delta);
  frame.Line(3);
  // Cursor -1 hides the system pointer, and the cursor sprite is drawn in its place.
  CallBuiltin(self, other, &r, bf::window_set_cursor, kMinusOne);
  SetBuiltinReal(self, bv::cursor_sprite, kSprCursor);
  frame.Line(4);
  // The zero argument selects frames per second as the unit. The speed is set only when it differs
  // from 60.
  CallBuiltin(self, other, &r, bf::game_get_speed, kZero);
  if (game::NotEqual(*r, kSixty)) CallBuiltin(self, other, &r, bf::game_set_speed, kSixty, kZero);
  game::SetBuiltin(self, bv::room_speed, kSixty);
  frame.Line(5);
  // The wanted size against the window's own size (not the GUI size), so the
  // window is set once when the wanted size changes; a full-screen window
  // keeps the screen's size.
  if (!game::Truth(*GlobalSlot(kFullscreen))) {
    Temp width, height;
    CallBuiltin(self, other, &width, bf::window_get_width);
    CallBuiltin(self, other, &height, bf::window_get_height);
    if (game::NotEqual(*GlobalSlot(kResoWidth), *width) || game::NotEqual(*GlobalSlot(kResoHeight), *height))
      CallBuiltin(self, other, &r, bf::window_set_size, GlobalSlot(kResoWidth), GlobalSlot(kResoHeight));
  }
  frame.Line(6);
  // Asking the window first avoids a mode switch on every step; the call is made only when the
  // wanted mode changes.
  CallBuiltin(self, other, &r, bf::window_get_fullscreen);
  if (game::NotEqual(*GlobalSlot(kFullscreen), *r))
    CallBuiltin(self, other, &r, bf::window_set_fullscreen, GlobalSlot(kFullscreen));
  frame.Line(7);
  Temp text;
  ClockText(self, other, &text);
  Temp room;
  game::GetBuiltin(self, bv::room, &room);
  // Rooms 0 and 1 have no entry in the list. From room 2 on, the entry is rewritten each step, so
  // it holds the room's last time after the player leaves.
  if (game::Greater(*room, kOne)) {
    Temp index;
    game::Sub(&index, *room, kTwo);
    CallBuiltin(self, other, &r, bf::ds_list_set, GlobalSlot(kTime), index, text);
  }
}

// Room start: the clock returns to zero, and arming the alarm anew replaces any countdown left
// from the previous room, so the first second is a full one.
FENNET_EVENT(tsl_Object_oVariableControl_Other_4) {
  Frame frame("tsl_Object_oVariableControl_Other_4", 1);
  Store(Slot(self, kMinute), kZero);
  Store(Slot(self, kSecond), kZero);
  frame.Line(2);
  SetBuiltinReal(self, bv::alarm, Seconds(self, other, 1), 0);
}

// Draw begin: shader 0 is active from here until the post-draw event below, so the room's drawing
// passes through it while the later GUI drawing does not.
FENNET_EVENT(tsl_Object_oVariableControl_Draw_72) {
  Frame frame("tsl_Object_oVariableControl_Draw_72", 1);
  Temp r;
  CallBuiltin(self, other, &r, bf::shader_set, kZero);
}

FENNET_EVENT(tsl_Object_oVariableControl_Draw_77) {
  Frame frame("tsl_Object_oVariableControl_Draw_77", 1);
  Temp r;
  CallBuiltin(self, other, &r, bf::shader_current);
  // Resets only when shader 0 is still the current one, leaving a different shader alone.
  if (game::Equal(*r, kZero)) CallBuiltin(self, other, &r, bf::shader_reset);
}

// The heads-up display of a level: the room's clock text and the seed count.
FENNET_EVENT(tsl_Object_oVariableControl_Draw_64) {
  Frame frame("tsl_Object_oVariableControl_Draw_64", 1);
  Temp room;
  game::GetBuiltin(self, bv::room, &room);
  if (!game::Greater(*room, kOne)) return;
  frame.Line(2);
  Temp r, colour(static_cast<double>(DarkColour()));
  CallScript<tsl_Script_draw_set_text>(self, other, &r, colour, GlobalSlot(kFMain), kZero, kZero);
  frame.Line(3);
  // Uses the same offset as Step, so the entry read is the one Step has just written for this
  // room.
  Temp level(0.0), index;
  game::Sub(&index, *room, kTwo);
  if (game::Greater(*index, kMinusOne)) level.Assign(*index);
  frame.Line(4);
  Temp entry, text;
  CallBuiltin(self, other, &entry, bf::ds_list_find_value, GlobalSlot(kTime), level);
  CallBuiltin(self, other, &text, bf::string, entry);
  CallBuiltin(self, other, &r, bf::draw_text, game::Number(8), game::Number(8), text);
  frame.Line(5);
  CallBuiltin(self, other, &text, bf::string, GlobalSlot(kSeeds));
  CallBuiltin(self, other, &r, bf::draw_text, game::Number(8), game::Number(17), text);
  // A taken mega seed is invisible, so the runner no longer performs its draw
  // events: its message is drawn from here.
  TakenMegaSeedMessages(self, other);
  frame.Line(6);
  // The draw colour is shared by all drawing, so the dark text colour must not carry over into
  // what is drawn next.
  CallBuiltin(self, other, &r, bf::draw_set_colour, kWhite);
}

FENNET_EVENT(tsl_Object_oVariableControl_CleanUp_0) {
  Frame frame("tsl_Object_oVariableControl_CleanUp_0", 1);
  Temp r;
  // The runner does not collect lists by itself; without this the list would outlive the
  // controller.
  CallBuiltin(self, other, &r, bf::ds_list_destroy, GlobalSlot(kTime));
}

}  // namespace fennet
