// Matrices (and whether they draw a world unit as one pixel) and the clear,
// device start-up and capabilities, read-back, the scene, and the screen size
// and display modes.
#include "Graphics_API/CommonOpenGL/GL_TestContext.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"

namespace {

// Drives the graphics layer through a window and GL context and checks the results in three ways:
// pixels read back from the screen, values read straight from GL, and the layer's own globals.
// Most tests run on the GLTest fixture, while the parsing of version strings needs only the
// capability record. Matrices, viewport, option flags, window callbacks and device sizes are
// shared by the whole process, so tests that change them put them back before they end. The two
// helpers build matrices with the translation in elements 12 to 14, which fixes the multiplication
// order the tests expect.
void Translation(float* m, float x, float y, float z) {
  Graphics_MatrixIdentity(m);
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

void Scale(float* m, float s) {
  Graphics_MatrixIdentity(m);
  m[0] = m[5] = m[10] = s;
}

TEST_F(GLTest, ProductsFollowWorldThenViewThenProjection) {
  float world[16], view[16], projection[16], got[16], expected[16], wv[16];
  // The numbers make the order visible. World then view maps x to 2x + 10, so element 12 is 10;
  // view then world would give 20. The projection then halves everything, leaving a diagonal of 1
  // and an offset of 5.
  Scale(world, 2.0f);
  Translation(view, 10.0f, 0.0f, 0.0f);
  Scale(projection, 0.5f);
  Graphics_SetMatrices(world, view, projection);
  Graphics_GetMatrix(kMatrixWorldView, got);
  Graphics_MatrixMultiply(wv, world, view);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got[i], wv[i]);
  EXPECT_FLOAT_EQ(got[12], 10.0f);  // scaled first, then moved
  Graphics_GetMatrix(kMatrixWorldViewProjection, got);
  Graphics_MatrixMultiply(expected, wv, projection);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got[i], expected[i]);
  // A new projection leaves world-view alone and bumps the version.
  const int version = g_MatricesVersion;
  Scale(projection, 0.25f);
  Graphics_SetMatrix(kMatrixProjection, projection);
  Graphics_GetMatrix(kMatrixWorldView, got);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(got[i], wv[i]);
  EXPECT_EQ(g_MatricesVersion, version + 1);
}

TEST_F(GLTest, MatricesReachTheProgramOncePerVersion) {
  auto* v = static_cast<VertexPC*>(Graphics_AllocVerts(kPrTriangleList, nullptr, kLayoutColour, 3));
  v[0] = VertexPC{0, 0, 0, 0xFFFFFFFFu};
  v[1] = VertexPC{1, 0, 0, 0xFFFFFFFFu};
  v[2] = VertexPC{0, 1, 0, 0xFFFFFFFFu};
  Graphics_Flush();
  ShaderProgram* colour = ShaderProgram_Get(Shader_BuiltinIndex(kSetColour, 0));
  // The flush has drawn the triangle, so the program's stamp has caught up with the global
  // version. Equal numbers mean the program already holds the current matrices.
  EXPECT_EQ(colour->matricesStamp, g_MatricesVersion);
  float m[16];
  Graphics_MatrixIdentity(m);
  Graphics_SetMatrix(kMatrixWorld, m);
  EXPECT_NE(colour->matricesStamp, g_MatricesVersion);  // uploaded at its next draw, not now
}

TEST_F(GLTest, OneWorldUnitIsOnePixelOnlyUnderAPlainTransformAtScaleOne) {
  const float size = static_cast<float>(kTestWindowSize);
  // With a plain view, pixels per unit is the window size divided by the view size, on each axis:
  // size / size gives 1 and size / (size / 2) gives 2. Both axes must come to 1, which the row
  // stretched along x alone checks.
  struct Case {
    const char* what;
    float viewX, viewW, viewH, angle, worldScale;
    bool perspective, expected;
  } const cases[] = {
      {"the window's own view", 0, size, size, 0, 1, false, true},
      {"a view moved by whole units", 10, size, size, 0, 1, false, true},
      {"half the view: two pixels a unit", 0, size / 2, size / 2, 0, 1, false, false},
      {"stretched along x only", 0, size / 2, size, 0, 1, false, false},
      {"a turned view", 0, size, size, 90, 1, false, false},
      {"a world matrix scaling by 2", 0, size, size, 0, 2, false, false},
      {"a perspective view", 0, size, size, 0, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.perspective)
      D3D_SetProjectionPerspective(c.viewX, 0, c.viewW, c.viewH, c.angle);
    else
      D3D_SetProjectionOrtho(c.viewX, 0, c.viewW, c.viewH, c.angle);
    float world[16];
    // Written on every pass, because the row with scale 2 is followed by one that needs scale 1
    // again.
    Scale(world, c.worldScale);
    Graphics_SetMatrix(kMatrixWorld, world);
    EXPECT_EQ(c.expected, Graphics_DrawsUnitsAsPixels());
  }
  // The last row leaves a perspective projection behind, and later drawing expects the flat one.
  ResetTo2D();
}

TEST_F(GLTest, ClearDepthOnlyLeavesColour) {
  // The two calls differ in colour, stencil value and mask, so each value read back shows which
  // call wrote it: blue comes from the first, stencil 7 from the second.
  Graphics_Clear(Colour(0, 0, 255), 0, 1, 1.0f);
  Graphics_Clear(Colour(255, 0, 0), 7, 2, 0.5f);
  EXPECT_EQ(ScreenRGB(10, 10), Colour(0, 0, 255, 0));
  GLint stencil = 0;
  glReadPixels(10, 10, 1, 1, GL_STENCIL_INDEX, GL_INT, &stencil);
  EXPECT_EQ(stencil, 7);
  float depth = 0.0f;
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  // The second call passed 0.5, yet 1.0 is expected, so a caller cannot choose the cleared depth
  // through the last argument here.
  EXPECT_FLOAT_EQ(depth, 1.0f);
  // Any render state a clear saves has to be popped again; a depth above 0 would be a leaked
  // entry.
  EXPECT_EQ(RenderStateManager::StackDepth(), 0);
}

TEST_F(GLTest, ClearWithASmallViewportClearsOnlyIt) {
  const int size = kTestWindowSize;
  // Each strip matches the window in one dimension and is half of it in the other, so a clear that
  // compared only width or only height with the window would spill over and fail.
  const struct {
    const char* what;
    int x, y, w, h;
    int insideX, insideY, outsideX, outsideY;
  } cases[] = {
      {"a square inside", 10, 10, 20, 20, 15, 15, 40, 40},
      {"a full-height strip at the left edge", 0, 0, size / 2, size, 5, 5, size - 5, 5},
      {"a full-width strip at the top", 0, 0, size, size / 2, 5, 5, 5, size - 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Graphics_Clear(Colour(0, 0, 0), 0, 1, 1.0f);
    Graphics_SetViewportGL(c.x, c.y, c.w, c.h);
    Graphics_Clear(Colour(0, 255, 0), 0, 1, 1.0f);
    // The full viewport must be back before the next pass, whose black clear would otherwise reach
    // only the last rectangle and could leave green from an earlier case.
    Graphics_SetViewportGL(0, 0, size, size);
    EXPECT_EQ(ScreenRGB(c.insideX, c.insideY), Colour(0, 255, 0, 0));
    EXPECT_EQ(ScreenRGB(c.outsideX, c.outsideY), Colour(0, 0, 0, 0));
  }
}

TEST_F(GLTest, IntelDepthClearReachesTheDepthBuffer) {
  // Depth is first set to 0 by direct GL calls, so the 1.0 read later can only come from the clear
  // under test.
  glClearDepth(0.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  g_OptionIntelClear = true;
  Graphics_Clear(Colour(0, 0, 0), 0, 2, 1.0f);
  g_OptionIntelClear = false;
  float depth = 0.0f;
  glReadPixels(10, 10, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
  EXPECT_FLOAT_EQ(depth, 1.0f);
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_ZTestEnable), 0u);
}

TEST_F(GLTest, IntelClearDrawsAQuadAndRestoresEverything) {
  float before[16], after[16];
  // One combined product covers world, view and projection together, since the quad may need
  // matrices of its own while it is drawn.
  Graphics_GetMatrix(kMatrixWorldViewProjection, before);
  const uint32_t blend = RenderStateManager::GetRenderState(RS_BlendEnable);
  g_OptionIntelClear = true;
  // The draw counter keeps running across tests, so only its increase by one is meaningful.
  const int calls = g_Batch.drawCalls;
  Graphics_Clear(Colour(255, 255, 0), 0, 1, 0.0f);
  g_OptionIntelClear = false;
  EXPECT_EQ(g_Batch.drawCalls, calls + 1);
  EXPECT_EQ(ScreenRGB(100, 100), Colour(255, 255, 0, 0));
  Graphics_GetMatrix(kMatrixWorldViewProjection, after);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[i], before[i]);
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_BlendEnable), blend);
  EXPECT_EQ(RenderStateManager::GetRenderState(RS_ZWriteEnable), 1u);
}

TEST_F(GLTest, ScreenReadBackGivesTheTopRowFirst) {
  // The rectangle is one pixel high. The read takes a column 1 wide and 2 high at 4 bytes a pixel,
  // so p[4] starts the second row. GL's own bottom-first order would swap the two values.
  QueueRect(0, 0, 4, 1, Colour(255, 0, 0));
  Graphics_Flush();
  uint8_t* p = Screen_ReadPixels(0, 0, 1, 2);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 255);  // the top pixel, drawn red
  EXPECT_EQ(p[4], 0);    // the one below it
  MemoryManager_Free(p);
}

TEST_F(GLTest, PixelsOutsideTheScreenReadAsZero) {
  // Leave a used block of the same size behind for the read-back to reuse.
  auto* used = static_cast<uint8_t*>(MemAlloc(16));
  memset(used, 0xAB, 16);
  MemoryManager_Free(used);
  // Both rows and columns lie off the screen, and 2 x 2 x 4 is the 16 bytes of the block just
  // freed. A buffer returned without being filled could therefore show 0xAB.
  uint8_t* p = Screen_ReadPixels(-10, -10, 2, 2);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;
  MemoryManager_Free(p);
}

TEST_F(GLTest, AFrameThatChangesRoomIsNotPresented) {
  // Negative codes let the frame through, and 3, a room to go to, holds it back. The flag is read
  // after the scene ends.
  const struct {
    int roomChange;
    bool present;
  } cases[] = {{-1, true}, {-200, true}, {3, false}};
  for (const auto& c : cases) {
    g_RoomChangeCode = c.roomChange;
    Graphics_BeginScene();
    EXPECT_TRUE(Graphics_InScene());
    Graphics_EndScene();
    EXPECT_FALSE(Graphics_InScene());
    EXPECT_EQ(Graphics_PresentFlag, c.present) << c.roomChange;
  }
  g_RoomChangeCode = -1;
}

TEST_F(GLTest, DesktopVersionLeavesDefaultCapabilities) {
  EXPECT_TRUE(g_GLCaps.bufferObjects);
  EXPECT_TRUE(g_GLCaps.npotTextures);
  // This stays 1 even though buffer objects and a shader version are reported, so the major number
  // must not be taken for the desktop driver's real version.
  EXPECT_EQ(g_GLCaps.major, 1);
  EXPECT_NE(strcmp(g_GLCaps.glslVersion, "0"), 0);
  EXPECT_GE(Graphics_GetMaxTextureSize(), 2048);
}

TEST(Capabilities, ESVersionStrings) {
  GLCapabilities saved = g_GLCaps;
  // Detection writes into the global record, so each string starts from a fresh one and no field
  // is carried over from the previous parse. The saved copy goes back at the end for tests that
  // use the real context.
  g_GLCaps = GLCapabilities();
  Graphics_DetectCapsFrom("OpenGL ES 2.0 Mesa", "GL_OES_stencil8 GL_OES_texture_npot");
  EXPECT_EQ(g_GLCaps.major, 2);
  EXPECT_EQ(g_GLCaps.minor, 0);
  EXPECT_TRUE(g_GLCaps.bufferObjects);
  EXPECT_TRUE(g_GLCaps.stencil8);
  g_GLCaps = GLCapabilities();
  // The profile suffix sits between the name and the digits, so the parser cannot rely on a fixed
  // offset for the version.
  Graphics_DetectCapsFrom("OpenGL ES-CM 1.1", "");
  EXPECT_EQ(g_GLCaps.minor, 1);
  g_GLCaps = saved;
}

TEST_F(GLTest, FrozenVertexBufferDrawsFromABufferObject) {
  const VertexPC triangle[3] = {{10, 10, 0, Colour(0, 255, 255)}, {90, 10, 0, Colour(0, 255, 255)},
                                {10, 90, 0, Colour(0, 255, 255)}};
  GLuint name = 0;
  glGenBuffers(1, &name);
  glBindBuffer(GL_ARRAY_BUFFER, name);
  glBufferData(GL_ARRAY_BUFFER, sizeof(triangle), triangle, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  // The vertex buffer points to the GL name instead of holding it, so this local must outlive the
  // draw.
  uint32_t holder = name;
  GLVertexBuffer buffer;
  buffer.layout = kLayoutColour;
  // Three floats and a packed colour make 16 bytes.
  buffer.stride = 16;
  buffer.vertexCount = 3;
  buffer.glBuffer = &holder;
  Graphics_DrawVertexBuffer(kPrTriangleList, 3, kLayoutColour, nullptr, &buffer);
  EXPECT_EQ(ScreenRGB(20, 20), Colour(0, 255, 255, 0));
  GLint bound = -1;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  // A buffer left bound would make GL read later client-memory vertex pointers as offsets into it.
  EXPECT_EQ(bound, 0);
  buffer.glBuffer = nullptr;
  Graphics_DrawVertexBuffer(kPrTriangleList, 3, kLayoutColour, nullptr, &buffer);  // no buffer object: nothing
  glDeleteBuffers(1, &name);
}

TEST_F(GLTest, ShutdownAndStartAgain) {
  CGLTexture* kept = CGLTexture::Create(4, 4, 0, kTexFormatRGBA8888);
  memset(kept->pixels, 0xFF, 64);
  // Setting the texture on a stage is what uploads it, giving the shutdown a GL object to drop.
  Graphics_SetTexture(0, kept);
  ASSERT_TRUE(kept->IsResident());
  Graphics_ShutdownGL();
  EXPECT_FALSE(kept->IsResident());  // GL objects dropped, the record and its pixels kept
  EXPECT_EQ(ShaderProgram_Count(), 0);
  EXPECT_EQ(Shader_BuiltinIndex(kSetColour, 0), -1);
  ASSERT_TRUE(Graphics_InitDevice(TestGL().window, kTestWindowSize, kTestWindowSize, 0));
  for (int set = 0; set < kSetCount; ++set)
    for (int v = 0; v < kBuiltinSetSizes[set]; ++v) EXPECT_NE(ShaderProgram_Get(Shader_BuiltinIndex(set, v)), nullptr);
  ResetTo2D();
  auto* q = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleStrip, kept, kLayoutTextured, 4));
  // The texels are all 0xFF, so they leave the magenta vertex colour unchanged. The 30 x 30 quad
  // covers the pixel read at (15, 15), which shows that textured drawing works on the new device.
  q[0] = VertexTC{0, 0, Colour(255, 0, 255), 0, 0, 0};
  q[1] = VertexTC{1, 0, Colour(255, 0, 255), 30, 0, 0};
  q[2] = VertexTC{0, 1, Colour(255, 0, 255), 0, 30, 0};
  q[3] = VertexTC{1, 1, Colour(255, 0, 255), 30, 30, 0};
  Graphics_Flush();
  EXPECT_EQ(ScreenRGB(15, 15), Colour(255, 0, 255, 0));
  kept->Free();
}

// --- screen size and display modes ----------------------------------------------------------

TEST_F(GLTest, DisplaySizeIsMeasured) {
  EXPECT_GT(Display_GetWidth(), 0);
  EXPECT_GT(Display_GetHeight(), 0);
  const int screen = DefaultScreen(TestGL().display);
  EXPECT_LE(Display_GetWidth(), DisplayWidth(TestGL().display, screen));
  Display_QueryVideoModeExtension(TestGL().display);  // present or not, it must not fail
}

TEST_F(GLTest, FullScreenDeviceTakesTheDisplaySize) {
  g_GraphicsWindow.fullscreen = true;
  Graphics_CreateScreen(80, 60);
  EXPECT_EQ(g_DeviceWidth, Display_GetWidth());
  EXPECT_EQ(g_DeviceHeight, Display_GetHeight());
  // The flag has to be cleared before the next call, or the requested size would again give way to
  // the display's.
  g_GraphicsWindow.fullscreen = false;
  Graphics_CreateScreen(kTestWindowSize, kTestWindowSize);
  EXPECT_EQ(g_DeviceWidth, kTestWindowSize);
  EXPECT_EQ(g_ClientHeight, kTestWindowSize);
}

TEST_F(GLTest, ResetAppliesOnlyAPendingSize) {
  // Static because a lambda used as a plain function pointer cannot capture a local.
  static int reapplied = 0;
  g_GraphicsWindow.reapply = [] { ++reapplied; };
  // No size is pending yet: the window keeps its size, but the callback still runs.
  Graphics_ResetDevice();
  EXPECT_EQ(g_WindowWidth, kTestWindowSize);
  EXPECT_EQ(reapplied, 1);
  g_NewWindowWidth = 300;
  g_NewWindowHeight = 200;
  Graphics_ResetDevice();
  EXPECT_EQ(g_WindowWidth, 300);
  EXPECT_EQ(g_ClientHeight, 200);
  EXPECT_EQ(g_DeviceWidth, 300);
  // Applying the pending size consumes it, and -1 marks that none is waiting, so another reset
  // would not resize again.
  EXPECT_EQ(g_NewWindowWidth, -1);
  EXPECT_EQ(reapplied, 2);
  g_GraphicsWindow.reapply = nullptr;
  g_WindowWidth = g_WindowHeight = kTestWindowSize;
  Graphics_CreateScreen(kTestWindowSize, kTestWindowSize);
}

TEST_F(GLTest, DisplayModesAcceptEverything) {
  EXPECT_TRUE(Display_SetMode(1, 2, 3, 4));
  EXPECT_TRUE(Display_SetSize(-5, 0));
  EXPECT_EQ(Display_GetFrequency(), 60);
  EXPECT_EQ(Display_GetColourDepth(), 32);
  // Starting at -1 proves the callback ran. It receives 1 for the true argument, not the 4 passed
  // beside it.
  static int interval = -1;
  g_GraphicsWindow.setVSync = [](int i) { interval = i; };
  Display_Reset(4, true);
  EXPECT_EQ(interval, 1);
  EXPECT_TRUE(Display_GetVSync());
  g_GraphicsWindow.setVSync = nullptr;
}

TEST_F(GLTest, MouseWarpNeedsTheFocus) {
  Display* display = TestGL().display;
  Window root = DefaultRootWindow(display);
  // Puts the pointer at a known spot without going through the focus check. XSync waits until the
  // server has handled the move, so the later reads see its result.
  XWarpPointer(display, None, root, 0, 0, 0, 0, 5, 5);
  XSync(display, False);
  g_GraphicsWindow.hasFocus = false;
  Display_MouseSet(50, 60);
  XSync(display, False);
  EXPECT_EQ(Display_MouseGetX(), 5);
  EXPECT_EQ(Display_MouseGetY(), 5);
  g_GraphicsWindow.hasFocus = true;
  Display_MouseSet(50, 60);
  XSync(display, False);
  EXPECT_EQ(Display_MouseGetX(), 50);
  EXPECT_EQ(Display_MouseGetY(), 60);
  g_GraphicsWindow.hasFocus = false;
}

}  // namespace
