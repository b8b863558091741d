// The drawing actions through real GL under the X server (Xvfb in the test
// runs), read back from the screen: shapes and gradients with the relative
// flag off and on, the health bar's colour tables, one image per life, the
// score drawn as caption and digits, and sprites with the caller's frame.
// The value helpers before the X headers, whose macros (Bool) they would trip over.
#include "Function/DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <fstream>

#include <string>
#include <vector>

#include "Action/Action_Main.h"
#include "Code/Code_Main.h"
#include "Code/Variable_GameLinks.h"
#include "Font/Font_Class.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_ResourceServices.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/ImageEncoders.h"
#include "IO/save_area_fixture.h"
#include "Javascript/Instance.h"
#include "Linux/Startup_Services.h"
#include "Runner/GameData_Graphics.h"
#include "Runner/GameData_State.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

using namespace dstest;

namespace {

// Runs the drawing actions by name against a real GL window and checks the pixels they leave. The
// fixture opens a frame on a black screen and adds a 4 x 4 red sprite; the tests call actions
// through CallAs, then read single pixels with ScreenRGB or blocks with Region. The relative flag,
// the run's health, score and lives, and the error state are globals, so tests set what they need
// and TearDown undoes part of it. Script colours hold red in the low byte.
constexpr int kRed = 0x0000FF, kBlue = 0xFF0000;
// Screen colours are compared with a zero top byte, although the clears below pass 0xFF there.
const uint32_t kRedRGB = Colour(255, 0, 0, 0), kBlack = 0;

class ActionDrawingTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    ZQ_REQUIRE_GL();
    ResetTo2D();
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    // Without interpolation, sprite edges stay sharp and single pixels can be compared exactly.
    Graphics_SetTextureInterpolation(false);
    Startup_RegisterSpriteGraphics();
    Font_FillTextLink(&Text_FontLink());
    Graphics_FillResourceServices(&GameData_Graphics());
    Function_Clear();
    Action_Register();
    Draw_ResetColour();
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    // One 4 x 4 red frame, origin at its top left.
    std::vector<uint8_t> rgba(4 * 4 * 4, 255);
    // Zeroing the second and third byte of each pixel turns opaque white into opaque red.
    for (size_t p = 0; p < 16; ++p) rgba[p * 4 + 1] = rgba[p * 4 + 2] = 0;
    sprite_ = Sprite_AddFromPixels(rgba.data(), 4, 4, 1, false, false, 0, 0);
    ASSERT_GE(sprite_, 0);
    ASSERT_TRUE(Start_Frame());
    Draw_Clear(0xFF000000u);
    // Set last: a failed assertion above leaves SetUp early, and TearDown must then not end a
    // frame that never began.
    started_ = true;
  }
  void TearDown() override {
    // The flag is global, so it is cleared here in case a test ended with it set.
    Code_SetArgumentRelative(0);
    if (started_) Stop();
    SaveAreaTest::TearDown();
  }
  // Ends the frame first, then frees the text, sprites and textures, and restores the colour,
  // interpolation and error settings that SetUp changed.
  void Stop() {
    End_Frame(false);
    Text_Shutdown();
    Sprite_FreeAll();
    Texture_FreeAll();
    Draw_ResetColour();
    Graphics_SetTextureInterpolation(true);
    Error_Reset();
    g_Error.suppressed = false;
  }
  // Looks the action up in the function table and calls its handler directly, with no script
  // involved. The raw array holds plain copies of the values inside args, which stays alive until
  // the call returns. The action's result is dropped.
  static void CallAs(CInstance* self, const char* name, std::vector<Value> args) {
    int32_t index = -1;
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(Function_Find(name, &index)) << name;
    Value result;
    std::vector<RValue> raw;
    for (Value& a : args) raw.push_back(a.v);
    Function_Entry(index)->handler(result.v, self, nullptr, static_cast<int>(raw.size()), raw.data());
  }
  // Pixels come out row by row, so two regions of the same size are equal exactly when their
  // pictures match.
  static std::vector<uint32_t> Region(int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) out.push_back(ScreenRGB(x + i, y + j));
    return out;
  }
  // Red is the low byte and blue the third: kBlue, 0xFF0000, gives Red 0 and Blue 255.
  static uint8_t Red(uint32_t rgb) { return uint8_t(rgb); }
  static uint8_t Green(uint32_t rgb) { return uint8_t(rgb >> 8); }
  static uint8_t Blue(uint32_t rgb) { return uint8_t(rgb >> 16); }
  int32_t sprite_ = -1;
  bool started_ = false;
};

TEST_F(ActionDrawingTest, ShapesAddTheCallersPositionOnlyWithTheFlagSet) {
  // Placed at (40, 100), the same offsets as dx and dy below. They differ from each other, so
  // swapped axes would show.
  CInstance self(40, 100, 100001, -1, false);
  struct Case {
    const char* action;
    std::vector<Value> args;
    int insideX, insideY;  // drawn, with the flag off
    int outsideX, outsideY;  // left alone
  };
  // The outline cases probe a point on the left edge, which must be red, and one in the interior,
  // which must stay black; the filled cases probe the interior and a point beyond the shape.
  const Case cases[] = {
      {"action_draw_rectangle", {10, 10, 20, 20, 0}, 15, 15, 25, 25},
      {"action_draw_rectangle", {10, 10, 20, 20, 1}, 10, 15, 15, 15},  // outline
      {"action_draw_ellipse", {10, 10, 30, 30, 0}, 20, 20, 11, 11},
      {"action_draw_ellipse", {10, 10, 30, 30, 1}, 10, 20, 20, 20},  // outline
      {"action_draw_line", {10, 40, 50, 40}, 30, 40, 30, 45},
      {"action_draw_arrow", {10, 60, 80, 60, 10}, 40, 60, 40, 70},
  };
  CallAs(nullptr, "action_color", {kRed});
  for (const Case& c : cases) {
    for (bool relative : {false, true}) {
      Draw_Clear(0xFF000000u);
      Code_SetArgumentRelative(relative ? 1 : 0);
      CallAs(&self, c.action, c.args);
      Code_SetArgumentRelative(0);
      // The first rectangle's probe at (15, 15) moves to (55, 115) with the flag on.
      const int dx = relative ? 40 : 0, dy = relative ? 100 : 0;
      EXPECT_EQ(kRedRGB, ScreenRGB(c.insideX + dx, c.insideY + dy)) << c.action << " relative " << relative;
      EXPECT_EQ(kBlack, ScreenRGB(c.outsideX + dx, c.outsideY + dy)) << c.action << " relative " << relative;
      // With the flag on, the unshifted place must be empty too, or a shape drawn in both places
      // would pass.
      if (relative) {
        EXPECT_EQ(kBlack, ScreenRGB(c.insideX, c.insideY)) << c.action;
      }
    }
  }
}

TEST_F(ActionDrawingTest, GradientsRunFromTheFirstColourToTheSecond) {
  struct Case {
    const char* action;
    int firstX, firstY, secondX, secondY;
  };
  // The probes sit just inside the two ends of the gradient. The ellipse runs outwards instead,
  // from its centre (60, 30) to near its left edge.
  for (const Case& c : {Case{"action_draw_gradient_hor", 11, 15, 108, 15}, Case{"action_draw_gradient_vert", 60, 11, 60, 48},
                        Case{"action_draw_ellipse_gradient", 60, 30, 14, 30}}) {
    Draw_Clear(0xFF000000u);
    CallAs(nullptr, c.action, {10, 10, 110, 50, kRed, kBlue});
    const uint32_t first = ScreenRGB(c.firstX, c.firstY), second = ScreenRGB(c.secondX, c.secondY);
    // The limits leave room for probes that are not quite at the ends: x 14 is 46 of the ellipse's
    // 50 pixels from the centre, where a linear blend is about 92 percent blue.
    EXPECT_GT(Red(first), 200) << c.action;
    EXPECT_LT(Blue(first), 60) << c.action;
    EXPECT_GT(Blue(second), 180) << c.action;
    EXPECT_LT(Red(second), 80) << c.action;
  }
}

TEST_F(ActionDrawingTest, HealthBarTakesItsColoursFromTheTables) {
  struct Case {
    double health;
    int background, bar;
    uint32_t barColour, restColour;
  };
  // Matches the 0xFF400000 clear below, whose blue byte is 64. The tint tells an area left undrawn
  // from one painted black.
  const uint32_t kClear = Colour(0, 0, 64, 0);
  const Case cases[] = {
      {100, 0, 0, Colour(0, 255, 0, 0), kClear},          // full: the third colour
      {50, 0, 0, Colour(255, 255, 0, 0), kClear},         // half: the second; no background
      {50, 4, 0, Colour(255, 255, 0, 0), Colour(255, 255, 255, 0)},  // white background
      {50, 11, 1, Colour(128, 128, 128, 0), Colour(255, 0, 0, 0)},   // grey ramp, red background
      {50, 99, 13, Colour(0, 255, 0, 0), Colour(0, 0, 0, 0)},        // one colour; unknown background is black
      {50, 0, 99, Colour(0, 0, 0, 0), kClear},            // unknown bar: black
  };
  for (const Case& c : cases) {
    Draw_Clear(0xFF400000u);
    g_GameRun.health = c.health;
    CallAs(nullptr, "action_draw_health", {10, 10, 110, 30, c.background, c.bar});
    // The bar spans x 10 to 110, so at half health it ends near 60: x 20 lies in the bar and x 100
    // in the rest.
    const uint32_t bar = ScreenRGB(20, 20), rest = ScreenRGB(100, 20);
    // Two steps of tolerance absorb rounding in blended colours, such as the middle of the grey
    // ramp.
    EXPECT_NEAR(Red(c.barColour), Red(bar), 2) << c.health << " " << c.bar;
    EXPECT_NEAR(Green(c.barColour), Green(bar), 2) << c.health << " " << c.bar;
    EXPECT_NEAR(Blue(c.barColour), Blue(bar), 2) << c.health << " " << c.bar;
    // At full health the bar itself covers the second probe, so there is no rest to compare.
    if (c.health < 100) {
      EXPECT_EQ(c.restColour, rest) << c.background;
    }
  }
}

TEST_F(ActionDrawingTest, OneImagePerLifeSideBySide) {
  // Only y is offset: the images' y of 10 becomes 60 with the flag on, so the probes read row 61.
  CInstance self(0, 50, 100001, -1, false);
  for (int lives : {0, 3}) {
    Draw_Clear(0xFF000000u);
    g_GameRun.lives = lives;
    Code_SetArgumentRelative(1);
    CallAs(&self, "action_draw_life_images", {20, 10, sprite_});
    Code_SetArgumentRelative(0);
    // Copies are 4 pixels apart, the sprite's width, so the probes fall at x 21, 25, 29 and 33.
    // With three lives the fourth must be black, which catches one copy too many.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(i < lives ? kRedRGB : kBlack, ScreenRGB(20 + 4 * i + 1, 61)) << lives << " lives, copy " << i;
  }
  Draw_Clear(0xFF000000u);
  g_GameRun.lives = 2;
  // No sprite 99 was added, so nothing may be drawn. The flag is off here, which puts the place to
  // check at (21, 11).
  CallAs(&self, "action_draw_life_images", {20, 10, 99});
  EXPECT_EQ(kBlack, ScreenRGB(21, 11));
}

TEST_F(ActionDrawingTest, ScoreAndLivesAreTheCaptionFollowedByTheDigits) {
  g_GameRun.score = 42;
  g_GameRun.lives = 7;
  CallAs(nullptr, "action_color", {0xFFFFFF});
  CallAs(nullptr, "action_draw_score", {10, 10, "Score:"});
  // The same text drawn directly 50 pixels lower is the reference, so the test depends on no
  // particular glyph shapes.
  Text_Draw("Score:42", -1, -1, 10, 60);
  const std::vector<uint32_t> drawn = Region(10, 10, 90, 20);
  EXPECT_EQ(Region(10, 60, 90, 20), drawn);
  // Two blank regions would also be equal; this makes sure that something was drawn.
  EXPECT_NE(std::vector<uint32_t>(drawn.size(), kBlack), drawn);
  CallAs(nullptr, "action_draw_life", {10, 110, 5});  // a number caption: its text
  Text_Draw("57", -1, -1, 10, 160);
  EXPECT_EQ(Region(10, 160, 40, 20), Region(10, 110, 40, 20));
  CallAs(nullptr, "action_draw_text", {3.5, 150, 10});
  // A number that is not whole is expected with two decimals, so 3.5 must look like "3.50".
  Text_Draw("3.50", -1, -1, 150, 60);
  EXPECT_EQ(Region(150, 60, 60, 20), Region(150, 10, 60, 20));
}

TEST_F(ActionDrawingTest, SpritesDrawWithTheCallersFrameAndPlace) {
  CInstance self(100, 100, 100001, -1, false);
  Code_SetArgumentRelative(1);
  CallAs(&self, "action_draw_sprite", {sprite_, 10, 20, -1});
  Code_SetArgumentRelative(0);
  // The sprite lands at (110, 120), the caller's 100 plus 10 and 20. Its four columns end at x
  // 113, so x 115 must still be black.
  EXPECT_EQ(kRedRGB, ScreenRGB(111, 121));
  EXPECT_EQ(kBlack, ScreenRGB(115, 121));
  CallAs(&self, "action_draw_sprite", {99, 10, 20, 0});
  // A missing sprite has to be reported as an error, not skipped silently.
  EXPECT_NE(std::string::npos, LastReport().find("Trying to draw a non-existing sprite."));
}

// A strip of three 2 x 3 frames in the save area: green, blue, white.
void WriteStrip(const std::filesystem::path& file) {
  const uint8_t kFrames[3][3] = {{0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  image_encoders::Bytes pixels;
  // Dividing x by 2 picks the frame: columns 0 and 1 are green, 2 and 3 blue, 4 and 5 white.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) pixels.insert(pixels.end(), {kFrames[x / 2][0], kFrames[x / 2][1], kFrames[x / 2][2], 255});
  const image_encoders::Bytes png = image_encoders::EncodePNG(6, 3, PNG_COLOR_TYPE_RGBA, 8, pixels);
  ASSERT_FALSE(png.empty());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

TEST_F(ActionDrawingTest, ReplacingASpriteFromAFileKeepsItsOriginAndFlags) {
  WriteStrip(SaveDir() / "strip.png");
  CSprite* before = Sprite_Get(sprite_);
  // Moved away from the (0, 0) it was created with, so an origin that was reset rather than kept
  // would be noticed.
  before->xOrigin = 1;
  before->yOrigin = 1;
  // Copied before the call, so the later comparison does not read through the old pointer.
  const bool smooth = before->smooth, preload = before->preload;
  CallAs(nullptr, "action_replace_sprite", {sprite_, "strip.png", 3});
  EXPECT_EQ("", LastReport());
  CSprite* after = Sprite_Get(sprite_);
  ASSERT_NE(nullptr, after);
  // The 6-pixel strip split into three frames gives a width of 2; the height stays 3.
  EXPECT_EQ(2, after->width);
  EXPECT_EQ(3, after->height);
  EXPECT_EQ(3, after->frameCount);
  EXPECT_EQ(1, after->xOrigin);
  EXPECT_EQ(1, after->yOrigin);
  EXPECT_EQ(smooth, after->smooth);
  EXPECT_EQ(preload, after->preload);
  // Frame 1 (blue) drawn with its origin at (41, 41).
  CallAs(nullptr, "action_draw_sprite", {sprite_, 41, 41, 1});
  // With the origin at (1, 1), drawing at (41, 41) puts the top left pixel at (40, 40). The frame
  // is 2 wide, so column 42 is already outside.
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(40, 40));
  EXPECT_EQ(kBlack, ScreenRGB(42, 42));
}

// The frame count is read whole: past the 32-bit range it is the largest
// count, which the 6-pixel strip cannot hold, never its low bits.
TEST_F(ActionDrawingTest, AFrameCountPastTheIntegerRangeIsNotCutToItsLowBits) {
  WriteStrip(SaveDir() / "strip.png");
  // Both large counts are chosen so that their low 32 bits equal 3, a count the strip can hold;
  // cutting them down would therefore succeed and give three frames instead of the expected
  // result.
  struct Case {
    double frames;
    int32_t count;  // frames made, or 0: refused, the sprite left as it was
    const char* report;
  } cases[] = {
      {3, 3, ""},
      {4294967296.0 + 3, 0, "an image 6 pixels wide cannot hold 2147483647 frames"},
      {-4294967296.0 + 3, 1, ""},  // below the range: one frame, as any count under 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    // A marker that no case produces: if it is still 9 afterwards, the replacement was refused and
    // the sprite left alone.
    Sprite_Get(sprite_)->frameCount = 9;
    testing::internal::CaptureStdout();
    CallAs(nullptr, "action_replace_sprite", {sprite_, "strip.png", c.frames});
    // Pushes buffered output into the capture before it is read back.
    fflush(stdout);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, said.find(c.report)) << said;
    // A count of 0 in the table stands for a refusal, so the marker 9 is expected then.
    EXPECT_EQ(c.count != 0 ? c.count : 9, Sprite_Get(sprite_)->frameCount);
  }
}

}  // namespace
