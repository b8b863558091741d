// Seeds and plants: grass tufts, planting spots, sprouts that grow a column of
// vine segments, and the mega seed that lets the player plant anywhere.
#include "Function/Function_Graphic.h"
#include "Function/Function_Math.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::CallScript;
using game::GlobalSlot;
using game::Slot;
using game::Store;

FENNET_EVENT(tsl_Object_oRandGrass_Create_0) {
  Frame frame("tsl_Object_oRandGrass_Create_0", 1);
  game::SetBuiltin(self, bv::image_speed, kZero);
  frame.Line(2);
  const RValue frameIndex = game::Int64(Builtin_IRandomRange(0, 4));
  game::SetBuiltin(self, bv::image_index, frameIndex);
}

FENNET_EVENT(tsl_Object_oPlaceSeed_Create_0) {
  Frame frame("tsl_Object_oPlaceSeed_Create_0", 1);
  game::SetBuiltin(self, bv::depth, game::Number(299));
}

FENNET_EVENT(tsl_Object_oSprout_Create_0) {
  Frame frame("tsl_Object_oSprout_Create_0", 1);
  Store(Slot(self, kHeight), game::Number(8));
  frame.Line(2);
  SetBuiltinReal(self, bv::alarm, Seconds(self, other, 0.7), 0);
}

// One vine segment where the sprout stands, then the sprout moves up a cell:
// nine segments in all, then the grown sprite.
FENNET_EVENT(tsl_Object_oSprout_Alarm_0) {
  Frame frame("tsl_Object_oSprout_Alarm_0", 1);
  Temp r, x, y, layer;
  game::GetBuiltin(self, bv::x, &x);
  game::GetBuiltin(self, bv::y, &y);
  game::GetBuiltin(self, bv::layer, &layer);
  CallBuiltin(self, other, &r, bf::instance_create_layer, x, y, layer, game::Number(kObjVine));
  frame.Line(2);
  game::SubAssign(y.get(), game::Number(16));
  game::SetBuiltin(self, bv::y, *y);
  frame.Line(3);
  Temp left;
  game::Sub(&left, *Slot(self, kHeight), kOne);
  if (game::Greater(*left, kMinusOne)) {
    frame.Line(4);
    Decrement(Slot(self, kHeight));
    frame.Line(5);
    SetBuiltinReal(self, bv::alarm, Seconds(self, other, 1.2), 0);
  } else {
    frame.Line(7);
    game::SetBuiltin(self, bv::sprite_index, game::Number(kSprSproutGrown));
  }
}

FENNET_EVENT(tsl_Object_oUltraseed_Create_0) {
  Frame frame("tsl_Object_oUltraseed_Create_0", 1);
  game::SetBuiltin(self, bv::image_xscale, kMinusOne);
  frame.Line(2);
  game::SetBuiltin(self, bv::image_speed, kZero);
}

// Taken once: the visible flag is the seed's state.
FENNET_EVENT(tsl_Object_oUltraseed_Step_0) {
  Frame frame("tsl_Object_oUltraseed_Step_0", 1);
  const double x = BuiltinReal(self, bv::x), y = BuiltinReal(self, bv::y);
  if (!PlaceMeeting(self, other, x, y, kObjPlayer)) return;
  Temp visible;
  game::GetBuiltin(self, bv::visible, &visible);
  if (!game::Truth(*visible)) return;
  frame.Line(2);
  Store(GlobalSlot(kPlaceanywhere), kOne);
  frame.Line(3);
  game::SetBuiltin(self, bv::visible, kZero);
  frame.Line(4);
  game::AddAssign(GlobalSlot(kSeeds), game::Number(10));
}

// The message of the taken seed. The runner performs draw events only for
// visible instances, so once the seed is taken (invisible) the controller's
// GUI drawing performs this event for it (see TakenMegaSeedMessages).
FENNET_EVENT(tsl_Object_oUltraseed_Draw_64) {
  Frame frame("tsl_Object_oUltraseed_Draw_64", 1);
  Temp visible;
  game::GetBuiltin(self, bv::visible, &visible);
  if (game::Truth(*visible)) return;
  frame.Line(2);
  Temp r, colour(static_cast<double>(DarkColour()));
  CallScript<tsl_Script_draw_set_text>(self, other, &r, colour, GlobalSlot(kFMain), kOne, kOne);
  frame.Line(3);
  Temp text("You found the Mega seed! \n You can plant seeds anywhere!");
  CallBuiltin(self, other, &r, bf::draw_text, game::Number(128), game::Number(32), text);
}

void TakenMegaSeedMessages(CInstance* self, CInstance* other) {
  for (game::With with(&self, &other, kObjMegaSeed); with.Next();) {
    Temp visible;
    game::GetBuiltin(self, bv::visible, &visible);
    if (!game::Truth(*visible)) tsl_Object_oUltraseed_Draw_64(self, other);
  }
}

}  // namespace fennet
