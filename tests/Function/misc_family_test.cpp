// The misc family through the real function table: debug output split and
// number forms, debug commands, game speed, alarms, and native functions of a
// library built by the tests, loaded from a game bundle in a temporary folder.
#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "DsTestSupport.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_LinkState.h"
#include "Debug/Debug_Services.h"
#include "Function/Function_Misc.h"
#include "Function/Misc_Routines.h"
#include "Javascript/GC_Collector.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Run/Run_Async.h"
#include "Run/Run_Services.h"
#include "Run/Startup_State.h"
#include "Runner/GameData_State.h"
#include "Support/External.h"
#include "Support/FrameTimer.h"

namespace {

using dstest::Call;
using dstest::Num;
using dstest::Value;
namespace fs = std::filesystem;

// The tests run inside a private temporary folder whose assets directory stands in for the game
// bundle, with that folder as the current directory. They call built-ins by name and judge them by
// return value, captured standard output, the last error or the state they change. SetUp fixes the
// command-line switches before registering the functions, because registration reads them.
// TearDown drops the loaded libraries and the switch for external calls, then restores the
// directory before deleting the folder.
class MiscTest : public dstest::DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    // Must come before Misc_Register, which leaves the external functions out of the table when
    // this switch is set.
    g_CommandLine.restrictedLibrary = false;
    g_CommandLine.extensionCallsOff = false;
    Misc_Register();
    previous_ = fs::current_path();
    // The process id keeps test processes running at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("misc_family_" + std::to_string(getpid()));
    fs::create_directories(root_ / "assets");
    // Libraries are found through the relative path assets/, so the current directory decides
    // which bundle is used.
    fs::current_path(root_);
  }
  void TearDown() override {
    External_Reset();
    // One test ends with external calls switched off, and that setting would otherwise carry over
    // into the next.
    External_SetCallsOff(false);
    // Leaves the folder before it is removed, so the process is not left standing in a deleted
    // directory.
    fs::current_path(previous_);
    fs::remove_all(root_);
    DsTest::TearDown();
  }
  // Places the test library in the bundle under `name`.
  void Bundle(const char* name) { fs::copy_file(ZQ_XT_LIBRARY, root_ / "assets" / name); }

  fs::path previous_, root_;
};

std::string Printed(const Value& v) {
  testing::internal::CaptureStdout();
  Call("show_debug_message", {v});
  return testing::internal::GetCapturedStdout();
}

TEST_F(MiscTest, ShowDebugMessagePrintsOneLineWhateverTheLength) {
  struct Case {
    Value value;
    std::string printed;
  };
  // Two marked characters, one at the end of the first 1023-character piece and one at the very
  // end, show that nothing is lost, repeated or broken by a newline where pieces join.
  std::string long3000(3000, 'a');
  long3000[1022] = 'x';  // the end of the first piece
  long3000[2999] = 'z';
  // Whole numbers print without decimals and fractions with two. The lengths 1024 and 1025 are
  // just past one piece, where an extra newline would be most likely to slip in.
  const Case cases[] = {
      {12, "12\n"},
      {0.5, "0.50\n"},
      {"hello", "hello\n"},
      {"", "\n"},
      {std::string(1024, 'q').c_str(), std::string(1024, 'q') + "\n"},
      {std::string(1025, 'r').c_str(), std::string(1025, 'r') + "\n"},
      {long3000.c_str(), long3000 + "\n"},
  };
  // A failure names the expected length, which tells the long cases apart.
  for (const Case& c : cases) EXPECT_EQ(c.printed, Printed(c.value)) << c.printed.size();
}

TEST_F(MiscTest, DebugCommandsMatchByTheirLeadingLetters) {
  testing::internal::CaptureStdout();
  Call("debug_event", {"DumpMe"});
  // The text only has to begin with a command's name, so the extra letters in DumpMe do no harm.
  std::string dump = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, dump.find("Total memory used = ")) << dump;

  testing::internal::CaptureStdout();
  // One letter short of ResourceCounts, so it matches nothing and is dropped as silently as an
  // unknown command.
  Call("debug_event", {"ResourceCount"});
  Call("debug_event", {"NoSuchCommand"});
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  // Makes one count differ from zero, so the listing must show live numbers.
  Num("ds_list_create");
  testing::internal::CaptureStdout();
  Call("debug_event", {"ResourceCounts"});
  std::string counts = testing::internal::GetCapturedStdout();
  // Position 0 is required: nothing may be printed before the heading.
  EXPECT_EQ(0u, counts.find("Resource Counts\nDS Lists: 1\nDS Maps: 0\n")) << counts;
  EXPECT_NE(std::string::npos, counts.find("Particle Emitters: 0\n"));

  struct Switch {
    const char* on;
    const char* off;
    bool* flag;
  };
  // Each row pairs the two words with the flag they drive. For bad references, Ignore sets the
  // flag and Crash clears it.
  const Switch switches[] = {{"VMTraceOn", "VMTraceOff", &g_DebugSwitches.vmTrace},
                             {"VMBadRefsIgnore", "VMBadRefsCrash", &g_DebugSwitches.badRefsIgnore},
                             {"OutputDebugOn", "OutputDebugOff", &g_DebugSwitches.outputDebug}};
  // Switching on first matters, because a flag that was already false would pass the second check
  // without the off command working.
  for (const Switch& s : switches) {
    Call("debug_event", {s.on});
    EXPECT_TRUE(*s.flag) << s.on;
    Call("debug_event", {s.off});
    EXPECT_FALSE(*s.flag) << s.off;
  }
  Call("debug_event", {"BreakOnError"});
  EXPECT_TRUE(g_DebugSwitches.breakOnError);
  Call("debug_event", {"MultithreadGCOff"});
  EXPECT_FALSE(GC_MultithreadRequested());

  Call("show_debug_overlay", {1});
  // Only this bit is compared, since the flags word may carry others.
  EXPECT_EQ(DEBUG_OVERLAY_ON, g_CommandLine.debugOverlayFlags & DEBUG_OVERLAY_ON);
  Call("show_debug_overlay", {0});
  EXPECT_EQ(0, g_CommandLine.debugOverlayFlags & DEBUG_OVERLAY_ON);
}

// With newer game data whose debugging aids are on, a debug message and the
// text of every debug command go to the remote debugger's queue as well (the
// whole text, however long its console pieces); older data queues nothing.
TEST_F(MiscTest, DebugMessagesAndCommandsAreQueuedForTheDebugger) {
  // The header is global, so both fields are saved here and put back before the comparison at the
  // end.
  const bool version2 = g_Header.version2, debuggerOff = g_Header.debuggerOff;
  Debug_RegisterServices();
  Debug_CreateLink(true);
  g_Header.debuggerOff = false;
  const std::string longText(1500, 'x');
  testing::internal::CaptureStdout();
  // With the older format the first message must leave no entry, although the link already exists.
  g_Header.version2 = false;
  Call("show_debug_message", {"older data"});
  g_Header.version2 = true;
  Call("show_debug_message", {"to the debugger"});
  Call("show_debug_message", {longText.c_str()});
  Call("debug_event", {"VMTraceOff"});
  Call("debug_event", {"NoSuchCommand"});
  testing::internal::GetCapturedStdout();
  std::vector<std::pair<int, std::string>> queued;
  // The entries are copied out because Debug_DestroyLink runs before they are compared.
  for (const DebugMessage& m : g_DebugLink.messages) queued.emplace_back(m.kind, m.text);
  Debug_DestroyLink();
  g_Header.version2 = version2;
  g_Header.debuggerOff = debuggerOff;
  // The 1500-character message arrives as its first 511 characters. NoSuchCommand is queued
  // although no command matches it, so queuing does not depend on recognition.
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{
                {1, "to the debugger"}, {1, longText.substr(0, 511)}, {1, "VMTraceOff"}, {1, "NoSuchCommand"}}),
            queued);
}

TEST_F(MiscTest, GameSpeedInBothUnitsAndNoTimeBackwards) {
  // Unit 1 is microseconds per frame and unit 0 frames per second: 1000000 / 16666 is about
  // 60.002, within the tolerance of 0.01.
  Call("game_set_speed", {16666, 1});
  EXPECT_NEAR(60.0, Num("game_get_speed", {0}), 0.01);
  EXPECT_NEAR(16666.0, Num("game_get_speed", {1}), 1.0);
  // A negative speed is reported and the old one stays, so the next reading is still 60.
  Call("game_set_speed", {-1, 0});
  EXPECT_TRUE(Reported("game_set_speed() - game time can't run backwards"));
  EXPECT_NEAR(60.0, Num("game_get_speed", {0}), 0.01);
  Call("game_set_speed", {30, 7});  // unknown unit: unchanged
  EXPECT_NEAR(60.0, Num("game_get_speed", {0}), 0.01);
  // Zero is accepted as a speed, unlike a negative value.
  Call("game_set_speed", {0, 0});
  EXPECT_EQ(0, Num("game_get_speed", {0}));
  Call("game_set_speed", {30, 0});
  EXPECT_NEAR(30.0, Num("game_get_speed", {0}), 0.01);
  for (int unit : {0, 1}) {  // NaN sets no speed, as 0 does
    // Starts from 30 again so that the zero read below can only come from the NaN call, in either
    // unit.
    Call("game_set_speed", {30, 0});
    Call("game_set_speed", {std::nan(""), double(unit)});
    EXPECT_EQ(0, Num("game_get_speed", {0})) << unit;
  }
}

TEST_F(MiscTest, AlarmsOutsideZeroToElevenAreIgnored) {
  // Alarms belong to an instance, so the test supplies its own.
  CInstance self(0, 0, 100001, 0, false);
  int32_t index = -1;
  ASSERT_TRUE(Function_Find("alarm_set", &index));
  // Goes to the handler directly so that this instance can be passed as both instance arguments.
  // The inner values are copied into raw because the handler takes one contiguous array, and args
  // stays alive until the handler has returned.
  auto call = [&](const char* name, std::vector<Value> args) {
    int32_t f = -1;
    EXPECT_TRUE(Function_Find(name, &f));
    Value result;
    std::vector<RValue> raw;
    for (Value& a : args) raw.push_back(a.v);
    Function_Entry(f)->handler(result.v, &self, &self, static_cast<int>(raw.size()), raw.data());
    return result.Real();
  };
  call("alarm_set", {3, 5});
  // Index 12 is one past the last alarm. Setting it does nothing, and reading it gives -1, as
  // reading a negative index does.
  call("alarm_set", {12, 5});
  EXPECT_EQ(5, call("alarm_get", {3}));
  EXPECT_EQ(-1, call("alarm_get", {12}));
  EXPECT_EQ(-1, call("alarm_get", {-1}));
}

TEST_F(MiscTest, NativeFunctionsThroughTheFallbackNames) {
  Bundle("libxt.so");
  testing::internal::CaptureStdout();
  // The fifth value, 16, is the number of argument types that follow, and type 0 is a number. The
  // library is asked for as xt.dll although the bundle holds libxt.so, so the first attempt fails
  // and is logged before the fallback name succeeds.
  std::vector<Value> sumArgs = {"xt.dll", "xt_sum16", 0, 0, 16};
  for (int i = 0; i < 16; ++i) sumArgs.push_back(0);
  double sum = Num("external_define", sumArgs);
  std::string log = testing::internal::GetCapturedStdout();
  ASSERT_GE(sum, 0) << log;
  EXPECT_NE(std::string::npos, log.find("error trying to load xt.dll")) << log;

  std::vector<Value> callArgs = {sum};
  for (int i = 1; i <= 16; ++i) callArgs.push_back(i);
  // 1 + 2 + ... + 16 = 16 * 17 / 2 = 136, so a dropped argument would change the sum.
  EXPECT_EQ(136, Num("external_call", callArgs));

  double greet = Num("external_define1", {"xt.dll", "xt_greet", 1, 1});
  EXPECT_EQ("hello fox", Call("external_call1", {greet, "fox"}).Text());
  // The numbered forms take the argument types first and the result type last: 0, 1, 0, 1 for
  // number, string, number, string, then 0 for a numeric result.
  double mixed = Num("external_define4", {"xt.dll", "xt_mixed", 0, 1, 0, 1, 0});
  // The weights 1, 10, 100 and 1000 give each argument its own decimal place, with the strings
  // counted by their lengths 3 and 5, so swapped arguments would not reach 5231.
  EXPECT_EQ(1 + 10 * 3 + 100 * 2 + 1000 * 5, Num("external_call4", {mixed, 1, "abc", 2, "abcde"}));
  double none = Num("external_define0", {"xt.dll", "xt_none", 1});
  // A function declared to return a string still answers with an empty string, not with a number.
  Value empty = Call("external_call0", {none});
  EXPECT_EQ(VALUE_STRING, empty.Kind());
  EXPECT_EQ("", empty.Text());

  // Wrong counts and negative ids call nothing.
  double calls = Num("external_define0", {"xt.dll", "xt_calls", 0});
  // The same reading is taken again after the two refused calls; equal values mean that neither of
  // them reached the library.
  double before = Num("external_call", {calls});
  // xt_greet was defined with one argument, so two are refused with 0, while a negative id answers
  // -1.
  EXPECT_EQ(0, Num("external_call", {greet, "a", "b"}));
  EXPECT_EQ(-1, Num("external_call", {-1}));
  EXPECT_EQ(before, Num("external_call", {calls}));

  // After external_free under the resolved name the functions answer 0.
  Call("external_free", {"xt.dll"});
  EXPECT_EQ(136, Num("external_call", callArgs)) << "freed only under the name it was loaded as";
  Call("external_free", {"assets/libxt.so"});
  EXPECT_EQ(0, Num("external_call", callArgs));
}

TEST_F(MiscTest, DefinitionsThatAreRefused) {
  Bundle("libxt.so");
  struct Case {
    std::vector<Value> args;
    const char* message;
  };
  // One type more than the limit, with a count that agrees, so only the limit can be the cause.
  std::vector<Value> seventeen = {"libxt.so", "xt_sum16", 0, 0, 17};
  for (int i = 0; i < 17; ++i) seventeen.push_back(0);
  // The rows cover too many arguments, a non-number type past four arguments, a type list shorter
  // than its count, a call cut off before the count, a name the library lacks and a library that
  // does not exist.
  const Case cases[] = {
      {seventeen, "DLL functions can have at most 16 arguments"},
      {{"libxt.so", "xt_sum16", 0, 0, 5, 0, 1, 0, 0, 0}, "DLL functions with more than 4 arguments cannot have string"},
      // Past four arguments any type but 0 is refused, not only 1.
      {{"libxt.so", "xt_sum16", 0, 0, 5, 0, 0, 2, 0, 0}, "DLL functions with more than 4 arguments cannot have string"},
      {{"libxt.so", "xt_sum16", 0, 0, 2, 0}, "Wrong number of arguments to external_define()"},
      {{"libxt.so", "xt_sum16", 0}, "Wrong number of arguments to external_define()"},
      {{"libxt.so", "xt_missing", 0, 0, 0}, "Error defining an external function."},
      {{"nothing.dll", "xt_calls", 0, 0, 0}, "Error defining an external function."},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    double id = Num("external_define", c.args);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, id) << c.message;
    EXPECT_TRUE(g_Error.occurred) << c.message;
    EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find(c.message)) << Error_LastMessage();
    // Cleared so that the next case has to set the flag itself.
    g_Error.occurred = false;
  }
}

TEST_F(MiscTest, LibrariesLoadOnlyFromTheBundle) {
  const char* home = getenv("HOME");
  std::string saved = home != nullptr ? home : "";
  // Points HOME into the temporary folder, so the copy made under .config is a real library in
  // reach of any lookup based on HOME.
  setenv("HOME", root_.c_str(), 1);
  fs::create_directories(root_ / ".config" / "game");
  fs::copy_file(ZQ_XT_LIBRARY, root_ / ".config" / "game" / "libsaved.so");
  // A real library one level above assets: the path ../outside.so is refused although the file
  // behind it exists.
  fs::copy_file(ZQ_XT_LIBRARY, root_ / "outside.so");
  struct Case {
    const char* library;
    const char* printed;
  };
  // A bare name is tried in the bundle and fails there as a load error. Names with a directory
  // part, whether relative, absolute or a subfolder, are refused outright with a different
  // message.
  const Case cases[] = {
      {"libsaved.so", "error trying to load libsaved.so"},
      {"../outside.so", "external library \"../outside.so\" refused"},
      {"/tmp/x.so", "external library \"/tmp/x.so\" refused"},
      {"sub/x.so", "external library \"sub/x.so\" refused"},
  };
  for (const Case& c : cases) {
    // No argument types are passed; the array has one element only because C++ has no empty
    // arrays.
    int32_t none[1] = {0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, External_Define(c.library, "xt_calls", 0, 0, none, false)) << c.library;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(c.printed)) << out;
  }
  setenv("HOME", saved.c_str(), 1);
}

TEST_F(MiscTest, CallbacksAndSwitchedOffCalls) {
  Bundle("libxt.so");
  // Defining this name is enough to hand over the callbacks: the test never calls reg, yet the
  // library reports four callbacks just below.
  double reg = Num("external_define0", {"libxt.so", "xt_RegisterCallbacks", 0});
  ASSERT_GE(reg, 0);
  double seen = Num("external_define0", {"libxt.so", "xt_callbacks_seen", 0});
  EXPECT_EQ(4, Num("external_call0", {seen}));
  double make = Num("external_define0", {"libxt.so", "xt_make_map", 0});
  // The library builds this map through those callbacks, and its id works with the ordinary map
  // built-ins.
  double map = Num("external_call0", {make});
  EXPECT_EQ(1.5, Num("ds_map_find_value", {map, "a"}));
  EXPECT_EQ(2.5, Num("ds_map_find_value", {map, "b"}));
  // A posted event waits, map and all, for the next asynchronous phase.
  double post = Num("external_define0", {"libxt.so", "xt_post_event", 0});
  double posted = Num("external_call0", {post});
  ASSERT_GE(posted, 0);
  EXPECT_EQ(7, Num("ds_map_find_value", {posted, "id"}));
  RequestContext* waiting = Request_ListHead();
  ASSERT_NE(nullptr, waiting);
  // The event is queued as an already finished request, so the next phase can deliver it without
  // waiting.
  EXPECT_EQ(REQUEST_FINISHED, waiting->state);
  // Takes the current hooks and replaces only the map destructor, leaving the others as they were.
  // The phase frees the event's map through this hook.
  RunFrameHooks hooks = Run_FrameHooks();
  hooks.mapDestroy = DSMap_Destroy;
  Run_SetFrameHooks(&hooks);
  HandleAsyncEvents();
  EXPECT_EQ(nullptr, Request_ListHead());
  EXPECT_EQ(0, Num("ds_exists", {posted, 1})) << "the phase frees the map";

  External_SetCallsOff(true);
  // The same function answered 4 above, so the 0 comes from the switch and not from the library.
  EXPECT_EQ(0, Num("external_call0", {seen}));
}

TEST_F(MiscTest, RestrictedLibraryLeavesTheExternalFunctionsOut) {
  // SetUp has already registered the external functions, so the table has to be emptied before
  // their absence can be tested.
  Function_Clear();
  g_CommandLine.restrictedLibrary = true;
  Misc_Register();
  int32_t index = -1;
  EXPECT_FALSE(Function_Find("external_define", &index));
  EXPECT_FALSE(Function_Find("external_call8", &index));
  // The rest of the family must still be registered when the external functions are left out.
  EXPECT_TRUE(Function_Find("window_handle", &index));
  // A game another game launched starts from an empty table (the change of
  // game clears the launcher's): the launcher's external built-ins are gone.
  g_CommandLine.restrictedLibrary = false;
  Misc_Register();
  // Confirms that the external functions are present first, so their absence further down means
  // something.
  ASSERT_TRUE(Function_Find("external_call", &index));
  Function_Clear();
  g_CommandLine.restrictedLibrary = true;
  Misc_Register();
  EXPECT_FALSE(Function_Find("external_call", &index));
  EXPECT_FALSE(Function_Find("external_define8", &index));
  EXPECT_TRUE(Function_Find("window_handle", &index));
  g_CommandLine.restrictedLibrary = false;
}

TEST_F(MiscTest, CallstackListsTheRunningFunctionsInnermostFirst) {
  // Flattens the array to text. Numbers get a leading #, so the numeric 0 that ends the list
  // cannot be mistaken for the string "0".
  auto texts = [](const Value& array) {
    std::vector<std::string> out;
    RefArray* a = array.v.pRefArray;
    for (int32_t i = 0; i < Array_RowLength(a, 0); ++i) {
      RValue e;
      // Array_GetElement writes into an initialised value, and each round frees it again because
      // it may hold a string.
      RValue_InitUnset(&e);
      Array_GetElement(&e, const_cast<RValue*>(array.P()), i);
      out.push_back(RValue_Kind(&e) == VALUE_STRING ? RValue_StringText(&e)
                                                    : "#" + std::to_string(static_cast<int>(e.val)));
      RValue_Free(&e);
    }
    return out;
  };
  // With no function running, the list holds just its closing 0.
  EXPECT_EQ((std::vector<std::string>{"#0"}), texts(Call("debug_get_callstack")));
  // The scopes are named variables so that the frames last until the end of the test, where they
  // unwind in reverse order.
  DebugFrameScope bar("bar", 9);
  DebugFrameScope foo("foo", 4);
  DebugFrameScope builtin("draw_text", -1);
  // Stored lines count from 0 and are shown from 1, so 4 becomes foo:5 and 9 becomes bar:10. The
  // built-in's -1 means it has no line, and only its name appears.
  EXPECT_EQ((std::vector<std::string>{"draw_text", "foo:5", "bar:10", "#0"}), texts(Call("debug_get_callstack")));
}

}  // namespace
