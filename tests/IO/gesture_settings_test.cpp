// The gesture_ built-ins through the function table: the registered list in
// order, defaults, stored values (no limits) and the newer-layout gate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "IO/Gesture_Settings.h"
#include "IO/IO_Interaction.h"
#include "Javascript/RValue.h"
#include "Support/FrameTimer.h"

namespace {

// The settings and the function table are shared by the whole process, so each test starts from a
// table that holds the gesture family alone and puts the settings back when it ends.
class GestureSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Gesture_Settings();
    // Clearing first makes the first gesture built-in land at index 0, which the order test relies
    // on.
    Function_Clear();
    Gesture_Register();
  }
  void TearDown() override {
    Gesture_Settings() = saved_;
    Function_Clear();
  }

  // Runs a built-in by name through its table entry and returns its real result. -999 stands for a
  // name that was not found or a result that is not a real.
  double Call(const char* name, const RValue* arg = nullptr) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    if (index < 0) return -999;
    RValue result{};
    // Starting from undefined shows a handler that writes no result as undefined.
    result.kind = VALUE_UNDEFINED;
    RValue args[1] = {};
    if (arg != nullptr) args[0] = *arg;
    Function_Entry(index)->handler(result, nullptr, nullptr, arg != nullptr ? 1 : 0, args);
    double x = RValue_Kind(&result) == VALUE_REAL ? result.val : -999;
    // Only setters are called with an argument here, and a setter must leave its result undefined.
    if (arg != nullptr) {
      EXPECT_EQ(static_cast<uint32_t>(VALUE_UNDEFINED), RValue_Kind(&result)) << name;
    }
    RValue_Free(&result);
    return x;
  }
  double Set(const char* name, double x) {
    RValue v{};
    RValue_MakeReal(&v, x);
    return Call(name, &v);
  }

  GestureSettings saved_;
};

TEST_F(GestureSettingsTest, RegistersTheTwentyTwoInOrder) {
  const std::vector<std::pair<std::string, int>> expected = {
      {"gesture_drag_time", 1},
      {"gesture_drag_distance", 1},
      {"gesture_flick_speed", 1},
      {"gesture_double_tap_time", 1},
      {"gesture_double_tap_distance", 1},
      {"gesture_pinch_distance", 1},
      {"gesture_pinch_angle_towards", 1},
      {"gesture_pinch_angle_away", 1},
      {"gesture_rotate_time", 1},
      {"gesture_rotate_angle", 1},
      {"gesture_tap_count", 1},
      {"gesture_get_drag_time", 0},
      {"gesture_get_drag_distance", 0},
      {"gesture_get_flick_speed", 0},
      {"gesture_get_double_tap_time", 0},
      {"gesture_get_double_tap_distance", 0},
      {"gesture_get_pinch_distance", 0},
      {"gesture_get_pinch_angle_towards", 0},
      {"gesture_get_pinch_angle_away", 0},
      {"gesture_get_rotate_time", 0},
      {"gesture_get_rotate_angle", 0},
      {"gesture_get_tap_count", 0},
  };
  // Fatal on a mismatch, because the loop below uses the expected size to index the table.
  ASSERT_EQ(static_cast<int32_t>(expected.size()), Function_Count());
  for (size_t i = 0; i < expected.size(); ++i) {
    const BuiltinFunction* f = Function_Entry(static_cast<int32_t>(i));
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(expected[i].first, f->name) << i;
    EXPECT_EQ(expected[i].second, f->argCount) << f->name;
  }
}

// SetUp does not reset the settings, so this reads what the process holds. It depends on TearDown
// undoing the changes of other tests.
TEST_F(GestureSettingsTest, DefaultsReadBackInTheirUnits) {
  const std::vector<std::pair<const char*, double>> defaults = {
      {"gesture_get_drag_time", 0.16},          {"gesture_get_drag_distance", 0.1},
      {"gesture_get_flick_speed", 2.0},         {"gesture_get_double_tap_time", 0.1},
      {"gesture_get_double_tap_distance", 0.1}, {"gesture_get_pinch_distance", 0.1},
      {"gesture_get_pinch_angle_towards", 45},  {"gesture_get_pinch_angle_away", 45},
      {"gesture_get_rotate_time", 0.16},        {"gesture_get_rotate_angle", 5},
      {"gesture_get_tap_count", 1},
  };
  for (const auto& [name, value] : defaults) EXPECT_NEAR(value, Call(name), 1e-6) << name;
}

TEST_F(GestureSettingsTest, SettersStoreTheirValueUnlimited) {
  struct Case {
    const char* setter;
    double value;
    const char* getter;
    double expected;
  };
  // The cases share one settings object and run in order. Each is read back straight after its own
  // set, so a setter may appear more than once.
  const Case cases[] = {
      {"gesture_drag_time", 0.5, "gesture_get_drag_time", 0.5},
      {"gesture_double_tap_time", 0.25, "gesture_get_double_tap_time", 0.25},
      {"gesture_rotate_time", 0.0000015, "gesture_get_rotate_time", 0.000001},  // truncated to 1 us
      {"gesture_drag_time", -2, "gesture_get_drag_time", -2},
      {"gesture_double_tap_time", 1e6, "gesture_get_double_tap_time", 1e6},
      {"gesture_drag_distance", -0.5, "gesture_get_drag_distance", -0.5},
      {"gesture_flick_speed", 1000, "gesture_get_flick_speed", 1000},
      {"gesture_double_tap_distance", 0.3, "gesture_get_double_tap_distance", 0.3},
      {"gesture_pinch_distance", 0, "gesture_get_pinch_distance", 0},
      {"gesture_pinch_angle_towards", 720, "gesture_get_pinch_angle_towards", 720},
      {"gesture_pinch_angle_away", -30, "gesture_get_pinch_angle_away", -30},
      {"gesture_rotate_angle", 12.5, "gesture_get_rotate_angle", 12.5},
      {"gesture_tap_count", 0, "gesture_get_tap_count", 0},
      {"gesture_tap_count", 0.7, "gesture_get_tap_count", 1},
      // Past what the microsecond count holds: the longest time, never a wrap.
      {"gesture_drag_time", 1e30, "gesture_get_drag_time", 9223372036854.775807},
      {"gesture_drag_time", -1e30, "gesture_get_drag_time", -9223372036854.775808},
  };
  for (const Case& c : cases) {
    Set(c.setter, c.value);
    // Near 9.2e12 seconds neighbouring doubles lie about 0.002 apart, so for the two longest times
    // this tolerance amounts to an exact comparison.
    EXPECT_NEAR(c.expected, Call(c.getter), 1e-6) << c.setter << "(" << c.value << ")";
  }
  // The getter check cannot tell 1 microsecond from 0 within its tolerance of 1e-6, so the stored
  // count is compared directly: 1.5 must have become 1.
  EXPECT_EQ(1, Gesture_Settings().rotateTime);
}

TEST_F(GestureSettingsTest, RegisteredWithInteractionOnlyForTheNewerLayout) {
  const bool saved = FrameTimerGameFlag;
  for (bool newer : {false, true}) {
    // Drops the family that SetUp registered, which would otherwise be found in the pass for the
    // older layout too.
    Function_Clear();
    FrameTimerGameFlag = newer;
    Interaction_Register();
    int32_t index = -1;
    EXPECT_EQ(newer, Function_Find("gesture_get_tap_count", &index)) << newer;
    if (newer) {
      int32_t last = -1;
      ASSERT_TRUE(Function_Find("F_GPIO_Set_Function", &last));
      EXPECT_EQ(Function_Count() - 1, index) << "the gesture family comes last";
      // The 22 gesture entries take last + 1 to last + 22, so nothing else may be registered
      // between the two families.
      EXPECT_EQ(last + 22, index);
    }
  }
  FrameTimerGameFlag = saved;
}

}  // namespace
