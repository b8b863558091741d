// The runner started on tool-made games whose bytecode stores, deletes and
// drops variables: a global stored by name in a game that declares none,
// variables that have no declared slot, kept and named, the
// delete forms through the global scope chain and the enclosing locals, unset
// values stored or dropped in script-object mode (script exceptions a try
// block catches), and the stores that name no object.
#include <gtest/gtest.h>

#include <string>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class VariableFormsGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  RunResult RunGame(const char* name) { return RunFixture(name, {"-headless"}); }
};

TEST_F(VariableFormsGameTest, GlobalStoredByNameInAGameThatDeclaresNoVariables) {
  RunResult r = RunGame("global_set_undeclared.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(r.output, {"\n3\n1\n"})) << r.output;
}

// A value a game stores is kept, and named by its own name, wherever the
// game's data leaves it without a declared slot: an instance variable in the
// old layout (whose variables are all in one flat list), one stored by name
// on an instance the room made in a newer game that declares none, and a
// global of a script-object game listed by variable_instance_get_names(-5).
TEST_F(VariableFormsGameTest, StoredValuesAreKeptAndNamed) {
  struct Case {
    const char* game;
    const char* printed;
  } cases[] = {
      {"old_layout_instance_vars.unx", "\n7\n"},
      {"instance_set_undeclared.unx", "\n5\n1\n"},
      {"global_names_script_objects.unx", "zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunGame(c.game);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {c.printed})) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("unknown variable")) << r.output;
  }
}

TEST_F(VariableFormsGameTest, DeleteClearAndDropForms) {
  RunResult r = RunGame("vm_store_forms.unx");
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_TRUE(outputcheck::InOrder(
      r.output,
      {// global g deleted through the scope chain, and gone; a global never
       // set deletes too
       "\n1\n0\n1\n"
       // local loc deleted through the enclosing locals reads undefined; local
       // kept, stored as not deletable, stays
       "1\nundefined\n0\n4\n",
       // an unset value stored, and the clearing form on self
       "ReferenceError: Attempting to set variable unsetstore to an invalid value\n",
       "ReferenceError: Attempting to set variable cleared to an invalid value\n",
       // a store into an unset object
       "TypeError: Variable ", "cannot be resolved.\n",
       // popz of an unset entry
       "ReferenceError: DoPopNull : Could not find variable\nend\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("stored unset")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("cleared self")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("dropped unset")) << r.output;
}

TEST_F(VariableFormsGameTest, FailedDeleteAndStoreToNothingEndTheRun) {
  struct Case {
    const char* game;
    const char* before;
    const char* error;
  } cases[] = {
      {"vm_delete_unset_closure.unx", "deleting\n", "Pop :: Execution Error - Variable set failed never - read only variable?"},
      {"vm_store_to_nothing.unx", "storing\n", "Pop :: Execution Error - Variable references invalid object (-14).target"},
      // An array container's key that misses stores nothing and says so.
      {"vm_container_store_negative.unx", "storing\n",
       "Pop :: Execution Error - Variable Index [0,-1] out of range [1,3] - -10.k(100000,-2147483648)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunGame(c.game);
    EXPECT_EQ(255, r.status) << r.output;
    EXPECT_TRUE(outputcheck::InOrder(r.output, {c.before, c.error})) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
  }
}

}  // namespace
