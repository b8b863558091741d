// The graphics built-ins drawing through real GL under the X server (Xvfb in
// the test runs): shapes and the vertex builder read back from the screen,
// screen and surface read-back into PNG files of a temporary save area,
// surfaces as targets and textures, and texture values that name nothing.
// The value helpers before the X headers, whose macros (Bool) they would trip over.
#include "DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <string>

#include "Code/Code_Error.h"
#include "Debug/Debug_Link.h"
#include "Debug/Debug_LinkState.h"
#include "Debug/Debug_Services.h"
#include "Function/Function_Graphic.h"
#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "IO/save_area_fixture.h"
#include "Path/Path_Class.h"
#include "Runner/GameData_State.h"

using namespace dstest;

namespace {

// The fatal runtime error raised since the last call (errors are suppressed
// here, so a raise only leaves its message), "" when none.
std::string TakeFatal() {
  std::string text = g_Error.occurred ? Error_LastMessage() : "";
  g_Error.occurred = false;
  return text;
}

class GraphicDrawingTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    ZQ_REQUIRE_GL();
    ResetTo2D();
    g_WindowWidth = g_WindowHeight = kTestWindowSize;
    ASSERT_TRUE(GR_D3D_Init(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
    RenderStateManager::SetRenderState(RS_BlendEnable, 0);
    Graphics_SetTextureInterpolation(false);
    ASSERT_TRUE(Start_Frame());
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    g_DeviceWidth = g_DeviceHeight = kTestWindowSize;
    started_ = true;
    Function_Clear();
    Graphic_Register(GraphicFamilyLinks{});
    Draw_ResetColour();
    Error_Reset();
    g_Error.headless = true;
    g_Error.dialogs = false;
    g_Error.suppressed = true;
  }
  void TearDown() override {
    if (started_) {
      while (Surface_StackDepth() > 0) Surface_ResetTarget();
      End_Frame(false);
      Graphics_SetTextureInterpolation(true);
    }
    Surface_FreeAll();
    Draw_ResetColour();
    Error_Reset();
    g_Error.suppressed = false;
    SaveAreaTest::TearDown();
  }
  bool Reported(const char* text) {
    bool seen = LastReport().find(text) != std::string::npos;
    Error_Reset();
    g_Error.suppressed = true;
    return seen;
  }
  // Width and height from a PNG file's header; 0 x 0 when there is no PNG.
  std::pair<int, int> PngSize(const char* name) {
    std::string bytes = ReadBytes(SaveDir() / name);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](int at) {
      return int(uint8_t(bytes[at])) << 24 | int(uint8_t(bytes[at + 1])) << 16 | int(uint8_t(bytes[at + 2])) << 8 |
             int(uint8_t(bytes[at + 3]));
    };
    return {word(16), word(20)};
  }
  bool started_ = false;
};

constexpr int kRed = 255, kBlue = 0xFF0000;

TEST_F(GraphicDrawingTest, FilledRectangleCoversElevenByElevenPixelsInEitherCornerOrder) {
  Call("draw_set_colour", {kRed});
  for (bool reversed : {false, true}) {
    Call("draw_clear", {0});
    if (reversed) Call("draw_rectangle", {10, 10, 0, 0, false});
    else Call("draw_rectangle", {0, 0, 10, 10, false});
    for (int y = 0; y <= 11; ++y) {
      for (int x = 0; x <= 11; ++x) {
        const uint32_t expected = x <= 10 && y <= 10 ? Colour(255, 0, 0, 0) : 0u;
        ASSERT_EQ(expected, ScreenRGB(x, y)) << x << "," << y << (reversed ? " reversed" : "");
      }
    }
  }
  // The outline leaves the inside alone.
  Call("draw_clear", {0});
  Call("draw_rectangle", {20, 20, 30, 30, true});
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(20, 20));
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(30, 25));
  EXPECT_EQ(0u, ScreenRGB(25, 25));
}

TEST_F(GraphicDrawingTest, GetPixelReadsTheScreenUnderTheRoomPosition) {
  Call("draw_clear", {0x00FF00});
  Call("draw_set_colour", {kRed});
  Call("draw_rectangle", {40, 40, 50, 50, false});
  EXPECT_EQ(4278190335.0, Num("draw_getpixel_ext", {45, 45}));
  EXPECT_EQ(255, Num("draw_getpixel", {45.4, 44.6}));
  EXPECT_EQ(0x00FF00, Num("draw_getpixel", {10, 10}));
}

TEST_F(GraphicDrawingTest, ScreenSavePartClipsToTheWindow) {
  Call("screen_save_part", {"part.png", -10, 0, 50, 50});
  EXPECT_EQ(std::make_pair(40, 50), PngSize("part.png"));
  Call("screen_save_part", {"edge.png", 250, 250, 50, 50});
  EXPECT_EQ(std::make_pair(6, 6), PngSize("edge.png"));
  Call("screen_save_part", {"none.png", 300, 0, 50, 50});
  EXPECT_FALSE(std::filesystem::exists(SaveDir() / "none.png"));
  Call("screen_save", {"whole.png"});
  EXPECT_EQ(std::make_pair(kTestWindowSize, kTestWindowSize), PngSize("whole.png"));
}

// Surfaces made, resized and freed, and a texture flush, are told to the
// remote debugger with newer game data whose debugging aids are on.
TEST_F(GraphicDrawingTest, SurfaceChangesAndTextureFlushesAreQueuedForTheDebugger) {
  const bool version2 = g_Header.version2, debuggerOff = g_Header.debuggerOff;
  Gpu_RegisterFlush();
  Debug_RegisterServices();
  Debug_CreateLink(true);
  g_Header.version2 = true;
  g_Header.debuggerOff = false;
  const int id = static_cast<int>(Num("surface_create", {16, 8}));
  EXPECT_EQ(1, Num("surface_resize", {id, 32, 4}));
  Call("surface_free", {id});
  const int special = static_cast<int>(Num("surface_create_special", {4, 2, 0}));
  Call("surface_free", {special});
  Call("draw_texture_flush", {});
  std::vector<std::pair<int, std::string>> queued;
  for (const DebugMessage& m : g_DebugLink.messages) queued.emplace_back(m.kind, m.text);
  Debug_DestroyLink();
  g_Header.version2 = version2;
  g_Header.debuggerOff = debuggerOff;
  const std::string n = std::to_string(id);
  EXPECT_EQ((std::vector<std::pair<int, std::string>>{{4, "Create 16x8 surface (id " + n + ")"},
                                                      {4, "Resize surface to 32x4 (id " + n + ")"},
                                                      {4, "Free surface (id " + n + ")"},
                                                      {4, "Create 4x2 surface (id " + std::to_string(special) + ")"},
                                                      {4, "Free surface (id " + std::to_string(special) + ")"},
                                                      {4, "Flushed all textures"}}),
            queued);
}

TEST_F(GraphicDrawingTest, SurfacesAsTargetsReadBackAndCopy) {
  const double a = Num("surface_create", {16, 8});
  ASSERT_GE(a, 0);
  EXPECT_EQ(1, Num("surface_exists", {a}));
  EXPECT_EQ(16, Num("surface_get_width", {a}));
  EXPECT_EQ(8, Num("surface_get_height", {a}));
  EXPECT_EQ(1, Num("surface_set_target", {a}));
  EXPECT_EQ(a, Num("surface_get_target"));
  Call("draw_clear_alpha", {kBlue, 0.5});
  EXPECT_EQ(1, Num("surface_reset_target"));
  EXPECT_EQ(-1, Num("surface_get_target"));
  EXPECT_EQ(double(127u << 24 | kBlue), Num("surface_getpixel_ext", {a, 3, 3}));
  EXPECT_EQ(kBlue, Num("surface_getpixel", {a, 15, 7}));

  const double b = Num("surface_create", {32, 32});
  Call("surface_set_target", {b});
  Call("draw_clear", {0});
  Call("surface_reset_target");
  Call("surface_copy", {b, 10, 20, a});
  EXPECT_EQ(double(127u << 24 | kBlue), Num("surface_getpixel_ext", {b, 10, 20}));
  EXPECT_EQ(double(127u << 24 | kBlue), Num("surface_getpixel_ext", {b, 25, 27}));
  EXPECT_EQ(double(0xFF000000u), Num("surface_getpixel_ext", {b, 26, 20}));
  // Copied to a place at the end of the integer range: nothing lands on b.
  Call("surface_copy", {b, 2147483647.0, 0, a});
  Call("surface_copy", {b, 0, 2147483647.0, a});
  EXPECT_EQ(double(0xFF000000u), Num("surface_getpixel_ext", {b, 0, 0}));
  EXPECT_EQ(double(0xFF000000u), Num("surface_getpixel_ext", {b, 31, 31}));

  Call("surface_save_part", {b, "copy.png", 8, 18, 4, 3});
  EXPECT_EQ(std::make_pair(4, 3), PngSize("copy.png"));
  Call("surface_save", {a, "a.png"});
  EXPECT_EQ(std::make_pair(16, 8), PngSize("a.png"));

  // The surface drawn onto the screen (blending is off here).
  Call("draw_surface", {a, 100, 100});
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(100, 100));
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(115, 107));
  EXPECT_EQ(0u, ScreenRGB(99, 100));
  EXPECT_EQ(0u, ScreenRGB(116, 100));

  Call("surface_free", {a});
  EXPECT_EQ(0, Num("surface_exists", {a}));
  EXPECT_EQ(-1, Num("surface_get_width", {a}));
  Call("draw_surface", {a, 0, 0});
  EXPECT_TRUE(Reported("Trying to use non-existing surface."));
  EXPECT_EQ(0, Num("surface_getpixel", {a, 0, 0}));
  EXPECT_TRUE(Reported("Trying to use non-existing surface."));
  Call("surface_resize", {b, 0, 10});
  EXPECT_TRUE(Reported("Invalid surface dimensions"));
  Call("surface_resize", {a, 10, 10});
  EXPECT_TRUE(Reported("Surface does not exist"));
  EXPECT_EQ(1, Num("surface_resize", {b, 20, 10}));
  EXPECT_EQ(20, Num("surface_get_width", {b}));
  EXPECT_EQ(0, Num("surface_set_target_ext", {4, b}));
  EXPECT_EQ(-1, Num("surface_get_target_ext", {-1}));
  EXPECT_EQ(-1, Num("surface_create_ext", {"x", 1, 1}));
  EXPECT_TRUE(Reported("surface_create_ext() not supported"));
}

TEST_F(GraphicDrawingTest, SurfaceInUseIsNotFreed) {
  const double a = Num("surface_create", {8, 8});
  Call("surface_set_target", {a});
  Call("surface_free", {a});
  EXPECT_TRUE(Reported("Surface in use via surface_set_target(). It can not be freed"));
  EXPECT_EQ(1, Num("surface_exists", {a}));
  Call("surface_reset_target");
  Call("surface_free", {a});
  EXPECT_EQ(0, Num("surface_exists", {a}));
}

TEST_F(GraphicDrawingTest, TextureValuesAreCheckedNeverTakenAsAddresses) {
  EXPECT_EQ(0, Num("texture_exists", {-1}));
  EXPECT_EQ(1, Num("texture_get_width", {-1}));
  EXPECT_EQ(1, Num("texture_get_height", {-1}));
  // Numbers above the old address limit that no entry was handed out under.
  for (double bogus : {double(0x4001), double(kEntryIdBase + 12345), 1e12}) {
    EXPECT_EQ(0, Num("texture_exists", {bogus})) << bogus;
    EXPECT_EQ(1, Num("texture_get_width", {bogus})) << bogus;
    TakeFatal();
    Call("draw_primitive_begin_texture", {4, bogus});
    EXPECT_TRUE(Reported("Illegal texture supplied.")) << bogus;
  }
  const double s = Num("surface_create", {32, 32});
  Value texture = Call("surface_get_texture", {s});
  ASSERT_EQ(VALUE_PTR, texture.Kind());
  EXPECT_EQ(1, Num("texture_exists", {texture}));
  EXPECT_GT(Num("texture_get_width", {texture}), 0);
  EXPECT_LE(Num("texture_get_width", {texture}), 1);
  EXPECT_EQ(-1, Num("surface_get_texture", {s + 100}));

  // A surface's texture through the vertex builder: a triangle of its colour.
  Call("surface_set_target", {s});
  Call("draw_clear", {0x00FF00});
  Call("surface_reset_target");
  TakeFatal();
  Call("draw_set_colour", {0xFFFFFF});
  Call("draw_primitive_begin_texture", {4, texture});
  Call("draw_vertex_texture", {60, 60, 0, 0});
  Call("draw_vertex_texture", {90, 60, 1, 0});
  Call("draw_vertex_texture", {60, 90, 0, 1});
  Call("draw_primitive_end");
  EXPECT_EQ("", TakeFatal());
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(65, 65));
  EXPECT_EQ(0u, ScreenRGB(88, 88));
}

TEST_F(GraphicDrawingTest, VertexBuilderAndShapes) {
  Call("draw_primitive_begin", {4});
  Call("draw_vertex_colour", {10, 100, kRed, 1});
  Call("draw_vertex_colour", {40, 100, kRed, 1});
  Call("draw_vertex_colour", {10, 130, kRed, 1});
  Call("draw_vertex", {0, 0});
  Call("draw_vertex", {0, 0});
  Call("draw_primitive_end");
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(15, 105));
  EXPECT_EQ(0u, ScreenRGB(38, 128));

  Call("draw_set_circle_precision", {30});
  EXPECT_EQ(28, Num("draw_get_circle_precision"));
  Call("draw_set_circle_precision", {2});
  EXPECT_EQ(4, Num("draw_get_circle_precision"));
  Call("draw_set_circle_precision", {100});
  EXPECT_EQ(64, Num("draw_get_circle_precision"));

  Call("draw_set_colour", {kBlue});
  Call("draw_circle", {150, 150, 20, false});
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(150, 150));
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(150, 168));
  EXPECT_EQ(0u, ScreenRGB(168, 168));
  // Equal ends: neither the width line nor the arrow draws anything.
  Call("draw_line_width", {200, 200, 200, 200, 9});
  Call("draw_arrow", {200, 200, 200, 200, 9});
  EXPECT_EQ(0u, ScreenRGB(200, 200));
  // A health bar of 150 is full in the max colour.
  Call("draw_healthbar", {200, 10, 240, 20, 150, 0, kRed, 0x00FF00, 0, false, false});
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(239, 15));
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(201, 15));
}

// draw_path puts a line every 4 pixels of length, but never more vertices
// than one batch request holds: a path 400000 pixels long (100000 steps) is
// drawn with them spread evenly, from its start to 4 pixels before its end
// (an open path's strip stops one step short). The lines join end to end.
TEST_F(GraphicDrawingTest, DrawPathBoundsItsLinesAndKeepsItsEnds) {
  const int32_t index = Path_Add();
  CPath* path = Path_Get(index);
  ASSERT_NE(nullptr, path);
  path->SetClosed(false);
  path->AddPoint(0, 20, 100);
  path->AddPoint(400000, 20, 100);
  DrawRecorder recorder;
  Call("draw_path", {index, 0, 0, 1});
  std::vector<VertexPC> lines;
  for (const RecordedBatch& b : recorder.Take())
    if (b.type == kPrLineList) lines.insert(lines.end(), b.pc.begin(), b.pc.end());
  Path_Delete(index);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines.size() % 2);
  EXPECT_LE(lines.size(), 2u * (Graphics_GetMaxBatchVerts() - 1));
  for (size_t k = 2; k < lines.size(); k += 2) {
    ASSERT_EQ(lines[k - 1].x, lines[k].x) << k;
    ASSERT_LT(lines[k - 2].x, lines[k].x) << k;
  }
  const float offset = lines.front().y - 20.0f;
  EXPECT_NEAR(offset, lines.front().x, 0.001f);
  EXPECT_NEAR(399996.0f + offset, lines.back().x, 0.1f);
}

}  // namespace
