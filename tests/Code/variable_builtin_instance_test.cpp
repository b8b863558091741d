// Instance built-in variables: conversions and edge rules of the setters, the
// defaults of the path record, the bounding box, the layer, and a saved
// instance record that carries script variables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Javascript/RefArray.h"
#include "Support/MemoryStream.h"
#include "VariableTestSupport.h"

namespace {

using instancetest::Square16;
using instancetest::TheWorld;
using variabletest::Get;
using variabletest::kHp;
using variabletest::kName;
using variabletest::Real;
using variabletest::Set;
using variabletest::VariableFixture;

// Drives instance built-in variables by name: a test makes an instance with Make, writes through
// Set, then reads back through Get or looks at the instance's own fields and flags. Sprites,
// layers and the removeCalls counter live in the shared TheWorld(), so a test puts its sprite or
// layer there before the variable that depends on it is read. Depth writes also go through the
// global PendingDepthChangeList, which the depth test empties itself. The last tests send whole
// instances through Save and Load on a MemoryStream, which has to be rewound in between.
class InstanceVariableTest : public VariableFixture {};

TEST_F(InstanceVariableTest, AlarmIndexAndFloor) {
  CInstance* i = Make(0, 0);
  // The stored value is floored, not truncated: -0.5 becomes -1, where truncation would give 0,
  // and 6.99 becomes 6. No index, 12 and -1 all land on alarm 0, while 3 and 11 keep their own
  // slot.
  struct Case {
    int32_t index;
    double value;
    int32_t alarm;
    int32_t stored;
  } cases[] = {{ARRAY_INDEX_NONE, 2.7, 0, 2}, {12, 4, 0, 4}, {-1, 8, 0, 8}, {3, -0.5, 3, -1}, {11, 6.99, 11, 6}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Set(i, "alarm", c.value, c.index));
    // Reading i_timer directly proves which slot took the value; Get alone would agree even if
    // setter and getter shared a wrong index.
    EXPECT_EQ(i->i_timer[c.alarm], c.stored) << c.index << " " << c.value;
    EXPECT_EQ(Get(i, "alarm", c.index), c.stored);
  }
}

// The integer setters keep the end of the 32-bit range a value lies beyond
// (floor for alarm, single nearest, truncated): 3e9 is the largest int32,
// where the processor's conversion gave the lowest and switched an alarm off.
// NaN lies beyond neither end and stays the lowest.
TEST_F(InstanceVariableTest, IntegerSettersPastTheRangeKeepTheNearestEnd) {
  CInstance* i = Make(0, 0);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Floats just below 2^31 lie 128 apart, so -2147483000 becomes -2147483008 on its way through
  // single precision. By the same step 2147483647.0 becomes 2^31, which is past the range and ends
  // at INT32_MAX.
  const struct {
    double value;
    int32_t stored;
  } values[] = {{3e9, INT32_MAX},   {2147483647.0, INT32_MAX}, {1e300, INT32_MAX}, {kInf, INT32_MAX},
                {-3e9, INT32_MIN},  {-1e300, INT32_MIN},       {-kInf, INT32_MIN}, {std::nan(""), INT32_MIN},
                {-2147483000.0, -2147483008}};  // single precision first, as in range
  for (const char* name : {"alarm", "mask_index", "timeline_index", "path_endaction", "sprite_index", "layer"}) {
    for (const auto& v : values) {
      SCOPED_TRACE(std::string(name) + " = " + std::to_string(v.value));
      // layer and sprite_index take R itself, not single precision.
      bool wide = strcmp(name, "layer") == 0 || strcmp(name, "sprite_index") == 0;
      int32_t stored = wide && v.value == -2147483000.0 ? -2147483000 : v.stored;
      EXPECT_TRUE(Set(i, name, v.value));
      // Get cannot show the stored number here: layer reads -1 when the world has no layer of that
      // id, as the Layer test checks with 99.
      if (strcmp(name, "layer") == 0)
        EXPECT_EQ(i->layerId, stored);
      else
        EXPECT_EQ(Get(i, name), stored);
    }
  }
}

TEST_F(InstanceVariableTest, FlagConversions) {
  CInstance* i = Make(0, 0);
  // A negative value turns visible on but timeline_running off, so the flags do not share one
  // rule. Fractions are not simply nonzero either: 0.4 and 0.5 read as 0, 0.6 as 1. Whatever was
  // written, the flag reads back as 0 or 1, as persistent = 2 shows.
  struct Case {
    const char* name;
    double value;
    double reads;
  } cases[] = {{"visible", -1, 1},         {"visible", 0.4, 0},         {"visible", 0.6, 1},
               {"timeline_running", -1, 0}, {"timeline_running", 1, 1}, {"timeline_running", 0.6, 1},
               {"timeline_loop", 0.4, 0},   {"persistent", 2, 1},       {"solid", 0.5, 0},
               {"solid", 1.5, 1}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Set(i, c.name, c.value));
    EXPECT_EQ(Get(i, c.name), c.reads) << c.name << " = " << c.value;
  }
}

TEST_F(InstanceVariableTest, PositionAndMotion) {
  CInstance* i = Make(1, 2);
  // Cleared by hand so the next checks see what the setter does: writing the x it already has (1)
  // leaves the box valid, and only a real move to 10.5 marks it dirty.
  i->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
  EXPECT_TRUE(Set(i, "x", 1));
  EXPECT_EQ(i->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
  EXPECT_TRUE(Set(i, "x", 10.5));
  EXPECT_NE(i->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
  EXPECT_EQ(Get(i, "x"), 10.5);
  // Speed and direction are kept in step with the components: 3 and -4 give speed 5. Direction 450
  // wraps to 90, which is up, and y grows downwards, so vspeed becomes -5.
  Set(i, "hspeed", 3);
  Set(i, "vspeed", -4);
  EXPECT_EQ(Get(i, "speed"), 5.0);
  Set(i, "direction", 450);
  EXPECT_EQ(Get(i, "direction"), 90.0);
  EXPECT_EQ(Get(i, "vspeed"), -5.0);
  Set(i, "gravity_direction", 180);
  EXPECT_EQ(Get(i, "gravity_direction"), 180.0);
  EXPECT_EQ(Get(i, "id"), 100001.0);
  EXPECT_FALSE(Set(i, "id", 5));
  EXPECT_FALSE(Set(i, "object_index", 5));
  // A single-precision field: 0.1 is stored as the nearest float.
  Set(i, "friction", 0.1);
  EXPECT_EQ(Get(i, "friction"), static_cast<double>(0.1f));
}

TEST_F(InstanceVariableTest, DepthIsQueuedOnceAndOnlyOnChange) {
  CInstance* i = Make(0, 0);
  Set(i, "depth", 0);
  EXPECT_EQ(PendingDepthChangeList.count, 0);
  Set(i, "depth", 10);
  Set(i, "depth", 20);
  EXPECT_EQ(PendingDepthChangeList.count, 1);
  EXPECT_EQ(Get(i, "depth"), 20.0);
  Set(i, "depth", std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(PendingDepthChangeList.count, 1);
  // Once the list is applied, the next change lists it again, once; a copy
  // of a listed instance is on no list until its own depth changes.
  CInstance* j = Make(0, 0, 100002);
  // j is listed before the clear below, so its later writes show that clearing the list lets an
  // instance be listed again.
  Set(j, "depth", 5);
  InstancePendingList_Clear(&PendingDepthChangeList);
  Set(i, "depth", 30);
  Set(i, "depth", 40);
  CInstance* copy = Make(0, 0, 100003);
  // i is on the list at this moment. If Assign carried that state over, the copy's own change to 7
  // would never be queued and the count would stay at 2.
  copy->Assign(i, false);
  Set(j, "depth", 6);
  Set(copy, "depth", 7);
  Set(j, "depth", 8);
  ASSERT_EQ(PendingDepthChangeList.count, 3);
  EXPECT_EQ(PendingDepthChangeList.items[0], i);
  EXPECT_EQ(PendingDepthChangeList.items[1], j);
  EXPECT_EQ(PendingDepthChangeList.items[2], copy);
  // The list is global and points at this test's instances, so it is emptied before the test ends.
  InstancePendingList_Clear(&PendingDepthChangeList);
}

TEST_F(InstanceVariableTest, ImageSingle) {
  CInstance* i = Make(0, 0);
  EXPECT_EQ(Get(i, "image_single"), -1.0);
  i->i_imageindex = 1.5f;
  // A negative value sets the speed to 1 and leaves the frame at 1.5. A value such as 2 instead
  // becomes the frame and stops the animation with speed 0.
  Set(i, "image_single", -3);
  EXPECT_EQ(i->i_imagespeed, 1.0f);
  EXPECT_EQ(i->i_imageindex, 1.5f);
  Set(i, "image_single", 2);
  EXPECT_EQ(i->i_imageindex, 2.0f);
  EXPECT_EQ(i->i_imagespeed, 0.0f);
  EXPECT_EQ(Get(i, "image_single"), 2.0);
}

TEST_F(InstanceVariableTest, SpriteMeasuresAndImage) {
  CInstance* i = Make(0, 0);
  EXPECT_EQ(Get(i, "sprite_width"), 0.0);
  EXPECT_EQ(Get(i, "image_number"), 0.0);
  // The sprite is 16 by 16 with its origin at (4, 6). Scales 2 and -0.5 give width 32, height -8
  // and offsets 8 and -3: the sign of the scale is kept.
  InstanceSpriteInfo s = Square16(4, 6);
  s.frameCount = 5;
  TheWorld().sprites[2] = s;
  Set(i, "sprite_index", 2);
  Set(i, "image_xscale", 2);
  Set(i, "image_yscale", -0.5);
  EXPECT_EQ(Get(i, "sprite_width"), 32.0);
  EXPECT_EQ(Get(i, "sprite_height"), -8.0);
  EXPECT_EQ(Get(i, "sprite_xoffset"), 8.0);
  EXPECT_EQ(Get(i, "sprite_yoffset"), -3.0);
  EXPECT_EQ(Get(i, "image_number"), 5.0);
  EXPECT_EQ(i->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
  Set(i, "image_xscale", 1);
  Set(i, "image_yscale", 1);
  // Both scales are back at 1, so alpha alone now holds the simple-draw flag off. It returns once
  // alpha is 1, and a blend colour of 255 takes it away again.
  Set(i, "image_alpha", 0.5);
  EXPECT_EQ(i->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
  Set(i, "image_alpha", 1);
  EXPECT_NE(i->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
  Set(i, "image_blend", 255);
  EXPECT_EQ(Get(i, "image_blend"), 255.0);
  EXPECT_EQ(i->instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
}

TEST_F(InstanceVariableTest, MaskIndexMarksDirtyOnlyOnChange) {
  CInstance* i = Make(0, 0);
  i->instanceFlags &= ~INSTANCE_BBOX_DIRTY;
  // A fresh instance already has mask -1, so this write changes nothing and must not dirty the
  // box.
  Set(i, "mask_index", -1);
  EXPECT_EQ(i->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
  Set(i, "mask_index", 2.6);
  EXPECT_EQ(i->i_maskindex, 3);
  EXPECT_NE(i->instanceFlags & INSTANCE_BBOX_DIRTY, 0u);
}

TEST_F(InstanceVariableTest, PathAndTimelineDefaults) {
  CInstance* i = Make(0, 0);
  // The timeline rows come after the path rows and still read -1, so reading a path variable does
  // not create the record. The first write, path_speed below, does, and timeline_speed and
  // timeline_position then read 1 and 0.
  struct Case {
    const char* name;
    double fresh;
  } before[] = {{"path_index", -1}, {"path_position", 0},   {"path_speed", 0},     {"path_scale", 0},
                {"timeline_index", -1}, {"timeline_position", -1}, {"timeline_speed", -1}};
  for (const Case& c : before) EXPECT_EQ(Get(i, c.name), c.fresh) << c.name;
  Set(i, "path_speed", 3);
  EXPECT_EQ(Get(i, "path_speed"), 3.0);
  EXPECT_EQ(Get(i, "timeline_speed"), 1.0);
  EXPECT_EQ(Get(i, "timeline_position"), 0.0);
  EXPECT_EQ(Get(i, "path_index"), -1.0);
  EXPECT_FALSE(Set(i, "path_index", 2));
  Set(i, "path_position", 2);
  EXPECT_EQ(Get(i, "path_position"), 1.0);
  Set(i, "path_positionprevious", -1);
  EXPECT_EQ(Get(i, "path_positionprevious"), 0.0);
  // Halves round to the even neighbour: 2.5 gives 2 here, and 3.5 gives 4 for timeline_index.
  Set(i, "path_endaction", 2.5);
  EXPECT_EQ(Get(i, "path_endaction"), 2.0);
  Set(i, "timeline_index", 3.5);
  EXPECT_EQ(Get(i, "timeline_index"), 4.0);
}

TEST_F(InstanceVariableTest, BoundingBoxFollowsTheInstance) {
  TheWorld().sprites[0] = Square16();
  CInstance* i = Make(10, 10);
  Set(i, "sprite_index", 0);
  // The edges are inclusive pixels: 16 pixels from 10 end at 25, and after the move to 40 they end
  // at 55.
  EXPECT_EQ(Get(i, "bbox_left"), 10.0);
  EXPECT_EQ(Get(i, "bbox_bottom"), 25.0);
  Set(i, "x", 40);
  EXPECT_EQ(Get(i, "bbox_left"), 40.0);
  EXPECT_EQ(Get(i, "bbox_right"), 55.0);
  EXPECT_FALSE(Set(i, "bbox_left", 3));
}

TEST_F(InstanceVariableTest, Layer) {
  TheWorld().layers[7] = false;
  TheWorld().layers[8] = true;  // made by the runner for a depth
  CInstance* i = Make(0, 0);
  EXPECT_EQ(Get(i, "layer"), -1.0);
  Set(i, "layer", 7.9);
  EXPECT_EQ(i->layerId, 7);
  EXPECT_EQ(Get(i, "layer"), 7.0);
  // Layer 8 exists, but a layer the runner made itself reads as -1.
  Set(i, "layer", 8);
  EXPECT_EQ(Get(i, "layer"), -1.0);
  Set(i, "layer", 99);
  EXPECT_EQ(i->layerId, 99);
  EXPECT_EQ(i->instanceFlags & INSTANCE_ON_LAYER, 0u);
  EXPECT_EQ(Get(i, "layer"), -1.0);
}

TEST_F(InstanceVariableTest, SolidOffLeavesTheTreeWhenNothingKeepsIt) {
  world_.AddObject(1, "obj_marked", -1, OBJECT_VISIBLE | 0x08);
  CInstance* plain = Make(0, 0);
  CInstance* marked = Make(0, 0, 100002, 1);
  // Counted after both instances exist, so only the two solid writes below can change it.
  int32_t before = TheWorld().removeCalls;
  Set(plain, "solid", 0);
  EXPECT_EQ(TheWorld().removeCalls, before + 1);
  Set(marked, "solid", 0);
  EXPECT_EQ(TheWorld().removeCalls, before + 1);
}

TEST_F(InstanceVariableTest, SavedRecordWithVariablesRoundTrips) {
  CInstance* a = Make(3, 4, 100077);
  RValue hp = Real(75);
  Variable_SetValue(a, kHp, ARRAY_INDEX_NONE, &hp);
  RValue name;
  RValue_InitString(&name, "fennet");
  name.flags = 0;
  Variable_SetValue(a, kName, 2, &name);  // an array in slot 1
  RValue_Free(&name);
  Set(a, "alarm", 30, 4);
  MemoryStream first;
  ASSERT_TRUE(a->Save(&first));

  CInstance* b = Make(0, 0, 100078);
  first.SetPosition(0);
  ASSERT_TRUE(b->Load(&first, false));
  RValue out;
  EXPECT_TRUE(Variable_GetValue(b, kHp, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 75.0);
  EXPECT_TRUE(Variable_GetValue(b, kName, 2, &out));
  EXPECT_STREQ(RValue_StringText(&out), "fennet");
  RValue_Free(&out);
  EXPECT_EQ(Get(b, "alarm", 4), 30.0);

  MemoryStream second;
  ASSERT_TRUE(b->Save(&second));
  // After Load, the first stream's position tells how much was read, and it must equal what b
  // writes. The bytes must match too, although b was made with another id and position.
  ASSERT_EQ(first.GetSize() >= second.GetPosition(), true);
  ASSERT_EQ(first.GetPosition(), second.GetPosition());
  EXPECT_EQ(memcmp(first.GetData(), second.GetData(), static_cast<size_t>(second.GetPosition())), 0);
}

// A variable whose array another value also holds: loading the instance's
// own record over it gives up the variable's reference once, and the other
// holder keeps the array.
TEST_F(InstanceVariableTest, LoadingOverASharedArrayReleasesItOnce) {
  CInstance* a = Make(0, 0, 100079);
  RValue other;
  RValue_MakeArray(&other);
  RValue seven = Real(7);
  Array_SetElement(&other, &seven, 0);
  Variable_SetValue(a, kHp, ARRAY_INDEX_NONE, &other);
  // One reference is held by the local value and one by the variable. Load drops the variable's,
  // leaving 1; a second release would free the array while the local value still uses it.
  ASSERT_EQ(other.pRefArray->refcount, 2);
  MemoryStream record;
  ASSERT_TRUE(a->Save(&record));
  record.SetPosition(0);
  ASSERT_TRUE(a->Load(&record, false));
  ASSERT_NE(other.pRefArray, nullptr);
  EXPECT_EQ(other.pRefArray->refcount, 1);
  RValue out;
  RValue_InitUnset(&out);
  EXPECT_TRUE(Array_GetElement(&out, &other, 0));
  EXPECT_EQ(out.val, 7.0);
  EXPECT_TRUE(Variable_GetValue(a, kHp, 0, &out));
  EXPECT_EQ(out.val, 7.0);
  RValue_Free(&other);
}

TEST_F(InstanceVariableTest, FewerSavedVariablesLeaveTheRestAlone) {
  CInstance* a = Make(0, 0, 100001);
  MemoryStream record;
  ASSERT_TRUE(a->Save(&record));
  // Rewrite the variable count to 1 and cut the other values off.
  int64_t countAt = record.GetPosition() - 4 * 4 - 4;  // four unset values of 4 bytes each
  int32_t one = 1;
  memcpy(record.GetData() + countAt, &one, 4);
  MemoryStream cut;
  // Keeps everything up to the count, the count (now 1) and one unset value.
  cut.WriteBytes(record.GetData(), countAt + 4 + 4);
  cut.SetPosition(0);

  CInstance* b = Make(0, 0, 100002);
  RValue v = Real(5);
  // This variable's slot is 1, past the single saved value for slot 0, so Load must warn, still
  // succeed and leave the 5 in place.
  Variable_SetValue(b, kName, ARRAY_INDEX_NONE, &v);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(b->Load(&cut, false));
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("WARNING! game_load variable mismatch - unpredictable results!\n"), std::string::npos);
  RValue out;
  EXPECT_TRUE(Variable_GetValue(b, kName, ARRAY_INDEX_NONE, &out));
  EXPECT_EQ(out.val, 5.0);
}

}  // namespace
