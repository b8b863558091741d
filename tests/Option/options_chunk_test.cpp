// The options chunk in both of its layouts: one word per option, and the flag
// word of layout version 2 (the only one the data tool writes).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "IO/LoadSave.h"
#include "Option/Option_Main.h"
#include "Runner/GameData_Image.h"

namespace {

// Builds a container in memory with a single OPTN chunk, loads it and compares g_Options with the
// expected values. A Setting puts one 32-bit word at a byte offset, and bytes that none covers
// stay zero. The options are global, so every case begins by restoring the defaults, and the test
// restores them once more at the end.
struct Setting {
  uint32_t at;  // offset in the chunk's data
  uint32_t value;
};

// A container holding one OPTN chunk of `size` bytes with the given words.
std::vector<uint8_t> OptionsImage(uint32_t size, const std::vector<Setting>& words) {
  // The 16 extra bytes are the two headers of tag and length. The outer length leaves out its own
  // 8 bytes: a chunk of 68 gives an image of 84 and a length of 76.
  std::vector<uint8_t> image(16 + size, 0);
  memcpy(image.data(), "FORM", 4);
  uint32_t length = uint32_t(image.size()) - 8;
  memcpy(&image[4], &length, 4);
  memcpy(&image[8], "OPTN", 4);
  memcpy(&image[12], &size, 4);
  for (const Setting& w : words) memcpy(&image[16 + w.at], &w.value, 4);
  return image;
}

TEST(OptionsChunk, BothLayoutsSetTheSettingsTheRunnerReads) {
  // The top bit of the first word selects the flag layout, and the second word is its version.
  // Version 3 is refused, and the defaults survive even with every flag set.
  const uint32_t flagLayout = 0x80000000u;
  const struct Case {
    const char* what;
    uint32_t size;
    std::vector<Setting> words;
    bool loads;
    bool newAudio, cursor, displayMode, errorAbort, fastCollision, sandboxOff;
    int32_t scale;
    uint32_t windowColour;
  } cases[] = {
      {"word layout", 144, {{8, 1}, {16, 0}, {20, 150}, {32, 0x123456}, {36, 1}, {128, 1}},
       true, true, false, true, true, false, false, 150, 0x123456},
      {"flag layout 2",
       68,
       {{0, flagLayout}, {4, 2}, {8, (1u << 2) | (1u << 7) | (1u << 21) | (1u << 26)}, {16, 75}, {20, 0xABCDEF}},
       true, true, false, true, true, true, false, 75, 0xABCDEF},
      {"flag layout 2, sandbox off", 68, {{0, flagLayout}, {4, 2}, {8, 1u << 28}, {16, 100}},
       true, false, false, false, false, false, true, 100, 0},
      {"flag layout 3 keeps the defaults", 68, {{0, flagLayout}, {4, 3}, {8, 0xFFFFFFFFu}},
       false, false, true, false, false, false, false, 100, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Option_SetDefaults();
    std::vector<uint8_t> image = OptionsImage(c.size, c.words);
    GameDataView view(image.data(), uint32_t(image.size()));
    // The chunk's data begins at 16, behind both headers.
    Chunk chunk{0, 16, c.size};
    char error[256] = "";
    EXPECT_EQ(c.loads, Option_Load(view, chunk, 17, false, false, error, sizeof error)) << error;
    EXPECT_EQ(c.newAudio, g_Options.newAudio);
    EXPECT_EQ(c.cursor, g_Options.cursor);
    EXPECT_EQ(c.displayMode, g_Options.displayMode);
    EXPECT_EQ(c.errorAbort, g_Options.errorAbort);
    EXPECT_EQ(c.fastCollision, g_Options.fastCollision);
    EXPECT_EQ(c.sandboxOff, g_Options.sandboxOff);
    // The setting must also reach the file layer, which keeps its own state.
    EXPECT_EQ(c.sandboxOff, File_GetAllowAll());
    EXPECT_EQ(c.scale, g_Options.scale);
    EXPECT_EQ(c.windowColour, g_Options.windowColour);
    EXPECT_EQ(0, g_Options.constantCount);
  }
  Option_SetDefaults();
  EXPECT_FALSE(File_GetAllowAll());
}

}  // namespace
