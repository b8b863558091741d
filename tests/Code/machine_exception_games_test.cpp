// The script exceptions the virtual machine throws in script-object mode, as
// a tool-made game meets them on the whole runner: a call of a value that is
// no function, a dropped or stored unset value (into a local too), a property
// read or write on a value that is no object, and a delete on an unset value.
// Each is caught by a try block of the game, which prints what it caught.
#include <gtest/gtest.h>

#include <string>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class MachineExceptionGameTest : public runnerprocess::RunnerProcessTest {};

TEST_F(MachineExceptionGameTest, EachRefusalIsCaughtWithItsMessage) {
  RunResult r = RunFixture("machine_exceptions.unx", {"-headless"});
  const char* lines[] = {
      "callv unset=ReferenceError: Invalid callv target",
      "callv number=TypeError: Invalid callv target #2",
      "popz unset=ReferenceError: DoPopNull : Could not find variable",
      "store unset=ReferenceError: Attempting to set variable q to an invalid value",
      // a store into a local as into anything else, in both run loops
      "store unset local=ReferenceError: Attempting to set variable gone to an invalid value",
      "clear self=ReferenceError: Attempting to set variable q to an invalid value",
      "read undefined.p=TypeError: Variable undefined.p(100001, -2147483648) cannot be resolved.",
      // null is no object and no value that converts to one
      "read null.p=TypeError: unable to convert to object",
      "3.p=undefined",  // a number converts: its Number object has no p
      "store 3.p=TypeError: Variable number.p(100001, -2147483648) cannot be resolved.",
      "store 3[k]=TypeError: Variable number[k](100000, -2147483648) cannot be resolved.",
      "delete unset.p=ReferenceError: Cannot find variable to delete",
      "done",
  };
  size_t at = 0;
  for (const char* line : lines) {
    std::string whole = std::string("\n") + line + "\n";
    size_t found = r.output.find(whole, at);
    EXPECT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
    if (found != std::string::npos) at = found + whole.size() - 1;
  }
  EXPECT_EQ(0, r.status) << r.output;
}

}  // namespace
