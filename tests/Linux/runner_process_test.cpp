// Runs the real runner executable and checks what it prints and its exit
// status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <X11/Xutil.h>

#include "Graphics/Graphics_Image.h"
#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace fs = std::filesystem;

namespace {

using outputcheck::Count;
using outputcheck::InOrder;

using runnerprocess::RunnerProcessTest;
using runnerprocess::RunResult;

// Plays the user of the runner `exe`: each of its dialogs that opens is
// answered with the close button, once it has stayed up a while (counted in
// `waited`; one that goes before that is not), until `stop`.
void AnswerDialogs(const fs::path& exe, std::atomic<int>* waited, std::atomic<bool>* stop) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  XSetErrorHandler(runnerprocess::IgnoreXError);  // other tests' windows come and go
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  auto ownerIsRunner = [&](Window owner) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, owner, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data != nullptr) {
      if (items == 1 && format == 32) pid = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    std::error_code error;
    return pid > 0 && fs::equivalent(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error), exe, error);
  };
  auto viewable = [&](Window window) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display, window, &a) && a.map_state == IsViewable;
  };
  while (!*stop) {
    Window dialog = 0, rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && dialog == 0; ++i) {
        Window owner = 0;
        if (viewable(children[i]) && XGetTransientForHint(display, children[i], &owner) && owner != 0 &&
            ownerIsRunner(owner))
          dialog = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    if (dialog != 0) {
      // The next message may come in the same window at once: its closing is
      // seen by the unmap event, not by looking again.
      XSelectInput(display, dialog, StructureNotifyMask);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      if (viewable(dialog)) {
        ++*waited;
        runnerprocess::SendClose(display, dialog);
        XSync(display, False);
        XEvent event;
        while (!*stop) {
          if (!XCheckWindowEvent(display, dialog, StructureNotifyMask, &event)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          } else if (event.type == UnmapNotify || event.type == DestroyNotify) {
            break;
          }
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
}

const char kBanner[] =
    "\n***************************************\n*     Zarq Games Linux Runner V1.3    *\n"
    "***************************************\t \n";

TEST_F(RunnerProcessTest, NoGameEndsWithTheMessageAndAFailureStatus) {
  RunResult r = Run({});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ(0u, r.output.find(kBanner)) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"CommandLine: -game game.unx\n", "ExeName= " + (folder_ / "runner").string() + "\n",
                                 "MemoryManager allocated: ", "Zarq Games Runner v1.0(999)[r32908]",
                                 "FAILED to load File game.unx\n",
                                 "ShowMessage: Unable to find game!!: " + Searched("game.unx")}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Create Error Form")) << r.output;
  EXPECT_EQ(1u, Count(r.output, "MemoryManager allocated: "));
  // Nothing is left behind: no scores, no save folder.
  EXPECT_EQ(std::vector<fs::path>{}, std::vector<fs::path>(fs::directory_iterator(folder_ / "home"), {}));
  EXPECT_FALSE(fs::exists(folder_ / "hiscore.dat"));
}

TEST_F(RunnerProcessTest, DebugOutputShowsTheStepsUpToTheMissingGame) {
  RunResult r = Run({"-debugoutput", "log.txt"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"CommandLine: -debugoutput log.txt -game game.unx\n", "Create Error Form\n",
                                 "RunnerLoadGame: game.unx\n", "Unable to find game!!: " + Searched("game.unx")}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Get Resolution")) << r.output;
}

TEST_F(RunnerProcessTest, GameBesideTheRunnerIsFoundFromAnyFolderAndEveryStepLogged) {
  // One chunk the reader does not know: the second pass fails.
  WriteGame("game.unx", std::string("FORM\x0c\0\0\0ABCD\x04\0\0\0data", 20));
  RunResult r = Run({"-debugoutput", "log.txt"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"Create Error Form\n", "Zarq Games Runner v1.0(999)[r32908]",
                                 "RunnerLoadGame: game.unx\n", "Loaded File assets/game.unx(20)\n", "Get Resolution\n",
                                 "Create Window\n", "Init Graphics\n", "IO Init\n", "Process Messages\n", "Splash!\n",
                                 "Start Frame\n", "Part Create Textures\n", "Debug Init Remote Interface\n",
                                 "VM Init\n", "Create Score Form\n", "Create Load Form\n", "Do The Work\n",
                                 "LoadGameData()\n", "Failed to load the game\n"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Unable to find game")) << r.output;
}

TEST_F(RunnerProcessTest, ToolMadeGameLoadsIsPreparedAndStartsItsFirstRoom) {
  std::ifstream in(ZQ_STARTUP_GAME, std::ios::binary);
  ASSERT_TRUE(in.good()) << ZQ_STARTUP_GAME;
  WriteGame("game.unx", std::string(std::istreambuf_iterator<char>(in), {}));
  RunResult r = Run({"-debugoutput", "log.txt"});
  EXPECT_TRUE(InOrder(r.output, {"RunnerLoadGame: game.unx\n", "IFF wad found\n", "Get Resolution\n",
                                 "Get Header Information\n", "InitTSLFunctions\n", "VARI_Load()\n",
                                 "Do The Work\n", "LoadGameData()\n", "initialise everything!\n",
                                 "Process Chunk: GEN8   ", "Process Chunk: OPTN   ", "Process Chunk: ROOM   ",
                                 "Process Chunk: EMBI   ", "PrepareGame()\n", "Code_Constant_Prepare() \n",
                                 "Finished PrepareGame() \n", "Run_Start\n", "Total memory used = "}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Failed to load the game")) << r.output;
  // The first room starts; without a frame step the run then ends cleanly
  // after one tick.
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(1u, Count(r.output, "MemoryManager allocated: "));
}

// In script-object mode the reader sets the standard objects up and starts the collector's thread; shutdown
// frees every object (the global object among them) with the thread still
// there, and the run ends as cleanly as without it.
TEST_F(RunnerProcessTest, ScriptObjectGameShutsDownCleanlyWithTheCollectorThread) {
  std::ifstream in(ZQ_STARTUP_GAME, std::ios::binary);
  ASSERT_TRUE(in.good()) << ZQ_STARTUP_GAME;
  std::string game(std::istreambuf_iterator<char>(in), {});
  size_t gen8 = game.find("GEN8");
  ASSERT_NE(std::string::npos, gen8);
  game[gen8 + 8 + 68 + 1] = static_cast<char>(game[gen8 + 8 + 68 + 1] | 0x80);  // info flag 0x8000
  WriteGame("game.unx", game);
  RunResult r = Run({"-debugoutput", "log.txt"});
  EXPECT_TRUE(InOrder(r.output, {"Process Chunk: GEN8   ", "Script object set-up: ",
                                 "Finished PrepareGame() \n", "Run_Start\n", "Total memory used = "}))
      << r.output;
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(1u, Count(r.output, "MemoryManager allocated: ")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("could not be freed")) << r.output;
}

// Language counts whose table size passes 64 bits are refused with the size
// they need, as smaller wrong counts are, before any table is read.
TEST_F(RunnerProcessTest, LanguageCountsBeyondTheChunkAreRefused) {
  std::string game = runnerprocess::ReadFile(ZQ_FIXTURE_GAMES "/reader_languages.unx");
  size_t lang = game.find("LANG");
  ASSERT_NE(std::string::npos, lang);
  const uint32_t counts[] = {0x7FFFFFFFu, 0x7FFFFFFEu};  // languages, entries
  memcpy(&game[lang + 8 + 4], counts, sizeof counts);
  WriteGame("game.unx", game);
  RunResult r = Run({"-noerrors"});
  EXPECT_NE(std::string::npos,
            r.output.find("Chunk LANG: 2147483647 languages of 2147483646 entries need 18446744073709551620 bytes, "
                          "the chunk has "))
      << r.output;
  EXPECT_NE(0, r.status) << r.output;
  EXPECT_NE(-1, r.status) << r.output;
}

// A header window size outside 1 to 16384 is refused with the field and its
// value before any window, surface or device is made of it, with frames and
// headless alike.
TEST_F(RunnerProcessTest, HeaderWindowSizesOutsideTheRangeAreRefused) {
  struct Case {
    uint32_t at;  // the field's offset in the header
    int32_t value;
    const char* message;
  } cases[] = {
      {60, 0, "Chunk GEN8: the window width 0 is outside 1 to 16384\n"},
      {64, 0, "Chunk GEN8: the window height 0 is outside 1 to 16384\n"},
      {60, INT32_MIN, "Chunk GEN8: the window width -2147483648 is outside 1 to 16384\n"},
      {64, 16385, "Chunk GEN8: the window height 16385 is outside 1 to 16384\n"},
  };
  const std::string original = runnerprocess::ReadFile(ZQ_FIXTURE_GAMES "/resource_counts.unx");
  const size_t gen8 = original.find("GEN8");
  ASSERT_NE(std::string::npos, gen8);
  for (const Case& c : cases) {
    for (bool headless : {true, false}) {
      std::string game = original;
      memcpy(&game[gen8 + 8 + c.at], &c.value, sizeof c.value);
      WriteGame("game.unx", game);
      std::vector<std::string> arguments = {"-noerrors"};
      if (headless) arguments.push_back("-headless");
      RunResult r = Run(arguments, true, 0);
      EXPECT_NE(std::string::npos, r.output.find(c.message)) << c.message << r.output;
      EXPECT_EQ(std::string::npos, r.output.find("Resource Counts")) << c.message << r.output;
      EXPECT_EQ(1, r.status) << c.message << r.output;
    }
  }
}

// The tool's richest game: scripts (SCPT before CODE) and every kind of
// resource. Its scripts must load; what stops it is only what the runner
// cannot run (today a fatal error in its first instance's Create code),
// with a failure status and, with "-noerrors", no error box to wait on.
TEST_F(RunnerProcessTest, ToolMadeGameWithScriptsReadsItsScripts) {
  std::ifstream in(std::string(ZQ_TOOL_FIXTURES) + "/small_game.unx", std::ios::binary);
  ASSERT_TRUE(in.good());
  WriteGame("game.unx", std::string(std::istreambuf_iterator<char>(in), {}));
  std::ifstream group(std::string(ZQ_TOOL_FIXTURES) + "/audiogroup1.dat", std::ios::binary);
  WriteGame("audiogroup1.dat", std::string(std::istreambuf_iterator<char>(group), {}));
  RunResult r = Run({"-noerrors", "-debugoutput", "log.txt"});
  EXPECT_TRUE(InOrder(r.output, {"RunnerLoadGame: game.unx\n", "IFF wad found\n", "Code_Load()\n",
                                 "LoadGameData()\n", "Process Chunk: SCPT   ", "Process Chunk: CODE   "}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("SCPT chunk")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Chunk SCPT")) << r.output;
  EXPECT_NE(0, r.status) << r.output;
  EXPECT_NE(-1, r.status) << r.output;
}

// The user's "-game" takes the place of the default, and an option left
// without its value at the end does not swallow the default.
TEST_F(RunnerProcessTest, TheUsersGameIsTheOneLoaded) {
  std::ifstream in(ZQ_STARTUP_GAME, std::ios::binary);
  ASSERT_TRUE(in.good());
  // In the folder the runner is started from, where the user's files are.
  const std::string mine = (folder_ / "elsewhere" / "mine.unx").string();
  std::ofstream(mine, std::ios::binary) << std::string(std::istreambuf_iterator<char>(in), {});
  const struct {
    std::vector<std::string> arguments;
    std::string printed;
    std::string outcome;
  } cases[] = {
      {{"-game", "mine.unx"}, "CommandLine: -game " + mine + " -game game.unx\n", "Total memory used = "},
      {{"-debugoutput"}, "CommandLine: -debugoutput -game game.unx\n",
       "Unable to find game!!: " + Searched("game.unx")},
      {{"-game", "mine.unx", "-record"}, "CommandLine: -game " + mine + " -record -game game.unx\n",
       "Total memory used = "},
  };
  for (const auto& c : cases) {
    RunResult r = Run(c.arguments);
    EXPECT_NE(std::string::npos, r.output.find(c.printed)) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.outcome)) << r.output;
  }
}

// Options beside the game are read; a stray file beside the runner is not.
TEST_F(RunnerProcessTest, OptionsBesideTheGameNotBesideTheRunner) {
  std::ifstream in(ZQ_STARTUP_GAME, std::ios::binary);
  WriteGame("game.unx", std::string(std::istreambuf_iterator<char>(in), {}));
  std::ofstream(folder_ / "options.ini") << "[Linux]\nDisplayName=Stray\n";
  RunResult stray = Run({});
  EXPECT_EQ(std::string::npos, stray.output.find("INI DisplayName=Stray")) << stray.output;
  WriteGame("options.ini", "[Linux]\nDisplayName=Beside\n");
  RunResult beside = Run({});
  EXPECT_NE(std::string::npos, beside.output.find("INI DisplayName=Beside\n")) << beside.output;
}

// Virtual buttons declared in the options are made before the game starts:
// they hold the first records, so a key the game adds takes the next one.
TEST_F(RunnerProcessTest, OptionsDeclareVirtualButtonsTheGameFindsInUse) {
  WriteGame("game.unx", runnerprocess::ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/virtual_buttons.unx").c_str()));
  const struct {
    const char* options;
    const char* handle;  // printed by the game for its own key: its record's index + 1
  } cases[] = {
      {"", "\n1\n"},
      {"[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n[IO_BUTTON_0]\nX=0\nY=0\nW=32\nH=32\nKEY=A\n"
       "[IO_BUTTON_1]\nX=40\nY=0\nW=32\nH=32\nKEY=vk_left\n",
       "\n3\n"},
  };
  for (const auto& c : cases) {
    WriteGame("options.ini", c.options);
    RunResult r = Run({"-headless"}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find(c.handle)) << c.options << r.output;
  }
}

// Files the runner reads that turn out to be FIFOs: each is refused with a
// message and the run ends instead of waiting for a writer. (A FIFO the user
// names with "-game" is refused before the run starts: UserPathsTest.)
TEST_F(RunnerProcessTest, FifosAreRefusedNotWaitedOn) {
  std::ifstream in(ZQ_STARTUP_GAME, std::ios::binary);
  WriteGame("game.unx", std::string(std::istreambuf_iterator<char>(in), {}));
  const struct {
    const char* fifo;  // under assets/
    std::vector<std::string> arguments;
  } cases[] = {
      {"options.ini", {}},
      {"game.zqdebug", {}},
      {"splash.png", {}},
      {"pipe.unx", {"-exit", "pipe.unx"}},
  };
  for (const auto& c : cases) {
    std::string path = (folder_ / "assets" / c.fifo).string();
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600)) << path;
    RunResult r = Run(c.arguments);
    EXPECT_NE(-1, r.status) << c.fifo << " was waited on:\n" << r.output;
    EXPECT_NE(std::string::npos, r.output.find("assets/" + std::string(c.fifo) + " is not a regular file: not read\n"))
        << c.fifo << r.output;
    fs::remove(path);
  }
}

TEST_F(RunnerProcessTest, NoDisplayEndsAtTheWindowWithTheMessage) {
  WriteGame("game.unx", runnerprocess::ReadFile(ZQ_STARTUP_GAME));
  RunResult r = Run({"-debugoutput", "log.txt"}, false);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"Get Resolution\n", "Create Window\n", "Cannot open X Display\n"})) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Init Graphics")) << r.output;
}

TEST_F(RunnerProcessTest, ExitGameRunsInASecondPass) {
  RunResult r = Run({"-exit", "other.unx"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ(2u, Count(r.output, "MemoryManager allocated: ")) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"Unable to find game!!: " + Searched("game.unx"), "MemoryManager allocated: ",
                                 "Unable to find game!!: " + Searched("other.unx")}))
      << r.output;
  EXPECT_EQ(1u, Count(r.output, "CommandLine: ")) << r.output;
}

TEST_F(RunnerProcessTest, ArgumentsWithBlanksAndQuotesStayWhole) {
  RunResult r = Run({"-exit", "my \"best\" game.unx", "-noaudio"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("CommandLine: -exit \"my \\\"best\\\" game.unx\" -noaudio -game game.unx\n"))
      << r.output;
  EXPECT_TRUE(InOrder(r.output, {"Unable to find game!!: " + Searched("game.unx"),
                                 "Unable to find game!!: " + Searched("my \"best\" game.unx")}))
      << r.output;
}

TEST_F(RunnerProcessTest, QuoteInAGameNameCannotAddOptions) {
  // Unescaped, the second pass would read "-game", "x", "-debugoutput", "y"
  // and print its start-up steps.
  RunResult r = Run({"-exit", "x\" -debugoutput \"y"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ(2u, Count(r.output, "MemoryManager allocated: ")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Unable to find game!!: " + Searched("x\" -debugoutput \"y"))) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Create Error Form")) << r.output;
}

// Options that reach the game's code: "-sleepmargin" is the margin the game
// reads back (it kept 10), and "-oldexec" runs no game code at all (the game
// printed as ever).
TEST_F(RunnerProcessTest, OptionsTheGameSees) {
  struct Case {
    std::vector<std::string> arguments;
    const char* printed;  // null: the game prints nothing
  } cases[] = {
      {{"-headless"}, "\n10\ndone\n"},
      {{"-headless", "-sleepmargin", "25"}, "\n25\ndone\n"},
      {{"-headless", "-oldexec"}, nullptr},
  };
  WriteGame("game.unx", runnerprocess::ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/command_line_game.unx").c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    RunResult r = Run(c.arguments);
    EXPECT_EQ(0, r.status) << r.output;
    if (c.printed != nullptr)
      EXPECT_NE(std::string::npos, r.output.find(c.printed)) << r.output;
    else
      EXPECT_EQ(std::string::npos, r.output.find("done")) << r.output;
  }
}


// Messages shown while the game does not run reach the user before the
// process ends: those of a game that fails to start, and one of a Game End
// event after the main loop. Each dialog waits for its answer (here the close
// button of a watcher playing the user), and the text is on the console as
// well. A headless run and one without error dialogs print the messages and
// end without waiting for anyone.
TEST_F(RunnerProcessTest, MessagesOutsideTheRunReachTheUser) {
  const std::vector<std::string> failedStart = {"ShowMessage: Constant name 2fast  is not valid.\n",
                                                "ShowMessage: Failed to define the constants.\n"};
  const struct {
    const char* game;
    std::vector<std::string> arguments;
    std::vector<std::string> messages;
    int status;
    int answered;  // dialogs a user answers, each of which waits for that
  } cases[] = {
      {"startup_bad_constant", {}, failedStart, 1, 2},
      {"startup_bad_constant", {"-headless"}, failedStart, 1, 0},
      {"startup_bad_constant", {"-noerrors"}, failedStart, 1, 0},
      {"game_end_message", {}, {"ShowMessage: Goodbye from the Game End event.\n"}, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.game) + (c.arguments.empty() ? "" : " " + c.arguments[0]));
    WriteGame("game.unx", runnerprocess::ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game + ".unx").c_str()));
    std::atomic<bool> stop{false};
    std::atomic<int> waited{0};  // dialogs still up a while after they opened
    std::thread user;
    if (c.answered > 0) user = std::thread([&] { AnswerDialogs(folder_ / "runner", &waited, &stop); });
    RunResult r = Run(c.arguments, true, 0);
    stop = true;
    if (user.joinable()) user.join();
    EXPECT_EQ(c.status, r.status) << r.output;
    EXPECT_TRUE(InOrder(r.output, c.messages)) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("game ran")) << r.output;
    if (c.answered > 0) {
      EXPECT_EQ(c.answered, waited.load()) << r.output;
    }
  }
}

// A game started by another through zqk_player_run, with no options file of
// its own, runs with none: not with its launcher's window name, script trace
// or secure-map key. The "-trace" the user gave lasts into it.
TEST_F(RunnerProcessTest, ALaunchedGameWithoutOptionsTakesNoneFromItsLauncher) {
  WriteGame("game.unx", runnerprocess::ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/options_launch_a.unx").c_str()));
  WriteGame("options.ini", "[Linux]\nDisplayName=FromA\nTrace=1\nSecureMapKey=6,1,2\n");
  // The launched game lies in the launcher's save area, away from its options.
  fs::create_directories(folder_ / "home/.config/OptionsLaunchA");
  const std::string b = runnerprocess::ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/options_launch_b.unx").c_str());
  std::ofstream(folder_ / "home/.config/OptionsLaunchA/b.unx", std::ios::binary) << b;
  const fs::path saved = folder_ / "home/.config/OptionsLaunchB/k.dat";
  const struct {
    std::vector<std::string> arguments;
    bool traced;  // the launched game's code is traced
  } cases[] = {{{"-noerrors"}, false}, {{"-noerrors", "-trace"}, true}};
  std::string launchedHeader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    fs::remove(saved);
    RunResult r = Run(c.arguments, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    const size_t launched = r.output.find("Launching game from zqk_player_run..\n");
    ASSERT_NE(std::string::npos, launched) << r.output;
    EXPECT_TRUE(InOrder(r.output, {"INI DisplayName=FromA", "script = ", "\nA caption=FromA\n"})) << r.output;
    const std::string after = r.output.substr(launched);
    EXPECT_NE(std::string::npos, after.find("\nB caption=Game B\n")) << r.output;
    EXPECT_EQ(std::string::npos, after.find("INI DisplayName")) << r.output;
    EXPECT_EQ(c.traced, after.find("script = ") != std::string::npos) << r.output;
    launchedHeader = runnerprocess::ReadFile(saved.c_str()).substr(0, 80);
  }
  // The secure file of the launched game has the header of the same game run
  // on its own, with the default key.
  fs::remove_all(folder_ / "assets");
  WriteGame("game.unx", b);
  fs::remove(saved);
  RunResult alone = Run({"-noerrors"}, true, 0);
  EXPECT_EQ(0, alone.status) << alone.output;
  const std::string aloneHeader = runnerprocess::ReadFile(saved.c_str()).substr(0, 80);
  EXPECT_EQ(80u, aloneHeader.size()) << alone.output;
  EXPECT_EQ(aloneHeader, launchedHeader);
}

// A window closed before the main loop's first frame: during the splash, or
// while a message box of the first room's Create event is open. The game has
// started, so its Game End event runs with no frame counted, no frame runs
// after the close, and the run ends normally (status 0).
TEST_F(RunnerProcessTest, WindowClosedBeforeTheFirstFrameEndsTheGameNormally) {
  struct Case {
    const char* game;
    bool splash;
    std::vector<std::string> printed;  // in this order
  } cases[] = {
      {"close_frames.unx", true, {"Entering main loop.\n", "Window closed\n", "game end fc=0\n"}},
      {"close_during_message.unx", false,
       {"Window closed\n", "after message\n", "Entering main loop.\n", "game end fc=0\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.game);
    WriteGame("game.unx", runnerprocess::ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/" + c.game).c_str()));
    fs::remove(folder_ / "assets" / "splash.png");
    if (c.splash) {
      std::vector<uint8_t> red(8 * 8 * 4);
      for (size_t i = 0; i < red.size(); i += 4) red[i] = red[i + 3] = 255;
      ASSERT_TRUE(PNG_WriteFile((folder_ / "assets" / "splash.png").c_str(), red.data(), 8, 8));
    }
    closeAtOnce_ = true;
    RunResult r = Run({"-noerrors"});
    EXPECT_EQ(0, r.status) << r.output;
    EXPECT_TRUE(InOrder(r.output, c.printed)) << r.output;
    EXPECT_EQ(1u, Count(r.output, "Window closed\n")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("still running")) << r.output;
  }
}

}  // namespace
