// The runner started on tool-made script-object games whose exceptions cross
// a boundary or whose input is long: a try/catch inside a with body and
// inside a loop that keeps its counter on the stack, a try/finally that
// finishes normally inside a catch block, a finally block that keeps the
// exception that entered it, a valueOf that throws inside an
// integer argument, a regular expression over a long text, and a for-in
// iterator that alone holds its object over frames, for-in over a long or a
// shadowing prototype chain, and what freeze and seal leave of objects and
// arrays.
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

// A throw caught inside the with body leaves the body running over each of
// the three instances in turn, and the block closes as usual; a loop counter
// under the try block survives the catch.
TEST_F(ScriptExceptionPathsGameTest, TryInsideWithBodyKeepsTheBlock) {
  RunResult r = RunGame("with_try_inside.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\n100003\n100002\n100001\n100004\nround\nround\nend\n"})) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("popenv")) << r.output;
}

// The finally block that finishes normally inside a catch block, or in a
// script the catch block calls, leaves the caught exception handled.
TEST_F(ScriptExceptionPathsGameTest, FinallyInsideCatchDoesNotThrowAgain) {
  RunResult r = RunGame("finally_inside_catch.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\ninner try\ninner finally\nafter inner\nouter",
                                              "\nscript try\nscript finally\nafter script\nsecond\nend\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Unable to find a handler")) << r.output;
}

// A finally block that an exception entered throws that exception at its own
// end, and nowhere else: a try/finally inside it that ends normally does not
// throw it early, and one caught inside it does not lose it; a throw out of
// the block replaces it for good.
TEST_F(ScriptExceptionPathsGameTest, FinallyBlockKeepsTheExceptionThatEnteredIt) {
  RunResult r = RunGame("finally_keeps_its_exception.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nA inner try\nA inner finally\nA outer finally rest\nA caught: one",
                 "\nB inner caught: other\nB outer finally rest\nB caught: two",
                 "\nC inner finally\nC inner caught: four\nC outer finally rest\nC caught: three",
                 "\nD caught: six\nD plain try\nD plain finally\nD after plain\nend\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Unable to find a handler")) << r.output;
}

// A valueOf that throws inside an integer argument reaches the catch block
// around the call, and the method does nothing more.
TEST_F(ScriptExceptionPathsGameTest, ValueOfThrowingInIntegerArgumentIsCaught) {
  RunResult r = RunGame("valueof_throws_in_argument.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  std::vector<std::string> lines;
  for (const char* method : {"slice", "splice", "indexOf", "lastIndexOf", "substring"})
    lines.push_back(std::string("\nthrown by valueOf\n") + method + " caught");
  lines.push_back("\nend\n");
  EXPECT_TRUE(outputcheck::InOrder(r.output, lines)) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("not stopped")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("unable to convert")) << r.output;
}

// A group repeated once per letter of a 2 MB text recurses deeper than the
// stack allows: test, replace and split throw PCRE's recursion limit as an
// Error the game catches, and a 6 KB text still matches.
TEST_F(ScriptExceptionPathsGameTest, RegExpOverLongTextThrowsInsteadOfCrashing) {
  RunResult r = RunGame("regexp_long_text.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  std::vector<std::string> lines;
  for (const char* method : {"test", "replace", "split"})
    lines.push_back(std::string("\n") + method + " caught\nPCRE_ERROR_RECURSIONLIMIT error");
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

// A for-in over a chain of 10000 prototypes, in a runner given a 1 MB stack,
// walks the chain without a native frame per level: the own name first, then
// the inherited one, then the end of the walk.
TEST_F(ScriptExceptionPathsGameTest, ForInOverDeepPrototypeChain) {
  stackLimitBytes_ = 1 << 20;
  RunResult r = RunGame("forin_deep_chain.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nkeys: t k undefined\n"})) << r.output;
}

// A name of the object's own is not given again by the prototype it
// shadows, whether the two values differ or are the same.
TEST_F(ScriptExceptionPathsGameTest, ForInGivesAShadowedNameOnce) {
  RunResult r = RunGame("forin_shadow_once.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\nown x=9: x y undefined\nown x=1: x y undefined\nend\n"}))
      << r.output;
}

// Frozen and sealed: an object with a getter/setter pair answers isFrozen
// (a pair has no writable bit to test); an array keeps its elements against
// delete and a cut of its length, and push neither appends nor stretches
// it, while a plain array still loses, deletes twice and grows.
TEST_F(ScriptExceptionPathsGameTest, FreezeAndSealHoldAccessorsAndArrays) {
  RunResult r = RunGame("freeze_rules.unx", {"-headless"});
  EXPECT_EQ(0, r.status) << r.output;
  std::vector<std::string> lines = {"\naccessor isFrozen: 1\nsealed isSealed: 1\nsealed isFrozen: 0\n"};
  for (const char* kind : {"freeze", "seal"}) {
    std::string k = kind;
    lines.push_back(k + " delete a[0]: 0\n" + k + " a[0]: 1\n" + k + " push one: 2\n" + k + " push two: 2\n" + k +
                    " length: 2\n" + k + " length after cut: 2\n");
  }
  lines.push_back("plain delete a[0]: 1\nplain delete a[0] again: 1\nplain push one: 3\nend\n");
  EXPECT_TRUE(outputcheck::InOrder(r.output, lines)) << r.output;
}

}  // namespace
