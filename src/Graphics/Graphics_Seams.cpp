// Storage and default behaviour of the graphics back end's links to parts of
// the runner that are not written yet (see Graphics_Seams.h). Every hook here
// is either a value its owner sets or an operation that does nothing until its
// owner registers the real one.
#include "Graphics/Graphics_Seams.h"

#include "Graphics/Graphics_VertexFormat.h"

#include <cmath>
#include <cstring>

#include "Graphics_API/CommonOpenGL/GL_Matrices.h"
#include "Graphics_API/CommonOpenGL/GL_Textures.h"

int g_WindowWidth = 0, g_WindowHeight = 0;
int g_ClientWidth = 0, g_ClientHeight = 0;
int g_DeviceWidth = 0, g_DeviceHeight = 0;
int g_RealDeviceWidth = 0, g_RealDeviceHeight = 0;
int g_NewWindowWidth = -1, g_NewWindowHeight = -1;
GraphicsWindowLink g_GraphicsWindow;

bool g_OptionIntelClear = false;

void (*Graphics_ErrorRaise)(const char*) = nullptr;
void (*Graphics_ErrorReport)(const char*) = nullptr;

int g_TextureGlobalScale = 1;
int TextureGroup_LogEnabled = 0;
static void NoTextureReport(CGLTexture*) {}
void (*TextureGroup_LogUnpack)(CGLTexture*) = NoTextureReport;
void (*TextureGroup_LogFlush)(CGLTexture*) = NoTextureReport;

CVertexFormat* (*VertexFormat_Get)(int) = VertexFormat_Lookup;
void (*Graphics_ReleaseVertexBuffers)() = nullptr;

void DebugOverlay_BeginFrame() {}
void DebugOverlay_EndFrame() {}
void DebugOverlay_BarBegin(uint32_t, const char*) {}
void DebugOverlay_BarEnd() {}

void GraphicsSeam_MatrixMultiply(float* destination, const float* left, const float* right) {
  float result[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += left[r * 4 + k] * right[k * 4 + c];
      result[r * 4 + c] = sum;
    }
  memcpy(destination, result, sizeof(result));
}

void GraphicsSeam_MatrixIdentity(float* destination) {
  memset(destination, 0, 16 * sizeof(float));
  destination[0] = destination[5] = destination[10] = destination[15] = 1.0f;
}

// A camera looking down +z at the rectangle's centre from z = -16000 with the
// rectangle's y axis pointing down the screen: the projection's height carries
// the render-target orientation sign, so surfaces come out top row first in GL
// row order.
void D3D_SetProjectionOrtho(float x, float y, float w, float h, float angle) {
  const float nearZ = 1.0f, farZ = 32000.0f;
  float radians = angle * 3.14159265358979f / 180.0f;
  float upX = sinf(radians), upY = cosf(radians);
  float view[16];
  GraphicsSeam_MatrixIdentity(view);
  // Left-handed look-at from (cx, cy, -16000) to (cx, cy, 0): z axis (0, 0, 1),
  // x axis = up x z, y axis = z x x.
  float cx = x + w * 0.5f, cy = y + h * 0.5f, cz = -16000.0f;
  float xa[3] = {upY, -upX, 0.0f};
  float ya[3] = {upX, upY, 0.0f};
  view[0] = xa[0]; view[4] = xa[1]; view[8] = xa[2];
  view[1] = ya[0]; view[5] = ya[1]; view[9] = ya[2];
  view[2] = 0.0f;  view[6] = 0.0f;  view[10] = 1.0f;
  view[12] = -(xa[0] * cx + xa[1] * cy);
  view[13] = -(ya[0] * cx + ya[1] * cy);
  view[14] = -cz;
  float projection[16];
  memset(projection, 0, sizeof(projection));
  float height = -h * static_cast<float>(g_RenderTargetSign);
  if (w == 0.0f || height == 0.0f) {
    GraphicsSeam_MatrixIdentity(projection);
  } else {
    projection[0] = 2.0f / w;
    projection[5] = 2.0f / height;
    projection[10] = 1.0f / (farZ - nearZ);
    projection[14] = nearZ / (nearZ - farZ);
    projection[15] = 1.0f;
  }
  Graphics_SetMatrix(kMatrixView, view);
  Graphics_SetMatrix(kMatrixProjection, projection);
}
