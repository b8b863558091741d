// The draw batcher: flush rules, strip joining, buffer growth, and real draws
// read back from the test window.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"

namespace {

// Starts every batcher test from no open batch, nothing pending, and a buffer
// of exactly `bytes` bytes.
void FreshBatch(int bytes) {
  Graphics_Flush();
  RenderStateManager::Flush();
  Graphics_ResetBatch();
  MemoryManager_Free(g_Batch.buffer);
  g_Batch.buffer = bytes > 0 ? static_cast<uint8_t*>(MemoryManager_Alloc(bytes, __FILE__, __LINE__, true)) : nullptr;
  g_Batch.bufferSize = bytes;
  g_Batch.capacity = 0;
}

VertexPC* Strip(CGLTexture* texture, int count, float firstX) {
  auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleStrip, texture, kLayoutColour, count));
  for (int i = 0; i < count; ++i) v[i] = VertexPC{firstX + static_cast<float>(i), 0.0f, 0.0f, 0xFFFFFFFFu};
  return v;
}

float XAt(int index) { return reinterpret_cast<VertexPC*>(g_Batch.buffer)[index].x; }

TEST(Batch, TwoStripsJoinIntoOneStripOfTen) {
  FreshBatch(65536);
  Strip(nullptr, 4, 0.0f);
  Strip(nullptr, 4, 100.0f);
  EXPECT_EQ(g_Batch.count, 10);
  EXPECT_EQ(g_Batch.joinIndex, 4);
  const int drawn = g_Batch.batchesDrawn;
  Graphics_Flush();  // writes the fillers, then draws
  EXPECT_EQ(g_Batch.batchesDrawn, drawn + 1);
  const float expected[10] = {0, 1, 2, 3, 3, 100, 100, 101, 102, 103};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(XAt(i), expected[i]) << "vertex " << i;
}

TEST(Batch, OddStripReservesThreeFillers) {
  FreshBatch(65536);
  Strip(nullptr, 5, 0.0f);
  Strip(nullptr, 4, 50.0f);
  EXPECT_EQ(g_Batch.joinIndex, 5);
  EXPECT_EQ(g_Batch.count, 12);
  Strip(nullptr, 3, 90.0f);  // the next request writes the previous join's fillers
  const float expected[12] = {0, 1, 2, 3, 4, 4, 50, 50, 50, 51, 52, 53};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(XAt(i), expected[i]) << "vertex " << i;
  Graphics_Flush();
}

TEST(Batch, FlushRules) {
  CGLTexture* a = CGLTexture::Create(4, 4, 0, kTexFormatRGBA8888);
  CGLTexture* b = CGLTexture::Create(4, 4, 0, kTexFormatRGBA8888);
  struct Case {
    const char* name;
    int type1, type2;
    CGLTexture* texture1;
    CGLTexture* texture2;
    int layout2;
    bool sameBatch;
  } cases[] = {
      {"same triangle list", kPrTriangleList, kPrTriangleList, a, a, kLayoutTextured, true},
      {"texture change", kPrTriangleList, kPrTriangleList, a, b, kLayoutTextured, false},
      {"type change", kPrTriangleList, kPrLineList, a, a, kLayoutTextured, false},
      {"layout change", kPrTriangleList, kPrTriangleList, a, a, kLayoutNormal, false},
      {"line strip never shares", kPrLineStrip, kPrLineStrip, a, a, kLayoutTextured, false},
      {"fan never shares", kPrTriangleFan, kPrTriangleFan, a, a, kLayoutTextured, false},
  };
  for (const Case& c : cases) {
    FreshBatch(65536);
    Graphics_AllocVerts(c.type1, c.texture1, kLayoutTextured, 3);
    const int before = g_Batch.batchesDrawn;
    Graphics_AllocVerts(c.type2, c.texture2, c.layout2, 3);
    EXPECT_EQ(g_Batch.batchesDrawn == before, c.sameBatch) << c.name;
    Graphics_ResetBatch();
  }
  a->Free();
  b->Free();
}

TEST(Batch, PendingRenderStateOrShaderFlushes) {
  FreshBatch(65536);
  Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 3);
  RenderStateManager::SetRenderState(RS_ZWriteEnable, 0);
  int before = g_Batch.batchesDrawn;
  Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 3);
  EXPECT_EQ(g_Batch.batchesDrawn, before + 1);
  EXPECT_FALSE(RenderStateManager::AnyChange());
  RenderStateManager::SetRenderState(RS_ZWriteEnable, 1);
  RenderStateManager::Flush();
  // Requesting the program that is already current changes nothing.
  Shader_RequestProgram(Shader_CurrentProgram());
  before = g_Batch.batchesDrawn;
  Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 3);
  EXPECT_EQ(g_Batch.batchesDrawn, before);
  Graphics_ResetBatch();
}

TEST(Batch, KeepsThreeVerticesForJoinsAndGrowsByPowersOfTwo) {
  FreshBatch(1024 * 16);
  Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 1022);
  EXPECT_EQ(g_Batch.capacity, 1024);
  EXPECT_EQ(g_Batch.count, 1022);
  // 1022 + 1 > 1024 - 3: flushed, and the new batch starts empty in the same buffer.
  int before = g_Batch.batchesDrawn;
  Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 1);
  EXPECT_EQ(g_Batch.batchesDrawn, before + 1);
  EXPECT_EQ(g_Batch.count, 1);
  EXPECT_EQ(g_Batch.bufferSize, 1024 * 16);
  // 1022 + 3 > 1024: flushed, and the buffer grows to hold what the batch held plus the request.
  Graphics_ResetBatch();
  Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 1022);
  before = g_Batch.batchesDrawn;
  Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 3);
  EXPECT_EQ(g_Batch.batchesDrawn, before + 1);
  EXPECT_EQ(g_Batch.bufferSize, 32768);  // next power of two of 1025 x 16
  Graphics_ResetBatch();
}

TEST(Batch, SingleLargeRequestIsGranted) {
  FreshBatch(0);
  void* p = Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutTextured, 20000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(g_Batch.bufferSize, 524288);  // next power of two of 20000 x 24
  EXPECT_EQ(g_Batch.count, 20000);
  Graphics_ResetBatch();
}

// 200 million vertices of 16 bytes: the byte count passes what an int buffer
// size can hold and would wrap to a small buffer if it were granted.
TEST(Batch, RequestTooLargeToHoldIsRefusedAndKeepsTheBatch) {
  FreshBatch(65536);
  Strip(nullptr, 4, 0.0f);
  for (int count : {200000000, -1}) {
    testing::internal::CaptureStdout();
    void* p = Graphics_AllocVerts(kPrTriangleStrip, nullptr, kLayoutColour, count);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr) << count;
    EXPECT_NE(out.find("Vertex batch request of"), std::string::npos) << count;
    EXPECT_EQ(g_Batch.count, 4) << count;
    EXPECT_EQ(g_Batch.bufferSize, 65536) << count;
  }
  Strip(nullptr, 4, 100.0f);  // the batch still joins as before
  EXPECT_EQ(g_Batch.count, 10);
  Graphics_ResetBatch();
}

TEST(Batch, EmptyBatchCountsButDrawsNothing) {
  FreshBatch(0);
  Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 0);
  const int batches = g_Batch.batchesDrawn, calls = g_Batch.drawCalls;
  Graphics_Flush();
  EXPECT_EQ(g_Batch.batchesDrawn, batches + 1);
  EXPECT_EQ(g_Batch.drawCalls, calls);
}

TEST(Batch, PrimitiveModes) {
  const struct {
    int type;
    unsigned mode;
  } cases[] = {{0, GL_TRIANGLES}, {1, GL_POINTS}, {2, GL_LINES}, {3, GL_LINE_STRIP}, {4, GL_TRIANGLES},
               {5, GL_TRIANGLE_STRIP}, {6, GL_TRIANGLE_FAN}, {7, GL_TRIANGLES}};
  for (const auto& c : cases) EXPECT_EQ(Graphics_PrimitiveMode(c.type), c.mode) << c.type;
}

TEST(Batch, InvalidVertexFormatReportsAndUsesStrideOne) {
  FreshBatch(0);
  testing::internal::CaptureStdout();
  Graphics_AllocVerts(kPrTriangleList, nullptr, kVertexFormatBit | 7, 3);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Invalid vertex format: 0x1000007"), std::string::npos);
  EXPECT_EQ(g_Batch.stride, 1);
  Graphics_Flush();  // drawing it must not touch the missing format
}

TEST(Batch, VertexFormatAttribs) {
  VertexFormatElement elements[4] = {{0, 3, 1}, {12, 5, 2}, {16, 2, 4}, {24, 2, 4}};
  CVertexFormat format;
  format.elementCount = 4;
  format.elements = elements;
  format.byteSize = 32;
  VertexFormat_BuildGLAttribs(&format);
  ASSERT_NE(format.glAttribs, nullptr);
  EXPECT_EQ(format.glAttribs[0].type, static_cast<uint32_t>(GL_FLOAT));
  EXPECT_EQ(format.glAttribs[0].count, 3);
  EXPECT_EQ(format.glAttribs[1].type, static_cast<uint32_t>(GL_UNSIGNED_BYTE));
  EXPECT_EQ(format.glAttribs[1].normalised, 1);
  EXPECT_EQ(format.glAttribs[2].usageIndex, 0);
  EXPECT_EQ(format.glAttribs[3].usageIndex, 1);
  VertexFormat_FreeGLAttribs(&format);
  EXPECT_EQ(format.glAttribs, nullptr);
}

// --- drawn and read back ---------------------------------------------------------

TEST_F(GLTest, TwoStripsSharingATextureDrawAsOneCall) {
  CGLTexture* texture = CGLTexture::Create(4, 4, 0, kTexFormatRGBA8888);
  memset(texture->pixels, 0xFF, 4 * 4 * 4);
  FreshBatch(65536);  // a grown buffer, as after the first frames
  const int calls = g_Batch.drawCalls;
  for (int s = 0; s < 2; ++s) {
    auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleStrip, texture, kLayoutTextured, 4));
    const float x0 = s == 0 ? 10.0f : 100.0f, x1 = x0 + 40.0f;
    const uint32_t c = s == 0 ? Colour(255, 0, 0) : Colour(0, 0, 255);
    v[0] = VertexTC{0, 0, c, x0, 10, 0};
    v[1] = VertexTC{1, 0, c, x1, 10, 0};
    v[2] = VertexTC{0, 1, c, x0, 50, 0};
    v[3] = VertexTC{1, 1, c, x1, 50, 0};
  }
  Graphics_Flush();
  EXPECT_EQ(g_Batch.drawCalls, calls + 1);
  EXPECT_EQ(ScreenRGB(30, 30), Colour(255, 0, 0, 0));
  EXPECT_EQ(ScreenRGB(120, 30), Colour(0, 0, 255, 0));
  EXPECT_EQ(ScreenRGB(75, 30), Colour(0, 0, 0, 0));  // the degenerate join draws nothing between them
  texture->Free();
}

TEST_F(GLTest, ColouredTriangleReadsBack) {
  auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 3));
  v[0] = VertexPC{20, 20, 0, Colour(0, 255, 0)};
  v[1] = VertexPC{220, 20, 0, Colour(0, 255, 0)};
  v[2] = VertexPC{20, 220, 0, Colour(0, 255, 0)};
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(40, 40), Colour(0, 255, 0, 0));
  EXPECT_EQ(ScreenRGB(200, 200), Colour(0, 0, 0, 0));  // outside the triangle
  EXPECT_EQ(ScreenRGB(5, 5), Colour(0, 0, 0, 0));
}

TEST_F(GLTest, TexturedQuadReadsBackItsTexels) {
  // A 2x2 texture: red, green / blue, white, drawn nearest over 100x100 pixels.
  const uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  CGLTexture* texture = CGLTexture::CreateFromRGBA(texels, 2, 2, nullptr);
  Graphics_SetTextureInterpolation(false);
  auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, 6));
  const uint32_t white = 0xFFFFFFFFu;
  v[0] = VertexTC{0, 0, white, 0, 0, 0};
  v[1] = VertexTC{1, 0, white, 100, 0, 0};
  v[2] = VertexTC{1, 1, white, 100, 100, 0};
  v[3] = VertexTC{1, 1, white, 100, 100, 0};
  v[4] = VertexTC{0, 1, white, 0, 100, 0};
  v[5] = VertexTC{0, 0, white, 0, 0, 0};
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(25, 25), Colour(255, 0, 0, 0));
  EXPECT_EQ(ScreenRGB(75, 25), Colour(0, 255, 0, 0));
  EXPECT_EQ(ScreenRGB(25, 75), Colour(0, 0, 255, 0));
  EXPECT_EQ(ScreenRGB(75, 75), Colour(255, 255, 255, 0));
  texture->Free();
}

TEST_F(GLTest, TintMultipliesTheTexture) {
  auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleStrip, nullptr, kLayoutTextured, 4));
  const uint32_t tint = Colour(255, 128, 0);
  v[0] = VertexTC{0, 0, tint, 0, 0, 0};
  v[1] = VertexTC{1, 0, tint, 64, 0, 0};
  v[2] = VertexTC{0, 1, tint, 0, 64, 0};
  v[3] = VertexTC{1, 1, tint, 64, 64, 0};
  Graphics_Flush();
  uint32_t rgb = ScreenRGB(32, 32);
  EXPECT_EQ(rgb & 0xFF, 255u);
  EXPECT_NEAR(static_cast<int>((rgb >> 8) & 0xFF), 128, 1);
  EXPECT_EQ((rgb >> 16) & 0xFF, 0u);
}

// Every flush is copied into one stream buffer of a few MiB at a rising
// offset. Batches of about 1 MiB each (one coloured square, then zero-area
// filler triangles) pass its end several times in one frame; each square must
// still come from its own batch, with the buffer written through a mapped
// range and through glBufferSubData alike, and a batch larger than the whole
// buffer must draw too.
TEST_F(GLTest, StreamBufferWrapsAndKeepsEveryBatch) {
  const bool mapped = g_GLCaps.mapBufferRange;
  const struct {
    bool map;
    int fillers;  // zero-area vertices after each square
  } cases[] = {{true, 65532}, {false, 65532}, {true, 393210}, {false, 393210}};
  for (const auto& c : cases) {
    g_GLCaps.mapBufferRange = c.map && mapped;
    Graphics_Clear(0xFF000000u, 0, 3, 1.0f);
    const uint32_t colours[6] = {Colour(255, 0, 0),   Colour(0, 255, 0),   Colour(0, 0, 255),
                                 Colour(255, 255, 0), Colour(0, 255, 255), Colour(255, 0, 255)};
    const int batches = c.fillers > 100000 ? 2 : 6;
    for (int i = 0; i < batches; ++i) {
      const float x = 8.0f + 40.0f * static_cast<float>(i);
      auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 6 + c.fillers));
      ASSERT_NE(v, nullptr);
      v[0] = VertexPC{x, 8, 0, colours[i]};
      v[1] = VertexPC{x + 32, 8, 0, colours[i]};
      v[2] = VertexPC{x + 32, 40, 0, colours[i]};
      v[3] = v[2];
      v[4] = VertexPC{x, 40, 0, colours[i]};
      v[5] = v[0];
      for (int f = 0; f < c.fillers; ++f) v[6 + f] = VertexPC{200, 200, 0, Colour(255, 255, 255)};
      Graphics_Flush();
    }
    for (int i = 0; i < batches; ++i)
      EXPECT_EQ(ScreenRGB(24 + 40 * i, 24), colours[i] & 0xFFFFFFu) << "batch " << i << " fillers " << c.fillers;
    EXPECT_EQ(ScreenRGB(200, 200), Colour(0, 0, 0, 0));  // the fillers cover nothing
  }
  g_GLCaps.mapBufferRange = mapped;
  FreshBatch(0);
}

// Draws from a frozen vertex buffer and from the batch take turns, with the
// colour and the textured layout in between: each draw must read its own
// vertices through its own attribute arrays.
TEST_F(GLTest, VertexBufferAndBatchDrawsTakeTurns) {
  GLVertexBuffer frozen;
  ASSERT_TRUE(VertexBuffer_CreateGLBuffer(&frozen, kLayoutColour, 6, 0));
  const VertexPC square[6] = {{100, 100, 0, Colour(0, 255, 0)}, {140, 100, 0, Colour(0, 255, 0)},
                              {140, 140, 0, Colour(0, 255, 0)}, {140, 140, 0, Colour(0, 255, 0)},
                              {100, 140, 0, Colour(0, 255, 0)}, {100, 100, 0, Colour(0, 255, 0)}};
  VertexBuffer_UploadGLBuffer(&frozen, square, sizeof(square));
  CGLTexture* texture = CGLTexture::Create(4, 4, 0, kTexFormatRGBA8888);
  memset(texture->pixels, 0xFF, 4 * 4 * 4);
  const struct {
    const char* name;
    int x;  // where the batch draws (the frozen buffer always draws at 100..140)
    bool textured;
  } steps[] = {{"colour", 10, false}, {"textured", 50, true}, {"colour again", 180, false}};
  for (const auto& s : steps) {
    Graphics_DrawVertexBuffer(kPrTriangleList, 6, kLayoutColour, nullptr, &frozen);
    const float x0 = static_cast<float>(s.x), x1 = x0 + 30.0f;
    if (s.textured) {
      auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleStrip, texture, kLayoutTextured, 4));
      v[0] = VertexTC{0, 0, Colour(255, 0, 0), x0, 10, 0};
      v[1] = VertexTC{1, 0, Colour(255, 0, 0), x1, 10, 0};
      v[2] = VertexTC{0, 1, Colour(255, 0, 0), x0, 40, 0};
      v[3] = VertexTC{1, 1, Colour(255, 0, 0), x1, 40, 0};
    } else {
      QueueRect(x0, 10, x1, 40, Colour(0, 0, 255));
    }
    Graphics_Flush();
    EXPECT_EQ(ScreenRGB(s.x + 15, 25), s.textured ? Colour(255, 0, 0, 0) : Colour(0, 0, 255, 0)) << s.name;
    EXPECT_EQ(ScreenRGB(120, 120), Colour(0, 255, 0, 0)) << s.name;
  }
  VertexBuffer_FreeGLBuffer(&frozen);
  texture->Free();
}

}  // namespace
