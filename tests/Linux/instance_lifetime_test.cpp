// Instances held by values in script-object mode, end to end: a value that
// still names an instance after the room has let it go sees a destroyed
// instance (a with over it runs nothing, instance_exists is 0, reading its
// variables is the error of a destroyed instance), and built-ins that take
// self see no instance when self is a structure.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class InstanceLifetimeTest : public runnerprocess::RunnerProcessTest {};

TEST_F(InstanceLifetimeTest, AValueOutlivesItsDestroyedInstance) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/instance_lifetime.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  // The run lasts three steps into the second room's creation code, whose
  // read of the destroyed instance is the error (printed: -noerrors); the
  // window is closed once it has come.
  RunResult r = Run({"-noerrors"}, true, 2, "Unable to find any instance");
  // 1: the new instance exists; the next room's with prints nothing (it used
  // to print the freed instance's x, 5); 0: it no longer exists; 0: inside a
  // with over a structure instance_exists(self) sees no instance, and
  // instance_destroy and motion_set change nothing; then the read fails.
  const char* expected[] = {"\n1\n", "\n0\n0\nstructure done\nread\n",
                            "Unable to find any instance for object index '100002'"};
  size_t at = 0;
  for (const char* line : expected) {
    size_t found = r.output.find(line, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    at = found + 1;
  }
  EXPECT_EQ(std::string::npos, r.output.find("\n5\n")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
}

}  // namespace
