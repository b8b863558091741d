// Runtime errors: exit rules through the exit hook, the report layout and the
// dialog text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "Code/VM_Exec.h"
#include "CodeTestSupport.h"
#include "Javascript/RefString.h"
#include "Javascript/Value_Services.h"
#include "Platform/MemoryManager.h"

namespace {

using codetest::CodeTest;
using codetest::Exits;

// The hooks are plain functions, so what they were called with is kept in globals that SetUp
// clears.
int g_gameEnds = 0;
int g_roomChange = 0;
void GameEnd(int, RValue*) { ++g_gameEnds; }
void RoomChange(int32_t code) { g_roomChange = code; }
// Only type 0 with subtype 0 gets the name of a create event, so a report that passes on the wrong
// pair shows "Other Event".
const char* EventName(int32_t type, int32_t subtype) {
  return type == 0 && subtype == 0 ? "Create Event" : "Other Event";
}
const char* ObjectName(int32_t index) { return index == 4 ? "obj_player" : "<undefined>"; }
const char* TimelineName(int32_t index) { return index == 2 ? "tl_intro" : "<undefined>"; }

class ErrorTest : public CodeTest {
 protected:
  void SetUp() override {
    CodeTest::SetUp();
    g_gameEnds = 0;
    g_roomChange = 0;
    // Zeroing the struct leaves the hooks not named here null, so the reports run with just these
    // five services.
    CodeServiceHooks hooks = {};
    hooks.gameEnd = GameEnd;
    hooks.requestRoomChange = RoomChange;
    hooks.eventName = EventName;
    hooks.objectName = ObjectName;
    hooks.timelineName = TimelineName;
    Code_SetServiceHooks(&hooks);
  }

  // Both the record and its text may be null before the first report; the empty string stands for
  // that and keeps std::string from being built from null.
  static std::string Last() {
    return g_Error.last != nullptr && g_Error.last->text != nullptr ? g_Error.last->text : "";
  }
};

// The exits vector has no element where the process must not leave: after a game change the
// game-end hook is called instead, and a suppressed error does neither. The exit hook of the
// fixture records the code and returns, which is why checks can follow a fatal error.
TEST_F(ErrorTest, ExitCodesFollowTheRaisingPath) {
  struct Case {
    const char* name;
    bool vm;
    bool gameChange;
    bool suppressed;
    std::vector<int> exits;
    int gameEnds;
    bool stopped;  // the machine's frame was ended
    bool shown;
  };
  const Case cases[] = {
      {"built-in error exits 1", false, false, false, {1}, 0, false, true},
      {"VM error exits -1", true, false, false, {-1}, 0, false, true},
      {"built-in error after a game change ends the game", false, true, false, {}, 1, false, true},
      {"VM error after a game change ends the game", true, true, false, {}, 1, false, true},
      {"suppressed built-in error only flags", false, false, true, {}, 0, false, false},
      {"suppressed VM error stops the code", true, false, true, {}, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error_Reset();
    Exits().clear();
    g_gameEnds = 0;
    // These flags are set after Error_Reset, so the reset cannot undo the case's setting.
    g_Error.gameChange = c.gameChange;
    g_Error.suppressed = c.suppressed;
    VMFrame frame = {};
    // The frame stands part of the way through its code, pc 4 of 16. Stopping a frame moves pc to
    // size so that no instruction is left to run; a pc still at 4 shows that the frame was left
    // alone.
    frame.size = 16;
    frame.pc = 4;
    testing::internal::CaptureStdout();
    if (c.vm) {
      VM_Error(&frame, "DoAdd :%d: illegal array use", 1);
    } else {
      Error_Raise("draw_sprite argument %d incorrect", 2);
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Exits(), c.exits);
    EXPECT_EQ(g_gameEnds, c.gameEnds);
    EXPECT_EQ(frame.stopped, c.stopped);
    EXPECT_EQ(frame.pc, c.stopped ? frame.size : 4);
    // The flag that running code looks at is set for both VM cases and for a suppressed built-in
    // error, but not for a built-in error that is shown.
    EXPECT_EQ(g_Error.occurred, c.vm || c.suppressed);
    EXPECT_EQ(g_Error.shown, c.shown);
    EXPECT_EQ(out.find("ERROR!!! :: ") != std::string::npos, c.shown);
  }
}

// Any change of spacing or line breaks in the report fails this test. The action number is stored
// from 0 and printed from 1, so 0 appears as "action number 1".
TEST_F(ErrorTest, TwoFrameReportHasTheExactLayout) {
  g_CurrentEvent.type = 0;
  g_CurrentEvent.subtype = 0;
  g_CurrentEvent.objectIndex = 4;
  g_CurrentEvent.actionNumber = 0;
  DebugFrameScope outer("tsl_Object_obj_player_Create_0", 12);
  DebugFrameScope inner("tsl_Script_scr_jump", 3);
  testing::internal::CaptureStdout();
  Error_Raise("Variable %s not set before reading it.", "obj_player.speed");
  std::string out = testing::internal::GetCapturedStdout();

  const std::string hashes(92, '#');
  const std::string dashes(92, '-');
  const std::string expected = hashes + "\n" +
                               "FATAL ERROR in\naction number 1\nof Create Event\nfor object obj_player:\n\n\n"
                               "Variable obj_player.speed not set before reading it.\n" +
                               hashes + "\n" + dashes + "\n" +
                               "called from - tsl_Script_scr_jump (line 3)\n"
                               "called from - tsl_Object_obj_player_Create_0 (line 12)\n";
  EXPECT_EQ(Last(), expected);
  // The console copy is the stored text with a prefix and one more line break.
  EXPECT_EQ(out, "ERROR!!! :: " + expected + "\n");
  EXPECT_EQ(g_Error.exitCode, 1);
  EXPECT_TRUE(g_Error.scriptFlag);
  // A fatal error asks for this room change as well as leaving the process.
  EXPECT_EQ(g_roomChange, -400);
}

// The message is followed by one line break in the timeline report and by two in the room creation
// and shader reports. "step7" has no space before the number.
TEST_F(ErrorTest, ContextsByEventType) {
  struct Case {
    int32_t type;
    const char* expectedStart;
  };
  const std::string hashes(92, '#');
  const Case cases[] = {
      {EVENT_TYPE_TIMELINE, "FATAL ERROR in\naction number 1\nat time step7\nof time line tl_intro:\n\n\nboom\n"},
      {EVENT_TYPE_ROOM_CREATION, "FATAL FATAL ERROR in Room Creation Code for room <undefined>\n\n\nboom\n\n"},
      {EVENT_TYPE_SHADER, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_water\n\n\nboom\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A fatal report blocks the next one until it is reset, so without this the second case would
    // still see the first case's text.
    Error_Reset();
    g_CurrentEvent.type = c.type;
    g_CurrentEvent.timeStep = 7;
    g_CurrentEvent.timelineIndex = 2;
    g_CurrentEvent.shaderName = "sh_water";
    testing::internal::CaptureStdout();
    Error_Report("boom", true);
    testing::internal::GetCapturedStdout();
    // With no call frames open, the report ends right after the line of dashes.
    EXPECT_EQ(Last(), hashes + "\n" + c.expectedStart + hashes + "\n" + std::string(92, '-') + "\n");
  }
}

// A code entry whose bytecode calls built-in 0, with its source text and a
// line table in the debug side file: the source's "#line" directive (held
// from a line's second character on) names the action (7) and the line (9)
// of the statement the call sits on.
struct ReportingCode {
  std::vector<uint8_t> image = std::vector<uint8_t>(128, 0);
  std::vector<uint8_t> debug = std::vector<uint8_t>(160, 0);
  // The chunk's one entry starts at byte 16 of the image. The source table points at byte 0 of the
  // debug block and the line table at byte 128.
  uint32_t entryOffsets[1] = {16};
  uint32_t sourceTable[1] = {0};
  uint32_t lineTable[1] = {128};

  // Writes one word in the host's byte order through memcpy, so the offset need not be aligned.
  // There is no bounds check: at + 4 must lie within the block.
  static void Put(std::vector<uint8_t>* block, size_t at, uint32_t word) { memcpy(block->data() + at, &word, 4); }

  ReportingCode() {
    const char name[] = "tsl_Object_obj_enemy_Step_0";
    memcpy(image.data() + 64, name, sizeof name);
    const uint32_t code[] = {0xD9020000u, 0};  // call.i built-in 0 with no arguments
    // The entry's five words are the name offset, the bytecode size, a word of packed counts, the
    // bytecode offset and the start offset. The bytecode offset is relative to its own field at 16
    // + 12 = 28, so 96 - 28 = 68 is stored.
    Put(&image, 16, 64);
    Put(&image, 20, sizeof code);
    Put(&image, 24, 0);
    Put(&image, 28, 96 - (16 + 12));
    Put(&image, 32, 0);
    memcpy(image.data() + 96, code, sizeof code);
    // The space before "#line" matters, because the directive is looked for from a line's second
    // character on.
    const char source[] = "step();\n #line tsl_Object_obj_enemy_Step_0_7 9\nx += 1;";
    // The word at 0 is the offset of the text, which begins at 8.
    Put(&debug, 0, 8);
    memcpy(debug.data() + 8, source, sizeof source);
    Put(&debug, 128, 2);  // one {bytecode offset, source position} pair
    Put(&debug, 132, 0);
    // The text position is counted from the start of the source: 8 characters for the first line
    // and 39 for the directive's line give 47.
    Put(&debug, 136, static_cast<uint32_t>(strstr(source, "x += 1;") - source));
  }

  CodeChunkView View() { return codetest::OneEntryView(image, entryOffsets, debug, sourceTable, lineTable, true); }
};

// Reports a non-fatal error, so the handler goes on and must still leave a result for the machine.
void ReportBad(RValue& result, CInstance*, CInstance*, int, RValue*) {
  Error_Report("bad", false);
  RValue_MakeReal(&result, 0.0);
}

TEST_F(ErrorTest, BuiltinFramesWithoutLineAndVmFrameLine) {
  ReportingCode game;
  CodeChunkView view = game.View();
  // The chunk has to be set before the CCode is built, because its constructor takes the name,
  // bytecode and source from it.
  Code_SetChunk(&view);
  Function_Clear();
  // The table was just cleared, so this handler gets index 0, the one the bytecode calls.
  Function_Add("instance_create", ReportBad, 0, 0);
  VM_Init();
  CCode code(0, 0);
  ASSERT_NE(code.code, nullptr);
  RValue result;
  RValue_InitUnset(&result);
  testing::internal::CaptureStdout();
  VM::Exec(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
  testing::internal::GetCapturedStdout();
  RValue_Free(&result);
  Function_Clear();
  std::string report = Last();
  // The action number comes from the digits at the end of the "#line " name.
  EXPECT_NE(report.find("ERROR in\naction number 7\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\n at tsl_Object_obj_enemy_Step_0_7 (line 9) - x += 1;\n"), std::string::npos) << report;
  EXPECT_NE(report.find("called from - instance_create\n"), std::string::npos) << report;
  // The false passed by the handler is what leaves "FATAL" out of the heading.
  EXPECT_EQ(report.find("FATAL"), std::string::npos);
}

// Turning dialogs off removes just the window: the console text, the room change and the exit with
// code 1 still follow.
TEST_F(ErrorTest, NoErrorsStillPrintsAndEndsTheGame) {
  g_Error.headless = false;
  g_Error.dialogs = false;  // "-noerrors"
  testing::internal::CaptureStdout();
  Error_Raise("oops");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR!!! :: "), std::string::npos);
  EXPECT_NE(out.find("oops"), std::string::npos);
  EXPECT_EQ(g_roomChange, -400);
  EXPECT_EQ(Exits(), std::vector<int>{1});
  EXPECT_EQ(g_Error.form.text, nullptr);  // no dialog was built
}

TEST_F(ErrorTest, HeadlessShowsNoDialog) {
  // Headless wins even while dialogs are allowed.
  g_Error.headless = true;
  g_Error.dialogs = true;
  testing::internal::CaptureStdout();
  Error_Raise("quiet");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(g_Error.form.text, nullptr);
  EXPECT_NE(out.find("ERROR!!! :: "), std::string::npos);
  EXPECT_EQ(Exits(), std::vector<int>{1});
}

TEST_F(ErrorTest, ValueLayerErrorsComeHere) {
  testing::internal::CaptureStdout();
  Value_RaiseError("DoAdd :%d: illegal array use", 1);
  testing::internal::GetCapturedStdout();
  // Error_LastMessage returns the bare formatted message, without the heading and call frames that
  // the stored report has.
  EXPECT_STREQ(Error_LastMessage(), "DoAdd :1: illegal array use");
  EXPECT_EQ(Exits(), std::vector<int>{1});
}

TEST_F(ErrorTest, SecondFatalReportIsDropped) {
  testing::internal::CaptureStdout();
  Error_Raise("first");
  Error_Raise("second");
  testing::internal::GetCapturedStdout();
  EXPECT_NE(Last().find("first"), std::string::npos);
  EXPECT_EQ(Last().find("second"), std::string::npos);
  // The two records differ after a dropped report: the report text stays with the first error
  // while the last message moves on to the second.
  EXPECT_STREQ(Error_LastMessage(), "second");
}

// The wind-down before the exit may raise again (a clean-up event that fails
// as the first error did): the rest of the wind-down still runs and the
// process leaves once, with the first error's code.
TEST_F(ErrorTest, AnErrorWhileWindingDownLetsTheWindDownFinish) {
  // The statement runs in a child process, so the hooks it changes do not reach the other tests.
  // With no exit hook set, Process_Exit really leaves.
  EXPECT_EXIT(
      {
        Process_SetExitHook(nullptr);
        Process_SetBeforeExit([] {
          // This nested call has to return, or the line below would not be printed. Its code 3 is
          // dropped in favour of the 1 given first.
          Process_Exit(3);
          fprintf(stderr, "wound down\n");
        });
        Process_Exit(1);
      },
      ::testing::ExitedWithCode(1), "wound down");
}

// Both kinds of line break become "\r\n" and the blank line disappears. A tab becomes a fixed run
// of spaces and is not aligned to a column: the dialog test below finds the same run after the
// longer "tab".
TEST_F(ErrorTest, DialogTextFramesLinesAndExpandsTabs) {
  char* text = Error_FormatDialogText("a\tb\r\nline two\n\nthree");
  std::string expected = "\r\n" + std::string(43, '_') + "\r\na       b\r\nline two\r\nthree";
  EXPECT_EQ(std::string(text), expected);
  // The formatted text belongs to the caller and goes back through the memory manager.
  MemoryManager_Free(text);
}

TEST_F(ErrorTest, DialogShownWhenNotHeadless) {
  g_Error.headless = false;
  g_Error.dialogs = true;
  testing::internal::CaptureStdout();
  Error_Report("tab\there", true);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(g_Error.form.text, nullptr);
  EXPECT_NE(std::string(g_Error.form.text).find("tab       here"), std::string::npos);
  // A fatal report offers no way to ignore it.
  EXPECT_FALSE(g_Error.form.allowIgnore);
}

TEST_F(ErrorTest, CompileErrorNamesLineAndColumn) {
  // Index -1 takes nothing from the chunk, so the source can be supplied by hand.
  CCode code(-1, 0);  // kind 1
  code.source = "a = 1;\r\nb = ;\n";
  Code_ReportCompileError(&code, 12, "unexpected symbol");
  ASSERT_NE(g_Error.compileError, nullptr);
  EXPECT_STREQ(g_Error.compileError->text, "Error in code at line 2:\n   b = ;\n\nat position 5: unexpected symbol");
  // A second report while the flag is set changes nothing.
  Code_ReportCompileError(&code, 0, "other");
  EXPECT_STREQ(g_Error.compileError->text, "Error in code at line 2:\n   b = ;\n\nat position 5: unexpected symbol");
}

}  // namespace
