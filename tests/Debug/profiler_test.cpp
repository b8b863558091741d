// The frame profiler: the call tree of its marks, frames and steps, the block
// the debugger receives and the report file, timed by an injected clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Buffer/IBuffer.h"
#include "Debug/Debug_Profiler.h"
#include "Runner/GameData_State.h"

namespace {

int64_t g_clock = 0;
int64_t Clock() { return g_clock; }

class ProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_clock = 1000;
    Profiler_SetClock(Clock);
    // Older game data: the debugger gets per-frame records.
    g_Header.version2 = false;
  }
  void TearDown() override {
    Profiler_Free();
    Profiler_SetClock(nullptr);
  }
  // A mark that lasts `micro` microseconds of the clock.
  static void Mark(int kind, int id, int64_t micro) {
    Profiler_Push(kind, id);
    g_clock += micro;
    Profiler_Pop();
  }
  static uint32_t Key(int kind, int id) { return static_cast<uint32_t>(kind) << 28 | static_cast<uint32_t>(id); }
};

TEST_F(ProfilerTest, MarksBuildACallTreeWithCountsAndTimes) {
  Profiler_Init(nullptr, 0);
  Profiler_SetCaptureEnabled(true);
  Profiler_BeginFrame();
  ASSERT_TRUE(Profiler_Active());
  // Script 1 calls code 5 twice; script 2 calls code 5 once.
  Profiler_Push(1, 1);
  Mark(1, 5, 10);
  Mark(1, 5, 30);
  g_clock += 5;
  Profiler_Pop();
  Profiler_Push(1, 2);
  Mark(1, 5, 7);
  Profiler_Pop();
  Profiler_EndFrame();

  const std::vector<ProfileNode>& nodes = Profiler_Nodes();
  struct Want {
    uint32_t key;
    uint64_t calls;
    int64_t time;
    int32_t firstChild, nextSibling;
  } want[] = {
      {0, 0, 0, 1, -1},
      {Key(1, 1), 1, 45, 2, 3},
      {Key(1, 5), 2, 40, -1, -1},
      {Key(1, 2), 1, 7, 4, -1},
      {Key(1, 5), 1, 7, -1, -1},
  };
  ASSERT_EQ(std::size(want), nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].key, nodes[i].key);
    EXPECT_EQ(want[i].calls, nodes[i].calls);
    EXPECT_EQ(want[i].time, nodes[i].time);
    EXPECT_EQ(want[i].firstChild, nodes[i].firstChild);
    EXPECT_EQ(want[i].nextSibling, nodes[i].nextSibling);
  }
  EXPECT_EQ(1, Profiler_FrameCount());
}

TEST_F(ProfilerTest, PopOfTheLastOpenMarkMakesTheRootCurrent) {
  Profiler_Init(nullptr, 0);
  Profiler_SetCaptureEnabled(true);
  Profiler_BeginFrame();
  Profiler_Push(6, 4);
  Profiler_Push(1, 3);
  EXPECT_EQ(2, Profiler_CurrentNode());
  Profiler_Pop();
  EXPECT_EQ(1, Profiler_CurrentNode());
  Profiler_Pop();
  EXPECT_EQ(0, Profiler_CurrentNode());
  Profiler_Pop();  // nothing open: no effect
  EXPECT_EQ(0, Profiler_CurrentNode());
  EXPECT_EQ(0, Profiler_StackDepth());
}

TEST_F(ProfilerTest, CaptureOffCountsNothingAndSendsZero) {
  Profiler_Init(nullptr, 0);
  Profiler_BeginFrame();
  EXPECT_FALSE(Profiler_Active());
  Profiler_AddSample(1, 1, 50);
  Profiler_EndFrame();
  EXPECT_EQ(0, Profiler_FrameCount());
  EXPECT_EQ(1u, Profiler_Nodes().size());
  IBuffer reply(64, 1, 1);
  Profiler_SendData(&reply);
  ASSERT_EQ(4, reply.cursor);
  int32_t v;
  memcpy(&v, reply.data, 4);
  EXPECT_EQ(0, v);
}

TEST_F(ProfilerTest, SuspendingClearsTheActiveFlagUntilTheNextFrame) {
  Profiler_Init(nullptr, 0);
  Profiler_SetCaptureEnabled(true);
  Profiler_BeginFrame();
  EXPECT_TRUE(Profiler_Active());
  Profiler_SetSuspended(true);
  EXPECT_FALSE(Profiler_Active());
  Profiler_BeginFrame();
  EXPECT_FALSE(Profiler_Active());
  Profiler_SetSuspended(false);
  Profiler_BeginFrame();
  EXPECT_TRUE(Profiler_Active());
  Profiler_SetCaptureEnabled(false);
  EXPECT_FALSE(Profiler_Active());
}

// The status block: frame count, three totals in milliseconds, the nodes,
// then the per-frame records (frame time, step time, node count, per node id,
// frame time and links), and a new window begins.
TEST_F(ProfilerTest, TheDebuggerBlockCarriesTheTreeAndThePerFrameRecords) {
  Profiler_Init(nullptr, 0);
  Profiler_SetCaptureEnabled(true);
  Profiler_BeginFrame();
  Profiler_BeginStep();
  Mark(0, 12, 250);
  Profiler_EndStep();
  g_clock += 750;
  Profiler_EndFrame();

  IBuffer reply(1024, 1, 1);
  Profiler_SendData(&reply);
  std::vector<uint32_t> words(static_cast<size_t>(reply.cursor) / 4);
  memcpy(words.data(), reply.data, words.size() * 4);
  auto f32 = [&](size_t i) {
    float f;
    memcpy(&f, &words[i], 4);
    return f;
  };
  ASSERT_EQ(4u + 1 + 3 * 5 + 1 + 3 + 3 * 3, words.size());
  EXPECT_EQ(1u, words[0]);
  EXPECT_FLOAT_EQ(1.0f, f32(1));   // 1000 us
  EXPECT_FLOAT_EQ(0.25f, f32(2));  // the step
  EXPECT_FLOAT_EQ(0.0f, f32(3));   // one frame start only
  EXPECT_EQ(3u, words[4]);
  // Root, DoAStep (6, 21) and built-in 12 under it.
  EXPECT_EQ(0u, words[5]);
  EXPECT_EQ(600021u, words[10]);
  EXPECT_EQ(1u, words[11]);
  EXPECT_EQ(250u, words[12]);
  EXPECT_EQ(2u, words[13]);  // first child
  EXPECT_EQ(12u, words[15]);
  EXPECT_EQ(250u, words[17]);
  EXPECT_EQ(1u, words[20]);  // records follow
  EXPECT_EQ(1000u, words[21]);
  EXPECT_EQ(250u, words[22]);
  EXPECT_EQ(3u, words[23]);
  EXPECT_EQ(600021u, words[27]);
  EXPECT_EQ(250u, words[28]);
  EXPECT_EQ(static_cast<uint32_t>(-1) << 16 | 2u, words[29]);
  // The window starts again.
  EXPECT_EQ(0, Profiler_FrameCount());
  EXPECT_EQ(1u, Profiler_Nodes().size());
  EXPECT_TRUE(Profiler_FrameRecords().empty());
}

// The profiler's own time is left out: a clock that advances on every read
// makes each push and pop cost time, none of it counted in the mark.
TEST_F(ProfilerTest, ItsOwnCostIsLeftOutOfTheTimes) {
  static int64_t ticking = 0;
  Profiler_SetClock([] { return ticking += 3; });
  Profiler_Init(nullptr, 0);
  Profiler_SetCaptureEnabled(true);
  Profiler_BeginFrame();
  Profiler_Push(1, 1);
  Profiler_Push(1, 2);
  Profiler_Pop();
  Profiler_Pop();
  const std::vector<ProfileNode>& nodes = Profiler_Nodes();
  ASSERT_EQ(3u, nodes.size());
  // Each push costs one step of the clock (3 us); a mark keeps only the
  // reads that fall inside it after its own push.
  EXPECT_EQ(3, nodes[2].time);
  EXPECT_EQ(9, nodes[1].time);
  // The two pushes' cost goes to the frame tick with the next frame.
  Profiler_BeginFrame();
  EXPECT_EQ(6, Profiler_TakeOverhead());
  EXPECT_EQ(0, Profiler_TakeOverhead());
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// In file mode the first report comes on the first frame end more than the
// interval after the first frame; the same mark in two places counts once,
// summed, and the lines are sorted by time.
TEST_F(ProfilerTest, TheReportMergesMarksAndComesAfterTheInterval) {
  std::string path = std::filesystem::temp_directory_path() / ("zq-profile-" + std::to_string(getpid()) + ".txt");
  std::remove(path.c_str());
  Profiler_SetGameName("game.unx");
  Profiler_Init(path.c_str(), 5);
  auto frame = [] {
    Profiler_BeginFrame();
    Profiler_Push(1, 1);
    Mark(6, 4, 100);
    Profiler_Pop();
    Mark(6, 4, 300);
    Mark(6, 17, 50);
    g_clock += 1000;
    Profiler_EndFrame();
  };
  frame();  // stamps the first dump time
  g_clock += 5000000 - 1450;
  frame();  // exactly 5 s after: not more
  EXPECT_FALSE(std::filesystem::exists(path));
  frame();
  ASSERT_TRUE(std::filesystem::exists(path));
  std::string text = Slurp(path);
  std::remove(path.c_str());
  const char* lines[] = {
      "game.unx (Linux)\n",
      "Frame Count:                   3\n",
      "Frame total ms:                4\n",
      "Average frame time(ms):        1.45\n",
      "Average step time(ms):         0.00\n",
      "\n",
      "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n",
      "[HandleStep]                                       0.400        0.200        2.000\n",
      "<?>                                                0.100        0.100        1.000\n",
      "[SoundTick]                                        0.050        0.050        1.000\n",
  };
  std::string expected;
  for (const char* l : lines) expected += l;
  EXPECT_EQ(expected, text);
}

TEST_F(ProfilerTest, AReportFileThatCannotBeOpenedIsSkipped) {
  Profiler_Init("/nonexistent-folder/x/prof.txt", 1);
  Profiler_WriteReport();  // prints the failure; nothing else happens
  EXPECT_EQ("/nonexistent-folder/x/prof.txt", Profiler_FileName());
  EXPECT_TRUE(Profiler_CaptureEnabled());
}

TEST_F(ProfilerTest, StepNamesCoverTheTable) {
  EXPECT_STREQ("HandleCollision", Profiler_StepName(0));
  EXPECT_STREQ("DoAStep", Profiler_StepName(PROFILE_DoAStep));
  EXPECT_STREQ("End_Frame", Profiler_StepName(26));
  EXPECT_EQ(nullptr, Profiler_StepName(27));
  EXPECT_EQ(nullptr, Profiler_StepName(-1));
}

}  // namespace
