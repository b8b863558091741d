// GL texture records, the stage cache, mip chains and render targets, through
// a real context.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"

namespace {

std::vector<uint8_t> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < p.size(); i += 4) {
    p[i] = r;
    p[i + 1] = g;
    p[i + 2] = b;
    p[i + 3] = a;
  }
  return p;
}

TEST(Texture, EmptySizeGivesARecordThatNeverReachesGL) {
  CGLTexture* t = CGLTexture::Create(0, 8, 0, kTexFormatRGBA8888);
  EXPECT_EQ(t->width, 0);
  EXPECT_EQ(t->pixels, nullptr);
  EXPECT_FALSE(t->IsResident());
  t->Free();
}

TEST(Texture, SizesBeyondTheLimitAreRefused) {
  testing::internal::CaptureStdout();
  CGLTexture* t = CGLTexture::Create(100000, 4, 0, kTexFormatRGBA8888);
  uint8_t raw[16] = {'R', 'A', 'W', ' ', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  CGLTexture* r = CGLTexture::CreateFromImage(raw, sizeof(raw), nullptr, kTexFormatRGBA8888, true);
  bool decoded = true;
  uint8_t* pixels = r->GetPixels(&decoded);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t->width, 0);
  EXPECT_EQ(t->pixels, nullptr);
  EXPECT_EQ(r->width, 0);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_FALSE(decoded);
  EXPECT_NE(out.find("too large"), std::string::npos);
  EXPECT_NE(out.find("bad size"), std::string::npos);
  t->Free();
  r->Free();
}

TEST(Texture, ScriptIdsAreLookedUpAndChecked) {
  CGLTexture* t = CGLTexture::Create(2, 2, 0, kTexFormatRGBA8888);
  const int id = t->id;
  EXPECT_EQ(GLTexture_FindById(id), t);
  t->Free();
  EXPECT_EQ(GLTexture_FindById(id), nullptr);
  EXPECT_EQ(GLTexture_FindById(-1), nullptr);
  EXPECT_EQ(GLTexture_FindById(0x7fffffffffffll), nullptr);
}

TEST(Texture, CreateFromImageReadsRawAndPVRHeaders) {
  uint8_t raw[16 + 2 * 2 * 2] = {'R', 'A', 'W', ' ', 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
  TextureInfo info{};
  CGLTexture* t = CGLTexture::CreateFromImage(raw, sizeof(raw), &info, kTexFormatRGBA8888, true);
  EXPECT_EQ(info.width, 2);
  EXPECT_EQ(info.format, kTexFormatRGBA4444);
  EXPECT_EQ(info.bitsPerPixel, 16);
  t->Free();
  uint8_t pvr[52] = {};
  pvr[4] = 32;  // height
  pvr[8] = 64;  // width
  memcpy(pvr + 44, "PVR!", 4);
  t = CGLTexture::CreateFromImage(pvr, sizeof(pvr), &info, kTexFormatRGBA8888, false);
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 32);
  EXPECT_TRUE(t->flags & kTexNoReduce);
  t->Free();
}

TEST_F(GLTest, DefaultTextureOnAStageCostsOneBind) {
  Graphics_SetTexture(3, nullptr);
  EXPECT_EQ(Graphics_GetStageTexture(3), Graphics_GetDefaultTexture());
  const int binds = Graphics_TextureBindCount();
  Graphics_SetTexture(3, nullptr);
  EXPECT_EQ(Graphics_TextureBindCount(), binds);
  GLint bound = 0;
  Graphics_SetActiveStage(3);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, Graphics_GetDefaultTexture()->glTexture);
  Graphics_SetActiveStage(0);
}

TEST_F(GLTest, UploadIsLazyAndUnloadClearsEveryStage) {
  auto pixels = Solid(8, 8, 10, 20, 30);
  CGLTexture* t = CGLTexture::Create(8, 8, 0, kTexFormatRGBA8888);
  CGLTexture::SetPixels(t, 8, 8, pixels.data());
  EXPECT_TRUE(t->IsResident());  // the copy uploads a record that was not resident yet
  t->Unload();
  EXPECT_FALSE(t->IsResident());
  Graphics_SetTexture(0, t);
  Graphics_SetTexture(5, t);
  EXPECT_TRUE(t->IsResident());
  t->Unload();
  EXPECT_EQ(Graphics_GetStageTexture(0), nullptr);
  EXPECT_EQ(Graphics_GetStageTexture(5), nullptr);
  EXPECT_TRUE(Graphics_StageStale(0));
  EXPECT_TRUE(Graphics_StageStale(5));
  // The source stays, so a read of the texture still gives its pixels.
  uint8_t* back = CGLTexture::ReadPixels(t, 0, 0, 8, 8);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back[0], 10);
  EXPECT_EQ(back[2], 30);
  MemoryManager_Free(back);
  t->Free();
}

TEST_F(GLTest, RawBlock4444NeverGetsMipmaps) {
  uint8_t raw[16 + 4 * 4 * 2];
  memset(raw, 0xFF, sizeof(raw));
  const uint8_t header[16] = {'R', 'A', 'W', ' ', 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0};
  memcpy(raw, header, 16);
  CGLTexture* t = CGLTexture::CreateFromImage(raw, sizeof(raw), nullptr, kTexFormatRGBA8888, true);
  RenderStateManager::SetSamplerState(0, SS_MipEnable, 1);
  Graphics_Flush();
  Graphics_SetTexture(0, t);
  EXPECT_TRUE(t->IsResident());
  EXPECT_EQ(t->format, kTexFormatRGBA4444);
  EXPECT_FALSE(t->flags & kTexHasMipmaps);
  RenderStateManager::SetSamplerState(0, SS_MipEnable, 2);
  Graphics_Flush();
  t->Free();
}

TEST_F(GLTest, MarkedTextureGetsAMipChainUnderMarkedOnly) {
  auto pixels = Solid(16, 16, 200, 100, 50);
  CGLTexture* t = CGLTexture::Create(16, 16, 0, kTexFormatRGBA8888);
  memcpy(t->pixels, pixels.data(), pixels.size());
  RenderStateManager::SetSamplerState(0, SS_MipEnable, 0);
  Graphics_Flush();
  Graphics_SetTexture(0, t);
  EXPECT_FALSE(t->flags & kTexHasMipmaps);
  t->flags |= kTexMarkedMip;
  RenderStateManager::SetSamplerState(0, SS_MipEnable, 2);
  Graphics_Flush();
  Graphics_SetTexture(0, nullptr);
  Graphics_SetTexture(0, t);  // uploaded again, now with its mip chain
  EXPECT_TRUE(t->flags & kTexHasMipmaps);
  t->Free();
}

TEST_F(GLTest, MipChainOfAOneWideImageAveragesPairs) {
  // A 1x16 column of 0, 10, 20, ... 150 in every channel; each level averages pairs.
  std::vector<uint8_t> pixels(16 * 4);
  for (int i = 0; i < 16; ++i) memset(&pixels[i * 4], i * 10, 4);
  CGLTexture* t = CGLTexture::Create(1, 16, 0, kTexFormatRGBA8888);
  memcpy(t->pixels, pixels.data(), pixels.size());
  t->Upload(true, 1);
  ASSERT_TRUE(t->flags & kTexHasMipmaps);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glTexture));
  Graphics_MarkStageStale(Graphics_GetActiveStage());
  const struct {
    int level, height;
    int first;
  } levels[] = {{1, 8, 5}, {2, 4, 15}, {3, 2, 35}, {4, 1, 75}};  // (0+10)/2, (5+25)/2, ...
  for (const auto& l : levels) {
    GLint w = 0, h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, l.level, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, l.level, GL_TEXTURE_HEIGHT, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, l.height);
    std::vector<uint8_t> got(static_cast<size_t>(h) * 4);
    glGetTexImage(GL_TEXTURE_2D, l.level, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
    EXPECT_EQ(got[0], l.first) << "level " << l.level;
  }
  Graphics_SetTexture(0, nullptr);
  t->Free();
}

TEST_F(GLTest, UpdateRegionOutsideSendsNothing) {
  CGLTexture* t = CGLTexture::Create(8, 8, 0, kTexFormatRGBA8888);
  t->Upload(true, -1);
  EXPECT_TRUE(CGLTexture::UpdateRegion(t, 20, 20, 4, 4));
  EXPECT_TRUE(CGLTexture::UpdateRegion(t, 2, 2, 4, 4));
  EXPECT_FALSE(CGLTexture::UpdateRegion(nullptr, 0, 0, 1, 1));
  t->Free();
}

TEST_F(GLTest, RenderTargetStackDepth) {
  for (int i = 0; i < 99; ++i) ASSERT_TRUE(Graphics_PushRenderTarget()) << i;
  EXPECT_EQ(Graphics_RenderTargetDepth(), 99);
  EXPECT_FALSE(Graphics_PushRenderTarget());
  EXPECT_EQ(Graphics_RenderTargetDepth(), 99);
  while (Graphics_PopRenderTarget()) {
  }
  EXPECT_EQ(Graphics_RenderTargetDepth(), 0);
  EXPECT_FALSE(Graphics_PopRenderTarget());
}

TEST_F(GLTest, ExtraColourSlotOnTheScreenAttachesNothing) {
  CGLTexture* t = CGLTexture::Create(16, 16, 2, kTexFormatRGBA8888);
  EXPECT_TRUE(Graphics_SetRenderTarget(2, t));
  EXPECT_EQ(Graphics_RenderTargetLevelAt(0).colourSlots[2], 0);
  EXPECT_FALSE(Graphics_SetRenderTarget(7, t));
  t->Free();
}

TEST_F(GLTest, RenderTargetClearedAndDrawnIntoReadsBack) {
  CGLTexture* target = CGLTexture::Create(64, 32, 2 | 4, kTexFormatRGBA8888);
  ASSERT_GE(target->framebuffer, 0);
  ASSERT_GE(target->depthRenderbuffer, 0);
  // A new target is transparent black.
  uint8_t* fresh = CGLTexture::ReadTargetPixels(target, 0, 0, 64, 32);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh[0] | fresh[1] | fresh[2] | fresh[3], 0);
  MemoryManager_Free(fresh);

  ASSERT_TRUE(Graphics_PushRenderTarget());
  ASSERT_TRUE(Graphics_SetRenderTarget(0, target));
  EXPECT_EQ(g_RenderTargetSign, -1);
  EXPECT_EQ(g_TargetWidth, 64);
  Graphics_SetViewportGL(0, 0, 64, 32);
  D3D_SetProjectionOrtho(0, 0, 64, 32, 0);
  Graphics_Clear(Colour(0, 0, 255), 0, 1, 1.0f);
  QueueRect(0, 0, 16, 8, Colour(255, 0, 0));
  // The target cannot be sampled while it is being drawn into.
  testing::internal::CaptureStdout();
  Graphics_SetTexture(1, target);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("also bound as surface"), std::string::npos);
  Graphics_Flush();
  ASSERT_TRUE(Graphics_PopRenderTarget());
  EXPECT_EQ(g_RenderTargetSign, 1);
  EXPECT_EQ(g_CurrentFramebuffer, 0);
  EXPECT_EQ(g_TargetWidth, kTestWindowSize);

  // Surface rows come top row first: the red block is at the start.
  uint8_t* p = CGLTexture::ReadTargetPixels(target, 0, 0, 64, 32);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[2], 0);
  const uint8_t* farPixel = p + (20 * 64 + 40) * 4;
  EXPECT_EQ(farPixel[0], 0);
  EXPECT_EQ(farPixel[2], 255);
  MemoryManager_Free(p);
  p = CGLTexture::ReadPixels(target, 0, 0, 1, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 255);
  MemoryManager_Free(p);

  // Drawn onto the screen, the surface keeps its orientation.
  ResetTo2D();
  auto* q = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleStrip, target, kLayoutTextured, 4));
  const uint32_t white = 0xFFFFFFFFu;
  q[0] = VertexTC{0, 0, white, 0, 0, 0};
  q[1] = VertexTC{1, 0, white, 64, 0, 0};
  q[2] = VertexTC{0, 1, white, 0, 32, 0};
  q[3] = VertexTC{1, 1, white, 64, 32, 0};
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(4, 2), Colour(255, 0, 0, 0));
  EXPECT_EQ(ScreenRGB(50, 25), Colour(0, 0, 255, 0));
  target->Free();
}

TEST_F(GLTest, WritePixelsClipsNegativeX) {
  CGLTexture* target = CGLTexture::Create(8, 8, 2, kTexFormatRGBA8888);
  // A 4x1 block: columns of 10, 20, 30, 40; written at x = -2 the last two land at 0 and 1.
  uint8_t block[16];
  for (int i = 0; i < 4; ++i) memset(block + i * 4, (i + 1) * 10, 4);
  CGLTexture::WritePixels(block, target, -2, 0, 4, 1);
  uint8_t* p = CGLTexture::ReadTargetPixels(target, 0, 0, 3, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 30);
  EXPECT_EQ(p[4], 40);
  EXPECT_EQ(p[8], 0);
  MemoryManager_Free(p);
  target->Free();
}

// The PNG file bytes of w x h pixels of one colour, made by the runner's own
// writer in a temporary file.
std::vector<uint8_t> SolidPNG(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  auto pixels = Solid(w, h, r, g, b);
  char path[] = "/tmp/zq_texpng_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::vector<uint8_t> bytes;
  if (PNG_WriteFile(path, pixels.data(), w, h)) {
    FILE* f = fopen(path, "rb");
    for (int c; f != nullptr && (c = fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    if (f != nullptr) fclose(f);
  }
  unlink(path);
  return bytes;
}

// A read of a texture that is not resident decodes its PNG source. When a
// decode is still held elsewhere, the decoder hands back that (smaller) image:
// the copy must go by the size of the pixels it got, not by the source's.
TEST(Texture, ReadOfAPNGSourceGoesByTheDecodedSize) {
  auto small = SolidPNG(4, 4, 200, 0, 0);
  auto large = SolidPNG(16, 16, 0, 0, 200);
  ASSERT_FALSE(small.empty());
  ASSERT_FALSE(large.empty());
  CGLTexture* t = CGLTexture::CreateFromImage(large.data(), static_cast<int>(large.size()), nullptr,
                                              kTexFormatRGBA8888, true);
  ASSERT_EQ(t->width, 16);
  ASSERT_FALSE(t->IsResident());

  uint8_t* back = CGLTexture::ReadPixels(t, 0, 0, 16, 16);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back[2], 200);
  EXPECT_EQ(back[(15 * 16 + 15) * 4 + 2], 200);
  MemoryManager_Free(back);

  int w = 0, h = 0;
  ASSERT_NE(PNG_DecodeToRGBA(small.data(), static_cast<int>(small.size()), &w, &h, false), nullptr);
  back = CGLTexture::ReadPixels(t, 0, 0, 16, 16);
  ASSERT_NE(back, nullptr);
  // The held 4 x 4 image lands in the top-left corner, rows 4 pixels apart;
  // nothing outside it is read.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t* px = back + (y * 16 + x) * 4;
      if (x < 4 && y < 4) {
        ASSERT_EQ(px[0], 200) << x << "," << y;
        ASSERT_EQ(px[3], 255) << x << "," << y;
      } else {
        ASSERT_EQ(px[3], 0) << x << "," << y << " lies outside the decoded image";
      }
    }
  MemoryManager_Free(back);
  PNG_FreeDecoded();
  t->Free();
}

TEST_F(GLTest, CopyRegionBetweenTargets) {
  CGLTexture* source = CGLTexture::Create(16, 16, 2, kTexFormatRGBA8888);
  CGLTexture* destination = CGLTexture::Create(16, 16, 2, kTexFormatRGBA8888);
  auto green = Solid(4, 4, 0, 255, 0);
  CGLTexture::WritePixels(green.data(), source, 4, 4, 4, 4);
  CGLTexture::CopyRegionFrom(destination, 0, 0, source, 4, 4, 4, 4);
  uint8_t* p = CGLTexture::ReadTargetPixels(destination, 0, 0, 8, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[(1 * 8 + 1) * 4 + 1], 255);  // inside the copied 4x4
  EXPECT_EQ(p[(6 * 8 + 6) * 4 + 1], 0);    // outside it
  MemoryManager_Free(p);
  source->Free();
  destination->Free();
}

// Queues a quad over (x0, y0)-(x1, y1) showing the whole of a texture.
void QueueTexturedQuad(CGLTexture* texture, float x0, float y0, float x1, float y1) {
  auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, texture, kLayoutTextured, 6));
  const uint32_t white = 0xFFFFFFFFu;
  v[0] = VertexTC{0, 0, white, x0, y0, 0};
  v[1] = VertexTC{1, 0, white, x1, y0, 0};
  v[2] = VertexTC{1, 1, white, x1, y1, 0};
  v[3] = VertexTC{1, 1, white, x1, y1, 0};
  v[4] = VertexTC{0, 1, white, x0, y1, 0};
  v[5] = VertexTC{0, 0, white, x0, y0, 0};
}

// A texture that stays bound between draws must still follow "mipenable":
// shrunk to 2x2 pixels a black and white checkerboard shows its mip chain's
// grey only while mipmaps are on.
TEST_F(GLTest, MipEnableChangeReachesATextureThatStaysBound) {
  std::vector<uint8_t> checker(16 * 16 * 4, 255);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) memset(&checker[(y * 16 + x) * 4], (x + y) & 1 ? 255 : 0, 3);
  CGLTexture* t = CGLTexture::CreateFromRGBA(checker.data(), 16, 16, nullptr);
  Graphics_SetTextureInterpolation(false);
  const struct {
    int mipEnable;
    bool grey;
  } steps[] = {{0, false}, {1, true}, {0, false}, {1, true}};
  float x = 0;
  for (const auto& step : steps) {
    RenderStateManager::SetSamplerState(0, SS_MipEnable, static_cast<uint32_t>(step.mipEnable));
    QueueTexturedQuad(t, x, 0, x + 2, 2);
    Graphics_Flush();
    const uint32_t rgb = ScreenRGB(static_cast<int>(x), 0);
    if (step.grey) EXPECT_EQ(rgb, Colour(127, 127, 127, 0)) << "mip_on at x " << x;
    else EXPECT_TRUE(rgb == 0 || rgb == Colour(255, 255, 255, 0)) << "mip_off at x " << x << ": " << rgb;
    x += 10;
  }
  RenderStateManager::SetSamplerState(0, SS_MipEnable, 2);
  Graphics_SetTextureInterpolation(true);
  Graphics_Flush();
  t->Free();
}

// A filter change for stage 0 made while another unit is the active one still
// reaches the texture that stays bound on stage 0.
TEST_F(GLTest, SamplerChangeReachesATextureOnAnInactiveStage) {
  const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};  // black, white
  CGLTexture* t = CGLTexture::CreateFromRGBA(texels, 2, 1, nullptr);
  Graphics_SetTextureInterpolation(false);
  QueueTexturedQuad(t, 0, 0, 64, 8);
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(31, 4), 0u);  // nearest: the black texel up to the middle
  Graphics_SetTexture(1, nullptr);  // unit 1 becomes the active one
  ASSERT_EQ(Graphics_GetActiveStage(), 1);
  Graphics_SetTextureInterpolationStage(0, true);
  QueueTexturedQuad(t, 0, 10, 64, 18);
  Graphics_Flush();
  const uint32_t red = ScreenRGB(31, 14) & 0xFF;  // linear: about halfway to white
  EXPECT_GT(red, 100u);
  EXPECT_LT(red, 150u);
  Graphics_SetTextureInterpolation(true);
  Graphics_Flush();
  t->Free();
}

// A surface set as target inside one that draws into two colour slots must
// leave the outer one with both slots when it returns.
TEST_F(GLTest, NestedTargetGivesBackTheExtraColourSlot) {
  CGLTexture* a = CGLTexture::Create(16, 16, 2, kTexFormatRGBA8888);
  CGLTexture* b = CGLTexture::Create(16, 16, 2, kTexFormatRGBA8888);
  CGLTexture* c = CGLTexture::Create(16, 16, 2, kTexFormatRGBA8888);
  ASSERT_TRUE(Graphics_PushRenderTarget());
  ASSERT_TRUE(Graphics_SetRenderTarget(0, a));
  ASSERT_TRUE(Graphics_SetRenderTarget(1, b));
  ASSERT_NE(Graphics_RenderTargetLevelAt(1).colourSlots[1], 0) << "the context has one colour attachment only";
  Graphics_SetViewportGL(0, 0, 16, 16);
  ASSERT_TRUE(Graphics_PushRenderTarget());
  ASSERT_TRUE(Graphics_SetRenderTarget(0, c));
  Graphics_Clear(Colour(0, 0, 255), 0, 1, 1.0f);
  ASSERT_TRUE(Graphics_PopRenderTarget());
  Graphics_Clear(Colour(0, 255, 0), 0, 1, 1.0f);  // a clear reaches every draw buffer
  ASSERT_TRUE(Graphics_PopRenderTarget());
  const struct {
    CGLTexture* target;
    uint32_t expected;
  } reads[] = {{a, Colour(0, 255, 0, 0)}, {b, Colour(0, 255, 0, 0)}, {c, Colour(0, 0, 255, 0)}};
  for (const auto& r : reads) {
    uint8_t* p = CGLTexture::ReadTargetPixels(r.target, 4, 4, 1, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Colour(p[0], p[1], p[2], 0), r.expected) << (r.target == a ? "a" : r.target == b ? "b" : "c");
    MemoryManager_Free(p);
  }
  a->Free();
  b->Free();
  c->Free();
}

}  // namespace
