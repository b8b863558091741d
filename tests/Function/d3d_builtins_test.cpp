// The d3d_ built-ins and the draw_light_ names through the real function
// table: the older-format block's order, 3D state, fog, lights read back, and
// pixels read back from the window for depth, lighting and fog.
#include <cmath>
#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Function/Function_D3D.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_3DBatch.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Javascript/RefArray.h"

using namespace dstest;

namespace {

// Colours keep red in the low byte and blue in the third, so 0x0000FF is red and 0xFF0000 is blue.
constexpr int kRed = 0x0000FF, kBlue = 0xFF0000, kWhite = 0xFFFFFF;

// Fixture that puts the drawing state and the function table into a known condition before a test
// and undoes both afterwards. The lights, fog, draw colour and depth are state shared by the whole
// process, so a value left behind would change the pixels a later test reads.
class D3DBuiltinsTest : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    ZQ_REQUIRE_GL();
    ResetTo2D();
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    // The block's rows that have their handlers, and the newer-format lights.
    for (const GraphicEntry& e : D3D_OlderBlock())
      if (e.handler != nullptr) Function_Add(e.name, e.handler, e.argCount, -1);
    // The lighting names are added after the older block's, so a test can define a light through
    // one family and enable or read it through the other.
    D3D_RegisterLighting();
    D3D_ResetLights();
    Draw_SetColour(kWhite);
    Draw_SetAlpha(1.0f);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp ended early, so the graphics state is put back only
    // if there is a working GL context to do it in.
    if (TestGL().ok) {
      D3D_SetMode(false);
      Graphics_SetLighting(false);
      Graphics_SetFog(false, 0, 0, 0);
      for (int i = 0; i < 8; ++i) Graphics_EnableLight(i, false);
      Graphics_SetAmbientLight(0);
      D3D_ResetLights();
      Draw_SetColour(0);
      // d3d_set_depth writes this global, and a depth left over would shift what later tests draw.
      g_DrawDepth = 0.0f;
      ResetTo2D();
    }
    DsTest::TearDown();
  }
  // Copies the numbers of an array result's first row. A result that is no array, or an array
  // without rows, gives an empty vector, so callers check the size before indexing.
  static std::vector<double> Elements(const Value& v) {
    std::vector<double> out;
    if (v.Kind() != VALUE_ARRAY || v.v.pRefArray == nullptr || v.v.pRefArray->rowCount < 1) return out;
    const ArrayRow& row = v.v.pRefArray->rows[0];
    for (int i = 0; i < row.length; ++i) out.push_back(row.items[i].val);
    return out;
  }
  // A square facing the 2D view (normal towards the viewer) over the middle of the window.
  static void FacingSquare() {
    // The corners come in strip order, two along the top and then two along the bottom, so the two
    // triangles share a diagonal and fill 64 to 192 both ways. The tests read pixel (128, 128),
    // the square's centre.
    Call("d3d_primitive_begin", {kPrTriangleStrip});
    for (auto [x, y] : {std::pair{64, 64}, {192, 64}, {64, 192}, {192, 192}})
      Call("d3d_vertex_normal", {x, y, 0, 0, 0, -1});
    Call("d3d_primitive_end");
    // Vertices wait in a batch until it is flushed, so without this the pixel would be read before
    // the square is drawn.
    Graphics_Flush();
  }
};

// Pins the name, argument count and position of every row in the block. It then checks that
// registering the block is all or nothing, in a form that holds whether or not the handlers are
// complete.
TEST_F(D3DBuiltinsTest, TheOlderBlockKeepsItsOrderAndCounts) {
  const std::vector<std::pair<const char*, int>> expected = {
      {"d3d_start", 0}, {"d3d_end", 0}, {"d3d_set_perspective", 1}, {"d3d_set_hidden", 1}, {"d3d_set_depth", 1},
      {"d3d_set_shading", 1}, {"d3d_set_fog", 4}, {"d3d_set_culling", 1}, {"d3d_set_zwriteenable", 1},
      {"d3d_primitive_begin", 1}, {"d3d_primitive_begin_texture", 2}, {"d3d_primitive_end", 0}, {"d3d_vertex", 3},
      {"d3d_vertex_color", 5}, {"d3d_vertex_colour", 5}, {"d3d_vertex_texture", 5}, {"d3d_vertex_texture_color", 7},
      {"d3d_vertex_texture_colour", 7}, {"d3d_vertex_normal", 6}, {"d3d_vertex_normal_color", 8},
      {"d3d_vertex_normal_colour", 8}, {"d3d_vertex_normal_texture", 8}, {"d3d_vertex_normal_texture_color", 10},
      {"d3d_vertex_normal_texture_colour", 10}, {"d3d_draw_block", 9}, {"d3d_draw_cylinder", 11},
      {"d3d_draw_cone", 11}, {"d3d_draw_ellipsoid", 10}, {"d3d_draw_wall", 9}, {"d3d_draw_floor", 9},
      {"d3d_set_projection", 9}, {"d3d_set_projection_ext", 13}, {"d3d_set_projection_ortho", 5},
      {"d3d_set_projection_perspective", 5}, {"d3d_transform_set_identity", 0}, {"d3d_transform_set_translation", 3},
      {"d3d_transform_set_scaling", 3}, {"d3d_transform_set_rotation_x", 1}, {"d3d_transform_set_rotation_y", 1},
      {"d3d_transform_set_rotation_z", 1}, {"d3d_transform_set_rotation_axis", 4},
      {"d3d_transform_add_translation", 3}, {"d3d_transform_add_scaling", 3}, {"d3d_transform_add_rotation_x", 1},
      {"d3d_transform_add_rotation_y", 1}, {"d3d_transform_add_rotation_z", 1}, {"d3d_transform_add_rotation_axis", 4},
      {"d3d_transform_stack_clear", 0}, {"d3d_transform_stack_empty", 0}, {"d3d_transform_stack_push", 0},
      {"d3d_transform_stack_pop", 0}, {"d3d_transform_stack_top", 0}, {"d3d_transform_stack_discard", 0},
      {"d3d_transform_vertex", 3}, {"d3d_model_create", 0}, {"d3d_model_destroy", 1}, {"d3d_model_clear", 1},
      {"d3d_model_load", 2}, {"d3d_model_save", 2}, {"d3d_model_load_buffer", 2}, {"d3d_model_save_buffer", 2},
      {"d3d_model_draw", 5}, {"d3d_model_primitive_begin", 2}, {"d3d_model_primitive_end", 1},
      {"d3d_model_vertex", 4}, {"d3d_model_vertex_color", 6}, {"d3d_model_vertex_colour", 6},
      {"d3d_model_vertex_texture", 6}, {"d3d_model_vertex_texture_color", 8}, {"d3d_model_vertex_texture_colour", 8},
      {"d3d_model_vertex_normal", 7}, {"d3d_model_vertex_normal_color", 9}, {"d3d_model_vertex_normal_colour", 9},
      {"d3d_model_vertex_normal_texture", 9}, {"d3d_model_vertex_normal_texture_color", 11},
      {"d3d_model_vertex_normal_texture_colour", 11}, {"d3d_model_block", 9}, {"d3d_model_cylinder", 11},
      {"d3d_model_cone", 11}, {"d3d_model_ellipsoid", 10}, {"d3d_model_wall", 9}, {"d3d_model_floor", 9},
      {"d3d_light_define_ambient", 1}, {"d3d_light_define_direction", 5}, {"d3d_light_define_point", 6},
      {"d3d_light_enable", 2}, {"d3d_set_lighting", 1}, {"Zarq_EnableAlphaBlend", 1}, {"draw_enable_alphablend", 1},
  };
  const auto block = D3D_OlderBlock();
  // The loop below indexes both lists by the same i, so a difference in size has to stop the test
  // here.
  ASSERT_EQ(expected.size(), block.size());
  for (size_t i = 0; i < block.size(); ++i) {
    EXPECT_EQ(std::string(expected[i].first), block[i].name) << "row " << i;
    EXPECT_EQ(expected[i].second, block[i].argCount) << block[i].name;
    // The colour / color spellings share one handler.
    const std::string name = block[i].name;
    // Takes the color spelling to be the row directly before the colour one. The step back to i -
    // 1 stays in range because row 0 is d3d_start.
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "colour") == 0) {
      EXPECT_EQ(block[i - 1].handler, block[i].handler) << name;
    }
  }
  // Rows 87 and 88 are the last two, the two alpha blend names, which are aliases but fall outside
  // the colour / color rule above.
  EXPECT_EQ(block[87].handler, block[88].handler);
  // The rows of the state, projection, light, primitive and shape built-ins have their handlers.
  for (size_t i : {0u, 8u, 9u, 29u, 30u, 33u, 82u, 86u}) EXPECT_NE(nullptr, block[i].handler) << block[i].name;
  // Until every row has its handler the block is not registered at all.
  bool whole = true;
  for (const GraphicEntry& e : block) whole = whole && e.handler != nullptr;
  // SetUp has added handlers one by one, so the table is emptied first. The count at the end then
  // comes from the block alone: all 89 rows or none.
  Function_Clear();
  EXPECT_EQ(whole, D3D_RegisterOlderBlock());
  int32_t index = -1;
  EXPECT_EQ(whole, Function_Find("d3d_start", &index));
  EXPECT_EQ(whole ? 89 : 0, Function_Count());
}

// Follows the depth test and the draw depth in and out of 3D mode. The order of calls matters,
// since the same built-in gives different results on either side of d3d_start and d3d_end.
TEST_F(D3DBuiltinsTest, StartEndHiddenAndDepth) {
  EXPECT_EQ(1, Num("d3d_start"));
  // Starting again while already in 3D mode still answers 1.
  EXPECT_EQ(1, Num("d3d_start"));
  EXPECT_EQ(1u, RenderStateManager::GetRenderState(RS_ZTestEnable));
  // The depth is held to an upper limit: 20000 is stored as 16000.
  Call("d3d_set_depth", {20000});
  EXPECT_EQ(16000.0f, g_DrawDepth);
  EXPECT_EQ(1, Num("d3d_end"));
  EXPECT_EQ(0u, RenderStateManager::GetRenderState(RS_ZTestEnable));
  Call("d3d_set_depth", {-50});
  EXPECT_EQ(0.0f, g_DrawDepth);  // an older-format game outside 3D mode
  // Asking for hidden surface removal outside 3D mode leaves the depth test off; it comes on with
  // the d3d_start that follows.
  Call("d3d_set_hidden", {1});
  EXPECT_EQ(0u, RenderStateManager::GetRenderState(RS_ZTestEnable));
  Call("d3d_start");
  EXPECT_EQ(1u, RenderStateManager::GetRenderState(RS_ZTestEnable));
  struct Case {
    const char* name;
    int value;
    int state;
    uint32_t expected;
  };
  // These run in 3D mode, entered just above and left in TearDown. Each switch is tried in both
  // directions, and lighting goes on by its d3d_ name and off by its draw_ name to show that both
  // drive one state.
  const Case cases[] = {
      {"d3d_set_shading", 1, RS_Shading, 2},     {"d3d_set_shading", 0, RS_Shading, 1},
      {"d3d_set_culling", 1, RS_CullMode, 2},    {"d3d_set_culling", 0, RS_CullMode, 0},
      {"d3d_set_zwriteenable", 0, RS_ZWriteEnable, 0}, {"d3d_set_zwriteenable", 1, RS_ZWriteEnable, 1},
      {"d3d_set_lighting", 1, RS_Lighting, 1},   {"draw_set_lighting", 0, RS_Lighting, 0},
  };
  for (const Case& c : cases) {
    Call(c.name, {c.value});
    EXPECT_EQ(c.expected, RenderStateManager::GetRenderState(c.state)) << c.name << "(" << c.value << ")";
  }
}

TEST_F(D3DBuiltinsTest, FogNarrowsItsRangeAndOffTouchesOnlyTheSwitch) {
  // Render states are held as 32-bit integers, so a float state is read by copying its bits; a
  // numeric conversion would give a different value.
  auto bits = [](int state) {
    const uint32_t b = RenderStateManager::GetRenderState(state);
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
  };
  Call("d3d_set_fog", {1, 2.5, 0, 40000});  // colour 2.5 rounds to 2
  EXPECT_EQ(1u, RenderStateManager::GetRenderState(RS_FogEnable));
  EXPECT_EQ(3u, RenderStateManager::GetRenderState(RS_FogKind));
  EXPECT_EQ(0xFF000002u, RenderStateManager::GetRenderState(RS_FogColour));
  // The range is narrowed to 16 signed bits: 40000 does not fit and wraps to 40000 - 65536 =
  // -25536.
  EXPECT_EQ(-25536.0f, bits(RS_FogEnd));
  // Switching off passes a different colour and range on purpose; the old ones must still be there
  // afterwards.
  Call("d3d_set_fog", {0, kRed, 100, 200});
  EXPECT_EQ(0u, RenderStateManager::GetRenderState(RS_FogEnable));
  EXPECT_EQ(0xFF000002u, RenderStateManager::GetRenderState(RS_FogColour));
  EXPECT_EQ(-25536.0f, bits(RS_FogEnd));
}

TEST_F(D3DBuiltinsTest, LightsReadBack) {
  // With the lights freshly reset the ambient colour reads as 0xFFFFFFFF. Once defined it reads
  // back as given, 0xFF0000, with no alpha added.
  EXPECT_EQ(4294967295.0, Num("draw_light_get_ambient"));
  Call("draw_light_define_ambient", {kBlue});
  EXPECT_EQ(16711680.0, Num("draw_light_get_ambient"));
  Call("draw_light_define_direction", {3, 0, 0, 2, kRed});
  // The array holds the enabled flag, the kind (0 directional, 1 point), three coordinates, the
  // range and the colour. The direction (0, 0, 2) is scaled to length 1 and negated, giving (-0,
  // -0, -1), and the colour gains full alpha: 0xFF0000FF is 4278190335.
  const std::vector<double> light = Elements(Call("draw_light_get", {3}));
  ASSERT_EQ(7u, light.size());
  EXPECT_EQ((std::vector<double>{0, 0, -0.0, -0.0, -1, 1, 4278190335.0}), light);
  // Minus zero compares equal to zero, so the vector comparison above cannot tell them apart and
  // the sign bits need their own check.
  EXPECT_TRUE(std::signbit(light[2]) && std::signbit(light[3]));
  Call("draw_light_enable", {3, 1});
  Call("draw_light_define_point", {5, 10, 20, 30, 40, 0x00FF00});
  // The light was defined by its draw_light_ name and is enabled here by the d3d_ one; reading it
  // back shows that both work on the same eight lights.
  Call("d3d_light_enable", {5, 1});
  EXPECT_EQ((std::vector<double>{1, 1, 10, 20, 30, 40, 4278255360.0}), Elements(Call("draw_light_get", {5})));
  EXPECT_EQ(1, Elements(Call("draw_light_get", {3}))[0]);
  EXPECT_EQ(0, Num("draw_get_lighting"));
  Call("draw_set_lighting", {1});
  EXPECT_EQ(1, Num("draw_get_lighting"));
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* message;
  };
  const Case cases[] = {
      {"d3d_light_define_point", {8, 0, 0, 0, 1, kRed}, "Light index out of range - must be between 0 and 7 (inclusive)"},
      {"d3d_light_define_direction", {-1, 0, 0, 1, kRed},
       "Light index out of range - must be between 0 and 7 (inclusive)"},
      {"draw_light_enable", {9, 1}, "Light index out of range - must be between 0 and 7 (inclusive)"},
      {"draw_light_get", {8}, "draw_light_get() - light index out of range"},
      {"draw_light_get", {}, "draw_light_get() - wrong number of arguments - should take light index"},
  };
  // A bad index or a missing argument returns undefined and reports its message. Index 8 is the
  // first past the end and -1 the last before the start.
  for (const Case& c : cases) {
    EXPECT_TRUE(Call(c.name, c.args).IsUndefined()) << c.name;
    EXPECT_TRUE(Reported(c.message)) << c.name;
  }
  // The refused calls must not have disturbed a light defined earlier.
  EXPECT_EQ((std::vector<double>{1, 1, 10, 20, 30, 40, 4278255360.0}), Elements(Call("draw_light_get", {5})));
}

// The square's normal is (0, 0, -1). A light shining along +z meets it head-on and gives its full
// colour, while one along -z comes from behind and adds nothing, so the ambient colour alone is
// left.
TEST_F(D3DBuiltinsTest, ADirectionalLightLightsTheFaceItShinesOn) {
  struct Case {
    const char* what;
    bool lighting;
    float dz;  // the light's direction along z (the viewer looks along +z)
    int colour;
    int ambient;
    uint32_t expected;
  };
  // The draw colour reaches the vertices with bit 0 cleared (red 254).
  const Case cases[] = {
      {"unlit", false, 1, kWhite, 0, Colour(254, 255, 255, 0)},
      {"lit head-on", true, 1, kWhite, 0, Colour(254, 255, 255, 0)},
      {"red light", true, 1, kRed, 0, Colour(254, 0, 0, 0)},
      {"lit from behind", true, -1, kWhite, 0, Colour(0, 0, 0, 0)},
      {"from behind with blue ambient", true, -1, kWhite, kBlue, Colour(0, 0, 255, 0)},
  };
  for (const Case& c : cases) {
    // Clearing between cases keeps the square of one case from standing in for a square the next
    // failed to draw.
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    Call("d3d_light_define_ambient", {c.ambient});
    Call("d3d_light_define_direction", {0, 0, 0, c.dz, c.colour});
    Call("d3d_light_enable", {0, 1});
    Call("d3d_set_lighting", {c.lighting ? 1 : 0});
    FacingSquare();
    EXPECT_EQ(c.expected, ScreenRGB(128, 128)) << c.what;
  }
}

TEST_F(D3DBuiltinsTest, FogColoursWhatLiesPastItsEnd) {
  // The 2D view looks from z = -16000: the square lies 16000 away.
  struct Case {
    int start, end;
    uint32_t expected;
  };
  // With fog ending at 100, a square 16000 away is wholly fog colour, and its red is 255 because
  // it does not pass through the draw colour. With fog starting at 20000 the square lies in front
  // of it and stays white. Both ranges fit 16 signed bits, so neither wraps.
  const Case cases[] = {{0, 100, Colour(255, 0, 0, 0)}, {20000, 30000, Colour(254, 255, 255, 0)}};
  for (const Case& c : cases) {
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    Call("d3d_set_fog", {1, kRed, c.start, c.end});
    FacingSquare();
    EXPECT_EQ(c.expected, ScreenRGB(128, 128)) << c.start;
  }
}

// Checks the depth test and the perspective in one picture: a small near block in front of a large
// far one, both centred on the line of sight.
TEST_F(D3DBuiltinsTest, ABlockThroughAPerspectiveProjection) {
  Call("d3d_start");
  // From (0, 0, -300) towards the origin, 60 degrees, square.
  Call("d3d_set_projection_ext", {0, 0, -300, 0, 0, 0, 0, 1, 0, 60, 1, 1, 1000});
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  Draw_SetColour(kRed);
  Call("d3d_draw_block", {-30, -30, -30, 30, 30, 30, -1, 1, 1});
  Draw_SetColour(0x00FF00);
  // Its near face is at z = 100, 400 from the eye. The centre pixel must stay red although this
  // block is drawn second, which happens only if the depth test rejects it there.
  Call("d3d_draw_block", {-100, -100, 100, 100, 100, 150, -1, 1, 1});  // behind, drawn later
  Graphics_Flush();
  EXPECT_EQ(Colour(254, 0, 0, 0), ScreenRGB(128, 128));
  // The far block shows around the near one; perspective makes it smaller than
  // it would be flat: half-width 100 at distance 400 in a 60 degree view.
  const int edge = static_cast<int>(128 + 128 * (100.0 / 400.0) / std::tan(30 * 3.14159265 / 180));
  // The edge works out as 128 + 128 * 0.25 / 0.577 = 183. Pixel 179 must be green and 187 black,
  // and the four pixels either way allow for rounding. The near block ends at about 152, so it
  // cannot hide the spot read here.
  EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(128, edge - 4));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(128, edge + 4));
}

}  // namespace
