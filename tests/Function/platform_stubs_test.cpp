// Built-ins of other platforms: registered names and argument counts in their
// order, the answers and the console lines; the push queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "Function/Function_PlatformStubs.h"

using namespace dstest;

namespace {

// The table is emptied and the two registrations run in this order before each test, because the
// tests check absolute indices that start at 0.
class PlatformStubsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Function_Clear();
    Push_Register();
    Actions2_Register();
  }
  void TearDown() override { Function_Clear(); }
  // The value of the call and what it printed.
  static std::pair<double, std::string> Printed(const char* name, std::vector<Value> args) {
    // The capture has to start before the call. The call is finished and its number kept in r
    // before the captured text is fetched, so the text holds only what this one built-in printed.
    testing::internal::CaptureStdout();
    double r = Num(name, std::move(args));
    return {r, testing::internal::GetCapturedStdout()};
  }
};

TEST_F(PlatformStubsTest, NamesCountsAndOrder) {
  struct Case {
    int32_t index;
    const char* name;
    int32_t argCount;
  } cases[] = {{0, "push_local_notification", 4},
               {5, "push_set_application_badge_number", 1},
               {6, "win8_livetile_tile_notification", 4},
               {12, "win8_appbar_add_element", 6},
               {29, "win8_secondarytile_pin", 8},
               {38, "win8_livetile_notification_end", 0},
               {39, "uwp_livetile_tile_clear", 0},
               {57, "uwp_appbar_add_element", 7},
               {59, "uwp_device_touchscreen_available", 0}};
  // With 60 entries, the last case at index 59 is also the end of the table.
  EXPECT_EQ(60, Function_Count());
  for (const Case& c : cases) {
    int32_t index = -1;
    // A failed lookup ends the test here, so the index of -1 is not used to read an entry.
    ASSERT_TRUE(Function_Find(c.name, &index)) << c.name;
    EXPECT_EQ(c.index, index) << c.name;
    EXPECT_EQ(c.argCount, Function_Entry(index)->argCount) << c.name;
  }
}

TEST_F(PlatformStubsTest, AnswersAndConsoleLines) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    double result;
    const char* line;
  } cases[] = {
      {"push_local_notification", {0, 1, "t", "m"}, 0,
       "Push notification functionality not supported on this platform\n"},
      {"push_get_first_local_notification", {1}, -1, ""},
      {"push_get_application_badge_number", {}, -1, ""},
      {"win8_share_text", {"a", "b", "c"}, 0, "Windows8 functionality not supported\n"},
      {"uwp_appbar_enable", {1}, 0, "Windows UWP functionality not supported\n"},
  };
  for (const Case& c : cases) {
    auto [result, printed] = Printed(c.name, c.args);
    EXPECT_EQ(c.result, result) << c.name;
    EXPECT_EQ(c.line, printed) << c.name;
  }
}

TEST_F(PlatformStubsTest, PushQueueHoldsEventsThatNothingDelivers) {
  // The queue outlives a test and SetUp does not touch it, so it is emptied here to make the later
  // count of 2 exact.
  PushQueue_Init();
  testing::internal::CaptureStdout();
  PushQueue_Add(true, 3, "hello");
  // A null text is accepted: the event is queued and its line is printed, as the line shows only
  // the type.
  PushQueue_Add(false, 4, nullptr);
  EXPECT_EQ("Queue PushEvent: type=3\nQueue PushEvent: type=4\n", testing::internal::GetCapturedStdout());
  // Processing leaves both events in place. Only the next PushQueue_Init brings the count back to
  // 0.
  PushQueue_Process();
  EXPECT_EQ(2, PushQueue_Count());
  PushQueue_Init();
  EXPECT_EQ(0, PushQueue_Count());
}

}  // namespace
