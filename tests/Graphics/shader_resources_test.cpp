// The game's shaders: the SHDR chunk read from an image, shaders compiled on a
// real GL context, drawing through a shader whose uniforms are set by name
// (read back from the window), the uniform setters' counts, the pending and
// current shader, and the light environment.
#include <cstring>
#include <string>
#include <vector>

#include "Graphics/Graphics_Shader.h"
#include "QuietErrors.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"

namespace {

const char* const kVertex =
    "#version 120\n"
    "attribute vec3 in_Position;\n"
    "attribute vec4 in_Colour;\n"
    "uniform mat4 ts_Matrices[5];\n"
    "varying vec4 v_colour;\n"
    "void main() { gl_Position = ts_Matrices[4] * vec4(in_Position, 1.0); v_colour = in_Colour; }\n";
// Draws u_tint times the vertex colour; the other uniforms are there to be set
// (read behind a test the compiler cannot drop).
const char* const kFragment =
    "#version 120\n"
    "uniform vec4 u_tint;\n"
    "uniform vec2 u_pair[2];\n"
    "uniform mat4 u_mats[2];\n"
    "uniform int u_count;\n"
    "uniform sampler2D ts_BaseTexture;\n"
    "varying vec4 v_colour;\n"
    "void main() {\n"
    "  gl_FragColor = v_colour * u_tint;\n"
    "  if (u_count == -12345)\n"
    "    gl_FragColor = vec4(u_pair[0], u_pair[1]) + u_mats[0][0] + u_mats[1][0] + texture2D(ts_BaseTexture, vec2(0.5));\n"
    "}\n";

// A file image holding shader records and an SHDR chunk at its end.
class ShaderImage {
 public:
  ShaderImage() : bytes_(16, 0) {}
  uint32_t Text(const char* text) {
    if (text == nullptr) return 0;
    uint32_t at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), text, text + strlen(text) + 1);
    Align();
    return at;
  }
  void Word(uint32_t w) {
    uint8_t b[4];
    memcpy(b, &w, 4);
    bytes_.insert(bytes_.end(), b, b + 4);
  }
  // A record; `blocks` < 0 writes the plain form.
  uint32_t Shader(const char* name, const char* vertex, const char* fragment, std::vector<const char*> attributes,
                  int blocks = -1) {
    uint32_t n = Text(name), v = Text(vertex), f = Text(fragment), other = Text("other target");
    std::vector<uint32_t> names;
    for (const char* a : attributes) names.push_back(Text(a));
    uint32_t at = static_cast<uint32_t>(bytes_.size());
    Word(n);
    Word(blocks < 0 ? 3u : (3u | 0x80000000u));
    const uint32_t pairs[8] = {other, other, v, f, other, other, 0, 0};
    for (uint32_t p : pairs) Word(p);
    Word(static_cast<uint32_t>(names.size()));
    for (uint32_t a : names) Word(a);
    if (blocks >= 0) {
      Word(static_cast<uint32_t>(blocks));
      for (int k = 0; k < 4 && blocks >= 1; ++k) {
        Word(other);
        Word(13);
      }
      for (int k = 0; k < 4 && blocks >= 2; ++k) Word(other);
    }
    return at;
  }
  // Appends the chunk; returns its offset.
  uint32_t Chunk(const std::vector<uint32_t>& offsets, uint32_t claimedCount = UINT32_MAX) {
    uint32_t at = static_cast<uint32_t>(bytes_.size());
    Word(claimedCount != UINT32_MAX ? claimedCount : static_cast<uint32_t>(offsets.size()));
    for (uint32_t o : offsets) Word(o);
    chunk_ = at;
    return at;
  }
  bool Load() {
    return Shaders_Load(bytes_.data() + chunk_, static_cast<uint32_t>(bytes_.size()) - chunk_, bytes_.data(),
                        static_cast<uint32_t>(bytes_.size()));
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  void Align() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  std::vector<uint8_t> bytes_;
  uint32_t chunk_ = 0;
};

const std::vector<const char*> kAttributes = {"in_Position", "in_Colour"};


class ShaderTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (IsSkipped()) return;
    ShaderImage& image = image_;
    uint32_t tint = image.Shader("shTint", kVertex, kFragment, kAttributes);
    uint32_t broken = image.Shader("shBroken", kVertex, "#version 120\nvoid main() { gl_FragColor = nope; }\n",
                                   kAttributes);
    image.Chunk({tint, 0, broken});
    ASSERT_TRUE(image.Load());
    QuietErrors_Begin();
  }
  void TearDown() override {
    Shader_Reset();
    Shaders_Free();
    QuietErrors_End();
    GLTest::TearDown();
  }
  // The current shader's uniform `name` read back from GL.
  std::vector<float> ReadFloats(const char* name, int n) {
    std::vector<float> out(16, -7.0f);
    const ShaderProgram* p = ShaderProgram_Get(Shader_Get(0)->program);
    glGetUniformfv(static_cast<GLuint>(p->program), glGetUniformLocation(static_cast<GLuint>(p->program), name),
                   out.data());
    out.resize(static_cast<size_t>(n));
    return out;
  }
  ShaderImage image_;
};

TEST_F(ShaderTest, RecordsBecomeTableEntriesAndAZeroOffsetTakesNoIndex) {
  ASSERT_EQ(Shader_Count(), 2);
  EXPECT_EQ(Shader_Find("shTint"), 0);
  EXPECT_EQ(Shader_Find("shBroken"), 1);
  EXPECT_EQ(Shader_Find("shNone"), -1);
  EXPECT_EQ(Shader_Find(nullptr), -1);
  const CShader* s = Shader_Get(0);
  EXPECT_EQ(s->type, 3);
  ASSERT_EQ(s->attributeCount, 2);
  EXPECT_STREQ(s->attributes[1], "in_Colour");
  EXPECT_STREQ(s->sources[0], "other target");
  EXPECT_EQ(s->blocks[0], nullptr);  // the plain form has no extension blocks
  EXPECT_EQ(s->errorText, nullptr);
  EXPECT_GE(s->program, 0);
  EXPECT_EQ(Shader_GetSamplerIndex(s, "ts_BaseTexture"), 0);
  EXPECT_EQ(Shader_GetSamplerIndex(s, "ts_basetexture"), -1);
  EXPECT_GE(s->uMatrices, 0);
  EXPECT_EQ(s->uAmbientColour, -1);
  EXPECT_EQ(Shader_Get(2), nullptr);
  EXPECT_EQ(Shader_Get(-1), nullptr);
}

TEST_F(ShaderTest, AShaderThatFailsToCompileStaysWithItsErrorText) {
  const CShader* s = Shader_Get(1);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->program, -1);
  ASSERT_NE(s->errorText, nullptr);
  EXPECT_NE(std::string(s->errorText), "");
  EXPECT_EQ(s->failingStage, 1);
  // Setting it falls back to the built-in programs: the vertex colour shows.
  Shader_Set(1);
  QueueRect(0, 0, 64, 64, Colour(0, 255, 0));
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(10, 10), Colour(0, 255, 0, 0));
}

TEST_F(ShaderTest, ExtendedRecordsKeepTheirBlocks) {
  ShaderImage image;
  uint32_t one = image.Shader("one", kVertex, kFragment, kAttributes, 1);
  uint32_t two = image.Shader("two", kVertex, kFragment, kAttributes, 2);
  uint32_t none = image.Shader("none", kVertex, kFragment, kAttributes, 0);
  image.Chunk({one, two, none});
  ASSERT_TRUE(image.Load());
  ASSERT_EQ(Shader_Count(), 3);
  EXPECT_NE(Shader_Get(0)->blocks[3], nullptr);
  EXPECT_EQ(Shader_Get(0)->blockSizes[3], 13u);
  EXPECT_EQ(Shader_Get(0)->moreBlocks[0], nullptr);
  EXPECT_NE(Shader_Get(1)->moreBlocks[1], nullptr);
  EXPECT_EQ(Shader_Get(2)->blocks[0], nullptr);
}

TEST_F(ShaderTest, DamagedChunksFailWithoutReadingOutsideTheImage) {
  struct Case {
    const char* what;
    std::vector<uint32_t> offsets;
    uint32_t claimed;
  };
  const Case cases[] = {
      {"count past the chunk", {}, 1000},
      {"record past the image", {0x7FFFFFF0u}, UINT32_MAX},
  };
  for (const Case& c : cases) {
    ShaderImage image;
    image.Chunk(c.offsets, c.claimed);
    EXPECT_FALSE(image.Load()) << c.what;
    EXPECT_EQ(Shader_Count(), 0) << c.what;
  }
  // A name whose text runs off the end of the image (no terminator).
  ShaderImage image;
  uint32_t record = image.Shader("x", kVertex, kFragment, kAttributes);
  image.Chunk({record});
  const uint32_t tail = static_cast<uint32_t>(image.Bytes().size());
  for (char c : {'a', 'b', 'c', 'd'}) image.Bytes().push_back(static_cast<uint8_t>(c));
  memcpy(image.Bytes().data() + record, &tail, 4);
  EXPECT_FALSE(image.Load());
}

TEST_F(ShaderTest, AUniformSetByNameTintsWhatIsDrawn) {
  Shader_Set(0);
  EXPECT_EQ(Shader_Current(), Shader_Get(0));
  const int tint = Shader_GetUniformIndex(Shader_Get(0), "u_tint");
  ASSERT_GE(tint, 0);
  const double red[4] = {1.0, 0.0, 0.0, 1.0};
  Shader_PrepareUniformChange();
  ASSERT_TRUE(Shader_SetUniformF(tint, 4, red));
  QueueRect(0, 0, 64, 64, Colour(255, 255, 255));
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(10, 10), Colour(255, 0, 0, 0));
  // Back to the built-in programs: the vertex colour alone.
  Shader_Reset();
  EXPECT_EQ(Shader_Current(), nullptr);
  QueueRect(0, 0, 64, 64, Colour(255, 255, 255));
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(10, 10), Colour(255, 255, 255, 0));
}

TEST_F(ShaderTest, SettingTheSameShaderTwiceCommitsOnce) {
  Shader_Set(0);
  QueueRect(0, 0, 8, 8, Colour(1, 2, 3));
  ASSERT_GT(g_Batch.count, 0);
  Shader_Set(0);  // no change: the queued vertices stay queued
  EXPECT_GT(g_Batch.count, 0);
  Shader_Set(-1);  // a change: committed at once, the batch flushed first
  EXPECT_EQ(g_Batch.count, 0);
  EXPECT_EQ(Shader_Current(), nullptr);
  Shader_Set(5);  // outside the table: reported, nothing changes
  EXPECT_EQ(Shader_Pending(), nullptr);
}

TEST_F(ShaderTest, UniformSettersSendTheCountsTheUniformTakes) {
  Shader_Set(0);
  const CShader* s = Shader_Get(0);
  const int tint = Shader_GetUniformIndex(s, "u_tint"), pair = Shader_GetUniformIndex(s, "u_pair"),
            mats = Shader_GetUniformIndex(s, "u_mats"), count = Shader_GetUniformIndex(s, "u_count");
  ASSERT_TRUE(tint >= 0 && pair >= 0 && mats >= 0 && count >= 0);

  // Four values for a vec2 send two.
  const double four[4] = {0.25, 0.5, 0.75, 1.0};
  EXPECT_TRUE(Shader_SetUniformF(pair, 4, four));
  EXPECT_EQ(ReadFloats("u_pair[0]", 2), (std::vector<float>{0.25f, 0.5f}));

  struct ArrayCase {
    std::vector<float> values;
    std::vector<float> second;  // u_pair[1] afterwards
    bool raised;
  };
  const ArrayCase arrays[] = {
      {{1, 2, 3, 4}, {3, 4}, false},
      {{5, 6, 7}, {7, 0}, false},       // the last partial element is completed with zeros
      {{9, 9, 9, 9, 9}, {7, 0}, true},  // too large: the fatal error, nothing sent
  };
  for (const ArrayCase& c : arrays) {
    QuietErrors_Take();
    EXPECT_TRUE(Shader_SetUniformFArray(pair, static_cast<int>(c.values.size()), c.values.data()));
    EXPECT_EQ(ReadFloats("u_pair[1]", 2), c.second) << c.values.size();
    // A fatal report: the message stands inside the report's frame.
    const std::string reported = QuietErrors_Take();
    EXPECT_EQ(c.raised, reported.find("shader_set_uniform_f_array: Array too large for shader") != std::string::npos)
        << reported;
    EXPECT_EQ(c.raised, !reported.empty()) << reported;
  }

  // 32 integers for a mat4[2] upload two matrices, as floats.
  std::vector<int32_t> ints(32);
  for (int i = 0; i < 32; ++i) ints[i] = i;
  EXPECT_TRUE(Shader_SetUniformIArray(mats, 32, ints.data()));
  EXPECT_EQ(ReadFloats("u_mats[1]", 16)[15], 31.0f);
  EXPECT_EQ(ReadFloats("u_mats[0]", 16)[1], 1.0f);

  const double seven[4] = {7.9, 0, 0, 0};
  EXPECT_TRUE(Shader_SetUniformI(count, 1, seven));
  GLint value = 0;
  glGetUniformiv(static_cast<GLuint>(ShaderProgram_Get(s->program)->program),
                 glGetUniformLocation(static_cast<GLuint>(ShaderProgram_Get(s->program)->program), "u_count"), &value);
  EXPECT_EQ(value, 7);

  // A matrix setter needs a uniform of four columns.
  float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_TRUE(Shader_SetUniformMatrix(mats, 1, identity));
  EXPECT_FALSE(Shader_SetUniformMatrix(pair, 1, identity));
  // Bad handles: false.
  for (int bad : {-1, 99}) EXPECT_FALSE(Shader_SetUniformF(bad, 1, four)) << bad;
  Shader_Reset();
  EXPECT_FALSE(Shader_SetUniformF(tint, 1, four));  // no current shader
}

TEST(Lights, DefinitionsRangesAndTheLightCount) {
  const LightEnvironment saved = g_LightEnv;
  Graphics_DefinePointLight(9, 0x0000FF, 1, 2, 3, 0);  // index 9 is light 1
  EXPECT_FLOAT_EQ(g_LightEnv.range[1], 0.001f);
  EXPECT_EQ(g_LightEnv.kind[1], 1);
  EXPECT_FLOAT_EQ(g_LightEnv.colour[1][0], 1.0f);
  EXPECT_FLOAT_EQ(g_LightEnv.position[1][3], 1.0f);
  Graphics_DefineDirectionalLight(0, 0x00FF00, 0, 0, 1);
  EXPECT_FLOAT_EQ(g_LightEnv.range[0], 1000000.0f);
  EXPECT_FLOAT_EQ(g_LightEnv.colour[0][1], 1.0f);
  Graphics_SetAmbientLight(0xFF0000);
  EXPECT_FLOAT_EQ(g_LightEnv.ambient[2], 1.0f);
  EXPECT_FLOAT_EQ(g_LightEnv.ambient[3], 1.0f);
  // Two directional and three point lights enabled: a count of three.
  for (int i = 0; i < 5; ++i) {
    if (i < 2) Graphics_DefineDirectionalLight(i, 0xFFFFFF, 0, 0, 1);
    else Graphics_DefinePointLight(i, 0xFFFFFF, 0, 0, 0, 10);
    Graphics_EnableLight(i, true);
  }
  EXPECT_EQ(g_LightEnv.lightCount, 3);
  Graphics_EnableLight(4, false);
  EXPECT_EQ(g_LightEnv.lightCount, 2);
  EXPECT_EQ(g_LightEnv.kind[4], 1);  // disabling keeps the definition
  g_LightEnv = saved;
}

// A white 8x8 quad with its normal along +z, so a light shining along -z meets
// it head on.
void QueueLitQuad(float x, float y) {
  auto* v = static_cast<VertexNC*>(Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutNormal, 6));
  const float corners[6][2] = {{0, 0}, {8, 0}, {8, 8}, {8, 8}, {0, 8}, {0, 0}};
  for (int i = 0; i < 6; ++i) v[i] = VertexNC{x + corners[i][0], y + corners[i][1], 0, 0, 0, 1, 0xFFFFFFFFu, 0, 0};
}

TEST_F(GLTest, LightChangesLeaveVerticesAlreadyQueued) {
  struct Case {
    const char* name;
    void (*change)();
    uint32_t expected;  // what the quad queued before the change shows
  };
  const Case cases[] = {
      {"ambient", [] { Graphics_SetAmbientLight(0x00FF00); }, Colour(255, 0, 0, 0)},
      {"directional", [] { Graphics_DefineDirectionalLight(0, 0x00FF00, 0, 0, -1); }, Colour(255, 0, 0, 0)},
      {"point", [] { Graphics_DefinePointLight(0, 0x00FF00, 1000, 1000, 0, 1); }, Colour(255, 0, 0, 0)},
      {"enable", [] { Graphics_EnableLight(0, false); }, Colour(255, 0, 0, 0)},
  };
  const LightEnvironment saved = g_LightEnv;
  Graphics_SetLighting(true);
  float x = 0;
  for (const Case& c : cases) {
    Graphics_SetAmbientLight(0);
    Graphics_DefineDirectionalLight(0, 0x0000FF, 0, 0, -1);  // red, straight onto the quad
    Graphics_EnableLight(0, true);
    QueueLitQuad(x, 0);
    c.change();
    Graphics_Flush();
    EXPECT_EQ(ScreenRGB(static_cast<int>(x) + 4, 4), c.expected) << c.name;
    x += 10;
  }
  Graphics_SetLighting(false);
  g_LightEnv = saved;
  Shader_UpdateLightCount();
  Graphics_Flush();
}

}  // namespace
