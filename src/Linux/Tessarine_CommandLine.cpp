// Joining, splitting and parsing the runner's command line. Options are tested
// in a fixed order and compared exactly; a word that is no option is kept in
// the argument table and otherwise ignored, and an option whose argument is
// missing takes an empty one. The default game option that ends the first
// pass's text stays in the printed text and the argument table, but gives
// way to a game the user named.
#include "Linux/Tessarine_CommandLine.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "Base/Console.h"
#include "Code/Code_Main.h"
#include "Graphics/Graphics_Links.h"
#include "Option/Option_Main.h"
#include "Physics/Physics_Main.h"
#include "Run/Startup_State.h"

std::string g_CommandLineText;

namespace {

bool NeedsQuoting(const std::string& argument) {
  if (argument.empty()) return true;  // an empty argument would vanish
  for (unsigned char c : argument) {
    if (c < 0x21 || c == '"') return true;
  }
  return false;
}

// The launch argument of a "tsplayer:" token: one trailing '/' dropped, then
// the "tsplayer://" or "tsplayer:" prefix.
std::string LaunchArgument(const std::string& token) {
  std::string rest = token;
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  size_t skip = token.compare(0, 11, "tsplayer://") == 0 ? 11 : 9;
  return skip < rest.size() ? rest.substr(skip) : std::string();
}

// The options whose value is a file the user names.
bool IsFileOption(const std::string& option) {
  return option == "-game" || option == "-record" || option == "-playback";
}

// Every word ParseCommandLine takes for an option, and the words of --help.
const char* const kOptionWords[] = {
    "-debug", "-trace", "-vmtrace", "-ext", "-noerrors", "-oldexec", "-noaudio", "-inawindow", "-game", "-exit", "-dir",
    "-zqdebugpath", "-record", "-steam", "-software", "-intel", "-audiodebug", "-networkdebug", "-vanillaGFX",
    "-playback", "-output", "-debugoutput", "-headless", "-profiledump", "-debugger", "-debuggerannounce",
    "-sleepmargin", "-multivb", "-novb", "-compresstextures", "-manualvsync", "-nodirectinput", "--help", "-h",
};

// Past the int range the nearest end: cut to its low bits, a port of
// 4294975073 opened port 7777, where the range check refuses the value.
int DecimalValue(const std::string& text) {
  long long value = strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

class Parser {
 public:
  explicit Parser(const char* text) : cursor_(text) {}

  // The next token, appended to the argument table; false at the end.
  bool Next(std::string* token) {
    if (!CommandLine_ReadToken(&cursor_, token)) return false;
    Arguments_Append(token->c_str());
    return true;
  }

  // An option's argument: the next token, or empty when there is none.
  std::string Argument() {
    std::string token;
    if (!Next(&token)) token.clear();
    return token;
  }

 private:
  const char* cursor_;
};

void ApplyOption(const std::string& token, Parser& parser) {
  CommandLineSettings& s = g_CommandLine;
  if (token == "-debug") {
    // A name given earlier means the game was chosen already; debug mode is
    // then left alone.
    if (s.gameFile == nullptr) {
      s.debugMode = true;
      s.debugOverlayFlags = 2;
      Physics_InstallAssertHandler();
    }
  } else if (token == "-trace") {
    s.scriptTrace = true;
  } else if (token == "-vmtrace") {
    s.vmTrace = true;
  } else if (token == "-ext") {
    s.extensionCallsOff = true;
  } else if (token == "-noerrors") {
    s.noErrors = true;
    Option_SetNoErrors(true);
  } else if (token == "-oldexec") {
    s.executeCode = false;
    CodeExecutionEnabled = false;
  } else if (token == "-noaudio") {
    s.noAudio = true;
  } else if (token == "-inawindow") {
    s.inAWindow = true;
  } else if (token == "-game") {
    CommandLine_SetText(&s.gameFile, parser.Argument().c_str());
  } else if (token == "-exit") {
    CommandLine_SetText(&s.exitGame, parser.Argument().c_str());
  } else if (token == "-dir") {
    CommandLine_SetText(&s.directory, parser.Argument().c_str());
  } else if (token == "-zqdebugpath") {
    CommandLine_SetText(&s.debugPath, parser.Argument().c_str());
  } else if (token == "-record") {
    s.inputRecord = true;
    CommandLine_SetText(&s.inputFile, parser.Argument().c_str());
  } else if (token == "-steam") {
    s.restrictedLibrary = true;
  } else if (token == "-software") {
    s.software = true;
  } else if (token == "-intel") {
    s.intel = true;
    s.intelSecond = true;
    g_OptionIntelClear = true;  // clear by drawing a quad
  } else if (token == "-audiodebug") {
    s.debugOverlayFlags |= 0x10;
  } else if (token == "-networkdebug") {
    s.networkDebug = true;
  } else if (token == "-vanillaGFX") {
    s.vanillaGfx = true;
  } else if (token == "-playback") {
    s.inputPlayback = true;
    CommandLine_SetText(&s.inputFile, parser.Argument().c_str());
  } else if (token == "-output") {
    s.output = true;
    CommandLine_SetText(&s.outputFile, parser.Argument().c_str());
  } else if (token == "-debugoutput") {
    DebugConsole_Enable(true);
    s.debugOutput = true;
    CommandLine_SetText(&s.debugOutputFile, parser.Argument().c_str());
  } else if (token == "-headless") {
    s.headless = true;
  } else if (token == "-profiledump") {
    CommandLine_SetText(&s.profileFile, parser.Argument().c_str());
    s.profileSeconds = DecimalValue(parser.Argument());
  } else if (token == "-debugger") {
    s.debugger = true;
    s.debuggerPort = DecimalValue(parser.Argument());
  } else if (token == "-debuggerannounce") {
    CommandLine_SetText(&s.debuggerAnnounce, parser.Argument().c_str());
  } else if (token.compare(0, 9, "tsplayer:") == 0) {
    CommandLine_SetText(&s.launchArgument, LaunchArgument(token).c_str());
  } else if (token == "-sleepmargin") {
    s.sleepMargin = DecimalValue(parser.Argument());
    // The one value display_get_sleep_margin reads (the options chunk's
    // "@@SleepMargin" replaces it when the game is loaded).
    g_Options.sleepMargin = s.sleepMargin;
  } else if (token == "-multivb") {
    s.multiVb = true;
    s.multiVbSecond = true;
  } else if (token == "-novb") {
    s.noVb = true;
    s.noVbSecond = true;
  } else if (token == "-compresstextures") {
    s.compressTextures = true;
  } else if (token == "-manualvsync") {
    s.manualVsync = true;
  } else if (token == "-nodirectinput") {
    s.noDirectInput = true;
  } else if (token.size() > 1 && token[0] == '-') {
    // Still kept in the argument table for parameter_string.
    ReleaseConsole.Output("Unknown option %s (runner --help lists the options)\n", token.c_str());
  }
}

// The options, one line each, for --help.
struct OptionHelp {
  const char* option;
  const char* text;
};
const OptionHelp kOptionHelp[] = {
    {"-game FILE", "the game data file to run (default: assets/game.unx beside the runner)"},
    {"-headless", "no error dialogs; the process ends right after the first room creation code that runs, with the "
                  "game's exit code"},
    {"-noerrors", "errors are printed, never shown in a dialog"},
    {"-noaudio", "no sound device is opened"},
    {"-debugoutput FILE", "print the start-up steps and the debug console's lines on the standard output; "
                          "FILE is taken but no file is written"},
    {"-record FILE", "record the keyboard and mouse input of the run into FILE"},
    {"-playback FILE", "play the input recorded in FILE back instead of reading the real input"},
    {"-trace", "list every code run and script call"},
    {"-vmtrace", "trace the virtual machine"},
    {"-debug", "debug mode with the debug overlay (only before -game)"},
    {"-audiodebug", "show the audio debug overlay"},
    {"-networkdebug", "print the network layer's messages"},
    {"-profiledump FILE SECONDS", "write a profile of the run into FILE every SECONDS"},
    {"-debugger PORT", "serve the remote debugger link on PORT"},
    {"-debuggerannounce TEXT", "the debugger link's announcement"},
    {"-exit FILE", "the game to run when this game ends"},
    {"-steam", "restricted library: no external-library built-ins"},
    {"-inawindow", "run in a window even when the game asks for full screen"},
    {"-ext", "calls into external libraries (external_call) do nothing"},
    {"-intel", "clear the screen by drawing a quad"},
    {"-sleepmargin MS", "the sleep margin of display_get_sleep_margin"},
    {"-dir DIR, -zqdebugpath DIR, -output FILE", "stored for the game; the runner itself does not use them"},
    {"-oldexec", "run no game code: every script and event does nothing"},
    {"-software, -vanillaGFX, -multivb, -novb, -compresstextures, -manualvsync, -nodirectinput",
     "accepted and ignored on this platform"},
    {"--help, -h", "this list"},
};

}  // namespace

bool CommandLine_WantsHelp(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] == nullptr) continue;
    if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

void CommandLine_PrintHelp(FILE* out, const char* program) {
  fprintf(out, "Usage: %s [options]\nRelative files given with -game, -record and -playback are taken from the "
               "folder you start in.\nOptions:\n",
          program);
  for (const OptionHelp& o : kOptionHelp) fprintf(out, "  %-28s %s\n", o.option, o.text);
}

bool CommandLine_IsOption(const std::string& word) {
  for (const char* option : kOptionWords)
    if (word == option) return true;
  return false;
}

std::vector<std::string> CommandLine_ResolveUserPaths(int argc, const char* const* argv, const std::string& folder) {
  std::vector<std::string> out;
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (folder.empty()) return out;
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    const std::string& option = out[i];
    std::string& value = out[i + 1];
    if (!IsFileOption(option)) continue;
    ++i;  // the value is no option of its own
    // An option after "-game" is left as it stands, for CommandLine_GameProblem
    // to refuse.
    if (option == "-game" && CommandLine_IsOption(value)) continue;
    // Only the user's folder: a file of the same name beside the runner is
    // not the one the user meant.
    if (!value.empty() && value[0] != '/') value = folder + "/" + value;
  }
  return out;
}

std::string CommandLine_GameProblem(const std::vector<std::string>& arguments) {
  // The last "-game" is the one that counts; values of the file options are
  // no options of their own.
  const std::string* game = nullptr;
  bool named = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    if (!IsFileOption(option)) continue;
    const std::string* value = i + 1 < arguments.size() ? &arguments[++i] : nullptr;
    if (option == "-game") {
      named = true;
      game = value;
    }
  }
  if (!named) return "";
  if (game == nullptr || game->empty()) return "-game needs a file: -game FILE (--help lists the options)";
  // "-game -headless" forgot the file: the option would be taken for one and
  // not acted on. A file of that name is still reached as ./-headless.
  if (CommandLine_IsOption(*game))
    return "-game needs a file, not the option " + *game + ": -game FILE (--help lists the options)";
  // Opening a FIFO would wait for a writer, and a folder or a device holds no
  // game: the loader would only add that it found none.
  struct stat info;
  if (stat(game->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return *game + " is not a regular file: no game to run";
  return "";
}

std::string CommandLine_Quote(const std::string& argument, bool always) {
  if (!always && !NeedsQuoting(argument)) return argument;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // they stand before the closing quote
  out += '"';
  return out;
}

std::string CommandLine_Join(int argc, const char* const* argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    text += CommandLine_Quote(argv[i] != nullptr ? argv[i] : "");
    text += ' ';
  }
  text += kDefaultGameOption;
  return text;
}

bool CommandLine_ReadToken(const char** cursor, std::string* token) {
  token->clear();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
  while (*p != 0 && *p < 0x21) ++p;
  if (*p == 0) {
    *cursor = reinterpret_cast<const char*>(p);
    return false;
  }
  bool quoted = false;
  while (*p != 0) {
    if (*p == '\\') {
      size_t run = 0;
      while (p[run] == '\\') ++run;
      if (p[run] == '"') {
        token->append(run / 2, '\\');
        if (run % 2 == 1) *token += '"';
        else quoted = !quoted;
        p += run + 1;
      } else {
        token->append(run, '\\');
        p += run;
      }
      continue;
    }
    if (*p == '"') {
      quoted = !quoted;
    } else if (*p >= 0x21 || quoted) {
      *token += static_cast<char>(*p);
    } else {
      break;
    }
    ++p;
  }
  *cursor = reinterpret_cast<const char*>(p);
  return true;
}

void ParseCommandLine(const char* text) {
  CommandLineSettings& s = g_CommandLine;
  s.debugMode = false;
  s.extensionCallsOff = false;
  s.inputRecord = false;
  s.inputPlayback = false;
  s.executeCode = true;
  CodeExecutionEnabled = true;
  s.noAudio = false;
  s.inAWindow = false;
  s.debugOverlayFlags = 0;
  if (text == nullptr) return;

  Arguments_Clear();
  // The first pass's text ends in the default game option that main appends
  // after the user's arguments. It is read on its own, so an option of the
  // user's that waits for a value cannot take it, and it names the game only
  // when the user named none.
  size_t length = strlen(text);
  size_t defaultLength = strlen(kDefaultGameOption);
  bool appended = length >= defaultLength && strcmp(text + length - defaultLength, kDefaultGameOption) == 0 &&
                  (length == defaultLength || text[length - defaultLength - 1] == ' ');
  std::string user(text, appended ? length - defaultLength : length);
  Parser parser(user.c_str());
  std::string token;
  bool namedGame = false;
  while (parser.Next(&token)) {
    namedGame = namedGame || token == "-game";
    ApplyOption(token, parser);
  }
  if (!appended) return;
  Parser defaults(kDefaultGameOption);
  while (defaults.Next(&token))
    if (!namedGame) ApplyOption(token, defaults);
}
