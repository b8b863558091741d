/*
 * Checks the runner's start-up state: the outcome that becomes the exit status, the request for
 * another game, the command-line settings and the argument table. The state is global, so each
 * test resets or clears what it touched before it ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "Run/Startup_State.h"

namespace {

TEST(RunOutcome, OnlyWorsensWithinAPass) {
  struct Case {
    RunOutcome first, second, kept;
    int status;
  } cases[] = {
      {RunOutcome::kRunning, RunOutcome::kRunning, RunOutcome::kRunning, 0},
      {RunOutcome::kEnded, RunOutcome::kRunning, RunOutcome::kEnded, 0},
      {RunOutcome::kFailedToStart, RunOutcome::kEnded, RunOutcome::kFailedToStart, 1},
      {RunOutcome::kFatalError, RunOutcome::kEnded, RunOutcome::kFatalError, 1},
      {RunOutcome::kEnded, RunOutcome::kFatalError, RunOutcome::kFatalError, 1},
  };
  for (const Case& c : cases) {
    RunOutcome_Reset();
    RunOutcome_Set(c.first);
    // The worse of the two stays whichever comes first: kEnded then kFatalError gives status 1,
    // and so does the reverse.
    RunOutcome_Set(c.second);
    EXPECT_EQ(c.kept, RunOutcome_Get());
    EXPECT_EQ(c.status, RunOutcome_ExitStatus());
  }
  RunOutcome_Reset();
  EXPECT_EQ(0, RunOutcome_ExitStatus());
}

TEST(GameChange, RequestReplacesAndCopies) {
  std::string next = "next.unx";
  GameChange_Request(next.c_str(), "home.unx");
  // The caller's text is changed after the call, so the stored one must be a copy.
  next[0] = 'X';
  EXPECT_TRUE(GameChange_Pending());
  EXPECT_STREQ("next.unx", g_GameChange.next);
  EXPECT_STREQ("home.unx", g_GameChange.returnTo);
  // A null return game replaces the earlier home.unx; it does not leave it standing.
  GameChange_Request("other.unx", nullptr);
  EXPECT_STREQ("other.unx", g_GameChange.next);
  EXPECT_EQ(nullptr, g_GameChange.returnTo);
  GameChange_Clear();
  EXPECT_FALSE(GameChange_Pending());
}

TEST(CommandLineSettings, ResetAllFreesTextsAndRestoresDefaults) {
  CommandLine_SetText(&g_CommandLine.gameFile, "a.unx");
  CommandLine_SetText(&g_CommandLine.launchArgument, "x");
  g_CommandLine.executeCode = false;
  g_CommandLine.headless = true;
  CommandLine_ResetAll();
  EXPECT_EQ(nullptr, g_CommandLine.gameFile);
  EXPECT_EQ(nullptr, g_CommandLine.launchArgument);
  EXPECT_TRUE(g_CommandLine.executeCode);
  EXPECT_FALSE(g_CommandLine.headless);
}

TEST(Arguments, TableCopiesAndClears) {
  Arguments_Clear();
  std::string token = "word";
  Arguments_Append(token.c_str());
  token[0] = 'X';
  EXPECT_EQ(1, Arguments_Count());
  EXPECT_STREQ("word", Arguments_Get(0));
  Arguments_Clear();
  EXPECT_EQ(0, Arguments_Count());
  // An index past the end gives null.
  EXPECT_EQ(nullptr, Arguments_Get(0));
}

}  // namespace
