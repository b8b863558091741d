// The runner started on a tool-made game whose room creation code calls the
// resource built-ins: a PNG strip in the bundle becomes a sprite whose
// frames, size and bounding box are printed, and one frame saved into the
// save area holds the strip's pixels; strips wider than one texture are cut
// into frames that fit; backgrounds saved keep their colours.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Graphics/Graphics_Image.h"
#include "Graphics/ImageEncoders.h"
#include "Linux/RunnerProcess.h"
#include "Platform/MemoryManager.h"

namespace {

using runnerprocess::ReadFile;
using runnerprocess::RunResult;
using image_encoders::Bytes;
using image_encoders::EncodeGIF;
using image_encoders::EncodeJPEG;
using image_encoders::EncodeJPEGTablesApart;
using image_encoders::EncodePNG;

class ResourceBuiltinsTest : public runnerprocess::RunnerProcessTest {};

// Every line (each written "\n...\n") found in the output, in this order.
template <size_t N>
::testing::AssertionResult InOrder(const std::string& output, const char* const (&lines)[N]) {
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = output.find(line, at);
    if (found == std::string::npos)
      return ::testing::AssertionFailure() << "missing, in order: " << line << "\n" << output;
    at = found + 1;
  }
  return ::testing::AssertionSuccess();
}

// A strip of four 8 x 8 frames: frame f is opaque (f * 60, 100, 200) over
// columns 2 .. 5 and rows 1 .. 6, transparent elsewhere.
std::vector<uint8_t> StripPixels() {
  std::vector<uint8_t> rgba(32 * 8 * 4, 0);
  for (int y = 1; y <= 6; ++y)
    for (int x = 0; x < 32; ++x) {
      if (x % 8 < 2 || x % 8 > 5) continue;
      uint8_t* p = &rgba[(static_cast<size_t>(y) * 32 + x) * 4];
      p[0] = static_cast<uint8_t>(x / 8 * 60);
      p[1] = 100;
      p[2] = 200;
      p[3] = 255;
    }
  return rgba;
}

TEST_F(ResourceBuiltinsTest, AStripBecomesASpriteAndAFrameIsSaved) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/resource_builtins.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  const std::vector<uint8_t> strip = StripPixels();
  size_t size = 0;
  uint8_t* png = PNG_EncodeToMemory(strip.data(), 32, 8, false, &size);
  ASSERT_NE(nullptr, png);
  WriteGame("strip.png", std::string(reinterpret_cast<char*>(png), size));
  MemoryManager_Free(png);

  RunResult r = Run({"-headless", "-noerrors"});
  // Index 1 (after the game's sprite), 4 frames of 8 x 8, the box of the
  // opaque pixels, origin x 1; the game's sprite by name (type 1), c_red,
  // the sprite font's first character (the added space), the turned path's
  // second point, and -1 for the copy of a missing path.
  const char* expected[] = {"\n1\n", "\n4\n", "\n8\n", "\n8\n", "\n2\n", "\n1\n", "\n5\n", "\n6\n", "\n1\n",
                            "\n0\n", "\n1\n", "\n255\n", "\n32\n", "\n-5\n", "\n-1\n", "\nresources done\n"};
  ASSERT_TRUE(InOrder(r.output, expected));

  std::string saved;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
    if (entry.path().filename() == "frame1.png") saved = ReadFile(entry.path().c_str());
  ASSERT_FALSE(saved.empty()) << r.output;
  int w = 0, h = 0;
  uint8_t* pixels = Image_DecodeAny(saved.data(), static_cast<int>(saved.size()), &w, &h);
  ASSERT_NE(nullptr, pixels);
  ASSERT_EQ(8, w);
  ASSERT_EQ(8, h);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(0, memcmp(pixels + (y * 8 + x) * 4, &strip[(static_cast<size_t>(y) * 32 + 8 + x) * 4], 4))
          << x << "," << y;
  MemoryManager_Free(pixels);
}

// A strip of 17000 x 4 pixels, wider than any one texture, as PNG, JPEG and
// GIF: cut into 100 frames each frame is 170 x 4 and the sprite loads; as one
// frame it is too wide and sprite_add gives -1; two frames of 8500 fit; and
// sprite_replace takes the GIF strip as 50 frames of 340.
TEST_F(ResourceBuiltinsTest, WideStripsAreCutIntoFramesThatFit) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/wide_strip.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  constexpr int kWidth = 17000, kHeight = 4;
  const Bytes rgb(static_cast<size_t>(kWidth) * kHeight * 3, 90);
  const Bytes png = EncodePNG(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, rgb);
  const Bytes raster(static_cast<size_t>(kWidth) * kHeight, 3);
  WriteGame("wide.png", std::string(png.begin(), png.end()));
  const Bytes jpeg = EncodeJPEG(kWidth, kHeight, 3, rgb);
  WriteGame("wide.jpg", std::string(jpeg.begin(), jpeg.end()));
  const Bytes gif = EncodeGIF(kWidth, kHeight, raster, -1);
  WriteGame("wide.gif", std::string(gif.begin(), gif.end()));

  RunResult r = Run({"-headless", "-noerrors"});
  // Each of the three: its index, 100 frames of 170 x 4; then -1, and the
  // two-frame sprite's index and width; the replace's result and new width.
  const char* expected[] = {"\n0\n",  "\n100\n", "\n170\n", "\n4\n",  "\n1\n",  "\n100\n",
                            "\n170\n", "\n4\n",   "\n2\n",   "\n100\n", "\n170\n", "\n4\n",
                            "\n-1\n", "\n3\n",   "\n8500\n", "\n1\n", "\n340\n",
                            "\nwide strips done\n"};
  ASSERT_TRUE(InOrder(r.output, expected));
}

// sprite_add and sprite_replace read the save area before the bundle: a file
// the game copied there under a bundle file's name is the one they load (the
// bundle's 4 x 4 image was read before).
TEST_F(ResourceBuiltinsTest, AddedSpritesAreReadFromTheSaveAreaFirst) {
  WriteGame("game.unx", ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/sprite_add_save_first.unx").c_str()));
  const Bytes big = EncodePNG(8, 8, PNG_COLOR_TYPE_RGB, 8, Bytes(8 * 8 * 3, 200));
  const Bytes small = EncodePNG(4, 4, PNG_COLOR_TYPE_RGB, 8, Bytes(4 * 4 * 3, 50));
  WriteGame("big.png", std::string(big.begin(), big.end()));
  WriteGame("pic.png", std::string(small.begin(), small.end()));
  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_NE(std::string::npos, r.output.find("\nwidth 8\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("\nreplaced width 8\n")) << r.output;
}

// A background made from c_red and one loaded from a PNG of red and a blue
// pixel are saved with their colours as they are: red stays red.
TEST_F(ResourceBuiltinsTest, SavedBackgroundsKeepTheirColours) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/background_save.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  const std::vector<uint8_t> colours = {255, 0, 0, 255, 10, 20, 200, 255};
  size_t size = 0;
  uint8_t* png = PNG_EncodeToMemory(colours.data(), 2, 1, false, &size);
  ASSERT_NE(nullptr, png);
  WriteGame("colours.png", std::string(reinterpret_cast<char*>(png), size));
  MemoryManager_Free(png);

  RunResult r = Run({"-headless", "-noerrors"});
  ASSERT_NE(std::string::npos, r.output.find("\nbackgrounds saved\n")) << r.output;
  struct Case {
    const char* file;
    int width, height;
    std::vector<uint8_t> firstPixels;  // RGBA, row by row
  } cases[] = {
      {"made.png", 4, 3, {255, 0, 0, 255, 255, 0, 0, 255}},
      {"loaded.png", 2, 1, colours},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string saved;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
      if (entry.path().filename() == c.file) saved = ReadFile(entry.path().c_str());
    ASSERT_FALSE(saved.empty()) << r.output;
    int w = 0, h = 0;
    uint8_t* pixels = Image_DecodeAny(saved.data(), static_cast<int>(saved.size()), &w, &h);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(c.width, w);
    EXPECT_EQ(c.height, h);
    EXPECT_EQ(c.firstPixels, std::vector<uint8_t>(pixels, pixels + c.firstPixels.size()));
    MemoryManager_Free(pixels);
  }
}

// A JPEG file whose shared tables come as a stream of their own in front of
// the image (which leaves them out) loads as a sprite and as a background; the
// sprite's saved frame holds the image's colour.
TEST_F(ResourceBuiltinsTest, JPEGWithItsTablesInFrontLoads) {
  std::string game = ReadFile((std::string(ZQ_FIXTURE_GAMES) + "/jpeg_shared_tables.unx").c_str());
  ASSERT_FALSE(game.empty());
  WriteGame("game.unx", game);
  Bytes rgb;
  for (int i = 0; i < 24 * 16; ++i) rgb.insert(rgb.end(), {200, 120, 40});
  const auto apart = EncodeJPEGTablesApart(24, 16, 3, rgb);
  std::string file(apart.tables.begin(), apart.tables.end());
  file.append(apart.image.begin(), apart.image.end());
  WriteGame("shared.jpg", file);

  RunResult r = Run({"-headless", "-noerrors"});
  EXPECT_EQ(std::string::npos, r.output.find("DecodeJPEG")) << r.output;
  // The sprite's index and width, the background's.
  const char* expected[] = {"\n0\n", "\n24\n", "\n0\n", "\n24\n", "\nshared tables done\n"};
  ASSERT_TRUE(InOrder(r.output, expected));
  std::string saved;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ / "home"))
    if (entry.path().filename() == "shared.png") saved = ReadFile(entry.path().c_str());
  ASSERT_FALSE(saved.empty()) << r.output;
  int w = 0, h = 0;
  uint8_t* pixels = Image_DecodeAny(saved.data(), static_cast<int>(saved.size()), &w, &h);
  ASSERT_NE(nullptr, pixels);
  EXPECT_EQ(24, w);
  EXPECT_EQ(16, h);
  EXPECT_NEAR(pixels[0], 200, 3);
  EXPECT_NEAR(pixels[1], 120, 3);
  EXPECT_NEAR(pixels[2], 40, 3);
  EXPECT_EQ(255, pixels[3]);
  MemoryManager_Free(pixels);
}

}  // namespace
