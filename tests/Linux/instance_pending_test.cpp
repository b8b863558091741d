// Instances whose object or activation changed in the step that walks or
// counts them, end to end: each tool-made game makes the changes from its
// events over real frames, prints what the built-ins then find and ends
// itself.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

const char kMainLoop[] = "Entering main loop.\n**********************************.\n";

class InstancePendingTest : public runnerprocess::RunnerProcessTest {
 protected:
  // What the game printed once its main loop began.
  std::string Printed(const char* game) {
    RunResult r = RunFixture(game, {});
    EXPECT_EQ(0, r.status) << r.output;
    size_t loop = r.output.find(kMainLoop);
    EXPECT_NE(std::string::npos, loop) << r.output;
    return loop == std::string::npos ? r.output : r.output.substr(loop + sizeof kMainLoop - 1);
  }
};

// instance_find meets an instance waiting on the pending lists once: one
// changed from a child object into its parent, one deactivated and activated
// again in the same event, one activated and changed in the same event (the
// first two were met once on the object's list and again on a pending list,
// the third on both pending lists: instance_find(obj, 1) gave the instance
// that instance_find(obj, 0) gave).
TEST_F(InstancePendingTest, InstanceFindMeetsAPendingInstanceOnce) {
  EXPECT_EQ("100001\n-4\n100002\n-4\n100003\n-4\n", Printed("instance_find_pending.unx").substr(0, 33));
}

}  // namespace
