// The d3d_model_ and d3d_transform_ built-ins through the real function table
// (the 3D family's older-format block): models saved into the save area and
// into buffers and loaded back, a missing file, and the world transform
// moving a drawn quad, read back under Xvfb.
#include <filesystem>
#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Buffer/Buffer_Manager.h"
#include "Buffer/IBuffer.h"
#include "Function/Function_D3D.h"
#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_3D_Model.h"
#include "IO/save_area_fixture.h"
#include "Javascript/RefArray.h"
#include "Linux/Startup_Services.h"

using dstest::Call;
using dstest::Num;
using dstest::Value;

namespace {

class D3DModelBuiltinsTest : public SaveAreaTest {
 protected:
  void SetUp() override {
    SaveAreaTest::SetUp();
    Function_Clear();
    ASSERT_TRUE(D3D_RegisterOlderBlock());
    Startup_WireHttp();  // the buffer links
  }
  void TearDown() override {
    D3DModel_FreeAll();
    Buffer_FreeAll();
    SaveAreaTest::TearDown();
  }
  static std::vector<D3DCommand> Commands(int32_t model) {
    std::vector<D3DCommand> out;
    for (int32_t i = 0; i < D3DModel_CommandCount(model); ++i) out.push_back(*D3DModel_GetCommand(model, i));
    return out;
  }
  static std::string Text(int32_t model) {
    std::string text;
    D3DModel_WriteText(model, false, &text);
    return text;
  }
  // A model of every recorder built-in, the _colour and _color names both.
  static int32_t Fill() {
    const int32_t m = static_cast<int32_t>(Num("d3d_model_create"));
    Call("d3d_model_primitive_begin", {m, 5});
    Call("d3d_model_vertex", {m, 1, 2, 3});
    Call("d3d_model_vertex_colour", {m, 1, 2, 3, 255, 0.5});
    Call("d3d_model_vertex_color", {m, 1, 2, 3, 65280, 1});
    Call("d3d_model_vertex_texture", {m, 1, 2, 3, 0.25, 0.75});
    Call("d3d_model_vertex_texture_colour", {m, 1, 2, 3, 0.25, 0.75, 16711680, 1});
    Call("d3d_model_vertex_normal", {m, 1, 2, 3, 0, 0, 1});
    Call("d3d_model_vertex_normal_color", {m, 1, 2, 3, 0, 0, 1, 255, 1});
    Call("d3d_model_vertex_normal_texture", {m, 1, 2, 3, 0, 0, 1, 0.5, 0.5});
    Call("d3d_model_vertex_normal_texture_colour", {m, 1, 2, 3, 0, 0, 1, 0.5, 0.5, 255, 1});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_block", {m, 0, 0, 0, 1, 1, 1, 1, 1});
    Call("d3d_model_cylinder", {m, 0, 0, 0, 1, 1, 1, 2, 1, 1, 24});
    Call("d3d_model_cone", {m, 0, 0, 0, 1, 1, 1, 1, 2, 0, 5});
    Call("d3d_model_ellipsoid", {m, 0, 0, 0, 1, 1, 1, 1, 1, 9});
    Call("d3d_model_wall", {m, 0, 0, 0, 4, 0, 2, 1, 1});
    Call("d3d_model_floor", {m, 0, 0, 0, 4, 4, 0, 1, 1});
    return m;
  }
};

TEST_F(D3DModelBuiltinsTest, ModelsRoundTripThroughTheSaveAreaAndBuffers) {
  const int32_t m = Fill();
  ASSERT_EQ(17, D3DModel_CommandCount(m));
  EXPECT_EQ(24, D3DModel_GetCommand(m, 12)->v[9].i);
  EXPECT_EQ(1, D3DModel_GetCommand(m, 12)->v[8].i);

  Call("d3d_model_save", {m, "shapes/one.d3d"});
  EXPECT_TRUE(std::filesystem::exists(prefix_ + "shapes/one.d3d"));
  const int32_t copy = static_cast<int32_t>(Num("d3d_model_create"));
  EXPECT_EQ(1, Num("d3d_model_load", {copy, "shapes/one.d3d"}));
  EXPECT_EQ(Text(m), Text(copy));
  EXPECT_EQ(0, Num("d3d_model_load", {copy, "shapes/none.d3d"}));
  EXPECT_EQ(17, D3DModel_CommandCount(copy));  // a missing file changes nothing

  // Into a grow buffer and back; the position is at the start afterwards.
  const int32_t b = Buffer_Create(16, BUFFER_GROW, 1);
  Call("d3d_model_save_buffer", {m, b});
  EXPECT_EQ(0, Buffer_Get(b)->cursor);
  Call("d3d_model_clear", {copy});
  EXPECT_EQ(0, D3DModel_CommandCount(copy));
  Call("d3d_model_load_buffer", {copy, b});
  EXPECT_EQ(Text(m), Text(copy));
  // A buffer id that names nothing leaves the model cleared.
  Call("d3d_model_load_buffer", {copy, 99});
  EXPECT_EQ(0, D3DModel_CommandCount(copy));

  // Models on ids that name nothing are ignored.
  Call("d3d_model_destroy", {m});
  Call("d3d_model_vertex", {m, 1, 2, 3});
  Call("d3d_model_primitive_begin", {5, 4});
  Call("d3d_model_save", {m, "shapes/gone.d3d"});
  EXPECT_FALSE(std::filesystem::exists(prefix_ + "shapes/gone.d3d"));
  EXPECT_EQ(m, Num("d3d_model_create"));  // the freed slot again
}

class D3DTransformBuiltinsTest : public D3DModelBuiltinsTest {
 protected:
  void SetUp() override {
    D3DModelBuiltinsTest::SetUp();
    ZQ_REQUIRE_GL();
    ResetTo2D();
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    D3D_TransformStackClear();
  }
  void TearDown() override {
    D3D_TransformStackClear();
    ResetTo2D();
    D3DModelBuiltinsTest::TearDown();
  }
  static std::vector<double> Elements(const Value& v) {
    std::vector<double> out;
    if (v.Kind() != VALUE_ARRAY || v.v.pRefArray == nullptr || v.v.pRefArray->rowCount < 1) return out;
    const ArrayRow& row = v.v.pRefArray->rows[0];
    for (int i = 0; i < row.length; ++i) out.push_back(row.items[i].val);
    return out;
  }
  // Draws a 10 x 10 white square at the origin, then reads where it went.
  static bool LitAt(int x, int y) {
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    QueueRect(0, 0, 10, 10, 0xFFFFFFFFu);
    Graphics_Flush();
    return ScreenRGB(x, y) == Colour(255, 255, 255, 0);
  }
};

TEST_F(D3DTransformBuiltinsTest, TheWorldTransformMovesADrawnQuad) {
  Call("d3d_transform_set_translation", {100, 50, 0});
  EXPECT_TRUE(LitAt(105, 55));
  EXPECT_FALSE(LitAt(5, 5));
  EXPECT_EQ(1, Num("d3d_transform_stack_push"));
  EXPECT_EQ(0, Num("d3d_transform_stack_empty"));
  // Scaled by 2 after the move: the square covers (200, 100) .. (220, 120).
  Call("d3d_transform_add_scaling", {2, 2, 1});
  EXPECT_TRUE(LitAt(215, 115));
  EXPECT_FALSE(LitAt(105, 55));
  const std::vector<double> point = Elements(Call("d3d_transform_vertex", {1, 1, 0}));
  ASSERT_EQ(3u, point.size());
  EXPECT_DOUBLE_EQ(202, point[0]);
  EXPECT_DOUBLE_EQ(102, point[1]);
  // Turned a quarter about z first: x goes onto -y.
  Call("d3d_transform_set_rotation_z", {90});
  Call("d3d_transform_add_translation", {50, 150, 0});
  EXPECT_TRUE(LitAt(55, 145));
  EXPECT_FALSE(LitAt(55, 155));
  Call("d3d_transform_set_rotation_axis", {0, 0, 5, 90});
  Call("d3d_transform_add_translation", {50, 150, 0});
  EXPECT_TRUE(LitAt(55, 145));
  // Back to the pushed translation; the stack is then empty.
  EXPECT_EQ(1, Num("d3d_transform_stack_top"));
  EXPECT_TRUE(LitAt(105, 55));
  EXPECT_EQ(1, Num("d3d_transform_stack_pop"));
  EXPECT_EQ(1, Num("d3d_transform_stack_empty"));
  EXPECT_EQ(0, Num("d3d_transform_stack_pop"));
  EXPECT_EQ(0, Num("d3d_transform_stack_discard"));
  Call("d3d_transform_set_identity");
  EXPECT_TRUE(LitAt(5, 5));
}

// A model drawn through its built-in lands where the transform puts it.
TEST_F(D3DTransformBuiltinsTest, AModelDrawsThroughTheTransform) {
  const int32_t m = static_cast<int32_t>(Num("d3d_model_create"));
  Call("d3d_model_primitive_begin", {m, 5});
  Call("d3d_model_vertex_colour", {m, 0, 0, 0, 0x00FFFF, 1});
  Call("d3d_model_vertex_colour", {m, 10, 0, 0, 0x00FFFF, 1});
  Call("d3d_model_vertex_colour", {m, 0, 10, 0, 0x00FFFF, 1});
  Call("d3d_model_vertex_colour", {m, 10, 10, 0, 0x00FFFF, 1});
  Call("d3d_model_primitive_end", {m});
  Call("d3d_transform_set_translation", {100, 0, 0});
  Call("d3d_model_draw", {m, 20, 30, 0, -1});
  EXPECT_EQ(Colour(255, 255, 0, 0), ScreenRGB(125, 35));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(25, 35));
}

}  // namespace
