// The score screen (oScore in room 1) and the script seconds, which turns
// seconds into steps at the game's fixed 60 steps a second.
#include "Javascript/Value_Operators.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::CallScript;
using game::GlobalSlot;

// Converts seconds to steps for alarms and runs the score screen. The screen's create event loads
// the seed count and clock texts from the save into the globals, and its draw event reads them
// from there each frame, so the load has to come first. Its step event only watches for the key
// that leaves.
FENNET_SCRIPT(tsl_Script_seconds) {
  Frame frame("tsl_Script_seconds", 1);
  game::ScriptBegin(result);
  Temp steps;
  // The product is not rounded: 0.7 seconds gives 42 steps and 1.2 gives 72.
  RValue_MulInt(steps.get(), &game::Argument(argc, args, 0), 60);
  game::CheckRaised();
  game::Return(result, *steps);
}

double Seconds(CInstance* self, CInstance* other, double s) {
  Temp r, seconds(s);
  CallScript<tsl_Script_seconds>(self, other, &r, seconds);
  return Real(*r);
}

FENNET_EVENT(tsl_Object_oScore_Create_0) {
  Frame frame("tsl_Object_oScore_Create_0", 1);
  Temp r, folder, file("FennSave.sav");
  SaveFolder(self, &folder);
  // The special load leaves the room alone; the plain one would send the player off this screen.
  CallScript<tsl_Script_savegame_file_load_special>(self, other, &r, folder, file);
}

FENNET_EVENT(tsl_Object_oScore_Step_0) {
  Frame frame("tsl_Object_oScore_Step_0", 1);
  Temp r;
  if (KeyHeld(kVkQ)) CallBuiltin(self, other, &r, bf::room_goto, kZero);
}

// The seed count, the clock texts of the 30 levels in three columns, and how
// to leave.
FENNET_EVENT(tsl_Object_oScore_Draw_64) {
  Frame frame("tsl_Object_oScore_Draw_64", 1);
  Temp r, colour(static_cast<double>(DarkColour()));
  CallScript<tsl_Script_draw_set_text>(self, other, &r, colour, GlobalSlot(kFMain), kOne, kOne);
  frame.Line(2);
  Temp label("Seeds: "), count, text;
  CallBuiltin(self, other, &count, bf::string, GlobalSlot(kSeeds));
  game::Add(&text, *label, *count);
  CallBuiltin(self, other, &r, bf::draw_text, game::Number(128), game::Number(11), text);
  for (int row = 0; row < 10; ++row) {
    frame.Line(4);
    Temp y(row * 9.6 + 32);
    for (int column = 0; column < 3; ++column) {
      // The list runs down each column: row 3 of column 2 is entry 23, drawn at x = 192. The last
      // row lies at y = 118.4, clear of the exit line at 139.
      Temp entry, index(row + 10.0 * column), x(64.0 * (column + 1));
      CallBuiltin(self, other, &entry, bf::ds_list_find_value, GlobalSlot(kTime), index);
      CallBuiltin(self, other, &r, bf::draw_text, x, y, entry);
    }
  }
  frame.Line(8);
  Temp exit(" Exit with [Q]");
  CallBuiltin(self, other, &r, bf::draw_text, game::Number(128), game::Number(139), exit);
  frame.Line(9);
  // The draw colour is shared by all later drawing, so the dark one must not stay set.
  CallBuiltin(self, other, &r, bf::draw_set_colour, kWhite);
}

}  // namespace fennet
