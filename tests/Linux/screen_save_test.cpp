// The screen save of the run commands under a real GL context: the back
// buffer's device area becomes a PNG file in a temporary save area, and the
// file reads back with the colours that were drawn.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Main.h"
#include "IO/LoadSave.h"
#include "Linux/Startup_Services.h"
#include "Run/Run_Command.h"

namespace {

// Points HOME at a temporary folder named after the process id, so that a save file resolves
// inside it and two runs at once do not share it.
class ScreenSaveTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it is tested again here;
    // TearDown does the same, as HOME was then never changed.
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    Startup_RegisterCommandServices();
    dir_ = std::filesystem::temp_directory_path() / ("screen_save_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    oldHome_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", dir_.c_str(), 1);
    SaveArea_SetGameName("screensave");
  }
  void TearDown() override {
    if (IsSkipped()) return;
    // The hooks may still point at a local of the test body that has just ended.
    Run_SetCommandHooks(nullptr);
    setenv("HOME", oldHome_.c_str(), 1);
    SaveArea_SetGameName("screensave");
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::string oldHome_;
};

TEST_F(ScreenSaveTest, TheDeviceAreaBecomesAPngThatReadsBack) {
  ASSERT_TRUE(Start_Frame());
  Draw_Clear(Colour(0, 0, 255));
  QueueRect(10, 20, 40, 30, Colour(255, 0, 0));
  // Draws the queued rectangle now, so that the screen save after it finds it in the back buffer.
  Graphics_Flush();
  Command_ScreenSave("shots/screen.png");
  ASSERT_TRUE(End_Frame(true));

  char path[1024];
  ASSERT_GE(File_SavePath(path, "shots/screen.png"), 0);
  ASSERT_EQ(0u, std::string(path).rfind(dir_.string(), 0)) << path;  // inside the temporary save area
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.good()) << path;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  int width = 0, height = 0;
  uint8_t* pixels = Image_DecodeAny(bytes.data(), int(bytes.size()), &width, &height);
  ASSERT_NE(nullptr, pixels);
  EXPECT_EQ(g_DeviceWidth, width);
  EXPECT_EQ(g_DeviceHeight, height);
  // Rows run from the top with four bytes a pixel; alpha is set to 0 to match the expected
  // colours.
  auto rgb = [&](int x, int y) {
    const uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return Colour(p[0], p[1], p[2], 0);
  };
  // The rectangle spans x 10 to 40 and y 20 to 30: (10,20) is its first corner, while (45,25) lies
  // right of it and (20,35) below. A picture saved upside down would fail at (20,25).
  const struct {
    int x, y;
    uint32_t colour;
  } cases[] = {{20, 25, Colour(255, 0, 0, 0)}, {10, 20, Colour(255, 0, 0, 0)}, {5, 5, Colour(0, 0, 255, 0)},
               {45, 25, Colour(0, 0, 255, 0)}, {20, 35, Colour(0, 0, 255, 0)}};
  for (const auto& c : cases) EXPECT_EQ(c.colour, rgb(c.x, c.y)) << c.x << "," << c.y;
  MemFree(pixels);
}

TEST_F(ScreenSaveTest, WithoutTheGraphicsServicesNothingIsWritten) {
  // Empty hooks replace those that SetUp registered.
  RunCommandHooks none = {};
  Run_SetCommandHooks(&none);
  Command_ScreenSave("never.png");
  char path[1024];
  ASSERT_GE(File_SavePath(path, "never.png"), 0);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
