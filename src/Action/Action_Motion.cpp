// The motion, path, instance and sprite actions. Handlers that act on the
// calling instance do nothing when there is none (code run without one).
#include <cstdio>
#include <cstring>

#include "Action/Action_Internal.h"
#include "Action/Action_Main.h"
#include "Base/Random.h"
#include "Code/Code_Error.h"
#include "Function/Function_Game.h"
#include "Motion/Motion_Planning.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Room/Room_Main.h"
#include "Run/Run_Command.h"

namespace {

// Both step actions pass this as the target of the motion planner. The choice between checking
// everything or less travels beside it as a separate flag.
constexpr int32_t kTargetAll = -3;

// Made in the current room with the optional motion set before its
// Pre-Create and Create events run.
CInstance* CreateAt(CInstance* self, int32_t object, float x, float y, const float* speedAndDirection) {
  // self is the creator, so a relative point is measured from the creator's position. This happens
  // before any event of the new instance runs, while the flag still belongs to the calling action.
  actions::RelativePoint(self, &x, &y);
  if (g_RunRoom == nullptr) return nullptr;
  CInstance* made = g_RunRoom->CreateInstance(object, x, y);
  if (made == nullptr) return nullptr;
  // Set before the events so that the Create code of the new instance can read this motion or
  // replace it. A null pointer means that no motion was asked for, which differs from a speed of
  // 0.
  if (speedAndDirection != nullptr) {
    made->SetSpeed(speedAndDirection[0]);
    made->SetDirection(speedAndDirection[1]);
  }
  // The new instance is both self and other in its own events, so the creator does not show up as
  // other there. Pre-Create has to come before Create.
  PerformEventInstance(made, made, EVENT_PRECREATE, 0);
  PerformEventInstance(made, made, EVENT_CREATE, 0);
  // Marked only after both events have run, so code inside them still sees the instance without
  // this flag.
  made->instanceFlags |= INSTANCE_CREATED;
  return made;
}

// True means the object is missing and the caller should stop, the reverse of Object_Exists. The
// fixed text has 43 characters and a 32-bit number at most 11, so the buffer of 80 is enough.
bool ReportMissingObject(int32_t object) {
  if (Object_Exists(object)) return false;
  char text[80];
  snprintf(text, sizeof text, "Creating instance for non-existing object: %d", object);
  Error_Report(text, false);
  return true;
}

}  // namespace

// ---- Direct forms ---------------------------------------------------------------------------------

void Action_SetRelative(bool flag) { Code_SetArgumentRelative(flag ? 1 : 0); }

// Direction and strength are added separately, not as vectors. Gravity 0.5 at 270 with a relative
// change of 90 and 0.5 ends as 1.0 at 360; no wrapping to 0..359 is done here.
void Action_SetGravity(CInstance* instance, float direction, float gravity) {
  if (instance == nullptr) return;
  if (actions::Relative()) {
    instance->i_gravitydir += direction;
    instance->i_gravity += gravity;
  } else {
    instance->i_gravitydir = direction;
    instance->i_gravity = gravity;
  }
}

void Action_MovePoint(CInstance* instance, float x, float y, float speed) {
  if (instance == nullptr) return;
  // Only the target point is relative; the speed is passed on as given.
  actions::RelativePoint(instance, &x, &y);
  Command_MoveTowardsPoint(instance, x, y, speed);
}

void Action_ReverseX(CInstance* instance) {
  if (instance != nullptr) instance->SetHSpeed(-instance->i_hspeed);
}

void Action_ReverseY(CInstance* instance) {
  if (instance != nullptr) instance->SetVSpeed(-instance->i_vspeed);
}

// StartPath takes the opposite sense of the absolute argument, hence the negation. The relative
// flag of the actions plays no part here: whether the path is absolute comes from its own
// argument.
void Action_Path(CInstance* instance, int32_t path, int32_t endAction, bool absolute, float speed) {
  if (instance != nullptr) instance->StartPath(path, !absolute, endAction, speed, 1.0f, 0.0f);
}

void Action_LinearStep(CInstance* instance, bool checkAll, float x, float y, float stepSize) {
  if (instance == nullptr) return;
  // The target moves with the instance when the flag is set, but stepSize stays an absolute
  // distance.
  actions::RelativePoint(instance, &x, &y);
  Motion_LinearStep(instance, kTargetAll, checkAll, x, y, stepSize);
}

void Action_ChangeObject(CInstance* instance, int32_t object, bool performEvents) {
  if (instance != nullptr) Command_InstanceChange(instance, object, performEvents);
}

void Action_KillObject(CInstance* instance) {
  Command_InstanceDestroy(instance);
}

void Action_MoveDirections(CInstance* instance, const char* directions, float speed) {
  // The loop below indexes positions 0 to 8, so exactly nine characters are needed. Null arrives
  // here when the script passed a value that is not text. The report comes before the instance
  // check, so a wrong text is reported even without an instance.
  if (directions == nullptr || std::strlen(directions) != 9) {
    Error_Report("Wrong argument to action_move().", false);
    return;
  }
  // Without at least one '1' the drawing loop below would never end.
  if (std::strchr(directions, '1') == nullptr || instance == nullptr) return;
  // Relative applies to the speed only: an instance moving at 3 that is given 4 goes on at 7.
  if (actions::Relative()) speed += instance->i_speed;
  instance->SetSpeed(speed);
  uint32_t position = 0;
  // Draws again until a chosen position comes up, which gives each chosen direction the same
  // chance. For "100000001" only positions 0 and 8 end the loop, so the result is 225 or 45. The
  // number of random draws therefore varies from call to call.
  do {
    position = Random_Int(9);
  } while (directions[position] != '1');
  // The nine positions form a 3 by 3 grid read from the bottom row up: down-left, down,
  // down-right, then left, centre, right, then up-left, up, up-right. Angles run counter-clockwise
  // from the right. The 0 at index 4 is only a filler for the centre.
  static const float kDirection[9] = {225, 270, 315, 180, 0, 0, 135, 90, 45};
  instance->SetDirection(kDirection[position]);
  // Has to come after the speed was set above, so that the centre stops the instance even when a
  // relative speed was added.
  if (position == 4) instance->SetSpeed(0);
}

CInstance* Action_CreateObject(CInstance* instance, int32_t object, float x, float y) {
  // Existence is tested before the room is touched, so a missing object gives a report and null,
  // while having no current room gives null without a report from here.
  if (ReportMissingObject(object)) return nullptr;
  return CreateAt(instance, object, x, y, nullptr);
}

CInstance* Action_CreateObjectMotion(CInstance* instance, int32_t object, float x, float y, float speed,
                                     float direction) {
  if (ReportMissingObject(object)) return nullptr;
  // CreateAt reads speed from index 0 and direction from index 1. Both are floats, so a swap would
  // compile unnoticed.
  const float motion[2] = {speed, direction};
  return CreateAt(instance, object, x, y, motion);
}

namespace actions {

// The names that stand for nothing on this platform share this one.
ACTION_HANDLER(F_Nothing) {}

ACTION_HANDLER(F_SetRelative) { Action_SetRelative(B(args, 0)); }

ACTION_HANDLER(F_Move) {
  const char* directions = S(args, 0);
  Action_MoveDirections(self, directions, F(args, 1));
}

ACTION_HANDLER(F_SetMotion) {
  // Direction comes first here, whereas F_CreateObjectMotion takes speed before direction.
  // Arguments are read before the null check, so their conversion happens even without an
  // instance.
  const float direction = F(args, 0), speed = F(args, 1);
  if (self == nullptr) return;
  // A relative call combines the given motion with the current one through AddMotion; otherwise
  // direction and speed are both replaced.
  if (Relative()) {
    self->AddMotion(direction, speed);
  } else {
    self->SetDirection(direction);
    self->SetSpeed(speed);
  }
}

ACTION_HANDLER(F_SetHSpeed) {
  const float value = F(args, 0);
  // With the flag set the value is a change: 2 on top of a horizontal speed of 3 gives 5.
  if (self != nullptr) self->SetHSpeed(Relative() ? value + self->i_hspeed : value);
}

ACTION_HANDLER(F_SetVSpeed) {
  const float value = F(args, 0);
  if (self != nullptr) self->SetVSpeed(Relative() ? value + self->i_vspeed : value);
}

ACTION_HANDLER(F_SetGravity) { Action_SetGravity(self, F(args, 0), F(args, 1)); }

ACTION_HANDLER(F_SetFriction) {
  const float value = F(args, 0);
  if (self != nullptr) self->i_friction = Relative() ? self->i_friction + value : value;
}

ACTION_HANDLER(F_MovePoint) { Action_MovePoint(self, F(args, 0), F(args, 1), F(args, 2)); }

ACTION_HANDLER(F_MoveTo) {
  float x = F(args, 0), y = F(args, 1);
  if (self == nullptr) return;
  RelativePoint(self, &x, &y);
  self->SetPosition(x, y);
}

ACTION_HANDLER(F_MoveStart) {
  // The start position is absolute, so the relative flag is not consulted.
  if (self != nullptr) self->SetPosition(self->i_xstart, self->i_ystart);
}

ACTION_HANDLER(F_MoveRandom) { Builtin_MoveRandom(self, I(args, 0), I(args, 1), 99); }

ACTION_HANDLER(F_Snap) {
  const float h = F(args, 0), v = F(args, 1);
  if (self != nullptr) Command_MoveSnap(self, h, v);
}

ACTION_HANDLER(F_Wrap) {
  const int32_t kind = I(args, 0);
  // Kind 0 turns on the first wrap flag, 1 the second and 2 both. Any other number passes two
  // false flags.
  if (self != nullptr) Command_MoveWrap(self, kind == 0 || kind == 2, kind == 1 || kind == 2);
}

ACTION_HANDLER(F_ReverseXDir) { Action_ReverseX(self); }
ACTION_HANDLER(F_ReverseYDir) { Action_ReverseY(self); }

// The flag for all instances is the last script argument but comes right after the instance in the
// command.
ACTION_HANDLER(F_MoveContact) {
  const float direction = F(args, 0), maximum = F(args, 1);
  const bool all = B(args, 2);
  if (self != nullptr) Command_MoveContact(self, all, direction, maximum);
}

ACTION_HANDLER(F_Bounce) {
  const bool advanced = B(args, 0), all = B(args, 1);
  if (self != nullptr) Command_MoveBounce(self, advanced, all);
}

// The script order is path, speed, end action, absolute, so the indexes are deliberately out of
// sequence.
ACTION_HANDLER(F_Path) { Action_Path(self, I(args, 0), I(args, 2), B(args, 3), F(args, 1)); }

ACTION_HANDLER(F_PathEnd) {
  // Ending a path is done by starting path -1 with speed 0, so it goes through the same StartPath
  // as beginning one.
  if (self != nullptr) self->StartPath(-1, false, 0, 0.0f, 1.0f, 0.0f);
}

ACTION_HANDLER(F_PathPosition) {
  float position = F(args, 0);
  if (self == nullptr) return;
  // An instance that has no path record counts as being at position 0. With a record at 0.25, a
  // relative 0.5 asks for 0.75.
  if (Relative()) position += self->path != nullptr ? self->path->position : 0.0f;
  self->SetPathPosition(position);
}

ACTION_HANDLER(F_PathSpeed) {
  const float speed = F(args, 0);
  if (self == nullptr) return;
  // The speed is written straight into the path record, so one must exist first; F_PathPosition
  // only reads the record and allows for its absence.
  InstancePath* path = self->EnsurePath();
  path->speed = Relative() ? path->speed + speed : speed;
}

ACTION_HANDLER(F_LinearStep) { Action_LinearStep(self, B(args, 3), F(args, 0), F(args, 1), F(args, 2)); }

ACTION_HANDLER(F_PotentialStep) {
  float x = F(args, 0), y = F(args, 1);
  const float step = F(args, 2);
  // Read as a number and compared with 0, so a negative value means no, as 0 does.
  const bool avoidAll = I(args, 3) > 0;
  if (self == nullptr) return;
  RelativePoint(self, &x, &y);
  Motion_PotentialStep(self, kTargetAll, avoidAll, x, y, step);
}

ACTION_HANDLER(F_KillObject) { Action_KillObject(self); }

// The instance returned by the direct form is dropped and the result is left untouched, so a
// script does not receive the new id from this action.
ACTION_HANDLER(F_CreateObject) { Action_CreateObject(self, I(args, 0), F(args, 1), F(args, 2)); }

ACTION_HANDLER(F_CreateObjectMotion) {
  Action_CreateObjectMotion(self, I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

ACTION_HANDLER(F_CreateObjectRandom) {
  int32_t objects[4];
  bool any = false;
  for (int n = 0; n < 4; ++n) {
    objects[n] = I(args, n);
    any = any || Object_Exists(objects[n]);
  }
  const float x = F(args, 4), y = F(args, 5);
  // At least one of the four has to exist, or the loop below would never end. Nothing is reported
  // in that case.
  if (!any) return;
  int32_t object = -1;
  // Missing objects are drawn again and repeated ones count repeatedly: with 5, -1, 5, 7, where 5
  // and 7 exist, object 5 is twice as likely as 7.
  do {
    object = objects[Random_Int(4)];
  } while (!Object_Exists(object));
  CreateAt(self, object, x, y, nullptr);
}

ACTION_HANDLER(F_ChangeObject) { Action_ChangeObject(self, I(args, 0), B(args, 1)); }

ACTION_HANDLER(F_KillPosition) {
  float x = F(args, 0), y = F(args, 1);
  // This action also works without an instance, in which case the point is taken as absolute
  // whatever the flag says.
  RelativePoint(self, &x, &y);
  Command_PositionDestroy(x, y);
}

ACTION_HANDLER(F_SpriteSet) {
  const int32_t sprite = I(args, 0);
  const float subimage = F(args, 1), speed = F(args, 2);
  if (self == nullptr) return;
  Command_SetSprite(self, sprite);
  // A negative subimage keeps the current image index, while the speed below is set in either
  // case.
  if (subimage >= 0) self->i_imageindex = subimage;
  self->i_imagespeed = speed;
}

ACTION_HANDLER(F_SpriteTransform) {
  const float xscale = F(args, 0), yscale = F(args, 1), angle = F(args, 2);
  const int32_t mirror = I(args, 3);
  if (self == nullptr) return;
  self->SetImageXScale(xscale);
  self->SetImageYScale(yscale);
  self->SetImageAngle(angle);
  // Mirror 1 flips x, 2 flips y, 3 both, and other values neither. The sign is turned on the
  // argument, not on the current scale, so repeating the action with xscale 2 and mirror 1 gives
  // -2 again and does not flip back.
  if (mirror == 1 || mirror == 3) self->SetImageXScale(-xscale);
  if (mirror == 2 || mirror == 3) self->SetImageYScale(-yscale);
}

ACTION_HANDLER(F_SpriteColour) {
  const uint32_t colour = uint32_t(I(args, 0));
  const float alpha = F(args, 1);
  if (self == nullptr) return;
  // Blend and alpha are written as plain fields, so UpdateSimpleDraw has to be called after each
  // change for the instance to take note of it.
  self->i_imageblend = colour;
  self->UpdateSimpleDraw();
  self->i_imagealpha = alpha;
  self->UpdateSimpleDraw();
}

ACTION_HANDLER(F_SetSprite) {
  const int32_t sprite = I(args, 0);
  const float scale = F(args, 1);
  if (self == nullptr) return;
  Command_SetSprite(self, sprite);
  // A scale of 0 or less leaves both current scales as they are, so only the sprite changes.
  if (scale > 0) {
    self->SetImageXScale(scale);
    self->SetImageYScale(scale);
  }
}

}  // namespace actions
