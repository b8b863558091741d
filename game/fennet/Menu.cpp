// The title menu (oMenuMain) with its intro, and the win picture (oMenuwin).
//
// The intro slides the title down the screen to a jingle; the menu then takes
// W and S (the cursor moves 6 steps after the key) and E (the choice). The
// items depend on whether a saved game exists when the menu appears; index 0
// is the bottom item, and the action follows the index.
#include "Function/Function_Graphic.h"
#include "Javascript/RefArray.h"
#include "Javascript/Value_Operators.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::CallScript;
using game::GlobalSlot;
using game::Slot;
using game::Store;

namespace {

// One number serves as index into the menu array, as cursor position and as the committed choice.
// Resume has the highest value so that leaving it out shifts nothing: without a save the indices 0
// to 2 keep their meaning.
enum MenuItem { kItemExit = 0, kItemScore = 1, kItemNewGame = 2, kItemResume = 3 };

// Overwrites the slot at each call, so a press recorded in one step is gone in the next.
void KeyPressed(CInstance* self, CInstance* other, Var into, int key) {
  Temp r;
  CallBuiltin(self, other, &r, bf::keyboard_check_pressed, game::Number(key));
  Store(Slot(self, into), *r);
}

void PlayMoveSound(CInstance* self, CInstance* other) {
  Temp r;
  CallBuiltin(self, other, &r, bf::audio_play_sound, game::Number(kSndMenuMove), kInt100, kFalse);
}

// draw_text_transformed_color(x, y, text, scale, scale, 0, c, c, c, c, 1) with
// the colour in `c`.
void DrawTextInC(CInstance* self, CInstance* other, const RValue& x, const RValue& y, const RValue& text,
                 const RValue& scale) {
  Temp r;
  // All four corners read this slot, so callers have to store the colour in kC before they call.
  RValue* c = Slot(self, kC);
  CallBuiltin(self, other, &r, bf::draw_text_transformed_color, x, y, text, scale, scale, kZero, c, c, c, c, kOne);
}

}  // namespace

FENNET_EVENT(tsl_Object_oMenuMain_Create_0) {
  Frame frame("tsl_Object_oMenuMain_Create_0", 1);
  // The intro is set up just until the started flag is set.
  if (game::Equal(*GlobalSlot(kStarted), kZero)) {
    frame.Line(2);
    Store(Slot(self, kCutscene), kOne);
    Store(Slot(self, kScrollY), kZero);
    Temp title("Fennet");
    Store(Slot(self, kScrollText), *title);
    Store(Slot(self, kMenuControl), kZero);
  } else {
    frame.Line(4);
    Store(Slot(self, kCutscene), kZero);
    Store(Slot(self, kMenuControl), kOne);
  }
  frame.Line(6);
  Store(Slot(self, kMenuFont), *GlobalSlot(kFMain));
  // Lies outside the item indices, so Step does nothing with it.
  Store(Slot(self, kMenuCommitted), kMinusOne);
  Store(Slot(self, kWait), game::Number(0.1));
  Store(Slot(self, kCSound), game::Number(kSndJingle));
  frame.Line(7);
  // Gives both slots a value before the first Step.
  KeyPressed(self, other, kKeyU, kVkW);
  KeyPressed(self, other, kKeyD, kVkS);
  frame.Line(8);
  Temp r, folder, path, file("FennSave.sav");
  SaveFolder(self, &folder);
  game::Add(&path, *folder, *file);
  const bool saved = SaveGame_Resumable(self, other, *path);
  struct Item {
    MenuItem index;
    const char* text;
  };
  static const Item kItems[] = {
      {kItemResume, "Resume game"}, {kItemNewGame, "New game"}, {kItemScore, "Score"}, {kItemExit, "Exit game"}};
  for (const Item& item : kItems) {
    if (item.index == kItemResume && !saved) continue;
    frame.Line(9 + kItemResume - item.index);
    Temp text(item.text);
    Array_Assign(Slot(self, kMenu), text.get(), item.index);
  }
  frame.Line(13);
  CallBuiltin(self, other, &r, bf::array_length_1d, Slot(self, kMenu));
  Store(Slot(self, kMenuItems), *r);
  // The cursor starts on the top item: index 3 with a save, 2 (New game) without.
  Temp last;
  game::Sub(&last, *r, kOne);
  Store(Slot(self, kMenuCursor), *last);
}

// Cursor up: towards the top item, from the top to the bottom one.
FENNET_EVENT(tsl_Object_oMenuMain_Alarm_0) {
  Frame frame("tsl_Object_oMenuMain_Alarm_0", 1);
  PlayMoveSound(self, other);
  frame.Line(2);
  game::Increment(Slot(self, kMenuCursor));
  // With four items, 3 goes to 4 and wraps to 0.
  if (game::GreaterEqual(*Slot(self, kMenuCursor), *Slot(self, kMenuItems))) Store(Slot(self, kMenuCursor), kZero);
}

// Cursor down: towards the bottom item, from the bottom to the top one.
FENNET_EVENT(tsl_Object_oMenuMain_Alarm_1) {
  Frame frame("tsl_Object_oMenuMain_Alarm_1", 1);
  PlayMoveSound(self, other);
  frame.Line(2);
  Decrement(Slot(self, kMenuCursor));
  // With four items, 0 goes to -1 and wraps to 3.
  if (game::Less(*Slot(self, kMenuCursor), kZero)) {
    Temp last;
    game::Sub(&last, *Slot(self, kMenuItems), kOne);
    Store(Slot(self, kMenuCursor), *last);
  }
}

// Reads the keys first, then runs either the open menu or the intro. The menu part returns early,
// so the intro code below it runs just while cutscene is not zero.
FENNET_EVENT(tsl_Object_oMenuMain_Step_0) {
  Frame frame("tsl_Object_oMenuMain_Step_0", 1);
  KeyPressed(self, other, kKeyU, kVkW);
  KeyPressed(self, other, kKeyD, kVkS);
  KeyPressed(self, other, kKeyE, kVkE);
  Store(Slot(self, kKeyAny), KeyHeld(kVkAnyKey) ? kTrue : kFalse);
  Temp r;
  frame.Line(2);
  if (game::Equal(*Slot(self, kCutscene), kZero)) {
    frame.Line(3);
    if (game::Truth(*Slot(self, kMenuControl))) {
      frame.Line(4);
      if (game::Truth(*Slot(self, kKeyU))) {
        // A second press before the alarm runs out starts the count afresh.
        SetBuiltinReal(self, bv::alarm, Seconds(self, other, Real(*Slot(self, kWait))), 0);
      }
      frame.Line(5);
      if (game::Truth(*Slot(self, kKeyD))) {
        SetBuiltinReal(self, bv::alarm, Seconds(self, other, Real(*Slot(self, kWait))), 1);
      }
      frame.Line(6);
      if (game::Truth(*Slot(self, kKeyE))) {
        CallBuiltin(self, other, &r, bf::audio_play_sound, game::Number(kSndJingle), kInt100, kFalse);
        frame.Line(7);
        // Taken as a copy, so an alarm still counting down may move the cursor but not the choice.
        Store(Slot(self, kMenuCommitted), *Slot(self, kMenuCursor));
        frame.Line(8);
        Store(Slot(self, kMenuControl), kZero);
      }
    }
    frame.Line(10);
    // The choice is acted on in every step until the room changes or the
    // game ends.
    const RValue& chosen = *Slot(self, kMenuCommitted);
    if (!game::NotEqual(chosen, kMinusOne)) return;
    Temp folder, file("FennSave.sav");
    SaveFolder(self, &folder);
    if (game::Equal(chosen, game::Number(kItemResume))) {
      frame.Line(11);
      CallScript<tsl_Script_savegame_file_load>(self, other, &r, folder, file);
    } else if (game::Equal(chosen, game::Number(kItemScore))) {
      frame.Line(12);
      CallScript<tsl_Script_slide_transitions>(self, other, &r, game::Int64(1));
    } else if (game::Equal(chosen, game::Number(kItemExit))) {
      frame.Line(13);
      CallBuiltin(self, other, &r, bf::game_end);
    } else {
      // What remains is New game. This branch repeats while the room is changing, and the resets
      // give the same state each time.
      frame.Line(15);
      Temp path;
      game::Add(&path, *folder, *file);
      CallBuiltin(self, other, &r, bf::file_delete, path);
      frame.Line(16);
      Store(GlobalSlot(kSeeds), kZero);
      Store(GlobalSlot(kPlaceanywhere), kZero);
      frame.Line(17);
      Temp blank("00.00");
      CallScript<tsl_Script_fill_list>(self, other, &r, GlobalSlot(kTime), kThirty, blank);
      frame.Line(18);
      CallScript<tsl_Script_slide_transitions>(self, other, &r, game::Int64(2), game::Int64(2));
    }
    return;
  }
  // The intro: the title moves down half a pixel a step; the jingle starts a
  // pixel before the end, and the menu opens when it has finished, or at once
  // when any key is held.
  frame.Line(21);
  const RValue limit = game::Number(72);
  // Halves are exact in floating point, so the equality tests below hit: 71 after 142 steps and 72
  // after 144.
  if (game::Less(*Slot(self, kScrollY), limit)) game::AddAssign(Slot(self, kScrollY), game::Number(0.5));
  frame.Line(22);
  if (game::Equal(*Slot(self, kScrollY), game::Number(71))) {
    CallBuiltin(self, other, &r, bf::audio_play_sound, Slot(self, kCSound), game::Int64(1000), kFalse);
  }
  frame.Line(23);
  bool open = game::Truth(*Slot(self, kKeyAny));
  // Asked just at the end position; earlier the jingle has not started and would count as
  // finished.
  if (!open && game::Equal(*Slot(self, kScrollY), limit)) {
    CallBuiltin(self, other, &r, bf::audio_is_playing, Slot(self, kCSound));
    open = !game::Truth(*r);
  }
  if (open) {
    frame.Line(24);
    // The menu takes keys from the next step on, so the press that ends the intro does not also
    // choose an item.
    Store(Slot(self, kMenuControl), kOne);
    Store(Slot(self, kCutscene), kZero);
    Store(GlobalSlot(kStarted), kOne);
  }
}

FENNET_EVENT(tsl_Object_oMenuMain_Draw_64) {
  Frame frame("tsl_Object_oMenuMain_Draw_64", 1);
  Temp r;
  // Comes before the size is read back, which makes the middle 128.
  CallBuiltin(self, other, &r, bf::display_set_gui_size, game::Number(256), game::Number(144));
  CallBuiltin(self, other, &r, bf::display_get_gui_width);
  Store(Slot(self, kGuiWidth), *r);
  CallBuiltin(self, other, &r, bf::display_get_gui_height);
  Store(Slot(self, kGuiHeight), *r);
  Temp middle;
  game::Mul(&middle, *Slot(self, kGuiWidth), game::Number(0.5));
  frame.Line(2);
  if (game::Equal(*Slot(self, kCutscene), kZero)) {
    frame.Line(3);
    Temp count, start, half, i;
    CallBuiltin(self, other, &count, bf::array_length_1d, Slot(self, kMenu));
    const RValue spacing = game::Number(10);
    RValue_DivReal(half.get(), Slot(self, kGuiHeight), 2.0);
    game::CheckRaised();
    Temp below, offset;
    game::Sub(&below, *count, kOne);
    RValue_DivReal(offset.get(), below.get(), 2.0);
    game::CheckRaised();
    game::Mul(&offset, *offset, spacing);
    // With four items this is 72 + 1.5 * 10 = 87, with three it is 82.
    game::Add(&start, *half, *offset);
    // Rows are drawn from the top item down to index 0.
    game::Sub(&i, *Slot(self, kMenuItems), kOne);
    frame.Line(4);
    CallScript<tsl_Script_draw_set_text>(self, other, &r, kWhite, Slot(self, kMenuFont), kOne, kTwo);
    const int passes = Int(*count);
    for (int pass = 0; pass < passes; ++pass) {
      frame.Line(6);
      Temp rowOffset, lty;
      game::Mul(&rowOffset, *i, game::Number(12));
      game::Sub(&lty, *start, *rowOffset);
      // With four items the rows lie at 75, 87, 99 and 111.
      game::Add(&lty, *lty, game::Number(24));
      Store(Slot(self, kLty), *lty);
      frame.Line(7);
      // Set afresh in each pass, because the selected row leaves the dark colour in the slot.
      Store(Slot(self, kC), game::Number(Builtin_MakeColourRGB(48, 104, 80)));
      Temp title("Fennet"), ty;
      Store(Slot(self, kTxt), *title);
      game::Mul(&ty, *Slot(self, kGuiHeight), game::Number(0.3));
      Store(Slot(self, kTy), *ty);
      frame.Line(8);
      DrawTextInC(self, other, *middle, *Slot(self, kTy), *Slot(self, kTxt), kTwo);
      frame.Line(9);
      // Has to follow the title, which would otherwise turn dark in this pass.
      if (game::Equal(*Slot(self, kMenuCursor), *i)) Store(Slot(self, kC), game::Number(DarkColour()));
      frame.Line(10);
      Temp item;
      Array_GetElement(item.get(), Slot(self, kMenu), Int(*i));
      game::CheckRaised();
      DrawTextInC(self, other, *middle, *Slot(self, kLty), *item, kOne);
      frame.Line(11);
      Decrement(i.get());
    }
  } else {
    frame.Line(14);
    Temp light(static_cast<double>(Builtin_MakeColourRGB(224, 248, 207)));
    CallScript<tsl_Script_draw_set_text>(self, other, &r, light, Slot(self, kMenuFont), kOne, kOne);
    frame.Line(15);
    // Covers the whole GUI in the current drawing colour, so the title has to be drawn after it.
    CallBuiltin(self, other, &r, bf::draw_rectangle, kZero, kZero, game::Number(256), game::Number(144), kFalse);
    frame.Line(16);
    Store(Slot(self, kC), game::Number(DarkColour()));
    frame.Line(17);
    DrawTextInC(self, other, *middle, *Slot(self, kScrollY), *Slot(self, kScrollText), kTwo);
  }
  frame.Line(19);
  // The drawing colour is shared state; white keeps the menu's colour from tinting what is drawn
  // next.
  CallBuiltin(self, other, &r, bf::draw_set_colour, kWhite);
}

// Shows the picture if the game has been won, judged once at creation, and holds it on one frame.
FENNET_EVENT(tsl_Object_oMenuwin_Create_0) {
  Frame frame("tsl_Object_oMenuwin_Create_0", 1);
  game::SetBuiltin(self, bv::visible, *GlobalSlot(kWin));
  frame.Line(2);
  game::SetBuiltin(self, bv::image_speed, kZero);
}

}  // namespace fennet
