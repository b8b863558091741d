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

void (*Graphics_ReleaseVertexBuffers)() = nullptr;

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

