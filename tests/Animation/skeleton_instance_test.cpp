// Skeleton instances over the hand-written hero: frames turned into time
// (forwards, across the loop point, long jumps and backwards), repeated
// updates, forced frames, events with their values, crossfades, skins and
// attachments, slot colours, bone maps, the pose's orientation, bounds
// rounding and the collision tests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Animation/Rig_Player.h"
#include "Animation/Rig_Skeleton.h"
#include "Animation/Skeleton_Instance.h"
#include "Animation/Skeleton_Sprite.h"
#include "Animation/SkeletonFixtures.h"
#include "Function/Function_Data_Structures.h"
#include "Runner/GameData_State.h"
#include "Sprite/Sprite_Class.h"
#include "Support/FrameTimer.h"
#include "Support/Support_Data_Structures.h"

namespace {

using namespace skeleton_fixtures;

class SkeletonInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Header.version2 = false;  // 30 frames a second without a room
    g_RigYDown = true;
    testing::internal::CaptureStdout();
    loaded_ = LoadHero(&sprite_);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded_) << Skeleton_ErrorText();
  }
  void TearDown() override { g_Header.version2 = false; }
  static float TrackTime(const CSkeletonInstance& k) { return k.player->GetTrack(0)->trackTime; }
  static RigBone& Bone(CSkeletonInstance& k, const char* name) { return *k.skeleton->FindBone(name); }

  CSkeletonSprite sprite_;
  bool loaded_ = false;
};

// "spin" lasts 2 s: 60 frames at 30 frames a second.
TEST_F(SkeletonInstanceTest, FrameStepsBecomeSecondsAcrossTheLoopPoint) {
  CSkeletonInstance k(&sprite_);
  k.SetAnimation("spin");
  struct Step {
    float frame;
    float advance;  // in frames
  } steps[] = {
      {10, 10}, {12, 2},   // forwards
      {56, 44},            // a jump of half the length or more has no direction
      {58, 2},             // forwards again
      {2, 4},              // on across the loop point
      {10, 8}, {50, 40},   // a long step forwards
      {48, -2},            // backwards
      {48, 0},             // the same frame: nothing
  };
  float before = TrackTime(k);
  for (const Step& s : steps) {
    k.Update(nullptr, nullptr, s.frame, 0, 0, 1, 1, 0);
    EXPECT_NEAR(s.advance / 30.0f, TrackTime(k) - before, 1e-5f) << "frame " << s.frame;
    before = TrackTime(k);
  }
}

TEST_F(SkeletonInstanceTest, RepeatedUpdatesPoseOnceAndASetFrameForcesTheNext) {
  CSkeletonInstance k(&sprite_);
  k.SetAnimation("spin");
  k.Update(nullptr, nullptr, 15, 5, 5, 1, 1, 0);  // 0.5 s: 45 degrees
  EXPECT_NEAR(45.0f, Bone(k, "arm").rotation, 1e-3f);
  Bone(k, "arm").rotation = 7;  // kept: an identical update does not pose again
  k.Update(nullptr, nullptr, 15, 5, 5, 1, 1, 0);
  EXPECT_EQ(7.0f, Bone(k, "arm").rotation);
  // A frame past the length wraps (70 -> 10 = 1/3 s) and forces the next update.
  k.SetAnimationFrame(0, 70);
  EXPECT_NEAR(10.0f / 30.0f, TrackTime(k), 1e-5f);
  EXPECT_NEAR(10.0f, k.GetAnimationFrame(0), 1e-3f);
  k.Update(nullptr, nullptr, 15, 5, 5, 1, 1, 0);
  EXPECT_NEAR(30.0f, Bone(k, "arm").rotation, 1e-3f);
}

TEST_F(SkeletonInstanceTest, EventsCarryTheirValuesAndDefaults) {
  struct Seen {
    int32_t track;
    std::string name, text;
    int32_t integer;
    float number;
  };
  static std::vector<Seen> seen;
  seen.clear();
  RigMixTable table(sprite_.data);
  RigPlayer player(&table);
  player.listener = [](RigPlayer*, int kind, int32_t track, const RigEvent* e) {
    ASSERT_EQ(kRigEventKindEvent, kind);
    const std::string& text = e->hasString ? e->stringValue : e->data->stringValue;
    seen.push_back({track, e->data->name, text, e->intValue, e->floatValue});
  };
  player.SetAnimation(1, sprite_.data->FindAnimation("spin"), true);
  const float steps[] = {0.4f, 0.2f, 1.0f, 1.0f};  // to 0.4, 0.6, 1.6, 2.6 s
  for (float s : steps) player.Update(s);
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ("step", seen[0].name);
  EXPECT_EQ(1, seen[0].track);
  EXPECT_EQ(7, seen[0].integer);          // the key's own value
  EXPECT_EQ(1.5f, seen[0].number);        // the event's default
  EXPECT_EQ("thud", seen[0].text);        // the event's default text
  EXPECT_EQ("quiet", seen[1].name);
  EXPECT_EQ("", seen[1].text);            // no text anywhere
  EXPECT_EQ(0, seen[1].integer);
  EXPECT_EQ("step", seen[2].name);        // 2.5 s: once more after the loop
  EXPECT_EQ(1, seen[2].track);
}

TEST_F(SkeletonInstanceTest, ACrossfadeBlendsTheTwoAnimationsForItsDuration) {
  CSkeletonInstance k(&sprite_);
  k.SetMix("spin", "idle", 0.5f);
  k.SetAnimation("spin");
  k.Update(nullptr, nullptr, 30, 0, 0, 1, 1, 0);  // 1 s: arm at 90
  EXPECT_NEAR(90.0f, Bone(k, "arm").rotation, 1e-3f);
  k.SetAnimation("idle");
  k.player->Update(0.25f);
  k.player->Apply(*k.skeleton);
  // Half way: spin at 1.25 s (112.5) half back to the setup pose; idle's body half way to 2.5.
  EXPECT_NEAR(56.25f, Bone(k, "arm").rotation, 1e-3f);
  EXPECT_NEAR(1.25f, Bone(k, "body").y, 1e-3f);
  k.player->Update(0.5f);
  k.player->Apply(*k.skeleton);
  EXPECT_NEAR(0.0f, Bone(k, "arm").rotation, 1e-3f);
  EXPECT_NEAR(7.5f, Bone(k, "body").y, 1e-3f);
  EXPECT_EQ(nullptr, k.player->GetTrack(0)->mixingFrom);
  // Without a mix the change is immediate.
  CSkeletonInstance plain(&sprite_);
  plain.Update(nullptr, nullptr, 30, 0, 0, 1, 1, 0);
  plain.SetAnimation("idle");
  EXPECT_EQ(nullptr, plain.player->GetTrack(0)->mixingFrom);
}

TEST_F(SkeletonInstanceTest, TracksNamesAndFrameCounts) {
  CSkeletonInstance k(&sprite_);
  EXPECT_EQ("spin", k.GetAnimationName(0));  // the first animation at start
  k.SetAnimationOnTrack("blink", 1);
  EXPECT_EQ("blink", k.GetAnimationName(1));
  EXPECT_EQ("", k.GetAnimationName(5));
  EXPECT_EQ("", k.GetAnimationName(-1));
  k.ClearTrack(1);
  EXPECT_EQ("", k.GetAnimationName(1));
  k.SetAnimation("nothing");
  EXPECT_EQ("spin", k.GetAnimationName(0));
  EXPECT_EQ(60.0f, k.GetAnimationFrames(nullptr, 0));
  // At 60 frames a second (newer data layout) half a second is 30 frames.
  g_Header.version2 = true;
  FrameTimer_SetFps(&GlobalFrameTimer, 60);
  EXPECT_EQ(30, k.GetAnimationFramesByName("blink"));
}

TEST_F(SkeletonInstanceTest, UnknownAnimationsWarnOnTheConsole) {
  CSkeletonInstance k(&sprite_);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, k.GetAnimationFramesByName("nothing"));
  EXPECT_EQ(0.0f, k.GetAnimationDuration("gone"));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("WARNING: Could not find animation \"nothing\"\n")) << out;
  EXPECT_NE(std::string::npos, out.find("WARNING: Could not find animation \"gone\"\n")) << out;
}

TEST_F(SkeletonInstanceTest, SkinsAndCreatedAttachments) {
  CSkeletonInstance k(&sprite_);
  RigSlot* arm = k.skeleton->FindSlot("arm");
  EXPECT_EQ("default", k.GetSkinName());
  k.SetSkin("alt");
  EXPECT_EQ("alt", k.GetSkinName());
  ASSERT_NE(nullptr, arm->attachment);
  EXPECT_EQ(60.0f, static_cast<RigRegionAttachment*>(arm->attachment)->width);
  k.SetSkin(nullptr);
  EXPECT_EQ("default", k.GetSkinName());
  EXPECT_EQ(40.0f, static_cast<RigRegionAttachment*>(arm->attachment)->width);
  // A created attachment with a skin attachment's name: the skin wins unless created only.
  k.AddRegionAttachment("arm", "page", -1, 0, 8, 8, 8, 8, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1);
  k.SetAttachment("arm", "arm", false);
  EXPECT_NE(k.created[0].get(), arm->attachment);
  k.SetAttachment("arm", "arm", true);
  EXPECT_EQ(k.created[0].get(), arm->attachment);
  k.SetAttachment("arm", nullptr, false);
  EXPECT_EQ("", k.GetAttachment("arm"));
  k.SetAttachment("arm", "nowhere", false);  // found nowhere: unchanged
  EXPECT_EQ("", k.GetAttachment("arm"));
  EXPECT_STREQ("body", k.FindAttachment("body", "body"));
  EXPECT_STREQ("arm", k.FindAttachment("body", "arm"));  // a created attachment serves every slot
  EXPECT_EQ(nullptr, k.FindAttachment("body", "ghost"));
  // A copy keeps track 0, the skin, created attachments and, by name, what
  // slots show (a skin's attachment before a created one).
  k.SetSkin("alt");
  k.SetAnimation("idle");
  k.SetAttachment("arm", "arm", true);
  CSkeletonInstance copy;
  copy.CopyFrom(k);
  EXPECT_EQ("alt", copy.GetSkinName());
  EXPECT_EQ("idle", copy.GetAnimationName(0));
  ASSERT_EQ(1u, copy.created.size());
  const RigAttachment* shown = copy.skeleton->FindSlot("arm")->attachment;
  ASSERT_NE(nullptr, shown);
  EXPECT_EQ("arm", shown->name);
  EXPECT_EQ(60.0f, static_cast<const RigRegionAttachment*>(shown)->width);
}

TEST_F(SkeletonInstanceTest, SlotColoursReadBackAsColourNumbers) {
  CSkeletonInstance k(&sprite_);
  struct Case {
    RigColour colour;
    int64_t expected;
  } cases[] = {
      {{1, 0.5f, 0, 0.2f}, 255 + 127 * 256 + 0xFF000000ll},
      {{1, 1, 1, 1}, 0xFFFFFFFFll},
      {{2, -1, 0.25f, 1}, 255 + 63 * 65536 + 0xFF000000ll},  // clamped first
  };
  for (const Case& c : cases) {
    k.skeleton->FindSlot("arm")->colour = c.colour;
    EXPECT_EQ(c.expected, k.GetSlotColour("arm"));
  }
  EXPECT_EQ(0xFFFFFFFFll, k.GetSlotColour("ghost"));  // white, opaque
  EXPECT_EQ(1.0f, k.GetSlotAlpha("ghost"));
  k.SetSlotColour("arm", 0x0080FF);
  k.SetSlotAlpha("arm", 0.5f);
  const RigColour& c = k.skeleton->FindSlot("arm")->colour;
  EXPECT_EQ(1.0f, c.r);
  EXPECT_NEAR(128.0f / 255.0f, c.g, 1e-6f);
  EXPECT_EQ(0.0f, c.b);
  EXPECT_EQ(0.5f, c.a);
}

TEST_F(SkeletonInstanceTest, BoneMapsReadAndWriteSetupAndPose) {
  CSkeletonInstance k(&sprite_);
  k.Update(nullptr, nullptr, 0, 100, 50, 1, 1, 0);
  const int32_t map = DSMap_Create();
  ASSERT_TRUE(k.GetBoneData("arm", map));
  CDS_Map* m = DSMap_Get(map);
  EXPECT_EQ(7, m->Size());
  ASSERT_TRUE(k.GetBoneState("arm", map));
  EXPECT_EQ(13, m->Size());
  ASSERT_TRUE(k.GetBoneState("root", map));
  EXPECT_EQ(12, m->Size());  // no parent
  DSMap_Clear(map);
  DSMap_AddReal(map, "x", 25);
  DSMap_AddReal(map, "angle", 90);
  ASSERT_TRUE(k.SetBoneState("arm", map));
  EXPECT_EQ(25.0f, Bone(k, "arm").x);
  EXPECT_EQ(90.0f, Bone(k, "arm").rotation);
  EXPECT_EQ(0.0f, Bone(k, "arm").y);
  ASSERT_TRUE(k.SetBoneData("arm", map));
  EXPECT_EQ(25.0f, sprite_.data->FindBone("arm")->x);
  EXPECT_FALSE(k.GetBoneData("ghost", map));
  EXPECT_FALSE(k.GetBoneData("arm", map + 1000));
  DSMap_Destroy(map);
}

// World y grows downwards; image angles turn counter-clockwise on screen and
// negative scales mirror.
TEST_F(SkeletonInstanceTest, PosesFollowPositionAngleAndScale) {
  struct Case {
    float xs, ys, angle;
    float armX, armY;  // world position of the arm bone, 10 to the right of the body
  } cases[] = {
      {1, 1, 0, 110, 50}, {1, 1, 90, 100, 40}, {-1, 1, 0, 90, 50}, {2, 1, 0, 120, 50}, {1, 1, 180, 90, 50},
  };
  for (const Case& c : cases) {
    CSkeletonInstance k(&sprite_);
    k.Update(nullptr, nullptr, 0, 100, 50, c.xs, c.ys, c.angle);
    EXPECT_NEAR(c.armX, Bone(k, "arm").worldX, 1e-3f) << c.angle << " " << c.xs;
    EXPECT_NEAR(c.armY, Bone(k, "arm").worldY, 1e-3f) << c.angle << " " << c.xs;
  }
}

TEST_F(SkeletonInstanceTest, BoundingBoxesRoundEachSide) {
  const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "box", "bone": "root",
      "attachment": "box"}], "skins": [{"name": "default", "attachments": {"box": {"box": {"type": "boundingbox",
      "vertices": [-0.7, -1.4, 3.5, -1.4, 3.5, -9.6, -0.7, -9.6]}}}}]})";
  CSkeletonSprite s;
  ASSERT_TRUE(LoadHero(&s, json)) << Skeleton_ErrorText();
  CSkeletonInstance k(&s);
  int32_t box[4] = {9, 9, 9, 9};
  // The setup pose's polygon is there from the start, so the first refresh poses.
  ASSERT_TRUE(k.GetBoundingBox(box, 0, 0, 0, 1, 1, 0));
  EXPECT_EQ(0, box[0]);
  EXPECT_EQ(1, box[1]);
  EXPECT_EQ(4, box[2]);
  EXPECT_EQ(10, box[3]);
  // An instance far past the 32-bit range keeps its box at the edge it went past.
  ASSERT_TRUE(k.GetBoundingBox(box, 0, 4e9f, -4e9f, 1, 1, 0));
  EXPECT_EQ(INT32_MAX, box[0]);
  EXPECT_EQ(INT32_MIN, box[1]);
  EXPECT_EQ(INT32_MAX, box[2]);
  EXPECT_EQ(INT32_MIN, box[3]);
  std::string name;
  int32_t count = 0;
  std::vector<float> points;
  ASSERT_TRUE(k.GetBounds(0, &name, &count, &points));
  EXPECT_EQ("box", name);
  EXPECT_EQ(4, count);
  EXPECT_FALSE(k.GetBounds(-1, &name, &count, &points));
  EXPECT_FALSE(k.GetBounds(1, &name, &count, &points));
  EXPECT_EQ(1, k.GetNumBounds());
}

// The hero's hit box is the square 84..116 around (100, 100).
TEST_F(SkeletonInstanceTest, CollisionTestsAgainstTheBoundingPolygons) {
  CSkeletonInstance k(&sprite_);
  struct Case {
    const char* what;
    int shape;  // 0 point, 1 line, 2 rectangle, 3 ellipse
    float a, b, c, d;
    bool hit;
  } cases[] = {
      {"point inside", 0, 100, 100, 0, 0, true},
      {"point outside", 0, 120, 100, 0, 0, false},
      {"line across an edge", 1, 80, 100, 120, 100, true},
      {"line beside", 1, 80, 80, 80, 120, false},
      {"line wholly inside", 1, 95, 100, 105, 100, true},
      {"line wholly inside, drawn backwards", 1, 105, 90, 95, 110, true},
      {"rectangle wholly inside", 2, 95, 95, 105, 105, true},
      {"rectangle wholly inside, corners given backwards", 2, 105, 105, 95, 95, true},
      {"rectangle across an edge", 2, 90, 90, 130, 110, true},
      {"rectangle around it, diagonal through it", 2, 50, 50, 150, 150, true},
      {"rectangle around it, diagonal beside it", 2, 20, 50, 130, 250, true},
      {"rectangle beside it", 2, 20, 50, 80, 250, false},
      {"ellipse on the centre", 3, 90, 90, 110, 110, true},
      {"ellipse far away", 3, 200, 200, 210, 210, false},
  };
  for (const Case& c : cases) {
    bool hit = false;
    switch (c.shape) {
      case 0:
        hit = k.CollidePoint(0, 100, 100, 1, 1, 0, c.a, c.b);
        break;
      case 1:
        hit = k.CollideLine(0, 100, 100, 1, 1, 0, c.a, c.b, c.c, c.d);
        break;
      case 2:
        hit = k.CollideRectangle(0, 100, 100, 1, 1, 0, c.a, c.b, c.c, c.d);
        break;
      default:
        hit = k.CollideEllipse(int32_t(c.a), int32_t(c.b), int32_t(c.c), int32_t(c.d), 0, 100, 100, 1, 1, 0);
    }
    EXPECT_EQ(c.hit, hit) << c.what;
  }
  CSkeletonInstance other(&sprite_);
  EXPECT_TRUE(k.CollideSkeleton(&other, 0, 100, 100, 1, 1, 0, 0, 120, 100, 1, 1, 0));
  EXPECT_FALSE(k.CollideSkeleton(&other, 0, 100, 100, 1, 1, 0, 0, 200, 100, 1, 1, 0));
  // One square wholly inside the other (half its size, then twice), whichever asks.
  EXPECT_TRUE(k.CollideSkeleton(&other, 0, 100, 100, 1, 1, 0, 0, 100, 100, 0.5f, 0.5f, 0));
  EXPECT_TRUE(k.CollideSkeleton(&other, 0, 100, 100, 1, 1, 0, 0, 100, 100, 2, 2, 0));
  // A rotated skeleton: its square turned 45 degrees reaches 100 + 16 x 1.41 = 122.6.
  EXPECT_TRUE(k.CollidePoint(0, 100, 100, 1, 1, 45, 121, 100));
  EXPECT_FALSE(k.CollidePoint(0, 100, 100, 1, 1, 0, 121, 100));
}

TEST_F(SkeletonInstanceTest, MaskCollisionUsesTheOtherSpritesMask) {
  CSkeletonInstance k(&sprite_);
  // A 10 x 10 sprite solid only in its right half (columns 5..9).
  std::vector<uint8_t> rgba(10 * 10 * 4, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 5; x < 10; ++x) rgba[(y * 10 + x) * 4] = 255, rgba[(y * 10 + x) * 4 + 3] = 255;
  CSprite other;
  other.LoadFromPixels(rgba.data(), 10, 10, 1, true, true, false, 0, 0, true);
  ASSERT_GT(other.maskCount, 0);
  struct Case {
    float x, y;
    bool hit;
  } cases[] = {
      {105, 100, true},   // solid columns 110..114 inside the square 84..116
      {110, 100, true},   // 115 and 116 inside
      {112, 100, false},  // the boxes overlap, but its solid columns start at 117
      {200, 200, false},
  };
  for (const Case& c : cases) {
    const int32_t box[4] = {int32_t(c.x), int32_t(c.y), int32_t(c.x) + 9, int32_t(c.y) + 9};
    EXPECT_EQ(c.hit, k.CollideMask(&other, box, 0, 0, 100, 100, 1, 1, 0, c.x, c.y, 1, 1, 0)) << c.x;
  }
  // Scaled past the 32-bit range, the skeleton still meets a sprite at the
  // last column there is.
  std::vector<uint8_t> solid(10 * 10 * 4, 255);
  CSprite edge;
  edge.LoadFromPixels(solid.data(), 10, 10, 1, true, false, false, 0, 0, true);
  const int32_t far[4] = {INT32_MAX - 9, 100, INT32_MAX, 109};
  EXPECT_TRUE(k.CollideMask(&edge, far, 0, 0, 100, 100, 1e9f, 1e9f, 0, float(INT32_MAX - 9), 100, 1, 1, 0));
  // A sprite without frames meets nothing.
  CSprite empty;
  const int32_t box[4] = {100, 100, 109, 109};
  EXPECT_FALSE(k.CollideMask(&empty, box, 0, 0, 100, 100, 1, 1, 0, 100, 100, 1, 1, 0));
}

TEST_F(SkeletonInstanceTest, FindSlotsListsTheTopmostFirst) {
  const int32_t list = DSList_Create();
  // (112, 100) is on the body, on the arm (from 110) and in the hit box.
  sprite_.FindSlotsAtPoint(nullptr, "spin", nullptr, list, 0, 100, 100, 1, 1, 0, 112, 100);
  ASSERT_EQ(3, DSList_Size(list));
  EXPECT_STREQ("hitbox", DSList_GetString(list, 0));
  EXPECT_STREQ("arm", DSList_GetString(list, 1));
  EXPECT_STREQ("body", DSList_GetString(list, 2));
  sprite_.FindSlotsAtPoint(nullptr, nullptr, nullptr, list, 0, 100, 100, 1, 1, 0, 140, 100);
  ASSERT_EQ(1, DSList_Size(list));
  EXPECT_STREQ("arm", DSList_GetString(list, 0));
  DSList_Destroy(list);
}

}  // namespace
