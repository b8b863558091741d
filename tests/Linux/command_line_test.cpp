/*
 * Follows the runner's command line along its whole path: an argv is joined into one text, the
 * text is split into tokens, and the tokens are parsed into g_CommandLine and the argument table.
 * After a game change, BuildRestartCommandLine writes a new text, which goes back through the same
 * parser. Several tests run that loop and compare what comes out with what went in, so quoting and
 * unquoting must stay in step. The settings, argument table and restart flags are process-wide, so
 * a fixture clears them around each parser test. The CommandLineUserPaths tests need no fixture:
 * they check path resolving, bad game names and the help text.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Code/Code_Main.h"
#include "Linux/Tessarine.h"
#include "Option/Option_Main.h"
#include "Linux/Tessarine.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Physics/Physics_World.h"
#include "Run/Startup_State.h"

namespace {

// A parsing pass keeps some settings from the pass before, so tests would see each other's options
// without the full reset on both sides.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CommandLine_ResetAll();
    Arguments_Clear();
  }
  // Also drops a requested game change and the flags BuildRestartCommandLine raises. Tests that
  // change g_Options put its fields back themselves.
  void TearDown() override {
    CommandLine_ResetAll();
    Arguments_Clear();
    GameChange_Clear();
    g_Restart = false;
    g_LaunchedGame = false;
  }
};

// CommandLine_ReadToken moves the pointer it is given past each token, here the local copy of the
// parameter. The end shows in its result and not in an empty token, because a quoted empty string
// counts as a token.
std::vector<std::string> Tokens(const char* text) {
  std::vector<std::string> tokens;
  std::string token;
  while (CommandLine_ReadToken(&text, &token)) tokens.push_back(token);
  return tokens;
}

std::vector<std::string> ArgumentTable() {
  std::vector<std::string> table;
  for (int i = 0; i < Arguments_Count(); ++i) table.emplace_back(Arguments_Get(i));
  return table;
}

// Makes an unset (null) setting differ from one set to an empty value, and keeps a null pointer
// out of std::string, where it would be undefined behaviour.
std::string Text(const char* text) { return text != nullptr ? text : "<null>"; }

// Blanks and control characters split tokens outside quotes and are kept inside them. Quotes may
// open in mid-token, so a"b c"d gives ab cd. A backslash is plain text in C:\dir\file but escapes
// a quote, and a doubled one before the closing quote gives a single backslash.
TEST_F(CommandLineTest, TokensFollowTheQuotingRules) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {"-game game.unx", {"-game", "game.unx"}},
      {"-game \"my game.unx\"", {"-game", "my game.unx"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\" x", {"", "x"}},
      {"a\x01" "b", {"a", "b"}},
      {"\"tab\there\"", {"tab\there"}},
      {"C:\\dir\\file", {"C:\\dir\\file"}},
      {"\"say \\\"hi\\\"\"", {"say \"hi\""}},
      {"\"ends in \\\\\"", {"ends in \\"}},
      {"\"unterminated quote", {"unterminated quote"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tokens, Tokens(c.text)) << c.text;
}

// Round trip through CommandLine_Join and the tokenizer, with blanks, line breaks, quotes and
// trailing backslashes in the arguments.
TEST_F(CommandLineTest, QuotedArgumentsReadBackAsOneToken) {
  const std::vector<std::string> arguments = {
      "plain",       "with blank",  "with\ttab",     "",
      "new\nline",   "\"",          "a \"b\" c",     "x\" -record \"evil.rec",
      "back\\slash", "trail\\",     "trail quote\\\"", "\\\\\"\\",
  };
  // The first entry stands for the program name. Join leaves it out, so it is missing from the
  // expected tokens.
  std::vector<const char*> argv = {"runner"};
  // The pointers borrow from arguments, which must stay alive and unchanged until Join has run.
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  std::string text = CommandLine_Join(static_cast<int>(argv.size()), argv.data());

  std::vector<std::string> expected = arguments;
  // Join appends the default game after the user's arguments.
  expected.push_back("-game");
  expected.push_back("game.unx");
  EXPECT_EQ(expected, Tokens(text.c_str())) << text;
}

// Here a blank or a tab brings quotes and a plain option gets none. With no user arguments the
// text is the default game alone, with no leading blank.
TEST_F(CommandLineTest, JoinWrapsOnlyWhatNeedsIt) {
  const char* none[] = {"runner"};
  EXPECT_EQ("-game game.unx", CommandLine_Join(1, none));
  const char* some[] = {"runner", "-debugoutput", "a b", "c\td"};
  EXPECT_EQ("-debugoutput \"a b\" \"c\td\" -game game.unx", CommandLine_Join(4, some));
}

TEST_F(CommandLineTest, QuoteInArgumentCannotInjectAnOption) {
  // Unescaped, the quote after back would end the value of -exit, and -record would then be read
  // as an option of its own.
  const char* argv[] = {"runner", "-exit", "back\" -record \"stolen.rec"};
  std::string text = CommandLine_Join(3, argv);
  ParseCommandLine(text.c_str());
  EXPECT_FALSE(g_CommandLine.inputRecord);
  EXPECT_EQ(nullptr, g_CommandLine.inputFile);
  EXPECT_EQ("back\" -record \"stolen.rec", Text(g_CommandLine.exitGame));
  EXPECT_EQ("game.unx", Text(g_CommandLine.gameFile));
}

TEST_F(CommandLineTest, OptionsSetTheirSettings) {
  ParseCommandLine(
      "-trace -vmtrace -ext -noerrors -oldexec -noaudio -inawindow -dir d -zqdebugpath p -steam -software "
      "-intel -audiodebug -networkdebug -vanillaGFX -output o.txt -headless -sleepmargin 7 -multivb -novb "
      "-compresstextures -manualvsync -nodirectinput -record in.rec");
  const CommandLineSettings& s = g_CommandLine;
  EXPECT_TRUE(s.scriptTrace);
  EXPECT_TRUE(s.vmTrace);
  // The switch named -ext turns extension calls off.
  EXPECT_TRUE(s.extensionCallsOff);
  EXPECT_TRUE(s.noErrors);
  // -oldexec clears both the setting and the separate global CodeExecutionEnabled.
  EXPECT_FALSE(s.executeCode);
  EXPECT_FALSE(CodeExecutionEnabled);
  EXPECT_TRUE(s.noAudio);
  EXPECT_TRUE(s.inAWindow);
  EXPECT_EQ("d", Text(s.directory));
  EXPECT_EQ("p", Text(s.debugPath));
  EXPECT_TRUE(s.restrictedLibrary);
  EXPECT_TRUE(s.software);
  EXPECT_TRUE(s.intel && s.intelSecond);
  EXPECT_EQ(0x10, s.debugOverlayFlags);
  EXPECT_TRUE(s.networkDebug);
  EXPECT_TRUE(s.vanillaGfx);
  EXPECT_TRUE(s.output);
  EXPECT_EQ("o.txt", Text(s.outputFile));
  EXPECT_TRUE(s.headless);
  EXPECT_EQ(7, s.sleepMargin);
  EXPECT_EQ(7, g_Options.sleepMargin);
  // The parser copies the margin into g_Options too, so the test sets it back to 10 for those that
  // follow.
  g_Options.sleepMargin = 10;
  EXPECT_TRUE(s.multiVb && s.multiVbSecond && s.noVb && s.noVbSecond);
  EXPECT_TRUE(s.compressTextures && s.manualVsync && s.noDirectInput);
  EXPECT_TRUE(s.inputRecord);
  EXPECT_FALSE(s.inputPlayback);
  EXPECT_EQ("in.rec", Text(s.inputFile));
  EXPECT_FALSE(g_Options.errorDialogs);
  // -noerrors reached beyond g_CommandLine and switched the error dialogs off, which is undone
  // here.
  Option_SetNoErrors(false);
  g_Options.errorDialogs = true;
}

// Numbers past the int range keep its nearest end instead of their low bits.
TEST_F(CommandLineTest, NumbersPastTheIntRangeKeepTheNearestEnd) {
  // 4294975073 is 2^32 + 7777, so cutting it to 32 bits would give the believable port 7777;
  // 4294967297 would likewise become 1 second.
  ParseCommandLine("-sleepmargin 99999999999 -debugger 4294975073 -profiledump p.txt 4294967297");
  EXPECT_EQ(INT_MAX, g_CommandLine.sleepMargin);
  EXPECT_EQ(INT_MAX, g_CommandLine.debuggerPort);
  EXPECT_EQ(INT_MAX, g_CommandLine.profileSeconds);
  // A value may begin with a minus sign: the token after -sleepmargin is read as its number, not
  // as an option.
  ParseCommandLine("-sleepmargin -99999999999 -debugger 7777");
  EXPECT_EQ(INT_MIN, g_CommandLine.sleepMargin);
  EXPECT_EQ(7777, g_CommandLine.debuggerPort);
  g_Options.sleepMargin = 10;
}

// Debug, extension, recording, execution, audio and window settings return to their defaults with
// each pass, while -trace and -headless last into the next game.
TEST_F(CommandLineTest, EveryPassResetsOnlyThePerRunSettings) {
  ParseCommandLine("-debug -ext -record r -oldexec -noaudio -inawindow -trace -headless");
  // Proves that -debug took effect first; otherwise the later check for false would pass without
  // any reset.
  ASSERT_TRUE(g_CommandLine.debugMode);
  ParseCommandLine("-game next.unx");
  const CommandLineSettings& s = g_CommandLine;
  EXPECT_FALSE(s.debugMode);
  EXPECT_EQ(0, s.debugOverlayFlags);
  EXPECT_FALSE(s.extensionCallsOff);
  EXPECT_FALSE(s.inputRecord);
  EXPECT_TRUE(s.executeCode);
  EXPECT_TRUE(CodeExecutionEnabled);
  EXPECT_FALSE(s.noAudio);
  EXPECT_FALSE(s.inAWindow);
  EXPECT_TRUE(s.scriptTrace);
  EXPECT_TRUE(s.headless);
}

// Null text resets the per-run settings but leaves the argument table alone, so the two tokens of
// the earlier pass are still counted.
TEST_F(CommandLineTest, NullTextOnlyResets) {
  ParseCommandLine("-noaudio word");
  ParseCommandLine(nullptr);
  EXPECT_FALSE(g_CommandLine.noAudio);
  EXPECT_EQ(2, Arguments_Count());
}

// In the first text -debug follows a -game and is ignored; in the second it comes before and acts.
TEST_F(CommandLineTest, LaterGameWinsAndDebugOnlyBeforeIt) {
  ParseCommandLine("-game first.unx -debug -game second.unx");
  EXPECT_EQ("second.unx", Text(g_CommandLine.gameFile));
  EXPECT_FALSE(g_CommandLine.debugMode);

  CommandLine_ResetAll();
  std::vector<std::string> trace;
  Startup_SetTrace(&trace);
  ParseCommandLine("-debug -game g.unx");
  // The trace points at a local vector, so it is detached before that vector goes away.
  Startup_SetTrace(nullptr);
  EXPECT_TRUE(g_CommandLine.debugMode);
  EXPECT_EQ(2, g_CommandLine.debugOverlayFlags);
  // The physics library's failed checks now become runtime errors.
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(Physics_AssertHandler, Physics_GetAssertHook());
  Physics_SetAssertHook(nullptr);
}

// The first pass's text as main builds it: the user's arguments, then the
// default game option. The default names the game only when the user named
// none, and an option left waiting for its value at the end cannot take it.
TEST_F(CommandLineTest, TheAppendedDefaultGameGivesWayAndIsNoOptionsValue) {
  struct Case {
    std::vector<const char*> arguments;
    const char* game;
    // A pointer to member lets each row name the setting to check; the loop applies it to
    // g_CommandLine.
    char* CommandLineSettings::*valueField;  // the option left without a value, or null
  };
  // A lone -record gives the text "-record -game game.unx": the option gets an empty value and the
  // default still names the game. A lone -game counts as the user naming a game, so the default
  // gives way and the name is empty.
  const Case cases[] = {
      {{}, "game.unx", nullptr},
      {{"-game", "mine.unx"}, "mine.unx", nullptr},
      {{"-game", "a.unx", "-noaudio"}, "a.unx", nullptr},
      {{"-debugoutput"}, "game.unx", &CommandLineSettings::debugOutputFile},
      {{"-record"}, "game.unx", &CommandLineSettings::inputFile},
      {{"-output"}, "game.unx", &CommandLineSettings::outputFile},
      {{"-dir"}, "game.unx", &CommandLineSettings::directory},
      {{"-exit"}, "game.unx", &CommandLineSettings::exitGame},
      {{"-profiledump"}, "game.unx", &CommandLineSettings::profileFile},
      {{"-profiledump", "p.txt"}, "game.unx", nullptr},
      {{"-game", "mine.unx", "-debugoutput"}, "mine.unx", &CommandLineSettings::debugOutputFile},
      {{"-game"}, "", nullptr},
  };
  for (const Case& c : cases) {
    CommandLine_ResetAll();
    std::vector<const char*> argv = {"runner"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string text = CommandLine_Join(static_cast<int>(argv.size()), argv.data());
    ParseCommandLine(text.c_str());
    EXPECT_EQ(c.game, Text(g_CommandLine.gameFile)) << text;
    if (c.valueField != nullptr) {
      EXPECT_EQ("", Text(g_CommandLine.*c.valueField)) << text;
    }
    // Every token, the default's included, is still in the argument table.
    std::vector<std::string> expected(c.arguments.begin(), c.arguments.end());
    expected.push_back("-game");
    expected.push_back("game.unx");
    EXPECT_EQ(expected, ArgumentTable()) << text;
  }
  // Texts that a game change writes carry no default.
  ParseCommandLine("-game \"next.unx\" -exit \"home.unx\"");
  EXPECT_EQ("next.unx", Text(g_CommandLine.gameFile));
  EXPECT_EQ("home.unx", Text(g_CommandLine.exitGame));
}

// Options and their values take slots in the table as well as loose words, so level3 has index 1.
// An index outside the table gives null.
TEST_F(CommandLineTest, ArgumentTableKeepsEveryToken) {
  ParseCommandLine("-noaudio level3");
  EXPECT_EQ(2, Arguments_Count());
  EXPECT_EQ("level3", Text(Arguments_Get(1)));
  EXPECT_EQ(nullptr, Arguments_Get(2));
  EXPECT_EQ(nullptr, Arguments_Get(-1));

  // A new pass replaces the table instead of adding to it.
  ParseCommandLine("-profiledump prof.txt 10");
  EXPECT_EQ((std::vector<std::string>{"-profiledump", "prof.txt", "10"}), ArgumentTable());
  EXPECT_EQ("prof.txt", Text(g_CommandLine.profileFile));
  EXPECT_EQ(10, g_CommandLine.profileSeconds);

  // Text that is no number reads as 0 and does not leave the 10 of the pass before.
  ParseCommandLine("-profiledump p.txt ten");
  EXPECT_EQ(0, g_CommandLine.profileSeconds);
}

// The text has 151 tokens. The table keeps the first 100, w0 to w99, yet -noaudio at the very end
// is still parsed.
TEST_F(CommandLineTest, ArgumentTableStopsAtItsSizeButOptionsStillAct) {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "w" + std::to_string(i) + " ";
  text += "-noaudio";
  ParseCommandLine(text.c_str());
  EXPECT_EQ(kArgumentTableSize, Arguments_Count());
  EXPECT_EQ("w99", Text(Arguments_Get(kArgumentTableSize - 1)));
  EXPECT_TRUE(g_CommandLine.noAudio);
}

// An option at the end of the text gets an empty string, not null, and a numeric one gets 0.
TEST_F(CommandLineTest, MissingOptionArgumentIsEmpty) {
  ParseCommandLine("-exit");
  EXPECT_EQ("", Text(g_CommandLine.exitGame));
  ParseCommandLine("-sleepmargin");
  EXPECT_EQ(0, g_CommandLine.sleepMargin);
}

TEST_F(CommandLineTest, LaunchArgumentForms) {
  struct Case {
    const char* token;
    const char* stored;
  } cases[] = {
      {"tsplayer:abc", "abc"},
      {"tsplayer://level/3/", "level/3"},
      {"tsplayer://x", "x"},
      {"tsplayer:abc//", "abc/"},
      {"tsplayer:", ""},
      {"tsplayer:/", ""},
      {"tsplayer://", ""},
      {"\"tsplayer://a b\"", "a b"},
  };
  for (const Case& c : cases) {
    ParseCommandLine(c.token);
    EXPECT_EQ(c.stored, Text(g_CommandLine.launchArgument)) << c.token;
  }
  // This is shorter than the prefix, so it is no launch argument. The value of the last case
  // survives because a pass does not reset this setting.
  ParseCommandLine("tsplay");
  EXPECT_EQ("a b", Text(g_CommandLine.launchArgument));
}

// Building the line uses up the requested change, raises both flags and, as there is a game to
// return to, prints the text as well.
TEST_F(CommandLineTest, RestartLineQuotesBothNames) {
  GameChange_Request("next game.unx", "home.unx");
  testing::internal::CaptureStdout();
  BuildRestartCommandLine();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ("-game \"next game.unx\" -exit \"home.unx\"", g_CommandLineText);
  EXPECT_EQ(g_CommandLineText, printed);
  EXPECT_TRUE(g_Restart);
  EXPECT_TRUE(g_LaunchedGame);
  EXPECT_FALSE(GameChange_Pending());

  ParseCommandLine(g_CommandLineText.c_str());
  EXPECT_EQ("next game.unx", Text(g_CommandLine.gameFile));
  EXPECT_EQ("home.unx", Text(g_CommandLine.exitGame));
}

// With a null return game the -exit part is left out and nothing goes to standard output.
TEST_F(CommandLineTest, RestartLineWithoutReturnGamePrintsNothing) {
  GameChange_Request("other.unx", nullptr);
  testing::internal::CaptureStdout();
  BuildRestartCommandLine();
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ("-game \"other.unx\"", g_CommandLineText);
}

// The second name ends in a backslash, which must be doubled; otherwise it would escape the
// closing quote and the token would run on.
TEST_F(CommandLineTest, RestartLineKeepsQuotesInNamesInsideTheirToken) {
  GameChange_Request("a\" -record \"x.rec", "b\\\" -debug \\");
  testing::internal::CaptureStdout();
  BuildRestartCommandLine();
  // Ends the capture; the printed text itself is not needed here.
  testing::internal::GetCapturedStdout();
  ParseCommandLine(g_CommandLineText.c_str());
  EXPECT_EQ((std::vector<std::string>{"-game", "a\" -record \"x.rec", "-exit", "b\\\" -debug \\"}), ArgumentTable());
  EXPECT_FALSE(g_CommandLine.inputRecord);
  EXPECT_FALSE(g_CommandLine.debugMode);
}

// Without a request the existing text is kept and no restart is flagged.
TEST_F(CommandLineTest, NoGameChangeMeansNoRestart) {
  g_CommandLineText = "-game game.unx";
  BuildRestartCommandLine();
  EXPECT_FALSE(g_Restart);
  EXPECT_EQ("-game game.unx", g_CommandLineText);
}

}  // namespace

namespace {

// The files the user names are taken from the start folder, whether they are
// there or not; the last "-game" is the one whose file is checked.
TEST(CommandLineUserPaths, FilesAreTakenFromTheStartFolderOnly) {
  const char* argv[] = {"runner", "-game", "g.unx", "-record", "r.rec", "-playback", "/abs/p.rec", "-exit", "e.unx"};
  // Relative files after -game and -record gain the start folder, the absolute one after -playback
  // stays, and the value of -exit is passed through. The program name is dropped, so nine entries
  // give eight.
  EXPECT_EQ((std::vector<std::string>{"-game", "/start/g.unx", "-record", "/start/r.rec", "-playback", "/abs/p.rec",
                                      "-exit", "e.unx"}),
            CommandLine_ResolveUserPaths(9, argv, "/start"));
}

// An option of the runner after "-game" is not taken for a file in the start
// folder; CommandLine_GameProblem refuses it as it stands.
TEST(CommandLineUserPaths, AnOptionAfterGameStaysAsItIs) {
  const char* argv[] = {"runner", "-game", "-headless", "-record", "-noaudio"};
  const std::vector<std::string> resolved = CommandLine_ResolveUserPaths(5, argv, "/start");
  // The exception is for -game: after -record the same kind of word is taken as a file name and
  // gets the folder.
  EXPECT_EQ((std::vector<std::string>{"-game", "-headless", "-record", "/start/-noaudio"}), resolved);
  EXPECT_NE("", CommandLine_GameProblem(resolved));
}

// Every option --help lists is an option of the runner's.
TEST(CommandLineUserPaths, EveryOptionOfTheHelpIsKnown) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(nullptr, out);
  CommandLine_PrintHelp(out, "runner");
  // The memory stream's buffer and size are settled by closing it, so this comes before they are
  // read. The buffer belongs to the caller, who copies it and then frees it.
  fclose(out);
  std::istringstream lines{std::string(text, size)};
  free(text);
  std::string line;
  int options = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("  -", 0) != 0) continue;
    // "  -dir DIR, -zqdebugpath DIR, -output FILE   stored ...": the words
    // that begin with '-' before the description.
    std::istringstream words(line.substr(0, line.find("  ", 2)));
    std::string word;
    while (words >> word) {
      // The comma has to go before the lookup, as "-zqdebugpath," is no option. Words such as DIR
      // are skipped by the next check.
      if (word.back() == ',') word.pop_back();
      if (word[0] != '-') continue;
      EXPECT_TRUE(CommandLine_IsOption(word)) << word;
      ++options;
    }
  }
  // Keeps the test from passing emptily if the help layout changes and the loop finds no options.
  EXPECT_GT(options, 30);
}

// An empty result means no problem. The path is looked up on the disk, so a folder or a device is
// refused while a missing file passes.
TEST(CommandLineUserPaths, GameProblems) {
  const std::string needsAFile = "-game needs a file: -game FILE (--help lists the options)";
  struct Case {
    std::vector<std::string> arguments;
    std::string problem;
  } cases[] = {
      {{}, ""},
      {{"-headless"}, ""},
      {{"-game", "/nonexistent/g.unx"}, ""},  // missing: the loader says so
      {{"-game"}, needsAFile},
      {{"-game", ""}, needsAFile},
      {{"-game", "/tmp", "-game", "/nonexistent/g.unx"}, ""},  // the later one counts
      {{"-game", "/nonexistent/g.unx", "-game"}, needsAFile},
      {{"-record", "-game"}, ""},  // the recording's file
      {{"-game", "/tmp"}, "/tmp is not a regular file: no game to run"},
      {{"-game", "/dev/null"}, "/dev/null is not a regular file: no game to run"},
      // The file was forgotten and the next option taken for it.
      {{"-game", "-headless"}, "-game needs a file, not the option -headless: -game FILE (--help lists the options)"},
      {{"-game", "-noaudio", "-headless"},
       "-game needs a file, not the option -noaudio: -game FILE (--help lists the options)"},
      {{"-game", "./-headless"}, ""},  // a file of that name
      {{"-game", "-nosuch"}, ""},      // no option of the runner: a file name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(c.problem, CommandLine_GameProblem(c.arguments));
  }
}

}  // namespace
