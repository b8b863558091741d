// Consoles, ShowMessage, the error form and the Spine error record.
#include <gtest/gtest.h>

#include <string>

#include "Base/Console.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(Console, ReleaseConsolePrintsFormattedText) {
  CaptureStdout();
  int count = ReleaseConsole.Output("Process Chunk: %s   %d\n", "GEN8", 42);
  EXPECT_EQ("Process Chunk: GEN8   42\n", GetCapturedStdout());
  // The return value counts the formatted characters, newline included: 15 for "Process Chunk: ",
  // 4 for GEN8, 3 spaces, 2 digits and the newline make 25.
  EXPECT_EQ(25, count);
  EXPECT_TRUE(ReleaseConsole.IsOpen());
}

// Starts from the disabled state and returns to it, since the switch outlives the test. Disabling
// only silences the output: IsOpen still answers true at the end.
TEST(Console, DebugConsolePrintsOnlyWhenEnabled) {
  CaptureStdout();
  DebugConsole.Output("Create Window\n");
  EXPECT_EQ("", GetCapturedStdout());

  DebugConsole_Enable(true);
  CaptureStdout();
  DebugConsole.Output("got %d global variables\n", 7);
  std::string debug = GetCapturedStdout();
  // Reading the captured text ends that capture, so the second console needs its own before the
  // two outputs can be compared.
  CaptureStdout();
  ReleaseConsole.Output("got %d global variables\n", 7);
  EXPECT_EQ(GetCapturedStdout(), debug);
  DebugConsole_Enable(false);

  CaptureStdout();
  DebugConsole.Output("Do The Work\n");
  EXPECT_EQ("", GetCapturedStdout());
  EXPECT_TRUE(DebugConsole.IsOpen());
}

TEST(ErrStreamConsole, GrowsByPieceLengthPlus1024AndKeepsEveryPiece) {
  TErrStreamConsole console;
  EXPECT_EQ(102400u, console.capacity);
  EXPECT_STREQ("", console.Text());
  std::string expected;
  uint32_t capacity = 102400;
  int grew = 0;
  for (int i = 0; i < 200; ++i) {
    std::string piece(1023, static_cast<char>('a' + i % 26));
    console.Output("%s\n", piece.c_str());
    // Growth is decided before the piece is stored. Each piece is 1023 letters plus a newline, so
    // piece 99 finds 101376 bytes held, and 101376 + 1026 = 102402 reaches 102400: capacity
    // becomes 104448. After that every second piece grows it, 51 times in the 200 rounds.
    if (expected.size() + 1024 + 2 >= capacity) {
      capacity += 1024 + 1024;
      ++grew;
    }
    expected += piece + "\n";
    ASSERT_EQ(capacity, console.capacity) << "piece " << i;
  }
  EXPECT_GT(grew, 40);
  EXPECT_EQ(expected, console.Text());
}

TEST(ErrStreamConsole, CutsAPieceTo16383Characters) {
  TErrStreamConsole console;
  console.Output("start ");
  std::string longPiece(20000, 'x');
  // The return value is the length kept, 16383, not the 20000 asked for, and the next piece is
  // appended straight after the cut.
  EXPECT_EQ(16383, console.Output("%s", longPiece.c_str()));
  console.Output(" end");
  EXPECT_EQ("start " + std::string(16383, 'x') + " end", console.Text());
}

namespace {
std::string g_dialogText;
void RecordMessage(const char* text) { g_dialogText = text; }
}  // namespace

TEST(ShowMessage, PrintsOnTheReleaseConsoleUntilADialogIsRegistered) {
  CaptureStdout();
  ShowMessage("Unable to find game!!: none.unx");
  EXPECT_EQ("ShowMessage: Unable to find game!!: none.unx\n", GetCapturedStdout());

  ShowMessage_SetDialog(RecordMessage);
  CaptureStdout();
  ShowMessage("Constant name 1x  is not valid.");
  // A registered dialog replaces the console line, and it receives the bare text without the
  // "ShowMessage: " prefix.
  EXPECT_EQ("", GetCapturedStdout());
  EXPECT_EQ("Constant name 1x  is not valid.", g_dialogText);
  ShowMessage_SetDialog(nullptr);
}

namespace {
int g_formAnswer = 0;     // what the dialog answers; -1: it closes without one
bool g_formOfferedIgnore = false;
std::string g_formText;
// Answers from inside the call, before the form returns. A negative g_formAnswer skips the
// callback, which stands for a form closed with no button pressed.
void AnsweringForm(const char* text, void (*onButton)(int), bool withIgnore) {
  g_formText = text;
  g_formOfferedIgnore = withIgnore;
  if (g_formAnswer >= 0) onButton(g_formAnswer);
}
}  // namespace

TEST(ErrorForm, AbortsUnlessIgnoreWasOfferedAndChosenOrNoFormCanAsk) {
  struct Case {
    bool dialog;
    int answer;
    bool canIgnore;
    bool abort;
  };
  const Case cases[] = {
      {true, 1, true, true},    {true, 0, true, false},  {true, 1, false, true},
      {true, 0, false, true},   // without Ignore on offer the answer does not matter
      {true, -1, true, true},   // closed without an answer
      {false, 1, true, false},  // no dialog system: nobody chose to abort, so an ignorable error is ignored
      {false, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dialog << " " << c.answer << " " << c.canIgnore);
    // 0 is the answer that ignores. Leaving it behind makes the closed-without-answer case
    // meaningful: if ErrorForm_Show reused the old answer, that case would return false instead of
    // true.
    ErrorForm_OnButton(0);  // a stale answer from an earlier form
    ErrorForm_SetDialog(c.dialog ? AnsweringForm : nullptr);
    g_formAnswer = c.answer;
    g_formText.clear();
    ErrorFormRequest request{"ERROR in action number 1", static_cast<uint8_t>(c.canIgnore)};
    EXPECT_EQ(c.abort, ErrorForm_Show(&request));
    // With no dialog registered the recorder never runs, so g_formOfferedIgnore still holds the
    // value from an earlier case and can't be checked.
    if (c.dialog) {
      EXPECT_EQ("ERROR in action number 1", g_formText);
      EXPECT_EQ(c.canIgnore, g_formOfferedIgnore);
    }
  }
  ErrorForm_SetDialog(nullptr);
  ErrorForm_OnButton(0);
  EXPECT_EQ(0, ErrorForm_LastAnswer());
}

TEST(Spine, ReportErrorPrintsKeepsAndCounts) {
  // The count runs on across the whole process, so the checks are relative to its value here.
  int32_t before = Spine_ErrorCount();
  CaptureStdout();
  Spine_ReportError("atlas not found");
  EXPECT_EQ("Spine Error:atlas not found\n", GetCapturedStdout());
  EXPECT_EQ(before + 1, Spine_ErrorCount());
  EXPECT_STREQ("atlas not found", Spine_LastError());

  std::string longText(3000, 's');
  CaptureStdout();
  Spine_ReportError(longText.c_str());
  GetCapturedStdout();
  // The kept text is cut to 1023 characters, and a cut message still adds one to the count.
  EXPECT_EQ(std::string(1023, 's'), Spine_LastError());
  EXPECT_EQ(before + 2, Spine_ErrorCount());
}
