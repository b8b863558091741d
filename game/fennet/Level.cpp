// Level objects: doors, the locus, the friend whose meeting wins the game, and
// the creation code of rLevel_3.
#include "Function/Function_Game.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::CallScript;
using game::GlobalSlot;
using game::Slot;
using game::Store;

namespace {
const RValue kWindow = game::Number(128);
}  // namespace

FENNET_EVENT(tsl_Object_oDoor_Create_0) {
  Frame frame("tsl_Object_oDoor_Create_0", 1);
  game::SetBuiltin(self, bv::depth, game::Number(250));
}

FENNET_EVENT(tsl_Object_oLocus_Create_0) {
  Frame frame("tsl_Object_oLocus_Create_0", 1);
  Store(Slot(self, kHsp), kMinusOne);
}

// Within 128 pixels of the player the locus turns towards it; it vanishes on
// meeting a vine. With no player in the room it walks on as it was going:
// reading the absent player's x would stop the game with a runtime error over
// a creature that merely has nothing to turn towards.
FENNET_EVENT(tsl_Object_oLocus_Step_0) {
  Frame frame("tsl_Object_oLocus_Step_0", 1);
  if (Builtin_InstanceExists(self, other, kObjPlayer)) {
    Temp target, x, low, high;
    game::GetOfObject(kObjPlayer, bv::x, &target);
    game::GetBuiltin(self, bv::x, &x);
    game::Sub(&low, *x, kWindow);
    game::Add(&high, *x, kWindow);
    if (game::Greater(*target, *low) && game::Less(*target, *high)) {
      frame.Line(2);
      Store(Slot(self, kHsp), game::Less(*target, *x) ? kMinusOne : kOne);
    }
  }
  frame.Line(3);
  Temp at;
  game::GetBuiltin(self, bv::x, &at);
  game::AddAssign(at.get(), *Slot(self, kHsp));
  game::SetBuiltin(self, bv::x, *at);
  frame.Line(4);
  if (PlaceMeeting(self, other, BuiltinReal(self, bv::x), BuiltinReal(self, bv::y), kObjVine)) {
    Temp r;
    CallBuiltin(self, other, &r, bf::instance_destroy);
  }
}

FENNET_EVENT(tsl_Object_oWin_Create_0) {
  Frame frame("tsl_Object_oWin_Create_0", 1);
  game::SetBuiltin(self, bv::image_xscale, kMinusOne);
  frame.Line(2);
  game::SetBuiltin(self, bv::image_speed, kZero);
}

// Meeting the friend from its left and pressing E wins: 999 seeds, the won
// flag, the game saved, and back to the title.
FENNET_EVENT(tsl_Object_oWin_Step_0) {
  Frame frame("tsl_Object_oWin_Step_0", 1);
  const double x = BuiltinReal(self, bv::x), y = BuiltinReal(self, bv::y);
  if (!PlaceMeeting(self, other, x - 1, y, kObjPlayer) || !KeyHeld(kVkE)) return;
  frame.Line(2);
  Store(GlobalSlot(kSeeds), game::Number(999));
  frame.Line(3);
  Store(GlobalSlot(kWin), kOne);
  frame.Line(4);
  Temp r, folder, file("FennSave.sav");
  SaveFolder(self, &folder);
  CallScript<tsl_Script_savegame_file_write>(self, other, &r, folder, file);
  frame.Line(5);
  CallScript<tsl_Script_slide_transitions>(self, other, &r, game::Int64(2), game::Int64(0));
}

FENNET_EVENT(tsl_Object_oWin_Draw_64) {
  Frame frame("tsl_Object_oWin_Draw_64", 1);
  const double x = BuiltinReal(self, bv::x), y = BuiltinReal(self, bv::y);
  if (!PlaceMeeting(self, other, x - 1, y, kObjPlayer)) return;
  frame.Line(2);
  Temp r, colour(static_cast<double>(DarkColour()));
  CallScript<tsl_Script_draw_set_text>(self, other, &r, colour, GlobalSlot(kFMain), kOne, kOne);
  frame.Line(3);
  Temp text("You found your fenn friend! \n Press [E] to win!");
  CallBuiltin(self, other, &r, bf::draw_text, game::Number(128), game::Number(32), text);
}

FENNET_EVENT(tsl_RoomCC_rLevel_3_0_Create) {
  Frame frame("tsl_RoomCC_rLevel_3_0_Create", 1);
  Store(Slot(self, kHsp), kTwo);
}

}  // namespace fennet
