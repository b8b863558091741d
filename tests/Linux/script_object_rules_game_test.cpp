// The runner started on tool-made script-object games that hold values where
// the collector, the comparisons and the Array methods must still see them as
// they are: for-in iterators inside game-language arrays, for-in walks whose
// body changes the object, int64s past 2^53, and the Array store methods on
// objects whose cell 1 holds no element store.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class ScriptObjectRulesGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name, const std::vector<std::string>& arguments) {
    std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + name).c_str());
    EXPECT_FALSE(game.empty()) << name;
    WriteGame("game.unx", game);
    return Run(arguments, true, 0);
  }
  // The text after "label: " up to the end of its line.
  static std::string After(const std::string& output, const std::string& label) {
    size_t at = output.find("\n" + label + ": ");
    if (at == std::string::npos) return "<missing>";
    at += label.size() + 3;
    return output.substr(at, output.find('\n', at) - at);
  }
  // How often each name stands in a list of names each followed by ",".
  static std::map<std::string, int> Counts(const std::string& list) {
    std::map<std::string, int> counts;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');) ++counts[name];
    return counts;
  }
};

// An iterator kept only in an element of a game-language array that a global
// holds keeps its object over ten frames of garbage, however the element was
// written: after the global took the array, before (in a local array the
// global then took), with array_set, and a frame later.
TEST_F(ScriptObjectRulesGameTest, ForInIteratorInAnArrayKeepsItsObject) {
  RunResult r = RunGame("forin_iterator_in_array.unx", {"-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"Entering main loop.", "\nheld key: delta\nundefined",
                                              "\nlater key: gamma\nundefined", "\nset key: beta\nundefined",
                                              "\nlate key: epsilon\nundefined\n"}))
      << r.output;
}

// A for-in walk gives each key the object had when it began exactly once,
// whatever its body adds (the map grows and re-places every entry) or deletes
// (a key deleted before its turn is not given).
TEST_F(ScriptObjectRulesGameTest, ForInGivesEachKeyOfItsStartOnce) {
  RunResult r = RunGame("forin_object_changes.unx", {"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  for (const char* walk : {"added", "added many"}) {
    std::map<std::string, int> counts = Counts(After(r.output, walk));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(1, counts["k" + std::to_string(i)]) << walk << " k" << i << "\n" << r.output;
  }
  std::map<std::string, int> deleted = Counts(After(r.output, "deleted"));
  int given = 0;
  for (int i = 0; i < 8; ++i) given += deleted["k" + std::to_string(i)];
  EXPECT_EQ(1, given) << r.output;  // the first key only: the others were deleted before their turn
  EXPECT_NE(std::string::npos, r.output.find("\nend\n")) << r.output;
}

// Two int64s above 2^53 that are one apart are told apart by every comparison,
// by indexOf and lastIndexOf, and by a property that takes only its own value
// again; integers of the two widths compare as integers.
TEST_F(ScriptObjectRulesGameTest, Int64sAboveTwoToThe53CompareAsIntegers) {
  RunResult r = RunGame("script_object_int64_equality.unx", {"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\na === b 0\na == b 0\na !== b 1\na != b 1\na < b 1\na > b 0\na <= b 1\na >= b 0",
                 "\na === a 1\nint32 5 === int64 5 1\nint64 -1 < int32 0 1",
                 "\n[a].indexOf(b) -1\n[a].lastIndexOf(b) -1\n[a].indexOf(a) 0", "\nredefine refused TypeError",
                 "\nend\n"}))
      << r.output;
}

// The Array store methods act on the element store of an Array or Arguments
// object only: on a bound function, whose cell 1 holds its target, they see
// no elements and leave the target's own properties as they were; a for-in
// over it gives no element indices either.
TEST_F(ScriptObjectRulesGameTest, ArrayStoreMethodsTakeNoOtherCellForElements) {
  RunResult r = RunGame("array_store_methods_bound.unx", {"-headless", "-noerrors"});
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output, {"\nunshift threw TypeError", "\nindexOf number -1\n", "\nlastIndexOf number -1\n",
                 "\nevery boolean 1\n", "\nsome boolean 0\n", "\nforEach undefined undefined\n", "\nmap object \n",
                 "\nfilter object \n", "\nreduce string start\n", "\nreduceRight string start\n", "\nend\n"}))
      << r.output;
  std::map<std::string, int> keys = Counts(After(r.output, "for-in keys"));
  EXPECT_EQ(0, keys["0"] + keys["1"]) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("u1")) << r.output;
  size_t kept = 0;
  for (size_t at = r.output.find("  f.q=orig q f.length=0\n"); at != std::string::npos;
       at = r.output.find("  f.q=orig q f.length=0\n", at + 1))
    ++kept;
  EXPECT_EQ(11u, kept) << r.output;
}

}  // namespace
