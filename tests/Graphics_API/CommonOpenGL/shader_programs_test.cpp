// Built-in and user GLSL programs: compilation of all 28 built-ins, source
// assembly, sampler units, program selection and restoring after a loss.
#include <string>

#include "Graphics_API/CommonOpenGL/GL_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Graphics/Graphics_VertexFormat.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"

namespace {

TEST(ShaderSource, VariantLinesComeBeforeThePrelude) {
  // The variant number packs its choices into bits. Here 3 | (2 << 2) = 11: bit 0 gives USE_FOG,
  // bit 1 gives USE_ALPHATEST, and the light code 2 in the bits above gives MAX_VS_LIGHTS 4. GLSL
  // wants #version ahead of any other statement, so the defines follow it, and they precede the
  // prelude so that its #ifs can see them.
  char* text = Shader_BuildSource(3 | (2 << 2), kVertexHeader, "PRELUDE\n", "BODY\n", true);
  EXPECT_STREQ(text, "#version 120\n#define LOWPREC \n#define USE_FOG\n#define USE_ALPHATEST\n#define MAX_VS_LIGHTS 4\n"
                     "PRELUDE\nBODY\n");
  // The assembled source is a fresh allocation that belongs to the caller and goes back through
  // MemoryManager_Free. It must be released before the pointer is reused for the second case.
  MemoryManager_Free(text);
  text = Shader_BuildSource(0, kFragmentHeader, "P", "B", false);
  // Variant 0 adds no USE_ or MAX_ line, leaving just the version and precision lines. "P" and "B"
  // are joined with nothing between them, so a prelude has to bring its own final newline.
  EXPECT_STREQ(text, "#version 120\n#define HIGHPREC \n#define LOWPREC \nPB");
  MemoryManager_Free(text);
}

TEST_F(GLTest, AllTwentyEightBuiltinsCompileAndLink) {
  int count = 0;
  // Walks the sets and their variants through the same index function that the selection tests
  // use, and counts the visits. The total then ties kBuiltinSetSizes to kBuiltinProgramCount: a
  // variant added to one and not the other fails here.
  for (int set = 0; set < kSetCount; ++set)
    for (int v = 0; v < kBuiltinSetSizes[set]; ++v) {
      ShaderProgram* p = ShaderProgram_Get(Shader_BuiltinIndex(set, v));
      // A fatal assertion, because the following lines read through the pointer.
      ASSERT_NE(p, nullptr) << "set " << set << " variant " << v;
      EXPECT_GT(p->program, 0);
      // GL reports location -1 for an attribute or uniform that the linked program does not use. A
      // location of 0 is valid, hence "at least 0" here but "greater than 0" for the program name,
      // where GL reserves 0.
      EXPECT_GE(p->position, 0);
      EXPECT_GE(p->engine[kU_Matrices], 0);
      ++count;
    }
  EXPECT_EQ(count, kBuiltinProgramCount);
  // Attribute usages follow the sets: colour programs have no texture coordinate,
  // only the lit set reads normals.
  EXPECT_EQ(ShaderProgram_Get(Shader_BuiltinIndex(kSetColour, 0))->texCoord, -1);
  EXPECT_GE(ShaderProgram_Get(Shader_BuiltinIndex(kSetTextured, 0))->texCoord, 0);
  EXPECT_GE(ShaderProgram_Get(Shader_BuiltinIndex(kSetLit, 0))->normal, 0);
  EXPECT_EQ(ShaderProgram_Get(Shader_BuiltinIndex(kSetTextured, 0))->samplerCount, 1);
}

TEST_F(GLTest, SelectionFollowsLayoutFogAndAlphaTest) {
  // Expected variants follow from fog + 2 * alphaTest: fog alone gives 1, alpha test alone 2, both
  // 3. The set comes from the vertex layout. The normal layout lands in the unlit set here because
  // lighting is off; the next test turns it on and gets the lit set.
  struct Case {
    int layout;
    bool fog, alphaTest;
    int set, variant;
  } cases[] = {
      {kLayoutColour, true, false, kSetColour, 1},
      {kLayoutColour, false, true, kSetColour, 2},
      {kLayoutTextured, false, false, kSetTextured, 0},
      {kLayoutTextured, true, true, kSetTextured, 3},
      {kLayoutNormal, false, false, kSetUnlit, 0},
  };
  for (const Case& c : cases) {
    Graphics_SetFog(c.fog, 0x808080, 0, 100);
    RenderStateManager::SetRenderState(RS_AlphaTestEnable, c.alphaTest ? 1 : 0);
    // Flushing between the state changes and the selection keeps the order a real draw has: state
    // is set, the queue is emptied, then the program is chosen.
    Graphics_Flush();
    ShaderProgram* p = Graphics_SelectProgram(c.layout);
    Graphics_DisableAttribs();
    EXPECT_EQ(p, ShaderProgram_Get(Shader_BuiltinIndex(c.set, c.variant))) << c.layout << " " << c.fog;
  }
  // Fog and alpha test are global state that outlives the test, so both are switched off again for
  // whatever runs next.
  Graphics_SetFog(false, 0, 0, 1);
  RenderStateManager::SetRenderState(RS_AlphaTestEnable, 0);
  Graphics_Flush();
}

TEST_F(GLTest, LitProgramAllowsEnoughLights) {
  // Mask 0x0F enables lights 0 to 3. One is of kind 0 and three are of kind 1, and the expected
  // count is 3, the size of the larger kind, not the total of 4.
  g_LightEnv.enabledMask = 0x0F;
  g_LightEnv.kind[0] = 0;  // one directional light
  g_LightEnv.kind[1] = g_LightEnv.kind[2] = g_LightEnv.kind[3] = 1;
  Shader_UpdateLightCount();
  EXPECT_EQ(g_LightEnv.lightCount, 3);
  Graphics_SetLighting(true);
  Graphics_Flush();
  ShaderProgram* p = Graphics_SelectProgram(kLayoutNormal);
  Graphics_DisableAttribs();
  // Variant 2 << 2 = 8 has the fog and alpha-test bits clear and light code 2. That code stands
  // for MAX_VS_LIGHTS 4, as the source test shows, so a count of 3 fits with one slot to spare.
  EXPECT_EQ(p, ShaderProgram_Get(Shader_BuiltinIndex(kSetLit, 2 << 2)));
  // Four slots of each kind were uploaded: one real directional light, three unused.
  float dir[4][4];
  glGetUniformfv(static_cast<GLuint>(p->program), p->engine[kU_LightDirDir], dir[0]);
  for (int i = 1; i < 4; ++i) {
    // GL does not promise consecutive locations for the elements of a uniform array, so the
    // location of each further slot is asked for by name instead of being computed from the first.
    GLint location = glGetUniformLocation(static_cast<GLuint>(p->program),
                                          ("u_LightEnv.m_dirLights_dir[" + std::to_string(i) + "]").c_str());
    glGetUniformfv(static_cast<GLuint>(p->program), location, dir[i]);
    // An unused slot holds y = 1 and w = 1 instead of zeros, so its direction has a length even
    // though no light stands behind it.
    EXPECT_EQ(dir[i][1], 1.0f);
    EXPECT_EQ(dir[i][3], 1.0f);
  }
  Graphics_SetLighting(false);
  g_LightEnv.enabledMask = 0;
  Shader_UpdateLightCount();
  Graphics_Flush();
}

TEST_F(GLTest, FormatWithoutColourDrawsNothingWithoutUserShader) {
  auto* format = new CVertexFormat();  // x y z, u v
  VertexFormat_AddElement(format, 3, 1, 1);
  VertexFormat_AddElement(format, 2, 4, 2);
  // Three floats and two floats make 12 + 8 = 20 bytes. The size is checked first so that a
  // wrongly built format is not mistaken for a missing program.
  ASSERT_EQ(20, format->byteSize);
  const int id = VertexFormat_Finish(format);
  // The finished format has a layout id of its own but no colour element, and no built-in set
  // matches it. The selection answers null, so code that draws must be ready for that.
  EXPECT_EQ(Graphics_SelectProgram(id), nullptr);
  VertexFormat_Delete(format);
}

TEST_F(GLTest, SamplerUnitsPutTheBaseTextureOnUnitZero) {
  const char* vs = "#version 120\nattribute vec3 in_Position;\nvoid main(){ gl_Position = vec4(in_Position,1.0); }\n";
  // The base texture stands in the middle both in declaration order and alphabetically. Neither
  // ordering would put it on unit 0 by chance, so the check proves that it is moved there by name.
  const char* fsWithBase =
      "#version 120\nuniform sampler2D a_first;\nuniform sampler2D ts_BaseTexture;\nuniform sampler2D z_last;\n"
      "void main(){ gl_FragColor = texture2D(a_first, vec2(0.0)) + texture2D(ts_BaseTexture, vec2(0.0))"
      " + texture2D(z_last, vec2(0.0)); }\n";
  // The error and stage outputs may be null when the caller does not want them, and an attribute
  // count of 0 goes with a null name list.
  int index = ShaderProgram_Create(vs, fsWithBase, nullptr, nullptr, 0, nullptr);
  ShaderProgram* p = ShaderProgram_Get(index);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->samplerCount, 3);
  EXPECT_STREQ(p->samplers[0].name, "ts_BaseTexture");
  // The others take units 1 and 2 in GL's order.
  EXPECT_EQ(p->samplers[1].unit, 1);
  EXPECT_EQ(p->samplers[2].unit, 2);
  const char* fsNoBase =
      "#version 120\nuniform sampler2D one;\nuniform sampler2D two;\n"
      "void main(){ gl_FragColor = texture2D(one, vec2(0.0)) + texture2D(two, vec2(0.0)); }\n";
  // With no sampler called ts_BaseTexture nothing is moved to the front, and the two samplers
  // simply take units 0 and 1.
  p = ShaderProgram_Get(ShaderProgram_Create(vs, fsNoBase, nullptr, nullptr, 0, nullptr));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->samplerCount, 2);
  EXPECT_EQ(p->samplers[0].unit, 0);
  EXPECT_EQ(p->samplers[1].unit, 1);
}

TEST_F(GLTest, CompileFailureReportsTheStage) {
  const char* vs = "#version 120\nattribute vec3 in_Position;\nvoid main(){ gl_Position = vec4(in_Position,1.0); }\n";
  char* error = nullptr;
  // Stage 0 is the vertex shader and 1 the fragment shader. Starting from -1 shows that the call
  // really wrote the value.
  int stage = -1;
  testing::internal::CaptureStdout();
  int index = ShaderProgram_Create(vs, "#version 120\nvoid main(){ this is not glsl }\n", &error, &stage, 0, nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(index, -1);
  EXPECT_EQ(stage, 1);
  ASSERT_NE(error, nullptr);
  EXPECT_GT(strlen(error), 0u);
  EXPECT_NE(out.find("Error compiling shader:"), std::string::npos);
  // The message is allocated for the caller, who frees it. The pointer is then cleared so that the
  // second failure starts from a known state.
  MemoryManager_Free(error);
  error = nullptr;
  testing::internal::CaptureStdout();
  // Both sources are invalid and stage 0 is reported, so the vertex shader's failure takes
  // precedence over the fragment shader's.
  index = ShaderProgram_Create("broken", "also broken", &error, &stage, 0, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(index, -1);
  EXPECT_EQ(stage, 0);
  MemoryManager_Free(error);
}

TEST_F(GLTest, AttributeListUsages) {
  const char* vs =
      "#version 120\nattribute vec3 in_Position;\nattribute vec4 in_Colour;\nattribute vec2 in_TextureCoord;\n"
      "attribute vec2 in_TextureCoord1;\nvarying vec4 c;\n"
      "void main(){ c = in_Colour + vec4(in_TextureCoord, in_TextureCoord1); gl_Position = vec4(in_Position,1.0); }\n";
  const char* fs = "#version 120\nvarying vec4 c;\nvoid main(){ gl_FragColor = c; }\n";
  const char* names[4] = {"in_Position", "in_Colour", "in_TextureCoord", "in_TextureCoord1"};
  ShaderProgram* p = ShaderProgram_Get(ShaderProgram_Create(vs, fs, nullptr, nullptr, 4, names));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->attribCount, 4);
  // Usage 1 is position, 2 colour, and 4 what remains. The index counts earlier attributes of the
  // same usage, so in_TextureCoord1 gets index 1 as the second of usage 4, after in_TextureCoord.
  const int usages[4] = {1, 2, 4, 4}, indices[4] = {0, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p->attribUsages[i], usages[i]) << names[i];
    EXPECT_EQ(p->attribUsageIndices[i], indices[i]) << names[i];
  }
}

// Colour attributes are the plain names and the numbers 0 to 16 written as
// numbers are written: a leading zero or a number past 16 makes an attribute
// of the catch-all kind.
TEST_F(GLTest, ColourAttributeNamesAreExactlyTheNumberedForms) {
  const char* vs =
      "#version 120\nattribute vec3 in_Position;\nattribute vec4 in_Colour01;\nattribute vec4 in_Colour1;\n"
      "varying vec4 c;\nvoid main(){ c = in_Colour01 + in_Colour1; gl_Position = vec4(in_Position,1.0); }\n";
  const char* fs = "#version 120\nvarying vec4 c;\nvoid main(){ gl_FragColor = c; }\n";
  // The shader declares just the first two of these names. The others are still classified and
  // counted, so attribCount follows the list that was passed in and not the attributes GL found.
  // "in_Color1 " with its trailing space is not a numbered form and falls to usage 4.
  const char* names[] = {"in_Colour01", "in_Colour1", "in_Colour",  "in_Color",    "in_Colour0",  "in_Color16",
                         "in_Colour16", "in_Colour17", "in_Color00", "in_Colour016", "in_Colourx", "in_Color1 "};
  const int usages[] = {4, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4};
  constexpr int kCount = static_cast<int>(sizeof(names) / sizeof(names[0]));
  ShaderProgram* p = ShaderProgram_Get(ShaderProgram_Create(vs, fs, nullptr, nullptr, kCount, names));
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->attribCount, kCount);
  EXPECT_GE(p->attribLocations[0], 0);
  EXPECT_GE(p->attribLocations[1], 0);
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(p->attribUsages[i], usages[i]) << names[i];
  // The first colour attribute is the real "in_Colour1", not the one before it.
  EXPECT_EQ(p->attribUsageIndices[1], 0);
}

TEST_F(GLTest, UserShaderAppliesAtTheNextFlush) {
  const char* vs =
      "#version 120\nattribute vec3 in_Position;\nuniform mat4 ts_Matrices[5];\n"
      "void main(){ gl_Position = ts_Matrices[4] * vec4(in_Position,1.0); }\n";
  const char* fs = "#version 120\nvoid main(){ gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n";
  int index = ShaderProgram_Create(vs, fs, nullptr, nullptr, 0, nullptr);
  ASSERT_GE(index, 0);
  auto quad = [](uint32_t colour, float x) { QueueRect(x, 0, x + 50, 50, colour); };
  quad(Colour(0, 255, 0), 0);   // queued for the built-in program
  // A request only marks the change as pending. The green quad already in the queue must still be
  // drawn by the program it was queued for.
  Shader_RequestProgram(index);
  EXPECT_TRUE(Shader_ChangePending());
  quad(Colour(0, 255, 0), 100);  // flushes the first quad, then draws with the user shader
  Shader_RequestProgram(-1);
  // The second quad is still queued when program -1, meaning no user shader, is requested. It must
  // come out in the user shader's colour, and the current program is checked only after both
  // flushes.
  Graphics_Flush();
  Graphics_Flush();
  EXPECT_EQ(Shader_CurrentProgram(), -1);
  EXPECT_EQ(ScreenRGB(25, 25), Colour(0, 255, 0, 0));
  // The quad was queued green but reads back magenta, because the user's fragment shader ignores
  // the vertex colour.
  EXPECT_EQ(ScreenRGB(125, 25), Colour(255, 0, 255, 0));
}

TEST_F(GLTest, RestoredProgramsKeepTheirIndices) {
  const int textured = Shader_BuiltinIndex(kSetTextured, 0);
  Shader_ReleaseGLObjects();
  // Releasing drops the GL program but keeps the record: the index still resolves and its program
  // reads -1. Restoring fills in the same record, so indices held elsewhere stay valid across a
  // loss.
  EXPECT_EQ(ShaderProgram_Get(textured)->program, -1);
  Shader_RestorePrograms();
  EXPECT_EQ(Shader_BuiltinIndex(kSetTextured, 0), textured);
  EXPECT_GT(ShaderProgram_Get(textured)->program, 0);
  // Drawing still works on the new GL objects.
  QueueRect(0, 0, 40, 40, Colour(255, 255, 0));
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(20, 20), Colour(255, 255, 0, 0));
}

}  // namespace
