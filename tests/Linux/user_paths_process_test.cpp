// The runner as a user starts it from a folder of their own: --help, an
// unknown option, files named with -game, -record and -playback relative to
// that folder, and the messages for a game that is missing, empty or cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Linux/OutputChecks.h"
#include "Linux/RunnerProcess.h"

namespace {

namespace fs = std::filesystem;
using runnerprocess::ReadFile;
using runnerprocess::RunResult;

// A game whose first room has creation code: a headless run of it ends by
// itself right after that code (one without creation code runs on).
std::string HeadlessGame() { return ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/headless_game.unx").c_str()); }

class UserPathsTest : public runnerprocess::RunnerProcessTest {
 protected:
  // The folder Run starts the runner in.
  fs::path Elsewhere() const { return folder_ / "elsewhere"; }
  void WriteElsewhere(const std::string& name, const std::string& bytes) {
    std::ofstream(Elsewhere() / name, std::ios::binary) << bytes;
  }
};

TEST_F(UserPathsTest, HelpListsTheOptionsAndEnds) {
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    RunResult r = Run({option}, true, 0);
    EXPECT_EQ(0, r.status) << r.output;
    for (const char* line : {"-game FILE", "-headless", "-noerrors", "-debugoutput FILE", "-record FILE",
                             "-playback FILE", "--help, -h"})
      EXPECT_NE(std::string::npos, r.output.find(line)) << line << "\n" << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Zarq Games Runner")) << "it must not start a game:\n" << r.output;
  }
}

// "-debugoutput FILE" prints the start-up steps; FILE is never written, as
// --help says.
TEST_F(UserPathsTest, DebugOutputPrintsAndWritesNoFile) {
  RunResult help = Run({"--help"}, true, 0);
  EXPECT_NE(std::string::npos, help.output.find("lines on the standard output; FILE is taken but no file is written\n"))
      << help.output;
  WriteGame("game.unx", HeadlessGame());
  RunResult r = Run({"-headless", "-debugoutput", "log.txt"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("RunnerLoadGame: game.unx\n")) << r.output;
  EXPECT_FALSE(fs::exists(Elsewhere() / "log.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "log.txt"));
}

TEST_F(UserPathsTest, AnUnknownOptionIsNamed) {
  WriteGame("game.unx", HeadlessGame());
  RunResult r = Run({"-headless", "-nosuch", "word"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Unknown option -nosuch")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Unknown option word")) << r.output;  // a word is no option
}

TEST_F(UserPathsTest, GameAndRecordingAreTakenFromTheStartFolder) {
  WriteElsewhere("good.unx", HeadlessGame());
  RunResult r = Run({"-headless", "-game", "good.unx", "-record", "rel.rec"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Unable to find game")) << r.output;
  EXPECT_TRUE(fs::exists(Elsewhere() / "rel.rec")) << r.output;
  EXPECT_FALSE(fs::exists(folder_ / "rel.rec"));

  // The recording plays back from the same relative name.
  RunResult back = Run({"-headless", "-game", "good.unx", "-playback", "rel.rec"}, true, 0);
  EXPECT_EQ(0, back.status) << back.output;
}

// A relative game that is not in the start folder is not looked for beside
// the runner: a file of that name there (in its folder or its bundle) is
// another game, which must not run.
TEST_F(UserPathsTest, AGameMissingFromTheStartFolderIsNamedThere) {
  const std::string game = ReadFile(ZQ_STARTUP_GAME);
  struct Case {
    const char* name;
    fs::path besideTheRunner;
  } cases[] = {
      {"none.unx", ""},
      {"sub/game.unx", folder_ / "sub" / "game.unx"},
      {"bundled.unx", folder_ / "assets" / "bundled.unx"},
      {"assets/bundled.unx", folder_ / "assets" / "bundled.unx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.besideTheRunner.empty()) {
      fs::create_directories(c.besideTheRunner.parent_path());
      std::ofstream(c.besideTheRunner, std::ios::binary) << game;
    }
    RunResult r = Run({"-headless", "-game", c.name}, true, 0);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_NE(std::string::npos, r.output.find("Unable to find game!!: " + (Elsewhere() / c.name).string() + "\n"))
        << r.output;
    EXPECT_EQ(1u, outputcheck::Count(r.output, "Unable to find game!!")) << r.output;
    EXPECT_EQ(std::string::npos, r.output.find("Total memory used")) << "another game ran:\n" << r.output;
  }
}

// "-game" without a file, or with an empty one, is refused before anything
// runs, naming the option.
TEST_F(UserPathsTest, GameWithoutAFileIsRefused) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-game"}, {"-headless", "-game"}, {"-game", ""}, {"-game", "", "-headless"}}) {
    SCOPED_TRACE(arguments.size());
    RunResult r = Run(arguments, true, 0);
    EXPECT_EQ(1, r.status) << r.output;
    EXPECT_EQ("-game needs a file: -game FILE (--help lists the options)\n", r.output);
  }
  // The file forgotten, the next option is not taken for one.
  RunResult r = Run({"-game", "-headless"}, true, 0);
  EXPECT_EQ(1, r.status) << r.output;
  EXPECT_EQ("-game needs a file, not the option -headless: -game FILE (--help lists the options)\n", r.output);
}

// A game that is there but no file to read (a folder, a FIFO, a device) is
// said to be so, once, before anything runs: no "Unable to find game!!"
// follows, and nothing waits for a writer.
TEST_F(UserPathsTest, AGameThatIsNoRegularFileIsSaidOnce) {
  fs::create_directories(Elsewhere() / "folder.unx");
  ASSERT_EQ(0, mkfifo((Elsewhere() / "fifo.unx").c_str(), 0600));
  for (const std::string& game : {(Elsewhere() / "folder.unx").string(), std::string("folder.unx"),
                                  std::string("fifo.unx"), std::string("/dev/null")}) {
    SCOPED_TRACE(game);
    RunResult r = Run({"-headless", "-game", game}, true, 0);
    EXPECT_EQ(1, r.status) << r.output;
    std::string path = game[0] == '/' ? game : (Elsewhere() / game).string();
    EXPECT_EQ(path + " is not a regular file: no game to run\n", r.output);
  }
}

TEST_F(UserPathsTest, MissingEmptyAndCutGamesSayWhatIsWrong) {
  // Missing: the message names the whole path that was searched.
  RunResult missing = Run({"-game", "none.unx"}, true, 0);
  EXPECT_EQ(1, missing.status);
  EXPECT_NE(std::string::npos, missing.output.find("Unable to find game!!: " + (Elsewhere() / "none.unx").string()))
      << missing.output;

  WriteElsewhere("empty.unx", "");
  RunResult empty = Run({"-noerrors", "-game", "empty.unx"}, true, 0);
  EXPECT_EQ(1, empty.status);
  EXPECT_NE(std::string::npos, empty.output.find("it does not start with \"FORM\"")) << empty.output;

  std::string game = ReadFile(ZQ_STARTUP_GAME);
  ASSERT_GT(game.size(), 100u);
  WriteElsewhere("cut.unx", game.substr(0, 100));
  RunResult cut = Run({"-noerrors", "-game", "cut.unx"}, true, 0);
  EXPECT_EQ(1, cut.status);
  std::string expected = "the FORM length word says " + std::to_string(game.size() - 8) + " but the file has 92 bytes";
  EXPECT_NE(std::string::npos, cut.output.find(expected)) << cut.output;
}

// What a plain run prints, line by line, without -debugoutput: the banners,
// the command line and the loader's and devices' own messages; no start-up
// detail (step names, extension lists, library addresses).
TEST_F(UserPathsTest, APlainRunPrintsOnlyTheReleaseConsole) {
  WriteGame("game.unx", HeadlessGame());
  RunResult r = Run({"-headless"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  for (const char* line : {"Zarq Games Linux Runner V1.3", "CommandLine: ", "Zarq Games Runner v1.0(999)[r32908]"})
    EXPECT_NE(std::string::npos, r.output.find(line)) << line << "\n" << r.output;
  for (const char* detail : {"Create Error Form", "Do The Work", "Direct Rendering", "GLX Extensions",
                             "alcOpenDevice : ", "Texture #1", "finished(2)!!", "ALSA lib"})
    EXPECT_EQ(std::string::npos, r.output.find(detail)) << detail << "\n" << r.output;
}

// A run that ends early closes the sound device it opened: the system OpenAL
// library reports a device left open at exit and, now and then, aborts the
// process over it (a headless run then ends with a signal instead of 0).
TEST_F(UserPathsTest, AHeadlessEndClosesTheSoundDevice) {
  WriteGame("game.unx", HeadlessGame());
  RunResult r = Run({"-headless"}, true, 0);
  EXPECT_EQ(0, r.status) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("device not closed")) << r.output;
}

}  // namespace
