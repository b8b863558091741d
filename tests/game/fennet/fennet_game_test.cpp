// Fennet played in this process: the runner started on the data the build
// writes, bound to the compiled game, stepped frame by frame with keys held
// through the input layer, and its instances' variables read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Code/Code_Error.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Javascript/Value_Convert.h"
#include "Linux/RunnerProcess.h"
#include "Linux/Tessarine.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Run/Run_Command.h"
#include "Run/Run_Frame.h"
#include "Run/Startup_State.h"
#include "Sound/Audio_Main.h"
#include "Support/RoomChangeCode.h"
#include "XServerKeeper.h"
#include "Font/Font_Class.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics_API/CommonOpenGL/GL_Device.h"
#include "Platform/MemoryManager.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"
#include "game/fennet/Fennet.h"
#include "game/fennet/fennet_fixture.h"
#include "WaveFile.h"

namespace {

using fennet::BuiltinReal;
using fennettest::FennetGame;

TEST_F(FennetGame, ControllerSetsUpTheWindowTheGuiAndTheGlobals) {
  Steps(2);
  EXPECT_STREQ("Fennet", Window_GetCaption());
  EXPECT_EQ(960, static_cast<int>(OS_GetWindowWidth()));
  EXPECT_EQ(540, static_cast<int>(OS_GetWindowHeight()));
  CInstance* controller = First(0);
  ASSERT_NE(nullptr, controller);
  game::Temp r;
  game::CallBuiltin(controller, controller, &r, fennet::bf::display_get_gui_width);
  EXPECT_EQ(256, RValue_ToReal(r.get()));
  game::CallBuiltin(controller, controller, &r, fennet::bf::display_get_gui_height);
  EXPECT_EQ(144, RValue_ToReal(r.get()));
  EXPECT_EQ(960, Global(fennet::kResoWidth));
  EXPECT_EQ(540, Global(fennet::kResoHeight));
  EXPECT_EQ(0, Global(fennet::kSeeds));
  EXPECT_EQ(0, Global(fennet::kFMain));  // the font made from the font sprite
  for (int n : {0, 29}) EXPECT_EQ("00.00", ClockEntry(n)) << n;
  EXPECT_EQ(60, BuiltinReal(controller, fennet::bv::room_speed));
}

// The HUD's digits: the font's "0" is an open ring, with nothing inside it
// where the monospaced face's dot (which reads as a slash) would be. The
// glyph's frame of the font sprite, after the game made its green clear.
TEST_F(FennetGame, TheFontsZeroIsAnOpenRing) {
  Steps(2);
  CFontTS* font = Font_Get(static_cast<int>(Global(fennet::kFMain)));
  ASSERT_NE(nullptr, font);
  const FontGlyph* zero = font->GetGlyph('0');
  ASSERT_NE(nullptr, zero);
  CSprite* sprite = Sprite_Get(font->spriteIndex);
  ASSERT_NE(nullptr, sprite);
  ASSERT_LT(zero->width, sprite->bitmapCount);  // a sprite font's glyph names its frame
  const SpriteBitmap32* frame = sprite->bitmaps[zero->width];
  ASSERT_NE(nullptr, frame);
  ASSERT_EQ(6, frame->GetWidth());
  ASSERT_EQ(9, frame->GetHeight());
  auto solid = [&](int x, int y) { return Pixel_Alpha(frame->Pixel(x, y)) != 0; };
  for (int y = 2; y <= 6; ++y) {
    EXPECT_TRUE(solid(1, y)) << "left side, row " << y;
    EXPECT_TRUE(solid(4, y)) << "right side, row " << y;
    for (int x = 2; x <= 3; ++x) EXPECT_FALSE(solid(x, y)) << "inside, " << x << ", " << y;
  }
  for (int x = 2; x <= 3; ++x) {
    EXPECT_TRUE(solid(x, 1)) << "top, column " << x;
    EXPECT_TRUE(solid(x, 7)) << "bottom, column " << x;
  }
}

// The menu's letters each read as themselves: no two lower-case letters share
// a picture, and the tails that go below the line (which the nine rows of a
// glyph once cut, so that "g" read as "q") are in the frames as the game made
// them: g's hooks left under its bowl, q's and p's run straight down their
// stems.
TEST_F(FennetGame, TheFontsLettersKeepTheirTails) {
  Steps(2);
  CFontTS* font = Font_Get(static_cast<int>(Global(fennet::kFMain)));
  ASSERT_NE(nullptr, font);
  CSprite* sprite = Sprite_Get(font->spriteIndex);
  ASSERT_NE(nullptr, sprite);
  // The glyph's rows as text, '#' where it is solid.
  auto rows = [&](char letter) {
    std::vector<std::string> out;
    const FontGlyph* glyph = font->GetGlyph(static_cast<unsigned char>(letter));
    if (glyph == nullptr || glyph->width >= sprite->bitmapCount) return out;
    const SpriteBitmap32* frame = sprite->bitmaps[glyph->width];
    for (int y = 0; y < frame->GetHeight(); ++y) {
      std::string row;
      for (int x = 0; x < frame->GetWidth(); ++x) row += Pixel_Alpha(frame->Pixel(x, y)) != 0 ? '#' : '.';
      out.push_back(row);
    }
    return out;
  };
  for (char a = 'a'; a <= 'z'; ++a) {
    ASSERT_EQ(9u, rows(a).size()) << a;
    for (char b = a + 1; b <= 'z'; ++b) EXPECT_NE(rows(a), rows(b)) << a << " and " << b << " look alike";
  }
  const struct {
    char letter;
    const char* bottom;  // the lowest row
  } tails[] = {{'g', "..##.."}, {'q', "....#."}, {'p', ".#...."}, {'y', ".##..."}, {'j', ".###.."}, {'_', "#####."}};
  for (const auto& t : tails) EXPECT_EQ(t.bottom, rows(t.letter).back()) << t.letter;
}

// The clock of a level: a second every 60 steps. The seconds run 1 to 60, so
// the minute goes up a second after 60 (never showing 00).
TEST_F(FennetGame, ClockReadsTheRoomsTimeInMinutesAndSeconds) {
  EnterLevel1();
  Steps(60);
  EXPECT_EQ("00.01", ClockEntry(0));
  CInstance* controller = First(0);
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{59, "00.59"}, {60, "00.60"}, {61, "01.01"}, {120, "01.60"}, {121, "02.01"}};
  int elapsed = 1;
  for (const auto& c : cases) {
    for (; elapsed < c.seconds; ++elapsed) fennet::tsl_Object_oVariableControl_Alarm_0(controller, controller);
    Steps(1);
    EXPECT_EQ(c.text, ClockEntry(0)) << c.seconds << " s";
  }
  EXPECT_EQ("00.00", ClockEntry(1));  // other levels keep theirs
}

TEST_F(FennetGame, TransitionsUncoverThenChangeTheRoomOnceForRepeatedRequests) {
  CInstance* transitions = First(fennet::kObjTransitions);
  ASSERT_NE(nullptr, transitions);
  Steps(9);
  EXPECT_EQ(4, Own(transitions, fennet::kMode));
  Steps(1);
  EXPECT_EQ(0, Own(transitions, fennet::kMode));  // uncovered after ten steps
  std::vector<double> rooms;
  for (int step = 0; step < 25; ++step) {
    if (Room() == 0) {
      CInstance* controller = First(0);
      game::Temp r;
      game::CallScript<fennet::tsl_Script_slide_transitions>(controller, controller, &r, game::Int64(2), game::Int64(1));
    }
    Steps(1);
    rooms.push_back(Room());
  }
  // Ten covering steps, the change at the end of the tenth, then ten covered steps.
  for (int step = 0; step < 9; ++step) EXPECT_EQ(0, rooms[step]) << step;
  for (int step = 9; step < 25; ++step) EXPECT_EQ(1, rooms[step]) << step;
  transitions = First(fennet::kObjTransitions);
  EXPECT_EQ(0, Own(transitions, fennet::kMode));
}

// Running 2 px a step, the jump's rise by -4 + 0.2 a step, and a stop flush
// against the block ahead (picking up the seed on the way).
TEST_F(FennetGame, PlayerRunsJumpsAndStopsFlushAgainstAWall) {
  EnterLevel1();
  CInstance* player = First(fennet::kObjPlayer);
  ASSERT_NE(nullptr, player);
  Steps(5);
  const double x0 = BuiltinReal(player, fennet::bv::x), y0 = BuiltinReal(player, fennet::bv::y);
  EXPECT_EQ(40, x0);
  // Standing on the floor at 272: the 16-pixel box from y - 8 ends above it.
  EXPECT_GE(y0, 264);
  EXPECT_LT(y0, 265);
  EXPECT_LT(Own(player, fennet::kVsp), 1.0);  // landing resets the fall

  Hold(fennet::kVkD);
  std::vector<double> xs;
  for (int i = 0; i < 5; ++i) {
    Steps(1);
    xs.push_back(BuiltinReal(player, fennet::bv::x));
  }
  EXPECT_EQ((std::vector<double>{42, 44, 46, 48, 50}), xs);
  EXPECT_EQ(1, BuiltinReal(player, fennet::bv::image_xscale));
  Release(fennet::kVkD);
  Steps(1);

  Hold(fennet::kVkW);
  Steps(1);
  Release(fennet::kVkW);
  double y = y0, speed = -4;
  for (int i = 0; i < 19; ++i) {
    speed += 0.2;
    y += speed;
    EXPECT_NEAR(y, BuiltinReal(player, fennet::bv::y), 1e-3) << "step " << i;
    Steps(1);
  }
  Steps(40);
  EXPECT_EQ(y0, BuiltinReal(player, fennet::bv::y));  // back on the ground

  Hold(fennet::kVkD);
  Steps(90);
  EXPECT_EQ(184, BuiltinReal(player, fennet::bv::x));  // its right edge at 191, the block from 192
  EXPECT_EQ(1, Global(fennet::kSeeds));
}

TEST_F(FennetGame, HoldingBothDirectionsStandsStill) {
  EnterLevel1();
  CInstance* player = First(fennet::kObjPlayer);
  Steps(3);
  Hold(fennet::kVkA);
  Hold(fennet::kVkD);
  Steps(3);
  EXPECT_EQ(0, Own(player, fennet::kHsp));
  EXPECT_EQ(40, BuiltinReal(player, fennet::bv::x));
  EXPECT_EQ(0, BuiltinReal(player, fennet::bv::image_index));
}

// Each step the camera closes a sixth of the distance to the player.
TEST_F(FennetGame, CameraEasesTowardsThePlayer) {
  EnterLevel1();
  CInstance* camera = First(fennet::kObjCamera);
  CInstance* player = First(fennet::kObjPlayer);
  ASSERT_NE(nullptr, camera);
  fennet::SetBuiltinReal(camera, fennet::bv::x, 200);
  fennet::SetBuiltinReal(player, fennet::bv::x, 260);
  std::vector<double> moves;
  double last = 200;
  for (int i = 0; i < 3; ++i) {
    fennet::tsl_Object_oCamera_Step_0(camera, camera);
    double x = BuiltinReal(camera, fennet::bv::x);
    moves.push_back(x - last);
    last = x;
  }
  EXPECT_NEAR(10, moves[0], 1e-4);
  EXPECT_NEAR(8.3333, moves[1], 1e-4);
  EXPECT_NEAR(6.9444, moves[2], 1e-4);
}

// What one drawn frame of a level shows. The room is drawn on the application
// surface (a 256 x 144 view shown 3.75 times as large); the clock and the seed
// count go on top of it in the GUI layer, so they are where the window's
// picture and the surface differ.
class FennetFrame : public FennetGame {
 protected:
  static constexpr int kWidth = 960, kHeight = 540;
  static constexpr int kCursor = 16;
  static constexpr uint32_t kDark = 0xFF211807, kFox = 0xFF40C0E0;  // the palette's "d" and "y", as read back

  struct Box {
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    void Add(int x, int y) {
      left = std::min(left, x), top = std::min(top, y);
      right = std::max(right, x), bottom = std::max(bottom, y);
    }
  };
  // The window's picture and the application surface after the last frame.
  void ReadFrame() {
    uint8_t* window = Screen_ReadPixels(0, 0, kWidth, kHeight);
    ASSERT_NE(nullptr, window);
    window_.assign(kWidth * kHeight, 0);
    memcpy(window_.data(), window, window_.size() * 4);
    MemFree(window);
    ASSERT_EQ(kWidth, Surface_GetWidth(g_ApplicationSurface));
    uint8_t* surface = Surface_ReadPixels(g_ApplicationSurface, 0, 0, kWidth, kHeight);
    ASSERT_NE(nullptr, surface);
    surface_.assign(kWidth * kHeight, 0);
    memcpy(surface_.data(), surface, surface_.size() * 4);
    MemFree(surface);
  }
  // Where the fox's fur colour lies on the surface left of x 375 (the seed
  // further on has the same colour).
  Box Fox() const {
    Box box;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < 375; ++x)
        if (surface_[y * kWidth + x] == kFox) box.Add(x, y);
    return box;
  }
  // The GUI layer: every pixel where the window's picture is not the surface's,
  // leaving out the game's cursor sprite at the mouse (0, 0).
  std::vector<bool> Gui(Box* box, bool* allDark) const {
    std::vector<bool> mask(window_.size());
    *allDark = true;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        size_t i = y * kWidth + x;
        if (window_[i] == surface_[i] || (x < kCursor && y < kCursor)) continue;
        mask[i] = true;
        box->Add(x, y);
        if (window_[i] != kDark) *allDark = false;
      }
    return mask;
  }

  std::vector<uint32_t> window_, surface_;
};

TEST_F(FennetFrame, ALevelFrameShowsTheFoxWhereItStandsAndTheClockAboveTheRoom) {
  EnterLevel1();
  Steps(12);  // the transition's cover is gone after ten
  ReadFrame();
  CInstance* player = First(fennet::kObjPlayer);
  CInstance* camera = First(fennet::kObjCamera);
  ASSERT_NE(nullptr, camera);
  // The fox is 16 px wide with its origin at (8, 8); its fur covers columns
  // 4 to 12 and rows 1 to 12 of the image. The view's left edge is at 0 while
  // the fox is near the room's left side.
  const double scale = kWidth / 256.0;
  const double viewTop = BuiltinReal(camera, fennet::bv::y) - 72;
  auto expect = [&](const Box& box, double x, double y) {
    EXPECT_NEAR((x - 8 + 4) * scale, box.left, 4);
    EXPECT_NEAR((x - 8 + 13) * scale - 1, box.right, 4);
    EXPECT_NEAR((y - 8 + 1 - viewTop) * scale, box.top, 4);
    EXPECT_NEAR((y - 8 + 13 - viewTop) * scale - 1, box.bottom, 4);
  };
  Box fox = Fox();
  ASSERT_GE(fox.right, 0) << "no fox drawn";
  expect(fox, BuiltinReal(player, fennet::bv::x), BuiltinReal(player, fennet::bv::y));

  // The GUI: the clock at (8, 8) and the seed count at (8, 17) of the 256 x 144
  // GUI, in the dark colour, nothing else over the room.
  Box gui;
  bool allDark = false;
  std::vector<bool> before = Gui(&gui, &allDark);
  EXPECT_TRUE(allDark);
  EXPECT_EQ(kDark, window_[8 * kWidth + 5]) << "no cursor at the mouse";
  EXPECT_NE(kDark, surface_[8 * kWidth + 5]);
  EXPECT_NEAR(8 * scale, gui.left, 4);
  EXPECT_NEAR(8 * scale, gui.top, 4);
  EXPECT_LT(gui.bottom, 26 * scale);
  EXPECT_LT(gui.right, 60 * scale);

  // Ten steps to the right move the fox 20 room pixels; a second later the
  // clock's text has changed and the seed count's row has not.
  Hold(fennet::kVkD);
  Steps(10);
  Release(fennet::kVkD);
  Steps(50);
  ReadFrame();
  expect(Fox(), BuiltinReal(player, fennet::bv::x), BuiltinReal(player, fennet::bv::y));
  EXPECT_EQ(60, BuiltinReal(player, fennet::bv::x));
  Box unused;
  std::vector<bool> after = Gui(&unused, &allDark);
  EXPECT_TRUE(allDark);
  auto rowsDiffer = [&](int from, int to) {
    for (int y = from; y < to; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (before[y * kWidth + x] != after[y * kWidth + x]) return true;
    return false;
  };
  const int split = static_cast<int>(16.5 * scale);  // between the two rows of text
  EXPECT_TRUE(rowsDiffer(0, split)) << "the clock did not change";
  EXPECT_FALSE(rowsDiffer(split, kHeight)) << "the seed count changed";
}

// The friend to be found stands out from the room: where it is drawn, the
// picture changes, in more than one colour (it was drawn in the room's own
// background colour and could not be seen).
TEST_F(FennetFrame, TheFriendIsSeenWhereItStands) {
  EnterLevel1();
  Steps(12);
  CInstance* player = First(fennet::kObjPlayer);
  CInstance* camera = First(fennet::kObjCamera);
  ASSERT_NE(nullptr, player);
  ASSERT_NE(nullptr, camera);
  ReadFrame();
  const std::vector<uint32_t> before = surface_;
  const double x = X(player) + 48, y = Y(player);
  ASSERT_NE(nullptr, Create(x, y, fennet::kObjWin));
  Steps(1);
  ReadFrame();
  // The friend's 16 x 16 cell (origin 8, 8) on the surface.
  const double scale = kWidth / 256.0;
  const double viewLeft = BuiltinReal(camera, fennet::bv::x) - 128, viewTop = BuiltinReal(camera, fennet::bv::y) - 72;
  const int left = static_cast<int>((x - 8 - std::max(0.0, viewLeft)) * scale);
  const int top = static_cast<int>((y - 8 - viewTop) * scale);
  ASSERT_GE(left, 0);
  ASSERT_LE(left + 16 * scale, kWidth);
  std::set<uint32_t> drawn;
  for (int py = std::max(0, top); py < std::min(kHeight, top + static_cast<int>(16 * scale)); ++py)
    for (int px = left; px < left + static_cast<int>(16 * scale); ++px)
      if (surface_[py * kWidth + px] != before[py * kWidth + px]) drawn.insert(surface_[py * kWidth + px]);
  EXPECT_GE(drawn.size(), 2u) << "colours drawn where the friend stands";
}

// The score screen's last line, " Exit with [Q]", centred on (128, 139) of the
// 256 x 144 GUI: its nine-pixel glyphs fill GUI rows 134.5 to 143.5, below the
// columns of clock texts (whose last row is centred on y 118.4).
TEST_F(FennetFrame, TheScoreScreensExitLineIsCentredOnItsPlace) {
  EnterRoom(1);
  Steps(12);  // the transition's cover is gone after ten
  ReadFrame();
  const double scale = kWidth / 256.0;
  Box all, line;
  bool allDark = false;
  const std::vector<bool> gui = Gui(&all, &allDark);
  EXPECT_TRUE(allDark);
  const int below = static_cast<int>(124 * scale);  // under the columns' last row
  for (int y = below; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (gui[y * kWidth + x]) line.Add(x, y);
  ASSERT_GE(line.bottom, 0) << "no exit line drawn";
  EXPECT_NEAR((139 - 4.5) * scale, line.top, scale);
  EXPECT_NEAR((139 + 4.5) * scale - 1, line.bottom, scale);
  EXPECT_NEAR(128 * scale, (line.left + line.right) / 2.0, 6 * scale);  // the blank leads by half a glyph
}

// The title music through the real output device: OpenAL Soft's wave-file
// backend records what the game plays while it runs in real time.
class FennetSound : public FennetGame {
 protected:
  void SetUp() override {
    setenv("ALSOFT_CONF", ZQ_AUDIO_TEST_DIR "/alsoft-wave.conf", 1);
    setenv("ALSOFT_DRIVERS", "wave", 1);
    FennetGame::SetUp();
  }
  void TearDown() override {
    FennetGame::TearDown();
    unsetenv("ALSOFT_CONF");
    unsetenv("ALSOFT_DRIVERS");
  }
};

TEST_F(FennetSound, TheTitleMusicIsHeard) {
  for (int frame = 0; frame < 60; ++frame) {
    Steps(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  Audio_Shutdown();  // closes the device, which completes the file
  std::ifstream in(folder_ / "zq-output.wav", std::ios::binary);
  const std::vector<uint8_t> wav{std::istreambuf_iterator<char>(in), {}};
  const std::vector<int16_t> left = WaveLeftChannel(wav);
  ASSERT_GT(left.size(), 24000u) << "less than half a second recorded";
  size_t start = 0;
  while (start < left.size() && std::abs(left[start]) < 1000) ++start;
  ASSERT_LT(start + 9600, left.size()) << "no music heard";
  // The tune opens on a 110 Hz bass under a 440 Hz melody: the sound repeats
  // every 48000 / 110 samples, and is loud.
  const size_t lag = 436;
  double same = 0, energy = 0;
  int peak = 0;
  for (size_t i = start + 480; i < start + 480 + 4800; ++i) {
    same += static_cast<double>(left[i]) * left[i + lag];
    energy += static_cast<double>(left[i]) * left[i];
    peak = std::max(peak, std::abs(static_cast<int>(left[i])));
  }
  EXPECT_GT(peak, 3000);
  EXPECT_GT(same / energy, 0.6) << "not the tune's opening chord";
}

}  // namespace
