// The 3D family's registration by data format: older-format games get the
// d3d_ block (89 names in a fixed order) and then the matrix block, newer ones
// the matrix block first and then the GPU-state and matrix-stack names.
#include <gtest/gtest.h>

#include "Code/Code_Function.h"
#include "Graphics/Graphics_Primitives.h"
#include "Linux/Tessarine.h"
#include "Runner/GameData_State.h"

namespace {

int32_t Id(const char* name) {
  int32_t index = -1;
  return Function_Find(name, &index) ? index : -1;
}

class D3DRegistrationTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_Header.version2 = saved_;
    Function_Clear();
    Draw_ResetColour();
  }
  void RegisterFor(bool newer) {
    Function_Clear();
    g_Header.version2 = newer;
    D3D_RegisterFamily();
  }
  bool saved_ = g_Header.version2;
};

TEST_F(D3DRegistrationTest, OlderFormatGamesGetTheD3DBlockInOrder) {
  RegisterFor(false);
  EXPECT_EQ(0, Id("d3d_start"));
  EXPECT_EQ(-1, Id("gpu_set_blendmode"));
  EXPECT_EQ(-1, Id("matrix_stack_push"));
  EXPECT_EQ(-1, Id("draw_light_enable"));
  EXPECT_EQ(88, Id("draw_enable_alphablend"));
  EXPECT_EQ(Id("draw_enable_alphablend") + 1, Id("matrix_get"));
  EXPECT_EQ(Id("d3d_set_projection_perspective") + 1, Id("d3d_transform_set_identity"));
  EXPECT_EQ(Id("d3d_transform_vertex") + 1, Id("d3d_model_create"));
  EXPECT_EQ(Id("d3d_model_floor") + 1, Id("d3d_light_define_ambient"));
  EXPECT_EQ(89 + 14, Function_Count());
  // Aliases share their handler; the model recorders take the model first.
  EXPECT_EQ(Function_Entry(Id("d3d_model_vertex_color"))->handler,
            Function_Entry(Id("d3d_model_vertex_colour"))->handler);
  EXPECT_EQ(11, Function_Entry(Id("d3d_model_vertex_normal_texture_colour"))->argCount);
  EXPECT_EQ(3, Function_Entry(Id("d3d_transform_vertex"))->argCount);
}

TEST_F(D3DRegistrationTest, NewerFormatGamesGetTheGpuNamesInstead) {
  RegisterFor(true);
  EXPECT_EQ(-1, Id("d3d_start"));
  EXPECT_EQ(-1, Id("d3d_model_create"));
  EXPECT_EQ(0, Id("matrix_get"));
  EXPECT_NE(-1, Id("gpu_set_blendmode"));
  EXPECT_NE(-1, Id("matrix_stack_push"));
  EXPECT_EQ(0xFFFFFFFFu, Draw_GetColour());
}

}  // namespace
