// Tool-made games on the whole runner, printing what the virtual machine
// gives them: calls and variable stores of every common kind, and the script
// exceptions the machine throws in script-object mode (a call of a value that
// is no function, a dropped or stored unset value (into a local too), a
// property read or write on a value that is no object, and a delete on an
// unset value), each caught by a try block of the game; and the rounding and
// operand order of some value instructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Linux/RunnerProcess.h"

namespace {

using runnerprocess::RunResult;

class MachineGameTest : public runnerprocess::RunnerProcessTest {
 protected:
  // Runs the game and checks that it printed the lines in this order.
  void ExpectLines(const char* game, const std::vector<const char*>& lines) {
    RunResult r = RunFixture(game, {"-headless"});
    size_t at = 0;
    for (const char* line : lines) {
      std::string whole = std::string("\n") + line + "\n";
      size_t found = r.output.find(whole, at);
      EXPECT_NE(std::string::npos, found) << "missing, in order: " << line << "\n" << r.output;
      if (found != std::string::npos) at = found + whole.size() - 1;
    }
    EXPECT_EQ(0, r.status) << r.output;
  }
};

TEST_F(MachineGameTest, CallsAndStoresGiveWhatTheGameExpects) {
  ExpectLines("calls_and_variables.unx",
              {
                  "abs_shadow=script abs",  // a script named like a built-in is called
                  "twin=twin low",
                  "twin_index=0",
                  "empty_direct=0",  // a script with empty bytecode gives 0
                  "empty_exec=0",
                  "falls=0",  // falling off the end
                  "quits=0",  // exit in the callee
                  "ret_e=undefined",
                  "deep=401",  // 400 nested calls, across stack growth
                  "arg3=undefined",
                  "argpast=8",
                  "bool=bool",
                  "int64v=int64",
                  "int64i=number",  // stored with first type int32
                  "doublei=2.50",
                  "stri=str",
                  "inti=number",
                  "hp0=77",  // a store by object index reaches every instance
                  "hp1=77",
                  "hpobj=77",  // a read by object index reads the first
                  "hp1b=5",
                  "arr3=33",  // value below the index and the instance
                  "arr2=44",  // value above the index
                  "score=55",
                  "ginit=21",  // global initialisation runs on the global object
                  "name_empty_slot=<undefined>",
                  "exists_empty_slot=0",
                  "text=",  // a script with bytecode keeps no text
                  "name0=twin",
                  "done",
              });
}

TEST_F(MachineGameTest, EachRefusalIsCaughtWithItsMessage) {
  ExpectLines("machine_exceptions.unx",
              {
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
              });
}

// An int64 reaches single precision in one rounding (2^53 + 2^29 + 1 lies
// past the midpoint, so it rounds up by 2^30; through the double it would tie
// down to 2^53). In script-object mode, `<` and `>=` convert the left operand
// first, `>` and `<=` the right one.
TEST_F(MachineGameTest, ValueInstructionsRoundOnceAndConvertInTheirOrder) {
  ExpectLines("value_instructions.unx", {
                                            "l2f=1073741824",
                                            "lt converts=LR",
                                            "gt converts=RL",
                                            "le converts=RL",
                                            "ge converts=LR",
                                            "done",
                                        });
}

// An instance held as a value is an object whose variables, its own and the
// runner's x and y, are its properties: the stack-object and container scopes
// read and write what the instance's own scope does.
TEST_F(MachineGameTest, AnInstanceHeldAsAValueHasItsVariablesAsProperties) {
  ExpectLines("instance_values.unx", {
                                         "self.hp=7",
                                         "inst.hp=7",
                                         "inst.x=10",
                                         "inst[y]=20",
                                         "x=50",  // stored through the instance value
                                         "y=60",
                                         "self.lv=4",  // stored as self, then as a property
                                         "inst.lv=4",
                                         "done",
                                     });
}

// A store through the closure scope lands where a read through it finds the
// variable: the enclosing code's local.
TEST_F(MachineGameTest, AClosureStoreReachesTheEnclosingLocal) {
  ExpectLines("closure_store.unx", {"inner v=2", "inner v=2", "v=2", "done"});
}

// A global variable and a property of the global object of another name are
// two variables, whatever slot numbers the game data gave them.
TEST_F(MachineGameTest, AGlobalAndAPropertyOfAnotherNameKeepTheirOwnValues) {
  ExpectLines("global_cells.unx", {
                                      "git=1",
                                      "global.n=5",
                                      "get git=1",
                                      "get n=5",
                                      "scopes git=1",
                                      "done",
                                  });
}

// A variable defined with a getter and a setter reads and writes through them
// by name too; the runtime's record of the pair never becomes a value.
TEST_F(MachineGameTest, VariableBuiltinsCallTheGetterAndSetter) {
  ExpectLines("reflection_accessors.unx", {
                                              "global get=77",
                                              "copy=number",
                                              "global set=9",
                                              "global kept=number",
                                              "global exists=1",
                                              "instance get=77",
                                              "instance set=8",
                                              "instance kept=number",
                                              "done",
                                          });
}

// argument[n] is argument n past the sixteen named ones; a bool entry holding
// -1 is true to every conversion, and compares and combines as true.
TEST_F(MachineGameTest, ArgumentsPastFifteenAndBoolConversions) {
  ExpectLines("arguments_and_bools.unx", {
                                             "count=20",
                                             "a0=0",
                                             "a17=99",
                                             "a19=19",
                                             "conv.b.b=1",
                                             "conv.b.d=1",
                                             "conv.b.i=1",
                                             "conv.b.l=1",
                                             "conv.b.v=1",
                                             "conv.b.s=true",
                                             "set.b.b eq=1",
                                             "set.b.b ne=0",
                                             "xor.b.b=0",
                                             "done",
                                         });
}

// A store into an argument the script was not given, or into `argument`
// with no index, ends the run with the runtime error; no other argument
// takes the value.
TEST_F(MachineGameTest, ArgumentStoresThatNameNoArgumentAreRefused) {
  struct Case {
    const char* game;
    const char* error;
  } cases[] = {
      {"argument_store_far.unx", "illegal assignment of argument20, only 2 arguments were provided to script"},
      {"argument_store_whole.unx", "illegal assignment of argument, only 2 arguments were provided to script"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    RunResult r = RunFixture(c.game, {"-headless"});
    EXPECT_EQ(1, r.status) << r.output;
    size_t storing = r.output.find("storing\n");
    EXPECT_NE(std::string::npos, storing) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.error, storing == std::string::npos ? 0 : storing)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("not reached")) << r.output;
  }
}

}  // namespace
