// The runner's command line: the one text that `main` joins from its
// arguments (or that a game change writes for the next pass), how that text
// is split into tokens, and how the tokens become the run's settings
// (g_CommandLine in Run/Startup_State.h).
//
// The text is always written by CommandLine_Quote and read back by
// CommandLine_ReadToken, and the two are exact inverses: any argument, with
// blanks, control characters, double quotes or backslashes in it, comes back
// as the one token it was. A name can therefore never smuggle options into
// the next pass.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The game file that the first pass always names.
inline constexpr const char kDefaultGameOption[] = "-game game.unx";

// The command-line text of the current pass.
extern std::string g_CommandLineText;

// An argument as it is written into the text: unchanged when it needs no
// quoting, otherwise wrapped in double quotes with its quotes escaped as \"
// and the backslashes in front of a quote doubled. `always` wraps it anyway.
std::string CommandLine_Quote(const std::string& argument, bool always = false);

// True when an argument is "--help" or "-h".
bool CommandLine_WantsHelp(int argc, const char* const* argv);
// The options with a line each.
void CommandLine_PrintHelp(FILE* out, const char* program);

// True when `word` is one of the runner's own options (as ParseCommandLine
// and --help know them).
bool CommandLine_IsOption(const std::string& word);

// The arguments after the program name, with the relative file names that
// follow "-game", "-record" and "-playback" made relative to `folder` (the
// folder the user started in), whether the file is there or not; one of the
// runner's options after "-game" is left as it stands. The runner
// then moves to its own folder for everything else.
std::vector<std::string> CommandLine_ResolveUserPaths(int argc, const char* const* argv, const std::string& folder);

// What is wrong with the game that the user's arguments name, as a message
// that ends the run before it starts: "-game" without a file (it comes last,
// its value is empty, or its value is one of the runner's options, as in
// "-game -headless"), or a file that is there but is no regular file (a
// folder, a FIFO, a device). Empty when nothing is, or when no game is named;
// a file that is missing is the loader's to report.
std::string CommandLine_GameProblem(const std::vector<std::string>& arguments);

// The first pass's text: every argument after the program name, quoted as
// needed and followed by one blank, then "-game game.unx".
std::string CommandLine_Join(int argc, const char* const* argv);

// Reads the next token at *cursor and advances it. False when only blanks and
// control characters were left (no token). A double quote toggles quoting;
// 2n backslashes and a quote give n backslashes and a toggle, 2n+1 give n
// backslashes and a literal quote; other backslashes are plain characters.
bool CommandLine_ReadToken(const char** cursor, std::string* token);

// Sets the run's settings from the text and fills the argument table. A null
// text only applies the per-pass resets.
void ParseCommandLine(const char* text);
