// The graphics family and the gpu_ built-ins through the real function table:
// the registration order with the other families' runs in their places, the
// colour and draw-state built-ins, and the render-state manager seen through
// gpu_get_state / gpu_set_state and the state stack.
#include <cmath>
#include <string>
#include <vector>

#include "DsTestSupport.h"
#include "Function/Function_Graphic.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_RenderState.h"
#include "Javascript/RefArray.h"

using namespace dstest;

namespace {

// Registers a name with no handler, so the index it receives shows where in the table
// Graphic_Register called this link. The "~" names are there to be looked up, not run.
void MarkTextureGroups() { Function_Add("~texture_groups", nullptr, 0, -1); }
void MarkTiles() { Function_Add("~tiles", nullptr, 0, -1); }
void MarkSkeletons() { Function_Add("~skeletons", nullptr, 0, -1); }

class GraphicFamilyTest : public DsTest {
 protected:
  // The table is cleared after the base SetUp so that this family starts at index 0. The links go
  // in before Graphic_Register because it calls them partway through its own names.
  void SetUp() override {
    DsTest::SetUp();
    Function_Clear();
    GraphicFamilyLinks links;
    links.textureGroups = MarkTextureGroups;
    links.tiles = MarkTiles;
    links.skeletons = MarkSkeletons;
    Graphic_Register(links);
    Gpu_RegisterAlphaBlend();
    Gpu_RegisterFlush();
    Gpu_RegisterState();
    // The count is taken before DS_Register, so the ds_map names that the state test needs stay
    // out of the expected total.
    count_ = Function_Count();
    DS_Register();
    // The manager is reached through static calls, so its states and stack outlive one test's
    // fixture object. Entries an earlier test left on the stack have to be popped as well.
    RenderStateManager::Reset();
    while (RenderStateManager::StackDepth() > 0) RenderStateManager::RestoreStates();
    Draw_ResetColour();
  }
  void TearDown() override {
    RenderStateManager::Reset();
    Draw_ResetColour();
    DsTest::TearDown();
  }
  // EXPECT_TRUE does not stop the test, so an unknown name is logged here and the caller still
  // goes on with an index.
  static int32_t Id(const char* name) {
    int32_t index = -1;
    EXPECT_TRUE(Function_Find(name, &index)) << name;
    return index;
  }
  // Copies row 0 of an array result as plain numbers. Anything that is not an array, or has no
  // rows, gives an empty vector, so a comparison fails instead of reading through a null pointer.
  static std::vector<double> Elements(const Value& v) {
    std::vector<double> out;
    if (v.Kind() != VALUE_ARRAY || v.v.pRefArray == nullptr) return out;
    if (v.v.pRefArray->rowCount < 1) return out;
    const ArrayRow& row = v.v.pRefArray->rows[0];
    for (int i = 0; i < row.length; ++i) out.push_back(row.items[i].val);
    return out;
  }
  int32_t count_ = 0;
};

TEST_F(GraphicFamilyTest, RegistersItsNamesInOrderWithTheOtherFamiliesRunsInPlace) {
  // 245 names of this family, the three marks, then 2 + 2 + 76 gpu and flush names.
  EXPECT_EQ(245 + 3 + 80, count_);
  EXPECT_EQ(0, Id("display_get_width"));
  // The checks below pin the joins between runs: the last name of one run plus 1 must be the first
  // name of the next. Inserting a name at a join, or moving a run, breaks the matching line.
  EXPECT_EQ(Id("draw_getpixel_ext") + 1, Id("draw_set_color"));
  EXPECT_EQ(Id("draw_clear_alpha") + 1, Id("draw_point"));
  EXPECT_EQ(Id("draw_vertex_texture_colour") + 1, Id("sprite_get_uvs"));
  EXPECT_EQ(Id("texture_set_priority") + 1, Id("~texture_groups"));
  EXPECT_EQ(Id("~texture_groups") + 1, Id("draw_get_font"));
  EXPECT_EQ(Id("draw_text_ext_transformed_colour") + 1, Id("collision_shape"));
  EXPECT_EQ(Id("draw_background_tiled_ext") + 1, Id("shader_enable_corner_id"));
  EXPECT_EQ(Id("shader_enable_corner_id") + 1, Id("~tiles"));
  EXPECT_EQ(Id("~tiles") + 1, Id("surface_create"));
  EXPECT_EQ(Id("surface_copy_part") + 1, Id("~skeletons"));
  EXPECT_EQ(Id("~skeletons") + 1, Id("draw_enable_swf_aa"));
  // The step of 2 leaves room for exactly one name between these two, and the step of 3 after
  // gpu_push_state leaves room for two.
  EXPECT_EQ(Id("draw_enable_swf_aa") + 2, Id("draw_get_swf_aa_level"));
  EXPECT_EQ(Id("draw_get_swf_aa_level") + 1, Id("Zarq_EnableAlphaBlend"));
  EXPECT_EQ(Id("draw_flush") + 1, Id("gpu_set_blendenable"));
  EXPECT_EQ(Id("gpu_push_state") + 3, Id("gpu_set_state"));

  struct Pair {
    const char* a;
    const char* b;
  };
  // Both spellings of a pair must lead to the same handler pointer, though each has its own table
  // entry.
  for (Pair p : {Pair{"draw_set_colour", "draw_set_color"}, Pair{"make_color", "make_colour_rgb"},
                 Pair{"window_get_color", "window_get_colour"}, Pair{"draw_text_ext_color", "draw_text_ext_colour"},
                 Pair{"draw_vertex_texture_color", "draw_vertex_texture_colour"},
                 Pair{"gpu_set_texfilter", "gpu_set_tex_filter"}, Pair{"draw_enable_alphablend", "Zarq_EnableAlphaBlend"}}) {
    EXPECT_EQ(Function_Entry(Id(p.a))->handler, Function_Entry(Id(p.b))->handler) << p.a;
  }
  // Two missing handlers would also compare equal in the loop above; a setter and a getter that
  // differ show that the comparison can tell entries apart.
  EXPECT_NE(Function_Entry(Id("draw_set_colour"))->handler, Function_Entry(Id("draw_get_colour"))->handler);
  struct Count {
    const char* name;
    int args;
  };
  // An argCount of -1 belongs to a built-in that takes varying counts: gpu_set_fog accepts one
  // array or four values and reports wrong counts itself.
  for (Count c : {Count{"draw_healthbar", 11}, Count{"draw_sprite_general", 16}, Count{"draw_surface_general", 15},
                  Count{"screen_save_part", 5}, Count{"gpu_set_fog", -1}, Count{"draw_text_ext_transformed_color", 13}})
    EXPECT_EQ(c.args, Function_Entry(Id(c.name))->argCount) << c.name;
}

TEST_F(GraphicFamilyTest, DrawColourAndAlpha) {
  struct Case {
    double alpha, back;
  };
  // Alpha is clamped to 0..1 and kept as a byte: 0.5 * 255 = 127.5 is cut to 127, so 127/255 comes
  // back, not 0.5.
  for (Case c : {Case{2, 1}, Case{-1, 0}, Case{0.5, 127.0 / 255.0}, Case{1, 1}}) {
    Call("draw_set_alpha", {c.alpha});
    EXPECT_FLOAT_EQ(static_cast<float>(c.back), static_cast<float>(Num("draw_get_alpha"))) << c.alpha;
  }
  // Colour and alpha are set one after the other to show that a new colour leaves the alpha byte
  // at 127.
  Call("draw_set_alpha", {0.5});
  Call("draw_set_colour", {0x123456});
  EXPECT_EQ(0x123456, Num("draw_get_colour"));
  EXPECT_FLOAT_EQ(127.0f / 255.0f, static_cast<float>(Num("draw_get_alpha")));
  // The getter gives back 24 bits, so -1 reads as 0xFFFFFF with no alpha bits in it.
  Call("draw_set_color", {-1});
  EXPECT_EQ(0xFFFFFF, Num("draw_get_color"));
}

TEST_F(GraphicFamilyTest, ColourMakingAndTakingApart) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    double expected;
  };
  // Red sits in the low byte and blue in the high one, so 16711680 is 255 << 16. make_colour_rgb
  // does not clamp: red 256 spills into green. In the hsv rows 65793 is 0x010101, so 128 * 65793
  // is grey 128, reached from saturation -5 because that counts as 0. Hue runs over 255, putting
  // green at 85. A half merge of 0 and 255 rounds 127.5 up to 128, unlike the draw alpha. The last
  // row would reach 128 + 3 * 64 = 320 and stops at 255.
  const Case cases[] = {
      {"make_colour_rgb", {255, 0, 0}, 255},
      {"make_colour_rgb", {256, 0, 0}, 256},
      {"make_color", {0, 1, 0}, 256},
      {"colour_get_blue", {16711680}, 255},
      {"color_get_green", {0x00AB00}, 0xAB},
      {"colour_get_red", {0x1234FF}, 0xFF},
      {"make_colour_hsv", {0, 0, 255}, 16777215},
      {"make_colour_hsv", {300, -5, 128}, 128 * 65793},
      {"make_color_hsv", {255, 0, 128}, 128 * 65793},
      // NaN components count as 0: red, grey at saturation 0, black.
      {"make_colour_hsv", {std::nan(""), 255, 255}, 255},
      {"make_colour_hsv", {0, std::nan(""), 255}, 16777215},
      {"make_colour_hsv", {0, 255, std::nan("")}, 0},
      {"colour_get_hue", {255}, 0},
      {"colour_get_saturation", {255}, 255},
      {"colour_get_value", {255}, 255},
      {"colour_get_hue", {65280}, 85},
      {"merge_colour", {0, 16777215, 0.5}, 8421504},
      {"merge_color", {0x0000FF, 0xFF0000, 0}, 0x0000FF},
      // Amounts past 0..1 stop at each channel's ends.
      {"merge_colour", {0, 16777215, 1.2}, 16777215},
      {"merge_colour", {0, 16777215, -0.5}, 0},
      {"merge_colour", {0x0000FF, 0, 2}, 0},
      {"merge_colour", {0x000080, 0x0000C0, 3}, 0x0000FF},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.expected, Num(c.name, c.args), 1e-4) << c.name;
}

TEST_F(GraphicFamilyTest, BlendModesReachTheRenderStatesAndReadBack) {
  struct Case {
    int mode;
    uint32_t src, dest;
    int back;
  };
  // Mode 7 is not a known mode and falls back to the factors of mode 0, so it also reads back as
  // 0.
  for (Case c : {Case{0, 5, 6, 0}, Case{1, 5, 2, 1}, Case{2, 5, 4, 2}, Case{3, 1, 4, 3}, Case{7, 5, 6, 0}}) {
    Call("draw_set_blend_mode", {c.mode});
    EXPECT_EQ(c.src, RenderStateManager::GetRenderState(RS_SrcBlend)) << c.mode;
    EXPECT_EQ(c.dest, RenderStateManager::GetRenderState(RS_DestBlend)) << c.mode;
    EXPECT_EQ(c.back, Num("gpu_get_blendmode")) << c.mode;
    Call("gpu_set_blendmode", {c.mode});
    EXPECT_EQ(c.back, Num("gpu_get_blendmode")) << c.mode;
    // A plain blend mode gives the alpha channel the same factors as the colour, so the source and
    // destination pair appears twice.
    EXPECT_EQ((std::vector<double>{double(c.src), double(c.dest), double(c.src), double(c.dest)}),
              Elements(Call("gpu_get_blendmode_ext_sepalpha")));
  }
  // The colour factors 5, 6 are those of mode 0, but with a separate alpha pair of 2, 2 no single
  // mode describes the state and the getter answers -1.
  Call("gpu_set_blendmode_ext_sepalpha", {5, 6, 2, 2});
  EXPECT_EQ(-1, Num("gpu_get_blendmode"));
  EXPECT_EQ(1u, RenderStateManager::GetRenderState(RS_SepAlphaEnable));
  Call("draw_set_colour_write_enable", {1, 0, 1, 0});
  EXPECT_EQ((std::vector<double>{1, 0, 1, 0}), Elements(Call("gpu_get_colourwriteenable")));
  // The reference value is held as an unsigned 32-bit number, so -2 comes back as 2^32 - 2 =
  // 4294967294.
  Call("draw_set_alpha_test_ref_value", {-2});
  EXPECT_EQ(4294967294.0, Num("draw_get_alpha_test_ref_value"));
  // Levels above 1 are cut to 1, while a fraction such as 0.25 is kept exactly.
  Call("draw_set_swf_aa_level", {3});
  EXPECT_EQ(1, Num("draw_get_swf_aa_level"));
  Call("draw_set_swf_aa_level", {0.25});
  EXPECT_EQ(0.25, Num("draw_get_swf_aa_level"));
}

TEST_F(GraphicFamilyTest, GpuSettersTakeArraysAndRefuseWrongCounts) {
  Value fog;
  RValue_MakeArray(&fog.v);
  // The array holds the same values in the same order as the four-argument form: enable, colour,
  // start, end.
  const double parts[] = {1, 0x00FF00, 10.5, 200};
  for (int i = 0; i < 4; ++i) {
    RValue x;
    RValue_MakeReal(&x, parts[i]);
    Array_SetElement(&fog.v, &x, i);
  }
  // The setter returns -1 on success too, so the return value cannot signal a refusal; the cases
  // below therefore check the reported message.
  EXPECT_EQ(-1, Num("gpu_set_fog", {fog}));
  // The stored colour gains a full alpha byte: 0x00FF00 reads back as 0xFF00FF00.
  EXPECT_EQ((std::vector<double>{1, double(0xFF00FF00u), 10.5, 200}), Elements(Call("gpu_get_fog")));
  // Turning fog off changes the enable flag and ignores the other three arguments, so the earlier
  // colour, start and end remain.
  Call("gpu_set_fog", {0, 0xFF, 1, 2});
  EXPECT_EQ((std::vector<double>{0, double(0xFF00FF00u), 10.5, 200}), Elements(Call("gpu_get_fog")));

  EXPECT_EQ(-1, Num("gpu_set_fog", {1, 2}));
  EXPECT_TRUE(Reported("gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"));
  // A single argument is taken to be the array form, so a lone number fails as an invalid array
  // and not as a wrong count.
  EXPECT_EQ(-1, Num("gpu_set_fog", {5}));
  EXPECT_TRUE(Reported("gpu_set_fog() - invalid array (must be 4 values)"));
  EXPECT_EQ(0, Num("gpu_get_zfunc", {1}));
  EXPECT_TRUE(Reported("gpu_get_zfunc() - shouldn't take any arguments"));
  // The message carries the texmipbias spelling although the call used tex_mip_bias, so the text
  // must be matched in that form.
  EXPECT_EQ(-1, Num("gpu_get_tex_mip_bias_ext"));
  EXPECT_TRUE(Reported("gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"));
  Call("gpu_set_zwriteenable", {1, 2});
  EXPECT_TRUE(Reported("gpu_set_zwriteenable() - wrong number of parameters (takes a single true\\false parameter)"));

  // Anisotropy outside 1..16 changes nothing; the _ext form tests the stage after the value.
  Call("gpu_set_tex_max_aniso", {4});
  // 17 is past the upper limit and stage 9 does not exist, so both calls leave the 4 in place. The
  // valid call for stage 3 then changes that stage without touching what the plain getter reads.
  Call("gpu_set_tex_max_aniso", {17});
  Call("gpu_set_tex_max_aniso_ext", {9, 8});
  Call("gpu_set_tex_max_aniso_ext", {3, 8});
  EXPECT_EQ(4, Num("gpu_get_tex_max_aniso"));
  EXPECT_EQ(8, Num("gpu_get_tex_max_aniso_ext", {3}));
  EXPECT_EQ(-1, Num("gpu_get_tex_max_aniso_ext", {8}));
  Call("gpu_set_texrepeat", {0});
  Call("gpu_set_texrepeat_ext", {2, 1});
  EXPECT_EQ(1, Num("gpu_get_texrepeat_ext", {2}));
  EXPECT_EQ(0, Num("gpu_get_tex_repeat"));
  // texture_set_interpolation_ext outside stages 0..7 changes nothing.
  Call("gpu_set_tex_filter", {0});
  Call("texture_set_interpolation_ext", {9, 1});
  Call("texture_set_interpolation_ext", {-1, 1});
  // Every stage is checked, since a stage of 9 or -1 that was wrapped or masked would land on a
  // valid one.
  for (int stage = 0; stage < kSamplerStages; ++stage) EXPECT_EQ(0, Num("gpu_get_texfilter_ext", {stage})) << stage;
  Call("texture_set_interpolation_ext", {4, 1});
  EXPECT_EQ(1, Num("gpu_get_tex_filter_ext", {4}));
}

TEST_F(GraphicFamilyTest, StateMapRoundTripsEveryKey) {
  // Fractions and a negative number are among the values so that float states are shown to pass
  // through the map without being rounded to integers.
  Call("gpu_set_blendmode_ext_sepalpha", {3, 4, 7, 8});
  Call("gpu_set_fog", {1, 0x336699, 2.5, 99.25});
  Call("gpu_set_alphatestref", {77});
  Call("gpu_set_tex_mip_bias_ext", {5, -1.5});
  Call("gpu_set_tex_max_aniso_ext", {6, 12});
  RenderStateSnapshot before{};
  // The manager is read state by state into the snapshot. Sampler states lie stage after stage, so
  // i / kSamplerStatesPerStage is the stage and the remainder is the state within it.
  for (int i = 0; i < kRenderStateCount; ++i) before.render[i] = RenderStateManager::GetRenderState(i);
  for (int i = 0; i < kSamplerStateCount; ++i)
    before.sampler[i] = RenderStateManager::GetSamplerState(i / kSamplerStatesPerStage, i % kSamplerStatesPerStage);

  const int32_t map = static_cast<int32_t>(Num("gpu_get_state"));
  ASSERT_NE(nullptr, DSMap_Get(map));
  // The size is exact, so adding or removing a named state means changing this number. Sampler
  // keys end in their stage digit, as in mipbias5.
  EXPECT_EQ(98, DSMap_Get(map)->Size());
  EXPECT_EQ(-1.5, Num("ds_map_find_value", {map, "mipbias5"}));
  EXPECT_EQ(12, Num("ds_map_find_value", {map, "maxaniso6"}));
  EXPECT_EQ(99.25, Num("ds_map_find_value", {map, "fogend"}));

  // The states are moved away from the saved ones first, so that the comparison below depends on
  // gpu_set_state writing them back.
  RenderStateManager::Reset();
  Call("gpu_set_blendmode", {1});
  EXPECT_EQ(-1, Num("gpu_set_state", {map}));
  for (int i = 0; i < kRenderStateCount; ++i) {
    // A state without a name has no key in the map, so it is not carried over and cannot be
    // compared.
    if (RenderState_Names[i] == nullptr) continue;
    EXPECT_EQ(before.render[i], RenderStateManager::GetRenderState(i)) << RenderState_Names[i];
  }
  for (int i = 0; i < kSamplerStateCount; ++i)
    EXPECT_EQ(before.sampler[i],
              RenderStateManager::GetSamplerState(i / kSamplerStatesPerStage, i % kSamplerStatesPerStage))
        << i;

  // Keys naming nothing, or a stage outside 0..7, are passed over.
  Call("ds_map_add", {map, "magfilter9", 1});
  Call("ds_map_add", {map, "nothing", 1});
  // A valid key changed alongside the two useless ones shows that loading carries on past them.
  Call("ds_map_replace", {map, "zfunc", 6});
  Call("gpu_set_state", {map});
  EXPECT_EQ(6, Num("gpu_get_zfunc"));
  Call("gpu_set_state", {12345});
  EXPECT_TRUE(Reported("gpu_set_state() - ds_map index is invalid"));
}

TEST_F(GraphicFamilyTest, PopBelowTheBottomRestoresItAndSaysSoEachTime) {
  // Mode 1 is what gets pushed; the changes to blend mode and write mask after the push must both
  // be undone by the pop.
  Call("gpu_set_blendmode", {1});
  Call("gpu_push_state");
  Call("gpu_set_blendmode", {3});
  Call("gpu_set_colourwriteenable", {1, 1, 0, 1});
  Call("gpu_pop_state");
  EXPECT_EQ(1, Num("gpu_get_blendmode"));
  EXPECT_EQ((std::vector<double>{1, 1, 1, 1}), Elements(Call("gpu_get_colourwriteenable")));
  // The stack is now at its bottom. Mode 2 is set without a push, so a further pop must bring back
  // mode 1 from the bottom entry.
  Call("gpu_set_blendmode", {2});
  // This message goes to standard output and not through the error report, so the output is
  // captured around the two pops.
  testing::internal::CaptureStdout();
  Call("gpu_pop_state");
  Call("gpu_pop_state");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(1, Num("gpu_get_blendmode")) << "the bottom entry, as pushed";
  EXPECT_EQ((std::vector<double>{1, 1, 1, 1}), Elements(Call("gpu_get_colourwriteenable")));
  const std::string message = "Attempting to drop below bottom of GPU state stack";
  ASSERT_NE(std::string::npos, out.find(message)) << out;
  // Searching again from one character past the first match proves that the second pop printed the
  // message as well.
  EXPECT_NE(std::string::npos, out.find(message, out.find(message) + 1)) << out;
}

}  // namespace
