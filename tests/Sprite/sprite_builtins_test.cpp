// The sprite built-ins that move pixels, under Xvfb: a surface drawn into
// becomes a sprite, the sprite is drawn back to the screen and saved as a
// PNG in a temporary save area, and both read back as the drawn pixels.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Base/Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Resource.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/LoadSave.h"
#include "Linux/Startup_Services.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Draw.h"
#include "Sprite/Sprite_Table.h"

namespace {

RValue Call(const char* name, std::vector<RValue> args) {
  int32_t index = -1;
  EXPECT_TRUE(Function_Find(name, &index)) << name;
  RValue result;
  RValue_MakeReal(&result, -99);
  Function_Entry(index)->handler(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
  for (RValue& a : args) RValue_Free(&a);
  return result;
}
double CallReal(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).val; }
std::string CallText(const char* name, std::vector<RValue> args) {
  RValue result = Call(name, std::move(args));
  const char* text = RValue_StringText(&result);
  std::string copy = text != nullptr ? text : "";
  RValue_Free(&result);
  return copy;
}
RValue N(double x) {
  RValue v;
  RValue_MakeReal(&v, x);
  return v;
}
RValue S(const char* text) {
  RValue v;
  RValue_InitString(&v, text);
  return v;
}

// The four quarters of the 8 x 8 surface.
const uint32_t kQuarters[4] = {Colour(255, 0, 0), Colour(0, 255, 0), Colour(0, 0, 255), Colour(255, 255, 255)};

class SpriteBuiltinsTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    Graphics_SetTextureInterpolation(false);
    Startup_WireResourceGraphics();
    Startup_RegisterSpriteGraphics();
    char pattern[] = "/tmp/spritebuiltinsXXXXXX";
    home_ = mkdtemp(pattern);
    saved_ = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", home_.c_str(), 1);
    SaveArea_SetGameName("spritebuiltins");
    Function_Clear();
    Resource_RegisterFirstFor(true);
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    Sprite_Clear();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    Sprite_FreeAll();
    Surface_FreeAll();
    Texture_FreeAll();
    Function_Clear();
    Error_Reset();
    g_Error.suppressed = false;
    Graphics_SetTextureInterpolation(true);
    std::string command = "rm -rf '" + home_ + "'";
    if (system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << home_;
    setenv("HOME", saved_.c_str(), 1);
    SaveArea_SetGameName("");
  }
  // An 8 x 8 surface whose quarters hold the four colours.
  static int32_t QuarteredSurface() {
    const int32_t s = Surface_Create(8, 8, -1);
    EXPECT_TRUE(Surface_SetTarget(0, s));
    for (int q = 0; q < 4; ++q) {
      const float x = (q % 2) * 4.0f, y = (q / 2) * 4.0f;
      QueueRect(x, y, x + 4, y + 4, kQuarters[q] | 0xFF000000u);
    }
    Graphics_Flush();
    EXPECT_TRUE(Surface_ResetTarget());
    return s;
  }
  std::string home_, saved_;
};

TEST_F(SpriteBuiltinsTest, ASurfaceBecomesASpriteThatDrawsAndSavesItsPixels) {
  const int32_t surface = QuarteredSurface();
  const int32_t sprite = static_cast<int32_t>(
      CallReal("sprite_create_from_surface", {N(surface), N(0), N(0), N(8), N(8), N(0), N(0), N(0), N(0)}));
  ASSERT_TRUE(Sprite_Exists(sprite));
  EXPECT_EQ(8.0, CallReal("sprite_get_width", {N(sprite)}));
  EXPECT_EQ(1.0, CallReal("sprite_get_number", {N(sprite)}));
  EXPECT_EQ(0.0, CallReal("sprite_get_preload", {N(sprite)}));
  // The game knows it by the new slot's name, both ways (lookups by name go
  // through the table's name map).
  const std::string name = "__newsprite" + std::to_string(sprite);
  EXPECT_EQ(name, CallText("sprite_get_name", {N(sprite)}));
  EXPECT_EQ(sprite, Sprite_Find(name.c_str()));

  // Drawn at (20, 30) over black, the quarters come back.
  ASSERT_TRUE(Start_Frame());
  Draw_Clear(0xFF000000u);
  SpriteDraw(Sprite_Get(sprite), 0xFFFFFF, 0, 20, 30, 1, 1, 0, 1);
  ASSERT_TRUE(End_Frame(true));
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(kQuarters[q] & 0xFFFFFFu, ScreenRGB(20 + (q % 2) * 4 + 1, 30 + (q / 2) * 4 + 2)) << q;

  // Saved as a PNG into the save area: the file holds the same pixels.
  CallReal("sprite_save", {N(sprite), N(0), S("copy.png")});
  size_t size = 0;
  char* bytes = File_ReadSave("copy.png", &size);
  ASSERT_NE(nullptr, bytes);
  int w = 0, h = 0;
  uint8_t* pixels = Image_DecodeAny(bytes, static_cast<int>(size), &w, &h);
  MemoryManager_Free(bytes);
  ASSERT_NE(nullptr, pixels);
  ASSERT_EQ(8, w);
  ASSERT_EQ(8, h);
  for (int q = 0; q < 4; ++q) {
    const uint8_t* p = pixels + ((q / 2) * 4 * 8 + (q % 2) * 4 + 1) * 4;
    EXPECT_EQ(kQuarters[q], Colour(p[0], p[1], p[2], p[3])) << q;
  }
  MemoryManager_Free(pixels);

  // A frame added from the surface's right half is stretched to 8 x 8.
  CallReal("sprite_add_from_surface", {N(sprite), N(surface), N(4), N(0), N(4), N(8), N(0), N(0)});
  EXPECT_EQ(2.0, CallReal("sprite_get_number", {N(sprite)}));
  const SpriteBitmap32* added = Sprite_Get(sprite)->bitmaps[1];
  EXPECT_EQ(8, added->GetWidth());
  EXPECT_EQ(kQuarters[1], added->Pixel(0, 0));
  EXPECT_EQ(kQuarters[3], added->Pixel(7, 7));
}

// A sprite grown a frame at a time from a surface (as a game recolours a
// font sprite) makes one texture per frame added: the earlier frames keep
// theirs, and every frame still draws its own pixels.
TEST_F(SpriteBuiltinsTest, FramesAddedFromASurfaceMakeOneTextureEach) {
  const int32_t surface = QuarteredSurface();
  const int32_t sprite = static_cast<int32_t>(
      CallReal("sprite_create_from_surface", {N(surface), N(0), N(0), N(4), N(4), N(0), N(0), N(0), N(0)}));
  ASSERT_TRUE(Sprite_Exists(sprite));
  const bool wasEnabled = DebugConsole.enabled;
  DebugConsole.enabled = true;
  testing::internal::CaptureStdout();
  for (int q = 1; q < 4; ++q)
    CallReal("sprite_add_from_surface", {N(sprite), N(surface), N((q % 2) * 4), N((q / 2) * 4), N(4), N(4), N(0), N(0)});
  const std::string made = testing::internal::GetCapturedStdout();
  DebugConsole.enabled = wasEnabled;
  size_t textures = 0;
  for (size_t at = made.find("finished(2)!!"); at != std::string::npos; at = made.find("finished(2)!!", at + 1))
    ++textures;
  EXPECT_EQ(3u, textures) << "three frames added, three textures made";
  ASSERT_EQ(4.0, CallReal("sprite_get_number", {N(sprite)}));

  ASSERT_TRUE(Start_Frame());
  Draw_Clear(0xFF000000u);
  for (int q = 0; q < 4; ++q) SpriteDraw(Sprite_Get(sprite), 0xFFFFFF, q, 10 + 8.0f * q, 10, 1, 1, 0, 1);
  ASSERT_TRUE(End_Frame(true));
  for (int q = 0; q < 4; ++q) EXPECT_EQ(kQuarters[q] & 0xFFFFFFu, ScreenRGB(11 + 8 * q, 11)) << "frame " << q;
}

// A frame added from a surface rebuilds every frame's page entry: an
// automatic collision mask cropped the earlier ones to their opaque pixels,
// and draw_sprite_pos, which stretches the whole entry over its corners,
// then drew only that crop.
TEST_F(SpriteBuiltinsTest, AFrameAddedFromASurfaceGivesTheEarlierFramesWholeEntries) {
  const int32_t surface = Surface_Create(8, 8, -1);
  ASSERT_TRUE(Surface_SetTarget(0, surface));
  Draw_ClearAlpha(0, 0.0f);
  QueueRect(4, 4, 8, 8, kQuarters[0] | 0xFF000000u);  // the bottom-right quarter alone is opaque
  Graphics_Flush();
  ASSERT_TRUE(Surface_ResetTarget());
  const int32_t sprite = static_cast<int32_t>(
      CallReal("sprite_create_from_surface", {N(surface), N(0), N(0), N(8), N(8), N(0), N(0), N(0), N(0)}));
  ASSERT_TRUE(Sprite_Exists(sprite));
  CallReal("sprite_collision_mask", {N(sprite), N(0), N(0), N(0), N(0), N(0), N(0), N(0), N(0)});
  ASSERT_EQ(4, Sprite_Get(sprite)->pageEntries[0]->srcW) << "the mask crops the entry";
  CallReal("sprite_add_from_surface", {N(sprite), N(surface), N(0), N(0), N(8), N(8), N(0), N(0)});
  ASSERT_EQ(2.0, CallReal("sprite_get_number", {N(sprite)}));
  for (int32_t f = 0; f < 2; ++f) {
    const TexturePageEntry* e = Sprite_Get(sprite)->pageEntries[f];
    EXPECT_EQ(8, e->srcW) << f;
    EXPECT_EQ(8, e->tgtW) << f;
    EXPECT_EQ(0, e->tgtX) << f;
  }

  // Stretched over (10, 10) .. (26, 26), frame 0 shows its transparent
  // top-left quarter there, and the opaque quarter from (18, 18) on.
  ASSERT_TRUE(Start_Frame());
  Draw_Clear(0xFF000000u);
  Sprite_Get(sprite)->DrawPos(0, 0xFFFFFF, 10, 10, 26, 10, 26, 26, 10, 26, 1);
  ASSERT_TRUE(End_Frame(true));
  EXPECT_EQ(0u, ScreenRGB(12, 12));
  EXPECT_EQ(kQuarters[0] & 0xFFFFFFu, ScreenRGB(22, 22));
}

TEST_F(SpriteBuiltinsTest, AMissingSurfaceGivesAnEmptySpriteAndSavesNothing) {
  const int32_t sprite = static_cast<int32_t>(
      CallReal("sprite_create_from_surface", {N(555), N(0), N(0), N(8), N(8), N(0), N(0), N(0), N(0)}));
  ASSERT_TRUE(Sprite_Exists(sprite));
  EXPECT_EQ(0.0, CallReal("sprite_get_number", {N(sprite)}));
  EXPECT_EQ(1.0, CallReal("sprite_get_width", {N(sprite)}));
  EXPECT_EQ(1.0, CallReal("sprite_get_height", {N(sprite)}));
  CallReal("sprite_save", {N(sprite), N(0), S("none.png")});
  size_t size = 0;
  EXPECT_EQ(nullptr, File_ReadSave("none.png", &size));
  // A screen rectangle entirely off the window gives an empty sprite too (one
  // left of or above the window is moved to its corner, keeping its size).
  const int32_t screen = static_cast<int32_t>(
      CallReal("sprite_create_from_screen", {N(100000), N(100000), N(10), N(10), N(0), N(0), N(0), N(0)}));
  EXPECT_EQ(0.0, CallReal("sprite_get_number", {N(screen)}));
}

// Frame counts, origins, and the rectangles grabbed and boxed are read whole:
// v + 2^32 acts as the largest number (and -v - 2^32 as the lowest), never
// as v. Each case names the argument changed in a call that otherwise works.
TEST_F(SpriteBuiltinsTest, CountsOriginsAndRectanglesPastTheIntegerRangeAreNotCut) {
  const int32_t surface = QuarteredSurface();
  const int32_t quartered = static_cast<int32_t>(
      CallReal("sprite_create_from_surface", {N(surface), N(0), N(0), N(8), N(8), N(0), N(0), N(0), N(0)}));
  CallReal("sprite_save", {N(quartered), N(0), S("q.png")});
  const double kTwo32 = 4294967296.0;
  // Stand-ins in the argument lists: the file, and the sprite acted on.
  const double kFile = -1e9, kTarget = -2e9;
  struct Case {
    const char* name;
    std::vector<double> args;
    size_t at;
    double v;
  } cases[] = {
      {"sprite_add", {kFile, 1, 0, 0, 0, 0}, 1, 2},  // frames
      {"sprite_add", {kFile, 1, 0, 0, 0, 0}, 4, 3},  // x origin
      {"sprite_add", {kFile, 1, 0, 0, 0, 0}, 5, -3},  // y origin
      {"sprite_replace", {kTarget, kFile, 1, 0, 0, 0, 0}, 2, 2},
      {"sprite_replace", {kTarget, kFile, 1, 0, 0, 0, 0}, 5, 3},
      {"sprite_create_from_surface", {double(surface), 0, 0, 8, 8, 0, 0, 0, 0}, 7, 3},
      {"sprite_create_from_surface", {double(surface), 0, 0, 8, 8, 0, 0, 0, 0}, 1, 2},  // x of the grab
      {"sprite_set_bbox", {kTarget, 1, 1, 6, 6}, 3, 5},
  };
  // What the game can read back of the sprite the call made or changed.
  auto outcome = [&](const Case& c, double x) {
    Sprite_Clear();
    const int32_t target = static_cast<int32_t>(
        CallReal("sprite_create_from_surface", {N(surface), N(0), N(0), N(8), N(8), N(0), N(0), N(0), N(0)}));
    CallReal("sprite_set_bbox_mode", {N(target), N(2)});
    std::vector<RValue> args;
    for (size_t i = 0; i < c.args.size(); ++i) {
      const double a = i == c.at ? x : c.args[i];
      args.push_back(a == kFile ? S("q.png") : N(a == kTarget ? target : a));
    }
    const double made = CallReal(c.name, std::move(args));
    const int32_t s = c.args[0] == kTarget ? target : static_cast<int32_t>(made);
    std::string o;
    for (const char* q : {"sprite_get_number", "sprite_get_width", "sprite_get_height", "sprite_get_xoffset",
                          "sprite_get_yoffset", "sprite_get_bbox_left", "sprite_get_bbox_right"})
      o += std::to_string(CallReal(q, {N(s)})) + " ";
    return o;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " argument " + std::to_string(c.at) + " at " + std::to_string(c.v));
    const double step = c.v < 0 ? -1 : 1, end = c.v < 0 ? double(INT32_MIN) : double(INT32_MAX);
    const std::string small = outcome(c, c.v), next = outcome(c, c.v + step);
    ASSERT_NE(small, next) << "the argument does not show";
    const std::string far = outcome(c, c.v + step * kTwo32);
    EXPECT_NE(small, far);
    EXPECT_EQ(outcome(c, end), far);
  }
  // A grab wider than any sprite frame is refused before its pixels are
  // asked for: an empty sprite, as from a missing surface, and a line.
  testing::internal::CaptureStdout();
  const int32_t wide = static_cast<int32_t>(
      CallReal("sprite_create_from_surface", {N(surface), N(0), N(0), N(kTwo32 + 8), N(8), N(0), N(0), N(0), N(0)}));
  fflush(stdout);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0.0, CallReal("sprite_get_number", {N(wide)}));
  EXPECT_NE(std::string::npos, said.find("a grab of 2147483647x8 is larger than 16384 pixels a side")) << said;
}

}  // namespace
