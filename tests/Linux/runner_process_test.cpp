// Runs the real runner executable and checks what it prints and its exit
// status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace fs = std::filesystem;

namespace {

using outputcheck::Count;
using outputcheck::InOrder;

using runnerprocess::RunnerProcessTest;
using runnerprocess::RunResult;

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
                                 "ShowMessage: Unable to find game!!: game.unx\n"}))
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
                                 "RunnerLoadGame: game.unx\n", "Unable to find game!!: game.unx\n"}))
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

TEST_F(RunnerProcessTest, ToolMadeGameLoadsAndIsPreparedThenStopsBeforeTheFirstRoom) {
  std::ifstream in(ZQ_STARTUP_GAME, std::ios::binary);
  ASSERT_TRUE(in.good()) << ZQ_STARTUP_GAME;
  WriteGame("game.unx", std::string(std::istreambuf_iterator<char>(in), {}));
  RunResult r = Run({"-debugoutput", "log.txt"});
  EXPECT_TRUE(InOrder(r.output, {"RunnerLoadGame: game.unx\n", "IFF wad found\n", "Get Resolution\n",
                                 "Get Header Information\n", "InitTSLFunctions\n", "VARI_Load()\n",
                                 "Do The Work\n", "LoadGameData()\n", "initialise everything!\n",
                                 "Process Chunk: GEN8   ", "Process Chunk: OPTN   ", "Process Chunk: ROOM   ",
                                 "Process Chunk: EMBI   ", "PrepareGame()\n", "Code_Constant_Prepare() \n",
                                 "Finished PrepareGame() \n", "Run_Start\n",
                                 "Run_Start: this runner cannot start rooms yet"}))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Failed to load the game")) << r.output;
  // Rooms are not part of the runner yet, so the run ends as failed to start,
  // after a clean shutdown.
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ(1u, Count(r.output, "MemoryManager allocated: "));
}

TEST_F(RunnerProcessTest, ExitGameRunsInASecondPass) {
  RunResult r = Run({"-exit", "other.unx"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ(2u, Count(r.output, "MemoryManager allocated: ")) << r.output;
  EXPECT_TRUE(InOrder(r.output, {"Unable to find game!!: game.unx\n", "MemoryManager allocated: ",
                                 "Unable to find game!!: other.unx\n"}))
      << r.output;
  EXPECT_EQ(1u, Count(r.output, "CommandLine: ")) << r.output;
}

TEST_F(RunnerProcessTest, ArgumentsWithBlanksAndQuotesStayWhole) {
  RunResult r = Run({"-exit", "my \"best\" game.unx", "-noaudio"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("CommandLine: -exit \"my \\\"best\\\" game.unx\" -noaudio -game game.unx\n"))
      << r.output;
  EXPECT_TRUE(InOrder(r.output, {"Unable to find game!!: game.unx\n",
                                 "Unable to find game!!: my \"best\" game.unx\n"}))
      << r.output;
}

TEST_F(RunnerProcessTest, QuoteInAGameNameCannotAddOptions) {
  // Unescaped, the second pass would read "-game", "x", "-debugoutput", "y"
  // and print its start-up steps.
  RunResult r = Run({"-exit", "x\" -debugoutput \"y"});
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ(2u, Count(r.output, "MemoryManager allocated: ")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Unable to find game!!: x\" -debugoutput \"y\n")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Create Error Form")) << r.output;
}

}  // namespace
