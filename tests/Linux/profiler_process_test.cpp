// "-profiledump FILE SECONDS": the runner captures from its first frame and
// writes the profile report at the end of the run (and every SECONDS while it
// runs). A name without a folder goes to the save area. The game data must
// leave its debugging aids on (the header's first byte clear).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Linux/RunnerProcess.h"

namespace {

namespace fs = std::filesystem;
using runnerprocess::ReadFile;
using runnerprocess::RunResult;

class ProfilerProcessTest : public runnerprocess::RunnerProcessTest {
 protected:
  // The first file of that name under a folder, "" when there is none.
  static fs::path Find(const fs::path& folder, const std::string& name) {
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.path().filename() == name) return e.path();
    return fs::path();
  }
  // The last column (calls per frame) of a step's line; -1 without the line.
  static double CallsPerFrame(const std::string& report, const std::string& step) {
    size_t at = report.find("\n[" + step + "] ");
    if (at == std::string::npos) return -1;
    std::string line = report.substr(at + 1, report.find('\n', at + 1) - at - 1);
    return std::stod(line.substr(line.find_last_of(' ') + 1));
  }
  static int FrameCount(const std::string& report) {
    const std::string head = "Frame Count:";
    size_t at = report.find(head);
    if (at == std::string::npos) return -1;
    return std::stoi(report.substr(at + head.size()));
  }
};

TEST_F(ProfilerProcessTest, AHeadlessRunWritesItsReportInTheSaveArea) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/profiler_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  RunResult r = Run({"-headless", "-profiledump", "prof.txt", "5"});
  fs::path report = Find(folder_ / "home", "prof.txt");
  ASSERT_FALSE(report.empty()) << r.output;
  std::string text = ReadFile(report.c_str());
  size_t dumped = r.output.find("Dumping profile data to " + (folder_ / "home").string());
  EXPECT_NE(std::string::npos, dumped) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("prof.txt\n", dumped)) << r.output;
  // The run ended inside the first room's start: no frame was measured.
  for (const char* line : {" (Linux)\n", "Frame Count:                   0\n", "Frame total ms:                0\n",
                           "Average frame time(ms):        0.00\n", "Average step time(ms):         0.00\n",
                           "\nCALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"})
    EXPECT_NE(std::string::npos, text.find(line)) << line << "\n" << text;
}

TEST_F(ProfilerProcessTest, AWindowedRunCountsItsFramesAndSteps) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/profiler_game.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  fs::path file = folder_ / "elsewhere" / "frames.txt";
  RunResult r = Run({"-profiledump", file.string(), "60"}, true, 20);
  std::string text = ReadFile(file.c_str());
  ASSERT_FALSE(text.empty()) << r.output;
  EXPECT_GT(FrameCount(text), 0) << text;
  // Every frame's step, its phases, the frame wait and the frame's start and
  // end are marked.
  for (const char* step : {"DoAStep", "RoomSpeedSync", "HandleStep", "HandleAlarm", "HandleInstanceMovement",
                           "HandleCollision", "HandleOther", "HandleMouse", "DrawRoom", "DrawTheRoom", "Start_Frame", "End_Frame"})
    EXPECT_NE(std::string::npos, text.find("\n[" + std::string(step) + "] ")) << step << "\n" << text;
}

// A game that ends itself in its tenth step: that frame is closed before the
// report counts it, so there is one step per frame, the last one too.
TEST_F(ProfilerProcessTest, TheFrameInWhichTheGameEndsIsCounted) {
  fs::path file = folder_ / "elsewhere" / "ended.txt";
  RunResult r = RunFixture("profiler_game_end.unx", {"-profiledump", file.string(), "60"});
  std::string text = ReadFile(file.c_str());
  ASSERT_FALSE(text.empty()) << r.output;
  EXPECT_EQ(10, FrameCount(text)) << text;
  EXPECT_EQ(1.0, CallsPerFrame(text, "DoAStep")) << text;
}

// The routines mark their own steps wherever they are called from: the
// collision test and the bounding box, and the room draw with the frame's
// start and end when action_sleep redraws the room in every step (the
// frames' own draws alone make at most one of each a frame).
TEST_F(ProfilerProcessTest, StepsAreMarkedInsideTheirRoutines) {
  fs::path file = folder_ / "elsewhere" / "marks.txt";
  RunResult r = RunFixture("profiler_marks.unx", {"-profiledump", file.string(), "60"});
  std::string text = ReadFile(file.c_str());
  ASSERT_FALSE(text.empty()) << r.output;
  EXPECT_EQ(10, FrameCount(text)) << text;
  EXPECT_GT(CallsPerFrame(text, "Collision_Instance"), 0) << text;
  EXPECT_GT(CallsPerFrame(text, "Compute_BoundingBox"), 0) << text;
  for (const char* step : {"DrawRoom", "Start_Frame", "End_Frame"})
    EXPECT_GT(CallsPerFrame(text, step), 1.5) << step << "\n" << text;
}

}  // namespace
