// Device set-up and capability detection, the frame's scene, viewport, shutdown
// and pixel read-back (see GL_Device.h).
#include "Graphics_API/CommonOpenGL/GL_Device.h"

#include "Graphics/Graphics_3D.h"
#include "Graphics/Graphics_DebugOverlay.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include <malloc.h>

#include "Base/Console.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Links.h"
#include "Graphics_API/CommonOpenGL/GL_Batch.h"
#include "Graphics_API/CommonOpenGL/GL_Common.h"
#include "Graphics_API/CommonOpenGL/GL_Display.h"
#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_RenderState.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"
#include "Graphics_API/CommonOpenGL/ShaderManagerM.h"
#include "Platform/MemoryManager.h"

GLCapabilities g_GLCaps;
bool Graphics_PresentFlag = false;

static bool s_started = false;
static bool s_inScene = false;
static int s_viewport[4] = {0, 0, 0, 0};
static int s_deviceFlags = 0;

bool Graphics_Started() { return s_started; }
bool Graphics_InScene() { return s_inScene; }
int Graphics_DeviceFlags() { return s_deviceFlags; }
bool Graphics_ShadersSupported() { return true; }
void Graphics_BeforeDialog() {}

void Graphics_DetectCapsFrom(const char* version, const char* extensions) {
  if (version != nullptr) {
    if (strstr(version, "OpenGL ES-CM 1.1") != nullptr) {
      g_GLCaps.major = 1;
      g_GLCaps.minor = 1;
    } else if (strstr(version, "OpenGL ES 2.0") != nullptr) {
      g_GLCaps.major = 2;
      g_GLCaps.minor = 0;
    }
  }
  if (g_GLCaps.major > 1 || (g_GLCaps.major == 1 && g_GLCaps.minor >= 1)) {
    g_GLCaps.bufferObjects = true;
    DebugConsole.Output("OpenGL: VBOs supported\n");
    if (g_GLCaps.major >= 2) {
      g_GLCaps.npotTextures = true;
      DebugConsole.Output("OpenGL: Non-power-of-two textures supported\n");
    }
  }
  g_GLCaps.mapBufferRange = extensions != nullptr && strstr(extensions, "GL_ARB_map_buffer_range") != nullptr;
  if (extensions == nullptr) return;
  DebugConsole.Output("Extensions:\n%s\n", extensions);
  if (strstr(extensions, "GL_OES_depth24") != nullptr) {
    g_GLCaps.depth24 = true;
    DebugConsole.Output("OpenGL: 24bit depth supported\n");
  }
  if (strstr(extensions, "GL_OES_packed_depth_stencil") != nullptr) {
    g_GLCaps.packedDepthStencil = true;
    DebugConsole.Output("OpenGL: packed 24bit depth/8bit stencil supported\n");
  }
  if (strstr(extensions, "GL_OES_stencil8") != nullptr) {
    g_GLCaps.stencil8 = true;
    DebugConsole.Output("OpenGL: seperate 8bit stencil supported\n");
  }
  if (strstr(extensions, "GL_OES_texture_npot") != nullptr) {
    g_GLCaps.npotTextures = true;
    DebugConsole.Output("OpenGL: Non-power-of-two textures supported (through extension)\n");
  }
}

// The extension string of a compatibility context, or the joined list that
// core contexts give one by one.
static const char* ReadExtensions(char** owned) {
  *owned = nullptr;
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (all != nullptr) return all;
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  size_t total = 1;
  for (GLint i = 0; i < n; ++i) total += strlen(reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i))) + 1;
  char* joined = static_cast<char*>(MemAllocClear(total));
  for (GLint i = 0; i < n; ++i) {
    strcat(joined, reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i)));
    strcat(joined, " ");
  }
  *owned = joined;
  glGetError();
  return joined;
}

void Graphics_DetectCaps() {
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
  ReleaseConsole.Output("OpenGL: version string %s\n", version ? version : "");
  ReleaseConsole.Output("OpenGL: vendor string %s\n", vendor ? vendor : "");
  GLint maxSize = 2048;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  Graphics_SetMaxTextureSize(maxSize);
  const char* glsl = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  if (glsl != nullptr) {
    snprintf(g_GLCaps.glslVersion, sizeof(g_GLCaps.glslVersion), "%s", glsl);
    ReleaseConsole.Output("OpenGL GLSL: version string %s\n", glsl);
  } else {
    ReleaseConsole.Output("Error finding GLSL version, using 0\n");
    snprintf(g_GLCaps.glslVersion, sizeof(g_GLCaps.glslVersion), "0");
  }
  char* owned = nullptr;
  const char* extensions = ReadExtensions(&owned);
  Graphics_DetectCapsFrom(version, extensions);
  if (extensions != nullptr && strstr(extensions, "GL_EXT_texture_filter_anisotropic") != nullptr) {
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 1.0f);
    if (glGetError() == GL_NO_ERROR) {
      g_AnisotropicSupported = true;
      GLfloat maxAniso = 1.0f;
      glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
      g_MaxAnisotropy = static_cast<int>(maxAniso);
      ReleaseConsole.Output("Anisotropic filtering supported, max aniso %d\n", g_MaxAnisotropy);
    }
  }
  MemFree(owned);
}

// A software GL (llvmpipe) bins each frame's triangles into memory it
// allocates in 64 KiB blocks and frees once the frame is drawn. With glibc's
// default thresholds the freed top of the heap goes back to the kernel at
// every frame's end and is faulted in again by the next: about 650 page
// faults a frame at 5,000 sprites, most of the drawing thread's time. Freed
// memory up to 64 MiB is kept for reuse, and blocks below 4 MiB come from the
// heap rather than from mappings of their own.
static void KeepFreedMemoryForReuse() {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

bool Graphics_InitDevice(unsigned long window, int width, int height, int flags) {
  KeepFreedMemoryForReuse();
  s_started = true;
  glDepthRange(0.0, 1.0);
  glEnable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DITHER);
  glDepthFunc(GL_LEQUAL);
  Graphics_DetectCaps();
  DebugConsole.Output("libpng: built with %s, running %s\n", PNG_BuiltVersion(), PNG_LibraryVersion());
  Graphics_CreateScreen(width, height);
  Graphics_ResetRenderTargets(g_DeviceWidth, g_DeviceHeight);
  s_deviceFlags = flags & 0x18;
  Graphics_RecreateDefaultTexture();
  Shader_RestorePrograms();
  Shader_CreateBuiltins();
  return true;
}

bool Graphics_ResetDevice() {
  GraphicsResetM();
  return true;
}

void Graphics_BeginScene() {
  if (s_inScene || !s_started) return;
  s_inScene = true;
  DebugOverlay_BeginFrame();
  Graphics_BindDefaultTexture();
}

void Graphics_EndScene() {
  if (!s_inScene) return;
  DebugOverlay_EndFrame();
  if (s_started) {
    Graphics_Flush();
    Graphics_ResetBatch();
    Graphics_SetActiveStage(0);
    glActiveTexture(GL_TEXTURE0);
    Graphics_PresentFlag = g_RoomChangeCode < 0;
    s_inScene = false;
  }
}

void Graphics_SetViewportGL(int x, int y, int width, int height) {
  s_viewport[0] = x;
  s_viewport[1] = y;
  s_viewport[2] = width;
  s_viewport[3] = height;
  if (!s_started) return;
  if (g_RenderTargetSign == 1) y = g_WindowHeight - y - height;
  glEnable(GL_SCISSOR_TEST);
  glViewport(x, y, width, height);
  glScissor(x, y, width, height);
}

void Graphics_GetViewportGL(int* x, int* y, int* width, int* height) {
  *x = s_viewport[0];
  *y = s_viewport[1];
  *width = s_viewport[2];
  *height = s_viewport[3];
}

void Graphics_ShutdownGL() {
  Graphics_ReleaseStream();
  Graphics_ReleaseScreen();
  Shader_ReleaseGLObjects();
  Graphics_FreeDefaultTexture();
  GLTexture_UnloadAll(true);
  Shader_ForgetBuiltins();
  Shader_DestroyAll();
  // Nothing reaches GL again until the device is set up on a new context.
  s_started = false;
  s_inScene = false;
}

void Graphics_DebugOverlayInit() { DebugOverlay_Init(); }

// --- read-back ------------------------------------------------------------------------

// A rectangle read back may be as large as a texture (a surface) can be.
static bool ValidRect(int width, int height) {
  return width > 0 && height > 0 && width <= kImageMaxSide && height <= kImageMaxSide;
}

uint8_t* Screen_ReadPixels(int x, int y, int width, int height) {
  if (!ValidRect(width, height)) return nullptr;
  Graphics_Flush();
  const size_t row = static_cast<size_t>(width) * 4;
  uint8_t* result = static_cast<uint8_t*>(MemAlloc(row * height));
  // GL leaves the pixels outside the framebuffer unwritten: they read as 0,
  // never as whatever the block held before.
  memset(result, 0, row * height);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // While a surface's framebuffer is bound (the application surface during a
  // room's Draw events) its rows lie top-down in GL order already; reading them
  // the screen's way would hand back the room upside down.
  if (g_CurrentFramebuffer != 0) {
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, result);
    return result;
  }
  // GL counts the screen's rows from the bottom; a place that has no row there
  // reads nothing.
  const int64_t bottom = int64_t{g_WindowHeight} - y - height;
  if (bottom < INT32_MIN || bottom > INT32_MAX) {
    MemFree(result);
    return nullptr;
  }
  uint8_t* scratch = static_cast<uint8_t*>(MemAlloc(row * height));
  memset(scratch, 0, row * height);
  glReadPixels(x, static_cast<GLint>(bottom), width, height, GL_RGBA, GL_UNSIGNED_BYTE, scratch);
  for (int r = 0; r < height; ++r) memcpy(result + r * row, scratch + (height - 1 - r) * row, row);
  MemFree(scratch);
  return result;
}

uint8_t* CGLTexture::ReadPixels(CGLTexture* t, int x, int y, int width, int height) {
  if (t == nullptr || !ValidRect(width, height)) return nullptr;
  if (!t->renderTarget && (g_TextureGlobalScale != 1 || !t->IsResident())) {
    bool decoded = false;
    // The size is that of the pixels handed back (a PNG source decodes at its
    // own size), so the copy below never reads past them.
    int sw = 0, sh = 0;
    uint8_t* source = t->GetPixels(&decoded, &sw, &sh);
    if (source == nullptr) return nullptr;
    uint8_t* result = static_cast<uint8_t*>(MemAllocClear(static_cast<size_t>(width) * height * 4));
    if (result == nullptr) {
      if (decoded) PNG_FreeDecoded();
      return nullptr;
    }
    for (int r = 0; r < height; ++r) {
      int sy = y + r;
      if (sy < 0 || sy >= sh) continue;
      for (int c = 0; c < width; ++c) {
        int sx = x + c;
        if (sx < 0 || sx >= sw) continue;
        memcpy(result + (static_cast<size_t>(r) * width + c) * 4, source + (static_cast<size_t>(sy) * sw + sx) * 4, 4);
      }
    }
    if (decoded) PNG_FreeDecoded();
    return result;
  }
  if (!t->IsResident() || !Graphics_Started()) return nullptr;
  Graphics_Flush();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glFlush();
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  Graphics_BindFramebuffer(static_cast<int>(fb));
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, static_cast<GLuint>(t->glTexture), 0);
  glFlush();
  uint8_t* result = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(width) * height * 4));
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, result);
  glDeleteFramebuffers(1, &fb);
  Graphics_BindCurrentFramebuffer();
  return result;
}

uint8_t* CGLTexture::ReadTargetPixels(CGLTexture* t, int x, int y, int width, int height) {
  if (t == nullptr || t->framebuffer < 0 || !ValidRect(width, height) || !Graphics_Started()) return nullptr;
  Graphics_Flush();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glFlush();
  Graphics_BindFramebuffer(t->framebuffer);
  glFlush();
  uint8_t* result = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(width) * height * 4));
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, result);
  Graphics_BindCurrentFramebuffer();
  return result;
}

void CGLTexture::WritePixels(const uint8_t* pixels, CGLTexture* t, int x, int y, int width, int height) {
  if (t == nullptr || pixels == nullptr || width <= 0 || height <= 0 || !Graphics_Started()) return;
  Graphics_Flush();
  // In 64 bits: a place at the low end of the integer range has no negation
  // in 32.
  const int64_t skipX = x < 0 ? -int64_t{x} : 0, skipY = y < 0 ? -int64_t{y} : 0;
  if (skipX >= width || skipY >= height) return;
  const int x0 = static_cast<int>(x + skipX), y0 = static_cast<int>(y + skipY);
  int w = static_cast<int>(width - skipX), h = static_cast<int>(height - skipY);
  if (int64_t{x0} + w > t->width) w = t->width - x0;
  if (int64_t{y0} + h > t->height) h = t->height - y0;
  if (w <= 0 || h <= 0) return;
  if (!t->IsResident()) t->Upload(true, -1);
  if (!t->IsResident()) return;
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t->glTexture));
  Graphics_MarkStageStale(Graphics_GetActiveStage());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const bool clipped = skipX != 0 || skipY != 0 || w != width || h != height;
  if (!clipped) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return;
  }
  for (int r = 0; r < h; ++r)
    glTexSubImage2D(GL_TEXTURE_2D, 0, x0, y0 + r, w, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                    pixels + ((static_cast<size_t>(skipY) + r) * width + skipX) * 4);
}

void CGLTexture::CopyRegionFrom(CGLTexture* destination, int x, int y, CGLTexture* source, int sx, int sy, int width,
                                int height) {
  if (destination == nullptr || source == nullptr || !Graphics_Started()) return;
  if (destination->framebuffer < 0 || source->width <= 0 || source->height <= 0) return;
  Graphics_Flush();
  float view[16], projection[16], world[16];
  Graphics_GetMatrix(kMatrixView, view);
  Graphics_GetMatrix(kMatrixProjection, projection);
  Graphics_GetMatrix(kMatrixWorld, world);
  Graphics_BindFramebuffer(destination->framebuffer);
  // Pixels are copied where they were asked for, whatever world transform the
  // game left set.
  float identity[16];
  Graphics_MatrixIdentity(identity);
  Graphics_SetMatrix(kMatrixWorld, identity);
  const int sign = g_RenderTargetSign;
  g_RenderTargetSign = -1;
  D3D_SetProjectionOrtho(0.0f, 0.0f, static_cast<float>(destination->width), static_cast<float>(destination->height),
                         0.0f);
  glViewport(0, 0, destination->width, destination->height);
  glScissor(0, 0, destination->width, destination->height);
  g_RenderTargetSign = sign;
  // Ends in 64 bits: a place at the end of the integer range plus a size.
  const float u0 = static_cast<float>(sx) / source->width, v0 = static_cast<float>(sy) / source->height;
  const float u1 = static_cast<float>(int64_t{sx} + width) / source->width;
  const float v1 = static_cast<float>(int64_t{sy} + height) / source->height;
  const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
  const float x1 = static_cast<float>(int64_t{x} + width), y1 = static_cast<float>(int64_t{y} + height);
  auto* v = static_cast<VertexTC*>(Graphics_AllocVerts(kPrTriangleList, source, kLayoutTextured, 6));
  const uint32_t white = 0xFFFFFFFFu;
  v[0] = VertexTC{u0, v0, white, x0, y0, 0.0f};
  v[1] = VertexTC{u1, v0, white, x1, y0, 0.0f};
  v[2] = VertexTC{u1, v1, white, x1, y1, 0.0f};
  v[3] = VertexTC{u1, v1, white, x1, y1, 0.0f};
  v[4] = VertexTC{u0, v1, white, x0, y1, 0.0f};
  v[5] = VertexTC{u0, v0, white, x0, y0, 0.0f};
  Graphics_Flush();
  Graphics_SetMatrix(kMatrixWorld, world);
  Graphics_SetMatrix(kMatrixView, view);
  Graphics_SetMatrix(kMatrixProjection, projection);
  Graphics_SetViewportGL(s_viewport[0], s_viewport[1], s_viewport[2], s_viewport[3]);
  Graphics_BindCurrentFramebuffer();
}
