// The sprite, background and text built-ins drawing through real GL under the
// X server (Xvfb in the test runs): frame choice with the caller's
// image_index, the refusals and missing resources, and text measured and
// drawn with the default font, read back from the screen.
#include "DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <string>
#include <vector>

#include "Font/Font_Class.h"
#include "Function/Function_Graphic.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_ResourceServices.h"
#include "Runner/GameData_Graphics.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Text.h"
#include "Graphics/Graphics_Texture.h"
#include "Javascript/Instance.h"
#include "Javascript/RefArray.h"
#include "Linux/Startup_Services.h"
#include "Runner/GameData_State.h"
#include "Sprite/Sprite_Class.h"
#include "Sprite/Sprite_Table.h"

using namespace dstest;

namespace {

// The alpha byte is 0 so that these values compare directly with ScreenRGB; the sprite's own
// pixels get alpha 255 in SetUp.
const uint32_t kFrameColours[4] = {Colour(255, 0, 0, 0), Colour(0, 255, 0, 0), Colour(0, 0, 255, 0),
                                   Colour(255, 255, 0, 0)};
const uint32_t kBlack = 0;

class GraphicSpriteTextTest : public ::testing::Test {
 protected:
  // The steps run from GL and the device, through the links and the function table, to the sprite
  // and an open frame. started_ is set last, so an ASSERT that leaves early makes TearDown skip
  // its work.
  void SetUp() override {
    ZQ_REQUIRE_GL();
    ResetTo2D();
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    // Blending and texture smoothing are switched off so that a drawn pixel has exactly its
    // frame's colour.
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    Graphics_SetTextureInterpolation(false);
    Startup_RegisterSpriteGraphics();
    Font_FillTextLink(&Text_FontLink());
    Graphics_FillResourceServices(&GameData_Graphics());
    Function_Clear();
    Graphic_Register(GraphicFamilyLinks{});
    Draw_ResetColour();
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
    // A strip of four 4 x 4 frames (red, green, blue, yellow) with origin (2, 2).
    std::vector<uint8_t> rgba(16 * 4 * 4, 255);
    // Column x belongs to frame x / 4, and channel k is taken from bits 8 * k upward, red first.
    // The fourth byte keeps the 255 it was filled with.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 16; ++x)
        for (int k = 0; k < 3; ++k) rgba[size_t(y * 16 + x) * 4 + size_t(k)] = uint8_t(kFrameColours[x / 4] >> (8 * k));
    sprite_ = Sprite_AddFromPixels(rgba.data(), 16, 4, 4, false, false, 2, 2);
    ASSERT_GE(sprite_, 0);
    ASSERT_TRUE(Start_Frame());
    // Pixels that no draw touches must read as kBlack, which the tests use to find the edges of
    // what was drawn.
    Draw_Clear(0xFF000000u);
    started_ = true;
  }
  void TearDown() override {
    if (!started_) return;
    // The frame is closed before the font, sprites and textures it drew with are freed.
    End_Frame(false);
    Text_Shutdown();  // the default font and its glyph texture, alignments back to 0
    Sprite_FreeAll();
    Texture_FreeAll();
    Draw_ResetColour();
    Graphics_SetTextureInterpolation(true);
    // One test turns this flag on, and g_Header is global, so it has to be put back for the tests
    // that follow.
    g_Header.version2 = false;
    Error_Reset();
    g_Error.suppressed = false;
  }
  // Calls a built-in with the instance as self.
  static Value CallAs(CInstance* self, const char* name, std::vector<Value> args) {
    // Calls the handler directly with a chosen self and no other instance. The args vector stays
    // alive until the call returns, as the raw values passed on are taken from it.
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    Value result;
    std::vector<RValue> raw;
    for (Value& a : args) raw.push_back(a.v);
    Function_Entry(index)->handler(result.v, self, nullptr, static_cast<int>(raw.size()), raw.data());
    return result;
  }
  bool Reported(const char* text) {
    // The report is read and then cleared, so a check sees what was reported since the previous
    // one, and asking twice for one report gives false the second time. Suppression is set again
    // after the reset, as in SetUp.
    bool seen = LastReport().find(text) != std::string::npos;
    Error_Reset();
    g_Error.suppressed = true;
    return seen;
  }
  // The RGB rows of a rectangle of the screen.
  static std::vector<uint32_t> Region(int x, int y, int w, int h) {
    std::vector<uint32_t> out;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) out.push_back(ScreenRGB(x + i, y + j));
    return out;
  }
  int32_t sprite_ = -1;
  bool started_ = false;
};

TEST_F(GraphicSpriteTextTest, SubimagesWrapAndNegativeOnesTakeTheCallersImageIndex) {
  CInstance self(0, 0, 1, -1, false);
  self.i_imageindex = 3.9f;
  struct Case {
    double subimage;
    int frame;
    float x;
  };
  // Subimage 6 wraps to 6 - 4 = 2, and 2.7 is cut to 2. With -1 the caller's 3.9 is used, giving
  // frame 3, while -0.5 is cut to 0 first and so does not count as negative.
  const Case cases[] = {{6, 2, 20}, {-1, 3, 40}, {-0.5, 0, 60}, {2.7, 2, 80}, {1, 1, 100}};
  for (const Case& c : cases) CallAs(&self, "draw_sprite", {sprite_, c.subimage, c.x, 20});
  for (const Case& c : cases) {
    // With origin (2, 2) a sprite drawn at x covers x - 2 to x + 1. Two opposite corners are
    // tested, then the first pixel past the right edge.
    EXPECT_EQ(kFrameColours[c.frame], ScreenRGB(int(c.x) - 2, 18)) << c.subimage;
    EXPECT_EQ(kFrameColours[c.frame], ScreenRGB(int(c.x) + 1, 21)) << c.subimage;
    EXPECT_EQ(kBlack, ScreenRGB(int(c.x) + 2, 21)) << c.subimage;
  }
  // draw_sprite_pos takes the subimage as given: -1 is the last frame.
  CallAs(&self, "draw_sprite_pos", {sprite_, -1, 120, 10, 130, 10, 130, 20, 120, 20, 1});
  EXPECT_EQ(kFrameColours[3], ScreenRGB(125, 15));
  // draw_self: the instance's own sprite, frame and place.
  self.i_spriteindex = sprite_;
  // Image index 1.2 selects frame 1, and (149, 19) lies inside the square around the instance's
  // position.
  self.i_imageindex = 1.2f;
  self.i_x = 150;
  self.i_y = 20;
  CallAs(&self, "draw_self", {});
  EXPECT_EQ(kFrameColours[1], ScreenRGB(149, 19));
}

TEST_F(GraphicSpriteTextTest, DirectFormsTruncateTheImageIndexAndRaiseForAMissingSprite) {
  CInstance self(0, 0, 1, -1, false);
  // These calls bypass the function table and pass self straight to the drawing functions; 2.9
  // must give frame 2, not round to 3.
  self.i_imageindex = 2.9f;
  Builtin_DrawSprite(&self, sprite_, -1, 20, 20);
  EXPECT_EQ(kFrameColours[2], ScreenRGB(19, 19));
  self.i_imageindex = -0.5f;  // truncated toward zero: frame 0
  Builtin_DrawSprite(&self, sprite_, -1, 40, 20);
  EXPECT_EQ(kFrameColours[0], ScreenRGB(39, 19));
  Builtin_DrawSpriteExt(&self, sprite_, 5, 0xFF000000u | 0xFFFFFF, 60, 20, 1, 1, 0, 1);
  EXPECT_EQ(kFrameColours[1], ScreenRGB(59, 19));
  // A part is placed by its top left corner without the sprite's origin: 2 pixels from x = 80
  // cover 80 and 81, so 82 stays black.
  Builtin_DrawSpritePart(&self, sprite_, 3, 0, 0, 2, 2, 80, 20);
  EXPECT_EQ(kFrameColours[3], ScreenRGB(81, 21));
  EXPECT_EQ(kBlack, ScreenRGB(82, 21));
  // The direct form raises an error that names the sprite index, where the built-in draw_sprite
  // reports a general message.
  Builtin_DrawSprite(&self, sprite_ + 99, 0, 100, 20);
  EXPECT_TRUE(g_Error.occurred);
  EXPECT_NE(std::string::npos, std::string(Error_LastMessage()).find("Unable to render sprite " + std::to_string(sprite_ + 99)));
  EXPECT_EQ(kBlack, ScreenRGB(100, 20));
}

TEST_F(GraphicSpriteTextTest, StretchedPartAndExtForms) {
  // A width of 0 or a negative height draws nothing, so the point near both positions is still
  // black.
  Call("draw_sprite_stretched", {sprite_, 0, 10, 60, 0, 20});
  Call("draw_sprite_stretched", {sprite_, 0, 10, 60, 20, -1});
  EXPECT_EQ(kBlack, ScreenRGB(12, 62));
  // Stretching ignores the origin: a width of 12 from x = 30 ends at 41 and a height of 6 from y =
  // 60 ends at 65.
  Call("draw_sprite_stretched", {sprite_, 1, 30, 60, 12, 6});
  EXPECT_EQ(kFrameColours[1], ScreenRGB(41, 65));
  EXPECT_EQ(kBlack, ScreenRGB(42, 65));
  Call("draw_sprite_part", {sprite_, 3, 0, 0, 2, 2, 60, 60});
  EXPECT_EQ(kFrameColours[3], ScreenRGB(61, 61));
  EXPECT_EQ(kBlack, ScreenRGB(62, 61));
  // The origin scales with the sprite: 2 * 2 = 4 pixels before 100 is 96, and 8 pixels from there
  // end at 103.
  Call("draw_sprite_ext", {sprite_, 2, 100, 100, 2, 2, 0, 0xFFFFFF, 1});
  EXPECT_EQ(kFrameColours[2], ScreenRGB(96, 96));
  EXPECT_EQ(kFrameColours[2], ScreenRGB(103, 103));
  EXPECT_EQ(kBlack, ScreenRGB(104, 103));
  Call("draw_sprite_general", {sprite_, 0, 0, 0, 4, 4, 140, 100, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1});
  EXPECT_EQ(kFrameColours[0], ScreenRGB(141, 101));
}

TEST_F(GraphicSpriteTextTest, MissingResourcesAndTextureQueries) {
  Call("draw_sprite", {sprite_ + 50, 0, 0, 0});
  EXPECT_TRUE(Reported("Trying to draw non-existing sprite."));
  // collision_shape returns 0 for a missing sprite and reports the same text as draw_sprite, which
  // is why the previous report had to be cleared.
  EXPECT_EQ(0, Num("collision_shape", {sprite_ + 50, 0, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_TRUE(Reported("Trying to draw non-existing sprite."));
  Call("sprite_get_uvs", {sprite_ + 50, 0});
  EXPECT_TRUE(Reported("Trying to get texture from non-existing sprite."));

  // The flag decides whether a background index is looked up as a background or as a sprite, so it
  // is set explicitly before each half.
  g_Header.version2 = false;
  Call("draw_background", {3, 10, 10});
  EXPECT_TRUE(Reported("Trying to draw non-existing background."));
  // With the newer layout backgrounds are sprites: frame 0.
  g_Header.version2 = true;
  Call("draw_background", {sprite_, 200, 200});
  EXPECT_EQ("", LastReport());
  // The sprite's origin applies here too: drawn at 200 it covers 198 to 201.
  EXPECT_EQ(kFrameColours[0], ScreenRGB(199, 199));

  // Frames the sprite made itself are whole textures: the default UVs.
  Value uvs = Call("sprite_get_uvs", {sprite_, 5});
  ASSERT_EQ(VALUE_ARRAY, uvs.Kind());
  const ArrayRow& row = uvs.v.pRefArray->rows[0];
  std::vector<double> got;
  for (int i = 0; i < row.length; ++i) got.push_back(row.items[i].val);
  EXPECT_EQ((std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}), got);
  // The texture comes back as a pointer value, not a number, and texture_exists has to accept that
  // kind as it is.
  Value texture = Call("sprite_get_texture", {sprite_, 1});
  ASSERT_EQ(VALUE_PTR, texture.Kind());
  EXPECT_EQ(1, Num("texture_exists", {texture}));
}

TEST_F(GraphicSpriteTextTest, TextIsMeasuredAndDrawnWithTheDefaultFont) {
  // An unknown font leaves none chosen, so -1 is read back and the default font serves the
  // measurements below. An unknown alignment reads back as 0.
  Call("draw_set_font", {9999});
  EXPECT_EQ(-1, Num("draw_get_font"));
  Call("draw_set_halign", {5});
  EXPECT_EQ(0, Num("draw_get_halign"));

  const double one = Num("string_width", {"aaa"});
  const double height = Num("string_height", {"aaa"});
  ASSERT_GT(one, 0);
  ASSERT_GT(height, 0);
  EXPECT_GT(Num("string_width", {"aaa aaa"}), one);
  // A limit one pixel wider than "aaa" forces a break at the space. The width is then that of one
  // line, and with separation -1 the height is two full line heights.
  EXPECT_EQ(one, Num("string_width_ext", {"aaa aaa", -1, one + 1}));
  EXPECT_EQ(2 * height, Num("string_height_ext", {"aaa aaa", -1, one + 1}));
  EXPECT_EQ(0, Num("string_width_ext", {"abc", -1, 0}));
  // A given separation replaces the line height between lines but not for the last one: 15 for the
  // step plus one normal height. The width of -1 means no wrapping.
  EXPECT_EQ(height + 15, Num("string_height_ext", {"a\nb", 15, -1}));

  // A number is drawn as its text form: 2.5 as "2.50", 5 as "5".
  Call("draw_set_colour", {0xFFFFFF});
  // SetUp turned blending off for the sprite tests; the glyphs are drawn with it on, using normal
  // blend mode 0.
  RenderStateManager::SetRenderState(RS_BlendEnable, 1);
  Call("draw_set_blend_mode", {0});
  Call("draw_text", {10, 60, "2.50"});
  Call("draw_text", {10, 10, 2.5});
  Call("draw_text", {110, 10, 5});
  Call("draw_text", {110, 60, "5"});
  const int w = static_cast<int>(Num("string_width", {"2.50"}));
  const int h = static_cast<int>(height);
  // The number and the string are drawn at the same x on different rows, and the two areas must
  // match pixel for pixel.
  std::vector<uint32_t> number = Region(10, 10, w, h), text = Region(10, 60, w, h);
  EXPECT_EQ(text, number);
  // Two empty areas would match as well, so at least one pixel must differ from black.
  EXPECT_NE(std::vector<uint32_t>(size_t(w) * size_t(h), kBlack), number) << "nothing was drawn";
  EXPECT_EQ(Region(110, 60, w, h), Region(110, 10, w, h));
  // The ext form with width 0 draws nothing.
  Call("draw_text_ext", {10, 120, "abc", -1, 0});
  EXPECT_EQ(std::vector<uint32_t>(size_t(w) * size_t(h), kBlack), Region(10, 120, w, h));
}

}  // namespace
