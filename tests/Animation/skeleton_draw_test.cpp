// Skeleton drawing through the real batcher and GL under Xvfb: the spinning
// arm drawn at three frames and read back, the vertices a slot writes (colour
// of attachment, slot and draw colour; one vertex per index), blend states
// set per slot and restored only with skeleton blend modes on, the dark
// colours a tint shader receives, clipping, and the outlines of the bounds.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Animation/Rig_Skeleton.h"
#include "Animation/Skeleton_Instance.h"
#include "Animation/Skeleton_Main.h"
#include "Animation/Skeleton_Sprite.h"
#include "Animation/SkeletonFixtures.h"
#include "Graphics/DrawRecorder.h"
#include "Graphics/Graphics_Main.h"
#include "Graphics/Graphics_Primitives.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Runner/GameData_State.h"

namespace {

using namespace skeleton_fixtures;

// Red on the left half of the page (the body), green on the right (the arm).
class SkeletonDrawTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    Animation_RegisterServices();
    g_Header.version2 = false;
    g_DrawDepth = 0;
    g_SkeletonBlendModes = false;
    png_ = TwoColourPNG(32, 32, 0x0000FF, 0x00FF00);
  }
  void TearDown() override { g_SkeletonBlendModes = false; }
  // The page texture reads its image from the record when it is first drawn,
  // as it reads the game data in the runner: the records live as long as the
  // test (a moved vector keeps its bytes where they are).
  bool Load(CSkeletonSprite* s, const std::string& json = kHeroJson) {
    const std::string atlas = kHeroAtlas;
    const std::vector<uint8_t>& area = records_.emplace_back(Record1(json, atlas, png_));
    return s->LoadFromRecord1(area.data(), area.size(), uint32_t(json.size()), uint32_t(atlas.size()),
                              uint32_t(png_.size()), 32, 32);
  }
  static std::vector<VertexTC> Vertices(const std::vector<RecordedBatch>& batches) {
    std::vector<VertexTC> out;
    for (const RecordedBatch& b : batches) out.insert(out.end(), b.tc.begin(), b.tc.end());
    return out;
  }
  // Loads one plain shader (index 0) from a file image holding its record
  // and chunk; its attributes are in_Position and in_Colour.
  static bool LoadShader(const char* vertex, const char* fragment) {
    std::vector<uint8_t> image(16, 0);
    auto text = [&](const char* t) {
      const uint32_t at = uint32_t(image.size());
      image.insert(image.end(), t, t + strlen(t) + 1);
      while (image.size() % 4 != 0) image.push_back(0);
      return at;
    };
    auto word = [&](uint32_t w) {
      uint8_t b[4];
      memcpy(b, &w, 4);
      image.insert(image.end(), b, b + 4);
    };
    const uint32_t name = text("shTint"), v = text(vertex), f = text(fragment), other = text("other");
    const uint32_t position = text("in_Position"), colour = text("in_Colour");
    const uint32_t record = uint32_t(image.size());
    for (uint32_t w : {name, 3u, other, other, v, f, other, other, 0u, 0u, 2u, position, colour}) word(w);
    const uint32_t chunk = uint32_t(image.size());
    word(1);
    word(record);
    return Shaders_Load(image.data() + chunk, uint32_t(image.size()) - chunk, image.data(), uint32_t(image.size()));
  }
  std::vector<uint8_t> png_;
  std::vector<std::vector<uint8_t>> records_;
};

// The arm (green, 40 long, from 10 right of the centre) turns with "spin": 0
// degrees at frame 0, 90 at frame 30 (1 s), 135 at frame 45; counter-clockwise
// on screen.
TEST_F(SkeletonDrawTest, AnAnimatedSkeletonDrawnAtThreeFrames) {
  CSkeletonSprite s;
  ASSERT_TRUE(Load(&s)) << Skeleton_ErrorText();
  CSkeletonInstance k(&s);
  k.SetAnimation("spin");
  struct Probe {
    float frame;
    int onX, onY;    // on the arm, 30 from the bone
    int offX, offY;  // where the arm was at frame 0
  } probes[] = {
      {0, 168, 128, 128, 88},
      {30, 138, 98, 168, 128},
      {45, 117, 107, 168, 128},
  };
  for (const Probe& p : probes) {
    ResetTo2D();
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    k.Update(nullptr, nullptr, p.frame, 128, 128, 1, 1, 0);
    k.skeleton->FindSlot("body")->attachment = nullptr;  // the arm alone
    s.DrawSkeleton(*k.skeleton, 0xFFFFFF, 1.0f);
    Graphics_Flush();
    EXPECT_EQ(Colour(0, 255, 0, 0), ScreenRGB(p.onX, p.onY)) << "frame " << p.frame;
    EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(p.offX, p.offY)) << "frame " << p.frame;
  }
  // The body: the red half of the page, 32 x 32 around the centre.
  ResetTo2D();
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  CSkeletonInstance whole(&s);
  whole.Update(nullptr, nullptr, 0, 128, 128, 1, 1, 0);
  s.DrawSkeleton(*whole.skeleton, 0xFFFFFF, 1.0f);
  Graphics_Flush();
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(118, 120));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(100, 128));
}

TEST_F(SkeletonDrawTest, VerticesCarryTheProductOfTheColoursAndDepth) {
  CSkeletonSprite s;
  ASSERT_TRUE(Load(&s)) << Skeleton_ErrorText();
  CSkeletonInstance k(&s);
  k.Update(nullptr, nullptr, 0, 50, 50, 1, 1, 0);
  RigSlot* arm = k.skeleton->FindSlot("arm");
  arm->colour = RigColour{1, 0.5f, 1, 0.5f};
  k.skeleton->FindSlot("body")->attachment = nullptr;
  g_DrawDepth = 7;
  DrawRecorder recorder;
  s.DrawSkeleton(*k.skeleton, 0x0000FF /* red only */, 0.5f);
  Graphics_Flush();
  std::vector<VertexTC> v = Vertices(recorder.Take());
  g_DrawDepth = 0;
  ASSERT_EQ(6u, v.size());  // a region: two triangles, one vertex per index
  // red 1 x 1 x 1 x 255, green 0.5 x 0 (draw colour), blue 0, alpha 0.5 x 0.5 x 255 = 63
  EXPECT_EQ(0x3F0000FFu, v[0].colour);
  EXPECT_EQ(7.0f, v[0].z);
  // The quad's indices 0 1 2 2 3 0: the first and last vertices are one corner.
  EXPECT_EQ(v[0].x, v[5].x);
  EXPECT_EQ(v[2].y, v[3].y);
}

TEST_F(SkeletonDrawTest, MeshesWriteOneVertexPerIndex) {
  // A fan of 10 triangles (30 indices) over 12 vertices on the arm's region.
  std::string vertices, uvs, triangles;
  for (int i = 0; i < 12; ++i) {
    const double a = i * 2 * 3.14159265 / 11;
    vertices += (i ? ", " : "") + std::to_string(i == 0 ? 0.0 : 20 * std::cos(a)) + ", " +
                std::to_string(i == 0 ? 0.0 : 20 * std::sin(a));
    uvs += (i ? ", " : "") + std::string("0.5, 0.5");
  }
  for (int t = 0; t < 10; ++t)
    triangles += (t ? ", " : "") + std::string("0, ") + std::to_string(t + 1) + ", " + std::to_string(t + 2);
  const std::string json = R"({"bones": [{"name": "root"}], "slots": [{"name": "m", "bone": "root",
      "attachment": "m"}], "skins": [{"name": "default", "attachments": {"m": {"m": {"type": "mesh", "path": "arm",
      "uvs": [)" + uvs + R"(], "vertices": [)" + vertices + R"(], "triangles": [)" + triangles + R"(]}}}}]})";
  CSkeletonSprite s;
  ASSERT_TRUE(Load(&s, json)) << Skeleton_ErrorText();
  CSkeletonInstance k(&s);
  k.Update(nullptr, nullptr, 0, 128, 128, 1, 1, 0);
  DrawRecorder recorder;
  s.DrawSkeleton(*k.skeleton, 0xFFFFFF, 1.0f);
  Graphics_Flush();
  EXPECT_EQ(30u, Vertices(recorder.Take()).size());
}

TEST_F(SkeletonDrawTest, BlendStatesChangeOnlyWithSkeletonBlendModes) {
  const std::string json = std::string(kHeroJson).replace(std::string(kHeroJson).find("\"attachment\": \"arm\","),
                                                           std::string("\"attachment\": \"arm\",").size(),
                                                           "\"attachment\": \"arm\", \"blend\": \"additive\",");
  CSkeletonSprite s;
  ASSERT_TRUE(Load(&s, json)) << Skeleton_ErrorText();
  CSkeletonInstance k(&s);
  k.Update(nullptr, nullptr, 0, 128, 128, 1, 1, 0);
  const int states[4] = {RS_SrcBlend, RS_DestBlend, RS_SrcBlendAlpha, RS_DestBlendAlpha};
  for (int i = 0; i < 4; ++i) RenderStateManager::SetRenderState(states[i], 10 + i);
  // Off: the states are neither changed nor restored (a first draw sends
  // the states and the texture, so the counted draw starts from a settled batch).
  DrawRecorder recorder;
  s.DrawSkeleton(*k.skeleton, 0xFFFFFF, 1.0f);
  Graphics_Flush();
  recorder.Take();
  s.DrawSkeleton(*k.skeleton, 0xFFFFFF, 1.0f);
  Graphics_Flush();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(10 + i), RenderStateManager::GetRenderState(states[i]));
  EXPECT_EQ(1u, recorder.Take().size());  // both slots in one batch
  // On: each slot's pair is set (the additive arm breaks the batch) and the
  // states come back afterwards.
  g_SkeletonBlendModes = true;
  s.DrawSkeleton(*k.skeleton, 0xFFFFFF, 1.0f);
  Graphics_Flush();
  std::vector<RecordedBatch> batches = recorder.Take();
  EXPECT_EQ(2u, batches.size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(uint32_t(10 + i), RenderStateManager::GetRenderState(states[i]));
  ResetTo2D();
}

TEST_F(SkeletonDrawTest, ClippingCutsTheSlotsUntilItsEndSlot) {
  // A clip of the left half (x < 0) from the slot "clip" to "arm": the arm,
  // which lies right of the bone, is cut away; the body after "arm" is not.
  const std::string json = R"({"bones": [{"name": "root"}],
    "slots": [{"name": "clip", "bone": "root", "attachment": "clip"}, {"name": "arm", "bone": "root",
               "attachment": "arm"}, {"name": "body", "bone": "root", "attachment": "body"}],
    "skins": [{"name": "default", "attachments": {
      "clip": {"clip": {"type": "clipping", "end": "arm", "vertices": [-100, -100, 0, -100, 0, 100, -100, 100]}},
      "arm": {"arm": {"x": 20, "width": 40, "height": 8}},
      "body": {"body": {"x": 40, "width": 8, "height": 8}}}}]})";
  CSkeletonSprite s;
  ASSERT_TRUE(Load(&s, json)) << Skeleton_ErrorText();
  CSkeletonInstance k(&s);
  k.Update(nullptr, nullptr, 0, 128, 128, 1, 1, 0);
  ResetTo2D();
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  s.DrawSkeleton(*k.skeleton, 0xFFFFFF, 1.0f);
  Graphics_Flush();
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(148, 128));   // the clipped arm
  EXPECT_EQ(Colour(255, 0, 0, 0), ScreenRGB(168, 128));  // the body after the clip ended
  ASSERT_NE(nullptr, s.clipper);
  EXPECT_FALSE(s.clipper->IsClipping());
}

TEST_F(SkeletonDrawTest, BoundsOutlinesAreDrawnInTheDrawColour) {
  CSkeletonSprite s;
  ASSERT_TRUE(Load(&s)) << Skeleton_ErrorText();
  ResetTo2D();
  Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
  const uint32_t saved = g_DrawColour;
  g_DrawColour = 0xFFFFFFFFu;
  s.DrawCollision(nullptr, nullptr, 0, 128, 128, 1, 1, 0);
  Graphics_Flush();
  g_DrawColour = saved;
  // The hit box from 112 to 144: its left edge is drawn, its inside is not.
  EXPECT_EQ(Colour(255, 255, 255, 0), ScreenRGB(112, 128));
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(128, 128));
}

// While a shader is set the outlines go into the batch as textured line
// vertices (texture coordinates 0, 0) on the texture plain lines use, in the
// draw colour and alpha at the draw depth; without one they are plain lines.
TEST_F(SkeletonDrawTest, BoundsOutlinesUnderAShaderAreTexturedLines) {
  const char* vertex =
      "#version 120\n"
      "attribute vec3 in_Position;\n"
      "attribute vec4 in_Colour;\n"
      "uniform mat4 ts_Matrices[5];\n"
      "void main() { gl_Position = ts_Matrices[4] * vec4(in_Position, 1.0); }\n";
  const char* fragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
  ASSERT_TRUE(LoadShader(vertex, fragment));
  CSkeletonSprite s;
  ASSERT_TRUE(Load(&s)) << Skeleton_ErrorText();
  const bool madeWhite = Graphics_WhiteTexture() == nullptr;
  if (madeWhite) Texture_CreateWhite();
  ASSERT_NE(nullptr, Graphics_WhiteTexture());
  ResetTo2D();
  const uint32_t savedColour = g_DrawColour;
  const uint8_t savedAlpha = g_DrawAlpha;
  g_DrawColour = 0x00345678u;
  g_DrawAlpha = 0x80;
  g_DrawDepth = 5;
  std::vector<RecordedBatch> plain, shaded;
  {
    DrawRecorder recorder;
    s.DrawCollision(nullptr, nullptr, 0, 128, 128, 1, 1, 0);
    plain = recorder.Take();
    Shader_Set(0);
    s.DrawCollision(nullptr, nullptr, 0, 128, 128, 1, 1, 0);
    shaded = recorder.Take();
    Shader_Reset();
  }
  Shaders_Free();
  const CGLTexture* white = Graphics_WhiteTexture();
  if (madeWhite) Texture_FreeWhite();
  g_DrawColour = savedColour;
  g_DrawAlpha = savedAlpha;
  g_DrawDepth = 0;
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(shaded.empty());
  EXPECT_EQ(kLayoutColour, plain[0].layout);
  size_t vertices = 0;
  for (const RecordedBatch& b : shaded) {
    EXPECT_EQ(kPrLineList, b.type);
    EXPECT_EQ(kLayoutTextured, b.layout);
    EXPECT_EQ(white, b.texture);
    for (const VertexTC& v : b.tc) {
      EXPECT_EQ(0.0f, v.u);
      EXPECT_EQ(0.0f, v.v);
      EXPECT_EQ(0x80345678u, v.colour);
      EXPECT_EQ(5.0f, v.z);
    }
    vertices += b.tc.size();
  }
  // The box's four sides and the hit box's four edges, two vertices each.
  EXPECT_EQ(16u, vertices);
}

// A shader with the dark-colour uniform: each slot's dark colour (times the
// draw colour) reaches it, zeros for a slot without one.
TEST_F(SkeletonDrawTest, TheTintBlackUniformCarriesEachSlotsDarkColour) {
  const char* vertex =
      "#version 120\n"
      "attribute vec3 in_Position;\n"
      "attribute vec4 in_Colour;\n"
      "uniform mat4 ts_Matrices[5];\n"
      "void main() { gl_Position = ts_Matrices[4] * vec4(in_Position, 1.0); }\n";
  const char* fragment =
      "#version 120\n"
      "uniform vec4 ts_SpineTintBlackColour;\n"
      "void main() { gl_FragColor = vec4(ts_SpineTintBlackColour.rgb, 1.0); }\n";
  ASSERT_TRUE(LoadShader(vertex, fragment));
  const std::string json = std::string(kHeroJson).replace(std::string(kHeroJson).find("\"color\": \"ffffffff\""),
                                                           std::string("\"color\": \"ffffffff\"").size(),
                                                           "\"color\": \"ffffffff\", \"dark\": \"ff8000\"");
  CSkeletonSprite s;
  ASSERT_TRUE(Load(&s, json)) << Skeleton_ErrorText();
  CSkeletonInstance k(&s);
  k.Update(nullptr, nullptr, 0, 128, 128, 1, 1, 0);
  ResetTo2D();
  Graphics_Clear(0xFFFF0000u, 0, 3, 1.0f);  // blue
  Shader_Set(0);
  s.DrawSkeleton(*k.skeleton, 0xFFFFFF, 1.0f);
  Graphics_Flush();
  Shader_Reset();
  Shaders_Free();
  EXPECT_EQ(Colour(255, 128, 0, 0), ScreenRGB(168, 128));  // the arm: its dark colour
  EXPECT_EQ(Colour(0, 0, 0, 0), ScreenRGB(118, 120));      // the body: none, zeros
  EXPECT_EQ(Colour(0, 0, 255, 0), ScreenRGB(20, 20));      // nothing drawn there
}

}  // namespace
