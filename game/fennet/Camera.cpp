// oCamera: view 0 as a 256 x 144 window on the room, shown at 960 x 540,
// easing towards the player and kept inside the room; every 7 steps it
// deactivates the walls and activates those outside the camera region.
#include "Function/Function_Game.h"
#include "Javascript/Value_Operators.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/Fennet_Values.h"

namespace fennet {

using game::CallBuiltin;
using game::Slot;
using game::Store;

// Prepares what the alarm and step events rely on: the camera handle, the object to follow, the
// half sizes and a target point. The alarm armed at the end starts the repeating wall update.
FENNET_EVENT(tsl_Object_oCamera_Create_0) {
  Frame frame("tsl_Object_oCamera_Create_0", 1);
  Temp r;
  game::GetBuiltin(self, bv::view_camera, &r, 0);
  Store(Slot(self, kCam), *r);
  frame.Line(2);
  game::SetBuiltin(self, bv::view_enabled, kOne);
  frame.Line(3);
  CallBuiltin(self, other, &r, bf::view_set_visible, kZero, kOne);
  frame.Line(4);
  CallBuiltin(self, other, &r, bf::camera_set_view_size, Slot(self, kCam), game::Number(256), game::Number(144));
  frame.Line(5);
  CallBuiltin(self, other, &r, bf::window_set_size, game::Number(960), game::Number(540));
  frame.Line(6);
  // This is the player's object index, not an instance, so Step looks the player up afresh each
  // time.
  Store(Slot(self, kFollow), game::Number(kObjPlayer));
  frame.Line(7);
  // The halves are read back from the camera, so this must follow camera_set_view_size: 256 and
  // 144 give 128 and 72.
  Temp half;
  CallBuiltin(self, other, &r, bf::camera_get_view_width, Slot(self, kCam));
  game::Mul(&half, *r, game::Number(0.5));
  Store(Slot(self, kViewWHalf), *half);
  CallBuiltin(self, other, &r, bf::camera_get_view_height, Slot(self, kCam));
  game::Mul(&half, *r, game::Number(0.5));
  Store(Slot(self, kViewHHalf), *half);
  frame.Line(8);
  // Until Step finds the player, the target is the camera's own starting point.
  game::GetBuiltin(self, bv::xstart, &r);
  Store(Slot(self, kXTo), *r);
  game::GetBuiltin(self, bv::ystart, &r);
  Store(Slot(self, kYTo), *r);
  frame.Line(9);
  SetBuiltinReal(self, bv::alarm, Seconds(self, other, 0.125), 0);
}

FENNET_EVENT(tsl_Object_oCamera_Alarm_0) {
  Frame frame("tsl_Object_oCamera_Alarm_0", 1);
  Temp r;
  // Deactivation has to come first; after the activation below it would switch those walls off
  // again.
  CallBuiltin(self, other, &r, bf::instance_deactivate_object, game::Number(kObjWall));
  frame.Line(2);
  Temp left, top, right, bottom;
  game::Sub(&left, *game::GlobalSlot(kCameraLeft), game::Number(960));
  game::Sub(&top, *game::GlobalSlot(kCameraTop), game::Number(144));
  game::Add(&right, *game::GlobalSlot(kCameraRight), game::Number(960));
  game::Add(&bottom, *game::GlobalSlot(kCameraBottom), game::Number(144));
  CallBuiltin(self, other, &r, bf::instance_activate_region, left, top, right, bottom, kFalse);
  frame.Line(3);
  // An alarm fires once, so the event arms it again to keep repeating.
  SetBuiltinReal(self, bv::alarm, Seconds(self, other, 0.125), 0);
}

FENNET_EVENT(tsl_Object_oCamera_Step_0) {
  Frame frame("tsl_Object_oCamera_Step_0", 1);
  Temp room;
  game::GetBuiltin(self, bv::room, &room);
  if (!game::NotEqual(*room, kZero)) return;
  frame.Line(2);
  // With no player present the target slots keep their last values, and the view goes on easing
  // towards that point.
  if (Builtin_InstanceExists(self, other, Int(*Slot(self, kFollow)))) {
    Temp at;
    game::GetOfObject(Int(*Slot(self, kFollow)), bv::x, &at);
    Store(Slot(self, kXTo), *at);
    frame.Line(3);
    game::GetOfObject(Int(*Slot(self, kFollow)), bv::y, &at);
    Store(Slot(self, kYTo), *at);
  }
  frame.Line(4);
  // Each step closes a sixth of the distance, then the view stays in the room.
  struct Axis {
    const CompiledVariableRef& position;
    Var to, half;
    const CompiledVariableRef& roomSize;
  };
  const Axis axes[] = {{bv::x, kXTo, kViewWHalf, bv::room_width}, {bv::y, kYTo, kViewHHalf, bv::room_height}};
  Temp at, gap, step, size, upper, r;
  for (const Axis& axis : axes) {
    game::GetBuiltin(self, axis.position, &at);
    game::Sub(&gap, *Slot(self, axis.to), *at);
    // The runner's division is called directly, so releasing the previous axis's result and
    // checking for an error are done by hand here; Sub and Add do both themselves. From 100
    // towards 160 the gap is 60 and the step 10, giving 110.
    step.Clear();
    RValue_DivReal(step.get(), gap.get(), 6.0);
    game::CheckRaised();
    game::Add(&at, *at, *step);
    game::GetBuiltin(self, axis.roomSize, &size);
    // The position is the view's centre, so it must stay half a view from either side: in a room
    // 512 wide, x runs from 128 to 384.
    game::Sub(&upper, *size, *Slot(self, axis.half));
    CallBuiltin(self, other, &r, bf::clamp, at, Slot(self, axis.half), upper);
    game::SetBuiltin(self, axis.position, *r);
  }
  frame.Line(5);
  // The camera wants its top left corner, so the halves come off the clamped centre: x 200 gives
  // left 72.
  Temp left, top;
  game::GetBuiltin(self, bv::x, &at);
  game::Sub(&left, *at, *Slot(self, kViewWHalf));
  game::GetBuiltin(self, bv::y, &at);
  game::Sub(&top, *at, *Slot(self, kViewHHalf));
  CallBuiltin(self, other, &r, bf::camera_set_view_pos, Slot(self, kCam), left, top);
}

}  // namespace fennet
