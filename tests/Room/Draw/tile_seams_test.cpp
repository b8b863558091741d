// Ground tiles under a view that scrolls by fractions of a pixel: the whole
// runner on a tool-made game whose 256 x 144 view is shown 3.75 times larger,
// over a room filled with one green 16 x 16 tile whose neighbours on the
// texture page (no gutter) are all of other colours. For each view position
// of the table, every pixel of the application surface and of the window must
// be the tile's green: a sample taken past the tile's edge on the page would
// show a neighbour's colour as a one-pixel seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Code/Code_Error.h"
#include "Graphics/Graphics_Camera.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "IO/Linux/Window_Main.h"
#include "Linux/RunnerProcess.h"
#include "Linux/Tessarine.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Platform/MemoryManager.h"
#include "Room/Room_Main.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Runner/Runner_Load.h"
#include "Sound/Audio_Main.h"
#include "XServerKeeper.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 960, kHeight = 540;
constexpr uint32_t kGreen = 0xFF00C000u;  // #00C000 as read back (R in the low byte)

class TileSeams : public ::testing::Test {
 protected:
  void SetUp() override {
    ZQ_REQUIRE_X_SERVER();
    char pattern[] = "/tmp/zq-seams-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    folder_ = pattern;
    previous_ = fs::current_path();
    const char* home = getenv("HOME");
    if (home != nullptr) home_ = home;
    fs::create_directories(folder_ / "home");
    fs::create_directories(folder_ / "assets");
    setenv("HOME", (folder_ / "home").c_str(), 1);
    fs::copy_file(ZQ_TILE_SEAMS_GAME, folder_ / "assets" / "game.unx");
    fs::current_path(folder_);
    CommandLine_ResetAll();
    RunOutcome_Reset();
    g_Running = false;
    ParseCommandLine("-noerrors -noaudio -game game.unx");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(EarlyInit());
    const bool started = StartRunner();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(started) << out;
    ASSERT_TRUE(g_Running) << out;
    g_FrameWaitEnabled = false;
    started_ = true;
  }
  void TearDown() override {
    if (started_) {
      // The run ends as the runner ends one at once: every subsystem lets go of
      // what the run made (the sound device, the game pads, the window).
      Runner_DropPass();
      Error_Reset();
      CommandLine_ResetAll();
      RunOutcome_Reset();
      g_Running = false;
      g_FrameWaitEnabled = true;
    }
    if (!folder_.empty()) {
      fs::current_path(previous_);
      if (!home_.empty()) setenv("HOME", home_.c_str(), 1);
      fs::remove_all(folder_);
    }
  }

  // Places the room's view and draws a frame.
  void FrameAt(float x, float y) {
    CCamera* camera = g_CameraManager.GetCamera(g_RunRoom->views[0].cameraId);
    ASSERT_NE(nullptr, camera);
    camera->SetViewX(x);
    camera->SetViewY(y);
    camera->SetViewDirty(true);
    Frame_Tick();
  }

  // The pixels that are not the tile's green, counted, with the first named.
  static int Seams(uint8_t* pixels, std::string* first) {
    int count = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
      uint32_t p;
      memcpy(&p, pixels + 4 * i, 4);
      if (p == kGreen) continue;
      if (count++ == 0) {
        char text[64];
        snprintf(text, sizeof text, "(%d, %d) is %08x", i % kWidth, i / kWidth, p);
        *first = text;
      }
    }
    MemFree(pixels);
    return count;
  }

  fs::path folder_, previous_;
  std::string home_;
  bool started_ = false;
};

TEST_F(TileSeams, NoNeighbourTexelShowsAtAnyFractionalViewPosition) {
  struct Place {
    float x, y;
  };
  // Positions where tile edges fall on or next to pixel centres (138 x 3.75 =
  // 517.5), on quarter and eighth pixels, and on values a following camera
  // reaches by easing (fractions with no exact binary form).
  const Place places[] = {{101.5f, 138.0f}, {101.5f, 138.8f}, {0.5f, 0.5f},       {10.25f, 20.125f},
                          {33.4f, 66.6f},   {2.0f, 6.0f},     {127.9f, 143.99f}, {64.0f / 3.0f, 100.0f / 7.0f}};
  for (const Place& at : places) {
    SCOPED_TRACE(testing::Message() << "view at (" << at.x << ", " << at.y << ")");
    FrameAt(at.x, at.y);
    std::string first;
    EXPECT_EQ(0, Seams(Surface_ReadPixels(g_ApplicationSurface, 0, 0, kWidth, kHeight), &first))
        << "application surface: " << first;
    EXPECT_EQ(0, Seams(Screen_ReadPixels(0, 0, kWidth, kHeight), &first)) << "window: " << first;
  }
  // And a view easing towards a target, as a following camera moves.
  float x = 0, y = 0;
  int framesWithSeams = 0;
  for (int frame = 0; frame < 60; ++frame) {
    x += (200.0f - x) / 6.0f;
    y += (131.0f - y) / 6.0f;
    FrameAt(x, y);
    std::string first;
    if (Seams(Surface_ReadPixels(g_ApplicationSurface, 0, 0, kWidth, kHeight), &first) != 0) ++framesWithSeams;
  }
  EXPECT_EQ(0, framesWithSeams);
}

}  // namespace
