// The skeleton built-ins, registered in one run of the graphics family in the
// family's order (which fixes their ids). Most act on the calling instance's
// skeleton (made on first use when its sprite is a skeleton sprite) and give
// their empty result without one. Handlers read only the arguments a call
// passes: draw_skeleton_instance is registered with 4 arguments, and the
// pose values a shorter call leaves out come from the instance drawn.
#include <cstdio>
#include <string>
#include <vector>

#include "Animation/Rig_Data.h"
#include "Animation/Rig_Player.h"
#include "Animation/Skeleton_Instance.h"
#include "Animation/Skeleton_Main.h"
#include "Animation/Skeleton_Sprite.h"
#include "Base/Console.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Graphics/Graphics_Primitives.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Javascript/RValue.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_Data_Structures.h"

namespace {

using Args = RValue*;

// Gives each built-in the one signature BuiltinHandler expects, so its address can go straight
// into kSkeletonFunctions. It also works after a template line, as F_BoneMap shows.
#define HANDLER(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, Args args)
// A comma expression without a semicolon, so a handler can extend it, as in "UNUSED, (void)self;".
// Handlers that read argc leave it out and discard only other.
#define UNUSED (void)other, (void)argc

// Frees what result holds before writing the number, so a handler can store a default such as -1
// first and overwrite it with 1 once the work has succeeded.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void SetText(RValue& result, const std::string& text) { RValue_SetString(&result, text.c_str()); }

void Append(RValue& array, double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  Array_Append(&array, &v);
}

// The local value is freed once it is appended, so this relies on the array keeping its own hold
// on the string. Append has no such step because a plain number owns nothing.
void AppendText(RValue& array, const std::string& text) {
  RValue v;
  RValue_InitString(&v, text.c_str());
  Array_Append(&array, &v);
  RValue_Free(&v);
}

// The pointer is borrowed, not owned by the caller. F_BoneMap, for one, copies the text into a
// std::string before it reads its next argument, since that read may run game code.
const char* S(Args a, int n) { return Arg_GetString(a, n); }
int32_t I(Args a, int n) { return Arg_GetInt32(a, n); }
float F(Args a, int n) { return Arg_GetFloat(a, n); }

// Null means there is no calling instance or it has no skeleton, and each caller must test for
// that. Call it after the arguments have been read: converting one can run game code that destroys
// the instance or changes its sprite, which would leave an earlier pointer dangling.
CSkeletonInstance* Own(CInstance* self) { return self != nullptr ? self->GetSkeletonAnimation() : nullptr; }

// Null covers both an index with no sprite and a sprite of another type. The type test must come
// before the cast, because static_cast checks nothing at run time.
CSkeletonSprite* SkeletonSprite(int32_t index) {
  CSprite* s = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
  return s != nullptr && s->spriteType == SPRITE_SKELETON ? static_cast<CSkeletonSprite*>(s->skeleton) : nullptr;
}

// An existing ds_list, else null after the report.
CDS_List* List(int32_t index) { return DSList_Get(index); }

// Names the calling instance for skeleton events while a built-in poses.
class EventTarget {
 public:
  // Saves the previous target instead of assuming there was none: an event raised while posing may
  // call another built-in that poses, and the outer target must be back when that one ends. The
  // destructor restores it on early returns and exceptions too.
  explicit EventTarget(CInstance* instance) : saved_(CurrentSkeletonInstance) { CurrentSkeletonInstance = instance; }
  ~EventTarget() { CurrentSkeletonInstance = saved_; }
  // A copy would restore the saved target a second time, at the wrong moment, so copying is
  // disabled.
  EventTarget(const EventTarget&) = delete;
  EventTarget& operator=(const EventTarget&) = delete;

 private:
  CInstance* saved_;
};

// ---- animations ----------------------------------------------------------------------

HANDLER(F_AnimationSet) {
  UNUSED;
  const char* name = S(args, 0);
  CSkeletonInstance* sk = Own(self);
  // Without a skeleton this gives 0, whereas F_AnimationSetExt gives -1. Scripts can see the
  // difference, so keep the two apart.
  if (sk == nullptr) return SetReal(result, 0);
  sk->SetAnimation(name);
  // The instance's image_index and the skeleton's track 0 are both put back to 0, so the new
  // animation starts from its first frame on both sides.
  self->i_imageindex = 0;
  sk->SetAnimationFrame(0, 0);
  SetReal(result, 1);
}

HANDLER(F_AnimationGet) {
  (void)other;
  // Serves both skeleton_animation_get, registered with no arguments, and
  // skeleton_animation_get_ext, registered with one. args[0] may be read only in the second case;
  // the first reports track 0.
  const int32_t track = argc == 1 ? I(args, 0) : 0;
  CSkeletonInstance* sk = Own(self);
  SetText(result, sk != nullptr ? sk->GetAnimationName(track) : std::string());
}

HANDLER(F_AnimationMix) {
  UNUSED;
  const char* from = S(args, 0);
  const char* to = S(args, 1);
  const float duration = F(args, 2);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  sk->SetMix(from, to, duration);
  SetReal(result, 1);
}

HANDLER(F_AnimationSetExt) {
  UNUSED;
  const char* name = S(args, 0);
  const int32_t track = I(args, 1);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  if (track >= RigPlayer::kMaxTracks) {
    ReleaseConsole.Output("skeleton_animation_set_ext: track %d is out of range (0 to %d)\n", track,
                          RigPlayer::kMaxTracks - 1);
    return SetReal(result, -1);
  }
  sk->SetAnimationOnTrack(name, track);
  // Only track 0 is tied to image_index here. An animation started on track 2, say, leaves the
  // instance's frame and the track 0 position as they were.
  if (track == 0) {
    self->i_imageindex = 0;
    sk->SetAnimationFrame(0, 0);
  }
  SetReal(result, 1);
}

HANDLER(F_AnimationGetDuration) {
  UNUSED;
  const char* name = S(args, 0);
  CSkeletonInstance* sk = Own(self);
  SetReal(result, sk != nullptr ? sk->GetAnimationDuration(name) : 0.0);
}

HANDLER(F_AnimationGetFrames) {
  UNUSED;
  const char* name = S(args, 0);
  CSkeletonInstance* sk = Own(self);
  SetReal(result, sk != nullptr ? sk->GetAnimationFramesByName(name) : 0);
}

HANDLER(F_AnimationClear) {
  UNUSED;
  const int32_t track = I(args, 0);
  // A missing skeleton is passed over silently: the result is 0 whether or not a track was
  // cleared.
  if (CSkeletonInstance* sk = Own(self)) sk->ClearTrack(track);
  SetReal(result, 0);
}

HANDLER(F_AnimationGetFrame) {
  UNUSED;
  const int32_t track = I(args, 0);
  CSkeletonInstance* sk = Own(self);
  // Frame 0 is a real position, so -1 is what tells a caller there is no skeleton.
  SetReal(result, sk != nullptr ? sk->GetAnimationFrame(track) : -1.0);
}

HANDLER(F_AnimationSetFrame) {
  UNUSED;
  const int32_t track = I(args, 0);
  const float frame = F(args, 1);
  if (CSkeletonInstance* sk = Own(self)) sk->SetAnimationFrame(track, frame);
  SetReal(result, 0);
}

// ---- skins and attachments -------------------------------------------------------------

HANDLER(F_SkinSet) {
  UNUSED;
  const char* name = S(args, 0);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  sk->SetSkin(name);
  SetReal(result, 1);
}

HANDLER(F_SkinGet) {
  UNUSED, (void)args;
  CSkeletonInstance* sk = Own(self);
  SetText(result, sk != nullptr ? sk->GetSkinName() : std::string());
}

HANDLER(F_AttachmentSet) {
  UNUSED;
  // Both arguments are read before the skeleton is looked up: a value's
  // valueOf may destroy the instance or change its sprite, or throw.
  const std::string slot = S(args, 0);
  // The kind of the value, not its content, picks the meaning: the string "12" is an attachment
  // name, while the number 12 is a sprite index.
  const bool named = RValue_Kind(&args[1]) == VALUE_STRING;
  const std::string attachment = named ? S(args, 1) : std::string();
  // The -1 only fills the variable when a name was given; the named branch returns before index is
  // used.
  const int32_t index = named ? -1 : I(args, 1);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  if (named) {
    sk->SetAttachment(slot.c_str(), attachment.c_str(), false);
    return SetReal(result, 1);
  }
  CSprite* sprite = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
  if (sprite == nullptr) {
    // An index with no sprite behind it, such as -1, is not an error: the slot is given a null
    // attachment and the call still reports 1.
    sk->SetAttachment(slot.c_str(), nullptr, false);
    return SetReal(result, 1);
  }
  const std::string name = sprite->name != nullptr ? sprite->name : "";
  // The sprite's own name serves as the attachment name, so a later call with the same sprite
  // finds the existing attachment and skips creation. A new one uses image 0, white, the sprite's
  // origin, scale 1, no rotation and full alpha.
  if (sk->FindAttachment(slot.c_str(), name.c_str()) == nullptr)
    sk->CreateAttachment(name.c_str(), sprite, 0, 0xFFFFFF, float(sprite->xOrigin), float(sprite->yOrigin), 1, 1, 0,
                         1);
  sk->SetAttachment(slot.c_str(), name.c_str(), false);
  SetReal(result, 1);
}

HANDLER(F_AttachmentGet) {
  UNUSED;
  const char* slot = S(args, 0);
  CSkeletonInstance* sk = Own(self);
  SetText(result, sk != nullptr ? sk->GetAttachment(slot) : std::string());
}

// Shared by the plain and coloured built-ins. The plain one is registered with 8 arguments (0 to
// 7), so arguments 8 and 9 may be read only when coloured is true; otherwise white and alpha 1
// stand in.
void CreateAttachment(RValue& result, CInstance* self, Args args, bool coloured) {
  const std::string name = S(args, 0);
  const int32_t spriteIndex = I(args, 1), image = I(args, 2);
  const float xo = F(args, 3), yo = F(args, 4), xs = F(args, 5), ys = F(args, 6), rotation = F(args, 7);
  const uint32_t colour = coloured ? Arg_GetUInt32(args, 8) : 0xFFFFFF;
  const float alpha = coloured ? F(args, 9) : 1.0f;
  // Failure is stored up front, so each early return below reports -1 without setting it again.
  // Only a successful creation replaces it with 1.
  SetReal(result, -1);
  CSkeletonInstance* sk = Own(self);
  CSprite* sprite = Sprite_Exists(spriteIndex) ? Sprite_Get(spriteIndex) : nullptr;
  if (sk == nullptr || sprite == nullptr || image < 0) return;
  if (sprite->spriteType != SPRITE_BITMAP) {
    ReleaseConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                          sprite->name != nullptr ? sprite->name : "");
    return;
  }
  if (sk->CreateAttachment(name.c_str(), sprite, image, colour, xo, yo, xs, ys, rotation, alpha)) SetReal(result, 1);
}

HANDLER(F_AttachmentCreate) {
  UNUSED;
  CreateAttachment(result, self, args, false);
}
HANDLER(F_AttachmentCreateColour) {
  UNUSED;
  CreateAttachment(result, self, args, true);
}

HANDLER(F_CollisionDrawSet) {
  UNUSED;
  const bool on = Arg_GetBool(args, 0);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  // The flag belongs to this one skeleton instance, unlike the blend mode switch in
  // F_DrawEnableBlendModes, which is a global.
  sk->drawCollision = on;
  SetReal(result, 1);
}

// ---- bones ---------------------------------------------------------------------------

template <bool (CSkeletonInstance::*Op)(const char*, int32_t)>
HANDLER(F_BoneMap) {
  // Op is fixed at compile time, so each instantiation is an ordinary function that fits the table
  // while sharing this body. The result has three values: -1 without a skeleton, 0 when Op returns
  // false, 1 when it returns true.
  UNUSED;
  const std::string bone = S(args, 0);
  const int32_t map = I(args, 1);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  SetReal(result, (sk->*Op)(bone.c_str(), map) ? 1 : 0);
}

// A pointer to a const member function has a different type from a pointer to a non-const one, so
// the getters cannot be passed to F_BoneMap and need this second template.
template <bool (CSkeletonInstance::*Op)(const char*, int32_t) const>
HANDLER(F_BoneMapConst) {
  UNUSED;
  const std::string bone = S(args, 0);
  const int32_t map = I(args, 1);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  SetReal(result, (sk->*Op)(bone.c_str(), map) ? 1 : 0);
}

// ---- drawing -------------------------------------------------------------------------

HANDLER(F_DrawSkeleton) {
  UNUSED;
  const int32_t sprite = I(args, 0);
  const std::string animation = S(args, 1), skin = S(args, 2);
  const int32_t frame = I(args, 3);
  const float x = F(args, 4), y = F(args, 5), xs = F(args, 6), ys = F(args, 7), rotation = F(args, 8);
  const uint32_t colour = Arg_GetUInt32(args, 9);
  const float alpha = F(args, 10);
  // The result is -1 whether or not anything gets drawn, so scripts cannot use it to detect
  // failure.
  SetReal(result, -1);
  CSkeletonSprite* s = SkeletonSprite(sprite);
  if (s == nullptr) return;
  // The caller is passed as owner only when the sprite drawn is its own. Drawing any other
  // skeleton sprite passes null, so that the caller's skeleton is not tied to a sprite it does not
  // use.
  CInstance* owner = self != nullptr && self->i_spriteindex == sprite ? self : nullptr;
  // Called for its side effect: it makes the owner's skeleton if it does not exist yet, so it must
  // run before DrawFrame. The return value is not needed.
  if (owner != nullptr) owner->GetSkeletonAnimation();
  // The caller receives the skeleton events even when owner is null, and this must be in place
  // before the draw call that can raise them.
  EventTarget target(self);
  s->DrawFrame(animation.c_str(), skin.c_str(), colour, owner, float(frame), x, y, xs, ys, rotation, alpha);
}

HANDLER(F_DrawSkeletonTime) {
  UNUSED;
  const int32_t sprite = I(args, 0);
  const std::string animation = S(args, 1), skin = S(args, 2);
  const float time = F(args, 3);
  const float x = F(args, 4), y = F(args, 5), xs = F(args, 6), ys = F(args, 7), rotation = F(args, 8);
  const uint32_t colour = Arg_GetUInt32(args, 9);
  const float alpha = F(args, 10);
  SetReal(result, -1);
  CSkeletonSprite* s = SkeletonSprite(sprite);
  if (s == nullptr) return;
  EventTarget target(self);
  // Takes a time where F_DrawSkeleton takes a frame, and passes no owner, even if the calling
  // instance uses this very sprite.
  s->DrawTime(animation.c_str(), skin.c_str(), colour, time, x, y, xs, ys, rotation, alpha);
}

HANDLER(F_DrawSkeletonInstance) {
  (void)other;
  SetReal(result, -1);
  // Every argument given is read before the instance is looked up: a value's
  // valueOf may destroy it, or throw. Those left out take its own pose.
  const int32_t id = argc > 0 ? I(args, 0) : -1;
  const std::string givenAnimation = argc > 1 ? S(args, 1) : "", givenSkin = argc > 2 ? S(args, 2) : "";
  // Holds arguments 3 to 10 at position n - 3: x, argument 4, lands in given[1] and alpha,
  // argument 10, in given[7]. Position 6 stays unused because the colour, argument 9, goes to
  // givenColour.
  float given[8] = {};
  uint32_t givenColour = 0;
  // The limit of 10 keeps n - 3 within the 8 entries, so surplus arguments are ignored rather than
  // written past the end.
  for (int n = 3; n < argc && n <= 10; ++n) {
    // The colour is read as an unsigned integer because a float has only 24 bits of precision and
    // could not hold every 32-bit value exactly.
    if (n == 9) {
      givenColour = Arg_GetUInt32(args, n);
    } else {
      given[n - 3] = F(args, n);
    }
  }
  CInstance* instance = id >= 0 ? InstanceIdMap_Find(id) : nullptr;
  if (instance == nullptr) {
    ReleaseConsole.Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    return;
  }
  CSkeletonInstance* source = instance->GetSkeletonAnimation();
  if (source == nullptr) {
    ReleaseConsole.Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
    return;
  }
  // The number of arguments decides, not their content: an empty string that was passed is used as
  // it is. With 4 arguments, animation, skin and frame come from the call, while position, scale,
  // rotation, colour and alpha come from the instance.
  const std::string animation = argc > 1 ? givenAnimation : source->GetAnimationName(0);
  const std::string skin = argc > 2 ? givenSkin : source->GetSkinName();
  const float frame = argc > 3 ? given[0] : instance->i_imageindex;
  const float x = argc > 4 ? given[1] : instance->i_x, y = argc > 5 ? given[2] : instance->i_y;
  const float xs = argc > 6 ? given[3] : instance->i_imagescalex;
  const float ys = argc > 7 ? given[4] : instance->i_imagescaley;
  const float rotation = argc > 8 ? given[5] : instance->i_imageangle;
  const uint32_t colour = argc > 9 ? givenColour : instance->i_imageblend;
  const float alpha = argc > 10 ? given[7] : instance->i_imagealpha;
  CSkeletonSprite* s = SkeletonSprite(instance->i_spriteindex);
  if (s == nullptr) return;
  // Events go to the instance that called the built-in, not to the one being drawn.
  EventTarget target(self);
  s->DrawInstance(source, animation.c_str(), skin.c_str(), colour, frame, x, y, xs, ys, rotation, alpha);
}

HANDLER(F_DrawSkeletonCollision) {
  UNUSED;
  const int32_t sprite = I(args, 0);
  const std::string animation = S(args, 1);
  const float frame = F(args, 2);
  const float x = F(args, 3), y = F(args, 4), xs = F(args, 5), ys = F(args, 6), rotation = F(args, 7);
  const uint32_t colour = Arg_GetUInt32(args, 8);
  SetReal(result, -1);
  CSkeletonSprite* s = SkeletonSprite(sprite);
  if (s == nullptr) return;
  const uint32_t saved = g_DrawColour;
  // Only the low 24 bits change and the top byte of the current draw colour is kept: 0x80FFFFFF
  // with colour 0x0000FF becomes 0x800000FF. The whole value is put back after the draw, so later
  // drawing is unaffected.
  g_DrawColour = (saved & 0xFF000000u) | (colour & 0xFFFFFFu);
  EventTarget target(self);
  s->DrawCollision(animation.c_str(), Sprite_Get(sprite), frame, x, y, xs, ys, rotation);
  g_DrawColour = saved;
}

HANDLER(F_DrawEnableBlendModes) {
  UNUSED, (void)self;
  // One global switch, so it affects skeletons beyond the caller's. The -1 returned here is the
  // normal result, not a failure.
  g_SkeletonBlendModes = Arg_GetBool(args, 0);
  SetReal(result, -1);
}

HANDLER(F_DrawGetEnableBlendModes) {
  UNUSED, (void)self, (void)args;
  SetReal(result, g_SkeletonBlendModes ? 1 : 0);
}

// ---- lists ---------------------------------------------------------------------------

template <void (CSkeletonSprite::*Op)(CDS_List*) const>
void SpriteList(RValue& result, Args args, const char* notSkeleton, bool filledIsOne) {
  // The sprite is checked before the list, so a call with both wrong reports only the sprite. Op
  // then fills the list that was looked up.
  const int32_t sprite = I(args, 0), list = I(args, 1);
  SetReal(result, -1);
  const CSkeletonSprite* s = SkeletonSprite(sprite);
  if (s == nullptr) return Error_Report(notSkeleton, false);
  CDS_List* l = List(list);
  if (l == nullptr) return;
  (s->*Op)(l);
  // Only F_SlotData asks for 1 on success. The other list built-ins return -1 even after filling
  // the list, so their callers have to look at the list itself.
  if (filledIsOne) SetReal(result, 1);
}

HANDLER(F_AnimationList) {
  UNUSED, (void)self;
  SpriteList<&CSkeletonSprite::ListAnimations>(result, args, "skeleton_animation_list: Sprite is not a Skeleton",
                                                false);
}
HANDLER(F_SkinList) {
  UNUSED, (void)self;
  SpriteList<&CSkeletonSprite::ListSkins>(result, args, "skeleton_skin_list: Sprite is not a Skeleton", false);
}
HANDLER(F_BoneList) {
  UNUSED, (void)self;
  SpriteList<&CSkeletonSprite::ListBones>(result, args, "skeleton_skin_list: Sprite is not a Skeleton", false);
}
HANDLER(F_SlotList) {
  UNUSED, (void)self;
  SpriteList<&CSkeletonSprite::ListSlots>(result, args, "skeleton_skin_list: Sprite is not a Skeleton", false);
}
HANDLER(F_SlotData) {
  UNUSED, (void)self;
  SpriteList<&CSkeletonSprite::ListSlotData>(result, args, "skeleton_slot_map: Sprite is not a Skeleton", true);
}

HANDLER(F_SlotDataInstance) {
  UNUSED;
  const int32_t list = I(args, 0);
  SetReal(result, -1);
  CSkeletonInstance* sk = Own(self);
  // The lookup only proves that the list exists, since ListSlots takes the id and not the pointer.
  // With no skeleton the test stops early and the list is not looked up, so nothing is reported
  // about it.
  if (sk == nullptr || List(list) == nullptr) return;
  sk->ListSlots(list);
  SetReal(result, 1);
}

// ---- slots ---------------------------------------------------------------------------

HANDLER(F_SlotColourSet) {
  UNUSED;
  const std::string slot = S(args, 0);
  const uint32_t colour = Arg_GetUInt32(args, 1);
  const float alpha = F(args, 2);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  // Colour and alpha are stored by separate calls, and F_SlotColourGet and F_SlotAlphaGet read
  // them back separately too.
  sk->SetSlotColour(slot.c_str(), colour);
  sk->SetSlotAlpha(slot.c_str(), alpha);
  SetReal(result, 1);
}

HANDLER(F_SlotColourGet) {
  UNUSED;
  const char* slot = S(args, 0);
  CSkeletonInstance* sk = Own(self);
  if (sk == nullptr) return SetReal(result, -1);
  SetReal(result, double(sk->GetSlotColour(slot)));
}

HANDLER(F_SlotAlphaGet) {
  UNUSED;
  const char* slot = S(args, 0);
  CSkeletonInstance* sk = Own(self);
  SetReal(result, sk != nullptr ? sk->GetSlotAlpha(slot) : -1.0);
}

// ---- bounds --------------------------------------------------------------------------

HANDLER(F_GetMinMax) {
  UNUSED, (void)args;
  float box[4] = {0, 0, 0, 0};
  if (CSkeletonInstance* sk = Own(self)) {
    EventTarget target(self);
    // The four values are cleared again on failure, so anything GetMinMax wrote before giving up
    // cannot reach the script.
    if (!sk->GetMinMax(&box[0], &box[1], &box[2], &box[3])) box[0] = box[1] = box[2] = box[3] = 0;
  }
  RValue_Free(&result);
  RValue_MakeArray(&result);
  // The array has four numbers in every case, all 0 without a skeleton or bounds, so a script can
  // index it without checking its length.
  for (float v : box) Append(result, v);
}

HANDLER(F_GetNumBounds) {
  UNUSED, (void)args;
  CSkeletonInstance* sk = Own(self);
  SetReal(result, sk != nullptr ? sk->GetNumBounds() : 0);
}

HANDLER(F_GetBounds) {
  UNUSED;
  const int32_t index = I(args, 0);
  std::string name;
  int32_t count = 0;
  std::vector<float> points;
  CSkeletonInstance* sk = Own(self);
  // The outputs are collected in locals and used only if found is true; the short circuit keeps
  // GetBounds from being called on a null skeleton.
  const bool found = sk != nullptr && sk->GetBounds(index, &name, &count, &points);
  RValue_Free(&result);
  RValue_MakeArray(&result);
  // The layout is the count, then the name, then the point values in one flat run. When nothing is
  // found the array is still made, holding just 0 and an empty string.
  Append(result, found ? count : 0);
  AppendText(result, found ? name : std::string());
  if (found)
    for (float p : points) Append(result, p);
}

HANDLER(F_FindSlot) {
  UNUSED;
  const float px = F(args, 0), py = F(args, 1);
  const int32_t list = I(args, 2);
  // Bytecode starts a result at 0 but compiled code at undefined: 0 here
  // makes both kinds of game see the same value.
  SetReal(result, 0);
  CSkeletonInstance* sk = Own(self);
  // As in F_SlotDataInstance, the list is looked up only to make sure it exists; its id is what
  // gets passed on.
  if (sk == nullptr || List(list) == nullptr) return;
  CSprite* sprite = Sprite_Exists(self->i_spriteindex) ? Sprite_Get(self->i_spriteindex) : nullptr;
  CSkeletonSprite* s = SkeletonSprite(self->i_spriteindex);
  if (s == nullptr) return;
  // image_index can run past the end of the animation, so it is wrapped by the frame count of
  // track 0 before it is used to pose the skeleton.
  const float frame = WrapFloat(self->i_imageindex, sk->GetAnimationFrames(sprite, 0));
  EventTarget target(self);
  // The test uses the instance's present position, scale and angle, with null for both names.
  // Matches are delivered through the list; the result stays 0 even when slots are found.
  s->FindSlotsAtPoint(self, nullptr, nullptr, list, frame, self->i_x, self->i_y, self->i_imagescalex,
                      self->i_imagescaley, self->i_imageangle, px, py);
}

// A row of the registration table. Several rows may share a handler, as the colour and color
// spellings do, and each still counts as a separate function.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  // The count handed to Function_Add. It need not equal what the handler reads: skeleton_skin_get
  // is registered with 2 and reads none.
  int32_t argCount;
};

const Entry kSkeletonFunctions[] = {
    {"skeleton_animation_set", F_AnimationSet, 1},
    {"skeleton_animation_get", F_AnimationGet, 0},
    {"skeleton_animation_mix", F_AnimationMix, 3},
    {"skeleton_animation_set_ext", F_AnimationSetExt, 2},
    {"skeleton_animation_get_ext", F_AnimationGet, 1},
    {"skeleton_animation_get_duration", F_AnimationGetDuration, 1},
    {"skeleton_animation_get_frames", F_AnimationGetFrames, 1},
    {"skeleton_animation_clear", F_AnimationClear, 1},
    {"skeleton_skin_set", F_SkinSet, 2},
    {"skeleton_skin_get", F_SkinGet, 2},
    {"skeleton_attachment_set", F_AttachmentSet, 2},
    {"skeleton_attachment_get", F_AttachmentGet, 2},
    {"skeleton_attachment_create", F_AttachmentCreate, 8},
    {"skeleton_attachment_create_colour", F_AttachmentCreateColour, 10},
    {"skeleton_attachment_create_color", F_AttachmentCreateColour, 10},
    {"skeleton_collision_draw_set", F_CollisionDrawSet, 1},
    {"skeleton_bone_data_get", F_BoneMapConst<&CSkeletonInstance::GetBoneData>, 2},
    {"skeleton_bone_data_set", F_BoneMap<&CSkeletonInstance::SetBoneData>, 2},
    {"skeleton_bone_state_get", F_BoneMapConst<&CSkeletonInstance::GetBoneState>, 2},
    {"skeleton_bone_state_set", F_BoneMap<&CSkeletonInstance::SetBoneState>, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 4},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"draw_enable_skeleton_blendmodes", F_DrawEnableBlendModes, 1},
    {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableBlendModes, 0},
    {"skeleton_animation_list", F_AnimationList, 2},
    {"skeleton_skin_list", F_SkinList, 2},
    {"skeleton_bone_list", F_BoneList, 2},
    {"skeleton_slot_list", F_SlotList, 2},
    {"skeleton_slot_data", F_SlotData, 2},
    {"skeleton_slot_data_instance", F_SlotDataInstance, 1},
    {"skeleton_slot_colour_set", F_SlotColourSet, 3},
    {"skeleton_slot_color_set", F_SlotColourSet, 3},
    {"skeleton_slot_colour_get", F_SlotColourGet, 1},
    {"skeleton_slot_color_get", F_SlotColourGet, 1},
    {"skeleton_slot_alpha_get", F_SlotAlphaGet, 1},
    {"skeleton_animation_get_frame", F_AnimationGetFrame, 1},
    {"skeleton_animation_set_frame", F_AnimationSetFrame, 2},
    {"skeleton_get_minmax", F_GetMinMax, 0},
    {"skeleton_get_num_bounds", F_GetNumBounds, 0},
    {"skeleton_get_bounds", F_GetBounds, 1},
    {"skeleton_find_slot", F_FindSlot, 3},
};
// Stops the build when a row is added or dropped without updating the number. It cannot notice two
// rows swapped, which would exchange their ids.
static_assert(std::size(kSkeletonFunctions) == 43, "skeleton names");

}  // namespace

// Adds the rows from top to bottom, so the table's order becomes the registration order. Moving
// this call among the other graphics registrations would shift ids just as reordering the rows
// would.
void Skeleton_RegisterFunctions() {
  for (const Entry& e : kSkeletonFunctions) Function_Add(e.name, e.handler, e.argCount, -1);
}
