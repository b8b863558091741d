// oPlayer and move_player: running, jumping, gravity, pixel-exact stops at
// walls, seeds picked up and planted, hurt, doors, and the save at every room
// start.
#include <cmath>

#include "Function/Function_Game.h"
#include "Function/Function_Math.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::CallScript;
using game::GlobalSlot;
using game::Slot;
using game::Store;

// Turns the held keys into the player's speeds and actions once per step, then moves the player a
// pixel at a time near walls. The step event reads the position once, so its tests for ground,
// seeds, enemies, doors and planting all see the place before the move; the call to move_player
// comes last. That script writes x and y, and clears the vertical speed on contact, which gravity
// builds up again in the next step. Seeds and the plant-anywhere flag are global, and the save
// written at room start carries them.
FENNET_EVENT(tsl_Object_oPlayer_Create_0) {
  Frame frame("tsl_Object_oPlayer_Create_0", 1);
  Temp r, x, y, layer;
  game::GetBuiltin(self, bv::x, &x);
  game::GetBuiltin(self, bv::y, &y);
  game::GetBuiltin(self, bv::layer, &layer);
  CallBuiltin(self, other, &r, bf::instance_create_layer, x, y, layer, game::Number(kObjCamera));
  frame.Line(2);
  // The camera's create event has already run inside the call above, so it cannot rely on these
  // slots. Speeds are in pixels per step, and negative vertical speed is up.
  Store(Slot(self, kHsp), kZero);
  Store(Slot(self, kVsp), kZero);
  Store(Slot(self, kMovespeed), kTwo);
  Store(Slot(self, kJumpspeed), game::Number(-4));
  Store(Slot(self, kHolding), kZero);
}

FENNET_EVENT(tsl_Object_oPlayer_Step_0) {
  Frame frame("tsl_Object_oPlayer_Step_0", 1);
  Temp r;
  // Both keys together cancel out to 0, the same as neither.
  const double move = (KeyHeld(kVkD) ? 1.0 : 0.0) - (KeyHeld(kVkA) ? 1.0 : 0.0);
  frame.Line(2);
  Temp hsp;
  game::Mul(&hsp, game::Number(move), *Slot(self, kMovespeed));
  Store(Slot(self, kHsp), *hsp);
  frame.Line(3);
  double x = BuiltinReal(self, bv::x), y = BuiltinReal(self, bv::y);
  const bool grounded = PlaceMeeting(self, other, x, y + 1, kObjWall);
  frame.Line(4);
  // Touching a vine counts as ground for jumping, so holding W there renews the upward speed every
  // step and climbs.
  if ((grounded || PlaceMeeting(self, other, x, y, kObjVine)) && KeyHeld(kVkW)) {
    Store(Slot(self, kVsp), *Slot(self, kJumpspeed));
    frame.Line(5);
    PlayUnlessPlaying(self, other, kSndJump);
  }
  frame.Line(6);
  // Added after the jump speed is set, so a jump's first move is -3.8, not -4. With nothing in the
  // way it rises 3.8 + 3.6 + ... + 0.2, about 38 pixels over 19 steps.
  game::AddAssign(Slot(self, kVsp), game::Number(0.2));
  frame.Line(7);
  // Skipped at speed 0, so a standing player keeps facing the way it last ran.
  if (game::NotEqual(*Slot(self, kHsp), kZero)) SetBuiltinReal(self, bv::image_xscale, Builtin_Sign(Real(*Slot(self, kHsp))));
  frame.Line(8);
  if (grounded && game::Equal(*Slot(self, kHsp), kZero)) {
    SetBuiltinReal(self, bv::image_speed, 0);
    SetBuiltinReal(self, bv::image_index, 0);
  } else if (grounded) {
    SetBuiltinReal(self, bv::image_speed, 2);
  } else {
    SetBuiltinReal(self, bv::image_speed, 0);
    SetBuiltinReal(self, bv::image_index, 3);
  }
  frame.Line(9);
  if (PlaceMeeting(self, other, x, y, kObjSeed)) {
    Temp px(x), py(y);
    CallBuiltin(self, other, &r, bf::instance_place, px, py, game::Number(kObjSeed));
    Temp found;
    // Copied out of r, because the destroy call takes r for its own result.
    found.Assign(*r);
    CallBuiltin(self, other, &r, bf::instance_destroy, found);
    frame.Line(10);
    game::Increment(GlobalSlot(kSeeds));
  }
  frame.Line(11);
  // The rest of this step still runs. The restart leaves the global seed count as it is.
  if (PlaceMeeting(self, other, x, y, kObjEnemy)) CallBuiltin(self, other, &r, bf::room_restart);
  frame.Line(12);
  if (PlaceMeeting(self, other, x, y, kObjDoor) && KeyHeld(kVkE))
    CallScript<tsl_Script_slide_transitions>(self, other, &r, game::Int64(1));
  frame.Line(13);
  const bool onSpot = PlaceMeeting(self, other, x, y, kObjPlaceSeed) && KeyHeld(kVkS);
  // Away from a spot the player must stand on ground and touch no sprout or vine, which keeps a
  // held key from stacking plants.
  const bool anywhere = !onSpot && game::Truth(*GlobalSlot(kPlaceanywhere)) && grounded && KeyHeld(kVkS) &&
                        !PlaceMeeting(self, other, x, y, kObjSprout) && !PlaceMeeting(self, other, x, y, kObjVine);
  if (onSpot || anywhere) {
    Temp left;
    game::Sub(&left, *GlobalSlot(kSeeds), kOne);
    // With 1 seed, 0 is above -1 and it is planted; with 0 seeds, -1 is not, so the count never
    // drops below zero here.
    if (game::Greater(*left, kMinusOne)) {
      frame.Line(14);
      Temp px(x - 8), py(y - 8), layer;
      game::GetBuiltin(self, bv::layer, &layer);
      CallBuiltin(self, other, &r, bf::instance_create_layer, px, py, layer, game::Number(kObjSprout));
      frame.Line(15);
      Decrement(GlobalSlot(kSeeds));
    }
  }
  frame.Line(16);
  CallScript<tsl_Script_move_player>(self, other, &r, Slot(self, kHsp), Slot(self, kVsp), kOne);
}

// move_player(h, v, s): moves self by (h, v), stopping flush against walls;
// s = 1 plays the bump sound on contact.
FENNET_SCRIPT(tsl_Script_move_player) {
  Frame frame("tsl_Script_move_player", 1);
  game::ScriptBegin(result);
  // Taken as plain numbers up front, so clearing the vertical speed slot further down does not
  // alter v.
  double h = Real(game::Argument(argc, args, 0)), v = Real(game::Argument(argc, args, 1));
  double s = Real(game::Argument(argc, args, 2));
  frame.Line(2);
  double x = BuiltinReal(self, bv::x), y = BuiltinReal(self, bv::y);
  if (PlaceMeeting(self, other, x + h, y, kObjWall)) {
    const double step = Builtin_Sign(h);
    // With h = 2 and a wall that blocks x + 2 but not x + 1, x moves one pixel and stops. A mover
    // already flush never enters the loop, so pushing on a wall makes no sound. For h = 0 inside a
    // wall, step is 0 and the loop ends at once.
    while (!PlaceMeeting(self, other, x + step, y, kObjWall)) {
      frame.Line(3);
      x += step;
      SetBuiltinReal(self, bv::x, x);
      if (s == 1) PlayUnlessPlaying(self, other, kSndBump);
    }
    h = 0;
  }
  frame.Line(4);
  SetBuiltinReal(self, bv::x, x + h);
  // The vertical tests below must use the column just moved to.
  x = BuiltinReal(self, bv::x);
  frame.Line(5);
  // The whole vertical move is tested, pixel by pixel, so a fast fall cannot
  // pass through a floor thinner than the move.
  const double step = Builtin_Sign(v);
  bool blocked = PlaceMeeting(self, other, x, y + v, kObjWall);
  // For v = 4.6 the far end is tested first, then 1, 2, 3 and 4. For v = 0 the loop does not run.
  for (double d = step; !blocked && std::fabs(d) < std::fabs(v); d += step)
    blocked = PlaceMeeting(self, other, x, y + d, kObjWall);
  if (blocked) {
    while (!PlaceMeeting(self, other, x, y + step, kObjWall)) {
      frame.Line(6);
      y += step;
      SetBuiltinReal(self, bv::y, y);
      if (s == 1) {
        PlayUnlessPlaying(self, other, kSndBump);
        // One landing asks for the sound once, however many pixels are closed.
        s = 0;
      }
    }
    v = 0;
    // Landing (or a head bump) stops the mover's own fall as well.
    frame.Line(7);
    Store(Slot(self, kVsp), kZero);
  }
  frame.Line(8);
  SetBuiltinReal(self, bv::y, y + v);
}

// Leaving the room loads the last save, which puts back the seed count and flags from that save
// and enters its room.
FENNET_EVENT(tsl_Object_oPlayer_Other_0) {
  Frame frame("tsl_Object_oPlayer_Other_0", 1);
  Temp r, folder, file("FennSave.sav");
  SaveFolder(self, &folder);
  CallScript<tsl_Script_savegame_file_load>(self, other, &r, folder, file);
}

// Folder and file name are joined with nothing between them, so the folder must bring its own
// separator.
FENNET_EVENT(tsl_Object_oPlayer_Other_4) {
  Frame frame("tsl_Object_oPlayer_Other_4", 1);
  Temp r, folder, file("FennSave.sav");
  SaveFolder(self, &folder);
  CallScript<tsl_Script_savegame_file_write>(self, other, &r, folder, file);
}

}  // namespace fennet
