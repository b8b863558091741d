// The runner started on tool-made script-object games whose input is long or
// whose objects are held only through records of the runtime: a regular
// expression over a long text, and a for-in iterator that alone holds its
// object over frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class ScriptExceptionPathsGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name, const std::vector<std::string>& arguments) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    EXPECT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
    return Run(arguments, true, 0);
  }
};

// A group repeated once per letter of a 2 MB text recurses deeper than the
// stack allows: test, replace and split throw PCRE's recursion limit as an
// Error the game catches, and a 6 KB text still matches.
TEST_F(ScriptExceptionPathsGameTest, RegExpOverLongTextThrowsInsteadOfCrashing) {
  RunResult r = RunGame("regexp_long_text.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  std::vector<std::string> lines;
  for (const char* method : {"test", "replace", "split"})
    lines.push_back(std::string("\n") + method + " caught\nPCRE_ERROR_RECURSIONLIMIT error\n");
  lines.push_back("\n1\nend\n");
  EXPECT_TRUE(outputcheck::InOrder(r.output, lines)) << r.output;
}

// The object a for-in iterator walks lives as long as the iterator: held
// only through it for ten frames of garbage, it still gives its key.
TEST_F(ScriptExceptionPathsGameTest, ForInIteratorKeepsItsObject) {
  RunResult r = RunGame("forin_iterator_held.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"Entering main loop.", "\nkey: delta\nundefined\n"})) << r.output;
}

}  // namespace
