// The two steps of the frame that change instances without event code: the
// animation step (image index by image speed, Animation End on a wrap) and
// the motion step (friction, gravity, paths with End of Path, speeds).
//
// A wrap adds or subtracts the image count once: an index more than a whole
// cycle out of range stays out of range after one step.
#include "Code/Code_Services.h"
#include "Object/Object_Event.h"
#include "Room/Room_Main.h"
#include "Run/Run_Frame.h"
#include "Run/Run_Services.h"
#include "Run/Run_Step.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "Support/FrameTimer.h"

namespace {

constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kSpeedPerGameFrame = 1;

float AnimationAdvance(CInstance* instance) {
  if (!FrameTimerGameFlag) return instance->i_imagespeed;
  const CSprite* sprite = Sprite_Get(instance->i_spriteindex);
  if (sprite == nullptr) return instance->i_imagespeed;
  const float playback = sprite->playbackSpeed;
  if (sprite->playbackSpeedType == kSpeedPerGameFrame) return instance->i_imagespeed * playback;
  float fps = static_cast<float>(FrameTimer_GetFps(&GlobalFrameTimer));
  if (fps == 0.0f) return 0.0f;
  return (playback / fps) * instance->i_imagespeed;
}

}  // namespace

void Instance_AnimationStep(CInstance* instance) {
  instance->i_imageindex += AnimationAdvance(instance);
  float count = instance->GetImageNumber();
  float index = instance->GetImageIndex();
  if (index >= count) {
    instance->i_imageindex = index - count;
  } else if (index < 0.0f) {
    instance->i_imageindex = index + count;
  } else {
    return;
  }
  // An instance destroyed after the last removal (in a Draw event, say) is
  // still listed here, but gets no more events.
  if (!Instance_Gone(instance)) PerformEventInstance(instance, instance, EVENT_OTHER, kOtherAnimationEnd);
}

bool HandleInstanceMovement(bool anyPath) {
  EngineStepScope mark(MARK_HANDLE_INSTANCE_MOVEMENT);
  CRoom* room = g_RunRoom;
  if (room == nullptr) return false;
  const RunFrameHooks& hooks = Run_FrameHooks();
  if (room->physicsWorldObject != nullptr && hooks.physicsStep != nullptr) {
    int32_t rate = FrameTimerGameFlag ? FrameTimer_GetWholeFps(&GlobalFrameTimer) : room->speed;
    EngineStepScope world(MARK_PHYSICS_WORLD_UPDATE);
    if (hooks.physicsStep(rate, anyPath)) return true;
  }
  uint64_t start = EventPass_Begin();
  for (CInstance* instance = room->active.head; instance != nullptr;) {
    CInstance* next = instance->nextInRoom;
    instance->ApplyFrictionAndGravity();
    // The active list still holds the instances destroyed earlier in the
    // step; as in every pass, they get no events.
    if (instance->path != nullptr && instance->AdvancePath() && !EventPass_Skips(instance, start))
      PerformEventInstance(instance, instance, EVENT_OTHER, OTHER_END_OF_PATH);
    instance->SetPosition(instance->i_x + instance->i_hspeed, instance->i_y + instance->i_vspeed);
    instance = next;
  }
  return false;
}
