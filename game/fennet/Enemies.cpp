// Ants, peppers and their projectiles: an ant patrols its platform, turning at
// walls and edges; a pepper fires a projectile 72 steps after it appears and
// then every 270; a projectile flies straight until it meets a wall or a vine.
#include "Function/Function_Math.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::Slot;
using game::Store;

FENNET_EVENT(tsl_Object_oAnt_Create_0) {
  Frame frame("tsl_Object_oAnt_Create_0", 1);
  Store(Slot(self, kHsp), kMinusOne);
}

// Both turns are tested in one step, the wall test with the direction the
// edge test left: an ant at an edge with a wall behind it keeps its direction.
FENNET_EVENT(tsl_Object_oAnt_Step_0) {
  Frame frame("tsl_Object_oAnt_Step_0", 1);
  double x = BuiltinReal(self, bv::x);
  const double y = BuiltinReal(self, bv::y);
  if (!PlaceMeeting(self, other, x + Real(*Slot(self, kHsp)), y + 1, kObjWall)) {
    frame.Line(2);
    Store(Slot(self, kHsp), game::Number(-Real(*Slot(self, kHsp))));
  }
  frame.Line(3);
  if (PlaceMeeting(self, other, x + Real(*Slot(self, kHsp)), y, kObjWall)) {
    frame.Line(4);
    const double step = Builtin_Sign(Real(*Slot(self, kHsp)));
    while (!PlaceMeeting(self, other, x + step, y, kObjWall)) {
      frame.Line(5);
      x += step;
      SetBuiltinReal(self, bv::x, x);
    }
    frame.Line(6);
    Store(Slot(self, kHsp), game::Number(-Real(*Slot(self, kHsp))));
  }
  frame.Line(7);
  Temp at;
  game::GetBuiltin(self, bv::x, &at);
  game::AddAssign(at.get(), *Slot(self, kHsp));
  game::SetBuiltin(self, bv::x, *at);
  frame.Line(8);
  SetBuiltinReal(self, bv::image_xscale, -Builtin_Sign(Real(*Slot(self, kHsp))));
}

FENNET_EVENT(tsl_Object_oPepper_Create_0) {
  Frame frame("tsl_Object_oPepper_Create_0", 1);
  game::SetBuiltin(self, bv::image_speed, kOne);
  frame.Line(2);
  SetBuiltinReal(self, bv::alarm, Seconds(self, other, 1.2), 0);
}

FENNET_EVENT(tsl_Object_oPepper_Alarm_0) {
  Frame frame("tsl_Object_oPepper_Alarm_0", 1);
  SetBuiltinReal(self, bv::alarm, Seconds(self, other, 4.5), 0);
  frame.Line(2);
  Temp shot, x, y, layer;
  game::GetBuiltin(self, bv::x, &x);
  game::GetBuiltin(self, bv::y, &y);
  game::GetBuiltin(self, bv::layer, &layer);
  CallBuiltin(self, other, &shot, bf::instance_create_layer, x, y, layer, game::Number(kObjProjectile));
  for (game::With with(&self, &other, Int(*shot)); with.Next();) {
    frame.Line(3);
    Temp scale, speed;
    game::GetBuiltin(self, bv::image_xscale, &scale);
    game::Mul(&speed, *scale, game::Number(-2));
    Store(Slot(self, kHsp), *speed);
  }
}

FENNET_EVENT(tsl_Object_oProjectile_Create_0) {
  Frame frame("tsl_Object_oProjectile_Create_0", 1);
  Store(Slot(self, kHsp), kZero);
  frame.Line(2);
  Store(Slot(self, kVsp), kZero);
}

FENNET_EVENT(tsl_Object_oProjectile_Step_0) {
  Frame frame("tsl_Object_oProjectile_Step_0", 1);
  Temp at;
  game::GetBuiltin(self, bv::x, &at);
  game::AddAssign(at.get(), *Slot(self, kHsp));
  game::SetBuiltin(self, bv::x, *at);
  game::GetBuiltin(self, bv::y, &at);
  game::AddAssign(at.get(), *Slot(self, kVsp));
  game::SetBuiltin(self, bv::y, *at);
  frame.Line(2);
  const double x = BuiltinReal(self, bv::x), y = BuiltinReal(self, bv::y);
  if (PlaceMeeting(self, other, x, y, kObjWall) || PlaceMeeting(self, other, x, y, kObjVine)) {
    frame.Line(3);
    Temp r;
    CallBuiltin(self, other, &r, bf::instance_destroy);
  }
}

}  // namespace fennet
