// Skeleton instances: frames to time, the animation event listener, and the
// operations behind the skeleton built-ins. See Skeleton_Instance.h.
//
// Frames per second of a skeleton: in games of the older data layout the
// current room's speed (30 without a room). Otherwise, in Update and
// GetAnimationFrames, the sprite's playback speed when a sprite is known and
// its speed counts per second, else the game speed; and the game speed in
// every other conversion (a whole number where frames are wrapped or counted).
#include "Animation/Skeleton_Instance.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Animation/Rig_Data.h"
#include "Animation/Rig_Player.h"
#include "Animation/Rig_Skeleton.h"
#include "Animation/Skeleton_Hold.h"
#include "Animation/Skeleton_Sprite.h"
#include "Base/Console.h"
#include "Code/Variable_GameLinks.h"
#include "Function/Function_Data_Structures.h"
#include "Graphics/Graphics_Texture.h"
#include "Javascript/Instance.h"
#include "Javascript/Value_Convert.h"
#include "Object/Object_Class.h"
#include "Object/Object_Event.h"
#include "Room/Room_Main.h"
#include "Runner/GameData_State.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"
#include "Support/FrameTimer.h"
#include "Support/Support_Data_Structures.h"

namespace {

// Skeleton events reach the game instance being drawn or tested as an Other
// event, with event_data naming a map of the event that lives while it runs.
void AnimationListener(RigPlayer*, int kind, int32_t track, const RigEvent* e) {
  if (kind != kRigEventKindEvent || e == nullptr || e->data == nullptr || CurrentSkeletonInstance == nullptr) return;
  const std::string& text = e->hasString && !e->stringValue.empty() ? e->stringValue : e->data->stringValue;
  const int32_t map = DSMap_CreateFromArgs(5, "name", 0.0, e->data->name.c_str(), "track", double(track), nullptr,
                                           "integer", double(e->intValue), nullptr, "float", double(e->floatValue),
                                           nullptr, "string", 0.0, text.c_str());
  // The event may destroy the map and make another that takes its index:
  // only the map handed to it is freed.
  const uint64_t serial = DSMap_Serial(map);
  g_GameRun.eventData = map;
  CInstance* self = CurrentSkeletonInstance;
  PerformEventInstance(self, self, EVENT_OTHER, kOtherAnimationEvent);
  DSMap_DestroyOwned(map, serial);
  g_GameRun.eventData = -1;
}

double MapNumber(CDS_Map* map, const char* key, bool* found) {
  RValue k;
  RValue_InitString(&k, key);
  DSMapElement* e = map->Find(&k);
  RValue_Free(&k);
  *found = e != nullptr;
  return e != nullptr ? RValue_ToReal(&e->value) : 0.0;
}

}  // namespace

float CSkeletonInstance::FramesPerSecond(CSprite* sprite, bool spriteRule) {
  if (!g_Header.version2) return g_RunRoom != nullptr ? float(g_RunRoom->speed) : 30.0f;
  if (spriteRule && sprite != nullptr && sprite->playbackSpeedType != 1) return sprite->playbackSpeed;
  return float(FrameTimer_GetFps(&GlobalFrameTimer));
}

CSkeletonInstance::CSkeletonInstance(const CSkeletonSprite* sprite) {
  if (sprite == nullptr || sprite->data == nullptr) return;
  loaded = sprite->loaded;
  Init(sprite->data);
}

CSkeletonInstance::CSkeletonInstance() = default;
CSkeletonInstance::~CSkeletonInstance() = default;

void CSkeletonInstance::Init(RigSkeletonData* skeletonData) {
  data = skeletonData;
  skeleton = std::make_unique<RigSkeleton>(data);
  rootScaleX = skeleton->bones[0].scaleX;
  rootScaleY = skeleton->bones[0].scaleY;
  mixTable = std::make_unique<RigMixTable>(data);
  player = std::make_unique<RigPlayer>(mixTable.get());
  player->rendererObject = this;
  player->listener = AnimationListener;
  if (!data->animations.empty()) SetAnimation(nullptr);
  if (data->defaultSkin != nullptr) skeleton->SetSkinByName(data->defaultSkin->name);
  skeleton->SetSlotsToSetupPose();
  bounds = std::make_unique<RigBounds>();
  hasBoundingBoxes = false;
  for (const auto& skin : data->skins)
    for (const RigSkinEntry& entry : skin->entries)
      if (entry.attachment != nullptr && entry.attachment->kind == RigAttachmentKind::BoundingBox)
        hasBoundingBoxes = true;
  // The bounds hold the setup pose's polygons from the start, for whatever
  // reads them before the first pose.
  skeleton->UpdateWorldTransform();
  bounds->Update(*skeleton, true);
  // Nothing is posed yet: the first update poses whatever its arguments.
  forceUpdate = true;
}

void CSkeletonInstance::CopyFrom(const CSkeletonInstance& source) {
  if (source.data == nullptr) return;
  loaded = source.loaded;
  Init(source.data);
  if (const RigTrackEntry* e = source.player->GetTrack(0)) SetAnimationOnTrack(e->animation->name.c_str(), 0);
  const RigSkin* skin = source.skeleton->skin;
  if (skin == nullptr)
    skeleton->SetSkinByName("");
  else if (!skin->name.empty())
    skeleton->SetSkinByName(skin->name);
  else if (data->defaultSkin != nullptr)
    skeleton->SetSkin(data->defaultSkin);
  skeleton->SetSlotsToSetupPose();
  for (const auto& a : source.created) {
    const RigAtlasRegion* r = a->region;
    const RigAtlasPage* p = r->page;
    AddRegionAttachment(a->name.c_str(), p->name.c_str(), p->textureId, p->textureSerial, p->width, p->height,
                        r->width, r->height, r->u, r->v, r->u2, r->v2, a->x, a->y, a->scaleX, a->scaleY, a->rotation, a->colour.r, a->colour.g,
                        a->colour.b, a->colour.a);
  }
  for (const auto& slotData : data->slots) {
    const RigSlot& s = source.skeleton->slots[size_t(slotData->index)];
    if (s.attachment != nullptr) SetAttachment(slotData->name.c_str(), s.attachment->name.c_str(), false);
  }
  mixTable->mixes = source.mixTable->mixes;
  drawCollision = source.drawCollision;
  // The copy stands where its source stands in the animation: its track
  // time, the frame that time stands for and the direction of play are taken
  // as they are. Walking the copy's player from frame 0 to the source's last
  // frame counted the frames at the game speed where the source's were
  // counted at its sprite's, which left the copy out of phase for good; and
  // it passed the events on the way to whatever instance was being drawn.
  RigTrackEntry* mine = player->GetTrack(0);
  const RigTrackEntry* theirs = source.player->GetTrack(0);
  if (mine != nullptr && theirs != nullptr) {
    mine->trackTime = theirs->trackTime;
    mine->applied = theirs->applied;
  }
  lastFrame = source.lastFrame;
  wrapDirection = source.wrapDirection;
  // Posed as the source is: its position, mirror, instance scale times the
  // setup root scale, and angle.
  player->Apply(*skeleton);
  const RigBone& from = source.skeleton->bones[0];
  RigBone& root = skeleton->bones[0];
  skeleton->x = source.skeleton->x;
  skeleton->y = source.skeleton->y;
  skeleton->scaleX = source.skeleton->scaleX;
  skeleton->scaleY = source.skeleton->scaleY;
  root.scaleX = from.scaleX;
  root.scaleY = from.scaleY;
  root.rotation = from.rotation;
  skeleton->UpdateWorldTransform();
  bounds->Update(*skeleton, true);
  // A source not yet posed since it was made or given an animation or frame
  // leaves the copy waiting for its first pose too.
  forceUpdate = source.forceUpdate;
}

// ---- frames --------------------------------------------------------------------------

void CSkeletonInstance::Update(CInstance* instance, CSprite* sprite, float frame, float x, float y, float xs,
                               float ys, float angle) {
  if (skeleton == nullptr) return;
  SkeletonHold<CSkeletonInstance> hold(this);
  const float sx = xs * rootScaleX, sy = ys * rootScaleY;
  const float signX = sx < 0 ? -1.0f : 1.0f, signY = sy < 0 ? -1.0f : 1.0f;
  const float ax = std::fabs(sx), ay = std::fabs(sy), rotation = -angle;
  RigBone& root = skeleton->bones[0];
  const bool unchanged = !forceUpdate && frame == lastFrame && x == skeleton->x && y == skeleton->y &&
                         ax == root.scaleX && ay == root.scaleY && signX == skeleton->scaleX &&
                         signY == skeleton->scaleY && rotation == root.rotation;
  if (unchanged) {
    if (instance == nullptr || inUpdateEvent) return;
    inUpdateEvent = true;
    PerformEventInstance(instance, instance, EVENT_OTHER, kOtherAnimationUpdate);
    inUpdateEvent = false;
  } else {
    if (instance != nullptr && sprite == nullptr) sprite = Sprite_Get(instance->i_spriteindex);
    // A frame that is no finite number (image_index NaN) moves nothing and is
    // not kept: the next finite frame goes on from the last one.
    if (!std::isfinite(frame)) frame = lastFrame;
    if (const RigTrackEntry* e = player->GetTrack(0)) {
      const float len = FramesPerSecond(sprite, true) * e->animation->duration;
      if (len > 0) {
        float now = WrapFloat(frame, len);
        const float old = WrapFloat(lastFrame, len);
        int32_t step = 0;
        if (std::fabs(now - old) < len / 2) step = now > old ? 1 : now < old ? -1 : 0;
        if (now < old && wrapDirection == 1) now += len;
        const float target = old - now < len - 1 ? now : now + len;
        wrapDirection = step;
        const RigAnimation* timing = currentAnimation != nullptr ? currentAnimation : e->animation;
        player->Advance((target - old) / len * timing->duration);
      }
    }
    player->Apply(*skeleton);
    lastFrame = frame;
    skeleton->x = x;
    skeleton->y = y;
    skeleton->scaleX = signX;
    skeleton->scaleY = signY;
    root.scaleX = ax;
    root.scaleY = ay;
    root.rotation = rotation;
    forceUpdate = false;
    // The animation events this step passed reach the game only now, with
    // the pose and the frame it stands for recorded. Run while the step was
    // still under way, an event that set another animation had its frame
    // count reset overwritten by the old frame (the new animation started as
    // far in as the old one was), and a draw or a collision test in it saw
    // the pose as not yet made and advanced the animation a second time.
    if (player->HasPendingEvents()) {
      skeleton->UpdateWorldTransform();
      bounds->Update(*skeleton, true);
      player->DeliverEvents();
      if (skeleton == nullptr) return;
      // An animation, frame or skin an event set shows from this pose on.
      if (forceUpdate) {
        player->Apply(*skeleton);
        root.scaleX = ax;
        root.scaleY = ay;
        root.rotation = rotation;
      }
    }
    if (instance != nullptr && !inUpdateEvent) {
      inUpdateEvent = true;
      PerformEventInstance(instance, instance, EVENT_OTHER, kOtherAnimationUpdate);
      inUpdateEvent = false;
    }
  }
  if (skeleton == nullptr) return;
  skeleton->UpdateWorldTransform();
  bounds->Update(*skeleton, true);
}

void CSkeletonInstance::UpdateByTime(float time, float x, float y, float xs, float ys, float angle) {
  if (skeleton == nullptr) return;
  const RigTrackEntry* e = player->GetTrack(0);
  const float frames = e != nullptr ? FramesPerSecond(nullptr, false) * e->animation->duration : 0.0f;
  const float duration = currentAnimation != nullptr ? currentAnimation->duration : 0.0f;
  // Rounded as whole frames; a time that is no finite number gives a frame
  // that is none either, which the pose does not keep.
  const float frame = duration > 0 ? std::trunc(time / duration * frames + 0.5f) : 0.0f;
  Update(nullptr, nullptr, frame, x, y, xs, ys, angle);
}

void CSkeletonInstance::SetAnimation(const char* name) {
  if (data == nullptr) return;
  const RigAnimation* a = name != nullptr ? data->FindAnimation(name)
                                          : (data->animations.empty() ? nullptr : data->animations.front().get());
  if (a == nullptr) return;
  lastFrame = 0;
  currentAnimation = a;
  player->SetAnimation(0, a, true);
  forceUpdate = true;  // the pose shows the new animation at the next update, whatever its frame
}

void CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track) {
  if (data == nullptr || track < 0) return;
  const RigAnimation* a = nullptr;
  if (name != nullptr)
    a = data->FindAnimation(name);
  else if (track == 0 && !data->animations.empty())
    a = data->animations.front().get();
  if (a == nullptr) return;
  if (track == 0) {
    lastFrame = 0;
    currentAnimation = a;
  }
  player->SetAnimation(track, a, true);
  forceUpdate = true;
}

void CSkeletonInstance::ClearTrack(int32_t track) {
  if (player != nullptr && track >= 0 && track < player->TrackCount()) player->ClearTrack(track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
  if (mixTable != nullptr && from != nullptr && to != nullptr) mixTable->SetMix(from, to, duration);
}

std::string CSkeletonInstance::GetAnimationName(int32_t track) const {
  const RigTrackEntry* e = player != nullptr ? player->GetTrack(track) : nullptr;
  return e != nullptr ? e->animation->name : std::string();
}

float CSkeletonInstance::GetAnimationFrames(CSprite* sprite, int32_t track) const {
  const RigTrackEntry* e = player != nullptr ? player->GetTrack(track) : nullptr;
  return e != nullptr ? FramesPerSecond(sprite, true) * e->animation->duration : 0.0f;
}

float CSkeletonInstance::GetAnimationFrame(int32_t track) const {
  const float fps = std::trunc(FramesPerSecond(nullptr, false));
  const RigTrackEntry* e = player != nullptr ? player->GetTrack(track) : nullptr;
  if (fps < 1 || e == nullptr) return 0;
  return WrapFloat(e->trackTime * fps, fps * e->animation->duration);
}

void CSkeletonInstance::SetAnimationFrame(int32_t track, float frame) {
  const float fps = std::trunc(FramesPerSecond(nullptr, false));
  RigTrackEntry* e = player != nullptr ? player->GetTrack(track) : nullptr;
  // A frame that is no finite number names no time: kept, it would hold the
  // track at NaN for good (no key found, no event passed).
  if (fps < 1 || e == nullptr || !std::isfinite(frame)) return;
  e->trackTime = WrapFloat(frame, e->animation->duration * fps) / fps;
  forceUpdate = true;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const {
  const RigAnimation* a = data != nullptr && name != nullptr ? data->FindAnimation(name) : nullptr;
  if (a == nullptr) {
    ReleaseConsole.Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
    return 0;
  }
  return a->duration;
}

// Kept as the number the script reads: at a game speed of billions of frames
// a second the count passes the 32-bit range.
double CSkeletonInstance::GetAnimationFramesByName(const char* name) const {
  const RigAnimation* a = data != nullptr && name != nullptr ? data->FindAnimation(name) : nullptr;
  if (a == nullptr) {
    ReleaseConsole.Output("WARNING: Could not find animation \"%s\"\n", name != nullptr ? name : "");
    return 0;
  }
  return std::trunc(static_cast<double>(std::trunc(FramesPerSecond(nullptr, false)) * a->duration + 0.5f));
}

// ---- skins and attachments -------------------------------------------------------------

void CSkeletonInstance::SetSkin(const char* name) {
  if (skeleton == nullptr) return;
  if (name != nullptr)
    skeleton->SetSkinByName(name);
  else if (data->defaultSkin != nullptr)
    skeleton->SetSkin(data->defaultSkin);
  skeleton->SetSlotsToSetupPose();
  forceUpdate = true;
}

std::string CSkeletonInstance::GetSkinName() const {
  return skeleton != nullptr && skeleton->skin != nullptr ? skeleton->skin->name : std::string();
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* attachment, bool createdOnly) {
  if (skeleton == nullptr || slotName == nullptr) return;
  const int32_t index = skeleton->FindSlotIndex(slotName);
  if (index < 0) return;
  RigSlot& slot = skeleton->slots[size_t(index)];
  if (attachment == nullptr) {
    slot.attachment = nullptr;
    return;
  }
  if (!createdOnly) {
    if (skeleton->skin != nullptr) {
      if (RigAttachment* a = skeleton->skin->GetAttachment(index, attachment)) {
        slot.attachment = a;
        return;
      }
    }
    for (const auto& skin : data->skins) {
      if (skin.get() == skeleton->skin) continue;
      if (RigAttachment* a = skin->GetAttachment(index, attachment)) {
        slot.attachment = a;
        return;
      }
    }
  }
  for (const auto& a : created) {
    if (a->name == attachment) {
      slot.attachment = a.get();
      return;
    }
  }
}

std::string CSkeletonInstance::GetAttachment(const char* slotName) const {
  if (skeleton == nullptr || slotName == nullptr) return std::string();
  const int32_t index = skeleton->FindSlotIndex(slotName);
  if (index < 0) return std::string();
  const RigAttachment* a = skeleton->slots[size_t(index)].attachment;
  return a != nullptr ? a->name : std::string();
}

const char* CSkeletonInstance::FindAttachment(const char* slotName, const char* attachment) const {
  if (skeleton == nullptr || slotName == nullptr || attachment == nullptr) return nullptr;
  const int32_t index = skeleton->FindSlotIndex(slotName);
  if (index >= 0) {
    for (const auto& skin : data->skins)
      if (skin->GetAttachment(index, attachment) != nullptr) return attachment;
  }
  for (const auto& a : created)
    if (a->name == attachment) return attachment;
  return nullptr;
}

bool CSkeletonInstance::CreateAttachment(const char* name, CSprite* sprite, int32_t image, uint32_t colour, float xo,
                                         float yo, float xs, float ys, float angle, float alpha) {
  const char* spriteName = sprite->name != nullptr ? sprite->name : "";
  const TexturePageEntry* entry = nullptr;
  if (sprite->spriteType == SPRITE_BITMAP && sprite->pageEntries != nullptr && sprite->frameCount > 0)
    entry = sprite->pageEntries[image % sprite->frameCount];
  const TexturePage* page = entry != nullptr ? Texture_Get(entry->texture) : nullptr;
  if (page == nullptr) {
    ReleaseConsole.Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", spriteName);
    return false;
  }
  if (entry->srcW != entry->frameW || entry->srcH != entry->frameH)
    ReleaseConsole.Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n", spriteName);
  const float tw = page->texelW, th = page->texelH;
  AddRegionAttachment(name, spriteName, entry->texture, page->serial, page->width, page->height, entry->srcW,
                      entry->srcH,
                      entry->srcX * tw, entry->srcY * th, (entry->srcX + entry->srcW) * tw,
                      (entry->srcY + entry->srcH) * th, xo - entry->tgtX, yo - entry->tgtY, xs, ys, angle,
                      float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                      float((colour >> 16) & 0xFF) / 255.0f, alpha);
  return true;
}

void CSkeletonInstance::AddRegionAttachment(const char* name, const char* pageName, int32_t textureId,
                                            uint32_t textureSerial, int32_t pageWidth, int32_t pageHeight, int32_t width, int32_t height,
                                            float u, float v, float u2, float v2, float x, float y, float xs,
                                            float ys, float rotation, float r, float g, float b, float a) {
  std::unique_ptr<RigAtlas> atlas(
      RigAtlas::CreateSingle(pageName, textureId, textureSerial, pageWidth, pageHeight, name, width, height, u, v,
                             u2, v2));
  std::unique_ptr<RigRegionAttachment> attachment(Rig_NewRegionAttachment(atlas.get(), name, name));
  attachment->width = float(width);
  attachment->height = float(height);
  attachment->x = x;
  attachment->y = y;
  attachment->scaleX = xs;
  attachment->scaleY = ys;
  attachment->rotation = rotation;
  attachment->colour = RigColour{r, g, b, a};
  attachment->UpdateOffset();
  created.push_back(std::move(attachment));
  createdAtlases.push_back(std::move(atlas));
}

// ---- slots and bones -------------------------------------------------------------------

void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour) {
  RigSlot* s = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
  if (s == nullptr) return;
  s->colour.r = float(colour & 0xFF) / 255.0f;
  s->colour.g = float((colour >> 8) & 0xFF) / 255.0f;
  s->colour.b = float((colour >> 16) & 0xFF) / 255.0f;
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha) {
  RigSlot* s = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
  if (s != nullptr) s->colour.a = alpha;
}

int64_t CSkeletonInstance::GetSlotColour(const char* slotName) const {
  const RigSlot* s = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
  // An unknown slot answers the -1 colour word read unsigned: white, opaque.
  if (s == nullptr) return int64_t(0xFFFFFFFFu);
  RigColour c = s->colour;
  c.Clamp();
  return int64_t(0xFF000000u | uint32_t(c.b * 255) << 16 | uint32_t(c.g * 255) << 8 | uint32_t(c.r * 255));
}

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const {
  const RigSlot* s = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
  return s != nullptr ? s->colour.a : 1.0f;
}

void CSkeletonInstance::ListSlots(int32_t list) const {
  if (skeleton == nullptr) return;
  CDS_List* l = DSList_Get(list);
  if (l == nullptr) return;
  for (const RigSlot& s : skeleton->slots) {
    const char* attachment = s.attachment != nullptr ? s.attachment->name.c_str() : "(none)";
    const int32_t map = DSMap_CreateFromArgs(3, "name", 0.0, s.data->name.c_str(), "bone", 0.0,
                                             s.bone->data->name.c_str(), "attachment", 0.0, attachment);
    RValue v;
    RValue_MakeReal(&v, double(map));
    l->Add(&v);
  }
}

bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t map) const {
  DsLockScope lock;
  const RigBoneData* b = data != nullptr && boneName != nullptr ? data->FindBone(boneName) : nullptr;
  if (b == nullptr || DSMap_Get(map) == nullptr) return false;
  DSMap_Clear(map);
  DSMap_AddReal(map, "length", b->length);
  DSMap_AddReal(map, "x", b->x);
  DSMap_AddReal(map, "y", b->y);
  DSMap_AddReal(map, "angle", b->rotation);
  DSMap_AddReal(map, "xscale", b->scaleX);
  DSMap_AddReal(map, "yscale", b->scaleY);
  DSMap_AddString(map, "parent", b->parent != nullptr ? b->parent->name.c_str() : "");
  return true;
}

bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t map) {
  DsLockScope lock;
  RigBoneData* b = data != nullptr && boneName != nullptr ? data->FindBone(boneName) : nullptr;
  CDS_Map* m = DSMap_Get(map);
  if (b == nullptr || m == nullptr) return false;
  float* fields[] = {&b->length, &b->x, &b->y, &b->rotation, &b->scaleX, &b->scaleY};
  const char* keys[] = {"length", "x", "y", "angle", "xscale", "yscale"};
  for (size_t i = 0; i < 6; ++i) {
    bool found = false;
    const double v = MapNumber(m, keys[i], &found);
    if (found) *fields[i] = float(v);
  }
  return true;
}

bool CSkeletonInstance::GetBoneState(const char* boneName, int32_t map) const {
  DsLockScope lock;
  const RigBone* b = skeleton != nullptr && boneName != nullptr ? skeleton->FindBone(boneName) : nullptr;
  if (b == nullptr || DSMap_Get(map) == nullptr) return false;
  DSMap_Clear(map);
  const std::pair<const char*, float> values[] = {
      {"x", b->x},
      {"y", b->y},
      {"angle", b->rotation},
      {"xscale", b->scaleX},
      {"yscale", b->scaleY},
      {"worldX", b->worldX},
      {"worldY", b->worldY},
      {"worldAngleX", b->WorldRotationX()},
      {"worldAngleY", b->WorldRotationY()},
      {"worldScaleX", b->WorldScaleX()},
      {"worldScaleY", b->WorldScaleY()},
      {"appliedAngle", b->appliedRotation},
  };
  for (const auto& [key, value] : values) DSMap_AddReal(map, key, value);
  if (b->parent != nullptr) DSMap_AddString(map, "parent", b->parent->data->name.c_str());
  return true;
}

bool CSkeletonInstance::SetBoneState(const char* boneName, int32_t map) {
  DsLockScope lock;
  RigBone* b = skeleton != nullptr && boneName != nullptr ? skeleton->FindBone(boneName) : nullptr;
  CDS_Map* m = DSMap_Get(map);
  if (b == nullptr || m == nullptr) return false;
  float* fields[] = {&b->x, &b->y, &b->rotation, &b->scaleX, &b->scaleY};
  const char* keys[] = {"x", "y", "angle", "xscale", "yscale"};
  for (size_t i = 0; i < 5; ++i) {
    bool found = false;
    const double v = MapNumber(m, keys[i], &found);
    if (found) *fields[i] = float(v);
  }
  return true;
}
